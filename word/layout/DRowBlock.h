// DRowBlock: the block of one table row.  It turns the row's property record into pixel
// columns, lays out only the cells whose columns show (each a block manager over the cell's
// range, or a filler for a cell too narrow for text or continuing a vertical merge), learns the
// row's height from the cells' heights, kept per cell, draws the margins, rules and the top
// border that joins it to the row above, routes the stylus and the caret to its cells and
// scrolls sideways cell by cell.  Rows of a top-level table keep their real column widths and
// may be wider than the window; rows of a nested table are shrunk to their cell.
#pragma once

#include <cstdint>
#include <memory>

#include "word/layout/DCursor.h"
#include "word/layout/DViewBlockManager.h"

namespace word {

struct TapRecord;

// Cell flags kept by a row.
enum : uint32_t {
  kCellMergedBelow = 1,  // the cell continues a vertical merge
  kCellHeightExact = 2,  // its stored height is its content's height
};

class DRowBlock : public DViewBlockManager, public ICursorHelper {
 public:
  DRowBlock() = default;
  ~DRowBlock() override;

  // Pixel boundaries (count + 1) of the row record's cells, the heights zeroed and the merge
  // flags set; the offset places the row by its alignment inside the width limit (the view
  // width when unset) and a nested row is shrunk round-robin to the limit.
  static QRESULT ComputeColumnBoundaries(const TapRecord* record, DCanvasManager* canvases,
                                         int32_t level, int32_t width_limit, int32_t* boundaries,
                                         int32_t* heights, uint32_t* flags);
  // The record's cell count, within 0 .. 64.
  static int32_t CellCountOf(const TapRecord* record);
  // Whether drags and taps select (document states other than viewing).
  static bool SelectingState(const DViewContext* context);

  virtual QRESULT InitRow(uint32_t story, int32_t start, int32_t end, int32_t level,
                          int32_t width_limit, int32_t left, const TapRecord* record,
                          const int32_t* table_end, DViewContext* context,
                          IMidBlockShifter* parent, void* owner);
  QRESULT GetCellExtent(int32_t* left, int32_t* right) const;
  virtual QRESULT SetUpperExtent(int32_t left, int32_t right);
  QRESULT GetCellBoundaries(int32_t* buffer) const;
  QRESULT GetCellFlags(uint32_t* buffer) const;
  QRESULT GetCellAt(int32_t position, int32_t* start, int32_t* end, DViewBlock** cell,
                    int32_t* index);
  QRESULT GetCellByIndex(int32_t index, int32_t* start, int32_t* end, DViewBlock** cell);
  int32_t GetCellLeftMargin(int32_t index) const;
  int32_t GetCellRightMargin(int32_t index) const;
  int32_t GetOuterHeight(int32_t content_height) const { return content_height + 2 * row_margin_; }
  int32_t GetRowMargin() const { return row_margin_; }
  // The first and last index of the cells whose text columns show, unset when none does.
  QRESULT GetShownCellRange(int32_t* first, int32_t* last, int32_t extra) const;
  // The shown part of the cells first .. last: its first and last index, its content x span
  // within the window and the range start of its first cell; unset when none of them shows.
  QRESULT GetCellSpanInView(int32_t first, int32_t last, int32_t* shown_first,
                            int32_t* shown_last, int32_t* left, int32_t* right,
                            int32_t* first_start);
  // A span across the row and the cells of it: kind 0 the shown span (content x to content x
  // + window width) and the shown cells, kind 1 all 0, kind 2 the row's end (the width limit
  // when set, else the last boundary) as both edges, the cell count as both indexes.
  QRESULT GetHorizontalSpan(int32_t kind, int32_t* left, int32_t* right, int32_t* first,
                            int32_t* last) const;
  // The row's top lies above the window (or the content y is unset).
  bool IsTopHidden() const {
    return window_.content_y == kViewUnset || window_.content_y >= 1;
  }
  // Some of the row lies below the window; so when its height is unknown.
  bool IsBottomHidden() const {
    if (window_.content_y == kViewUnset) return false;
    return height_ == kViewUnset || window_.content_y + window_.height < height_;
  }
  // Whether showing down to a y below the window's top would want more of the row than its
  // window shows: only while the row's top shows.
  bool CanShowBelow(int32_t y) const;
  // Whether a shown cell reaches below the window (its height not exact or past the window).
  bool HasCellBelowView() const;
  // Whether showing a height up from the window's bottom would want more of the row above it:
  // only while the row's bottom shows.
  bool CanShowAbove(int32_t y) const;
  // The position and offset at a content y of the row: the row's range scaled by its height.
  QRESULT PositionAtOffset(int32_t y, int32_t* position, int32_t* offset) const;
  // A distance beyond the answer's room becomes a new first visible position in the row.
  QRESULT LocateOffset(DShowAnswer* answer);
  // The index of the cell under a content x: the first whose right boundary lies beyond it,
  // else the last; -1 without cells.
  int32_t CellIndexAtX(int32_t content_x) const;
  virtual QRESULT SnapToCell(int32_t* x);
  QRESULT SelectCellsTo(int32_t position);
  // The cell under the point among the shown ones; one not laid out is made for the caller,
  // who deletes it when made is set.
  QRESULT GetCellAtX(const QPoint* point, DViewBlock** cell, bool* made, int32_t* index);

  // View-block operations.
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  QRESULT Offset(int32_t record, int32_t axis, int32_t distance) override;
  QRESULT Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) override;
  QRESULT GetFirstVisible(int32_t* position, int32_t* offset) override;
  QRESULT GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                             int32_t margin) override;
  QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance, bool* stop,
                        int32_t stop_position) override;
  QRESULT GetHorizontalOverflow(int32_t distance, int32_t* overflow) override;
  QRESULT IsTallerThan(int32_t pixels, bool* taller) override;
  QRESULT GetHeight(int32_t* height, bool keep_pixels) override;
  QRESULT RepaintRect(const QRect* rect) override;
  QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                 int32_t width, int32_t height, int32_t* visibility) override;
  QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                    DHorizontalShowAnswer* answer) override;
  QRESULT GetVerticalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                  DShowAnswer* answer) override;
  QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) override;
  QRESULT ShowAbove(int32_t start, int32_t end, const DShowRequest* request,
                    DShowAnswer* answer) override;
  QRESULT OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) override;
  // From the caret's cell towards the row's start (end), cell by cell until one moves it;
  // extended moves stay in the caret's cell.
  QRESULT MoveCaretBackward(int32_t direction, uint32_t flags, bool* done,
                            int32_t* end_word) override;
  QRESULT MoveCaretForward(int32_t direction, uint32_t flags, bool* done,
                           int32_t* end_word) override;
  QRESULT ShowCaret(int32_t position) override;
  QRESULT OnDataChange(const DStoryChange* change) override;
  QRESULT ShiftPositions(int32_t count) override;
  QRESULT GetSelectionEdge(int32_t direction, uint32_t flags, DRange* range,
                           int32_t* position) override;
  // The active end of a range as the request picks it, kept in the row and off its row-end
  // mark (the caret never rests there).
  int32_t GetActivePosition(const DRange& range, const DShowRequest* request) const override;
  QRESULT ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                            DViewBlock* child) override;
  QRESULT EraseBelowBlocks(const QRect* clip) override;
  QRESULT PlacePendingBlocks() override;
  QRESULT ApplyPendingShift() override;
  uint32_t GetInitialCapacity() override {
    return cell_count_ > 0 ? static_cast<uint32_t>(cell_count_) : 1;
  }

  // ICursorHelper, for a caret the row draws in a cell that shows no text.
  QRESULT RestoreCaretArea(const QRect* rect) override;
  QRESULT GetClipRect(QRect* rect) override;

  // Drawing of the row's own area: parts 1 top, 2 columns, 4 bottom.
  QRESULT DrawFrame(const QRect* clip, uint32_t parts);
  QRESULT DrawTopBorder(const QRect& rect, const QRect* clip);
  QRESULT FillLeftOfCells(const QRect* clip);
  QRESULT FillRightOfCells(const QRect* clip);
  QRESULT RedrawFrameAll(const QRect* clip);

  int32_t cell_count() const { return cell_count_; }
  int32_t first_shown() const { return first_shown_; }
  const int32_t* boundaries() const { return boundaries_.get(); }
  const uint32_t* cell_flags() const { return flags_.get(); }
  bool IsLastRow() const { return table_end_ != nullptr && *table_end_ == end_; }
  // The active position as a caret may rest on it: never on the row-end mark.
  int32_t ClampOffRowEnd(int32_t position) const {
    return position == end_ - 1 && end_ - 2 >= start_ ? end_ - 2 : position;
  }

 protected:
  // The text column of a cell in content x.
  int32_t ColumnStart(int32_t index) const { return boundaries_[index] + GetCellLeftMargin(index); }
  int32_t ColumnEnd(int32_t index) const {
    return boundaries_[index + 1] - GetCellRightMargin(index);
  }
  QRESULT CreateCellBlock(DViewBlock** block, int32_t index, int32_t cell_start, int32_t cell_end);
  // Gives the cell its records: its text column within the row's, and vertically the row's
  // window inside the row's margins.
  QRESULT PlaceCellBlock(DViewBlock* block, int32_t index);
  // The records PlaceCellBlock gives the cell of the index.
  void CellRecords(int32_t index, DViewRecord* window, DViewRecord* canvas) const;
  // Whether the block's records are those the cell of the index gets now.
  bool IsPlacedAsCell(const DViewBlock* block, int32_t index) const;
  // Whether a cell block holds a child kept from a question of its height.
  static bool HoldsKeptChild(DViewBlock* cell);
  // A cell block made and placed for a question, owned by the caller.
  QRESULT MakePlacedCell(int32_t index, int32_t cell_start, int32_t cell_end,
                         std::unique_ptr<DViewBlock>* cell);
  // Placed where the row's window cuts it and grown to the height.
  QRESULT PlaceAndGrowCell(DViewBlock* cell, int32_t index, int32_t height);
  // The cell's window rows as the row's records give them: its top y, its content y and
  // height.
  void CellWindowSpan(int32_t* top, int32_t* content_y, int32_t* height) const;
  // The range [start, end) of the cell of an index, walked through the model from the row's
  // start.
  QRESULT CellRangeByIndex(int32_t index, int32_t* start, int32_t* end);
  // The cell that begins at a position (viewErrNoLine at the row-end mark).
  QRESULT CellRangeFrom(int32_t position, int32_t* start, int32_t* end);
  // Every cell's content height, measured by a temporary block when its stored one is not
  // exact; the row's height then is the tallest plus the margins.  With a height (the window
  // height about to be laid out) the blocks of the shown columns, or of all columns when not
  // shown only, are kept pending for placing.
  QRESULT MeasureRow(bool shown_only = false, int32_t height = 0);
  // The cells whose text columns overlap the content x span [left, right) and whose stored
  // heights are not exact are measured (a pending cell where it waits, others by blocks made
  // for it); with a height that reaches past the row's top margin, the made ones whose
  // columns overlap [keep_left, keep_right) are kept pending.  The tallest is the largest
  // stored height of all cells.
  QRESULT LayOutCellsInRange(int32_t* tallest, int32_t left, int32_t right, int32_t keep_left,
                             int32_t keep_right, int32_t height);
  // A cell kept in the pending list, in the order of the cells.
  QRESULT KeepPendingCell(DViewBlock* cell);
  // The pending cell of the range, taken out of the list; null when there is none or when
  // it would have to be placed anew while it holds a child kept for growing down.
  QRESULT TakePendingCell(int32_t index, int32_t cell_start, int32_t cell_end, DViewBlock** cell);
  // After a change: the row's height from the stored heights, the laid-out cells giving
  // theirs when known and the others measured.
  QRESULT RelayoutCells();
  // Each shown cell's bottom moved to the row's inner bottom as the window shows it.
  QRESULT StretchCellsToRowHeight();
  QRESULT StoreCellHeight(int32_t index, DViewBlock* cell);
  QRESULT ClearCellHeight(int32_t index);
  // The cells from the first (beginning at cell_start) whose text columns overlap the content
  // x span [left, right) are made, inserted into the visible
  // list from the insert index on, placed and laid out down to the height.
  QRESULT LayOutCellsAcross(int32_t first, int32_t cell_start, int32_t left, int32_t right,
                            int32_t height, uint32_t insert);
  // The cell grown down to the height; a whole height it reaches is stored.
  QRESULT LayOutCell(DViewBlock* cell, int32_t index, int32_t height);
  // Edits: the cells holding the change's ends (null when not laid out) and the indexes of
  // the first and last cell it touches.
  QRESULT GetChangedCells(const DStoryChange* change, DViewBlock** first_cell,
                          DViewBlock** last_cell, int32_t* first_index, int32_t* last_index);
  // The range's end and the visible cells after the change move by its length.
  QRESULT ShiftCellsAfter(const DStoryChange* change);
  // A change wholly inside one laid-out cell: the cell takes it, the row follows its height.
  QRESULT ApplyCellChange(const DStoryChange* change, DViewBlock* cell, int32_t index,
                          int32_t old_height);
  // A change across cells of a row that keeps its cells and columns: the touched cells that
  // show are made again.
  QRESULT RebuildCells(const DStoryChange* change, int32_t first_index, int32_t last_index,
                       int32_t old_height);
  // The row measured again and its window's bottom moved to its new height (as far as the
  // parent has room), what lies below moved with it; the cells follow.  The frame is drawn
  // again when the height changed or when asked (cells made again).
  QRESULT FinishRowChange(int32_t old_height, bool redraw);
  // Edge moves: each clamps the distance in place to what the row allows and moves the
  // window record's edge.  Vertical ones leave the cells to follow; sideways ones walk the
  // cells at that edge.
  QRESULT GrowTop(int32_t* distance);
  QRESULT GrowBottom(int32_t* distance);
  QRESULT HideVertical(int32_t* distance);
  QRESULT RevealLeft(int32_t* distance, int32_t canvas_distance);
  QRESULT RevealRight(int32_t* distance, int32_t canvas_distance);
  QRESULT HideLeft(int32_t* distance, int32_t canvas_distance);
  QRESULT HideRight(int32_t* distance, int32_t canvas_distance);
  // After the window record's side edge moved out: the edge's cell grows to it, the cells that
  // came in are laid out beside it, the kept ones draw their text again, the frame is drawn.
  QRESULT RevealCellsAtEdge(int32_t edge, int32_t canvas_distance);
  // After the side edge moved in: the edge's cell shrinks to it, cells that left are deleted.
  QRESULT TrimCellsAtEdge(int32_t edge, int32_t canvas_distance);
  // How far a cell's copy edge moves when the row's moves by the distance: the part of the
  // moved strip of the row's copy inside the cell's text column.
  int32_t GetCellRevealAmount(int32_t index, int32_t edge, int32_t distance) const;
  // A downward move limited to what lies below the window.
  int32_t ClampRevealBelow(int32_t distance) const;
  // The strip of the window record an outward edge move uncovered (empty for inward moves).
  QRect GetEdgeStrip(int32_t edge, int32_t distance) const;
  // Steps: sideways within the row's width, upward to the row's top, downward as the unit
  // allows (a page keeps a line of the table's last row in view).
  void GetHorizontalScrollStep(int32_t wanted, int32_t* distance, bool* stop) const;
  // Upward, not above the row's top.  The cells are made ready for the move: each shown cell
  // is asked for its own step, and a row of which no more than its bottom margin lies below
  // the window's top is laid out from its bottom and its pending cells asked.
  QRESULT GetScrollUpStep(int32_t unit, int32_t wanted, int32_t* distance, bool* stop,
                          int32_t stop_position) override;
  int32_t ClampVerticalMove(int32_t unit, int32_t wanted);
  // Content y from the first visible position when it is not known.
  QRESULT SyncScrollFromTop();
  // The row measured and its records' content y set so that their bottoms are the row's; the
  // pending cells placed there.
  QRESULT LayOutFromBottom(int32_t distance);
  // The shown columns' cell blocks made, placed and grown to the row's window afresh.
  QRESULT LayOutShownCells();
  // Each shown cell's edges moved to follow the row's window; the rows of a cell its content
  // does not reach are erased.
  QRESULT FollowRowVertically();
  QRESULT EraseBelowCells(const QRect* clip);
  QRESULT MoveCaretThroughCells(int32_t direction, uint32_t flags, bool* done, int32_t* end_word,
                                bool forward);
  // A forward move that found nothing shown to the row's end (the rest of the last cell's
  // text is hidden) stops at the last cell's mark instead of leaving the row.
  QRESULT StopAtLastCellEnd(int32_t position, bool* done);
  QRESULT MoveCaretInCell(int32_t direction, uint32_t flags, bool* done, int32_t* end_word);
  int32_t GetCaretColumn();
  // The caret at the top of a filler cell's text column, one line tall: such a cell (a
  // continuing merge, a cell too narrow for text) still holds at least its cell mark.
  QRESULT PlaceCaretInFiller(DViewBlock* cell, int32_t index);
  // Whether the selection's ranges all lie in [start, end).
  QRESULT SelectionWithin(int32_t start, int32_t end, bool* within);
  // Whether a range of the selection, as a caller asks about it, reaches outside a cell.
  static bool SelectionLeavesRange(int32_t start, int32_t end, int32_t cell_start,
                                   int32_t cell_end);
  // Showing a selection that leaves its cell: the sideways move that brings the whole cell of
  // the index in, a unit of gap after it unless it ends the row.
  QRESULT GetHorizontalScrollForCell(int32_t start, int32_t end, const DShowRequest* request,
                                     DHorizontalShowAnswer* answer, int32_t index) const;
  // Showing a selection that leaves its cell: the row's move that shows it from the end that
  // is not active.
  QRESULT GetVerticalScrollForCaret(int32_t start, int32_t end, const DShowRequest* request,
                                    DShowAnswer* answer);
  // A cell below the row's window answers through a block made for it at the window's top.
  QRESULT ForwardToCell(int32_t start, int32_t end, const DShowRequest* request,
                        DShowAnswer* answer, int32_t index, int32_t cell_start, int32_t cell_end);
  // The caret's cell answers with the answer's room as the row's window leaves it for the
  // cell; the shift takes the cell's distance to the row's window.
  QRESULT AskCellToShow(DViewBlock* cell, int32_t start, int32_t end,
                        const DShowRequest* request, DShowAnswer* answer, int32_t shift);

  std::unique_ptr<int32_t[]> boundaries_;
  std::unique_ptr<int32_t[]> heights_;
  std::unique_ptr<uint32_t[]> flags_;
  int32_t cell_count_ = 0;
  int32_t cell_margin_ = 0;
  int32_t row_margin_ = 0;
  const int32_t* table_end_ = nullptr;
  int32_t width_limit_ = 0;
  int32_t upper_left_ = kViewUnset;
  int32_t upper_right_ = kViewUnset;
  int32_t first_shown_ = kViewUnset;  // the cell index of the first visible cell block
  int32_t caret_cell_ = 0;  // the index of the filler cell the row drew the caret in
};

}  // namespace word
