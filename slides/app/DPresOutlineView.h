// The outline view: the text of every slide as one scrolling text (slide-number lines, titles
// and body paragraphs) in a single pane that fills the view.  Going to a slide moves the pane's
// top to that slide's first entry.
#pragma once

#include "slides/app/DTextViewSupport.h"

namespace slides {

class DWindow;

// Before ShowSlide has built the pane, painting and pointer calls return kOk and do nothing, while
// GoToSlide and MoveByKey return lnViewErrInvalidParam.
class DPresOutlineView : public DTextEditView {
 public:
  DPresOutlineView() = default;

  QRESULT Attach(IModel* model, const QRect& view, const QRect& text, DViewContext* context,
                 DPowerPointFlattener* slide_text, DPowerPointFlattener* notes,
                 DPictureCache* pictures, uint32_t slide) override;
  QRESULT SetTextBounds(const QRect& rect) override;
  QRESULT SaveViewPosition(DViewPosition* position) override;
  QRESULT RestoreViewPosition(DViewPosition* position) override;
  uint32_t GetViewMode() override { return kViewModeOutline; }
  uint32_t GetCurrentSlide() override;
  // Answers 1 for both directions without looking at the slide count, so it is no bounds check;
  // MoveByKey compares with the count itself.
  uint8_t HasNeighbour(uint8_t) override { return 1; }
  QRESULT GoToSlide(uint32_t slide) override;
  // Discards the current pane and lays out a new one; GoToSlide is the lighter call once a pane
  // exists.
  QRESULT ShowSlide(uint32_t slide) override;
  QRESULT Paint(const QRect& rect) override;
  QRESULT ScrollStep(uint32_t kind, int32_t scrollbar) override;
  QRESULT Scroll(uint32_t kind, int32_t scrollbar) override;
  QRESULT ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) override;
  QRESULT ScrollBy(uint32_t kind, int32_t amount) override;
  QRESULT PointerDown(DCanvasPoint point, uint8_t* handled) override;
  QRESULT PointerUp(DCanvasPoint point, uint8_t* handled) override;
  QRESULT PointerMove(DCanvasPoint point, uint8_t* handled) override;
  QRESULT QueryPoint(DCanvasPoint point) override;
  QRESULT PageDown(uint8_t* at_end, int32_t value) override;
  QRESULT ScrollThrough() override;
  QRESULT MoveByKey(uint32_t kind, int32_t flags) override;
  QRESULT SetAlignment(uint8_t horizontal, uint8_t vertical) override;
  QRESULT OnDataRedraw() override;
  QRESULT OnDataChange(const DPowerPointDataChangeMessage* change,
                       const DTextChange* range) override;
  QRESULT OnSelectionChange(const DSelectionChangeMessage* change, uint32_t offset) override;
  QRESULT OnCursorChange(int16_t slide, int16_t block, uint32_t offset) override;
  ~DPresOutlineView() override;

  // The view keeps ownership. ShowSlide deletes and replaces the pane, so a pointer held across
  // that call dangles.
  DWindow* GetPane() const { return pane_; }

 private:
  // Accepts the value that stands for no scroll bar, or a bar belonging to this pane.
  QRESULT CheckScrollBar(int32_t scrollbar) const;

  // Owned; null until the first ShowSlide, and again if allocating a new pane fails there.
  DWindow* pane_ = nullptr;
};

}  // namespace slides
