// Pixel-exact drawing: lines, pens, rectangles, polygons, ellipses and rounded rectangles on
// small 5-6-5 sections, against grids worked out from the platform's pixel rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Host.h"
#include "host/tests/GdiTesting.h"

namespace {

// Selects a new pen for the length of a scope. Declare it after the canvas whose context it uses:
// locals are destroyed in reverse order, so the context still exists when the destructor puts the
// old pen back.
struct Pen {
  Pen(HDC dc, int style, int width, COLORREF color) : dc(dc) {
    pen = CreatePen(style, width, color);
    old = SelectObject(dc, pen);
  }
  ~Pen() {
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // context.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  HDC dc;
  HPEN pen;
  HGDIOBJ old;
};

// The same scope guard for a brush made by the caller. It takes ownership and deletes the brush at
// the end, so stock brushes are selected directly instead.
struct Brush {
  Brush(HDC dc, HBRUSH b) : dc(dc), brush(b) { old = SelectObject(dc, brush); }
  ~Brush() {
    SelectObject(dc, old);
    DeleteObject(brush);
  }
  HDC dc;
  HBRUSH brush;
  HGDIOBJ old;
};

// One line to draw and the picture it must leave: a string for each row from the top, a letter for
// each pixel, W for the white ground and K for black.
struct LineCase {
  const char* name;
  POINT from;
  POINT to;
  std::vector<std::string> expected;
};

// One-pixel lines leave out the end point; the minor axis rounds to the nearest pixel and a
// tie goes to the smaller coordinate, whichever way the line runs.
TEST(GdiDrawTest, ThinLinesStepAlongTheMajorAxisWithoutTheEndPoint) {
  // In "tie down" y is half of x: x = 1 gives 0.5 and goes to row 0, x = 3 gives 1.5 and goes to
  // row 1, and x = 4 is the end point, left out. "tie up" runs back over the same points and
  // rounds them the same way, but now (4, 2) is drawn and (0, 0) is not.
  const LineCase cases[] = {
      {"horizontal", {0, 1}, {4, 1}, {"WWWWW", "KKKKW", "WWWWW"}},
      {"leftwards", {4, 1}, {0, 1}, {"WWWWW", "WKKKK", "WWWWW"}},
      {"vertical", {2, 0}, {2, 3}, {"WWKWW", "WWKWW", "WWKWW"}},
      {"diagonal", {0, 0}, {3, 3}, {"KWWWW", "WKWWW", "WWKWW"}},
      {"tie down", {0, 0}, {4, 2}, {"KKWWW", "WWKKW", "WWWWW"}},
      {"tie up", {4, 2}, {0, 0}, {"WKWWW", "WWKKW", "WWWWK"}},
      {"zero length", {2, 1}, {2, 1}, {"WWWWW", "WWWWW", "WWWWW"}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas canvas(5, 3);
    MoveToEx(canvas.dc, c.from.x, c.from.y, nullptr);
    EXPECT_TRUE(LineTo(canvas.dc, c.to.x, c.to.y));
    canvas.Expect(c.expected);
    POINT now;
    // This move is made only for its last argument, which receives the position before the move.
    // LineTo must have left that at the end point, even though the end pixel itself is not drawn.
    MoveToEx(canvas.dc, 0, 0, &now);
    EXPECT_EQ(now.x, c.to.x);
    EXPECT_EQ(now.y, c.to.y);
  }
}

// Each segment leaves out its own end point and the next one draws it as its start, so the corners
// come out once and only the last point, (0, 3), stays white.
TEST(GdiDrawTest, PolylineJoinsSegmentsAndDrawsEachCornerOnce) {
  GdiCanvas canvas(5, 4);
  Pen pen(canvas.dc, PS_SOLID, 1, RGB(0, 0, 0));
  // The result is NOT (pen XOR pixel). With a black pen, white 0xFFFF becomes 0x0000 on the first
  // pass and 0xFFFF again on a second.
  SetROP2(canvas.dc, R2_NOTXORPEN);  // a pixel drawn twice would come back white
  POINT path[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  EXPECT_TRUE(Polyline(canvas.dc, path, 4));
  canvas.Expect({"KKKKW", "WWWKW", "WWWKW", "WKKKW"});
  // A single point makes no segment, so the call must fail.
  EXPECT_FALSE(Polyline(canvas.dc, path, 1));
}

// The line covers pixels 0 to 29: a dash of 18, a gap of 6, then the first 6 pixels of the next
// dash. Pixel 30 is the end point and stays white.
TEST(GdiDrawTest, DashedPenLeavesGapsOrFillsThemWithTheBackground) {
  // PS_DASH: 18 pixels on, 6 off.
  std::string on(18, 'K'), gap(6, 'W'), rest(6, 'K');
  {
    GdiCanvas canvas(31, 1);
    Pen pen(canvas.dc, PS_DASH, 1, RGB(0, 0, 0));
    // In this mode the gap pixels keep what was there, here white. The next block sets OPAQUE, and
    // the gap then takes the background colour, red.
    SetBkMode(canvas.dc, TRANSPARENT);
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 30, 0);
    canvas.Expect({on + gap + rest + "W"});
  }
  {
    GdiCanvas canvas(31, 1);
    Pen pen(canvas.dc, PS_DASH, 1, RGB(0, 0, 0));
    SetBkMode(canvas.dc, OPAQUE);
    SetBkColor(canvas.dc, RGB(255, 0, 0));
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 30, 0);
    canvas.Expect({on + std::string(6, 'R') + rest + "W"});
  }
  {
    // A wider dashed pen draws solid.
    GdiCanvas canvas(6, 3);
    Pen pen(canvas.dc, PS_DASH, 2, RGB(0, 0, 0));
    MoveToEx(canvas.dc, 1, 1, nullptr);
    LineTo(canvas.dc, 4, 1);
    canvas.Expect({"KKKKKW", "KKKKKW", "WWWWWW"});
  }
}

// Wide pens cover the pixels whose centres lie nearer than half the width to the line, which
// runs through pixel centres for odd widths and along pixel corners for even ones; the ends
// are round and included.
TEST(GdiDrawTest, WidePensCoverHalfTheirWidthEachSideWithRoundEnds) {
  {
    GdiCanvas canvas(8, 5);
    // Half the width is 1.5. The pixel diagonal to an end point is about 1.41 away and so still
    // covered, which is why the round ends look square at this width.
    Pen pen(canvas.dc, PS_SOLID, 3, RGB(0, 0, 0));
    MoveToEx(canvas.dc, 1, 2, nullptr);
    LineTo(canvas.dc, 5, 2);
    canvas.Expect({"WWWWWWWW", "KKKKKKKW", "KKKKKKKW", "KKKKKKKW", "WWWWWWWW"});
  }
  {
    GdiCanvas canvas(8, 5);
    // The even width puts the line on the corner between pixels, at y = 2.0, so a reach of 1
    // covers rows 1 and 2 and columns 1 to 5.
    Pen pen(canvas.dc, PS_SOLID, 2, RGB(0, 0, 0));
    MoveToEx(canvas.dc, 2, 2, nullptr);
    LineTo(canvas.dc, 5, 2);
    canvas.Expect({"WWWWWWWW", "WKKKKKWW", "WKKKKKWW", "WWWWWWWW", "WWWWWWWW"});
  }
  {
    GdiCanvas canvas(7, 7);
    // The reach is 2.5 pixels. An offset of (2, 1) is about 2.24 away and covered, while (2, 2) is
    // about 2.83 away and not, so the dot loses its four corners.
    Pen pen(canvas.dc, PS_SOLID, 5, RGB(0, 0, 0));
    MoveToEx(canvas.dc, 3, 3, nullptr);
    LineTo(canvas.dc, 3, 3);  // a dot: the round end alone
    canvas.Expect({"WWWWWWW", "WWKKKWW", "WKKKKKW", "WKKKKKW", "WKKKKKW", "WWKKKWW", "WWWWWWW"});
  }
}

// The call still reports success when the pen has nothing to draw.
TEST(GdiDrawTest, NullPenDrawsNoLine) {
  GdiCanvas canvas(4, 1);
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  MoveToEx(canvas.dc, 0, 0, nullptr);
  EXPECT_TRUE(LineTo(canvas.dc, 4, 0));
  canvas.Expect({"WWWW"});
}

struct ShapeCase {
  const char* name;
  bool pen;  // black one-pixel pen, else the null pen; the brush is red
  std::vector<std::string> expected;
};

// The right and bottom coordinates are exclusive, so (1, 1)-(5, 4) covers columns 1 to 4 and rows
// 1 to 3. Without a pen the fill also gives up the last column and row, leaving columns 1 to 3 and
// rows 1 and 2.
TEST(GdiDrawTest, RectangleFramesInsideAndFillsOnePixelShortWithoutPen) {
  const ShapeCase cases[] = {
      {"pen", true, {"WWWWWW", "WKKKKW", "WKRRKW", "WKKKKW", "WWWWWW"}},
      {"null pen", false, {"WWWWWW", "WRRRWW", "WRRRWW", "WWWWWW", "WWWWWW"}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas canvas(6, 5);
    Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
    if (!c.pen) SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Rectangle(canvas.dc, 1, 1, 5, 4));
    canvas.Expect(c.expected);
  }
  {
    // Corners given the other way round are ordered; the null brush leaves the inside.
    GdiCanvas canvas(6, 5);
    SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
    EXPECT_TRUE(Rectangle(canvas.dc, 5, 4, 1, 1));
    canvas.Expect({"WWWWWW", "WKKKKW", "WKWWKW", "WKKKKW", "WWWWWW"});
  }
}

// A one-pixel outline would lie on columns and rows 2 and 8. The pen of 3 adds a pixel on either
// side, covering 1 to 3 and 7 to 9, and leaves 4 to 6 for the brush.
TEST(GdiDrawTest, WidePenRectangleIsCentredOnTheOutline) {
  GdiCanvas canvas(11, 11);
  Pen pen(canvas.dc, PS_SOLID, 3, RGB(0, 0, 0));
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  Rectangle(canvas.dc, 2, 2, 9, 9);
  canvas.Expect({
      "WWWWWWWWWWW",
      "WKKKKKKKKKW",
      "WKKKKKKKKKW",
      "WKKKKKKKKKW",
      "WKKKRRRKKKW",
      "WKKKRRRKKKW",
      "WKKKRRRKKKW",
      "WKKKKKKKKKW",
      "WKKKKKKKKKW",
      "WKKKKKKKKKW",
      "WWWWWWWWWWW",
  });
}

// The rectangle covers 1 to 6 each way. The frame grows inwards only, taking 1, 2, 5 and 6, where
// a centred pen would spread past the box.
TEST(GdiDrawTest, InsideFramePenStaysInsideTheRectangle) {
  GdiCanvas canvas(8, 8);
  Pen pen(canvas.dc, PS_INSIDEFRAME, 2, RGB(0, 0, 0));
  SelectObject(canvas.dc, GetStockObject(NULL_BRUSH));
  Rectangle(canvas.dc, 1, 1, 7, 7);
  canvas.Expect({
      "WWWWWWWW",
      "WKKKKKKW",
      "WKKKKKKW",
      "WKKWWKKW",
      "WKKWWKKW",
      "WKKKKKKW",
      "WKKKKKKW",
      "WWWWWWWW",
  });
}

// With the pen the radius is 2.5 about (2.5, 2.5): the centre of pixel (0, 0) is about 2.83 away
// and outside, that of (1, 0) about 2.24 away and inside. Without a pen the box shrinks by one
// each way, to a radius of 2 about (2, 2).
TEST(GdiDrawTest, EllipseSamplesPixelCentresInsideItsBox) {
  const ShapeCase cases[] = {
      {"pen", true, {"WKKKW", "KRRRK", "KRRRK", "KRRRK", "WKKKW"}},
      {"null pen", false, {"WRRWW", "RRRRW", "RRRRW", "WRRWW", "WWWWW"}},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas canvas(5, 5);
    Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
    if (!c.pen) SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Ellipse(canvas.dc, 0, 0, 5, 5));
    canvas.Expect(c.expected);
  }
}

TEST(GdiDrawTest, WidePenEllipseIsCentredOnTheEdgePixels) {
  GdiCanvas canvas(15, 15);
  Pen pen(canvas.dc, PS_SOLID, 3, RGB(0, 0, 0));
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  Ellipse(canvas.dc, 2, 2, 13, 13);
  // The one-pixel outline's middle pixels are columns and rows 2 and 12; the pen covers one
  // pixel either side of them.
  std::vector<std::string> grid = canvas.Grid();
  EXPECT_EQ(grid[7], "WKKKRRRRRRRKKKW");
  std::string column;
  for (const std::string& row : grid) column += row[7];
  EXPECT_EQ(column, "WKKKRRRRRRRKKKW");
  // Only the middle row and column are compared with fixed strings. The rest of the ring is held
  // to symmetry, left to right and top to bottom.
  for (int y = 0; y < 15; ++y) {
    std::string mirrored(grid[y].rbegin(), grid[y].rend());
    EXPECT_EQ(grid[y], mirrored) << y;
    EXPECT_EQ(grid[y], grid[14 - y]) << y;
  }
}

TEST(GdiDrawTest, RoundRectCutsItsCornersWithQuarterEllipses) {
  GdiCanvas canvas(7, 6);
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  EXPECT_TRUE(RoundRect(canvas.dc, 0, 0, 7, 6, 4, 4));
  canvas.Expect({
      "WKKKKKW",
      "KRRRRRK",
      "KRRRRRK",
      "KRRRRRK",
      "KRRRRRK",
      "WKKKKKW",
  });
}

struct PolygonCase {
  const char* name;
  std::vector<POINT> points;
  int mode;
  std::vector<std::string> expected;
};

// Pixel positions inside the polygon are filled, those on a left edge included and those on a
// right or bottom edge left out.
TEST(GdiDrawTest, PolygonFillRules) {
  // The same square traced twice in one direction: a point inside has winding number 2. That is
  // even, hence outside for ALTERNATE, and not zero, hence inside for WINDING.
  const std::vector<POINT> twice = {{1, 1}, {5, 1}, {5, 5}, {1, 5}, {1, 1}, {5, 1}, {5, 5}, {1, 5}};
  // In "half-pixel edge" the slanted side is at x = 3 - 1.5y. Row 0 fills x below 3, row 1 fills x
  // below 1.5, which is pixels 0 and 1, and row 2 is the bottom vertex and stays empty.
  const PolygonCase cases[] = {
      {"square", {{1, 1}, {4, 1}, {4, 3}, {1, 3}}, ALTERNATE,
       {"WWWWWW", "WRRRWW", "WRRRWW", "WWWWWW", "WWWWWW", "WWWWWW"}},
      {"triangle", {{0, 0}, {4, 0}, {0, 4}}, ALTERNATE,
       {"RRRRWW", "RRRWWW", "RRWWWW", "RWWWWW", "WWWWWW", "WWWWWW"}},
      {"half-pixel edge", {{0, 0}, {3, 0}, {0, 2}}, ALTERNATE,
       {"RRRWWW", "RRWWWW", "WWWWWW", "WWWWWW", "WWWWWW", "WWWWWW"}},
      {"twice round, alternate", twice, ALTERNATE,
       {"WWWWWW", "WWWWWW", "WWWWWW", "WWWWWW", "WWWWWW", "WWWWWW"}},
      {"twice round, winding", twice, WINDING,
       {"WWWWWW", "WRRRRW", "WRRRRW", "WRRRRW", "WRRRRW", "WWWWWW"}},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas canvas(6, 6);
    Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
    // Without an outline the grids show the fill rule alone; a pen would draw over the edge pixels
    // being tested.
    SelectObject(canvas.dc, GetStockObject(NULL_PEN));
    SetPolyFillMode(canvas.dc, c.mode);
    EXPECT_TRUE(Polygon(canvas.dc, c.points.data(), static_cast<int>(c.points.size())));
    canvas.Expect(c.expected);
  }
}

// The path does not repeat its first point, yet the left side from (0, 4) up to (0, 0) is drawn,
// unlike with Polyline.
TEST(GdiDrawTest, PolygonOutlineClosesThePath) {
  GdiCanvas canvas(5, 5);
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  POINT points[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  Polygon(canvas.dc, points, 4);
  canvas.Expect({"KKKKK", "KRRRK", "KRRRK", "KRRRK", "KKKKK"});
}

TEST(GdiDrawTest, FillRectAndFrameRectUseTheBrushOnly) {
  GdiCanvas canvas(5, 4);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SetROP2(canvas.dc, R2_XORPEN);  // not used by either
  RECT r{1, 0, 4, 3};
  EXPECT_EQ(FillRect(canvas.dc, &r, red), 1);
  RECT frame{0, 1, 5, 4};
  // The one-pixel frame covers rows 1 to 3 and lies over the red in row 1, but leaves the red
  // inside it in row 2 alone. The brush is a stock object, so only the red one is deleted below.
  EXPECT_EQ(FrameRect(canvas.dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  canvas.Expect({"WRRRW", "KKKKK", "KRRRK", "KKKKK"});
  DeleteObject(red);
}

// Results are read back from 5-6-5 pixels, so full red or blue returns as 248 and full green as
// 252. For example, R2_XORPEN gives 0xFFFF ^ 0xF800 = 0x07FF, read as (0, 252, 248).
TEST(GdiDrawTest, BinaryRasterOperationsOfThePen) {
  struct Case {
    int rop2;
    COLORREF before;
    COLORREF pen;
    COLORREF after;
  } cases[] = {
      {R2_COPYPEN, RGB(255, 255, 255), RGB(255, 0, 0), RGB(248, 0, 0)},
      {R2_XORPEN, RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 252, 248)},
      {R2_NOT, RGB(255, 0, 0), RGB(0, 0, 0), RGB(0, 252, 248)},
      {R2_MASKPEN, RGB(255, 255, 0), RGB(255, 0, 255), RGB(248, 0, 0)},
      {R2_MERGEPEN, RGB(255, 0, 0), RGB(0, 0, 255), RGB(248, 0, 248)},
      {R2_NOP, RGB(0, 255, 0), RGB(255, 0, 0), RGB(0, 252, 0)},
      {R2_BLACK, RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 0)},
      {R2_WHITE, RGB(0, 0, 0), RGB(255, 0, 0), RGB(248, 252, 248)},
      {R2_NOTCOPYPEN, RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 252, 248)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rop2);
    GdiCanvas canvas(2, 1, c.before);
    Pen pen(canvas.dc, PS_SOLID, 1, c.pen);
    EXPECT_EQ(SetROP2(canvas.dc, c.rop2), R2_COPYPEN);
    MoveToEx(canvas.dc, 0, 0, nullptr);
    LineTo(canvas.dc, 1, 0);
    EXPECT_EQ(GetPixel(canvas.dc, 0, 0), c.after);
    // Pixel 1 is the line's end point and must keep its old colour, less the low bits that 5-6-5
    // cannot hold.
    EXPECT_EQ(GetPixel(canvas.dc, 1, 0), c.before & 0xF8FCF8);
  }
}

TEST(GdiDrawTest, DrawingIsClippedToTheClipRegion) {
  GdiCanvas canvas(6, 4);
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  SelectObject(canvas.dc, GetStockObject(NULL_PEN));
  EXPECT_EQ(IntersectClipRect(canvas.dc, 1, 1, 5, 3), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(canvas.dc, 2, 1, 3, 2), COMPLEXREGION);
  // Without a pen the fill stops one short of (7, 5), which is exactly the whole 6 by 4 bitmap, so
  // every white pixel left is the clip's doing: the border and the excluded pixel (2, 1).
  Rectangle(canvas.dc, 0, 0, 7, 5);
  canvas.Expect({"WWWWWW", "WRWRRW", "WRRRRW", "WWWWWW"});
  // Nothing outside a clip that lies off the bitmap.
  SelectClipRgn(canvas.dc, nullptr);
  EXPECT_EQ(IntersectClipRect(canvas.dc, 10, 10, 12, 12), NULLREGION);
  SetPixel(canvas.dc, 0, 0, RGB(0, 0, 0));
  EXPECT_EQ(canvas.Raw(0, 0), 0xFFFF);
}

// Coordinates at the ends of the range draw what falls on the bitmap, at once and without
// overflowing anything.
TEST(GdiDrawTest, ExtremeCoordinatesDrawWhatFallsOnTheBitmap) {
  constexpr int kMin = INT32_MIN, kMax = INT32_MAX;
  GdiCanvas canvas(4, 3);
  Brush brush(canvas.dc, CreateSolidBrush(RGB(255, 0, 0)));
  // The width here is 2^32 - 1, more than an int can hold. The frame falls far outside the bitmap,
  // so only the brush shows.
  EXPECT_TRUE(Rectangle(canvas.dc, kMin, kMin, kMax, kMax));
  canvas.Expect({"RRRR", "RRRR", "RRRR"});
  canvas.Fill(RGB(255, 255, 255));
  MoveToEx(canvas.dc, kMin, 1, nullptr);
  EXPECT_TRUE(LineTo(canvas.dc, kMax, 1));
  canvas.Expect({"WWWW", "KKKK", "WWWW"});
  EXPECT_TRUE(Ellipse(canvas.dc, kMin, kMin, kMax, kMax));
  EXPECT_TRUE(RoundRect(canvas.dc, kMin, kMin, kMax, kMax, kMax, kMin));
  POINT huge[] = {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}};
  EXPECT_TRUE(Polygon(canvas.dc, huge, 4));
  {
    Pen pen(canvas.dc, PS_DASH, kMax, RGB(0, 0, 255));
    // Half the pen's width is about 2^30, while the sides run about 2^31 away, so the red left by
    // the filled shapes above must survive. The line through row 1 below then covers everything,
    // solid despite the dash style because the pen is wide.
    EXPECT_TRUE(Polyline(canvas.dc, huge, 4));  // far from the bitmap all round
    canvas.Expect({"RRRR", "RRRR", "RRRR"});
    POINT across[] = {{kMin, 1}, {kMax, 1}};
    EXPECT_TRUE(Polyline(canvas.dc, across, 2));
    canvas.Expect({"BBBB", "BBBB", "BBBB"});
  }
  GdiCanvas other(2, 2);
  EXPECT_TRUE(BitBlt(other.dc, kMax - 1, kMax - 1, kMax, kMax, canvas.dc, 0, 0, SRCCOPY));
  // kMin + kMax is -1, so this rectangle ends before pixel 0 and the call succeeds without
  // touching the bitmap.
  EXPECT_TRUE(PatBlt(other.dc, kMin, kMin, kMax, kMax, BLACKNESS));
  // A stretch whose source lies off its bitmap must fail, whereas blits that merely miss the
  // target succeed.
  EXPECT_FALSE(StretchBlt(other.dc, 0, 0, kMax, kMax, canvas.dc, kMin, 0, kMax, 1, SRCCOPY));
  RECT r{kMin, kMin, kMax, kMax};
  EXPECT_EQ(OffsetRect(&r, kMax, kMax), TRUE);
  HRGN region = CreateRectRgn(0, 0, 10, 10);
  EXPECT_EQ(OffsetRgn(region, kMax, 0), NULLREGION);
  DeleteObject(region);
}

TEST(GdiDrawTest, PatternBrushRepeatsFromTheBrushOrigin) {
  // A 2 x 2 bottom-up 24-bit pattern: top row red, white; bottom row white, red.
  struct {
    BITMAPINFOHEADER header;
    uint8_t bits[2][8];  // rows padded to 4 bytes: 2 x 3 bytes + 2
  } packed{};
  packed.header.biSize = sizeof(BITMAPINFOHEADER);
  packed.header.biWidth = 2;
  packed.header.biHeight = 2;
  packed.header.biPlanes = 1;
  packed.header.biBitCount = 24;
  // 24-bit pixels are stored blue, green, red.
  const uint8_t white[3] = {255, 255, 255}, red[3] = {0, 0, 255};
  std::memcpy(&packed.bits[0][0], white, 3);  // bottom row
  std::memcpy(&packed.bits[0][3], red, 3);
  std::memcpy(&packed.bits[1][0], red, 3);  // top row
  std::memcpy(&packed.bits[1][3], white, 3);
  HBRUSH brush = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  GdiCanvas canvas(4, 3);
  RECT all{0, 0, 4, 3};
  FillRect(canvas.dc, &all, brush);
  canvas.Expect({"RWRW", "WRWR", "RWRW"});
  // Moving the origin right by one makes pixel 0 take pattern column 1, so each row starts with
  // the other colour.
  SetBrushOrgEx(canvas.dc, 1, 0, nullptr);
  FillRect(canvas.dc, &all, brush);
  canvas.Expect({"WRWR", "RWRW", "WRWR"});
  DeleteObject(brush);
}

// A 4 x 4 5-6-5 pattern drawn with two diagonals, packed as header, masks and bits: the
// bitmap canvas's hatch brushes are made this way.
TEST(GdiDrawTest, PatternFromAPackedFiveSixFiveSection) {
  GdiCanvas tile(4, 4);
  {
    Pen pen(tile.dc, PS_SOLID, 1, RGB(0, 0, 255));
    MoveToEx(tile.dc, 3, 0, nullptr);
    // Both diagonals aim one step past the tile, since the end point is left out; ending at (0, 3)
    // or (3, 3) would lose a corner.
    LineTo(tile.dc, -1, 4);
    MoveToEx(tile.dc, 0, 0, nullptr);
    LineTo(tile.dc, 4, 4);
  }
  tile.Expect({"BWWB", "WBBW", "WBBW", "BWWB"});
  // 40 bytes of header, 12 of colour masks and four rows of 8 bytes. A row is 4 pixels of 2 bytes,
  // already a multiple of 4, so it needs no padding.
  std::vector<uint8_t> packed(sizeof(BITMAPINFOHEADER) + 12 + 4 * 8);
  // The negative height declares the rows top-down. BI_BITFIELDS means that the red, green and
  // blue masks come between header and pixels.
  BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), 4, -4, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(packed.data(), &header, sizeof(header));
  std::memcpy(packed.data() + sizeof(header), masks, 12);
  std::memcpy(packed.data() + sizeof(header) + 12, tile.bits, 4 * 8);
  HBRUSH brush = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  GdiCanvas canvas(6, 5);
  RECT all{0, 0, 6, 5};
  FillRect(canvas.dc, &all, brush);
  canvas.Expect({"BWWBBW", "WBBWWB", "WBBWWB", "BWWBBW", "BWWBBW"});
  DeleteObject(brush);
}

TEST(GdiDrawTest, MonochromePatternBrushTakesTextAndBackgroundColours) {
  const uint8_t rows[2][2] = {{0x80, 0}, {0x40, 0}};  // 1 0 / 0 1, rows padded to 2 bytes
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, rows);
  HBRUSH brush = CreatePatternBrush(mono);
  GdiCanvas canvas(4, 2);
  // The colours are set after the brush was made and are taken from the context being filled: 0
  // bits turn blue, 1 bits yellow, so the row 1 0 repeats as YBYB.
  SetTextColor(canvas.dc, RGB(0, 0, 255));
  SetBkColor(canvas.dc, RGB(255, 255, 0));
  RECT all{0, 0, 4, 2};
  FillRect(canvas.dc, &all, brush);
  canvas.Expect({"YBYB", "BYBY"});
  DeleteObject(brush);
  DeleteObject(mono);
}

}  // namespace
