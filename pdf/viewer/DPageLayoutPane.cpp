/*
 * Shows one page in a pane that can be zoomed, scrolled and dragged. The view key says what is
 * shown, while scroll, origin and visible size say, for either axis, which part of the page
 * appears and where. Messages change the key first and then have the viewport worked out from the
 * page size that the canvas manager reports for that key. Drawing passes key and viewport to the
 * manager, fills the margins around the page and remembers the key, whose zoom is the base for
 * rescaling the scroll position later. Init must succeed before messages or drawing can work.
 */
#include "pdf/viewer/DPageLayoutPane.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "pdf/viewer/DPageCanvasMgr.h"
#include "pdf/viewer/PDFViewerErrors.h"
#include "pdf/viewer/ViewerMessages.h"

namespace pdf {

// The margin also sets the scroll step: a scale_ of 2 gives a margin of 10 and a step of 11 in
// Scroll.
DPageLayoutPane::DPageLayoutPane() { margin_ = 5 * scale_; }

// The pane leaves the registry first, so no message can reach it while its canvases are being torn
// down.
DPageLayoutPane::~DPageLayoutPane() {
  if (registered_ && registry_ != nullptr) registry_->Remove(kViewChannel, this);
  if (canvases_ != nullptr) {
    canvases_->ReleaseCanvases();
    delete canvases_;
  }
}

QRESULT DPageLayoutPane::Init(IQrnClassFactory* factory, ICanvas* canvas,
                              DListenerRegistry* registry, IPageEngine* engine,
                              const QRect* rect) {
  if (rect == nullptr) return generalErrInvalidParameter;
  if (canvases_ == nullptr) {
    canvases_ = new (std::nothrow) DPageCanvasMgr();
    if (canvases_ == nullptr) return generalErrMemoryError;
    QRESULT result = canvases_->Init(factory, registry, 0, engine);
    if (result != kOk) return result;
  }
  // A provisional viewport at the top left margin. UpdateViewport replaces it once a message has
  // chosen a page or zoom.
  origin_x_ = rect->x + margin_;
  origin_y_ = rect->y + margin_;
  visible_width_ = rect->width - margin_;
  visible_height_ = rect->height - margin_;
  scroll_x_ = scroll_y_ = 0;
  anchor_x_ = anchor_y_ = 0;
  fit_screen_ = fit_width_ = 0;
  QRESULT result = InitPane(factory, canvas, registry, rect);
  if (result != kOk) return result;
  if ((result = registry->Add(kViewChannel, this)) != kOk) return result;
  // Set only after Add succeeded, so the destructor removes just what was registered.
  registered_ = 1;
  return kOk;
}

// Measures the page for key_ as it stands now, so a caller must change the key before asking. On
// failure the outputs are left untouched.
QRESULT DPageLayoutPane::PageSize(int32_t* width, int32_t* height) {
  if (canvases_ == nullptr) return generalErrNotInitialized;
  QRect size{};
  QRESULT result = canvases_->GetPageSize(&key_, &size);
  if (result != kOk) return result;
  *width = size.width;
  *height = size.height;
  return kOk;
}

// Measures the page at 100 percent, so that pane size * 100 / page size is directly the zoom. If
// the page or pane has no area, the zoom stays at 100.
QRESULT DPageLayoutPane::FitZoom() {
  key_.zoom = 100;
  int32_t page_width = 0;
  int32_t page_height = 0;
  QRESULT result = PageSize(&page_width, &page_height);
  if (result != kOk) return result;
  if (page_width <= 0 || page_height <= 0 || rect_.width <= 0 || rect_.height <= 0) return kOk;
  int64_t zoom = 0;
  if (fit_width_) {
    zoom = int64_t{rect_.width} * 100 / page_width;
  } else if (static_cast<float>(rect_.height) / static_cast<float>(rect_.width) >
             static_cast<float>(page_height) / static_cast<float>(page_width)) {
    zoom = int64_t{rect_.width} * 100 / page_width;
  } else {
    // The pane is relatively wider than the page, so height is the limit. For a 600 x 800 page in
    // a 240 x 300 pane this gives 300 * 100 / 800 = 37, rounded down, before clamping; fitting the
    // width would give 40 and a page 320 high.
    zoom = int64_t{rect_.height} * 100 / page_height;
  }
  key_.zoom = static_cast<uint32_t>(std::clamp<int64_t>(zoom, kMinZoom, kMaxZoom));
  return kOk;
}

// Works out origin, scroll and visible size for the current key and pane. kReset goes to the
// page's start; kKeep holds the position. A last drawn zoom of zero means that nothing has been
// drawn yet, so there is no ratio to scale by and the start is used as well.
QRESULT DPageLayoutPane::UpdateViewport(Viewport how) {
  int32_t page_width = 0;
  int32_t page_height = 0;
  QRESULT result = PageSize(&page_width, &page_height);
  if (result != kOk) return result;
  const int32_t x = rect_.x;
  const int32_t y = rect_.y;
  const int32_t width = rect_.width;
  const int32_t height = rect_.height;
  const uint32_t previous = last_key_.zoom;
  if (how == Viewport::kReset || previous == 0) {
    scroll_x_ = scroll_y_ = 0;
    anchor_x_ = anchor_y_ = 0;
    origin_x_ = x + margin_;
    origin_y_ = y + margin_;
    visible_width_ = page_width <= width ? page_width : width - margin_;
    visible_height_ = page_height <= height ? page_height : height - margin_;
  } else {
    // One axis: the scroll position follows the zoom, the visible part stops at the page's
    // end with a margin beyond it.
    auto keep = [&](int32_t start, int32_t size, int32_t page, int32_t* scroll, int32_t* origin,
                    int32_t* visible) {
      *origin = start + (*scroll == 0 ? margin_ : 0);
      // Going from zoom 100 to 150 turns scroll 40 into 60. At the far end, with page 500, pane
      // 240, margin 5 and scroll 300 at an unchanged zoom, scroll is pulled back to 505 - 240 =
      // 265 and 235 pixels stay visible, leaving 5 for the margin. At scroll 262 the margin is
      // only partly in view: scroll stays and visible shrinks to 238.
      if (page > size) {
        *scroll = static_cast<int32_t>(int64_t{key_.zoom} * *scroll / previous);
        *visible = size - *origin + start;
        if (*visible + *scroll >= page) {
          if (*scroll + size >= page + margin_) {
            *scroll = page + margin_ - *visible;
            *visible = page - *scroll;
          } else if (*visible + *scroll > page) {
            *visible = page - *scroll;
          }
        }
      } else {
        *scroll = 0;
        *visible = page;
        *origin = start + margin_;
      }
    };
    keep(x, width, page_width, &scroll_x_, &origin_x_, &visible_width_);
    keep(y, height, page_height, &scroll_y_, &origin_y_, &visible_height_);
  }
  // A page that fits the pane is centred in it, one exactly as wide (fit width) or as high
  // included: at the margin its far edge would be off the pane.
  if (page_width <= width) origin_x_ = x + (width - page_width) / 2;
  if (page_height <= height) origin_y_ = y + (height - page_height) / 2;
  return kOk;
}

// Each handled message updates key_ before FitZoom or UpdateViewport runs, because both measure
// the page through it. Nothing is drawn here. Other channels and unknown types are answered with
// kOk.
QRESULT DPageLayoutPane::Receive(uint32_t channel, IMessage* message) {
  if (channel != kViewChannel || message == nullptr) return kOk;
  QRESULT result = kOk;
  switch (message->GetType()) {
    case kMessageGoToPage:
      key_.page = static_cast<DGoToPageMessage*>(message)->page & 0xFFFF;
      // The new page may differ in size, so an active fit mode needs its zoom computed afresh.
      if ((fit_width_ || fit_screen_) && (result = FitZoom()) != kOk) return result;
      return UpdateViewport(Viewport::kReset);
    case kMessagePageZoom:
      key_.zoom = static_cast<DPageZoomMessage*>(message)->zoom & 0xFF;
      // Zero can't be a real zoom, because UpdateViewport reads it in last_key_ as nothing drawn
      // yet.
      if (key_.zoom == 0) key_.zoom = kMinZoom;
      // A zoom chosen by number ends both fit modes; otherwise the next page change would replace
      // it.
      fit_width_ = fit_screen_ = 0;
      return UpdateViewport(Viewport::kKeep);
    case kMessageZoomToWidth:
      fit_width_ = 1;
      fit_screen_ = 0;
      if ((result = FitZoom()) != kOk) return result;
      return UpdateViewport(Viewport::kKeep);
    case kMessageZoomToScreen:
      fit_screen_ = 1;
      // FitZoom looks at fit_width_ first, so leaving it set would override the fit to screen.
      fit_width_ = 0;
      if ((result = FitZoom()) != kOk) return result;
      return UpdateViewport(Viewport::kReset);
    case kMessageSetViewMode: {
      auto* mode = static_cast<DSetViewModeMessage*>(message);
      key_.mode = mode->mode;
      // The wrap width, sizes and thresholds are taken over for word wrap alone; switching to
      // another mode leaves the earlier values in the key.
      if (mode->mode == kViewModeWordWrap) {
        key_.width = mode->width & 0xFFFF;
        key_.small_size = mode->small_size;
        key_.normal_size = mode->normal_size;
        key_.large_size = mode->large_size;
        key_.small_threshold = mode->small_threshold;
        key_.large_threshold = mode->large_threshold;
      }
      return UpdateViewport(Viewport::kReset);
    }
    case kMessageWordWrapZoom: {
      auto* zoom = static_cast<DWordWrapZoomMessage*>(message);
      key_.small_size = zoom->small_size;
      key_.normal_size = zoom->normal_size;
      key_.large_size = zoom->large_size;
      return UpdateViewport(Viewport::kKeep);
    }
    default:
      return kOk;
  }
}

// Moves by one step and reports the page edge only if the view was already there before the call.
// With step 6, scrolling up from 3 stops at 0 and succeeds; the next call returns
// pdfViewerErrAtPageEdge.
QRESULT DPageLayoutPane::Scroll(uint32_t direction, uint32_t) {
  const int32_t step = margin_ + 1;
  int32_t page_width = 0;
  int32_t page_height = 0;
  QRESULT result = PageSize(&page_width, &page_height);
  if (result != kOk) return result;
  const bool at_top = scroll_y_ == 0;
  const bool bottom_reached = scroll_y_ + rect_.height >= margin_ + page_height;
  const bool at_left = scroll_x_ == 0;
  const bool right_reached = scroll_x_ + rect_.width >= margin_ + page_width;
  switch (direction) {
    case kScrollUp:
      if (page_height < rect_.height) return pdfViewerErrAtPageEdge;
      scroll_y_ -= step;
      if (scroll_y_ < 0) {
        scroll_y_ = 0;
        if (at_top) return pdfViewerErrAtPageEdge;
      }
      break;
    case kScrollDown:
      if (page_height < rect_.height) return pdfViewerErrAtPageEdge;
      if (scroll_y_ + step + visible_height_ > margin_ + page_height && bottom_reached) {
        return pdfViewerErrAtPageEdge;
      }
      // May overshoot, as UpdateViewport pulls it back. With page 500, pane 240 and margin 5, a
      // step from 262 gives 268, which becomes 265; there bottom_reached holds and the next step
      // is refused.
      scroll_y_ += step;
      break;
    case kScrollLeft:
      if (page_width <= rect_.width) return pdfViewerErrAtPageEdge;
      scroll_x_ -= step;
      if (scroll_x_ < 0) {
        scroll_x_ = 0;
        if (at_left) return pdfViewerErrAtPageEdge;
      }
      break;
    case kScrollRight:
      if (page_width <= rect_.width) return pdfViewerErrAtPageEdge;
      if (scroll_x_ + step + visible_width_ > page_width && right_reached) {
        return pdfViewerErrAtPageEdge;
      }
      scroll_x_ += step;
      break;
    default:
      return generalErrInvalidParameter;
  }
  return UpdateViewport(Viewport::kKeep);
}

// Starts a drag only inside the pane, whose right and bottom borders are exclusive. Outside it
// handled keeps the caller's value.
QRESULT DPageLayoutPane::OnPenDown(uintptr_t, uintptr_t, uintptr_t, const QPoint* point,
                                   uint8_t* handled) {
  if (point == nullptr || handled == nullptr) return generalErrInvalidParameter;
  if (point->x >= rect_.x && point->x < rect_.x + rect_.width && point->y >= rect_.y &&
      point->y < rect_.y + rect_.height) {
    pen_down_ = 1;
    anchor_x_ = point->x;
    anchor_y_ = point->y;
    *handled = 1;
  }
  return kOk;
}

QRESULT DPageLayoutPane::OnPenUp(uintptr_t, uintptr_t, uintptr_t, const QPoint*,
                                 uint8_t* handled) {
  if (handled == nullptr) return generalErrInvalidParameter;
  // A drag begun in this pane is claimed wherever the pen is lifted.
  if (pen_down_) *handled = 1;
  pen_down_ = 0;
  anchor_x_ = anchor_y_ = 0;
  return kOk;
}

void DPageLayoutPane::DragAxis(int32_t delta, int32_t start, int32_t size, int32_t page,
                               int32_t* scroll, int32_t* origin, int32_t* visible) const {
  // A page that fits along this axis keeps its centred position.
  if (page <= size) return;
  // Pulling towards the page's start uses up the scroll first and then uncovers the margin. With
  // start 0, margin 5 and scroll 10, a delta of 4 leaves scroll 6, while 20 leaves scroll 0 and
  // origin 5.
  if (delta > 0) {
    *scroll -= delta;
    if (*scroll <= 0) {
      *scroll = 0;
      *origin = std::min(*origin + delta, start + margin_);
    } else {
      *origin = start;
    }
  } else if (delta < 0) {
    // In the other direction the margin is covered first: from origin 5, a delta of -20 gives
    // origin 0 with scroll unchanged. The remainder of that move is dropped, and the next one
    // scrolls.
    if (*origin > start) {
      *origin = std::max(*origin + delta, start);
    } else {
      *scroll = std::min(*scroll - delta, page + margin_ - size);
      if (*scroll < 0) *scroll = 0;
    }
  }
  *visible = size - (*origin - start);
  if (page - *scroll < *visible) *visible = page - *scroll;
}

QRESULT DPageLayoutPane::OnPenMove(uintptr_t, uintptr_t, uintptr_t, const QPoint* point,
                                   uint8_t* handled) {
  if (handled == nullptr || point == nullptr) return generalErrInvalidParameter;
  if (!pen_down_) return kOk;
  *handled = 1;
  int32_t page_width = 0;
  int32_t page_height = 0;
  QRESULT result = PageSize(&page_width, &page_height);
  if (result != kOk) return result;
  DragAxis(point->x - anchor_x_, rect_.x, rect_.width, page_width, &scroll_x_, &origin_x_,
           &visible_width_);
  DragAxis(point->y - anchor_y_, rect_.y, rect_.height, page_height, &scroll_y_, &origin_y_,
           &visible_height_);
  // The anchor follows the pen, so the next move measures its delta from here and not from where
  // the drag began.
  anchor_x_ = point->x;
  anchor_y_ = point->y;
  return kOk;
}

// Draw computes its bands without checking them and relies on empty or negative ones being skipped
// here, such as the top band when the page starts at the pane's edge.
void DPageLayoutPane::FillBand(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  QRect band{x, y, width, height};
  canvas_->FillRect(&band, 0);
}

QRESULT DPageLayoutPane::Draw(const QRect* rect) {
  if (canvases_ == nullptr || canvas_ == nullptr) return generalErrNotInitialized;
  int32_t width_before = 0;
  int32_t height_before = 0;
  QRESULT result = PageSize(&width_before, &height_before);
  if (result != kOk) return result;
  QRect visible{scroll_x_, scroll_y_, visible_width_, visible_height_};
  QPoint origin{origin_x_, origin_y_};
  if ((result = canvases_->DrawView(&key_, canvas_, &visible, &origin)) != kOk) return result;
  int32_t page_width = 0;
  int32_t page_height = 0;
  if ((result = PageSize(&page_width, &page_height)) != kOk) return result;
  // The page size reported after DrawView can differ from the one the viewport was built for, so
  // the viewport is worked out again before the margins are filled from it.
  if (page_width != width_before || page_height != height_before) {
    if ((result = UpdateViewport(Viewport::kKeep)) != kOk) return result;
  }
  // The error returns all lie above this point, so the saved state is always restored. The clip
  // limits just the margin fill, as the page has already been drawn.
  canvas_->SaveState();
  QRect clip = rect != nullptr ? *rect : rect_;
  canvas_->SetClipRect(&clip);
  canvas_->SetForeColor(&kMarginColour);
  const int32_t x = rect_.x;
  const int32_t y = rect_.y;
  FillBand(x, y, rect_.width, origin_y_ - y);
  FillBand(x, y, origin_x_ - x, rect_.height);
  // A 200 wide page centred in a 240 wide pane starts at 20, so the right band begins at 220 and
  // is 20 wide. For a larger page the band follows the page's end: at scroll 265 of 500 it begins
  // at 235.
  if (page_width < rect_.width) {
    FillBand(origin_x_ + page_width, y, x + rect_.width - origin_x_ - page_width, rect_.height);
  } else {
    FillBand(x - scroll_x_ + page_width, y, margin_, rect_.height);
  }
  if (page_height < rect_.height) {
    FillBand(x, origin_y_ + page_height, rect_.width, y + rect_.height - origin_y_ - page_height);
  } else {
    FillBand(x, y - scroll_y_ + page_height, rect_.width, margin_);
  }
  canvas_->RestoreState();
  // Recorded only after a complete draw, as UpdateViewport scales the scroll position from the
  // zoom last shown.
  last_key_ = key_;
  return kOk;
}

QRESULT DPageLayoutPane::SetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  QRESULT result = DPane::SetRect(x, y, width, height);
  // Before Init there is no page to measure, so just the rectangle is stored.
  if (result != kOk || canvases_ == nullptr || factory_ == nullptr) return result;
  anchor_x_ = anchor_y_ = 0;
  return UpdateViewport(Viewport::kKeep);
}

QRESULT DPageLayoutPane::GetScrollPosition(int32_t* x, int32_t* y) const {
  if (x == nullptr || y == nullptr) return generalErrInvalidParameter;
  *x = scroll_x_;
  *y = scroll_y_;
  return kOk;
}

QRESULT DPageLayoutPane::SetScrollPosition(int32_t x, int32_t y) {
  if (x < 0 || y < 0) return generalErrInvalidParameter;
  scroll_x_ = x;
  scroll_y_ = y;
  // Lets a position be restored before the first draw: with the last zoom at zero UpdateViewport
  // would go back to the start, whereas equal zooms give a ratio of one. Positions beyond the
  // page's end are cut back there.
  if (last_key_.zoom == 0) last_key_.zoom = key_.zoom;
  return UpdateViewport(Viewport::kKeep);
}

}  // namespace pdf
