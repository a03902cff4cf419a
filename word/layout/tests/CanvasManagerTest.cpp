// The canvas manager on the platform library's canvases at the default screen (480 x 640,
// 192 dpi) and the small one (240 x 320, 96 dpi): deferred window drawing, font sizes, picture
// sizes and the picture cache, missing pictures, symbol fonts, capitals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/DPointerStream.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/ViewHarness.h"

namespace {

using word::DPictureRecord;
using word::viewtest::ViewScreen;

// The result of GetPixel is not looked at, and the colour starts as all zeros, which reads as
// black.
QColor PixelOf(word::DCanvasManager& canvases, int32_t canvas, int32_t x, int32_t y) {
  QColor colour{};
  canvases.Canvas(canvas)->GetPixel(x, y, &colour);
  return colour;
}

// Within a step of the 5-6-5 pixels that both canvases hold.
bool Same(const QColor& a, const QColor& b) {
  // Red and blue keep 5 bits, so their steps are 8 apart; green keeps 6, so its step is 4. The
  // first field of QColor is left out of the comparison.
  return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 4 &&
         std::abs(a.blue - b.blue) <= 8;
}

// A bottom-up 24-bit device-independent bitmap (no file header) of one colour.
std::vector<uint8_t> SolidDib(int32_t width, int32_t height, uint8_t red, uint8_t green,
                              uint8_t blue) {
  // Each row of a bitmap is padded to a multiple of four bytes: a width of 20 gives 60 bytes and
  // needs no padding, a width of 21 gives 63 and is rounded up to 64.
  uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  // The header takes 40 bytes, and what is not set below stays zero, which for the compression
  // field means plain uncompressed pixels.
  std::vector<uint8_t> dib(40 + stride * height, 0);
  // Writes the low byte first, as the bitmap header wants, whatever the byte order of the machine.
  auto put32 = [&dib](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  // A positive height is what makes the bitmap bottom-up; with a single colour the order of the
  // rows cannot show in the result.
  put32(8, static_cast<uint32_t>(height));
  // The plane count and the bits per pixel are 16-bit fields whose high bytes are already zero, so
  // one byte each is enough.
  dib[12] = 1;
  dib[14] = 24;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      size_t at = 40 + y * stride + x * 3;
      // Bitmap pixels are stored as blue, green, red, the reverse of the parameter order.
      dib[at] = blue;
      dib[at + 1] = green;
      dib[at + 2] = red;
    }
  }
  return dib;
}

// Each test gets a fixture object of its own, so fill colours, the dirty rectangle, the picture
// cache and changed metrics do not carry over to the next test. A failed assertion in SetUp keeps
// the test body from running on a screen that did not open.
class CanvasManagerTest : public ::testing::Test {
 protected:
  ViewScreen screen_{480, 640, 192};
  word::DCanvasManager& canvases() { return screen_.canvases(); }
  void SetUp() override { ASSERT_EQ(screen_.status(), kOk); }
};

TEST_F(CanvasManagerTest, WindowDrawingWaitsInTheDirtyRectangleWhileDirectDrawingIsOff) {
  word::DCanvasManager& m = canvases();
  QColor red{0, 255, 0, 0};
  ASSERT_EQ(m.SetFillColour(&red), kOk);
  // Read before any drawing, because the test does not assume what the window holds at the start.
  QColor before = PixelOf(m, 0, 12, 12);
  QRect a{10, 10, 5, 5}, b{30, 40, 2, 2};
  ASSERT_EQ(m.FillRect(0, &a), kOk);
  ASSERT_EQ(m.FillRect(0, &b), kOk);
  EXPECT_EQ(m.DirtyRect().x, 10);
  EXPECT_EQ(m.DirtyRect().y, 10);
  // The dirty rectangle is the union of both fills: a spans x 10 to 15 and b spans 30 to 32,
  // giving 32 - 10 = 22, and down from 10 to 42 gives 32. The gap between them is included.
  EXPECT_EQ(m.DirtyRect().width, 22);
  EXPECT_EQ(m.DirtyRect().height, 32);
  EXPECT_TRUE(Same(PixelOf(m, 0, 12, 12), before)) << "drawn on the window while deferred";
  m.ClearDirtyRect();
  // The line runs up and to the left, so the dirty rectangle has to sort the end points. Both ends
  // count as drawn: 5 - 2 + 1 = 4 wide and 9 - 3 + 1 = 7 high.
  QPoint from{5, 9}, to{2, 3};
  ASSERT_EQ(m.DrawLine(0, &from, &to), kOk);
  EXPECT_EQ(m.DirtyRect().x, 2);
  EXPECT_EQ(m.DirtyRect().y, 3);
  EXPECT_EQ(m.DirtyRect().width, 4);
  EXPECT_EQ(m.DirtyRect().height, 7);
  // The off-screen canvas draws at once whatever the flag, and leaves the dirty rectangle.
  m.ClearDirtyRect();
  ASSERT_EQ(m.FillRect(1, &a), kOk);
  EXPECT_TRUE(Same(PixelOf(m, 1, 12, 12), red));
  EXPECT_EQ(m.DirtyRect().width, 0);
  // With direct drawing on, the window draws too.
  m.SetDirectDrawing(true);
  // The pixel is still undrawn on the window here, since the earlier fill of the same rectangle
  // was only recorded and then cleared away.
  ASSERT_EQ(m.FillRect(0, &a), kOk);
  EXPECT_TRUE(Same(PixelOf(m, 0, 12, 12), red));
  EXPECT_EQ(m.DirtyRect().width, 0);
  // Erasing paints white and keeps the canvas's own colour.
  QRect small{11, 11, 2, 2};
  ASSERT_EQ(m.EraseRect(1, &small), kOk);
  EXPECT_TRUE(Same(PixelOf(m, 1, 11, 11), QColor{0, 255, 255, 255}));
  // This pixel is inside the red fill, which ends before 15, but outside the erased square, which
  // covers 11 and 12, so it shows that erasing stays within its rectangle.
  EXPECT_TRUE(Same(PixelOf(m, 1, 14, 14), red));
}

// The base size is points * dpi / 72 to the nearest pixel: 10 points give 13.3, so 13, at 96 dpi
// and 26.7, so 27, at 192. The zoom then acts on that whole number and drops the fraction: 200
// makes 13 into 26, not 27, and 75 makes 21 into 15 from 15.75. With apply false the zoom has no
// effect, so 1002 still gives 13.
TEST(CanvasManagerScreens, FontSizesFollowTheScreenAndTheZoom) {
  struct Case {
    uint32_t dpi;
    int16_t zoom;
    bool apply;
    int32_t points, pixels;
  };
  const Case cases[] = {
      {96, 1001, true, 10, 13},   {96, 1002, true, 10, 18},  {96, 1000, true, 10, 9},
      {96, 200, true, 10, 26},    {96, 1002, false, 10, 13}, {192, 1001, true, 10, 27},
      {192, 1002, true, 12, 44},  {192, 75, true, 8, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi zoom " << c.zoom << " " << c.points);
    ViewScreen screen(c.dpi >= 192 ? 480 : 240, c.dpi >= 192 ? 640 : 320, c.dpi);
    ASSERT_EQ(screen.status(), kOk);
    screen.canvases().SetZoom(c.zoom);
    // The same variable carries points in and pixels out, so it has to be set afresh for each
    // case.
    int32_t size = c.points;
    ASSERT_EQ(screen.canvases().ScaleFontSize(&size, c.apply), kOk);
    EXPECT_EQ(size, c.pixels);
  }
}

TEST(CanvasManagerScreens, MetricsComeFromTheDefaultFontAtTheScreensResolution) {
  for (auto [width, height, dpi] : {std::tuple{480, 640, 192u}, std::tuple{240, 320, 96u}}) {
    SCOPED_TRACE(dpi);
    ViewScreen screen(width, height, dpi);
    ASSERT_EQ(screen.status(), kOk);
    const word::DDisplayMetrics& m = screen.canvases().Metrics();
    // Times New Roman at 10 points is the line height: about 10 * dpi / 72 * 1.15 pixels.
    double expected = 10.0 * dpi / 72 * 1.15;
    // The expected height is about 30.7 pixels at 192 dpi and 15.3 at 96. The margin of 12 percent
    // leaves room for the font that really stands in and for rounding.
    EXPECT_NEAR(m.line_height, expected, expected * 0.12);
    EXPECT_EQ(m.line_step, 11);
    // That is 464 on the large screen and 224 on the small one; the picture limit below is two
    // pixels less, 462 and 222.
    EXPECT_EQ(m.view_width, width - 1 - 15);
    EXPECT_EQ(m.max_picture_width, width - 1 - 15 - 2);
    // A page text width of six inches (8640 twips) fits the view: twips per pixel at least
    // 8640 over the width, and the pixels per inch follow from it.
    EXPECT_GE(m.twips_per_pixel, 8640 / m.view_width);
    // Whole-number division: 18 twips per pixel, for example, would give 80 pixels per inch.
    EXPECT_EQ(m.pixels_per_inch, 1440 / m.twips_per_pixel);
    // Only whole lines count. On a 640-pixel screen a line height of 31 gives 20 lines and class
    // 1, while 33 gives 19 and class 2.
    EXPECT_EQ(m.line_count_class, height / m.line_height > 19 ? 1 : 2);
  }
}

// The canvas manager's own texts (the metrics' font name and character): ASCII is taken as its
// UTF-16, anything else through Windows-1252; either way the text the code page gives.
class TextsOfTheCanvasManager : public word::viewtest::TestCanvasManager {
 public:
  using DCanvasManager::NewText;
};

TEST(CanvasManagerTexts, ATextIsWhatWindows1252GivesInTheTextEncoding) {
  TextsOfTheCanvasManager canvases;
  // The cases cover plain ASCII, a single character, the empty text, bytes above 0x7F, and 0x7F
  // itself, the last value that is still ASCII.
  for (const char* ascii : {"Times New Roman", "W", "", "\x80 caf\xe9", "~\x7f"}) {
    SCOPED_TRACE(ascii);
    VString made, converted;
    ASSERT_EQ(canvases.NewText(ascii, &made), kOk);
    ASSERT_EQ(converted.SetNarrow(ascii, static_cast<uint32_t>(std::strlen(ascii)), kVStringWindows1252),
              kOk);
    ASSERT_EQ(converted.ConvertTo(kVStringUtf16LE), kOk);
    EXPECT_EQ(made.GetKind(), kVStringUtf16LE);
    EXPECT_EQ(made.GetLength(), converted.GetLength());
    // The wide pointer may be null for the empty text; that is taken as an empty string, since
    // building a u16string from null is undefined.
    const std::u16string got = made.GetWide() != nullptr ? made.GetWide() : u"";
    const std::u16string want = converted.GetWide() != nullptr ? converted.GetWide() : u"";
    EXPECT_EQ(got, want);
    // Windows-1252 has one byte per character, and each of these becomes one UTF-16 unit, so the
    // lengths agree even for the bytes above 0x7F.
    EXPECT_EQ(got.size(), std::strlen(ascii));
  }
  VString euro;
  ASSERT_EQ(canvases.NewText("\x80", &euro), kOk);
  ASSERT_NE(euro.GetWide(), nullptr);
  // A fixed value from the code page. The loop above only compares two conversions with each other
  // and would not notice if both were wrong in the same way.
  EXPECT_EQ(std::u16string(euro.GetWide()), u"\u20ac");
}

TEST_F(CanvasManagerTest, PictureSizesScaleFromTwipsAndKeepTheirProportionsInTheView) {
  word::DCanvasManager& m = canvases();
  const word::DDisplayMetrics& metrics = m.Metrics();
  // The cases are built as pixels times this factor, so the expected sizes come out whole and hold
  // for the screen's own metrics.
  int32_t per = metrics.twips_per_pixel_first;
  int32_t largest = metrics.max_picture_width;
  ASSERT_GT(per, 0);
  struct Case {
    const char* what;
    int32_t width_twips, height_twips, width, height;
  };
  // An empty size still becomes one pixel each way. Too wide a picture shrinks by one factor on
  // both sides: 2 * largest by 100 is halved to largest by 50. Too tall a one shrinks by its
  // height: 10 wide and four times the limit high is divided by 4, and the 2.5 pixels of width
  // become 2.
  const Case cases[] = {
      {"small", 40 * per, 30 * per, 40, 30},
      {"nothing", 0, 0, 1, 1},
      {"twice the largest width", 2 * largest * per, 100 * per, largest, 50},
      {"long and flat", 20 * largest * per, 10 * largest * per, largest, largest / 2},
      {"tall", 10 * per, 4 * metrics.max_picture_height * per, 2, metrics.max_picture_height},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t width = 0, height = 0;
    ASSERT_EQ(m.ScaleGraphicSize(c.width_twips, c.height_twips, &width, &height), kOk);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  int32_t kind = 0;
  EXPECT_EQ(m.MapGraphicKind(7, &kind), viewErrUnknownPicture);
  EXPECT_EQ(m.MapGraphicKind(4, &kind), kOk);
  EXPECT_EQ(kind, kGraphicKindDib);
}

TEST_F(CanvasManagerTest, DecodedPicturesAreCachedByKeyAndSizeWithinTheBudget) {
  word::DCanvasManager& m = canvases();
  int32_t per = m.Metrics().twips_per_pixel_first;
  std::vector<uint8_t> dib = SolidDib(20, 10, 0, 128, 255);
  platformlib::DPointerStream stream(dib.data(), static_cast<uint32_t>(dib.size()));
  // The bitmap is 20 x 10 but is shown at 40 x 20, so drawing has to stretch it. From (100, 50)
  // the last pixel covered is (139, 69), and (140, 70) lies just outside.
  DPictureRecord picture{7, 4, 40 * per, 20 * per, &stream};
  QPoint at{100, 50};
  ASSERT_EQ(m.DrawGraphic(1, &picture, &at, false), kOk);
  EXPECT_TRUE(Same(PixelOf(m, 1, 100, 50), QColor{0, 0, 128, 255}));
  EXPECT_TRUE(Same(PixelOf(m, 1, 139, 69), QColor{0, 0, 128, 255}));
  EXPECT_FALSE(Same(PixelOf(m, 1, 140, 70), QColor{0, 0, 128, 255}));
  EXPECT_EQ(m.GraphicCacheCount(), 1u);
  uint32_t bytes = 0;
  ASSERT_EQ(m.GetGraphicCacheSize(&bytes), kOk);
  // The cache counts the picture at its shown size with four bytes per pixel, 3200 in all, and not
  // the 800 that the 20 x 10 source would take.
  EXPECT_EQ(bytes, 40u * 20 * 4);
  // The same picture is found again; at another size it is another entry.
  word::DGraphicCacheEntry* found = nullptr;
  ASSERT_EQ(m.FindCachedGraphic(&picture, &found), kOk);
  EXPECT_NE(found, nullptr);
  DPictureRecord larger = picture;
  larger.width *= 2;
  // A miss is no error: the call returns kOk and sets the entry to null, so callers have to test
  // the pointer.
  ASSERT_EQ(m.FindCachedGraphic(&larger, &found), kOk);
  EXPECT_EQ(found, nullptr);
  // A picture larger than the whole budget empties the cache and is still kept.
  int32_t side = 1100;  // 1100 x 1100 x 4 bytes > 4 MB, before the view's limits
  // Without raising these limits the picture would be scaled down to at most 462 pixels wide,
  // which at this square shape takes under 1 MB and would not reach the budget.
  m.MutableMetrics().max_picture_width = side;
  m.MutableMetrics().max_picture_height = side;
  DPictureRecord huge{8, 4, side * per, side * per, &stream};
  ASSERT_EQ(m.DrawGraphic(1, &huge, &at, false), kOk);
  // The one entry left is the huge picture, as the lookup below confirms; the 40 x 20 one was
  // dropped to make room.
  EXPECT_EQ(m.GraphicCacheCount(), 1u);
  ASSERT_EQ(m.FindCachedGraphic(&huge, &found), kOk);
  EXPECT_NE(found, nullptr);
  ASSERT_EQ(m.ClearGraphicCache(), kOk);
  EXPECT_EQ(m.GraphicCacheCount(), 0u);
}

TEST_F(CanvasManagerTest, APictureWithoutDataOrThatCannotBeDecodedIsDrawnAsMissing) {
  word::DCanvasManager& m = canvases();
  int32_t width = 0, height = 0;
  ASSERT_EQ(m.GetMissingGraphicSize(&width, &height), kOk);
  EXPECT_EQ(width, 3 * 32);  // three placeholders of the 192-dpi screen
  // Eight bytes are fewer than the 40 of a bitmap header, so decoding has to fail.
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  platformlib::DPointerStream stream(junk, sizeof junk);
  int32_t per = m.Metrics().twips_per_pixel_first;
  for (IQrnStream* data : {static_cast<IQrnStream*>(nullptr), static_cast<IQrnStream*>(&stream)}) {
    SCOPED_TRACE(data == nullptr ? "no data" : "undecodable data");
    DPictureRecord picture{3, 4, 50 * per, 30 * per, data};
    int32_t w = 0, h = 0;
    ASSERT_EQ(m.GetGraphicSize(&picture, &w, &h), kOk);
    QRect clear{0, 0, 300, 300};
    // Clears what the previous pass drew, and gives the white background that the last check of
    // the loop relies on.
    ASSERT_EQ(m.EraseRect(1, &clear), kOk);
    QPoint at{10, 20};
    ASSERT_EQ(m.DrawGraphic(1, &picture, &at, false), kOk);
    // Silver inside, black corners and diagonal.
    EXPECT_TRUE(Same(PixelOf(m, 1, 10 + w / 2, 20 + h / 4), QColor{0, 192, 192, 192}));
    // The silver point above lies half way across but only a quarter down, away from the
    // diagonals, which cross the middle column at half the height. The corners checked here are
    // the first and last pixels of the box.
    EXPECT_TRUE(Same(PixelOf(m, 1, 10, 20), QColor{0, 0, 0, 0}));
    EXPECT_TRUE(Same(PixelOf(m, 1, 10 + w - 1, 20 + h - 1), QColor{0, 0, 0, 0}));
    EXPECT_TRUE(Same(PixelOf(m, 1, 10 + w, 20 + h), QColor{0, 255, 255, 255}));
  }
}

TEST_F(CanvasManagerTest, SymbolFontsThatAreMissingGetABulletOrCurrencySign) {
  word::DCanvasManager& m = canvases();
  EXPECT_TRUE(m.IsSymbolFont("Wingdings 2"));
  EXPECT_TRUE(m.IsSymbolFont("Symbol"));
  // The match depends on case: the lower-case name is not taken for a symbol font.
  EXPECT_FALSE(m.IsSymbolFont("wingdings"));
  EXPECT_FALSE(m.IsSymbolFont("Arial"));
  struct Case {
    const char* font;
    WCHAR character;
    int length;
    bool replaced;
    uint32_t becomes;
  };
  // Only a text of exactly one character is replaced: the same 0xA7 in Wingdings becomes a
  // currency sign alone but stays as it is when there are two. Other single symbols here become a
  // bullet, and a font that is not a symbol font keeps its text.
  const Case cases[] = {
      {"Wingdings", 0xA7, 1, true, 0xA4},      {"Wingdings", 0x6C, 1, true, 0x2022},
      {"Zapf Dingbats Q", 0x41, 1, true, 0x2022}, {"Wingdings", 0xA7, 2, false, 0xA7},
      {"Liberation Sans", 0xA7, 1, false, 0xA7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    VString text, font;
    WCHAR chars[2] = {c.character, c.character};
    ASSERT_EQ(text.SetWide(chars, c.length, kVStringUtf16LE), kOk);
    ASSERT_EQ(font.SetNarrow(c.font, static_cast<uint32_t>(std::strlen(c.font)), kVStringWindows1252), kOk);
    bool replaced = false;
    ASSERT_EQ(m.NeedsFallbackFont(&text, &font, &replaced), kOk);
    EXPECT_EQ(replaced, c.replaced);
    // The replacement may leave the text in another encoding, so it is brought back to UTF-16
    // before its character is compared.
    text.ConvertTo(kVStringUtf16LE);
    EXPECT_EQ(text.GetCharAt(0), c.becomes);  // 0x95 and 0xA4 of Windows-1252 in UTF-16
  }
}

TEST_F(CanvasManagerTest, CapitalsAreMeasuredAndDrawnUpperCased) {
  word::DCanvasManager& m = canvases();
  VString name, lower, upper;
  ASSERT_EQ(name.SetWideZ(u"Liberation Sans", kVStringUtf16LE), kOk);
  ASSERT_EQ(lower.SetWideZ(u"a", kVStringUtf16LE), kOk);
  ASSERT_EQ(upper.SetWideZ(u"A", kVStringUtf16LE), kOk);
  ASSERT_EQ(m.SelectFont(&name, kFontFamilySansSerif, 12, 0), kOk);
  int32_t plain_lower = 0, plain_upper = 0;
  ASSERT_EQ(m.MeasureChar(&lower, 0, &plain_lower), kOk);
  ASSERT_EQ(m.MeasureChar(&upper, 0, &plain_upper), kOk);
  // If both letters had the same width, the check on capitals below would pass even without any
  // upper-casing.
  ASSERT_NE(plain_lower, plain_upper);
  // Only the last argument differs from the selection above; the value 4 turns capitals on, so the
  // lower-case letter has to measure as the upper-case one.
  ASSERT_EQ(m.SelectFont(&name, kFontFamilySansSerif, 12, 4), kOk);
  int32_t caps_lower = 0;
  ASSERT_EQ(m.MeasureChar(&lower, 0, &caps_lower), kOk);
  EXPECT_EQ(caps_lower, plain_upper);
  // Drawn: the capital's pixels.
  QColor black{0, 0, 0, 0};
  ASSERT_EQ(m.SetTextColour(&black), kOk);
  QRect clear{0, 0, 100, 100};
  ASSERT_EQ(m.EraseRect(1, &clear), kOk);
  ASSERT_EQ(m.DrawText(1, &lower, 0, 1, 10, 10), kOk);
  // The 40 x 40 area becomes a string with a mark for each pixel without red. Lighter edge pixels
  // count as background, the same way in both drawings.
  std::string caps_pixels;
  for (int y = 10; y < 50; ++y) {
    for (int x = 10; x < 50; ++x) caps_pixels += PixelOf(m, 1, x, y).red == 0 ? '#' : '.';
  }
  // Back to the plain style, so that the reference is a real capital letter and not another
  // upper-cased one.
  ASSERT_EQ(m.SelectFont(&name, kFontFamilySansSerif, 12, 0), kOk);
  ASSERT_EQ(m.EraseRect(1, &clear), kOk);
  ASSERT_EQ(m.DrawText(1, &upper, 0, 1, 10, 10), kOk);
  std::string capital;
  for (int y = 10; y < 50; ++y) {
    for (int x = 10; x < 50; ++x) capital += PixelOf(m, 1, x, y).red == 0 ? '#' : '.';
  }
  EXPECT_EQ(caps_pixels, capital);
  // Two blank areas would also be equal, so at least one dark pixel has to be there.
  EXPECT_NE(capital.find('#'), std::string::npos);
}

TEST_F(CanvasManagerTest, InvertingFlipsTheColoursOfTheOffscreenPixels) {
  word::DCanvasManager& m = canvases();
  // Three different values, none near the middle, so that swapped or unchanged channels would
  // show.
  QColor colour{0, 10, 100, 250};
  QRect box{0, 0, 8, 4};
  ASSERT_EQ(m.SetFillColour(&colour), kOk);
  ASSERT_EQ(m.FillRect(1, &box), kOk);
  QRect part{2, 1, 3, 2};
  ASSERT_EQ(m.InvertRect(m.Canvas(1), &part), kOk);
  // The part covers x 2 to 4 and y 1 to 2: (3, 2) is inside it, (1, 1) is left of it, and (5, 2),
  // checked at the end, is the first column past its right edge.
  QColor inverted = PixelOf(m, 1, 3, 2);
  QColor kept = PixelOf(m, 1, 1, 1);
  // The off-screen canvas holds 5-6-5 pixels: each channel within its step of 255 - value.
  EXPECT_NEAR(inverted.red, 255 - kept.red, 8);
  // The comparison starts from the pixel as read back, not from the colour asked for, because
  // storing has already rounded it: a red of 10 is held as step 1 of 31 and inverts to step 30.
  EXPECT_NEAR(inverted.green, 255 - kept.green, 4);
  EXPECT_NEAR(inverted.blue, 255 - kept.blue, 8);
  EXPECT_TRUE(Same(PixelOf(m, 1, 5, 2), kept));
}

}  // namespace
