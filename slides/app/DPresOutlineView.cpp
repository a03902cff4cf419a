/*
 * Keeps the text of the whole presentation in one scrolling pane and turns slides, blocks and
 * offsets into positions in that flat text. Attach stores what the view works on, but the pane
 * exists only once ShowSlide has built it, so the methods that use pane_ test it. Scrolls, pointer
 * events and caret moves go on to the pane; slide moves look up the slide's first entry and make
 * it the top. Changes reported to the view end in a redraw, a new range or a cursor move.
 */
#include "slides/app/DPresOutlineView.h"

#include <new>

#include "common/GeneralErrors.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DTextViewSupport.h"
#include "slides/app/DViewContext.h"
#include "slides/app/DWindow.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/ModelMessages.h"
#include "slides/app/ViewEngineErrors.h"

namespace slides {

// Unknown scrolls and tops, and no scroll bar (the keys').
constexpr int32_t kUnknown = kEngineUnset;

DPresOutlineView::~DPresOutlineView() {
  delete pane_;
  pane_ = nullptr;
}

// The notes, the pictures and the starting slide are ignored; ShowSlide must follow before there
// is anything to paint.
QRESULT DPresOutlineView::Attach(IModel* model, const QRect& view, const QRect& text,
                                 DViewContext* context, DPowerPointFlattener* slide_text,
                                 DPowerPointFlattener*, DPictureCache*, uint32_t) {
  return AttachText(model, view, text, context, slide_text);
}

QRESULT DPresOutlineView::SetTextBounds(const QRect& rect) { return StoreTextBounds(rect, pane_); }

// While the blocker list's state is not 0, a set selection decides the slide; otherwise it is the
// slide whose text stands at the pane's top. Failures give 0, which a caller cannot tell from the
// first slide.
uint32_t DPresOutlineView::GetCurrentSlide() {
  if (context_ != nullptr && context_->blockers != nullptr && context_->blockers->state != 0 &&
      model_ != nullptr) {
    DPresSelection selection;
    if (model_->GetSelection(&selection) == kOk && selection.IsSet()) {
      return uint32_t(uint16_t(selection.anchor_slide));
    }
  }
  int32_t top = kUnknown;
  if (pane_ == nullptr || pane_->GetTopPosition(&top) != kOk || top == kUnknown) return 0;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0;
  return slide_text_->GetEntryAt(uint32_t(top), &slide, &block, &column) == kOk ? slide : 0;
}

QRESULT DPresOutlineView::ShowSlide(uint32_t slide) {
  uint32_t first = 0;
  uint16_t entry_slide = 0, entry_block = 0;
  DPresSelection selection;
  QRESULT rc = BeginShowSlide(slide, &first, &entry_slide, &entry_block, &selection);
  if (rc != kOk) return rc;
  // A selection already in slide text is kept; one that is unset or in the notes moves to the
  // slide's first entry.
  if (!selection.IsSet() || selection.anchor_block == kNotesTextBlock) {
    rc = SelectBlockStart(model_, entry_slide, entry_block);
    if (rc != kOk) return rc;
  }
  // Each call builds a fresh pane over the full text, from 0 to the total length, so the pane is
  // never limited to the slide asked for.
  delete pane_;
  pane_ = new (std::nothrow) DWindow();
  if (pane_ == nullptr) return generalErrMemoryError;
  rc = UpdateLayoutMetrics();
  uint32_t total = 0;
  if (rc == kOk) rc = pane_->Attach(context_, ScrollbarManagerOf(context_), slide_text_, 1);
  if (rc == kOk) rc = slide_text_->GetTotalLength(&total);
  if (rc == kOk) rc = pane_->CreateRootBlock(0, total, view_.width);
  if (rc == kOk) rc = pane_->SetTextBounds(text_);
  if (rc == kOk) {
    // The slide's first position goes in as the top, so the new pane opens there without a
    // separate scroll.
    rc = pane_->SetBounds(DBlockViewport{view_.x, view_.y, view_.width, view_.height, 0, kUnknown,
                                         int32_t(first), kUnknown},
                          DCanvasPoint{0, 0});
  }
  return rc;
}

// Unlike ShowSlide, this keeps the existing pane and replaces the selection even when it was set.
QRESULT DPresOutlineView::GoToSlide(uint32_t slide) {
  if (pane_ == nullptr || slide_text_ == nullptr) return lnViewErrInvalidParam;
  uint32_t first = 0;
  uint16_t entry_slide = 0, entry_block = 0;
  QRESULT rc = FirstEntryOfSlide(slide_text_, slide, &first, &entry_slide, &entry_block);
  if (rc == kOk) rc = pane_->SetTopPosition(int32_t(first));
  if (rc == kOk) rc = SelectBlockStart(model_, entry_slide, entry_block);
  return rc;
}

QRESULT DPresOutlineView::Paint(const QRect&) { return pane_ != nullptr ? pane_->Paint(view_) : kOk; }

// With no pane, the keys' value still gives kOk, which is why the callers test pane_ again after
// this check.
QRESULT DPresOutlineView::CheckScrollBar(int32_t scrollbar) const {
  if (scrollbar == kUnknown) return kOk;
  return pane_ != nullptr && pane_->IsScrollBar(uint32_t(scrollbar)) ? kOk : generalErrInvalidParameter;
}

// Kinds above kScrollDown return kOk before the scroll bar is checked. The moved flag is dropped
// because the pane already holds every slide, so there is no neighbour to run on into.
QRESULT DPresOutlineView::ScrollStep(uint32_t kind, int32_t scrollbar) {
  if (kind > kScrollDown) return kOk;
  QRESULT rc = CheckScrollBar(scrollbar);
  if (rc != kOk || pane_ == nullptr) return rc;
  uint8_t moved = 0;
  return pane_->ScrollLines(kind, context_->platform->GetCanvasManager()->Metrics().lineHeight, &moved);
}

QRESULT DPresOutlineView::Scroll(uint32_t kind, int32_t scrollbar) {
  if (kind > kScrollDown) return kOk;
  QRESULT rc = CheckScrollBar(scrollbar);
  if (rc != kOk || pane_ == nullptr) return rc;
  uint8_t moved = 0;
  return pane_->ScrollPage(kind, &moved);
}

QRESULT DPresOutlineView::ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) {
  QRESULT rc = CheckScrollBar(int32_t(scrollbar));
  if (rc != kOk || pane_ == nullptr) return rc;
  return pane_->ScrollToFraction(thousandths);
}

QRESULT DPresOutlineView::ScrollBy(uint32_t kind, int32_t amount) {
  if (pane_ == nullptr) return kOk;
  uint8_t moved = 0;
  return pane_->ScrollLines(kind, amount, &moved);
}

// The flag is cleared first so that it has a value even when there is no pane to set it.
QRESULT DPresOutlineView::PointerDown(DCanvasPoint point, uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  return pane_ != nullptr ? pane_->PointerDown(0, 0, 0, point, handled) : kOk;
}

QRESULT DPresOutlineView::PointerUp(DCanvasPoint point, uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  return pane_ != nullptr ? pane_->PointerUp(0, 0, 0, point, handled) : kOk;
}

QRESULT DPresOutlineView::PointerMove(DCanvasPoint point, uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  return pane_ != nullptr ? pane_->PointerMove(0, 0, 0, point, handled) : kOk;
}

QRESULT DPresOutlineView::QueryPoint(DCanvasPoint point) {
  return pane_ != nullptr ? pane_->QueryPoint(point) : kOk;
}

QRESULT DPresOutlineView::PageDown(uint8_t* at_end, int32_t) {
  return pane_ != nullptr ? pane_->PageDown(at_end) : kOk;
}

QRESULT DPresOutlineView::ScrollThrough() { return pane_ != nullptr ? pane_->ScrollThrough() : kOk; }

QRESULT DPresOutlineView::MoveByKey(uint32_t kind, int32_t flags) {
  if (pane_ == nullptr) return lnViewErrInvalidParam;
  // The larger step without extending moves by whole slides.
  if ((flags & 2) != 0 && (flags & 1) == 0 && kind <= kScrollDown) {
    const uint32_t current = GetCurrentSlide();
    // From the middle of slide 2 this goes to slide 1, not to the start of slide 2; at slide 0 it
    // returns to that slide's first entry.
    if (kind == kScrollUp) return GoToSlide(current > 0 ? current - 1 : 0);
    int16_t count = 0;
    QRESULT rc = model_->GetSlideCount(&count);
    // With 5 slides, slide 3 moves on to 4, while at 4 the test 5 < 5 fails and the call returns
    // kOk without moving.
    if (rc == kOk && int64_t{current} + 1 < count) rc = GoToSlide(current + 1);
    return rc;
  }
  return pane_->MoveCaret(kind, uint32_t(flags));
}

QRESULT DPresOutlineView::SetAlignment(uint8_t horizontal, uint8_t vertical) {
  return pane_ != nullptr ? pane_->RevealSelection(horizontal, vertical) : kOk;
}

// The total is measured again because the text may have changed length; the old range would then
// cut it short or reach past its end.
QRESULT DPresOutlineView::OnDataRedraw() {
  ResetCaretState(&caret_state_);
  if (pane_ == nullptr) return kOk;
  uint32_t total = 0;
  QRESULT rc = slide_text_->GetTotalLength(&total);
  if (rc == kOk) rc = pane_->SetRange(0, total);
  return rc;
}

QRESULT DPresOutlineView::OnDataChange(const DPowerPointDataChangeMessage* change,
                                       const DTextChange* range) {
  if (change == nullptr || range == nullptr) return generalErrNULLPointer;
  ResetCaretState(&caret_state_);
  if (change->block == kFlatNotesBlock || pane_ == nullptr) return lnViewErrInvalidParam;
  uint32_t start = 0, end = 0;
  pane_->GetRange(&start, &end);
  // The changed range must lie wholly inside the pane's: with a pane of 0 to 200, a change from
  // 190 to 205 is refused.
  if (range->start >= start && range->end <= end) return pane_->OnTextChanged(*range);
  return lnViewErrInvalidParam;
}

QRESULT DPresOutlineView::OnSelectionChange(const DSelectionChangeMessage* change, uint32_t) {
  if (change == nullptr) return generalErrNULLPointer;
  if (change->start_block == kNotesTextBlock || pane_ == nullptr) return kOk;
  uint32_t b = 0;
  QRESULT rc = BlockStart(slide_text_, change->start_slide, change->start_block, &b);
  // Offsets count from the block's start, so a block starting at 120 with offsets 4 and 9 redraws
  // 124 to 129.
  if (rc == kOk) rc = pane_->RedrawRange(b + change->start_offset, b + change->end_offset);
  return rc;
}

QRESULT DPresOutlineView::OnCursorChange(int16_t slide, int16_t block, uint32_t offset) {
  if (pane_ == nullptr) return kOk;
  uint32_t b = 0;
  QRESULT rc = BlockStart(slide_text_, slide, block, &b);
  // Whatever code the lookup failed with, the caller gets lnViewErrInvalidParam.
  if (rc != kOk) return lnViewErrInvalidParam;
  return pane_->PlaceCursor(b + offset);
}

QRESULT DPresOutlineView::SaveViewPosition(DViewPosition* position) {
  QRESULT rc = SavePositionStart(position, kViewModeOutline, kViewUnset);
  int32_t top = 0;
  if (rc == kOk && pane_ != nullptr) rc = pane_->GetTopPosition(&top);
  // The top is a position in the flat text, not a slide index; without a pane it is saved as 0.
  if (rc == kOk) position->SetFirstValue(uint32_t(top));
  return rc;
}

QRESULT DPresOutlineView::RestoreViewPosition(DViewPosition* position) {
  QRESULT rc = RestoreSelection(position);
  // Set after the selection, so the pane ends at the saved top whatever restoring the selection
  // did.
  if (rc == kOk && pane_ != nullptr) rc = pane_->SetTopPosition(int32_t(position->GetFirstValue()));
  return rc;
}

}  // namespace slides
