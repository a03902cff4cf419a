// The table of graphics objects, stock objects, pens and brushes, and selecting, describing and
// deleting objects.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/graphics/GdiObjects.h"

namespace host {
namespace {

// Holds the objects of every kind, stock ones included; device contexts have a table of their own.
HandleTable<GdiObject>& Table() {
  static auto* table = new HandleTable<GdiObject>();
  return *table;
}

template <class T>
int CopyOut(const T& value, int size, void* buffer) {
  // A null buffer asks for the size, whatever size was passed. Otherwise the structure is copied
  // whole or not at all: for a 16-byte LOGPEN, a size of 12 fails and 20 copies 16 bytes.
  if (buffer == nullptr) return sizeof(T);
  if (size < static_cast<int>(sizeof(T))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::memcpy(buffer, &value, sizeof(T));
  return sizeof(T);
}

// Makes an unregistered object, or null for an index it does not cover. GetStockObject calls it
// with its lock held, so it must not call back there: the mutex is not recursive.
GdiObject* MakeStock(int index) {
  auto solid = [](COLORREF color) {
    auto* brush = new BrushObject();
    brush->color = color;
    return brush;
  };
  auto pen = [](UINT style, COLORREF color) {
    auto* p = new PenObject();
    p->style = style;
    p->color = color;
    return p;
  };
  switch (index) {
    case WHITE_BRUSH: return solid(RGB(255, 255, 255));
    case LTGRAY_BRUSH: return solid(RGB(192, 192, 192));
    case GRAY_BRUSH: return solid(RGB(128, 128, 128));
    case DKGRAY_BRUSH: return solid(RGB(64, 64, 64));
    case BLACK_BRUSH: return solid(RGB(0, 0, 0));
    case NULL_BRUSH: {
      auto* brush = new BrushObject();
      // DcBrush turns this style into a null brush, so fills know there is nothing to paint.
      brush->style = BS_NULL;
      return brush;
    }
    case WHITE_PEN: return pen(PS_SOLID, RGB(255, 255, 255));
    case BLACK_PEN: return pen(PS_SOLID, RGB(0, 0, 0));
    case NULL_PEN: return pen(PS_NULL, RGB(0, 0, 0));
    // A bare object without data: it serves as a handle, but SelectObject refuses it and it has no
    // description.
    case DEFAULT_PALETTE: return new GdiObject(GdiKind::Palette);
    default: return nullptr;
  }
}

DWORD ObjectType(const GdiObject& object) {
  switch (object.kind) {
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Region: return OBJ_REGION;
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Palette: return 5;  // OBJ_PAL
  }
  return 0;
}

// Puts a new object into the context's slot, keeping the selection counts.
HGDIOBJ Swap(HGDIOBJ& slot, HGDIOBJ object, GdiObject* fresh) {
  HGDIOBJ old = slot;
  // The old count falls before the new one rises, so selecting the object already in the slot goes
  // from 1 to 0 and back to 1.
  if (GdiObject* previous = LookupAnyGdiObject(old)) previous->selected--;
  fresh->selected++;
  slot = object;
  return old;
}

}  // namespace

// The answer for kinds that do not override it, such as regions.
int GdiObject::Describe(int, void*) const {
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

int PenObject::Describe(int size, void* buffer) const {
  // LOGPEN keeps the width in the x of a point; y is unused and given as 0.
  return CopyOut(LOGPEN{style, POINT{width, 0}, color}, size, buffer);
}

int BrushObject::Describe(int size, void* buffer) const {
  // The last field is 0 for pattern brushes too, so the pattern cannot be got back this way.
  return CopyOut(LOGBRUSH{style, color, 0}, size, buffer);
}

// The handle is the address of the GdiObject base, the same pointer that LookupAnyGdiObject casts
// back to and compares with the table.
HGDIOBJ RegisterGdiObject(GdiObject* object) {
  Table().Insert(object);
  return static_cast<HGDIOBJ>(object);
}

// Only the address is compared, so a stale or foreign value is not dereferenced here.
GdiObject* LookupAnyGdiObject(HGDIOBJ handle) {
  auto* object = static_cast<GdiObject*>(handle);
  if (Table().Contains(object)) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

GdiObject* LookupGdiObject(HGDIOBJ handle, GdiKind kind) {
  GdiObject* object = LookupAnyGdiObject(handle);
  // The kind must match because LookupGdi casts the result to the concrete type without another
  // check.
  if (object != nullptr && object->kind == kind) return object;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // namespace host

using host::BrushObject;
using host::GdiKind;
using host::GdiObject;
using host::PenObject;

// Makes each stock object on its first request and hands out the same handle from then on. The
// lock keeps two threads from making the same one twice.
HGDIOBJ GetStockObject(int index) {
  static HGDIOBJ stock[DEFAULT_PALETTE + 1] = {};
  static std::mutex lock;
  if (index < 0 || index > DEFAULT_PALETTE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(lock);
  if (stock[index] == nullptr) {
    GdiObject* object = index == SYSTEM_FONT ? host::StockFont(index) : host::MakeStock(index);
    // The slot stays null for an index without an object, so a later call tries again and fails
    // the same way.
    if (object == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Marked before it is registered, so that DeleteObject cannot find it in the table as an
    // ordinary object.
    object->stock = true;
    stock[index] = host::RegisterGdiObject(object);
  }
  return stock[index];
}

// Returns the handle that was selected before, which callers put back when done. A region is the
// exception: it becomes the clip and the result is a region kind.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  host::DcObject* context = host::LookupDc(dc);
  GdiObject* fresh = host::LookupAnyGdiObject(object);
  if (context == nullptr || fresh == nullptr) return nullptr;
  host::DcState& state = context->state;
  switch (fresh->kind) {
    case GdiKind::Pen: return host::Swap(state.pen, object, fresh);
    case GdiKind::Brush: return host::Swap(state.brush, object, fresh);
    case GdiKind::Font: return host::Swap(state.font, object, fresh);
    case GdiKind::Bitmap: {
      if (context->type != host::DcType::Memory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // Selecting the current bitmap again must be caught here, since its own hold would make the
      // next test refuse it.
      if (object == state.bitmap) return object;
      // A bitmap draws into one memory context at a time; the shared stock bitmap excepted.
      if (fresh->selected > 0 && !fresh->stock) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      HGDIOBJ old = host::Swap(state.bitmap, object, fresh);
      const host::Surface& surface = static_cast<host::BitmapObject*>(fresh)->surface;
      // The drawable area follows the new bitmap's size, and the cached clip rectangles with it.
      context->visible = RECT{0, 0, surface.width, surface.height};
      context->ClipChanged();
      return old;
    }
    case GdiKind::Region: {
      int kind = SelectClipRgn(dc, object);
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(kind));
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* target = host::LookupAnyGdiObject(object);
  if (target == nullptr) return FALSE;
  // Deleting a stock object succeeds without doing anything, so callers need not tell stock
  // handles from their own.
  if (target->stock) return TRUE;
  // The count includes saved states, so an object stays undeletable until RestoreDC or the end of
  // the context drops them.
  if (target->selected > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Taken out of the table before the memory goes, so a lookup cannot accept a freed object.
  host::Table().Erase(target);
  delete target;
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  GdiObject* target = host::LookupAnyGdiObject(object);
  if (target == nullptr) return 0;
  if (size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return target->Describe(size, buffer);
}

DWORD GetObjectType(HGDIOBJ object) {
  GdiObject* target = host::LookupAnyGdiObject(object);
  if (target != nullptr) return host::ObjectType(*target);
  // Contexts live in a separate table, so a handle unknown to the first is tried there.
  host::DcObject* dc = host::LookupDc(reinterpret_cast<HDC>(object));
  if (dc == nullptr) return 0;
  // The failed object lookup above left an error behind, though the call succeeded.
  SetLastError(ERROR_SUCCESS);
  return dc->type == host::DcType::Memory ? OBJ_MEMDC : OBJ_DC;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  host::DcObject* context = host::LookupDc(dc);
  if (context == nullptr) return nullptr;
  switch (kind) {
    case OBJ_PEN: return context->state.pen;
    case OBJ_BRUSH: return context->state.brush;
    case OBJ_FONT: return context->state.font;
    // Null for window and screen contexts, which hold no bitmap.
    case OBJ_BITMAP: return context->state.bitmap;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < static_cast<int>(PS_SOLID) || style > static_cast<int>(PS_INSIDEFRAME)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* pen = new PenObject();
  pen->style = static_cast<UINT>(style);
  // A negative width becomes 0, which is kept and draws one pixel wide.
  pen->width = std::max(width, 0);
  pen->color = color & 0x00FFFFFF;
  return host::RegisterGdiObject(pen);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (pen == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new BrushObject();
  // The style stays at its default, solid; the top byte of the colour is dropped as for pens.
  brush->color = color & 0x00FFFFFF;
  return host::RegisterGdiObject(brush);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (brush == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    // This is the shared stock brush and not a new one; passing it to DeleteObject does no harm.
    case BS_NULL: return GetStockObject(NULL_BRUSH);
    case BS_DIBPATTERNPT:
      // For this style lbHatch carries the address of the packed bitmap, and lbColor says how its
      // colour table is to be read.
      return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(brush->lbHatch),
                                     static_cast<UINT>(brush->lbColor));
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
  }
}
