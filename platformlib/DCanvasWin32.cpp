// DCanvasWin32: the canvas object, its device-context protocol, the drawing state and its
// stack, colours, pens and brushes.
#include "platformlib/DCanvasWin32.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/IQrnFont.h"
#include "common/IQrnFontManager.h"
#include "common/VString.h"
#include "host/graphics/Gdi.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DGlyphCache.h"

namespace platformlib {

namespace {

COLORREF ToColorRef(const QColor& color) { return RGB(color.red, color.green, color.blue); }

}  // namespace

// Call this straight after the failing system call, because a later call may overwrite the
// thread's error code. A code of zero becomes generalErrUnknownError, so a failure that set no
// code is still reported as an error.
QRESULT SystemErrorResult() {
  DWORD error = GetLastError();
  return error != 0 ? static_cast<QRESULT>(error) : generalErrUnknownError;
}

// The operands are 64-bit, so adding a 32-bit coordinate and a 32-bit extent cannot overflow
// before the range checks. The result saturates instead of wrapping: 2147483647 + 11 gives
// 2147483647.
int32_t AddClamped(int64_t a, int64_t b) {
  int64_t sum = a + b;
  if (sum > INT32_MAX) return INT32_MAX;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

Section565Info MakeSection565Info(int32_t width, int32_t height) {
  Section565Info info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // A negative height makes the section top-down, so row 0 comes first in memory. FillPendingWhite
  // relies on this when it finds a row at row * stride_.
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 16;
  info.header.biCompression = BI_BITFIELDS;
  // With BI_BITFIELDS the masks say where each channel lies in the 16-bit pixel: red in the top
  // five bits, green in the middle six, blue in the low five.
  info.masks[0] = 0xF800;
  info.masks[1] = 0x07E0;
  info.masks[2] = 0x001F;
  return info;
}

namespace {

UINT AlignFlags(int32_t mode) {
  switch (mode) {
    case kCanvasAlignTopLeft: return TA_LEFT | TA_TOP;
    case kCanvasAlignCentre: return TA_CENTER | TA_TOP;
    case kCanvasAlignBaseline: return TA_LEFT | TA_BASELINE;
    case kCanvasAlignBottom: return TA_LEFT | TA_BOTTOM;
    default: return TA_LEFT | TA_TOP;
  }
}

// A state owns its font_name, so the two are freed together. Null is accepted, which lets the
// destructor call this on a canvas that was not initialised.
void FreeState(CanvasState* state) {
  if (state == nullptr) return;
  delete state->font_name;
  delete state;
}

// Makes a deep copy that the caller must release with FreeState. On failure *out stays null and
// nothing is left allocated.
QRESULT CopyState(const CanvasState& from, CanvasState** out) {
  *out = nullptr;
  CanvasState* copy = new (std::nothrow) CanvasState(from);
  if (copy == nullptr) return canvasErrMemoryError;
  // The copy constructor has just copied the pointer to the source's name. It is cleared before
  // anything can fail, so that cleaning up the copy does not free a string the source still owns.
  copy->font_name = nullptr;
  if (from.font_name != nullptr) {
    copy->font_name = new (std::nothrow) VString();
    if (copy->font_name == nullptr) {
      delete copy;
      return canvasErrMemoryError;
    }
    QRESULT result = copy->font_name->Assign(*from.font_name);
    if (result != kOk) {
      FreeState(copy);
      return result;
    }
  }
  *out = copy;
  return kOk;
}

}  // namespace

DCanvasWin32::DCanvasWin32() = default;

// The order matters: unwinding the locks puts the original objects back into the context, and
// dropping the memory context deselects bitmap_, which GDI cannot delete while it is selected.
DCanvasWin32::~DCanvasWin32() {
  while (lock_depth_ > 0) UnlockDC();
  if (kind_ != kCanvasWindow) DropMemoryDC();
  ReleaseFont();
  if (font_manager_ != nullptr) font_manager_->Release();
  FreeState(state_);
  delete glyph_cache_;
  if (glyph_canvas_ != nullptr) glyph_canvas_->Release();
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  for (CanvasState* saved : saved_) FreeState(saved);
}

// Converts one coordinate by numerator / denominator. With 3 / 4, a value of 10 gives 30 / 4 = 7
// and -10 gives -7. Without a state the value is returned unchanged.
int32_t DCanvasWin32::Scale(int32_t value) const {
  if (state_ == nullptr) return value;
  // The product wraps as 32-bit arithmetic does; the quotient truncates toward zero.
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(value) *
                                         static_cast<uint32_t>(state_->numerator));
  int32_t denominator = state_->denominator;
  if (denominator == 0) return product;
  // Dividing INT32_MIN by -1 overflows in C++, so this case is negated in unsigned arithmetic,
  // where INT32_MIN simply maps to itself.
  if (denominator == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(product));
  return product / denominator;
}

QPoint DCanvasWin32::ScalePoint(const QPoint& point) const {
  return QPoint{Scale(point.x), Scale(point.y)};
}

// Sets up the canvas once. The host window, kind and state must be in place before SetBounds runs,
// because it checks the state, branches on the kind and takes a device context from the host to
// create the bitmap.
QRESULT DCanvasWin32::Init(int32_t kind, const QRect* bounds, IQrnFontManager* font_manager,
                           HWND host) {
  if (font_manager == nullptr || host == nullptr || bounds == nullptr) {
    return generalErrInvalidParameter;
  }
  if (kind != kCanvasWindow && kind != kCanvasBitmap && kind != kCanvasGlyph) {
    return canvasErrNotImplemented;
  }
  if (state_ != nullptr) return generalErrInvalidParameter;  // initialised once
  bool glyph = kind == kCanvasGlyph;
  // A glyph canvas is stored as an ordinary bitmap canvas; the difference remains only in the
  // local flag, which ends Init early below.
  kind_ = glyph ? kCanvasBitmap : kind;
  host_ = host;
  font_manager_ = font_manager;
  font_manager_->AddRef();
  state_ = new (std::nothrow) CanvasState();
  if (state_ == nullptr) return canvasErrMemoryError;
  QRESULT bounds_result = SetBounds(bounds);
  // A glyph canvas stops here without a glyph cache and without wants_glyph_canvas_ being set.
  if (glyph) return bounds_result;
  glyph_cache_ = DGlyphCache::Create();
  if (glyph_cache_ == nullptr) return canvasErrMemoryError;
  if (bounds_result != kOk) return bounds_result;
  wants_glyph_canvas_ = true;
  return kOk;
}

// Creates the helper canvas on first need and returns kOk at once when it exists. glyph_canvas_ is
// assigned only after Init has succeeded, so a half-built canvas is not kept.
QRESULT DCanvasWin32::MakeGlyphCanvas() {
  if (glyph_canvas_ != nullptr) return kOk;
  DCanvasWin32* canvas = new (std::nothrow) DCanvasWin32();
  if (canvas == nullptr) return generalErrMemoryError;
  // Narrow at first: a glyph is read only over the columns it can reach.
  QRect glyph_bounds = {0, 0, kGlyphCanvasStep, kGlyphCanvasHeight};
  QRESULT result = canvas->Init(kCanvasGlyph, &glyph_bounds, font_manager_, host_);
  if (result != kOk) {
    canvas->Release();  // tried again at the next glyph
    return result;
  }
  canvas->grows_for_glyphs_ = true;
  glyph_canvas_ = canvas;
  return kOk;
}

// Whitens the still pending rows in the half-open range from top to bottom, clamped to the bitmap.
// On a new 100-row bitmap, a call with -5 and 10 fills rows 0 to 9 and leaves 90 pending. Each row
// is filled at most once, since its flag is cleared first.
void DCanvasWin32::FillPendingWhite(int64_t top, int64_t bottom) {
  if (white_pending_rows_ == 0) return;
  top = std::max<int64_t>(top, 0);
  bottom = std::min<int64_t>(bottom, static_cast<int64_t>(white_pending_.size()));
  for (int64_t row = top; row < bottom; ++row) {
    if (!white_pending_[static_cast<size_t>(row)]) continue;
    white_pending_[static_cast<size_t>(row)] = false;
    --white_pending_rows_;
    // 0xFFFF is white in 5-6-5.
    std::memset(bits_ + static_cast<size_t>(row) * static_cast<size_t>(stride_), 0xFF,
                static_cast<size_t>(stride_));
  }
  // Swapping with an empty vector gives its storage back, which clear() need not do. From then on
  // the count of zero makes calls return at the top.
  if (white_pending_rows_ == 0) std::vector<bool>().swap(white_pending_);
}

// Locks are unwound first so that the old context gets its own objects back. A window canvas then
// draws directly on the given context, while a bitmap canvas uses it just as the model for its
// memory context.
QRESULT DCanvasWin32::AttachDC(HDC dc, int32_t /*reserved*/) {
  if (dc == nullptr) return generalErrInvalidParameter;
  while (lock_depth_ > 0) UnlockDC();
  if (kind_ == kCanvasBitmap) {
    DropMemoryDC();
    outside_dc_ = dc;
    return kOk;  // the memory context is built from it at the next lock
  }
  if (own_dc_ != 0 && dc_ != nullptr) ReleaseDC(host_, dc_);
  dc_ = dc;
  // Zero marks the context as the caller's, so UnlockDC leaves it open instead of passing it to
  // ReleaseDC.
  own_dc_ = 0;
  return kOk;
}

QRESULT DCanvasWin32::DetachDC() {
  if (own_dc_ == 0) {
    while (lock_depth_ > 0) UnlockDC();
    // Set after the locks are unwound: with the flag already at 1, the last UnlockDC would release
    // a context that belongs to the caller.
    own_dc_ = 1;
    dc_ = nullptr;
    outside_dc_ = nullptr;
  }
  return kOk;
}

void DCanvasWin32::DropMemoryDC() {
  if (kind_ == kCanvasWindow || dc_ == nullptr) return;
  // The bitmap must leave the context before either is deleted; SetBounds and the destructor
  // delete bitmap_ right after this call.
  if (replaced_bitmap_ != nullptr) SelectObject(dc_, replaced_bitmap_);
  replaced_bitmap_ = nullptr;
  DeleteDC(dc_);
  dc_ = nullptr;
}

QRESULT DCanvasWin32::LockDC(HDC* out) {
  // The caller may draw or read anywhere.
  return LockRows(out, INT32_MIN, INT32_MAX);
}

// For callers that may draw on the given rows. ForgetWhite runs only after a successful lock, as a
// failed one hands out no context to draw with.
QRESULT DCanvasWin32::LockRows(HDC* out, int64_t top, int64_t bottom, uint32_t parts) {
  QRESULT result = LockKeepingWhite(out, top, bottom, parts);
  if (result == kOk) ForgetWhite();
  return result;
}

// Locks the context and whitens the pending rows in the range before the caller touches them. The
// range must cover all rows that will be drawn on or read: a row left out stays pending, and its
// later fill would wipe out what was drawn there.
QRESULT DCanvasWin32::LockKeepingWhite(HDC* out, int64_t top, int64_t bottom, uint32_t parts) {
  QRESULT result = LockContext(out, parts);
  if (result == kOk && kind_ != kCanvasWindow) FillPendingWhite(top, bottom);
  return result;
}

bool DCanvasWin32::ClipCoversBitmap() const {
  // The clip region reaches one pixel past the rectangle's right and bottom edges.
  const QRect& clip = state_->clip;
  // For a bitmap 100 pixels wide, a clip at x = 0 with width 99 is enough, since 0 + 99 + 1
  // reaches 100. The sums are 64-bit so that a very large clip does not overflow.
  return clip.x <= 0 && clip.y <= 0 && int64_t{clip.x} + clip.width + 1 >= bounds_.width &&
         int64_t{clip.y} + clip.height + 1 >= bounds_.height;
}

// Each successful call must be matched by one UnlockDC. The outermost lock obtains the context and
// records what it replaces; an inner one just applies the state again and raises the depth.
QRESULT DCanvasWin32::LockContext(HDC* out, uint32_t parts) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  if (lock_depth_ > 0) {
    // A drawing operation inside a caller's lock: the context stays, the state is re-applied.
    QRESULT result = ApplyState(parts);
    // The depth has not been raised yet, so after this failure the caller must not unlock; the
    // enclosing lock is still held.
    if (result != kOk) return result;
    ++lock_depth_;
    if (out != nullptr) *out = dc_;
    return kOk;
  }
  if (dc_ == nullptr) {
    if (kind_ == kCanvasWindow) {
      dc_ = GetDC(host_);
      if (dc_ == nullptr) return SystemErrorResult();
    } else {
      HDC window_dc = nullptr;
      HDC model = outside_dc_;
      if (model == nullptr) {
        window_dc = GetDC(host_);
        if (window_dc == nullptr) return SystemErrorResult();
        model = window_dc;
      }
      dc_ = CreateCompatibleDC(model);
      // The window's context served only as a model, and the memory context does not depend on it
      // once created.
      if (window_dc != nullptr) ReleaseDC(host_, window_dc);
      if (dc_ == nullptr) return SystemErrorResult();
      // The bitmap selected at creation is kept so that DropMemoryDC can put it back and free
      // bitmap_ for deletion.
      if (bitmap_ != nullptr) replaced_bitmap_ = SelectObject(dc_, bitmap_);
      // Null brush, null pen and system font become the resting objects of the memory context,
      // which UnlockDC restores between locks.
      DeleteObject(SelectObject(dc_, GetStockObject(NULL_BRUSH)));
      DeleteObject(SelectObject(dc_, GetStockObject(NULL_PEN)));
      DeleteObject(SelectObject(dc_, GetStockObject(SYSTEM_FONT)));
    }
  }
  // Cleared so that ApplyState can tell the first replacement in this lock from later ones made by
  // nested locks.
  old_font_ = nullptr;
  old_pen_ = nullptr;
  old_brush_ = nullptr;
  colours_saved_ = false;
  // Set before the state is applied: UnlockDC does nothing at depth zero, so a partly applied
  // state could not be undone on failure.
  lock_depth_ = 1;
  QRESULT result = ApplyState(parts);
  if (result != kOk) {
    UnlockDC();
    return result;
  }
  if (out != nullptr) *out = dc_;
  return kOk;
}

// Applies the parts chosen by the bits of parts to the current context. It may run several times
// within one outer lock, so old values are recorded just the first time. On failure the parts
// already applied stay until the outermost UnlockDC.
QRESULT DCanvasWin32::ApplyState(uint32_t parts) {
  // What a lock changes is put back by UnlockDC: the first object or value each part replaces.
  if ((parts & kApplyFont) != 0) {
    HGDIOBJ font = nullptr;
    if (font_ != nullptr) {
      HFONT handle = nullptr;
      QRESULT result = ApplyFont();
      if (result == kOk) result = font_->GetFontHandle(&handle, nullptr, nullptr, nullptr);
      if (result != kOk) return result;
      font = handle;
    }
    if (font == nullptr) font = GetStockObject(SYSTEM_FONT);
    HGDIOBJ replaced = SelectObject(dc_, font);
    if (old_font_ == nullptr) {
      old_font_ = font_ != nullptr ? replaced : GetStockObject(SYSTEM_FONT);
    }
  }

  if ((parts & kApplyPenAndBrush) != 0) {
    HPEN pen = MakePen(false);
    HBRUSH brush = MakeBrush();
    HGDIOBJ replaced = SelectObject(dc_, pen != nullptr ? pen : GetStockObject(NULL_PEN));
    // Recorded only while null; otherwise a nested lock would store the enclosing lock's pen,
    // which is deleted a few lines below.
    if (old_pen_ == nullptr) old_pen_ = replaced;
    replaced = SelectObject(dc_, brush != nullptr ? brush : GetStockObject(NULL_BRUSH));
    if (old_brush_ == nullptr) old_brush_ = replaced;
    // The pen and brush of an enclosing lock are no longer selected.
    if (pen_ != nullptr) DeleteObject(pen_);
    if (brush_ != nullptr) DeleteObject(brush_);
    // These may be null, in which case a stock object is selected and there is nothing for
    // UnlockDC to delete.
    pen_ = pen;
    brush_ = brush;
  }

  if ((parts & kApplyColours) != 0) {
    // A flag is needed here because no stored value could mean "not saved": a text colour of 0 is
    // plain black.
    if (!colours_saved_) {
      old_text_color_ = GetTextColor(dc_);
      old_back_color_ = GetBkColor(dc_);
      old_back_mode_ = GetBkMode(dc_);
      old_text_align_ = ::GetTextAlign(dc_);
      colours_saved_ = true;
    }
    if (SetTextColor(dc_, ToColorRef(state_->fore)) == CLR_INVALID) return SystemErrorResult();
    if (SetBkColor(dc_, ToColorRef(state_->back)) == CLR_INVALID) return SystemErrorResult();
    SetBkMode(dc_, TRANSPARENT);
    ::SetTextAlign(dc_, AlignFlags(state_->text_align));
  }

  if ((parts & kApplyClip) != 0) {
    const QRect& clip = state_->clip;
    // CreateRectRgn leaves out its right and bottom edges, so the added 1 makes the pixel at x +
    // width visible. With x = 10 and width = 20 the right edge is 31 and columns 10 to 30 can be
    // drawn.
    HRGN region = CreateRectRgn(clip.x, clip.y, AddClamped(clip.x, int64_t{clip.width} + 1),
                                AddClamped(clip.y, int64_t{clip.height} + 1));
    if (region != nullptr) {
      // SelectClipRgn works with a copy of the region, so the handle can be deleted immediately.
      SelectClipRgn(dc_, region);
      DeleteObject(region);
    }
  }
  return kOk;
}

// Inner calls just lower the depth; the one that reaches zero restores the context. A call without
// a lock is harmless and returns kOk.
QRESULT DCanvasWin32::UnlockDC() {
  if (dc_ == nullptr || lock_depth_ == 0) {
    lock_depth_ = 0;
    return kOk;
  }
  if (--lock_depth_ > 0) return kOk;
  if (old_font_ != nullptr) SelectObject(dc_, old_font_);
  if (colours_saved_) {
    SetTextColor(dc_, old_text_color_);
    SetBkColor(dc_, old_back_color_);
    SetBkMode(dc_, old_back_mode_);
    ::SetTextAlign(dc_, old_text_align_);
    colours_saved_ = false;
  }
  if (old_pen_ != nullptr) SelectObject(dc_, old_pen_);
  if (old_brush_ != nullptr) SelectObject(dc_, old_brush_);
  // The pen and brush are deleted only now, after the old ones have been selected again, since GDI
  // does not delete a pen or brush in use properly.
  if (pen_ != nullptr) DeleteObject(pen_);
  if (brush_ != nullptr) DeleteObject(brush_);
  pen_ = nullptr;
  brush_ = nullptr;
  old_font_ = old_pen_ = old_brush_ = nullptr;
  old_text_color_ = old_back_color_ = 0;
  old_back_mode_ = 0;
  old_text_align_ = 0;
  // A window context obtained by GetDC is given back after every outermost lock. A memory context
  // stays in dc_ and is reused by the next lock.
  if (kind_ == kCanvasWindow && own_dc_ != 0) {
    ReleaseDC(host_, dc_);
    dc_ = nullptr;
  }
  return kOk;
}

// The handle still belongs to the canvas: SetBounds with new bounds and the destructor delete it,
// so the caller must neither delete it nor keep it beyond them. It is null when the canvas has no
// bitmap.
HBITMAP DCanvasWin32::GetBitmap() {
  FillPendingWhite();  // the caller may read or draw on the section itself
  ForgetWhite();
  return bitmap_;
}

QRESULT DCanvasWin32::AddRef() {
  ++references_;
  return kOk;
}

QRESULT DCanvasWin32::Release() {
  // The object may be gone when this returns, so the caller must not use it after giving up its
  // reference.
  if (--references_ == 0) delete this;
  return kOk;
}

QRESULT DCanvasWin32::UnsupportedA(void* /*argument*/) { return canvasErrNotImplemented; }
QRESULT DCanvasWin32::UnsupportedB(void* /*argument*/) { return canvasErrNotImplemented; }

// Pushes a deep copy on the stack, so later changes to the current state, including its font name,
// do not reach the saved one.
QRESULT DCanvasWin32::SaveState() {
  if (state_ == nullptr) return generalErrInvalidParameter;
  CanvasState* copy = nullptr;
  QRESULT result = CopyState(*state_, &copy);
  if (result != kOk) return result;
  try {
    saved_.push_back(copy);
  } catch (const std::bad_alloc&) {
    FreeState(copy);
    return canvasErrMemoryError;
  }
  return kOk;
}

QRESULT DCanvasWin32::RestoreState() {
  if (state_ == nullptr) return generalErrInvalidParameter;
  // An empty stack is reported before anything changes, so the current state survives an unmatched
  // restore.
  if (saved_.empty()) return generalErrItemNotFound;
  CanvasState* popped = saved_.back();
  saved_.pop_back();
  FreeState(state_);
  // Ownership moves from the stack to state_. This assignment alone brings back word_a, for which
  // no setter is called below.
  state_ = popped;
  // Re-applied through the canvas's own operations, so that each takes effect as a call would.
  CanvasState values = *state_;
  QRESULT first = kOk;
  // Every step runs even after one has failed, and the first error is what the caller gets.
  auto note = [&first](QRESULT result) {
    if (first == kOk) first = result;
  };
  note(SetClipRect(&values.clip));
  note(SetScale(values.numerator, values.denominator));
  note(SetStateWordB(values.word_b));
  note(SetBackColor(&values.back));
  note(SetForeColor(&values.fore));
  note(SetFillStyle(&values.fill_style, &values.pattern));
  note(SetPenStyle(&values.pen_style, values.pen_width, values.pen_third));
  note(ApplyStateFont());
  return first;
}

QRESULT DCanvasWin32::ApplyStateFont() {
  // The request names the state's own face; a copy keeps it while the state's name is replaced.
  VString name;
  DFontSpec spec = {nullptr, state_->font_style, state_->font_family, state_->font_size,
                    state_->font_bold, state_->font_italic, state_->font_width_scale};
  QRESULT copied = kOk;
  if (state_->font_name != nullptr) {
    // If the name cannot be copied, the font is still requested with a null face name, and the
    // copy's error is returned in preference to SetFont's result.
    copied = name.Assign(*state_->font_name);
    if (copied == kOk) spec.face_name = &name;
  }
  uint8_t exact = 0;
  // The state names the face used; which symbol font was asked for stays as it was.
  const uint8_t symbols = state_->font_symbols;
  QRESULT result = SetFont(&spec, &exact);
  state_->font_symbols = symbols;
  return copied != kOk ? copied : result;
}

QRESULT DCanvasWin32::GetKind(int32_t* kind) {
  if (kind == nullptr) return generalErrInvalidParameter;
  *kind = kind_;
  return kOk;
}

QRESULT DCanvasWin32::GetBounds(QRect* bounds) {
  if (bounds == nullptr) return generalErrInvalidParameter;
  *bounds = bounds_;
  return kOk;
}

QRESULT DCanvasWin32::SetBounds(const QRect* bounds) {
  if (bounds == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  // Equal bounds leave the bitmap and its pixels alone. Any other change discards the old bitmap
  // without carrying its contents over.
  if (std::memcmp(bounds, &bounds_, sizeof(QRect)) == 0) return kOk;
  // A clip equal to the old bounds follows the new ones; any other clip is kept. Going from 100 x
  // 50 to 200 x 80, a full clip grows along, while one of 20 x 20 stays. The test must come before
  // bounds_ is overwritten.
  if (std::memcmp(&state_->clip, &bounds_, sizeof(QRect)) == 0) state_->clip = *bounds;
  bounds_ = *bounds;
  if (kind_ == kCanvasWindow) return kOk;
  while (lock_depth_ > 0) UnlockDC();
  // The memory context goes first because bitmap_ may still be selected in it. The next lock
  // builds a new context around the new bitmap.
  DropMemoryDC();
  if (bitmap_ != nullptr) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  bits_ = nullptr;
  stride_ = 0;
  std::vector<bool>().swap(white_pending_);
  white_pending_rows_ = 0;
  ForgetWhite();
  QRESULT result = CreateBitmapForBounds();
  if (bits_ != nullptr) white_columns_ = bounds_.width;  // a new bitmap is white
  return result;
}

QRESULT DCanvasWin32::CreateBitmapForBounds() {
  // No pixels to hold; a negative size would turn the section bottom-up or fail in the system.
  if (bounds_.width < 0 || bounds_.height < 0) return canvasErrInvalidRect;
  // Empty bounds are valid: the canvas succeeds with bitmap_ and bits_ left null and no rows
  // pending.
  if (bounds_.width == 0 || bounds_.height == 0) return kOk;
  HDC window_dc = GetDC(host_);
  if (window_dc == nullptr) return SystemErrorResult();
  Section565Info info = MakeSection565Info(bounds_.width, bounds_.height);
  void* bits = nullptr;
  // Clears any older error code, so that a failure which sets none is not reported under an
  // unrelated one.
  SetLastError(0);
  HBITMAP bitmap = CreateDIBSection(window_dc, reinterpret_cast<const BITMAPINFO*>(&info),
                                    DIB_RGB_COLORS, &bits, nullptr, 0);
  // The error is read before ReleaseDC, which could change it.
  QRESULT failure = bitmap == nullptr ? SystemErrorResult() : kOk;
  ReleaseDC(host_, window_dc);
  if (bitmap == nullptr) return failure;
  DIBSECTION section{};
  if (GetObjectW(bitmap, sizeof(section), &section) == 0 || section.dsBm.bmBits == nullptr) {
    DeleteObject(bitmap);
    return SystemErrorResult();
  }
  bitmap_ = bitmap;
  bits_ = static_cast<uint8_t*>(section.dsBm.bmBits);
  // The stride is taken from the section because rows are padded to a multiple of four bytes:
  // three 16-bit pixels need 6 bytes but occupy 8.
  stride_ = section.dsBm.bmWidthBytes;
  // A new bitmap is white whatever the clip rectangle says, row by row as its pixels are first
  // used: the section's pages that nothing draws on or reads stay untouched.
  try {
    white_pending_.assign(static_cast<size_t>(bounds_.height), true);
    white_pending_rows_ = bounds_.height;
  } catch (const std::bad_alloc&) {
    // Without memory for the row flags the whole bitmap is whitened at once. white_pending_rows_
    // is still 0 from SetBounds, so FillPendingWhite has nothing to do later.
    std::memset(bits_, 0xFF, static_cast<size_t>(stride_) * static_cast<size_t>(bounds_.height));
  }
  return kOk;
}

QRESULT DCanvasWin32::GetStateWordA(uint16_t* value) {
  if (value == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *value = state_->word_a;
  return kOk;
}

QRESULT DCanvasWin32::SetStateWordB(uint16_t value) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  state_->word_b = value;
  return kOk;
}

QRESULT DCanvasWin32::GetStateWordB(uint16_t* value) {
  if (value == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *value = state_->word_b;
  return kOk;
}

QRESULT DCanvasWin32::SetScale(int32_t numerator, int32_t denominator) {
  // A zero denominator would divide by zero at every coordinate.
  if (state_ == nullptr || denominator == 0) return generalErrInvalidParameter;
  state_->numerator = numerator;
  state_->denominator = denominator;
  return kOk;
}

QRESULT DCanvasWin32::GetScale(int32_t* numerator, int32_t* denominator) {
  if (numerator == nullptr || denominator == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  *numerator = state_->numerator;
  *denominator = state_->denominator;
  return kOk;
}

QRESULT DCanvasWin32::SetClipRect(const QRect* clip) {
  if (clip == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  // Only the state changes here. The context sees the new clip at the next lock that applies
  // kApplyClip, nested or not; colours, pen and fill style work the same way with their own parts.
  state_->clip = *clip;
  return kOk;
}

QRESULT DCanvasWin32::GetClipRect(QRect* clip) {
  if (clip == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *clip = state_->clip;
  return kOk;
}

QRESULT DCanvasWin32::SetForeColor(const QColor* color) {
  if (color == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  state_->fore = *color;
  return kOk;
}

QRESULT DCanvasWin32::GetForeColor(QColor* color) {
  if (color == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *color = state_->fore;
  return kOk;
}

QRESULT DCanvasWin32::SetBackColor(const QColor* color) {
  if (color == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  state_->back = *color;
  return kOk;
}

QRESULT DCanvasWin32::GetBackColor(QColor* color) {
  if (color == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *color = state_->back;
  return kOk;
}

QRESULT DCanvasWin32::SetFillStyle(const int16_t* style, const int16_t* pattern) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  // A null pointer leaves that value as it is, so style and pattern can be set separately.
  if (style != nullptr) state_->fill_style = *style;
  if (pattern != nullptr) state_->pattern = *pattern;
  return kOk;
}

QRESULT DCanvasWin32::GetFillStyle(int16_t* style, int16_t* pattern) {
  if (style == nullptr || pattern == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  *style = state_->fill_style;
  *pattern = state_->pattern;
  return kOk;
}

QRESULT DCanvasWin32::SetPenStyle(const int16_t* style, int32_t width, int32_t third) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  if (style != nullptr) state_->pen_style = *style;
  // Unlike the style, the width and third value are overwritten on every call.
  state_->pen_width = width;
  state_->pen_third = third;
  return kOk;
}

QRESULT DCanvasWin32::GetPenStyle(int16_t* style, int32_t* width, int32_t* third) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  if (style != nullptr) *style = state_->pen_style;
  if (width != nullptr) *width = state_->pen_width;
  if (third != nullptr) *third = state_->pen_third;
  return kOk;
}

// The caller owns the returned pen and must delete it once it is no longer selected. Null stands
// for no pen, and ApplyState then selects the stock null pen.
HPEN DCanvasWin32::MakePen(bool thin) const {
  int style;
  switch (state_->pen_style) {
    case kCanvasPenSolid: style = PS_SOLID; break;
    case 2:
    case 3:
    case 4: style = PS_DASH; break;
    default: return nullptr;  // no pen
  }
  return CreatePen(style, thin ? 1 : state_->pen_width, ToColorRef(state_->fore));
}

// The caller owns the brush. A solid fill uses the foreground colour; a pattern draws foreground
// lines on the background colour.
HBRUSH DCanvasWin32::MakeBrush() const {
  switch (state_->fill_style) {
    case kCanvasFillSolid: return CreateSolidBrush(ToColorRef(state_->fore));
    case kCanvasFillPattern: return MakePatternBrush();
    default: return nullptr;  // the null brush
  }
}

// Draws one 4 x 4 tile in a temporary memory context, then builds a brush from its pixels that
// repeats the tile. An unknown pattern, or a state without a pen, gives a tile of plain background
// colour.
HBRUSH DCanvasWin32::MakePatternBrush() const {
  constexpr int kSide = 4;
  Section565Info info = MakeSection565Info(kSide, kSide);
  void* bits = nullptr;
  HBITMAP tile = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                                  DIB_RGB_COLORS, &bits, nullptr, 0);
  if (tile == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    DeleteObject(tile);
    return nullptr;
  }
  HGDIOBJ replaced = SelectObject(dc, tile);
  HBRUSH back = CreateSolidBrush(ToColorRef(state_->back));
  RECT all = {0, 0, kSide, kSide};
  ::FillRect(dc, &all, back);
  DeleteObject(back);
  // One pixel wide whatever pen_width says, because a thicker line would fill much of the small
  // tile. The pen style still decides between solid and dashed.
  HPEN pen = MakePen(true);
  if (pen != nullptr) {
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // LineTo does not paint its end point, so the lines below end one pixel outside the tile. The
    // rising one, from (3, 0) to (-1, 4), paints (3, 0), (2, 1), (1, 2) and (0, 3), which joins up
    // with the neighbouring tiles.
    auto line = [dc](int x1, int y1, int x2, int y2) {
      MoveToEx(dc, x1, y1, nullptr);
      LineTo(dc, x2, y2);
    };
    int16_t p = state_->pattern;
    if (p == kCanvasHatchHorizontal || p == kCanvasHatchCross) line(0, 3, 4, 3);
    if (p == kCanvasHatchVertical || p == kCanvasHatchCross) line(3, 0, 3, 4);
    if (p == kCanvasHatchRising || p == kCanvasHatchDiagonalCross) line(3, 0, -1, 4);
    if (p == kCanvasHatchFalling || p == kCanvasHatchDiagonalCross) line(0, 0, 4, 4);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  SelectObject(dc, replaced);
  DeleteDC(dc);
  // One packed block: header, masks, bits.
  DIBSECTION section{};
  GetObjectW(tile, sizeof(section), &section);
  // Four 16-bit pixels make 8 bytes, already a multiple of four, so the tile's bits take 32 bytes.
  size_t bits_size = static_cast<size_t>(section.dsBm.bmWidthBytes) * kSide;
  std::vector<uint8_t> packed(sizeof(info) + bits_size);
  std::memcpy(packed.data(), &info, sizeof(info));
  std::memcpy(packed.data() + sizeof(info), bits, bits_size);
  DeleteObject(tile);
  return CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
}

}  // namespace platformlib
