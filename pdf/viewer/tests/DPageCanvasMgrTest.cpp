// The page canvases: the budget from free memory, reuse of a rendering that covers the visible
// area, placement around it, the smaller-canvas alert, and what reaches the window canvas.
#include "pdf/viewer/DPageCanvasMgr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/DAlertMessage.h"
#include "host/registry/Registry.h"
#include "host/tests/TempFolder.h"
#include "platformlib/tests/CanvasTesting.h"
#include "pdf/viewer/tests/ViewerTestSupport.h"

namespace {

// Globals outlive the fixture object that gtest builds for each test, so SetUp puts both back to
// these values.
uint64_t g_available = 100u << 20;
int g_close_requests = 0;

// Total memory is fixed at 256 MiB and the remaining fields are zero, so g_available is the one
// figure a test varies.
void Memory(MEMORYSTATUS* status) {
  *status = MEMORYSTATUS{};
  status->dwTotalPhys = 256u << 20;
  status->dwAvailPhys = g_available;
}

// Counts the request and returns false without touching g_available, so a budget worked out after
// asking still rests on the same free memory.
bool ClosePrograms(uint32_t) {
  ++g_close_requests;
  return false;
}

class CanvasMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PENWICK_REGISTRY", registry_folder_.Native("registry.sqlite3").c_str(), 1);
    g_available = 100u << 20;
    g_close_requests = 0;
  }
  void Start(const std::string& content) {
    fixture_ = std::make_unique<viewertest::EngineFixture>(&env_, pdftest::OnePagePdf(content, "<< >>"));
    ASSERT_EQ(fixture_->init_result, 0u);
    // The interpreter and the manager get the same fake, before Init, so neither sees the real
    // free memory of the machine running the test.
    fixture_->interpreter.SetMemoryStatusProc(Memory);
    manager_.SetMemoryStatusProc(Memory);
    manager_.SetCloseProgramsProc(ClosePrograms);
    ASSERT_EQ(manager_.Init(&factory_, &fixture_->document->opened->registry, 0,
                            &fixture_->interpreter), 0u);
    window_ = env_.NewCanvas(480, 640);
  }
  int SmallCanvasAlerts() const {
    int count = 0;
    for (uint32_t code : fixture_->document->alerts.codes) count += code == 3 ? 1 : 0;
    return count;
  }

  // Declaration order matters: factory_ is built from env_, and manager_ is destroyed before
  // fixture_, whose registry and interpreter it was given by pointer in Init.
  TempFolder registry_folder_;
  viewertest::EngineEnvironment env_;
  viewertest::CanvasFactory factory_{env_.fonts, env_.window};
  std::unique_ptr<viewertest::EngineFixture> fixture_;
  pdf::DPageCanvasMgr manager_;
  ICanvas* window_ = nullptr;
};

TEST_F(CanvasMgrTest, APageSmallerThanTheCanvasIsRenderedWholeAndScrolledByCopying) {
  Start("1 0 0 rg 0 742 50 50 re f");
  pdf::PDFViewKey key{1, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
  QRect page{};
  ASSERT_EQ(manager_.GetPageSize(&key, &page), 0u);
  EXPECT_EQ(page.width, 1224);
  EXPECT_EQ(page.height, 1584);
  QRect visible{0, 0, 480, 640};
  QPoint origin{0, 0};
  ASSERT_EQ(manager_.DrawView(&key, window_, &visible, &origin), 0u);
  EXPECT_LE(manager_.Allowance(1), pdf::DPageCanvasMgr::kMaxAllowance);
  // At two bytes a pixel the whole page takes 1224 x 1584 x 2 = 3877632 bytes. The allowance must
  // reach that while staying within the cap, or the page could not be rendered in one piece.
  EXPECT_GE(manager_.Allowance(1), 1224u * 1584u * 2u);
  const auto* record = manager_.Record(1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->placement.width, 1224);
  EXPECT_EQ(record->placement.height, 1584);
  EXPECT_EQ(manager_.RenderCount(), 1u);
  // The red square: page pixels 0 to 100 from the top left.
  EXPECT_EQ(canvastest::Grid(window_, QRect{98, 98, 4, 1}), canvastest::Rows({"RRWW"}));
  visible = QRect{60, 60, 480, 640};
  ASSERT_EQ(manager_.DrawView(&key, window_, &visible, &origin), 0u);
  EXPECT_EQ(manager_.RenderCount(), 1u);
  // The view moved 60 pixels, so the red edge at page pixel 100 now stands at window pixel 40:
  // columns 38 and 39 are red, 40 and 41 white.
  EXPECT_EQ(canvastest::Grid(window_, QRect{38, 38, 4, 1}), canvastest::Rows({"RRWW"}));
  // Another zoom is another rendering.
  key.zoom = 50;
  // At half the zoom the page is 612 x 792, which still holds the view ending at 540 and 700. The
  // new rendering is therefore due to the changed key, not to a lack of coverage.
  ASSERT_EQ(manager_.DrawView(&key, window_, &visible, &origin), 0u);
  EXPECT_EQ(manager_.RenderCount(), 2u);
  EXPECT_EQ(SmallCanvasAlerts(), 0);
}

TEST_F(CanvasMgrTest, LittleMemoryGivesASmallerCanvasCentredOnTheViewAndOneAlert) {
  Start("0 0 1 rg 400 300 50 50 re f");
  // The budget leaves 1500000 bytes of free memory alone, so 1000000 remain. That is too little
  // for the page's 3877632 bytes but enough for the view's 480 x 640 x 2 = 614400.
  g_available = 1500000 + 1000000;
  pdf::PDFViewKey key{1, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
  QRect visible{300, 400, 480, 640};
  QPoint origin{0, 0};
  ASSERT_EQ(manager_.DrawView(&key, window_, &visible, &origin), 0u);
  EXPECT_EQ(g_close_requests, 1);
  const auto* record = manager_.Record(1);
  ASSERT_NE(record, nullptr);
  QRect bounds{};
  record->canvas->GetBounds(&bounds);
  EXPECT_EQ(bounds.width % 2, 0);
  EXPECT_LE(static_cast<uint64_t>(bounds.width) * bounds.height * 2, 1000000u);
  EXPECT_LT(record->placement.width, 1224);
  // The width beyond the view is split evenly on both sides. A placement 600 wide, for example,
  // would start at 300 - 60 = 240.
  EXPECT_EQ(record->placement.x, 300 - (record->placement.width - 480) / 2);
  EXPECT_EQ(SmallCanvasAlerts(), 1);
  // Scrolling past the placement renders again, with no second alert.
  visible = QRect{700, 900, 480, 640};
  // One canvas covering both views would have to span 880 x 1140 pixels, or 2006400 bytes, which
  // is twice the budget. The second view therefore cannot be served from the first rendering.
  ASSERT_EQ(manager_.DrawView(&key, window_, &visible, &origin), 0u);
  EXPECT_EQ(manager_.RenderCount(), 2u);
  EXPECT_EQ(SmallCanvasAlerts(), 1);
  // The blue square at user 400..450, 300..350 is device 800..900 across, 884..984 down.
  EXPECT_EQ(canvastest::Grid(window_, QRect{98, 50, 4, 1}), canvastest::Rows({"WWBB"}));
}

TEST_F(CanvasMgrTest, TheBudgetAsksTheShellUnlessForbiddenAndPagesOverTheCapDoNotAlert) {
  Start("");
  g_available = 5000000;
  // 5000000 less the 1500000 held back, and still under the cap.
  EXPECT_EQ(manager_.ComputeBudget(), 3500000u);
  EXPECT_EQ(g_close_requests, 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick", 0, nullptr, 0, 0, nullptr,
                            &key, nullptr), 0);
  DWORD zero = 0;
  ASSERT_EQ(RegSetValueExW(key, u"dbg_AllowForce", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&zero), sizeof(zero)), 0);
  RegCloseKey(key);
  // The registry value was written after Init and must take effect at once. The budget is
  // unchanged because the shell had refused the first time too; only the request count shows the
  // difference.
  EXPECT_EQ(manager_.ComputeBudget(), 3500000u);
  EXPECT_EQ(g_close_requests, 1);
  g_available = 100u << 20;
  // 104857600 - 1500000 is far above the cap, so the cap is returned.
  EXPECT_EQ(manager_.ComputeBudget(), pdf::DPageCanvasMgr::kMaxAllowance);
  g_available = 1000;
  // With less free memory than the part held back the result is zero; an unsigned subtraction
  // would otherwise wrap to a huge budget.
  EXPECT_EQ(manager_.ComputeBudget(), 0u);
  // At zoom 200 the page needs 2448 x 3168 x 2 bytes, over the cap: no alert.
  g_available = 100u << 20;
  pdf::PDFViewKey zoomed{1, pdf::kViewModePage, 200, 0, 0, 0, 0, 0, 0};
  QRect visible{0, 0, 480, 640};
  QPoint origin{0, 0};
  ASSERT_EQ(manager_.DrawView(&zoomed, window_, &visible, &origin), 0u);
  EXPECT_EQ(SmallCanvasAlerts(), 0);
  EXPECT_TRUE(pdf::DPageCanvasMgr::SameRendering(zoomed, zoomed));
  pdf::PDFViewKey other = zoomed;
  other.width = 99;
  // In page mode the width plays no part in the rendering, so keys differing only there may share
  // one.
  EXPECT_TRUE(pdf::DPageCanvasMgr::SameRendering(zoomed, other));
  other.mode = pdf::kViewModeWordWrap;
  zoomed.mode = pdf::kViewModeWordWrap;
  // Both keys are now in word-wrap mode and differ only in width, which decides the line layout
  // there.
  EXPECT_FALSE(pdf::DPageCanvasMgr::SameRendering(zoomed, other));
}

}  // namespace

namespace {

// Lays the page's source runs out again one under the other at a fixed width, behind a scale
// item, as the word-wrap steps do.
class StackingWrap : public pdf::IPageWrapStep {
 public:
  // Each step runs only while the previous result is 0, and the first error is what the caller
  // gets.
  QRESULT WrapPage(pdf::DPageLayoutInfo* layout, const pdf::PDFViewKey* key) override {
    ++calls;
    pdf::DPDFScaleItem scale{100, 100, 0, 0};
    QRESULT result = layout->AddScaleItem(&scale);
    int32_t top = 4;
    for (uint32_t i = 0; i < layout->GetSourceItemCount() && result == 0; ++i) {
      pdf::DPDFDisplayItem item{};
      if ((result = layout->GetSourceItem(i, &item)) != 0) break;
      // The characters pointer still points into the layout's own text buffer, which
      // AddLaidOutText requires; a copy of the text would be refused.
      result = layout->AddLaidOutText(item.text.characters, item.text.count, 4, top,
                                      item.text.width, item.text.height, item.text.font,
                                      &item.text.style);
      top += item.text.height;
    }
    // The height is a margin of 4 above, the run heights and 4 below. These bounds are what
    // GetPageSize later reports, hence the width of 480.
    layout->SetLaidOutBounds(0, 0, static_cast<int32_t>(key->width), top + 4);
    return result;
  }
  int calls = 0;
};

TEST_F(CanvasMgrTest, WordWrapRendersTheLaidOutItemsAtTheScreenWidth) {
  window_ = env_.NewCanvas(480, 640);
  // Unwrapped at zoom 100, both runs would start at pixel 600, right of the 480 pixel window, with
  // baselines 800 pixels apart. Ink at the left edge can thus come only from the laid-out items.
  fixture_ = std::make_unique<viewertest::EngineFixture>(
      &env_, pdftest::OnePagePdf("BT /F1 24 Tf 300 700 Td (Top) Tj 0 -400 Td (Bottom) Tj ET",
                                 "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                 "/Helvetica >> >> >>"));
  StackingWrap wrap;
  fixture_->interpreter.SetWrapStep(&wrap);
  pdf::DPageCanvasMgr manager;
  ASSERT_EQ(manager.Init(&factory_, &fixture_->document->opened->registry, 0,
                         &fixture_->interpreter), 0u);
  pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 160, 200, 280, 10, 20, 480};
  QRect size{};
  ASSERT_EQ(manager.GetPageSize(&key, &size), 0u);
  EXPECT_EQ(size.width, 480);
  EXPECT_GT(size.height, 40);
  QRect visible{0, 0, 480, std::min(size.height, 640)};
  QPoint origin{0, 0};
  ASSERT_EQ(manager.DrawView(&key, window_, &visible, &origin), 0u);
  // GetPageSize already had the page laid out, and DrawView must use that layout instead of
  // wrapping again.
  EXPECT_EQ(wrap.calls, 1);
  // Both runs now stand at the left edge, one under the other: ink in the first rows.
  std::string rows = canvastest::Grid(window_, QRect{4, 4, 40, size.height - 8});
  EXPECT_NE(rows.find('K'), std::string::npos);
  // The same wrap parameters at another zoom reuse the layout.
  key.zoom = 150;
  pdf::DPageLayoutInfo* layout = nullptr;
  ASSERT_EQ(fixture_->interpreter.LayoutPage(&key, &layout), 0u);
  EXPECT_EQ(wrap.calls, 1);
  // One scale item and the two text runs; a second wrap added to the first would have given six.
  EXPECT_EQ(layout->GetLaidOutItemCount(), 3u);
}

}  // namespace
