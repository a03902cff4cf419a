/*
 * Keeps an undo log of fixed-size records in a temp file whose current position is the undo
 * cursor: records before it are done, records behind it can be redone. A new change runs from
 * BeginChange to EndChange, which writes its record at the cursor. Undo and redo run through
 * ReadForUndo or ReadForRedo and finish with EndReplay, which saves the cursor in the
 * DPptSavedState. A method that visits another record has to put the position back.
 */
#include "slides/ppt/DXmlGenericChange.h"

#include <new>
#include <vector>

#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPptSavedState.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {

DXmlGenericChange::~DXmlGenericChange() { delete file_; }

QRESULT DXmlGenericChange::Open(IPlatformExtender* platform, IModel* selection_provider,
                                DPptSavedState* saved_state, const char* prefix,
                                uint8_t create) {
  open_ = 1;
  platform_ = platform;
  selection_provider_ = selection_provider;
  saved_state_ = saved_state;
  delete file_;
  file_ = new (std::nothrow) VFile();
  if (file_ == nullptr) return lndmErrMemoryError;
  QRESULT rc = OpenTempFile(platform, file_, kGenericChangeName, prefix, create);
  if (create || rc != kOk) return rc;
  if (saved_state_ == nullptr) return lndmErrNULLPointer;
  const uint32_t length = saved_state_->change_log_length();
  // The saved state must be loaded by now, as its members supply the state and length. Recovery
  // cuts the log at that length and starts at 0, so ReadForRedo can step through all of it.
  // Otherwise the cursor returns to the saved length and the records behind it stay available for
  // redo.
  if (saved_state_->state() == kStateRecovering) {
    rc = file_->TruncateTo(length);
    return rc == kOk ? file_->SeekTo(0) : rc;
  }
  return file_->SeekTo(length);
}

QRESULT DXmlGenericChange::Close(uint8_t discard) {
  QRESULT rc = file_ != nullptr ? CloseTempFile(platform_, file_, discard) : kOk;
  open_ = 0;
  return rc;
}

QRESULT DXmlGenericChange::RaiseChangeCount() {
  if (saved_state_ == nullptr) return lndmErrNULLPointer;
  return saved_state_->SetChangeCount(saved_state_->change_count() + 1);
}

QRESULT DXmlGenericChange::BeginChange(uint8_t kind) {
  if (kind == 0) return kOk;
  if (saved_state_ == nullptr) return lndmErrNULLPointer;
  change_kind_ = kind;
  // The number is the count before this change: at a count of 7 the record gets 7, and EndChange
  // then raises the count to 8. The selection is taken now because the change may move it.
  change_number_ = saved_state_->change_count();
  before_ = DPresSelection{};
  return selection_provider_ != nullptr ? selection_provider_->GetSelection(&before_) : kOk;
}

QRESULT DXmlGenericChange::EndChange() {
  if (file_ == nullptr) return lndmErrNULLPointer;
  // With no change begun there is nothing to record, but the cursor is still saved and the count
  // raised.
  if (change_kind_ == 0) {
    QRESULT rc = EndReplay();
    return rc == kOk ? RaiseChangeCount() : rc;
  }
  after_ = DPresSelection{};
  if (selection_provider_ != nullptr) {
    QRESULT rc = selection_provider_->GetSelection(&after_);
    if (rc != kOk) return rc;
  }
  // A record is 1 + 4 + 2 * 12 = 29 bytes, and ReadRecord decodes the same layout.
  std::vector<uint8_t> record;
  record.push_back(change_kind_);
  AppendLe32(&record, change_number_);
  for (const DPresSelection* s : {&before_, &after_}) {
    AppendLe16(&record, uint16_t(s->anchor_slide));
    AppendLe16(&record, uint16_t(s->anchor_block));
    AppendLe32(&record, uint32_t(s->anchor_offset));
    AppendLe32(&record, uint32_t(s->active_offset));
  }
  uint32_t at = 0, written = 0;
  QRESULT rc = file_->GetPosition(&at);
  if (rc == kOk) rc = file_->Write(uint32_t(record.size()), record.data(), &written);
  if (rc == kOk && written != record.size()) rc = lndmErrInvalidChangeData;
  // Whatever followed was the undone changes, which a new change ends.
  if (rc == kOk) rc = file_->TruncateTo(at + kGenericChangeRecordSize);
  if (rc == kOk) rc = file_->SeekTo(at + kGenericChangeRecordSize);
  if (rc != kOk) return rc;
  // The length is saved only after the record is complete, so recovery from an interruption before
  // this point cuts the record off instead of replaying it.
  rc = EndReplay();
  return rc == kOk ? RaiseChangeCount() : rc;
}

bool DXmlGenericChange::CanUndo() const {
  uint32_t at = 0;
  return file_ != nullptr && file_->GetPosition(&at) == kOk && at > 0;
}

bool DXmlGenericChange::CanRedo() const {
  uint32_t at = 0, size = 0;
  return file_ != nullptr && file_->GetPosition(&at) == kOk && file_->GetSize(&size) == kOk &&
         at < size;
}

QRESULT DXmlGenericChange::ReadRecord() {
  uint8_t bytes[kGenericChangeRecordSize] = {};
  uint32_t got = 0;
  QRESULT rc = file_->Read(sizeof bytes, bytes, &got);
  if (rc != kOk) return rc;
  if (got != sizeof bytes) return lndmErrInvalidChangeData;
  change_kind_ = bytes[0];
  change_number_ = Le32(bytes + 1);
  const uint8_t* p = bytes + 5;
  for (DPresSelection* s : {&before_, &after_}) {
    s->anchor_slide = int16_t(Le16(p));
    s->anchor_block = int16_t(Le16(p + 2));
    s->anchor_offset = int32_t(Le32(p + 4));
    s->active_offset = int32_t(Le32(p + 8));
    // The active end's slide and block are not stored: they are the anchor's.
    s->active_slide = s->anchor_slide;
    s->active_block = s->anchor_block;
    p += 12;
  }
  return kOk;
}

QRESULT DXmlGenericChange::ReadForUndo() {
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t at = 0;
  QRESULT rc = file_->GetPosition(&at);
  if (rc != kOk) return rc;
  if (at < kGenericChangeRecordSize) return lndmErrInvalidChangeData;
  at -= kGenericChangeRecordSize;
  rc = file_->SeekTo(at);
  if (rc == kOk) rc = ReadRecord();
  // Reading moved the cursor forward again. Undoing from 58 reads the record at 29 and must end at
  // 29, so that this record is the next one to redo.
  if (rc == kOk) rc = file_->SeekTo(at);
  if (rc == kOk) replay_marker_ = 1;
  return rc;
}

QRESULT DXmlGenericChange::ReadForRedo() {
  if (file_ == nullptr) return lndmErrNULLPointer;
  QRESULT rc = ReadRecord();
  if (rc == kOk) replay_marker_ = -1;
  return rc;
}

QRESULT DXmlGenericChange::EndReplay() {
  change_kind_ = 0;
  change_number_ = 0;
  if (file_ == nullptr || saved_state_ == nullptr) return lndmErrNULLPointer;
  uint32_t at = 0;
  QRESULT rc = file_->GetPosition(&at);
  if (rc == kOk) rc = saved_state_->SetChangeLogLength(at);
  if (rc == kOk) replay_marker_ = 0;
  return rc;
}

QRESULT DXmlGenericChange::DropRedo() {
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t at = 0;
  QRESULT rc = file_->GetPosition(&at);
  // A position inside a record is a damaged log: it is left alone.
  if (rc != kOk || at % kGenericChangeRecordSize != 0) return rc;
  rc = file_->TruncateTo(at);
  if (rc == kOk) rc = file_->SeekTo(at);
  // The count goes up even if there was nothing behind the cursor to drop.
  return rc == kOk ? RaiseChangeCount() : rc;
}

QRESULT DXmlGenericChange::Clear() {
  if (file_ == nullptr || saved_state_ == nullptr) return lndmErrNULLPointer;
  QRESULT rc = file_->TruncateTo(0);
  if (rc == kOk) rc = file_->SeekTo(0);
  change_kind_ = 0;
  change_number_ = 0;
  before_ = DPresSelection{};
  after_ = DPresSelection{};
  // The saved values are reset only once the log itself is empty.
  if (rc == kOk) rc = saved_state_->SetChangeLogLength(0);
  if (rc == kOk) rc = saved_state_->SetChangeCount(0);
  return rc;
}

QRESULT DXmlGenericChange::MarkLastChange(uint8_t bits) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t at = 0;
  QRESULT rc = file_->GetPosition(&at);
  if (rc != kOk) return rc;
  if (at < kGenericChangeRecordSize) return lndmErrInvalidChangeData;
  uint8_t kind = 0;
  rc = file_->SeekTo(at - kGenericChangeRecordSize);
  if (rc == kOk) rc = file_->ReadByte(&kind);
  // Reading the byte moved the position, so the write needs its own seek. Bits are only added:
  // kind 1 marked with 0x80 becomes 0x81, which ReadRecord then returns as the kind.
  if (rc == kOk) rc = file_->SeekTo(at - kGenericChangeRecordSize);
  if (rc == kOk) rc = file_->WriteByte(uint8_t(kind | bits));
  QRESULT back = file_->SeekTo(at);
  return rc != kOk ? rc : back;
}

QRESULT DXmlGenericChange::Flush() {
  return file_ != nullptr ? file_->FlushBuffer() : lndmErrNULLPointer;
}

QRESULT DXmlGenericChange::ChangeNumberOf(uint32_t step, uint32_t* number) {
  if (number == nullptr) return lndmErrNULLPointer;
  if (step == 0) return kOk;
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t at = 0, size = 0;
  QRESULT rc = file_->GetPosition(&at);
  if (rc == kOk) rc = file_->GetSize(&size);
  if (rc != kOk) return rc;
  // Steps count from 1. Step 2 gives 2 * 29 - 28 = 30, the number field one byte into the second
  // record; 64 bits keep a large step from wrapping. The limit is the file size, so redoable
  // records are found too, and a step past the end yields 0xFFFFFFFF with kOk.
  const uint64_t field = uint64_t{step} * kGenericChangeRecordSize - 28;
  if (field + 4 > size) {
    *number = 0xFFFFFFFF;
    return kOk;
  }
  rc = file_->SeekTo(uint32_t(field));
  if (rc == kOk) rc = file_->ReadUInt32(number);
  QRESULT back = file_->SeekTo(at);
  return rc != kOk ? rc : back;
}

uint32_t DXmlGenericChange::CurrentStep() const {
  uint32_t at = 0;
  if (file_ == nullptr || file_->GetPosition(&at) != kOk) return 0;
  // The marker cancels the cursor's move until EndReplay, so the step from before the replay is
  // reported. Undoing from 58 leaves the cursor at 29 and gives 1 + 1 = 2; redoing from 29 leaves
  // it at 58 and gives 2 - 1 = 1.
  return uint32_t(int64_t{at / kGenericChangeRecordSize} + replay_marker_);
}

}  // namespace slides
