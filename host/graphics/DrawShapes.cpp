// Filled shapes: polygons (alternate and winding fill), rectangles, rounded rectangles and
// ellipses framed by the pen and filled by the brush as the platform does, FillRect and
// FrameRect.  Polygons take the pixels whose positions lie inside, with left and top edges
// inside and right and bottom edges outside.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/graphics/DrawPaint.h"

namespace host {
namespace {

struct Crossing {
  int64_t num;  // x = num / den, den > 0
  int64_t den;
  int dir;
};

bool Less(const Crossing& a, const Crossing& b) {
  return static_cast<__int128>(a.num) * b.den < static_cast<__int128>(b.num) * a.den;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

void FillPolygon(DcObject& dc, Surface& surface, const POINT* points, int count, int mode,
                 const Paint& paint, uint8_t code) {
  if (count < 3) return;
  LONG top = points[0].y, bottom = points[0].y;
  for (int i = 0; i < count; ++i) {
    top = std::min(top, points[i].y);
    bottom = std::max(bottom, points[i].y);
  }
  top = std::max<LONG>(top, -dc.origin.y);
  bottom = std::min<LONG>(bottom, surface.height - dc.origin.y);
  std::vector<Crossing> xs;
  for (LONG py = top; py < bottom; ++py) {
    xs.clear();
    for (int i = 0; i < count; ++i) {
      POINT a = points[i], b = points[(i + 1) % count];
      if (a.y == b.y) continue;
      int dir = b.y > a.y ? 1 : -1;
      if (dir < 0) std::swap(a, b);
      if (py < a.y || py >= b.y) continue;
      int64_t den = static_cast<int64_t>(b.y) - a.y;
      int64_t num = static_cast<int64_t>(a.x) * den + (static_cast<int64_t>(py) - a.y) * (b.x - a.x);
      xs.push_back(Crossing{num, den, dir});
    }
    std::sort(xs.begin(), xs.end(), Less);
    int winding = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
      winding += mode == WINDING ? xs[k].dir : 1;
      bool inside = mode == WINDING ? winding != 0 : (winding % 2) != 0;
      if (!inside) continue;
      int x0 = ClampCoord(CeilDiv(xs[k].num, xs[k].den));
      int x1 = ClampCoord(CeilDiv(xs[k + 1].num, xs[k + 1].den));
      if (x0 < x1) PaintSpan(dc, surface, static_cast<int>(py), x0, x1, paint, code);
    }
  }
}

// A rectangle with elliptic corners of radii rx, ry (an ellipse when they are half its size),
// sampled at pixel centres.
struct RoundShape {
  double l, t, r, b, rx, ry;

  RoundShape Inflate(double k) const {
    return RoundShape{l - k, t - k, r + k, b + k, rx > 0 ? std::max(rx + k, 0.0) : 0,
                      ry > 0 ? std::max(ry + k, 0.0) : 0};
  }
  // The first and last column of row py; false when the row misses the shape.
  bool Span(int py, int* x0, int* x1) const {
    double yc = py + 0.5;
    if (yc < t || yc > b || l >= r) return false;
    double d = 0;
    if (yc < t + ry) d = t + ry - yc;
    else if (yc > b - ry) d = yc - (b - ry);
    double half = rx;
    if (d > 0) {
      if (d > ry) return false;
      half = rx * std::sqrt(1 - (d / ry) * (d / ry));
    }
    *x0 = ClampCoord(std::ceil(l + rx - half - 0.5));
    *x1 = ClampCoord(std::floor(r - rx + half - 0.5));
    return *x0 <= *x1;
  }
};

// Frames and fills a round shape over left..right-1 x top..bottom-1.
void DrawRound(DcObject& dc, Surface& surface, int left, int top, int right, int bottom,
               double rx, double ry) {
  Stroke stroke = PenStroke(dc, surface);
  const BrushObject* brush = DcBrush(dc);
  Paint fill = brush != nullptr ? BrushPaint(dc, surface, *brush) : Paint{};
  uint8_t code = Rop3FromRop2(dc.state.rop2);
  // Only the rows over the surface are walked.
  int64_t first, last;
  SurfaceRows(dc, surface, &first, &last);
  auto row_from = [&](int64_t y) { return static_cast<int>(std::max(y, first - 1)); };
  auto row_to = [&](int64_t y) { return static_cast<int>(std::min(y, last + 1)); };
  auto fill_span = [&](int py, int x0, int x1) {  // inclusive
    if (brush != nullptr && x0 <= x1) PaintSpan(dc, surface, py, x0, x1 + 1, fill, code);
  };
  auto pen_span = [&](int py, int x0, int x1) {
    if (x0 <= x1) PaintSpan(dc, surface, py, x0, x1 + 1, stroke.pen, stroke.code);
  };
  if (!stroke.visible) {
    // Without a pen the shape is one pixel smaller on the right and at the bottom.
    double w = double(right) - left - 1, h = double(bottom) - top - 1;
    RoundShape shape{double(left), double(top), double(right - 1), double(bottom - 1),
                     std::min(rx, w / 2), std::min(ry, h / 2)};
    for (int py = row_from(top), end = row_to(int64_t{bottom} - 1); py < end; ++py) {
      int x0, x1;
      if (shape.Span(py, &x0, &x1)) fill_span(py, x0, x1);
    }
    return;
  }
  RoundShape shape{double(left), double(top), double(right), double(bottom), rx, ry};
  if (!stroke.wide) {
    // The outline is the shape's edge: its pixels with a neighbour outside it.
    for (int py = row_from(top), end = row_to(bottom); py < end; ++py) {
      int s0, s1, u0 = 0, u1 = 0, d0 = 0, d1 = 0;
      if (!shape.Span(py, &s0, &s1)) continue;
      bool up = shape.Span(py - 1, &u0, &u1), down = shape.Span(py + 1, &d0, &d1);
      int i0 = s0 + 1, i1 = s1 - 1;
      if (!up || !down) {
        i0 = s1 + 1;
        i1 = s1;
      } else {
        i0 = std::max({i0, u0, d0});
        i1 = std::min({i1, u1, d1});
      }
      if (i0 > i1) {
        pen_span(py, s0, s1);
        continue;
      }
      fill_span(py, i0, i1);
      pen_span(py, s0, i0 - 1);
      pen_span(py, i1 + 1, s1);
    }
    return;
  }
  // A wide pen is centred on the edge pixels' centres, half a pixel inside the shape.
  double half = stroke.width / 2.0;
  RoundShape outer = shape.Inflate(half - 0.5), inner = shape.Inflate(-0.5 - half);
  int reach = stroke.width;
  for (int py = row_from(int64_t{top} - reach), end = row_to(int64_t{bottom} + reach); py < end;
       ++py) {
    int o0, o1, i0, i1;
    if (!outer.Span(py, &o0, &o1)) continue;
    if (inner.Span(py, &i0, &i1)) {
      fill_span(py, i0, i1);
      pen_span(py, o0, i0 - 1);
      pen_span(py, i1 + 1, o1);
    } else {
      pen_span(py, o0, o1);
    }
  }
}

void Order(int* a, int* b) {
  if (*a > *b) std::swap(*a, *b);
}

// The DC a shape in the box is drawn through, with its surface and the box's corners put in
// order; null where the call ends there, `done` then holding its result: FALSE without a DC or
// surface, TRUE for an empty box.
DcObject* ShapeTarget(HDC dc, int* left, int* top, int* right, int* bottom, Surface** surface,
                      BOOL* done) {
  *done = FALSE;
  DcObject* context = LookupDc(dc);
  if (context == nullptr) return nullptr;
  *surface = context->Target();
  if (*surface == nullptr) return nullptr;
  Order(left, right);
  Order(top, bottom);
  if (*right == *left || *bottom == *top) {
    *done = TRUE;
    return nullptr;
  }
  return context;
}

}  // namespace
}  // namespace host

BOOL Polygon(HDC dc, const POINT* points, int count) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::Surface* surface = context->Target();
  if (surface == nullptr) return FALSE;
  if (const host::BrushObject* brush = host::DcBrush(*context)) {
    host::FillPolygon(*context, *surface, points, count, context->state.poly_fill_mode,
                      host::BrushPaint(*context, *surface, *brush),
                      host::Rop3FromRop2(context->state.rop2));
  }
  host::StrokePath(*context, *surface, host::PenStroke(*context, *surface), points, count, true);
  return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  host::Surface* surface = nullptr;
  BOOL done = FALSE;
  host::DcObject* context = host::ShapeTarget(dc, &left, &top, &right, &bottom, &surface, &done);
  if (context == nullptr) return done;
  host::Stroke stroke = host::PenStroke(*context, *surface);
  uint8_t code = host::Rop3FromRop2(context->state.rop2);
  if (const host::BrushObject* brush = host::DcBrush(*context)) {
    host::Paint fill = host::BrushPaint(*context, *surface, *brush);
    // Inside a pen's frame, or one pixel short on the right and at the bottom without one.
    int in = stroke.visible ? 1 : 0;
    int64_t first, last;
    host::SurfaceRows(*context, *surface, &first, &last);
    int from = static_cast<int>(std::max<int64_t>(int64_t{top} + in, first));
    int to = static_cast<int>(std::min<int64_t>(int64_t{bottom} - 1, last));
    for (int y = from; y < to; ++y) {
      host::PaintSpan(*context, *surface, y, left + in, right - 1, fill, code);
    }
  }
  if (!stroke.visible) return TRUE;
  int l = left, t = top, r = right - 1, b = bottom - 1;
  auto* pen = static_cast<host::PenObject*>(host::LookupAnyGdiObject(context->state.pen));
  if (stroke.wide && pen != nullptr && pen->style == PS_INSIDEFRAME) {
    // Keeps the whole frame inside the rectangle.
    int64_t w = stroke.width;
    l = host::ClampCoord(left + w / 2);
    t = host::ClampCoord(top + w / 2);
    r = host::ClampCoord((w % 2) ? right - 1 - w / 2 : right - w / 2);
    b = host::ClampCoord((w % 2) ? bottom - 1 - w / 2 : bottom - w / 2);
  }
  POINT path[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
  host::StrokePath(*context, *surface, stroke, path, 4, true);
  return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  host::Surface* surface = nullptr;
  BOOL done = FALSE;
  host::DcObject* context = host::ShapeTarget(dc, &left, &top, &right, &bottom, &surface, &done);
  if (context == nullptr) return done;
  double rx = std::min(std::fabs(double(width)), double(right) - left) / 2.0;
  double ry = std::min(std::fabs(double(height)), double(bottom) - top) / 2.0;
  if (rx == 0 || ry == 0) return Rectangle(dc, left, top, right, bottom);
  host::DrawRound(*context, *surface, left, top, right, bottom, rx, ry);
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  host::Surface* surface = nullptr;
  BOOL done = FALSE;
  host::DcObject* context = host::ShapeTarget(dc, &left, &top, &right, &bottom, &surface, &done);
  if (context == nullptr) return done;
  host::DrawRound(*context, *surface, left, top, right, bottom, (double(right) - left) / 2.0,
                  (double(bottom) - top) / 2.0);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  host::DcObject* context = host::LookupDc(dc);
  auto* fill = host::LookupGdi<host::BrushObject>(brush, host::GdiKind::Brush);
  if (context == nullptr || fill == nullptr) return 0;
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (fill->style != BS_NULL) host::DcFillRect(*context, *rect, fill, PATCOPY);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  host::DcObject* context = host::LookupDc(dc);
  auto* fill = host::LookupGdi<host::BrushObject>(brush, host::GdiKind::Brush);
  if (context == nullptr || fill == nullptr) return 0;
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const RECT& r = *rect;
  if (r.left >= r.right || r.top >= r.bottom || fill->style == BS_NULL) return 1;
  host::DcFillRect(*context, RECT{r.left, r.top, r.right, r.top + 1}, fill, PATCOPY);
  host::DcFillRect(*context, RECT{r.left, r.bottom - 1, r.right, r.bottom}, fill, PATCOPY);
  host::DcFillRect(*context, RECT{r.left, r.top + 1, r.left + 1, r.bottom - 1}, fill, PATCOPY);
  host::DcFillRect(*context, RECT{r.right - 1, r.top + 1, r.right, r.bottom - 1}, fill, PATCOPY);
  return 1;
}
