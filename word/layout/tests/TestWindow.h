// A window of the tests over the window base.
#pragma once

#include "common/GeneralErrors.h"
#include "word/layout/IParentWindow.h"

namespace word::viewtest {

// A window of the tests: only the base's behaviour; the one asked last whether a child is
// active answers what it is told.
class TestWindow : public word::DWindowBase {
 public:
  // With `answers` set, the test decides the result and the base is not consulted, which lets a
  // test see which child the question was passed up for.
  bool IsActiveChild(word::IParentWindow* child) override {
    if (answers) {
      // Kept only on this path; a question that goes to the base leaves the earlier pointer as it
      // was.
      asked_about = child;
      return active;
    }
    return word::DWindowBase::IsActiveChild(child);
  }
// Serves the overrides that return QRESULT: the call fails with the error code and touches none of
// its pointers. OwnsScrollbar returns bool, so it cannot report an error that way and has a body
// of its own that says false.
#define QRN_UNUSED { return generalErrNotImplemented; }
  QRESULT GetShownRange(int32_t*, int32_t*) override QRN_UNUSED
  QRESULT GetContentRect(QRect*) override QRN_UNUSED
  QRESULT SetBounds(word::DWindowRecord*, const QPoint*) override QRN_UNUSED
  QRESULT ScrollStep(int32_t, int32_t, uint32_t) override QRN_UNUSED
  QRESULT ScrollPage(int32_t, uint32_t) override QRN_UNUSED
  QRESULT ScrollToThumb(uint32_t, int32_t) override QRN_UNUSED
  bool OwnsScrollbar(uint32_t) override { return false; }
  QRESULT Redraw(const QRect*) override QRN_UNUSED
  QRESULT Relayout() override QRN_UNUSED
  QRESULT RedrawRange(uint32_t, int32_t, int32_t, int32_t) override QRN_UNUSED
  QRESULT PlaceCaret(uint32_t, int32_t, int32_t) override QRN_UNUSED
  QRESULT ShrinkFrom(int32_t, int32_t) override QRN_UNUSED
  QRESULT GrowFrom(int32_t, int32_t) override QRN_UNUSED
  QRESULT MoveBy(int32_t, int32_t) override QRN_UNUSED
  QRESULT RemoveHorizontalScrollbar() override QRN_UNUSED
  QRESULT PointerMove(int32_t, int32_t, uint32_t, const QPoint*, bool*) override QRN_UNUSED
  QRESULT HitTestPart(const QPoint*, int32_t*) override QRN_UNUSED
  QRESULT GetCaptionDragOffset(const QPoint*, int32_t*) override QRN_UNUSED
  QRESULT GetMinimumHeight(int32_t*) override QRN_UNUSED
  QRESULT RedrawCaptionCorner() override QRN_UNUSED
  QRESULT DrawDragBar(int32_t, QRect*) override QRN_UNUSED
  QRESULT BlockContainsPoint(const QPoint*, bool*) override QRN_UNUSED
  QRESULT MoveCaret(int32_t, uint32_t) override QRN_UNUSED
  QRESULT ActivateAtSelection(bool*) override QRN_UNUSED
  QRESULT ShowSelection(const word::DShowRequest*) override QRN_UNUSED
  QRESULT HasHorizontalScrollbar(bool*, int32_t) override QRN_UNUSED
  QRESULT CheckConsistency(uint32_t) override QRN_UNUSED
  QRESULT ScrollSelfTest() override QRN_UNUSED
  QRESULT ScrollScreenDown(bool*) override QRN_UNUSED
  QRESULT SelectAll() override QRN_UNUSED
#undef QRN_UNUSED
  bool answers = false;
  // Has no effect while `answers` is false, so a test that wants a true answer sets both.
  bool active = false;
  // Null until the first question answered here, then overwritten by each later one. It is only an
  // address to compare with, neither owned nor dereferenced by this class.
  word::IParentWindow* asked_about = nullptr;
};

}  // namespace word::viewtest
