/*
 * Answers a request for a child with one text block over the root's whole range, start_ to end_,
 * so the position asked for plays no part.
 */
#include "slides/app/DNotesRootBlock.h"

#include <new>

#include "slides/app/DTextBlock.h"

namespace slides {

QRESULT DNoteBlock::CreateChild(DViewBlock** child, uint32_t) {
  if (child == nullptr) return lnViewErrInvalidParam;
  DTextBlock* text = new (std::nothrow) DTextBlock();
  if (text == nullptr) return lnViewErrMemoryError;
  *child = text;
  return text->Init(start_, end_, layout_width_, kEngineUnset, x_origin_, context_,
                    static_cast<IMidBlockShifter*>(this), source_, window_pane_);
}

}  // namespace slides
