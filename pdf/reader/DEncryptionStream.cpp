// DEncryptionStream: RC4 over the source in 1024-byte pieces; going back restarts the key
// stream from its initial state.
#include "pdf/reader/DEncryptionStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"

namespace pdf {

DEncryptionStream::DEncryptionStream() : DDecodingStream(generalErrNotImplemented, this) {}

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
  ClearWindow();
  window_ = buffer_;
  position_ = 0;
  return kOk;
}

QRESULT DEncryptionStream::RestartDecoding() {
  state_ = initial_;
  return kOk;
}

// Every byte up to the position goes through the key stream.
QRESULT DEncryptionStream::DecodeMore(bool* ended) {
  window_base_ += window_count_;
  window_count_ = 0;
  // The source's size bounds the piece: nothing after the encrypted data is decrypted.
  uint32_t size = 0;
  QRESULT result = source_->GetSize(&size);
  if (result != kOk) return result;
  uint32_t wanted = size > window_base_ ? std::min(kBufferSize, size - window_base_) : 0;
  uint32_t count = 0;
  while (count < wanted) {
    uint32_t got = 0;
    result = ReadSource(window_base_ + count, wanted - count, buffer_ + count, &got);
    if (result != kOk) return result;
    count += std::min(got, wanted - count);
    if (got == 0) break;
  }
  RC4Crypt(buffer_, int32_t(count), &state_);
  window_count_ = count;
  *ended = count < kBufferSize || window_base_ + count >= size;
  return kOk;
}

QRESULT DEncryptionStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNULLPointer;
  return source_->GetSize(size);
}

}  // namespace pdf
