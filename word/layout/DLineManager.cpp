/*
 * Keeps the start and height of consecutive lines in a ring buffer addressed by line index. A
 * line's end is not stored: it is the next line's start, or end_ for the last line, so starts must
 * rise. The buffer is created on first use and grows up to limit_; after that, lines are dropped
 * from one end to make room. InsertLine and PrependLines need the lines unwrapped and call Compact
 * first. marker1_ and marker2_ are line indices, renumbered by RemoveFront and PrependLines.
 */
#include "word/layout/DLineManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "word/layout/ViewErrors.h"

namespace word {

DLineManager::~DLineManager() { delete[] buffer_; }

QRESULT DLineManager::Allocate() {
  if (buffer_ != nullptr) return kOk;
  buffer_ = new (std::nothrow) Entry[capacity_]();
  return buffer_ != nullptr ? kOk : viewErrOutOfMemory;
}

// Starting a tenth of the way up leaves free slots below the first line: with a capacity of 100,
// 10 lines can be prepended before any has to move.
void DLineManager::Clear() {
  count_ = 0;
  first_ = last_ = capacity_ / 10;
  end_ = kLineUnset;
  marker1_ = marker2_ = kLineUnset;
}

QRESULT DLineManager::GetLine(int32_t index, DLineInfo* line) const {
  if (index == kLineUnset || index < 0 || static_cast<uint32_t>(index) >= count_) {
    return viewErrNoLine;
  }
  if (line == nullptr) return viewErrBadArgument;
  const Entry& entry = buffer_[Slot(static_cast<uint32_t>(index))];
  line->start = entry.start;
  line->height = entry.height;
  line->index = index;
  line->end = static_cast<uint32_t>(index) + 1 < count_
                  ? buffer_[Slot(static_cast<uint32_t>(index) + 1)].start
                  : end_;
  return kOk;
}

QRESULT DLineManager::GetNextLine(DLineInfo* line) const {
  if (line == nullptr) return viewErrBadArgument;
  if (line->index < 0 || static_cast<int64_t>(line->index) + 1 >= count_) return viewErrNoLine;
  return GetLine(line->index + 1, line);
}

QRESULT DLineManager::GetPreviousLine(DLineInfo* line) const {
  if (line == nullptr) return viewErrBadArgument;
  // An index equal to count_ is let through, so a backward walk can begin one past the last line.
  if (line->index <= 0 || static_cast<uint32_t>(line->index) > count_) return viewErrNoLine;
  return GetLine(line->index - 1, line);
}

int32_t DLineManager::FindLine(int32_t position) const {
  if (count_ == 0 || buffer_ == nullptr) return kLineUnset;
  if (end_ != kLineUnset && position >= end_) return kLineUnset;
  if (position < buffer_[Slot(0)].start) return kLineUnset;
  uint32_t low = 0, high = count_ - 1;
  if (position >= buffer_[Slot(high)].start) return static_cast<int32_t>(high);
  // The last line whose start is at or before the position.
  while (low < high) {
    // Rounding up ends the loop: with low 4 and high 5 it tries 5, while rounding down could try 4
    // forever.
    uint32_t middle = low + (high - low + 1) / 2;
    if (buffer_[Slot(middle)].start <= position) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return static_cast<int32_t>(low);
}

void DLineManager::ShiftFrom(int32_t index, int32_t delta) {
  if (delta == 0 || index < 0 || static_cast<uint32_t>(index) >= count_) return;
  for (uint32_t i = static_cast<uint32_t>(index); i < count_; ++i) buffer_[Slot(i)].start += delta;
  if (end_ != kLineUnset) end_ += delta;
}

QRESULT DLineManager::Grow(uint32_t n) {
  uint32_t capacity = capacity_ * 2 <= limit_ ? capacity_ * 2 : limit_;
  capacity = std::max(capacity, capacity_ + n);
  Entry* grown = new (std::nothrow) Entry[capacity]();
  if (grown == nullptr) return viewErrOutOfMemory;
  if (buffer_ != nullptr) {
    std::memcpy(grown, buffer_, capacity_ * sizeof(Entry));
    // A wrapped ring keeps its lines from first to the old top at the new top.
    if (count_ > 0 && first_ > last_) {
      // With capacity 10, first_ 8 and last_ 2, growing to 20 moves slots 8 and 9 to 18 and 19;
      // slots 0 to 2 stay, so last_ still holds. The ranges overlap when the growth is smaller
      // than top, hence memmove.
      uint32_t top = capacity_ - first_;
      std::memmove(grown + capacity - top, grown + first_, top * sizeof(Entry));
      std::memset(static_cast<void*>(grown + first_), 0, (capacity - top - first_) * sizeof(Entry));
      first_ = capacity - top;
    }
  }
  delete[] buffer_;
  buffer_ = grown;
  capacity_ = capacity;
  return kOk;
}

// Grows while the limit allows, then drops half the lines between one end and keep, but at least
// n. With 100 lines and keep 60, 30 go from the front, which leaves room for later calls too.
QRESULT DLineManager::EnsureRoom(bool drop_at_front, int32_t keep, uint32_t n) {
  if (count_ + n <= capacity_) return kOk;
  if (capacity_ + n <= limit_) return Grow(n);
  if (keep == kLineUnset) keep = static_cast<int32_t>(count_ / 2);
  uint32_t kept = static_cast<uint32_t>(std::clamp<int32_t>(keep, 0, static_cast<int32_t>(count_)));
  if (drop_at_front) {
    RemoveFront(std::max(kept / 2, n));
  } else {
    RemoveBack(std::max((count_ - kept) / 2, n), kLineUnset);
  }
  return kOk;
}

QRESULT DLineManager::AppendLine(const DLineInfo* line, int32_t new_end, bool force) {
  if (line == nullptr) return viewErrBadArgument;
  // A line that starts before end_ is taken as already held and skipped with kOk, unless forced.
  if (!force && count_ > 0 && end_ != kLineUnset && line->start < end_) return kOk;
  QRESULT result = Allocate();
  if (result == kOk) result = EnsureRoom(true, marker1_, 1);
  if (result != kOk) return result;
  // Chosen only after EnsureRoom, which may change first_ and last_. An empty ring uses first_
  // itself, not the slot after last_.
  uint32_t slot = count_ == 0 ? first_ : Next(last_);
  if (count_ == 0) first_ = slot;
  buffer_[slot] = Entry{line->start, line->height};
  last_ = slot;
  end_ = new_end;
  ++count_;
  return kOk;
}

QRESULT DLineManager::SetLine(const DLineInfo* line) {
  if (line == nullptr) return viewErrBadArgument;
  if (line->index < 0 || static_cast<uint32_t>(line->index) > count_) return viewErrNoLine;
  if (static_cast<uint32_t>(line->index) == count_) return AppendLine(line, line->end, true);
  Entry& entry = buffer_[Slot(static_cast<uint32_t>(line->index))];
  entry.start = line->start;
  entry.height = line->height;
  // For an earlier line the given end is ignored, because the next line's start decides it.
  if (static_cast<uint32_t>(line->index) + 1 == count_) end_ = line->end;
  return kOk;
}

// Straightens a wrapped ring by copying it to the top of a new buffer, then moves the lines up if
// fewer than target slots lie below them and they still fit.
QRESULT DLineManager::Compact(uint32_t target) {
  if (buffer_ == nullptr) return kOk;
  if (count_ > 0 && first_ > last_) {
    Entry* fresh = new (std::nothrow) Entry[capacity_]();
    if (fresh == nullptr) return viewErrOutOfMemory;
    for (uint32_t i = 0; i < count_; ++i) fresh[capacity_ - count_ + i] = buffer_[Slot(i)];
    delete[] buffer_;
    buffer_ = fresh;
    first_ = capacity_ - count_;
    last_ = capacity_ - 1;
  }
  if (target != kLineUnset && count_ > 0 && first_ < target && target + count_ <= capacity_) {
    std::memmove(buffer_ + target, buffer_ + first_, count_ * sizeof(Entry));
    first_ = target;
    last_ = target + count_ - 1;
  }
  return kOk;
}

QRESULT DLineManager::InsertLine(const DLineInfo* line) {
  if (line == nullptr) return viewErrBadArgument;
  if (line->index < 0 || static_cast<uint32_t>(line->index) > count_) return viewErrNoLine;
  QRESULT result = Allocate();
  if (result == kOk) result = EnsureRoom(true, marker1_, 1);
  if (result == kOk) result = Compact(kLineUnset);
  if (result != kOk) return result;
  uint32_t index = std::min(static_cast<uint32_t>(line->index), count_);
  if (count_ == 0) {
    return AppendLine(line, line->end, true);
  }
  // Unwrapped: the lines fill [first, last]; make room below first when the top is full.
  if (last_ + 1 >= capacity_) {
    std::memmove(buffer_ + first_ - 1, buffer_ + first_, count_ * sizeof(Entry));
    --first_;
    --last_;
  }
  std::memmove(buffer_ + first_ + index + 1, buffer_ + first_ + index,
               (count_ - index) * sizeof(Entry));
  buffer_[first_ + index] = Entry{line->start, line->height};
  ++last_;
  ++count_;
  if (index + 1 == count_) end_ = line->end;
  return kOk;
}

// Markers count from the first line: dropping 3 lines turns 5 and 8 into 2 and 5. If the line of
// marker1_ is dropped, both are unset.
void DLineManager::RemoveFront(uint32_t n) {
  if (n >= count_) {
    Clear();
    return;
  }
  first_ = Slot(n);
  count_ -= n;
  if (marker1_ != kLineUnset && marker1_ >= static_cast<int32_t>(n)) {
    marker1_ -= static_cast<int32_t>(n);
    if (marker2_ != kLineUnset) marker2_ -= static_cast<int32_t>(n);
  } else {
    marker1_ = marker2_ = kLineUnset;
  }
}

void DLineManager::RemoveBack(uint32_t n, int32_t new_end) {
  if (n == 0) return;
  if (n >= count_) {
    Clear();
    end_ = new_end;
    return;
  }
  int32_t removed_start = buffer_[Slot(count_ - n)].start;
  count_ -= n;
  last_ = Slot(count_ - 1);
  end_ = new_end != kLineUnset ? new_end : removed_start;
  if (marker1_ == kLineUnset || marker1_ >= static_cast<int32_t>(count_)) {
    marker1_ = marker2_ = kLineUnset;
  }
}

void DLineManager::RemoveLines(uint32_t index, uint32_t n) {
  if (n == 0 || index >= count_) return;
  if (index + n >= count_) {
    RemoveBack(count_ - index, buffer_[Slot(index)].start);
    return;
  }
  // Later lines close the gap and end_ stays; the line before index now reaches to the next
  // remaining start.
  for (uint32_t i = index; i + n < count_; ++i) buffer_[Slot(i)] = buffer_[Slot(i + n)];
  count_ -= n;
  last_ = Slot(count_ - 1);
}

QRESULT DLineManager::PrependLines(DLineManager* other) {
  if (other == nullptr || other == this) return viewErrBadArgument;
  // Trimming at the front keeps the lines nearest the join; other itself loses the rest.
  if (other->count_ > limit_ / 2) other->RemoveFront(other->count_ - limit_ / 2);
  uint32_t n = other->count_;
  if (n == 0) return kOk;
  QRESULT result = Allocate();
  if (result != kOk) return result;
  if (count_ + n > capacity_) {
    // Tests capacity_ + n > limit_ in a form whose unsigned subtraction cannot go below zero.
    if (capacity_ > limit_ - std::min(limit_, n)) {
      RemoveBack(std::max((count_ - count_ / 2) / 2, n), kLineUnset);
    } else {
      result = Grow(n);
      if (result != kOk) return result;
    }
  }
  if (count_ + n > capacity_) RemoveBack(count_ + n - capacity_, kLineUnset);
  result = other->Compact(kLineUnset);
  // If there are lines, first_ is now at least n, so the copy below cannot run under slot 0.
  if (result == kOk) result = Compact(n);
  if (result != kOk) return result;
  if (count_ == 0) first_ = last_ = n;
  for (uint32_t i = 0; i < n; ++i) {
    buffer_[first_ - n + i] = other->buffer_[other->Slot(i)];
  }
  if (count_ == 0) last_ = first_ - 1;
  first_ -= n;
  count_ += n;
  if (marker1_ != kLineUnset) marker1_ += static_cast<int32_t>(n);
  if (marker2_ != kLineUnset) marker2_ += static_cast<int32_t>(n);
  return kOk;
}

}  // namespace word
