// ICanvas DrawGraphic, GetGraphicInfo and FillGradient: the destination scaled for the
// players, sniffing, refusals, and the gradient shapes.
#include <gtest/gtest.h>

#include <tuple>

#include "common/GeneralErrors.h"
#include "common/GradientRecord.h"
#include "common/GraphicRecord.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/MetafileBuilder.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

using picture_test::PictureCanvas;

// A WMF filling its whole default window in black.
std::string BlackWmf() {
  metafile_test::WmfBuilder b;
  b.Record(0x02FC, {0, 0, 0, 0});
  b.Record(0x02FA, {5, 0, 0, 0, 0});
  b.Record(0x041B, {1024, 1024, 0, 0});
  return b.Finish();
}

int32_t DarkColumns(PictureCanvas& canvas, int32_t row) {
  int32_t n = 0;
  for (int32_t x = 0; x < canvas.width(); ++x) {
    QColor c;
    canvas.get()->GetPixel(x, row, &c);
    if (c.red < 64) ++n;
  }
  return n;
}

TEST(CanvasPicturesTest, TheDestinationIsScaledRoundingSizesUpAndGivenBack) {
  PictureCanvas canvas(40, 10);
  canvas.get()->SetScale(1, 3);
  MemoryStream* stream = new MemoryStream(BlackWmf());
  QRect destination{0, 0, 10, 10};
  GraphicRecord record{};
  record.stream = stream;  // kind 0: sniffed
  record.destination = &destination;
  EXPECT_EQ(canvas.get()->DrawGraphic(&record), kOk);
  EXPECT_EQ(record.kind, kGraphicKindWmf);
  EXPECT_EQ(destination.width, 10);  // the caller's values again
  canvas.get()->SetScale(1, 1);
  EXPECT_EQ(DarkColumns(canvas, 1), 4);  // 10 / 3 rounded up
  stream->Release();
}

TEST(CanvasPicturesTest, RefusalsAndInfo) {
  PictureCanvas canvas(10, 10);
  MemoryStream* stream = new MemoryStream(BlackWmf());
  QRect negative{0, 0, -1, 5};
  GraphicRecord record{};
  record.stream = stream;
  record.destination = &negative;
  EXPECT_EQ(canvas.get()->DrawGraphic(&record), canvasErrInvalidRect);
  EXPECT_EQ(canvas.get()->DrawGraphic(nullptr), generalErrInvalidParameter);
  QRect ok{0, 0, 5, 5};
  record.destination = &ok;
  record.kind = 42;
  EXPECT_EQ(canvas.get()->DrawGraphic(&record), generalErrNotImplemented);
  int32_t w, h, bits;
  EXPECT_EQ(canvas.get()->GetGraphicInfo(8, stream, &w, &h, &bits), generalErrNotImplemented);
  EXPECT_EQ(canvas.get()->GetGraphicInfo(-1, stream, &w, &h, &bits), generalErrNotImplemented);
  EXPECT_EQ(canvas.get()->GetGraphicInfo(0, stream, &w, &h, &bits), kOk);
  EXPECT_EQ(w, 1);
  stream->Release();
  MemoryStream* png = new MemoryStream(picture_test::ReadFixture("drawing-lo.png"));
  record.kind = 0;
  record.stream = png;
  EXPECT_EQ(canvas.get()->DrawGraphic(&record), kOk);
  EXPECT_EQ(record.kind, kGraphicKindPng);
  png->Release();
}

GradientRecord Gradient(int32_t w, int32_t h, int32_t style, int32_t angle, QColor first,
                        QColor second, int16_t fx = 0, int16_t fy = 0) {
  return GradientRecord{44, 0, 0, w, h, style, 0, first, second, angle, fx, fy};
}

constexpr QColor kBlack{0, 0, 0, 0};
constexpr QColor kWhite{0, 255, 255, 255};

TEST(CanvasPicturesTest, LinearGradients) {
  {
    PictureCanvas canvas(4, 4);
    GradientRecord g = Gradient(1, 1, 0, 0, QColor{0, 255, 0, 0}, kBlack);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    QColor c;
    canvas.get()->GetPixel(0, 0, &c);
    EXPECT_GT(c.red, 240);
    EXPECT_LT(c.green, 8);
  }
  {
    PictureCanvas canvas(10, 10);
    GradientRecord g = Gradient(10, 10, 0, 0, kBlack, kWhite);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    QColor first, row_end, last;
    canvas.get()->GetPixel(0, 0, &first);
    canvas.get()->GetPixel(9, 0, &row_end);
    canvas.get()->GetPixel(9, 9, &last);
    EXPECT_LT(first.green, 8);
    EXPECT_NEAR(row_end.green, 22, 4);  // just above 20
    EXPECT_NEAR(last.green, 252, 4);
  }
  {
    PictureCanvas canvas(10, 10);
    GradientRecord g = Gradient(10, 10, 2, 0, kBlack, kBlack);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    EXPECT_EQ(DarkColumns(canvas, 5), 0);  // style 2 is not a gradient
  }
}

// The fills run in four directions; 900 tenths is 2700 with the colours exchanged, any other
// angle the nearest of the four, so that every shaded fill is drawn.
TEST(CanvasPicturesTest, EveryAngleIsDrawnInOneOfTheFourDirections) {
  const QColor blue{0, 0, 0, 255};
  const QColor yellow{0, 255, 255, 0};
  auto fill = [&](int32_t style, int32_t angle, QColor first, QColor second) {
    PictureCanvas canvas(24, 16);
    GradientRecord g = Gradient(24, 16, style, angle, first, second, 30, 30);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    std::vector<uint32_t> rgb;
    for (const QColor& c : canvas.Pixels()) rgb.push_back(c.red << 16 | c.green << 8 | c.blue);
    return rgb;
  };
  const struct {
    int32_t angle, drawn;
    bool swapped;
  } cases[] = {{900, 2700, true},   {1500, 2250, false}, {1350, 2250, false},
               {1800, 2250, false}, {450, 0, false},     {3500, 0, false},
               {2800, 2700, false}, {-900, 2700, false}};
  for (int32_t style : {0, 1}) {
    for (const auto& c : cases) {
      const auto want =
          c.swapped ? fill(style, c.drawn, yellow, blue) : fill(style, c.drawn, blue, yellow);
      const auto got = fill(style, c.angle, blue, yellow);
      EXPECT_TRUE(got == want) << "style " << style << " angle " << c.angle;
      EXPECT_FALSE(got == fill(style, c.drawn, kWhite, kWhite)) << c.angle;  // something drawn
    }
  }
}

TEST(CanvasPicturesTest, TheRectangleIsCutAtTheCanvasEdges) {
  PictureCanvas canvas(10, 10);
  GradientRecord g = Gradient(50, 30, 0, 2700, kBlack, kWhite);
  g.x = 4;
  EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
  EXPECT_EQ(g.width, 6);
  EXPECT_EQ(g.height, 10);
}

TEST(CanvasPicturesTest, RectangularFromTheCentre) {
  PictureCanvas canvas(40, 40);
  GradientRecord g = Gradient(40, 40, 5, 0, kBlack, kWhite, 50, 50);
  EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
  QColor corner, centre;
  canvas.get()->GetPixel(0, 0, &corner);
  canvas.get()->GetPixel(20, 20, &centre);
  picture_test::Dump("gradient-centre", canvas.Pixels(), 40, 40);
  // The second colour at the centre, the first at the corners.
  EXPECT_LT(corner.green, 40);
  EXPECT_GT(centre.green, 200);
}

TEST(CanvasPicturesTest, EveryShapeFillsWithinTheRectangle) {
  const struct { int32_t style, angle; int16_t fx, fy; } shapes[] = {
      {0, 0, 0, 0}, {0, 2700, 0, 0}, {0, 2250, 0, 0}, {0, 3150, 0, 0}, {1, 0, 0, 50},
      {1, 2700, 50, 0}, {1, 2250, 0, 0}, {1, 3150, 0, 0}, {5, 0, 0, 0}, {5, 0, 100, 0},
      {5, 2700, 0, 100}, {5, 3150, 100, 100}, {5, 2250, 50, 50}};
  for (const auto& s : shapes) {
    PictureCanvas canvas(30, 20);
    GradientRecord g = Gradient(30, 20, s.style, s.angle, kBlack, QColor{0, 0, 0, 255}, s.fx, s.fy);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    // Black to blue: red stays 0 wherever the fill went, and most pixels are filled.
    std::vector<QColor> pixels = canvas.Pixels();
    size_t filled = 0;
    for (const QColor& c : pixels) filled += c.red < 8;
    EXPECT_GT(filled, pixels.size() / 2) << s.style << " " << s.angle;
  }
}

}  // namespace

namespace {

// A 50-byte RLE8 bitmap that claims 65535 x 65535 pixels and ends at once: two palette
// entries, red first, and the end-of-bitmap mark.
std::string HostileRle8() {
  std::string dib;
  auto le = [&dib](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) dib.push_back(static_cast<char>(v >> (8 * i)));
  };
  le(40, 4), le(65535, 4), le(65535, 4), le(1, 2), le(8, 2), le(1, 4), le(0, 4);
  le(2835, 4), le(2835, 4), le(2, 4), le(0, 4);
  le(0x00FF0000, 4), le(0x00FFFFFF, 4);  // red, white
  dib += std::string("\x00\x01", 2);
  return dib;
}

TEST(CanvasPicturesTest, AHostileBitmapCostsOnlyTheVisiblePixels) {
  std::string dib = HostileRle8();
  ASSERT_EQ(dib.size(), 50u);
  for (QRect destination : {QRect{0, 0, 65535, 65535}, QRect{0, 0, 100, 100},
                            QRect{-65000, -65000, 65535, 65535}}) {
    SCOPED_TRACE(destination.x);
    PictureCanvas canvas(100, 100);
    EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), kGraphicKindUnknown, dib, destination),
              kOk);
    // Blank rows are palette entry 0.
    QColor c;
    canvas.get()->GetPixel(50, 50, &c);
    EXPECT_GT(c.red, 240);
    EXPECT_LT(c.green, 8);
  }
}

// The same bitmap inside a WMF, stretched over a window of one unit to 65000 pixels a side.
TEST(CanvasPicturesTest, AHostileBitmapInAMetafileCostsOnlyTheVisiblePixels) {
  std::string dib = HostileRle8();
  metafile_test::WmfBuilder b;
  b.Record(0x020C, {1, 1});
  std::string record;
  metafile_test::Put32(&record, 3 + 11 + static_cast<uint32_t>(dib.size()) / 2);
  metafile_test::Put16(&record, 0x0F43);
  // Raster operation, usage, source height, width, y, x, destination height, width, y, x.
  for (int word : {0x0020, 0x00CC, 0, 65535, 65535, 0, 0, 650, 650, 0, 0}) {
    metafile_test::Put16(&record, static_cast<uint16_t>(word));
  }
  b.RawRecord(record + dib);
  PictureCanvas canvas(100, 100);
  EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), kGraphicKindWmf, b.Finish(),
                                           {0, 0, 100, 100}),
            kOk);
  QColor c;
  canvas.get()->GetPixel(50, 50, &c);
  EXPECT_GT(c.red, 240);
  EXPECT_LT(c.green, 8);
}

TEST(CanvasPicturesTest, BitmapsKeepInsideTheClipRectangle) {
  PictureCanvas canvas(40, 40);
  QRect clip = {10, 5, 20, 25};
  canvas.get()->SetClipRect(&clip);
  EXPECT_EQ(picture_test::DrawPictureBytes(canvas.get(), kGraphicKindDib, HostileRle8(),
                                           {0, 0, 40, 40}),
            kOk);
  // Read from the pixels themselves: the system answers nothing outside the clip.
  std::vector<QColor> pixels = canvas.Pixels();
  for (const auto& [x, y, inside] : {std::tuple{15, 10, true}, std::tuple{29, 29, true},
                                     std::tuple{9, 10, false}, std::tuple{15, 30, false},
                                     std::tuple{30, 4, false}}) {
    const QColor& c = pixels[static_cast<size_t>(y) * 40 + x];
    EXPECT_EQ(c.green < 8, inside) << x << "," << y;
  }
}

}  // namespace

namespace {

// A gradient reaching far past the canvas's top and left fills the visible part as the same
// gradient does on a canvas that holds all of it.
TEST(CanvasPicturesTest, GradientsPastTheTopAndLeftFillTheirVisiblePartAlike) {
  const struct { int32_t style, angle; int16_t fx, fy; } shapes[] = {
      {0, 0, 0, 0}, {0, 2700, 0, 0}, {0, 2250, 0, 0}, {0, 3150, 0, 0}, {1, 2250, 0, 0},
      {1, 3150, 0, 0}, {5, 0, 0, 0}, {5, 0, 100, 0}, {5, 2700, 0, 100}, {5, 3150, 100, 100},
      {5, 2250, 50, 50}, {5, 0, 50, 50}};
  const QColor blue{0, 0, 0, 255}, yellow{0, 255, 255, 0};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.style << " " << s.angle << " " << s.fx << "," << s.fy);
    // On the small canvas the shape ends inside it, so that both cut it alike.
    PictureCanvas small(60, 50);
    GradientRecord g = Gradient(120, 100, s.style, s.angle, blue, yellow, s.fx, s.fy);
    g.x = -70;
    g.y = -60;
    EXPECT_EQ(small.get()->FillGradient(&g), kOk);
    PictureCanvas whole(130, 110);
    GradientRecord all = Gradient(120, 100, s.style, s.angle, blue, yellow, s.fx, s.fy);
    EXPECT_EQ(whole.get()->FillGradient(&all), kOk);
    std::vector<QColor> part = small.Pixels(), full = whole.Pixels();
    int32_t differing = 0;
    for (int32_t y = 0; y < 50; ++y) {
      for (int32_t x = 0; x < 60; ++x) {
        const QColor& a = part[static_cast<size_t>(y) * 60 + x];
        const QColor& b = full[static_cast<size_t>(y + 60) * 130 + x + 70];
        differing += a.red != b.red || a.green != b.green || a.blue != b.blue;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
