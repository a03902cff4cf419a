// Typed input: formulas, forced text, booleans, errors, numbers, percentages, dates and times,
// currency amounts and grouped numbers, each with the format it implies; display and edit texts.
#include "sheet/formula/typed_input.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/font_metrics.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/date_serial.h"
#include "sheet/formula/number_format.h"

namespace sheet {

// A separator of 0 in the locale counts as not set, just like a null locale. The result is
// therefore never 0 and cannot match the end of a text when it is compared unit by unit.
wchar input_decimal_separator(const calc_locale* locale) {
  return locale != nullptr && locale->decimal_separator != 0 ? locale->decimal_separator : u'.';
}

// The result always differs from the decimal separator: a locale with a decimal comma and no group
// separator gives a full stop here, not a second comma. ReadAmount and value_parse_grouped need
// that difference to tell "1,234" from a fraction.
wchar input_group_separator(const calc_locale* locale) { return locale_group_separator(locale); }

namespace {

wchar TimeSeparator(const calc_locale* l) {
  return l != nullptr && l->time_separator != 0 ? l->time_separator : u':';
}
wchar DateSeparator(const calc_locale* l) {
  return l != nullptr && l->date_separator != 0 ? l->date_separator : u'/';
}
// Gives 0 (month first), 1 (day first) or 2 (year first). Other values fall back to 0, because the
// result indexes the three-entry format tables below.
int32_t DateOrder(const calc_locale* l) {
  int32_t order = l != nullptr ? l->date_order : 0;
  return order == 1 || order == 2 ? order : 0;
}

const wchar* SkipSpaces(const wchar* p) {
  while (*p == ' ') ++p;
  return p;
}
// An empty rest counts as only spaces, so the parsers use this both for "the text ends here" and
// for "only padding follows". No other white space is skipped.
bool OnlySpaces(const wchar* p) { return *SkipSpaces(p) == 0; }

// Accepts ASCII digits only, so a unit that passes can be narrowed to char without loss.
bool IsDigit(wchar c) { return c >= '0' && c <= '9'; }

// A plain number at p: sign, digits, the decimal separator and digits, an exponent. Gives the
// number of units read (0: none) and the value; hexadecimal, "inf" and "nan" are not numbers.
uint32_t ReadNumber(const wchar* p, wchar decimal, double* out, bool* has_exponent = nullptr) {
  // The count covers both sides of the separator, so "5." and ".5" are numbers while "." and "+"
  // are not.
  uint32_t i = 0, digits = 0;
  char buf[400];
  uint32_t k = 0;
  // Stops storing at 399 characters to leave room for the terminator. Reading goes on, so the
  // returned length still covers the whole number in the text.
  auto put = [&](char c) {
    if (k + 1 < sizeof buf) buf[k++] = c;
  };
  if (p[i] == '+' || p[i] == '-') put(char(p[i++]));
  while (IsDigit(p[i])) {
    put(char(p[i++]));
    ++digits;
  }
  if (p[i] == decimal) {
    // The buffer is meant for strtod, so it gets a full stop whatever separator the user's locale
    // types.
    put('.');
    ++i;
    while (IsDigit(p[i])) {
      put(char(p[i++]));
      ++digits;
    }
  }
  if (digits == 0) return 0;
  if ((p[i] == 'e' || p[i] == 'E')) {
    // The exponent is consumed only when a digit follows it. For "5e" the count returned is 1 and
    // the "e" is left over, which makes callers that need the whole text refuse it.
    uint32_t j = i + 1;
    if (p[j] == '+' || p[j] == '-') ++j;
    if (IsDigit(p[j])) {
      put('e');
      if (p[i + 1] == '-') put('-');
      i = j;
      while (IsDigit(p[i])) put(char(p[i++]));
      if (has_exponent != nullptr) *has_exponent = true;
    }
  }
  buf[k] = 0;
  double v = std::strtod(buf, nullptr);
  // An overflow such as "1e999" becomes infinite and is reported as no number, with *out left
  // unset.
  if (!std::isfinite(v)) return 0;
  *out = v;
  return i;
}

bool ContainsUnit(const wchar* p, uint32_t n, wchar c) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] == c) return true;
  return false;
}

// A "%" in the code that no backslash escapes.
bool HasPercent(const wchar* code) {
  if (code == nullptr) return false;
  for (uint32_t i = 0; code[i] != 0; ++i) {
    // The escaped unit is skipped together with its backslash, so a percent sign after one
    // backslash does not count, while one after two does: there the first backslash escapes the
    // second.
    if (code[i] == '\\' && code[i + 1] != 0) {
      ++i;
      continue;
    }
    if (code[i] == '%') return true;
  }
  return false;
}

bool IsCurrencySymbol(wchar c) { return c == '$' || c == u'\u20AC' || c == u'\u00A3'; }

// What one attempt at reading the text yields. The format may also borrow the caller's current
// format, as ParsePercent does, so only owned is ever freed.
struct Parsed {
  calc_operand content;
  const wchar* format = nullptr;  // static text, or owned below
  wchar* owned = nullptr;
};

void SetNumber(Parsed* r, double v) {
  operand_init_number(&r->content, v);
}

// The number of a percent or currency text: p points at it (after a leading sign symbol).
// stop: the character that ends a grouped number. Gives the end of what was read, or null.
const wchar* ReadAmount(const wchar* p, wchar stop, const calc_locale* locale, double* v, bool* decimal_seen) {
  wchar dec = input_decimal_separator(locale);
  const wchar* q = SkipSpaces(p);
  uint32_t n = ReadNumber(q, dec, v);
  // Refusing here leaves the choice to the caller, which reports false and lets the next parser
  // try the same text.
  if (n == 0) return nullptr;
  *decimal_seen = ContainsUnit(q, n, dec);
  const wchar* end = q + n;
  // ReadNumber stops at the first group separator: of "1,234.5%" it reads just 1. The amount is
  // then read again from its start as a grouped number, which gives 1234.5, and the end moves on
  // to the stop character or, with a stop of 0, to the end of the text.
  if (*end == input_group_separator(locale)) {
    uint8_t invalid = 1;
    if (value_parse_grouped(q, stop, v, locale, &invalid) != kOk || invalid) return nullptr;
    end = q;
    while (*end != 0 && *end != stop) ++end;
    *decimal_seen = ContainsUnit(q, uint32_t(end - q), dec);
    // Trailing spaces before the stop character belong to the amount.
  }
  return end;
}

// Accepts "12%" and "%12". The value stays unscaled, so both give 12; value_parse_input multiplies
// by 0.01 once it sees a percent format. Scaling here as well would turn 12% into 0.0012.
bool ParsePercent(const wchar* text, const wchar* current, const calc_locale* locale, Parsed* r) {
  const wchar* p = SkipSpaces(text);
  if (!ContainsUnit(text, wstr_len(text), u'%')) return false;
  bool lead = *p == '%';
  const wchar* start = lead ? p + 1 : text;
  double v = 0;
  bool decimal = false;
  // With the sign in front, nothing but the end of the text can end the number, hence a stop of 0.
  const wchar* end = ReadAmount(start, lead ? 0 : u'%', locale, &v, &decimal);
  if (end == nullptr) return false;
  if (!lead) {
    end = SkipSpaces(end);
    if (*end != '%') return false;
    ++end;
  }
  if (!OnlySpaces(end)) return false;
  SetNumber(r, v);
  // A current format that already shows a percent sign is kept. Otherwise the typed text decides:
  // "12.5%" implies "0.00%" and "12%" implies "0%".
  r->format = HasPercent(current) ? current : decimal ? u"0.00%" : u"0%";
  return true;
}

// Reads an amount with its symbol before or after it and builds the matching format. On success
// r->owned holds that format and value_parse_input frees it.
bool ParseCurrency(const wchar* text, const calc_locale* locale, Parsed* r) {
  const wchar* p = SkipSpaces(text);
  bool lead = IsCurrencySymbol(*p);
  wchar symbol = 0;
  if (lead) {
    symbol = *p;
  } else {
    // The first symbol found anywhere is only a candidate. The checks after ReadAmount still
    // require it to stand right behind the number, apart from spaces, and to be followed by
    // nothing but spaces.
    for (const wchar* q = text; *q != 0; ++q)
      if (IsCurrencySymbol(*q)) {
        symbol = *q;
        break;
      }
  }
  if (symbol == 0) return false;
  double v = 0;
  bool decimal = false;
  const wchar* end = ReadAmount(lead ? p + 1 : text, symbol, locale, &v, &decimal);
  if (end == nullptr) return false;
  if (!lead) {
    end = SkipSpaces(end);
    if (*end != symbol) return false;
    ++end;
  }
  if (!OnlySpaces(end)) return false;
  // The euro and the dollar have separate rows for a leading and a trailing symbol; the pound uses
  // row 16 for both.
  int32_t row = symbol == u'\u20AC' ? (lead ? 24 : 25) : symbol == u'\u00A3' ? 16 : lead ? 0 : 7;
  uint32_t flags = 0;
  const wchar* sym = numfmt_currency_symbol(row, &flags);
  wstrbuf b;
  if (wstrbuf_init(&b) != kOk) return false;
  code_t rc = kOk;
  if (lead) {
    rc = wstrbuf_append(&b, sym);
    // Bit 1 of the flags asks for a space between symbol and number. It is written with a
    // backslash so that the format shows it literally. The trailing form below places the same
    // space before the symbol.
    if (rc == kOk && (flags & 2)) rc = wstrbuf_append(&b, u"\\ ");
  }
  if (rc == kOk) rc = wstrbuf_append(&b, u"#,##0");
  if (rc == kOk && decimal) rc = wstrbuf_append(&b, u".00");
  if (!lead) {
    if (rc == kOk && (flags & 2)) rc = wstrbuf_append(&b, u"\\ ");
    if (rc == kOk) rc = wstrbuf_append(&b, sym);
  }
  if (rc != kOk) {
    wstrbuf_free(&b);
    return false;
  }
  SetNumber(r, v);
  // The text now belongs to r, so freeing the builder afterwards must not touch it.
  r->owned = wstrbuf_detach(&b);
  wstrbuf_free(&b);
  r->format = r->owned;
  return r->owned != nullptr;
}

// Up to three integers separated by sep; gives the count read and advances p.
uint32_t ReadIntList(const wchar** p, wchar sep, int32_t out[3]) {
  // A separator is consumed only when a digit follows. "3/" therefore gives one number and leaves
  // the "/" in place, where the caller's check of the remaining text finds it.
  uint32_t n = 0;
  const wchar* q = *p;
  while (n < 3 && IsDigit(*q)) {
    int64_t v = 0;
    while (IsDigit(*q)) {
      // Further digits are skipped once v reaches 100000000, so v stays at or below 999999999 and
      // the cast to int32_t cannot overflow. Such a value is still far too large for the range
      // checks of ParseDateTime.
      if (v < 100000000) v = v * 10 + (*q - '0');
      ++q;
    }
    out[n++] = int32_t(v);
    if (*q != sep || !IsDigit(q[1])) break;
    ++q;
  }
  *p = q;
  return n;
}

// Gives the year counted from 1900: 24 becomes 2024 and then 124, 85 stays 85 for 1985, and 2024
// gives 124. Values from 30 to 1899 pass through unchanged.
int32_t YearFromText(int32_t y) {
  if (y < 30) y += 2000;
  if (y >= 1900) y -= 1900;
  return y;
}

// DateNumbers stores this in the same place as the results of YearFromText, so it has to count
// from 1900 too. If no local time is available, the year is 0, which stands for 1900.
int32_t CurrentYear() {
  uint32_t now = 0;
  GetUnixTime(&now);
  host_tm* tm = UnixTimeToLocalTm(&now);
  return tm != nullptr ? tm->year : 0;
}

// Two or three date numbers by the date order; two take the current year.
void DateNumbers(const int32_t v[3], uint32_t n, int32_t order, int32_t* year, int32_t* month, int32_t* day) {
  // Without a year only day-first order changes the reading: "5/3" is 5 March for order 1 and 3
  // May for orders 0 and 2.
  if (n == 2) {
    *year = CurrentYear();
    *month = order == 1 ? v[1] : v[0];
    *day = order == 1 ? v[0] : v[1];
  } else if (order == 0) {
    *month = v[0], *day = v[1], *year = YearFromText(v[2]);
  } else if (order == 1) {
    *day = v[0], *month = v[1], *year = YearFromText(v[2]);
  } else {
    *year = YearFromText(v[0]), *month = v[1], *day = v[2];
  }
}

// The defaults mean midnight, so a date typed without a time passes the time checks and adds
// nothing to its serial. The two flags only choose the display format.
struct TimeText {
  int32_t hour = 0, minute = 0, second = 0;
  bool seconds = false, ampm = false;
};

// hour:minute[:second] spaces [A|P[M]]; false when it is not a time or its marker does not fit.
bool ReadTime(const wchar** p, wchar sep, TimeText* t, bool validate) {
  // Works on a local pointer and moves *p only on success. The fields of t may already be changed
  // when it returns false.
  int32_t f[3] = {0, 0, 0};
  const wchar* q = *p;
  uint32_t n = ReadIntList(&q, sep, f);
  if (n < 2) return false;
  t->hour = f[0];
  t->minute = f[1];
  t->second = n == 3 ? f[2] : 0;
  t->seconds = n == 3;
  q = SkipSpaces(q);
  wchar c = *q;
  // The marker may be a single letter, as in "3:05 p". Twelve is the special hour: 12:10 AM
  // becomes 0:10, while 12:10 PM stays 12:10.
  if (c == 'P' || c == 'p' || c == 'A' || c == 'a') {
    const wchar* after = q + 1;
    if (*after == 'M' || *after == 'm') ++after;
    bool pm = c == 'P' || c == 'p';
    // With validation "13:00 PM" is refused; without it the hour stays 13.
    if (validate && t->hour > 12) return false;
    if (pm && t->hour < 12) t->hour += 12;
    if (!pm && t->hour == 12) t->hour = 0;
    t->ampm = true;
    q = after;
  }
  *p = q;
  return true;
}

bool ParseDateTime(void* sheet, const wchar* text, const calc_locale* locale, Parsed* r) {
  wchar dsep = DateSeparator(locale), tsep = TimeSeparator(locale);
  uint32_t len = wstr_len(text);
  // A slash or colon in the text overrides the locale's separator, so "3/4/2024" is read as a date
  // even where the locale uses full stops.
  if (ContainsUnit(text, len, u'/')) dsep = u'/';
  if (ContainsUnit(text, len, u':')) tsep = u':';
  uint32_t dcount = 0, tcount = 0;
  bool date = false, time = false;
  for (uint32_t i = 0; i < len; ++i) {
    if (text[i] == dsep) {
      ++dcount;
      // A separator that ends the text does not make it a date or a time, so "5/" alone falls
      // through to the later parsers.
      if (text[i + 1] != 0) date = true;
    }
    if (text[i] == tsep) {
      ++tcount;
      if (text[i + 1] != 0) time = true;
    }
  }
  // Three date separators or three time separators cannot form one date or time, so "1/2/3/4" is
  // left to end as text.
  if ((!date && !time) || dcount > 2 || tcount > 2) return false;
  const wchar* p = SkipSpaces(text);
  date_fields f;
  date_fields_init(&f);
  int32_t year = 0, month = 1, day = 0;
  int32_t order = DateOrder(locale);
  if (date) {
    int32_t v[3];
    uint32_t n = ReadIntList(&p, dsep, v);
    if (n < 2) return false;
    DateNumbers(v, n, order, &year, &month, &day);
    if (!time && !OnlySpaces(p)) return false;
    if (time) {
      // At least one space must divide date and time, as in "3/4/2024 10:30".
      if (*p != ' ') return false;
      p = SkipSpaces(p);
    }
  }
  TimeText t;
  if (time) {
    if (!ReadTime(&p, tsep, &t, true)) return false;
    if (!OnlySpaces(p)) return false;
  }
  // Years count from 1900 here, so the upper limit of 8099 is the year 9999. The month and day are
  // tested only when a date was typed, because a time alone leaves day at 0.
  if (year < 0 || year > 8099 || (date && (month < 1 || month > 12 || day < 1 || day > 31)) ||
      t.hour < 0 || t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  double serial = 0;
  // Serials depend on the workbook's date system. Without a sheet the flag is 0.
  int date1904 = sheet != nullptr ? book_date1904(sheet_book(sheet)) : 0;
  if (date) {
    f.year = year;
    // Typed months start at 1, but the month field starts at 0.
    f.month = month - 1;
    f.day = day;
    serial = double(date_fields_to_serial(&f, date1904));
  }
  // The time is added as a fraction of a day: 6:30 is 23400 seconds, and 23400 / 86400 is about
  // 0.2708. A time without a date therefore stays below 1.
  serial += (t.second + 60.0 * (t.minute + 60.0 * t.hour)) / 86400.0;
  SetNumber(r, serial);
  static const wchar* const kDates[3] = {u"M/D/YYYY", u"D/M/YYYY", u"YYYY/M/D"};
  static const wchar* const kDateTimes[3] = {u"M/D/YYYY h:mm", u"D/M/YYYY h:mm", u"YYYY/M/D h:mm"};
  if (!date) r->format = t.ampm ? (t.seconds ? u"h:mm:ss AM/PM" : u"h:mm AM/PM") : (t.seconds ? u"h:mm:ss" : u"h:mm");
  else r->format = time ? kDateTimes[order] : kDates[order];
  return true;
}

// Delivers the format to one place only. With builders the buffer is emptied and refilled and
// out->format stays null; without them out->format gets a copy that the caller must free.
code_t SetFormat(value_input* out, input_builders* builders, const wchar* format) {
  if (builders != nullptr) {
    builders->format.length = 0;
    if (builders->format.text != nullptr) builders->format.text[0] = 0;
    return wstrbuf_append(&builders->format, format);
  }
  out->format = wstr_dup(format);
  return out->format != nullptr ? kOk : kErrMemory;
}

}  // namespace

// Tries a boolean, an error, an integer and then a decimal number, and needs the whole text to
// match. It writes *out only when it returns 1, so callers can go on to other readings with their
// operand unchanged.
int value_parse_simple(const wchar* text, const calc_locale* locale, calc_operand* out) {
  if (text == nullptr) return 0;
  for (uint32_t i = 0; i < 2; ++i)
    if (wstr_icmp(text, bool_keyword_text(i, locale)) == 0) {
      operand_init_bool(out, i == 0 ? 1 : 0);
      return 1;
    }
  // A text that starts with "#" is an error value or nothing. Since error_text_parse matches a
  // prefix, the test for the end of the text is what refuses "#N/Ax".
  if (text[0] == '#') {
    uint32_t code = 0;
    uint32_t n = error_text_parse(text, wstr_len(text), locale, &code);
    if (n > 0 && text[n] == 0) {
      operand_init_error(out, code);
      return 1;
    }
    return 0;
  }
  const wchar* p = SkipSpaces(text);
  if ((*p == '+' || *p == '-') && OnlySpaces(p + 1)) return 0;
  const wchar* end = nullptr;
  int32_t iv = 0;
  const wchar* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  // Whole numbers are tried first so that "42" is stored as an integer. "4.2" leaves ".2" unread
  // and goes on to ReadNumber.
  if (wstr_to_int(text, &end, &iv) == kOk && end > digits && OnlySpaces(end)) {
    operand_init_int(out, iv);
    return 1;
  }
  double v = 0;
  uint32_t n = ReadNumber(p, input_decimal_separator(locale), &v);
  if (n > 0 && OnlySpaces(p + n)) {
    operand_init_number(out, v);
    return 1;
  }
  return 0;
}

// Returns kOk even when the text is refused, so callers must test *invalid. The leading run may
// have any length, but at least one group must follow and each group needs exactly three digits:
// "1,234" passes, while "1234" and "1,23" do not.
code_t value_parse_grouped(const wchar* text, wchar stop, double* out, const calc_locale* locale,
                           uint8_t* invalid) {
  *invalid = 1;
  wchar dec = input_decimal_separator(locale), group = input_group_separator(locale);
  const wchar* p = SkipSpaces(text);
  char buf[400];
  uint32_t k = 0;
  auto put = [&](char c) {
    if (k + 1 < sizeof buf) buf[k++] = c;
  };
  if (!IsDigit(*p)) return kOk;
  while (IsDigit(*p)) put(char(*p++));
  if (*p != group) return kOk;
  ++p;
  for (;;) {
    for (int i = 0; i < 3; ++i) {
      if (!IsDigit(*p)) return kOk;
      put(char(*p++));
    }
    if (*p == 0) break;
    // A group separator must have a digit after it, so "1,234," is refused.
    if (*p == group && IsDigit(p[1])) {
      ++p;
      continue;
    }
    if (*p == dec) {
      put('.');
      ++p;
      while (*p != 0 && *p != stop && IsDigit(*p)) put(char(*p++));
      break;
    }
    if (*p == ' ' || (stop != 0 && *p == stop)) break;
    return kOk;
  }
  while (*p == ' ') ++p;
  // The stop character is left for the caller to check. With a stop of 0 only the end of the text
  // is accepted.
  if (*p != 0 && !(stop != 0 && *p == stop)) return kOk;
  buf[k] = 0;
  *out = std::strtod(buf, nullptr);
  if (!std::isfinite(*out)) return kOk;
  *invalid = 0;
  return kOk;
}

// The order of the tests decides the result. Formulas come before the "@" check, so they work in
// text cells too; "@" comes before the number parsers, so "007" stays text there. Whatever no
// parser accepts is stored as text, which leaves memory failures and refused formulas as the ways
// to end without content.
code_t value_parse_input(void* sheet, uint32_t column, uint32_t row, const wchar* current_format,
                         const wchar* text, uint32_t length, const calc_locale* locale,
                         value_input* out, input_builders* builders) {
  // Clearing first gives the error paths a null format to free and a report of kind 0.
  std::memset(out, 0, sizeof *out);
  operand_init_empty(&out->content);
  // The parsers expect a terminated text, while the input comes with a length. A null text is
  // treated as empty.
  wchar* copy = wstr_dup_len(text != nullptr ? text : u"", text != nullptr ? length : 0);
  if (copy == nullptr) return kErrMemory;
  Parsed r;
  operand_init_empty(&r.content);
  bool formulas = builders == nullptr || builders->no_formulas == 0;
  bool done = false;
  code_t rc = kOk;
  if (copy[0] == 0) {
    done = true;
  } else if (copy[0] == '\'') {
    // The apostrophe marks the entry as text and is not stored: typing '123 gives the text 123.
    out->flags |= kInputForcedText;
    wchar* t = wstr_dup(copy + 1);
    if (t == nullptr) rc = kErrMemory;
    else operand_init_text(&r.content, t);
    done = true;
  } else if (copy[0] == '=' && copy[1] != 0 && copy[1] != '=' && formulas) {
    // Reached only when something other than a second "=" follows the first. A lone "=" and "==x"
    // end up as text.
    formula f{};
    rc = formula_parse_text(copy + 1, locale, sheet, column, row, &out->report, &f);
    if (rc != kOk || out->report.kind != 0) {
      std::free(copy);
      return rc;
    }
    // The operand takes over the parsed formula. Its cached value stays empty because nothing has
    // been evaluated yet.
    operand_init_formula(&r.content, &f, nullptr);
    done = true;
  } else if (current_format != nullptr && wstr_cmp(current_format, u"@") == 0) {
    wchar* t = wstr_dup(copy);
    if (t == nullptr) rc = kErrMemory;
    else operand_init_text(&r.content, t);
    done = true;
  }
  if (!done && value_parse_simple(copy, locale, &r.content)) {
    done = true;
    const calc_value* v = operand_value(&r.content);
    // The kind test matters because "TRUE" and "FALSE" contain an E as well. Only a number typed
    // with an exponent, such as "1e3", implies the scientific format.
    if (v->kind == kValueNumber || v->kind == kValueInt) {
      for (const wchar* q = copy; *q != 0; ++q)
        if (*q == 'e' || *q == 'E') r.format = u"0.00E+00";
    }
  }
  // Each of these parsers must account for the whole text. "5% off" therefore fails them all and
  // is stored as typed.
  if (!done) done = ParsePercent(copy, current_format, locale, &r);
  if (!done) done = ParseDateTime(sheet, copy, locale, &r);
  if (!done) done = ParseCurrency(copy, locale, &r);
  if (!done) {
    double v = 0;
    uint8_t invalid = 1;
    value_parse_grouped(copy, 0, &v, locale, &invalid);
    if (!invalid) {
      SetNumber(&r, v);
      r.format = ContainsUnit(copy, wstr_len(copy), input_decimal_separator(locale)) ? u"#,##0.00" : u"#,##0";
      done = true;
    }
  }
  if (!done) {
    wchar* t = wstr_dup(copy);
    if (t == nullptr) rc = kErrMemory;
    else operand_init_text(&r.content, t);
  }
  std::free(copy);
  if (rc == kOk) {
    // The format implied by the typing wins over the cell's current one, and "General" is the last
    // resort.
    const wchar* format = r.format != nullptr ? r.format : current_format != nullptr ? current_format : u"General";
    rc = SetFormat(out, builders, format);
    // Typing 5 into a cell formatted "0%" stores 0.05.
    const calc_value* v = operand_value(&r.content);
    // A typed "12%" arrives as 12 and becomes 0.12 in this same step. Formulas are left alone,
    // since only constants are scaled.
    if (rc == kOk && r.content.kind == kOperandConstant && (v->kind == kValueInt || v->kind == kValueNumber) &&
        numfmt_category(format) == kCategoryPercent)
      operand_init_number(&r.content, value_to_number(v) * 0.01);
  }
  // Waits until here because format may point to this string, and both SetFormat and
  // numfmt_category read it.
  std::free(r.owned);
  if (rc != kOk) {
    operand_free(&r.content);
    std::free(out->format);
    out->format = nullptr;
    return rc;
  }
  // A plain struct copy hands over what the operand owns, so r.content must not be freed after
  // this.
  out->content = r.content;
  return kOk;
}

// Reads the text the way the given format suggests and replaces content, which must be a valid
// operand because it is freed first. In the percent and general branches a text that cannot be
// read leaves content as it was and still returns kOk.
code_t value_parse_formatted(void* sheet, const calc_locale* locale, const wchar* text,
                             const wchar* format, calc_operand* content) {
  if (text == nullptr || text[0] == 0) {
    operand_free(content);
    operand_init_empty(content);
    return kOk;
  }
  numfmt_info info;
  numfmt_info_from_code(&info, format, locale);
  uint32_t kind = info.half[0].kind;
  if (kind == kNumfmtDate || kind == kNumfmtTime) {
    wchar dsep = DateSeparator(locale), tsep = TimeSeparator(locale);
    uint32_t len = wstr_len(text);
    if (ContainsUnit(text, len, u'/')) dsep = u'/';
    if (ContainsUnit(text, len, u':')) tsep = u':';
    bool date = ContainsUnit(text, len, dsep), time = ContainsUnit(text, len, tsep);
    const wchar* p = SkipSpaces(text);
    int date1904 = sheet != nullptr ? book_date1904(sheet_book(sheet)) : 0;
    double serial = 0;
    // Under a date or time format a plain whole number is taken as the serial itself.
    if (!date && !time) {
      int32_t day = 0;
      const wchar* end = nullptr;
      if (wstr_to_int(p, &end, &day) != kOk || end == p || !OnlySpaces(end)) return kOk;
      serial = day;
    } else {
      if (date) {
        int32_t v[3];
        const wchar* q = p;
        uint32_t n = ReadIntList(&q, dsep, v);
        if (n < 2) return kOk;
        date_fields f;
        date_fields_init(&f);
        int32_t order = DateOrder(locale);
        int32_t year = 0, month = 0, day = 0;
        DateNumbers(v, n, order, &year, &month, &day);
        f.year = year;
        f.month = month - 1;
        f.day = day;
        serial = double(date_fields_to_serial(&f, date1904));
        p = SkipSpaces(q);
      }
      TimeText t;
      // Hours are not checked against the AM/PM marker here. After a date, a time that cannot be
      // read adds nothing.
      if (time && ReadTime(&p, tsep, &t, false))
        serial += (t.second + 60.0 * (t.minute + 60.0 * t.hour)) / 86400.0;
    }
    operand_free(content);
    operand_init_number(content, serial);
    return kOk;
  }
  if (kind == kNumfmtPercent) {
    double v = 0;
    const wchar* p = SkipSpaces(text);
    uint32_t n = ReadNumber(p, u'.', &v);
    if (n == 0) return kOk;
    operand_free(content);
    operand_init_number(content, ContainsUnit(text, wstr_len(text), u'%') ? v : v * 0.01);
    return kOk;
  }
  if (kind == kNumfmtText) {
    // The copy is made before the old content is freed, so a memory failure leaves content intact.
    wchar* t = wstr_dup(text[0] == '\'' ? text + 1 : text);
    if (t == nullptr) return kErrMemory;
    operand_free(content);
    operand_init_text(content, t);
    return kOk;
  }
  // Parsing into a temporary keeps the old content when the text is not recognised.
  calc_operand v;
  operand_init_empty(&v);
  if (value_parse_simple(text, locale, &v)) {
    operand_free(content);
    *content = v;
  }
  return kOk;
}

// Leaves a new string in req->text, or null on failure. Results from an earlier use of the same
// request are cleared first.
code_t value_display_text(value_display_req* req) {
  req->result_flags &= ~kDisplayColoured;
  req->text = nullptr;
  std::memset(req->colour, 0, 4);
  const calc_operand* op = req->operand;
  // An area has no single value to show, so it displays as the #VALUE! error text.
  if (op == nullptr || op->kind == kOperandArea) {
    req->text = wstr_dup(error_code_text(kErrorValue, req->locale));
    return req->text != nullptr ? kOk : kErrMemory;
  }
  const calc_value* v = operand_value(op);
  if (v->kind == kValueArray) {
    if (v->u.array.rows == 0 || v->u.array.cols == 0 || v->u.array.elems == nullptr) {
      req->text = wstr_dup(u"");
      return req->text != nullptr ? kOk : kErrMemory;
    }
    v = &v->u.array.elems[0];
  }
  // Text returns before the fitting step, so it is never replaced by "#" signs however narrow the
  // cell is.
  if (v->kind == kValueText) {
    req->text = wstr_dup(v->u.text != nullptr ? v->u.text : u"");
    return req->text != nullptr ? kOk : kErrMemory;
  }
  if (v->kind == kValueInt || v->kind == kValueNumber) {
    wchar buf[kNumfmtOutSize];
    numfmt_render(value_to_number(v), uint8_t(req->flags & kDisplay1904), req->width, req->font,
                  req->locale, req->format, buf, req->colour);
    if (req->colour[0] != 0) req->result_flags |= kDisplayColoured;
    req->text = wstr_dup(buf);
  } else {
    req->text = value_to_text(v, req->locale);
  }
  if (req->text == nullptr) return kErrMemory;
  if (req->width != 0) {
    uint32_t face = 4;
    fontmet_match_face(req->font, &face, 4);
    int32_t m[3];
    fontmet_get(face, m);
    uint64_t units = m[0] > 0 ? uint64_t(m[0]) : 1;
    uint64_t size = req->font != nullptr ? req->font->height : 10;
    // Scales the measured width by font size over m[0]. With a size of 10 and 1000 units, a text
    // 4200 units wide needs 42. In a width of 40 that does not fit; a "#" of 600 units takes 6, so
    // 40 / 6 gives six signs.
    uint64_t need = size * fontmet_text_width(face, req->text, int32_t(wstr_len(req->text))) / units;
    if (need > req->width) {
      uint64_t hash = size * fontmet_text_width(face, u"#", 1) / units;
      // Keeps the division below from dividing by zero. A cell narrower than one sign gets an
      // empty text.
      if (hash == 0) hash = 1;
      uint64_t n = req->width / hash;
      if (n > 511) n = 511;
      wchar* fill = static_cast<wchar*>(std::malloc(size_t(n + 1) * sizeof(wchar)));
      if (fill == nullptr) {
        std::free(req->text);
        req->text = nullptr;
        return kErrMemory;
      }
      for (uint64_t i = 0; i < n; ++i) fill[i] = u'#';
      fill[n] = 0;
      std::free(req->text);
      req->text = fill;
    }
  }
  return kOk;
}

namespace {

// The shortest fixed text that keeps the value to its 15-16 significant digits.
void NumberEditText(double v, const calc_locale* locale, wchar* out, uint32_t size) {
  char buf[64];
  double a = std::fabs(v);
  if (v == 0 || a < 1e-19 || a >= 1e11) {
    // "%g" would keep six digits: the edit text must read back to the same value.
    std::snprintf(buf, sizeof buf, "%.15g", v);
  } else {
    int start = a >= 1 ? 16 : a >= 0.1 ? 17 : a >= 0.01 ? 18 : a >= 0.001 ? 19 : a >= 0.0001 ? 20 : 21;
    // Counts characters, not digits, so a negative number gets one more for its minus sign.
    uint32_t limit = uint32_t(start) + (v > 0 ? 0 : 1);
    // Drops one decimal place at a time until the trimmed text fits. 2.5 fits at once. One third
    // starts with 17 places and 19 characters and settles at 15 places, "0.333333333333333", which
    // is the limit of 17.
    for (int precision = start; precision >= 0; --precision) {
      std::snprintf(buf, sizeof buf, "%.*f", precision, v);
      // Zeros are trimmed only behind a decimal point; otherwise 100 printed without decimals
      // would shrink to 1.
      if (std::strchr(buf, '.') != nullptr) {
        char* q = buf + std::strlen(buf);
        while (q > buf && q[-1] == '0') *--q = 0;
        if (q > buf && q[-1] == '.') *--q = 0;
      }
      if (std::strlen(buf) <= limit) break;
    }
    // A fixed text that lost digits (small magnitudes keep few of their 21 places) gives way
    // to the 15 significant digits, so that the edit text reads back as the value shown.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.15g", v);
    if ((std::strlen(buf) == limit && a < 1e-5) || std::strtod(buf, nullptr) != std::strtod(digits, nullptr))
      std::memcpy(buf, digits, sizeof digits);
  }
  wchar dec = input_decimal_separator(locale);
  uint32_t i = 0;
  for (; buf[i] != 0 && i + 1 < size; ++i) out[i] = buf[i] == '.' ? dec : wchar(uint8_t(buf[i]));
  out[i] = 0;
}

}  // namespace

// Gives the text offered for editing. An empty value or an array returns kOk with a null text, so
// callers must check the pointer as well as the code.
code_t value_edit_text(value_edit_req* req) {
  req->text = nullptr;
  const calc_value* v = operand_value(req->operand);
  if (v == nullptr) return kErrUnknown;
  switch (v->kind) {
    case kValueEmpty:
    case kValueArray: return kOk;
    case kValueText: {
      const wchar* t = v->u.text != nullptr ? v->u.text : u"";
      bool quote = (req->flags & kEditApostrophe) != 0;
      // The two extra units are for the optional apostrophe and the terminator.
      req->text = static_cast<wchar*>(std::malloc((wstr_len(t) + 2) * sizeof(wchar)));
      if (req->text == nullptr) return kErrMemory;
      req->text[0] = 0;
      if (quote) wstr_copy(req->text, u"'");
      wstr_cat(req->text, t);
      return kOk;
    }
    case kValueError:
    case kValueBool:
      req->text = value_to_text(v, req->locale);
      return req->text != nullptr ? kOk : kErrMemory;
    default: break;
  }
  double x = value_to_number(v);
  uint32_t category = numfmt_category(req->format);
  // The cell format may hide part of the value: 1.5 under a time format has a day, and 45000.25
  // under a date format has a time. Both switch to date and time so that editing does not lose the
  // hidden part.
  if (category == kCategoryTime && x >= 1) category = kCategoryDateTime;
  if (category == kCategoryDate && x - std::floor(x) >= 1e-10) category = kCategoryDateTime;
  int32_t order = DateOrder(req->locale);
  bool hour24 = req->locale != nullptr && req->locale->hour24 != 0;
  const wchar* format = nullptr;
  // Negative values skip the date and time formats and are offered as numbers.
  if (x >= 0 && category == kCategoryDateTime) {
    static const wchar* const k12[3] = {u"M/D/YYYY h:mm:ss AM/PM", u"D/M/YYYY h:mm:ss AM/PM", u"YYYY/M/D h:mm:ss AM/PM"};
    static const wchar* const k24[3] = {u"M/D/YYYY h:mm:ss", u"D/M/YYYY h:mm:ss", u"YYYY/M/D h:mm:ss"};
    format = hour24 ? k24[order] : k12[order];
  } else if (x >= 0 && category == kCategoryDate) {
    static const wchar* const kDates[3] = {u"M/D/YYYY", u"D/M/YYYY", u"YYYY/M/D"};
    format = kDates[order];
  } else if (x >= 0 && category == kCategoryTime) {
    format = hour24 ? u"h:mm:ss" : u"h:mm:ss AM/PM";
  }
  if (format != nullptr) {
    // The zeroed request has a width of 0, so the text cannot turn into "#" signs. The 1904 flag
    // can be passed on directly because it is the same bit for editing and display.
    value_display_req d{};
    d.operand = req->operand;
    d.format = format;
    d.flags = req->flags & kEdit1904;
    d.locale = req->locale;
    code_t rc = value_display_text(&d);
    req->text = d.text;
    return rc;
  }
  wchar buf[64];
  if (category == kCategoryPercent) {
    char narrow[48];
    if (x >= 1e250) std::snprintf(narrow, sizeof narrow, "0%%");
    else std::snprintf(narrow, sizeof narrow, "%.15g%%", x * 100);
    wchar dec = input_decimal_separator(req->locale);
    uint32_t i = 0;
    for (; narrow[i] != 0; ++i) buf[i] = narrow[i] == '.' ? dec : wchar(uint8_t(narrow[i]));
    buf[i] = 0;
  } else {
    NumberEditText(x, req->locale, buf, 64);
  }
  req->text = wstr_dup(buf);
  return req->text != nullptr ? kOk : kErrMemory;
}

code_t operand_edit_text(value_edit_req* req) {
  req->text = nullptr;
  const calc_operand* op = req->operand;
  if (op == nullptr || op->kind == kOperandArea) return kErrUnknown;
  // A parsed formula is written back from its parsed form and an unparsed one from its stored
  // text. An unparsed member of a shared formula has neither here, so the text of its cached value
  // is used.
  if (op->kind == kOperandFormula) {
    const formula& f = op->u.formula.f;
    if (formula_is_parsed(&f)) return formula_to_text(req->sheet, req->row, req->column, &f, &req->text, req->locale);
    if ((f.flags & kFormulaSharedMember) == 0) {
      req->text = wstr_dup(f.text != nullptr ? f.text : u"");
      return req->text != nullptr ? kOk : kErrMemory;
    }
  }
  return value_edit_text(req);
}

}  // namespace sheet
