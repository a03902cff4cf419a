/*
 * Builds a screen for layout tests and stands in for the word processor's side of the canvas
 * manager. The ViewScreen constructor makes a temporary runtime folder, a host window, a factory
 * and a manager, then calls Attach and, if that succeeds, SetViewSize. The first failure stays in
 * the status, which tests check before they use the canvases. The resolution given to Attach is
 * kept and later decides both the font scaling and the placeholder sizes.
 */
#include "word/layout/tests/ViewHarness.h"

#include <stdlib.h>

#include <filesystem>

#include "common/GeneralErrors.h"
#include "platformlib/DPlatformLibFactory.h"
#include "word/layout/ViewErrors.h"

namespace word::viewtest {

// The factory is borrowed, so it must outlive the manager. It gets its resolution and host window
// before Init sets up the canvases, and a host failure returns before Init.
QRESULT TestCanvasManager::Attach(IQrnClassFactory* factory, const QRect& window_rect,
                                  HWND window, int32_t offscreen_width, uint32_t dpi) {
  if (factory == nullptr) return generalErrInvalidParameter;
  factory_ = factory;
  dpi_ = dpi;
  // Fonts are measured at 72 dpi, so that points are pixels before the screen's scaling.
  factory_->SetDisplayDpi(72);
  QRESULT result = factory_->SetHost(window);
  if (result != kOk) return result;
  QRect offscreen{0, 0, offscreen_width, window_rect.height};
  return Init(&window_rect, &offscreen);
}

QRESULT TestCanvasManager::GetTextEncoding(int32_t* kind) {
  if (kind == nullptr) return generalErrInvalidParameter;
  *kind = kVStringUtf16LE;
  return kOk;
}

// The 15 pixels taken off the width leave room for the scroll bar: a view 479 wide is measured as
// 464. The adjustments below work on what InitMetrics leaves, so they must follow it.
QRESULT TestCanvasManager::SetViewSize(int32_t width, int32_t height) {
  QRESULT result = InitMetrics(width - 15, height, 8640, 1);
  if (result != kOk) return result;
  DDisplayMetrics& m = MutableMetrics();
  // Multiplying before dividing keeps the ten percent in integer arithmetic: 15 becomes 1650 / 100
  // = 16, while 110 / 100 taken first would be 1.
  m.twips_per_pixel_second = m.twips_per_pixel_second * 110 / 100;
  m.twips_per_pixel = std::max(m.twips_per_pixel, m.twips_per_pixel_second);
  m.line_step = 11;
  m.line_height_copy = 80;
  m.max_table_nesting = 3;
  m.caret_refresh = 1;
  m.style.word_b = 80;
  // The flag is read only here, so a change through SetCompressTables shows after the next
  // SetViewSize. The maximum is taken again because the doubling may lift the second value above
  // the first.
  if (compress_tables_) {
    m.twips_per_pixel_second *= 2;
    m.twips_per_pixel = std::max(m.twips_per_pixel, m.twips_per_pixel_second);
  }
  return kOk;
}

// An id outside 1 to 4 gives a size of 0 and still succeeds. Either output may be null, which
// DrawPlaceholder uses to ask for the side alone.
QRESULT TestCanvasManager::GetPlaceholderSize(int32_t id, int32_t* width, int32_t* height) {
  int32_t side = id == 3 || id == 4 ? (dpi_ >= 192 ? 32 : dpi_ >= 128 ? 16 : 8) : 0;
  // The caption's close box, released (1) and pressed (2).
  if (id == 1 || id == 2) side = dpi_ >= 192 ? 22 : 11;
  if (width != nullptr) *width = side;
  if (height != nullptr) *height = side;
  return kOk;
}

QRESULT TestCanvasManager::DrawPlaceholder(int32_t canvas, int32_t id, const QPoint* point) {
  if (point == nullptr) return generalErrInvalidParameter;
  // With direct drawing off, only canvas 1 is drawn on; a skipped canvas or an unknown id counts
  // as success.
  if ((canvas != 1 && !DirectDrawing()) || id < 1 || id > 4) return kOk;
  ICanvas* target = Canvas(canvas);
  if (target == nullptr) return generalErrInvalidParameter;
  int32_t side = 0;
  GetPlaceholderSize(id, &side, nullptr);
  QRect box{point->x, point->y, side, side};
  QColor face{0, 255, 255, 255};
  QColor frame{0, 0, 0, 0};
  QColor mark = id == 3 ? QColor{0, 0, 0, 255} : id == 4 ? QColor{0, 255, 0, 0} : frame;
  // Id 2 takes the frame's colour for its face, so face, outline and inner square merge into one
  // solid box.
  if (id == 2) face = frame;
  // A side of 32 puts a 16-pixel square 8 pixels in. A side of 11 gives 5 pixels at an offset of
  // 2, as the divisions round down.
  QRect inner{box.x + side / 4, box.y + side / 4, side / 2, side / 2};
  QRESULT result = target->SetForeColor(&face);
  if (result == kOk) result = target->FillRect(&box, 0);
  if (result == kOk) result = target->SetForeColor(&frame);
  if (result == kOk) result = target->FrameRect(&box, 0);
  if (result == kOk) result = target->SetForeColor(&mark);
  if (result == kOk) result = target->FillRect(&inner, 0);
  return result;
}

// MulDiv rounds to the nearest: 10 points at 192 dpi are 1920 / 72, so 27 pixels. The zoom then
// cuts the fraction off: 27 at 75 percent is 20. A zoom that is none of the named ones is itself
// taken as a percentage.
QRESULT TestCanvasManager::ScaleFontSize(int32_t* size, bool apply_zoom) {
  if (size == nullptr) return generalErrInvalidParameter;
  *size = MulDiv(*size, static_cast<int>(dpi_), 72);
  if (!apply_zoom) return kOk;
  switch (Zoom()) {
    case kZoomSmall: *size = static_cast<int32_t>(static_cast<uint32_t>(*size) * 75 / 100); break;
    case kZoomNormal: break;
    case kZoomLarge: *size = static_cast<int32_t>(static_cast<uint32_t>(*size) * 140 / 100); break;
    default: *size = static_cast<int32_t>(static_cast<uint32_t>(Zoom() * 0.01 * *size)); break;
  }
  return kOk;
}

ViewScreen::ViewScreen(int32_t width, int32_t height, uint32_t dpi)
    : width_(width), height_(height) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal. If it fails,
  // folder_ stays empty and the destructor removes nothing.
  char made[] = "/tmp/word_view_XXXXXX";
  if (mkdtemp(made) != nullptr) {
    folder_ = made;
    setenv("PENWICK_RUNTIME_DIR", made, 1);
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"WordViewScreen";
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, u"WordViewScreen", u"Penwickia", WS_POPUP | WS_VISIBLE, 0, 0, width,
                            height, nullptr, nullptr, nullptr, nullptr);
  factory_ = std::make_unique<platformlib::DPlatformLibFactory>();
  manager_ = std::make_unique<TestCanvasManager>();
  // The document rectangle of the word processor's window: inside a one-pixel margin.
  QRect document{2, 1, width - 1, height - 2};
  // The off-screen canvas is half as wide again as the document: for a screen of 480 it is 479 +
  // 239 = 718.
  status_ = manager_->Attach(factory_.get(), document, window_, (width - 1) + (width - 1) / 2, dpi);
  if (status_ == kOk) status_ = manager_->SetViewSize(width - 1, height - 2);
}

ViewScreen::~ViewScreen() {
  // The manager holds a plain pointer to the factory, so it goes first. The window that the
  // factory was given as host is destroyed only after both.
  manager_.reset();
  factory_.reset();
  if (window_ != nullptr) DestroyWindow(window_);
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

}  // namespace word::viewtest
