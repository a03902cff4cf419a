/*
 * Lays out a stretch of a story's text as lines, draws them, and answers scroll, stylus, key and
 * edit calls on them. The line table holds lines laid out so far, filled on demand by GetLineAt,
 * and its two markers bound those in the window. SetViewRects chooses the first line and clears
 * the markers; Scroll then resizes the window and has DrawLines fill the strip that came in. Caret
 * moves and drags end in SetSelection, with gesture, anchor and column kept in caret_state_.
 * OnDataChange mends the table after an edit or refuses it.
 */
#include "word/layout/DTextBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/IMidBlockShifter.h"
#include "word/layout/IParentWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DSelection.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/IModel.h"
#include "word/layout/DWindowCaption.h"

namespace word {

DTextBlock::~DTextBlock() {
  // The caret may still hold this block as its helper for restoring the area under it, so the
  // block takes itself out before it goes.
  if (context_ != nullptr && context_->caret != nullptr) context_->caret->ForgetHelper(this);
}

QRESULT DTextBlock::Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
                         int32_t height, int32_t left, DViewContext* context,
                         IMidBlockShifter* parent, void* owner) {
  QRESULT result = DViewBlock::Init(story, start, end, level, width, height, left, context, parent,
                                    owner);
  if (result != kOk) return result;
  // A table from an earlier Init is kept. When allocation fails the pointer is cleared again, so
  // lines_ is either null or usable.
  if (lines_ == nullptr) {
    lines_.reset(new (std::nothrow) DLineManager());
    if (lines_ == nullptr || lines_->Allocate() != kOk) {
      lines_.reset();
      return viewErrOutOfMemory;
    }
  }
  int32_t margin = level == 0 ? context->canvases->Metrics().margin : 0;
  // Width and margins stay as set here. Start and limit are filled in before each engine call,
  // since the one request is shared by layout, drawing and hit tests.
  request_ = DLineRequest{story, 0, 0, width, margin, margin};
  return kOk;
}

bool DTextBlock::ActiveWindow() const {
  return owner_ != nullptr && static_cast<IParentWindow*>(owner_)->IsActiveChild(nullptr);
}

// ---- Lines.

QRESULT DTextBlock::GetRestartPosition(int32_t position, int32_t* restart) {
  // Line breaks can be found only by laying out from a place where a line surely starts: the
  // display paragraph's start, or the block's own start when the paragraph began before it. With a
  // block from 50 and a paragraph from 30 the answer is 50.
  uint32_t start = 0, end = 0;
  QRESULT result = context_->model->GetDisplayParagraphAt(story_, static_cast<uint32_t>(position),
                                                          &start, &end);
  if (result != kOk) return result;
  *restart = std::max(static_cast<int32_t>(start), start_);
  return kOk;
}

// Lays out whole lines from a known line start until one reaches the target position or the
// block's end. The last line may pass the target: from 0 to 21 with lines of 20 characters gives 0
// to 20 and 20 to 40. Mode 0 collects the lines in a table of their own and then puts them in
// front of the target's, so a failure midway leaves the target alone; the other mode appends as it
// goes.
QRESULT DTextBlock::LayoutLines(int32_t from, int32_t to, int32_t mode, DLineManager* table) {
  DLineManager* target = table != nullptr ? table : lines_.get();
  std::unique_ptr<DLineManager> front;
  if (mode == 0) {
    front.reset(new (std::nothrow) DLineManager());
    if (front == nullptr || front->Allocate() != kOk) return viewErrOutOfMemory;
  }
  DLineManager* into = mode == 0 ? front.get() : target;
  for (int32_t at = from; at < to && at < end_;) {
    request_.start = at;
    request_.limit = end_;
    int32_t next = 0, height = 0;
    QRESULT result = engine()->RenderLine(&request_, &next, &height, nullptr);
    if (result != kOk) return result;
    if (next <= at) next = at + 1;  // a line always moves on
    DLineInfo line{at, next, height, 0};
    result = into->AppendLine(&line, next, false);
    if (result != kOk) return result;
    at = next;
  }
  return mode == 0 ? target->PrependLines(front.get()) : kOk;
}

// Finds the line holding a position, laying out what is missing. Positions outside the block give
// viewErrNoLine, except that the end itself counts as the last character when end_rule is set. A
// position close to the lines in hand extends them. A distant one goes to the scratch table when
// the caller gives one; without it the table is cleared, and line indexes held from before no
// longer count.
QRESULT DTextBlock::GetLineAt(int32_t position, bool end_rule, DLineManager* scratch,
                              DLineInfo* line, DLineManager* table) {
  DLineManager* t = table != nullptr ? table : lines_.get();
  if (t == nullptr) return viewErrBadArgument;
  int32_t p = end_rule && position == end_ ? end_ - 1 : position;
  if (p < start_ || p >= end_) return viewErrNoLine;
  if (line == nullptr) return viewErrBadArgument;
  auto look_up = [&]() -> QRESULT {
    int32_t index = t->FindLine(p);
    return index == kLineUnset ? viewErrNoLine : t->GetLine(index, line);
  };
  DLineInfo first{};
  bool have = t->Count() > 0 && t->GetLine(0, &first) == kOk;
  QRESULT result = kOk;
  if (have && p >= first.start) {
    if (t->End() != kLineUnset && p < t->End()) return look_up();
    int32_t restart = 0;
    result = GetRestartPosition(p, &restart);
    if (result != kOk) return result;
    int32_t from = t->End() != kLineUnset ? t->End() : first.start;
    // Below the table: when the gap is at least kFarPosition and the position's paragraph starts
    // at or after the first line, layout restarts at that paragraph and skips the text between.
    // Otherwise lines are appended from the table's end, so that the table stays without gaps.
    if (p - from >= kFarPosition && restart >= first.start) {
      // The second call gets no scratch table and works on this one as its own table, so the
      // recursion goes one level deep.
      if (scratch != nullptr) return GetLineAt(p, false, nullptr, line, scratch);
      t->Clear();
      result = LayoutLines(restart, p + 1, 1, t);
    } else {
      result = LayoutLines(from, p + 1, 1, t);
    }
    return result != kOk ? result : look_up();
  }
  int32_t restart = p;
  if (p != start_) {
    result = GetRestartPosition(p, &restart);
    if (result != kOk) return result;
  }
  if (have) {
    // Just above the table, the lines from the restart position up to the first line are put in
    // front. They have to end where that line starts, or the table would have a gap or an overlap.
    if (first.start - p < kFarPosition) {
      result = LayoutLines(restart, first.start, 0, t);
      return result != kOk ? result : look_up();
    }
    if (scratch != nullptr) return GetLineAt(p, false, nullptr, line, scratch);
    t->Clear();
  }
  result = LayoutLines(restart, p + 1, 1, t);
  return result != kOk ? result : look_up();
}

// The line is both question and answer, so a caller that still needs the old one passes a copy.
// The table is asked first; past its last line the line starting at the old end is laid out. At
// the block's end, or with an unset end, the answer is viewErrNoLine, which callers take as the
// end of a walk.
QRESULT DTextBlock::GetNextLine(DLineInfo* line, DLineManager* table) {
  if (line == nullptr) return viewErrBadArgument;
  DLineManager* t = table != nullptr ? table : lines_.get();
  if (t->GetNextLine(line) == kOk) return kOk;
  if (line->end >= end_ || line->end == kLineUnset) return viewErrNoLine;
  return GetLineAt(line->end, false, table, line, nullptr);
}

// The character before the line's start lies on the line above, so looking up that position brings
// the line in, laid out from its paragraph's start when the table does not reach so far.
QRESULT DTextBlock::GetPrevLine(DLineInfo* line, DLineManager* table) {
  if (line == nullptr) return viewErrBadArgument;
  DLineManager* t = table != nullptr ? table : lines_.get();
  if (t->GetPreviousLine(line) == kOk) return kOk;
  if (line->start <= start_) return viewErrNoLine;
  return GetLineAt(line->start - 1, false, table, line, nullptr);
}

// Adds up whole lines from the one holding the first position to the one that reaches the last, so
// a start inside a line counts that line in full. With a limit the sum stops as soon as it passes
// it and the answer is kViewUnset: three lines of 20 against a limit of 50 stop at 60.
QRESULT DTextBlock::MeasureLines(int32_t from, int32_t to, int32_t limit, int32_t* height) {
  if (height == nullptr) return viewErrBadArgument;
  // Far from the lines in hand the first line is laid out apart, and past the table's last line
  // the lines are measured one after another without being kept: a question leaves the
  // window's lines where they are.
  DLineManager scratch;
  if (scratch.Allocate() != kOk) return viewErrOutOfMemory;
  DLineInfo line{};
  QRESULT result = GetLineAt(from, true, &scratch, &line, nullptr);
  if (result != kOk) return result;
  // The first line may have come from the scratch table, whose indexes mean nothing in lines_.
  // Only when lines_ has a line for this start at the same index does the walk go on through it.
  bool kept = lines_->FindLine(line.start) == line.index && lines_->Count() > 0;
  // Summed in 64 bits and cut to kViewUnset - 1 at the end, so that a very tall text cannot be
  // taken for an unset height.
  int64_t sum = 0;
  for (;;) {
    sum += line.height;
    if (limit != kViewUnset && sum > limit) {
      *height = kViewUnset;
      return kOk;
    }
    if (line.end >= to || line.end >= end_) break;
    DLineInfo next = line;
    if (kept && lines_->GetNextLine(&next) == kOk) {
      line = next;
      continue;
    }
    kept = false;
    request_.start = line.end;
    request_.limit = end_;
    int32_t after = 0, h = 0;
    result = engine()->RenderLine(&request_, &after, &h, nullptr);
    if (result != kOk) return result;
    line = DLineInfo{line.end, std::max(after, line.end + 1), h, kLineUnset};
  }
  *height = static_cast<int32_t>(std::min<int64_t>(sum, kViewUnset - 1));
  return kOk;
}

// Goes down a distance in pixels from an offset inside the first line. With lines of 20, an offset
// of 5 and a distance of 50 it ends 15 into the third line. A distance that ends exactly on a
// line's bottom stays in that line with the offset equal to its height, so callers that want the
// next line step on themselves.
QRESULT DTextBlock::WalkDownLines(int32_t distance, int32_t offset, int32_t first_index,
                                  int32_t stop_index, DLineInfo* line, int32_t* line_offset,
                                  int32_t* walked) {
  DLineInfo current{};
  QRESULT result = lines_->GetLine(first_index, &current);
  if (result != kOk) return result;
  int32_t remaining = distance;
  int32_t passed = offset;
  while (remaining > current.height - passed) {
    // At the stop line the walk ends with what is left added to the offset, which can then be
    // larger than the line's height.
    if (stop_index != kLineUnset && current.index >= stop_index) break;
    remaining -= current.height - passed;
    DLineInfo next = current;
    result = GetNextLine(&next, nullptr);
    // When the text runs out the outputs still tell where: the last line, its full height as
    // offset, and the distance covered. Callers turn viewErrNoLine into success and use them.
    if (result != kOk) {
      *line = current;
      *line_offset = current.height;
      *walked = distance - remaining;
      return result;
    }
    current = next;
    passed = 0;
  }
  *line = current;
  *line_offset = passed + remaining;
  *walked = distance;
  return kOk;
}

// Goes up by a negative distance from the window's top. The first stretch is the hidden part of
// the window's first line; with no lines in the window the walk begins at the bottom of the
// block's last line. With lines of 20, 5 hidden pixels and a distance of -30 it passes 5 and 20
// and ends at offset 15 of the next line up. If the block starts sooner, achieved is the smaller
// distance really covered.
QRESULT DTextBlock::WalkBackLines(int32_t distance, int32_t* achieved, int32_t* position,
                                  int32_t* offset) {
  int32_t want = -distance;
  DLineInfo current{};
  int32_t have = 0;
  QRESULT result = kOk;
  if (lines_->marker1() != kLineUnset) {
    result = lines_->GetLine(lines_->marker1(), &current);
    have = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  } else {
    result = GetLineAt(end_, true, nullptr, &current, nullptr);
    have = current.height;
  }
  if (result != kOk) return result;
  int32_t walked = 0;
  for (;;) {
    if (want - walked <= have) {
      *position = current.start;
      *offset = have - (want - walked);
      walked = want;
      break;
    }
    walked += have;
    DLineInfo previous = current;
    result = GetPrevLine(&previous, nullptr);
    if (result == viewErrNoLine) {
      *position = current.start;
      *offset = 0;
      break;
    }
    if (result != kOk) return result;
    current = previous;
    have = current.height;
  }
  *achieved = -walked;
  return kOk;
}

// ---- Heights and places.

int32_t DTextBlock::GetKnownHeight() { return height_complete_ ? height_ : kViewUnset; }

QRESULT DTextBlock::GetHeight(int32_t* height, bool) {
  if (height == nullptr) return viewErrBadArgument;
  if (!height_complete_) {
    int32_t sum = 0;
    QRESULT result = MeasureLines(start_, end_, kViewUnset, &sum);
    if (result != kOk) return result;
    height_ = sum;
    height_complete_ = true;
  }
  *height = height_;
  return kOk;
}

QRESULT DTextBlock::IsTallerThan(int32_t pixels, bool* taller) {
  if (taller == nullptr) return viewErrBadArgument;
  if (window_.content_y != kViewUnset && height_ != kViewUnset) {
    // An incomplete height is a lower bound: more lines follow below it, so being equal to the
    // asked pixels already means taller.
    if (pixels < height_ || (pixels == height_ && !height_complete_)) {
      *taller = true;
      return kOk;
    }
  }
  if (height_complete_ && height_ <= pixels) {
    *taller = false;
    return kOk;
  }
  // The pixels serve as the limit, so measuring ends at the first line that passes them instead of
  // going through a long text.
  int32_t sum = 0;
  QRESULT result = MeasureLines(start_, end_, pixels, &sum);
  if (result != kOk) return result;
  *taller = sum == kViewUnset || sum > pixels;
  return kOk;
}

// Turns what the parent gave into a line start and an offset in that line. There are four ways in:
// a first position, snapped to its line; neither position, offset nor content y, meaning the view
// from the bottom edge; a content y other than 0, walked down from the block's start; and the
// plain top. The markers are dropped at the end, so no line counts as shown until Scroll brings it
// in.
QRESULT DTextBlock::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  QRESULT result = DViewBlock::SetViewRects(window, canvas);
  if (result != kOk) return result;
  QRESULT lookup = kOk;
  if (window_.first_position != kViewUnset) {
    if (window_.first_offset == kViewUnset) window_.first_offset = canvas_.first_offset = 0;
    DLineInfo line{};
    lookup = GetLineAt(window_.first_position, true, nullptr, &line, nullptr);
    if (lookup == kOk) {
      window_.first_position = canvas_.first_position = line.start;
      if (window_.first_offset > line.height) {
        window_.first_offset = canvas_.first_offset = line.height - 1;
      }
      // From the block's start a height of 0 is the part known so far, and DrawLines adds to it as
      // lines are drawn below each other. Started further down, the height stays unset, as what
      // lies above was not measured.
      if (line.start == start_ && height_ == kViewUnset) height_ = 0;
    }
  } else if (window_.content_y == kViewUnset && window_.first_offset == kViewUnset) {
    // Shown from its bottom edge: the last line, wholly above the top.
    DLineInfo line{};
    lookup = GetLineAt(end_ - 1, true, nullptr, &line, nullptr);
    if (lookup == kOk) {
      window_.first_position = canvas_.first_position = line.start;
      window_.first_offset = canvas_.first_offset = line.height;
    }
  } else if (window_.content_y != 0 && window_.content_y != kViewUnset) {
    DLineInfo first{}, line{};
    lookup = GetLineAt(start_, true, nullptr, &first, nullptr);
    int32_t offset = 0, walked = 0;
    if (lookup == kOk) {
      lookup = WalkDownLines(window_.content_y, 0, first.index, kLineUnset, &line, &offset, &walked);
    }
    if (lookup == kOk) {
      window_.first_position = canvas_.first_position = line.start;
      window_.first_offset = canvas_.first_offset = offset;
      if (height_ == kViewUnset) {
        // Known down to the end of the line the walk stopped in.
        height_ = walked - offset + line.height;
        height_complete_ = line.end >= end_;
      }
    } else if (lookup == viewErrNoLine) {
      // The content y lies below the block's last line: there is nothing to show, and the distance
      // walked is the block's whole height.
      lookup = kOk;
      window_.first_offset = canvas_.first_offset = kViewUnset;
      if (height_ == kViewUnset) {
        height_ = walked;
        height_complete_ = true;
      }
    }
  } else {
    window_.first_position = canvas_.first_position = start_;
    window_.first_offset = canvas_.first_offset = 0;
    if (height_ == kViewUnset) height_ = 0;
  }
  drawn_ = QRect{canvas_.x, canvas_.y, window_.width, 0};
  lines_->SetMarkers(kLineUnset, kLineUnset);
  return lookup;
}

QRESULT DTextBlock::Offset(int32_t record, int32_t axis, int32_t distance) {
  if (axis != kAxisHorizontal && axis != kAxisVertical) return viewErrBadArgument;
  // The painted area moves with the canvas record. The caret stands on the screen, so it follows
  // the window record, and only when this block is its host.
  if (record == kCanvasRecord) {
    (axis == kAxisHorizontal ? drawn_.x : drawn_.y) += distance;
  } else if (context_ != nullptr && context_->caret != nullptr && context_->caret->host() == this) {
    context_->caret->Offset(axis, distance);
  }
  return DViewBlock::Offset(record, axis, distance);
}

QRESULT DTextBlock::ShiftPositions(int32_t count) {
  QRESULT result = DViewBlock::ShiftPositions(count);
  if (result != kOk) return result;
  // The lines keep their breaks and heights and just move along with the text. A cached visibility
  // span moves too; 0 to 0 means that none is cached and stays as it is.
  lines_->ShiftFrom(0, count);
  if (span_start_ != 0 || span_end_ != 0) {
    span_start_ += count;
    span_end_ += count;
  }
  return kOk;
}

// ---- Drawing.

void DTextBlock::CanvasStrip(const QRect& window_strip, QRect* canvas_strip, bool widen) const {
  // The same content on the off-screen canvas.
  *canvas_strip = QRect{window_strip.x - window_.x + window_.content_x + canvas_.x - canvas_.content_x,
                        window_strip.y - window_.y + canvas_.y, window_strip.width,
                        window_strip.height};
  // Reaches left to the edge of what was painted before, so new rows cover the same columns. With
  // drawn_ from 0 and a strip from 30, 100 wide, the strip becomes 0 to 130.
  if (widen && drawn_.width > 0 && canvas_strip->x > drawn_.x) {
    canvas_strip->width += canvas_strip->x - drawn_.x;
    canvas_strip->x = drawn_.x;
  }
}

// Lays out and paints lines from a line start until the strip is full or the block ends. Both
// rectangles are used up from the top as lines go in, so on return the window rectangle's height
// is the part left unfilled, which ScrollDown reads. leave_out is the part of the first line above
// the strip. Lines drawn also go into the table. A start outside the block paints nothing and is
// no error.
QRESULT DTextBlock::DrawLines(int32_t first_start, int32_t leave_out, int32_t content_y,
                              int32_t window_content_x, int32_t canvas_content_x,
                              QRect* canvas_rect, QRect* window_rect, int32_t* last_start) {
  if (canvas_rect == nullptr || window_rect == nullptr) return viewErrBadArgument;
  if (first_start < start_ || first_start >= end_) return kOk;
  DLineInfo line{};
  QRESULT result = GetLineAt(first_start, false, nullptr, &line, nullptr);
  if (result != kOk) return result;
  int32_t at = line.start;
  int32_t out = leave_out;
  bool active = ActiveWindow();
  while (window_rect->height > 0 && at < end_) {
    request_.start = at;
    request_.limit = end_;
    DLineDrawContext draw{};
    draw.destination = *window_rect;
    // The strip may start right of the window's edge, as in a sideways scroll; the line is then
    // painted from the matching place in its content, and likewise on the canvas.
    draw.destination_x = window_content_x + (window_rect->x - window_.x);
    draw.destination_y = out;
    draw.source = *canvas_rect;
    draw.source_x = canvas_content_x + (canvas_rect->x - canvas_.x);
    draw.source_y = out;
    draw.mark_selection = active;
    int32_t next = 0, height = 0;
    result = engine()->RenderLine(&request_, &next, &height, &draw);
    if (result != kOk) return result;
    if (next <= at) next = at + 1;
    DLineInfo drawn_line{at, next, height, 0};
    result = lines_->AppendLine(&drawn_line, next, false);
    if (result != kOk) return result;
    int32_t shown = std::max(height - out, 0);
    window_rect->y += shown;
    window_rect->height -= shown;
    canvas_rect->y += shown;
    canvas_rect->height -= shown;
    if (content_y != kViewUnset) {
      // The known height grows only by a line that starts where it ended: with 40 known, a line of
      // 20 drawn at 40 makes 60, and one drawn again at 20 changes nothing. Callers that repaint
      // pass kViewUnset to leave the height alone.
      if (height_ != kViewUnset && height_ == content_y) {
        height_ += height;
        if (next >= end_) height_complete_ = true;
      }
      content_y += shown;
    }
    if (last_start != nullptr) *last_start = at;
    // The caret stands on this line when the selection is a caret there.
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    if (context_->model->GetSelection(story_, &count, &pairs) == kOk && count == 1 &&
        pairs != nullptr && pairs[0] == pairs[1]) {
      int32_t caret = static_cast<int32_t>(pairs[0]);
      bool at_end = caret_state_ != nullptr && caret_state_->at_line_end != 0;
      // At a wrap one position is both the end of a line and the start of the next. at_line_end
      // decides: set, the caret belongs to the line that ends there; clear, to the one that starts
      // there.
      if ((caret > at && caret < next) || (caret == at && !at_end) || (caret == next && at_end)) {
        result = PlaceCaret(caret);
        if (result != kOk) return result;
      }
    }
    at = next;
    out = 0;
  }
  return kOk;
}

// Paints from the first visible line the range touches down to the last one in the window. Lines
// before it just add to the distance from the window's top.
QRESULT DTextBlock::RedrawRange(int32_t from, int32_t to) {
  if (lines_->marker1() == kLineUnset || lines_->marker2() == kLineUnset) return kOk;
  int32_t distance = 0;
  DLineInfo line{};
  for (int32_t index = lines_->marker1(); index <= lines_->marker2(); ++index) {
    QRESULT result = lines_->GetLine(index, &line);
    if (result != kOk) return result;
    int32_t shown = line.height - (index == lines_->marker1() ? window_.first_offset : 0);
    // An empty range is a caret and also takes the line that starts at its position; for a real
    // range that line lies behind the end and is left out.
    if (line.end <= from || line.start > to || (line.start >= to && to > from)) {
      distance += shown;
      continue;
    }
    int32_t total = 0;
    DLineInfo walk = line;
    for (int32_t k = index; k <= lines_->marker2(); ++k) {
      if (lines_->GetLine(k, &walk) != kOk) break;
      total += walk.height - (k == lines_->marker1() ? window_.first_offset : 0);
    }
    int32_t height = std::min(total, window_.height - distance);
    QRect window_rect{window_.x, window_.y + distance, window_.width, height};
    QRect canvas_rect{canvas_.x, canvas_.y + distance, canvas_.width, height};
    int32_t last = 0;
    return DrawLines(line.start, index == lines_->marker1() ? window_.first_offset : 0, kViewUnset,
                     window_.content_x, canvas_.content_x, &canvas_rect, &window_rect, &last);
  }
  return kOk;
}

QRESULT DTextBlock::RepaintRect(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  QRect source{};
  // The text is already on the off-screen canvas; copying it back restores the area without laying
  // out a line.
  CanvasStrip(*rect, &source, false);
  QPoint at{rect->x, rect->y};
  return context_->canvases->CopyRect(1, 0, &source, &at);
}

QRESULT DTextBlock::RestoreCaretArea(const QRect* rect) { return RepaintRect(rect); }

QRESULT DTextBlock::GetClipRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = QRect{window_.x, window_.y, window_.width, window_.height};
  return kOk;
}

QRESULT DTextBlock::SetLineWindowTop(bool top) {
  if (!top) {
    if (window_.height < 1) {
      lines_->SetMarkers(kLineUnset, kLineUnset);
      if (window_.content_y == kViewUnset) window_.content_y = canvas_.content_y = 0;
      return kOk;
    }
  }
  return kOk;
}

// Fills the d pixels that Scroll has just added at the window's bottom, so it counts on the window
// record being grown already. It finds the line and offset where the painted text ends, draws from
// there, and gives back what the text could not fill.
QRESULT DTextBlock::ScrollDown(int32_t* distance) {
  int32_t d = *distance;
  QRect window_strip{window_.x, window_.y + window_.height - d, window_.width, d};
  QRect canvas_strip{};
  CanvasStrip(window_strip, &canvas_strip, true);
  if (drawn_.width <= 0) drawn_.width = canvas_.x + canvas_.width - drawn_.x;
  DLineInfo line{};
  int32_t offset = 0;
  QRESULT result = kOk;
  if (lines_->marker1() != kLineUnset) {
    int32_t walked = 0;
    int32_t first_offset = canvas_.first_offset == kViewUnset ? 0 : canvas_.first_offset;
    result = WalkDownLines(drawn_.height, first_offset, lines_->marker1(), lines_->marker2(), &line,
                           &offset, &walked);
    if (result == viewErrNoLine) result = kOk;
    if (result != kOk) return result;
    if (offset >= line.height && line.end < end_) {
      result = GetNextLine(&line, nullptr);
      if (result != kOk) return result;
      offset = 0;
    }
  } else {
    int32_t position = window_.first_position == kViewUnset ? start_ : window_.first_position;
    result = GetLineAt(position, true, nullptr, &line, nullptr);
    if (result != kOk) return result;
    offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
    // The first line is wholly above the window, as when the view starts from the block's bottom
    // edge. With text after it the next line becomes the window's first; without, nothing is left
    // to draw and the strip is handed back.
    if (offset >= line.height) {
      if (line.end >= end_) {
        offset = line.height;
      } else {
        window_.first_offset = canvas_.first_offset = 0;
        result = GetNextLine(&line, nullptr);
        if (result != kOk) return result;
        window_.first_position = canvas_.first_position = line.start;
        offset = 0;
      }
    }
    // Set before drawing, because PlaceCaret does nothing while the first marker is unset.
    lines_->SetMarkers(line.index, lines_->marker2());
  }
  drawn_.height += d;
  int32_t content_y = window_.content_y == kViewUnset ? kViewUnset : window_.content_y + window_.height - d;
  int32_t last = line.start;
  if (offset < line.height || line.end < end_) {
    result = DrawLines(line.start, offset, content_y, window_.content_x, canvas_.content_x,
                       &canvas_strip, &window_strip, &last);
    if (result != kOk) return result;
  }
  int32_t last_index = lines_->FindLine(last);
  lines_->SetMarkers(lines_->marker1() == kLineUnset ? lines_->FindLine(line.start) : lines_->marker1(),
                     last_index);
  // The text ended early: with 50 asked and 30 drawn, the window shrinks by 20 and the caller is
  // told 30.
  if (window_strip.height > 0) {
    int32_t unfilled = window_strip.height;
    drawn_.height -= unfilled;
    ResizeRecordEdge(kWindowRecord, kEdgeBottom, -unfilled);
    *distance -= unfilled;
  }
  return kOk;
}

// Fills the strip Scroll has added at the window's top. WalkBackLines tells how much text there is
// above and where the new first line starts.
QRESULT DTextBlock::ScrollUp(int32_t* distance) {
  int32_t achieved = 0, position = 0, offset = 0;
  QRESULT result = WalkBackLines(*distance, &achieved, &position, &offset);
  if (result != kOk) return result;
  window_.first_position = canvas_.first_position = position;
  window_.first_offset = canvas_.first_offset = offset;
  int32_t marker2 = lines_->marker2();
  // Both numbers are negative: with -50 asked and -30 found, the window's top goes back down by
  // 20.
  if (achieved > *distance) ResizeRecordEdge(kWindowRecord, kEdgeTop, achieved - *distance);
  int32_t got = -achieved;
  QRect window_strip{window_.x, window_.y, window_.width, got};
  QRect canvas_strip{};
  CanvasStrip(window_strip, &canvas_strip, true);
  drawn_.y -= got;
  drawn_.height += got;
  int32_t last = position;
  // The lines coming in are the window's first ones already, so that a caret on them is placed.
  lines_->SetMarkers(lines_->FindLine(position), marker2);
  result = DrawLines(position, offset, window_.content_y, window_.content_x, canvas_.content_x,
                     &canvas_strip, &window_strip, &last);
  if (result != kOk) return result;
  lines_->SetMarkers(lines_->FindLine(position), marker2 == kLineUnset ? lines_->FindLine(last) : marker2);
  *distance = achieved;
  return kOk;
}

// Brings in a strip of columns. When the strip lies inside the painted area it is copied from the
// canvas; otherwise the visible lines are drawn again for that strip alone and drawn_ grows to
// take it in.
QRESULT DTextBlock::ScrollSideways(int32_t edge, int32_t distance) {
  int32_t width = std::abs(distance);
  QRect window_strip{edge == kEdgeLeft ? window_.x : window_.x + window_.width - width, window_.y,
                     width, window_.height};
  QRect canvas_strip{};
  CanvasStrip(window_strip, &canvas_strip, false);
  QRect inside{};
  RectIntersect(canvas_strip, drawn_, &inside);
  if (inside.width == canvas_strip.width && inside.height == canvas_strip.height &&
      canvas_strip.width > 0) {
    QPoint at{window_strip.x, window_strip.y};
    return context_->canvases->CopyRect(1, 0, &canvas_strip, &at);
  }
  if (edge == kEdgeLeft) {
    int32_t gain = std::max(0, canvas_strip.x - canvas_.x);
    (void)gain;
    // The right edge of drawn_ stays and its left edge goes to the strip's: 40 to 140 with a strip
    // from 20 to 50 first shrinks to 50 to 140 and then becomes 20 to 140.
    int32_t overlap = std::max(0, canvas_strip.x + canvas_strip.width - drawn_.x);
    drawn_.x += overlap;
    drawn_.width -= overlap;
    drawn_.width += canvas_strip.width + (drawn_.x - (canvas_strip.x + canvas_strip.width));
    drawn_.x = canvas_strip.x;
  } else {
    int32_t drawn_right = drawn_.x + drawn_.width;
    int32_t overlap = std::max(0, drawn_right - canvas_strip.x);
    drawn_.width -= overlap;
    drawn_.width = canvas_strip.x + canvas_strip.width - drawn_.x;
  }
  int32_t position = window_.first_position == kViewUnset ? start_ : window_.first_position;
  int32_t offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  int32_t last = 0;
  return DrawLines(position, offset, window_.content_y, window_.content_x, canvas_.content_x,
                   &canvas_strip, &window_strip, &last);
}

// Moves one edge of the window by a signed distance and brings in or drops text to match. At the
// top and left a negative distance adds content; at the bottom and right a positive one does. The
// distance is cut to what can be moved and written back, so the caller must read it again. The
// window record changes first, as ScrollDown, ScrollUp and ScrollSideways work on the new size.
QRESULT DTextBlock::Scroll(int32_t edge, int32_t* distance, int32_t) {
  if (distance == nullptr || edge < kEdgeTop || edge > kEdgeRight) return viewErrBadArgument;
  int32_t d = *distance;
  switch (edge) {
    case kEdgeTop:
      // Going up cannot pass the block's top: with 30 pixels of content above, -50 becomes -30. An
      // unset content y gives no such bound, and ScrollUp then finds it by walking.
      if (d < 0 && window_.content_y != kViewUnset) d = std::max(d, -window_.content_y);
      if (d > window_.height) {
        int32_t height = window_.height;
        ResizeRecordEdge(kWindowRecord, kEdgeTop, height);
        *distance = height;
        return kOk;
      }
      break;
    case kEdgeBottom:
      if (d < 0) d = std::max(d, -window_.height);
      break;
    case kEdgeLeft:
      if (d < 0) d = std::max(d, -window_.content_x);
      break;
    case kEdgeRight:
      if (d < 0) d = std::max(d, -window_.width);
      break;
    default: break;
  }
  ResizeRecordEdge(kWindowRecord, edge, d);
  *distance = d;
  if (d == 0) return kOk;
  QRESULT result = kOk;
  if (edge == kEdgeTop && d > 0) {
    // The lines above the new top leave the window.
    if (lines_->marker1() != kLineUnset) {
      DLineInfo line{};
      int32_t offset = 0, walked = 0;
      int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
      result = WalkDownLines(d, first_offset, lines_->marker1(), kLineUnset, &line, &offset, &walked);
      if (result == viewErrNoLine) result = kOk;
      if (result != kOk) return result;
      // A walk that ends on a line's bottom edge leaves nothing of it in sight, so the line below
      // becomes the first one. On the block's last line it stays, with the offset equal to its
      // height.
      if (offset >= line.height && line.end < end_) {
        DLineInfo next = line;
        if (GetNextLine(&next, nullptr) == kOk) {
          line = next;
          offset = 0;
        }
      }
      // The last marker must not lie before the first, even when the new first line is below the
      // old last one.
      lines_->SetMarkers(line.index, std::max(lines_->marker2(), line.index));
      window_.first_position = canvas_.first_position = line.start;
      window_.first_offset = canvas_.first_offset = offset;
    }
  } else if (edge == kEdgeTop) {
    result = ScrollUp(distance);
  } else if (edge == kEdgeBottom && d > 0) {
    result = ScrollDown(distance);
  } else if (edge == kEdgeBottom) {
    result = SetLineWindowTop(false);
    // The window still shows something: its last line is looked for again from the top, over the
    // smaller height.
    if (result == kOk && window_.height >= 1 && lines_->marker1() != kLineUnset) {
      DLineInfo line{};
      int32_t offset = 0, walked = 0;
      int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
      result = WalkDownLines(window_.height, first_offset, lines_->marker1(), kLineUnset, &line,
                             &offset, &walked);
      if (result == viewErrNoLine) result = kOk;
      if (result == kOk) lines_->SetMarkers(lines_->marker1(), line.index);
    }
  } else if ((edge == kEdgeLeft && d < 0) || (edge == kEdgeRight && d > 0)) {
    result = ScrollSideways(edge, d);
  }
  return result;
}

QRESULT DTextBlock::MoveCanvasEdge(int32_t edge, int32_t distance) {
  if (edge < kEdgeTop || edge > kEdgeRight) return viewErrBadArgument;
  QRESULT result = DViewBlock::MoveCanvasEdge(edge, distance);
  if (result != kOk) return result;
  if (edge == kEdgeTop && distance > 0 && canvas_.height >= 0) {
    if (canvas_.height < 1) {
      drawn_ = QRect{canvas_.x, canvas_.y, window_.width, 0};
    } else {
      int32_t cut = std::max(0, canvas_.y - drawn_.y);
      cut = std::min(cut, drawn_.height);
      drawn_.y += cut;
      drawn_.height -= cut;
    }
    // ScrollDown measures drawn_ from the first marker with the canvas's first offset, so the
    // canvas must name the same top as the window.
    canvas_.first_position = window_.first_position;
    canvas_.first_offset = window_.first_offset;
  } else if (edge == kEdgeBottom && distance < 0 && canvas_.height >= 0) {
    int32_t cut = std::max(0, drawn_.y + drawn_.height - (canvas_.y + canvas_.height));
    drawn_.height -= std::min(cut, drawn_.height);
  } else if (edge == kEdgeLeft && distance > 0 && canvas_.width >= 0) {
    int32_t cut = std::min(std::max(0, canvas_.x - drawn_.x), drawn_.width);
    drawn_.x += cut;
    drawn_.width -= cut;
  } else if (edge == kEdgeRight && distance < 0 && canvas_.width >= 0) {
    int32_t cut = std::max(0, drawn_.x + drawn_.width - (canvas_.x + canvas_.width));
    drawn_.width -= std::min(cut, drawn_.width);
  }
  return kOk;
}

// ---- The caret.

void DTextBlock::GetCaretExtent(int32_t x, int32_t* left, int32_t* width) const {
  // The box is two units wide and centred on x, but kept inside the content. With a unit of 2 and
  // a width of 100, x 10 gives 8 to 12, x 0 gives 0 to 4 and x 100 gives 96 to 100.
  const int32_t u = std::max(context_->canvases->Metrics().unit, 1);
  *left = x - std::min(x, u) - (x == width_ ? u : 0);
  *width = 2 * u;
}

// Works out the caret's box from the line table and hands it to the caret. A position whose line
// is not between the markers is no error: the caret is just not placed. In a window that is not
// active nothing happens.
QRESULT DTextBlock::PlaceCaret(int32_t position) {
  if (!ActiveWindow()) return kOk;
  bool at_end = caret_state_ != nullptr && caret_state_->at_line_end != 0;
  int32_t p = at_end ? position - 1 : position;
  int32_t index = lines_->FindLine(p);
  if (index == kLineUnset || lines_->marker1() == kLineUnset || index < lines_->marker1()) return kOk;
  if (lines_->marker2() != kLineUnset && index > lines_->marker2()) return kOk;
  int32_t y = 0;
  DLineInfo line{};
  for (int32_t k = lines_->marker1(); k < index; ++k) {
    QRESULT result = lines_->GetLine(k, &line);
    if (result != kOk) return result;
    y += line.height;
  }
  QRESULT result = lines_->GetLine(index, &line);
  if (result != kOk) return result;
  request_.start = line.start;
  request_.limit = end_;
  int32_t located = position, x = 0, caret_height = 0, caret_top = 0;
  // Given a position, the engine answers its x. HitTest uses the same call the other way round,
  // with the position unset and x given.
  result = engine()->LocatePosition(&request_, &located, &x, true, &caret_height, &caret_top,
                                    nullptr, nullptr);
  if (result != kOk) return result;
  int32_t left = 0, width = 0;
  GetCaretExtent(x, &left, &width);
  int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  QRect caret{left + window_.x - window_.content_x,
              window_.y + y - first_offset + caret_top, width, caret_height};
  result = context_->caret->SetRect(&caret, this);
  if (result != kOk) return result;
  return context_->caret->Show(false);
}

// ---- Built with the view's input, visibility, objects and changes.

// ---- Scroll steps.

QRESULT DTextBlock::GetScrollStep(int32_t unit, int32_t axis, int32_t wanted, int32_t* distance,
                                  bool* stop, int32_t) {
  if (distance == nullptr || (axis != kAxisHorizontal && axis != kAxisVertical)) {
    return viewErrBadArgument;
  }
  QRESULT result = kOk;
  int32_t d = wanted;
  // whole tells that the step is the one wanted or was cut on purpose at a line; it reaches the
  // caller through stop for unit 1 alone.
  bool whole = false;
  if (axis == kAxisHorizontal) {
    GetHorizontalStep(wanted, &d, &whole);
  } else if (d < 0) {
    result = GetScrollUpStep(unit, wanted, &d, &whole);
  } else if (d > 0) {
    result = GetScrollDownStep(unit, wanted, &d, &whole);
  }
  if (result != kOk) return result;
  *distance = d;
  if (stop != nullptr && unit == 1) *stop = whole;
  return kOk;
}

// How far up the view can go. With a known content y and a unit other than 1 it is plain
// arithmetic: 30 pixels above and -50 wanted gives -30, not whole. Otherwise the lines are walked,
// which may lay out text above the window.
QRESULT DTextBlock::GetScrollUpStep(int32_t unit, int32_t wanted, int32_t* step, bool* whole) {
  int32_t d = wanted;
  if (unit != 1 && window_.content_y != kViewUnset) {
    *step = std::max(d, -window_.content_y);
    *whole = *step == wanted;
    return kOk;
  }
  int32_t position = 0, offset = 0;
  QRESULT result = WalkBackLines(d, &d, &position, &offset);
  bool cut = false;
  if (result == kOk && unit == 1 && offset > 0) {
    // A line left partly above the top: the step stops at the line below it instead, unless
    // that line alone is taller than the step.
    DLineInfo line{};
    result = GetLineAt(position, true, nullptr, &line, nullptr);
    // With lines of 20 and -50 wanted from a line's top, the walk ends 10 into the third line up;
    // the step becomes -40 and stops at a line's top. A single line of 60 above the window would
    // bring the step to 0, so there -50 stays.
    if (result == kOk && d + (line.height - offset) < 0) {
      d += line.height - offset;
      cut = true;
    }
  }
  if (result != kOk) return result;
  *step = d;
  *whole = cut || d == wanted;
  return kOk;
}

QRESULT DTextBlock::GetScrollDownStep(int32_t unit, int32_t wanted, int32_t* step, bool* whole) {
  // Limited only where the block ends below the window.
  QRESULT result = kOk;
  DLineInfo line{};
  int32_t offset = 0, walked = 0;
  if (lines_->marker1() != kLineUnset && window_.height > 0) {
    int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
    result = WalkDownLines(window_.height, first_offset, lines_->marker1(), kLineUnset, &line,
                           &offset, &walked);
  } else {
    int32_t position = window_.first_position == kViewUnset ? start_ : window_.first_position;
    result = GetLineAt(position, true, nullptr, &line, nullptr);
    if (window_.first_position == kViewUnset && window_.content_y == kViewUnset) {
      offset = line.height;  // shown from its bottom edge
    } else {
      offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
    }
  }
  if (result == viewErrNoLine) result = kOk;
  if (result != kOk) return result;
  int32_t room = std::max(0, line.height - offset);
  if (line.end < end_ && room < wanted) {
    if (unit == 0) {
      room = wanted;
    } else {
      // A page or a walk through the lines below ends at the block's end.
      int32_t below = 0;
      // The limit spares measuring a long rest. With 100 wanted and 10 in this line, 60 below make
      // a step of 70; an unset answer means that the text below is enough for the wanted distance.
      result = MeasureLines(line.end, end_, wanted - room, &below);
      if (result != kOk) return result;
      room = below == kViewUnset ? wanted : room + below;
    }
  }
  *step = std::min(wanted, room);
  *whole = *step == wanted;
  return kOk;
}

void DTextBlock::GetHorizontalStep(int32_t wanted, int32_t* step, bool* whole) const {
  // Left as far as the content's left edge, right as far as the room beside the window.
  int32_t d = wanted;
  if (d < 0) d = std::max(d, -window_.content_x);
  else d = std::min(d, std::max(0, width_ - window_.content_x - window_.width));
  *step = d;
  *whole = d == wanted;
}

QRESULT DTextBlock::GetHorizontalOverflow(int32_t distance, int32_t* overflow) {
  if (overflow == nullptr) return viewErrBadArgument;
  *overflow = 0;
  // The answer is how far the canvas would have to move to reach the content's edge on that side,
  // not how far this scroll passes it. For a content width of 300 and a canvas from 0, 120 wide, a
  // scroll past its right edge gives 180.
  if (distance < 0 && window_.content_x + distance < canvas_.content_x) {
    *overflow = -canvas_.content_x;
  } else if (distance > 0 && window_.content_x + window_.width + distance >
                                 canvas_.content_x + canvas_.width) {
    *overflow = std::max(0, width_ - canvas_.width - canvas_.content_x);
  }
  return kOk;
}

// ---- Selection visibility.

int32_t DTextBlock::CompareWithLine(int32_t position, bool collapsed, const DLineInfo& line) const {
  bool at_end = caret_state_ != nullptr && caret_state_->at_line_end != 0;
  if (position < line.start) return -1;
  if (position > line.end) return 1;
  if (position == line.end) return collapsed && (at_end || line.end >= end_) ? 0 : 1;
  if (position == line.start && collapsed && at_end && line.start > start_) return -1;
  return 0;
}

QRESULT DTextBlock::GetPositionX(int32_t position, bool line_end, DLineManager* scratch,
                                 int32_t* x) {
  // Where a line wraps, its end is also the next line's start: as a line's end the position
  // lies on the line of the character before it, behind that character.
  int32_t on = line_end && position > start_ && position < end_ ? position - 1 : position;
  DLineInfo line{};
  QRESULT result = GetLineAt(on, true, scratch, &line, nullptr);
  if (result != kOk) return result;
  request_.start = line.start;
  request_.limit = end_;
  int32_t located = std::min(position, line.end);
  result = engine()->LocatePosition(&request_, &located, x, true, nullptr, nullptr, nullptr,
                                    nullptr);
  if (result == kOk) *x = std::min(*x, width_);
  return result;
}

QRESULT DTextBlock::GetSelectionVerticalState(int32_t lo, int32_t hi, int32_t* state) {
  *state = 2;
  if (lines_->marker1() == kLineUnset || lines_->marker2() == kLineUnset || window_.height <= 0) {
    return kOk;
  }
  bool collapsed = lo == hi;
  int32_t last_char = collapsed ? lo : hi - 1;
  int32_t y = window_.first_offset == kViewUnset ? 0 : -window_.first_offset;
  bool seen = false, all_whole = true;
  DLineInfo line{}, first{};
  for (int32_t k = lines_->marker1(); k <= lines_->marker2(); ++k) {
    QRESULT result = lines_->GetLine(k, &line);
    if (result != kOk) return result;
    if (k == lines_->marker1()) first = line;
    bool holds = collapsed ? CompareWithLine(lo, true, line) == 0
                           : line.start <= last_char && line.end > lo;
    int32_t top = y, bottom = y + line.height;
    y = bottom;
    if (!holds) continue;
    if (bottom > 0 && top < window_.height) seen = true;
    if (top < 0 || bottom > window_.height) all_whole = false;
  }
  // Parts of the range outside the lines in the window.
  if (lo < first.start || (!collapsed && last_char >= line.end)) all_whole = false;
  if (seen) *state = all_whole ? 0 : 1;
  return kOk;
}

// Answers a character, not an edge: for 10 to 20 going forward it is 19, going backward 10, for a
// caret its own position. Both ends are first cut to the block.
int32_t DTextBlock::GetActiveEnd(int32_t start, int32_t end, int32_t mode, bool* forward) const {
  const int32_t lo = std::clamp(std::min(start, end), start_, end_);
  const int32_t hi = std::clamp(std::max(start, end), start_, end_);
  const bool ahead = IsForwardMode(mode, DRange{start, end});
  if (forward != nullptr) *forward = ahead;
  return lo == hi ? lo : ahead ? hi - 1 : lo;
}

QRESULT DTextBlock::GetRangeX(int32_t lo, int32_t hi, DLineManager* scratch, int32_t* lo_x,
                              int32_t* hi_x) {
  QRESULT result = GetPositionX(lo, false, scratch, lo_x);
  // A range that ends where a line wraps ends behind the last character of the upper line, not at
  // the left edge of the next. A caret is not treated so.
  if (result == kOk) result = GetPositionX(hi, hi > lo, scratch, hi_x);
  return result;
}

QRESULT DTextBlock::GetCharHorizontalState(int32_t position, bool caret, DLineManager* scratch,
                                           int32_t* state) {
  // 0 is inside, 1 outside, 2 partly inside. A character is judged by its left edge, while a caret
  // is judged by its whole box, which can lie across the window's edge.
  const int32_t left = window_.content_x, right = window_.content_x + window_.width;
  int32_t x = 0;
  bool at_end = caret && caret_state_ != nullptr && caret_state_->at_line_end != 0;
  QRESULT result = GetPositionX(position, at_end, scratch, &x);
  if (result != kOk) return result;
  if (!caret) {
    *state = x >= left && x < right ? 0 : 1;
    return kOk;
  }
  int32_t box_left = 0, box_width = 0;
  GetCaretExtent(x, &box_left, &box_width);
  const int32_t box_right = box_left + box_width;
  *state = box_left >= left && box_right <= right ? 0 : box_right <= left || box_left >= right ? 1 : 2;
  return kOk;
}

// 0 is inside, 1 outside, 2 partly inside, and 3 a range on one line that fills the window from
// edge to edge, give or take a unit. A range over several lines is inside only when the whole
// width shows; else its first and last characters decide between 1 and 2.
QRESULT DTextBlock::GetRangeHorizontalState(int32_t lo, int32_t hi, DLineManager* scratch,
                                            int32_t* state) {
  if (lo == hi) return GetCharHorizontalState(lo, true, scratch, state);
  const int32_t left = window_.content_x, right = window_.content_x + window_.width;
  DLineInfo first{}, last{};
  QRESULT result = GetLineAt(lo, true, scratch, &first, nullptr);
  if (result == kOk) result = GetLineAt(hi - 1, true, scratch, &last, nullptr);
  if (result != kOk) return result;
  if (first.start == last.start) {
    int32_t lo_x = 0, hi_x = 0;
    result = GetRangeX(lo, hi, scratch, &lo_x, &hi_x);
    if (result != kOk) return result;
    const int32_t w = context_->canvases->Metrics().unit;
    if (lo_x >= left && hi_x <= right) *state = 0;
    else if (hi_x <= left || lo_x >= right) *state = 1;
    else if (lo_x <= left + w && hi_x >= right - w) *state = 3;
    else *state = 2;
    return kOk;
  }
  if (width_ <= window_.width && window_.content_x == 0) {
    *state = 0;
    return kOk;
  }
  int32_t first_state = 0, last_state = 0;
  result = GetCharHorizontalState(lo, false, scratch, &first_state);
  if (result == kOk) result = GetCharHorizontalState(hi - 1, false, scratch, &last_state);
  if (result != kOk) return result;
  *state = first_state == 1 && last_state == 1 ? 1 : 2;
  return kOk;
}

QRESULT DTextBlock::GetHorizontalVisibility(int32_t lo, int32_t hi, DLineManager* scratch,
                                            int32_t* state) {
  int32_t horizontal = 1;
  QRESULT result = GetRangeHorizontalState(lo, hi, scratch, &horizontal);
  if (result != kOk) return result;
  // Inside, outside, partly inside or wider than the window: visible, not, partly, partly.
  static constexpr int32_t kVisibility[] = {0, 2, 1, 1};
  *state = kVisibility[horizontal];
  return kOk;
}

QRESULT DTextBlock::CombineVisibility(int32_t lo, int32_t hi, int32_t vertical,
                                      int32_t horizontal, DLineManager* scratch,
                                      int32_t* visibility) {
  if (vertical == 1 && lo < hi && lines_->marker1() != kLineUnset &&
      lines_->marker2() != kLineUnset) {
    // Partly in the window vertically: the part on the first (or else the last) visible line
    // is what can be seen sideways.
    DLineInfo first{}, last{};
    QRESULT result = lines_->GetLine(lines_->marker1(), &first);
    if (result == kOk) result = lines_->GetLine(lines_->marker2(), &last);
    if (result != kOk) return result;
    // The part ends before the line's last character (its break or trailing space), whose
    // x is not the line's.
    int32_t from = lo, to = hi;
    if (lo < first.start) {
      from = first.start;
      to = std::min(hi, first.end - 1);
    } else if (hi > last.end) {
      from = std::max(lo, last.start);
      to = last.end - 1;
    }
    // For a range from 10 to 50 and a first visible line from 20 to 40 the part is 20 to 39. An
    // empty part, or one equal to the whole range, leaves the state found before.
    if (from < to && (from != lo || to != hi)) {
      result = GetHorizontalVisibility(from, to, scratch, &horizontal);
      if (result != kOk) return result;
    }
  }
  // Out of the window on either axis is not visible at all.
  *visibility = vertical == 0 && horizontal == 0 ? 0 : vertical == 2 || horizontal == 2 ? 2 : 1;
  return kOk;
}

QRESULT DTextBlock::GetSelectionVisibility(int32_t start, int32_t end, const DShowRequest*,
                                           int32_t, int32_t, int32_t* visibility) {
  if (visibility == nullptr) return viewErrBadArgument;
  // The range is cut to this block; one that lies wholly outside shrinks to a caret at the nearer
  // edge.
  int32_t lo = std::clamp(std::min(start, end), start_, end_);
  int32_t hi = std::clamp(std::max(start, end), start_, end_);
  int32_t vertical = 2;
  QRESULT result = GetSelectionVerticalState(lo, hi, &vertical);
  if (result != kOk) return result;
  *visibility = vertical;
  // The horizontal questions may need lines far from the window. They go into this table, so that
  // the window's own lines are not cleared for them.
  std::unique_ptr<DLineManager> scratch(new (std::nothrow) DLineManager());
  if (scratch == nullptr || scratch->Allocate() != kOk) return viewErrOutOfMemory;
  int32_t horizontal = 2;
  result = GetHorizontalVisibility(lo, hi, scratch.get(), &horizontal);
  if (result != kOk) return result;
  return CombineVisibility(lo, hi, vertical, horizontal, scratch.get(), visibility);
}

// Finds the sideways move that brings the active end into view. Kind 0 asks for the least move and
// gets 0 when the range shows; kinds 1 and 2 ask for a move to the right or to the left. The
// active end decides first; the rest of the range comes along if it fits and child_word is 0.
QRESULT DTextBlock::GetHorizontalScrollToShow(int32_t start, int32_t end,
                                              const DShowRequest* request,
                                              DHorizontalShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  answer->distance = 0;
  const int32_t x = window_.content_x, shown = window_.width;
  if (answer->width >= width_) {
    // The content fits the window: back to its left edge, or to either edge when asked.
    if (answer->kind == 2) answer->distance = -width_;
    else if (answer->kind == 1) answer->distance = width_;
    else answer->distance = x > 0 ? -x : shown < width_ ? width_ - shown : 0;
    return kOk;
  }
  std::unique_ptr<DLineManager> scratch(new (std::nothrow) DLineManager());
  if (scratch == nullptr || scratch->Allocate() != kOk) return viewErrOutOfMemory;
  int32_t lo = std::clamp(std::min(start, end), start_, end_);
  int32_t hi = std::clamp(std::max(start, end), start_, end_);
  const bool collapsed = lo == hi;
  QRESULT result = kOk;
  if (answer->kind == 0) {
    int32_t state = 2;
    result = GetHorizontalVisibility(lo, hi, scratch.get(), &state);
    if (result != kOk || state == 0) return result;
  }
  const int32_t u = std::max(context_->canvases->Metrics().unit, 1);
  bool forward = true;
  const int32_t active = GetActiveEnd(start, end, request->active_mode, &forward);
  int32_t extent_left = 0, extent_right = 0;
  // A caret kept at a line's end is shown there; the edge behind a line's last character
  // is that line's end.
  bool at_end = collapsed && caret_state_ != nullptr && caret_state_->at_line_end != 0;
  result = GetPositionX(active, at_end, scratch.get(), &extent_left);
  if (result == kOk && !collapsed)
    result = GetPositionX(active + 1, true, scratch.get(), &extent_right);
  if (result == kOk && !collapsed && extent_right == extent_left) {
    // A character of no width: the next shown position (going back, the last shown one)
    // gives the other edge.
    int32_t other = active;
    result = forward ? SkipHiddenForward(lo, &other) : SkipHiddenBackward(hi, &other);
    if (result == kOk && other != active) {
      int32_t x_other = 0;
      result = GetPositionX(other, forward, scratch.get(), &x_other);
      if (result == kOk && forward) extent_right = std::max(extent_right, x_other);
      if (result == kOk && !forward) extent_left = std::min(extent_left, x_other);
    }
  }
  if (result != kOk) return result;
  if (collapsed || extent_right <= extent_left) {
    // The caret's box, also for a character of no width.
    int32_t box_width = 0;
    GetCaretExtent(extent_left, &extent_left, &box_width);
    extent_right = extent_left + box_width;
  }
  int32_t range_left = extent_left, range_right = extent_right;
  if (!collapsed) {
    result = GetRangeX(lo, hi, scratch.get(), &range_left, &range_right);
    if (result != kOk) return result;
  }
  const int32_t span_left = x, span_right = x + shown;
  int32_t d = 0, direction = 0;
  if (answer->kind == 2 || (answer->kind == 0 && extent_left < span_left)) {
    d = std::min(0, extent_left - span_left);
    direction = -1;
  } else if (answer->kind == 1 || (answer->kind == 0 && extent_right > span_right)) {
    d = std::max(0, extent_right - span_right);
    direction = 1;
  }
  if (direction == 0) return kOk;
  if (collapsed) {
    // A caret gets 4 units of room beyond the edge. With a unit of 1, a window 0 to 100 and a box
    // from 110 to 112 the move is 12 and then 16.
    d += direction * 4 * u;
  } else if (request->child_word == 0) {
    // Going right, the move grows to bring in the range's right end but stops where its left end
    // would leave the window; going left is the mirror image. With a window 0 to 100 and a range
    // from 90 to 150 going forward it is 50, and a unit of margin comes on top.
    if (range_right - range_left <= shown) {
      // Both ends come in.
      if (direction > 0) d = std::min(std::max(d, range_right - span_right), range_left - span_left);
      else d = std::max(std::min(d, range_left - span_left), range_right - span_right);
    }
    d += direction * u;
  }
  // Not past the content's edges.
  d = std::clamp(d, -x, std::max(0, width_ - shown - x));
  // At the content's edge the move can be cut to 0. The answer is then 1 or -1, so that it still
  // gives the direction and differs from the 0 of having nothing to do.
  answer->distance = d != 0 ? d : direction;
  return kOk;
}

// Goes up from the bottom of the line holding the position until the distance is used up. With
// lines of 20 a distance of 50 ends 10 into the third line up and leaves 0; with just two lines
// there it ends at the first one's top and leaves 10 in distance for the caller.
QRESULT DTextBlock::WalkUpLines(int32_t position, int32_t* distance, int32_t* line_start,
                                int32_t* offset) {
  DLineInfo line{};
  QRESULT result = GetLineAt(position, true, nullptr, &line, nullptr);
  if (result != kOk) return result;
  int32_t remaining = *distance;
  for (;;) {
    if (remaining <= line.height) {
      *line_start = line.start;
      *offset = line.height - remaining;
      remaining = 0;
      break;
    }
    remaining -= line.height;
    DLineInfo previous = line;
    result = GetPrevLine(&previous, nullptr);
    if (result == viewErrNoLine) {
      *line_start = line.start;
      *offset = 0;
      break;
    }
    if (result != kOk) return result;
    line = previous;
  }
  *distance = remaining;
  return kOk;
}

QRESULT DTextBlock::WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) {
  if (remaining == nullptr || position == nullptr || offset == nullptr) return viewErrBadArgument;
  return WalkUpLines(end_, remaining, position, offset);
}

// Finds how far to scroll so that the active end's line shows, or a new place to start the view
// when that is too far. Kind 0 looks at the lines in the window first and takes the least move;
// without such lines kind 2 searches upwards and the other kinds downwards, as kinds 1 and 2 do at
// once. With may_jump set the search stops once the distance passes the room.
QRESULT DTextBlock::GetVerticalScrollToShow(int32_t start, int32_t end,
                                            const DShowRequest* request, DShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  int32_t lo = std::clamp(std::min(start, end), start_, end_);
  int32_t hi = std::clamp(std::max(start, end), start_, end_);
  const bool collapsed = lo == hi;
  answer->first_position = answer->first_offset = kViewUnset;
  int32_t state = 2;
  QRESULT result = GetSelectionVerticalState(lo, hi, &state);
  if (result != kOk) return result;
  if (answer->kind == 0 && state == 0) {
    answer->distance = 0;
    return kOk;
  }
  const int32_t active = GetActiveEnd(start, end, request->active_mode, nullptr);
  const int64_t limit = answer->may_jump != 0 ? answer->room : INT64_MAX;
  int64_t distance = 0;
  bool found = false;
  // Lines are added to the distance until the active end's line: walking up it ends at that
  // line's top at the window top, walking down at its bottom at the window bottom.
  auto walk = [&](DLineInfo line, int64_t d, bool up) -> QRESULT {
    // d is the move that would bring the current line to the window's edge, so it is checked
    // before the step and changes by the next line's height after it. Leaving the loop without
    // found means too far or out of text, and a new place is worked out instead.
    for (;;) {
      if (std::abs(d) > limit) return kOk;
      if (CompareWithLine(active, collapsed, line) == 0) {
        found = true;
        distance = d;
        return kOk;
      }
      DLineInfo next = line;
      QRESULT moved = up ? GetPrevLine(&next, nullptr) : GetNextLine(&next, nullptr);
      if (moved == viewErrNoLine) return kOk;
      if (moved != kOk) return moved;
      line = next;
      d += up ? -line.height : line.height;
    }
  };
  const int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  DLineInfo line{};
  if (answer->kind == 0 && lines_->marker1() != kLineUnset && lines_->marker2() != kLineUnset) {
    int32_t y = -first_offset;
    int32_t bottom_y = 0;
    DLineInfo first{}, last{};
    for (int32_t k = lines_->marker1(); k <= lines_->marker2() && result == kOk; ++k) {
      result = lines_->GetLine(k, &line);
      if (result != kOk) break;
      if (k == lines_->marker1()) first = line;
      last = line;
      if (!found && CompareWithLine(active, collapsed, line) == 0) {
        // The active end shows in a line of the window: the least move that shows it whole.
        found = true;
        // A line cut by the top needs its own negative y; one cut by the bottom needs the part
        // below. With a window of 100 and a line of 20 at 90 the move is 10.
        distance = y < 0 ? y : y + line.height > window_.height ? y + line.height - window_.height : 0;
      }
      y += line.height;
      bottom_y = y;
    }
    if (result != kOk) return result;
    if (!found) {
      if (CompareWithLine(active, collapsed, first) < 0) {
        result = walk(first, -first_offset, true);
      } else {
        result = walk(last, bottom_y - window_.height, false);
      }
    }
  } else {
    int32_t position = window_.first_position;
    bool from_end = position == kViewUnset;
    result = GetLineAt(from_end ? end_ : position, true, nullptr, &line, nullptr);
    if (result == kOk) {
      if (answer->kind == 2) {
        // The top of the window: above the first line's shown part, or the block's end.
        int32_t d = from_end ? -line.height : -first_offset;
        result = walk(line, d, true);
      } else {
        // This is the move that would put the line's bottom at the window's bottom. With a window
        // of 100 and a line of 20 it starts at -80 and reaches 0 four such lines further down.
        result = walk(line, line.height - first_offset - window_.height, false);
      }
    }
  }
  if (result != kOk) return result;
  // A line of the window taller than the room is shown from a new place too.
  if (found && std::abs(distance) <= limit) {
    answer->distance = static_cast<int32_t>(distance);
    return kOk;
  }
  return GetVerticalScrollForRange(lo, hi, active, request->active_mode, answer);
}

QRESULT DTextBlock::GetVerticalScrollForRange(int32_t lo, int32_t hi, int32_t active, int32_t mode,
                                              DShowAnswer* answer) {
  // Too far to walk: a new place to show the active end from.
  const bool collapsed = lo == hi;
  // An unset distance tells the caller to take the first position and offset below as the new top.
  answer->distance = kViewUnset;
  answer->walk_up = 0;
  // A caret kept at a line's end stands on that line.
  bool at_end = caret_state_ != nullptr && caret_state_->at_line_end != 0;
  DLineInfo active_line{};
  QRESULT result = GetLineAt(collapsed && at_end && active > start_ ? active - 1 : active, true, nullptr,
                     &active_line, nullptr);
  if (result != kOk) return result;
  int32_t fits = kViewUnset;
  result = MeasureLines(lo, hi, answer->height, &fits);
  if (result != kOk) return result;
  if (fits != kViewUnset && (mode == 0 || mode == 1)) {
    // The window reaches down to the range's last line, so both ends show.
    int32_t remaining = answer->height;
    result = WalkUpLines(collapsed ? active_line.start : hi - 1, &remaining,
                         &answer->first_position, &answer->first_offset);
    // What this block could not fill above the range is passed on as walk_up.
    if (result == kOk) answer->walk_up = remaining;
    return result;
  }
  answer->first_position = active_line.start;
  // A line taller than the window is shown from its lower part: 130 high in a window of 100 starts
  // at offset 30.
  answer->first_offset = active_line.height > answer->height ? active_line.height - answer->height : 0;
  return kOk;
}

// ---- Stylus, keys and caret.

namespace {

// What FindLinkField answers when no field of the kind is found.
constexpr uint32_t kNoLinkField = 0x7FFE7FFE;

// Document states in which the stylus only places the caret.
bool SelectingState(const DViewContext* context) {
  if (context->state == nullptr) return true;
  uint32_t mode = context->state->GetMode();
  return mode != 0 && mode != 4;
}

}  // namespace

// The pair keeps its order, anchor first and active end second, so a selection made backwards has
// the larger number first.
QRESULT DTextBlock::SetSelection(int32_t anchor, int32_t active, uint32_t mode) {
  DSelectionPair pair{static_cast<uint32_t>(anchor), static_cast<uint32_t>(active)};
  return context_->selection_changer->ChangeSelection(story_, 1, &pair, mode, kViewUnset,
                                                      kViewUnset);
}

QRESULT DTextBlock::GetLineAtY(int32_t y, DLineInfo* line) {
  if (lines_->marker1() == kLineUnset || lines_->marker2() == kLineUnset) return viewErrNoLine;
  // The first line starts above the window by its hidden part. Line bounds are half open, so a y
  // on the border of two lines belongs to the lower one.
  int32_t top = window_.y - (window_.first_offset == kViewUnset ? 0 : window_.first_offset);
  for (int32_t index = lines_->marker1(); index <= lines_->marker2(); ++index) {
    QRESULT result = lines_->GetLine(index, line);
    if (result != kOk) return result;
    if (y >= top && y < top + line->height) return kOk;
    top += line->height;
  }
  return viewErrNoLine;
}

// Finds the position and the object under a point. The outputs are first set to nothing found, and
// a point above or below the visible lines returns kOk with kViewUnset, so callers must test the
// position and not just the result.
QRESULT DTextBlock::HitTest(const QPoint* point, int32_t rounding, int32_t* position,
                            int32_t* object_position, uint32_t* object_kind, uint8_t* at_line_end) {
  if (point == nullptr || position == nullptr || object_position == nullptr ||
      object_kind == nullptr || at_line_end == nullptr) {
    return viewErrBadArgument;
  }
  *position = *object_position = kViewUnset;
  *object_kind = 0;
  *at_line_end = 0;
  DLineInfo line{};
  if (GetLineAtY(point->y, &line) != kOk) return kOk;
  request_.start = line.start;
  request_.limit = end_;
  int32_t located = kViewUnset;
  int32_t x = point->x - window_.x + window_.content_x;
  // The engine writes the x of the position it found back into x, so the point's own x is kept for
  // the comparison below.
  const int32_t content_x = x;
  QRESULT result = engine()->LocatePosition(&request_, &located, &x, rounding != 0, nullptr,
                                            nullptr, object_kind, object_position);
  if (result != kOk) return result;
  // Without rounding the position is the one before the character under the point.
  if (rounding == 0 && x > content_x && located > line.start) --located;
  *position = std::clamp(located, line.start, line.end);
  *at_line_end = *position == line.end && line.end > line.start ? 1 : 0;
  return kOk;
}

QRESULT DTextBlock::GetWordRange(int32_t position, int32_t* start, int32_t* end) {
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetWordRange(story_, static_cast<uint32_t>(position), 0, &s, &e);
  if (result != kOk) return result;
  *start = std::clamp(static_cast<int32_t>(s), start_, end_);
  *end = std::clamp(static_cast<int32_t>(e), start_, end_);
  return kOk;
}

QRESULT DTextBlock::GetParagraphRange(int32_t position, int32_t* start, int32_t* end) {
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetParagraphAt(story_, static_cast<uint32_t>(position), &s, &e,
                                                   nullptr);
  if (result != kOk) return result;
  *start = std::clamp(static_cast<int32_t>(s), start_, end_);
  *end = std::clamp(static_cast<int32_t>(e), start_, end_);
  return kOk;
}

// Widens a position to the gesture's unit: 0 leaves it, 1 takes the word, 2 the paragraph. Before
// the anchor of a running gesture the ends come back swapped, so that end is the far one: with the
// anchor at 20, a hit in the word 10 to 15 gives start 15 and end 10.
QRESULT DTextBlock::GetSelectionUnitRange(int32_t position, bool trailing, int32_t* start,
                                          int32_t* end) {
  int32_t unit = caret_state_->unit;
  bool backwards = caret_state_->gesture_x != kViewUnset &&
                   caret_state_->anchor_start != kViewUnset &&
                   position < caret_state_->anchor_start;
  auto unit_range = [&](int32_t at, int32_t* s, int32_t* e) -> QRESULT {
    if (unit == 1) return GetWordRange(at, s, e);
    if (unit == 2) return GetParagraphRange(std::min(at, end_ - 1), s, e);
    *s = *e = at;
    return kOk;
  };
  QRESULT result = unit_range(position, start, end);
  if (result != kOk) return result;
  // A hit behind a line's last character belongs to the unit that ends there.
  if (unit != 0 && position == *start && trailing && !backwards && position > start_) {
    result = unit_range(position - 1, start, end);
    if (result != kOk) return result;
  }
  if (backwards) std::swap(*start, *end);
  return kOk;
}

// Starts a gesture: finds the position, sets the selection to the unit of the tap count, and
// records the anchor for OnPointerDrag. One tap places a caret, two take the word, more take the
// paragraph; in states that do not select, the unit stays 0. Buttons other than 0 are reported as
// handled and do nothing.
QRESULT DTextBlock::OnPointerDown(uint32_t button, int32_t taps, int32_t modifiers,
                                  const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = true;
  if (button != 0) return kOk;
  int32_t position = 0, object_position = 0;
  uint32_t kind = 0;
  uint8_t at_line_end = 0;
  QRESULT result = HitTest(point, 0, &position, &object_position, &kind, &at_line_end);
  if (result != kOk) return result;
  // Remembered for OnPointerUp, which follows an object only when the stylus is lifted on the one
  // it went down on.
  pressed_position_ = kind != 0 ? object_position : kViewUnset;
  if (position == kViewUnset) return kOk;
  int32_t unit = !SelectingState(context_) || taps <= 1 ? 0 : taps == 2 ? 1 : 2;
  caret_state_->unit = unit;
  // Cleared before the unit is worked out, as GetSelectionUnitRange would otherwise measure
  // against the anchor of the gesture before.
  caret_state_->gesture_x = kViewUnset;
  int32_t lo = position, hi = position;
  bool in_contents = false;
  if (kind == 7 && (modifiers & 4) == 0) {
    DLinkTarget target;
    result = GetLinkTargetAt(pressed_position_, &target, &in_contents);
    if (result != kOk) return result;
  }
  if (in_contents) {
    // An entry of a table of contents is selected whole.
    uint32_t s = 0, e = 0;
    result = context_->model->GetParagraphAt(story_, static_cast<uint32_t>(pressed_position_), &s,
                                             &e, nullptr);
    lo = static_cast<int32_t>(s);
    hi = static_cast<int32_t>(e);
  } else {
    result = GetSelectionUnitRange(position, false, &lo, &hi);
    if ((modifiers & 4) != 0) hi = lo;
  }
  if (result != kOk) return result;
  // The anchor and the gesture's x are written after the selection has changed; on a failure
  // gesture_x stays unset and no gesture is running.
  result = SetSelection(lo, hi, 1);
  if (result != kOk) return result;
  caret_state_->anchor_start = std::min(lo, hi);
  caret_state_->anchor_end = std::max(lo, hi);
  caret_state_->at_line_end = at_line_end;
  caret_state_->tap_snap = in_contents ? 1 : 0;
  caret_state_->level = level_;
  // Content x plus left_, the same measure in which OnPointerDrag compares.
  caret_state_->gesture_x = point->x - window_.x + left_ + window_.content_x;
  return kOk;
}

QRESULT DTextBlock::OnPointerUp(uint32_t button, int32_t, int32_t modifiers, const QPoint* point,
                                bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = button == 0;
  if (button != 0) return kOk;
  int32_t position = 0, object_position = 0;
  uint32_t kind = 0;
  uint8_t at_line_end = 0;
  int32_t pressed = pressed_position_;
  // Taken out before the hit test, so that no path leaves it behind for the next tap.
  pressed_position_ = kViewUnset;
  QRESULT result = HitTest(point, 0, &position, &object_position, &kind, &at_line_end);
  if (result != kOk) return result;
  // Lifting the stylus on the object it went down on follows it.
  if (object_position != kViewUnset && object_position == pressed && kind != 0 &&
      (modifiers & 4) == 0) {
    result = ActivateObject(kind, object_position);
    if (result != kOk) return result;
  }
  // While gesture_x is set and caret_refresh is 0, ShowCaret does not place the caret; lifting the
  // stylus places it here.
  if (context_->canvases->Metrics().caret_refresh != 0) return kOk;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  if (count == 1 && pairs != nullptr && pairs[0] == pairs[1]) {
    return PlaceCaret(static_cast<int32_t>(pairs[0]));
  }
  return kOk;
}

// For a stylus outside the window: posts a scroll towards it and answers the position on the
// nearest visible line, so that the selection grows while the view moves. The vertical step brings
// in first the hidden rest of the edge line, then the next line, or takes the plain step when
// there is none.
QRESULT DTextBlock::DragOutside(const QPoint* point, int32_t* position) {
  *position = kViewUnset;
  int32_t step = std::max(context_->canvases->Metrics().line_step, 1);
  int32_t vertical = 0;
  int32_t horizontal = 0;
  if (point->x < window_.x) horizontal = -step;
  if (point->x >= window_.x + window_.width) horizontal = step;
  DLineInfo edge{};
  bool have = false;
  if (lines_->marker1() != kLineUnset && lines_->marker2() != kLineUnset) {
    if (point->y < window_.y) {
      have = lines_->GetLine(lines_->marker1(), &edge) == kOk;
      int32_t hidden = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
      DLineInfo above = edge;
      vertical = -(hidden > 0 ? hidden : GetPrevLine(&above, nullptr) == kOk ? above.height : step);
    } else if (point->y >= window_.y + window_.height) {
      have = lines_->GetLine(lines_->marker2(), &edge) == kOk;
      int32_t shown = 0;
      DLineInfo walk{};
      for (int32_t k = lines_->marker1(); k <= lines_->marker2(); ++k) {
        if (lines_->GetLine(k, &walk) == kOk) shown += walk.height;
      }
      shown -= window_.first_offset == kViewUnset ? 0 : window_.first_offset;
      DLineInfo below = edge;
      // Height of the visible lines less the window's: 110 against 100 leaves 10 of the last line
      // to bring in.
      int32_t cut = shown - window_.height;
      vertical = cut > 0 ? cut : GetNextLine(&below, nullptr) == kOk ? below.height : step;
    } else {
      QPoint inside = *point;
      ClampPointToBlock(&inside, this, nullptr);
      have = GetLineAtY(inside.y, &edge) == kOk;
    }
  }
  if (std::abs(vertical) > 2 * step) vertical = vertical < 0 ? -step : step;
  if (have) {
    request_.start = edge.start;
    request_.limit = end_;
    int32_t located = kViewUnset;
    int32_t x = std::clamp(point->x, window_.x, window_.x + std::max(window_.width - 1, 0)) -
                window_.x + window_.content_x;
    QRESULT result = engine()->LocatePosition(&request_, &located, &x, true, nullptr, nullptr,
                                              nullptr, nullptr);
    if (result != kOk) return result;
    *position = std::clamp(located, edge.start, edge.end);
  }
  return PostDragScroll(*point, horizontal, vertical);
}

// Extends the selection from the gesture's anchor to the stylus. Outside the window DragOutside
// finds the position and scrolls; inside, HitTest finds it with rounding. The unit of the tap is
// kept, so a drag after two taps goes word by word.
QRESULT DTextBlock::OnPointerDrag(uint32_t button, int32_t, int32_t, const QPoint* point,
                                  bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = button == 0;
  if (button != 0) return kOk;
  int32_t position = kViewUnset, object_position = 0;
  uint32_t kind = 0;
  uint8_t trailing = 0;
  QRESULT result = kOk;
  const bool outside = IsPointOutside(*point);
  QPoint inside = *point;
  if (outside) {
    result = DragOutside(point, &position);
  } else {
    ClampPointToBlock(&inside, this, nullptr);
    result = HitTest(&inside, 1, &position, &object_position, &kind, &trailing);
  }
  if (result != kOk) return result;
  if (!SelectingState(context_) || position == kViewUnset) return kOk;
  int32_t anchor_start = caret_state_->anchor_start;
  int32_t anchor_end = caret_state_->anchor_end;
  bool anchor_here = anchor_start != kViewUnset && anchor_start >= start_ && anchor_start < end_;
  // On the anchor's own line, left of where the stylus went down, the character under the
  // stylus is not taken yet: the position is the hit's without rounding.
  DLineInfo under{}, anchor_line{};
  if (anchor_here && !outside && caret_state_->gesture_x != kViewUnset &&
      GetLineAtY(inside.y, &under) == kOk &&
      GetLineAt(anchor_start, false, nullptr, &anchor_line, nullptr) == kOk &&
      under.start == anchor_line.start) {
    int32_t exact = kViewUnset, exact_object = 0, x = 0;
    uint32_t exact_kind = 0;
    uint8_t exact_trailing = 0;
    result = HitTest(&inside, 0, &exact, &exact_object, &exact_kind, &exact_trailing);
    if (result == kOk && exact != kViewUnset && exact != position)
      result = GetPositionX(exact, exact_trailing != 0, nullptr, &x);
    if (result != kOk) return result;
    if (exact != kViewUnset && exact != position && x + left_ < caret_state_->gesture_x) {
      position = exact;
      trailing = 0;
    }
  }
  int32_t from = anchor_start;
  if (!anchor_here) {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    result = context_->model->GetSelection(story_, &count, &pairs);
    if (result != kOk) return result;
    if (count == 0 || pairs == nullptr) return kOk;
    from = static_cast<int32_t>(pairs[2 * count - 1]);
  }
  int32_t unit_start = position, unit_end = position;
  result = GetSelectionUnitRange(position, trailing != 0, &unit_start, &unit_end);
  if (result != kOk) return result;
  int32_t to = unit_end;
  if (anchor_here) {
    // The anchor's own unit stays selected on both sides. With the word 20 to 24 as anchor, a drag
    // to the word 30 to 35 selects 20 to 35, and one back to the word 10 to 15 selects from 24 to
    // 10.
    if (to >= anchor_start) {
      to = std::max(to, anchor_end);
    } else {
      from = anchor_end;
    }
  }
  return SetSelection(from, to, 1);
}

QRESULT DTextBlock::GetAnchor(int32_t* position, DViewBlock*) {
  if (position == nullptr) return viewErrBadArgument;
  *position = caret_state_->anchor_start;
  return kOk;
}

// The column is kept with left_ added, so that a block with another left edge can use it; readers
// take their own left_ off again. Without a line the middle of the block serves.
QRESULT DTextBlock::SetDesiredX(int32_t position, bool at_line_end) {
  int32_t x = 0;
  QRESULT result = GetPositionX(std::clamp(position, start_, end_), at_line_end, nullptr, &x);
  if (result == viewErrNoLine) {
    caret_state_->column_second = left_ + width_ / 2;
    return kOk;
  }
  if (result != kOk) return result;
  caret_state_->column_second = left_ + x;
  return kOk;
}

QRESULT DTextBlock::LocateAtX(const DLineInfo& line, int32_t x, int32_t* position) {
  request_.start = line.start;
  request_.limit = end_;
  int32_t located = kViewUnset;
  QRESULT result = engine()->LocatePosition(&request_, &located, &x, false, nullptr, nullptr,
                                            nullptr, nullptr);
  if (result != kOk) return result;
  *position = std::clamp(located, line.start, line.end);
  return kOk;
}

// ---- Hidden text.

QRESULT DTextBlock::CacheVisibilitySpan(int32_t position) {
  // The span of the last question is kept and answers for positions inside it. It must be dropped
  // when the text changes and moved when the block moves; OnDataChange and ShiftPositions do that.
  if (position >= span_start_ && position < span_end_) return kOk;
  const int32_t at = position >= end_ && position > start_ ? position - 1 : position;
  uint32_t s = 0, e = 0, shown = 0, reasons = 0;
  QRESULT result = context_->model->GetVisibilityAt(story_, static_cast<uint32_t>(std::max(at, 0)),
                                                    &s, &e, &shown, &reasons);
  if (result != kOk) return result;
  span_start_ = static_cast<int32_t>(s);
  span_end_ = std::max(static_cast<int32_t>(e), at + 1);
  // Plain text is shown and outside fields; a field's result and hidden text are not.
  span_plain_ = shown != 0 && (reasons & 2) == 0 ? 1 : 0;
  return kOk;
}

// Keeps a caret from stopping inside hidden text or a field's result: a position in such a span
// goes to its start or its end. In a span from 30 to 40, 35 becomes 30 going back and 40 going
// forward, while 30 itself stays.
QRESULT DTextBlock::SnapToSpan(int32_t* position, bool to_start) {
  if (position == nullptr) return viewErrBadArgument;
  if (*position >= end_) return kOk;
  QRESULT result = CacheVisibilitySpan(*position);
  if (result != kOk || span_plain_ != 0 || *position == span_start_) return result;
  *position = to_start ? std::max(span_start_, start_) : std::min(span_end_, end_);
  return kOk;
}

QRESULT DTextBlock::GetHiddenStretch(int32_t position, int32_t limit, bool forward,
                                     int32_t* edge) {
  // Forward: the first shown character at or after the position; back: the end of the last
  // shown character before it.
  int32_t at = position;
  // Takes one run of the model per round, moving on by at least one character so that the loop
  // ends. With text hidden from 10 to 20, going forward from 10 gives 20 and going back from 20
  // gives 10.
  while (forward ? at < limit : at > limit) {
    uint32_t s = 0, e = 0, shown = 0, reasons = 0;
    const uint32_t probe = static_cast<uint32_t>(forward ? at : at - 1);
    QRESULT result = context_->model->GetVisibilityAt(story_, probe, &s, &e, &shown, &reasons);
    if (result != kOk) return result;
    if (shown != 0) break;
    at = forward ? std::max(static_cast<int32_t>(e), at + 1) : std::min(static_cast<int32_t>(s), at - 1);
  }
  *edge = forward ? std::min(at, limit) : std::max(at, limit);
  return kOk;
}

QRESULT DTextBlock::IsRangeHidden(int32_t from, int32_t to, bool* hidden) {
  if (hidden == nullptr) return viewErrBadArgument;
  if (from > to) std::swap(from, to);
  // Nothing is not hidden text: an empty range hides nothing.
  int32_t edge = from;
  QRESULT result = from < to ? GetHiddenStretch(from, to, true, &edge) : kOk;
  *hidden = result == kOk && from < to && edge >= to;
  return result;
}

// At the block's edge the caret normally passes to the neighbouring block. If the rest of the
// story on that side is hidden there is nowhere to go: moved stays true and the caret stops here,
// at the block's start when going back. An empty rest does not count as hidden, so at the story's
// own edge moved is false.
QRESULT DTextBlock::StopBeforeHiddenEdge(DCaretMove* move, bool forward) {
  uint32_t story_start = 0, story_end = 0;
  QRESULT result = context_->model->GetStoryRange(story_, &story_start, &story_end);
  if (result != kOk) return result;
  bool hidden = false;
  result = forward ? IsRangeHidden(end_, static_cast<int32_t>(story_end), &hidden)
                   : IsRangeHidden(static_cast<int32_t>(story_start), start_, &hidden);
  if (result != kOk) return result;
  move->moved = hidden;
  if (hidden && !forward) {
    move->active = start_;
    move->at_line_end = 0;
  }
  return kOk;
}

// Tells whether a caret has come to a last line with nothing visible on it, inside a hidden or
// field span that runs on past the block. MoveRight then goes on instead of stopping on that line.
QRESULT DTextBlock::IsAtHiddenTail(const DCaretMove& move, bool* tail) {
  *tail = false;
  if (move.lo != move.hi) return kOk;
  QRESULT result = CacheVisibilitySpan(move.active);
  if (result != kOk || span_plain_ != 0 || span_end_ <= end_) return result;
  DLineInfo line{};
  result = GetLineAt(std::min(move.active, end_ - 1), false, nullptr, &line, nullptr);
  if (result != kOk || line.end < end_) return result == viewErrNoLine ? kOk : result;
  return IsRangeHidden(line.start, line.end, tail);
}

// Starts behind the position: with text hidden from 10 to 20, 9 gives 20. The backward twin gives
// the last shown character itself, so 20 gives 9, and neither leaves the block.
QRESULT DTextBlock::SkipHiddenForward(int32_t position, int32_t* next) {
  int32_t edge = position;
  QRESULT result = GetHiddenStretch(position + 1, end_, true, &edge);
  *next = edge;
  return result;
}

QRESULT DTextBlock::SkipHiddenBackward(int32_t position, int32_t* previous) {
  int32_t edge = position;
  QRESULT result = GetHiddenStretch(position, start_, false, &edge);
  *previous = std::max(start_, edge - 1);
  return result;
}

// Lays the window's old lines out again after the table was cleared. The first position must be a
// line's start, and the markers then cover the whole table.
QRESULT DTextBlock::RestoreLineWindow(int32_t from, int32_t to) {
  lines_->Clear();
  QRESULT result = LayoutLines(from, to, 1, nullptr);
  if (result != kOk || lines_->Count() == 0) return result;
  lines_->SetMarkers(0, static_cast<int32_t>(lines_->Count()) - 1);
  return kOk;
}

// One step back, by character or word. A selection that is not being extended just collapses to
// its start. Leaving the block is reported with moved false, and the active end is not touched
// then.
QRESULT DTextBlock::MoveLeft(DCaretMove* move) {
  if (!move->extend && move->lo != move->hi) {
    move->active = move->lo;
    return kOk;
  }
  const int32_t from = move->active;
  int32_t at = from;
  // A step that passed only hidden text is taken again.
  for (bool hidden = true; hidden;) {
    // With a caret at 20 behind text hidden from 10 to 20, the first round goes to 19 and snaps to
    // 10; that passed nothing visible, so a second round goes to 9.
    --at;
    if (at < start_) break;
    if (move->by_word) {
      int32_t s = 0, e = 0;
      QRESULT result = GetWordRange(at, &s, &e);
      if (result != kOk) return result;
      at = s;
    }
    QRESULT result = SnapToSpan(&at, true);
    if (result == kOk) result = IsRangeHidden(at, from, &hidden);
    if (result != kOk) return result;
  }
  if (at < start_) {
    move->moved = false;
    return kOk;
  }
  move->active = at;
  return kOk;
}

// The mirror of MoveLeft, with two additions: it does not stop on a hidden last line, and an
// extended move may stop at the block's end itself, where a plain move goes over to the next
// block.
QRESULT DTextBlock::MoveRight(DCaretMove* move) {
  if (!move->extend && move->lo != move->hi) {
    move->active = move->hi;
    return kOk;
  }
  const int32_t from = move->active;
  // From the block's end itself (an extended move stops there) the step leaves the block.
  int32_t at = from < end_ ? from : from + 1;
  for (bool hidden = true; hidden && at < end_;) {
    int32_t next = at + 1;
    if (move->by_word && at < end_) {
      int32_t s = 0, e = 0;
      QRESULT result = GetWordRange(at, &s, &e);
      if (result != kOk) return result;
      next = std::max(e, at + 1);
    }
    at = next;
    QRESULT result = SnapToSpan(&at, false);
    if (result == kOk) result = IsRangeHidden(from, at, &hidden);
    if (result == kOk && !hidden) {
      // Tried on a copy as a plain caret, since IsAtHiddenTail answers false for a range.
      DCaretMove probe = *move;
      probe.active = at;
      probe.lo = probe.hi = at;
      result = IsAtHiddenTail(probe, &hidden);
    }
    if (result != kOk) return result;
  }
  // The block's end is the next block's start: the manager carries the caret on, unless all
  // that follows is hidden.
  if (at >= end_ && !(move->extend && at == end_)) {
    bool hidden = false;
    QRESULT result = IsRangeHidden(from, end_, &hidden);
    if (result != kOk) return result;
    if (!hidden) {
      move->moved = false;
      return kOk;
    }
    return StopBeforeHiddenEdge(move, true);
  }
  move->active = at;
  return kOk;
}

QRESULT DTextBlock::MoveUp(DCaretMove* move) { return MoveVertically(move, false); }

QRESULT DTextBlock::MoveDown(DCaretMove* move) { return MoveVertically(move, true); }

// Up and down aim at column_second, the x where the run of vertical moves began. It is set on the
// first of them and cleared in MoveCaret by sideways and line moves, so passing over a short line
// does not lose the column.
QRESULT DTextBlock::MoveVertically(DCaretMove* move, bool down) {
  if (caret_state_->column_second == kViewUnset) {
    QRESULT result = SetDesiredX(move->active, move->at_line_end != 0);
    if (result != kOk) return result;
  }
  if (move->by_word) {
    int32_t s = 0, e = 0;
    // Going up looks at the character before the caret, so a caret at a paragraph's start finds
    // the paragraph above.
    int32_t at = std::clamp(down ? move->active : move->active - 1, start_, end_ - 1);
    QRESULT result = GetParagraphRange(at, &s, &e);
    if (result != kOk) return result;
    if (down) {
      // The end of the paragraph is the caret before its mark; from there, the next one's.
      int32_t target = e - 1;
      // With paragraphs 0 to 20 and 20 to 35, a caret at 5 goes to 19, and from 19 to 34.
      if (target <= move->active && e < end_) {
        result = GetParagraphRange(e, &s, &e);
        if (result != kOk) return result;
        target = e - 1;
      }
      if (target <= move->active) {
        move->moved = false;
        return kOk;
      }
      move->active = target;
    } else {
      if (s >= move->active && s > start_) {
        result = GetParagraphRange(s - 1, &s, &e);
        if (result != kOk) return result;
      }
      if (s >= move->active) {
        move->moved = false;
        return kOk;
      }
      move->active = s;
    }
    move->at_line_end = 0;
    return kOk;
  }
  DLineInfo line{};
  QRESULT result = GetActiveLine(*move, &line);
  if (result != kOk) return result;
  result = down ? GetNextLine(&line, nullptr) : GetPrevLine(&line, nullptr);
  if (result == viewErrNoLine) {
    uint32_t story_start = 0, story_end = 0;
    result = context_->model->GetStoryRange(story_, &story_start, &story_end);
    if (result != kOk) return result;
    // Down on the story's last line (or before a hidden rest) goes to its last position; Up
    // on the first line behind a hidden start goes to the block's first; otherwise the
    // neighbouring block takes the move.
    if (!down) return StopBeforeHiddenEdge(move, false);
    bool hidden = end_ >= static_cast<int32_t>(story_end);
    if (!hidden) result = IsRangeHidden(end_, static_cast<int32_t>(story_end), &hidden);
    if (result != kOk) return result;
    if (hidden && move->active < end_ - 1) {
      move->active = end_ - 1;
      move->at_line_end = 0;
      return kOk;
    }
    move->moved = false;
    return kOk;
  }
  if (result != kOk) return result;
  int32_t at = 0;
  result = LocateAtX(line, caret_state_->column_second - left_, &at);
  if (result != kOk) return result;
  move->active = std::min(at, end_ - 1);
  // Landing behind the last character of a wrapped line keeps the caret on that line rather than
  // at the start of the next.
  move->at_line_end = at == line.end && line.end < end_ && at > line.start ? 1 : 0;
  return kOk;
}

QRESULT DTextBlock::GetActiveLine(const DCaretMove& move, DLineInfo* line) {
  // A caret kept at a line's end stands on the upper line.
  int32_t on = move.at_line_end != 0 && move.active > start_ ? move.active - 1 : move.active;
  return GetLineAt(on, true, nullptr, line, nullptr);
}

QRESULT DTextBlock::MoveToLineStart(DCaretMove* move) {
  DLineInfo line{};
  QRESULT result = GetActiveLine(*move, &line);
  if (result != kOk) return result;
  move->active = line.start;
  move->at_line_end = 0;
  return kOk;
}

QRESULT DTextBlock::MoveToLineEnd(DCaretMove* move) {
  DLineInfo line{};
  QRESULT result = GetActiveLine(*move, &line);
  if (result != kOk) return result;
  int32_t at = line.end;
  move->at_line_end = 1;
  if (!move->extend && at > start_) {
    uint32_t s = 0, e = 0;
    result = context_->model->GetParagraphAt(story_, static_cast<uint32_t>(at - 1), &s, &e, nullptr);
    if (result != kOk) return result;
    // A line that ends with its paragraph's mark keeps the caret before the mark.
    if (at >= end_ || static_cast<int32_t>(e) == at) {
      --at;
      move->at_line_end = 0;
    }
  }
  move->active = at;
  return kOk;
}

// The active end lies outside this block, and the key says whether the caret may come in: from
// above by Right, to the start, or by Down; from below by Up. Down and Up land on the nearest line
// at the kept column, or at that line's start if none is kept. Other keys leave the block with
// moved false.
QRESULT DTextBlock::EnterFromNeighbour(DCaretMove* move, int32_t key, bool from_above) {
  move->at_line_end = 0;
  if (from_above && key == kEdgeRight) {
    move->active = start_;
    return kOk;
  }
  if ((from_above && key != kEdgeBottom) || (!from_above && key != kEdgeTop)) {
    move->moved = false;
    return kOk;
  }
  DLineInfo line{};
  QRESULT result = GetLineAt(from_above ? start_ : end_ - 1, false, nullptr, &line, nullptr);
  if (result == kOk && caret_state_->column_second == kViewUnset)
    result = SetDesiredX(line.start, false);
  int32_t at = 0;
  if (result == kOk) result = LocateAtX(line, caret_state_->column_second - left_, &at);
  if (result == kOk) move->active = std::min(at, end_ - 1);
  return result;
}

// Takes the selection, moves its active end by the key within this block, and writes the new
// selection back. done stays false when the move leaves the block, so that a neighbour can take
// it. Bit 0 of the flags extends; bit 1 moves by word or, for Up and Down, by paragraph.
QRESULT DTextBlock::MoveCaret(int32_t key, uint32_t flags, bool* done, int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  if (key < kEdgeTop || key > kMoveLineEnd) return viewErrBadArgument;
  DRange range{0, 0};
  QRESULT result = DViewBlock::GetSelectionEdge(key, flags, &range, nullptr);
  if (result != kOk) return result;
  DCaretMove move{};
  move.extend = (flags & 1) != 0;
  move.by_word = (flags & 2) != 0;
  move.lo = std::min(range.first, range.second);
  move.hi = std::max(range.first, range.second);
  move.at_line_end = caret_state_->at_line_end;
  if (move.extend) {
    move.active = range.second;
  } else if (move.lo != move.hi) {
    bool backward = key == kEdgeTop || key == kEdgeLeft || key == kMoveLineStart;
    // A plain move from a range starts at its near end in the key's direction; going forward that
    // is the last character, 19 for a range 10 to 20. MoveLeft and MoveRight then collapse to lo
    // or hi themselves.
    move.active = backward ? move.lo : std::min(move.hi, end_) - (move.hi > move.lo ? 1 : 0);
    move.at_line_end = 0;
  } else {
    move.active = move.lo;
  }
  move.moved = true;
  // The visible stretch, laid out again should a far move clear the line table.
  int32_t shown_from = kViewUnset, shown_to = kViewUnset;
  if (lines_->marker1() != kLineUnset && lines_->marker2() != kLineUnset) {
    DLineInfo first{}, last{};
    if (lines_->GetLine(lines_->marker1(), &first) == kOk &&
        lines_->GetLine(lines_->marker2(), &last) == kOk) {
      shown_from = first.start;
      shown_to = last.end;
    }
  }
  // A caret coming from the block above enters at the first line, from the block below at
  // the last (Left from below is an ordinary step back from the block's end).  An extended
  // move's active end at or past the end is from below only for Up: the others step on from
  // the block's end.
  bool from_above = move.active < start_;
  bool from_below = move.active >= end_ && key != kEdgeLeft && (!move.extend || key == kEdgeTop);
  if (from_above || from_below) {
    result = EnterFromNeighbour(&move, key, from_above);
  } else {
    switch (key) {
      case kEdgeTop: result = MoveUp(&move); break;
      case kEdgeBottom: result = MoveDown(&move); break;
      case kEdgeLeft: result = MoveLeft(&move); break;
      case kEdgeRight: result = MoveRight(&move); break;
      case kMoveLineStart: result = MoveToLineStart(&move); break;
      default: result = MoveToLineEnd(&move); break;
    }
  }
  if (result == kOk && shown_from != kViewUnset && lines_->marker1() == kLineUnset)
    result = RestoreLineWindow(shown_from, shown_to);
  if (result != kOk) return result;
  // The selection has not been changed yet; a column set on the way stays for the neighbouring
  // block to use.
  if (!move.moved) return kOk;
  int32_t anchor = move.extend ? range.first : move.active;
  // A plain step over one mark or object selects it instead of jumping over it.
  bool sideways = key == kEdgeLeft || key == kEdgeRight;
  if (sideways && !move.extend && !move.by_word && move.lo == move.hi) {
    uint32_t kind = 0;
    int32_t object = kViewUnset;
    result = GetObjectInRange(move.lo, move.active, &kind, &object);
    if (result != kOk) return result;
    if (kind != 0) anchor = move.lo;
  }
  if (key == kEdgeLeft || key == kEdgeRight || key >= kMoveLineStart) {
    caret_state_->column_second = kViewUnset;
  }
  if (key == kEdgeLeft || key == kEdgeRight) move.at_line_end = 0;
  result = SetSelection(anchor, move.active, 2);
  if (result != kOk) return result;
  // Written after the selection, so a failed change leaves the line end and the anchors as they
  // were.
  caret_state_->at_line_end = move.at_line_end;
  if (!move.extend) {
    caret_state_->anchor_start = std::min(anchor, move.active);
    caret_state_->anchor_end = std::max(anchor, move.active);
    caret_state_->column = kViewUnset;
  }
  caret_state_->level = level_;
  *done = true;
  // Text is shown from the moved end, which the window scrolls to as the start.
  if (end_word != nullptr) *end_word = 1;
  return kOk;
}

QRESULT DTextBlock::ShowCaret(int32_t position) {
  if (caret_state_->gesture_x != kViewUnset && context_->canvases->Metrics().caret_refresh == 0) {
    return kOk;
  }
  return PlaceCaret(position);
}

// ---- Re-layout after edits.

namespace {

// Where an old line start lies after the change: unset when the change removed it.
int32_t ShiftedStart(int32_t start, const DStoryChange& change) {
  // With the text from 10 to 15 replaced by 8 characters, a start at 10 stays, 12 is gone, 15
  // becomes 18 and 20 becomes 23.
  if (start <= change.old_start) return start;
  if (start < change.old_end) return kViewUnset;
  return start + change.length_change;
}

}  // namespace

// Finds the line from which layout must begin again after a change. The table still holds the old
// positions, but those up to the change are the same in both texts. A change outside the window's
// lines and the one below them is refused.
QRESULT DTextBlock::FindFirstChangedLine(const DStoryChange* change, DLineInfo* first) {
  int32_t at = std::clamp(change->old_start, start_, std::max(end_ - 1, start_));
  int32_t index = lines_->FindLine(at);
  // The line after the last visible one counts: a word of it can move back into the window.
  if (index == kLineUnset || index < lines_->marker1() || index > lines_->marker2() + 1) {
    return viewErrChangeNotAbsorbed;
  }
  // A word of the changed line can move back up: the line before is laid out again and
  // must keep its end, else the lines above the window would change.
  if (index > 0) {
    DLineInfo before{};
    QRESULT result = lines_->GetLine(index - 1, &before);
    if (result != kOk) return result;
    // A line in the window is simply laid out again with the rest. One above it is not redrawn, so
    // it is laid out as a test and must come out with the same end and height.
    if (index - 1 >= lines_->marker1()) {
      --index;
    } else {
      request_.start = before.start;
      request_.limit = end_;
      int32_t next = 0, height = 0;
      result = engine()->RenderLine(&request_, &next, &height, nullptr);
      if (result != kOk) return result;
      ++relaid_lines_;
      if (next != ShiftedStart(before.end, *change) || height != before.height) {
        return viewErrChangeNotAbsorbed;
      }
    }
  }
  return lines_->GetLine(index, first);
}

QRESULT DTextBlock::GetChangeTop(const DLineInfo& first, int32_t* window_y, int32_t* height_below) {
  int32_t y = window_.y - (window_.first_offset == kViewUnset ? 0 : window_.first_offset);
  DLineInfo line{};
  for (int32_t k = lines_->marker1(); k < first.index; ++k) {
    QRESULT result = lines_->GetLine(k, &line);
    if (result != kOk) return result;
    y += line.height;
  }
  *window_y = y;
  *height_below = window_.y + window_.height - y;
  return kOk;
}

// Mends the table and the picture after an edit, in this order: lay out new lines, compare them
// with the old ones, settle how the content below moves, change the table, move that content,
// draw. The refusals come before the table is touched, so the caller finds it as it was. On
// success first, window_y and height describe the last new line and the place below it.
QRESULT DTextBlock::RelayoutChangedLines(const DStoryChange* change, DLineInfo* first,
                                         int32_t* window_y, int32_t* height) {
  const int32_t top = *window_y;
  const int32_t bottom = window_.y + window_.height;
  const int32_t count = static_cast<int32_t>(lines_->Count());
  const int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  // The pane's bottom: lines laid out past it show nowhere and are not laid out.
  int32_t below = 0;
  if (parent_ != nullptr) {
    QRESULT result = parent_->GetRoomBelow(bottom, &below);
    if (result != kOk) return result;
  }
  const int32_t pane_bottom = bottom + std::max(below, 0);

  // The new lines from the first one down to where the old breaks are met again (an old line
  // starting, shifted, where a new one does), the block's end, or the pane's bottom.
  std::vector<DLineInfo> fresh;
  int32_t met = kLineUnset;
  bool to_end = false;
  int32_t new_height = 0;
  int32_t k = first->index;
  for (int32_t at = first->start;;) {
    request_.start = at;
    request_.limit = end_;
    int32_t next = 0, h = 0;
    QRESULT result = engine()->RenderLine(&request_, &next, &h, nullptr);
    if (result != kOk) return result;
    ++relaid_lines_;
    if (next <= at) next = at + 1;
    fresh.push_back(DLineInfo{at, next, h, first->index + static_cast<int32_t>(fresh.size())});
    new_height += h;
    if (next >= end_) {
      to_end = true;
      break;
    }
    DLineInfo old{};
    int32_t shifted = kViewUnset;
    for (; k < count; ++k) {
      result = lines_->GetLine(k, &old);
      if (result != kOk) return result;
      shifted = ShiftedStart(old.start, *change);
      if (shifted != kViewUnset && shifted >= next) break;
    }
    // With old lines at 0, 20, 40 and 60 and 3 characters put in at 25, a new line ending at 43
    // meets the old line from 40. The meeting must also lie behind the change in both texts, as
    // before that an equal start says nothing about the lines after it.
    if (k < count && shifted == next && old.start >= change->old_end && next >= change->new_end) {
      met = k;
      break;
    }
    // Lines below the pane show nowhere. The loop then ends without having met the old breaks or
    // the block's end, which leaves the height difference inexact.
    if (top + new_height >= pane_bottom) break;
    at = next;
  }
  const int32_t old_last = met != kLineUnset ? met - 1 : count - 1;
  const int32_t old_count = old_last - first->index + 1;
  int32_t old_height = 0;
  for (int32_t i = first->index; i <= old_last; ++i) {
    DLineInfo old{};
    QRESULT result = lines_->GetLine(i, &old);
    if (result != kOk) return result;
    old_height += old.height;
  }
  // The old lines replaced are all known down to the block's end, or down to the breaks met.
  const bool table_to_end = lines_->End() != kLineUnset &&
                            lines_->End() + change->length_change == end_;
  const bool exact = met != kLineUnset || (to_end && table_to_end);
  const int32_t old_bottom = top + old_height;
  const int32_t new_bottom = top + new_height;
  if (first->index == lines_->marker1() && first_offset > 0 && fresh.front().height <= first_offset) {
    // The window's first line would end above its top.
    return viewErrChangeNotAbsorbed;
  }
  if (count - old_count + static_cast<int32_t>(fresh.size()) >= static_cast<int32_t>(lines_->Limit())) {
    return viewErrChangeNotAbsorbed;
  }
  // What the window shows below the new lines moves by the change of their height when it
  // showed below the old ones; otherwise only the block's own bottom can move up, when its
  // text now ends inside the window.
  int32_t shift_at = old_bottom;
  int32_t shift = 0;
  int32_t draw_bottom = std::min(new_bottom, bottom);
  // The old lines ended inside the window, so what came after them moves by the difference: 60
  // high before and 80 now moves it down 20. A smaller height that is not exact is refused, as the
  // place below could not be told.
  if (old_bottom <= bottom) {
    shift = new_height - old_height;
    if (!exact && shift < 0) return viewErrChangeNotAbsorbed;
  } else if (new_bottom < bottom) {
    // The lines after the new ones come up into the window: they are in the table (shifted)
    // down to the window's bottom, or the block ends above it.
    int32_t follow = 0;
    for (int32_t i = met; met != kLineUnset && i < count && new_bottom + follow < bottom; ++i) {
      DLineInfo old{};
      QRESULT result = lines_->GetLine(i, &old);
      if (result != kOk) return result;
      follow += old.height;
    }
    // With the window's bottom at 100, new lines down to 70 and 10 more behind them, the block's
    // bottom goes up by 20. That holds only if the table reaches the block's end.
    if (new_bottom + follow < bottom) {
      if (!table_to_end) return viewErrChangeNotAbsorbed;
      shift_at = bottom;
      shift = new_bottom + follow - bottom;
    }
    draw_bottom = std::min(new_bottom + follow, bottom);
  }
  if (shift != 0 && (level_ != 0 || parent_ == nullptr)) {
    // A cell's height is its row's to settle.
    return viewErrChangeNotAbsorbed;
  }

  // The line table: the lines after the replaced ones move by the length change; the
  // replaced ones give way to the new ones.
  if (met != kLineUnset) {
    // From here on the table changes. The kept lines move to their new positions before new ones
    // go in, while the index met still points at the right line.
    lines_->ShiftFrom(met, change->length_change);
  } else {
    lines_->RemoveBack(static_cast<uint32_t>(count - 1 - old_last), kLineUnset);
  }
  // Lines are replaced in place as far as both lists go. Then the surplus of new ones is inserted
  // or that of old ones removed: 3 old and 2 new lines mean two replaced and one removed.
  const int32_t common = std::min(old_count, static_cast<int32_t>(fresh.size()));
  for (int32_t i = 0; i < common; ++i) {
    QRESULT result = lines_->SetLine(&fresh[static_cast<size_t>(i)]);
    if (result != kOk) return result;
  }
  for (size_t i = static_cast<size_t>(common); i < fresh.size(); ++i) {
    QRESULT result = lines_->InsertLine(&fresh[i]);
    if (result != kOk) return result;
  }
  if (old_count > common) {
    lines_->RemoveLines(static_cast<uint32_t>(first->index + common),
                        static_cast<uint32_t>(old_count - common));
  }
  if (met == kLineUnset) lines_->SetEnd(fresh.back().end);

  // The content below moves through the parent, as far as the pane has room when it grows;
  // the block's own records follow.
  if (shift != 0 && parent_ != nullptr) {
    int32_t room = 0;
    QRESULT result = parent_->GetRoomBelow(shift_at, &room);
    if (result != kOk) return result;
    room = std::max(room, 0);
    // Growth is held to the room in the pane; shrinking needs no such bound.
    if (shift > 0) shift = std::min(shift, room);
    if (shift != 0) {
      result = parent_->ShiftContentBelow(shift_at, room, shift, this);
      if (result != kOk) return result;
      ResizeRecordEdge(kWindowRecord, kEdgeBottom, shift);
      ResizeRecordEdge(kCanvasRecord, kEdgeBottom, shift);
      drawn_.height = std::max(0, drawn_.height + shift);
      if (shift > 0) draw_bottom = std::min(new_bottom, std::min(bottom + shift, pane_bottom));
    }
  }

  // The new lines are drawn where they show.
  const int32_t from_y = std::max(top, window_.y);
  if (draw_bottom > from_y) {
    QRect window_rect{window_.x, from_y, window_.width, draw_bottom - from_y};
    QRect canvas_rect{canvas_.x, canvas_.y + (from_y - window_.y), canvas_.width, draw_bottom - from_y};
    int32_t last = 0;
    // A first line partly above the window is drawn without its hidden part. The content y is
    // unset so that DrawLines does not count the height, which is settled below.
    QRESULT result = DrawLines(first->start, top < window_.y ? window_.y - top : 0, kViewUnset,
                               window_.content_x, canvas_.content_x, &canvas_rect, &window_rect,
                               &last);
    if (result != kOk) return result;
  }

  // A complete height stays exact when the old lines' heights were known; otherwise the
  // height is known down to the last visible line once the window's lines are found again.
  if (exact && height_complete_) {
    height_ += new_height - old_height;
  } else {
    height_complete_ = false;
  }
  *first = fresh.back();
  *window_y = new_bottom;
  *height = window_.y + window_.height - new_bottom;
  return kOk;
}

// Fits an edit into the lines at hand, or hands it back with viewErrChangeNotAbsorbed. The change
// may lie behind the table, more than a line below the window, or in reach of the window; the last
// case goes through FindFirstChangedLine, GetChangeTop and RelayoutChangedLines. end_ moves before
// the search, since layout from here on runs over the new text.
QRESULT DTextBlock::OnDataChange(const DStoryChange* change) {
  if (change == nullptr) return viewErrBadArgument;
  span_start_ = span_end_ = 0;
  span_plain_ = 0;
  // The engine's line in hand was laid out over the old text.
  engine()->Reset();
  end_ += change->length_change;
  if (lines_->marker1() == kLineUnset || lines_->marker2() == kLineUnset || end_ <= start_) {
    return viewErrChangeNotAbsorbed;
  }
  // A change two lines or more below the window, or in a paragraph after the laid-out lines,
  // cannot move a visible break: the lines from the one before the change on are dropped, to
  // be laid out again when they are asked for.
  const int32_t at = std::clamp(change->old_start, start_, std::max(end_ - 1, start_));
  int32_t index = lines_->FindLine(at);
  if (index == kLineUnset && lines_->End() != kLineUnset && at >= lines_->End()) {
    int32_t restart = 0;
    QRESULT result = GetRestartPosition(at, &restart);
    if (result != kOk) return result;
    int32_t next = restart;
    if (restart < lines_->End()) {
      // In the same paragraph: the line after the table's last one ends before the change,
      // so that no word of it can move back.
      request_.start = lines_->End();
      request_.limit = end_;
      int32_t height = 0;
      result = engine()->RenderLine(&request_, &next, &height, nullptr);
      if (result != kOk) return result;
      ++relaid_lines_;
    }
    // The line tested must stop at or before the change, so the break at the table's end stands.
    // Otherwise the search goes on below, where FindFirstChangedLine refuses a position it has no
    // line for.
    if (next >= lines_->End() && next <= at) {
      height_complete_ = false;
      return RedrawAfterChange();
    }
  }
  if (index != kLineUnset && index > lines_->marker2() + 1) {
    DLineInfo kept{};
    QRESULT result = lines_->GetLine(index - 1, &kept);
    if (result != kOk) return result;
    lines_->RemoveBack(lines_->Count() - static_cast<uint32_t>(index - 1), kept.start);
    height_complete_ = false;
    return RedrawAfterChange();
  }
  DLineInfo first{};
  int32_t window_y = 0, height = 0;
  QRESULT result = FindFirstChangedLine(change, &first);
  if (result == kOk) result = GetChangeTop(first, &window_y, &height);
  if (result == kOk) result = RelayoutChangedLines(change, &first, &window_y, &height);
  if (result != kOk) return result;
  return RedrawAfterChange();
}

QRESULT DTextBlock::UpdateKnownHeight() {
  if (window_.content_y == kViewUnset || height_ == kViewUnset ||
      lines_->marker1() == kLineUnset || lines_->marker2() == kLineUnset) {
    return kOk;
  }
  // The height is known down to the bottom of the last visible line: with a content y of 100, 5
  // hidden pixels and three lines of 20 it is 155. It is complete if that line reaches the block's
  // end.
  int32_t sum = -(window_.first_offset == kViewUnset ? 0 : window_.first_offset);
  DLineInfo line{};
  for (int32_t k = lines_->marker1(); k <= lines_->marker2(); ++k) {
    QRESULT result = lines_->GetLine(k, &line);
    if (result != kOk) return result;
    sum += line.height;
  }
  height_ = window_.content_y + sum;
  height_complete_ = line.end >= end_;
  return kOk;
}

QRESULT DTextBlock::RedrawAfterChange() {
  // The last visible line, walking down the window's height from the first.
  if (window_.height >= 1) {
    // Lines may have grown, shrunk or gone, so the last marker is found anew before
    // UpdateKnownHeight and PlaceCaret, which both rely on it.
    DLineInfo line{};
    int32_t offset = 0, walked = 0;
    int32_t first_offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
    QRESULT result = WalkDownLines(window_.height, first_offset, lines_->marker1(), kLineUnset,
                                   &line, &offset, &walked);
    if (result == viewErrNoLine) result = kOk;
    if (result != kOk) return result;
    lines_->SetMarkers(lines_->marker1(), line.index);
  }
  if (!height_complete_) {
    QRESULT result = UpdateKnownHeight();
    if (result != kOk) return result;
  }
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  if (count == 1 && pairs != nullptr && pairs[0] == pairs[1]) {
    return PlaceCaret(static_cast<int32_t>(pairs[0]));
  }
  return kOk;
}

// ---- Objects and links.

QRESULT DTextBlock::GetObjectInRange(int32_t from, int32_t to, uint32_t* kind,
                                     int32_t* object_position) {
  // Tells whether a range is just one object: either one visible character that the engine knows
  // as an object, or exactly the extent of a link field. Ordinary text gives kind 0. MoveCaret
  // uses it to select an object it steps over, ActivateAtSelection to find what to follow.
  if (kind == nullptr || object_position == nullptr) return viewErrBadArgument;
  *kind = 0;
  *object_position = kViewUnset;
  if (from > to) std::swap(from, to);
  // The visible characters of the range, up to two; hidden runs are stepped over.
  uint32_t visible = 0;
  int32_t last_visible = kViewUnset;
  bool in_result = false;
  bool first_run = true;
  for (int32_t at = from; at < to && visible < 2;) {
    uint32_t s = 0, e = 0, shown = 0, reasons = 0;
    QRESULT result = context_->model->GetVisibilityAt(story_, static_cast<uint32_t>(at), &s, &e,
                                                      &shown, &reasons);
    if (result != kOk) return result;
    int32_t run_end = std::min(std::max(static_cast<int32_t>(e), at + 1), to);
    if (shown != 0) {
      if (first_run) in_result = (reasons & 4) != 0;
      first_run = false;
      // A run counts for at most 2, as two visible characters already rule out a single object.
      visible += static_cast<uint32_t>(std::min(run_end - at, 2));
      last_visible = run_end - 1;
    }
    at = run_end;
  }
  if (visible == 1 && lines_->marker1() != kLineUnset && lines_->marker2() != kLineUnset) {
    int32_t index = lines_->FindLine(last_visible);
    if (index != kLineUnset && index >= lines_->marker1() && index <= lines_->marker2()) {
      DLineInfo line{};
      QRESULT result = lines_->GetLine(index, &line);
      if (result != kOk) return result;
      request_.start = line.start;
      request_.limit = end_;
      int32_t located = last_visible, x = 0;
      result = engine()->LocatePosition(&request_, &located, &x, true, nullptr, nullptr, kind,
                                        object_position);
      if (result != kOk) return result;
      // One visible character inside a link is not the link. Kind 7 is given back below if the
      // range is the field's whole extent.
      if (*kind == 7) *kind = 0;
    }
  }
  if (*kind == 0 && in_result) {
    DLinkTarget target;
    QRESULT result = context_->model->GetLinkAt(story_, static_cast<uint32_t>(from), &target);
    if (result != kOk) return result;
    if (static_cast<int32_t>(target.field_start_) == from &&
        static_cast<int32_t>(target.field_end_) == to) {
      *kind = 7;
      *object_position = static_cast<int32_t>(target.result_start_);
    }
  }
  if (*kind == 0) *object_position = kViewUnset;
  return kOk;
}

// Reads the link at a position and finds out whether it belongs to a table of contents. An entry
// can have fields of its own inside the contents field, so the search goes outwards, from a
// field's start to the character before it and the field there.
QRESULT DTextBlock::GetLinkTargetAt(int32_t position, DLinkTarget* target, bool* in_contents) {
  if (target == nullptr || in_contents == nullptr) return viewErrBadArgument;
  *in_contents = false;
  QRESULT result = context_->model->GetLinkAt(story_, static_cast<uint32_t>(position), target);
  if (result != kOk) return result;
  // The outermost field tells whether the link is an entry of a table of contents.
  DLinkTarget outer;
  uint32_t kind = target->kind_;
  uint32_t nested = target->nested_;
  uint32_t start = target->field_start_;
  // Stops at a contents field or a field that is not nested. The limit of 64 levels and the test
  // that the start moves back keep odd field data from looping.
  for (int guard = 0; nested != 0 && kind != kLinkTableOfContents && start > 0 && guard < 64;
       ++guard) {
    result = context_->model->GetLinkAt(story_, start - 1, &outer);
    if (result != kOk) return result;
    if (outer.field_start_ >= start) break;
    kind = outer.kind_;
    nested = outer.nested_;
    start = outer.field_start_;
  }
  *in_contents = kind == kLinkTableOfContents;
  if (*in_contents && (target->kind_ == kLinkTableOfContents || target->kind_ == kLinkNone)) {
    return ResolveLinkTarget(position, target);
  }
  return kOk;
}

QRESULT DTextBlock::ResolveLinkTarget(int32_t position, DLinkTarget* target) {
  if (target == nullptr) return viewErrBadArgument;
  uint32_t s = 0, e = 0;
  QRESULT result = context_->model->GetParagraphAt(story_, static_cast<uint32_t>(position), &s, &e,
                                                   nullptr);
  if (result != kOk) return result;
  // An entry follows its page reference, else its own hyperlink.
  for (uint32_t kind : {2u, 1u}) {
    uint32_t found = kNoLinkField;
    result = context_->model->FindLinkField(story_, s, e, kind, &found);
    if (result != kOk) return result;
    if (found < kNoLinkField) return context_->model->GetLinkAt(story_, found, target);
  }
  return kOk;
}

// Fills in where a link leads and how it was set off. Bookmarks give a position; addresses are
// normalised and copied as text the message then owns. Other kinds leave action, position and
// address alone.
QRESULT DTextBlock::FillHyperlinkMessage(DHyperlinkMessage* message, const DLinkTarget& target,
                                         bool bookmark_action) {
  if (message == nullptr) return viewErrBadArgument;
  if (target.kind_ == kLinkHyperlinkBookmark || target.kind_ == kLinkReferenceBookmark) {
    message->action = bookmark_action ? 1 : 0;
    message->position = static_cast<int32_t>(target.target_);
  } else if (target.kind_ == kLinkAddress) {
    VString address;
    QRESULT result = NormalizeHyperlinkAddress(target.address_, &address);
    if (result == kOk) result = address.ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
    uint32_t length = address.GetLength();
    // Room for the closing zero is added. The copy is freed on failure and otherwise passes to the
    // message, whose former address is freed first.
    auto* text = new (std::nothrow) char16_t[length + 1];
    if (text == nullptr) return viewErrOutOfMemory;
    result = address.GetWideCopy(reinterpret_cast<WCHAR*>(text), length + 1);
    if (result != kOk) {
      delete[] text;
      return result;
    }
    text[length] = 0;
    delete[] message->address;
    message->address = text;
    VString mailto;
    uint32_t index = kVStringNotSet;
    result = mailto.SetWideZ(u"mailto:", kVStringUtf16LE);
    if (result == kOk && address.Find(mailto, 0, &index) != kOk) index = kVStringNotSet;
    if (result != kOk) return result;
    // Index 0 means the address starts with the mail prefix, which gives action 2; found later in
    // the text, or not at all, it gives 3.
    message->action = index == 0 ? 2 : 3;
  }
  // A link followed without a stylus gesture has trigger 3; otherwise the tap's unit, 0, 1 or 2,
  // is passed on.
  if (caret_state_->gesture_x == kViewUnset) {
    message->trigger = 3;
  } else {
    message->trigger = caret_state_->unit == 2 ? 2 : caret_state_->unit == 1 ? 1 : 0;
  }
  return kOk;
}

// Opens the note, comment or text box belonging to a mark in a sub-window. The message carries the
// range of the whole note story and, apart from it, the start of the one note; for a text box the
// range is that of the box itself.
QRESULT DTextBlock::OpenNoteWindow(uint32_t note_story, int32_t position) {
  uint32_t start = 0, end = 0, note = 0, note_end = 0;
  QRESULT result = context_->model->GetStoryRange(note_story, &start, &end);
  if (result != kOk) return result;
  uint32_t at = static_cast<uint32_t>(position);
  if (note_story == 1) {
    result = context_->model->GetFootnoteTextRange(story_, at, &note, &note_end);
  } else if (note_story == 4) {
    result = context_->model->GetEndnoteTextRange(story_, at, &note, &note_end);
  } else if (note_story == 3) {
    result = context_->model->GetCommentTextRange(story_, at, &note, &note_end);
  } else {
    // The text box of the shape anchored at the mark (not the box holding a position).
    result = context_->model->GetShapeTextRange(story_, at, &start, &end);
    note = start;
  }
  if (result != kOk) return result;
  result = PostViewMessage<DOpenSubWindowMessage>(
      context_, kViewQueueChannel, note_story, static_cast<int32_t>(start),
      static_cast<int32_t>(end), static_cast<int32_t>(note), QPoint{window_.x, window_.y}, false);
  if (result != kOk) return result;
  return PostShowSelection(context_, 3);
}

// The way back from a note or comment to its mark in the main story. The mark is one character,
// and it is selected there, so the selection changes to story 0.
QRESULT DTextBlock::ReturnToReference(int32_t position) {
  uint32_t reference = 0;
  uint32_t at = static_cast<uint32_t>(position);
  QRESULT result = story_ == 1   ? context_->model->GetFootnoteReference(story_, at, &reference)
                   : story_ == 4 ? context_->model->GetEndnoteReference(story_, at, &reference)
                                 : context_->model->GetCommentReference(story_, at, &reference);
  if (result != kOk) return result;
  DSelectionPair pair{reference, reference + 1};
  result = context_->selection_changer->ChangeSelection(0, 1, &pair, 0, kViewUnset, kViewUnset);
  if (result != kOk) return result;
  return PostShowSelection(context_, 3);
}

// Follows the object of a hit or a selection, by its kind. Note and comment marks work both ways:
// in the main story they open the note, in the note's own story they lead back to the reference.
// In other stories they give viewErrBadArgument.
QRESULT DTextBlock::ActivateObject(uint32_t kind, int32_t position) {
  switch (kind) {
    case 1: {
      // An object the view cannot show: the program's notice for it.
      auto* resources = static_cast<IViewResources*>(context_->resources);
      if (resources == nullptr) return viewErrBadArgument;
      bool shown = false;
      return resources->ShowNotice(1, &shown);
    }
    case 6:
      // A picture the view shows has nothing to follow: a tap places the caret beside it, as
      // beside a character.
      return kOk;
    case 2:
      if (story_ == 0) return OpenNoteWindow(1, position);
      return story_ == 1 ? ReturnToReference(position) : viewErrBadArgument;
    case 3:
      if (story_ == 0) return OpenNoteWindow(4, position);
      return story_ == 4 ? ReturnToReference(position) : viewErrBadArgument;
    case 4:
      if (story_ == 0) return OpenNoteWindow(3, position);
      return story_ == 3 ? ReturnToReference(position) : viewErrBadArgument;
    case 5:
      return OpenNoteWindow(5, position);
    case 7: {
      DLinkTarget target;
      bool in_contents = false;
      QRESULT result = GetLinkTargetAt(position, &target, &in_contents);
      if (result != kOk) return result;
      if (target.kind_ > kLinkReferenceBookmark) return kOk;
      auto* message = new (std::nothrow) DHyperlinkMessage();
      if (message == nullptr) return viewErrOutOfMemory;
      result = FillHyperlinkMessage(message, target, false);
      if (result != kOk) {
        message->Release();
        return result;
      }
      return BroadcastViewMessage(context_, kViewQueueChannel, message);
    }
    default:
      return viewErrBadArgument;
  }
}

// Follows the object held by the first selected range. A caret, plain text or a picture leaves
// done false with kOk, so the key can be used for something else.
QRESULT DTextBlock::ActivateAtSelection(bool* done) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk || count == 0 || pairs == nullptr || pairs[0] == pairs[1]) return result;
  uint32_t kind = 0;
  int32_t position = kViewUnset;
  result = GetObjectInRange(static_cast<int32_t>(pairs[0]), static_cast<int32_t>(pairs[1]), &kind,
                            &position);
  // A selected picture has nothing to follow: Enter acts on it as on text.
  if (result != kOk || kind == 0 || kind == 6) return result;
  result = ActivateObject(kind, position);
  *done = result == kOk;
  return result;
}

// Describes what lies under a point: kind 3 for a picture or object, 1 for notes, comments and
// text boxes, 2 for a link to an address or bookmark, 0 for text. For another link the kind stays
// as the caller set it. Bit 0 of the flags tells that the point is inside the selection.
QRESULT DTextBlock::GetContextInfoAt(const QPoint* point, DContextInfo* info) {
  if (point == nullptr || info == nullptr) return viewErrBadArgument;
  int32_t position = 0, object_position = 0;
  uint32_t kind = 0;
  uint8_t at_line_end = 0;
  QRESULT result = HitTest(point, 1, &position, &object_position, &kind, &at_line_end);
  if (result != kOk) return result;
  if (kind == 1 || kind == 6) {
    info->kind = 3;
  } else if (kind >= 2 && kind <= 5) {
    info->kind = 1;
  } else if (kind == 7) {
    DLinkTarget target;
    bool in_contents = false;
    result = GetLinkTargetAt(object_position, &target, &in_contents);
    if (result != kOk) return result;
    if (target.kind_ == kLinkAddress || target.kind_ == kLinkHyperlinkBookmark) info->kind = 2;
  } else {
    info->kind = 0;
  }
  if (position == kViewUnset) return kOk;
  uint32_t story = 0, count = 0;
  const uint32_t* pairs = nullptr;
  result = context_->model->GetSelectionStory(&story);
  // A selection in another story has its own positions, which must not be compared with this
  // one's.
  if (result != kOk || story != story_) return result;
  result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk || pairs == nullptr) return result;
  for (uint32_t k = 0; k < count; ++k) {
    int32_t lo = static_cast<int32_t>(std::min(pairs[2 * k], pairs[2 * k + 1]));
    int32_t hi = static_cast<int32_t>(std::max(pairs[2 * k], pairs[2 * k + 1]));
    if (position >= lo && position < hi) info->flags |= 1;
  }
  return kOk;
}
}  // namespace word
