// DLZWStream: LZW decoding with the code table of the PDF and TIFF variant, restarted from the
// beginning when a reader goes back.
#include "pdf/reader/DLZWStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "pdf/reader/FilterErrors.h"

namespace pdf {

namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr uint32_t kMaxCodes = 4096;

}  // namespace

DLZWStream::DLZWStream() : DDecodingStream(lzwErrNotImplemented, this) {}

DLZWStream::~DLZWStream() {
  delete[] prefix_;
  delete[] suffix_;
  delete[] length_;
  delete[] output_;
}

// The tables are allocated once and kept for later sources. Tables obtained before a failed
// allocation are kept too, and the next call asks only for the rest.
QRESULT DLZWStream::SetSource(IQrnStream* source) {
  if (source == nullptr) return generalErrInvalidParameter;
  if (prefix_ == nullptr) prefix_ = new (std::nothrow) uint32_t[kTableSize]();
  if (suffix_ == nullptr) suffix_ = new (std::nothrow) uint8_t[kTableSize]();
  if (length_ == nullptr) length_ = new (std::nothrow) uint16_t[kTableSize]();
  if (output_ == nullptr) output_ = new (std::nothrow) uint8_t[kOutputSize]();
  if (!prefix_ || !suffix_ || !length_ || !AllocateInput() || !output_) return lzwErrMemoryError;
  HoldSource(source);
  position_ = 0;
  return Reset();
}

// The old entries need no wiping: next_code_ marks where the valid ones end, and DecodeBlock
// rejects codes beyond it.
void DLZWStream::ClearTable() {
  width_ = 9;
  next_code_ = 258;
  skip_ = true;
}

QRESULT DLZWStream::Reset() {
  if (source_ == nullptr || prefix_ == nullptr) return generalErrNULLPointer;
  ClearTable();
  // The single-byte codes are strings of length 1 and survive a clear code, so they are written
  // only here.
  for (uint32_t code = 0; code < 256; ++code) {
    prefix_[code] = 0;
    suffix_[code] = uint8_t(code);
    length_[code] = 1;
  }
  RewindInput();
  bits_ = bit_count_ = 0;
  previous_code_ = 0;
  ended_ = false;
  stack_index_ = stack_length_ = 0;
  ClearWindow();
  window_ = output_;
  size_ = 0x7FFF7FFF;
  // The first block is decoded by the first read, which reports its faults.
  return source_->Seek(0, 0);
}

void DLZWStream::Finish() {
  ended_ = true;
  size_ = window_base_ + window_count_;
}

// Codes are taken from the top of the collected bits. With width 9, the bytes 80 0B give 16 bits;
// shifting right by 7 yields 256, and 7 bits stay for the next code.
QRESULT DLZWStream::ReadCode(uint32_t* code, bool* exhausted) {
  *exhausted = false;
  while (bit_count_ < width_) {
    if (input_index_ == input_count_) {
      QRESULT result = RefillInput();
      if (result != kOk) return result;
      if (input_count_ == 0) {
        *exhausted = true;  // the last bits that make no whole code are fill
        return kOk;
      }
    }
    bits_ = (bits_ << 8) | input_[input_index_++];
    bit_count_ += 8;
  }
  bit_count_ -= width_;
  *code = (bits_ >> bit_count_) & ((1u << width_) - 1);
  return kOk;
}

// Fills the window with whole strings until it is full or the data ends. A string that does not
// fit stays in stack_, and the next call delivers the rest before it reads another code.
QRESULT DLZWStream::DecodeBlock() {
  window_base_ += window_count_;
  window_count_ = 0;
  for (;;) {
    if (stack_index_ < stack_length_) {
      uint32_t n = std::min(stack_length_ - stack_index_, kOutputSize - window_count_);
      std::memcpy(output_ + window_count_, stack_ + stack_index_, n);
      window_count_ += n;
      stack_index_ += n;
      if (stack_index_ < stack_length_) return kOk;  // the rest goes with the next block
    }
    if (ended_ || window_count_ == kOutputSize) return kOk;

    uint32_t code = 0;
    bool exhausted = false;
    QRESULT result = ReadCode(&code, &exhausted);
    if (result != kOk) return result;
    if (exhausted || code == kEndCode) {
      Finish();
      return kOk;
    }
    if (code == kClearCode) {
      ClearTable();
      continue;
    }
    uint32_t length;
    uint8_t first;
    if (code < next_code_) {
      length = length_[code];
      uint32_t walk = code;
      // The chain runs from the last byte to the first, so the string is filled from its end. If
      // 258 has prefix 65 and suffix 66, 66 goes to index 1, then 65 to index 0. An entry is at
      // most one byte longer than an earlier one, so the longest, at code 4095, has 3839 bytes and
      // fits in stack_.
      for (uint32_t i = length; i-- > 0;) {
        stack_[i] = suffix_[walk];
        walk = prefix_[walk];
      }
      first = stack_[0];
    } else if (code == next_code_ && !skip_) {
      // The string being defined: the previous string followed by its own first byte.
      length = length_[previous_code_] + 1u;
      uint32_t walk = previous_code_;
      for (uint32_t i = length - 1; i-- > 0;) {
        stack_[i] = suffix_[walk];
        walk = prefix_[walk];
      }
      first = stack_[0];
      stack_[length - 1] = first;
    } else {
      return lzwErrUnknown;  // no such entry, or a new string right after a clear
    }
    stack_index_ = 0;
    stack_length_ = length;
    // The first code after a clear has no previous string to extend.
    if (skip_) {
      // A full table stops growing, and codes stay 12 bits wide until a clear.
      skip_ = false;
    } else if (next_code_ < kMaxCodes) {
      prefix_[next_code_] = previous_code_;
      suffix_[next_code_] = first;
      length_[next_code_] = uint16_t(length_[previous_code_] + 1);
      ++next_code_;
    }
    // With early_change_ 1, codes become 10 bits wide when next_code_ reaches 511; with 0, at 512.
    if (next_code_ + early_change_ >= (1u << width_) && width_ < 12) ++width_;
    previous_code_ = code;
  }
}

QRESULT DLZWStream::RestartDecoding() { return Reset(); }

QRESULT DLZWStream::DecodeMore(bool* ended) {
  QRESULT result = DecodeBlock();
  *ended = ended_ && stack_index_ == stack_length_;
  return result;
}

QRESULT DLZWStream::GetSize(uint32_t* size) {
  if (size == nullptr) return generalErrInvalidParameter;
  // The length is known only once decoding has met the end code or run out of input.
  if (!ended_) return streamErrSizeUnknown;
  *size = size_;
  return kOk;
}

}  // namespace pdf
