// Lines with the platform's rules: one-pixel lines step along their major axis and leave out
// their end point, rounding to the nearest pixel (a tie goes to the smaller coordinate); dashed
// pens repeat their pattern along the steps; wider pens cover the pixels whose centres lie
// closer to the line than half the width, with round ends and joins.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "host/graphics/DrawPaint.h"

namespace host {
namespace {

// Dash patterns in pixels, on and off alternately.
const std::vector<int>& DashPattern(UINT style) {
  static const std::vector<int> dash{18, 6}, dot{3, 3}, dash_dot{9, 6, 3, 6},
      dash_dot_dot{9, 3, 3, 3, 3, 3}, solid{};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dash_dot;
    case PS_DASHDOTDOT: return dash_dot_dot;
    default: return solid;
  }
}

typedef __int128 Wide;

template <class T>
int64_t CeilDiv(T a, T b) {
  T q = a / b;
  if (a % b != 0 && ((a < 0) == (b < 0))) ++q;
  return static_cast<int64_t>(q);
}

// Whether the minor-axis sums of a line stay within 64 bits (start and lengths below 2^30), so
// that the walk divides in 64 bits; other lines take 128.
bool Fits64(POINT a, int64_t adx, int64_t ady) {
  constexpr int64_t kLimit = int64_t{1} << 30;
  return adx < kLimit && ady < kLimit && a.x > -kLimit && a.x < kLimit && a.y > -kLimit && a.y < kLimit;
}

// The steps i in [0, steps) whose major coordinate from + direction * i lies in [low, high).
void StepsInside(int64_t from, int64_t direction, int64_t low, int64_t high, int64_t steps,
                 int64_t* first, int64_t* last) {
  int64_t lo = direction > 0 ? low - from : from - high + 1;
  int64_t hi = direction > 0 ? high - from : from - low + 1;
  *first = std::max<int64_t>(lo, 0);
  *last = std::min<int64_t>(hi, steps);
}

// One-pixel line from a to b without b; the dash position carries on across segments.  Only
// the steps over the surface are walked, so a line of any length costs the surface's size.
void ThinLine(DcObject& dc, Surface& surface, const Stroke& stroke, POINT a, POINT b,
              int64_t* dash_step) {
  int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int64_t steps = std::max(adx, ady);
  const std::vector<int>& pattern = DashPattern(stroke.style);
  int period = 0;
  for (int n : pattern) period += n;
  int64_t first, last;
  if (adx >= ady) {
    StepsInside(a.x, dx < 0 ? -1 : 1, -int64_t{dc.origin.x}, int64_t{surface.width} - dc.origin.x,
                steps, &first, &last);
  } else {
    StepsInside(a.y, dy < 0 ? -1 : 1, -int64_t{dc.origin.y}, int64_t{surface.height} - dc.origin.y,
                steps, &first, &last);
  }
  int64_t dash_start = *dash_step;
  *dash_step += steps;
  bool narrow = Fits64(a, adx, ady);
  for (int64_t i = first; i < last; ++i) {
    int64_t x, y;
    // Nearest pixel on the minor axis: ceil(exact - 1/2), so that a tie rounds down.
    if (adx >= ady) {
      x = a.x + (dx < 0 ? -i : i);
      y = narrow ? CeilDiv<int64_t>(2 * a.y * adx + 2 * i * dy - adx, 2 * adx)
                 : CeilDiv<Wide>(Wide{2} * a.y * adx + Wide{2} * i * dy - adx, Wide{2} * adx);
    } else {
      y = a.y + (dy < 0 ? -i : i);
      x = narrow ? CeilDiv<int64_t>(2 * a.x * ady + 2 * i * dx - ady, 2 * ady)
                 : CeilDiv<Wide>(Wide{2} * a.x * ady + Wide{2} * i * dx - ady, Wide{2} * ady);
    }
    if (y < INT32_MIN || y > INT32_MAX || x < INT32_MIN || x > INT32_MAX) continue;
    bool on = true;
    if (period > 0) {
      int64_t at = (dash_start + i) % period;
      for (size_t k = 0; k < pattern.size(); ++k) {
        if (at < pattern[k]) {
          on = (k % 2) == 0;
          break;
        }
        at -= pattern[k];
      }
    }
    if (on) {
      PaintPixel(dc, surface, static_cast<int>(x), static_cast<int>(y), stroke.pen, stroke.code);
    } else if (stroke.opaque_gaps) {
      PaintPixel(dc, surface, static_cast<int>(x), static_cast<int>(y), stroke.gap, stroke.code);
    }
  }
}

// The columns of row py whose pixel centres lie within r of the segment a-b (points in pixel
// space); false when none.
bool CapsuleRow(double ax, double ay, double bx, double by, double r, int py, int* x0, int* x1) {
  double yc = py + 0.5;
  double lo = 1e300, hi = -1e300;
  auto disc = [&](double cx, double cy) {
    double d = yc - cy;
    if (std::fabs(d) >= r) return;
    double s = std::sqrt(r * r - d * d);
    lo = std::min(lo, cx - s);
    hi = std::max(hi, cx + s);
  };
  disc(ax, ay);
  disc(bx, by);
  double vx = bx - ax, vy = by - ay;
  double length = std::hypot(vx, vy);
  if (length > 0) {
    double ux = vx / length, uy = vy / length;
    // Along: 0 <= (x - ax) ux + (yc - ay) uy <= length; across: |(x - ax) uy - (yc - ay) ux| < r.
    double a_lo = -1e300, a_hi = 1e300;
    double along0 = (yc - ay) * uy;
    if (std::fabs(ux) > 1e-12) {
      double p = ax + (0 - along0) / ux, q = ax + (length - along0) / ux;
      a_lo = std::min(p, q);
      a_hi = std::max(p, q);
    } else if (along0 < 0 || along0 > length) {
      a_lo = 1, a_hi = 0;
    }
    double across0 = -(yc - ay) * ux;
    double c_lo = -1e300, c_hi = 1e300;
    if (std::fabs(uy) > 1e-12) {
      double p = ax + (-r - across0) / uy, q = ax + (r - across0) / uy;
      c_lo = std::min(p, q);
      c_hi = std::max(p, q);
    } else if (std::fabs(across0) >= r) {
      c_lo = 1, c_hi = 0;
    }
    double s_lo = std::max(a_lo, c_lo), s_hi = std::min(a_hi, c_hi);
    if (s_lo < s_hi) {
      lo = std::min(lo, s_lo);
      hi = std::max(hi, s_hi);
    }
  }
  if (lo >= hi) return false;
  *x0 = ClampCoord(std::floor(lo - 0.5)) + 1;
  *x1 = ClampCoord(std::ceil(hi - 0.5));  // exclusive
  return *x0 < *x1;
}

void WidePath(DcObject& dc, Surface& surface, const Stroke& stroke, const POINT* points,
              int count, bool closed) {
  double r = stroke.width / 2.0;
  double offset = (stroke.width % 2) ? 0.5 : 0.0;
  // Row -> column intervals, merged so that every pixel is painted once.
  std::map<int, std::vector<std::pair<int, int>>> rows;
  int segments = closed ? count : count - 1;
  for (int k = 0; k < std::max(segments, 1); ++k) {
    POINT a = points[k];
    POINT b = count > 1 ? points[(k + 1) % count] : a;
    double ax = a.x + offset, ay = a.y + offset, bx = b.x + offset, by = b.y + offset;
    int64_t first, last;
    SurfaceRows(dc, surface, &first, &last);
    int top = static_cast<int>(std::max<int64_t>(ClampCoord(std::floor(std::min(ay, by) - r)) - 1, first));
    int bottom = static_cast<int>(std::min<int64_t>(ClampCoord(std::ceil(std::max(ay, by) + r)) + 1, last));
    for (int py = top; py <= bottom; ++py) {
      int x0, x1;
      if (CapsuleRow(ax, ay, bx, by, r, py, &x0, &x1)) rows[py].emplace_back(x0, x1);
    }
  }
  for (auto& [py, spans] : rows) {
    std::sort(spans.begin(), spans.end());
    int start = spans[0].first, end = spans[0].second;
    for (size_t i = 1; i <= spans.size(); ++i) {
      if (i < spans.size() && spans[i].first <= end) {
        end = std::max(end, spans[i].second);
        continue;
      }
      PaintSpan(dc, surface, py, start, end, stroke.pen, stroke.code);
      if (i < spans.size()) start = spans[i].first, end = spans[i].second;
    }
  }
}

}  // namespace

Stroke PenStroke(const DcObject& dc, const Surface& surface) {
  Stroke stroke;
  auto* pen = static_cast<PenObject*>(LookupAnyGdiObject(dc.state.pen));
  if (pen == nullptr || pen->style == PS_NULL) return stroke;
  stroke.visible = true;
  // A pen wider than any surface covers as much as one of this width.
  stroke.width = std::clamp(pen->width, 1, 1 << 16);
  stroke.wide = stroke.width > 1;
  // Dashes belong to one-pixel pens; a wider dashed pen draws solid.
  stroke.style = stroke.wide || pen->style == PS_INSIDEFRAME ? PS_SOLID : pen->style;
  stroke.pen = SolidPaint(surface, pen->color);
  stroke.gap = SolidPaint(surface, dc.state.bk_color);
  stroke.opaque_gaps = dc.state.bk_mode == OPAQUE;
  stroke.code = Rop3FromRop2(dc.state.rop2);
  return stroke;
}

void StrokePath(DcObject& dc, Surface& surface, const Stroke& stroke, const POINT* points,
                int count, bool closed) {
  if (!stroke.visible || count < 1) return;
  if (stroke.wide) {
    WidePath(dc, surface, stroke, points, count, closed);
    return;
  }
  int64_t dash_step = 0;
  for (int k = 0; k + 1 < count; ++k) ThinLine(dc, surface, stroke, points[k], points[k + 1], &dash_step);
  if (closed && count > 1) ThinLine(dc, surface, stroke, points[count - 1], points[0], &dash_step);
}

}  // namespace host

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  if (previous != nullptr) *previous = context->state.position;
  context->state.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  POINT path[2] = {context->state.position, POINT{x, y}};
  context->state.position = path[1];
  host::Surface* surface = context->Target();
  if (surface == nullptr) return FALSE;
  host::StrokePath(*context, *surface, host::PenStroke(*context, *surface), path, 2, false);
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::Surface* surface = context->Target();
  if (surface == nullptr) return FALSE;
  host::StrokePath(*context, *surface, host::PenStroke(*context, *surface), points, count, false);
  return TRUE;
}
