// Tests of the bitmap decoder: pictures against ImageMagick's decoding of the same files, row
// order and mirroring, palettes from the canvas, RLE, 16-bit pixels and hostile headers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/tests/Corpus.h"
#include "platformlib/DBMPGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/PictureDrawing.h"
#include "platformlib/tests/PictureTesting.h"
#include "platformlib/tests/PixelCanvas.h"

using namespace platformlib;
using namespace picturetest;

namespace {

std::vector<uint8_t> RgbOfRgba(const std::string& rgba) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(rgba[i]), static_cast<uint8_t>(rgba[i + 1]),
                           static_cast<uint8_t>(rgba[i + 2])});
  }
  return rgb;
}

// Opens and reads the palette; the decoder is released by the caller.
DBMPGraphicData* OpenDib(const std::string& bytes, QRESULT* result, ICanvas* canvas = nullptr,
                         bool file_header = false) {
  Held<MemoryStream> s(new MemoryStream(bytes));
  auto* decoder = new DBMPGraphicData();
  *result = decoder->Open(s.stream, file_header);
  if (*result == kOk) *result = decoder->ReadPalette(canvas);
  return decoder;
}

std::vector<QColor> Row(IGraphicData* decoder, QRESULT* result) {
  QColor* row = nullptr;
  *result = decoder->ReadRow(&row, nullptr);
  int32_t width = 0;
  decoder->GetInfo(nullptr, &width, nullptr);
  std::vector<QColor> pixels;
  if (*result == kOk) pixels.assign(row, row + width);
  delete[] row;
  return pixels;
}

bool Same(const QColor& a, const QColor& b) {
  return a.flag == b.flag && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

TEST(DBMPGraphicDataTest, PicturesMatchImageMagick) {
  for (const char* name : {"rgb24", "pal8", "pal4", "rle8", "mono"}) {
    SCOPED_TRACE(name);
    std::string dib = Fixture(std::string(name) + ".dib");
    std::vector<uint8_t> expected = RgbOfRgba(Fixture(std::string(name) + ".rgba"));
    QRESULT result = kOk;
    DBMPGraphicData* decoder = OpenDib(dib, &result);
    ASSERT_EQ(result, kOk);
    int32_t width = 0, height = 0, colours = -1;
    ASSERT_EQ(decoder->GetInfo(&height, &width, &colours), kOk);
    decoder->Release();
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * 3);

    // Stored bottom row first and mirrored: the half turn of the record puts it upright.
    auto* canvas = new PixelCanvas(width, height);
    // A two-colour bitmap is drawn in the canvas's colours: these match the file's palette
    // (white, black).
    QColor black = {0, 0, 0, 0}, white = {0, 255, 255, 255};
    canvas->SetForeColor(&white);
    canvas->SetBackColor(&black);
    Held<MemoryStream> s(new MemoryStream(dib));
    QRect destination = {0, 0, width, height};
    GraphicRecord record{};
    record.kind = kGraphicKindDib;
    record.stream = s.stream;
    record.destination = &destination;
    record.orientation = 1;
    EXPECT_EQ(DrawDibPicture(&record, canvas), kOk);
    EXPECT_EQ(record.percent, 100u);
    EXPECT_EQ(canvas->Rgb(), expected);
    canvas->Release();
  }
}

// Larger (version 5) headers do not sniff as device-independent bitmaps, so the drawing
// entry refuses them; the decoder itself reads them, masks of bit fields inside the header.
TEST(DBMPGraphicDataTest, VersionFiveHeadersDecode) {
  for (const char* name : {"rgb24v5", "rgb565v5"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> expected = RgbOfRgba(Fixture(std::string(name) + ".rgba"));
    QRESULT result = kOk;
    DBMPGraphicData* decoder = OpenDib(Fixture(std::string(name) + ".dib"), &result);
    ASSERT_EQ(result, kOk);
    int32_t width = 0, height = 0;
    decoder->GetInfo(&height, &width, nullptr);
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height * 3);
    for (int32_t k = 0; k < height; k++) {
      std::vector<QColor> row = Row(decoder, &result);
      ASSERT_EQ(result, kOk);
      for (int32_t x = 0; x < width; x++) {
        // Stored bottom row first, each row mirrored.
        const uint8_t* e = &expected[(static_cast<size_t>(height - 1 - k) * width + x) * 3];
        const QColor& p = row[width - 1 - x];
        ASSERT_TRUE(p.red == e[0] && p.green == e[1] && p.blue == e[2]) << k << "," << x;
      }
    }
    decoder->Release();
  }
}

TEST(DBMPGraphicDataTest, FileHeaderIsSkippedWhenAsked) {
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(Fixture("rgb24.bmp"), &result, nullptr, true);
  ASSERT_EQ(result, kOk);
  int32_t width = 0, height = 0;
  decoder->GetInfo(&height, &width, nullptr);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  decoder->Release();
}

TEST(DBMPGraphicDataTest, RowsAreDeliveredMirrored) {
  // 2 x 1, 24 bits: red then blue (bytes blue, green, red), padded to 8 bytes.
  std::string dib = InfoHeader(2, 1, 24, 0) + std::string("\x00\x00\xFF\xFF\x00\x00\x00\x00", 8);
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(dib, &result);
  ASSERT_EQ(result, kOk);
  std::vector<QColor> row = Row(decoder, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_TRUE(Same(row[0], {0, 0, 0, 255}));
  EXPECT_TRUE(Same(row[1], {0, 255, 0, 0}));
  decoder->Release();
}

TEST(DBMPGraphicDataTest, TwoColourBitmapTakesTheCanvasColours) {
  // Palette says green and red; bits 0 1 1 0.
  std::string dib = InfoHeader(4, 1, 1, 0) + std::string("\x00\xFF\x00\x00\x00\x00\xFF\x00", 8) +
                    std::string("\x60\x00\x00\x00", 4);
  auto* canvas = new PixelCanvas(1, 1);
  QColor black = {0, 0, 0, 0}, white = {0, 255, 255, 255};
  canvas->SetForeColor(&black);
  canvas->SetBackColor(&white);
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(dib, &result, canvas);
  ASSERT_EQ(result, kOk);
  std::vector<QColor> row = Row(decoder, &result);
  ASSERT_EQ(result, kOk);
  // Mirrored: 0 1 1 0 reads the same either way.
  EXPECT_TRUE(Same(row[0], {0, 0, 0, 0}));
  EXPECT_TRUE(Same(row[1], {0, 255, 255, 255}));
  EXPECT_TRUE(Same(row[2], {0, 255, 255, 255}));
  EXPECT_TRUE(Same(row[3], {0, 0, 0, 0}));
  decoder->Release();

  // Equal colours: the 0 bits take the inverted back colour.
  canvas->SetForeColor(&white);
  decoder = OpenDib(dib, &result, canvas);
  ASSERT_EQ(result, kOk);
  row = Row(decoder, &result);
  EXPECT_TRUE(Same(row[0], {0, 0, 0, 0}));
  EXPECT_TRUE(Same(row[1], {0, 255, 255, 255}));
  decoder->Release();
  canvas->Release();
}

TEST(DBMPGraphicDataTest, Rle8RunsEscapesAndEnd) {
  std::string palette;
  for (int i = 0; i < 256; i++) Le32(&palette, static_cast<uint32_t>(i) << 16);  // red = i
  // Row 1: three pixels of 5, end of line.  Row 2: absolute run 7 8 9 (odd: one pad byte),
  // delta right 1 and down 1.  Row 3: end of bitmap.
  std::string data = std::string("\x03\x05\x00\x00", 4) +
                     std::string("\x00\x03\x07\x08\x09\x00\x00\x02\x01\x01", 10) +
                     std::string("\x00\x01", 2);
  std::string dib = InfoHeader(5, 4, 8, DBMPGraphicData::kCompressionRLE8, 256) + palette + data;
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(dib, &result);
  ASSERT_EQ(result, kOk);
  auto reds = [](const std::vector<QColor>& row) {
    std::vector<int> r;
    for (const QColor& c : row) r.push_back(c.red);
    return r;
  };
  std::vector<QColor> row = Row(decoder, &result);
  ASSERT_EQ(result, kOk);
  EXPECT_EQ(reds(row), (std::vector<int>{0, 0, 5, 5, 5}));  // mirrored
  row = Row(decoder, &result);
  EXPECT_EQ(reds(row), (std::vector<int>{0, 0, 9, 8, 7}));
  row = Row(decoder, &result);
  EXPECT_EQ(reds(row), (std::vector<int>{0, 0, 0, 0, 0}));
  row = Row(decoder, &result);  // after the end, rows stay blank
  EXPECT_EQ(result, kOk);
  decoder->Release();
}

TEST(DBMPGraphicDataTest, Rle4RunsUseBothNibbles) {
  std::string palette;
  for (int i = 0; i < 16; i++) Le32(&palette, static_cast<uint32_t>(i * 16) << 8);  // green
  std::string data = std::string("\x05\x12\x00\x00\x00\x01", 6);
  std::string dib = InfoHeader(6, 1, 4, DBMPGraphicData::kCompressionRLE4) + palette + data;
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(dib, &result);
  ASSERT_EQ(result, kOk);
  std::vector<QColor> row = Row(decoder, &result);
  ASSERT_EQ(result, kOk);
  std::vector<int> greens;
  for (const QColor& c : row) greens.push_back(c.green / 16);
  EXPECT_EQ(greens, (std::vector<int>{0, 1, 2, 1, 2, 1}));
  decoder->Release();
}

TEST(DBMPGraphicDataTest, SixteenBitPixelsAndTransparentKey) {
  // 5-5-5 0x7C00 is full red; 5-6-5 (bit fields, masks stored) 0x07E0 full green.
  std::string rgb555 = InfoHeader(2, 1, 16, 0) + std::string("\x00\x7C\x1F\x00", 4);
  std::string masks;
  Le32(&masks, 0xF800);
  Le32(&masks, 0x07E0);
  Le32(&masks, 0x001F);
  std::string rgb565 = InfoHeader(2, 1, 16, 3) + masks + std::string("\xE0\x07\x00\x00", 4);
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(rgb555, &result);
  ASSERT_EQ(result, kOk);
  QColor blue = {0, 0, 0, 255};
  QColor* row = nullptr;
  ASSERT_EQ(decoder->ReadRow(&row, &blue), kOk);
  EXPECT_TRUE(Same(row[0], {255, 0, 0, 255}));  // 0x001F, keyed and mirrored first
  EXPECT_TRUE(Same(row[1], {0, 255, 0, 0}));
  delete[] row;
  decoder->Release();
  decoder = OpenDib(rgb565, &result);
  ASSERT_EQ(result, kOk);
  std::vector<QColor> pixels = Row(decoder, &result);
  EXPECT_TRUE(Same(pixels[1], {0, 0, 255, 0}));
  decoder->Release();
}

// 32-bit pixels: a plain bitmap's fourth byte is spare, whatever its writer put there; only
// a header with an alpha mask makes it alpha (255 opaque, 0 showing the canvas).
TEST(DBMPGraphicDataTest, TheSpareByteOfPlainThirtyTwoBitPixelsIsNotTransparency) {
  const struct {
    const char* name;
    bool alpha_mask;
    uint8_t fourth;
    bool drawn;
  } cases[] = {{"plain, spare 255", false, 0xFF, true},
               {"plain, spare 0", false, 0x00, true},
               {"alpha mask, opaque", true, 0xFF, true},
               {"alpha mask, clear", true, 0x00, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 2 x 2: red, green over blue, white (stored bottom row first).
    std::string dib;
    if (c.alpha_mask) {
      // The 56-byte header: the 40 bytes with bit fields, then the red, green, blue and alpha masks.
      dib = InfoHeader(2, 2, 32, DBMPGraphicData::kCompressionBitFields);
      dib[0] = 56;
      for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Le32(&dib, mask);
    } else {
      dib = InfoHeader(2, 2, 32, DBMPGraphicData::kCompressionRGB);
    }
    const uint8_t pixels[4][3] = {{255, 0, 0}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}};
    for (const auto& p : pixels) {
      dib += static_cast<char>(p[2]);
      dib += static_cast<char>(p[1]);
      dib += static_cast<char>(p[0]);
      dib += static_cast<char>(c.fourth);
    }
    auto* canvas = new PixelCanvas(2, 2);
    Held<MemoryStream> s(new MemoryStream(dib));
    QRect destination = {0, 0, 2, 2};
    GraphicRecord record{};
    record.kind = kGraphicKindDib;
    record.stream = s.stream;
    record.destination = &destination;
    record.orientation = 1;
    if (c.alpha_mask) {
      // Not sniffed as kind 2 (a larger header): the decoder's rows go straight to the canvas.
      QRESULT result = kOk;
      DBMPGraphicData* decoder = OpenDib(dib, &result);
      ASSERT_EQ(result, kOk);
      PictureOrientation orientation = {1, 0};
      EXPECT_EQ(DrawPictureRows(&record, canvas, decoder, &orientation), kOk);
      decoder->Release();
    } else {
      EXPECT_EQ(DrawDibPicture(&record, canvas), kOk);
    }
    const std::vector<uint8_t> drawn = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    const std::vector<uint8_t> untouched(12, 255);
    EXPECT_EQ(canvas->Rgb(), c.drawn ? drawn : untouched);
    canvas->Release();
  }
}

TEST(DBMPGraphicDataTest, HostileHeadersAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::string dib;
    QRESULT expected;
  };
  const Case cases[] = {
      {"huge width", InfoHeader(0x40000000, 1, 24, 0), graphicsErrUnknownError},
      {"huge height", InfoHeader(1, 0x7FFFFFFF, 24, 0), graphicsErrUnknownError},
      {"top-down", InfoHeader(1, -1, 24, 0), graphicsErrUnsupportedDepth},
      {"palette too large", InfoHeader(1, 1, 8, 0, 0x10000000), graphicsErrUnknownError},
      {"bit count", InfoHeader(1, 1, 7, 0), graphicsErrUnsupportedDepth},
      {"compression", InfoHeader(1, 1, 24, 4), graphicsErrUnsupportedDepth},
      {"RLE8 at 4 bits", InfoHeader(1, 1, 4, 1), graphicsErrUnsupportedDepth},
      {"palette cut short", InfoHeader(1, 1, 8, 0) + std::string(100, '\0'),
       graphicsErrUnknownError},
      {"header cut short", std::string("\x28\x00\x00\x00\x01", 5), graphicsErrUnknownError},
  };
  for (const Case& c : cases) {
    QRESULT result = kOk;
    DBMPGraphicData* decoder = OpenDib(c.dib, &result);
    EXPECT_EQ(result, c.expected) << c.what;
    decoder->Release();
  }
  // Pixel data cut short: the missing row is an error, not a blank row.
  QRESULT result = kOk;
  DBMPGraphicData* decoder = OpenDib(InfoHeader(4, 2, 24, 0) + std::string(12, '\x7F'), &result);
  ASSERT_EQ(result, kOk);
  Row(decoder, &result);
  EXPECT_EQ(result, kOk);
  Row(decoder, &result);
  EXPECT_EQ(result, graphicsErrUnknownError);
  decoder->Release();
}

TEST(DBMPGraphicDataTest, CorpusBitmapsDecode) {
  const std::string dir = (testcorpus::CorpusRoot() / "slideshow").string() + "/";
  std::ifstream probe(dir + "clock.dib", std::ios::binary);
  if (!probe.good()) GTEST_SKIP() << "corpus not present at " << dir;
  for (const char* name : {"clock.dib", "sci_cec.dib"}) {
    std::ifstream in(dir + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Despite the name these are BMP files with the file header.
    QRESULT result = kOk;
    DBMPGraphicData* decoder = OpenDib(bytes.str(), &result, nullptr, true);
    ASSERT_EQ(result, kOk) << name;
    int32_t width = 0, height = 0;
    decoder->GetInfo(&height, &width, nullptr);
    EXPECT_GT(width, 0);
    for (int32_t y = 0; y < height && result == kOk; y++) Row(decoder, &result);
    EXPECT_EQ(result, kOk) << name;
    decoder->Release();
  }
}

}  // namespace
