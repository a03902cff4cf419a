// Result codes of the Open XML model's part objects and part store beyond those the presentation program
// shares with the binary model (slides/app/LanternsetErrors.h).
#pragma once

#include "common/ResultCode.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

enum : QRESULT {
  lndmErrXmlPartNotFound = 0x07372C1F,      // unnamed: no store entry holds the part or stream
  lndmErrXmlPartInUse = 0x07372C20,         // unnamed: the part is open already
  lndmErrXmlChangeFileExists = 0x07372C29,  // unnamed: the store entry has a change file
  lndmErrXmlNoChangeFile = 0x07372C2A,      // unnamed: the store entry has no change file yet
  partBufferErrNoMemory = 0x073703FD,    // unnamed: the tail shift's block cannot be had
  partBufferErrOffset = 0x073703FE,      // unnamed: a position outside the part stream
};

}  // namespace slides
