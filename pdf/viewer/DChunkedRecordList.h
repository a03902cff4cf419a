// DChunkedRecordList: records of one fixed size kept in linked chunks, so that appending never
// moves a stored record and reading in sequence goes through a cached chunk.
#pragma once

#include <cstdint>
#include <new>

#include "common/GeneralErrors.h"

namespace pdf {

template <class Record>
class DChunkedRecordList {
 public:
  struct Chunk {
    Chunk* next;
    Chunk* previous;
    Record* records;
    uint32_t used;
  };

  explicit DChunkedRecordList(uint32_t per_chunk = 10) : per_chunk_(per_chunk) {}
  ~DChunkedRecordList() { FreeChunks(); }
  DChunkedRecordList(const DChunkedRecordList&) = delete;
  DChunkedRecordList& operator=(const DChunkedRecordList&) = delete;

  uint32_t Count() const { return count_; }
  void SetPerChunk(uint32_t per_chunk) {
    if (count_ == 0 && per_chunk != 0) per_chunk_ = per_chunk;
  }

  QRESULT Append(const Record& record) {
    if (last_ == nullptr || last_->used >= per_chunk_) {
      Chunk* chunk = new (std::nothrow) Chunk{nullptr, last_, nullptr, 0};
      if (chunk == nullptr) return generalErrMemoryError;
      chunk->records = new (std::nothrow) Record[per_chunk_]();
      if (chunk->records == nullptr) {
        delete chunk;
        return generalErrMemoryError;
      }
      if (last_ != nullptr) {
        last_->next = chunk;
      } else {
        first_ = chunk;
      }
      last_ = chunk;
    }
    last_->records[last_->used++] = record;
    ++count_;
    return kOk;
  }

  // The record at an index, in place; null when the index is outside the list.
  Record* At(uint32_t index) {
    if (index >= count_ || first_ == nullptr) return nullptr;
    if (cached_ != nullptr && cached_->used > 1 && index >= cached_first_ &&
        index <= cached_last_) {
      return &cached_->records[index - cached_first_];
    }
    // Every chunk but the last is full, so chunk k starts at k x per_chunk_.  The walk starts
    // from the nearest known chunk (the cached one, or either end): reading in sequence, or
    // near the last read, costs one step, not a walk from the start.
    Chunk* chunk = first_;
    uint32_t first = 0;
    const uint32_t wanted = index - index % per_chunk_;
    const uint32_t last_first = (count_ - 1) - (count_ - 1) % per_chunk_;
    if (cached_ != nullptr && wanted >= cached_first_ && wanted - cached_first_ <= last_first - wanted) {
      chunk = cached_;
      first = cached_first_;
    } else if (wanted > last_first / 2) {
      chunk = last_;
      first = last_first;
    }
    while (chunk != nullptr && first > wanted) {
      first -= per_chunk_;
      chunk = chunk->previous;
    }
    while (chunk != nullptr && index >= first + per_chunk_) {
      first += per_chunk_;
      chunk = chunk->next;
    }
    if (chunk == nullptr || chunk->records == nullptr || index - first >= chunk->used) {
      return nullptr;
    }
    cached_ = chunk;
    cached_first_ = first;
    cached_last_ = first + chunk->used - 1;
    return &chunk->records[index - first];
  }

  QRESULT GetAt(uint32_t index, Record* record) {
    if (index >= count_ || first_ == nullptr) return generalErrIndexOutOfRange;
    if (record == nullptr) return generalErrInvalidParameter;
    Record* found = At(index);
    if (found == nullptr) return generalErrNULLPointer;
    *record = *found;
    return kOk;
  }

  // Calls visit on every record in order.
  template <class Visit>
  void ForEach(Visit visit) {
    for (Chunk* chunk = first_; chunk != nullptr; chunk = chunk->next) {
      for (uint32_t i = 0; i < chunk->used; ++i) visit(chunk->records[i]);
    }
  }

  void FreeChunks() {
    Chunk* chunk = first_;
    while (chunk != nullptr) {
      Chunk* next = chunk->next;
      delete[] chunk->records;
      delete chunk;
      chunk = next;
    }
    first_ = last_ = cached_ = nullptr;
    count_ = 0;
    cached_first_ = cached_last_ = 0;
  }

 private:
  Chunk* first_ = nullptr;
  Chunk* last_ = nullptr;
  uint32_t count_ = 0;
  uint32_t per_chunk_;
  Chunk* cached_ = nullptr;
  uint32_t cached_first_ = 0;
  uint32_t cached_last_ = 0;
};

}  // namespace pdf
