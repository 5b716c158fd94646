// Newspaper ads, new names for the BBS and the alias, and the sysop burnout
// that gives the game up.
#pragma once

/// The main menu's "P": $50 for 1..25 subscribers, five ads a day.
void place_ad();

/// The backroom's "1" and "2": a new BBS name or alias for $100.
void change_bbs_name();
void change_game_name();

/// The backroom's "!": on yes the BBS dies in the news, the player's record
/// is freed and the program ends (exit code 0) without the closing.
void burnout();
