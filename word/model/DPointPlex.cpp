/*
 * Looks up and edits the entries of a table whose ascending positions, ended by one terminating
 * position, precede its elements. Text edits come in as position ranges: a search turns the
 * position into an index, entries are removed where needed, and the move of the rest is held as
 * one pending index and distance instead of rewriting the stored positions. Reads add that
 * distance on the fly, so searches see current positions, while edits that store a position under
 * it apply it first. Of the edits here only range deletion writes journal records; the replay
 * methods change the table without logging.
 */
#include "word/model/DPointPlex.h"

#include <vector>

#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"

namespace word {

QRESULT DPointPlex::PositionAt(uint32_t index, uint32_t* position) {
  return GetAt(index, position, nullptr);
}

// An index equal to count_ is accepted and yields the terminating position; it has no element, so
// the element buffer is then left untouched. Either output may be null.
QRESULT DPointPlex::GetAt(uint32_t index, uint32_t* position, uint8_t* element) {
  if (index > count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  if (position != nullptr) {
    uint32_t value = 0;
    result = ReadStoredPosition(index, &value);
    if (result != kOk) return result;
    // The stored value lags behind by the pending distance from pending_index_ on. With index 4
    // and distance -3 pending, a stored 50 at index 5 reads as 47, and entry 3 reads as stored.
    if (pending_index_ != kNone && index >= pending_index_) {
      value = static_cast<uint32_t>(int64_t{value} + pending_distance_);
    }
    *position = value;
  }
  if (element != nullptr && stored_size_ != 0 && index < count_) {
    result = ReadStoredElement(index, stored_buffer_.get());
    if (result == kOk) ConvertFromStored(stored_buffer_.get(), element);
  }
  return result;
}

// A null position or element leaves that part of the entry as it is. Writing at count_ changes the
// terminating position only. Order among the neighbours is not checked, and the searches depend on
// it.
QRESULT DPointPlex::SetAt(uint32_t index, const uint32_t* position, const uint8_t* element) {
  if (index > count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  if (position != nullptr) {
    // A stored position under the pending shift would be moved again when it is applied.
    if (pending_index_ != kNone && pending_index_ <= index) result = ApplyPendingShift();
    if (result == kOk) result = WriteStoredPosition(index, *position);
  }
  if (result == kOk && element != nullptr && stored_size_ != 0 && index < count_) {
    ConvertToStored(element, stored_buffer_.get());
    result = WriteStoredElement(index, stored_buffer_.get());
  }
  return result;
}

QRESULT DPointPlex::SetEndPosition(uint32_t position) {
  if (count_ == 0) return kOk;
  return SetAt(count_, &position, nullptr);
}

// Returns the entry FindIndex stops at, which without an exact match may lie on either side of the
// position; position_out shows the caller which one it got.
QRESULT DPointPlex::GetAtPosition(uint32_t position, uint32_t* position_out, uint8_t* element) {
  uint32_t index = 0;
  QRESULT result = FindIndex(position, nullptr, &index);
  if (result == kOk) result = GetAt(index, position_out, element);
  return result;
}

// Only one shift can be pending. A second one from the same index is summed into it, as with
// typing at one place: +1 and +1 become +2. One from another index first forces the old one into
// the stored positions.
QRESULT DPointPlex::AddPendingShift(uint32_t index, int32_t distance) {
  if (index == pending_index_) {
    pending_distance_ += distance;
    return kOk;
  }
  QRESULT result = pending_index_ != kNone ? ApplyPendingShift() : kOk;
  if (result != kOk) return result;
  pending_index_ = index;
  pending_distance_ = distance;
  return kOk;
}

void DPointPlex::GetPendingShift(uint32_t* index, int32_t* distance) const {
  if (index != nullptr) *index = pending_index_;
  if (distance != nullptr) *distance = pending_distance_;
}

// Binary search over the entries without the terminator. With no match, index is the last entry
// probed, a neighbour on either side: in 0, 10, 20 with end 30, 15 gives index 2 and 5 gives index
// 0. Callers must compare the value themselves. Among duplicates any of them may be returned.
QRESULT DPointPlex::FindIndex(uint32_t position, uint8_t* found, uint32_t* index) {
  if (found != nullptr) *found = 0;
  if (index != nullptr) *index = 0;
  if (count_ == 0) return kOk;
  // Signed 64-bit bounds let high drop to -1 when the position lies before entry 0.
  int64_t low = 0;
  int64_t high = int64_t{count_} - 1;
  uint32_t mid = 0;
  uint32_t value = 0;
  bool match = false;
  while (low <= high) {
    mid = static_cast<uint32_t>((low + high) / 2);
    QRESULT result = PositionAt(mid, &value);
    if (result != kOk) return result;
    if (value == position) {
      match = true;
      break;
    }
    if (value > position) {
      high = int64_t{mid} - 1;
    } else {
      low = int64_t{mid} + 1;
    }
  }
  // Only a search that ends below the position at the last entry can be past the table. With end
  // 30, 25 still belongs to the last entry, while 30 returns modelErrNotInTable.
  if (!match && mid == count_ - 1 && value < position) {
    uint32_t end = 0;
    QRESULT result = PositionAt(count_, &end);
    if (result != kOk) return result;
    if (position >= end) return modelErrNotInTable;
  }
  if (found != nullptr) *found = match ? 1 : 0;
  if (index != nullptr) *index = mid;
  return kOk;
}

// Finds the first entry at or after the position, stepping back over duplicates on a match. The
// index can be count_ when only the terminator follows, so callers must not assume an element
// there.
QRESULT DPointPlex::FindFirstAt(uint32_t position, uint8_t* found, uint32_t* index) {
  *found = 0;
  *index = 0;
  if (count_ == 0) return kOk;
  uint8_t match = 0;
  uint32_t i = 0;
  QRESULT result = FindIndex(position, &match, &i);
  if (result != kOk) return result;
  uint32_t value = 0;
  if (match) {
    while (i > 0) {
      result = PositionAt(i - 1, &value);
      if (result != kOk) return result;
      if (value != position) break;
      --i;
    }
    *found = 1;
  } else {
    result = PositionAt(i, &value);
    if (result != kOk) return result;
    if (value < position) {
      ++i;
      result = PositionAt(i, &value);
      if (result != kOk) return result;
    }
    *found = value >= position ? 1 : 0;
  }
  *index = i;
  return kOk;
}

// Finds the last entry strictly below the position. When none is, found is 0 and index is 0, so
// index alone does not tell that case from a hit on entry 0.
QRESULT DPointPlex::FindLastBefore(uint32_t position, uint8_t* found, uint32_t* index) {
  *found = 0;
  *index = 0;
  if (count_ == 0) return kOk;
  uint8_t match = 0;
  uint32_t i = 0;
  QRESULT result = FindIndex(position, &match, &i);
  if (result != kOk) return result;
  uint32_t value = 0;
  if (match) {
    for (;;) {
      result = PositionAt(i, &value);
      if (result != kOk) return result;
      if (value < position) {
        *found = 1;
        break;
      }
      if (i == 0) break;
      --i;
    }
  } else {
    result = PositionAt(i, &value);
    if (result != kOk) return result;
    if (value > position && i > 0) {
      --i;
      result = PositionAt(i, &value);
      if (result != kOk) return result;
    }
    *found = value < position ? 1 : 0;
  }
  *index = i;
  return kOk;
}

// Finds the first entry strictly after the position, passing duplicates of it. When only the
// terminator is greater, or the position is past the end, index is count_ and found is 0, with no
// error.
QRESULT DPointPlex::FindAfter(uint32_t position, uint32_t* index, uint8_t* found) {
  if (found != nullptr) *found = 0;
  *index = 0;
  if (count_ == 0) return kOk;
  uint32_t i = 0;
  QRESULT result = FindIndex(position, nullptr, &i);
  if (result == modelErrNotInTable) {
    *index = count_;
    return kOk;
  }
  if (result != kOk) return result;
  while (i < count_) {
    uint32_t value = 0;
    result = PositionAt(i, &value);
    if (result != kOk) return result;
    if (value > position) break;
    ++i;
  }
  *index = i;
  if (found != nullptr) *found = i < count_ ? 1 : 0;
  return kOk;
}

// An entry exactly at the position moves too. Between the last entry and the end, the index found
// is count_, so only the terminator moves.
QRESULT DPointPlex::ShiftFrom(uint32_t position, int32_t distance) {
  uint8_t found = 0;
  uint32_t index = 0;
  QRESULT result = FindFirstAt(position, &found, &index);
  // At or past the table's last position (an edit of a later story): nothing to shift.
  if (result == modelErrNotInTable) return kOk;
  if (result == kOk && found) result = AddPendingShift(index, distance);
  return result;
}

QRESULT DPointPlex::ShiftAtAndApply(uint32_t position, int32_t distance) {
  if (count_ == 0) return kOk;
  uint8_t found = 0;
  uint32_t index = 0;
  QRESULT result = FindFirstAt(position, &found, &index);
  if (result == modelErrNotInTable) return kOk;
  if (result == kOk && found) {
    result = AddPendingShift(index, distance);
    if (result == kOk) result = ApplyPendingShift();
  }
  return result;
}

// Removes the entries in first <= position < last and pulls the later ones back by the length of
// the range.
QRESULT DPointPlex::DeleteRange(uint32_t first, uint32_t last) {
  if (count_ == 0) return kOk;
  uint8_t found = 0;
  uint32_t i = 0;
  QRESULT result = FindLastBefore(last, &found, &i);
  if (result != kOk) return result;
  // At least one byte, so that data() is a real pointer even for a kind without elements.
  std::vector<uint8_t> element(memory_size_ == 0 ? 1 : memory_size_, 0);
  // Walking down from the last hit keeps the lower indexes valid while entries go; -1 means no
  // entry lies before last.
  int64_t index = found ? int64_t{i} : -1;
  while (index >= 0) {
    uint32_t value = 0;
    result = GetAt(static_cast<uint32_t>(index), &value, element.data());
    if (result != kOk) return result;
    if (value < first) break;
    result = RemoveAt(static_cast<uint32_t>(index));
    if (result == kOk) result = LogDelete(static_cast<uint32_t>(index), value, element.data());
    if (result != kOk) return result;
    --index;
  }
  if (count_ == 0) return ResetPositions();
  // index + 1 is now the first survivor behind the range. Deleting 5 to 25 from 0, 10, 20, 30 with
  // end 40 removes indexes 2 and 1, then shifts by -20 from index 1, giving 0, 10 with end 20.
  return AddPendingShift(static_cast<uint32_t>(index + 1), static_cast<int32_t>(int64_t{first} - last));
}

QRESULT DPointPlex::InsertAt(uint32_t index, uint32_t position, const uint8_t* element) {
  if (index > count_ || cache_ == nullptr) return modelErrNotInTable;
  // The new position is stored as its final value, so a shift left pending over its index would
  // move it a second time.
  QRESULT result = pending_index_ != kNone ? ApplyPendingShift() : kOk;
  uint8_t bytes[4] = {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                      static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)};
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(index * 4));
  if (result == kOk) result = cache_->InsertBytes(4, bytes);
  if (result == kOk && stored_size_ != 0) {
    std::vector<uint8_t> stored(stored_size_, 0);
    if (element != nullptr) ConvertToStored(element, stored.data());
    // One position has already gone in but count_ is still the old one, hence count_ + 2. With 3
    // entries of 2 bytes and index 1, the element goes to 5 * 4 + 2 = 22.
    result = cache_->Seek(0, static_cast<int32_t>((count_ + 2) * 4 + index * stored_size_));
    if (result == kOk) result = cache_->InsertBytes(stored_size_, stored.data());
  }
  if (result == kOk) ++count_;
  return result;
}

QRESULT DPointPlex::RemoveAt(uint32_t index) {
  if (index >= count_ || cache_ == nullptr) return modelErrNotInTable;
  QRESULT result = kOk;
  // The element goes first: it lies behind the positions, and ElementOffset still counts on the
  // old count_ and the full position array.
  if (stored_size_ != 0) {
    result = cache_->Seek(0, static_cast<int32_t>(ElementOffset(index) + stored_size_));
    if (result == kOk) result = cache_->ResizeAtCursor(-static_cast<int32_t>(stored_size_));
  }
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(index * 4 + 4));
  if (result == kOk) result = cache_->ResizeAtCursor(-4);
  if (result != kOk) return result;
  --count_;
  // Keeps the pending shift on the same entries after they slide down. If it starts at the removed
  // index itself, the next entry takes that index and no change is needed.
  if (pending_index_ != kNone && pending_index_ > index) --pending_index_;
  return kOk;
}

QRESULT DPointPlex::ReplayRemove(uint32_t index, uint32_t position) {
  if (!indexed_) {
    uint8_t found = 0;
    QRESULT result = FindFirstAt(position, &found, &index);
    if (result != kOk) return result;
    // count_ is no valid index for RemoveAt, so a failed search ends in modelErrNotInTable.
    if (!found) index = count_;
  }
  QRESULT result = RemoveAt(index);
  if (result == kOk && count_ == 0) result = ResetPositions();
  return result;
}

QRESULT DPointPlex::ReplayInsert(uint32_t index, uint32_t position, const uint8_t* element) {
  QRESULT result = kOk;
  if (count_ == 0 && GetTableLength() == 0) {
    result = CreateEmptyTableIfLoaded();
    // A kind without a creation rule of its own still needs its terminating position.
    if (result == kOk && cache_ != nullptr && GetTableLength() == 0) result = CreateTerminatorTable();
    if (result != kOk) return result;
  }
  // Without recorded indexes the place comes from the position: ahead of entries that share it, or
  // just before the terminator when it lies at or past the end.
  if (!indexed_) {
    uint8_t found = 0;
    result = FindFirstAt(position, &found, &index);
    if (result == modelErrNotInTable) {
      index = count_;
      result = kOk;
    }
    if (result != kOk) return result;
    if (!found) index = count_;
  }
  return InsertAt(index, position, element);
}

QRESULT DPointPlex::SetDataAt(uint32_t index, const uint8_t* element) {
  return SetAt(index, nullptr, element);
}

QRESULT DPointPlex::SetPositionAt(uint32_t index, uint32_t position) {
  return SetAt(index, &position, nullptr);
}

void DPointPlex::CheckFieldEnd() {
  if (kind_ != 16 || count_ == 0 || cache_ == nullptr) return;
  // The cursor is remembered so that reading the end position leaves the cache where the caller
  // had it.
  uint32_t cursor = cache_->GetPosition();
  uint32_t end = 0;
  PositionAt(count_, &end);
  (void)fib_->HasSubStories();
  cache_->Seek(0, static_cast<int32_t>(cursor));
}

}  // namespace word
