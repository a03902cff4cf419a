/*
 * Writes the input method's unfinished text into the document and reads the surrounding text back
 * for it. SyncWithSelection sets the base to the start of the selection's block and drops a
 * composition that belonged to another block. UpdateComposition then inserts each new text and
 * selects it, and EndComposition deletes what is still selected and clears the base.
 * GetCaretContext and GetTextBefore count from the base, so they need a SyncWithSelection before
 * them.
 */
#include "slides/app/DImeComposition.h"

#include <new>

#include "common/GeneralErrors.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/IModel.h"
#include "word/model/DImeComposition.h"

namespace slides {

namespace {

// Marks the base's slide and block as unset; UpdateComposition tests for it before it uses the
// base.
constexpr int16_t kUnsetBaseIndex = 0x7FFE;

bool Before(int16_t slide_a, int16_t block_a, int32_t offset_a, int16_t slide_b, int16_t block_b,
            int32_t offset_b) {
  if (slide_a != slide_b) return slide_a < slide_b;
  if (block_a != block_b) return block_a < block_b;
  return offset_a < offset_b;
}

}  // namespace

DImeComposition::DImeComposition() { ClearBase(); }

uint32_t DImeComposition::Release() {
  // The count starts at 1 for the creator. The destructor is private, so the object has to live on
  // the heap and goes with its last Release.
  uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

void DImeComposition::ClearBase() {
  base_.slide = kUnsetBaseIndex;
  base_.block = kUnsetBaseIndex;
  base_.offset = kUnsetSelectionOffset;
}

void DImeComposition::Init(IModel* model, DPresDocument* controller) {
  model_ = model;
  controller_ = controller;
}

QRESULT DImeComposition::HasSelection(uint8_t* flag) {
  if (model_ == nullptr) return kOk;
  DPresSelection selection;
  QRESULT rc = model_->GetSelection(&selection);
  // A failed read also sets the flag to 1, next to the error returned; without a model the flag is
  // not written at all.
  if (flag != nullptr) *flag = rc != kOk || selection.IsSet() ? 1 : 0;
  return rc;
}

QRESULT DImeComposition::GetSelectionRange(DPresSelection* selection) {
  if (selection == nullptr) return generalErrInvalidParameter;
  if (model_ == nullptr) return generalErrNULLPointer;
  QRESULT rc = model_->GetSelection(selection);
  if (rc != kOk) return rc;
  if (!selection->IsSet()) return generalErrInvalidParameter;
  // A selection dragged backwards has its active end first, for example anchor 9 and active 4.
  // Swapping gives callers 4 to 9, so they can take the anchor as the start.
  if (Before(selection->active_slide, selection->active_block, selection->active_offset,
             selection->anchor_slide, selection->anchor_block, selection->anchor_offset)) {
    DPresSelection swapped = {selection->active_slide, selection->active_block,
                              selection->active_offset, selection->anchor_slide,
                              selection->anchor_block, selection->anchor_offset};
    *selection = swapped;
  }
  return kOk;
}

// The text (when asked) and length of one block: the notes text for 0x8000, nothing for the
// slide itself (0x4000).
QRESULT DImeComposition::ReadBlockText(int16_t slide_index, int16_t block, VString* text,
                                       uint32_t* length) {
  *length = 0;
  if (block == kWholeSlideBlock) return text != nullptr ? text->SetWideZ(u"", kVStringUtf16LE) : kOk;
  int32_t id = 0;
  ISlide* slide = nullptr;
  QRESULT rc = model_->GetSlideIdAt(static_cast<uint16_t>(slide_index), &id);
  if (rc == kOk) rc = model_->GetSlide(id, &slide);
  if (rc != kOk) return rc;
  char16_t* chars = nullptr;
  // want stays null when the caller needs only the length, as GetContextRange does.
  char16_t** want = text != nullptr ? &chars : nullptr;
  rc = block == kNotesTextBlock ? slide->GetNotesText(want, length)
                                : slide->GetText(static_cast<uint16_t>(block), want, length);
  slide->Release();
  if (rc == kOk && text != nullptr) {
    rc = *length > 0 && chars != nullptr ? text->SetWide(chars, *length, kVStringUtf16LE)
                                         : text->SetWideZ(u"", kVStringUtf16LE);
  }
  // The characters belong to this method once read, and are freed on the failing path as well;
  // deleting null does nothing.
  delete[] chars;
  return rc;
}

QRESULT DImeComposition::GetContextRange(DImePosition* start, DImePosition* end) {
  DPresSelection selection;
  QRESULT rc = GetSelectionRange(&selection);
  uint32_t length = 0;
  if (rc == kOk) rc = ReadBlockText(selection.anchor_slide, selection.anchor_block, nullptr, &length);
  if (rc != kOk) return rc;
  if (start != nullptr) *start = {selection.anchor_slide, selection.anchor_block, 0};
  if (end != nullptr) {
    *end = {selection.anchor_slide, selection.anchor_block, static_cast<int32_t>(length)};
  }
  return kOk;
}

QRESULT DImeComposition::SyncWithSelection() {
  if (model_ == nullptr) return kOk;
  DImePosition start;
  QRESULT rc = GetContextRange(&start, nullptr);
  if (rc != kOk) return rc;
  // The start's offset is 0, so the base changes only when the selection enters another block or
  // after ClearBase.
  if (start.slide != base_.slide || start.block != base_.block || start.offset != base_.offset) {
    base_ = start;
    composing_ = 0;
    rc = text_.SetWideZ(u"", kVStringUtf16LE);
  }
  return rc;
}

QRESULT DImeComposition::UpdateComposition(const VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  if (model_ == nullptr) return kOk;
  VString wide;
  QRESULT rc = wide.Assign(*text);
  if (rc == kOk) rc = wide.ConvertTo(kVStringUtf16LE);
  if (rc != kOk) return rc;
  // The same text reported twice is not inserted again.
  if (composing_ && text_.GetLength() > 0 && text_.Equals(wide, 1)) return kOk;
  // The previous composition is still selected at this point, so the insertion takes its place.
  rc = controller_->InsertText(wide);
  DPresSelection selection;
  if (rc == kOk) rc = GetSelectionRange(&selection);
  if (rc != kOk) return rc;
  const int32_t length = static_cast<int32_t>(wide.GetLength());
  if (selection.active_offset >= length && base_.slide != kUnsetBaseIndex &&
      base_.block != kUnsetBaseIndex && base_.offset != kUnsetSelectionOffset) {
    // With base offset 0, three characters inserted at offset 5 leave the active end at 8, and 5
    // to 8 is selected for the next change to replace.
    const int32_t active = selection.active_offset + base_.offset;
    DPresSelection composed = {selection.active_slide, selection.active_block, active - length,
                               selection.active_slide, selection.active_block, active};
    rc = model_->SetSelection(composed);
    if (rc != kOk) return rc;
  }
  composing_ = 1;
  return text_.Assign(wide);
}

QRESULT DImeComposition::EndComposition() {
  if (model_ == nullptr || !composing_) return kOk;
  DPresSelection selection;
  QRESULT rc = GetSelectionRange(&selection);
  if (rc == kOk && !selection.IsCaret()) rc = controller_->DeleteBackward();
  // The state is cleared even when the deletion failed, so that no stale base outlives the
  // composition; the deletion's error is the one reported.
  ClearBase();
  composing_ = 0;
  QRESULT cleared = text_.SetWideZ(u"", kVStringUtf16LE);
  return rc != kOk ? rc : cleared;
}

QRESULT DImeComposition::GetCaretContext(DPresSelection* selection) {
  if (selection == nullptr) return generalErrInvalidParameter;
  if (model_ == nullptr) {
    selection->Clear();
    return kOk;
  }
  QRESULT rc = GetSelectionRange(selection);
  if (rc != kOk) return rc;
  selection->anchor_offset -= base_.offset;
  selection->active_offset -= base_.offset;
  return kOk;
}

QRESULT DImeComposition::GetTextBefore(const DImePosition& position, uint32_t count, VString* text) {
  if (text == nullptr) return generalErrInvalidParameter;
  QRESULT rc = text->SetWideZ(u"", kVStringUtf16LE);
  if (rc != kOk || model_ == nullptr || count == 0) return rc;
  VString block;
  uint32_t length = 0;
  // The block comes from the base; of the position only the offset is used.
  rc = ReadBlockText(base_.slide, base_.block, &block, &length);
  if (rc != kOk) return rc;
  // A start outside the block, or a count that runs past its end, reads nothing.
  const int64_t from = static_cast<int64_t>(base_.offset) + position.offset;
  // In a block of 10 characters with base 0 and position 4, a count of 6 is read and a count of 7
  // is refused. The sum is formed in 64 bits so that a large count cannot wrap around.
  if (from < 0 || from + count > length) return generalErrInvalidParameter;
  rc = text->SetSubstring(block, static_cast<uint32_t>(from), count);
  if (rc == kOk) rc = word::DImeComposition::ReplaceControlChars(text);
  return rc;
}

}  // namespace slides
