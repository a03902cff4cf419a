// Result codes of the word view (family 0x073709xx).
#pragma once

#include "common/ResultCode.h"

// Numbers the failures of the word view with explicit values, so adding a code between two others
// does not shift the rest, and callers can compare a result with one exact cause.
enum : QRESULT {
  viewErrOutOfMemory = 0x07370901,
  viewErrBadArgument = 0x07370902,
  viewErrNoBlock = 0x07370904,
  viewErrNoLine = 0x07370906,
  viewErrNoWindow = 0x07370907,
  viewErrNoRoomForPane = 0x07370909,
  viewErrNothingToClose = 0x0737090A,
  viewErrRectTooLarge = 0x0737090B,
  viewErrCloseBoxReleased = 0x0737090C,
  viewErrPointNotClaimed = 0x0737090D,
  viewErrChangeNotAbsorbed = 0x0737090E,
  viewErrUnknownPicture = 0x0737090F,
  viewErrChangeNotAbsorbedRow = 0x07370910,
  viewErrNoNextWindow = 0x07370911,
  viewErrScrollPositionUnknown = 0x073709FF,
};
