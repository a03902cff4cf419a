// Results of the zip program's engine that the libraries' own codes (negative minizip and
// zlib codes, passed up as they are) do not tell apart.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

enum : QRESULT {
  zipErrNotAnArchive = 0x07372501,  // the file has neither a zip header nor an end record
  zipErrEmptyArchive = 0x07372502,  // an archive without entries
  zipErrNameClash = 0x07372503,     // a name of the archive is taken on disk by another kind
};

namespace zip {

// The number of the resource text that tells the user what a failure of the zip program was:
// 368 a file in use, 636 out of storage, 1060 not an archive, 1061 an empty archive, 1062 an
// entry's data error (CRC or inflating), 369 a damaged archive (data ending early and the
// libraries' other codes), 1027 anything else.
uint32_t ErrorTextNumber(QRESULT result);

}  // namespace zip
