// Rectangle fills (PatBlt, FillRect, Rectangle's interior) over every surface format, raster
// operation and clip, against a plain per-pixel reference worked out here from the raw bits
// before the fill: a pixel inside the rectangle and the clip becomes the operation's result on
// its own old bits and the brush's, every other pixel keeps its bits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/Host.h"

namespace {

struct Format {
  const char* name;
  int bits;
  bool bitfields;  // 16-bit: 5-6-5 masks; otherwise 5-5-5
  uint32_t mask;   // the bits a pixel keeps
};

const Format kFormats[] = {
    {"mono", 1, false, 0x1},        {"555", 16, false, 0x7FFF}, {"565", 16, true, 0xFFFF},
    {"bgr24", 24, false, 0xFFFFFF}, {"bgrx32", 32, false, 0xFFFFFF},
};

// The raw value of a colour in a format (black and white only for monochrome).
uint32_t Encode(const Format& f, COLORREF c) {
  uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (f.bits) {
    case 1: return (r + g + b) >= 3 * 128 ? 1 : 0;
    case 16:
      return f.bitfields ? ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
                         : ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    default: return (r << 16) | (g << 8) | b;
  }
}

// A ternary operation by its truth table, without a source.
uint32_t Rop3(uint8_t code, uint32_t p, uint32_t d) {
  uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (((code >> i) & 1) == 0) continue;
    uint32_t s = 0;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out;
}

// A section of the format, top-down or bottom-up, selected into a memory context.
struct Section {
  Section(const Format& f, int w, int h, bool top_down) : format(f), width(w), height(h) {
    struct {
      BITMAPINFOHEADER header;
      DWORD extra[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = top_down ? -h : h;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(f.bits);
    info.header.biCompression = f.bitfields ? BI_BITFIELDS : BI_RGB;
    if (f.bitfields) {
      info.extra[0] = 0xF800;
      info.extra[1] = 0x07E0;
      info.extra[2] = 0x001F;
    } else if (f.bits == 1) {
      info.extra[0] = 0x000000;  // colour table: black, white
      info.extra[1] = 0xFFFFFF;
    }
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p,
                              nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    stride = ((w * f.bits + 31) / 32) * 4;
    this->top_down = top_down;
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~Section() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint8_t* RowBits(int y) const { return bits + (top_down ? y : height - 1 - y) * stride; }
  uint32_t Raw(int x, int y) const {
    const uint8_t* row = RowBits(y);
    switch (format.bits) {
      case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
      case 16: return uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
      case 24: return uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) |
                      (uint32_t(row[3 * x + 2]) << 16);
      default: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
      }
    }
  }
  // Every byte of the bits at random, the padding too.
  void Scramble(std::mt19937* random) {
    for (int i = 0; i < stride * height; ++i) bits[i] = static_cast<uint8_t>((*random)());
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(Raw(x, y));
    return out;
  }

  const Format& format;
  int width, height, stride;
  bool top_down;
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  uint8_t* bits;
};

// A clip made of calls, and the membership test the reference uses.
struct Clip {
  const char* name;
  std::vector<RECT> intersect;  // IntersectClipRect in turn
  std::vector<RECT> exclude;    // then ExcludeClipRect
  bool Contains(int x, int y) const {
    auto in = [x, y](const RECT& r) {
      return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    for (const RECT& r : intersect)
      if (!in(r)) return false;
    for (const RECT& r : exclude)
      if (in(r)) return false;
    return true;
  }
  void Apply(HDC dc) const {
    SelectClipRgn(dc, nullptr);
    for (const RECT& r : intersect) IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    for (const RECT& r : exclude) ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
};

const Clip kClips[] = {
    {"none", {}, {}},
    {"rectangle", {{2, 1, 11, 7}}, {}},
    {"two holes", {}, {{3, 2, 5, 4}, {7, 3, 12, 9}}},
    {"rectangle with a hole", {{1, 1, 12, 8}}, {{4, 0, 6, 20}}},
    {"outside", {{40, 40, 50, 50}}, {}},
};

const RECT kRects[] = {
    {0, 0, 13, 9},          // the whole surface
    {3, 2, 9, 6},           // inside
    {-5, -3, 4, 20},        // over the left, top and bottom edges
    {INT32_MIN / 2, 5, INT32_MAX / 2, 6},  // one row across everything
    {6, 4, 7, 5},           // one pixel
};

const uint8_t kCodes[] = {0xF0, 0x00, 0xFF, 0x5A, 0x55, 0xA0, 0xFA, 0x0F, 0x05, 0xAF, 0x50};

const COLORREF kColours[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(200, 30, 140)};

// What the fill must leave: each pixel of the rectangle inside the clip through the operation.
std::vector<uint32_t> Reference(const Section& s, const std::vector<uint32_t>& before,
                                const RECT& rect, const Clip& clip, uint8_t code,
                                uint32_t pattern) {
  std::vector<uint32_t> out = before;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) continue;
      if (!clip.Contains(x, y)) continue;
      size_t i = size_t(y) * s.width + x;
      out[i] = Rop3(code, pattern, before[i]) & s.format.mask;
    }
  }
  return out;
}

std::string Trace(const Format& f, bool top_down, const Clip& clip, const RECT& r, uint8_t code,
                  COLORREF colour) {
  char text[200];
  std::snprintf(text, sizeof(text), "%s %s clip '%s' rect %d,%d,%d,%d code 0x%02X colour %06X",
                f.name, top_down ? "top-down" : "bottom-up", clip.name, int(r.left), int(r.top),
                int(r.right), int(r.bottom), code, unsigned(colour));
  return text;
}

// Runs fn over a 13 x 9 section of every format, top-down and bottom-up, under every clip.
template <class Fn>
void ForEachSurfaceAndClip(Fn fn) {
  for (const Format& f : kFormats) {
    for (bool top_down : {true, false}) {
      Section s(f, 13, 9, top_down);
      ASSERT_NE(s.bits, nullptr) << f.name;
      for (const Clip& clip : kClips) {
        clip.Apply(s.dc);
        fn(f, top_down, s, clip);
      }
    }
  }
}

// The colours a format is tried with: black and white only for monochrome.
bool Tried(const Format& f, COLORREF colour) {
  return f.bits != 1 || colour == RGB(255, 255, 255) || colour == RGB(0, 0, 0);
}

TEST(GdiFillTest, PatBltAndFillRectAgreeWithThePerPixelReference) {
  std::mt19937 random(71);
  int compared = 0, changed = 0;
  ForEachSurfaceAndClip([&](const Format& f, bool top_down, Section& s, const Clip& clip) {
    for (const RECT& rect : kRects) {
      for (COLORREF colour : kColours) {
        if (!Tried(f, colour)) continue;
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ old = SelectObject(s.dc, brush);
        const uint32_t pattern = Encode(f, colour);
        for (uint8_t code : kCodes) {
          SCOPED_TRACE(Trace(f, top_down, clip, rect, code, colour));
          s.Scramble(&random);
          std::vector<uint32_t> before = s.Pixels();
          EXPECT_TRUE(PatBlt(s.dc, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, DWORD(code) << 16));
          std::vector<uint32_t> after = s.Pixels();
          EXPECT_EQ(after, Reference(s, before, rect, clip, code, pattern));
          ++compared;
          if (after != before) ++changed;
        }
        // FillRect paints with the brush it is given, whatever is selected.
        SelectObject(s.dc, GetStockObject(NULL_BRUSH));
        s.Scramble(&random);
        std::vector<uint32_t> before = s.Pixels();
        EXPECT_EQ(FillRect(s.dc, &rect, brush), 1);
        EXPECT_EQ(s.Pixels(), Reference(s, before, rect, clip, 0xF0, pattern))
            << Trace(f, top_down, clip, rect, 0xF0, colour) << " FillRect";
        SelectObject(s.dc, old);
        DeleteObject(brush);
      }
    }
  });
  EXPECT_GT(compared, 3000);
  EXPECT_GT(changed, compared / 2);
}

// SetPixel puts the nearest colour of the format on a pixel of the surface inside the clip,
// leaves every other pixel, and answers that colour.
TEST(GdiFillTest, SetPixelAgreesWithThePerPixelReference) {
  std::mt19937 random(73);
  int compared = 0, set = 0;
  ForEachSurfaceAndClip([&](const Format& f, bool top_down, Section& s, const Clip& clip) {
    for (COLORREF colour : kColours) {
      if (!Tried(f, colour)) continue;
      SCOPED_TRACE(Trace(f, top_down, clip, RECT{}, 0, colour));
      s.Scramble(&random);
      std::vector<uint32_t> expected = s.Pixels();
      for (int y = -2; y < s.height + 2; ++y) {
        for (int x = -2; x < s.width + 2; ++x) {
          const COLORREF answer = SetPixel(s.dc, x, y, colour);
          const uint32_t raw = Encode(f, colour);
          if (x >= 0 && y >= 0 && x < s.width && y < s.height && clip.Contains(x, y)) {
            expected[size_t(y) * s.width + x] = raw;
            ++set;
          }
          // The answer is the colour of the raw value, as GetPixel reads it.
          if (f.bits == 16 && f.bitfields) {
            EXPECT_EQ(answer, RGB(((raw >> 11) & 0x1F) << 3, ((raw >> 5) & 0x3F) << 2,
                                  (raw & 0x1F) << 3));
          } else if (f.bits >= 24) {
            EXPECT_EQ(answer, colour);
          }
        }
      }
      EXPECT_EQ(s.Pixels(), expected);
      ++compared;
    }
  });
  EXPECT_EQ(compared, 2 * 5 * (2 + 4 * 3));
  EXPECT_GT(set, 1000);
}

// Rectangle without a pen fills its interior one pixel short on the right and bottom through
// the binary operation of the context, span by span.
TEST(GdiFillTest, RectangleInteriorsAgreeWithThePerPixelReference) {
  struct Binary {
    int rop2;
    uint8_t code;
  } binaries[] = {{R2_COPYPEN, 0xF0}, {R2_XORPEN, 0x5A},  {R2_NOT, 0x55},
                  {R2_MASKPEN, 0xA0}, {R2_MERGEPEN, 0xFA}, {R2_NOTCOPYPEN, 0x0F},
                  {R2_BLACK, 0x00},   {R2_WHITE, 0xFF},    {R2_MASKNOTPEN, 0x0A}};
  std::mt19937 random(72);
  int compared = 0;
  for (const Format& f : kFormats) {
    Section s(f, 13, 9, false);
    ASSERT_NE(s.bits, nullptr) << f.name;
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
    HGDIOBJ old_brush = SelectObject(s.dc, brush);
    HGDIOBJ old_pen = SelectObject(s.dc, GetStockObject(NULL_PEN));
    for (const Clip& clip : kClips) {
      clip.Apply(s.dc);
      for (const RECT& rect : kRects) {
        for (const Binary& b : binaries) {
          SCOPED_TRACE(Trace(f, false, clip, rect, b.code, 0));
          SetROP2(s.dc, b.rop2);
          s.Scramble(&random);
          std::vector<uint32_t> before = s.Pixels();
          EXPECT_TRUE(Rectangle(s.dc, rect.left, rect.top, rect.right, rect.bottom));
          RECT inner{rect.left, rect.top, rect.right - 1, rect.bottom - 1};
          EXPECT_EQ(s.Pixels(), Reference(s, before, inner, clip, b.code, Encode(f, 0)));
          ++compared;
        }
      }
    }
    SetROP2(s.dc, R2_COPYPEN);
    SelectObject(s.dc, old_pen);
    SelectObject(s.dc, old_brush);
    DeleteObject(brush);
  }
  EXPECT_EQ(compared, 5 * 5 * 5 * 9);
}

// A pattern brush fills from the brush origin, on a context whose origin is a window's place
// on the screen and whose clip leaves out a window in front, or is a clip rectangle of the
// window's coordinates.
TEST(GdiFillTest, PatternFillsOfAPartlyCoveredWindowAgreeWithTheReference) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"GdiFillTest";
  RegisterClassW(&wc);
  HWND back = CreateWindowExW(0, u"GdiFillTest", u"", WS_POPUP | WS_VISIBLE, 7, 5, 30, 20,
                              nullptr, nullptr, nullptr, nullptr);
  HWND front = CreateWindowExW(0, u"GdiFillTest", u"", WS_POPUP | WS_VISIBLE, 15, 9, 6, 8,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(front, nullptr);
  // 2 x 2 pattern: red, green / blue, white.
  const COLORREF tile[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
  struct {
    BITMAPINFOHEADER header;
    uint8_t rows[2][8];
  } packed{};
  packed.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = &packed.rows[i / 2][(i % 2) * 3];
    p[0] = GetBValue(tile[i]);
    p[1] = GetGValue(tile[i]);
    p[2] = GetRValue(tile[i]);
  }
  HBRUSH brush = CreateDIBPatternBrushPt(&packed, DIB_RGB_COLORS);
  ASSERT_NE(brush, nullptr);
  HDC screen = GetDC(nullptr);
  int compared = 0;
  struct Case {
    bool covered;
    POINT org;
    uint8_t code;
  };
  std::vector<Case> cases;
  for (bool covered : {true, false})
    for (POINT org : {POINT{0, 0}, POINT{1, 0}, POINT{3, 5}})
      for (uint8_t code : {uint8_t(0xF0), uint8_t(0x5A), uint8_t(0xA0)})
        cases.push_back(Case{covered, org, code});
  for (const auto& [covered, org, code] : cases) {
    ShowWindow(front, covered ? SW_SHOW : SW_HIDE);
    SCOPED_TRACE("origin " + std::to_string(org.x) + "," + std::to_string(org.y) + " code " +
                 std::to_string(code) + (covered ? " covered" : " clipped"));
    // A known screen: each pixel its own colour.
    std::vector<COLORREF> before;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 50; ++x) {
        SetPixel(screen, x, y, RGB(x * 5, y * 6, (x * y) & 0xFF));
        before.push_back(GetPixel(screen, x, y));
      }
    }
    HDC dc = GetDC(back);
    ASSERT_NE(dc, nullptr);
    SetBrushOrgEx(dc, org.x, org.y, nullptr);
    if (!covered) IntersectClipRect(dc, 3, 2, 20, 15);
    HGDIOBJ old = SelectObject(dc, brush);
    EXPECT_TRUE(PatBlt(dc, -2, 1, 26, 30, DWORD(code) << 16));
    SelectObject(dc, old);
    ReleaseDC(back, dc);
    int inside = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 50; ++x) {
        // Window (7, 5) - (37, 25); the fill (-2, 1) - (24, 31) in its coordinates; the
        // window in front at (15, 9) - (21, 17).
        const int wx = x - 7, wy = y - 5;
        bool painted = x >= 7 && x < 37 && y >= 5 && y < 25 && wx >= -2 && wx < 24 &&
                       wy >= 1 && wy < 31;
        if (covered) {
          painted = painted && !(x >= 15 && x < 21 && y >= 9 && y < 17);
        } else {
          painted = painted && wx >= 3 && wx < 20 && wy >= 2 && wy < 15;
        }
        COLORREF d = before[size_t(y) * 50 + x];
        COLORREF expected = d;
        if (painted) {
          ++inside;
          // The pattern's pixel at the surface place less the window's and brush's origin.
          int px = ((x - 7 - org.x) % 2 + 2) % 2, py = ((y - 5 - org.y) % 2 + 2) % 2;
          uint32_t p = Encode(kFormats[2], tile[py * 2 + px]);
          uint32_t raw = Rop3(code, p, Encode(kFormats[2], d)) & 0xFFFF;
          expected = RGB(((raw >> 11) & 0x1F) << 3, ((raw >> 5) & 0x3F) << 2, (raw & 0x1F) << 3);
        }
        ASSERT_EQ(GetPixel(screen, x, y), expected) << "at " << x << "," << y;
        ++compared;
      }
    }
    EXPECT_EQ(inside, covered ? 24 * 19 - 6 * 8 : 17 * 13);
  }
  EXPECT_EQ(compared, 2 * 9 * 50 * 40);
  ReleaseDC(nullptr, screen);
  DeleteObject(brush);
  DestroyWindow(front);
  DestroyWindow(back);
  UnregisterClassW(u"GdiFillTest", nullptr);
}

}  // namespace
