// Regions as banded rectangles: the band sweep that combines two regions, and the queries.
#include "host/graphics/Region.h"

#include <algorithm>
#include <utility>

namespace host {
namespace {

// Keeps a region as disjoint rectangles and combines two of them by a sweep over horizontal bands.
// Combine cuts the plane at each top and bottom edge; within a band neither region changes, so
// IntervalsAt samples both at the band's top row and CombineIntervals works out the columns the
// same way from left to right. The result is ordered top-down, then left to right. Right and
// bottom edges lie outside a rectangle, here and in the queries.
typedef std::pair<LONG, LONG> Interval;

// The column intervals of a region at row y (its rectangles are disjoint and sorted).
std::vector<Interval> IntervalsAt(const std::vector<RECT>& rects, LONG y) {
  std::vector<Interval> out;
  for (const RECT& r : rects) {
    if (r.top <= y && y < r.bottom) out.emplace_back(r.left, r.right);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Inside(const std::vector<Interval>& intervals, LONG x) {
  for (const Interval& i : intervals) {
    if (i.first <= x && x < i.second) return true;
  }
  return false;
}

bool Apply(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    // Any other mode, RGN_COPY among them, gives the first region.
    default: return a;
  }
}

std::vector<Interval> CombineIntervals(const std::vector<Interval>& a,
                                       const std::vector<Interval>& b, int mode) {
  std::vector<LONG> edges;
  for (const Interval& i : a) edges.insert(edges.end(), {i.first, i.second});
  for (const Interval& i : b) edges.insert(edges.end(), {i.first, i.second});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Interval> out;
  // Between neighbouring edges membership is constant, so testing x decides the whole span. With a
  // = [0,10) and b = [5,15) the edges are 0, 5, 10, 15: RGN_XOR gives [0,5) and [10,15), RGN_OR
  // three spans joined into [0,15). Writing k + 1 on the left also copes with no edges, where
  // size() - 1 would wrap.
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    LONG x = edges[k];
    if (!Apply(mode, Inside(a, x), Inside(b, x))) continue;
    if (!out.empty() && out.back().second == x) {
      out.back().second = edges[k + 1];
    } else {
      out.emplace_back(x, edges[k + 1]);
    }
  }
  return out;
}

}  // namespace

void Region::SetRect(const RECT& rect) {
  rects_.clear();
  // An empty or inverted rectangle leaves the region empty.
  if (rect.left < rect.right && rect.top < rect.bottom) rects_.push_back(rect);
}

int Region::Kind() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT Region::Box() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  // Starts from a real rectangle, as zeros would pull the origin into the box.
  RECT box = rects_.front();
  for (const RECT& r : rects_) {
    box.left = std::min(box.left, r.left);
    box.top = std::min(box.top, r.top);
    box.right = std::max(box.right, r.right);
    box.bottom = std::max(box.bottom, r.bottom);
  }
  return box;
}

bool Region::Contains(int x, int y) const {
  for (const RECT& r : rects_) {
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return true;
  }
  return false;
}

bool Region::Overlaps(const RECT& rect) const {
  for (const RECT& r : rects_) {
    // Strict, so rectangles that only share an edge do not overlap, nor does an empty rect.
    if (std::max(r.left, rect.left) < std::min(r.right, rect.right) &&
        std::max(r.top, rect.top) < std::min(r.bottom, rect.bottom)) {
      return true;
    }
  }
  return false;
}

void Region::Offset(int dx, int dy) {
  // Saturates at the ends of the coordinate range instead of wrapping around.
  auto move = [](LONG v, int d) {
    // The sum is 64-bit so that it cannot overflow before the clamp. Moving 2147483640 by 100
    // gives 2147483647, and moving back by -100 does not restore it.
    return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  for (RECT& r : rects_) {
    r.left = move(r.left, dx);
    r.right = move(r.right, dx);
    r.top = move(r.top, dy);
    r.bottom = move(r.bottom, dy);
  }
  // Rectangles squeezed to nothing at an end are dropped.
  rects_.erase(std::remove_if(rects_.begin(), rects_.end(),
                              [](const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }),
               rects_.end());
}

bool Region::operator==(const Region& other) const {
  if (rects_.size() != other.rects_.size()) return false;
  // Compares the lists, not the areas: the same area cut or ordered differently counts as unequal.
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECT& a = rects_[i];
    const RECT& b = other.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) {
      return false;
    }
  }
  return true;
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
  std::vector<LONG> rows;
  for (const RECT& r : a.rects_) rows.insert(rows.end(), {r.top, r.bottom});
  for (const RECT& r : b.rects_) rows.insert(rows.end(), {r.top, r.bottom});
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  Region out;
  std::vector<Interval> previous;
  size_t previous_start = 0;  // index of the previous band's first rectangle
  LONG previous_bottom = 0;
  for (size_t k = 0; k + 1 < rows.size(); ++k) {
    LONG top = rows[k];
    LONG bottom = rows[k + 1];
    std::vector<Interval> band =
        CombineIntervals(IntervalsAt(a.rects_, top), IntervalsAt(b.rects_, top), mode);
    if (band.empty()) {
      // Forgotten so that the band below a gap starts anew instead of stretching across it.
      previous.clear();
      continue;
    }
    // With RGN_OR, (0,0,10,10) and (0,10,10,20) come out as the single rectangle (0,0,10,20), so
    // Kind gives SIMPLEREGION.
    if (!previous.empty() && previous_bottom == top && band == previous) {
      // Same columns as the band just above: stretch it instead of adding a band.
      for (size_t i = previous_start; i < out.rects_.size(); ++i) out.rects_[i].bottom = bottom;
    } else {
      previous_start = out.rects_.size();
      for (const Interval& i : band) out.rects_.push_back(RECT{i.first, top, i.second, bottom});
      previous = std::move(band);
    }
    previous_bottom = bottom;
  }
  return out;
}

}  // namespace host
