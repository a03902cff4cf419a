// Zoom level lists: the stored text ("150,100,50"; 0 and 1 are the two fitted zooms) turned
// into an array of 16-bit levels.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

// One level per comma-separated token (1 + the number of commas), each read as a decimal
// number (leading blanks and a sign, up to the first non-digit; empty gives 0) kept modulo
// 65536.  The array held by *levels is freed first and a new one allocated with malloc; with no
// memory *levels is null and the count 0.  Tokens longer than 15 characters are read from their
// first 15.  Always 0.
QRESULT ParseNumberList(const WCHAR* text, uint16_t** levels, uint16_t* count);
