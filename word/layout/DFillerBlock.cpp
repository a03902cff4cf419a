#include "word/layout/DFillerBlock.h"

#include "word/layout/DCanvasManager.h"

namespace word {

QRESULT DFillerBlock::Init(uint32_t story, int32_t start, int32_t end, int32_t level,
                           int32_t width, int32_t height, int32_t left, DViewContext* context,
                           IMidBlockShifter* parent, void* owner) {
  QRESULT result = DViewBlockManager::Init(story, start, end, level, width, height, left,
                                           context, parent, owner);
  if (result == kOk) height_ = 4 * context->canvases->Metrics().unit;
  return result;
}

QRESULT DFillerBlock::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  QRESULT result = DViewBlock::SetViewRects(window, canvas);
  if (result != kOk) return result;
  // Placed from its bottom edge the whole estimate lies above the top; shown from its start
  // none of it does.
  if (window_.content_y == kViewUnset) {
    bool from_start = window_.first_position == start_ && window_.first_offset == 0;
    window_.content_y = canvas_.content_y = from_start ? 0 : height_;
  }
  return kOk;
}

}  // namespace word
