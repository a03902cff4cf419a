/*
 * Builds the text blocks of one slide from flat positions, and hands a child's change of height to
 * the parent before recording it here, so the outer levels have accepted a shift by the time this
 * block notes it.
 */
#include "slides/app/DSlideBlock.h"

#include <algorithm>
#include <new>

#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DTextBlock.h"

namespace slides {

QRESULT DSlideBlock::CreateChild(DViewBlock** child, uint32_t position) {
  if (child == nullptr) return lnViewErrInvalidParam;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, start = 0, end = 0;
  QRESULT rc = source_->GetEntryAt(position, &slide, &block, &column);
  if (rc == kOk) rc = source_->GetBlockRange(slide, block, &start, &end);
  if (rc != kOk) return rc;
  // The entry's range is cut to this block's own, so a child stays between start_ and end_.
  start = std::max(start, start_);
  end = std::min(end, end_);
  DTextBlock* text = new (std::nothrow) DTextBlock();
  if (text == nullptr) return lnViewErrMemoryError;
  *child = text;
  // The child is already handed out here, so a failing Init still leaves the caller holding it.
  return text->Init(start, end, layout_width_, kEngineUnset, x_origin_, context_,
                    static_cast<IMidBlockShifter*>(this), source_, window_pane_);
}

QRESULT DSlideBlock::ShiftBelow(int32_t y, int32_t height, int32_t amount,
                                DViewBlock* requester) {
  if (parent_ == nullptr || requester == nullptr) return lnViewErrInvalidParam;
  // The parent goes first: when it fails, nothing is recorded here.
  QRESULT rc = parent_->ShiftBelow(y, height, amount, this);
  if (rc != kOk) return rc;
  const int32_t refill =
      std::max(shift_.refill, window_.top + window_.height + shift_.delta + amount - (y + height));
  return RecordShift(y, height, amount, 0, amount, refill, requester);
}

}  // namespace slides
