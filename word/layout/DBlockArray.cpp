/*
 * Keeps an ordered array of pointers to view blocks and owns them: a block still in the array is
 * deleted with it, while one taken out belongs to the caller. Append and Prepend go through
 * InsertAt, and it and the two merging calls get their room from Reserve, which grows the array by
 * doubling. Live entries fill the slots below the count, and the slots above it are kept null.
 * Room is secured before any entry moves, so a failed call leaves the blocks and their order
 * unchanged.
 */
#include "word/layout/DBlockArray.h"

#include <cstring>
#include <new>

#include "word/layout/DViewBlock.h"
#include "word/layout/ViewErrors.h"

namespace word {

QRESULT DBlockArray::Allocate(uint32_t capacity) {
  // Blocks already held are deleted first, even if the capacity asked for is 0 or the allocation
  // then fails.
  Free();
  if (capacity == 0) return kOk;
  blocks_ = new (std::nothrow) DViewBlock*[capacity]();
  if (blocks_ == nullptr) return viewErrOutOfMemory;
  capacity_ = capacity;
  return kOk;
}

void DBlockArray::Free() {
  DeleteAll();
  delete[] blocks_;
  blocks_ = nullptr;
  capacity_ = 0;
}

QRESULT DBlockArray::GetAt(uint32_t index, DViewBlock** block) const {
  if (block == nullptr) return viewErrBadArgument;
  *block = nullptr;
  if (index >= count_ || blocks_[index] == nullptr) return viewErrNoBlock;
  *block = blocks_[index];
  return kOk;
}

QRESULT DBlockArray::FindByPosition(int32_t position, DViewBlock** block, uint32_t* index) const {
  for (uint32_t i = 0; i < count_; ++i) {
    DViewBlock* candidate = blocks_[i];
    // The range is half open: a block from 10 to 20 holds 19 but not 20, which belongs to the next
    // one, and an empty block matches nothing. The first match wins.
    if (candidate != nullptr && candidate->start() <= position && position < candidate->end()) {
      if (block != nullptr) *block = candidate;
      if (index != nullptr) *index = i;
      return kOk;
    }
  }
  if (block != nullptr) *block = nullptr;
  if (index != nullptr) *index = 0x7FFF7FFF;
  return viewErrNoBlock;
}

QRESULT DBlockArray::Grow() {
  uint32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
  // Doubling 0x80000000 wraps to 0 in 32 bits; this catches it before a too small array is
  // allocated.
  if (capacity <= capacity_) return viewErrOutOfMemory;
  auto** grown = new (std::nothrow) DViewBlock*[capacity]();
  if (grown == nullptr) return viewErrOutOfMemory;
  // Only pointers are copied. The blocks stay where they are, so block pointers held elsewhere
  // survive growth.
  if (count_ > 0) std::memcpy(grown, blocks_, count_ * sizeof(DViewBlock*));
  delete[] blocks_;
  blocks_ = grown;
  capacity_ = capacity;
  return kOk;
}

QRESULT DBlockArray::Reserve(uint32_t needed) {
  // Doubling repeats until there is room: from 2, a need of 5 goes through 4 to 8.
  while (needed > capacity_) {
    QRESULT result = Grow();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DBlockArray::Append(DViewBlock* block) { return InsertAt(count_, block); }

QRESULT DBlockArray::Prepend(DViewBlock* block) { return InsertAt(0, block); }

// Ownership passes to the array only on kOk; on failure the caller still has to dispose of the
// block.
QRESULT DBlockArray::InsertAt(uint32_t index, DViewBlock* block) {
  if (block == nullptr || index > count_) return viewErrBadArgument;
  QRESULT result = Reserve(count_ + 1);
  if (result != kOk) return result;
  // The ranges overlap, hence memmove. With three blocks and index 1, two pointers move up; at the
  // end, none do.
  std::memmove(blocks_ + index + 1, blocks_ + index, (count_ - index) * sizeof(DViewBlock*));
  blocks_[index] = block;
  ++count_;
  return kOk;
}

QRESULT DBlockArray::DeleteAt(uint32_t index) {
  if (index >= count_) return viewErrBadArgument;
  delete blocks_[index];
  std::memmove(blocks_ + index, blocks_ + index + 1, (count_ - index - 1) * sizeof(DViewBlock*));
  blocks_[--count_] = nullptr;
  return kOk;
}

// Closes the gap as DeleteAt does but leaves the block alive, for the caller to delete.
QRESULT DBlockArray::TakeAt(uint32_t index, DViewBlock** block) {
  if (block == nullptr || index >= count_) return viewErrBadArgument;
  *block = blocks_[index];
  std::memmove(blocks_ + index, blocks_ + index + 1, (count_ - index - 1) * sizeof(DViewBlock*));
  blocks_[--count_] = nullptr;
  return kOk;
}

QRESULT DBlockArray::DeleteFirst() { return count_ == 0 ? viewErrNoBlock : DeleteAt(0); }

QRESULT DBlockArray::DeleteLast() { return count_ == 0 ? viewErrNoBlock : DeleteAt(count_ - 1); }

void DBlockArray::DeleteAll() {
  for (uint32_t i = 0; i < count_; ++i) {
    delete blocks_[i];
    blocks_[i] = nullptr;
  }
  count_ = 0;
}

QRESULT DBlockArray::TakeAllToFront(DBlockArray* other) {
  // Merging an array with itself is refused because the clearing at the end would wipe the
  // pointers just stored.
  if (other == nullptr || other == this) return viewErrBadArgument;
  QRESULT result = Reserve(count_ + other->count_);
  if (result != kOk) return result;
  // The own blocks must move up before the copy, which overwrites the front: C D taking A B
  // becomes A B C D.
  std::memmove(blocks_ + other->count_, blocks_, count_ * sizeof(DViewBlock*));
  if (other->count_ > 0) std::memcpy(blocks_, other->blocks_, other->count_ * sizeof(DViewBlock*));
  count_ += other->count_;
  // The other array gives up its pointers but keeps its storage, so the blocks have one owner and
  // it can be filled again.
  for (uint32_t i = 0; i < other->count_; ++i) other->blocks_[i] = nullptr;
  other->count_ = 0;
  return kOk;
}

QRESULT DBlockArray::TakeAllToBack(DBlockArray* other) {
  if (other == nullptr || other == this) return viewErrBadArgument;
  QRESULT result = Reserve(count_ + other->count_);
  if (result != kOk) return result;
  if (other->count_ > 0) {
    std::memcpy(blocks_ + count_, other->blocks_, other->count_ * sizeof(DViewBlock*));
  }
  count_ += other->count_;
  for (uint32_t i = 0; i < other->count_; ++i) other->blocks_[i] = nullptr;
  other->count_ = 0;
  return kOk;
}

}  // namespace word
