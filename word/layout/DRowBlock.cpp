/*
 * Lays out one table row as side-by-side cell blocks, and scrolls, draws, hit-tests and updates it
 * after edits. InitRow turns a row record into pixel column edges, which the later geometry builds
 * on. Scrolling and placing first measure the row from its tallest cell, settle its scroll offset,
 * then place or move the cells and redraw margins and borders. Cells sit in two lists: visible
 * ones, contiguous from first_shown_, and pending ones built to answer a height or scroll
 * question. An edit goes to the one laid-out cell holding it or rebuilds the touched cells, after
 * which the row is remeasured and its parent moves what lies below.
 */
#include "word/layout/DRowBlock.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DFillerBlock.h"
#include "word/layout/IParentWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"
#include "word/model/PropertyConversion.h"

namespace word {

namespace {

// Copies the word out with memcpy, so the offset, counted in bytes, need not be aligned. The value
// is signed and nothing here checks the offset against the record's size: callers keep it in range
// by going through CellCountOf.
int16_t RecordWord(const TapRecord* record, uint32_t offset) {
  int16_t value = 0;
  std::memcpy(&value, record->bytes + offset, sizeof value);
  return value;
}

// The cell descriptor flags that mark a cell continuing a vertical merge (merged with the one
// above, not the first of the merge).
constexpr uint16_t kMergedFlag = 0x20;
// The two bits are read together: 0x20 alone marks a continuation, while 0x60 is the first cell of
// a merge and is laid out like an ordinary cell.
constexpr uint16_t kMergeFirstFlag = 0x40;

}  // namespace

// Holds the count word to 0..kMaxCells, so a negative or oversized count can neither size the
// arrays wrongly nor walk past the record. A null record counts as a row without cells.
int32_t DRowBlock::CellCountOf(const TapRecord* record) {
  if (record == nullptr) return 0;
  return std::clamp<int32_t>(RecordWord(record, kTapCellCount), 0, static_cast<int32_t>(kMaxCells));
}

// A missing context or state counts as mode 0. Modes 0 and 4 are the two in which a drag over the
// row selects nothing.
bool DRowBlock::SelectingState(const DViewContext* context) {
  uint32_t mode = context != nullptr && context->state != nullptr ? context->state->GetMode() : 0;
  return mode != 0 && mode != 4;
}

// Turns the record's edges, given in twips, into pixel edges in the row's own coordinates. The
// boundaries buffer needs one entry more than there are cells; heights and flags need one per
// cell, and each of those two may be null, as RebuildCells passes null heights.
QRESULT DRowBlock::ComputeColumnBoundaries(const TapRecord* record, DCanvasManager* canvases,
                                           int32_t level, int32_t width_limit,
                                           int32_t* boundaries, int32_t* heights,
                                           uint32_t* flags) {
  if (record == nullptr || canvases == nullptr || boundaries == nullptr) {
    return viewErrBadArgument;
  }
  const DDisplayMetrics& metrics = canvases->Metrics();
  // The lower bound of 1 keeps the divisions below from dividing by zero.
  const int32_t d = std::max(1, metrics.twips_per_pixel_second);
  const int32_t n = CellCountOf(record);
  auto twips = [&](int32_t i) {
    return static_cast<int32_t>(RecordWord(record, kTapBoundaries + 2 * static_cast<uint32_t>(i)));
  };
  // Only the outermost edges decide the alignment. For alignment 1 with w = 200, first = -5 and
  // last = 95, the offset is (200 - 95 - 5) / 2 + 5 = 55, so the row runs from 50 to 150 with
  // equal space on both sides.
  const int32_t first = twips(0) / d;
  const int32_t last = twips(n) / d;
  const int32_t view_width = metrics.view_width;
  const int32_t w = width_limit == kViewUnset ? view_width : width_limit;
  int32_t offset = level == 1 ? metrics.margin : 0;
  int16_t alignment = RecordWord(record, kTapAlignment);
  if (alignment == 1) {
    offset = (w - last + first) / 2 - first;
  } else if (alignment == 2) {
    // The offset held so far is the left margin and serves here as the gap on the right: with w =
    // 240, a margin of 4 and last = 200 the offset becomes 36 and the row ends at 236.
    offset = w - offset - last;
  }
  // The right side is held first and the left side last, so the left wins when both cannot fit.
  // With a view 240 wide and a row from 0 to 300, the offset first becomes -60 and then 0: the row
  // starts at the view's left and overhangs on the right.
  if (last + offset > view_width) offset = view_width - last;
  if (first + offset < 0) offset = -first;
  for (int32_t i = 0; i <= n; ++i) {
    // Each edge is compared with the one before it after that one was corrected, so a correction
    // carries on to the right: pixel edges 10, 10, 9 come out as 10, 11, 12.
    boundaries[i] = offset + twips(i) / d;
    // Every cell keeps at least a pixel, whatever order the edges come in.
    if (i > 0 && boundaries[i] - boundaries[i - 1] < 1) boundaries[i] = boundaries[i - 1] + 1;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (heights != nullptr) heights[i] = 0;
    if (flags != nullptr) {
      uint16_t cell = static_cast<uint16_t>(
          RecordWord(record, kTapCells + static_cast<uint32_t>(i) * kTc80Size));
      // Only the merge bit is set here. The exact-height bit starts clear, which is what makes the
      // measuring passes take the cell up.
      flags[i] = (cell & kMergedFlag) != 0 && (cell & kMergeFirstFlag) == 0 ? uint32_t{kCellMergedBelow} : 0u;
    }
  }
  if (width_limit == kViewUnset) return kOk;
  // A nested row is narrowed to its cell one pixel per cell and pass, while any cell is wider
  // than a pixel.
  int32_t overflow = boundaries[n] - w;
  // Taking one pixel per cell and pass spreads the loss evenly. Edges 0, 10, 20 with w = 17 have 3
  // pixels too many: the first pass gives 0, 9, 18 and the second stops after its first cell at 0,
  // 8, 17. When no cell is wider than a pixel the loop ends, even though the row is still too
  // wide.
  while (overflow > 0) {
    bool narrowed = false;
    for (int32_t i = 1; i <= n && overflow > 0; ++i) {
      if (boundaries[i] - boundaries[i - 1] <= 1) continue;
      // Moving the later edges along with this one narrows cell i alone; the cells after it keep
      // their widths.
      for (int32_t k = i; k <= n; ++k) --boundaries[k];
      --overflow;
      narrowed = true;
    }
    if (!narrowed) break;
  }
  return kOk;
}

// PlaceCaretInFiller passes this row along when it draws a caret, so the caret is told to forget
// the row before the row's memory goes away.
DRowBlock::~DRowBlock() {
  if (context_ != nullptr && context_->caret != nullptr) context_->caret->ForgetHelper(this);
}

// Has to succeed before the row is asked for geometry: it allocates and fills the edge, height and
// flag arrays. The column edges are computed before the base class is initialized, because the
// last edge is the width the base is given.
QRESULT DRowBlock::InitRow(uint32_t story, int32_t start, int32_t end, int32_t level,
                           int32_t width_limit, int32_t left, const TapRecord* record,
                           const int32_t* table_end, DViewContext* context,
                           IMidBlockShifter* parent, void* owner) {
  if (table_end == nullptr || context == nullptr || !context->IsComplete() || parent == nullptr ||
      record == nullptr) {
    return viewErrBadArgument;
  }
  // The pointer is kept, not the number behind it, so it has to stay valid for as long as the row
  // uses it.
  table_end_ = table_end;
  width_limit_ = width_limit;
  cell_count_ = CellCountOf(record);
  // A row of n cells has n + 1 edges. The other two arrays hold at least one entry, so that a row
  // without cells still gets real arrays and is not mistaken for one that ran out of memory.
  boundaries_.reset(new (std::nothrow) int32_t[cell_count_ + 1]);
  heights_.reset(new (std::nothrow) int32_t[std::max(cell_count_, 1)]);
  flags_.reset(new (std::nothrow) uint32_t[std::max(cell_count_, 1)]);
  if (!boundaries_ || !heights_ || !flags_) return viewErrOutOfMemory;
  const int32_t unit = context->canvases->Metrics().unit;
  // The cell margin is the space left and right of a cell's content, the row margin the band above
  // and below the cells. The horizontal and vertical border lines are drawn inside these bands,
  // one unit thick.
  cell_margin_ = 2 * unit;
  row_margin_ = 2 * unit;
  QRESULT result = ComputeColumnBoundaries(record, context->canvases, level, width_limit,
                                           boundaries_.get(), heights_.get(), flags_.get());
  if (result != kOk) return result;
  return DViewBlockManager::Init(story, start, end, level, std::max(1, boundaries_[cell_count_]),
                                 kViewUnset, left, context, parent, owner);
}

// ---- Geometry.

QRESULT DRowBlock::GetCellExtent(int32_t* left, int32_t* right) const {
  if (left == nullptr || right == nullptr) return viewErrBadArgument;
  // A row with no cells, or one not initialized yet, answers kViewUnset for both edges and still
  // returns kOk, so callers have to test the values and not the result.
  if (cell_count_ <= 0 || !boundaries_) {
    *left = *right = kViewUnset;
  } else {
    *left = boundaries_[0];
    *right = boundaries_[cell_count_];
  }
  return kOk;
}

// The buffer must have room for cell_count_ + 1 edges, one more than GetCellFlags writes.
QRESULT DRowBlock::GetCellBoundaries(int32_t* buffer) const {
  if (buffer == nullptr || cell_count_ == 0 || !boundaries_) return viewErrBadArgument;
  std::copy(boundaries_.get(), boundaries_.get() + cell_count_ + 1, buffer);
  return kOk;
}

QRESULT DRowBlock::GetCellFlags(uint32_t* buffer) const {
  if (buffer == nullptr || cell_count_ == 0 || !flags_) return viewErrBadArgument;
  std::copy(flags_.get(), flags_.get() + cell_count_, buffer);
  return kOk;
}

// Narrow cells give up their margin in steps. With a unit of 1 and a cell margin of 2, a cell of 5
// pixels or more gets 2, one of 2 to 4 pixels gets 1, and a one-pixel cell gets none.
int32_t DRowBlock::GetCellLeftMargin(int32_t index) const {
  if (index < 0 || index >= cell_count_) return 0;
  const int32_t w = boundaries_[index + 1] - boundaries_[index];
  const int32_t u = context_->canvases->Metrics().unit;
  return w > 2 * cell_margin_ ? cell_margin_ : w > u ? u : 0;
}

// The middle step begins one unit later than on the left. With a unit of 1, a two-pixel cell has a
// left margin of 1 and no right margin, so the pixel that carries its left border is given up
// last.
int32_t DRowBlock::GetCellRightMargin(int32_t index) const {
  if (index < 0 || index >= cell_count_) return 0;
  const int32_t w = boundaries_[index + 1] - boundaries_[index];
  const int32_t u = context_->canvases->Metrics().unit;
  return w > 2 * cell_margin_ ? cell_margin_ : w > 2 * u ? u : 0;
}

// Picks the first cell whose right edge lies beyond x. An x left of the row therefore gives cell 0
// and one past its right end gives the last cell; -1 comes back only for a row without cells.
int32_t DRowBlock::CellIndexAtX(int32_t content_x) const {
  if (cell_count_ <= 0) return -1;
  for (int32_t i = 0; i < cell_count_; ++i) {
    if (boundaries_[i + 1] > content_x) return i;
  }
  return cell_count_ - 1;
}

// Finds the cells whose columns meet the window, shifted sideways by extra. The window is
// half-open: a column that ends exactly at its left side or starts at its right side is not shown.
// Either both indexes are set or both are kViewUnset, and the latter is not an error.
QRESULT DRowBlock::GetShownCellRange(int32_t* first, int32_t* last, int32_t extra) const {
  if (first == nullptr || last == nullptr) return viewErrBadArgument;
  *first = *last = kViewUnset;
  if (cell_count_ <= 0) return kOk;
  const int32_t l = window_.content_x + extra;
  const int32_t r = l + window_.width;
  if (ColumnStart(0) < r) {
    for (int32_t i = 0; i < cell_count_; ++i) {
      if (ColumnEnd(i) > l) {
        *first = i;
        break;
      }
    }
  }
  if (ColumnEnd(cell_count_ - 1) > l) {
    for (int32_t i = cell_count_; i-- > 0;) {
      if (ColumnStart(i) < r) {
        *last = i;
        break;
      }
    }
  }
  // The two searches can cross when the window falls into the gap between two columns. With
  // columns 2..8 and 12..18 and a window over 9..11, first becomes 1 and last 0, and the pair is
  // turned into "none shown".
  if (*first == kViewUnset || *last == kViewUnset || *first > *last) *first = *last = kViewUnset;
  return kOk;
}

// Kind 0 answers with the window's span and the cells in it. Kind 2 answers with an empty span at
// the row's right limit and the index one past the last cell. Other kinds answer with zeros, that
// is an empty span at the row's left.
QRESULT DRowBlock::GetHorizontalSpan(int32_t kind, int32_t* left, int32_t* right,
                                     int32_t* first, int32_t* last) const {
  if (left == nullptr || right == nullptr || first == nullptr || last == nullptr) {
    return viewErrBadArgument;
  }
  if (kind == 0) {
    *left = window_.content_x;
    *right = window_.content_x + window_.width;
    return GetShownCellRange(first, last, 0);
  }
  // A width limit, where there is one, takes the place of the last edge.
  if (kind == 2) {
    *left = *right = width_limit_ != kViewUnset ? width_limit_
                     : cell_count_ > 0          ? boundaries_[cell_count_]
                                                : 0;
    *first = *last = cell_count_;
    return kOk;
  }
  *left = *right = *first = *last = 0;
  return kOk;
}

// Cuts the asked cells down to those the window shows. When the two have nothing in common the
// outputs stay kViewUnset and the result is kOk, so callers test shown_first. viewErrNoLine means
// that the text ends before the first shown cell.
QRESULT DRowBlock::GetCellSpanInView(int32_t first, int32_t last, int32_t* shown_first,
                                     int32_t* shown_last, int32_t* left, int32_t* right,
                                     int32_t* first_start) {
  if (shown_first == nullptr || shown_last == nullptr || left == nullptr || right == nullptr ||
      first_start == nullptr) {
    return viewErrBadArgument;
  }
  *shown_first = *shown_last = *left = *right = *first_start = kViewUnset;
  int32_t from = kViewUnset, to = kViewUnset;
  QRESULT result = window_.width > 0 ? GetShownCellRange(&from, &to, 0) : kOk;
  if (result != kOk || from == kViewUnset) return result;
  from = std::max(from, first);
  to = std::min(to, last);
  if (from > to) return kOk;
  // The text start is looked up before the other outputs are written, since this is the step that
  // can fail. On failure shown_first, shown_last, left and right still read as unset.
  result = CellRangeByIndex(from, first_start, nullptr);
  if (result != kOk) return result;
  *shown_first = from;
  *shown_last = to;
  *left = std::max(window_.content_x, boundaries_[from]);
  *right = std::min(window_.content_x + window_.width, boundaries_[to + 1]);
  return kOk;
}

// One step of a walk over the row's cells: handed the end of one cell, it answers with the next.
// In a row 10..20 the mark is at 19, so a walk over cells 10..14 and 14..19 gets viewErrNoLine
// when it asks at 19.
QRESULT DRowBlock::CellRangeFrom(int32_t position, int32_t* start, int32_t* end) {
  // The row-end mark belongs to no cell: a row whose text has fewer cells than its record
  // ends its walk there.
  if (position < start_ || position >= end_ - 1) return viewErrNoLine;
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetTableCellAt(story_, static_cast<uint32_t>(position),
                                                   static_cast<uint32_t>(level_), &s, &e);
  if (result != kOk) return result;
  // The model's unsigned values are cut to end_ before they are cast, so a very large one cannot
  // turn negative. The start is also kept from falling before the position asked for.
  int32_t cell_start = std::max(position, static_cast<int32_t>(std::min<uint32_t>(s, end_)));
  int32_t cell_end = std::min(end_ - 1, static_cast<int32_t>(std::min<uint32_t>(e, end_)));
  // Refusing an empty range means that each successful step moves forward. Loops that feed
  // cell_end back as the next position depend on this to end.
  if (cell_end <= cell_start) return viewErrNoLine;
  *start = cell_start;
  *end = cell_end;
  return kOk;
}

// Walks the text from the row's start, so the cost grows with the index. It ends with
// viewErrNoLine where the text holds fewer cells than the record names. Either output may be null.
QRESULT DRowBlock::CellRangeByIndex(int32_t index, int32_t* start, int32_t* end) {
  if (index < 0 || index >= cell_count_) return viewErrNoLine;
  int32_t position = start_;
  for (int32_t i = 0;; ++i) {
    int32_t cell_start = 0, cell_end = 0;
    QRESULT result = CellRangeFrom(position, &cell_start, &cell_end);
    if (result != kOk) return result;
    if (i == index) {
      if (start != nullptr) *start = cell_start;
      if (end != nullptr) *end = cell_end;
      return kOk;
    }
    position = cell_end;
  }
}

// A laid-out cell answers from its own block, which stays owned by the visible list. For other
// cells only the text range is found and *cell stays null, so the caller has to make a block if it
// needs one.
QRESULT DRowBlock::GetCellByIndex(int32_t index, int32_t* start, int32_t* end, DViewBlock** cell) {
  if (cell != nullptr) *cell = nullptr;
  if (first_shown_ != kViewUnset && index >= first_shown_ &&
      index < first_shown_ + static_cast<int32_t>(visible_.Count())) {
    DViewBlock* block = nullptr;
    QRESULT result = visible_.GetAt(static_cast<uint32_t>(index - first_shown_), &block);
    if (result != kOk) return result;
    if (start != nullptr) *start = block->start();
    if (end != nullptr) *end = block->end();
    if (cell != nullptr) *cell = block;
    return kOk;
  }
  return CellRangeByIndex(index, start, end);
}

// Asks the laid-out cells first and the model after that. Success does not mean there is a block:
// *cell is null for a cell that is not laid out. An index from the model is capped at kMaxCells,
// not at cell_count_, so callers check it before using it on the arrays.
QRESULT DRowBlock::GetCellAt(int32_t position, int32_t* start, int32_t* end, DViewBlock** cell,
                             int32_t* index) {
  DViewBlock* block = nullptr;
  uint32_t at = 0;
  if (cell != nullptr) *cell = nullptr;
  if (visible_.FindByPosition(position, &block, &at) == kOk) {
    if (start != nullptr) *start = block->start();
    if (end != nullptr) *end = block->end();
    if (cell != nullptr) *cell = block;
    if (index != nullptr) *index = first_shown_ + static_cast<int32_t>(at);
    return kOk;
  }
  IModel* model = context_->model;
  if (index != nullptr) {
    uint32_t i = 0;
    QRESULT result = model->GetCellIndexAt(story_, static_cast<uint32_t>(position),
                                           static_cast<uint32_t>(level_), &i);
    if (result != kOk) return result;
    *index = static_cast<int32_t>(std::min<uint32_t>(i, kMaxCells));
  }
  // This end is cut at end_ and not before the row-end mark, unlike the one CellRangeFrom gives.
  if (start != nullptr || end != nullptr) {
    uint32_t s = 0, e = 0;
    QRESULT result = model->GetTableCellAt(story_, static_cast<uint32_t>(position),
                                           static_cast<uint32_t>(level_), &s, &e);
    if (result != kOk) return result;
    if (start != nullptr) *start = static_cast<int32_t>(std::min<uint32_t>(s, end_));
    if (end != nullptr) *end = static_cast<int32_t>(std::min<uint32_t>(e, end_));
  }
  return kOk;
}

// ---- Cell blocks.

QRESULT DRowBlock::CreateCellBlock(DViewBlock** block, int32_t index, int32_t cell_start,
                                   int32_t cell_end) {
  if (block == nullptr || index < 0 || index >= cell_count_) return viewErrBadArgument;
  *block = nullptr;
  const int32_t left_margin = GetCellLeftMargin(index);
  const int32_t inner = boundaries_[index + 1] - boundaries_[index] - left_margin -
                        GetCellRightMargin(index);
  const int32_t unit = canvases()->Metrics().unit;
  // The block is handed out before Init runs, so the caller owns it even when Init fails:
  // MakePlacedCell holds it in a unique_ptr and LayOutCellsAcross deletes it.
  DViewBlock* cell = nullptr;
  // A column too narrow for text, or one that continues a merge, gets a filler in place of a real
  // layout. With a unit of 1 a cell 8 pixels wide loses 2 on each side, has 4 left and becomes a
  // filler; at 9 pixels it has 5 left and is laid out.
  if (inner <= 4 * unit || (flags_[index] & kCellMergedBelow) != 0) {
    cell = new (std::nothrow) DFillerBlock();
  } else {
    cell = new (std::nothrow) DViewBlockManager();
  }
  if (cell == nullptr) return viewErrOutOfMemory;
  *block = cell;
  // A filler's width only scales its estimates: a cell of no inner width gets one pixel.
  return cell->Init(story_, cell_start, cell_end, level_, std::max(1, inner), kViewUnset,
                    boundaries_[index] + left_margin + left_, context_, shifter_.get(), owner_);
}

// Cuts the row's window down to the band between its top and bottom margins, in which the cells
// live. With a margin of 2, a row 20 high and a window at y = 50 that is 30 high, cells start at
// 52 with content 0 and height 16. Scrolled to content_y = 10 they start at 50 with content 8 and
// height 8.
void DRowBlock::CellWindowSpan(int32_t* top, int32_t* content_y, int32_t* height) const {
  const int32_t m = row_margin_;
  int32_t cy = window_.content_y == kViewUnset ? 0 : window_.content_y;
  int32_t from = std::max(cy, m);
  int32_t to = cy + window_.height;
  if (height_ != kViewUnset) to = std::min(to, height_ - m);
  // When the window lies wholly in the bottom margin, the start is pulled back to the cells' end.
  // With a row 20 high, a margin of 2 and content_y = 19 it becomes 18, so content_y stays within
  // the cells and the height comes out as 0.
  if (height_ != kViewUnset) from = std::min(from, std::max(m, height_ - m));
  *top = window_.y + (from - cy);
  *content_y = from - m;
  *height = std::max(0, to - from);
}

// The block must be the one for this index: its place is worked out from the column alone and is
// not compared with the text it holds. The block starts without height; LayOutCell or
// PlaceAndGrowCell gives it some.
QRESULT DRowBlock::PlaceCellBlock(DViewBlock* block, int32_t index) {
  if (block == nullptr || index < 0 || index >= cell_count_) return viewErrBadArgument;
  DViewRecord window{}, canvas{};
  CellRecords(index, &window, &canvas);
  return block->SetViewRects(&window, &canvas);
}

// Works out where a cell belongs without touching it. PlaceCellBlock and IsPlacedAsCell both go
// through here, so what one sets is exactly what the other compares with.
void DRowBlock::CellRecords(int32_t index, DViewRecord* window_out, DViewRecord* canvas_out) const {
  const int32_t column_start = ColumnStart(index);
  const int32_t column_end = ColumnEnd(index);
  // Cuts the column to the row's horizontal span. With a column 20..60 and a row record at x = 5
  // showing content from 30 on for 100 pixels, the cell gets x = 5, content_x = 10 and width 30. A
  // column outside the span gets width 0.
  auto across = [&](const DViewRecord& row, DViewRecord* cell) {
    int32_t from = std::max(column_start, row.content_x);
    int32_t to = std::min(column_end, row.content_x + row.width);
    cell->x = row.x + (from - row.content_x);
    cell->content_x = from - column_start;
    cell->width = std::max(0, to - from);
  };
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  DViewRecord window{0, top, 0, 0, 0, content_y, kViewUnset, kViewUnset};
  // The off-screen record differs from the window's by the distance between the two rectangles'
  // tops. Both show the cell from the same content line and both start with height 0.
  DViewRecord canvas{0, top + canvas_.y - window_.y, 0, 0, 0, content_y, kViewUnset, kViewUnset};
  across(window_, &window);
  across(canvas_, &canvas);
  *window_out = window;
  *canvas_out = canvas;
}

bool DRowBlock::HoldsKeptChild(DViewBlock* cell) {
  // A cell asked whether it is taller than a height keeps the child that height ends in,
  // placed for growing down from there; placed anew, the manager would put that child at
  // the cell's bottom for growing up.  Such a cell serves only where it was asked.
  auto* manager = dynamic_cast<DViewBlockManager*>(cell);
  return manager != nullptr && manager->pending().Count() > 0;
}

// CellRecords gives height 0, so the answer is true only for a cell that has been placed here and
// not grown since. Changing what placement writes into the records also changes this answer.
bool DRowBlock::IsPlacedAsCell(const DViewBlock* block, int32_t index) const {
  DViewRecord window{}, canvas{};
  CellRecords(index, &window, &canvas);
  auto same = [](const DViewRecord& a, const DViewRecord& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.content_x == b.content_x && a.content_y == b.content_y &&
           a.first_position == b.first_position;
  };
  return same(block->window_record(), window) && same(block->canvas_record(), canvas);
}

// The block goes into the unique_ptr before the result is looked at, so a block whose Init failed
// is freed along with its holder.
QRESULT DRowBlock::MakePlacedCell(int32_t index, int32_t cell_start, int32_t cell_end,
                                  std::unique_ptr<DViewBlock>* cell) {
  DViewBlock* block = nullptr;
  QRESULT result = CreateCellBlock(&block, index, cell_start, cell_end);
  cell->reset(block);
  if (result == kOk) result = PlaceCellBlock(block, index);
  return result;
}

QRESULT DRowBlock::StoreCellHeight(int32_t index, DViewBlock* cell) {
  if (index < 0 || index >= cell_count_ || cell == nullptr) return viewErrBadArgument;
  int32_t h = cell->GetKnownHeight();
  if (h == kViewUnset) {
    heights_[index] = cell->window_record().content_y == kViewUnset
                          ? 0
                          : cell->window_record().content_y + cell->window_record().height;
    flags_[index] &= ~kCellHeightExact;
  } else {
    heights_[index] = h;
    flags_[index] |= kCellHeightExact;
  }
  return kOk;
}

// Does nothing once the height is known, so callers can ask each time they need it. The arguments
// therefore matter only for the call that really measures.
QRESULT DRowBlock::MeasureRow(bool shown_only, int32_t height) {
  if (height_ != kViewUnset) return kOk;
  // Every cell is measured, also when only the shown columns are asked for: the row's height
  // is its tallest cell's, so that it stays the same as the row scrolls sideways.  Asked with
  // a height the row is about to show, the cells of the shown columns (all of a nested row's)
  // are kept pending for placing.
  int32_t keep_left = INT32_MIN, keep_right = INT32_MAX;
  if (shown_only && level_ < 2 && cell_count_ > 0) {
    keep_left = std::max(boundaries_[0], window_.content_x);
    keep_right = std::min(boundaries_[cell_count_], window_.content_x + window_.width);
  }
  if (height == 0) keep_left = keep_right = 0;
  int32_t tallest = 0;
  QRESULT result = LayOutCellsInRange(&tallest, INT32_MIN, INT32_MAX, keep_left, keep_right, height);
  // The height is stored only after a complete measurement. After a failure it stays unset and the
  // next call measures again, though cells already marked exact are not repeated.
  if (result == kOk) height_ = GetOuterHeight(tallest);
  return result;
}

// Measures those cells between left and right whose height is not exact yet. The tallest value
// takes in the stored heights of the other cells it walks over too, so a narrower range still
// relies on what heights_ holds for the rest.
QRESULT DRowBlock::LayOutCellsInRange(int32_t* tallest, int32_t left, int32_t right,
                                      int32_t keep_left, int32_t keep_right, int32_t height) {
  if (tallest == nullptr) return viewErrBadArgument;
  *tallest = 0;
  // The row's top margin takes its part of the height before the cells do.
  const int32_t reduced = height > 0 ? std::max(0, height - row_margin_)
                                     : std::min(0, height + row_margin_);
  int32_t position = start_;
  for (int32_t i = 0; i < cell_count_; ++i) {
    int32_t cell_start = 0, cell_end = 0;
    QRESULT result = CellRangeFrom(position, &cell_start, &cell_end);
    // The record can name more cells than the text holds. The walk stops there and the remaining
    // cells add nothing to the height.
    if (result == viewErrNoLine) break;
    if (result != kOk) return result;
    // The position moves on before the cell is tested, so cells that need no measuring are still
    // walked past and the text stays in step with the index.
    position = cell_end;
    if ((flags_[i] & kCellHeightExact) == 0 && ColumnEnd(i) > left && ColumnStart(i) < right) {
      // A cell kept from an earlier question is measured where it waits.
      DViewBlock* kept = nullptr;
      uint32_t at = 0;
      std::unique_ptr<DViewBlock> cell;
      // The lookup can return a cell that merely contains the position, so the range has to match
      // at both ends before the kept block may stand in for this cell.
      if (pending_.FindByPosition(cell_start, &kept, &at) != kOk || kept->start() != cell_start ||
          kept->end() != cell_end) {
        kept = nullptr;
        result = MakePlacedCell(i, cell_start, cell_end, &cell);
        if (result != kOk) return result;
      }
      DViewBlock* measured = kept != nullptr ? kept : cell.get();
      int32_t h = 0;
      result = measured->GetHeight(&h, false);
      if (result != kOk) return result;
      heights_[i] = h;
      flags_[i] |= kCellHeightExact;
      // The reduced height only decides whether a block is worth keeping. With a margin of 2, a
      // height of 1 or 2 gives 0 and the block is freed, while 30 gives 28 and a block in the kept
      // columns moves to the pending list.
      if (cell != nullptr && reduced != 0 && ColumnEnd(i) > keep_left && ColumnStart(i) < keep_right) {
        result = KeepPendingCell(cell.release());
        if (result != kOk) return result;
      }
    }
    *tallest = std::max(*tallest, heights_[i]);
  }
  return kOk;
}

// Takes ownership whatever happens: the cell ends up in the pending list or is deleted, so callers
// release it first and do not touch it after a failure. With kept cells starting at 10 and 30, one
// starting at 20 goes in at place 1.
QRESULT DRowBlock::KeepPendingCell(DViewBlock* cell) {
  // In the order of the cells: each is kept after those that begin before it.
  uint32_t at = pending_.Count();
  while (at > 0) {
    DViewBlock* before = nullptr;
    QRESULT result = pending_.GetAt(at - 1, &before);
    if (result != kOk) {
      delete cell;
      return result;
    }
    if (before->start() < cell->start()) break;
    --at;
  }
  QRESULT result = pending_.InsertAt(at, cell);
  if (result != kOk) delete cell;
  return result;
}

// Moves a kept cell out of the pending list to the caller, who then owns it. A null cell together
// with kOk means that none fits, and the caller makes a new one.
QRESULT DRowBlock::TakePendingCell(int32_t index, int32_t cell_start, int32_t cell_end,
                                   DViewBlock** cell) {
  *cell = nullptr;
  DViewBlock* kept = nullptr;
  uint32_t at = 0;
  if (pending_.FindByPosition(cell_start, &kept, &at) != kOk || kept->start() != cell_start ||
      kept->end() != cell_end) {
    return kOk;
  }
  QRESULT result = pending_.TakeAt(at, &kept);
  if (result != kOk) return result;
  // A cell that still stands where it was asked keeps its child and can grow on from it. One whose
  // place has changed is usable only if it holds no such child, since it has to be placed anew.
  if (!IsPlacedAsCell(kept, index) && HoldsKeptChild(kept)) {
    delete kept;
    return kOk;
  }
  *cell = kept;
  return kOk;
}

// Works out the row's scroll offset when it was placed by text position. It returns at once when
// the offset is already known, so it can be called ahead of each operation that needs one.
QRESULT DRowBlock::SyncScrollFromTop() {
  if (window_.content_y != kViewUnset) return kOk;
  const int32_t position = window_.first_position;
  const int32_t offset = window_.first_offset;
  int32_t y = 0;
  if (position == kViewUnset || position >= end_) {
    // Placed with its bottom at the window's top: the whole row lies above.
    QRESULT result = MeasureRow();
    if (result != kOk) return result;
    y = height_;
  } else if (position <= start_ && (offset == 0 || offset == kViewUnset)) {
    y = 0;
  } else {
    QRESULT result = MeasureRow();
    if (result != kOk) return result;
    // A pixel offset is exact and goes before the text position. It is held to the row's last
    // pixel line, so the row does not count as scrolled past.
    if (offset != kViewUnset && offset != 0) {
      y = std::clamp(offset, 0, std::max(0, height_ - 1));
    } else {
      // Without an offset the place is estimated from the text. In a row 100..200 that is 60 high,
      // position 150 gives 30. The product is taken in 64 bits because a long text times a tall
      // row can exceed 32.
      y = static_cast<int32_t>(static_cast<int64_t>(position - start_) * height_ /
                               std::max(1, end_ - start_));
    }
  }
  // Window and off-screen copy get the same offset, so both records describe the same content.
  window_.content_y = canvas_.content_y = y;
  return kOk;
}

// Puts the row's bottom at the window's bottom, for a row that comes into view from above. The
// distance is only checked for its sign; the offset comes from the heights, so a window of height
// 0 ends up with content_y equal to the whole height.
QRESULT DRowBlock::LayOutFromBottom(int32_t distance) {
  if (distance > 0) return viewErrBadArgument;
  QRESULT result = MeasureRow();
  if (result != kOk) return result;
  // Both offsets have to be set before the pending cells are placed, because CellRecords derives
  // their places from them.
  window_.content_y = height_ - window_.height;
  canvas_.content_y = height_ - canvas_.height;
  return PlacePendingBlocks();
}

// Placing leaves the cell without height, so it is then grown at its bottom edge. With a height of
// 0 it is only placed.
QRESULT DRowBlock::PlaceAndGrowCell(DViewBlock* cell, int32_t index, int32_t height) {
  QRESULT result = PlaceCellBlock(cell, index);
  int32_t grow = height;
  if (result == kOk && grow > 0) result = cell->MoveEdge(kEdgeBottom, &grow, grow);
  return result;
}

// Builds the visible list from nothing. The cells go through LayOutCellsAcross, which takes
// pending ones first, so that what was already measured for this row is used before the leftovers
// are deleted.
QRESULT DRowBlock::LayOutShownCells() {
  visible_.DeleteAll();
  first_shown_ = kViewUnset;
  int32_t first = 0, last = 0, left = 0, right = 0, cell_start = 0;
  QRESULT result = GetCellSpanInView(0, cell_count_ - 1, &first, &last, &left, &right, &cell_start);
  if (result == kOk && first != kViewUnset) {
    int32_t top = 0, content_y = 0, height = 0;
    CellWindowSpan(&top, &content_y, &height);
    result = LayOutCellsAcross(first, cell_start, left, right, height, 0);
  } else if (result == viewErrNoLine) {
    // A record that names more cells than the row's text holds: the rest stay empty.
    result = kOk;
  }
  // Cells kept for columns that no longer show are not needed.
  pending_.DeleteAll();
  return result;
}

// Adds cells to the visible list from place insert on, starting with cell first, whose text begins
// at cell_start. The new cells must adjoin those already listed: elsewhere a cell's index is read
// as first_shown_ plus its place in the list.
QRESULT DRowBlock::LayOutCellsAcross(int32_t first, int32_t cell_start, int32_t left,
                                     int32_t right, int32_t height, uint32_t insert) {
  if (first < 0 || first >= cell_count_) return viewErrBadArgument;
  // The span holds whole cells from the first on: the visible list stays contiguous.
  int32_t position = cell_start;
  for (int32_t i = first; i < cell_count_ && boundaries_[i] < right; ++i) {
    int32_t from = 0, to = 0;
    QRESULT result = CellRangeFrom(position, &from, &to);
    if (result == viewErrNoLine) break;
    if (result != kOk) return result;
    position = to;
    if (ColumnEnd(i) <= left || ColumnStart(i) >= right) continue;
    DViewBlock* cell = nullptr;
    result = TakePendingCell(i, from, to, &cell);
    const bool kept = cell != nullptr;
    if (result == kOk && !kept) result = CreateCellBlock(&cell, i, from, to);
    if (result != kOk) {
      delete cell;
      return result;
    }
    // From a successful insert on, the list owns the cell. That is why the failures up to here
    // delete it and the later ones do not.
    result = visible_.InsertAt(insert, cell);
    if (result != kOk) {
      delete cell;
      return result;
    }
    // Only an insert at the front changes which cell is first. With cells 3 and 4 listed, adding 1
    // and 2 at place 0 sets first_shown_ to 1; cell 2 then goes in at place 1 and leaves it alone.
    if (insert == 0) first_shown_ = i;
    ++insert;
    // A kept cell still where it was asked grows on from what it found.
    result = kept && IsPlacedAsCell(cell, i) ? kOk : PlaceCellBlock(cell, i);
    if (result == kOk) result = LayOutCell(cell, i, height);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DRowBlock::LayOutCell(DViewBlock* cell, int32_t index, int32_t height) {
  if (cell == nullptr) return viewErrBadArgument;
  int32_t grow = height;
  QRESULT result = grow > 0 ? cell->MoveEdge(kEdgeBottom, &grow, grow) : kOk;
  // Only a whole height replaces the stored one: the row's height was measured from them.
  if (result == kOk && cell->GetKnownHeight() != kViewUnset) result = StoreCellHeight(index, cell);
  return result;
}

// Brings the shown cells back in line after the row's window changed at its top or bottom. Cells
// are moved by their edges where possible, which keeps their layout, and placed anew only where
// that cannot give the right place.
QRESULT DRowBlock::FollowRowVertically() {
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    const DViewRecord& r = cell->window_record();
    const int32_t index = first_shown_ + static_cast<int32_t>(k);
    if (height == 0 || r.height == 0 || r.content_y == kViewUnset) {
      // Nothing of it showed or shows: placed afresh where the row's window now cuts it.
      result = PlaceAndGrowCell(cell, index, height);
      if (result != kOk) return result;
      continue;
    }
    // Positive when the row's inner top now lies below the cell's, so that the cell hides lines,
    // and negative when it must show more: a cell at 50 with the inner top at 44 moves its top by
    // -6.
    int32_t move = top - r.y;
    if (move != 0) {
      int32_t asked = move;
      result = cell->MoveEdge(kEdgeTop, &move, asked);
      if (result != kOk) return result;
    }
    int32_t shown = cell->window_record().content_y;
    // A cell whose own top no longer agrees with the row's (its content ended above) is put
    // where the row's window cuts it.
    if (cell->window_record().y != top || (shown != kViewUnset && shown != content_y)) {
      result = PlaceAndGrowCell(cell, index, height);
      if (result != kOk) return result;
    }
  }
  // Bottoms are matched after tops, since the distance each bottom has to move depends on where
  // its cell's top came to rest.
  return StretchCellsToRowHeight();
}

QRESULT DRowBlock::StretchCellsToRowHeight() {
  // Each shown cell's bottom goes to the row's inner bottom as far as the window shows it: a
  // longer cell is cut there, a shorter one grows as far as its content reaches and takes the
  // erased strip below its content, so that the cell's window covers its whole column.
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    const DViewRecord& r = cell->window_record();
    // A cell that shows nothing has no bottom edge worth moving; FollowRowVertically places such
    // cells afresh.
    if (height == 0 || r.height == 0 || r.content_y == kViewUnset) continue;
    // With the inner band ending at 68, a cell ending at 60 is asked to grow by 8 and one ending
    // at 75 is cut by 7.
    int32_t move = top + height - Bottom(r);
    if (move != 0) {
      int32_t asked = move;
      result = cell->MoveEdge(kEdgeBottom, &move, asked);
      if (result != kOk) return result;
    }
    // Measured again after the move, because a cell whose content has ended cannot fill the whole
    // distance. The remainder is the strip to be added and erased.
    const int32_t blank = top + height - Bottom(cell->window_record());
    auto* manager = dynamic_cast<DViewBlockManager*>(cell);
    if (blank > 0 && manager != nullptr) {
      result = manager->MoveCanvasEdge(kEdgeBottom, blank);
      if (result == kOk) result = manager->EraseBelow(blank);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

// Starts the row afresh at a new place. The order counts: the base stores the records, the scroll
// offset is derived from them, and the cells are placed from both.
QRESULT DRowBlock::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  if (window == nullptr || canvas == nullptr) return viewErrBadArgument;
  visible_.DeleteAll();
  first_shown_ = kViewUnset;
  // Pending cells stay: they are placed when their columns come into view.
  QRESULT result = DViewBlock::SetViewRects(window, canvas);
  if (result == kOk) result = SyncScrollFromTop();
  // A window without height gets no cells yet; Scroll lays them out when it opens the window.
  if (result == kOk && window_.height > 0) {
    result = MeasureRow();
    if (result == kOk) result = LayOutShownCells();
    if (result == kOk) result = RedrawFrameAll(nullptr);
  }
  return result;
}

// Puts the waiting cells where the row's present offset wants them, as LayOutFromBottom needs
// after it has changed that offset.
QRESULT DRowBlock::PlacePendingBlocks() {
  // The counter moves on only past cells that stay. After a deletion the next cell has moved into
  // place k and is looked at there.
  for (uint32_t k = 0; k < pending_.Count();) {
    DViewBlock* cell = nullptr;
    QRESULT result = pending_.GetAt(k, &cell);
    uint32_t index = 0;
    if (result == kOk) {
      result = context_->model->GetCellIndexAt(story_, static_cast<uint32_t>(cell->start()),
                                               static_cast<uint32_t>(level_), &index);
    }
    // The model may count more cells in the text than the record has columns, and there is no edge
    // to place such a cell by.
    if (result == kOk && index >= static_cast<uint32_t>(cell_count_)) result = viewErrNoLine;
    if (result != kOk) return result;
    const int32_t i = static_cast<int32_t>(index);
    if (IsPlacedAsCell(cell, i)) {
      ++k;
    } else if (HoldsKeptChild(cell)) {
      // Made again when its column comes into view.
      result = pending_.DeleteAt(k);
    } else {
      result = PlaceCellBlock(cell, i);
      ++k;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// ---- Edges.

int32_t DRowBlock::ClampRevealBelow(int32_t distance) const {
  // The most that can be revealed is what the row still hides below its window: 100 high, scrolled
  // by 30 and showing 50 leaves 20, so a request for 35 gives 20. Height and offset must be known;
  // Scroll sees to both first.
  return std::min(distance, std::max(0, height_ - window_.content_y - window_.height));
}

QRect DRowBlock::GetEdgeStrip(int32_t edge, int32_t distance) const {
  if (edge == kEdgeTop && distance < 0) return QRect{window_.x, window_.y, window_.width, -distance};
  if (edge == kEdgeBottom && distance > 0) {
    return QRect{window_.x, Bottom(window_) - distance, window_.width, distance};
  }
  return QRect{window_.x, window_.y, window_.width, 0};
}

// The distance is negative and is held to what lies hidden above, so the window's top stops at the
// row's own top. The caller gets the distance really moved.
QRESULT DRowBlock::GrowTop(int32_t* distance) {
  *distance = std::max(*distance, -window_.content_y);
  ResizeRecordEdge(kWindowRecord, kEdgeTop, *distance);
  return kOk;
}

QRESULT DRowBlock::GrowBottom(int32_t* distance) {
  *distance = ClampRevealBelow(*distance);
  ResizeRecordEdge(kWindowRecord, kEdgeBottom, *distance);
  return kOk;
}

// A positive distance hides lines at the top, a negative one at the bottom. The distance is
// written back after being cut to the window's height.
QRESULT DRowBlock::HideVertical(int32_t* distance) {
  // Down moves the top edge, up the bottom one; neither by more than the window holds.
  const int32_t m = row_margin_;
  bool margin_only = false;
  if (*distance > 0) {
    *distance = std::min(*distance, window_.height);
    ResizeRecordEdge(kWindowRecord, kEdgeTop, *distance);
    // Tested on the offset as it is after the resize. In a row 40 high with a margin of 2, an
    // offset of 38 or more leaves only the bottom margin in view.
    margin_only = window_.content_y != kViewUnset && height_ != kViewUnset &&
                  window_.content_y >= height_ - m;
  } else {
    *distance = std::max(*distance, -window_.height);
    ResizeRecordEdge(kWindowRecord, kEdgeBottom, *distance);
    margin_only = window_.content_y != kViewUnset && window_.content_y + window_.height <= m;
  }
  // A window that shows no more than the bottom margin, or the top one, shows no cell.
  if (margin_only) {
    // An empty visible list sends the next Scroll through LayOutShownCells, so the cells are built
    // again once the window reaches past the margin.
    visible_.DeleteAll();
    first_shown_ = kViewUnset;
  }
  return kOk;
}

// Finds a single cell's share of a sideways move of the off-screen copy, with the sign of the
// move. With the copy showing 0..200 and a right-edge distance of 30, the strip is 170..200; a
// column 150..180 overlaps it by 10, so the result is 10, or -10 when the edge moves back.
int32_t DRowBlock::GetCellRevealAmount(int32_t index, int32_t edge, int32_t distance) const {
  if (index < 0 || index >= cell_count_ || distance == 0) return 0;
  // The strip of the copy the move takes in or gives up: at the copy's left edge or its right.
  const int32_t n = std::abs(distance);
  const int32_t from = edge == kEdgeLeft ? canvas_.content_x : canvas_.content_x + canvas_.width - n;
  const int32_t overlap = std::min(ColumnEnd(index), from + n) - std::max(ColumnStart(index), from);
  if (overlap <= 0) return 0;
  return distance < 0 ? -overlap : overlap;
}

// Works inward from the moved edge: cells that have left the window are deleted, and the first one
// still partly in view is cut, after which the loop ends. The window record must already have its
// new width.
QRESULT DRowBlock::TrimCellsAtEdge(int32_t edge, int32_t canvas_distance) {
  const bool left = edge == kEdgeLeft;
  const int32_t l = window_.content_x, r = window_.content_x + window_.width;
  while (visible_.Count() > 0) {
    const uint32_t k = left ? 0 : visible_.Count() - 1;
    const int32_t i = first_shown_ + static_cast<int32_t>(k);
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    bool gone = window_.height <= 0 || (left ? ColumnEnd(i) <= l : ColumnStart(i) >= r);
    if (!gone) {
      // The edge's cell gives up the part of its column the window no longer shows.
      const DViewRecord& w = cell->window_record();
      const int32_t from = ColumnStart(i) + w.content_x;
      // The distance from the cell's shown part to the window's new side. When the window now
      // starts at 35 and the cell's part at 20, the left edge moves by 15. At the right the value
      // is negative for a cut.
      int32_t move = left ? l - from : r - (from + w.width);
      if (left ? move > 0 : move < 0) {
        result = cell->MoveEdge(edge, &move, GetCellRevealAmount(i, edge, canvas_distance));
        if (result != kOk) return result;
      }
      gone = cell->window_record().width <= 0;
    }
    if (!gone) break;
    result = left ? visible_.DeleteFirst() : visible_.DeleteLast();
    if (result != kOk) return result;
    // Deleting at the front moves the remaining cells down one place, so the first index moves up
    // to keep matching them.
    if (left) ++first_shown_;
  }
  if (visible_.Count() == 0) first_shown_ = kViewUnset;
  return kOk;
}

// The counterpart of TrimCellsAtEdge for a window that grew sideways: the edge's cell is widened
// first, then the cells that came in beside it are laid out. The window record must already have
// its new width.
QRESULT DRowBlock::RevealCellsAtEdge(int32_t edge, int32_t canvas_distance) {
  const bool left = edge == kEdgeLeft;
  const int32_t l = window_.content_x, r = window_.content_x + window_.width;
  int32_t first = 0, last = 0;
  QRESULT result = GetShownCellRange(&first, &last, 0);
  if (result != kOk) return result;
  if (window_.height <= 0 || first == kViewUnset) {
    visible_.DeleteAll();
    first_shown_ = kViewUnset;
    return kOk;
  }
  int32_t cell_start = 0;
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  // The cells kept through the move: the window's copy moved their pixels.
  std::vector<DViewBlock*> kept;
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    // What follows only adds cells to the list, so these pointers are still good when the text is
    // redrawn at the end.
    kept.push_back(cell);
  }
  if (visible_.Count() == 0) {
    result = CellRangeByIndex(first, &cell_start, nullptr);
    if (result == kOk) result = LayOutCellsAcross(first, cell_start, l, r, height, 0);
  } else {
    // The edge's cell takes in the part of its column that came into the window.
    const uint32_t k = left ? 0 : visible_.Count() - 1;
    const int32_t i = first_shown_ + static_cast<int32_t>(k);
    DViewBlock* cell = nullptr;
    result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    const DViewRecord& w = cell->window_record();
    const int32_t from = ColumnStart(i) + w.content_x;
    // The goal is the window's side or the column's own, whichever comes first. For a column
    // 50..90 shown up to 70 and a window that now ends at 80, the right edge moves by min(90, 80)
    // - 70 = 10.
    int32_t move = left ? std::max(ColumnStart(i), l) - from
                        : std::min(ColumnEnd(i), r) - (from + w.width);
    if (left ? move < 0 : move > 0) {
      result = cell->MoveEdge(edge, &move, GetCellRevealAmount(i, edge, canvas_distance));
      if (result != kOk) return result;
    }
    // The cells that came in beside it are laid out at that end of the list.
    const int32_t shown_last = first_shown_ + static_cast<int32_t>(visible_.Count()) - 1;
    if (left && first < first_shown_) {
      const int32_t before = first_shown_;
      result = CellRangeByIndex(first, &cell_start, nullptr);
      // The span ends where the first laid-out cell begins, so that cell is not made a second
      // time. Place 0 puts the new cells ahead of it and updates first_shown_.
      if (result == kOk) result = LayOutCellsAcross(first, cell_start, l, boundaries_[before], height, 0);
    } else if (!left && last > shown_last) {
      DViewBlock* end_cell = visible_.Last();
      // The walk goes on from the end of the last laid-out cell, which spares a walk from the
      // row's start, and the new cells are appended.
      result = LayOutCellsAcross(shown_last + 1, end_cell->end(), boundaries_[shown_last + 1], r,
                                 height, visible_.Count());
    }
  }
  // Text with fewer cells than the record leaves the remaining columns empty, and they are still
  // drawn with their frame.
  if (result == viewErrNoLine) result = kOk;
  // Kept cells draw their text again: glyphs moved by the copy would not match those drawn
  // where they now stand.  The frame is drawn across the whole window, not only in the strip
  // uncovered: the copy leaves out the columns beside the document, which the move may bring
  // into the row.
  for (size_t k = 0; result == kOk && k < kept.size(); ++k) {
    result = kept[k]->RedrawRange(kept[k]->start(), kept[k]->end());
  }
  if (result != kOk) return result;
  return RedrawFrameAll(nullptr);
}

// At the left edge negative distances reveal and positive ones hide; at the right edge it is the
// other way round. The off-screen distance must not point the opposite way. The window is resized
// before the cells are handled, since they are compared with its new span.
QRESULT DRowBlock::RevealLeft(int32_t* distance, int32_t canvas_distance) {
  if (*distance >= 0 || canvas_distance > 0) return viewErrBadArgument;
  ResizeRecordEdge(kWindowRecord, kEdgeLeft, *distance);
  return RevealCellsAtEdge(kEdgeLeft, canvas_distance);
}

QRESULT DRowBlock::RevealRight(int32_t* distance, int32_t canvas_distance) {
  if (*distance < 1 || canvas_distance < 0) return viewErrBadArgument;
  ResizeRecordEdge(kWindowRecord, kEdgeRight, *distance);
  return RevealCellsAtEdge(kEdgeRight, canvas_distance);
}

// A hiding move is cut to the window's width and the cut value goes back to the caller, while the
// reveal methods take the distance as given.
QRESULT DRowBlock::HideLeft(int32_t* distance, int32_t canvas_distance) {
  if (*distance < 0 || canvas_distance < 0) return viewErrBadArgument;
  *distance = std::min(*distance, window_.width);
  ResizeRecordEdge(kWindowRecord, kEdgeLeft, *distance);
  return TrimCellsAtEdge(kEdgeLeft, canvas_distance);
}

QRESULT DRowBlock::HideRight(int32_t* distance, int32_t canvas_distance) {
  if (*distance >= 1 || canvas_distance > 0) return viewErrBadArgument;
  *distance = std::max(*distance, -window_.width);
  ResizeRecordEdge(kWindowRecord, kEdgeRight, *distance);
  return TrimCellsAtEdge(kEdgeRight, canvas_distance);
}

// Moves one edge of the row's window and writes back the distance really moved. A sideways move
// ends with the columns; a vertical one also brings the cells' tops and bottoms in line and
// redraws the strip it uncovered.
QRESULT DRowBlock::Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) {
  if (distance == nullptr || edge < kEdgeTop || edge > kEdgeRight) return viewErrBadArgument;
  // A row coming into view from its top lays out the cells it measured for its height.
  const bool coming_in = edge == kEdgeBottom && *distance > 0 && visible_.Count() == 0;
  // The height and then the offset have to be known before an edge moves, as GrowTop, GrowBottom
  // and HideVertical limit the distance by them. Passing the distance on lets measured cells wait
  // in the pending list for the layout that follows.
  QRESULT result = MeasureRow(coming_in, coming_in ? *distance : 0);
  if (result == kOk) result = SyncScrollFromTop();
  if (result != kOk) return result;
  int32_t d = *distance;
  if (edge == kEdgeLeft) {
    result = d >= 0 ? HideLeft(&d, canvas_distance) : RevealLeft(&d, canvas_distance);
  } else if (edge == kEdgeRight) {
    result = d < 1 ? HideRight(&d, canvas_distance) : RevealRight(&d, canvas_distance);
  }
  if (edge == kEdgeLeft || edge == kEdgeRight) {
    *distance = d;
    return result;
  }
  if (edge == kEdgeTop) {
    result = d >= 0 ? HideVertical(&d) : GrowTop(&d);
  } else {
    result = d < 1 ? HideVertical(&d) : GrowBottom(&d);
  }
  if (result != kOk) return result;
  // Taken after the edge has moved, because the strip is read from the window's new rectangle. It
  // is empty when the move hid lines, and then no frame is redrawn.
  const QRect strip = GetEdgeStrip(edge, d);
  *distance = d;
  if (visible_.Count() == 0) {
    // Cells come in only where the window reaches past the row's margins.
    int32_t top = 0, content_y = 0, height = 0;
    CellWindowSpan(&top, &content_y, &height);
    if (height > 0) result = LayOutShownCells();
  } else {
    result = FollowRowVertically();
  }
  if (result == kOk && strip.height > 0 && strip.width > 0) result = RedrawFrameAll(&strip);
  return result;
}

// Names the text position at the window's top and stores it in both records as well. The position
// is an estimate from the share of the row's height; the pixel offset beside it is exact.
QRESULT DRowBlock::GetFirstVisible(int32_t* position, int32_t* offset) {
  QRESULT result = MeasureRow();
  if (result == kOk) result = SyncScrollFromTop();
  if (result != kOk) return result;
  int32_t at = 0, cy = 0;
  result = PositionAtOffset(window_.content_y, &at, &cy);
  if (result != kOk) return result;
  window_.first_position = canvas_.first_position = at;
  window_.first_offset = canvas_.first_offset = cy;
  if (position != nullptr) *position = at;
  if (offset != nullptr) *offset = cy;
  return kOk;
}

// Maps a height in the row to a text position by proportion, the reverse of the estimate in
// SyncScrollFromTop: in a row 100..200 that is 50 high, y = 10 gives 120. The offset is returned
// unchanged, so the exact line survives although the position is rough.
QRESULT DRowBlock::PositionAtOffset(int32_t y, int32_t* position, int32_t* offset) const {
  if (position == nullptr || offset == nullptr) return viewErrBadArgument;
  // Past the row's bottom is its last position (the row-end mark is no place to rest on).
  const int32_t length = end_ - start_;
  int32_t at = end_ - 1;
  if (height_ != kViewUnset && y < height_) {
    at = start_ + static_cast<int32_t>(ScaleMulDiv(static_cast<uint32_t>(std::max(0, y)),
                                                   static_cast<uint32_t>(std::max(1, height_)),
                                                   static_cast<uint32_t>(std::max(0, length))));
  }
  *position = std::clamp(at, start_, std::max(start_, end_ - 1));
  *offset = y;
  return kOk;
}

QRESULT DRowBlock::GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                                      int32_t margin) {
  return DViewBlock::GetHorizontalRange(left, right, width, margin);
}

// Holds a move to the left at the row's start and one to the right at its full width. With a width
// of 300, an offset of 150 and a window of 100, a wish of 80 gives 50. The stop flag is true when
// the whole wish could be met.
void DRowBlock::GetHorizontalScrollStep(int32_t wanted, int32_t* distance, bool* stop) const {
  *distance = wanted < 0 ? std::max(wanted, -window_.content_x)
                         : std::max(0, std::min(wanted, width_ - window_.content_x - window_.width));
  *stop = *distance == wanted;
}

// Handles upward moves, with wanted negative. Besides limiting the distance to what lies hidden
// above, it gets cells ready for the move, so calling it changes the row's cells and not just the
// outputs.
QRESULT DRowBlock::GetScrollUpStep(int32_t, int32_t wanted, int32_t* distance, bool* stop,
                                   int32_t stop_position) {
  if (distance == nullptr || stop == nullptr) return viewErrBadArgument;
  const int32_t cy = window_.content_y;
  const int32_t m = row_margin_;
  *distance = cy == kViewUnset ? wanted : std::max(wanted, -cy);
  *stop = *distance == wanted;
  // Each cell asked for its own step makes what lies above its window ready, so that the move
  // grows the cell's top instead of laying the cell out again; the cell holding the stop
  // position is the caller's.
  auto prepare = [&](DBlockArray& cells, int32_t d, bool showing) -> QRESULT {
    for (uint32_t k = 0; k < cells.Count(); ++k) {
      DViewBlock* cell = nullptr;
      QRESULT result = cells.GetAt(k, &cell);
      if (result != kOk) return result;
      if (stop_position != kViewUnset && stop_position >= cell->start() &&
          stop_position < cell->end()) {
        continue;
      }
      // A shown cell whose window holds none of it is placed afresh as the row's top comes
      // down: blocks made above it now would be placed in its stead.
      const DViewRecord& w = cell->window_record();
      if (showing && (w.height <= 0 || w.content_y == kViewUnset)) continue;
      // A shown cell stretched over the erased strip below its text reads that strip as its
      // own: its step would make blocks for a canvas its text does not fill.
      const int32_t index = first_shown_ + static_cast<int32_t>(k);
      if (showing && index >= 0 && index < cell_count_ && (flags_[index] & kCellHeightExact) != 0 &&
          w.content_y + w.height > heights_[index]) {
        continue;
      }
      int32_t step = 0;
      result = cell->GetScrollStep(0, kAxisVertical, d, &step, nullptr, kViewUnset);
      if (result != kOk) return result;
    }
    return kOk;
  };
  // True while more than the bottom margin of the row lies below the window's top, so that cells
  // can be showing and are the ones to prepare. The cells' part ends at the top margin: with an
  // offset of 30, a margin of 2 and a wish of -50 they are asked for -28.
  if (cy != kViewUnset && (height_ == kViewUnset || height_ - cy > m)) {
    // Each shown cell is asked for the part of the move that lies below the top margin.
    return cy > m ? prepare(visible_, std::max(wanted, m - cy), true) : kOk;
  }
  // Only the bottom margin, or nothing, of the row lies below the window's top.
  if (wanted >= window_.height - m) {
    pending_.DeleteAll();
    return kOk;
  }
  QRESULT result = kOk;
  if (pending_.Count() == 0) {
    result = LayOutFromBottom(wanted);
  } else {
    int32_t first = 0, last = 0;
    result = GetShownCellRange(&first, &last, 0);
    if (result != kOk) return result;
    // Pending cells are those of the shown columns from the first shown one on.
    const int32_t from = first_shown_ == kViewUnset ? 0 : first_shown_;
    // Runs from the last cell to the first, so that a deletion does not shift the places still to
    // be visited.
    for (int32_t i = from + static_cast<int32_t>(pending_.Count()); i-- > from;) {
      if (first == kViewUnset || i < first || i > last) {
        result = pending_.DeleteAt(static_cast<uint32_t>(i - from));
        if (result != kOk) return result;
      }
    }
  }
  // The margin comes into view before the cells do and is taken off their share: with no height
  // shown and a margin of 2, a wish of -20 asks the cells for -18.
  if (result == kOk) result = prepare(pending_, wanted - (window_.height - m), false);
  return result;
}

// Limits a downward move. Units other than 1 can go no further than the row's hidden part and get
// 0 when its bottom shows. It reads height_ and the offset, so GetScrollStep settles both first.
int32_t DRowBlock::ClampVerticalMove(int32_t unit, int32_t wanted) {
  const int32_t cy = window_.content_y;
  if (unit != 1) return IsBottomHidden() ? ClampRevealBelow(wanted) : 0;
  // A page down keeps a line of the table's last row in view; other rows let it pass.
  const int32_t line = canvases()->Metrics().line_height;
  // Take a last row 150 high, a line of 12 and a window and wish of 100. At offset 0 the page
  // passes whole, since 112 <= 150. At offset 100 only 50 are left, so the move is 38 and one line
  // stays. At offset 138 nothing beyond that line is left and the move is 12.
  if (!IsLastRow() || line + wanted <= window_.height || line + wanted <= height_ - cy) {
    return wanted;
  }
  if (height_ - cy - line > 0) return height_ - cy - line;
  // Already down to its last line: the next page passes the row, or paging would stop at the
  // table's end for good.
  return std::min(wanted, std::max(0, height_ - cy));
}

// Says how far the row can go in one step without moving it. The stop pointer may be null.
// Downward moves report stop as true even when the distance was cut, unlike the upward and
// sideways ones.
QRESULT DRowBlock::GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance,
                                 bool* stop, int32_t stop_position) {
  if (distance == nullptr || (axis != kAxisHorizontal && axis != kAxisVertical)) {
    return viewErrBadArgument;
  }
  bool local = false;
  if (stop == nullptr) stop = &local;
  *distance = 0;
  if (axis == kAxisHorizontal) {
    GetHorizontalScrollStep(wanted, distance, stop);
    return kOk;
  }
  QRESULT result = MeasureRow();
  if (result == kOk) result = SyncScrollFromTop();
  if (result != kOk) return result;
  if (wanted < 0) return GetScrollUpStep(unit, wanted, distance, stop, stop_position);
  *distance = ClampVerticalMove(unit, wanted);
  *stop = true;
  return kOk;
}

QRESULT DRowBlock::GetHorizontalOverflow(int32_t, int32_t* overflow) {
  if (overflow == nullptr) return viewErrBadArgument;
  // Every sideways move lays the shown cells out afresh: nothing of the copy is relied on.
  *overflow = 0;
  return kOk;
}

// Answers a height question with as little layout as it can, leaving height_ unset when one cell
// settles it. The cells asked may then wait in the pending list, so a question asked here prepares
// the layout that follows.
QRESULT DRowBlock::IsTallerThan(int32_t pixels, bool* taller) {
  if (taller == nullptr) return viewErrBadArgument;
  // A limit that ends within the top margin is answered without looking at a cell.
  if (pixels <= row_margin_) {
    *taller = true;
    return kOk;
  }
  if (height_ != kViewUnset) {
    *taller = height_ > pixels;
    return kOk;
  }
  pending_.DeleteAll();
  // The cells of the shown columns (all of a nested row's) are asked by blocks placed where
  // the row is; the others only while no cell has answered taller, since the row's height is
  // its tallest cell's.  Heights of cells that end within the value are kept as numbers.
  int32_t left = INT32_MIN, right = INT32_MAX;
  if (level_ < 2) {
    left = window_.content_x;
    right = window_.content_x + window_.width;
  }
  // Cells begin below the top margin, so each is asked about what remains of the limit after it.
  const int32_t limit = pixels - row_margin_;
  std::vector<std::unique_ptr<DViewBlock>> asked;
  bool cell_taller = false;
  int32_t tallest = 0;
  int32_t position = start_;
  for (int32_t i = 0; i < cell_count_; ++i) {
    int32_t cell_start = 0, cell_end = 0;
    QRESULT result = CellRangeFrom(position, &cell_start, &cell_end);
    if (result == viewErrNoLine) break;
    if (result != kOk) return result;
    position = cell_end;
    const bool shown = ColumnEnd(i) > left && ColumnStart(i) < right;
    // After one cell has answered taller the result is certain. Hidden cells are then passed over
    // and keep an inexact height, while shown ones are still asked because their blocks will be
    // placed.
    if ((flags_[i] & kCellHeightExact) == 0 && (shown || !cell_taller)) {
      std::unique_ptr<DViewBlock> cell;
      result = MakePlacedCell(i, cell_start, cell_end, &cell);
      bool answer = false;
      if (result == kOk) result = cell->IsTallerThan(limit, &answer);
      if (result == kOk && !answer) {
        int32_t h = 0;
        result = cell->GetHeight(&h, false);
        heights_[i] = h;
        flags_[i] |= kCellHeightExact;
      }
      if (result != kOk) return result;
      cell_taller = cell_taller || answer;
      if (shown) asked.push_back(std::move(cell));
    }
    // Only exact heights count here: a cell that answered taller has no measured height to offer.
    if ((flags_[i] & kCellHeightExact) != 0) tallest = std::max(tallest, heights_[i]);
  }
  if (cell_taller) {
    // The row comes into view from here: the cells asked are kept for placing.
    for (std::unique_ptr<DViewBlock>& cell : asked) {
      // The cell is released only after the list has taken it, so a failed append leaves it with
      // its unique_ptr. Cells were asked from left to right, which keeps the list in text order.
      QRESULT result = pending_.Append(cell.get());
      if (result != kOk) return result;
      cell.release();
    }
    *taller = true;
    return kOk;
  }
  // With no cell answering taller, each one walked over now has an exact height, so the row's
  // height is complete and can be kept. It is still compared with the limit, since the outer
  // height can exceed it although no single cell went beyond its share.
  height_ = GetOuterHeight(tallest);
  *taller = height_ > pixels;
  return kOk;
}

QRESULT DRowBlock::GetHeight(int32_t* height, bool) {
  if (height == nullptr) return viewErrBadArgument;
  QRESULT result = MeasureRow();
  if (result == kOk) *height = height_;
  return result;
}

// One step of a walk up through the rows. With 50 pixels remaining, a row 30 high is used up: the
// answer is its start and 20 remain for what lies above. With 10 remaining, the place is at offset
// 20 in this row and nothing remains.
QRESULT DRowBlock::WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) {
  if (remaining == nullptr || position == nullptr || offset == nullptr) return viewErrBadArgument;
  QRESULT result = MeasureRow();
  if (result != kOk) return result;
  if (*remaining > height_) {
    *position = start_;
    *offset = 0;
    *remaining -= height_;
    return kOk;
  }
  result = PositionAtOffset(height_ - *remaining, position, offset);
  if (result == kOk) *remaining = 0;
  return result;
}

// ---- Drawing.

QRESULT DRowBlock::RepaintRect(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  return DViewBlockManager::RepaintRect(rect);
}

// Paints what belongs to the row and not to its cells. The frame comes last, because the fills
// before it would otherwise wipe out its lines.
QRESULT DRowBlock::EraseBelowBlocks(const QRect* clip) {
  QRect area{window_.x, window_.y, window_.width, window_.height};
  if (clip != nullptr) RectIntersect(area, *clip, &area);
  if (area.width < 1 || area.height < 1) return kOk;
  QRESULT result = EraseBelowCells(&area);
  if (result == kOk) result = FillLeftOfCells(&area);
  if (result == kOk) result = FillRightOfCells(&area);
  // The value 7 asks for all three parts of DrawFrame: 1 for the top margin and border, 2 for the
  // vertical margins and lines, 4 for the bottom.
  if (result == kOk) result = DrawFrame(&area, 7);
  return result;
}

namespace {

// Fills the part of the rectangle inside the clip (all of it without one), black or with the
// background.
QRESULT FillClipped(DCanvasManager* canvases, const QRect& rect, const QRect* clip, bool black) {
  QRect part = rect;
  if (clip != nullptr) RectIntersect(rect, *clip, &part);
  // Rectangles without area end here, so callers can pass computed widths and heights that came
  // out zero or negative.
  if (part.width < 1 || part.height < 1) return kOk;
  return black ? canvases->DrawRule(0, &part) : canvases->EraseRect(0, &part);
}

}  // namespace

// Erases between the window's left side and the first column, or the whole window for a row
// without cells. When the first edge is scrolled out of view the width is negative and nothing is
// drawn: edge 4 at offset 10 gives -6.
QRESULT DRowBlock::FillLeftOfCells(const QRect* clip) {
  if (cell_count_ <= 0) return FillClipped(canvases(), QRect{window_.x, window_.y, window_.width, window_.height}, clip, false);
  int32_t edge = window_.x + boundaries_[0] - window_.content_x;
  int32_t width = std::min(edge, window_.x + window_.width) - window_.x;
  return FillClipped(canvases(), QRect{window_.x, window_.y, width, window_.height}, clip, false);
}

QRESULT DRowBlock::FillRightOfCells(const QRect* clip) {
  if (cell_count_ <= 0) return kOk;
  // The edge is held at the window's left side, so that a row scrolled wholly out to the left
  // leaves the full width to be erased.
  int32_t edge = std::max(window_.x, window_.x + boundaries_[cell_count_] - window_.content_x);
  return FillClipped(canvases(), QRect{edge, window_.y, window_.x + window_.width - edge, window_.height},
                     clip, false);
}

QRESULT DRowBlock::DrawTopBorder(const QRect& rect, const QRect* clip) {
  // Over a cell that continues a vertical merge the border gives way to the background.
  int32_t x = rect.x;
  const int32_t right = rect.x + rect.width;
  const int32_t origin = window_.x - window_.content_x;
  for (int32_t i = 0; i < cell_count_ && x < right; ++i) {
    int32_t cell_left = origin + boundaries_[i];
    int32_t cell_right = origin + boundaries_[i + 1];
    if (cell_right <= x) continue;
    if (cell_left > x) {
      // Before the first cell (the row above reaches further): a line.
      QRESULT result = FillClipped(canvases(), QRect{x, rect.y, std::min(cell_left, right) - x, rect.height}, clip, true);
      if (result != kOk) return result;
      x = std::min(cell_left, right);
      if (x >= right) break;
    }
    int32_t to = std::min(cell_right, right);
    QRESULT result = FillClipped(canvases(), QRect{x, rect.y, to - x, rect.height}, clip,
                                 (flags_[i] & kCellMergedBelow) == 0);
    if (result != kOk) return result;
    x = to;
  }
  if (x < right) return FillClipped(canvases(), QRect{x, rect.y, right - x, rect.height}, clip, true);
  return kOk;
}

// The parts argument is a set of bits, so that a caller can redraw only some of the frame.
// Adjoining rows share a horizontal line: each draws the one at its top, and only the last row
// also draws one at its bottom.
QRESULT DRowBlock::DrawFrame(const QRect* clip, uint32_t parts) {
  if (cell_count_ <= 0 || window_.content_y == kViewUnset) return kOk;
  const int32_t u = canvases()->Metrics().unit;
  const int32_t m = row_margin_;
  const int32_t origin = window_.x - window_.content_x;
  const int32_t x = origin + boundaries_[0];
  const int32_t wd = boundaries_[cell_count_] - boundaries_[0];
  const int32_t top = window_.y - window_.content_y;
  QRESULT result = kOk;
  if ((parts & 1) != 0) {
    result = FillClipped(canvases(), QRect{x, top + u, wd, m - u}, clip, false);
    QRect border{x, top, wd, u};
    // Where the row above is wider, the shared line has to reach as far as that row does. The
    // border then covers both rows' extents, which may begin left of this row's first column.
    if (result == kOk && upper_left_ != kViewUnset && upper_right_ != kViewUnset) {
      int32_t left = std::min(boundaries_[0], upper_left_);
      int32_t right = std::max(boundaries_[cell_count_], upper_right_);
      border = QRect{origin + left, top, right - left, u};
    }
    if (result == kOk) result = DrawTopBorder(border, clip);
    if (result != kOk) return result;
  }
  int32_t bottom_y = 0;
  if (height_ == kViewUnset) {
    bottom_y = Bottom(window_);
  } else {
    const int32_t band = top + height_ - m;
    if ((parts & 4) != 0) {
      result = FillClipped(canvases(), QRect{x, band, wd, m}, clip, false);
      if (result == kOk && IsLastRow()) {
        result = FillClipped(canvases(), QRect{x, band + m - u, wd, u}, clip, true);
      }
      if (result != kOk) return result;
    }
    // The vertical lines end above the last row's own bottom line, and otherwise at the row's end,
    // where the next row's top border follows.
    bottom_y = IsLastRow() ? band + m - u : band + m;
  }
  if ((parts & 2) == 0) return kOk;
  // All the vertical margins are erased before a line is drawn, since the erased bands take in the
  // pixels the lines go on.
  for (int32_t i = 0; i <= cell_count_; ++i) {
    const int32_t at = origin + boundaries_[i];
    const int32_t before = i > 0 ? GetCellRightMargin(i - 1) : 0;
    const int32_t after = i < cell_count_ ? GetCellLeftMargin(i) : 0;
    result = FillClipped(canvases(), QRect{at - before, top + u, before + after, bottom_y - top - u},
                         clip, false);
    if (result != kOk) return result;
  }
  for (int32_t i = 0; i <= cell_count_; ++i) {
    // A column too narrow to have a margin has no room for a line, and drawing one would cover its
    // content.
    const int32_t adjoining = i < cell_count_ ? GetCellLeftMargin(i) : GetCellRightMargin(i - 1);
    if (adjoining < u) continue;
    // Lines start at their edge except the last, which is moved in to stay within the row: edges
    // 0, 50 and 100 with a unit of 1 give lines at 0, 50 and 99.
    const int32_t at = origin + boundaries_[i] - (i == cell_count_ ? u : 0);
    result = FillClipped(canvases(), QRect{at, top, u, bottom_y - top}, clip, true);
    if (result != kOk) return result;
  }
  return kOk;
}

// Clears each shown column from its cell's end to the row's inner bottom. A cell that ends above
// the band is cleared from the band's top, so the row's top margin is left alone.
QRESULT DRowBlock::EraseBelowCells(const QRect* clip) {
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    if (result != kOk) return result;
    const DViewRecord& r = cell->window_record();
    int32_t from = std::max(top, Bottom(r));
    QRESULT erased = FillClipped(canvases(), QRect{r.x, from, r.width, top + height - from}, clip, false);
    if (erased != kOk) return erased;
  }
  return kOk;
}

// Stretching comes first, because the erasing that follows starts from where the cells end.
QRESULT DRowBlock::RedrawFrameAll(const QRect* clip) {
  QRESULT result = StretchCellsToRowHeight();
  return result == kOk ? EraseBelowBlocks(clip) : result;
}

// Takes the left and right ends of the row above, in this row's content coordinates, for the
// length of the top border. It redraws at once only where that row reaches further out than this
// one.
QRESULT DRowBlock::SetUpperExtent(int32_t left, int32_t right) {
  upper_left_ = left;
  upper_right_ = right;
  if (window_.width > 0 && window_.height > 0 && cell_count_ > 0 && left != kViewUnset &&
      (left < boundaries_[0] || right > boundaries_[cell_count_])) {
    QRect area{window_.x, window_.y, window_.width, window_.height};
    return DrawFrame(&area, 3);
  }
  return kOk;
}

// ---- Stylus.

QRESULT DRowBlock::GetCellAtX(const QPoint* point, DViewBlock** cell, bool* made, int32_t* index) {
  // The made flag tells who owns the block: when true it was built for this question and the
  // caller must delete it, when false it belongs to the visible list. A row without cells gives a
  // null cell and kOk.
  if (point == nullptr || cell == nullptr || made == nullptr || index == nullptr) {
    return viewErrBadArgument;
  }
  *cell = nullptr;
  *made = false;
  *index = kViewUnset;
  if (cell_count_ <= 0) return kOk;
  int32_t i = CellIndexAtX(point->x - window_.x + window_.content_x);
  *index = i;
  if (first_shown_ != kViewUnset && i >= first_shown_ &&
      i < first_shown_ + static_cast<int32_t>(visible_.Count())) {
    return visible_.GetAt(static_cast<uint32_t>(i - first_shown_), cell);
  }
  int32_t cell_start = 0, cell_end = 0;
  QRESULT result = CellRangeByIndex(i, &cell_start, &cell_end);
  if (result != kOk) return result;
  std::unique_ptr<DViewBlock> block;
  result = MakePlacedCell(i, cell_start, cell_end, &block);
  if (result != kOk) return result;
  *cell = block.release();
  *made = true;
  return kOk;
}

QRESULT DRowBlock::OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                 const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (flag != 0) return kOk;
  if (!HoldsPoint(*point)) return kOk;
  DViewBlock* cell = nullptr;
  bool made = false;
  int32_t index = 0;
  QRESULT result = GetCellAtX(point, &cell, &made, &index);
  if (result != kOk || cell == nullptr) return result;
  // A cell built for this tap alone is freed on every way out; for a laid-out cell the pointer
  // stays null and nothing is deleted.
  std::unique_ptr<DViewBlock> temporary(made ? cell : nullptr);
  // A tap on a cell that continues a merge belongs to the row where the merge begins.
  if ((flags_[index] & kCellMergedBelow) != 0) return viewErrPointNotClaimed;
  QPoint at = *point;
  // A tap on a border or margin falls outside the cell's own block, so a copy of the point is
  // moved into it before the cell is asked.
  ClampPointToBlock(&at, cell, nullptr);
  return cell->OnPointerDown(flag, gesture_a, gesture_b, &at, handled);
}

QRESULT DRowBlock::OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                 const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (flag != 0) return kOk;
  *handled = true;
  // By now the drag counts as handled, so outside a selecting state it is taken and has no effect.
  if (!SelectingState(context_)) return kOk;
  DViewBlock* cell = nullptr;
  bool made = false;
  int32_t index = 0;
  QPoint at = *point;
  QRESULT result = SnapToCell(&at.x);
  if (result == kOk) result = GetCellAtX(&at, &cell, &made, &index);
  if (result != kOk || cell == nullptr) return result;
  std::unique_ptr<DViewBlock> temporary(made ? cell : nullptr);
  const int32_t anchor = caret_state_->anchor_start;
  // A drag that has left the cell it began in selects whole cells. Inside that cell the drag is
  // the cell's own and selects text.
  if (anchor < cell->start() || anchor >= cell->end()) {
    result = SelectCellsTo(cell->start());
    // The point as it came in is tested, not the snapped copy, because snapping may have moved it
    // back into the row.
    if (result == kOk && IsPointOutside(*point)) result = PostDragScroll(*point, kViewUnset, kViewUnset);
    return result;
  }
  ClampPointToBlock(&at, cell, this);
  return cell->OnPointerDrag(flag, gesture_a, gesture_b, &at, handled);
}

// Pulls x to the row's nearest end, but only at a side where the window shows that end. With the
// row ending at 80, an x of 95 becomes 79, the last pixel inside.
QRESULT DRowBlock::SnapToCell(int32_t* x) {
  if (x == nullptr) return viewErrBadArgument;
  if (cell_count_ <= 0) return kOk;
  const int32_t origin = window_.x - window_.content_x;
  const int32_t left = origin + boundaries_[0];
  const int32_t right = origin + boundaries_[cell_count_];
  if (*x < left && window_.content_x < boundaries_[0]) *x = left;
  if (*x >= right && window_.content_x + window_.width > boundaries_[cell_count_]) *x = right - 1;
  return kOk;
}

// Extends the selection from the anchor's cell to the one at position, both taken whole. With
// cells 10..14 and 14..19, going from 12 to 14 selects 10 to 19, while going from 15 back to 10
// gives 19 to 10. Starting at the anchor cell's end keeps that cell included.
QRESULT DRowBlock::SelectCellsTo(int32_t position) {
  const int32_t anchor = caret_state_->anchor_start;
  int32_t anchor_start = 0, anchor_end = 0, other_start = 0, other_end = 0;
  QRESULT result = GetCellAt(anchor, &anchor_start, &anchor_end, nullptr, nullptr);
  if (result == kOk) result = GetCellAt(position, &other_start, &other_end, nullptr, nullptr);
  if (result != kOk) return result;
  DSelectionPair pair = anchor < position
                            ? DSelectionPair{static_cast<uint32_t>(anchor_start),
                                             static_cast<uint32_t>(other_end)}
                            : DSelectionPair{static_cast<uint32_t>(anchor_end),
                                             static_cast<uint32_t>(other_start)};
  result = context_->selection_changer->ChangeSelection(story_, 1, &pair, 1, kViewUnset, kViewUnset);
  if (result == kOk) caret_state_->level = level_ - 1;
  return result;
}

// ---- Caret.

QRESULT DRowBlock::GetSelectionEdge(int32_t direction, uint32_t flags, DRange* range,
                                    int32_t* position) {
  int32_t at = 0;
  QRESULT result = DViewBlock::GetSelectionEdge(direction, flags, range, &at);
  if (result == kOk && position != nullptr) *position = ClampOffRowEnd(at);
  return result;
}

// The last two positions are the last cell's mark at end_ - 2 and the row-end mark at end_ - 1, so
// the result is held at the former. The inner max keeps the clamp's bounds in order for a very
// short row.
int32_t DRowBlock::GetActivePosition(const DRange& range, const DShowRequest* request) const {
  return std::clamp(ClampOffRowEnd(DViewBlockManager::GetActivePosition(range, request)), start_,
                    std::max(start_, end_ - 2));
}

// Tells whether each selected range lies between start and end. A range may be stored either way
// round, so its ends are ordered before the test. No selection counts as within.
QRESULT DRowBlock::SelectionWithin(int32_t start, int32_t end, bool* within) {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  *within = true;
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    int32_t lo = static_cast<int32_t>(std::min(pairs[2 * i], pairs[2 * i + 1]));
    int32_t hi = static_cast<int32_t>(std::max(pairs[2 * i], pairs[2 * i + 1]));
    if (lo < start || hi > end) *within = false;
  }
  return kOk;
}

bool DRowBlock::SelectionLeavesRange(int32_t start, int32_t end, int32_t cell_start,
                                     int32_t cell_end) {
  return std::min(start, end) < cell_start || std::max(start, end) > cell_end;
}

// Finds the column a vertical move should enter. The remembered x is in the coordinates left_ is
// measured in; when there is none, the row's middle is taken and remembered for the rows that
// follow.
int32_t DRowBlock::GetCaretColumn() {
  if (cell_count_ <= 0) return -1;
  if (caret_state_->column_second == kViewUnset) caret_state_->column_second = left_ + width_ / 2;
  return CellIndexAtX(caret_state_->column_second - left_);
}

// Moves the caret up or down within one column. A caret inside the row stays with its cell; one
// coming from outside enters the cell under the remembered x. When done stays false the caller has
// to look beyond this row.
QRESULT DRowBlock::MoveCaretInCell(int32_t direction, uint32_t flags, bool* done,
                                   int32_t* end_word) {
  int32_t position = 0;
  QRESULT result = GetSelectionEdge(direction, flags, nullptr, &position);
  if (result != kOk) return result;
  const bool extend = (flags & 1) != 0;
  int32_t cell_start = 0, cell_end = 0;
  DViewBlock* cell = nullptr;
  if (position >= start_ && position < end_ - 1) {
    result = GetCellAt(position, &cell_start, &cell_end, &cell, nullptr);
    if (result != kOk) return result;
    // An extending move is left to the cell only while the whole selection lies in it. Otherwise
    // the row does nothing and reports the move as not done.
    if (extend) {
      bool within = false;
      result = SelectionWithin(cell_start, cell_end, &within);
      if (result != kOk || !within) return result;
    }
  } else {
    int32_t index = GetCaretColumn();
    if (index < 0) return kOk;
    result = GetCellByIndex(index, &cell_start, &cell_end, &cell);
    if (result == viewErrNoLine) return kOk;
    if (result != kOk) return result;
  }
  std::unique_ptr<DViewBlock> made;
  // The caret can be in a cell that is not laid out. A block is then built for this one move and
  // freed on return.
  if (cell == nullptr) {
    int32_t index = 0;
    result = GetCellAt(cell_start, nullptr, nullptr, nullptr, &index);
    if (result == kOk) result = MakePlacedCell(index, cell_start, cell_end, &made);
    if (result != kOk) return result;
    cell = made.get();
  }
  return cell->MoveCaret(direction, flags, done, end_word);
}

QRESULT DRowBlock::MoveCaretThroughCells(int32_t direction, uint32_t flags, bool* done,
                                         int32_t* end_word, bool forward) {
  int32_t position = 0;
  QRESULT result = GetSelectionEdge(direction, flags, nullptr, &position);
  if (result != kOk) return result;
  const bool extend = (flags & 1) != 0;
  // Backwards the walk starts in the cell before the position after the caret.
  int32_t at = forward ? std::max(position, start_) : std::min(position + 1, end_ - 1) - 1;
  // Tries cells one after another until one takes the move. Entering a row 10..20 backwards from
  // position 25, the walk begins at min(26, 19) - 1 = 18, the last cell's mark. The guard bounds
  // the number of cells tried.
  for (int32_t guard = 0; guard <= cell_count_ && !*done && at >= start_ && at < end_ - 1;
       ++guard) {
    int32_t cell_start = 0, cell_end = 0, index = 0;
    DViewBlock* cell = nullptr;
    result = GetCellAt(at, &cell_start, &cell_end, &cell, &index);
    if (result != kOk) return result;
    if (cell_end <= cell_start || index >= cell_count_) return kOk;
    if (extend) {
      bool within = false;
      result = SelectionWithin(cell_start, cell_end, &within);
      if (result != kOk || !within) return result;
    }
    std::unique_ptr<DViewBlock> made;
    if (cell == nullptr) {
      result = MakePlacedCell(index, cell_start, cell_end, &made);
      if (result != kOk) return result;
      cell = made.get();
    }
    result = cell->MoveCaret(direction, flags, done, end_word);
    // An extending move asks just the one cell and does not go on to its neighbour.
    if (result != kOk || extend) return result;
    at = forward ? cell_end : cell_start - 1;
  }
  if (forward && !extend && !*done) return StopAtLastCellEnd(position, done);
  return kOk;
}

// Gives a forward move a last resting place when no cell took it. It applies only to a caret that
// is in the row before the mark, so that a caret already there can leave the row.
QRESULT DRowBlock::StopAtLastCellEnd(int32_t position, bool* done) {
  // The last cell's mark: the row-end mark after it never holds the caret.
  const int32_t mark = end_ - 2;
  if (cell_count_ <= 0 || flags_ == nullptr || position < start_ || position >= mark ||
      (flags_[static_cast<size_t>(cell_count_) - 1] & kCellMergedBelow) != 0) {
    return kOk;
  }
  DSelectionPair pair{static_cast<uint32_t>(mark), static_cast<uint32_t>(mark)};
  QRESULT result =
      context_->selection_changer->ChangeSelection(story_, 1, &pair, 2, kViewUnset, kViewUnset);
  // The caret state is replaced only after the selection change was accepted, so a failure leaves
  // both as they were.
  if (result != kOk) return result;
  *caret_state_ = DViewCaretState{};
  caret_state_->anchor_start = caret_state_->anchor_end = mark;
  *done = true;
  return kOk;
}

QRESULT DRowBlock::MoveCaretBackward(int32_t direction, uint32_t flags, bool* done,
                                     int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  return MoveCaretThroughCells(direction, flags, done, end_word, false);
}

QRESULT DRowBlock::MoveCaretForward(int32_t direction, uint32_t flags, bool* done,
                                    int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  return MoveCaretThroughCells(direction, flags, done, end_word, true);
}

// Sorts moves into two kinds: those that follow the text from cell to cell, and plain up and down,
// which keep to one column. With bit 2 set, up and down follow the text as well. Other directions
// return kOk with done false.
QRESULT DRowBlock::MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  const bool bit1 = (flags & 2) != 0;
  if ((direction == kEdgeTop && bit1) || direction == kEdgeLeft || direction == kMoveLineStart) {
    return MoveCaretBackward(direction, flags, done, end_word);
  }
  if ((direction == kEdgeBottom && bit1) || direction == kEdgeRight || direction == kMoveLineEnd) {
    return MoveCaretForward(direction, flags, done, end_word);
  }
  if (direction == kEdgeTop || direction == kEdgeBottom) {
    return MoveCaretInCell(direction, flags, done, end_word);
  }
  return kOk;
}

QRESULT DRowBlock::ShowCaret(int32_t position) {
  // The caret never rests on the row-end mark: it shows at the last cell's end.
  position = ClampOffRowEnd(position);
  DViewBlock* cell = nullptr;
  uint32_t place = 0;
  // When the caret's cell is not laid out there is nothing to draw in, and that is no failure.
  if (visible_.FindByPosition(position, &cell, &place) != kOk) return kOk;
  if (dynamic_cast<DFillerBlock*>(cell) == nullptr) return cell->ShowCaret(position);
  return PlaceCaretInFiller(cell, first_shown_ + static_cast<int32_t>(place));
}

QRESULT DRowBlock::PlaceCaretInFiller(DViewBlock* cell, int32_t index) {
  if (!MayDrawOwnCaret()) return kOk;
  const DDisplayMetrics& metrics = canvases()->Metrics();
  const DViewRecord& w = cell->window_record();
  const int32_t content_y = window_.content_y == kViewUnset ? 0 : window_.content_y;
  // Where an empty cell's first line would be: its text column's start, a row margin below
  // the row's content top; the caret as wide as a text caret at a line's start.
  const int32_t u = std::max(metrics.unit, 1);
  // Taking content_x off the filler's x gives the start of its column even when that lies scrolled
  // out of view; GetClipRect then limits what may show.
  QRect caret{w.x - w.content_x, window_.y - content_y + row_margin_, 2 * u, metrics.line_height};
  // GetClipRect finds the column through this index, so it is set before the caret is drawn.
  caret_cell_ = index;
  return DrawOwnCaret(caret, this);
}

QRESULT DRowBlock::Offset(int32_t record, int32_t axis, int32_t distance) {
  // A caret the row drew moves with it on the window.
  return OffsetWithOwnCaret(this, record, axis, distance);
}

QRESULT DRowBlock::RestoreCaretArea(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  // The row's pixels from its off-screen copy.
  QRect source{rect->x - window_.x + window_.content_x + canvas_.x - canvas_.content_x,
               rect->y - window_.y + canvas_.y, rect->width, rect->height};
  // The source rectangle was moved sideways by both records' content offsets, since window and
  // copy may begin at different columns: x = 30 in a window at 10 showing from 20 is x = 40 in a
  // copy at 0 showing from 0.
  QPoint at{rect->x, rect->y};
  return canvases()->CopyRect(1, 0, &source, &at);
}

// Limits the row's own caret to the column it stands in. As long as no valid caret cell is set,
// the rectangle has no width.
QRESULT DRowBlock::GetClipRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = QRect{window_.x, window_.y, 0, window_.height};
  if (caret_cell_ < 0 || caret_cell_ >= cell_count_) return kOk;
  // The cell's text column where the row's window shows it.
  const int32_t origin = window_.x - window_.content_x;
  const int32_t left = std::max(window_.x, origin + ColumnStart(caret_cell_));
  const int32_t right = std::min(window_.x + window_.width, origin + ColumnEnd(caret_cell_));
  *rect = QRect{left, window_.y, std::max(0, right - left), window_.height};
  return kOk;
}

// ---- Showing the caret.

QRESULT DRowBlock::GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                          int32_t width, int32_t height, int32_t* visibility) {
  if (visibility == nullptr) return viewErrBadArgument;
  *visibility = 2;
  // The answer starts at 2 and is replaced by 0 where the selection needs no further move. A cell
  // that is not laid out leaves it at 2.
  const int32_t active = GetActivePosition(DRange{start, end}, request);
  int32_t cell_start = 0, cell_end = 0, index = 0;
  QRESULT result = GetCellAt(active, &cell_start, &cell_end, nullptr, &index);
  if (result != kOk) return result;
  const bool leaves = SelectionLeavesRange(start, end, cell_start, cell_end);
  if (!leaves) {
    DViewBlock* cell = nullptr;
    if (visible_.FindByPosition(active, &cell, nullptr) != kOk) return kOk;
    return cell->GetSelectionVisibility(start, end, request, width, height, visibility);
  }
  // A selection across cells shows as whole cells: the caret's cell must need no sideways
  // move, and the row as much as the window can hold of it from the end not active.
  if (request == nullptr || index < 0 || index >= cell_count_) return kOk;
  if (request->child_word != 2) {
    DHorizontalShowAnswer across{0, 0, width, height};
    result = GetHorizontalScrollForCell(start, end, request, &across, index);
    if (result != kOk || across.distance != 0) return result;
  }
  if (request->child_word == 1) {
    if (window_.height > 0) *visibility = 0;
    return kOk;
  }
  // Going backwards, the row's top must be in view with nothing more to gain below; going
  // forwards, the shown cells must end in view with nothing more to gain above.
  if (!IsForwardMode(request->active_mode, DRange{start, end})) {
    if (!IsTopHidden() && !CanShowBelow(height)) *visibility = 0;
  } else if (!HasCellBelowView() && !CanShowAbove(height)) {
    *visibility = 0;
  }
  return kOk;
}

// True when the row's top shows, the row continues below its window or is not measured, and the
// height y offers more room than the window has now.
bool DRowBlock::CanShowBelow(int32_t y) const {
  if (IsTopHidden()) return false;
  return (height_ == kViewUnset || height_ > window_.height) && y > window_.height;
}

bool DRowBlock::HasCellBelowView() const {
  if (!IsBottomHidden()) return false;
  // The window's bottom in the cells' coordinates, which start below the top margin. With an
  // offset of 10, a margin of 2 and a window of 50 this is 58, so a cell 60 high goes on below. A
  // cell without an exact height counts as going on.
  const int32_t y = window_.content_y - row_margin_ + window_.height;
  int32_t first = 0, last = 0;
  if (GetShownCellRange(&first, &last, 0) != kOk || first == kViewUnset) return row_margin_ > y;
  for (int32_t i = first; i <= last; ++i) {
    if ((flags_[i] & kCellHeightExact) == 0 || heights_[i] > y) return true;
  }
  return false;
}

bool DRowBlock::CanShowAbove(int32_t y) const {
  if (IsBottomHidden()) return false;
  // Rows other than the last leave a unit for the line drawn at the next row's top.
  const int32_t e = IsLastRow() ? 0 : canvases()->Metrics().unit;
  return (window_.content_y == kViewUnset || window_.content_y >= 1) && y > window_.height + e;
}

QRESULT DRowBlock::GetHorizontalScrollToShow(int32_t start, int32_t end,
                                             const DShowRequest* request,
                                             DHorizontalShowAnswer* answer) {
  if (answer == nullptr) return viewErrBadArgument;
  const int32_t active = GetActivePosition(DRange{start, end}, request);
  int32_t index = 0, cell_start = 0, cell_end = 0;
  DViewBlock* cell = nullptr;
  QRESULT result = GetCellAt(active, &cell_start, &cell_end, &cell, &index);
  if (result != kOk) return result;
  if (index < 0 || index >= cell_count_) return kOk;
  const bool leaves = SelectionLeavesRange(start, end, cell_start, cell_end);
  if (leaves) {
    if (request != nullptr && request->show_mode == 2) return kOk;
    return GetHorizontalScrollForCell(start, end, request, answer, index);
  }
  if (cell != nullptr) return cell->GetHorizontalScrollToShow(start, end, request, answer);
  // The caret's cell is brought in whole, a unit of gap on the right unless it ends the row.
  const int32_t e = index + 1 < cell_count_ ? canvases()->Metrics().unit : 0;
  const int32_t a = boundaries_[index];
  const int32_t b = boundaries_[index + 1];
  int32_t l = 0, r = 0, first = 0, last = 0;
  result = GetHorizontalSpan(0, &l, &r, &first, &last);
  if (result != kOk) return result;
  // Negative distances bring in a cell cut at the left, positive ones a cell cut at the right. The
  // kind written back records which side it was.
  if (a < l) {
    answer->distance = a - l;
    answer->kind = 2;
  } else if (b + e > r) {
    // The move stops where the cell's left edge meets the window's. With a window 0..100 and a
    // cell 80..220 the distance is 80 and not 120, so the cell's start stays in view.
    answer->distance = std::min(b + e - r, a - l);
    answer->kind = 1;
  }
  return kOk;
}

// Works out the sideways move that shows a whole cell for a selection across cells. The kind on
// entry chooses the reference: 0 for the present window, 1 and 2 for the empty spans
// GetHorizontalSpan gives at the row's two ends.
QRESULT DRowBlock::GetHorizontalScrollForCell(int32_t start, int32_t end,
                                              const DShowRequest* request,
                                              DHorizontalShowAnswer* answer,
                                              int32_t index) const {
  if (answer == nullptr) return viewErrOutOfMemory;
  if (index < 0 || index >= cell_count_) return viewErrBadArgument;
  int32_t l = 0, r = 0, first = 0, last = 0;
  QRESULT result = GetHorizontalSpan(answer->kind, &l, &r, &first, &last);
  if (result != kOk) return result;
  const int32_t a = boundaries_[index];
  const int32_t b = boundaries_[index + 1];
  const int32_t w = b - a;
  const int32_t v = answer->width;
  const int32_t e = index + 1 < cell_count_ ? canvases()->Metrics().unit : 0;
  const bool forward =
      request == nullptr || IsForwardMode(request->active_mode, DRange{start, end});
  // A cell wider than the window shows from the end the caret is at.
  int32_t d = 0;
  if (answer->kind == 2 || (answer->kind == 0 && a < l)) {
    d = a - l;
    // With a window 100..200 and a cell 20..180, lining up the left edges takes -80. Going
    // forwards the cell's end matters more, so the distance becomes -80 - 100 + 160 = -20 and the
    // window shows 80..180.
    if (forward && v < w + e) d = d - v + w + e;
  } else if (answer->kind == 1 || (answer->kind == 0 && b > r)) {
    d = b - r + e;
    // The mirrored case: a cell 150..310 needs 110 to show its end, but going backwards its start
    // comes first and the distance falls to 50, which puts the window's left side at 150.
    if (!forward && v < w + e) d -= w + e - v;
  }
  answer->distance = d;
  return kOk;
}

// Finds how far to scroll vertically so that the selection's active end shows. A laid-out cell
// answers for itself, a selection across cells is answered by the row, and a cell out of view is
// built to be asked. LocateOffset then decides whether a distance or a new first position is
// returned.
QRESULT DRowBlock::GetVerticalScrollToShow(int32_t start, int32_t end,
                                           const DShowRequest* request, DShowAnswer* answer) {
  if (answer == nullptr || request == nullptr) return viewErrBadArgument;
  QRESULT result = MeasureRow();
  if (result == kOk) result = SyncScrollFromTop();
  if (result != kOk) return result;
  const int32_t active = GetActivePosition(DRange{start, end}, request);
  int32_t cell_start = 0, cell_end = 0, index = 0;
  DViewBlock* cell = nullptr;
  result = GetCellAt(active, &cell_start, &cell_end, &cell, &index);
  if (result != kOk) return result;
  if (index < 0 || index >= cell_count_ || cell_end <= cell_start) {
    answer->distance = 0;
    return kOk;
  }
  const bool leaves = SelectionLeavesRange(start, end, cell_start, cell_end);
  // The helpers below change kind and room to ask a cell in its own terms. The entry values are
  // put back before LocateOffset, which judges the distance by them.
  const DShowAnswer entry = *answer;
  if (leaves && !(request->show_mode == 1 && answer->kind == 0 && window_.height > 0)) {
    result = GetVerticalScrollForCaret(start, end, request, answer);
  } else if (cell != nullptr && window_.height > 0) {
    result = cell->GetVerticalScrollToShow(start, end, request, answer);
    const int32_t d = answer->distance;
    if (result == kOk && d != kViewUnset && d < 0 && -d <= entry.room) {
      // The cells above the caret's are made ready for the move; the cell's distance stands.
      int32_t step = 0;
      bool stop = false;
      result = GetScrollStep(2, kAxisVertical, d, &step, &stop, active);
    }
  } else {
    // With no side given, a row at offset 0 is taken as lying below the window, kind 1, and one
    // scrolled further as lying above, kind 2.
    if (answer->kind == 0) answer->kind = window_.content_y == 0 ? 1 : 2;
    result = answer->kind == 2
                 ? ShowAbove(start, end, request, answer)
                 : ForwardToCell(start, end, request, answer, index, cell_start, cell_end);
  }
  if (result != kOk) return result;
  answer->kind = entry.kind;
  answer->room = entry.room;
  answer->may_jump = entry.may_jump;
  return LocateOffset(answer);
}

// Treats the row as a whole. Going backwards, an offset of 30 gives -30. Going forwards, a row 80
// high at offset 10 with a window of 40 and a unit of 1 gives 80 - 10 - 40 + 1 = 31. If the wanted
// end already shows, the move fills spare height from the other side.
QRESULT DRowBlock::GetVerticalScrollForCaret(int32_t start, int32_t end,
                                             const DShowRequest* request, DShowAnswer* answer) {
  if (answer == nullptr) return viewErrOutOfMemory;
  if (request == nullptr) return viewErrBadArgument;
  const int32_t e = IsLastRow() ? 0 : canvases()->Metrics().unit;
  const int32_t h = answer->height;
  QRESULT result = kOk;
  int32_t d = 0;
  bool up = false;
  if (!IsForwardMode(request->active_mode, DRange{start, end})) {
    if (IsTopHidden()) {
      if (window_.content_y == kViewUnset) result = LayOutFromBottom(-answer->room);
      d = -window_.content_y;
      up = true;
    } else if (CanShowBelow(h)) {
      result = MeasureRow();
      d = std::min(height_ + e, h) - window_.height;
    }
  } else if (IsBottomHidden()) {
    result = MeasureRow();
    d = height_ - window_.content_y - window_.height + e;
  } else if (CanShowAbove(h)) {
    if (window_.content_y == kViewUnset) result = LayOutFromBottom(-answer->room);
    // A window of 40 with 100 available, a row 80 high and a unit of 1 gives 40 - min(99, 80) =
    // -40: the rest of the row is brought in from above.
    d = window_.height - std::min(h - e, height_);
    up = true;
  }
  if (result != kOk) return result;
  answer->distance = d;
  if (up && d < 0 && -d <= answer->room) {
    // The cells above are made ready for the move; the distance stands.
    int32_t step = 0;
    bool stop = false;
    result = GetScrollUpStep(2, d, &step, &stop, kViewUnset);
  }
  return result;
}

QRESULT DRowBlock::ShowAbove(int32_t start, int32_t end, const DShowRequest* request,
                             DShowAnswer* answer) {
  if (answer == nullptr || request == nullptr) return viewErrBadArgument;
  const int32_t m = row_margin_;
  const int32_t h = answer->height;
  const int32_t active = GetActivePosition(DRange{start, end}, request);
  QRESULT result = kOk;
  // Only a row whose window shows nothing of it but what lies above is laid out from its
  // bottom: one the window cuts keeps the place it is scrolled to.
  if (pending_.Count() == 0 && window_.height == 0 && IsTopHidden()) {
    // The negated height meets the rule that LayOutFromBottom takes no positive distance.
    result = LayOutFromBottom(-(h == 0 ? m + 1 : h));
    if (result != kOk) return result;
  }
  // Saved here because AskCellToShow changes the room in the answer, while the test below needs
  // the row's own.
  const int32_t room = answer->room;
  DViewBlock* cell = nullptr;
  std::unique_ptr<DViewBlock> made;
  // A cell already waiting in the pending list is preferred, as it was prepared for coming in from
  // above. Otherwise one is built for this question and freed on return.
  if (pending_.FindByPosition(active, &cell, nullptr) != kOk) {
    int32_t cell_start = 0, cell_end = 0, index = 0;
    result = GetCellAt(active, &cell_start, &cell_end, nullptr, &index);
    if (result == kOk) result = MakePlacedCell(index, cell_start, cell_end, &made);
    if (result != kOk) return result;
    cell = made.get();
  }
  result = AskCellToShow(cell, start, end, request, answer, window_.height - m);
  if (h == 0) pending_.DeleteAll();
  if (result != kOk || answer->distance == kViewUnset) return result;
  if (answer->distance < 0 && -answer->distance <= room) {
    int32_t step = 0;
    bool stop = false;
    result = GetScrollStep(2, kAxisVertical, answer->distance, &step, &stop, active);
  }
  return result;
}

// Asks a cell of a row that comes in from below. The cell's own distance lacks the row's top
// margin and does not know what the window already shows: with a margin of 2 and nothing shown, 20
// in the cell is 22 for the row.
QRESULT DRowBlock::ForwardToCell(int32_t start, int32_t end, const DShowRequest* request,
                                 DShowAnswer* answer, int32_t index, int32_t cell_start,
                                 int32_t cell_end) {
  if (answer == nullptr) return viewErrBadArgument;
  std::unique_ptr<DViewBlock> made;
  QRESULT result = MakePlacedCell(index, cell_start, cell_end, &made);
  if (result != kOk) return result;
  return AskCellToShow(made.get(), start, end, request, answer, row_margin_ - window_.height);
}

QRESULT DRowBlock::AskCellToShow(DViewBlock* cell, int32_t start, int32_t end,
                                 const DShowRequest* request, DShowAnswer* answer,
                                 int32_t shift) {
  // The cell has less room than the row by the margin, and more by the height already shown. The
  // caller restores the row's value afterwards.
  answer->room = std::max(0, answer->room - row_margin_ + window_.height);
  QRESULT result = cell->GetVerticalScrollToShow(start, end, request, answer);
  if (result != kOk) return result;
  if (answer->distance == kViewUnset) {
    // Far off: the row is shown from its top.
    answer->first_position = start_;
    answer->first_offset = 0;
    answer->walk_up = 0;
    return kOk;
  }
  answer->distance += shift;
  return kOk;
}

// Keeps a distance that fits the room, or one that may not be replaced, and clears the first
// position. A longer one is turned into a text position to show from, and the distance becomes
// kViewUnset to say so. Exactly one of the two forms is in force on return.
QRESULT DRowBlock::LocateOffset(DShowAnswer* answer) {
  if (answer == nullptr) return viewErrBadArgument;
  const int32_t d = answer->distance;
  // A new first position chosen below stands as it was chosen.
  if (d == kViewUnset) return kOk;
  if (answer->may_jump == 0 || std::abs(d) <= answer->room) {
    answer->first_position = answer->first_offset = kViewUnset;
    answer->walk_up = 0;
    return kOk;
  }
  answer->walk_up = 0;
  QRESULT result = MeasureRow();
  if (result != kOk) return result;
  const int32_t h = answer->height;
  const int32_t cy = window_.content_y == kViewUnset ? 0 : window_.content_y;
  auto at = [&](int32_t y) { return PositionAtOffset(y, &answer->first_position, &answer->first_offset); };
  // For a window that begins above this row: the place is the row's start, and walk_up says how
  // many pixels to go up from there.
  auto from_start = [&](int32_t walk) {
    answer->first_position = start_;
    answer->first_offset = 0;
    answer->walk_up = walk;
    return kOk;
  };
  if (answer->kind == 1) {
    result = d < h ? from_start(h - d) : at(d - h);
  } else if (answer->kind == 2) {
    result = at(std::max(0, d + height_));
  } else if (d < 1) {
    result = at(std::max(0, d + cy));
  } else if (window_.height + cy + d >= h) {
    result = at(window_.height - h + cy + d);
  } else {
    result = from_start(h - d - window_.height);
  }
  answer->distance = kViewUnset;
  return result;
}

// ---- Edits.

QRESULT DRowBlock::ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                                     DViewBlock* child) {
  // Called by a block inside a cell while that cell handles an edit. The parent moves the content
  // first; only when that worked is the shift noted here, and ApplyCellChange applies it to the
  // row once the cell returns.
  if (child == nullptr || parent_ == nullptr) return viewErrBadArgument;
  QRESULT result = parent_->ShiftContentBelow(y, height, distance, this);
  if (result == kOk) result = SetPendingShift(y, height, distance, 0, distance, 0, child);
  return result;
}

QRESULT DRowBlock::GetChangedCells(const DStoryChange* change, DViewBlock** first_cell,
                                   DViewBlock** last_cell, int32_t* first_index,
                                   int32_t* last_index) {
  if (change == nullptr || first_cell == nullptr || last_cell == nullptr ||
      first_index == nullptr || last_index == nullptr) {
    return viewErrBadArgument;
  }
  *first_cell = *last_cell = nullptr;
  // Ranges are half-open, so a deletion's last touched position is one before its end. A plain
  // insertion has no old text and uses its start for both ends.
  const int32_t last = change->old_end > change->old_start ? change->old_end - 1 : change->old_end;
  // Laid-out cells answer from the ranges they held before the change; the others from the
  // model, which holds the text after it.
  const int32_t ends[2] = {change->old_start, last};
  const int32_t now[2] = {change->new_start, std::max(change->new_start, change->new_end - 1)};
  DViewBlock** cells[2] = {first_cell, last_cell};
  int32_t* indexes[2] = {first_index, last_index};
  for (int k = 0; k < 2; ++k) {
    uint32_t at = 0;
    if (visible_.FindByPosition(ends[k], cells[k], &at) == kOk) {
      *indexes[k] = first_shown_ + static_cast<int32_t>(at);
      continue;
    }
    *cells[k] = nullptr;
    uint32_t index = 0;
    // The position is clamped into the row, so that a change reaching past it still names one of
    // its cells.
    QRESULT result = context_->model->GetCellIndexAt(
        story_, static_cast<uint32_t>(std::clamp(now[k], start_, std::max(start_, end_ - 1))),
        static_cast<uint32_t>(level_), &index);
    // The index is capped at cell_count_, which is one past the last cell. The loops that clear
    // heights test for that themselves.
    if (result != kOk) return result;
    *indexes[k] = static_cast<int32_t>(std::min<uint32_t>(index, static_cast<uint32_t>(cell_count_)));
  }
  if (*last_index < *first_index) std::swap(*first_index, *last_index);
  return kOk;
}

// Moves the row's end and the laid-out cells behind the change. The second test spares the cell an
// insertion falls in: for text inserted at 14, a cell starting at 14 receives the change itself,
// while one starting at 19 is shifted.
QRESULT DRowBlock::ShiftCellsAfter(const DStoryChange* change) {
  end_ += change->length_change;
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    if (result == kOk && cell->start() >= change->old_end && cell->start() > change->old_start) {
      result = cell->ShiftPositions(change->length_change);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

// Takes an edit in place where it can. viewErrChangeNotAbsorbed tells the caller that the row must
// be laid out again. Text changed before the row only shifts its positions.
QRESULT DRowBlock::OnDataChange(const DStoryChange* change) {
  if (change == nullptr) return viewErrBadArgument;
  // Cells kept for placing hold the ranges before the change.
  pending_.DeleteAll();
  if (change->old_start < start_) return ShiftPositions(change->length_change);
  // Without a place in the window there is nothing to move: the row is laid out again.
  if (window_.content_y == kViewUnset || height_ == kViewUnset || parent_ == nullptr) {
    return viewErrChangeNotAbsorbed;
  }
  DViewBlock* first_cell = nullptr;
  DViewBlock* last_cell = nullptr;
  int32_t first_index = 0, last_index = 0;
  QRESULT result = GetChangedCells(change, &first_cell, &last_cell, &first_index, &last_index);
  // A change whose ends the model no longer places in this table's cells (a paragraph broken
  // off before a table at its story's start) is laid out again by the table.
  if (result != kOk) return viewErrChangeNotAbsorbed;
  // Kept because RelayoutCells replaces height_, while FinishRowChange needs the old value to see
  // how far the bottom moved.
  const int32_t old_height = height_;
  // The direct way needs both ends in one laid-out cell and the cell's last position untouched. An
  // edit reaching the cell's end may join it with the next, so it goes through RebuildCells.
  if (first_cell != nullptr && first_cell == last_cell && change->old_end < first_cell->end()) {
    result = ShiftCellsAfter(change);
    for (int32_t i = first_index; result == kOk && i <= last_index && i < cell_count_; ++i) {
      result = ClearCellHeight(i);
    }
    if (result == kOk) result = ApplyCellChange(change, first_cell, first_index, old_height);
    return result;
  }
  return RebuildCells(change, first_index, last_index, old_height);
}

QRESULT DRowBlock::ShiftPositions(int32_t count) {
  // Cells kept for placing hold the ranges before the shift; they are made again.
  pending_.DeleteAll();
  return DViewBlockManager::ShiftPositions(count);
}

// Dropping the exact bit makes the next pass measure the cell. The stored height goes to 0 as
// well, so the old one cannot keep the row too tall.
QRESULT DRowBlock::ClearCellHeight(int32_t index) {
  if (index < 0 || index >= cell_count_) return viewErrBadArgument;
  heights_[index] = 0;
  flags_[index] &= ~kCellHeightExact;
  return kOk;
}

QRESULT DRowBlock::ApplyCellChange(const DStoryChange* change, DViewBlock* cell, int32_t index,
                                   int32_t old_height) {
  // A cell shown from its top stays shown from its top: text inserted at its start would
  // otherwise leave the cell's window on the first line after the insertion.
  const bool from_top = cell->window_record().content_y == 0 && change->old_start == cell->start();
  QRESULT result = cell->OnDataChange(change);
  if (result == kOk && from_top) {
    int32_t top = 0, content_y = 0, height = 0;
    CellWindowSpan(&top, &content_y, &height);
    result = PlaceAndGrowCell(cell, index, height);
  }
  if (result != kOk) return result;
  // Set only when a block in the cell called ShiftContentBelow while it handled the change above.
  if (shift_.child != nullptr) {
    // A table in the cell moved what lies below it through this row: the row's window
    // takes what the cell grew, and the row follows its height from there.
    const int32_t before = Bottom(window_);
    result = ApplyPendingShift();
    if (result != kOk) return result;
    const int32_t grown = Bottom(window_) - before;
    // The window has already taken up this growth, so the old height is raised by the same amount.
    // Otherwise FinishRowChange would move the content below a second time.
    return FinishRowChange(old_height == kViewUnset ? kViewUnset : old_height + grown, false);
  }
  if (cell->GetKnownHeight() != kViewUnset) {
    result = StoreCellHeight(index, cell);
    if (result != kOk) return result;
  }
  return FinishRowChange(old_height, false);
}

// Makes the touched cells again when an edit spans cells or reaches one not laid out. The checks
// run before positions are shifted or cells deleted, so a row refused by them still has its old
// ranges and blocks.
QRESULT DRowBlock::RebuildCells(const DStoryChange* change, int32_t first_index,
                                int32_t last_index, int32_t old_height) {
  // Cells are rebuilt in place only while the row keeps its range's shape: the same cells at
  // the same columns.  A change that ends at or past the row-end mark, or that leaves the
  // model a different row, lays the row out again through its table.
  if (change->old_end >= end_ - 1 || change->new_end >= end_ + change->length_change - 1) {
    return viewErrChangeNotAbsorbed;
  }
  uint32_t s = 0, e = 0;
  TapRecord record{};
  QRESULT result = context_->model->GetTableRowAt(story_, static_cast<uint32_t>(start_),
                                                  static_cast<uint32_t>(level_), &s, &e, &record);
  if (result != kOk) return result;
  // The model already holds the changed text while end_ does not, hence the added length.
  // Comparing in 64 bits keeps the model's unsigned values from being misread as negative.
  if (static_cast<int64_t>(s) != start_ || static_cast<int64_t>(e) != end_ + change->length_change ||
      CellCountOf(&record) != cell_count_ || cell_count_ <= 0) {
    return viewErrChangeNotAbsorbed;
  }
  std::vector<int32_t> boundaries(static_cast<size_t>(cell_count_) + 1);
  std::vector<uint32_t> flags(static_cast<size_t>(cell_count_));
  result = ComputeColumnBoundaries(&record, canvases(), level_, width_limit_, boundaries.data(),
                                   nullptr, flags.data());
  if (result != kOk) return result;
  for (int32_t i = 0; i <= cell_count_; ++i) {
    // The cells that stay were placed by these edges, so a single moved one means they no longer
    // fit.
    if (boundaries[static_cast<size_t>(i)] != boundaries_[i]) return viewErrChangeNotAbsorbed;
  }
  for (int32_t i = 0; i < cell_count_; ++i) {
    // Only the merge bit is compared. The stored flags also carry the exact-height bit, which the
    // fresh ones lack.
    if ((flags[static_cast<size_t>(i)] ^ flags_[i]) & kCellMergedBelow) return viewErrChangeNotAbsorbed;
  }
  result = ShiftCellsAfter(change);
  for (int32_t i = first_index; result == kOk && i <= last_index && i < cell_count_; ++i) {
    result = ClearCellHeight(i);
  }
  if (result != kOk) return result;
  // The shown cells the change touched are made again; those round them stay.
  const int32_t shown_first = first_shown_;
  int32_t from = kViewUnset, to = kViewUnset, left = 0, right = 0, cell_start = 0;
  if (shown_first != kViewUnset) {
    result = GetCellSpanInView(first_index, last_index, &from, &to, &left, &right, &cell_start);
    if (result != kOk) return result;
    const int32_t shown_last = first_shown_ + static_cast<int32_t>(visible_.Count()) - 1;
    if (from != kViewUnset && (from < shown_first || to > shown_last)) return viewErrChangeNotAbsorbed;
  }
  if (from == kViewUnset) {
    // No touched cell shows: a nested row with nothing but its margin in the window cannot
    // tell where its cells now end.
    if (level_ >= 2 && window_.height <= row_margin_ && window_.content_y != 0) {
      return viewErrChangeNotAbsorbedRow;
    }
    return FinishRowChange(old_height, false);
  }
  // Deletes from the last touched cell back, so the places of those still to go do not change. The
  // saved shown_first is used for the places, and LayOutCellsAcross sets first_shown_ again if the
  // front cell is among them.
  for (int32_t i = to; i >= from; --i) {
    result = visible_.DeleteAt(static_cast<uint32_t>(i - shown_first));
    if (result != kOk) return result;
  }
  int32_t top = 0, content_y = 0, height = 0;
  CellWindowSpan(&top, &content_y, &height);
  result = LayOutCellsAcross(from, cell_start, left, right, height,
                             static_cast<uint32_t>(from - shown_first));
  if (result != kOk) return result;
  return FinishRowChange(old_height, true);
}

QRESULT DRowBlock::RelayoutCells() {
  // The laid-out cells that know their height give it; the others are measured by blocks
  // made for it and deleted again.
  for (uint32_t k = 0; first_shown_ != kViewUnset && k < visible_.Count(); ++k) {
    DViewBlock* cell = nullptr;
    QRESULT result = visible_.GetAt(k, &cell);
    const int32_t index = first_shown_ + static_cast<int32_t>(k);
    // Cells whose height is already exact are left alone; the ones cleared by the edit get their
    // height from their block here, which saves measuring them again.
    if (result == kOk && index < cell_count_ && cell->GetKnownHeight() != kViewUnset &&
        (flags_[index] & kCellHeightExact) == 0) {
      result = StoreCellHeight(index, cell);
    }
    if (result != kOk) return result;
  }
  // Unset before measuring, since CellWindowSpan cuts cells by the row's height and the old one no
  // longer holds. After a failure it stays unset.
  height_ = kViewUnset;
  int32_t tallest = 0;
  // The empty keep range and the height of 0 mean that the blocks made here are freed once they
  // have been measured.
  QRESULT result = LayOutCellsInRange(&tallest, INT32_MIN, INT32_MAX, 0, 0, 0);
  if (result == kOk) height_ = GetOuterHeight(tallest);
  return result;
}

// Last step of an edit: remeasures the row, moves what lies below by the change in height, and
// brings the shown cells in line. The heights of touched cells must be cleared or stored before
// this.
QRESULT DRowBlock::FinishRowChange(int32_t old_height, bool redraw) {
  if (parent_ == nullptr) return viewErrBadArgument;
  QRESULT result = RelayoutCells();
  if (result != kOk) return result;
  const int32_t m = row_margin_;
  const int32_t top = window_.y - window_.content_y;
  const int32_t bottom = Bottom(window_);
  // The row's new bottom and the old one as far as the window showed it.
  const int32_t now = top + height_;
  const int32_t was = old_height == kViewUnset ? bottom : std::min(top + old_height, bottom);
  // With a row from 20 to 60 that grows from 40 to 50 high, was is 60 and now is 70. With 6 pixels
  // of room below, the window grows by 6 and the last 4 lines of the row stay hidden. A shrinking
  // row gives a negative move, which the room does not limit.
  if (now != was) {
    int32_t room = 0;
    result = parent_->GetRoomBelow(was, &room);
    if (result != kOk) return result;
    room = std::max(0, room);
    // The row's window follows its height in place in a top-level table.  A nested row moves
    // its cell and the rows round that cell, and a row that would end above the window's top
    // leaves nothing of it to show: those are laid out again by their table, which reads the
    // row's old height.
    if (old_height == kViewUnset || now <= window_.y + m) {
      height_ = old_height;
      return viewErrChangeNotAbsorbed;
    }
    // The window grows no further than the room below it: a row cut by the window's bottom
    // keeps its window while it stays cut, and what lies below a row growing past the room
    // is pushed out of the window.
    const int32_t move = std::min(now - was, room);
    if (move != 0) {
      // The parent is asked before the records are resized, so a failure there leaves the row's
      // rectangles unchanged.
      result = parent_->ShiftContentBelow(was, room, move, this);
      if (result != kOk) return result;
      ResizeRecordEdge(kCanvasRecord, kEdgeBottom, move);
      ResizeRecordEdge(kWindowRecord, kEdgeBottom, move);
    }
  }
  result = FollowRowVertically();
  if (result == kOk && (now != was || redraw)) result = RedrawFrameAll(nullptr);
  return result;
}

// Carries a shift noted by ShiftContentBelow over to the row's own height and window. Its distance
// must not be negative.
QRESULT DRowBlock::ApplyPendingShift() {
  DViewBlock* cell = shift_.child;
  if (cell == nullptr || shift_.distance < 0) return viewErrBadArgument;
  int32_t index = 0;
  QRESULT result = GetCellAt(cell->start(), nullptr, nullptr, nullptr, &index);
  if (result == kOk && index >= 0 && index < cell_count_) result = StoreCellHeight(index, cell);
  if (result != kOk) return result;
  const int32_t known = cell->GetKnownHeight();
  if (known == kViewUnset) {
    height_ = kViewUnset;
  } else if (height_ != kViewUnset && GetOuterHeight(known) > height_) {
    height_ = GetOuterHeight(known);
  }
  // The row's window grows with the shift but not past old_end. With its bottom at 60 and a
  // distance of 15, an old_end of 100 allows 15 and one of 66 allows 6.
  const int32_t move = std::max(0, std::min(shift_.old_end - Bottom(window_), shift_.distance));
  const int32_t distance = shift_.distance;
  // The distance is copied out first. Clearing the record here keeps a later edit from applying
  // the same shift again.
  shift_ = DPendingShift{};
  ResizeRecordEdge(kCanvasRecord, kEdgeBottom, move);
  ResizeRecordEdge(kWindowRecord, kEdgeBottom, move);
  QRect strip{window_.x, Bottom(cell->window_record()) - distance, window_.width, distance};
  return RedrawFrameAll(&strip);
}

}  // namespace word
