// Result codes of the outline and notes views' text engine beyond the common view codes.
#pragma once

#include "common/ResultCode.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

enum : QRESULT {
  lnViewErrIndexOutOfRange = 0x07372A06,
  lnViewErrRedrawEndedAboveWindow = 0x07372A08,
  lnViewErrNoPositionAtPoint = 0x07372A09,  // a pointer down that hits no position (no name)
};

constexpr int32_t kEngineUnset = 0x7FFF7FFF;

}  // namespace slides
