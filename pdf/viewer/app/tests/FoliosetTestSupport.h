// Test support of the viewer program: a PDF of tall pages, each in two colours of its own so
// that a snapshot tells which page and which half is shown, and reading snapshot pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/tests/ShellTesting.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace foliotest {

// Page i (from 0): its top half and its bottom half, RRGGBB.
struct PageColours {
  uint32_t top;
  uint32_t bottom;
};
inline const std::vector<PageColours>& Palette() {
  static const std::vector<PageColours> colours = {
      {0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFF00}, {0xFF00FF, 0x00FFFF}, {0x000000, 0x808080}};
  return colours;
}
inline constexpr uint32_t kMarginGrey = 0xC0C0C0;
inline constexpr uint32_t kWhite = 0xFFFFFF;

inline std::string Rgb(uint32_t colour) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f rg", ((colour >> 16) & 255) / 255.0,
                ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
  return text;
}

// Pages of width x height points (default 300 x 800: 600 x 1600 page pixels).
inline std::string ColouredPagesPdf(int pages, int width = 300, int height = 800) {
  return pdftest::BuildFlatTreePdf(
      pages,
      [=](int) { return "/MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) + "]"; },
      [=](int i) {
        const PageColours& c = Palette()[static_cast<size_t>(i) % Palette().size()];
        std::string w = std::to_string(width);
        std::string half = std::to_string(height / 2);
        return Rgb(c.top) + " 0 " + half + " " + w + " " + half + " re f " + Rgb(c.bottom) + " 0 0 " + w +
               " " + half + " re f";
      });
}

struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  bool Read(const std::string& path) { return ReadPng(path, &width, &height, &rgb); }
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  // Within 12 per channel of the colour (the screen keeps 5, 6 and 5 bits).
  bool Near(int x, int y, uint32_t colour) const {
    uint32_t got = At(x, y);
    for (int shift : {16, 8, 0}) {
      int a = static_cast<int>((got >> shift) & 255);
      int b = static_cast<int>((colour >> shift) & 255);
      if (std::abs(a - b) > 12) return false;
    }
    return true;
  }
  long Count(int x0, int y0, int x1, int y1, bool (*test)(uint32_t)) const {
    long found = 0;
    for (int y = y0; y < y1 && y < height; ++y) {
      for (int x = x0; x < x1 && x < width; ++x) found += test(At(x, y)) ? 1 : 0;
    }
    return found;
  }
};

}  // namespace foliotest
