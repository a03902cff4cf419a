// Number texts in every numbering format, their bounds, and the default list levels.
#include <gtest/gtest.h>

#include <string>

#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/ListNumbers.h"

namespace word {
namespace {

// Checks list number texts and default level settings against expected values, largely held in
// case tables. Formatted seeds a VString, has the formatter append to it and reads the result
// through Units, which converts a copy because its argument is const and turns a null pointer into
// an empty string. The level tests read raw buffers instead, cut by LevelText at the returned
// length. Several outputs start at odd values such as 99, 7 or 77, which shows whether the call
// wrote them.
std::u16string Units(const VString& text) {
  VString copy;
  copy.Assign(text);
  copy.ConvertTo(kVStringUtf16LE);
  const char16_t* wide = copy.GetWide();
  return wide == nullptr ? std::u16string() : std::u16string(wide, copy.GetLength());
}

std::u16string Formatted(uint32_t number, int32_t format, const char16_t* before = u"") {
  VString text;
  EXPECT_EQ(text.SetWideZ(before, kVStringUtf16LE), kOk);
  EXPECT_EQ(FormatListNumber(number, format, &text), kOk);
  return Units(text);
}

TEST(ListNumberTextTest, EveryFormat) {
  struct Case {
    uint32_t number;
    int32_t format;
    const char16_t* text;
  };
  // Letters repeat rather than count in base 26: 28 is one round of 26 plus 2, so B is written
  // twice, and 53 is two rounds plus 1, giving aaa. Zero gives A in letters but an empty text in
  // Roman. Ordinals look at the last two digits, so 111 takes th although 121 takes st. Format 9
  // and the bullet format fall back to decimal.
  const Case kCases[] = {
      {0, kNumberDecimal, u"0"},          {4294967295u, kNumberDecimal, u"4294967295"},
      {7, kNumberNone, u""},              {42, 9, u"42"},
      {42, kNumberBullet, u"42"},         {3999, kNumberUpperRoman, u"MMMCMXCIX"},
      {4000, kNumberUpperRoman, u"MMMM"}, {1994, kNumberLowerRoman, u"mcmxciv"},
      {0, kNumberUpperRoman, u""},        {1, kNumberUpperLetter, u"A"},
      {26, kNumberUpperLetter, u"Z"},     {27, kNumberUpperLetter, u"AA"},
      {28, kNumberUpperLetter, u"BB"},    {52, kNumberLowerLetter, u"zz"},
      {53, kNumberLowerLetter, u"aaa"},   {0, kNumberUpperLetter, u"A"},
      {1, kNumberOrdinal, u"1st"},        {2, kNumberOrdinal, u"2nd"},
      {3, kNumberOrdinal, u"3rd"},        {4, kNumberOrdinal, u"4th"},
      {11, kNumberOrdinal, u"11th"},      {12, kNumberOrdinal, u"12th"},
      {13, kNumberOrdinal, u"13th"},      {111, kNumberOrdinal, u"111th"},
      {121, kNumberOrdinal, u"121st"},    {22, kNumberOrdinal, u"22nd"},
      {0, kNumberOrdinal, u"0th"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Formatted(c.number, c.format), std::u16string(c.text))
        << c.number << " in format " << c.format;
  }
}

// FormatListNumber appends, so a longer text can be built up piece by piece, and kNumberNone adds
// nothing. FormatDecimal can't stand in for it there.
TEST(ListNumberTextTest, AppendsToTheGivenText) {
  EXPECT_EQ(Formatted(3, kNumberLowerRoman, u"1."), u"1.iii");
  EXPECT_EQ(Formatted(2, kNumberNone, u"x"), u"x");
  VString text;
  ASSERT_EQ(text.SetWideZ(u"old", kVStringUtf16LE), kOk);
  ASSERT_EQ(FormatDecimal(12, &text), kOk);
  EXPECT_EQ(Units(text), u"12");  // decimal replaces
}

// Start values near 2^32 must not make texts of millions of letters.
TEST(ListNumberTextTest, HugeRomanAndLetterNumbersStayBounded) {
  for (int32_t format : {kNumberUpperRoman, kNumberLowerRoman, kNumberUpperLetter,
                         kNumberLowerLetter}) {
    // Written out, 1000000 would need 1000 M's and 4294967295 about 165 million letters, so all
    // four formats switch to decimal digits for these numbers.
    for (uint32_t number : {4294967295u, 4294967294u, 2147483648u, 1000000u}) {
      const std::u16string text = Formatted(number, format);
      EXPECT_LE(text.size(), kMaxNumberTextLength);
      EXPECT_EQ(text, Formatted(number, kNumberDecimal)) << number;
    }
  }
  // The largest texts still written as letters.
  EXPECT_EQ(Formatted(240000, kNumberUpperRoman), std::u16string(240, u'M'));
  // 6630 is 255 full rounds of 26, hence 255 Z's. The next number would need 256 A's and comes out
  // as decimal.
  EXPECT_EQ(Formatted(255 * 26, kNumberUpperLetter), std::u16string(255, u'Z'));
  EXPECT_EQ(Formatted(255 * 26 + 1, kNumberUpperLetter), u"6631");
}

// The length is needed because a level text holds the level number itself as a character: at level
// 0 that is a zero unit, where a terminated string would end.
std::u16string LevelText(const char16_t* text, uint32_t length) {
  return std::u16string(text, length);
}

TEST(DefaultListLevelsTest, NumberedLevels) {
  struct Case {
    uint32_t style, level;
    int32_t format;
    char16_t after;
    uint8_t alignment;
  };
  // The style picks the format only at level 0. Deeper rows repeat 0, 4, 2 by level modulo 3, so
  // style 3 at level 4 gives 4 just as style 0 at level 1 does. Style 7 leaves the format at 99
  // but still sets text and alignment.
  const Case kCases[] = {
      {0, 0, 0, u'.', 0}, {1, 0, 0, u')', 0}, {2, 0, 1, u'.', 2}, {3, 0, 3, u'.', 0},
      {4, 0, 4, u')', 0}, {7, 0, 99, u'.', 0}, {0, 1, 4, u'.', 0}, {3, 4, 4, u'.', 0},
      {0, 2, 2, u'.', 2}, {2, 8, 2, u'.', 2}, {1, 3, 0, u'.', 0},  {0, 6, 0, u'.', 0},
  };
  for (const Case& c : kCases) {
    int32_t format = 99;
    uint8_t alignment = 7;
    char16_t text[kDefaultLevelTextSize] = {};
    uint32_t length = 0;
    ASSERT_EQ(DefaultNumberLevelText(c.style, c.level, &format, &alignment, text, &length), kOk);
    EXPECT_EQ(format, c.format) << c.style << "/" << c.level;
    EXPECT_EQ(alignment, c.alignment) << c.style << "/" << c.level;
    EXPECT_EQ(LevelText(text, length), (std::u16string{static_cast<char16_t>(c.level), c.after}));
  }
  const int32_t kFirst[9] = {-360, -360, -180, -360, -360, -180, -360, -360, -180};
  // Level 9 is past the last default level and gets the indents of level 0, 720 and -360. Up to
  // level 8 the left indent grows by 720 a level.
  for (uint32_t level = 0; level <= 9; ++level) {
    DParaFormat format;
    ASSERT_EQ(DefaultNumberLevelIndent(0, level, &format), kOk);
    const uint32_t at = level > 8 ? 0 : level;
    EXPECT_EQ(format.left_indent_, 720 * static_cast<int32_t>(at + 1));
    EXPECT_EQ(static_cast<int32_t>(format.first_line_), kFirst[at]);
    EXPECT_TRUE(format.IsSpecified(kParaLeftIndent) && format.IsSpecified(kParaFirstLine) &&
                format.IsSpecified(kParaHanging));
  }
  DParaFormat style2;
  DefaultNumberLevelIndent(2, 0, &style2);
  EXPECT_EQ(static_cast<int32_t>(style2.first_line_), -180);
}

std::string FontName(const DCharFormat& format) {
  return std::string(format.font_name_.GetNarrow(), format.font_name_.GetByteLength());
}

TEST(DefaultListLevelsTest, BulletLevels) {
  struct Case {
    uint32_t style, level;
    char16_t bullet;
    const char* font;
  };
  // The style counts at level 0, the level modulo 3 below it. Past level 8 the character is again
  // that of the style at level 0 but the font is Symbol, so 216 of style 3 changes from Wingdings
  // to Symbol.
  const Case kCases[] = {
      {0, 1, 111, "Courier New"}, {5, 4, 111, "Courier New"}, {0, 2, 167, "Wingdings"},
      {0, 8, 167, "Wingdings"},   {1, 3, 183, "Symbol"},      {0, 0, 183, "Symbol"},
      {1, 0, 111, "Courier New"}, {2, 0, 167, "Wingdings"},   {3, 0, 216, "Wingdings"},
      {4, 0, 252, "Wingdings"},   {3, 9, 216, "Symbol"},      {1, 12, 111, "Symbol"},
  };
  for (const Case& c : kCases) {
    char16_t text[kDefaultLevelTextSize] = {};
    uint32_t length = 0;
    ASSERT_EQ(DefaultBulletLevelText(c.style, c.level, text, &length), kOk);
    EXPECT_EQ(LevelText(text, length), std::u16string(1, c.bullet)) << c.style << "/" << c.level;
    DParaFormat paragraph;
    DCharFormat character;
    ASSERT_EQ(DefaultBulletLevelFormat(c.style, c.level, &paragraph, &character), kOk);
    EXPECT_EQ(FontName(character), c.font) << c.style << "/" << c.level;
    EXPECT_TRUE(character.IsSpecified(kCharFontName));
    EXPECT_EQ(character.explicit_font_, 1);
    // Unlike the numbered levels, bullets don't fall back past level 8: level 12 is indented by
    // 720 * 13 = 9360.
    EXPECT_EQ(paragraph.left_indent_, 720 * static_cast<int32_t>(c.level + 1));
    EXPECT_EQ(static_cast<int32_t>(paragraph.first_line_), -360);
  }
}

TEST(DefaultListLevelsTest, OutlineLevels) {
  auto text_of = [](uint32_t style, uint32_t level, int32_t* format, uint8_t* alignment) {
    char16_t text[kDefaultLevelTextSize] = {};
    uint32_t length = 0;
    EXPECT_EQ(DefaultOutlineLevelText(style, level, format, alignment, text, &length), kOk);
    return LevelText(text, length);
  };
  const int32_t kFormats[5][9] = {{0, 4, 2, 0, 4, 2, 0, 4, 2}, {0, 4, 2, 0, 4, 2, 0, 4, 2},
                                  {0, 0, 0, 0, 0, 0, 0, 0, 0}, {23, 23, 23, 23, 23, 23, 23, 23, 23},
                                  {1, 3, 0, 4, 0, 4, 2, 4, 2}};
  for (uint32_t style = 0; style < 5; ++style) {
    for (uint32_t level = 0; level < 9; ++level) {
      int32_t format = 99;
      uint8_t alignment = 7;
      text_of(style, level, &format, &alignment);
      EXPECT_EQ(format, kFormats[style][level]) << style << "/" << level;
      // Style 4 also uses formats 1 and 2 yet keeps alignment 0, so the format alone doesn't
      // decide the alignment.
      const bool right = style == 0 && (format == 1 || format == 2);
      EXPECT_EQ(alignment, right ? 2 : 0) << style << "/" << level;
    }
  }
  int32_t f = 0;
  uint8_t a = 0;
  const char16_t p4 = 4;
  EXPECT_EQ(text_of(1, 1, &f, &a), (std::u16string{1, u')'}));
  EXPECT_EQ(text_of(1, 4, &f, &a), (std::u16string{u'(', p4, u')'}));
  EXPECT_EQ(text_of(1, 7, &f, &a), (std::u16string{7, u'.'}));
  // Style 2 strings together the levels from 0 on, two units each, so level 2 takes 6 units. At
  // level 11 that count reaches 24, and the last check expects exactly the buffer size.
  EXPECT_EQ(text_of(2, 2, &f, &a), (std::u16string{0, u'.', 1, u'.', 2, u'.'}));
  EXPECT_EQ(text_of(3, 0, &f, &a), std::u16string(1, 118));
  EXPECT_EQ(text_of(3, 5, &f, &a), std::u16string(1, 216));
  EXPECT_EQ(text_of(3, 4, &f, &a), std::u16string(1, 168));
  EXPECT_EQ(text_of(4, 3, &f, &a), (std::u16string{3, u')'}));
  EXPECT_EQ(text_of(6, 4, &f, &a), (std::u16string{u'(', p4, u')'}));
  // Beyond level 8.
  f = 77;
  // Past level 8 style 0 leaves the format alone, so 77 survives, while style 5 still sets one.
  EXPECT_EQ(text_of(0, 9, &f, &a), (std::u16string{9, u'.'}));
  EXPECT_EQ(f, 77);
  EXPECT_EQ(text_of(5, 10, &f, &a), (std::u16string{u'(', 10, u')'}));
  EXPECT_EQ(f, 2);
  EXPECT_EQ(text_of(2, 11, &f, &a).size(), kDefaultLevelTextSize);  // never past the buffer
}

TEST(DefaultListLevelsTest, OutlineIndentsAndFonts) {
  struct Case {
    uint32_t style, level;
    int32_t left, first;
    const char* font;  // style 3 only
  };
  // Style 3 indents by 360 a level, so level 4 gives 360 * 5 = 1800. In style 2 the hanging part
  // grows with the level, from 360 to 1440, and level 9 falls back to the values of level 0.
  const Case kCases[] = {
      {1, 0, 360, -360, nullptr},    {3, 4, 1800, -360, "Symbol"},  {3, 5, 2160, -360, "Wingdings"},
      {3, 0, 360, -360, "Wingdings"}, {2, 0, 360, -360, nullptr},   {2, 3, 1728, -648, nullptr},
      {2, 8, 4320, -1440, nullptr},  {2, 9, 360, -360, nullptr},    {0, 0, 0, 0, nullptr},
      {4, 3, 2160, 0, nullptr},      {0, 9, 0, 0, nullptr},
  };
  for (const Case& c : kCases) {
    DParaFormat paragraph;
    DCharFormat character;
    ASSERT_EQ(DefaultOutlineLevelFormat(c.style, c.level, &paragraph, &character), kOk);
    EXPECT_EQ(paragraph.left_indent_, c.left) << c.style << "/" << c.level;
    EXPECT_EQ(static_cast<int32_t>(paragraph.first_line_), c.first) << c.style << "/" << c.level;
    if (c.font != nullptr) {
      EXPECT_EQ(FontName(character), c.font);
    } else {
      // Rows without a font must leave the name unspecified, not merely empty.
      EXPECT_FALSE(character.IsSpecified(kCharFontName));
    }
  }
}

}  // namespace
}  // namespace word
