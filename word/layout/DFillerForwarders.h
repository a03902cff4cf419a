// DFillerForwarders: the view-block operations every filler answers with the block manager's
// filler operations (content not laid out, of a known height, scrolled over, tapped and
// dragged as one unit).  A filler class derives from it over its own base: the plain filler
// over the block manager, the filler row over the row block.
#pragma once

#include "word/layout/DViewBlockManager.h"

namespace word {

template <class Base>
class DFillerForwarders : public Base {
 public:
  QRESULT Scroll(int32_t edge, int32_t* distance, int32_t) override {
    return this->ScrollFiller(edge, distance);
  }
  QRESULT GetFirstVisible(int32_t* position, int32_t* offset) override {
    return this->GetPositionAtScroll(position, offset);
  }
  QRESULT GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance, bool* stop,
                        int32_t) override {
    return this->ClampFillerStep(unit, axis, wanted, distance, stop);
  }
  QRESULT IsTallerThan(int32_t pixels, bool* taller) override {
    return this->FillerIsTallerThan(pixels, taller);
  }
  QRESULT GetHeight(int32_t* height, bool) override { return this->GetKnownHeightOut(height); }
  QRESULT RepaintRect(const QRect*) override { return this->RedrawFiller(); }
  QRESULT GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest* request,
                                 int32_t width, int32_t height, int32_t* visibility) override {
    return this->GetFillerSelectionVisibility(start, end, request, width, height, visibility);
  }
  QRESULT GetHorizontalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                    DHorizontalShowAnswer* answer) override {
    return this->GetFillerHorizontalScrollToShow(start, end, request, answer);
  }
  QRESULT GetVerticalScrollToShow(int32_t start, int32_t end, const DShowRequest* request,
                                  DShowAnswer* answer) override {
    return this->GetFillerVerticalScrollToShow(start, end, request, answer);
  }
  QRESULT WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) override {
    return this->WalkUpFiller(remaining, position, offset);
  }
  QRESULT ActivateAtSelection(bool* done) override { return this->FillerActivate(done); }
  QRESULT OnPointerDown(uint32_t flag, int32_t, int32_t, const QPoint* point,
                        bool* handled) override {
    return this->FillerPointerDown(flag, point, handled);
  }
  QRESULT OnPointerDrag(uint32_t flag, int32_t, int32_t, const QPoint* point,
                        bool* handled) override {
    return this->FillerPointerDrag(flag, point, handled);
  }
  QRESULT OnPointerUp(uint32_t, int32_t, int32_t, const QPoint*, bool* handled) override {
    return this->FillerPointerUp(handled);
  }
  QRESULT MoveCaret(int32_t direction, uint32_t, bool* done, int32_t* end_word) override {
    QRESULT result = this->PrepareCaretMove(direction, done);
    if (result == kOk && done != nullptr && *done && end_word != nullptr) *end_word = 1;
    return result;
  }
};

}  // namespace word
