// The clock: local date and time, sleeping. Tests replace it with a fake clock so
// midnight, time limits and inactivity are tested without waiting.
#pragma once

#include <cstdint>

struct LocalTime {
    int year = 2000, month = 1, day = 1;
    int day_of_week = 6;  // 0 = Sunday ... 6 = Saturday
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
    /// Milliseconds on a clock that never goes back (for seeding and timing).
    virtual std::uint64_t monotonic_ms() = 0;
    virtual void sleep_ms(int ms) = 0;
};

/// The system's local clock.
Clock& system_clock();
