/*
 * Connects the view's canvases to the factory and the window, and supplies the sizes and pictures
 * that layout and painting ask for. Attach has to succeed first: it stores the factory and
 * resources and reads the screen resolution that ScaleFontSize uses. SetViewSize rebuilds the
 * layout metrics and then adjusts them. GetPlaceholderSize and DrawPlaceholder load the same
 * bitmap through one helper, so the space reserved and the picture drawn agree.
 */
#include "word/app/DWinCanvasManager.h"

#include <algorithm>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/VString.h"
#include "frame/ScreenDpi.h"
#include "host/Host.h"
#include "common/ICanvas.h"
#include "word/app/DWinMobResourceManager.h"
#include "word/app/QuillsetErrors.h"

namespace quillset {

namespace {

// The placeholder's bitmap from the program's own resources, with its size.
QRESULT LoadPlaceholder(const DWinMobResourceManager* resources, int32_t id, HBITMAP* bitmap,
                        int32_t* width, int32_t* height) {
  uint32_t number = 0;
  // The caller owns *bitmap and must delete it even after an error, because measuring can fail
  // once the bitmap is loaded.
  if (resources->GetPlaceholderBitmapId(id, &number) != kOk) return kErrBitmapMissing;
  *bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(number));
  if (*bitmap == nullptr) return kErrBitmapMissing;
  BITMAP info{};
  if (GetObjectW(*bitmap, sizeof(info), &info) == 0) {
    QRESULT error = GetLastError();
    // GetObjectW can fail without setting an error code, and a plain zero would then pass for
    // success.
    return error != 0 ? error : kErrBitmapMissing;
  }
  *width = info.bmWidth;
  *height = info.bmHeight;
  return kOk;
}

}  // namespace

QRESULT DWinCanvasManager::Attach(IQrnClassFactory* factory, DWinMobResourceManager* resources,
                                  const QRect& window_rect, HWND window, int32_t offscreen_width) {
  if (factory == nullptr) return kErrNoCanvasManager;
  if (resources == nullptr) return kErrNoResourceManager;
  factory_ = factory;
  resources_ = resources;
  window_ = window;
  // Fonts are measured at 72 dpi, so that points are pixels before ScaleFontSize.
  factory_->SetDisplayDpi(72);
  QRESULT result = factory_->SetHost(window);
  if (result != kOk) return result;
  // The off-screen canvas shares the window's height but has a width of its own.
  QRect offscreen{0, 0, offscreen_width, window_rect.height};
  result = Init(&window_rect, &offscreen);
  if (result != kOk) return result;
  return GetScreenDpi(window, nullptr, &dpi_);
}

QRESULT DWinCanvasManager::GetTextEncoding(int32_t* kind) {
  if (kind == nullptr) return generalErrInvalidParameter;
  *kind = kVStringUtf16LE;
  return kOk;
}

QRESULT DWinCanvasManager::SetViewSize(int32_t width, int32_t height) {
  // 15 pixels stay free for the vertical scroll bar.
  QRESULT result = InitMetrics(width - 15, height, 8640, 1);
  if (result != kOk) return result;
  word::DDisplayMetrics& m = MutableMetrics();
  // These changes work on what InitMetrics has just computed, so they must follow it. A second
  // value of 100 becomes 110, and 220 with compressed tables.
  m.twips_per_pixel_second = m.twips_per_pixel_second * 110 / 100;
  m.twips_per_pixel = std::max(m.twips_per_pixel, m.twips_per_pixel_second);
  m.line_step = 11;
  m.line_height_copy = 80;
  m.max_table_nesting = 3;
  m.caret_refresh = 1;
  m.style.word_b = 80;
  // The flag is read here, so a change through SetCompressTables shows only after the next
  // SetViewSize. The maximum is taken again because the doubling can lift the second value above
  // the first.
  if (compress_tables_) {
    m.twips_per_pixel_second *= 2;
    m.twips_per_pixel = std::max(m.twips_per_pixel, m.twips_per_pixel_second);
  }
  return kOk;
}

QRESULT DWinCanvasManager::ScaleFontSize(int32_t* size, bool apply_zoom) {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = MulDiv(*size, static_cast<int>(dpi_), 72);
  if (!apply_zoom) return kOk;
  uint32_t pixels = static_cast<uint32_t>(*size);
  switch (Zoom()) {
    case word::kZoomSmall: pixels = pixels * 75 / 100; break;
    case word::kZoomNormal: break;
    case word::kZoomLarge: pixels = pixels * 140 / 100; break;
    // Any other zoom is read as a percentage: 150 turns 16 pixels into 24.
    default: pixels = static_cast<uint32_t>(Zoom() * 0.01 * *size); break;
  }
  *size = static_cast<int32_t>(pixels);
  return kOk;
}

QRESULT DWinCanvasManager::GetPlaceholderSize(int32_t id, int32_t* width, int32_t* height) {
  if (resources_ == nullptr) return kErrNoPlaceholderResources;
  int32_t w = 0, h = 0;
  // Other ids have no picture and report a size of 0 by 0 with success.
  if (id == 3 || id == 4) {
    HBITMAP bitmap = nullptr;
    QRESULT result = LoadPlaceholder(resources_, id, &bitmap, &w, &h);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (result != kOk) return result;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return kOk;
}

QRESULT DWinCanvasManager::DrawPlaceholder(int32_t canvas, int32_t id, const QPoint* point) {
  // Skipped drawing counts as success, so callers need not know whether direct drawing is on.
  if (point == nullptr) return generalErrInvalidParameter;
  // The window is drawn on only while a paint or a refresh draws directly.
  if (canvas != 1 && !DirectDrawing()) return kOk;
  if (id != 3 && id != 4) return kOk;
  if (resources_ == nullptr) return kErrNoPlaceholderResources;
  HBITMAP bitmap = nullptr;
  int32_t width = 0, height = 0;
  QRESULT result = LoadPlaceholder(resources_, id, &bitmap, &width, &height);
  ICanvas* target = Canvas(canvas == 1 ? 1 : 0);
  if (result == kOk && target == nullptr) result = generalErrInvalidParameter;
  HDC dc = nullptr;
  if (result == kOk) result = target->LockDC(&dc);
  if (result == kOk) {
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr) {
      result = generalErrMemoryError;
    } else {
      // The old bitmap is selected back before the DC goes, since GDI does not delete a bitmap
      // that is still selected into a DC.
      HGDIOBJ previous = SelectObject(memory, bitmap);
      BitBlt(dc, point->x, point->y, width, height, memory, 0, 0, SRCCOPY);
      SelectObject(memory, previous);
      DeleteDC(memory);
    }
    // A locked canvas is unlocked even when no memory DC could be made, and the earlier error is
    // the one returned.
    QRESULT unlocked = target->UnlockDC();
    if (result == kOk) result = unlocked;
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  return result;
}

}  // namespace quillset
