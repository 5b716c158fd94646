// Session-wide values of the game core, set once at start-up.
#pragma once

#include <string>

#include "data/game_day.h"

/// Set by the main menu's "Q"; ends the menu loop.
extern bool quit_requested;
/// "Yes" when the player's computers were networked at start-up, else "No";
/// shown on the status panel and not recomputed during the session.
extern std::string network_text;

/// Reads today's date and day of the week from session.clock (the system
/// clock when the session has none) into today_year ... today_day_of_week.
void read_today();

/// Waits `ms` milliseconds on the session's clock (tests use a FakeClock).
void game_delay(int ms);
