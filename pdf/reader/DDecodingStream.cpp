// DDecodingStream: reference counting, source handling and the refused operations shared by
// the decoding streams.
#include "pdf/reader/DDecodingStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"

namespace pdf {

// Runs the read loop that decoders plug into: Read serves bytes from a window of decoded data and
// asks the decoder for the next window when the position lies past it. Seek only sets the
// position; the work of decoding forward or restarting falls to the next Read. Source bytes come
// through ReadSource, either directly or in pieces through the input buffer, which a decoder must
// allocate before it refills. The end of data and the first fault are remembered until
// ClearWindow.
DDecodingStream::~DDecodingStream() {
  HoldSource(nullptr);
  delete[] input_;
}

bool DDecodingStream::AllocateInput() {
  if (input_ == nullptr) input_ = new (std::nothrow) uint8_t[kInputSize]();
  return input_ != nullptr;
}

void DDecodingStream::RewindInput() {
  input_index_ = input_count_ = 0;
  source_offset_ = 0;
}

// A count of 0 means the end or a failure, and the result tells which. The offset advances by what
// really came: a 1300-byte source can give 512, 512, 276 and then 0.
QRESULT DDecodingStream::RefillInput() {
  uint32_t got = 0;
  QRESULT result = ReadSource(source_offset_, kInputSize, input_, &got);
  input_index_ = 0;
  input_count_ = result == kOk ? std::min(got, kInputSize) : 0;
  source_offset_ += input_count_;
  return result;
}

uint32_t DDecodingStream::AddRef() { return ++reference_count_; }

uint32_t DDecodingStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DDecodingStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && count != 0)) return generalErrInvalidParameter;
  *read = 0;
  if (source_ == nullptr) return generalErrNULLPointer;
  // Decoding only runs forward, so an earlier position needs a fresh start. This also clears a
  // kept fault.
  if (position_ < window_base_) {
    ClearWindow();
    QRESULT result = restart_(this);
    if (result != kOk) return result;
  }
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (*read < count) {
    // Loops because a seek may have skipped several windows and a decoder may return an empty one.
    // With 300-byte windows and position 950, the bases 300 and 600 are passed over and 900 serves
    // offset 50.
    while (position_ - window_base_ >= window_count_) {
      // Reached only when the window is used up, so bytes decoded along with a fault go out first.
      // At the end the result is kOk with a short *read.
      if (fault_ != kOk || last_window_) return fault_;
      if (uint64_t(window_base_) + window_count_ > UINT32_MAX - (1u << 20)) {
        fault_ = not_implemented_;  // beyond what 32-bit positions can address
      } else {
        fault_ = decode_more_(this, &last_window_);
      }
    }
    uint32_t offset = position_ - window_base_;
    uint32_t n = std::min(count - *read, window_count_ - offset);
    std::memcpy(target + *read, window_ + offset, n);
    *read += n;
    position_ += n;
  }
  return kOk;
}

void DDecodingStream::ClearWindow() {
  window_base_ = 0;
  window_count_ = 0;
  last_window_ = false;
  fault_ = kOk;
}

QRESULT DDecodingStream::RestartDecoding() { return kOk; }

QRESULT DDecodingStream::DecodeMore(bool* ended) {
  *ended = true;
  return kOk;
}

QRESULT DDecodingStream::Write(uint32_t, const void*, uint32_t* written) {
  if (written != nullptr) *written = 0;
  return not_implemented_;
}

QRESULT DDecodingStream::Seek(int32_t offset, uint32_t origin) {
  int64_t target;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = int64_t(position_) + offset;
  } else {
    return not_implemented_;
  }
  // Computed in 64 bits, so 10 moved by -20 is refused instead of wrapping. A position past the
  // end is accepted; reading there gives 0 bytes.
  if (target < 0 || target > int64_t(UINT32_MAX)) return generalErrInvalidParameter;
  position_ = uint32_t(target);
  return kOk;
}

QRESULT DDecodingStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT DDecodingStream::SetSize(uint32_t) { return not_implemented_; }
QRESULT DDecodingStream::Insert(uint32_t, const void*) { return not_implemented_; }
QRESULT DDecodingStream::Delete(uint32_t) { return not_implemented_; }

void DDecodingStream::HoldSource(IQrnStream* source) {
  // The new reference comes first, so that holding the same source again does not free it.
  if (source != nullptr) source->AddRef();
  if (source_ != nullptr) source_->Release();
  source_ = source;
}

QRESULT DDecodingStream::ReadSource(uint32_t offset, uint32_t count, void* buffer, uint32_t* got) {
  *got = 0;
  if (source_ == nullptr) return generalErrNULLPointer;
  if (offset > uint32_t(INT32_MAX)) return kOk;  // beyond any source a seek can reach
  // Seeking before each read makes the result independent of where the source was left.
  QRESULT result = source_->Seek(int32_t(offset), 0);
  if (result != kOk) return result;
  return source_->Read(count, buffer, got);
}

}  // namespace pdf
