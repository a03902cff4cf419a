// The text block over the binary model at the default screen: lines laid out lazily and drawn
// into the window and the off-screen copy, heights learned while drawing, scrolls by a pixel,
// a line step, a page and to the end and back that show what a fresh layout there shows on
// both canvases, the far-position rule of the line table and the caret on the line of a
// collapsed selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/graphics/GdiObjects.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/DocumentView.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DTextBlock;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::DocumentView;

constexpr int32_t kWindowY = 20;
constexpr int32_t kHeight = 600;


class TextBlockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new word::testsupport::TempFolder("textblock");
    path_ = folder_->path() / "block.doc";
    std::string text;
    // Paragraph 0: long enough for three screens; 1: short; 2: ten thousand characters.
    for (int i = 0; i < 900; ++i) text += i % 9 == 4 ? "paragraphs " : (i % 5 == 0 ? "a " : "word ");
    text += "\rShort one.\r";
    for (int i = 0; i < 2000; ++i) text += "text ";
    text += "\r";
    ASSERT_TRUE(word::viewtest::BuildTextDocument(path_, text));
  }
  static void TearDownTestSuite() { delete folder_; }
  void SetUp() override {
    view_ = std::make_unique<DocumentView>(path_);
    ASSERT_EQ(view_->status(), kOk);
    paragraphs_ = word::viewtest::MainStoryParagraphs(view_->loaded.model.get());
    ASSERT_GE(paragraphs_.size(), 3u);
    width_ = view_->screen.canvases().Metrics().view_width;
    view_->screen.canvases().SetDirectDrawing(true);
  }

  // A block over [start, end) shown from content y, filled down to the window's height.
  std::unique_ptr<DTextBlock> Shown(int32_t start, int32_t end, int32_t content_y) {
    auto block = std::make_unique<DTextBlock>();
    EXPECT_EQ(block->Init(0, start, end, 0, width_, kViewUnset, 0, &view_->context, nullptr,
                          &view_->window),
              kOk);
    DViewRecord window{0, kWindowY, width_, 0, 0, content_y, kViewUnset, 0};
    DViewRecord canvas{0, 0, width_, 0, 0, content_y, kViewUnset, 0};
    EXPECT_EQ(block->SetViewRects(&window, &canvas), kOk);
    int32_t distance = kHeight;
    EXPECT_EQ(block->MoveEdge(word::kEdgeBottom, &distance, kHeight), kOk);
    return block;
  }

  // What the manager does to scroll a block vertically: the pixels move on both canvases, the
  // records move back, the trailing edge and then the leading edge move by the distance.
  void ScrollBy(DTextBlock* block, int32_t d) {
    word::DCanvasManager& canvases = view_->screen.canvases();
    for (int32_t which : {word::kCanvasRecord, word::kWindowRecord}) {
      const DViewRecord& r = which == word::kCanvasRecord ? block->canvas_record() : block->window_record();
      int32_t canvas = which == word::kCanvasRecord ? 1 : 0;
      QRect from = d > 0 ? QRect{r.x, r.y + d, r.width, r.height - d} : QRect{r.x, r.y, r.width, r.height + d};
      QPoint to = d > 0 ? QPoint{r.x, r.y} : QPoint{r.x, r.y - d};
      if (from.height > 0) { ASSERT_EQ(canvases.CopyRect(canvas, canvas, &from, &to), kOk); }
      ASSERT_EQ(block->Offset(which, word::kAxisVertical, -d), kOk);
    }
    int32_t trailing = d > 0 ? word::kEdgeTop : word::kEdgeBottom;
    int32_t leading = d > 0 ? word::kEdgeBottom : word::kEdgeTop;
    int32_t distance = d;
    ASSERT_EQ(block->MoveEdge(trailing, &distance, d), kOk);
    distance = d;
    ASSERT_EQ(block->MoveEdge(leading, &distance, d), kOk);
  }

  // The rectangle's pixels, a row after another: the off-screen canvas's rows, the window's
  // from the screen it shows on.
  std::vector<uint32_t> Pixels(int32_t canvas, const QRect& rect) {
    std::vector<uint32_t> out;
    if (canvas == 1) {
      std::vector<QColor> row(static_cast<size_t>(rect.width));
      for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        uint32_t count = static_cast<uint32_t>(rect.width);
        EXPECT_EQ(view_->screen.canvases().Canvas(1)->ReadPixels(y, rect.x, &count, row.data()), kOk);
        for (uint32_t i = 0; i < count; ++i) {
          out.push_back((uint32_t{row[i].red} << 16) | (uint32_t{row[i].green} << 8) | row[i].blue);
        }
      }
      return out;
    }
    std::vector<uint32_t> screen;
    int width = 0, height = 0;
    uint64_t changes = 0;
    host::CopyScreenRgb(&screen, &width, &height, &changes);
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
        out.push_back(screen[static_cast<size_t>(y) * width + x]);
      }
    }
    return out;
  }
  // The first row where two pixel lists of the width differ, or -1.
  static int FirstDifferentRow(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int32_t width) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] != b[i]) return static_cast<int>(i / width);
    }
    return a.size() == b.size() ? -1 : static_cast<int>(std::min(a.size(), b.size()) / width);
  }

  static word::testsupport::TempFolder* folder_;
  static std::filesystem::path path_;
  std::unique_ptr<DocumentView> view_;
  std::vector<std::pair<int32_t, int32_t>> paragraphs_;
  int32_t width_ = 0;
};
word::testsupport::TempFolder* TextBlockTest::folder_ = nullptr;
std::filesystem::path TextBlockTest::path_;

TEST_F(TextBlockTest, DrawingFromTheTopLearnsTheHeightAsItGoes) {
  auto [start, end] = paragraphs_[1];
  auto block = Shown(start, end, 0);
  EXPECT_TRUE(block->height_complete());
  int32_t height = 0;
  ASSERT_EQ(block->GetHeight(&height, false), kOk);
  EXPECT_EQ(block->window_record().height, height) << "the window took more than the text";
  EXPECT_EQ(block->GetKnownHeight(), height);
  auto [long_start, long_end] = paragraphs_[0];
  auto tall = Shown(long_start, long_end, 0);
  EXPECT_EQ(tall->window_record().height, kHeight);
  EXPECT_FALSE(tall->height_complete());
  bool taller = false;
  ASSERT_EQ(tall->IsTallerThan(kHeight, &taller), kOk);
  EXPECT_TRUE(taller);
  // Text was drawn on the window: dark pixels in its first line.
  std::vector<uint32_t> first_line = Pixels(0, QRect{0, kWindowY, width_, 20});
  EXPECT_NE(std::count_if(first_line.begin(), first_line.end(), [](uint32_t v) { return (v >> 16) < 100; }), 0);
}

TEST_F(TextBlockTest, ScrollsShowWhatAFreshLayoutThereShows) {
  auto [start, end] = paragraphs_[0];
  auto block = Shown(start, end, 0);
  const word::DDisplayMetrics& metrics = view_->screen.canvases().Metrics();
  int32_t page = kHeight - metrics.line_height;
  int32_t y = 0;
  for (int32_t step : {1, metrics.line_step + 1, page, page, page, -page, -page, -(metrics.line_step + 1), -1}) {
    SCOPED_TRACE(testing::Message() << "scrolled to " << y << " by " << step);
    ScrollBy(block.get(), step);
    y += step;
    ASSERT_EQ(block->window_record().content_y, y);
    std::vector<uint32_t> window = Pixels(0, QRect{0, kWindowY, width_, block->window_record().height});
    std::vector<uint32_t> canvas = Pixels(1, QRect{0, 0, width_, block->canvas_record().height});
    auto fresh = Shown(start, end, y);
    ASSERT_EQ(fresh->window_record().height, block->window_record().height);
    EXPECT_EQ(FirstDifferentRow(window, Pixels(0, QRect{0, kWindowY, width_, fresh->window_record().height}), width_), -1)
        << "the window differs from a fresh layout";
    std::vector<uint32_t> again = Pixels(1, QRect{0, 0, width_, fresh->canvas_record().height});
    int row = FirstDifferentRow(canvas, again, width_);
    EXPECT_EQ(row, -1)
        << "the off-screen copy differs from a fresh layout";
    // The fresh block drew over the scrolled one's pixels: draw the scrolled block again.
    fresh.reset();
    block = Shown(start, end, y);
  }
}

TEST_F(TextBlockTest, AScrollToTheEndFillsOnlyWhatTheTextGives) {
  auto [start, end] = paragraphs_[0];
  auto block = Shown(start, end, 0);
  int32_t total = 0;
  ASSERT_EQ(block->GetHeight(&total, false), kOk);
  ASSERT_GT(total, 2 * kHeight);
  // Page after page until the text ends: the window then holds only what is left.
  for (int32_t y = 0; y + kHeight < total; y += kHeight - 40) ScrollBy(block.get(), kHeight - 40);
  int32_t shown = block->window_record().height;
  EXPECT_LT(shown, kHeight);
  EXPECT_EQ(block->window_record().content_y + shown, total);
  // The top edge up by more than the content y stops at the block's top.
  auto top = Shown(start, end, 0);
  int32_t distance = -50;
  ASSERT_EQ(top->Scroll(word::kEdgeTop, &distance, 0), kOk);
  EXPECT_EQ(distance, 0);
  EXPECT_EQ(top->window_record().y, kWindowY);
}

TEST_F(TextBlockTest, FarPositionsRestartTheTableAtTheirParagraph) {
  // One block over the three paragraphs.
  int32_t start = paragraphs_[0].first, end = paragraphs_[2].second;
  auto block = std::make_unique<DTextBlock>();
  ASSERT_EQ(block->Init(0, start, end, 0, width_, kViewUnset, 0, &view_->context, nullptr,
                        &view_->window),
            kOk);
  word::DLineInfo line{};
  ASSERT_EQ(block->GetLineAt(start, false, nullptr, &line, nullptr), kOk);
  int32_t laid_end = block->lines()->End();
  // Less than 1500 characters beyond: the table extends up to it.
  ASSERT_EQ(block->GetLineAt(laid_end + 1499, false, nullptr, &line, nullptr), kOk);
  DTextBlock* b = block.get();
  word::DLineInfo first{};
  ASSERT_EQ(b->lines()->GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, start);
  // Far into the third paragraph: the table restarts there.
  int32_t far = paragraphs_[2].first + 5000;
  ASSERT_EQ(block->GetLineAt(far, false, nullptr, &line, nullptr), kOk);
  ASSERT_EQ(b->lines()->GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, paragraphs_[2].first);
  EXPECT_LE(line.start, far);
  EXPECT_GT(line.end, far);
  // With a scratch table the block's own table is left alone.
  word::DLineManager scratch;
  ASSERT_EQ(scratch.Allocate(), kOk);
  ASSERT_EQ(block->GetLineAt(start + 10, false, &scratch, &line, nullptr), kOk);
  ASSERT_EQ(b->lines()->GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, paragraphs_[2].first);
  EXPECT_GT(scratch.Count(), 0u);
  // The end with the end rule is the last line; without it there is no line.
  EXPECT_EQ(block->GetLineAt(end, false, nullptr, &line, nullptr), viewErrNoLine);
  ASSERT_EQ(block->GetLineAt(end, true, nullptr, &line, nullptr), kOk);
  EXPECT_EQ(line.end, end);
}

TEST_F(TextBlockTest, TheCaretStandsOnTheLineOfACollapsedSelection) {
  auto [start, end] = paragraphs_[0];
  word::DSelectionPair caret{static_cast<uint32_t>(start + 12), static_cast<uint32_t>(start + 12)};
  ASSERT_EQ(view_->loaded.model->SetSelection(1, &caret, 0), kOk);
  auto block = Shown(start, end, 0);
  ASSERT_TRUE(view_->caret.shown());
  QRect rect{};
  ASSERT_EQ(view_->caret.GetRect(&rect), kOk);
  EXPECT_GE(rect.y, kWindowY);
  EXPECT_GT(rect.height, 10);
  EXPECT_EQ(rect.width, 2);
  word::DLineRequest request = block->line_request();
  request.start = start;
  int32_t position = start + 12, x = 0;
  ASSERT_EQ(view_->engine.LocatePosition(&request, &position, &x, true, nullptr, nullptr, nullptr, nullptr), kOk);
  EXPECT_EQ(rect.x, x - 1);
  // In a window that is not the active one the caret is not placed.
  view_->caret.Hide();
  view_->window.active = false;
  auto other = Shown(start, end, 0);
  EXPECT_FALSE(view_->caret.shown() && view_->caret.host() == other.get());
}

}  // namespace
