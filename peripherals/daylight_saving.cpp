/*
 * Computes the UTC windows in which daylight time is in effect, from globalDaylightSaving and row
 * 1 of dstTable. Compute finds the year that holds the global time and runs OneYear for that year
 * and the next. OneYear resolves the code to a begin month through BeginMonthOf, which may write a
 * built-in rule into row 1 first. It then dates both transitions, from TransitionDate or from
 * absolute stored seconds, and shifts them from local time to UTC. InEffect only compares against
 * the stored windows. Until Compute runs, all four bounds are 0 and InEffect answers false.
 */
#include "peripherals/daylight_saving.h"

#include <algorithm>

#include "runtime/debug_print.h"
#include "runtime/text_util.h"

namespace dst {
namespace {

// Year start of 2007, from which code 3 follows the March/November rule.
constexpr int64_t kUsa2007 = 1167609600;
// Absolute times must lie strictly within 365 days after the year start. In a leap year this
// leaves out the last day.
constexpr int64_t kAbsoluteSpan = 31536000;  // 365 days after the year start

constexpr uint32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr uint32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Transition {
    uint8_t month;
    uint8_t occurrence;
    uint8_t dayOfWeek;
    uint8_t dayOfMonth;
    uint32_t seconds;
};

struct Rule {
    uint8_t code;
    Transition begin;
    Transition end;
};

// Code 3 appears twice: before 2007 and from 2007 on.
constexpr Rule kRules[] = {
    {3, {4, 1, 1, 1, 7200}, {10, 5, 1, 1, 7200}},   {3, {3, 2, 1, 1, 7200}, {11, 1, 1, 1, 7200}},
    {4, {3, 5, 1, 1, 7200}, {10, 5, 1, 1, 10800}},  {5, {10, 5, 1, 1, 7200}, {3, 5, 1, 1, 7200}},
    {6, {10, 1, 1, 1, 7200}, {3, 5, 1, 1, 10800}},  {7, {4, 5, 6, 1, 0}, {9, 5, 5, 1, 0}},
    {8, {9, 1, 1, 1, 7200}, {4, 1, 1, 1, 7200}},    {9, {4, 9, 1, 1, 10800}, {10, 9, 1, 1, 14400}},
    {10, {3, 5, 1, 1, 7200}, {9, 5, 1, 1, 7200}},   {12, {11, 1, 1, 1, 0}, {2, 5, 1, 1, 0}},
    {13, {10, 1, 1, 1, 9900}, {3, 1, 1, 5, 13500}}, {14, {10, 1, 7, 1, 0}, {4, 1, 7, 15, 7200}},
    {15, {4, 9, 1, 1, 0}, {10, 5, 1, 1, 3600}},     {16, {10, 1, 1, 1, 0}, {2, 5, 1, 1, 0}},
    {17, {10, 1, 1, 9, 0}, {3, 1, 1, 9, 3600}},     {18, {9, 1, 1, 8, 7200}, {4, 5, 1, 8, 7200}},
    {19, {10, 1, 1, 1, 0}, {2, 5, 1, 1, 7200}},
};
constexpr const Rule& kUsaBefore2007 = kRules[0];
constexpr const Rule& kUsaFrom2007 = kRules[1];

// Code 3 picks its row by comparing the year start with 2007. Every other code takes the first
// table row with that code; codes not in the table give null.
const Rule* BuiltInRule(uint32_t code, int64_t yearStart) {
    if (code == kCodeUsa) {
        return yearStart < kUsa2007 ? &kUsaBefore2007 : &kUsaFrom2007;
    }
    for (const Rule& rule : kRules) {
        if (rule.code == code) {
            return &rule;
        }
    }
    return nullptr;
}

int64_t YearLength(uint32_t year) {
    return int64_t(IsLeapYear(year) ? 366 : 365) * kSecondsPerDay;
}

// 1 Sunday to 7 Saturday (1970-01-01 was a Thursday).
uint32_t DayOfWeek(int64_t seconds) {
    int64_t days = seconds / kSecondsPerDay;
    if (seconds % kSecondsPerDay < 0) {
        --days;
    }
    return uint32_t(((days + 4) % 7 + 7) % 7) + 1;
}

// The store's values of one row-1 transition.
struct RowFields {
    const DbObject& month;
    const DbObject& occurrence;
    const DbObject& dayOfWeek;
    const DbObject& dayOfMonth;
    const DbObject& seconds;
};
constexpr RowFields kBeginFields{dbo::dstBeginMonth, dbo::dstBeginOccurrences,
                                 dbo::dstBeginDayOfWeek, dbo::dstBeginDayOfMonth,
                                 dbo::dstBeginSecondsToTransition};
constexpr RowFields kEndFields{dbo::dstEndMonth, dbo::dstEndOccurrences, dbo::dstEndDayOfWeek,
                               dbo::dstEndDayOfMonth, dbo::dstEndSecondsToTransition};

// Writes every row-1 field except dstBeginMonth, without notification. The shift is always set to
// kShift.
void WriteRule(CDataBase& store, const Rule& rule) {
    auto write = [&store](const DbObject& object, uint32_t value) { store.Set(object, value, 0); };
    write(dbo::dstBeginOccurrences, rule.begin.occurrence);
    write(dbo::dstBeginDayOfWeek, rule.begin.dayOfWeek);
    write(dbo::dstBeginDayOfMonth, rule.begin.dayOfMonth);
    write(dbo::dstBeginSecondsToTransition, rule.begin.seconds);
    write(dbo::dstEndMonth, rule.end.month);
    write(dbo::dstEndOccurrences, rule.end.occurrence);
    write(dbo::dstEndDayOfWeek, rule.end.dayOfWeek);
    write(dbo::dstEndDayOfMonth, rule.end.dayOfMonth);
    write(dbo::dstEndSecondsToTransition, rule.end.seconds);
    write(dbo::dstSecondsToAdjust, kShift);
}

}  // namespace

// For example, the code 3 rule from 2007 (March, second occurrence, Sunday) in 2007 moves 59 days
// to March 1 and starts at day 8. March 8 is a Thursday (5), so (1 + 7 - 5) % 7 = 3 days later
// gives March 11.
bool TransitionDate(int64_t yearStart, uint32_t year, uint32_t month, uint32_t occurrence,
                    uint32_t dayOfWeek, uint32_t dayOfMonth, int64_t* date) {
    const bool leap = IsLeapYear(year);
    const bool known = month >= 1 && month <= 12;
    int64_t t = yearStart;
    if (known) {
        // In a leap year, months from March on follow February 29.
        t += int64_t(kDaysBefore[month - 1] + (leap && month >= 3 ? 1 : 0)) * kSecondsPerDay;
    } else {
        DebugPrint("Month didn't match %d\n", int(month));
    }
    // Day-of-month transitions ignore the day of week. With an unknown month they count from
    // January 1.
    if (occurrence == kOccurrenceDayOfMonth) {
        *date = t + (int64_t(dayOfMonth) - 1) * kSecondsPerDay;
        return true;
    }
    int64_t startDay = 1;
    // Occurrences 2-4 start searching at days 8, 15 and 22. Occurrence 1, and any occurrence
    // outside 1-9, starts at day 1.
    if (occurrence >= 2 && occurrence <= 4) {
        startDay = 1 + 7 * int64_t(occurrence - 1);
    } else if (occurrence >= 5 && occurrence <= 8) {
        if (!known) {
            return false;  // no month length to count back from
        }
        const int64_t length = kMonthDays[month - 1] + (leap && month == 2 ? 1 : 0);
        // The last occurrence searches the final seven days of the month: for March, days 25 to
        // 31. Occurrence 6 searches the seven days before those.
        startDay = length - 6 - 7 * int64_t(occurrence - 5);
    }
    t += (startDay - 1) * kSecondsPerDay;
    // A day of week outside 1-7 leaves the date on the start day itself; otherwise the date moves
    // 0 to 6 days forward.
    if (dayOfWeek >= 1 && dayOfWeek <= 7) {
        const uint32_t today = DayOfWeek(t);
        t += int64_t((dayOfWeek + 7 - today) % 7) * kSecondsPerDay;
    }
    *date = t;
    return true;
}

// Steps year by year from 1970. For 32-bit inputs this ends before year 2107.
void YearStart(uint32_t seconds, int64_t* yearStart, uint32_t* year) {
    int64_t start = 0;
    uint32_t y = 1970;
    while (start + YearLength(y) <= int64_t(seconds)) {
        start += YearLength(y);
        ++y;
    }
    *yearStart = start;
    *year = y;
}

// Both OneYear calls may write row 1 and globalDaylightSaving, so the store can change during
// Compute.
void Windows::Compute(uint32_t global) {
    int64_t yearStart = 0;
    uint32_t year = 0;
    YearStart(global, &yearStart, &year);
    DebugPrintLevel1("Prior dst seconds %d, year %d\n", int(yearStart), int(year));
    const Window now = OneYear(yearStart, year);
    start_ = now.start;
    end_ = now.end;
    DebugPrintLevel1("dst starts at %d and ends at %d, seconds %d, year %d\n", int(start_),
                     int(end_), int(yearStart), int(year));
    const Window next = OneYear(yearStart + YearLength(year), year + 1);
    nextStart_ = next.start;
    nextEnd_ = next.end;
}

// The bounds are exclusive. A start equal to its end, including the empty window {0, 0}, is never
// in effect.
bool Windows::InEffect(uint32_t global) const {
    if (store_.Get(dbo::dstBeginMonth) == kMonthNever) {
        return false;
    }
    const int64_t g = global;
    if (start_ < end_) {
        return start_ < g && g < end_;
    }
    if (start_ > end_) {
        // A window with start after end, such as a rule beginning in October and ending in March,
        // covers the early part of the year before the end and the part after the start. That
        // later part lasts until next year's end.
        return g < end_ || (start_ < g && g < nextEnd_);
    }
    return false;
}

int Windows::BeginMonthOf(uint32_t code, int64_t yearStart) {
    // A stored begin month of 15 means row 1 was never set. The code is then changed to 3 with
    // notification, and the 2007 USA rule is written, giving begin month 3.
    if (code == kCodeTable || code == kCodeTableToo) {
        const uint32_t stored = store_.Get(dbo::dstBeginMonth);
        if (stored != kMonthFactory) {
            return int(stored);
        }
        store_.Set(dbo::globalDaylightSaving, kCodeUsa, kDbNotify);
        WriteRule(store_, kUsaFrom2007);
        return kUsaFrom2007.begin.month;
    }
    if (code == kCodeNoRule) {
        return 0;  // no rule of its own: row 1 as it stands, with no begin month
    }
    // Code 2, 0, and any code above 20 that is not in the table find no rule, so no windows come
    // out.
    const Rule* rule = BuiltInRule(code, yearStart);
    if (rule == nullptr) {
        return -1;
    }
    WriteRule(store_, *rule);
    return rule->begin.month;
}

// Takes the first row, up to maxDaylightSavingEvents and the object's row count, that lies
// strictly inside the year. Without one it falls back to the year start.
int64_t Windows::Absolute(const DbObject& seconds, int64_t yearStart) {
    const uint32_t rows =
        std::min<uint32_t>(store_.Get(dbo::maxDaylightSavingEvents), seconds.rows);
    for (uint32_t row = 0; row < rows; ++row) {
        const int64_t at = store_.Get(seconds, row);
        if (at > yearStart && at < yearStart + kAbsoluteSpan) {
            return at;
        }
    }
    return yearStart;
}

int64_t Windows::Transition(bool begin, uint32_t month, int64_t yearStart, uint32_t year) {
    const RowFields& f = begin ? kBeginFields : kEndFields;
    // Absolute mode is decided by the transition's own stored month, not by the month passed in.
    if (store_.Get(f.month) == kMonthAbsolute) {
        return Absolute(f.seconds, yearStart);
    }
    int64_t date = 0;
    if (!TransitionDate(yearStart, year, month, store_.Get(f.occurrence), store_.Get(f.dayOfWeek),
                        store_.Get(f.dayOfMonth), &date)) {
        return 0;
    }
    return date + store_.Get(f.seconds);
}

// Converts local times to UTC by subtracting the standard zone. Start is one second early so that
// InEffect's exclusive compare covers the begin second itself. The end is stated in daylight local
// time, so one shift more is subtracted. For zone -18000, a 02:00 local begin becomes 07:00 UTC.
Windows::Window Windows::OneYear(int64_t yearStart, uint32_t year) {
    const uint32_t code = store_.Get(dbo::globalDaylightSaving);
    DebugPrintLevel1("GlobalDS = %d\n", int(code));
    const int beginMonth = BeginMonthOf(code, yearStart);
    if (beginMonth < 0) {
        return {};
    }
    const int64_t begin = Transition(true, uint32_t(beginMonth), yearStart, year);
    const int64_t end = Transition(false, store_.Get(dbo::dstEndMonth), yearStart, year);
    // A failed date gives an empty window, which InEffect treats as no daylight time. So does an
    // absolute fallback to a year start of 0 in 1970.
    if (begin == 0 || end == 0) {
        return {};
    }
    // The stored zone is sign-extended from 32 bits, so zones west of UTC stay negative.
    const int64_t zone = int32_t(store_.Get(dbo::controllerStandardTimeZone));
    return {begin - zone - 1, end - zone - int64_t(kShift)};
}

}  // namespace dst
