// Block transfers: ternary raster operations on 5-6-5 pixels, monochrome masks and the
// transparent-drawing recipe, stretching, mirroring, transparent blits and packed bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "host/Host.h"
#include "host/tests/GdiTesting.h"

namespace {

// The three inputs as raw 5-6-5 values: source red, destination cyan, brush yellow.
constexpr uint16_t kS = 0xF800, kD = 0x07FF, kP = 0xFFE0;

TEST(GdiBlitTest, TernaryRasterOperationsWorkBitByBitOnThePixels) {
  const struct {
    const char* name;
    DWORD rop;
    uint16_t expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, kS},
      {"SRCAND", SRCAND, kS & kD},
      {"SRCPAINT", SRCPAINT, kS | kD},
      {"SRCINVERT", SRCINVERT, kS ^ kD},
      {"SRCERASE", SRCERASE, static_cast<uint16_t>(kS & ~kD)},
      {"NOTSRCCOPY", NOTSRCCOPY, static_cast<uint16_t>(~kS)},
      {"NOTSRCERASE", NOTSRCERASE, static_cast<uint16_t>(~(kS | kD))},
      {"MERGECOPY", MERGECOPY, kP & kS},
      {"MERGEPAINT", MERGEPAINT, static_cast<uint16_t>(~kS | kD)},
      {"PATCOPY", PATCOPY, kP},
      {"PATPAINT", PATPAINT, static_cast<uint16_t>(kP | ~kS | kD)},
      {"PATINVERT", PATINVERT, kP ^ kD},
      {"DSTINVERT", DSTINVERT, static_cast<uint16_t>(~kD)},
      {"BLACKNESS", BLACKNESS, 0x0000},
      {"WHITENESS", WHITENESS, 0xFFFF},
      // DSPDxax: the pattern where the source bits are set, the destination elsewhere.
      {"0x00E20746", 0x00E20746, static_cast<uint16_t>((kS & kP) | (kD & ~kS))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GdiCanvas source(1, 1), target(1, 1);
    source.SetRaw(0, 0, kS);
    target.SetRaw(0, 0, kD);
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
    HGDIOBJ old = SelectObject(target.dc, brush);
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 1, 1, source.dc, 0, 0, c.rop));
    EXPECT_EQ(target.Raw(0, 0), c.expected);
    SelectObject(target.dc, old);
    DeleteObject(brush);
  }
}

TEST(GdiBlitTest, CopiesARectangleToAnotherPlaceAndWithinOneBitmap) {
  GdiCanvas canvas(5, 3);
  canvas.Paint({"RGWWW", "BYWWW", "WWWWW"});
  // Overlapping copy to the right by one: reads the source before it is overwritten.
  EXPECT_TRUE(BitBlt(canvas.dc, 1, 0, 2, 2, canvas.dc, 0, 0, SRCCOPY));
  canvas.Expect({"RRGWW", "BBYWW", "WWWWW"});
  // A source partly off the bitmap copies the part on it.
  GdiCanvas target(3, 3);
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 3, 3, canvas.dc, 3, 1, SRCCOPY));
  target.Expect({"WWW", "WWW", "WWW"});
  EXPECT_TRUE(BitBlt(target.dc, 0, 0, 3, 3, canvas.dc, -1, -1, SRCCOPY));
  target.Expect({"WWW", "WRR", "WBB"});
}

TEST(GdiBlitTest, MaskFromBackgroundColourAndTransparentDrawing) {
  // The picture: red is to be transparent.
  GdiCanvas picture(4, 1);
  picture.Paint({"RBRG"});
  HDC mask_dc = CreateCompatibleDC(picture.dc);
  HBITMAP mask = CreateBitmap(4, 1, 1, 1, nullptr);
  HGDIOBJ old = SelectObject(mask_dc, mask);
  // Colour to monochrome: pixels of the source's background colour become 1.
  SetBkColor(picture.dc, RGB(255, 0, 0));
  EXPECT_TRUE(BitBlt(mask_dc, 0, 0, 4, 1, picture.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mask_dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mask_dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mask_dc, 2, 0), RGB(255, 255, 255));
  // Monochrome to colour: 0 bits take the text colour, 1 bits the background colour, so
  // XOR with the mask turns the transparent pixels black.
  SetTextColor(picture.dc, RGB(0, 0, 0));
  SetBkColor(picture.dc, RGB(255, 255, 255));
  EXPECT_TRUE(BitBlt(picture.dc, 0, 0, 4, 1, mask_dc, 0, 0, SRCINVERT));
  picture.Expect({"CBCG"});  // red ^ white
  // The usual recipe: the picture's transparent pixels made black (mask 1 shown as black),
  // the scene ANDed with the mask (1 shown as white), then the picture ORed over it.
  picture.Paint({"RBRG"});
  SetTextColor(picture.dc, RGB(255, 255, 255));
  SetBkColor(picture.dc, RGB(0, 0, 0));
  BitBlt(picture.dc, 0, 0, 4, 1, mask_dc, 0, 0, SRCAND);
  picture.Expect({"KBKG"});
  GdiCanvas scene(4, 1);
  scene.Paint({"YYYY"});
  SetTextColor(scene.dc, RGB(0, 0, 0));
  SetBkColor(scene.dc, RGB(255, 255, 255));
  BitBlt(scene.dc, 0, 0, 4, 1, mask_dc, 0, 0, SRCAND);
  scene.Expect({"YKYK"});
  BitBlt(scene.dc, 0, 0, 4, 1, picture.dc, 0, 0, SRCPAINT);
  scene.Expect({"YBYG"});
  SelectObject(mask_dc, old);
  DeleteObject(mask);
  DeleteDC(mask_dc);
}

TEST(GdiBlitTest, StretchRepeatsOrPicksPixelsAndMirrors) {
  GdiCanvas source(2, 1);
  source.Paint({"RB"});
  GdiCanvas wide(4, 2);
  EXPECT_TRUE(StretchBlt(wide.dc, 0, 0, 4, 2, source.dc, 0, 0, 2, 1, SRCCOPY));
  wide.Expect({"RRBB", "RRBB"});
  GdiCanvas mirrored(4, 1);
  EXPECT_TRUE(StretchBlt(mirrored.dc, 4, 0, -4, 1, source.dc, 0, 0, 2, 1, SRCCOPY));
  mirrored.Expect({"BBRR"});
  GdiCanvas four(4, 1);
  four.Paint({"RGBY"});
  GdiCanvas half(2, 1);
  EXPECT_TRUE(StretchBlt(half.dc, 0, 0, 2, 1, four.dc, 0, 0, 4, 1, SRCCOPY));
  half.Expect({"GY"});  // the pixels under the centres of the target's pixels
}

TEST(GdiBlitTest, TransparentBlitSkipsTheKeyColour) {
  GdiCanvas source(3, 1);
  source.Paint({"RMB"});
  GdiCanvas target(3, 1);
  target.Paint({"YYY"});
  EXPECT_TRUE(TransparentBlt(target.dc, 0, 0, 3, 1, source.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
  target.Expect({"RYB"});
  GdiCanvas stretched(6, 1);
  EXPECT_TRUE(TransparentImage(stretched.dc, 0, 0, 6, 1, source.bitmap, 0, 0, 3, 1,
                               RGB(255, 0, 255)) == FALSE);  // the bitmap is in source.dc
  SelectObject(source.dc, source.old);
  EXPECT_TRUE(TransparentImage(stretched.dc, 0, 0, 6, 1, source.bitmap, 0, 0, 3, 1,
                               RGB(255, 0, 255)));
  stretched.Expect({"RRWWBB"});
  source.old = SelectObject(source.dc, source.bitmap);
}

TEST(GdiBlitTest, PatBltUsesTheBrushAndTheDestinationOnly) {
  GdiCanvas canvas(3, 2);
  canvas.Paint({"RGB", "RGB"});
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  HGDIOBJ old = SelectObject(canvas.dc, yellow);
  EXPECT_TRUE(PatBlt(canvas.dc, 0, 0, 2, 1, PATCOPY));
  EXPECT_TRUE(PatBlt(canvas.dc, 3, 2, -1, -1, DSTINVERT));  // normalised to (2, 1)-(3, 2)
  EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 1, 1, SRCCOPY));
  canvas.Expect({"YYB", "RGY"});
  SelectObject(canvas.dc, old);
  DeleteObject(yellow);
}

TEST(GdiBlitTest, PackedBitmapsDrawBottomUpAndStretched) {
  // 2 x 2 bottom-up 32-bit: bottom row red, green; top row blue, white.
  struct {
    BITMAPINFOHEADER header;
    uint32_t bits[4];
  } dib{};
  dib.header.biSize = sizeof(BITMAPINFOHEADER);
  dib.header.biWidth = 2;
  dib.header.biHeight = 2;
  dib.header.biPlanes = 1;
  dib.header.biBitCount = 32;
  dib.bits[0] = 0xFF0000;
  dib.bits[1] = 0x00FF00;
  dib.bits[2] = 0x0000FF;
  dib.bits[3] = 0xFFFFFF;
  auto* info = reinterpret_cast<BITMAPINFO*>(&dib.header);
  GdiCanvas canvas(4, 4);
  EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 1, 1, 2, 2, 0, 0, 0, 2, dib.bits, info, DIB_RGB_COLORS), 2);
  canvas.Expect({"WWWW", "WBWW", "WRGW", "WWWW"});
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 2, 1, dib.bits, info, DIB_RGB_COLORS,
                          SRCCOPY),
            1);  // the bottom row, stretched
  canvas.Expect({"RRGG", "RRGG", "WRGW", "WWWW"});
  EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 1, 1, 0, 0, 3, 1, dib.bits, info, DIB_RGB_COLORS,
                          SRCCOPY),
            0);  // a source past the bitmap
}

// A one-bit section paints with its own colour table, not the context's colours.
TEST(GdiBlitTest, OneBitSectionUsesItsColourTable) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{};
  info.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, -1, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  info.colors[0] = RGBQUAD{0, 0, 255, 0};  // red
  info.colors[1] = RGBQUAD{255, 0, 0, 0};  // blue
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                                     DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  static_cast<uint8_t*>(bits)[0] = 0x40;  // 0 1 0
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, section);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 255));
  SetPixel(dc, 2, 0, RGB(10, 10, 200));  // nearer blue: bit 1
  EXPECT_EQ(static_cast<uint8_t*>(bits)[0], 0x60);
  GdiCanvas canvas(3, 1);
  SetTextColor(canvas.dc, RGB(0, 255, 0));
  BitBlt(canvas.dc, 0, 0, 3, 1, dc, 0, 0, SRCCOPY);
  canvas.Expect({"RBB"});
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
}

TEST(GdiBlitTest, MonochromeBitmapsCopyBitsBetweenThemselves) {
  const uint8_t rows[1][2] = {{0xA0, 0}};  // 1 0 1 0
  HBITMAP a = CreateBitmap(4, 1, 1, 1, rows);
  HBITMAP b = CreateBitmap(4, 1, 1, 1, nullptr);
  HDC da = CreateCompatibleDC(nullptr), db = CreateCompatibleDC(nullptr);
  HGDIOBJ oa = SelectObject(da, a), ob = SelectObject(db, b);
  // Text and background colours play no part between two monochrome bitmaps.
  SetTextColor(db, RGB(255, 0, 0));
  EXPECT_TRUE(BitBlt(db, 0, 0, 4, 1, da, 0, 0, SRCCOPY));
  BITMAP info;
  ASSERT_EQ(GetObjectW(b, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmWidthBytes, 2);
  EXPECT_EQ(GetPixel(db, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(db, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(db, 2, 0), RGB(255, 255, 255));
  SelectObject(da, oa);
  SelectObject(db, ob);
  DeleteDC(da);
  DeleteDC(db);
  DeleteObject(a);
  DeleteObject(b);
}

}  // namespace
