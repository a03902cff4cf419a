// The extent stream: an editable view of a read-only base stream. Every change is held in
// memory as extents, so the base (the file that was opened) is never written.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"
#include "sheet/engine/paged_stream.h"

namespace sheet {

constexpr uint32_t kExtentInMemory = 0x80000000u;
constexpr uint32_t kExtentTableStart = 5000;

// One run of the view: bytes of the base stream at source, or (length bit 31) a heap block.
// Kept in memory only, so the source is pointer-wide.
struct xextent {
  uint32_t start;
  uint32_t length;
  uintptr_t source;
};

struct xstream_desc {
  stream_port base;
  stream_port spare;
  host_allocator allocator;
};

struct xstream {
  stream_port base;
  stream_port spare;
  host_allocator allocator;
  pstream* spare_cache;
  xextent* extents;
  uint32_t count;
  uint32_t capacity;
  uint32_t flags;  // bit 0: the spare cache holds data dropped at the next reset
};

code_t xstream_open(const xstream_desc* desc, xstream** out);
code_t xstream_reset(xstream* x, const xstream_desc* desc);
void xstream_close(xstream** x);
uint32_t xstream_read(void* view, void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t xstream_write(void* view, const void* buffer, uint32_t n, uint32_t offset, code_t* error);
uint32_t xstream_insert(xstream* x, const void* bytes, uint32_t n, uint32_t offset, code_t* error);
code_t xstream_delete(xstream* x, uint32_t offset, uint32_t n);
code_t xstream_set_size(void* view, uint32_t size);
uint32_t xstream_size(void* view);
stream_port* xstream_query(stream_port* port, uint32_t kind);
uint32_t xstream_find_extent(const xstream* x, uint32_t offset);
code_t xstream_grow_table(xstream* x);
stream_port xstream_port(xstream* x);

}  // namespace sheet
