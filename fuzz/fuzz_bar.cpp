// bar.dat: any file is read as lines of at most 255 bytes, and adding an entry
// leaves exactly the rotation of those lines: sixteen kept (cut to 100), then
// the new speaker and words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/bar_file.h"
#include "fuzz/support/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_work_dir();
    const std::string path = kBarFileName;
    fuzz_write_file(path, std::string_view(reinterpret_cast<const char*>(data), size));

    std::vector<std::string> lines;
    FUZZ_CHECK(bar_read_lines(path, lines) == 0);
    for (const std::string& line : lines) FUZZ_CHECK(line.size() <= kBarShownLength);

    const std::vector<std::string> rotated = bar_rotate(lines, "Fuzzer", "hello there");
    FUZZ_CHECK(rotated.size() == kBarKeptLines + 2);
    for (std::size_t i = 0; i < kBarKeptLines; ++i) {
        FUZZ_CHECK(rotated[i].size() <= kBarKeptLength);
        const std::string old = i + 2 < lines.size() ? lines[i + 2] : std::string();
        FUZZ_CHECK(rotated[i] == old.substr(0, kBarKeptLength));
    }

    FUZZ_CHECK(bar_add_entry(path, "Fuzzer", "hello there") == 0);
    std::vector<std::string> after;
    FUZZ_CHECK(bar_read_lines(path, after) == 0);
    FUZZ_CHECK(after == rotated);
    return 0;
}
