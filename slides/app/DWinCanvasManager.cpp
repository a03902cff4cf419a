/*
 * Owns a window canvas and an off-screen bitmap canvas and carries out the text, line, rectangle,
 * copy and marker drawing of the slide views on them. Init creates both canvases, and factory_ has
 * to be set before it runs. Colours, font and zoom are kept as state that later drawing calls
 * read. Each drawing call resolves its selector through Target; for selector 0 with direct_ clear
 * it draws nothing and only adds the covered area to dirty_, otherwise it draws at once. Resizing
 * replaces the bitmap canvas and selects the remembered font on the new one.
 */
#include "slides/app/DWinCanvasManager.h"

#include <algorithm>
#include <cstdlib>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnFontManager.h"
#include "common/VString.h"
#include "frame/ScreenDpi.h"
#include "host/resources/Resources.h"
#include "host/system/System.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace {

// Colours come as one word whose bytes from the lowest are flag, red, green, blue.
QColor ColourOf(uint32_t value) {
  return QColor{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// ColourOf reads this as flag 0, red 0x71, green 0x7D and blue 0xA7.
constexpr uint32_t kSelectionColour = 0xA77D7100;
constexpr QColor kWhite{0, 255, 255, 255};

bool IsEmpty(const QRect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

DWinCanvasManager::DWinCanvasManager() {
  metrics_.scrollStepX = 6;
  metrics_.scrollStepY = 6;
}

DWinCanvasManager::~DWinCanvasManager() {
  if (window_ != nullptr) window_->Release();
  if (buffer_ != nullptr) buffer_->Release();
  if (fonts_ != nullptr) fonts_->Release();
}

QRESULT DWinCanvasManager::CreateCanvas(ICanvas** canvas, int32_t kind, const QRect& bounds) {
  if (factory_ == nullptr) return generalErrNULLPointer;
  // The font manager is made with the first canvas and kept for later ones, so GetFontManager has
  // nothing to give until a canvas has been asked for.
  if (fonts_ == nullptr) {
    void* object = nullptr;
    QRESULT rc = factory_->CreateInstance(kClassFontManager, &object);
    if (rc != kOk) return rc;
    if (object == nullptr) return generalErrMemoryError;
    fonts_ = static_cast<IQrnFontManager*>(object);
  }
  ICanvas* made = nullptr;
  QRESULT rc = factory_->CreateCanvas(&made, static_cast<uint32_t>(kind), &bounds);
  if (rc != kOk) {
    if (made != nullptr) made->Release();
    return rc;
  }
  if (made == nullptr) return generalErrMemoryError;
  // Drawing positions name the top left of the text cell; DrawText relies on this when it records
  // x and y as the corner of the covered area.
  made->SetTextAlign(kCanvasAlignTopLeft);
  *canvas = made;
  return kOk;
}

QRESULT DWinCanvasManager::Init(DWinResourceManager* resources, const QRect& view,
                                HWND main_window) {
  if (resources == nullptr || IsEmpty(view)) return generalErrInvalidParameter;
  if (factory_ == nullptr) return generalErrNULLPointer;
  resources_ = resources;
  main_window_ = main_window;
  // Fonts are sized in pixels here, so the library measures them at one pixel a point.
  factory_->SetDisplayDpi(72);
  QRESULT rc = factory_->SetHost(main_window);
  if (rc != kOk) return rc;
  ICanvas* window = nullptr;
  ICanvas* buffer = nullptr;
  rc = CreateCanvas(&window, kCanvasWindow, view);
  if (rc == kOk) rc = CreateCanvas(&buffer, kCanvasBitmap, QRect{0, 0, view.width, view.height});
  uint32_t dpi = 0;
  if (rc == kOk) rc = GetScreenDpi(main_window, nullptr, &dpi);
  // The new canvases stay in locals until the resolution is known too, so a failure releases them
  // and leaves the former pair in use. A resolution of 0 is refused because SetFont would turn
  // every point size into 0 with it.
  if (rc != kOk || dpi == 0) {
    if (window != nullptr) window->Release();
    if (buffer != nullptr) buffer->Release();
    return rc != kOk ? rc : generalErrInvalidParameter;
  }
  if (window_ != nullptr) window_->Release();
  if (buffer_ != nullptr) buffer_->Release();
  window_ = window;
  buffer_ = buffer;
  view_ = view;
  buffer_width_ = view.width;
  buffer_height_ = view.height;
  dpi_ = dpi;
  return kOk;
}

QRESULT DWinCanvasManager::SetZoom(int32_t thousandths, uint8_t keep_fit) {
  if (thousandths < 0) return generalErrInvalidParameter;
  if (thousandths == 0) {
    fit_ = 1;
    // The slide's 640 x 480 fitted by its narrower side.
    if (int64_t{view_.width} * 3 < int64_t{view_.height} * 4) {
      zoom_ = static_cast<int32_t>(int64_t{view_.width} * 1000 / 640);
    } else {
      zoom_ = static_cast<int32_t>(int64_t{view_.height} * 1000 / 480);
    }
  } else {
    zoom_ = thousandths;
    // An explicit zoom with keep_fit set leaves the flag as it was; it does not turn fitting on.
    if (keep_fit == 0) fit_ = 0;
  }
  slide_width_ = static_cast<int32_t>(int64_t{zoom_} * 640 / 1000);
  slide_height_ = static_cast<int32_t>(int64_t{zoom_} * 480 / 1000);
  return kOk;
}

QRESULT DWinCanvasManager::Resize(const QRect& view) {
  if (window_ == nullptr) return generalErrInvalidParameter;
  if (IsEmpty(view)) return generalErrInvalidParameter;
  QRESULT rc = window_->SetBounds(&view);
  if (rc == kOk) rc = SetBufferSize(view.width, view.height);
  if (rc != kOk) return rc;
  if (fit_ != 0 && view_.width > 0 && view_.height > 0) {
    double wide = static_cast<double>(view.width) / view_.width;
    double high = static_cast<double>(view.height) / view_.height;
    double ratio = wide == 1.0 ? high : high == 1.0 ? wide
                   : std::abs(wide - 1.0) < std::abs(high - 1.0) ? wide : high;
    slide_width_ = static_cast<int32_t>(slide_width_ * ratio);
    slide_height_ = static_cast<int32_t>(slide_height_ * ratio);
  }
  // The old view size is needed for the ratios above, so it is replaced last; a failure before
  // this point also leaves it unchanged.
  view_ = view;
  return kOk;
}

QRESULT DWinCanvasManager::InitLayoutMetrics(int32_t width, int32_t height) {
  // The vertical scroll bar takes 15 pixels of the window.
  QRESULT rc = ComputeLayoutMetrics(width - 15, height, 12240, 2);
  if (rc != kOk) return rc;
  metrics_.pageScale = metrics_.pageScale * 110 / 100;
  // Set only once the scale has been adjusted, so a failed computation does not mark the metrics
  // valid here.
  metrics_.valid = 1;
  return kOk;
}

QRESULT DWinCanvasManager::GetTextEncoding(int32_t* encoding) {
  if (encoding == nullptr) return generalErrInvalidParameter;
  *encoding = kVStringUtf16LE;
  return kOk;
}

QRESULT DWinCanvasManager::SetBufferSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return generalErrInvalidParameter;
  if (buffer_ == nullptr) return generalErrInvalidParameter;
  if (width == buffer_width_ && height == buffer_height_) return kOk;
  // A bitmap canvas keeps its pixels' size, so a new one takes the old one's place.
  ICanvas* made = nullptr;
  QRESULT rc = CreateCanvas(&made, kCanvasBitmap, QRect{0, 0, width, height});
  // The font belongs to each canvas, so the new one needs the current font before it is used for
  // measuring or drawing. Before the first SetFont there is none to select.
  if (rc == kOk && font_set_) rc = SelectFontOn(made);
  if (rc != kOk) {
    if (made != nullptr) made->Release();
    return rc;
  }
  // The old canvas goes only after the new one is complete, so a failure keeps a usable buffer.
  // Its pixels are not carried over, and the contents have to be painted again.
  buffer_->Release();
  buffer_ = made;
  buffer_width_ = width;
  buffer_height_ = height;
  return kOk;
}

QRESULT DWinCanvasManager::SelectFontOn(ICanvas* canvas) {
  uint8_t exact = 0;
  return canvas->SetFontPoints(&font_, &exact);
}

QRESULT DWinCanvasManager::SetFont(uint32_t font, uint32_t points, uint32_t style,
                                   uint8_t selected) {
  if (window_ == nullptr || buffer_ == nullptr) return generalErrInvalidParameter;
  if (points > 0x7FFF) return generalErrInvalidParameter;
  // Points become pixels at the screen's resolution, rounded to nearest: 12 points at 96 dpi give
  // 16, and a zoom of 1250 with scale_fonts_ set makes that 20. MulDiv returns -1 on overflow,
  // which the max below raises to 0.
  int64_t size = MulDiv(static_cast<int>(points), static_cast<int>(dpi_), 72);
  if (scale_fonts_ != 0) size = size * zoom_ / 1000;
  // A cell larger than any canvas would only make the library render glyphs nobody sees.
  if (size > 0x7FFF) return generalErrInvalidParameter;
  font_ = DFontSpec{nullptr, 1, font, static_cast<uint32_t>(std::max<int64_t>(size, 0)),
                    static_cast<uint8_t>(style & 1), static_cast<uint8_t>((style >> 1) & 1),
                    1.0f};
  // Remembered before the canvases are touched, so that SetBufferSize can select the same font on
  // a replacement buffer.
  font_set_ = true;
  selected_ = selected;
  QRESULT rc = SelectFontOn(window_);
  if (rc == kOk) rc = SelectFontOn(buffer_);
  return rc;
}

QRESULT DWinCanvasManager::SetTextColour(uint32_t colour) {
  text_colour_ = ColourOf(colour);
  return kOk;
}

QRESULT DWinCanvasManager::SetFillColour(uint32_t colour) {
  fill_colour_ = ColourOf(colour);
  return kOk;
}

QRESULT DWinCanvasManager::GetFontMetrics(int32_t* height, int32_t* descent) {
  if (height == nullptr || descent == nullptr) return generalErrInvalidParameter;
  if (buffer_ == nullptr) return generalErrInvalidParameter;
  uint16_t cell = 0, below = 0;
  // The buffer's figures also serve text drawn on the window, since SetFont selects the same font
  // on both canvases.
  QRESULT rc = buffer_->GetFontPoints(nullptr, nullptr, &below, &cell, nullptr);
  if (rc != kOk) return rc;
  *height = cell;
  *descent = below;
  return kOk;
}

QRESULT DWinCanvasManager::MeasureChar(const VString& text, uint32_t index, int32_t* width) {
  if (width == nullptr || index >= text.GetLength()) return generalErrInvalidParameter;
  if (buffer_ == nullptr) return generalErrInvalidParameter;
  return buffer_->MeasureTextRun(&text, index, 1, width);
}

QRESULT DWinCanvasManager::LoadMarker(HBITMAP* bitmap, int32_t* width, int32_t* height) {
  if (resources_ == nullptr) return lnResourcesErrInvalidParam;
  uint32_t id = 0;
  QRESULT rc = resources_->GetBitmapId(1, &id);
  if (rc != kOk) return rc;
  // The caller owns the returned bitmap and has to delete it. The outputs are written only when
  // loading and the size query both succeed, so a failing caller has nothing to free.
  HBITMAP loaded = LoadBitmapW(resources_->Module(), MAKEINTRESOURCEW(id));
  if (loaded == nullptr) return generalErrItemNotFound;
  BITMAP info{};
  if (GetObjectW(loaded, sizeof(info), &info) == 0) {
    DeleteObject(loaded);
    return generalErrItemNotFound;
  }
  *bitmap = loaded;
  *width = info.bmWidth;
  *height = info.bmHeight;
  return kOk;
}

QRESULT DWinCanvasManager::GetBitmapSize(uint32_t picture, int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return generalErrInvalidParameter;
  *width = 0;
  *height = 0;
  if (resources_ == nullptr) return lnResourcesErrInvalidParam;
  // Pictures other than 1 have no size here and are reported as 0 x 0 with success, matching
  // DrawBitmap, which draws nothing for them.
  if (picture != 1) return kOk;
  // Every laid-out line asks for the marker's size: the bitmap is loaded again only when the
  // zoom class names another one.
  uint32_t id = 0;
  QRESULT rc = resources_->GetBitmapId(1, &id);
  if (rc != kOk) return rc;
  if (id != marker_id_) {
    HBITMAP bitmap = nullptr;
    int32_t w = 0, h = 0;
    rc = LoadMarker(&bitmap, &w, &h);
    if (rc != kOk) return rc;
    // Only the size is cached, not the handle. The id is stored after a successful load, so a
    // failed one is tried again on the next call.
    DeleteObject(bitmap);
    marker_id_ = id;
    marker_width_ = w;
    marker_height_ = h;
  }
  *width = marker_width_;
  *height = marker_height_;
  return kOk;
}

QRESULT DWinCanvasManager::GetClipRect(uint32_t selector, QRect* rect) {
  ICanvas* canvas = Canvas(selector);
  if (canvas == nullptr || rect == nullptr) return generalErrInvalidParameter;
  return canvas->GetClipRect(rect);
}

QRESULT DWinCanvasManager::SetClipRect(uint32_t selector, const QRect& rect) {
  ICanvas* canvas = Canvas(selector);
  if (canvas == nullptr) return generalErrInvalidParameter;
  return canvas->SetClipRect(&rect);
}

bool DWinCanvasManager::Deferred(uint32_t selector, const QRect& covered) {
  // True tells the caller to skip its drawing because the area has been recorded instead. An empty
  // dirty_ is replaced rather than joined, and an empty covered area does not change a filled one,
  // so RectUnion sees no empty rectangle.
  if (selector != 0 || direct_ != 0) return false;
  if (IsEmpty(dirty_)) {
    dirty_ = covered;
  } else if (!IsEmpty(covered)) {
    RectUnion(dirty_, covered, &dirty_);
  }
  return true;
}

QRESULT DWinCanvasManager::Target(uint32_t selector, ICanvas** canvas) const {
  *canvas = Canvas(selector);
  return *canvas == nullptr ? generalErrInvalidParameter : kOk;
}

QRESULT DWinCanvasManager::DrawText(uint32_t selector, const VString& text, uint32_t first,
                                    uint32_t count, int32_t x, int32_t y) {
  ICanvas* canvas = nullptr;
  QRESULT rc = Target(selector, &canvas);
  if (rc != kOk) return rc;
  uint32_t length = text.GetLength();
  // Testing first before subtracting keeps length - first from wrapping, and comparing count with
  // the remainder avoids an overflow in first + count. A count of 0 passes.
  if (first > length || count > length - first) return generalErrInvalidParameter;
  // The condition of Deferred is repeated here because the covered area has to be measured first,
  // and direct drawing can do without that cost.
  if (selector == 0 && direct_ == 0) {
    int32_t width = 0, cell = 0, below = 0;
    rc = canvas->MeasureTextRun(&text, first, count, &width);
    if (rc == kOk) rc = GetFontMetrics(&cell, &below);
    if (rc != kOk) return rc;
    Deferred(selector, QRect{x, y, width, cell});
    return kOk;
  }
  const QColor colour = selected_ != 0 ? kWhite : text_colour_;
  rc = canvas->SetForeColor(&colour);
  if (rc != kOk) return rc;
  QPoint point{x, y};
  return canvas->DrawTextRun(&text, first, count, &point);
}

QRESULT DWinCanvasManager::DrawLine(uint32_t selector, DCanvasPoint from, DCanvasPoint to) {
  ICanvas* canvas = nullptr;
  QRESULT rc = Target(selector, &canvas);
  if (rc != kOk) return rc;
  // The 1 added to each side counts both end pixels: a line from (2, 3) to (10, 3) covers 9 x 1.
  // Without it a horizontal or vertical line would have an empty rectangle and could be lost from
  // dirty_.
  QRect covered{std::min(from.x, to.x), std::min(from.y, to.y), std::abs(from.x - to.x) + 1,
                std::abs(from.y - to.y) + 1};
  if (Deferred(selector, covered)) return kOk;
  rc = canvas->SetForeColor(&fill_colour_);
  if (rc != kOk) return rc;
  QPoint a{from.x, from.y}, b{to.x, to.y};
  return canvas->DrawLineBetween(&a, &b);
}

QRESULT DWinCanvasManager::DrawRect(uint32_t selector, const QRect& rect, const QColor& colour,
                                    bool frame) {
  ICanvas* canvas = nullptr;
  QRESULT rc = Target(selector, &canvas);
  if (rc != kOk) return rc;
  if (Deferred(selector, rect)) return kOk;
  rc = canvas->SetForeColor(&colour);
  if (rc != kOk) return rc;
  return frame ? canvas->FrameRect(&rect, 0) : canvas->FillRect(&rect, 0);
}

QRESULT DWinCanvasManager::FillRect(uint32_t selector, const QRect& rect) {
  return DrawRect(selector, rect, fill_colour_, false);
}

QRESULT DWinCanvasManager::FrameRect(uint32_t selector, const QRect& rect) {
  return DrawRect(selector, rect, fill_colour_, true);
}

QRESULT DWinCanvasManager::FillSelectionRect(uint32_t selector, const QRect& rect) {
  // The selection colour stays in fill_colour_ afterwards, even if the drawing is deferred, so
  // later fills, frames and lines use it until SetFillColour is called.
  fill_colour_ = ColourOf(kSelectionColour);
  return DrawRect(selector, rect, fill_colour_, false);
}

QRESULT DWinCanvasManager::FillRectWhite(uint32_t selector, const QRect& rect) {
  ICanvas* canvas = nullptr;
  QRESULT rc = Target(selector, &canvas);
  if (rc != kOk) return rc;
  if (Deferred(selector, rect)) return kOk;
  QColor kept{};
  rc = canvas->GetForeColor(&kept);
  if (rc != kOk) return rc;
  rc = canvas->SetForeColor(&kWhite);
  if (rc == kOk) rc = canvas->FillRect(&rect, 0);
  // The canvas gets its former colour back even when the fill failed, and the fill's error takes
  // precedence over one from restoring. fill_colour_ is not involved.
  QRESULT restored = canvas->SetForeColor(&kept);
  return rc != kOk ? rc : restored;
}

QRESULT DWinCanvasManager::CopyRect(uint32_t from, uint32_t to, const QRect& source,
                                    DCanvasPoint destination) {
  ICanvas* source_canvas = nullptr;
  ICanvas* target = nullptr;
  QRESULT rc = Target(from, &source_canvas);
  if (rc == kOk) rc = Target(to, &target);
  if (rc != kOk) return rc;
  // Both selectors are resolved before this, so a bad one is reported even for a deferred copy.
  // Only the destination decides whether the copy is deferred.
  if (Deferred(to, QRect{destination.x, destination.y, source.width, source.height})) return kOk;
  QPoint point{destination.x, destination.y};
  // A copy within one canvas is passed as a null source.
  return target->BlitFrom(source_canvas == target ? nullptr : source_canvas, &source, &point);
}

QRESULT DWinCanvasManager::DrawBitmap(uint8_t to_buffer, uint32_t picture, DCanvasPoint at) {
  uint32_t selector = to_buffer != 0 ? 1 : 0;
  ICanvas* canvas = nullptr;
  QRESULT rc = Target(selector, &canvas);
  if (rc != kOk) return rc;
  if (picture != 1) return kOk;
  HBITMAP bitmap = nullptr;
  int32_t width = 0, height = 0;
  // Loaded before the deferral test, because the covered area depends on the bitmap's size.
  rc = LoadMarker(&bitmap, &width, &height);
  if (rc != kOk) return rc;
  if (!Deferred(selector, QRect{at.x, at.y, width, height})) {
    HDC dc = nullptr;
    rc = canvas->LockDC(&dc);
    if (rc == kOk) {
      HDC memory = CreateCompatibleDC(dc);
      if (memory == nullptr) {
        rc = generalErrMemoryError;
      } else {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (!BitBlt(dc, at.x, at.y, width, height, memory, 0, 0, SRCCOPY)) {
          rc = generalErrUnknownError;
        }
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // object goes back first, then the memory context is deleted, and the bitmap itself last,
        // on the deferred and failing paths as well.
        SelectObject(memory, old);
        DeleteDC(memory);
      }
      canvas->UnlockDC();
    }
  }
  DeleteObject(bitmap);
  return rc;
}

QRESULT DWinCanvasManager::GetFontManager(IQrnFontManager** manager) {
  if (manager == nullptr) return generalErrInvalidParameter;
  *manager = fonts_;
  if (fonts_ == nullptr) return generalErrNULLPointer;
  // The caller receives a reference of its own and has to release it.
  fonts_->AddRef();
  return kOk;
}

QRESULT DWinCanvasManager::GetCanvas(ICanvas** canvas, uint8_t existing, int32_t width,
                                     int32_t height) {
  if (canvas == nullptr) return generalErrInvalidParameter;
  *canvas = nullptr;
  if (existing != 0) {
    if (window_ == nullptr) return generalErrNULLPointer;
    // The shared window canvas gets an extra reference, while a new bitmap canvas is handed over
    // with the one it was made with, so the caller releases once in either case. Width and height
    // matter only for the new one.
    window_->AddRef();
    *canvas = window_;
    return kOk;
  }
  if (width <= 0 || height <= 0) return generalErrInvalidParameter;
  return CreateCanvas(canvas, kCanvasBitmap, QRect{0, 0, width, height});
}

QRESULT DWinCanvasManager::GetFitSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return generalErrInvalidParameter;
  // Finds the largest 4:3 area within the slide size: 1000 x 600 gives 800 x 600, and 900 x 900
  // gives 900 x 675. In the first branch the division comes first, so the height is a multiple of
  // 3; a width of 902 also gives 675.
  if (int64_t{slide_width_} * 3 < int64_t{slide_height_} * 4) {
    *width = slide_width_;
    *height = slide_width_ / 4 * 3;
  } else {
    *width = static_cast<int32_t>(int64_t{slide_height_} * 4 / 3);
    *height = slide_height_;
  }
  return kOk;
}

}  // namespace slides
