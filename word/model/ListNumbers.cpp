/*
 * Writes list numbers as text and supplies the starting text, number format, alignment, indents
 * and bullet font of a new list level. FormatListNumber has one formatter fill a local string and
 * appends it to the caller's text only once that has succeeded. The default-level functions work
 * in pairs that keep no state: one writes the level text, the other the paragraph indents and, for
 * bullets, the font. A pair must be called with the same style and level, because a bullet code
 * gives the intended sign only in its matching font.
 */
#include "word/model/ListNumbers.h"

#include <string>

#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {

namespace {

// No length is passed, so the text ends at the terminator of c_str() and units must hold no zero
// unit.
QRESULT AppendUnits(const std::u16string& units, VString* text) {
  return text->AppendWide(units.c_str(), kVStringUtf16LE);
}

std::u16string DecimalUnits(uint32_t number) {
  // Ten digits are enough for the largest 32-bit number, 4294967295. They come out lowest first
  // and are reversed below; the do-while makes zero give "0" rather than an empty text.
  char16_t digits[10];
  uint32_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + number % 10);
    number /= 10;
  } while (number != 0);
  std::u16string units;
  while (count != 0) units.push_back(digits[--count]);
  return units;
}

struct RomanPiece {
  uint32_t value;
  const char* upper;
  const char* lower;
};
// The values must stay in descending order with the subtractive pairs among them, since
// FormatRoman takes the largest piece that fits each time: 1994 gives M, CM, XC, IV.
constexpr RomanPiece kRoman[] = {
    {1000, "M", "m"}, {900, "CM", "cm"}, {500, "D", "d"}, {400, "CD", "cd"}, {100, "C", "c"},
    {90, "XC", "xc"}, {50, "L", "l"},    {40, "XL", "xl"}, {10, "X", "x"},   {9, "IX", "ix"},
    {5, "V", "v"},    {4, "IV", "iv"},   {1, "I", "i"},
};

// A negative first_line hangs the first line to the left of the left indent; it is stored as its
// unsigned bit pattern, so -360 becomes 0xFFFFFE98. All three properties are marked as specified,
// whatever the sign.
void SetSpecifiedIndents(DParaFormat* format, int32_t left, int32_t first_line) {
  format->left_indent_ = left;
  format->first_line_ = static_cast<uint32_t>(first_line);
  format->SetSpecified(kParaLeftIndent, true);
  format->SetSpecified(kParaFirstLine, true);
  format->SetSpecified(kParaHanging, true);
}

// The format is marked only after the name has been stored, so a failure leaves its flags as they
// were.
QRESULT SetFontName(DCharFormat* format, const char* name) {
  QRESULT result = format->font_name_.SetNarrow(name, kVStringNotSet, kVStringWindows1252);
  if (result != kOk) return result;
  format->SetSpecified(kCharFontName, true);
  format->explicit_font_ = 1;
  return kOk;
}

// The placeholder of a level followed by one character.
void PlaceholderThen(uint32_t level, char16_t after, char16_t* text, uint32_t* length) {
  // The unit's value is the level itself, not a digit character. Level 0 therefore writes a zero
  // unit, and the text must be measured by its length, never by a terminator.
  text[0] = static_cast<char16_t>(level);
  text[1] = after;
  *length = 2;
}

void Bracketed(uint32_t level, char16_t* text, uint32_t* length) {
  text[0] = u'(';
  text[1] = static_cast<char16_t>(level);
  text[2] = u')';
  *length = 3;
}

// Levels 1 to 8 have fixed signs that repeat every three levels, and the style matters only at
// level 0; a level above 8 is treated as 0. The codes belong to the fonts chosen in
// DefaultBulletLevelFormat (111 to Courier New, for example), so change both together.
char16_t BulletCharacter(uint32_t style, uint32_t level) {
  switch (level % 9 == level ? level : 0) {
    case 1: case 4: case 7: return 111;
    case 2: case 5: case 8: return 167;
    case 3: case 6: return 183;
    default: break;
  }
  switch (style) {
    case 0: return 183;
    case 1: return 111;
    case 2: return 167;
    case 3: return 216;
    default: return 252;
  }
}

}  // namespace

QRESULT FormatDecimal(uint32_t number, VString* text) {
  const std::u16string units = DecimalUnits(number);
  return text->SetWide(units.c_str(), static_cast<uint32_t>(units.size()), kVStringUtf16LE);
}

// Appends to the text, unlike FormatDecimal and FormatOrdinal, which replace it. Zero matches no
// piece and adds nothing. From 241000 on, the length bound (241 + 15 = 256) exceeds 255 and
// decimal digits are written.
QRESULT FormatRoman(uint32_t number, bool upper, VString* text) {
  // Only the thousands repeat without bound; the rest is at most 15 letters.
  if (number / 1000 + 15 > kMaxNumberTextLength) return AppendUnits(DecimalUnits(number), text);
  std::u16string units;
  for (const RomanPiece& piece : kRoman) {
    while (number >= piece.value) {
      for (const char* c = upper ? piece.upper : piece.lower; *c != 0; ++c) units.push_back(*c);
      number -= piece.value;
    }
  }
  return AppendUnits(units, text);
}

// Past 26 the same letter is repeated instead of counting in two letters: 27 gives "AA", 28 "BB"
// and 53 "AAA". Zero is written like 1. From 6631 on, 256 letters would be needed, so decimal
// digits are used.
QRESULT FormatAlphabetic(uint32_t number, bool upper, VString* text) {
  const uint32_t index = number == 0 ? 0 : (number - 1) % 26;
  const uint32_t repeats = number == 0 ? 1 : (number - 1) / 26 + 1;
  if (repeats > kMaxNumberTextLength) return AppendUnits(DecimalUnits(number), text);
  const std::u16string units(repeats, static_cast<char16_t>((upper ? u'A' : u'a') + index));
  return AppendUnits(units, text);
}

QRESULT FormatOrdinal(uint32_t number, VString* text) {
  std::u16string units = DecimalUnits(number);
  const uint32_t last_two = number % 100;
  const char16_t* suffix = u"th";
  // 11, 12 and 13 keep "th" in every hundred, hence the test on the last two digits: 21 gives
  // "21st" but 111 gives "111th".
  if (last_two < 11 || last_two > 13) {
    switch (number % 10) {
      case 1: suffix = u"st"; break;
      case 2: suffix = u"nd"; break;
      case 3: suffix = u"rd"; break;
      default: break;
    }
  }
  units += suffix;
  return text->SetWide(units.c_str(), static_cast<uint32_t>(units.size()), kVStringUtf16LE);
}

QRESULT FormatListNumber(uint32_t number, int32_t format, VString* text) {
  if (format == kNumberNone) return kOk;
  VString own;
  // The local string starts as an empty UTF-16 text because the roman and letter formatters append
  // to what is there.
  QRESULT result = own.SetWide(u"", 0, kVStringUtf16LE);
  if (result != kOk) return result;
  switch (format) {
    case kNumberUpperRoman:
    case kNumberLowerRoman:
      result = FormatRoman(number, format == kNumberUpperRoman, &own);
      break;
    case kNumberUpperLetter:
    case kNumberLowerLetter:
      result = FormatAlphabetic(number, format == kNumberUpperLetter, &own);
      break;
    case kNumberOrdinal:
      result = FormatOrdinal(number, &own);
      break;
    default:
      result = FormatDecimal(number, &own);
      break;
  }
  if (result != kOk) return result;
  // Roman zero ends here with an empty string, and the caller's text stays unchanged.
  if (own.GetLength() == 0) return kOk;
  result = own.ConvertTo(kVStringUtf16LE);
  return result != kOk ? result : text->Append(own);
}

QRESULT DefaultNumberLevelText(uint32_t style, uint32_t level, int32_t* number_format,
                               uint8_t* alignment, char16_t* level_text, uint32_t* length) {
  char16_t after = u'.';
  // Only level 0 depends on the style; the deeper levels cycle through lower letter, lower roman
  // and decimal. The format must hold a value on entry, since a style above 4 keeps it and the
  // alignment below is derived from it.
  switch (level) {
    case 0:
      switch (style) {
        case 0: *number_format = kNumberDecimal; break;
        case 1: *number_format = kNumberDecimal; after = u')'; break;
        case 2: *number_format = kNumberUpperRoman; break;
        case 3: *number_format = kNumberUpperLetter; break;
        case 4: *number_format = kNumberLowerLetter; after = u')'; break;
        default: break;
      }
      break;
    case 1: case 4: case 7: *number_format = kNumberLowerLetter; break;
    case 2: case 5: case 8: *number_format = kNumberLowerRoman; break;
    case 3: case 6: *number_format = kNumberDecimal; break;
    default: break;
  }
  PlaceholderThen(level, after, level_text, length);
  const bool roman = *number_format == kNumberUpperRoman || *number_format == kNumberLowerRoman;
  *alignment = roman ? kLevelAlignRight : kLevelAlignLeft;
  return kOk;
}

QRESULT DefaultNumberLevelIndent(uint32_t style, uint32_t level, DParaFormat* format) {
  if (level > 8) level = 0;
  int32_t first_line = -360;
  // The smaller hang goes to the same levels that DefaultNumberLevelText makes roman and
  // right-aligned. Level 2 gets a left indent of 2160 and a first line of -180.
  if (level == 2 || level == 5 || level == 8 || (level == 0 && style == 2)) first_line = -180;
  SetSpecifiedIndents(format, 720 * static_cast<int32_t>(level + 1), first_line);
  return kOk;
}

QRESULT DefaultBulletLevelText(uint32_t style, uint32_t level, char16_t* level_text,
                               uint32_t* length) {
  level_text[0] = BulletCharacter(style, level);
  *length = 1;
  return kOk;
}

QRESULT DefaultBulletLevelFormat(uint32_t style, uint32_t level, DParaFormat* paragraph,
                                 DCharFormat* character) {
  SetSpecifiedIndents(paragraph, 720 * static_cast<int32_t>(level + 1), -360);
  const char* font = "Symbol";
  switch (level) {
    case 1: case 4: case 7: font = "Courier New"; break;
    case 2: case 5: case 8: font = "Wingdings"; break;
    case 3: case 6: font = "Symbol"; break;
    case 0: font = style == 0 ? "Symbol" : style == 1 ? "Courier New" : "Wingdings"; break;
    default: break;
  }
  return SetFontName(character, font);
}

QRESULT DefaultOutlineLevelText(uint32_t style, uint32_t level, int32_t* number_format,
                                uint8_t* alignment, char16_t* level_text, uint32_t* length) {
  // The first row serves styles 0 and 1, the second style 2, and the third the styles from 4 up.
  // The entries are number format values, so 0, 4, 2 is decimal, lower letter, lower roman.
  static constexpr int32_t kFormats[3][9] = {
      {0, 4, 2, 0, 4, 2, 0, 4, 2},
      {0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 3, 0, 4, 0, 4, 2, 4, 2},
  };
  const bool deep = level > 8;
  switch (style) {
    case 0:
      PlaceholderThen(level, u'.', level_text, length);
      if (!deep) *number_format = kFormats[0][level];
      break;
    case 1:
      if (deep) break;
      if (level <= 2) {
        PlaceholderThen(level, u')', level_text, length);
      } else if (level <= 5) {
        Bracketed(level, level_text, length);
      } else {
        PlaceholderThen(level, u'.', level_text, length);
      }
      *number_format = kFormats[0][level];
      break;
    case 2: {
      // Beyond level 8 the text still counts nine placeholders: the buffer holds no more.
      const uint32_t last = deep ? 8 : level;
      // Each level repeats the numbers of the levels above it: level 2 writes the units 0 . 1 . 2
      // . with length 6, which reads "1.2.3." when those levels stand at 1, 2 and 3. Level 8 fills
      // all 18 units of the buffer.
      for (uint32_t n = 0; n <= last; ++n) {
        level_text[2 * n] = static_cast<char16_t>(n);
        level_text[2 * n + 1] = u'.';
      }
      *length = 2 * (last + 1);
      if (!deep) *number_format = kFormats[1][level];
      break;
    }
    case 3: {
      static constexpr char16_t kBullets[9] = {118, 216, 167, 183, 168, 216, 167, 183, 168};
      level_text[0] = deep ? 118 : kBullets[level];
      *length = 1;
      if (!deep) *number_format = kNumberBullet;
      break;
    }
    default:
      if (deep || level >= 4) {
        Bracketed(level, level_text, length);
      } else {
        PlaceholderThen(level, level == 3 ? u')' : u'.', level_text, length);
      }
      *number_format = deep ? kNumberLowerRoman : kFormats[2][level];
      break;
  }
  // Roman numbers are right-aligned in style 0 only; the other styles stay left-aligned even where
  // they use roman.
  const bool roman = *number_format == kNumberUpperRoman || *number_format == kNumberLowerRoman;
  *alignment = style == 0 && roman ? kLevelAlignRight : kLevelAlignLeft;
  return kOk;
}

QRESULT DefaultOutlineLevelFormat(uint32_t style, uint32_t level, DParaFormat* paragraph,
                                  DCharFormat* character) {
  // Left indent and first line add up to where the number starts, 360 further for each level: 792
  // - 432 = 360, 1224 - 504 = 720. The hang widens with depth to make room for the longer number,
  // so edit the two tables together.
  static constexpr int32_t kLeft[9] = {360, 792, 1224, 1728, 2232, 2736, 3240, 3744, 4320};
  static constexpr int32_t kFirst[9] = {-360, -432, -504, -648, -792, -936, -1080, -1224, -1440};
  const int32_t n = static_cast<int32_t>(level);
  if (style == 1 || style == 3) {
    SetSpecifiedIndents(paragraph, 360 * (n + 1), -360);
  } else if (style == 2) {
    const uint32_t at = level > 8 ? 0 : level;
    SetSpecifiedIndents(paragraph, kLeft[at], kFirst[at]);
  } else {
    SetSpecifiedIndents(paragraph, level >= 1 && level <= 8 ? 720 * n : 0, 0);
  }
  if (style != 3) return kOk;
  // For levels 0 to 8 this choice matches the bullet codes of style 3 in DefaultOutlineLevelText;
  // a code changed there needs its font checked here.
  const bool wingdings = level <= 2 || level == 5 || level == 6;
  return SetFontName(character, wingdings ? "Wingdings" : "Symbol");
}

}  // namespace word
