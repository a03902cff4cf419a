// Date and time functions: serials of the workbook's date system to calendar fields and back;
// the functions that make dates and times suggest a number format for the evaluated cell.
#include <cmath>

#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/date_serial.h"
#include "sheet/formula/function_library.h"
#include "sheet/formula/number_format.h"

namespace sheet {

// Adding half a second before truncating rounds to the nearest second: 0.5 gives 43200.5, then
// 43200. A time of 23:59:59.6 passes the next whole day and yields 0. Because of floor, a negative
// serial still has a fraction from 0 up: -0.25 reads as 18:00.
int32_t func_time_seconds(double serial) {
  double y = serial + 5.787037037037037e-6;  // half a second
  int32_t s = int32_t((y - std::floor(y)) * 86400);
  return s < 0 ? 0 : s > 86399 ? 86399 : s;
}

namespace {

// One second as a fraction of a day, 1/86400.
constexpr double kSecond = 1.1574074074074073e-5;
// Past this day number the calendar arithmetic would leave 32 bits.
constexpr int64_t kLastDay = 1000000000;
constexpr uint32_t kDay31December9999 = 3652059;

enum : uint32_t { kFormatDate = 14, kFormatTime = 18, kFormatDateTime = 22 };

int Date1904(calc_context* ctx) { return book_date1904(sheet_book(ctx->sheet)) ? 1 : 0; }

calc_operand* Int(calc_operand* result, int32_t v) {
  // The result's previous content is released before it is overwritten.
  operand_free(result);
  operand_init_int(result, v);
  return result;
}

enum : uint32_t { kNumfmtKindDate = 4, kNumfmtKindTime = 5 };

// The evaluated cell keeps its own date or time format; otherwise the built-in one is suggested.
void Suggest(calc_context* ctx, uint32_t builtin) {
  cell_info info;
  cell_info_init(&info);
  info.flags = kInfoNumberFormat;
  code_t rc = sheet_get_cell_info(ctx->sheet, ctx->column, ctx->row, &info, ctx->locale);
  cell_handle_release(cell_info_drop_handle(&info));
  if (rc == kOk && info.numfmt_text != nullptr) {
    numfmt_info kind;
    numfmt_info_from_code(&kind, info.numfmt_text, ctx->locale);
    // Only the first half of the format is examined. A failed lookup, or a format of another kind,
    // ends with the built-in one.
    if (kind.half[0].kind == kNumfmtKindDate || kind.half[0].kind == kNumfmtKindTime) {
      ctx->result_format = info.numfmt_text;
      return;
    }
  }
  ctx->result_format = book_number_format(sheet_book(ctx->sheet), builtin, ctx->locale);
}

// The local date now as fields, and the seconds of the day.
void LocalNow(date_fields* f, int32_t* seconds) {
  uint32_t now = 0;
  GetUnixTime(&now);
  const host_tm* tm = UnixTimeToLocalTm(&now);
  date_fields_init(f);
  // The fields are copied unadjusted, so both structures must count alike: years from 1900 and
  // months from 0, as Field's conversions show.
  f->year = tm->year;
  f->month = tm->month;
  f->day = tm->day;
  *seconds = tm->second + (tm->minute + tm->hour * 60) * 60;
}

// The day number of a serial argument, or false with #NUM! for one before the system's day 0.
bool SerialDay(calc_operand* result, calc_context* ctx, const calc_operand* arg, int32_t* serial,
               int64_t* day) {
  if (!func_arg_int(result, ctx, arg, serial)) return false;
  // The 1900 system counts a 29 February 1900 that the calendar lacks. Serial 59 is 28 February
  // and 61 is 1 March, so serials above 59 are moved back by one day.
  int date1904 = Date1904(ctx);
  *day = date1904 ? int64_t(*serial) + kDaySerialZero1904
                  : *serial <= 59 ? int64_t(*serial) + kDaySerialZero1900
                                  : int64_t(*serial) + kDaySerialZero1900 - 1;
  if (*day < kDaySerialZero1900 || *day > kLastDay) {
    func_error(result, kErrorNum);
    return false;
  }
  return true;
}

// DAY, MONTH, YEAR: 0 day, 1 month, 2 year.
calc_operand* Field(calc_operand* result, calc_context* ctx, const calc_operand* args, int which) {
  int32_t serial = 0;
  int64_t day = 0;
  if (!SerialDay(result, ctx, &args[0], &serial, &day)) return result;
  // Serial 60 has no calendar day of its own, so its fields are given directly as 29 February
  // 1900.
  if (!Date1904(ctx) && serial == 60) return Int(result, which == 0 ? 29 : which == 1 ? 2 : 1900);
  // Day 0 of the 1900 system reads as day 0 of January 1900, not as the last day of 1899.
  if (day == kDaySerialZero1900) return Int(result, which == 0 ? 0 : which == 1 ? 1 : 1900);
  date_fields f{};
  date_fields_init(&f);
  date_day_to_fields(&f, uint32_t(day));
  if (which == 2 && f.year + 1900 > 9999) return func_error(result, kErrorNum);
  return Int(result, which == 0 ? f.day : which == 1 ? f.month + 1 : f.year + 1900);
}

// HOUR, MINUTE, SECOND: 0, 1, 2.
calc_operand* TimePart(calc_operand* result, calc_context* ctx, const calc_operand* args, int which) {
  double x = 0;
  if (!func_arg_number(result, ctx, &args[0], &x)) return result;
  // The limit depends on the date system, because the same calendar day has a serial 1462 lower in
  // the 1904 system.
  if (x >= (Date1904(ctx) ? 2957004.0 : 2958466.0)) return func_error(result, kErrorNum);
  int32_t s = func_time_seconds(x);
  // For 45296 seconds this gives hour 12, minute 754 % 60 = 34 and second 56.
  return Int(result, which == 0 ? s / 3600 : which == 1 ? (s / 60) % 60 : s % 60);
}

}  // namespace

calc_operand* func_day(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Field(result, ctx, args, 0);
}

calc_operand* func_month(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Field(result, ctx, args, 1);
}

calc_operand* func_year(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return Field(result, ctx, args, 2);
}

calc_operand* func_weekday(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t count) {
  int32_t serial = 0, type = 1;
  int64_t day = 0;
  if (!SerialDay(result, ctx, &args[0], &serial, &day)) return result;
  if (count > 1 && !func_arg_int(result, ctx, &args[1], &type)) return result;
  if (type < 1 || type > 3) return func_error(result, kErrorNum);
  // Before the extra 29 February, weekdays in the 1900 system run one day behind the calendar:
  // serial 1 counts as a Sunday, though 1 January 1900 was a Monday.
  if (!Date1904(ctx) && serial < 60) day -= 1;
  // w is 0 for Sunday. Type 1 then gives Sunday 1, type 2 gives Monday 1 to Sunday 7, and type 3
  // gives Monday 0 to Sunday 6.
  int32_t w = int32_t(day % 7);
  return Int(result, type == 1 ? w + 1 : type == 2 ? (w + 6) % 7 + 1 : (w + 6) % 7);
}

calc_operand* func_hour(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return TimePart(result, ctx, args, 0);
}

calc_operand* func_minute(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return TimePart(result, ctx, args, 1);
}

calc_operand* func_second(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  return TimePart(result, ctx, args, 2);
}

calc_operand* func_time(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  int32_t part[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    if (!func_arg_int(result, ctx, &args[i], &part[i])) return result;
    if (part[i] < 0 || part[i] > 32767) return func_error(result, kErrorNum);
  }
  // Only hours are wrapped here; minutes and seconds carry over through the sum. 25 hours become
  // 1, and 90 minutes count as 5400 seconds, or 0.0625.
  if (part[0] > 23) part[0] %= 24;
  Suggest(ctx, kFormatTime);
  return func_number(result, (part[0] * 3600.0 + part[1] * 60.0 + part[2]) * kSecond);
}

calc_operand* func_date(calc_operand* result, calc_context* ctx, calc_operand* args, uint32_t) {
  double number[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    if (!func_arg_number(result, ctx, &args[i], &number[i])) return result;
  double year = math_trunc(number[0]);
  // Positive values are cut and the rest rounded: 2.9 becomes 2, but -1.6 becomes -2.
  double month = number[1] > 0 ? math_trunc(number[1]) : math_round(number[1]);
  double day = number[2] > 0 ? math_trunc(number[2]) : math_round(number[2]);
  if (year < 0 || year > 9999) return func_error(result, kErrorNum);
  // Counts past what 16 bits hold are taken modulo 65536, as the calendar routines do.
  auto count16 = [](double n) { return uint32_t(uint16_t(int64_t(std::fmod(n, 65536.0)))); };
  date_fields f{};
  date_fields_init(&f);
  // Years below 1900 are taken as offsets from 1900, so 108 means 2008.
  f.year = year >= 1900 ? int32_t(year) - 1900 : int32_t(year);
  // Months are shifted before days, so the day counts from the first of the resulting month. Month
  // 14 of 2024 adds 13 and reaches February 2025; month 0 goes back one, to December 2023.
  if (month > 0) {
    date_add_months(&f, count16(month - 1));
  } else if (date_sub_months(&f, count16(1 - month)) != kOk) {
    return func_error(result, kErrorNum);
  }
  uint32_t day_number = 0;
  code_t rc = day > 0 ? date_add_days(&f, int32_t(count16(day - 1)), &day_number)
                      : date_sub_days(&f, int32_t(count16(1 - day)), &day_number);
  if (rc != kOk) return func_error(result, kErrorNum);
  int date1904 = Date1904(ctx);
  // A date the system cannot hold: past 9999, or before its day 0.
  if (day_number > kDay31December9999 ||
      int64_t(day_number) < (date1904 ? kDaySerialZero1904 : kDaySerialZero1900))
    return func_error(result, kErrorNum);
  double serial = 0;
  // Day 29 of February 1900 gives 29 + 31 = 60, the serial that Field reads back as 29 February.
  if (!date1904 && f.year == 0 && f.month == 1 && day >= 29) serial = day + 31;
  else serial = date_day_to_serial(int32_t(day_number), date1904);
  Suggest(ctx, kFormatDate);
  return func_number(result, serial);
}

calc_operand* func_now(calc_operand* result, calc_context* ctx, calc_operand*, uint32_t) {
  date_fields f;
  int32_t seconds = 0;
  // Date and seconds come from one clock reading, so they cannot fall on different sides of
  // midnight.
  LocalNow(&f, &seconds);
  double serial = date_fields_to_serial(&f, Date1904(ctx)) + seconds * kSecond;
  Suggest(ctx, kFormatDateTime);
  return func_number(result, serial);
}

calc_operand* func_today(calc_operand* result, calc_context* ctx, calc_operand*, uint32_t) {
  date_fields f;
  int32_t seconds = 0;
  LocalNow(&f, &seconds);
  int32_t serial = date_fields_to_serial(&f, Date1904(ctx));
  Suggest(ctx, kFormatDate);
  // The seconds are left out, so the result is a whole day number.
  return Int(result, serial);
}

}  // namespace sheet
