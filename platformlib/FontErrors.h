// Result codes of the font family (module 0x12).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  fontErrInitError = 0x07371201,
  fontErrFontMapFailed = 0x07371203,
};
