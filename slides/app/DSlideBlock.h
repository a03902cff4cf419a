// The block of one slide in the outline view: one text block per text entry of the slide.  A
// child's change of height is passed up to the outline's root, which moves the pixels.
#pragma once

#include "slides/app/DBlockContainer.h"

namespace slides {

class DSlideBlock : public DViewBlockManager {
 public:
  DSlideBlock() = default;
  ~DSlideBlock() override = default;

  QRESULT CreateChild(DViewBlock** child, uint32_t position) override;
  QRESULT ShiftBelow(int32_t y, int32_t height, int32_t amount, DViewBlock* requester) override;
};

}  // namespace slides
