// DItemList and DPairList: cursor walks, insertion, removal and the two binary searches.
#include <gtest/gtest.h>

#include <vector>

#include "common/DItemList.h"
#include "common/DPairList.h"

namespace {

// Tests a linked list that remembers the node last looked up as its cursor, and a list of pairs
// with two binary searches. MakeList and SortedPairs build the input, with MakeList storing 100
// plus the index, so a value tells where it began. Items reads a list back by index, which moves
// the cursor, so the tests check the cursor before they call it. ExpectConsistent follows the
// links themselves and so finds damage that reading by index could miss.
DItemList MakeList(uint32_t count) {
  DItemList list;
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(list.Append(100 + i), kOk);
  return list;
}

std::vector<uintptr_t> Items(DItemList& list) {
  std::vector<uintptr_t> items;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    uintptr_t item = 0;
    EXPECT_EQ(list.GetAt(i, &item), kOk);
    items.push_back(item);
  }
  return items;
}

// Links match the count in both directions.
void ExpectConsistent(DItemList& list) {
  uint32_t forward = 0;
  DItemList::Node* last = nullptr;
  for (auto* node = list.Head(); node != nullptr; node = node->next) {
    // The back link is compared with the node just visited, so one forward walk checks both
    // directions; for the head it must be null.
    EXPECT_EQ(node->previous, last);
    last = node;
    ++forward;
  }
  EXPECT_EQ(last, list.Tail());
  EXPECT_EQ(forward, list.Count());
}

TEST(DItemListTest, AppendKeepsCursorAndOrder) {
  DItemList list = MakeList(3);
  DItemList::Node* node = nullptr;
  ASSERT_EQ(list.GetNodeAt(1, &node), kOk);
  ASSERT_EQ(list.Append(7), kOk);
  // Appending at the tail shifts no index, so the cursor on index 1 stays valid.
  EXPECT_EQ(list.CursorNode(), node);
  EXPECT_EQ(list.CursorIndex(), 1u);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{100, 101, 102, 7}));
  ExpectConsistent(list);
}

TEST(DItemListTest, LookupWalksOnFromTheCursor) {
  DItemList list = MakeList(10);
  DItemList::Node* fifth = nullptr;
  ASSERT_EQ(list.GetNodeAt(5, &fifth), kOk);
  EXPECT_EQ(fifth->item, 105u);
  EXPECT_EQ(list.CursorNode(), fifth);
  EXPECT_EQ(list.CursorIndex(), 5u);

  // Cut the chain ahead of the cursor: a walk from the head would fail, one from the
  // cursor does not.
  DItemList::Node* first = list.Head();
  DItemList::Node* saved = first->next;
  first->next = nullptr;
  DItemList::Node* node = nullptr;
  EXPECT_EQ(list.GetNodeAt(7, &node), kOk);
  EXPECT_EQ(node->item, 107u);
  EXPECT_EQ(list.CursorIndex(), 7u);
  // Index 3 lies behind the cursor: the walk starts at the head and meets the cut.
  EXPECT_EQ(list.GetNodeAt(3, &node), generalErrNULLPointer);
  // A walk that fails must not leave a stale cursor behind.
  EXPECT_EQ(list.CursorNode(), nullptr);
  // The link is put back so that the walk to 3 can pass, and so that the list is whole again when
  // it is destroyed.
  first->next = saved;
  EXPECT_EQ(list.GetNodeAt(3, &node), kOk);
  EXPECT_EQ(node->item, 103u);
  EXPECT_EQ(list.CursorIndex(), 3u);
}

TEST(DItemListTest, BadArguments) {
  DItemList list = MakeList(2);
  DItemList::Node* node = nullptr;
  uintptr_t item = 0;
  // An index equal to the count is already out of range.
  EXPECT_EQ(list.GetNodeAt(2, &node), generalErrIndexOutOfRange);
  EXPECT_EQ(list.GetNodeAt(1, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(list.GetAt(5, &item), generalErrIndexOutOfRange);
  EXPECT_EQ(list.GetAt(0, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(list.RemoveAt(2), generalErrIndexOutOfRange);
  EXPECT_EQ(list.Count(), 2u);
  DItemList empty;
  EXPECT_EQ(empty.GetNodeAt(0, &node), generalErrIndexOutOfRange);
  EXPECT_EQ(empty.RemoveAt(0), generalErrIndexOutOfRange);
}

TEST(DItemListTest, RemoveAtFollowsHeadAndTailAndResetsCursor) {
  DItemList list = MakeList(5);
  DItemList::Node* node = nullptr;
  ASSERT_EQ(list.GetNodeAt(3, &node), kOk);
  // Index 2 lies before the cursor at 3, so the cursor's index would be wrong after the removal;
  // the test expects it to be reset.
  ASSERT_EQ(list.RemoveAt(2), kOk);
  EXPECT_EQ(list.CursorNode(), nullptr);
  EXPECT_EQ(list.CursorIndex(), 0u);
  ASSERT_EQ(list.RemoveAt(0), kOk);
  // By now the list is 101, 103, 104, so this removes the tail, and the call before it removed the
  // head.
  ASSERT_EQ(list.RemoveAt(2), kOk);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{101, 103}));
  EXPECT_EQ(list.Head()->item, 101u);
  EXPECT_EQ(list.Tail()->item, 103u);
  ExpectConsistent(list);
  ASSERT_EQ(list.RemoveAt(1), kOk);
  ASSERT_EQ(list.RemoveAt(0), kOk);
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
  // Appending to a list emptied by removals must set head and tail anew.
  ASSERT_EQ(list.Append(9), kOk);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{9}));
}

TEST(DItemListTest, InsertAtPlacesBeforeTheIndex) {
  DItemList list = MakeList(3);
  DItemList::Node* node = nullptr;
  ASSERT_EQ(list.GetNodeAt(2, &node), kOk);
  ASSERT_EQ(list.InsertAt(0, 1), kOk);
  EXPECT_EQ(list.CursorNode(), nullptr);
  // Inserting 1 at the front gave 1, 100, 101, 102; index 2 now means before 101.
  ASSERT_EQ(list.InsertAt(2, 2), kOk);
  // The count is 5 here, so index 5 appends, and the 99 below, far past the end, does the same.
  ASSERT_EQ(list.InsertAt(5, 3), kOk);
  ASSERT_EQ(list.InsertAt(99, 4), kOk);
  EXPECT_EQ(Items(list), (std::vector<uintptr_t>{1, 100, 2, 101, 102, 3, 4}));
  ExpectConsistent(list);
}

TEST(DItemListTest, RemoveAllZeroesTheHeaderAndMoveHandsNodesOver) {
  DItemList list = MakeList(4);
  DItemList::Node* node = nullptr;
  ASSERT_EQ(list.GetNodeAt(2, &node), kOk);
  DItemList moved = std::move(list);
  // The source is read after the move on purpose: the list's move has to leave it empty, with the
  // nodes and the cursor in the new list.
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(moved.Count(), 4u);
  EXPECT_EQ(moved.CursorIndex(), 2u);
  moved.RemoveAll();
  EXPECT_EQ(moved.Count(), 0u);
  EXPECT_EQ(moved.Head(), nullptr);
  EXPECT_EQ(moved.Tail(), nullptr);
  EXPECT_EQ(moved.CursorNode(), nullptr);
  EXPECT_EQ(moved.CursorIndex(), 0u);
}

int CompareFirst(const uintptr_t& key, const DPair& item) {
  // The values are compared, not subtracted: they are unsigned, so a difference below zero would
  // wrap.
  return key < item.first ? -1 : key > item.first ? 1 : 0;
}

DPairList SortedPairs(std::initializer_list<uintptr_t> firsts) {
  DPairList list;
  uintptr_t second = 0;
  // second numbers the pairs in the order they were added.
  for (uintptr_t first : firsts) EXPECT_EQ(list.Append(DPair{first, second++}), kOk);
  return list;
}

TEST(DPairListTest, SearchesGiveUpperAndLowerBounds) {
  struct Case {
    uintptr_t key;
    uint32_t upper;
    uint32_t lower;
    bool found;
  };
  // In 1, 3, 3, 5 the key 3 has its upper bound at 3, after both equal items, and its lower bound
  // at 1, the first of them. A missing key such as 4 has both at 3, where it would be inserted.
  const Case cases[] = {{3, 3, 1, true},  {4, 3, 3, false}, {0, 0, 0, false},
                        {1, 1, 0, true},  {5, 4, 3, true},  {6, 4, 4, false}};
  DPairList list = SortedPairs({1, 3, 3, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(list.FindSortedIndex<uintptr_t>(c.key, CompareFirst), c.upper);
    uint32_t index = 77;
    EXPECT_EQ(list.BinarySearch<uintptr_t>(CompareFirst, c.key, &index), c.found);
    EXPECT_EQ(index, c.lower);
    // The index output may be null when only the answer is wanted.
    EXPECT_EQ(list.BinarySearch<uintptr_t>(CompareFirst, c.key, nullptr), c.found);
  }
}

TEST(DPairListTest, EmptyListSearches) {
  DPairList list;
  uint32_t index = 77;
  EXPECT_EQ(list.FindSortedIndex<uintptr_t>(3, CompareFirst), 0u);
  EXPECT_FALSE(list.BinarySearch<uintptr_t>(CompareFirst, 3, &index));
  // On an empty list the search leaves the index untouched, so the 77 set before is still there.
  EXPECT_EQ(index, 77u);
}

TEST(DPairListTest, SortedInsertionKeepsEqualItemsInArrivalOrder) {
  DPairList list;
  const uintptr_t keys[] = {5, 3, 5, 1, 3, 5, 9, 0};
  uintptr_t order = 0;
  for (uintptr_t key : keys) {
    // The upper bound puts a new item after its equals: the three 5s arrived as 0, 2 and 5 and
    // stay in that order. The lower bound would reverse them.
    ASSERT_EQ(list.InsertAt(list.FindSortedIndex<uintptr_t>(key, CompareFirst), {key, order++}),
              kOk);
  }
  std::vector<std::pair<uintptr_t, uintptr_t>> got;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    DPair pair{};
    ASSERT_EQ(list.GetAt(i, &pair), kOk);
    got.emplace_back(pair.first, pair.second);
  }
  EXPECT_EQ(got, (std::vector<std::pair<uintptr_t, uintptr_t>>{
                     {0, 7}, {1, 3}, {3, 1}, {3, 4}, {5, 0}, {5, 2}, {5, 5}, {9, 6}}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.Head(), nullptr);
}

}  // namespace
