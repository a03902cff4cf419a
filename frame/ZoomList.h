// Zoom level lists: the stored text ("150,100,50"; 0 and 1 are the two fitted zooms) turned
// into an array of 16-bit levels.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"
#include "host/menus/Menus.h"

// One level per comma-separated token (1 + the number of commas), each read as a decimal
// number (leading blanks and a sign, up to the first non-digit; empty gives 0) kept modulo
// 65536.  The array held by *levels is freed first and a new one allocated with malloc; with no
// memory *levels is null and the count 0.  Tokens longer than 15 characters are read from their
// first 15.  Always 0.
QRESULT ParseNumberList(const WCHAR* text, uint16_t** levels, uint16_t* count);

// Empties the menu (position 0 removed until that fails), then appends one item per level:
// level 0 shows string 45288 of the module, level 1 string 45287 (empty when the module lacks
// it), any other level its number and "%"; the command of position i is first_id + i (16-bit),
// the item at position checked is checked.  0, or the system error of the last append that
// failed; ERROR_INVALID_PARAMETER for a null level array with a count.
QRESULT BuildZoomMenu(HINSTANCE module, HMENU menu, const uint16_t* levels, uint16_t count,
                      uint16_t first_id, uint16_t checked);
