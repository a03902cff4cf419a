// Fixed-width little-endian values, record headers and copies through any stream port.
#pragma once

#include <cstdint>

#include "sheet/engine/host_services.h"

namespace sheet {

// Each gives 0, or the error word of the short read or write (vfileErrEOF when the port set none).
code_t strm_read_u16_at(stream_port* port, uint32_t offset, uint16_t* out);
code_t strm_read_u32_at(stream_port* port, uint32_t offset, uint32_t* out);
code_t strm_read_u64_at(stream_port* port, uint32_t offset, uint8_t out[8]);
code_t strm_read_rec_header(stream_port* port, uint32_t offset, uint16_t* id, uint16_t* length);
code_t strm_write_u16_at(stream_port* port, uint32_t offset, uint32_t value);
code_t strm_write_u32_at(stream_port* port, uint32_t offset, uint32_t value);
// Copies n bytes in pieces of at most size bytes of buffer, each read and then written.
code_t strm_copy_range(stream_port* source, uint32_t source_offset, uint32_t n,
                       stream_port* destination, uint32_t destination_offset, void* buffer,
                       uint32_t size);
// Copies the whole source to offset 0 of the destination (which is not truncated).
code_t strm_copy_all(stream_port* destination, stream_port* source, const host_allocator* allocator);

}  // namespace sheet
