// PICT player through ICanvas::DrawGraphic: hand-built version 1 and 2 pictures against
// LibreOffice's rendering, ImageMagick-made pixel maps against ImageMagick's decoding, and the
// opcodes whose handling is easy to get wrong.
#include <gtest/gtest.h>

#include <string>

#include "common/GraphicRecord.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/PictPlayer.h"
#include "platformlib/WindowsGraphic.h"
#include "platformlib/tests/MemoryStream.h"
#include "platformlib/tests/PictureCanvas.h"

namespace {

using namespace platformlib;
using picture_test::PictureCanvas;
using picture_test::ReadFixture;

QRESULT DrawInto(PictureCanvas& canvas, const std::string& bytes, QRect destination,
                 int32_t kind = kGraphicKindPict) {
  return picture_test::DrawPictureBytes(canvas.get(), kind, bytes, destination);
}

std::vector<QColor> PngPixels(const std::string& png, int32_t width, int32_t height) {
  PictureCanvas canvas(width, height);
  MemoryStream* stream = new MemoryStream(png);
  QRect destination{0, 0, width, height};
  EXPECT_EQ(RenderWindowsGraphic(canvas.get(), kGraphicPng, stream, &destination, nullptr, 0),
            kOk);
  stream->Release();
  return canvas.Pixels();
}

TEST(PictPlayerTest, HandBuiltVersionOneAndTwoAgreeWithLibreOffice) {
  for (const char* name : {"vector1", "vector2"}) {
    PictureCanvas canvas(200, 150);
    std::string pict = ReadFixture(std::string(name) + ".pict").substr(512);
    ASSERT_EQ(DrawInto(canvas, pict, {0, 0, 200, 150}), kOk) << name;
    std::vector<QColor> drawn = canvas.Pixels();
    std::vector<QColor> reference = PngPixels(ReadFixture(std::string(name) + "-lo.png"), 200, 150);
    picture_test::Dump(name, drawn, 200, 150);
    picture_test::Dump(std::string(name) + "-reference", reference, 200, 150);
    double difference = picture_test::MeanDifference(drawn, reference);
    std::printf("%s: mean difference per channel %.2f\n", name, difference);
    EXPECT_LT(difference, 8.0) << name;
  }
}

TEST(PictPlayerTest, PixelMapsAgreeWithImageMagicksDecoding) {
  for (const char* name : {"indexed8", "direct32"}) {
    PictureCanvas canvas(16, 8);
    std::string pict = ReadFixture(std::string("pictures/") + name + ".pict").substr(512);
    ASSERT_EQ(DrawInto(canvas, pict, {0, 0, 16, 8}), kOk) << name;
    std::string rgba = ReadFixture(std::string("pictures/") + name + ".rgba");
    ASSERT_EQ(rgba.size(), 16u * 8 * 4);
    std::vector<QColor> reference(16 * 8);
    for (size_t i = 0; i < reference.size(); ++i)
      reference[i] = {0, static_cast<uint8_t>(rgba[4 * i]), static_cast<uint8_t>(rgba[4 * i + 1]),
                      static_cast<uint8_t>(rgba[4 * i + 2])};
    // The canvas keeps 5-6-5 pixels: up to 7 off per channel.
    EXPECT_LT(picture_test::MeanDifference(canvas.Pixels(), reference), 4.0) << name;
  }
}

// A version-1 picture of frame 100 x 100 with the given opcodes.
std::string Version1(const std::string& opcodes) {
  std::string p;
  p += std::string("\x00\x00", 2);
  p += std::string("\x00\x00\x00\x00\x00\x64\x00\x64", 8);
  p += "\x11\x01";
  return p + opcodes + "\xff";
}

std::string Word(int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Rect(int t, int l, int b, int r) { return Word(t) + Word(l) + Word(b) + Word(r); }

TEST(PictPlayerTest, OpcodesAndTheirRefusals) {
  {
    PictureCanvas canvas(100, 100);
    std::string red = std::string("\x0e") + std::string("\x00\x00\x00\xcd", 4);
    std::string fill = std::string("\x0a") + std::string(8, '\xff');
    // The origin moves later shapes by (-10, -20) picture units.
    std::string origin = std::string("\x0c") + Word(10) + Word(20);
    EXPECT_EQ(DrawInto(canvas, Version1(fill + red + origin + "\x34" + Rect(30, 30, 40, 40)),
                       {0, 0, 100, 100}),
              kOk);
    QColor c;
    canvas.get()->GetPixel(25, 15, &c);
    EXPECT_GT(c.red, 240);  // 5-6-5 red
    EXPECT_LT(c.green, 8);
    canvas.get()->GetPixel(35, 35, &c);
    EXPECT_GT(c.green, 240);  // still white
  }
  {
    PictureCanvas canvas(100, 100);
    std::string v2 = std::string("\x00\x00", 2) + Rect(0, 0, 100, 100) + std::string("\x00\x11\x02\xff", 4) +
                     std::string("\x02\x01", 2);
    EXPECT_EQ(DrawInto(canvas, v2, {0, 0, 100, 100}), graphicsErrPictUnknownOpcode);
  }
  {
    // A one-unit frame on a vast destination: pen and text locations that move by huge steps
    // stay inside the coordinate range rather than overflowing.
    PictureCanvas canvas(16, 16);
    std::string steps;
    for (int i = 0; i < 40; ++i) steps += std::string("\x23\x7f\x7f") + "\x29\x7f\x01x";
    std::string pict = std::string("\x00\x00", 2) + Rect(0, 0, 1, 1) + "\x11\x01" + steps + "\xff";
    EXPECT_EQ(DrawInto(canvas, pict, {0, 0, 0x40000000, 0x40000000}), kOk);
  }
  {
    // A polygon opcode on no polygon.
    PictureCanvas canvas(100, 100);
    EXPECT_EQ(DrawInto(canvas, Version1("\x78"), {0, 0, 100, 100}), graphicsErrUnknownError);
  }
  {
    // A picture cut short inside an opcode's data ends with the stream's code, no crash.
    PictureCanvas canvas(100, 100);
    std::string cut = Version1("\x34" + Rect(1, 1, 5, 5)).substr(0, 16);
    EXPECT_NE(DrawInto(canvas, cut, {0, 0, 100, 100}), kOk);
  }
}

// Stored files keep the 512-byte preamble in front of the picture: whole, sniffed or named,
// they draw and measure as the picture behind it does.
TEST(PictPlayerTest, StoredFilesDrawBehindTheirPreamble) {
  const struct {
    const char* name;
    int32_t kind;
  } cases[] = {{"vector2", kGraphicKindUnknown}, {"vector2", kGraphicKindPict},
               {"vector1", kGraphicKindPict}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
    std::string file = ReadFixture(std::string(c.name) + ".pict");
    PictureCanvas stored(200, 150), bare(200, 150);
    ASSERT_EQ(DrawInto(stored, file, {0, 0, 200, 150}, c.kind), kOk);
    ASSERT_EQ(DrawInto(bare, file.substr(512), {0, 0, 200, 150}), kOk);
    EXPECT_EQ(picture_test::MeanDifference(stored.Pixels(), bare.Pixels()), 0.0);
    size_t inked = 0;
    for (const QColor& p : stored.Pixels()) inked += p.red + p.green + p.blue < 600;
    EXPECT_GT(inked, 1000u);
    MemoryStream* stream = new MemoryStream(file);
    int32_t w = 0, h = 0, bits = -1;
    EXPECT_EQ(stored.get()->GetGraphicInfo(c.kind, stream, &w, &h, &bits), kOk);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 150);
    stream->Release();
  }
}

TEST(PictPlayerTest, InfoAnswersTheFrame) {
  MemoryStream* stream = new MemoryStream(ReadFixture("vector2.pict").substr(512));
  int32_t w = 0, h = 0, bits = -1;
  EXPECT_EQ(GetPictPictureInfo(stream, &w, &h, &bits), kOk);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  stream->Release();
}

}  // namespace
