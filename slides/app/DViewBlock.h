// The base of the outline and notes views' block tree: a block owns a half-open range of a text
// source's positions, knows where it lies in the window and in the buffer canvas, and lays out,
// draws and takes input for that range.  Containers implement IMidBlockShifter so that a block
// can ask for room below it.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/ViewEngineErrors.h"

namespace slides {

class DPowerPointFlattener;
class DWindow;
struct DViewContext;
struct DTextChange;

// Where a block's visible part lies on a canvas and which content it shows there.  Scroll y,
// top position and top line offset are 0x7FFF7FFF while not known.
struct DBlockViewport {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t scroll_x;
  int32_t scroll_y;
  int32_t top_position;
  int32_t top_offset;
};

// A pair of text-source positions {anchor, active end}.
struct DSelectionPair {
  uint32_t anchor;
  uint32_t active;
};

// What a block fills in when asked to bring the selection into view: the mode (0 decide, 1 the
// selection lies below, 2 above), the margin the scroll may use, the scroll found (0 none,
// 0x7FFF7FFF jump to the top given instead), the window height, whether the margin limits the
// scroll, the top position and offset of a jump, and the height still owed above a jump's top.
struct DScrollRequest {
  int32_t mode;
  int32_t margin;
  int32_t scroll;
  int32_t window_height;
  int32_t use_margin;
  int32_t top_position;
  int32_t top_offset;
  int32_t owed;
};

class DViewBlock;

class IMidBlockShifter {
 public:
  virtual QRESULT GetSpaceBelow(int32_t y, int32_t* space) = 0;
  virtual QRESULT ShiftBelow(int32_t y, int32_t height, int32_t amount, DViewBlock* requester) = 0;

 protected:
  ~IMidBlockShifter() = default;
};

// Directions of a drag scroll.
enum : uint32_t { kDragUp = 0, kDragDown = 1, kDragLeft = 2, kDragRight = 3 };

class DViewBlock {
 public:
  DViewBlock() = default;
  DViewBlock(const DViewBlock&) = delete;
  DViewBlock& operator=(const DViewBlock&) = delete;

  virtual ~DViewBlock() = default;                                                       // 0
  virtual QRESULT Init(uint32_t start, uint32_t end, int32_t layout_width, int32_t height_limit,
                       int32_t x_origin, DViewContext* context, IMidBlockShifter* parent,
                       DPowerPointFlattener* source, DWindow* window);                  // 1
  virtual QRESULT SetViewports(const DBlockViewport& window, const DBlockViewport& buffer);  // 2
  virtual QRESULT Translate(uint32_t viewport, int32_t axis, int32_t distance);        // 3
  virtual QRESULT ScrollEdge(uint32_t edge, int32_t* amount, int32_t size);             // 4
  virtual QRESULT Scroll(uint32_t edge, int32_t* amount, int32_t size) = 0;             // 5
  virtual QRESULT ResizeBuffer(uint32_t edge, int32_t distance);                        // 6
  virtual QRESULT GetTopPosition(int32_t* top_position, int32_t* top_offset);          // 7
  virtual QRESULT MeasureScroll(uint32_t unit, int32_t axis, int32_t amount, int32_t* out,
                                uint8_t* at_limit) = 0;                                 // 8
  virtual QRESULT ExceedsHeight(int32_t height, uint8_t* exceeds) = 0;                  // 9
  virtual QRESULT ComputeHeight(int32_t* height, int32_t direction) = 0;                // 10
  virtual int32_t GetHeight() { return height_; }                                       // 11
  virtual QRESULT Paint(const QRect& window_rect) = 0;                                  // 12
  virtual QRESULT GetSelectionVisibility(const DSelectionPair& pair, uint32_t side,
                                         int32_t window_width, int32_t window_height,
                                         uint32_t* state) = 0;                          // 13
  virtual QRESULT ScrollToSelection(const DSelectionPair& pair, uint32_t side,
                                    DScrollRequest* request) = 0;                       // 14
  virtual QRESULT FindTopForHeight(int32_t* height, int32_t* top_position,
                                   int32_t* top_offset) = 0;                            // 15
  virtual QRESULT OnPointerDown(uint32_t kind, uint32_t word1, uint32_t word2,
                                DCanvasPoint point, uint32_t tap_kind) = 0;             // 16
  virtual QRESULT OnPointerUp(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                              uint8_t* handled) = 0;                                    // 17
  virtual QRESULT OnPointerMove(uint32_t kind, uint32_t word1, uint32_t word2,
                                DCanvasPoint point, uint8_t* handled) = 0;              // 18
  virtual QRESULT QueryPoint() = 0;                                                     // 19
  virtual QRESULT MoveCaret(uint32_t kind, uint32_t flags, uint8_t* moved) = 0;         // 20
  virtual QRESULT OnTextChanged(const DTextChange& change) = 0;                         // 21
  virtual QRESULT Redraw(uint32_t start, uint32_t end) = 0;                             // 22
  virtual QRESULT PlaceCursor(uint32_t position) = 0;                                   // 23
  virtual QRESULT ShiftPositions(int32_t delta);                                        // 24
  virtual QRESULT AfterScroll(QRESULT result) { return result; }                        // 25
  virtual QRESULT AfterUpdate(QRESULT result) { return result; }                        // 26

  // Edge 1 (bottom) grows the height; edge 0 (top) moves the top and scroll y down and takes
  // the distance off the height.  Viewport 0 window, 1 buffer.
  void ResizeViewportEdge(uint32_t viewport, uint32_t edge, int32_t distance);
  bool IsPointOutside(int32_t x, int32_t y) const;
  static QRESULT ClampPoint(DCanvasPoint* point, const QRect* rect, const QRect* second);
  QRESULT RequestDragScroll(DCanvasPoint point, int32_t horizontal, int32_t vertical);

  static QRESULT SelectionNormalize(DSelectionPair* pair);
  static uint32_t SelectionActiveIndex(uint32_t side, const DSelectionPair& pair);
  static QRESULT SelectionCopy(const DSelectionPair* pair, DSelectionPair* out);
  // The position a side of the selection names: the larger end (less 1 when not collapsed) for
  // the active end or the whole selection, else the smaller.
  static uint32_t SelectionEdgePosition(const DSelectionPair& pair, uint32_t side);

  const DBlockViewport& window_viewport() const { return window_; }
  const DBlockViewport& buffer_viewport() const { return buffer_; }
  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }
  int32_t layout_width() const { return layout_width_; }
  int32_t x_origin() const { return x_origin_; }

 protected:
  DBlockViewport& Viewport(uint32_t which) { return which == 0 ? window_ : buffer_; }
  DCanvasManager* Canvases() const;

  DBlockViewport window_{};
  DBlockViewport buffer_{};
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  int32_t layout_width_ = 0;
  int32_t height_ = 0;
  int32_t x_origin_ = 0;
  DViewContext* context_ = nullptr;
  IMidBlockShifter* parent_ = nullptr;
  DPowerPointFlattener* source_ = nullptr;
  DWindow* window_pane_ = nullptr;
};

}  // namespace slides
