// PDFText: the byte text of a PDF object: a short inline buffer, a heap buffer beyond it that
// at least doubles when it grows (so that a long token costs copies in proportion to its
// length), always followed by a zero byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pdf {

template <uint32_t kInline, uint32_t kStep>
class PDFText {
 public:
  PDFText() : inline_(), data_(inline_), capacity_(kInline), length_(0) {}
  ~PDFText() { Free(); }
  PDFText(const PDFText&) = delete;
  PDFText& operator=(const PDFText&) = delete;

  // Back to the empty inline buffer.
  void Clear() {
    Free();
    std::memset(inline_, 0, sizeof(inline_));
    length_ = 0;
  }
  // False when the heap buffer cannot grow.
  bool Append(uint8_t byte) {
    if (length_ + 1 >= capacity_ && !Grow()) return false;
    data_[length_++] = byte;
    data_[length_] = 0;
    return true;
  }
  void Truncate(uint32_t length) {
    if (length < length_) {
      length_ = length;
      data_[length_] = 0;
    }
  }
  const uint8_t* Bytes() const { return data_; }
  uint8_t* MutableBytes() { return data_; }
  const char* Text() const { return reinterpret_cast<const char*>(data_); }
  uint32_t Length() const { return length_; }

 private:
  bool Grow() {
    if (capacity_ > UINT32_MAX / 2) return false;
    uint32_t capacity = capacity_ * 2 > capacity_ + kStep ? capacity_ * 2 : capacity_ + kStep;
    auto* grown = static_cast<uint8_t*>(data_ == inline_ ? std::malloc(capacity)
                                                         : std::realloc(data_, capacity));
    if (grown == nullptr) return false;
    if (data_ == inline_) std::memcpy(grown, inline_, length_ + 1);
    data_ = grown;
    capacity_ = capacity;
    return true;
  }
  void Free() {
    if (data_ != inline_) std::free(data_);
    data_ = inline_;
    capacity_ = kInline;
  }

  uint8_t inline_[kInline];
  uint8_t* data_;
  uint32_t capacity_;
  uint32_t length_;
};

}  // namespace pdf
