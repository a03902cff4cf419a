// The chunked record list answers every index with the record appended there, in sequence, in
// reverse and at random, across chunk sizes and around chunk boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pdf/viewer/DChunkedRecordList.h"

namespace {

TEST(ChunkedRecordListTest, EveryIndexGivesItsRecordInAnyOrder) {
  for (uint32_t per_chunk : {1u, 3u, 10u, 64u}) {
    for (uint32_t count : {1u, 9u, 10u, 11u, 100u, 1001u}) {
      SCOPED_TRACE(std::to_string(per_chunk) + " per chunk, " + std::to_string(count) + " records");
      pdf::DChunkedRecordList<uint64_t> list(per_chunk);
      std::vector<uint64_t> expected;
      for (uint32_t i = 0; i < count; ++i) {
        expected.push_back(uint64_t{i} * 2654435761u + 7);
        ASSERT_EQ(list.Append(expected.back()), kOk);
      }
      ASSERT_EQ(list.Count(), count);
      std::vector<uint32_t> order;
      for (uint32_t i = 0; i < count; ++i) order.push_back(i);
      for (uint32_t i = count; i-- > 0;) order.push_back(i);
      std::mt19937 random(count * 31 + per_chunk);
      for (uint32_t i = 0; i < 3 * count; ++i) order.push_back(random() % count);
      // Reads that alternate between far apart places.
      for (uint32_t i = 0; i < count; ++i) {
        order.push_back(i);
        order.push_back(count - 1 - i);
      }
      size_t wrong = 0;
      for (uint32_t index : order) {
        uint64_t got = 0;
        ASSERT_EQ(list.GetAt(index, &got), kOk) << index;
        wrong += got != expected[index];
        ASSERT_NE(list.At(index), nullptr);
        wrong += *list.At(index) != expected[index];
      }
      EXPECT_EQ(wrong, 0u);
      uint64_t ignored = 0;
      EXPECT_EQ(list.GetAt(count, &ignored), generalErrIndexOutOfRange);
      EXPECT_EQ(list.At(count), nullptr);
    }
  }
}

}  // namespace
