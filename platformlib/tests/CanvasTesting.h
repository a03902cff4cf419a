// Test helpers of the canvas: a host window, the font manager and canvases over them, pixel
// grids of a canvas, and comparison of a canvas with a reference PNG (decoded with libpng).
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "host/Host.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"

namespace canvastest {

// A window to be the host, the process's font manager, and bitmap canvases.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = host_window_.Get();
    ASSERT_NE(window_, nullptr);
    fonts_ = new platformlib::DFontManagerWin32();
    fonts_->Init(window_, Dpi());
  }
  // The resolution fonts are made for.
  virtual uint32_t Dpi() const { return 96; }
  void TearDown() override {
    for (ICanvas* canvas : canvases_) canvas->Release();
    fonts_->Release();
  }

  platformlib::DCanvasWin32* NewCanvas(int32_t kind, QRect bounds) {
    auto* canvas = new platformlib::DCanvasWin32();
    EXPECT_EQ(canvas->Init(kind, &bounds, fonts_, window_), 0u);
    canvases_.push_back(canvas);
    return canvas;
  }
  platformlib::DCanvasWin32* NewBitmap(int32_t width, int32_t height) {
    return NewCanvas(kCanvasBitmap, QRect{0, 0, width, height});
  }

  HostWindow host_window_;
  HWND window_ = nullptr;
  platformlib::DFontManagerWin32* fonts_ = nullptr;
  std::vector<ICanvas*> canvases_;
};

inline QColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return QColor{0, r, g, b}; }

// The canvas's pixels as read back: 8-bit red, green, blue per pixel, rows top-down.
inline std::vector<uint8_t> CanvasRgb(ICanvas* canvas) {
  QRect bounds{};
  canvas->GetBounds(&bounds);
  std::vector<uint8_t> rgb;
  std::vector<QColor> row(static_cast<size_t>(bounds.width));
  for (int32_t y = 0; y < bounds.height; ++y) {
    uint32_t count = static_cast<uint32_t>(bounds.width);
    EXPECT_EQ(canvas->ReadPixels(y, 0, &count, row.data()), 0u);
    for (const QColor& c : row) {
      rgb.push_back(c.red);
      rgb.push_back(c.green);
      rgb.push_back(c.blue);
    }
  }
  return rgb;
}

// Letters of pixel grids: W white, K black, R red, G green, B blue, as a 5-6-5 pixel of that
// colour reads back; '?' for any other colour.
inline char Letter(const QColor& c) {
  const struct {
    char letter;
    QColor color;
  } letters[] = {{'W', {0, 255, 255, 255}}, {'K', {0, 0, 0, 0}}, {'R', {0, 255, 0, 0}},
                 {'G', {0, 0, 255, 0}}, {'B', {0, 0, 0, 255}}};
  for (const auto& l : letters) {
    QColor read = platformlib::UnpackPixel565(platformlib::PackPixel565(l.color));
    if (read.red == c.red && read.green == c.green && read.blue == c.blue) return l.letter;
  }
  return '?';
}

inline std::string Grid(ICanvas* canvas, QRect area) {
  std::string text;
  std::vector<QColor> row(static_cast<size_t>(area.width));
  for (int32_t y = area.y; y < area.y + area.height; ++y) {
    uint32_t count = static_cast<uint32_t>(area.width);
    canvas->ReadPixels(y, area.x, &count, row.data());
    for (uint32_t i = 0; i < count; ++i) text += Letter(row[i]);
    text += '\n';
  }
  return text;
}

inline std::string Rows(std::initializer_list<const char*> rows) {
  std::string text;
  for (const char* r : rows) text += std::string(r) + "\n";
  return text;
}

inline bool WritePngFile(const std::string& path, int32_t width, int32_t height,
                         const std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

inline bool ReadPngFile(const std::string& path, int32_t* width, int32_t* height,
                        std::vector<uint8_t>* rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGB;
  rgb->assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) == 0) return false;
  *width = static_cast<int32_t>(image.width);
  *height = static_cast<int32_t>(image.height);
  return true;
}

// The canvas against a reference picture in platformlib/tests/data.  With QRN_WRITE_REFERENCE
// set, the reference is written instead (to be looked at before it is committed), and the
// check fails: it compared nothing.  A reference of one colour compares nothing either.
inline void ExpectCanvasMatchesPng(ICanvas* canvas, const std::string& name) {
  QRect bounds{};
  canvas->GetBounds(&bounds);
  std::vector<uint8_t> actual = CanvasRgb(canvas);
  std::string path = std::string(QRN_SOURCE_DIR) + "/platformlib/tests/data/" + name;
  if (std::getenv("QRN_WRITE_REFERENCE") != nullptr) {
    ASSERT_TRUE(WritePngFile(path, bounds.width, bounds.height, actual)) << path;
    ADD_FAILURE() << "reference " << path << " written, nothing compared";
    return;
  }
  int32_t width = 0, height = 0;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(ReadPngFile(path, &width, &height, &expected)) << path;
  ASSERT_EQ(width, bounds.width);
  ASSERT_EQ(height, bounds.height);
  ASSERT_EQ(expected.size(), actual.size());
  size_t colours_apart = 0;
  for (size_t i = 3; i + 2 < expected.size(); i += 3) {
    colours_apart += expected[i] != expected[0] || expected[i + 1] != expected[1] || expected[i + 2] != expected[2];
  }
  ASSERT_GT(colours_apart, 0u) << name << " is of one colour: it shows nothing to compare";
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < actual.size(); i += 3) {
    if (actual[i] != expected[i] || actual[i + 1] != expected[i + 1] ||
        actual[i + 2] != expected[i + 2]) {
      if (differing++ == 0) first = i / 3;
    }
  }
  EXPECT_EQ(differing, 0u) << "first differing pixel at (" << first % width << ", "
                           << first / width << ") of " << name;
}

// The colour as a pixel of the canvas (5-6-5) holds it.
inline uint16_t Pixel565(const uint8_t* rgb) {
  return platformlib::PackPixel565(QColor{0, rgb[0], rgb[1], rgb[2]});
}

// What a comparison with an independent drawing found.
struct NearComparison {
  size_t canvas_ink = 0;     // compared pixels of the canvas that are not white
  size_t reference_ink = 0;  // likewise of the reference
  size_t canvas_unmatched = 0;
  size_t reference_unmatched = 0;
  std::string first_unmatched;
  size_t exact_compared = 0;  // pixels of the exact areas
  size_t exact_differing = 0;
};

// The canvas against a picture of the same scene drawn by another renderer (a reference in
// platformlib/tests/data, with a mask picture: black where the reference says nothing).  Both
// are reduced to the canvas's 5-6-5 pixels.  A pixel that is not white, on either side, must
// have a pixel of its colour on the other side at most `reach` pixels away (across, down or
// diagonally): two renderers that follow different pixel rules (where a rectangle's right edge
// or a line's last pixel falls, how a curve is turned into pixels) may place an edge one pixel
// apart, while a shape that is missing, misplaced, of the wrong size, colour or pattern is not
// matched.  The canvas's pixels are read on the canvas's own grid, so no antialiasing blends
// colours on either side: the reference is drawn with antialiasing off, like the canvas.  Inside
// the exact areas (where the description fixes every pixel, as in a pattern aligned to the
// pixel grid) the two must agree pixel for pixel.
inline NearComparison CompareWithIndependentDrawing(ICanvas* canvas, const std::string& reference,
                                                    const std::string& mask, int32_t reach,
                                                    const std::vector<QRect>& exact = {}) {
  NearComparison result;
  QRect bounds{};
  canvas->GetBounds(&bounds);
  const std::vector<uint8_t> actual = CanvasRgb(canvas);
  const std::string folder = std::string(QRN_SOURCE_DIR) + "/platformlib/tests/data/";
  int32_t width = 0, height = 0, mask_width = 0, mask_height = 0;
  std::vector<uint8_t> expected, ignored;
  EXPECT_TRUE(ReadPngFile(folder + reference, &width, &height, &expected)) << reference;
  EXPECT_TRUE(ReadPngFile(folder + mask, &mask_width, &mask_height, &ignored)) << mask;
  if (width != bounds.width || height != bounds.height || mask_width != width ||
      mask_height != height) {
    ADD_FAILURE() << "the canvas is " << bounds.width << " x " << bounds.height << ", " << reference
                  << " " << width << " x " << height << ", " << mask << " " << mask_width << " x "
                  << mask_height;
    return result;
  }
  const uint16_t white = Pixel565(std::vector<uint8_t>{255, 255, 255}.data());
  auto pixel = [&](const std::vector<uint8_t>& rgb, int32_t x, int32_t y) {
    return Pixel565(&rgb[(static_cast<size_t>(y) * width + x) * 3]);
  };
  auto near = [&](const std::vector<uint8_t>& rgb, int32_t x, int32_t y, uint16_t colour) {
    for (int32_t dy = -reach; dy <= reach; ++dy) {
      for (int32_t dx = -reach; dx <= reach; ++dx) {
        const int32_t nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < width && ny < height && pixel(rgb, nx, ny) == colour) {
          return true;
        }
      }
    }
    return false;
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (ignored[(static_cast<size_t>(y) * width + x) * 3] < 128) continue;
      const uint16_t ours = pixel(actual, x, y), theirs = pixel(expected, x, y);
      const struct {
        uint16_t colour;
        const std::vector<uint8_t>& other;
        size_t* ink;
        size_t* unmatched;
        const char* side;
      } sides[] = {{ours, expected, &result.canvas_ink, &result.canvas_unmatched, "canvas"},
                   {theirs, actual, &result.reference_ink, &result.reference_unmatched, "reference"}};
      for (const auto& side : sides) {
        if (side.colour == white) continue;
        ++*side.ink;
        if (near(side.other, x, y, side.colour)) continue;
        if ((*side.unmatched)++ == 0 && result.first_unmatched.empty()) {
          result.first_unmatched = std::string("a pixel of the ") + side.side + " at (" +
                                   std::to_string(x) + ", " + std::to_string(y) + ")";
        }
      }
    }
  }
  for (const QRect& area : exact) {
    for (int32_t y = std::max(area.y, 0); y < std::min(area.y + area.height, height); ++y) {
      for (int32_t x = std::max(area.x, 0); x < std::min(area.x + area.width, width); ++x) {
        ++result.exact_compared;
        if (pixel(actual, x, y) != pixel(expected, x, y) && result.exact_differing++ == 0) {
          result.first_unmatched += " (exact areas: first difference at (" + std::to_string(x) +
                                    ", " + std::to_string(y) + "))";
        }
      }
    }
  }
  return result;
}

}  // namespace canvastest
