// The grid's pointer input over workbooks described in code, at the device's screen (the grid
// rectangle below the 28-pixel bar): what a window point hits, taps that select the cell drawn
// under them, drag selections across frozen borders and past the grid's edges, border drags and
// their guide, note markers; and the controller's pointer events and sizing keys over an edit
// session, whose journal receives the new sizes.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sheet/app/TallysetController.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetSelection.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace tallyset;

constexpr RECT kGridRect = tallyset_test::kDeviceGridRect;

struct Selected {
  uint32_t first_col, first_row, last_col, last_row;
  bool operator==(const Selected&) const = default;
};
Selected SelectionOf(void* sheet) {
  Selected s{};
  sheet::sheet_get_selection(sheet, &s.first_col, &s.first_row, &s.last_col, &s.last_row);
  return s;
}
std::ostream& operator<<(std::ostream& out, const Selected& s) {
  return out << "cols " << s.first_col << ".." << s.last_col << " rows " << s.first_row << ".." << s.last_row;
}

// Sheet "S": 40 rows of numbers in A:C, column B 20 characters wide, with frozen rows (and
// columns) when asked.
class TallysetPointer : public tallyset_test::BookGrid {
 protected:
  void Load(uint32_t frozen_cols = 0, uint32_t frozen_rows = 0) {
    LoadBook(tallyset_test::NumberBook(40, 1, 20, frozen_cols, frozen_rows));
  }
  // The window point a little inside a cell's top-left corner, as drawn in the pane that shows it.
  POINT At(uint32_t row, uint32_t col, int pane = 0) const {
    const GridPane& p = grid_.Layout().panes[pane];
    RECT cell = grid_.CellRect(row, col);
    return POINT{LONG(p.cells.left + cell.left - p.scroll_x + 3), LONG(p.cells.top + cell.top - p.scroll_y + 3)};
  }
  Selected Tap(POINT p) {
    TableHit hit{};
    uint8_t reported = 0;
    grid_.PenDown(p.x, p.y, &hit, &reported);
    grid_.PenUp(p.x, p.y, &hit, &reported);
    return SelectionOf(sheet_);
  }
};

TEST(TallysetBorderGrab, TheResizeZoneIsAQuarterOfTheWidthBetweenThreeAndTen) {
  const int32_t cases[][2] = {{40, 10}, {100, 10}, {20, 5}, {12, 3}, {8, 3}, {5, 2}, {3, 1}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(border_grab_width(c[0]), c[1]) << c[0];
}

TEST_F(TallysetPointer, ATapSelectsTheCellDrawnUnderTheStylus) {
  Load();
  // Cells across the pane, the first rows and columns and one far down after a scroll.
  struct Case {
    uint32_t row, col;
  };
  for (const Case& c : {Case{0, 0}, Case{0, 1}, Case{3, 2}, Case{12, 4}, Case{20, 0}}) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " col " << c.col);
    EXPECT_EQ(Tap(At(c.row, c.col)), (Selected{c.col, c.row, c.col, c.row}));
    EXPECT_FALSE(grid_.tracking());
  }
  // The cell's last pixel row and column still belong to it; the next pixel to the next cell.
  const GridPane& p = grid_.Layout().panes[0];
  RECT b2 = grid_.CellRect(1, 1);
  POINT last{LONG(p.cells.left + b2.right - 1 - p.scroll_x), LONG(p.cells.top + b2.bottom - 1 - p.scroll_y)};
  EXPECT_EQ(Tap(last), (Selected{1, 1, 1, 1}));
  EXPECT_EQ(Tap(POINT{last.x + 1, last.y + 1}), (Selected{2, 2, 2, 2}));
  grid_.ShowTopLeft(30, 0);
  EXPECT_EQ(Tap(At(31, 2)), (Selected{2, 31, 2, 31}));
  // Above the grid (the bar) nothing is hit.
  TableHit hit{};
  uint8_t reported = 9;
  grid_.PenDown(100, 10, &hit, &reported);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(SelectionOf(sheet_), (Selected{2, 31, 2, 31}));
}

TEST_F(TallysetPointer, HeadersBordersAndTheCornerAreHitWhereTheyAreDrawn) {
  Load();
  const GridLayout layout = grid_.Layout();
  const int cells_left = layout.header_column.right, cells_top = layout.header_row.bottom;
  const RECT b = grid_.CellRect(0, 1);  // column B, wider than 40 pixels
  ASSERT_GE(b.right - b.left, 40);
  const RECT row3 = grid_.CellRect(2, 0);
  struct Case {
    int x, y;
    bool capture;
    TableHit want;
  };
  const int header_y = kGridRect.top + 10, header_x = kGridRect.left + 20;
  const Case cases[] = {
      {5, kGridRect.top + 5, false, {kHitHeader, layout.pane_count - 1, 0, 0}},                 // the corner
      {cells_left + int(b.left + b.right) / 2, header_y, false, {kHitHeader, 0, -1, 2}},          // B's header
      {cells_left + int(b.right) - 9, header_y, false, {kHitBorder, 0, -1, 1}},                   // near B's right
      {cells_left + int(b.right) + 2, header_y, false, {kHitBorder, 0, -1, 1}},                   // just past it
      {cells_left + int(b.right) - 9, header_y, true, {kHitHeader, 0, -1, 2}},                    // captured
      {header_x, cells_top + int(row3.top + row3.bottom) / 2, false, {kHitHeader, 0, 3, -1}},    // row 3's header
      {header_x, cells_top + int(row3.bottom) - 1, false, {kHitBorder, 0, 2, -1}},              // its bottom
      {cells_left + int(b.left) + 4, cells_top + int(row3.top) + 4, false, {kHitCell, 0, 2, 1}},  // cell B3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << (c.capture ? " captured" : ""));
    TableHit hit{};
    ASSERT_TRUE(grid_.HitTest(c.x, c.y, c.capture, &hit));
    EXPECT_EQ(hit.kind, c.want.kind);
    EXPECT_EQ(hit.pane, c.want.pane);
    EXPECT_EQ(hit.row, c.want.row);
    EXPECT_EQ(hit.col, c.want.col);
  }
  // With capture set a cell press selects nothing.
  grid_.SetCapture(true);
  TableHit hit{};
  uint8_t reported = 0;
  POINT c5 = At(4, 2);
  grid_.PenDown(c5.x, c5.y, &hit, &reported);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(SelectionOf(sheet_), (Selected{0, 0, 0, 0}));
  grid_.PenUp(c5.x, c5.y, &hit, &reported);  // the release clears the capture
  EXPECT_EQ(Tap(c5), (Selected{2, 4, 2, 4}));
}

TEST_F(TallysetPointer, ADragSelectsFromThePressedCellAndStepsPastTheEdges) {
  Load();
  TableHit hit{};
  uint8_t reported = 0;
  POINT b2 = At(1, 1), c6 = At(5, 2);
  grid_.PenDown(b2.x, b2.y, &hit, &reported);
  ASSERT_TRUE(grid_.tracking());
  grid_.PenDown(c6.x, c6.y, &hit, &reported);
  EXPECT_EQ(SelectionOf(sheet_), (Selected{1, 1, 2, 5}));
  // Past the right edge: one column per event, the pane following the moving corner.
  for (uint32_t col = 3; col <= 12; ++col) {
    grid_.PenDown(kGridRect.right + 5, c6.y, &hit, &reported);
    EXPECT_EQ(SelectionOf(sheet_), (Selected{1, 1, col, 5}));
  }
  EXPECT_GE(grid_.CellRect(5, 12).right, grid_.scroll_x() + 1);
  EXPECT_LE(grid_.CellRect(5, 12).right, grid_.scroll_x() + (grid_.Layout().panes[0].cells.right - grid_.Layout().panes[0].cells.left));
  // Past the top: a row per event, not above row 1.
  for (int i = 0; i < 8; ++i) grid_.PenDown(c6.x, kGridRect.top + 2, &hit, &reported);
  EXPECT_EQ(SelectionOf(sheet_), (Selected{1, 0, 12, 1}));
  grid_.PenUp(c6.x, kGridRect.top + 2, &hit, &reported);
  EXPECT_FALSE(grid_.tracking());
  EXPECT_EQ(hit.kind, kHitCell);
  // Right as far as the sheet goes: column IV and no further.
  grid_.PenDown(b2.x, b2.y, &hit, &reported);
  // Past the edge at the last column the drag stays there (outside every pane it does not jump).
  for (int i = 0; i < 300; ++i) grid_.PenDown(kGridRect.right + 5, b2.y, &hit, &reported);
  Selected wide = SelectionOf(sheet_);
  EXPECT_EQ(wide.last_col, 255u);
  grid_.PenUp(kGridRect.right + 5, b2.y, &hit, &reported);
}

TEST_F(TallysetPointer, ADragIntoTheFrozenRowsMovesOneRowPerEvent) {
  Load(0, 2);
  ASSERT_EQ(grid_.Layout().pane_count, 2);
  TableHit hit{};
  uint8_t reported = 0;
  POINT a6 = At(5, 0);
  grid_.PenDown(a6.x, a6.y, &hit, &reported);
  ASSERT_EQ(SelectionOf(sheet_), (Selected{0, 5, 0, 5}));
  POINT a1 = At(0, 0, 1);  // in the frozen pane above
  for (uint32_t row = 4; row >= 1; --row) {
    grid_.PenDown(a1.x, a1.y, &hit, &reported);
    EXPECT_EQ(SelectionOf(sheet_), (Selected{0, row, 0, 5})) << row;
  }
  grid_.PenDown(a1.x, a1.y, &hit, &reported);
  EXPECT_EQ(SelectionOf(sheet_), (Selected{0, 0, 0, 5}));
  grid_.PenDown(a1.x, a1.y, &hit, &reported);  // there: stays
  EXPECT_EQ(SelectionOf(sheet_), (Selected{0, 0, 0, 5}));
  grid_.PenUp(a1.x, a1.y, &hit, &reported);
}

TEST_F(TallysetPointer, ABorderDragMovesTheGuideOnlyBeyondTheColumnsStart) {
  Load();
  const GridLayout layout = grid_.Layout();
  const int cells_left = layout.header_column.right;
  const RECT b = grid_.CellRect(0, 1);
  const int y = kGridRect.top + 10;
  TableHit hit{};
  uint8_t reported = 0;
  grid_.PenDown(cells_left + int(b.right), y, &hit, &reported);
  ASSERT_TRUE(grid_.resizing());
  const int32_t start = grid_.resize_anchor();
  EXPECT_EQ(start, cells_left + b.left - kGridRect.left);
  EXPECT_EQ(grid_.resize_guide(), -1);  // nothing moved yet
  grid_.PenDown(cells_left + int(b.right) + 30, y, &hit, &reported);
  EXPECT_EQ(grid_.resize_guide(), start + (b.right - b.left) + 30);
  grid_.PenDown(cells_left + int(b.left) - 5, y, &hit, &reported);  // left of the start: not taken
  EXPECT_EQ(grid_.resize_guide(), start + (b.right - b.left) + 30);
  grid_.PenDown(kGridRect.right + 10, y, &hit, &reported);  // past the grid: not taken
  EXPECT_EQ(grid_.resize_guide(), start + (b.right - b.left) + 30);
  grid_.PenUp(kGridRect.right + 10, y, &hit, &reported);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(hit.kind, kHitBorder);
  EXPECT_EQ(hit.col, 1);
  EXPECT_FALSE(grid_.tracking());
  // A resize started from a command begins at the column's end.
  grid_.BeginColumnResize(2);
  EXPECT_EQ(grid_.resize_anchor(), cells_left + grid_.CellRect(0, 2).left - kGridRect.left);
  EXPECT_EQ(grid_.resize_guide(), cells_left + grid_.CellRect(0, 2).right - kGridRect.left);
  grid_.BeginRowResize(3);
  EXPECT_EQ(grid_.resize_anchor(), layout.header_row.bottom + grid_.CellRect(3, 0).top - kGridRect.top);
  EXPECT_EQ(grid_.resize_guide(), layout.header_row.bottom + grid_.CellRect(3, 0).bottom - kGridRect.top);
  grid_.EndResize();
  EXPECT_FALSE(grid_.resizing());
}

TEST_F(TallysetPointer, TheNoteMarkerIsTheCellsTopRightCorner) {
  Load();
  TableHit hit{kHitCell, 0, 2, 1};
  const GridPane& p = grid_.Layout().panes[0];
  const RECT b3 = grid_.CellRect(2, 1);
  const int right = int(p.cells.left + b3.right), top = int(p.cells.top + b3.top);
  EXPECT_EQ(grid_.HitNoteMarker(hit, right - 3, top + 3), 1);
  EXPECT_EQ(grid_.HitNoteMarker(hit, right - 7, top + 7), 1);
  EXPECT_EQ(grid_.HitNoteMarker(hit, right - 8, top + 3), 0);
  EXPECT_EQ(grid_.HitNoteMarker(hit, right - 3, top + 8), 0);
}

// The grid view as the controller drives it in the program, without a window.
class ViewTable : public ITable {
 public:
  explicit ViewTable(GridView* grid) : grid_(grid) {}
  void SetBook(void* book) override {
    book_ = book;
    grid_->SetSheet(book, book != nullptr ? sheet::book_active_sheet(book) : nullptr);
  }
  void ResetView() override { SetBook(book_); }
  void ScrollToCell(uint32_t row, uint32_t col, uint32_t mode) override { grid_->ScrollToCell(row, col, mode); }
  void VisibleCellCount(uint32_t* cols, uint32_t* rows) override { grid_->VisibleCellCount(cols, rows); }
  void SetGridFocus(int) override {}
  void PenDown(int32_t x, int32_t y, TableHit* hit, uint8_t* reported) override { grid_->PenDown(x, y, hit, reported); }
  void PenUp(int32_t x, int32_t y, TableHit* hit, uint8_t* reported) override { grid_->PenUp(x, y, hit, reported); }
  void StopTracking() override { grid_->StopTracking(); }
  int HitNoteMarker(const TableHit& hit, int32_t x, int32_t y) override { return grid_->HitNoteMarker(hit, x, y); }
  void ShowNote(sheet::note_copy* note, int32_t x, int32_t y) override { grid_->ShowNote(note, x, y); }
  void BeginColumnResize(uint32_t col) override { grid_->BeginColumnResize(col); }
  void BeginRowResize(uint32_t row) override { grid_->BeginRowResize(row); }
  void MoveResizeGuide(int32_t p) override { grid_->MoveResizeGuide(p); }
  void EndResize() override { grid_->EndResize(); }
  void ResizeGuide(int32_t* anchor, int32_t* guide) override {
    *anchor = grid_->resize_anchor();
    *guide = grid_->resize_guide();
  }
  uint32_t PixelsToTwips(int32_t pixels) override { return uint32_t(SizeTwips(pixels, grid_->zoom())); }
  int IsChartShown() override { return chart_shown; }
  int chart_shown = 0;

 private:
  GridView* grid_;
  void* book_ = nullptr;
};

// A controller over an edit session of lo-table.xls (numbers in A, B, D, texts in C, 400 rows).
class TallysetPointerSession : public ::testing::Test {
 protected:
  virtual std::string Source() const { return std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls"; }
  void SetUp() override {
    host_.documents().AddFile(kPath, Source());
    callbacks_ = host_.Callbacks();
    ASSERT_EQ(controller_create(&c_, nullptr, &callbacks_, 0), 0u);
    ASSERT_EQ(sheet::journal_session_open(&callbacks_, &c_->session), 0u);
    ASSERT_EQ(sheet::cmd_open_file(c_->session, kPath, nullptr), 0u);
    c_->workbook = c_->session->workbook;
    grid_.SetZoom(InternalZoom(100));
    grid_.SetGridRect(kGridRect);
    controller_set_grid(c_, &table_);
    table_.SetBook(c_->workbook);
  }
  void TearDown() override { controller_destroy(&c_); }
  std::string Journal() { return tallyset_test::JournalAscii(host_.JournalPath()); }
  void* Sheet() { return sheet::book_active_sheet(c_->workbook); }
  int Pointer(uint32_t kind, int x, int y) {
    pointer_event event{x, y, kind, 0, 0};
    return controller_pointer(c_, &event);
  }
  void Key(uint32_t command) {
    key_record key{0, command, 0, 0};
    controller_key(c_, &key);
  }

  static constexpr const char16_t* kPath = u"/My Documents/lo-table.xls";
  sheet_test::TempDir dir_;
  sheet_test::EditHost host_{dir_.path()};
  sheet::host_callbacks callbacks_{};
  controller* c_ = nullptr;
  GridView grid_{nullptr};
  ViewTable table_{&grid_};
};

TEST_F(TallysetPointerSession, ABorderDraggedSetsTheColumnWidthAndOneDraggedShutHidesIt) {
  const GridLayout layout = grid_.Layout();
  const int cells_left = layout.header_column.right, y = kGridRect.top + 10;
  const RECT a = grid_.CellRect(0, 0);
  // A tap on the border changes nothing.
  ASSERT_EQ(Pointer(kPointerPressed, cells_left + int(a.right), y), 1);
  ASSERT_EQ(Pointer(kPointerReleased, cells_left + int(a.right), y), 1);
  EXPECT_EQ(Journal().find("change_cell_size"), std::string::npos) << Journal();
  // Dragged 30 pixels wider: the column's width in twips of its new pixels.
  Pointer(kPointerPressed, cells_left + int(a.right), y);
  Pointer(kPointerMoved, cells_left + int(a.right) + 30, y);
  Pointer(kPointerReleased, cells_left + int(a.right) + 30, y);
  const int64_t wanted = a.right - a.left + 30;
  EXPECT_EQ(sheet::sheet_col_width(Sheet(), 0, nullptr), uint32_t(SizeTwips(wanted, grid_.zoom())));
  EXPECT_EQ(grid_.CellRect(0, 0).right, wanted);
  EXPECT_NE(Journal().find("change_cell_size"), std::string::npos) << Journal();
  // Column B dragged to within a pixel of its start: hidden.
  const RECT b = grid_.CellRect(0, 1);
  Pointer(kPointerPressed, cells_left + int(b.right), y);
  Pointer(kPointerMoved, cells_left + int(b.left) + 1, y);
  Pointer(kPointerReleased, cells_left + int(b.left) + 1, y);
  EXPECT_TRUE(sheet::sheet_col_hidden(Sheet(), 1));
  EXPECT_NE(Journal().find("hide_unhide"), std::string::npos) << Journal();
}

TEST_F(TallysetPointerSession, SizingKeysMoveTheGuideByFivePixelsAndEnterAppliesIt) {
  // Column A from a command: the guide at its end; Left shrinks, never to less than a pixel.
  grid_.BeginColumnResize(0);
  controller_set_edit_mode(c_, kStateColumnSizing);
  const int32_t start = grid_.resize_anchor(), width = grid_.resize_guide() - start;
  ASSERT_GT(width, 12);
  Key(kKeyRight);
  EXPECT_EQ(grid_.resize_guide(), start + width + 5);
  Key(kKeyPageLeft);
  Key(kKeyLeft);
  EXPECT_EQ(grid_.resize_guide(), start + width - 5);
  Key(kKeyUp);  // not an arrow of columns
  EXPECT_EQ(grid_.resize_guide(), start + width - 5);
  // 7 pixels from the start go to 2, 5 (and less) to 1.
  grid_.MoveResizeGuide(start + 7);
  Key(kKeyLeft);
  EXPECT_EQ(grid_.resize_guide() - start, 2);
  grid_.MoveResizeGuide(start + 5);
  Key(kKeyLeft);
  EXPECT_EQ(grid_.resize_guide() - start, 1);
  // Enter at 1 pixel hides the column and leaves sizing.
  Key(kKeyEnter);
  EXPECT_TRUE(sheet::sheet_col_hidden(Sheet(), 0));
  EXPECT_EQ(controller_edit_state(c_), kStateNavigation);
  // A row grown by two steps: 10 pixels taller.
  const RECT row = grid_.CellRect(2, 0);
  grid_.BeginRowResize(2);
  controller_set_edit_mode(c_, kStateRowSizing);
  Key(kKeyDown);
  Key(kKeyPageDown);
  Key(kKeyEnter);
  EXPECT_EQ(sheet::sheet_row_height(Sheet(), 2, nullptr), uint32_t(SizeTwips(row.bottom - row.top + 10, grid_.zoom())));
  EXPECT_EQ(controller_edit_state(c_), kStateNavigation);
}

TEST_F(TallysetPointerSession, LeavingSizingEndsTheGuideWithoutAChangeAndAShownChartTakesNoKeys) {
  const uint32_t width = sheet::sheet_col_width(Sheet(), 2, nullptr);
  grid_.BeginColumnResize(2);
  controller_set_edit_mode(c_, kStateColumnSizing);
  Key(kKeyRight);
  ASSERT_TRUE(grid_.resizing());
  controller_set_edit_mode(c_, kStateNavigation);  // what Back does in sizing
  EXPECT_FALSE(grid_.resizing());
  EXPECT_EQ(sheet::sheet_col_width(Sheet(), 2, nullptr), width);
  EXPECT_EQ(Journal().find("change_cell_size"), std::string::npos) << Journal();
  table_.chart_shown = 1;
  key_record down{0, kKeyDown, 0, 0};
  EXPECT_EQ(controller_key(c_, &down), 1);
  EXPECT_EQ(SelectionOf(Sheet()), (Selected{0, 0, 0, 0}));
  table_.chart_shown = 0;
  EXPECT_EQ(controller_key(c_, &down), 1);
  EXPECT_EQ(SelectionOf(Sheet()), (Selected{0, 1, 0, 1}));
}

TEST_F(TallysetPointerSession, AnArrowKeyEndsADragAndTheExtensionAnchor) {
  const GridPane& p = grid_.Layout().panes[0];
  const RECT b2 = grid_.CellRect(1, 1);
  const int x = int(p.cells.left + b2.left + 3), y = int(p.cells.top + b2.top + 3);
  key_record extend{0, kKeyDown, 0, 1};
  controller_key(c_, &extend);
  ASSERT_TRUE(c_->extension.valid);
  Pointer(kPointerPressed, x, y);
  EXPECT_FALSE(c_->extension.valid);  // a press clears the keyboard anchor
  EXPECT_TRUE(grid_.tracking());
  Key(kKeyRight);
  EXPECT_FALSE(grid_.tracking());
  EXPECT_EQ(SelectionOf(Sheet()), (Selected{2, 1, 2, 1}));
}

// data/noted.xls (LibreOffice, make_noted_xls.sh): A1 has a note.
class TallysetNotes : public TallysetPointerSession {
 protected:
  std::string Source() const override { return std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/noted.xls"; }
};

TEST_F(TallysetNotes, ATapOnANoteMarkerShowsTheNoteAndATapElsewhereDropsIt) {
  const GridPane& p = grid_.Layout().panes[0];
  const RECT a1 = grid_.CellRect(0, 0);
  // A1's body: selected, no note.
  Pointer(kPointerPressed, int(p.cells.left + a1.left + 3), int(p.cells.top + a1.bottom - 3));
  Pointer(kPointerReleased, int(p.cells.left + a1.left + 3), int(p.cells.top + a1.bottom - 3));
  EXPECT_EQ(grid_.note(0), nullptr);
  // Its marker: the note, owned by the pane.
  const int x = int(p.cells.left + a1.right - 2), y = int(p.cells.top + a1.top + 2);
  Pointer(kPointerPressed, x, y);
  Pointer(kPointerReleased, x, y);
  ASSERT_NE(grid_.note(0), nullptr);
  EXPECT_EQ(grid_.note(0)->row, 0u);
  EXPECT_EQ(grid_.note(0)->col, 0u);
  // Another cell: the note goes.
  const RECT c3 = grid_.CellRect(2, 2);
  Pointer(kPointerPressed, int(p.cells.left + c3.left + 3), int(p.cells.top + c3.top + 3));
  Pointer(kPointerReleased, int(p.cells.left + c3.left + 3), int(p.cells.top + c3.top + 3));
  EXPECT_EQ(grid_.note(0), nullptr);
}

}  // namespace
