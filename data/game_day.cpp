/*
 * Start-up defaults: 1 January 2000, a Saturday, hence 6.
 */
#include "data/game_day.h"

std::uint16_t today_year = 2000, today_month = 1, today_day = 1;
std::int16_t today_day_of_week = 6;
