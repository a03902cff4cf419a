/*
 * Keeps the state that text views over one model have in common, plus free helpers that work
 * without a view. AttachText takes references on the model and the flattener and borrows the
 * context, so it has to succeed before a slide is shown or a selection saved or restored.
 * BeginShowSlide then points the context at this view's caret state, and the destructor withdraws
 * that pointer. Selections travel between the model and a DViewPosition as DPresSelection values.
 */
#include "slides/app/DTextViewSupport.h"

#include "common/GeneralErrors.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/DWindow.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/IScrollbarManager.h"
#include "slides/app/ViewEngineErrors.h"
#include "slides/ppt/DViewPosition.h"

namespace slides {

void ResetCaretState(DCaretState* state) {
  if (state == nullptr) return;
  state->goal_x = kEngineUnset;
  // While this is set, ScrollToSelection looks up a caret at 40 through position 39, the line
  // before a break; cleared, it uses 40 itself.
  state->at_line_end = 0;
  state->selection_unit = 0;
}

QRESULT SelectBlockStart(IModel* model, uint16_t slide, uint16_t block) {
  DPresSelection caret{int16_t(slide), int16_t(block), 0, int16_t(slide), int16_t(block), 0};
  return model->SetSelection(caret);
}

QRESULT FirstEntryOfSlide(DPowerPointFlattener* source, uint32_t slide, uint32_t* first,
                          uint16_t* entry_slide, uint16_t* entry_block) {
  uint32_t end = 0, column = 0;
  QRESULT rc = source->GetSlideRange(uint16_t(slide), first, &end);
  // The lookup needs the start just written to first, so a failed range leaves both entry outputs
  // untouched here.
  if (rc == kOk) rc = source->GetEntryAt(*first, entry_slide, entry_block, &column);
  return rc;
}

// The casts turn a negative index into a large one: -1 reaches the flattener as 65535.
QRESULT BlockStart(DPowerPointFlattener* source, int16_t slide, int16_t block, uint32_t* start) {
  uint32_t end = 0;
  return source->GetBlockRange(uint16_t(slide), uint16_t(block), start, &end);
}

IScrollbarManager* ScrollbarManagerOf(DViewContext* context) {
  return context != nullptr && context->platform != nullptr ? context->platform->GetScrollbarManager()
                                                            : nullptr;
}

QRESULT UpdateTextViewMetrics(DViewContext* context, const QRect& view) {
  if (context == nullptr || context->platform == nullptr) return lnViewErrInvalidParam;
  DCanvasManager* canvases = context->platform->GetCanvasManager();
  if (canvases == nullptr) return lnViewErrInvalidParam;
  // Stays 0 without a scrollbar manager, so the full view is measured. A width of 16 turns 800 by
  // 600 into 784 by 584.
  int32_t w = 0;
  IScrollbarManager* scrollbars = ScrollbarManagerOf(context);
  if (scrollbars != nullptr) scrollbars->GetScrollBarWidth(&w);
  return canvases->InitLayoutMetrics(view.width - w, view.height - w);
}

DPresSelection SelectionOf(DViewPosition* position) {
  const DViewPosition::Selection* s = position->GetSelection();
  return DPresSelection{int16_t(s->anchor_slide), int16_t(s->anchor_block), int32_t(s->anchor_offset),
                        int16_t(s->active_slide), int16_t(s->active_block), int32_t(s->active_offset)};
}

namespace {

template <class T>
void ReleaseInto(T** object) {
  if (*object != nullptr) (*object)->Release();
  *object = nullptr;
}

}  // namespace

DTextEditView::DTextEditView() { ResetCaretState(&caret_state_); }

DTextEditView::~DTextEditView() {
  // Another view may have put its own caret state there since, and that one must stay. The context
  // is read here, so it has to outlive the view.
  if (context_ != nullptr && context_->caret_state == &caret_state_) context_->caret_state = nullptr;
  ReleaseInto(&model_);
  ReleaseInto(&slide_text_);
}

uint32_t DTextEditView::Release() {
  // The count is copied out because ref_count_ is gone after the delete.
  uint32_t count = --ref_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DTextEditView::AttachText(IModel* model, const QRect& view, const QRect& text,
                                  DViewContext* context, DPowerPointFlattener* slide_text) {
  if (model == nullptr || slide_text == nullptr) return generalErrNULLPointer;
  // New references come before the old are dropped; attaching the same model again could otherwise
  // destroy it in between.
  model->AddRef();
  slide_text->AddRef();
  ReleaseInto(&model_);
  ReleaseInto(&slide_text_);
  model_ = model;
  slide_text_ = slide_text;
  context_ = context;
  view_ = view;
  text_ = text;
  return kOk;
}

QRESULT DTextEditView::SetBounds(const QRect& rect) {
  // Tested before the assignment, so a refused rectangle leaves the previous bounds in place.
  if (rect.width < 1 || rect.height < 1) return lnViewErrInvalidParam;
  view_ = rect;
  return kOk;
}

QRESULT DTextEditView::StoreTextBounds(const QRect& rect, DWindow* pane) {
  // Kept even when the pane then returns an error.
  text_ = rect;
  return pane != nullptr ? pane->SetTextBounds(rect) : kOk;
}

QRESULT DTextEditView::UpdateLayoutMetrics() { return UpdateTextViewMetrics(context_, view_); }

QRESULT DTextEditView::BeginShowSlide(uint32_t slide, uint32_t* first, uint16_t* entry_slide,
                                      uint16_t* entry_block, DPresSelection* selection) {
  if (model_ == nullptr || context_ == nullptr) return generalErrNULLPointer;
  ResetCaretState(&caret_state_);
  context_->caret_state = &caret_state_;
  // Cleared ahead of the calls that can fail, so an early error does not leave the caller's old
  // selection.
  selection->Clear();
  QRESULT rc = FirstEntryOfSlide(slide_text_, slide, first, entry_slide, entry_block);
  if (rc == kOk) rc = model_->GetSelection(selection);
  return rc;
}

QRESULT DTextEditView::SavePositionStart(DViewPosition* position, uint32_t mode, uint32_t slide) {
  if (position == nullptr) return generalErrNULLPointer;
  // Mode and slide are already written if reading the selection fails.
  position->SetMode(mode);
  position->SetSlide(slide);
  DPresSelection selection;
  QRESULT rc = model_->GetSelection(&selection);
  if (rc == kOk) position->SetSelection(selection);
  return rc;
}

QRESULT DTextEditView::RestoreSelection(DViewPosition* position) {
  if (position == nullptr) return generalErrNULLPointer;
  return model_->SetSelection(SelectionOf(position));
}

}  // namespace slides
