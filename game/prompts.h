// The screen library and the small prompts every game screen uses: the
// caller's side of the screen files (data/screen_sections.h reads them; the
// pure text helpers, widths and codes, are in text/pipe_text.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/screen_sections.h"

/// The key the most recent menu or yes/no prompt accepted, upper-cased.
extern char last_key;

/// Shows section `section` of screen file `file_number` line by line, pausing
/// with the session's "-More-" hook every page_length - 1 lines (answer 2
/// stops, answer 3 stops pausing). A section that is not in the file shows one
/// empty line. A missing or unreadable screen file ends the program with the
/// fatal I/O-error report.
void show_screen(int file_number, std::string_view section);

/// Writes the "Press Any Key" prompt, waits for any key (discarded) and
/// erases the prompt again.
void press_any_key();

/// Writes the default letter ('Y' or 'N'), waits for Y, N or Enter (the
/// default), then replaces the letter with "Yes" or "No" and ends the line.
/// Sets last_key to 'Y' or 'N'; returns true for 'Y'.
bool ask_yes_no(char default_key);

/// Writes an empty line.
void blank_line();
