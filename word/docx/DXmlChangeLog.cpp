// The change file of an XML part: steps of insertion and deletion records, written as edits
// happen and replayed one step at a time for undo and redo.
#include "word/docx/DXmlChangeLog.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DDataObject.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// Type byte, position and length before a record's bytes.
constexpr uint32_t kRecordHeadSize = 9;

}  // namespace

// The buffer comes from malloc or realloc, hence free. Storing the current step in the file is
// left to Close.
DXmlChangeLog::~DXmlChangeLog() { std::free(record_.data); }

// The names identify the change files between sessions, so altering one would keep a resumed
// session from finding its file. Kind 10 and kinds above 11 share the default name.
const char* DXmlChangeLog::FileName(uint32_t part_kind) {
  switch (part_kind) {
    case 0: return "xmlMainDocPart";
    case 1: return "xmlFtntPart";
    case 2: return "xmlEndntPart";
    case 3: return "xmlCommsPart";
    case 4: return "xmlMainRelPart";
    case 5: return "xmlFtntRelPart";
    case 6: return "xmlEndntRelPart";
    case 7: return "xmlCommsRelPart";
    case 8: return "xmlFontsPart";
    case 9: return "xmlStylesPart";
    case 11: return "xmlNumsPart";
    default: return "unkChange";
  }
}

// Keeps the data buffer, which the next record reuses.
void DXmlChangeLog::ClearRecord() {
  record_.type = kRecordNone;
  record_.position = kNoPosition;
  record_.length = 0;
  record_pending_ = 0;
}

QRESULT DXmlChangeLog::EnsureData() {
  if (record_.data != nullptr) return kOk;
  record_.data = static_cast<uint8_t*>(std::malloc(buffer_size_));
  return record_.data != nullptr ? kOk : docxErrOutOfMemory;
}

// Before a buffer exists only the size is noted, and EnsureData allocates it later. When realloc
// fails, the old block and size stay in force.
QRESULT DXmlChangeLog::SetBufferSize(uint32_t size) {
  if (size == 0) return generalErrInvalidParameter;
  if (record_.data != nullptr) {
    void* block = std::realloc(record_.data, size);
    if (block == nullptr) return docxErrOutOfMemory;
    record_.data = static_cast<uint8_t*>(block);
    if (record_.length > size) ClearRecord();
  }
  buffer_size_ = size;
  return kOk;
}

// A fresh session opens no file; the first step that has a record creates it. Otherwise the
// existing file is opened and placed at the resumed edit number.
QRESULT DXmlChangeLog::Init(const DDataObjectContext* context, uint32_t part_kind) {
  part_kind_ = part_kind;
  if (context != nullptr) {
    platform_ = context->platform;
    prefix_ = context->session_prefix != nullptr ? context->session_prefix : "";
    fresh_ = context->fresh;
    step_id_ = context->resume_edit_number;
  }
  QRESULT result = EnsureData();
  if (result != kOk || fresh_) return result;
  return Open(false);
}

// The file's first word holds the offset of the current step's header, and steps follow from
// offset 4. When the file does not open the call can still succeed, so callers check file_open_.
QRESULT DXmlChangeLog::Open(bool create) {
  if (file_ == nullptr) {
    file_.reset(new (std::nothrow) VFile());
    if (file_ == nullptr) return docxErrOutOfMemory;
  }
  char name[kSessionNameLimit + 1];
  // Five bytes stay free for ".qrn" and the terminator; strncpy leaves a name that fills its limit
  // unterminated, so the next line ends it.
  std::strncpy(name, FileName(part_kind_), sizeof name - 5);
  name[sizeof name - 5] = 0;
  std::strcat(name, ".qrn");
  QRESULT result = OpenSessionTempFile(platform_, file_.get(), name, prefix_, create ? 1 : 0);
  if (result != kOk) return result;
  uint8_t open = 0;
  file_->IsOpen(&open);
  file_open_ = open;
  if (!open) return kOk;
  result = file_->SetBufferSize(kFileBufferSize);
  if (result != kOk) return result;
  uint32_t size = 0;
  result = file_->GetSize(&size);
  if (result != kOk) return result;
  // A file too short for its first word is treated as new and starts without a step.
  if (create || size < 4) {
    current_step_ = 0;
    result = WriteWord(0, 0);
  } else {
    result = ReadWord(0, &current_step_);
  }
  if (result == kOk) result = FindStep(step_id_);
  return result;
}

// Leaves the position behind the word, so callers can read the words that follow directly.
QRESULT DXmlChangeLog::ReadWord(uint32_t offset, uint32_t* value) {
  QRESULT result = file_->SeekTo(offset);
  if (result == kOk) result = file_->ReadUInt32(value);
  return result;
}

QRESULT DXmlChangeLog::WriteWord(uint32_t offset, uint32_t value) {
  QRESULT result = file_->SeekTo(offset);
  if (result == kOk) result = file_->WriteUInt32(value);
  return result;
}

// Accepts a header only when it carries the id in step_id_, which shows that the step belongs to
// the edit being replayed. An offset outside the file, or below 4 where the first word lies, is no
// match rather than an error; next and previous are then left unset.
QRESULT DXmlChangeLog::HeaderMatches(uint32_t offset, bool* matches, uint32_t* next,
                                     uint32_t* previous) {
  *matches = false;
  uint32_t size = 0;
  QRESULT result = file_->GetSize(&size);
  if (result != kOk || offset < 4 || offset > size || size - offset < kHeaderSize) return result;
  uint32_t magic = 0;
  uint32_t id = 0;
  result = ReadWord(offset, &magic);
  if (result == kOk) result = file_->ReadUInt32(&id);
  if (result == kOk) result = file_->ReadUInt32(next);
  if (result == kOk) result = file_->ReadUInt32(previous);
  if (result == kOk) *matches = magic == kStepMagic && id == step_id_;
  return result;
}

// The step in effect at a resumed edit number: the newest step, back along the previous
// links, whose id is at most that number.  The walk visits each header once at most, so a
// damaged chain that loops ends.
QRESULT DXmlChangeLog::FindStep(uint32_t step_id) {
  step_id_ = step_id;
  // Id 0 lies before the first step, so there is nothing to walk.
  uint32_t offset = step_id == 0 ? 0 : current_step_;
  current_step_ = 0;
  uint32_t size = 0;
  QRESULT result = file_->GetSize(&size);
  for (uint32_t guard = size / kHeaderSize + 1; result == kOk && offset != 0 && guard != 0;
       --guard) {
    if (offset < 4 || offset > size || size - offset < kHeaderSize) break;
    uint32_t magic = 0;
    uint32_t id = 0;
    uint32_t next = 0;
    uint32_t previous = 0;
    result = ReadWord(offset, &magic);
    if (result == kOk) result = file_->ReadUInt32(&id);
    if (result == kOk) result = file_->ReadUInt32(&next);
    if (result == kOk) result = file_->ReadUInt32(&previous);
    if (result != kOk || magic != kStepMagic) break;
    // Ids may have gaps, because an edit that logs nothing writes no header. With steps 2, 5 and 9
    // and a resumed number of 7, the walk passes 9 and settles on 5.
    if (id <= step_id) {
      current_step_ = offset;
      break;
    }
    offset = previous;
  }
  no_step_ = 1;
  return result;
}

// The id counts even when the step stays empty, which keeps it level with the edits. The header
// waits for the first record, so an empty step leaves the file as it was. A call inside an open
// step changes nothing.
QRESULT DXmlChangeLog::BeginStep() {
  if (step_open_) return kOk;
  ++step_id_;
  step_open_ = 1;
  header_pending_ = 1;
  ClearRecord();
  return kOk;
}

// Outside a step nothing is logged and the call succeeds. A run longer than the buffer is refused,
// so callers have to divide it.
QRESULT DXmlChangeLog::LogInsert(uint32_t position, uint32_t length, const uint8_t* bytes) {
  if (!step_open_ || length == 0) return kOk;
  if (bytes == nullptr || length > buffer_size_) return generalErrInvalidParameter;
  QRESULT result = EnsureData();
  if (result != kOk) return result;
  // Bytes that begin where the waiting record ends extend it: with 3 bytes logged at 100, an
  // insertion at 103 joins them. Other insertions first send the waiting record to the file, which
  // keeps the records in edit order.
  if (record_pending_ && record_.type == kRecordInsert &&
      uint64_t{record_.position} + record_.length == position &&
      uint64_t{record_.length} + length < buffer_size_) {
    std::memcpy(record_.data + record_.length, bytes, length);
    record_.length += length;
    return kOk;
  }
  if (record_pending_) result = WriteRecord();
  if (result != kOk) return result;
  // The buffer pointer is carried over; the bytes it held have been written by now.
  record_ = {kRecordInsert, position, length, record_.data};
  std::memcpy(record_.data, bytes, length);
  record_pending_ = 1;
  return kOk;
}

QRESULT DXmlChangeLog::LogDelete(uint32_t position, uint32_t length, const uint8_t* bytes) {
  if (!step_open_ || length == 0) return kOk;
  if (bytes == nullptr || length > buffer_size_) return generalErrInvalidParameter;
  QRESULT result = EnsureData();
  if (result != kOk) return result;
  // Deleting backwards joins records: with "c" removed at 102 waiting, removing "b" at 101 makes
  // it "bc" at 101. A further deletion at the same position does not fit and starts a new record.
  if (record_pending_ && record_.type == kRecordDelete &&
      uint64_t{position} + length == record_.position &&
      uint64_t{record_.length} + length < buffer_size_) {
    // The kept bytes move up to make room in front; source and target may overlap, so this needs
    // memmove.
    std::memmove(record_.data + length, record_.data, record_.length);
    std::memcpy(record_.data, bytes, length);
    record_.length += length;
    record_.position = position;
    return kOk;
  }
  if (record_pending_) result = WriteRecord();
  if (result != kOk) return result;
  record_ = {kRecordDelete, position, length, record_.data};
  std::memcpy(record_.data, bytes, length);
  record_pending_ = 1;
  return kOk;
}

// Chooses where the step goes, cuts the file there and links the step to its predecessor.
// current_step_ stays on the predecessor until EndStep, so a step broken off here does not become
// current.
QRESULT DXmlChangeLog::WriteStepHeader() {
  QRESULT result = kOk;
  if (!file_open_) {
    result = Open(true);
    if (result == kOk && !file_open_) result = vfileErrFileNotFound;
    if (result != kOk) return result;
  }
  uint32_t at = 4;
  if (current_step_ != 0) {
    uint32_t next = 0;
    result = ReadWord(current_step_ + 8, &next);
    if (result != kOk) return result;
    // A next link means that an undone or unfinished step stands there. The new step takes its
    // place, and SetSize drops everything from that point on. Without a current step this happens
    // at 4, the start of all steps.
    if (next != 0) {
      at = next;
    } else {
      result = file_->GetSize(&at);
    }
  }
  if (result == kOk) result = file_->SetSize(at);
  if (result == kOk) result = WriteWord(at, kStepMagic);
  if (result == kOk) result = file_->WriteUInt32(step_id_);
  if (result == kOk) result = file_->WriteUInt32(0);
  if (result == kOk) result = file_->WriteUInt32(current_step_);
  // The predecessor is linked once the new header is complete. This moves the file position, so
  // records are placed by write_position_ instead.
  if (result == kOk && current_step_ != 0) result = WriteWord(current_step_ + 8, at);
  if (result != kOk) return result;
  new_step_header_ = at;
  write_position_ = at + kHeaderSize;
  header_pending_ = 0;
  return kOk;
}

// A record is the type byte, position, length and then the bytes, so 20 bytes advance
// write_position_ by 29. On failure the record stays pending.
QRESULT DXmlChangeLog::WriteRecord() {
  if (record_.type == kRecordNone || record_.data == nullptr) return generalErrInvalidParameter;
  if (!step_open_) return kOk;
  QRESULT result = header_pending_ ? WriteStepHeader() : kOk;
  if (result == kOk) result = file_->SeekTo(write_position_);
  if (result == kOk) result = file_->WriteByte(record_.type);
  if (result == kOk) result = file_->WriteUInt32(record_.position);
  if (result == kOk) result = file_->WriteUInt32(record_.length);
  if (result == kOk) result = file_->Write(record_.length, record_.data, nullptr);
  if (result != kOk) return result;
  write_position_ += kRecordHeadSize + record_.length;
  record_pending_ = 0;
  return kOk;
}

// Writes the last record and the end mark before the step becomes current in the first word, so
// that word does not point to a step without an end. A step whose header is still pending had no
// records and leaves no trace but its id.
QRESULT DXmlChangeLog::EndStep() {
  QRESULT result = record_pending_ ? WriteRecord() : kOk;
  if (result == kOk) ClearRecord();
  if (result == kOk && step_open_ && !header_pending_) {
    result = file_->SeekTo(write_position_);
    if (result == kOk) result = file_->WriteUInt32(kEndMark);
    if (result == kOk) {
      current_step_ = new_step_header_;
      result = WriteWord(0, current_step_);
    }
  }
  step_open_ = 0;
  header_pending_ = 0;
  return result;
}

// Collects the offsets of the step's records without reading their bytes. A record gives its
// length at the front only, so a backward replay depends on this list.
QRESULT DXmlChangeLog::ReadStep(uint32_t header, bool backwards) {
  record_index_.RemoveAll();
  uint32_t size = 0;
  QRESULT result = file_->GetSize(&size);
  uint32_t offset = header + kHeaderSize;
  while (result == kOk) {
    // A step cut short (a session that ended inside it) is not replayed.
    if (offset > size || size - offset < 4) return vfileErrEOF;
    uint32_t word = 0;
    result = ReadWord(offset, &word);
    // The word read here overlaps a record's type and part of its position, so kEndMark has to be
    // a value that no record begins with.
    if (result != kOk || word == kEndMark) break;
    if (size - offset < kRecordHeadSize) return vfileErrEOF;
    uint8_t type = 0;
    uint32_t position = 0;
    uint32_t length = 0;
    result = file_->SeekTo(offset);
    if (result == kOk) result = file_->ReadByte(&type);
    if (result == kOk) result = file_->ReadUInt32(&position);
    if (result == kOk) result = file_->ReadUInt32(&length);
    if (result != kOk) break;
    // Compared by subtraction, since adding a damaged length to the offset could overflow.
    if (length > size - offset - kRecordHeadSize) return vfileErrEOF;
    result = record_index_.Append(offset);
    offset += kRecordHeadSize + length;
  }
  if (result != kOk) return result;
  backwards_ = backwards ? 1 : 0;
  // For a step without records the backward cursor wraps to the highest value, and NextRecord then
  // finds nothing.
  cursor_ = backwards ? record_index_.Count() - 1 : 0;
  return kOk;
}

// Prepares the current step for undo, its last record first, and makes the previous step current.
// The id goes down even when no step matches: with steps 3 and 5 and id 5, the first call finds
// step 5, the second finds nothing at 4 and the third finds step 3. The caller fetches the records
// with NextRecord.
QRESULT DXmlChangeLog::StepBack(bool* positioned) {
  bool found = false;
  no_step_ = 1;
  QRESULT result = kOk;
  if (file_open_ && !step_open_ && current_step_ != 0) {
    uint32_t next = 0;
    uint32_t previous = 0;
    result = HeaderMatches(current_step_, &found, &next, &previous);
    if (result == kOk && found) result = ReadStep(current_step_, true);
    if (result == kOk && found) {
      current_step_ = previous;
      no_step_ = 0;
    }
  }
  if (step_id_ != 0) --step_id_;
  if (positioned != nullptr) *positioned = result == kOk && found;
  return result;
}

// The id goes up before the comparison, because the step to redo carries the next number; StepBack
// lowers it afterwards.
QRESULT DXmlChangeLog::StepForward(bool* positioned) {
  bool found = false;
  no_step_ = 1;
  ++step_id_;
  QRESULT result = kOk;
  if (file_open_ && !step_open_) {
    // Without a current step the one to redo is the first, at offset 4. A candidate of 0 from the
    // link means there is no later step.
    uint32_t candidate = 4;
    if (current_step_ != 0) result = ReadWord(current_step_ + 8, &candidate);
    uint32_t next = 0;
    uint32_t previous = 0;
    if (result == kOk && candidate != 0) result = HeaderMatches(candidate, &found, &next, &previous);
    if (result == kOk && found) result = ReadStep(candidate, false);
    if (result == kOk && found) {
      current_step_ = candidate;
      no_step_ = 0;
    }
  }
  if (positioned != nullptr) *positioned = result == kOk && found;
  return result;
}

// Returns the log's own record, which the next call overwrites, or null with success once the step
// is used up. Logging uses the same record, so a replay and an open step must not be mixed.
QRESULT DXmlChangeLog::NextRecord(const Record** record) {
  *record = nullptr;
  ClearRecord();
  if (no_step_ || cursor_ >= record_index_.Count()) return kOk;
  QRESULT result = EnsureData();
  if (result != kOk) return result;
  uint32_t offset = static_cast<uint32_t>(record_index_.Data()[cursor_]);
  uint8_t type = 0;
  result = file_->SeekTo(offset);
  if (result == kOk) result = file_->ReadByte(&type);
  if (result == kOk) result = file_->ReadUInt32(&record_.position);
  if (result == kOk) result = file_->ReadUInt32(&record_.length);
  if (result == kOk && record_.length <= buffer_size_) {
    result = file_->Read(record_.length, record_.data, nullptr);
  }
  if (result != kOk) return result;
  // Set last, so a failed read leaves the record without a type.
  record_.type = type;
  // Past the first record backwards the cursor wraps and leaves the index.
  cursor_ = backwards_ ? cursor_ - 1 : cursor_ + 1;
  *record = &record_;
  return kOk;
}

// StepBack and StepForward change current_step_ in memory only, so it is stored here for the next
// session unless the file is to go. The file is closed even when that write fails, and the first
// error is returned.
QRESULT DXmlChangeLog::Close(uint8_t delete_file) {
  if (!file_open_) return kOk;
  QRESULT result = delete_file ? kOk : WriteWord(0, current_step_);
  QRESULT closed = CloseSessionTempFile(platform_, file_.get(), delete_file);
  file_open_ = 0;
  return result != kOk ? result : closed;
}

QRESULT DXmlChangeLog::FlushFile() { return file_open_ ? file_->FlushBuffer() : kOk; }

// Numbering starts again from 0, and an open file keeps just its first word, set to 0.
QRESULT DXmlChangeLog::Clear() {
  current_step_ = 0;
  step_id_ = 0;
  if (!file_open_) return kOk;
  QRESULT result = file_->SetSize(0);
  if (result == kOk) result = WriteWord(0, 0);
  return result;
}

// Without a current step all steps can be redone, so the file is cut back to its first word.
// Otherwise the next link is cleared: the later steps keep their bytes but can no longer be
// reached, and a new step goes behind them at the end of the file.
QRESULT DXmlChangeLog::DropRedo() {
  if (!file_open_) return kOk;
  if (current_step_ == 0) return file_->SetSize(4);
  uint32_t size = 0;
  QRESULT result = file_->GetSize(&size);
  if (result != kOk || current_step_ > size || size - current_step_ < kHeaderSize) return result;
  return WriteWord(current_step_ + 8, 0);
}

}  // namespace word
