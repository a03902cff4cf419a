// Local memory blocks: sizes, zero-initialisation, growth in place and moving, and the
// memory status.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"

namespace {

// The range is half-open, from `from` up to but not including `to`, and an empty range counts as a
// match. That lets the zero-byte block in AllocSizeFree pass without a byte being read.
bool AllBytes(const void* data, size_t from, size_t to, unsigned char value) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = from; i < to; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

TEST(MemoryTest, AllocSizeFree) {
  for (SIZE_T size : {SIZE_T{0}, SIZE_T{1}, SIZE_T{100}, SIZE_T{70000}, SIZE_T{3} << 20}) {
    SCOPED_TRACE(size);
    HLOCAL block = LocalAlloc(LPTR, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // The size must come back exactly as requested, not rounded up to the allocator's granularity;
    // other tests use it to find where growth begins.
    EXPECT_EQ(LocalSize(block), size);
    EXPECT_TRUE(AllBytes(block, 0, size, 0));
    std::memset(block, 0xAB, size);
    EXPECT_EQ(LocalFree(block), nullptr);
  }
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(MemoryTest, ForeignBlocksAreRefused) {
  // The alignment puts `fake` on a 64-byte boundary, so it cannot be refused for misalignment
  // alone, and the 64 bytes in front of it are readable if the allocator looks there for
  // bookkeeping.
  alignas(64) static unsigned char not_a_block[128] = {};
  HLOCAL fake = not_a_block + 64;
  SetLastError(0);
  EXPECT_EQ(LocalSize(fake), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // LocalFree reports failure by handing the same handle back; null means success.
  EXPECT_EQ(LocalFree(fake), fake);
  EXPECT_EQ(LocalReAlloc(fake, 10, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(LocalAlloc(0x1000, 10), nullptr);
}

TEST(MemoryTest, LargeBlockGrowsInPlace) {
  const SIZE_T start = 64 * 1024;
  HLOCAL block = LocalAlloc(LMEM_FIXED, start);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, start);
  // Grow well beyond the first pages: same address, data kept, new bytes zeroed.
  for (SIZE_T size : {SIZE_T{100000}, SIZE_T{1} << 20, SIZE_T{5} << 20}) {
    // Read before the call because it marks where the new bytes start: 65536 in the first round,
    // 100000 in the second.
    SIZE_T old = LocalSize(block);
    ASSERT_EQ(LocalReAlloc(block, size, LMEM_ZEROINIT), block) << size;
    EXPECT_EQ(LocalSize(block), size);
    EXPECT_TRUE(AllBytes(block, 0, start, 0x5A));
    EXPECT_TRUE(AllBytes(block, old, size, 0));
    // Dirties the growth so that stale bytes would show up after the shrink below.
    std::memset(static_cast<char*>(block) + old, 0x11, size - old);
  }
  // Shrink, then grow back: the bytes that come back are zero, also within the last page.
  ASSERT_EQ(LocalReAlloc(block, 70001, 0), block);
  EXPECT_EQ(LocalSize(block), 70001u);
  // 70001 is not a page boundary: with 4 KiB pages it lies 369 bytes into a page, whose tail still
  // held 0x11 before the shrink. Dropping whole pages would not clear that tail.
  ASSERT_EQ(LocalReAlloc(block, 2 << 20, LMEM_ZEROINIT), block);
  EXPECT_TRUE(AllBytes(block, 0, start, 0x5A));
  EXPECT_TRUE(AllBytes(block, start, 70001, 0x11));
  EXPECT_TRUE(AllBytes(block, 70001, 2 << 20, 0));
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(MemoryTest, FixedReallocFailsRatherThanMoves) {
  HLOCAL block = LocalAlloc(LMEM_FIXED, 16);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "0123456789abcdef", 16);
  SetLastError(0);
  EXPECT_EQ(LocalReAlloc(block, 1 << 20, LMEM_ZEROINIT), nullptr);  // past its slot
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // A failed reallocation must leave the old block valid, with its size and contents unchanged.
  EXPECT_EQ(LocalSize(block), 16u);
  EXPECT_EQ(std::memcmp(block, "0123456789abcdef", 16), 0);
  // Shrinking a small block stays where it is; it can grow up to 1 MiB in place.
  EXPECT_EQ(LocalReAlloc(block, 8, 0), block);
  EXPECT_EQ(LocalSize(block), 8u);
  EXPECT_EQ(LocalFree(block), nullptr);

  // A large block cannot outgrow its reservation in place.
  HLOCAL big = LocalAlloc(LMEM_FIXED, 64 * 1024);
  ASSERT_NE(big, nullptr);
  std::memset(big, 0x33, 64 * 1024);
  EXPECT_EQ(LocalReAlloc(big, SIZE_T{256} << 20, 0), nullptr);
  EXPECT_EQ(LocalSize(big), 64u * 1024);
  EXPECT_TRUE(AllBytes(big, 0, 64 * 1024, 0x33));
  // Moveable: it moves and keeps the data.
  HLOCAL moved = LocalReAlloc(big, SIZE_T{256} << 20, LMEM_MOVEABLE | LMEM_ZEROINIT);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, big);
  EXPECT_EQ(LocalSize(moved), SIZE_T{256} << 20);
  EXPECT_TRUE(AllBytes(moved, 0, 64 * 1024, 0x33));
  // Samples only the first 64 KiB of the growth, not all 256 MiB.
  EXPECT_TRUE(AllBytes(moved, 64 * 1024, 128 * 1024, 0));
  EXPECT_EQ(LocalFree(moved), nullptr);
}

TEST(MemoryTest, SmallBlocksGrowInPlace) {
  // Lists that grow a few slots at a time, as the compound-file tables do.
  std::vector<HLOCAL> blocks;
  // All 64 blocks are alive together and each is filled with its own index, so growth that ran
  // into a neighbour would show as a wrong value in that neighbour's first 68 bytes.
  for (int i = 0; i < 64; ++i) {
    HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 68);
    ASSERT_NE(block, nullptr);
    std::memset(block, i, 68);
    blocks.push_back(block);
  }
  // Integer division gives uneven sizes: 132, 198, 297, 445, 667 and so on, so block ends rarely
  // fall on round boundaries.
  for (SIZE_T size = 132; size <= 256 * 1024; size = size * 3 / 2) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      SIZE_T old = LocalSize(blocks[i]);
      ASSERT_EQ(LocalReAlloc(blocks[i], size, LMEM_ZEROINIT), blocks[i]) << size;
      ASSERT_TRUE(AllBytes(blocks[i], 0, 68, static_cast<unsigned char>(i)));
      ASSERT_TRUE(AllBytes(blocks[i], old, size, 0));
      std::memset(static_cast<char*>(blocks[i]) + old, 0xEE, size - old);
    }
  }
  for (HLOCAL block : blocks) EXPECT_EQ(LocalFree(block), nullptr);
}

// Rounds two and three request the same sizes, 100 to 9703 bytes, after blocks full of 0xC3 were
// freed, so recycled memory that was not cleared would be caught.
TEST(MemoryTest, ReusedBlocksAreZeroedOnRequest) {
  for (int round = 0; round < 3; ++round) {
    std::vector<HLOCAL> blocks;
    for (int i = 0; i < 100; ++i) {
      HLOCAL block = LocalAlloc(LPTR, 100 + 97 * i);
      ASSERT_NE(block, nullptr);
      ASSERT_TRUE(AllBytes(block, 0, LocalSize(block), 0)) << round << " " << i;
      std::memset(block, 0xC3, LocalSize(block));
      blocks.push_back(block);
    }
    for (HLOCAL block : blocks) LocalFree(block);
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MemoryTest, OverrunsAreCaughtBySanitizer) {
  HLOCAL block = LocalAlloc(LMEM_FIXED, 40);
  ASSERT_NE(block, nullptr);
  // The death check runs the write in a child process, so the block is intact here and can still
  // be freed. Index 40 is the first byte past the end, and volatile keeps the store from being
  // optimised away.
  EXPECT_DEATH(static_cast<volatile char*>(block)[40] = 1, "use-after-poison");
  HLOCAL big = LocalAlloc(LMEM_FIXED, 100000);
  ASSERT_NE(big, nullptr);
  EXPECT_DEATH(static_cast<volatile char*>(big)[100000] = 1, "use-after-poison");
  LocalFree(big);
  LocalFree(block);
}
#endif

TEST(MemoryTest, MoveableReallocKeepsDataAndZeroesGrowth) {
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 10);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abcdefghij", 10);
  for (SIZE_T size : {SIZE_T{200}, SIZE_T{5000}, SIZE_T{300000}}) {
    SIZE_T old = LocalSize(block);
    // In the first pass `old` is 10, so this fills nothing; later passes mark everything after the
    // ten letters.
    std::memset(static_cast<char*>(block) + 10, 0x77, old - 10);
    // The block may move, so the returned handle must replace the old one before any further use.
    block = LocalReAlloc(block, size, LMEM_MOVEABLE | LMEM_ZEROINIT);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalSize(block), size);
    EXPECT_EQ(std::memcmp(block, "abcdefghij", 10), 0);
    EXPECT_TRUE(AllBytes(block, 10, old, 0x77));
    EXPECT_TRUE(AllBytes(block, old, size, 0));
  }
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST(MemoryTest, MemoryStatusIsADevicesOf64MegabytesUnlessConfigured) {
  struct Case {
    const char* setting;
    SIZE_T megabytes;
  };
  // The cases share one process, so the setting has to be read at each call. Zero and "12x" both
  // give the default of 64; the latter must not be taken as 12.
  for (const Case& c : {Case{nullptr, 64}, Case{"128", 128}, Case{"0", 64}, Case{"12x", 64}}) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    if (c.setting) {
      setenv("PENWICK_MEMORY", c.setting, 1);
    } else {
      unsetenv("PENWICK_MEMORY");
    }
    MEMORYSTATUS status{};
    GlobalMemoryStatus(&status);
    EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_EQ(status.dwTotalPhys, c.megabytes << 20);
    // A shift of 19 is half the physical size: 64 gives 67108864 bytes physical and 33554432
    // virtual.
    EXPECT_EQ(status.dwTotalVirtual, c.megabytes << 19);
    EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
    EXPECT_LE(status.dwAvailVirtual, status.dwTotalVirtual);
    EXPECT_LE(status.dwMemoryLoad, 100u);
  }
  // Clears the variable so that later tests in this process see the default.
  unsetenv("PENWICK_MEMORY");
}

// A heap object whose only reference lives inside a local block, as a compound-file handle
// holds its file: the leak checker must see the block's contents.
TEST(MemoryTest, HeapPointersInsideBlocksStayReachable) {
  for (SIZE_T size : {SIZE_T{64}, SIZE_T{200000}}) {
    HLOCAL block = LocalAlloc(LPTR, size);
    ASSERT_NE(block, nullptr);
    auto* object = new std::vector<int>(100, 7);
    // The pointer goes into the block's last bytes, at offset 56 of 64 with 8-byte pointers, so
    // the leak checker has to scan to the very end. Both sizes keep that slot pointer-aligned.
    std::memcpy(static_cast<char*>(block) + size - sizeof object, &object, sizeof object);
    // The block is kept to the end of the process on purpose.
  }
}

}  // namespace
