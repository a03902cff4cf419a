// The window stream over a compound-file stream.
#include "platformlib/DOleStreamStream.h"

#include "common/GeneralErrors.h"
#include "common/OleErrors.h"

namespace platformlib {

uint32_t DOleStreamStream::AddRef() { return ++reference_count_; }

// The count starts at 1 for the creator, so the creator's own Release balances it. The local copy
// is returned because the member no longer exists after the delete.
uint32_t DOleStreamStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DOleStreamStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (stream_ == nullptr) return generalErrNULLPointer;
  if (buffer == nullptr || read == nullptr) return generalErrInvalidParameter;
  return OleReadStream(stream_, count, buffer, read);
}

QRESULT DOleStreamStream::Write(uint32_t, const void*, uint32_t* written) {
  if (written != nullptr) *written = 0;
  return generalErrNotImplemented;
}

// The target is computed in 64 bits in the coordinates of the underlying stream and checked
// against the window before anything moves, so a refused seek leaves the position as it was.
QRESULT DOleStreamStream::Seek(int32_t offset, uint32_t origin) {
  if (stream_ == nullptr) return generalErrNULLPointer;
  int64_t target;
  switch (origin) {
    case 0: target = start_ + offset; break;
    // Offsets from the end count backwards: in a window from 100 to 150, offset 10 gives 140,
    // while a negative offset gives a target past the end and is refused.
    case 1: target = int64_t{OleTellStream(stream_)} + offset; break;
    case 2: target = end_ - offset; break;
    default: return 0;
  }
  // From the start or the position the window's end itself is out of reach; from the end,
  // offset 0 lands on it.
  bool inside = target >= start_ && (origin == 2 ? target <= end_ : target < end_);
  if (!inside) return oleErrSeekBounds;
  return OleSeekStream(stream_, 0, static_cast<int32_t>(target));
}

QRESULT DOleStreamStream::Tell(uint32_t* position) {
  if (stream_ == nullptr) return generalErrNULLPointer;
  if (position == nullptr) return generalErrInvalidParameter;
  int64_t at = OleTellStream(stream_);
  // The position belongs to the underlying stream, so it can lie outside the window. It is moved
  // as well as clamped, so that the next Read starts where the reported position says.
  if (at < start_) {
    OleSeekStream(stream_, 0, static_cast<int32_t>(start_));
    at = start_;
  } else if (at > end_) {
    OleSeekStream(stream_, 0, static_cast<int32_t>(end_));
    at = end_;
  }
  *position = static_cast<uint32_t>(at - start_);
  return 0;
}

QRESULT DOleStreamStream::GetSize(uint32_t* size) {
  if (stream_ == nullptr) return generalErrNULLPointer;
  if (size == nullptr) return generalErrInvalidParameter;
  *size = static_cast<uint32_t>(end_ - start_);
  return 0;
}

QRESULT DOleStreamStream::SetSize(uint32_t) { return generalErrNotImplemented; }

// An end of -1 stretches the window to the end of the stream.
QRESULT DOleStreamStream::SetSource(OleStream stream, int32_t start, int32_t end) {
  if (stream == nullptr) return generalErrInvalidParameter;
  stream_ = stream;
  start_ = start;
  if (end == -1) {
    end_ = OleGetStreamSize(stream);
  } else {
    end_ = end;
  }
  // A start equal to the end is refused too, so an accepted window holds at least one byte.
  if (start_ < 0 || start_ >= end_) return oleErrSeekBounds;
  return OleSeekStream(stream_, 0, start);
}

}  // namespace platformlib
