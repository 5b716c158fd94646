// The screen-file reader: any file text and any section name give lines of at
// most 255 bytes, never a marker line, and showing the section on a caller's
// screen keeps the 80 x 25 model in bounds. The visible-text helpers the
// screens use never grow a text and fit_width gives exactly its width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_session.h"
#include "game/prompts.h"
#include "platform/program_exit.h"
#include "text/game_files.h"
#include "text/pipe_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // The section name is the first line of the input; the file is the rest.
    const std::size_t nl = all.find('\n');
    const std::string_view section = nl == std::string_view::npos ? "" : all.substr(0, nl);
    const std::string_view file = nl == std::string_view::npos ? all : all.substr(nl + 1);

    const std::vector<std::string> lines = screen_section_lines(file, section);
    FUZZ_CHECK(!lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].size() <= 255);
        FUZZ_CHECK(lines[i].find('\n') == std::string::npos);
        if (i > 0) FUZZ_CHECK(lines[i].empty() || lines[i][0] != '@');
    }

    for (const std::string& line : lines) {
        const std::string visible = strip_codes(line);
        FUZZ_CHECK(visible.size() <= line.size());
        const int width = static_cast<unsigned char>(line.empty() ? 0 : line[0]);
        FUZZ_CHECK(shown_width(fit_width(line, width)) == static_cast<std::size_t>(width));
    }

    fuzz_work_dir();
    fuzz_write_file(game_file::first_screen, file);
    FuzzSession fuzz(std::string(64, 'C'));  // "Continuous" at every pause
    session.page_length = static_cast<std::uint8_t>(data[0]);
    try {
        show_screen(1, section);
    } catch (const ProgramEnd&) {
        // Out of answers for the pauses: the carrier dropped.
    }
    fuzz.check_console();
    return 0;
}
