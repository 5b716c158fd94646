// Pipe- and grave-coded output: any text written with door_write reaches the
// caller and the local console without leaving the 80 x 25 model, and every
// byte the caller gets is something a terminal can take (no stray 255 that a
// telnet client would read as a command is produced by the colour codes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/output.h"
#include "fuzz/support/fuzz_session.h"
#include "platform/program_exit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FuzzSession fuzz("");
    std::size_t raw_255 = 0;
    for (char c : text) raw_255 += static_cast<unsigned char>(c) == 255;
    try {
        // Line by line, as the game writes its screens, with the raw and the
        // coded writers and a cursor move on the way.
        std::size_t start = 0;
        int n = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = text.substr(start, end - start);
            switch (n++ % 4) {
                case 0:
                    door_write(line);
                    break;
                case 1:
                    door_write_line(line);
                    break;
                case 2:
                    door_write_raw(line);
                    break;
                default:
                    door_goto_xy(line.empty() ? 0 : static_cast<unsigned char>(line[0]) - 100,
                                 line.size() < 2 ? 0 : static_cast<unsigned char>(line[1]) - 100);
                    door_write(line);
                    break;
            }
            fuzz.check_console();
            start = end + 1;
        }
    } catch (const ProgramEnd&) {
        fuzz_fail("writing ended the program");
    }
    std::size_t sent_255 = 0;
    for (char c : fuzz.port().sent()) sent_255 += static_cast<unsigned char>(c) == 255;
    FUZZ_CHECK(sent_255 <= raw_255);
    return 0;
}
