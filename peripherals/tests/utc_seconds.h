#pragma once
// Seconds since 1970 of a UTC date and time (within the 32-bit seconds), for the clock's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "peripherals/date_time.h"

inline int64_t Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    uint32_t seconds = 0;
    EXPECT_TRUE(DateTimeToSeconds(&t, &seconds));
    return seconds;
}
