/*
 * Keeps session values in a temp file, with copies of the header fields in memory. Open comes
 * first, since the other methods work on the VFile it creates; it loads an existing header, while
 * an empty store leaves the members as they are. The setters patch single header fields at fixed
 * offsets through WriteAt. Behind the header come a counter, an entry count, the 4-byte entries
 * and the view position, whose offset depends on the entry count.
 */
#include "slides/ppt/DPptSavedState.h"

#include <new>

#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/SessionFiles.h"

namespace slides {

namespace {
constexpr uint32_t kVersion = 2;
// The header takes 4 + 2 + 4 + 4 + 4 = 18 bytes, so a store holding nothing more ends exactly
// where the counter would begin. TakeNextNumber and GetEntryCount therefore take end of file as
// zero.
constexpr uint32_t kCounterOffset = 18;
constexpr uint32_t kEntryCountOffset = 22;
constexpr uint32_t kEntriesOffset = 26;
}  // namespace

void DPptSavedState::Init() {
  state_ = 0;
  change_log_length_ = 0;
  change_count_ = 0;
  next_slide_id_ = 0x7FFE7FFE;
}

QRESULT DPptSavedState::Open(IPlatformExtender* platform, const char* prefix, uint8_t empty,
                             uint8_t write_header) {
  ReleaseFile();
  platform_ = platform;
  file_ = new (std::nothrow) VFile();
  if (file_ == nullptr) return lndmErrMemoryError;
  QRESULT rc = OpenTempFile(platform, file_, kSavedStateName, prefix, empty);
  // The fields are read in the order WriteHeader writes them. The version is judged last, so after
  // a mismatch the members already hold the file's values.
  if (rc == kOk && !empty) {
    uint32_t version = 0;
    rc = file_->SeekTo(0);
    if (rc == kOk) rc = file_->ReadUInt32(&version);
    if (rc == kOk) rc = file_->ReadUInt16(&state_);
    if (rc == kOk) rc = file_->ReadUInt32(&change_log_length_);
    if (rc == kOk) rc = file_->ReadUInt32(&change_count_);
    if (rc == kOk) rc = file_->ReadUInt32(&next_slide_id_);
    if (rc == kOk && version != kVersion) rc = lndmErrSavedStateVersion;
  }
  if (rc == kOk && write_header) rc = WriteHeader();
  return rc;
}

QRESULT DPptSavedState::WriteHeader() {
  // Buffering covers just these writes. Dropping it is attempted even after a failed write, whose
  // error then takes precedence.
  QRESULT rc = file_->SetBufferSize(1024);
  if (rc == kOk) rc = file_->SeekTo(0);
  if (rc == kOk) rc = file_->WriteUInt32(kVersion);
  if (rc == kOk) rc = file_->WriteUInt16(state_);
  if (rc == kOk) rc = file_->WriteUInt32(change_log_length_);
  if (rc == kOk) rc = file_->WriteUInt32(change_count_);
  if (rc == kOk) rc = file_->WriteUInt32(next_slide_id_);
  QRESULT dropped = file_->SetBufferSize(0);
  return rc != kOk ? rc : dropped;
}

QRESULT DPptSavedState::WriteAt(uint32_t offset, uint32_t value, uint32_t width) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  QRESULT rc = file_->SeekTo(offset);
  if (rc != kOk) return rc;
  return width == 2 ? file_->WriteUInt16(static_cast<uint16_t>(value)) : file_->WriteUInt32(value);
}

QRESULT DPptSavedState::SetState(uint16_t state) {
  // The member changes before the write, so after an error memory is ahead of the file. The other
  // setters work the same way.
  state_ = state;
  return WriteAt(4, state, 2);
}

QRESULT DPptSavedState::SetChangeLogLength(uint32_t length) {
  change_log_length_ = length;
  return WriteAt(6, length, 4);
}

QRESULT DPptSavedState::SetChangeCount(uint32_t count) {
  change_count_ = count;
  return WriteAt(10, count, 4);
}

QRESULT DPptSavedState::SetNextSlideId(uint32_t id) {
  next_slide_id_ = id;
  return WriteAt(14, id, 4);
}

QRESULT DPptSavedState::TakeNextNumber(uint32_t* number) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t stored = 0;
  QRESULT rc = file_->SeekTo(kCounterOffset);
  if (rc == kOk) rc = file_->ReadUInt32(&stored);
  if (rc == vfileErrEOF) {
    stored = 0;
    rc = file_->SetSize(kEntryCountOffset);
  }
  if (rc != kOk) return rc;
  // Numbers start at 200: a stored 0 or 199 gives 200, a stored 200 gives 201. The caller gets the
  // number only once it is in the file.
  uint32_t next = stored > 199 ? stored + 1 : 200;
  rc = WriteAt(kCounterOffset, next, 4);
  if (rc == kOk) *number = next;
  return rc;
}

QRESULT DPptSavedState::GetEntryCount(uint32_t* count) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  *count = 0;
  QRESULT rc = file_->SeekTo(kEntryCountOffset);
  if (rc == kOk) rc = file_->ReadUInt32(count);
  if (rc == vfileErrEOF) {
    *count = 0;
    rc = kOk;
  }
  return rc;
}

QRESULT DPptSavedState::GetEntry(uint32_t index, uint32_t* value) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  // The index is not compared with the count: callers must keep it below GetEntryCount, because
  // the view position may follow the last entry.
  QRESULT rc = file_->SeekTo(kEntriesOffset + 4 * index);
  if (rc == kOk) rc = file_->ReadUInt32(value);
  return rc;
}

QRESULT DPptSavedState::AddEntry(uint32_t value) {
  uint32_t count = 0;
  QRESULT rc = GetEntryCount(&count);
  if (rc == kOk) {
    uint32_t size = 0;
    file_->GetSize(&size);
    // A store that ends before its counter gets it (zero) so that the count lands at 22.
    if (size < kEntryCountOffset) rc = file_->SetSize(kEntryCountOffset);
  }
  // With two entries present, 3 goes to offset 22 and the value to 26 + 8 = 34. ViewPositionOffset
  // moves from 34 to 38, so a view position has to be written after the last entry is added.
  if (rc == kOk) rc = WriteAt(kEntryCountOffset, count + 1, 4);
  if (rc == kOk) rc = WriteAt(kEntriesOffset + 4 * count, value, 4);
  return rc;
}

QRESULT DPptSavedState::ClearEntries() {
  QRESULT rc = WriteAt(kEntryCountOffset, 0, 4);
  // Cutting the file at 26 drops a saved view position together with the entries.
  if (rc == kOk) rc = file_->SetSize(kEntriesOffset);
  return rc;
}

uint32_t DPptSavedState::ViewPositionOffset() {
  uint32_t count = 0;
  if (GetEntryCount(&count) != kOk) return kEntriesOffset;
  return kEntriesOffset + 4 * count;
}

QRESULT DPptSavedState::WriteViewPosition(const DViewPosition& position) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  uint32_t offset = ViewPositionOffset();
  uint32_t size = 0;
  QRESULT rc = file_->GetSize(&size);
  // The record sits behind the entry table: a store shorter than that is filled up to it.
  if (rc == kOk && size < offset) rc = file_->SetSize(offset);
  if (rc == kOk) rc = position.Write(file_, offset);
  return rc;
}

QRESULT DPptSavedState::ReadViewPosition(DViewPosition* position) {
  if (file_ == nullptr) return lndmErrNULLPointer;
  return position->Read(file_, ViewPositionOffset());
}

QRESULT DPptSavedState::CloseFile(uint8_t discard) {
  if (file_ == nullptr) return kOk;
  return CloseTempFile(platform_, file_, discard);
}

void DPptSavedState::ReleaseFile() {
  delete file_;
  file_ = nullptr;
}

}  // namespace slides
