// DCanvasWin32: pixels, lines, rectangles, polylines, polygons, ellipses, and the arcs, pies,
// chords and Bezier curves that the canvas turns into point lists itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/GeneralErrors.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DCanvasWin32.h"

namespace platformlib {

namespace {

// Draws and reads the canvas's basic shapes through the system's device context, each time under a
// lock that lasts for one scope. Public operations check their arguments and scale the caller's
// coordinates to device pixels exactly once; the shared private workers then do the drawing. Arcs,
// pies and chords become point lists in DrawCurve and end in DrawPoints, while a Bezier curve is
// sampled unscaled and re-enters through DrawPolyline. Framed shapes differ from filled ones by a
// null brush selected over the one the lock put on the context.
constexpr double kTwoPi = 2.0 * M_PI;
// Point lists beyond this come only from absurd rectangles; they are refused, not allocated.
constexpr double kMaxCurvePoints = 1 << 22;

// Locks a canvas for the life of a scope.
class ScopedLock {
 public:
  // The result must be checked before dc() is used: the constructor cannot return the failure, so
  // it keeps it for the caller.
  explicit ScopedLock(ICanvas* canvas) : canvas_(canvas) { result_ = canvas_->LockDC(&dc_); }
  // A lock for drawing on rows top..bottom - 1 only.
  ScopedLock(DCanvasWin32* canvas, int64_t top, int64_t bottom) : canvas_(canvas) {
    result_ = canvas->LockRows(&dc_, top, bottom);
  }
  ~ScopedLock() {
    // Only a lock that succeeded is given back; unlocking after a failed one would upset the
    // canvas's count of nested locks.
    if (result_ == kOk) canvas_->UnlockDC();
  }
  // A copy would unlock the same lock a second time when it went out of scope.
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  QRESULT result() const { return result_; }
  HDC dc() const { return dc_; }

 private:
  ICanvas* canvas_;
  HDC dc_ = nullptr;
  QRESULT result_;
};

// Selects the null brush for the life of a scope when asked.
class NullBrushScope {
 public:
  // Must be declared after the ScopedLock it draws under: locals are destroyed in reverse order,
  // so the old brush goes back on while the context is still locked. When not active, old_ stays
  // null and the destructor does nothing. The null brush is a stock object and needs no deleting.
  NullBrushScope(HDC dc, bool active) : dc_(dc) {
    if (active) old_ = SelectObject(dc_, GetStockObject(NULL_BRUSH));
  }
  ~NullBrushScope() {
    if (old_ != nullptr) SelectObject(dc_, old_);
  }
  NullBrushScope(const NullBrushScope&) = delete;
  NullBrushScope& operator=(const NullBrushScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// Truncated toward zero, kept inside the 32-bit range.
LONG ToLong(double v) {
  // Both tests are negated so that a NaN fails the first one and becomes INT32_MIN. Casting a
  // value outside the range would be undefined, so the limits are settled before the cast: 3e9
  // gives INT32_MAX, -3.7 gives -3.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<LONG>(v);
}

}  // namespace

QRESULT DCanvasWin32::GetPixel(int32_t x, int32_t y, QColor* color) {
  if (color == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  COLORREF value = ::GetPixel(lock.dc(), Scale(x), Scale(y));
  // The system reports a point outside the clip or the surface this way, so the caller gets an
  // error and its colour is left untouched.
  if (value == CLR_INVALID) return canvasErrInvalidParameter;
  *color = QColor{0, GetRValue(value), GetGValue(value), GetBValue(value)};
  return kOk;
}

QRESULT DCanvasWin32::GetPixelAt(const QPoint* point, QColor* color) {
  if (point == nullptr) return generalErrInvalidParameter;
  return GetPixel(point->x, point->y, color);
}

// Takes device pixels, so that DrawPoints can pass a point that is already scaled; SetPixel does
// the scaling for callers. It reads state_ unchecked, so whoever calls it must have tested that
// first.
QRESULT DCanvasWin32::SetPixelRaw(int32_t x, int32_t y) {
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  const QColor& fore = state_->fore;
  // Clears any error left by an earlier call, so that a failure here is not reported with an
  // unrelated code.
  SetLastError(0);
  if (::SetPixel(lock.dc(), x, y, RGB(fore.red, fore.green, fore.blue)) == CLR_INVALID) {
    return SystemErrorResult();
  }
  return kOk;
}

QRESULT DCanvasWin32::SetPixel(int32_t x, int32_t y) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  return SetPixelRaw(Scale(x), Scale(y));
}

QRESULT DCanvasWin32::SetPixelAt(const QPoint* point) {
  if (point == nullptr) return generalErrInvalidParameter;
  return SetPixel(point->x, point->y);
}

QRESULT DCanvasWin32::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  QPoint start = {x1, y1};
  QPoint end = {x2, y2};
  return DrawLineBetween(&start, &end);
}

QRESULT DCanvasWin32::DrawLineBetween(const QPoint* start, const QPoint* end) {
  if (start == nullptr || end == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  QPoint a = ScalePoint(*start);
  QPoint b = ScalePoint(*end);
  // The system leaves out a line's last pixel; one more step along the major axis draws it.
  int64_t dx = std::llabs(static_cast<int64_t>(b.x) - a.x);
  int64_t dy = std::llabs(static_cast<int64_t>(b.y) - a.y);
  // A horizontal line from (0,0) to (5,0) is drawn to (6,0) and so covers x 0 to 5. A line of no
  // length also passes this test and becomes one step long, which draws its single pixel.
  if (dx >= dy) b.x = AddClamped(b.x, a.x <= b.x ? 1 : -1);
  // Measured again so that a diagonal is lengthened on one axis only: (0,0) to (3,3) becomes
  // (4,3), dx is now 4 against a dy of 3, and y is left alone.
  dx = std::llabs(static_cast<int64_t>(b.x) - a.x);
  if (dy >= dx) b.y = AddClamped(b.y, a.y <= b.y ? 1 : -1);
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  MoveToEx(lock.dc(), a.x, a.y, nullptr);
  if (!LineTo(lock.dc(), b.x, b.y)) return SystemErrorResult();
  return kOk;
}

QRect DCanvasWin32::ScaledFrameRect(const QRect& rect) const {
  QRect r = {Scale(rect.x), Scale(rect.y), Scale(rect.width), Scale(rect.height)};
  // A rectangle thinner than two pixels is drawn one pixel wide.
  if (r.width < 2) r.width = 1;
  // Zero and negative sizes end up as 1 too, so the callers can count on the far edge not lying
  // before the near one.
  if (r.height < 2) r.height = 1;
  return r;
}

QRESULT DCanvasWin32::FrameRect(const QRect* rect, int32_t reserved) {
  if (rect == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  if (reserved != 0) return generalErrNotImplemented;
  const QRect r = ScaledFrameRect(*rect);
  const int32_t x = r.x, y = r.y, width = r.width, height = r.height;
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  NullBrushScope brush(lock.dc(), true);
  // The system leaves out the right and bottom edges it is given, so x + width and y + height are
  // passed without subtracting one.
  if (!Rectangle(lock.dc(), x, y, AddClamped(x, width), AddClamped(y, height))) {
    return SystemErrorResult();
  }
  return kOk;
}

QRESULT DCanvasWin32::FillRect(const QRect* rect, int32_t reserved) {
  if (rect == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  if (reserved != 0) return generalErrNotImplemented;
  const QRect r = ScaledFrameRect(*rect);
  const int32_t x = r.x, y = r.y, width = r.width, height = r.height;
  // The lock is told only the rows the rectangle covers. If the area filled below ever grows, this
  // range must grow with it.
  ScopedLock lock(this, std::min<int64_t>(y, AddClamped(y, height)),
                  std::max<int64_t>(y, AddClamped(y, height)));
  if (lock.result() != kOk) return lock.result();
  // This brush belongs to the call and is never selected into the context, so it can be deleted as
  // soon as the fill returns. Because no pen is involved, the rectangle gets no outline.
  HBRUSH brush = MakeBrush();
  if (brush == nullptr) return kOk;  // no fill
  RECT area = {x, y, AddClamped(x, width), AddClamped(y, height)};
  int filled = ::FillRect(lock.dc(), &area, brush);
  DeleteObject(brush);
  return filled != 0 ? kOk : SystemErrorResult();
}

QRESULT DCanvasWin32::DrawPoints(std::vector<POINT>& points, bool polygon, Brush brush) {
  // The system's polyline and polygon calls need at least two points, so a single one is set as a
  // pixel in the fore colour. This happens before the lock below because SetPixelRaw takes its
  // own. The points are expected in device pixels and the list must not be empty.
  if (points.size() == 1) return SetPixelRaw(points[0].x, points[0].y);
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  NullBrushScope null_brush(lock.dc(), brush == Brush::kNull);
  int count = static_cast<int>(points.size());
  BOOL drawn = polygon ? Polygon(lock.dc(), points.data(), count)
                       : Polyline(lock.dc(), points.data(), count);
  return drawn ? kOk : SystemErrorResult();
}

namespace {

// The count must not be negative, since it is converted to an unsigned size. Allocation failures
// are turned into a result code here so that no exception leaves the canvas's interface.
QRESULT ScaledCopy(const DCanvasWin32& canvas, int32_t count, const QPoint* points,
                   std::vector<POINT>* out) {
  try {
    out->resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return canvasErrMemoryError;
  } catch (const std::length_error&) {
    return canvasErrMemoryError;
  }
  for (int32_t i = 0; i < count; ++i) {
    (*out)[i] = POINT{canvas.Scale(points[i].x), canvas.Scale(points[i].y)};
  }
  return kOk;
}

}  // namespace

QRESULT DCanvasWin32::DrawCallerPoints(int32_t count, const QPoint* points, bool polygon,
                                       Brush brush) {
  // Tested before the pointer, so an empty list is a success even when points is null.
  if (count == 0) return kOk;
  if (count < 0 || points == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  std::vector<POINT> scaled;
  QRESULT result = ScaledCopy(*this, count, points, &scaled);
  if (result != kOk) return result;
  return DrawPoints(scaled, polygon, brush);
}

QRESULT DCanvasWin32::DrawPolyline(int32_t count, const QPoint* points) {
  return DrawCallerPoints(count, points, false, Brush::kNull);
}

QRESULT DCanvasWin32::FramePolygon(int32_t count, const QPoint* points) {
  return DrawCallerPoints(count, points, true, Brush::kNull);
}

QRESULT DCanvasWin32::FillPolygon(int32_t count, const QPoint* points) {
  return DrawCallerPoints(count, points, true, Brush::kCurrent);
}

// Unlike the rectangles, the size is used as scaled, with no minimum of one pixel. Both the framed
// and the filled form get the current pen's outline.
QRESULT DCanvasWin32::DrawEllipse(const QRect* rect, Brush brush) {
  if (rect == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  int32_t x = Scale(rect->x);
  int32_t y = Scale(rect->y);
  int32_t width = Scale(rect->width);
  int32_t height = Scale(rect->height);
  ScopedLock lock(this);
  if (lock.result() != kOk) return lock.result();
  NullBrushScope null_brush(lock.dc(), brush == Brush::kNull);
  if (!Ellipse(lock.dc(), x, y, AddClamped(x, width), AddClamped(y, height))) {
    return SystemErrorResult();
  }
  return kOk;
}

QRESULT DCanvasWin32::FrameEllipse(const QRect* rect) { return DrawEllipse(rect, Brush::kNull); }

QRESULT DCanvasWin32::FillEllipse(const QRect* rect) {
  return DrawEllipse(rect, Brush::kCurrent);
}

// Points of the ellipse in the scaled rectangle from angle a to angle b (radians,
// counter-clockwise with y up), after the centre for a pie.
QRESULT DCanvasWin32::DrawCurve(const QRect* scaled, double a, double b, bool pie,
                                bool polygon, Brush brush) {
  // The loop below only counts upwards, so an end that lies before the start is moved one turn on.
  if (a > b) b += kTwoPi;
  double rx = scaled->width * 0.5;
  double ry = scaled->height * 0.5;
  // An empty or inside-out rectangle gives one step: its single point.
  double step = rx + ry > 0 ? M_PI / (rx + ry) : kTwoPi * 2;
  // The centre gets an extra quarter pixel so that rounding errors in the cosine do not truncate
  // to the pixel before. With x 10 and width 100 it is 60.25, and the leftmost point comes out as
  // 10.25 and becomes 10, not 9.
  double cx = ((scaled->width + 2.0 * scaled->x) + 0.5) * 0.5;
  double cy = ((scaled->height + 2.0 * scaled->y) + 0.5) * 0.5;
  // One step moves about a pixel along the edge: a 100 by 50 rectangle has radii 50 and 25, a step
  // of pi / 75 and so about 151 points for a full turn. A pie needs one place more for its centre.
  double room = (b - a) / step + 1 + (pie ? 1 : 0);
  // Written as a negated comparison so that a NaN is refused as well, before the value is
  // converted to a size.
  if (!(room < kMaxCurvePoints)) return canvasErrMemoryError;
  std::vector<POINT> points;
  try {
    points.reserve(static_cast<size_t>(room));
    if (pie) {
      points.push_back(POINT{AddClamped(scaled->x, scaled->width / 2),
                             AddClamped(scaled->y, scaled->height / 2)});
    }
    while (a <= b) {
      // The end may lie beyond a full turn when the curve passes angle zero, so the angle is
      // brought back for the sine and cosine while a itself keeps counting up to b.
      double t = a;
      while (t > kTwoPi) t -= kTwoPi;
      points.push_back(POINT{ToLong(std::cos(t) * rx + cx), ToLong(cy - std::sin(t) * ry)});
      a += step;
    }
  } catch (const std::bad_alloc&) {
    return canvasErrMemoryError;
  }
  if (points.empty()) return kOk;
  return DrawPoints(points, polygon, brush);
}

QRESULT DCanvasWin32::DrawAngles(const QRect* rect, double start, double end, bool pie,
                                 bool polygon, Brush brush) {
  if (rect == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  // An infinite angle would never leave the reduction loops below, as subtracting from it changes
  // nothing.
  if (!std::isfinite(start) || !std::isfinite(end)) return generalErrInvalidParameter;
  QRect scaled = {Scale(rect->x), Scale(rect->y), Scale(rect->width), Scale(rect->height)};
  // Swapped, each reduced to at most 2 pi and mirrored: the caller's angles run the other way
  // round from the one the points are produced in.
  double s = start;
  double e = end;
  while (s > kTwoPi) s -= kTwoPi;
  while (e > kTwoPi) e -= kTwoPi;
  // The caller's angles run clockwise on the screen from the right-hand end. For start 0 and end
  // pi / 2, a is 3 pi / 2 and b is 2 pi, which is the quarter from the bottom to the right. Equal
  // angles give a equal to b, so just one point of the curve.
  double a = kTwoPi - e;
  double b = kTwoPi - s;
  if (b < a) b += kTwoPi;
  return DrawCurve(&scaled, a, b, pie, polygon, brush);
}

QRESULT DCanvasWin32::DrawToPoints(const QRect* rect, const QPoint* first,
                                   const QPoint* second, bool pie, bool polygon,
                                   Brush brush) {
  if (rect == nullptr || first == nullptr || second == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  QRect r = {Scale(rect->x), Scale(rect->y), Scale(rect->width), Scale(rect->height)};
  QPoint p1 = ScalePoint(*first);
  QPoint p2 = ScalePoint(*second);
  int64_t right = static_cast<int64_t>(r.x) + r.width - 1;
  int64_t bottom = static_cast<int64_t>(r.y) + r.height - 1;
  int64_t cx = (r.x + right) / 2;
  int64_t cy = (r.y + bottom) / 2;
  auto clamp = [](int64_t v, int64_t low, int64_t high) {
    return v > high ? high : (v < low ? low : v);  // high first: an empty range gives low
  };
  // Each point is moved to the nearest place inside the rectangle, not along its line to the
  // centre, so a point far outside can give a different angle from the one it was seen at.
  int64_t x1 = clamp(p1.x, r.x, right), y1 = clamp(p1.y, r.y, bottom);
  int64_t x2 = clamp(p2.x, r.x, right), y2 = clamp(p2.y, r.y, bottom);
  // The curve starts at the second point and runs counter-clockwise to the first; the y difference
  // is reversed because device rows grow downwards. In a 101 by 101 rectangle at the origin, a
  // first point of (100,50) gives b 0 and a second of (50,100) gives a -pi / 2: the lower right
  // quarter.
  double a = std::atan2(static_cast<double>(cy - y2), static_cast<double>(x2 - cx));
  double b = std::atan2(static_cast<double>(cy - y1), static_cast<double>(x1 - cx));
  // Points at the same angle give a full turn here, whereas equal angles in DrawAngles give a
  // single point.
  if (b <= a) b += kTwoPi;
  return DrawCurve(&r, a, b, pie, polygon, brush);
}

QRESULT DCanvasWin32::DrawArc(const QRect* rect, double start, double end) {
  return DrawAngles(rect, start, end, false, false, Brush::kNull);
}
// A pie is a polygon whose first point is the centre, so closing it draws both straight sides.
QRESULT DCanvasWin32::FramePie(const QRect* rect, double start, double end) {
  return DrawAngles(rect, start, end, true, true, Brush::kNull);
}
QRESULT DCanvasWin32::FillPie(const QRect* rect, double start, double end) {
  return DrawAngles(rect, start, end, true, true, Brush::kCurrent);
}
QRESULT DCanvasWin32::DrawArcToPoints(const QRect* rect, const QPoint* first,
                                      const QPoint* second) {
  return DrawToPoints(rect, first, second, false, false, Brush::kNull);
}
QRESULT DCanvasWin32::FramePieToPoints(const QRect* rect, const QPoint* first,
                                       const QPoint* second) {
  return DrawToPoints(rect, first, second, true, true, Brush::kNull);
}
QRESULT DCanvasWin32::FillPieToPoints(const QRect* rect, const QPoint* first,
                                      const QPoint* second) {
  return DrawToPoints(rect, first, second, true, true, Brush::kCurrent);
}
// A chord is closed like a polygon but has no centre point, so its ends are joined by one straight
// line.
QRESULT DCanvasWin32::FrameChordToPoints(const QRect* rect, const QPoint* first,
                                         const QPoint* second) {
  return DrawToPoints(rect, first, second, false, true, Brush::kNull);
}
QRESULT DCanvasWin32::FillChordToPoints(const QRect* rect, const QPoint* first,
                                        const QPoint* second) {
  return DrawToPoints(rect, first, second, false, true, Brush::kCurrent);
}

QRESULT DCanvasWin32::DrawBezier(const QPoint* p) {
  if (p == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  auto f = [](int32_t v) { return static_cast<float>(v); };
  // The four control points become the coefficients of a cubic in t, separately for x and y. For x
  // values 0, 0, 100, 100 these are cx 0, bx 300 and ax -200, so t = 0.5 gives 75 - 25 = 50.
  float cx = (f(p[1].x) - f(p[0].x)) * 3.0f;
  float bx = (f(p[2].x) - f(p[1].x)) * 3.0f - cx;
  float ax = (f(p[3].x) - f(p[0].x)) - cx - bx;
  float cy = (f(p[1].y) - f(p[0].y)) * 3.0f;
  float by = (f(p[2].y) - f(p[1].y)) * 3.0f - cy;
  float ay = (f(p[3].y) - f(p[0].y)) - cy - by;
  // Non-negative values round half up; negative ones truncate toward zero.
  auto round = [](float v) {
    if (v - std::trunc(v) >= 0.5f) v += 1.0f;
    if (!(v > -2147483648.0f)) return INT32_MIN;
    // The bound is 2 to the 31st because a float can hold that exactly but cannot hold INT32_MAX.
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
  };
  QPoint points[20];
  // The end points are copied rather than computed, since a float cannot hold every 32-bit
  // coordinate exactly.
  points[0] = p[0];
  points[19] = p[3];
  // The inner points lie at t 0.05 to 0.90, and the last segment runs straight from there to the
  // end point.
  for (int i = 1; i <= 18; ++i) {
    float t = static_cast<float>(i) * 0.05f;
    float x = t * cx + t * t * bx + t * t * t * ax + f(p[0].x);
    float y = t * cy + t * t * by + t * t * t * ay + f(p[0].y);
    points[i] = QPoint{round(x), round(y)};
  }
  // The points are still in the caller's units, because DrawPolyline scales them; scaling them
  // here would apply the scale twice.
  return DrawPolyline(20, points);
}

}  // namespace platformlib
