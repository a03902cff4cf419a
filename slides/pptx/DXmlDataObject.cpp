/*
 * Keeps a part's bytes editable through a change log. Load ties a window buffer and a log to the
 * part's stream. InsertBytes and DeleteBytes record an edit in the log first and only then change
 * the buffer, so a logging failure leaves the part's bytes as they were. Undo and Redo share
 * Replay, which applies logged records straight to the buffer without logging them again and
 * reports each move through OnShift. Buffer, log, scratch block and tokenizer belong to the object
 * and are released in its destructor.
 */
#include "slides/pptx/DXmlDataObject.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/IQrnShiftStream.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {

DXmlDataObject::DXmlDataObject() { tokenizer_.Init(); }

DXmlDataObject::~DXmlDataObject() {
  if (change_log_ != nullptr) {
    change_log_->Free();
    delete change_log_;
  }
  std::free(scratch_);
  if (part_buffer_ != nullptr) {
    part_buffer_->Release();
    delete part_buffer_;
  }
  tokenizer_.Free();
}

QRESULT DXmlDataObject::Load(const DXmlLoadContext& context) {
  if (context.descriptor == nullptr || context.descriptor->stream == nullptr) return kOk;
  // A second Load is refused, because replacing these owned pointers would leak the first pair.
  // When a later step of Load fails they stay set, so the object cannot be loaded again and the
  // destructor frees them.
  if (part_buffer_ != nullptr || change_log_ != nullptr) return generalErrInvalidParameter;
  part_buffer_ = new (std::nothrow) DXmlPartBuffer();
  change_log_ = new (std::nothrow) DChangeLog();
  if (part_buffer_ == nullptr || change_log_ == nullptr) return lndmErrMemoryError;
  IQrnShiftStream* stream = context.descriptor->stream;
  uint32_t size = 0;
  QRESULT rc = stream->GetSize(&size);
  if (rc == kOk) rc = part_buffer_->Init(stream, 0, size, buffer_capacity_, fill_percentage_);
  if (rc == kOk) rc = change_log_->Init(context);
  if (rc == kOk) rc = change_log_->SetRecordBufferSize(kRecordBufferSize);
  return rc;
}

QRESULT DXmlDataObject::FlushPartBuffer() {
  return part_buffer_ != nullptr ? part_buffer_->Flush() : kOk;
}

QRESULT DXmlDataObject::StartTokenizer() {
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  return tokenizer_.Start(PartSource, part_buffer_) == kOk ? kOk : lndmErrMemoryError;
}

QRESULT DXmlDataObject::BeginStep() {
  return change_log_ != nullptr ? change_log_->BeginStep() : kOk;
}

QRESULT DXmlDataObject::EndStep() { return change_log_ != nullptr ? change_log_->EndStep() : kOk; }

QRESULT DXmlDataObject::FlushChangeFile() {
  return change_log_ != nullptr ? change_log_->FlushFile() : kOk;
}

QRESULT DXmlDataObject::ClearChangeLog() {
  return change_log_ != nullptr ? change_log_->Clear() : kOk;
}

QRESULT DXmlDataObject::DropRedo() {
  return change_log_ != nullptr ? change_log_->DropRedo() : kOk;
}

QRESULT DXmlDataObject::OnShift(uint32_t /*position*/, int32_t /*delta*/, uint32_t /*removed*/) {
  return kOk;
}

QRESULT DXmlDataObject::InsertBytes(const void* bytes, uint32_t count) {
  if (part_buffer_ == nullptr || change_log_ == nullptr) return kOk;
  if (bytes == nullptr && count != 0) return generalErrInvalidParameter;
  const uint32_t at = part_buffer_->Tell();
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  uint32_t s = 0;
  // An insert longer than kChunk becomes several records at rising offsets: kChunk + 5 bytes at
  // 100 are logged as kChunk bytes at 100 and 5 at 100 + kChunk. The buffer still receives them in
  // one Insert.
  do {
    QRESULT rc = change_log_->RecordInsert(at + s, std::min(count - s, kChunk),
                                           in != nullptr ? in + s : nullptr);
    if (rc != kOk) return rc;
    s += kChunk;
  } while (s < count);
  return part_buffer_->Insert(count, bytes);
}

QRESULT DXmlDataObject::DeleteBytes(uint32_t count) {
  if (part_buffer_ == nullptr || change_log_ == nullptr) return kOk;
  if (scratch_ == nullptr) {
    scratch_ = static_cast<uint8_t*>(std::malloc(kChunk));
    if (scratch_ == nullptr) return lndmErrMemoryError;
  }
  const uint32_t at = part_buffer_->Tell();
  // From the end of the range backwards, so that each chunk joins the record of the one
  // after it where the record has room.
  for (uint32_t left = count; left > 0;) {
    // With count = 2 * kChunk + 5 the passes start at at + 5 + kChunk, at + 5 and at, and the last
    // one takes the 5 bytes left over. Nothing is removed yet, so these offsets hold throughout.
    const uint32_t d = std::min(left, kChunk);
    const uint32_t from = at + left - d;
    uint32_t got = d;
    QRESULT rc = part_buffer_->Seek(0, int32_t(from));
    if (rc == kOk) rc = part_buffer_->Read(scratch_, &got);
    // A range that runs past the part's end is refused before anything is logged for it.
    if (rc == kOk && got != d) rc = partBufferErrOffset;
    if (rc == kOk) rc = change_log_->RecordDelete(from, d, scratch_);
    if (rc != kOk) return rc;
    left -= d;
  }
  // The reads above moved the buffer's position, and Delete works from that position, so it must
  // go back to the start of the range.
  QRESULT rc = part_buffer_->Seek(0, int32_t(at));
  return rc == kOk ? part_buffer_->Delete(count) : rc;
}

// Undo and Redo check both pointers before calling this. The loop ends when the log hands out no
// further record; an error stops it midway with the earlier records already applied.
QRESULT DXmlDataObject::Replay(uint8_t backward, uint8_t* changed) {
  QRESULT rc = backward ? change_log_->PrepareUndo() : change_log_->PrepareRedo();
  while (rc == kOk) {
    const DChangeRecord* record = nullptr;
    rc = change_log_->NextRecord(&record);
    if (rc != kOk || record == nullptr) break;
    *changed = 1;
    // Undoing a delete of 4 bytes at 10 inserts record->data there and reports OnShift(10, 4, 0).
    // Redoing it deletes them and reports OnShift(10, -4, 4).
    const uint32_t at = uint32_t(record->offset);
    const uint32_t n = record->length;
    // Undo reverses a record, redo makes it again.
    const bool insert = (record->kind == kRecordDelete) == (backward != 0);
    rc = part_buffer_->Seek(0, int32_t(at));
    if (rc == kOk) rc = insert ? part_buffer_->Insert(n, record->data) : part_buffer_->Delete(n);
    if (rc == kOk) rc = insert ? OnShift(at, int32_t(n), 0) : OnShift(at, -int32_t(n), n);
  }
  return rc;
}

QRESULT DXmlDataObject::Undo(uint8_t* changed) {
  uint8_t ignored = 0;
  if (changed == nullptr) changed = &ignored;
  *changed = 0;
  if (part_buffer_ == nullptr || change_log_ == nullptr) return kOk;
  return Replay(1, changed);
}

QRESULT DXmlDataObject::Redo(uint8_t* changed) {
  uint8_t ignored = 0;
  if (changed == nullptr) changed = &ignored;
  *changed = 0;
  if (part_buffer_ == nullptr || change_log_ == nullptr) return kOk;
  return Replay(0, changed);
}

}  // namespace slides
