/*
 * Supplies what view blocks share whatever their content: the text range, the window and buffer
 * viewports, point tests, drag scrolling and selection arithmetic. Init has to succeed first,
 * since it stores the context through which the canvas manager and listener registry are reached.
 * Edge scrolling runs through ScrollEdge, which pairs the derived class's Scroll with ResizeBuffer
 * in an order that depends on direction and passes the result through AfterScroll.
 */
#include "slides/app/DViewBlock.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/PresViewMessages.h"

namespace slides {

namespace {
constexpr int32_t kUnset = kEngineUnset;
}

DCanvasManager* DViewBlock::Canvases() const {
  return context_ != nullptr && context_->platform != nullptr
             ? context_->platform->GetCanvasManager()
             : nullptr;
}

QRESULT DViewBlock::Init(uint32_t start, uint32_t end, int32_t layout_width, int32_t height_limit,
                         int32_t x_origin, DViewContext* context, IMidBlockShifter* parent,
                         DPowerPointFlattener* source, DWindow* window) {
  // All checks come before the first field is written, so a failed Init leaves the block as it
  // was.
  if (start >= end || layout_width <= 0 || height_limit <= 0 || context == nullptr ||
      context->platform == nullptr || context->platform->GetListenerRegistry() == nullptr ||
      context->platform->GetCanvasManager() == nullptr) {
    return lnViewErrInvalidParam;
  }
  start_ = start;
  end_ = end;
  layout_width_ = layout_width;
  height_ = height_limit;
  x_origin_ = x_origin;
  context_ = context;
  parent_ = parent;
  source_ = source;
  window_pane_ = window;
  return kOk;
}

QRESULT DViewBlock::SetViewports(const DBlockViewport& window, const DBlockViewport& buffer) {
  window_ = window;
  buffer_ = buffer;
  return kOk;
}

QRESULT DViewBlock::Translate(uint32_t viewport, int32_t axis, int32_t distance) {
  if (axis != 0) return lnViewErrInvalidParam;
  Viewport(viewport).top += distance;
  return kOk;
}

void DViewBlock::ResizeViewportEdge(uint32_t viewport, uint32_t edge, int32_t distance) {
  DBlockViewport& v = Viewport(viewport);
  if (edge == 1) {
    v.height += distance;
  } else if (edge == 0) {
    // The top edge moves while the bottom stays: top 100 and height 50 with distance 10 become 110
    // and 40, still ending at 150. An unknown scroll y is skipped, because adding to the marker
    // would make it look like a real value.
    v.top += distance;
    if (v.scroll_y != kUnset) v.scroll_y += distance;
    v.height -= distance;
  }
}

QRESULT DViewBlock::ResizeBuffer(uint32_t edge, int32_t distance) {
  ResizeViewportEdge(1, edge, distance);
  return kOk;
}

QRESULT DViewBlock::ScrollEdge(uint32_t edge, int32_t* amount, int32_t size) {
  if (edge > 1 || amount == nullptr) return lnViewErrInvalidParam;
  const int32_t old_amount = *amount;
  // A negative amount at the top edge or a positive one at the bottom enlarges the buffer, so room
  // is made before Scroll runs; otherwise the buffer is resized only afterwards.
  const bool grow_first = edge == 0 ? old_amount <= 0 : old_amount >= 0;
  QRESULT rc = kOk;
  if (grow_first) {
    rc = ResizeBuffer(edge, size);
    if (rc == kOk) rc = Scroll(edge, amount, size);
    // Scroll may change the amount after the buffer took the full size, so only the difference is
    // applied: with amount and size 20 and a result of 15, the height gains 20, then loses 5.
    if (rc == kOk && *amount != old_amount) rc = ResizeBuffer(edge, *amount - old_amount);
  } else {
    rc = Scroll(edge, amount, size);
    if (rc == kOk) rc = ResizeBuffer(edge, *amount != old_amount ? *amount : size);
  }
  return AfterScroll(rc);
}

QRESULT DViewBlock::GetTopPosition(int32_t* top_position, int32_t* top_offset) {
  if (top_position != nullptr) *top_position = window_.top_position;
  if (top_offset != nullptr) *top_offset = window_.top_offset;
  return kOk;
}

QRESULT DViewBlock::ShiftPositions(int32_t delta) {
  start_ = uint32_t(int64_t(start_) + delta);
  end_ = uint32_t(int64_t(end_) + delta);
  // An unknown top position keeps its marker; shifting it would turn it into an apparent position.
  if (window_.top_position != kUnset) window_.top_position += delta;
  if (buffer_.top_position != kUnset) buffer_.top_position += delta;
  return kOk;
}

bool DViewBlock::IsPointOutside(int32_t x, int32_t y) const {
  if (x < window_.left || x >= window_.left + window_.width || y < window_.top) return true;
  // A block of height 0 still takes points on its top row, and one of negative height has no lower
  // bound.
  if (window_.height == 0) return y > window_.top;
  if (window_.height > 0) return y >= window_.top + window_.height;
  return false;
}

QRESULT DViewBlock::ClampPoint(DCanvasPoint* point, const QRect* rect, const QRect* second) {
  if (rect == nullptr || point == nullptr) return lnViewErrInvalidParam;
  auto clamp = [](int32_t v, int32_t from, int32_t extent) {
    v = std::min(v, from + extent - 1);
    // The lower bound is applied last, so an extent of 0 or less gives the start. From 10 with
    // extent 20, 50 becomes 29 and 3 becomes 10.
    return std::max(v, from);
  };
  bool keep_x = second != nullptr && point->x >= second->x && point->x < second->x + second->width;
  bool keep_y =
      second != nullptr && point->y >= second->y && point->y < second->y + second->height;
  if (!keep_x) point->x = clamp(point->x, rect->x, rect->width);
  if (!keep_y) point->y = clamp(point->y, rect->y, rect->height);
  return kOk;
}

QRESULT DViewBlock::RequestDragScroll(DCanvasPoint point, int32_t horizontal, int32_t vertical) {
  DCanvasManager* canvases = Canvases();
  DListenerRegistry* registry =
      context_ != nullptr && context_->platform != nullptr ? context_->platform->GetListenerRegistry()
                                                           : nullptr;
  if (canvases == nullptr || registry == nullptr) return lnViewErrInvalidParam;
  const int32_t line = canvases->Metrics().lineHeight;
  if (horizontal == kUnset) horizontal = line;
  if (vertical == kUnset) vertical = line;
  auto send = [&](uint32_t direction, int32_t amount) -> QRESULT {
    DScrollMessage* message = new (std::nothrow) DScrollMessage(direction, amount);
    if (message == nullptr) return lnViewErrMemoryError;
    QRESULT rc = registry->Broadcast(kViewQueueChannel, message);
    message->Release();
    return rc;
  };
  QRESULT rc = kOk;
  // A point past a corner sends two messages, the horizontal one first; if that one fails, the
  // vertical one is not sent.
  if (point.x < window_.left || point.x >= window_.left + window_.width) {
    rc = send(point.x < window_.left ? kDragLeft : kDragRight, horizontal);
    if (rc != kOk) return rc;
  }
  if (point.y < window_.top || point.y >= window_.top + window_.height) {
    rc = send(point.y < window_.top ? kDragUp : kDragDown, vertical);
  }
  return rc;
}

QRESULT DViewBlock::SelectionNormalize(DSelectionPair* pair) {
  if (pair == nullptr) return lnViewErrInvalidParam;
  if (pair->active < pair->anchor) std::swap(pair->anchor, pair->active);
  return kOk;
}

uint32_t DViewBlock::SelectionActiveIndex(uint32_t side, const DSelectionPair& pair) {
  if (side != 2) return side;
  return pair.active < pair.anchor ? 0 : 1;
}

QRESULT DViewBlock::SelectionCopy(const DSelectionPair* pair, DSelectionPair* out) {
  if (pair == nullptr || out == nullptr) return lnViewErrInvalidParam;
  *out = *pair;
  return kOk;
}

uint32_t DViewBlock::SelectionEdgePosition(const DSelectionPair& pair, uint32_t side) {
  const uint32_t low = std::min(pair.anchor, pair.active);
  const uint32_t high = std::max(pair.anchor, pair.active);
  // For side 2, anchor 4 and active 9 give 8, the last position inside the range, while anchor 9
  // and active 4 give 4. A collapsed pair gives its own position, not the one before it.
  if (SelectionActiveIndex(side, pair) != 0) return low == high ? high : high - 1;
  return low;
}

}  // namespace slides
