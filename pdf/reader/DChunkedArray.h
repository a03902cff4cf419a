// DChunkedArray: fixed-size items of 32-bit words kept in a chain of chunks, so that appending
// never moves stored items; reads by index go through a cursor chunk.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace pdf {

class DChunkedArray {
 public:
  struct Chunk {
    Chunk* next;
    Chunk* previous;
    uint32_t* items;
    uint32_t count;
  };

  explicit DChunkedArray(uint32_t item_words);
  ~DChunkedArray();
  DChunkedArray(const DChunkedArray&) = delete;
  DChunkedArray& operator=(const DChunkedArray&) = delete;

  // Takes effect for chunks made afterwards.
  void SetItemsPerChunk(uint32_t items_per_chunk);
  QRESULT Append(const uint32_t* item);
  // Copies item i (item_words words) out.
  QRESULT GetAt(uint32_t index, uint32_t* item);
  void RemoveAll();

  uint32_t Count() const { return count_; }
  uint32_t ItemWords() const { return item_words_; }
  const Chunk* Head() const { return head_; }

 private:
  uint32_t item_words_;
  Chunk* head_ = nullptr;
  Chunk* tail_ = nullptr;
  uint32_t count_ = 0;
  uint32_t items_per_chunk_ = 10;
  uint32_t tail_capacity_ = 0;
  Chunk* cursor_ = nullptr;
  uint32_t cursor_first_ = 0;
  uint32_t cursor_last_ = 0;
};

}  // namespace pdf
