/*
 * Stores fixed-size elements by byte copy in arrays that grow on insertion. Two kinds use the C
 * heap, one with the data pointer held by the caller and one holding its own; the third uses the
 * host allocator, either as one flat block or as a table of chunks. Pushing is inserting at the
 * end, and growth happens before elements are shifted, so a failed allocation leaves the contents
 * as they were. Inserting or growing can move elements, so element pointers must be taken again
 * afterwards, and a source element must not lie inside the array it is inserted into.
 */
#include "sheet/engine/containers.h"

#include <cstdlib>
#include <cstring>

namespace sheet {

namespace {

char* Elem(void* data, uint32_t size, uint32_t i) { return static_cast<char*>(data) + size_t(i) * size; }

// Data and capacity change only after realloc succeeds. The byte count is worked out in 64 bits,
// so a large capacity is refused instead of wrapping to a small block.
code_t GrowBy(uint32_t elem_size, uint32_t* capacity, void** data, uint32_t step) {
  uint64_t bytes = (uint64_t(*capacity) + step) * elem_size;
  if (bytes > UINT32_MAX) return kErrMemory;
  void* grown = std::realloc(*data, size_t(bytes));
  if (grown == nullptr) return kErrMemory;
  *data = grown;
  *capacity += step;
  return kOk;
}

// With step 50 and factor 4 a chunk holds 200 elements.
uint32_t StepOf(const chunk_array* a) { return a->step == 0 ? 50 : a->step; }
uint32_t ChunkSize(const chunk_array* a) { return a->factor * StepOf(a); }
void** Table(const chunk_array* a) { return static_cast<void**>(a->data); }

}  // namespace

code_t grow_array_insert_at(grow_array* a, void** data, uint32_t index, const void* src) {
  if (index > a->count) return kErrUnknown;
  // The capacity runs 10, 20, 30, 45, 67.
  if (a->count >= a->capacity) {
    // By 10 at first, then by half the capacity: collecting a long range stays linear.
    uint32_t step = a->capacity / 2 > 10 ? a->capacity / 2 : 10;
    code_t rc = GrowBy(a->elem_size, &a->capacity, data, step);
    if (rc != kOk) return rc;
  }
  if (index < a->count)
    std::memmove(Elem(*data, a->elem_size, index + 1), Elem(*data, a->elem_size, index),
                 size_t(a->count - index) * a->elem_size);
  // A null src opens the slot without filling it; it holds leftover bytes until the caller writes
  // it.
  if (src != nullptr) std::memcpy(Elem(*data, a->elem_size, index), src, a->elem_size);
  a->count++;
  return kOk;
}

code_t grow_array_push(grow_array* a, void** data, const void* src) {
  return grow_array_insert_at(a, data, a->count, src);
}

code_t grow_array_pop(grow_array* a, void* data, void* dest) {
  if (a->count == 0) return kErrUnknown;
  a->count--;
  if (dest != nullptr) std::memcpy(dest, Elem(data, a->elem_size, a->count), a->elem_size);
  return kOk;
}

void grow_array_free(grow_array* a, void** data) {
  std::free(*data);
  *data = nullptr;
  // elem_size survives, so the descriptor can be filled again.
  a->capacity = a->count = 0;
}

code_t grow_array_insert(step_array* a, uint32_t index, const void* src) {
  if (index > a->count) return kErrUnknown;
  if (a->count >= a->capacity) {
    // A step of 0 makes the array fixed: once full, it refuses more.
    if (a->step == 0) return kErrUnknown;
    code_t rc = GrowBy(a->elem_size, &a->capacity, &a->data, a->step);
    if (rc != kOk) return rc;
  }
  if (index < a->count)
    std::memmove(Elem(a->data, a->elem_size, index + 1), Elem(a->data, a->elem_size, index),
                 size_t(a->count - index) * a->elem_size);
  if (src != nullptr) std::memcpy(Elem(a->data, a->elem_size, index), src, a->elem_size);
  a->count++;
  return kOk;
}

code_t step_array_push(step_array* a, const void* src) { return grow_array_insert(a, a->count, src); }

// Reserving in one go spares repeated reallocations. With count 7, capacity 10, step 10 and n 25,
// 22 places are missing, which makes 3 steps and a capacity of 40.
code_t step_array_reserve(step_array* a, uint32_t n) {
  if (uint64_t(a->count) + n <= a->capacity) return kOk;
  if (a->step == 0) return kErrUnknown;
  const uint64_t missing = uint64_t(a->count) + n - a->capacity;
  const uint64_t steps = (missing + a->step - 1) / a->step;
  if (steps * a->step > UINT32_MAX) return kErrMemory;
  return GrowBy(a->elem_size, &a->capacity, &a->data, uint32_t(steps * a->step));
}

void step_array_free(step_array* a) {
  std::free(a->data);
  a->data = nullptr;
  a->capacity = a->count = 0;
}

// Returns the match's index, or the index where the key would have to be inserted to keep the
// order. The array must be ascending under compare, whose sign tells how the element stands to the
// key. Among equal elements whichever is met first is returned.
uint32_t sorted_array_find(const step_array* a, const void* key,
                           int (*compare)(const void* elem, const void* key), uint8_t* found) {
  if (found != nullptr) *found = 0;
  uint32_t n = a->count;
  if (n == 0) return 0;
  uint32_t lo = 0, hi = n;
  // Halves down to at most two candidates, then scans them. For 35 in 10, 20, 30, 40, 50: mid 2
  // raises lo to 2, mid 3 lowers hi to 3, the scan passes 30 and hi, 3, is returned.
  while (hi - lo > 2) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = compare(Elem(a->data, a->elem_size, mid), key);
    if (c == 0) {
      if (found != nullptr) *found = 1;
      return mid;
    }
    if (c > 0) hi = mid;
    else lo = mid;
  }
  for (uint32_t i = lo; i < hi; ++i) {
    int c = compare(Elem(a->data, a->elem_size, i), key);
    if (c > 0) return i;
    if (c == 0) {
      if (found != nullptr) *found = 1;
      return i;
    }
  }
  return hi;
}

// Allocates nothing; the first insertion does. The allocator is kept by pointer, so it must
// outlive the array.
void chunk_array_setup(chunk_array* a, host_allocator* allocator, uint32_t elem_size,
                       uint32_t step, uint32_t factor) {
  a->allocator = allocator;
  a->elem_size = elem_size;
  a->capacity = 0;
  a->count = 0;
  a->step = step;
  a->factor = factor;
  a->data = nullptr;
}

void* chunk_array_at(const chunk_array* a, uint32_t index) {
  if (index >= a->count) return nullptr;
  if (a->factor == 0) return Elem(a->data, a->elem_size, index);
  uint32_t c = ChunkSize(a);
  // With chunks of 200, index 450 is slot 50 of chunk 2.
  return Elem(Table(a)[index / c], a->elem_size, index % c);
}

code_t chunk_array_insert(chunk_array* a, uint32_t index, const void* src) {
  if (index > a->count) return kErrUnknown;
  const uint32_t s = StepOf(a);
  const uint32_t size = a->elem_size;
  host_allocator* al = a->allocator;
  if (a->factor == 0) {
    if (a->count >= a->capacity) {
      uint64_t bytes = (uint64_t(a->capacity) + s) * size;
      if (bytes > UINT32_MAX) return kErrMemory;
      void* grown = al->realloc(al->context, a->data, size_t(bytes));
      if (grown == nullptr) return kErrMemory;
      a->data = grown;
      a->capacity += s;
    }
    if (index < a->count)
      std::memmove(Elem(a->data, size, index + 1), Elem(a->data, size, index),
                   size_t(a->count - index) * size);
  } else {
    const uint32_t c = ChunkSize(a);
    if (a->count >= a->capacity) {
      // k counts the chunks begun and r the places in a partly grown last one. With step 50 and
      // chunks of 200, capacity 250 gives k 2 and r 50, so chunk 1 grows to 100 places; capacity
      // 400 gives r 0, so chunk 2 is started.
      uint32_t k = (a->capacity + c - 1) / c;
      uint32_t r = a->capacity % c;
      if (k >= kChunkTableSlots) return kErrUnknown;
      bool new_table = false;
      if (k == 0) {
        void* table = al->alloc(al->context, kChunkTableSlots * sizeof(void*));
        if (table == nullptr) return kErrMemory;
        // Null marks a slot without a chunk, which the checks below and chunk_array_free rely on.
        std::memset(table, 0, kChunkTableSlots * sizeof(void*));
        a->data = table;
        new_table = true;
      }
      void** t = Table(a);
      if (r != 0) {
        void* grown = al->realloc(al->context, t[k - 1], size_t(r + s) * size);
        if (grown == nullptr) return kErrMemory;
        t[k - 1] = grown;
      } else {
        void* chunk = al->alloc(al->context, size_t(s) * size);
        if (chunk == nullptr) {
          // Capacity is still 0 here, so a table left behind would be replaced and lost at the
          // next insertion.
          if (new_table) {
            al->free(al->context, a->data);
            a->data = nullptr;
          }
          return kErrMemory;
        }
        t[k] = chunk;
      }
      a->capacity += s;
    }
    if (index < a->count) {
      void** t = Table(a);
      uint32_t last = a->count / c;  // the chunk that receives the new last element
      if (last >= kChunkTableSlots || t[last] == nullptr) return kErrUnknown;
      uint32_t first = index / c;
      // Runs from the last chunk back, so that each chunk's last element is copied onward before
      // it is overwritten. With chunks of 4, count 6 and index 1: chunk 1 shifts two elements up
      // and takes slot 3 of chunk 0, then chunk 0 moves slots 1 and 2 to 2 and 3.
      for (uint32_t ch = last;; --ch) {
        uint32_t used = (ch == a->count / c) ? a->count % c : c;  // elements now in chunk ch
        if (ch == first) {
          uint32_t slot = index % c;
          uint32_t move = (used < c ? used : c - 1) - slot;
          std::memmove(Elem(t[ch], size, slot + 1), Elem(t[ch], size, slot), size_t(move) * size);
          break;
        }
        uint32_t move = used < c ? used : c - 1;
        std::memmove(Elem(t[ch], size, 1), Elem(t[ch], size, 0), size_t(move) * size);
        std::memcpy(Elem(t[ch], size, 0), Elem(t[ch - 1], size, c - 1), size);
      }
    }
  }
  // Counted before the copy, because chunk_array_at returns null for an index not below count.
  a->count++;
  if (src != nullptr) std::memcpy(chunk_array_at(a, index), src, size);
  return kOk;
}

code_t chunk_array_push(chunk_array* a, const void* src) { return chunk_array_insert(a, a->count, src); }

code_t chunk_array_push_growing(chunk_array* a, const void* src) {
  if (a->factor != 0 || a->count < a->capacity) return chunk_array_push(a, src);
  const uint32_t s = StepOf(a);
  const uint64_t grown = uint64_t(a->capacity) + (a->capacity / 2 > s ? a->capacity / 2 : s);
  const uint64_t bytes = grown * a->elem_size;
  // When growing by half would pass the limit, the plain push still tries a single step.
  if (bytes > UINT32_MAX) return chunk_array_push(a, src);
  void* data = a->allocator->realloc(a->allocator->context, a->data, size_t(bytes));
  if (data == nullptr) return kErrMemory;
  a->data = data;
  a->capacity = uint32_t(grown);
  return chunk_array_push(a, src);
}

// Opens n unfilled slots at the front, moving existing elements up by n. If one insertion fails,
// the earlier ones stay.
code_t chunk_array_insert_n(chunk_array* a, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    code_t rc = chunk_array_insert(a, i, nullptr);
    if (rc != kOk) return rc;
  }
  return kOk;
}

void chunk_array_remove(chunk_array* a, uint32_t index) {
  if (index >= a->count) return;
  const uint32_t size = a->elem_size;
  if (a->factor == 0) {
    std::memmove(Elem(a->data, size, index), Elem(a->data, size, index + 1),
                 size_t(a->count - index - 1) * size);
  } else {
    const uint32_t c = ChunkSize(a);
    void** t = Table(a);
    uint32_t k = (a->count + c - 1) / c;
    // Runs forward, the reverse of insertion: each chunk closes its gap, then takes the next
    // chunk's first element into its last slot before that chunk shifts. Emptied chunks stay
    // allocated for reuse.
    for (uint32_t ch = index / c; ch < k; ++ch) {
      uint32_t used = (ch == k - 1) ? (a->count % c == 0 ? c : a->count % c) : c;
      uint32_t slot = ch == index / c ? index % c : 0;
      std::memmove(Elem(t[ch], size, slot), Elem(t[ch], size, slot + 1), size_t(used - slot - 1) * size);
      if (ch + 1 < k) std::memcpy(Elem(t[ch], size, c - 1), Elem(t[ch + 1], size, 0), size);
    }
  }
  a->count--;
}

void chunk_array_free(chunk_array* a) {
  if (a->data == nullptr) return;
  host_allocator* al = a->allocator;
  if (a->factor != 0) {
    void** t = Table(a);
    // The chunks go before the table that holds their addresses.
    for (uint32_t i = 0; i < kChunkTableSlots; ++i)
      if (t[i] != nullptr) al->free(al->context, t[i]);
  }
  al->free(al->context, a->data);
  a->data = nullptr;
}

}  // namespace sheet
