// Result codes of the canvas (module 0x1E).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  canvasErrMemoryError = 0x07371E01,
  canvasErrInvalidParameter = 0x07371E04,
  canvasErrInvalidRect = 0x07371E06,
  canvasErrNotImplemented = 0x07371EFE,
};
