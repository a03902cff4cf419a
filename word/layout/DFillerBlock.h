// DFillerBlock: content that is not laid out (a table until tables are laid out, a table cell
// too narrow for its text).  It has an estimated height and no children, scrolls over that
// height as if content were there and estimates story positions from pixel offsets.
#pragma once

#include "word/layout/DViewBlockManager.h"

namespace word {

class DFillerBlock : public DViewBlockManager {
 public:
  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  QRESULT Scroll(int32_t edge, int32_t* distance, int32_t) override {
    return ScrollFiller(edge, distance);
  }
  QRESULT GetFirstVisible(int32_t* position, int32_t* offset) override {
    return GetPositionAtScroll(position, offset);
  }
  QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance, bool* stop,
                        int32_t) override {
    return ClampFillerStep(unit, axis, wanted, distance, stop);
  }
  QRESULT IsTallerThan(int32_t pixels, bool* taller) override {
    return FillerIsTallerThan(pixels, taller);
  }
  QRESULT GetHeight(int32_t* height, bool) override { return GetKnownHeightOut(height); }
  QRESULT OnDataChange(const DStoryChange* change) override { return ExtendRange(change); }
  QRESULT RepaintRect(const QRect*) override { return RedrawEstimate(); }
  QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                 int32_t width, int32_t height, int32_t* visibility) override {
    return GetFillerSelectionVisibility(start, end, request, width, height, visibility);
  }
  QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                    DHorizontalShowAnswer* answer) override {
    return GetFillerHorizontalScrollToShow(start, end, request, answer);
  }
  QRESULT GetVerticalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                  DShowAnswer* answer) override {
    return GetFillerVerticalScrollToShow(start, end, request, answer);
  }
  QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) override {
    return WalkUpFiller(remaining, position, offset);
  }
  QRESULT ActivateAtSelection(bool* done) override { return FillerActivate(done); }
  QRESULT OnPointerDown(uint32_t flag, int32_t, int32_t, const QPoint* point,
                        bool* handled) override {
    return FillerPointerDown(flag, point, handled);
  }
  QRESULT OnPointerDrag(uint32_t flag, int32_t, int32_t, const QPoint* point,
                        bool* handled) override {
    return FillerPointerDrag(flag, point, handled);
  }
  QRESULT OnPointerUp(uint32_t, int32_t, int32_t, const QPoint*, bool* handled) override {
    return FillerPointerUp(handled);
  }
  QRESULT MoveCaret(int32_t direction, uint32_t, bool* done, int32_t) override {
    return PrepareCaretMove(direction, done);
  }
};

}  // namespace word
