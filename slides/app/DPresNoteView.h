// The notes view: one slide at a time, its title line in a pane at the top, a black band, and
// its notes text in a pane below.  Line and page scrolls of the notes pane run on into the
// slide before or after when the notes cannot move further.
#pragma once

#include "slides/app/DTextViewSupport.h"

namespace slides {

class DWindow;

class DPresNoteView : public DTextEditView {
 public:
  DPresNoteView() = default;

  QRESULT Attach(IModel* model, const QRect& view, const QRect& text, DViewContext* context,
                 DPowerPointFlattener* slide_text, DPowerPointFlattener* notes,
                 DPictureCache* pictures, uint32_t slide) override;
  QRESULT SetTextBounds(const QRect& rect) override;
  QRESULT SaveViewPosition(DViewPosition* position) override;
  QRESULT RestoreViewPosition(DViewPosition* position) override;
  uint32_t GetViewMode() override { return kViewModeNotes; }
  uint32_t GetCurrentSlide() override { return current_slide_; }
  uint8_t HasNeighbour(uint8_t) override { return 1; }
  QRESULT GoToSlide(uint32_t slide) override { return ShowSlide(slide); }
  QRESULT ShowSlide(uint32_t slide) override;
  QRESULT Paint(const QRect& rect) override;
  // The second argument names the scroll bar that asks (0x7FFF7FFF: the keys).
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
  ~DPresNoteView() override;

  DWindow* GetTitlePane() const { return title_pane_; }
  DWindow* GetNotesPane() const { return notes_pane_; }

 private:
  // The pane of the selection: the notes pane for notes text, else the title pane.
  QRESULT SelectionPane(DWindow** pane, DPresSelection* selection);
  QRESULT PaneOfScrollBar(int32_t scrollbar, DWindow** pane);
  QRESULT RunOn(uint32_t kind);
  QRESULT ScrollPane(uint32_t kind, int32_t scrollbar, bool by_page);
  QRESULT TitleRange(uint32_t slide, uint32_t* start, uint32_t* end);
  QRESULT Pointer(int which, DCanvasPoint point, uint8_t* handled);

  DPowerPointFlattener* notes_ = nullptr;
  uint32_t current_slide_ = 0;
  DWindow* notes_pane_ = nullptr;
  DWindow* title_pane_ = nullptr;
};

}  // namespace slides
