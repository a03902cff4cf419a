// Number-format codes: parsing, classification, the currency table and rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Converts the code to UTF-16, renders into a fixed buffer of kNumfmtOutSize units and returns
// UTF-8, so expectations can be plain literals. A caller that passes no colour array still needs
// four writable bytes behind the pointer, hence the scratch col. The value goes through the plain
// renderer, which takes no font or width; GeneralFitsWidth calls numfmt_render for those.
std::string Render(double v, const char* code, const calc_locale* locale = nullptr, uint8_t* colour = nullptr,
                   uint8_t date1904 = 0) {
  std::u16string c = U16(code);
  wchar out[kNumfmtOutSize];
  uint8_t col[4];
  numfmt_render_plain(v, date1904, locale, c.c_str(), out, colour != nullptr ? colour : col);
  return U8(out);
}

// One descriptor serves all the parses, so each parsed code is freed before the next parse
// overwrites d. Colours and conditions are taken out of a section's text, while elapsed-time and
// currency brackets stay in it.
TEST(NumberFormatParse, SectionsColoursConditions) {
  numfmt_desc d;
  ASSERT_EQ(numfmt_parse(u"[Red]0.00;[Blue](0.00)", &d), kOk);
  EXPECT_EQ(U8(d.sections[0].text), "0.00");
  EXPECT_EQ(U8(d.sections[1].text), "(0.00)");
  EXPECT_TRUE(d.sections[0].has_color);
  // Bytes 1 to 3 are red, green and blue: [Red] sets byte 1 and [Blue] byte 3.
  EXPECT_EQ(d.sections[0].color[1], 255);
  EXPECT_EQ(d.sections[0].color[3], 0);
  EXPECT_EQ(d.sections[1].color[3], 255);
  EXPECT_EQ(d.sections[1].color[1], 0);
  numfmt_free(&d);

  ASSERT_EQ(numfmt_parse(u"0;-0;\"zero\"", &d), kOk);
  EXPECT_EQ(U8(d.sections[0].text), "0");
  EXPECT_EQ(U8(d.sections[1].text), "-0");
  numfmt_free(&d);

  // The condition leaves the text, and a code with one section leaves the next section's text
  // null.
  ASSERT_EQ(numfmt_parse(u"[>100]0.0", &d), kOk);
  EXPECT_EQ(U8(d.sections[0].text), "0.0");
  EXPECT_EQ(d.sections[1].text, nullptr);
  numfmt_free(&d);

  ASSERT_EQ(numfmt_parse(u"[B]0", &d), kOk);  // a one-letter prefix of Black
  EXPECT_TRUE(d.sections[0].has_color);
  // Black has all three channels at zero, so only has_color tells it from a section without a
  // colour.
  EXPECT_EQ(d.sections[0].color[1] + d.sections[0].color[2] + d.sections[0].color[3], 0);
  numfmt_free(&d);

  ASSERT_EQ(numfmt_parse(u"[h]:mm:ss", &d), kOk);
  EXPECT_TRUE(d.sections[0].elapsed);
  EXPECT_TRUE(d.sections[0].date_time);
  EXPECT_EQ(U8(d.sections[0].text), "[h]:mm:ss");
  numfmt_free(&d);

  ASSERT_EQ(numfmt_parse(u"h:mm AM/PM", &d), kOk);
  EXPECT_TRUE(d.sections[0].ampm);
  numfmt_free(&d);
  ASSERT_EQ(numfmt_parse(u"# ?/?", &d), kOk);
  EXPECT_TRUE(d.sections[0].fraction);
  EXPECT_FALSE(d.sections[0].date_time);
  numfmt_free(&d);
  ASSERT_EQ(numfmt_parse(u"[$\u20AC-2] #,##0", &d), kOk);  // currency brackets stay
  EXPECT_EQ(U8(d.sections[0].text), U8(u"[$\u20AC-2] #,##0"));
  numfmt_free(&d);
  // A null code is accepted and yields no section text.
  ASSERT_EQ(numfmt_parse(nullptr, &d), kOk);
  EXPECT_EQ(d.sections[0].text, nullptr);
}

TEST(NumberFormatInfo, Kinds) {
  struct Case {
    const char16_t* code;
    uint32_t kind, decimals;
    bool thousands, red, parens;
    int32_t currency;
    uint32_t style;  // date or time style
  };
  // Near neighbours fix the limits of each kind: $#,##0.00 is currency row 0, but $0.00 without
  // grouping is custom and reports 0 decimals. Likewise [h]:mm:ss is a time and mm:ss is custom.
  // Currency -1 means no currency row.
  const Case cases[] = {
      {u"General", kNumfmtGeneral, 0, false, false, false, -1, 0},
      {u"@", kNumfmtText, 0, false, false, false, -1, 0},
      {u"0%", kNumfmtPercent, 0, false, false, false, -1, 0},
      {u"0.000%", kNumfmtPercent, 3, false, false, false, -1, 0},
      {u"0.00E+00", kNumfmtScientific, 2, false, false, false, -1, 0},
      {u"#,##0.00_);[Red](#,##0.00)", kNumfmtNumber, 2, true, true, true, -1, 0},
      {u"#,##0", kNumfmtNumber, 0, true, false, false, -1, 0},
      {u"0.0", kNumfmtNumber, 1, false, false, false, -1, 0},
      {u"$#,##0.00", kNumfmtCurrency, 2, true, false, false, 0, 0},
      {u"$0.00", kNumfmtCustom, 0, false, false, false, -1, 0},
      {u"[$\u20AC-2] #,##0", kNumfmtCurrency, 0, true, false, false, 24, 0},
      {u"mm:ss", kNumfmtCustom, 0, false, false, false, -1, 0},
      {u"[h]:mm:ss", kNumfmtTime, 0, false, false, false, -1, 7},
      {u"h:mm\\ AM/PM", kNumfmtTime, 0, false, false, false, -1, 0},
      {u"DD/MM/YYYY", kNumfmtDate, 0, false, false, false, -1, 7},
      {u"m/d/yyyy", kNumfmtDate, 0, false, false, false, -1, 3},
      {u"0;0;0", kNumfmtCustom, 0, false, false, false, -1, 0},
  };
  for (const Case& c : cases) {
    numfmt_info info;
    numfmt_info_from_code(&info, c.code, nullptr);
    SCOPED_TRACE(U8(c.code));
    EXPECT_EQ(info.half[0].kind, c.kind);
    EXPECT_EQ(info.half[0].decimals, c.decimals);
    EXPECT_EQ(info.half[0].thousands != 0, c.thousands);
    EXPECT_EQ(info.half[0].negative_red != 0, c.red);
    EXPECT_EQ(info.half[0].negative_parens != 0, c.parens);
    EXPECT_EQ(info.half[0].currency_row, c.currency);
    // The style column means something for dates and times only; other rows hold 0 there, which is
    // not compared.
    if (c.kind == kNumfmtDate) {
      EXPECT_EQ(info.half[0].date_style, c.style);
    }
    if (c.kind == kNumfmtTime) {
      EXPECT_EQ(info.half[0].time_style, c.style);
    }
    EXPECT_EQ(info.half[1].kind, info.half[0].kind);
  }
}

TEST(NumberFormatInfo, BuiltinsCurrencyAndCategories) {
  // A copy, so that the changed date order stays inside this test. Order 1 puts the day first in
  // built-in format 14; without a locale the month comes first.
  calc_locale l = *CommaLocale();
  l.date_order = 1;
  EXPECT_EQ(U8(numfmt_builtin_text(14, &l)), "D/M/YYYY");
  EXPECT_EQ(U8(numfmt_builtin_text(14, nullptr)), "M/D/YYYY");
  EXPECT_EQ(numfmt_builtin_text(30, nullptr), nullptr);
  EXPECT_EQ(numfmt_builtin_text(50, nullptr), nullptr);
  // Starts at a value the lookup must replace, so the 3 below shows that flags was written.
  uint32_t flags = 9;
  EXPECT_EQ(U8(numfmt_currency_symbol(25, &flags)), U8(u"[$\u20AC-1]"));
  EXPECT_EQ(flags, 3u);
  EXPECT_EQ(numfmt_currency_symbol(69, &flags), nullptr);
  EXPECT_EQ(numfmt_currency_symbol(-1, &flags), nullptr);
  uint32_t len = 0;
  EXPECT_EQ(numfmt_match_currency(u"[$kr.-40f] 0", &len), 53);
  // The length covers the bracket alone: [$kr.-40f] is ten characters, without the space and digit
  // after it.
  EXPECT_EQ(len, 10u);
  // Five units are skipped: a space, a backslash with its escaped space, and an underscore with
  // its bracket. The 0 stops the scan.
  EXPECT_EQ(numfmt_skip_padding(u" \\ _)0"), 5u);
  struct Cat { const char16_t* code; uint32_t cat; };
  // Categories are broader than the kinds above: mm:ss is a time here although
  // numfmt_info_from_code calls it custom.
  const Cat cats[] = {{u"0%", kCategoryPercent}, {u"m/d/yyyy", kCategoryDate}, {u"h:mm", kCategoryTime},
                      {u"mm:ss", kCategoryTime}, {u"m/d/yyyy h:mm", kCategoryDateTime},
                      {u"[h]", kCategoryTime}, {u"#,##0", kCategoryOther}, {u"General", kCategoryOther}};
  for (const Cat& c : cats) EXPECT_EQ(numfmt_category(c.code), c.cat) << U8(c.code);
}

TEST(NumberFormatRender, Table) {
  struct Case {
    double v;
    const char* code;
    const char* want;
  };
  // Some results look odd but are the engine's rules. 2 in # ?/? keeps four spaces, one literal
  // and three for the empty fraction. 12345678901234567890 keeps 16 digits, cut and not rounded,
  // then zeros. Serial 60 is 29 February 1900. A negative value shown by a second section gets no
  // minus sign of its own, so -3 gives 3.
  const Case cases[] = {
      {1234.5, "#,##0.00", "1,234.50"},
      {-1234.5, "#,##0.00;(#,##0.00)", "(1,234.50)"},
      {-1234.5, "#,##0.00", "-1,234.50"},
      {0.125, "0.0#", "0.13"},
      {1.5, "0.##", "1.5"},
      {2, "0.##", "2."},
      {1.25, "# ?/?", "1 1/4"},
      {1.25, "?/?", "5/4"},
      {2, "# ?/?", "2    "},
      {0.5, "0%", "50%"},
      {123456, "0.00E+00", "1.23E+05"},
      {12345, "0E+00", "1.E+04"},
      {1e150, "0.00E+00", "1.00E+150"},
      {123456789, "000-00-0000", "123-45-6789"},
      {5551234567.0, "(###) ###-####", "(555) 123-4567"},
      {1.5, "[h]:mm", "36:00"},
      {0.75, "h:mm AM/PM", "6:00 PM"},
      {0.25, "h:mm AM/PM", "6:00 AM"},
      {0.25, "hh:mm", "06:00"},
      {39448, "dddd, mmmm d, yyyy", "Tuesday, January 1, 2008"},
      {39448, "d-mmm-yy", "1-Jan-08"},
      {39448.5, "m/d/yyyy h:mm:ss", "1/1/2008 12:00:00"},
      {60, "d mmm yyyy", "29 Feb 1900"},
      {0, "d mmm yyyy", "0 Jan 1900"},
      {0.000694444, "mm:ss", "01:00"},
      {1234.567, "#,##0", "1,235"},
      {0.5, "#.00", ".50"},
      {7, "00000", "00007"},
      {-3, "0;[Red]0", "3"},
      {3, "\"Total: \"0", "Total: 3"},
      {3, "0_)", "3 "},
      {1234567.891, "General", "1234567.891"},
      {1e12, "General", "1E+12"},
      {12.5, "0.0 \"kg\"", "12.5 kg"},
      {1234.5, "[$\u20AC-2] #,##0.00", "\u20AC 1,234.50"},
      {0.5, "0.0General", "0.50.5"},
      {1e20, "0", "100000000000000000000"},
      {12345678901234567890.0, "0", "12345678901234560000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.v, c.code), c.want) << c.code << " of " << c.v;
}

TEST(NumberFormatRender, FillsAndLocale) {
  EXPECT_EQ(Render(-1, "m/d/yyyy"), std::string(252, '#'));
  // Serial 2958465 is 31 December 9999, so this is the first day past the last date.
  EXPECT_EQ(Render(2958466, "m/d/yyyy"), std::string(252, '#'));
  EXPECT_EQ(Render(1e300, "#,##0"), std::string(252, '#'));
  // The percent scaling makes this 1e253, a number of 254 digits.
  EXPECT_EQ(Render(1e251, "0%"), std::string(252, '#'));
  // Found by the fuzzer: values no cell holds, and elapsed hours past any date.
  EXPECT_EQ(Render(NAN, "# ?/?"), std::string(252, '#'));
  EXPECT_EQ(Render(INFINITY, "General"), std::string(252, '#'));
  EXPECT_EQ(Render(2.4e301, "[h]:mm"), std::string(252, '#'));
  EXPECT_EQ(Render(0.5, "General", CommaLocale()), "0,5");
  EXPECT_EQ(Render(1234.5, "#,##0.00", CommaLocale()), "1.234,50");
  // Byte 0 says whether the section used set a colour. The array is reused on purpose: 3 takes the
  // uncoloured first section, and the renderer must put the 255 left by -3 back to 0.
  uint8_t colour[4];
  EXPECT_EQ(Render(-3, "0;[Red]0", nullptr, colour), "3");
  EXPECT_EQ(colour[0], 255);
  EXPECT_EQ(colour[1], 255);
  EXPECT_EQ(Render(3, "0;[Red]0", nullptr, colour), "3");
  EXPECT_EQ(colour[0], 0);
  // 1904 system: serial 0 is 1 January 1904.
  EXPECT_EQ(Render(0, "yyyy-mm-dd", nullptr, nullptr, 1), "1904-01-01");
  // A long literal is cut at the buffer, never past it.
  std::string big = "\"" + std::string(2000, 'x') + "\"0";
  // One unit is kept for the terminator. Each x is one byte in UTF-8, so the byte count equals the
  // unit count.
  EXPECT_EQ(Render(1, big.c_str()).size(), kNumfmtOutSize - 1);
}

TEST(NumberFormatRender, GeneralFitsWidth) {
  wchar out[kNumfmtOutSize];
  uint8_t colour[4];
  // 10-point sans: a digit is 1139/2048 em.
  font_render font{};
  font.height = 200;
  font.name = u"Arial";
  // Room for twelve digits, 1335 after the division and the added 1, so the ten characters of the
  // full value fit.
  uint32_t wide = 200 * 1139 * 12 / 2048 + 1;
  numfmt_render(3.14159265, 0, wide, &font, nullptr, u"General", out, colour);
  EXPECT_EQ(U8(out), "3.14159265");
  // Room for five digits, 556 units: four digits and the point fit, so the value is rounded to
  // 3.142.
  uint32_t narrow = 200 * 1139 * 5 / 2048;
  numfmt_render(3.14159265, 0, narrow, &font, nullptr, u"General", out, colour);
  EXPECT_EQ(U8(out), "3.142");
  // About ten digits of room for a twelve-digit whole number, which therefore turns to scientific
  // form. Only the start is compared, leaving the number of decimals open.
  numfmt_render(123456789012.0, 0, narrow * 2, &font, nullptr, u"General", out, colour);
  EXPECT_EQ(U8(out).substr(0, 3), "1.2");
}

TEST(NumberFormatFraction, ContinuedFraction) {
  int32_t n = 0, d = 0;
  numfmt_fraction(0.333333333333, 9, &n, &d);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 3);
  // The convergents of pi are 3, 22/7, 333/106, 355/113 and 103993/33102; 355/113 is the last with
  // a denominator up to 1000.
  numfmt_fraction(3.14159265358979, 1000, &n, &d);
  EXPECT_EQ(n, 355);
  EXPECT_EQ(d, 113);
  // The sign is carried by the numerator.
  numfmt_fraction(-0.5, 9, &n, &d);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(d, 2);
  numfmt_fraction(1e15, 9, &n, &d);  // past 32 bits: the previous convergent stays
  EXPECT_EQ(d, 1);
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// Splits one line at commas outside quotes, so a,"b,""c" gives a and b,"c. Spaces are kept, and an
// empty line gives one empty field. The test below also uses it on the script's list of numbers.
std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one; the extra step of i consumes its
      // second half.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') field += line[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // No comma follows the last field, so it is added here.
  out.push_back(field);
  return out;
}

// Where the engine's rules differ from LibreOffice's rendering, by code.
const char* LibreOfficeRule(const std::string& code, double v) {
  // The first matching rule wins, so rules for exact codes come before those for whole categories.
  if (code == "0.##" && v == std::floor(v)) return "the point stays after a whole number";
  if (code == "000-00-0000" || code == "00000") return "digit templates truncate and show no sign";
  if (code == "mm:ss" && v != std::floor(v)) return "mm after no hour is the month";
  if ((code == "?/?" || code == "# ?/?") && v != std::floor(v)) return "fractions of up to 10^n denominators";
  if ((code == "# ?/?" || code == "?/?") && v == std::floor(v)) return "a whole number's fraction is spaces";
  uint32_t category = numfmt_category(U16(code).c_str());
  // This range test relies on the time category lying between date and date-time.
  bool dated = category >= kCategoryDate && category <= kCategoryDateTime;
  if (dated && (v < 0 || v >= 2958466)) return "date and time fields of values below 0 or from 2958466 fill with #";
  // Both calendars agree from serial 61, 1 March 1900; at 60 the engine shows 29 February and
  // LibreOffice 28 February. Pure times show no date and are left out.
  if (dated && category != kCategoryTime && v < 61)
    return "the 1900 system counts 29 February 1900 (LibreOffice's days start on 30 December 1899)";
  // The fraction 0.5678 is 49057.92 seconds, 13:37:37.92, which rounds to 13:37:38.
  if (code == "h:mm:ss" && v == 1234.5678) return "times round to the nearest second";
  if (code == "General") return "General keeps ten significant digits, LibreOffice fits its column";
  return nullptr;
}

// format_grid.xlsx (make_format_book.py) rendered by LibreOffice "as shown" into
// format_grid.csv: each cell rendered by the engine equals it, or differs by a listed rule.
TEST(NumberFormatRender, EqualsLibreOfficeText) {
  // The data beside this source (ctest also names the source folder in QRN_SOURCE_DIR).
  const char* root = std::getenv("QRN_SOURCE_DIR");
  std::string dir = root != nullptr ? std::string(root) + "/sheet/formula/tests/data/"
                                    : std::filesystem::path(__FILE__).parent_path().string() + "/data/";
  std::ifstream csv(dir + "format_grid.csv"), script(dir + "make_format_book.py");
  ASSERT_TRUE(csv && script);
  // The codes and values as the script lists them.
  std::string text((std::istreambuf_iterator<char>(script)), std::istreambuf_iterator<char>());
  auto list = [&](const std::string& name) {
    size_t a = text.find(name + " = [");
    // Codes contain closing brackets themselves, as in [h], so the list's end is a bracket
    // followed by a line break.
    size_t b = text.find("]\n", a);
    return text.substr(a + name.size() + 4, b - a - name.size() - 4);
  };
  std::vector<std::string> codes;
  std::string cl = list("CODES");
  for (size_t i = cl.find('"'); i != std::string::npos; i = cl.find('"', i + 1)) {
    std::string code;
    size_t j = i + 1;
    for (; j < cl.size() && cl[j] != '"'; ++j) {
      // Drops the backslash and keeps the next character, which is right for escaped quotes and
      // backslashes only; an escape such as \n would come out as the letter n.
      if (cl[j] == '\\' && j + 1 < cl.size()) ++j;
      code += cl[j];
    }
    codes.push_back(code);
    // Continues from the closing quote, so the next search finds the following string's opening
    // quote.
    i = j;
  }
  std::vector<double> values;
  // strtod skips the space that follows each comma.
  for (const std::string& f : CsvFields(list("VALUES"))) values.push_back(std::strtod(f.c_str(), nullptr));
  // Both counts must change with the script's lists; they also catch a list that was cut out
  // wrongly.
  ASSERT_EQ(codes.size(), 34u);
  ASSERT_EQ(values.size(), 11u);
  std::string line;
  int same = 0, listed = 0;
  // Rows pair with codes and columns with values purely by position, so the CSV must keep the
  // script's order.
  for (size_t r = 0; r < codes.size() && std::getline(csv, line); ++r) {
    std::vector<std::string> shown = CsvFields(line);
    ASSERT_EQ(shown.size(), values.size()) << line;
    for (size_t c = 0; c < values.size(); ++c) {
      std::string ours = Render(values[c], codes[r].c_str());
      if (ours == shown[c]) {
        ++same;
      } else if (LibreOfficeRule(codes[r], values[c]) != nullptr) {
        // A rule is asked for only once the texts differ, so this counts real differences.
        ++listed;
      } else {
        ADD_FAILURE() << codes[r] << " of " << values[c] << ": ours " << ours << ", LibreOffice " << shown[c];
      }
    }
  }
  std::printf("rendered as LibreOffice shows %d, by a listed rule %d\n", same, listed);
}

}  // namespace
}  // namespace sheet_test
