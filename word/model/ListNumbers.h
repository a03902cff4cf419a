// List number texts in the Word numbering formats, and the default levels of new numbered,
// bulleted and outline-numbered lists.  A level text is an array of 16-bit units in which the
// units 0 to 8 stand for the current numbers of levels 0 to 8.
#pragma once
#include <cstdint>

#include "common/ResultCode.h"

class VString;

namespace word {

class DCharFormat;
class DParaFormat;

// Number formats.
enum : int32_t {
  kNumberNone = -1,
  kNumberDecimal = 0,
  kNumberUpperRoman = 1,
  kNumberLowerRoman = 2,
  kNumberUpperLetter = 3,
  kNumberLowerLetter = 4,
  kNumberOrdinal = 5,
  kNumberBullet = 23,
};

// Level alignment.
enum : uint8_t { kLevelAlignLeft = 0, kLevelAlignRight = 2 };

// The longest roman or letter text written; a number whose text would be longer is written in
// decimal digits (a level text holds at most 255 units).
constexpr uint32_t kMaxNumberTextLength = 255;

// The longest default level text (outline style 2 at level 8).
constexpr uint32_t kDefaultLevelTextSize = 18;

QRESULT FormatDecimal(uint32_t number, VString* text);
QRESULT FormatRoman(uint32_t number, bool upper, VString* text);
QRESULT FormatAlphabetic(uint32_t number, bool upper, VString* text);
QRESULT FormatOrdinal(uint32_t number, VString* text);
// Formats the number in the format and appends it to the text.
QRESULT FormatListNumber(uint32_t number, int32_t format, VString* text);

// Default levels of a gallery style; level text buffers hold kDefaultLevelTextSize units.  A
// number format or alignment that a style leaves alone keeps the caller's value.
QRESULT DefaultNumberLevelText(uint32_t style, uint32_t level, int32_t* number_format,
                               uint8_t* alignment, char16_t* level_text, uint32_t* length);
QRESULT DefaultNumberLevelIndent(uint32_t style, uint32_t level, DParaFormat* format);
QRESULT DefaultBulletLevelText(uint32_t style, uint32_t level, char16_t* level_text,
                               uint32_t* length);
QRESULT DefaultBulletLevelFormat(uint32_t style, uint32_t level, DParaFormat* paragraph,
                                 DCharFormat* character);
QRESULT DefaultOutlineLevelText(uint32_t style, uint32_t level, int32_t* number_format,
                                uint8_t* alignment, char16_t* level_text, uint32_t* length);
QRESULT DefaultOutlineLevelFormat(uint32_t style, uint32_t level, DParaFormat* paragraph,
                                  DCharFormat* character);

}  // namespace word
