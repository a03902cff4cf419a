// DAscii85Stream: base-85 decoding over a source stream, with restart from the beginning when
// a reader goes back.
#include "pdf/reader/DAscii85Stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "pdf/reader/FilterErrors.h"

namespace pdf {

namespace {

bool IsAscii85Space(uint8_t byte) {
  return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

}  // namespace

DAscii85Stream::DAscii85Stream() : DDecodingStream(ascii85ErrNotImplemented) {}

DAscii85Stream::~DAscii85Stream() {
  delete[] input_;
  delete[] output_;
}

QRESULT DAscii85Stream::SetSource(IQrnStream* source) {
  if (source == nullptr) return generalErrInvalidParameter;
  if (input_ == nullptr) input_ = new (std::nothrow) uint8_t[kInputSize]();
  if (output_ == nullptr) output_ = new (std::nothrow) uint8_t[kOutputSize]();
  if (input_ == nullptr || output_ == nullptr) return ascii85ErrMemoryError;
  HoldSource(source);
  position_ = 0;
  Restart();
  return source_->Seek(0, 0);
}

void DAscii85Stream::Restart() {
  input_index_ = input_count_ = 0;
  source_offset_ = 0;
  output_count_ = 0;
  output_base_ = 0;
  size_ = 0x7FFF7FFF;
  group_ = 0;
  digits_ = 0;
  tilde_ = false;
  ended_ = false;
  error_ = kOk;
}

QRESULT DAscii85Stream::RefillInput() {
  uint32_t got = 0;
  QRESULT result = ReadSource(source_offset_, kInputSize, input_, &got);
  if (result != kOk) return result;
  input_index_ = 0;
  input_count_ = uint16_t(std::min(got, kInputSize));
  source_offset_ += input_count_;
  return kOk;
}

QRESULT DAscii85Stream::FinishGroup() {
  if (digits_ == 0) return kOk;
  if (digits_ == 1) return ascii85ErrExpandError;
  // Missing digits count as 'u' (84): adding 85^(5-k) - 1 and truncating gives the same bytes.
  uint64_t value = group_;
  for (uint32_t i = digits_; i < 5; ++i) value = value * 85 + 84;
  if (value > UINT32_MAX) return ascii85ErrExpandError;
  for (uint32_t i = 0; i + 1 < digits_; ++i) output_[output_count_++] = uint8_t(value >> (24 - 8 * i));
  digits_ = 0;
  group_ = 0;
  return kOk;
}

void DAscii85Stream::Finish() {
  ended_ = true;
  size_ = output_base_ + output_count_;
}

QRESULT DAscii85Stream::DecodeBlock() {
  output_base_ += output_count_;
  output_count_ = 0;
  while (output_count_ < kOutputFill && !ended_) {
    if (input_index_ == input_count_) {
      QRESULT result = RefillInput();
      if (result != kOk) return result;
      if (input_count_ == 0) {
        // The source ended without "~>": what was decoded is the data.
        result = FinishGroup();
        if (result != kOk) return result;
        Finish();
        break;
      }
    }
    uint8_t byte = input_[input_index_++];
    if (IsAscii85Space(byte)) continue;
    if (tilde_) {
      if (byte != '>') return ascii85ErrExpandError;
      QRESULT result = FinishGroup();
      if (result != kOk) return result;
      Finish();
    } else if (byte == '~') {
      tilde_ = true;
    } else if (byte == 'z' && digits_ == 0) {
      std::memset(output_ + output_count_, 0, 4);
      output_count_ += 4;
    } else if (byte >= '!' && byte <= 'u') {
      group_ = group_ * 85 + (byte - '!');
      if (++digits_ == 5) {
        if (group_ > UINT32_MAX) return ascii85ErrExpandError;
        for (int i = 0; i < 4; ++i) output_[output_count_++] = uint8_t(group_ >> (24 - 8 * i));
        digits_ = 0;
        group_ = 0;
      }
    } else {
      // Includes 'z' inside a group: it would split the group's bytes.
      return ascii85ErrExpandError;
    }
    if (output_base_ > UINT32_MAX - kOutputSize) return ascii85ErrExpandError;
  }
  return kOk;
}

QRESULT DAscii85Stream::Read(uint32_t count, void* buffer, uint32_t* read) {
  if (read == nullptr || (buffer == nullptr && count != 0)) return generalErrInvalidParameter;
  *read = 0;
  if (source_ == nullptr) return generalErrNULLPointer;
  if (position_ < output_base_) Restart();
  uint8_t* target = static_cast<uint8_t*>(buffer);
  while (*read < count) {
    // A block that failed keeps what it decoded before the fault; the error comes after it.
    while (position_ >= output_base_ + output_count_ && !ended_ && error_ == kOk) {
      error_ = DecodeBlock();
    }
    if (position_ >= output_base_ + output_count_) return error_;
    uint32_t offset = position_ - output_base_;
    uint32_t n = std::min(count - *read, uint32_t(output_count_) - offset);
    std::memcpy(target + *read, output_ + offset, n);
    *read += n;
    position_ += n;
  }
  return kOk;
}

QRESULT DAscii85Stream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (!ended_) return streamErrSizeUnknown;
  *size = size_;
  return kOk;
}

}  // namespace pdf
