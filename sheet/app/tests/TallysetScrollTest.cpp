// The grid's scrolling in pixels over workbooks described in code: the scroll commands and their
// distances, cells brought into view (frozen rows and columns, a column wider than the pane), the
// cell at a point, the scroll bars' ranges, and the position written back into the sheet's window
// and pane settings. At the device's screen: the grid rectangle below the 28-pixel bar, 7 pixels
// kept for the scroll bars, at 100 %.
#include <memory>

#include <gtest/gtest.h>

#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetSelection.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace tallyset;

constexpr uint32_t kNoCell = 0x73700FF;

// Sheet "S": cells A1:C5, column D 120 characters wide, and frozen rows (or rows and columns)
// when asked.
class TallysetScroll : public tallyset_test::BookGrid {
 protected:
  void Load(uint32_t frozen_cols = 0, uint32_t frozen_rows = 0) {
    LoadBook(tallyset_test::NumberBook(5, 3, 120, frozen_cols, frozen_rows));
  }
  // The active pane's cell area.
  int64_t AreaWidth() const {
    const RECT& r = grid_.Layout().panes[0].cells;
    return r.right - r.left;
  }
  int64_t AreaHeight() const {
    const RECT& r = grid_.Layout().panes[0].cells;
    return r.bottom - r.top;
  }
  uint32_t WindowTopRow() const {
    uint8_t window[20] = {};
    sheet::sheet_get_window_settings(sheet_, window);
    return uint32_t(window[2] | window[3] << 8);
  }
  uint32_t WindowLeftColumn() const {
    uint8_t window[20] = {};
    sheet::sheet_get_window_settings(sheet_, window);
    return uint32_t(window[4] | window[5] << 8);
  }
};

TEST_F(TallysetScroll, ScrollCommandsMoveByTheirDistancesAndStayInsideTheSheet) {
  Load();
  const int64_t row_height = grid_.CellRect(0, 0).bottom;  // every row has the default height
  ASSERT_GT(row_height, 5);
  struct Step {
    uint32_t command;
    int32_t amount;
    int64_t x, y;  // the scroll position after it
  };
  const Step steps[] = {
      {1, 0, 0, 5},                    // 5 pixels down
      {1, 0, 0, 10},                   //
      {0, 0, 0, 5},                    // 5 up
      {0, 0, 0, 0},                    //
      {0, 0, 0, 0},                    // not above the first row
      {3, 0, 5, 0},                    // 5 right
      {2, 0, 0, 0},                    // 5 left
      {9, 0, 0, row_height},           // a row down: to the next row's top
      {1, 0, 0, row_height + 5},       //
      {8, 0, 0, row_height},           // a row up from inside a row: to its top
      {8, 0, 0, 0},                    // and from its top: to the row before
      {11, 300, 0, 300},               // the vertical bar's position
      {10, 70, 70, 300},               // the horizontal bar's position
      {12, 0, 70, 0},                  // the used range's first row
      {16, 0, 70, 0},                  // beyond the commands: nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    grid_.Scroll(step.command, step.amount);
    EXPECT_EQ(grid_.scroll_x(), step.x);
    EXPECT_EQ(grid_.scroll_y(), step.y);
  }
  // The used range's last row (row 5) at the pane's bottom, plus two header heights.
  grid_.Scroll(13, 0);
  EXPECT_EQ(grid_.scroll_y(), 0);  // its bottom lies inside the first page
  // The end of the sheet: the last row's bottom meets the pane's bottom and goes no further.
  const int64_t end = grid_.CellRect(65535, 0).bottom - AreaHeight();
  EXPECT_EQ(grid_.ScrollTo(0, 1LL << 40), 0u);
  EXPECT_EQ(grid_.scroll_y(), end);
  grid_.Scroll(1, 0);
  EXPECT_EQ(grid_.scroll_y(), end);
  grid_.Scroll(9, 0);
  EXPECT_EQ(grid_.scroll_y(), end);
}

TEST_F(TallysetScroll, APageDownBringsTheRowAtThePanesBottomToItsTop) {
  Load();
  uint32_t col = 0, bottom_row = 0;
  ASSERT_EQ(grid_.CellAtPoint(0, AreaHeight(), &col, &bottom_row), 0u);
  grid_.Scroll(5, 0);
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(bottom_row, 0).top);
  EXPECT_EQ(grid_.Layout().panes[0].first_row, bottom_row);
  // A page up from there returns to the top.
  grid_.Scroll(4, 0);
  EXPECT_EQ(grid_.scroll_y(), 0);
  // A page right ends at the left edge of the last column starting inside the pane.
  grid_.Scroll(7, 0);
  uint32_t right_col = 0, row = 0;
  ASSERT_EQ(grid_.CellAtPoint(grid_.scroll_x(), 0, &right_col, &row), 0u);
  EXPECT_EQ(grid_.scroll_x(), grid_.CellRect(0, right_col).left);
  EXPECT_GT(right_col, 0u);
  EXPECT_LT(grid_.CellRect(0, right_col).left, AreaWidth());
}

TEST_F(TallysetScroll, TheCellAtAPointTakesEdgesToTheCellBeyondAndEndsAtTheLastColumnAndRow) {
  Load();
  const RECT b2 = grid_.CellRect(1, 1);
  struct Case {
    int64_t x, y;
    uint32_t code, col, row;
  };
  const RECT last = grid_.CellRect(65535, 255);
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {b2.left, b2.top, 0, 1, 1},          // a left or top edge belongs to the cell starting there
      {b2.right - 1, b2.bottom - 1, 0, 1, 1},
      {b2.right, b2.bottom, 0, 2, 2},
      {last.right - 1, last.bottom - 1, 0, 255, 65535},
      {last.right, 0, kNoCell, 0, 0},      // beyond the last column
      {0, last.bottom, kNoCell, 0, 0},     // beyond the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    uint32_t col = 0, row = 0;
    EXPECT_EQ(grid_.CellAtPoint(c.x, c.y, &col, &row), c.code);
    if (c.code == 0) {
      EXPECT_EQ(col, c.col);
      EXPECT_EQ(row, c.row);
    }
  }
}

TEST_F(TallysetScroll, ACellIsBroughtIntoViewByTheLeastScrollAndAWideColumnByItsLeftEdge) {
  Load();
  // Row 60 below the pane: its bottom meets the pane's bottom.
  grid_.ScrollToCell(60, 0, kScrollBoth);
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(60, 0).bottom - AreaHeight());
  EXPECT_EQ(grid_.scroll_x(), 0);
  // Vertically only: the column is not looked at.
  grid_.ScrollToCell(2, 40, kScrollVertical);
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(2, 0).top);
  EXPECT_EQ(grid_.scroll_x(), 0);
  // Column D is wider than the pane: scrolled to its left edge, not its right.
  const RECT d = grid_.CellRect(0, 3);
  ASSERT_GT(d.right - d.left, AreaWidth());
  grid_.ScrollToCell(2, 3, kScrollBoth);
  EXPECT_EQ(grid_.scroll_x(), d.left);
  // A cell already in view scrolls nothing.
  grid_.ScrollToCell(2, 3, kScrollBoth);
  EXPECT_EQ(grid_.scroll_x(), d.left);
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(2, 0).top);
  // A narrow column right of the pane: its right edge meets the pane's right.
  grid_.ScrollTo(0, 0);
  grid_.ScrollToCell(0, 2, kScrollBoth);
  EXPECT_EQ(grid_.scroll_x(), 0);
  const RECT e = grid_.CellRect(0, 4);
  grid_.ScrollToCell(0, 4, kScrollHorizontal);
  EXPECT_EQ(grid_.scroll_x(), e.right - AreaWidth());
}

TEST_F(TallysetScroll, TheScrollPositionIsWrittenIntoTheWindowSettingsAndShownAgain) {
  Load();
  grid_.ShowTopLeft(40, 5);
  EXPECT_EQ(WindowTopRow(), 40u);
  EXPECT_EQ(WindowLeftColumn(), 5u);
  // Part way into a row: the window names the row the pane's top lies in.
  grid_.ScrollTo(grid_.scroll_x(), grid_.scroll_y() + 3);
  EXPECT_EQ(WindowTopRow(), 40u);
  GridView again(nullptr);
  again.SetSheet(doc_, sheet_);
  again.SetZoom(InternalZoom(100));
  again.SetGridRect(RECT{0, 28, 480 - 7, 588 - 7});
  EXPECT_EQ(again.Layout().panes[0].first_row, 40u);
  EXPECT_EQ(again.Layout().panes[0].first_col, 5u);
}

TEST_F(TallysetScroll, FrozenRowsStayOutOfTheScrollAndTheirCellsScrollOnlyHorizontally) {
  Load(0, 2);
  ASSERT_EQ(grid_.Layout().pane_count, 2);
  const int64_t edge = grid_.CellRect(2, 0).top;  // below the two frozen rows
  EXPECT_EQ(grid_.scroll_y(), edge);
  EXPECT_EQ(grid_.FrozenRowsLast(), 1);
  EXPECT_EQ(grid_.FrozenColumnsLast(), -1);
  // Not above the frozen rows.
  grid_.Scroll(0, 0);
  EXPECT_EQ(grid_.scroll_y(), edge);
  // The position goes into the pane settings: the lower pane's first row.
  grid_.ShowTopLeft(30, 0);
  uint16_t pane[5] = {};
  sheet::sheet_get_pane(sheet_, pane);
  EXPECT_EQ(pane[2], 30u);
  EXPECT_EQ(WindowTopRow(), 0u);  // the frozen rows still begin at row 1
  const int64_t y = grid_.scroll_y();
  // A cell of the frozen rows far to the right: horizontally only.
  grid_.ScrollToCell(1, 40, kScrollBoth);
  EXPECT_EQ(grid_.scroll_y(), y);
  EXPECT_EQ(grid_.scroll_x(), grid_.CellRect(0, 40).right - AreaWidth());
  EXPECT_EQ(grid_.Layout().panes[1].first_col, grid_.Layout().panes[0].first_col);
  // The vertical bar counts from the frozen edge.
  EXPECT_EQ(grid_.ScrollBarRange(true).position, y - edge);
}

TEST_F(TallysetScroll, FrozenRowsAndColumnsKeepTheirCornerStill) {
  Load(1, 2);
  ASSERT_EQ(grid_.Layout().pane_count, 4);
  const int64_t x = grid_.scroll_x(), y = grid_.scroll_y();
  EXPECT_EQ(x, grid_.CellRect(0, 1).left);
  grid_.ScrollToCell(0, 0, kScrollBoth);  // the frozen corner: no scrolling
  EXPECT_EQ(grid_.scroll_x(), x);
  EXPECT_EQ(grid_.scroll_y(), y);
  grid_.ScrollToCell(70, 0, kScrollBoth);  // a frozen column's cell below: vertically only
  EXPECT_EQ(grid_.scroll_x(), x);
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(70, 0).bottom - AreaHeight());
  uint16_t pane[5] = {};
  sheet::sheet_get_pane(sheet_, pane);
  EXPECT_EQ(pane[3], 1u);
  EXPECT_EQ(pane[2], grid_.Layout().panes[0].first_row);
}

TEST_F(TallysetScroll, RowsScrolledOutOfTheFrozenPaneCannotBeSelected) {
  Load(0, 2);
  // The frozen pane begins at row 4 (rows 4 and 5 frozen): rows 1 to 3 are out of it.
  uint8_t window[20] = {};
  sheet::sheet_get_window_settings(sheet_, window);
  window[2] = 3;
  sheet::sheet_set_window_settings(sheet_, window);
  ASSERT_EQ(select_range(sheet_, CellRange{0, 0, 0, 0}, kScrollNone, 0, nullptr), 1u);
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(r1, 3u);
  EXPECT_EQ(r2, 3u);
  ASSERT_EQ(select_range(sheet_, CellRange{1, 0, 10, 0}, kScrollNone, 0, nullptr), 1u);
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(r1, 3u);
  EXPECT_EQ(r2, 10u);
}

TEST_F(TallysetScroll, TheScrollBarsCoverTheUsedCellsOrAPageAndAHalf) {
  Load();
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical);
    GridView::BarRange bar = grid_.ScrollBarRange(vertical);
    const int64_t area = vertical ? AreaHeight() : AreaWidth();
    // Five rows and three columns fit in the pane.
    ASSERT_LT(vertical ? grid_.CellRect(4, 0).bottom : grid_.CellRect(0, 2).right, area);
    EXPECT_EQ(bar.maximum, area + area / 2);
    EXPECT_EQ(bar.page, area);
    EXPECT_EQ(bar.position, 0);
  }
  grid_.Scroll(1, 0);
  EXPECT_EQ(grid_.ScrollBarRange(true).position, 5);
}

TEST_F(TallysetScroll, GoingToTheStartAndMovingTheActiveCellPassFrozenAndHiddenCells) {
  Load(1, 2);
  RevealCell reveal{};
  ASSERT_EQ(go_to_start(sheet_, 0, 0, &reveal), 1u);
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(r1, 2u);
  ASSERT_EQ(go_to_start(sheet_, 0, 9, &reveal), 1u);  // row 9's first unfrozen cell
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(c1, 1u);
  EXPECT_EQ(r1, 8u);
  ASSERT_EQ(go_to_start(sheet_, 4, 0, &reveal), 1u);  // column D's
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(c1, 3u);
  EXPECT_EQ(r1, 2u);
  EXPECT_EQ(go_to_start(sheet_, -1, 0, &reveal), 0u);
  // The active cell moves without touching the keyboard anchor.
  ExtensionAnchor anchor{};
  ASSERT_EQ(move_selection(sheet_, &anchor, kMoveDown, 1, 0, 1, 1, &reveal), 1u);
  ASSERT_TRUE(anchor.valid);
  ASSERT_EQ(move_active_cell(sheet_, kMoveRight, &reveal), 1u);
  EXPECT_TRUE(anchor.valid);
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(c1, 4u);
  EXPECT_EQ(c2, 4u);
}

TEST_F(TallysetScroll, ARevealedMoveShowsOneCellBeyondTheNewCorner) {
  Load();
  // Right from the last column wholly in the pane: the one after it comes in too.
  uint32_t col = 0, row = 0;
  ASSERT_EQ(grid_.CellAtPoint(0, 0, &col, &row), 0u);
  grid_.RevealMove(CellRange{0, 2, 0, 2}, CellRange{0, 3, 0, 3});
  // Column D is wider than the pane, so E (one beyond) is revealed by its right edge.
  EXPECT_EQ(grid_.scroll_x(), grid_.CellRect(0, 4).right - AreaWidth());
  EXPECT_EQ(grid_.scroll_y(), 0);
  // Up from row 60 to 59 after a scroll to row 60: row 58 shows.
  grid_.ScrollTo(0, grid_.CellRect(60, 0).top);
  grid_.RevealMove(CellRange{60, 0, 60, 0}, CellRange{59, 0, 59, 0});
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(58, 0).top);
  EXPECT_EQ(grid_.scroll_x(), 0);
  // No move: nothing.
  grid_.RevealMove(CellRange{5, 5, 6, 6}, CellRange{5, 5, 9, 9});
  EXPECT_EQ(grid_.scroll_y(), grid_.CellRect(58, 0).top);
}

}  // namespace
