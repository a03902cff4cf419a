/*
 * Keeps a part's edits as steps in a file and hands them back for undo and redo. Between BeginStep
 * and EndStep, edits gather in one pending record that grows while neighbouring edits merge; it
 * goes to the file when the next edit does not merge or the step ends. The step header is written
 * just before the first record, so a step without edits leaves no trace in the file. Steps are
 * linked both ways in file order, and current_header_ marks the last one applied. PrepareUndo or
 * PrepareRedo must come before the NextRecord calls that fetch the records.
 */
#include "slides/pptx/DChangeLog.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DXmlGenericChange.h"
#include "slides/pptx/IXmlChangeFiles.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {

namespace {
// Byte offsets inside the 20-byte step header, after the magic at 0 and the step number at 4.
constexpr uint32_t kChangeNumberField = 8;
constexpr uint32_t kNextLink = 12;
constexpr uint32_t kPreviousLink = 16;
}  // namespace

QRESULT DChangeLog::SetName(const char* name) {
  if (name == nullptr || name[0] == 0 || part_name_ != nullptr) return kOk;
  const size_t length = std::strlen(name);
  // The prologue keeps the name whole: a cut name would tie the file to another part.
  if (length > kChangeFileNameMax) return lndmErrBufferTooSmall;
  part_name_ = static_cast<char*>(std::malloc(length + 1));
  if (part_name_ == nullptr) return generalErrMemoryError;
  std::memcpy(part_name_, name, length + 1);
  return kOk;
}

QRESULT DChangeLog::Init(const DXmlLoadContext& context) {
  generic_change_ = context.generic_change;
  part_store_ = context.part_store;
  if (context.descriptor != nullptr) descriptor_ = *context.descriptor;
  // Must be set before OpenExisting, which rewinds the file to this step; BeginStep below then
  // adds one for a change already being recorded.
  step_number_ = descriptor_.current_step;
  QRESULT rc = SetName(context.part_name);
  if (rc == kOk) rc = OpenExisting();
  if (rc != kOk) return rc;
  if (generic_change_ != nullptr && generic_change_->change_kind() != 0 && !Replaying() &&
      !step_open_) {
    rc = BeginStep();
  }
  return rc;
}

// A change the document-level log replays is read into the same fields it records one in: only
// its replay marker tells the two apart.
bool DChangeLog::Replaying() const { return generic_change_->replay_marker() != 0; }

QRESULT DChangeLog::OpenExisting() {
  if (part_store_ == nullptr) return kOk;
  VFile* file = nullptr;
  QRESULT rc = part_store_->GetChangeFile(descriptor_.stream, &file);
  // Without a change file file_ stays null, and WriteStepHeader creates the file when the first
  // record is written.
  if (rc == lndmErrXmlNoChangeFile) return kOk;
  if (rc != kOk) return rc;
  if (file == nullptr) return kOk;
  file_ = file;
  return OpenFile(0);
}

QRESULT DChangeLog::ReadU32At(uint32_t offset, uint32_t* value) {
  QRESULT rc = file_->SeekTo(offset);
  return rc == kOk ? file_->ReadUInt32(value) : rc;
}

QRESULT DChangeLog::WriteU32At(uint32_t offset, uint32_t value) {
  QRESULT rc = file_->SeekTo(offset);
  return rc == kOk ? file_->WriteUInt32(value) : rc;
}

QRESULT DChangeLog::WriteHead() { return WriteU32At(0, current_header_); }

QRESULT DChangeLog::OpenFile(uint8_t create) {
  QRESULT rc = file_->SetBufferSize(2048);
  if (rc != kOk) return rc;
  if (create) {
    current_header_ = 0;
    rc = file_->SetSize(0);
    if (rc == kOk) rc = WriteU32At(0, 0);
    const uint32_t length = part_name_ != nullptr ? uint32_t(std::strlen(part_name_)) : 0;
    uint32_t written = 0;
    // The head written above left the position at 4, so the name follows it. The longest name
    // SetName takes, 255 characters, still leaves 260 - 4 - 255 = 1 byte for the zero fill.
    if (rc == kOk && length != 0) rc = file_->Write(length, part_name_, &written);
    // The whole prologue from the start, so that the name always reads terminated.
    if (rc == kOk) rc = file_->WriteFill(kChangeFilePrologue - 4 - length, 0);
  } else {
    rc = ReadU32At(0, &current_header_);
  }
  if (rc == kOk) rc = RewindToStep(step_number_);
  if (rc == kOk && !create) rc = DropStaleRedo();
  return rc;
}

QRESULT DChangeLog::HeaderAt(uint32_t offset, uint8_t* present, uint32_t* step) {
  *present = 0;
  uint32_t size = 0;
  QRESULT rc = file_->GetSize(&size);
  if (rc != kOk) return rc;
  // The sum is made in 64 bits so that a large offset from a damaged link cannot wrap round and
  // pass. An offset out of range is reported as not present, with kOk, and the caller decides
  // whether that is an error.
  if (offset < kChangeFilePrologue || uint64_t{offset} + kStepHeaderSize > size) return kOk;
  uint32_t magic = 0;
  rc = ReadU32At(offset, &magic);
  if (rc == kOk && magic == kStepMagic) {
    rc = file_->ReadUInt32(step);
    if (rc == kOk) *present = 1;
  }
  return rc;
}

// Follows the previous links to the newest step not after the wanted one. With steps 3, 5 and 8 in
// the file and 6 wanted, current_header_ comes to rest on step 5 while step_number_ becomes 6.
// Step 0, or a file with no step early enough, ends with no current step.
QRESULT DChangeLog::RewindToStep(uint32_t step) {
  if (step != 0) {
    uint32_t header = current_header_;
    while (header != 0) {
      uint8_t present = 0;
      uint32_t number = 0, previous = 0;
      QRESULT rc = HeaderAt(header, &present, &number);
      if (rc == kOk && present) rc = ReadU32At(header + kPreviousLink, &previous);
      if (rc != kOk) return rc;
      // Every step is written after the one before it: a link that does not lead back is a
      // damaged file, which would otherwise be walked for ever.
      if (!present || previous >= header) return lndmErrInvalidChangeData;
      if (number <= step) {
        current_header_ = header;
        step_number_ = step;
        return kOk;
      }
      header = previous;
    }
  }
  current_header_ = 0;
  step_number_ = step;
  QRESULT rc = WriteHead();
  return rc == kOk ? file_->SeekTo(kChangeFilePrologue) : rc;
}

QRESULT DChangeLog::StepInForce(uint32_t header, uint32_t step, uint8_t* in_force) {
  *in_force = 1;
  if (generic_change_ == nullptr) return kOk;
  uint32_t number = 0;
  QRESULT rc = ReadU32At(header + kChangeNumberField, &number);
  // Starts equal to the number in the file, so a lookup that succeeds without setting it counts as
  // in force.
  uint32_t logged = number;
  if (rc == kOk) rc = generic_change_->ChangeNumberOf(step, &logged);
  if (rc == kOk) *in_force = logged == number ? 1 : 0;
  return rc;
}

// Cuts the file before the step header at `header`: that step and every one after it belong
// to a replaced history.
QRESULT DChangeLog::CutStepsAt(uint32_t header) {
  QRESULT rc = file_->SetSize(header);
  // The link would otherwise point past the new end of the file. With no current step there is no
  // link to clear: the first step is looked for right after the prologue.
  if (rc == kOk && current_header_ != 0) rc = WriteU32At(current_header_ + kNextLink, 0);
  return rc;
}

QRESULT DChangeLog::DropStaleRedo() {
  // With no current step, the step to redo is the first in the file, at offset 260. If the file
  // ends there, HeaderAt finds nothing, in_force keeps its 1 and nothing is cut.
  uint32_t next = kChangeFilePrologue;
  QRESULT rc = kOk;
  if (current_header_ != 0) rc = ReadU32At(current_header_ + kNextLink, &next);
  if (rc != kOk || next == 0) return rc;
  uint8_t present = 0, in_force = 1;
  uint32_t step = 0;
  rc = HeaderAt(next, &present, &step);
  if (rc == kOk && present) rc = StepInForce(next, step, &in_force);
  if (rc != kOk || in_force) return rc;
  return CutStepsAt(next);
}

QRESULT DChangeLog::SetRecordBufferSize(uint32_t size) {
  if (record_ != nullptr) {
    // Size 0 still asks for one byte, since a realloc to 0 may return null and look like a
    // failure. When it does fail, the old block and the old size both stay in use.
    uint8_t* data = static_cast<uint8_t*>(std::realloc(record_->data, size ? size : 1));
    if (data == nullptr) return lndmErrMemoryError;
    record_->data = data;
    if (record_->length > size) record_->length = size;
  }
  record_buffer_size_ = size;
  return kOk;
}

// Pointers are set to null as they are released, so the destructor can call this again after an
// explicit call.
void DChangeLog::Free() {
  record_index_.RemoveAll();
  if (record_ != nullptr) {
    std::free(record_->data);
    delete record_;
    record_ = nullptr;
  }
  std::free(part_name_);
  part_name_ = nullptr;
}

QRESULT DChangeLog::EnsureRecord() {
  if (record_ != nullptr) return kOk;
  record_ = new (std::nothrow) DChangeRecord{};
  if (record_ == nullptr) return lndmErrMemoryError;
  record_->data = static_cast<uint8_t*>(std::malloc(record_buffer_size_ ? record_buffer_size_ : 1));
  if (record_->data == nullptr) {
    delete record_;
    record_ = nullptr;
    return lndmErrMemoryError;
  }
  return kOk;
}

void DChangeLog::ResetRecord() {
  if (record_ != nullptr) {
    record_->kind = 0;
    record_->offset = 0;
    record_->length = 0;
  }
  record_pending_ = 0;
}

QRESULT DChangeLog::BeginStep() {
  if (!step_open_) {
    // An edit made while no change was open is in no step: it must not join this one.
    ResetRecord();
    step_open_ = 1;
    ++step_number_;
    // Only marks the header as due; WriteStepHeader writes it with the first record. A second
    // BeginStep in an open step changes nothing, so the step number rises once per change.
    header_pending_ = 1;
  }
  return kOk;
}

QRESULT DChangeLog::Record(uint8_t kind, uint32_t position, uint32_t count, const void* bytes) {
  if (count > record_buffer_size_ || (bytes == nullptr && count != 0)) {
    return generalErrInvalidParameter;
  }
  QRESULT rc = EnsureRecord();
  if (rc != kOk) return rc;
  DChangeRecord& r = *record_;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // The merged length must stay below the buffer size: with 1024 bytes, a merged record holds at
  // most 1023, though a single edit may fill all 1024.
  if (record_pending_ && r.kind == kind && r.length + count < record_buffer_size_) {
    // Inserts merge when they go on where the last ended; deletes when they end where the
    // last began, the part taking long ranges from their end backwards.
    if (kind == kRecordInsert && position == uint32_t(r.offset) + r.length) {
      if (count != 0) std::memcpy(r.data + r.length, in, count);
      r.length += count;
      record_pending_ = 1;
      return kOk;
    }
    // A pending delete of 10 bytes at 100 followed by one of 8 bytes at 92 becomes a delete of 18
    // bytes at 92. The older bytes move up first to make room in front, with memmove because the
    // two ranges can overlap.
    if (kind == kRecordDelete && uint64_t{position} + count == uint32_t(r.offset)) {
      std::memmove(r.data + count, r.data, r.length);
      if (count != 0) std::memcpy(r.data, in, count);
      r.length += count;
      r.offset = int32_t(position);
      record_pending_ = 1;
      return kOk;
    }
  }
  // The old record must leave the buffer before the new edit is copied in. With no step open,
  // WriteRecord writes nothing and the reset discards it. The reference r stays valid, as
  // ResetRecord clears fields but frees nothing.
  if (record_pending_) {
    rc = WriteRecord();
    ResetRecord();
  }
  r.kind = kind;
  r.offset = int32_t(position);
  r.length = count;
  if (count != 0) std::memcpy(r.data, in, count);
  record_pending_ = 1;
  return rc;
}

QRESULT DChangeLog::RecordInsert(uint32_t position, uint32_t count, const void* bytes) {
  return Record(kRecordInsert, position, count, bytes);
}

QRESULT DChangeLog::RecordDelete(uint32_t position, uint32_t count, const void* bytes) {
  return Record(kRecordDelete, position, count, bytes);
}

QRESULT DChangeLog::WriteRecord() {
  if (record_ == nullptr) return generalErrInvalidParameter;
  if (!step_open_) return kOk;
  // In an open step, a header no longer pending means file_ is set and positioned after the last
  // record, so the writes below simply go on from there.
  QRESULT rc = header_pending_ ? WriteStepHeader() : kOk;
  uint32_t written = 0;
  if (rc == kOk) rc = file_->WriteByte(record_->kind);
  if (rc == kOk) rc = file_->WriteUInt32(uint32_t(record_->offset));
  if (rc == kOk) rc = file_->WriteUInt32(record_->length);
  if (rc == kOk && record_->length != 0) rc = file_->Write(record_->length, record_->data, &written);
  if (rc == kOk) record_pending_ = 0;
  return rc;
}

QRESULT DChangeLog::WriteStepHeader() {
  if (!step_open_ || !header_pending_) return kOk;
  QRESULT rc = kOk;
  if (file_ == nullptr) {
    if (part_store_ == nullptr) return lndmErrNULLPointer;
    VFile* file = nullptr;
    rc = part_store_->CreateChangeFile(descriptor_.stream, &file);
    if (rc == kOk && file == nullptr) rc = lndmErrNULLPointer;
    if (rc != kOk) return rc;
    file_ = file;
    rc = OpenFile(1);
    if (rc != kOk) return rc;
  }
  uint32_t at = kChangeFilePrologue;
  if (current_header_ != 0) {
    // The new step takes the place of the next step if there is one, or goes at the end of the
    // file when the link is 0. The first step of all goes at 260, and its records start at 280.
    rc = ReadU32At(current_header_ + kNextLink, &at);
    if (rc == kOk && at == 0) rc = file_->GetSize(&at);
    if (rc != kOk) return rc;
  }
  new_header_ = at;
  // Whatever stood there belonged to a redo branch that this step replaces.
  rc = file_->SetSize(at);
  if (rc == kOk) rc = file_->SeekTo(at);
  const uint32_t number = generic_change_ != nullptr ? generic_change_->GetChangeNumber() : 0;
  // The order is the header's layout: magic, step number, change number, next link (0, as this is
  // now the last step) and previous link.
  for (uint32_t value : {kStepMagic, step_number_, number, 0u, current_header_}) {
    if (rc == kOk) rc = file_->WriteUInt32(value);
  }
  if (rc == kOk && current_header_ != 0) {
    rc = WriteU32At(current_header_ + kNextLink, new_header_);
    // Setting the link moved the file position back into the older header; the records must follow
    // the new one.
    if (rc == kOk) rc = file_->SeekTo(new_header_ + kStepHeaderSize);
  }
  if (rc == kOk) header_pending_ = 0;
  return rc;
}

QRESULT DChangeLog::EndStep() {
  QRESULT rc = kOk;
  if (record_pending_) {
    rc = WriteRecord();
    ResetRecord();
  }
  // A header still pending means the step had no record, so there is nothing to close. The head
  // moves to the new step only after the end mark is written, so it does not name a step still in
  // progress.
  if (rc == kOk && step_open_ && !header_pending_ && file_ != nullptr) {
    rc = file_->WriteUInt32(kStepEndMark);
    if (rc == kOk) {
      current_header_ = new_header_;
      rc = WriteHead();
    }
  }
  step_open_ = 0;
  header_pending_ = 0;
  return rc;
}

// Collects the file offsets of the step's records without loading their bytes, checking each one
// on the way; NextRecord then walks that index from either end.
QRESULT DChangeLog::ReadStep(uint32_t header, uint8_t backward) {
  record_index_.RemoveAll();
  uint32_t size = 0;
  QRESULT rc = file_->GetSize(&size);
  uint32_t at = header + kStepHeaderSize;
  while (rc == kOk) {
    uint32_t mark = 0;
    rc = ReadU32At(at, &mark);
    // The end mark's low byte is 0x43, neither 'I' (0x49) nor 'D' (0x44), so the first word of a
    // valid record cannot be taken for it.
    if (rc != kOk || mark == kStepEndMark) break;
    // The kind is the first byte of the word just read (little-endian).
    const uint8_t kind = uint8_t(mark & 0xFF);
    uint32_t count = 0;
    // The count stands after one byte of kind and four of position. A record with 3 bytes of data
    // takes 9 + 3 = 12 in the file.
    rc = ReadU32At(at + 5, &count);
    if (rc != kOk) break;
    // A record that does not fit the record buffer or the file is a damaged step: none of
    // it is replayed, so that the part is never left half reversed by it.
    if ((kind != kRecordInsert && kind != kRecordDelete) || count > record_buffer_size_ ||
        uint64_t{at} + kRecordHeaderSize + count > size) {
      rc = lndmErrInvalidChangeData;
      break;
    }
    rc = record_index_.Append(at);
    at += kRecordHeaderSize + count;
  }
  if (rc != kOk) {
    record_index_.RemoveAll();
    return rc;
  }
  backward_ = backward;
  // A step without records gives a cursor of -1 or 0 over an empty index, which NextRecord treats
  // as finished.
  cursor_ = backward ? int32_t(record_index_.Count()) - 1 : 0;
  return kOk;
}

QRESULT DChangeLog::PrepareUndo() {
  exhausted_ = 1;
  QRESULT rc = kOk;
  if (!step_open_ && file_ != nullptr && current_header_ != 0) {
    uint8_t present = 0;
    uint32_t step = 0, previous = 0;
    rc = HeaderAt(current_header_, &present, &step);
    // The current header may belong to an earlier step than the one being undone, when the part
    // was not edited in that change; then there is nothing to replay.
    if (rc == kOk && present && step == step_number_) {
      rc = ReadStep(current_header_, 1);
      if (rc == kOk) rc = ReadU32At(current_header_ + kPreviousLink, &previous);
      if (rc == kOk) {
        // The head steps back before the records are replayed, which is possible because ReadStep
        // has already indexed them. The undone step stays in the file, where PrepareRedo finds it
        // again.
        current_header_ = previous;
        exhausted_ = 0;
        rc = WriteHead();
      }
    }
  }
  // Every part steps back for every change, whether it had a step for it or not.
  --step_number_;
  return rc;
}

QRESULT DChangeLog::PrepareRedo() {
  // Raised first, because the step to redo is the one after the present step. If the number goes
  // from 4 to 5 and the next header in the file is step 7, nothing is replayed until a later redo
  // reaches 7.
  ++step_number_;
  exhausted_ = 1;
  if (step_open_ || file_ == nullptr) return kOk;
  uint32_t next = kChangeFilePrologue;
  QRESULT rc = kOk;
  if (current_header_ != 0) rc = ReadU32At(current_header_ + kNextLink, &next);
  if (rc != kOk || next == 0) return rc;
  uint8_t present = 0;
  uint32_t step = 0;
  rc = HeaderAt(next, &present, &step);
  if (rc != kOk || !present || step != step_number_) return rc;
  // Replaying from an earlier step (recovery loads every part at the start) can reach a step
  // the part kept while unloaded after its change was replaced: it is not redone.
  uint8_t in_force = 1;
  rc = StepInForce(next, step, &in_force);
  if (rc != kOk) return rc;
  if (!in_force) return CutStepsAt(next);
  rc = ReadStep(next, 0);
  if (rc == kOk) {
    current_header_ = next;
    exhausted_ = 0;
    rc = WriteHead();
  }
  return rc;
}

QRESULT DChangeLog::NextRecord(const DChangeRecord** record) {
  if (record == nullptr) return generalErrInvalidParameter;
  *record = nullptr;
  if (exhausted_) return kOk;
  if (cursor_ < 0 || uint32_t(cursor_) >= record_index_.Count()) {
    ResetRecord();
    return kOk;
  }
  QRESULT rc = EnsureRecord();
  if (rc != kOk) return rc;
  const uint32_t at = uint32_t(record_index_.Data()[cursor_]);
  uint32_t offset = 0, length = 0, got = 0;
  rc = file_->SeekTo(at);
  if (rc == kOk) rc = file_->ReadByte(&record_->kind);
  if (rc == kOk) rc = file_->ReadUInt32(&offset);
  if (rc == kOk) rc = file_->ReadUInt32(&length);
  // Checked again although ReadStep did so, because SetRecordBufferSize may have made the buffer
  // smaller in between.
  if (rc == kOk && length > record_buffer_size_) rc = lndmErrInvalidChangeData;
  if (rc == kOk && length != 0) rc = file_->Read(length, record_->data, &got);
  if (rc != kOk) return rc;
  record_->offset = int32_t(offset);
  record_->length = length;
  // The buffer now holds a replayed record, which must not be merged with a later edit or written
  // out as a new one. The caller gets a pointer to this same buffer, so its contents last only
  // until the next call.
  record_pending_ = 0;
  cursor_ += backward_ ? -1 : 1;
  *record = record_;
  return kOk;
}

QRESULT DChangeLog::FlushFile() { return file_ != nullptr ? file_->FlushBuffer() : kOk; }

QRESULT DChangeLog::Clear() {
  current_header_ = 0;
  step_number_ = 0;
  if (file_ == nullptr) return kOk;
  // The prologue's name stays: a session resumed after a later edit finds its part by it.
  QRESULT rc = file_->SetSize(kChangeFilePrologue);
  if (rc == kOk) rc = WriteHead();
  return rc;
}

QRESULT DChangeLog::DropRedo() {
  if (file_ == nullptr) return kOk;
  // Clearing the link is enough to hide the later steps; their bytes stay, and the next step is
  // appended after them. With no current step there is no link to clear, so the file is cut back
  // to its prologue instead.
  if (current_header_ != 0) return WriteU32At(current_header_ + kNextLink, 0);
  return file_->SetSize(kChangeFilePrologue);
}

}  // namespace slides
