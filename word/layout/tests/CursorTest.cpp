// The caret over the canvas manager at the default screen: blinking through a timer manager
// that the test fires, erasing by its block's copy from the off-screen canvas, clipping to
// the block, moving between blocks, and the state block's gate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "word/layout/DCursor.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/ViewHarness.h"

namespace {

using word::DCursor;
using word::viewtest::ViewScreen;

// One-shot timers that fire when the test says so.
class ManualTimers : public ITimerManager {
 public:
  QRESULT SetTimer(uint32_t interval, ITimerManagerCallback* callback, uint32_t user_value,
                   uint32_t* timer_id) override {
    *timer_id = ++last_;
    pending_[last_] = {callback, user_value};
    intervals_.push_back(interval);
    return kOk;
  }
  QRESULT SetTimerProc(uint32_t, TimerManagerFunction, uint32_t, uint32_t*) override {
    return generalErrNotImplemented;
  }
  QRESULT KillTimer(uint32_t timer_id) override {
    pending_.erase(timer_id);
    return kOk;
  }
  QRESULT IsTimerSet(uint32_t timer_id, uint8_t* is_set) override {
    *is_set = pending_.count(timer_id) != 0;
    return kOk;
  }
  // Fires the one pending timer; false when none is.
  bool Fire() {
    if (pending_.size() != 1) return false;
    auto [id, timer] = *pending_.begin();
    pending_.erase(pending_.begin());
    timer.first->OnTimer(id, timer.second);
    return true;
  }
  size_t Pending() const { return pending_.size(); }
  std::vector<uint32_t> intervals_;

 private:
  uint32_t last_ = 0;
  std::map<uint32_t, std::pair<ITimerManagerCallback*, uint32_t>> pending_;
};

// A block at a window rectangle whose off-screen copy sits at the same place of canvas 1.
class Block : public word::ICursorHelper {
 public:
  Block(word::DCanvasManager* canvases, QRect clip) : canvases_(canvases), clip_(clip) {}
  QRESULT RestoreCaretArea(const QRect* rect) override {
    ++restores_;
    QPoint at{rect->x, rect->y};
    return canvases_->CopyRect(1, 0, rect, &at);
  }
  QRESULT GetClipRect(QRect* rect) override {
    *rect = clip_;
    return kOk;
  }
  int restores_ = 0;

 private:
  word::DCanvasManager* canvases_;
  QRect clip_;
};

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(screen_.status(), kOk);
    canvases().SetDirectDrawing(true);
    state_.SetEnabled(1);
    state_.SetMode(2);
    ASSERT_EQ(cursor_.Init(&timers_, &canvases(), &state_), kOk);
    // The off-screen copy: a light blue page.
    QColor page{0, 200, 220, 255};
    QRect all{0, 0, 480, 640};
    ASSERT_EQ(canvases().SetFillColour(&page), kOk);
    ASSERT_EQ(canvases().FillRect(1, &all), kOk);
    QPoint origin{0, 0};
    ASSERT_EQ(canvases().CopyRect(1, 0, &all, &origin), kOk);
  }
  word::DCanvasManager& canvases() { return screen_.canvases(); }
  bool Black(int32_t x, int32_t y) {
    QColor colour{};
    canvases().Canvas(0)->GetPixel(x, y, &colour);
    return colour.red < 8 && colour.green < 8 && colour.blue < 8;
  }

  ViewScreen screen_{480, 640, 192};
  ManualTimers timers_;
  word::DCallbackList state_;
  DCursor cursor_;
};

TEST_F(CursorTest, BlinksEveryHalfSecondDrawnAndErasedFromTheOffscreenCopy) {
  Block block(&canvases(), QRect{0, 0, 480, 300});
  QRect caret{100, 50, 2, 27};
  ASSERT_EQ(cursor_.SetRect(&caret, &block), kOk);
  EXPECT_FALSE(Black(100, 60)) << "drawn before it was shown";
  ASSERT_EQ(cursor_.Show(false), kOk);
  EXPECT_TRUE(Black(100, 60));
  EXPECT_TRUE(Black(101, 76));
  EXPECT_FALSE(Black(102, 60));
  EXPECT_TRUE(cursor_.IsVisible());
  for (int blink = 0; blink < 4; ++blink) {
    ASSERT_TRUE(timers_.Fire()) << blink;
    EXPECT_EQ(Black(100, 60), blink % 2 == 1) << blink;
  }
  for (uint32_t interval : timers_.intervals_) EXPECT_EQ(interval, word::kCaretBlinkMs);
  EXPECT_EQ(block.restores_, 2);
  ASSERT_EQ(cursor_.Hide(), kOk);
  EXPECT_FALSE(Black(100, 60));
  EXPECT_EQ(timers_.Pending(), 0u);
}

TEST_F(CursorTest, ACaretOutsideItsBlockIsNeverDrawnButKeepsBlinking) {
  Block block(&canvases(), QRect{0, 0, 480, 40});
  QRect caret{100, 50, 2, 27};
  ASSERT_EQ(cursor_.SetRect(&caret, &block), kOk);
  ASSERT_EQ(cursor_.Show(false), kOk);
  EXPECT_FALSE(cursor_.IsVisible());
  for (int blink = 0; blink < 3; ++blink) {
    EXPECT_FALSE(Black(100, 60));
    ASSERT_TRUE(timers_.Fire()) << "the timer stopped";
  }
  // Half inside: only the part in the block is drawn.
  QRect across{100, 30, 2, 27};
  ASSERT_EQ(cursor_.SetRect(&across, &block), kOk);
  EXPECT_TRUE(Black(100, 35));
  EXPECT_FALSE(Black(100, 45));
}

TEST_F(CursorTest, MovesBetweenBlocksErasingFromTheOldOneOnly) {
  Block top(&canvases(), QRect{0, 0, 480, 300});
  Block bottom(&canvases(), QRect{0, 300, 480, 300});
  QRect up{10, 10, 2, 27}, down{10, 310, 2, 27};
  ASSERT_EQ(cursor_.SetRect(&up, &top), kOk);
  ASSERT_EQ(cursor_.Show(false), kOk);
  ASSERT_TRUE(Black(10, 20));
  // The same place again draws nothing anew.
  ASSERT_EQ(cursor_.SetRect(&up, &top), kOk);
  EXPECT_EQ(top.restores_, 0);
  ASSERT_EQ(cursor_.SetRect(&down, &bottom), kOk);
  EXPECT_EQ(top.restores_, 1);
  EXPECT_EQ(bottom.restores_, 0);
  EXPECT_FALSE(Black(10, 20));
  EXPECT_TRUE(Black(10, 320));
  // A block moving its window record takes the drawn caret with it.
  ASSERT_EQ(cursor_.Offset(1, -5), kOk);
  QRect where{};
  ASSERT_EQ(cursor_.GetRect(&where), kOk);
  EXPECT_EQ(where.y, 305);
  EXPECT_EQ(cursor_.Offset(2, 1), viewErrBadArgument);
  // The block goes: drawn is forgotten without touching the screen, and the timer stops.
  ASSERT_EQ(cursor_.ForgetHelper(&bottom), kOk);
  EXPECT_FALSE(cursor_.drawn());
  EXPECT_FALSE(cursor_.shown());
  EXPECT_EQ(bottom.restores_, 0);
  EXPECT_EQ(timers_.Pending(), 0u);
  EXPECT_EQ(cursor_.SetRect(&up, nullptr), viewErrBadArgument);
}

uint32_t Refuse(uintptr_t) { return 0; }

TEST_F(CursorTest, TheStateBlockGatesDrawing) {
  Block block(&canvases(), QRect{0, 0, 480, 300});
  QRect caret{100, 50, 2, 27};
  ASSERT_EQ(cursor_.SetRect(&caret, &block), kOk);
  for (uint32_t mode : {0u, 1u, 4u}) {
    state_.SetMode(mode);
    ASSERT_EQ(cursor_.Show(false), kOk);
    EXPECT_FALSE(Black(100, 60)) << "mode " << mode;
    EXPECT_FALSE(cursor_.IsVisible());
  }
  state_.SetMode(3);
  ASSERT_EQ(state_.Add(Refuse), kOk);
  ASSERT_EQ(cursor_.Show(false), kOk);
  EXPECT_FALSE(Black(100, 60)) << "a condition refused";
  state_.RemoveAll();
  ASSERT_EQ(cursor_.Show(false), kOk);
  EXPECT_TRUE(Black(100, 60));
  // With direct drawing off, the window waits: only the dirty rectangle grows.
  ASSERT_EQ(cursor_.Hide(), kOk);
  canvases().SetDirectDrawing(false);
  canvases().ClearDirtyRect();
  ASSERT_EQ(cursor_.Show(false), kOk);
  EXPECT_FALSE(Black(100, 60));
  EXPECT_EQ(canvases().DirtyRect().x, 100);
  EXPECT_EQ(canvases().DirtyRect().height, 27);
}

}  // namespace
