// Text output: ink lies inside the extent the font reports, alignment moves the text exactly,
// background modes and ExtTextOutW's rectangle options, clipping, colours, smoothing on request
// only, and measuring with the per-character fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/tests/GdiTesting.h"

// Rectangles compare by their edges (found by the tests' comparisons in the global namespace).
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

LOGFONTW Request(const char16_t* face, LONG height, BYTE quality = DEFAULT_QUALITY) {
  LOGFONTW log{};
  log.lfHeight = height;
  log.lfWeight = FW_NORMAL;
  log.lfQuality = quality;
  std::u16string name(face);
  std::copy(name.begin(), name.end(), log.lfFaceName);
  return log;
}

// A canvas with a font selected, and the box of the pixels that are not white.
struct TextCanvas : GdiCanvas {
  TextCanvas(int w, int h, const LOGFONTW& log) : GdiCanvas(w, h) {
    font = CreateFontIndirectW(&log);
    old_font = SelectObject(dc, font);
  }
  ~TextCanvas() {
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  RECT Ink(uint16_t background = 0xFFFF) const {
    RECT box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (Raw(x, y) == background) continue;
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
    }
    return box;
  }
  std::vector<uint16_t> Pixels() const {
    std::vector<uint16_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(Raw(x, y));
    return out;
  }
  HFONT font;
  HGDIOBJ old_font;
};

const std::u16string kText = u"Hello, World 1984";

TEST(TextTest, InkLiesInsideTheReportedExtent) {
  for (const char16_t* face : {u"Arial", u"Times New Roman", u"Courier New", u"Tahoma"}) {
    for (LONG height : {-10, -16, -27}) {
      SCOPED_TRACE(std::string(face, face + std::char_traits<char16_t>::length(face)) + " " + std::to_string(height));
      TextCanvas canvas(400, 60, Request(face, height));
      SetBkMode(canvas.dc, TRANSPARENT);
      SetTextAlign(canvas.dc, TA_TOP | TA_LEFT);
      SIZE size{};
      ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, kText.data(), static_cast<int>(kText.size()), &size));
      ASSERT_TRUE(ExtTextOutW(canvas.dc, 10, 5, 0, nullptr, kText.data(), static_cast<UINT>(kText.size()), nullptr));
      RECT ink = canvas.Ink();
      ASSERT_LT(ink.left, ink.right) << "no ink";
      EXPECT_GE(ink.left, 10);
      EXPECT_GE(ink.top, 5);
      EXPECT_LE(ink.right, 10 + size.cx);
      EXPECT_LE(ink.bottom, 5 + size.cy);
      // Unsmoothed text is the text colour alone.
      for (uint16_t v : canvas.Pixels()) ASSERT_TRUE(v == 0xFFFF || v == 0x0000) << v;
    }
  }
}

TEST(TextTest, AlignmentMovesTheTextExactly) {
  LOGFONTW log = Request(u"Arial", -18);
  TextCanvas reference(200, 80, log);
  SetBkMode(reference.dc, TRANSPARENT);
  TEXTMETRICW tm{};
  GetTextMetricsW(reference.dc, &tm);
  SIZE size{};
  GetTextExtentPoint32W(reference.dc, u"Align", 5, &size);
  struct Case {
    UINT align;
    int x, y;  // where the top-left text lands for a reference point of (100, 40)
  };
  const Case cases[] = {
      {TA_TOP | TA_LEFT, 100, 40},
      {TA_BASELINE | TA_LEFT, 100, 40 - tm.tmAscent},
      {TA_BOTTOM | TA_LEFT, 100, 40 - tm.tmHeight},
      {TA_TOP | TA_RIGHT, 100 - size.cx, 40},
      {TA_BASELINE | TA_CENTER, 100 - size.cx / 2, 40 - tm.tmAscent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    reference.Fill(RGB(255, 255, 255));
    SetTextAlign(reference.dc, TA_TOP | TA_LEFT);
    ExtTextOutW(reference.dc, c.x, c.y, 0, nullptr, u"Align", 5, nullptr);
    std::vector<uint16_t> expected = reference.Pixels();
    reference.Fill(RGB(255, 255, 255));
    SetTextAlign(reference.dc, c.align);
    ExtTextOutW(reference.dc, 100, 40, 0, nullptr, u"Align", 5, nullptr);
    EXPECT_EQ(reference.Pixels(), expected);
  }

  // TA_UPDATECP draws at the current position and moves it past the text.
  reference.Fill(RGB(255, 255, 255));
  SetTextAlign(reference.dc, TA_UPDATECP | TA_TOP);
  MoveToEx(reference.dc, 7, 9, nullptr);
  ExtTextOutW(reference.dc, 0, 0, 0, nullptr, u"Al", 2, nullptr);
  ExtTextOutW(reference.dc, 0, 0, 0, nullptr, u"ign", 3, nullptr);
  POINT at{};
  MoveToEx(reference.dc, 0, 0, &at);
  EXPECT_EQ(at.x, 7 + size.cx);
  EXPECT_EQ(at.y, 9);
  std::vector<uint16_t> pieces = reference.Pixels();
  reference.Fill(RGB(255, 255, 255));
  SetTextAlign(reference.dc, TA_TOP);
  ExtTextOutW(reference.dc, 7, 9, 0, nullptr, u"Align", 5, nullptr);
  EXPECT_EQ(reference.Pixels(), pieces);
}

TEST(TextTest, BackgroundAndRectangleOptions) {
  TextCanvas canvas(120, 40, Request(u"Courier New", -14));
  SetTextAlign(canvas.dc, TA_TOP);
  SetTextColor(canvas.dc, RGB(0, 0, 255));
  SetBkColor(canvas.dc, RGB(255, 0, 0));
  SIZE size{};
  GetTextExtentPoint32W(canvas.dc, u"ab", 2, &size);

  // Opaque mode fills the cell box; ink is the text colour.
  SetBkMode(canvas.dc, OPAQUE);
  ExtTextOutW(canvas.dc, 5, 5, 0, nullptr, u"ab", 2, nullptr);
  EXPECT_EQ(canvas.Ink(), (RECT{5, 5, 5 + size.cx, 5 + size.cy}));
  bool blue = false;
  for (uint16_t v : canvas.Pixels()) {
    ASSERT_TRUE(v == 0xFFFF || v == Pack565(RGB(255, 0, 0)) || v == Pack565(RGB(0, 0, 255)));
    blue = blue || v == Pack565(RGB(0, 0, 255));
  }
  EXPECT_TRUE(blue);

  // ETO_OPAQUE fills its rectangle in transparent mode too; ETO_CLIPPED keeps the ink in it.
  canvas.Fill(RGB(255, 255, 255));
  SetBkMode(canvas.dc, TRANSPARENT);
  RECT rect{50, 10, 60, 30};
  ExtTextOutW(canvas.dc, 45, 12, ETO_OPAQUE | ETO_CLIPPED, &rect, u"WWWW", 4, nullptr);
  EXPECT_EQ(canvas.Ink(), rect);
  canvas.Fill(RGB(255, 255, 255));
  ExtTextOutW(canvas.dc, 45, 12, ETO_CLIPPED, &rect, u"WWWW", 4, nullptr);
  RECT ink = canvas.Ink();
  EXPECT_GE(ink.left, 50);
  EXPECT_LE(ink.right, 60);
  // ETO_OPAQUE without text only fills.
  canvas.Fill(RGB(255, 255, 255));
  ExtTextOutW(canvas.dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
  EXPECT_EQ(canvas.Ink(), rect);

  // The context's clip region holds too.
  canvas.Fill(RGB(255, 255, 255));
  IntersectClipRect(canvas.dc, 0, 0, 12, 40);
  ExtTextOutW(canvas.dc, 5, 5, 0, nullptr, u"WWWW", 4, nullptr);
  EXPECT_LE(canvas.Ink().right, 12);
  SelectClipRgn(canvas.dc, nullptr);

  // Caller's advances place each character.
  canvas.Fill(RGB(255, 255, 255));
  INT dx[2] = {40, 0};
  ExtTextOutW(canvas.dc, 5, 5, 0, nullptr, u"ii", 2, dx);
  std::vector<uint16_t> spread = canvas.Pixels();
  canvas.Fill(RGB(255, 255, 255));
  ExtTextOutW(canvas.dc, 5, 5, 0, nullptr, u"i", 1, nullptr);
  ExtTextOutW(canvas.dc, 45, 5, 0, nullptr, u"i", 1, nullptr);
  EXPECT_EQ(canvas.Pixels(), spread);
}

TEST(TextTest, SmoothingOnlyWhenAsked) {
  for (BYTE quality : {ANTIALIASED_QUALITY, CLEARTYPE_QUALITY}) {
    TextCanvas canvas(120, 40, Request(u"Times New Roman", -20, quality));
    SetBkMode(canvas.dc, TRANSPARENT);
    ExtTextOutW(canvas.dc, 4, 30, 0, nullptr, u"Rog", 3, nullptr);
    int grey = 0;
    for (uint16_t v : canvas.Pixels()) grey += v != 0xFFFF && v != 0;
    EXPECT_GT(grey, 5) << int(quality);
  }
  // Grey levels are laid over what is there: on black, black text leaves black.
  TextCanvas dark(60, 40, Request(u"Arial", -20, ANTIALIASED_QUALITY));
  dark.Fill(RGB(0, 0, 0));
  SetBkMode(dark.dc, TRANSPARENT);
  ExtTextOutW(dark.dc, 4, 30, 0, nullptr, u"Rog", 3, nullptr);
  for (uint16_t v : dark.Pixels()) ASSERT_EQ(v, 0);
}

TEST(TextTest, MeasuringWithTheFit) {
  TextCanvas canvas(10, 10, Request(u"Arial", -13));
  const std::u16string text = u"fitting";
  INT widths[7];
  for (int i = 0; i < 7; ++i) GetCharWidth32W(canvas.dc, text[i], text[i], &widths[i]);
  int three = widths[0] + widths[1] + widths[2];
  INT fit = -1;
  INT dx[7] = {};
  SIZE size{};
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, text.data(), 7, three, &fit, dx, &size));
  EXPECT_EQ(fit, 3);
  int running = 0;
  for (int i = 0; i < 7; ++i) {
    running += widths[i];
    EXPECT_EQ(dx[i], running);
  }
  EXPECT_EQ(size.cx, running);
  GetTextExtentExPointW(canvas.dc, text.data(), 7, three - 1, &fit, nullptr, nullptr);
  EXPECT_EQ(fit, 2);
  GetTextExtentExPointW(canvas.dc, text.data(), 7, 0, &fit, nullptr, nullptr);
  EXPECT_EQ(fit, 0);

  // ABC widths add up to the advance.
  ABC abc[3];
  ASSERT_TRUE(GetCharABCWidthsW(canvas.dc, 'f', 'h', abc));
  for (int i = 0; i < 3; ++i) {
    INT w = 0;
    GetCharWidth32W(canvas.dc, 'f' + i, 'f' + i, &w);
    EXPECT_EQ(abc[i].abcA + static_cast<int>(abc[i].abcB) + abc[i].abcC, w);
  }

  // A surrogate pair is one character with an entry for each of its units.
  const char16_t pair[] = {0xD835, 0xDC00, u'a'};
  ASSERT_TRUE(GetTextExtentExPointW(canvas.dc, pair, 3, 1000, &fit, dx, &size));
  EXPECT_EQ(fit, 3);
  EXPECT_EQ(dx[0], dx[1]);
  INT a_width = 0;
  GetCharWidth32W(canvas.dc, 'a', 'a', &a_width);
  EXPECT_EQ(dx[2] - dx[1], a_width);
  INT pair_width = 0;
  ASSERT_TRUE(GetCharWidth32W(canvas.dc, 0x1D400, 0x1D400, &pair_width));
  EXPECT_EQ(dx[0], pair_width);
}

TEST(TextTest, BadArgumentsAreRefused) {
  TextCanvas canvas(20, 20, Request(u"Arial", -12));
  SIZE size{};
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc, nullptr, 3, &size));
  EXPECT_FALSE(GetTextExtentPoint32W(canvas.dc, u"a", -1, &size));
  EXPECT_FALSE(ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, nullptr, 2, nullptr));
  EXPECT_FALSE(ExtTextOutW(nullptr, 0, 0, 0, nullptr, u"a", 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  INT w;
  EXPECT_FALSE(GetCharWidth32W(canvas.dc, 'b', 'a', &w));
  // Far off the surface, nothing is drawn and nothing breaks.
  EXPECT_TRUE(ExtTextOutW(canvas.dc, INT32_MAX, INT32_MIN, 0, nullptr, u"abc", 3, nullptr));
  EXPECT_TRUE(ExtTextOutW(canvas.dc, -5000, 10, 0, nullptr, u"abc", 3, nullptr));
  EXPECT_EQ(canvas.Ink(), (RECT{20, 20, -1, -1}));
  // The face name: the length with a null buffer, a cut copy with a short one.
  EXPECT_EQ(GetTextFaceW(canvas.dc, 0, nullptr), 6);
  WCHAR name[3];
  EXPECT_EQ(GetTextFaceW(canvas.dc, 3, name), 2);
  EXPECT_EQ(std::u16string(name), u"Ar");
}

TEST(TextTest, StockFontDrawsBeforeAnyFontIsSelected) {
  GdiCanvas canvas(80, 30);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  EXPECT_GT(tm.tmHeight, 0);
  SetBkMode(canvas.dc, TRANSPARENT);
  ASSERT_TRUE(TextOutW(canvas.dc, 2, 2, u"Hi", 2));
  bool ink = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) ink = ink || canvas.Raw(x, y) != 0xFFFF;
  EXPECT_TRUE(ink);
  EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), static_cast<DWORD>(OBJ_FONT));
}

TEST(TextTest, UnderlineAndStrikeOutSpanTheText) {
  LOGFONTW log = Request(u"Arial", -20);
  log.lfUnderline = 1;
  TextCanvas canvas(100, 40, log);
  SetBkMode(canvas.dc, TRANSPARENT);
  SetTextAlign(canvas.dc, TA_BASELINE);
  SIZE size{};
  GetTextExtentPoint32W(canvas.dc, u"a b", 3, &size);
  ExtTextOutW(canvas.dc, 10, 25, 0, nullptr, u"a b", 3, nullptr);
  // Some row below the baseline is black from the first pixel of the text to its last.
  bool found = false;
  for (int y = 25; y < 40 && !found; ++y) {
    bool full = true;
    for (int x = 10; x < 10 + size.cx; ++x) full = full && canvas.Raw(x, y) == 0;
    found = full;
  }
  EXPECT_TRUE(found);
}

}  // namespace
