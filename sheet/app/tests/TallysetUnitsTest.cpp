// The grid's units: the internal zoom and the screen resolution, including the percentages and
// screen sizes that would otherwise divide by zero.
#include <gtest/gtest.h>

#include "sheet/app/TallysetErrors.h"
#include "sheet/app/TallysetUnits.h"

namespace {

using namespace tallyset;

TEST(TallysetUnits, InternalZoomIsSixtyFivePercentTruncatedAndNeverZero) {
  struct Case {
    uint32_t percentage;
    uint32_t zoom;
  } cases[] = {{150, 97}, {125, 81}, {100, 65}, {50, 32}, {2, 1}, {1, 1}, {0, 1}};
  // The product is cut, not rounded: 150 x 65 / 100 = 97.5 gives 97. At 1 % it would be 0.65, cut
  // to 0, so it is raised to 1.
  for (const Case& c : cases) EXPECT_EQ(InternalZoom(c.percentage), c.zoom) << c.percentage;
}

TEST(TallysetUnits, PixelsBackToTwipsAtTheSmallestZoomDoNotDivideByZero) {
  // 1 % gives the smallest internal zoom, where a pixel is a great many twips.
  EXPECT_GT(PixelsToTwips(10, InternalZoom(1)), 0u);
  // A zoom of 0 is taken as 1, which keeps the division defined.
  EXPECT_EQ(PixelsToTwips(10, 0), PixelsToTwips(10, 1));
}

TEST(TallysetUnits, PadZoomStepsByThreeBetweenSixAndOneHundredEightyFour) {
  struct Case {
    uint32_t zoom;
    bool larger;
    uint32_t after;
  } cases[] = {{65, false, 62}, {65, true, 68}, {9, false, 6}, {8, false, 6}, {7, false, 6}, {6, false, 6},
               {5, false, 5}, {5, true, 8},   {181, true, 184}, {182, true, 184}, {184, true, 184},
               {190, true, 190}, {184, false, 181}};
  // A step is cut short at the limit: 8 goes out to 6, not 5, and 182 goes in to 184. A zoom
  // already outside the limits is not pulled back: 5 stays 5 going out and 190 stays 190 going in,
  // while 5 going in still takes a full step to 8.
  for (const Case& c : cases) EXPECT_EQ(ZoomStep(c.zoom, c.larger), c.after) << c.zoom << (c.larger ? " in" : " out");
}

TEST(TallysetUnits, SizesInTwipsShowAsTheirPixelsAgain) {
  // SizeTwips has to pick a twip count that the truncating TwipsToPixels turns back into the same
  // pixels, otherwise a size set by the user would show a pixel off. 184 is the largest zoom
  // ZoomStep reaches.
  for (uint32_t zoom : {InternalZoom(50), InternalZoom(100), InternalZoom(150), 184u})
    for (int64_t pixels = 1; pixels < 400; ++pixels)
      ASSERT_EQ(TwipsToPixels(SizeTwips(pixels, zoom), zoom), pixels) << pixels << " at " << zoom;
  EXPECT_EQ(SizeTwips(0, 65), 0u);
}

TEST(TallysetUnits, TwipsToPixelsAtTheDeviceZoom) {
  // 1440 twips (an inch) at 100 %: 165 x 0.65 = 107 pixels.
  EXPECT_EQ(TwipsToPixels(1440, InternalZoom(100)), 107);
  EXPECT_EQ(TwipsToPixels(0, InternalZoom(100)), 0);
}

TEST(TallysetUnits, DeviceResolutionFromPixelsAndMillimetres) {
  struct Case {
    int pixels;
    int millimetres;
    uint32_t dpi;
  } cases[] = {{640, 85, 191}, {320, 85, 95}, {640, 0, kFallbackDeviceDpi}, {0, 85, kFallbackDeviceDpi},
               {-4, 85, kFallbackDeviceDpi}, {1, 1000, kFallbackDeviceDpi}};
  // Pixels x 25.4 / millimetres, cut to a whole number: 640 over 85 mm is 191.2, giving 191. One
  // pixel over 1000 mm would come to 0, so it takes the fallback like a zero or negative size.
  for (const Case& c : cases) EXPECT_EQ(DeviceResolution(c.pixels, c.millimetres), c.dpi) << c.pixels << " " << c.millimetres;
}

TEST(TallysetErrors, CodesPickTheirCaptionAndText) {
  struct Case {
    uint32_t code;
    uint32_t caption, text;
  } cases[] = {{0x7371701, 168, 170}, {0x7371732, 32, 31}, {0x7371737, 168, 1243}, {0x737170C, 172, 203},
               {0x7370001, 43, 44},   {0x7371724, 0, 0},   {0x7371734, 0, 0},      {0x12345, 0, 0},
               // The calculation list's refusal says which list and what it means; a full storage.
               {0x7371715, 172, 1245}, {112, 45, 46},
               // A file past the 16 MB the workbook's stream can hold.
               {0x7371740, 168, 1520}};
  // A pair of zeros means no message, which is also what an unknown code such as 0x12345 gets.
  for (const Case& c : cases) {
    ErrorStrings s = ErrorStringsFor(c.code);
    EXPECT_EQ(s.caption, c.caption) << std::hex << c.code;
    EXPECT_EQ(s.text, c.text) << std::hex << c.code;
  }
}

TEST(TallysetErrors, ARefusedEntryNamesItsParseErrorKind) {
  struct Case {
    uint32_t kind;
    uint32_t caption, text;
  } cases[] = {{1, 172, 182}, {3, 172, 184}, {7, 172, 188}, {12, 172, 193}, {0, 47, 48}, {13, 47, 48}};
  // Kinds 1 to 12 map to text 181 + kind, so 7 gives 188. Kinds 0 and 13 lie just outside and get
  // the general pair 47 and 48.
  for (const Case& c : cases) {
    ErrorStrings s = ErrorStringsFor(0x7371726, c.kind);
    EXPECT_EQ(s.caption, c.caption) << c.kind;
    EXPECT_EQ(s.text, c.text) << c.kind;
  }
}

}  // namespace

namespace {

TEST(TallysetMenus, SheetListEntriesKeepThirtyTwoCharactersAndDoubleAmpersands) {
  struct Case {
    const char16_t* name;
    const char16_t* text;
  } cases[] = {
      {u"Sheet1", u"Sheet1"},
      {u"Q&A", u"Q&&A"},
      {u"&&", u"&&&&"},
      {u"", u""},
      {u"abcdefghijklmnopqrstuvwxyz0123456789", u"abcdefghijklmnopqrstuvwxyz012345"},
      {u"abcdefghijklmnopqrstuvwxyz01234&x", u"abcdefghijklmnopqrstuvwxyz01234&&"},
  };
  // The name is cut to 32 characters before its ampersands are doubled. In the last case "&" is
  // the 32nd character, so "x" is dropped and the text comes out 33 long, with no pair split.
  for (const Case& c : cases) EXPECT_EQ(tallyset::SheetMenuText(c.name), c.text);
  EXPECT_EQ(tallyset::SheetMenuText(nullptr), u"");
}

}  // namespace
