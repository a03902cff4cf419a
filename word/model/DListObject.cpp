/*
 * Keeps the undo journal of a table and replays it through the derived table's ReplayInsert,
 * ReplayRemove, SetForm and Reset. LogRecord opens a group with the first record of a change, and
 * OnChangeEnd closes it. A record repeats its size and type at its end, and a group its count and
 * edit number, so the file can be walked from either side. The file position is shared state:
 * between changes it stands between groups, Undo moves it back over one and Redo forward over one.
 * Load comes first, then OpenExistingJournal, which turns journaling on.
 */
#include "word/model/DListObject.h"

#include <new>

#include "word/model/DChangeJournal.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

// Null marks a kind without a journal. OpenExistingJournal then leaves journaled_ at 0, and
// LogRecord, Undo and Redo do nothing and return kOk.
const char* DListObject::GetTempFileName(uint32_t kind) {
  switch (kind) {
    case 15: return "sttbfffn.qrn";
    case 21: return "sttbfbkmk.qrn";
    case 37: return "sttbfAtnbkmk.qrn";
    case 73: return "plcfLst.qrn";
    case 74: return "plcfLfo.qrn";
    case 91: return "sttbfListNames.qrn";
    case 94: return "customLvl.qrn";
    case 110: return "xmlCommentStrTbl.qrn";
    case 111: return "xmlBookmarkStrTbl.qrn";
    default: return nullptr;
  }
}

QRESULT DListObject::Load(const DDataObjectContext* context, uint32_t kind) {
  if (context == nullptr) return 0x07370004;
  platform_ = context->platform;
  // Only the pointer is kept, so the prefix text must stay alive for as long as this object opens
  // files.
  prefix_ = context->session_prefix != nullptr ? context->session_prefix : "";
  change_journal_ = context->change_journal;
  kind_ = kind;
  return kOk;
}

QRESULT DListObject::OpenExistingJournal(uint32_t resume_edit_number, uint8_t new_session) {
  const char* name = GetTempFileName(kind_);
  if (name == nullptr) return kOk;
  journal_.reset(new (std::nothrow) VFile());
  if (journal_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = OpenSessionJournal(platform_, journal_.get(), name, prefix_, new_session);
  if (result != kOk) return result;
  uint8_t open = 0;
  journal_->IsOpen(&open);
  // If the file is not open at this point, journaled_ is still set below, and LogRecord opens a
  // file when the first record arrives.
  if (open) {
    journal_open_ = 1;
    result = journal_->SetBufferSize(512);
    if (result == kOk) result = SeekToEditNumber(resume_edit_number);
  }
  journaled_ = 1;
  return result;
}

// Places the file before the first group whose number is n or more, or after the last group when
// there is none. With groups 2, 3 and 6 and n = 5 it passes 2 and 3 and stops before 6. A group's
// length is not stored, so its records have to be walked one by one, and their repeated fields are
// checked on the way.
QRESULT DListObject::SeekToEditNumber(uint32_t n) {
  QRESULT result = journal_->SeekTo(0);
  if (result != kOk || n == 0) return result;
  uint32_t size = 0;
  journal_->GetSize(&size);
  uint32_t at = 0;
  for (;;) {
    // The sum is made in 64 bits so that a position near the 32-bit limit cannot wrap and pass the
    // size check.
    if (uint64_t{at} + 4 > size) return journal_->SeekTo(at);
    uint32_t number = 0;
    uint32_t records = 0;
    result = journal_->SeekTo(at);
    if (result == kOk) result = journal_->ReadUInt32(&number);
    if (result != kOk) return result;
    if (number >= n) return journal_->SeekTo(at);
    if (uint64_t{at} + 8 > size) return modelErrBadData;
    result = journal_->ReadUInt32(&records);
    if (result != kOk) return result;
    uint64_t p = uint64_t{at} + 8;
    for (uint32_t i = 0; i < records; ++i) {
      uint8_t type = 0;
      uint16_t record_size = 0;
      if (p + 3 > size) return modelErrBadData;
      result = journal_->SeekTo(static_cast<uint32_t>(p));
      if (result == kOk) result = journal_->ReadByte(&type);
      if (result == kOk) result = journal_->ReadUInt16(&record_size);
      if (result != kOk) return result;
      if (record_size < 4) return modelErrBadData;
      // The size counts the 4-byte word and the data but not the 3 bytes of type and size on
      // either side. With 6 data bytes it is 10, and the record takes 3 + 10 + 3 = 16 bytes.
      uint64_t end = p + 3 + record_size + 3;
      if (end > size) return modelErrBadData;
      uint16_t again = 0;
      uint8_t type_again = 0;
      result = journal_->SeekTo(static_cast<uint32_t>(end - 3));
      if (result == kOk) result = journal_->ReadUInt16(&again);
      if (result == kOk) result = journal_->ReadByte(&type_again);
      if (result != kOk) return result;
      if (again != record_size || type_again != type) return modelErrBadData;
      p = end;
    }
    uint32_t trailer_records = 0;
    uint32_t trailer_number = 0;
    if (p + 8 > size) return modelErrBadData;
    result = journal_->SeekTo(static_cast<uint32_t>(p));
    if (result == kOk) result = journal_->ReadUInt32(&trailer_records);
    if (result == kOk) result = journal_->ReadUInt32(&trailer_number);
    if (result != kOk) return result;
    // The trailer holds the header's two values in reverse order, the count first.
    if (trailer_records != records || trailer_number != number) return modelErrBadData;
    at = static_cast<uint32_t>(p + 8);
  }
}

QRESULT DListObject::LogRecord(int8_t type, uint32_t word, uint32_t length, const uint8_t* bytes) {
  if (!journaled_) return kOk;
  // The size field has 16 bits and includes the word, so a record can hold at most 65531 data
  // bytes.
  if (length > 0xFFFF - 4) return modelErrBadData;
  QRESULT result = kOk;
  if (!journal_open_) {
    if (journal_ == nullptr) {
      journal_.reset(new (std::nothrow) VFile());
      if (journal_ == nullptr) return modelErrOutOfMemory;
    }
    result = OpenSessionTempFile(platform_, journal_.get(), GetTempFileName(kind_), prefix_, 1);
    if (result == kOk) result = journal_->SetBufferSize(512);
    if (result != kOk) return result;
    journal_open_ = 1;
  }
  // The edit number and the count are not known yet, so eight bytes are reserved here for
  // CloseRecordGroup to fill. group_start_ remembers where they are.
  if (group_records_ == 0) {
    result = journal_->GetPosition(&group_start_);
    if (result == kOk) result = journal_->WriteUInt32(kNone);
    if (result == kOk) result = journal_->WriteUInt32(kNone);
  }
  uint16_t size = static_cast<uint16_t>(length + 4);
  if (result == kOk) result = journal_->WriteByte(static_cast<uint8_t>(type));
  if (result == kOk) result = journal_->WriteUInt16(size);
  if (result == kOk) result = journal_->WriteUInt32(word);
  if (result == kOk && length != 0) result = journal_->Write(length, bytes, nullptr);
  if (result == kOk) result = journal_->WriteUInt16(size);
  if (result == kOk) result = journal_->WriteByte(static_cast<uint8_t>(type));
  if (result == kOk) ++group_records_;
  return result;
}

// Goes back to fill the reserved header, then returns to the end to write the trailer. The edit
// number comes last there, which is where ReadGroupHeader looks for it when going backward.
// group_records_ must still hold the count, so OnChangeEnd clears it only afterwards.
QRESULT DListObject::CloseRecordGroup() {
  uint32_t end = 0;
  uint32_t number = change_journal_ != nullptr ? change_journal_->GetCurrentEditNumber() : 0;
  QRESULT result = journal_->GetPosition(&end);
  if (result == kOk) result = journal_->SeekTo(group_start_);
  if (result == kOk) result = journal_->WriteUInt32(number);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  if (result == kOk) result = journal_->SeekTo(end);
  if (result == kOk) result = journal_->WriteUInt32(group_records_);
  if (result == kOk) result = journal_->WriteUInt32(number);
  return result;
}

QRESULT DListObject::CloseStorage(uint8_t delete_files) {
  if (!journal_open_) return kOk;
  QRESULT result = CloseSessionTempFile(platform_, journal_.get(), delete_files);
  // journal_ and journaled_ stay as they are, so a later LogRecord opens a file again.
  journal_open_ = 0;
  return result;
}

QRESULT DListObject::OnChangeStart() {
  // After an undo the groups beyond the position belong to undone changes. A new change makes them
  // unusable, so they are cut off before anything is logged.
  if (journal_open_ && change_journal_ != nullptr && change_journal_->HasRedoTail()) {
    return TruncateFileAtPosition(journal_.get());
  }
  return kOk;
}

QRESULT DListObject::OnChangeEnd() {
  QRESULT result = kOk;
  if (group_records_ != 0) {
    if (journaled_) result = CloseRecordGroup();
    group_records_ = 0;
  }
  return result;
}

QRESULT DListObject::FlushFile() { return journal_open_ ? journal_->FlushBuffer() : kOk; }
QRESULT DListObject::ClearJournal() { return journal_open_ ? journal_->SetSize(0) : kOk; }
QRESULT DListObject::TruncateJournal() {
  return journal_open_ ? TruncateFileAtPosition(journal_.get()) : kOk;
}

// Tells whether the neighbouring group belongs to the step about to be replayed, and leaves the
// position where it was. A group closed at edit number 6 is found backward when the current number
// is 7, since 7 - 1 = 6, and forward when the current number is 6.
QRESULT DListObject::ReadGroupHeader(uint8_t* found, uint8_t backward) {
  *found = 0;
  if (!journal_open_) return kOk;
  uint32_t current = change_journal_ != nullptr ? change_journal_->GetCurrentEditNumber() : 0;
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result == kOk) result = journal_->GetSize(&size);
  if (result != kOk) return result;
  uint32_t number = 0;
  if (backward) {
    // Edit number 0 has no predecessor, and current - 1 would wrap.
    if (position < 4 || current == 0) return kOk;
    result = journal_->SeekTo(position - 4);
    if (result == kOk) result = journal_->ReadUInt32(&number);
    if (result == kOk) *found = number == current - 1;
  } else {
    if (uint64_t{position} + 4 > size) return kOk;
    result = journal_->ReadUInt32(&number);
    if (result == kOk) *found = number == current;
  }
  // The position is restored even after a failed read, whose error takes precedence over one from
  // this seek.
  QRESULT back = journal_->SeekTo(position);
  return result != kOk ? result : back;
}

// Reads one record and leaves the position on its far side in the direction of travel. Going
// backward, the three closing bytes supply the size: from position 100 with size 10 the record
// starts at 100 - 6 - 10 = 84. type and length are set only when the head and the tail agree.
QRESULT DListObject::ReadRecord(int8_t* type, uint32_t* word, std::unique_ptr<uint8_t[]>* bytes,
                                uint32_t* length, uint8_t backward) {
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = journal_->GetPosition(&position);
  if (result == kOk) result = journal_->GetSize(&size);
  if (result != kOk) return result;
  uint8_t t = 0;
  uint16_t record_size = 0;
  uint32_t start = position;
  if (backward) {
    if (position < 3) return modelErrBadData;
    result = journal_->SeekTo(position - 3);
    if (result == kOk) result = journal_->ReadUInt16(&record_size);
    if (result == kOk) result = journal_->ReadByte(&t);
    if (result != kOk) return result;
    if (record_size < 4 || uint64_t{record_size} + 6 > position) return modelErrBadData;
    start = position - 6 - record_size;
  }
  uint8_t head_type = 0;
  uint16_t head_size = 0;
  result = journal_->SeekTo(start);
  if (result == kOk) result = journal_->ReadByte(&head_type);
  if (result == kOk) result = journal_->ReadUInt16(&head_size);
  if (result != kOk) return result;
  if (head_size < 4 || uint64_t{start} + 6 + head_size > size) return modelErrBadData;
  if (backward && (head_type != t || head_size != record_size)) return modelErrBadData;
  uint32_t n = head_size - 4u;
  // At least one byte is allocated, so the buffer is not null even for a record without data.
  bytes->reset(new (std::nothrow) uint8_t[n == 0 ? 1 : n]);
  if (*bytes == nullptr) return modelErrOutOfMemory;
  result = journal_->ReadUInt32(word);
  if (result == kOk && n != 0) result = journal_->Read(n, bytes->get(), nullptr);
  uint16_t tail_size = 0;
  uint8_t tail_type = 0;
  if (result == kOk) result = journal_->ReadUInt16(&tail_size);
  if (result == kOk) result = journal_->ReadByte(&tail_type);
  if (result != kOk) return result;
  if (tail_size != head_size || tail_type != head_type) return modelErrBadData;
  *type = static_cast<int8_t>(head_type);
  *length = n;
  // The record was read forward from its start, so a backward walk has to return there to meet the
  // record before it.
  return backward ? journal_->SeekTo(start) : kOk;
}

// Reverts one group, last record first, because later records may build on earlier ones. Types 0
// and 2 stand for insertions and are removed; types 1 and 3 stand for removals and their bytes are
// put back. When no group matches, this table had no part in the change and the result is kOk. A
// failure midway leaves the records already replayed in force.
QRESULT DListObject::Undo() {
  if (!journaled_) return kOk;
  uint8_t found = 0;
  QRESULT result = ReadGroupHeader(&found, 1);
  if (result != kOk || !found) return result;
  uint32_t position = 0;
  journal_->GetPosition(&position);
  // Even a group without records has 8 header bytes and 8 trailer bytes.
  if (position < 16) return modelErrBadData;
  uint32_t records = 0;
  uint32_t number = 0;
  result = journal_->SeekTo(position - 8);
  if (result == kOk) result = journal_->ReadUInt32(&records);
  if (result == kOk) result = journal_->ReadUInt32(&number);
  if (result == kOk) result = journal_->SeekTo(position - 8);
  for (uint32_t i = 0; i < records && result == kOk; ++i) {
    int8_t type = 0;
    uint32_t word = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
    result = ReadRecord(&type, &word, &bytes, &length, 1);
    if (result != kOk) break;
    if (type == 0 || type == 2) {
      result = ReplayRemove(word, length);
      if (result == kOk && GetCount() == 0) result = Reset();
    } else if (type == 1 || type == 3) {
      // An empty table takes its form from the record type before the first insertion; the branch
      // above calls Reset when the last entry goes.
      if (GetCount() == 0) result = SetForm(type);
      if (result == kOk) result = ReplayInsert(word, length, bytes.get());
    }
  }
  if (result != kOk) return result;
  // After the earliest record the position is just past the header. Stepping back 8 bytes puts it
  // at the group's start, where the next Undo finds the trailer of the group before and Redo finds
  // this group ahead.
  journal_->GetPosition(&position);
  if (position < 8) return modelErrBadData;
  uint32_t header = 0;
  result = journal_->SeekTo(position - 8);
  if (result == kOk) result = journal_->ReadUInt32(&header);
  if (result == kOk && header != number) result = modelErrBadData;
  if (result == kOk) result = journal_->SeekTo(position - 8);
  return result;
}

// Replays the group ahead in the order it was written, with the parts of the types swapped against
// Undo: 0 and 2 insert, 1 and 3 remove. It ends after the trailer, where Undo can find the group
// again.
QRESULT DListObject::Redo() {
  if (!journaled_) return kOk;
  uint8_t found = 0;
  QRESULT result = ReadGroupHeader(&found, 0);
  if (result != kOk || !found) return result;
  uint32_t number = 0;
  uint32_t records = 0;
  result = journal_->ReadUInt32(&number);
  if (result == kOk) result = journal_->ReadUInt32(&records);
  for (uint32_t i = 0; i < records && result == kOk; ++i) {
    int8_t type = 0;
    uint32_t word = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> bytes;
    result = ReadRecord(&type, &word, &bytes, &length, 0);
    if (result != kOk) break;
    if (type == 0 || type == 2) {
      if (GetCount() == 0) result = SetForm(type);
      if (result == kOk) result = ReplayInsert(word, length, bytes.get());
    } else if (type == 1 || type == 3) {
      result = ReplayRemove(word, length);
      if (result == kOk && GetCount() == 0) result = Reset();
    }
  }
  uint32_t trailer_records = 0;
  uint32_t trailer_number = 0;
  if (result == kOk) result = journal_->ReadUInt32(&trailer_records);
  if (result == kOk) result = journal_->ReadUInt32(&trailer_number);
  if (result == kOk && (trailer_records != records || trailer_number != number)) {
    result = modelErrBadData;
  }
  return result;
}

}  // namespace word
