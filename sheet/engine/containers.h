// The engine's three array containers of fixed-size elements.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"

namespace sheet {

// Descriptor of a heap array whose data pointer the owner keeps beside it; grows by 10.
struct grow_array {
  uint32_t elem_size;
  uint32_t capacity;
  uint32_t count;
};

// Growable array with its own step and data pointer.
struct step_array {
  uint32_t elem_size;
  uint32_t capacity;
  uint32_t count;
  uint32_t step;
  void* data;
};

// Array on the host allocator; with a chunk factor it is split into at most 128 chunks.
struct chunk_array {
  host_allocator* allocator;
  uint32_t elem_size;
  uint32_t capacity;
  uint32_t count;
  uint32_t step;    // 0 means 50
  uint32_t factor;  // 0 flat, else chunks of factor x step elements
  void* data;
};

constexpr uint32_t kChunkTableSlots = 128;

code_t grow_array_push(grow_array* a, void** data, const void* src);
code_t grow_array_insert_at(grow_array* a, void** data, uint32_t index, const void* src);
code_t grow_array_pop(grow_array* a, void* data, void* dest);
void grow_array_free(grow_array* a, void** data);

code_t grow_array_insert(step_array* a, uint32_t index, const void* src);
code_t step_array_push(step_array* a, const void* src);
// Room for n more elements, the capacity grown by whole steps.
code_t step_array_reserve(step_array* a, uint32_t n);
void step_array_free(step_array* a);
uint32_t sorted_array_find(const step_array* a, const void* key,
                           int (*compare)(const void* elem, const void* key), uint8_t* found);

void chunk_array_setup(chunk_array* a, host_allocator* allocator, uint32_t elem_size,
                       uint32_t step, uint32_t factor);
void* chunk_array_at(const chunk_array* a, uint32_t index);
code_t chunk_array_insert(chunk_array* a, uint32_t index, const void* src);
code_t chunk_array_push(chunk_array* a, const void* src);
// Appends to a flat array; a full array grows by half its capacity (at least one step).
code_t chunk_array_push_growing(chunk_array* a, const void* src);
code_t chunk_array_insert_n(chunk_array* a, uint32_t n);
void chunk_array_remove(chunk_array* a, uint32_t index);
void chunk_array_free(chunk_array* a);

}  // namespace sheet
