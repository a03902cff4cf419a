/*
 * Passes scroll, draw and pen events on to a list of reference-counted panes. DPane is the base
 * that answers events with "not implemented" until a derived pane overrides them, and it keeps the
 * rectangle and the services handed to InitPane. DPaneMgr offers scroll and draw to its panes in
 * the order they were added, and sends the other forwarded events to the active pane alone. The
 * manager owns a reference to each listed pane but none through the active pointer.
 */
#include "pdf/viewer/ViewerPanes.h"

#include "common/GeneralErrors.h"

namespace pdf {

QRESULT DPane::Scroll(uint32_t, uint32_t) { return generalErrNotImplemented; }
QRESULT DPane::UnusedEventA(uintptr_t) { return generalErrNotImplemented; }
QRESULT DPane::UnusedEventB(uintptr_t) { return generalErrNotImplemented; }
QRESULT DPane::Draw(const QRect*) { return generalErrNotImplemented; }
QRESULT DPane::OnPenDown(uintptr_t, uintptr_t, uintptr_t, const QPoint*, uint8_t*) {
  return generalErrNotImplemented;
}
QRESULT DPane::OnPenUp(uintptr_t, uintptr_t, uintptr_t, const QPoint*, uint8_t*) {
  return generalErrNotImplemented;
}
QRESULT DPane::OnPenMove(uintptr_t, uintptr_t, uintptr_t, const QPoint*, uint8_t*) {
  return generalErrNotImplemented;
}
QRESULT DPane::OnEvent(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  return generalErrNotImplemented;
}

// The count is copied first because the object may be gone by the return.
int32_t DPane::Release() {
  int32_t left = --ref_count_;
  if (left <= 0) delete this;
  return left;
}

QRESULT DPane::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  rect_ = QRect{x, y, width, height};
  return kOk;
}

QRESULT DPane::GetRect(QRect* rect) {
  if (rect == nullptr) return generalErrInvalidParameter;
  *rect = rect_;
  return kOk;
}

// Stores nothing if an argument is null. The pointers are kept without references. SetRect is
// virtual and comes last, so an override already finds them set.
QRESULT DPane::InitPane(IQrnClassFactory* factory, ICanvas* canvas, DListenerRegistry* registry,
                        const QRect* rect) {
  if (factory == nullptr || canvas == nullptr || registry == nullptr || rect == nullptr) {
    return generalErrInvalidParameter;
  }
  factory_ = factory;
  canvas_ = canvas;
  registry_ = registry;
  return SetRect(rect->x, rect->y, rect->width, rect->height);
}

DPaneMgr::~DPaneMgr() { RemoveAllPanes(); }

// The list stores panes as plain words; an index it rejects gives null.
IPane* DPaneMgr::PaneAt(uint32_t index) {
  uintptr_t word = 0;
  if (panes_.GetAt(index, &word) != kOk) return nullptr;
  return reinterpret_cast<IPane*>(word);
}

// The reference follows a successful Append, so a failure leaves the pane's count as it was. A
// pane added twice is listed and referenced twice.
QRESULT DPaneMgr::AddPane(IPane* pane) {
  if (pane == nullptr) return generalErrNULLPointer;
  QRESULT result = panes_.Append(reinterpret_cast<uintptr_t>(pane));
  if (result == kOk) pane->AddRef();
  return result;
}

QRESULT DPaneMgr::RemoveAllPanes() {
  QRESULT result = kOk;
  while (panes_.Count() > 0) {
    IPane* pane = PaneAt(panes_.Count() - 1);
    // Unlisted before its release, which may destroy it. If removal fails, the remaining panes
    // stay listed with their references.
    if ((result = panes_.RemoveAt(panes_.Count() - 1)) != kOk) return result;
    if (pane == active_) active_ = nullptr;
    if (pane != nullptr) pane->Release();
  }
  active_ = nullptr;
  return result;
}

QRESULT DPaneMgr::Scroll(uint32_t direction, uint32_t amount) {
  for (uint32_t i = 0; i < panes_.Count(); ++i) {
    IPane* pane = PaneAt(i);
    if (pane == nullptr) continue;
    // The first error ends the round, so later panes do not get the event.
    QRESULT result = pane->Scroll(direction, amount);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DPaneMgr::Draw(const QRect* rect) {
  for (uint32_t i = 0; i < panes_.Count(); ++i) {
    IPane* pane = PaneAt(i);
    if (pane == nullptr) continue;
    QRESULT result = pane->Draw(rect);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DPaneMgr::OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                            uint8_t* handled) {
  // Without an active pane the event succeeds and handled is left untouched.
  return active_ == nullptr ? kOk : active_->OnPenDown(a, b, c, point, handled);
}

QRESULT DPaneMgr::OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                          uint8_t* handled) {
  return active_ == nullptr ? kOk : active_->OnPenUp(a, b, c, point, handled);
}

QRESULT DPaneMgr::OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                            uint8_t* handled) {
  return active_ == nullptr ? kOk : active_->OnPenMove(a, b, c, point, handled);
}

QRESULT DPaneMgr::OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  return active_ == nullptr ? kOk : active_->OnEvent(a, b, c, d);
}

}  // namespace pdf
