// The read-only stream over memory.
#include "platformlib/DPointerStream.h"

#include <cstring>

#include "common/GeneralErrors.h"

namespace platformlib {

// Null bytes force the size to 0, so Read never copies from a null pointer. The block is not
// copied and must outlive the stream.
DPointerStream::DPointerStream(const void* bytes, uint32_t size)
    : bytes_(static_cast<const uint8_t*>(bytes)), size_(bytes == nullptr ? 0 : size) {}

uint32_t DPointerStream::AddRef() { return ++reference_count_; }

// Deletes the stream at zero, so it must be created with new; the count is kept in a local because
// the member is gone by then.
uint32_t DPointerStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DPointerStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read != nullptr) *read = 0;
  // Seek can leave the position beyond the size; testing first keeps the unsigned subtraction from
  // wrapping to a huge count.
  uint32_t available = position_ < size_ ? size_ - position_ : 0;
  uint32_t n = count < available ? count : available;
  if (n > 0 && buffer == nullptr) return generalErrInvalidParameter;
  if (n > 0) std::memcpy(buffer, bytes_ + position_, n);
  position_ += n;
  if (read != nullptr) *read = n;
  return 0;
}

QRESULT DPointerStream::Write(uint32_t, const void* buffer, uint32_t* written) {
  if (buffer == nullptr || written == nullptr) return generalErrInvalidParameter;
  *written = 0;
  return generalErrNotImplemented;
}

QRESULT DPointerStream::Seek(int32_t offset, uint32_t origin) {
  switch (origin) {
    case 0: position_ = static_cast<uint32_t>(offset); break;
    // Unsigned addition wraps, so negative offsets work: from 10, an offset of -4 gives 6.
    case 1: position_ += static_cast<uint32_t>(offset); break;
    // Counts back from the end: with size 100, an offset of 10 gives 90.
    case 2: position_ = size_ - static_cast<uint32_t>(offset); break;
    default: return generalErrInvalidParameter;
  }
  // A position past the end reads nothing.
  if (offset > 0 && static_cast<uint32_t>(offset) > size_) return generalErrInvalidParameter;
  return 0;
}

QRESULT DPointerStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return 0;
}

QRESULT DPointerStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = size_;
  return 0;
}

QRESULT DPointerStream::SetSize(uint32_t) { return generalErrNotImplemented; }

}  // namespace platformlib
