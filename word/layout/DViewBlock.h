// DViewBlock: the base of every piece of a laid-out story (text blocks, tables and rows, block
// managers, fillers).  A block covers the story range [start, end) and shows in a rectangle of
// the window canvas and one of the off-screen canvas, each with its scroll position inside the
// block's content.  The base holds that state, the operations that only move rectangles and
// positions, and the slot order of all the block operations.
#pragma once

#include <cstdint>

#include "common/DMessage.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "word/layout/DViewContext.h"
#include "word/layout/DViewMessages.h"

namespace word {

class IMidBlockShifter;
struct DContextInfo;
struct DStoryChange;

// Where a block shows on one canvas.
struct DViewRecord {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
  int32_t content_x;       // content x at the left edge
  int32_t content_y;       // content y at the top edge; unset when not known
  int32_t first_position;  // story position shown first at the top; unset when not set
  int32_t first_offset;    // pixels of that first content above the top edge
};

// Edges and directions; caret moves add line start and line end.
enum : int32_t {
  kEdgeTop = 0,
  kEdgeBottom = 1,
  kEdgeLeft = 2,
  kEdgeRight = 3,
  kMoveLineStart = 4,
  kMoveLineEnd = 5,
};
enum : int32_t { kAxisHorizontal = 0, kAxisVertical = 1 };
enum : int32_t { kWindowRecord = 0, kCanvasRecord = 1 };

// How far the window must move sideways to show a range: kind (0 the least scroll, 1 towards
// the right, 2 towards the left), the distance in signed pixels and the window's size.
struct DHorizontalShowAnswer {
  int32_t kind;
  int32_t distance;
  int32_t width;
  int32_t height;
};

// How far the window must move up or down to show a range, or the new place to show it from.
struct DShowAnswer {
  int32_t kind;      // 0 decide, 1 the range lies below, 2 above
  int32_t room;      // the farthest a scroll may go: the window height - 1
  int32_t distance;  // unset when a new first visible position was chosen instead
  int32_t height;    // the window height
  uint8_t may_jump;  // a target beyond the room may be answered with a new first position
  int32_t first_position;
  int32_t first_offset;
  int32_t walk_up;  // pixels still to walk up from that position
};

// A story range as a pair of ends, the second the moving one.
struct DRange {
  int32_t first;
  int32_t second;
};

class DViewBlock {
 public:
  DViewBlock() = default;
  virtual ~DViewBlock() = default;
  DViewBlock(const DViewBlock&) = delete;
  DViewBlock& operator=(const DViewBlock&) = delete;

  virtual QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
                       int32_t height, int32_t left, DViewContext* context,
                       IMidBlockShifter* parent, void* owner);
  virtual QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas);
  virtual QRESULT Offset(int32_t record, int32_t axis, int32_t distance);
  virtual QRESULT MoveEdge(int32_t edge, int32_t* distance, int32_t canvas_distance);
  virtual QRESULT Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) = 0;
  virtual QRESULT MoveCanvasEdge(int32_t edge, int32_t distance);
  virtual QRESULT GetFirstVisible(int32_t* position, int32_t* offset);
  virtual QRESULT GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                                     int32_t margin);
  virtual QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance,
                                bool* stop, int32_t stop_position) = 0;
  virtual QRESULT GetHorizontalOverflow(int32_t distance, int32_t* overflow) = 0;
  virtual QRESULT IsTallerThan(int32_t pixels, bool* taller) = 0;
  virtual QRESULT GetHeight(int32_t* height, bool keep_pixels) = 0;
  virtual int32_t GetKnownHeight();
  virtual QRESULT RepaintRect(const QRect* rect) = 0;
  virtual QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                         int32_t width, int32_t height, int32_t* visibility) = 0;
  virtual QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end,
                                            const DShowRequest* request,
                                            DHorizontalShowAnswer* answer) = 0;
  virtual QRESULT GetVerticalScrollToShow(int32_t start, int32_t end,
                                          const DShowRequest* request, DShowAnswer* answer) = 0;
  virtual QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) = 0;
  virtual QRESULT OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                const QPoint* point, bool* handled) = 0;
  virtual QRESULT OnPointerUp(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                              const QPoint* point, bool* handled) = 0;
  virtual QRESULT OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                const QPoint* point, bool* handled) = 0;
  virtual QRESULT GetAnchor(int32_t* position, DViewBlock* block) = 0;
  virtual QRESULT GetContextInfoAt(const QPoint* point, DContextInfo* info) = 0;
  // end_word (may be null) tells the window which end an extended move left to be shown:
  // 1 the start (mode 7), 2 the end (mode 6), anything else neither (mode 5).
  virtual QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) = 0;
  virtual QRESULT ActivateAtSelection(bool* done) = 0;
  virtual QRESULT RedrawRange(int32_t start, int32_t end) = 0;
  virtual QRESULT ShowCaret(int32_t position) = 0;
  virtual QRESULT OnDataChange(const DStoryChange* change) = 0;
  virtual QRESULT ShiftPositions(int32_t count);
  virtual QRESULT OnEdgeMoved() { return kOk; }
  virtual QRESULT SpareHook() { return kOk; }
  virtual QRESULT GetSelectionEdge(int32_t direction, uint32_t flags, DRange* range,
                                   int32_t* position);

  // The record with one edge moved: the opposite edge stays in place.
  DViewRecord* ResizeRecordEdge(int32_t record, int32_t edge, int32_t distance);
  static QRESULT OrderRange(DRange* range);
  static bool IsForwardMode(int32_t mode, const DRange& range);
  static QRESULT PickRangeEnd(const DRange* ranges, uint32_t count, int32_t mode, bool order,
                              DRange* range);
  static void GetRangesDirection(const DRange* ranges, uint32_t count, bool* ranges_forward,
                                 bool* first_forward);
  void ClampPointToBlock(QPoint* point, const DViewBlock* block, const DViewBlock* manager) const;
  bool IsPointOutside(const QPoint& point) const;
  // Whether a stylus point falls in the window record (on its top line when it has no height).
  bool HoldsPoint(const QPoint& point) const;
  QRESULT PostDragScroll(const QPoint& point, int32_t horizontal_speed, int32_t vertical_speed);

  int32_t level() const { return level_; }
  uint32_t story() const { return story_; }
  int32_t start() const { return start_; }
  int32_t end() const { return end_; }
  int32_t width() const { return width_; }
  int32_t left() const { return left_; }
  const DViewRecord& window_record() const { return window_; }
  const DViewRecord& canvas_record() const { return canvas_; }
  DViewContext* context() const { return context_; }
  IMidBlockShifter* parent() const { return parent_; }
  void* owner() const { return owner_; }

 protected:
  DViewRecord& Record(int32_t record) { return record == kCanvasRecord ? canvas_ : window_; }

  int32_t level_ = 0;
  uint32_t story_ = 0;
  DViewRecord window_{};
  DViewRecord canvas_{};
  int32_t start_ = 0;
  int32_t end_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t left_ = 0;
  DViewContext* context_ = nullptr;
  IMidBlockShifter* parent_ = nullptr;
  void* owner_ = nullptr;
  DViewCaretState* caret_state_ = nullptr;
};

}  // namespace word
