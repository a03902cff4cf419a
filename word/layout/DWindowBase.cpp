/*
 * Holds the state a pane builds on: its story, context, scroll bar manager, parent, rectangle and
 * whether the first button is down in it. Init must succeed before the context is used.
 * PointerDown records a press through HitTest, and the next PointerUp of button 0 consumes it,
 * wherever the pointer then is.
 */
#include "word/layout/IParentWindow.h"

#include "word/layout/ViewErrors.h"

namespace word {

DWindowBase::~DWindowBase() {
  context_ = nullptr;
  scrollbars_ = nullptr;
  parent_ = nullptr;
}

bool DWindowBase::IsActiveChild(IParentWindow*) {
  return parent_ != nullptr && parent_->IsActiveChild(this);
}

QRESULT DWindowBase::Init(uint32_t story, DViewContext* context, IScrollbarManager* scrollbars,
                          IParentWindow* parent) {
  if (context == nullptr || !context->IsComplete()) return viewErrBadArgument;
  story_ = story;
  context_ = context;
  scrollbars_ = scrollbars;
  parent_ = parent;
  return kOk;
}

QRESULT DWindowBase::GetRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = rect_;
  return kOk;
}

QRESULT DWindowBase::SetRect(const QRect* rect, const QPoint*) {
  // A null rectangle, or one with a side below 1, leaves rect_ as it was and still returns kOk.
  if (rect != nullptr && rect->width >= 1 && rect->height >= 1) rect_ = *rect;
  return kOk;
}

QRESULT DWindowBase::HitTest(const QPoint* point, bool* inside) {
  if (inside == nullptr) return viewErrBadArgument;
  *inside = point != nullptr && PointInRect(point->x, point->y, rect_);
  return kOk;
}

QRESULT DWindowBase::PointerDown(int32_t button, int32_t, uint32_t, const QPoint* point,
                                 bool* handled) {
  if (button == 0) {
    bool inside = false;
    QRESULT result = HitTest(point, &inside);
    if (result != kOk) return result;
    // HitTest is virtual, so a derived pane's own test decides here. A press outside clears the
    // flag, and its release is then not reported as handled.
    pressed_ = inside;
  }
  if (handled != nullptr) *handled = button == 0 && pressed_;
  return kOk;
}

QRESULT DWindowBase::PointerUp(int32_t button, int32_t, uint32_t, const QPoint*, bool* handled) {
  bool released = button == 0 && pressed_;
  if (released) pressed_ = false;
  if (handled != nullptr) *handled = released;
  return kOk;
}

}  // namespace word
