// The game program ZEP-BBS: start-up, the menu loop and the closing sequence.
#pragma once

#include "door/session.h"

/// The whole program for one caller; returns the process exit code.
int game_main(const BuildProfile& profile, int argc, char** argv);

/// The game for a running session: today's date, INTRO, the game data, the
/// caller's player, the news, the menu loop and the closing sequence.
void game_session();

/// The news-day check, the message count and the catalogues.
void load_game_data();

/// The orderly end of a game day: save and rank, the sysop list, farewell.
void closing_sequence();
