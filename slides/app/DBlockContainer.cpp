/*
 * Lays out a range of text positions as a column of child blocks and keeps children for the part
 * in view. Scrolling moves the pixels and children first, then the window's two edges, and those
 * edge moves create, resize or delete children. Measuring uses temporary children, though the one
 * found by a height search waits in the pending list for the next fill. An edit goes to the child
 * holding it, and a shift it records is applied to its siblings afterwards. Viewport 0 is the
 * window and 1 the buffer; edge 0 is the top and 1 the bottom.
 */
#include "slides/app/DBlockContainer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IModel.h"

namespace slides {

namespace {

int32_t Bottom(const DBlockViewport& v) { return v.top + std::max(v.height, 0); }
}  // namespace

// ---- the child list ----

QRESULT DViewBlockList::Reserve(uint32_t n) {
  // Capacity does not shrink here. If the allocation fails, the old array and its contents stay as
  // they were, so the list remains usable.
  if (n <= capacity_) return kOk;
  DViewBlock** items = new (std::nothrow) DViewBlock*[n]();
  if (items == nullptr) return lnViewErrMemoryError;
  if (count_ > 0) std::memcpy(items, items_, count_ * sizeof(DViewBlock*));
  delete[] items_;
  items_ = items;
  capacity_ = n;
  return kOk;
}

QRESULT DViewBlockList::Grow() {
  if (count_ < capacity_) return kOk;
  return Reserve(capacity_ == 0 ? 1 : capacity_ * 2);
}

// On success the list owns the block and will delete it. If there is no room the block is not
// stored and still belongs to the caller, which has to destroy it.
QRESULT DViewBlockList::PushBack(DViewBlock* block) {
  QRESULT rc = Grow();
  if (rc != kOk) return rc;
  items_[count_++] = block;
  return kOk;
}

QRESULT DViewBlockList::PushFront(DViewBlock* block) {
  QRESULT rc = Grow();
  if (rc != kOk) return rc;
  std::memmove(items_ + 1, items_, count_ * sizeof(DViewBlock*));
  items_[0] = block;
  ++count_;
  return kOk;
}

// Puts the other list's blocks first and keeps both orders: [c, d] taking [a, b] becomes [a, b, c,
// d]. Zeroing the other count hands over ownership, since two lists holding the same blocks would
// delete them twice.
QRESULT DViewBlockList::TakeAllFront(DViewBlockList* other) {
  if (other == nullptr || other->count_ == 0) return kOk;
  QRESULT rc = Reserve(count_ + other->count_);
  if (rc != kOk) return rc;
  std::memmove(items_ + other->count_, items_, count_ * sizeof(DViewBlock*));
  std::memcpy(items_, other->items_, other->count_ * sizeof(DViewBlock*));
  count_ += other->count_;
  other->count_ = 0;
  return kOk;
}

QRESULT DViewBlockList::TakeAllBack(DViewBlockList* other) {
  if (other == nullptr || other->count_ == 0) return kOk;
  QRESULT rc = Reserve(count_ + other->count_);
  if (rc != kOk) return rc;
  std::memcpy(items_ + count_, other->items_, other->count_ * sizeof(DViewBlock*));
  count_ += other->count_;
  other->count_ = 0;
  return kOk;
}

QRESULT DViewBlockList::GetAt(uint32_t index, DViewBlock** block) const {
  if (block == nullptr) return lnViewErrInvalidParam;
  if (index >= count_ || items_[index] == nullptr) return lnViewErrBlockNotInList;
  *block = items_[index];
  return kOk;
}

// Ranges are half-open: with children 0-10 and 10-20, position 10 belongs to the second. Either
// out pointer may be null, and on failure neither is written.
QRESULT DViewBlockList::FindByPosition(uint32_t position, DViewBlock** block,
                                       uint32_t* index) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (items_[i] != nullptr && position >= items_[i]->start() && position < items_[i]->end()) {
      if (block != nullptr) *block = items_[i];
      if (index != nullptr) *index = i;
      return kOk;
    }
  }
  return lnViewErrBlockNotInList;
}

QRESULT DViewBlockList::PopFront() {
  if (count_ == 0) return lnViewErrBlockNotInList;
  delete items_[0];
  std::memmove(items_, items_ + 1, (count_ - 1) * sizeof(DViewBlock*));
  --count_;
  return kOk;
}

QRESULT DViewBlockList::PopBack() {
  if (count_ == 0) return lnViewErrBlockNotInList;
  delete items_[--count_];
  return kOk;
}

// Ownership passes to the caller: unlike PopFront and PopBack, this removes the block without
// deleting it.
DViewBlock* DViewBlockList::TakeAt(uint32_t index) {
  if (index >= count_) return nullptr;
  DViewBlock* block = items_[index];
  std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof(DViewBlock*));
  --count_;
  return block;
}

void DViewBlockList::Clear() {
  for (uint32_t i = 0; i < count_; ++i) delete items_[i];
  count_ = 0;
}

void DViewBlockList::Free() {
  Clear();
  delete[] items_;
  items_ = nullptr;
  capacity_ = 0;
}

// ---- set-up ----

DViewBlockManager::~DViewBlockManager() {
  visible_.Free();
  pending_.Free();
}

QRESULT DViewBlockManager::Init(uint32_t start, uint32_t end, int32_t layout_width,
                                int32_t height_limit, int32_t x_origin, DViewContext* context,
                                IMidBlockShifter* parent, DPowerPointFlattener* source,
                                DWindow* window) {
  QRESULT rc = DViewBlock::Init(start, end, layout_width, height_limit, x_origin, context, parent,
                                source, window);
  if (rc != kOk) return rc;
  rc = visible_.Reserve(InitialListCapacity());
  if (rc == kOk) rc = pending_.Reserve(InitialListCapacity());
  pending_remainder_ = kEngineUnset;
  return rc;
}

QRESULT DViewBlockManager::SetViewports(const DBlockViewport& window,
                                        const DBlockViewport& buffer) {
  // Visible children were built for the old viewports, so they are deleted. Pending ones were made
  // ahead by a height search and are kept and placed again.
  visible_.Clear();
  DViewBlock::SetViewports(window, buffer);
  return pending_.count() > 0 ? PlacePendingChildren() : kOk;
}

QRESULT DViewBlockManager::Translate(uint32_t viewport, int32_t axis, int32_t distance) {
  QRESULT rc = DViewBlock::Translate(viewport, axis, distance);
  for (const DViewBlockList* list : {&visible_, &pending_}) {
    for (uint32_t i = 0; rc == kOk && i < list->count(); ++i) {
      DViewBlock* child = nullptr;
      rc = list->GetAt(i, &child);
      if (rc == kOk) rc = child->Translate(viewport, axis, distance);
    }
  }
  return rc;
}

// CreateChild has to return a child whose range holds the position, since the loops that call this
// step by the child's start or end and would otherwise not move on. On success the caller owns the
// child and must put it in a list or destroy it; on failure it gets nullptr.
QRESULT DViewBlockManager::MakeChild(uint32_t position, int32_t y, int32_t scroll_y,
                                     int32_t top_position, int32_t top_offset,
                                     DViewBlock** child) {
  *child = nullptr;
  QRESULT rc = CreateChild(child, position);
  if (rc == kOk) rc = PlaceChild(*child, y, scroll_y, top_position, top_offset);
  if (rc != kOk) {
    Destroy(*child);
    *child = nullptr;
  }
  return rc;
}

QRESULT DViewBlockManager::PlaceChild(DViewBlock* child, int32_t y, int32_t scroll_y,
                                      int32_t top_position, int32_t top_offset) {
  if (child == nullptr) return lnViewErrInvalidParam;
  // Scroll zero and a top position at the child's start mean the same place. The request is turned
  // into the second form, then back into scroll zero if this window's own scroll is known. If it
  // is not, a child starting at 40 gets top position 40, offset 0 and an unset scroll.
  if (scroll_y == 0) {
    top_position = int32_t(child->start());
    top_offset = 0;
    scroll_y = kEngineUnset;
  }
  if (window_.scroll_y != kEngineUnset && scroll_y == kEngineUnset &&
      top_position == int32_t(child->start()) && top_offset == 0) {
    scroll_y = 0;
    top_position = top_offset = kEngineUnset;
  }
  DBlockViewport window = window_;
  DBlockViewport buffer = buffer_;
  // With a window of top 20 and height 80 and a buffer of top 0 and height 100, a child at y 20
  // gets buffer top 0 + 100 - 100 + 20 = 20 while the top grows, and 0 + (20 - 20) = 0 otherwise.
  window.top = y;
  // While the top grows the buffer's bottom matches the window's; otherwise their tops match.
  buffer.top = placing_above_ ? buffer_.top + buffer_.height - Bottom(window_) + y
                              : buffer_.top + (y - window_.top);
  window.height = buffer.height = 0;
  window.scroll_y = buffer.scroll_y = scroll_y;
  window.top_position = buffer.top_position = top_position;
  window.top_offset = buffer.top_offset = top_offset;
  return child->SetViewports(window, buffer);
}

QRESULT DViewBlockManager::PlacePendingChildren() {
  // From the last to the first, each ending where the one below begins.
  int32_t known = height_ == kEngineUnset ? 0 : height_;
  int32_t y = window_.top + window_.height + known -
              (window_.scroll_y == kEngineUnset ? 0 : window_.scroll_y);
  for (uint32_t i = pending_.count(); i > 0; --i) {
    DViewBlock* child = nullptr;
    QRESULT rc = pending_.GetAt(i - 1, &child);
    int32_t h = 0;
    if (rc == kOk) rc = child->ComputeHeight(&h, 0);
    if (rc == kOk) rc = PlaceChild(child, y, kEngineUnset, kEngineUnset, kEngineUnset);
    if (rc != kOk) return rc;
    y -= h;
  }
  return kOk;
}

// The remainder is the scroll meant for the first pending child, so it has no meaning once that
// list is empty.
void DViewBlockManager::DropPending() {
  pending_.Clear();
  pending_remainder_ = kEngineUnset;
}

// Rebuilds the children at an unchanged window height. Both heights go to zero and the bottom edge
// is then moved down by the old height, which creates children from the current top position or
// scroll.
QRESULT DViewBlockManager::ResetChildren() {
  visible_.Clear();
  DropPending();
  shift_ = ShiftRecord{nullptr, 0, 0, 0, 0, 0};
  const int32_t old_height = window_.height;
  if (old_height == 0) return kOk;
  window_.height = 0;
  buffer_.height = 0;
  int32_t amount = old_height;
  QRESULT rc = ScrollEdge(1, &amount, old_height);
  // The content ended early. With an old height of 300 and 220 rows of content, amount comes back
  // as 220, the buffer grows by the other 80, and ClearBelow whitens them and adds them to the
  // window.
  if (rc == kOk && amount < old_height) {
    rc = ResizeBuffer(1, old_height - amount);
    if (rc == kOk) rc = ClearBelow(old_height - amount);
  }
  return rc;
}

// Jumps to a text position. How much content lies above it is not known without measuring, so the
// scroll becomes unset, except at the very start, where it is zero.
QRESULT DViewBlockManager::SetTopPosition(int32_t position, int32_t offset) {
  window_.top_position = buffer_.top_position = position;
  window_.top_offset = buffer_.top_offset = offset;
  window_.scroll_y = buffer_.scroll_y = kEngineUnset;
  if (position == int32_t(start_) && offset == 0) window_.scroll_y = buffer_.scroll_y = 0;
  return ResetChildren();
}

QRESULT DViewBlockManager::SetRange(uint32_t start, uint32_t end) {
  start_ = start;
  end_ = end;
  // The top position has to stay inside the half-open range: for 10-20 a top of 25 becomes 19. An
  // empty range is passed over because std::clamp needs a lower bound that is not above the upper
  // one.
  if (start < end && window_.top_position != kEngineUnset) {
    window_.top_position = std::clamp<int32_t>(window_.top_position, int32_t(start),
                                               int32_t(end - 1));
    buffer_.top_position = window_.top_position;
    window_.top_offset = buffer_.top_offset = 0;
  }
  height_ = kEngineUnset;
  return ResetChildren();
}

// The strip starts at the window's present bottom, so the window must not be grown before the
// call. Its height is raised once both fills have succeeded.
QRESULT DViewBlockManager::ClearBelow(int32_t height) {
  if (height <= 0) return kOk;
  DCanvasManager* canvases = Canvases();
  // The strip is cleared on the screen too, so that no pixels of the content scrolled away
  // stay in view.
  QRESULT rc = canvases->FillRectWhite(
      1, QRect{buffer_.left, buffer_.top + window_.height, buffer_.width, height});
  if (rc == kOk) {
    rc = canvases->FillRectWhite(
        0, QRect{window_.left, window_.top + window_.height, window_.width, height});
  }
  if (rc == kOk) window_.height += height;
  return rc;
}

// Whitens the part of the rect below the last child that is still inside the window. With a last
// child ending at 120, a window ending at 140 and a rect from 100 to 150, rows 120 to 140 are
// cleared.
QRESULT DViewBlockManager::ClearBelowChildren(const QRect& rect) {
  DViewBlock* last = visible_.Last();
  const int32_t from = std::max(last != nullptr ? Bottom(last->window_viewport()) : window_.top,
                                rect.y);
  const int32_t to = std::min(Bottom(window_), rect.y + rect.height);
  if (to <= from) return kOk;
  return Canvases()->FillRectWhite(0, QRect{rect.x, from, rect.width, to - from});
}

QRESULT DViewBlockManager::Paint(const QRect& r) {
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT rc = visible_.GetAt(i, &child);
    if (rc != kOk) return rc;
    const DBlockViewport& v = child->window_viewport();
    const int32_t left = std::max(r.x, v.left), top = std::max(r.y, v.top);
    const int32_t right = std::min(r.x + r.width, v.left + v.width);
    const int32_t bottom = std::min(r.y + r.height, Bottom(v));
    if (right > left && bottom > top) {
      rc = child->Paint(QRect{left, top, right - left, bottom - top});
      if (rc != kOk) return rc;
    }
  }
  return ClearBelowChildren(r);
}

// Moves the buffer's left edge by the least that keeps the window's span inside it. With a window
// 100 wide, a buffer 300 wide and a buffer edge at 0, an x of 250 reaches to 350, so the edge
// becomes 50.
QRESULT DViewBlockManager::FitHorizontal(int32_t x, int32_t* buffer_x) {
  if (buffer_x == nullptr) return lnViewErrInvalidParam;
  if (x < *buffer_x) *buffer_x = x;
  if (x + window_.width > *buffer_x + buffer_.width) *buffer_x = x + window_.width - buffer_.width;
  return kOk;
}

// ---- scrolling ----

QRESULT DViewBlockManager::Scroll(uint32_t edge, int32_t* amount, int32_t) {
  if (amount == nullptr || edge > 1) return lnViewErrInvalidParam;
  QRESULT rc = kOk;
  // A negative amount moves an edge up, so the same sign extends at one edge and shrinks at the
  // other. The helpers write back the distance really covered, which can be less than asked when
  // the content runs out.
  if (edge == 0) {
    rc = *amount < 0 ? ExtendTop(amount) : ShrinkTop(amount);
  } else {
    rc = *amount <= 0 ? ShrinkBottom(amount) : ExtendBottom(amount);
  }
  if (rc != kOk) return rc;
  if (edge == 0 || window_.top_position == kEngineUnset) rc = UpdateTopPosition();
  return rc;
}

QRESULT DViewBlockManager::UpdateTopPosition() {
  int32_t position = int32_t(end_), offset = 0;
  DViewBlock* first = visible_.First();
  if (first != nullptr) first->GetTopPosition(&position, &offset);
  window_.top_position = buffer_.top_position = position;
  window_.top_offset = buffer_.top_offset = offset;
  return kOk;
}

// The full height can be told without measuring when the visible children reach the end and the
// scrolls are known. A window scrolled by 500 whose first child is scrolled by 40 has 460 above
// that child; with children totalling 300 the height is 760. Otherwise it stays unset.
void DViewBlockManager::UpdateHeight() {
  height_ = kEngineUnset;
  DViewBlock* first = visible_.First();
  DViewBlock* last = visible_.Last();
  if (window_.scroll_y == kEngineUnset || last == nullptr || last->end() < end_) return;
  const int32_t first_scroll = first->window_viewport().scroll_y;
  if (first_scroll == kEngineUnset) return;
  int32_t sum = 0;
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* child = nullptr;
    visible_.GetAt(i, &child);
    const int32_t h = child->GetHeight();
    if (h == kEngineUnset) return;
    sum += h;
  }
  height_ = window_.scroll_y - first_scroll + sum;
}

// Here left is the distance still to go and done the distance covered, both positive, while the
// values passed to and from the edge calls are negative. That is why they are added to left and
// subtracted from done.
QRESULT DViewBlockManager::ExtendTop(int32_t* amount) {
  int32_t left = -*amount;
  int32_t done = 0;
  // Beyond the content's end first: that strip is blank.
  if (height_ != kEngineUnset && window_.scroll_y != kEngineUnset && window_.scroll_y > height_) {
    // With content 400 high and a scroll of 450, moving up by 80 takes 50 rows from the blank
    // strip and leaves 30 for the children. The edge moves first because the fill starts at the
    // window's new top.
    const int32_t blank = std::min(left, window_.scroll_y - height_);
    ResizeViewportEdge(0, 0, -blank);
    QRESULT rc = Canvases()->FillRectWhite(0, QRect{window_.left, window_.top, window_.width, blank});
    if (rc != kOk) return rc;
    left -= blank;
    done += blank;
  }
  // The first visible child shows what it has above its top, then the children above it.
  DViewBlock* first = visible_.First();
  if (left > 0 && first != nullptr) {
    int32_t a = -left;
    QRESULT rc = first->ScrollEdge(0, &a, a);
    if (rc != kOk) return rc;
    ResizeViewportEdge(0, 0, a);
    left += a;
    done -= a;
  }
  uint32_t position = first != nullptr ? first->start() : end_;
  while (left > 0 && position > start_) {
    DViewBlock* child = nullptr;
    // The flag is up just while the child is placed, so that PlaceChild lines up its buffer by the
    // bottom; left set, it would misplace children added below later.
    placing_above_ = true;
    QRESULT rc = MakeChild(position - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset,
                           &child);
    placing_above_ = false;
    if (rc != kOk) return rc;
    int32_t a = -left;
    rc = child->ScrollEdge(0, &a, a);
    if (rc == kOk) rc = visible_.PushFront(child);
    if (rc != kOk) {
      Destroy(child);
      return rc;
    }
    ResizeViewportEdge(0, 0, a);
    left += a;
    done -= a;
    position = child->start();
    if (a == 0) break;
  }
  DropPending();
  *amount = -done;
  return kOk;
}

// For 70 rows with a first child showing 50, that child gives 50 and is deleted at height zero,
// and the next one gives the remaining 20 and stays.
QRESULT DViewBlockManager::ShrinkTop(int32_t* amount) {
  int32_t left = *amount;
  int32_t done = 0;
  while (left > 0 && visible_.count() > 0) {
    DViewBlock* first = visible_.First();
    int32_t a = left;
    QRESULT rc = first->ScrollEdge(0, &a, a);
    if (rc != kOk) return rc;
    ResizeViewportEdge(0, 0, a);
    left -= a;
    done += a;
    if (first->window_viewport().height <= 0) {
      visible_.PopFront();
    } else {
      break;  // the child keeps the rest in view
    }
  }
  // What no child covers is taken from the window alone.
  const int32_t blank = std::min(left, std::max(window_.height, 0));
  if (blank > 0) {
    ResizeViewportEdge(0, 0, blank);
    done += blank;
  }
  *amount = done;
  return kOk;
}

QRESULT DViewBlockManager::ExtendBottom(int32_t* amount) {
  int32_t left = *amount;
  int32_t done = 0;
  // The last visible child first shows what it has below its bottom.
  DViewBlock* last = visible_.Last();
  // A child that has asked for a shift is left out, since ApplyChildShift sets its bottom. So is a
  // child that ends above the window's bottom: its growth would go into the blank room, not into
  // the rows being added.
  if (last != nullptr && last != shift_.requester &&
      Bottom(last->window_viewport()) == Bottom(window_)) {
    int32_t a = left;
    QRESULT rc = last->ScrollEdge(1, &a, a);
    if (rc != kOk) return rc;
    ResizeViewportEdge(0, 1, a);
    left -= a;
    done += a;
  }
  uint32_t position = last != nullptr ? last->end() : start_;
  int32_t scroll_y = 0;
  int32_t top_position = kEngineUnset, top_offset = kEngineUnset;
  if (last == nullptr) {
    QRESULT rc = GetFirstChildPlacement(&position, &scroll_y, &top_position, &top_offset);
    if (rc != kOk) return rc;
  }
  while (left > 0 && position < end_) {
    DViewBlock* child = nullptr;
    uint32_t index = 0;
    QRESULT rc = kOk;
    // The child leaves the pending list before DropPending clears it, so it is not deleted while
    // visible.
    if (pending_.FindByPosition(position, &child, &index) == kOk) {
      // Created ahead: placed again where the window's bottom now is.
      child = pending_.TakeAt(index);
      rc = PlaceChild(child, Bottom(window_), scroll_y, top_position, top_offset);
      if (rc != kOk) {
        Destroy(child);
        return rc;
      }
    } else {
      rc = MakeChild(position, Bottom(window_), scroll_y, top_position, top_offset, &child);
      if (rc != kOk) return rc;
    }
    int32_t a = left;
    rc = child->ScrollEdge(1, &a, a);
    if (rc == kOk) rc = visible_.PushBack(child);
    if (rc != kOk) {
      Destroy(child);
      return rc;
    }
    ResizeViewportEdge(0, 1, a);
    left -= a;
    done += a;
    position = child->end();
    scroll_y = 0;  // shown from its start (placing makes that a top position when need be)
    top_position = top_offset = kEngineUnset;
  }
  DropPending();
  *amount = done;
  if (height_ == kEngineUnset || !visible_.count()) UpdateHeight();
  return kOk;
}

QRESULT DViewBlockManager::ShrinkBottom(int32_t* amount) {
  int32_t left = -*amount;
  int32_t done = 0;
  // The blank part below the last child first.
  DViewBlock* last = visible_.Last();
  const int32_t blank = std::min(
      left, Bottom(window_) - (last != nullptr ? Bottom(last->window_viewport()) : window_.top));
  if (blank > 0) {
    ResizeViewportEdge(0, 1, -blank);
    left -= blank;
    done += blank;
  }
  while (left > 0 && visible_.count() > 0) {
    last = visible_.Last();
    // The child that asked for a shift keeps its height until ApplyChildShift has cleared the
    // record.
    if (last == shift_.requester) break;
    int32_t a = -left;
    QRESULT rc = last->ScrollEdge(1, &a, a);
    if (rc != kOk) return rc;
    ResizeViewportEdge(0, 1, a);
    left += a;
    done -= a;
    if (last->window_viewport().height <= 0) {
      visible_.PopBack();
    } else if (a == 0) {
      // A child that gives up no rows would be asked again without end.
      break;
    }
  }
  *amount = -done;
  return kOk;
}

// Decides where filling starts when no child is visible. A scroll at or past a known height gives
// the end, so nothing is made. A known top position comes next, as it needs no measuring, then
// scroll zero. Other scrolls need the child that crosses that height, which ExceedsHeight leaves
// in the pending list.
QRESULT DViewBlockManager::GetFirstChildPlacement(uint32_t* position, int32_t* scroll_y,
                                                  int32_t* top_position, int32_t* top_offset) {
  if (position == nullptr || scroll_y == nullptr || top_position == nullptr ||
      top_offset == nullptr) {
    return lnViewErrInvalidParam;
  }
  *top_position = *top_offset = kEngineUnset;
  if (height_ != kEngineUnset && window_.scroll_y != kEngineUnset &&
      window_.scroll_y >= height_) {
    *position = end_;
    return kOk;
  }
  if (window_.top_position != kEngineUnset) {
    *position = uint32_t(window_.top_position);
    *scroll_y = kEngineUnset;
    *top_position = window_.top_position;
    *top_offset = window_.top_offset == kEngineUnset ? 0 : window_.top_offset;
    return kOk;
  }
  if (window_.scroll_y == 0 && pending_remainder_ == kEngineUnset) {
    *position = start_;
    *scroll_y = 0;
    return kOk;
  }
  if (window_.scroll_y == kEngineUnset) return lnViewErrUnknown;
  if (pending_.count() == 0) {
    uint8_t exceeds = 0;
    QRESULT rc = ExceedsHeight(window_.scroll_y, &exceeds);
    if (rc != kOk) return rc;
    if (!exceeds) {
      *position = end_;
      return kOk;
    }
  }
  *position = pending_.First()->start();
  *scroll_y = pending_remainder_ == kEngineUnset ? 0 : pending_remainder_;
  // The remainder serves one placement; if it were kept, it would scroll a later first child too.
  pending_remainder_ = kEngineUnset;
  return kOk;
}

// Takes the children's heights off the limit until one is taller than what is left. For a height
// of 250 and children of 100, 100 and 120, left runs 250, 150, 50, and the third child, taller
// than 50, becomes the pending child with remainder 50. Children passed on the way are destroyed.
QRESULT DViewBlockManager::ExceedsHeight(int32_t height, uint8_t* exceeds) {
  if (exceeds == nullptr) return lnViewErrInvalidParam;
  *exceeds = 0;
  int32_t left = height, sum = 0;
  uint32_t position = start_;
  while (position < end_) {
    DViewBlock* child = nullptr;
    QRESULT rc = MakeChild(position, window_.top, 0, kEngineUnset, kEngineUnset, &child);
    if (rc != kOk) return rc;
    uint8_t taller = 0;
    rc = child->ExceedsHeight(left, &taller);
    int32_t h = 0;
    if (rc == kOk && !taller) rc = child->ComputeHeight(&h, 0);
    if (rc != kOk) {
      Destroy(child);
      return rc;
    }
    if (taller) {
      DropPending();
      // Placed with its content scrolled by what is left of the height.
      rc = PlaceChild(child, window_.top, left, kEngineUnset, kEngineUnset);
      if (rc == kOk) rc = pending_.PushBack(child);
      if (rc != kOk) {
        Destroy(child);
        return rc;
      }
      pending_remainder_ = left;
      *exceeds = 1;
      return kOk;
    }
    position = child->end();
    Destroy(child);
    left -= h;
    sum += h;
  }
  // The walk has covered the whole range, so its sum is the full height and is kept for later
  // calls.
  height_ = sum;
  return kOk;
}

// Caches the sum until something unsets it. With budget 0 a visible child is asked directly;
// otherwise, and for positions out of view, a temporary child is made. An empty range gives 0.
QRESULT DViewBlockManager::ComputeHeight(int32_t* height, int32_t budget) {
  if (height == nullptr) return lnViewErrInvalidParam;
  if (height_ == kEngineUnset) {
    int32_t sum = 0;
    uint32_t position = start_;
    while (position < end_) {
      DViewBlock* child = nullptr;
      bool created = false;
      if (budget == 0 && visible_.FindByPosition(position, &child, nullptr) == kOk) {
      } else {
        QRESULT rc = MakeChild(position, window_.top, 0, kEngineUnset, kEngineUnset, &child);
        if (rc != kOk) return rc;
        created = true;
      }
      int32_t h = 0;
      QRESULT rc = child->ComputeHeight(&h, 0);
      // Reading the end and releasing the child come before the error check, so a failed
      // measurement does not leak it.
      position = child->end();
      if (created) Destroy(child);
      if (rc != kOk) return rc;
      sum += h;
    }
    height_ = sum;
  }
  *height = height_;
  return kOk;
}

// Finds the text position that lies the given height above the content's end. Going up, a child
// takes what it covers off the height: for 500 rows and children of 200, 200 and 300 from the
// bottom, the third gets 100 to place. If the content is shorter, the uncovered rest is returned.
QRESULT DViewBlockManager::FindTopForHeight(int32_t* height, int32_t* top_position,
                                            int32_t* top_offset) {
  if (height == nullptr || top_position == nullptr || top_offset == nullptr) {
    return lnViewErrInvalidParam;
  }
  uint32_t position = end_;
  *top_position = int32_t(start_);
  *top_offset = 0;
  while (*height > 0 && position > start_) {
    DViewBlock* child = nullptr;
    QRESULT rc = MakeChild(position - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset,
                           &child);
    if (rc != kOk) return rc;
    rc = child->FindTopForHeight(height, top_position, top_offset);
    position = child->start();
    Destroy(child);
    if (rc != kOk) return rc;
  }
  return kOk;
}

QRESULT DViewBlockManager::MeasureScroll(uint32_t unit, int32_t axis, int32_t amount,
                                         int32_t* out, uint8_t* at_limit) {
  return MeasureScroll(unit, axis, amount, out, at_limit, kEngineUnset);
}

QRESULT DViewBlockManager::MeasureScroll(uint32_t unit, int32_t axis, int32_t amount,
                                         int32_t* out, uint8_t* at_limit, uint32_t limit) {
  if (axis != 0 || out == nullptr) return lnViewErrInvalidParam;
  return amount < 0 ? MeasureScrollUp(unit, amount, out, at_limit, limit)
                    : MeasureScrollDown(unit, amount, out, at_limit, limit);
}

// Follows the course of ExtendTop, blank strip first, then the first child, then those above, but
// changes neither the window nor the lists. A walk of 80 that finds 30 rows ends with left 50 and
// an answer of -30.
QRESULT DViewBlockManager::MeasureScrollUp(uint32_t unit, int32_t amount, int32_t* out,
                                           uint8_t* at_limit, uint32_t limit) {
  int32_t left = -amount, done = 0;
  uint8_t stop = 0;
  if (height_ != kEngineUnset && window_.scroll_y != kEngineUnset && window_.scroll_y > height_) {
    const int32_t blank = std::min(left, window_.scroll_y - height_);
    left -= blank;
    done += blank;
  }
  DViewBlock* first = visible_.First();
  if (left > 0 && first != nullptr) {
    int32_t a = 0;
    QRESULT rc = first->MeasureScroll(unit, 0, -left, &a, &stop);
    if (rc != kOk) return rc;
    left += a;
    done -= a;
  }
  uint32_t position = first != nullptr ? first->start() : end_;
  if (first == nullptr && window_.top_position != kEngineUnset) {
    position = uint32_t(window_.top_position);
  }
  // The children above, each shown from its end at the window's top, measured and let go.
  while (left > 0 && !stop && position > start_ && (limit == kEngineUnset || position > limit)) {
    DViewBlock* child = nullptr;
    QRESULT rc = MakeChild(position - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset,
                           &child);
    if (rc != kOk) return rc;
    int32_t a = 0;
    rc = child->MeasureScroll(unit, 0, -left, &a, &stop);
    position = child->start();
    Destroy(child);
    if (rc != kOk) return rc;
    left += a;
    done -= a;
  }
  // The flag is set but not cleared here, so the caller has to start it at zero.
  if (stop && at_limit != nullptr) *at_limit = 1;
  *out = -done;
  return kOk;
}

// Tells how many rows of content lie below the window, up to the limit, which must not be negative
// for the clamp. With limit 100 and a last child that ends 30 above the bottom and hides nothing,
// the count starts at -30; the next child is asked for 130, and if it has 90 the answer is 60.
QRESULT DViewBlockManager::ContentBelowWindow(int32_t limit, int32_t* below) {
  *below = 0;
  DViewBlock* last = visible_.Last();
  uint32_t position = start_;
  if (last != nullptr) {
    // Blank room below the last child comes before anything further.
    const int32_t blank = Bottom(window_) - Bottom(last->window_viewport());
    int32_t a = 0;
    QRESULT rc = last->MeasureScroll(2, 0, limit, &a, nullptr);
    if (rc != kOk) return rc;
    *below = a - blank;
    position = last->end();
  } else if (window_.top_position != kEngineUnset) {
    position = uint32_t(window_.top_position);
    *below = -std::max(window_.height, 0);
  }
  while (*below < limit && position < end_) {
    DViewBlock* child = nullptr;
    QRESULT rc = MakeChild(position, Bottom(window_), 0, kEngineUnset, kEngineUnset, &child);
    if (rc != kOk) return rc;
    int32_t a = 0;
    rc = child->MeasureScroll(2, 0, limit - *below, &a, nullptr);
    position = child->end();
    Destroy(child);
    if (rc != kOk) return rc;
    *below += a;
  }
  *below = std::clamp(*below, 0, limit);
  return kOk;
}

// Unit 1 is a page; other units are just cut to the content below. For a page of 400 over children
// of 200 and 300, the first counts whole and the second is asked for 200; if it answers 190, the
// page is 390.
QRESULT DViewBlockManager::MeasureScrollDown(uint32_t unit, int32_t amount, int32_t* out,
                                             uint8_t* at_limit, uint32_t) {
  int32_t below = 0;
  QRESULT rc = kOk;
  if (unit != 1 || parent_ == nullptr) {
    rc = ContentBelowWindow(amount, &below);
    if (rc != kOk) return rc;
  }
  if (unit != 1) {
    *out = std::min(amount, below);
    return kOk;
  }
  // A page: the visible children from the top; the child cut by the page's end ends it at a
  // line's start.
  int32_t left = amount, done = 0;
  uint8_t stop = 0;
  for (uint32_t i = 0; i < visible_.count() && left > 0; ++i) {
    DViewBlock* child = nullptr;
    rc = visible_.GetAt(i, &child);
    if (rc != kOk) return rc;
    const int32_t h = std::max(child->window_viewport().height, 0);
    if (h > left || child->end() >= end_) {
      int32_t a = 0;
      rc = child->MeasureScroll(1, 0, left, &a, &stop);
      if (rc != kOk) return rc;
      done += a;
      left = 0;
      break;
    }
    left -= h;
    done += h;
    // A page that ends exactly at a child's bottom is already at a boundary, so it counts as
    // stopped.
    if (left == 0) stop = 1;
  }
  done += left;  // a page that passes the children's bottom goes on into what follows
  // Only the root knows what lies below the window: a page never scrolls past the end.
  *out = parent_ == nullptr ? std::min(done, below) : done;
  if (stop && at_limit != nullptr) *at_limit = 1;
  return kOk;
}

// The leading edge is where new content comes in, the bottom when going forward; the trailing edge
// is where content leaves.
QRESULT DViewBlockManager::GetScrollEdges(uint32_t* leading, uint32_t* trailing, int32_t axis,
                                          bool forward) {
  if (leading == nullptr || trailing == nullptr || axis != 0) return lnViewErrInvalidParam;
  *leading = forward ? 1 : 0;
  *trailing = forward ? 0 : 1;
  return kOk;
}

// Copies the rows that stay in view. With a height of 300 and an amount of 100 at edge 1, rows 100
// to 300 go to 0 to 200. Source and target can overlap, which CopyRect has to handle. A move of
// the full height or more leaves nothing to copy.
QRESULT DViewBlockManager::BlitScroll(uint32_t viewport, uint32_t edge, int32_t amount) {
  const DBlockViewport& v = Viewport(viewport);
  const int32_t distance = amount < 0 ? -amount : amount;
  const int32_t moved = v.height - distance;
  if (moved <= 0) return kOk;
  QRect source{v.left, edge == 1 ? v.top + distance : v.top, v.width, moved};
  DCanvasPoint at{v.left, edge == 1 ? v.top : v.top + distance};
  return Canvases()->CopyRect(viewport, viewport, source, at);
}

// The order matters. Pixels are copied before the viewports are changed, and Translate carries
// this block's own viewport along with its children. For amount 40 a window at 0 to 300 then
// stands at -40 to 260; moving the trailing edge by 40 brings the top back to 0 and drops children
// out of view, and the leading edge brings the bottom to 300 with new ones.
QRESULT DViewBlockManager::ScrollContent(int32_t axis, int32_t amount) {
  uint32_t leading = 0, trailing = 0;
  QRESULT rc = GetScrollEdges(&leading, &trailing, axis, amount > 0);
  if (rc != kOk || amount == 0) return rc;
  rc = BlitScroll(1, leading, amount);
  if (rc == kOk) rc = Translate(1, 0, -amount);
  if (rc == kOk) rc = BlitScroll(0, leading, amount);
  if (rc == kOk) rc = Translate(0, 0, -amount);
  int32_t done_trailing = amount, done_leading = amount;
  if (rc == kOk) rc = ScrollEdge(trailing, &done_trailing, amount);
  if (rc == kOk) rc = ScrollEdge(leading, &done_leading, amount);
  if (rc == kOk && amount > 0 && done_leading < amount) {
    rc = ResizeBuffer(1, amount - done_leading);
    if (rc == kOk) rc = ClearBelow(amount - done_leading);
  }
  return rc;
}

// Keeps the distance below the window's height so that at least one row stays in view: at height
// 300 a request of 500 becomes 299. The caller gets back the distance after it is also cut to the
// content.
QRESULT DViewBlockManager::ScrollBy(int32_t axis, int32_t* amount) {
  if (amount == nullptr || axis != 0) return lnViewErrInvalidParam;
  const int32_t height = std::max(window_.height, 1);
  if (*amount >= height) *amount = height - 1;
  if (*amount <= -height) *amount = -(height - 1);
  int32_t measured = 0;
  QRESULT rc = MeasureScroll(0, 0, *amount, &measured, nullptr);
  if (rc == kOk && measured != 0) rc = ScrollContent(0, measured);
  *amount = measured;
  return rc;
}

QRESULT DViewBlockManager::ScrollPage(int32_t axis, bool forward, int32_t* amount) {
  if (axis != 0) return lnViewErrInvalidParam;
  const int32_t line = Canvases()->Metrics().scrollLineHeight;
  // One line of the old view stays visible: 300 with lines of 20 gives 280. A window no taller
  // than a line moves by its full height, as the difference would not be positive.
  int32_t page = window_.height > line ? window_.height - line : window_.height;
  if (!forward) page = -page;
  int32_t measured = 0;
  QRESULT rc = MeasureScroll(1, 0, page, &measured, nullptr);
  if (rc == kOk && measured != 0) rc = ScrollContent(0, measured);
  if (amount != nullptr) *amount = measured;
  return rc;
}

// ---- positions, edits and shifts ----

QRESULT DViewBlockManager::ShiftPositions(int32_t delta) {
  DViewBlock::ShiftPositions(delta);
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* child = nullptr;
    visible_.GetAt(i, &child);
    child->ShiftPositions(delta);
  }
  return kOk;
}

// Renumbers after a change of length. The changed child is not moved, since it adjusts its own
// range in OnTextChanged. With children 0-10, 10-20 and 20-30, delta 3 and the second changed, the
// end becomes 33 and the third child 23-33. A null child with from_first moves all visible
// children.
QRESULT DViewBlockManager::ShiftAfter(int32_t delta, DViewBlock* child, bool from_first) {
  end_ = uint32_t(int64_t(end_) + delta);
  for (DBlockViewport* v : {&window_, &buffer_}) {
    if (v->top_position != kEngineUnset && uint32_t(v->top_position) >= end_) {
      v->top_position = int32_t(end_) - 1;
    }
  }
  bool after = child == nullptr && from_first;
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* c = nullptr;
    visible_.GetAt(i, &c);
    if (after) c->ShiftPositions(delta);
    if (c == child) after = true;
  }
  return kOk;
}

// A change can fall in a visible child, before the first one, or elsewhere, where just the end
// moves. Pending children go first, as their ranges come from the old text.
QRESULT DViewBlockManager::OnTextChanged(const DTextChange& change) {
  DropPending();
  DViewBlock* first = visible_.First();
  DViewBlock* child = nullptr;
  QRESULT rc = kOk;
  // Clamping to the last position lets text added at the very end find the last child, since the
  // end itself lies in none.
  if (first != nullptr && change.start >= first->start() &&
      visible_.FindByPosition(std::min(change.start, end_ - 1), &child, nullptr) == kOk) {
    const int32_t first_scroll = first->window_viewport().scroll_y;
    rc = ShiftAfter(change.length_change, child, false);
    if (rc == kOk) rc = child->OnTextChanged(change);
    // An edit above the window's top inside the first child changes what lies above.
    const int32_t now = first->window_viewport().scroll_y;
    // With a window scroll of 500 and a first child whose scroll goes from 40 to 60, 20 rows were
    // added above the top, so the window scroll becomes 520.
    if (child == first && window_.scroll_y != kEngineUnset) {
      window_.scroll_y = first_scroll != kEngineUnset && now != kEngineUnset
                             ? window_.scroll_y + (now - first_scroll)
                             : kEngineUnset;
      buffer_.scroll_y = window_.scroll_y;
    }
  } else if (first != nullptr && change.start < first->start()) {
    // Before the window: every visible child moves, and what lies above is not known.
    rc = ShiftAfter(change.length_change, nullptr, true);
    window_.scroll_y = buffer_.scroll_y = kEngineUnset;
    height_ = kEngineUnset;
    for (DBlockViewport* v : {&window_, &buffer_}) {
      if (v->top_position != kEngineUnset && uint32_t(v->top_position) > change.start) {
        v->top_position += change.length_change;
      }
    }
  } else {
    end_ = uint32_t(int64_t(end_) + change.length_change);
  }
  if (rc == lnViewErrRedrawEndedAboveWindow) rc = kOk;
  if (rc == kOk) rc = UpdateTopPosition();
  // A recorded shift is applied even after an error, so that it does not linger into the next
  // change; the first error is the one returned.
  if (shift_.requester != nullptr) {
    QRESULT applied = ApplyChildShift();
    if (rc == kOk) rc = applied;
  } else {
    UpdateHeight();
  }
  return rc;
}

// The question goes up to the outermost container, whose window bounds the space; y is passed on
// unchanged, so the blocks share one coordinate system.
QRESULT DViewBlockManager::GetSpaceBelow(int32_t y, int32_t* space) {
  if (space == nullptr) return lnViewErrInvalidParam;
  if (parent_ != nullptr) return parent_->GetSpaceBelow(y, space);
  *space = Bottom(window_) - y;
  return kOk;
}

// Shifts within one change add up in delta and bottom_growth, while the other values are those of
// the latest call. The siblings are not moved here; ApplyChildShift does that once OnTextChanged
// has control back from the child.
QRESULT DViewBlockManager::RecordShift(int32_t y, int32_t height, int32_t amount, int32_t scan_y,
                                       int32_t bottom_growth, int32_t refill,
                                       DViewBlock* requester) {
  shift_.delta += amount;
  shift_.bottom_growth += bottom_growth;
  shift_.bottom = y + height;
  shift_.scan_y = scan_y;
  shift_.refill = refill;
  shift_.requester = requester;
  return kOk;
}

// Pixels below y move at once, the children later. If the blank room under the last child is too
// small, the parent first moves what lies below this window by the shortfall: with room 10 and
// amount 30 it is asked for 20.
QRESULT DViewBlockManager::ShiftBelow(int32_t y, int32_t height, int32_t amount,
                                      DViewBlock* requester) {
  const int32_t bottom = Bottom(window_);
  DViewBlock* last = visible_.Last();
  const int32_t room = bottom - (last != nullptr ? Bottom(last->window_viewport()) : window_.top);
  if (room < amount && parent_ != nullptr) {
    QRESULT rc = parent_->ShiftBelow(Bottom(window_), 0, amount - room, nullptr);
    if (rc != kOk) return rc;
  }
  // The pixels below y move by the amount inside the window, on both canvases.
  const int32_t from = std::clamp(y, window_.top, bottom);
  if (amount != 0 && from < bottom) {
    DCanvasManager* canvases = Canvases();
    for (uint32_t which = 0; which < 2; ++which) {
      const DBlockViewport& v = Viewport(which);
      const int32_t top = v.top + (from - window_.top);
      const int32_t end = v.top + (bottom - window_.top);
      // When moving down, the lowest rows would leave the window and are not copied: from 100 to a
      // bottom of 300 with amount 30, rows 100 to 270 go to 130 to 300. Moving up copies the whole
      // strip.
      const int32_t moved = end - top - std::max(amount, 0);
      if (moved <= 0) continue;
      QRect source{v.left, top, v.width, moved};
      DCanvasPoint at{v.left, top + amount};
      QRESULT rc = canvases->CopyRect(which, which, source, at);
      if (rc != kOk) return rc;
    }
  }
  if (requester == nullptr) return kOk;
  return RecordShift(y, height, amount, 0, 0, 0, requester);
}

// The record is copied and cleared first because ExtendBottom and ShrinkBottom pass over the child
// named in it, and that child has to be free to change height now.
QRESULT DViewBlockManager::ApplyChildShift() {
  const ShiftRecord shift = shift_;
  shift_ = ShiftRecord{nullptr, 0, 0, 0, 0, 0};
  QRESULT rc = kOk;
  bool after = false;
  for (uint32_t i = 0; rc == kOk && i < visible_.count(); ++i) {
    DViewBlock* c = nullptr;
    visible_.GetAt(i, &c);
    if (after) {
      rc = c->Translate(0, 0, shift.delta);
      if (rc == kOk) rc = c->Translate(1, 0, shift.delta);
    } else if (c == shift.requester) {
      after = true;
      // The requester's window follows its content, within this window; a container has
      // grown its own already and is only cut at the bottom.
      const int32_t room = Bottom(window_) - Bottom(c->window_viewport());
      // A delta of 30 with room for 10 grows the child by 10, while a delta of -30 shrinks it by
      // the full 30.
      int32_t grow = shift.delta > 0 ? std::min(shift.delta, room) : shift.delta;
      if (dynamic_cast<DViewBlockManager*>(c) != nullptr) grow = std::min(room, 0);
      if (grow != 0) rc = c->ScrollEdge(1, &grow, grow);
    }
  }
  if (rc == kOk && shift.bottom_growth != 0) {
    ResizeViewportEdge(0, 1, shift.bottom_growth);
    ResizeViewportEdge(1, 1, shift.bottom_growth);
  }
  if (rc == kOk) rc = RefillAfterShift();
  UpdateHeight();
  return rc;
}

QRESULT DViewBlockManager::RefillAfterShift() {
  const int32_t bottom = Bottom(window_);
  // Children pushed out at the bottom are cut or let go.
  while (visible_.count() > 1 && visible_.Last()->window_viewport().top >= bottom) {
    visible_.PopBack();
  }
  DViewBlock* last = visible_.Last();
  if (last != nullptr && Bottom(last->window_viewport()) > bottom) {
    int32_t cut = bottom - Bottom(last->window_viewport());
    QRESULT rc = last->ScrollEdge(1, &cut, cut);
    if (rc != kOk) return rc;
  }
  // Room left at the bottom is filled from what follows.
  const int32_t children_bottom = last != nullptr ? Bottom(last->window_viewport()) : window_.top;
  const int32_t gap = bottom - children_bottom;
  if (gap <= 0) return kOk;
  // The window is first shortened to the children's bottom, since ExtendBottom grows the last
  // child only if it ends there. With a bottom of 300 and children ending at 260, 40 rows are
  // asked for; if 25 come, the other 15 are padded white.
  window_.height -= gap;
  buffer_.height -= gap;
  int32_t amount = gap;
  QRESULT rc = ScrollEdge(1, &amount, gap);
  if (rc == kOk && amount < gap) {
    rc = ResizeBuffer(1, gap - amount);
    if (rc == kOk) rc = ClearBelow(gap - amount);
  }
  return rc;
}

QRESULT DViewBlockManager::Redraw(uint32_t start, uint32_t end) {
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* c = nullptr;
    visible_.GetAt(i, &c);
    const uint32_t s = std::max(start, c->start()), e = std::min(end, c->end());
    if (s < e) {
      QRESULT rc = c->Redraw(s, e);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

// A position out of view has no place for the cursor, which is not an error.
QRESULT DViewBlockManager::PlaceCursor(uint32_t position) {
  DViewBlock* c = nullptr;
  if (visible_.FindByPosition(position, &c, nullptr) != kOk) return kOk;
  return c->PlaceCursor(position);
}

// ---- selection ----

QRESULT DViewBlockManager::GetSelectionRange(uint32_t side, DSelectionPair* pair, uint8_t* flag) {
  if (pair == nullptr || flag == nullptr || side > 2) return lnViewErrInvalidParam;
  DPresSelection selection{};
  QRESULT rc = context_->model->GetSelection(&selection);
  if (rc != kOk) return rc;
  if (!selection.IsSet()) return lnViewErrInvalidParam;
  // The flattener gives a block's first position and the offset is added to it: a block starting
  // at 120 with offset 5 gives 125.
  uint32_t anchor_start = 0, active_start = 0, ignored = 0;
  rc = source_->GetBlockRange(uint16_t(selection.anchor_slide), uint16_t(selection.anchor_block),
                              &anchor_start, &ignored);
  if (rc == kOk) {
    rc = source_->GetBlockRange(uint16_t(selection.active_slide),
                                uint16_t(selection.active_block), &active_start, &ignored);
  }
  if (rc != kOk) return rc;
  const DSelectionPair found{anchor_start + uint32_t(selection.anchor_offset),
                             active_start + uint32_t(selection.active_offset)};
  // State 0 means in view, 1 partly in view and 2 out of view, which is also the starting value.
  uint32_t state = 2;
  rc = GetSelectionVisibility(found, side, window_.width, window_.height, &state);
  if (rc != kOk) return rc;
  *flag = 0;
  // A whole selection already in view leaves the pair unwritten, so the caller should read it only
  // when the flag is set.
  if (side == 1 && state == 0) return kOk;
  *pair = found;
  *flag = state != 0 ? 1 : 0;
  return kOk;
}

QRESULT DViewBlockManager::GetSelectionVisibility(const DSelectionPair& pair, uint32_t side,
                                                  int32_t window_width, int32_t window_height,
                                                  uint32_t* state) {
  if (state == nullptr || side > 2) return lnViewErrInvalidParam;
  *state = 2;
  DViewBlock* child = nullptr;
  if (side != 1) {
    if (visible_.FindByPosition(SelectionEdge(pair, side), &child, nullptr) != kOk) return kOk;
    return child->GetSelectionVisibility(pair, side, window_width, window_height, state);
  }
  DSelectionPair ordered = pair;
  SelectionNormalize(&ordered);
  DViewBlock* first = visible_.First();
  DViewBlock* last = visible_.Last();
  if (first == nullptr || ordered.active < first->start() || ordered.anchor >= last->end()) {
    return kOk;
  }
  DViewBlock* holds_start = nullptr;
  DViewBlock* holds_end = nullptr;
  visible_.FindByPosition(ordered.anchor, &holds_start, nullptr);
  // The end is exclusive: a selection of 10-20 has its last character at 19, so a child starting
  // at 20 does not hold it. A collapsed selection uses its own position.
  visible_.FindByPosition(ordered.active > ordered.anchor ? ordered.active - 1 : ordered.active,
                          &holds_end, nullptr);
  if (visible_.count() == 1 || (holds_start != nullptr && holds_start == holds_end)) {
    DViewBlock* c = holds_start != nullptr ? holds_start : first;
    return c->GetSelectionVisibility(pair, side, window_width, window_height, state);
  }
  // With the start in the last child, or the end in the first, the rest of the selection is out of
  // view and that child alone decides.
  if (holds_start != nullptr && holds_start == last) {
    return last->GetSelectionVisibility(pair, side, window_width, window_height, state);
  }
  if (holds_end != nullptr && holds_end == first) {
    return first->GetSelectionVisibility(pair, side, window_width, window_height, state);
  }
  // The ends lie in different children: in view when both are, partly when either is cut.
  uint32_t a = 2, b = 2;
  // An end that no visible child holds keeps its 2, which makes the result 1, partly in view.
  if (holds_start != nullptr) {
    holds_start->GetSelectionVisibility(DSelectionPair{ordered.anchor, ordered.anchor}, 0,
                                        window_width, window_height, &a);
  }
  if (holds_end != nullptr) {
    holds_end->GetSelectionVisibility(pair, 1, window_width, window_height, &b);
  }
  *state = (a == 0 && b == 0) ? 0 : 1;
  return kOk;
}

// Works out how to bring the selection into view without moving anything. The scroll comes back as
// a distance in pixels, or unset when the answer is a jump to the top position and offset.
QRESULT DViewBlockManager::ScrollToSelection(const DSelectionPair& pair, uint32_t side,
                                             DScrollRequest* request) {
  if (request == nullptr || side > 2) return lnViewErrInvalidParam;
  const uint32_t position = std::min(SelectionEdge(pair, side), end_ - 1);
  DViewBlock* child = nullptr;
  if (visible_.FindByPosition(position, &child, nullptr) == kOk) {
    // The child measures from its own top: the window it has is what lies below that top.
    const int32_t down = child->window_viewport().top - window_.top;
    DScrollRequest inner = *request;
    // A child whose top is 120 below this window's top has 180 of 300 rows to show the selection
    // in.
    inner.window_height = std::max(request->window_height - down, 0);
    QRESULT rc = child->ScrollToSelection(pair, side, &inner);
    if (rc != kOk) return rc;
    request->scroll = inner.scroll;
    request->top_position = inner.top_position;
    request->top_offset = inner.top_offset;
    request->owed = inner.owed;
    if (inner.scroll == kEngineUnset) return PayOwedAbove(child->start(), request);
    return kOk;
  }
  int32_t mode = request->mode;
  // Mode 0 leaves the direction open: past the last visible child, or with none, the target lies
  // below (1), otherwise above (2).
  if (mode == 0) {
    DViewBlock* last = visible_.Last();
    mode = last == nullptr || last->end() <= position ? 1 : 2;
  }
  return mode == 2 ? ScrollToSelectionAbove(pair, side, request)
                   : ScrollToSelectionBelow(pair, side, request);
}

// What is owed is the height still to be put above the target. A temporary child going up reduces
// it and names a new top: with 120 owed and a child of 50, 70 remain for the one before. At the
// start the walk ends even if some is still owed.
QRESULT DViewBlockManager::PayOwedAbove(uint32_t above, DScrollRequest* request) {
  while (request->owed > 0 && above > start_) {
    DViewBlock* child = nullptr;
    QRESULT rc = MakeChild(above - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset,
                           &child);
    if (rc != kOk) return rc;
    int32_t top = 0, offset = 0;
    rc = child->FindTopForHeight(&request->owed, &top, &offset);
    above = child->start();
    Destroy(child);
    if (rc != kOk) return rc;
    request->top_position = top;
    request->top_offset = offset;
  }
  return kOk;
}

// A selection outside the visible children is reached by a jump: the child holding it says
// where the window's top goes, and the children above pay what it owes.
QRESULT DViewBlockManager::ScrollToSelectionAbove(const DSelectionPair& pair, uint32_t side,
                                                  DScrollRequest* request) {
  const uint32_t position = std::min(SelectionEdge(pair, side), end_ - 1);
  DViewBlock* child = nullptr;
  QRESULT rc = MakeChild(position, window_.top, kEngineUnset, kEngineUnset, kEngineUnset, &child);
  if (rc != kOk) return rc;
  DScrollRequest inner = *request;
  inner.mode = 2;
  inner.margin = 0;
  inner.use_margin = 1;
  rc = child->ScrollToSelection(pair, side, &inner);
  Destroy(child);
  if (rc != kOk) return rc;
  request->scroll = kEngineUnset;
  request->top_position = inner.top_position;
  request->top_offset = inner.top_offset;
  request->owed = 0;
  return kOk;
}

// The child is placed from its start with the whole window height to work in. Its answer is turned
// into a jump, since a pixel distance inside a temporary child means nothing to the window in
// view.
QRESULT DViewBlockManager::ScrollToSelectionBelow(const DSelectionPair& pair, uint32_t side,
                                                  DScrollRequest* request) {
  const uint32_t position = std::min(SelectionEdge(pair, side), end_ - 1);
  DViewBlock* child = nullptr;
  QRESULT rc = MakeChild(position, window_.top, 0, kEngineUnset, kEngineUnset, &child);
  if (rc != kOk) return rc;
  DScrollRequest inner = *request;
  inner.mode = 1;
  inner.margin = 0;
  inner.use_margin = 1;
  inner.window_height = std::max(request->window_height, 0);
  rc = child->ScrollToSelection(pair, side, &inner);
  uint32_t above = child->start();
  Destroy(child);
  if (rc != kOk) return rc;
  request->scroll = kEngineUnset;
  request->top_position = inner.top_position;
  request->top_offset = inner.top_offset;
  if (inner.scroll != kEngineUnset) {
    // The child needs no jump of its own: its start goes to the top.
    request->top_position = int32_t(above);
    request->top_offset = 0;
    inner.owed = 0;
  }
  request->owed = inner.owed;
  return PayOwedAbove(above, request);
}

// A selection already in view needs nothing. A window without height has no visible children to
// judge by, so the mode comes from the top position: 1 at the start, 2 if unknown, otherwise left
// open.
QRESULT DViewBlockManager::RevealSelection(uint32_t, uint32_t side) {
  DSelectionPair pair{0, 0};
  uint8_t flag = 0;
  QRESULT rc = GetSelectionRange(side, &pair, &flag);
  if (rc != kOk || !flag) return rc;
  DScrollRequest request{0, 0, 0, window_.height, 1, 0, 0, 0};
  if (window_.height == 0) {
    request.mode = window_.top_position == int32_t(start_) && window_.top_offset == 0 ? 1
                   : window_.top_position == kEngineUnset                             ? 2
                                                                                      : 0;
  } else {
    request.margin = window_.height - 1;
  }
  rc = ScrollToSelection(pair, side, &request);
  if (rc != kOk) return rc;
  // An unset scroll jumps and rebuilds the children, while a distance scrolls and reuses the
  // pixels still in view.
  if (request.scroll == kEngineUnset) return SetTopPosition(request.top_position, request.top_offset);
  if (request.scroll != 0) return ScrollContent(0, request.scroll);
  return kOk;
}

// ---- pointer and caret ----

QRESULT DViewBlockManager::GetChildAtPoint(DCanvasPoint point, DViewBlock** child,
                                           bool* created) {
  // A point above the first child gives the first and one below the last gives the last. If none
  // is visible a child is made from the start or the end of the content, and the created flag
  // tells the caller to destroy it; a visible child belongs to the list and must not be destroyed.
  if (child == nullptr || created == nullptr) return lnViewErrInvalidParam;
  *created = false;
  for (uint32_t i = 0; i < visible_.count(); ++i) {
    DViewBlock* c = nullptr;
    visible_.GetAt(i, &c);
    if (point.y < Bottom(c->window_viewport())) {
      *child = c;
      return kOk;
    }
  }
  if (visible_.count() > 0) {
    *child = visible_.Last();
    return kOk;
  }
  QRESULT rc = kOk;
  if (window_.height == 0 &&
      (window_.top_position == int32_t(start_) || window_.scroll_y == 0)) {
    rc = MakeChild(start_, window_.top, 0, kEngineUnset, kEngineUnset, child);
  } else {
    rc = MakeChild(end_ - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset, child);
  }
  if (rc == kOk) *created = true;
  return rc;
}

QRESULT DViewBlockManager::OnPointerDown(uint32_t kind, uint32_t word1, uint32_t word2,
                                         DCanvasPoint point, uint32_t tap_kind) {
  uint8_t handled = 0;
  return OnPointerDown(kind, word1, word2, point, tap_kind, &handled);
}

QRESULT DViewBlockManager::OnPointerDown(uint32_t kind, uint32_t word1, uint32_t word2,
                                         DCanvasPoint point, uint32_t tap_kind,
                                         uint8_t* handled) {
  if (handled != nullptr) *handled = 0;
  if (kind != 0) return kOk;
  // A window of height 0 has no rows, yet a press on its top line still counts.
  const bool on_top_line = window_.height == 0 && point.y == window_.top &&
                           point.x >= window_.left && point.x < window_.left + window_.width;
  if (IsPointOutside(point.x, point.y) && !on_top_line) return kOk;
  DViewBlock* child = nullptr;
  bool created = false;
  QRESULT rc = GetChildAtPoint(point, &child, &created);
  if (rc != kOk) return rc;
  const DBlockViewport& v = child->window_viewport();
  // The height is at least 1 so that there is a row to clamp to. The child then gets a point
  // within itself even if the press was in the blank room below it.
  QRect rect{v.left, v.top, v.width, std::max(v.height, 1)};
  DCanvasPoint clamped = point;
  ClampPoint(&clamped, &rect, nullptr);
  // A nested container can leave the press unhandled and says so; another kind of child is taken
  // to have handled it, hence the starting 1.
  DViewBlockManager* inner = dynamic_cast<DViewBlockManager*>(child);
  uint8_t taken = 1;
  if (inner != nullptr) {
    rc = inner->OnPointerDown(kind, word1, word2, clamped, tap_kind, &taken);
  } else {
    rc = child->OnPointerDown(kind, word1, word2, clamped, tap_kind);
  }
  if (created) Destroy(child);
  if (rc == kOk && handled != nullptr) *handled = taken;
  return rc;
}

QRESULT DViewBlockManager::AnchorPosition(uint32_t* position) {
  DPresSelection selection{};
  QRESULT rc = context_->model->GetSelection(&selection);
  if (rc != kOk) return rc;
  if (!selection.IsSet()) return lnViewErrInvalidParam;
  uint32_t start = 0, end = 0;
  rc = source_->GetBlockRange(uint16_t(selection.anchor_slide), uint16_t(selection.anchor_block),
                              &start, &end);
  if (rc == kOk) *position = start + uint32_t(selection.anchor_offset);
  return rc;
}

QRESULT DViewBlockManager::OnPointerMove(uint32_t kind, uint32_t word1, uint32_t word2,
                                         DCanvasPoint point, uint8_t* handled) {
  if (handled == nullptr) return lnViewErrInvalidParam;
  *handled = 0;
  if (kind != 0) return kOk;
  // While the state is zero, moves are swallowed: reported as handled and passed to no child.
  if (context_->blockers == nullptr || context_->blockers->state == 0) {
    *handled = 1;
    return kOk;
  }
  uint32_t anchor = 0;
  if (AnchorPosition(&anchor) != kOk) return kOk;
  DViewBlock* child = nullptr;
  // The child holding the anchor gets the moves, wherever the pointer is now; if it is out of view
  // they stay unhandled.
  if (visible_.FindByPosition(std::min(anchor, end_ - 1), &child, nullptr) != kOk) return kOk;
  DCanvasPoint p = point;
  if (IsPointOutside(point.x, point.y)) {
    const DBlockViewport& v = child->window_viewport();
    QRect rect{v.left, v.top, v.width, std::max(v.height, 1)};
    ClampPoint(&p, &rect, nullptr);
  }
  return child->OnPointerMove(kind, word1, word2, p, handled);
}

// Goes to the child holding the anchor, like the moves, but counts as handled whatever that child
// answers.
QRESULT DViewBlockManager::OnPointerUp(uint32_t kind, uint32_t word1, uint32_t word2,
                                       DCanvasPoint point, uint8_t* handled) {
  if (handled != nullptr) *handled = 1;
  if (kind != 0) return kOk;
  uint32_t anchor = 0;
  if (AnchorPosition(&anchor) != kOk) return kOk;
  DViewBlock* child = nullptr;
  if (visible_.FindByPosition(std::min(anchor, end_ - 1), &child, nullptr) != kOk) return kOk;
  uint8_t ignored = 0;
  QRESULT rc = child->OnPointerUp(kind, word1, word2, point, &ignored);
  if (handled != nullptr) *handled = 1;
  return rc;
}

QRESULT DViewBlockManager::QueryPoint() { return kOk; }

// A nested container needs the point to find its own child. Points outside the found child, such
// as below the last one, are dropped.
QRESULT DViewBlockManager::QueryPoint(DCanvasPoint point) {
  DViewBlock* child = nullptr;
  bool created = false;
  QRESULT rc = GetChildAtPoint(point, &child, &created);
  if (rc != kOk) return rc;
  if (!child->IsPointOutside(point.x, point.y)) {
    DViewBlockManager* inner = dynamic_cast<DViewBlockManager*>(child);
    rc = inner != nullptr ? inner->QueryPoint(point) : child->QueryPoint();
  }
  if (created) Destroy(child);
  return rc;
}

// Even kinds go back and odd ones forward; kinds above 5 succeed without moving.
QRESULT DViewBlockManager::MoveCaret(uint32_t kind, uint32_t flags, uint8_t* moved) {
  if (moved == nullptr) return lnViewErrInvalidParam;
  *moved = 0;
  if (kind == 0 || kind == 2 || kind == 4) return MoveCaretBackward(kind, flags, moved);
  if (kind == 1 || kind == 3 || kind == 5) return MoveCaretForward(kind, flags, moved);
  return kOk;
}

// Asks the child holding the anchor, then those before it, until one moves the caret. The position
// is one past the place looked up, so an anchor of 10 starts at 11 and looks up 10. An anchor
// beyond this block is cut to its end, so the search begins at the last child.
QRESULT DViewBlockManager::MoveCaretBackward(uint32_t kind, uint32_t flags, uint8_t* moved) {
  uint32_t anchor = 0;
  QRESULT rc = AnchorPosition(&anchor);
  if (rc != kOk) return rc;
  uint32_t position = std::min(anchor + 1, end_);
  *moved = 0;
  while (!*moved && position > start_) {
    DViewBlock* child = nullptr;
    bool created = false;
    if (visible_.FindByPosition(position - 1, &child, nullptr) != kOk) {
      rc = MakeChild(position - 1, window_.top, kEngineUnset, kEngineUnset, kEngineUnset, &child);
      if (rc != kOk) return rc;
      created = true;
    }
    rc = child->MoveCaret(kind, flags, moved);
    position = child->start();
    if (created) Destroy(child);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// The search starts at the anchor, or at this block's start when the anchor lies before it.
// Reaching the end without a move is no error, so an enclosing container goes on to its next
// child.
QRESULT DViewBlockManager::MoveCaretForward(uint32_t kind, uint32_t flags, uint8_t* moved) {
  uint32_t anchor = 0;
  QRESULT rc = AnchorPosition(&anchor);
  if (rc != kOk) return rc;
  uint32_t position = std::max(anchor, start_);
  *moved = 0;
  while (!*moved && position < end_) {
    DViewBlock* child = nullptr;
    bool created = false;
    if (visible_.FindByPosition(position, &child, nullptr) != kOk) {
      rc = MakeChild(position, window_.top, 0, kEngineUnset, kEngineUnset, &child);
      if (rc != kOk) return rc;
      created = true;
    }
    rc = child->MoveCaret(kind, flags, moved);
    position = child->end();
    if (created) Destroy(child);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace slides
