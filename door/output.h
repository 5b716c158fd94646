// Terminal output: every character goes to the local console (through the
// ANSI interpreter) and, in a remote session, to the caller. Pipe and grave
// colour codes become ANSI sequences. Nothing here waits for the caller:
// bytes are queued for the driver, and colour and cursor sequences go only
// to ANSI callers.
#pragma once

#include <cstdint>
#include <string_view>

/// Writes the bytes as they are, codes not interpreted.
void door_write_raw(std::string_view text);
/// Sends what the driver gathers for its next write now (before a pause
/// that is no key wait, which sends it by itself). Returns at once.
void door_flush_output();
/// door_write_raw, then CR LF.
void door_write_raw_line(std::string_view text);
/// Writes pipe-coded text (text/pipe_text.h, door grammar): colours, "|CL"
/// and "|CR" act, every other character is written as it is.
void door_write(std::string_view text);
/// door_write, then CR LF (never cut off a long line).
void door_write_line(std::string_view text);
/// Clears the local window; sends the caller a form feed, and an ANSI caller
/// the erase-and-home sequence too.
void door_clear_screen();
/// Erases `count` characters left of the cursor (at most 255) with BS SPACE BS.
void door_backspace(int count);
/// Foreground 0-15 and background 0-7 (either out of range is left alone).
void door_set_color(int foreground, int background);
/// Foreground 0-15 with the current background; 16-31 is colour - 16 with
/// blink on (ANSI callers only, like every colour).
void door_set_foreground(int color);
/// Background 0-7 with the current foreground.
void door_set_background(int color);
/// Moves the cursor to `column`, `row` (1-based).
void door_goto_xy(int column, int row);
