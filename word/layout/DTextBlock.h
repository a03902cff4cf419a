// DTextBlock: the view block of a run of text outside tables.  Its lines are laid out one at
// a time through the render engine when something asks for them, kept in its own line table
// around the place being viewed, drawn on the off-screen canvas and copied to the window; its
// height is learned as lines are laid out in sequence from its start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "word/layout/DCursor.h"
#include "word/layout/DLineManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DViewBlock.h"

namespace word {

class IParentWindow;
class DLinkTarget;

// Positions this far beyond (or before) the laid-out lines are not laid out up to: the table
// restarts at the paragraph holding them.
constexpr int32_t kFarPosition = 1500;

class DTextBlock : public DViewBlock, public ICursorHelper {
 public:
  DTextBlock() = default;
  ~DTextBlock() override;

  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  QRESULT Offset(int32_t record, int32_t axis, int32_t distance) override;
  QRESULT Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) override;
  QRESULT MoveCanvasEdge(int32_t edge, int32_t distance) override;
  QRESULT IsTallerThan(int32_t pixels, bool* taller) override;
  QRESULT GetHeight(int32_t* height, bool keep_pixels) override;
  int32_t GetKnownHeight() override;
  QRESULT RepaintRect(const QRect* rect) override;
  QRESULT RedrawRange(int32_t start, int32_t end) override;
  QRESULT ShiftPositions(int32_t count) override;

  // The operations of input, visibility, objects and changes.
  QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance, bool* stop,
                        int32_t stop_position) override;
  QRESULT GetHorizontalOverflow(int32_t distance, int32_t* overflow) override;
  QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                 int32_t width, int32_t height, int32_t* visibility) override;
  QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                    DHorizontalShowAnswer* answer) override;
  QRESULT GetVerticalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                  DShowAnswer* answer) override;
  QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) override;
  QRESULT OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT OnPointerUp(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                      bool* handled) override;
  QRESULT OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b, const QPoint* point,
                        bool* handled) override;
  QRESULT GetAnchor(int32_t* position, DViewBlock* block) override;
  QRESULT GetContextInfoAt(const QPoint* point, DContextInfo* info) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) override;
  QRESULT ActivateAtSelection(bool* done) override;
  QRESULT ShowCaret(int32_t position) override;
  QRESULT OnDataChange(const DStoryChange* change) override;

  // ICursorHelper.
  QRESULT RestoreCaretArea(const QRect* rect) override;
  QRESULT GetClipRect(QRect* rect) override;

  bool HasHeight() const { return height_ != kViewUnset; }
  QRESULT GetLineAt(int32_t position, bool end_rule, DLineManager* scratch, DLineInfo* line,
                    DLineManager* table);
  QRESULT GetNextLine(DLineInfo* line, DLineManager* table);
  QRESULT GetPrevLine(DLineInfo* line, DLineManager* table);
  QRESULT LayoutLines(int32_t from, int32_t to, int32_t mode, DLineManager* table);
  QRESULT GetRestartPosition(int32_t position, int32_t* restart);
  QRESULT MeasureLines(int32_t from, int32_t to, int32_t limit, int32_t* height);
  QRESULT WalkDownLines(int32_t distance, int32_t offset, int32_t first_index, int32_t stop_index,
                        DLineInfo* line, int32_t* line_offset, int32_t* walked);
  QRESULT WalkBackLines(int32_t distance, int32_t* achieved, int32_t* position, int32_t* offset);
  QRESULT DrawLines(int32_t first_start, int32_t leave_out, int32_t content_y, int32_t window_content_x,
                    int32_t canvas_content_x, QRect* canvas_rect, QRect* window_rect,
                    int32_t* last_start);
  QRESULT PlaceCaret(int32_t position);
  // The caret's box at a content x: from up to a unit left of it (a further unit at the
  // content's right edge, so that it stays inside), two units wide.
  void GetCaretExtent(int32_t x, int32_t* left, int32_t* width) const;
  // The point's position on the visible line under it (unset outputs on none): the object
  // there and whether the position is the line's end.
  QRESULT HitTest(const QPoint* point, int32_t rounding, int32_t* position,
                  int32_t* object_position, uint32_t* object_kind, uint8_t* at_line_end);
  QRESULT GetLineAtY(int32_t y, DLineInfo* line);
  QRESULT GetSelectionUnitRange(int32_t position, bool trailing, int32_t* start, int32_t* end);
  QRESULT GetWordRange(int32_t position, int32_t* start, int32_t* end);
  QRESULT GetParagraphRange(int32_t position, int32_t* start, int32_t* end);
  // Where a position lies against a line: -1 before it, 0 on it, 1 after it.  A caret at the
  // line's end is on it only when kept at line ends (or at the block's end); at its start it
  // then counts before it.
  int32_t CompareWithLine(int32_t position, bool collapsed, const DLineInfo& line) const;
  // From the line holding the position up by the distance: the line start reached, the part of
  // that line above the top, and in the distance what the block could not give.
  QRESULT WalkUpLines(int32_t position, int32_t* distance, int32_t* line_start, int32_t* offset);
  // The range's lines against the lines in the window: 0 all whole in it, 1 partly, 2 not.
  QRESULT GetSelectionVerticalState(int32_t lo, int32_t hi, int32_t* state);
  // The range's ends against the window's horizontal span, on the same scale.
  QRESULT GetHorizontalVisibility(int32_t lo, int32_t hi, DLineManager* scratch, int32_t* state);
  // The end of a range that showing it follows: a caret's position, else the last character
  // of a forward range or the first of a backward one (ends clamped into the block).
  int32_t GetActiveEnd(int32_t start, int32_t end, int32_t mode, bool* forward) const;
  // The content x of both ends of a range.
  QRESULT GetRangeX(int32_t lo, int32_t hi, DLineManager* scratch, int32_t* lo_x, int32_t* hi_x);
  // Against the window's horizontal span, on a scale of their own: 0 inside, 1 outside,
  // 2 partly inside, 3 wider than the window.  A character is judged by its left edge, a
  // caret by its box.
  QRESULT GetCharHorizontalState(int32_t position, bool caret, DLineManager* scratch,
                                 int32_t* state);
  QRESULT GetRangeHorizontalState(int32_t lo, int32_t hi, DLineManager* scratch, int32_t* state);
  // The range's visibility from its vertical and horizontal states: a range partly in the
  // window vertically is judged sideways by its part on the first or last visible line.
  QRESULT CombineVisibility(int32_t lo, int32_t hi, int32_t vertical, int32_t horizontal,
                            DLineManager* scratch, int32_t* visibility);
  // A horizontal scroll step: left to the content's edge, right to the room beside the
  // window; whole when the wanted distance fits.
  void GetHorizontalStep(int32_t wanted, int32_t* step, bool* whole) const;
  // Vertical scroll steps up (to the block's top, or by whole lines) and down (to the room
  // the block has below the window).
  QRESULT GetScrollUpStep(int32_t unit, int32_t wanted, int32_t* step, bool* whole);
  QRESULT GetScrollDownStep(int32_t unit, int32_t wanted, int32_t* step, bool* whole);
  // A new first visible position and offset that show the active end, for a target too far
  // to scroll to.
  QRESULT GetVerticalScrollForRange(int32_t lo, int32_t hi, int32_t active, int32_t mode,
                                    DShowAnswer* answer);

  // Marks, objects and links: the one object a range holds, a link's target (and whether it
  // is an entry of a table of contents), and what tapping or activating an object does.
  QRESULT GetObjectInRange(int32_t from, int32_t to, uint32_t* kind, int32_t* object_position);
  QRESULT GetLinkTargetAt(int32_t position, DLinkTarget* target, bool* in_contents);
  QRESULT ResolveLinkTarget(int32_t position, DLinkTarget* target);
  QRESULT ActivateObject(uint32_t kind, int32_t position);
  QRESULT FillHyperlinkMessage(DHyperlinkMessage* message, const DLinkTarget& target,
                               bool bookmark_action);

  // Re-layout after an edit: the first line whose break can have moved, its window y, the new lines down to where the old breaks are met again,
  // drawn, with the content below moved through the parent when their height changed, and
  // the last visible line and the caret after it.
  QRESULT FindFirstChangedLine(const DStoryChange* change, DLineInfo* first);
  QRESULT GetChangeTop(const DLineInfo& first, int32_t* window_y, int32_t* height_below);
  QRESULT RelayoutChangedLines(const DStoryChange* change, DLineInfo* first, int32_t* window_y,
                               int32_t* height);
  QRESULT RedrawAfterChange();
  // The known height down to the last visible line, from the window's content y; complete
  // when that line ends the block.
  QRESULT UpdateKnownHeight();
  // The lines laid out again after edits so far.
  uint32_t relaid_lines() const { return relaid_lines_; }

  DLineManager* lines() const { return lines_.get(); }
  const QRect& drawn_area() const { return drawn_; }
  bool height_complete() const { return height_complete_; }
  const DLineRequest& line_request() const { return request_; }

 private:
  DRenderEngine* engine() const { return context_->render_engine; }
  QRESULT SetLineWindowTop(bool top);
  QRESULT ScrollDown(int32_t* distance);
  QRESULT ScrollUp(int32_t* distance);
  QRESULT ScrollSideways(int32_t edge, int32_t distance);
  // The content x of a position on its line, laid out in the scratch table when it is far; a
  // position taken as a line's end is behind the last character of the line it ends.
  QRESULT GetPositionX(int32_t position, bool line_end, DLineManager* scratch, int32_t* x);
  void CanvasStrip(const QRect& window_strip, QRect* canvas_strip, bool widen) const;
  bool ActiveWindow() const;

  // A key move in progress: the selection's ends, the end that moves and where it went.
  struct DCaretMove {
    int32_t lo;
    int32_t hi;
    int32_t active;
    uint8_t at_line_end;
    bool extend;
    bool by_word;  // by word sideways, by paragraph up and down
    bool moved;
  };
  QRESULT SetSelection(int32_t anchor, int32_t active, uint32_t mode);
  QRESULT OpenNoteWindow(uint32_t note_story, int32_t position);
  QRESULT ReturnToReference(int32_t position);
  QRESULT DragOutside(const QPoint* point, int32_t* position);
  QRESULT SetDesiredX(int32_t position, bool at_line_end);
  QRESULT LocateAtX(const DLineInfo& line, int32_t x, int32_t* position);
  QRESULT GetActiveLine(const DCaretMove& move, DLineInfo* line);
  QRESULT EnterFromNeighbour(DCaretMove* move, int32_t key, bool from_above);
  QRESULT MoveLeft(DCaretMove* move);
  QRESULT MoveRight(DCaretMove* move);
  QRESULT MoveUp(DCaretMove* move);
  QRESULT MoveDown(DCaretMove* move);
  QRESULT MoveVertically(DCaretMove* move, bool down);
  QRESULT MoveToLineStart(DCaretMove* move);
  QRESULT MoveToLineEnd(DCaretMove* move);

  // Hidden text and the spans that are not plain text (field codes, field results, text
  // hidden by its format): the caret never stops inside them, and a step that passed only
  // hidden text is taken again.
  QRESULT CacheVisibilitySpan(int32_t position);
  QRESULT SnapToSpan(int32_t* position, bool to_start);
  QRESULT IsRangeHidden(int32_t from, int32_t to, bool* hidden);
  // Where the hidden text from the position ends going forward (or begins going back), at
  // most the limit.
  QRESULT GetHiddenStretch(int32_t position, int32_t limit, bool forward, int32_t* edge);
  // At the block's edge: whether everything beyond it to the story's edge is hidden, in
  // which case the caret stays on this side (forward) or goes to the block's start (back).
  QRESULT StopBeforeHiddenEdge(DCaretMove* move, bool forward);
  QRESULT IsAtHiddenTail(const DCaretMove& move, bool* tail);
  // The next shown position after the position, and the last shown one before it.
  QRESULT SkipHiddenForward(int32_t position, int32_t* next);
  QRESULT SkipHiddenBackward(int32_t position, int32_t* previous);
  // Lays the lines from from to to out again as the visible stretch.
  QRESULT RestoreLineWindow(int32_t from, int32_t to);

  std::unique_ptr<DLineManager> lines_;
  QRect drawn_{0, 0, 0, 0};
  int32_t pressed_position_ = kViewUnset;
  int32_t span_start_ = 0;
  int32_t span_end_ = 0;
  uint32_t span_plain_ = 0;
  bool height_complete_ = false;
  uint32_t relaid_lines_ = 0;
  DLineRequest request_{};
};

}  // namespace word
