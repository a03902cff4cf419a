// DBlockArray: a block manager's children in order from top to bottom.  The array owns its
// blocks: removing one deletes it, and moving blocks between arrays hands them over.  Slots
// from the count up to the capacity are always null.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace word {

class DViewBlock;

class DBlockArray {
 public:
  DBlockArray() = default;
  ~DBlockArray() { Free(); }
  DBlockArray(const DBlockArray&) = delete;
  DBlockArray& operator=(const DBlockArray&) = delete;

  QRESULT Allocate(uint32_t capacity);
  void Free();
  DViewBlock* First() const { return count_ > 0 ? blocks_[0] : nullptr; }
  DViewBlock* Last() const { return count_ > 0 ? blocks_[count_ - 1] : nullptr; }
  QRESULT GetAt(uint32_t index, DViewBlock** block) const;
  // The first block whose range holds the position.
  QRESULT FindByPosition(int32_t position, DViewBlock** block, uint32_t* index) const;
  QRESULT Append(DViewBlock* block);
  QRESULT Prepend(DViewBlock* block);
  QRESULT InsertAt(uint32_t index, DViewBlock* block);
  QRESULT DeleteFirst();
  QRESULT DeleteLast();
  QRESULT DeleteAt(uint32_t index);
  // Removes the block without deleting it: the caller owns it.
  QRESULT TakeAt(uint32_t index, DViewBlock** block);
  void DeleteAll();
  // All of other's blocks before (or after) this array's, in their order; other is left empty.
  QRESULT TakeAllToFront(DBlockArray* other);
  QRESULT TakeAllToBack(DBlockArray* other);
  QRESULT Grow();

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  QRESULT Reserve(uint32_t needed);

  DViewBlock** blocks_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace word
