/*
 * Checks SystemTimeToUnix and UnixToSystemTime against fixed dates in both directions, including
 * the day of the week and a zero millisecond field. It also checks that out-of-range fields and
 * seconds are refused, that a stride sweep round-trips, and that weekdays follow each other. The
 * upper limit is 2005949145599, which is 65535-12-31 23:59:59, the last second a 16-bit year can
 * hold.
 */
#include "qel/timeconv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qel {
namespace {

// Value-initialising st leaves wDayOfWeek and wMilliseconds at 0.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  st.wSecond = static_cast<WORD>(s);
  return st;
}

struct KnownTime {
  SYSTEMTIME st;
  int64_t unix;
  int dayOfWeek;  // 0 Sunday
};

class KnownTimes : public ::testing::TestWithParam<KnownTime> {};

TEST_P(KnownTimes, ConvertsBothWays) {
  const KnownTime& c = GetParam();
  // secs starts at -1, so a success that writes nothing still fails the comparison.
  int64_t secs = -1;
  ASSERT_TRUE(SystemTimeToUnix(c.st, &secs));
  EXPECT_EQ(secs, c.unix);

  SYSTEMTIME back;
  // Filling back with 0xAB exposes any field the conversion leaves unwritten, such as
  // wMilliseconds, which must become 0.
  std::memset(&back, 0xAB, sizeof back);
  ASSERT_TRUE(UnixToSystemTime(c.unix, &back));
  EXPECT_EQ(back.wYear, c.st.wYear);
  EXPECT_EQ(back.wMonth, c.st.wMonth);
  EXPECT_EQ(back.wDay, c.st.wDay);
  EXPECT_EQ(back.wHour, c.st.wHour);
  EXPECT_EQ(back.wMinute, c.st.wMinute);
  EXPECT_EQ(back.wSecond, c.st.wSecond);
  EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
  EXPECT_EQ(back.wMilliseconds, 0);
}

// Reference values from an independent calendar implementation.
INSTANTIATE_TEST_SUITE_P(
    Calendar, KnownTimes,
    ::testing::Values(KnownTime{Make(1970, 1, 1), 0, 4},
                      KnownTime{Make(1972, 2, 29), 68169600, 2},
                      KnownTime{Make(2000, 2, 29, 12, 34, 56), 951827696, 2},
                      KnownTime{Make(2024, 12, 31, 23, 59, 59), 1735689599, 2},
                      KnownTime{Make(2038, 1, 19, 3, 14, 7), 2147483647, 2},
                      KnownTime{Make(2038, 1, 19, 3, 14, 8), 2147483648LL, 2},
                      KnownTime{Make(2100, 3, 1), 4107542400LL, 1},
                      KnownTime{Make(2106, 2, 7, 6, 28, 16), 4294967296LL, 0},
                      KnownTime{Make(9999, 12, 31, 23, 59, 59), 253402300799LL, 5},
                      KnownTime{Make(65535, 12, 31, 23, 59, 59), 2005949145599LL, 2}));

class InvalidTimes : public ::testing::TestWithParam<SYSTEMTIME> {};

TEST_P(InvalidTimes, AreRefused) {
  int64_t secs = 12345;
  EXPECT_FALSE(SystemTimeToUnix(GetParam(), &secs));
}

// Refused: month 0 or 13, day 0 or 32, April 31, February 29 in 2021 and in 2100 (a century year
// that is not a leap year), February 30, hour 24, minute 60, second 60, a second before 1970, and
// an all-zero date.
INSTANTIATE_TEST_SUITE_P(Calendar, InvalidTimes,
                         ::testing::Values(Make(2020, 0, 1), Make(2020, 13, 1), Make(2020, 1, 0),
                                           Make(2020, 1, 32), Make(2021, 4, 31),
                                           Make(2021, 2, 29), Make(2100, 2, 29), Make(2000, 2, 30),
                                           Make(2020, 6, 1, 24), Make(2020, 6, 1, 0, 60),
                                           Make(2020, 6, 1, 0, 0, 60), Make(1969, 12, 31, 23, 59, 59),
                                           Make(0, 0, 0)));

// wDayOfWeek and wMilliseconds on input do not change the result.
TEST(Calendar, IgnoresDayOfWeekAndMilliseconds) {
  SYSTEMTIME st = Make(2000, 2, 29, 12, 34, 56);
  st.wDayOfWeek = 6;
  st.wMilliseconds = 999;
  int64_t secs = 0;
  ASSERT_TRUE(SystemTimeToUnix(st, &secs));
  EXPECT_EQ(secs, 951827696);
}

TEST(Calendar, RefusesNegativeAndOutOfRangeSeconds) {
  SYSTEMTIME st{};
  EXPECT_FALSE(UnixToSystemTime(-1, &st));
  // This is one second past 65535-12-31 23:59:59.
  EXPECT_FALSE(UnixToSystemTime(2005949145599LL + 1, &st));
}

TEST(Calendar, RoundTripsAcrossTheRange) {
  // A stride that is not a multiple of a day, a month or a year visits every
  // time of day and every day of the month over the range.
  int checked = 0;
  // The stride is 3200407 s, that is 37 days, 1 hour and 7 seconds. Up to 8e9 this gives 2500
  // steps, which clears the 2000 floor.
  for (int64_t t = 0; t < 8000000000LL; t += 86400LL * 37 + 3607) {
    SYSTEMTIME st{};
    ASSERT_TRUE(UnixToSystemTime(t, &st)) << t;
    int64_t back = -1;
    ASSERT_TRUE(SystemTimeToUnix(st, &back)) << t;
    ASSERT_EQ(back, t);
    ++checked;
  }
  EXPECT_GT(checked, 2000);
}

TEST(Calendar, DaysOfTheWeekFollowEachOther) {
  SYSTEMTIME prev{};
  ASSERT_TRUE(UnixToSystemTime(0, &prev));
  // Starting from 1970-01-01, a Thursday (4), each of 2999 following midnights must be one weekday
  // later, wrapping after Saturday (6).
  for (int64_t day = 1; day < 3000; ++day) {
    SYSTEMTIME st{};
    ASSERT_TRUE(UnixToSystemTime(day * 86400, &st));
    ASSERT_EQ(st.wDayOfWeek, (prev.wDayOfWeek + 1) % 7) << day;
    prev = st;
  }
}

}  // namespace
}  // namespace qel
