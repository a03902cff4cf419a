// The text of an automatically numbered bullet in the sixteen autonumber schemes of the binary
// presentation format (the Open XML model maps its schemes to the same numbers).  The text is
// Windows-1252 and appended to the caller's string, which keeps its own encoding.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class VString;

namespace slides {

// Longest number part made: the letters of a huge alphabetic number and the Ms of a huge
// roman one would otherwise take memory in proportion to the number itself.
constexpr uint32_t kMaxAutoNumberLength = 256;

QRESULT FormatAutoNumber(uint32_t number, int32_t scheme, VString* output);
QRESULT FormatArabic(uint32_t number, VString* output);
QRESULT FormatRoman(uint32_t number, bool upper, VString* output);
QRESULT FormatAlphabetic(uint32_t number, bool upper, VString* output);

}  // namespace slides
