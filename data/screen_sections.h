// The screen files (game_file::screen in text/game_files.h names them), in
// the working directory: a sequence of sections that each start with a
// marker line "@" + name. Texts are pipe-coded code page 437
// (text/pipe_text.h). Pure: the door shows the sections (game/prompts.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The lines of `section` in the screen-file text `file_text` (CR LF or LF),
/// as show_screen would show them without pauses: everything after the marker
/// up to the next line starting with "@" or the end; one empty line when the
/// marker is missing or is the last line. Lines are cut to 255 bytes.
std::vector<std::string> screen_section_lines(std::string_view file_text, std::string_view section);
