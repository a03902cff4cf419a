/*
 * Keeps two places for the caret: rect_ and host_ say where it should be, drawn_rect_ and
 * drawn_host_ where its pixels are. shown_ means it is wanted, drawn_ that it is on the window in
 * this half of the blink. Show starts the cycle; each timer call enters Blink, which draws or
 * erases and, while shown_, sets the next one-shot timer. Init comes first, and a block must pass
 * through ForgetHelper before it goes away.
 */
#include "word/layout/DCursor.h"

#include <new>

#include "word/layout/DCanvasManager.h"
#include "word/layout/ViewErrors.h"

namespace word {

QRESULT DCursorTimerCallback::OnTimer(uint32_t, uint32_t) {
  return cursor_ != nullptr ? cursor_->Blink() : kOk;
}

DCursor::~DCursor() {
  // Erase may call drawn_host_, so that block must still exist or have been forgotten. The
  // callback goes last because a pending timer refers to it.
  Erase();
  StopTimer();
  delete callback_;
}

QRESULT DCursor::Init(ITimerManager* timers, DCanvasManager* canvases, DCallbackList* state) {
  if (timers == nullptr || canvases == nullptr || state == nullptr) return kOk;
  timers_ = timers;
  canvases_ = canvases;
  state_ = state;
  if (callback_ == nullptr) {
    callback_ = new (std::nothrow) DCursorTimerCallback(this);
    if (callback_ == nullptr) return viewErrOutOfMemory;
  }
  return kOk;
}

bool DCursor::DrawingAllowed(bool ask_conditions) {
  if (state_ == nullptr || state_->IsEnabled() == 0) return false;
  uint32_t mode = state_->GetMode();
  if (mode != 2 && mode != 3) return false;
  return !ask_conditions || state_->CallAll() != 0;
}

bool DCursor::VisibleRect(const QRect& rect, ICursorHelper* host, QRect* visible) {
  QRect clip{};
  if (host == nullptr || host->GetClipRect(&clip) != kOk) return false;
  RectIntersect(rect, clip, visible);
  return visible->width >= 1 && visible->height >= 1;
}

// kOk does not mean the caret was drawn: outside the clip or with drawing not allowed, drawn_
// stays as it was. The full rect_ is remembered, so that Erase can clip it afresh.
QRESULT DCursor::Draw(bool force) {
  if (host_ == nullptr || (drawn_ && !force) || canvases_ == nullptr) return kOk;
  QRect visible{};
  if (!VisibleRect(rect_, host_, &visible) || !DrawingAllowed(true)) return kOk;
  QRESULT result = canvases_->DrawRule(0, &visible);
  if (result != kOk) return result;
  drawn_rect_ = rect_;
  drawn_host_ = host_;
  drawn_ = true;
  return kOk;
}

// A caret that is clipped away or may not be drawn counts as gone without its pixels being
// restored. If RestoreCaretArea fails, drawn_ stays true and a later call tries again.
QRESULT DCursor::Erase() {
  if (!drawn_ || drawn_host_ == nullptr) {
    drawn_ = false;
    return kOk;
  }
  QRect visible{};
  if (!VisibleRect(drawn_rect_, drawn_host_, &visible)) {
    drawn_ = false;
    return kOk;
  }
  if (!DrawingAllowed(true)) {
    drawn_ = false;
    return kOk;
  }
  QRESULT result = drawn_host_->RestoreCaretArea(&visible);
  if (result != kOk) return result;
  drawn_ = false;
  return kOk;
}

QRESULT DCursor::StopTimer() {
  if (timers_ == nullptr || timer_id_ == 0) return kOk;
  QRESULT result = timers_->KillTimer(timer_id_);
  timer_id_ = 0;
  return result;
}

QRESULT DCursor::RestartTimer() {
  if (timers_ == nullptr || callback_ == nullptr) return kOk;
  if (timer_id_ != 0) timers_->KillTimer(timer_id_);
  timer_id_ = 0;
  return timers_->SetTimer(kCaretBlinkMs, callback_, 0, &timer_id_);
}

QRESULT DCursor::Blink() {
  // The timer that called has fired: its id is spent.
  timer_id_ = 0;
  if (drawn_) {
    QRESULT result = Erase();
    if (result != kOk) return result;
    return shown_ ? RestartTimer() : kOk;
  }
  if (!shown_ || host_ == nullptr) return kOk;
  QRESULT result = Draw(false);
  if (result != kOk) return result;
  // Restarts even when Draw drew nothing, so the caret comes back once drawing is allowed again.
  return RestartTimer();
}

QRESULT DCursor::ToggleBlink() { return drawn_ ? Erase() : Draw(false); }

QRESULT DCursor::Refresh() { return shown_ ? Show(false) : kOk; }

QRESULT DCursor::Redraw() {
  if (shown_ && drawn_) return Draw(true);
  return Erase();
}

QRESULT DCursor::GetRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = rect_;
  return kOk;
}

bool DCursor::IsVisible() {
  QRect visible{};
  return shown_ && host_ != nullptr && DrawingAllowed(false) && VisibleRect(rect_, host_, &visible);
}

QRESULT DCursor::SetRect(const QRect* rect, ICursorHelper* host) {
  if (host == nullptr || rect == nullptr) return viewErrBadArgument;
  if (host == host_ && rect->x == rect_.x && rect->y == rect_.y && rect->width == rect_.width &&
      rect->height == rect_.height) {
    return kOk;
  }
  // Erase works from the drawn rectangle and host, so the new place can be stored before the old
  // pixels are restored.
  rect_ = *rect;
  host_ = host;
  if (drawn_) {
    QRESULT result = Erase();
    if (result != kOk) return result;
  }
  if (!drawn_ && shown_) return Draw(false);
  return kOk;
}

// Starts a new cycle in its drawn half, giving the caret a full 500 ms. shown_ is set last and
// keeps its value on an error.
QRESULT DCursor::Show(bool only_when_hidden) {
  if (host_ == nullptr || (only_when_hidden && shown_)) return kOk;
  QRESULT result = Erase();
  if (result != kOk) return result;
  if (!drawn_) {
    result = Draw(false);
    if (result != kOk) return result;
  }
  result = RestartTimer();
  if (result != kOk) return result;
  shown_ = true;
  return kOk;
}

QRESULT DCursor::Hide() {
  if (drawn_) {
    QRESULT result = Erase();
    if (result != kOk) return result;
  }
  if (!drawn_) {
    QRESULT result = StopTimer();
    if (result != kOk) return result;
  }
  shown_ = false;
  return kOk;
}

// Moves both rectangles without drawing, so the pixels must move by the same distance for Erase to
// find the caret: on axis 1, a y of 100 and a distance of -20 give 80.
QRESULT DCursor::Offset(int32_t axis, int32_t distance) {
  if (axis == 0) {
    rect_.x += distance;
    drawn_rect_.x += distance;
  } else if (axis == 1) {
    rect_.y += distance;
    drawn_rect_.y += distance;
  } else {
    return viewErrBadArgument;
  }
  return kOk;
}

QRESULT DCursor::ForgetHelper(ICursorHelper* host) {
  if (host == nullptr) return kOk;
  if (host == host_) {
    shown_ = false;
    host_ = nullptr;
  }
  if (host == drawn_host_) {
    drawn_ = false;
    drawn_host_ = nullptr;
  }
  // While another block still has the caret drawn the timer goes on, so the next Blink can erase
  // it.
  if (host_ == nullptr && drawn_host_ == nullptr) return StopTimer();
  return kOk;
}

}  // namespace word
