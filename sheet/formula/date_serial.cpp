/*
 * Converts between calendar fields, a running day number and spreadsheet serials in the 1900 or
 * 1904 date system. The day number, counting 1 January of year 1 as day 1, is the hub: serials and
 * fields reach each other through it. Fields hold the year less 1900 and a month from 0, so 1900
 * is added before a leap-year test. Month steps edit the fields in place, while day steps return a
 * day number.
 */
#include "sheet/formula/date_serial.h"

namespace sheet {
namespace {

constexpr int32_t kCumDays[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr int32_t kMonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Moving 31 January to February gives 28 or 29; shorter days stay unchanged.
void clamp_day(date_fields* f) {
  int32_t len = date_month_length(f->year, f->month);
  if (f->day > len) f->day = len;
}

}  // namespace

int date_is_leap_year(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0;
}

int32_t date_month_length(int32_t year, int32_t month) {
  if (month < 0 || month > 11) return 31;
  return kMonthDays[date_is_leap_year(year + 1900)][month];
}

code_t date_fields_init(date_fields* f) {
  if (f == nullptr) return kErrNullPointer;
  f->seconds = 0;
  f->minutes = 0;
  f->hours = 0;
  f->day = 1;
  f->month = 0;
  f->year = 0;
  f->daylight = -1;
  return kOk;
}

code_t date_fields_check(const date_fields* f) {
  if (f->year < 0 || f->year > 8099 || f->month < 0 || f->month > 11 || f->day < 1 ||
      f->day > 31 || f->hours < 0 || f->hours > 23 || f->minutes < 0 || f->minutes > 59 ||
      f->seconds < 0 || f->seconds > 59)
    return kSheetErrDateField;
  return kOk;
}

// Leaves the time fields untouched.
int date_day_to_fields(date_fields* f, uint32_t d) {
  // Years run from March here, which puts the leap day last. 146097 is the days in 400 years, 1461
  // in four, 153 in five months from March. Day 693596 gives c 66, y 99, t 307, a 10, b 1: 1
  // January 1900.
  uint32_t c = 4 * (d + 1789994) / 146097 - 1;
  uint32_t r = d + 1753470 - (146097 * c) / 4;
  uint32_t y = 4 * (r + 365) / 1461 - 1;
  uint32_t t = r - (1461 * y) / 4;
  uint32_t u = 5 * (t - 1) + 2;
  uint32_t a = u / 153;
  uint32_t b = u / 1530;
  // For dates before 2000 c - 67 wraps, and the unsigned sum wraps back.
  f->year = static_cast<int32_t>(b + 100 * (c - 67) + y);
  f->month = static_cast<int32_t>(a - 12 * b + 2);
  f->day = static_cast<int32_t>(t - (153 * a + 2) / 5);
  // 0 is Sunday.
  f->weekday = static_cast<int32_t>((d - 1) % 7 + 1) % 7;
  int leap = date_is_leap_year(f->year + 1900);
  int32_t month = f->month >= 0 && f->month <= 11 ? f->month : 0;
  f->day_of_year = kCumDays[leap][month] + f->day;
  f->daylight = 0;
  return leap;
}

code_t date_fields_to_day(const date_fields* f, uint32_t* day) {
  // Counts the full years before this one, so their leap days can be added by division.
  uint32_t y = static_cast<uint16_t>(f->year + 1899);
  int32_t month = f->month >= 0 && f->month <= 11 ? f->month : 0;
  uint32_t d = 365 * y + y / 4 - y / 100 + y / 400 +
               static_cast<uint32_t>(kCumDays[date_is_leap_year(f->year + 1900)][month]) +
               static_cast<uint32_t>(f->day);
  *day = d;
  return d == 0 ? kSheetErrDayZero : kOk;
}

int32_t date_serial_to_day(int32_t s, int date1904) {
  if (date1904) return s + kDaySerialZero1904;
  // Serial 60 is the 29 February 1900 that the calendar lacks; it lands on the same day as 59, and
  // later serials drop one.
  return s <= 59 ? s + kDaySerialZero1900 : s + kDaySerialZero1900 - 1;
}

int32_t date_day_to_serial(int32_t d, int date1904) {
  if (date1904) return d - kDaySerialZero1904;
  int32_t n = d - kDaySerialZero1900;
  // Skips 60, so day offset 60 becomes serial 61.
  return n < 60 ? n : n + 1;
}

int date_serial_to_fields(date_fields* f, int32_t serial, int date1904) {
  return date_day_to_fields(f, static_cast<uint32_t>(date_serial_to_day(serial, date1904)));
}

int32_t date_fields_to_serial(const date_fields* f, int date1904) {
  uint32_t d = 0;
  date_fields_to_day(f, &d);
  return date_day_to_serial(static_cast<int32_t>(d), date1904);
}

double date_fields_to_serial_time(const date_fields* f, double* out, int date1904) {
  // The factor is 1/86400: 06:00 is 21600 seconds, adding 0.25.
  double v = static_cast<double>(date_fields_to_serial(f, date1904)) +
             (f->seconds + 60.0 * (f->minutes + 60.0 * f->hours)) * 1.1574074074074073e-5;
  if (out != nullptr) *out = v;
  return v;
}

int date_add_months(date_fields* f, uint32_t months) {
  // November (10) plus 3 is 13: February, one year on.
  uint32_t m = static_cast<uint16_t>(static_cast<uint32_t>(f->month) + months);
  f->year += static_cast<int32_t>(m / 12);
  f->month = static_cast<int32_t>(m % 12);
  clamp_day(f);
  return date_is_leap_year(f->year + 1900);
}

// Months taken back may reach January 1900 but not before it.
code_t date_sub_months(date_fields* f, uint32_t months) {
  int32_t q = static_cast<uint16_t>(months / 12);
  int32_t k = static_cast<uint16_t>(months % 12);
  int32_t year = f->year - q;
  int32_t month = f->month - k;
  if (month < 0) {
    month += 12;
    year -= 1;
  }
  // Tested before any write, so a failure leaves the fields unchanged.
  if (year < 0) return kSheetErrDateBefore;
  f->year = year;
  f->month = month;
  clamp_day(f);
  return kOk;
}

// Negative days step back through unsigned wraparound; out is written only on success.
code_t date_add_days(const date_fields* f, int32_t days, uint32_t* out) {
  uint32_t d = 0;
  code_t rc = date_fields_to_day(f, &d);
  if (rc != kOk) return rc;
  *out = d + static_cast<uint32_t>(days);
  return kOk;
}

code_t date_sub_days(const date_fields* f, int32_t days, uint32_t* out) {
  uint32_t d = 0;
  code_t rc = date_fields_to_day(f, &d);
  if (rc != kOk) return rc;
  *out = d - static_cast<uint32_t>(days);
  return kOk;
}

}  // namespace sheet
