// What the outline and notes views share: their base (the count, the model and the slide-text
// flattener, the context, the rectangles and the caret state, with attaching, bounds, the saved
// selection and release), the caret state's reset form, the caret put at the start of a block, a
// block's start in a flattener and the canvas manager's metrics worked out for the view less the
// scroll bar.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/IPresEditView.h"

namespace slides {

class DPowerPointFlattener;
class DViewPosition;
class DWindow;
class IModel;
class IScrollbarManager;
struct DViewContext;

void ResetCaretState(DCaretState* state);
// The model's selection made a caret at offset 0 of a block.
QRESULT SelectBlockStart(IModel* model, uint16_t slide, uint16_t block);
// The slide and block of the entry at a slide's first position.
QRESULT FirstEntryOfSlide(DPowerPointFlattener* source, uint32_t slide, uint32_t* first,
                          uint16_t* entry_slide, uint16_t* entry_block);
QRESULT BlockStart(DPowerPointFlattener* source, int16_t slide, int16_t block, uint32_t* start);
IScrollbarManager* ScrollbarManagerOf(DViewContext* context);
QRESULT UpdateTextViewMetrics(DViewContext* context, const QRect& view);
DPresSelection SelectionOf(DViewPosition* position);

// The base of the outline and notes views.
class DTextEditView : public IPresEditView {
 public:
  DTextEditView(const DTextEditView&) = delete;
  DTextEditView& operator=(const DTextEditView&) = delete;

  uint32_t AddRef() override { return ++ref_count_; }
  // At 0 the view destroys itself.
  uint32_t Release() override;
  // A rectangle without width or height answers 0x07372A02; nothing is laid out.
  QRESULT SetBounds(const QRect& rect) override;
  QRESULT UpdateLayoutMetrics();

 protected:
  DTextEditView();
  // The context forgets the caret state; the model and the flattener are released.  The views
  // destroy their panes first.
  ~DTextEditView() override;

  // Keeps the model and the slide-text flattener with a reference each (0x07370003 without
  // either, nothing kept), the context and both rectangles.
  QRESULT AttachText(IModel* model, const QRect& view, const QRect& text, DViewContext* context,
                     DPowerPointFlattener* slide_text);
  // The start of showing a slide: the caret state reset and made the context's (the view shown
  // last), the slide's first position with the slide and block of its entry, and the model's
  // selection (0x07370003 without a model or a context).
  QRESULT BeginShowSlide(uint32_t slide, uint32_t* first, uint16_t* entry_slide,
                         uint16_t* entry_block, DPresSelection* selection);
  // The text rectangle kept and given to the pane that shows it, when there is one.
  QRESULT StoreTextBounds(const QRect& rect, DWindow* pane);
  // The mode, the slide and the model's selection into a position (0x07370003 without one).
  QRESULT SavePositionStart(DViewPosition* position, uint32_t mode, uint32_t slide);
  // The position's selection made the model's (0x07370003 without a position).
  QRESULT RestoreSelection(DViewPosition* position);

  uint32_t ref_count_ = 1;
  IModel* model_ = nullptr;
  DViewContext* context_ = nullptr;
  DPowerPointFlattener* slide_text_ = nullptr;
  QRect view_ = {0, 0, 0, 0};
  QRect text_ = {0, 0, 0, 0};
  DCaretState caret_state_;
};

}  // namespace slides
