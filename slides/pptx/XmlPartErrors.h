// Result codes of the Open XML model's part objects beyond those the presentation program
// shares with the binary model (slides/app/LanternsetErrors.h).
#pragma once

#include "common/ResultCode.h"

namespace slides {

enum : QRESULT {
  lndmErrXmlRelationshipNotFound = 0x07372C19,
  lndmErrXmlNoChangeFile = 0x07372C2A,   // unnamed: the store entry has no change file yet
  lndmErrXmlNameTooLong = 0x07372C2E,    // unnamed: a part name of 256 bytes or more
  partBufferErrNoMemory = 0x073703FD,    // unnamed: the tail shift's block cannot be had
  partBufferErrOffset = 0x073703FE,      // unnamed: a position outside the part stream
};

}  // namespace slides
