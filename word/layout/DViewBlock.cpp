/*
 * Holds the state and arithmetic that do not depend on what a block contains: its story range, its
 * window and canvas records, and the moves made on both. Init stores the range and the context,
 * then SetViewRects supplies the rectangles. MoveEdge drives an edge change by pairing the canvas
 * record's move with Scroll, which derived blocks implement, and it corrects the canvas when the
 * content falls short. The other helpers read the model's selection ranges and compare points with
 * the window record.
 */
#include "word/layout/DViewBlock.h"

#include <algorithm>
#include <new>

#include "word/layout/DCanvasManager.h"
#include "word/layout/ViewErrors.h"
#include "word/model/IModel.h"

namespace word {

// An empty range is refused, so right after Init a block holds at least one position and end_ - 1
// is one of its own. The parent is not tested and may be null. A refused argument leaves the
// fields as they were.
QRESULT DViewBlock::Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
                         int32_t height, int32_t left, DViewContext* context,
                         IMidBlockShifter* parent, void* owner) {
  if (start >= end || width < 1 || height < 1 || context == nullptr || !context->IsComplete() ||
      owner == nullptr) {
    return viewErrBadArgument;
  }
  level_ = level;
  story_ = story;
  start_ = start;
  end_ = end;
  width_ = width;
  height_ = height;
  left_ = left;
  context_ = context;
  parent_ = parent;
  owner_ = owner;
  caret_state_ = context->caret_state;
  return kOk;
}

QRESULT DViewBlock::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  if (window == nullptr || canvas == nullptr) return viewErrBadArgument;
  window_ = *window;
  canvas_ = *canvas;
  return kOk;
}

QRESULT DViewBlock::Offset(int32_t record, int32_t axis, int32_t distance) {
  DViewRecord& target = Record(record);
  if (axis == kAxisHorizontal) {
    target.x += distance;
  } else if (axis == kAxisVertical) {
    target.y += distance;
  } else {
    return viewErrBadArgument;
  }
  return kOk;
}

// Moving the top or left edge also moves the content position, so the pixels that stay keep their
// place in the content. With y 100, height 50 and content_y 20, a top move of -10 gives 90, 60 and
// 10. An unset content_y must stay unset, or it would read as a real scroll position. The first
// visible position is not updated here.
DViewRecord* DViewBlock::ResizeRecordEdge(int32_t record, int32_t edge, int32_t distance) {
  DViewRecord& target = Record(record);
  switch (edge) {
    case kEdgeTop:
      target.y += distance;
      if (target.content_y != kViewUnset) target.content_y += distance;
      target.height -= distance;
      break;
    case kEdgeBottom: target.height += distance; break;
    case kEdgeLeft:
      target.x += distance;
      target.content_x += distance;
      target.width -= distance;
      break;
    case kEdgeRight: target.width += distance; break;
    default: break;
  }
  return &target;
}

QRESULT DViewBlock::MoveCanvasEdge(int32_t edge, int32_t distance) {
  ResizeRecordEdge(kCanvasRecord, edge, distance);
  return kOk;
}

// A growing edge moves the canvas record first, so it already spans the new strip when Scroll lays
// content out; a shrinking edge scrolls first. Scroll writes back what it achieved. If the top is
// asked for -30 and gets -20, the canvas edge returns by -20 - (-30) = 10. The shortfall is
// corrected on vertical edges, while sideways the canvas keeps its own distance.
QRESULT DViewBlock::MoveEdge(int32_t edge, int32_t* distance, int32_t canvas_distance) {
  if (distance == nullptr) return viewErrBadArgument;
  if (edge > kEdgeRight || edge < kEdgeTop) {
    OnEdgeMoved();
    return viewErrBadArgument;
  }
  int32_t asked = *distance;
  bool grows = (edge == kEdgeTop || edge == kEdgeLeft) ? asked <= 0 : asked >= 0;
  bool vertical = edge == kEdgeTop || edge == kEdgeBottom;
  QRESULT result = kOk;
  if (grows) {
    result = MoveCanvasEdge(edge, canvas_distance);
    if (result == kOk) result = Scroll(edge, distance, canvas_distance);
    // The content could not follow the whole way: the canvas edge goes back by the difference.
    if (result == kOk && vertical && *distance != asked) {
      result = MoveCanvasEdge(edge, *distance - asked);
    }
  } else {
    result = Scroll(edge, distance, canvas_distance);
    if (result == kOk) {
      result = MoveCanvasEdge(edge, vertical && *distance != asked ? *distance : canvas_distance);
    }
  }
  // The hook runs even after a failure, but the earlier error is the one returned.
  QRESULT hook = OnEdgeMoved();
  return result != kOk ? result : hook;
}

QRESULT DViewBlock::GetFirstVisible(int32_t* position, int32_t* offset) {
  if (position != nullptr) *position = window_.first_position;
  if (offset != nullptr) *offset = window_.first_offset;
  return kOk;
}

QRESULT DViewBlock::GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                                       int32_t) {
  if (left != nullptr) *left = window_.content_x;
  if (right != nullptr) *right = window_.content_x + window_.width;
  if (width != nullptr) *width = width_;
  return kOk;
}

int32_t DViewBlock::GetKnownHeight() { return height_; }

// An unset first position is skipped because adding the count would turn the marker into a
// position that looks real.
QRESULT DViewBlock::ShiftPositions(int32_t count) {
  start_ += count;
  end_ += count;
  if (window_.first_position != kViewUnset) window_.first_position += count;
  if (canvas_.first_position != kViewUnset) canvas_.first_position += count;
  return kOk;
}

QRESULT DViewBlock::OrderRange(DRange* range) {
  if (range == nullptr) return viewErrBadArgument;
  if (range->first > range->second) std::swap(range->first, range->second);
  return kOk;
}

// Mode 0 is backward and mode 2 follows the range itself, an empty range counting as forward.
// Other modes are forward.
bool DViewBlock::IsForwardMode(int32_t mode, const DRange& range) {
  if (mode == 2) return range.first <= range.second;
  return mode != 0;
}

// Mode 0 takes the range with the lowest lower end, the earlier one on a tie; mode 1 takes the
// highest lower end, the later one on a tie; other modes take the last range. For (5,9), (20,12),
// (12,14) the lower ends are 5, 12, 12, so mode 0 picks the first and mode 1 the third.
QRESULT DViewBlock::PickRangeEnd(const DRange* ranges, uint32_t count, int32_t mode, bool order,
                                 DRange* range) {
  if (range == nullptr || ranges == nullptr || count == 0) return viewErrBadArgument;
  auto lower = [](const DRange& r) { return std::min(r.first, r.second); };
  uint32_t pick = count - 1;
  if (mode == 0) {
    pick = 0;
    for (uint32_t i = 1; i < count; ++i) {
      if (lower(ranges[i]) < lower(ranges[pick])) pick = i;
    }
  } else if (mode == 1) {
    pick = 0;
    for (uint32_t i = 1; i < count; ++i) {
      if (lower(ranges[i]) >= lower(ranges[pick])) pick = i;
    }
  }
  *range = ranges[pick];
  return order ? OrderRange(range) : kOk;
}

// Two or more ranges are compared by the first ends of the first two. A single range, or a list of
// empty ones, falls back on the first non-empty range's direction, and on forward when there is
// none.
void DViewBlock::GetRangesDirection(const DRange* ranges, uint32_t count, bool* ranges_forward,
                                    bool* first_forward) {
  bool first_nonempty_forward = true;
  for (uint32_t i = 0; ranges != nullptr && i < count; ++i) {
    if (ranges[i].first != ranges[i].second) {
      first_nonempty_forward = ranges[i].first < ranges[i].second;
      break;
    }
  }
  if (first_forward != nullptr) *first_forward = first_nonempty_forward;
  if (ranges_forward != nullptr) {
    *ranges_forward = count >= 2 ? ranges[0].first < ranges[1].first : first_nonempty_forward;
  }
}

// With a manager, an axis is clamped just when the point lies inside the manager on that axis. A
// drag beyond the manager's edge therefore stays outside, and the block can still tell that it has
// to scroll. A block at x 10 with width 50 limits x to 10..59, and one without size limits it to
// its low edge.
void DViewBlock::ClampPointToBlock(QPoint* point, const DViewBlock* block,
                                   const DViewBlock* manager) const {
  if (point == nullptr || block == nullptr) return;
  const DViewRecord& r = block->window_;
  auto clamp = [](int32_t value, int32_t low, int32_t length) {
    return std::clamp(value, low, std::max(low, low + length - 1));
  };
  if (manager == nullptr) {
    point->x = clamp(point->x, r.x, r.width);
    point->y = clamp(point->y, r.y, r.height);
    return;
  }
  const DViewRecord& m = manager->window_;
  if (point->x >= m.x && point->x < m.x + m.width) point->x = clamp(point->x, r.x, r.width);
  if (point->y >= m.y && point->y < m.y + m.height) point->y = clamp(point->y, r.y, r.height);
}

bool DViewBlock::HoldsPoint(const QPoint& point) const {
  if (point.x < window_.x || point.x >= window_.x + window_.width) return false;
  if (window_.height == 0) return point.y == window_.y;
  return PointInRect(point.x, point.y, QRect{window_.x, window_.y, window_.width, window_.height});
}

bool DViewBlock::IsPointOutside(const QPoint& point) const {
  if (point.x < window_.x || point.x >= window_.x + window_.width || point.y < window_.y) {
    return true;
  }
  if (window_.height <= 0) return point.y > window_.y;
  return point.y >= window_.y + window_.height;
}

// The two axes are tested apart, so a point past a corner posts two messages, the horizontal one
// first. If that one fails, the vertical one is not sent.
QRESULT DViewBlock::PostDragScroll(const QPoint& point, int32_t horizontal_speed,
                                   int32_t vertical_speed) {
  if (context_ == nullptr || context_->listeners == nullptr) return viewErrBadArgument;
  int32_t step = context_->canvases != nullptr ? context_->canvases->Metrics().line_step : 0;
  if (horizontal_speed == kViewUnset) horizontal_speed = step;
  if (vertical_speed == kViewUnset) vertical_speed = step;
  QRESULT result = kOk;
  auto send = [&](int32_t direction, int32_t speed) -> QRESULT {
    return PostViewMessage<DDragScrollMessage>(context_, kViewQueueChannel, direction, speed);
  };
  if (point.x < window_.x || point.x >= window_.x + window_.width) {
    result = send(point.x < window_.x ? kEdgeLeft : kEdgeRight, horizontal_speed);
    if (result != kOk) return result;
  }
  if (point.y < window_.y || point.y >= window_.y + window_.height) {
    result = send(point.y < window_.y ? kEdgeTop : kEdgeBottom, vertical_speed);
  }
  return result;
}

QRESULT DViewBlock::GetSelectionEdge(int32_t direction, uint32_t flags, DRange* range,
                                     int32_t* position) {
  if (context_ == nullptr || context_->model == nullptr) return viewErrBadArgument;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  if (count == 0 || pairs == nullptr) return viewErrBadArgument;
  auto* ranges = reinterpret_cast<const DRange*>(pairs);
  DRange picked{0, 0};
  int32_t at = 0;
  // Turns an exclusive range end into the last covered position, held inside this block. Selection
  // (10,20) gives 19, while a caret (20,20) skips this step and stays at 20.
  auto before_end = [this](int32_t value) { return std::min(value - 1, end_ - 1); };
  if ((flags & 1) != 0) {
    picked = ranges[count - 1];
    at = picked.second > picked.first ? before_end(picked.second) : picked.second;
  } else if (direction == kEdgeTop || direction == kEdgeLeft || direction == kMoveLineStart) {
    result = PickRangeEnd(ranges, count, 0, true, &picked);
    if (result != kOk) return result;
    at = picked.first;
  } else if (direction == kEdgeBottom || direction == kEdgeRight || direction == kMoveLineEnd) {
    result = PickRangeEnd(ranges, count, 1, true, &picked);
    if (result != kOk) return result;
    at = picked.second > picked.first ? before_end(picked.second) : picked.second;
  }
  if (range != nullptr) *range = picked;
  if (position != nullptr) *position = at;
  return kOk;
}

}  // namespace word
