// Device contexts, objects, bitmaps and clipping of the graphics module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/Host.h"
#include "host/tests/GdiTesting.h"

namespace {

// The same pixel is checked three ways: through SetPixel's return value, through GetPixel, and in
// the raw bits, so a drawing error cannot hide behind a matching reading error. A 5-6-5 pixel
// keeps five bits of red, so 255 is stored as 31 and reads back as 31 * 8 = 248.
TEST(GdiTest, MemoryContextOverSectionSetsAndReadsPixels) {
  GdiCanvas canvas(4, 3);
  EXPECT_EQ(SetPixel(canvas.dc, 1, 1, RGB(255, 0, 0)), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 1, 1), RGB(248, 0, 0));
  EXPECT_EQ(canvas.Raw(1, 1), 0xF800);
  // Coordinates are valid from 0 to width - 1, so x = 4 is already outside a canvas 4 wide and
  // gives CLR_INVALID, like x = -1.
  EXPECT_EQ(GetPixel(canvas.dc, 4, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(canvas.dc, -1, 0), CLR_INVALID);
  // Rows are top-down: row 1 starts one stride into the bits.
  RECT box;
  // With no clip region selected, the clip box is the whole bitmap, reported as one rectangle.
  EXPECT_EQ(GetClipBox(canvas.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 4);
  EXPECT_EQ(box.bottom, 3);
}

// The test paints the entire canvas black through a clip with a hole, so the letters that stay W
// show exactly where the clip held pixels back.
TEST(GdiTest, ClipRegionLimitsPixelsAndIsReported) {
  GdiCanvas canvas(6, 6);
  HRGN region = CreateRectRgn(1, 1, 3, 4);
  EXPECT_EQ(SelectClipRgn(canvas.dc, region), SIMPLEREGION);
  // Right and bottom edges are exclusive, so this removes the single pixel (2, 2) from a clip 2
  // wide and 3 high. What is left is no longer one rectangle, hence COMPLEXREGION.
  EXPECT_EQ(ExcludeClipRect(canvas.dc, 2, 2, 3, 3), COMPLEXREGION);
  RECT box;
  // The bounding box does not shrink, because the remaining pixels still reach the outer edges of
  // the original rectangle.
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
  // GetClipRgn fills a region that exists already, so an empty one is made first.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  // The result tells whether a clip is set: 1 here, and 0 below once the null region has removed
  // it.
  EXPECT_EQ(GetClipRgn(canvas.dc, copy), 1);
  EXPECT_TRUE(PtInRegion(copy, 1, 2));
  EXPECT_FALSE(PtInRegion(copy, 2, 2));
  EXPECT_EQ(SelectClipRgn(canvas.dc, nullptr), SIMPLEREGION);
  EXPECT_EQ(GetClipRgn(canvas.dc, copy), 0);
  DeleteObject(copy);
  DeleteObject(region);
}

}  // namespace

namespace {

// Builds a header in the caller's buffer and returns a pointer into it, so the buffer must outlive
// the pointer and must not be resized meanwhile. A negative height asks for top-down rows, a
// positive one for bottom-up rows.
BITMAPINFO* Header(std::vector<uint8_t>* buffer, int width, int height, int bits, DWORD compression,
                   std::vector<DWORD> masks = {}) {
  // Zeroing the buffer leaves the unset header fields at 0. The space behind the header holds
  // three 4-byte masks and 8 spare bytes.
  buffer->assign(sizeof(BITMAPINFOHEADER) + 12 + 8, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(buffer->data());
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = static_cast<WORD>(bits);
  info->bmiHeader.biCompression = compression;
  // The masks lie directly behind the header, where BI_BITFIELDS expects them. More than five
  // would run past the buffer.
  if (!masks.empty()) std::memcpy(buffer->data() + sizeof(BITMAPINFOHEADER), masks.data(), masks.size() * 4);
  return info;
}

// Where a pixel lands in the bits of each section format, and what it reads back as.
TEST(GdiTest, SectionFormatsPlacePixelsAsTheirHeadersSay) {
  // Offsets are written as row start plus pixel start. Rows are padded to 4 bytes: three 16-bit
  // pixels take 6 bytes, padded to 8, and three 24-bit pixels take 9, padded to 12. In a bottom-up
  // section 2 high, row 1 is stored first, so its row start is 0.
  const struct {
    const char* name;
    int height;
    int bits;
    DWORD compression;
    std::vector<DWORD> masks;
    size_t offset;             // byte offset of pixel (1, 1) in a 3-wide, 2-high section
    std::vector<uint8_t> red;  // the bytes of RGB(255, 0, 0) there
  } cases[] = {
      {"565 top-down", -2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 8 + 2, {0x00, 0xF8}},
      {"565 bottom-up", 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0 + 2, {0x00, 0xF8}},
      {"555 plain", -2, 16, BI_RGB, {}, 8 + 2, {0x00, 0x7C}},
      {"555 masks", -2, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 8 + 2, {0x00, 0x7C}},
      {"24 bottom-up", 2, 24, BI_RGB, {}, 0 + 3, {0x00, 0x00, 0xFF}},
      {"32 top-down", -2, 32, BI_RGB, {}, 12 + 4, {0x00, 0x00, 0xFF, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer;
    BITMAPINFO* info = Header(&buffer, 3, c.height, c.bits, c.compression, c.masks);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetPixel(dc, 1, 1, RGB(255, 0, 0));
    // Reading the section memory directly tests the layout itself; GetPixel alone would agree with
    // SetPixel even if both used a wrong offset.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(bits) + c.offset, c.red.data(), c.red.size()), 0);
    // The 16-bit formats keep five bits of red and give 248; with 24 or 32 bits the low three bits
    // survive too, and 248 | 7 = 255.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(248, 0, 0) | (c.bits >= 24 ? RGB(7, 0, 0) : 0));
    DIBSECTION ds;
    ASSERT_EQ(GetObjectW(bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
    // The height keeps its sign, so a caller can still tell a top-down section from a bottom-up
    // one.
    EXPECT_EQ(ds.dsBmih.biHeight, c.height);
    // The bitmap has to leave the context before it is deleted, since an object still selected is
    // not deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
}

// Each case departs from an acceptable header in its size, masks, depth or compression. The huge
// one would need 2^20 * 2^20 * 4 = 2^42 bytes, which a 32-bit size cannot hold.
TEST(GdiTest, SectionsWithBrokenOrUnknownHeadersAreRefused) {
  const struct {
    const char* name;
    int width;
    int height;
    int bits;
    DWORD compression;
    std::vector<DWORD> masks;
  } cases[] = {
      {"zero width", 0, 2, 16, BI_RGB, {}},
      {"zero height", 2, 0, 16, BI_RGB, {}},
      {"odd masks", 2, 2, 16, BI_BITFIELDS, {0xF000, 0x0F00, 0x00FF}},
      {"8 bits", 2, 2, 8, BI_RGB, {}},
      {"run-length", 2, 2, 16, BI_RLE8, {}},
      {"huge", 1 << 20, 1 << 20, 32, BI_RGB, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> buffer;
    BITMAPINFO* info = Header(&buffer, c.width, c.height, c.bits, c.compression, c.masks);
    // A non-null start value makes it visible that the failing call clears the pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

// The bitmap is first described without copying pixels, then the same header is edited to ask for
// a conversion to another depth and row order.
TEST(GdiTest, GetDIBitsDescribesAndConvertsABitmap) {
  GdiCanvas canvas(2, 2);
  canvas.Paint({"RG", "BW"});
  // The bytes behind the header leave room for the three colour masks that come with a
  // BI_BITFIELDS description.
  std::vector<uint8_t> buffer(sizeof(BITMAPINFOHEADER) + 16, 0);
  auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  // Null bits together with a zero bit count ask for the description alone; the header fields are
  // filled from the bitmap.
  EXPECT_NE(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, nullptr, info, DIB_RGB_COLORS), 0);
  EXPECT_EQ(info->bmiHeader.biWidth, 2);
  EXPECT_EQ(info->bmiHeader.biHeight, 2);
  EXPECT_EQ(info->bmiHeader.biBitCount, 16);
  EXPECT_EQ(info->bmiHeader.biCompression, static_cast<DWORD>(BI_BITFIELDS));
  // As 24-bit bottom-up rows: the bottom row (blue, white) first, rows padded to 8 bytes.
  info->bmiHeader.biBitCount = 24;
  info->bmiHeader.biCompression = BI_RGB;
  uint8_t bits[16] = {};
  EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 0, 2, bits, info, DIB_RGB_COLORS), 2);
  // Bytes run blue, green, red. Five-bit channels at full strength widen to 0xF8 and the six-bit
  // green to 0xFC, so white becomes F8 FC F8. Two pixels take 6 bytes and the last two of each row
  // are padding.
  const uint8_t expected[16] = {0xF8, 0, 0, 0xF8, 0xFC, 0xF8, 0, 0,
                                0, 0, 0xF8, 0, 0xFC, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bits, expected, 16), 0);
  // Only the scan lines asked for: line 1 from the bottom is the top row.
  uint8_t one[8] = {};
  EXPECT_EQ(GetDIBits(canvas.dc, canvas.bitmap, 1, 5, one, info, DIB_RGB_COLORS), 1);
  EXPECT_EQ(std::memcmp(one, expected + 8, 8), 0);
}

// Follows a pen and then a bitmap through selection, refused deletion, deselection and deletion.
// SelectObject hands back the previous object, which must be put back before the test's own object
// can go.
TEST(GdiTest, SelectedObjectsAreKeptUntilDeselected) {
  HDC dc = CreateCompatibleDC(nullptr);
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  EXPECT_EQ(old_pen, GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);
  // Deletion is refused while the pen is selected, and the description read next shows that the
  // refusal left the pen intact.
  EXPECT_FALSE(DeleteObject(pen));
  LOGPEN description;
  ASSERT_EQ(GetObjectW(pen, sizeof(description), &description), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(description.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(description.lopnColor, RGB(1, 2, 3));
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  EXPECT_EQ(GetObjectType(dc), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(SelectObject(dc, old_pen), pen);
  EXPECT_TRUE(DeleteObject(pen));
  // A deleted handle has type 0, which makes GetObjectType usable as a test for a live handle.
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(SelectObject(dc, pen), nullptr);  // a deleted handle
  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  // A bitmap can be selected into one context at a time.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HDC other = CreateCompatibleDC(nullptr);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  ASSERT_NE(old_bitmap, nullptr);
  // The second context refuses the bitmap with null while the first one still holds it.
  EXPECT_EQ(SelectObject(other, bitmap), nullptr);
  BITMAP info;
  GetObjectW(bitmap, sizeof(info), &info);
  EXPECT_EQ(info.bmBitsPixel, 1);  // compatible with a context still holding its 1 x 1 bitmap
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(other);
  DeleteDC(dc);
  // The context is gone after the first call, so the second fails and leaves ERROR_INVALID_HANDLE
  // behind.
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Handles used call after call, many at a time, are refused once deleted, whichever were
// used last; the live ones stay usable.
TEST(GdiTest, HandlesUsedInTurnAreRefusedOnceDeleted) {
  std::vector<HPEN> pens;
  std::vector<HDC> contexts;
  for (int i = 0; i < 50; ++i) pens.push_back(CreatePen(PS_SOLID, 1, RGB(i, 0, 0)));
  for (int i = 0; i < 20; ++i) contexts.push_back(CreateCompatibleDC(nullptr));
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < pens.size(); ++i) {
      // There are more pens than contexts, so the contexts are reused in turn: pen 25 goes into
      // context 25 % 20 = 5.
      HDC dc = contexts[i % contexts.size()];
      ASSERT_EQ(GetObjectType(pens[i]), static_cast<DWORD>(OBJ_PEN));
      HGDIOBJ old = SelectObject(dc, pens[i]);
      ASSERT_NE(old, nullptr);
      // Putting the old pen back leaves none of the test's pens selected; otherwise the deletions
      // below would be refused.
      SelectObject(dc, old);
    }
  }
  // Even pens and odd contexts are deleted, so dead and live handles alternate in the loops that
  // follow.
  for (size_t i = 0; i < pens.size(); i += 2) ASSERT_TRUE(DeleteObject(pens[i]));
  for (size_t i = 1; i < contexts.size(); i += 2) ASSERT_TRUE(DeleteDC(contexts[i]));
  int refused = 0, usable = 0;
  // The second round asks again about the same dead handles, so a refusal must not depend on being
  // the first one.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < pens.size(); ++i) {
      SCOPED_TRACE(i);
      if (i % 2 == 0) {
        // Clearing the last error ensures that the code read below was set by the calls in
        // between.
        SetLastError(0);
        EXPECT_EQ(GetObjectType(pens[i]), 0u);
        // Context 0 has an even index and is still alive, so the null result can be due only to
        // the pen.
        EXPECT_EQ(SelectObject(contexts[0], pens[i]), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        ++refused;
      } else {
        EXPECT_EQ(GetObjectType(pens[i]), static_cast<DWORD>(OBJ_PEN));
        ++usable;
      }
    }
    for (size_t i = 0; i < contexts.size(); ++i) {
      SCOPED_TRACE(i);
      if (i % 2 == 1) {
        EXPECT_EQ(GetObjectType(contexts[i]), 0u);
        EXPECT_EQ(SetPixel(contexts[i], 0, 0, 0), CLR_INVALID);
        EXPECT_FALSE(DeleteDC(contexts[i]));
        ++refused;
      } else {
        EXPECT_EQ(GetObjectType(contexts[i]), static_cast<DWORD>(OBJ_MEMDC));
        ++usable;
      }
    }
  }
  // Each round meets 25 deleted pens and 10 deleted contexts, and as many live ones, which makes
  // 70 of each over two rounds.
  EXPECT_EQ(refused, 2 * (25 + 10));
  EXPECT_EQ(usable, 2 * (25 + 10));
  for (size_t i = 1; i < pens.size(); i += 2) DeleteObject(pens[i]);
  for (size_t i = 0; i < contexts.size(); i += 2) DeleteDC(contexts[i]);
}

// Two states are saved, one on top of the other, with different text colours and clips, then
// restored from the top down so that each restore must bring back its own values.
TEST(GdiTest, SaveAndRestoreTheContextState) {
  GdiCanvas canvas(2, 1);
  SetTextColor(canvas.dc, RGB(1, 1, 1));
  IntersectClipRect(canvas.dc, 0, 0, 1, 1);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  // SaveDC returns the level of the saved state, counted from 1, which RestoreDC accepts later.
  int first = SaveDC(canvas.dc);
  EXPECT_EQ(first, 1);
  SelectObject(canvas.dc, brush);
  SetTextColor(canvas.dc, RGB(2, 2, 2));
  SelectClipRgn(canvas.dc, nullptr);
  EXPECT_EQ(SaveDC(canvas.dc), 2);
  SetTextColor(canvas.dc, RGB(3, 3, 3));
  // A negative level counts back from the newest state, so -1 restores level 2 and its colour (2,
  // 2, 2).
  EXPECT_TRUE(RestoreDC(canvas.dc, -1));
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(2, 2, 2));
  // The saved state holds the brush: it is not deleted under it.
  SelectObject(canvas.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(RestoreDC(canvas.dc, first));
  EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 1, 1));
  RECT box;
  GetClipBox(canvas.dc, &box);
  // The clip saved at level 1 is back: the box ends at 1 although the canvas is 2 wide.
  EXPECT_EQ(box.right, 1);
  // Restoring a state removes it from the stack, so level 1 cannot be restored twice.
  EXPECT_FALSE(RestoreDC(canvas.dc, 1));
  // Neither the context nor a saved state holds the brush any longer, so it can be deleted now.
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(GdiTest, DeviceCapabilitiesDescribeTheScreen) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  int width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
  // The default size is checked only when the environment does not set PENWICK_SCREEN; the checks
  // below work from the reported size instead.
  if (std::getenv("PENWICK_SCREEN") == nullptr) {
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 640);
  }
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi);
  // The size in millimetres must follow from pixels and resolution: 480 pixels at 96 per inch are
  // 480 * 25.4 / 96 = 127.
  EXPECT_EQ(GetDeviceCaps(screen, HORZSIZE), static_cast<int>(std::lround(width * 25.4 / dpi)));
  EXPECT_EQ(GetDeviceCaps(screen, VERTSIZE), static_cast<int>(std::lround(height * 25.4 / dpi)));
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT, 0);
  // A memory context reports the device it is compatible with.
  HDC memory = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), width);
  DeleteDC(memory);
  // A context from GetDC is given back with ReleaseDC, whereas the memory context made here is
  // deleted.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

// Two squares overlapping in (2, 2) to (4, 4) go through each combine mode. Points inside the
// bounding box but outside the region, such as (5, 0) for RGN_OR, show that the shape is right and
// not just its box.
TEST(GdiTest, RegionsCombineIntoBandsOfRectangles) {
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
  const struct {
    int mode;
    int kind;
    RECT box;
    std::vector<POINT> inside;
    std::vector<POINT> outside;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {2, 2, 4, 4}, {{2, 2}, {3, 3}}, {{1, 1}, {4, 4}}},
      {RGN_OR, COMPLEXREGION, {0, 0, 6, 6}, {{0, 0}, {5, 5}, {3, 4}}, {{5, 0}, {0, 5}}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 6, 6}, {{0, 0}, {5, 5}}, {{2, 2}, {3, 3}, {5, 0}}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 4, 4}, {{0, 0}, {3, 1}, {1, 3}}, {{2, 2}, {3, 3}}},
      {RGN_COPY, SIMPLEREGION, {0, 0, 4, 4}, {{0, 0}, {3, 3}}, {{4, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The target is reused for each mode, so a combination must replace its former content
    // entirely.
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind);
    RECT box;
    GetRgnBox(out, &box);
    EXPECT_TRUE(EqualRect(&box, &c.box));
    for (POINT p : c.inside) EXPECT_TRUE(PtInRegion(out, p.x, p.y)) << p.x << "," << p.y;
    for (POINT p : c.outside) EXPECT_FALSE(PtInRegion(out, p.x, p.y)) << p.x << "," << p.y;
  }
  // The same area built another way compares equal.
  HRGN left = CreateRectRgn(0, 0, 2, 4), right = CreateRectRgn(2, 0, 4, 4), joined = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(joined, left, right, RGN_OR);
  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(joined, out));
  // Moving keeps the shape and kind but not the place, so the regions stop being equal.
  EXPECT_EQ(OffsetRgn(joined, 10, 0), SIMPLEREGION);
  EXPECT_FALSE(EqualRgn(joined, out));
  // A region minus itself is empty, which is a valid result (NULLREGION) and distinct from ERROR.
  EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
  // The address of a local variable serves as a handle that was never given out.
  int not_a_region = 0;
  EXPECT_EQ(CombineRgn(out, a, reinterpret_cast<HRGN>(&not_a_region), RGN_AND), ERROR);
  for (HRGN r : {a, b, out, left, right, joined}) EXPECT_TRUE(DeleteObject(r));
}

}  // namespace
