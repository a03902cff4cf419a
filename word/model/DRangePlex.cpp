/*
 * Keeps count + 1 ascending boundaries followed by count elements, and looks up, edits and logs
 * them as ranges. FindIndex searches the boundaries and GetAt reads a range into a one-entry cache
 * that later calls reuse. A change of length stays pending as one shift that Boundary adds on
 * reading, so it must be applied before a stored position it covers is overwritten. An edit has to
 * correct or drop the cached range, and the Read walks depend on where the cursor of cache_ was
 * left.
 */
#include "word/model/DRangePlex.h"

#include <cstring>
#include <new>
#include <vector>

#include "word/model/ModelErrors.h"

namespace word {

DRangePlex::DRangePlex()
    : cached_index_(kNone),
      cached_start_(kNone),
      cached_end_(kNone),
      caching_(1),
      element_stale_(1),
      next_start_(kNone),
      previous_end_(kNone) {}

// The element buffer is kept for reuse, and next_start_ and previous_end_ stay, so a walk goes on
// even when each step drops the cache.
void DRangePlex::ResetCachedRange() {
  cached_index_ = kNone;
  cached_start_ = kNone;
  cached_end_ = kNone;
  element_stale_ = 1;
}

// Gives a boundary as it stands with the pending shift, which covers pending_index_ and all above
// it. With 0, 10, 20 stored and a shift of 3 from index 1, index 2 gives 23.
QRESULT DRangePlex::Boundary(uint32_t index, uint32_t* position) {
  uint32_t value = 0;
  QRESULT result = ReadStoredPosition(index, &value);
  if (result != kOk) return result;
  if (pending_index_ != kNone && index >= pending_index_) {
    value = static_cast<uint32_t>(int64_t{value} + pending_distance_);
  }
  *position = value;
  return kOk;
}

QRESULT DRangePlex::GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  if (index != cached_index_) {
    ResetCachedRange();
    cached_index_ = index;
  }
  QRESULT result = kOk;
  if ((start != nullptr || end != nullptr) && (cached_start_ == kNone || cached_end_ == kNone)) {
    result = Boundary(index, &cached_start_);
    if (result == kOk) result = Boundary(index + 1, &cached_end_);
    if (result != kOk) {
      ResetCachedRange();
      return result;
    }
  }
  if (start != nullptr) *start = cached_start_;
  if (end != nullptr) *end = cached_end_;
  if (element != nullptr && stored_size_ != 0) {
    if (cached_element_ == nullptr) {
      cached_element_.reset(new (std::nothrow) uint8_t[stored_size_]);
      if (cached_element_ == nullptr) return modelErrOutOfMemory;
    }
    // Positions and element load separately: after a lookup that read only positions, this reads
    // just the element. The buffer holds the stored form, so each call converts it.
    if (element_stale_) {
      result = ReadStoredElement(index, cached_element_.get());
      if (result != kOk) {
        ResetCachedRange();
        return result;
      }
      element_stale_ = 0;
    }
    ConvertFromStored(cached_element_.get(), element);
  }
  if (!caching_) ResetCachedRange();
  return kOk;
}

QRESULT DRangePlex::SetAt(uint32_t index, const uint32_t* start, const uint32_t* end,
                          const uint8_t* element) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  // Positions are written as given, so a shift covering either boundary is applied first, or
  // Boundary would add its distance to the new values. A shift starting above index + 1 can stay
  // pending.
  if ((start != nullptr || end != nullptr) && pending_index_ != kNone &&
      pending_index_ <= index + 1) {
    result = ApplyPendingShift();
  }
  if (result == kOk && start != nullptr) result = WriteStoredPosition(index, *start);
  if (result == kOk && end != nullptr) result = WriteStoredPosition(index + 1, *end);
  if (result == kOk && element != nullptr && stored_size_ != 0) {
    ConvertToStored(element, stored_buffer_.get());
    result = WriteStoredElement(index, stored_buffer_.get());
  }
  ResetCachedRange();
  return result;
}

QRESULT DRangePlex::LastBoundaryAtOrBefore(uint32_t position, int64_t* best) {
  *best = -1;
  // Signed bounds let high reach -1. An equal value still sends the search right: with boundaries
  // 0, 10, 10, 20 and position 10 it takes index 1, then 2, passing over the empty range.
  int64_t low = 0;
  int64_t high = int64_t{count_} - 1;
  while (low <= high) {
    const int64_t mid = (low + high) / 2;
    uint32_t value = 0;
    QRESULT result = Boundary(static_cast<uint32_t>(mid), &value);
    if (result != kOk) return result;
    if (value <= position) {
      *best = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return kOk;
}

// The start belongs to a range and the end does not: with boundaries 0, 10, 20, position 10 is in
// range 1 and 20 gives modelErrNotInTable.
QRESULT DRangePlex::FindIndex(uint32_t position, uint32_t* index) {
  if (cached_index_ != kNone && cached_start_ != kNone && cached_end_ != kNone &&
      cached_start_ <= position && position < cached_end_) {
    *index = cached_index_;
    return kOk;
  }
  if (count_ == 0 || cache_ == nullptr) return modelErrNotInTable;
  int64_t best = -1;
  QRESULT result = LastBoundaryAtOrBefore(position, &best);
  if (result != kOk) return result;
  if (best < 0) return modelErrNotInTable;
  uint32_t start = 0;
  uint32_t end = 0;
  result = GetAt(static_cast<uint32_t>(best), &start, &end, nullptr);
  if (result != kOk) return result;
  if (position >= end) return modelErrNotInTable;
  *index = static_cast<uint32_t>(best);
  return kOk;
}

QRESULT DRangePlex::GetAtPosition(uint32_t position, uint32_t* start, uint32_t* end,
                                  uint8_t* element) {
  uint32_t index = 0;
  QRESULT result = FindIndex(position, &index);
  if (result == kOk) result = GetAt(index, start, end, element);
  return result;
}

QRESULT DRangePlex::SetAtPosition(uint32_t position, const uint32_t* start, const uint32_t* end,
                                  const uint8_t* element) {
  uint32_t index = 0;
  QRESULT result = FindIndex(position, &index);
  if (result == kOk) result = SetAt(index, start, end, element);
  return result;
}

// The first step reads two boundaries; later ones take the start from next_start_, shift included,
// and read only the end. The cursor must be where the last step left it: after range 0 it stands
// at word 2, so the next index is 2 - 1 = 1.
QRESULT DRangePlex::ReadNext(uint32_t* start, uint32_t* end) {
  uint32_t word_index = cache_->GetPosition() / 4;
  uint32_t s = 0;
  uint32_t e = 0;
  uint32_t index = 0;
  QRESULT result = kOk;
  if (next_start_ != kNone) {
    if (word_index == 0 || word_index > count_) return modelErrNotInTable;
    s = next_start_;
    index = word_index - 1;
    result = cache_->ReadUInt32(&e);
    if (pending_index_ != kNone && index + 1 >= pending_index_) e += pending_distance_;
  } else {
    if (word_index >= count_) return modelErrNotInTable;
    index = word_index;
    result = cache_->ReadUInt32Pair(&s, &e);
    if (pending_index_ != kNone && index >= pending_index_) s += pending_distance_;
    if (pending_index_ != kNone && index + 1 >= pending_index_) e += pending_distance_;
  }
  if (result != kOk) return result;
  cached_index_ = index;
  cached_start_ = s;
  cached_end_ = e;
  element_stale_ = 1;
  if (!caching_) ResetCachedRange();
  next_start_ = e;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return kOk;
}

QRESULT DRangePlex::ReadPrevious(uint32_t* start, uint32_t* end) {
  uint32_t word_index = cache_->GetPosition() / 4;
  uint32_t s = 0;
  uint32_t e = 0;
  QRESULT result = kOk;
  uint32_t words = 0;
  if (previous_end_ != kNone) {
    e = previous_end_;
    result = cache_->ReadUInt32(&s);
    words = 1;
  } else {
    result = cache_->ReadUInt32Pair(&s, &e);
    words = 2;
  }
  if (result != kOk) return result;
  uint32_t index = word_index;
  if (pending_index_ != kNone && index >= pending_index_) s += pending_distance_;
  if (words == 2 && pending_index_ != kNone && index + 1 >= pending_index_) e += pending_distance_;
  // The cursor goes to the boundary below the start just read: a two-word read at word 5 ends at
  // word 7, and 12 bytes back is word 4. At range 0 there is no room for this, so the caller has
  // to stop there.
  uint32_t back = words == 1 ? 8 : 12;
  if (cache_->GetPosition() >= back) {
    result = cache_->Seek(1, -static_cast<int32_t>(back));
  } else {
    index = 0;
  }
  cached_index_ = index;
  cached_start_ = s;
  cached_end_ = e;
  element_stale_ = 1;
  if (!caching_) ResetCachedRange();
  previous_end_ = s;
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return result;
}

// Elements and boundaries share one cursor, so a walk must seek before it changes from one to the
// other. A short read gives vfileErrEOF.
QRESULT DRangePlex::ReadElement(uint8_t* element) {
  if (stored_size_ == 0) return kOk;
  uint32_t count = stored_size_;
  QRESULT result = cache_->Read(stored_buffer_.get(), &count);
  if (result == kOk && count != stored_size_) result = vfileErrEOF;
  if (result == kOk && element != nullptr) ConvertFromStored(stored_buffer_.get(), element);
  return result;
}

QRESULT DRangePlex::ReadElementBackward(uint8_t* element) {
  QRESULT result = ReadElement(element);
  // With 8-byte elements, a read at byte 40 ends at 48, and two sizes back is 32, the element
  // before.
  if (result == kOk && cache_->GetPosition() >= 2 * stored_size_) {
    result = cache_->Seek(1, -static_cast<int32_t>(2 * stored_size_));
  }
  return result;
}

// Moves the end of the range and all later boundaries, not its start. Shifts at the same boundary
// add up without a write: three of 1 in range 2 become 3 from index 3. A shift elsewhere first
// applies the old one. The cached range is not touched here, so the caller must adjust or reset
// it.
QRESULT DRangePlex::AddPendingShift(uint32_t range_index, int32_t distance) {
  uint32_t boundary = range_index + 1;
  if (boundary == pending_index_) {
    pending_distance_ += distance;
    return kOk;
  }
  QRESULT result = pending_index_ != kNone ? ApplyPendingShift() : kOk;
  if (result != kOk) return result;
  pending_index_ = boundary;
  pending_distance_ = distance;
  return kOk;
}

// A position on a boundary counts to the range that starts there: with 0, 10, 20, a shift of 3
// from 10 gives 0, 10, 23.
QRESULT DRangePlex::ShiftFrom(uint32_t position, int32_t distance) {
  if (count_ == 0) return kOk;
  uint32_t index = 0;
  QRESULT result = FindIndex(position, &index);
  if (result != kOk) return result;
  bool keep = index == cached_index_ && cached_start_ != kNone && cached_end_ != kNone;
  result = AddPendingShift(index, distance);
  // The start lies below the shifted boundaries, so moving the end keeps the cached range right.
  if (keep && result == kOk) {
    cached_end_ = static_cast<uint32_t>(int64_t{cached_end_} + distance);
  } else {
    ResetCachedRange();
  }
  return result;
}

QRESULT DRangePlex::ShiftAtAndApply(uint32_t position, int32_t distance) {
  if (count_ == 0) return kOk;
  uint32_t index = 0;
  QRESULT result = FindIndex(position, &index);
  if (result == kOk) result = AddPendingShift(index, distance);
  if (result == kOk) result = ApplyPendingShift();
  ResetCachedRange();
  return result;
}

// Ranges a to b merge into one with the start of a and the element of b. With 0, 10, 20, 30 and
// elements A, B, C, deleting 5 to 25 removes boundaries 20 and 10, then the shift of -20 turns 30
// into 10, leaving 0 to 10 with C.
QRESULT DRangePlex::DeleteRange(uint32_t first, uint32_t last) {
  if (count_ == 0) return kOk;
  uint32_t a = 0;
  uint32_t b = 0;
  QRESULT result = FindIndex(first, &a);
  if (result == kOk) result = FindIndex(last, &b);
  if (result != kOk) return result;
  std::vector<uint8_t> element(memory_size_ == 0 ? 1 : memory_size_, 0);
  // Going down keeps the indexes still to be removed valid; each entry is read before removal, for
  // the log.
  for (uint32_t k = b; k > a && result == kOk; --k) {
    uint32_t end = 0;
    result = GetAt(k - 1, nullptr, &end, element.data());
    if (result == kOk) result = RemoveAt(k);
    if (result == kOk) result = LogDelete(k, end, element.data());
  }
  if (result == kOk) {
    result = count_ == 0 ? ResetPositions()
                         : AddPendingShift(a, static_cast<int32_t>(int64_t{first} - last));
  }
  ResetCachedRange();
  return result;
}

// The element goes to the range that ends at the new boundary: with 0, 10 and element A, inserting
// 4 with X at index 1 gives X for 0 to 4 and A for 4 to 10. A null element is stored as zeros.
QRESULT DRangePlex::InsertAt(uint32_t index, uint32_t position, const uint8_t* element) {
  if (index == 0 || index > count_ + 1 || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = pending_index_ != kNone ? ApplyPendingShift() : kOk;
  uint8_t bytes[4] = {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                      static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)};
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(index * 4));
  if (result == kOk) result = cache_->InsertBytes(4, bytes);
  if (result == kOk && stored_size_ != 0) {
    std::vector<uint8_t> stored(stored_size_, 0);
    if (element != nullptr) ConvertToStored(element, stored.data());
    // The new boundary is already in, so count_ + 2 boundaries now stand before the elements.
    result = cache_->Seek(0, static_cast<int32_t>((count_ + 2) * 4 + (index - 1) * stored_size_));
    if (result == kOk) result = cache_->InsertBytes(stored_size_, stored.data());
  }
  if (result == kOk) ++count_;
  ResetCachedRange();
  return result;
}

// Reverses InsertAt: boundary index and element index - 1 go, and the following range grows back
// to the earlier start.
QRESULT DRangePlex::RemoveAt(uint32_t index) {
  if (index == 0 || index > count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  if (stored_size_ != 0) {
    result = cache_->Seek(0, static_cast<int32_t>(ElementOffset(index - 1) + stored_size_));
    if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(stored_size_));
  }
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(index * 4 + 4));
  if (result == kOk) result = cache_->ResizeAtCursor(-4);
  ResetCachedRange();
  if (result != kOk) return result;
  --count_;
  // Boundaries above the removed one move down a place: a shift from 5 starts at 4 once boundary 3
  // is gone.
  if (pending_index_ != kNone && pending_index_ >= index + 1) --pending_index_;
  return kOk;
}

QRESULT DRangePlex::ReplayRemove(uint32_t index, uint32_t position) {
  QRESULT result = kOk;
  // With indexed_ at 0 the index passed in is ignored and looked up from the position.
  if (!indexed_) result = FindIndex(position, &index);
  if (result == kOk) result = RemoveAt(index);
  if (result == kOk && count_ == 0) result = ResetPositions();
  return result;
}

QRESULT DRangePlex::ReplayInsert(uint32_t index, uint32_t position, const uint8_t* element) {
  QRESULT result = kOk;
  if (count_ == 0) {
    result = CreateEmptyTableIfLoaded();
    if (result != kOk) return result;
    if (GetTableLength() == 0) return modelErrNotInTable;
    index = 1;
  } else if (!indexed_) {
    result = FindIndex(position, &index);
    if (result != kOk) return result;
    ++index;
  }
  return InsertAt(index, position, element);
}

QRESULT DRangePlex::SetDataAt(uint32_t index, const uint8_t* element) {
  return SetAt(index, nullptr, nullptr, element);
}

QRESULT DRangePlex::SetPositionAt(uint32_t index, uint32_t position) {
  if (count_ == 0) return modelErrNotInTable;
  // The last boundary starts no range, so it is written as the end of range count_ - 1.
  if (index == count_) return SetAt(count_ - 1, nullptr, &position, nullptr);
  return SetAt(index, &position, nullptr, nullptr);
}

// The range is picked by index or, if that is kNotSet, by position. An element equal byte for byte
// is neither written nor logged.
QRESULT DRangePlex::ChangeElement(uint32_t index, uint32_t position, const uint8_t* element,
                                  uint8_t after_shift) {
  if (index == kNotSet && position == kNotSet) return kOk;
  QRESULT result = kOk;
  if (index == kNotSet) result = FindIndex(position, &index);
  if (result != kOk) return result;
  std::vector<uint8_t> old_element(memory_size_ == 0 ? 1 : memory_size_, 0);
  result = GetAt(index, nullptr, nullptr, old_element.data());
  if (result != kOk || memory_size_ == 0) return result;
  if (std::memcmp(old_element.data(), element, memory_size_) == 0) return kOk;
  result = SetAt(index, nullptr, nullptr, element);
  if (result == kOk) result = LogChange(index, old_element.data(), element, after_shift);
  return result;
}

// Both halves keep the same element. A split at the start of a range leaves an empty range in
// front of it.
QRESULT DRangePlex::SplitAt(uint32_t position) {
  QRESULT result = ApplyPendingShift();
  uint32_t index = 0;
  if (result == kOk) result = FindIndex(position, &index);
  std::vector<uint8_t> element(memory_size_ == 0 ? 1 : memory_size_, 0);
  if (result == kOk) result = GetAt(index, nullptr, nullptr, element.data());
  if (result == kOk) result = InsertAt(index + 1, position, element.data());
  if (result == kOk) result = LogInsert(index + 1, position, element.data());
  ResetCachedRange();
  return result;
}

QRESULT DRangePlex::AppendEntries(uint32_t n, const uint32_t* positions, const uint8_t* elements) {
  QRESULT result = DPlex::AppendEntries(n, positions, elements);
  ResetCachedRange();
  return result;
}

// Replay runs with caching off, so each step reads the table as it then stands. Caching is on
// afterwards, whatever it was before.
QRESULT DRangePlex::Undo() {
  ResetCachedRangeAndFlag();
  QRESULT result = DPlex::Undo();
  caching_ = 1;
  return result;
}

QRESULT DRangePlex::Redo() {
  ResetCachedRangeAndFlag();
  QRESULT result = DPlex::Redo();
  caching_ = 1;
  return result;
}

// For kinds 3, 5 and 47 the last range is made 3 long, so 100 to 101 becomes 100 to 103. For kinds
// 55 and 90 an empty or unreadable first range leads to ResetPositions.
QRESULT DRangePlex::FixUpAfterLoad() {
  QRESULT result = kOk;
  if (count_ != 0 && (kind_ == 55 || kind_ == 90)) {
    uint32_t start = 0;
    uint32_t end = 0;
    if (GetAt(0, &start, &end, nullptr) != kOk || start == end) result = ResetPositions();
  } else if (count_ != 0 && (kind_ == 3 || kind_ == 5 || kind_ == 47)) {
    uint32_t start = 0;
    uint32_t end = 0;
    result = GetAt(count_ - 1, &start, &end, nullptr);
    if (result == kOk && end != start + 3) {
      uint32_t fixed = start + 3;
      result = SetAt(count_ - 1, nullptr, &fixed, nullptr);
    }
  }
  ResetCachedRange();
  return result;
}

void DRangePlex::CheckConsistency() {
  if (cache_ == nullptr) return;
  if (cached_index_ != kNone && cached_start_ != kNone && cached_end_ != kNone &&
      cached_index_ < count_) {
    uint32_t cursor = cache_->GetPosition();
    uint32_t s = 0;
    uint32_t e = 0;
    Boundary(cached_index_, &s);
    Boundary(cached_index_ + 1, &e);
    cache_->Seek(0, static_cast<int32_t>(cursor));
  }
  CheckTextEnd();
}

void DRangePlex::CheckTextEnd() {
  if ((kind_ != 3 && kind_ != 5 && kind_ != 47) || count_ == 0 || cache_ == nullptr) return;
  uint32_t cursor = cache_->GetPosition();
  uint32_t s = 0;
  uint32_t e = 0;
  Boundary(count_ - 1, &s);
  Boundary(count_, &e);
  cache_->Seek(0, static_cast<int32_t>(cursor));
}

}  // namespace word
