/*
 * Serves a read-only view of a window stream with a cursor of its own. Seek and Tell work on that
 * cursor alone, while Read moves the window to it, reads, and advances it. A null window is
 * accepted at construction; Read, Seek and GetSize then answer generalErrNotInitialized.
 */
#include "word/doc/DPictureStream.h"

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"

namespace word {

DPictureStream::DPictureStream(IQrnStream* window) : window_(window) {
  if (window_ != nullptr) window_->AddRef();
}

DPictureStream::~DPictureStream() {
  if (window_ != nullptr) window_->Release();
}

uint32_t DPictureStream::AddRef() { return ++references_; }

uint32_t DPictureStream::Release() {
  const uint32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

QRESULT DPictureStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read == nullptr || buffer == nullptr) return generalErrInvalidParameter;
  *read = 0;
  if (window_ == nullptr) return generalErrNotInitialized;
  QRESULT result = window_->Seek(static_cast<int32_t>(position_), 0);
  if (result == kOk) result = window_->Read(count, buffer, read);
  // Advances by the bytes delivered, even when the read failed, so the next Read goes on right
  // behind them.
  position_ += *read;
  return result;
}

QRESULT DPictureStream::Write(uint32_t, const void*, uint32_t* written) {
  if (written != nullptr) *written = 0;
  return streamErrReadOnly;
}

QRESULT DPictureStream::Seek(int32_t offset, uint32_t origin) {
  if (window_ == nullptr) return generalErrNotInitialized;
  int64_t base = 0;
  if (origin == 1) {
    base = position_;
  } else if (origin == 2) {
    uint32_t size = 0;
    QRESULT result = window_->GetSize(&size);
    if (result != kOk) return result;
    base = size;
  }
  // The sum is taken in 64 bits so it can't wrap: from position 10 an offset of -11 gives -1 and
  // is refused, with the cursor left where it was.
  const int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFF) return generalErrInvalidParameter;
  position_ = static_cast<uint32_t>(target);
  return kOk;
}

QRESULT DPictureStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT DPictureStream::GetSize(uint32_t* size) {
  if (window_ == nullptr) return generalErrNotInitialized;
  return window_->GetSize(size);
}

QRESULT DPictureStream::SetSize(uint32_t) { return streamErrReadOnly; }

}  // namespace word
