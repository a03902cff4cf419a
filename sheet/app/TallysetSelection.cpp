// Keyboard moves and extension of the sheet's selection (TallysetSelection.h).
#include "sheet/app/TallysetSelection.h"

#include <algorithm>

#include "sheet/engine/workbook.h"

namespace tallyset {

namespace {

// Last zero-based indices, for 65536 rows and 256 columns. They are signed so that a move can
// produce -1, which move_selection reads as past the edge.
constexpr int32_t kLastRow = 65535;
constexpr int32_t kLastCol = 255;
// Growths over merged ranges; a chain of overlapping ranges longer than this is cut short.
constexpr int kMaxMergeGrowths = 100;

// The sheet's merged ranges (freed by the caller with step_array_free); empty when unreadable.
sheet::step_array MergedRanges(void* sheet) {
  sheet::step_array merges{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  // On failure the count is zeroed, so the callers' loops over the ranges do nothing.
  if (sheet::sheet_get_merged_ranges(sheet, &merges) != sheet::kOk) {
    sheet::step_array_free(&merges);
    merges.count = 0;
  }
  return merges;
}

// Both ends are inclusive, so sharing a single cell is an overlap. The range must already have its
// first corner at or before its last.
bool Overlaps(const CellRange& a, const sheet::merged_range& m) {
  return int32_t(m.first_row) <= a.last_row && int32_t(m.last_row) >= a.first_row &&
         int32_t(m.first_col) <= a.last_col && int32_t(m.last_col) >= a.first_col;
}

// A merged range that lies wholly inside cannot make the selection grow; select_range skips these,
// which is what lets its growth loop come to an end.
bool Inside(const sheet::merged_range& m, const CellRange& a) {
  return int32_t(m.first_row) >= a.first_row && int32_t(m.last_row) <= a.last_row &&
         int32_t(m.first_col) >= a.first_col && int32_t(m.last_col) <= a.last_col;
}

// The first index not hidden from at, stepping by step within [0, last]; -1 when none.
int32_t FirstShown(void* sheet, int32_t at, int step, int32_t last, bool rows) {
  // The starting index is itself tested, and one outside the bounds yields -1 without asking the
  // sheet.
  for (int32_t i = at; i >= 0 && i <= last; i += step) {
    if (!(rows ? sheet::sheet_row_hidden(sheet, uint32_t(i)) : sheet::sheet_col_hidden(sheet, uint32_t(i)))) return i;
  }
  return -1;
}

// Searches in the direction of travel first and turns back only when nothing shown lies that way.
// With rows 3 to 5 hidden, a move down to row 3 lands on 6; with row 0 hidden, a move up to it
// turns round and lands on 1. If everything is hidden the range is left as it came, even outside
// the bounds, and select_range clamps it later.
void NearestVisible(void* sheet, int32_t* first, int32_t* last, bool forward, int32_t end, bool rows) {
  int32_t f = std::clamp(*first, 0, end);
  int32_t found = FirstShown(sheet, f, forward ? 1 : -1, end, rows);
  if (found < 0) found = FirstShown(sheet, f, forward ? -1 : 1, end, rows);
  if (found < 0) return;
  *first = *last = found;
}

// The first index (and the last, kept at least the first) moved past those before the frozen
// part's first index that end where it starts, at most 100 times: rows or columns scrolled out of
// the top-left pane. extent gives an index's size and sets its start.
template <typename Extent>
void PastScrolledOut(int32_t* first, int32_t* last, int32_t start, int32_t frozen, int32_t end, Extent extent) {
  if (frozen <= 0) return;
  uint64_t pane_start = 0, lead = 0;
  // The pane's start is measured as a distance, and an index is passed over while its far edge
  // does not exceed it. With start 2, three frozen rows and a height of 20 each, the pane starts
  // at 40: row 0 ends at 20 and row 1 at 40, so both are passed, while row 2 ends at 60 and stops
  // the loop. Indices from start + frozen onward are never moved.
  extent(uint32_t(std::min(start, end)), &pane_start);
  for (int i = 0; i < 100 && *first < start + frozen && *first < end; ++i) {
    uint32_t size = extent(uint32_t(*first), &lead);
    if (lead + size > pane_start) break;
    ++*first;
  }
  *last = std::max(*last, *first);
}

// Frozen rows and columns scrolled out of the top-left pane (those above the window's top row
// or left of its left column) cannot be selected.
void KeepOutOfFrozenPart(void* sheet, CellRange* r) {
  uint8_t window[20] = {};
  uint16_t pane[5] = {};
  sheet::sheet_get_window_settings(sheet, window);
  sheet::sheet_get_pane(sheet, pane);
  // Without this bit the pane's numbers are not taken as frozen counts; go_to_start makes the same
  // test.
  if ((window[0] & 0x08) == 0) return;
  // Top row and left column are stored as two bytes each, low byte first: 0x2C, 0x01 gives 300.
  const int32_t top = int32_t(window[2] | window[3] << 8), left = int32_t(window[4] | window[5] << 8);
  // The pane array holds the column count at 0 and the row count at 1, so rows go with pane[1].
  PastScrolledOut(&r->first_row, &r->last_row, top, pane[1], kLastRow,
                  [sheet](uint32_t row, uint64_t* lead) { return sheet::sheet_row_height(sheet, row, lead); });
  PastScrolledOut(&r->first_col, &r->last_col, left, pane[0], kLastCol,
                  [sheet](uint32_t col, uint64_t* lead) { return sheet::sheet_col_width(sheet, col, lead); });
}

}  // namespace

// Returns 1 once the selection is set, and 0 for a null sheet or a refused selection, in which
// case neither the sheet's selection nor reveal is written. The mode does not affect what is
// selected; it is only handed on through reveal.
uint32_t select_range(void* sheet, CellRange range, uint32_t mode, int extend_merged, RevealCell* reveal) {
  if (sheet == nullptr) return 0;
  range.first_row = std::clamp(range.first_row, 0, kLastRow);
  range.last_row = std::clamp(range.last_row, 0, kLastRow);
  range.first_col = std::clamp(range.first_col, 0, kLastCol);
  range.last_col = std::clamp(range.last_col, 0, kLastCol);
  // The first corner is remembered before the corners are sorted, since afterwards nothing tells
  // which end was the anchor, and reveal needs the other one.
  int32_t anchor_row = range.first_row, anchor_col = range.first_col;
  CellRange r{std::min(range.first_row, range.last_row), std::min(range.first_col, range.last_col),
              std::max(range.first_row, range.last_row), std::max(range.first_col, range.last_col)};
  // Done before the growth below, so a merged range may still widen the selection back over rows
  // or columns scrolled out of the pane.
  KeepOutOfFrozenPart(sheet, &r);
  if (extend_merged) {
    sheet::step_array merges = MergedRanges(sheet);
    const auto* merged = static_cast<const sheet::merged_range*>(merges.data);
    // Each growth can bring another merged range into contact, so the search restarts from index
    // 0. Selecting rows 0-1, columns 0-1 with a merge at rows 1-3, columns 1-2 grows to rows 0-3,
    // columns 0-2; that now touches a merge at rows 3-5, column 0, and the result is rows 0-5.
    for (int growths = 0; growths < kMaxMergeGrowths; ++growths) {
      uint32_t i = 0;
      while (i < merges.count && (Inside(merged[i], r) || !Overlaps(r, merged[i]))) ++i;
      if (i == merges.count) break;
      const sheet::merged_range& m = merged[i];
      bool anchor_inside = anchor_row >= int32_t(m.first_row) && anchor_row <= int32_t(m.last_row) &&
                           anchor_col >= int32_t(m.first_col) && anchor_col <= int32_t(m.last_col);
      r.first_row = std::min(r.first_row, int32_t(m.first_row));
      r.first_col = std::min(r.first_col, int32_t(m.first_col));
      r.last_row = std::max(r.last_row, int32_t(m.last_row));
      r.last_col = std::max(r.last_col, int32_t(m.last_col));
      // An anchor within a merged range moves to that range's first cell, and the corner to reveal
      // is then worked out from there.
      if (anchor_inside) {
        anchor_row = int32_t(m.first_row);
        anchor_col = int32_t(m.first_col);
      }
    }
    sheet::step_array_free(&merges);
  }
  // The engine takes column before row, while CellRange lists row before column; swapping them
  // would compile without complaint.
  const uint32_t cells[4] = {uint32_t(r.first_col), uint32_t(r.first_row), uint32_t(r.last_col), uint32_t(r.last_row)};
  if (!sheet::sheet_selection_allowed(sheet, cells)) return 0;
  if (reveal != nullptr) {
    // The moving corner: the one opposite the anchor.
    reveal->row = uint32_t(anchor_row == r.last_row ? r.first_row : r.last_row);
    // With the anchor at column 5 and the range reaching back to 2, the anchor equals the last
    // column and 2 is revealed; reaching forward to 9, it does not, and 9 is revealed.
    reveal->col = uint32_t(anchor_col == r.last_col ? r.first_col : r.last_col);
    reveal->mode = mode;
  }
  sheet::sheet_set_selection(sheet, cells[0], cells[1], cells[2], cells[3]);
  return 1;
}

// Any direction other than kMoveDown searches upward first.
void nearest_visible_row(void* sheet, CellRange* range, uint32_t direction) {
  NearestVisible(sheet, &range->first_row, &range->last_row, direction == kMoveDown, kLastRow, true);
}

void nearest_visible_column(void* sheet, CellRange* range, uint32_t direction) {
  NearestVisible(sheet, &range->first_col, &range->last_col, direction == kMoveRight, kLastCol, false);
}

// Only cells after the merged range's first column or row are skipped, so the range can still be
// entered at its start. With columns 2-4 merged, a move right from 1 arrives with 2 and stays,
// while one from 2 arrives with 3 and goes on to 5. The result may lie one past the last index;
// the callers' visible search clamps it. Moves left and up need no skip, as select_range grows
// over the merge they run into.
void skip_merged_range(void* sheet, int32_t* col, int32_t* row, uint32_t direction) {
  sheet::step_array merges = MergedRanges(sheet);
  const auto* merged = static_cast<const sheet::merged_range*>(merges.data);
  for (uint32_t i = 0; i < merges.count; ++i) {
    const sheet::merged_range& m = merged[i];
    if (direction == kMoveRight && *row >= int32_t(m.first_row) && *row <= int32_t(m.last_row) &&
        *col > int32_t(m.first_col) && *col <= int32_t(m.last_col)) {
      *col = int32_t(m.last_col) + 1;
      break;
    }
    if (direction == kMoveDown && *col >= int32_t(m.first_col) && *col <= int32_t(m.last_col) &&
        *row > int32_t(m.first_row) && *row <= int32_t(m.last_row)) {
      *row = int32_t(m.last_row) + 1;
      break;
    }
  }
  sheet::step_array_free(&merges);
}

// Moves the selection by one step or one page, or extends it when extend is set. The anchor must
// not be null even for a plain move, because its valid flag is cleared then. Its range's first
// corner stays fixed during an extension while the last corner travels. A null sheet or unknown
// direction returns 0 before the anchor is touched.
uint32_t move_selection(void* sheet, ExtensionAnchor* anchor, uint32_t direction, int extend, int page,
                        uint32_t page_rows, uint32_t page_cols, RevealCell* reveal) {
  if (sheet == nullptr || direction > kMoveRight) return 0;
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  // Judged on the selection before the move; it later keeps the scroll mode from being narrowed.
  bool whole_sheet = std::min(r1, r2) == 0 && std::max(r1, r2) == uint32_t(kLastRow) && std::min(c1, c2) == 0 &&
                     std::max(c1, c2) == uint32_t(kLastCol);
  int32_t row = 0, col = 0;
  if (extend) {
    if (!anchor->valid) {
      // The selection's last corner is both anchor and moving corner.
      int32_t last_row = int32_t(std::max(r1, r2)), last_col = int32_t(std::max(c1, c2));
      anchor->range = CellRange{last_row, last_col, last_row, last_col};
      anchor->valid = 1;
    }
    // Extension goes on from the remembered corner, not from the sheet's selection, which may have
    // been widened over merged ranges.
    row = anchor->range.last_row;
    col = anchor->range.last_col;
  } else {
    // Dropping the anchor makes the next extension start afresh from whatever is selected by then.
    anchor->valid = 0;
    row = int32_t(std::min(r1, r2));
    col = int32_t(std::min(c1, c2));
  }
  CellRange cell{row, col, row, col};
  if (page) {
    // A page of 0 counts as 1, so the key still moves. Page jumps stop at the sheet's edge and do
    // not look for hidden or merged cells here.
    int32_t rows = int32_t(std::max<uint32_t>(page_rows, 1)), cols = int32_t(std::max<uint32_t>(page_cols, 1));
    if (direction == kMoveUp) cell.first_row = std::max(row - rows, 0);
    if (direction == kMoveDown) cell.first_row = std::min(row + rows, kLastRow);
    if (direction == kMoveLeft) cell.first_col = std::max(col - cols, 0);
    if (direction == kMoveRight) cell.first_col = std::min(col + cols, kLastCol);
    cell.last_row = cell.first_row;
    cell.last_col = cell.first_col;
  } else if (direction == kMoveUp) {
    cell.first_row = cell.last_row = row - 1;
    // When extending from row 0 the value -1 is kept, since it asks for the whole column below. A
    // plain move lets the search clamp it to 0.
    if (cell.first_row >= 0 || !extend) nearest_visible_row(sheet, &cell, kMoveUp);
  } else if (direction == kMoveDown) {
    cell.first_row = row + 1;
    // Merged cells are skipped before hidden ones, because the row after a merge may itself be
    // hidden.
    skip_merged_range(sheet, &cell.first_col, &cell.first_row, kMoveDown);
    cell.last_row = cell.first_row;
    nearest_visible_row(sheet, &cell, kMoveDown);
  } else if (direction == kMoveLeft) {
    cell.first_col = cell.last_col = col - 1;
    if (cell.first_col >= 0 || !extend) nearest_visible_column(sheet, &cell, kMoveLeft);
  } else {
    cell.first_col = col + 1;
    skip_merged_range(sheet, &cell.first_col, &cell.first_row, kMoveRight);
    cell.last_col = cell.first_col;
    nearest_visible_column(sheet, &cell, kMoveRight);
  }
  if (!extend) return select_range(sheet, cell, kScrollBoth, 1, reveal);

  CellRange& a = anchor->range;
  uint32_t mode = kScrollBoth;
  // The travelling corner is stored before select_range decides, so it advances even if the
  // selection is refused.
  a.last_row = cell.first_row;
  a.last_col = cell.first_col;
  CellRange target{a.first_row, a.first_col, a.last_row, a.last_col};
  if (a.last_row < 0) {
    // Past the top: the anchor's whole column.
    target = CellRange{0, a.first_col, kLastRow, a.first_col};
    mode = kScrollHorizontal;
  } else if (a.last_col < 0) {
    // Past the left edge: the anchor's whole row.
    target = CellRange{a.first_row, 0, a.first_row, kLastCol};
    mode = kScrollVertical;
  }
  // Clamped only after target has been chosen from the raw value. Extending up from row 0 gives -1
  // and selects the column, then the corner returns to 0: another step up selects the column
  // again, and a step down goes to row 1.
  a.last_row = std::clamp(a.last_row, 0, kLastRow);
  a.last_col = std::clamp(a.last_col, 0, kLastCol);
  if (!whole_sheet) {
    bool all_rows = std::min(target.first_row, target.last_row) == 0 &&
                    std::max(target.first_row, target.last_row) == kLastRow;
    bool all_cols = std::min(target.first_col, target.last_col) == 0 &&
                    std::max(target.first_col, target.last_col) == kLastCol;
    // With full columns selected the moving corner is row 65535, so only horizontal scrolling is
    // asked for; full rows are the mirror case. If both hold, the second test wins.
    if (all_rows) mode = kScrollHorizontal;
    if (all_cols) mode = kScrollVertical;
  }
  return select_range(sheet, target, mode, 1, reveal);
}

uint32_t move_active_cell(void* sheet, uint32_t direction, RevealCell* reveal) {
  // A throwaway anchor, as move_selection writes to it even when not extending.
  ExtensionAnchor unused{};
  return move_selection(sheet, &unused, direction, 0, 0, 1, 1, reveal);
}

uint32_t go_to_start(void* sheet, int32_t col, int32_t row, RevealCell* reveal) {
  if (sheet == nullptr || col < 0 || row < 0) return 0;
  uint8_t window[20] = {};
  uint16_t pane[5] = {};
  sheet::sheet_get_window_settings(sheet, window);
  sheet::sheet_get_pane(sheet, pane);
  const bool frozen = (window[0] & 0x08) != 0;
  // The frozen counts serve as the first index after the frozen part: with one column and two rows
  // frozen, the search starts at column 1, row 2.
  const int32_t fx = frozen ? int32_t(pane[0]) : 0, fy = frozen ? int32_t(pane[1]) : 0;
  CellRange across{0, fx, 0, fx}, down{fy, 0, fy, 0};
  nearest_visible_column(sheet, &across, kMoveRight);
  nearest_visible_row(sheet, &down, kMoveDown);
  CellRange cell{down.first_row, across.first_col, down.first_row, across.first_col};
  // A positive row wins and col is then ignored: row 10, col 3 selects row 9 in the first shown
  // column. Only when both are 0 is the start cell itself chosen.
  if (row > 0) cell = CellRange{row - 1, across.first_col, row - 1, across.first_col};
  else if (col > 0) cell = CellRange{down.first_row, col - 1, down.first_row, col - 1};
  return select_range(sheet, cell, kScrollBoth, 1, reveal);
}

// Maps type and option bits to one number. Flat and 3-D variants alternate, so stacking adds 2 and
// percent adds 4: a horizontal 3-D percent chart of type 1 gives 9 + 4 = 13. Percent outranks
// stacked when both are set. An unknown type gives 2, the same as a plain type 1.
uint32_t chart_settings_kind(const sheet::chart_settings* settings) {
  const uint8_t o = settings->options;
  const bool stacked = (o & sheet::kChartOptStacked) != 0, percent = (o & sheet::kChartOptPercent) != 0;
  const bool three_d = (o & sheet::kChartOpt3d) != 0;
  // Within each family: plain, stacked, stacked to 100 percent.
  auto family = [&](uint32_t plain) { return percent ? plain + 4 : stacked ? plain + 2 : plain; };
  switch (settings->type) {
    case 0: return three_d ? 1 : 0;
    case 1:
      if (o & sheet::kChartOptHorizontal) return family(three_d ? 9 : 8);
      return family(three_d ? 3 : 2);
    case 2: return 18;
    case 3:
      // Stacking is tested first, so the stock value has no effect on a stacked chart.
      if (stacked) return 15;
      return settings->stock == 1 ? 16 : settings->stock == 2 ? 17 : 14;
    default: return 2;
  }
}

}  // namespace tallyset
