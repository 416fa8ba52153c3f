// The daylight-saving windows: the day a rule names, each code's windows over an object store,
// the rules written into dstTable row 1, absolute times, and rows out of range.
#include "peripherals/daylight_saving.h"

#include <gtest/gtest.h>

#include <string>

#include "peripherals/date_time.h"
#include "peripherals/tests/utc_seconds.h"
#include "runtime/debug_print.h"

namespace daylight_saving_test {
namespace {

std::string& Printed() {
    static std::string text;
    return text;
}

class Console {
public:
    Console() {
        Printed().clear();
        DebugSetSink([](const char* text) { Printed() += text; });
    }
    ~Console() { DebugSetSink(nullptr); }
};

TEST(TransitionDate, TheDayARuleNames) {
    Console console;
    struct Case {
        int year;
        uint32_t month, occurrence, dayOfWeek, dayOfMonth;
        int64_t expected;  // -1: no such day
        const char* printed;
    };
    const Case cases[] = {
        {2021, 3, 2, 1, 1, Utc(2021, 3, 14), ""},  // second Sunday of March
        {2021, 11, 1, 1, 1, Utc(2021, 11, 7), ""},
        {2021, 4, 3, 4, 1, Utc(2021, 4, 21), ""},  // third Wednesday
        {2021, 4, 4, 1, 1, Utc(2021, 4, 25), ""},
        {2021, 10, 5, 1, 1, Utc(2021, 10, 31), ""},  // last Sunday
        {2021, 10, 6, 1, 1, Utc(2021, 10, 24), ""},  // second-last
        {2021, 10, 7, 1, 1, Utc(2021, 10, 17), ""},
        {2021, 10, 8, 1, 1, Utc(2021, 10, 10), ""},  // fourth-last
        {2021, 5, 1, 7, 1, Utc(2021, 5, 1), ""},     // a Saturday that is the first
        {2023, 2, 5, 1, 1, Utc(2023, 2, 26), ""},    // February of 28 days
        {2024, 2, 5, 5, 1, Utc(2024, 2, 29), ""},    // ... and of 29: its last Thursday
        {2024, 3, 9, 1, 1, Utc(2024, 3, 1), ""},     // leap years count their 29 February
        {2023, 3, 9, 1, 1, Utc(2023, 3, 1), ""},
        {2100, 3, 9, 1, 1, Utc(2100, 3, 1), ""},  // 2100 is not a leap year
        {2021, 4, 9, 1, 1, Utc(2021, 4, 1), ""},
        {2021, 12, 9, 1, 31, Utc(2021, 12, 31), ""},
        {2021, 10, 9, 1, 0, Utc(2021, 9, 30), ""},  // day 0: the day before the month
        {2021, 10, 0, 1, 1, Utc(2021, 10, 3), ""},  // another occurrence: from the first
        {2021, 10, 10, 1, 1, Utc(2021, 10, 3), ""},
        {2021, 10, 2, 0, 1, Utc(2021, 10, 8), ""},  // a day of week outside 1-7 moves nothing
        {2021, 10, 2, 8, 1, Utc(2021, 10, 8), ""},
        {2021, 0, 1, 1, 1, Utc(2021, 1, 3), "Month didn't match 0\n"},  // from the year start
        {2021, 13, 9, 1, 5, Utc(2021, 1, 5), "Month didn't match 13\n"},
        {2021, 0, 5, 1, 1, -1, "Month didn't match 0\n"},  // no month length: no day
        {2021, 255, 8, 1, 1, -1, "Month didn't match 255\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month) + " occurrence " +
                     std::to_string(c.occurrence));
        Printed().clear();
        int64_t date = 7;
        const bool found = dst::TransitionDate(Utc(c.year, 1, 1), uint32_t(c.year), c.month,
                                               c.occurrence, c.dayOfWeek, c.dayOfMonth, &date);
        EXPECT_EQ(found, c.expected >= 0);
        if (c.expected >= 0) {
            EXPECT_EQ(date, c.expected);
        }
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST(TransitionDate, YearStartsFrom1970To2106) {
    struct Case {
        uint32_t seconds;
        int64_t start;
        uint32_t year;
    };
    for (const Case& c : {Case{0, 0, 1970}, Case{31535999, 0, 1970}, Case{31536000, 31536000, 1971},
                          Case{uint32_t(Utc(2024, 12, 31, 23, 59, 59)), Utc(2024, 1, 1), 2024},
                          Case{UINT32_MAX, Utc(2106, 1, 1), 2106}}) {
        int64_t start = -1;
        uint32_t year = 0;
        dst::YearStart(c.seconds, &start, &year);
        EXPECT_EQ(start, c.start) << c.seconds;
        EXPECT_EQ(year, c.year) << c.seconds;
    }
}

class WindowsTest : public ::testing::Test {
protected:
    WindowsTest() {
        // The factory rule table: row 1 begin month 15, the other rows 14.
        for (uint32_t row = 0; row < dbo::dstBeginMonth.rows; ++row) {
            Put(dbo::dstBeginMonth, row == 0 ? 15 : 14, row);
        }
        Put(dbo::maxDaylightSavingEvents, 10);
    }
    void Put(const DbObject& object, uint32_t value, uint32_t row = 0) {
        ASSERT_EQ(store_.Set(object, value, kDbSkipValidation, row), kDbOk);
    }
    void Rule(uint32_t code, int32_t zone) {
        Put(dbo::globalDaylightSaving, code);
        Put(dbo::controllerStandardTimeZone, uint32_t(zone));
    }
    // Row 1 from begin and end fields {month, occurrence, day of week, day of month, seconds}.
    void Row(const uint32_t (&begin)[5], const uint32_t (&end)[5]) {
        const DbObject* b[] = {&dbo::dstBeginMonth, &dbo::dstBeginOccurrences,
                               &dbo::dstBeginDayOfWeek, &dbo::dstBeginDayOfMonth,
                               &dbo::dstBeginSecondsToTransition};
        const DbObject* e[] = {&dbo::dstEndMonth, &dbo::dstEndOccurrences, &dbo::dstEndDayOfWeek,
                               &dbo::dstEndDayOfMonth, &dbo::dstEndSecondsToTransition};
        for (int i = 0; i < 5; ++i) {
            Put(*b[i], begin[i]);
            Put(*e[i], end[i]);
        }
    }
    std::string RowText() {
        std::string text;
        for (const DbObject* o :
             {&dbo::dstBeginMonth, &dbo::dstBeginOccurrences, &dbo::dstBeginDayOfWeek,
              &dbo::dstBeginDayOfMonth, &dbo::dstBeginSecondsToTransition, &dbo::dstEndMonth,
              &dbo::dstEndOccurrences, &dbo::dstEndDayOfWeek, &dbo::dstEndDayOfMonth,
              &dbo::dstEndSecondsToTransition, &dbo::dstSecondsToAdjust}) {
            text += (text.empty() ? "" : ",") + std::to_string(store_.Get(*o));
        }
        return text;
    }

    CDataBase store_{64 * 1024};
    dst::Windows windows_{store_};
};

// Windows of the built-in codes: the UTC second before daylight time begins and the second it
// ends, this year and next year.
TEST_F(WindowsTest, BuiltInCodes) {
    struct Case {
        const char* name;
        uint32_t code;
        int32_t zone;
        int64_t at;
        int64_t start, end, nextStart, nextEnd;
    };
    const Case cases[] = {
        {"code 3 in 2021: 2 am standard time to 2 am daylight time", 3, -21600, Utc(2021, 7, 1, 12),
         Utc(2021, 3, 14, 8) - 1, Utc(2021, 11, 7, 7), Utc(2022, 3, 13, 8) - 1,
         Utc(2022, 11, 6, 7)},
        {"code 3 before 2007: first Sunday of April to the last of October, then the new rule", 3,
         -21600, Utc(2006, 6, 1), Utc(2006, 4, 2, 8) - 1, Utc(2006, 10, 29, 7),
         Utc(2007, 3, 11, 8) - 1, Utc(2007, 11, 4, 7)},
        {"the last second of 2023: next year counts from 2024-01-01", 3, -21600,
         Utc(2023, 12, 31, 23, 59, 59), Utc(2023, 3, 12, 8) - 1, Utc(2023, 11, 5, 7),
         Utc(2024, 3, 10, 8) - 1, Utc(2024, 11, 3, 7)},
        {"the first second of 2024", 3, -21600, Utc(2024, 1, 1), Utc(2024, 3, 10, 8) - 1,
         Utc(2024, 11, 3, 7), Utc(2025, 3, 9, 8) - 1, Utc(2025, 11, 2, 7)},
        {"code 4: Europe, 1 am UTC both ways", 4, 3600, Utc(2021, 5, 1), Utc(2021, 3, 28, 1) - 1,
         Utc(2021, 10, 31, 1), Utc(2022, 3, 27, 1) - 1, Utc(2022, 10, 30, 1)},
        {"code 5: begins in October, ends in March", 5, -21600, Utc(2021, 1, 10),
         Utc(2021, 10, 31, 8) - 1, Utc(2021, 3, 28, 7), Utc(2022, 10, 30, 8) - 1,
         Utc(2022, 3, 27, 7)},
        {"code 9: April 1 at 3 am standard time, October 1 at 4 am", 9, -21600, Utc(2021, 5, 1),
         Utc(2021, 4, 1, 9) - 1, Utc(2021, 10, 1, 9), Utc(2022, 4, 1, 9) - 1, Utc(2022, 10, 1, 9)},
        {"code 7: last Friday of April at midnight", 7, 7200, Utc(2021, 5, 1),
         Utc(2021, 4, 29, 22) - 1, Utc(2021, 9, 29, 21), Utc(2022, 4, 28, 22) - 1,
         Utc(2022, 9, 28, 21)},
        {"code 17: the first Sunday of October at midnight", 17, 0, Utc(2021, 5, 1),
         Utc(2021, 10, 3) - 1, Utc(2021, 3, 7), Utc(2022, 10, 2) - 1, Utc(2022, 3, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rule(c.code, c.zone);
        windows_.Compute(uint32_t(c.at));
        EXPECT_EQ(windows_.Start(), c.start);
        EXPECT_EQ(windows_.End(), c.end);
        EXPECT_EQ(windows_.NextStart(), c.nextStart);
        EXPECT_EQ(windows_.NextEnd(), c.nextEnd);
    }
}

// A window runs from the second after Start to the second before End; one across the new year
// also covers the time before this year's end and after its start until next year's end.
TEST_F(WindowsTest, InEffect) {
    struct Case {
        uint32_t code;
        int64_t at;
        bool daylight;
    };
    const Case cases[] = {
        {3, Utc(2021, 3, 14, 7, 59, 59), false},
        {3, Utc(2021, 3, 14, 8), true},
        {3, Utc(2021, 11, 7, 6, 59, 59), true},
        {3, Utc(2021, 11, 7, 7), false},
        {5, Utc(2021, 1, 15), true},
        {5, Utc(2021, 6, 15), false},
        {5, Utc(2021, 12, 15), true},
        {5, Utc(2021, 3, 28, 7), false},
        {2, Utc(2021, 7, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.at));
        Rule(c.code, -21600);
        windows_.Compute(uint32_t(c.at));
        EXPECT_EQ(windows_.InEffect(uint32_t(c.at)), c.daylight);
    }
    Rule(3, -21600);
    windows_.Compute(uint32_t(Utc(2021, 7, 1)));
    Put(dbo::dstBeginMonth, 14);
    EXPECT_FALSE(windows_.InEffect(uint32_t(Utc(2021, 7, 1)))) << "begin month 14: never";
}

// A built-in code writes its rule into row 1 but for the begin month; codes 1 and 20 read row 1,
// and with the factory begin month 15 become code 3 with its rule.
TEST_F(WindowsTest, RulesInRowOne) {
    Rule(4, 3600);
    windows_.Compute(uint32_t(Utc(2021, 5, 1)));
    EXPECT_EQ(RowText(), "15,5,1,1,7200,10,5,1,1,10800,3600");

    Rule(3, -21600);
    windows_.Compute(uint32_t(Utc(2006, 5, 1)));
    EXPECT_EQ(RowText(), "15,2,1,1,7200,11,1,1,1,7200,3600") << "next year's (2007) rule last";

    for (uint32_t code : {1u, 20u}) {
        SCOPED_TRACE(code);
        Rule(code, -21600);
        Row({15, 1, 1, 1, 0}, {1, 1, 1, 1, 0});
        windows_.Compute(uint32_t(Utc(2021, 7, 1)));
        EXPECT_EQ(store_.Get(dbo::globalDaylightSaving), 3u);
        EXPECT_EQ(RowText(), "15,2,1,1,7200,11,1,1,1,7200,3600");
        EXPECT_EQ(windows_.Start(), Utc(2021, 3, 14, 8) - 1);
        EXPECT_EQ(windows_.End(), Utc(2021, 11, 7, 7));

        // A row of its own: the second Sunday of May at 1 am to the first of August at 3 am.
        Rule(code, -21600);
        Row({5, 2, 1, 1, 3600}, {8, 1, 1, 1, 10800});
        windows_.Compute(uint32_t(Utc(2021, 7, 1)));
        EXPECT_EQ(store_.Get(dbo::globalDaylightSaving), code);
        EXPECT_EQ(RowText(), "5,2,1,1,3600,8,1,1,1,10800,3600");
        EXPECT_EQ(windows_.Start(), Utc(2021, 5, 9, 7) - 1);
        EXPECT_EQ(windows_.End(), Utc(2021, 8, 1, 8));
    }
}

// Month 13: the first seconds of rows 1 to maxDaylightSavingEvents inside the year (none: the
// year start), as local times.
TEST_F(WindowsTest, AbsoluteTimes) {
    Rule(1, 0);
    Row({13, 0, 0, 0, uint32_t(Utc(2020, 4, 1))}, {13, 0, 0, 0, uint32_t(Utc(2020, 10, 1))});
    Put(dbo::dstBeginSecondsToTransition, uint32_t(Utc(2021, 4, 2)), 1);
    Put(dbo::dstEndSecondsToTransition, uint32_t(Utc(2021, 10, 2)), 1);
    Put(dbo::dstBeginSecondsToTransition, uint32_t(Utc(2022, 4, 4)), 9);
    struct Case {
        uint32_t rows;
        int64_t start, end;
    };
    for (const Case& c : {Case{10, Utc(2021, 4, 2) - 1, Utc(2021, 10, 2) - 3600},
                          Case{255, Utc(2021, 4, 2) - 1, Utc(2021, 10, 2) - 3600},
                          Case{1, Utc(2021, 1, 1) - 1, Utc(2021, 1, 1) - 3600},
                          Case{0, Utc(2021, 1, 1) - 1, Utc(2021, 1, 1) - 3600}}) {
        SCOPED_TRACE(c.rows);
        Put(dbo::maxDaylightSavingEvents, c.rows);
        windows_.Compute(uint32_t(Utc(2021, 7, 1)));
        EXPECT_EQ(windows_.Start(), c.start);
        EXPECT_EQ(windows_.End(), c.end);
    }
}

// Rows out of range give windows (or none) without reading past a table.
TEST_F(WindowsTest, RowsOutOfRange) {
    Console console;
    struct Case {
        const char* name;
        uint32_t code;
        uint32_t begin[5];
        uint32_t end[5];
        bool window;
        const char* printed;
    };
    const Case cases[] = {
        {"code 11, a last-Sunday begin: month 0 has no last Sunday",
         11,
         {15, 5, 1, 1, 0},
         {10, 5, 1, 1, 0},
         false,
         "Month didn't match 0\nMonth didn't match 0\n"},
        {"code 11, a first-Sunday begin: from the year start",
         11,
         {15, 1, 1, 1, 0},
         {10, 5, 1, 1, 0},
         true,
         "Month didn't match 0\nMonth didn't match 0\n"},
        {"end month 0 with a fourth-last occurrence",
         1,
         {3, 1, 1, 1, 0},
         {0, 8, 1, 1, 0},
         false,
         "Month didn't match 0\nMonth didn't match 0\n"},
        {"bytes at their largest",
         1,
         {12, 255, 255, 255, 0xFFFFFFFF},
         {12, 255, 255, 255, 0xFFFFFFFF},
         true,
         ""},
        {"day of month 255 on occurrence 9", 1, {1, 9, 1, 255, 0}, {12, 9, 1, 255, 0}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Printed().clear();
        Rule(c.code, -21600);
        Row(c.begin, c.end);
        windows_.Compute(uint32_t(Utc(2021, 7, 1)));
        EXPECT_EQ(windows_.Start() != 0 || windows_.End() != 0, c.window);
        EXPECT_EQ(Printed(), c.printed);
    }
}

// Near either end of the 32-bit seconds the windows stay defined.
TEST_F(WindowsTest, EndsOfTheThirtyTwoBitTime) {
    struct Case {
        uint32_t code;
        uint32_t at;
        bool daylight;
    };
    for (const Case& c : {Case{3, 0, false}, Case{5, 0, true}, Case{3, UINT32_MAX, false},
                          Case{5, UINT32_MAX, true}}) {
        SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.at));
        Rule(c.code, -21600);
        windows_.Compute(c.at);
        EXPECT_EQ(windows_.InEffect(c.at), c.daylight);
    }
    Rule(3, -21600);
    windows_.Compute(UINT32_MAX);
    // 2106-03-14 08:00 UTC, beyond the 32-bit range.
    EXPECT_EQ(windows_.Start(), Utc(2106, 1, 1) + (31 + 28 + 13) * 86400 + 8 * 3600 - 1);
}

}  // namespace
}  // namespace daylight_saving_test
