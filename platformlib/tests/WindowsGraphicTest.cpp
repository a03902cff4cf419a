// The imaging path: BMP, JPEG and PNG pictures of the host tests' fixtures decoded by the
// imaging component and drawn into bitmap canvases (once, tiled, through a transparent colour,
// blended by alpha), and their size and depth.
#include <fstream>
#include <iterator>
#include <string>

#include "platformlib/WindowsGraphic.h"
#include "platformlib/tests/CanvasTesting.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

using canvastest::CanvasTest;
using canvastest::Rgb;
using platformlib::DCanvasWin32;
using platformlib::GetWindowsGraphicInfo;
using platformlib::PackPixel565;
using platformlib::RenderWindowsGraphic;
using platformlib::UnpackPixel565;

// A file that cannot be opened gives an empty string, not an exception; Stream turns that into a
// test failure.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/host/tests/data/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gathers the streams that a test opens and releases them together in TearDown, so a test may stop
// at a failed ASSERT without leaking them.
class WindowsGraphicTest : public CanvasTest {
 protected:
  void TearDown() override {
    // The streams go before the base class tears down its own things.
    for (IQrnStream* s : streams_) s->Release();
    CanvasTest::TearDown();
  }
  IQrnStream* Stream(const std::string& name) {
    std::string bytes = Fixture(name);
    EXPECT_FALSE(bytes.empty()) << name;
    auto* stream = new MemoryStream(bytes);
    streams_.push_back(stream);
    return stream;
  }
  // The picture's pixel as ImageMagick decoded it, put through the canvas's 5-6-5.
  static QColor Expected(const std::string& rgba, int32_t width, int32_t x, int32_t y) {
    // Four bytes a pixel, row by row without padding: at width 13 the pixel (2, 1) starts at byte
    // 4 * (13 + 2) = 60. The fourth byte, alpha, is not used here.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (y * width + x);
    return UnpackPixel565(PackPixel565(QColor{0, p[0], p[1], p[2]}));
  }
  static QColor Pixel(ICanvas* canvas, int32_t x, int32_t y) {
    QColor c{};
    uint32_t count = 1;
    // The row comes before the column in this call, the reverse of this helper's own order.
    EXPECT_EQ(canvas->ReadPixels(y, x, &count, &c), 0u);
    return c;
  }
  // Compares the three colour parts only; the first member of QColor is left out.
  static bool Same(QColor a, QColor b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
  }
  std::vector<IQrnStream*> streams_;
};

// The size of the fixture pictures; the .rgba files are indexed by it.
constexpr int32_t kWidth = 13;
constexpr int32_t kHeight = 7;

TEST_F(WindowsGraphicTest, PicturesAreDrawnAtTheDestination) {
  for (const char* name : {"picture24.bmp", "picture.png"}) {
    DCanvasWin32* canvas = NewBitmap(20, 12);
    // The picture covers columns 3 to 15 and rows 2 to 8, at its own size, so canvas and picture
    // pixels match one to one.
    QRect destination = {3, 2, kWidth, kHeight};
    int32_t kind = std::string(name).ends_with(".png") ? platformlib::kGraphicPng
                                                        : platformlib::kGraphicBmpFile;
    ASSERT_EQ(RenderWindowsGraphic(canvas, kind, Stream(name), &destination, nullptr, 0), 0u)
        << name;
    std::string rgba = Fixture(std::string(name) + ".rgba");
    // Mismatches are counted so that a bad picture gives one failure, not up to 91.
    int wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (!Same(Pixel(canvas, 3 + x, 2 + y), Expected(rgba, kWidth, x, y))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_TRUE(Same(Pixel(canvas, 2, 2), Rgb(255, 255, 255)));  // left of it
    EXPECT_TRUE(Same(Pixel(canvas, 16, 9), Rgb(255, 255, 255)));  // below and right of it
  }
}

TEST_F(WindowsGraphicTest, TilingRepeatsThePictureAndCutsTheLastTiles) {
  DCanvasWin32* canvas = NewBitmap(32, 12);
  // Tiles 13 wide start at destination columns 0, 13 and 26, the last cut to 4 columns. Those 7
  // high start at rows 0 and 7, the second cut to 3 rows.
  QRect destination = {1, 1, 30, 10};
  ASSERT_EQ(RenderWindowsGraphic(canvas, platformlib::kGraphicBmpFile, Stream("picture24.bmp"),
                                 &destination, nullptr, 1),
            0u);
  std::string rgba = Fixture("picture24.bmp.rgba");
  int wrong = 0;
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      // The remainder maps back into the picture: destination column 27 shows picture column 1.
      if (!Same(Pixel(canvas, 1 + x, 1 + y), Expected(rgba, kWidth, x % kWidth, y % kHeight))) {
        ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(Same(Pixel(canvas, 31, 5), Rgb(255, 255, 255)));  // the destination ends at 30
  EXPECT_TRUE(Same(Pixel(canvas, 5, 11), Rgb(255, 255, 255)));
}

TEST_F(WindowsGraphicTest, PixelsOfTheTransparentColourKeepTheCanvas) {
  DCanvasWin32* canvas = NewBitmap(13, 7);
  QColor red = Rgb(255, 0, 0);
  canvas->SetForeColor(&red);
  QRect all = {0, 0, 13, 7};
  // The red ground makes a pixel that was skipped tell itself apart from one that was drawn.
  canvas->FillRect(&all, 0);
  std::string rgba = Fixture("picture24.bmp.rgba");
  const uint8_t* first = reinterpret_cast<const uint8_t*>(rgba.data());
  // The transparent colour is the top-left pixel's, in full 8-bit parts and not reduced to 5-6-5,
  // so at least that pixel has to stay red.
  QColor transparent = {0, first[0], first[1], first[2]};
  ASSERT_EQ(RenderWindowsGraphic(canvas, platformlib::kGraphicBmpFile, Stream("picture24.bmp"),
                                 &all, &transparent, 0),
            0u);
  int kept = 0, drawn = 0, wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      QColor want = Expected(rgba, kWidth, x, y);
      // Judged on the reduced colours, so two picture colours that meet in 5-6-5 count as one
      // here.
      bool clear = Same(want, Expected(rgba, kWidth, 0, 0));
      QColor got = Pixel(canvas, x, y);
      if (clear) {
        kept += Same(got, UnpackPixel565(PackPixel565(red)));
      } else {
        drawn += 1;
        wrong += !Same(got, want);
      }
    }
  }
  // Both kinds of pixel must occur, or the count of wrong ones would prove nothing.
  EXPECT_GT(kept, 0);
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(Same(Pixel(canvas, 0, 0), UnpackPixel565(PackPixel565(red))));
}

TEST_F(WindowsGraphicTest, PngAlphaBlendsOverTheCanvas) {
  DCanvasWin32* canvas = NewBitmap(13, 7);
  QRect all = {0, 0, 13, 7};
  ASSERT_EQ(RenderWindowsGraphic(canvas, platformlib::kGraphicPng, Stream("picture_alpha.png"),
                                 &all, nullptr, 0),
            0u);
  std::string rgba = Fixture("picture_alpha.png.rgba");
  int wrong = 0, partial = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (y * kWidth + x);
      uint32_t a = p[3];
      // Nothing was painted on the new canvas, so the picture blends over white.
      QColor under = UnpackPixel565(0xFFFF);
      auto mix = [a](uint32_t c, uint32_t pic) {
        // Adding 127 rounds to the nearest value. White under a part of 100 at alpha 128 gives
        // (255 * 127 + 100 * 128 + 127) / 255 = 177.
        uint32_t v = (c * (255 - a) + pic * a + 127) / 255;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
      };
      QColor want = a == 0     ? under
                    : a == 255 ? QColor{0, p[0], p[1], p[2]}
                               : QColor{0, mix(under.red, p[0]), mix(under.green, p[1]),
                                        mix(under.blue, p[2])};
      partial += a > 0 && a < 255;
      // The blend is worked out in 8 bits and reduced to 5-6-5 afterwards; reducing first could
      // give a neighbouring value.
      wrong += !Same(Pixel(canvas, x, y), UnpackPixel565(PackPixel565(want)));
    }
  }
  // Without partly transparent pixels the formula above would go untested.
  EXPECT_GT(partial, 0);
  EXPECT_EQ(wrong, 0);
}

TEST_F(WindowsGraphicTest, InfoGivesSizeAndDepth) {
  struct Case {
    const char* name;
    int32_t bits;
  } cases[] = {{"picture24.bmp", 24}, {"picture.jpg", 24}, {"picture_alpha.png", 32}};
  for (const Case& c : cases) {
    int32_t width = 0, height = 0, bits = 0;
    ASSERT_EQ(GetWindowsGraphicInfo(Stream(c.name), &width, &height, &bits), 0u) << c.name;
    // Checks both sizes at once: 13 wide and 7 high make 1307.
    EXPECT_EQ(width * 100 + height, 1307) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
  }
  auto* garbage = new MemoryStream("not a picture at all");
  // This stream is not made by Stream, so it is added by hand to be released in TearDown.
  streams_.push_back(garbage);
  int32_t width = -1;
  EXPECT_NE(GetWindowsGraphicInfo(garbage, &width, nullptr, nullptr), 0u);
  EXPECT_EQ(width, -1);  // nothing filled in
}

}  // namespace

namespace {

// A crop draws only its part of the picture into the destination; a crop outside the picture
// draws nothing.
TEST_F(WindowsGraphicTest, CropsDrawTheirPartOfThePicture) {
  for (const char* name : {"picture24.bmp", "picture.png"}) {
    int32_t kind = std::string(name).ends_with(".png") ? platformlib::kGraphicPng
                                                        : platformlib::kGraphicBmpFile;
    std::string rgba = Fixture(std::string(name) + ".rgba");
    // The right half and the lower rows from the second: at its own size at (2, 1).
    const QRect crop = {kWidth / 2, 1, kWidth - kWidth / 2, kHeight - 1};
    DCanvasWin32* canvas = NewBitmap(20, 12);
    // The destination has the crop's size, so nothing is scaled and pixels can be compared
    // exactly.
    QRect destination = {2, 1, crop.width, crop.height};
    ASSERT_EQ(RenderWindowsGraphic(canvas, kind, Stream(name), &destination, nullptr, 0, &crop),
              0u)
        << name;
    int wrong = 0;
    for (int32_t y = 0; y < crop.height; ++y) {
      for (int32_t x = 0; x < crop.width; ++x) {
        // Destination pixel (0, 0) shows picture pixel (6, 1), and (6, 5) shows the last one, (12,
        // 6).
        if (!Same(Pixel(canvas, 2 + x, 1 + y), Expected(rgba, kWidth, crop.x + x, crop.y + y))) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << name;
    // Column 9 is the first one right of the destination; the picture must not run on into it.
    EXPECT_TRUE(Same(Pixel(canvas, 2 + crop.width, 1), Rgb(255, 255, 255))) << name;
    // Outside the picture: nothing.
    DCanvasWin32* none = NewBitmap(20, 12);
    // Column 13 is the first past the picture's 0 to 12. The call still succeeds, and (3, 3), well
    // inside the destination, keeps its white.
    const QRect outside = {kWidth, 0, 4, 4};
    destination = {0, 0, 8, 8};
    ASSERT_EQ(RenderWindowsGraphic(none, kind, Stream(name), &destination, nullptr, 0, &outside),
              0u);
    EXPECT_TRUE(Same(Pixel(none, 3, 3), Rgb(255, 255, 255))) << name;
  }
}

}  // namespace
