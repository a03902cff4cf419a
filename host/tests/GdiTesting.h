// Test helpers for the graphics module: a memory context over a small white 5-6-5 section,
// and comparison of its pixels with a grid of letters, one per pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/Host.h"

// Letters of the grids: W white, K black, R red, G green, B blue, Y yellow, C cyan, M magenta.
inline COLORREF GridColor(char letter) {
  switch (letter) {
    case 'W': return RGB(255, 255, 255);
    case 'K': return RGB(0, 0, 0);
    case 'R': return RGB(255, 0, 0);
    case 'G': return RGB(0, 255, 0);
    case 'B': return RGB(0, 0, 255);
    case 'Y': return RGB(255, 255, 0);
    case 'C': return RGB(0, 255, 255);
    case 'M': return RGB(255, 0, 255);
    default: return CLR_INVALID;
  }
}

inline uint16_t Pack565(COLORREF c) {
  return static_cast<uint16_t>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) |
                               (GetBValue(c) >> 3));
}

struct GdiCanvas {
  GdiCanvas(int w, int h, COLORREF fill = RGB(255, 255, 255)) : width(w), height(h) {
    struct {
      BITMAPINFOHEADER header;
      DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = w;
    info.header.biHeight = -h;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* p = nullptr;
    bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &p,
                              nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    stride = (w * 2 + 3) & ~3;
    Fill(fill);
  }
  ~GdiCanvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  void Fill(COLORREF c) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetRaw(x, y, Pack565(c));
  }
  uint16_t Raw(int x, int y) const {
    uint16_t v;
    std::memcpy(&v, bits + y * stride + 2 * x, 2);
    return v;
  }
  void SetRaw(int x, int y, uint16_t v) { std::memcpy(bits + y * stride + 2 * x, &v, 2); }
  // The grid of the canvas, '?' for a colour without a letter.
  std::vector<std::string> Grid() const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        char letter = '?';
        for (char c : std::string("WKRGBYCM")) {
          if (Pack565(GridColor(c)) == Raw(x, y)) letter = c;
        }
        row += letter;
      }
      rows.push_back(row);
    }
    return rows;
  }
  void Expect(const std::vector<std::string>& expected) const {
    std::vector<std::string> actual = Grid();
    std::string a, e;
    for (auto& r : actual) a += r + "\n";
    for (auto& r : expected) e += r + "\n";
    EXPECT_EQ(a, e);
  }
  void Paint(const std::vector<std::string>& grid) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) SetRaw(x, y, Pack565(GridColor(grid[y][x])));
  }

  int width;
  int height;
  int stride;
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  uint8_t* bits;
};
