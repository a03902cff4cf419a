/*
 * Builds a bullet's text as prefix, number and suffix from a table of sixteen schemes.
 * FormatAutoNumber looks up the scheme, passes the number to the formatter for its form and joins
 * the pieces in a scratch string, so the caller's string is touched only after every part has
 * succeeded. The formatters can also be called directly; each appends through AppendNarrow, which
 * enforces the length limit.
 */
#include "slides/ppt/BulletAutoNumber.h"

#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

namespace {

enum class NumberForm { kArabic, kLowerLetters, kUpperLetters, kLowerRoman, kUpperRoman };

struct Scheme {
  const char* prefix;
  NumberForm form;
  const char* suffix;
};

// Indexed by scheme number, so the order of the rows matters: with number 4, row 4 gives "(iv)"
// and row 13 a bare "4".
constexpr Scheme kSchemes[16] = {
    {"", NumberForm::kLowerLetters, "."}, {"", NumberForm::kUpperLetters, "."},
    {"", NumberForm::kArabic, ")"},       {"", NumberForm::kArabic, "."},
    {"(", NumberForm::kLowerRoman, ")"},  {"", NumberForm::kLowerRoman, ")"},
    {"", NumberForm::kLowerRoman, "."},   {"", NumberForm::kUpperRoman, "."},
    {"(", NumberForm::kLowerLetters, ")"}, {"", NumberForm::kLowerLetters, ")"},
    {"(", NumberForm::kUpperLetters, ")"}, {"", NumberForm::kUpperLetters, ")"},
    {"(", NumberForm::kArabic, ")"},      {"", NumberForm::kArabic, ""},
    {"(", NumberForm::kUpperRoman, ")"},  {"", NumberForm::kUpperRoman, ")"},
};
// Stands in for any scheme number outside 0 to 15.
constexpr Scheme kOtherScheme = {"", NumberForm::kArabic, "."};

// Refuses text over the limit before touching output; empty text, which roman 0 produces, succeeds
// and appends nothing.
QRESULT AppendNarrow(const std::string& text, VString* output) {
  if (text.size() > kMaxAutoNumberLength) return lndmErrBufferTooSmall;
  if (text.empty()) return kOk;
  return output->AppendNarrow(text.c_str(), kVStringWindows1252);
}

}  // namespace

QRESULT FormatArabic(uint32_t number, VString* output) {
  if (output == nullptr) return lndmErrNULLPointer;
  return AppendNarrow(std::to_string(number), output);
}

QRESULT FormatRoman(uint32_t number, bool upper, VString* output) {
  if (output == nullptr) return lndmErrNULLPointer;
  // Ms repeat without bound; each other piece at most as often as the numeral system allows.
  struct Piece {
    const char* upper;
    const char* lower;
    uint32_t value;
  };
  static constexpr Piece kPieces[] = {
      {"M", "m", 1000}, {"CM", "cm", 900}, {"D", "d", 500}, {"CD", "cd", 400},
      {"C", "c", 100},  {"XC", "xc", 90},  {"L", "l", 50},  {"XL", "xl", 40},
      {"X", "x", 10},   {"IX", "ix", 9},   {"V", "v", 5},   {"IV", "iv", 4},
      {"I", "i", 1},
  };
  if (number / 1000 > kMaxAutoNumberLength) return lndmErrBufferTooSmall;
  std::string text;
  // The pieces must stay in descending order, since each is taken as often as it fits: 1994
  // becomes M, CM, XC, IV.
  for (const Piece& piece : kPieces) {
    while (number >= piece.value) {
      text += upper ? piece.upper : piece.lower;
      number -= piece.value;
    }
  }
  return AppendNarrow(text, output);
}

// Letters repeat instead of carrying: 26 gives z, 27 aa, 28 bb. Number 0 is treated as 1.
QRESULT FormatAlphabetic(uint32_t number, bool upper, VString* output) {
  if (output == nullptr) return lndmErrNULLPointer;
  const uint32_t k = number >= 1 ? number - 1 : 0;
  const uint32_t repeat = k / 26 + 1;
  if (repeat > kMaxAutoNumberLength) return lndmErrBufferTooSmall;
  return AppendNarrow(std::string(repeat, static_cast<char>((upper ? 'A' : 'a') + k % 26)),
                      output);
}

QRESULT FormatAutoNumber(uint32_t number, int32_t scheme, VString* output) {
  if (output == nullptr) return lndmErrNULLPointer;
  const Scheme& s = scheme >= 0 && scheme < 16 ? kSchemes[scheme] : kOtherScheme;
  VString scratch;
  QRESULT result = kOk;
  if (s.prefix[0] != 0) result = scratch.AppendNarrow(s.prefix, kVStringWindows1252);
  if (result == kOk) {
    switch (s.form) {
      case NumberForm::kArabic:
        result = FormatArabic(number, &scratch);
        break;
      case NumberForm::kLowerLetters:
      case NumberForm::kUpperLetters:
        result = FormatAlphabetic(number, s.form == NumberForm::kUpperLetters, &scratch);
        break;
      case NumberForm::kLowerRoman:
      case NumberForm::kUpperRoman:
        result = FormatRoman(number, s.form == NumberForm::kUpperRoman, &scratch);
        break;
    }
  }
  if (result == kOk && s.suffix[0] != 0) {
    result = scratch.AppendNarrow(s.suffix, kVStringWindows1252);
  }
  if (result == kOk) result = output->Append(scratch);
  return result;
}

}  // namespace slides
