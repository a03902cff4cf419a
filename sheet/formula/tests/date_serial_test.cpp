/*
 * Pins down the conversions between calendar fields, running day numbers and the date serials of
 * the 1900 and 1904 systems, with the time of day as a fraction. The day number is the common
 * ground: a serial turns into a day number, a day number into fields, and fields back into either.
 * Tables of hand-picked cases cover the edges, such as serial 60, the ends of field ranges and
 * month ends, and the last test walks the whole calendar against Python. The tests share no state;
 * most build their input with one helper from an ordinary year, month and day.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/formula/date_serial.h"

namespace sheet {
namespace {

date_fields ymd(int32_t year, int32_t month, int32_t day) {
  date_fields f{};
  // The struct is zeroed first because date_fields_init leaves some fields as they were, weekday
  // among them.
  date_fields_init(&f);
  // Fields hold the year less 1900 and a month from 0, so 1 March 1900 is year 0, month 2, day 1.
  f.year = year - 1900;
  f.month = month - 1;
  f.day = day;
  return f;
}

TEST(DateSerial, SerialsOfBothSystems) {
  struct Case {
    int32_t serial;
    int date1904;
    int32_t year, month, day, weekday, yday;
  } cases[] = {
      {0, 0, 1899, 12, 31, 0, 365}, {1, 0, 1900, 1, 1, 1, 1},   {59, 0, 1900, 2, 28, 3, 59},
      {60, 0, 1900, 2, 28, 3, 59},  {61, 0, 1900, 3, 1, 4, 60}, {1462, 0, 1904, 1, 1, 5, 1},
      {0, 1, 1904, 1, 1, 5, 1},     {2958465, 0, 9999, 12, 31, 5, 365},
  };
  for (const Case& c : cases) {
    date_fields f{};
    // Serial 60 of the 1900 system has no day of its own: it reads as 28 February like 59, and 61
    // is 1 March. Serial 0 is 31 December 1899, which makes the year field -1.
    date_serial_to_fields(&f, c.serial, c.date1904);
    EXPECT_EQ(f.year + 1900, c.year) << c.serial;
    EXPECT_EQ(f.month + 1, c.month) << c.serial;
    EXPECT_EQ(f.day, c.day) << c.serial;
    EXPECT_EQ(f.weekday, c.weekday) << c.serial;
    EXPECT_EQ(f.day_of_year, c.yday) << c.serial;
    EXPECT_EQ(f.daylight, 0);
  }
  date_fields f = ymd(1900, 3, 1);
  EXPECT_EQ(date_fields_to_serial(&f, 0), 61);
  f = ymd(1900, 2, 28);
  EXPECT_EQ(date_fields_to_serial(&f, 0), 59);
  // 1 January 1904 is serial 1462 in one system and 0 in the other, so both must reach the same
  // day number.
  EXPECT_EQ(date_serial_to_day(1462, 0), 695056);
  EXPECT_EQ(date_serial_to_day(0, 1), 695056);
  date_day_to_fields(&f, 730120);
  EXPECT_EQ(f.weekday, 6);
  EXPECT_EQ(f.year, 100);
  date_day_to_fields(&f, 3652059);
  EXPECT_EQ(f.year + 1900, 9999);
  EXPECT_EQ(f.month, 11);
  EXPECT_EQ(f.day, 31);
  // The way back skips 60: day 693654 gives 59 and day 693655 gives 61. The range starts before
  // 1900 and runs past 9999.
  for (int32_t d = 600000; d < 3700000; ++d) ASSERT_NE(date_day_to_serial(d, 0), 60);
}

TEST(DateSerial, TimeOfDay) {
  date_fields f = ymd(2000, 1, 1);
  f.hours = 18;
  double out = 0;
  // The value is both returned and stored through the pointer. 1 January 2000 is serial 36526, and
  // 18 of 24 hours add 0.75.
  double v = date_fields_to_serial_time(&f, &out, 0);
  EXPECT_EQ(v, out);
  EXPECT_NEAR(v, 36526.75, 1e-9);
}

TEST(DateSerial, FieldChecksAndInit) {
  EXPECT_EQ(date_fields_init(nullptr), kErrNullPointer);
  date_fields f{};
  f.weekday = 4;
  ASSERT_EQ(date_fields_init(&f), kOk);
  EXPECT_EQ(f.daylight, -1);
  EXPECT_EQ(f.weekday, 4);
  // The check refuses day 0, so this also shows that init puts a valid day into the zeroed struct.
  EXPECT_EQ(date_fields_check(&f), kOk);
  struct Case {
    int32_t date_fields::*field;
    int32_t value;
    code_t rc;
  } cases[] = {
      {&date_fields::year, 8099, kOk},      {&date_fields::year, 8100, 0x0737170F},
      {&date_fields::year, -1, 0x0737170F}, {&date_fields::month, 12, 0x0737170F},
      {&date_fields::day, 0, 0x0737170F},   {&date_fields::day, 32, 0x0737170F},
      {&date_fields::hours, 24, 0x0737170F}, {&date_fields::minutes, 60, 0x0737170F},
      {&date_fields::seconds, 60, 0x0737170F}, {&date_fields::seconds, 59, kOk},
  };
  for (const Case& c : cases) {
    date_fields g = ymd(2000, 1, 1);
    // One field of a valid date is changed per row, so the code returned can only come from that
    // field. Year 8099 is 9999, the last one accepted.
    g.*c.field = c.value;
    EXPECT_EQ(date_fields_check(&g), c.rc) << c.value;
  }
  // The check looks at each field's own range and not at the month's length, so 31 February
  // passes.
  date_fields feb31 = ymd(2001, 2, 31);
  EXPECT_EQ(date_fields_check(&feb31), kOk);
  date_fields zero{};
  // Year 1, January, day 0 would be day number 0, one before the first; the conversion refuses it
  // with a code different from the field check's.
  zero.year = -1899;
  zero.day = 0;
  uint32_t day = 1;
  EXPECT_EQ(date_fields_to_day(&zero, &day), 0x07371710u);
}

// A day past the end of the target month is cut to its last day: 31 January plus one month is 28
// or 29 February. Going back stops at January 1900; a refused step leaves the fields unchanged.
TEST(DateSerial, MonthArithmetic) {
  struct Case {
    int32_t y, m, d;
    int32_t months;  // negative: taken back
    code_t rc;
    int32_t ry, rm, rd;
  } cases[] = {
      {2001, 1, 31, 1, kOk, 2001, 2, 28},    {2004, 1, 31, 1, kOk, 2004, 2, 29},
      {1999, 12, 15, 13, kOk, 2001, 1, 15},  {1901, 1, 10, -1, kOk, 1900, 12, 10},
      {1901, 1, 10, -12, kOk, 1900, 1, 10},  {1901, 1, 10, -13, 0x0737170E, 1901, 1, 10},
      {1900, 1, 10, -1, 0x0737170E, 1900, 1, 10}, {1900, 5, 31, -2, kOk, 1900, 3, 31},
      {2004, 3, 31, -1, kOk, 2004, 2, 29},   {2003, 3, 31, -13, kOk, 2002, 2, 28},
      {2000, 1, 1, -24, kOk, 1998, 1, 1},
  };
  for (const Case& c : cases) {
    date_fields f = ymd(c.y, c.m, c.d);
    code_t rc = kOk;
    if (c.months >= 0) {
      // Adding returns the leap flag of the year reached, not a code, so rc stays kOk on this
      // path.
      int leap = date_add_months(&f, static_cast<uint32_t>(c.months));
      EXPECT_EQ(leap, date_is_leap_year(f.year + 1900));
    } else {
      rc = date_sub_months(&f, static_cast<uint32_t>(-c.months));
    }
    EXPECT_EQ(rc, c.rc) << c.y << "-" << c.m << " " << c.months;
    EXPECT_EQ(f.year + 1900, c.ry) << c.y << "-" << c.m << " " << c.months;
    EXPECT_EQ(f.month + 1, c.rm) << c.y << "-" << c.m << " " << c.months;
    EXPECT_EQ(f.day, c.rd) << c.y << "-" << c.m << " " << c.months;
  }
  date_fields f = ymd(2000, 2, 28);
  uint32_t d = 0;
  // The result goes out as a day number and f keeps its date, so the subtraction below starts from
  // 28 February again. That is day 59 of the year, hence 59 days back is 31 December 1999.
  ASSERT_EQ(date_add_days(&f, 2, &d), kOk);
  date_fields g{};
  date_day_to_fields(&g, d);
  EXPECT_EQ(g.month, 2);
  EXPECT_EQ(g.day, 1);
  EXPECT_EQ(f.day, 28);
  ASSERT_EQ(date_sub_days(&f, 59, &d), kOk);
  date_day_to_fields(&g, d);
  EXPECT_EQ(g.year, 99);
  EXPECT_EQ(g.month, 11);
  EXPECT_EQ(g.day, 31);
}

// Every day from 1 January 1900 to 31 December 9999 against Python's datetime: fields,
// weekday, day of year, day number back from the fields, and the serial of both systems.
TEST(DateSerial, EveryDayMatchesPythonDatetime) {
  const char* script =
      "import datetime,struct,sys\n"
      "o=sys.stdout.buffer\n"
      "b=datetime.date(1899,12,31).toordinal()\n"
      "z=datetime.date(1904,1,1).toordinal()\n"
      "d=datetime.date(1900,1,1)\n"
      "one=datetime.timedelta(1)\n"
      "buf=bytearray()\n"
      "while True:\n"
      " n=d.toordinal(); s=n-b\n"
      " s+= 1 if s>=60 else 0\n"
      " buf+=struct.pack('<iiiHBBBH',n,s,n-z,d.year,d.month,d.day,d.isoweekday()%7,d.timetuple().tm_yday)\n"
      " if d.year==9999 and d.month==12 and d.day==31: break\n"
      " d+=one\n"
      "o.write(buf)\n";
  FILE* tmp = std::tmpfile();
  ASSERT_NE(tmp, nullptr);
  std::fputs(script, tmp);
  // Python opens the script by its own file descriptor, inherited from this process, so the text
  // must be flushed and tmp kept open until Python has read it.
  std::fflush(tmp);
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(tmp));
  FILE* pipe = popen((std::string("/usr/bin/python3 ") + path).c_str(), "r");
  if (pipe == nullptr) GTEST_SKIP() << "python3 not found";
  // One packed record: three 4-byte numbers, a 2-byte year, three single bytes and a 2-byte day of
  // year, 12 + 2 + 3 + 2 = 19. The fields are copied out with memcpy because offset 17 is not
  // aligned.
  std::vector<unsigned char> rec(19);
  uint32_t days = 0;
  while (std::fread(rec.data(), 1, rec.size(), pipe) == rec.size()) {
    int32_t n, s1900, s1904;
    uint16_t year, yday;
    std::memcpy(&n, &rec[0], 4);
    std::memcpy(&s1900, &rec[4], 4);
    std::memcpy(&s1904, &rec[8], 4);
    std::memcpy(&year, &rec[12], 2);
    std::memcpy(&yday, &rec[17], 2);
    date_fields f{};
    int leap = date_day_to_fields(&f, static_cast<uint32_t>(n));
    ASSERT_EQ(f.year + 1900, year) << n;
    ASSERT_EQ(f.month + 1, rec[14]) << n;
    ASSERT_EQ(f.day, rec[15]) << n;
    ASSERT_EQ(f.weekday, rec[16]) << n;
    ASSERT_EQ(f.day_of_year, yday) << n;
    ASSERT_EQ(leap, date_is_leap_year(year)) << n;
    uint32_t back = 0;
    ASSERT_EQ(date_fields_to_day(&f, &back), kOk);
    ASSERT_EQ(back, static_cast<uint32_t>(n));
    ASSERT_EQ(date_day_to_serial(n, 0), s1900) << n;
    ASSERT_EQ(date_serial_to_day(s1900, 0), n) << n;
    // Days before 1904 have negative serials here: 1 January 1900 is -1460.
    ASSERT_EQ(date_day_to_serial(n, 1), s1904) << n;
    ASSERT_EQ(date_serial_to_day(s1904, 1), n) << n;
    ASSERT_EQ(date_fields_to_serial(&f, 1), s1904) << n;
    ++days;
  }
  pclose(pipe);
  std::fclose(tmp);
  // The count catches output that ends early, which the loop alone would accept. It is one less
  // than the last serial, 2958465, because serial 60 is skipped.
  EXPECT_EQ(days, 2958464u);  // 1 January 1900 to 31 December 9999
}

}  // namespace
}  // namespace sheet
