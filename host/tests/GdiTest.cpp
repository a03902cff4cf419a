// Device contexts, objects, bitmaps and clipping of the graphics module.
#include <gtest/gtest.h>

#include <cstring>

#include "host/Host.h"
#include "host/tests/GdiTesting.h"

namespace {

TEST(GdiTest, MemoryContextOverSectionSetsAndReadsPixels) {
  GdiCanvas canvas(4, 3);
  EXPECT_EQ(SetPixel(canvas.dc, 1, 1, RGB(255, 0, 0)), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(248, 0, 0));
  EXPECT_EQ(canvas.Raw(1, 1), 0xF800);
  EXPECT_EQ(GetPixel(canvas.dc, 4, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, -1, 0), CLR_INVALID);
  // Rows are top-down: row 1 starts one stride into the bits.
  RECT box;
  EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(box.bottom, 3);
}

TEST(GdiTest, ClipRegionLimitsPixelsAndIsReported) {
  GdiCanvas canvas(6, 6);
  HRGN region = CreateRectRgn(1, 1, 3, 4);
  EXPECT_EQ(SelectClipRgn(canvas.dc, region), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(canvas.dc, 2, 2, 3, 3), COMPLEXREGION);
  RECT box;
  EXPECT_EQ(GetClipBox(canvas.dc, &box), COMPLEXREGION);
  EXPECT_TRUE(box.left == 1 && box.top == 1 && box.right == 3 && box.bottom == 4);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) SetPixel(canvas.dc, x, y, RGB(0, 0, 0));
  canvas.Expect({
      "WWWWWW",
      "WKKWWW",
      "WKWWWW",
      "WKKWWW",
      "WWWWWW",
      "WWWWWW",
  });
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(canvas.dc, copy), 1);
  EXPECT_TRUE(PtInRegion(copy, 1, 2));
  EXPECT_FALSE(PtInRegion(copy, 2, 2));
  EXPECT_EQ(SelectClipRgn(canvas.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(canvas.dc, copy), 0);
  DeleteObject(copy);
  DeleteObject(region);
}

}  // namespace
