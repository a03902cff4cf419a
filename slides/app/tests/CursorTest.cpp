// The caret of the outline and notes views: drawn through the canvas manager onto the window,
// erased by its block, blinking through the timer manager's one-shot timers (fired by the test),
// and held back while the background-draw blockers refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DCursor.h"
#include "slides/app/ViewEngineErrors.h"
#include "slides/app/testbinding/TestPlatform.h"

namespace slides {
namespace {

// Records the black fills on the window canvas; every other call does nothing.
class BlackFillRecorder : public DCanvasManager {
 public:
  // Overrides the black fill itself, so the base class's pair of colour and fill calls does not
  // run. An entry reads selector:x,y,widthxheight, such as 0:10,50,2x16 for a caret on canvas 0.
  QRESULT FillRectBlack(uint32_t selector, const QRect& r) override {
    fills.push_back(std::to_string(selector) + ":" + std::to_string(r.x) + "," +
                    std::to_string(r.y) + "," + std::to_string(r.width) + "x" +
                    std::to_string(r.height));
    return kOk;
  }
  QRESULT InitLayoutMetrics(int32_t, int32_t) override { return kOk; }
  QRESULT GetTextEncoding(int32_t*) override { return kOk; }
  int32_t GetBufferWidth() override { return 0; }
  int32_t GetBufferHeight() override { return 0; }
  QRESULT SetBufferSize(int32_t, int32_t) override { return kOk; }
  QRESULT SetFont(uint32_t, uint32_t, uint32_t, uint8_t) override { return kOk; }
  QRESULT SetTextColour(uint32_t) override { return kOk; }
  QRESULT SetFillColour(uint32_t) override { return kOk; }
  QRESULT GetFontMetrics(int32_t*, int32_t*) override { return kOk; }
  QRESULT MeasureChar(const VString&, uint32_t, int32_t*) override { return kOk; }
  QRESULT GetBitmapSize(uint32_t, int32_t*, int32_t*) override { return kOk; }
  QRESULT GetClipRect(uint32_t, QRect*) override { return kOk; }
  QRESULT SetClipRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT DrawText(uint32_t, const VString&, uint32_t, uint32_t, int32_t, int32_t) override {
    return kOk;
  }
  QRESULT DrawLine(uint32_t, DCanvasPoint, DCanvasPoint) override { return kOk; }
  // Not recorded, like the other fills below: a caret drawn by any call but FillRectBlack would
  // leave the list empty.
  QRESULT FillRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FrameRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FillSelectionRect(uint32_t, const QRect&) override { return kOk; }
  QRESULT FillRectWhite(uint32_t, const QRect&) override { return kOk; }
  QRESULT CopyRect(uint32_t, uint32_t, const QRect&, DCanvasPoint) override { return kOk; }
  QRESULT DrawBitmap(uint8_t, uint32_t, DCanvasPoint) override { return kOk; }
  QRESULT Reserved() override { return kOk; }
  QRESULT GetFontManager(IQrnFontManager**) override { return kOk; }
  QRESULT GetCanvas(ICanvas**, uint8_t, int32_t, int32_t) override { return kOk; }
  QRESULT GetFitSize(int32_t*, int32_t*) override { return kOk; }

  std::vector<std::string> fills;
};

// Stands for the view that owns the caret. It supplies the rectangle the caret is clipped to and
// receives the repaint requests by which the caret is erased, so its list counts erasures as the
// canvas list counts drawings.
class Block : public ICursorHelper {
 public:
  explicit Block(QRect view) : view_(view) {}
  QRESULT GetViewRect(QRect* rect) override {
    *rect = view_;
    return kOk;
  }
  QRESULT RepaintRect(const QRect& r) override {
    repaints.push_back(std::to_string(r.x) + "," + std::to_string(r.y) + "," +
                       std::to_string(r.width) + "x" + std::to_string(r.height));
    return kOk;
  }
  std::vector<std::string> repaints;

 private:
  QRect view_;
};

class Refuser : public IBackgroundDrawBlocker {
 public:
  // The field is read at each call, so a test can change the answer between ticks without adding
  // the blocker again.
  uint32_t AllowBackgroundDraw() override { return allow; }
  uint32_t allow = 1;
};

struct CursorFixture : ::testing::Test {
  // Drawing needs the blocker list ready and enabled as well as a blocker that allows; a test
  // below shows that state 1 alone holds the caret back.
  void SetUp() override {
    blockers.Init();
    blockers.state = 2;
    blockers.enabled = 1;
    ASSERT_EQ(blockers.Add(&refuser), kOk);
    ASSERT_EQ(cursor.Init(&timers, &canvases, &blockers), kOk);
  }
  testbinding::ManualTimers timers;
  BlackFillRecorder canvases;
  DBackgroundDrawBlockerList blockers;
  Refuser refuser;
  // The view covers rows 40 to 239, since its top is 40 and its height 200. The caret positions in
  // the tests are chosen against these edges.
  Block block{QRect{0, 40, 480, 200}};
  // Declared last and therefore destroyed first, while the timers, canvases, blockers and block it
  // was given still exist.
  DCursor cursor;
};

TEST_F(CursorFixture, InitRefusesMissingServices) {
  DCursor other;
  // A separate cursor takes the refused calls, each lacking one service, so the fixture's own
  // cursor keeps its valid setup.
  EXPECT_EQ(other.Init(nullptr, &canvases, &blockers), lnViewErrInvalidParam);
  EXPECT_EQ(other.Init(&timers, nullptr, &blockers), lnViewErrInvalidParam);
  EXPECT_EQ(other.Init(&timers, &canvases, nullptr), lnViewErrInvalidParam);
  EXPECT_EQ(cursor.SetPosition(QRect{0, 0, 2, 2}, nullptr), lnViewErrInvalidParam);
  // The only SetPosition so far was refused, so the cursor has no block when this move is asked
  // for.
  EXPECT_EQ(cursor.MoveBy(1, 5), lnViewErrInvalidParam);
}

TEST_F(CursorFixture, BlinksEveryTimerTickAndStops) {
  ASSERT_EQ(cursor.SetPosition(QRect{10, 50, 2, 16}, &block), kOk);
  ASSERT_EQ(cursor.Start(0), kOk);
  EXPECT_TRUE(cursor.shown());
  // Start draws at once instead of waiting for the first tick.
  EXPECT_EQ(canvases.fills, (std::vector<std::string>{"0:10,50,2x16"}));
  ASSERT_EQ(timers.Pending(), 1u);
  // Each tick toggles the caret and sets the next 500 ms timer.
  for (int tick = 0; tick < 4; ++tick) {
    // Exactly one timer fires per round: the one set during a tick waits for the next FireAll.
    ASSERT_EQ(timers.FireAll(), 1u);
    EXPECT_EQ(cursor.shown(), tick % 2 == 1) << tick;
    EXPECT_EQ(timers.Pending(), 1u);
  }
  // Start drew once and ticks 1 and 3 drew again, which makes three fills. Ticks 0 and 2 erased,
  // which makes two repaints.
  EXPECT_EQ(canvases.fills.size(), 3u);
  EXPECT_EQ(block.repaints.size(), 2u);
  // The caret is visible after tick 3, so stopping has to erase it, the third repaint, and also
  // cancel the pending timer.
  ASSERT_EQ(cursor.Stop(), kOk);
  EXPECT_FALSE(cursor.shown());
  EXPECT_EQ(timers.Pending(), 0u);
  EXPECT_EQ(block.repaints.size(), 3u);
  EXPECT_EQ(block.repaints.back(), "10,50,2x16");
}

TEST_F(CursorFixture, RefusingBlockersKeepItFromDrawingAndErasing) {
  ASSERT_EQ(cursor.SetPosition(QRect{10, 50, 2, 16}, &block), kOk);
  refuser.allow = 0;
  // Start succeeds although drawing is refused. The blinking still begins, which is why later
  // ticks can show the caret once drawing is allowed.
  ASSERT_EQ(cursor.Start(0), kOk);
  EXPECT_FALSE(cursor.shown());
  EXPECT_TRUE(canvases.fills.empty());
  timers.FireAll();
  timers.FireAll();
  EXPECT_TRUE(canvases.fills.empty());
  // Not ready (state word) or disabled: no drawing either.
  refuser.allow = 1;
  blockers.state = 1;
  timers.FireAll();
  EXPECT_TRUE(canvases.fills.empty());
  blockers.state = 2;
  // This tick comes from the chain of timers begun by Start, so the earlier ticks must have set a
  // new timer even though they drew nothing.
  timers.FireAll();
  ASSERT_TRUE(cursor.shown());
  // A shown caret stays shown while they refuse; the timer keeps running, the next tick erases.
  refuser.allow = 0;
  ASSERT_EQ(timers.FireAll(), 1u);
  EXPECT_TRUE(cursor.shown());
  EXPECT_TRUE(block.repaints.empty());
  EXPECT_EQ(timers.Pending(), 1u);
  refuser.allow = 1;
  timers.FireAll();
  EXPECT_FALSE(cursor.shown());
  // One repaint in all: the refused tick did not ask the block for anything, and the erasure
  // happened on the first tick after permission returned.
  EXPECT_EQ(block.repaints.size(), 1u);
}

TEST_F(CursorFixture, OutsideTheBlockNeitherDrawnNorErased) {
  // Row 300 lies below the view's last row, 239, so no part of the caret is visible.
  ASSERT_EQ(cursor.SetPosition(QRect{10, 300, 2, 16}, &block), kOk);
  ASSERT_EQ(cursor.Start(0), kOk);
  EXPECT_FALSE(cursor.shown());
  timers.FireAll();
  EXPECT_TRUE(canvases.fills.empty());
  // Half inside: only the visible part is drawn.
  ASSERT_EQ(cursor.SetPosition(QRect{10, 232, 2, 16}, &block), kOk);
  timers.FireAll();
  // The view ends at 40 + 200 = 240, so of the 16 rows starting at 232 only 240 - 232 = 8 are
  // filled.
  EXPECT_EQ(canvases.fills, (std::vector<std::string>{"0:10,232,2x8"}));
}

TEST_F(CursorFixture, MovesWithItsBlockAndForgetsIt) {
  ASSERT_EQ(cursor.SetPosition(QRect{10, 50, 2, 16}, &block), kOk);
  ASSERT_EQ(cursor.Start(0), kOk);
  // The same place: nothing happens; a new place while blinking: erased there, drawn here.
  ASSERT_EQ(cursor.SetPosition(QRect{10, 50, 2, 16}, &block), kOk);
  EXPECT_TRUE(block.repaints.empty());
  // The move shows at once, with no tick fired: the old place is repainted by the block and the
  // new one filled.
  ASSERT_EQ(cursor.SetPosition(QRect{30, 70, 2, 16}, &block), kOk);
  EXPECT_EQ(block.repaints, (std::vector<std::string>{"10,50,2x16"}));
  EXPECT_EQ(canvases.fills.back(), "0:30,70,2x16");
  ASSERT_EQ(cursor.MoveBy(0, -20), kOk);
  QRect rect{};
  cursor.GetRect(&rect);
  EXPECT_EQ(rect.y, 50);
  // The drawn rectangle moves together with the position, 70 - 20 = 50, so the two stay in step
  // after the move.
  EXPECT_EQ(cursor.drawn_rect().y, 50);
  // Forgetting the block also ends the blinking and removes the timer, so no later tick can call a
  // block that is gone.
  ASSERT_EQ(cursor.ForgetHelper(&block), kOk);
  EXPECT_FALSE(cursor.shown());
  EXPECT_FALSE(cursor.blinking());
  EXPECT_EQ(timers.Pending(), 0u);
  // Suspended: start does nothing.
  cursor.SetSuspended(1);
  ASSERT_EQ(cursor.SetPosition(QRect{10, 50, 2, 16}, &block), kOk);
  // A suspended cursor still answers kOk, so the result does not tell a caller whether blinking
  // began; blinking() does.
  ASSERT_EQ(cursor.Start(0), kOk);
  EXPECT_FALSE(cursor.blinking());
  cursor.SetSuspended(0);
  ASSERT_EQ(cursor.Start(1), kOk);
  EXPECT_TRUE(cursor.blinking());
  EXPECT_TRUE(cursor.shown());
}

}  // namespace
}  // namespace slides
