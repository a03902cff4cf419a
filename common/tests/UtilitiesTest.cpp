// Rectangles, byte order, size-prefixed blocks and the seeded random number.
#include "common/Utilities.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/system/System.h"

namespace {

// One row: two rectangles and what joining and intersecting them must give. A QRect lists left,
// top, width and height, so {5, 5, 10, 10} ends before 15 in both directions.
struct RectCase {
  const char* what;
  QRect a, b, union_, intersection;
};

// The negative row worked out: a spans x -10 to -5 and y -10 to -5, b spans x -8 to 2 and y -12 to
// -8. The union is 12 wide and 7 high from (-10, -12), the intersection 3 by 2 from (-8, -10).
const RectCase kRectCases[] = {
    {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 15, 15}, {5, 5, 5, 5}},
    {"nested", {0, 0, 20, 20}, {5, 6, 3, 4}, {0, 0, 20, 20}, {5, 6, 3, 4}},
    // Disjoint: the intersection keeps its computed corner and gets no area.
    {"disjoint", {0, 0, 10, 10}, {20, 30, 5, 5}, {0, 0, 25, 35}, {20, 30, 0, 0}},
    {"touching edges", {0, 0, 10, 10}, {10, 0, 10, 10}, {0, 0, 20, 10}, {10, 0, 0, 10}},
    {"negative coordinates", {-10, -10, 5, 5}, {-8, -12, 10, 4}, {-10, -12, 12, 7},
     {-8, -10, 3, 2}},
};

TEST(RectTest, UnionAndIntersection) {
  for (const RectCase& c : kRectCases) {
    SCOPED_TRACE(c.what);
    QRect out{};
    RectUnion(c.a, c.b, &out);
    // Compares the four fields at once, as bytes.
    EXPECT_EQ(0, std::memcmp(&out, &c.union_, sizeof out));
    RectIntersect(c.a, c.b, &out);
    EXPECT_EQ(0, std::memcmp(&out, &c.intersection, sizeof out));
  }
}

TEST(RectTest, PointInRectEdges) {
  const QRect r{2, 3, 4, 5};
  EXPECT_TRUE(PointInRect(2, 3, r));   // left and top edges are inside
  // The last point inside: 2 + 4 - 1 = 5 and 3 + 5 - 1 = 7.
  EXPECT_TRUE(PointInRect(5, 7, r));
  EXPECT_FALSE(PointInRect(6, 3, r));  // right edge is outside
  EXPECT_FALSE(PointInRect(2, 8, r));  // bottom edge is outside
  EXPECT_FALSE(PointInRect(1, 4, r));
  // A rectangle without area does not hold even its own corner.
  EXPECT_FALSE(PointInRect(3, 4, QRect{3, 4, 0, 0}));
}

TEST(ByteOrderTest, ReadsAtUnalignedAddresses) {
  const uint8_t bytes[] = {0x00, 0xFF, 0xFE, 0xFF, 0x12, 0x34, 0x56, 0x78};
  // FF FE read big-endian is 0xFFFE, which the signed return type turns into -2. The next check
  // reads FE FF little-endian to the same 0xFFFE, but unsigned, so 65534.
  EXPECT_EQ(-2, ReadBE16(bytes + 1));
  EXPECT_EQ(65534u, ReadLE16(bytes + 2));
  EXPECT_EQ(0xFF123456u, ReadBE32(bytes + 3));
  EXPECT_EQ(0x78563412u, ReadLE32(bytes + 4));
}

TEST(ByteOrderTest, SignAndOrder) {
  const uint8_t ff_fe[] = {0xFF, 0xFE};
  const uint8_t fe_ff[] = {0xFE, 0xFF};
  EXPECT_EQ(-2, ReadBE16(ff_fe));
  EXPECT_EQ(65534u, ReadLE16(fe_ff));
  EXPECT_EQ(-2, ReadLE16S(fe_ff));

  uint8_t buffer[9] = {};
  WriteBE32(0x12345678u, buffer + 1);
  EXPECT_EQ(0x12u, buffer[1]);
  EXPECT_EQ(0x78u, buffer[4]);
  EXPECT_EQ(0x12345678u, ReadBE32(buffer + 1));
  EXPECT_EQ(0x78563412u, ReadLE32(buffer + 1));
  // Overwrites buffer[3] to buffer[6], the last two bytes of the earlier value among them. The
  // 16-bit write after it ends exactly at buffer[8], the last byte.
  WriteLE32(0xA1B2C3D4u, buffer + 3);
  EXPECT_EQ(0xD4u, buffer[3]);
  EXPECT_EQ(0xA1B2C3D4u, ReadLE32(buffer + 3));
  WriteLE16(0x1ABCDu, buffer + 7);  // only the low 16 bits
  EXPECT_EQ(0xABCDu, ReadLE16(buffer + 7));
  WriteBE16(0xFFFEu, buffer);
  EXPECT_EQ(-2, ReadBE16(buffer));
}

TEST(MemBlockTest, SizeWordAndData) {
  MemBlock block = MemBlockAlloc(10);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(10, MemBlockSize(block));
  EXPECT_EQ(10u, ReadLE32(block));
  // The size word takes the first four bytes, little-endian, and the caller's data follows it
  // directly.
  EXPECT_EQ(static_cast<uint8_t*>(block) + 4, MemBlockData(block));
  std::memset(MemBlockData(block), 0x5A, 10);
  MemBlockFree(block);

  EXPECT_EQ(nullptr, MemBlockAlloc(-1));
  EXPECT_EQ(nullptr, MemBlockData(nullptr));
  EXPECT_EQ(0, MemBlockSize(nullptr));
  MemBlockFree(nullptr);
}

TEST(MemBlockTest, ResizeKeepsTheBlockAndItsBytes) {
  MemBlock block = MemBlockAlloc(16);
  ASSERT_NE(nullptr, block);
  auto* data = static_cast<uint8_t*>(MemBlockData(block));
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i);
  // Growing step by step as the sector tables do, past the size where a heap block would move.
  for (int32_t size = 100; size <= 200000; size += 4093) {
    ASSERT_EQ(0, MemBlockResize(block, size)) << size;
    EXPECT_EQ(size, MemBlockSize(block));
    // The data pointer was fetched once before the loop, so this also shows that callers may keep
    // such a pointer while the block grows, here up to 196564 bytes.
    EXPECT_EQ(data, MemBlockData(block));
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i, data[i]);
  ASSERT_EQ(0, MemBlockResize(block, 100));
  EXPECT_EQ(100, MemBlockSize(block));
  // A refused resize returns -1 and leaves the size at 100.
  EXPECT_EQ(-1, MemBlockResize(block, -5));
  EXPECT_EQ(100, MemBlockSize(block));
  EXPECT_EQ(-1, MemBlockResize(nullptr, 10));
  MemBlockFree(block);
}

TEST(SeededRandomTest, GivesTheGeneratorsValues) {
  // Two calls a tick apart reseed differently; the values are within the C generator's range.
  int a = SeededRandom();
  int b = SeededRandom();
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  EXPECT_LE(a, RAND_MAX);
  EXPECT_LE(b, RAND_MAX);
}

TEST(SeededRandomTest, ReturnsOnlyOnceTheTickCountHasChanged) {
  for (int i = 0; i < 5; ++i) {
    DWORD before = GetTickCount();
    SeededRandom();
    // Tested for a change and not for a greater value, since the tick count wraps round to zero.
    EXPECT_NE(before, GetTickCount()) << i;
  }
}

}  // namespace
