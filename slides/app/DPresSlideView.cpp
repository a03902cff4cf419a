// The slide view: the slide rendered into a canvas of the slide picture's size, copied into
// the window with the margins filled; paging by keys and by scrolling past a slide's ends,
// panning with the stylus.
#include "slides/app/DPresSlideView.h"

#include <algorithm>
#include <new>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnFontManager.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPictureCache.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {
namespace {

constexpr QColor kMarginColour = {0, 155, 154, 179};

// Nulling the pointer lets the same member be released again later, or filled anew, without a
// second Release on the old object.
template <class T>
void ReleaseInto(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

// The upper limit of a scroll offset: how far the picture reaches past the view.
int32_t ScrollLimit(int32_t picture, int32_t view) { return std::max(0, picture - view); }

// Inside the view rectangle, its borders included.
uint8_t Inside(const QRect& view, DCanvasPoint point) {
  return point.x >= view.x && int64_t{point.x} <= int64_t{view.x} + view.width &&
         point.y >= view.y && int64_t{point.y} <= int64_t{view.y} + view.height;
}

}  // namespace

uint32_t DPresSlideView::Release() {
  // The count is copied because the member no longer exists after the delete.
  uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

DPresSlideView::~DPresSlideView() {
  ReleaseInto(&slide_canvas_);
  ReleaseInto(&window_canvas_);
  // The renderer goes before the pictures, slide, fonts and model that RenderSlide attached it to.
  delete renderer_;
  renderer_ = nullptr;
  if (pictures_ != nullptr) pictures_->Release();
  pictures_ = nullptr;
  ReleaseInto(&slide_);
  ReleaseInto(&fonts_);
  ReleaseInto(&model_);
}

DCanvasManager* DPresSlideView::CanvasManager() const {
  if (context_ == nullptr || context_->platform == nullptr) return nullptr;
  return context_->platform->GetCanvasManager();
}

QRESULT DPresSlideView::Attach(IModel* model, const QRect& view, const QRect&,
                               DViewContext* context, DPowerPointFlattener*,
                               DPowerPointFlattener*, DPictureCache* pictures, uint32_t slide) {
  if (model == nullptr || pictures == nullptr) return generalErrNULLPointer;
  // The new reference is taken before the old one is dropped, so attaching the same model again
  // cannot destroy it in between. The pictures below follow the same order.
  model->AddRef();
  ReleaseInto(&model_);
  model_ = model;
  current_slide_ = slide;
  pictures->AddRef();
  if (pictures_ != nullptr) pictures_->Release();
  pictures_ = pictures;
  context_ = context;
  view_ = view;
  DCanvasManager* canvases = CanvasManager();
  if (canvases == nullptr) return generalErrNULLPointer;
  ReleaseInto(&fonts_);
  return canvases->GetFontManager(&fonts_);
}

// An empty rectangle is refused before anything changes. Moving or resizing along one axis resets
// the scroll of that axis only. The window canvas has the view's size, so it is dropped, and Paint
// draws nothing until the slide has been rendered again.
QRESULT DPresSlideView::SetBounds(const QRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return lnViewErrInvalidParam;
  if (rect.x != view_.x || rect.width != view_.width) scroll_x_ = 0;
  if (rect.y != view_.y || rect.height != view_.height) scroll_y_ = 0;
  view_ = rect;
  rendered_ = 0;
  ReleaseInto(&window_canvas_);
  return kOk;
}

QRESULT DPresSlideView::SaveViewPosition(DViewPosition* position) {
  if (position == nullptr) return generalErrNULLPointer;
  position->SetMode(kViewModeSlide);
  position->SetSlide(current_slide_);
  position->SetValuePair(scroll_x_, scroll_y_);
  return kOk;
}

// Only the offsets are restored, not the slide. Their upper limit depends on the picture's size,
// so VisiblePart applies it when painting.
QRESULT DPresSlideView::RestoreViewPosition(DViewPosition* position) {
  if (position == nullptr) return generalErrNULLPointer;
  position->GetValuePair(&scroll_x_, &scroll_y_);
  // A position kept by another view, or none, holds the unset pattern: the slide's top left.
  if (scroll_x_ < 0 || scroll_x_ == int32_t(kViewUnset)) scroll_x_ = 0;
  if (scroll_y_ < 0 || scroll_y_ == int32_t(kViewUnset)) scroll_y_ = 0;
  return kOk;
}

uint8_t DPresSlideView::HasNeighbour(uint8_t forward) {
  int16_t count = 0;
  if (model_ == nullptr || model_->GetSlideCount(&count) != kOk) return 0;
  // The signed 64-bit comparison matters for an empty presentation: 0 < -1 is false, where
  // unsigned arithmetic would wrap and report a next slide.
  if (forward) return int64_t{current_slide_} < int64_t{count} - 1;
  return current_slide_ > 0;
}

// Puts a caret at the start of block 0, or on the whole slide when no text block is of another
// type than title, centre title or other. A slide with an unset id keeps block 0.
QRESULT DPresSlideView::SelectSlide(uint32_t index) {
  int32_t id = 0;
  QRESULT rc = model_->GetSlideIdAt(index, &id);
  if (rc != kOk) return rc;
  DPresSelection selection;
  selection.anchor_slide = selection.active_slide = int16_t(index);
  selection.anchor_block = selection.active_block = 0;
  selection.anchor_offset = selection.active_offset = 0;
  if (uint32_t(id) != kViewUnset) {
    ISlide* slide = nullptr;
    rc = model_->GetSlide(id, &slide);
    if (rc != kOk) return rc;
    int32_t blocks = 0;
    rc = slide->GetTextBlockCount(&blocks);
    int32_t plain = 0;
    for (int32_t m = 0; rc == kOk && m < blocks; ++m) {
      int32_t type = 0;
      rc = slide->GetTextType(uint32_t(m), &type);
      if (type == kTextTypeTitle || type == kTextTypeCentreTitle || type == kTextTypeOther) ++plain;
    }
    // Released before rc is tested, so the reference is also dropped when reading a block failed.
    slide->Release();
    if (rc != kOk) return rc;
    // A title with one body block gives 1 of 2 and keeps block 0; a slide without text gives 0 of
    // 0 and also selects the whole slide.
    if (plain == blocks) selection.anchor_block = selection.active_block = kWholeSlideBlock;
  }
  return model_->SetSelection(selection);
}

// The selection is set first; if that fails, the picture and the current slide stay as they were.
QRESULT DPresSlideView::ShowSlide(uint32_t index) {
  if (model_ == nullptr) return generalErrNULLPointer;
  QRESULT rc = SelectSlide(index);
  if (rc == kOk) rc = RenderSlide(index);
  return rc;
}

// Leaves the selection alone. With again set, the held slide is dropped so that RenderSlide
// fetches it from the model anew; otherwise an existing picture of the right size may be reused.
QRESULT DPresSlideView::Redraw(uint32_t index, uint8_t again) {
  if (model_ == nullptr) return generalErrNULLPointer;
  if (again) {
    rendered_ = 0;
    ReleaseInto(&slide_);
  }
  return RenderSlide(index);
}

QRESULT DPresSlideView::RenderSlide(uint32_t index) {
  DCanvasManager* canvases = CanvasManager();
  if (canvases == nullptr) return generalErrNULLPointer;
  int32_t id = 0;
  QRESULT rc = model_->GetSlideIdAt(index, &id);
  if (rc != kOk) return rc;
  // The slide is recognised by its id, not its index, so a slide that has only changed its place
  // in the order is not fetched again.
  if (slide_ == nullptr || id != slide_id_) {
    rendered_ = 0;
    ReleaseInto(&slide_);
    rc = model_->GetSlide(id, &slide_);
    if (rc != kOk) return rc;
    slide_id_ = id;
    if (renderer_ == nullptr) {
      renderer_ = new (std::nothrow) DPowerPointSlideRendering();
      if (renderer_ == nullptr) return generalErrMemoryError;
    }
    rc = renderer_->Attach(fonts_, context_->platform, pictures_, model_, slide_);
    if (rc != kOk) return rc;
  }
  current_slide_ = index;
  int32_t width = 0;
  int32_t height = 0;
  rc = canvases->GetFitSize(&width, &height);
  if (rc != kOk) return rc;
  // An unchanged slide at an unchanged size needs no drawing. SetBounds clears rendered_, so this
  // return is not taken while the window canvas it dropped is still to be replaced.
  if (rendered_ && width == picture_width_ && height == picture_height_) return kOk;
  rendered_ = 0;
  // The old picture is given up before a new canvas is requested, so the view does not hold two at
  // once. Should a later step fail, rendered_ stays 0 and Paint skips.
  ReleaseInto(&slide_canvas_);
  if (window_canvas_ == nullptr) {
    rc = canvases->GetCanvas(&window_canvas_, 1, view_.width, view_.height);
    if (rc != kOk) return rc;
  }
  // A picture that shrinks in either direction starts again at its top left; one that grows keeps
  // its offsets.
  if (width < picture_width_ || height < picture_height_) scroll_x_ = scroll_y_ = 0;
  picture_width_ = width;
  picture_height_ = height;
  rc = canvases->GetCanvas(&slide_canvas_, 0, width, height);
  if (rc == kOk) rc = renderer_->SetCanvas(slide_canvas_, uint16_t(width), uint16_t(height));
  if (rc == kOk) rc = renderer_->Draw();
  if (rc != kOk) return rc;
  rendered_ = 1;
  ++render_count_;
  return kOk;
}

// Clamps the offsets to the picture and finds what to copy where. A picture 400 wide in a view of
// 240 allows offsets 0 to 160 and fills the width; one 200 wide is copied whole, 20 in from the
// left edge.
void DPresSlideView::VisiblePart(QRect* source, DCanvasPoint* destination) {
  scroll_x_ = std::clamp(scroll_x_, 0, ScrollLimit(picture_width_, view_.width));
  scroll_y_ = std::clamp(scroll_y_, 0, ScrollLimit(picture_height_, view_.height));
  source->x = scroll_x_;
  source->y = scroll_y_;
  source->width = std::min(picture_width_, view_.width);
  source->height = std::min(picture_height_, view_.height);
  destination->x = view_.x + (view_.width - source->width) / 2;
  destination->y = view_.y + (view_.height - source->height) / 2;
}

QRESULT DPresSlideView::Paint(const QRect&) {
  if (!rendered_ || window_canvas_ == nullptr || slide_canvas_ == nullptr) return kOk;
  QRect source{};
  DCanvasPoint at{};
  VisiblePart(&source, &at);
  QRESULT rc = window_canvas_->SetForeColor(&kMarginColour);
  const int32_t right = view_.x + view_.width;
  const int32_t bottom = view_.y + view_.height;
  // Strips above, below, left and right of the picture. The side strips are only as high as the
  // picture, so they do not overlap the other two. A picture 180 high in a view of 300 leaves 60
  // above and 60 below; strips without area are skipped.
  const QRect margins[] = {
      {view_.x, view_.y, view_.width, at.y - view_.y},
      {view_.x, at.y + source.height, view_.width, bottom - (at.y + source.height)},
      {view_.x, at.y, at.x - view_.x, source.height},
      {at.x + source.width, at.y, right - (at.x + source.width), source.height},
  };
  for (const QRect& margin : margins) {
    if (rc == kOk && margin.width > 0 && margin.height > 0) rc = window_canvas_->FillRect(&margin, 0);
  }
  const QPoint destination{at.x, at.y};
  if (rc == kOk) rc = window_canvas_->BlitFrom(slide_canvas_, &source, &destination);
  return rc;
}

// Changes the offsets, and at a slide's end the slide, but leaves copying to the window to Paint.
// With a picture 500 high, a view of 300 and a step of 150, scrolling down goes 0, 150, 200 and
// then to the next slide, so the last part is shown before the slide changes.
QRESULT DPresSlideView::Scroll(uint32_t kind, int32_t) {
  DCanvasManager* canvases = CanvasManager();
  if (canvases == nullptr) return generalErrNULLPointer;
  const bool vertical = kind == kScrollUp || kind == kScrollDown;
  int32_t step = vertical ? canvases->Metrics().scrollStepY : canvases->Metrics().scrollStepX;
  // A step of 0 in the metrics means half the view.
  if (step == 0) step = (vertical ? view_.height : view_.width) / 2;
  if (kind == kScrollLeft || kind == kScrollRight) {
    const int32_t moved = scroll_x_ + (kind == kScrollLeft ? -step : step);
    scroll_x_ = std::clamp(moved, 0, ScrollLimit(picture_width_, view_.width));
    return kOk;
  }
  if (kind != kScrollUp && kind != kScrollDown) return kOk;
  const int32_t limit = ScrollLimit(picture_height_, view_.height);
  if (kind == kScrollDown) {
    // A picture that fits the view has limit 0, so each scroll down moves a slide on. The last
    // slide stays at its bottom.
    if (scroll_y_ >= limit) {
      scroll_y_ = limit;
      if (!HasNeighbour(1)) return kOk;
      scroll_y_ = 0;
      return ShowSlide(current_slide_ + 1);
    }
    scroll_y_ = std::min(scroll_y_ + step, limit);
    return kOk;
  }
  if (scroll_y_ <= 0) {
    scroll_y_ = 0;
    if (!HasNeighbour(0)) return kOk;
    QRESULT rc = ShowSlide(current_slide_ - 1);
    // Computed after ShowSlide because the limit depends on the picture height that call may have
    // changed; the previous slide then opens at its bottom.
    scroll_y_ = ScrollLimit(picture_height_, view_.height);
    return rc;
  }
  scroll_y_ = std::max(scroll_y_ - step, 0);
  return kOk;
}

// This call and the three after it change nothing and report an error code, which callers must
// expect from this view.
QRESULT DPresSlideView::ScrollToFraction(uint32_t, uint32_t) { return generalErrNotImplemented; }
QRESULT DPresSlideView::ScrollThrough() { return generalErrNotImplemented; }
QRESULT DPresSlideView::OnDataRedraw() { return generalErrNotImplemented; }
QRESULT DPresSlideView::OnDataChange(const DPowerPointDataChangeMessage*, const DTextChange*) {
  return generalErrNotImplemented;
}

// The offsets move against dx and dy, so the picture follows the pointer. A step that would pass 0
// is dropped whole: offset 5 with dx 8 stays 5. The far end is not checked here, as VisiblePart
// clamps it.
QRESULT DPresSlideView::ScrollByStep(int32_t dx, int32_t dy) {
  if (!rendered_) return kOk;
  if (picture_width_ > view_.width && scroll_x_ - dx >= 0) scroll_x_ -= dx;
  if (picture_height_ > view_.height && scroll_y_ - dy >= 0) scroll_y_ -= dy;
  return kOk;
}

QRESULT DPresSlideView::ScrollBy(uint32_t kind, int32_t amount) {
  switch (kind) {
    case 0:
    case 3: return ScrollByStep(0, amount);
    case 1: return ScrollByStep(0, -amount);
    case 2: return ScrollByStep(-amount, 0);
    default: return kOk;
  }
}

// Records where a pan starts, wherever the point lies; inside is optional and only reports whether
// it was in the view.
QRESULT DPresSlideView::PointerDown(DCanvasPoint point, uint8_t* inside) {
  pointer_x_ = point.x;
  pointer_y_ = point.y;
  if (inside != nullptr) *inside = Inside(view_, point);
  return kOk;
}

QRESULT DPresSlideView::PointerUp(DCanvasPoint point, uint8_t* inside) {
  // An x of -1 marks that no pan is under way, and PointerMove tests for it.
  pointer_x_ = pointer_y_ = -1;
  if (inside != nullptr) *inside = Inside(view_, point);
  return kOk;
}

QRESULT DPresSlideView::PointerMove(DCanvasPoint point, uint8_t* inside) {
  QRESULT rc = kOk;
  if (pointer_x_ != -1 && (point.x != pointer_x_ || point.y != pointer_y_)) {
    rc = ScrollByStep(point.x - pointer_x_, point.y - pointer_y_);
    // Keeping the last point makes each step relative to the previous move. From 100 to 90 gives
    // dx -10 and raises scroll_x_ by 10; without this update, later moves would count the same
    // distance again.
    pointer_x_ = point.x;
    pointer_y_ = point.y;
  }
  if (inside != nullptr) *inside = Inside(view_, point);
  return rc;
}

QRESULT DPresSlideView::PageDown(uint8_t* at_end, int32_t) {
  if (at_end == nullptr) return generalErrNULLPointer;
  if (!HasNeighbour(1)) {
    *at_end = 1;
    return kOk;
  }
  *at_end = 0;
  // Scroll ignores its second argument. It steps through the rest of the current slide before it
  // goes on to the next.
  return Scroll(kScrollDown, kViewOwnStep);
}

// Kinds 0 and 2 go to the previous slide, 1 and 3 to the next, whatever the scroll offset. At
// either end the call returns kOk without moving.
QRESULT DPresSlideView::MoveByKey(uint32_t kind, int32_t) {
  int16_t count = 0;
  QRESULT rc = model_ == nullptr ? generalErrNULLPointer : model_->GetSlideCount(&count);
  if (rc != kOk) return rc;
  // The test against the count also stops a current index that lies past the end of the
  // presentation.
  if ((kind == 0 || kind == 2) && current_slide_ > 0 && int64_t{current_slide_} < count) {
    return GoToSlide(current_slide_ - 1);
  }
  if ((kind == 1 || kind == 3) && int64_t{current_slide_} < int64_t{count} - 1) {
    return GoToSlide(current_slide_ + 1);
  }
  return kOk;
}

}  // namespace slides
