// Hostile and heavy input gives a first screen within bounds, on both screens: a picture whose
// header claims 40000 x 40000 pixels shown at 20 inches square, fonts no system has (named,
// symbol and East Asian), each in a LibreOffice-made document (data/make_bounded_fixtures.py);
// and a paragraph of more than 2,500 lines scrolled through from its start to its end, its
// line table never holding more than its ring.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/IModel.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

using word::DViewBlockManager;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::DocumentView;

constexpr int32_t kTop = 20;

using word::viewtest::kScreens;
using word::viewtest::Screen;

using word::viewtest::FixturePath;

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The main story's root manager on the screen, grown to the window's height.
std::unique_ptr<DViewBlockManager> FirstScreen(DocumentView* view, int32_t height) {
  uint32_t start = 0, end = 0;
  EXPECT_EQ(view->loaded.model->GetStoryRange(0, &start, &end), kOk);
  int32_t width = view->screen.canvases().Metrics().view_width;
  auto m = std::make_unique<DViewBlockManager>();
  EXPECT_EQ(m->Init(0, static_cast<int32_t>(start), static_cast<int32_t>(end), 0, width,
                    kViewUnset, 0, &view->context, nullptr, &view->window),
            kOk);
  DViewRecord window{0, kTop, width, 0, 0, 0, kViewUnset, kViewUnset};
  EXPECT_EQ(m->SetViewRects(&window, &window), kOk);
  int32_t d = height;
  EXPECT_EQ(m->MoveEdge(word::kEdgeBottom, &d, height), kOk);
  return m;
}

int DarkPixels(const std::vector<uint32_t>& pixels) {
  int dark = 0;
  for (uint32_t p : pixels) dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 384 ? 1 : 0;
  return dark;
}

TEST(BoundedLayout, APictureOfAbsurdSizeShowsWithinThePaneAndTheCache) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    long before = PeakKilobytes();
    DocumentView view(FixturePath("absurd_picture.doc"), screen.width, screen.height, screen.dpi);
    ASSERT_EQ(view.status(), kOk);
    view.screen.canvases().SetDirectDrawing(true);
    int32_t height = screen.height - 2 * kTop;
    auto m = FirstScreen(&view, height);
    EXPECT_EQ(m->window_record().height, height);
    // The picture takes at most the pane: the words after it and the next paragraph follow.
    const word::DDisplayMetrics& metrics = view.screen.canvases().Metrics();
    int32_t width = 0, tall = 0;
    ASSERT_EQ(view.screen.canvases().ScaleGraphicSize(28800, 28800, &width, &tall), kOk);
    EXPECT_LE(width, metrics.view_width);
    EXPECT_LE(tall, std::max(metrics.max_picture_height, 1));
    uint32_t bytes = 0;
    ASSERT_EQ(view.screen.canvases().GetGraphicCacheSize(&bytes), kOk);
    EXPECT_LE(bytes, 4u << 20);
    // Not the 4.8 GB its header asks for.
    EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
  }
}

TEST(BoundedLayout, FontsNoSystemHasFallBackAndDrawTheirWords) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(testing::Message() << screen.width << "x" << screen.height);
    DocumentView view(FixturePath("missing_fonts.doc"), screen.width, screen.height, screen.dpi);
    ASSERT_EQ(view.status(), kOk);
    view.screen.canvases().SetDirectDrawing(true);
    int32_t height = screen.height - 2 * kTop;
    auto m = FirstScreen(&view, height);
    EXPECT_EQ(m->window_record().height, height);
    int32_t width = view.screen.canvases().Metrics().view_width;
    // Every paragraph's first line has ink.
    auto paragraphs = word::viewtest::MainStoryParagraphs(view.loaded.model.get());
    ASSERT_GE(paragraphs.size(), 8u);
    int32_t margin = view.screen.canvases().Metrics().margin;
    for (auto [from, to] : paragraphs) {
      word::DLineRequest request{0, from, to, width, margin, margin};
      int32_t next = 0, h = 0;
      ASSERT_EQ(view.engine.RenderLine(&request, &next, &h, nullptr), kOk) << from;
      word::DLineDrawContext draw{};
      draw.destination = QRect{0, 0, width, h};
      draw.source = QRect{0, 0, width, h};
      ASSERT_EQ(view.engine.RenderLine(&request, &next, &h, &draw), kOk) << from;
      EXPECT_GT(next, from);
      EXPECT_GT(DarkPixels(view.Pixels(1, QRect{0, 0, width, h})), 50) << "paragraph at " << from;
    }
  }
}

TEST(BoundedLayout, AParagraphOfThousandsOfLinesKeepsItsLineTableWithinTheRing) {
  word::testsupport::TempFolder folder("bounded-lines");
  std::filesystem::path path = folder.path() / "long.doc";
  std::string text;
  // Short lines at the small screen: about 3,000 of them in one paragraph.
  for (int i = 0; i < 9000; ++i) text += i % 3 == 2 ? "words\v" : "words ";
  text += "\r";
  ASSERT_TRUE(word::viewtest::BuildTextDocument(path, text));
  const Screen& screen = kScreens[1];
  DocumentView view(path, screen.width, screen.height, screen.dpi);
  ASSERT_EQ(view.status(), kOk);
  view.screen.canvases().SetDirectDrawing(true);
  int32_t height = screen.height - 2 * kTop;
  auto m = FirstScreen(&view, height);
  auto* block = dynamic_cast<word::DTextBlock*>(m->visible().First());
  ASSERT_NE(block, nullptr);
  int32_t total = 0;
  ASSERT_EQ(block->GetHeight(&total, false), kOk);
  ASSERT_GT(total / std::max(1, view.screen.canvases().Metrics().line_height), 2500);
  // Down to the end a page at a time, then back a few pages.
  int32_t y = 0;
  for (int pages = 0; pages < 100000; ++pages) {
    int32_t moved = 0;
    ASSERT_EQ(m->ScrollPage(word::kAxisVertical, true, &moved), kOk);
    if (moved == 0) break;
    y += moved;
    ASSERT_LE(block->lines()->Count(), word::kLineTableLimit);
  }
  EXPECT_EQ(m->window_record().content_y, y);
  EXPECT_EQ(y + height, total) << "the last page ends with the content";
  std::vector<uint32_t> end = view.Pixels(0, QRect{0, kTop, m->window_record().width, height});
  for (int pages = 0; pages < 3; ++pages) {
    int32_t moved = 0;
    ASSERT_EQ(m->ScrollPage(word::kAxisVertical, false, &moved), kOk);
    EXPECT_LT(moved, 0);
    EXPECT_LE(block->lines()->Count(), word::kLineTableLimit);
  }
  // A fresh layout at the end shows what the scroll there showed.
  auto fresh = std::make_unique<DViewBlockManager>();
  uint32_t start = 0, story_end = 0;
  ASSERT_EQ(view.loaded.model->GetStoryRange(0, &start, &story_end), kOk);
  ASSERT_EQ(fresh->Init(0, static_cast<int32_t>(start), static_cast<int32_t>(story_end), 0,
                        m->window_record().width, kViewUnset, 0, &view.context, nullptr,
                        &view.window),
            kOk);
  DViewRecord window{0, kTop, m->window_record().width, 0, 0, y, kViewUnset, kViewUnset};
  ASSERT_EQ(fresh->SetViewRects(&window, &window), kOk);
  int32_t d = height;
  ASSERT_EQ(fresh->MoveEdge(word::kEdgeBottom, &d, height), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(
                end, view.Pixels(0, QRect{0, kTop, m->window_record().width, height}),
                m->window_record().width),
            -1);
}

}  // namespace
