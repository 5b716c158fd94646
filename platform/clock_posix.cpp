#include <ctime>

#include "platform/clock.h"

namespace {

class SystemClock : public Clock {
  public:
    LocalTime now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        LocalTime t;
        t.year = tm.tm_year + 1900;
        t.month = tm.tm_mon + 1;
        t.day = tm.tm_mday;
        t.day_of_week = tm.tm_wday;
        t.hour = tm.tm_hour;
        t.minute = tm.tm_min;
        // A leap second reads as the last ordinary second of its minute.
        t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
        t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return t;
    }

    std::uint64_t monotonic_ms() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
               static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
    }

    // A signal (a hang-up, say) cuts the sleep short on purpose: the caller's
    // loop then sees the signal's flag at once instead of after the full wait.
    void sleep_ms(int ms) override {
        if (ms <= 0) return;
        timespec ts{};
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        nanosleep(&ts, nullptr);
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}
