// CanvasGradient: linear, axial and rectangular blends between two colours, as row runs
// written with WritePixels and cut at the canvas bounds.
#include "platformlib/CanvasGradient.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"

namespace platformlib {

namespace {

class Filler {
 public:
  Filler(ICanvas* canvas, const QRect& bounds) : canvas_(canvas), bounds_(bounds) {}

  // Row buffers that cannot be had end the fill silently.
  QColor* Row(int32_t n) {
    if (n <= 0) return nullptr;
    try {
      if (row_.size() < static_cast<size_t>(n)) row_.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      failed_ = true;
      return nullptr;
    }
    return row_.data();
  }
  bool failed() const { return failed_; }

  void Write(int32_t row, int32_t column, int32_t n, const QColor* pixels) {
    if (row < bounds_.y || row >= bounds_.y + bounds_.height || n <= 0) return;
    if (column < bounds_.x) {
      int32_t skip = bounds_.x - column;
      if (skip >= n) return;
      pixels += skip;
      n -= skip;
      column = bounds_.x;
    }
    int64_t end = static_cast<int64_t>(bounds_.x) + bounds_.width;
    if (column >= end) return;
    if (column + static_cast<int64_t>(n) > end) n = static_cast<int32_t>(end - column);
    canvas_->WritePixels(row, column, static_cast<uint32_t>(n), pixels);
  }

  const QRect& bounds() const { return bounds_; }

 private:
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

void Vertical(Filler& f, const QRect& r, const QColor& a, const QColor& b) {
  if (r.width <= 0 || r.height <= 0) return;
  int32_t rows_end = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, f.bounds().height);
  int32_t cols_end = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, f.bounds().width);
  uint64_t area = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  int32_t n = cols_end - r.x;
  QColor* row = f.Row(n);
  if (!row) return;
  uint64_t e = 0;
  for (int32_t y = r.y; y < rows_end; ++y) {
    for (int32_t i = 0; i < n; ++i) row[i] = Blend(a, b, Factor(e++, area));
    f.Write(y, r.x, n, row);
  }
}

void Horizontal(Filler& f, const QRect& r, const QColor& a, const QColor& b) {
  if (r.width <= 0 || r.height <= 0) return;
  int32_t rows_end = std::min<int64_t>(f.bounds().height, static_cast<int64_t>(r.y) + r.height);
  int32_t cols_end = std::min<int64_t>(f.bounds().width, static_cast<int64_t>(r.x) + r.width);
  uint64_t area = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
  int32_t n = cols_end - r.x;
  QColor* row = f.Row(n);
  if (!row || rows_end <= r.y) return;
  uint64_t rows = static_cast<uint64_t>(rows_end - r.y);
  for (int32_t y = r.y; y < rows_end; ++y) {
    for (int32_t c = 0; c < n; ++c)
      row[c] = Blend(a, b, Factor(static_cast<uint64_t>(c) * rows + (y - r.y), area));
    f.Write(y, r.x, n, row);
  }
}

void Diagonal(Filler& f, const QRect& r, const QColor& a, const QColor& b, bool down) {
  QColor* row = f.Row(r.width);
  if (!row) return;
  for (int32_t y = 0; y < r.height; ++y) {
    int32_t k = down ? y : r.height - 1 - y;
    for (int32_t c = 0; c < r.width; ++c) row[c] = Diag(a, b, c, r.width, k, r.height);
    f.Write(r.y + y, r.x, r.width, row);
  }
}

// Pixels j = 1 .. m - 1 at columns w - j, as one run from the left.
void RightEnd(Filler& f, const QRect& r, int32_t y, int64_t m, const QColor& a, const QColor& b,
              int64_t n_for_diag, int64_t k) {
  int64_t count = std::min<int64_t>(m, r.width) - 1;
  if (count <= 0) return;
  QColor* row = f.Row(static_cast<int32_t>(count));
  if (!row) return;
  int32_t first = r.width - static_cast<int32_t>(count);
  for (int32_t c = first; c < r.width; ++c)
    row[c - first] = Diag(a, b, r.width - c, n_for_diag, k, r.height);
  f.Write(y, r.x + first, static_cast<int32_t>(count), row);
}

void LeftEnd(Filler& f, const QRect& r, int32_t y, int64_t n, const QColor& a, const QColor& b,
             int64_t n_for_diag, int64_t k) {
  n = std::min<int64_t>(n, r.width);
  if (n <= 0) return;
  QColor* row = f.Row(static_cast<int32_t>(n));
  if (!row) return;
  for (int64_t j = 0; j < n; ++j) row[j] = Diag(a, b, j, n_for_diag, k, r.height);
  f.Write(y, r.x, static_cast<int32_t>(n), row);
}

void AxialDiagonal(Filler& f, const QRect& r, const QColor& a, const QColor& b, bool down) {
  const int64_t w = r.width, h = r.height;
  for (int64_t row = 0; row < h; ++row) {
    int32_t y = r.y + static_cast<int32_t>(row);
    if (down) {
      int64_t n = w - row * w / h;
      LeftEnd(f, r, y, n, a, b, n + 1, row);
    } else {
      int64_t n = w - row * w / h + 1;
      RightEnd(f, r, y, n, a, b, n, row);
    }
  }
  int64_t k = 0;
  for (int64_t row = h - 1; row >= 1; --row, ++k) {
    int32_t y = r.y + static_cast<int32_t>(row);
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
  for (int64_t row = 0; row < h; ++row) {
    int64_t g = row * w / h;
    int64_t n = (kind == 3 || kind == 4) ? (g == 0 ? 2 : g + 1) : (g == w ? 2 : w - g + 1);
    n = std::min<int64_t>(n, w);
    if (n <= 0) continue;
    QColor* pixels = f.Row(static_cast<int32_t>(n));
    if (!pixels) return;
    for (int64_t j = 0; j < n; ++j)
      pixels[j] = Blend(a, b, Factor(static_cast<uint64_t>(row * w + j), area));
    int64_t column = (kind == 3 || kind == 5) ? 0 : w - n;
    f.Write(r.y + static_cast<int32_t>(row), r.x + static_cast<int32_t>(column),
            static_cast<int32_t>(n), pixels);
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

// The column half of a corner triangle.
void TriangleColumns(Filler& f, const QRect& r, const QColor& a, const QColor& b, int kind) {
  const int64_t w = r.width, h = r.height;
  uint64_t area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  QColor* pixels = f.Row(r.width);
  if (!pixels) return;
  for (int64_t row = 0; row < h; ++row) {
    int64_t first = -1, last = -1;
    for (int64_t c = 0; c < w; ++c) {
      if (InColumnPart(c, row, w, h, kind)) {
        if (first < 0) first = c;
        last = c;
      }
    }
    if (first < 0) continue;
    for (int64_t c = first; c <= last; ++c) {
      int64_t k = (kind == 3 || kind == 5) ? c : w - 1 - c;
      pixels[c - first] = Blend(a, b, Factor(static_cast<uint64_t>(row + k * h), area));
    }
    f.Write(r.y + static_cast<int32_t>(row), r.x + static_cast<int32_t>(first),
            static_cast<int32_t>(last - first + 1), pixels);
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
  const QColor& p = g->first;
  const QColor& s = g->second;
  const int angle = g->angle;
  if (angle != 0 && angle != 2250 && angle != 2700 && angle != 3150) return kOk;
  if (g->style == kGradientLinear) {
    if (angle == 0) Vertical(f, r, p, s);
    else if (angle == 2700) Horizontal(f, r, s, p);
    else Diagonal(f, r, s, p, angle == 2250);
  } else if (g->style == kGradientAxial) {
    if (angle == 0) {
      int32_t split = static_cast<int32_t>(static_cast<int64_t>(r.height) * g->focus_y / 100);
      Vertical(f, {r.x, r.y, r.width, r.y + split}, s, p);
      Vertical(f, {r.x, 2 * r.y + split, r.width, r.height - split - r.y}, p, s);
    } else if (angle == 2700) {
      int32_t split = static_cast<int32_t>(static_cast<int64_t>(r.width) * g->focus_x / 100);
      Horizontal(f, {r.x, r.y, r.x + split, r.height}, s, p);
      Horizontal(f, {2 * r.x + split, r.y, r.width - split - r.x, r.height}, p, s);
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
