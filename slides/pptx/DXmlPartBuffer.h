// DXmlPartBuffer: a buffered window over a part stream.  Reads refill the buffer in chunks of
// the fill size, which leaves the rest of the buffer free, so that inserts and deletes inside
// it are made in memory; a flush writes the buffer back with one shift of the stream's tail.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IQrnShiftStream;

namespace slides {

class DXmlPartBuffer {
 public:
  // A window length standing for "up to the stream's end".
  static constexpr uint32_t kToStreamEnd = 0x7FFF7FFF;
  static constexpr uint32_t kDefaultCapacity = 4096;
  static constexpr uint32_t kDefaultFillPercentage = 90;
  static constexpr uint32_t kMinCapacity = 512;
  static constexpr uint32_t kMaxCapacity = 40960;
  // The block through which ShiftStreamTail moves bytes.
  static constexpr uint32_t kShiftBlock = 32768;

  DXmlPartBuffer() = default;
  ~DXmlPartBuffer() { Release(); }
  DXmlPartBuffer(const DXmlPartBuffer&) = delete;
  DXmlPartBuffer& operator=(const DXmlPartBuffer&) = delete;

  // The stream is not owned.  A capacity of kToStreamEnd means kMaxCapacity; others are
  // clamped to kMinCapacity..kMaxCapacity.
  QRESULT Init(IQrnShiftStream* stream, uint32_t window_start, uint32_t length,
               uint32_t capacity, uint32_t fill_percentage);
  // Origin 1 counts from the current position, anything else from the window start.
  QRESULT Seek(uint32_t origin, int32_t offset);
  // *count is reduced to the bytes read; reading at the window's end gives 0 and success.
  QRESULT Read(void* destination, uint32_t* count);
  QRESULT ReadBytes(void* destination, uint32_t count);
  // At the position: it ends after the inserted bytes, or stays where the removed ones were.
  QRESULT Insert(uint32_t count, const void* bytes);
  QRESULT Delete(uint32_t count);
  QRESULT Flush();
  uint32_t Tell() const { return buffer_start_ + position_; }
  void Release();

  uint32_t capacity() const { return capacity_; }
  uint32_t fill_size() const { return fill_size_; }
  uint32_t length() const { return length_; }
  uint32_t buffer_start() const { return buffer_start_; }
  uint32_t valid() const { return valid_; }
  uint8_t dirty() const { return dirty_; }

 private:
  // Moves the bytes from the stream's position to its end by distance, the position kept.
  QRESULT ShiftStreamTail(int32_t distance);
  QRESULT Refill(uint8_t move_back);
  QRESULT WindowEnd(uint32_t* end);

  IQrnShiftStream* stream_ = nullptr;
  uint32_t window_start_ = 0;
  uint32_t length_ = kToStreamEnd;
  uint8_t* buffer_ = nullptr;
  uint32_t capacity_ = kDefaultCapacity;
  uint32_t fill_percentage_ = kDefaultFillPercentage;
  uint32_t fill_size_ = 0;
  uint32_t valid_ = 0;
  uint32_t loaded_ = 0;
  uint32_t buffer_start_ = 0;
  uint32_t position_ = 0;
  uint8_t dirty_ = 0;
  uint8_t backward_ = 0;
};

}  // namespace slides
