// The block array: growing, finding by position, inserting and deleting (which deletes the
// block), and handing blocks over between arrays.
#include <gtest/gtest.h>

#include <vector>

#include "word/layout/DBlockArray.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/TestBlock.h"

namespace {

using word::DBlockArray;
using word::DViewBlock;
using word::viewtest::TestBlock;

// Blocks [0, 10), [10, 20), ... whose deletions are counted.
struct Blocks {
  // The caller owns the returned block until an array accepts it. Make(2) covers [20, 30), so a
  // block's start tells which call made it.
  TestBlock* Make(int32_t index) {
    auto* block = new TestBlock(&deleted);
    block->SetRange(index * 10, index * 10 + 10);
    return block;
  }
  // Blocks write to this counter when they are deleted, so a Blocks object has to outlive its
  // arrays; the tests declare it first for that reason.
  int deleted = 0;
};

// A slot that GetAt refuses is left out, so a failed lookup shows up as a shorter list in the
// comparison.
std::vector<int32_t> Starts(const DBlockArray& array) {
  std::vector<int32_t> starts;
  for (uint32_t i = 0; i < array.Count(); ++i) {
    DViewBlock* block = nullptr;
    if (array.GetAt(i, &block) == kOk) starts.push_back(block->start());
  }
  return starts;
}

TEST(BlockArrayTest, GrowsByDoublingAndFindsTheBlockHoldingAPosition) {
  Blocks blocks;
  DBlockArray array;
  ASSERT_EQ(array.Allocate(1), kOk);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(array.Append(blocks.Make(i)), kOk);
  // Room for 1 doubles to 2, 4 and then 8 as the second, third and fifth blocks arrive.
  EXPECT_EQ(array.Capacity(), 8u);
  EXPECT_EQ(Starts(array), (std::vector<int32_t>{0, 10, 20, 30, 40}));
  DViewBlock* found = nullptr;
  uint32_t index = 0;
  ASSERT_EQ(array.FindByPosition(20, &found, &index), kOk);  // the end of [10, 20) is not in it
  EXPECT_EQ(found->start(), 20);
  EXPECT_EQ(index, 2u);
  // 50 is the end of the last block, [40, 50), so no block holds it. The failure overwrites both
  // outputs, and the earlier block and index 2 cannot be mistaken for a result.
  EXPECT_EQ(array.FindByPosition(50, &found, &index), viewErrNoBlock);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(index, 0x7FFF7FFFu);
  // The failed search already left null here. A non-null dummy, never dereferenced, proves that
  // GetAt clears the pointer itself.
  found = reinterpret_cast<DViewBlock*>(1);
  EXPECT_EQ(array.GetAt(5, &found), viewErrNoBlock);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(array.GetAt(0, nullptr), viewErrBadArgument);
  EXPECT_EQ(array.First()->start(), 0);
  EXPECT_EQ(array.Last()->start(), 40);
}

TEST(BlockArrayTest, InsertingAndDeletingKeepTheOrderAndDeleteTheBlocks) {
  Blocks blocks;
  DBlockArray array;
  ASSERT_EQ(array.Allocate(2), kOk);
  ASSERT_EQ(array.Append(blocks.Make(1)), kOk);
  ASSERT_EQ(array.Prepend(blocks.Make(0)), kOk);
  ASSERT_EQ(array.InsertAt(1, blocks.Make(5)), kOk);
  // Index 3 equals the count, which is still allowed and appends.
  ASSERT_EQ(array.InsertAt(3, blocks.Make(2)), kOk);
  TestBlock* refused = blocks.Make(9);
  EXPECT_EQ(array.InsertAt(5, refused), viewErrBadArgument);  // past the count: still ours
  delete refused;
  // Deleting the refused block was counted too, so the counter restarts before the array's own
  // deletions.
  blocks.deleted = 0;
  EXPECT_EQ(array.InsertAt(0, nullptr), viewErrBadArgument);
  EXPECT_EQ(Starts(array), (std::vector<int32_t>{0, 50, 10, 20}));
  // From 0, 50, 10, 20 this removes 50; the next two calls remove 0 and 20, leaving 10.
  ASSERT_EQ(array.DeleteAt(1), kOk);
  ASSERT_EQ(array.DeleteFirst(), kOk);
  ASSERT_EQ(array.DeleteLast(), kOk);
  EXPECT_EQ(Starts(array), (std::vector<int32_t>{10}));
  EXPECT_EQ(blocks.deleted, 3);
  EXPECT_EQ(array.DeleteAt(1), viewErrBadArgument);
  array.DeleteAll();
  EXPECT_EQ(array.DeleteFirst(), viewErrNoBlock);
  EXPECT_EQ(array.DeleteLast(), viewErrNoBlock);
  EXPECT_EQ(blocks.deleted, 4);
  // The third block doubled the room from 2 to 4. Neither the refused insertion into the full
  // array nor the deletions changed it.
  EXPECT_EQ(array.Capacity(), 4u);
}

TEST(BlockArrayTest, BlocksMoveBetweenArraysWithoutBeingDeleted) {
  Blocks blocks;
  for (bool front : {true, false}) {
    SCOPED_TRACE(front ? "to the front" : "to the back");
    DBlockArray mine, other;
    ASSERT_EQ(mine.Allocate(1), kOk);
    ASSERT_EQ(other.Allocate(1), kOk);
    ASSERT_EQ(mine.Append(blocks.Make(0)), kOk);   // A
    ASSERT_EQ(mine.Append(blocks.Make(1)), kOk);   // B
    ASSERT_EQ(other.Append(blocks.Make(2)), kOk);  // C
    ASSERT_EQ(other.Append(blocks.Make(3)), kOk);  // D
    // The second pass starts with the first pass's four deletions counted, so the check below
    // compares with this value and not with 0.
    int deleted = blocks.deleted;
    ASSERT_EQ(front ? mine.TakeAllToFront(&other) : mine.TakeAllToBack(&other), kOk);
    // The taken blocks keep their own order even at the front: C, D, A, B and not D, C, A, B.
    EXPECT_EQ(Starts(mine), front ? (std::vector<int32_t>{20, 30, 0, 10})
                                  : (std::vector<int32_t>{0, 10, 20, 30}));
    EXPECT_EQ(other.Count(), 0u);
    EXPECT_EQ(other.First(), nullptr);
    EXPECT_EQ(blocks.deleted, deleted);
  }
  // Both arrays go out of scope in each pass and delete what they hold: two passes of four blocks,
  // each deleted once.
  EXPECT_EQ(blocks.deleted, 8);
}

}  // namespace
