// Small shared helpers.
#include "common/Utilities.h"

#include <algorithm>
#include <cstdlib>

#include "host/system/System.h"

// Joins, intersects and hit-tests rectangles, manages memory blocks that carry their own size, and
// draws a seeded random number. The rectangle code forms right and bottom edges in 64 bits,
// because x + width can pass the 32-bit range. Blocks keep the requested size in their first four
// bytes, so callers reach the contents through MemBlockData.
void RectUnion(const QRect& a, const QRect& b, QRect* out) {
  int64_t x = std::min(a.x, b.x);
  int64_t y = std::min(a.y, b.y);
  int64_t right = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t bottom = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  out->x = static_cast<int32_t>(x);
  out->y = static_cast<int32_t>(y);
  out->width = static_cast<int32_t>(right - x);
  out->height = static_cast<int32_t>(bottom - y);
}

void RectIntersect(const QRect& a, const QRect& b, QRect* out) {
  int64_t x = std::max(a.x, b.x);
  int64_t y = std::max(a.y, b.y);
  int64_t width = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width) - x;
  int64_t height = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height) - y;
  out->x = static_cast<int32_t>(x);
  out->y = static_cast<int32_t>(y);
  // Rectangles that do not meet get size 0: spans 0 to 10 and 20 to 25 give x 20 and 10 - 20 =
  // -10, clamped to 0.
  out->width = static_cast<int32_t>(std::max<int64_t>(width, 0));
  out->height = static_cast<int32_t>(std::max<int64_t>(height, 0));
}

bool PointInRect(int32_t px, int32_t py, const QRect& rect) {
  return px >= rect.x && int64_t{px} < int64_t{rect.x} + rect.width && py >= rect.y &&
         int64_t{py} < int64_t{rect.y} + rect.height;
}

MemBlock MemBlockAlloc(int32_t size) {
  if (size < 0) return nullptr;
  void* block = LocalAlloc(LMEM_MOVEABLE, static_cast<SIZE_T>(size) + 4);
  if (block == nullptr) return nullptr;
  // The stored size excludes the prefix: a request for 10 bytes allocates 14 and stores 10.
  WriteLE32(static_cast<uint32_t>(size), block);
  return block;
}

int MemBlockResize(MemBlock block, int32_t size) {
  if (block == nullptr || size < 0) return -1;
  // No LMEM_MOVEABLE in the resize: the block must stay where the caller holds it.
  if (LocalReAlloc(block, static_cast<SIZE_T>(size) + 4, 0) != block) return -1;
  WriteLE32(static_cast<uint32_t>(size), block);
  return 0;
}

int32_t MemBlockSize(MemBlock block) {
  return block == nullptr ? 0 : static_cast<int32_t>(ReadLE32(block));
}

void* MemBlockData(MemBlock block) {
  return block == nullptr ? nullptr : static_cast<uint8_t*>(block) + 4;
}

void MemBlockFree(MemBlock block) {
  if (block != nullptr) LocalFree(block);
}

int SeededRandom() {
  DWORD start = GetTickCount();
  DWORD tick;
  // Slept through rather than spun: a yield loop burned the rest of the tick (half a
  // millisecond of processor time on average).
  while ((tick = GetTickCount()) == start) Sleep(1);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // This reseeds the C library's generator, so a sequence the caller was drawing from rand is
  // broken off.
  srand(now.dwLowDateTime + tick);
  return rand();
}
