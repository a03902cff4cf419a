/*
 * Keeps one buffered stretch of a stream region in memory, so that small reads and edits need not
 * each reach the stream. The logical position is window_start_ + cursor_, counted from base_.
 * loaded_length_ is how many stream bytes the window stands for and window_length_ how many it
 * holds now; FlushWindow turns their difference into a move of the stream's tail. Init must
 * succeed before the cache is used, and the window must be flushed before destruction if its edits
 * are to reach the stream.
 */
#include "word/model/DByteCache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/VFileErrors.h"
#include "word/model/ModelErrors.h"

namespace word {

// Until Init runs there is no buffer and no stream. The default threshold is 4096 * 90 / 100 =
// 3686 bytes, less than the buffer, so a freshly filled window has room for insertions.
DByteCache::DByteCache()
    : stream_(nullptr),
      base_(0),
      limit_(kOpen),
      buffer_(nullptr),
      buffer_size_(4096),
      fill_percentage_(90),
      threshold_(4096 * 90 / 100),
      window_length_(0),
      loaded_length_(0),
      window_start_(0),
      cursor_(0),
      dirty_(0),
      backward_(0),
      owner_id_(kNotSet),
      maximum_(kMaximumBufferSize),
      registry_(nullptr),
      size_message_(nullptr),
      shift_message_(nullptr) {}

// Does not write back: bytes still in a dirty window are lost here.
DByteCache::~DByteCache() {
  delete[] buffer_;
  if (size_message_ != nullptr) size_message_->Release();
  if (shift_message_ != nullptr) shift_message_->Release();
}

// Can be called again on the same object, letting go of the old buffer and messages. A dirty
// window is then forgotten without being written, so flush before a second call.
QRESULT DByteCache::Init(IQrnShiftStream* stream, DListenerRegistry* registry, uint32_t owner_id,
                         uint32_t base, uint32_t limit, uint32_t buffer_size,
                         uint32_t fill_percentage) {
  stream_ = stream;
  registry_ = registry;
  owner_id_ = owner_id;
  base_ = base;
  limit_ = limit;
  // kOpen asks for the largest buffer; other sizes are brought into 512 to 40960 bytes, so 100
  // becomes 512 and 100000 becomes 40960.
  if (buffer_size == kOpen) {
    buffer_size = maximum_;
  } else {
    buffer_size = std::min(std::max<uint32_t>(buffer_size, 512), maximum_);
  }
  buffer_size_ = buffer_size;
  fill_percentage_ = std::min<uint32_t>(fill_percentage, 100);
  // At least 1, because a fill percentage of 0 would otherwise make Read and FillWindow ask for
  // zero bytes.
  threshold_ = std::max<uint32_t>(buffer_size_ * fill_percentage_ / 100, 1);
  delete[] buffer_;
  buffer_ = new (std::nothrow) uint8_t[buffer_size_];
  if (buffer_ == nullptr) return modelErrOutOfMemory;
  if (size_message_ != nullptr) size_message_->Release();
  if (shift_message_ != nullptr) shift_message_->Release();
  size_message_ = new (std::nothrow) DSizeNotifyMessage(stream, owner_id);
  shift_message_ = new (std::nothrow) DShiftNotifyMessage(stream, owner_id);
  if (size_message_ == nullptr || shift_message_ == nullptr) return modelErrOutOfMemory;
  ResetWindowAt(0);
  return kOk;
}

// Changes only the bookkeeping, not the stream or the buffer. Unsaved bytes are forgotten, so a
// dirty window has to be written first. The logical position becomes start.
void DByteCache::ResetWindowAt(uint32_t start) {
  window_start_ = start;
  cursor_ = 0;
  window_length_ = 0;
  loaded_length_ = 0;
  dirty_ = 0;
  backward_ = 0;
}

QRESULT DByteCache::Broadcast(DStoreNotifyMessage* message, int32_t distance) {
  // Without a registry the cache still works and the announcements simply drop out.
  if (registry_ == nullptr || message == nullptr) return kOk;
  // The base tells which region changed, not at which byte; OnShift compares bases with it.
  message->position = base_;
  message->distance = distance;
  return registry_->Broadcast(kStoreChannel, message);
}

// Gives an absolute stream offset, in 64 bits so that base plus limit cannot wrap. An open region
// runs to the end of the stream, so the size is asked for on each call.
QRESULT DByteCache::RegionEnd(uint64_t* end) {
  if (limit_ != kOpen) {
    *end = uint64_t{base_} + limit_;
    return kOk;
  }
  uint32_t size = 0;
  QRESULT result = stream_->GetSize(&size);
  *end = size;
  return result;
}

// A base at or past the end gives 0 rather than a wrapped difference.
QRESULT DByteCache::GetRegionLength(uint32_t* length) {
  uint64_t end = 0;
  QRESULT result = RegionEnd(&end);
  *length = end > base_ ? static_cast<uint32_t>(end - base_) : 0;
  return result;
}

// Moves the bytes from the stream's position to its end by delta with the stream's own
// insertion and deletion, once per change: a package store then moves only the segment the
// position lies in, where a copy through here read and rewrote the whole rest of the stream
// chunk by chunk.  Moving up, the gap keeps the bytes it held (they are inserted again), so the
// stream is exactly as the copy left it; moving down, the stream also ends |delta| bytes
// earlier, and is left at the tail's new start.
QRESULT DByteCache::ShiftStreamTail(int32_t delta) {
  uint32_t from = 0;
  uint32_t size = 0;
  QRESULT result = stream_->Tell(&from);
  if (result == kOk) result = stream_->GetSize(&size);
  if (result != kOk || delta == 0) return result;
  if (int64_t{from} + delta < 0) return modelErrOffset;
  if (delta < 0) {
    uint32_t to = static_cast<uint32_t>(int64_t{from} + delta);
    result = stream_->Seek(static_cast<int32_t>(to), 0);
    if (result == kOk) result = stream_->Delete(static_cast<uint32_t>(-delta));
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(to), 0);
    return result;
  }
  // With no tail there is nothing to move, and the stream keeps its length.
  uint32_t count = size > from ? size - from : 0;
  if (count == 0) return kOk;
  uint32_t gap = static_cast<uint32_t>(delta);
  // Zeroed, because a tail shorter than the gap fills only part of it. With a 10-byte tail at 100
  // and a delta of 4, bytes 100 to 103 are read and inserted again at 100, so the old tail starts
  // at 104.
  std::unique_ptr<uint8_t[]> held(new (std::nothrow) uint8_t[gap]());
  if (held == nullptr) return modelErrOutOfMemory;
  // The counts are asked for: a file stream refuses a transfer without one.
  uint32_t kept = std::min(count, gap);
  uint32_t done = 0;
  result = stream_->Read(kept, held.get(), &done);
  if (result == kOk && done != kept) result = modelErrOffset;
  if (result == kOk) result = stream_->Seek(static_cast<int32_t>(from), 0);
  if (result == kOk) result = stream_->Insert(gap, held.get());
  if (result == kOk) result = stream_->Seek(static_cast<int32_t>(from), 0);
  return result;
}

// Writes a dirty window back and leaves an empty window at the old one's end. The position moves
// to that end, so callers that need the old position save it first. On failure the window is kept.
QRESULT DByteCache::FlushWindow() {
  QRESULT result = kOk;
  if (stream_ == nullptr) return 0x07370003;
  uint32_t end = window_start_ + window_length_;
  if (!dirty_) {
    // A region placed past the stream's end (an absent table) leaves the stream alone: seeking
    // there would grow it.
    uint32_t size = 0;
    result = stream_->GetSize(&size);
    if (result == kOk && uint64_t{base_} + end <= size) {
      result = stream_->Seek(static_cast<int32_t>(base_ + end), 0);
    }
  } else {
    // The stream still holds loaded_length_ bytes here, so the tail starts after those. With 100
    // loaded and 120 held, delta is 20: the tail moves up by 20, then the 120 bytes cover the old
    // 100 and the gap. Writing before the move would overwrite the first 20 bytes of the tail.
    if (window_length_ != loaded_length_) {
      int32_t delta = static_cast<int32_t>(window_length_) - static_cast<int32_t>(loaded_length_);
      result = Broadcast(size_message_, delta);
      if (result == kOk) {
        result = stream_->Seek(static_cast<int32_t>(base_ + window_start_ + loaded_length_), 0);
      }
      if (result == kOk) result = ShiftStreamTail(delta);
      if (result == kOk) result = Broadcast(shift_message_, delta);
    }
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(base_ + window_start_), 0);
    if (result == kOk && window_length_ != 0) {
      uint32_t written = 0;
      result = stream_->Write(window_length_, buffer_, &written);
      if (result == kOk && written != window_length_) result = modelErrOffset;
    }
  }
  if (result != kOk) return result;
  ResetWindowAt(end);
  return kOk;
}

// The position goes back to 0, so seek before the next read or write.
QRESULT DByteCache::DropWindow() {
  QRESULT result = FlushWindow();
  if (result == kOk) ResetWindowAt(0);
  return result;
}

// Loads at most threshold_ bytes from window_start_ over whatever the buffer holds, so unsaved
// bytes must be flushed before the call. Past the stream's end it reads nothing and the window is
// empty.
QRESULT DByteCache::FillWindow() {
  uint32_t size = 0;
  QRESULT result = stream_->GetSize(&size);
  if (result != kOk) return result;
  uint64_t at = uint64_t{base_} + window_start_;
  uint32_t n = at < size ? static_cast<uint32_t>(std::min<uint64_t>(size - at, threshold_)) : 0;
  uint32_t got = 0;
  result = stream_->Seek(static_cast<int32_t>(at), 0);
  if (result == kOk && n != 0) result = stream_->Read(n, buffer_, &got);
  cursor_ = 0;
  window_length_ = got;
  loaded_length_ = got;
  return result;
}

// A target inside the window only moves the cursor. Otherwise the window is written back and an
// empty one is placed at the target; its bytes are not loaded until Read needs them.
QRESULT DByteCache::Seek(uint32_t origin, int32_t offset) {
  int64_t target = 0;
  bool shortcut = true;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1) {
    target = int64_t{window_start_} + cursor_ + offset;
  } else {
    target = offset;
    shortcut = false;
  }
  // A dirty window with room left also keeps a cursor at its end, so that a table growing
  // entry by entry at its end (seek to the end, open room, write) moves the rest of the stream
  // once per write-back rather than once per entry.
  int64_t window_end = int64_t{window_start_} + window_length_;
  bool at_open_end = dirty_ && window_length_ != 0 && window_length_ < buffer_size_ && target == window_end;
  if (shortcut && target >= window_start_ && (target < window_end || at_open_end)) {
    cursor_ = static_cast<uint32_t>(target - window_start_);
    return kOk;
  }
  // Saved before the flush, which moves window_start_ to the window's end.
  uint32_t old_start = window_start_;
  QRESULT result = FlushWindow();
  if (result != kOk) return result;
  uint32_t size = 0;
  result = stream_->GetSize(&size);
  if (result != kOk) return result;
  // Checked after the flush, since the write-back can change the stream's size. The very end is
  // allowed, so that a following write can append.
  if (target < 0 || base_ + target > size) return modelErrOffset;
  result = stream_->Seek(static_cast<int32_t>(base_ + target), 0);
  if (result != kOk) return result;
  ResetWindowAt(static_cast<uint32_t>(target));
  // Set after the reset, which clears it. It tells the next Read to load some bytes before the
  // target as well.
  if (target < old_start) backward_ = 1;
  return kOk;
}

// Flushes while base_ still holds the old value, because the write-back computes its stream
// offsets from it.
QRESULT DByteCache::SetBase(uint32_t offset) {
  QRESULT result = FlushWindow();
  if (result == kOk) result = stream_->Seek(static_cast<int32_t>(offset), 0);
  if (result != kOk) return result;
  base_ = offset;
  ResetWindowAt(0);
  return kOk;
}

QRESULT DByteCache::LoadBase(uint32_t offset) {
  if (stream_ == nullptr) return 0x07370003;
  if (dirty_) {
    QRESULT result = FlushWindow();
    if (result != kOk) return result;
  }
  base_ = offset;
  ResetWindowAt(0);
  return FillWindow();
}

// Takes a stream offset but stores a length: base 1000 and end 1600 give a limit of 600. A later
// shift of base_ thus moves both ends of the region.
QRESULT DByteCache::SetLimit(uint32_t end_offset) {
  if (limit_ != kOpen) {
    QRESULT result = FlushWindow();
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(base_), 0);
    if (result != kOk) return result;
    ResetWindowAt(0);
  }
  limit_ = end_offset == kOpen ? kOpen : end_offset - base_;
  return kOk;
}

void DByteCache::OnShift(uint32_t position, int32_t distance) {
  // Strictly greater, so the region that sent the message, whose base equals position, does not
  // move itself.
  if (base_ > position) base_ = static_cast<uint32_t>(int64_t{base_} + distance);
}

// Serves what the window holds and refills it as often as needed. A short count with kOk means
// that the region or the stream ended first; on failure count is what was copied so far.
QRESULT DByteCache::Read(void* buffer, uint32_t* count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t want = *count;
  uint32_t copied = 0;
  bool reach_back = backward_ != 0;
  QRESULT result = kOk;
  while (copied < want) {
    if (cursor_ < window_length_) {
      uint32_t n = std::min(want - copied, window_length_ - cursor_);
      std::memcpy(out + copied, buffer_ + cursor_, n);
      cursor_ += n;
      copied += n;
      continue;
    }
    uint64_t end = 0;
    result = RegionEnd(&end);
    if (result != kOk) break;
    uint64_t logical = uint64_t{base_} + window_start_ + cursor_;
    if (logical >= end) break;
    result = FlushWindow();
    if (result != kOk) break;
    uint32_t back = 0;
    // After a backward jump the window starts up to half a threshold before the target, so that
    // further steps back stay in memory. For a target of 5000 and a threshold of 3686, back is
    // 1843, the window starts at 3157 and the cursor is put at 1843, which is position 5000 again.
    if (reach_back && window_start_ != 0) {
      back = std::min(window_start_, threshold_ / 2);
      window_start_ -= back;
      result = stream_->Seek(static_cast<int32_t>(base_ + window_start_), 0);
      if (result != kOk) break;
    }
    reach_back = false;
    if (uint64_t{base_} + window_start_ >= end) break;
    result = stream_->Seek(static_cast<int32_t>(base_ + window_start_), 0);
    if (result != kOk) break;
    uint64_t available = end - (uint64_t{base_} + window_start_);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, threshold_));
    uint32_t got = 0;
    result = stream_->Read(n, buffer_, &got);
    window_length_ = got;
    loaded_length_ = got;
    cursor_ = std::min(back, got);
    if (result == vfileErrEOF) result = kOk;
    if (result != kOk) break;
    if (got <= back) break;  // the stream ends before the region does
  }
  *count = copied;
  backward_ = 0;
  return result;
}

QRESULT DByteCache::ReadBytes(void* buffer, uint32_t count) { return Read(buffer, &count); }

namespace {

// Builds the value from the last byte down, so the bytes 34 12 give 0x1234 whatever the host's
// byte order. On an error or a short read the caller's value is untouched.
template <class T>
QRESULT ReadLittle(DByteCache* cache, T* value) {
  uint8_t bytes[sizeof(T)];
  uint32_t count = sizeof(T);
  QRESULT result = cache->Read(bytes, &count);
  if (result != kOk) return result;
  if (count != sizeof(T)) return vfileErrEOF;
  T v = 0;
  for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | bytes[i]);
  *value = v;
  return kOk;
}

template <class T>
QRESULT WriteLittle(DByteCache* cache, T value) {
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return cache->WriteBytes(bytes, sizeof(T));
}

}  // namespace

QRESULT DByteCache::ReadUInt8(uint8_t* value) { return ReadLittle(this, value); }
QRESULT DByteCache::ReadUInt16(uint16_t* value) { return ReadLittle(this, value); }
QRESULT DByteCache::ReadUInt32(uint32_t* value) { return ReadLittle(this, value); }

// Both values are read before either is stored, so a failure on the second leaves both outputs
// alone.
QRESULT DByteCache::ReadUInt32Pair(uint32_t* first, uint32_t* second) {
  uint32_t a = 0;
  uint32_t b = 0;
  QRESULT result = ReadUInt32(&a);
  if (result == kOk) result = ReadUInt32(&b);
  if (result != kOk) return result;
  *first = a;
  *second = b;
  return kOk;
}

// Away from the limit, bytes overwrite what the region holds; at the limit they lengthen the
// region.
QRESULT DByteCache::Write(const void* buffer, uint32_t* count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t n = *count;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t logical = window_start_ + cursor_;
    // Every byte stored marks the window, so that a write-back in the middle keeps it.
    if (limit_ == kOpen || logical != limit_) {
      if (cursor_ >= buffer_size_) {
        dirty_ = 1;
        QRESULT result = FlushWindow();
        if (result != kOk) return result;
      }
      // Growing the window here still means overwriting, so both lengths rise together and the
      // write-back moves no tail.
      if (cursor_ == window_length_) {
        ++window_length_;
        ++loaded_length_;
      }
      buffer_[cursor_++] = in[i];
    } else {
      if (window_length_ >= buffer_size_) {
        dirty_ = 1;
        QRESULT result = FlushWindow();
        if (result != kOk) return result;
      }
      buffer_[cursor_] = in[i];
      // loaded_length_ stays behind, so the write-back makes room ahead of whatever follows the
      // region. Writing 4 bytes at a limit of 600 gives a limit of 604 and a difference of 4
      // between the lengths, if they were equal before.
      ++window_length_;
      ++cursor_;
      ++limit_;
    }
    dirty_ = 1;
  }
  *count = n;
  backward_ = 0;
  dirty_ = 1;
  return kOk;
}

QRESULT DByteCache::WriteBytes(const void* buffer, uint32_t count) { return Write(buffer, &count); }
QRESULT DByteCache::WriteUInt8(uint8_t value) { return WriteLittle(this, value); }
QRESULT DByteCache::WriteUInt16(uint16_t value) { return WriteLittle(this, value); }
QRESULT DByteCache::WriteUInt32(uint32_t value) { return WriteLittle(this, value); }

// A negative delta removes the bytes just before the cursor; a positive one opens room at the
// cursor, which stays in front of it. The room holds leftover bytes until the caller writes there.
QRESULT DByteCache::ResizeAtCursor(int32_t delta) {
  if (delta == 0) return kOk;
  // The removed bytes must lie wholly in the window: at cursor 10, a delta of -4 puts the cursor
  // at 6, while -12 goes through the stream.
  if (delta < 0 && int64_t{cursor_} + delta >= 0) {
    uint32_t gap = static_cast<uint32_t>(-delta);
    std::memmove(buffer_ + cursor_ - gap, buffer_ + cursor_, window_length_ - cursor_);
    window_length_ -= gap;
    cursor_ -= gap;
    dirty_ = 1;
  } else if (delta > 0 && uint64_t{window_length_} + delta < buffer_size_) {
    std::memmove(buffer_ + cursor_ + delta, buffer_ + cursor_, window_length_ - cursor_);
    window_length_ += delta;
    dirty_ = 1;
  } else {
    // Taken before the flush, which moves the position; the final Seek returns to p, or to p +
    // delta after a removal.
    uint32_t p = window_start_ + cursor_;
    if (int64_t{p} + delta < 0) return modelErrOffset;
    QRESULT result = FlushWindow();
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(base_ + p), 0);
    if (result == kOk) result = ShiftStreamTail(delta);
    if (result == kOk) result = Broadcast(size_message_, delta);
    if (result == kOk) result = Broadcast(shift_message_, delta);
    if (limit_ != kOpen) limit_ = static_cast<uint32_t>(int64_t{limit_} + delta);
    if (result == kOk) result = Seek(0, static_cast<int32_t>(delta < 0 ? p + delta : p));
    return result;
  }
  if (window_length_ == 0) cursor_ = 0;
  if (limit_ != kOpen) limit_ = static_cast<uint32_t>(int64_t{limit_} + delta);
  return kOk;
}

// Leaves the position after the new bytes, where ResizeAtCursor leaves it before the room it
// opens.
QRESULT DByteCache::InsertBytes(uint32_t count, const void* bytes) {
  if (count == 0 || bytes == nullptr) return kOk;
  QRESULT result = kOk;
  if (uint64_t{window_length_} + count <= buffer_size_) {
    std::memmove(buffer_ + cursor_ + count, buffer_ + cursor_, window_length_ - cursor_);
    std::memcpy(buffer_ + cursor_, bytes, count);
    // loaded_length_ is left as it is, so the next write-back moves the tail by count.
    window_length_ += count;
    cursor_ += count;
    dirty_ = 1;
    if (limit_ != kOpen) limit_ += count;
  } else {
    uint32_t p = window_start_ + cursor_;
    result = FlushWindow();
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(base_ + p), 0);
    if (result == kOk) result = stream_->Insert(count, bytes);
    if (result == kOk) result = Broadcast(size_message_, static_cast<int32_t>(count));
    if (result == kOk) result = Broadcast(shift_message_, static_cast<int32_t>(count));
    if (limit_ != kOpen) limit_ += count;
    if (result == kOk) result = Seek(0, static_cast<int32_t>(p + count));
  }
  backward_ = 0;
  return result;
}

// Removes bytes from the cursor onwards, unlike a negative ResizeAtCursor, and leaves the position
// where it was.
QRESULT DByteCache::DeleteBytes(uint32_t count) {
  if (count == 0) return kOk;
  QRESULT result = kOk;
  if (uint64_t{cursor_} + count <= window_length_) {
    std::memmove(buffer_ + cursor_, buffer_ + cursor_ + count, window_length_ - cursor_ - count);
    window_length_ -= count;
    dirty_ = 1;
  } else {
    uint32_t p = window_start_ + cursor_;
    result = FlushWindow();
    if (result == kOk) result = stream_->Seek(static_cast<int32_t>(base_ + p), 0);
    if (result == kOk) result = stream_->Delete(count);
    if (result == kOk) result = Broadcast(size_message_, -static_cast<int32_t>(count));
    if (result == kOk) result = Broadcast(shift_message_, -static_cast<int32_t>(count));
    if (result == kOk) result = Seek(0, static_cast<int32_t>(p));
  }
  if (window_length_ == 0) cursor_ = 0;
  if (limit_ != kOpen) limit_ = limit_ >= count ? limit_ - count : 0;
  return result;
}

QRESULT DByteCache::MoveBlock(int32_t distance, uint32_t count) {
  if (distance == 0 || count == 0) return kOk;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[buffer_size_]);
  if (block == nullptr) return modelErrOutOfMemory;
  uint32_t start = GetPosition();
  uint32_t chunk = std::min(buffer_size_, count);
  uint32_t left = count;
  QRESULT result = kOk;
  while (left != 0 && result == kOk) {
    uint32_t n = std::min(chunk, left);
    // Overlapping ranges need the copy to start at the end that the block moves towards, or later
    // chunks would be overwritten before they are read. For 10000 bytes at 0 and chunks of 4096,
    // moving up reads from 5904, 1808 and 0; moving down reads from 0, 4096 and 8192.
    uint32_t source = distance > 0 ? start + left - n : start + (count - left);
    uint32_t got = n;
    result = Seek(0, static_cast<int32_t>(source));
    if (result == kOk) result = Read(block.get(), &got);
    if (result == kOk) result = Seek(0, static_cast<int32_t>(int64_t{source} + distance));
    if (result == kOk) result = WriteBytes(block.get(), got);
    left -= n;
  }
  // The position is restored even after a failure, and the first error is the one returned.
  QRESULT back = Seek(0, static_cast<int32_t>(start));
  return result != kOk ? result : back;
}

QRESULT DByteCache::SetBufferSize(uint32_t size) {
  size = std::min(size, maximum_);
  if (size == buffer_size_) return kOk;
  // Written back first, since the new buffer does not take over the old bytes.
  QRESULT result = FlushWindow();
  if (result != kOk) return result;
  if (size == 0) size = 1;
  // Allocated before the old buffer is freed, so running out of memory leaves the old one in
  // place.
  uint8_t* grown = new (std::nothrow) uint8_t[size];
  if (grown == nullptr) return modelErrOutOfMemory;
  delete[] buffer_;
  buffer_ = grown;
  buffer_size_ = size;
  threshold_ = std::max<uint32_t>(buffer_size_ * fill_percentage_ / 100, 1);
  return kOk;
}

}  // namespace word
