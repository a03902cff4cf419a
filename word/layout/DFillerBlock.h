// DFillerBlock: content that is not laid out (a table cell too narrow for its text or
// continuing a vertical merge).  It has an estimated height and no children, scrolls over that
// height as if content were there and estimates story positions from pixel offsets.
#pragma once

#include "word/layout/DFillerForwarders.h"

namespace word {

class DFillerBlock : public DFillerForwarders<DViewBlockManager> {
 public:
  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  // A change inside the filler only moves its range's end.
  QRESULT OnDataChange(const DStoryChange* change) override { return ExtendRange(change); }
};

}  // namespace word
