// DCCITTStream: fax decoding over changing-element lists (the columns where the colour
// changes), one coded row and one output row at a time.
#include "pdf/reader/DCCITTStream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "pdf/reader/CCITTCodes.h"
#include "pdf/reader/FilterErrors.h"

namespace pdf {

namespace {

constexpr uint32_t kEndOfLineBits = 12;
constexpr uint32_t kEndOfLine = 1;  // eleven zeros and a one
// Runs are summed from make-up codes; anything longer than a row is damage, kept bounded.
constexpr int32_t kMaxRun = 1 << 24;

}  // namespace

DCCITTStream::DCCITTStream() : DDecodingStream(ccittErrNotImplemented, this) {}

DCCITTStream::~DCCITTStream() {
  delete[] reference_;
  delete[] coding_;
  delete[] row_;
}

QRESULT DCCITTStream::SetSource(IQrnStream* source) {
  return Init(source, kOneDimensional, false, false, 1728, 0, true, false, 0);
}

QRESULT DCCITTStream::Init(IQrnStream* source, uint32_t mode, bool end_of_line,
                           bool encoded_byte_align, uint32_t columns, uint32_t rows,
                           bool end_of_block, bool black_is_1, uint32_t damaged_rows_before_error) {
  if (source == nullptr) return generalErrInvalidParameter;
  if (columns == 0 || columns > kMaxColumns || mode > kMixed) return ccittErrMemoryError;
  delete[] reference_;
  delete[] coding_;
  delete[] row_;
  // The changes of a row: 0, an empty first white run, then at most one per column, and the
  // three right-edge entries after them.
  reference_ = new (std::nothrow) uint32_t[columns + 4]();
  coding_ = new (std::nothrow) uint32_t[columns + 3]();
  row_bytes_ = (columns + 7) / 8;
  row_ = new (std::nothrow) uint8_t[row_bytes_]();
  if (!AllocateInput() || !reference_ || !coding_ || !row_) return ccittErrMemoryError;
  mode_ = mode;
  end_of_line_ = end_of_line;
  byte_align_ = encoded_byte_align;
  columns_ = columns;
  rows_ = rows;
  end_of_block_ = end_of_block;
  black_is_1_ = black_is_1;
  damaged_rows_before_error_ = damaged_rows_before_error;
  HoldSource(source);
  position_ = 0;
  return Reset();
}

QRESULT DCCITTStream::Reset() {
  if (source_ == nullptr || row_ == nullptr) return generalErrNULLPointer;
  RewindInput();
  source_ended_ = false;
  bits_ = 0;
  bit_count_ = 0;
  // Before the first row the reference line is all white.
  coding_[0] = 0;
  coding_[1] = columns_;
  top_ = 1;
  ended_ = false;
  row_counter_ = 0;
  ClearWindow();
  window_ = row_;
  // The first row is decoded by the first read, which reports its faults.
  return source_->Seek(0, 0);
}

// Makes at least needed bits (at most 32) present in bits_, as far as the source has them.
QRESULT DCCITTStream::Load(uint32_t needed) {
  while (bit_count_ < needed && !source_ended_) {
    if (input_index_ == input_count_) {
      QRESULT result = RefillInput();
      if (result != kOk) return result;
      if (input_count_ == 0) {
        source_ended_ = true;
        break;
      }
    }
    bits_ = (bits_ << 8) | input_[input_index_++];
    bit_count_ += 8;
  }
  return kOk;
}

// The next count bits (at most 24); past the end of the data they read as zeros.
uint32_t DCCITTStream::PeekBits(uint32_t count) {
  if (bit_count_ >= count) return uint32_t(bits_ >> (bit_count_ - count)) & ((1u << count) - 1);
  return uint32_t(bits_ << (count - bit_count_)) & ((1u << count) - 1);
}

QRESULT DCCITTStream::ConsumeBits(uint32_t count) {
  if (count > bit_count_) return ccittErrEndOfData;
  bit_count_ -= count;
  return kOk;
}

QRESULT DCCITTStream::ReadRun(bool white, int32_t* run) {
  const CCITTCode* table = white ? CCITTWhiteCodes() : CCITTBlackCodes();
  uint32_t index_bits = white ? 12 : 13;
  int32_t total = 0;
  for (;;) {
    QRESULT result = Load(index_bits);
    if (result != kOk) return result;
    if (bit_count_ == 0) return ccittErrEndOfData;
    const CCITTCode& code = table[PeekBits(index_bits)];
    if (code.length == 0) return ccittErrBadCode;
    result = ConsumeBits(code.length);
    if (result != kOk) return result;
    if (code.value == kCCITTEndOfLine) {
      *run = kCCITTEndOfLine;
      return kOk;
    }
    total = std::min(total + code.value, kMaxRun);
    if (code.value < 64) break;  // a terminating code ends the run
  }
  *run = total;
  return kOk;
}

QRESULT DCCITTStream::ReadModeCode(int16_t* mode) {
  QRESULT result = Load(7);
  if (result != kOk) return result;
  const CCITTCode& code = CCITTModeCodes()[PeekBits(7)];
  if (code.length == 0 || code.length > bit_count_) {
    *mode = -1;  // seven zeros (an end-of-line code), an extension code, or the data's end
    return kOk;
  }
  *mode = code.value;
  return ConsumeBits(code.length);
}

// Appends a changing element, keeping the list strictly increasing: a value behind the last
// one is damage and is moved up to it; a run of no pixels cancels the change before it
// (except the first white run, which may be empty).
void DCCITTStream::Append(int64_t value) {
  uint32_t last = coding_[top_];
  uint32_t v = value < last ? last : value > columns_ ? columns_ : uint32_t(value);
  if (v == last && top_ > 0) {
    --top_;
    return;
  }
  coding_[++top_] = v;
}

QRESULT DCCITTStream::DecodeRow1D() {
  coding_[0] = 0;
  top_ = 0;
  while (coding_[top_] < columns_) {
    int32_t run = 0;
    QRESULT result = ReadRun((top_ & 1) == 0, &run);
    if (result != kOk) return result;
    if (run == kCCITTEndOfLine) break;  // a damaged row: the rest keeps the current colour
    Append(int64_t(coding_[top_]) + run);
  }
  if (coding_[top_] < columns_) coding_[++top_] = columns_;
  return kOk;
}

QRESULT DCCITTStream::DecodeRow2D(bool* end) {
  // Reference line: the previous row's changes, then entries at the right edge so that b1
  // and the element after it always exist.
  uint32_t n = 0;
  for (uint32_t i = 0; i <= top_ && coding_[i] < columns_; ++i) reference_[n++] = coding_[i];
  reference_[n] = reference_[n + 1] = reference_[n + 2] = columns_;
  const uint32_t* ref = reference_;

  coding_[0] = 0;
  top_ = 0;
  uint32_t b1 = 1;
  uint32_t a0 = 0;
  bool started = false;
  auto skip_past_a0 = [&]() {
    while (ref[b1] < columns_ && ref[b1] <= a0) b1 += 2;
  };
  while (a0 < columns_) {
    int16_t mode = 0;
    QRESULT result = ReadModeCode(&mode);
    if (result != kOk) return result;
    if (mode < 0) {
      // No mode code: the coded rows have ended; a row begun here is completed.
      *end = true;
      if (!started) return kOk;
      break;
    }
    started = true;
    if (mode == kModePass) {
      if (ref[b1] < columns_) {
        a0 = ref[b1 + 1];
        b1 += 2;
      }
    } else if (mode == kModeHorizontal) {
      int32_t run1 = 0, run2 = 0;
      bool white = (top_ & 1) == 0;
      result = ReadRun(white, &run1);
      if (result == kOk) result = ReadRun(!white, &run2);
      if (result != kOk) return result;
      if (run1 < 0 || run2 < 0) return ccittErrBadCode;  // an end-of-line code as a run
      int64_t a1 = int64_t(a0) + run1;
      int64_t a2 = std::min<int64_t>(a1 + run2, columns_);
      Append(a1);
      Append(a2);
      a0 = uint32_t(a2);
      skip_past_a0();
    } else {
      static constexpr int32_t kDelta[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
      int32_t d = kDelta[mode];
      // a1 lies at or right of a0 and within the row; anything else is damage.
      int64_t a1 = std::clamp<int64_t>(int64_t(ref[b1]) + d, a0, columns_);
      Append(a1);
      a0 = uint32_t(a1);
      if (d >= 0) {
        if (ref[b1] < columns_) ++b1;
      } else {
        --b1;  // b1 >= 1 here: entry 0 is never left standing at or behind a0
      }
      skip_past_a0();
    }
  }
  if (coding_[top_] < columns_) coding_[++top_] = columns_;
  return kOk;
}

bool DCCITTStream::AtEndOfLine() {
  return bit_count_ >= kEndOfLineBits && PeekBits(kEndOfLineBits) == kEndOfLine;
}

// Fill bits, end-of-line codes and the tag bit before a row; *end at the end of the block.
QRESULT DCCITTStream::StartRow(bool* end) {
  *end = false;
  if (rows_ != 0 && row_counter_ >= rows_) {
    *end = true;
    return kOk;
  }
  auto skip_fill = [&]() -> QRESULT {
    // Zero bits before an end-of-line code; a last few zero bits are padding of the data.
    QRESULT result = Load(kEndOfLineBits + 1);
    while (result == kOk && bit_count_ > 0 && PeekBits(kEndOfLineBits) == 0) {
      result = ConsumeBits(1);
      if (result == kOk) result = Load(kEndOfLineBits + 1);
    }
    return result;
  };
  QRESULT result = mode_ == kPure2D ? Load(kEndOfLineBits + 1) : skip_fill();
  if (result != kOk) return result;
  if (AtEndOfLine()) {
    result = ConsumeBits(kEndOfLineBits);
    if (result == kOk) result = mode_ == kPure2D ? Load(kEndOfLineBits + 1) : skip_fill();
    if (result != kOk) return result;
    // A second code (after the tag bit in mixed mode) is the end of the block (T.6) or the
    // return to control (T.4).
    bool again = mode_ == kMixed
                     ? bit_count_ >= kEndOfLineBits + 1 &&
                           (PeekBits(kEndOfLineBits + 1) & ((1u << kEndOfLineBits) - 1)) == kEndOfLine
                     : AtEndOfLine();
    if (again) {
      *end = true;
      return kOk;
    }
  }
  if (bit_count_ == 0) {
    *end = true;
    return kOk;
  }
  if (mode_ == kMixed) {
    two_dimensional_ = PeekBits(1) == 0;
    return ConsumeBits(1);
  }
  two_dimensional_ = mode_ == kPure2D;
  return kOk;
}

QRESULT DCCITTStream::DecodeNextRow() {
  if (ended_) return kOk;
  bool end = false;
  QRESULT result = StartRow(&end);
  if (result != kOk) return result;
  if (end) {
    ended_ = true;
    return kOk;
  }
  result = two_dimensional_ ? DecodeRow2D(&end) : DecodeRow1D();
  if (result != kOk) return result;
  if (end) {
    ended_ = true;
    if (coding_[top_] != columns_) return kOk;  // nothing of a row was coded
  }
  if (byte_align_) bit_count_ -= bit_count_ % 8;
  ++row_counter_;
  EmitRow();
  return kOk;
}

void DCCITTStream::EmitRow() {
  std::memset(row_, 0, row_bytes_);
  // White runs set their bits; black runs and the padding stay 0.
  for (uint32_t i = 0; i + 1 <= top_; i += 2) {
    uint32_t start = coding_[i];
    uint32_t stop = std::min(coding_[i + 1], columns_);
    for (uint32_t x = start; x < stop;) {
      if ((x & 7) == 0 && x + 8 <= stop) {
        row_[x >> 3] = 0xFF;
        x += 8;
      } else {
        row_[x >> 3] |= uint8_t(0x80 >> (x & 7));
        ++x;
      }
    }
  }
  if (black_is_1_) {
    for (uint32_t i = 0; i < row_bytes_; ++i) row_[i] = uint8_t(~row_[i]);
  }
  window_count_ = row_bytes_;
}

QRESULT DCCITTStream::RestartDecoding() { return Reset(); }

QRESULT DCCITTStream::DecodeMore(bool* ended) {
  window_base_ += window_count_;
  window_count_ = 0;
  QRESULT result = DecodeNextRow();
  *ended = ended_;
  return result;
}

QRESULT DCCITTStream::GetSize(uint32_t*) { return streamErrSizeUnknown; }

}  // namespace pdf
