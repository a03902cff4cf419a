// Result codes of the compound-file family oleErr (module 0x02).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  oleErrCorruptFile = 0x07370201,
  oleErrUnexpectedEOF = 0x07370202,
  oleErrOpenMode = 0x07370203,
  oleErrNotAStream = 0x07370204,
  oleErrSeekBounds = 0x07370206,
  oleErrMemoryAllocationErr = 0x07370208,
  oleErrNotFound = 0x0737027E,
  oleErrNoDirChain = 0x07370280,
  oleErrStreamWithSameNameExists = 0x07370281,
  oleErrInternal = 0x073702FE,
};
