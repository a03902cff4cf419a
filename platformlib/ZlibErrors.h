// Result codes of the inflating stream (module 0x1B).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  zlibErrMemoryError = 0x07371B01,
  zlibErrInitError = 0x07371B02,
  zlibErrInflateError = 0x07371B03,
  zlibErrNotImplemented = 0x07371BFE,
  zlibErrUnknownError = 0x07371BFF,
};
