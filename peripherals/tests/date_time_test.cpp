// Dates convert to seconds since 1970 and back.
#include "peripherals/date_time.h"

#include <gtest/gtest.h>

namespace date_time_test {
namespace {

// Each case goes both ways: the seconds are split into tm fields (year from 1900, month from 0),
// and those same fields must join back to the same seconds.
TEST(DateTime, SecondsToDateTimeAndBack) {
    struct Case {
        uint32_t seconds;
        int year, month, day, hour, minute, second, wday, yday;
    };
    for (const Case& c : {
             Case{0, 70, 0, 1, 0, 0, 0, 4, 0},
             Case{951782400, 100, 1, 29, 0, 0, 0, 2, 59},     // 2000-02-29, a leap day
             Case{1709618828, 124, 2, 5, 6, 7, 8, 2, 64},     // 2024-03-05 06:07:08
             Case{4294967295u, 206, 1, 7, 6, 28, 15, 0, 37},  // the last 32-bit second
         }) {
        std::tm t{};
        SecondsToDateTime(c.seconds, &t);
        EXPECT_EQ(t.tm_year, c.year) << c.seconds;
        EXPECT_EQ(t.tm_mon, c.month) << c.seconds;
        EXPECT_EQ(t.tm_mday, c.day) << c.seconds;
        EXPECT_EQ(t.tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(t.tm_min, c.minute) << c.seconds;
        EXPECT_EQ(t.tm_sec, c.second) << c.seconds;
        EXPECT_EQ(t.tm_wday, c.wday) << c.seconds;
        EXPECT_EQ(t.tm_yday, c.yday) << c.seconds;
        // Starting at 1, not 0, keeps the first case, whose answer is 0, from passing on the
        // initial value alone.
        uint32_t back = 1;
        ASSERT_TRUE(DateTimeToSeconds(&t, &back));
        EXPECT_EQ(back, c.seconds);
    }
}

// The two ends of the 32-bit range: 1969-12-31 lies before second 0, and 2106-02-07 06:28:16 is
// one second past 4294967295. A refused call leaves seconds at 7.
TEST(DateTime, RecordsOutsideThirtyTwoBitsAreRefused) {
    std::tm before{};
    before.tm_year = 69;
    before.tm_mon = 11;
    before.tm_mday = 31;
    uint32_t seconds = 7;
    EXPECT_FALSE(DateTimeToSeconds(&before, &seconds));
    std::tm after{};
    after.tm_year = 206;
    after.tm_mon = 1;
    after.tm_mday = 7;
    after.tm_hour = 6;
    after.tm_min = 28;
    after.tm_sec = 16;
    EXPECT_FALSE(DateTimeToSeconds(&after, &seconds));
    EXPECT_EQ(seconds, 7u);
    EXPECT_FALSE(DateTimeToSeconds(nullptr, &seconds));
    std::tm month13{};
    month13.tm_year = 100;
    month13.tm_mon = 12;  // January of the next year
    month13.tm_mday = 1;
    // An out-of-range month is accepted and rolls over: 978307200 is 2001-01-01 00:00:00.
    ASSERT_TRUE(DateTimeToSeconds(&month13, &seconds));
    EXPECT_EQ(seconds, 978307200u);
}

}  // namespace
}  // namespace date_time_test
