/*
 * Checks calendar arithmetic on a fake clock that tests move by hand, then the real clock against
 * the C library. The fake clock is tried with a table of rollovers, with a day-by-day walk
 * compared to `gmtime_r`, and with sleeps and advances that must affect its wall time, monotonic
 * time and slept total differently. The real clock cannot be compared with a fixed value, so its
 * reading is bracketed between two calls of `time()`.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/clock.h"
#include "support/fake_clock.h"

namespace {

// The weekday, 0 for Sunday to 6 for Saturday, is taken as given and not worked out from the date,
// so a new case must supply the right one.
LocalTime at(int y, int mo, int d, int dow, int h, int mi, int s, int ms = 0) {
    LocalTime t;
    t.year = y, t.month = mo, t.day = d, t.day_of_week = dow;
    t.hour = h, t.minute = mi, t.second = s, t.millisecond = ms;
    return t;
}

// Puts all eight fields into one string, so a single comparison covers them and a failure prints
// two readable dates.
std::string show(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d dow%d %02d:%02d:%02d.%03d", t.year, t.month,
                  t.day, t.day_of_week, t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

struct AdvanceCase {
    const char* what;
    LocalTime start;
    std::int64_t ms;
    LocalTime expect;
};

TEST(FakeClock, AdvanceRollsOverEveryField) {
    // 64-bit on purpose: 366 days are 31,622,400,000 ms, too many for 32 bits.
    const std::int64_t sec = 1000, min = 60 * sec, hour = 60 * min, day = 24 * hour;
    // The "many days" case by hand: from 23 December, 8 days reach the 31st, January makes 39,
    // February 67, March 98, and 2 more give 2 April. The weekday is (3 + 100) mod 7 = 5, and
    // 02:51 plus 3 hours is 05:51.
    const std::vector<AdvanceCase> cases = {
        {"milliseconds into seconds", at(2026, 3, 4, 3, 10, 20, 30, 999), 1,
         at(2026, 3, 4, 3, 10, 20, 31, 0)},
        {"seconds into minutes", at(2026, 3, 4, 3, 10, 20, 59, 500), 700,
         at(2026, 3, 4, 3, 10, 21, 0, 200)},
        {"minutes into hours", at(2026, 3, 4, 3, 10, 59, 30), 45 * sec,
         at(2026, 3, 4, 3, 11, 0, 15)},
        {"midnight: next day, next weekday", at(2026, 3, 4, 3, 23, 59, 59), sec,
         at(2026, 3, 5, 4, 0, 0, 0)},
        {"Saturday wraps to Sunday", at(2026, 3, 7, 6, 23, 0, 0), hour, at(2026, 3, 8, 0, 0, 0, 0)},
        {"end of a 30-day month", at(2026, 4, 30, 4, 12, 0, 0), day, at(2026, 5, 1, 5, 12, 0, 0)},
        {"end of a 31-day month", at(2026, 1, 31, 6, 8, 0, 0), day, at(2026, 2, 1, 0, 8, 0, 0)},
        {"February of a common year", at(2026, 2, 28, 6, 23, 30, 0), hour,
         at(2026, 3, 1, 0, 0, 30, 0)},
        {"February of a leap year", at(2028, 2, 28, 1, 23, 30, 0), hour,
         at(2028, 2, 29, 2, 0, 30, 0)},
        {"leap day to March", at(2028, 2, 29, 2, 23, 59, 59, 999), 1, at(2028, 3, 1, 3, 0, 0, 0)},
        {"century year that is not a leap year", at(2100, 2, 28, 0, 12, 0, 0), day,
         at(2100, 3, 1, 1, 12, 0, 0)},
        {"400-year leap year", at(2000, 2, 28, 1, 12, 0, 0), day, at(2000, 2, 29, 2, 12, 0, 0)},
        {"new year's eve", at(2026, 12, 31, 4, 23, 59, 59), sec, at(2027, 1, 1, 5, 0, 0, 0)},
        {"a whole leap year in days", at(2028, 1, 1, 6, 6, 0, 0), 366 * day,
         at(2029, 1, 1, 1, 6, 0, 0)},
        {"many days at once", at(2026, 12, 23, 3, 2, 51, 0), 100 * day + 3 * hour,
         at(2027, 4, 2, 5, 5, 51, 0)},
        {"zero changes nothing", at(2026, 6, 15, 1, 7, 8, 9, 10), 0,
         at(2026, 6, 15, 1, 7, 8, 9, 10)},
        {"going back over midnight", at(2026, 3, 1, 0, 0, 0, 0, 10), -20,
         at(2026, 2, 28, 6, 23, 59, 59, 990)},
        {"going back over a year", at(2027, 1, 1, 5, 0, 30, 0), -hour,
         at(2026, 12, 31, 4, 23, 30, 0)},
    };
    for (const auto& c : cases) {
        // A fresh clock for each case, so one wrong result does not carry into the next.
        FakeClock clock(c.start);
        clock.advance_ms(c.ms);
        EXPECT_EQ(show(clock.now()), show(c.expect)) << c.what;
    }
}

TEST(FakeClock, WeekdayAgreesWithTheCalendarOverYears) {
    // Step a day at a time across several years (leap years included) and
    // check every date and weekday against the C library's own calendar.
    FakeClock clock(at(2023, 12, 25, 1, 13, 0, 0));
    // 1464 steps lead from 25 December 2023 to 28 December 2027, over 29 February 2024 and four
    // new years.
    for (int i = 0; i < 4 * 366; ++i) {
        clock.advance_seconds(24 * 60 * 60);
        LocalTime t = clock.now();
        // `tm` counts years from 1900 and months from 0, while `LocalTime` holds both as written.
        std::tm tm{};
        tm.tm_year = t.year - 1900, tm.tm_mon = t.month - 1, tm.tm_mday = t.day;
        tm.tm_hour = 12;
        // `timegm` normalises impossible dates: 31 April would come back as 1 May and fail the day
        // check. It works in UTC, so the machine's time zone and summer time cannot shift the
        // result.
        std::time_t when = timegm(&tm);
        std::tm back{};
        gmtime_r(&when, &back);
        ASSERT_EQ(back.tm_mday, t.day) << show(t);
        ASSERT_EQ(back.tm_mon + 1, t.month) << show(t);
        ASSERT_EQ(back.tm_wday, t.day_of_week) << show(t);
        // Whole days must leave the time of day untouched.
        ASSERT_EQ(t.hour, 13);
    }
}

TEST(FakeClock, SleepMovesTimeAndCountsWhatWasSlept) {
    FakeClock clock(at(2026, 5, 5, 2, 23, 59, 58));
    // The monotonic clock's starting value is not assumed; what follows checks differences from
    // this reading.
    const auto mono = clock.monotonic_ms();
    clock.sleep_ms(1500);
    clock.sleep_ms(600);
    EXPECT_EQ(clock.slept_ms(), 2100);
    EXPECT_EQ(clock.monotonic_ms() - mono, 2100u);
    // 23:59:58.000 plus 2.1 seconds is 00:00:00.100 on the next day, with the weekday going from 2
    // to 3.
    EXPECT_EQ(show(clock.now()), show(at(2026, 5, 6, 3, 0, 0, 0, 100)));
    // Advancing (not sleeping) moves the monotonic clock but is not sleep.
    clock.advance_seconds(10);
    EXPECT_EQ(clock.slept_ms(), 2100);
    // 2100 ms slept plus 10,000 ms advanced.
    EXPECT_EQ(clock.monotonic_ms() - mono, 12100u);
    // Turning the wall clock back never turns the monotonic clock back.
    clock.advance_ms(-5000);
    // The 5 seconds taken back leave the total at 12,100 instead of lowering it to 7,100.
    EXPECT_EQ(clock.monotonic_ms() - mono, 12100u);
}

TEST(SystemClock, ReadsTheLocalTime) {
    Clock& clock = system_clock();
    // Taken before and after the reading, so a second that turns in between still falls inside the
    // range searched.
    std::time_t before = std::time(nullptr);
    LocalTime t = clock.now();
    std::time_t after = std::time(nullptr);
    // The reading is the local time of some second between the two (time()
    // may lag the precise clock by a tick, so a second more each way).
    // Compared field by field: in the hour a clock is turned back, one local
    // time names two seconds.
    bool matched = false;
    // Tries each second of the range and stops at the first whose local fields all agree.
    for (std::time_t s = before - 1; s <= after + 1 && !matched; ++s) {
        std::tm tm{};
        ASSERT_NE(localtime_r(&s, &tm), nullptr);
        matched = t.year == tm.tm_year + 1900 && t.month == tm.tm_mon + 1 && t.day == tm.tm_mday &&
                  t.hour == tm.tm_hour && t.minute == tm.tm_min && t.second == tm.tm_sec &&
                  t.day_of_week == tm.tm_wday;
    }
    EXPECT_TRUE(matched) << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":"
                         << t.minute << ":" << t.second << " weekday " << t.day_of_week;
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LT(t.millisecond, 1000);
}

TEST(SystemClock, MonotonicClockMovesWithSleep) {
    Clock& clock = system_clock();
    auto a = clock.monotonic_ms();
    clock.sleep_ms(20);
    auto b = clock.monotonic_ms();
    // One millisecond less than was asked for, as slack for rounding.
    EXPECT_GE(b - a, 19u);
    // Zero and negative sleeps have to return; -5 taken as an unsigned number would be an enormous
    // wait.
    clock.sleep_ms(0);
    clock.sleep_ms(-5);
    // Equality is allowed because both readings may fall in the same millisecond.
    EXPECT_GE(clock.monotonic_ms(), b);
}

}  // namespace
