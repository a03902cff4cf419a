// The root block of the outline view's pane: one slide block per slide.
#pragma once

#include "slides/app/DBlockContainer.h"

namespace slides {

class DOutlineBlock : public DViewBlockManager {
 public:
  DOutlineBlock() = default;
  ~DOutlineBlock() override = default;

  QRESULT CreateChild(DViewBlock** child, uint32_t position) override;
};

}  // namespace slides
