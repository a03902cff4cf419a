/*
 * Lays a table out as a stack of row blocks and extends selections over its cells and rows.
 * CreateBlockAt makes a row, or one filler for a run of hidden rows; the selection code asks
 * GetRowGeometry, which answers from a laid-out row or from the model, so rows outside the window
 * need no block. Stylus drags and extending keys meet in SelectCellBlock, which builds one range
 * per shown row. They share caret_state_, whose x values are table x plus left_, and the cached
 * column span. Edits drop the cached hidden run before the base class handles them.
 */
#include "word/layout/DTableBlock.h"

#include <algorithm>
#include <memory>
#include <new>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DRowBlock.h"
#include "word/layout/DRowFillerBlock.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/ModelErrors.h"

namespace word {

DTableBlock::DTableBlock() = default;

// level_ becomes one more than the caller's level and is what the model's row and cell queries get
// here. SelectCellBlock writes level_ - 1 to caret_state_, so the test level < level_ holds for a
// block of cells this table selected.
QRESULT DTableBlock::Init(uint32_t story, int32_t start, int32_t end, int32_t level,
                          int32_t width, int32_t height, int32_t left, DViewContext* context,
                          IMidBlockShifter* parent, void* owner) {
  return DViewBlockManager::Init(story, start, end, level + 1, width, height, left, context,
                                 parent, owner);
}

// ---- Rows.

QRESULT DTableBlock::RowEndShown(int32_t row_end, bool* shown) {
  // row_end is exclusive and the row-end mark is the row's last position, so a row [10, 20) is
  // asked about at 19.
  uint32_t visible = 1;
  QRESULT result = context_->model->GetVisibilityAt(story_, static_cast<uint32_t>(row_end - 1),
                                                    nullptr, nullptr, &visible, nullptr);
  *shown = visible != 0;
  return result;
}

namespace {

// A row range of the model, kept inside the table; false when it holds nothing of it.
bool ClampRow(uint32_t s, uint32_t e, int32_t table_start, int32_t table_end, int32_t* start,
              int32_t* end) {
  *start = std::clamp(static_cast<int32_t>(std::min<uint32_t>(s, 0x7FFE7FFE)), table_start,
                      table_end);
  *end = std::clamp(static_cast<int32_t>(std::min<uint32_t>(e, 0x7FFE7FFE)), table_start,
                    table_end);
  // Both bounds are limited as unsigned values before the cast, since 0xFFFFFFFF would turn into
  // -1 and be clamped to the table's start instead of its end. For a table [10, 50), a row [40,
  // 70) becomes [40, 50) and a row [60, 70) becomes empty.
  return *start < *end;
}

}  // namespace

QRESULT DTableBlock::CreateBlockAt(DViewBlock** block, int32_t position) {
  if (block == nullptr) return viewErrBadArgument;
  *block = nullptr;
  IModel* model = context_->model;
  uint32_t s = 0, e = 0;
  QRESULT result = model->GetTableRowAt(story_, static_cast<uint32_t>(position),
                                        static_cast<uint32_t>(level_), &s, &e, &row_record_);
  if (result != kOk) return result;
  int32_t first = 0, last = 0;
  if (!ClampRow(s, e, start_, end_, &first, &last) || position < first || position >= last) {
    return viewErrNoBlock;
  }
  bool shown = true;
  result = RowEndShown(last, &shown);
  if (result != kOk) return result;
  DRowBlock* row = nullptr;
  // A local copy, because JoinBorders goes through GetRowGeometry, which may overwrite
  // row_record_. The widening loops below ask for no record, so a filler takes its columns from
  // the hidden row at position.
  const TapRecord record = row_record_;
  if (shown) {
    row = new (std::nothrow) DRowBlock();
  } else {
    // One filler row for the whole run of hidden rows around the position.
    while (first > start_) {
      int32_t above_start = 0, above_end = 0;
      result = model->GetTableRowAt(story_, static_cast<uint32_t>(first - 1),
                                    static_cast<uint32_t>(level_), &s, &e, nullptr);
      if (result != kOk) return result;
      // A row that does not begin before first would keep the walk in place, so it ends the run.
      // In a table starting at 10 with hidden rows [10, 20) and [20, 30) and a shown row [30, 40),
      // position 25 gives a filler over [10, 30).
      if (!ClampRow(s, e, start_, end_, &above_start, &above_end) || above_start >= first) break;
      result = RowEndShown(above_end, &shown);
      if (result != kOk) return result;
      if (shown) break;
      first = above_start;
    }
    while (last < end_) {
      int32_t below_start = 0, below_end = 0;
      result = model->GetTableRowAt(story_, static_cast<uint32_t>(last),
                                    static_cast<uint32_t>(level_), &s, &e, nullptr);
      if (result != kOk) return result;
      if (!ClampRow(s, e, start_, end_, &below_start, &below_end) || below_end <= last) break;
      result = RowEndShown(below_end, &shown);
      if (result != kOk) return result;
      if (shown) break;
      last = below_end;
    }
    row = new (std::nothrow) DRowFillerBlock();
  }
  if (row == nullptr) return viewErrOutOfMemory;
  // The address of end_ is passed, not its value, so that the row's IsLastRow compares with the
  // table's current end after edits have moved it.
  result = row->InitRow(story_, first, last, level_, width_, left_, &record, &end_, context_,
                        shifter_.get(), owner_);
  // Borders are joined after InitRow, as JoinBorders reads the block's start to find the row
  // above. A failure in either deletes the row and leaves the caller with null.
  if (result == kOk) result = JoinBorders(row);
  if (result != kOk) {
    delete row;
    return result;
  }
  *block = row;
  return kOk;
}

// Gives a row the left and right edges of the row above, for the top border that joins the two.
// The table's first row, or a block that is no row, gets no extent and still reports success.
QRESULT DTableBlock::JoinBorders(DViewBlock* block) {
  auto* lower = dynamic_cast<DRowBlock*>(block);
  if (lower == nullptr || block->start() <= start_) return kOk;
  // The extent of the row above is taken from the model, so that a row's border is the same
  // whichever of the two was made first and whether the row above is laid out at all.
  int32_t above = block->start() - 1;
  int32_t row_start = 0, row_end = 0, count = 0;
  std::vector<int32_t> boundaries;
  QRESULT result = GetRowGeometry(above, &row_start, &row_end, nullptr, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  // A run of hidden rows stands as the filler made from its first row.
  for (bool shown = false; row_start > start_;) {
    result = RowEndShown(row_end, &shown);
    if (result != kOk) return result;
    if (shown) break;
    int32_t s = 0, e = 0;
    // row_end stays that of the row just above the block while row_start climbs to the start of
    // the hidden run. With [0, 10) shown and [10, 20) and [20, 30) hidden, the block at 30 takes
    // the edges of [10, 20).
    result = GetRowGeometry(row_start - 1, &s, &e, nullptr, nullptr, nullptr, nullptr);
    if (result != kOk) return result;
    bool before_shown = true;
    result = RowEndShown(e, &before_shown);
    if (result != kOk) return result;
    if (before_shown || s >= row_start) break;
    row_start = s;
  }
  result = GetRowGeometry(row_start, nullptr, nullptr, &count, &boundaries, nullptr, nullptr);
  if (result != kOk || count <= 0) return result;
  return lower->SetUpperExtent(boundaries.front(), boundaries.back());
}

// Finds a visible row whose own range and arrays can be used. A filler, known by its height of 1,
// gives null: it may cover several rows, so its start and end need not be those of a single row,
// and GetRowGeometry goes to the model instead.
DRowBlock* DTableBlock::LaidOutRowAt(int32_t position) const {
  DViewBlock* child = nullptr;
  if (visible_.FindByPosition(position, &child, nullptr) != kOk || child == nullptr ||
      child->GetKnownHeight() == 1) {
    return nullptr;
  }
  return dynamic_cast<DRowBlock*>(child);
}

// Answers from the laid-out row's arrays when there is one, otherwise from the model's record,
// which it reads into row_record_ and turns into columns. Outputs may be null. Three cells give
// four boundaries and three flags; with no cells the vectors are left as passed, so callers test
// the count before indexing them.
QRESULT DTableBlock::GetRowGeometry(int32_t position, int32_t* row_start, int32_t* row_end,
                                    int32_t* cell_count, std::vector<int32_t>* boundaries,
                                    std::vector<uint32_t>* flags, DRowBlock** row) {
  DRowBlock* laid_out = LaidOutRowAt(position);
  if (row != nullptr) *row = laid_out;
  const bool details = cell_count != nullptr || boundaries != nullptr || flags != nullptr;
  int32_t count = 0;
  if (laid_out != nullptr) {
    if (row_start != nullptr) *row_start = laid_out->start();
    if (row_end != nullptr) *row_end = laid_out->end();
    count = laid_out->cell_count();
    if (count > 0) {
      if (boundaries != nullptr) {
        boundaries->assign(laid_out->boundaries(), laid_out->boundaries() + count + 1);
      }
      if (flags != nullptr) flags->assign(laid_out->cell_flags(), laid_out->cell_flags() + count);
    }
  } else {
    uint32_t s = 0, e = 0;
    QRESULT result = context_->model->GetTableRowAt(story_, static_cast<uint32_t>(position),
                                                    static_cast<uint32_t>(level_), &s, &e,
                                                    details ? &row_record_ : nullptr);
    if (result != kOk) return result;
    int32_t first = 0, last = 0;
    if (!ClampRow(s, e, start_, end_, &first, &last)) return viewErrNoBlock;
    if (row_start != nullptr) *row_start = first;
    if (row_end != nullptr) *row_end = last;
    if (details) {
      count = DRowBlock::CellCountOf(&row_record_);
      if (count > 0 && (boundaries != nullptr || flags != nullptr)) {
        std::vector<int32_t> x(static_cast<size_t>(count) + 1);
        std::vector<uint32_t> f(static_cast<size_t>(count));
        result = DRowBlock::ComputeColumnBoundaries(&row_record_, canvases(), level_, width_,
                                                    x.data(), nullptr, f.data());
        if (result != kOk) return result;
        if (boundaries != nullptr) *boundaries = std::move(x);
        if (flags != nullptr) *flags = std::move(f);
      }
    }
  }
  if (cell_count != nullptr) *cell_count = count;
  return kOk;
}

QRESULT DTableBlock::GetCellRangeAt(int32_t position, DRowBlock* row, int32_t* cell_start,
                                    int32_t* cell_end, int32_t* cell_index) {
  if (row != nullptr) return row->GetCellAt(position, cell_start, cell_end, nullptr, cell_index);
  IModel* model = context_->model;
  if (cell_start != nullptr || cell_end != nullptr) {
    uint32_t s = 0, e = 0;
    QRESULT result = model->GetTableCellAt(story_, static_cast<uint32_t>(position),
                                           static_cast<uint32_t>(level_), &s, &e);
    if (result != kOk) return result;
    if (cell_start != nullptr) *cell_start = static_cast<int32_t>(std::min<uint32_t>(s, end_));
    if (cell_end != nullptr) *cell_end = static_cast<int32_t>(std::min<uint32_t>(e, end_));
  }
  if (cell_index != nullptr) {
    uint32_t index = 0;
    QRESULT result = model->GetCellIndexAt(story_, static_cast<uint32_t>(position),
                                           static_cast<uint32_t>(level_), &index);
    // The index is limited to kMaxCells, which can still lie past the row's last cell, so callers
    // clamp it to count - 1 before they index boundaries or flags.
    if (result != kOk) return result;
    *cell_index = static_cast<int32_t>(std::min<uint32_t>(index, kMaxCells));
  }
  return kOk;
}

// Unlike LaidOutRowAt this accepts a filler, as its callers need a block to send input to rather
// than exact row bounds. When made is set, the caller owns the row and must delete it.
QRESULT DTableBlock::RowAt(int32_t position, DRowBlock** row, bool* made) {
  *row = nullptr;
  *made = false;
  DViewBlock* child = nullptr;
  if (visible_.FindByPosition(position, &child, nullptr) == kOk) {
    *row = dynamic_cast<DRowBlock*>(child);
    if (*row != nullptr) return kOk;
  }
  return MakeRowAtTop(position, row, made);
}

// The row is placed at the top of the table's window and belongs to the caller. The downcast holds
// because CreateBlockAt makes a DRowBlock or a class derived from it; when that call fails, block
// is null and the delete does nothing.
QRESULT DTableBlock::MakeRowAtTop(int32_t position, DRowBlock** row, bool* made) {
  DViewBlock* block = nullptr;
  QRESULT result = CreateBlockAt(&block, position);
  if (result == kOk) result = PlaceBlock(block, window_.y, kViewUnset, kViewUnset, kViewUnset);
  if (result != kOk) {
    delete block;
    return result;
  }
  *row = static_cast<DRowBlock*>(block);
  *made = true;
  return kOk;
}

// ---- Stylus.

QRESULT DTableBlock::OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                   const QPoint* point, bool* handled) {
  QRESULT result = DViewBlockManager::OnPointerDown(flag, gesture_a, gesture_b, point, handled);
  if (result != viewErrPointNotClaimed) return result;
  result = HitTestUpward(flag, gesture_a, gesture_b, point, handled);
  // A continued merge with no row above to begin it (a damaged table): the tap is not taken,
  // and no failure leaves the table for the blocks around it.
  if (result == viewErrPointNotClaimed) {
    *handled = false;
    return kOk;
  }
  return result;
}

// Offers the tap to the rows above the one under the point, nearest first, until one answers with
// something other than viewErrPointNotClaimed. This is how a tap on the continuing part of a
// vertical merge reaches the row that begins it.
QRESULT DTableBlock::HitTestUpward(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                   const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  DViewBlock* under = nullptr;
  bool made = false;
  QRESULT result = FindBlockAtPoint(point, &under, &made);
  if (result != kOk || under == nullptr) return result;
  int32_t position = under->start() - 1;
  if (made) delete under;
  while (position >= start_) {
    DRowBlock* row = nullptr;
    bool row_made = false;
    result = RowAt(position, &row, &row_made);
    if (result != kOk) return result;
    // Deletes a row made for this step at the end of the turn, after the next position has been
    // read from it. A row from the visible list is left alone.
    std::unique_ptr<DViewBlock> temporary(row_made ? row : nullptr);
    // The point is copied and clamped afresh for each row, because the tap itself lies outside
    // these rows.
    QPoint at = *point;
    ClampPointToBlock(&at, row, nullptr);
    result = row->OnPointerDown(flag, gesture_a, gesture_b, &at, handled);
    if (result != viewErrPointNotClaimed) return result;
    position = row->start() - 1;
  }
  return viewErrPointNotClaimed;
}

// Replaces *row by the row where the vertical merge under the point begins. The climb reads
// geometry only, and at most one block is made, at its end. A given row that was made is deleted
// before it is replaced, and both outputs are cleared first, so that a failure in making the new
// one leaves the caller nothing to delete twice.
QRESULT DTableBlock::FindMergeStartRow(const QPoint* point, DRowBlock** row, bool* made) {
  if (point == nullptr || row == nullptr || *row == nullptr || made == nullptr) {
    return viewErrBadArgument;
  }
  DRowBlock* given = *row;
  // Content x of the point: window x 10, content x 40 and point x 25 give 55. With boundaries 0,
  // 50, 120 that is cell 1, the first whose right edge lies beyond 55; an x past the last boundary
  // takes the last cell.
  const int32_t x = point->x - given->window_record().x + given->window_record().content_x;
  int32_t position = given->start();
  int32_t reached = position;
  for (int32_t guard = 0; guard < 0x10000; ++guard) {
    int32_t row_start = 0, count = 0;
    std::vector<int32_t> boundaries;
    std::vector<uint32_t> flags;
    QRESULT result = GetRowGeometry(position, &row_start, nullptr, &count, &boundaries, &flags,
                                    nullptr);
    if (result != kOk) return result;
    reached = row_start;
    if (count <= 0) break;
    int32_t index = count - 1;
    for (int32_t i = 0; i < count; ++i) {
      if (boundaries[static_cast<size_t>(i) + 1] > x) {
        index = i;
        break;
      }
    }
    if ((flags[static_cast<size_t>(index)] & kCellMergedBelow) == 0 || row_start <= start_) break;
    position = row_start - 1;
  }
  if (reached == given->start()) return kOk;
  if (*made) delete given;
  *row = nullptr;
  *made = false;
  DRowBlock* found = LaidOutRowAt(reached);
  if (found != nullptr) {
    *row = found;
    return kOk;
  }
  return MakeRowAtTop(reached, row, made);
}

// The anchor's place decides who selects: in the row under the point, that row handles the drag;
// in another row of the table, a block of cells is built; outside the table, whole rows are taken.
// A merged cell counts as part of the row that begins it, so the merge is resolved before the
// anchor is compared. A drag with a nonzero flag is left unhandled, while one in a state that does
// not select is consumed without effect.
QRESULT DTableBlock::OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                   const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (flag != 0) return kOk;
  *handled = true;
  if (!DRowBlock::SelectingState(context_)) return kOk;
  DViewBlock* under = nullptr;
  bool made = false;
  QRESULT result = FindBlockAtPoint(point, &under, &made);
  if (result != kOk || under == nullptr) return result;
  auto* row = dynamic_cast<DRowBlock*>(under);
  if (row == nullptr) {
    if (made) delete under;
    return kOk;
  }
  QPoint at = *point;
  result = row->SnapToCell(&at.x);
  if (result == kOk) result = FindMergeStartRow(&at, &row, &made);
  if (result != kOk || row == nullptr) {
    if (made) delete row;
    return result;
  }
  std::unique_ptr<DViewBlock> temporary(made ? row : nullptr);
  const int32_t anchor = caret_state_->anchor_start;
  if (anchor >= row->start() && anchor < row->end()) {
    ClampPointToBlock(&at, row, this);
    return row->OnPointerDrag(flag, gesture_a, gesture_b, &at, handled);
  }
  if (anchor >= start_ && anchor < end_) {
    // SelectCellBlock compares x with column boundaries, so it needs content x; caret_state_ keeps
    // document x, so left_ is added before the comparison with gesture_x that tells a rightward
    // drag.
    const int32_t x = at.x - row->window_record().x + row->window_record().content_x;
    const int32_t document_x = x + left_;
    result = SelectCellBlock(row->start(), x, 1, anchor < row->start(),
                             caret_state_->gesture_x < document_x, nullptr);
  } else {
    result = SelectRow(row->start());
  }
  // The point as it came in is tested, since the copy has been snapped to a cell and may no longer
  // lie outside the window.
  if (result == kOk && IsPointOutside(*point)) result = PostDragScroll(*point, kViewUnset, kViewUnset);
  return result;
}

// With the anchor in row [30, 45), a block starting at 10 gives 45 and one starting at 60 gives
// 30, so the anchor's row is covered whole either way.
QRESULT DTableBlock::GetAnchor(int32_t* position, DViewBlock* block) {
  if (position == nullptr || block == nullptr) return viewErrBadArgument;
  int32_t row_start = 0, row_end = 0;
  const int32_t anchor = std::clamp(caret_state_->anchor_start, start_, end_ - 1);
  QRESULT result = GetRowGeometry(anchor, &row_start, &row_end, nullptr, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  // A selection that leaves the table from inside covers whole rows at that end.
  *position = row_start >= block->start() ? row_end : row_start;
  return kOk;
}

// ---- Selections.

QRESULT DTableBlock::ReadSelection(std::vector<DRange>* ranges) {
  // Pairs keep their order and direction. A range that runs backwards has first greater than
  // second, which is why callers take the smaller end before asking for its row.
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  ranges->clear();
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    ranges->push_back(DRange{static_cast<int32_t>(pairs[2 * i]), static_cast<int32_t>(pairs[2 * i + 1])});
  }
  return kOk;
}

QRESULT DTableBlock::ChangeSelection(const std::vector<DRange>& ranges, uint32_t kind,
                                     int32_t first, int32_t last) {
  std::vector<DSelectionPair> pairs;
  pairs.reserve(ranges.size());
  for (const DRange& r : ranges) {
    pairs.push_back(DSelectionPair{static_cast<uint32_t>(r.first), static_cast<uint32_t>(r.second)});
  }
  return context_->selection_changer->ChangeSelection(
      story_, static_cast<uint32_t>(pairs.size()), pairs.data(), kind,
      static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

// Moves a position inside a hidden field run to the run's end or start. For a hidden run [20, 30),
// 25 becomes 30 forward and 20 backward, while 20 itself stays. The last run is cached for the
// next call; a run_end_ of 0 means that nothing is cached.
QRESULT DTableBlock::SkipHiddenRun(int32_t* position, bool forward) {
  if (position == nullptr) return viewErrBadArgument;
  if (*position < run_start_ || *position >= run_end_ || run_end_ == 0) {
    uint32_t s = 0, e = 0, shown = 1;
    QRESULT result = context_->model->GetFieldExtentAt(story_, static_cast<uint32_t>(*position),
                                                       &s, &e, &shown);
    if (result != kOk) return result;
    run_start_ = static_cast<int32_t>(std::min<uint32_t>(s, 0x7FFE7FFE));
    run_end_ = static_cast<int32_t>(std::min<uint32_t>(e, 0x7FFE7FFE));
    run_shown_ = shown != 0 ? 1 : 0;
    // A shown run stands for the whole table: no further question for positions in it.
    if (run_shown_ != 0) {
      run_start_ = start_;
      // One past end_, so that a position equal to the table's end also falls in the cached run.
      run_end_ = end_ + 1;
    }
  }
  if (run_shown_ != 0) return kOk;
  if (run_start_ < *position) *position = forward ? run_end_ : run_start_;
  return kOk;
}

// Replaces the selection by one range that keeps the first end of the first range and puts the
// other end at position. With nothing selected it succeeds without a change.
QRESULT DTableBlock::SelectFrom(int32_t position, uint32_t kind, bool forward) {
  std::vector<DRange> ranges;
  QRESULT result = ReadSelection(&ranges);
  if (result != kOk || ranges.empty()) return result;
  result = SkipHiddenRun(&position, forward);
  if (result != kOk) return result;
  return ChangeSelection({DRange{ranges.front().first, position}}, kind, kViewUnset, kViewUnset);
}

// Brings the row in whole from an anchor outside it: for row [30, 45), an anchor at 100 moves the
// other end to 30 and one at 5 moves it to 45.
QRESULT DTableBlock::SelectRow(int32_t position) {
  int32_t row_start = 0, row_end = 0;
  QRESULT result = GetRowGeometry(position, &row_start, &row_end, nullptr, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  if (caret_state_->anchor_start >= position) return SelectFrom(row_start, 1, false);
  return SelectFrom(row_end, 1, true);
}

// Steps over hidden rows to the next shown one. An empty row at a table edge is a valid start:
// from start_, start_ a move down finds the first shown row and a move up finds none. Reaching the
// edge is a success with found false.
QRESULT DTableBlock::NextShownRow(int32_t row_start, int32_t row_end, bool down,
                                  int32_t* next_start, int32_t* next_end, bool* found) {
  *found = false;
  int32_t s = row_start, e = row_end;
  for (int32_t guard = 0; guard < 0x10000; ++guard) {
    if (down ? e >= end_ : s <= start_) return kOk;
    int32_t ns = 0, ne = 0;
    QRESULT result = GetRowGeometry(down ? e : s - 1, &ns, &ne, nullptr, nullptr, nullptr, nullptr);
    if (result != kOk) return result;
    if (down ? ne <= e : ns >= s) return kOk;
    s = ns;
    e = ne;
    bool shown = true;
    result = RowEndShown(e, &shown);
    if (result != kOk) return result;
    if (shown) {
      *next_start = s;
      *next_end = e;
      *found = true;
      return kOk;
    }
  }
  return kOk;
}

// Sets the fixed edge of a cell block from the anchor's cell, on the side away from x. For a cell
// from 100 to 180, x 60 gives 179 and x 200 gives 100, plus left_; right - 1 stays inside the
// cell, as its right boundary already belongs to the next one.
QRESULT DTableBlock::SetColumnCaretX(int32_t x) {
  int32_t cell_start = 0, index = 0, count = 0;
  std::vector<int32_t> boundaries;
  const int32_t anchor = std::clamp(caret_state_->anchor_start, start_, end_ - 1);
  QRESULT result = GetRowGeometry(anchor, nullptr, nullptr, &count, &boundaries, nullptr, nullptr);
  if (result == kOk) result = GetCellRangeAt(anchor, nullptr, &cell_start, nullptr, &index);
  if (result != kOk || count <= 0) return result;
  index = std::clamp(index, 0, count - 1);
  const int32_t left = boundaries[static_cast<size_t>(index)];
  const int32_t right = boundaries[static_cast<size_t>(index) + 1];
  // The fixed end takes the cell's far side.
  caret_state_->column = left_ + (x <= left ? right - 1 : left);
  return kOk;
}

// Sets the moving edge from the cell of the last range: its last pixel when the first range runs
// forward, else its left boundary. A forward range is looked up one position before its end,
// because the end is exclusive and may belong to the next cell.
QRESULT DTableBlock::SetCaretXFromSelection() {
  std::vector<DRange> ranges;
  QRESULT result = ReadSelection(&ranges);
  if (result != kOk || ranges.empty()) return result;
  const DRange& r = ranges.back();
  int32_t at = r.second > r.first ? r.second - 1 : r.second;
  at = std::clamp(at, start_, end_ - 1);
  int32_t row_start = 0, row_end = 0, count = 0, index = 0;
  std::vector<int32_t> boundaries;
  result = GetRowGeometry(at, &row_start, &row_end, &count, &boundaries, nullptr, nullptr);
  if (result != kOk || count <= 0) return result;
  // A range over the whole row ends on the row-end mark, which belongs to no cell; one step back
  // lands in the last cell.
  if (at == row_end - 1 && at > row_start) --at;
  result = GetCellRangeAt(at, nullptr, nullptr, nullptr, &index);
  if (result != kOk) return result;
  index = std::clamp(index, 0, count - 1);
  bool first_forward = true;
  GetRangesDirection(ranges.data(), static_cast<uint32_t>(ranges.size()), nullptr, &first_forward);
  caret_state_->column_second =
      left_ + (first_forward ? boundaries[static_cast<size_t>(index) + 1] - 1
                             : boundaries[static_cast<size_t>(index)]);
  return kOk;
}

// Reserves room ahead and turns a failed allocation into an error code. A capacity of 0 starts
// from the present selection's count, but at least 5, and later calls add 5: with 3 ranges
// selected it is 5, then 10.
QRESULT DTableBlock::GrowRangeArray(std::vector<DRange>* ranges, uint32_t* capacity) {
  if (ranges == nullptr || capacity == nullptr) return viewErrBadArgument;
  uint32_t wanted = *capacity + 5;
  if (*capacity == 0) {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
    if (result != kOk) return result;
    wanted = count >= 6 ? count : 5;
  }
  try {
    ranges->reserve(wanted);
  } catch (const std::bad_alloc&) {
    return viewErrOutOfMemory;
  }
  *capacity = wanted;
  return kOk;
}

// Narrows the span to what the rows have in common: cells from 0 to 100 and from 40 to 120 leave
// 40 to 100. While x stays in the span, each of these rows has the same cell under the moving
// edge, which lets GetColumnSelection keep its ranges.
void DTableBlock::IntersectColumnSpan(int32_t left, int32_t right) {
  span_start_ = span_start_ == kViewUnset ? left : std::max(span_start_, left);
  span_end_ = span_end_ == kViewUnset ? right : std::min(span_end_, right);
}

// Compares the upper end with the end of the cell that holds the lower one. That end is exclusive,
// so in a cell [10, 20) the range 12 to 20 is within and 12 to 21 is not, whichever way the range
// runs.
QRESULT DTableBlock::IsWithinOneCell(const DRange& range, bool* within) {
  if (within == nullptr) return viewErrBadArgument;
  const int32_t lo = std::min(range.first, range.second);
  const int32_t hi = std::max(range.first, range.second);
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetTableCellAt(story_, static_cast<uint32_t>(lo),
                                                   static_cast<uint32_t>(level_), &s, &e);
  if (result != kOk) return result;
  *within = static_cast<uint32_t>(hi) <= e;
  return kOk;
}

// Two ranges are needed to tell which way the selection runs; with fewer, the range is left as it
// is.
QRESULT DTableBlock::MatchSelectionDirection(DRange* range) {
  if (range == nullptr) return viewErrBadArgument;
  std::vector<DRange> ranges;
  QRESULT result = ReadSelection(&ranges);
  if (result != kOk || ranges.size() < 2) return result;
  const bool forward = ranges[0].first < ranges[1].first;
  if ((range->first <= range->second) != forward) std::swap(range->first, range->second);
  return kOk;
}

// Finds the cells of one row between the block's fixed edge and x, and returns their positions
// with the lower end first; SelectCellBlock turns the range round for a leftward block. As a side
// effect it narrows the cached span by the cell under x.
QRESULT DTableBlock::GetCellsInColumnSpan(int32_t row_start, int32_t row_end, int32_t cell_count,
                                          const std::vector<int32_t>& boundaries, int32_t x,
                                          DRange* range, int32_t* cells) {
  if (range == nullptr || cells == nullptr || cell_count <= 0 ||
      boundaries.size() < static_cast<size_t>(cell_count) + 1) {
    return viewErrBadArgument;
  }
  if (caret_state_->gesture_x == kViewUnset && caret_state_->column == kViewUnset) {
    QRESULT result = SetColumnCaretX(x);
    if (result != kOk) return result;
  }
  const int32_t fixed =
      (caret_state_->gesture_x != kViewUnset ? caret_state_->gesture_x : caret_state_->column) -
      left_;
  const int32_t lo = std::min(fixed, x);
  const int32_t hi = std::max(fixed, x);
  auto right_of = [&](int32_t i) { return boundaries[static_cast<size_t>(i) + 1]; };
  int32_t first = -1, last = cell_count - 1, moving = cell_count - 1;
  // Counting down leaves each index at its lowest match. With boundaries 0, 50, 120, 200, a fixed
  // edge of 60 and x 130, first is 1 and last and moving are 2. The >= for last makes a span that
  // ends exactly at 120 stop at cell 1. A span wholly right of the row leaves first at -1.
  for (int32_t i = cell_count - 1; i >= 0; --i) {
    if (right_of(i) > lo) first = i;
    if (right_of(i) >= hi) last = i;
    if (right_of(i) > x) moving = i;
  }
  IntersectColumnSpan(boundaries[static_cast<size_t>(moving)], right_of(moving));
  // The cells' ranges, walked through the model from the row's start.
  int32_t first_start = row_start, last_end = row_start, walk = row_start;
  for (int32_t i = 0; i <= last && walk < row_end - 1; ++i) {
    uint32_t s = 0, e = 0;
    QRESULT result = context_->model->GetTableCellAt(story_, static_cast<uint32_t>(walk),
                                                     static_cast<uint32_t>(level_), &s, &e);
    if (result != kOk) return result;
    int32_t cs = std::max(walk, static_cast<int32_t>(std::min<uint32_t>(s, row_end)));
    int32_t ce = std::min(row_end - 1, static_cast<int32_t>(std::min<uint32_t>(e, row_end)));
    if (ce <= cs) break;
    if (i == first) first_start = cs;
    last_end = ce;
    walk = ce;
  }
  if (first < 0 || first > last) {
    // Nothing of the row lies in the span: the place just before its last cell's end.
    *range = DRange{std::max(row_start, last_end - 1), std::max(row_start, last_end - 1)};
    *cells = 1;
    return kOk;
  }
  *range = DRange{first_start, std::max(first_start, last_end)};
  *cells = last - first + 1;
  return kOk;
}

// Decides how much of the present block can be kept for a new target. row_position tells
// SelectCellBlock where to go on: at the anchor's row with no ranges when the block starts over,
// at the row beyond the last kept one when it grows, or nowhere (kViewUnset) when the kept ranges
// suffice.
QRESULT DTableBlock::GetColumnSelection(int32_t target, int32_t x, std::vector<DRange>* ranges,
                                        uint32_t* count, int32_t* row_position) {
  if (ranges == nullptr || count == nullptr || row_position == nullptr) return viewErrBadArgument;
  ranges->clear();
  *count = 0;
  const int32_t anchor = std::clamp(caret_state_->anchor_start, start_, end_ - 1);
  int32_t anchor_row = 0;
  QRESULT result = GetRowGeometry(anchor, &anchor_row, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  *row_position = anchor_row;
  std::vector<DRange> present;
  result = ReadSelection(&present);
  if (result != kOk) return result;
  // x must still lie in the span the rows share, or other cells would be picked in them. For keys,
  // column_second must also match x, so that a sideways move rebuilds the block; for the stylus
  // there must be at least two ranges.
  bool stays = span_start_ != kViewUnset && span_end_ != kViewUnset && x >= span_start_ &&
               x < span_end_ && !present.empty();
  if (caret_state_->gesture_x == kViewUnset) {
    stays = stays && caret_state_->column != kViewUnset &&
            caret_state_->column_second != kViewUnset && caret_state_->level != kViewUnset &&
            caret_state_->level < level_ && caret_state_->column_second == left_ + x;
  } else {
    stays = stays && present.size() >= 2;
  }
  int32_t target_start = 0, target_end = 0;
  if (stays) {
    result = GetRowGeometry(std::clamp(target, start_, end_ - 1), &target_start, &target_end,
                            nullptr, nullptr, nullptr, nullptr);
    if (result != kOk) return result;
  }
  bool forward = true;
  GetRangesDirection(present.data(), static_cast<uint32_t>(present.size()), &forward, nullptr);
  // A target row on the other side of the anchor starts the block over.
  if (stays) {
    const int32_t anchor_end = present.front().first;
    stays = forward ? target_end > anchor_end : target_start < anchor_end;
  }
  if (!stays) {
    // The span starts afresh with the block, since GetCellsInColumnSpan can only narrow it.
    span_start_ = span_end_ = kViewUnset;
    return kOk;
  }
  uint32_t capacity = 0;
  result = GrowRangeArray(ranges, &capacity);
  if (result != kOk) return result;
  auto lower = [](const DRange& r) { return std::min(r.first, r.second); };
  int32_t last_start = 0, last_end = 0;
  result = GetRowGeometry(lower(present.back()), &last_start, &last_end, nullptr, nullptr, nullptr,
                          nullptr);
  if (result != kOk) return result;
  try {
    ranges->assign(present.begin(), present.end());
  } catch (const std::bad_alloc&) {
    return viewErrOutOfMemory;
  }
  // For a forward block over rows [0, 10), [10, 20) and [20, 30), the target row [10, 20) drops
  // the third range and asks for no more rows, while the target row [40, 50) keeps all three and
  // goes on at 30.
  if (forward ? target_start <= last_start : target_start >= last_start) {
    // The target lies within the block: it is cut back to the target's row.
    while (ranges->size() > 1 &&
           (lower(ranges->back()) < target_start || lower(ranges->back()) >= target_end)) {
      ranges->pop_back();
    }
    *row_position = kViewUnset;
  } else {
    *row_position = forward ? last_end : last_start - 1;
  }
  *count = static_cast<uint32_t>(ranges->size());
  return kOk;
}

// Selects the cells between the fixed edge and x in the shown rows from the anchor to the target,
// reusing what GetColumnSelection keeps. downward must point from the anchor's row to the target,
// because the walk goes that way until it meets the target's row. For kind 2, single reports that
// the result lies in one cell.
QRESULT DTableBlock::SelectCellBlock(int32_t target, int32_t x, uint32_t kind, bool downward,
                                     bool rightward, bool* single) {
  if (single != nullptr) *single = false;
  std::vector<DRange> ranges;
  uint32_t kept = 0;
  int32_t from = 0;
  QRESULT result = GetColumnSelection(target, x, &ranges, &kept, &from);
  if (result != kOk) return result;
  uint32_t capacity = static_cast<uint32_t>(ranges.capacity());
  int32_t cells = 0;
  bool walked = false;
  if (from != kViewUnset && from >= start_ && from < end_) {
    int32_t row_start = 0, row_end = 0, target_start = 0;
    result = GetRowGeometry(from, &row_start, &row_end, nullptr, nullptr, nullptr, nullptr);
    if (result == kOk) {
      result = GetRowGeometry(std::clamp(target, start_, end_ - 1), &target_start, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    }
    if (result != kOk) return result;
    for (int32_t guard = 0; guard < 0x10000; ++guard) {
      int32_t count = 0;
      std::vector<int32_t> boundaries;
      result = GetRowGeometry(row_start, nullptr, nullptr, &count, &boundaries, nullptr, nullptr);
      if (result != kOk) return result;
      bool shown = true;
      result = RowEndShown(row_end, &shown);
      if (result != kOk) return result;
      // A hidden row or one without cells adds no range, but the walk still passes through it.
      if (shown && count > 0) {
        DRange range{};
        result = GetCellsInColumnSpan(row_start, row_end, count, boundaries, x, &range, &cells);
        if (result != kOk) return result;
        // The first end of a range is the fixed one, so a block that grows leftwards has ranges
        // that run backwards; later moves read the side from this.
        if (!rightward) std::swap(range.first, range.second);
        if (ranges.size() >= capacity) {
          result = GrowRangeArray(&ranges, &capacity);
          if (result != kOk) return result;
        }
        ranges.push_back(range);
        walked = true;
      }
      if (row_start == target_start) break;
      bool found = false;
      int32_t ns = 0, ne = 0;
      if (downward) {
        result = GetRowGeometry(row_end, &ns, &ne, nullptr, nullptr, nullptr, nullptr);
        found = result == kOk && row_end < end_ && ns >= row_end;
      } else {
        result = GetRowGeometry(row_start - 1, &ns, &ne, nullptr, nullptr, nullptr, nullptr);
        found = result == kOk && row_start > start_ && ne <= row_start;
      }
      if (result != kOk) return result;
      if (!found) break;
      row_start = ns;
      row_end = ne;
    }
  }
  if (ranges.empty()) return kOk;
  if (kind == 2 && ranges.size() == 1) {
    bool one = walked && cells == 1;
    // Without a walk the one range is what was left after cutting back, and cells was not counted.
    // The model is asked instead, and the range is turned the way the present selection runs.
    if (!walked) {
      result = IsWithinOneCell(ranges.front(), &one);
      if (result == kOk && one) result = MatchSelectionDirection(&ranges.front());
      if (result != kOk) return result;
    }
    if (single != nullptr) *single = one;
  }
  // The rows the block covers, for the selection changer.
  int32_t first_row = 0, last_row = 0;
  const DRange& front = ranges.front();
  const DRange& back = ranges.back();
  result = GetRowGeometry(std::clamp(std::min(front.first, front.second), start_, end_ - 1),
                          &first_row, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (result == kOk) {
    result = GetRowGeometry(std::clamp(std::min(back.first, back.second), start_, end_ - 1),
                            nullptr, &last_row, nullptr, nullptr, nullptr, nullptr);
  }
  if (result != kOk) return result;
  if (first_row > last_row) std::swap(first_row, last_row);
  result = ChangeSelection(ranges, kind, first_row, last_row);
  // Marks the selection as a block of this table's cells. MoveCaret, and GetColumnSelection for
  // keys, test this level before they treat the ranges as such a block.
  if (result == kOk) caret_state_->level = level_ - 1;
  return result;
}

// ---- Caret keys.

QRESULT DTableBlock::MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  // Flag 1 picks the extending moves handled here. They go by rows when the anchor lies outside
  // the table and by cells when a block of this table is selected; otherwise the row tries first,
  // and cells are taken only if it leaves done unset.
  if ((flags & 1) == 0) return DViewBlockManager::MoveCaret(direction, flags, done, end_word);
  if (direction < kEdgeTop || direction > kMoveLineEnd) return viewErrBadArgument;
  QRESULT result = kOk;
  if (caret_state_->anchor_start == kViewUnset) result = SetCaretToSelectionEnd();
  if (result != kOk) return result;
  int32_t unused = 0;
  if (end_word == nullptr) end_word = &unused;
  const int32_t anchor = caret_state_->anchor_start;
  if (anchor < start_ || anchor >= end_) return ExtendByRow(direction, done, end_word);
  std::vector<DRange> ranges;
  result = ReadSelection(&ranges);
  if (result != kOk) return result;
  if (ranges.size() > 1 && caret_state_->level != kViewUnset && caret_state_->level < level_) {
    return ExtendCellSelection(direction, flags, done, end_word);
  }
  result = MoveCaretInRow(direction, flags, done, end_word);
  if (result != kOk || *done) return result;
  return ExtendCellSelection(direction, flags, done, end_word);
}

// Moves the selection's free end by whole rows while its anchor lies outside the table, passing
// over hidden rows. With rows [10, 20) and [20, 30) and the end at 20, down gives 30 and up gives
// 10. At the table's edge done is false, so the move is not taken here.
QRESULT DTableBlock::ExtendByRow(int32_t direction, bool* done, int32_t* end_word) {
  std::vector<DRange> ranges;
  QRESULT result = ReadSelection(&ranges);
  if (result != kOk || ranges.empty()) return result;
  int32_t point = std::clamp(ranges.back().second, start_, end_);
  const bool up = direction == kEdgeTop || direction == kEdgeLeft;
  const bool down = direction == kEdgeBottom || direction == kEdgeRight;
  bool taken = false;
  for (int32_t guard = 0; guard < 0x10000 && (up || down); ++guard) {
    if (up ? point <= start_ : point >= end_) break;
    int32_t row_start = 0, row_end = 0;
    result = GetRowGeometry(up ? point - 1 : point, &row_start, &row_end, nullptr, nullptr,
                            nullptr, nullptr);
    if (result != kOk) return result;
    point = up ? row_start : row_end;
    taken = true;
    bool shown = true;
    result = RowEndShown(row_end, &shown);
    if (result != kOk) return result;
    if (shown) break;
  }
  if (taken) {
    result = SelectFrom(point, 2, down);
    if (result != kOk) return result;
  }
  *done = taken || direction == kMoveLineStart || direction == kMoveLineEnd;
  if (*done) *end_word = 2;
  return kOk;
}

// The row that holds the moving end is made for this call when it is not in the visible list.
// Success with done unset tells MoveCaret that the row did not take the move.
QRESULT DTableBlock::MoveCaretInRow(int32_t direction, uint32_t flags, bool* done,
                                    int32_t* end_word) {
  int32_t position = 0;
  QRESULT result = DViewBlock::GetSelectionEdge(direction, flags, nullptr, &position);
  if (result != kOk || position < start_ || position >= end_) return result;
  DRowBlock* row = nullptr;
  bool made = false;
  result = RowAt(position, &row, &made);
  if (result != kOk) return result;
  std::unique_ptr<DViewBlock> temporary(made ? row : nullptr);
  return row->MoveCaret(direction, flags, done, end_word);
}

QRESULT DTableBlock::ExtendCellSelection(int32_t direction, uint32_t flags, bool* done,
                                         int32_t* end_word) {
  if (direction == kEdgeTop || direction == kEdgeBottom) {
    return ExtendSelectionVertically(direction, flags, done, end_word);
  }
  if (direction == kEdgeLeft || direction == kEdgeRight) {
    return ExtendSelectionHorizontally(direction, flags, done, end_word);
  }
  *done = true;
  return kOk;
}

// Moves the block's far row up or down at the remembered x. done stays false when no shown row
// lies that way, which lets the move leave the table.
QRESULT DTableBlock::ExtendSelectionVertically(int32_t direction, uint32_t flags, bool* done,
                                               int32_t* end_word) {
  QRESULT result = kOk;
  if (caret_state_->column_second == kViewUnset) result = SetCaretXFromSelection();
  std::vector<DRange> ranges;
  if (result == kOk) result = ReadSelection(&ranges);
  if (result != kOk || ranges.empty()) return result;
  bool ranges_forward = true, first_forward = true;
  GetRangesDirection(ranges.data(), static_cast<uint32_t>(ranges.size()), &ranges_forward,
                     &first_forward);
  DRange edge{0, 0};
  int32_t position = 0;
  result = DViewBlock::GetSelectionEdge(direction, flags, &edge, &position);
  if (result != kOk) return result;
  // end_ - 1 is the last row's row-end mark, so the position is kept before it.
  position = std::clamp(position, start_, std::max(start_, end_ - 2));
  int32_t row_start = 0, row_end = 0;
  result = GetRowGeometry(position, &row_start, &row_end, nullptr, nullptr, nullptr, nullptr);
  if (result != kOk) return result;
  // Whole rows (their row-end marks selected) are no block of cells: the walk starts from an
  // empty row at the edge the ranges run towards, so a move that way leaves the table.
  if (std::min(edge.first, edge.second) <= row_start &&
      std::max(edge.first, edge.second) >= row_end) {
    caret_state_->column = kViewUnset;
    // From an empty row at end_, a move up begins with the last row and a move down finds nothing;
    // at start_ it is the other way round.
    row_start = row_end = ranges_forward ? end_ : start_;
  }
  const bool down = direction == kEdgeBottom;
  bool reached = false;
  bool single = false;
  for (int32_t steps = 0; steps < 0x10000; ++steps) {
    int32_t ns = 0, ne = 0;
    bool found = false;
    result = NextShownRow(row_start, row_end, down, &ns, &ne, &found);
    if (result != kOk) return result;
    if (!found) break;
    reached = true;
    row_start = ns;
    row_end = ne;
    const int32_t x = caret_state_->column_second - left_;
    // ranges was read before the loop, so its first end is still the fixed one while the selection
    // changes with each turn. A row that starts at or after it is reached downwards.
    result = SelectCellBlock(row_start, x, 2, ranges.front().first <= row_start, first_forward,
                             &single);
    if (result != kOk) return result;
    // A cell under the column that continues a merge from above takes the next row as well.
    int32_t count = 0;
    std::vector<int32_t> boundaries;
    std::vector<uint32_t> cell_flags;
    result = GetRowGeometry(row_start, nullptr, nullptr, &count, &boundaries, &cell_flags, nullptr);
    if (result != kOk) return result;
    int32_t column = caret_state_->column == kViewUnset
                         ? x
                         : std::min(caret_state_->column, caret_state_->column_second) - left_;
    int32_t index = count - 1;
    for (int32_t i = 0; i < count; ++i) {
      if (boundaries[static_cast<size_t>(i) + 1] > column) {
        index = i;
        break;
      }
    }
    if (index < 0 || (cell_flags[static_cast<size_t>(index)] & kCellMergedBelow) == 0) break;
  }
  *done = reached;
  // Back to one whole cell, the selection is shown as one inside a cell.
  if (reached && !single) *end_word = 2;
  return kOk;
}

// Moves the block's side edge by one cell, skipping cells that continue a vertical merge. Past the
// row's first or last cell the move turns into one up or down.
QRESULT DTableBlock::ExtendSelectionHorizontally(int32_t direction, uint32_t flags, bool* done,
                                                 int32_t* end_word) {
  std::vector<DRange> ranges;
  QRESULT result = ReadSelection(&ranges);
  if (result != kOk || ranges.empty()) return result;
  bool ranges_forward = true, first_forward = true;
  GetRangesDirection(ranges.data(), static_cast<uint32_t>(ranges.size()), &ranges_forward,
                     &first_forward);
  int32_t position = 0;
  result = DViewBlock::GetSelectionEdge(direction, flags, nullptr, &position);
  if (result != kOk) return result;
  position = std::clamp(position, start_, std::max(start_, end_ - 1));
  int32_t row_start = 0, row_end = 0, count = 0;
  std::vector<int32_t> boundaries;
  std::vector<uint32_t> cell_flags;
  result = GetRowGeometry(position, &row_start, &row_end, &count, &boundaries, &cell_flags, nullptr);
  if (result != kOk) return result;
  if (position == row_end - 1 && position > row_start) --position;
  if (count <= 0) return kOk;
  int32_t cell_start = 0, cell_end = 0, index = 0;
  result = GetCellRangeAt(position, nullptr, &cell_start, &cell_end, &index);
  if (result != kOk) return result;
  index = std::clamp(index, 0, count - 1);
  const DRange& last = ranges.back();
  const int32_t lo = std::min(last.first, last.second), hi = std::max(last.first, last.second);
  // A selection inside one cell has no settled fixed edge, so a column kept from an earlier block
  // is dropped and worked out again from the anchor's cell.
  if (lo >= cell_start && hi <= cell_end) caret_state_->column = kViewUnset;
  const bool right = direction == kEdgeRight;
  int32_t target = index;
  // A row counts as whole with or without its row-end mark. The target is then the last cell when
  // the ranges run forward, else the first.
  bool whole_row = lo <= row_start && hi >= row_end - 1;
  if (whole_row) {
    caret_state_->column = kViewUnset;
    target = ranges_forward ? count - 1 : 0;
  } else if (ranges.size() > 1 && last.first == last.second && !right) {
    // GetCellsInColumnSpan gives an empty range to a row too short for the span. A move left then
    // takes in the cell that holds it instead of stepping past it.
    target = index;
  } else {
    do {
      target += right ? 1 : -1;
    } while (target >= 0 && target < count &&
             (cell_flags[static_cast<size_t>(target)] & kCellMergedBelow) != 0);
    if (target < 0 || target >= count) {
      return ExtendSelectionVertically(right ? kEdgeBottom : kEdgeTop, flags, done, end_word);
    }
  }
  const int32_t anchor_end = ranges.front().first;
  // side tells that the moving edge lies right of the anchor. In one row with boundaries 0, 50,
  // 120, 200, the anchor in cell 0 and the moving end in cell 2, a move left gives target 1 and x
  // 119, and the block shrinks to cells 0 and 1.
  const bool side = right ? anchor_end <= cell_end : anchor_end < cell_start;
  const int32_t x = side ? boundaries[static_cast<size_t>(target) + 1] - 1
                         : boundaries[static_cast<size_t>(target)];
  // The moving edge changes sides here, so the fixed edge has to be worked out again for the other
  // side of the anchor's cell.
  if (side != first_forward) caret_state_->column = kViewUnset;
  bool single = false;
  result = SelectCellBlock(position, x, 2, ranges_forward, side, &single);
  if (result != kOk) return result;
  // Stored only after the selection has changed, because GetColumnSelection compares the old value
  // with x to notice a sideways move.
  caret_state_->column_second = left_ + x;
  *done = true;
  if (!single) *end_word = 1;
  return kOk;
}

// ---- Edits.

QRESULT DTableBlock::OnDataChange(const DStoryChange* change) {
  if (change == nullptr) return viewErrBadArgument;
  // The cached run holds positions from before the change, so it is dropped before the base class
  // handles the edit.
  run_start_ = run_end_ = 0;
  run_shown_ = 0;
  QRESULT result = DViewBlockManager::OnDataChange(change);
  // Text the change left outside every table at this level (a paragraph broken off before a
  // table that starts its story) has no row: the parent lays the table out again.
  return result == modelErrNotInTable ? viewErrChangeNotAbsorbed : result;
}

// single needs old_end strictly below the row's end: in row [10, 20) a change of [12, 19) is
// single, while [12, 20) takes in the row-end mark and is not. A change that begins or ends before
// the first visible row has no block at that end and sets the matching flag instead.
QRESULT DTableBlock::FindChangedBlocks(const DStoryChange* change, DViewBlock** first,
                                       DViewBlock** last, bool* starts_above, bool* ends_above,
                                       bool* single) {
  if (change == nullptr || first == nullptr || last == nullptr || starts_above == nullptr ||
      ends_above == nullptr || single == nullptr)
    return viewErrBadArgument;
  *first = *last = nullptr;
  *starts_above = *ends_above = *single = false;
  DViewBlock* top = visible_.First();
  if (top == nullptr) return viewErrNoBlock;
  const int32_t to = change->old_end > change->old_start ? change->old_end - 1 : change->old_end;
  *first = VisibleHolding(change->old_start);
  *last = VisibleHolding(to);
  if (*first == nullptr && change->old_start < top->start()) *starts_above = true;
  if (*last == nullptr && to < top->start()) *ends_above = true;
  *single = *first != nullptr && *first == *last && change->old_end < (*first)->end();
  return kOk;
}

// Gives the place where layout begins again after a change: the child's own start and y or,
// without a child, the start of the model's row for the change, at the table's top. The offset of
// 0 means that the row is begun whole.
QRESULT DTableBlock::GetChangeStart(const DStoryChange* change, DViewBlock* child,
                                    int32_t* position, int32_t* offset, int32_t* y) {
  if (change == nullptr || position == nullptr || offset == nullptr || y == nullptr)
    return viewErrBadArgument;
  *offset = 0;
  if (child != nullptr) {
    *position = child->start();
    *y = child->window_record().y;
    return kOk;
  }
  // The row that holds the change's start, laid out from its start at the table's top.
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetTableRowAt(
      story_, static_cast<uint32_t>(std::clamp(change->old_start, start_, std::max(end_ - 1, start_))),
      static_cast<uint32_t>(level_), &s, &e, &row_record_);
  if (result != kOk) return result;
  *position = std::clamp(static_cast<int32_t>(std::min<uint32_t>(s, 0x7FFE7FFE)), start_,
                         std::max(end_ - 1, start_));
  *y = window_.y;
  return kOk;
}

QRESULT DTableBlock::ShiftPositions(int32_t count) {
  // Two zeros mean that no run is cached and stay as they are; a cached run moves with the text.
  if (run_start_ != 0 || run_end_ != 0) {
    run_start_ += count;
    run_end_ += count;
  }
  return DViewBlockManager::ShiftPositions(count);
}

// The parent moves what lies below first, and the shift is recorded only if that succeeds. With y
// 100, height 40, 200 below, a window bottom of 280, a distance of 50 and no earlier shift, bottom
// is 330 and window_end 300. The 30 beyond raise the recorded height to 70, and room is 160 unless
// room_left is larger.
QRESULT DTableBlock::ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                                       DViewBlock* child) {
  if (child == nullptr || parent_ == nullptr) return viewErrBadArgument;
  int32_t below = 0;
  QRESULT result = parent_->GetRoomBelow(y, &below);
  if (result == kOk) result = parent_->ShiftContentBelow(y, height, distance, this);
  if (result != kOk) return result;
  // The table's bottom goes back to the end of the shifted span, except for what the shift
  // pushes past the bottom of the parent's window: the parent takes that back itself, from
  // its bottom up, as it does for the blocks below the table.
  const int32_t bottom = shift_.distance + Bottom(window_) + distance;
  const int32_t window_end = y + std::max(height, below);
  const int32_t beyond = std::max(0, bottom - window_end);
  const int32_t room = std::max(shift_.room_left, std::min(bottom, window_end) - (y + height));
  return SetPendingShift(y, height + beyond, distance, 0, distance, room, child);
}

// The argument is not used: the distance comes from shift_ alone, and at zero the edge is left
// where it is.
QRESULT DTableBlock::FillBottom(int32_t) {
  // The table's parent moved what lay below the shift; the table's own bottom goes back to
  // where the shift recorded it, laying out the rows that come up into it.
  int32_t distance = shift_.old_end - Bottom(window_);
  if (distance == 0) return kOk;
  return MoveEdge(kEdgeBottom, &distance, distance);
}

}  // namespace word
