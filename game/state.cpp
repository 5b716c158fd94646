/*
 * Keeps session-wide values and ties the game to the session's name, ending and clock.
 */
#include "game/state.h"

#include "data/player_file.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/program_exit.h"

bool quit_requested = false;
std::string network_text = "No";
bool player_in_play = false;

std::string caller_key() {
    return player_key_of(session.real_name);
}

void end_game_session(SessionEnd reason) {
    // The session is told the reason first, because program_end does not come back.
    session_ending(reason);
    program_end(0);
}

void read_today() {
    // One clock reading fills all four values, so they cannot straddle midnight.
    LocalTime now = door_clock().now();
    today_year = static_cast<std::uint16_t>(now.year);
    today_month = static_cast<std::uint16_t>(now.month);
    today_day = static_cast<std::uint16_t>(now.day);
    today_day_of_week = static_cast<std::int16_t>(now.day_of_week);
}

void game_delay(int ms) {
    // What was written before the pause is seen during it.
    door_flush_output();
    door_clock().sleep_ms(ms);
}
