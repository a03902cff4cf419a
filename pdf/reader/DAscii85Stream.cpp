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

// Turns base-85 text from a source stream into bytes, about 1024 at a time. DecodeMore runs
// DecodeBlock, which pulls input, gathers digits in group_ and writes each full group to output_.
// The group, its digit count and the '~' flag are members because a group or the end mark may
// straddle two calls. SetSource must come first: it allocates the buffers and puts both the
// decoding state and the source at their start.
bool IsAscii85Space(uint8_t byte) {
  return byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13 || byte == 32;
}

}  // namespace

DAscii85Stream::DAscii85Stream() : DDecodingStream(ascii85ErrNotImplemented, this) {}

DAscii85Stream::~DAscii85Stream() {
  delete[] output_;
}

QRESULT DAscii85Stream::SetSource(IQrnStream* source) {
  if (source == nullptr) return generalErrInvalidParameter;
  if (output_ == nullptr) output_ = new (std::nothrow) uint8_t[kOutputSize]();
  if (!AllocateInput() || output_ == nullptr) return ascii85ErrMemoryError;
  HoldSource(source);
  position_ = 0;
  Restart();
  return source_->Seek(0, 0);
}

void DAscii85Stream::Restart() {
  RewindInput();
  ClearWindow();
  window_ = output_;
  size_ = 0x7FFF7FFF;
  group_ = 0;
  digits_ = 0;
  tilde_ = false;
  ended_ = false;
}

// Two to four digits give one to three bytes. For "9j" the digits 24 and 73 are filled up to
// 0x4D61E119, and only the top byte 0x4D is kept. A single digit cannot carry a whole byte and is
// refused.
QRESULT DAscii85Stream::FinishGroup() {
  if (digits_ == 0) return kOk;
  if (digits_ == 1) return ascii85ErrExpandError;
  // Missing digits count as 'u' (84): adding 85^(5-k) - 1 and truncating gives the same bytes.
  uint64_t value = group_;
  for (uint32_t i = digits_; i < 5; ++i) value = value * 85 + 84;
  if (value > UINT32_MAX) return ascii85ErrExpandError;
  for (uint32_t i = 0; i + 1 < digits_; ++i) output_[window_count_++] = uint8_t(value >> (24 - 8 * i));
  digits_ = 0;
  group_ = 0;
  return kOk;
}

void DAscii85Stream::Finish() {
  ended_ = true;
  // Must follow FinishGroup, so that the bytes of a last partial group count in the size.
  size_ = window_base_ + window_count_;
}

QRESULT DAscii85Stream::DecodeBlock() {
  window_base_ += window_count_;
  window_count_ = 0;
  // At most 1023 bytes are present when a group adds four more, and the spare four bytes of
  // output_ take the overshoot.
  while (window_count_ < kOutputFill && !ended_) {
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
      std::memset(output_ + window_count_, 0, 4);
      window_count_ += 4;
    } else if (byte >= '!' && byte <= 'u') {
      group_ = group_ * 85 + (byte - '!');
      if (++digits_ == 5) {
        // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so group_ has 64. The
        // largest group that fits is "s8W-!".
        if (group_ > UINT32_MAX) return ascii85ErrExpandError;
        for (int i = 0; i < 4; ++i) output_[window_count_++] = uint8_t(group_ >> (24 - 8 * i));
        digits_ = 0;
        group_ = 0;
      }
    } else {
      // Includes 'z' inside a group: it would split the group's bytes.
      return ascii85ErrExpandError;
    }
      }
  return kOk;
}

QRESULT DAscii85Stream::RestartDecoding() {
  Restart();
  return kOk;
}

QRESULT DAscii85Stream::DecodeMore(bool* ended) {
  QRESULT result = DecodeBlock();
  *ended = ended_;
  return result;
}

QRESULT DAscii85Stream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  // Restart clears ended_, so going back makes the size unknown again until the end is decoded
  // anew.
  if (!ended_) return streamErrSizeUnknown;
  *size = size_;
  return kOk;
}

}  // namespace pdf
