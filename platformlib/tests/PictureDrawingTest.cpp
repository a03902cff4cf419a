// Tests of the picture drawing front end: drawing in steps against drawing at once, progress,
// cancelling, empty and invisible destinations, tiling, and the two picture entries.
#include <gtest/gtest.h>

#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/tests/PictureTesting.h"
#include "platformlib/tests/PixelCanvas.h"

using namespace platformlib;
using namespace picturetest;

namespace {

QColor Pattern(int32_t x, int32_t y) {
  return {0, static_cast<uint8_t>(x * 37 + y), static_cast<uint8_t>(y * 11),
          static_cast<uint8_t>(x ^ y)};
}

GraphicRecord Record(QRect* destination, IQrnStream* stream = nullptr) {
  GraphicRecord record{};
  record.kind = kGraphicKindDib;
  record.stream = stream;
  record.destination = destination;
  return record;
}

// Draws a 12 x 9 picture into destination on a 40 x 40 canvas, at once or in steps.
std::vector<uint8_t> Draw(QRect destination, bool steps, std::vector<uint32_t>* percents = nullptr,
                          IQrnStream* stream = nullptr) {
  auto* canvas = new PixelCanvas(40, 40);
  auto* decoder = new GridDecoder(12, 9, Pattern);
  GraphicRecord record = Record(&destination, stream);
  record.incremental = steps ? 1 : 0;
  PictureOrientation orientation = {0, 0};
  QRESULT result = DrawPictureRows(&record, canvas, decoder, &orientation);
  decoder->Release();
  int32_t calls = 1;
  if (percents != nullptr) percents->push_back(record.percent);
  while (result == kOk && record.percent < 100 && calls < 1000) {
    // Another drawing moves the shared stream between two steps.
    if (stream != nullptr) stream->Seek(3, 0);
    result = DrawPictureRows(&record, canvas, nullptr, nullptr);
    if (percents != nullptr) percents->push_back(record.percent);
    calls++;
  }
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(record.percent, 100u);
  EXPECT_EQ(record.saved_state, nullptr);
  EXPECT_EQ(canvas->references(), 1);
  std::vector<uint8_t> rgb = canvas->Rgb();
  canvas->Release();
  return rgb;
}

TEST(PictureDrawingTest, StepsGiveTheSamePixelsAsOneCall) {
  for (QRect destination : {QRect{3, 4, 25, 17}, QRect{0, 0, 5, 4}, QRect{-6, 30, 30, 20}}) {
    Held<MemoryStream> stream(new MemoryStream(std::string(10, 'x')));
    std::vector<uint8_t> once = Draw(destination, false);
    std::vector<uint8_t> steps = Draw(destination, true, nullptr, stream.stream);
    EXPECT_EQ(once, steps) << destination.x << "," << destination.width;
  }
  // At the picture's own size the single call copies and the steps resample: same pixels.
  EXPECT_EQ(Draw({2, 2, 12, 9}, false), Draw({2, 2, 12, 9}, true));
}

TEST(PictureDrawingTest, ProgressOfFortyRows) {
  std::vector<uint32_t> percents;
  Draw({0, 0, 30, 40}, true, &percents);
  ASSERT_EQ(percents.size(), 40u);
  EXPECT_EQ(percents[0], 2u);
  EXPECT_EQ(percents[1], 5u);
  EXPECT_EQ(percents[2], 7u);
  EXPECT_EQ(percents[3], 10u);
  EXPECT_EQ(percents[38], 97u);
  EXPECT_EQ(percents[39], 100u);
}

TEST(PictureDrawingTest, CancelEndsTheDrawingAndFreesItsState) {
  auto* canvas = new PixelCanvas(40, 40);
  bool destroyed = false;
  auto* decoder = new GridDecoder(12, 9, Pattern, &destroyed);
  QRect destination = {0, 0, 30, 40};
  GraphicRecord record = Record(&destination);
  record.incremental = 1;
  PictureOrientation orientation = {0, 0};
  ASSERT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), kOk);
  decoder->Release();
  EXPECT_FALSE(destroyed);  // the drawing holds its own reference
  EXPECT_EQ(record.in_progress, 1);
  EXPECT_NE(record.saved_state, nullptr);
  ASSERT_EQ(DrawPictureRows(&record, canvas, nullptr, nullptr), kOk);
  record.cancel = 1;
  EXPECT_EQ(DrawPictureRows(&record, canvas, nullptr, nullptr), kOk);
  EXPECT_EQ(record.percent, 100u);
  EXPECT_EQ(record.saved_state, nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(canvas->references(), 1);
  canvas->Release();
}

TEST(PictureDrawingTest, EmptyAndInvisibleDestinations) {
  auto* canvas = new PixelCanvas(40, 40);
  auto* decoder = new GridDecoder(12, 9, Pattern);
  PictureOrientation orientation = {0, 0};
  QRect empty = {5, 5, 0, 10};
  GraphicRecord record = Record(&empty);
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), kOk);
  EXPECT_EQ(record.percent, 100u);
  EXPECT_EQ(canvas->writes(), 0);
  QRect right = {40, 0, 10, 10};
  record = Record(&right);
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), graphicsErrOutOfBounds);
  EXPECT_EQ(record.percent, 100u);
  QRect above = {0, -10, 10, 10};
  record = Record(&above);
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), graphicsErrOutOfBounds);
  QRect huge = {0, 0, 10, 0x7FFFFFFF};
  record = Record(&huge);
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), canvasErrInvalidRect);
  QRect negative = {0, 0, -4, 4};
  record = Record(&negative);
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), canvasErrInvalidRect);
  EXPECT_EQ(record.percent, 100u);
  EXPECT_EQ(canvas->writes(), 0);
  decoder->Release();
  canvas->Release();
}

TEST(PictureDrawingTest, TilingCopiesTheFirstTile) {
  auto* canvas = new PixelCanvas(200, 100);
  auto* decoder = new GridDecoder(30, 20, Pattern);
  QRect destination = {5, 7, 100, 50};
  GraphicRecord record = Record(&destination);
  record.mode = kGraphicModeTile;
  PictureOrientation orientation = {0, 0};
  canvas->SetScale(2, 1);  // tiling works in device pixels whatever the canvas scale
  ASSERT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), kOk);
  EXPECT_EQ(record.percent, 100u);
  const std::vector<QRect> expected = {{35, 7, 30, 20},  {65, 7, 30, 20},  {95, 7, 10, 20},
                                       {5, 27, 30, 20},  {35, 27, 30, 20}, {65, 27, 30, 20},
                                       {95, 27, 10, 20}, {5, 47, 30, 10},  {35, 47, 30, 10},
                                       {65, 47, 30, 10}, {95, 47, 10, 10}};
  ASSERT_EQ(canvas->blits().size(), expected.size());
  for (size_t i = 0; i < expected.size(); i++) {
    const QRect& b = canvas->blits()[i];
    EXPECT_TRUE(b.x == expected[i].x && b.y == expected[i].y && b.width == expected[i].width &&
                b.height == expected[i].height)
        << i << ": " << b.x << "," << b.y << " " << b.width << "x" << b.height;
  }
  int32_t n = 0, d = 0;
  canvas->GetScale(&n, &d);
  EXPECT_EQ(n, 2);
  // Tile pixels repeat.
  EXPECT_EQ(canvas->At(5 + 3, 7 + 4).red, Pattern(3, 4).red);
  EXPECT_EQ(canvas->At(95 + 3, 47 + 4).red, Pattern(3, 4).red);
  EXPECT_EQ(canvas->At(105, 7).red, 255);  // past the destination
  decoder->Release();
  canvas->Release();

  // A one-pixel tile over a destination far larger than the canvas stops at the canvas.
  canvas = new PixelCanvas(8, 4);
  decoder = new GridDecoder(1, 1, Pattern);
  QRect vast = {-40000, -40000, 65535, 65535};
  record = Record(&vast);
  record.mode = kGraphicModeTile;
  EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), kOk);
  EXPECT_LE(canvas->blits().size(), 64u);
  decoder->Release();
  canvas->Release();
}

TEST(PictureDrawingTest, DibAndRasterEntries) {
  // A stream that is not a device-independent bitmap.
  auto* canvas = new PixelCanvas(4, 4);
  Held<MemoryStream> png(new MemoryStream(std::string("\x89PNG\r\n\x1A\n", 8)));
  QRect destination = {0, 0, 4, 4};
  GraphicRecord record = Record(&destination, png.stream);
  EXPECT_EQ(DrawDibPicture(&record, canvas), generalErrItemNotFound);
  EXPECT_EQ(record.percent, 100u);
  // A broken bitmap ends with its decoder's code and percent 100.
  Held<MemoryStream> broken(new MemoryStream(InfoHeader(2, 2, 24, 0)));
  record = Record(&destination, broken.stream);
  EXPECT_EQ(DrawDibPicture(&record, canvas), graphicsErrUnknownError);
  EXPECT_EQ(record.percent, 100u);

  // A 1 x 2 gray raster picture drawn bottom-up: its first row lands at the bottom.
  Held<TestImageStream> raster(new TestImageStream(RasterInfo(1, 2, 8, kPDFImageGray), "\x10\x90"));
  raster.stream->SetOrientation(1);
  QRect column = {1, 0, 1, 2};
  record = Record(&column, raster.stream);
  record.kind = kGraphicKindPdfRaster;
  EXPECT_EQ(DrawRasterPicture(&record, canvas), kOk);
  EXPECT_EQ(canvas->At(1, 0).red, 0x90);
  EXPECT_EQ(canvas->At(1, 1).red, 0x10);
  // Any other stream is not the viewer's picture stream.
  record = Record(&column, png.stream);
  EXPECT_EQ(DrawRasterPicture(&record, canvas), generalErrInvalidParameter);
  canvas->Release();
}

// A 4 x 4 gray raster of 16 levels enlarged to 32 x 32: without /Interpolate each sample is a
// sharp 8 x 8 square of its own level; with it the squares blend; shrunk to 2 x 2 it is
// averaged either way.
TEST(PictureDrawingTest, RasterPicturesAreSmoothedOnlyWhenAskedOrShrunk) {
  std::string samples;
  for (int i = 0; i < 16; ++i) samples += static_cast<char>(i * 17);
  auto draw = [&](bool interpolate, int32_t size, PixelCanvas* canvas) {
    PDFImageInfo info = RasterInfo(4, 4, 8, kPDFImageGray);
    info.interpolate = interpolate ? 1 : 0;
    Held<TestImageStream> raster(new TestImageStream(info, samples));
    QRect destination = {0, 0, size, size};
    GraphicRecord record = Record(&destination, raster.stream);
    record.kind = kGraphicKindPdfRaster;
    EXPECT_EQ(DrawRasterPicture(&record, canvas), kOk);
  };
  auto* sharp = new PixelCanvas(32, 32);
  auto* smooth = new PixelCanvas(32, 32);
  draw(false, 32, sharp);
  draw(true, 32, smooth);
  int levels_off = 0, blended = 0;
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const int want = (y / 8 * 4 + x / 8) * 17;
      levels_off += sharp->At(x, y).red != want ? 1 : 0;
      blended += smooth->At(x, y).red != want ? 1 : 0;
    }
  }
  EXPECT_EQ(levels_off, 0) << "an enlarged picture without /Interpolate is smoothed";
  EXPECT_GT(blended, 32 * 32 / 4) << "an enlarged picture with /Interpolate is not smoothed";
  sharp->Release();
  smooth->Release();
  // Shrunk, the samples are averaged without /Interpolate too: no quarter is one sample.
  auto* small = new PixelCanvas(2, 2);
  draw(false, 2, small);
  const int corners[4] = {0, 3 * 17, 12 * 17, 15 * 17};  // top-left samples of the quarters
  for (int q = 0; q < 4; ++q) {
    EXPECT_NE(small->At(q % 2, q / 2).red, corners[q]) << q;
    EXPECT_NE(small->At(q % 2, q / 2).red, corners[q] + 17) << q;
  }
  small->Release();
}

}  // namespace

#include "platformlib/tests/CanvasTesting.h"

namespace {

// The front end over the library's own bitmap canvas: its 5-6-5 pixels hold the picture as
// that format rounds it, drawn at once and in steps alike.
class PictureDrawingCanvasTest : public canvastest::CanvasTest {};

TEST_F(PictureDrawingCanvasTest, BitmapOnTheLibraryCanvasMatchesImageMagickIn565) {
  std::string dib = Fixture("rgb24.dib");
  std::string rgba = Fixture("rgb24.rgba");
  std::vector<uint8_t> expected;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    uint32_t r = static_cast<uint8_t>(rgba[i]), g = static_cast<uint8_t>(rgba[i + 1]),
             b = static_cast<uint8_t>(rgba[i + 2]);
    // 5, 6 and 5 bits kept, each read back to the top of its byte and repeated below.
    r >>= 3;
    g >>= 2;
    b >>= 3;
    expected.insert(expected.end(), {static_cast<uint8_t>((r << 3) | (r >> 2)),
                                     static_cast<uint8_t>((g << 2) | (g >> 4)),
                                     static_cast<uint8_t>((b << 3) | (b >> 2))});
  }
  for (bool steps : {false, true}) {
    ICanvas* canvas = NewBitmap(7, 5);
    Held<MemoryStream> s(new MemoryStream(dib));
    QRect destination = {0, 0, 7, 5};
    GraphicRecord record = Record(&destination, s.stream);
    record.orientation = 1;
    record.incremental = steps;
    QRESULT result = kOk;
    for (int calls = 0; calls < 10 && result == kOk && (calls == 0 || record.percent < 100);
         calls++) {
      result = DrawDibPicture(&record, canvas);
    }
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(record.percent, 100u);
    EXPECT_EQ(canvastest::CanvasRgb(canvas), expected) << steps;
  }
}

}  // namespace

namespace {

// Draws a computed picture into the destination on a canvas of the size; the decoder's rows
// read come back through `rows_read`.
std::vector<uint8_t> DrawOn(int32_t canvas_width, int32_t canvas_height, int32_t picture_width,
                            int32_t picture_height, QRect destination,
                            PictureOrientation orientation, bool steps, int32_t* rows_read,
                            QRect area) {
  auto* canvas = new PixelCanvas(canvas_width, canvas_height);
  auto* decoder = new GridDecoder(picture_width, picture_height, Pattern);
  GraphicRecord record = Record(&destination);
  record.incremental = steps ? 1 : 0;
  QRESULT result = DrawPictureRows(&record, canvas, decoder, &orientation);
  int32_t calls = 1;
  while (result == kOk && record.percent < 100 && ++calls < 100000) {
    result = DrawPictureRows(&record, canvas, nullptr, nullptr);
  }
  EXPECT_EQ(result, kOk);
  EXPECT_EQ(record.percent, 100u);
  if (rows_read != nullptr) *rows_read = decoder->rows_read();
  decoder->Release();
  std::vector<uint8_t> rgb;
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    for (int32_t x = area.x; x < area.x + area.width; ++x) {
      const QColor c = canvas->At(x, y);
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
  }
  canvas->Release();
  return rgb;
}

// Only the part of a destination that reaches the canvas is worked on: its pixels are those
// of the whole drawing, and the decoder is asked for the rows they need only.
TEST(PictureDrawingTest, OnlyWhatReachesTheCanvasIsWorkedOn) {
  const struct {
    const char* name;
    int32_t picture_width, picture_height;
    QRect destination;  // on the 40 x 30 canvas
    PictureOrientation orientation;
    int32_t most_rows;
  } cases[] = {
      {"enlarged", 50, 40, {0, 0, 1000, 800}, {0, 0}, 8},
      {"enlarged, half turn", 50, 40, {0, 0, 1000, 800}, {1, 0}, 8},
      {"enlarged, upside down, off to the left", 50, 40, {-300, -200, 1000, 800}, {0, 1}, 8},
      {"own size", 600, 450, {-500, -400, 600, 450}, {0, 0}, 32},
      {"own size, half turn", 600, 450, {-500, -400, 600, 450}, {1, 0}, 32},
      {"picked and shrunk", 2000, 1600, {-100, -100, 400, 320}, {1, 0}, 70},
  };
  for (const auto& c : cases) {
    for (bool steps : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (steps ? ", in steps" : ""));
      // The whole drawing, moved onto a canvas that holds all of it.
      const int32_t dx = -std::min(c.destination.x, 0), dy = -std::min(c.destination.y, 0);
      QRect whole = {c.destination.x + dx, c.destination.y + dy, c.destination.width,
                     c.destination.height};
      std::vector<uint8_t> expected =
          DrawOn(whole.x + whole.width, whole.y + whole.height, c.picture_width,
                 c.picture_height, whole, c.orientation, steps, nullptr, {dx, dy, 40, 30});
      int32_t rows_read = 0;
      std::vector<uint8_t> drawn = DrawOn(40, 30, c.picture_width, c.picture_height,
                                          c.destination, c.orientation, steps, &rows_read,
                                          {0, 0, 40, 30});
      EXPECT_EQ(drawn, expected);
      EXPECT_LE(rows_read, c.most_rows);
    }
  }
}

}  // namespace
