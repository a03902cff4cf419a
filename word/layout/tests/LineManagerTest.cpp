// The line table: lines appended, found, shifted, inserted and removed at both ends of its ring,
// a full table shedding lines around its first marker, and another table's lines put in front.
#include <gtest/gtest.h>

#include <vector>

#include "word/layout/DLineManager.h"
#include "word/layout/ViewErrors.h"

namespace {

using word::DLineInfo;
using word::DLineManager;
using word::kLineUnset;

// Lines of ten characters each, from start on, the line's height its index plus 20.
void AppendLines(DLineManager* table, int32_t first, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t start = (first + i) * 10;
    DLineInfo line{start, start + 10, 20 + first + i, 0};
    ASSERT_EQ(table->AppendLine(&line, start + 10, false), kOk);
  }
}

std::vector<int32_t> Starts(const DLineManager& table) {
  std::vector<int32_t> starts;
  DLineInfo line{};
  for (uint32_t i = 0; i < table.Count(); ++i) {
    if (table.GetLine(static_cast<int32_t>(i), &line) == kOk) starts.push_back(line.start);
  }
  return starts;
}

TEST(LineManagerTest, LinesRunToTheNextStartAndTheLastToTheEnd) {
  DLineManager table;
  ASSERT_EQ(table.Allocate(), kOk);
  AppendLines(&table, 0, 4);
  DLineInfo line{};
  ASSERT_EQ(table.GetLine(2, &line), kOk);
  EXPECT_EQ(line.start, 20);
  EXPECT_EQ(line.end, 30);
  EXPECT_EQ(line.height, 22);
  ASSERT_EQ(table.GetNextLine(&line), kOk);
  EXPECT_EQ(line.index, 3);
  EXPECT_EQ(line.end, 40);
  EXPECT_EQ(table.GetNextLine(&line), viewErrNoLine);
  EXPECT_EQ(line.index, 3) << "the record changed";
  ASSERT_EQ(table.GetPreviousLine(&line), kOk);
  EXPECT_EQ(line.index, 2);
  EXPECT_EQ(table.GetLine(4, &line), viewErrNoLine);
  EXPECT_EQ(table.GetLine(kLineUnset, &line), viewErrNoLine);
  EXPECT_EQ(table.GetLine(0, nullptr), viewErrBadArgument);
  // A line starting before the end is not appended unless forced.
  DLineInfo early{35, 45, 9, 0};
  ASSERT_EQ(table.AppendLine(&early, 45, false), kOk);
  EXPECT_EQ(table.Count(), 4u);
  struct Find {
    int32_t position, index;
  };
  for (Find f : {Find{0, 0}, Find{9, 0}, Find{10, 1}, Find{39, 3}, Find{40, kLineUnset},
                 Find{-1, kLineUnset}}) {
    EXPECT_EQ(table.FindLine(f.position), f.index) << f.position;
  }
  table.ShiftFrom(2, 5);
  EXPECT_EQ(Starts(table), (std::vector<int32_t>{0, 10, 25, 35}));
  EXPECT_EQ(table.End(), 45);
  EXPECT_EQ(table.FindLine(24), 1);
}

TEST(LineManagerTest, AWrappedRingAnswersAsAnUnwrappedOne) {
  DLineManager straight, wrapped;
  ASSERT_EQ(straight.Allocate(), kOk);
  ASSERT_EQ(wrapped.Allocate(), kOk);
  // Lines enter the ring at slot 1; dropping ten at the front and adding twelve wraps it.
  AppendLines(&wrapped, 0, 14);
  wrapped.RemoveFront(10);
  AppendLines(&wrapped, 14, 10);
  EXPECT_EQ(wrapped.Capacity(), 15u) << "grew instead of wrapping";
  AppendLines(&straight, 10, 14);
  ASSERT_EQ(Starts(wrapped), Starts(straight));
  for (int32_t position = 95; position < 245; position += 7) {
    EXPECT_EQ(wrapped.FindLine(position), straight.FindLine(position)) << position;
  }
  // Growing keeps the order of a wrapped ring.
  AppendLines(&wrapped, 24, 3);
  AppendLines(&straight, 24, 3);
  EXPECT_EQ(Starts(wrapped), Starts(straight));
  // Inserting unwraps it.
  DLineInfo inserted{125, 130, 7, 2};
  ASSERT_EQ(wrapped.InsertLine(&inserted), kOk);
  std::vector<int32_t> expected = Starts(straight);
  expected.insert(expected.begin() + 2, 125);
  EXPECT_EQ(Starts(wrapped), expected);
}

// Lines taken out of the middle of a wrapped ring close up; taken out to the back, the end
// becomes the first removed line's start.
TEST(LineManagerTest, LinesRemovedInTheMiddleCloseUp) {
  DLineManager table;
  ASSERT_EQ(table.Allocate(), kOk);
  AppendLines(&table, 0, 14);
  table.RemoveFront(10);
  AppendLines(&table, 14, 10);
  ASSERT_EQ(table.Capacity(), 15u);
  std::vector<int32_t> expected = Starts(table);
  table.RemoveLines(3, 4);
  expected.erase(expected.begin() + 3, expected.begin() + 7);
  EXPECT_EQ(Starts(table), expected);
  EXPECT_EQ(table.End(), 240);
  EXPECT_EQ(table.FindLine(135), 2);
  EXPECT_EQ(table.FindLine(175), 3);
  table.RemoveLines(8, 5);
  EXPECT_EQ(table.Count(), 8u);
  EXPECT_EQ(table.End(), expected[8]);
  table.RemoveLines(8, 1);
  table.RemoveLines(2, 0);
  EXPECT_EQ(table.Count(), 8u);
}

TEST(LineManagerTest, AFullTableShedsLinesAroundItsFirstMarker) {
  DLineManager table;
  ASSERT_EQ(table.Allocate(), kOk);
  AppendLines(&table, 0, 2500);
  ASSERT_EQ(table.Capacity(), 2500u);
  table.SetMarkers(1000, 1010);
  AppendLines(&table, 2500, 1);
  // Half of the 1000 lines before marker 1 went.
  EXPECT_EQ(table.Count(), 2500u - 500 + 1);
  EXPECT_EQ(table.marker1(), 500);
  EXPECT_EQ(table.marker2(), 510);
  DLineInfo line{};
  ASSERT_EQ(table.GetLine(table.marker1(), &line), kOk);
  EXPECT_EQ(line.start, 10000);
  EXPECT_EQ(table.End(), 25010);
  // Without a marker a quarter of the table goes.
  DLineManager unmarked;
  ASSERT_EQ(unmarked.Allocate(), kOk);
  AppendLines(&unmarked, 0, 2501);
  EXPECT_EQ(unmarked.Count(), 2500u - 625 + 1);
  ASSERT_EQ(unmarked.GetLine(0, &line), kOk);
  EXPECT_EQ(line.start, 6250);
  EXPECT_EQ(unmarked.Capacity(), 2500u);
}

TEST(LineManagerTest, RemovingAtTheBackSetsTheEnd) {
  DLineManager table;
  ASSERT_EQ(table.Allocate(), kOk);
  AppendLines(&table, 0, 5);
  table.SetMarkers(1, 3);
  table.RemoveBack(2, kLineUnset);
  EXPECT_EQ(table.End(), 30) << "the start of the first removed line";
  EXPECT_EQ(table.marker1(), 1);
  table.RemoveBack(2, 77);
  EXPECT_EQ(table.End(), 77);
  EXPECT_EQ(table.marker1(), kLineUnset) << "marker 1 no longer below the count";
  table.RemoveBack(5, kLineUnset);
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(table.End(), kLineUnset);
  table.RemoveBack(0, 5);
  EXPECT_EQ(table.End(), kLineUnset);
}

TEST(LineManagerTest, AnotherTablesLinesGoInFrontWithTheMarkers) {
  DLineManager table, before;
  ASSERT_EQ(table.Allocate(), kOk);
  ASSERT_EQ(before.Allocate(), kOk);
  AppendLines(&table, 5, 3);
  table.SetMarkers(0, 2);
  AppendLines(&before, 0, 5);
  ASSERT_EQ(table.PrependLines(&before), kOk);
  EXPECT_EQ(Starts(table), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70}));
  EXPECT_EQ(table.End(), 80);
  EXPECT_EQ(table.marker1(), 5);
  EXPECT_EQ(table.marker2(), 7);
  EXPECT_EQ(table.FindLine(45), 4);
  // Into a table that must grow.
  DLineManager small, many;
  ASSERT_EQ(small.Allocate(), kOk);
  ASSERT_EQ(many.Allocate(), kOk);
  AppendLines(&small, 40, 12);
  AppendLines(&many, 0, 40);
  ASSERT_EQ(small.PrependLines(&many), kOk);
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 52; ++i) expected.push_back(i * 10);
  EXPECT_EQ(Starts(small), expected);
}

}  // namespace
