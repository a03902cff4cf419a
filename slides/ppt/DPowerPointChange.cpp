/*
 * Keeps a journal of edit steps on the parent's working stream, for undo and redo. BeginStep opens
 * a step, RecordChange takes a record's old bytes, Receive follows the records as data shifts, and
 * EndStep takes the new bytes, trims both sides to where they differ and writes the step at
 * position_. Each step ends with its length, so PrepareUndo reads back from position_, while
 * PrepareRedo parses forward from it. A prepared step stays loaded until ClearStep, which also
 * stores position_ in the saved state as the journal's completed length.
 */
#include "slides/ppt/DPowerPointChange.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/IPowerPointParentFile.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {

namespace {

// Slide and block take 2 bytes each and the two offsets 4 each; PrepareRedo skips selections by
// this size.
constexpr uint32_t kSelectionBytes = 12;

// Writes the fields low byte first, in the order StepReader::Selection reads them. The active
// slide and block are not stored.
void PutSelection(std::vector<uint8_t>* out, const DPresSelection& s) {
  uint8_t b[kSelectionBytes];
  b[0] = uint8_t(s.anchor_slide);
  b[1] = uint8_t(uint16_t(s.anchor_slide) >> 8);
  b[2] = uint8_t(s.anchor_block);
  b[3] = uint8_t(uint16_t(s.anchor_block) >> 8);
  PutLe32(b + 4, uint32_t(s.anchor_offset));
  PutLe32(b + 8, uint32_t(s.active_offset));
  out->insert(out->end(), b, b + kSelectionBytes);
}

// Reads fields of a step held in memory, refusing anything past its end.
struct StepReader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  bool ok = true;
  // Once a read fails, ok stays false and later reads yield 0, so callers may check once at the
  // end. The test of at against the size is needed because PrepareRedo moves at forward without
  // asking here.
  bool Need(size_t n) {
    if (!ok || at > bytes.size() || bytes.size() - at < n) ok = false;
    return ok;
  }
  uint8_t U8() { return Need(1) ? bytes[at++] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = Le16(&bytes[at]);
    at += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = Le32(&bytes[at]);
    at += 4;
    return v;
  }
  void Selection(DPresSelection* s) {
    s->anchor_slide = int16_t(U16());
    s->anchor_block = int16_t(U16());
    s->anchor_offset = int32_t(U32());
    s->active_offset = int32_t(U32());
    // The journal holds one slide and one block for each selection, so the active end gets the
    // anchor's.
    s->active_slide = s->anchor_slide;
    s->active_block = s->anchor_block;
  }
  bool Bytes(uint32_t n, std::vector<uint8_t>* out) {
    if (!Need(n)) return false;
    out->assign(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + n));
    at += n;
    return true;
  }
};

}  // namespace

// Finds the one span that covers all differences between the old and new bytes. For 1 2 3 4
// against 1 9 3 4 the result is start 1 with one byte saved on each side. If either side is empty,
// the other is kept whole from 0.
void TrimChange(const std::vector<uint8_t>& o, const std::vector<uint8_t>& n, uint32_t* data_start,
                uint32_t* old_saved, uint32_t* new_saved) {
  int64_t L = int64_t(o.size()), M = int64_t(n.size());
  *data_start = 0;
  *old_saved = uint32_t(L);
  *new_saved = uint32_t(M);
  if (L == 0 || M == 0) return;
  int64_t shorter = std::min(L, M);
  int64_t i = shorter;
  for (int64_t k = 0; k < shorter; k++) {
    if (o[size_t(k)] != n[size_t(k)]) {
      i = k + 1;
      break;
    }
  }
  // i also equals L when only the last byte differs, so that byte is compared again before the two
  // sides are declared equal.
  if (L == M && i == L && o[size_t(L - 1)] == n[size_t(M - 1)]) {
    *old_saved = *new_saved = 0;
    return;
  }
  int64_t d = i - 1;
  int64_t a = L - 1, b = M - 1;
  // Walks back from both ends to the last difference, but not below d. The byte compared last is
  // always kept: for 1 2 against 1 5 2 the loop ends with a 0 and b 1, which saves one old byte
  // and two new ones from offset 1.
  while (a >= d && b >= d) {
    bool differ = o[size_t(a)] != n[size_t(b)];
    a--;
    b--;
    if (differ) break;
  }
  if (a + 1 < d || b + 1 < d) return;
  *data_start = uint32_t(d);
  *old_saved = uint32_t(a - i + 3);
  *new_saved = uint32_t(b - i + 3);
}

// Leaves the registry before anything is freed, so no message can reach a destroyed listener.
// registry_ is still null if Open failed before registering.
DPowerPointChange::~DPowerPointChange() {
  if (registry_ != nullptr) registry_->Remove(kModelChannel, this);
  FreeStep();
  delete journal_;
}

// With create set, the journal starts at position 0; otherwise the completed length from the saved
// state decides how much of an existing journal counts. Listening for data shifts begins only once
// the journal is ready.
QRESULT DPowerPointChange::Open(IPowerPointParentFile* parent, DListenerRegistry* registry,
                                IPlatformExtender* platform, DPptSavedState* saved_state,
                                IModel* model, const char* prefix, uint8_t create) {
  parent_ = parent;
  platform_ = platform;
  saved_state_ = saved_state;
  model_ = model;
  QRESULT rc = parent->GetWorkingStream(&stream_);
  if (rc != kOk) return rc;
  if (journal_ == nullptr) journal_ = new (std::nothrow) VFile();
  if (journal_ == nullptr) return lndmErrMemoryError;
  rc = OpenTempFile(platform, journal_, kRecordChangesName, prefix, create);
  if (rc != kOk) return rc;
  position_ = 0;
  if (!create) {
    uint8_t open = 0;
    journal_->IsOpen(&open);
    if (!open) rc = journal_->Create();
    if (rc == kOk && !open) rc = journal_->Open(2);
    uint32_t size = 0;
    if (rc == kOk) rc = journal_->GetSize(&size);
    uint32_t committed = saved_state->change_log_length();
    // The stored length may exceed the file that is actually there, so it is cut to the file's
    // size.
    if (rc == kOk && committed > size) committed = size;
    if (rc == kOk && saved_state->state() == kStateRecovering) {
      // Whatever follows the last completed step is a step cut short.
      rc = journal_->SetSize(committed);
      position_ = 0;
    } else {
      // Steps beyond this position remain in the file and can still be redone.
      position_ = committed;
    }
  }
  if (rc == kOk) {
    registry_ = registry;
    rc = registry->Add(kModelChannel, this);
  }
  return rc;
}

// Closes the journal file but keeps the object, which the destructor deletes.
QRESULT DPowerPointChange::Close(uint8_t discard) {
  if (journal_ == nullptr) return kOk;
  return CloseTempFile(platform_, journal_, discard);
}

// Drops the step's records and reorder lists but leaves kind_, mode_ and the selections alone.
// shrink_to_fit asks for the memory back, as a step may have held many entries.
void DPowerPointChange::FreeStep() {
  entries_.clear();
  entries_.shrink_to_fit();
  reorder_old_.clear();
  reorder_new_.clear();
  reorder_first_ = 0;
}

// Ends any step in progress first; kind 0 does only that. If ending it fails, the new step is not
// begun. The selection is taken here, before the edits of the new step.
QRESULT DPowerPointChange::BeginStep(uint8_t kind) {
  QRESULT rc = kOk;
  if (kind_ != 0) {
    rc = EndStep();
    if (rc == kOk) rc = journal_->FlushBuffer();
    if (rc != kOk) return rc;
  }
  if (kind != 0) {
    kind_ = kind;
    mode_ = 0;
    before_.Clear();
    if (model_ != nullptr) model_->GetSelection(&before_);
  }
  return kOk;
}

// Reads the record's current body from the stream, so the moment of the call decides whether it is
// the old or the new one. Lengths the parent is tracking are written out first, so that the stream
// is up to date.
QRESULT DPowerPointChange::Capture(DChangeEntry* e, bool is_new) {
  uint8_t tracked = 0;
  QRESULT rc = parent_->FindTrackedRecord(e->offset, nullptr, &tracked);
  if (rc == kOk && tracked) rc = parent_->WriteTrackedLengths();
  if (rc != kOk) return rc;
  int32_t length = is_new ? e->new_length : e->old_length;
  std::vector<uint8_t>& data = is_new ? e->new_data : e->old_data;
  data.clear();
  if (length <= 0) return kOk;
  uint32_t size = 0;
  stream_->GetSize(&size);
  // Summed in 64 bits, so a large offset and length cannot wrap around and pass the test.
  if (uint64_t{e->offset} + kRecordHeaderSize + uint32_t(length) > size) {
    return lndmErrBadContainerLength;
  }
  try {
    data.resize(size_t(length));
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  rc = stream_->SeekTo(e->offset + kRecordHeaderSize);
  uint32_t got = 0;
  if (rc == kOk) rc = stream_->Read(uint32_t(length), data.data(), &got);
  return rc;
}

// For an existing record this must run before the edit, because the old body is read from the
// stream now. A created record gets kNoRecord as its old length and no old data. Outside a step
// nothing is recorded.
QRESULT DPowerPointChange::RecordChange(uint32_t offset, uint32_t, uint8_t created) {
  if (kind_ == 0) return kOk;
  // The new entry goes behind those at the same or a lower offset.
  auto at = std::upper_bound(entries_.begin(), entries_.end(), offset,
                             [](uint32_t o, const DChangeEntry& e) { return o < e.offset; });
  DChangeEntry entry;
  entry.offset = offset;
  uint8_t tracked = 0;
  QRESULT rc = parent_->FindTrackedRecord(offset, nullptr, &tracked);
  if (rc == kOk && tracked) rc = parent_->WriteTrackedLengths();
  uint16_t ver_inst = 0, type = 0;
  uint32_t length = 0;
  if (rc == kOk) rc = ReadRecordHeader(stream_, offset, &ver_inst, &type, &length);
  if (rc != kOk) return rc;
  // A length equal to kNoRecord would read as a missing record, so it is refused along with
  // anything above it.
  if (length > uint32_t(kNoRecord) - 1) return lndmErrBadContainerLength;
  entry.old_type = entry.new_type = type;
  entry.old_ver_inst = entry.new_ver_inst = ver_inst;
  // Only a starting value: Receive adjusts it as bytes are inserted or removed during the step.
  entry.new_length = int32_t(length);
  entry.old_length = created ? kNoRecord : int32_t(length);
  if (!created) {
    rc = Capture(&entry, false);
    if (rc != kOk) return rc;
  }
  try {
    entries_.insert(at, std::move(entry));
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  return kOk;
}

// Compares with the offsets as Receive has shifted them, so callers must pass the record's present
// offset. If two entries share it, the first one is found.
QRESULT DPowerPointChange::FindEntry(uint32_t offset, uint32_t* index) {
  for (size_t i = 0; i < entries_.size(); i++) {
    if (entries_[i].offset == offset) {
      *index = uint32_t(i);
      return kOk;
    }
  }
  return lndmErrNoTrackedRecord;
}

// kLengthFromHeader as index means "look the entry up by offset". RecordChange has already stored
// the old type and version, so only the flag that gets them written is set.
QRESULT DPowerPointChange::KeepOldHeader(uint32_t offset, uint32_t index) {
  QRESULT rc = index == kLengthFromHeader ? FindEntry(offset, &index) : kOk;
  if (rc != kOk) return rc;
  if (index >= entries_.size()) return lndmErrNoTrackedRecord;
  entries_[index].flags |= kEntryOldHeader;
  return kOk;
}

QRESULT DPowerPointChange::KeepNewHeader(uint32_t offset, uint32_t index) {
  QRESULT rc = index == kLengthFromHeader ? FindEntry(offset, &index) : kOk;
  if (rc != kOk) return rc;
  if (index >= entries_.size()) return lndmErrNoTrackedRecord;
  DChangeEntry& e = entries_[index];
  // Reads at the entry's own offset, not at the argument, which is ignored when an index is given.
  rc = ReadRecordHeader(stream_, e.offset, &e.new_ver_inst, &e.new_type, nullptr);
  if (rc == kOk) e.flags |= kEntryNewHeader;
  return rc;
}

QRESULT DPowerPointChange::SetPersistId(uint32_t offset, uint32_t persist_id) {
  uint32_t index = 0;
  QRESULT rc = FindEntry(offset, &index);
  if (rc != kOk) return rc;
  entries_[index].persist_id = persist_id;
  entries_[index].flags |= kEntryPersistId;
  return kOk;
}

// Keeps only the stretch between the first and the last difference: 1 2 3 4 5 becoming 1 3 2 4 5
// stores first 1 with 2 3 and 3 2. Equal or empty lists store nothing.
QRESULT DPowerPointChange::SetReorder(const int32_t* old_ids, const int32_t* new_ids,
                                      uint32_t count) {
  uint32_t first = 0;
  while (first < count && old_ids[first] == new_ids[first]) first++;
  if (first == count) return kOk;
  uint32_t last = count - 1;
  while (last > first && old_ids[last] == new_ids[last]) last--;
  try {
    reorder_old_.assign(old_ids + first, old_ids + last + 1);
    reorder_new_.assign(new_ids + first, new_ids + last + 1);
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  reorder_first_ = first;
  return kOk;
}

// Takes the new bodies, settles which headers are needed and trims unchanged data. Indices of the
// entries worth writing go into written; a record both created and removed within the step is left
// out.
QRESULT DPowerPointChange::FinishEntries(std::vector<size_t>* written) {
  for (size_t i = 0; i < entries_.size(); i++) {
    DChangeEntry& e = entries_[i];
    QRESULT rc = kOk;
    if (e.new_length != kNoRecord) {
      rc = Capture(&e, true);
      if (rc == kOk) rc = KeepNewHeader(e.offset, uint32_t(i));
      // KeepNewHeader was called only to refresh the new type and version. The flag is set again
      // below if the record was created or its header changed.
      e.flags &= ~uint32_t(kEntryNewHeader);
    }
    if (rc != kOk) return rc;
    bool change = false;
    if (e.new_length == kNoRecord && e.old_length != kNoRecord) {
      // A removed record needs its old header and whole old body to be put back.
      e.flags |= kEntryOldHeader;
      change = true;
    } else if (e.old_length == kNoRecord && e.new_length != kNoRecord) {
      e.flags |= kEntryNewHeader;
      change = true;
    } else if (e.old_length != kNoRecord) {
      if (e.old_type != e.new_type || e.old_ver_inst != e.new_ver_inst) {
        e.flags |= kEntryOldHeader | kEntryNewHeader;
      }
      uint32_t start = 0, old_saved = 0, new_saved = 0;
      TrimChange(e.old_data, e.new_data, &start, &old_saved, &new_saved);
      e.data_start = start;
      e.old_data.erase(e.old_data.begin(), e.old_data.begin() + start);
      e.old_data.resize(old_saved);
      e.new_data.erase(e.new_data.begin(), e.new_data.begin() + start);
      e.new_data.resize(new_saved);
      // From here on the lengths count saved bytes, not the whole body; data_start tells where in
      // the body they belong.
      e.old_length = int32_t(old_saved);
      e.new_length = int32_t(new_saved);
      // A step with entries is written even when they came out the same (saved lengths 0):
      // undoing it changes nothing, but the step and its selections are there.
      change = true;
    } else {
      continue;  // created and removed within the step
    }
    if (change) written->push_back(i);
  }
  return kOk;
}

// Lays each piece out as kind, both selections, the reorder or the entries, and the body's length.
// A reorder of two ids has a body of 1 + 24 + 8 + 16 = 49 bytes, so it takes 53 with the length
// word. ReadStep and the walk in PrepareRedo parse the same layout, so all three must change
// together.
QRESULT DPowerPointChange::WriteSteps(const std::vector<size_t>& written) {
  // Long steps are cut into pieces that form a group of their own.
  size_t pieces = kind_ == kStepReorder ? 1 : std::max<size_t>(1, (written.size() + 254) / 255);
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> starts;
  size_t next = 0;
  for (size_t p = 0; p < pieces; p++) {
    size_t begin = bytes.size();
    starts.push_back(position_ + uint32_t(begin));
    uint8_t kind = kind_;
    if (pieces > 1) {
      kind |= kStepGrouped;
      if (p == 0) kind |= kStepGroupFirst;
      if (p + 1 == pieces) kind |= kStepGroupLast;
    }
    bytes.push_back(kind);
    PutSelection(&bytes, before_);
    PutSelection(&bytes, after_);
    if ((kind_ & 0x1F) == kStepReorder) {
      AppendLe32(&bytes, uint32_t(reorder_old_.size()));
      AppendLe32(&bytes, reorder_first_);
      for (int32_t id : reorder_old_) AppendLe32(&bytes, uint32_t(id));
      for (int32_t id : reorder_new_) AppendLe32(&bytes, uint32_t(id));
    } else {
      size_t count = std::min<size_t>(kMaxStepEntries, written.size() - next);
      bytes.push_back(uint8_t(count));
      for (size_t k = 0; k < count; k++) {
        const DChangeEntry& e = entries_[written[next++]];
        AppendLe32(&bytes, e.offset);
        AppendLe32(&bytes, e.data_start);
        bytes.push_back(uint8_t(e.flags));
        if (e.flags & kEntryOldHeader) {
          AppendLe16(&bytes, e.old_type);
          AppendLe16(&bytes, e.old_ver_inst);
        }
        AppendLe32(&bytes, uint32_t(e.old_length));
        if (e.old_length != kNoRecord)
          bytes.insert(bytes.end(), e.old_data.begin(), e.old_data.end());
        if (e.flags & kEntryNewHeader) {
          AppendLe16(&bytes, e.new_type);
          AppendLe16(&bytes, e.new_ver_inst);
        }
        if (e.flags & kEntryPersistId) AppendLe32(&bytes, e.persist_id);
        AppendLe32(&bytes, uint32_t(e.new_length));
        if (e.new_length != kNoRecord)
          bytes.insert(bytes.end(), e.new_data.begin(), e.new_data.end());
      }
    }
    // The length is computed before it is appended, so it excludes its own four bytes.
    AppendLe32(&bytes, uint32_t(bytes.size() - begin));
  }
  QRESULT rc = journal_->SeekTo(position_);
  if (rc == kOk) rc = journal_->Write(uint32_t(bytes.size()), bytes.data(), nullptr);
  if (rc == kOk) rc = journal_->FlushBuffer();
  // Cuts off whatever lay beyond the new step, such as undone steps, which no longer fit the
  // document and must not be redone.
  if (rc == kOk) rc = journal_->SetSize(position_ + uint32_t(bytes.size()));
  if (rc != kOk) {
    // What did reach the file is cut off again: the step was not made.
    journal_->SetSize(position_);
    return rc;
  }
  position_ += uint32_t(bytes.size());
  last_pieces_ = starts;
  return kOk;
}

// Needs entries_ as FinishEntries left them, so EndStep calls it before ClearStep. While mode_ is
// 1, Receive moves the entries' offsets but not their lengths.
QRESULT DPowerPointChange::TakeBack() {
  if (applier_ == nullptr) return kOk;
  // The entries are the finished ones of the step: undo them as an undo of the journal would.
  mode_ = 1;
  uint32_t flags = 0;
  QRESULT rc = applier_->UndoRecordChanges(&flags);
  mode_ = 0;
  return rc;
}

// A step without entries or reorder leaves no trace in the journal. The step is cleared even after
// a failure, and the first error is the one returned.
QRESULT DPowerPointChange::EndStep() {
  if (kind_ == 0) return kOk;
  QRESULT rc = kOk;
  bool has_reorder = !reorder_old_.empty();
  if (!entries_.empty() || has_reorder) {
    after_.Clear();
    if (model_ != nullptr) model_->GetSelection(&after_);
    std::vector<size_t> written;
    rc = FinishEntries(&written);
    if (rc == kOk && (!written.empty() || has_reorder)) {
      // Only the written entries stay: the rest came and went within the step.
      std::vector<DChangeEntry> kept;
      for (size_t i : written) kept.push_back(std::move(entries_[i]));
      entries_.swap(kept);
      // After the swap entries_ holds only what is to be written, so the indices are simply 0, 1,
      // 2 and so on.
      std::vector<size_t> all(entries_.size());
      for (size_t i = 0; i < all.size(); i++) all[i] = i;
      rc = WriteSteps(all);
      if (rc != kOk) TakeBack();
    }
  }
  QRESULT cleared = ClearStep();
  return rc != kOk ? rc : cleared;
}

// Finds the step through the length word just before position_: with position_ 53 and length 49
// the step starts at 0. The bits are added to its kind byte, and those already set stay.
QRESULT DPowerPointChange::MarkLastStep(uint8_t bits) {
  if (position_ < 4) return kOk;
  uint32_t length = 0;
  QRESULT rc = journal_->SeekTo(position_ - 4);
  if (rc == kOk) rc = journal_->ReadUInt32(&length);
  if (rc != kOk) return rc;
  if (length + 4 > position_) return lndmErrInvalidChangeData;
  uint32_t start = position_ - 4 - length;
  uint8_t kind = 0;
  rc = journal_->SeekTo(start);
  if (rc == kOk) rc = journal_->ReadByte(&kind);
  // Reading the byte moved the file position past it, so it has to be set back before writing.
  if (rc == kOk) rc = journal_->SeekTo(start);
  if (rc == kOk) rc = journal_->WriteByte(kind | bits);
  return rc;
}

// BeginStep(0) comes first, so that the step in progress is in the journal before it is marked.
QRESULT DPowerPointChange::MarkGroupStep(uint8_t first, uint8_t last) {
  QRESULT rc = BeginStep(0);
  if (rc != kOk) return rc;
  if (last_pieces_.size() <= 1) {
    return MarkLastStep(kStepGrouped | (first ? kStepGroupFirst : 0) | (last ? kStepGroupLast : 0));
  }
  // A step written in pieces: the command's group takes the pieces' place, so only the first
  // piece may open the group and only the last may close it.
  for (size_t p = 0; p < last_pieces_.size(); p++) {
    uint8_t kind = 0;
    rc = journal_->SeekTo(last_pieces_[p]);
    if (rc == kOk) rc = journal_->ReadByte(&kind);
    if (rc != kOk) return rc;
    // Unlike MarkLastStep, this also takes marks away. With first set and last clear, a step of
    // two pieces gets the opening mark on its first piece and no closing mark.
    kind &= uint8_t(~(kStepGroupFirst | kStepGroupLast));
    kind |= kStepGrouped;
    if (p == 0 && first) kind |= kStepGroupFirst;
    if (p + 1 == last_pieces_.size() && last) kind |= kStepGroupLast;
    rc = journal_->SeekTo(last_pieces_[p]);
    if (rc == kOk) rc = journal_->WriteByte(kind);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Loads the body between start and end, without its length word, into the members that recording
// also uses, replacing the step held there.
QRESULT DPowerPointChange::ReadStep(uint32_t start, uint32_t end) {
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(end - start);
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  QRESULT rc = journal_->SeekTo(start);
  uint32_t got = 0;
  if (rc == kOk && !bytes.empty()) rc = journal_->Read(uint32_t(bytes.size()), bytes.data(), &got);
  if (rc != kOk) return rc;
  FreeStep();
  StepReader r{bytes};
  kind_ = r.U8();
  r.Selection(&before_);
  r.Selection(&after_);
  if ((kind_ & 0x1F) == kStepReorder) {
    uint32_t n = r.U32();
    reorder_first_ = r.U32();
    // Each id occurs in two lists of 4-byte values, hence 8 bytes; the check keeps a bad count
    // from filling memory.
    if (uint64_t{n} * 8 > bytes.size()) return lndmErrInvalidChangeData;
    for (uint32_t i = 0; i < n; i++) reorder_old_.push_back(int32_t(r.U32()));
    for (uint32_t i = 0; i < n; i++) reorder_new_.push_back(int32_t(r.U32()));
  } else {
    uint32_t count = r.U8();
    for (uint32_t i = 0; i < count && r.ok; i++) {
      DChangeEntry e;
      e.offset = r.U32();
      e.data_start = r.U32();
      e.flags = r.U8();
      if (e.flags & kEntryOldHeader) {
        e.old_type = r.U16();
        e.old_ver_inst = r.U16();
      }
      e.old_length = int32_t(r.U32());
      // A negative length other than the marker would turn into a huge unsigned count.
      if (e.old_length != kNoRecord &&
          (e.old_length < 0 || !r.Bytes(uint32_t(e.old_length), &e.old_data))) {
        return lndmErrInvalidChangeData;
      }
      if (e.flags & kEntryNewHeader) {
        e.new_type = r.U16();
        e.new_ver_inst = r.U16();
      }
      if (e.flags & kEntryPersistId) e.persist_id = r.U32();
      e.new_length = int32_t(r.U32());
      if (e.new_length != kNoRecord &&
          (e.new_length < 0 || !r.Bytes(uint32_t(e.new_length), &e.new_data))) {
        return lndmErrInvalidChangeData;
      }
      entries_.push_back(std::move(e));
    }
  }
  // The fields must use up the body exactly; bytes left over count as damage just as a short body
  // does.
  if (!r.ok || r.at != bytes.size()) {
    FreeStep();
    kind_ = 0;
    return lndmErrInvalidChangeData;
  }
  return kOk;
}

// Loads the step that ends at position_ and moves position_ to its start. The bytes stay in the
// journal, where PrepareRedo can find them again.
QRESULT DPowerPointChange::PrepareUndo() {
  last_pieces_.clear();
  if (position_ < 4) return lndmErrInvalidChangeData;
  uint32_t length = 0;
  QRESULT rc = journal_->SeekTo(position_ - 4);
  if (rc == kOk) rc = journal_->ReadUInt32(&length);
  if (rc != kOk) return rc;
  // Widened to 64 bits, so that a damaged length cannot wrap around and pass.
  if (uint64_t{length} + 4 > position_) return lndmErrInvalidChangeData;
  uint32_t start = position_ - 4 - length;
  rc = ReadStep(start, start + length);
  if (rc != kOk) return rc;
  mode_ = 1;
  position_ = start;
  return kOk;
}

// Makes two passes, since the length word lies behind the body: the first only measures the body,
// the second loads it through ReadStep.
QRESULT DPowerPointChange::PrepareRedo() {
  last_pieces_.clear();
  uint32_t size = 0;
  QRESULT rc = journal_->GetSize(&size);
  if (rc != kOk) return rc;
  // The step's length is at its end: walk to it through the step itself.
  uint32_t start = position_;
  // Find the end by reading forward: a step's own length word names its body, so the next
  // length word lies at start + body; the body is read by parsing and checked against it.
  uint32_t body_end = start;
  {
    // Parse once to find where the body ends.
    std::vector<uint8_t> rest;
    try {
      rest.resize(size - start);
    } catch (const std::bad_alloc&) {
      return lndmErrMemoryError;
    }
    rc = journal_->SeekTo(start);
    uint32_t got = 0;
    if (rc == kOk && !rest.empty()) rc = journal_->Read(uint32_t(rest.size()), rest.data(), &got);
    if (rc != kOk) return rc;
    StepReader r{rest};
    uint8_t kind = r.U8();
    r.at += 2 * kSelectionBytes;
    if ((kind & 0x1F) == kStepReorder) {
      uint32_t n = r.U32();
      r.U32();
      r.at += size_t(n) * 8;
    } else {
      uint32_t count = r.U8();
      for (uint32_t i = 0; i < count && r.ok; i++) {
        r.U32();
        r.U32();
        uint8_t flags = r.U8();
        // Type and version are 2 bytes each, skipped here as one 4-byte read.
        if (flags & kEntryOldHeader) r.U32();
        uint32_t old_length = r.U32();
        if (old_length != uint32_t(kNoRecord)) r.at += old_length;
        if (flags & kEntryNewHeader) r.U32();
        if (flags & kEntryPersistId) r.U32();
        uint32_t new_length = r.U32();
        if (new_length != uint32_t(kNoRecord)) r.at += new_length;
      }
    }
    // rest begins at the step, so r.at is now the body's length and must match the word stored
    // there. This also catches a skip that ran past the end.
    if (!r.ok || r.at + 4 > rest.size() || Le32(&rest[r.at]) != r.at) {
      return lndmErrInvalidChangeData;
    }
    body_end = start + uint32_t(r.at);
  }
  rc = ReadStep(start, body_end);
  if (rc != kOk) return rc;
  mode_ = 2;
  // Past the length word, where the next step begins and PrepareUndo expects to start.
  position_ = body_end + 4;
  return kOk;
}

// Anything in the journal beyond position_ is a step that was undone.
bool DPowerPointChange::CanRedo() {
  uint32_t size = 0;
  return journal_ != nullptr && journal_->GetSize(&size) == kOk && position_ < size;
}

// Storing position_ is what makes a written or undone step count. WriteSteps has flushed the bytes
// by then, so the stored length does not run ahead of the file.
QRESULT DPowerPointChange::ClearStep() {
  FreeStep();
  kind_ = 0;
  mode_ = 0;
  if (saved_state_ == nullptr) return kOk;
  return saved_state_->SetChangeLogLength(position_);
}

// Resets the state in memory and the stored length even if the file could not be cut; the file's
// error is returned first.
QRESULT DPowerPointChange::Empty() {
  QRESULT rc = journal_->SetSize(0);
  position_ = 0;
  FreeStep();
  kind_ = 0;
  mode_ = 0;
  before_.Clear();
  after_.Clear();
  last_pieces_.clear();
  QRESULT stored = saved_state_ != nullptr ? saved_state_->SetChangeLogLength(0) : kOk;
  return rc != kOk ? rc : stored;
}

// Goes by the file's size, not position_, so it stays true when every step has been undone.
bool DPowerPointChange::HasChanges() {
  uint32_t size = 0;
  return journal_ != nullptr && journal_->GetSize(&size) == kOk && size > 0;
}

// Keeps the entries in line with the stream when bytes are inserted or removed. During redo they
// stay as read; during undo only offsets move, since the lengths then count saved bytes.
QRESULT DPowerPointChange::Receive(uint32_t channel, IMessage* message) {
  if (channel != kModelChannel || message == nullptr || message->GetType() != kMsgDataShift) {
    return kOk;
  }
  auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
  uint32_t o = shift->offset;
  int32_t n = shift->distance;
  // The first byte that moves: the insertion point, or the end of the removed range. Removing 28
  // bytes at 100 gives 128.
  uint32_t p = n >= 0 ? o : uint32_t(int64_t{o} - n);
  if (mode_ == 2) return kOk;
  if (mode_ == 0) {
    for (DChangeEntry& e : entries_) {
      if (e.new_length == kNoRecord) continue;
      // The entry holds the shift if it starts before p and reaches at least to p, so bytes added
      // right at its end count as growth.
      if (e.offset < p && int64_t{e.offset} + kRecordHeaderSize + e.new_length >= p) {
        int64_t length = int64_t{e.new_length} + n;
        // A record removed with its header ends below zero: a 20-byte body minus 28 bytes is -8,
        // which marks it as gone.
        e.new_length = length < 0 ? kNoRecord : int32_t(length);
      }
    }
  }
  for (DChangeEntry& e : entries_) {
    if (e.offset >= p) e.offset = uint32_t(int64_t{e.offset} + n);
  }
  return kOk;
}

}  // namespace slides
