// EMF lines, curves, polygon sets and paths: the point records (32- and 16-bit), Bézier curves
// flattened into polylines, and the path bracket whose figures a fill or stroke record draws.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "common/ICanvas.h"
#include "platformlib/EmfRecordFields.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

namespace {

// EMF record types handled here.
enum : uint32_t {
  kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5, kPolylineTo = 6,
  kPolyPolyline = 7, kPolyPolygon = 8, kMoveTo = 27, kLineTo = 54, kBeginPath = 59,
  kEndPath = 60, kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63, kStrokePath = 64,
  kAbortPath = 68, kPolyBezier16 = 85, kPolygon16 = 86, kPolyline16 = 87, kPolyBezierTo16 = 88,
  kPolylineTo16 = 89, kPolyPolyline16 = 90, kPolyPolygon16 = 91,
};

struct Logical {
  int32_t x, y;
};

struct Device {
  double x, y;
};

// The records' points: count at 24 and the points from 28 (single lists), or the number of
// lists at 24, the total at 28, the counts from 32 and the points after them (sets).  Counts
// that do not fit in the record are refused.
struct PointRecord {
  std::vector<Logical> points;
  std::vector<uint32_t> counts;  // one entry for a single list
};

QRESULT ReadPointsAt(const EmfFields& r, uint32_t at, uint32_t count, bool wide,
                     std::vector<Logical>* out) {
  try {
    out->resize(count);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (wide) {
      uint32_t o = at + i * 8;
      (*out)[i] = Logical{r.S(o), r.S(o + 4)};
    } else {
      uint32_t o = at + i * 4;
      (*out)[i] = Logical{ReadLE16S(r.At(o)), ReadLE16S(r.At(o + 2))};
    }
  }
  return kOk;
}

QRESULT ReadList(const EmfFields& r, bool wide, PointRecord* out) {
  if (!r.Has(28)) return graphicsErrUnknownError;
  uint32_t count = r.L(24);
  if (count > r.After(28) / (wide ? 8 : 4)) return graphicsErrUnknownError;
  out->counts.assign(1, count);
  return ReadPointsAt(r, 28, count, wide, &out->points);
}

QRESULT ReadSet(const EmfFields& r, bool wide, PointRecord* out) {
  if (!r.Has(32)) return graphicsErrUnknownError;
  uint32_t lists = r.L(24);
  uint32_t total = r.L(28);
  uint32_t room = r.After(32);
  if (lists > room / 4) return graphicsErrUnknownError;
  if (total > (room - lists * 4) / (wide ? 8 : 4)) return graphicsErrUnknownError;
  uint64_t sum = 0;
  try {
    out->counts.resize(lists);
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  for (uint32_t i = 0; i < lists; ++i) {
    out->counts[i] = r.L(32 + 4 * i);
    sum += out->counts[i];
  }
  if (sum != total) return graphicsErrUnknownError;
  return ReadPointsAt(r, 32 + lists * 4, total, wide, &out->points);
}

Device Map(const MetafileState& s, const Logical& p) {
  Device d;
  MapEmfPoint(s, p.x, p.y, &d.x, &d.y);
  return d;
}

QPoint Pixel(const Device& d) { return QPoint{MetafileTruncate(d.x), MetafileTruncate(d.y)}; }

// Appends the cubic Bézier curve from `from` through c1 and c2 to `to` as straight segments
// (without its first point), enough of them that each is a few pixels long.
QRESULT AppendBezier(const Device& from, const Device& c1, const Device& c2, const Device& to,
                     std::vector<QPoint>* out) {
  auto length = [](const Device& a, const Device& b) { return std::hypot(b.x - a.x, b.y - a.y); };
  double hull = length(from, c1) + length(c1, c2) + length(c2, to);
  int steps = std::isfinite(hull) ? static_cast<int>(std::ceil(std::sqrt(hull))) : 1;
  steps = std::max(1, std::min(steps, 64));
  if (out->size() + steps > kMetafileMaxPathPoints) return graphicsErrMemoryError;
  try {
    for (int i = 1; i <= steps; ++i) {
      double t = static_cast<double>(i) / steps, u = 1 - t;
      double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out->push_back(Pixel(Device{a * from.x + b * c1.x + c * c2.x + d * to.x,
                                  a * from.y + b * c1.y + c * c2.y + d * to.y}));
    }
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  return kOk;
}

// The pixels of a list of points: Bézier curves (a start point, then three points a curve)
// or straight segments; `start` is the point before the list for the "to" records.
QRESULT Flatten(const MetafileState& s, const Logical* start, const std::vector<Logical>& in,
                bool curves, std::vector<QPoint>* out) {
  out->clear();
  if (in.size() + 1 > kMetafileMaxPathPoints) return graphicsErrMemoryError;
  try {
    if (!curves) {
      out->reserve(in.size() + 1);
      if (start) out->push_back(Pixel(Map(s, *start)));
      for (const Logical& p : in) out->push_back(Pixel(Map(s, p)));
      return kOk;
    }
    size_t i = 0;
    Device from = start ? Map(s, *start) : Map(s, in[i++]);
    out->push_back(Pixel(from));
    for (; i + 3 <= in.size(); i += 3) {
      Device c1 = Map(s, in[i]), c2 = Map(s, in[i + 1]), to = Map(s, in[i + 2]);
      QRESULT result = AppendBezier(from, c1, c2, to, out);
      if (result != kOk) return result;
      from = to;
    }
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  return kOk;
}

// A curve list holds whole curves: a start point and three points a curve, or only the three
// points a curve after the current position.
bool WholeCurves(size_t count, bool from_position) {
  return from_position ? count % 3 == 0 : count >= 4 && (count - 1) % 3 == 0;
}

QRESULT AddToPath(MetafileState* s, const std::vector<QPoint>& points, bool new_figure,
                  bool closed, const Logical& start) {
  MetafilePath& path = s->path;
  MetafileFigures& f = path.figures;
  if (points.empty()) return kOk;
  if (f.points.size() + points.size() > kMetafileMaxPathPoints) return graphicsErrMemoryError;
  try {
    if (new_figure || !path.figure_open || f.counts.empty()) {
      f.counts.push_back(0);
      f.closed.push_back(0);
      path.start_x = start.x;
      path.start_y = start.y;
    }
    f.points.insert(f.points.end(), points.begin(), points.end());
    f.counts.back() += static_cast<uint32_t>(points.size());
    f.closed.back() = closed ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return graphicsErrMemoryError;
  }
  path.figure_open = !closed;
  return kOk;
}

// Lines and curves after the current position, which moves to their last point.
QRESULT FromPosition(MetafileState* s, const std::vector<Logical>& in, bool curves) {
  if (in.empty() || (curves && !WholeCurves(in.size(), true))) return kOk;
  MetafileSavable& v = s->savable;
  Logical position{static_cast<int32_t>(v.position_x), static_cast<int32_t>(v.position_y)};
  std::vector<QPoint> pixels;
  bool continues = s->path.bracket && s->path.figure_open;
  // A figure already open goes on from its last point; otherwise it starts at the position.
  QRESULT result = Flatten(*s, &position, in, curves, &pixels);
  if (result != kOk) return result;
  v.position_x = in.back().x;
  v.position_y = in.back().y;
  if (s->path.bracket) {
    if (continues) pixels.erase(pixels.begin());
    return AddToPath(s, pixels, false, false, position);
  }
  result = ApplyMetafileState(s, s->canvas);
  if (result != kOk) return result;
  return s->canvas->DrawPolyline(static_cast<int32_t>(pixels.size()), pixels.data());
}

// Polylines, polygons and curves of their own points, each list a figure of its own.
QRESULT Lists(MetafileState* s, const PointRecord& record, bool closed, bool curves) {
  MetafileFigures figures;
  size_t at = 0;
  std::vector<Logical> list;
  std::vector<QPoint> pixels;
  for (uint32_t count : record.counts) {
    list.assign(record.points.begin() + at, record.points.begin() + at + count);
    at += count;
    if (count == 0 || (curves && !WholeCurves(count, false))) continue;
    QRESULT result = Flatten(*s, nullptr, list, curves, &pixels);
    if (result != kOk) return result;
    if (s->path.bracket) {
      result = AddToPath(s, pixels, true, closed, list[0]);
      if (result != kOk) return result;
      continue;
    }
    if (figures.points.size() + pixels.size() > kMetafileMaxPathPoints)
      return graphicsErrMemoryError;
    try {
      figures.points.insert(figures.points.end(), pixels.begin(), pixels.end());
      figures.counts.push_back(static_cast<uint32_t>(pixels.size()));
      figures.closed.push_back(closed ? 1 : 0);
    } catch (const std::bad_alloc&) {
      return graphicsErrMemoryError;
    }
  }
  if (s->path.bracket || figures.counts.empty()) return kOk;
  QRESULT result = ApplyMetafileState(s, s->canvas);
  if (result != kOk) return result;
  if (!closed) return StrokeMetafileFigures(s, figures, s->canvas);
  if (figures.counts.size() == 1) {
    return DrawMetafilePolygon(s, static_cast<int32_t>(figures.points.size()),
                               figures.points.data(), s->canvas);
  }
  return DrawMetafileFigures(s, figures, false, s->canvas);
}

// Fills and strokes use the path's figures and end the path.
QRESULT DrawPath(MetafileState* s, uint32_t type) {
  MetafileFigures figures = std::move(s->path.figures);
  s->path = {};
  if (figures.counts.empty()) return kOk;
  QRESULT result = ApplyMetafileState(s, s->canvas);
  if (result != kOk) return result;
  if (type == kStrokePath) return StrokeMetafileFigures(s, figures, s->canvas);
  // Filling closes every figure.
  std::fill(figures.closed.begin(), figures.closed.end(), 1);
  return DrawMetafileFigures(s, figures, type == kFillPath, s->canvas);
}

}  // namespace

QRESULT PlayEmfPathRecord(MetafileState* s, uint32_t type, const EmfFields& r, bool* handled) {
  *handled = true;
  MetafileSavable& v = s->savable;
  PointRecord record;
  QRESULT result = kOk;
  switch (type) {
    case kPolyBezier: case kPolyBezier16:
    case kPolygon: case kPolygon16:
    case kPolyline: case kPolyline16: {
      bool wide = type == kPolyBezier || type == kPolygon || type == kPolyline;
      if ((result = ReadList(r, wide, &record)) != kOk) return result;
      bool curves = type == kPolyBezier || type == kPolyBezier16;
      return Lists(s, record, type == kPolygon || type == kPolygon16, curves);
    }
    case kPolyPolyline: case kPolyPolyline16:
    case kPolyPolygon: case kPolyPolygon16: {
      bool wide = type == kPolyPolyline || type == kPolyPolygon;
      if ((result = ReadSet(r, wide, &record)) != kOk) return result;
      return Lists(s, record, type == kPolyPolygon || type == kPolyPolygon16, false);
    }
    case kPolyBezierTo: case kPolyBezierTo16:
    case kPolylineTo: case kPolylineTo16: {
      bool wide = type == kPolyBezierTo || type == kPolylineTo;
      if ((result = ReadList(r, wide, &record)) != kOk) return result;
      return FromPosition(s, record.points, type == kPolyBezierTo || type == kPolyBezierTo16);
    }
    case kLineTo: {
      if (!r.Has(16)) return graphicsErrUnknownError;
      if (s->path.bracket) return FromPosition(s, {Logical{r.S(8), r.S(12)}}, false);
      QPoint from = Pixel(Map(*s, Logical{static_cast<int32_t>(v.position_x),
                                          static_cast<int32_t>(v.position_y)}));
      QPoint to = Pixel(Map(*s, Logical{r.S(8), r.S(12)}));
      v.position_x = r.S(8);
      v.position_y = r.S(12);
      result = ApplyMetafileState(s, s->canvas);
      if (result == kOk) result = s->canvas->DrawLineBetween(&from, &to);
      return result;
    }
    case kMoveTo:
      if (!r.Has(16)) return graphicsErrUnknownError;
      v.position_x = r.S(8);
      v.position_y = r.S(12);
      s->path.figure_open = false;  // a new figure starts here
      return kOk;
    case kBeginPath:
      s->path = {};
      s->path.bracket = true;
      return kOk;
    case kEndPath:
      s->path.bracket = false;
      return kOk;
    case kAbortPath:
      s->path = {};
      return kOk;
    case kCloseFigure:
      if (s->path.figure_open && !s->path.figures.closed.empty()) {
        s->path.figures.closed.back() = 1;
        s->path.figure_open = false;
        v.position_x = s->path.start_x;
        v.position_y = s->path.start_y;
      }
      return kOk;
    case kFillPath: case kStrokeAndFillPath: case kStrokePath:
      return DrawPath(s, type);
    default:
      *handled = false;
      return kOk;
  }
}

}  // namespace platformlib
