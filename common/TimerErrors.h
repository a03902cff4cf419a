// Result codes of the timer family (module 0x15).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  timerErrMemoryError = 0x07371501,     // storing the timer record failed
  timerErrInvalidParam = 0x07371502,    // null callback, function or result pointer
  timerErrCouldNotCreate = 0x07371503,
  timerErrCouldNotStart = 0x07371504,   // the system refused the timer
  timerErrCouldNotStop = 0x07371505,
  timerErrTooManyTimers = 0x07371506,
};
