/*
 * Holds the selection as a list of position pairs and saves whole copies of it in a session file,
 * so that an earlier selection can be brought back by edit number. Record writes the list at the
 * file position, SeekRecord moves that position to a record boundary, and ReadRecord replaces the
 * list from the record before or after it. The file position is shared state: these methods expect
 * it to lie between two records. A record is edit number, count, the pairs, count again and edit
 * number again, each a 32-bit number, so it can be walked from either end.
 */
#include "word/model/DSelection.h"

#include <algorithm>
#include <new>
#include <vector>

#include "word/model/DChangeJournal.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

void DSelectionList::Init() {
  story_ = 0;
  count_ = 0;
  pairs_ = nullptr;
  direction_ = 0;
  cursor_ = 0;
}

// The count goes to zero together with the buffer, so the list stays usable: the next Add
// allocates a new buffer.
void DSelectionList::Free() {
  delete[] pairs_;
  pairs_ = nullptr;
  count_ = 0;
}

// The first Add allocates room for the full 1000 pairs, so later ones just fill the next slot and
// a list that stays empty costs no buffer.
QRESULT DSelectionList::Add(uint32_t anchor, uint32_t active) {
  if (pairs_ == nullptr) {
    pairs_ = new (std::nothrow) DSelectionPair[kMaximumPairs];
    if (pairs_ == nullptr) return modelErrOutOfMemory;
  }
  if (count_ >= kMaximumPairs) return modelErrSelectionIndex;
  pairs_[count_++] = DSelectionPair{anchor, active};
  return kOk;
}

QRESULT DSelectionList::GetAt(uint32_t index, DSelectionPair* pair, uint8_t ordered) const {
  if (index >= count_) return modelErrSelectionIndex;
  DSelectionPair p = pairs_[index];
  // The swap touches the copy alone: a stored (90, 40) comes out as (40, 90), while the list keeps
  // the direction in which it was selected.
  if (ordered && p.active < p.anchor) std::swap(p.anchor, p.active);
  *pair = p;
  return kOk;
}

QRESULT DSelectionList::SetAt(uint32_t index, const DSelectionPair& pair) {
  if (index >= count_) return modelErrSelectionIndex;
  pairs_[index] = pair;
  return kOk;
}

// Looks at the first and last pairs only, so the pairs must run in document order, upwards or
// downwards. With (50, 40) first and (10, 20) last the bounds are 10 and 50.
QRESULT DSelectionList::GetBounds(DSelectionPair* range) const {
  if (count_ == 0) return modelErrSelectionIndex;
  DSelectionPair first;
  DSelectionPair last;
  GetAt(0, &first, 1);
  GetAt(count_ - 1, &last, 1);
  range->anchor = std::min(first.anchor, last.anchor);
  range->active = std::max(first.active, last.active);
  return kOk;
}

// Direction 1 walks forward, 2 backward, and 0 keeps the direction of the walk in progress. Next
// clears the direction when it reaches the end, so 0 restarts an unfinished walk but fails after a
// finished one.
QRESULT DSelectionList::BeginIteration(uint32_t direction) {
  if (direction != 0) direction_ = direction;
  if (direction_ == 1) {
    cursor_ = 0;
  } else if (direction_ == 2) {
    // An empty list gives -1 here, which Next reports as the end of the iteration.
    cursor_ = static_cast<int32_t>(count_) - 1;
  } else {
    return modelErrNoDirection;
  }
  return kOk;
}

QRESULT DSelectionList::Next(DSelectionPair* pair) {
  if (direction_ != 1 && direction_ != 2) return modelErrNoDirection;
  if (cursor_ < 0 || static_cast<uint32_t>(cursor_) >= count_) {
    direction_ = 0;
    return modelErrIterationEnd;
  }
  GetAt(static_cast<uint32_t>(cursor_), pair, 1);
  cursor_ += direction_ == 1 ? 1 : -1;
  return kOk;
}

QRESULT DSelectionJournal::Open(uint32_t side, DChangeJournal* change_journal,
                                DSelectionList* list, IPlatformModelExtender* platform,
                                const char* prefix, uint32_t resume_edit_number,
                                uint8_t new_session) {
  // The pointers are kept as they are, the prefix text included, so what they point to must
  // outlive the use of this journal.
  side_ = side;
  change_journal_ = change_journal;
  list_ = list;
  platform_ = platform;
  prefix_ = prefix;
  journal_.reset(new (std::nothrow) VFile());
  if (journal_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = OpenSessionJournal(platform, journal_.get(), Name(), prefix, new_session);
  if (result != kOk) return result;
  // Opening can succeed without leaving an open file. The file object is then dropped, and Record
  // creates the file once there is a selection to save.
  uint8_t open = 0;
  journal_->IsOpen(&open);
  if (!open) {
    journal_.reset();
    return kOk;
  }
  result = journal_->SetBufferSize(512);
  if (result == kOk) result = SeekToRecordAt(resume_edit_number);
  return result;
}

QRESULT DSelectionJournal::Record(uint32_t edit_number) {
  if (list_ == nullptr || list_->GetCount() == 0) return kOk;
  if (edit_number == kNotSet) edit_number = change_journal_->GetCurrentEditNumber();
  if (journal_ == nullptr) {
    journal_.reset(new (std::nothrow) VFile());
    if (journal_ == nullptr) return modelErrOutOfMemory;
    QRESULT result = OpenSessionTempFile(platform_, journal_.get(), Name(), prefix_, 1);
    if (result == kOk) journal_->SetBufferSize(512);
  }
  uint32_t position = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result != kOk) return result;
  // The four bytes before the position are the closing edit number of the previous record. If it
  // is the same edit, the selection saved first stands and nothing is written. Reading them also
  // brings the position back to where the new record starts.
  if (position >= 4) {
    uint32_t previous = 0;
    result = journal_->SeekTo(position - 4);
    if (result == kOk) result = journal_->ReadUInt32(&previous);
    if (result != kOk) return result;
    if (previous == edit_number) return kOk;
  }
  uint32_t count = list_->GetCount();
  result = journal_->WriteUInt32(edit_number);
  if (result == kOk) result = journal_->WriteUInt32(count);
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    result = journal_->WriteUInt32(list_->GetPairs()[i].anchor);
    if (result == kOk) result = journal_->WriteUInt32(list_->GetPairs()[i].active);
  }
  // The tail mirrors the head, which lets a backward walk find the record's start. Two pairs make
  // a record of 16 + 2 * 8 = 32 bytes.
  if (result == kOk) result = journal_->WriteUInt32(count);
  if (result == kOk) result = journal_->WriteUInt32(edit_number);
  return result;
}

// Backward reads the record that ends at the position and leaves the position at its start;
// forward reads the one that starts there and leaves it behind the record. Repeated calls
// therefore step through the journal. Without a file the list stays as it is.
QRESULT DSelectionJournal::ReadRecord(uint8_t backward) {
  if (journal_ == nullptr) return kOk;
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result == kOk) result = journal_->GetSize(&size);
  if (result != kOk) return result;
  uint32_t start = position;
  uint32_t count = 0;
  if (backward) {
    if (position < 16) return modelErrBadData;
    result = journal_->SeekTo(position - 8);
    if (result == kOk) result = journal_->ReadUInt32(&count);
    if (result != kOk) return result;
    if (count > DSelectionList::kMaximumPairs || uint64_t{count} * 8 + 16 > position) {
      return modelErrBadData;
    }
    // With the position at 56 and a count of 2 the record starts at 56 - 16 - 16 = 24.
    start = position - 16 - count * 8;
  }
  result = journal_->SeekTo(start + 4);
  if (result == kOk) result = journal_->ReadUInt32(&count);
  if (result != kOk) return result;
  if (count > DSelectionList::kMaximumPairs || uint64_t{start} + 16 + count * 8 > size) {
    return modelErrBadData;
  }
  // The pairs are collected first, so a read that fails half way leaves the current selection
  // untouched.
  std::vector<DSelectionPair> pairs(count);
  for (uint32_t i = 0; i < count && result == kOk; ++i) {
    result = journal_->ReadUInt32(&pairs[i].anchor);
    if (result == kOk) result = journal_->ReadUInt32(&pairs[i].active);
  }
  if (result != kOk) return result;
  list_->Clear();
  // Records carry no story number; it comes from the change journal's current record, which must
  // already be the matching one.
  list_->SetStory(change_journal_->GetRecord().story);
  for (const DSelectionPair& pair : pairs) {
    result = list_->Add(pair.anchor, pair.active);
    if (result != kOk) return result;
  }
  return journal_->SeekTo(backward ? start : start + 16 + count * 8);
}

// Assumes edit numbers that rise through the file. Backward stops behind the nearest record
// numbered at or below the wanted one, forward stops in front of the first at or above it, so a
// ReadRecord in the same direction reads that record. If there is none, the position ends at the
// start or the end of the file, and found tells an exact match.
QRESULT DSelectionJournal::SeekRecord(uint8_t backward, uint32_t edit_number, uint8_t* found) {
  if (found != nullptr) *found = 0;
  if (journal_ == nullptr) return kOk;
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result == kOk) result = journal_->GetSize(&size);
  while (result == kOk) {
    uint32_t number = 0;
    uint32_t count = 0;
    if (backward) {
      if (position < 16) {
        result = journal_->SeekTo(0);
        break;
      }
      result = journal_->SeekTo(position - 8);
      if (result == kOk) result = journal_->ReadUInt32(&count);
      if (result == kOk) result = journal_->ReadUInt32(&number);
      if (result != kOk) break;
      // Tested in 64 bits before the subtraction, since a bad count would otherwise wrap the
      // position.
      if (uint64_t{count} * 8 + 16 > position) return modelErrBadData;
      position -= 16 + count * 8;
      if (number <= edit_number) {
        if (found != nullptr) *found = number == edit_number;
        result = journal_->SeekTo(position + 16 + count * 8);
        break;
      }
    } else {
      if (uint64_t{position} + 16 > size) {
        result = journal_->SeekTo(size);
        break;
      }
      result = journal_->SeekTo(position);
      if (result == kOk) result = journal_->ReadUInt32(&number);
      if (result == kOk) result = journal_->ReadUInt32(&count);
      if (result != kOk) break;
      if (number >= edit_number) {
        if (found != nullptr) *found = number == edit_number;
        result = journal_->SeekTo(position);
        break;
      }
      if (uint64_t{position} + 16 + uint64_t{count} * 8 > size) return modelErrBadData;
      position += 16 + count * 8;
    }
  }
  return result;
}

QRESULT DSelectionJournal::SeekToRecordAt(uint32_t edit_number) {
  if (journal_ == nullptr) return kOk;
  QRESULT result = journal_->SeekTo(0);
  if (result != kOk || edit_number == 0) return result;
  return SeekRecord(0, edit_number, nullptr);
}

// Records behind the position belong to the redo tail that a new change replaces, so they are cut
// off before the change is recorded.
QRESULT DSelectionJournal::OnChangeStart() {
  if (journal_ == nullptr || !change_journal_->HasRedoTail()) return kOk;
  return TruncateFileAtPosition(journal_.get());
}

QRESULT DSelectionJournal::Clear() { return journal_ != nullptr ? journal_->SetSize(0) : kOk; }
QRESULT DSelectionJournal::FlushFile() {
  return journal_ != nullptr ? journal_->FlushBuffer() : kOk;
}
QRESULT DSelectionJournal::Truncate() {
  return journal_ != nullptr ? TruncateFileAtPosition(journal_.get()) : kOk;
}
QRESULT DSelectionJournal::Close(uint8_t delete_file) {
  return journal_ != nullptr ? CloseSessionTempFile(platform_, journal_.get(), delete_file) : kOk;
}

}  // namespace word
