// Terminal output: every character goes to the local console (through the
// ANSI interpreter) and, in a remote session, to the caller. Pipe and grave
// colour codes become ANSI sequences.
#pragma once

#include <cstdint>
#include <string_view>

void door_write_raw(std::string_view text);
void door_write_raw_line(std::string_view text);
void door_write(std::string_view text);
void door_write_line(std::string_view text);
void door_clear_screen();
void door_backspace(int count);
void door_set_color(int foreground, int background);
/// Foreground 0-15 with the current background; 16-31 is colour - 16 with
/// blink on (ANSI callers only, like every colour).
void door_set_foreground(int color);
void door_set_background(int color);
void door_goto_xy(int column, int row);
