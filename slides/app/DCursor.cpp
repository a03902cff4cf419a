/*
 * Draws and erases one caret rectangle on the window canvas. SetPosition records where the caret
 * belongs, and Start and Blink alternate Show and Hide through a one-shot timer that is set anew
 * after each step. rect_ and block_ hold the wanted place, drawn_rect_ and drawn_block_ the place
 * last drawn. Init has to come first, since StartTimer fails without a timer manager. Hide can
 * return kOk with the caret still on screen, so callers look at shown_ to learn whether it went.
 */
#include "slides/app/DCursor.h"

#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/ViewEngineErrors.h"

namespace slides {

namespace {
bool SameRect(const QRect& a, const QRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
}  // namespace

DCursor::~DCursor() {
  Hide();
  KillTimer();
}

QRESULT DCursor::Init(ITimerManager* timers, DCanvasManager* canvases,
                      DBackgroundDrawBlockerList* blockers) {
  if (timers == nullptr || canvases == nullptr || blockers == nullptr) {
    return lnViewErrInvalidParam;
  }
  timers_ = timers;
  canvases_ = canvases;
  blockers_ = blockers;
  return kOk;
}

bool DCursor::VisiblePart(const QRect& rect, ICursorHelper* block, QRect* part) {
  QRect view{0, 0, 0, 0};
  if (block == nullptr || block->GetViewRect(&view) != kOk) return false;
  RectIntersect(rect, view, part);
  return part->width > 0 && part->height > 0;
}

QRESULT DCursor::Show(bool force) {
  if (block_ == nullptr || (shown_ && !force)) return kOk;
  QRect part;
  // A caret outside its block's view is no error: nothing is drawn and shown_ keeps its value.
  if (!VisiblePart(rect_, block_, &part)) return kOk;
  if (blockers_ == nullptr || blockers_->state != 2 || !blockers_->enabled ||
      !blockers_->MayDraw()) {
    return kOk;
  }
  QRESULT result = canvases_->FillRectBlack(0, part);
  if (result != kOk) return result;
  // Hide erases by this copy, so rect_ and block_ may change while the caret is on screen.
  drawn_rect_ = rect_;
  drawn_block_ = block_;
  shown_ = 1;
  return kOk;
}

QRESULT DCursor::Hide() {
  if (!shown_ || drawn_block_ == nullptr) return kOk;
  QRect part;
  if (VisiblePart(drawn_rect_, drawn_block_, &part)) {
    // A refusal leaves shown_ set, so that a later call tries the erase again.
    if (blockers_ == nullptr || !blockers_->MayDraw()) return kOk;
    QRESULT result = drawn_block_->RepaintRect(part);
    if (result != kOk) return result;
  }
  shown_ = 0;
  return kOk;
}

QRESULT DCursor::KillTimer() {
  if (timer_id_ == 0 || timers_ == nullptr) return kOk;
  QRESULT result = timers_->KillTimer(timer_id_);
  if (result == kOk) timer_id_ = 0;
  return result;
}

QRESULT DCursor::StartTimer(uint32_t ms) {
  if (timers_ == nullptr) return lnViewErrInvalidParam;
  // The pending timer goes first, because timer_id_ can hold only one id.
  QRESULT result = KillTimer();
  if (result != kOk) return result;
  return timers_->SetTimer(ms, this, 0, &timer_id_);
}

QRESULT DCursor::SetPosition(const QRect& rect, ICursorHelper* block) {
  if (block == nullptr) return lnViewErrInvalidParam;
  if (block == block_ && SameRect(rect, rect_)) return kOk;
  rect_ = rect;
  block_ = block;
  // Hide works from drawn_rect_, so the old place is erased although rect_ already names the new
  // one.
  if (shown_) {
    QRESULT result = Hide();
    if (result == kOk && blinking_) result = Show(false);
    return result;
  }
  return kOk;
}

QRESULT DCursor::Start(uint8_t only_if_not_blinking) {
  if (!enabled_ || block_ == nullptr) return kOk;
  if (blinking_ && only_if_not_blinking) return kOk;
  QRESULT result = Hide();
  if (result == kOk && !shown_) result = Show(false);
  if (result == kOk) result = StartTimer(kCaretBlinkInterval);
  if (result == kOk) blinking_ = 1;
  return result;
}

QRESULT DCursor::Stop() {
  QRESULT result = Hide();
  if (result == kOk && !shown_) result = KillTimer();
  blinking_ = 0;
  return result;
}

QRESULT DCursor::MoveBy(int32_t axis, int32_t distance) {
  if (axis != 0) return lnViewErrInvalidParam;
  // Both rectangles move, so that a drawn caret shifted along with its text is still erased where
  // it now stands.
  rect_.y += distance;
  drawn_rect_.y += distance;
  return kOk;
}

QRESULT DCursor::ForgetHelper(ICursorHelper* block) {
  if (block == nullptr) return kOk;
  // The two pointers are tested apart, since a drawn caret may still belong to the block that held
  // it before the last SetPosition.
  if (block == block_) {
    block_ = nullptr;
    blinking_ = 0;
  }
  if (block == drawn_block_) {
    drawn_block_ = nullptr;
    shown_ = 0;
  }
  if (block_ == nullptr && drawn_block_ == nullptr) return KillTimer();
  return kOk;
}

QRESULT DCursor::Resume() { return blinking_ ? Start(0) : kOk; }

QRESULT DCursor::Refresh() {
  if (blinking_ && shown_) return Show(true);
  return Hide();
}

IActiveCursor* DCursor::GetRect(QRect* rect) {
  if (rect != nullptr) *rect = rect_;
  return this;
}

QRESULT DCursor::Blink() {
  if (shown_) {
    QRESULT result = Hide();
    if (result != kOk) return result;
    // A stopped caret ends here without a new timer. One that could not be erased gets another try
    // after 500 ms.
    if (!shown_ && !blinking_) return kOk;
    return StartTimer(kCaretBlinkInterval);
  }
  if (!blinking_ || block_ == nullptr) return kOk;
  QRESULT result = Show(false);
  if (result != kOk) return result;
  return StartTimer(kCaretBlinkInterval);
}

QRESULT DCursor::OnTimer(uint32_t timer_id, uint32_t) {
  if (timer_id == timer_id_) timer_id_ = 0;  // a one-shot timer is gone once it fired
  return Blink();
}

}  // namespace slides
