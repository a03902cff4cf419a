// The root block of the notes view's pane: one text block covers a slide's whole notes.
#pragma once

#include "slides/app/DBlockContainer.h"

namespace slides {

class DNoteBlock : public DViewBlockManager {
 public:
  DNoteBlock() = default;
  ~DNoteBlock() override = default;

  QRESULT CreateChild(DViewBlock** child, uint32_t position) override;
};

}  // namespace slides
