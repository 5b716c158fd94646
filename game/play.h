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

/// The one end of every game session, whatever ended it (session.end_reason
/// tells what): an end that keeps progress (door/session.h
/// session_end_keeps_progress) saves the player in play, under the lock and
/// found again by name; the caller's node lock is let go. The fatal report
/// and the ends that leave no player in play save nothing. Work that every
/// end of a session does belongs here.
void end_of_session();
