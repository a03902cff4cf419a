// The render engine: visibility at the clip edge, text at its PDF advances, filled curves,
// rectangles and strokes, and raster images, on a real bitmap canvas that records its calls.
#include "pdf/viewer/DPageLayoutRenderEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFImageStream.h"
#include "platformlib/DPointerStream.h"
#include "platformlib/tests/CanvasTesting.h"

namespace {

// The tests hand single display items to the render engine and check what reaches a canvas that
// both records its drawing calls and carries them out. The fixture sets up the canvas, then the
// engine, then begins and clears a 200 by 100 page, and empties the record, so a test sees only
// its own calls. Tests that draw several times empty the record between draws. Placement is mostly
// checked from the recorded numbers, images from the pixels read back, and the static curve and
// zoom helpers by their results alone.
struct Call {
  std::string op;
  std::vector<int32_t> words;
};

// Each override notes its call before passing it to the real canvas, so a call is on record even
// if the drawing fails, and the pixels can still be read back afterwards.
class RecordingCanvas : public platformlib::DCanvasWin32 {
 public:
  QRESULT DrawTextRun(const VString* text, uint32_t start, uint32_t count,
                      const QPoint* point) override {
    // The order is x, y, start, count. The tests index into it, for instance words[3] for the
    // number of characters, so a new value belongs at the end.
    calls.push_back({"text", {point->x, point->y, static_cast<int32_t>(start),
                              static_cast<int32_t>(count)}});
    return DCanvasWin32::DrawTextRun(text, start, count, point);
  }
  QRESULT FillPolygon(int32_t count, const QPoint* points) override {
    // Only the number of points is kept, which is what the test of flattened curves bounds.
    calls.push_back({"polygon", {count}});
    return DCanvasWin32::FillPolygon(count, points);
  }
  QRESULT FillRect(const QRect* rect, int32_t reserved) override {
    calls.push_back({"fill", {rect->x, rect->y, rect->width, rect->height}});
    return DCanvasWin32::FillRect(rect, reserved);
  }
  QRESULT FrameRect(const QRect* rect, int32_t reserved) override {
    calls.push_back({"frame", {rect->x, rect->y, rect->width, rect->height}});
    return DCanvasWin32::FrameRect(rect, reserved);
  }
  QRESULT DrawLineBetween(const QPoint* a, const QPoint* b) override {
    calls.push_back({"line", {a->x, a->y, b->x, b->y}});
    return DCanvasWin32::DrawLineBetween(a, b);
  }
  QRESULT DrawBezier(const QPoint* points) override {
    // Only the x of the first and the last of the four points is kept; the control points are not
    // on record.
    calls.push_back({"bezier", {points[0].x, points[3].x}});
    return DCanvasWin32::DrawBezier(points);
  }
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const Call& c : calls) ops.push_back(c.op);
    return ops;
  }
  std::vector<Call> calls;
};

class RenderEngineTest : public canvastest::CanvasTest {
 protected:
  // At 72 pixels an inch one point is one pixel, which keeps the expected positions below easy to
  // work out.
  uint32_t Dpi() const override { return 72; }
  void SetUp() override {
    CanvasTest::SetUp();
    canvas_ = new RecordingCanvas();
    QRect bounds{0, 0, 200, 100};
    ASSERT_EQ(canvas_->Init(kCanvasBitmap, &bounds, fonts_, window_), 0u);
    canvases_.push_back(canvas_);
    engine_ = new pdf::DPageLayoutRenderEngine();
    ASSERT_EQ(engine_->Init(), 0u);
    // The engine starts with a single reference, which the one Release in TearDown gives back.
    EXPECT_EQ(engine_->GetRefCount(), 1);
    QRect clip{0, 0, 200, 100};
    ASSERT_EQ(engine_->Begin(canvas_, &clip, 0, 0), 0u);
    ASSERT_EQ(engine_->Clear(&clip), 0u);
    // Whatever clearing the page drew is dropped here; otherwise the tests that count calls or
    // look at calls[0] would see it first.
    canvas_->calls.clear();
    font_.name = new VString();
    font_.name->SetWideZ(u"Arial", kVStringUtf16LE);
  }
  void TearDown() override {
    // The engine goes before the base class tears down, because Begin gave it a canvas that
    // belongs to the fixture.
    engine_->Release();
    CanvasTest::TearDown();
  }
  // The box is 40 by 20 whatever the characters are, so the visibility cases can be worked out
  // from x and top alone. The item points at the caller's characters and at font_, and both must
  // outlive the drawing.
  pdf::DPDFDisplayItem Text(const char16_t* characters, int32_t x, int32_t top) {
    pdf::DPDFDisplayItem item{};
    item.kind = pdf::kItemText;
    item.text = pdf::DPDFTextItem{const_cast<char16_t*>(characters),
                                  static_cast<uint32_t>(std::char_traits<char16_t>::length(characters)),
                                  x, top, 40, 20, &font_,
                                  pdf::DPDFTextStyle{240, 0, 0, 0, QColor{0, 0, 0, 0}, 12.0f, 1.0f}};
    return item;
  }
  RecordingCanvas* canvas_ = nullptr;
  pdf::DPageLayoutRenderEngine* engine_ = nullptr;
  pdf::DPDFFont font_;
};

TEST_F(RenderEngineTest, TextTouchingTheClipEdgeIsDrawnAndBeyondItIsNot) {
  // The clip's edges count as inside. A box at x = -40 ends at -40 + 40 = 0 and is drawn, while
  // one at -41 ends at -1 and is not. In the same way top = -21 ends at -21 + 20 = -1, just above
  // the page.
  struct Case {
    int32_t x, top;
    bool drawn;
  } cases[] = {{200, 10, true}, {201, 10, false}, {-40, 10, true}, {-41, 10, false},
               {10, 100, true}, {10, 101, false}, {10, -21, false}};
  for (const Case& c : cases) {
    canvas_->calls.clear();
    pdf::DPDFDisplayItem item = Text(u"Hi", c.x, c.top);
    ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
    EXPECT_EQ(!canvas_->calls.empty(), c.drawn) << c.x << "," << c.top;
  }
}

TEST_F(RenderEngineTest, RunsOfFontsWithWidthsPlaceEachCharacterAtItsPdfAdvance) {
  font_.ranges = new pdf::PDFWidthRange[1]{{32, 95, nullptr, 500}};
  font_.range_count = 1;
  pdf::DPDFDisplayItem item = Text(u"ab cd", 10, 5);
  item.text.style.word_spacing = 3.0f;
  item.text.style.char_spacing = 1.0f;
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  // 500 thousandths of 12 pixels: 6 a character, plus 1 of character spacing, plus 3 after
  // the space, which draws nothing.
  std::vector<int32_t> xs;
  for (const Call& c : canvas_->calls) {
    ASSERT_EQ(c.op, "text");
    EXPECT_EQ(c.words[3], 1);
    xs.push_back(c.words[0]);
  }
  // The steps are 10 + 7 = 17 for b, 17 + 7 = 24 for the space, 24 + 7 + 3 = 34 for c and 34 + 7 =
  // 41 for d. The space moves the position but has no call of its own, hence four calls for five
  // characters.
  EXPECT_EQ(xs, (std::vector<int32_t>{10, 17, 34, 41}));
  // Offsets move the run.
  canvas_->calls.clear();
  QRect clip{0, 0, 200, 100};
  // Beginning again with offsets of -5 and 7 shifts the same item from (10, 5) to (5, 12); the
  // item itself is unchanged.
  engine_->Begin(canvas_, &clip, -5, 7);
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  EXPECT_EQ(canvas_->calls[0].words[0], 5);
  EXPECT_EQ(canvas_->calls[0].words[1], 12);
}

// The fixture's font has no width ranges, so the engine has no advances to place characters by and
// passes all five in one call, from index 0.
TEST_F(RenderEngineTest, RunsWithoutWidthsAreDrawnWhole) {
  pdf::DPDFDisplayItem item = Text(u"whole", 10, 5);
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  ASSERT_EQ(canvas_->calls.size(), 1u);
  EXPECT_EQ(canvas_->calls[0].words, (std::vector<int32_t>{10, 5, 0, 5}));
}

// Character 0 (a code without a character in the font's /ToUnicode) draws no missing-glyph box:
// with widths it is passed over at its advance, without them the pieces around it are drawn
// where the whole run puts them.
TEST_F(RenderEngineTest, CharactersWithoutAGlyphDrawNothing) {
  // The range starts at 0 so that character 0 has a width as well and moves the position on.
  font_.ranges = new pdf::PDFWidthRange[1]{{0, 95, nullptr, 500}};
  font_.range_count = 1;
  const char16_t with_zero[] = {u'a', 0, u'b', 0};
  pdf::DPDFDisplayItem item = Text(u"", 10, 5);
  // The length that Text computes stops at the first zero, so the pointer and the count are set by
  // hand. A count of 3 takes in a, the zero and b.
  item.text.characters = const_cast<char16_t*>(with_zero);
  item.text.count = 3;
  // The letters stand where they stand with a drawn character of the same width between them.
  pdf::DPDFDisplayItem drawn = Text(u"axb", 10, 5);
  ASSERT_EQ(engine_->DrawItem(&drawn, nullptr), 0u);
  ASSERT_EQ(canvas_->calls.size(), 3u);
  // The position of b is taken from the run with a drawn x in the middle, so the check does not
  // depend on the advance formula.
  const int32_t b_at = canvas_->calls[2].words[0];
  canvas_->calls.clear();
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  std::vector<std::vector<int32_t>> calls;
  for (const Call& c : canvas_->calls) calls.push_back(c.words);
  // The second call starts at index 2: the zero at index 1 is left out of the drawing but still
  // counted in the index and in the position.
  EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{10, 5, 0, 1}, {b_at, 5, 2, 1}}));

  delete[] font_.ranges;
  // Without ranges the same item now takes the path for fonts that have no widths. Pointer and
  // count are reset together so that nothing refers to the freed array.
  font_.ranges = nullptr;
  font_.range_count = 0;
  canvas_->calls.clear();
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  int32_t before = 0;
  VString run;
  ASSERT_EQ(run.SetWide(with_zero, 3, kVStringUtf16LE), 0u);
  // Measuring the first two characters, a and the zero, gives the distance at which b stands
  // within the whole run.
  ASSERT_EQ(canvas_->MeasureTextRun(&run, 0, 2, &before), 0u);
  calls.clear();
  for (const Call& c : canvas_->calls) calls.push_back(c.words);
  EXPECT_EQ(calls, (std::vector<std::vector<int32_t>>{{10, 5, 0, 1}, {10 + before, 5, 2, 1}}));
  // A measured width of 0 would let the comparison above pass with both letters on the same spot.
  EXPECT_GT(before, 0);
}

// A path of the given segments in one subpath.
pdf::DPDFDisplayItem PathItem(std::vector<pdf::DPDFPathSegment> segments, int32_t paint) {
  pdf::DPDFDisplayItem item{};
  item.kind = pdf::kItemPath;
  // The box is fixed and not derived from the segments. It lies within the clip by default, and a
  // test that wants an invisible path moves it.
  item.path.box = QRect{0, 0, 100, 100};
  // The lists are allocated here and handed over with the item, so the caller has to pass it to
  // ReleaseDisplayItem.
  item.path.subpaths = new pdf::DPDFSubpathList();
  auto* list = new pdf::DPDFSegmentList();
  for (const auto& s : segments) list->Append(s);
  item.path.subpaths->Append(pdf::DPDFSubpath{list, 1});
  item.path.attributes.fill = QColor{0, 255, 0, 0};
  item.path.attributes.stroke = QColor{0, 0, 0, 255};
  item.path.attributes.paint = paint;
  return item;
}

TEST_F(RenderEngineTest, FillsAndStrokesByPaintFlags) {
  // The expected order matters: fills come before strokes, and the rectangle is filled before the
  // polygon although it is the last segment. Strokes follow the order of the segments.
  struct Case {
    int32_t paint;
    std::vector<std::string> ops;
  } cases[] = {
      {pdf::kPaintFill | pdf::kPaintStroke, {"fill", "polygon", "line", "bezier", "frame"}},
      {pdf::kPaintStroke, {"line", "bezier", "frame"}},
      {pdf::kPaintFill, {"fill", "polygon"}},
  };
  for (const Case& c : cases) {
    canvas_->calls.clear();
    // A curve gives its start and at most 20 further distinct points; the rectangle is
    // filled by itself.
    pdf::DPDFDisplayItem item = PathItem({{pdf::kSegmentLine, {0, 0, 10, 0}},
                                          {pdf::kSegmentCurve, {10, 0, 40, 0, 40, 60, 10, 60}},
                                          {pdf::kSegmentRect, {50, 50, 20, 10}}},
                                         c.paint);
    ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
    EXPECT_EQ(canvas_->Ops(), c.ops) << c.paint;
    if (c.paint & pdf::kPaintFill) {
      EXPECT_EQ(canvas_->calls[0].words, (std::vector<int32_t>{50, 50, 20, 10}));
      // The line gives (0, 0) and (10, 0), the curve starts on that second point, and up to 20
      // more follow: 2 + 20 = 22. The lower bound leaves room for neighbouring points that round
      // to the same pixel.
      EXPECT_LE(canvas_->calls[1].words[0], 22);
      EXPECT_GE(canvas_->calls[1].words[0], 15);
    }
    pdf::ReleaseDisplayItem(&item);
  }
  // Outside the clip rectangle nothing is drawn.
  canvas_->calls.clear();
  pdf::DPDFDisplayItem outside = PathItem({{pdf::kSegmentLine, {0, 0, 10, 0}}}, 17);
  // The box begins at 300, right of the clip's edge at 200, while the segment itself lies inside.
  // Visibility is thus decided by the box, not by the segments.
  outside.path.box = QRect{300, 0, 10, 10};
  ASSERT_EQ(engine_->DrawItem(&outside, nullptr), 0u);
  EXPECT_TRUE(canvas_->calls.empty());
  pdf::ReleaseDisplayItem(&outside);
}

TEST_F(RenderEngineTest, CurvePointsFollowTheBernsteinFormAndRound) {
  const int32_t p0[2] = {0, 0}, p1[2] = {30, 0}, p2[2] = {30, 30}, p3[2] = {0, 30};
  QPoint at{};
  // At 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so x = 11.25 + 11.25 = 22.5 and y = 11.25 + 3.75
  // = 15.
  ASSERT_EQ(pdf::DPageLayoutRenderEngine::CurvePoint(p0, p1, p2, p3, 0.5f, &at), 0u);
  EXPECT_EQ(at.x, 23);  // 22.5 rounds up
  EXPECT_EQ(at.y, 15);
  ASSERT_EQ(pdf::DPageLayoutRenderEngine::CurvePoint(p0, p1, p2, p3, 1.0f, &at), 0u);
  EXPECT_EQ(at.x, 0);
  EXPECT_EQ(at.y, 30);
  // A parameter below 0 is refused with a result code instead of being extrapolated.
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::CurvePoint(p0, p1, p2, p3, -0.1f, &at), 0x07370004u);
}

TEST_F(RenderEngineTest, ImagesAreDrawnIntoTheirBoxAndUndrawableOnesSkipped) {
  static uint8_t red[] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  auto* samples = new platformlib::DPointerStream(red, sizeof(red));
  auto* image = new pdf::DPDFImageStream();
  PDFImageInfo info{};
  info.width = 2;
  info.height = 2;
  info.bits_per_component = 8;
  info.color_space = kPDFImageRGB;
  ASSERT_EQ(image->SetImage(&info, samples), 0u);
  samples->Release();
  pdf::DPDFDisplayItem item{};
  item.kind = pdf::kItemImage;
  item.image = pdf::DPDFImageItem{20, 10, 8, 6, image, {2, 2, 8, 2}};
  ASSERT_EQ(engine_->DrawItem(&item, nullptr), 0u);
  // The grid is one pixel larger than the 8 by 6 box on each side, so it shows both that the 2 by
  // 2 samples are stretched to fill the box and that nothing spills over.
  EXPECT_EQ(canvastest::Grid(canvas_, QRect{19, 9, 10, 8}),
            canvastest::Rows({"WWWWWWWWWW", "WRRRRRRRRW", "WRRRRRRRRW", "WRRRRRRRRW",
                              "WRRRRRRRRW", "WRRRRRRRRW", "WRRRRRRRRW", "WWWWWWWWWW"}));
  // Sixteen bits a component is not drawn: the area stays white and drawing goes on.
  info.bits_per_component = 16;
  auto* deep = new pdf::DPDFImageStream();
  auto* more = new platformlib::DPointerStream(red, sizeof(red));
  deep->SetImage(&info, more);
  more->Release();
  // The copy shares the first item's image pointer until the next line replaces it. Both items are
  // released at the end, so each must hold an image of its own.
  pdf::DPDFDisplayItem undrawable = item;
  undrawable.image.image = deep;
  undrawable.image.x = 60;
  EXPECT_EQ(engine_->DrawItem(&undrawable, nullptr), 0u);
  EXPECT_EQ(canvastest::Grid(canvas_, QRect{60, 10, 4, 1}), canvastest::Rows({"WWWW"}));
  pdf::ReleaseDisplayItem(&item);
  pdf::ReleaseDisplayItem(&undrawable);
}

TEST_F(RenderEngineTest, ZoomScalesAndOffsets) {
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomScale(100), 100);
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomScale(200), 50);
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomScale(50), 200);
  // The scale is 10000 / zoom with the fraction dropped: 66.67 becomes 66.
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomScale(150), 66);
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomOffset(300, 100), -300);
  // The offset is divided by the zoom and negated: 300 x 100 / 200 = 150, which has no remainder
  // and gives exactly -150.
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomOffset(300, 200), -150);
  // 301 x 100 = 30100, 150 remainder 100 over 200 > 0: one less.
  EXPECT_EQ(pdf::DPageLayoutRenderEngine::ZoomOffset(301, 200), -151);
}

}  // namespace
