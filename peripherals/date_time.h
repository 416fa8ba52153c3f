#pragma once
// Conversions between seconds since 1970-01-01 00:00:00 UTC and a broken-down date record, shared
// by the clock, the schedule, the MULTI field renderer, the directory file and the panel.

#include <cstdint>
#include <ctime>

// Seconds since 1970-01-01 to second, minute, hour, day of month 1-31, month 0-11, years since
// 1900, day of week 0-6 (0 Sunday), day of year 0-365; daylight flag 0.
void SecondsToDateTime(uint32_t seconds, std::tm* out);
// The inverse (fields out of range are normalised the way days and months add up); false for a
// null record or a time before 1970 or beyond 32 bits.
bool DateTimeToSeconds(const std::tm* in, uint32_t* seconds);
