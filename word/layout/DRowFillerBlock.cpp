/*
 * Turns a row's geometry into a line one pixel high that stands for a run of hidden rows. InitRow
 * lets DRowBlock work out the columns and then sets the height to 1, SetViewRects settles whether
 * that pixel is in view, and EraseRect repaints it.
 */
#include "word/layout/DRowFillerBlock.h"

#include "word/layout/DCanvasManager.h"

namespace word {

QRESULT DRowFillerBlock::InitRow(uint32_t story, int32_t start, int32_t end, int32_t level,
                                 int32_t width_limit, int32_t left, const TapRecord* record,
                                 const int32_t* table_end, DViewContext* context,
                                 IMidBlockShifter* parent, void* owner) {
  QRESULT result = DRowBlock::InitRow(story, start, end, level, width_limit, left, record,
                                      table_end, context, parent, owner);
  height_ = 1;
  return result;
}

QRESULT DRowFillerBlock::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  QRESULT result = DViewBlock::SetViewRects(window, canvas);
  if (result == kOk && window_.content_y == kViewUnset) {
    // A first visible position inside the run gives content y 0; unset or at end_ it gives 1,
    // scrolled past the line.
    bool inside = window_.first_position != kViewUnset && window_.first_position != end_;
    window_.content_y = canvas_.content_y = inside ? 0 : height_;
  }
  return result;
}

QRESULT DRowFillerBlock::EraseRect(const QRect* rect) {
  QRESULT result = canvases()->EraseRect(0, rect);
  if (result != kOk || upper_left_ == kViewUnset) return result;
  // In the filler's one-pixel window the top border, widened to the row above, is the line.
  QRect window{window_.x, window_.y, window_.width, window_.height};
  return DrawFrame(&window, 1);
}

}  // namespace word
