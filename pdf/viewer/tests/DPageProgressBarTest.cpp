// The progress bar: its six rectangles at a few percentages, phases and steps.
#include "pdf/viewer/DPageProgressBar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platformlib/tests/CanvasTesting.h"

namespace {

// Records the rectangles drawn, on a real bitmap canvas.
struct Recorded {
  std::string op;
  QColor color;
  QRect rect;
};

// The rectangle calls carry no colour, so the last colour set is remembered and stored with each
// rectangle. Every call still goes on to the real canvas.
class RecordingCanvas : public platformlib::DCanvasWin32 {
 public:
  QRESULT SetForeColor(const QColor* color) override {
    color_ = *color;
    return DCanvasWin32::SetForeColor(color);
  }
  QRESULT FrameRect(const QRect* rect, int32_t reserved) override {
    drawn.push_back({"frame", color_, *rect});
    return DCanvasWin32::FrameRect(rect, reserved);
  }
  QRESULT FillRect(const QRect* rect, int32_t reserved) override {
    drawn.push_back({"fill", color_, *rect});
    return DCanvasWin32::FillRect(rect, reserved);
  }
  std::vector<Recorded> drawn;

 private:
  QColor color_{};
};

class ProgressBarTest : public canvastest::CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    canvas_ = new RecordingCanvas();
    QRect bounds{0, 0, 480, 640};
    ASSERT_EQ(canvas_->Init(kCanvasBitmap, &bounds, fonts_, window_), 0u);
    canvases_.push_back(canvas_);
  }
  RecordingCanvas* canvas_ = nullptr;
};

TEST_F(ProgressBarTest, RectanglesAtZeroThreeAndFiftyPercent) {
  // The centre of the 480 by 640 canvas, from which all the expected positions are measured.
  const int32_t cx = 240, cy = 320;
  struct Case {
    int32_t percent;
    // The bar is 150 x percent / 100 with the fraction dropped, so 3 per cent gives 4.5 and then
    // 4. The inner part is 2 less, and the rest starts at cx - 73 + bar with a width of 147 - bar,
    // so it ends at cx + 74 in each case: -69 + 143 = 74 and 2 + 72 = 74.
    int32_t bar, inner, rest_x, rest;
  } cases[] = {{0, 0, -2, cx - 73, 147}, {3, 4, 2, cx - 69, 143}, {50, 75, 73, cx + 2, 72}};
  for (const Case& c : cases) {
    canvas_->drawn.clear();
    pdf::DPageProgressBar bar(canvas_);
    ASSERT_EQ(bar.Draw(c.percent), 0u);
    // Six rectangles are expected even at 0 per cent, where the inner one has a width of -2.
    ASSERT_EQ(canvas_->drawn.size(), 6u);
    const auto& d = canvas_->drawn;
    auto rect = [](const QRect& r) {
      return std::vector<int32_t>{r.x, r.y, r.width, r.height};
    };
    EXPECT_EQ(d[0].op, "frame");
    EXPECT_THAT(rect(d[0].rect), ::testing::ElementsAre(cx - 75, cy - 8, 150, 12));
    EXPECT_EQ(d[0].color.blue, 130);
    EXPECT_THAT(rect(d[1].rect), ::testing::ElementsAre(cx - 74, cy - 7, c.bar, 2));
    EXPECT_THAT(rect(d[2].rect), ::testing::ElementsAre(cx - 74, cy - 7, 2, 8));
    EXPECT_THAT(rect(d[3].rect), ::testing::ElementsAre(cx - 72, cy - 5, c.inner, 6));
    EXPECT_EQ(d[3].color.blue, 180);
    EXPECT_THAT(rect(d[4].rect), ::testing::ElementsAre(cx - 74, cy + 1, c.bar, 2));
    EXPECT_THAT(rect(d[5].rect), ::testing::ElementsAre(c.rest_x, cy - 7, c.rest, 10));
    EXPECT_EQ(d[5].color.flag, 255);
  }
}

TEST_F(ProgressBarTest, UpdatesCheckPhaseAndStepAndScaleByTheStepShare) {
  pdf::DPageProgressBar bar(canvas_);
  EXPECT_EQ(bar.Update(1, 0, 5, false), static_cast<QRESULT>(pdf::kProgressNotBegun));
  ASSERT_EQ(bar.BeginStep(pdf::kProgressWordWrap, 1, 200), 0u);
  EXPECT_EQ(bar.StepCount(), 3);
  // Three steps share 100 per cent in whole numbers: 100 / 3 = 33.
  EXPECT_EQ(bar.Share(), 33);
  canvas_->drawn.clear();
  EXPECT_EQ(bar.Update(pdf::kProgressPageView, 1, 5, false),
            static_cast<QRESULT>(pdf::kProgressOtherPhase));
  // Step 1 is the one begun, so an update for step 2 is refused even though the phase matches.
  // Neither refused update may draw.
  EXPECT_EQ(bar.Update(pdf::kProgressWordWrap, 2, 5, false),
            static_cast<QRESULT>(pdf::kProgressOtherStep));
  EXPECT_TRUE(canvas_->drawn.empty());
  // Half of the first of three steps: 33 * 50 / 100 = 16 per cent, a bar 24 pixels long.
  ASSERT_EQ(bar.Update(pdf::kProgressWordWrap, 1, 100, false), 0u);
  ASSERT_EQ(canvas_->drawn.size(), 6u);
  EXPECT_EQ(canvas_->drawn[1].rect.width, 24);
  // The next step adds a share.
  ASSERT_EQ(bar.BeginStep(pdf::kProgressWordWrap, 2, 10), 0u);
  // Beginning a step can draw by itself, as the total of 0 further down shows, so the record is
  // emptied after it and before the update.
  canvas_->drawn.clear();
  ASSERT_EQ(bar.Update(pdf::kProgressWordWrap, 2, 10, false), 0u);
  // The finished first step counts 33 and the completed second another 33; 150 x 66 / 100 = 99.
  EXPECT_EQ(canvas_->drawn[1].rect.width, 99);  // 66 per cent
  // The page view's one step, capped below 100 until the end.
  ASSERT_EQ(bar.BeginStep(pdf::kProgressPageView, 0, 10), 0u);
  canvas_->drawn.clear();
  // 50 out of a total of 10 is far past the end, yet the result is held at 99 per cent: 150 x 99 /
  // 100 = 148.5, cut to 148.
  ASSERT_EQ(bar.Update(pdf::kProgressPageView, 0, 50, true), 0u);
  EXPECT_EQ(canvas_->drawn[1].rect.width, 148);  // 99 per cent
  // The same percentage again draws nothing new.
  canvas_->drawn.clear();
  // 70 out of 10 is held at the same 99 per cent, so there is no change to show.
  ASSERT_EQ(bar.Update(pdf::kProgressPageView, 0, 70, true), 0u);
  EXPECT_TRUE(canvas_->drawn.empty());
  // A total of 0 counts the step as done, as soon as the step begins.
  canvas_->drawn.clear();
  ASSERT_EQ(bar.BeginStep(pdf::kProgressPageView, 0, 0), 0u);
  ASSERT_EQ(canvas_->drawn.size(), 6u);
  EXPECT_EQ(canvas_->drawn[1].rect.width, 150);
}

}  // namespace
