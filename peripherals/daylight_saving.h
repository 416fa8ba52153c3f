#pragma once
// The daylight-saving windows of the clock: from globalDaylightSaving (rule codes 1 to 20) and
// row 1 of dstTable, the UTC seconds between which daylight time is in effect this year and next
// year. A built-in rule writes its fields into row 1 (all but dstBeginMonth, whose value the
// code gives); codes 1 and 20 take row 1 as stored, and with a stored begin month of 15 (the
// factory value) turn into code 3. A begin month of 13 means the seconds fields hold absolute
// local times, 14 that daylight time is never in effect.
//
// Times are kept in 64 bits: a window of a year near the end of the 32-bit range lies beyond it.

#include <cstdint>

#include "store/data_base.h"

namespace dst {

inline constexpr uint32_t kSecondsPerDay = 86400;
inline constexpr uint32_t kShift = 3600;  // the daylight-time shift of every rule
inline constexpr uint32_t kMaxCode = 20;
inline constexpr uint32_t kCodeTable = 1;  // row 1 as stored (also 20)
inline constexpr uint32_t kCodeOff = 2;
inline constexpr uint32_t kCodeUsa = 3;
inline constexpr uint32_t kCodeNoRule = 11;
inline constexpr uint32_t kCodeTableToo = 20;
inline constexpr uint32_t kMonthAbsolute = 13;
inline constexpr uint32_t kMonthNever = 14;
inline constexpr uint32_t kMonthFactory = 15;
// Occurrences 1-4 first to fourth, 5 last, 6-8 second-last to fourth-last, 9 the day of month.
inline constexpr uint32_t kOccurrenceDayOfMonth = 9;

// The day a rule names, in seconds since 1970 (its midnight): the days of the months before
// `month` in `year` (whose first second is yearStart), then the occurrence of the day of week
// (1 Sunday to 7 Saturday) or, for occurrence 9, the day of month. A month outside 1 to 12
// prints "Month didn't match %d\n" and counts no months; with occurrences 5 to 8 it has no
// length to count back from and there is no such day: false.
bool TransitionDate(int64_t yearStart, uint32_t year, uint32_t month, uint32_t occurrence,
                    uint32_t dayOfWeek, uint32_t dayOfMonth, int64_t* date);

// The first second of the year that holds `seconds`, and that year.
void YearStart(uint32_t seconds, int64_t* yearStart, uint32_t* year);

class Windows {
public:
    explicit Windows(CDataBase& store) : store_(store) {}

    // This year's and next year's windows for the global time, from the rule code, row 1 and
    // controllerStandardTimeZone (rule fields of a built-in code are written into row 1).
    void Compute(uint32_t global);
    // Daylight time at the global time: row 1's dstBeginMonth is not 14 and the global time is
    // inside this year's window (or, when the window runs across the new year, before its end
    // or between its start and next year's end).
    bool InEffect(uint32_t global) const;

    int64_t Start() const { return start_; }
    int64_t End() const { return end_; }
    int64_t NextStart() const { return nextStart_; }
    int64_t NextEnd() const { return nextEnd_; }

private:
    struct Window {
        int64_t start = 0;
        int64_t end = 0;
    };
    Window OneYear(int64_t yearStart, uint32_t year);
    // The begin month the code stands for, after writing its rule into row 1; -1 for a code
    // without windows (daylight saving off, or no code at all).
    int BeginMonthOf(uint32_t code, int64_t yearStart);
    // Begin (or end) of row 1 in local seconds; 0 for none.
    int64_t Transition(bool begin, uint32_t month, int64_t yearStart, uint32_t year);
    int64_t Absolute(const DbObject& seconds, int64_t yearStart);

    CDataBase& store_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t nextStart_ = 0;
    int64_t nextEnd_ = 0;
};

}  // namespace dst
