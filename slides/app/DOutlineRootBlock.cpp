/*
 * Makes the child for a flat position by asking the source for the slide that holds it and then
 * for that slide's range, over which it lays out a new slide block.
 */
#include "slides/app/DOutlineRootBlock.h"

#include <algorithm>
#include <new>

#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DSlideBlock.h"

namespace slides {

QRESULT DOutlineBlock::CreateChild(DViewBlock** child, uint32_t position) {
  if (child == nullptr) return lnViewErrInvalidParam;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, start = 0, end = 0;
  QRESULT rc = source_->GetEntryAt(position, &slide, &block, &column);
  if (rc == kOk) rc = source_->GetSlideRange(slide, &start, &end);
  if (rc != kOk) return rc;
  // The slide's range is cut to the root's own: under a root of 10 to 50, a slide at 40 to 60 gets
  // 40 to 50.
  start = std::max(start, start_);
  end = std::min(end, end_);
  DSlideBlock* slide_block = new (std::nothrow) DSlideBlock();
  if (slide_block == nullptr) return lnViewErrMemoryError;
  *child = slide_block;
  return slide_block->Init(start, end, layout_width_, kEngineUnset, x_origin_, context_,
                           static_cast<IMidBlockShifter*>(this), source_, window_pane_);
}

}  // namespace slides
