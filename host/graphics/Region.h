// A region of the plane as disjoint rectangles in bands of rows (each band one run of rows with
// the same column intervals, sorted top to bottom and left to right), combined exactly.
#pragma once

#include <vector>

#include "host/graphics/Gdi.h"

namespace host {

class Region {
 public:
  Region() = default;
  explicit Region(const RECT& rect) { SetRect(rect); }

  // An empty or inverted rectangle gives the empty region.
  void SetRect(const RECT& rect);
  void Clear() { rects_.clear(); }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Kind() const;
  bool Empty() const { return rects_.empty(); }
  // The bounding box ({0, 0, 0, 0} for the empty region).
  RECT Box() const;
  bool Contains(int x, int y) const;
  bool Overlaps(const RECT& rect) const;
  void Offset(int dx, int dy);
  const std::vector<RECT>& Rects() const { return rects_; }
  bool operator==(const Region& other) const;

  // The combination of two regions, mode RGN_AND, RGN_OR, RGN_XOR or RGN_DIFF.
  static Region Combine(const Region& a, const Region& b, int mode);

 private:
  std::vector<RECT> rects_;
};

}  // namespace host
