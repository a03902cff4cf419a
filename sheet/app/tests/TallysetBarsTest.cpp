// The name box: its capacity doubles until the text fits, and a text too wide for its 55 pixels
// at Arial 26 is drawn a size smaller at a time until it fits.
#include <string>

#include <malloc.h>

#include <gtest/gtest.h>

#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "sheet/app/TallysetBars.h"

namespace {

using tallyset::NameBox;

TEST(TallysetNameBox, CapacityDoublesUntilTheTextFits) {
  struct Case {
    size_t length;
    uint32_t capacity;
  };
  for (const Case& c : {Case{0, 24}, Case{23, 24}, Case{24, 48}, Case{30, 48}, Case{100, 192}}) {
    NameBox box;
    std::u16string text(c.length, u'A');
    EXPECT_EQ(box.SetText(text.c_str()), 0u);
    EXPECT_EQ(box.capacity(), c.capacity) << c.length;
    EXPECT_EQ(box.text(), text);
  }
  NameBox box;
  box.SetText(u"B2");
  EXPECT_EQ(box.SetText(nullptr), 0u);
  EXPECT_EQ(box.text(), u"");
}

// The widest size below 55 pixels, measured as the box measures it.
int FittingHeight(HDC dc, const std::u16string& text) {
  for (int height = 26; height > 0; --height) {
    LOGFONTW log{};
    log.lfHeight = height;
    log.lfWeight = 400;
    log.lfQuality = ANTIALIASED_QUALITY;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), log.lfFaceName);
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    SelectObject(dc, old);
    DeleteObject(font);
    if (extent.cx < 55) return height;
  }
  return 0;
}

TEST(TallysetNameBox, AWideTextIsDrawnSmallerUntilItFitsAndOnlyTheBoxIsCopied) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(120, 40, 1, 16, nullptr);  // the screen's 5-6-5 pixels
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 120, 40};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  COLORREF kept = GetPixel(dc, 60, 10);
  for (const char16_t* text : {u"B2", u"IV65536", u"AB12:IV65536"}) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    NameBox box;
    box.SetText(text);
    int height = 0;
    EXPECT_EQ(box.Paint(dc, &height), 0u);
    EXPECT_EQ(height, FittingHeight(dc, text));
    EXPECT_EQ(GetPixel(dc, 55, 10), kept);
    EXPECT_EQ(GetPixel(dc, 10, 28), kept);
    int ink = 0;
    for (int y = 1; y < 27; ++y)
      for (int x = 0; x < 55; ++x) ink += GetRValue(GetPixel(dc, x, y)) < 128;
    EXPECT_GT(ink, 10);
  }
  EXPECT_EQ(FittingHeight(dc, u"B2"), 26);
  EXPECT_LT(FittingHeight(dc, u"AB12:IV65536"), 26);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator interface
#endif

namespace {

// What the process has allocated on the heap now, as the sanitizer's allocator or glibc counts it.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
#endif
}

// Each paint deletes the fonts it made (a font is deleted only once no DC holds it selected), so
// painting again and again holds no more memory than painting a few times.
TEST(TallysetNameBox, RepeatedPaintsKeepNoFontAlive) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(120, 40, 1, 16, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  NameBox box;
  for (const char16_t* text : {u"F5534", u"AB12:IV65536"}) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    box.SetText(text);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(box.Paint(dc, nullptr), 0u);
    const size_t before = HeapInUse();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(box.Paint(dc, nullptr), 0u);
    EXPECT_LT(HeapInUse(), before + 64 * 1024);
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
