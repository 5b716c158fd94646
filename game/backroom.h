// The backroom: the sysops' lounge with the name changes, the burnout and
// the bar, a wall of the last nine things said (data/bar_file.h).
#pragma once

#include <string_view>

/// The backroom menu loop ("B" in the main menu and the store).
void backroom_menu();

/// Shows the bar and offers to say something.
void bar_listen();

/// Reads the player's line and adds it; one time in five a regular follows.
void bar_say();

/// Writes a grey rule of 70 characters and ends the line.
void bar_separator();

/// One of the eight regulars who hang about the bar.
struct BarRegular {
    std::string_view name;
    std::string_view line;
};
/// The regulars, numbered 1..8 as drawn (index 0 is number 1).
extern const BarRegular bar_regulars[8];
