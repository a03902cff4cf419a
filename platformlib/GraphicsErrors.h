// Result codes of the picture code and of pixel access (module 0x13).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  graphicsErrMemoryError = 0x07371301,
  graphicsErrUnsupportedDepth = 0x07371303,
  graphicsErrOutOfBounds = 0x07371305,
  graphicsErrUnsupportedColorSpace = 0x07371308,
  graphicsErrPictUnknownOpcode = 0x0737130A,
  graphicsErrUnknownError = 0x073713FF,
};
