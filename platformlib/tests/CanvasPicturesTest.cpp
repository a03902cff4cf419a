// ICanvas DrawGraphic, GetGraphicInfo and FillGradient: the destination scaled for the
// players, sniffing, refusals, and the gradient shapes.
#include <gtest/gtest.h>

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
  for (const auto& [style, angle] : {std::pair{0, 1800}, std::pair{2, 0}}) {
    PictureCanvas canvas(10, 10);
    GradientRecord g = Gradient(10, 10, style, angle, kBlack, kBlack);
    EXPECT_EQ(canvas.get()->FillGradient(&g), kOk);
    EXPECT_EQ(DarkColumns(canvas, 5), 0) << style << " " << angle;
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
