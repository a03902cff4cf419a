// Text edits of a slide object: a range of one of its text blocks or of its notes text is
// replaced through the slide part's text edits.
#include <cstdlib>

#include "slides/app/DPresSelection.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"

namespace slides {

// Types, deletes and changes paragraph levels in a slide's text by finding the shape behind a
// block and passing a character range to the slide part that holds it; typing and deleting also
// reach the notes text. An edit of a slide block drops that block's cached formats, since they
// would no longer match the text. A missing notes page is created on first typing, through the
// same LoadNotes that ReloadNotes uses to rebuild it. Flag 0x10 makes InsertText open a change
// itself, at most once per call.
QRESULT DXmlPowerPointSlide::InsertText(DPresSelection* range, const char16_t* text,
                                        uint32_t length, uint32_t flags, uint32_t* inserted,
                                        uint8_t* title) {
  if (range == nullptr || inserted == nullptr || title == nullptr) return lndmErrNULLPointer;
  if (text == nullptr && length != 0) return lndmErrNULLPointer;
  *inserted = 0;
  *title = 0;
  // One control character other than tab, 11 or 13 rejects the whole text. The call still returns
  // kOk, so only *inserted staying 0 tells the caller, and no change has been opened.
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c < 32 && c != 9 && c != 13 && c != 11) return kOk;
  }
  DXmlSlidePart* part = nullptr;
  DXmlSlideShape* shape = nullptr;
  const bool notes = range->anchor_block == kNotesTextBlock;
  if (notes && !notes_ && (length != 0 || range->anchor_offset != range->active_offset)) {
    // The first notes typed: the slide gets its notes page inside the typing's change.
    if (flags & 0x10) {
      QRESULT rc = model_->BeginChange();
      if (rc != kOk) return rc;
      // Cleared so that the later test of the same bit does not open a second change for this
      // edit.
      flags &= ~0x10u;
    }
    QRESULT rc = CreateNotes();
    if (rc != kOk) return rc;
  }
  if (notes) {
    if (!notes_ || notes_->FindBody() == nullptr) return kOk;  // nothing to edit
    part = notes_->part();
    shape = notes_->FindBody();
  } else {
    part = holder_.part();
    QRESULT rc = BlockShape(uint32_t(uint16_t(range->anchor_block)), &shape);
    if (rc != kOk) return rc;
  }
  const std::u16string* all = nullptr;
  QRESULT rc = part->GetText(shape, &all);
  if (rc != kOk) return rc;
  // The block's text as the views have it: without the last paragraph mark.
  const uint32_t block_length = all->empty() ? 0 : uint32_t(all->size() - 1);
  uint32_t start = uint32_t(range->anchor_offset), end = uint32_t(range->active_offset);
  if (start > end) std::swap(start, end);
  // Negative offsets are caught here too, because as unsigned values they exceed any block length.
  if (end > block_length) return lndmErrSelectionOutOfRange;
  if (length == 0 && start == end) {
    // With a block of 5 characters and the caret at 5, a backspace gives 4 to 5. A backspace at 0
    // or a forward delete at 5 leaves the range empty.
    if (!(flags & 1) && start > 0) --start;
    else if ((flags & 1) && end < block_length) ++end;
  } else if (length != 0 && end > start && (*all)[end - 1] == 13 &&
             !(end - start > 1 && (*all)[end - 2] == 13)) {
    // Typing over a range that ends in a paragraph mark keeps that mark, so the next paragraph is
    // not joined on: in "ab", mark, "cd", replacing 0 to 3 becomes 0 to 2. If two marks end the
    // range, both are replaced.
    --end;
  }
  // Leaving before BeginChange avoids opening a change for nothing.
  if (length == 0 && start == end) return kOk;
  if (!notes && (shape->flags & kShapePlaceholder) &&
      (shape->placeholder_type == kPhCtrTitle || shape->placeholder_type == kPhTitle))
    *title = 1;
  if (flags & 0x10) {
    rc = model_->BeginChange();
    if (rc != kOk) return rc;
  }
  uint8_t changed = 0;
  int32_t delta = 0;
  rc = part->ReplaceText(shape, start, end, text, length, &changed, &delta);
  // Tests changed before rc, so formats are dropped even if the edit fails after altering text.
  if (changed && !notes) InvalidateFormats(uint32_t(uint16_t(range->anchor_block)));
  if (rc != kOk) return rc;
  *inserted = length;
  // The range now gives the replaced span in old offsets, in ascending order; the caller needs
  // *inserted to find the end of the new text.
  range->anchor_offset = int32_t(start);
  range->active_offset = int32_t(end);
  return kOk;
}

QRESULT DXmlPowerPointSlide::ChangeIndent(const DPresSelection& range, int32_t direction) {
  DXmlSlideShape* shape = nullptr;
  QRESULT rc = BlockShape(uint32_t(uint16_t(range.anchor_block)), &shape);
  if (rc != kOk) return rc;
  uint32_t start = uint32_t(range.anchor_offset), end = uint32_t(range.active_offset);
  if (start > end) std::swap(start, end);
  rc = holder_.part()->ChangeLevels(shape, start, end, direction);
  InvalidateFormats(uint32_t(uint16_t(range.anchor_block)));
  return rc;
}

QRESULT DXmlPowerPointSlide::CreateNotes() {
  DXmlRelationshipPart* relationships = holder_.relationships();
  if (relationships == nullptr || notes_) return lndmErrXmlRelationshipNotFound;
  char* name = nullptr;
  QRESULT rc = model_->CreateNotesPart(holder_.name().c_str(), &name);
  char* id = nullptr;
  if (rc == kOk) rc = relationships->AddNewRelationship(name, kRelNotesSlide, &id);
  std::free(name);
  std::free(id);
  if (rc == kOk) rc = LoadNotes();
  // LoadNotes can succeed without finding a page, which is an error here because one was just
  // added.
  if (rc == kOk && !notes_) rc = lndmErrFileNotRecognized;
  if (rc == kOk && notes_->part() != nullptr) notes_->part()->set_theme_part(theme_);
  return rc;
}

QRESULT DXmlPowerPointSlide::ReloadNotes() {
  if (notes_ && notes_->part() != nullptr) {
    // Flushed before the reset discards the loaded part; on failure the old page stays in place.
    QRESULT rc = notes_->part()->Flush();
    if (rc == kOk && notes_->part()->relationships() != nullptr)
      rc = notes_->part()->relationships()->Flush();
    if (rc != kOk) return rc;
  }
  notes_.reset();
  QRESULT rc = LoadNotes();
  if (rc == kOk && notes_ && notes_->part() != nullptr) notes_->part()->set_theme_part(theme_);
  return rc;
}

bool DXmlPowerPointSlide::IsAutoNumbered(uint32_t block, uint32_t position,
                                         uint32_t* paragraph_length) {
  DXmlSlideShape* shape = nullptr;
  DXmlSlidePart* part = holder_.part();
  uint32_t paragraph = 0, first = 0, end = 0;
  if (BlockShape(block, &shape) != kOk || part->FindParagraphAt(shape, position, &paragraph) != kOk ||
      part->GetParagraph(shape, paragraph, nullptr, &first, &end) != kOk)
    return false;
  DPresParaFormat format{};
  DPresRunFormat run{};
  if (ParagraphFormat(shape, paragraph, &format, &run) != kOk) return false;
  // Written even when the result is false because the bit is clear, but left untouched on an
  // error.
  if (paragraph_length != nullptr) *paragraph_length = end - first;
  return (format.autonumber & 1) != 0;
}

}  // namespace slides
