/*
 * Converts between seconds since 1970 and broken-down dates through two day-count helpers.
 * DaysFromCivil turns a date into a day number and CivilFromDays inverts it. Years are counted
 * from March, so each 400-year era holds 146097 days. SecondsToDateTime splits seconds into days
 * and time of day. DateTimeToSeconds normalises the month first, then adds day, hour, minute and
 * second.
 */
#include "peripherals/date_time.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February belong to the previous March-based year, so a leap day is the last day
    // of its year. For 1970-01-01 this gives year 1969 and day of year 306, which sums back to 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Shifting by 719468 makes day 0 fall on 0000-03-01. The era, year of era and March-based month
// then come out the same way DaysFromCivil builds them.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

}  // namespace

void SecondsToDateTime(uint32_t seconds, std::tm* out) {
    if (out == nullptr) {
        return;
    }
    // The seconds are unsigned, so days and rest are never negative. For example, 86399 is day 0
    // at 23:59:59.
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t rest = seconds % kSecondsPerDay;
    int64_t y = 0, m = 0, d = 0;
    CivilFromDays(days, &y, &m, &d);
    *out = std::tm{};
    out->tm_sec = int(rest % 60);
    out->tm_min = int(rest / 60 % 60);
    out->tm_hour = int(rest / 3600);
    out->tm_mday = int(d);
    out->tm_mon = int(m - 1);
    out->tm_year = int(y - 1900);
    out->tm_wday = int((days + 4) % 7);  // 1970-01-01 was a Thursday
    // The day of year counts from January 1 of the decoded year, for example 0 on 1970-01-01.
    out->tm_yday = int(days - DaysFromCivil(y, 1, 1));
    out->tm_isdst = 0;
}

bool DateTimeToSeconds(const std::tm* in, uint32_t* seconds) {
    if (in == nullptr || seconds == nullptr) {
        return false;
    }
    int64_t year = int64_t(in->tm_year) + 1900;
    int64_t month = in->tm_mon;
    // Months beyond 0-11 carry into the year, rounding toward minus infinity. Month 13 becomes
    // February of the next year, and month -1 becomes December of the previous year.
    year += month >= 0 ? month / 12 : (month - 11) / 12;
    month = ((month % 12) + 12) % 12;
    const int64_t days = DaysFromCivil(year, month + 1, 1) + in->tm_mday - 1;
    const int64_t total =
        days * kSecondsPerDay + int64_t(in->tm_hour) * 3600 + int64_t(in->tm_min) * 60 + in->tm_sec;
    // Days, hours, minutes and seconds are not range-checked, so only the sum decides. Anything
    // before 1970 or beyond 32 bits fails, and *seconds is then left untouched.
    if (total < 0 || total > int64_t(UINT32_MAX)) {
        return false;
    }
    *seconds = uint32_t(total);
    return true;
}
