// Edits of the presentation part's slide list: entries removed, moved and inserted as logged
// byte edits of "p:sldIdLst", so that undo and redo take them back and make them again.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"

namespace slides {

namespace {

constexpr QRESULT kNoSlideList = 0x07372C18;
constexpr QRESULT kNoFreeSlideId = 0x07372C2B;

}  // namespace

// Walks the list's direct children and counts only p:sldId; other children are stepped over whole.
// Token offsets count from the list's start, hence the added base. With the list at 100,
// "<p:sldIdLst>" ends at 112 and a first entry of 31 bytes is [112, 143). For an index past the
// entries, *start is the end of the last child, or of the start tag if there is none, and *end is
// where the end tag begins.
QRESULT DXmlPresentationPart::FindSlideElement(uint32_t index, uint32_t* start, uint32_t* end) {
  if (slide_list_offset_ == 0 || part_buffer_ == nullptr) return kNoSlideList;
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, nullptr, nullptr};
  const uint32_t base = slide_list_offset_;
  QRESULT rc = StartAt(&context, base);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  if (!(IsStart(t) && TokenIs(t, "p:sldIdLst"))) return kNoSlideList;
  const int32_t depth = t.depth;
  *start = *end = base + t.end;
  for (uint32_t n = 0;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) {
      *end = base + t.start;
      return kOk;
    }
    if (!IsOpen(t)) continue;
    const bool entry = TokenIs(t, "p:sldId");
    const uint32_t at = base + t.start;
    uint32_t after = base + t.end;
    if (t.kind == xmlKindStartTag) {
      uint32_t closed = 0;
      const QRESULT skipped = tokenizer_.SkipElement(nullptr, &closed);
      if (skipped == xmlResultNoMemory) return lndmErrMemoryError;
      if (skipped != xmlResultOk) return lndmErrInvalidXml;
      after = base + closed;
    }
    if (entry && n++ == index) {
      *start = at;
      *end = after;
      return kOk;
    }
    *start = after;
  }
}

// Each half seeks, changes the bytes and then reports the shift, so that offsets behind the list
// follow: removing 31 bytes at 112 takes 500 to 469. The list's own offset lies before any entry
// and stays valid for the reading that follows.
QRESULT DXmlPresentationPart::EditBytes(uint32_t offset, uint32_t remove,
                                        const std::string& insert) {
  QRESULT rc = kOk;
  if (remove != 0) {
    rc = part_buffer_->Seek(0, int32_t(offset));
    if (rc == kOk) rc = DeleteBytes(remove);
    if (rc == kOk) rc = OnShift(offset, -int32_t(remove), remove);
  }
  if (rc == kOk && !insert.empty()) {
    rc = part_buffer_->Seek(0, int32_t(offset));
    if (rc == kOk) rc = InsertBytes(insert.data(), uint32_t(insert.size()));
    if (rc == kOk) rc = OnShift(offset, int32_t(insert.size()), 0);
  }
  return rc;
}

// Only the p:sldId goes; the slide's relationship stays in the relationships part.
QRESULT DXmlPresentationPart::RemoveSlideAt(uint32_t index) {
  if (index >= slides_.size()) return lndmErrInvalidSlideIndex;
  uint32_t start = 0, end = 0;
  QRESULT rc = FindSlideElement(index, &start, &end);
  if (rc == kOk) rc = EditBytes(start, end - start, std::string());
  return rc == kOk ? ReadSlideListAgain() : rc;
}

// Both places are looked up before any byte changes. Moving 3 to 1 turns A B C D into A D B C, and
// the entry's bytes are carried over as they are, with id and relationship.
QRESULT DXmlPresentationPart::MoveSlide(uint32_t from, uint32_t to) {
  if (from >= slides_.size() || to > from) return lndmErrInvalidSlideIndex;
  if (from == to) return kOk;
  uint32_t start = 0, end = 0, target = 0, target_end = 0;
  QRESULT rc = FindSlideElement(from, &start, &end);
  if (rc == kOk) rc = FindSlideElement(to, &target, &target_end);
  std::string bytes(end - start, '\0');
  if (rc == kOk) rc = part_buffer_->Seek(0, int32_t(start));
  if (rc == kOk) rc = part_buffer_->ReadBytes(bytes.data(), uint32_t(bytes.size()));
  // The entry's bytes go before the target's, which lie before them and do not move.
  if (rc == kOk) rc = EditBytes(start, end - start, std::string());
  if (rc == kOk) rc = EditBytes(target, 0, bytes);
  return rc == kOk ? ReadSlideListAgain() : rc;
}

// The place in the list is found before the relationship is added, so a missing list leaves the
// relationships part unchanged. An `after` beyond the last entry appends, because FindSlideElement
// then gives the end tag's offset as the end.
QRESULT DXmlPresentationPart::InsertSlideAfter(int32_t after, const char* part_name,
                                               uint32_t* id) {
  if (part_name == nullptr || id == nullptr) return lndmErrNULLPointer;
  if (relationships_ == nullptr) return lndmErrXmlRelationshipNotFound;
  if (next_slide_id_ < 256 || next_slide_id_ > 0x7FFFFFFF) return kNoFreeSlideId;
  // Before the first entry (or into the empty list), or after the given one.
  uint32_t start = 0, end = 0;
  QRESULT rc = FindSlideElement(after < 0 ? 0 : uint32_t(after), &start, &end);
  const uint32_t place = after < 0 ? start : end;
  char* relationship = nullptr;
  if (rc == kOk) rc = relationships_->AddNewRelationship(part_name, kRelSlide, &relationship);
  if (rc != kOk) return rc;
  // The longest element takes 48 bytes with its terminator: 24 fixed characters, ten digits of id
  // and a relationship id of 13 such as "rId4294967295".
  char element[96];
  std::snprintf(element, sizeof element, "<p:sldId id=\"%u\" r:id=\"%s\"/>", next_slide_id_,
                relationship);
  std::free(relationship);
  rc = EditBytes(place, 0, element);
  if (rc == kOk) rc = ReadSlideListAgain();
  // The id counts as used only once the entry is in the list; after a failure the same number is
  // tried again.
  if (rc != kOk) return rc;
  *id = next_slide_id_++;
  return saved_state_ != nullptr ? saved_state_->SetNextSlideId(next_slide_id_) : kOk;
}

}  // namespace slides
