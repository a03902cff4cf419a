/*
 * Checks how a format choice (kind, decimals, separators, colours, currency, date or time style)
 * becomes number format text, and how that text is read back. A test fills the start choice and
 * own text of a fmtcat_model, calls fmtcat_build with a choice, then reads the text. Choices equal
 * to the start yield the own text, while others get a generated one. The round-trip test feeds
 * generated text to the number format parser and compares choices with fmtcat_equal, which the
 * tests expect to ignore fields the kind does not use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/engine/format_categories.h"
#include "sheet/formula/number_format.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"

namespace sheet_test {
namespace {

using namespace sheet;

fmtcat_choice Choice(uint32_t kind, uint8_t decimals = 0, uint8_t sep = 0, uint8_t red = 0,
                     uint8_t paren = 0, uint32_t currency = 0, uint32_t date = 0, uint32_t time = 0) {
  return fmtcat_choice{kind, decimals, sep, red, paren, currency, date, time};
}

// The start is Text, so for another kind the result has to be generated and cannot be the cell's
// own "@". The text is converted before the local model goes out of scope.
std::string Built(const fmtcat_choice& c) {
  fmtcat_model m{};
  m.start = Choice(kFmtcatText);
  m.own_text = u"@";
  m.last = m.start;  // the dialog starts on the cell's own category
  fmtcat_build(&m, &c);
  const wchar* t = nullptr;
  fmtcat_text(&m, &t);
  return U8(t);
}

TEST(FormatCategories, TextsOfEveryKind) {
  // Red or parentheses add a second section for negatives: two decimals, separator and red give
  // "#,##0.00;[Red]#,##0.00". With parentheses the positive section ends in "_)", which reserves
  // the width of the closing parenthesis so digits line up. Currency rows group thousands although
  // sep is 0, and the indices uint32_t(-1) and 69 must give the same dollar sign as row 0.
  struct Case {
    fmtcat_choice choice;
    const char* text;
  } cases[] = {
      {Choice(0), "General"},
      {Choice(kFmtcatGeneral), "General"},
      {Choice(kFmtcatNumber, 2, 1, 1), "#,##0.00;[Red]#,##0.00"},
      {Choice(kFmtcatNumber, 0, 0, 0, 1), "0_);(0)"},
      {Choice(kFmtcatNumber, 1, 0, 1, 1), "0.0_);[Red](0.0)"},
      {Choice(kFmtcatNumber, 3), "0.000"},
      {Choice(kFmtcatCurrency, 2, 0, 0, 1, 0), "$#,##0.00_);($#,##0.00)"},
      {Choice(kFmtcatCurrency, 2, 0, 0, 0, 28), "#,##0.00\\ [$\xE2\x82\xAC-40C]"},
      {Choice(kFmtcatCurrency, 0, 0, 0, 0, 22), "[$\xE2\x82\xAC-413]\\ #,##0"},
      {Choice(kFmtcatCurrency, 0, 0, 0, 0, uint32_t(-1)), "$#,##0"},
      {Choice(kFmtcatCurrency, 0, 0, 0, 0, 69), "$#,##0"},
      {Choice(kFmtcatCurrency, 2, 0, 1, 0, 68), "#,##0.00\\ [$z\xC5\x82-415];[Red]#,##0.00\\ [$z\xC5\x82-415]"},
      {Choice(kFmtcatDate, 0, 0, 0, 0, 0, 0), "M/D;@"},
      {Choice(kFmtcatDate, 0, 0, 0, 0, 0, 7), "DD/MM/YYYY;@"},
      {Choice(kFmtcatTime, 0, 0, 0, 0, 0, 0, 0), "h:mm AM/PM;@"},
      {Choice(kFmtcatTime, 0, 0, 0, 0, 0, 0, 7), "[h]:mm:ss;@"},
      {Choice(kFmtcatPercentage, 0), "0%"},
      {Choice(kFmtcatPercentage, 2), "0.00%"},
      {Choice(kFmtcatScientific, 0), "0.E+00"},
      {Choice(kFmtcatScientific, 2), "0.00E+00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Built(c.choice), c.text);
}

TEST(FormatCategories, TheCellsOwnCategoryKeepsItsOwnText) {
  fmtcat_model m{};
  m.start = Choice(kFmtcatNumber, 2, 1);
  m.own_text = u"#,##0.00 \"units\"";  // not a text this dialog builds
  m.last = m.start;
  const wchar* t = nullptr;
  fmtcat_build(&m, &m.start);
  fmtcat_text(&m, &t);
  EXPECT_EQ(U8(t), "#,##0.00 \"units\"");
  fmtcat_choice percent = Choice(kFmtcatPercentage, 1);
  fmtcat_build(&m, &percent);
  fmtcat_text(&m, &t);
  EXPECT_EQ(U8(t), "0.0%");
  // Back to the starting choice (other fields that the kind does not use may differ).
  fmtcat_choice back = m.start;
  back.date_style = 5;
  fmtcat_build(&m, &back);
  fmtcat_text(&m, &t);
  EXPECT_EQ(U8(t), "#,##0.00 \"units\"");
}

TEST(FormatCategories, Equality) {
  // The temporaries live until the end of the full expression, so their addresses stay valid
  // during the call.
  EXPECT_TRUE(fmtcat_equal(&(const fmtcat_choice&)Choice(0), &(const fmtcat_choice&)Choice(1)));
  // Only the kind and date_style 2 agree here, and that is enough for two dates to be equal.
  fmtcat_choice a = Choice(kFmtcatDate, 3, 1, 1, 1, 5, 2, 4), b = Choice(kFmtcatDate, 0, 0, 0, 0, 0, 2, 0);
  EXPECT_TRUE(fmtcat_equal(&a, &b));
  b.date_style = 3;
  EXPECT_FALSE(fmtcat_equal(&a, &b));
  fmtcat_choice c = Choice(kFmtcatCurrency, 2, 0, 0, 0, 3), d = c;
  // The separator does not count for currency, whose text is grouped either way, but it does for
  // Number below.
  d.thousands = 1;
  EXPECT_TRUE(fmtcat_equal(&c, &d));
  d.currency = 4;
  EXPECT_FALSE(fmtcat_equal(&c, &d));
  fmtcat_choice n = Choice(kFmtcatNumber, 2), m2 = n;
  m2.thousands = 1;
  EXPECT_FALSE(fmtcat_equal(&n, &m2));
}

// The texts built classify back to the category and options they were built from.
TEST(FormatCategories, BuiltTextsClassifyBackToTheirChoice) {
  std::vector<fmtcat_choice> choices;
  for (uint8_t d : {0, 1, 2, 5})
    for (uint8_t sep : {0, 1})
      for (uint8_t red : {0, 1})
        for (uint8_t paren : {0, 1}) choices.push_back(Choice(kFmtcatNumber, d, sep, red, paren));
  // The remainders vary the options along with the row: row 10 gets one decimal and parentheses,
  // row 15 no decimals, red and parentheses.
  for (uint32_t cur = 0; cur < kCurrencyRows; ++cur)
    choices.push_back(Choice(kFmtcatCurrency, cur % 3, 0, cur % 2, cur % 5 == 0, cur));
  for (uint32_t ds = 0; ds < 8; ++ds) choices.push_back(Choice(kFmtcatDate, 0, 0, 0, 0, 0, ds));
  for (uint32_t ts = 0; ts < 8; ++ts) choices.push_back(Choice(kFmtcatTime, 0, 0, 0, 0, 0, 0, ts));
  for (uint8_t d : {0, 1, 3}) {
    choices.push_back(Choice(kFmtcatPercentage, d));
    choices.push_back(Choice(kFmtcatScientific, d));
  }
  choices.push_back(Choice(kFmtcatText));
  choices.push_back(Choice(kFmtcatGeneral));
  for (const fmtcat_choice& c : choices) {
    fmtcat_model m{};
    m.start = m.last = Choice(kFmtcatText, 9);
    m.start.kind = m.last.kind = 99;  // a start no choice equals
    fmtcat_build(&m, &c);
    numfmt_info info;
    numfmt_info_init(&info);
    numfmt_info_from_code(&info, m.text, nullptr);
    // Both sections' options are read from the first half, including the red and parentheses of
    // negatives.
    const numfmt_half& h = info.half[0];
    // The classifier reads "0.E+00" (scientific without decimals, the point written) as a
    // custom code; every other text the dialog builds classifies back.
    if (c.kind == kFmtcatScientific && c.decimals == 0) {
      EXPECT_EQ(h.kind, kNumfmtCustom);
      continue;
    }
    fmtcat_choice back = Choice(h.kind, uint8_t(h.decimals), h.thousands, h.negative_red,
                                h.negative_parens, uint32_t(h.currency_row), h.date_style,
                                h.time_style);
    EXPECT_TRUE(fmtcat_equal(&back, &c)) << U8(m.text) << " kind " << h.kind << " decimals "
                                         << h.decimals << " red " << int(h.negative_red)
                                         << " parens " << int(h.negative_parens) << " currency "
                                         << h.currency_row;
  }
}

// Every currency's symbol, and long decimals fit the model's text.
TEST(FormatCategories, CurrencyTableAndLongTexts) {
  uint32_t after = 0, spaced = 0;
  for (uint32_t i = 0; i < kCurrencyRows; ++i) {
    uint32_t flags = 0;
    const wchar* s = fmtcat_currency_symbol(i, &flags);
    ASSERT_NE(s, nullptr);
    // Bit 0 of the flags is counted as after, bit 1 as spaced; the totals below must follow any
    // change to the table.
    after += flags & 1;
    spaced += (flags >> 1) & 1;
  }
  EXPECT_EQ(after, 28u);
  EXPECT_EQ(spaced, 48u);
  // 255 is the most decimals a uint8_t can hold. Each section takes 20 characters plus 255 zeros,
  // and the remaining signs take 10, so 2 * 275 + 10 = 560 characters must fit uncut.
  std::string t = Built(Choice(kFmtcatCurrency, 255, 0, 1, 1, 63));
  EXPECT_EQ(t.size(), 2 * (std::string("[$SFr.-100C]\\ #,##0.").size() + 255) + std::string("_);[Red]()").size());
}

}  // namespace
}  // namespace sheet_test
