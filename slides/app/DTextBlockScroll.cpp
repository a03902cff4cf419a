// Scrolling a text block: its window's edges moved line by line and pixel by pixel, the strips
// uncovered laid out and painted, scroll distances measured, and the scroll that brings the
// selection into view.
#include <algorithm>

#include "slides/app/DTextBlock.h"

namespace slides {

QRESULT DTextBlock::Descend(DLineRecord* line, int32_t* offset, int32_t distance,
                            int32_t* left_over) {
  int32_t off = *offset + distance;
  while (off >= line->height) {
    DLineRecord next = *line;
    QRESULT rc = NextLineLaidOut(&next);
    if (rc == lnViewErrIndexOutOfRange) break;
    if (rc != kOk) return rc;
    off -= line->height;
    *line = next;
  }
  *left_over = 0;
  if (off > line->height) {
    *left_over = off - line->height;
    off = line->height;
  }
  *offset = off;
  return kOk;
}

QRESULT DTextBlock::Ascend(DLineRecord* line, int32_t* offset, int32_t distance,
                           int32_t* left_over) {
  int32_t off = *offset - distance;
  while (off < 0) {
    DLineRecord previous = *line;
    QRESULT rc = PreviousLineLaidOut(&previous);
    if (rc == lnViewErrIndexOutOfRange) break;
    if (rc != kOk) return rc;
    off += previous.height;
    *line = previous;
  }
  *left_over = off < 0 ? -off : 0;
  *offset = std::max(off, 0);
  return kOk;
}

QRESULT DTextBlock::ContentBelow(int32_t limit, int32_t* below) {
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  const int32_t bottom = window_.top_offset + std::max(window_.height, 0);
  int32_t depth = line.height;
  while (depth - bottom <= limit) {
    rc = NextLineLaidOut(&line);
    if (rc == lnViewErrIndexOutOfRange) break;
    if (rc != kOk) return rc;
    depth += line.height;
  }
  *below = std::max(depth - bottom, 0);
  return kOk;
}

QRESULT DTextBlock::ContentAbove(int32_t limit, int32_t* above) {
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  int32_t offset = window_.top_offset, left_over = 0;
  rc = Ascend(&line, &offset, limit, &left_over);
  *above = limit - left_over;
  return rc;
}

void DTextBlock::UpdateVisibleLines() {
  DLineRecord line{};
  if (window_.top_position == kEngineUnset || window_.height <= 0 ||
      GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr) != kOk) {
    lines_.SetMarkers(kEngineUnset, kEngineUnset);
    return;
  }
  const int32_t first = line.index;
  int32_t y = line.height - window_.top_offset;
  while (y < window_.height && NextLineLaidOut(&line) == kOk) y += line.height;
  lines_.SetMarkers(first, std::max(first, line.index));
}

QRESULT DTextBlock::ResizeBuffer(uint32_t edge, int32_t distance) {
  QRESULT rc = DViewBlock::ResizeBuffer(edge, distance);
  if (rc != kOk) return rc;
  // The drawn area keeps only what still lies inside the buffer viewport.
  const int32_t top = std::max(drawn_.y, buffer_.top);
  const int32_t bottom = std::min(drawn_.y + drawn_.height, buffer_.top + buffer_.height);
  if (bottom <= top || buffer_.height <= 0) {
    drawn_ = QRect{buffer_.left, buffer_.top, window_.width, 0};
  } else {
    drawn_.y = top;
    drawn_.height = bottom - top;
  }
  if (edge == 0) {
    buffer_.top_position = window_.top_position;
    buffer_.top_offset = window_.top_offset;
  }
  return kOk;
}

QRESULT DTextBlock::Scroll(uint32_t edge, int32_t* amount, int32_t) {
  if (amount == nullptr || edge > 1) return lnViewErrInvalidParam;
  if (window_.top_position == kEngineUnset) return lnViewErrInvalidParam;
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  int32_t offset = window_.top_offset;
  int32_t a = *amount;
  int32_t left_over = 0;
  if (edge == 0 && a < 0) {
    // Lines above the top are shown: never above the block's start.
    if (window_.scroll_y != kEngineUnset) a = std::max(a, -window_.scroll_y);
    rc = Ascend(&line, &offset, -a, &left_over);
    if (rc != kOk) return rc;
    a += left_over;
    *amount = a;
    if (a == 0) return kOk;
    // Buffer and window bottoms stay where they were while the top grows.
    const int32_t buffer_shift = (buffer_.top + buffer_.height) - (window_.top + window_.height);
    ResizeViewportEdge(0, 0, a);
    window_.top_position = buffer_.top_position = line.start;
    window_.top_offset = buffer_.top_offset = offset;
    QRect window{window_.left, window_.top, window_.width, -a};
    QRect buffer{buffer_.left, window_.top + buffer_shift, buffer_.width, -a};
    rc = LayoutAndDraw(uint32_t(line.start), offset, window, buffer, nullptr);
  } else if (edge == 0) {
    // Lines at the top are hidden.
    a = std::min(a, std::max(window_.height, 0));
    *amount = a;
    ResizeViewportEdge(0, 0, a);
    rc = Descend(&line, &offset, a, &left_over);
    if (rc != kOk) return rc;
    window_.top_position = buffer_.top_position = line.start;
    window_.top_offset = buffer_.top_offset = offset + left_over;
  } else if (a < 0) {
    // Lines at the bottom are hidden.
    a = std::max(a, -std::max(window_.height, 0));
    *amount = a;
    ResizeViewportEdge(0, 1, a);
  } else if (a > 0) {
    // Lines below the bottom are laid out and painted into the strip uncovered; what the block
    // cannot fill is given back.
    int32_t below = 0;
    rc = ContentBelow(a, &below);
    if (rc != kOk) return rc;
    rc = Descend(&line, &offset, std::max(window_.height, 0), &left_over);
    if (rc != kOk) return rc;
    const int32_t old_bottom = window_.top + window_.height;
    const int32_t buffer_bottom = buffer_.top + (old_bottom - window_.top);
    const int32_t fill = std::min(a, below);
    ResizeViewportEdge(0, 1, a);
    if (fill > 0 && left_over == 0) {
      QRect window{window_.left, old_bottom, window_.width, fill};
      QRect buffer{buffer_.left, buffer_bottom, buffer_.width, fill};
      uint32_t from = uint32_t(line.start);
      int32_t y_offset = offset;
      if (offset >= line.height) {
        // The bottom lies exactly at a line's end: painting starts at the next line.
        DLineRecord next = line;
        if (NextLineLaidOut(&next) == kOk) {
          from = uint32_t(next.start);
          y_offset = 0;
        }
      }
      rc = LayoutAndDraw(from, y_offset, window, buffer, nullptr);
      if (rc != kOk) return rc;
    }
    ResizeViewportEdge(0, 1, fill - a);
    *amount = fill;
  }
  if (rc != kOk) return rc;
  UpdateVisibleLines();
  return kOk;
}

QRESULT DTextBlock::MeasureScroll(uint32_t unit, int32_t axis, int32_t amount, int32_t* out,
                                  uint8_t* at_limit) {
  if (axis != 0 || out == nullptr) return lnViewErrInvalidParam;
  if (window_.top_position == kEngineUnset) return lnViewErrInvalidParam;
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  int32_t offset = window_.top_offset;
  int32_t left_over = 0;
  if (amount < 0) {
    if (window_.scroll_y != kEngineUnset && unit != 1) {
      *out = std::max(amount, -window_.scroll_y);
      return kOk;
    }
    const DLineRecord top = line;
    rc = Ascend(&line, &offset, -amount, &left_over);
    if (rc != kOk) return rc;
    int32_t taken = -amount - left_over;
    if (unit == 1) {
      // A page ends at a line's start: the line cut by the new top stays out of view.
      if (offset > 0 && line.start != top.start) taken -= line.height - offset;
      if (at_limit != nullptr && (left_over == 0 || uint32_t(line.start) != start_)) {
        *at_limit = 1;
      }
    }
    *out = -std::max(taken, 0);
    return kOk;
  }
  if (unit != 1) {
    int32_t below = 0;
    rc = ContentBelow(amount, &below);
    if (rc != kOk) return rc;
    *out = std::min(amount, below);
    return kOk;
  }
  // A page from the window's top ends at the top of the line it cuts, which becomes the top
  // line; a page past the block's end goes as far as the end.
  rc = Descend(&line, &offset, amount, &left_over);
  if (rc != kOk) return rc;
  if (left_over > 0) {
    *out = amount - left_over;
    return kOk;
  }
  *out = offset > 0 && offset < line.height && amount - offset > 0 ? amount - offset : amount;
  if (at_limit != nullptr) *at_limit = 1;
  return kOk;
}

QRESULT DTextBlock::ScrollToSelection(const DSelectionPair& pair, uint32_t side,
                                      DScrollRequest* request) {
  if (request == nullptr || side > 2) return lnViewErrInvalidParam;
  if (window_.top_position == kEngineUnset) return lnViewErrInvalidParam;
  const int32_t height = request->window_height;
  if (request->mode == 0) {
    uint32_t state = 2;
    QRESULT rc = GetSelectionVisibility(pair, side, window_.width, height, &state);
    if (rc != kOk) return rc;
    if (state == 0) {
      request->scroll = 0;
      request->top_position = kEngineUnset;
      return kOk;
    }
  }
  const DSelectionPair clamped{std::clamp(pair.anchor, start_, end_ - 1),
                               std::clamp(pair.active, start_, end_ - 1)};
  uint32_t target = SelectionEdgePosition(clamped, side);
  if (clamped.anchor == clamped.active && caret_state_->at_line_end && target > start_) --target;
  DLineRecord goal{}, top{};
  QRESULT rc = GetLineAt(target, true, nullptr, &goal, nullptr);
  if (rc == kOk) rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &top, nullptr);
  if (rc != kOk) return rc;
  const int32_t limit = request->use_margin ? request->margin : 0x7FFFFFFF;
  const int32_t top_offset = window_.top_offset;
  request->owed = 0;
  if (goal.start < top.start || (goal.start == top.start && top_offset > 0)) {
    // Above: the lines from the target's line to the top line.
    int32_t distance = top_offset;
    DLineRecord line = top;
    bool reached = line.start == goal.start;
    while (!reached && distance <= limit) {
      rc = PreviousLineLaidOut(&line);
      if (rc != kOk) break;
      distance += line.height;
      reached = line.start == goal.start;
    }
    if (rc != kOk && rc != lnViewErrIndexOutOfRange) return rc;
    if (reached && distance <= limit) {
      request->scroll = -distance;
      return kOk;
    }
    request->scroll = kEngineUnset;
    request->top_position = goal.start;
    request->top_offset = 0;
    return kOk;
  }
  // Below: the lines from the top line down to the target line's end.
  int32_t depth = 0;
  DLineRecord line = top;
  bool reached = true;
  while (line.start < goal.start) {
    depth += line.height;
    if (depth - top_offset - height > limit) {
      reached = false;
      break;
    }
    rc = NextLineLaidOut(&line);
    if (rc != kOk) return rc == lnViewErrIndexOutOfRange ? kOk : rc;
  }
  const int32_t need = depth + goal.height - (top_offset + height);
  if (reached && need <= 0) {
    request->scroll = 0;
    request->top_position = kEngineUnset;
    return kOk;
  }
  if (reached && need <= limit) {
    // A line taller than the window is brought to the top instead of past it.
    request->scroll = std::min(need, depth - top_offset);
    return kOk;
  }
  // A jump that ends the window at the target line: walk up the window's height from its end.
  request->scroll = kEngineUnset;
  int32_t offset = goal.height, left_over = 0;
  line = goal;
  rc = Ascend(&line, &offset, std::max(height, 0), &left_over);
  if (rc != kOk) return rc;
  request->top_position = line.start;
  request->top_offset = offset;
  request->owed = left_over;
  return kOk;
}

}  // namespace slides
