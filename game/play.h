// One caller's game in a running session: start-up, the menu loop and the
// closing sequence.
#pragma once

/// The game for a running session: today's date, INTRO, the game data, the
/// caller's player, the news, the menu loop and the closing sequence.
void game_session();

/// The news-day check, the message count and the catalogues.
void load_game_data();

/// The orderly end of a game day: save and rank, the sysop list, farewell.
void closing_sequence();
