/*
 * Wraps a file as a reference-counted stream and hands out zero-filled byte ranges inside it.
 * FreeRange records a range as unused, Allocate takes the first one that fits or extends the file,
 * and ReuseRange claims one particular range back. Used entries stay in the list as empty ranges,
 * so its count does not fall when space is reused.
 */
#include "word/model/DStream.h"

#include <cstring>
#include <memory>
#include <new>

namespace word {

// The count starts at 1: the creator holds the first reference and gives it up with Release.
DStream::DStream() : ref_count_(1), free_(nullptr), free_count_(0) {}

DStream::~DStream() { delete[] free_; }

uint32_t DStream::AddRef() {
  ++ref_count_;
  return 0;
}

uint32_t DStream::Release() {
  if (ref_count_ < 1) return 0;
  if (--ref_count_ == 0) delete this;
  return 0;
}

QRESULT DStream::Read(uint32_t count, void* buffer, uint32_t* read) {
  uint32_t got = 0;
  QRESULT result = file_.Read(count, buffer, &got);
  if (read != nullptr) *read = got;
  // The file may report success for a partial read, so the shortfall is turned into an error here;
  // the count is stored first and stays valid.
  if (result == kOk && got < count) result = vfileErrEOF;
  return result;
}

QRESULT DStream::Write(uint32_t count, const void* buffer, uint32_t* written) {
  return file_.Write(count, buffer, written);
}

QRESULT DStream::Seek(int32_t offset, uint32_t origin) {
  return file_.Seek(origin == 1 || origin == 2 ? origin : 0, offset);
}

QRESULT DStream::Tell(uint32_t* position) { return file_.GetPosition(position); }
QRESULT DStream::GetSize(uint32_t* size) { return file_.GetSize(size); }
QRESULT DStream::SetSize(uint32_t size) { return file_.SetSize(size); }
QRESULT DStream::Insert(uint32_t count, const void* bytes) { return file_.InsertBytes(bytes, count); }
QRESULT DStream::Delete(uint32_t count) { return file_.DeleteBytes(count); }

// A block of zeros at a time, so that a long range costs no buffer of its length.
QRESULT DStream::WriteZeros(uint32_t count) {
  static const uint8_t kZeros[4096] = {};
  QRESULT result = kOk;
  while (result == kOk && count != 0) {
    const uint32_t n = count < sizeof kZeros ? count : static_cast<uint32_t>(sizeof kZeros);
    result = file_.Write(n, kZeros, nullptr);
    count -= n;
  }
  return result;
}

// The search takes the first range that is large enough and uses up the whole entry: a request for
// 100 bytes that meets a free range of 512 leaves nothing of it in the list.
QRESULT DStream::Allocate(uint32_t count, uint8_t aligned, uint8_t at_end, uint32_t* offset) {
  if (!at_end) {
    for (uint32_t i = 0; i < free_count_; ++i) {
      Range& range = free_[i];
      // Used entries are empty ranges at 0; without the second test a request for 0 bytes would
      // match one.
      if (range.end - range.start < count || range.end == range.start) continue;
      if (aligned && range.start % 512 != 0) continue;
      uint32_t start = range.start;
      range = Range{0, 0};
      QRESULT result = file_.SeekTo(start);
      if (result == kOk) result = WriteZeros(count);
      if (result == kOk) result = file_.SeekTo(start);
      if (result == kOk && offset != nullptr) *offset = start;
      return result;
    }
  }
  QRESULT result = file_.Seek(2, 0);
  // A file of 1000 bytes is padded by 24, so the new range starts at 1024.
  if (result == kOk && aligned) result = PadToMultiple(512);
  uint32_t start = 0;
  if (result == kOk) result = file_.GetPosition(&start);
  if (result == kOk) result = WriteZeros(count);
  // Writing the zeros moved the position to their end; callers expect to write their record at its
  // start.
  if (result == kOk) result = file_.SeekTo(start);
  if (result == kOk && offset != nullptr) *offset = start;
  return result;
}

// Adds one entry per call without merging neighbours. If the larger array can't be allocated, the
// whole list is dropped: the bytes stay in the file but are no longer offered for reuse.
QRESULT DStream::FreeRange(uint32_t start, uint32_t length) {
  Range* grown = new (std::nothrow) Range[free_count_ + 1];
  if (grown == nullptr) {
    delete[] free_;
    free_ = nullptr;
    free_count_ = 0;
    return vfileErrMemoryError;
  }
  if (free_count_ != 0) std::memcpy(grown, free_, free_count_ * sizeof(Range));
  grown[free_count_] = Range{start, start + length};
  delete[] free_;
  free_ = grown;
  ++free_count_;
  return kOk;
}

// Takes the length before the start, the reverse of FreeRange. Only an exact match is claimed and
// zeroed; without one the call returns kOk and leaves the position alone.
QRESULT DStream::ReuseRange(uint32_t length, uint32_t start) {
  for (uint32_t i = 0; i < free_count_; ++i) {
    Range& range = free_[i];
    if (range.start != start || range.end - range.start != length || length == 0) continue;
    range = Range{0, 0};
    QRESULT result = file_.SeekTo(start);
    if (result == kOk) result = WriteZeros(length);
    if (result == kOk) result = file_.SeekTo(start);
    return result;
  }
  return kOk;
}

QRESULT DStream::PadToMultiple(uint32_t block_size) {
  QRESULT result = file_.Seek(2, 0);
  uint32_t size = 0;
  if (result == kOk) result = file_.GetSize(&size);
  // The zero test must come before the remainder, which would otherwise divide by zero.
  if (result != kOk || block_size == 0 || size % block_size == 0) return result;
  return WriteZeros(block_size - size % block_size);
}

}  // namespace word
