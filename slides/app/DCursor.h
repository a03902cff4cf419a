// The caret of the outline and notes views: one per document, shared by every text block, a
// filled rectangle drawn straight onto the window canvas and blinking every 500 ms through a
// one-shot timer of the timer manager.  The text block that holds it says where it is and
// repaints its rectangle to erase it; drawing outside a paint asks the blocker list first.
#pragma once

#include <cstdint>

#include "common/ITimerManager.h"
#include "common/ITimerManagerCallback.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"

namespace slides {

class DCanvasManager;
class DBackgroundDrawBlockerList;

// What the text block holding the caret does for it.
class ICursorHelper {
 public:
  // The block's window rectangle: the caret is shown only inside it.
  virtual QRESULT GetViewRect(QRect* rect) = 0;
  // Paints the window rectangle afresh from the block's buffer (erases the caret).
  virtual QRESULT RepaintRect(const QRect& rect) = 0;

 protected:
  ~ICursorHelper() = default;
};

class IActiveCursor {
 public:
  virtual QRESULT Blink() = 0;
  virtual QRESULT Resume() = 0;
  virtual QRESULT Refresh() = 0;
  virtual IActiveCursor* GetRect(QRect* rect) = 0;
  virtual ~IActiveCursor() = default;
};

constexpr uint32_t kCaretBlinkInterval = 500;

class DCursor : public IActiveCursor, public ITimerManagerCallback {
 public:
  DCursor() = default;
  ~DCursor() override;
  DCursor(const DCursor&) = delete;
  DCursor& operator=(const DCursor&) = delete;

  QRESULT Blink() override;
  QRESULT Resume() override;
  QRESULT Refresh() override;
  IActiveCursor* GetRect(QRect* rect) override;
  QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) override;

  QRESULT Init(ITimerManager* timers, DCanvasManager* canvases,
               DBackgroundDrawBlockerList* blockers);
  QRESULT SetPosition(const QRect& rect, ICursorHelper* block);
  QRESULT Start(uint8_t only_if_not_blinking);
  QRESULT Stop();
  void SetSuspended(uint8_t suspended) { enabled_ = suspended ? 0 : 1; }
  QRESULT MoveBy(int32_t axis, int32_t distance);
  QRESULT ForgetHelper(ICursorHelper* block);
  QRESULT Show(bool force);
  QRESULT Hide();

  bool shown() const { return shown_ != 0; }
  bool blinking() const { return blinking_ != 0; }
  bool enabled() const { return enabled_ != 0; }
  uint32_t timer_id() const { return timer_id_; }
  ICursorHelper* block() const { return block_; }
  const QRect& drawn_rect() const { return drawn_rect_; }

 private:
  QRESULT StartTimer(uint32_t ms);
  QRESULT KillTimer();
  // The rectangle's part inside the block's window rectangle; false when empty.
  static bool VisiblePart(const QRect& rect, ICursorHelper* block, QRect* part);

  QRect rect_{0, 0, 0, 0};
  QRect drawn_rect_{0, 0, 0, 0};
  ICursorHelper* block_ = nullptr;
  ICursorHelper* drawn_block_ = nullptr;
  uint8_t blinking_ = 0;
  uint8_t enabled_ = 1;
  uint8_t shown_ = 0;
  uint32_t timer_id_ = 0;
  ITimerManager* timers_ = nullptr;
  DCanvasManager* canvases_ = nullptr;
  DBackgroundDrawBlockerList* blockers_ = nullptr;
};

}  // namespace slides
