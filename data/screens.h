// The screen library and the small prompts every game screen uses (the
// pure text helpers, widths and codes, are in text/pipe_text.h).
//
// Screen file n is "zep-scr.<n>" in the working directory, a sequence of
// sections that each start with a marker line "@" + name. Texts are pipe-coded
// code page 437 (door/output.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The key the most recent menu or yes/no prompt accepted, upper-cased.
extern char last_key;

/// The file name of screen file `file_number` ("zep-scr.1" ... "zep-scr.5").
std::string screen_file_name(int file_number);

/// Shows section `section` of screen file `file_number` line by line, pausing
/// with the session's "-More-" hook every page_length - 1 lines (answer 2
/// stops, answer 3 stops pausing). A section that is not in the file shows one
/// empty line. A missing or unreadable screen file ends the program with the
/// fatal I/O-error report.
void show_screen(int file_number, std::string_view section);

/// The lines of `section` in the screen-file text `file_text` (CR LF or LF),
/// as show_screen would show them without pauses: everything after the marker
/// up to the next line starting with "@" or the end; one empty line when the
/// marker is missing or is the last line. Lines are cut to 255 bytes.
std::vector<std::string> screen_section_lines(std::string_view file_text, std::string_view section);

/// Writes the "Press Any Key" prompt, waits for any key (discarded) and
/// erases the prompt again.
void press_any_key();

/// Writes the default letter ('Y' or 'N'), waits for Y, N or Enter (the
/// default), then replaces the letter with "Yes" or "No" and ends the line.
/// Sets last_key to 'Y' or 'N'; returns true for 'Y'.
bool ask_yes_no(char default_key);

/// Writes an empty line.
void blank_line();
