// Rendering a whole page through the page canvases into a window canvas of the page's size,
// tile by tile, as the pane draws it; and comparing pictures with an independent renderer's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf/viewer/DPageCanvasMgr.h"
#include "pdf/viewer/tests/ViewerTestSupport.h"
#include "platformlib/tests/CanvasTesting.h"

namespace viewertest {

struct RenderedPage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// Pages of more pixels than this are rendered but not read back.
constexpr int64_t kMaxReadBackPixels = 4000000;

inline QRESULT RenderPage(EngineEnvironment* env, EngineFixture* fixture, uint32_t page,
                          RenderedPage* out, bool read_back = true) {
  CanvasFactory factory(env->fonts, env->window);
  pdf::DPageCanvasMgr manager;
  QRESULT result = manager.Init(&factory, &fixture->document->opened->registry, 0,
                                &fixture->interpreter);
  if (result != 0) return result;
  pdf::PDFViewKey key{page, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
  QRect size{};
  if ((result = manager.GetPageSize(&key, &size)) != 0) return result;
  out->width = size.width;
  out->height = size.height;
  bool whole = read_back && int64_t{size.width} * size.height <= kMaxReadBackPixels &&
               size.width > 0 && size.height > 0;
  ICanvas* window = whole ? env->NewCanvas(size.width, size.height) : env->NewCanvas(480, 640);
  // Tiles of the default screen's size, each drawn where it lies on the page.
  const int32_t tile_w = 480, tile_h = 640;
  for (int32_t y = 0; y < std::max(size.height, 1); y += tile_h) {
    for (int32_t x = 0; x < std::max(size.width, 1); x += tile_w) {
      QRect visible{x, y, std::min(tile_w, std::max(size.width - x, 1)),
                    std::min(tile_h, std::max(size.height - y, 1))};
      QPoint origin = whole ? QPoint{x, y} : QPoint{0, 0};
      if ((result = manager.DrawView(&key, window, &visible, &origin)) != 0) return result;
      if (!whole) return 0;
    }
  }
  out->rgb = canvastest::CanvasRgb(window);
  return 0;
}

// Mean absolute difference per channel of two pictures of (nearly) one size, over the
// common area; -1 when the sizes differ by more than 2 pixels.
inline double MeanDifference(const RenderedPage& a, int32_t bw, int32_t bh,
                             const std::vector<uint8_t>& b) {
  if (std::abs(a.width - bw) > 2 || std::abs(a.height - bh) > 2) return -1;
  int32_t w = std::min(a.width, bw), h = std::min(a.height, bh);
  double sum = 0;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        sum += std::abs(int(a.rgb[(size_t(y) * a.width + x) * 3 + c]) -
                        int(b[(size_t(y) * bw + x) * 3 + c]));
      }
    }
  }
  return sum / (double(w) * h * 3);
}

}  // namespace viewertest
