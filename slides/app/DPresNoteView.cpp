/*
 * Shows one slide as two stacked panes, its title text above and its notes below, with a band
 * between them. ShowSlide builds both panes anew for a slide, and the other methods pick a pane by
 * scroll bar, by selection or by the block a message names, then pass the work on. The title pane
 * reads its text from slide_text_ and the notes pane from notes_, each as a range of flat
 * positions that has to be set again when the text changes. Until ShowSlide has run there are no
 * panes, and most calls then do nothing and return kOk.
 */
#include "slides/app/DPresNoteView.h"

#include <new>

#include "common/GeneralErrors.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DRenderEngine.h"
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

// The notes pane was attached to notes_, so the panes go before this view gives up its reference
// to it.
DPresNoteView::~DPresNoteView() {
  delete notes_pane_;
  notes_pane_ = nullptr;
  delete title_pane_;
  title_pane_ = nullptr;
  if (notes_ != nullptr) notes_->Release();
  notes_ = nullptr;
}

// Stores the sources and the slide number but builds no panes; that is left to ShowSlide. The new
// notes object is referenced before the old one is released, so attaching the same object twice
// cannot destroy it in between.
QRESULT DPresNoteView::Attach(IModel* model, const QRect& view, const QRect& text,
                              DViewContext* context, DPowerPointFlattener* slide_text,
                              DPowerPointFlattener* notes, DPictureCache*, uint32_t slide) {
  if (notes == nullptr) return generalErrNULLPointer;
  QRESULT rc = AttachText(model, view, text, context, slide_text);
  if (rc != kOk) return rc;
  notes->AddRef();
  if (notes_ != nullptr) notes_->Release();
  notes_ = notes;
  current_slide_ = slide;
  return kOk;
}

QRESULT DPresNoteView::SetTextBounds(const QRect& rect) { return StoreTextBounds(rect, notes_pane_); }

// Gives the flat range, within slide_text_, of the slide's first entry. ShowSlide and OnDataRedraw
// use it for the title pane.
QRESULT DPresNoteView::TitleRange(uint32_t slide, uint32_t* start, uint32_t* end) {
  uint32_t first = 0;
  uint16_t entry_slide = 0, entry_block = 0;
  QRESULT rc = FirstEntryOfSlide(slide_text_, slide, &first, &entry_slide, &entry_block);
  if (rc == kOk) rc = slide_text_->GetBlockRange(entry_slide, entry_block, start, end);
  return rc;
}

// Destroys and rebuilds both panes, so a DWindow pointer taken before this call is dangling after
// it. On failure current_slide_ keeps its old value although the old panes may be gone already.
QRESULT DPresNoteView::ShowSlide(uint32_t slide) {
  uint32_t first = 0;
  uint16_t entry_slide = 0, entry_block = 0;
  DPresSelection selection;
  QRESULT rc = BeginShowSlide(slide, &first, &entry_slide, &entry_block, &selection);
  if (rc != kOk) return rc;
  // The selection stays in this slide's notes; elsewhere it becomes the notes' first position.
  if (!selection.IsSet() || selection.anchor_slide != int16_t(entry_slide) ||
      selection.anchor_block != kNotesTextBlock) {
    rc = SelectBlockStart(model_, entry_slide, uint16_t(kNotesTextBlock));
    if (rc != kOk) return rc;
  }
  // Each pointer is cleared right after its delete, so an early return leaves no pointer to a
  // destroyed pane.
  delete title_pane_;
  title_pane_ = nullptr;
  delete notes_pane_;
  notes_pane_ = nullptr;
  title_pane_ = new (std::nothrow) DWindow();
  notes_pane_ = new (std::nothrow) DWindow();
  if (title_pane_ == nullptr || notes_pane_ == nullptr) return generalErrMemoryError;
  rc = UpdateLayoutMetrics();
  IScrollbarManager* scrollbars = ScrollbarManagerOf(context_);
  uint32_t start = 0, end = 0;
  if (rc == kOk) rc = title_pane_->Attach(context_, scrollbars, slide_text_, 0);
  if (rc == kOk) rc = TitleRange(slide, &start, &end);
  if (rc == kOk) rc = title_pane_->CreateRootBlock(start, end, view_.width);
  // The title pane: two title lines high, or a title and a slide-number line, or its least.
  int32_t title = 0, number = 0, least = 0;
  if (rc == kOk) rc = context_->render_engine->GetTitleLineHeight(&title);
  if (rc == kOk) rc = title_pane_->GetMinimumHeight(&least);
  if (rc == kOk) rc = context_->render_engine->GetSlideNumberLineHeight(&number);
  if (rc != kOk) return rc;
  // With title 20, number 12 and least 30 the height is 40; with number 25 it is 45. The least
  // height is tested first: 50 would win in both cases.
  const int32_t height = least > 2 * title ? least : number > title ? title + number : 2 * title;
  DCanvasManager* canvases = context_->platform->GetCanvasManager();
  const int32_t unit = canvases->Metrics().lineUnit;
  rc = title_pane_->SetBounds(
      DBlockViewport{view_.x, view_.y, view_.width, height, 0, kUnknown, kUnknown, 0},
      DCanvasPoint{0, 0});
  if (rc == kOk) rc = canvases->FillRectWhite(1, QRect{view_.x, height, view_.width, 7 * unit});
  // Drawn over the white band just filled, so the order of the two fills matters.
  if (rc == kOk) rc = canvases->FillRectBlack(1, QRect{view_.x, height + 2 * unit - 1, view_.width, 3 * unit});
  if (rc == kOk) rc = notes_pane_->Attach(context_, scrollbars, notes_, 0);
  if (rc == kOk) rc = notes_->GetBlockRange(uint16_t(slide), kFlatNotesBlock, &start, &end);
  if (rc == kOk) rc = notes_pane_->CreateRootBlock(start, end, view_.width);
  if (rc == kOk) rc = notes_pane_->SetTextBounds(text_);
  if (rc == kOk) {
    // The notes pane starts 7 * unit - 1 rows below the title pane. With view_.y 0, view height
    // 320, title height 40 and unit 2, it starts at row 53 and is 266 high. Paint's band
    // arithmetic has to match this start.
    rc = notes_pane_->SetBounds(DBlockViewport{view_.x, view_.y + height + 7 * unit - 1, view_.width,
                                               view_.height - height - 7 * unit, 0, kUnknown,
                                               kUnknown, 0},
                                DCanvasPoint{0, height + 7 * unit});
  }
  if (rc == kOk) current_slide_ = slide;
  return rc;
}

// The given rectangle is ignored: the band and both panes are painted for the whole view.
QRESULT DPresNoteView::Paint(const QRect&) {
  if (title_pane_ == nullptr || notes_pane_ == nullptr) return kOk;
  DCanvasManager* canvases = context_->platform->GetCanvasManager();
  const int32_t unit = canvases->Metrics().lineUnit;
  QRect r{};
  title_pane_->GetRect(&r);
  // The rows between the title pane and the band belong to neither pane: whatever the screen
  // showed there before would stay.
  QRESULT rc = canvases->FillRectWhite(0, QRect{r.x, r.y + r.height, r.width, 2 * unit - 1});
  // White and black together cover 7 * unit - 1 rows, just up to the notes pane as ShowSlide
  // places it. With unit 2 that is 3 white rows and 10 black ones.
  if (rc == kOk) rc = canvases->FillRectBlack(0, QRect{r.x, r.y + r.height + 2 * unit - 1, r.width, 5 * unit});
  if (rc == kOk) rc = title_pane_->Paint(view_);
  if (rc == kOk) rc = notes_pane_->Paint(view_);
  return rc;
}

// kUnknown, passed for keys, means the notes pane, which may still be null; callers must check. A
// scroll bar belonging to neither pane is an error.
QRESULT DPresNoteView::PaneOfScrollBar(int32_t scrollbar, DWindow** pane) {
  *pane = notes_pane_;
  if (scrollbar == kUnknown) return kOk;
  if (title_pane_ != nullptr && title_pane_->IsScrollBar(uint32_t(scrollbar))) {
    *pane = title_pane_;
  } else if (notes_pane_ == nullptr || !notes_pane_->IsScrollBar(uint32_t(scrollbar))) {
    return generalErrInvalidParameter;
  }
  return kOk;
}

// A key scroll that did not move the notes goes on into the slide before or after.
QRESULT DPresNoteView::RunOn(uint32_t kind) {
  if (kind == kScrollUp) return current_slide_ > 0 ? ShowSlide(current_slide_ - 1) : kOk;
  int16_t count = 0;
  QRESULT rc = model_->GetSlideCount(&count);
  // The last slide stays put: with 3 slides and current slide 2, 3 < 3 fails. The 64-bit sum
  // cannot wrap and compares correctly with the signed count.
  if (rc == kOk && int64_t{current_slide_} + 1 < count) rc = ShowSlide(current_slide_ + 1);
  return rc;
}

// A line or (by_page) a page scroll of the pane the scroll bar names, the notes pane for the
// keys; a key scroll that moved nothing runs on into the next or previous slide.
QRESULT DPresNoteView::ScrollPane(uint32_t kind, int32_t scrollbar, bool by_page) {
  if (kind > kScrollDown) return kOk;
  DWindow* pane = nullptr;
  QRESULT rc = PaneOfScrollBar(scrollbar, &pane);
  if (rc != kOk || pane == nullptr) return rc;
  uint8_t moved = 0;
  rc = by_page ? pane->ScrollPage(kind, &moved)
               : pane->ScrollLines(kind, context_->platform->GetCanvasManager()->Metrics().lineHeight, &moved);
  // RunOn may replace the panes through ShowSlide, so `pane` must not be used after this. Scroll
  // bars stay within their slide.
  if (rc == kOk && scrollbar == kUnknown && !moved) rc = RunOn(kind);
  return rc;
}

QRESULT DPresNoteView::ScrollStep(uint32_t kind, int32_t scrollbar) { return ScrollPane(kind, scrollbar, false); }
QRESULT DPresNoteView::Scroll(uint32_t kind, int32_t scrollbar) { return ScrollPane(kind, scrollbar, true); }

QRESULT DPresNoteView::ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) {
  DWindow* pane = nullptr;
  QRESULT rc = PaneOfScrollBar(int32_t(scrollbar), &pane);
  if (rc != kOk || notes_pane_ == nullptr) return rc;
  return notes_pane_->ScrollToFraction(thousandths);
}

// An unset selection gives lnViewErrInvalidParam. The result can be kOk with a null pane when
// ShowSlide has not run yet.
QRESULT DPresNoteView::SelectionPane(DWindow** pane, DPresSelection* selection) {
  *pane = nullptr;
  QRESULT rc = model_->GetSelection(selection);
  if (rc != kOk) return rc;
  if (!selection->IsSet()) return lnViewErrInvalidParam;
  *pane = selection->anchor_block == kNotesTextBlock ? notes_pane_ : title_pane_;
  return kOk;
}

// Scrolls the pane holding the selection. An unset selection counts as nothing to do, and `moved`
// is dropped, so this does not run on into another slide as ScrollPane does.
QRESULT DPresNoteView::ScrollBy(uint32_t kind, int32_t amount) {
  DPresSelection selection;
  DWindow* pane = nullptr;
  QRESULT rc = SelectionPane(&pane, &selection);
  if (rc == lnViewErrInvalidParam) return kOk;
  if (rc != kOk || pane == nullptr) return rc;
  uint8_t moved = 0;
  return pane->ScrollLines(kind, amount, &moved);
}

// Runs one event through the panes: `which` is 0 for down, 1 for move, anything else for up. The
// title pane gets the event even when the notes pane took it, and handled is 1 if either did. A
// failure stops the loop, but handled is still written.
QRESULT DPresNoteView::Pointer(int which, DCanvasPoint point, uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  uint8_t notes = 0, title = 0;
  QRESULT rc = kOk;
  for (DWindow* pane : {notes_pane_, title_pane_}) {
    if (pane == nullptr) continue;
    uint8_t* taken = pane == notes_pane_ ? &notes : &title;
    rc = which == 0   ? pane->PointerDown(0, 0, 0, point, taken)
         : which == 1 ? pane->PointerMove(0, 0, 0, point, taken)
                      : pane->PointerUp(0, 0, 0, point, taken);
    if (rc != kOk) break;
  }
  if (handled != nullptr) *handled = notes || title ? 1 : 0;
  return rc;
}

QRESULT DPresNoteView::PointerDown(DCanvasPoint point, uint8_t* handled) { return Pointer(0, point, handled); }
QRESULT DPresNoteView::PointerMove(DCanvasPoint point, uint8_t* handled) { return Pointer(1, point, handled); }
QRESULT DPresNoteView::PointerUp(DCanvasPoint point, uint8_t* handled) { return Pointer(2, point, handled); }

QRESULT DPresNoteView::QueryPoint(DCanvasPoint point) {
  QRESULT rc = notes_pane_ != nullptr ? notes_pane_->QueryPoint(point) : kOk;
  if (rc == kOk && title_pane_ != nullptr) rc = title_pane_->QueryPoint(point);
  return rc;
}

// Pages the notes pane alone. Without one, at_end is left as it was.
QRESULT DPresNoteView::PageDown(uint8_t* at_end, int32_t) {
  return notes_pane_ != nullptr ? notes_pane_->PageDown(at_end) : kOk;
}

QRESULT DPresNoteView::ScrollThrough() {
  QRESULT rc = title_pane_ != nullptr ? title_pane_->ScrollThrough() : kOk;
  if (rc == kOk && notes_pane_ != nullptr) rc = notes_pane_->ScrollThrough();
  return rc;
}

// Unlike ScrollBy, this passes the error for an unset selection on to the caller.
QRESULT DPresNoteView::MoveByKey(uint32_t kind, int32_t flags) {
  DPresSelection selection;
  DWindow* pane = nullptr;
  QRESULT rc = SelectionPane(&pane, &selection);
  if (rc != kOk || pane == nullptr) return rc;
  return pane->MoveCaret(kind, uint32_t(flags));
}

QRESULT DPresNoteView::SetAlignment(uint8_t horizontal, uint8_t vertical) {
  DPresSelection selection;
  DWindow* pane = nullptr;
  QRESULT rc = SelectionPane(&pane, &selection);
  if (rc != kOk) return rc;
  // The slide number is widened through uint16_t so that it is not sign-extended: -1 becomes
  // 65535, not 4294967295.
  if (uint32_t(uint16_t(selection.anchor_slide)) != current_slide_) {
    rc = ShowSlide(uint32_t(uint16_t(selection.anchor_slide)));
    // ShowSlide has replaced the panes and may have moved the selection, so both are fetched
    // again.
    if (rc == kOk) rc = SelectionPane(&pane, &selection);
    if (rc != kOk) return rc;
  }
  return pane != nullptr ? pane->RevealSelection(horizontal, vertical) : kOk;
}

QRESULT DPresNoteView::OnDataRedraw() {
  ResetCaretState(&caret_state_);
  int16_t count = 0;
  QRESULT rc = model_->GetSlideCount(&count);
  if (rc != kOk) return rc;
  // Steps back by one slide at most: if slide 4 of 5 (counted from 0) is deleted, the count
  // becomes 4 and slide 3 is shown. Slide 0 stays even when the count is 0.
  if (current_slide_ >= uint32_t(count > 0 ? count : 0) && current_slide_ > 0) --current_slide_;
  if (title_pane_ == nullptr || notes_pane_ == nullptr) return kOk;
  uint32_t start = 0, end = 0;
  rc = TitleRange(current_slide_, &start, &end);
  // An edit can shift the flat positions, so both panes get fresh ranges instead of keeping the
  // old ones.
  if (rc == kOk) rc = title_pane_->SetRange(start, end);
  if (rc == kOk) rc = notes_->GetBlockRange(uint16_t(current_slide_), kFlatNotesBlock, &start, &end);
  if (rc == kOk) rc = notes_pane_->SetRange(start, end);
  return rc;
}

QRESULT DPresNoteView::OnDataChange(const DPowerPointDataChangeMessage* change,
                                    const DTextChange* range) {
  if (change == nullptr || range == nullptr) return generalErrNULLPointer;
  ResetCaretState(&caret_state_);
  DWindow* pane = change->block == kFlatNotesBlock ? notes_pane_ : title_pane_;
  if (pane == nullptr) return kOk;
  uint32_t start = 0, end = 0;
  pane->GetRange(&start, &end);
  // A change wholly inside the pane's range goes to the pane: for a pane at 100 to 140, a change
  // at 110 to 115 does. One outside is an error on the current slide; on another slide, the view
  // moves to the selection.
  if (range->start >= start && range->end <= end) return pane->OnTextChanged(*range);
  if (change->slide == current_slide_) return lnViewErrInvalidParam;
  return SetAlignment(0, 2);
}

QRESULT DPresNoteView::OnSelectionChange(const DSelectionChangeMessage* change, uint32_t) {
  if (change == nullptr) return generalErrNULLPointer;
  const bool notes = change->start_block == kNotesTextBlock;
  DWindow* pane = notes ? notes_pane_ : title_pane_;
  if (pane == nullptr) return kOk;
  uint32_t b = 0;
  QRESULT rc = BlockStart(notes ? notes_ : slide_text_, change->start_slide, change->start_block, &b);
  // Offsets count from the block's start, the pane wants flat positions: a block at 120 with
  // offsets 3 and 8 redraws 123 to 128. Both offsets are taken from the start block.
  if (rc == kOk) rc = pane->RedrawRange(b + change->start_offset, b + change->end_offset);
  return rc;
}

// Chooses pane and text source together, as OnSelectionChange does; mixing them would place the
// cursor by the other text's positions.
QRESULT DPresNoteView::OnCursorChange(int16_t slide, int16_t block, uint32_t offset) {
  const bool notes = block == kNotesTextBlock;
  DWindow* pane = notes ? notes_pane_ : title_pane_;
  if (pane == nullptr) return kOk;
  uint32_t b = 0;
  QRESULT rc = BlockStart(notes ? notes_ : slide_text_, slide, block, &b);
  if (rc == kOk) rc = pane->PlaceCursor(b + offset);
  return rc;
}

// The first value is the notes pane's top and the second the title pane's; RestoreViewPosition
// reads them in the same order. A missing pane is saved as 0.
QRESULT DPresNoteView::SaveViewPosition(DViewPosition* position) {
  QRESULT rc = SavePositionStart(position, kViewModeNotes, current_slide_);
  int32_t notes_top = 0, title_top = 0;
  if (rc == kOk && notes_pane_ != nullptr) rc = notes_pane_->GetTopPosition(&notes_top);
  if (rc == kOk && title_pane_ != nullptr) rc = title_pane_->GetTopPosition(&title_top);
  if (rc != kOk) return rc;
  position->SetFirstValue(uint32_t(notes_top));
  position->SetSecondValue(uint32_t(title_top));
  return kOk;
}

QRESULT DPresNoteView::RestoreViewPosition(DViewPosition* position) {
  QRESULT rc = RestoreSelection(position);
  // The tops are set after the selection is restored, and the cast back to int32_t recovers a
  // negative top unchanged.
  if (rc == kOk && notes_pane_ != nullptr) rc = notes_pane_->SetTopPosition(int32_t(position->GetFirstValue()));
  if (rc == kOk && title_pane_ != nullptr) rc = title_pane_->SetTopPosition(int32_t(position->GetSecondValue()));
  return rc;
}

}  // namespace slides
