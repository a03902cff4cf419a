// DGrowRecordArray: seven-word records appended in order, growing to the initial capacity,
// then by the step or by doubling.
#include <gtest/gtest.h>

#include "common/DGrowRecordArray.h"

namespace {

// Checks the capacity after each append against a table, then the order of the records by their
// first and last words, which carry the index; a second test stores a pointer in a word.
TEST(DGrowRecordArrayTest, GrowthAndOrder) {
  struct Case {
    uint32_t initial;
    uint32_t step;
    std::vector<uint32_t> capacities;  // after appends 1, 2, ...
  } cases[] = {
      {2, 3, {2, 2, 5, 5, 5, 8}},
      {2, 0, {2, 2, 4, 4, 8}},
      {0, 0, {1, 2, 4}},
  };
  for (const auto& c : cases) {
    DGrowRecordArray records(c.initial, c.step);
    for (uint32_t i = 0; i < c.capacities.size(); ++i) {
      ASSERT_EQ(records.Append(i, 1, 2, 3, 4, 5, 6 + i), kOk);
      EXPECT_EQ(records.Capacity(), c.capacities[i]) << "after append " << i + 1;
    }
    for (uint32_t i = 0; i < records.Count(); ++i) {
      EXPECT_EQ(records.Data()[i].words[0], i);
      EXPECT_EQ(records.Data()[i].words[6], 6u + i);
    }
  }
}

TEST(DGrowRecordArrayTest, WordsHoldPointers) {
  DGrowRecordArray records(1, 1);
  int value = 7;
  // The words are uintptr_t, so an address survives the round trip and can be followed again.
  ASSERT_EQ(records.Append(1, reinterpret_cast<uintptr_t>(&value), 0, 0, 0, 0, 0), kOk);
  EXPECT_EQ(*reinterpret_cast<int*>(records.Data()[0].words[1]), 7);
  records.RemoveAll();
  EXPECT_EQ(records.Count(), 0u);
  EXPECT_EQ(records.Capacity(), 0u);
}

}  // namespace
