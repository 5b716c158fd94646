#include "door/time_allowance.h"

#include <algorithm>
#include <cstdlib>

#include "door/session_record.h"

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr std::int16_t kMaxAllowance = 30000;
constexpr std::int16_t kMinAllowance = -kMinutesPerDay;

}  // namespace

std::int16_t minutes_since_midnight() {
    const LocalTime t = door_clock().now();
    return static_cast<std::int16_t>(t.hour * 60 + t.minute);
}

std::int32_t seconds_since_midnight() {
    const LocalTime t = door_clock().now();
    return t.hour * 3600 + t.minute * 60 + t.second;
}

void door_set_time_left(std::int16_t minutes) {
    // Drop files may grant "unlimited" time such as 32767 minutes; the end of
    // the allowance must still fit the 16-bit minute fields after adding the
    // start minute (and after the move back at midnight), or it would wrap
    // negative and end the session at once.
    minutes = std::clamp<std::int16_t>(minutes, kMinAllowance, kMaxAllowance);
    session.limit_start = minutes_since_midnight();
    session.limit_end = static_cast<std::int16_t>(session.limit_start + minutes);
    session.minute_seen = session.limit_start;
    session.monotonic_seen_ms = door_clock().monotonic_ms();
}

std::int16_t door_time_left() {
    const std::int16_t now = minutes_since_midnight();
    const std::uint64_t monotonic = door_clock().monotonic_ms();
    // The allowance runs in the clock's minutes; what moved them since the
    // last look is told apart by the time that really passed meanwhile.
    const int passed = static_cast<int>((monotonic - session.monotonic_seen_ms) / 60000);
    int moved = now - session.minute_seen;
    int shift = 0;
    if (moved < passed - kMinutesPerDay / 2) {
        // Midnight has passed: the minutes start again from 0.
        moved += kMinutesPerDay;
        shift -= kMinutesPerDay;
    }
    // The clock was set (daylight saving, a corrected clock): the allowance
    // moves with it, so the caller neither loses time nor has it run out at
    // once. A minute either way is the clock's own rounding.
    if (std::abs(moved - passed) >= 2) shift += moved - passed;
    if (shift != 0) {
        session.limit_start = static_cast<std::int16_t>(session.limit_start + shift);
        session.limit_end = static_cast<std::int16_t>(session.limit_end + shift);
    }
    session.minute_seen = now;
    session.monotonic_seen_ms = monotonic;
    return static_cast<std::int16_t>(session.limit_end - now);
}
