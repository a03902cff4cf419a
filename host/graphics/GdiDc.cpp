// Device contexts: window, screen and memory contexts, their state, saving and restoring it,
// and the device's capabilities.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/graphics/GdiObjects.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// The table is allocated once and never freed, so code that runs during process exit can still
// look up contexts.
HandleTable<DcObject>& DcTable() {
  static auto* table = new HandleTable<DcObject>();
  return *table;
}

// Adds (delta 1) or drops (-1) the hold a state has on its selected objects.
void Hold(const DcState& state, int delta) {
  // A window or screen context has no bitmap, so its null slot finds no object and is passed over.
  // Each hold taken here must be dropped once, or DeleteObject would refuse the object for good.
  for (HGDIOBJ handle : {state.pen, state.brush, state.font, state.bitmap}) {
    if (GdiObject* object = LookupAnyGdiObject(handle)) object->selected += delta;
  }
}

// Builds a context with the stock pen, brush and font, then holds them and enters it in the table,
// so no handle exists for a half-made one. On failure nothing has been held yet, and deleting the
// object is enough.
HDC NewDc(DcType type, HWND window) {
  auto* dc = new DcObject();
  dc->type = type;
  dc->window = window;
  dc->state.pen = GetStockObject(BLACK_PEN);
  dc->state.brush = GetStockObject(WHITE_BRUSH);
  dc->state.font = GetStockObject(SYSTEM_FONT);
  if (type == DcType::Memory) {
    // The visible rectangle matches the 1 x 1 default bitmap until SelectObject puts in a larger
    // one.
    dc->state.bitmap = DefaultBitmap();
    dc->visible = RECT{0, 0, 1, 1};
  } else {
    Surface* screen = ScreenSurface();
    RECT rect{0, 0, screen->width, screen->height};
    RECT bounds = rect;
    if (window != nullptr) {
      if (!WindowScreenRect(window, &rect)) {
        delete dc;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      // A hidden window draws nothing; one behind others only where it shows.
      VisibleRegion(window, &bounds, &dc->covered);
    }
    // The origin is the window's own corner even when that lies off the screen; only the visible
    // part is cut. With rect and bounds {-10, 20, 90, 70} on a 480 x 640 screen, the origin is
    // (-10, 20) and visible is {0, 20, 90, 70}.
    dc->origin = POINT{rect.left, rect.top};
    RECT whole{0, 0, screen->width, screen->height};
    IntersectRect(&dc->visible, &bounds, &whole);
  }
  Hold(dc->state, 1);
  DcTable().Insert(dc);
  return reinterpret_cast<HDC>(dc);
}

// Leaves the table first, so that LookupDc no longer accepts the handle once the memory goes. The
// current state and each state still saved have their own holds, and all are dropped here.
void FreeDc(DcObject* dc) {
  DcTable().Erase(dc);
  Hold(dc->state, -1);
  for (const DcState& saved : dc->saved) Hold(saved, -1);
  delete dc;
}

// Keeps the visible rectangle of a memory context on its selected bitmap.
void FitVisible(DcObject& dc) {
  if (dc.type != DcType::Memory) return;
  // A restored state may name a bitmap of another size than the one it replaces.
  if (const Surface* s = dc.Target()) dc.visible = RECT{0, 0, s->width, s->height};
  dc.ClipChanged();
}

}  // namespace

// The handle is the object's address. It is only compared with the live ones here, and must not be
// dereferenced before this check succeeds.
DcObject* LookupDc(HDC handle) {
  auto* dc = reinterpret_cast<DcObject*>(handle);
  if (DcTable().Contains(dc)) return dc;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// The bitmap is looked up by handle on each call, so the result is null when a memory context's
// bitmap is no longer live.
Surface* DcObject::Target() const {
  if (type != DcType::Memory) return ScreenSurface();
  auto* bitmap = static_cast<BitmapObject*>(LookupAnyGdiObject(state.bitmap));
  return bitmap != nullptr ? &bitmap->surface : nullptr;
}

// Works out the drawable rectangles on demand and keeps them until ClipChanged. Whatever changes
// visible, covered, origin or the clip region must call that, or drawing goes on with the old
// rectangles. The reference is to the member itself, so a later rebuild changes what the caller
// sees.
const std::vector<RECT>& DcObject::Clip() {
  if (clip_valid) return clip_rects;
  clip_rects.clear();
  // Set before the work, so that the early returns below, with an empty result too, count as
  // cached.
  clip_valid = true;
  if (covered.empty() && (!state.has_clip || state.clip.Rects().size() <= 1)) {
    // At most one rectangle: the visible one cut by the clip's, moved to the surface (saturating
    // at the ends of the range, as a region moves).
    RECT box = visible;
    if (state.has_clip) {
      // A clip region that is set but empty allows no drawing, unlike having none. Returning here
      // also keeps front() off an empty list.
      if (state.clip.Empty()) return clip_rects;
      auto move = [](LONG v, LONG d) {
        // The sum is made in 64 bits, so it cannot overflow before it is clamped: 2147483000 +
        // 1000 gives 2147483647.
        return static_cast<LONG>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
      };
      // With the origin at (100, 50), a clip of {10, 10, 60, 40} moves to {110, 60, 160, 90} and
      // is then cut by the visible rectangle.
      const RECT& c = state.clip.Rects().front();
      box.left = std::max(box.left, move(c.left, origin.x));
      box.top = std::max(box.top, move(c.top, origin.y));
      box.right = std::min(box.right, move(c.right, origin.x));
      box.bottom = std::min(box.bottom, move(c.bottom, origin.y));
    }
    // Right and bottom edges are exclusive, so rectangles that merely touch leave nothing.
    if (box.left < box.right && box.top < box.bottom) clip_rects.push_back(box);
    return clip_rects;
  }
  // The general case starts from the whole visible rectangle and takes away each covering one: {0,
  // 0, 100, 100} less {50, 0, 100, 100} leaves {0, 0, 50, 100}.
  Region visible_region(visible);
  for (const RECT& cover : covered) {
    visible_region = Region::Combine(visible_region, Region(cover), RGN_DIFF);
  }
  if (state.has_clip) {
    // A copy is moved, since the state's region must stay in the context's coordinates for later
    // rebuilds and for SaveDC.
    Region clip = state.clip;
    clip.Offset(origin.x, origin.y);
    visible_region = Region::Combine(visible_region, clip, RGN_AND);
  }
  clip_rects = visible_region.Rects();
  return clip_rects;
}

// Null means there is nothing to paint with, either because the null brush is selected or because
// the handle is no longer live.
const BrushObject* DcBrush(const DcObject& dc) {
  auto* brush = static_cast<BrushObject*>(LookupAnyGdiObject(dc.state.brush));
  if (brush == nullptr || brush->style == BS_NULL) return nullptr;
  return brush;
}

}  // namespace host

using host::DcObject;
using host::DcType;

// Each call makes a context of its own, which lives until ReleaseDC or DeleteDC frees it.
HDC GetDC(HWND window) {
  return host::NewDc(window == nullptr ? DcType::Screen : DcType::Window, window);
}

int ReleaseDC(HWND window, HDC dc) {
  DcObject* context = host::LookupDc(dc);
  // A screen context stores a null window and so is released with null. Memory contexts store null
  // as well, which is why their type is tested separately; they go through DeleteDC.
  if (context == nullptr || context->type == DcType::Memory || context->window != window) {
    return 0;
  }
  host::FreeDc(context);
  return 1;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  if (paint == nullptr || window == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto target = host::FindLocalWindow(window);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The context is made before the update is taken, so a failure here leaves the update pending
  // for another try.
  HDC dc = host::NewDc(DcType::Window, window);
  if (dc == nullptr) return nullptr;
  DcObject* context = host::LookupDc(dc);
  context->paint = true;
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  // The update is taken: drawing is held to it, and the window is valid again.
  RECT update = target->has_update ? target->update : RECT{0, 0, 0, 0};
  bool erase = target->has_update && target->erase;
  // Cleared before the erase message is sent, so an update marked while the handler runs is not
  // lost afterwards.
  target->has_update = false;
  target->erase = false;
  paint->rcPaint = update;
  RECT on_screen = update;
  OffsetRect(&on_screen, context->origin.x, context->origin.y);
  // The update is in window coordinates and moves by the origin first: {0, 0, 20, 10} at origin
  // (100, 50) becomes {100, 50, 120, 60}. Without an update the rectangle is empty, and the
  // context draws nothing.
  IntersectRect(&context->visible, &context->visible, &on_screen);
  // Must come before the erase message, whose handler draws through this same context.
  context->ClipChanged();
  if (erase) {
    // A handler that returns 0 did not erase, so fErase tells the caller to do it.
    paint->fErase = host::CallLocalWindow(target, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc),
                                          0) == 0;
  }
  return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (paint == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DcObject* context = host::LookupDc(paint->hdc);
  // Only a context that BeginPaint made for this same window is accepted; one from GetDC lacks the
  // paint mark.
  if (context == nullptr || !context->paint || context->window != window) return FALSE;
  host::FreeDc(context);
  return TRUE;
}

// The given context is only checked, and nothing is copied from it; null is accepted.
HDC CreateCompatibleDC(HDC dc) {
  if (dc != nullptr && host::LookupDc(dc) == nullptr) return nullptr;
  return host::NewDc(DcType::Memory, nullptr);
}

BOOL DeleteDC(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  host::FreeDc(context);
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (host::LookupDc(dc) == nullptr) return 0;
  // Memory contexts report the device they are compatible with: the screen.
  const host::Surface* screen = host::ScreenSurface();
  int dpi = host::ScreenDpi();
  auto millimetres = [dpi](int pixels) {
    // At 192 dots per inch, 640 pixels are 84.67 mm, reported as 85.
    return static_cast<int>(std::lround(pixels * 25.4 / dpi));
  };
  switch (index) {
    case DRIVERVERSION: return 0x0400;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return millimetres(screen->width);
    case VERTSIZE: return millimetres(screen->height);
    case HORZRES: return screen->width;
    case VERTRES: return screen->height;
    case BITSPIXEL: return screen->BitsPerPixel();
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    default: return 0;
  }
}

// Pushes a copy of the state, clip region included, and returns its level counted from 1. The
// extra hold keeps the saved objects from being deleted even after others are selected in their
// place.
int SaveDC(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  context->saved.push_back(context->state);
  host::Hold(context->state, 1);
  return static_cast<int>(context->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  int count = static_cast<int>(context->saved.size());
  // A negative number counts back from the newest: with three states saved, -1 is level 3 and -3
  // is level 1.
  int level = saved < 0 ? count + 1 + saved : saved;
  if (saved == 0 || level < 1 || level > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // States above the wanted level are discarded with their holds. Restoring level 1 of three drops
  // levels 3 and 2 here, then takes level 1 off the stack below.
  while (static_cast<int>(context->saved.size()) > level) {
    host::Hold(context->saved.back(), -1);
    context->saved.pop_back();
  }
  // Only the outgoing state's hold is dropped. The restored one brings along the hold SaveDC took
  // for it, so adding another would leave its objects undeletable.
  host::Hold(context->state, -1);
  context->state = std::move(context->saved.back());
  context->saved.pop_back();
  host::FitVisible(*context);
  return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return CLR_INVALID;
  // The top byte is dropped, so 0x02112233 is kept as 0x00112233. A stored colour therefore never
  // equals CLR_INVALID, the failure result.
  return std::exchange(context->state.text_color, color & 0x00FFFFFF);
}

COLORREF GetTextColor(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? CLR_INVALID : context->state.text_color;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return CLR_INVALID;
  return std::exchange(context->state.bk_color, color & 0x00FFFFFF);
}

COLORREF GetBkColor(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? CLR_INVALID : context->state.bk_color;
}

int SetBkMode(HDC dc, int mode) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  // Neither accepted mode is 0, so a result of 0 means failure.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(context->state.bk_mode, mode);
}

int GetBkMode(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? 0 : context->state.bk_mode;
}

UINT SetTextAlign(HDC dc, UINT align) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return GDI_ERROR;
  // The flags are stored unchecked, as given.
  return std::exchange(context->state.text_align, align);
}

UINT GetTextAlign(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? GDI_ERROR : context->state.text_align;
}

int SetROP2(HDC dc, int mode) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  // The mode numbers form one unbroken range, so two comparisons cover them.
  if (mode < R2_BLACK || mode > R2_WHITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(context->state.rop2, mode);
}

int GetROP2(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? 0 : context->state.rop2;
}

int SetPolyFillMode(HDC dc, int mode) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return 0;
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(context->state.poly_fill_mode, mode);
}

int GetPolyFillMode(HDC dc) {
  DcObject* context = host::LookupDc(dc);
  return context == nullptr ? 0 : context->state.poly_fill_mode;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return FALSE;
  // Read out before the new origin overwrites it; callers that do not need it pass null.
  if (previous != nullptr) *previous = context->state.brush_org;
  context->state.brush_org = POINT{x, y};
  return TRUE;
}

BOOL GetBrushOrgEx(HDC dc, LPPOINT origin) {
  DcObject* context = host::LookupDc(dc);
  if (context == nullptr || origin == nullptr) return FALSE;
  *origin = context->state.brush_org;
  return TRUE;
}
