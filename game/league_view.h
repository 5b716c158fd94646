// The league in the game: collecting at the door's start, sending this
// board's standings at every end of a session, the standings screen of the
// main menu and the news of this board's best player in the top ten. Without
// league.cfg in the game folder none of it happens.
#pragma once

/// Reads league.cfg; with a league, collects the inbound and writes the
/// top-ten news items. A broken league.cfg is logged and the game plays
/// without a league.
void league_session_start();

/// Sends this board's standings when they changed: at every end of a
/// session but a fatal one (end_of_session in game/play.cpp), after the save.
void league_session_end();

/// Whether this session plays in a league (the main menu's league key).
bool league_active();

/// The league standings screen: the boards, then the players, with "-More-"
/// pauses, this board's rows marked; then press_any_key.
void show_league_standings();
