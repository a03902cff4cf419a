// VFileStream: the stream over a VFile, the whole file or a read-only window of it.
#include "common/VFileStream.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "common/VFile.h"

// Gives a VFile the calls of a stream, with the file itself holding the one position that reads,
// writes and seeks share. Open and OpenRange both go through Bind, which notes whether the file
// was already open and whether the stream made its own VFile. Unbind uses these two notes to undo
// just what Bind did. Callers count offsets from window_start_, while the file counts from its own
// beginning, so Seek and Tell translate between the two.
VFileStream::VFileStream()
    : reference_count_(1),
      file_(nullptr),
      window_start_(0),
      window_end_(0),
      was_open_(0),
      owned_(0),
      read_only_(0) {}

VFileStream::~VFileStream() { Unbind(); }

void VFileStream::Unbind() {
  if (file_ == nullptr) return;
  // A file that was open before the bind stays open for its owner. Close comes before the delete
  // because it still needs the object.
  if (!was_open_) file_->Close();
  if (owned_) delete file_;
  file_ = nullptr;
  was_open_ = 0;
  owned_ = 0;
}

uint32_t VFileStream::AddRef() { return ++reference_count_; }

uint32_t VFileStream::Release() {
  // The count starts at 1 for the creator. It is kept in a local because the member is gone after
  // the delete.
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT VFileStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (buffer == nullptr || read == nullptr || file_ == nullptr) return generalErrInvalidParameter;
  // A window's reads end at its edge: what follows belongs to someone else.
  if (read_only_) {
    uint32_t position = 0;
    file_->GetPosition(&position);
    // With the window ending at 100 and the position at 90, a request for 50 bytes is cut to 10. A
    // position past the edge gives 0 instead of a wrapped unsigned difference.
    uint32_t left = position < window_end_ ? window_end_ - position : 0;
    if (count > left) count = left;
    if (count == 0) {
      *read = 0;
      return kOk;
    }
  }
  QRESULT result = file_->Read(count, buffer, read);
  // The end of the file is not an error for a stream: the count says how much came.
  return result == vfileErrEOF ? kOk : result;
}

QRESULT VFileStream::Write(uint32_t count, const void* buffer, uint32_t* written) {
  if (buffer == nullptr || written == nullptr || file_ == nullptr) {
    return generalErrInvalidParameter;
  }
  if (read_only_) return streamErrReadOnly;
  QRESULT result = file_->Write(count, buffer, written);
  file_->GetSize(&window_end_);
  return result;
}

QRESULT VFileStream::Seek(int32_t offset, uint32_t origin) {
  if (file_ == nullptr) return generalErrInvalidParameter;
  // The sum is made in 64 bits, so a negative offset gives a negative target that the check below
  // can see. An origin other than 1 or 2 counts from the window start.
  int64_t base = window_start_;
  if (origin == 1) {
    uint32_t position = 0;
    file_->GetPosition(&position);
    base = position;
  } else if (origin == 2) {
    base = window_end_;
  }
  int64_t target = base + offset;
  // The window start is the stream's 0: nothing lies before it.
  if (target < window_start_ || target > INT32_MAX) return vfileErrEOF;
  QRESULT result = file_->SeekTo(static_cast<uint32_t>(target));
  // A seek past the end grows a writable file; the stream grows with it.
  if (!read_only_) file_->GetSize(&window_end_);
  return result;
}

QRESULT VFileStream::Tell(uint32_t* position) {
  if (position == nullptr || file_ == nullptr) return generalErrInvalidParameter;
  uint32_t file_position = 0;
  file_->GetPosition(&file_position);
  *position = file_position - window_start_;
  return kOk;
}

QRESULT VFileStream::GetSize(uint32_t* size) {
  if (size == nullptr || file_ == nullptr) return generalErrInvalidParameter;
  *size = window_end_ - window_start_;
  return kOk;
}

QRESULT VFileStream::SetSize(uint32_t size) {
  if (file_ == nullptr) return generalErrInvalidParameter;
  if (read_only_) return streamErrReadOnly;
  // A writable stream is bound from offset 0, so the new file size is also the new window end.
  QRESULT result = file_->SetSize(size);
  if (result == kOk) window_end_ = size;
  return result;
}

QRESULT VFileStream::Insert(uint32_t count, const void* bytes) {
  if (bytes == nullptr || file_ == nullptr) return generalErrInvalidParameter;
  QRESULT result = file_->InsertBytes(bytes, count);
  if (result == kOk) window_end_ += count;
  return result;
}

QRESULT VFileStream::Delete(uint32_t count) {
  if (file_ == nullptr) return generalErrInvalidParameter;
  QRESULT result = file_->DeleteBytes(count);
  if (result == kOk) window_end_ -= count;
  return result;
}

QRESULT VFileStream::Bind(VFile* file, uint32_t start, uint32_t end, uint8_t copy,
                          uint32_t mode) {
  if (file == nullptr) return generalErrInvalidParameter;
  // A bound stream is not bound again: it would lose track of the file it opened or owns.
  if (file_ != nullptr) return streamErrUnknown;
  VFile* bound = file;
  if (copy) {
    bound = new (std::nothrow) VFile();
    if (bound == nullptr) return generalErrMemoryError;
    QRESULT result = bound->SetPathFrom(*file);
    if (result != kOk) {
      delete bound;
      return result;
    }
  }
  // The members are set before the file is opened, so that Unbind can close and delete correctly
  // when a later step fails.
  file_ = bound;
  owned_ = copy ? 1 : 0;
  uint8_t open = 0;
  file_->IsOpen(&open);
  was_open_ = open;
  QRESULT result = open ? kOk : file_->Open(mode);
  if (result == kOk) {
    // The size is asked for here because the file has to be open first.
    if (end == kFileEnd) file_->GetSize(&end);
    if (start > end) result = generalErrInvalidParameter;
  }
  if (result == kOk) {
    window_start_ = start;
    window_end_ = end;
    read_only_ = mode == 1 ? 1 : 0;
    // Seek works from the window members, so they are set before this call.
    result = Seek(0, 0);
  }
  if (result != kOk) {
    Unbind();
    window_start_ = 0;
    window_end_ = 0;
    read_only_ = 0;
  }
  return result;
}

QRESULT VFileStream::Open(VFile* file, uint8_t copy) { return Bind(file, 0, kFileEnd, copy, 2); }

QRESULT VFileStream::OpenRange(VFile* file, uint32_t start, uint32_t end, uint8_t copy) {
  return Bind(file, start, end, copy, 1);
}

QRESULT VFileStream::SetRange(uint32_t start, uint32_t end) {
  if (file_ == nullptr) return generalErrInvalidParameter;
  if (!read_only_) return streamErrUnknown;
  // The edges change but the file position stays, so a caller seeks before reading the new window
  // from its start.
  if (end == kFileEnd) file_->GetSize(&end);
  if (start > end) return generalErrInvalidParameter;
  window_start_ = start;
  window_end_ = end;
  return kOk;
}

QRESULT VFileStream::GetFile(VFile* target) {
  if (target == nullptr || file_ == nullptr) return generalErrInvalidParameter;
  return target->SetPathFrom(*file_);
}
