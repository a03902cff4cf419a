// DPageCanvasMgr: the canvas budget, choosing and placing a page canvas around the visible
// area, rendering the page view in batches of display items and the word-wrap view item by
// item, and copying to the window canvas.
#include "pdf/viewer/DPageCanvasMgr.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "common/DAlertMessage.h"
#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnClassFactory.h"
#include "host/registry/Registry.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/DPageLayoutRenderEngine.h"

namespace pdf {

namespace {

constexpr uint32_t kAlertChannel = 2002;
constexpr uint32_t kAlertSmallCanvas = 3;
// Bytes of free physical memory. Below this after rendering, the engine is told to give memory
// back.
constexpr uint64_t kRenderFloor = 20000;
// PrepareCanvas turns this factory code into kCanvasNoStorage, so callers can tell a lack of
// canvas storage from other failures.
constexpr QRESULT kFactoryNoStorage = 0x07370107;
constexpr QRESULT kCanvasNoStorage = 0x07371F01;

// DWORD dbg_AllowForce under HKEY_CURRENT_USER\Software\Penwick: 0 forbids asking the shell
// to close other programs; a missing key or value allows it.
bool ForceAllowed() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick", 0, 0, &key) != 0) return true;
  DWORD type = 0;
  DWORD value = 1;
  DWORD size = sizeof(value);
  LONG status = RegQueryValueExW(key, u"dbg_AllowForce", nullptr, &type,
                                 reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  // A value of another type counts as missing, whatever bytes it holds.
  if (status != 0 || type != REG_DWORD) return true;
  return value != 0;
}

// Shared edges count as contained: an outer width of 100 from 0 holds an inner width of 10 from
// 90. The far edges are added in 64 bits so that large coordinates do not overflow.
bool Contains(const QRect& outer, const QRect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y &&
         int64_t{outer.x} + outer.width >= int64_t{inner.x} + inner.width &&
         int64_t{outer.y} + outer.height >= int64_t{inner.y} + inner.height;
}

}  // namespace

// Only the canvases and the render engine are owned. The factory, registry and page engine are
// borrowed and have to outlive their use here.
DPageCanvasMgr::~DPageCanvasMgr() {
  ReleaseCanvases();
  if (render_ != nullptr) render_->Release();
}

QRESULT DPageCanvasMgr::Init(IQrnClassFactory* factory, DListenerRegistry* registry,
                             uint32_t second_allowance, IPageEngine* engine) {
  if (factory == nullptr || engine == nullptr || registry == nullptr) {
    return generalErrInvalidParameter;
  }
  // Canvases drawn through an earlier engine or factory must not be found again by GetCanvasFor,
  // so a repeated Init drops them but keeps the render engine.
  ReleaseCanvases();
  factory_ = factory;
  registry_ = registry;
  second_allowance_ = second_allowance;
  engine_ = engine;
  if (render_ == nullptr) {
    render_ = new (std::nothrow) DPageLayoutRenderEngine();
    if (render_ == nullptr) return generalErrMemoryError;
    return render_->Init();
  }
  return kOk;
}

// Each slot is cleared after its record is deleted, so calling this again, as Init and the
// destructor do, is harmless.
void DPageCanvasMgr::ReleaseCanvases() {
  for (CanvasRecord** slot : {&first_, &second_}) {
    if (*slot == nullptr) continue;
    if ((*slot)->canvas != nullptr) (*slot)->canvas->Release();
    delete *slot;
    *slot = nullptr;
  }
}

// Compares only the key fields that matter to the mode. A zoom change does not discard a word-wrap
// canvas, and a new wrap width does not discard a page canvas.
bool DPageCanvasMgr::SameRendering(const PDFViewKey& a, const PDFViewKey& b) {
  if (a.page != b.page || a.mode != b.mode) return false;
  if (a.mode == kViewModePage) return a.zoom == b.zoom;
  if (a.mode == kViewModeWordWrap) {
    return a.small_size == b.small_size && a.normal_size == b.normal_size &&
           a.large_size == b.large_size && a.small_threshold == b.small_threshold &&
           a.large_threshold == b.large_threshold && a.width == b.width;
  }
  return true;
}

// Page view scales the extent by the zoom percentage and drops the fraction: 1275 at 75 gives 956.
// Word wrap uses the laid-out bounds as they are. Other modes leave size untouched, so callers
// start from a zeroed rectangle.
QRESULT DPageCanvasMgr::GetPageSize(const PDFViewKey* key, QRect* size) {
  if (key == nullptr || size == nullptr) return generalErrInvalidParameter;
  if (engine_ == nullptr) return generalErrNotInitialized;
  DPageLayoutInfo* layout = nullptr;
  QRESULT result = engine_->LayoutPage(key, &layout);
  if (result != kOk) return result;
  if (layout == nullptr) return generalErrMemoryError;
  if (key->mode == kViewModePage) {
    if ((result = layout->GetExtent(size)) != kOk) return result;
    // The product is formed in 64 bits, since width times zoom can exceed 32 bits before the
    // division.
    size->width = static_cast<int32_t>(int64_t{size->width} * key->zoom / 100);
    size->height = static_cast<int32_t>(int64_t{size->height} * key->zoom / 100);
  } else if (key->mode == kViewModeWordWrap) {
    result = layout->GetLaidOutBounds(size);
  }
  return result;
}

uint64_t DPageCanvasMgr::AvailableMemory() const {
  MEMORYSTATUS status{};
  if (memory_status_ != nullptr) {
    memory_status_(&status);
  } else {
    GlobalMemoryStatus(&status);
  }
  return status.dwAvailPhys;
}

uint32_t DPageCanvasMgr::ComputeBudget() {
  auto measure = [this]() {
    uint64_t available = AvailableMemory();
    // Tested before subtracting, because the unsigned difference would wrap to a huge allowance
    // when little memory is free.
    uint64_t allowance = available > kKeptFree ? available - kKeptFree : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(allowance, kMaxAllowance));
  };
  uint32_t allowance = measure();
  if (allowance >= kWantedAllowance) return allowance;
  // Programs are asked to close only when the first measurement falls short, the registry permits
  // it and a handler is set. Memory is then measured again, as the call's success alone does not
  // tell how much was gained.
  if (ForceAllowed() && close_programs_ != nullptr && close_programs_(5500000)) {
    allowance = measure();
  }
  return allowance;
}

// Finds or renders a canvas that covers the visible area and copies that part to the window.
// Scrolling inside a canvas already drawn costs only the copy.
QRESULT DPageCanvasMgr::DrawView(const PDFViewKey* key, ICanvas* window, const QRect* visible,
                                 const QPoint* origin) {
  if (key == nullptr || window == nullptr || visible == nullptr || origin == nullptr) {
    return generalErrInvalidParameter;
  }
  if (factory_ == nullptr) return generalErrNotInitialized;
  // Takes the factory's interface version as bits per pixel: 24 gives 3 bytes. It must be set
  // before GetCanvasFor, whose budget calculations divide and multiply by it.
  bytes_per_pixel_ = static_cast<float>(factory_->GetInterfaceVersion()) * 0.125f;
  CanvasRecord* record = nullptr;
  QRESULT result = GetCanvasFor(key, visible, &record);
  if (result != kOk) return result;
  // Visible is in page coordinates and the canvas starts at its placement: a visible x of 450 on a
  // canvas placed at 300 is copied from 150.
  QRect source{visible->x - record->placement.x, visible->y - record->placement.y,
               visible->width, visible->height};
  return window->BlitFrom(record->canvas, &source, origin);
}

QRESULT DPageCanvasMgr::GetCanvasFor(const PDFViewKey* key, const QRect* visible,
                                     CanvasRecord** record) {
  // A canvas is reused only if it shows the same rendering and covers the entire visible area;
  // partial overlap leads to a new rendering.
  for (CanvasRecord* candidate : {first_, second_}) {
    if (candidate != nullptr && SameRendering(candidate->key, *key) &&
        Contains(candidate->placement, *visible)) {
      *record = candidate;
      return kOk;
    }
  }
  QRect page{};
  QRESULT result = GetPageSize(key, &page);
  if (result != kOk) return result;
  double needed_double = static_cast<double>(page.width) * page.height * bytes_per_pixel_;
  // Very large pages exceed 32 bits, and converting such a double directly would be undefined, so
  // it is capped first.
  auto needed = static_cast<uint32_t>(std::clamp(needed_double, 0.0, 4294967295.0));
  // Memory is measured only while there is no first canvas. Afterwards the allowance is the size
  // of the existing canvas, as PrepareCanvas writes it back.
  if (first_ == nullptr) first_allowance_ = ComputeBudget();
  if (second_ == nullptr) second_allowance_ = 0;
  int slot = needed < first_allowance_ || first_allowance_ > second_allowance_ ? 1 : 2;
  uint32_t* allowance = slot == 1 ? &first_allowance_ : &second_allowance_;
  if ((result = PrepareCanvas(key, visible, slot, allowance, record)) != kOk) return result;
  // By now the allowance holds the real canvas size. The warning is kept for pages that the
  // maximum allowance would have covered, and is not given for pages beyond it.
  if (*allowance < needed && needed <= kMaxAllowance && warn_) WarnSmallCanvas();
  return kOk;
}

void DPageCanvasMgr::WarnSmallCanvas() {
  if (registry_ == nullptr) return;
  auto* message = new (std::nothrow) DAlertMessage(kAlertSmallCanvas);
  if (message == nullptr) return;
  // Cleared only after a successful broadcast, so the user is warned once and a failed attempt is
  // repeated with the next small canvas.
  if (registry_->Broadcast(kAlertChannel, message) == kOk) warn_ = 0;
  message->Release();
}

// Turns the allowance into canvas dimensions, creates or resizes the slot's canvas, places it
// around the visible area and renders it. The allowance is rewritten to the bytes the chosen size
// takes.
QRESULT DPageCanvasMgr::PrepareCanvas(const PDFViewKey* key, const QRect* visible, int slot,
                                      uint32_t* allowance, CanvasRecord** out) {
  float pixels = static_cast<float>(*allowance) / bytes_per_pixel_;
  int32_t width = 0;
  int32_t height = 0;
  QRESULT result = kOk;
  if (key->mode == kViewModeWordWrap) {
    // The wrap width is fixed by the layout, so the budget decides only the height: 1,000,000
    // pixels at width 600 give 1666 rows.
    width = static_cast<int32_t>(key->width);
    height = width > 0 ? TruncatePixel(pixels / static_cast<float>(width)) : 0;
  } else {
    // This width marks an extent not read yet. Page 1 at 100 percent is laid out once, and its
    // proportions then shape the page-view canvases.
    if (base_extent_.width == 0x7FFE7FFE) {
      PDFViewKey base{1, kViewModePage, 100, 0, 0, 0, 0, 0, 0};
      DPageLayoutInfo* layout = nullptr;
      if ((result = engine_->LayoutPage(&base, &layout)) != kOk) return result;
      if (layout == nullptr) return generalErrMemoryError;
      layout->GetExtent(&base_extent_);
    }
    float aspect = base_extent_.height > 0 && base_extent_.width > 0
                       ? static_cast<float>(base_extent_.width) /
                             static_cast<float>(base_extent_.height)
                       : 1.0f;
    // Solves for a canvas of the base page's shape. With 1,000,000 pixels and an aspect of 0.75,
    // the height is 1154 and the width 1000000 / 1154, cut to 866.
    height = TruncatePixel(std::sqrt(pixels / aspect));
    width = height > 0 ? TruncatePixel(pixels / static_cast<float>(height)) : 0;
  }
  // The width is kept even by rounding down, so the budget is not exceeded. The minimums below
  // still give a 2 by 1 canvas when the budget is almost nothing.
  if (width % 2 != 0) --width;
  width = std::max(width, 2);
  height = std::max(height, 1);
  // A reference to the member itself, so creating or clearing the record below changes the slot
  // and not a copy.
  CanvasRecord*& record = slot == 1 ? first_ : second_;
  QRect bounds{0, 0, width, height};
  if (record != nullptr) {
    QRect current{};
    record->canvas->GetBounds(&current);
    if ((result = record->canvas->SetBounds(&bounds)) != kOk) return result;
    *allowance = TruncatePixel(static_cast<float>(width) * height * bytes_per_pixel_);
  } else {
    *allowance = static_cast<uint32_t>(
        std::clamp(static_cast<double>(width) * height * bytes_per_pixel_, 0.0, 4294967295.0));
    record = new (std::nothrow) CanvasRecord{};
    if (record == nullptr) return generalErrMemoryError;
    ICanvas* canvas = nullptr;
    result = factory_->CreateCanvas(&canvas, kCanvasBitmap, &bounds);
    if (result != kOk) {
      if (canvas != nullptr) canvas->Release();
      // The slot is emptied again, since other methods use a record's canvas without checking it
      // for null.
      delete record;
      record = nullptr;
      return result == kFactoryNoStorage ? kCanvasNoStorage : result;
    }
    record->canvas = canvas;
  }
  QRect page{};
  if ((result = GetPageSize(key, &page)) != kOk) return result;
  // RenderCanvas reads both key and placement from the record, so they are filled in before it
  // runs.
  record->key = *key;
  PlaceCanvas(record, page, *visible, width, height);
  *out = record;
  return RenderCanvas(record);
}

// Centres the visible area in the canvas and keeps the canvas within the page. With a page 2000
// wide, a canvas of 1000 and 400 visible from 700, the margin is 300 and the canvas starts at 400.
// Visible from 100 it starts at 0, and from 1600 it stops at 1000.
void DPageCanvasMgr::PlaceCanvas(CanvasRecord* record, const QRect& page, const QRect& visible,
                                 int32_t canvas_width, int32_t canvas_height) {
  QRect& placement = record->placement;
  placement.width = std::min(canvas_width, page.width);
  placement.height = std::min(canvas_height, page.height);
  placement.x = 0;
  placement.y = 0;
  int32_t half_x = (placement.width - visible.width) / 2;
  if (canvas_width < page.width && half_x < visible.x) {
    placement.x = std::min(visible.x - half_x, page.width - placement.width);
  }
  int32_t half_y = (placement.height - visible.height) / 2;
  if (canvas_height < page.height && half_y < visible.y) {
    placement.y = std::min(visible.y - half_y, page.height - placement.height);
  }
}

// Lays the page out before drawing, so the engine is on the right page. Modes other than page view
// and word wrap succeed without drawing.
QRESULT DPageCanvasMgr::RenderCanvas(CanvasRecord* record) {
  DPageLayoutInfo* layout = nullptr;
  QRESULT result = engine_->LayoutPage(&record->key, &layout);
  if (result != kOk) return result;
  if (layout == nullptr) return generalErrMemoryError;
  ++renders_;
  if (record->key.mode == kViewModePage) return RenderPageView(layout, record);
  if (record->key.mode == kViewModeWordWrap) return RenderWrapped(layout, record);
  return kOk;
}

QRESULT DPageCanvasMgr::RenderPageView(DPageLayoutInfo* layout, CanvasRecord* record) {
  auto zoom = static_cast<int32_t>(record->key.zoom);
  // Refused before Begin and SaveState, so there is nothing to undo.
  if (zoom <= 0) return generalErrInvalidParameter;
  int32_t g = DPageLayoutRenderEngine::ZoomScale(zoom);
  const QRect& at = record->placement;
  QRect clip{at.x * g / 100, at.y * g / 100, at.width * g / 100, at.height * g / 100};
  ICanvas* canvas = record->canvas;
  QRESULT result = render_->Begin(canvas, &clip, DPageLayoutRenderEngine::ZoomOffset(at.x, zoom),
                                  DPageLayoutRenderEngine::ZoomOffset(at.y, zoom));
  if (result != kOk) return result;
  // Once the state is saved, errors leave the loop by break instead of returning, so that End and
  // RestoreState still run.
  if ((result = canvas->SaveState()) != kOk) return result;
  QRect extent{};
  layout->GetExtent(&extent);
  QRect drawn = render_->ExtentAtZoom(extent, zoom);
  result = canvas->SetScale(zoom, 100);
  if (result == kOk) result = canvas->SetClipRect(&drawn);
  if (result == kOk) result = render_->Clear(&extent);
  if (result == kOk) result = canvas->SetTextAlign(kCanvasAlignTopLeft);
  bool ended = false;
  while (result == kOk && !ended) {
    DPDFDisplayList* items = nullptr;
    if ((result = engine_->GetDisplayItems(&record->key, &items)) != kOk) break;
    // An empty batch does not mean the page is finished. Only an end-of-page item or an error
    // stops the loop, so the engine has to deliver one of them eventually.
    if (items == nullptr || items->Count() == 0) continue;
    for (uint32_t i = 0; i < items->Count() && result == kOk; ++i) {
      DPDFDisplayItem item{};
      if ((result = items->GetAt(i, &item)) != kOk) break;
      if (item.kind == kItemEndOfPage) {
        ended = true;
        break;
      }
      if ((result = render_->DrawItem(&item, nullptr)) != kOk) {
        // A failed draw may be due to memory, so the engine is asked to free some and the item is
        // tried once more. A second failure ends the page.
        engine_->OnLowMemory(0);
        result = render_->DrawItem(&item, nullptr);
      }
    }
  }
  if (AvailableMemory() < kRenderFloor) engine_->OnLowMemory(0);
  QRESULT ended_frame = render_->End(&extent);
  QRESULT restored = canvas->RestoreState();
  // The drawing error comes first, then the one from End, then the one from RestoreState, so the
  // earliest cause is reported.
  if (result != kOk) return result;
  return ended_frame != kOk ? ended_frame : restored;
}

QRESULT DPageCanvasMgr::RenderWrapped(DPageLayoutInfo* layout, CanvasRecord* record) {
  (void)layout;
  DPDFScaleItem scale{100, 100, 0, 0};
  QRect page{};
  QRESULT result = GetPageSize(&record->key, &page);
  if (result != kOk) return result;
  ICanvas* canvas = record->canvas;
  const QRect& at = record->placement;
  // The negative offsets shift page coordinates so that the placement's corner falls on the canvas
  // origin.
  if ((result = render_->Begin(canvas, &at, -at.x, -at.y)) != kOk) return result;
  if ((result = canvas->SaveState()) != kOk) return result;
  result = canvas->SetClipRect(&page);
  if (result == kOk) result = render_->Clear(&page);
  if (result == kOk) result = canvas->SetTextAlign(kCanvasAlignTopLeft);
  while (result == kOk) {
    DPDFDisplayItem item{};
    if ((result = engine_->GetNextLayoutItem(&record->key, &item)) != kOk) break;
    if (item.kind == kItemEndOfPage) break;
    // Scale items draw nothing. They set the canvas scale and are remembered, because DrawItem
    // needs the scale in force for the items that follow.
    if (item.kind == kItemScale) {
      result = canvas->SetScale(item.scale.numerator, item.scale.denominator);
      scale = item.scale;
    } else {
      result = render_->DrawItem(&item, &scale);
    }
  }
  // On an error or with too little memory left, the engine gives memory back and the canvas is
  // cleared, so the user sees an empty page and not a partial one.
  if (result != kOk || AvailableMemory() < kRenderFloor) {
    engine_->OnLowMemory(1);
    GetPageSize(&record->key, &page);
    render_->Clear(&page);
  }
  render_->End(&page);
  canvas->RestoreState();
  // Drawing errors end in the cleared page above and are not passed on; only failures before the
  // drawing starts reach the caller.
  return kOk;
}

}  // namespace pdf
