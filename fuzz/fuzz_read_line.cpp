// Line input fed with arbitrary caller key bytes: the line never passes its
// length, holds only allowed bytes (after the case change), the echo keeps the
// console in bounds, and no caller byte reaches an operator's hot key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/input.h"
#include "fuzz/support/fuzz_session.h"
#include "platform/program_exit.h"
#include "text/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int case_mode = data[0] % 5;                     // 4 is no mode: as typed
    const int max_length = static_cast<int>(data[1]) - 8;  // a few negative ones too
    const std::string* sets[] = {&ALLOWED_PRINTABLE, &ALLOWED_EXTENDED, &ALLOWED_NUMBER};
    const std::string& allowed = *sets[data[2] % 3];
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    // Up to the first 0xFF is the line's initial text; the rest is typed.
    const std::size_t split = rest.find('\xff');
    const std::string_view initial = split == std::string_view::npos ? "" : rest.substr(0, split);
    const std::string_view keys = split == std::string_view::npos ? rest : rest.substr(split + 1);

    FuzzSession fuzz(keys);
    std::string line;
    bool ended = false;
    try {
        line = door_read_line(case_mode, max_length, allowed, initial);
    } catch (const ProgramEnd&) {
        ended = true;  // the keys ran out before Enter: the carrier dropped
    }
    fuzz.check_console();
    if (ended) {
        FUZZ_CHECK(fuzz.port().input_left() == 0);
        return 0;
    }
    const std::size_t limit = max_length < 0 ? 0 : max_length > 255 ? 255 : max_length;
    FUZZ_CHECK(line.size() <= limit);
    if (initial.empty() || split == std::string_view::npos) {
        for (char c : line) {
            bool ok = allowed.find(c) != std::string::npos ||
                      allowed.find(ascii_upper(c)) != std::string::npos ||
                      allowed.find(ascii_lower(c)) != std::string::npos;
            FUZZ_CHECK(ok);
        }
    }
    // The initial text stands as given; what is typed follows the case mode.
    if (case_mode == 1 && initial.empty())
        for (char c : line) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    if (case_mode == 2 && initial.empty())
        for (char c : line) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    return 0;
}
