// DChunkedArray: appending into the tail chunk and reading through the cursor chunk.
#include "pdf/reader/DChunkedArray.h"

#include <cstring>
#include <new>

#include "common/GeneralErrors.h"

namespace pdf {

// Stores fixed-size word items in a linked chain of chunks and copies them in and out. Append
// fills the tail chunk and links a new one when it is full. GetAt remembers the chunk it last used
// with its index range, so reads within that range skip the walk from head_. An item size of 0 is
// taken as 1.
DChunkedArray::DChunkedArray(uint32_t item_words) : item_words_(item_words == 0 ? 1 : item_words) {}

DChunkedArray::~DChunkedArray() { RemoveAll(); }

void DChunkedArray::SetItemsPerChunk(uint32_t items_per_chunk) {
  if (items_per_chunk != 0) items_per_chunk_ = items_per_chunk;
}

void DChunkedArray::RemoveAll() {
  Chunk* chunk = head_;
  while (chunk != nullptr) {
    Chunk* next = chunk->next;
    delete[] chunk->items;
    delete chunk;
    chunk = next;
  }
  head_ = tail_ = cursor_ = nullptr;
  count_ = tail_capacity_ = cursor_first_ = cursor_last_ = 0;
}

QRESULT DChunkedArray::Append(const uint32_t* item) {
  if (item == nullptr) return generalErrInvalidParameter;
  if (tail_ == nullptr || tail_->count == tail_capacity_) {
    // The chunk is linked only after both allocations succeed, so a failure leaves the chain and
    // count_ as they were.
    auto* chunk = new (std::nothrow) Chunk{nullptr, tail_, nullptr, 0};
    if (chunk == nullptr) return generalErrMemoryError;
    chunk->items = new (std::nothrow) uint32_t[size_t{items_per_chunk_} * item_words_];
    if (chunk->items == nullptr) {
      delete chunk;
      return generalErrMemoryError;
    }
    if (tail_ != nullptr) {
      tail_->next = chunk;
    } else {
      head_ = chunk;
    }
    tail_ = chunk;
    // The tail keeps the capacity it was allocated with, even if SetItemsPerChunk changes the
    // setting while it is filling.
    tail_capacity_ = items_per_chunk_;
  }
  std::memcpy(tail_->items + size_t{tail_->count} * item_words_, item,
              item_words_ * sizeof(uint32_t));
  ++tail_->count;
  ++count_;
  return kOk;
}

QRESULT DChunkedArray::GetAt(uint32_t index, uint32_t* item) {
  if (index >= count_) return generalErrIndexOutOfRange;
  if (item == nullptr) return generalErrInvalidParameter;
  if (cursor_ == nullptr || index < cursor_first_ || index > cursor_last_) {
    // Chunks may differ in size (the chunk size changes once), so walk by their counts.
    uint32_t first = 0;
    Chunk* chunk = head_;
    // With chunks of 10 and 5 items, index 12 stops at the second with first = 10, and slot 2 is
    // read.
    while (chunk != nullptr && index >= first + chunk->count) {
      first += chunk->count;
      chunk = chunk->next;
    }
    if (chunk == nullptr || chunk->count == 0) return generalErrNULLPointer;
    cursor_ = chunk;
    cursor_first_ = first;
    // This range is a snapshot: if the chunk is the tail and grows later, an index past the range
    // walks again and refreshes it.
    cursor_last_ = first + chunk->count - 1;
  }
  std::memcpy(item, cursor_->items + size_t{index - cursor_first_} * item_words_,
              item_words_ * sizeof(uint32_t));
  return kOk;
}

}  // namespace pdf
