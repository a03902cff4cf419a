// The grid view: the active sheet's cells laid out in up to four panes (frozen rows and columns
// stay put), row and column headers, and the painting of backgrounds, gridlines, cell texts
// (overflowing into empty neighbours), merged ranges and note markers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"
#include "sheet/app/TallysetSelection.h"
#include "sheet/engine/host_services.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

// One text the grid draws, as a test or a check sees it.
struct DrawnText {
  uint32_t col;
  uint32_t row;
  const WCHAR* text;
  int32_t length;
};
typedef void (*DrawnTextSink)(void* context, const DrawnText& text);

// One pane: the window rectangle of its cells and the first row and column it shows.
struct GridPane {
  RECT cells{};
  uint32_t first_row = 0;
  uint32_t first_col = 0;
  uint32_t last_row = 0;  // the last row and column reaching into the rectangle
  uint32_t last_col = 0;
  int64_t scroll_x = 0;  // document pixels at the rectangle's left and top edges
  int64_t scroll_y = 0;
};

struct GridLayout {
  int pane_count = 0;
  GridPane panes[4];
  RECT header_row{};     // the column-header strip
  RECT header_column{};  // the row-header strip
};

// The grid's off-screen 5-6-5 bitmap and its glyph cache (TallysetGrid.cpp).
struct GridRaster;

class GridView {
 public:
  explicit GridView(const sheet::calc_locale* locale);
  ~GridView();
  GridView(const GridView&) = delete;
  GridView& operator=(const GridView&) = delete;

  // The sheet shown (null: none); its stored top-left cell and frozen panes are taken.
  void SetSheet(void* book, void* sheet);
  void* sheet() const { return sheet_; }
  // The zoom; the panes keep the top-left cells the sheet's settings name.
  void SetZoom(uint32_t internal_zoom);
  uint32_t zoom() const { return zoom_; }
  void SetGridRect(const RECT& rect) { rect_ = rect; }
  const RECT& grid_rect() const { return rect_; }
  // The scrolling pane's top-left at a cell (frozen rows and columns stay).
  void ShowTopLeft(uint32_t row, uint32_t col);

  // ---- scrolling in document pixels (Pixels of the twip edges from row 0 and column 0).
  // The scrolling (active) pane is panes[0] of the layout; its scroll position is kept here and
  // written back into the sheet's window and pane settings, so that a save keeps it.
  // Scrolls the active pane to (x, y), clamped to the sheet and kept out of the frozen part;
  // 0x73700FF with nothing changed when no cell lies there.
  uint32_t ScrollTo(int64_t x, int64_t y);
  // Scrolls so that the cell shows: mode 1 horizontally, 2 vertically, 3 both.
  void ScrollToCell(uint32_t row, uint32_t col, uint32_t mode);
  // Scroll commands 0 to 15 (fine steps, pages, rows, scroll-bar positions, used-range ends).
  void Scroll(uint32_t command, int32_t amount);
  // Scrolls so that a moved selection's new top-left and one cell beyond it in the direction
  // of the move show.
  void RevealMove(const CellRange& before, const CellRange& after);
  // The cell at a document point: 0x73700FF beyond the last column or row.
  uint32_t CellAtPoint(int64_t x, int64_t y, uint32_t* col, uint32_t* row) const;
  // A cell's document rectangle {left, top, right, bottom}.
  RECT CellRect(uint32_t row, uint32_t col) const;
  // Columns and rows between the cells at the active pane's corners (0, 0 when unknown).
  void VisibleCellCount(uint32_t* cols, uint32_t* rows) const;
  // Scroll distances in pixels: a page (0 up, 1 down, 2 left, 3 right) and a row (0 up, 1 down).
  int64_t PageDistance(uint32_t direction) const;
  int64_t RowStep(uint32_t direction) const;
  // A scroll bar's maximum, page and position (vertical or horizontal).
  struct BarRange {
    int32_t maximum;
    int32_t page;
    int32_t position;
  };
  BarRange ScrollBarRange(bool vertical) const;
  // The active pane's scroll position and cell-area size.
  int64_t scroll_x() const { return scroll_x_; }
  int64_t scroll_y() const { return scroll_y_; }
  // FY - 1 and FX - 1 of the sheet's pane settings, whether or not they are frozen.
  int32_t FrozenRowsLast() const;
  int32_t FrozenColumnsLast() const;

  GridLayout Layout() const;
  // Paints the grid into its bitmap (window coordinates) and copies the grid rectangle to the
  // device context; each cell text drawn also goes to the sink.
  void Paint(HDC dc, DrawnTextSink sink = nullptr, void* context = nullptr) const;

  // ---- pointer input. Positions are the window's client points: a tap hits what is drawn
  // under it (the grid rectangle's origin is not taken off again).
  // What a window point hits; false outside the headers and panes. With capture set, cells
  // and borders give nothing of their own (a header press the controller took).
  bool HitTest(int x, int y, bool capture, TableHit* hit) const;
  // Pointer pressed (or moved while pressed) and released: a press on a cell selects it and
  // starts a drag selection, on a border a resize; reported is 1 when hit holds a result.
  void PenDown(int x, int y, TableHit* hit, uint8_t* reported);
  void PenUp(int x, int y, TableHit* hit, uint8_t* reported);
  // Ends a drag selection or resize without a release (a keyboard move, another view).
  void StopTracking();
  bool tracking() const { return tracking_ != 0; }
  void SetCapture(bool on) { capture_ = on ? 1 : 0; }
  const TableHit& last_hit() const { return last_hit_; }
  // Whether the point lies on the note marker (the 7 x 7 top-right corner) of the hit cell.
  int HitNoteMarker(const TableHit& hit, int x, int y) const;
  // Resizing: guide positions are pixels from the grid rectangle's left (columns) or top (rows);
  // the anchor is the start of the row or column, -1 where none is recorded.
  void BeginColumnResize(uint32_t col);
  void BeginRowResize(uint32_t row);
  void BeginResizeAtHit();
  void MoveResizeGuide(int32_t position);
  void EndResize();
  int32_t resize_anchor() const { return guide_anchor_; }
  int32_t resize_guide() const { return guide_current_; }
  bool resizing() const { return tracking_ != 0 && last_hit_.kind == kHitBorder; }

  // Shows a cell's note (a record of sheet_get_note, owned from here on; null drops every note)
  // as a popup beside its cell in the pane that holds the window point, the highest-numbered
  // pane where two meet. Drawn by the next paint.
  void ShowNote(sheet::note_copy* note, int x, int y);
  const sheet::note_copy* note(int pane) const { return pane >= 0 && pane < 4 ? notes_[pane] : nullptr; }

  // Pixel width of a twip distance at the current zoom.
  int32_t Pixels(uint64_t twips) const;
  // The header strips at the zoom: the row-header column 480 twips wide, the column-header row
  // as high as the sheet's default row (0 without a sheet).
  int32_t RowHeaderWidth() const;
  int32_t ColumnHeaderHeight() const;

 private:
  void PaintPane(GridRaster* raster, const GridPane& pane, DrawnTextSink sink, void* context) const;
  void PaintNote(GridRaster* raster, const GridPane& pane, const sheet::note_copy& note) const;
  void FreeNotes();
  // The frozen part and the scroll position from the sheet's window and pane settings.
  void TakeStoredView();
  // A resize from a command: the guide from the row's (column's) start to its end.
  void BeginResize(bool rows, uint32_t index);
  // The selection from the last hit's cell to the drag cell, the moving corner kept in view.
  void SelectDrag();
  // Window x (y) of a document twip edge in a pane.
  int PaneX(const GridPane& pane, uint64_t twips) const;
  int PaneY(const GridPane& pane, uint64_t twips) const;
  // Document pixel edges: the left of a column and the top of a row (the ends past 255, 65535).
  int64_t ColumnLeft(uint32_t col) const;
  int64_t RowTop(uint32_t row) const;
  // The active pane's cell area (the layout's panes[0]).
  void ActiveArea(int64_t* width, int64_t* height) const;
  // The frozen part's far edges in document pixels (the active pane starts there).
  int64_t FrozenColumnEdge() const;
  int64_t FrozenRowEdge() const;

  const sheet::calc_locale* locale_;
  void* book_ = nullptr;
  void* sheet_ = nullptr;
  uint32_t zoom_ = 65;
  RECT rect_{};
  uint32_t frozen_rows_ = 0;
  uint32_t frozen_cols_ = 0;
  uint32_t top_row_ = 0;   // the frozen part's first row and column (the window's top-left)
  uint32_t left_col_ = 0;
  int64_t scroll_x_ = 0;  // the active pane's scroll, document pixels
  int64_t scroll_y_ = 0;
  // Pointer state: the last hit, a drag selection's moving cell or a resize guide.
  TableHit last_hit_{kHitCell, 0, -1, -1};
  uint8_t tracking_ = 0;
  uint8_t capture_ = 0;
  int32_t drag_row_ = 0;
  int32_t drag_col_ = 0;
  int32_t guide_anchor_ = -1;
  int32_t guide_current_ = -1;
  int32_t guide_previous_ = -1;
  std::unique_ptr<GridRaster> raster_;
  sheet::note_copy* notes_[4] = {};
};

// Half-width of a border's resize zone for a row or column of the width in pixels.
int32_t border_grab_width(int32_t width);

// The column header's label of a column: A .. Z, AA .. IV.
std::u16string ColumnLabel(uint32_t col);

}  // namespace tallyset
