/*
 * Ties shapes to the text: a position leads through an anchor to a shape id, from there into the
 * drawing layer, and on to the shape's text box text or picture. Load builds the six position
 * tables, and the drawing layer when the document has one; lookups and edits work on what it set
 * up. Edits go to the tables of the story that the story map reports, and edits inside text boxes
 * also raise a flag that PrepareSave turns into marks on the break entries. Removing a text box
 * anchor announces its shape id, and DDeleteQueue merges such announcements.
 */
#include "word/doc/DShapeMgr.h"

#include <cstring>
#include <new>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/doc/DSectionPlexes.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"

namespace word {

namespace {

int32_t GetInt(const uint8_t* in) { return static_cast<int32_t>(ReadLE32(in)); }
void PutInt(uint8_t* out, int32_t value) { WriteLE32(static_cast<uint32_t>(value), out); }

// The order is a contract with Load: slots 0 and 1 become DSpa tables, slots 2 to 5 range tables,
// and the typed pointers are taken from the same slots. Even slots belong to the main text, odd
// ones to the headers.
constexpr int32_t kPartKinds[6] = {kFibPlcfSpaMom,     kFibPlcfSpaHdr,  kFibPlcftxbxTxt,
                                   kFibPlcfHdrtxbxTxt, kFibPlcfTxbxBkd, kFibPlcfTxbxHdrBkd};

}  // namespace

// Reads up to byte 23, so the buffer needs at least 24 bytes. Bytes 10 and 11 are passed over, and
// because WriteTextboxEntry zeroes the buffer first, a read followed by a write clears them.
void ReadTextboxEntry(const uint8_t* e, DTextboxEntry* entry) {
  entry->next_reuse = GetInt(e);
  entry->reusable_count = GetInt(e + 4);
  entry->reusable = static_cast<uint16_t>(e[8] | e[9] << 8);
  entry->reserved = GetInt(e + 12);
  entry->shape_id = GetInt(e + 16);
  entry->undo_id = GetInt(e + 20);
}

void WriteTextboxEntry(const DTextboxEntry& entry, uint8_t* e) {
  std::memset(e, 0, kTextboxEntryMemorySize);
  PutInt(e, entry.next_reuse);
  PutInt(e + 4, entry.reusable_count);
  e[8] = static_cast<uint8_t>(entry.reusable);
  e[9] = static_cast<uint8_t>(entry.reusable >> 8);
  PutInt(e + 12, entry.reserved);
  PutInt(e + 16, entry.shape_id);
  PutInt(e + 20, entry.undo_id);
}

// An entry written by MarkReusableAfterDelete fails all three tests: its next_reuse is -1, its
// reusable is 1 and its shape_id is 0.
bool IsTextboxEntryInUse(const DTextboxEntry& entry) {
  return entry.next_reuse >= 1 && entry.reusable == 0 && entry.shape_id > 0;
}

// ---- DSpa ----

QRESULT DSpa::RemoveAt(uint32_t index) {
  // The message needs the shape id stored in the entry, so the entry is read and announced before
  // it is removed. An error on the way returns with the anchor still in the table. Without a
  // manager the anchor goes unannounced.
  if (manager_ != nullptr) {
    std::vector<uint8_t> element(GetMemorySize() == 0 ? 1 : GetMemorySize(), 0);
    QRESULT result = GetAt(index, nullptr, element.data());
    if (result != kOk) return result;
    // The kind of this entry's own shape: several anchors may share a position.
    DShapeAnchor anchor;
    ReadShapeAnchor(element.data(), &anchor);
    uint32_t kind = kShapeObject;
    result = manager_->GetKindOfShape(anchor.shape_id, &kind);
    if (result != kOk) return result;
    if (kind == kShapeTextboxGroup || kind == kShapeTextbox) {
      // Story 6 is the header text box text and story 5 the main one, the same numbers that
      // DShapeMgr::ShiftFrom switches on.
      const uint32_t story = GetKind() == static_cast<int32_t>(kFibPlcfSpaHdr) ? 6 : 5;
      auto* message = new (std::nothrow) DDeleteTxbxMessage(story);
      if (message == nullptr) return modelErrOutOfMemory;
      if (message->shape_ids.Append(anchor.shape_id) != kOk) {
        message->Release();
        return modelErrOutOfMemory;
      }
      result = PostDeleteMessage(registry_, message);
      if (result != kOk) return result;
    }
  }
  return DPointPlex::RemoveAt(index);
}

// ---- DDeleteQueue ----

namespace {

// The kind is tested first because the downcast is meant for these three kinds alone. Other
// messages give null, and Receive then queues them without merging.
DDeleteMessage* AsDeletion(IMessage* message) {
  if (message == nullptr) return nullptr;
  const uint32_t kind = message->GetType();
  if (kind != kDeleteMessageKind && kind != kDeleteTxbxMessageKind &&
      kind != kDeleteHeaderMessageKind) {
    return nullptr;
  }
  return static_cast<DDeleteMessage*>(message);
}

// Whether queued absorbs incoming (both of one story and of compatible kinds); merges if so.
bool Absorb(DDeleteMessage* queued, DDeleteMessage* incoming) {
  if (queued->story != incoming->story) return false;
  const bool queued_textboxes = queued->GetType() == kDeleteTxbxMessageKind;
  const bool incoming_textboxes = incoming->GetType() == kDeleteTxbxMessageKind;
  // A text box announcement and a deleted range never stand for each other.
  if (queued_textboxes != incoming_textboxes) return false;
  // Text box messages merge by shape id, not by range. One id is taken from the incoming message,
  // which is as many as DSpa::RemoveAt puts in. If the append fails the answer is false, and the
  // message can still be queued by itself.
  if (queued_textboxes) {
    auto* from = static_cast<DDeleteTxbxMessage*>(incoming);
    uintptr_t id = 0;
    if (from->shape_ids.Count() != 0) from->shape_ids.GetAt(0, &id);
    return static_cast<DDeleteTxbxMessage*>(queued)->shape_ids.Append(id) == kOk;
  }
  // A deletion that ends where the queued one starts extends it downwards: queued 20 to 30 and
  // incoming 10 to 20 give 10 to 30.
  const bool at_start = incoming->end == queued->start;
  if (at_start) {
    queued->start = incoming->start;
  } else {
    queued->end = incoming->end;
  }
  // A header message also tracks which groups it covers. Growing at the start turns section 3 with
  // count 1 into section 2 with count 2.
  if (queued->story == 2 && queued->GetType() == kDeleteHeaderMessageKind) {
    auto* header = static_cast<DDeleteHeaderMessage*>(queued);
    if (at_start) --header->section;
    ++header->count;
  }
  return true;
}

}  // namespace

QRESULT DDeleteQueue::Receive(uint32_t channel, IMessage* message) {
  DDeleteMessage* incoming = AsDeletion(message);
  // With nothing queued to merge into, or with a message that is no deletion, the base queue takes
  // the message as it is.
  if (IsEmpty() || incoming == nullptr) return DMessageQueue::Receive(channel, message);
  // The queue is walked by taking every message out and putting it back in order.
  std::vector<std::pair<uint32_t, IMessage*>> held;
  uint32_t c = 0;
  IMessage* m = nullptr;
  while (Pop(&c, &m) == kOk && m != nullptr) held.emplace_back(c, m);
  bool absorbed = false;
  for (auto& [queued_channel, queued] : held) {
    DDeleteMessage* deletion = AsDeletion(queued);
    // The first queued message that can absorb the incoming one does so and the rest are left
    // alone, so that one deletion is not recorded twice.
    if (!absorbed && deletion != nullptr) absorbed = Absorb(deletion, incoming);
  }
  QRESULT result = kOk;
  // The loop goes on after a failure so that the remaining messages are put back too, and the
  // first error is the one returned. Release comes after the message has been queued again, so
  // that it is not given up while only this list holds it.
  for (auto& [queued_channel, queued] : held) {
    QRESULT r = DMessageQueue::Receive(queued_channel, queued);
    if (result == kOk) result = r;
    queued->Release();
  }
  // An absorbed message is not queued, since the message that took it in now carries its content.
  if (!absorbed && result == kOk) result = DMessageQueue::Receive(channel, message);
  return result;
}

// ---- DShapeMgr ----

DShapeMgr::DShapeMgr() = default;

DShapeMgr::~DShapeMgr() = default;

// Runs the call on the parts in slot order, skips empty slots and stops at the first error. Parts
// before the failing one have then done the step and those after it have not.
template <class Call>
QRESULT DShapeMgr::ForParts(Call call) {
  for (auto& part : parts_) {
    if (part == nullptr) continue;
    QRESULT result = call(part.get());
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DShapeMgr::Load(const DDataObjectContext* context) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return generalErrInvalidParameter;
  }
  story_map_ = context->story_map;
  registry_ = context->registry;
  for (int i = 0; i < 6; ++i) {
    if (i < 2) {
      auto* anchors = new (std::nothrow) DSpa();
      if (anchors == nullptr) return modelErrOutOfMemory;
      // DSpa::RemoveAt asks the manager for the kind of a shape; without this link, text box
      // anchors would be removed without a message.
      anchors->SetShapeMgr(this);
      parts_[i].reset(anchors);
    } else {
      parts_[i].reset(new (std::nothrow) DRangePlex());
      if (parts_[i] == nullptr) return modelErrOutOfMemory;
    }
    QRESULT result = parts_[i]->Load(context, kPartKinds[i]);
    if (result != kOk) return result;
  }
  // These pointers own nothing, parts_ does. The casts hold because the loop above put a DSpa in
  // slots 0 and 1 and a DRangePlex in the others.
  main_anchors_ = static_cast<DSpa*>(parts_[0].get());
  header_anchors_ = static_cast<DSpa*>(parts_[1].get());
  main_texts_ = static_cast<DRangePlex*>(parts_[2].get());
  header_texts_ = static_cast<DRangePlex*>(parts_[3].get());
  main_breaks_ = static_cast<DRangePlex*>(parts_[4].get());
  header_breaks_ = static_cast<DRangePlex*>(parts_[5].get());
  const uint32_t fc = context->fib->GetFc(kFibDggInfo);
  const uint32_t lcb = context->fib->GetLcb(kFibDggInfo);
  // A zero length means there is no drawing data. The cache and the layer then stay null, and
  // GetKindOfShape reports kShapeObject for whatever id it is asked about.
  if (lcb != 0) {
    uint32_t size = 0;
    QRESULT result = context->table_stream->GetSize(&size);
    if (result != kOk) return result;
    // The sum is 64 bits wide: fc 0xFFFFFF00 plus lcb 0x200 would wrap to 0x100 in 32 bits and
    // could pass the check.
    if (uint64_t{fc} + lcb > size) return docErrNoShape;
    cache_.reset(new (std::nothrow) DByteCache());
    if (cache_ == nullptr) return modelErrOutOfMemory;
    result = cache_->Init(context->table_stream, registry_, kDrawingCacheOwner, fc, lcb,
                          DByteCache::kOpen, 90);
    if (result != kOk) return result;
    layer_.reset(new (std::nothrow) DEscherLayer());
    if (layer_ == nullptr) return modelErrOutOfMemory;
    result = layer_->Init(cache_.get(), 0, 0, 0, lcb);
    if (result != kOk) return result;
  }
  // Scratch buffers shared by the lookups below. The next lookup overwrites them, so the bytes
  // have to be decoded before another call is made.
  anchor_element_.reset(new (std::nothrow) uint8_t[kShapeAnchorMemorySize]());
  textbox_element_.reset(new (std::nothrow) uint8_t[kTextboxEntryMemorySize]());
  if (anchor_element_ == nullptr || textbox_element_ == nullptr) return modelErrOutOfMemory;
  return kOk;
}

// Goes round ForParts on purpose of its loop: no result is looked at, so the remaining parts are
// checked whatever one check finds.
void DShapeMgr::CheckParts() {
  for (auto& part : parts_) {
    if (part != nullptr) part->CheckConsistency();
  }
}

QRESULT DShapeMgr::CloseStorage(uint8_t delete_files) {
  return ForParts([&](DPlex* p) { return p->CloseStorage(delete_files); });
}

QRESULT DShapeMgr::Flush() {
  QRESULT result = ForParts([](DPlex* p) { return p->Flush(); });
  // The cache window is flushed only after the tables have been flushed without an error.
  if (result == kOk && cache_ != nullptr) result = cache_->FlushWindow();
  return result;
}

QRESULT DShapeMgr::FixUpAfterLoad() {
  return ForParts([](DPlex* p) { return p->FixUpAfterLoad(); });
}
QRESULT DShapeMgr::OnChangeStart() {
  return ForParts([](DPlex* p) { return p->OnChangeStart(); });
}
QRESULT DShapeMgr::OnChangeEnd() {
  return ForParts([](DPlex* p) { return p->OnChangeEnd(); });
}
QRESULT DShapeMgr::Undo() {
  return ForParts([](DPlex* p) { return p->Undo(); });
}
QRESULT DShapeMgr::Redo() {
  return ForParts([](DPlex* p) { return p->Redo(); });
}
QRESULT DShapeMgr::FlushFile() {
  return ForParts([](DPlex* p) { return p->FlushFile(); });
}
QRESULT DShapeMgr::ClearJournal() {
  return ForParts([](DPlex* p) { return p->ClearJournal(); });
}
QRESULT DShapeMgr::TruncateJournal() {
  return ForParts([](DPlex* p) { return p->TruncateJournal(); });
}

QRESULT DShapeMgr::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  QRESULT result = ForParts([&](DPlex* p) { return p->OnShift(position, distance, stream); });
  // The cache covers a range of one stream, so it moves only when that very stream has shifted.
  // Positions in another stream mean nothing to it.
  if (result == kOk && cache_ != nullptr && cache_->GetStream() == stream) {
    cache_->OnShift(position, distance);
  }
  return result;
}

// ---- Queries ----

QRESULT DShapeMgr::FindAnchorIndex(uint32_t story, uint32_t position, uint8_t* found,
                                   uint32_t* index) {
  // The tables are null until Load has set them, hence the error in place of a lookup.
  DSpa* anchors = GetAnchors(IsHeaderStory(story));
  if (anchors == nullptr) return generalErrNotInitialized;
  return anchors->FindIndex(position, found, index);
}

QRESULT DShapeMgr::GetAnchorAt(uint32_t story, uint32_t position, DShapeAnchor* anchor) {
  uint8_t found = 0;
  uint32_t index = 0;
  QRESULT result = FindAnchorIndex(story, position, &found, &index);
  if (result != kOk) return result;
  // A lookup that succeeds but finds no anchor becomes modelErrNotInTable, and the caller's anchor
  // is left as it was.
  if (!found) return modelErrNotInTable;
  result = GetAnchors(IsHeaderStory(story))->GetAt(index, nullptr, anchor_element_.get());
  if (result == kOk) ReadShapeAnchor(anchor_element_.get(), anchor);
  return result;
}

QRESULT DShapeMgr::GetShapeKindAt(uint32_t story, uint32_t position, uint32_t* kind,
                                  uint32_t* shape_id) {
  *kind = kShapeObject;
  DShapeAnchor anchor;
  QRESULT result = GetAnchorAt(story, position, &anchor);
  if (result == kOk) result = GetKindOfShape(anchor.shape_id, kind);
  // For a plain object shape_id keeps whatever the caller had in it, so it should be preset or
  // read only after checking the kind.
  if (result == kOk && *kind != kShapeObject && shape_id != nullptr) *shape_id = anchor.shape_id;
  return result;
}

bool DShapeMgr::HasAnchorAt(uint32_t story, uint32_t position) {
  uint8_t found = 0;
  uint32_t index = 0;
  // A failed lookup also counts as no anchor; callers that must tell the two apart need
  // FindAnchorIndex.
  return FindAnchorIndex(story, position, &found, &index) == kOk && found != 0;
}

QRESULT DShapeMgr::GetPictureAt(uint32_t story, uint32_t position, uint32_t* offset, int32_t* width,
                                int32_t* height) {
  *offset = kNotSet;
  *width = 0;
  *height = 0;
  uint32_t kind = kShapeObject;
  QRESULT result = GetShapeKindAt(story, position, &kind, nullptr);
  if (result != kOk) return result;
  if (kind != kShapePicture) return docErrNoShape;
  result = GetBlipOffsetAt(story, position, offset);
  // GetBlipOffsetAt answers kOk with kNotSet when the shape has no blip. Turning that into an
  // error here means that kOk from this method comes with an offset.
  if (result == kOk && *offset == kNotSet) result = docErrNoShape;
  if (result == kOk) result = GetShapeSizeAt(story, position, width, height);
  return result;
}

QRESULT DShapeMgr::GetKindOfShape(uint32_t shape_id, uint32_t* kind) {
  *kind = kShapeObject;
  if (layer_ == nullptr) return kOk;
  DContainer* shape = nullptr;
  QRESULT result = layer_->FindShape(shape_id, &shape);
  // An id missing from the layer is not an error: the kind stays kShapeObject. DSpa::RemoveAt
  // depends on this, since an error would keep such an anchor from being removed.
  if (result == docErrNoShape) return kOk;
  if (result != kOk) return result;
  uint8_t textbox = 0;
  uint8_t blip = 0;
  uint32_t blip_index = 0;
  // The record type decides which class the container is cast to, so it is read before either
  // cast.
  const bool group = shape->GetType() == kRecordSpgrContainer;
  if (group) {
    auto* g = static_cast<DSpgrContainer*>(shape);
    result = g->IsTextboxGroup(&textbox);
    // The text box test comes first and the blip is looked up only when it says no, so a shape
    // with both counts as a text box. The branch for single shapes keeps the same order.
    if (result == kOk && !textbox) result = g->GetBlipRef(&blip, &blip_index);
  } else {
    auto* s = static_cast<DSpContainer*>(shape);
    result = s->HasTextbox(&textbox);
    if (result == kOk && !textbox) result = s->GetBlipRef(&blip, &blip_index);
  }
  if (result == docErrNoShape) return kOk;
  if (result != kOk) return result;
  if (textbox) {
    *kind = group ? kShapeTextboxGroup : kShapeTextbox;
  } else if (blip) {
    *kind = kShapePicture;
  }
  return kOk;
}

QRESULT DShapeMgr::GetTextboxRangeAt(uint32_t story, uint32_t position, uint32_t* start,
                                     uint32_t* end) {
  // The position is one in the text box text, not that of an anchor; GetTextboxRangeOfAnchor
  // starts from an anchor. A stored range of 40 to 50 is reported as 40 to 49, and an empty one is
  // left alone.
  DRangePlex* texts = GetTextboxTexts(IsHeaderStory(story));
  if (texts == nullptr) return generalErrNotInitialized;
  QRESULT result = texts->GetAtPosition(position, start, end, nullptr);
  if (result == kOk && *end > *start) --*end;
  return result;
}

QRESULT DShapeMgr::GetTextboxEntryAt(uint32_t story, uint32_t position, DTextboxEntry* entry) {
  DRangePlex* texts = GetTextboxTexts(IsHeaderStory(story));
  if (texts == nullptr) return generalErrNotInitialized;
  QRESULT result = texts->GetAtPosition(position, nullptr, nullptr, textbox_element_.get());
  if (result == kOk) ReadTextboxEntry(textbox_element_.get(), entry);
  return result;
}

QRESULT DShapeMgr::GetTextboxUndoIdAt(uint32_t story, uint32_t position, uint32_t* value) {
  DTextboxEntry entry;
  QRESULT result = GetTextboxEntryAt(story, position, &entry);
  // The cast keeps the bits, so a stored -1 arrives as 0xFFFFFFFF. On an error the caller's value
  // is not written.
  if (result == kOk) *value = static_cast<uint32_t>(entry.undo_id);
  return result;
}

QRESULT DShapeMgr::GetTextboxShapeIdAt(uint32_t story, uint32_t position, uint32_t* shape_id) {
  DTextboxEntry entry;
  QRESULT result = GetTextboxEntryAt(story, position, &entry);
  if (result == kOk) *shape_id = static_cast<uint32_t>(entry.shape_id);
  return result;
}

QRESULT DShapeMgr::FindTextboxIndex(uint32_t story, uint32_t shape_id, uint8_t* found,
                                    uint32_t* index) {
  *found = 0;
  *index = 0;
  if (layer_ == nullptr) return kOk;
  DContainer* shape = nullptr;
  QRESULT result = layer_->FindShape(shape_id, &shape);
  uint32_t textbox_id = 0;
  if (result == kOk) {
    // The search below compares the entries with the id that the container names for its text box,
    // not with the id passed in.
    result = shape->GetType() == kRecordSpgrContainer
                 ? static_cast<DSpgrContainer*>(shape)->GetTextboxShapeId(&textbox_id)
                 : static_cast<DSpContainer*>(shape)->GetTextboxShapeId(&textbox_id);
  }
  if (result == docErrNoShape) return kOk;
  if (result != kOk) return result;
  // There is no null test because Load sets the text tables before it creates the layer, and a
  // null layer has already returned above. Keep that order in Load.
  DRangePlex* texts = GetTextboxTexts(IsHeaderStory(story));
  const uint32_t n = texts->GetCount();
  for (uint32_t i = 0; i < n; ++i) {
    result = texts->GetAt(i, nullptr, nullptr, textbox_element_.get());
    if (result != kOk) return result;
    DTextboxEntry entry;
    ReadTextboxEntry(textbox_element_.get(), &entry);
    if (static_cast<uint32_t>(entry.shape_id) == textbox_id) {
      *found = 1;
      *index = i;
      return kOk;
    }
  }
  return kOk;
}

QRESULT DShapeMgr::GetTextboxRangeOfShape(uint32_t story, uint32_t shape_id, uint32_t* start,
                                          uint32_t* end) {
  *start = 0;
  *end = 0;
  uint8_t found = 0;
  uint32_t index = 0;
  QRESULT result = FindTextboxIndex(story, shape_id, &found, &index);
  // A shape without a text box gives kOk and the range 0 to 0, so callers have to look at the
  // range as well as the result.
  if (result != kOk || !found) return result;
  result = GetTextboxTexts(IsHeaderStory(story))->GetAt(index, start, end, nullptr);
  if (result == kOk && *end > *start) --*end;
  return result;
}

QRESULT DShapeMgr::GetTextboxRangeOfAnchor(uint32_t story, uint32_t position, uint32_t* start,
                                           uint32_t* end) {
  *start = 0;
  *end = 0;
  DShapeAnchor anchor;
  QRESULT result = GetAnchorAt(story, position, &anchor);
  // A missing anchor is an error here, while an anchor whose shape has no text box ends in kOk
  // with the range 0 to 0.
  if (result != kOk) return result;
  return GetTextboxRangeOfShape(story, anchor.shape_id, start, end);
}

QRESULT DShapeMgr::GetBlipOffsetAt(uint32_t story, uint32_t position, uint32_t* offset) {
  *offset = kNotSet;
  DShapeAnchor anchor;
  QRESULT result = GetAnchorAt(story, position, &anchor);
  if (result != kOk) return result;
  if (layer_ == nullptr) return kOk;
  uint32_t index = 0;
  result = layer_->GetBlipIndexOfShape(anchor.shape_id, &index);
  if (result == docErrNoShape) return kOk;
  if (result != kOk) return result;
  return layer_->GetBlipOffset(index, offset);
}

QRESULT DShapeMgr::GetShapeSizeAt(uint32_t story, uint32_t position, int32_t* width,
                                  int32_t* height) {
  *width = 0;
  *height = 0;
  uint32_t kind = kShapeObject;
  QRESULT result = GetShapeKindAt(story, position, &kind, nullptr);
  if (result != kOk) return result;
  DShapeAnchor anchor;
  result = GetAnchorAt(story, position, &anchor);
  if (result != kOk) return result;
  // The drawing layer's rectangle is preferred for a picture, and docErrNoShape falls through to
  // the edges stored in the anchor. The layer exists here, since GetKindOfShape reports
  // kShapePicture only when there is one.
  if (kind == kShapePicture) {
    DRect32 rect;
    result = layer_->GetAnchorRect(anchor, &rect);
    if (result == kOk) {
      *width = rect.width;
      *height = rect.height;
      return kOk;
    }
    if (result != docErrNoShape) return result;
  }
  // Edges may be stored in either order: left 900 and right 300 give -600, which is returned as
  // 600. The 64-bit subtraction cannot overflow, even for edges at opposite ends of the range.
  const int64_t w = int64_t{anchor.right} - anchor.left;
  const int64_t h = int64_t{anchor.bottom} - anchor.top;
  *width = static_cast<int32_t>(w < 0 ? -w : w);
  *height = static_cast<int32_t>(h < 0 ? -h : h);
  return kOk;
}

QRESULT DShapeMgr::HasTextboxes(uint8_t* flag) {
  *flag = 0;
  for (DRangePlex* texts : {main_texts_, header_texts_}) {
    if (texts == nullptr) continue;
    const uint32_t n = texts->GetCount();
    for (uint32_t i = 0; i < n; ++i) {
      QRESULT result = texts->GetAt(i, nullptr, nullptr, textbox_element_.get());
      if (result != kOk) return result;
      DTextboxEntry entry;
      ReadTextboxEntry(textbox_element_.get(), &entry);
      // The number of entries alone proves nothing, because an emptied text box can keep an entry
      // that is marked as reusable.
      if (IsTextboxEntryInUse(entry)) {
        *flag = 1;
        return kOk;
      }
    }
  }
  return kOk;
}

// ---- Edits ----

QRESULT DShapeMgr::MarkReusableAfterDelete(DRangePlex* texts, uint32_t start) {
  if (texts->GetCount() == 0) return kOk;
  uint32_t index = 0;
  QRESULT result = texts->FindIndex(start, &index);
  // No text box at the position means there is nothing to mark, which is no error.
  if (result == modelErrNotInTable) return kOk;
  uint32_t s = 0;
  uint32_t e = 0;
  if (result == kOk) result = texts->GetAt(index, &s, &e, nullptr);
  // A length of one means that a single character is left. Deleting 40 to 49 from a box at 40 to
  // 50 leaves 40 to 41, so its entry is rewritten; deleting 45 to 49 leaves 40 to 46, and the
  // entry stays as it is.
  if (result != kOk || e != s + 1) return result;
  DTextboxEntry entry;
  entry.next_reuse = -1;
  entry.reusable_count = 0;
  entry.reusable = 1;
  entry.reserved = -1;
  entry.shape_id = 0;
  entry.undo_id = 0;
  WriteTextboxEntry(entry, textbox_element_.get());
  return texts->SetDataAt(index, textbox_element_.get());
}

// The main-text anchors follow edits of the main text only: positions of the other stories are
// not main-text positions, so their edits leave these anchors where they are.
QRESULT DShapeMgr::ShiftFrom(uint32_t position, int32_t distance) {
  // Without a story map the edit counts as one in the main text, story 0.
  const uint32_t story = story_map_ != nullptr ? story_map_->GetStory() : 0;
  switch (story) {
    case 0:
      return main_anchors_->ShiftFrom(position, distance);
    case 2:
      return header_anchors_->ShiftFrom(position, distance);
    case 5:
    case 6: {
      const bool header = story == 6;
      // Texts and breaks hold positions in the same text, so both have to move by the same
      // distance. The breaks are skipped if the texts fail, but the changed flag is set either
      // way.
      QRESULT result = GetTextboxTexts(header)->ShiftFrom(position, distance);
      if (result == kOk) result = GetTextboxBreaks(header)->ShiftFrom(position, distance);
      (header ? header_changed_ : main_changed_) = 1;
      return result;
    }
    default:
      return kOk;
  }
}

QRESULT DShapeMgr::DeleteRange(uint32_t start, uint32_t end) {
  const uint32_t story = story_map_ != nullptr ? story_map_->GetStory() : 0;
  switch (story) {
    case 0:
      return main_anchors_->DeleteRange(start, end);
    case 2:
      return header_anchors_->DeleteRange(start, end);
    case 5:
    case 6: {
      const bool header = story == 6;
      QRESULT result = GetTextboxTexts(header)->DeleteRange(start, end);
      if (result == kOk) result = GetTextboxBreaks(header)->DeleteRange(start, end);
      (header ? header_changed_ : main_changed_) = 1;
      // This has to follow the deletion, because it judges the text box by the length that
      // remains.
      if (result == kOk) result = MarkReusableAfterDelete(GetTextboxTexts(header), start);
      return result;
    }
    default:
      return kOk;
  }
}

QRESULT DShapeMgr::PrepareSave(uint32_t position) {
  for (DRangePlex* texts : {main_texts_, header_texts_}) {
    if (texts == nullptr || texts->GetCount() == 0) continue;
    // A table of n ranges has n + 1 boundaries, so index GetCount() is the closing one: with 3
    // text boxes and position 100, boundary 3 moves to 101. Empty tables were skipped above, as
    // they have no range to close.
    QRESULT result = texts->SetPositionAt(texts->GetCount(), position + 1);
    if (result != kOk) return result;
  }
  for (int header = 0; header < 2; ++header) {
    // ShiftFrom and DeleteRange raise these flags, so the breaks of a text that was not edited are
    // not rewritten.
    if (!(header ? header_changed_ : main_changed_)) continue;
    DRangePlex* breaks = GetTextboxBreaks(header != 0);
    if (breaks == nullptr) continue;
    uint8_t element[kTextboxBreakSize] = {};
    const uint32_t n = breaks->GetCount();
    for (uint32_t i = 0; i < n; ++i) {
      QRESULT result = breaks->GetAt(i, nullptr, nullptr, element);
      if (result != kOk) return result;
      // The flags are a little-endian 16-bit value in bytes 4 and 5. The changed bit is added with
      // OR, so the other bits and the other bytes of the element go back as they were read.
      const uint16_t flags =
          static_cast<uint16_t>(element[4] | element[5] << 8) | kTextboxBreakChanged;
      element[4] = static_cast<uint8_t>(flags);
      element[5] = static_cast<uint8_t>(flags >> 8);
      result = breaks->SetDataAt(i, element);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

}  // namespace word
