// Calendar conversion without time zones (proleptic Gregorian, UTC-like).
#include "qel/timeconv.h"

namespace qel {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The Gregorian rule: every fourth year is a leap year except centuries, unless the century
// divides by 400, so 1900 is not a leap year and 2000 is.
bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  // Indexed by month 1..12 minus one; callers must pass a month in range, which SystemTimeToUnix
  // checks first.
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a civil date (the era-based algorithm: years start in
// March so the leap day falls at the end of the year).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months 11 and 12 of the previous year; for example 2000-02-29 is
  // computed with y = 1999, so its leap day is the last day of that shifted year.
  y -= m <= 2;
  // This rounds the division toward minus infinity for negative years; each era holds 146097 days,
  // the length of 400 Gregorian years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // This is the day of the shifted year counted from March 1: April gives (153 * 1 + 2) / 5 = 31,
  // so April 1 is day 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Removing 719468 makes 1970-01-01 day 0: y = 1969, era 4, yoe 369 and doy 306 give 584388 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int* m, int* d) {
  z += 719468;
  // This applies the same floor division as DaysFromCivil, so days before 1970 still land in the
  // right era.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

}  // namespace

bool SystemTimeToUnix(const SYSTEMTIME& st, int64_t* seconds) {
  if (seconds == nullptr) return false;
  // Years before 1970 are refused, so the result is never negative, and February 29 passes only in
  // a leap year.
  if (st.wYear < 1970 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59) {
    return false;
  }
  *seconds = DaysFromCivil(st.wYear, st.wMonth, st.wDay) * kSecondsPerDay + st.wHour * 3600 +
             st.wMinute * 60 + st.wSecond;
  return true;
}

bool UnixToSystemTime(int64_t seconds, SYSTEMTIME* st) {
  if (st == nullptr || seconds < 0) return false;
  // Because seconds is not negative here, both division and remainder are non-negative: 86401
  // gives day 1 and rest 1, which is 1970-01-02 00:00:01.
  const int64_t days = seconds / kSecondsPerDay;
  const int64_t rest = seconds % kSecondsPerDay;
  int64_t y;
  int m, d;
  CivilFromDays(days, &y, &m, &d);
  if (y > 0xFFFF) return false;  // does not fit the 16-bit year
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  // Sunday is 0 here, so days = 3 (1970-01-04) gives (3 + 4) % 7 = 0.
  st->wDayOfWeek = static_cast<WORD>((days + 4) % 7);  // 1970-01-01 was a Thursday
  st->wHour = static_cast<WORD>(rest / 3600);
  st->wMinute = static_cast<WORD>(rest / 60 % 60);
  st->wSecond = static_cast<WORD>(rest % 60);
  st->wMilliseconds = 0;
  return true;
}

}  // namespace qel
