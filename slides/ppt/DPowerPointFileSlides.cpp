// Slide operations of the binary model: a slide's list entry removed as one journal step (its
// container stays in the stream, no longer listed), the slide tables read again from their
// lists, and the selection put at the start of a slide afterwards.
#include <algorithm>
#include <functional>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/OleErrors.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

// Makes sure the slide's container may be edited in this session. One already new is used where it
// stands; any other is copied to the end and the persist id moved to the copy. Passing kNoNotesId
// leaves the notes id alone. Both out flags may be null and are cleared before the lookup, so an
// early error leaves them at 0.
QRESULT DPowerPointFile::EnsureSlideCopy(const DSlidePersist* persist, uint32_t notes_id,
                                         uint8_t* copied, uint8_t* journalled) {
  if (persist == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  if (copied != nullptr) *copied = 0;
  if (journalled != nullptr) *journalled = 0;
  uint32_t offset = 0, is_new = 0;
  QRESULT rc = LookupPersist(persist->persist_id, &offset, &is_new);
  if (rc != kOk) return rc;
  // The notes id stands in the slide atom, the container's first record.
  const uint32_t atom = offset + kRecordHeaderSize, notes_at = atom + kRecordHeaderSize + 16;
  if (is_new) {
    rc = TrackSlideRecords(offset);
    if (rc != kOk || notes_id == kNoNotesId) return rc;
    uint32_t current = 0;
    rc = ppt_stream_->SeekTo(notes_at);
    if (rc == kOk) rc = ppt_stream_->ReadUInt32(&current);
    // An atom that already names this notes page is neither journalled nor rewritten, so
    // journalled stays 0.
    if (rc != kOk || current == notes_id) return rc;
    if (journal_->StepOpen()) {
      if (journalled != nullptr) *journalled = 1;
      // The change is recorded before the atom is overwritten. The last argument is 0 for a record
      // that already exists and 1, as further down, for one just created.
      rc = journal_->RecordChange(atom, kLengthFromHeader, 0);
    }
    if (rc == kOk) rc = ppt_stream_->SeekTo(notes_at);
    return rc == kOk ? ppt_stream_->WriteUInt32(notes_id) : rc;
  }
  // A container of the document is never edited in place: the session edits a copy at the
  // end of the working stream, which the persist id names from now on.
  uint32_t copy = 0;
  // Tracked lengths go to the stream first, because the copy takes its headers from there and
  // would otherwise carry stale ones.
  rc = WriteTrackedLengths();
  if (rc == kOk) rc = CopyRecordToEnd(offset, &copy);
  if (rc != kOk) return rc;
  if (copied != nullptr) *copied = 1;
  if (notes_id != kNoNotesId) {
    // The same field as notes_at above, counted from the copy: container header, atom header, then
    // 16 bytes into the atom's body.
    rc = ppt_stream_->SeekTo(copy + 2 * kRecordHeaderSize + 16);
    if (rc == kOk) rc = ppt_stream_->WriteUInt32(notes_id);
  }
  if (rc == kOk) rc = AddPersistEntry(copy, persist->persist_id);
  if (rc == kOk && journal_->StepOpen()) {
    if (journalled != nullptr) *journalled = 1;
    rc = journal_->RecordChange(copy, kLengthFromHeader, 1);
    if (rc == kOk) rc = journal_->SetPersistId(copy, persist->persist_id);
  }
  if (rc == kOk) rc = TrackSlideRecords(copy);
  if (rc != kOk || registry_ == nullptr) return rc;
  // Only a move to a copy is announced, since an edit in place keeps the container's offset. The
  // message is sent once the persist id already leads to the copy, and the reference held here is
  // released after the broadcast.
  auto* reload = new (std::nothrow) DPowerPointSlideContainerReloadMessage();
  if (reload == nullptr) return lndmErrMemoryError;
  reload->slide_id = persist->slide_id;
  rc = registry_->Broadcast(kModelChannel, reload);
  reload->Release();
  return rc;
}

// Works in two ways. With a notes persist id, the page is copied to the end under the same id,
// unless it is already new, so neither the notes list nor the slide atom has to change. With null,
// a page is built from the template, given a fresh persist id, listed, and tied to the slide
// through EnsureSlideCopy.
QRESULT DPowerPointFile::EnsureNotesCopy(const uint32_t* notes_persist_id,
                                         const DSlidePersist* persist, uint8_t* copied) {
  if (persist == nullptr || journal_ == nullptr) return lndmErrNULLPointer;
  if (copied != nullptr) *copied = 0;
  uint32_t offset = 0, is_new = 0;
  QRESULT rc = kOk;
  if (notes_persist_id != nullptr) {
    rc = LookupPersist(*notes_persist_id, &offset, &is_new);
    if (rc != kOk || is_new) return rc;
  }
  if (copied != nullptr) *copied = 1;
  uint32_t page = 0;
  if (notes_persist_id != nullptr) {
    rc = WriteTrackedLengths();
    if (rc == kOk) rc = CopyRecordToEnd(offset, &page);
    if (rc == kOk) rc = AddPersistEntry(page, *notes_persist_id);
    if (rc == kOk && journal_->StepOpen()) {
      rc = journal_->RecordChange(page, kLengthFromHeader, 1);
      if (rc == kOk) rc = journal_->SetPersistId(page, *notes_persist_id);
    }
    return rc == kOk ? TrackSlideRecords(page) : rc;
  }
  // A slide without a notes page gets one, listed first in the notes list, and its slide atom
  // names it.
  if (!has_notes_list_) return lndmErrNoNotePersistInfo;
  rc = AppendNotesTemplate(ppt_stream_, persist->slide_id, &page);
  // The new persist id is one past the number held at byte 20 of the user edit; DuplicateSlide
  // takes its id the same way.
  const uint32_t persist_id = Le32(user_edit_ + 20) + 1;
  if (rc == kOk) rc = AddPersistEntry(page, persist_id);
  if (rc == kOk && journal_->StepOpen()) {
    rc = journal_->RecordChange(page, kLengthFromHeader, 1);
    if (rc == kOk) rc = journal_->SetPersistId(page, persist_id);
  }
  if (rc == kOk) rc = TrackSlideRecords(page);
  int32_t largest = 0;
  for (const DSlideEntry& e : notes_) largest = std::max(largest, e.persist.slide_id);
  // Ids start at 256 and then go two past the largest: with none listed the result is 256, with
  // 255 it is still 256, with 256 it is 258.
  const int32_t notes_id = largest + 1 > 256 ? largest + 2 : 256;
  uint8_t body[20] = {};
  // The persist id fills the first four bytes of the body and the notes id the four at offset 12;
  // the rest stays zero.
  PutLe32(body, persist_id);
  PutLe32(body + 12, uint32_t(notes_id));
  const uint32_t at = notes_list_ + kRecordHeaderSize;
  if (rc == kOk) rc = InsertRecord(at, 0, kRtSlidePersistAtom, sizeof body, body);
  if (rc == kOk) rc = journal_->RecordChange(at, kLengthFromHeader, 1);
  if (rc == kOk) rc = ReadSlideTables();
  if (rc == kOk) rc = EnsureSlideCopy(persist, uint32_t(notes_id), nullptr, nullptr);
  return rc;
}

// Rebuilds slides_ and notes_ by walking the records of each list that is present. Call it after
// any edit that adds, removes or moves list entries, because the stored offsets are used to find
// records. The old tables are cleared first, so a failure on the way leaves them incomplete.
QRESULT DPowerPointFile::ReadSlideTables() {
  // The walk below trusts the headers in the stream, so lengths still pending must be written
  // before it.
  QRESULT written = WriteTrackedLengths();
  if (written != kOk) return written;
  slides_.clear();
  notes_.clear();
  const struct {
    bool present;
    uint32_t offset;
  } lists[] = {{has_slides_list_, slides_list_}, {has_notes_list_, notes_list_}};
  for (const auto& list : lists) {
    if (!list.present) continue;
    uint32_t length = 0;
    QRESULT rc = RecordLength(list.offset, &length);
    if (rc != kOk) return rc;
    const uint32_t end = list.offset + kRecordHeaderSize + length;
    for (uint32_t at = list.offset + kRecordHeaderSize; at + kRecordHeaderSize <= end;) {
      uint16_t type = 0;
      uint32_t n = 0;
      rc = ReadRecordHeader(ppt_stream_, at, nullptr, &type, &n);
      // Records of other types between the persist atoms, such as a slide's text, are stepped over
      // by their length.
      if (rc == kOk && type == kRtSlidePersistAtom) rc = ReadSlidePersistAtom(at);
      if (rc != kOk) return rc;
      at += kRecordHeaderSize + n;
    }
  }
  return ReadTextReferencesAgain();
}

// Places anchor and active end at the same point of the slide. Block 0 is chosen only if the slide
// has a text block whose flag bit 0 is clear; in every other case, including a failed call or an
// index past the end, block stays 0x4000.
void DPowerPointFile::SelectSlideStart(uint32_t index) {
  int16_t block = 0x4000;
  ISlide* slide = nullptr;
  if (index < slides_.size() && GetSlide(slides_[index].persist.slide_id, &slide) == kOk) {
    int32_t count = 0, flags = 1;
    if (slide->GetTextBlockCount(&count) == kOk && count > 0 &&
        slide->GetTextBlockFlags(0, &flags) == kOk && !(flags & 1)) {
      block = 0;
    }
    slide->Release();
  }
  const int16_t at = int16_t(index);
  selection_ = DPresSelection{at, block, 0, at, block, 0};
}

// An entry runs from its persist record to the next slide's, or to the end of the list for the
// last slide. With records at 100 and 160, entry 0 is 100 to 160. The index is not checked here,
// so callers must keep it below slides_.size(). An empty or reversed range is an error.
QRESULT DPowerPointFile::SlideEntryRange(size_t index, uint32_t* start, uint32_t* end) {
  uint32_t list_length = 0;
  QRESULT rc = RecordLength(slides_list_, &list_length);
  if (rc != kOk) return rc;
  *start = slides_[index].persist_offset;
  *end = index + 1 < slides_.size() ? slides_[index + 1].persist_offset
                                    : slides_list_ + kRecordHeaderSize + list_length;
  return *end > *start ? kOk : lndmErrBadContainerLength;
}

// Splits the bytes into records and checks every length before inserting anything, so a bad length
// leaves the stream untouched. The records end up in their original order: for A, B, C, first C
// goes in at the place, then B before it, then A.
QRESULT DPowerPointFile::InsertRecordsAt(uint32_t at, const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> records;
  for (uint32_t r = 0; r + kRecordHeaderSize <= bytes.size();) {
    const uint32_t length = Le32(bytes.data() + r + 4);
    // Summed in 64 bits, since a length such as 0xFFFFFFF8 plus the header would wrap around in 32
    // bits and pass the check.
    if (uint64_t{r} + kRecordHeaderSize + length > bytes.size()) return lndmErrBadContainerLength;
    records.push_back(r);
    r += kRecordHeaderSize + length;
  }
  // Last first, each at the same place: a record inserted right after one the step created
  // would count as that record growing.
  for (size_t k = records.size(); k-- > 0;) {
    const uint8_t* r = bytes.data() + records[k];
    QRESULT rc = InsertRecord(at, Le16(r), Le16(r + 2), Le32(r + 4), r + kRecordHeaderSize);
    if (rc == kOk && journal_->StepOpen()) rc = journal_->RecordChange(at, kLengthFromHeader, 1);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Copies the slide at the selection's anchor and places the copy right after it. The container
// gets a new persist id, the list records a new slide id, and the selection moves to the copy.
QRESULT DPowerPointFile::DuplicateSlide() {
  if (journal_ == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  const DPresSelection selection = selection_;
  if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  QRESULT rc = journal_->BeginStep(kStepNewSlide);
  if (rc != kOk) return rc;
  const size_t index = size_t(selection.anchor_slide);
  const DSlideEntry source = slides_[index];
  // The copy of the container, without a notes page of its own.
  uint32_t container = 0, copy = 0;
  rc = LookupPersist(source.persist.persist_id, &container, nullptr);
  if (rc == kOk) rc = WriteTrackedLengths();
  if (rc == kOk) rc = CopyRecordToEnd(container, &copy);
  if (rc != kOk) return rc;
  uint16_t atom_type = 0;
  rc = ReadRecordHeader(ppt_stream_, copy + kRecordHeaderSize, nullptr, &atom_type, nullptr);
  // The notes id is zeroed only if the first child really is a slide atom; otherwise those bytes
  // belong to something else.
  if (rc == kOk && atom_type == kRtSlideAtom) {
    rc = ppt_stream_->SeekTo(copy + 2 * kRecordHeaderSize + 16);
    if (rc == kOk) rc = ppt_stream_->WriteUInt32(0);
  }
  const uint32_t persist_id = Le32(user_edit_ + 20) + 1;
  if (rc == kOk) rc = AddPersistEntry(copy, persist_id);
  if (rc == kOk) rc = journal_->RecordChange(copy, kLengthFromHeader, 1);
  if (rc == kOk) rc = journal_->SetPersistId(copy, persist_id);
  if (rc == kOk) rc = TrackSlideRecords(copy);
  // A new slide id: past the largest, never below 256, in steps of two.
  int32_t largest = 0;
  for (const DSlideEntry& e : slides_) largest = std::max(largest, e.persist.slide_id);
  const int32_t slide_id = largest + 1 > 256 ? largest + 2 : 256;
  // The source's list records copied after its own, the first renamed.
  uint32_t start = 0, end = 0;
  if (rc == kOk) rc = SlideEntryRange(index, &start, &end);
  std::vector<uint8_t> bytes(end - start);
  uint32_t got = 0;
  if (rc == kOk) rc = ppt_stream_->SeekTo(start);
  if (rc == kOk) rc = ppt_stream_->Read(uint32_t(bytes.size()), bytes.data(), &got);
  if (rc == kOk && got != bytes.size()) rc = oleErrCorruptFile;
  if (rc != kOk) return rc;
  // The first record must hold a full 20-byte body, because the ids are written at offsets 0 and
  // 12 of it.
  if (bytes.size() < kRecordHeaderSize + 20) return lndmErrBadContainerLength;
  PutLe32(bytes.data() + kRecordHeaderSize, persist_id);
  PutLe32(bytes.data() + kRecordHeaderSize + 12, uint32_t(slide_id));
  rc = InsertRecordsAt(end, bytes);
  // Its numbered slide-list text keeps its numbers: the source's outline text properties are
  // copied for it.
  if (rc == kOk) rc = DuplicateTextReferences(source.persist.slide_id, slide_id);
  if (rc != kOk) return rc;
  // Comes after the text references are duplicated, because it ends by reading those references
  // again.
  rc = ReadSlideTables();
  if (rc != kOk) return rc;
  SelectSlideStart(uint32_t(index + 1));
  rc = journal_->BeginStep(0);
  if (rc == kOk && registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  return rc;
}

// Removes the slide holding both ends of the selection, along with its entry in the notes list. A
// presentation's last slide is kept: the call then returns kOk without opening a step.
QRESULT DPowerPointFile::DeleteSlide() {
  if (slides_.size() <= 1) return kOk;
  if (journal_ == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  const DPresSelection selection = selection_;
  if (selection.anchor_slide != selection.active_slide ||
      selection.anchor_slide == kUnsetSelectionIndex) {
    return lndmErrUnsupportedSelectionType;
  }
  if (selection.anchor_slide < 0 || size_t(selection.anchor_slide) >= slides_.size()) {
    return lndmErrSelectionOutOfRange;
  }
  QRESULT rc = journal_->BeginStep(kStepDeleteSlide);
  if (rc != kOk) return rc;
  const size_t index = size_t(selection.anchor_slide);
  const DSlideEntry entry = slides_[index];
  // The whole entry goes: its slide-persist record and every record up to the next one (its
  // text, whatever its type, would otherwise fall to the slide before it).
  std::vector<uint32_t> doomed;
  uint32_t start = 0, end = 0;
  rc = SlideEntryRange(index, &start, &end);
  for (uint32_t at = start; rc == kOk && at + kRecordHeaderSize <= end;) {
    uint32_t n = 0;
    rc = ReadRecordHeader(ppt_stream_, at, nullptr, nullptr, &n);
    doomed.push_back(at);
    at += kRecordHeaderSize + n;
  }
  if (rc != kOk) return rc;
  uint32_t notes_offset = 0;
  DSlidePersist* notes = nullptr;
  // Only the offset of the notes entry is needed, so the persist object handed back is deleted at
  // once. A slide without notes is normal, and lndmErrNoteNotFound therefore does not stop the
  // deletion.
  rc = FindNotesPersist(entry.persist.slide_id, &notes_offset, &notes);
  if (rc == kOk) {
    doomed.push_back(notes_offset);
    delete notes;
  } else if (rc != lndmErrNoteNotFound) {
    return rc;
  }
  rc = WriteTrackedLengths();
  // From the end backwards, so that each deletion leaves the offsets still to come.
  std::sort(doomed.begin(), doomed.end(), std::greater<uint32_t>());
  for (uint32_t at : doomed) {
    // Each record is journalled while it is still in the stream, since its length is taken from
    // its header.
    if (rc == kOk) rc = journal_->RecordChange(at, kLengthFromHeader, 0);
    if (rc == kOk) rc = DeleteRecord(at);
  }
  if (rc != kOk) return rc;
  const int32_t id = entry.persist.slide_id;
  for (auto it = slide_objects_.begin(); it != slide_objects_.end(); ++it) {
    if (it->first == id) {
      it->second->Release();
      // Erasing invalidates the iterator, so the loop has to end here.
      slide_objects_.erase(it);
      break;
    }
  }
  auto* gone = new (std::nothrow) DPowerPointSlideDeleteMessage();
  if (gone == nullptr) return lndmErrMemoryError;
  gone->slide_id = id;
  rc = registry_ != nullptr ? registry_->Broadcast(kModelChannel, gone) : kOk;
  gone->Release();
  if (rc == kOk) rc = ReadSlideTables();
  if (rc != kOk) return rc;
  // The slide that followed takes over the index. After deleting index 3 of four slides, three
  // remain and index 2 is selected.
  SelectSlideStart(std::min(index, slides_.size() - 1));
  if (registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  // The step is ended even if the redraw broadcast failed, and the broadcast's error is the one
  // reported.
  QRESULT ended = journal_->BeginStep(0);
  return rc != kOk ? rc : ended;
}

// Sorts the slide list into the given order, one place at a time; entries before i are already
// final. Going from 256, 258, 260 to 260, 256, 258 takes one move: the third entry goes to the
// front and the rest then match. An unknown id is noticed only at its turn, when earlier moves may
// be done.
QRESULT DPowerPointFile::ApplySlideOrder(const std::vector<int32_t>& ids) {
  if (ids.size() != slides_.size()) return lndmErrInvalidChangeData;
  bool moved = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (slides_[i].persist.slide_id == ids[i]) continue;
    size_t j = i + 1;
    while (j < slides_.size() && slides_[j].persist.slide_id != ids[i]) ++j;
    if (j == slides_.size()) return lndmErrSlideNotFound;
    // Slide j's list records go before slide i's.
    uint32_t from = 0, to = 0;
    QRESULT rc = SlideEntryRange(j, &from, &to);
    if (rc != kOk) return rc;
    const uint32_t at = slides_[i].persist_offset;
    if (from <= at) return lndmErrBadContainerLength;
    std::vector<uint8_t> bytes(to - from);
    uint32_t got = 0;
    rc = ppt_stream_->SeekTo(from);
    if (rc == kOk) rc = ppt_stream_->Read(uint32_t(bytes.size()), bytes.data(), &got);
    if (rc == kOk && got != bytes.size()) rc = oleErrCorruptFile;
    if (rc == kOk) rc = ppt_stream_->SeekTo(at);
    if (rc == kOk) rc = ppt_stream_->InsertBytes(bytes.data(), uint32_t(bytes.size()));
    if (rc == kOk) rc = NotifyShift(at, int32_t(bytes.size()));
    // The copy was inserted in front, so the original now lies further on by its own size. A
    // 40-byte entry at 300 copied to 100 is deleted at 340.
    const uint32_t old_place = from + uint32_t(bytes.size());
    if (rc == kOk) rc = ppt_stream_->SeekTo(old_place);
    if (rc == kOk) rc = ppt_stream_->DeleteBytes(uint32_t(bytes.size()));
    if (rc == kOk) rc = NotifyShift(old_place, -int32_t(bytes.size()));
    // Every move changes the offsets of the entries between the two places, so the tables are read
    // again before the next search.
    if (rc == kOk) rc = ReadSlideTables();
    if (rc != kOk) return rc;
    moved = true;
  }
  // The moved slides' objects read their entries again at their new places.
  return moved ? ReloadSlideObjects() : kOk;
}

// The array must hold one id for each slide. The selection follows its slide by id rather than by
// index, and falls back to the first slide if none was selected.
QRESULT DPowerPointFile::ReorderSlides(const int32_t* ids) {
  if (ids == nullptr) return lndmErrNULLPointer;
  if (journal_ == nullptr || ppt_stream_ == nullptr) return lndmErrNULLPointer;
  std::vector<int32_t> old_ids, new_ids(ids, ids + slides_.size());
  for (const DSlideEntry& e : slides_) old_ids.push_back(e.persist.slide_id);
  const int32_t selected =
      selection_.anchor_slide >= 0 && size_t(selection_.anchor_slide) < slides_.size()
          ? slides_[size_t(selection_.anchor_slide)].persist.slide_id
          : 0;
  // Checked before the step opens, so that a journal never holds an order it cannot apply.
  std::vector<int32_t> sorted_old = old_ids, sorted_new = new_ids;
  std::sort(sorted_old.begin(), sorted_old.end());
  std::sort(sorted_new.begin(), sorted_new.end());
  // Equal sorted lists mean the new order holds exactly the present ids, with none missing,
  // repeated or unknown.
  if (sorted_old != sorted_new) return lndmErrSlideNotFound;
  QRESULT rc = journal_->BeginStep(kStepReorder);
  if (rc == kOk) rc = journal_->SetReorder(old_ids.data(), new_ids.data(), uint32_t(old_ids.size()));
  if (rc == kOk) rc = ApplySlideOrder(new_ids);
  if (rc != kOk) return rc;
  size_t index = 0;
  while (index < slides_.size() && slides_[index].persist.slide_id != selected) ++index;
  SelectSlideStart(index < slides_.size() ? uint32_t(index) : 0);
  rc = journal_->BeginStep(0);
  if (rc == kOk && registry_ != nullptr) rc = registry_->Broadcast(kDataChannel, redraw_message_);
  return rc;
}

// Applies the journalled order again, the old one for undo and the new one otherwise. The stored
// ids may cover just a stretch of the slides: with 256, 258, 260, 262 present, first 1 and stored
// ids 260, 258, the result is 256, 260, 258, 262. It opens no step and leaves the selection alone.
QRESULT DPowerPointFile::ReplayReorder(bool undo) {
  std::vector<int32_t> ids;
  for (const DSlideEntry& e : slides_) ids.push_back(e.persist.slide_id);
  const std::vector<int32_t>& order = undo ? journal_->reorder_old() : journal_->reorder_new();
  const size_t first = journal_->reorder_first();
  if (first + order.size() > ids.size()) return lndmErrInvalidChangeData;
  std::copy(order.begin(), order.end(), ids.begin() + ptrdiff_t(first));
  return ApplySlideOrder(ids);
}

}  // namespace slides
