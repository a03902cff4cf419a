// CanvasGradient: linear, axial and rectangular blends between two colours, as row runs
// written with WritePixels and cut at the canvas bounds.
#include "platformlib/CanvasGradient.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"

namespace platformlib {

namespace {

// Row runs cut to the canvas before their pixels are computed, so that a fill costs what
// shows of it, however far the shape reaches past the canvas.
class Filler {
 public:
  Filler(ICanvas* canvas, const QRect& bounds) : canvas_(canvas), bounds_(bounds) {}

  bool failed() const { return failed_; }
  // The rows [first, end) of a shape starting at row y with `height` rows that can show.
  int64_t FirstRow(int64_t y) const { return std::max<int64_t>(y, bounds_.y); }
  int64_t EndRow(int64_t y, int64_t height) const {
    return std::min<int64_t>(y + height, int64_t{bounds_.y} + bounds_.height);
  }

  // The run of n pixels from column `column` of row `row`, pixel j given by pixel(j): only
  // the pixels inside the canvas are computed and written.
  template <typename Pixel>
  void Run(int64_t row, int64_t column, int64_t n, Pixel pixel) {
    if (failed_ || n <= 0 || row < bounds_.y || row >= int64_t{bounds_.y} + bounds_.height) return;
    const int64_t first = std::max<int64_t>(column, bounds_.x);
    const int64_t end = std::min<int64_t>(column + n, int64_t{bounds_.x} + bounds_.width);
    if (end <= first) return;
    QColor* pixels = Row(end - first);
    if (pixels == nullptr) return;
    for (int64_t c = first; c < end; ++c) pixels[c - first] = pixel(c - column);
    canvas_->WritePixels(static_cast<int32_t>(row), static_cast<int32_t>(first),
                         static_cast<uint32_t>(end - first), pixels);
  }

 private:
  // Row buffers that cannot be had end the fill silently.
  QColor* Row(int64_t n) {
    try {
      if (row_.size() < static_cast<size_t>(n)) row_.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return nullptr;
    }
    return row_.data();
  }

  ICanvas* canvas_;
  QRect bounds_;
  std::vector<QColor> row_;
  bool failed_ = false;
};

QColor Blend(const QColor& a, const QColor& b, uint32_t t) {
  auto channel = [t](uint8_t x, uint8_t y) {
    uint32_t v = (x * (255 - t) + y * t + 127) / 255;
    return static_cast<uint8_t>(std::min<uint32_t>(v, 255));
  };
  return QColor{a.flag, channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

// The mean of a blend across (j of n) and a blend down (k of m).
QColor Diag(const QColor& a, const QColor& b, int64_t j, int64_t n, int64_t k, int64_t m) {
  auto channel = [&](int64_t x, int64_t y) {
    if (n == 0 || m == 0) return static_cast<uint8_t>(x);
    int64_t v = (x * (n - j) + y * j) / n + (x * (m - k) + y * k) / m;
    if (v < 0) return static_cast<uint8_t>(0);
    if (v > 511) return static_cast<uint8_t>(255);
    return static_cast<uint8_t>(v / 2);
  };
  return QColor{a.flag, channel(a.red, b.red), channel(a.green, b.green), channel(a.blue, b.blue)};
}

uint32_t Factor(uint64_t numerator, uint64_t area) {
  return area ? static_cast<uint32_t>(std::min<uint64_t>(numerator * 255 / area, 255)) : 0;
}

// Pixels are numbered in raster order over the columns from x up to the canvas's right edge.
void Vertical(Filler& f, const QRect& r, const QColor& a, const QColor& b, const QRect& bounds) {
  if (r.width <= 0 || r.height <= 0) return;
  int64_t cols_end = std::min<int64_t>(int64_t{r.x} + r.width, bounds.width);
  int64_t rows_end = std::min<int64_t>(int64_t{r.y} + r.height, bounds.height);
  uint64_t area = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  int64_t n = cols_end - r.x;
  if (n <= 0) return;
  for (int64_t y = f.FirstRow(r.y); y < rows_end; ++y) {
    const uint64_t row_start = static_cast<uint64_t>(y - r.y) * static_cast<uint64_t>(n);
    f.Run(y, r.x, n, [&](int64_t i) { return Blend(a, b, Factor(row_start + i, area)); });
  }
}

void Horizontal(Filler& f, const QRect& r, const QColor& a, const QColor& b,
                const QRect& bounds) {
  if (r.width <= 0 || r.height <= 0) return;
  int64_t rows_end = std::min<int64_t>(bounds.height, int64_t{r.y} + r.height);
  int64_t cols_end = std::min<int64_t>(bounds.width, int64_t{r.x} + r.width);
  uint64_t area = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  int64_t n = cols_end - r.x;
  if (n <= 0 || rows_end <= r.y) return;
  uint64_t rows = static_cast<uint64_t>(rows_end - r.y);
  for (int64_t y = f.FirstRow(r.y); y < rows_end; ++y) {
    f.Run(y, r.x, n, [&](int64_t c) {
      return Blend(a, b, Factor(static_cast<uint64_t>(c) * rows + (y - r.y), area));
    });
  }
}

void Diagonal(Filler& f, const QRect& r, const QColor& a, const QColor& b, bool down) {
  for (int64_t y = f.FirstRow(r.y); y < f.EndRow(r.y, r.height); ++y) {
    int64_t k = down ? y - r.y : r.height - 1 - (y - r.y);
    f.Run(y, r.x, r.width, [&](int64_t c) { return Diag(a, b, c, r.width, k, r.height); });
  }
}

// Pixels j = 1 .. m - 1 at columns w - j, as one run from the left.
void RightEnd(Filler& f, const QRect& r, int64_t y, int64_t m, const QColor& a, const QColor& b,
              int64_t n_for_diag, int64_t k) {
  int64_t count = std::min<int64_t>(m, r.width) - 1;
  if (count <= 0) return;
  int64_t first = r.width - count;
  f.Run(y, r.x + first, count, [&](int64_t i) {
    return Diag(a, b, r.width - (first + i), n_for_diag, k, r.height);
  });
}

void LeftEnd(Filler& f, const QRect& r, int64_t y, int64_t n, const QColor& a, const QColor& b,
             int64_t n_for_diag, int64_t k) {
  n = std::min<int64_t>(n, r.width);
  f.Run(y, r.x, n, [&](int64_t j) { return Diag(a, b, j, n_for_diag, k, r.height); });
}

void AxialDiagonal(Filler& f, const QRect& r, const QColor& a, const QColor& b, bool down) {
  const int64_t w = r.width, h = r.height;
  const int64_t first_row = f.FirstRow(r.y) - r.y, end_row = f.EndRow(r.y, h) - r.y;
  for (int64_t row = first_row; row < end_row; ++row) {
    int64_t y = r.y + row;
    if (down) {
      int64_t n = w - row * w / h;
      LeftEnd(f, r, y, n, a, b, n + 1, row);
    } else {
      int64_t n = w - row * w / h + 1;
      RightEnd(f, r, y, n, a, b, n, row);
    }
  }
  // From the bottom up to row 1, k counting from the bottom.
  for (int64_t row = std::min(h - 1, end_row - 1); row >= std::max<int64_t>(1, first_row); --row) {
    int64_t y = r.y + row;
    int64_t k = h - 1 - row;
    if (down) {
      int64_t n = row * w / h + 1;
      RightEnd(f, r, y, n, a, b, n, k);
    } else {
      int64_t n = row * w / h;
      LeftEnd(f, r, y, n, a, b, n + 1, k);
    }
  }
}

// The row half of a corner triangle.
void TriangleRows(Filler& f, const QRect& r, const QColor& a, const QColor& b, int kind) {
  const int64_t w = r.width, h = r.height;
  uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const int64_t first_row = f.FirstRow(r.y) - r.y, end_row = f.EndRow(r.y, h) - r.y;
  for (int64_t row = first_row; row < end_row; ++row) {
    int64_t g = row * w / h;
    int64_t n = (kind == 3 || kind == 4) ? (g == 0 ? 2 : g + 1) : (g == w ? 2 : w - g + 1);
    n = std::min<int64_t>(n, w);
    if (n <= 0) continue;
    int64_t column = (kind == 3 || kind == 5) ? 0 : w - n;
    f.Run(r.y + row, r.x + column, n, [&](int64_t j) {
      return Blend(a, b, Factor(static_cast<uint64_t>(row * w + j), area));
    });
  }
}

bool InColumnPart(int64_t c, int64_t row, int64_t w, int64_t h, int kind) {
  int64_t k = (kind == 3 || kind == 5) ? c : w - 1 - c;
  int64_t q = k * h / w;
  switch (kind) {
    case 3: return row <= (q == 0 ? 1 : q);
    case 4: return row <= (q == 0 ? 2 : q + 1);
    case 5: return row >= h - (q == 0 ? 1 : q);
    default: return row >= h - (q == 0 ? 1 : q);
  }
}

// The column half of a corner triangle.  A row's pixels in it are the columns from one edge
// of the rectangle to a boundary (membership only grows towards that edge), found by halving.
void TriangleColumns(Filler& f, const QRect& r, const QColor& a, const QColor& b, int kind) {
  const int64_t w = r.width, h = r.height;
  uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const bool to_right = kind == 3 || kind == 5;  // the part reaches the right edge
  const int64_t first_row = f.FirstRow(r.y) - r.y, end_row = f.EndRow(r.y, h) - r.y;
  for (int64_t row = first_row; row < end_row; ++row) {
    int64_t first = -1, last = -1;
    if (to_right) {
      if (!InColumnPart(w - 1, row, w, h, kind)) continue;
      int64_t low = 0, high = w - 1;  // the first member lies in [low, high]
      while (low < high) {
        int64_t middle = low + (high - low) / 2;
        if (InColumnPart(middle, row, w, h, kind)) high = middle; else low = middle + 1;
      }
      first = low;
      last = w - 1;
    } else {
      if (!InColumnPart(0, row, w, h, kind)) continue;
      int64_t low = 0, high = w - 1;  // the last member lies in [low, high]
      while (low < high) {
        int64_t middle = low + (high - low + 1) / 2;
        if (InColumnPart(middle, row, w, h, kind)) low = middle; else high = middle - 1;
      }
      first = 0;
      last = low;
    }
    f.Run(r.y + row, r.x + first, last - first + 1, [&](int64_t i) {
      int64_t c = first + i;
      int64_t k = to_right ? c : w - 1 - c;
      return Blend(a, b, Factor(static_cast<uint64_t>(row + k * h), area));
    });
  }
}

void Corner(Filler& f, const QRect& r, const QColor& ta, const QColor& tb, const QColor& ua,
            const QColor& ub, int kind) {
  if (r.width <= 0 || r.height <= 0) return;
  TriangleRows(f, r, ta, tb, kind);
  TriangleColumns(f, r, ua, ub, kind);
}

void Centre(Filler& f, const QRect& r, const QColor& a, const QColor& b) {
  int32_t hw = r.width / 2, hh = r.height / 2;
  Corner(f, {r.x, r.y, hw, hh}, b, a, a, b, 6);
  Corner(f, {r.x + hw, r.y, r.width - hw, hh}, b, a, a, b, 5);
  Corner(f, {r.x, r.y + hh, hw, r.height - hh}, a, b, a, b, 4);
  Corner(f, {r.x + hw, r.y + hh, r.width - hw, r.height - hh}, a, b, a, b, 3);
}

bool IsEdge(int16_t v) { return v == 0 || v == 100; }

// The fills run in four directions: 0, 2250, 2700 and 3150 tenths of a degree.  900 is 2700
// with its colours exchanged; any other angle takes the nearest of the four, so that no fill
// is left out.
int DrawnAngle(int32_t angle, QColor* first, QColor* second) {
  const int32_t a = ((angle % 3600) + 3600) % 3600;
  if (a == 900) {
    std::swap(*first, *second);
    return 2700;
  }
  int best = 0;
  int32_t best_distance = 3600;
  for (int candidate : {0, 2250, 2700, 3150}) {
    const int32_t d = std::abs(a - candidate);
    const int32_t distance = std::min(d, 3600 - d);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

QRESULT FillCanvasGradient(ICanvas* canvas, GradientRecord* g) {
  if (!canvas || !g) return generalErrInvalidParameter;
  if (g->width == 0 || g->height == 0) return kOk;
  int32_t kind = kCanvasWindow;
  if (canvas->GetKind(&kind) != kOk || kind == kCanvasWindow) return kOk;
  QRect bounds{};
  if (canvas->GetBounds(&bounds) != kOk) return kOk;
  int64_t right = static_cast<int64_t>(bounds.x) + bounds.width;
  int64_t bottom = static_cast<int64_t>(bounds.y) + bounds.height;
  if (static_cast<int64_t>(g->x) + g->width > right) g->width = static_cast<int32_t>(right - g->x);
  if (static_cast<int64_t>(g->y) + g->height > bottom)
    g->height = static_cast<int32_t>(bottom - g->y);
  if (g->width <= 0 || g->height <= 0) return kOk;
  Filler f(canvas, bounds);
  const QRect r{g->x, g->y, g->width, g->height};
  QColor p = g->first;
  QColor s = g->second;
  const int angle = DrawnAngle(g->angle, &p, &s);
  if (g->style == kGradientLinear) {
    if (angle == 0) Vertical(f, r, p, s, bounds);
    else if (angle == 2700) Horizontal(f, r, s, p, bounds);
    else Diagonal(f, r, s, p, angle == 2250);
  } else if (g->style == kGradientAxial) {
    if (angle == 0) {
      int32_t split = static_cast<int32_t>(static_cast<int64_t>(r.height) * g->focus_y / 100);
      Vertical(f, {r.x, r.y, r.width, r.y + split}, s, p, bounds);
      Vertical(f, {r.x, 2 * r.y + split, r.width, r.height - split - r.y}, p, s, bounds);
    } else if (angle == 2700) {
      int32_t split = static_cast<int32_t>(static_cast<int64_t>(r.width) * g->focus_x / 100);
      Horizontal(f, {r.x, r.y, r.x + split, r.height}, s, p, bounds);
      Horizontal(f, {2 * r.x + split, r.y, r.width - split - r.x, r.height}, p, s, bounds);
    } else {
      AxialDiagonal(f, r, s, p, angle == 2250);
    }
  } else if (g->style == kGradientRectangular) {
    if (!IsEdge(g->focus_x)) {
      if (angle == 0) Centre(f, r, s, p);
      else Centre(f, r, p, s);
      return kOk;
    }
    if (!IsEdge(g->focus_y)) return kOk;
    int k = g->focus_y == 0 ? (g->focus_x == 0 ? 3 : 4) : (g->focus_x == 0 ? 5 : 6);
    bool upper = k == 3 || k == 4;
    if (angle == 0) {
      if (upper) Corner(f, r, s, p, s, p, k);
      else Corner(f, r, p, s, s, p, k);
    } else if (angle == 3150) {
      if (upper) Corner(f, r, p, s, p, s, k);
      else Corner(f, r, s, p, p, s, k);
    } else {
      if (upper) Corner(f, r, p, s, p, s, k);
      else if (k == 5) Corner(f, r, p, s, s, p, 5);
      else Corner(f, r, s, p, p, s, 6);
    }
  }
  return kOk;
}

}  // namespace platformlib
