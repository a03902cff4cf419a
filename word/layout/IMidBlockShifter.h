// IMidBlockShifter: what a child asks its manager when its height changes while content shows
// below it: how much of the window lies below a y, and to move that content.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class DViewBlock;

class IMidBlockShifter {
 public:
  virtual ~IMidBlockShifter() = default;
  virtual QRESULT GetRoomBelow(int32_t y, int32_t* pixels) = 0;
  virtual QRESULT ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                                    DViewBlock* child) = 0;
};

}  // namespace word
