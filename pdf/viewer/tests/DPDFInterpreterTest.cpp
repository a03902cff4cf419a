// The page interpreter on small one-page documents: paths and colours, the state stack,
// batches of display items, page rotation, text placement and width scales, word-wrap
// layouts, and bounds on hostile content.
#include "pdf/viewer/DPDFInterpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DAlertMessage.h"
#include "common/IListener.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/tests/ViewerTestSupport.h"

namespace {

using viewertest::CollectedItem;
using viewertest::CollectPage;

// Builds small documents in memory, runs the page interpreter over them and checks the display
// items it hands out. Most tests wrap a content stream in a page, open it in an EngineFixture and
// collect one pass of page 1, with its status and, where needed, its batch sizes. Others call
// LayoutPage or GetWidthScale directly, to check what the interpreter keeps between calls.
// Expected positions are device pixels, two to a point, with y running down from the top, so a
// page of 612 x 792 points is 1224 x 1584 pixels.
const char kHelvetica[] =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// The objects in extra follow the fixed ones and are numbered from 5, which is why resources below
// name the first of them as 5 0 R.
std::string PageWith(const std::string& content, const std::string& resources = kHelvetica,
                     const std::vector<std::string>& extra = {}) {
  return pdftest::OnePagePdf(content, resources, extra);
}

// A page with an extra page-dictionary entry (rotation) and the Helvetica resources.
std::string RotatedPage(const std::string& content, int rotation) {
  // Objects are numbered by their place in this list, so the references 2 0 R, 3 0 R and 4 0 R
  // hold only while the order stays as it is.
  return pdftest::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
           std::to_string(rotation) + " /Resources " + kHelvetica + " /Contents 4 0 R >>",
       pdftest::StreamBody("", content)},
      "");
}

class InterpreterTest : public ::testing::Test {
 protected:
  viewertest::EngineEnvironment env_;
  // The status is checked here, but the items are returned either way, so a test can also see what
  // was read before an error.
  std::vector<CollectedItem> Items(viewertest::EngineFixture* f, QRESULT expected = 0) {
    std::vector<CollectedItem> items;
    EXPECT_EQ(CollectPage(&f->interpreter, 1, &items), expected);
    return items;
  }
};

TEST_F(InterpreterTest, RectanglesAndLinesBecomePathsInDevicePixels) {
  viewertest::EngineFixture f(&env_, PageWith("1 0 0 rg 10 20 30 40 re f 0 0 1 RG 0 0 m 100 50 l S"));
  ASSERT_EQ(f.init_result, 0u);
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].kind, pdf::kItemPath);
  EXPECT_EQ(items[0].paint, pdf::kPaintFill);
  EXPECT_EQ(items[0].fill.red, 255);
  ASSERT_EQ(items[0].segments.size(), 1u);
  const auto& rect = items[0].segments[0];
  EXPECT_EQ(rect.kind, pdf::kSegmentRect);
  // x is 10 x 2 = 20. The top edge lies at 20 + 40 = 60 points, so y is 1584 - 120 = 1464. The
  // size is 30 x 40 points, or 60 x 80 pixels.
  EXPECT_EQ(std::vector<int32_t>(rect.v, rect.v + 4), (std::vector<int32_t>{20, 1464, 60, 80}));
  EXPECT_EQ(items[1].paint, pdf::kPaintStroke);
  EXPECT_EQ(items[1].stroke.blue, 255);
  ASSERT_EQ(items[1].segments.size(), 1u);
  // A line keeps its two end points: (0, 0) becomes (0, 1584) and (100, 50) becomes (200, 1584 -
  // 100 = 1484).
  EXPECT_EQ(std::vector<int32_t>(items[1].segments[0].v, items[1].segments[0].v + 4),
            (std::vector<int32_t>{0, 1584, 200, 1484}));
  // The line runs upwards, yet its box starts at the smaller y and has a positive height.
  EXPECT_EQ(items[1].box.x, 0);
  EXPECT_EQ(items[1].box.y, 1484);
  EXPECT_EQ(items[1].box.width, 200);
  EXPECT_EQ(items[1].box.height, 100);
}

TEST_F(InterpreterTest, FillsCloseSubpathsAndTakeLightGrayWithoutAColour) {
  viewertest::EngineFixture f(&env_, PageWith("0 0 m 100 0 l 100 100 l f 0 0 m 10 10 20 20 30 30 c B"));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 2u);
  // No colour operator came before the fill, and the result is gray 200, not black.
  EXPECT_EQ(items[0].fill.red, 200);
  EXPECT_EQ(items[0].fill.green, 200);
  ASSERT_EQ(items[0].segments.size(), 3u);  // the closing line back to the start
  // The third segment ends where the path began: the PDF origin, which is (0, 1584) in pixels.
  EXPECT_EQ(items[0].segments[2].v[2], 0);
  EXPECT_EQ(items[0].segments[2].v[3], 1584);
  EXPECT_EQ(items[1].paint, pdf::kPaintFill | pdf::kPaintStroke);
  EXPECT_EQ(items[1].segments[0].kind, pdf::kSegmentCurve);
}

TEST_F(InterpreterTest, SegmentsWithoutACurrentPathEndThePageRead) {
  // In the first case no point was ever set, in the second the fill comes before any path, and in
  // the third n drops the point that m had set. Each time the next segment has nowhere to start,
  // and the pass ends with 0x07371C02.
  for (const char* content : {"10 10 l", "f 10 10 l", "0 0 m n 5 5 10 10 v"}) {
    viewertest::EngineFixture f(&env_, PageWith(content));
    auto items = Items(&f, 0x07371C02);
    EXPECT_TRUE(items.empty()) << content;
  }
  // The failing pass ends; the next one starts from the page's beginning again.
  viewertest::EngineFixture again(&env_, PageWith("0 0 5 5 re f 10 10 l 0 0 6 6 re f"));
  // The rectangle painted before the error is kept; the one after it is never reached.
  EXPECT_EQ(Items(&again, 0x07371C02).size(), 1u);
  EXPECT_EQ(Items(&again, 0x07371C02).size(), 1u);
  // Paint and clip operators without a path, ET without BT, and an unknown operator between BX and
  // EX are no errors: the pass succeeds and gives nothing.
  viewertest::EngineFixture painted(&env_, PageWith("f S b n W W* ET BX zz EX"));
  EXPECT_TRUE(Items(&painted).empty());
}

TEST_F(InterpreterTest, RestoreWithoutSaveLeavesAZeroMatrix) {
  // The first Q matches the q and also takes back the red stroke. The second finds the stack
  // empty, and the matrix is zero from then on.
  viewertest::EngineFixture f(&env_, PageWith("q 1 0 0 RG Q Q 10 10 30 30 re S"));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 1u);
  const auto& rect = items[0].segments[0];
  // With a zero matrix the position collapses to 0, 0, without even the offset of the page height,
  // and the size is raised to one pixel each way.
  EXPECT_EQ(std::vector<int32_t>(rect.v, rect.v + 4), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(items[0].stroke.red, 0);
}

TEST_F(InterpreterTest, ColoursOfGrayRgbCmykAndColourSpaces) {
  // Components are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and so 127. In CMYK,
  // full magenta and yellow leave red, and full black leaves 0 in each channel.
  struct Case {
    const char* content;
    uint8_t red, green, blue;
  } cases[] = {
      {"0.5 g", 127, 127, 127},
      {"0.2 0.4 0.6 rg", 51, 102, 153},
      {"0 1 1 0 k", 255, 0, 0},
      {"0 0 0 1 k", 0, 0, 0},
      {"/DeviceRGB cs 0 1 0 sc", 0, 255, 0},
      {"/DeviceGray cs 1 sc", 255, 255, 255},
  };
  for (const Case& c : cases) {
    viewertest::EngineFixture f(&env_, PageWith(std::string(c.content) + " 0 0 10 10 re f"));
    auto items = Items(&f);
    ASSERT_EQ(items.size(), 1u) << c.content;
    EXPECT_EQ(items[0].fill.red, c.red) << c.content;
    EXPECT_EQ(items[0].fill.green, c.green) << c.content;
    EXPECT_EQ(items[0].fill.blue, c.blue) << c.content;
  }
}

TEST_F(InterpreterTest, BatchesHoldFortyTextItemsOrOneImageOrPath) {
  std::string runs = "BT /F1 12 Tf 10 700 Td";
  // One run more than a batch can hold, so that the last one has to go into a second batch.
  for (int i = 0; i < 41; ++i) runs += " (a) Tj";
  runs += " ET";
  viewertest::EngineFixture text(&env_, PageWith(runs));
  std::vector<CollectedItem> items;
  std::vector<size_t> batches;
  ASSERT_EQ(CollectPage(&text.interpreter, 1, &items, &batches), 0u);
  // 40 runs, the one left over, and a closing batch of 1 that holds none of the page's text.
  EXPECT_EQ(batches, (std::vector<size_t>{40, 1, 1}));

  // 2 x 2 pixels of three 8-bit components make the 12 bytes of the stream.
  const std::string image = pdftest::StreamBody(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8",
      std::string(12, '\x80'));
  viewertest::EngineFixture mixed(
      &env_, PageWith("BT /F1 12 Tf 10 700 Td (a) Tj ET q 100 0 0 50 10 10 cm /Im1 Do Q "
                      "0 0 5 5 re f",
                      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                      "/XObject << /Im1 5 0 R >> >>",
                      {image}));
  items.clear();
  batches.clear();
  ASSERT_EQ(CollectPage(&mixed.interpreter, 1, &items, &batches), 0u);
  // Text, image and path each get a batch, although far fewer than forty items are waiting. An
  // empty batch and the closing one follow. The sizes add up to 4 while three items are collected,
  // so the closing entry is not page content.
  EXPECT_EQ(batches, (std::vector<size_t>{1, 1, 1, 0, 1}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].kind, pdf::kItemImage);
  // The matrix maps the unit square to 100 x 50 points at (10, 10): x is 20, and the top edge at
  // 60 points gives y = 1584 - 120 = 1464.
  EXPECT_EQ(items[1].box.x, 20);
  EXPECT_EQ(items[1].box.y, 1464);
  EXPECT_EQ(items[1].box.width, 200);
  EXPECT_EQ(items[1].box.height, 100);

  viewertest::EngineFixture empty(&env_, PageWith(""));
  batches.clear();
  items.clear();
  ASSERT_EQ(CollectPage(&empty.interpreter, 1, &items, &batches), 0u);
  // Even a page without content ends in the same two steps: an empty batch, then the closing one.
  EXPECT_EQ(batches, (std::vector<size_t>{0, 1}));
  // The end of a pass rewinds the page: a second pass gives the same items.
  batches.clear();
  ASSERT_EQ(CollectPage(&mixed.interpreter, 1, &items, &batches), 0u);
  EXPECT_EQ(batches, (std::vector<size_t>{1, 1, 1, 0, 1}));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].kind, pdf::kItemImage);
  EXPECT_TRUE(mixed.interpreter.PageReadComplete());
}

TEST_F(InterpreterTest, TinyImagesAreOnePixelAndOrientationFollowsTheMatrix) {
  const std::string image = pdftest::StreamBody(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(1, '\x00'));
  const std::string resources = "<< /XObject << /Im1 5 0 R >> >>";
  // The first image measures 0.4 x 0.2 points, which is 0.8 x 0.4 pixels and would vanish without
  // a minimum of one. The second has a negative height in its matrix, and its box must still come
  // out positive, 100 x 100.
  viewertest::EngineFixture f(
      &env_, PageWith("q 0.4 0 0 0.2 10 10 cm /Im1 Do Q q 50 0 0 -50 10 100 cm /Im1 Do Q",
                      resources, {image}));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].box.width, 1);
  EXPECT_EQ(items[0].box.height, 1);
  EXPECT_EQ(items[1].box.width, 100);
  EXPECT_EQ(items[1].box.height, 100);
}

TEST_F(InterpreterTest, RotatedPagesTurnPathsAndExchangeTheExtent) {
  // At 90 degrees x and y change places: (10, 20) becomes (40, 20) and the size 80 x 60. At 180, x
  // is 1224 - 2 x 40 = 1144 and y is 2 x 20 = 40. At 270, x is 1584 - 2 x 60 = 1464 and y is 1224
  // - 2 x 40 = 1144. Negative angles match their positive counterparts, -270 being 90 and -90
  // being 270.
  struct Case {
    int rotation;
    int32_t width, height;
    std::vector<int32_t> rect;
  } cases[] = {
      {0, 1224, 1584, {20, 1464, 60, 80}},   {90, 1584, 1224, {40, 20, 80, 60}},
      {-270, 1584, 1224, {40, 20, 80, 60}},  {180, 1224, 1584, {1144, 40, 60, 80}},
      {270, 1584, 1224, {1464, 1144, 80, 60}}, {-90, 1584, 1224, {1464, 1144, 80, 60}},
  };
  for (const Case& c : cases) {
    viewertest::EngineFixture f(&env_, RotatedPage("10 20 30 40 re f", c.rotation));
    pdf::PDFViewKey key{1, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
    pdf::DPageLayoutInfo* layout = nullptr;
    // The extent is read from the page's layout, while the rectangle comes from a separate pass
    // over the same interpreter, so both must apply the rotation alike.
    ASSERT_EQ(f.interpreter.LayoutPage(&key, &layout), 0u);
    QRect extent{};
    layout->GetExtent(&extent);
    EXPECT_EQ(extent.width, c.width) << c.rotation;
    EXPECT_EQ(extent.height, c.height) << c.rotation;
    auto items = Items(&f);
    ASSERT_EQ(items.size(), 1u);
    const auto& rect = items[0].segments[0];
    EXPECT_EQ(std::vector<int32_t>(rect.v, rect.v + 4), c.rect) << c.rotation;
  }
}

TEST_F(InterpreterTest, TextRunsArePlacedAtTheBaselineAndAdvanceAlongTheLine) {
  viewertest::EngineFixture f(
      &env_, PageWith("BT /F1 10 Tf 100 700 Td [(A) -1000 (B)] TJ 1 0 0 rg (C) Tj ET"));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "A");
  // 10 points are 20 pixels, and the height is kept in twentieths of a pixel: 400.
  EXPECT_EQ(items[0].style.font_height, 400);
  EXPECT_EQ(items[0].style.horizontal_size, 20.0f);
  EXPECT_EQ(items[0].style.color.red, 0);
  EXPECT_EQ(items[0].box.x, 200);
  EXPECT_GT(items[0].box.width, 0);
  // The baseline at device y 184: the box reaches above it by the ascent.
  EXPECT_LT(items[0].box.y, 184);
  EXPECT_GT(items[0].box.y + items[0].box.height, 184);
  // -1000 thousandths at 10 points move the matrix 10 units (20 pixels) on.
  EXPECT_EQ(items[1].box.x - items[0].box.x - items[0].box.width, 20);
  // No adjustment stands between B and C, so C starts exactly at B's right edge. The colour change
  // between them moves nothing and applies to C alone.
  EXPECT_EQ(items[2].box.x, items[1].box.x + items[1].box.width);
  EXPECT_EQ(items[2].style.color.red, 255);
}

// Text without a font (none chosen yet, or one the resources cannot give) is left out, and the
// rest of the page is read.
TEST_F(InterpreterTest, TextWithoutAFontIsLeftOutAndThePageGoesOn) {
  for (const char* content : {"BT (A) Tj ET 1 0 0 rg 10 20 30 40 re f", "BT /F9 12 Tf (A) Tj ET 1 0 0 rg 10 20 30 40 re f"}) {
    SCOPED_TRACE(content);
    viewertest::EngineFixture f(&env_, PageWith(content));
    auto items = Items(&f);
    // Both contents end in the same rectangle. Finding it, and nothing else, shows that the text
    // was dropped and the reading went on.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, pdf::kItemPath);
  }
}

// A simple font with widths of the given units for the characters from 65 on.
std::string WidthFont(int count, int width) {
  // LastChar has to agree with the number of widths written: 26 widths from 65 on end at 64 + 26 =
  // 90, the letter Z.
  std::string widths;
  for (int i = 0; i < count; ++i) widths += std::to_string(width) + " ";
  return "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 65 "
         "/LastChar " + std::to_string(64 + count) + " /Widths [" + widths + "] >> >> >>";
}

TEST_F(InterpreterTest, RunsOfFontsWithWidthsTakeTheirPdfWidth) {
  viewertest::EngineFixture f(
      &env_, PageWith("BT /F1 10 Tf (ABC) Tj (CBA) Tj /F1 12 Tf (A) Tj ET", WidthFont(26, 600)));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 3u);
  // 3 x 600 / 1000 x 20 pixels; the reader's fonts are all of kind 3, whose scale is 1.
  EXPECT_EQ(items[0].box.width, 36);
  EXPECT_EQ(items[0].style.width_scale, 1.0f);
  // Fonts whose scale is fixed at 1 leave no entry in the cache.
  EXPECT_EQ(f.interpreter.WidthScaleCount(), 0u);
}

// A font of kind 0 with one width for the characters first to last.
struct WidthFontObject {
  WidthFontObject(const char16_t* name, uint32_t first, uint32_t last, int32_t width) {
    font.kind = 0;
    font.name = new VString();
    font.name->SetWideZ(name, kVStringUtf16LE);
    // The length of the range counts both ends, so 'A' to 'Z' gives 26. The null pointer means
    // there is no list of single widths, and the last value serves the whole range.
    font.ranges = new pdf::PDFWidthRange[1]{{first, last - first + 1, nullptr, width}};
    font.range_count = 1;
  }
  pdf::DPDFFont font;
};

TEST_F(InterpreterTest, WidthScalesAreCachedPerFontAndSizeForLargerCharacterSets) {
  viewertest::EngineFixture f(&env_, PageWith(""));
  ASSERT_EQ(f.init_result, 0u);
  WidthFontObject wide(u"Arial", 'A', 'Z', 600);
  float scale = 0;
  ASSERT_EQ(f.interpreter.GetWidthScale(&wide.font, 400, 20.0f, &scale), 0u);
  // The scale depends on how wide the device font measures, so a plausible range is checked and
  // not an exact value.
  EXPECT_GT(scale, 0.35f);
  EXPECT_LT(scale, 3.0f);
  EXPECT_EQ(f.interpreter.WidthScaleCount(), 1u);
  float again = 0;
  ASSERT_EQ(f.interpreter.GetWidthScale(&wide.font, 400, 20.0f, &again), 0u);
  EXPECT_EQ(again, scale);
  EXPECT_EQ(f.interpreter.WidthScaleCount(), 1u);
  // The same font at another height needs an entry of its own.
  ASSERT_EQ(f.interpreter.GetWidthScale(&wide.font, 480, 24.0f, &again), 0u);
  EXPECT_EQ(f.interpreter.WidthScaleCount(), 2u);
  // The cache is keyed by the font's name and the height.
  WidthFontObject renamed(u"Arial", 'A', 'Z', 50);
  // This font's widths are 50 where the first had 600, so a fresh calculation would differ.
  // Getting the old scale back shows that the widths are not part of the key, and that two fonts
  // sharing name and height share a scale.
  ASSERT_EQ(f.interpreter.GetWidthScale(&renamed.font, 400, 20.0f, &again), 0u);
  EXPECT_EQ(again, scale);
  // Three letters or fewer: computed for every run, never cached.
  WidthFontObject few(u"Few", 'A', 'D', 600);
  ASSERT_EQ(f.interpreter.GetWidthScale(&few.font, 400, 20.0f, &again), 0u);
  EXPECT_EQ(f.interpreter.WidthScaleCount(), 2u);
  // Squeezed fonts stay at least 3.5 points: 70 / 400 for a 20-point device font.
  WidthFontObject narrow(u"Narrow", 'A', 'Z', 50);
  // Widths of 50 units ask for a very small scale, so the lower limit takes over: 3.5 x 20 = 70
  // twentieths out of 400, or 0.175.
  ASSERT_EQ(f.interpreter.GetWidthScale(&narrow.font, 400, 20.0f, &again), 0u);
  EXPECT_FLOAT_EQ(again, 70.0f / 400.0f);
  // Without a width table, or of another kind: 1.
  WidthFontObject other(u"Other", 'A', 'Z', 600);
  // The width table is the same as the first font's, so the kind alone makes the scale 1.
  other.font.kind = 3;
  ASSERT_EQ(f.interpreter.GetWidthScale(&other.font, 400, 20.0f, &again), 0u);
  EXPECT_EQ(again, 1.0f);
}

TEST_F(InterpreterTest, WordWrapLayoutsReadThePageOnceAndIgnoreTheZoom) {
  // Two runs on one line and a third at y -100, below the page's lower edge.
  viewertest::EngineFixture f(&env_, PageWith("BT /F1 12 Tf 72 720 Td (Hello) Tj (World) Tj ET "
                                              "BT /F1 12 Tf 72 -100 Td (Below) Tj ET"));
  pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 160, 200, 280, 10, 20, 480};
  pdf::DPageLayoutInfo* layout = nullptr;
  // In word wrap the layout call itself reads the page to its end, because wrapping needs the
  // source items together.
  ASSERT_EQ(f.interpreter.LayoutPage(&key, &layout), 0u);
  ASSERT_NE(layout, nullptr);
  EXPECT_TRUE(f.interpreter.PageReadComplete());
  // The run below the page is dropped from the source items.
  EXPECT_EQ(layout->GetSourceItemCount(), 2u);
  pdf::DPDFDisplayItem item{};
  ASSERT_EQ(layout->GetSourceItem(1, &item), 0u);
  EXPECT_EQ(std::u16string(item.text.characters, item.text.count), u"World");
  key.zoom = 150;
  pdf::DPageLayoutInfo* again = nullptr;
  ASSERT_EQ(f.interpreter.LayoutPage(&key, &again), 0u);
  // Zoom does not affect wrapped text, so a key that differs in zoom alone gets the same layout
  // object back, with its two items and no second reading.
  EXPECT_EQ(again, layout);
  EXPECT_EQ(again->GetSourceItemCount(), 2u);
  // The page view's pass adds no second copy of the runs.
  std::vector<CollectedItem> items;
  ASSERT_EQ(CollectPage(&f.interpreter, 1, &items), 0u);
  // One more than the layout holds: the page view's pass also hands out the run below the page,
  // which the source items leave out.
  EXPECT_EQ(items.size(), 3u);
  EXPECT_EQ(layout->GetSourceItemCount(), 2u);
  // Without wrap steps the laid-out side is empty and enumeration ends at once.
  ASSERT_EQ(f.interpreter.GetNextLayoutItem(&key, &item), 0u);
  EXPECT_EQ(item.kind, pdf::kItemEndOfPage);
}

// Memory reports for the degraded mode.
void LowMemory(MEMORYSTATUS* status) {
  *status = MEMORYSTATUS{};
  // 64 megabytes in total with 1000 bytes free, so the interpreter sees itself short of memory
  // whatever machine runs the test.
  status->dwTotalPhys = 64u << 20;
  status->dwAvailPhys = 1000;
}

struct AlertListener : public IListener {
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == DAlertMessage::kKind) {
      codes.push_back(static_cast<DAlertMessage*>(message)->GetCode());
    }
    return 0;
  }
  std::vector<uint32_t> codes;
};

TEST_F(InterpreterTest, LowMemoryDegradesOnceAndAlertsOnceInWordWrap) {
  viewertest::EngineFixture f(&env_, PageWith("BT /F1 12 Tf 72 720 Td (Hello) Tj ET"));
  // The report has to be in place before the first read, since the degraded mode is expected from
  // that read on.
  f.interpreter.SetMemoryStatusProc(LowMemory);
  pdf::PDFViewKey key{1, pdf::kViewModeWordWrap, 100, 160, 200, 280, 10, 20, 480};
  std::vector<CollectedItem> items;
  pdf::DPDFDisplayList* list = nullptr;
  ASSERT_EQ(f.interpreter.GetDisplayItems(&key, &list), 0u);
  EXPECT_TRUE(f.interpreter.Degraded());
  pdf::DPageLayoutInfo* layout = nullptr;
  ASSERT_EQ(f.interpreter.LayoutPage(&key, &layout), 0u);
  // A changed width makes the old layout unfit, so this second call goes through the low-memory
  // path again. It must still succeed, with the new width in its extent but without any source
  // items.
  key.width = 400;
  ASSERT_EQ(f.interpreter.LayoutPage(&key, &layout), 0u);
  QRect extent{};
  layout->GetExtent(&extent);
  EXPECT_EQ(extent.width, 400);
  EXPECT_EQ(extent.height, 20);
  EXPECT_EQ(layout->GetSourceItemCount(), 0u);
  std::vector<uint32_t> no_memory;
  // Alerts with other codes are passed over. One display read and two layouts ran short of memory,
  // and code 2 must still have been sent once.
  for (uint32_t code : f.document->alerts.codes) {
    if (code == 2) no_memory.push_back(code);
  }
  EXPECT_EQ(no_memory.size(), 1u);
}

TEST_F(InterpreterTest, HostileContentFinishesInBoundedMemory) {
  // A million operations, a save stack far deeper than kept, and one path of more segments
  // than kept.
  std::string content;
  // The text comes to about 3.2 million characters, so this reserve spares the loops from growing
  // the string.
  content.reserve(6000000);
  for (int i = 0; i < 200000; ++i) content += "q ";
  for (int i = 0; i < 200000; ++i) content += "Q ";
  content += "0 0 m ";
  // The segments alternate between two points, so no two neighbours are the same.
  for (int i = 0; i < 300000; ++i) content += (i % 2 != 0 ? "1 1 l " : "2 2 l ");
  content += "S ";
  for (int i = 0; i < 300000; ++i) content += "n ";
  viewertest::EngineFixture f(&env_, PageWith(content));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 1u);
  // The path is cut at the limit but still painted: segments beyond it are dropped without an
  // error, and the pass goes on through the many n operators that follow.
  EXPECT_EQ(items[0].segments.size(), pdf::DPDFInterpreter::kMaxPathSegments);
}

TEST_F(InterpreterTest, FormsAreNotDrawnEvenWhenTheyDrawThemselves) {
  // The form names itself as Fm1, so an interpreter that drew forms would recurse without end. It
  // also has a rectangle of its own, which would show up as an extra item.
  const std::string form = pdftest::StreamBody(
      "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm1 5 0 R >> >>",
      "/Fm1 Do 0 0 5 5 re f");
  viewertest::EngineFixture f(&env_, PageWith("/Fm1 Do /Fm1 Do 0 0 1 1 re f",
                                              "<< /XObject << /Fm1 5 0 R >> >>", {form}));
  auto items = Items(&f);
  ASSERT_EQ(items.size(), 1u);
  // Two uses of the form lead to a single alert, and no alert of another kind is sent.
  EXPECT_EQ(f.document->alerts.codes, (std::vector<uint32_t>{6}));
}

}  // namespace

namespace {

TEST(InterpreterFonts, APageWithoutItsOwnFontUsesItsAncestorsAndRenders) {
  // Declared before the fixture that points to it, so that it is destroyed after it.
  viewertest::EngineEnvironment env;
  // The page has a resource dictionary of its own, but an empty one; F9 is defined in the page
  // tree node above. A lookup that stopped at the page's own dictionary would lose the text.
  std::string pdf = pdftest::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F9 << /Type /Font "
       "/Subtype /Type1 /BaseFont /Helvetica >> >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> /Contents 4 0 R >>",
       pdftest::StreamBody("", "BT /F9 12 Tf 72 720 Td (Inherited) Tj ET")},
      "");
  viewertest::EngineFixture f(&env, pdf);
  std::vector<CollectedItem> items;
  ASSERT_EQ(CollectPage(&f.interpreter, 1, &items), 0u);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "Inherited");
  // 72 points are 144 pixels: the inherited font changes nothing about where the text is placed.
  EXPECT_EQ(items[0].box.x, 144);
}

}  // namespace
