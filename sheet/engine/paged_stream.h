// The paged stream: a write-back cache of 32768-byte pages over another port (at most 16 MB).
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"

namespace sheet {

constexpr uint32_t kPageSize = 32768;
constexpr uint32_t kPageSlots = 512;
constexpr uint32_t kPagedStreamLimit = kPageSize * kPageSlots;  // 16 MB

enum : uint32_t { kPortExtent = 1, kPortPaged = 2, kPortRc4 = 3 };

struct pstream_page {
  pstream_page* next;
  uint32_t flags;   // bit 0 holds a page, bit 1 dirty
  uint32_t offset;
  uint8_t data[kPageSize];
};

struct pstream {
  stream_port backing;
  host_allocator allocator;
  uint32_t page_count;
  uint32_t size;
  pstream_page* block;
  pstream_page* head;
  pstream_page* table[kPageSlots];
};

code_t pstream_open(const stream_port* backing, const host_allocator* allocator, uint32_t pages,
                    pstream** out);
uint32_t pstream_read(void* stream, void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t pstream_write(void* stream, const void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t pstream_size(void* stream);
code_t pstream_truncate(void* stream, uint32_t size);
code_t pstream_flush(pstream* s);
void pstream_close(pstream** s);
stream_port* pstream_query(stream_port* port, uint32_t kind);
code_t pstream_take_page(pstream* s, uint32_t slot, pstream_page** out);
// The stream as a port for the layer above.
stream_port pstream_port(pstream* s);
// The page count for a size hint within 20 % of the free memory.
uint32_t pstream_pages_for(uint32_t hint, uint64_t free_bytes);

}  // namespace sheet
