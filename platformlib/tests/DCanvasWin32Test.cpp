// Canvas state, pens and hatches, geometry rules, pixel rows and blits, pixel by pixel.
#include <cmath>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/FontErrors.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/tests/CanvasTesting.h"

namespace {

using canvastest::CanvasTest;
using canvastest::Grid;
using canvastest::Rgb;
using canvastest::Rows;
using platformlib::DCanvasWin32;

// Draws on small canvases and compares the result pixel by pixel. A test sets state, makes a
// drawing call and reads a rectangle back through Grid as rows of letters (W white, K black, R
// red, B blue), or reads the stored 16-bit value through RawPixel. Bitmap canvases serve the pixel
// checks; window canvases serve the tests of locking and of contexts attached from outside. Pixels
// are held as 5-6-5, so a colour that is read back may have lost its low bits.
class DCanvasWin32Test : public CanvasTest {
 protected:
  void SetFore(ICanvas* canvas, QColor color) { canvas->SetForeColor(&color); }
  void SetBack(ICanvas* canvas, QColor color) { canvas->SetBackColor(&color); }
  // Black within one pixel of (x, y).
  bool InkNear(ICanvas* canvas, int32_t x, int32_t y) {
    // Curves may round to a neighbouring pixel, so the 3 by 3 block around the point is searched.
    // Negative coordinates are skipped, which lets a test ask about a point on the left or top
    // edge.
    for (int32_t dy = -1; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || y + dy < 0) continue;
        std::string g = Grid(canvas, QRect{x + dx, y + dy, 1, 1});
        if (g == "K\n") return true;
      }
    }
    return false;
  }
  // Reads the section's memory directly, past the canvas's own conversions. Rows lie bmWidthBytes
  // apart and pixels take 2 bytes: on a bitmap 6 wide the stride is 12, so pixel (1, 2) is at byte
  // 26.
  uint16_t RawPixel(DCanvasWin32* canvas, int x, int y) {
    DIBSECTION section{};
    GetObjectW(canvas->GetBitmap(), sizeof(section), &section);
    const uint8_t* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    uint16_t v;
    std::memcpy(&v, bits + y * section.dsBm.bmWidthBytes + 2 * x, 2);
    return v;
  }
};

TEST_F(DCanvasWin32Test, NewCanvasHasTheDefaultState) {
  DCanvasWin32* canvas = NewBitmap(8, 8);
  // The out values start at something other than the expected default, so a getter that writes
  // nothing fails the test.
  int32_t n = 0, d = 0, align = 0, kind = -1, width = 0, third = 0;
  int16_t pen = 0, fill = 0, pattern = -1;
  uint16_t a = 0, b = 1;
  QColor fore = Rgb(1, 1, 1), back = Rgb(1, 1, 1);
  QRect clip{};
  EXPECT_EQ(canvas->GetScale(&n, &d), 0u);
  // Several small values are checked as one number, here and further down: scale 1/1 gives 11, and
  // a clip of 8 by 8 gives 808.
  EXPECT_EQ(n * 10 + d, 11);
  canvas->GetTextAlign(&align);
  EXPECT_EQ(align, kCanvasAlignBaseline);
  canvas->GetPenStyle(&pen, &width, &third);
  EXPECT_EQ(pen, 1);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(third, 1);
  canvas->GetFillStyle(&fill, &pattern);
  EXPECT_EQ(fill, 1);
  EXPECT_EQ(pattern, 0);
  canvas->GetForeColor(&fore);
  canvas->GetBackColor(&back);
  // The four parts are unsigned bytes, so the sum is 0 only when each of them is 0: black, with a
  // clear flag.
  EXPECT_EQ(fore.red + fore.green + fore.blue + fore.flag, 0);
  EXPECT_EQ(back.red + back.green + back.blue + back.flag, 0);
  canvas->GetStateWordA(&a);
  canvas->GetStateWordB(&b);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 0);
  canvas->GetKind(&kind);
  EXPECT_EQ(kind, kCanvasBitmap);
  canvas->GetClipRect(&clip);  // follows the bounds
  EXPECT_EQ(clip.width * 100 + clip.height, 808);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 8, 1}), "WWWWWWWW\n");  // a new bitmap is white
  EXPECT_EQ(canvas->UnsupportedA(nullptr), canvasErrNotImplemented);
  EXPECT_EQ(canvas->UnsupportedB(nullptr), canvasErrNotImplemented);
  EXPECT_EQ(canvas->DrawGraphic(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(canvas->FillGradient(nullptr), generalErrInvalidParameter);
}

TEST_F(DCanvasWin32Test, InitChecksItsArgumentsAndKinds) {
  QRect bounds = {0, 0, 4, 4};
  // A glyph canvas is accepted but reports itself as a bitmap, kind 2 is refused, and a bitmap
  // canvas needs both the font manager and the host window. The reported kind is compared only
  // where Init succeeds.
  struct Case {
    int32_t kind;
    bool fonts;
    bool host;
    QRESULT result;
    int32_t reported;
  } cases[] = {
      {kCanvasWindow, true, true, 0, kCanvasWindow},
      {kCanvasGlyph, true, true, 0, kCanvasBitmap},
      {2, true, true, canvasErrNotImplemented, 0},
      {kCanvasBitmap, false, true, generalErrInvalidParameter, 0},
      {kCanvasBitmap, true, false, generalErrInvalidParameter, 0},
  };
  for (const Case& c : cases) {
    // Made directly rather than through the fixture's helpers, so it is released here, also after
    // a failed Init.
    auto* canvas = new DCanvasWin32();
    EXPECT_EQ(canvas->Init(c.kind, &bounds, c.fonts ? fonts_ : nullptr,
                           c.host ? window_ : nullptr),
              c.result)
        << c.kind;
    if (c.result == 0) {
      int32_t kind = -1;
      canvas->GetKind(&kind);
      EXPECT_EQ(kind, c.reported);
    }
    canvas->Release();
  }
}

TEST_F(DCanvasWin32Test, StatesArePushedAndPoppedWhole) {
  DCanvasWin32* canvas = NewBitmap(8, 8);
  // Restoring with nothing saved is an error and must not reset the current state; the scale is
  // read back to show that.
  EXPECT_EQ(canvas->RestoreState(), generalErrItemNotFound);
  int32_t n = 0, d = 0;
  canvas->GetScale(&n, &d);
  EXPECT_EQ(n, 1);  // the current state was kept

  VString face;
  face.SetWideZ(u"Courier New", kVStringUtf16LE);
  // The spec points to face, so setting a new name in face below also changes what the next
  // SetFont asks for.
  DFontSpec spec = {&face, 1, kFontFamilyFixedPitch, 240, 1, 0, 1.0f};
  uint8_t exact = 0;
  ASSERT_EQ(canvas->SetFont(&spec, &exact), 0u);
  SetFore(canvas, Rgb(200, 0, 0));
  int16_t dashed = 2;
  canvas->SetPenStyle(&dashed, 3, 7);
  ASSERT_EQ(canvas->SaveState(), 0u);

  // Everything set before the save is now changed, along with the scale and the clip, so a part
  // that RestoreState missed would show its new value.
  SetFore(canvas, Rgb(0, 0, 200));
  canvas->SetScale(3, 2);
  int16_t none = 0;
  canvas->SetPenStyle(&none, 1, 1);
  QRect clip = {1, 1, 2, 2};
  canvas->SetClipRect(&clip);
  face.SetWideZ(u"Arial", kVStringUtf16LE);
  spec.size = 200;
  ASSERT_EQ(canvas->SetFont(&spec, &exact), 0u);

  ASSERT_EQ(canvas->RestoreState(), 0u);
  QColor fore{};
  canvas->GetForeColor(&fore);
  EXPECT_EQ(fore.red, 200);
  canvas->GetScale(&n, &d);
  EXPECT_EQ(n * 10 + d, 11);
  int16_t pen = 0;
  int32_t width = 0, third = 0;
  canvas->GetPenStyle(&pen, &width, &third);
  // Style 2, width 3 and third value 7 read as 237; the values set after the save would read as
  // 11.
  EXPECT_EQ(pen * 100 + width * 10 + third, 237);
  canvas->GetClipRect(&clip);
  // The saved clip was the whole 8 by 8 bitmap, not the 2 by 2 rectangle set afterwards.
  EXPECT_EQ(clip.width, 8);
  VString name;
  // GetFont writes the face name through this pointer, so the spec needs a string of its own. The
  // four null arguments show that the other outputs may be left out.
  DFontSpec got = {&name, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(canvas->GetFont(&got, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(got.size, 240u);
  EXPECT_EQ(got.bold, 1);
  VString liberation;
  liberation.SetWideZ(u"Courier", kVStringUtf16LE);
  uint32_t at = 0;
  ASSERT_EQ(name.Find(liberation, 1, &at), 0u);
  EXPECT_NE(at, kVStringNotSet);  // the face the request named, as the font manager found it
}

TEST_F(DCanvasWin32Test, BoundsOfABitmapCanvas) {
  DCanvasWin32* canvas = NewBitmap(6, 4);
  canvas->SetPixel(1, 1);
  QRect same = {0, 0, 6, 4};
  // Setting the size the canvas already has keeps the bitmap. Any caller that changes the size has
  // to draw again, as the next step shows: the pixel at (1, 1) is gone.
  EXPECT_EQ(canvas->SetBounds(&same), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 1, 3, 1}), "WKW\n");  // pixels kept

  QRect larger = {0, 0, 8, 5};
  EXPECT_EQ(canvas->SetBounds(&larger), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 8, 5}),
            Rows({"WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW"}));
  QRect clip{};
  canvas->GetClipRect(&clip);
  EXPECT_EQ(clip.width * 10 + clip.height, 85);  // the clip equalled the bounds: it follows

  QRect own = {1, 1, 2, 2};
  // A clip that differs from the bounds is the caller's own and survives a resize unchanged: x 1,
  // y 1, 2 by 2 reads as 1122.
  canvas->SetClipRect(&own);
  QRect smaller = {0, 0, 4, 4};
  canvas->SetBounds(&smaller);
  canvas->GetClipRect(&clip);
  EXPECT_EQ(clip.x * 1000 + clip.y * 100 + clip.width * 10 + clip.height, 1122);
}

TEST_F(DCanvasWin32Test, BitmapBoundsWithoutPixels) {
  DCanvasWin32* canvas = NewBitmap(4, 4);
  QRect negative = {0, 0, 4, -4};
  // The refusal comes after the old bitmap has been given up, so the canvas is left without pixels
  // until usable bounds are set.
  EXPECT_EQ(canvas->SetBounds(&negative), canvasErrInvalidRect);
  EXPECT_EQ(canvas->GetBitmap(), nullptr);
  QColor row[4];
  uint32_t count = 4;
  // Without a bitmap this is an invalid parameter, not the out-of-bounds error that a wrong row or
  // column gives.
  EXPECT_EQ(canvas->ReadPixels(0, 0, &count, row), generalErrInvalidParameter);
  QRect empty = {0, 0, 0, 3};
  // A zero width is accepted, unlike a negative height, and drawing on the empty canvas then
  // succeeds without effect.
  EXPECT_EQ(canvas->SetBounds(&empty), 0u);
  QRect line = {0, 0, 3, 3};
  EXPECT_EQ(canvas->FillRect(&line, 0), 0u);  // nothing to draw on, and no failure
  QRect back = {0, 0, 2, 2};
  // Usable bounds bring the canvas back with a new white bitmap, so neither an empty nor a refused
  // rectangle is final.
  EXPECT_EQ(canvas->SetBounds(&back), 0u);
  EXPECT_EQ(Grid(canvas, back), Rows({"WW", "WW"}));
}

TEST_F(DCanvasWin32Test, ScaleAppliesToShapesButNotToTheClip) {
  DCanvasWin32* canvas = NewBitmap(8, 8);
  // With scale 1/2 the rectangle at (10, 10) of 4 by 4 becomes (5, 5) of 2 by 2. The grid starts
  // at (4, 4), so one white row and column come before the black ones.
  canvas->SetScale(1, 2);
  QRect rect = {10, 10, 4, 4};
  ASSERT_EQ(canvas->FillRect(&rect, 0), 0u);
  EXPECT_EQ(Grid(canvas, QRect{4, 4, 4, 4}), Rows({"WWWW", "WKKW", "WKKW", "WWWW"}));

  DCanvasWin32* clipped = NewBitmap(8, 8);
  clipped->SetScale(2, 1);
  QRect clip = {0, 0, 2, 2};  // device pixels; the region takes one more row and column
  clipped->SetClipRect(&clip);
  // Doubled, this rectangle covers the whole 8 by 8 bitmap, so the black area shows the clip
  // alone. Had the clip been scaled too, more than 3 rows and columns would be black.
  QRect all = {0, 0, 4, 4};
  clipped->FillRect(&all, 0);
  EXPECT_EQ(Grid(clipped, QRect{0, 0, 5, 4}), Rows({"KKKWW", "KKKWW", "KKKWW", "WWWWW"}));
}

TEST_F(DCanvasWin32Test, ScaledCoordinatesTruncateTowardZero) {
  DCanvasWin32* canvas = NewBitmap(4, 4);
  canvas->SetScale(3, 2);
  // 5 * 3 / 2 is 7.5 and becomes 7; the next line turns -7.5 into -7, where rounding down would
  // give -8.
  EXPECT_EQ(canvas->Scale(5), 7);
  EXPECT_EQ(canvas->Scale(-5), -7);
  // A negative denominator is allowed: 7 / -3 is -2.33 and becomes -2. Only the 0 below is
  // refused, since it would be a division by zero.
  canvas->SetScale(1, -3);
  EXPECT_EQ(canvas->Scale(7), -2);
  EXPECT_EQ(canvas->SetScale(1, 0), generalErrInvalidParameter);  // kept the old scale
  EXPECT_EQ(canvas->Scale(7), -2);
}

TEST_F(DCanvasWin32Test, HatchPatternsRepeatEveryFourPixels) {
  // Pattern 4 is 0 and 1 laid over each other, and 5 is the two diagonals 2 and 3 together.
  // Pattern 6 lies beyond the hatches and shows no lines.
  struct Case {
    int16_t pattern;
    std::string rows;
  } cases[] = {
      {0, Rows({"WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "BBBBBBBB"})},
      {1, Rows({"WWWBWWWB", "WWWBWWWB", "WWWBWWWB", "WWWBWWWB"})},
      {2, Rows({"WWWBWWWB", "WWBWWWBW", "WBWWWBWW", "BWWWBWWW"})},
      {3, Rows({"BWWWBWWW", "WBWWWBWW", "WWBWWWBW", "WWWBWWWB"})},
      {4, Rows({"WWWBWWWB", "WWWBWWWB", "WWWBWWWB", "BBBBBBBB"})},
      {5, Rows({"BWWBBWWB", "WBBWWBBW", "WBBWWBBW", "BWWBBWWB"})},
      {6, Rows({"WWWWWWWW", "WWWWWWWW", "WWWWWWWW", "WWWWWWWW"})},
  };
  for (const Case& c : cases) {
    // A new canvas for every pattern, so lines left by the previous one cannot show through.
    DCanvasWin32* canvas = NewBitmap(8, 8);
    SetFore(canvas, Rgb(0, 0, 255));
    SetBack(canvas, Rgb(255, 255, 255));
    int16_t style = kCanvasFillPattern;
    canvas->SetFillStyle(&style, &c.pattern);
    QRect all = {0, 0, 8, 8};
    ASSERT_EQ(canvas->FillRect(&all, 0), 0u);
    // The grid is two periods wide and starts at row 4, the beginning of the second period. For
    // pattern 0 the line falls on row 7, the last of each four.
    EXPECT_EQ(Grid(canvas, QRect{0, 4, 8, 4}), c.rows) << c.pattern;
  }
}

TEST_F(DCanvasWin32Test, PenStylesOutsideOneToFourDrawNothing) {
  for (int16_t style : {0, 5, -1}) {
    DCanvasWin32* canvas = NewBitmap(6, 1);
    canvas->SetPenStyle(&style, 1, 1);
    // A style outside the range is not an error: the call reports success and leaves the pixels as
    // they were.
    EXPECT_EQ(canvas->DrawLine(0, 0, 5, 0), 0u);
    EXPECT_EQ(Grid(canvas, QRect{0, 0, 6, 1}), "WWWWWW\n") << style;
  }
  int16_t fill = 0;  // no fill: FillRect leaves the pixels
  DCanvasWin32* canvas = NewBitmap(3, 1);
  canvas->SetFillStyle(&fill, nullptr);
  QRect all = {0, 0, 3, 1};
  EXPECT_EQ(canvas->FillRect(&all, 0), 0u);
  EXPECT_EQ(Grid(canvas, all), "WWW\n");
}

TEST_F(DCanvasWin32Test, LinesIncludeBothEndPoints) {
  DCanvasWin32* canvas = NewBitmap(12, 12);
  // From 0 to 10 is 11 pixels, the twelfth stays white. GDI's own lines stop short of the end
  // point, so the canvas has to lengthen them.
  ASSERT_EQ(canvas->DrawLine(0, 0, 10, 0), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 12, 1}), "KKKKKKKKKKKW\n");
  // Drawn upwards, so the lengthening has to go up as well: row 2, the end point, is black and row
  // 1 is white.
  ASSERT_EQ(canvas->DrawLine(0, 10, 0, 2), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 1, 1, 11}), Rows({"W", "K", "K", "K", "K", "K", "K", "K", "K",
                                                   "K", "W"}));
  DCanvasWin32* dot = NewBitmap(3, 3);
  ASSERT_EQ(dot->DrawLine(1, 1, 1, 1), 0u);  // length 0: one pixel
  EXPECT_EQ(Grid(dot, QRect{0, 0, 3, 3}), Rows({"WWW", "WKW", "WWW"}));
  DCanvasWin32* diagonal = NewBitmap(4, 4);
  // A 45-degree line is lengthened along x only: it then runs to (-1, 3) and misses (0, 3).
  ASSERT_EQ(diagonal->DrawLine(3, 0, 0, 3), 0u);
  // The lengthened line covers 4 columns in 3 rows, so row 1 takes two pixels. A change to how
  // lines are lengthened will show here first.
  EXPECT_EQ(Grid(diagonal, QRect{0, 0, 4, 4}), Rows({"WWWK", "WKKW", "KWWW", "WWWW"}));
}

TEST_F(DCanvasWin32Test, RectanglesAndTheirReservedArgument) {
  DCanvasWin32* canvas = NewBitmap(6, 5);
  // A rectangle of width 0 is framed as a line one pixel wide, and its height of 4 covers rows 0
  // to 3.
  QRect thin = {1, 0, 0, 4};
  ASSERT_EQ(canvas->FrameRect(&thin, 0), 0u);
  // A frame lies wholly inside its rectangle: columns 3 to 5 and rows 0 to 2, with the centre
  // pixel left white.
  QRect box = {3, 0, 3, 3};
  ASSERT_EQ(canvas->FrameRect(&box, 0), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 6, 5}),
            Rows({"WKWKKK", "WKWKWK", "WKWKKK", "WKWWWW", "WWWWWW"}));
  // Either call would mark row 4 if it drew anything, so the white row below shows that the
  // refusal comes before the drawing.
  QRect all = {0, 0, 6, 5};
  EXPECT_EQ(canvas->FrameRect(&all, 1), generalErrNotImplemented);
  EXPECT_EQ(canvas->FillRect(&all, 1), generalErrNotImplemented);
  EXPECT_EQ(Grid(canvas, QRect{0, 4, 6, 1}), "WWWWWW\n");  // untouched
}

TEST_F(DCanvasWin32Test, PolylinesOfNoneOrOnePoint) {
  DCanvasWin32* canvas = NewBitmap(4, 2);
  SetFore(canvas, Rgb(255, 0, 0));
  QPoint one = {2, 1};
  // With a count of 0 no point is read, so a null pointer is accepted.
  EXPECT_EQ(canvas->DrawPolyline(0, nullptr), 0u);
  EXPECT_EQ(canvas->FillPolygon(0, &one), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 4, 2}), Rows({"WWWW", "WWWW"}));
  // A single point makes a line of length 0, which still sets one pixel in the fore colour.
  EXPECT_EQ(canvas->DrawPolyline(1, &one), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 0, 4, 2}), Rows({"WWWW", "WWRW"}));
  EXPECT_EQ(canvas->DrawPolyline(-1, &one), generalErrInvalidParameter);
}

TEST_F(DCanvasWin32Test, ArcFromZeroToAQuarterRunsFromTheBottomToTheRight) {
  // One pixel larger than the rectangle, so the bottom and right ends of the arc at coordinate 100
  // are still on the bitmap.
  DCanvasWin32* canvas = NewBitmap(101, 101);
  QRect rect = {0, 0, 100, 100};
  // Angle 0 points down and angles grow counter-clockwise on the screen, so a quarter turn ends at
  // the right. Halfway lies at 50 + 50 * 0.707, about (85, 85).
  ASSERT_EQ(canvas->DrawArc(&rect, 0, M_PI / 2), 0u);
  EXPECT_TRUE(InkNear(canvas, 50, 100));  // bottom
  EXPECT_TRUE(InkNear(canvas, 100, 50));  // right end
  EXPECT_TRUE(InkNear(canvas, 85, 85));   // the quarter between them
  EXPECT_FALSE(InkNear(canvas, 15, 85));  // nothing on the other sides
  EXPECT_FALSE(InkNear(canvas, 85, 15));
  EXPECT_FALSE(InkNear(canvas, 0, 50));
}

TEST_F(DCanvasWin32Test, PiesCloseAtTheCentreAndChordsAcrossTheEnds) {
  DCanvasWin32* pie = NewBitmap(41, 41);
  QRect rect = {0, 0, 40, 40};
  // The pie adds the two radii from the centre (20, 20) to the ends of the arc; the points checked
  // below lie halfway along them.
  ASSERT_EQ(pie->FramePie(&rect, 0, M_PI / 2), 0u);
  EXPECT_TRUE(InkNear(pie, 20, 30));  // on the radius from the centre down
  EXPECT_TRUE(InkNear(pie, 30, 20));  // on the radius to the right
  EXPECT_FALSE(InkNear(pie, 10, 10));
  DCanvasWin32* chord = NewBitmap(41, 41);
  // The ends are given as points instead of angles. The straight line between them has x + y = 59,
  // which passes within a pixel of (30, 30) and far from the centre.
  QPoint first = {39, 20}, second = {20, 39};
  ASSERT_EQ(chord->FrameChordToPoints(&rect, &first, &second), 0u);
  EXPECT_TRUE(InkNear(chord, 30, 30));  // the chord from the right end to the bottom
  EXPECT_FALSE(InkNear(chord, 22, 22));  // not through the centre
}

TEST_F(DCanvasWin32Test, CurvesOfAbsurdRectanglesAreRefusedNotAllocated) {
  DCanvasWin32* canvas = NewBitmap(4, 4);
  // 2000000000 still fits in 32 bits, so the size reaches the canvas unchanged and the refusal is
  // about the memory such a curve would need.
  QRect huge = {0, 0, 2000000000, 2000000000};
  EXPECT_EQ(canvas->DrawArc(&huge, 0, 6.0), canvasErrMemoryError);
  // Negative width and height are not an error for a curve, whereas SetBounds refuses a negative
  // height.
  QRect inside_out = {10, 10, -30, -30};
  EXPECT_EQ(canvas->FillPie(&inside_out, 0, 1.0), 0u);
  // The rectangle is the huge one again, yet the answer is an invalid parameter: the angle is
  // judged before the size.
  EXPECT_EQ(canvas->DrawArc(&huge, NAN, 1.0), generalErrInvalidParameter);
}

TEST_F(DCanvasWin32Test, BezierOfEqualPointsAndItsRounding) {
  DCanvasWin32* canvas = NewBitmap(12, 3);
  QPoint same[] = {{4, 1}, {4, 1}, {4, 1}, {4, 1}};
  // Four equal points must succeed. Whatever this leaves at (4, 1) is covered by the straight
  // curve drawn next, so the grid below is not affected by it.
  EXPECT_EQ(canvas->DrawBezier(same), 0u);
  QPoint straight[] = {{0, 1}, {3, 1}, {7, 1}, {10, 1}};
  ASSERT_EQ(canvas->DrawBezier(straight), 0u);
  EXPECT_EQ(Grid(canvas, QRect{0, 1, 12, 1}), "KKKKKKKKKKWW\n");  // the polyline's last pixel is left out
}

TEST_F(DCanvasWin32Test, GetPixelOutsideTheBitmapIsRefused) {
  DCanvasWin32* canvas = NewBitmap(4, 4);
  QColor c{};
  // Column 4 is the first one past the right edge of a bitmap 4 wide.
  EXPECT_EQ(canvas->GetPixel(4, 0, &c), canvasErrInvalidParameter);
  EXPECT_EQ(canvas->GetPixel(0, 0, nullptr), generalErrInvalidParameter);
  SetFore(canvas, Rgb(255, 0, 0));
  QPoint p = {3, 3};
  ASSERT_EQ(canvas->SetPixelAt(&p), 0u);
  ASSERT_EQ(canvas->GetPixelAt(&p, &c), 0u);
  // Full red comes back as 248, which is the 5-bit value 31 times 8. ReadPixels differs: it widens
  // channels to the full byte.
  EXPECT_EQ(c.red * 1000000 + c.green * 1000 + c.blue, 248000000);
}

TEST_F(DCanvasWin32Test, PixelRowsConvertFiveSixFive) {
  DCanvasWin32* canvas = NewBitmap(8, 2);
  // Red 255 keeps its top 5 bits (0xF800), green 128 its top 6 (32 shifted to 0x0400) and blue 8
  // its top 5 (1), together 0xFC01.
  EXPECT_EQ(platformlib::PackPixel565(QColor{0, 255, 128, 8}), 0xFC01);
  // Each channel read back from its own bits, expanded to the full byte.
  const struct {
    uint16_t pixel;
    uint32_t rgb;
  } unpacked[] = {
      {0xFFFF, 255255255}, {0xF800, 255000000}, {0x07E0, 255000}, {0x001F, 255},
      {0x0000, 0},         {0x8410, 132130132}, {0xFC01, 255130008},
  };
  // The high bits of a channel are repeated in its low end. In 0x8410 red is 16, giving 16 * 8 +
  // 16 / 4 = 132, and green is 32, giving 32 * 4 + 32 / 16 = 130.
  for (const auto& u : unpacked) {
    const QColor c = platformlib::UnpackPixel565(u.pixel);
    EXPECT_EQ(c.flag, 0);
    EXPECT_EQ(c.red * 1000000u + c.green * 1000u + c.blue, u.rgb) << std::hex << u.pixel;
    // Packing the widened colour gives back the same 16 bits, so a row can be read and written
    // again without drifting.
    EXPECT_EQ(platformlib::PackPixel565(c), u.pixel) << std::hex << u.pixel;
  }

  QColor row[3] = {{0, 255, 128, 8}, {255, 0, 0, 255}, {0, 0, 0, 0}};
  // WritePixels and ReadPixels take the row first and then the column, the reverse of RawPixel and
  // GetPixel: this writes from x = 5 on row 1.
  ASSERT_EQ(canvas->WritePixels(1, 5, 3, row), 0u);
  EXPECT_EQ(RawPixel(canvas, 5, 1), 0xFC01);
  EXPECT_EQ(RawPixel(canvas, 6, 1), 0x001F);  // the flag byte is ignored
  QColor back[10];
  // The count goes both ways: room for 10 on entry, and on return the 3 pixels in columns 5 to 7.
  uint32_t count = 10;
  ASSERT_EQ(canvas->ReadPixels(1, 5, &count, back), 0u);
  EXPECT_EQ(count, 3u);  // cut at the right edge
  EXPECT_EQ(back[0].red * 1000000 + back[0].green * 1000 + back[0].blue, 255130008);
  EXPECT_EQ(back[1].flag, 0);

  // Set again because the read above changed it. The three calls below miss by row 2 of a bitmap 2
  // high, by column -1 and by column 8.
  count = 1;
  EXPECT_EQ(canvas->ReadPixels(2, 0, &count, back), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->ReadPixels(0, -1, &count, back), graphicsErrOutOfBounds);
  EXPECT_EQ(canvas->WritePixels(0, 8, 1, row), graphicsErrOutOfBounds);
  // Access by rows needs a bitmap's memory, so a window canvas refuses both directions.
  DCanvasWin32* window = NewCanvas(kCanvasWindow, QRect{0, 0, 8, 8});
  EXPECT_EQ(window->ReadPixels(0, 0, &count, back), canvasErrNotImplemented);
  EXPECT_EQ(window->WritePixels(0, 0, 1, row), canvasErrNotImplemented);
}

TEST_F(DCanvasWin32Test, BlitsCopyBetweenCanvasesAndWithinOne) {
  DCanvasWin32* source = NewBitmap(4, 4);
  DCanvasWin32* target = NewBitmap(4, 4);
  SetFore(source, Rgb(255, 0, 0));
  QRect corner = {0, 0, 2, 2};
  source->FillRect(&corner, 0);
  QRect from = {0, 0, 2, 2};
  QPoint to = {1, 2};
  ASSERT_EQ(target->BlitFrom(source, &from, &to), 0u);
  EXPECT_EQ(Grid(target, QRect{0, 0, 4, 4}), Rows({"WWWW", "WWWW", "WRRW", "WRRW"}));
  QPoint within = {2, 0};
  // A null source means the canvas itself, so the red corner is copied to its right.
  ASSERT_EQ(source->BlitFrom(nullptr, &from, &within), 0u);
  EXPECT_EQ(Grid(source, QRect{0, 0, 4, 4}), Rows({"RRRR", "RRRR", "WWWW", "WWWW"}));
  // Scale 2 turns the 1 by 1 source into 2 by 2 pixels and the target point (1, 1) into (2, 2).
  source->SetScale(2, 1);
  QRect half = {0, 0, 1, 1};
  QPoint bottom = {1, 1};
  ASSERT_EQ(source->BlitFrom(nullptr, &half, &bottom), 0u);  // both scaled
  EXPECT_EQ(Grid(source, QRect{0, 2, 4, 2}), Rows({"WWRR", "WWRR"}));
}

// A new bitmap's rows take their white when first drawn on or read: whatever reads them, by
// rows, by a blit from it or within it, through its context or its section, finds white where
// nothing was drawn.
TEST_F(DCanvasWin32Test, ANewBitmapIsWhiteWhereverItIsFirstReadOrDrawn) {
  DCanvasWin32* canvas = NewBitmap(6, 8);
  DCanvasWin32* target = NewBitmap(6, 8);
  SetFore(canvas, Rgb(255, 0, 0));
  QRect band = {1, 2, 3, 2};
  ASSERT_EQ(canvas->FillRect(&band, 0), 0u);  // the rest of its rows stays white
  // The target is painted black first, so any white found in it afterwards must have come from the
  // source.
  SetFore(target, Rgb(0, 0, 0));
  QRect all = {0, 0, 6, 8};
  ASSERT_EQ(target->FillRect(&all, 0), 0u);
  QRect from = {0, 1, 6, 4};  // rows 1 and 4 not drawn on before
  QPoint to = {0, 4};
  // Source rows 1 to 4 land on target rows 4 to 7: a white row, the two rows of the band, and
  // another white row.
  ASSERT_EQ(target->BlitFrom(canvas, &from, &to), 0u);
  EXPECT_EQ(Grid(target, all),
            Rows({"KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK", "WWWWWW", "WRRRWW", "WRRRWW", "WWWWWW"}));
  QRect low = {0, 5, 6, 2};
  QPoint top = {0, 0};
  ASSERT_EQ(canvas->BlitFrom(nullptr, &low, &top), 0u);  // within, from rows not drawn on
  HDC dc = nullptr;
  ASSERT_EQ(canvas->LockDC(&dc), 0u);
  const COLORREF white = GetPixel(dc, 5, 2);  // beside the band: white in 5-6-5
  // A 5-bit channel at its maximum may be reported as 248 or as 255, depending on how it is
  // widened, so the sum is only bounded from below.
  EXPECT_GE(GetRValue(white) + GetGValue(white) + GetBValue(white), 3 * 248);
  EXPECT_EQ(GetPixel(dc, 5, 7), white);
  EXPECT_EQ(GetPixel(dc, 2, 6), white);
  // Inside the red band green is 0, so the white fill did not run over what had been drawn.
  EXPECT_EQ(GetGValue(GetPixel(dc, 2, 3)), 0);
  canvas->UnlockDC();
  EXPECT_EQ(RawPixel(canvas, 0, 6), 0xFFFF);
  EXPECT_EQ(RawPixel(canvas, 1, 2), 0xF800);
  EXPECT_EQ(Grid(canvas, all),
            Rows({"WWWWWW", "WWWWWW", "WRRRWW", "WRRRWW", "WWWWWW", "WWWWWW", "WWWWWW", "WWWWWW"}));
  // A section handed out is white all through, before anything is drawn.
  DCanvasWin32* fresh = NewBitmap(6, 8);
  // Nothing has been drawn or read before the bitmap handle is taken, so handing out the section
  // has to bring the white with it.
  for (int y = 0; y < 8; ++y) EXPECT_EQ(RawPixel(fresh, 5, y), 0xFFFF) << y;
}

TEST_F(DCanvasWin32Test, NestedLocksKeepTheOutermostContext) {
  DCanvasWin32* canvas = NewCanvas(kCanvasWindow, QRect{0, 0, 8, 8});
  HDC outer = nullptr, inner = nullptr;
  ASSERT_EQ(canvas->LockDC(&outer), 0u);
  EXPECT_EQ(canvas->DrawLine(0, 0, 3, 0), 0u);  // locks and unlocks inside the caller's lock
  // A second lock returns the same context and adds a level; the context is given up only at the
  // last matching unlock.
  ASSERT_EQ(canvas->LockDC(&inner), 0u);
  EXPECT_EQ(inner, outer);
  canvas->UnlockDC();
  EXPECT_EQ(GetPixel(outer, 0, 0), RGB(0, 0, 0));  // still the caller's context
  canvas->UnlockDC();
  EXPECT_EQ(canvas->UnlockDC(), 0u);  // unbalanced: nothing
}

}  // namespace

namespace {

// A memory context over a white 5-6-5 section, standing for a context a caller hands over.
struct OutsideContext {
  OutsideContext() {
    platformlib::Section565Info info = platformlib::MakeSection565Info(8, 4);
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                              DIB_RGB_COLORS, &bits, nullptr, 0);
    // 8 by 4 pixels of 2 bytes. With every byte 0xFF each pixel is 0xFFFF, which is white.
    std::memset(bits, 0xFF, 8 * 4 * 2);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~OutsideContext() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint16_t Pixel(int x, int y) const {
    uint16_t v;
    // A row of 8 pixels takes 16 bytes, so pixel (3, 1) is read from byte 22.
    std::memcpy(&v, static_cast<uint8_t*>(bits) + y * 16 + 2 * x, 2);
    return v;
  }
  HBITMAP bitmap;
  void* bits = nullptr;
  HDC dc;
  HGDIOBJ old;
};

TEST_F(DCanvasWin32Test, AWindowCanvasDrawsIntoAnAttachedContextAndKeepsIt) {
  DCanvasWin32* canvas = NewCanvas(kCanvasWindow, QRect{0, 0, 8, 4});
  OutsideContext outside;
  EXPECT_EQ(canvas->AttachDC(nullptr, 0), generalErrInvalidParameter);
  // From here on the canvas draws into this context, but it still belongs to the caller: neither
  // unlocking nor detaching may release it.
  ASSERT_EQ(canvas->AttachDC(outside.dc, 0), 0u);
  ASSERT_EQ(canvas->DrawLine(0, 1, 3, 1), 0u);
  // The line's end point (3, 1) is drawn and the next pixel is not, the same rule as on a bitmap
  // canvas.
  EXPECT_EQ(outside.Pixel(3, 1), 0x0000);
  EXPECT_EQ(outside.Pixel(4, 1), 0xFFFF);
  HDC locked = nullptr;
  ASSERT_EQ(canvas->LockDC(&locked), 0u);
  EXPECT_EQ(locked, outside.dc);
  canvas->UnlockDC();
  EXPECT_EQ(GetObjectType(outside.dc), static_cast<DWORD>(OBJ_MEMDC));  // not released
  ASSERT_EQ(canvas->DetachDC(), 0u);
  ASSERT_EQ(canvas->LockDC(&locked), 0u);
  EXPECT_NE(locked, outside.dc);  // the window's own context again
  canvas->UnlockDC();
}

// Each operation puts on the context only the parts of the state it needs, and every one of
// them leaves a caller's context as it found it: its colours, background mode, alignment,
// pen, brush and font; the same inside a lock the caller holds, where the lock's own
// selections stay usable.
TEST_F(DCanvasWin32Test, EveryOperationLeavesAnAttachedContextAsItFoundIt) {
  DCanvasWin32* canvas = NewCanvas(kCanvasWindow, QRect{0, 0, 8, 4});
  DCanvasWin32* source = NewBitmap(8, 4);
  OutsideContext outside;
  ASSERT_EQ(canvas->AttachDC(outside.dc, 0), 0u);
  VString face;
  face.SetWideZ(u"Arial", kVStringUtf16LE);
  DFontSpec spec = {&face, 1, kFontFamilySansSerif, 80, 0, 0, 1.0f};
  uint8_t exact = 0;
  ASSERT_EQ(canvas->SetFont(&spec, &exact), 0u);
  SetFore(canvas, QColor{0, 200, 10, 10});
  SetBack(canvas, QColor{0, 10, 10, 200});
  // The pen, brush, font and colours of the caller differ from those of the canvas, so an
  // operation that leaves its own behind is noticed.
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
  LOGFONTW logical{};
  logical.lfHeight = 11;
  HFONT font = CreateFontIndirectW(&logical);
  HGDIOBJ old_pen = SelectObject(outside.dc, pen);
  HGDIOBJ old_brush = SelectObject(outside.dc, brush);
  HGDIOBJ old_font = SelectObject(outside.dc, font);
  SetTextColor(outside.dc, RGB(7, 8, 9));
  SetBkColor(outside.dc, RGB(10, 11, 12));
  SetBkMode(outside.dc, OPAQUE);
  ::SetTextAlign(outside.dc, TA_CENTER | TA_BOTTOM);
  struct Seen {
    COLORREF text, back;
    int mode;
    UINT align;
    HGDIOBJ pen, brush, font;
    // The defaulted comparison covers all the fields, so a field added to Seen is checked without
    // further code.
    bool operator==(const Seen&) const = default;
  };
  auto seen = [](HDC dc) {
    return Seen{GetTextColor(dc), GetBkColor(dc), GetBkMode(dc), ::GetTextAlign(dc),
                GetCurrentObject(dc, OBJ_PEN), GetCurrentObject(dc, OBJ_BRUSH),
                GetCurrentObject(dc, OBJ_FONT)};
  };
  const Seen before = seen(outside.dc);
  struct Operation {
    const char* name;
    std::function<QRESULT()> run;
  };
  const QRect all{0, 0, 8, 4};
  const QPoint origin{0, 0}, pen_at{1, 3};
  const std::vector<Operation> operations = {
      {"measure", [&] { int32_t w = 0; return canvas->MeasureChar(u'W', &w); }},
      {"plain measure", [&] { int32_t w = 0; return canvas->MeasureCharPlain(u'W', &w); }},
      {"draw", [&] { return canvas->DrawCharAt(u'W', &pen_at); }},
      {"plain draw", [&] { return canvas->DrawCharPlain(u'W', &pen_at); }},
      {"blit", [&] { return canvas->BlitFrom(source, &all, &origin); }},
      {"fill", [&] { return canvas->FillRect(&all, 0); }},
      {"line", [&] { return canvas->DrawLine(0, 0, 5, 2); }},
      {"pixel", [&] { return canvas->SetPixel(2, 2); }},
  };
  // Every operation runs twice: with no lock held, where it must put back the caller's state
  // itself, and then inside a lock.
  for (const Operation& op : operations) {
    SCOPED_TRACE(op.name);
    ASSERT_EQ(op.run(), 0u);
    EXPECT_TRUE(seen(outside.dc) == before);
    HDC dc = nullptr;
    ASSERT_EQ(canvas->LockDC(&dc), 0u);
    // Taken after LockDC, which may put selections of its own on the context; this, not the
    // caller's state, is the measure for the locked run.
    const Seen locked = seen(dc);
    ASSERT_EQ(op.run(), 0u);
    const Seen after = seen(dc);
    EXPECT_EQ(after.text, locked.text);
    EXPECT_EQ(after.mode, locked.mode);
    EXPECT_EQ(after.align, locked.align);
    // Handles are checked by type, not by value: inside the lock an operation may leave another
    // pen, brush or font selected, but it has to be one that still exists. GetObjectType gives 0
    // for a deleted handle.
    EXPECT_EQ(GetObjectType(after.pen), static_cast<DWORD>(OBJ_PEN));
    EXPECT_EQ(GetObjectType(after.brush), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_EQ(GetObjectType(after.font), static_cast<DWORD>(OBJ_FONT));
    canvas->UnlockDC();
    // The outermost unlock must bring back the caller's selections, whatever the operation changed
    // while the lock was held.
    EXPECT_TRUE(seen(outside.dc) == before);
  }
  // Detached first, so the canvas no longer uses the context while the caller's old objects go
  // back. The pen, brush and font must be deselected before they can be deleted.
  ASSERT_EQ(canvas->DetachDC(), 0u);
  SelectObject(outside.dc, old_pen);
  SelectObject(outside.dc, old_brush);
  SelectObject(outside.dc, old_font);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(font);
}

TEST_F(DCanvasWin32Test, StateChangesWhileLockedReachTheContext) {
  DCanvasWin32* canvas = NewBitmap(8, 8);
  VString face;
  face.SetWideZ(u"Arial", kVStringUtf16LE);
  DFontSpec spec = {&face, 1, kFontFamilySansSerif, 240, 0, 0, 1.0f};
  uint8_t exact = 0;
  ASSERT_EQ(canvas->SetFont(&spec, &exact), 0u);
  HDC dc = nullptr;
  // The lock puts the canvas's state on the context; the setters called after it must change both
  // the canvas and the context that is already out.
  ASSERT_EQ(canvas->LockDC(&dc), 0u);
  EXPECT_EQ(::GetTextAlign(dc), static_cast<UINT>(TA_BASELINE));
  canvas->SetTextAlign(kCanvasAlignTopLeft);
  EXPECT_EQ(::GetTextAlign(dc), static_cast<UINT>(TA_TOP | TA_LEFT));
  HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT);
  EXPECT_NE(font, GetStockObject(SYSTEM_FONT));
  // Releasing the font under the lock has to select the stock font, or the context would keep a
  // font that the canvas no longer holds.
  ASSERT_EQ(canvas->ReleaseFont(), 0u);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  canvas->UnlockDC();
}

}  // namespace

namespace {

// Coordinates at the ends of the 32-bit range draw what falls on the bitmap, without overflow
// (the sanitizer build checks the arithmetic).
TEST_F(DCanvasWin32Test, CoordinatesAtTheEndsOfTheRange) {
  DCanvasWin32* canvas = NewBitmap(8, 8);
  const int32_t big = INT32_MAX, small = INT32_MIN;
  // In the first and second rectangles x plus width is INT32_MAX * 2 and -1; in the last, x plus
  // width falls below INT32_MIN. Sums like these need more than 32 bits or a check beforehand.
  QRect rects[] = {{big, big, big, big}, {small, small, big, big}, {0, 0, big, big},
                   {small, 0, -1, big}};
  for (const QRect& r : rects) {
    // The results of these calls are not compared, since a refusal is as good as a drawing here;
    // what matters is that each one returns.
    canvas->FrameRect(&r, 0);
    canvas->FillRect(&r, 0);
    canvas->FrameEllipse(&r);
    canvas->DrawArc(&r, 0, 1);
    QPoint p = {big, small};
    canvas->FillChordToPoints(&r, &p, &p);
  }
  // The line includes its end point, so lengthening it goes one past INT32_MAX.
  EXPECT_EQ(canvas->DrawLine(0, 0, big, 0), 0u);
  // The distance between the ends is 4294967295, which does not fit in a signed 32-bit value.
  EXPECT_EQ(canvas->DrawLine(big, big, small, small), 0u);
  QPoint curve[] = {{small, small}, {big, big}, {small, big}, {big, small}};
  EXPECT_EQ(canvas->DrawBezier(curve), 0u);
  // The clip is far off the bitmap, and the region takes one more row and column than its
  // rectangle, so its far edge lies beyond the range too.
  QRect clip = {big, big, big, big};
  canvas->SetClipRect(&clip);
  EXPECT_EQ(canvas->DrawLine(0, 0, 1, 1), 0u);
  // Scaling 3 by INT32_MAX gives 6442450941, so the product has to be formed in a wider type
  // before it is brought back into range.
  canvas->SetScale(big, 1);
  EXPECT_EQ(canvas->DrawLine(3, 3, 4, 4), 0u);
}

}  // namespace
