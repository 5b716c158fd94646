/*
 * Moves a stored local time by a number of milliseconds, forwards or back. The time of day is
 * worked out first; the calendar date goes through a day count and back only when whole days were
 * crossed.
 */
#include "support/fake_clock.h"

namespace {

constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;                                   // 0..399
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // 0..365
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // 0..146096
    // For 1970-01-01 the era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing; the era's last day, 146096, gives 145999 / 365 =
    // 399, not 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp 0 is March; 10 and 11 are January and February, which the next line moves to the
    // following year.
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates toward zero, so -1 / 1000 gives 0 and is lowered to -1.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// The day of the week moves on by the number of days that pass, so a start
// time a test gives keeps its own weekday; it is not recomputed from the date.
void FakeClock::advance_ms(std::int64_t ms) {
    // A negative step turns back the local time but never the monotonic count.
    if (ms > 0) mono_ms_ += static_cast<std::uint64_t>(ms);

    const std::int64_t day_ms =
        ((t_.hour * 60LL + t_.minute) * 60 + t_.second) * 1000 + t_.millisecond;
    const std::int64_t total = day_ms + ms;
    // One millisecond back from midnight gives days -1 and rest 86399999, which is 23:59:59.999.
    const std::int64_t days = floor_div(total, kMsPerDay);
    std::int64_t rest = total - days * kMsPerDay;

    t_.millisecond = static_cast<int>(rest % 1000);
    rest /= 1000;
    t_.second = static_cast<int>(rest % 60);
    rest /= 60;
    t_.minute = static_cast<int>(rest % 60);
    t_.hour = static_cast<int>(rest / 60);

    if (days != 0) {
        civil_from_days(days_from_civil(t_.year, t_.month, t_.day) + days, t_.year, t_.month,
                        t_.day);
        // The remainder can be negative: day 0 moved by -1 gives -1, which becomes 6.
        const std::int64_t dow = (t_.day_of_week + days) % 7;
        t_.day_of_week = static_cast<int>(dow < 0 ? dow + 7 : dow);
    }
}
