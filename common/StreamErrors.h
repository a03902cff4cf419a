// Result codes of the stream family (module 0x1F).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  streamErrSizeUnknown = 0x07371F01,
  streamErrEOF = 0x07371F02,
  streamErrReadOnly = 0x07371F03,
  streamErrUnknown = 0x07371FFF,
};
