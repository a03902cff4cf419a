// Date serials of the 1900 and 1904 systems, calendar fields and month/day arithmetic.
#pragma once

#include <cstdint>

#include "sheet/engine/result_codes.h"

namespace sheet {

// Both constants count days in the proleptic Gregorian calendar, with 1 January of year 1 as day
// 1. They lie 1461 days apart: 1460 for the years 1900 to 1903, as 1900 is no leap year, and one
// for the step from 31 December to 1 January.
constexpr int32_t kDaySerialZero1900 = 693595;  // 31 December 1899
constexpr int32_t kDaySerialZero1904 = 695056;  // 1 January 1904

// The bases differ by field: month and weekday count from 0, day and day_of_year from 1, year from
// 1900. Tuesday 5 March 2024 is day 5, month 2, year 124, weekday 2, day_of_year 65.
struct date_fields {
  int32_t seconds;
  int32_t minutes;
  int32_t hours;
  int32_t day;          // 1-31
  int32_t month;        // 0-11
  int32_t year;         // years since 1900
  int32_t weekday;      // Sunday = 0
  int32_t day_of_year;  // 1 January = 1
  int32_t daylight;     // -1 after init, 0 after a conversion
};

int date_is_leap_year(int32_t year);
code_t date_fields_init(date_fields* f);
code_t date_fields_check(const date_fields* f);
int date_day_to_fields(date_fields* f, uint32_t day);
code_t date_fields_to_day(const date_fields* f, uint32_t* day);
int32_t date_serial_to_day(int32_t serial, int date1904);
int32_t date_day_to_serial(int32_t day, int date1904);
int date_serial_to_fields(date_fields* f, int32_t serial, int date1904);
int32_t date_fields_to_serial(const date_fields* f, int date1904);
double date_fields_to_serial_time(const date_fields* f, double* out, int date1904);
int date_add_months(date_fields* f, uint32_t months);
code_t date_sub_months(date_fields* f, uint32_t months);
code_t date_add_days(const date_fields* f, int32_t days, uint32_t* out);
code_t date_sub_days(const date_fields* f, int32_t days, uint32_t* out);
int32_t date_month_length(int32_t year, int32_t month);

}  // namespace sheet
