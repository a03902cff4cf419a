// The caption of story windows and the split bar at both screens: heights, the drawn bar and
// title, the close box's press, slide and release, and the drag offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DWindowCaption.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DWindowCaption;
using word::viewtest::kScreens;
using word::viewtest::Screen;

// Titles as the program's resource module has them; notices are counted.
class TestResources : public word::IViewResources {
 public:
  QRESULT GetString(int32_t kind, VString* text) override {
    const char* title = kind == 1 ? "Text Boxes" : kind == 3 ? "Footnotes" : kind == 4 ? "Endnotes"
                      : kind == 5 ? "Comments" : "Missing String Resource!";
    return text->SetNarrow(title, static_cast<uint32_t>(std::strlen(title)),
                           kVStringWindows1252);
  }
  QRESULT ShowNotice(int32_t kind, bool* shown) override {
    notices.push_back(kind);
    if (shown != nullptr) *shown = true;
    return kOk;
  }
  std::vector<int32_t> notices;
};

class CaptionTest : public ::testing::TestWithParam<Screen> {
 protected:
  void SetUp() override {
    path_ = folder_.path() / "short.doc";
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, "A line.\r"));
    view_ = std::make_unique<word::viewtest::DocumentView>(path_, GetParam().width,
                                                            GetParam().height, GetParam().dpi);
    ASSERT_EQ(view_->status(), kOk);
    canvases_ = &view_->screen.canvases();
    canvases_->SetDirectDrawing(true);
  }
  // A caption of the kind across the screen's top, below the frame.
  void Make(DWindowCaption* caption, int32_t kind) {
    ASSERT_EQ(caption->Init(canvases_, &resources_), kOk);
    ASSERT_EQ(caption->SetKind(kind), kOk);
    caption->SetPosition(0, word::viewtest::kWindowY, GetParam().width);
  }
  word::testsupport::TempFolder folder_{"caption"};
  std::filesystem::path path_;
  std::unique_ptr<word::viewtest::DocumentView> view_;
  word::DCanvasManager* canvases_ = nullptr;
  TestResources resources_;
};

TEST_P(CaptionTest, SplitBarIsSixUnitsHighWithoutCloseBox) {
  DWindowCaption bar;
  Make(&bar, word::kCaptionSplitBar);
  const int32_t m = canvases_->Metrics().unit;
  EXPECT_EQ(bar.GetRect().height, 6 * m);
  ASSERT_EQ(bar.Draw(), kOk);
  const QRect& r = bar.GetRect();
  std::vector<uint32_t> row = view_->Pixels(0, QRect{0, r.y + r.height / 2, r.width, 1});
  for (uint32_t pixel : row) ASSERT_EQ(pixel, 0u);
  QPoint at{r.x + r.width - 3 * m - 2, r.y + r.height / 2};
  bool handled = false;
  ASSERT_EQ(bar.PointerDown(0, 1, 0, &at, &handled), kOk);
  EXPECT_TRUE(handled);
  EXPECT_FALSE(bar.highlighted());
  ASSERT_EQ(bar.PointerUp(0, 1, 0, &at, &handled), kOk);
  EXPECT_TRUE(handled);
}

// A story caption is as high as six units and its title or close box; drawn grey with the
// title in black on the left and the close box on the right.
TEST_P(CaptionTest, StoryCaptionDrawsTitleAndCloseBox) {
  DWindowCaption caption;
  Make(&caption, DWindowCaption::KindOfStory(word::kStoryFootnotes));
  EXPECT_EQ(caption.GetKind(), word::kCaptionFootnotes);
  const int32_t m = canvases_->Metrics().unit;
  const QRect& r = caption.GetRect();
  EXPECT_GT(r.height, 6 * m + caption.close_box().height - 1);
  ASSERT_EQ(caption.Draw(), kOk);
  const QRect& box = caption.close_box();
  EXPECT_EQ(box.x + box.width, r.x + r.width - 2 * m);
  std::vector<uint32_t> pixels = view_->Pixels(0, r);
  auto at = [&](int32_t x, int32_t y) { return pixels[(y - r.y) * r.width + (x - r.x)]; };
  EXPECT_EQ(at(r.width / 2, r.y), 0xFFFFFFu);  // the erased strip at the top
  // The light grey, as the screen's 16-bit colour keeps it.
  uint32_t grey = at(r.width / 2, r.y + r.height / 2);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((grey >> shift) & 0xFF), 0xCC, 6);
  bool title_ink = false;
  for (int32_t y = r.y + m + 1; y < r.y + r.height - m - 1; ++y)
    for (int32_t x = r.x + 2; x < r.x + r.width / 3; ++x) title_ink |= at(x, y) == 0u;
  EXPECT_TRUE(title_ink);
}

// Pressing on the close box, sliding off and releasing outside leaves the window; sliding back
// and releasing inside closes it.  A drag that began on the close box moves no border.
TEST_P(CaptionTest, CloseBoxClosesOnlyOnReleaseInside) {
  DWindowCaption caption;
  Make(&caption, word::kCaptionComments);
  ASSERT_EQ(caption.Draw(), kOk);
  const QRect& box = caption.close_box();
  QPoint inside{box.x + box.width / 2, box.y + box.height / 2};
  QPoint outside{caption.GetRect().x + 5, inside.y};
  bool handled = false;
  ASSERT_EQ(caption.PointerDown(0, 1, 0, &inside, &handled), kOk);
  EXPECT_TRUE(caption.highlighted());
  QPoint below{inside.x, inside.y + 40};
  EXPECT_EQ(caption.GetDragOffset(below), 0);
  ASSERT_EQ(caption.PointerMove(0, 1, 0, &outside, &handled), kOk);
  EXPECT_FALSE(caption.highlighted());
  EXPECT_EQ(caption.PointerUp(0, 1, 0, &outside, &handled), kOk);
  EXPECT_TRUE(handled);

  ASSERT_EQ(caption.PointerDown(0, 1, 0, &inside, &handled), kOk);
  ASSERT_EQ(caption.PointerMove(0, 1, 0, &outside, &handled), kOk);
  ASSERT_EQ(caption.PointerMove(0, 1, 0, &inside, &handled), kOk);
  EXPECT_TRUE(caption.highlighted());
  EXPECT_EQ(caption.PointerUp(0, 1, 0, &inside, &handled), viewErrCloseBoxReleased);
  EXPECT_FALSE(caption.pressed());

  // Elsewhere on the caption a press starts a drag of the border.
  ASSERT_EQ(caption.PointerDown(0, 1, 0, &outside, &handled), kOk);
  EXPECT_FALSE(caption.highlighted());
  QPoint dragged{outside.x, outside.y + 25};
  EXPECT_EQ(caption.GetDragOffset(dragged), 25);
  QRect drag{0, 0, 0, 0};
  ASSERT_EQ(caption.DrawDragBar(25, 9, &drag), kOk);
  EXPECT_EQ(drag.y, caption.GetRect().y + 25 + canvases_->Metrics().unit);
  EXPECT_EQ(drag.width, caption.GetRect().width - 9);
  EXPECT_EQ(caption.PointerUp(0, 1, 0, &dragged, &handled), kOk);
  // Other buttons and points off the caption are not the caption's.
  QPoint away{5, caption.GetRect().y + caption.GetRect().height + 30};
  ASSERT_EQ(caption.PointerDown(0, 1, 0, &away, &handled), kOk);
  EXPECT_FALSE(handled);
  ASSERT_EQ(caption.PointerDown(1, 1, 0, &inside, &handled), kOk);
  EXPECT_FALSE(handled);
}

TEST_P(CaptionTest, BadArguments) {
  DWindowCaption caption;
  EXPECT_EQ(caption.Init(nullptr, &resources_), viewErrBadArgument);
  EXPECT_EQ(caption.Init(canvases_, nullptr), viewErrBadArgument);
  EXPECT_EQ(caption.Draw(), viewErrBadArgument);
  Make(&caption, word::kCaptionEndnotes);
  EXPECT_EQ(caption.DrawDragBar(0, 9, nullptr), viewErrBadArgument);
  caption.SetPosition(0, 0, 0);
  EXPECT_EQ(caption.Draw(), viewErrBadArgument);
}

INSTANTIATE_TEST_SUITE_P(Screens, CaptionTest, ::testing::ValuesIn(kScreens));

}  // namespace
