// Region handles, clip regions of device contexts, and the rectangle helpers.
#include <algorithm>

#include "host/graphics/GdiObjects.h"

namespace host {
namespace {

// Implements the region, clip and rectangle calls on top of Region values. A region call turns its
// handles into objects with one lookup, works on their Region values and mostly reports the kind
// of the result. A context's own clip is kept in its state in the context's coordinates, with
// has_clip telling an empty clip from none at all. Code that changes that clip must call
// ClipChanged before it reads Clip(), whose rectangles are in surface coordinates. The rectangle
// helpers at the end treat right and bottom as exclusive, and the clip code builds on them.
RegionObject* LookupRegion(HRGN region) {
  return LookupGdi<RegionObject>(region, GdiKind::Region);
}

// The kind of what a context may draw on now.
int ClipKind(DcObject& dc) {
  // Counts rectangles, not shapes: an L-shaped clip takes two bands and so is COMPLEXREGION.
  size_t n = dc.Clip().size();
  return n == 0 ? NULLREGION : (n == 1 ? SIMPLEREGION : COMPLEXREGION);
}

// The visible part of a context in its own coordinates.
Region VisibleInDc(const DcObject& dc) {
  Region visible(dc.visible);
  // The shift is made on a copy. With the origin at (10, 20), a visible part {10, 20, 110, 70}
  // becomes {0, 0, 100, 50}.
  visible.Offset(-dc.origin.x, -dc.origin.y);
  return visible;
}

// Shared by IntersectClipRect and ExcludeClipRect. A bad context handle returns ERROR with nothing
// changed.
int ChangeClip(HDC handle, const RECT& rect, int mode) {
  DcObject* dc = LookupDc(handle);
  if (dc == nullptr) return ERROR;
  // Without a clip the context may draw on all of its visible part, so that is the starting
  // region. Starting from the unused clip member would make the result of an exclusion empty.
  Region base = dc->state.has_clip ? dc->state.clip : VisibleInDc(*dc);
  dc->state.clip = Region::Combine(base, Region(rect), mode);
  dc->state.has_clip = true;
  dc->ClipChanged();
  return ClipKind(*dc);
}

// 32-bit sums wrap around as the platform's do, without overflowing an int.
LONG Add(LONG a, int64_t b) {
  // The sum is made in 64 bits and then cut to 32: 2147483647 + 1 gives -2147483648. The second
  // operand is 64-bit so that callers can pass a negated int, even that of INT_MIN.
  return static_cast<LONG>(static_cast<uint32_t>(static_cast<int64_t>(a) + b));
}

}  // namespace
}  // namespace host

using host::Region;
using host::RegionObject;

// Corners (10, 0) and (0, 5) give {0, 0, 10, 5}. Equal edges give an empty region that still gets
// a handle.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* region = new RegionObject();
  // The platform orders the corners of an inverted rectangle.
  region->region.SetRect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                              std::max(top, bottom)});
  return host::RegisterGdiObject(region);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Replaces the contents in place, so the handle stays valid for whoever holds it.
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  RegionObject* object = host::LookupRegion(region);
  if (object == nullptr) return FALSE;
  object->region.SetRect(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                              std::max(top, bottom)});
  return TRUE;
}

// The destination may also be a source: Combine reads both regions and returns a new one, which is
// assigned only afterwards. On ERROR the destination keeps its contents.
int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode) {
  RegionObject* out = host::LookupRegion(destination);
  RegionObject* a = host::LookupRegion(first);
  if (out == nullptr || a == nullptr) return ERROR;
  // A copy is finished before the second handle is looked up, so that handle may be null here.
  if (mode == RGN_COPY) {
    out->region = a->region;
    return out->region.Kind();
  }
  RegionObject* b = host::LookupRegion(second);
  if (b == nullptr) return ERROR;
  // RGN_AND to RGN_DIFF are consecutive values, so two comparisons cover the four combining modes.
  if (mode < RGN_AND || mode > RGN_DIFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  out->region = Region::Combine(a->region, b->region, mode);
  return out->region.Kind();
}

int OffsetRgn(HRGN region, int dx, int dy) {
  RegionObject* object = host::LookupRegion(region);
  if (object == nullptr) return ERROR;
  object->region.Offset(dx, dy);
  return object->region.Kind();
}

// An empty region gives a zero box and NULLREGION, which differs from ERROR, where the box is not
// written.
int GetRgnBox(HRGN region, LPRECT box) {
  RegionObject* object = host::LookupRegion(region);
  if (object == nullptr || box == nullptr) return ERROR;
  *box = object->region.Box();
  return object->region.Kind();
}

BOOL PtInRegion(HRGN region, int x, int y) {
  RegionObject* object = host::LookupRegion(region);
  return object != nullptr && object->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
  RegionObject* object = host::LookupRegion(region);
  return object != nullptr && rect != nullptr && object->region.Overlaps(*rect) ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN first, HRGN second) {
  RegionObject* a = host::LookupRegion(first);
  RegionObject* b = host::LookupRegion(second);
  // ERROR is 0, so a caller sees a bad handle as FALSE.
  if (a == nullptr || b == nullptr) return ERROR;
  return a->region == b->region ? TRUE : FALSE;
}

// The context takes a copy, so later changes to the caller's region do not reach the clip.
int SelectClipRgn(HDC dc, HRGN region) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return ERROR;
  // A null region removes the clip, leaving the visible part as the limit. An empty region, in
  // contrast, lets nothing be drawn.
  if (region == nullptr) {
    context->state.has_clip = false;
    context->state.clip.Clear();
  } else {
    RegionObject* object = host::LookupRegion(region);
    // Returns before any state is touched, so a bad region handle keeps the former clip.
    if (object == nullptr) return ERROR;
    context->state.clip = object->region;
    context->state.has_clip = true;
  }
  context->ClipChanged();
  return host::ClipKind(*context);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return host::ChangeClip(dc, RECT{left, top, right, bottom}, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return host::ChangeClip(dc, RECT{left, top, right, bottom}, RGN_DIFF);
}

int GetClipBox(HDC dc, LPRECT box) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr || box == nullptr) return ERROR;
  const std::vector<RECT>& rects = context->Clip();
  *box = RECT{0, 0, 0, 0};
  // The box grows from empty, which UnionRect ignores, so the first rectangle replaces it. Each
  // one is moved from surface to context coordinates first.
  for (const RECT& r : rects) {
    RECT local = r;
    OffsetRect(&local, -context->origin.x, -context->origin.y);
    UnionRect(box, box, &local);
  }
  return host::ClipKind(*context);
}

// Gives -1 for a bad handle, 0 when no clip is set (the region is then left as it was) and 1 when
// the clip was copied out.
int GetClipRgn(HDC dc, HRGN region) {
  host::DcObject* context = host::LookupDc(dc);
  RegionObject* object = host::LookupRegion(region);
  if (context == nullptr || object == nullptr) return -1;
  if (!context->state.has_clip) return 0;
  object->region = context->state.clip;
  return 1;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
  host::DcObject* context = host::LookupDc(dc);
  RegionObject* object = host::LookupRegion(region);
  auto* fill = host::LookupGdi<host::BrushObject>(brush, host::GdiKind::Brush);
  if (context == nullptr || object == nullptr || fill == nullptr) return FALSE;
  // A BS_NULL brush is handed on as a null pointer, which keeps it apart from a bad handle,
  // refused above.
  const host::BrushObject* paint = fill->style == BS_NULL ? nullptr : fill;
  for (const RECT& r : object->region.Rects()) host::DcFillRect(*context, r, paint, PATCOPY);
  return TRUE;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }

// A null pointer counts as empty, and so does a rectangle without width or height, such as {5, 0,
// 5, 10}.
BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->left >= rect->right || rect->top >= rect->bottom;
}

BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Built in a local, so out may be one of the inputs. {0, 0, 10, 10} and {10, 0, 20, 10} only
  // touch: left and right are both 10, so the result is empty.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty input is left out instead of stretching the box to its corner: {0, 0, 0, 0} with {50,
  // 50, 60, 60} gives the latter, not {0, 0, 60, 60}.
  if (IsRectEmpty(a)) {
    *out = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top),
                std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(out) ? FALSE : TRUE;
}

BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  rect->left = host::Add(rect->left, dx);
  rect->right = host::Add(rect->right, dx);
  rect->top = host::Add(rect->top, dy);
  rect->bottom = host::Add(rect->bottom, dy);
  return TRUE;
}

BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  // Negated in 64 bits, since -INT_MIN does not fit an int. A negative dx shrinks and may invert
  // the rectangle: {0, 0, 4, 4} by -3 gives {3, 3, 1, 1}, which counts as empty.
  rect->left = host::Add(rect->left, -int64_t{dx});
  rect->right = host::Add(rect->right, dx);
  rect->top = host::Add(rect->top, -int64_t{dy});
  rect->bottom = host::Add(rect->bottom, dy);
  return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT p) {
  return rect != nullptr && p.x >= rect->left && p.x < rect->right && p.y >= rect->top &&
                 p.y < rect->bottom
             ? TRUE
             : FALSE;
}

// Compares coordinates only, so two empty rectangles at different places are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top &&
                 a->right == b->right && a->bottom == b->bottom
             ? TRUE
             : FALSE;
}
