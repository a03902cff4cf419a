// Tests of the PICT pixel-map decoder: version-2 pixel maps against ImageMagick's decoding, a
// version-1 bit map, 16-bit PackBits, unsupported packing and damaged pixel data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "platformlib/DPictGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/tests/PictureTesting.h"

using namespace platformlib;
using namespace picturetest;

namespace {

void Be16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v >> 8));
  s->push_back(static_cast<char>(v));
}

// Rect as stored: top, left, bottom, right.
std::string Rect(int top, int left, int bottom, int right) {
  std::string s;
  for (int v : {top, left, bottom, right}) Be16(&s, static_cast<uint32_t>(v));
  return s;
}

// A version-2 pixel-map header with bounds 0,0 .. height,width and the given packing.
std::string PixMap(uint16_t row_bytes, int width, int height, uint16_t pack_type,
                   uint16_t pixel_size, uint16_t components) {
  std::string s;
  Be16(&s, 0x8000u | row_bytes);
  s += Rect(0, 0, height, width);
  Be16(&s, 0);  // version
  Be16(&s, pack_type);
  s += std::string(4, '\0');                                // pack size
  s += std::string("\x00\x48\x00\x00\x00\x48\x00\x00", 8);  // resolutions
  Be16(&s, pixel_size == 16 || pixel_size == 32 ? 16 : 0);  // pixel type
  Be16(&s, pixel_size);
  Be16(&s, components);
  Be16(&s, pixel_size == 32 ? 8 : pixel_size == 16 ? 5 : pixel_size);
  s += std::string(12, '\0');  // plane bytes, table handle, reserved
  return s;
}

// The rows of a decoder, pixels as red, green, blue.
std::vector<uint8_t> AllRows(DPictGraphicData* decoder, QRESULT* result) {
  int32_t width = 0, height = 0;
  decoder->GetInfo(&height, &width, nullptr);
  std::vector<uint8_t> rgb;
  *result = kOk;
  for (int32_t y = 0; y < height && *result == kOk; y++) {
    QColor* row = nullptr;
    *result = decoder->ReadRow(&row, nullptr);
    if (*result != kOk) break;
    for (int32_t x = 0; x < width; x++)
      rgb.insert(rgb.end(), {row[x].red, row[x].green, row[x].blue});
    delete[] row;
  }
  return rgb;
}

TEST(DPictGraphicDataTest, VersionTwoPixelMapsMatchImageMagick) {
  for (const char* name : {"direct32", "indexed8"}) {
    SCOPED_TRACE(name);
    std::string file = Fixture(std::string(name) + ".pict");
    std::string rgba = Fixture(std::string(name) + ".rgba");
    std::vector<uint8_t> expected;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
      expected.insert(expected.end(),
                      {static_cast<uint8_t>(rgba[i]), static_cast<uint8_t>(rgba[i + 1]),
                       static_cast<uint8_t>(rgba[i + 2])});
    }
    Held<MemoryStream> s(new MemoryStream(file.substr(512)));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    ASSERT_EQ(reader.GetOpcodeSize(), 2u);
    // Header opcode, clip region, then the pixel map.
    uint16_t opcode = 0;
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    ASSERT_EQ(opcode, 0x0C00);
    ASSERT_EQ(reader.Skip(24), kOk);
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    ASSERT_EQ(opcode, 0x0001);
    uint16_t size = 0;
    ASSERT_EQ(reader.ReadWord(&size), kOk);
    ASSERT_EQ(reader.Skip(size - 2), kOk);
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    const bool direct = opcode == 0x009A;
    ASSERT_TRUE(direct || opcode == 0x0098) << opcode;

    auto* decoder = new DPictGraphicData();
    ASSERT_EQ(decoder->Open(direct, !direct, true, false, &reader), kOk);
    int32_t width = 0, height = 0, bits = 0;
    decoder->GetInfo(&height, &width, &bits);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(bits, direct ? 32 : 8);
    QRESULT result = kOk;
    EXPECT_EQ(AllRows(decoder, &result), expected);
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(decoder->SkipRemainingRows(), kOk);
    decoder->Release();
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    EXPECT_EQ(opcode, PictReader::kOpcodeEndOfPicture);
  }
}

TEST(DPictGraphicDataTest, VersionOneBitMapIsBlackOnWhite) {
  // BitsRect of a 16 x 2 bit map: row bytes 2 (bit 15 clear, so no colour table), unpacked.
  std::string pict;
  Be16(&pict, 0);
  pict += Rect(0, 0, 2, 16);
  pict += std::string("\x11\x01\x90", 3);
  Be16(&pict, 2);
  pict += Rect(0, 0, 2, 16) + Rect(0, 0, 2, 16) + Rect(0, 0, 2, 16);
  Be16(&pict, 0);  // mode
  pict += std::string("\x80\x01\xFF\x00", 4);
  pict += std::string("\xFF", 1);
  Held<MemoryStream> s(new MemoryStream(pict));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  uint16_t opcode = 0;
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  ASSERT_EQ(opcode, 0x90);
  auto* decoder = new DPictGraphicData();
  ASSERT_EQ(decoder->Open(false, true, true, false, &reader), kOk);
  QRESULT result = kOk;
  std::vector<uint8_t> rgb = AllRows(decoder, &result);
  ASSERT_EQ(result, kOk);
  ASSERT_EQ(rgb.size(), 2u * 16 * 3);
  EXPECT_EQ(rgb[0], 0);                 // first bit set: black
  EXPECT_EQ(rgb[3], 255);               // then white
  EXPECT_EQ(rgb[15 * 3], 0);            // last bit of the first row
  EXPECT_EQ(rgb[16 * 3 + 7 * 3], 0);    // second row: 8 black
  EXPECT_EQ(rgb[16 * 3 + 8 * 3], 255);  // then 8 white
  decoder->Release();
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, 0xFF);
}

TEST(DPictGraphicDataTest, BitsRectRowsWiderThanEightBytesStayUnpacked) {
  // A 80 x 2 bit map of BitsRect: 10 row bytes, stored as they are, not PackBits.
  std::string pict;
  Be16(&pict, 0);
  pict += Rect(0, 0, 2, 80);
  pict += std::string("\x11\x01\x90", 3);
  Be16(&pict, 10);
  pict += Rect(0, 0, 2, 80) + Rect(0, 0, 2, 80) + Rect(0, 0, 2, 80);
  Be16(&pict, 0);
  pict += std::string("\x80\x00\x00\x00\x00\x00\x00\x00\x00\x01", 10);
  pict += std::string(10, '\xFF');
  pict += std::string("\xFF", 1);
  for (bool skip : {false, true}) {
    Held<MemoryStream> s(new MemoryStream(pict));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    uint16_t opcode = 0;
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    auto* decoder = new DPictGraphicData();
    ASSERT_EQ(decoder->Open(false, true, true, false, &reader), kOk);
    decoder->SetRowsUnpacked(true);
    if (skip) {
      ASSERT_EQ(decoder->SkipAllRows(), kOk);
    } else {
      QRESULT result = kOk;
      std::vector<uint8_t> rgb = AllRows(decoder, &result);
      ASSERT_EQ(result, kOk);
      EXPECT_EQ(rgb[0], 0);
      EXPECT_EQ(rgb[3], 255);
      EXPECT_EQ(rgb[79 * 3], 0);
      EXPECT_EQ(rgb[80 * 3 + 40 * 3], 0);
    }
    decoder->Release();
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    EXPECT_EQ(opcode, 0xFF);
  }
}

TEST(DPictGraphicDataTest, SixteenBitPackBitsRuns) {
  // 3 pixels: a run of two 0x7C00 (red) and one literal 0x001F (blue).
  std::string body = PixMap(8, 3, 1, 3, 16, 3) + Rect(0, 0, 1, 3) + Rect(0, 0, 1, 3);
  Be16(&body, 0);
  body += std::string("\x06\xFF\x7C\x00\x00\x00\x1F", 7);
  PictReader reader;
  std::string header = std::string(10, '\0') + std::string("\x00\x11\x02\xFF", 4);
  Held<MemoryStream> whole(new MemoryStream(header + body));
  ASSERT_EQ(reader.Open(whole.stream), kOk);
  auto* decoder = new DPictGraphicData();
  ASSERT_EQ(decoder->Open(false, false, true, false, &reader), kOk);
  QColor* row = nullptr;
  ASSERT_EQ(decoder->ReadRow(&row, nullptr), kOk);
  EXPECT_EQ(row[0].red, 0xF8);
  EXPECT_EQ(row[1].red, 0xF8);
  EXPECT_EQ(row[2].blue, 0xF8);
  EXPECT_EQ(row[2].red, 0);
  delete[] row;
  decoder->Release();
}

TEST(DPictGraphicDataTest, UnsupportedAndDamagedPixelMaps) {
  std::string prefix = std::string(10, '\0') + std::string("\x00\x11\x02\xFF", 4);
  std::string rects = Rect(0, 0, 2, 4) + Rect(0, 0, 2, 4) + std::string(2, '\0');
  std::string table = std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8);  // one entry, black
  table += std::string(8, '\0');

  {  // Pack type 2 is refused, and its rows can be stepped over.
    std::string body = std::string(4, '\0') + PixMap(16, 4, 2, 2, 32, 3) + rects +
                       std::string(24, 'x') + std::string("\x00\xFF", 2);
    Held<MemoryStream> s(new MemoryStream(prefix + body));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    auto* decoder = new DPictGraphicData();
    EXPECT_EQ(decoder->Open(true, false, true, false, &reader), graphicsErrUnsupportedDepth);
    EXPECT_EQ(decoder->SkipAllRows(), kOk);
    decoder->Release();
    uint16_t opcode = 0;
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    EXPECT_EQ(opcode, PictReader::kOpcodeEndOfPicture);
  }
  {  // Inverted bounds are refused before any row is allocated.
    std::string body = PixMap(16, 4, 2, 0, 8, 1);
    body.replace(2, 8, Rect(0, 100, 10, 0));
    Held<MemoryStream> s(new MemoryStream(prefix + body + table + rects));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    auto* decoder = new DPictGraphicData();
    EXPECT_EQ(decoder->Open(false, true, true, false, &reader), graphicsErrUnknownError);
    decoder->Release();
  }
  {  // Rows too narrow for their pixels (here none at all) are refused.
    std::string body = PixMap(0, 4, 2, 0, 8, 1) + table + rects;
    Held<MemoryStream> s(new MemoryStream(prefix + body));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    auto* decoder = new DPictGraphicData();
    EXPECT_EQ(decoder->Open(false, true, true, false, &reader), graphicsErrUnknownError);
    decoder->Release();
  }
  {  // A packed row that claims more bytes than there are fails with the end of the stream;
     // an index past the table is black; a pixel size of 3 is unknown.
    std::string body = PixMap(8, 4, 2, 0, 8, 1) + table + rects;
    body += std::string("\x02\x00\x05", 3);  // count 2: one literal byte, index 5
    body += std::string("\x30\x03", 2);      // count 48: four literal bytes that are missing
    Held<MemoryStream> s(new MemoryStream(prefix + body));
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    auto* decoder = new DPictGraphicData();
    ASSERT_EQ(decoder->Open(false, true, true, false, &reader), kOk);
    QColor* row = nullptr;
    ASSERT_EQ(decoder->ReadRow(&row, nullptr), kOk);
    EXPECT_EQ(row[0].red, 0);  // index 5 of a two-entry table
    delete[] row;
    EXPECT_EQ(decoder->ReadRow(&row, nullptr), streamErrEOF);
    decoder->Release();
  }
}

}  // namespace
