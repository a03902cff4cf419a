// Typing, deleting and replacing text in the binary model: the slide object changes its block's
// records inside the open journal step; a run of typed characters stays one step, which the
// next selection from a view, another command or a save ends.
#include <algorithm>

#include "common/DListenerRegistry.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

QRESULT DPowerPointFile::InsertText(const char16_t* text, uint32_t count, uint32_t flags) {
  const DPresSelection selection = selection_;
  QRESULT rc = CheckCaretSelection(selection);
  if (rc != kOk) return rc;
  if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  if (journal_ != nullptr && !journal_->StepOpen()) flags |= kInsertFirstEdit;
  ISlide* slide = nullptr;
  rc = GetSlide(slides_[size_t(selection.anchor_slide)].persist.slide_id, &slide);
  if (rc != kOk) return rc;
  auto* own = static_cast<DPowerPointSlide*>(slide);
  const uint32_t block = uint32_t(uint16_t(selection.anchor_block));
  int32_t block_flags = 0;
  rc = slide->GetTextBlockFlags(block, &block_flags);
  if (rc == kOk && (flags & kInsertFirstEdit) && (block_flags & 1)) {
    slide->Release();
    return kOk;  // not editable: nothing changes
  }
  uint32_t before = 0, after = 0;
  if (rc == kOk) rc = slide->GetText(block, nullptr, &before);
  if (rc == kOk) rc = own->ReplaceTextInBlock(selection, text, text != nullptr ? count : 0, flags);
  if (rc == kOk) rc = slide->GetText(block, nullptr, &after);
  slide->Release();
  if (rc != kOk) return rc;
  const uint32_t start = uint32_t(std::min(selection.anchor_offset, selection.active_offset));
  const uint32_t end = uint32_t(std::max(selection.anchor_offset, selection.active_offset));
  // Deleting at a caret took the character before it (or after it): the caret is where the
  // removed range began.
  uint32_t caret = start + (text != nullptr ? count : 0);
  if (text == nullptr && start == end && !(flags & kInsertDeleteForward) && before != after &&
      start > 0) {
    caret = start - 1;
  }
  // Stored without ending the step, so that typing on continues it.
  selection_ = DPresSelection{selection.anchor_slide, selection.anchor_block, int32_t(caret),
                              selection.anchor_slide, selection.anchor_block, int32_t(caret)};
  if (change_message_ != nullptr && registry_ != nullptr) {
    change_message_->Reset();
    change_message_->slide = uint32_t(selection.anchor_slide);
    change_message_->block = block;
    change_message_->start = start;
    change_message_->end = end;
    change_message_->caret = caret;
    // The numbers of later paragraphs may change: the block is redrawn to its end.
    change_message_->redraw_end = after;
    change_message_->length_change = int32_t(after) - int32_t(before);
    change_message_->whole_replacement = (flags & kInsertWholeReplacement) ? 1 : 0;
    rc = registry_->Broadcast(kDataChannel, change_message_);
  }
  return rc;
}

QRESULT DPowerPointFile::ReloadSlideObjects() {
  for (const auto& cached : slide_objects_) {
    for (const DSlideEntry& e : cached.first < 0 ? masters_ : slides_) {
      if (e.persist.slide_id != cached.first) continue;
      QRESULT rc = cached.second->Reload(e.persist_offset);
      if (rc != kOk) return rc;
      break;
    }
  }
  return kOk;
}

}  // namespace slides
