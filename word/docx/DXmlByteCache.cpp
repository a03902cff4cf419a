// The paragraph offset table and its journal.
#include "word/docx/DXmlByteCache.h"

#include <new>

#include "common/VFileErrors.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DStream.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// Keeps a table of 32-bit values current through a byte cache and records its changes so that they
// can be replayed both ways. An edit writes the table first and then adds a journal record;
// OnChangeEnd closes the records since the last close into a group, framed by an 8-byte header and
// an 8-byte trailer that both hold edit number and record count. The journal's file position is
// shared state: it divides the groups to undo from those to redo, so code that moves it for a look
// has to put it back. Shifts wait in memory until the stored values must be exact.
constexpr char kJournalName[] = "xmlByteCache.qrn";
// Header words of a group still being written.
constexpr uint32_t kOpenGroup = 0x7FFE7FFE;

// Fields are 32-bit words: index and value for an insertion or removal; index, old and new value
// for a change; first, last, position and distance for a shift. With the type byte at both ends a
// shift takes 2 + 4 * 4 = 18 bytes. An unknown type counts as no fields, so a walk steps 2 bytes
// over it.
uint32_t FieldCount(uint8_t type) {
  switch (type) {
    case DXmlByteCache::kInserted:
    case DXmlByteCache::kRemoved: return 2;
    case DXmlByteCache::kChanged: return 3;
    case DXmlByteCache::kShifted: return 4;
    default: return 0;
  }
}

// Type byte, fields, type byte.
uint32_t RecordSize(uint8_t type) { return 2 + 4 * FieldCount(type); }

}  // namespace

// Without a change journal the number is 0, for which ReplayGroup undoes nothing.
uint32_t DXmlByteCache::CurrentEditNumber() const {
  return change_journal_ != nullptr ? change_journal_->GetCurrentEditNumber() : 0;
}

// The FIB, change journal, platform and prefix are kept as plain pointers, so they have to outlive
// this object: WriteRecord uses the last two again when it creates the journal. A journal that
// does not open here is no error, since the first record creates one.
QRESULT DXmlByteCache::Load(const DDataObjectContext* context, uint32_t owner_id) {
  if (context == nullptr || context->fib == nullptr || context->table_stream == nullptr) {
    return modelErrNotInTable;
  }
  fib_ = context->fib;
  change_journal_ = context->change_journal;
  platform_ = context->platform;
  prefix_ = context->session_prefix != nullptr ? context->session_prefix : "";
  owner_id_ = owner_id;
  uint32_t offset = fib_->GetFc(owner_id);
  uint32_t length = fib_->GetLcb(owner_id);
  // An entry takes 4 bytes, so a length of 40 gives 10 entries; a remainder of 1 to 3 bytes is not
  // counted.
  count_ = length / 4;
  cache_.reset(new (std::nothrow) DByteCache());
  if (cache_ == nullptr) return docxErrOutOfMemory;
  QRESULT result = cache_->Init(context->table_stream, context->registry, owner_id, offset, length,
                                DByteCache::kMaximumBufferSize, 75);
  if (result != kOk) return result;
  journal_.reset(new (std::nothrow) VFile());
  if (journal_ == nullptr) return docxErrOutOfMemory;
  result = OpenSessionTempFile(platform_, journal_.get(), kJournalName, prefix_, 0);
  if (result != kOk) return result;
  uint8_t open = 0;
  journal_->IsOpen(&open);
  if (!open) return kOk;
  journal_open_ = 1;
  result = journal_->SetBufferSize(512);
  // The position set here decides which groups Undo and Redo find after a resumption.
  if (result == kOk) result = SeekToEditNumber(context->resume_edit_number);
  return result;
}

QRESULT DXmlByteCache::ReadWord(uint32_t offset, uint32_t* value) {
  QRESULT result = journal_->SeekTo(offset);
  if (result == kOk) result = journal_->ReadUInt32(value);
  return result;
}

// Walks the groups from the start and stops in front of the first whose number is at least
// edit_number. With groups numbered 2, 5 and 6 and edit number 5 it stops before group 5, so Redo
// finds that group next and the trailer of group 2 lies just behind. Records store no length, so
// the type byte gives the size of the step. Edit number 0 leaves the position at the start.
QRESULT DXmlByteCache::SeekToEditNumber(uint32_t edit_number) {
  QRESULT result = journal_->SeekTo(0);
  if (result != kOk || edit_number == 0) return result;
  uint32_t size = 0;
  result = journal_->GetSize(&size);
  if (result != kOk) return result;
  uint64_t at = 0;
  for (;;) {
    // The end of the file ends the walk, at the end.
    if (at + 4 > size) return journal_->SeekTo(size);
    uint32_t number = 0;
    uint32_t records = 0;
    result = ReadWord(static_cast<uint32_t>(at), &number);
    if (result != kOk) return result;
    // A header that still holds kOpenGroup is above any smaller edit number, so the walk also
    // stops before an unfinished group, whose record count is not yet known.
    if (number >= edit_number) return journal_->SeekTo(static_cast<uint32_t>(at));
    if (at + 8 > size) return journal_->SeekTo(size);
    result = ReadWord(static_cast<uint32_t>(at + 4), &records);
    if (result != kOk) return result;
    at += 8;
    for (uint32_t i = 0; i < records && at < size; ++i) {
      uint8_t type = 0;
      result = journal_->SeekTo(static_cast<uint32_t>(at));
      if (result == kOk) result = journal_->ReadByte(&type);
      if (result != kOk) return result;
      at += RecordSize(type);
    }
    // Over the trailer: a group with one insertion takes 8 + 10 + 8 = 26 bytes.
    at += 8;
  }
}

// The journal counts as closed even when closing it fails, so a second call does nothing. The
// table's cached bytes are not written here; Flush does that.
QRESULT DXmlByteCache::CloseStorage(uint8_t delete_files) {
  if (!journal_open_) return kOk;
  QRESULT result = CloseSessionTempFile(platform_, journal_.get(), delete_files);
  journal_open_ = 0;
  return result;
}

QRESULT DXmlByteCache::Flush() {
  QRESULT result = cache_ != nullptr ? cache_->FlushWindow() : kOk;
  if (result == kOk && journal_open_) result = journal_->FlushBuffer();
  return result;
}

QRESULT DXmlByteCache::FlushFile() { return journal_open_ ? journal_->FlushBuffer() : kOk; }

QRESULT DXmlByteCache::ClearJournal() { return journal_open_ ? journal_->SetSize(0) : kOk; }

// The cut falls at the current position, so groups that could be redone go and those before it
// stay.
QRESULT DXmlByteCache::TruncateJournal() {
  return journal_open_ ? TruncateFileAtPosition(journal_.get()) : kOk;
}

// Position and distance are bytes of the stream, not table values. A shift concerns the cache only
// when it happens in the stream that holds the table.
QRESULT DXmlByteCache::OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  if (cache_ != nullptr && stream == cache_->GetStream()) cache_->OnShift(position, distance);
  return kOk;
}

// Has to run before the first record of a change, because that record is written at the current
// position, where a group to redo may still stand.
QRESULT DXmlByteCache::OnChangeStart() {
  // Edits were undone: what could have been redone goes.
  if (journal_open_ && change_journal_ != nullptr && change_journal_->HasRedoTail()) {
    return TruncateFileAtPosition(journal_.get());
  }
  return kOk;
}

// Pending shifts are stored first because doing so writes kShifted records, which belong to this
// group and may be its first. A change without records leaves no group, which is why ReplayGroup
// compares edit numbers before it replays.
QRESULT DXmlByteCache::OnChangeEnd() {
  QRESULT result = ApplyPendingShifts();
  if (result == kOk && group_records_ != 0) result = CloseGroup();
  return result;
}

// Expects the journal to stand at the end of the previous record or group. The table has already
// changed when this runs, so an error here means an edit that is made but not recorded.
QRESULT DXmlByteCache::WriteRecord(uint8_t type, const uint32_t* fields, uint32_t count) {
  if (!journaling_) return kOk;
  QRESULT result = kOk;
  // No records yet means no open group: its header is reserved now, with placeholders that
  // CloseGroup overwrites once the number and count are known.
  if (group_records_ == 0) {
    if (!journal_open_) {
      result = OpenSessionTempFile(platform_, journal_.get(), kJournalName, prefix_, 1);
      if (result == kOk) result = journal_->SetBufferSize(512);
      if (result != kOk) return result;
      journal_open_ = 1;
    }
    result = journal_->GetPosition(&group_start_);
    if (result == kOk) result = journal_->WriteUInt32(kOpenGroup);
    if (result == kOk) result = journal_->WriteUInt32(kOpenGroup);
    if (result != kOk) return result;
  }
  result = journal_->WriteByte(type);
  for (uint32_t i = 0; i < count && result == kOk; ++i) result = journal_->WriteUInt32(fields[i]);
  // The type is repeated at the end so that an undo, which walks backwards, can tell the record's
  // size from its last byte.
  if (result == kOk) result = journal_->WriteByte(type);
  if (result == kOk) ++group_records_;
  return result;
}

// Fills in the reserved header, then returns to the end for the trailer, which holds the same two
// words so that a group can be recognised from either side. The position ends up behind the
// trailer, where the next group starts and where an undo looks back.
QRESULT DXmlByteCache::CloseGroup() {
  uint32_t end = 0;
  uint32_t number = CurrentEditNumber();
  QRESULT result = journal_->GetPosition(&end);
  if (result == kOk) result = journal_->SeekTo(group_start_);
  if (result == kOk) result = journal_->WriteUInt32(number);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  if (result == kOk) result = journal_->SeekTo(end);
  if (result == kOk) result = journal_->WriteUInt32(number);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  group_records_ = 0;
  return result;
}

// Writes the value as given and leaves pending shifts alone.
QRESULT DXmlByteCache::Append(uint32_t value) {
  if (cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(4 * count_));
  if (result == kOk) result = cache_->ResizeAtCursor(4);
  if (result == kOk) result = cache_->WriteUInt32(value);
  if (result == kOk) ++count_;
  return result;
}

// Reads the stored value and corrects the result without writing it back. With a pending shift of
// entries 3 to 9 from position 1000 by 20, entry 4 stored as 1200 reads as 1220, while 900 stays
// 900.
QRESULT DXmlByteCache::GetAt(uint32_t index, uint32_t* value) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  uint32_t stored = 0;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = cache_->ReadUInt32(&stored);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < pending_count_; ++i) {
    const Shift& shift = pending_[i];
    if (index >= shift.first && index <= shift.last && stored >= shift.position) {
      // A negative distance works through unsigned wraparound, which subtracts it.
      stored += static_cast<uint32_t>(shift.distance);
      break;
    }
  }
  *value = stored;
  return kOk;
}

QRESULT DXmlByteCache::InsertAt(uint32_t index, uint32_t value) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  return InsertEntry(index, value);
}

QRESULT DXmlByteCache::InsertAfterLast(uint32_t value) {
  if (cache_ == nullptr) return modelErrNotInTable;
  return InsertEntry(count_, value);
}

// Pending shifts name entries by index, so they are stored before the insertion renumbers the
// entries behind it. The 4-byte gap is opened at the entry's offset and then filled; an index
// equal to count_ puts the value at the end.
QRESULT DXmlByteCache::InsertEntry(uint32_t index, uint32_t value) {
  QRESULT result = ApplyPendingShifts();
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = cache_->ResizeAtCursor(4);
  if (result == kOk) result = cache_->WriteUInt32(value);
  if (result != kOk) return result;
  ++count_;
  const uint32_t fields[2] = {index, value};
  return WriteRecord(kInserted, fields, 2);
}

// The old value is read before it goes because undoing the removal needs it. Pending shifts come
// first, both to make that value exact and because later entries move down by one index.
QRESULT DXmlByteCache::RemoveAt(uint32_t index) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = ApplyPendingShifts();
  uint32_t old_value = 0;
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = cache_->ReadUInt32(&old_value);
  // The cursor stands after the value: the gap closes before it.
  if (result == kOk) result = cache_->ResizeAtCursor(-4);
  if (result != kOk) return result;
  --count_;
  const uint32_t fields[2] = {index, old_value};
  return WriteRecord(kRemoved, fields, 2);
}

QRESULT DXmlByteCache::SetAt(uint32_t index, uint32_t value) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = ApplyPendingShifts();
  uint32_t old_value = 0;
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = cache_->ReadUInt32(&old_value);
  // Reading moved the cursor past the entry, so it has to go back before the write.
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(4 * index));
  if (result == kOk) result = cache_->WriteUInt32(value);
  if (result != kOk) return result;
  const uint32_t fields[3] = {index, old_value, value};
  return WriteRecord(kChanged, fields, 3);
}

// Delays a shift so that a run of small edits does not rewrite the table each time. For a
// deletion, position is the end of the removed bytes. An insertion of 1 byte at 500 waits as {500,
// +1}; the next byte at 501 matches 500 + 1 and makes it {500, +2}. Deleting backwards folds
// likewise: 500 by -1, then 499 by -1, gives {500, -2}.
QRESULT DXmlByteCache::AddShift(uint32_t first, uint32_t last, uint32_t position,
                                int32_t distance) {
  for (uint32_t i = 0; i < pending_count_; ++i) {
    Shift& shift = pending_[i];
    // Successive edits at the moving edit point fold into one shift.
    if (shift.first == first && shift.last == last &&
        shift.position + static_cast<uint32_t>(shift.distance) == position) {
      shift.distance += distance;
      return kOk;
    }
  }
  bool overlaps = false;
  for (uint32_t i = 0; i < pending_count_; ++i) {
    const Shift& shift = pending_[i];
    // Any common index, a range that holds a pending one whole included: a value is read
    // through one pending shift only.
    if (first <= shift.last && last >= shift.first) overlaps = true;
  }
  // Storing the pending shifts empties the list, so there is room for the new one and no range
  // left to overlap it.
  if (overlaps || pending_count_ == kMaxPendingShifts) {
    QRESULT result = ApplyPendingShifts();
    if (result != kOk) return result;
  }
  pending_[pending_count_++] = {first, last, position, distance};
  return kOk;
}

QRESULT DXmlByteCache::ApplyPendingShifts() {
  uint32_t count = pending_count_;
  // Cleared first: the shifts' own table writes must not apply them again.
  pending_count_ = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Shift& shift = pending_[i];
    QRESULT result = ShiftStored(shift.first, shift.last, shift.position, shift.distance);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DXmlByteCache::ApplyShift(uint32_t first, uint32_t last, uint32_t position,
                                  int32_t distance) {
  // The stored values are those to shift only once the pending shifts are in them.
  QRESULT result = ApplyPendingShifts();
  return result == kOk ? ShiftStored(first, last, position, distance) : result;
}

// Works on stored values without regard to pending shifts, so callers have to deal with those
// first. The record it writes covers the first to the last moved entry; entries between them that
// did not move lie below the range an undo moves, or have a kChanged record of their own.
QRESULT DXmlByteCache::ShiftStored(uint32_t first, uint32_t last, uint32_t position,
                                   int32_t distance) {
  if (cache_ == nullptr || count_ == 0 || distance == 0) return kOk;
  // count_ is not 0 here, so the subtraction cannot wrap.
  if (last >= count_) last = count_ - 1;
  uint32_t changed_first = 0;
  uint32_t changed_last = 0;
  bool changed = false;
  for (uint32_t index = first; index <= last; ++index) {
    uint32_t value = 0;
    QRESULT result = cache_->Seek(0, static_cast<int32_t>(4 * index));
    if (result == kOk) result = cache_->ReadUInt32(&value);
    if (result != kOk) return result;
    // With position 100 and distance -20 the removed bytes are 80 to 99. A value of 85 stays, and
    // one of 130 becomes 110. The sum is taken in 64 bits because it may fall below zero.
    if (distance < 0 && int64_t{value} >= int64_t{position} + distance && value < position) {
      // Inside the removed bytes: kept, and noted so that undoing the shift (which moves
      // every value from the removed range's start) puts it back.
      const uint32_t fields[3] = {index, value, value};
      result = WriteRecord(kChanged, fields, 3);
      if (result != kOk) return result;
    } else if (value >= position) {
      result = cache_->Seek(0, static_cast<int32_t>(4 * index));
      if (result == kOk) result = cache_->WriteUInt32(value + static_cast<uint32_t>(distance));
      if (result != kOk) return result;
      if (!changed) changed_first = index;
      changed_last = index;
      changed = true;
    }
  }
  if (!changed) return kOk;
  // Written after the kChanged records, so an undo meets it first: it moves 85 to 105 along with
  // the rest, and the kChanged record then sets 85 again.
  const uint32_t fields[4] = {changed_first, changed_last, position, static_cast<uint32_t>(distance)};
  return WriteRecord(kShifted, fields, 4);
}

// Goes through the ordinary edit methods, which is why ReplayGroup turns journaling off around it.
QRESULT DXmlByteCache::ReplayRecord(bool undo, uint8_t type, const uint32_t* fields) {
  switch (type) {
    case kInserted:
    case kRemoved:
      // Redoing an insertion and undoing a removal both insert; the two other combinations remove.
      if ((type == kInserted) != undo) {
        // Inserting at the end of the table is an append here.
        if (fields[0] == count_) return Append(fields[1]);
        return InsertAt(fields[0], fields[1]);
      }
      return RemoveAt(fields[0]);
    case kChanged:
      return SetAt(fields[0], undo ? fields[1] : fields[2]);
    case kShifted: {
      int32_t distance = static_cast<int32_t>(fields[3]);
      if (!undo) return ApplyShift(fields[0], fields[1], fields[2], distance);
      // The reverse starts where the moved values now begin: a shift from 100 by 20 is undone from
      // 120 by -20.
      return ApplyShift(fields[0], fields[1], fields[2] + static_cast<uint32_t>(distance), -distance);
    }
    default:
      return kOk;
  }
}

// Replays one group and moves the journal position over it. A group whose number does not fit
// belongs to another edit; the table had no part in this one, so nothing happens and the call
// succeeds.
QRESULT DXmlByteCache::ReplayGroup(bool undo) {
  if (!journal_open_) return kOk;
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result == kOk) result = journal_->GetSize(&size);
  if (result != kOk) return result;
  uint32_t current = CurrentEditNumber();
  uint32_t number = 0;
  uint32_t records = 0;
  if (undo) {
    // A group has at least a header and a trailer, 16 bytes. Edit number 0 has nothing before it,
    // and current - 1 would wrap.
    if (position < 16 || current == 0) return kOk;
    result = ReadWord(position - 8, &number);
    if (result == kOk) result = ReadWord(position - 4, &records);
    if (result == kOk) result = journal_->SeekTo(position);
    // Undo expects the edit just before the current number: at 6 it takes the group numbered 5.
    // Redo below expects the current number itself.
    if (result != kOk || number != current - 1) return result;
  } else {
    if (uint64_t{position} + 16 > size) return kOk;
    result = ReadWord(position, &number);
    if (result == kOk) result = ReadWord(position + 4, &records);
    if (result == kOk) result = journal_->SeekTo(position);
    if (result != kOk || number != current) return result;
  }
  ApplyPendingShifts();
  journaling_ = 0;
  // For an undo this is the end of the last record, for a redo the start of the first.
  uint64_t at = undo ? uint64_t{position} - 8 : uint64_t{position} + 8;
  for (uint32_t i = 0; i < records && result == kOk; ++i) {
    uint8_t type = 0;
    uint64_t start;
    if (undo) {
      if (at < 2) {
        result = modelErrBadData;
        break;
      }
      // For a shift record ending at 200 the type is read at 199, the record starts at 182 and its
      // fields at 183.
      result = journal_->SeekTo(static_cast<uint32_t>(at - 1));
      if (result == kOk) result = journal_->ReadByte(&type);
      start = at - RecordSize(type);
      if (result == kOk && start + RecordSize(type) > at) result = modelErrBadData;
      if (at < RecordSize(type)) result = modelErrBadData;
    } else {
      start = at;
      result = journal_->SeekTo(static_cast<uint32_t>(at));
      if (result == kOk) result = journal_->ReadByte(&type);
    }
    if (result != kOk) break;
    if (start + RecordSize(type) > size) {
      result = modelErrBadData;
      break;
    }
    uint32_t fields[4] = {};
    result = journal_->SeekTo(static_cast<uint32_t>(start + 1));
    for (uint32_t f = 0; f < FieldCount(type) && result == kOk; ++f) {
      result = journal_->ReadUInt32(&fields[f]);
    }
    if (result == kOk) result = ReplayRecord(undo, type, fields);
    at = undo ? start : start + RecordSize(type);
  }
  if (result == kOk) result = ApplyPendingShifts();
  // Set back on failure too, or later edits would go unrecorded.
  journaling_ = 1;
  if (result != kOk) return result;
  // Over the header (undo) or the trailer (redo).
  return journal_->SeekTo(static_cast<uint32_t>(undo ? at - 8 : at + 8));
}

QRESULT DXmlByteCache::Undo() { return ReplayGroup(true); }

QRESULT DXmlByteCache::Redo() { return ReplayGroup(false); }

}  // namespace word
