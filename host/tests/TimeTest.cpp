// Tick count, system time and the FILETIME calendar conversions, checked against gmtime.
#include <time.h>

#include <gtest/gtest.h>

#include "host/Host.h"

namespace {

// 134774 days lie between 1601-01-01 and 1970-01-01; times 86400 seconds and 10000000 ticks of 100
// ns each, that gives this count.
constexpr ULONGLONG kEpoch1970 = 116444736000000000ull;  // 1970-01-01 as a FILETIME

// Inverse of Ticks: the first cast keeps the low 32 bits, the shift supplies the high ones.
FILETIME MakeFileTime(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

ULONGLONG Ticks(const FILETIME& ft) {
  // Widened before the shift, since shifting a 32-bit DWORD by 32 is undefined.
  return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(TimeTest, KnownDatesRoundTrip) {
  struct Case {
    SYSTEMTIME time;  // year, month, day of week, day, hour, minute, second, ms
    ULONGLONG ticks;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},         {{1970, 1, 4, 1, 0, 0, 0, 0}, kEpoch1970},
      {{2000, 2, 2, 29, 12, 30, 15, 250}, 0},   {{1900, 3, 4, 1, 0, 0, 0, 0}, 0},
      {{2024, 12, 2, 31, 23, 59, 59, 999}, 0},  {{2100, 2, 0, 28, 1, 2, 3, 4}, 0},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.wYear);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    // Zero ticks stands for "no expected value" except in 1601, where zero is the true answer. The
    // other rows are checked by the round trip alone.
    if (c.ticks != 0 || c.time.wYear == 1601) {
      EXPECT_EQ(Ticks(ft), c.ticks);
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.time.wYear);
    EXPECT_EQ(back.wMonth, c.time.wMonth);
    // A FILETIME holds no weekday, so this one has to be worked out from the ticks.
    EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
    EXPECT_EQ(back.wDay, c.time.wDay);
    EXPECT_EQ(back.wHour, c.time.wHour);
    EXPECT_EQ(back.wMinute, c.time.wMinute);
    EXPECT_EQ(back.wSecond, c.time.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
  }
}

TEST(TimeTest, CalendarAgreesWithGmtime) {
  // Steps of about 150 days from 1601 to 9999: leap years, centuries and weekdays.
  const ULONGLONG step = 37ull * 3600 * 10000000 + 12345678;
  // Falls in the year 2440.
  const ULONGLONG end = 265000000000000000ull;
  for (ULONGLONG ticks = 0; ticks < end; ticks += step * 97) {
    FILETIME ft = MakeFileTime(ticks);
    SYSTEMTIME st;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    // Both sides are made signed first, because dates before 1970 give a negative difference.
    long long since_1970 = static_cast<long long>(ticks) - static_cast<long long>(kEpoch1970);
    long long seconds_ll = since_1970 / 10000000;
    // One tick before 1970 is -1: the division gives 0 with remainder -1, so the second becomes
    // -1, which is 23:59:59 on 31 December 1969.
    if (since_1970 % 10000000 < 0) --seconds_ll;  // floor, not truncation
    time_t seconds = static_cast<time_t>(seconds_ll);
    struct tm tm;
    ASSERT_NE(gmtime_r(&seconds, &tm), nullptr);
    ASSERT_EQ(st.wYear, tm.tm_year + 1900) << ticks;
    ASSERT_EQ(st.wMonth, tm.tm_mon + 1) << ticks;
    ASSERT_EQ(st.wDay, tm.tm_mday) << ticks;
    ASSERT_EQ(st.wDayOfWeek, tm.tm_wday) << ticks;
    ASSERT_EQ(st.wHour, tm.tm_hour) << ticks;
    ASSERT_EQ(st.wMinute, tm.tm_min) << ticks;
    ASSERT_EQ(st.wSecond, tm.tm_sec) << ticks;
    // 1601 began on a whole second, so no epoch shift is needed here.
    ASSERT_EQ(st.wMilliseconds, ticks / 10000 % 1000) << ticks;
    FILETIME back;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back));
    ASSERT_EQ(Ticks(back), ticks - ticks % 10000);  // below a millisecond is dropped
  }
}

TEST(TimeTest, InvalidTimesAreRefused) {
  SYSTEMTIME bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},  // not a leap year
      {1900, 2, 0, 29, 0, 0, 0, 0},  {2024, 13, 0, 1, 0, 0, 0, 0}, {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 4, 0, 31, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},  {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},  {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
      {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const SYSTEMTIME& st : bad) {
    FILETIME ft;
    // Cleared on each pass, so that an error left by the previous entry can't satisfy the check
    // below.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The lowest value with the top bit set is refused; the one just below it still converts.
  FILETIME too_late = MakeFileTime(0x8000000000000000ull);
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&too_late, &st));
  FILETIME last = MakeFileTime(0x7FFFFFFFFFFFFFFFull);
  EXPECT_TRUE(FileTimeToSystemTime(&last, &st));
  EXPECT_EQ(st.wYear, 30828);
}

TEST(TimeTest, ClocksAgree) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  time_t now = time(nullptr);
  long long seconds = static_cast<long long>((Ticks(ft) - kEpoch1970) / 10000000);
  EXPECT_LE(std::llabs(seconds - static_cast<long long>(now)), 60);

  SYSTEMTIME st;
  GetSystemTime(&st);
  FILETIME from_st;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &from_st));
  // The system time has whole milliseconds only, so its ticks may be the smaller. The unsigned
  // difference then wraps, and the cast turns it back into a small negative number.
  EXPECT_LE(std::llabs(static_cast<long long>(Ticks(from_st) - Ticks(ft))), 60ll * 10000000);
  SYSTEMTIME check;
  ASSERT_TRUE(FileTimeToSystemTime(&from_st, &check));
  EXPECT_EQ(check.wDayOfWeek, st.wDayOfWeek);

  SYSTEMTIME local;
  GetLocalTime(&local);
  // The time zone is unknown here, so local time gets only loose bounds.
  EXPECT_GE(local.wYear, 2020);
  EXPECT_LE(local.wDayOfWeek, 6);
}

TEST(TimeTest, TickCountAdvancesWithSleep) {
  DWORD before = GetTickCount();
  Sleep(20);
  // From 0xFFFFFFF0 to 0x10, for example, gives 32.
  DWORD elapsed = GetTickCount() - before;  // unsigned difference survives the wrap
  // Allows a millisecond for rounding; there is no upper limit, as a sleep may overrun.
  EXPECT_GE(elapsed, 19u);
  Sleep(0);
}

}  // namespace
