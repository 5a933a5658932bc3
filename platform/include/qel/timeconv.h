// Calendar time without time zones: SYSTEMTIME fields <-> seconds since 1970-01-01 00:00:00.
#pragma once
#include <cstdint>
#include "qel/wintypes.h"

namespace qel {

// False for an invalid date or time (month 0 or 13, day 31 of April, 29 February
// of a common year, hour 24, year before 1970 ...); wDayOfWeek and wMilliseconds are ignored.
bool SystemTimeToUnix(const SYSTEMTIME& st, int64_t* seconds);
// Fills every field, wDayOfWeek included (0 Sunday), wMilliseconds 0. False for negative input
// and for a time past the last day of year 65535 (the year field is 16 bits).
bool UnixToSystemTime(int64_t seconds, SYSTEMTIME* st);

}  // namespace qel
