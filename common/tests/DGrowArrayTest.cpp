// DGrowArray and DGrowPairArray: growth by step or doubling, contents kept across growth.
#include <gtest/gtest.h>

#include <vector>

#include "common/DGrowArray.h"
#include "common/DGrowPairArray.h"

namespace {

// Fills an array one element at a time and notes each new capacity, so the tests can compare the
// whole growth sequence with the expected one. It also reads every value back at the end, which
// shows that growing kept the contents.
std::vector<uint32_t> CapacitiesWhileFilling(uint32_t initial, uint32_t step, uint32_t count) {
  DGrowArray array(initial, step);
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(array.Append(i * 3), kOk);
    if (capacities.empty() || capacities.back() != array.Capacity()) {
      capacities.push_back(array.Capacity());
    }
  }
  EXPECT_EQ(array.Count(), count);
  for (uint32_t i = 0; i < count; ++i) {
    uintptr_t value = 0;
    EXPECT_EQ(array.GetAt(i, &value), kOk);
    EXPECT_EQ(value, i * 3);
  }
  return capacities;
}

TEST(DGrowArrayTest, GrowsByStepOrDoubles) {
  EXPECT_EQ(CapacitiesWhileFilling(8, 0, 33), (std::vector<uint32_t>{8, 16, 32, 64}));
  // Growth comes when the array is full: the 9th append gives 18, the 19th 28 and the 29th 38.
  EXPECT_EQ(CapacitiesWhileFilling(8, 10, 29), (std::vector<uint32_t>{8, 18, 28, 38}));
  // No initial capacity still makes room, one element at first.
  EXPECT_EQ(CapacitiesWhileFilling(0, 0, 5), (std::vector<uint32_t>{1, 2, 4, 8}));
}

TEST(DGrowArrayTest, AccessOutsideTheCount) {
  DGrowArray array(4, 0);
  uintptr_t value = 0;
  EXPECT_EQ(array.GetAt(0, &value), generalErrIndexOutOfRange);
  ASSERT_EQ(array.Append(5), kOk);
  EXPECT_EQ(array.GetAt(1, &value), generalErrIndexOutOfRange);
  EXPECT_EQ(array.GetAt(0, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(array.SetAt(1, 6), generalErrIndexOutOfRange);
  EXPECT_EQ(array.SetAt(0, 6), kOk);
  EXPECT_EQ(array.Data()[0], 6u);
  array.RemoveAll();
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
  ASSERT_EQ(array.Append(1), kOk);
  // RemoveAll gave the storage up but the array still knows its initial capacity, so it starts at
  // 4 again.
  EXPECT_EQ(array.Capacity(), 4u);
}

TEST(DGrowArrayTest, PairsKeepBothWords) {
  DGrowPairArray pairs(2, 3);
  // The second word is the complement of the first, so swapped words would show. Six pairs take
  // the capacity from 2 to 5 to 8.
  for (uintptr_t i = 0; i < 6; ++i) ASSERT_EQ(pairs.Append(DPair{i, ~i}), kOk);
  EXPECT_EQ(pairs.Capacity(), 8u);
  for (uint32_t i = 0; i < pairs.Count(); ++i) {
    DPair pair{};
    ASSERT_EQ(pairs.GetAt(i, &pair), kOk);
    EXPECT_EQ(pair.first, i);
    EXPECT_EQ(pair.second, ~uintptr_t{i});
  }
}

}  // namespace
