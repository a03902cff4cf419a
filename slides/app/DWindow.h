// One pane of the outline or notes view: a rectangle of the main window showing a block tree
// (an outline root or a notes root over a text flattener) with a vertical scroll bar at its
// right edge.  It owns the root block and its scroll bar, turns the view's requests into
// operations of the root, keeps the thumb in step with the top position, and after each move of
// the caret asks the view manager (channel 2003) to bring the selection into view.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DViewBlock.h"

namespace slides {

class DPowerPointFlattener;
class DViewBlockManager;
class IScrollbarManager;
struct DTextChange;
struct DViewContext;

class IParentWindow {
 public:
  virtual uint8_t GetDecorationsFlag() = 0;  // 0

 protected:
  ~IParentWindow() = default;
};

// Values of the show-selection message a pane posts.
enum : uint32_t {
  kShowAfterRange = 1,     // the range was set or the text changed
  kShowAfterPointer = 3,   // the pointer was released on a caret
  kShowAfterCaretKey = 4,  // the caret moved by a key
};

class DWindow : public IParentWindow {
 public:
  DWindow() = default;
  DWindow(const DWindow&) = delete;
  DWindow& operator=(const DWindow&) = delete;
  virtual ~DWindow();

  uint8_t GetDecorationsFlag() override { return decorations_; }

  QRESULT Attach(DViewContext* context, IScrollbarManager* scrollbars,
                 DPowerPointFlattener* source, uint8_t decorations);
  QRESULT GetRect(QRect* rect) const;
  QRESULT SetTextBounds(const QRect& rect);
  QRESULT SetBounds(const DBlockViewport& request, DCanvasPoint buffer_origin);
  QRESULT CreateRootBlock(uint32_t start, uint32_t end, int32_t width);
  QRESULT GetRange(uint32_t* start, uint32_t* end) const;
  QRESULT GetTopPosition(int32_t* position);
  QRESULT SetTopPosition(int32_t position);
  // f thousandths of the range down from its start (1000: the last position).
  QRESULT ScrollToFraction(uint32_t thousandths);
  QRESULT ScrollLines(uint32_t direction, int32_t amount, uint8_t* moved);
  QRESULT ScrollPage(uint32_t direction, uint8_t* moved);
  QRESULT PageDown(uint8_t* at_end);
  QRESULT ScrollThrough();
  QRESULT RevealSelection(uint8_t horizontal, uint8_t vertical);
  QRESULT SetRange(uint32_t start, uint32_t end);
  QRESULT OnTextChanged(const DTextChange& change);
  QRESULT MoveCaret(uint32_t kind, uint32_t flags);
  QRESULT RedrawRange(uint32_t start, uint32_t end);
  QRESULT PlaceCursor(uint32_t position);
  QRESULT Paint(const QRect& rect);
  QRESULT PointerDown(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                      uint8_t* handled);
  QRESULT PointerMove(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                      uint8_t* handled);
  QRESULT PointerUp(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                    uint8_t* handled);
  QRESULT QueryPoint(DCanvasPoint point);
  bool IsScrollBar(uint32_t id) const { return scrollbar_id_ != 0 && id == scrollbar_id_; }
  QRESULT GetMinimumHeight(int32_t* height) const;

  // Kind 2 (vertical) only; nothing without a scroll-bar manager.
  QRESULT GetScrollBarRect(uint32_t kind, QRect* rect) const;
  QRect GetTextArea() const;
  // Kind 0 the thumb for the top position, 1 the top, any other the end.
  QRESULT GetThumbPosition(uint32_t kind, int32_t* position);
  QRESULT UpdateScrollBar(uint32_t kind);
  QRESULT PostShowSelection(uint32_t value);

  DViewBlockManager* GetRoot() const { return root_; }
  uint32_t GetScrollBarId() const { return scrollbar_id_; }

 private:
  QRESULT PlaceRoot(const DBlockViewport& request, DCanvasPoint buffer_origin);
  QRESULT GrowToHeight(int32_t height);
  QRESULT PostShowSelectionIfCaret();
  // In the window and not on the scroll bar.
  bool HitTest(DCanvasPoint point) const;
  DCanvasManager* Canvases() const;
  int32_t ScrollBarWidth() const;
  // After a line or page scroll: the thumb, or the top or end when nothing moved.
  QRESULT ThumbAfterScroll(uint32_t direction, int32_t done);

  QRect rect_ = {0, 0, 0, 0};
  DViewContext* context_ = nullptr;
  IScrollbarManager* scrollbars_ = nullptr;
  DViewBlockManager* root_ = nullptr;
  uint32_t scrollbar_id_ = 0;
  DPowerPointFlattener* source_ = nullptr;
  uint8_t decorations_ = 0;
  uint8_t pressed_ = 0;
  uint8_t captured_ = 0;
  DCanvasPoint last_point_ = {0, 0};
  QRect text_rect_ = {0, 0, 0, 0};
};

}  // namespace slides
