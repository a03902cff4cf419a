// A block of the tests: every request but the edge moves unused, the content following a
// scroll by at most `follow` pixels, its deletion counted.
#pragma once

#include <vector>

#include "common/GeneralErrors.h"
#include "word/layout/DViewBlock.h"

namespace word::viewtest {

// Stands in for a real block where a container or manager needs a child. A test sets `follow`
// before the call and reads `canvas_moves` or the deletion count after it.
class TestBlock : public word::DViewBlock {
 public:
  TestBlock() = default;
  // The counter stays the caller's and must outlive the block, because the destructor writes
  // through it.
  explicit TestBlock(int* deletions) : deletions_(deletions) {}
  ~TestBlock() override {
    if (deletions_ != nullptr) ++*deletions_;
  }
  // The range without a view context, for the tests of the containers.
  void SetRange(int32_t start, int32_t end) {
    // Writes the base's fields directly, with no check that start is not past end.
    start_ = start;
    end_ = end;
  }

  // Moves nothing itself: it cuts *distance in place to what the content follows, in either
  // direction. With follow = 10, a request of 25 becomes 10 and -25 becomes -10, while 7 stays 7.
  QRESULT Scroll(int32_t, int32_t* distance, int32_t) override {
    if (*distance > follow) *distance = follow;
    if (*distance < -follow) *distance = -follow;
    return kOk;
  }
// Expands to a whole function body, so a caller gets the error code and its out-parameters stay
// unwritten.
#define QRN_NOT_USED { return generalErrNotImplemented; }
  QRESULT GetScrollStep(int32_t, int32_t, int32_t, int32_t*, bool*, int32_t) override QRN_NOT_USED
  QRESULT GetHorizontalOverflow(int32_t, int32_t*) override QRN_NOT_USED
  QRESULT IsTallerThan(int32_t, bool*) override QRN_NOT_USED
  QRESULT GetHeight(int32_t*, bool) override QRN_NOT_USED
  QRESULT RepaintRect(const QRect*) override QRN_NOT_USED
  QRESULT GetSelectionVisibility(int32_t, int32_t, const word::DShowRequest*, int32_t, int32_t,
                                 int32_t*) override QRN_NOT_USED
  QRESULT GetHorizontalScrollToShow(int32_t, int32_t, const word::DShowRequest*,
                                    word::DHorizontalShowAnswer*) override QRN_NOT_USED
  QRESULT GetVerticalScrollToShow(int32_t, int32_t, const word::DShowRequest*,
                                  word::DShowAnswer*) override QRN_NOT_USED
  QRESULT WalkUp(int32_t*, int32_t*, int32_t*) override QRN_NOT_USED
  QRESULT OnPointerDown(uint32_t, int32_t, int32_t, const QPoint*, bool*) override QRN_NOT_USED
  QRESULT OnPointerUp(uint32_t, int32_t, int32_t, const QPoint*, bool*) override QRN_NOT_USED
  QRESULT OnPointerDrag(uint32_t, int32_t, int32_t, const QPoint*, bool*) override QRN_NOT_USED
  QRESULT GetAnchor(int32_t*, word::DViewBlock*) override QRN_NOT_USED
  QRESULT GetContextInfoAt(const QPoint*, word::DContextInfo*) override QRN_NOT_USED
  QRESULT MoveCaret(int32_t, uint32_t, bool*, int32_t*) override QRN_NOT_USED
  QRESULT ActivateAtSelection(bool*) override QRN_NOT_USED
  QRESULT RedrawRange(int32_t, int32_t) override QRN_NOT_USED
  QRESULT ShowCaret(int32_t) override QRN_NOT_USED
  QRESULT OnDataChange(const word::DStoryChange*) override QRN_NOT_USED
#undef QRN_NOT_USED
  QRESULT MoveCanvasEdge(int32_t edge, int32_t distance) override {
    // Noted before the base runs, so the move is on record whatever the base returns; the edge
    // itself is not kept.
    canvas_moves.push_back(distance);
    return word::DViewBlock::MoveCanvasEdge(edge, distance);
  }
  // At 0 the content does not follow at all; a negative value would break the clamping in Scroll.
  int32_t follow = 1000;
  // Signed distances in the order of the calls, never cleared here.
  std::vector<int32_t> canvas_moves;

 private:
  // Null for a default-built block, whose deletion then goes uncounted.
  int* deletions_ = nullptr;
};

}  // namespace word::viewtest
