/*
 * Checks the chunked array, the contiguous growing arrays and the sorted lookup through their
 * public calls. The chunked tests draw memory from a test allocator that counts calls and bytes in
 * use and can be told to fail, so leaks, needless allocations and failed growth show up as plain
 * comparisons. Each array that still holds memory has to be freed before `used` is compared with
 * 0.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sheet/engine/containers.h"
#include "sheet/engine/tests/host/test_host.h"

namespace sheet_test {
namespace {

using namespace sheet;

class ChunkFixture : public ::testing::Test {
 protected:
  chunk_array Array(uint32_t step, uint32_t factor) {
    chunk_array a;
    chunk_array_setup(&a, &host_, sizeof(uint32_t), step, factor);
    return a;
  }
  // The result is dereferenced unchecked, and chunk_array_at gives null at the count, so `i` must
  // be below the count.
  static uint32_t At(const chunk_array& a, uint32_t i) { return *static_cast<uint32_t*>(chunk_array_at(&a, i)); }
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  static void ExpectSequence(const chunk_array& a, const std::vector<uint32_t>& want) {
    ASSERT_EQ(a.count, want.size());
    for (uint32_t i = 0; i < a.count; ++i) ASSERT_EQ(At(a, i), want[i]) << i;
  }
  TestAllocator allocator_;
  // Must stay declared after allocator_, whose address its initializer takes: members are
  // initialized in declaration order.
  host_allocator host_ = MakeRawAllocator(&allocator_);
};

TEST_F(ChunkFixture, ChunkedInsertAndRemoveKeepOrderAcrossChunks) {
  for (uint32_t factor : {0u, 1u, 2u}) {
    chunk_array a = Array(3, factor);
    std::vector<uint32_t> model;
    uint32_t seed = 1;
    for (uint32_t v = 0; v < 200; ++v) {
      // Unsigned wraparound with a fixed seed gives the same positions on every run. The shift
      // below drops the low bits, which repeat quickly in such a generator.
      seed = seed * 1103515245 + 12345;
      uint32_t at = model.empty() ? 0 : (seed >> 8) % uint32_t(model.size() + 1);
      ASSERT_EQ(chunk_array_insert(&a, at, &v), kOk);
      model.insert(model.begin() + at, v);
    }
    ExpectSequence(a, model);
    for (int k = 0; k < 150; ++k) {
      seed = seed * 1103515245 + 12345;
      // No +1 here, unlike the insert: the position must hold an element. 150 removals from 200
      // leave 50, so the modulus is never 0.
      uint32_t at = (seed >> 8) % uint32_t(model.size());
      chunk_array_remove(&a, at);
      model.erase(model.begin() + at);
    }
    ExpectSequence(a, model);
    chunk_array_free(&a);
  }
  EXPECT_EQ(allocator_.used, 0u);
}

TEST_F(ChunkFixture, StepZeroIsFiftyAndElement100OpensChunk1) {
  chunk_array a = Array(0, 2);
  for (uint32_t v = 0; v < 150; ++v) ASSERT_EQ(chunk_array_push(&a, &v), kOk);
  // Capacity grows by steps, not whole chunks: three steps of 50 fill chunk 0 (100 elements) and
  // half of chunk 1.
  EXPECT_EQ(a.capacity, 150u);
  void** table = static_cast<void**>(a.data);
  EXPECT_EQ(chunk_array_at(&a, 100), table[1]);
  EXPECT_EQ(chunk_array_at(&a, 99), static_cast<uint32_t*>(table[0]) + 99);
  EXPECT_EQ(chunk_array_at(&a, 150), nullptr);
  // Inserting at 0 moves the last element of every full chunk into the next.
  uint32_t first = 999;
  ASSERT_EQ(chunk_array_insert(&a, 0, &first), kOk);
  EXPECT_EQ(At(a, 0), 999u);
  EXPECT_EQ(At(a, 100), 99u);
  EXPECT_EQ(At(a, 150), 149u);
  chunk_array_free(&a);
}

TEST_F(ChunkFixture, RemovingTheOnlyElementKeepsTheMemory) {
  chunk_array a = Array(10, 1);
  uint32_t v = 5;
  ASSERT_EQ(chunk_array_push(&a, &v), kOk);
  chunk_array_remove(&a, 0);
  EXPECT_EQ(a.count, 0u);
  // Read after the removal, so an unchanged count proves that the next push reuses the memory.
  const uint64_t calls = allocator_.calls;
  ASSERT_EQ(chunk_array_push(&a, &v), kOk);
  EXPECT_EQ(allocator_.calls, calls);
  chunk_array_remove(&a, 7);  // past the count: nothing
  EXPECT_EQ(a.count, 1u);
  chunk_array_free(&a);
}

TEST_F(ChunkFixture, Past128ChunksGrowthIsRefused) {
  chunk_array a = Array(2, 1);
  uint32_t v = 0;
  code_t rc = kOk;
  while ((rc = chunk_array_push(&a, &v)) == kOk) ++v;
  // `v` rises only on success, so each element equals its index and the last is 255.
  EXPECT_EQ(rc, kErrUnknown);
  // Capacity spans 128 chunks of one step: 127 x C + S, all used.
  EXPECT_EQ(a.count, 127u * 2 + 2);
  EXPECT_EQ(chunk_array_insert(&a, 0, &v), kErrUnknown);
  EXPECT_EQ(chunk_array_insert(&a, a.count + 1, &v), kErrUnknown);
  EXPECT_EQ(At(a, a.count - 1), a.count - 1);
  chunk_array_free(&a);
  EXPECT_EQ(allocator_.used, 0u);
}

TEST_F(ChunkFixture, OutOfMemoryLeavesTheArrayAsItWas) {
  for (uint32_t factor : {0u, 3u}) {
    chunk_array a = Array(4, factor);
    // 12 is three full steps of 4, so the next insert has to allocate.
    for (uint32_t v = 0; v < 12; ++v) ASSERT_EQ(chunk_array_push(&a, &v), kOk);
    allocator_.fail_all = true;
    uint32_t v = 77;
    EXPECT_EQ(chunk_array_insert(&a, 3, &v), kErrMemory);
    allocator_.fail_all = false;
    std::vector<uint32_t> want;
    for (uint32_t k = 0; k < 12; ++k) want.push_back(k);
    ExpectSequence(a, want);
    chunk_array_free(&a);
  }
  chunk_array a = Array(4, 1);
  allocator_.fail_in = 1;  // the table comes, its first chunk does not
  uint32_t v = 1;
  EXPECT_EQ(chunk_array_push(&a, &v), kErrMemory);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(allocator_.used, 0u);
}

TEST(GrowArray, PushInsertPop) {
  // The array header holds no data pointer; the caller keeps it and passes its address wherever
  // growth may move the block.
  grow_array a{sizeof(int), 0, 0};
  void* data = nullptr;
  int out = -1;
  EXPECT_EQ(grow_array_pop(&a, data, &out), kErrUnknown);
  EXPECT_EQ(out, -1);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(grow_array_push(&a, &data, &i), kOk);
  EXPECT_EQ(a.capacity, 30u);
  int minus = -5;
  ASSERT_EQ(grow_array_insert_at(&a, &data, 0, &minus), kOk);
  EXPECT_EQ(static_cast<int*>(data)[0], -5);
  EXPECT_EQ(static_cast<int*>(data)[25], 24);
  ASSERT_EQ(grow_array_pop(&a, data, &out), kOk);
  EXPECT_EQ(out, 24);
  grow_array_free(&a, &data);
}

int CompareInts(const void* e, const void* key) {
  return *static_cast<const int*>(e) - *static_cast<const int*>(key);
}

TEST(SortedArrayFind, LowerBoundWithFoundFlag) {
  step_array a{sizeof(int), 0, 0, 4, nullptr};
  // Starts at neither 0 nor 1, so the check shows that the flag is written even for an empty
  // array.
  uint8_t found = 9;
  int key = 5;
  EXPECT_EQ(sorted_array_find(&a, &key, CompareInts, &found), 0u);
  EXPECT_EQ(found, 0);
  for (int v : {10, 20, 30}) ASSERT_EQ(step_array_push(&a, &v), kOk);
  // `index` is the first element not below the key: 25 gives 2, and 35 gives 3, the count, where
  // it would be appended.
  struct Case {
    int key;
    uint32_t index;
    uint8_t found;
  } cases[] = {{25, 2, 0}, {20, 1, 1}, {5, 0, 0}, {30, 2, 1}, {35, 3, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(sorted_array_find(&a, &c.key, CompareInts, &found), c.index) << c.key;
    EXPECT_EQ(found, c.found) << c.key;
  }
  step_array full{sizeof(int), 0, 0, 0, nullptr};
  EXPECT_EQ(grow_array_insert(&full, 0, &key), kErrUnknown);
  EXPECT_EQ(grow_array_insert(&a, 9, &key), kErrUnknown);
  step_array_free(&a);
}

}  // namespace
}  // namespace sheet_test
