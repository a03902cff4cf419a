/*
 * Buffers reads and edits of a window of a stream, with offsets counted from the window's start.
 * Read copies from the buffer and refills it when it runs out; Insert and Delete change the buffer
 * when the edit fits and otherwise go to the stream itself. loaded_ is the number of stream bytes
 * the buffer stands for and valid_ the number it now holds, so Flush shifts the stream's tail by
 * their difference before writing the buffer back. Init must come first, and edits still in the
 * buffer need a Flush to reach the stream.
 */
#include "slides/pptx/DXmlPartBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "common/IQrnShiftStream.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/XmlPartErrors.h"

namespace slides {

QRESULT DXmlPartBuffer::Init(IQrnShiftStream* stream, uint32_t window_start, uint32_t length,
                             uint32_t capacity, uint32_t fill_percentage) {
  Release();
  stream_ = stream;
  window_start_ = window_start;
  length_ = length;
  capacity_ = capacity == kToStreamEnd ? kMaxCapacity
                                       : std::clamp(capacity, kMinCapacity, kMaxCapacity);
  fill_percentage_ = std::min<uint32_t>(fill_percentage, 100);
  // Filling less than the capacity leaves room for inserts: with a capacity_ of 8000 and 75
  // percent, a refill reads at most 6000 bytes and 2000 more can be inserted without touching the
  // stream.
  fill_size_ = capacity_ * fill_percentage_ / 100;
  valid_ = loaded_ = buffer_start_ = position_ = 0;
  dirty_ = backward_ = 0;
  buffer_ = static_cast<uint8_t*>(std::malloc(capacity_));
  return buffer_ != nullptr ? kOk : lndmErrMemoryError;
}

// Nothing is written here, so edits made since the last Flush go with the buffer.
void DXmlPartBuffer::Release() {
  std::free(buffer_);
  buffer_ = nullptr;
  position_ = 0;
}

QRESULT DXmlPartBuffer::WindowEnd(uint32_t* end) {
  if (length_ != kToStreamEnd) {
    *end = window_start_ + length_;
    return kOk;
  }
  // An open window ends where the stream does, so its size is asked for each time.
  return stream_->GetSize(end);
}

// Moves the bytes from the stream's current position to its end by distance and puts the position
// back. The caller must seek to the start of the tail first, and must cut the stream itself after
// a move down.
QRESULT DXmlPartBuffer::ShiftStreamTail(int32_t distance) {
  uint32_t p = 0, e = 0;
  QRESULT rc = stream_->Tell(&p);
  if (rc == kOk) rc = stream_->GetSize(&e);
  if (rc != kOk) return rc;
  if (p >= e || distance == 0) return kOk;
  if (int64_t{p} + distance < 0) return partBufferErrOffset;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(kShiftBlock));
  if (block == nullptr) return partBufferErrNoMemory;
  // Moving up starts with the last chunk and moving down with the first, so that no chunk
  // is overwritten before it has been read.
  const uint32_t total = e - p;
  uint32_t done = 0;
  while (rc == kOk && done < total) {
    const uint32_t chunk = std::min(kShiftBlock, total - done);
    const uint32_t from = distance > 0 ? e - done - chunk : p + done;
    uint32_t got = 0, put = 0;
    rc = stream_->Seek(int32_t(from), 0);
    if (rc == kOk) rc = stream_->Read(chunk, block, &got);
    if (rc == kOk && got != chunk) rc = partBufferErrOffset;
    if (rc == kOk) rc = stream_->Seek(int32_t(int64_t{from} + distance), 0);
    if (rc == kOk) rc = stream_->Write(chunk, block, &put);
    done += chunk;
  }
  std::free(block);
  QRESULT back = stream_->Seek(int32_t(p), 0);
  return rc != kOk ? rc : back;
}

// On success the buffer is empty and buffer_start_ stands just after the bytes it held, not at the
// reader's position. Callers that need the old position must take it beforehand. On failure the
// buffer and its edits are kept.
QRESULT DXmlPartBuffer::Flush() {
  if (stream_ == nullptr) return kOk;
  QRESULT rc = kOk;
  if (dirty_ && valid_ != loaded_) {
    // With loaded_ 100 and valid_ 130 the tail moves up 30 bytes, since writing the buffer first
    // would overwrite them. With valid_ 80 it moves down 20, and the 20 bytes left over at the end
    // are cut off by SetSize.
    const int32_t growth = int32_t(int64_t{valid_} - loaded_);
    rc = stream_->Seek(int32_t(window_start_ + buffer_start_ + loaded_), 0);
    if (rc == kOk) rc = ShiftStreamTail(growth);
    if (rc == kOk && growth < 0) {
      uint32_t size = 0;
      rc = stream_->GetSize(&size);
      if (rc == kOk) rc = stream_->SetSize(uint32_t(int64_t{size} + growth));
    }
  }
  if (rc == kOk) {
    if (dirty_) {
      rc = stream_->Seek(int32_t(window_start_ + buffer_start_), 0);
      uint32_t written = 0;
      if (rc == kOk && valid_ != 0) rc = stream_->Write(valid_, buffer_, &written);
    } else {
      rc = stream_->Seek(int32_t(window_start_ + buffer_start_ + valid_), 0);
    }
  }
  uint32_t at = 0;
  if (rc == kOk) rc = stream_->Tell(&at);
  if (rc != kOk) return rc;
  buffer_start_ = at - window_start_;
  position_ = valid_ = loaded_ = 0;
  dirty_ = backward_ = 0;
  return kOk;
}

QRESULT DXmlPartBuffer::Seek(uint32_t origin, int32_t offset) {
  if (stream_ == nullptr) return generalErrNotInitialized;
  // Origin 1 counts from the current position, any other from the window's start. The target is
  // worked out before Flush changes the fields it depends on.
  const int64_t target =
      origin == 1 ? int64_t{buffer_start_} + position_ + offset : int64_t{offset};
  // A target inside the buffer just moves position_, so pending edits stay unwritten.
  if (target >= buffer_start_ && target < int64_t{buffer_start_} + valid_) {
    position_ = uint32_t(target - buffer_start_);
    return kOk;
  }
  const uint32_t old_start = buffer_start_;
  QRESULT rc = Flush();
  uint32_t size = 0;
  if (rc == kOk) rc = stream_->GetSize(&size);
  if (rc == kOk && (target < 0 || int64_t{size} < window_start_ + target)) {
    rc = partBufferErrOffset;
  }
  if (rc == kOk) rc = stream_->Seek(int32_t(window_start_ + target), 0);
  uint32_t at = 0;
  stream_->Tell(&at);
  // Taken from where the stream really stands, so the empty buffer agrees with it even after a
  // failed seek.
  buffer_start_ = at - window_start_;
  // After a failed flush the buffer is dropped whole: a later flush must not replay it.
  position_ = valid_ = loaded_ = 0;
  dirty_ = 0;
  if (target < old_start) backward_ = 1;
  return rc;
}

QRESULT DXmlPartBuffer::Refill(uint8_t move_back) {
  QRESULT rc = Flush();
  if (rc != kOk) return rc;
  // After a backward seek the byte wanted is put in the middle of the buffer, so that a scan
  // going on backwards finds the bytes before it without a refill per byte.
  if (move_back && buffer_start_ != 0) {
    // With buffer_start_ 1000 and fill_size_ 400, half is 200: the buffer then starts at 800 and
    // the wanted byte is at index 200. Near the window's start, half shrinks to what lies before
    // it.
    const uint32_t half = std::min(buffer_start_, fill_size_ / 2);
    position_ = half;
    buffer_start_ -= half;
    rc = stream_->Seek(int32_t(window_start_ + buffer_start_), 0);
    if (rc != kOk) return rc;
  }
  uint32_t end = 0;
  rc = WindowEnd(&end);
  if (rc != kOk) return rc;
  const uint64_t from = uint64_t{window_start_} + buffer_start_;
  const uint32_t wanted = from < end ? uint32_t(std::min<uint64_t>(end - from, fill_size_)) : 0;
  uint32_t got = 0;
  if (wanted != 0) rc = stream_->Read(wanted, buffer_, &got);
  loaded_ = valid_ = got;
  // A short read can end before the wanted byte; position_ then equals valid_ and Read stops.
  if (position_ > valid_) position_ = valid_;
  return rc;
}

// *count is the wanted size on entry and the copied size on return. Reaching the window's end is
// no error: the result is kOk with a smaller count.
QRESULT DXmlPartBuffer::Read(void* destination, uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  if (stream_ == nullptr || buffer_ == nullptr || (destination == nullptr && *count != 0)) {
    *count = 0;
    return generalErrInvalidParameter;
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint32_t wanted = *count;
  uint32_t copied = 0;
  uint8_t move_back = backward_;
  QRESULT rc = kOk;
  while (copied < wanted) {
    if (position_ >= valid_) {
      uint32_t end = 0;
      rc = WindowEnd(&end);
      if (rc != kOk) break;
      if (uint64_t{window_start_} + buffer_start_ + position_ >= end) break;
      rc = Refill(move_back);
      // The centred refill serves the first one after a backward seek; later ones in the same call
      // go on forwards.
      move_back = 0;
      if (rc != kOk || position_ >= valid_) break;
    }
    const uint32_t n = std::min(valid_ - position_, wanted - copied);
    std::memcpy(out + copied, buffer_ + position_, n);
    position_ += n;
    copied += n;
  }
  *count = copied;
  backward_ = 0;
  return rc;
}

QRESULT DXmlPartBuffer::ReadBytes(void* destination, uint32_t count) {
  // The count is a local copy, so a short read is not reported to the caller.
  return Read(destination, &count);
}

QRESULT DXmlPartBuffer::Insert(uint32_t count, const void* bytes) {
  if (count == 0 || bytes == nullptr) return kOk;
  if (stream_ == nullptr || buffer_ == nullptr) return generalErrNotInitialized;
  QRESULT rc = kOk;
  if (uint64_t{valid_} + count <= capacity_) {
    // With valid_ 10, position_ 4 and count 3, bytes 4 to 9 move to 7 to 12 and position_ becomes
    // 7, after the new bytes. The stream is unchanged until Flush.
    std::memmove(buffer_ + position_ + count, buffer_ + position_, valid_ - position_);
    std::memcpy(buffer_ + position_, bytes, count);
    valid_ += count;
    position_ += count;
    dirty_ = 1;
  } else {
    // The position is saved because Flush moves it to the end of the buffered bytes.
    const uint32_t at = Tell();
    rc = Flush();
    if (rc == kOk) rc = stream_->Seek(int32_t(window_start_ + at), 0);
    if (rc == kOk) rc = stream_->Insert(count, bytes);
    if (rc == kOk) rc = Seek(0, int32_t(at + count));
  }
  // A window of fixed length grows with its content, otherwise its last bytes would fall outside
  // WindowEnd.
  if (rc == kOk && length_ != kToStreamEnd) length_ += count;
  backward_ = 0;
  return rc;
}

QRESULT DXmlPartBuffer::Delete(uint32_t count) {
  if (count == 0) return kOk;
  if (stream_ == nullptr || buffer_ == nullptr) return generalErrNotInitialized;
  QRESULT rc = kOk;
  if (uint64_t{position_} + count <= valid_) {
    std::memmove(buffer_ + position_, buffer_ + position_ + count, valid_ - position_ - count);
    valid_ -= count;
    dirty_ = 1;
  } else {
    const uint32_t at = Tell();
    rc = Flush();
    if (rc == kOk) rc = stream_->Seek(int32_t(window_start_ + at), 0);
    if (rc == kOk) rc = stream_->Delete(count);
    if (rc == kOk) {
      // Flush left buffer_start_ beyond this point; setting it back keeps Seek from taking the
      // move for a backward scan.
      buffer_start_ = at;
      rc = Seek(0, int32_t(at));
    }
  }
  if (valid_ == 0) position_ = 0;
  // The min keeps the unsigned length from wrapping below zero.
  if (rc == kOk && length_ != kToStreamEnd) length_ -= std::min(count, length_);
  return rc;
}

}  // namespace slides
