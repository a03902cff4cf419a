/*
 * Turns a port's offset-based read and write callbacks into all-or-nothing transfers, and builds
 * little-endian values, record headers and block copies on them. Everything passes through
 * read_exact or write_exact, which make a short transfer an error. Values are put together byte by
 * byte, so the host's byte order does not matter. No position is kept between calls: each one
 * names its offset.
 */
#include "sheet/engine/record_port.h"

#include <algorithm>
#include <cstring>

namespace sheet {

namespace {

code_t read_exact(stream_port* port, uint32_t offset, void* out, uint32_t n) {
  code_t error = kOk;
  if (port->read == nullptr) return kErrUnknown;
  uint32_t got = port->read(port->context, out, n, offset, &error);
  if (got == n) return kOk;
  // A short count without an error from the port becomes end of file, so callers cannot take
  // partly filled bytes for a value.
  return error != kOk ? error : kErrEof;
}

code_t write_exact(stream_port* port, uint32_t offset, const void* bytes, uint32_t n) {
  code_t error = kOk;
  if (port->write == nullptr) return kErrUnknown;
  uint32_t put = port->write(port->context, bytes, n, offset, &error);
  if (put == n) return kOk;
  return error != kOk ? error : kErrEof;
}

}  // namespace

code_t strm_read_u16_at(stream_port* port, uint32_t offset, uint16_t* out) {
  uint8_t b[2];
  code_t rc = read_exact(port, offset, b, 2);
  // The output changes only on success, so a caller's default survives a failed read.
  if (rc == kOk) *out = uint16_t(b[0] | b[1] << 8);
  return rc;
}

code_t strm_read_u32_at(stream_port* port, uint32_t offset, uint32_t* out) {
  uint8_t b[4];
  code_t rc = read_exact(port, offset, b, 4);
  if (rc == kOk) *out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return rc;
}

code_t strm_read_u64_at(stream_port* port, uint32_t offset, uint8_t out[8]) {
  // The eight bytes are handed over in stream order, with no conversion to a number.
  return read_exact(port, offset, out, 8);
}

code_t strm_read_rec_header(stream_port* port, uint32_t offset, uint16_t* id, uint16_t* length) {
  uint8_t b[4];
  code_t rc = read_exact(port, offset, b, 4);
  if (rc != kOk) return rc;
  *id = uint16_t(b[0] | b[1] << 8);
  *length = uint16_t(b[2] | b[3] << 8);
  return kOk;
}

code_t strm_write_u16_at(stream_port* port, uint32_t offset, uint32_t value) {
  uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
  return write_exact(port, offset, b, 2);
}

code_t strm_write_u32_at(stream_port* port, uint32_t offset, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return write_exact(port, offset, b, 4);
}

code_t strm_copy_range(stream_port* source, uint32_t source_offset, uint32_t n,
                       stream_port* destination, uint32_t destination_offset, void* buffer,
                       uint32_t size) {
  // With an empty buffer each piece would be 0 bytes and the loop would not end.
  if (size == 0 && n != 0) return kErrInvalidParameter;
  while (n != 0) {
    // 600 bytes through a 256-byte buffer go as 256, 256 and 88. After an error the earlier pieces
    // stay written.
    uint32_t piece = std::min(n, size);
    code_t rc = read_exact(source, source_offset, buffer, piece);
    if (rc == kOk) rc = write_exact(destination, destination_offset, buffer, piece);
    if (rc != kOk) return rc;
    n -= piece;
    source_offset += piece;
    destination_offset += piece;
  }
  return kOk;
}

code_t strm_copy_all(stream_port* destination, stream_port* source, const host_allocator* allocator) {
  uint32_t n = source->size != nullptr ? source->size(source->context) : 0;
  if (n == 0) return kOk;
  uint64_t free_bytes = allocator->free_memory != nullptr ? allocator->free_memory() : 0;
  // Takes at most about half of the free memory: with 1050 bytes free, 10 * 50 = 500. Below 100
  // bytes, or without a free_memory callback, it is 0 and the stack buffer serves.
  uint32_t size = uint32_t(std::min<uint64_t>(n, (free_bytes / 100) * 50));
  void* block = size != 0 ? allocator->alloc(allocator->context, size) : nullptr;
  uint8_t stack_buffer[256];
  code_t rc;
  if (block != nullptr) {
    rc = strm_copy_range(source, 0, n, destination, 0, block, size);
    allocator->free(allocator->context, block);
  } else {
    // A failed allocation just means smaller pieces, not an error.
    rc = strm_copy_range(source, 0, n, destination, 0, stack_buffer, sizeof(stack_buffer));
  }
  return rc;
}

}  // namespace sheet
