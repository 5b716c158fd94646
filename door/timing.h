// Session timing and the operator's side: time left, the status line, the
// default hooks (chat, kick, shell, warnings and ends), the screen save.
#pragma once

#include <cstdint>

std::int16_t minutes_since_midnight();
std::int32_t seconds_since_midnight();
void door_set_time_left(std::int16_t minutes);
std::int16_t door_time_left();

void screen_save();
void screen_restore();

// The default hooks installed by door_install_hooks().
void door_carrier_lost();
void door_inactivity();
void door_draw_status_line(bool help_form);
void door_chat();
void door_five_minute_warning();
void door_time_expired();
void door_kick();
void door_shell();
