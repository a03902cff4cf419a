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
  kSheetErrCalcList = 0x07371715,
  kSheetErrCircular = 0x07371717,
};

}  // namespace sheet
