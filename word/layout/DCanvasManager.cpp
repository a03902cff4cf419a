/*
 * Draws text, lines, rectangles and pictures on a window canvas and an offscreen canvas, and works
 * out the font and pixel measures that layout depends on. Init must make the canvases before
 * InitMetrics can measure, and InitMetrics sets the scale and limits by which pictures are sized.
 * Drawing on canvas 1, or on either while direct_ is set, happens at once; otherwise a call only
 * adds its area to dirty_ and reports success. Pictures are rendered once into bitmaps kept in a
 * cache, oldest first and held to a byte budget, and may be decoded in steps through
 * ContinueGraphicDecoding.
 */
#include "word/layout/DCanvasManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "word/layout/ViewErrors.h"

namespace word {
namespace {

constexpr QColor kBlack{0, 0, 0, 0};
constexpr QColor kWhite{0, 255, 255, 255};
constexpr QColor kSilver{0, 192, 192, 192};
constexpr QColor kLightGrey{0, 240, 240, 240};

// a * c / b in 64 bits, exactly (shifting the operands down to stay in 32 bits would bend a
// large picture's proportions by a fifth).
int32_t Proportion(int32_t a, int32_t c, int32_t b) {
  // A zero divisor yields 0 rather than a trap; ScaleGraphicSize lifts such a side back to 1
  // pixel. Results beyond 32 bits are clamped, not wrapped.
  if (b == 0) return 0;
  int64_t result = static_cast<int64_t>(a) * c / b;
  return static_cast<int32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX));
}

// Negative sizes count as empty too, which matters because clipping sums such as those in DrawText
// can go below zero.
bool Empty(const QRect& rect) { return rect.width < 1 || rect.height < 1; }

}  // namespace

DCanvasManager::DCanvasManager() = default;

// The cache goes first, while its entries can still stop unfinished decodes; each entry then gives
// up its own canvas, record and stream reference.
DCanvasManager::~DCanvasManager() {
  ClearGraphicCache();
  if (window_ != nullptr) window_->Release();
  if (offscreen_ != nullptr) offscreen_->Release();
  if (fonts_ != nullptr) fonts_->Release();
}

// May be called again: each new object replaces and releases the one before it. If a later step
// fails, what the earlier steps made stays in place for the destructor to release, and the
// offscreen size keeps its former value.
QRESULT DCanvasManager::Init(const QRect* window_rect, const QRect* offscreen_rect) {
  if (window_rect == nullptr || offscreen_rect == nullptr) return generalErrInvalidParameter;
  IQrnClassFactory* factory = GetClassFactory();
  if (factory == nullptr) return viewErrOutOfMemory;
  void* object = nullptr;
  QRESULT result = factory->CreateInstance(kClassFontManager, &object);
  if (result != kOk) return result;
  // A factory can report success and still hand back nothing, so the pointer is checked apart from
  // the result.
  if (object == nullptr) return viewErrOutOfMemory;
  if (fonts_ != nullptr) fonts_->Release();
  fonts_ = static_cast<IQrnFontManager*>(object);
  result = CreateCanvas(&window_, kCanvasWindow, window_rect);
  if (result != kOk) return result;
  result = CreateCanvas(&offscreen_, kCanvasBitmap, offscreen_rect);
  if (result != kOk) return result;
  offscreen_width_ = offscreen_rect->width;
  offscreen_height_ = offscreen_rect->height;
  return kOk;
}

// Puts a new canvas in the caller's slot, which owns the reference. The slot must hold null or a
// live canvas on entry, since whatever is there gets released.
QRESULT DCanvasManager::CreateCanvas(ICanvas** canvas, int32_t kind, const QRect* rect) {
  if (canvas == nullptr || rect == nullptr) return generalErrInvalidParameter;
  IQrnClassFactory* factory = GetClassFactory();
  if (factory == nullptr) return viewErrOutOfMemory;
  ICanvas* made = nullptr;
  QRESULT result = factory->CreateCanvas(&made, static_cast<uint32_t>(kind), rect);
  if (result != kOk) {
    // A canvas handed out along with an error still carries a reference that nobody else would
    // drop.
    if (made != nullptr) made->Release();
    return result;
  }
  if (made == nullptr) return viewErrOutOfMemory;
  made->SetTextAlign(kCanvasAlignTopLeft);
  // The old canvas is released only once the new one is ready, so a failure leaves the slot as it
  // was.
  if (*canvas != nullptr) (*canvas)->Release();
  *canvas = made;
  return kOk;
}

// Returns true when the caller must not draw because the area has been noted for a later repaint.
// The dirty area is one bounding rectangle: 0,0 sized 10 by 10 joined with 50,50 sized 10 by 10
// becomes 0,0 sized 60 by 60.
bool DCanvasManager::Deferred(int32_t canvas, const QRect& covered) {
  if (canvas == 1 || direct_) return false;
  // An empty dirty_ is replaced, not merged, since a union with it could drag in its meaningless
  // origin.
  if (Empty(dirty_)) {
    dirty_ = covered;
  } else if (!Empty(covered)) {
    RectUnion(dirty_, covered, &dirty_);
  }
  return true;
}

// Turns a literal into the encoding that GetTextEncoding reports, by way of Windows-1252, of which
// ASCII is a subset. The literal must not be null, as its length is taken unchecked.
QRESULT DCanvasManager::NewText(const char* ascii, VString* text) {
  int32_t kind = kVStringUtf16LE;
  QRESULT result = GetTextEncoding(&kind);
  if (result != kOk) return result;
  result = text->SetNarrow(ascii, static_cast<uint32_t>(std::strlen(ascii)), kVStringWindows1252);
  return result == kOk ? text->ConvertTo(kind) : result;
}

// Leaves the fill colour black; a caller that needs its own colour afterwards has to set it again.
QRESULT DCanvasManager::DrawRule(int32_t canvas, const QRect* rect) {
  QRESULT result = SetFillColour(&kBlack);
  if (result != kOk) return result;
  return FillRect(canvas, rect);
}

// Gives both canvases the same font, so that widths measured on the window and heights read from
// the offscreen canvas belong together. Only the window canvas is required here.
QRESULT DCanvasManager::SelectFont(const VString* name, uint32_t family, int32_t size,
                                   uint32_t style) {
  if (window_ == nullptr) return generalErrInvalidParameter;
  caps_ = false;
  // Works on the local copy of the size, and changes it only while font_zoom_ is on.
  QRESULT result = ScaleFontSize(&size, font_zoom_);
  if (result != kOk) return result;
  // The two lowest style bits travel in the font specification. A negative size becomes 0 before
  // the unsigned cast, which would otherwise make it enormous.
  DFontSpec spec{const_cast<VString*>(name), 1, family, static_cast<uint32_t>(std::max(size, 0)),
                 static_cast<uint8_t>(style & 1), static_cast<uint8_t>((style >> 1) & 1), 1.0f};
  uint8_t exact = 0;
  result = window_->SetFontPoints(&spec, &exact);
  if (result == kOk && offscreen_ != nullptr) result = offscreen_->SetFontPoints(&spec, &exact);
  // Either of bits 2 and 3 asks for capitals. The font knows nothing of this: MeasureChar and
  // DrawText uppercase the characters themselves, and both must do so or widths would not match
  // what is drawn.
  caps_ = (style & 0xC) != 0;
  return result;
}

// Only remembered here; the drawing methods hand the colour to a canvas just before they use it,
// so a change costs nothing until then.
QRESULT DCanvasManager::SetTextColour(const QColor* colour) {
  if (colour == nullptr) return generalErrInvalidParameter;
  text_colour_ = *colour;
  return kOk;
}

QRESULT DCanvasManager::SetFillColour(const QColor* colour) {
  if (colour == nullptr) return generalErrInvalidParameter;
  fill_colour_ = *colour;
  return kOk;
}

// Either output may be null when the caller wants just the other. Both come from the font that
// SelectFont last put on the offscreen canvas.
QRESULT DCanvasManager::GetFontMetrics(int32_t* height, int32_t* descent) {
  if (offscreen_ == nullptr) return generalErrInvalidParameter;
  uint16_t font_height = 0, font_descent = 0;
  QRESULT result = offscreen_->GetFontPoints(nullptr, nullptr, &font_descent, &font_height, nullptr);
  if (result != kOk) return result;
  if (height != nullptr) *height = font_height;
  if (descent != nullptr) *descent = font_descent;
  return kOk;
}

// Width of a single character in the current font. With capitals on, a one-character copy is
// uppercased and measured, leaving the caller's text untouched.
QRESULT DCanvasManager::MeasureChar(const VString* text, uint32_t index, int32_t* width) {
  if (text == nullptr || width == nullptr) return generalErrInvalidParameter;
  if (window_ == nullptr) return generalErrInvalidParameter;
  if (caps_) {
    VString upper;
    WCHAR character = static_cast<WCHAR>(text->GetCharAt(index));
    QRESULT result = upper.SetWide(&character, 1, kVStringUtf16LE);
    if (result == kOk) result = upper.ToUpper();
    if (result != kOk) return result;
    return window_->MeasureCharChecked(static_cast<WCHAR>(upper.GetCharAt(0)), width);
  }
  return window_->MeasureTextRun(text, index, 1, width);
}

QRESULT DCanvasManager::GetClipRect(int32_t canvas, QRect* rect) {
  ICanvas* target = Canvas(canvas);
  if (target == nullptr || rect == nullptr) return generalErrInvalidParameter;
  return target->GetClipRect(rect);
}

QRESULT DCanvasManager::SetClipRect(int32_t canvas, const QRect* rect) {
  ICanvas* target = Canvas(canvas);
  if (target == nullptr || rect == nullptr) return generalErrInvalidParameter;
  return target->SetClipRect(rect);
}

// Draws the characters from start up to but not including end; an end at or before start draws
// none.
QRESULT DCanvasManager::DrawText(int32_t canvas, const VString* text, uint32_t start,
                                 uint32_t end, int32_t x, int32_t y) {
  if (window_ == nullptr || offscreen_ == nullptr || text == nullptr) {
    return generalErrInvalidParameter;
  }
  // The same test as in Deferred, made early so that the area is worked out only when it will be
  // used.
  if (canvas != 1 && !direct_) {
    QRect clip{};
    window_->GetClipRect(&clip);
    int32_t height = 0;
    GetFontMetrics(&height, nullptr);
    // The text is not measured: its area is taken to run to the right edge of the window's clip.
    // With a clip from 0 to 640 and x at 100 the width is 540. The height is cut at the clip's
    // bottom, and text starting below it gives an empty area that adds nothing.
    int32_t below = clip.y + clip.height - y;
    Deferred(canvas, QRect{x, y, clip.x + clip.width - x, std::min(height, below)});
    return kOk;
  }
  ICanvas* target = Canvas(canvas);
  QRESULT result = target->SetForeColor(&text_colour_);
  if (result != kOk) return result;
  uint32_t count = end > start ? end - start : 0;
  QPoint point{x, y};
  if (!caps_) return target->DrawTextRun(text, start, count, &point);
  // Only the drawn range is copied and uppercased, so the run on the copy starts at 0 instead of
  // start.
  VString upper;
  result = upper.SetSubstring(*text, start, count);
  if (result == kOk) result = upper.ToUpper();
  if (result != kOk) return result;
  return target->DrawTextRun(&upper, 0, count, &point);
}

QRESULT DCanvasManager::DrawLine(int32_t canvas, const QPoint* from, const QPoint* to) {
  if (window_ == nullptr || offscreen_ == nullptr || from == nullptr || to == nullptr) {
    return generalErrInvalidParameter;
  }
  // Both end points belong to the line, hence the extra pixel: from x 10 to x 14 covers 5. Taking
  // the smaller coordinate as origin lets the points come in either order.
  QRect covered{std::min(from->x, to->x), std::min(from->y, to->y),
                std::abs(from->x - to->x) + 1, std::abs(from->y - to->y) + 1};
  if (Deferred(canvas, covered)) return kOk;
  ICanvas* target = Canvas(canvas);
  // Lines take the fill colour, not the text colour, which is why DrawMissingGraphic can set one
  // colour for its cross and frame alike.
  QRESULT result = target->SetForeColor(&fill_colour_);
  if (result != kOk) return result;
  return target->DrawLineBetween(from, to);
}

// A rectangle filled or outlined in the fill colour.
QRESULT DCanvasManager::DrawRect(int32_t canvas, const QRect* rect, bool frame) {
  if (window_ == nullptr || offscreen_ == nullptr || rect == nullptr) {
    return generalErrInvalidParameter;
  }
  if (Deferred(canvas, *rect)) return kOk;
  ICanvas* target = Canvas(canvas);
  QRESULT result = target->SetForeColor(&fill_colour_);
  if (result != kOk) return result;
  return frame ? target->FrameRect(rect, 0) : target->FillRect(rect, 0);
}

QRESULT DCanvasManager::FillRect(int32_t canvas, const QRect* rect) { return DrawRect(canvas, rect, false); }

QRESULT DCanvasManager::FrameRect(int32_t canvas, const QRect* rect) { return DrawRect(canvas, rect, true); }

// Paints white without touching fill_colour_. The canvas's own foreground colour is read first and
// put back afterwards, and a failure in the painting is reported ahead of one in the restoring.
QRESULT DCanvasManager::EraseRect(int32_t canvas, const QRect* rect) {
  if (window_ == nullptr || offscreen_ == nullptr || rect == nullptr) {
    return generalErrInvalidParameter;
  }
  if (Deferred(canvas, *rect)) return kOk;
  ICanvas* target = Canvas(canvas);
  QColor kept{};
  QRESULT result = target->GetForeColor(&kept);
  if (result == kOk) result = target->SetForeColor(&kWhite);
  if (result == kOk) result = target->FillRect(rect, 0);
  QRESULT restored = target->SetForeColor(&kept);
  return result != kOk ? result : restored;
}

QRESULT DCanvasManager::CopyRect(int32_t source, int32_t target, const QRect* rect,
                                 const QPoint* point) {
  if (rect == nullptr || point == nullptr) return generalErrInvalidParameter;
  // The area to repaint is where the copy lands, so it takes its origin from the point and only
  // its size from the source rectangle.
  if (Deferred(target, QRect{point->x, point->y, rect->width, rect->height})) return kOk;
  ICanvas* from = Canvas(source);
  ICanvas* to = Canvas(target);
  if (from == nullptr || to == nullptr) return generalErrInvalidParameter;
  return to->BlitFrom(from, rect, point);
}

// Size in pixels at which a picture is shown. Layout, cache lookup and drawing must all get it
// here, because a cached bitmap is reused only when its size equals this one.
QRESULT DCanvasManager::GetGraphicSize(const DPictureRecord* picture, int32_t* width,
                                       int32_t* height) {
  if (picture == nullptr || width == nullptr || height == nullptr) {
    return generalErrInvalidParameter;
  }
  if (picture->stream == nullptr) return GetMissingGraphicSize(width, height);
  return ScaleGraphicSize(picture->width, picture->height, width, height);
}

// A picture without a stream has no size of its own to trust, so it takes three times the
// placeholder size in each direction.
QRESULT DCanvasManager::GetMissingGraphicSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return generalErrInvalidParameter;
  QRESULT result = GetPlaceholderSize(4, width, height);
  if (result != kOk) return result;
  *width *= 3;
  *height *= 3;
  return kOk;
}

// Converts twips to pixels, then shrinks to the largest allowed size with the proportions kept. At
// 22 twips per pixel, 28160 by 14080 twips is 1280 by 640; with limits of 638 by 478 the width
// becomes 638 and the height 640 * 638 / 1280 = 319, which fits.
QRESULT DCanvasManager::ScaleGraphicSize(int32_t width_twips, int32_t height_twips,
                                         int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return generalErrInvalidParameter;
  int32_t per_pixel = metrics_.twips_per_pixel_first;
  // With no usable scale both sides start at 0 and are raised to 1, so a bitmap of this size can
  // still be made and the divisions below never meet a zero.
  int32_t w = per_pixel > 0 ? width_twips / per_pixel : 0;
  int32_t h = per_pixel > 0 ? height_twips / per_pixel : 0;
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (metrics_.max_picture_width > 0 && w > metrics_.max_picture_width) {
    h = Proportion(h, metrics_.max_picture_width, w);
    w = metrics_.max_picture_width;
  }
  // Tests the height already reduced for width. This step can only narrow the picture further, so
  // the width limit still holds after it.
  if (metrics_.max_picture_height > 0 && h > metrics_.max_picture_height) {
    w = Proportion(w, metrics_.max_picture_height, h);
    h = metrics_.max_picture_height;
  }
  *width = std::max(w, 1);
  *height = std::max(h, 1);
  return kOk;
}

// Translates the picture record's format number into the kind the canvas decodes. A number not
// listed, such as 7, is an error, which DrawGraphic turns into the missing-picture box.
QRESULT DCanvasManager::MapGraphicKind(uint32_t format, int32_t* kind) {
  if (kind == nullptr) return generalErrInvalidParameter;
  switch (format) {
    case 1: *kind = kGraphicKindPict; return kOk;
    case 2: *kind = kGraphicKindWmf; return kOk;
    case 3: *kind = kGraphicKindJpeg; return kOk;
    case 4: *kind = kGraphicKindDib; return kOk;
    case 5: *kind = kGraphicKindPng; return kOk;
    case 6: *kind = kGraphicKindEmf; return kOk;
    case 8: *kind = kGraphicKindUnknown; return kOk;
    default: return viewErrUnknownPicture;
  }
}

// The cache stores entry pointers as plain integers, so taking an item out of it frees nothing;
// FreeGraphicEntry has to be called for that.
QRESULT DCanvasManager::EntryAt(uint32_t index, DGraphicCacheEntry** entry) {
  uintptr_t item = 0;
  QRESULT result = cache_.GetAt(index, &item);
  if (result != kOk) return result;
  *entry = reinterpret_cast<DGraphicCacheEntry*>(item);
  return kOk;
}

// A miss is not an error: the result is kOk and the entry null. A hit needs the same offset and
// the same pixel size, so after a change of scale the old bitmap is passed over and stays until it
// is evicted. The entry returned still belongs to the cache.
QRESULT DCanvasManager::FindCachedGraphic(const DPictureRecord* picture,
                                          DGraphicCacheEntry** entry) {
  if (picture == nullptr || entry == nullptr) return generalErrInvalidParameter;
  *entry = nullptr;
  int32_t width = 0, height = 0;
  QRESULT result = GetGraphicSize(picture, &width, &height);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < cache_.Count(); ++i) {
    DGraphicCacheEntry* candidate = nullptr;
    result = EntryAt(i, &candidate);
    if (result != kOk) return result;
    if (candidate->key != picture->offset || candidate->canvas == nullptr) continue;
    QRect bounds{};
    if (candidate->canvas->GetBounds(&bounds) != kOk || bounds.width != width ||
        bounds.height != height) {
      continue;
    }
    // The newest last: moved to the end.
    cache_.RemoveAt(i);
    // Between the removal and this append nothing owns the entry, so a failed append has to free
    // it. Altering the array inside the loop does no harm because both ways out return at once.
    result = cache_.Append(reinterpret_cast<uintptr_t>(candidate));
    if (result != kOk) {
      FreeGraphicEntry(candidate);
      return result;
    }
    *entry = candidate;
    return kOk;
  }
  return kOk;
}

// Finds the bitmap or renders and stores it; the cache owns the result either way. A picture that
// fails to render leaves no entry behind, so the next request tries it again.
QRESULT DCanvasManager::GetCachedGraphic(const DPictureRecord* picture,
                                         DGraphicCacheEntry** entry) {
  QRESULT result = FindCachedGraphic(picture, entry);
  if (result != kOk || *entry != nullptr) return result;
  result = RenderGraphic(picture, entry);
  if (result != kOk) return result;
  result = AddToGraphicCache(picture, *entry);
  if (result != kOk) {
    // The entry did not get into the cache, so this is the last pointer to it.
    FreeGraphicEntry(*entry);
    *entry = nullptr;
  }
  return result;
}

// Makes an entry that belongs to the caller until AddToGraphicCache takes it. With progressive_
// on, success may mean only that decoding has begun; the record's percent tells how far it is.
QRESULT DCanvasManager::RenderGraphic(const DPictureRecord* picture, DGraphicCacheEntry** entry) {
  if (picture == nullptr || entry == nullptr) return generalErrInvalidParameter;
  *entry = nullptr;
  int32_t kind = 0;
  QRESULT result = MapGraphicKind(picture->kind, &kind);
  if (result != kOk) return result;
  int32_t width = 0, height = 0;
  result = GetGraphicSize(picture, &width, &height);
  if (result != kOk) return result;
  // Built up in stages, with canvas and record null at first, so that FreeGraphicEntry can clean
  // up after a failure at whichever stage.
  auto* made = new (std::nothrow) DGraphicCacheEntry{picture->offset, nullptr, nullptr, kOk};
  if (made == nullptr) return viewErrOutOfMemory;
  QRect bounds{0, 0, width, height};
  result = CreateCanvas(&made->canvas, kCanvasBitmap, &bounds);
  if (result == kOk) {
    made->record = new (std::nothrow) GraphicRecord{};
    // Kept on the heap because the record points to it for as long as decoding may go on, well
    // past this call.
    QRect* destination = new (std::nothrow) QRect(bounds);
    if (made->record == nullptr || destination == nullptr) {
      // Not yet attached to the record, so FreeGraphicEntry would not find it.
      delete destination;
      result = viewErrOutOfMemory;
    } else {
      made->record->kind = kind;
      made->record->stream = picture->stream;
      // The entry holds its own reference, since later decoding steps read the stream after this
      // call has ended.
      if (picture->stream != nullptr) picture->stream->AddRef();
      made->record->destination = destination;
      made->record->mode = kGraphicModeStretch;
      made->record->incremental = progressive_ ? 1 : 0;
      result = made->canvas->DrawGraphic(made->record);
    }
  }
  if (result != kOk) {
    FreeGraphicEntry(made);
    return result;
  }
  *entry = made;
  return kOk;
}

// Counts 4 bytes for each pixel, so an 800 by 600 bitmap is 1,920,000. The sum is kept in 64 bits
// and capped at the largest 32-bit value.
QRESULT DCanvasManager::GetGraphicCacheSize(uint32_t* bytes) {
  if (bytes == nullptr) return generalErrInvalidParameter;
  uint64_t total = 0;
  for (uint32_t i = 0; i < cache_.Count(); ++i) {
    DGraphicCacheEntry* entry = nullptr;
    QRESULT result = EntryAt(i, &entry);
    if (result != kOk) return result;
    QRect bounds{};
    if (entry->canvas != nullptr && entry->canvas->GetBounds(&bounds) == kOk) {
      total += static_cast<uint64_t>(std::max(bounds.width, 0)) * std::max(bounds.height, 0) * 4;
    }
  }
  *bytes = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
  return kOk;
}

// Drops entries from the front, the least recently used, until the new one fits the budget. With
// 3,000,000 bytes held, 1,920,000 needed and a budget of 4,000,000, eviction goes on until at most
// 2,080,000 are held. A picture larger than the whole budget empties the cache and is stored all
// the same. On failure the entry remains the caller's.
QRESULT DCanvasManager::AddToGraphicCache(const DPictureRecord* picture,
                                          DGraphicCacheEntry* entry) {
  if (picture == nullptr || entry == nullptr) return generalErrInvalidParameter;
  uint32_t total = 0;
  QRESULT result = GetGraphicCacheSize(&total);
  if (result != kOk) return result;
  int32_t width = 0, height = 0;
  result = GetGraphicSize(picture, &width, &height);
  if (result != kOk) return result;
  uint64_t needed = static_cast<uint64_t>(width) * height * 4;
  uint64_t held = total;
  while (cache_.Count() > 0 && held + needed > budget_) {
    QRect bounds{0, 0, 0, 0};
    result = RemoveFromGraphicCache(0, &bounds);
    if (result != kOk) return result;
    uint64_t freed = static_cast<uint64_t>(std::max(bounds.width, 0)) * std::max(bounds.height, 0) * 4;
    // The total may have been capped, so it can be less than the sizes taken from it; stopping at
    // 0 keeps the unsigned value from wrapping.
    held = held > freed ? held - freed : 0;
  }
  entry->key = picture->offset;
  return cache_.Append(reinterpret_cast<uintptr_t>(entry));
}

// Frees the entry and closes the gap, so later indexes move down by one and entry pointers
// obtained earlier for it become invalid.
QRESULT DCanvasManager::RemoveFromGraphicCache(uint32_t index, QRect* bounds) {
  if (index >= cache_.Count()) return generalErrIndexOutOfRange;
  DGraphicCacheEntry* entry = nullptr;
  QRESULT result = EntryAt(index, &entry);
  if (result != kOk) return result;
  // The size has to be read before the entry is freed. An entry without a canvas reports an empty
  // rectangle, which counts as no bytes freed.
  if (bounds != nullptr) {
    *bounds = QRect{0, 0, 0, 0};
    if (entry->canvas != nullptr) entry->canvas->GetBounds(bounds);
  }
  FreeGraphicEntry(entry);
  return cache_.RemoveAt(index);
}

// Takes index 0 each time, as the remaining entries shift down. An error ends the loop, which
// would otherwise never finish.
QRESULT DCanvasManager::ClearGraphicCache() {
  while (cache_.Count() > 0) {
    QRESULT result = RemoveFromGraphicCache(0, nullptr);
    if (result != kOk) return result;
  }
  return kOk;
}

// Accepts null and half-built entries. The order matters: the cancelling call still uses the
// stream, the destination and the canvas, so these are let go only after it.
void DCanvasManager::FreeGraphicEntry(DGraphicCacheEntry* entry) {
  if (entry == nullptr) return;
  GraphicRecord* record = entry->record;
  if (record != nullptr) {
    if (record->stream != nullptr) {
      // A decode in steps still running is told to stop and free what it holds.
      if (record->incremental != 0 && record->percent < 100 && entry->canvas != nullptr) {
        record->cancel = 1;
        entry->canvas->DrawGraphic(record);
      }
      record->stream->Release();
    }
    delete record->destination;
    delete record;
  }
  if (entry->canvas != nullptr) entry->canvas->Release();
  delete entry;
}

// Meant to be called repeatedly: each call advances at most one picture by one step, so the work
// is spread out. finished says that this step completed a picture, successfully or not; pending
// says that some picture still has work left.
QRESULT DCanvasManager::ContinueGraphicDecoding(bool* finished, bool* pending) {
  if (finished == nullptr || pending == nullptr) return generalErrInvalidParameter;
  *finished = false;
  *pending = false;
  bool stepped = false;
  // Runs from the newest entry to the oldest, so the picture used last is completed first. After
  // the one step the loop goes on only to look for unfinished entries.
  for (uint32_t i = cache_.Count(); i-- > 0;) {
    DGraphicCacheEntry* entry = nullptr;
    QRESULT result = EntryAt(i, &entry);
    if (result != kOk) return result;
    GraphicRecord* record = entry->record;
    if (record == nullptr || record->incremental == 0 || record->percent >= 100) continue;
    if (!stepped) {
      stepped = true;
      QRESULT step = entry->canvas->DrawGraphic(record);
      if (step != kOk) {
        // A failed decode is marked complete so that it is not tried for ever; the stored error
        // makes DrawGraphic show the missing-picture box in its place.
        entry->error = step;
        record->percent = 100;
      }
      if (record->percent >= 100) *finished = true;
    }
    if (record->percent < 100) *pending = true;
  }
  return kOk;
}

// Shows one of three things: the bitmap when it is complete, a captioned frame while decoding goes
// on, or the crossed box when there is no stream or the data is bad.
QRESULT DCanvasManager::DrawGraphic(int32_t canvas, const DPictureRecord* picture,
                                    const QPoint* point, bool selected) {
  if (picture == nullptr || point == nullptr) return generalErrInvalidParameter;
  int32_t width = 0, height = 0;
  QRESULT result = GetGraphicSize(picture, &width, &height);
  if (result != kOk) return result;
  // Checked before the cache is touched, so a deferred call neither renders nor evicts anything.
  if (Deferred(canvas, QRect{point->x, point->y, width, height})) return kOk;
  ICanvas* target = Canvas(canvas);
  if (target == nullptr) return generalErrInvalidParameter;
  bool drawn = false;
  if (picture->stream != nullptr) {
    DGraphicCacheEntry* entry = nullptr;
    result = GetCachedGraphic(picture, &entry);
    // A picture whose data cannot be decoded shows as missing, as one whose decoding failed
    // later does; only a lack of memory ends the drawing.
    if (result == viewErrOutOfMemory || result == generalErrMemoryError) return result;
    if (result != kOk) entry = nullptr;
    if (entry != nullptr && entry->record != nullptr && entry->record->incremental != 0 &&
        entry->record->percent < 100) {
      result = DrawGraphicFrame(canvas, picture, point);
      if (result != kOk) return result;
      drawn = true;
    } else if (entry != nullptr && entry->error == kOk) {
      QRect source{};
      result = entry->canvas->GetBounds(&source);
      if (result != kOk) return result;
      QPoint at = *point;
      // A position left of or above the canvas is moved to 0 and the same amount cut from the
      // source. At x -10 a bitmap 100 wide is copied from column 10, 90 wide, to x 0.
      if (at.x < 0) {
        source.x -= at.x;
        source.width += at.x;
        at.x = 0;
      }
      if (at.y < 0) {
        source.y -= at.y;
        source.height += at.y;
        at.y = 0;
      }
      result = target->BlitFrom(entry->canvas, &source, &at);
      if (result != kOk) return result;
      drawn = true;
    }
  }
  if (!drawn) {
    result = DrawMissingGraphic(canvas, picture, point);
    if (result != kOk) return result;
  }
  // InitMetrics sets this style member to 0, so under its defaults a selected picture is drawn
  // without inversion.
  if (selected && metrics_.style.invert_selected_pictures != 0) {
    QRect bounds{};
    result = target->GetBounds(&bounds);
    if (result != kOk) return result;
    QRect box{point->x, point->y, width, height};
    // The pixels are read and written directly, so the box is first cut to what lies on the
    // canvas.
    RectIntersect(box, bounds, &box);
    if (!Empty(box)) return InvertRect(target, &box);
  }
  return kOk;
}

// Shared start of the missing box and the frame: narrows the clip, fills the box and leaves the
// fill colour black for the outline. Saving and restoring the caller's fill colour is left to the
// two callers.
QRESULT DCanvasManager::OpenGraphicBox(int32_t canvas, const DPictureRecord* picture,
                                       const QPoint* point, const QColor& fill, QRect* box,
                                       QRect* saved, QRect* clip, bool* clip_saved) {
  ICanvas* target = Canvas(canvas);
  int32_t width = 0, height = 0;
  QRESULT result = GetGraphicSize(picture, &width, &height);
  if (result != kOk) return result;
  *box = QRect{point->x, point->y, width, height};
  // If this fails, clip_saved stays false and the callers know that saved holds nothing to
  // restore.
  result = target->GetClipRect(saved);
  if (result != kOk) return result;
  // Drawn inside the box and the caller's clip alike; the caller restores the saved clip.
  *clip_saved = true;
  RectIntersect(*saved, *box, clip);
  result = target->SetClipRect(clip);
  if (result == kOk) result = SetFillColour(&fill);
  if (result == kOk) result = FillRect(canvas, box);
  if (result == kOk) result = SetFillColour(&kBlack);
  return result;
}

// Draws a silver box with both diagonals and a frame, in the size GetGraphicSize gives. The fill
// colour and clip are put back even when a step fails.
QRESULT DCanvasManager::DrawMissingGraphic(int32_t canvas, const DPictureRecord* picture,
                                           const QPoint* point) {
  if (picture == nullptr || point == nullptr) return generalErrInvalidParameter;
  ICanvas* target = Canvas(canvas);
  if (target == nullptr) return generalErrInvalidParameter;
  QRect box{}, saved{}, clip{};
  bool clip_saved = false;
  QColor kept = fill_colour_;
  QRESULT result = OpenGraphicBox(canvas, picture, point, kSilver, &box, &saved, &clip,
                                  &clip_saved);
  if (result == kOk) {
    QPoint top_left{box.x, box.y};
    // The last pixel inside the box is one short of position plus width: a box at 10 that is 5
    // wide ends at 14.
    QPoint bottom_right{box.x + box.width - 1, box.y + box.height - 1};
    QPoint top_right{box.x + box.width - 1, box.y};
    QPoint bottom_left{box.x, box.y + box.height - 1};
    result = DrawLine(canvas, &top_left, &bottom_right);
    if (result == kOk) result = DrawLine(canvas, &top_right, &bottom_left);
    if (result == kOk) result = FrameRect(canvas, &box);
  }
  fill_colour_ = kept;
  if (!clip_saved) return result;
  QRESULT restored = target->SetClipRect(&saved);
  return result != kOk ? result : restored;
}

// Stands in for a picture still being decoded: a light grey framed box with as much of the caption
// as fits. Colours, clip and the fonts of both canvases are set back afterwards.
QRESULT DCanvasManager::DrawGraphicFrame(int32_t canvas, const DPictureRecord* picture,
                                         const QPoint* point) {
  if (picture == nullptr || point == nullptr) return generalErrInvalidParameter;
  ICanvas* target = Canvas(canvas);
  if (target == nullptr || window_ == nullptr || offscreen_ == nullptr) {
    return generalErrInvalidParameter;
  }
  QRect box{}, saved{}, clip{};
  bool clip_saved = false;
  QColor kept_fill = fill_colour_;
  QRESULT result = OpenGraphicBox(canvas, picture, point, kLightGrey, &box, &saved, &clip,
                                  &clip_saved);
  if (!clip_saved) {
    fill_colour_ = kept_fill;
    return result;
  }
  if (result == kOk) result = FrameRect(canvas, &box);
  fill_colour_ = kept_fill;
  if (result == kOk && caption_.GetLength() > 0) {
    // DrawText reads text_colour_, so the caller's colour is put aside while the caption is drawn
    // in black.
    QColor kept_text = text_colour_;
    text_colour_ = kBlack;
    VString window_name, offscreen_name;
    DFontSpec window_font{&window_name, 0, 0, 0, 0, 0, 1.0f};
    DFontSpec offscreen_font{&offscreen_name, 0, 0, 0, 0, 0, 1.0f};
    // The canvases are asked for their fonts one by one, and each gets its own back, as nothing
    // here ensures that they match.
    window_->GetFontPoints(&window_font, nullptr, nullptr, nullptr, nullptr);
    offscreen_->GetFontPoints(&offscreen_font, nullptr, nullptr, nullptr, nullptr);
    DFontSpec caption_font{nullptr, 0, kFontFamilyRoman, 14, 0, 0, 1.0f};
    uint8_t exact = 0;
    result = window_->SetFontPoints(&caption_font, &exact);
    if (result == kOk) result = offscreen_->SetFontPoints(&caption_font, &exact);
    uint32_t fitting = 0;
    if (result == kOk) {
      // Leaves out the 6 pixels by which the caption is indented, and never asks for a negative
      // width.
      result = window_->FitTextRun(&caption_, 0, std::max(clip.width - 6, 0), &fitting);
    }
    if (result == kOk && fitting > 0) {
      VString shown;
      if (fitting >= caption_.GetLength()) {
        result = shown.Assign(caption_);
      } else {
        // One character gives way to the ellipsis: if 12 of 20 fit, the first 11 are kept and the
        // result is again 12 long.
        result = shown.SetSubstring(caption_, 0, fitting - 1);
        if (result == kOk) result = shown.AppendWideChar(u'\u2026', kVStringUtf16LE);
      }
      if (result == kOk) {
        result = DrawText(canvas, &shown, 0, shown.GetLength(), box.x + 6, box.y + 2);
      }
    }
    text_colour_ = kept_text;
    // The name buffers were filled by the calls above; an empty one is passed as null, meaning
    // that no face name is given.
    window_font.face_name = window_name.GetLength() > 0 ? &window_name : nullptr;
    offscreen_font.face_name = offscreen_name.GetLength() > 0 ? &offscreen_name : nullptr;
    window_->SetFontPoints(&window_font, &exact);
    offscreen_->SetFontPoints(&offscreen_font, &exact);
  }
  QRESULT restored = target->SetClipRect(&saved);
  return result != kOk ? result : restored;
}

// Replaces each colour component by 255 minus itself, so 192 becomes 63 and a second pass brings
// back 192. It works row by row through one buffer, which keeps memory use to a single row.
QRESULT DCanvasManager::InvertRect(ICanvas* canvas, const QRect* rect) {
  if (canvas == nullptr || rect == nullptr) return generalErrInvalidParameter;
  if (rect->width <= 0 || rect->height <= 0) return kOk;
  QColor* row = new (std::nothrow) QColor[static_cast<size_t>(rect->width)];
  if (row == nullptr) return viewErrOutOfMemory;
  QRESULT result = kOk;
  for (int32_t y = rect->y; y < rect->y + rect->height && result == kOk; ++y) {
    uint32_t count = static_cast<uint32_t>(rect->width);
    result = canvas->ReadPixels(y, rect->x, &count, row);
    if (result != kOk) break;
    // ReadPixels takes count by address and may change it, so only the number it reports is
    // inverted and written back.
    for (uint32_t i = 0; i < count; ++i) {
      row[i].red = static_cast<uint8_t>(255 - row[i].red);
      row[i].green = static_cast<uint8_t>(255 - row[i].green);
      row[i].blue = static_cast<uint8_t>(255 - row[i].blue);
    }
    result = canvas->WritePixels(y, rect->x, count, row);
  }
  delete[] row;
  return result;
}

// Substitutes a bullet character when its symbol font is not installed. Only single-character
// texts are considered; the text is changed in place and replaced tells the caller that the symbol
// font no longer applies to it.
QRESULT DCanvasManager::NeedsFallbackFont(VString* text, const VString* font_name,
                                          bool* replaced) {
  if (text == nullptr || font_name == nullptr || replaced == nullptr) {
    return generalErrInvalidParameter;
  }
  *replaced = false;
  if (text->GetLength() != 1) return kOk;
  // Allows two bytes for each character and one for the terminator.
  uint32_t size = font_name->GetLength() * 2 + 1;
  char* narrow = new (std::nothrow) char[size];
  if (narrow == nullptr) return viewErrOutOfMemory;
  QRESULT result = font_name->CopyNarrowTo(narrow, size, kVStringWindows1252);
  // An ordinary font is not an error: the copy succeeded, so kOk is returned with the text
  // unchanged.
  if (result != kOk || !IsSymbolFont(narrow) || fonts_ == nullptr) {
    delete[] narrow;
    return result;
  }
  DFontSpec request{const_cast<VString*>(font_name), 1, kFontFamilySymbol, 10, 0, 0, 1.0f};
  uint32_t index = 0;
  uint8_t exact = 0;
  result = fonts_->FindFont(&request, &index, &exact);
  if (result == kOk && exact == 0) {
    bool wingding = std::strstr(narrow, "Wingding") != nullptr;
    // Byte 0x95 is the round bullet in Windows-1252. Character 0xA7 in a Wingding font is the one
    // case that gets a different sign, 0xA4.
    char byte = wingding && text->GetCharAt(0) == 0xA7 ? '\xA4' : '\x95';
    result = text->SetNarrow(&byte, 1, kVStringWindows1252);
    if (result == kOk) *replaced = true;
  }
  delete[] narrow;
  return result;
}

// Matches part of the name, with case respected, so Wingdings and Wingdings 2 both count while
// wingdings does not.
bool DCanvasManager::IsSymbolFont(const char* name) {
  if (name == nullptr) return false;
  for (const char* word : {"Symbol", "Wingding", "Webding", "Dingbat"}) {
    if (std::strstr(name, word) != nullptr) return true;
  }
  return false;
}

// No reference is added: the pointer is borrowed, and a later Init releases the canvas behind it.
ICanvas* DCanvasManager::GetWindowCanvas() { return window_; }

// Derives the display measures from the height of 10 point Times New Roman and the width of its W.
// Needs the canvases from Init, and leaves that font selected on both of them.
QRESULT DCanvasManager::InitMetrics(int32_t view_width, int32_t view_height, int32_t page_twips,
                                    int32_t margin) {
  VString name, w_text;
  QRESULT result = NewText("Times New Roman", &name);
  if (result == kOk) result = NewText("W", &w_text);
  if (result == kOk) result = SelectFont(&name, kFontFamilyRoman, 10, 0);
  int32_t h = 0, w = 0;
  if (result == kOk) result = GetFontMetrics(&h, nullptr);
  if (result == kOk) result = MeasureChar(&w_text, 0, &w);
  if (result != kOk) return result;
  // These three are divisors further down, so a zero must be turned away here.
  if (h <= 0 || w <= 0 || view_width <= 0) return viewErrBadArgument;
  DDisplayMetrics& m = metrics_;
  m.line_step = h;
  m.line_height_copy = h;
  m.line_height = h;
  m.unit = 1;
  m.third_of_w = w / 3;
  // More than 19 whole lines in the view gives class 1: 480 pixels with 15 pixel lines is 32
  // lines, while 30 pixel lines give 16 and class 2.
  m.line_count_class = view_height / h > 19 ? 1 : 2;
  m.margin = margin;
  int32_t across = (view_width - 2 * margin) / w;
  // Worked example: a 640 pixel view with margin 10 and W 9 wide holds 620 / 9 = 68 across; for a
  // 9360 twip page, 68 * 9360 / (640 * 45) gives 22. The products are formed in 64 bits to avoid
  // overflow.
  int32_t estimate = static_cast<int32_t>(static_cast<int64_t>(across) * page_twips /
                                          (static_cast<int64_t>(view_width) * 45));
  m.twips_per_pixel_first = estimate;
  m.twips_per_pixel_second = estimate;
  // The larger of the plain page-to-view ratio and the estimate: 9360 / 640 is 14, so 22 wins, and
  // an inch of 1440 twips becomes 65 pixels. Pictures use the estimate itself, through
  // twips_per_pixel_first.
  m.twips_per_pixel = std::max(page_twips / view_width, estimate);
  m.pixels_per_inch = m.twips_per_pixel > 0 ? 1440 / m.twips_per_pixel : 0;
  m.pixels_per_half_inch = m.twips_per_pixel > 0 ? 720 / m.twips_per_pixel : 0;
  m.grey = QColor{0, 204, 204, 204};
  m.four_w = 4 * w;
  m.w = w;
  m.max_picture_width = view_width - 2;
  m.max_picture_height = view_height - 2;
  m.view_width = view_width;
  DDefaultTextStyle& style = m.style;
  std::memset(style.name, 0, sizeof style.name);
  // The size of the literal includes its terminating zero, and the clearing above leaves the rest
  // of the name zero as well.
  std::memcpy(style.name, u"Arial", sizeof(u"Arial"));
  style.size = 10;
  style.word = 2;
  style.flag_a = 1;
  style.flag_b = 0;
  style.invert_selected_pictures = 0;
  style.word_b = 0;
  style.black = QColor{0, 0, 0, 0};
  style.blue = QColor{0, 0, 0, 255};
  style.white = QColor{0, 255, 255, 255};
  return kOk;
}

// Scales a font size in place. Multiplying before dividing keeps the fraction until the end: 10
// becomes 6 when small and 15 when large. Other zoom values are taken as percentages, so 12 at 125
// gives 15.
QRESULT DCanvasManager::ScaleFontSize(int32_t* size, bool apply_zoom) {
  if (size == nullptr) return generalErrInvalidParameter;
  if (!apply_zoom) return kOk;
  switch (zoom_) {
    case kZoomSmall: *size = *size * 2 / 3; break;
    case kZoomNormal: break;
    case kZoomLarge: *size = *size * 3 / 2; break;
    default: *size = static_cast<int32_t>(*size * zoom_ * 0.01); break;
  }
  return kOk;
}

// Returns the former setting so that a caller can switch zooming off for a while and then restore
// it. Fonts already selected keep their size until the next SelectFont.
bool DCanvasManager::SetFontZoom(bool flag) {
  bool previous = font_zoom_;
  font_zoom_ = flag;
  return previous;
}

}  // namespace word
