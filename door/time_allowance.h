// The caller's time allowance on the session clock: what the key wait
// (door/input.h) and the session start need, and nothing of the operator's.
#pragma once

#include <cstdint>

/// The session clock's local time of day, in minutes (0..1439); never waits.
std::int16_t minutes_since_midnight();
/// The session clock's local time of day, in seconds (0..86399).
std::int32_t seconds_since_midnight();
/// Gives the caller `minutes` from now (kept within -1440..30000).
void door_set_time_left(std::int16_t minutes);
/// Minutes of the allowance left (negative once past it). The allowance
/// follows the clock past midnight and when the clock is set.
std::int16_t door_time_left();
