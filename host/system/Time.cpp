// Clocks and calendar times of the device: tick count, system and local time, FILETIME
// (100-nanosecond intervals since 1601-01-01 UTC) and its conversion to calendar fields.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "host/system/System.h"

namespace {

// Reads the host's clocks and converts between FILETIME ticks and calendar fields. The calendar
// conversions pass through a day count from 1601-01-01: SystemTimeToFileTime validates the fields
// before DaysFromCivil counts the days, and FileTimeToSystemTime splits the ticks into days and a
// remainder before CivilFromDays finds the date. GetSystemTime and GetLocalTime instead let the C
// library break the time down and share FillFromTm. The helpers check no ranges themselves and
// rely on their callers for that.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysTo1970 = 134774;
// The latest time FileTimeToSystemTime accepts (the platform's limit: the value is signed).
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// Century years are leap only when divisible by 400: 1900 is not, 2000 is.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1601-01-01 of a proleptic Gregorian date.  1601 starts a 400-year cycle, so
// the count is whole cycles, centuries, four-year spans and years before the date.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // For 1970-01-01, y is 369: 134685 + 92 - 3 + 0 = 134774, the value of kDaysTo1970. Years before
  // 1601 are not supported, because division of negatives rounds toward zero.
  int64_t y = year - 1601;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

// The inverse of DaysFromCivil for days of 0 or more. It peels off 400-year cycles (146097 days),
// centuries (36524), four-year spans (1461) and years.
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  int64_t cycles = days / 146097;
  days %= 146097;
  int64_t centuries = days / 36524;
  // Day 146096 is 2000-12-31. 146096 / 36524 is 4, but a cycle has centuries 0 to 3, so the extra
  // leap day must stay in the last one. The year step below needs the same cap: it has 1460 days
  // left, and 1460 / 365 is again 4.
  if (centuries == 4) centuries = 3;  // the last day of a leap cycle
  days -= centuries * 36524;
  int64_t spans = days / 1461;
  days %= 1461;
  int64_t years = days / 365;
  if (years == 4) years = 3;  // the last day of a leap span
  days -= years * 365;
  int64_t y = 1601 + cycles * 400 + centuries * 100 + spans * 4 + years;
  int m = 1;
  // What remains is a zero-based day of the year, shorter than the year itself, so the loop stops
  // by December.
  while (days >= DaysInMonth(y, m)) {
    days -= DaysInMonth(y, m);
    ++m;
  }
  *year = y;
  *month = m;
  *day = static_cast<int>(days) + 1;
}

uint64_t ToTicks(const FILETIME& time) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void FromTicks(uint64_t ticks, FILETIME* time) {
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

void FillFromTm(const struct tm& tm, long nanoseconds, LPSYSTEMTIME time) {
  // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
  // months from 1.
  time->wYear = static_cast<WORD>(tm.tm_year + 1900);
  time->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  time->wDay = static_cast<WORD>(tm.tm_mday);
  time->wHour = static_cast<WORD>(tm.tm_hour);
  time->wMinute = static_cast<WORD>(tm.tm_min);
  time->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap seconds
  time->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

DWORD GetTickCount() {
  struct timespec now;
  // The monotonic clock does not jump when the wall clock is set, so intervals stay right.
  // Unsigned subtraction of two results also works across one wrap.
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<DWORD>(ms);  // wraps as the device's counter does
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Moves the Unix epoch to 1601: at tv_sec 0 the result is 134774 * 86400 * 10000000 =
  // 116444736000000000 ticks.
  int64_t ticks = (static_cast<int64_t>(now.tv_sec) + kDaysTo1970 * 86400) * kTicksPerSecond +
                  now.tv_nsec / 100;
  FromTicks(static_cast<uint64_t>(ticks), time);
}

void GetSystemTime(LPSYSTEMTIME time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm;
  gmtime_r(&now.tv_sec, &tm);
  FillFromTm(tm, now.tv_nsec, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm tm;
  localtime_r(&now.tv_sec, &tm);
  FillFromTm(tm, now.tv_nsec, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* system_time, LPFILETIME file_time) {
  if (system_time == nullptr || file_time == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The tests run in order: the month is known to be 1 to 12 before DaysInMonth uses it. The year
  // limit keeps the tick count below 2^63. On failure file_time is not written.
  const SYSTEMTIME& t = *system_time;
  // wDayOfWeek is ignored, as on the platform.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
  int64_t seconds = days * 86400 + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  FromTicks(static_cast<uint64_t>(seconds * kTicksPerSecond + t.wMilliseconds * 10000LL),
            file_time);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* file_time, LPSYSTEMTIME system_time) {
  if (file_time == nullptr || system_time == nullptr || ToTicks(*file_time) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The signed cast is exact because larger values were refused above.
  auto ticks = static_cast<int64_t>(ToTicks(*file_time));
  int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  system_time->wYear = static_cast<WORD>(year);
  system_time->wMonth = static_cast<WORD>(month);
  system_time->wDay = static_cast<WORD>(day);
  // Day 0 gives 1, Monday, with Sunday as 0. Day 134774 gives 134775 % 7 = 4, a Thursday, for
  // 1970-01-01.
  system_time->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  system_time->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  system_time->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  system_time->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  // Ticks below a millisecond are dropped, so converting back can give a slightly earlier
  // FILETIME.
  system_time->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    // A zero wait gives up the processor without waiting for a set time.
    sched_yield();
    return;
  }
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal can end nanosleep early; it then stores the time remaining in left, so the retry
  // waits for the rest and not the full period again.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
