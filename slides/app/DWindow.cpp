/*
 * Runs one text pane of the view: a root block that lays out and draws a range of text, with a
 * scroll bar on its right edge. Attach supplies the shared services, CreateRootBlock builds the
 * content, and SetBounds then places pane, bar and root, so they are called in that order.
 * Scrolling, caret and pointer calls are passed to the root, after which the thumb is set from the
 * root's top position or a message is broadcast to bring the selection into view. A press is
 * remembered until its release, so that moves in between go to the same pane.
 */
#include "slides/app/DWindow.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "sheet/engine/workbook.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DBlockContainer.h"
#include "slides/app/DNotesRootBlock.h"
#include "slides/app/DOutlineRootBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/IScrollbarManager.h"
#include "slides/app/PresViewMessages.h"
#include "word/model/DViewPositionTable.h"

namespace slides {

namespace {

// Marks a position that is not set. GetRange gives it for both ends while there is no root.
constexpr int32_t kUnknown = 0x7FFF7FFF;
constexpr int32_t kThumbRange = 1000;

bool Contains(const QRect& rect, DCanvasPoint point) {
  const int32_t r[4] = {rect.x, rect.y, rect.width, rect.height};
  return sheet::rect_contains_point(point.x, point.y, r) != 0;
}

QRect WindowRect(const DBlockViewport& v) { return QRect{v.left, v.top, v.width, v.height}; }

}  // namespace

DWindow::~DWindow() {
  // The root was given this window and its context, so it goes first, while both are still intact.
  delete root_;
  root_ = nullptr;
  if (scrollbars_ != nullptr && scrollbar_id_ != 0) scrollbars_->DestroyScrollBar(scrollbar_id_);
  scrollbar_id_ = 0;
  context_ = nullptr;
  scrollbars_ = nullptr;
}

DCanvasManager* DWindow::Canvases() const {
  return context_ != nullptr && context_->platform != nullptr
             ? context_->platform->GetCanvasManager()
             : nullptr;
}

// Gives 0 without a scroll bar manager, so callers can subtract the width without a check.
int32_t DWindow::ScrollBarWidth() const {
  int32_t width = 0;
  if (scrollbars_ != nullptr) scrollbars_->GetScrollBarWidth(&width);
  return width;
}

// The scroll bar manager and the source may be null: without the first the pane has no bar,
// without the second CreateRootBlock fails. The destructor deletes none of these objects.
QRESULT DWindow::Attach(DViewContext* context, IScrollbarManager* scrollbars,
                        DPowerPointFlattener* source, uint8_t decorations) {
  if (context == nullptr || context->platform == nullptr ||
      context->platform->GetListenerRegistry() == nullptr ||
      context->platform->GetCanvasManager() == nullptr) {
    return lnViewErrInvalidParam;
  }
  context_ = context;
  scrollbars_ = scrollbars;
  source_ = source;
  decorations_ = decorations;
  return kOk;
}

QRESULT DWindow::GetRect(QRect* rect) const {
  if (rect == nullptr) return lnViewErrInvalidParam;
  *rect = rect_;
  return kOk;
}

QRESULT DWindow::SetTextBounds(const QRect& rect) {
  // Only stored here. The bar itself is shortened to clear this rectangle at the next SetBounds.
  text_rect_ = rect;
  return kOk;
}

QRESULT DWindow::CreateRootBlock(uint32_t start, uint32_t end, int32_t width) {
  // The old root goes before anything is checked, so a failure here can leave the pane without
  // one.
  delete root_;
  root_ = nullptr;
  if (context_ == nullptr || source_ == nullptr) return lnViewErrInvalidParam;
  DViewBlockManager* root = nullptr;
  if (source_->GetKind() == kFlattenerNotes) {
    root = new (std::nothrow) DNoteBlock();
  } else {
    root = new (std::nothrow) DOutlineBlock();
  }
  if (root == nullptr) return lnViewErrMemoryError;
  root_ = root;
  // The width passed in is that of the whole pane; the text gets what the bar leaves over.
  if (scrollbars_ != nullptr) width -= ScrollBarWidth();
  return root_->Init(start, end, width, kUnknown, 0, context_, nullptr, source_, this);
}

QRESULT DWindow::GetRange(uint32_t* start, uint32_t* end) const {
  if (start != nullptr) *start = root_ != nullptr ? root_->start() : uint32_t(kUnknown);
  if (end != nullptr) *end = root_ != nullptr ? root_->end() : uint32_t(kUnknown);
  return kOk;
}

QRESULT DWindow::GetTopPosition(int32_t* position) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  return root_->GetTopPosition(position, nullptr);
}

QRESULT DWindow::SetTopPosition(int32_t position) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  QRESULT rc = root_->SetTopPosition(position, 0);
  if (rc == kOk) rc = UpdateScrollBar(0);
  return rc;
}

QRESULT DWindow::ScrollToFraction(uint32_t thousandths) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  const uint32_t start = root_->start(), end = root_->end();
  if (end <= start) return kOk;
  // For a range of 200 to 600, 500 thousandths gives 200 + 200 = 400. At 1000 the result would be
  // 600, one past the last position, and the next line brings it back to 599.
  uint32_t position = start + word::ScaleMulDiv(std::min<uint32_t>(thousandths, 1000), 1000, end - start);
  if (position >= end) position = end - 1;
  QRESULT rc = root_->SetTopPosition(int32_t(position), 0);
  // The bar keeps its thumb where the parent puts it: a dragged thumb let go would go back.
  if (rc == kOk) rc = UpdateScrollBar(0);
  return rc;
}

// When nothing moved, the content is at its edge, so the thumb is set fully to the top (kind 1) or
// bottom (kind 2) instead of being worked out from the top position.
QRESULT DWindow::ThumbAfterScroll(uint32_t direction, int32_t done) {
  if (done != 0) return UpdateScrollBar(0);
  return UpdateScrollBar(direction == 0 ? 1 : 2);
}

QRESULT DWindow::ScrollLines(uint32_t direction, int32_t amount, uint8_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (direction > 1) return lnViewErrInvalidParam;
  if (root_ == nullptr) return lnViewErrInvalidParam;
  // The variable carries the wanted distance in, negative for up, and the distance really scrolled
  // out.
  int32_t done = direction == 0 ? -amount : amount;
  QRESULT rc = root_->ScrollBy(0, &done);
  if (rc == kOk) rc = ThumbAfterScroll(direction, done);
  if (moved != nullptr) *moved = done != 0 ? 1 : 0;
  return rc;
}

QRESULT DWindow::ScrollPage(uint32_t direction, uint8_t* moved) {
  if (moved != nullptr) *moved = 0;
  if (direction > 1) return lnViewErrInvalidParam;
  if (root_ == nullptr) return lnViewErrInvalidParam;
  int32_t done = 0;
  QRESULT rc = root_->ScrollPage(0, direction == 1, &done);
  if (rc == kOk) rc = ThumbAfterScroll(direction, done);
  if (moved != nullptr) *moved = done != 0 ? 1 : 0;
  return rc;
}

QRESULT DWindow::PageDown(uint8_t* at_end) {
  if (root_ == nullptr || Canvases() == nullptr) return lnViewErrInvalidParam;
  const int32_t step = root_->window_viewport().height - Canvases()->Metrics().scrollLineHeight;
  int32_t done = std::max(step, 0);
  QRESULT rc = done > 0 ? root_->ScrollBy(0, &done) : kOk;
  if (at_end != nullptr) *at_end = done < step || step <= 0 ? 1 : 0;
  return rc;
}

QRESULT DWindow::ScrollThrough() {
  if (root_ == nullptr || Canvases() == nullptr) return lnViewErrInvalidParam;
  int32_t step = root_->window_viewport().height - Canvases()->Metrics().scrollLineHeight;
  // An even step is made one smaller, so 280 becomes 279, and 0 becomes -1 and is caught below.
  if (step % 2 == 0) --step;
  // A window no taller than a scroll line has no step to go through the content with.
  if (step <= 0) return kOk;
  // Goes down to the end and then back up, so the view finishes at the start of the content and
  // not where it was before.
  for (int32_t sign : {1, -1}) {
    for (;;) {
      int32_t done = sign * step;
      QRESULT rc = root_->ScrollBy(0, &done);
      if (rc != kOk) return rc;
      // A scroll shorter than the step means the edge is reached. Multiplying by the sign lets one
      // test serve both directions.
      if (done * sign < step) break;
    }
  }
  return kOk;
}

QRESULT DWindow::RevealSelection(uint8_t horizontal, uint8_t vertical) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  QRESULT rc = root_->RevealSelection(horizontal, vertical);
  if (rc == kOk) rc = UpdateScrollBar(0);
  return rc;
}

QRESULT DWindow::SetRange(uint32_t start, uint32_t end) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  QRESULT rc = root_->SetRange(start, end);
  // The selection is not revealed here: a message is broadcast, and its receiver can do that
  // later.
  if (rc == kOk) rc = PostShowSelection(kShowAfterRange);
  return rc;
}

QRESULT DWindow::OnTextChanged(const DTextChange& change) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  QRESULT rc = kOk;
  // A change at or beyond the root's end does not concern its layout, but the show-selection
  // message is still sent.
  if (change.start < root_->end()) rc = root_->OnTextChanged(change);
  if (rc == kOk) rc = PostShowSelection(kShowAfterRange);
  return rc;
}

QRESULT DWindow::MoveCaret(uint32_t kind, uint32_t flags) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  uint8_t moved = 0;
  QRESULT rc = root_->MoveCaret(kind, flags, &moved);
  // Sent even when the caret stayed where it was; the moved flag is not consulted.
  if (rc == kOk) rc = PostShowSelection(kShowAfterCaretKey);
  return rc;
}

QRESULT DWindow::RedrawRange(uint32_t start, uint32_t end) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  return root_->Redraw(start, end);
}

QRESULT DWindow::PlaceCursor(uint32_t position) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  return root_->PlaceCursor(position);
}

QRESULT DWindow::Paint(const QRect& rect) {
  QRESULT rc = kOk;
  if (root_ != nullptr) {
    QRect area{};
    // The root is asked to draw only the part of the request inside its own viewport, while a bar
    // that is touched at all is redrawn whole.
    RectIntersect(rect, WindowRect(root_->window_viewport()), &area);
    if (area.width > 0 && area.height > 0) rc = root_->Paint(area);
  }
  if (rc == kOk && scrollbars_ != nullptr && scrollbar_id_ != 0) {
    QRect bar{};
    rc = scrollbars_->GetScrollBarRect(scrollbar_id_, &bar);
    QRect met{};
    RectIntersect(rect, bar, &met);
    if (rc == kOk && met.width > 0 && met.height > 0) rc = scrollbars_->RedrawScrollBar(scrollbar_id_);
  }
  return rc;
}

QRESULT DWindow::GetScrollBarRect(uint32_t kind, QRect* rect) const {
  if (kind != kScrollBarVertical || rect == nullptr) return lnViewErrInvalidParam;
  // Returns success with the rectangle untouched, so callers pass one that is already zeroed or
  // check for the manager first.
  if (scrollbars_ == nullptr) return kOk;
  const int32_t w = ScrollBarWidth();
  *rect = QRect{rect_.x + rect_.width - w, rect_.y, w, rect_.height};
  if (text_rect_.width > 0 && text_rect_.height > 0 && rect->y + rect->height > text_rect_.y) {
    // A bar from y 0 to 500 with the text bounds starting at 400 is cut to height 400. Bounds
    // starting above the pane give 0, not a negative height.
    rect->height = std::max(text_rect_.y - rect->y, 0);
  }
  return kOk;
}

QRect DWindow::GetTextArea() const {
  QRect area = rect_;
  area.width -= ScrollBarWidth();
  return area;
}

QRESULT DWindow::SetBounds(const DBlockViewport& request, DCanvasPoint buffer_origin) {
  if (request.width < 1 || request.height < 1) return lnViewErrInvalidParam;
  DCanvasManager* canvases = Canvases();
  if (canvases == nullptr) return lnViewErrInvalidParam;
  // Stored first, because the bar's rectangle and the text area are both worked out from it.
  rect_ = QRect{request.left, request.top, request.width, request.height};
  QRESULT rc = canvases->FillRectWhite(0, rect_);
  if (rc == kOk && scrollbars_ != nullptr) {
    QRect bar{};
    rc = GetScrollBarRect(kScrollBarVertical, &bar);
    if (rc == kOk) {
      // The bar is created on the first call and only moved later; an id of 0 means there is none
      // yet.
      rc = scrollbar_id_ == 0 ? scrollbars_->CreateScrollBar(kScrollBarVertical, bar, &scrollbar_id_)
                              : scrollbars_->MoveScrollBar(scrollbar_id_, bar);
    }
  }
  if (rc == kOk && context_->render_engine != nullptr) context_->render_engine->Reset();
  if (rc == kOk) rc = PlaceRoot(request, buffer_origin);
  // Comes last, since the thumb depends on the top position that PlaceRoot has just settled.
  if (rc == kOk) rc = UpdateScrollBar(0);
  return rc;
}

QRESULT DWindow::PlaceRoot(const DBlockViewport& request, DCanvasPoint buffer_origin) {
  if (root_ == nullptr) return lnViewErrInvalidParam;
  const QRect area = GetTextArea();
  DBlockViewport w = request;
  w.left = area.x;
  w.top = area.y;
  w.width = area.width;
  // The viewport starts with no height, and GrowToHeight fills it once both viewports are set.
  w.height = 0;
  w.scroll_y = kUnknown;
  if (w.top_position == kUnknown) w.top_position = int32_t(root_->start());
  // A width above 0 means the root was placed before. Its present top position and offset then
  // replace those in the request, so resizing does not lose the reader's place.
  const bool placed = root_->window_viewport().width > 0;
  if (placed) {
    int32_t top = 0, offset = 0;
    QRESULT rc = root_->GetTopPosition(&top, &offset);
    if (rc != kOk) return rc;
    w.top_position = top;
    w.top_offset = offset;
    w.scroll_x = 0;
    // A new width lays the same range out again, from the same top.
    if (root_->layout_width() != w.width) {
      // The full pane width is passed because CreateRootBlock takes off the bar itself. Start and
      // end are read as arguments before the old root is deleted.
      rc = CreateRootBlock(root_->start(), root_->end(), rect_.width);
      if (rc != kOk) return rc;
    }
  }
  DBlockViewport b = w;
  b.left = buffer_origin.x;
  b.top = buffer_origin.y + (w.top - rect_.y);
  b.width = Canvases()->GetBufferWidth();
  QRESULT rc = root_->SetViewports(w, b);
  if (rc == kOk) rc = GrowToHeight(request.height);
  return rc;
}

QRESULT DWindow::GrowToHeight(int32_t height) {
  // Holds the height asked for, then the height the content could fill. If 400 is wanted and 250
  // is filled, the buffer is extended by the remaining 150 and that strip is cleared.
  int32_t done = height;
  QRESULT rc = root_->ScrollEdge(1, &done, height);
  if (rc == kOk && done < height) {
    rc = root_->ResizeBuffer(1, height - done);
    if (rc == kOk) rc = root_->ClearBelow(height - done);
  }
  return rc;
}

// Kind 0 follows the root's top position, 1 is the top and anything else the bottom. With page
// 100, a range of 0 to 500 and top 250, the thumb goes to 250 / 500 of 900, which is 450.
QRESULT DWindow::GetThumbPosition(uint32_t kind, int32_t* position) {
  if (position == nullptr) return lnViewErrInvalidParam;
  const int32_t page = scrollbars_ != nullptr ? scrollbars_->GetPageValue() : 0;
  if (kind == 1) {
    *position = 0;
    return kOk;
  }
  if (kind != 0) {
    *position = kThumbRange - page;
    return kOk;
  }
  *position = 0;
  if (root_ == nullptr) return kOk;
  int32_t top = 0, offset = 0;
  QRESULT rc = root_->GetTopPosition(&top, &offset);
  if (rc != kOk) return rc;
  const uint32_t start = root_->start(), end = root_->end();
  if (top == kUnknown || end <= start) return kOk;
  // A top before the range counts as its start, which keeps the unsigned subtraction from
  // wrapping.
  const uint32_t t = top > int32_t(start) ? uint32_t(top) - start : 0;
  *position = int32_t(word::ScaleMulDiv(t, end - start, uint32_t(std::max(kThumbRange - page, 0))));
  // Position 0 is kept for the very top: content scrolled by less than one thumb unit, or only by
  // an offset, shows 1.
  if (*position == 0 && (t != 0 || (offset != 0 && offset != kUnknown))) *position = 1;
  return kOk;
}

QRESULT DWindow::UpdateScrollBar(uint32_t kind) {
  if (scrollbars_ == nullptr || scrollbar_id_ == 0) return kOk;
  int32_t position = 0;
  QRESULT rc = GetThumbPosition(kind, &position);
  if (rc == kOk) rc = scrollbars_->SetScrollBarPos(scrollbar_id_, position, scrollbars_->GetPageValue());
  return rc;
}

// The bar lies inside the pane's rectangle, so points on it are excluded separately.
bool DWindow::HitTest(DCanvasPoint point) const {
  if (!Contains(rect_, point)) return false;
  QRect bar{};
  if (scrollbars_ != nullptr && GetScrollBarRect(kScrollBarVertical, &bar) == kOk &&
      Contains(bar, point)) {
    return false;
  }
  return true;
}

QRESULT DWindow::PointerDown(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                             uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  if (kind != 0) return kOk;
  // A new press replaces the state of the previous one. Pressed means it began in this pane's
  // text; captured means the root also took it.
  pressed_ = root_ != nullptr && HitTest(point) ? 1 : 0;
  captured_ = 0;
  QRESULT rc = kOk;
  if (pressed_) {
    // The second word names the tap (1 single, 2 double, 3 triple); any other is a single tap.
    const uint32_t tap = word2 >= 1 && word2 <= 3 ? word2 : 1;
    uint8_t taken = 0;
    rc = root_->OnPointerDown(kind, word1, word2, point, tap, &taken);
    captured_ = rc == kOk && taken ? 1 : 0;
  }
  last_point_ = point;
  // Reports the press as handled even if the root declined it, because the point belongs to this
  // pane.
  if (handled != nullptr) *handled = pressed_;
  return rc;
}

QRESULT DWindow::PointerMove(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                             uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  // The point is not tested again, so a drag that leaves the pane still goes to the root.
  if (kind != 0 || !pressed_) return kOk;
  QRESULT rc = kOk;
  if (captured_) {
    uint8_t taken = 0;
    rc = root_->OnPointerMove(kind, word1, word2, point, &taken);
  }
  last_point_ = point;
  if (handled != nullptr) *handled = 1;
  return rc;
}

QRESULT DWindow::PointerUp(uint32_t kind, uint32_t word1, uint32_t word2, DCanvasPoint point,
                           uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  if (kind != 0 || !pressed_) return kOk;
  QRESULT rc = kOk;
  if (captured_) {
    uint8_t taken = 0;
    rc = root_->OnPointerUp(kind, word1, word2, point, &taken);
    if (rc == kOk) rc = PostShowSelectionIfCaret();
  }
  // Both flags are cleared even when the root fails, so the pane does not stay pressed.
  pressed_ = 0;
  captured_ = 0;
  if (handled != nullptr) *handled = 1;
  return rc;
}

QRESULT DWindow::QueryPoint(DCanvasPoint point) {
  if (root_ == nullptr || !Contains(WindowRect(root_->window_viewport()), point)) return kOk;
  return root_->QueryPoint(point);
}

// With a line height of 20 and a line unit of 12, the larger of 21 and 24 is taken, giving 24.
QRESULT DWindow::GetMinimumHeight(int32_t* height) const {
  DCanvasManager* canvases = Canvases();
  if (height == nullptr || canvases == nullptr) return lnViewErrInvalidParam;
  const DCanvasLayoutMetrics& m = canvases->Metrics();
  *height = std::max(m.lineHeight + 1, 2 * m.lineUnit);
  return kOk;
}

QRESULT DWindow::PostShowSelectionIfCaret() {
  if (context_ == nullptr || context_->blockers == nullptr || context_->blockers->state != 2 ||
      context_->model == nullptr) {
    return kOk;
  }
  DPresSelection selection;
  QRESULT rc = context_->model->GetSelection(&selection);
  // Only a set, empty selection counts as a caret; a selected stretch of text does not cause the
  // message.
  if (rc == kOk && selection.IsSet() && selection.IsEmpty()) rc = PostShowSelection(kShowAfterPointer);
  return rc;
}

// Reads the context unchecked: callers have either tested it or hold a root, which is created only
// with a context. Without a registry the message is dropped and the call succeeds.
QRESULT DWindow::PostShowSelection(uint32_t value) {
  auto* message = new (std::nothrow) DShowSelectionMessage(value);
  if (message == nullptr) return lnViewErrMemoryError;
  DListenerRegistry* registry = context_->platform->GetListenerRegistry();
  QRESULT rc = registry != nullptr ? registry->Broadcast(kViewQueueChannel, message) : kOk;
  // Gives up this method's own reference whatever the broadcast returned, so a receiver that keeps
  // the message needs one of its own.
  message->Release();
  return rc;
}

}  // namespace slides
