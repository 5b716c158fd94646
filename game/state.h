// Session-wide values of the game core, set once at start-up.
#pragma once

#include <string>

#include "data/game_day.h"
#include "door/session.h"

/// Set by the main menu's "Q"; ends the menu loop.
extern bool quit_requested;
/// "Yes" when the player's computers were networked at start-up, else "No";
/// shown on the status panel and not recomputed during the session.
extern std::string network_text;

/// Whether `player` is the caller's record in play: set once it is loaded or
/// a new BBS is saved, cleared when the BBS is given up. Only then does an
/// end of the session keep the player's progress.
extern bool player_in_play;

/// The key of the caller's record in the player file: the session's real
/// name as data/player_file.h player_key_of makes it.
std::string caller_key();

/// Ends the game session for `reason` (door/session.h session_ending) with
/// exit code 0, without the closing sequence.
[[noreturn]] void end_game_session(SessionEnd reason);

/// Reads today's date and day of the week from session.clock (the system
/// clock when the session has none) into today_year ... today_day_of_week.
void read_today();

/// Waits `ms` milliseconds on the session's clock (tests use a FakeClock).
void game_delay(int ms);
