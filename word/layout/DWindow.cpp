/*
 * Runs one pane of the document view: it divides the pane's rectangle between an optional caption,
 * a root block with the text and two scroll bars, and passes input, scrolling and model changes on
 * to the root block. The root block has to be made with CreateRootBlock before SetBounds can place
 * and lay out the pane. SetBounds, Relayout, OnDataChange and vertical Scroll calls finish with
 * UpdateVerticalScrollbar, which also adds or removes the horizontal bar and so may change how
 * many rows the text has. Showing the selection after an edit or a caret move is not done in place
 * but posted to the view's queue.
 */
#include "word/layout/DWindow.h"

#include "word/model/DDataChangeMessage.h"
#include "word/model/ModelErrors.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DCursor.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/IScrollbarManager.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"

namespace word {

namespace {

// The length of the record that KeepLayoutRecord copies in and TakeLayoutRecord copies out; it has
// to match the 6 in both signatures.
constexpr int32_t kKeptWords = 6;

// The thousandths of part in whole at the scale, 0 for an empty whole or a part beyond it.
int32_t Thousandths(int32_t part, int32_t whole, int32_t scale) {
  // The tests come before the casts to unsigned, where a negative part, whole or scale would turn
  // into a huge number.
  if (part < 0 || whole <= 0 || scale <= 0) return 0;
  return static_cast<int32_t>(ScaleMulDiv(static_cast<uint32_t>(part),
                                          static_cast<uint32_t>(whole),
                                          static_cast<uint32_t>(scale)));
}

bool Empty(const QRect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

DWindow::DWindow() { kind_ = kWindowKindPane; }

DWindow::~DWindow() {
  // The root block was handed a pointer to this pane, so it is destroyed here in the body, while
  // the pane's other members still stand. A handle of 0 means that the bar was never made or is
  // already gone.
  root_.reset();
  caption_.reset();
  if (scrollbars_ != nullptr) {
    if (vertical_ != 0) scrollbars_->DestroyScrollbar(vertical_);
    if (horizontal_ != 0) scrollbars_->DestroyScrollbar(horizontal_);
  }
}

// A manager that cannot answer counts as width 0, the same as no manager, and the content then
// gets the pane's full width.
int32_t DWindow::ScrollbarWidth() const {
  int32_t width = 0;
  if (scrollbars_ != nullptr && scrollbars_->GetScrollbarWidth(&width) != kOk) width = 0;
  return width;
}

// The vertical bar stands on the right below the caption.  When the manager leaves its
// rectangle alone, it ends one bar width above the pane's bottom (a free square at the corner),
// but is never shorter than the manager's minimum.
QRect DWindow::VerticalBarRect() {
  int32_t w = ScrollbarWidth();
  int32_t top = rect_.y + CaptionHeight();
  QRect bar{rect_.x + rect_.width - w, top, w, rect_.y + rect_.height - top};
  QRect asked = bar;
  // Both gap fields are set anew on each call, so RedrawBottomCorner and GetMinimumHeight work
  // with the gap of the rectangle computed last.
  bottom_gap_ = false;
  bottom_gap_height_ = 0;
  if (scrollbars_ != nullptr && scrollbars_->AdjustScrollbarRect(&bar) == kOk &&
      bar.height != asked.height) {
    // bottom_gap_ marks a gap that the manager asked for by changing the height, as against the
    // free square left below.
    bottom_gap_ = true;
    bottom_gap_height_ = asked.height - bar.height;
    return bar;
  }
  int32_t minimum = 0;
  if (scrollbars_ != nullptr) scrollbars_->GetMinimumScrollbarHeight(&minimum);
  // With 200 rows asked, a bar width of 15 and a minimum of 30, the bar is 185 high and the gap
  // 15. With 40 asked it is max(25, 30) = 30 and the gap 10. The inner min keeps the bar in the
  // pane when even the minimum does not fit: 20 asked gives 20 and no gap.
  bar.height = std::max(asked.height - w, std::min(minimum, asked.height));
  bottom_gap_height_ = asked.height - bar.height;
  return bar;
}

// The strip lies in the pane's lowest rows and stops one bar width short of the right side, which
// leaves the vertical bar's columns free.
QRect DWindow::HorizontalBarRect() const {
  int32_t w = ScrollbarWidth();
  return QRect{rect_.x, rect_.y + rect_.height - w, rect_.width - w, w};
}

// The full height below the caption, with the rows a horizontal bar may stand in. Those rows are
// taken from the root block by ShrinkBottom when the bar is made, not here.
QRect DWindow::ContentRect() const {
  int32_t top = rect_.y + CaptionHeight();
  return QRect{rect_.x, top, rect_.width - ScrollbarWidth(), rect_.y + rect_.height - top};
}

// Past the context check an earlier caption is gone, whatever follows. A new one that fails to
// initialise or to take its kind is dropped, so caption_ is afterwards either null or ready to
// draw.
QRESULT DWindow::CreateCaption(int32_t kind) {
  if (context_ == nullptr) return viewErrBadArgument;
  caption_.reset(new (std::nothrow) DWindowCaption());
  if (caption_ == nullptr) return viewErrOutOfMemory;
  QRESULT result = caption_->Init(context_->canvases,
                                  static_cast<IViewResources*>(context_->resources));
  if (result == kOk) result = caption_->SetKind(kind);
  if (result == kOk) caption_->SetPosition(rect_.x, rect_.y, rect_.width);
  if (result != kOk) caption_.reset();
  return result;
}

// Replaces the root block with one for the given range of story_. The width is the whole pane's;
// the bar's width is taken off here, and laid_out_width_ keeps the result for LayOutRoot to
// compare. The new block still has to get its view rectangles from LayOutRoot.
QRESULT DWindow::CreateRootBlock(int32_t start, int32_t end, int32_t width) {
  root_.reset();
  root_.reset(new (std::nothrow) DViewBlockManager());
  if (root_ == nullptr) return viewErrOutOfMemory;
  int32_t content_width = width - ScrollbarWidth();
  QRESULT result = root_->Init(story_, start, end, 0, content_width, kViewUnset, 0, context_,
                               nullptr, this);
  if (result != kOk) {
    root_.reset();
    return result;
  }
  laid_out_width_ = content_width;
  has_text_box_ = false;
  if (story_ == kStoryTextBoxes || story_ == kStoryHeaderTextBoxes) {
    // Without a link the pane finds its box again by the position it shows.
    has_text_box_ = context_->model->GetTextBoxLink(story_, static_cast<uint32_t>(start),
                                                    &text_box_) == kOk;
  }
  return kOk;
}

// Without a root block the call still succeeds and reports kViewUnset for both ends; GetViewRecord
// relies on this and does not look at the result.
QRESULT DWindow::GetShownRange(int32_t* first, int32_t* last) {
  if (first == nullptr || last == nullptr) return viewErrBadArgument;
  *first = root_ != nullptr ? root_->start() : kViewUnset;
  *last = root_ != nullptr ? root_->end() : kViewUnset;
  return kOk;
}

QRESULT DWindow::GetContentRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  if (root_ == nullptr) return viewErrBadArgument;
  const DViewRecord& canvas = root_->canvas_record();
  *rect = QRect{canvas.x, ContentRect().y, canvas.width, rect_.height};
  return kOk;
}

// Gives the pane a new place and lays it out there. The order matters: the area is erased first,
// the vertical bar is placed next, then the text is laid out, and the thumb comes last because it
// is computed from the laid out root block.
QRESULT DWindow::SetBounds(DWindowRecord* record, const QPoint* origin) {
  if (record == nullptr || record->rect.width < 1 || record->rect.height < 1)
    return viewErrBadArgument;
  rect_ = record->rect;
  QRESULT result = context_->canvases->EraseRect(0, &rect_);
  if (caption_ != nullptr) caption_->SetPosition(rect_.x, rect_.y, rect_.width);
  if (result == kOk && scrollbars_ != nullptr) {
    QRect bar = VerticalBarRect();
    result = vertical_ == 0 ? scrollbars_->CreateScrollbar(kScrollbarVertical, &bar, &vertical_)
                            : scrollbars_->MoveScrollbar(vertical_, &bar);
    // The bar is destroyed without handing its rows back to the root block, since LayOutRoot gives
    // the block the full content height anyway. UpdateVerticalScrollbar makes the bar again if it
    // is still needed.
    if (result == kOk && horizontal_ != 0) {
      result = scrollbars_->DestroyScrollbar(horizontal_);
      horizontal_ = 0;
    }
  }
  if (result != kOk) return result;
  context_->render_engine->Reset();
  result = LayOutRoot(record, origin);
  if (result == kOk && caption_ != nullptr) result = caption_->Draw();
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  return result;
}

// The root block is shown in the content rectangle on the window canvas and in the same rows
// of the off-screen canvas 1 (from the layout origin, at that canvas's width).
QRESULT DWindow::LayOutRoot(const DWindowRecord* record, const QPoint* origin) {
  if (root_ == nullptr) return viewErrBadArgument;
  QRect content = ContentRect();
  if (content.width != laid_out_width_) {
    // Lines must break anew at another width.
    QRESULT result = CreateRootBlock(root_->start(), root_->end(), rect_.width);
    if (result != kOk) return result;
  }
  // The first shown position is chosen in three steps: the record's if it has one, else the root
  // block's own, else the start of the block's range with offset 0.
  int32_t top = root_->window_record().first_position;
  int32_t offset = root_->window_record().first_offset;
  int32_t content_x = 0;
  if (record != nullptr && record->top_position != kViewUnset) {
    top = record->top_position;
    offset = record->top_offset;
  }
  // The horizontal offset is not carried over from the earlier layout: without one in the record
  // content_x stays 0, and a negative one is raised to 0.
  if (record != nullptr && record->horizontal_offset != kViewUnset)
    content_x = std::max(0, record->horizontal_offset);
  if (top == kViewUnset) {
    top = root_->start();
    offset = 0;
  }
  if (offset == kViewUnset) offset = 0;
  DViewRecord window{content.x, content.y, content.width, content.height, content_x, kViewUnset,
                     top, offset};
  // The layout origin given is already the pane's place in the off-screen layout space.
  int32_t canvas_y = 0;
  if (origin != nullptr) {
    canvas_y = origin->y;
  } else if (parent_ != nullptr) {
    // Without an origin the pane's distance from the top of its parent is used: a pane at y 260 in
    // a parent that starts at 20 gets 240. If the parent cannot give its rectangle, the value
    // stays 0.
    QRect list{0, 0, 0, 0};
    if (parent_->GetRect(&list) == kOk) canvas_y = rect_.y - list.y;
  }
  DViewRecord canvas{content.x, canvas_y + CaptionHeight(), context_->canvases->OffscreenWidth(),
                     content.height, content_x, kViewUnset, top, offset};
  QRESULT result = root_->SetViewRects(&window, &canvas);
  if (result == kOk) result = root_->Rebuild();
  return result;
}

// Sets the vertical thumb and then brings the horizontal bar up to date, so one call keeps both in
// step with the content. kThumbTop and kThumbBottom pin the thumb to an end; another hint has it
// computed from the first visible position.
QRESULT DWindow::UpdateVerticalScrollbar(int32_t hint) {
  if (scrollbars_ == nullptr) return kOk;
  if (vertical_ != 0 && root_ != nullptr) {
    int32_t reserve = 0;
    QRESULT result = scrollbars_->GetThumbReserve(&reserve);
    if (result != kOk) return result;
    // The reserve is kept out of the thumb's travel, so the lowest thumb value is range and not
    // kScrollScale.
    int32_t range = kScrollScale - reserve;
    int32_t thumb = 0;
    if (hint == kThumbTop) {
      thumb = 0;
    } else if (hint == kThumbBottom) {
      thumb = range;
    } else {
      int32_t top = kViewUnset, offset = 0;
      root_->GetFirstVisible(&top, &offset);
      if (top == kViewUnset) top = root_->start();
      // The share is measured in story positions, not in rows. With a range of 900 and a root
      // block from 100 to 500 whose first visible position is 200, the thumb stands at 100 * 900 /
      // 400 = 225.
      thumb = Thousandths(top - root_->start(), root_->end() - root_->start(), range);
      // Only the very top of the range shows the thumb at 0.
      if (thumb == 0 && (top > root_->start() || (offset != 0 && offset != kViewUnset)))
        thumb = 1;
    }
    result = scrollbars_->SetScrollbar(vertical_, thumb, reserve);
    if (result != kOk) return result;
  }
  return UpdateHorizontalScrollbar();
}

// Makes, sets or removes the horizontal bar by comparing the shown columns, left to right, with
// the content's width. While there is no bar, the range is asked for with the bar's width as a
// margin.
QRESULT DWindow::UpdateHorizontalScrollbar() {
  if (scrollbars_ == nullptr || root_ == nullptr) return kOk;
  int32_t bar = ScrollbarWidth();
  int32_t margin = horizontal_ == 0 ? bar : 0;
  int32_t left = 0, right = 0, width = 0;
  QRESULT result = root_->GetHorizontalRange(&left, &right, &width, margin);
  // The shown columns reach past the content's width, so the scroll is clamped and the range read
  // again; position and size would otherwise describe a place the view has just left.
  if (result == kOk && right > width) {
    result = root_->ClampHorizontalScroll();
    if (result == kOk) result = root_->GetHorizontalRange(&left, &right, &width, margin);
  }
  if (result != kOk) return result;
  // These defaults mean that everything fits. They stay if right is still beyond width after the
  // clamping, and the bar is then removed.
  int32_t position = 0, size = kScrollScale;
  if (right <= width) {
    position = Thousandths(left, width, kScrollScale);
    // Rounding must not hide a small scroll: position 0 is kept for content that stands at its
    // left side.
    if (position == 0 && left > 0) position = 1;
    // With columns 100 to 400 shown of 600, the size is half the scale and the position a sixth of
    // it.
    size = Thousandths(right - left, width, kScrollScale);
  }
  if (size >= kScrollScale) return RemoveHorizontalScrollbar();
  if (horizontal_ == 0) {
    // The root block gives up its lowest rows first, then these are erased and the bar is made in
    // them, so text and bar do not claim the same rows. Distances are signed: a bar 15 high passes
    // -15 to ShrinkBottom, and RemoveHorizontalScrollbar passes +15 to GrowBottom.
    int32_t distance = -bar;
    result = root_->ShrinkBottom(&distance);
    QRect strip = HorizontalBarRect();
    if (result == kOk) result = context_->canvases->EraseRect(0, &strip);
    if (result == kOk) result = scrollbars_->CreateScrollbar(kScrollbarHorizontal, &strip,
                                                             &horizontal_);
    if (result != kOk) return result;
  }
  // The manager is told the part of the scale that is not shown, so a view of half the content
  // passes half the scale here.
  return scrollbars_->SetScrollbar(horizontal_, position, kScrollScale - size);
}

QRESULT DWindow::RemoveHorizontalScrollbar() {
  if (horizontal_ == 0 || scrollbars_ == nullptr) return kOk;
  QRESULT result = scrollbars_->DestroyScrollbar(horizontal_);
  if (result != kOk) return result;
  // Cleared as soon as the bar is gone, so that a failure in the root block below does not leave a
  // dead handle to be destroyed a second time.
  horizontal_ = 0;
  if (root_ == nullptr) return kOk;
  const int32_t bar = ScrollbarWidth();
  int32_t distance = bar;
  result = root_->GrowBottom(&distance);
  // Past the content's end the strip the bar leaves is blank: the root still takes it.
  if (result == kOk && distance < bar) {
    // If the bar was 15 high and the content filled only 4 of its rows, the canvas edge moves by
    // the other 11 and those 11 are erased.
    result = root_->MoveCanvasEdge(kEdgeBottom, bar - distance);
    if (result == kOk) result = root_->EraseBelow(bar - distance);
  }
  return result;
}

// Moves the content; moved is what the root block actually scrolled.
QRESULT DWindow::Scroll(int32_t direction, int32_t distance, bool page, int32_t* moved) {
  if (direction < 0 || direction > 3) return viewErrBadArgument;
  if (root_ == nullptr) return viewErrBadArgument;
  // Directions are 0 up, 1 down, 2 left and 3 right: the upper half gives the axis and the odd
  // values go forward, so 3 is horizontal and forward.
  int32_t axis = direction < 2 ? kAxisVertical : kAxisHorizontal;
  bool forward = direction == 1 || direction == 3;
  int32_t d = forward ? distance : -distance;
  // d goes in as the signed distance, or plus or minus 1 for a page, and comes back as the
  // distance scrolled. It is handed to the caller even when the scroll fails, so moved must not be
  // null.
  QRESULT result = page ? root_->ScrollPage(axis, forward, &d) : root_->ScrollBy(axis, &d);
  *moved = d;
  if (result != kOk) return result;
  if (axis == kAxisHorizontal) return UpdateHorizontalScrollbar();
  // Nothing moved although a move was asked for, so the content stands at its end and the thumb is
  // pinned there. A computed thumb would stop short of the bottom, because the first visible
  // position of the last page lies before the end of the range.
  if (d == 0 && distance != 0) return UpdateVerticalScrollbar(forward ? kThumbBottom : kThumbTop);
  return UpdateVerticalScrollbar(kThumbComputed);
}

QRESULT DWindow::ScrollStep(int32_t direction, int32_t distance, uint32_t) {
  int32_t moved = 0;
  return Scroll(direction, distance, false, &moved);
}

QRESULT DWindow::ScrollPage(int32_t direction, uint32_t scrollbar) {
  int32_t moved = 0;
  QRESULT result = Scroll(direction, 1, true, &moved);
  // Only a vertical page without a scroll bar's handle takes the caret along; paging with a bar
  // leaves the selection alone.
  if (result == kOk && scrollbar == 0 && direction < 2)
    result = FollowPageWithCaret(direction == 1, moved);
  return result;
}

// After a page scroll by key the caret of the active pane follows: a tap a line inside the
// new page, or a line's move when the tap left the selection where it was; at the story's
// start or end the caret goes there.
QRESULT DWindow::FollowPageWithCaret(bool down, int32_t moved) {
  if (!IsActiveChild(this) || context_->model == nullptr) return kOk;
  uint32_t selection_story = 0;
  if (context_->model->GetSelectionStory(&selection_story) != kOk ||
      selection_story != story_)
    return kOk;
  // The lower end of the first selected range, whichever way round the pair is stored, or
  // kViewUnset when there is no selection to read. It is taken before and after the tap to see
  // whether the tap had an effect.
  auto lower_end = [this]() {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    if (context_->model->GetSelection(story_, &count, &pairs) != kOk || count == 0 ||
        pairs == nullptr)
      return kViewUnset;
    return static_cast<int32_t>(std::min(pairs[0], pairs[1]));
  };
  int32_t before = lower_end();
  // A selection outside the root block's range, such as one in another box of the same story, is
  // not moved by paging here.
  if (before == kViewUnset || before < root_->start() || before > root_->end()) return kOk;
  bool done = false;
  if (moved == 0) {
    return root_->MoveCaret(down ? 5 : 4, 2, &done, nullptr);
  }
  QRect content = ContentRect();
  // Paging down taps near the top of the new page and paging up near its bottom: with the content
  // at y 20, 300 high and a step of 16, the tap lies at 36 or at 304.
  int32_t step = context_->canvases->Metrics().line_step;
  QPoint tap{content.x + (content.x + content.width) / 2,
             down ? content.y + step : content.y + content.height - step};
  bool handled = false;
  // The tap goes straight to the root block and not through PointerDown, so the caption and the
  // pane's own pressed_ and block_pressed_ take no part in it.
  QRESULT result = root_->OnPointerDown(0, 1, 4, &tap, &handled);
  if (result == kOk) result = root_->OnPointerUp(0, 1, 4, &tap, &handled);
  // The tap is over, as a release in the pane ends it: no gesture holds the caret back.
  if (context_->caret_state != nullptr) context_->caret_state->gesture_x = kViewUnset;
  if (result == kOk && lower_end() == before)
    result = root_->MoveCaret(down ? kEdgeBottom : kEdgeTop, 0, &done, nullptr);
  return result;
}

QRESULT DWindow::ScrollToThumb(uint32_t scrollbar, int32_t thumb) {
  if (root_ == nullptr) return viewErrBadArgument;
  if (scrollbar != 0 && scrollbar == horizontal_) {
    int32_t left = 0, right = 0, width = 0;
    QRESULT result = root_->GetHorizontalRange(&left, &right, &width, 0);
    if (result != kOk) return result;
    // The thumb travels over the hidden columns only: with 600 columns of which 300 are shown, a
    // thumb in the middle of the scale scrolls to 150.
    return root_->ScrollHorizontallyTo(
        Thousandths(thumb, kScrollScale, width - (right - left)));
  }
  // Handle 0 is taken as the vertical bar, while a handle that belongs to neither of this pane's
  // bars is refused.
  if (scrollbar != 0 && scrollbar != vertical_) return viewErrBadArgument;
  int32_t start = root_->start(), end = root_->end();
  int32_t position = start + Thousandths(thumb, kScrollScale, end - start);
  // A thumb at the very bottom maps to the end of the range, and one step back keeps the last
  // position in view. In an empty range start and end are equal and the position stays.
  if (position == end && position > start) --position;
  QRESULT result = root_->SetFirstVisible(position, 0);
  // The bar's thumb stands where the window now starts, as the drag left it.
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  return result;
}

bool DWindow::OwnsScrollbar(uint32_t scrollbar) {
  // The test for 0 is needed because a bar that was not made has handle 0 and would match it.
  return scrollbar != 0 && (scrollbar == vertical_ || scrollbar == horizontal_);
}

// Without a manager's own shortening, the free square below the vertical bar is erased.
QRESULT DWindow::RedrawBottomCorner(const QRect* clip) {
  // The gap is the one from the last VerticalBarRect call, so a pane that has moved or changed its
  // height must place its bars before it comes here.
  if (bottom_gap_height_ <= 0) return kOk;
  int32_t w = ScrollbarWidth();
  QRect corner{rect_.x + rect_.width - w, rect_.y + rect_.height - bottom_gap_height_, w,
               bottom_gap_height_};
  RectIntersect(corner, clip != nullptr ? *clip : rect_, &corner);
  if (Empty(corner)) return kOk;
  QRESULT result = context_->canvases->EraseRect(0, &corner);
  // A gap the manager asked for is also announced on the redraw channel, cut to the clip, so that
  // a listener can draw in it after the erasing.
  if (result == kOk && bottom_gap_)
    result = PostViewMessage<DRedrawMessage>(context_, kRedrawChannel, corner);
  return result;
}

// Repaints the parts that meet the rectangle, null meaning the whole pane: caption, text, bars and
// then the corner below the vertical bar. The first failure keeps the later parts from being drawn
// and is the result.
QRESULT DWindow::Redraw(const QRect* rect) {
  const QRect area = rect != nullptr ? *rect : rect_;
  QRESULT result = kOk;
  if (caption_ != nullptr) {
    QRect overlap{0, 0, 0, 0};
    RectIntersect(caption_->GetRect(), area, &overlap);
    if (!Empty(overlap)) result = caption_->DrawClipped(&overlap);
  }
  if (result == kOk && root_ != nullptr) {
    const DViewRecord& w = root_->window_record();
    QRect shown{w.x, w.y, w.width, w.height}, overlap{0, 0, 0, 0};
    RectIntersect(shown, area, &overlap);
    if (!Empty(overlap)) result = root_->RepaintRect(&overlap);
  }
  if (scrollbars_ != nullptr) {
    for (uint32_t id : {vertical_, horizontal_}) {
      QRect bar{0, 0, 0, 0}, overlap{0, 0, 0, 0};
      if (result != kOk || id == 0) continue;
      result = scrollbars_->GetScrollbarRect(id, &bar);
      RectIntersect(bar, area, &overlap);
      if (result == kOk && !Empty(overlap)) result = scrollbars_->RedrawScrollbar(id);
    }
  }
  if (result == kOk) result = RedrawBottomCorner(&area);
  return result;
}

// Lays the same range out again at the same width. It does not compare widths, so a pane that has
// become wider or narrower has to go through SetBounds.
QRESULT DWindow::Relayout() {
  if (root_ == nullptr) return viewErrBadArgument;
  context_->render_engine->Reset();
  QRESULT result = root_->Rebuild();
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  return result;
}

// Carries one model change into the pane. A whole change fetches the range from the model again
// and sets it on the root block; a partial one is fitted to the pane and passed on as a
// DStoryChange. After that the bars are updated and, unless the edit kind is 2, the active pane
// asks for its selection to be shown. Without a root block, or with neither a range for this story
// nor a request for a full layout, nothing happens.
QRESULT DWindow::OnDataChange(DDataChangeMessage* message) {
  if (message == nullptr) return viewErrBadArgument;
  const DStoryChangeRecord* record = message->GetRecord(story_);
  const bool text_boxes = story_ == kStoryTextBoxes || story_ == kStoryHeaderTextBoxes;
  const uint32_t show = message->edit_kind;
  const bool whole = (message->flags & kChangeRelayoutAll) != 0 ||
                     (text_boxes && (message->flags & kChangeTextBoxes) != 0);
  // A change that asks for all of the story is laid out whole even when it names no range (a
  // replace-all posts each replacement's range on its own and then asks for everything).
  if (root_ == nullptr || (!whole && (record == nullptr || record->old_start == kNone))) return kOk;
  QRESULT result = kOk;
  if (whole) {
    uint32_t start = 0, end = 0;
    if (text_boxes) {
      // The box's link names it wherever the change moved it; the shown start may now lie in
      // the box before.
      if (has_text_box_)
        result = context_->model->GetTextBoxRangeOfLink(story_, text_box_, &start, &end);
      // A link that fails or yields an empty range falls back to the box at the first shown
      // position, the same way as a pane without a link.
      if (!has_text_box_ || result != kOk || end <= start) {
        int32_t first = kViewUnset, last = kViewUnset;
        GetShownRange(&first, &last);
        result = context_->model->GetTextBoxRange(
            story_, static_cast<uint32_t>(std::max(first, 0)), &start, &end);
      }
    } else {
      result = context_->model->GetStoryRange(story_, &start, &end);
    }
    context_->render_engine->Reset();
    if (result == kOk)
      result = root_->SetRange(static_cast<int32_t>(start), static_cast<int32_t>(end));
  } else {
    // Read before the change reaches the root block: the tests below compare the change's old
    // positions with the range as it was before the edit.
    const int32_t start = root_->start();
    const int32_t end = root_->end();
    DStoryChange change = StoryChangeOf(*record);
    change.kind = show;
    result = SetChangeLevels(context_->model, &change);
    if (result != kOk) return result;
    // A text-box pane shows one box of its story: a change at its end belongs to the next box.
    const bool at_end_counts = story_ != kStoryMain && !text_boxes;
    // A change that begins past the pane's end does not reach the root block. With a range of 100
    // to 200, one that begins at exactly 200 counts only in a story that is neither the main one
    // nor a text-box story.
    if (change.old_start < end || (change.old_start == end && at_end_counts)) {
      if (text_boxes && show == 1) {
        // Typing reaches the pane only as far as its own box.
        if (change.old_start < start && change.old_end > start)
          change.old_start = change.new_start = start;
        // Old and new ends are cut alike. In a box from 100 to 200, an edit from 90 to 110 is
        // passed on from 100, and one from 190 to 215 only up to 200.
        if (change.old_start < end && change.old_end > end) change.old_end = change.new_end = end;
      } else if ((record->detail & 7) != 0 && change.old_end < end) {
        // A change that asks for the rest of the pane is laid out down to the pane's end; in
        // a box after the change the range moves first, then the box is laid out from its
        // start.
        if (text_boxes && change.old_start < start) {
          result = root_->OnDataChange(&change);
          // The first call has moved the root block, so its start and end are read again. The
          // second call then covers the whole box with a length change of 0, as the shift must not
          // be applied twice.
          change.old_start = change.new_start = root_->start();
          change.old_end = change.new_end = root_->end();
          change.length_change = 0;
          change.start_level = change.end_level = static_cast<int32_t>(kNone);
        } else {
          // new_end has to be moved while old_end still holds its first value. With the pane's end
          // at 200, an old end of 120 and a new end of 125 become 200 and 205, so the difference
          // of 5 is kept.
          change.new_end += end - change.old_end;
          change.old_end = end;
        }
      }
      if (result == kOk) result = root_->OnDataChange(&change);
    }
  }
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  // Mode 1 is for typing that was laid out in part; a full layout or another kind of edit asks for
  // mode 2.
  if (result == kOk && show != 2) result = PostShowSelectionIfActive(whole || show != 1 ? 2 : 1);
  return result;
}

QRESULT DWindow::RedrawRange(uint32_t, int32_t first, int32_t end, int32_t) {
  if (root_ == nullptr) return viewErrBadArgument;
  return root_->RedrawRange(first, end);
}

QRESULT DWindow::PlaceCaret(uint32_t, int32_t position, int32_t) {
  if (root_ == nullptr) return viewErrBadArgument;
  return root_->ShowCaret(position);
}

// Inactive panes succeed without posting, so an edit that reaches several panes asks for the
// selection only once.
QRESULT DWindow::PostShowSelectionIfActive(int32_t mode) {
  return IsActiveChild(this) ? PostShowSelection(context_, mode) : kOk;
}

// Both bars, where there are any, to their rectangles of the pane's current place.
QRESULT DWindow::MoveScrollbars() {
  if (scrollbars_ == nullptr) return kOk;
  QRESULT result = kOk;
  if (vertical_ != 0) {
    // This call also refreshes the bottom gap, which is why MoveBy runs MoveScrollbars before
    // RedrawBottomCorner.
    QRect bar = VerticalBarRect();
    result = scrollbars_->MoveScrollbar(vertical_, &bar);
  }
  if (result == kOk && horizontal_ != 0) {
    QRect bar = HorizontalBarRect();
    result = scrollbars_->MoveScrollbar(horizontal_, &bar);
  }
  return result;
}

// Takes rows from one side while the other side stays in place. The amount is capped at the pane's
// height: 80 asked of a pane 50 high takes 50 and leaves it 0 high.
QRESULT DWindow::ShrinkFrom(int32_t edge, int32_t amount) {
  if (amount < 0 || (edge != kEdgeTop && edge != kEdgeBottom)) return viewErrBadArgument;
  // Noted before anything moves. Only a caret that was showing in the active pane leads to the
  // request in mode 3 at the end, so a hidden caret is not brought back by resizing.
  bool caret_shown = IsActiveChild(this) && context_->caret != nullptr &&
                     context_->caret->IsVisible();
  amount = std::min(amount, rect_.height);
  rect_.height -= amount;
  if (edge == kEdgeTop) rect_.y += amount;
  if (caption_ != nullptr) caption_->SetPosition(rect_.x, rect_.y, rect_.width);
  QRESULT result = kOk;
  if (root_ != nullptr && amount > 0) {
    int32_t d = -amount;
    result = edge == kEdgeTop ? root_->ShrinkTop(&d) : root_->ShrinkBottom(&d);
  }
  if (result == kOk) result = MoveScrollbars();
  if (result == kOk && horizontal_ != 0) result = UpdateHorizontalScrollbar();
  if (result == kOk && caret_shown) result = PostShowSelection(context_, 3);
  return result;
}

QRESULT DWindow::GrowFrom(int32_t edge, int32_t amount) {
  if (amount < 0 || (edge != kEdgeTop && edge != kEdgeBottom)) return viewErrBadArgument;
  rect_.height += amount;
  if (edge == kEdgeTop) rect_.y -= amount;
  if (caption_ != nullptr) caption_->SetPosition(rect_.x, rect_.y, rect_.width);
  QRESULT result = kOk;
  // Growing downwards leaves the bar standing in the middle of the pane, so it goes to the new
  // bottom before the root block grows into those rows. Growing upwards keeps the bottom, and with
  // it the bar's place.
  if (scrollbars_ != nullptr && horizontal_ != 0 && edge == kEdgeBottom) {
    QRect bar = HorizontalBarRect();
    result = scrollbars_->MoveScrollbar(horizontal_, &bar);
  }
  if (result == kOk && root_ != nullptr && amount > 0) {
    int32_t d = amount;
    result = edge == kEdgeTop ? root_->GrowTop(&d) : root_->GrowBottom(&d);
  }
  if (result == kOk && scrollbars_ != nullptr) {
    if (vertical_ != 0) {
      QRect bar = VerticalBarRect();
      result = scrollbars_->MoveScrollbar(vertical_, &bar);
    }
    if (result == kOk) result = UpdateHorizontalScrollbar();
  }
  if (result == kOk) result = RedrawBottomCorner(nullptr);
  return result;
}

QRESULT DWindow::MoveBy(int32_t direction, int32_t amount) {
  if (amount < 0) return viewErrBadArgument;
  // Direction 1 moves down, 0 up.
  const int32_t d = direction == 0 ? -amount : amount;
  rect_.y += d;
  if (caption_ != nullptr) caption_->MoveBy(d);
  QRESULT result = kOk;
  if (root_ != nullptr) {
    // The window and the off-screen record are shifted by the same distance, which keeps the rows
    // of the two canvases matched.
    result = root_->Offset(kWindowRecord, kAxisVertical, d);
    if (result == kOk) result = root_->Offset(kCanvasRecord, kAxisVertical, d);
  }
  // Remembered before the bars move: a pane that had a horizontal bar only needs it moved, while
  // one without is checked for whether it needs one now.
  const bool had_horizontal = horizontal_ != 0;
  if (result == kOk) result = MoveScrollbars();
  if (result == kOk && !had_horizontal) result = UpdateHorizontalScrollbar();
  if (result == kOk) result = RedrawBottomCorner(nullptr);
  return result;
}

QRESULT DWindow::PointerDown(int32_t button, int32_t clicks, uint32_t flags,
                             const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  // The base class goes first because the tests below depend on pressed_, which the methods here
  // only read and clear.
  QRESULT result = DWindowBase::PointerDown(button, clicks, flags, point, handled);
  if (result != kOk) return result;
  bool taken = false;
  if (button == 0 && pressed_ && caption_ != nullptr) {
    result = caption_->PointerDown(button, clicks, flags, point, &taken);
    // A press the caption takes goes no further: the view hears of it through its queue and the
    // root block does not see it.
    if (result == kOk && taken)
      result = PostViewMessage<DTitleBarFocusMessage>(context_, kViewQueueChannel);
  }
  if (result == kOk && !taken && button == 0 && pressed_ && root_ != nullptr) {
    result = root_->OnPointerDown(0, clicks, static_cast<int32_t>(flags), point, &taken);
    // Remembers that the root block took the press; PointerMove outside mode 0 and PointerUp pass
    // the gesture on to it only then.
    block_pressed_ = result == kOk && taken;
  }
  // The starting point for panning, since PointerMove measures each step from the point before.
  last_point_ = *point;
  // Tells whether the pane holds the press, not whether the caption or the root block did anything
  // with it.
  if (handled != nullptr) *handled = button == 0 && pressed_;
  return result;
}

QRESULT DWindow::PointerMove(int32_t button, int32_t clicks, uint32_t flags,
                             const QPoint* point, bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  if (handled != nullptr) *handled = button == 0 && pressed_;
  if (button != 0 || !pressed_ || root_ == nullptr) return kOk;
  QRESULT result = kOk;
  if (caption_ != nullptr) {
    bool taken = false;
    // The caption is asked first, so that a drag it takes neither pans the text nor reaches the
    // root block.
    result = caption_->PointerMove(button, clicks, flags, point, &taken);
    if (result != kOk || taken) return result;
  }
  uint32_t mode = context_->state != nullptr ? context_->state->GetMode() : 0;
  if (mode == 0) {
    // Viewing: the pane pans with the stylus; ties go to the horizontal axis.
    int32_t dx = point->x - last_point_.x, dy = point->y - last_point_.y;
    const DViewRecord& w = root_->window_record();
    DCanvasManager* canvases = context_->canvases;
    // Direct drawing is switched off for the scroll and then put back to its earlier setting, also
    // when the scroll fails. The content is painted once afterwards by Redraw.
    bool direct = canvases->DirectDrawing();
    canvases->SetDirectDrawing(false);
    if (std::abs(dx) < std::abs(dy)) {
      // The text follows the stylus, so a movement of 12 down scrolls 12 up. The step stays below
      // the window's height, which leaves at least one of the rows shown before in view.
      result = ScrollStep(dy > 0 ? 0 : 1, std::min(std::abs(dy), w.height - 1), 0);
    } else if (dx != 0) {
      result = ScrollStep(dx > 0 ? 2 : 3, std::min(std::abs(dx), w.width - 1), 0);
    }
    canvases->SetDirectDrawing(direct);
    if (result == kOk) {
      QRect content = ContentRect();
      result = Redraw(&content);
    }
  } else if (block_pressed_) {
    bool taken = false;
    result = root_->OnPointerDrag(0, clicks, static_cast<int32_t>(flags), point, &taken);
  }
  last_point_ = *point;
  return result;
}

QRESULT DWindow::PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                           bool* handled) {
  if (point == nullptr) return viewErrBadArgument;
  if (handled != nullptr) *handled = button == 0 && pressed_;
  if (button != 0 || !pressed_) return kOk;
  QRESULT result = kOk;
  if (caption_ != nullptr) {
    bool taken = false;
    result = caption_->PointerUp(button, clicks, flags, point, &taken);
    // A failure, or a release the caption takes, ends the press here; both flags are cleared
    // because the common ending below is not reached.
    if (result != kOk || taken) {
      pressed_ = false;
      block_pressed_ = false;
      return result;
    }
  }
  if (block_pressed_ && root_ != nullptr) {
    bool taken = false;
    result = root_->OnPointerUp(0, clicks, static_cast<int32_t>(flags), point, &taken);
    uint32_t mode = context_->state != nullptr ? context_->state->GetMode() : 0;
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    // A single pair with equal ends is a bare caret, and only then is mode 4 posted. A release
    // that leaves a stretched selection, or that comes in mode 0, asks for nothing.
    if (result == kOk && mode != 0 && IsActiveChild(this) &&
        context_->model->GetSelection(story_, &count, &pairs) == kOk && count == 1 &&
        pairs != nullptr && pairs[0] == pairs[1])
      result = PostShowSelection(context_, 4);
  }
  pressed_ = false;
  block_pressed_ = false;
  if (context_->caret_state != nullptr) context_->caret_state->gesture_x = kViewUnset;
  return result;
}

QRESULT DWindow::HitTestPart(const QPoint* point, int32_t* part) {
  if (point == nullptr || part == nullptr) return viewErrBadArgument;
  bool inside = false;
  QRESULT result = BlockContainsPoint(point, &inside);
  if (result != kOk) return result;
  // Outside the root block the part is 5 on a split bar, 7 on a caption's close box, 4 elsewhere
  // on a caption and 6 anywhere else. The split bar is tested first, so it has no close box.
  if (!inside) {
    *part = 6;
    if (caption_ != nullptr && caption_->IsInCaption(*point)) {
      *part = caption_->GetKind() == kCaptionSplitBar ? 5
              : caption_->IsInCloseBox(*point)        ? 7
                                                      : 4;
    }
    return kOk;
  }
  // What lies under the point is the root block's answer: the kind (0 text, 1 a mark, 2 a
  // link, 3 an object that cannot be shown) in the low byte, its flags (bit 0: in the
  // selection) in the next.
  if (root_ == nullptr) return viewErrBadArgument;
  DContextInfo info{0, 0};
  result = root_->GetContextInfoAt(point, &info);
  // A link inside the selection gives 2 | 1 << 8 = 258. Without flags the kinds 0 to 3 stay apart
  // from the parts 4 to 7 above.
  if (result == kOk) *part = static_cast<int32_t>((info.kind & 0xFF) | (info.flags & 0xFF) << 8);
  return result;
}

QRESULT DWindow::GetCaptionDragOffset(const QPoint* point, int32_t* distance) {
  if (distance == nullptr || point == nullptr) return viewErrBadArgument;
  *distance = caption_ != nullptr ? caption_->GetDragOffset(*point) : 0;
  return kOk;
}

QRESULT DWindow::GetMinimumHeight(int32_t* height) {
  if (height == nullptr) return viewErrBadArgument;
  const DDisplayMetrics& m = context_->canvases->Metrics();
  // With a line step of 20, a unit of 8, a shortest bar of 30, a manager's gap of 12 and a caption
  // of 16, the height goes from 21 to 30, 42 and 58. A free square is not added, because
  // VerticalBarRect lets it shrink to nothing. kMinimumPaneHeight is the floor for the sum.
  int32_t h = std::max(m.line_step + 1, 2 * m.unit);
  if (scrollbars_ != nullptr) {
    int32_t minimum = 0;
    QRESULT result = scrollbars_->GetMinimumScrollbarHeight(&minimum);
    if (result != kOk) return result;
    h = std::max(h, minimum);
    if (bottom_gap_) h += bottom_gap_height_;
  }
  h += CaptionHeight();
  *height = std::max(h, kMinimumPaneHeight);
  return kOk;
}

QRESULT DWindow::RedrawCaptionCorner() {
  if (caption_ == nullptr || scrollbars_ == nullptr || vertical_ == 0) return kOk;
  QRect bar{0, 0, 0, 0};
  QRESULT result = scrollbars_->GetScrollbarRect(vertical_, &bar);
  if (result != kOk) return result;
  const QRect& c = caption_->GetRect();
  // The piece of the caption above the vertical bar: the bar's columns in the caption's rows.
  QRect corner{bar.x, c.y, bar.width, c.height};
  return caption_->DrawClipped(&corner);
}

QRESULT DWindow::DrawDragBar(int32_t distance, QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  // Without a caption nothing is drawn, and the empty rectangle tells the caller so.
  if (caption_ == nullptr) {
    *rect = QRect{0, 0, 0, 0};
    return kOk;
  }
  return caption_->DrawDragBar(distance, ScrollbarWidth(), rect);
}

QRESULT DWindow::BlockContainsPoint(const QPoint* point, bool* inside) {
  if (point == nullptr || inside == nullptr) return viewErrBadArgument;
  *inside = false;
  if (root_ == nullptr) return kOk;
  // The root block's window record is tested and not the pane's rectangle, so points on the
  // caption or on the bars are outside.
  const DViewRecord& w = root_->window_record();
  *inside = PointInRect(point->x, point->y, QRect{w.x, w.y, w.width, w.height});
  return kOk;
}

// Narrows the base class's answer to the caption and the text: a point on one of the bars or in
// the bottom right square is not inside. Without a scroll bar manager the base class's answer
// stands.
QRESULT DWindow::HitTest(const QPoint* point, bool* inside) {
  QRESULT result = DWindowBase::HitTest(point, inside);
  if (result != kOk || !*inside || scrollbars_ == nullptr) return result;
  int32_t w = ScrollbarWidth();
  // This square needs its own test, because the vertical bar may end above it and the horizontal
  // bar ends to its left.
  QRect corner{rect_.x + rect_.width - w, rect_.y + rect_.height - w, w, w};
  if (PointInRect(point->x, point->y, corner)) *inside = false;
  for (uint32_t id : {vertical_, horizontal_}) {
    QRect bar{0, 0, 0, 0};
    if (id != 0 && scrollbars_->GetScrollbarRect(id, &bar) == kOk &&
        PointInRect(point->x, point->y, bar))
      *inside = false;
  }
  return kOk;
}

QRESULT DWindow::MoveCaret(int32_t direction, uint32_t flags) {
  if (root_ == nullptr) return viewErrBadArgument;
  bool moved = false;
  // A move that nothing answers leaves the end to be shown, as a block that could not move.
  int32_t end_word = 2;
  QRESULT result = root_->MoveCaret(direction, flags, &moved, &end_word);
  if (result != kOk) return result;
  // Modes 5, 6 and 7 differ only in the request's child_word, which is 0, 2 and 1 in
  // GetShowRequestForMode. With bit 0 of the flags set, the mode is thus picked so that child_word
  // repeats end_word.
  int32_t mode = 5;
  if ((flags & 1) != 0 && end_word == 1) mode = 7;
  if ((flags & 1) != 0 && end_word == 2) mode = 6;
  return PostShowSelection(context_, mode);
}

QRESULT DWindow::ActivateAtSelection(bool* handled) {
  if (root_ == nullptr) return viewErrBadArgument;
  return root_->ActivateAtSelection(handled);
}

QRESULT DWindow::ShowSelection(const DShowRequest* request) {
  if (root_ == nullptr || request == nullptr) return viewErrBadArgument;
  // Kept so that a bar made by UpdateVerticalScrollbar can be noticed afterwards. The selection is
  // then shown once more and not in a loop.
  uint32_t before = horizontal_;
  QRESULT result = root_->ShowSelection(request);
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  if (result == kOk && before == 0 && horizontal_ != 0) {
    // The new bar took rows from the content: the selection may have gone under it.
    result = root_->ShowSelection(request);
    if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  }
  return result;
}

QRESULT DWindow::HasHorizontalScrollbar(bool* present, int32_t) {
  if (present == nullptr) return viewErrBadArgument;
  *present = scrollbars_ != nullptr && horizontal_ != 0;
  return kOk;
}

QRESULT DWindow::CheckConsistency(uint32_t) {
  return root_ != nullptr ? root_->SpareHook() : kOk;
}

// Scrolls back and forth on both axes with growing steps. The first round takes each multiple of
// the line height below the window's longer side, the other three only each fifth one. With lines
// of 10 in a window of 200 by 120, the first round steps from 10 to 190 and the later ones use 50,
// 100 and 150.
QRESULT DWindow::ScrollSelfTest() {
  if (root_ == nullptr) return viewErrBadArgument;
  const DViewRecord& w = root_->window_record();
  // At least 1, since a line height of 0 would keep the inner loop from ending and divide by zero.
  int32_t line = std::max(1, context_->canvases->Metrics().line_height);
  for (int32_t round = 0; round < 4; ++round) {
    for (int32_t step = line; step < std::max(w.height, w.width); step += line) {
      if (round > 0 && (step / line) % 5 != 0) continue;
      for (int32_t axis : {kAxisVertical, kAxisHorizontal}) {
        for (int32_t sign : {1, -1}) {
          int32_t d = sign * step;
          QRESULT result = root_->ScrollBy(axis, &d);
          if (result != kOk) return kOk;
        }
      }
    }
  }
  return kOk;
}

QRESULT DWindow::ScrollScreenDown(bool* reached_end) {
  if (reached_end == nullptr) return viewErrBadArgument;
  if (root_ == nullptr) return viewErrBadArgument;
  // One line less than the window, so the last line of the old screen stays in view at the top.
  // With 300 rows and lines of 20 it asks for 280; if only 120 could be scrolled, the end is
  // reached.
  int32_t asked = root_->window_record().height - context_->canvases->Metrics().line_height;
  int32_t d = asked;
  QRESULT result = root_->ScrollBy(kAxisVertical, &d);
  *reached_end = d < asked;
  if (result == kOk) result = UpdateVerticalScrollbar(kThumbComputed);
  return result;
}

// Selects the root block's range, which in a text-box pane is the one box and not its whole story.
QRESULT DWindow::SelectAll() {
  if (root_ == nullptr) return viewErrBadArgument;
  DSelectionPair pair{static_cast<uint32_t>(root_->start()), static_cast<uint32_t>(root_->end())};
  return context_->selection_changer->ChangeSelection(story_, 1, &pair, 0, kViewUnset,
                                                    kViewUnset);
}

// The buffer is made on the first call and used again after that, so a second record replaces the
// one before it.
QRESULT DWindow::KeepLayoutRecord(const int32_t record[6]) {
  if (record == nullptr) return viewErrBadArgument;
  if (kept_ == nullptr) {
    kept_.reset(new (std::nothrow) int32_t[kKeptWords]);
    if (kept_ == nullptr) return viewErrOutOfMemory;
  }
  std::copy(record, record + kKeptWords, kept_.get());
  return kOk;
}

// Hands the record out once: the buffer is freed afterwards, and another call fails until
// KeepLayoutRecord has run again.
QRESULT DWindow::TakeLayoutRecord(int32_t record[6]) {
  if (record == nullptr || kept_ == nullptr) return viewErrBadArgument;
  std::copy(kept_.get(), kept_.get() + kKeptWords, record);
  kept_.reset();
  return kOk;
}

QRESULT DWindow::GetViewRecord(DPaneViewRecord* record) {
  if (record == nullptr) return viewErrBadArgument;
  record->height = rect_.height;
  record->story = static_cast<int32_t>(story_);
  GetShownRange(&record->first, &record->last);
  // Set first, so that a pane without a root block reports no position instead of whatever the
  // caller's record held.
  record->first_visible = record->first_offset = record->content_x = kViewUnset;
  if (root_ != nullptr) {
    root_->GetFirstVisible(&record->first_visible, &record->first_offset);
    record->content_x = root_->window_record().content_x;
  }
  return kOk;
}

}  // namespace word
