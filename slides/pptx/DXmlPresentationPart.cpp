/*
 * Turns the presentation part's XML into vectors of slide and master entries, the slide size, and
 * byte offsets of elements that are read later. Load makes one scan; lookups then search the
 * vectors and resolve relationship ids to part names through the relationships part. The default
 * text style is parsed only when a level is asked for. Edits and replays first move the stored
 * offsets through OnShift, and then the slide list is read again from its offset, so that order
 * has to be kept.
 */
#include "slides/pptx/DXmlPresentationPart.h"

#include <algorithm>
#include <cstdlib>

#include "common/GeneralErrors.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlRelationshipPart.h"

namespace slides {

QRESULT DXmlPresentationPart::Load(const DXmlLoadContext& context,
                                   DXmlRelationshipPart* relationships, DXmlFontTable* fonts,
                                   DXmlPictureRegistry* pictures, DPptSavedState* saved) {
  saved_state_ = saved;
  relationships_ = relationships;
  QRESULT rc = LoadWithTables(context, fonts, pictures);
  if (rc == kOk) rc = ReadPresentation();
  uint32_t largest = 0;
  for (const Entry& e : slides_) largest = std::max(largest, e.id);
  // Without slides the next id is 256, the lowest a slide may have; otherwise it is two above the
  // largest, so a largest of 257 gives 259. A largest of 0x7FFFFFFF gives 0x80000001, which
  // InsertSlideAfter refuses.
  next_slide_id_ = largest + 1 <= 256 ? 256 : largest + 2;
  if (rc == kOk && saved != nullptr && saved->state() != kStateResuming &&
      saved->state() != kStateRecovering) {
    rc = saved->SetNextSlideId(next_slide_id_);
  }
  return rc;
}

// Elements not handled here are not skipped, so the scan walks through their children and stops at
// the end tag of the root's depth. It starts at 0, which makes each token's start an offset in the
// part.
QRESULT DXmlPresentationPart::ReadPresentation() {
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, nullptr, nullptr};
  QRESULT rc = StartAt(&context, 0);
  if (rc != kOk) return rc;
  DXmlToken t;
  rc = FindRoot(&context, "p:presentation", &t);
  if (rc != kOk) return rc;
  const int32_t depth = t.depth;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsStart(t) && TokenIs(t, "p:sldMasterIdLst")) {
      rc = ReadList(t.depth, "p:sldMasterId", 0x80000000u, 0xFFFFFFFFu, &masters_);
    } else if (IsStart(t) && TokenIs(t, "p:sldIdLst")) {
      slide_list_offset_ = t.start;
      slides_.clear();
      rc = ReadList(t.depth, "p:sldId", 256, 0x7FFFFFFF, &slides_);
    } else if (IsStart(t) && TokenIs(t, "p:defaultTextStyle")) {
      default_text_style_ = t.start;
    } else if (IsStart(t) && TokenIs(t, "p:custShowLst")) {
      custom_show_list_ = t.start;
    } else if (t.kind == xmlKindEmptyTag && TokenIs(t, "p:sldSz")) {
      // EMU become units of 1/576 inch: 9144000 * 10 / 15875 is 5760. The product is formed in 64
      // bits because it can pass 32.
      slide_width_ = int32_t(uint64_t(AttributeDecimal(t, "cx")) * 10 / 15875);
      slide_height_ = int32_t(uint64_t(AttributeDecimal(t, "cy")) * 10 / 15875);
    }
    if (rc != kOk) return rc;
  }
}

// Appends entries until the list's end tag at `depth`. A low bound of 0x80000000 marks the master
// list, the one kind whose entries may lack an id.
QRESULT DXmlPresentationPart::ReadList(int32_t depth, const char* element, uint32_t low,
                                       uint32_t high, std::vector<Entry>* list) {
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, nullptr, nullptr};
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsOpen(t) && TokenIs(t, element)) {
      bool has_id = false;
      const std::string text = AttributeText(t, "id", &has_id);
      // strtoull also takes blanks and a sign, hence the digit test below. A number too long for
      // 64 bits comes back as the largest value and fails the range check.
      uint64_t id = std::strtoull(text.c_str(), nullptr, 10);
      const std::string relationship = AttributeText(t, "r:id");
      // A master's id is optional: one without gets an id of its own from the top down.
      if (!has_id && low == 0x80000000u) {
        id = 0xFFFFFFFFu - list->size();
        has_id = true;
      } else if (!has_id || text.empty() || text[0] < '0' || text[0] > '9') {
        return lndmErrInvalidXml;
      }
      if (id < low || id > high || relationship.empty()) return lndmErrInvalidXml;
      list->push_back(Entry{uint32_t(id), relationship});
    }
    rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

// Offset 0 means that no slide list was met, since an element inside the root cannot start there.
// The old entries are dropped only once the list's start tag is found again.
QRESULT DXmlPresentationPart::ReadSlideListAgain() {
  if (slide_list_offset_ == 0) return kOk;
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, nullptr, nullptr};
  QRESULT rc = StartAt(&context, slide_list_offset_);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  if (!(IsStart(t) && TokenIs(t, "p:sldIdLst"))) return lndmErrInvalidXml;
  slides_.clear();
  return ReadList(t.depth, "p:sldId", 256, 0x7FFFFFFF, &slides_);
}

// Offsets behind the edit move by delta and one equal to position stays: 40 bytes inserted at 900
// turn 1000 into 1040. An unset offset must not move, or it would pass for a real one.
QRESULT DXmlPresentationPart::OnShift(uint32_t position, int32_t delta, uint32_t /*removed*/) {
  for (uint32_t* offset : {&slide_list_offset_, &default_text_style_, &custom_show_list_}) {
    if (*offset != kXmlUnset && *offset > position) *offset = uint32_t(int64_t(*offset) + delta);
  }
  return kOk;
}

// The entries are copies of the part's bytes, so a replay that changed them calls for a new read.
// next_slide_id_ is not set back, so this object does not give out the id of an undone insertion
// again.
QRESULT DXmlPresentationPart::Undo(uint8_t* changed) {
  uint8_t local = 0;
  QRESULT rc = DXmlCommonPart::Undo(&local);
  if (changed != nullptr) *changed = local;
  return rc == kOk && local ? ReadSlideListAgain() : rc;
}

QRESULT DXmlPresentationPart::Redo(uint8_t* changed) {
  uint8_t local = 0;
  QRESULT rc = DXmlCommonPart::Redo(&local);
  if (changed != nullptr) *changed = local;
  return rc == kOk && local ? ReadSlideListAgain() : rc;
}

QRESULT DXmlPresentationPart::GetSlideCount(uint32_t* count) const {
  if (count == nullptr) return lndmErrNULLPointer;
  *count = uint32_t(slides_.size());
  return kOk;
}

QRESULT DXmlPresentationPart::GetSlideIdAt(uint32_t index, uint32_t* id) const {
  if (id == nullptr) return lndmErrNULLPointer;
  if (index >= slides_.size()) return lndmErrInvalidSlideIndex;
  *id = slides_[index].id;
  return kOk;
}

QRESULT DXmlPresentationPart::FindSlideIndex(uint32_t id, uint32_t* index) const {
  for (size_t i = 0; i < slides_.size(); ++i) {
    if (slides_[i].id == id) {
      *index = uint32_t(i);
      return kOk;
    }
  }
  return lndmErrSlideNotFound;
}

// FindTargetById answers kOk for an unknown relationship id and leaves the pointer alone, so only
// the null test tells that the relationship is missing.
QRESULT DXmlPresentationPart::PathOf(const std::vector<Entry>& list, uint32_t id,
                                     char** name) const {
  if (name == nullptr) return lndmErrNULLPointer;
  if (relationships_ == nullptr) return lndmErrXmlRelationshipNotFound;
  for (const Entry& e : list) {
    if (e.id != id) continue;
    char* found = nullptr;
    QRESULT rc = relationships_->FindTargetById(e.relationship.c_str(), &found, 1);
    if (rc != kOk) return rc;
    if (found == nullptr) return lndmErrXmlRelationshipNotFound;
    *name = found;
    return kOk;
  }
  return lndmErrSlideNotFound;
}

QRESULT DXmlPresentationPart::GetSlidePath(uint32_t id, char** name) const {
  return PathOf(slides_, id, name);
}

QRESULT DXmlPresentationPart::GetMasterPath(uint32_t id, char** name) const {
  return PathOf(masters_, id, name);
}

// Resolves the masters in turn and compares whole names. A master that cannot be resolved ends the
// search, even if a later one would match.
QRESULT DXmlPresentationPart::FindMasterIdByPath(const char* name, uint32_t* id) const {
  if (name == nullptr || id == nullptr) return lndmErrNULLPointer;
  for (const Entry& e : masters_) {
    char* found = nullptr;
    if (PathOf(masters_, e.id, &found) != kOk) return lndmErrSlideNotFound;
    const bool same = std::string(found) == name;
    std::free(found);
    if (same) {
      *id = e.id;
      return kOk;
    }
  }
  return lndmErrSlideNotFound;
}

QRESULT DXmlPresentationPart::GetPresPropsPath(char** name) const {
  if (relationships_ == nullptr) return lndmErrXmlRelationshipNotFound;
  return relationships_->FindTargetByType(kRelPresProps, name, 1);
}

QRESULT DXmlPresentationPart::GetViewPropsPath(char** name) const {
  if (relationships_ == nullptr) return lndmErrXmlRelationshipNotFound;
  return relationships_->FindTargetByType(kRelViewProps, name, 1);
}

// Without a p:defaultTextStyle the call succeeds and leaves both outputs as the caller set them. A
// level from 0 to 8 is parsed on first use; loaded is set only after a full read, so a level that
// failed is tried again.
QRESULT DXmlPresentationPart::GetDefaultTextStyle(uint32_t level, DPresParaFormat* paragraph,
                                                  DPresRunFormat* run) {
  if (default_text_style_ == kXmlUnset) return kOk;
  if (level > 8) return lndmErrInvalidStyleIndex;
  if (paragraph == nullptr) return lndmErrNULLPointer;
  StyleLevel& entry = style_cache_[level];
  if (!entry.loaded) {
    DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, theme_part_, colour_map_};
    entry = StyleLevel{};
    QRESULT rc = ReadListStyleLevel(&context, level, default_text_style_, &entry.paragraph,
                                    &entry.run);
    if (rc != kOk) return rc;
    entry.loaded = 1;
  }
  *paragraph = entry.paragraph;
  if (run != nullptr) *run = entry.run;
  return kOk;
}

}  // namespace slides
