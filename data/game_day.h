// The day the game is played on: the local date read once at start-up.
//
// A session that runs past midnight keeps the day it started with. The player
// file stamps each save with today_day_of_week, so these live in the data
// layer; the game core sets them (game/state.h).
#pragma once

#include <cstdint>

extern std::uint16_t today_year;   // with century
extern std::uint16_t today_month;  // 1..12
extern std::uint16_t today_day;    // 1..31
/// 0 = Sunday ... 6 = Saturday: the day of the game.
extern std::int16_t today_day_of_week;
