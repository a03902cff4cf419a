// VZlibStream: inflating through zlib, one input buffer and one output window at a time.
#include "platformlib/VZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "platformlib/ZlibErrors.h"

namespace platformlib {

namespace {
// The end-of-stream and seek-bounds answers of the block-chain stream end the source.
constexpr QRESULT kSourceEnd = 0x07370205;
constexpr QRESULT kSourceSeekBounds = 0x07370206;
// Whether the decoder has inflated the last block and waits only for the check value: a copy
// of it handed the check value of what it produced reaches the end of the data.
bool OnlyCheckValueMissing(z_stream* zs) {
  z_stream probe;
  if (inflateCopy(&probe, zs) != Z_OK) return false;
  const uLong check = zs->adler;
  uint8_t value[4] = {static_cast<uint8_t>(check >> 24), static_cast<uint8_t>(check >> 16),
                      static_cast<uint8_t>(check >> 8), static_cast<uint8_t>(check)};
  uint8_t scratch[1];
  probe.next_in = value;
  probe.avail_in = sizeof value;
  probe.next_out = scratch;
  probe.avail_out = sizeof scratch;
  int answer = inflate(&probe, Z_NO_FLUSH);
  inflateEnd(&probe);
  return answer == Z_STREAM_END;
}

}  // namespace

struct VZlibStream::InflateState {
  z_stream zs;
  uint8_t input[kInputSize];
  uint8_t window[kWindowSize];
  uint32_t window_count;  // bytes the last step produced
  uint32_t consumed;      // input bytes the last step consumed
  uint8_t ended;          // the decoder reported the end of the data
};

VZlibStream::VZlibStream()
    : reference_count_(1),
      source_(nullptr),
      state_(nullptr),
      position_(0),
      window_start_(0),
      source_position_(0),
      total_size_(kUnknownSize),
      header_flag_(1) {}

VZlibStream::~VZlibStream() {
  FreeState();
  if (source_ != nullptr) source_->Release();
}

uint32_t VZlibStream::AddRef() { return ++reference_count_; }

uint32_t VZlibStream::Release() {
  uint32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT VZlibStream::SetSource(IQrnStream* source) {
  if (source == nullptr) return generalErrInvalidParameter;
  source->AddRef();
  if (source_ != nullptr) source_->Release();
  source_ = source;
  return source_->Seek(0, 0);
}

QRESULT VZlibStream::CreateState() {
  state_ = new (std::nothrow) InflateState();
  if (state_ == nullptr) return zlibErrMemoryError;
  std::memset(state_, 0, sizeof(*state_));
  int answer = header_flag_ ? inflateInit(&state_->zs) : inflateInit2(&state_->zs, -MAX_WBITS);
  if (answer != Z_OK) {
    delete state_;
    state_ = nullptr;
    return zlibErrInitError;
  }
  return kOk;
}

void VZlibStream::FreeState() {
  if (state_ == nullptr) return;
  inflateEnd(&state_->zs);
  delete state_;
  state_ = nullptr;
}

QRESULT VZlibStream::Reset() {
  FreeState();
  window_start_ = 0;
  source_position_ = 0;
  QRESULT result = CreateState();
  if (result != kOk) return result;
  return source_ != nullptr ? source_->Seek(0, 0) : kOk;
}

QRESULT VZlibStream::InflateNextWindow() {
  InflateState& s = *state_;
  window_start_ += s.window_count;
  source_position_ += s.consumed;
  s.window_count = 0;
  s.consumed = 0;
  uint32_t remaining = s.zs.avail_in;
  if (remaining > 0) std::memmove(s.input, s.zs.next_in, remaining);
  uint32_t source_size = 0;
  QRESULT size_result = source_->GetSize(&source_size);
  bool size_known = size_result == kOk;
  if (size_result != kOk && size_result != streamErrSizeUnknown) return size_result;
  uint32_t read_from = source_position_ + remaining;
  uint32_t wanted = kInputSize - remaining;
  // Never read past the source's end: a window on a file would hand out what follows it.
  if (size_known) wanted = read_from >= source_size ? 0 : std::min(wanted, source_size - read_from);
  uint32_t got = 0;
  if (wanted > 0) {
    QRESULT result = source_->Seek(static_cast<int32_t>(read_from), 0);
    if (result == kOk) result = source_->Read(wanted, s.input + remaining, &got);
    if (result == kSourceEnd || result == kSourceSeekBounds) {
      result = kOk;
    }
    if (result != kOk) return result;
  }
  s.zs.next_in = s.input;
  s.zs.avail_in = remaining + got;
  s.zs.next_out = s.window;
  s.zs.avail_out = kWindowSize;
  uint32_t in_before = s.zs.avail_in;
  int answer = Z_OK;
  if (s.zs.avail_in > 0) answer = inflate(&s.zs, Z_NO_FLUSH);
  s.consumed = in_before - s.zs.avail_in;
  s.window_count = kWindowSize - s.zs.avail_out;
  if (answer == Z_STREAM_END) {
    s.ended = 1;
    total_size_ = window_start_ + s.window_count;
    return kOk;
  }
  if (answer == Z_DATA_ERROR || answer == Z_NEED_DICT) return zlibErrInflateError;
  if (answer == Z_MEM_ERROR) return generalErrMemoryError;
  if (answer < 0 && answer != Z_BUF_ERROR) return zlibErrUnknownError;
  // All of the source went in and the decoder has nothing more to give.  Data whose last block
  // is complete and only the check value is missing, as some writers leave it, ends here; data
  // cut inside the compressed blocks delivers what it holds and then fails, its size unknown.
  bool source_done = size_known && source_position_ + s.consumed >= source_size;
  if (s.zs.avail_in == 0 && s.zs.avail_out != 0 && (source_done || got == 0)) {
    if (header_flag_ && OnlyCheckValueMissing(&s.zs)) {
      s.ended = 1;
      if (total_size_ == kUnknownSize) total_size_ = window_start_ + s.window_count;
      return kOk;
    }
    return s.window_count > 0 ? kOk : zlibErrUnknownError;
  }
  if (s.consumed == 0 && s.window_count == 0) return zlibErrUnknownError;
  return kOk;
}

QRESULT VZlibStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && count > 0) return generalErrInvalidParameter;
  if (source_ == nullptr) return generalErrNotInitialized;
  QRESULT result = kOk;
  if (state_ == nullptr && (result = CreateState()) != kOk) return result;
  if (position_ < window_start_ && (result = Reset()) != kOk) return result;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  while (delivered < count) {
    if (total_size_ != kUnknownSize && position_ >= total_size_) break;
    while (position_ < window_start_ || position_ >= window_start_ + state_->window_count) {
      if (state_->ended) break;
      result = InflateNextWindow();
      if (result != kOk) break;
    }
    if (result != kOk) break;
    if (position_ < window_start_ || position_ >= window_start_ + state_->window_count) break;
    uint32_t offset = position_ - window_start_;
    uint32_t chunk = std::min(count - delivered, state_->window_count - offset);
    if (total_size_ != kUnknownSize) chunk = std::min(chunk, total_size_ - position_);
    std::memcpy(out + delivered, state_->window + offset, chunk);
    delivered += chunk;
    position_ += chunk;
  }
  if (read != nullptr) *read = delivered;
  return result;
}

QRESULT VZlibStream::Seek(int32_t offset, uint32_t origin) {
  if (origin == 0) {
    position_ = static_cast<uint32_t>(offset);
  } else if (origin == 1) {
    position_ += static_cast<uint32_t>(offset);
  } else {
    return zlibErrNotImplemented;
  }
  return kOk;
}

QRESULT VZlibStream::Tell(uint32_t* position) {
  if (position == nullptr) return generalErrInvalidParameter;
  *position = position_;
  return kOk;
}

QRESULT VZlibStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (total_size_ == kUnknownSize) return streamErrSizeUnknown;
  *size = total_size_;
  return kOk;
}

QRESULT VZlibStream::Write(uint32_t, const void*, uint32_t*) { return zlibErrNotImplemented; }
QRESULT VZlibStream::SetSize(uint32_t) { return zlibErrNotImplemented; }
QRESULT VZlibStream::Insert(uint32_t, const void*) { return zlibErrNotImplemented; }
QRESULT VZlibStream::Delete(uint32_t) { return zlibErrNotImplemented; }

}  // namespace platformlib
