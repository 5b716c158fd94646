// A clock for tests: it stands still until told to move, so midnight, time
// limits and inactivity are tested without waiting.
#pragma once

#include <cstdint>

#include "platform/clock.h"

/// A clock that stands still until told to move; sleeping moves it.
class FakeClock : public Clock {
  public:
    explicit FakeClock(LocalTime start = {}) : t_(start) {}
    LocalTime now() override { return t_; }
    std::uint64_t monotonic_ms() override { return mono_ms_; }
    void sleep_ms(int ms) override {
        advance_ms(ms);
        slept_ms_ += ms;
    }

    void set(LocalTime t) { t_ = t; }
    /// Moves the clock on, rolling over minutes, hours and days (the day of
    /// the week and the calendar date follow).
    void advance_ms(std::int64_t ms);
    void advance_seconds(std::int64_t s) { advance_ms(s * 1000); }
    std::int64_t slept_ms() const { return slept_ms_; }

  private:
    LocalTime t_;
    std::uint64_t mono_ms_ = 0;
    std::int64_t slept_ms_ = 0;
};
