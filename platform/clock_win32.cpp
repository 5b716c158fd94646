/*
 * Answers wall-clock, uptime and sleep requests through Win32 calls, from one shared object
 * created on first use.
 */
#include <windows.h>

#include "platform/clock.h"

namespace {

class SystemClock : public Clock {
  public:
    LocalTime now() override {
        SYSTEMTIME st{};
        GetLocalTime(&st);
        LocalTime t;
        t.year = st.wYear;
        t.month = st.wMonth;
        t.day = st.wDay;
        t.day_of_week = st.wDayOfWeek;  // 0 = Sunday, as LocalTime counts
        t.hour = st.wHour;
        t.minute = st.wMinute;
        t.second = st.wSecond > 59 ? 59 : st.wSecond;
        t.millisecond = st.wMilliseconds;
        return t;
    }

    std::uint64_t monotonic_ms() override { return GetTickCount64(); }

    void sleep_ms(int ms) override {
        // A negative value cast to DWORD would become a huge wait; -1 would equal INFINITE and
        // never return.
        if (ms > 0) Sleep(static_cast<DWORD>(ms));
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}
