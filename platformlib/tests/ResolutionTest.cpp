// Text and pictures at the resolutions of the devices: 72 and 96 dots per inch, 131 (the
// 240 x 320 device) and 192 (the 480 x 640 default screen).  Glyphs keep their whole height,
// glyphs of another width scale stay apart, pictures leave the caller's font as it was, and
// the text of pictures has the size in pixels the picture gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/GraphicRecord.h"
#include "common/VString.h"
#include "platformlib/tests/CanvasTesting.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/MetafileBuilder.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

using canvastest::CanvasTest;
using platformlib::DCanvasWin32;

constexpr uint32_t kResolutions[] = {72, 96, 131, 192};

// The first and last rows and columns with dark pixels; top = -1 when there are none.
struct InkBox {
  int32_t top = -1, bottom = -1, left = -1, right = -1;
  int32_t Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

InkBox FindInk(const std::vector<QColor>& pixels, int32_t width) {
  InkBox box;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const QColor& p = pixels[i];
    if (p.red + p.green + p.blue >= 3 * 128) continue;
    int32_t x = static_cast<int32_t>(i % width), y = static_cast<int32_t>(i / width);
    if (box.top < 0) {
      box = {y, y, x, x};
      continue;
    }
    box.bottom = y;
    box.left = std::min(box.left, x);
    box.right = std::max(box.right, x);
  }
  return box;
}

std::vector<QColor> CanvasPixels(ICanvas* canvas) {
  QRect bounds{};
  canvas->GetBounds(&bounds);
  std::vector<QColor> pixels(static_cast<size_t>(bounds.width) * bounds.height);
  for (int32_t y = 0; y < bounds.height; ++y) {
    uint32_t count = static_cast<uint32_t>(bounds.width);
    canvas->ReadPixels(y, 0, &count, pixels.data() + static_cast<size_t>(y) * bounds.width);
  }
  return pixels;
}

class ResolutionTest : public CanvasTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  uint32_t Dpi() const override { return GetParam(); }

  VString* Text(const char16_t* text) {
    auto* v = new VString();
    v->SetWideZ(text, kVStringUtf16LE);
    texts_.emplace_back(v);
    return v;
  }
  void SelectArial(ICanvas* canvas, uint32_t points, float width_scale = 1.0f) {
    DFontSpec spec = {Text(u"Arial"), 1, kFontFamilySansSerif, points, 0, 0, width_scale};
    uint8_t exact = 0;
    ASSERT_EQ(canvas->SetFontPoints(&spec, &exact), 0u);
  }
  // The ink of one character drawn on its baseline on a new white bitmap.
  InkBox DrawnInk(WCHAR c, uint32_t points, bool smooth) {
    DCanvasWin32* canvas = NewBitmap(200, 200);
    canvas->SetSmoothText(smooth ? 1 : 0);
    SelectArial(canvas, points);
    canvas->SetTextAlign(kCanvasAlignBaseline);
    QPoint at = {10, 150};
    EXPECT_EQ(canvas->DrawChar(c, &at, nullptr), 0u);
    return FindInk(CanvasPixels(canvas), 200);
  }
  int32_t Measure(ICanvas* canvas, const char16_t* text) {
    VString* v = Text(text);
    int32_t width = 0;
    EXPECT_EQ(canvas->MeasureTextRun(v, 0, v->GetLength(), &width), 0u);
    return width;
  }

  std::vector<std::unique_ptr<VString>> texts_;
};

INSTANTIATE_TEST_SUITE_P(Dpi, ResolutionTest, ::testing::ValuesIn(kResolutions));

// The glyph cache keeps all of a glyph, as tall as the resolution makes it: the smooth glyph
// reaches as high and as low as the system's own drawing of it.
TEST_P(ResolutionTest, SmoothGlyphsKeepTheirWholeHeight) {
  const struct {
    WCHAR c;
    uint32_t points;
  } cases[] = {{u'H', 20}, {u'\u00C9', 12}, {u'g', 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c.c) << std::dec << " " << c.points);
    InkBox smooth = DrawnInk(c.c, c.points, true);
    InkBox plain = DrawnInk(c.c, c.points, false);
    ASSERT_GE(plain.top, 0);
    EXPECT_NEAR(smooth.top, plain.top, 1);
    EXPECT_NEAR(smooth.bottom, plain.bottom, 1);
    // About the size in points at this resolution: a capital is most of the em.
    const double em = c.points * Dpi() / 72.0;
    if (c.c == u'H') { EXPECT_NEAR(smooth.Height(), 0.7 * em, 0.1 * em + 1); }
  }
}

// A glyph drawn at another width scale is another glyph.
TEST_P(ResolutionTest, GlyphsOfAnotherWidthScaleStayApart) {
  for (bool smooth : {true, false}) {
    SCOPED_TRACE(smooth ? "smooth" : "plain");
    DCanvasWin32* fresh = NewBitmap(300, 60);
    fresh->SetSmoothText(smooth);
    SelectArial(fresh, 12);
    const int32_t normal = Measure(fresh, u"WWWW");

    DCanvasWin32* used = NewBitmap(300, 60);
    used->SetSmoothText(smooth);
    SelectArial(used, 12, 0.5f);
    VString* text = Text(u"WWWW");
    QPoint at = {0, 0};
    ASSERT_EQ(used->DrawTextRun(text, 0, 4, &at), 0u);
    const int32_t narrow = Measure(used, u"WWWW");
    SelectArial(used, 12);
    EXPECT_EQ(Measure(used, u"WWWW"), normal);
    EXPECT_LT(narrow, normal * 3 / 4);
  }
}

// A small WMF, EMF and PICT; each draws a little text.
std::string TextWmf() {
  metafile_test::WmfBuilder b;
  b.Record(0x02FB, {80, 0, 0, 0, 400, 0, 0, 0, 0x2200, 'A' | 'r' << 8, 'i' | 'a' << 8, 'l'});
  b.Record(0x0521, {2, 'H' | 'H' << 8, 100, 100});
  return b.Finish();
}

// A stored PICT file of version 2: 20-pixel text in a 100 x 200 frame.
std::string TextPict() {
  std::string ops;
  auto be16 = [&ops](int v) {
    ops.push_back(static_cast<char>((v >> 8) & 0xFF));
    ops.push_back(static_cast<char>(v & 0xFF));
  };
  for (int v : {0, 0, 0, 100, 200, 0x0011, 0x02FF}) be16(v);  // size, frame, version
  be16(0x000D);  // TxSize 20
  be16(20);
  be16(0x0028);  // LongText at (v 50, h 20)
  be16(50);
  be16(20);
  ops += std::string("\x02HH", 3);
  if (ops.size() % 2) ops.push_back('\0');
  be16(0x00FF);
  return std::string(512, '\0') + ops;
}

// A picture drawn through DrawGraphic by a canvas at scale 2 leaves its font, size and scale.
TEST_P(ResolutionTest, PicturesLeaveTheCallersFontAndScale) {
  const struct {
    const char* name;
    int32_t kind;
    std::string bytes;
  } pictures[] = {{"wmf", kGraphicKindWmf, TextWmf()},
                  {"emf", kGraphicKindEmf, picture_test::ReadFixture("drawing.emf")},
                  {"pict", kGraphicKindPict, TextPict()}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.name);
    DCanvasWin32* canvas = NewBitmap(480, 320);
    canvas->SetScale(2, 1);
    SelectArial(canvas, 10);
    const int32_t before = Measure(canvas, u"Hello world");
    DFontSpec spec_before = {};
    canvas->GetFont(&spec_before, nullptr, nullptr, nullptr, nullptr);

    EXPECT_EQ(picture_test::DrawPictureBytes(canvas, picture.kind, picture.bytes, {10, 10, 100, 80}),
              0u);

    EXPECT_EQ(Measure(canvas, u"Hello world"), before);
    int32_t numerator = 0, denominator = 0;
    canvas->GetScale(&numerator, &denominator);
    EXPECT_EQ(numerator, 2);
    EXPECT_EQ(denominator, 1);
    DFontSpec spec_after = {};
    canvas->GetFont(&spec_after, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(spec_after.size, spec_before.size);
  }
}

}  // namespace

namespace {

// The text of a picture is as tall in pixels at every resolution: a WMF font 80 units high
// in a window of 1024 units on 256 pixels, and a PICT text size of 20 frame units at the
// frame's own size, are 20 pixels, whose capitals are about 14 rows.
TEST(PictureTextTest, HasTheSizeThePictureGivesItAtEveryResolution) {
  const struct {
    const char* name;
    int32_t kind;
    std::string bytes;
    int32_t width, height;
  } pictures[] = {{"wmf", kGraphicKindWmf, TextWmf(), 256, 256},
                  {"pict", kGraphicKindPict, TextPict(), 200, 100}};
  for (const auto& picture : pictures) {
    for (uint32_t dpi : kResolutions) {
      SCOPED_TRACE(testing::Message() << picture.name << " at " << dpi);
      picture_test::PictureCanvas canvas(picture.width, picture.height, dpi);
      EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), picture.kind, picture.bytes,
                                               {0, 0, picture.width, picture.height}),
                0u);
      InkBox ink = FindInk(canvas.Pixels(), picture.width);
      EXPECT_NEAR(ink.Height(), 14, 2);
    }
  }
}

}  // namespace

namespace {

// The pixels of a PNG drawn at its own size on a canvas like the one compared with.
std::vector<QColor> PngPixels(const std::string& png, int32_t width, int32_t height,
                              uint32_t dpi) {
  picture_test::PictureCanvas canvas(width, height, dpi);
  EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), kGraphicKindPng, png, {0, 0, width, height}),
            0u);
  return canvas.Pixels();
}

// On the default screen (192 dots per inch) the pictures, drawn whole through DrawGraphic
// and sniffed where the sniffer knows them, look like LibreOffice's rendering at that size
// (data/drawing.README says how the references were made).
TEST(DefaultScreenPicturesTest, AgreeWithLibreOfficeAtTheSameSize) {
  const struct {
    const char* file;
    const char* reference;
    int32_t kind;
    int32_t width, height;
    double tolerance;
  } cases[] = {
      {"drawing.wmf", "drawing-lo192.png", kGraphicKindUnknown, 756, 604, 5.0},
      {"drawing.emf", "drawing-lo192.png", kGraphicKindUnknown, 756, 604, 14.0},
      {"vector1.pict", "vector1-lo192.png", kGraphicKindPict, 400, 300, 5.0},
      {"vector2.pict", "vector2-lo192.png", kGraphicKindUnknown, 400, 300, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<QColor> reference =
        PngPixels(picture_test::ReadFixture(c.reference), c.width, c.height, 192);
    picture_test::PictureCanvas canvas(c.width, c.height, 192);
    EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), c.kind, picture_test::ReadFixture(c.file),
                                             {0, 0, c.width, c.height}),
              0u);
    std::vector<QColor> drawn = canvas.Pixels();
    picture_test::Dump(std::string(c.file) + "-192", drawn, c.width, c.height);
    picture_test::Dump(std::string(c.reference) + "-192", reference, c.width, c.height);
    double difference = picture_test::MeanDifference(drawn, reference);
    std::printf("%s at 192 dpi: mean difference per channel %.2f\n", c.file, difference);
    EXPECT_LT(difference, c.tolerance);
  }
}

}  // namespace
