// Small shared helpers: rectangles, byte order, size-prefixed memory blocks, a seeded random number.
#pragma once

#include <cstdint>

#include "host/base/Types.h"

// x, y, width, height; right and bottom are exclusive.
struct QRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct QPoint {
  int32_t x;
  int32_t y;
};

// The 4-byte colour record of the canvas and of pixel rows; flag 0 is opaque, 255 transparent.
struct QColor {
  uint8_t flag;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

void RectUnion(const QRect& a, const QRect& b, QRect* out);
void RectIntersect(const QRect& a, const QRect& b, QRect* out);
bool PointInRect(int32_t px, int32_t py, const QRect& rect);

// Byte order, at any address.
inline uint32_t ReadBE32(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void WriteBE32(uint32_t value, void* p) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}
inline int16_t ReadBE16(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return static_cast<int16_t>((b[0] << 8) | b[1]);
}
inline void WriteBE16(uint32_t value, void* p) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
}
inline uint32_t ReadLE32(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}
inline void WriteLE32(uint32_t value, void* p) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[2] = static_cast<uint8_t>(value >> 16);
  b[3] = static_cast<uint8_t>(value >> 24);
}
inline uint16_t ReadLE16(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline int16_t ReadLE16S(const void* p) { return static_cast<int16_t>(ReadLE16(p)); }
inline void WriteLE16(uint32_t value, void* p) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}

// A local-memory block whose first 32-bit word holds the size the caller asked for.
typedef void* MemBlock;

MemBlock MemBlockAlloc(int32_t size);
// 0 on success; -1 when the block cannot be resized at its address (it is then unchanged).
int MemBlockResize(MemBlock block, int32_t size);
int32_t MemBlockSize(MemBlock block);
void* MemBlockData(MemBlock block);
void MemBlockFree(MemBlock block);

// Waits for the tick count to change, seeds the C library's generator from the system time
// and the tick count, and returns its next value.
int SeededRandom();
