// Tests of the PDF raster-picture decoder: colour spaces and depths, image masks, indexed
// palettes, depth refusals, row bounds and short sample data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/DPDFGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/tests/PictureTesting.h"

using namespace platformlib;
using namespace picturetest;

namespace {

// Each test builds a tiny picture in memory, lets the decoder under test open it and read rows,
// and compares the outcome with values worked out by hand. DecodeFirstRow does the open, read and
// release for one stream, and Decoded carries both result codes and a copy of the pixels out of
// it. Pixels turns such a row into text, so that a mismatch prints as readable numbers. The last
// test drives the decoder directly instead, because it needs two decoders over the same stream and
// rows beyond the first.
struct Decoded {
  QRESULT open;
  QRESULT read;
  std::vector<QColor> row;
};

// Uses up the caller's reference to the stream, so a stream passed in must not be used again. When
// Open fails, the read code keeps its zero initial value and the row stays empty.
Decoded DecodeFirstRow(TestImageStream* stream, const QColor* transparent = nullptr) {
  Decoded d{};
  auto* decoder = new DPDFGraphicData();
  d.open = decoder->Open(stream);
  if (d.open == kOk) {
    // ReadRow hands over an array that the caller frees with delete[]. Starting from null keeps
    // that delete harmless when no row was set.
    QColor* row = nullptr;
    d.read = decoder->ReadRow(&row, transparent);
    int32_t width = 0;
    decoder->GetInfo(nullptr, &width, nullptr);
    if (d.read == kOk) d.row.assign(row, row + width);
    delete[] row;
  }
  decoder->Release();
  stream->Release();
  return d;
}

// Writes flag, red, green and blue with a space after every pixel, so expected strings end in a
// space too. Values up to 255 need 16 characters and the terminator, which fits the buffer.
std::string Pixels(const std::vector<QColor>& row) {
  std::string s;
  char buffer[24];
  for (const QColor& c : row) {
    snprintf(buffer, sizeof(buffer), "%d,%d,%d,%d ", c.flag, c.red, c.green, c.blue);
    s += buffer;
  }
  return s;
}

TEST(DPDFGraphicDataTest, ColourSpacesAndDepths) {
  struct Case {
    const char* what;
    PDFImageInfo info;
    std::string samples;
    std::vector<float> decode;
    std::vector<uint8_t> palette;
    const char* expected;
  };
  // Four-bit samples are multiplied by 16, not stretched to 255: 0x3F gives 48 and 240. CMYK
  // subtracts ink and black from 255 and stops at 0: 255-16-32 is 207, while 255-240-32 becomes 0.
  // 0x1B holds the two-bit indexes 0, 1, 2 and 3; with 1 as the highest index, 2 and 3 take the
  // last entry. At eight bits an index past the palette is black for RGB but white for gray and
  // CMYK.
  const Case cases[] = {
      {"gray 8",
       RasterInfo(2, 1, 8, kPDFImageGray),
       "\x10\xF0",
       {},
       {},
       "0,16,16,16 0,240,240,240 "},
      {"gray 4", RasterInfo(2, 1, 4, kPDFImageGray), "\x3F", {}, {}, "0,48,48,48 0,240,240,240 "},
      {"gray 1", RasterInfo(2, 1, 1, kPDFImageGray), "\x80", {}, {}, "0,255,255,255 0,0,0,0 "},
      {"gray 1 inverted",
       RasterInfo(2, 1, 1, kPDFImageGray),
       "\x80",
       {1, 0},
       {},
       "0,0,0,0 0,255,255,255 "},
      {"rgb 8", RasterInfo(1, 1, 8, kPDFImageRGB), "\x01\x02\x03", {}, {}, "0,1,2,3 "},
      {"rgb 4",
       RasterInfo(2, 1, 4, kPDFImageRGB),
       "\x12\x34\x56",
       {},
       {},
       "0,16,32,48 0,64,80,96 "},
      {"cmyk 8",
       RasterInfo(1, 1, 8, kPDFImageCMYK),
       std::string("\x10\x20\xF0\x20", 4),
       {},
       {},
       "0,207,191,0 "},
      {"indexed rgb 2",
       RasterInfo(4, 1, 2, kPDFImageIndexed, kPDFImageRGB, 1),
       "\x1B",
       {},
       {10, 20, 30, 40, 50, 60},
       "0,10,20,30 0,40,50,60 0,40,50,60 0,40,50,60 "},
      {"indexed rgb 8 past the palette",
       RasterInfo(2, 1, 8, kPDFImageIndexed, kPDFImageRGB, 0),
       std::string("\x00\x05", 2),
       {},
       {7, 8, 9},
       "0,7,8,9 0,0,0,0 "},
      {"indexed gray 8",
       RasterInfo(2, 1, 8, kPDFImageIndexed, kPDFImageGray, 0),
       std::string("\x00\x01", 2),
       {},
       {77},
       "0,77,77,77 0,255,255,255 "},
      {"indexed cmyk 8",
       RasterInfo(2, 1, 8, kPDFImageIndexed, kPDFImageCMYK, 0),
       std::string("\x03\x00", 2),
       {},
       {0, 0, 0, 255},
       "0,255,255,255 0,0,0,0 "},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeFirstRow(new TestImageStream(c.info, c.samples, c.decode, c.palette));
    ASSERT_EQ(d.open, kOk) << c.what;
    ASSERT_EQ(d.read, kOk) << c.what;
    EXPECT_EQ(Pixels(d.row), c.expected) << c.what;
  }
}

TEST(DPDFGraphicDataTest, ImageMaskPaintsOneSampleValue) {
  PDFImageInfo info = RasterInfo(2, 1, 1, kPDFImageGray);
  info.image_mask = 1;
  info.paint_color[1] = 255;  // red
  // 0x40 starts with the bits 0 and 1. Decode {0, 1} paints the 0 sample, so the first pixel is
  // red and the second has flag 255; {1, 0} swaps them.
  Decoded d = DecodeFirstRow(new TestImageStream(info, "\x40", {0, 1}));
  ASSERT_EQ(d.read, kOk);
  EXPECT_EQ(Pixels(d.row), "0,255,0,0 255,0,0,0 ");
  d = DecodeFirstRow(new TestImageStream(info, "\x40", {1, 0}));
  EXPECT_EQ(Pixels(d.row), "255,0,0,0 0,255,0,0 ");
  // A painted pixel of the transparent colour is transparent too.
  QColor red = {0, 255, 0, 0};
  d = DecodeFirstRow(new TestImageStream(info, "\x40", {0, 1}), &red);
  EXPECT_EQ(Pixels(d.row), "255,255,0,0 255,0,0,0 ");
}

TEST(DPDFGraphicDataTest, UnsupportedDescriptionsAreRefusedAtOpen) {
  struct Case {
    const char* what;
    PDFImageInfo info;
    QRESULT expected;
  };
  // A depth is accepted per colour space: 2 bits work for indexed RGB but not for plain RGB. The
  // huge depth matters because 1000 * 0x40000000 is a multiple of 2^32, so a 32-bit row size would
  // wrap to 0.
  const Case cases[] = {
      {"rgb 2", RasterInfo(1, 1, 2, kPDFImageRGB), graphicsErrUnsupportedDepth},
      {"gray 2", RasterInfo(1, 1, 2, kPDFImageGray), graphicsErrUnsupportedDepth},
      {"cmyk 4", RasterInfo(1, 1, 4, kPDFImageCMYK), graphicsErrUnsupportedDepth},
      {"lab", RasterInfo(1, 1, 8, 9), graphicsErrUnsupportedColorSpace},
      {"huge width", RasterInfo(0x80000000u, 1, 8, kPDFImageRGB), graphicsErrUnknownError},
      {"huge depth", RasterInfo(1000, 1, 0x40000000u, kPDFImageRGB), graphicsErrUnsupportedDepth},
      {"indexed without palette", RasterInfo(1, 1, 8, kPDFImageIndexed, kPDFImageRGB, 3),
       graphicsErrUnknownError},
  };
  for (const Case& c : cases) {
    Decoded d = DecodeFirstRow(new TestImageStream(c.info, std::string(16, '\0')));
    EXPECT_EQ(d.open, c.expected) << c.what;
  }
  EXPECT_EQ(
      DecodeFirstRow(new TestImageStream(RasterInfo(2, 1, 8, kPDFImageIndexed, kPDFImageGray, 0),
                                         std::string(2, '\0'), {}, {1}))
          .read,
      kOk);
  // Two-bit indexes into a gray palette pass Open and are refused when the row is read, so callers
  // have to check both results.
  EXPECT_EQ(
      DecodeFirstRow(new TestImageStream(RasterInfo(2, 1, 2, kPDFImageIndexed, kPDFImageGray, 0),
                                         std::string(1, '\0'), {}, {1}))
          .read,
      graphicsErrUnsupportedDepth);
}

TEST(DPDFGraphicDataTest, RowBoundsAndShortData) {
  Held<TestImageStream> s(new TestImageStream(RasterInfo(3, 3, 8, kPDFImageGray), "abcdefgh"));
  auto* decoder = new DPDFGraphicData();
  ASSERT_EQ(decoder->Open(s.stream), kOk);
  int32_t height = 0, width = 0, bits = 0;
  decoder->GetInfo(&height, &width, &bits);
  EXPECT_EQ(height, 3);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(bits, 8);
  // Skipping exactly the rows that are left is out of bounds, and counts them anyway.
  EXPECT_EQ(decoder->SkipRows(3), graphicsErrOutOfBounds);
  QColor* row = nullptr;
  EXPECT_EQ(decoder->ReadRow(&row, nullptr), graphicsErrOutOfBounds);
  decoder->Release();

  decoder = new DPDFGraphicData();
  ASSERT_EQ(decoder->Open(s.stream), kOk);
  // The new decoder starts at the top again: skipping "abc" leaves "def" as the next row.
  EXPECT_EQ(decoder->SkipRows(1), kOk);
  ASSERT_EQ(decoder->ReadRow(&row, nullptr), kOk);
  EXPECT_EQ(row[0].red, 'd');
  delete[] row;
  // The third row has two of its three bytes.
  EXPECT_EQ(decoder->ReadRow(&row, nullptr), graphicsErrUnknownError);
  decoder->Release();
}

}  // namespace
