// Result codes of the spreadsheet engine (family 0x073717xx) beside the general ones it uses.
#pragma once

#include <cstdint>

namespace sheet {

typedef uint32_t code_t;

enum : code_t {
  kOk = 0,
  kErrMemory = 0x07370001,       // generalErrMemoryError
  kErrNullPointer = 0x07370003,
  kErrInvalidParameter = 0x07370004,
  kErrNotFound = 0x07370007,
  kErrNotImplemented = 0x073700FE,
  kErrUnknown = 0x073700FF,      // generalErrUnknownError, the catch-all
  kErrEof = 0x07370104,          // vfileErrEOF

  kSheetErrNoWorkbookStream = 0x07371701,
  kSheetErrDiv0 = 0x07371705,
  kSheetErrNum = 0x07371706,
  kSheetErrValue = 0x07371707,
  kSheetErrRef = 0x07371708,
  kSheetErrPassedOn = 0x07371709,
  kSheetErrEmptyName = 0x0737170A,
  kSheetErrNameUsed = 0x0737170B,
  kSheetErrNameChars = 0x0737170C,
  kSheetErrNameLong = 0x0737170D,
  kSheetErrDateBefore = 0x0737170E,  // months taken back past 1900
  kSheetErrDateField = 0x0737170F,   // a date or time field out of range
  kSheetErrDayZero = 0x07371710,     // fields give day number 0
  kSheetErrOtherBook = 0x07371711,   // an external-sheet entry of another workbook
  kSheetErrArrayCell = 0x07371714,  // the cell belongs to an array formula
  kSheetErrCalcList = 0x07371715,
  kSheetErrCircular = 0x07371717,
  kSheetErrLocked = 0x07371719,     // a locked cell of a protected sheet
  kSheetErrProtectedCol = 0x0737171A,  // hiding a column of a protected sheet
};

}  // namespace sheet
