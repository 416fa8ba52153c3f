/*
 * Picks the schedule entry for a date, its day plan, the event in effect at a time of day, and
 * that event's action number, all read from the global database. ChooseEntry scans the entry rows
 * for those whose month, weekday and day-of-month masks all hold the date's bit. DayPlanOf maps
 * the chosen entry to a day plan. EventInEffect then picks the latest valid event at or before the
 * time. ActionNumber reads the action row that event's OID names. Each step returns -1 or 0 for
 * "none", which the next step rejects, so the calls can be chained.
 */
#include "schedule/time_base_schedule.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "ntcip/mib_oid.h"
#include "store/global_database.h"
#include "store/object_ids.h"

namespace time_base_schedule {

namespace {

// dmsActionIndex: an event's action OID is this prefix and the action number.
constexpr uint32_t kActionPrefix[] = {1, 3, 6, 1, 4, 1, 1206, 4, 2, 3, 8, 2, 1, 1};
constexpr uint32_t kPrefixLength = std::size(kActionPrefix);

struct Masks {
    uint32_t month = 0;
    uint32_t day = 0;
    uint32_t date = 0;
};

Masks RowMasks(uint32_t row) {
    return {g_DataBase.Get(dbo::timeBaseScheduleMonth, row),
            g_DataBase.Get(dbo::timeBaseScheduleDay, row),
            g_DataBase.Get(dbo::timeBaseScheduleDate, row)};
}

bool Matches(const Masks& m, const std::tm& date) {
    // Tests bit n of a mask, and is false for n outside 0..31, so the shift is never out of range.
    // January is bit 1, Sunday is bit 1 and the first of the month is bit 1, so bit 0 of each mask
    // is never tested.
    const auto bit = [](uint32_t mask, int n) { return n >= 0 && n < 32 && (mask >> n) & 1u; };
    return bit(m.month, date.tm_mon + 1) && bit(m.day, date.tm_wday + 1) &&
           bit(m.date, date.tm_mday);
}

// True when any one of the three masks has fewer set bits, even if another has more. For example,
// a candidate with 1 month bit and 7 weekday bits replaces a choice with 12 month bits and 1
// weekday bit.
bool Narrower(const Masks& candidate, const Masks& choice) {
    return std::popcount(candidate.month) < std::popcount(choice.month) ||
           std::popcount(candidate.day) < std::popcount(choice.day) ||
           std::popcount(candidate.date) < std::popcount(choice.date);
}

uint32_t EventRow(uint32_t dayPlan, uint32_t event) {
    // Events are stored kEvents rows per day plan, and both numbers are 1-based, so plan 2, event
    // 1 is row kEvents. Callers must pass values of at least 1, or the unsigned result wraps.
    return kEvents * (dayPlan - 1) + (event - 1);
}

// The event's action OID; its sub-identifier count (at most kOidCapacity).
uint32_t ReadActionOid(uint32_t dayPlan, uint32_t event, uint32_t* subids) {
    uint8_t bytes[4 * kOidCapacity] = {};
    const DbObject& column = dbo::dayPlanActionNumberOID;
    const uint32_t length =
        g_DataBase.ReadText(column, bytes, sizeof bytes, EventRow(dayPlan, event));
    // The reported length is clamped to the buffer and cut to whole 4-byte sub-identifiers, so 58
    // bytes give 14.
    const uint32_t kept = std::min<uint32_t>(length, sizeof bytes) / 4;
    BytesToOid(subids, bytes, 4 * kept);
    return kept;
}

// True when the OID names a row of the action table: the prefix and one more sub-identifier.
bool NamesAction(const uint32_t* subids, uint32_t count) {
    // The count test comes first, so std::equal never reads past the sub-identifiers that were
    // read, and subids[kPrefixLength] is known to exist.
    return count > kPrefixLength &&
           std::equal(kActionPrefix, kActionPrefix + kPrefixLength, subids);
}

}  // namespace

int ChooseEntry(const std::tm& date) {
    // Stays -1 when no row matches the date.
    int choice = -1;
    Masks chosen;
    for (uint32_t row = 0; row < kEntries; ++row) {
        const Masks m = RowMasks(row);
        if (!Matches(m, date)) {
            continue;
        }
        // The first match is always taken. A later one wins only if Narrower holds, so on equal
        // bit counts the lower row stays.
        if (choice < 0 || Narrower(m, chosen)) {
            choice = int(row);
            chosen = m;
        }
    }
    return choice;
}

uint32_t DayPlanOf(int entry) {
    if (entry < 0 || uint32_t(entry) >= kEntries) {
        return 0;
    }
    const uint32_t plan = g_DataBase.Get(dbo::timeBaseScheduleDayPlan, uint32_t(entry));
    // A stored plan outside 1..kDayPlans reads as 0, the same as no entry.
    return plan >= 1 && plan <= kDayPlans ? plan : 0;
}

uint32_t EventInEffect(uint32_t dayPlan, int hour, int minute) {
    if (dayPlan < 1 || dayPlan > kDayPlans) {
        return 0;
    }
    // Minutes since midnight, so 13:05 gives 785.
    const int now = hour * 60 + minute;
    uint32_t found = 0;
    int foundAt = -1;
    for (uint32_t event = 1; event <= kEvents; ++event) {
        const uint32_t row = EventRow(dayPlan, event);
        const uint32_t h = g_DataBase.Get(dbo::dayPlanHour, row);
        const uint32_t m = g_DataBase.Get(dbo::dayPlanMinute, row);
        if (h > 23 || m > 59) {
            continue;  // no such time of day
        }
        uint32_t subids[kOidCapacity];
        // An event whose OID does not name an action row never takes effect, even if its time is
        // valid.
        if (!NamesAction(subids, ReadActionOid(dayPlan, event, subids))) {
            continue;
        }
        const int at = int(h * 60 + m);
        // foundAt starts at -1 so an event at 00:00 qualifies. With >=, the higher-numbered event
        // wins a tie. Nothing carries over from the previous day, so before the first event the
        // result is 0.
        if (at <= now && at >= foundAt) {
            found = event;
            foundAt = at;
        }
    }
    return found;
}

uint32_t ActionNumber(uint32_t dayPlan, uint32_t event) {
    if (dayPlan < 1 || dayPlan > kDayPlans || event < 1 || event > kEvents) {
        return 0;
    }
    uint32_t subids[kOidCapacity];
    const uint32_t count = ReadActionOid(dayPlan, event, subids);
    if (!NamesAction(subids, count)) {
        return 0;
    }
    // The sub-identifier after the prefix is the action number. It must be 1..kMaxAction, or the
    // result is 0.
    const uint32_t n = subids[kPrefixLength];
    return n >= 1 && n <= kMaxAction ? n : 0;
}

}  // namespace time_base_schedule
