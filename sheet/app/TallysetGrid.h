// The grid view: the active sheet's cells laid out in up to four panes (frozen rows and columns
// stay put), row and column headers, and the painting of backgrounds, gridlines, cell texts
// (overflowing into empty neighbours), merged ranges and note markers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/graphics/Gdi.h"
#include "host/windows/Windows.h"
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
  uint64_t origin_x = 0;  // document twips at the rectangle's left and top edges
  uint64_t origin_y = 0;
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
  void SetZoom(uint32_t internal_zoom) { zoom_ = internal_zoom == 0 ? 1 : internal_zoom; }
  uint32_t zoom() const { return zoom_; }
  void SetGridRect(const RECT& rect) { rect_ = rect; }
  const RECT& grid_rect() const { return rect_; }
  // The top-left cell of the scrolling pane.
  void ScrollTo(uint32_t row, uint32_t col);

  GridLayout Layout() const;
  // Paints the grid into its bitmap (window coordinates) and copies the grid rectangle to the
  // device context; each cell text drawn also goes to the sink.
  void Paint(HDC dc, DrawnTextSink sink = nullptr, void* context = nullptr) const;

  // Shows a cell's note (a record of sheet_get_note, owned from here on; null drops every note)
  // as a popup beside its cell in the pane that holds the window point, the highest-numbered
  // pane where two meet. Drawn by the next paint.
  void ShowNote(sheet::note_copy* note, int x, int y);
  const sheet::note_copy* note(int pane) const { return pane >= 0 && pane < 4 ? notes_[pane] : nullptr; }

  // Pixel width of a twip distance at the current zoom.
  int32_t Pixels(uint64_t twips) const;

 private:
  void PaintPane(GridRaster* raster, const GridPane& pane, DrawnTextSink sink, void* context) const;
  void PaintNote(GridRaster* raster, const GridPane& pane, const sheet::note_copy& note) const;
  void FreeNotes();

  const sheet::calc_locale* locale_;
  void* book_ = nullptr;
  void* sheet_ = nullptr;
  uint32_t zoom_ = 65;
  RECT rect_{};
  uint32_t frozen_rows_ = 0;
  uint32_t frozen_cols_ = 0;
  uint32_t top_row_ = 0;
  uint32_t left_col_ = 0;
  std::unique_ptr<GridRaster> raster_;
  sheet::note_copy* notes_[4] = {};
};

// The column header's label of a column: A .. Z, AA .. IV.
std::u16string ColumnLabel(uint32_t col);

}  // namespace tallyset
