// The sheet's selection moved and extended from the keyboard: clamped to the sheet, kept out
// of frozen rows and columns scrolled away, grown over merged ranges, refused where the sheet's
// protection forbids selecting, passing hidden rows and columns and skipping merged ranges.
#pragma once

#include <cstdint>

#include "sheet/engine/chart_record.h"

namespace tallyset {

// Rows 0 to 65535, columns 0 to 255; the first corner given is the anchor.
struct CellRange {
  int32_t first_row;
  int32_t first_col;
  int32_t last_row;
  int32_t last_col;
};

// The keyboard extension's anchor (first row and column) and moving corner (last row and
// column), valid across consecutive extending moves.
struct ExtensionAnchor {
  uint8_t valid;
  CellRange range;
};

enum : uint32_t { kMoveUp = 0, kMoveDown = 1, kMoveLeft = 2, kMoveRight = 3 };
// Scroll modes: which way the view may move to show the moving corner.
enum : uint32_t { kScrollNone = 0, kScrollHorizontal = 1, kScrollVertical = 2, kScrollBoth = 3 };

// What a pointer position hits: kind 0 a header (a column header carries column + 1 and row -1,
// a row header row + 1 and column -1, the corner 0 and 0), 1 the border below row r (row r,
// column -1) or right of column c (column c, row -1), 2 a cell (-1 where the point lies beyond
// the last column or row); the number of the pane hit.
enum : uint32_t { kHitHeader = 0, kHitBorder = 1, kHitCell = 2 };
struct TableHit {
  uint32_t kind;
  int32_t pane;
  int32_t row;
  int32_t col;
};

// The cell the view is to show after a selection: row, column and the scroll mode.
struct RevealCell {
  uint32_t row;
  uint32_t col;
  uint32_t mode;
};

// Sets the sheet's selection (stored ordered, the active cell its top-left). Returns 0 with the
// selection unchanged when the protection forbids selecting the range, else 1; reveal (optional)
// receives the moving corner and the mode.
uint32_t select_range(void* sheet, CellRange range, uint32_t mode, int extend_merged, RevealCell* reveal);

// The first row (column) of the range moved to the nearest one not hidden in the direction,
// else the other way; it becomes the last row (column) too. Unchanged when all are hidden.
void nearest_visible_row(void* sheet, CellRange* range, uint32_t direction);
void nearest_visible_column(void* sheet, CellRange* range, uint32_t direction);
// Moves a cell down or right past a merged range it lies inside (after its first cell).
void skip_merged_range(void* sheet, int32_t* col, int32_t* row, uint32_t direction);

// A keyboard move of the selection by a cell or by a page (page_rows and page_cols: the rows
// and columns the pane spans, at least 1), extending it from the anchor when asked.
uint32_t move_selection(void* sheet, ExtensionAnchor* anchor, uint32_t direction, int extend, int page,
                        uint32_t page_rows, uint32_t page_cols, RevealCell* reveal);

// The active cell moved one cell (no extension, no page); the extension anchor is untouched.
uint32_t move_active_cell(void* sheet, uint32_t direction, RevealCell* reveal);

// Goes to the first unfrozen cell (frozen rows and columns count only on a frozen window), or
// with a 1-based row (column) to that row's (column's) first unfrozen visible cell; negative
// numbers do nothing (0).
uint32_t go_to_start(void* sheet, int32_t col, int32_t row, RevealCell* reveal);

// The chart wizard's chart kind (0 to 18) of chart settings.
uint32_t chart_settings_kind(const sheet::chart_settings* settings);

}  // namespace tallyset
