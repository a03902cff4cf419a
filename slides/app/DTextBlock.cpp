/*
 * Shows one text entry as a column of lines: the shared render engine breaks, measures and draws
 * them, and lines_ keeps their positions and heights. That cache covers one stretch of the block
 * and grows on demand: GetLineAt finds a line or lays out what is needed, and NextLineLaidOut and
 * PreviousLineLaidOut walk on from it. SetViewports has to settle the window's top line before
 * DrawWindow or Redraw can place anything; both draw through LayoutAndDraw, and Paint copies
 * finished pixels from the buffer. OnTextChanged lays out again around an edit, repaints, and
 * tells the parent how far the content below moves.
 */
#include "slides/app/DTextBlock.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/DListenerRegistry.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DViewContext.h"
#include "slides/app/DWindow.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/PresViewMessages.h"

namespace slides {

namespace {
// The result by which the flattener says it has no paragraph start for a position; ParagraphStart
// treats it as a case to handle and not as a failure.
constexpr QRESULT kNoParagraphStart = 0x07372AFE;
}  // namespace

// The shared caret can refer to this block, as the comparison in Translate shows, so it has to
// drop that reference before the block goes away.
DTextBlock::~DTextBlock() {
  if (context_ != nullptr && context_->caret != nullptr) context_->caret->ForgetHelper(this);
}

QRESULT DTextBlock::Init(uint32_t start, uint32_t end, int32_t layout_width, int32_t height_limit,
                         int32_t x_origin, DViewContext* context, IMidBlockShifter* parent,
                         DPowerPointFlattener* source, DWindow* window) {
  // The base goes first because the code below relies on the members it sets, such as the
  // canvases' context.
  QRESULT rc = DViewBlock::Init(start, end, layout_width, height_limit, x_origin, context, parent,
                                source, window);
  if (rc != kOk) return rc;
  if (source == nullptr || context->render_engine == nullptr) return lnViewErrInvalidParam;
  rc = lines_.Allocate();
  if (rc != kOk) return rc;
  const int32_t margin = Canvases()->Metrics().margin;
  // The pane's decorations flag: the outline's slide-number lines show whether the slide has
  // notes, the notes view's title line does not.  A block without a pane decorates outline text.
  const uint8_t decorations = window != nullptr ? window->GetDecorationsFlag()
                                                : uint8_t(source->GetKind() == kFlattenerOutline ? 1 : 0);
  request_ = DLineRequest{source, start, end, layout_width, margin, margin, decorations};
  caret_state_ = context->caret_state;
  if (caret_state_ == nullptr) return lnViewErrInvalidParam;
  // No line is laid out yet, so height_ must not be read until ComputeHeight or LayoutRun has made
  // it final.
  height_final_ = 0;
  return kOk;
}

// The range is written into request_ on each call because end_ moves with edits; width, insets and
// decorations stay as Init set them. With a null `draw` the line is only measured.
QRESULT DTextBlock::LayoutOne(uint32_t start, uint32_t* next, int32_t* height,
                              const DLineDrawRequest* draw) {
  request_.start = start;
  request_.end = end_;
  return context_->render_engine->LayoutLine(request_, next, height, draw);
}

// Finds a place where layout may begin when no cached line start is at hand: where a wrapped line
// breaks depends on the text before it, back to the start of its paragraph.
QRESULT DTextBlock::ParagraphStart(uint32_t position, uint32_t* start) {
  if (position == start_) {
    *start = start_;
    return kOk;
  }
  QRESULT rc = source_->GetParagraphStart(position, start);
  // Without a paragraph start the entry's own start serves instead.
  if (rc == kNoParagraphStart) {
    uint16_t slide = 0, block = 0;
    uint32_t column = 0, entry_end = 0;
    rc = source_->GetEntryAt(position, &slide, &block, &column);
    if (rc == kOk) rc = source_->GetBlockRange(slide, block, start, &entry_end);
  }
  // The block may begin inside the paragraph, and lines must not start in front of the block.
  if (rc == kOk) *start = std::max(*start, start_);
  return rc;
}

// Appends the lines from `from` while line starts stay at or below `through`.
QRESULT DTextBlock::LayoutRun(DLineManager* table, uint32_t from, uint32_t through) {
  uint32_t p = from;
  while (p < end_) {
    uint32_t next = 0;
    int32_t height = 0;
    QRESULT rc = LayoutOne(p, &next, &height, nullptr);
    if (rc != kOk) return rc;
    if (next <= p) next = p + 1;  // never stall on a line that takes nothing
    next = std::min<uint32_t>(next, end_);
    DLineRecord record{int32_t(p), int32_t(next), height, 0};
    rc = table->Append(&record, int32_t(next), false);
    if (rc != kOk) return rc;
    p = next;
    // The line that holds `through` is the last one added. With lines of 40 characters from 0 and
    // `through` at 85, lines start at 0, 40 and 80, and the loop ends with p at 120.
    if (p > through) break;
  }
  // The height is known from the start while the cache begins at the block's start.
  DLineRecord first{};
  if (table == &lines_ && lines_.GetLine(0, &first) == kOk && uint32_t(first.start) == start_) {
    int32_t sum = 0;
    DLineRecord line = first;
    do {
      sum += line.height;
    } while (lines_.GetNext(&line) == kOk);
    height_ = sum;
    // Until the cache also reaches end_, height_ is only the sum so far, which is why readers
    // check height_final_ first.
    height_final_ = uint32_t(lines_.End()) >= end_ ? 1 : 0;
  }
  return kOk;
}

// Returns the line holding `position`, extending the cache at either end when the position is near
// and starting over when it is far. Callers that pass no `alternate` accept that a far jump
// empties lines_; with one, the cache survives and `table` tells where the line was found.
QRESULT DTextBlock::GetLineAt(uint32_t position, bool pull_back, DLineManager* alternate,
                              DLineRecord* line, DLineManager** table) {
  if (line == nullptr) return lnViewErrInvalidParam;
  uint32_t p = position;
  // The end position lies in no line, since a line's end is exclusive; with pull_back it stands
  // for the last character.
  if (p == end_ && pull_back) p = end_ - 1;
  if (p < start_ || p >= end_) return lnViewErrIndexOutOfRange;
  DLineManager* used = &lines_;
  QRESULT rc = kOk;
  DLineRecord first{};
  const bool empty = lines_.Count() == 0 || lines_.GetLine(0, &first) != kOk;
  if (empty || p < uint32_t(first.start)) {
    uint32_t from = 0;
    rc = ParagraphStart(p, &from);
    if (rc != kOk) return rc;
    // p is below first.start here, so the unsigned difference cannot wrap.
    if (!empty && uint32_t(first.start) - p < kLazyLayoutReach) {
      // The lines in front of the cache, laid out in a table of their own and put in front.
      DLineManager* front = new (std::nothrow) DLineManager();
      if (front == nullptr) return lnViewErrMemoryError;
      from = std::min(from, uint32_t(first.start));
      rc = LayoutRun(front, from, uint32_t(first.start) - 1);
      if (rc == kOk) {
        // Only the lines before the cache's first line.
        while (front->Count() > 0) {
          DLineRecord last{};
          front->GetLine(int32_t(front->Count()) - 1, &last);
          if (uint32_t(last.start) < uint32_t(first.start)) break;
          front->RemoveBack(1, kEngineUnset);
        }
        rc = lines_.PrependAll(front);
      }
      // PrependAll does not take over the table object itself, so it is deleted on success and
      // failure alike.
      delete front;
      if (rc != kOk) return rc;
    } else {
      if (alternate != nullptr && !empty) {
        used = alternate;
        used->Clear();
      } else {
        lines_.Clear();
      }
      rc = LayoutRun(used, from, p);
      if (rc != kOk) return rc;
    }
  } else if (lines_.End() != kEngineUnset && p >= uint32_t(lines_.End())) {
    uint32_t from = 0;
    rc = ParagraphStart(p, &from);
    if (rc != kOk) return rc;
    // Close to the cache's end, the lines between are simply appended. The same is done when the
    // paragraph begins in front of the cache, since starting over from there would lay out the
    // cached lines again as well.
    if (p - uint32_t(lines_.End()) < kLazyLayoutReach || from < uint32_t(first.start)) {
      rc = LayoutRun(&lines_, uint32_t(lines_.End()), p);
    } else {
      if (alternate != nullptr) {
        used = alternate;
        used->Clear();
      } else {
        lines_.Clear();
      }
      rc = LayoutRun(used, from, p);
    }
    if (rc != kOk) return rc;
  }
  int32_t index = used->FindLine(int32_t(p));
  if (index == kEngineUnset) return lnViewErrIndexOutOfRange;
  if (table != nullptr) *table = used;
  return used->GetLine(index, line);
}

// Steps to the following line and lays it out if the cache ends here. lnViewErrIndexOutOfRange is
// the ordinary end of a walk, reached when the line ends at end_.
QRESULT DTextBlock::NextLineLaidOut(DLineRecord* line) {
  if (lines_.GetNext(line) == kOk) return kOk;
  if (uint32_t(line->end) >= end_) return lnViewErrIndexOutOfRange;
  return GetLineAt(uint32_t(line->end), false, nullptr, line, nullptr);
}

// The position just before a line's start belongs to the line above it. At index 0 nothing is
// cached in front, so GetLineAt has to put the earlier lines there.
QRESULT DTextBlock::PreviousLineLaidOut(DLineRecord* line) {
  if (line->index > 0 && lines_.GetPrev(line) == kOk) return kOk;
  if (uint32_t(line->start) <= start_) return lnViewErrIndexOutOfRange;
  return GetLineAt(uint32_t(line->start) - 1, false, nullptr, line, nullptr);
}

// Settles the top line and the rows of it hidden above the window, from whichever the caller gave:
// a scroll distance, a top position, or neither. Afterwards top_position is a real line start,
// which the drawing walks depend on.
QRESULT DTextBlock::SetViewports(const DBlockViewport& window, const DBlockViewport& buffer) {
  DViewBlock::SetViewports(window, buffer);
  DLineRecord line{};
  if (window_.top_position == kEngineUnset && window_.scroll_y == 0) {
    window_.top_position = buffer_.top_position = int32_t(start_);
    window_.top_offset = buffer_.top_offset = 0;
  } else if (window_.top_position == kEngineUnset && window_.scroll_y != kEngineUnset) {
    // Walk down from the first line by the scroll.
    QRESULT rc = GetLineAt(start_, false, nullptr, &line, nullptr);
    if (rc != kOk) return rc;
    int32_t left = window_.scroll_y;
    while (left >= line.height && NextLineLaidOut(&line) == kOk) left -= line.height;
    window_.top_position = buffer_.top_position = line.start;
    // A scroll beyond the last line is cut so that one row of that line still shows.
    window_.top_offset = buffer_.top_offset = std::min(left, line.height - 1);
  } else if (window_.top_position == kEngineUnset) {
    // Shown from the last line, which lies just above the window.
    QRESULT rc = GetLineAt(end_, true, nullptr, &line, nullptr);
    if (rc != kOk) return rc;
    window_.top_position = buffer_.top_position = line.start;
    window_.top_offset = buffer_.top_offset = line.height;
  } else {
    if (window_.top_offset == kEngineUnset) window_.top_offset = 0;
    QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
    if (rc != kOk) return rc;
    window_.top_position = buffer_.top_position = line.start;
    // An offset equal to the height is left alone: it means the line lies just above the window,
    // as in the case before. Only a larger one is pulled back.
    if (window_.top_offset > line.height) window_.top_offset = line.height - 1;
    buffer_.top_offset = window_.top_offset;
  }
  // Nothing is painted yet, so the drawn area restarts with no height.
  drawn_ = QRect{buffer_.left, buffer_.top, window_.width, 0};
  lines_.SetMarkers(kEngineUnset, kEngineUnset);
  return kOk;
}

// Moves one viewport vertically, the only axis accepted. The drawn area is kept in buffer
// coordinates and follows viewport 1, while the caret stands in the window and follows viewport 0.
QRESULT DTextBlock::Translate(uint32_t viewport, int32_t axis, int32_t distance) {
  if (axis != 0) return lnViewErrInvalidParam;
  if (viewport == 1) drawn_.y += distance;
  if (viewport == 0 && context_->caret != nullptr && context_->caret->block() == this) {
    context_->caret->MoveBy(0, distance);
  }
  return DViewBlock::Translate(viewport, axis, distance);
}

QRESULT DTextBlock::GetViewRect(QRect* rect) {
  if (rect == nullptr) return lnViewErrInvalidParam;
  *rect = QRect{window_.left, window_.top, window_.width, window_.height};
  return kOk;
}

// Lays out nothing: the rectangle is translated from window to buffer coordinates and copied. With
// the window's top at 100 and the buffer's at 10, a row at 120 is read from row 30.
QRESULT DTextBlock::Paint(const QRect& r) {
  DCanvasPoint from{r.x + buffer_.left - window_.left - buffer_.scroll_x + window_.scroll_x,
                    r.y + buffer_.top - window_.top};
  QRect source{from.x, from.y, r.width, r.height};
  return Canvases()->CopyRect(1, 0, source, DCanvasPoint{r.x, r.y});
}

// Draws lines downwards from the one holding `from` until a strip is full or the block ends. Both
// strips shrink by the same amount for each line, so window and buffer stay in step; y_offset
// counts the rows of the first line hidden above them.
QRESULT DTextBlock::LayoutAndDraw(uint32_t from, int32_t y_offset, QRect window_strip,
                                  QRect buffer_strip, uint32_t* last_line_start) {
  if (from < start_ || from >= end_) return kOk;
  DLineRecord line{};
  QRESULT rc = GetLineAt(from, false, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  DPresSelection selection{};
  const bool have_selection = context_->model->GetSelection(&selection) == kOk;
  bool first = true;
  while (buffer_strip.height > 0 && window_strip.height > 0) {
    const int32_t offset = first ? y_offset : 0;
    DLineDrawRequest draw{window_strip, window_.scroll_x - x_origin_, offset,
                          buffer_strip, buffer_.scroll_x - x_origin_, offset, 1};
    uint32_t next = 0;
    int32_t height = 0;
    rc = LayoutOne(uint32_t(line.start), &next, &height, &draw);
    if (rc != kOk) return rc;
    const int32_t painted = height - offset;
    window_strip.y += painted;
    window_strip.height -= painted;
    buffer_strip.y += painted;
    buffer_strip.height -= painted;
    if (drawn_.height <= 0) {
      drawn_.y = buffer_strip.y - painted;
      drawn_.height = painted;
    } else {
      // The drawn area grows to span what it held and the new line.
      const int32_t top = std::min(drawn_.y, buffer_strip.y - painted);
      drawn_.height = std::max(drawn_.y + drawn_.height, buffer_strip.y) - top;
      drawn_.y = top;
    }
    if (last_line_start != nullptr) *last_line_start = uint32_t(line.start);
    if (lines_.marker1() == kEngineUnset) lines_.SetMarkers(line.index, line.index);
    lines_.SetMarkers(lines_.marker1(), line.index);
    // A caret in this line is placed there.
    if (have_selection && selection.IsSet() && selection.IsCaret()) {
      uint32_t block_start = 0, block_end = 0;
      if (source_->GetBlockRange(uint16_t(selection.anchor_slide),
                                 uint16_t(selection.anchor_block), &block_start,
                                 &block_end) == kOk &&
          block_start == start_) {
        uint32_t caret = block_start + uint32_t(selection.anchor_offset);
        bool in_line = caret >= uint32_t(line.start) && caret < uint32_t(line.end);
        if (caret == uint32_t(line.end)) in_line = !caret_state_->at_line_end ? false : true;
        if (caret == uint32_t(line.start) && caret_state_->at_line_end && line.index > 0) {
          in_line = false;
        }
        // At the block's end there is no following line to take the caret, so the flag does not
        // matter.
        if (caret == uint32_t(line.end) && uint32_t(line.end) == end_) in_line = true;
        if (in_line) {
          rc = PlaceCursor(caret);
          if (rc != kOk) return rc;
        }
      }
    }
    first = false;
    if (NextLineLaidOut(&line) != kOk) break;
  }
  return kOk;
}

QRESULT DTextBlock::DrawWindow() {
  if (window_.top_position == kEngineUnset) return lnViewErrInvalidParam;
  // The markers and the drawn area describe what is painted, so both are cleared before the whole
  // window is drawn anew.
  lines_.SetMarkers(kEngineUnset, kEngineUnset);
  drawn_ = QRect{buffer_.left, buffer_.top, window_.width, 0};
  QRect window{window_.left, window_.top, window_.width, window_.height};
  QRect buffer{buffer_.left, buffer_.top, buffer_.width, buffer_.height};
  return LayoutAndDraw(uint32_t(window_.top_position), window_.top_offset, window, buffer,
                       nullptr);
}

// Gives the window row of a line's top, or kEngineUnset when the line starts above the top line,
// lies below the window, or is no longer a line start. The row can be above the window's top for a
// partly hidden top line.
int32_t DTextBlock::LineY(const DLineRecord& target) {
  DLineRecord line{};
  if (GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr) != kOk) {
    return kEngineUnset;
  }
  int32_t y = window_.top - window_.top_offset;
  while (line.start < target.start) {
    y += line.height;
    if (y >= window_.top + window_.height) return kEngineUnset;
    if (NextLineLaidOut(&line) != kOk) return kEngineUnset;
  }
  return line.start == target.start ? y : kEngineUnset;
}

// Repaints the visible lines that touch the half-open range from `start` to `end`. Positions must
// be in the numbering after any edit, as the walk compares them with the current lines.
QRESULT DTextBlock::Redraw(uint32_t start, uint32_t end) {
  if (window_.top_position == kEngineUnset || start >= end) return kOk;
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  const int32_t bottom = window_.top + window_.height;
  int32_t y = window_.top - window_.top_offset;
  bool first = true;
  // The first visible line that intersects the range, and the height of the run of such lines.
  for (;;) {
    if (uint32_t(line.start) < end && uint32_t(line.end) > start) break;
    y += line.height;
    first = false;
    if (y >= bottom || uint32_t(line.start) >= end) return kOk;
    if (NextLineLaidOut(&line) != kOk) return kOk;
  }
  // Only the window's top line can have hidden rows. With 5 of its 20 rows hidden, y is 5 above
  // the window, painting begins at the window's top and the run starts at 15.
  const int32_t offset = first ? window_.top_offset : 0;
  const int32_t top = y + offset;
  int32_t run = line.height - offset;
  // The walk goes on with a copy, because `line` is still needed as the place where drawing
  // starts.
  DLineRecord next = line;
  while (y + run + offset < bottom && NextLineLaidOut(&next) == kOk &&
         uint32_t(next.start) < end) {
    run += next.height;
  }
  run = std::min(run, bottom - top);
  const int32_t buffer_top = buffer_.top + (top - window_.top);
  QRect window{window_.left, top, window_.width, run};
  // The buffer may end before the window's part does, so its strip is limited separately.
  QRect buffer{buffer_.left, buffer_top, buffer_.width,
               std::min(run, buffer_.top + buffer_.height - buffer_top)};
  return LayoutAndDraw(uint32_t(line.start), offset, window, buffer, nullptr);
}

QRESULT DTextBlock::OnTextChanged(const DTextChange& change) {
  // An old height that was never completed stays unset, and then the parent is told of no shift at
  // the end.
  const int32_t old_height = height_final_ ? height_ : kEngineUnset;
  // What lies above the window's top: an edit there changes it and not what is in view.
  const bool edit_above = window_.top_position != kEngineUnset &&
                          change.start < uint32_t(window_.top_position);
  int32_t above_old = window_.scroll_y;
  if (above_old == kEngineUnset && window_.top_position != kEngineUnset) {
    // This has to be measured before end_ and the lines change, while the cache still describes
    // the old text.
    QRESULT rc = ContentAbove(0x3FFFFFFF, &above_old);
    if (rc != kOk) return rc;
  }
  // The change is added in 64 bits so that a negative length shortens the block instead of
  // wrapping.
  end_ = uint32_t(int64_t(end_) + change.length_change);
  if (end_ <= start_) return lnViewErrInvalidParam;
  // The engine remembers the last line it laid out, and that line may hold the old text.
  context_->render_engine->Reset();
  // Where re-layout begins: the line before the one holding the change (its break may take
  // the changed line's first word).
  uint32_t changed = std::max(std::min(change.start, end_ - 1), start_);
  int32_t index = lines_.FindLine(int32_t(changed));
  const int32_t old_top = window_.top_position;
  uint32_t relaid_from = kEngineUnset, relaid_to = kEngineUnset;
  bool same_heights = false;
  if (index == kEngineUnset) {
    // Outside the laid-out lines: the cache starts over.
    lines_.Clear();
    height_final_ = 0;
    height_ = kEngineUnset;
  } else {
    const bool stepped_back = index > 0;
    if (stepped_back) --index;
    DLineRecord from{};
    lines_.GetLine(index, &from);
    // Old lines after the change, numbered as after the edit.
    std::vector<int32_t> old_starts, old_heights;
    DLineRecord line = from;
    old_starts.push_back(from.start);
    old_heights.push_back(from.height);
    while (lines_.GetNext(&line) == kOk) {
      // Old starts past the edit are renumbered to compare with new ones: after inserting 2
      // characters at 12, a line from 20 is looked for at 22. Starts inside the replaced text are
      // unset, so no new line can match them.
      if (uint32_t(line.start) > change.end) {
        old_starts.push_back(line.start + change.length_change);
      } else {
        old_starts.push_back(uint32_t(line.start) <= change.start ? line.start : kEngineUnset);
      }
      old_heights.push_back(line.height);
    }
    lines_.RemoveBack(lines_.Count() - uint32_t(index), kEngineUnset);
    // Re-lay from there until a new line starts where an old moved line did, past the redraw
    // end; the old lines after it are kept.
    uint32_t p = uint32_t(from.start);
    DLineManager kept;
    QRESULT rc = kOk;
    int32_t new_sum = 0;
    bool matched = false;
    for (;;) {
      uint32_t next = 0;
      int32_t height = 0;
      rc = LayoutOne(p, &next, &height, nullptr);
      if (rc != kOk) return rc;
      if (next <= p) next = p + 1;
      next = std::min(next, end_);
      DLineRecord record{int32_t(p), int32_t(next), height, 0};
      rc = lines_.Append(&record, int32_t(next), true);
      if (rc != kOk) return rc;
      new_sum += height;
      p = next;
      if (p >= end_) break;
      // From a shared start onwards the text breaks as before, so layout can stop. Before
      // redraw_end a match proves nothing, as the text there still has to be laid out and painted
      // again.
      if (p >= change.redraw_end &&
          std::find(old_starts.begin(), old_starts.end(), int32_t(p)) != old_starts.end()) {
        matched = true;
        break;
      }
    }
    // The old lines that the re-laid ones replace.
    int32_t old_sum = 0;
    // Counts the old lines up to the matching start, or all of them when none matched.
    for (size_t i = 0; i < old_starts.size(); ++i) {
      if (matched && old_starts[i] == int32_t(p)) break;
      old_sum += old_heights[i];
    }
    relaid_from = uint32_t(from.start);
    relaid_to = p;
    // The line before the change, laid out again, is painted again only when its break moved.
    DLineRecord again{};
    if (stepped_back && lines_.GetLine(index, &again) == kOk && again.end == from.end &&
        again.height == from.height) {
      relaid_from = uint32_t(from.end);
    }
    // Equal sums mean that the lines below keep their place even if the number of lines changed:
    // three lines of 20 replaced by two of 30 still take 60.
    same_heights = matched && old_sum == new_sum;
    // Lines past the re-laid ones are laid out afresh as they are asked for.
    height_final_ = 0;
    DLineRecord first{};
    if (lines_.GetLine(0, &first) == kOk && uint32_t(first.start) == start_ && p >= end_) {
      // Starting at end_ lays out no line; the call is made for the summing at the end of
      // LayoutRun, which sets height_ and makes it final.
      LayoutRun(&lines_, end_, end_);
    } else if (p < end_) {
      // The cache ends at p; the height follows when the rest is laid out.
      height_ = kEngineUnset;
    }
  }
  // The top line keeps showing the same text: with the top at 50, three characters inserted at 10
  // make it 53.
  if (window_.top_position != kEngineUnset && uint32_t(window_.top_position) > changed &&
      uint32_t(window_.top_position) > change.end) {
    window_.top_position += change.length_change;
    buffer_.top_position = window_.top_position;
  }
  // The text at the top is gone, so the view falls back to the block's start.
  if (window_.top_position != kEngineUnset && uint32_t(window_.top_position) >= end_) {
    window_.top_position = buffer_.top_position = int32_t(start_);
    window_.top_offset = buffer_.top_offset = 0;
  }
  // The changed lines are painted again (and, when their height changed, everything below
  // them in the window); an edit above the window's top line shows the window afresh.
  if (window_.top_position != kEngineUnset && window_.height > 0) {
    DLineRecord top{};
    QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &top, nullptr);
    if (rc != kOk) return rc;
    // Redraw paints only part of the window and relies on the top line being where it was; if that
    // line has moved, or layout began above it, everything is drawn again.
    const bool top_moved = top.start != window_.top_position || top.start != old_top ||
                           relaid_from == kEngineUnset || relaid_from < uint32_t(top.start);
    window_.top_position = buffer_.top_position = top.start;
    if (top_moved) {
      rc = DrawWindow();
    } else {
      // With unchanged heights the pixels under the last re-laid line are still right; otherwise
      // every line below has moved and is painted to the end.
      rc = Redraw(relaid_from, same_heights ? relaid_to : end_);
    }
    if (rc != kOk) return rc;
    // A caret in this entry is placed again.
    DPresSelection selection{};
    if (context_->model->GetSelection(&selection) == kOk && selection.IsSet() &&
        selection.IsCaret()) {
      uint32_t block_start = 0, block_end = 0;
      if (source_->GetBlockRange(uint16_t(selection.anchor_slide),
                                 uint16_t(selection.anchor_block), &block_start,
                                 &block_end) == kOk &&
          block_start == start_) {
        // Drawing places the caret only when it paints the caret's line, and that line may not
        // have been among those repainted.
        rc = PlaceCursor(block_start + uint32_t(selection.anchor_offset));
        if (rc != kOk) return rc;
      }
    }
  }
  int32_t above_new = above_old;
  // The scroll is corrected by what the edit added or removed above the top, so it again matches
  // the text in view.
  if (edit_above && above_old != kEngineUnset && window_.top_position != kEngineUnset) {
    QRESULT rc = ContentAbove(0x3FFFFFFF, &above_new);
    if (rc != kOk) return rc;
    if (window_.scroll_y != kEngineUnset) window_.scroll_y = buffer_.scroll_y = above_new;
  }
  int32_t new_height = 0;
  // ComputeHeight lays out whatever is still missing, so it is reached only when there is an old
  // height to compare with.
  if (old_height != kEngineUnset && above_old != kEngineUnset &&
      ComputeHeight(&new_height, 0) == kOk && parent_ != nullptr) {
    // The block's old bottom in the window moves by the change of height less what of it
    // went above the window's top.
    const int32_t moved = (new_height - old_height) - (above_new - above_old);
    if (moved != 0) {
      return parent_->ShiftBelow(window_.top - above_old + old_height, old_height, moved, this);
    }
  }
  return kOk;
}

QRESULT DTextBlock::ComputeHeight(int32_t* height, int32_t) {
  if (height == nullptr) return lnViewErrInvalidParam;
  if (!height_final_) {
    DLineRecord line{};
    QRESULT rc = GetLineAt(start_, false, nullptr, &line, nullptr);
    if (rc != kOk) return rc;
    if (!height_final_) {
      // The line asked for above anchors the cache at the block's start; this adds the rest, and
      // LayoutRun then marks the height final.
      rc = LayoutRun(&lines_, uint32_t(lines_.End()), end_);
      if (rc != kOk) return rc;
    }
    // A cache that does not start at the block's start (a far jump): sum over a scratch table.
    if (!height_final_) {
      DLineManager scratch;
      rc = LayoutRun(&scratch, start_, end_);
      if (rc != kOk) return rc;
      int32_t sum = 0;
      DLineRecord l{};
      for (int32_t i = 0; scratch.GetLine(i, &l) == kOk; ++i) sum += l.height;
      // LayoutRun sets the height only for lines_, so the sum of a scratch table is stored by
      // hand.
      height_ = sum;
      height_final_ = 1;
    }
  }
  *height = height_;
  return kOk;
}

// Stops at the first line that passes the limit, so a long block need not be laid out to its end.
// A block exactly as high as the limit does not exceed it.
QRESULT DTextBlock::ExceedsHeight(int32_t height, uint8_t* exceeds) {
  if (exceeds == nullptr) return lnViewErrInvalidParam;
  if (height_final_) {
    *exceeds = height_ > height ? 1 : 0;
    return kOk;
  }
  int32_t sum = 0;
  DLineRecord line{};
  QRESULT rc = GetLineAt(start_, false, nullptr, &line, nullptr);
  while (rc == kOk) {
    sum += line.height;
    if (sum > height) {
      *exceeds = 1;
      return kOk;
    }
    rc = NextLineLaidOut(&line);
  }
  *exceeds = 0;
  // Running out of lines is the normal way to find that the block fits; other results are real
  // failures and are passed on.
  return rc == lnViewErrIndexOutOfRange ? kOk : rc;
}

// Walks up from the last line to find the top that leaves `height` rows showing down to the
// block's end. `height` is also a result: 0 when the block filled it, otherwise the rows still
// left over.
QRESULT DTextBlock::FindTopForHeight(int32_t* height, int32_t* top_position,
                                     int32_t* top_offset) {
  if (height == nullptr || top_position == nullptr || top_offset == nullptr) {
    return lnViewErrInvalidParam;
  }
  DLineRecord line{};
  QRESULT rc = GetLineAt(end_, true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  int32_t left = *height;
  for (;;) {
    // For 50 rows and lines of 20, the last two lines leave 10, so the third from the end is on
    // top with 10 rows hidden.
    if (line.height >= left) {
      *top_position = line.start;
      *top_offset = line.height - left;
      *height = 0;
      return kOk;
    }
    left -= line.height;
    if (PreviousLineLaidOut(&line) != kOk) break;
  }
  *top_position = int32_t(start_);
  *top_offset = 0;
  *height = left;
  return kOk;
}

// Text in front of the block moved it as a whole: breaks and heights still hold, so the cached
// lines are renumbered and not laid out again.
QRESULT DTextBlock::ShiftPositions(int32_t delta) {
  DViewBlock::ShiftPositions(delta);
  lines_.ShiftFrom(0, delta);
  return kOk;
}

// Sets `state` to 0 when the asked part of the selection is fully in view, 1 when it is partly so,
// and 2 when it is out of view. Side 0 asks for the earlier end, 1 for the whole range and 2 for
// the edge SelectionEdgePosition picks.
QRESULT DTextBlock::GetSelectionVisibility(const DSelectionPair& pair, uint32_t side, int32_t,
                                           int32_t window_height, uint32_t* state) {
  if (state == nullptr || side > 2) return lnViewErrInvalidParam;
  if (window_.top_position == kEngineUnset) {
    *state = 2;
    return kOk;
  }
  // A selection reaching into other blocks is judged by its part in this one, and end_ itself
  // counts as the last character so that a line contains it.
  const uint32_t anchor = std::clamp(pair.anchor, start_, end_ - 1);
  const uint32_t active = std::clamp(pair.active, start_, end_ - 1);
  const bool collapsed = anchor == active;
  uint32_t first = std::min(anchor, active), last = std::max(anchor, active);
  if (side == 0) last = first;
  if (side == 2) first = last = SelectionEdgePosition(DSelectionPair{anchor, active}, 2);
  // A selection from 10 to 20 ends with character 19; without this step the line starting at 20
  // would count too.
  if (!collapsed && side == 1 && last > first) --last;  // the last selected character
  // A collapsed caret at a line end belongs to the line before it.
  if (collapsed && caret_state_->at_line_end && first > start_) first = last = first - 1;
  DLineRecord top{}, line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &top, nullptr);
  if (rc != kOk) return rc;
  const int32_t bottom = window_.top + std::min(window_height, window_.height);
  if (last < uint32_t(top.start)) {
    *state = 2;  // wholly above the window
    return kOk;
  }
  // Walk the window's lines: where the part starts and ends.
  int32_t y = window_.top - window_.top_offset;
  int32_t first_top = kEngineUnset, last_bottom = kEngineUnset;
  line = top;
  // y is never below the window's top here, so one less is sure to be read as cut off in the test
  // that follows.
  if (first < uint32_t(top.start)) first_top = y - 1;  // begins above the window
  for (;;) {
    if (first_top == kEngineUnset && first >= uint32_t(line.start) && first < uint32_t(line.end)) {
      first_top = y;
    }
    if (last >= uint32_t(line.start) && last < uint32_t(line.end)) {
      last_bottom = y + line.height;
      break;
    }
    y += line.height;
    // Leaving the loop here keeps last_bottom unset, which means the part runs on past the visible
    // lines.
    if (y >= bottom || NextLineLaidOut(&line) != kOk) break;
  }
  if (first_top == kEngineUnset) {
    *state = 2;  // wholly below the window
  } else if (first_top < window_.top || last_bottom == kEngineUnset || last_bottom > bottom) {
    *state = 1;  // begins or ends in a line cut by the window's top or bottom
  } else {
    *state = 0;
  }
  return kOk;
}

}  // namespace slides
