// DCursor: the view's blinking caret.  A black rectangle on the window canvas, erased by the
// block it stands in restoring those pixels from the off-screen canvas, toggled every 500 ms by
// a one-shot timer.  The blocks decide where it goes; it knows nothing of positions.
#pragma once

#include <cstdint>

#include "common/ITimerManager.h"
#include "common/ITimerManagerCallback.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "word/model/DLinkTarget.h"

namespace word {

class DCanvasManager;

// What the block that holds the caret does for it.
class ICursorHelper {
 public:
  // Copies the window rectangle back from the block's off-screen copy.
  virtual QRESULT RestoreCaretArea(const QRect* rect) = 0;
  // The block's window rectangle, outside which the caret is not shown.
  virtual QRESULT GetClipRect(QRect* rect) = 0;

 protected:
  ~ICursorHelper() = default;
};

class IActiveCursor {
 public:
  virtual QRESULT Blink() = 0;
  virtual QRESULT Refresh() = 0;
  virtual QRESULT Redraw() = 0;
  virtual QRESULT GetRect(QRect* rect) = 0;
  virtual bool IsVisible() = 0;
  virtual ~IActiveCursor() = default;
};

class DCursor;

class DCursorTimerCallback : public ITimerManagerCallback {
 public:
  explicit DCursorTimerCallback(DCursor* cursor) : cursor_(cursor) {}
  virtual ~DCursorTimerCallback() = default;
  QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) override;

 private:
  DCursor* cursor_;
};

constexpr uint32_t kCaretBlinkMs = 500;

class DCursor : public IActiveCursor {
 public:
  DCursor() = default;
  ~DCursor() override;
  DCursor(const DCursor&) = delete;
  DCursor& operator=(const DCursor&) = delete;

  QRESULT Blink() override;
  // Draws a caret that is not drawn, erases one that is; the timer is left as it is.  The
  // window's caret-only paint runs it for a draw or erase the window could not take at once.
  QRESULT ToggleBlink();
  QRESULT Refresh() override;
  QRESULT Redraw() override;
  QRESULT GetRect(QRect* rect) override;
  bool IsVisible() override;

  QRESULT Init(ITimerManager* timers, DCanvasManager* canvases, DCallbackList* state);
  QRESULT SetRect(const QRect* rect, ICursorHelper* host);
  QRESULT Show(bool only_when_hidden);
  QRESULT Hide();
  QRESULT Offset(int32_t axis, int32_t distance);
  QRESULT ForgetHelper(ICursorHelper* host);

  bool shown() const { return shown_; }
  ICursorHelper* host() const { return host_; }
  bool drawn() const { return drawn_; }
  const QRect& drawn_rect() const { return drawn_rect_; }

 private:
  bool DrawingAllowed(bool ask_conditions);
  bool VisibleRect(const QRect& rect, ICursorHelper* host, QRect* visible);
  QRESULT Draw(bool force);
  QRESULT Erase();
  QRESULT RestartTimer();
  QRESULT StopTimer();

  QRect rect_{0, 0, 0, 0};
  QRect drawn_rect_{0, 0, 0, 0};
  ICursorHelper* host_ = nullptr;
  ICursorHelper* drawn_host_ = nullptr;
  bool shown_ = false;
  bool drawn_ = false;
  uint32_t timer_id_ = 0;
  ITimerManager* timers_ = nullptr;
  DCanvasManager* canvases_ = nullptr;
  DCallbackList* state_ = nullptr;
  DCursorTimerCallback* callback_ = nullptr;
};

}  // namespace word
