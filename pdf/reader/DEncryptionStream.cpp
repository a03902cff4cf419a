// DEncryptionStream: RC4 over the source in 1024-byte pieces; going back restarts the key
// stream from its initial state.
#include "pdf/reader/DEncryptionStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"

namespace pdf {

DEncryptionStream::DEncryptionStream() : DDecodingStream(generalErrNotImplemented) {}

DEncryptionStream::~DEncryptionStream() { delete[] buffer_; }

QRESULT DEncryptionStream::SetSource(IQrnStream*) { return generalErrNotImplemented; }

QRESULT DEncryptionStream::Init(IQrnStream* source, uint32_t mode, const uint8_t* key,
                                uint32_t key_length) {
  if (mode != kModeRC4) return generalErrNotImplemented;
  if (source == nullptr || (key == nullptr && key_length != 0)) return generalErrInvalidParameter;
  if (buffer_ == nullptr) buffer_ = new (std::nothrow) uint8_t[kBufferSize];
  if (buffer_ == nullptr) return generalErrMemoryError;
  mode_ = mode;
  HoldSource(source);
  RC4Init(key, int32_t(key_length), &initial_);
  state_ = initial_;
  base_ = count_ = 0;
  ended_ = false;
  position_ = 0;
  return kOk;
}

QRESULT DEncryptionStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && count != 0)) return generalErrInvalidParameter;
  *read = 0;
  if (source_ == nullptr || buffer_ == nullptr) return generalErrNULLPointer;
  if (position_ < base_) {
    state_ = initial_;
    base_ = count_ = 0;
    ended_ = false;
  }
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (*read < count) {
    // Every byte up to the position goes through the key stream.
    while (position_ >= base_ + count_ && !ended_) {
      base_ += count_;
      count_ = 0;
      for (;;) {
        uint32_t got = 0;
        QRESULT result = ReadSource(base_ + count_, kBufferSize - count_, buffer_ + count_, &got);
        if (result != kOk) return result;
        count_ += std::min(got, kBufferSize - count_);
        if (got == 0 || count_ == kBufferSize) break;
      }
      RC4Crypt(buffer_, int32_t(count_), &state_);
      if (count_ < kBufferSize) ended_ = true;
    }
    if (position_ >= base_ + count_) break;
    uint32_t offset = position_ - base_;
    uint32_t n = std::min(count - *read, count_ - offset);
    std::memcpy(target + *read, buffer_ + offset, n);
    *read += n;
    position_ += n;
  }
  return kOk;
}

QRESULT DEncryptionStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNULLPointer;
  return source_->GetSize(size);
}

}  // namespace pdf
