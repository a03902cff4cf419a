// The line table of the outline and notes views: lookups, the ring at its 2500-line bound and
// the view engine's result codes.
#include <gtest/gtest.h>

#include <vector>

#include "slides/app/DLineManager.h"

namespace slides {
namespace {

// Appends lines of the given lengths from position start; each line is 10 + its index high.
void AppendLines(DLineManager* table, int32_t start, const std::vector<int32_t>& lengths) {
  for (int32_t length : lengths) {
    DLineRecord record{start, start + length, 10 + static_cast<int32_t>(table->Count()), 0};
    ASSERT_EQ(table->Append(&record, start + length, false), kOk);
    start += length;
  }
}

TEST(LineTable, EmptyTableAndCodes) {
  DLineManager table;
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.Capacity(), 15u);
  EXPECT_EQ(table.End(), kEngineUnset);
  EXPECT_EQ(table.marker1(), kEngineUnset);
  DLineRecord record{};
  EXPECT_EQ(table.GetLine(0, &record), lnViewErrIndexOutOfRange);
  EXPECT_EQ(table.GetLine(kEngineUnset, &record), lnViewErrIndexOutOfRange);
  EXPECT_EQ(table.FindLine(0), kEngineUnset);
  ASSERT_EQ(table.Allocate(), kOk);
  AppendLines(&table, 0, {5});
  EXPECT_EQ(table.GetLine(0, nullptr), lnViewErrInvalidParam);
  EXPECT_EQ(table.GetNext(nullptr), lnViewErrInvalidParam);
  ASSERT_EQ(table.GetLine(0, &record), kOk);
  EXPECT_EQ(table.GetNext(&record), lnViewErrIndexOutOfRange);
  EXPECT_EQ(table.GetPrev(&record), lnViewErrIndexOutOfRange);
}

TEST(LineTable, FindLineAndNeighbours) {
  DLineManager table;
  AppendLines(&table, 100, {7, 3, 12, 1, 9});  // starts 100 107 110 122 123, end 132
  struct Case {
    int32_t position, line;
  } cases[] = {{99, kEngineUnset}, {100, 0}, {106, 0}, {107, 1}, {121, 2},
               {122, 3},         {123, 4}, {131, 4}, {132, kEngineUnset}};
  for (const Case& c : cases) EXPECT_EQ(table.FindLine(c.position), c.line) << c.position;
  DLineRecord record{};
  ASSERT_EQ(table.GetLine(2, &record), kOk);
  EXPECT_EQ(record.start, 110);
  EXPECT_EQ(record.end, 122);
  EXPECT_EQ(record.height, 12);
  ASSERT_EQ(table.GetNext(&record), kOk);
  EXPECT_EQ(record.index, 3);
  EXPECT_EQ(record.start, 122);
  ASSERT_EQ(table.GetLine(4, &record), kOk);
  EXPECT_EQ(record.end, 132);  // the last line ends at the table's end
  // A line starting before the end is not appended twice unless forced.
  DLineRecord again{110, 122, 99, 0};
  ASSERT_EQ(table.Append(&again, 122, false), kOk);
  EXPECT_EQ(table.Count(), 5u);
}

TEST(LineTable, InsertSetAndShift) {
  DLineManager table;
  AppendLines(&table, 0, {4, 4, 4});
  DLineRecord inserted{4, 0, 50, 1};
  ASSERT_EQ(table.InsertLine(&inserted), kOk);
  std::vector<int32_t> heights;
  DLineRecord record{};
  for (int32_t i = 0; i < static_cast<int32_t>(table.Count()); ++i) {
    ASSERT_EQ(table.GetLine(i, &record), kOk);
    heights.push_back(record.height);
  }
  EXPECT_EQ(heights, (std::vector<int32_t>{10, 50, 11, 12}));
  DLineRecord last{8, 20, 33, 3};
  ASSERT_EQ(table.SetLine(&last), kOk);
  EXPECT_EQ(table.End(), 20);
  table.ShiftFrom(2, 5);
  ASSERT_EQ(table.GetLine(2, &record), kOk);
  EXPECT_EQ(record.start, 9);
  EXPECT_EQ(table.End(), 25);
  ASSERT_EQ(table.GetLine(1, &record), kOk);
  EXPECT_EQ(record.start, 4);
}

TEST(LineTable, AtItsBoundDropsLinesInsteadOfGrowing) {
  DLineManager table;
  std::vector<int32_t> lengths(kLineTableMaximum, 2);
  AppendLines(&table, 0, lengths);
  EXPECT_EQ(table.Count(), kLineTableMaximum);
  EXPECT_EQ(table.Capacity(), kLineTableMaximum);
  // One more line: the table sheds lines at the front, keeps its capacity, and its lines stay
  // consecutive up to the new end.
  AppendLines(&table, 2 * static_cast<int32_t>(kLineTableMaximum), {2});
  EXPECT_EQ(table.Capacity(), kLineTableMaximum);
  EXPECT_LT(table.Count(), kLineTableMaximum);
  EXPECT_GT(table.Count(), 0u);
  EXPECT_EQ(table.End(), 2 * static_cast<int32_t>(kLineTableMaximum) + 2);
  DLineRecord record{};
  ASSERT_EQ(table.GetLine(0, &record), kOk);
  int32_t expected = record.start;
  uint32_t walked = 1;
  while (table.GetNext(&record) == kOk) {
    expected += 2;
    ASSERT_EQ(record.start, expected);
    ++walked;
  }
  EXPECT_EQ(walked, table.Count());
  EXPECT_EQ(record.end, table.End());
  EXPECT_EQ(table.FindLine(table.End() - 1), static_cast<int32_t>(table.Count()) - 1);
  EXPECT_EQ(table.FindLine(table.End()), kEngineUnset);

}

TEST(LineTable, PrependToAFullTableKeepsHalfTheMaximumInFront) {
  DLineManager table;
  AppendLines(&table, 1300, std::vector<int32_t>(kLineTableMaximum, 1));
  DLineManager front;
  AppendLines(&front, 0, std::vector<int32_t>(1300, 1));
  ASSERT_EQ(table.PrependAll(&front), kOk);
  EXPECT_LE(table.Count(), kLineTableMaximum);
  DLineRecord record{};
  ASSERT_EQ(table.GetLine(0, &record), kOk);
  EXPECT_EQ(record.start, 1300 - static_cast<int32_t>(kLineTableMaximum / 2));
  int32_t expected = record.start;
  while (table.GetNext(&record) == kOk) ASSERT_EQ(record.start, ++expected);
  EXPECT_EQ(record.index + 1, static_cast<int32_t>(table.Count()));
  EXPECT_GT(expected, 1300);  // lines of the old table follow the prepended ones
  EXPECT_EQ(table.End(), expected + 1);
}

TEST(LineTable, WrappedRingAndMarkers) {
  DLineManager table;
  AppendLines(&table, 0, std::vector<int32_t>(14, 3));  // first slot 1: the ring is full
  table.SetMarkers(4, 9);
  table.RemoveFront(3);  // the first lines go, the markers follow
  EXPECT_EQ(table.marker1(), 1);
  EXPECT_EQ(table.marker2(), 6);
  AppendLines(&table, 42, {3, 3});  // wraps round to slot 0
  EXPECT_EQ(table.Count(), 13u);
  DLineRecord record{};
  struct Case {
    int32_t index, start;
  } cases[] = {{0, 9}, {10, 39}, {11, 42}, {12, 45}};
  for (const Case& c : cases) {
    ASSERT_EQ(table.GetLine(c.index, &record), kOk);
    EXPECT_EQ(record.start, c.start) << c.index;
  }
  EXPECT_EQ(table.FindLine(46), 12);
  EXPECT_EQ(table.FindLine(41), 10);
  table.RemoveBack(2, kEngineUnset);  // the end becomes the first dropped line's start
  EXPECT_EQ(table.End(), 42);
  table.SetMarkers(12, 12);
  table.RemoveBack(1, kEngineUnset);
  EXPECT_EQ(table.marker1(), kEngineUnset);
  table.RemoveFront(50);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.End(), kEngineUnset);
}

}  // namespace
}  // namespace slides
