// Typed input, display texts and edit texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/date_serial.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Plain copy of one parse result that outlives the C structure it came from. The content still
// owns its memory, so whoever receives an Input passes it to operand_free.
struct Input {
  code_t rc;
  calc_operand content;
  std::string format;
  uint32_t flags;
  uint32_t report;
};

// Turns UTF-8 test texts into the engine's UTF-16 call and back. The returned format is copied and
// its buffer freed here, while the content is handed on to the caller. A null current format stays
// a null pointer instead of becoming an empty string, so "no format given" remains a case of its
// own.
Input Parse(const char* text, const char* current = nullptr, const calc_locale* locale = nullptr) {
  std::u16string t = U16(text), c = current != nullptr ? U16(current) : u"";
  value_input in;
  Input r{};
  r.rc = value_parse_input(nullptr, 0, 0, current != nullptr ? c.c_str() : nullptr, t.c_str(), uint32_t(t.size()),
                           locale, &in, nullptr);
  r.content = in.content;
  r.format = in.format != nullptr ? U8(in.format) : "";
  r.flags = in.flags;
  r.report = in.report.kind;
  std::free(in.format);
  return r;
}

// Date fields count years from 1900 and months from 0, but days from 1: Serial(2000, 1, 13) fills
// in year 100, month 0, day 13.
double Serial(int y, int m, int d) {
  date_fields f;
  date_fields_init(&f);
  f.year = y - 1900;
  f.month = m - 1;
  f.day = d;
  return double(date_fields_to_serial(&f, 0));
}

// Dates typed without a year take the current one, so the expected value has to be worked out at
// run time, in local time.
int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

TEST(TypedInput, Table) {
  struct Case {
    const char* text;
    const char* current;
    char kind;  // 'i' integer, 'n' number, 's' text, 'b' boolean, 'e' error, '0' empty
    // Depends on kind: the number itself, 0 or 1 for a boolean, the error code for an error. Rows
    // of kind 's' and '0' don't use it.
    double value;
    const char* format;
  };
  int year = CurrentYear();
  // Rows that look alike differ on purpose. "5" alone under "0%" means 0.05, and "12" under "@"
  // stays text. Two-digit years split between 29 (2029) and 30 (1930). Grouping commas need three
  // digits after them, so "1,234%" is 12.34 but "1,23" is text. A clock time is a fraction of a
  // day: 12:30 PM is 0.5 plus 30 of 1440 minutes.
  const Case cases[] = {
      {"'TRUE", nullptr, 's', 0, "General"},
      {"TRUE", nullptr, 'b', 1, "General"},
      {"true", nullptr, 'b', 1, "General"},
      {"#N/A", nullptr, 'e', 42, "General"},
      {"1e3", nullptr, 'n', 1000, "0.00E+00"},
      {"12", "0.0", 'i', 12, "0.0"},
      {"-", nullptr, 's', 0, "General"},
      {"", nullptr, '0', 0, "General"},
      {"5%", nullptr, 'n', 0.05, "0%"},
      {"2.5%", nullptr, 'n', 0.025, "0.00%"},
      {"% 5", nullptr, 'n', 0.05, "0%"},
      {"1,234%", nullptr, 'n', 12.34, "0%"},
      {"5", "0%", 'n', 0.05, "0%"},
      {"1/2", nullptr, 'n', Serial(year, 1, 2), "M/D/YYYY"},
      {"1/2/29", nullptr, 'n', Serial(2029, 1, 2), "M/D/YYYY"},
      {"1/2/30", nullptr, 'n', Serial(1930, 1, 2), "M/D/YYYY"},
      {"13/1/2000", nullptr, 's', 0, "General"},
      {"12:30 PM", nullptr, 'n', 0.5 + 30.0 / 1440, "h:mm AM/PM"},
      {"13:00 PM", nullptr, 's', 0, "General"},
      {"12:00 AM", nullptr, 'n', 0, "h:mm AM/PM"},
      {"10:30:15", nullptr, 'n', (10 * 3600 + 30 * 60 + 15) / 86400.0, "h:mm:ss"},
      {"1/2/2000 10:30", nullptr, 'n', Serial(2000, 1, 2) + 10.5 / 24, "M/D/YYYY h:mm"},
      {"$1,234.50", nullptr, 'n', 1234.5, "$#,##0.00"},
      {"10\xE2\x82\xAC", nullptr, 'n', 10, "#,##0\\ [$\xE2\x82\xAC-1]"},
      {"\xC2\xA3" "7", nullptr, 'n', 7, "[$\xC2\xA3-809]#,##0"},
      {"1,234", nullptr, 'n', 1234, "#,##0"},
      {"1,234.5", nullptr, 'n', 1234.5, "#,##0.00"},
      {"1,23", nullptr, 's', 0, "General"},
      {"0x1A", nullptr, 's', 0, "General"},
      {"inf", nullptr, 's', 0, "General"},
      {"abc", "@", 's', 0, "@"},
      {"12", "@", 's', 0, "@"},
      {"99999999999", nullptr, 'n', 99999999999.0, "General"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Input r = Parse(c.text, c.current);
    // Leaves the test at the first failing return code, before the content is read.
    ASSERT_EQ(r.rc, kOk);
    const calc_value* v = operand_value(&r.content);
    switch (c.kind) {
      case 'i': EXPECT_EQ(v->kind, kValueInt); EXPECT_EQ(v->u.i, int32_t(c.value)); break;
      case 'n':
        // A whole number may arrive as either kind, so both pass and value_to_number brings them
        // to a double.
        EXPECT_TRUE(v->kind == kValueNumber || v->kind == kValueInt);
        // Times are fractions such as 30/1440 with no exact double, hence a tolerance; 1e-9 of a
        // day is below a tenth of a millisecond.
        EXPECT_NEAR(value_to_number(v), c.value, 1e-9);
        break;
      case 's': EXPECT_EQ(v->kind, kValueText); break;
      case 'b': EXPECT_EQ(v->kind, kValueBool); EXPECT_EQ(v->u.flag, uint8_t(c.value)); break;
      case 'e': EXPECT_EQ(v->kind, kValueError); EXPECT_EQ(v->u.error, uint32_t(c.value)); break;
      default: EXPECT_EQ(v->kind, kValueEmpty); break;
    }
    EXPECT_EQ(r.format, c.format);
    operand_free(&r.content);
  }
  // The table compares only the kind of a text. This checks that the leading apostrophe is taken
  // off the content and reported as a flag instead.
  Input forced = Parse("'TRUE");
  EXPECT_EQ(forced.flags, kInputForcedText);
  EXPECT_EQ(U8(operand_value(&forced.content)->u.text), "TRUE");
  operand_free(&forced.content);
}

TEST(TypedInput, LocalesAndFormulas) {
  // A copy, because date_order is changed below and the locale behind CommaLocale() must stay as
  // it is for other tests.
  calc_locale l = *CommaLocale();
  Input r = Parse("2,5", nullptr, &l);
  EXPECT_NEAR(value_to_number(operand_value(&r.content)), 2.5, 1e-12);
  operand_free(&r.content);
  r = Parse("1.234,5", nullptr, &l);
  EXPECT_NEAR(value_to_number(operand_value(&r.content)), 1234.5, 1e-12);
  // Only the typed text follows the locale. The format comes back in the neutral notation, with a
  // comma for groups and a point for decimals.
  EXPECT_EQ(r.format, "#,##0.00");
  operand_free(&r.content);
  // Day first: "13/1/2000", which is mere text in the table above because there is no month 13,
  // now reads as 13 January.
  l.date_order = 1;
  r = Parse("13/1/2000", nullptr, &l);
  EXPECT_NEAR(value_to_number(operand_value(&r.content)), Serial(2000, 1, 13), 1e-9);
  EXPECT_EQ(r.format, "D/M/YYYY");
  operand_free(&r.content);
  // Year first, with the same expected day as before.
  l.date_order = 2;
  r = Parse("2000/1/13", nullptr, &l);
  EXPECT_NEAR(value_to_number(operand_value(&r.content)), Serial(2000, 1, 13), 1e-9);
  operand_free(&r.content);
  // Formulas: parsed, or refused with the report set and code 0.
  r = Parse("=1+2");
  // A formula is told apart by the kind of the operand itself, not by the kind of a value inside
  // it.
  EXPECT_EQ(r.content.kind, kOperandFormula);
  operand_free(&r.content);
  r = Parse("=1+");
  // The missing right-hand operand is not a failure of the call: the code stays kOk and only the
  // report tells that the formula was refused.
  EXPECT_EQ(r.rc, kOk);
  EXPECT_NE(r.report, 0u);
  r = Parse("==1");
  EXPECT_EQ(operand_value(&r.content)->kind, kValueText);
  operand_free(&r.content);
  // Builders with formulas turned off keep the text and receive the format.
  input_builders b{};
  b.no_formulas = 1;
  // The format goes into this buffer when builders are passed, so it has to be initialised before
  // the call and freed by the test afterwards.
  ASSERT_EQ(wstrbuf_init(&b.format), kOk);
  value_input in;
  ASSERT_EQ(value_parse_input(nullptr, 0, 0, nullptr, u"=A1", 3, nullptr, &in, &b), kOk);
  EXPECT_EQ(operand_value(&in.content)->kind, kValueText);
  EXPECT_EQ(std::u16string(b.format.text, b.format.length), u"General");
  operand_free(&in.content);
  wstrbuf_free(&b.format);
}

TEST(TypedInput, Grouped) {
  // The stop character is one that may end the number besides the end of the text; 0 means there
  // is none.
  struct Case { const char16_t* text; wchar stop; bool valid; double v; };
  // Valid text needs at least one separator and exactly three digits after each: "1234" has none,
  // "1,23" and "1,2345" have the wrong count, ",234" lacks a first group and "1,234," a last one.
  // A trailing blank is accepted.
  const Case cases[] = {{u"1,234", 0, true, 1234},       {u"12,345,678.25", 0, true, 12345678.25},
                        {u"1,234 ", 0, true, 1234},      {u"1,23", 0, false, 0},
                        {u"1,2345", 0, false, 0},        {u",234", 0, false, 0},
                        {u"1234", 0, false, 0},          {u"1,234%", u'%', true, 1234},
                        {u"1,234,", 0, false, 0}};
  for (const Case& c : cases) {
    double v = 0;
    // Starts as nonzero, so a valid row passes only if the parser really writes 0.
    uint8_t invalid = 9;
    ASSERT_EQ(value_parse_grouped(c.text, c.stop, &v, nullptr, &invalid), kOk);
    EXPECT_EQ(invalid == 0, c.valid) << U8(c.text);
    if (c.valid) { EXPECT_DOUBLE_EQ(v, c.v) << U8(c.text); }
  }
}

// Edit text of a number under a format. A null result comes back as "<null>", which keeps it
// distinct from an empty text.
std::string EditText(double v, const char* format, const calc_locale* locale = nullptr) {
  calc_operand op;
  operand_init_number(&op, v);
  std::u16string f = U16(format);
  value_edit_req req{};
  req.operand = &op;
  req.format = f.c_str();
  req.locale = locale;
  EXPECT_EQ(operand_edit_text(&req), kOk);
  std::string out = req.text != nullptr ? U8(req.text) : "<null>";
  std::free(req.text);
  return out;
}

TEST(EditText, NumbersDatesPercent) {
  EXPECT_EQ(EditText(0.5, "General", CommaLocale()), "0,5");
  // The sum is 0.30000000000000004 as a double; the edit text keeps 15 significant digits, which
  // leaves 0.3.
  EXPECT_EQ(EditText(0.1 + 0.2, "General"), "0.3");
  EXPECT_EQ(EditText(1234.5678, "#,##0.00"), "1234.5678");
  EXPECT_EQ(EditText(-2.5, "General"), "-2.5");
  EXPECT_EQ(EditText(123456789012.0, "General"), "123456789012");
  // Small numbers are written out in full while that stays short; 1.5e-20 on the next line changes
  // to an exponent.
  EXPECT_EQ(EditText(1.5e-7, "General"), "0.00000015");
  EXPECT_EQ(EditText(1.5e-20, "General"), "1.5e-20");
  EXPECT_EQ(EditText(0.25, "0%"), "25%");
  EXPECT_EQ(EditText(39448, "m/d/yyyy"), "1/1/2008");
  // The format shows only the date, but .75 of a day is 18:00. The edit text adds the time,
  // otherwise opening and entering the cell again would lose it.
  EXPECT_EQ(EditText(39448.75, "m/d/yyyy"), "1/1/2008 6:00:00 PM");
  EXPECT_EQ(EditText(0.75, "h:mm"), "6:00:00 PM");
  // With a whole day in the serial the date must appear even under a time format; 0.75 above has
  // none and shows the time alone.
  EXPECT_EQ(EditText(1.75, "h:mm"), "1/1/1900 6:00:00 PM");
  calc_locale l = *CommaLocale();
  // Both settings change, but 1 January reads the same in either order, so the visible difference
  // is 18:00:00 in place of 6:00:00 PM.
  l.hour24 = 1;
  l.date_order = 1;
  EXPECT_EQ(EditText(39448.75, "m/d/yyyy", &l), "1/1/2008 18:00:00");
  // Texts, errors, booleans, empty, an apostrophe on request, areas refused.
  calc_operand op;
  operand_init_text(&op, wstr_dup(u"abc"));
  value_edit_req req{};
  req.operand = &op;
  req.flags = kEditApostrophe;
  ASSERT_EQ(operand_edit_text(&req), kOk);
  EXPECT_EQ(U8(req.text), "'abc");
  std::free(req.text);
  operand_free(&op);
  operand_init_empty(&op);
  // The apostrophe flag is still set, yet an empty operand gives no text at all, not a lone
  // apostrophe.
  ASSERT_EQ(operand_edit_text(&req), kOk);
  EXPECT_EQ(req.text, nullptr);
  area_ref area{};
  ASSERT_EQ(operand_init_area(&op, &area), kOk);
  EXPECT_EQ(operand_edit_text(&req), kErrUnknown);
  operand_free(&op);
}

// A number of up to 15 significant digits, at every magnitude, typed back from its edit text
// is the same double, bit for bit (in the format its typing gave and in General, with "." and
// "," as decimal separator); small fixed-point texts keep every digit.
TEST(EditText, NumbersOfEveryMagnitudeReadBackBitForBit) {
  const char* mantissas[] = {"1", "1.5", "3.4342650336", "9.87654321012345", "2.71828182845905", "7.0000000000001"};
  const calc_locale* locales[] = {nullptr, CommaLocale()};
  for (int exponent = -300; exponent <= 300; ++exponent) {
    for (const char* mantissa : mantissas) {
      for (double sign : {1.0, -1.0}) {
        // Converted once from decimal text. Multiplying the mantissa by a power of ten would round
        // a second time and could miss the double nearest to the typed digits.
        double v = sign * std::strtod((std::string(mantissa) + "e" + std::to_string(exponent)).c_str(), nullptr);
        for (const calc_locale* locale : locales) {
          for (const char* format : {"General", "0.00E+00"}) {
            std::string text = EditText(v, format, locale);
            Input back = Parse(text.c_str(), format, locale);
            ASSERT_EQ(back.rc, kOk) << text;
            const calc_value* got = operand_value(&back.content);
            ASSERT_TRUE(got != nullptr && (got->kind == kValueNumber || got->kind == kValueInt)) << text;
            double d = value_to_number(got);
            uint64_t a = 0, b = 0;
            // Compares the bit patterns, so a difference in the last bit already fails.
            std::memcpy(&a, &v, 8);
            std::memcpy(&b, &d, 8);
            EXPECT_EQ(a, b) << mantissa << "e" << exponent << " " << format << ": " << text;
            operand_free(&back.content);
          }
        }
      }
    }
  }
  // The fuzz target's reproducer: "0.0343426503e-10" typed, opened and entered again.
  Input typed = Parse("0.0343426503e-10");
  ASSERT_EQ(typed.rc, kOk);
  EXPECT_EQ(typed.format, "0.00E+00");
  double v = value_to_number(operand_value(&typed.content));
  // The two leading zeros move into the exponent: 0.0343426503e-10 is 3.43426503e-12.
  EXPECT_EQ(EditText(v, "0.00E+00"), "3.43426503e-12");
  // Fixed texts that keep the digits stay fixed.
  EXPECT_EQ(EditText(1.23456789e-6, "General"), "0.00000123456789");
  EXPECT_EQ(EditText(0.000123456789012345, "General"), "0.000123456789012345");
}

// Each edit text typed back gives the value and the format category.
TEST(EditText, TypedBackGivesValueAndCategory) {
  const double values[] = {0, 1, -1, 0.5, 1234.5678, 1e-5, 3.14159265358979, 123456.789, 2147483647.0, 1e15, 0.1 + 0.2};
  const char* formats[] = {"General", "0.00", "0%", "0.00%", "m/d/yyyy", "h:mm:ss", "m/d/yyyy h:mm"};
  const calc_locale* locales[] = {nullptr, CommaLocale()};
  for (const calc_locale* locale : locales) {
    for (const char* format : formats) {
      uint32_t category = numfmt_category(U16(format).c_str());
      for (double v : values) {
        // Date formats skip -1, 2147483647 and 1e15; those without a pure time category also skip
        // the values below 1.
        if (category >= kCategoryDate && category <= kCategoryDateTime) {
          // Serials below 1 show day 0 of January 1900, which is no date to type.
          if (v < 0 || v >= 2958466 || (category != kCategoryTime && v < 1)) continue;
          // The edit text goes no finer than seconds. 1234.5678 is 106666657.92 seconds and
          // becomes 106666658 before it is divided back into days.
          v = std::fabs(std::round(v * 86400)) / 86400;  // whole seconds
        }
        std::string text = EditText(v, format, locale);
        Input back = Parse(text.c_str(), format, locale);
        SCOPED_TRACE(text + " " + format);
        ASSERT_EQ(back.rc, kOk);
        const calc_value* got = operand_value(&back.content);
        EXPECT_TRUE(got->kind == kValueNumber || got->kind == kValueInt);
        EXPECT_TRUE(number_equal_15_digits(value_to_number(got), v)) << value_to_number(got) << " vs " << v;
        uint32_t back_category = numfmt_category(U16(back.format).c_str());
        // Percent and plain formats must keep their category. Under a date format the edit text
        // may gain a time, so any date or time category will do.
        if (category == kCategoryPercent || category == kCategoryOther) {
          EXPECT_EQ(back_category, category);
        } else {
          EXPECT_TRUE(back_category >= kCategoryDate && back_category <= kCategoryDateTime);
        }
        operand_free(&back.content);
      }
    }
  }
}

TEST(DisplayText, FitsColumnWithHashes) {
  calc_operand op;
  operand_init_number(&op, 123456789);
  font_render font{};
  font.height = 200;
  font.name = u"Arial";
  value_display_req req{};
  req.operand = &op;
  req.format = u"#,##0";
  req.font = &font;
  // Integer division gives 444. "123,456,789" is wider than that, so the space is filled with as
  // many signs as fit.
  req.width = 200 * 1139 * 4 / 2048;  // four digits
  ASSERT_EQ(value_display_text(&req), kOk);
  EXPECT_EQ(U8(req.text), "####");
  std::free(req.text);
  req.format = u"[Red]0";
  // Width 0 sets no limit, so the whole number appears. The colour shows up in the result flags,
  // not in the text.
  req.width = 0;
  ASSERT_EQ(value_display_text(&req), kOk);
  EXPECT_EQ(U8(req.text), "123456789");
  EXPECT_EQ(req.result_flags & kDisplayColoured, kDisplayColoured);
  std::free(req.text);
  calc_operand text;
  operand_init_text(&text, wstr_dup(u"a long text never turns into signs"));
  req.operand = &text;
  req.width = 10;
  ASSERT_EQ(value_display_text(&req), kOk);
  EXPECT_EQ(U8(req.text), "a long text never turns into signs");
  std::free(req.text);
  operand_free(&text);
}

TEST(FormattedText, ReadsBackAsTheFormatShows) {
  calc_operand c;
  // One operand serves all the calls below, each replacing the last result; the "zzz" case depends
  // on finding the earlier "x" still there.
  operand_init_empty(&c);
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"1/1/2008", u"m/d/yyyy", &c), kOk);
  EXPECT_DOUBLE_EQ(value_to_number(operand_value(&c)), 39448);
  // Under "0%" the sign matters: "25%" is expected to give 25, while a bare "25" is divided by 100
  // and gives 0.25.
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"25%", u"0%", &c), kOk);
  EXPECT_DOUBLE_EQ(value_to_number(operand_value(&c)), 25);
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"25", u"0%", &c), kOk);
  EXPECT_DOUBLE_EQ(value_to_number(operand_value(&c)), 0.25);
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"'x", u"@", &c), kOk);
  EXPECT_EQ(U8(operand_value(&c)->u.text), "x");
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"zzz", u"0.00", &c), kOk);
  EXPECT_EQ(U8(operand_value(&c)->u.text), "x");  // unrecognised: unchanged
  // Empty text does clear the operand, unlike text that isn't recognised.
  ASSERT_EQ(value_parse_formatted(nullptr, nullptr, u"", u"0.00", &c), kOk);
  EXPECT_EQ(operand_value(&c)->kind, kValueEmpty);
}

}  // namespace
}  // namespace sheet_test
