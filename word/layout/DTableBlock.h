// DTableBlock: the block of one table of a story or of a cell, a block manager whose children
// are its rows: a row block per row whose row-end mark shows, one filler row per run of hidden
// rows.  It makes the row for a position, joins the top border of a row to the extent of the
// row above, answers row geometry from the model for rows that are not laid out, hands a tap
// on a cell that continues a vertical merge to the row where the merge begins, and turns
// extended caret moves and drags across cells into selections of rectangles of cells (one
// range per row) or, from outside the table, of whole rows.
#pragma once

#include <cstdint>
#include <vector>

#include "word/layout/DViewBlockManager.h"
#include "word/model/PropertyConversion.h"

namespace word {

class DRowBlock;

class DTableBlock : public DViewBlockManager {
 public:
  DTableBlock();
  ~DTableBlock() override = default;

  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  uint32_t GetInitialCapacity() override { return level_ == 1 ? 8 : 4; }
  QRESULT CreateBlockAt(DViewBlock** block, int32_t position) override;
  QRESULT OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT GetAnchor(int32_t* position, DViewBlock* block) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) override;
  QRESULT OnDataChange(const DStoryChange* change) override;
  QRESULT FindChangedBlocks(const DStoryChange* change, DViewBlock** first, DViewBlock** last,
                            bool* starts_above, bool* ends_above, bool* single) override;
  QRESULT GetChangeStart(const DStoryChange* change, DViewBlock* child, int32_t* position,
                         int32_t* offset, int32_t* y) override;
  // A change laid out wholly above the window: the table is laid out again by its parent.
  QRESULT RefuseInPlaceRelayout() override { return viewErrChangeNotAbsorbed; }
  bool MovesContentOnChange() const override { return true; }
  QRESULT ShiftPositions(int32_t count) override;
  QRESULT ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                            DViewBlock* child) override;
  QRESULT FillBottom(int32_t distance) override;

  // The row holding a position: its range, cell count, pixel boundaries (count + 1) and cell
  // flags, from its laid-out block when there is one, else from the model.  Each output may be
  // null; the arrays are only filled when the count is not 0.
  QRESULT GetRowGeometry(int32_t position, int32_t* row_start, int32_t* row_end,
                         int32_t* cell_count, std::vector<int32_t>* boundaries,
                         std::vector<uint32_t>* flags, DRowBlock** row);
  QRESULT GetCellRangeAt(int32_t position, DRowBlock* row, int32_t* cell_start,
                         int32_t* cell_end, int32_t* cell_index);
  // From the row under the point upwards, the first row that claims the stylus-down.
  QRESULT HitTestUpward(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled);
  // From the given row up to the row where a vertical merge under the point's x begins.
  QRESULT FindMergeStartRow(const QPoint* point, DRowBlock** row, bool* made);
  // A position moved out of a run that is not shown, in the direction.
  QRESULT SkipHiddenRun(int32_t* position, bool forward);

  int32_t column_span_start() const { return span_start_; }
  int32_t column_span_end() const { return span_end_; }

 protected:
  // The laid-out row (not a filler row) holding a position, or null.
  DRowBlock* LaidOutRowAt(int32_t position) const;
  QRESULT RowEndShown(int32_t row_end, bool* shown);
  // Joins the new block's top border to the row above it, or the row below to it.
  QRESULT JoinBorders(DViewBlock* block);
  // The row block holding a position: laid out, or made for the caller (made set).
  QRESULT RowAt(int32_t position, DRowBlock** row, bool* made);
  // A row made for a question and placed at the table's window top (made set).
  QRESULT MakeRowAtTop(int32_t position, DRowBlock** row, bool* made);
  QRESULT ReadSelection(std::vector<DRange>* ranges);
  QRESULT ChangeSelection(const std::vector<DRange>& ranges, uint32_t kind, int32_t first,
                          int32_t last);
  // Extended moves.
  QRESULT ExtendByRow(int32_t direction, bool* done, int32_t* end_word);
  QRESULT MoveCaretInRow(int32_t direction, uint32_t flags, bool* done, int32_t* end_word);
  QRESULT ExtendCellSelection(int32_t direction, uint32_t flags, bool* done, int32_t* end_word);
  QRESULT ExtendSelectionVertically(int32_t direction, uint32_t flags, bool* done,
                                    int32_t* end_word);
  QRESULT ExtendSelectionHorizontally(int32_t direction, uint32_t flags, bool* done,
                                      int32_t* end_word);
  // The rectangle from the anchor's cell to the target's: one range per row.
  QRESULT SelectCellBlock(int32_t target, int32_t x, uint32_t kind, bool downward,
                          bool rightward, bool* single);
  // Which ranges of the present selection stay for a move to the target at x (count 0: none,
  // the walk starts at the anchor's row), and the row the walk continues from (unset: the
  // target lies within the block, cut back to its row).
  QRESULT GetColumnSelection(int32_t target, int32_t x, std::vector<DRange>* ranges,
                             uint32_t* count, int32_t* row_position);
  // The range of one row's cells between the fixed x and x (reversed by the caller for a
  // leftward block) and their count; the column span narrows to the cell under x.
  QRESULT GetCellsInColumnSpan(int32_t row_start, int32_t row_end, int32_t cell_count,
                               const std::vector<int32_t>& boundaries, int32_t x, DRange* range,
                               int32_t* cells);
  void IntersectColumnSpan(int32_t left, int32_t right);
  // Room for five more ranges (a first array: five, or the selection's count from six on).
  QRESULT GrowRangeArray(std::vector<DRange>* ranges, uint32_t* capacity);
  QRESULT IsWithinOneCell(const DRange& range, bool* within);
  // The range's ends in the order of the selection's first two ranges.
  QRESULT MatchSelectionDirection(DRange* range);
  QRESULT SelectFrom(int32_t position, uint32_t kind, bool forward);
  QRESULT SelectRow(int32_t position);
  QRESULT SetColumnCaretX(int32_t x);
  QRESULT SetCaretXFromSelection();
  // The next row in a direction from a row, over rows whose row-end marks are hidden; false
  // at the table's edge.
  QRESULT NextShownRow(int32_t row_start, int32_t row_end, bool down, int32_t* next_start,
                       int32_t* next_end, bool* found);

  TapRecord row_record_{};
  int32_t span_start_ = kViewUnset;
  int32_t span_end_ = kViewUnset;
  int32_t run_start_ = 0;
  int32_t run_end_ = 0;
  uint8_t run_shown_ = 0;
};

}  // namespace word
