// The slide view: one whole slide drawn as a picture.  The slide is rendered into an
// off-screen canvas the size of the slide at the current zoom; the visible part is copied into
// the window and the margins filled.  It pages with the keys and by scrolling past a slide's
// ends, and pans with the stylus.
#pragma once

#include "slides/app/IPresEditView.h"

class ICanvas;
class IQrnFontManager;

namespace slides {

class DPowerPointSlideRendering;
class ISlide;

class DPresSlideView : public IPresEditView {
 public:
  DPresSlideView() = default;
  DPresSlideView(const DPresSlideView&) = delete;
  DPresSlideView& operator=(const DPresSlideView&) = delete;

  uint32_t AddRef() override { return ++ref_count_; }
  uint32_t Release() override;
  // A null model or picture cache: 0x07370003.
  QRESULT Attach(IModel* model, const QRect& view, const QRect& text, DViewContext* context,
                 DPowerPointFlattener* slide_text, DPowerPointFlattener* notes,
                 DPictureCache* pictures, uint32_t slide) override;
  // Width and height must be positive (0x07372A02).
  QRESULT SetBounds(const QRect& rect) override;
  QRESULT SetTextBounds(const QRect&) override { return kOk; }
  QRESULT SaveViewPosition(DViewPosition* position) override;
  QRESULT RestoreViewPosition(DViewPosition* position) override;
  uint32_t GetViewMode() override { return kViewModeSlide; }
  uint32_t GetCurrentSlide() override { return current_slide_; }
  uint8_t HasNeighbour(uint8_t forward) override;
  QRESULT GoToSlide(uint32_t slide) override { return ShowSlide(slide); }
  QRESULT ShowSlide(uint32_t slide) override;
  // Shows slide n and leaves the model's selection as it is: drawn afresh when `again` is set
  // (after an edit, an undo or a change of the slides), else only when its size changed.
  QRESULT Redraw(uint32_t slide, uint8_t again);
  QRESULT Paint(const QRect& rect) override;
  QRESULT ScrollStep(uint32_t kind, int32_t amount) override { return Scroll(kind, amount); }
  QRESULT Scroll(uint32_t kind, int32_t amount) override;
  QRESULT ScrollToFraction(uint32_t, uint32_t) override;
  QRESULT ScrollBy(uint32_t kind, int32_t amount) override;
  QRESULT PointerDown(DCanvasPoint point, uint8_t* inside) override;
  QRESULT PointerUp(DCanvasPoint point, uint8_t* inside) override;
  QRESULT PointerMove(DCanvasPoint point, uint8_t* inside) override;
  QRESULT QueryPoint(DCanvasPoint) override { return kOk; }
  QRESULT PageDown(uint8_t* at_end, int32_t value) override;
  QRESULT ScrollThrough() override;
  QRESULT MoveByKey(uint32_t kind, int32_t value) override;
  QRESULT SetAlignment(uint8_t, uint8_t) override { return kOk; }
  QRESULT OnDataRedraw() override;
  QRESULT OnDataChange(const DPowerPointDataChangeMessage*, const DTextChange*) override;
  QRESULT OnSelectionChange(const DSelectionChangeMessage*, uint32_t) override { return kOk; }
  QRESULT OnCursorChange(int16_t, int16_t, uint32_t) override { return kOk; }
  ~DPresSlideView() override;

  // What the tests look at: the scroll offsets within the slide picture, its size, and
  // whether the slide canvas holds the current slide.
  int32_t GetScrollX() const { return scroll_x_; }
  int32_t GetScrollY() const { return scroll_y_; }
  int32_t GetPictureWidth() const { return picture_width_; }
  int32_t GetPictureHeight() const { return picture_height_; }
  bool IsRendered() const { return rendered_ != 0; }
  uint32_t GetRenderCount() const { return render_count_; }

 private:
  DCanvasManager* CanvasManager() const;
  QRESULT SelectSlide(uint32_t slide);
  QRESULT RenderSlide(uint32_t slide);
  // The picture's visible part: source rectangle in the slide canvas and destination point.
  void VisiblePart(QRect* source, DCanvasPoint* destination);
  QRESULT ScrollByStep(int32_t dx, int32_t dy);

  uint32_t ref_count_ = 1;
  IModel* model_ = nullptr;
  IQrnFontManager* fonts_ = nullptr;
  DViewContext* context_ = nullptr;
  QRect view_ = {0, 0, 0, 0};
  uint32_t current_slide_ = 0;
  int32_t slide_id_ = 0;
  ISlide* slide_ = nullptr;
  int16_t zoom_ = 100;
  uint8_t rendered_ = 0;
  DPowerPointSlideRendering* renderer_ = nullptr;
  DPictureCache* pictures_ = nullptr;
  ICanvas* window_canvas_ = nullptr;
  ICanvas* slide_canvas_ = nullptr;
  int32_t scroll_x_ = 0;
  int32_t scroll_y_ = 0;
  int32_t pointer_x_ = -1;
  int32_t pointer_y_ = -1;
  int32_t picture_width_ = 0;
  int32_t picture_height_ = 0;
  uint32_t render_count_ = 0;
};

}  // namespace slides
