// The text block's caret, selection and pointer: taps and drags turned into selections of the
// model, arrow-key moves, the cursor's place, and taps on slide icons and notes markers.
#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "slides/app/DBackgroundDrawBlockerList.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/PresViewMessages.h"
#include "slides/ppt/DViewPosition.h"

namespace slides {

namespace {
// HitTest presets its position and icon results to this marker. A point above or below the window
// still returns kOk, so callers compare with the marker before using either result.
constexpr uint32_t kUnset = 0x7FFF7FFF;
}  // namespace

// Turns the model's selection, kept as slide, block and offset, into the flattener's running
// positions that the caret moves calculate with. With no selection set it returns
// lnViewErrInvalidParam, which ends MoveCaret before anything is moved.
QRESULT DTextBlock::SelectionPair(DSelectionPair* pair, DPresSelection* selection) {
  QRESULT rc = context_->model->GetSelection(selection);
  if (rc != kOk) return rc;
  if (!selection->IsSet()) return lnViewErrInvalidParam;
  uint32_t block_start = 0, block_end = 0;
  rc = source_->GetBlockRange(uint16_t(selection->anchor_slide), uint16_t(selection->anchor_block),
                              &block_start, &block_end);
  if (rc != kOk) return rc;
  pair->anchor = block_start + uint32_t(selection->anchor_offset);
  pair->active = block_start + uint32_t(selection->active_offset);
  return kOk;
}

// The way back to the model for MoveCaret. Each end is resolved to its own slide and block, and
// its offset is counted from that block's start: position 120 in a block starting at 100 is stored
// as offset 20. If either lookup fails, the model's selection is left as it was.
QRESULT DTextBlock::WritePair(const DSelectionPair& pair) {
  DPresSelection selection{};
  uint32_t positions[2] = {pair.anchor, pair.active};
  int16_t slides[2], blocks[2];
  int32_t offsets[2];
  for (int i = 0; i < 2; ++i) {
    uint16_t slide = 0, block = 0;
    uint32_t column = 0, start = 0, end = 0;
    QRESULT rc = source_->GetEntryAt(positions[i], &slide, &block, &column);
    if (rc == kOk) rc = source_->GetBlockRange(slide, block, &start, &end);
    if (rc != kOk) return rc;
    slides[i] = int16_t(slide);
    blocks[i] = int16_t(block);
    offsets[i] = int32_t(positions[i] - start);
  }
  selection = DPresSelection{slides[0], blocks[0], offsets[0], slides[1], blocks[1], offsets[1]};
  return context_->model->SetSelection(selection);
}

// Passing true for pull_back lets a position equal to the block's end resolve to the last line.
QRESULT DTextBlock::LineOf(uint32_t position, DLineRecord* line) {
  return GetLineAt(position, true, nullptr, line, nullptr);
}

// Finds the line under the point by walking down from the window's top line, then has the render
// engine turn x into a position in that line. A point outside the window's height, or a block with
// no top position yet, gives kOk with the results unset, not an error.
QRESULT DTextBlock::HitTest(DCanvasPoint point, uint32_t* position, uint8_t* at_line_end,
                            uint32_t* hit_kind, uint32_t* icon_position) {
  *position = kUnset;
  *at_line_end = 0;
  *hit_kind = 0;
  *icon_position = kUnset;
  if (window_.top_position == kEngineUnset) return kOk;
  if (point.y < window_.top || point.y >= window_.top + window_.height) return kOk;
  DLineRecord line{};
  QRESULT rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
  if (rc != kOk) return rc;
  int32_t left = point.y - window_.top + window_.top_offset;
  while (left >= line.height) {
    DLineRecord next = line;
    // When no further line can be had, the last one is kept, so a point below the text still maps
    // to a position in the last line.
    if (NextLineLaidOut(&next) != kOk) break;
    left -= line.height;
    line = next;
  }
  uint32_t found = kUnset, line_start = 0;
  // Window x becomes layout x: scrolling is added back, and the window's left edge and the block's
  // origin are removed. The fourth MapPosition argument is 0 where x is given and a position
  // wanted, and 1 for the reverse.
  int32_t x = point.x + window_.scroll_x - window_.left - x_origin_;
  request_.start = uint32_t(line.start);
  request_.end = end_;
  rc = context_->render_engine->MapPosition(request_, &found, &x, 0, nullptr, nullptr, hit_kind,
                                            &line_start);
  if (rc != kOk) return rc;
  *position = found;
  // An icon is identified by the start of its line, so the press and the release can be compared
  // by one number.
  if (*hit_kind != 0) *icon_position = uint32_t(line.start);
  *at_line_end = found == uint32_t(line.end) ? 1 : 0;
  return kOk;
}

// Widens a position to the shared selection unit: 0 leaves it alone, 1 takes the word, 2 the whole
// block. The second result is the end that moves, so backwards swaps the two: a word at 103 to 108
// gives 103, 108 forwards and 108, 103 backwards.
QRESULT DTextBlock::ExpandToUnit(uint32_t position, bool at_line_end, bool backwards,
                                 uint32_t* first, uint32_t* second) {
  uint32_t a = position, b = position;
  if (caret_state_->selection_unit == 1) {
    uint16_t slide = 0, block = 0;
    uint32_t column = 0, entry_start = 0, entry_end = 0;
    QRESULT rc = source_->GetEntryAt(position, &slide, &block, &column);
    if (rc == kOk) rc = source_->GetBlockRange(slide, block, &entry_start, &entry_end);
    if (rc != kOk) return rc;
    // An entry of at most one position is not asked for a word; both results stay at the position
    // given.
    if (entry_end - entry_start > 1) {
      uint32_t ws = 0, we = 0;
      rc = context_->model->GetWordRange(slide, block, position - entry_start, 1, &ws, &we);
      if (rc != kOk) return rc;
      // Clamping keeps the word inside this block, whatever range the model reports.
      a = std::clamp(entry_start + ws, start_, end_);
      b = std::clamp(entry_start + we, start_, end_);
      // A word's start reached at a line end stands for the word before it.
      if (!backwards && at_line_end && a == position && position > entry_start) {
        rc = context_->model->GetWordRange(slide, block, position - 1 - entry_start, 1, &ws, &we);
        if (rc != kOk) return rc;
        a = std::clamp(entry_start + ws, start_, end_);
        b = std::clamp(entry_start + we, start_, end_);
      }
    }
  } else if (caret_state_->selection_unit == 2) {
    a = start_;
    b = end_ - 1;
  }
  if (backwards) std::swap(a, b);
  *first = a;
  *second = b;
  return kOk;
}

// Starts a tap or drag. A press on an icon only arms the switch that OnPointerUp may request and
// selects the start of that slide's entry; a press on text sets the selection and records the
// anchor for OnPointerMove.
QRESULT DTextBlock::OnPointerDown(uint32_t kind, uint32_t, uint32_t, DCanvasPoint point,
                                  uint32_t tap_kind) {
  if (kind != 0) return kOk;
  down_point_ = point;
  uint32_t position = 0, hit = 0, icon = 0;
  uint8_t at_end = 0;
  QRESULT rc = HitTest(point, &position, &at_end, &hit, &icon);
  if (rc != kOk) return rc;
  if (position == kUnset) return lnViewErrNoPositionAtPoint;
  caret_state_->goal_x = kEngineUnset;
  caret_state_->selection_unit = 0;
  if (icon != kUnset && hit != 0) {
    // While this is set, OnPointerMove selects nothing and OnPointerUp places no cursor. It stays
    // set until the release clears it.
    icon_click_ = 1;
    icon_position_ = icon;
    caret_state_->at_line_end = 0;
    DPresSelection selection{};
    rc = context_->model->GetSelection(&selection);
    if (rc != kOk) return rc;
    uint16_t slide = 0, block = 0;
    uint32_t column = 0;
    rc = source_->GetEntryAt(icon, &slide, &block, &column);
    if (rc != kOk) return rc;
    // The selection is moved only when its anchor lies in another entry, so pressing the icon of
    // the current entry keeps the existing selection.
    if (selection.IsSet() &&
        (uint16_t(selection.anchor_slide) != slide || uint16_t(selection.anchor_block) != block)) {
      down_slide_ = slide;
      down_block_ = block;
      down_offset_ = 0;
      return context_->model->SetSelection(
          DPresSelection{int16_t(slide), int16_t(block), 0, int16_t(slide), int16_t(block), 0});
    }
    return kOk;
  }
  // A tap kind of 1 sets a caret, 2 selects a word, and other values select the whole block. The
  // unit stays in the shared caret state, so a following drag extends by the same unit.
  caret_state_->selection_unit = tap_kind == 1 ? 0 : tap_kind == 2 ? 1 : 2;
  caret_state_->at_line_end = at_end;
  uint32_t first = 0, second = 0;
  rc = ExpandToUnit(position, at_end != 0, false, &first, &second);
  if (rc != kOk) return rc;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, entry_start = 0, entry_end = 0;
  rc = source_->GetEntryAt(first, &slide, &block, &column);
  if (rc == kOk) rc = source_->GetBlockRange(slide, block, &entry_start, &entry_end);
  if (rc != kOk) return rc;
  // The anchor is kept as slide, block and offset instead of a running position. OnPointerMove
  // adds the block's current start again, so the anchor still fits if the block's start has
  // shifted meanwhile.
  down_slide_ = slide;
  down_block_ = block;
  down_offset_ = int32_t(first - entry_start);
  int32_t active = int32_t(second - entry_start);
  // The block's end is one past its last usable position: in a block from 100 to 121, a second end
  // of 121 is stored as offset 20, not 21.
  if (second == end_) --active;
  return context_->model->SetSelection(DPresSelection{int16_t(slide), int16_t(block), down_offset_,
                                                      int16_t(slide), int16_t(block), active});
}

// Extends the selection from the recorded anchor to the pointer. Beyond the top or bottom edge it
// also requests a scroll that reveals more content, and if this block has none left there, it
// selects up to the nearest point inside the window.
QRESULT DTextBlock::OnPointerMove(uint32_t kind, uint32_t, uint32_t, DCanvasPoint point,
                                  uint8_t* handled) {
  if (handled == nullptr) return lnViewErrInvalidParam;
  *handled = 0;
  if (kind != 0) return kOk;
  *handled = 1;
  if (icon_click_ || context_->blockers == nullptr || context_->blockers->state == 0) return kOk;
  uint32_t position = kUnset, hit = 0, icon = 0;
  uint8_t at_end = 0;
  QRESULT rc = kOk;
  const bool above = point.y < window_.top, below = point.y >= window_.top + window_.height;
  if (above || below) {
    // One line of the content beyond the window edge is revealed per move, at most one
    // lineHeight when that line is taller than two.
    const int32_t line_height = Canvases()->Metrics().lineHeight;
    DLineRecord line{};
    rc = GetLineAt(uint32_t(window_.top_position), true, nullptr, &line, nullptr);
    if (rc != kOk) return rc;
    int32_t amount = 0;
    bool reveal = true;
    if (above) {
      // A partly hidden top line is completed first; only when it is fully shown does the line
      // before it count as the one to reveal.
      if (window_.top_offset > 0) {
        amount = window_.top_offset;
      } else if (PreviousLineLaidOut(&line) == kOk) {
        amount = line.height;
      } else {
        reveal = false;  // the block's first line is shown from its top
      }
    } else {
      int32_t y = window_.top - window_.top_offset;
      while (y + line.height <= window_.top + window_.height) {
        DLineRecord next = line;
        if (NextLineLaidOut(&next) != kOk) {
          // A zero height marks that the lines ran out before the window's bottom, which the test
          // after the loop reads as nothing to reveal.
          line.height = 0;
          break;
        }
        y += line.height;
        line = next;
      }
      if (line.height == 0) {
        reveal = false;  // the last line is shown entirely
      } else {
        amount = y + line.height - (window_.top + window_.height);
      }
    }
    if (reveal) {
      if (amount > 2 * line_height) amount = line_height;
      int32_t x = point.x + window_.scroll_x - window_.left - x_origin_;
      // The position is taken straight from the line being revealed, because HitTest gives no
      // position for a point outside the window.
      request_.start = uint32_t(line.start);
      request_.end = end_;
      rc = context_->render_engine->MapPosition(request_, &position, &x, 0, nullptr, nullptr,
                                                nullptr, nullptr);
      if (rc != kOk) return rc;
      rc = RequestDragScroll(point, 0, amount);
      if (rc != kOk) return rc;
    } else {
      DCanvasPoint clamped = point;
      QRect view{window_.left, window_.top, window_.width, window_.height};
      // Without the clamp the point would still be above or below the window, and HitTest would
      // return no position to extend to.
      ClampPoint(&clamped, &view, nullptr);
      rc = HitTest(clamped, &position, &at_end, &hit, &icon);
    }
  } else {
    DCanvasPoint clamped = point;
    QRect view{window_.left, window_.top, window_.width, window_.height};
    ClampPoint(&clamped, &view, nullptr);
    rc = HitTest(clamped, &position, &at_end, &hit, &icon);
  }
  if (rc != kOk || position == kUnset) return rc;
  if (position >= end_) position = end_ - 1;
  uint32_t down_start = 0, down_end = 0;
  rc = source_->GetBlockRange(down_slide_, down_block_, &down_start, &down_end);
  if (rc != kOk) return rc;
  const uint32_t anchor = down_start + uint32_t(down_offset_);
  uint32_t first = 0, far = 0;
  // Dragging before the anchor asks for the unit's start, dragging after it for the unit's end.
  // With the anchor at 110, reaching a word at 103 to 108 gives 103, and reaching one at 113 to
  // 118 gives 118.
  rc = ExpandToUnit(position, at_end != 0, position < anchor, &first, &far);
  if (rc != kOk) return rc;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, entry_start = 0, entry_end = 0;
  // The far end may equal the block's end, so the entry is looked up one position earlier to stay
  // within this block.
  rc = source_->GetEntryAt(std::min(far, end_ - 1), &slide, &block, &column);
  if (rc == kOk) rc = source_->GetBlockRange(slide, block, &entry_start, &entry_end);
  if (rc != kOk) return rc;
  int32_t active = int32_t(far - entry_start);
  if (far == end_) --active;
  return context_->model->SetSelection(DPresSelection{int16_t(down_slide_), int16_t(down_block_),
                                                      down_offset_, int16_t(slide),
                                                      int16_t(block), active});
}

QRESULT DTextBlock::RequestSwitchView(uint32_t kind, uint32_t position) {
  if (kind != 1 && kind != 2) return lnViewErrInvalidParam;
  uint16_t slide = 0, block = 0;
  uint32_t column = 0;
  QRESULT rc = source_->GetEntryAt(position, &slide, &block, &column);
  if (rc != kOk) return rc;
  // The switch request carries the mode and the slide; the zoom of a switch is always 100.
  DSwitchViewMessage* message = new (std::nothrow)
      DSwitchViewMessage(kMsgSwitchViewRequest, kind == 1 ? kViewModeSlide : kViewModeNotes, slide);
  if (message == nullptr) return lnViewErrMemoryError;
  rc = context_->platform->GetListenerRegistry()->Broadcast(kViewQueueChannel, message);
  // The creator's reference is dropped whether or not the broadcast succeeded.
  message->Release();
  return rc;
}

// Finishes a tap. The view switches only if press and release hit the icon of the same line;
// otherwise the cursor is placed when the selection is a plain caret. Failures fall through to the
// end so that the icon state is reset for the next press.
QRESULT DTextBlock::OnPointerUp(uint32_t kind, uint32_t, uint32_t, DCanvasPoint point,
                                uint8_t* handled) {
  if (handled != nullptr) *handled = 1;
  if (kind != 0) return kOk;
  uint32_t position = 0, hit = 0, icon = 0, down_position = 0, down_hit = 0, down_icon = 0;
  uint8_t at_end = 0, down_at_end = 0;
  QRESULT rc = HitTest(point, &position, &at_end, &hit, &icon);
  if (rc == kOk) rc = HitTest(down_point_, &down_position, &down_at_end, &down_hit, &down_icon);
  if (rc == kOk) {
    // The test for unset is needed because icon_position_ is unset too after a release, and two
    // unset values would compare equal.
    if (icon != kUnset && icon == icon_position_ && hit != 0 && down_hit != 0) {
      rc = RequestSwitchView(hit, icon);
    } else if (!icon_click_ && position != kUnset) {
      DPresSelection selection{};
      rc = context_->model->GetSelection(&selection);
      if (rc == kOk && selection.IsSet() && selection.IsCaret()) rc = PlaceCursor(position);
    }
  }
  icon_click_ = 0;
  icon_position_ = kUnset;
  return rc;
}

// Moves the view's caret to a position, doing nothing if there is no caret, no laid-out window, or
// the position's line is not visible.
QRESULT DTextBlock::PlaceCursor(uint32_t position) {
  if (context_->caret == nullptr || window_.top_position == kEngineUnset) return kOk;
  uint32_t p = position;
  if (caret_state_->at_line_end && p > start_) --p;
  if (p < uint32_t(window_.top_position) || p >= end_) return kOk;
  DLineRecord line{};
  QRESULT rc = LineOf(p, &line);
  if (rc != kOk) return rc;
  const int32_t y = LineY(line);
  if (y == kEngineUnset) return kOk;
  int32_t x = 0, caret_height = 0, caret_top = 0;
  uint32_t at = position;
  request_.start = uint32_t(line.start);
  request_.end = end_;
  rc = context_->render_engine->MapPosition(request_, &at, &x, 1, &caret_height, &caret_top,
                                            nullptr, nullptr);
  if (rc != kOk) return rc;
  const int32_t unit = Canvases()->Metrics().lineUnit;
  int32_t left = std::max(x - unit, 0);
  // The rectangle is two units wide and centred on x, so at the right edge it is shifted back
  // inside. With a unit of 10 and a layout width of 300, x 300 gives 290, then 280, covering 280
  // to 300.
  if (x >= layout_width_) left -= unit;
  QRect rect{left + window_.left - window_.scroll_x + x_origin_, y + caret_top, 2 * unit,
             caret_height};
  rc = context_->caret->SetPosition(rect, this);
  if (rc == kOk) rc = context_->caret->Start(1);
  return rc;
}

// Moves one line up or down while holding the goal x, or to the block's edge when large is set.
// Leaving moved at 0 with kOk tells the container to carry on in the next block.
QRESULT DTextBlock::MoveVertical(bool up, bool extend, bool large, DSelectionPair* pair,
                                 uint8_t* moved) {
  *moved = 0;
  const bool collapsed = pair->anchor == pair->active;
  const bool forward = pair->active > pair->anchor;
  uint32_t from = up ? (extend ? pair->active : pair->anchor) : pair->active;
  // The active end of a forward selection lies after its last character, so the line is looked up
  // one position earlier: for 100 to 110, moving down starts from 109. Extending upwards does this
  // only while no goal x is held.
  if (forward && (!up || caret_state_->goal_x == kEngineUnset) && (extend || !up)) {
    from = std::min(pair->active - 1, end_ - 1);
  }
  if (collapsed && caret_state_->at_line_end && from > start_) --from;
  // A caret coming from the block above (down) or below (up) lands in this block's first or
  // last line.
  const bool entering = up ? from >= end_ : from < start_;
  from = std::clamp(from, start_, end_ - 1);
  if (large) {
    uint32_t target = up ? start_ : end_ - 1;
    caret_state_->goal_x = kEngineUnset;
    if (!extend) pair->anchor = target;
    pair->active = target;
    caret_state_->at_line_end = 0;
    *moved = 1;
    return kOk;
  }
  DLineRecord line{};
  QRESULT rc = LineOf(from, &line);
  if (rc != kOk) return rc;
  if (caret_state_->goal_x == kEngineUnset && !entering) {
    uint32_t at = from;
    int32_t x = 0;
    request_.start = uint32_t(line.start);
    request_.end = end_;
    rc = context_->render_engine->MapPosition(request_, &at, &x, 1, nullptr, nullptr, nullptr,
                                              nullptr);
    if (rc != kOk) return rc;
    // The goal x includes the block's origin because the caret state is shared between blocks. The
    // block that uses it subtracts its own origin, which keeps the column when origins differ.
    caret_state_->goal_x = x + x_origin_;
  }
  DLineRecord target = line;
  if (entering) {
    // Entering without a goal x aims at the middle of the layout width: width 600 and origin 40
    // give 340.
    if (caret_state_->goal_x == kEngineUnset) caret_state_->goal_x = layout_width_ / 2 + x_origin_;
    rc = kOk;
  } else {
    rc = up ? PreviousLineLaidOut(&target) : NextLineLaidOut(&target);
  }
  // There is no further line in this block. The goal x just found stays in the shared state, so
  // the neighbouring block can enter at the same column. An extending move stops at this block's
  // edge instead.
  if (rc == lnViewErrIndexOutOfRange) {
    if (!extend) return kOk;  // the container goes on in the neighbouring block
    pair->active = up ? start_ : end_ - 1;
    *moved = 1;
    return kOk;
  }
  if (rc != kOk) return rc;
  uint32_t position = kUnset;
  int32_t x = caret_state_->goal_x - x_origin_;
  request_.start = uint32_t(target.start);
  request_.end = end_;
  rc = context_->render_engine->MapPosition(request_, &position, &x, 0, nullptr, nullptr, nullptr,
                                            nullptr);
  if (rc != kOk) return rc;
  if (extend && position >= end_) position = end_ - 1;
  if (!extend) {
    pair->anchor = pair->active = position;
    // A position equal to the line's end may also start the next line; the flag makes PlaceCursor
    // draw the caret on the line that was aimed at.
    caret_state_->at_line_end = position == uint32_t(target.end) ? 1 : 0;
  } else {
    pair->active = position;
  }
  *moved = 1;
  return kOk;
}

// Applies a key move to the model's selection: kinds 0 and 1 go up and down, 2 back and 3 forward.
// Bit 1 of flags extends the selection and bit 2 takes the larger step. The model is written only
// if something moved.
QRESULT DTextBlock::MoveCaret(uint32_t kind, uint32_t flags, uint8_t* moved) {
  if (moved == nullptr) return lnViewErrInvalidParam;
  *moved = 0;
  DSelectionPair pair{};
  DPresSelection selection{};
  QRESULT rc = SelectionPair(&pair, &selection);
  if (rc != kOk) return rc;
  const bool extend = (flags & 1) != 0, large = (flags & 2) != 0;
  switch (kind) {
    case 0:
    case 1:
      rc = MoveVertical(kind == 0, extend, large, &pair, moved);
      break;
    case 2: {
      int64_t p;
      if (extend) {
        p = pair.active == 0 ? 0 : int64_t(pair.active) - 1;
      } else {
        // A forward selection collapses to its start without a further step: 100 to 110 gives 100,
        // while a caret at 105 goes to 104.
        p = pair.anchor < pair.active ? int64_t(pair.anchor)
                                      : (pair.active == 0 ? 0 : int64_t(pair.anchor) - 1);
      }
      if (large && p >= int64_t(start_) && p < int64_t(end_)) {
        uint32_t first = 0, second = 0;
        int32_t unit = caret_state_->selection_unit;
        // The unit is borrowed to get word expansion and restored before the error check, so a
        // failure cannot leave the shared state on words. As p has already stepped back, a caret
        // at a word's start reaches the word before it.
        caret_state_->selection_unit = 1;
        rc = ExpandToUnit(uint32_t(p), false, false, &first, &second);
        caret_state_->selection_unit = unit;
        if (rc != kOk) return rc;
        p = first;
      }
      if (extend) p = std::max<int64_t>(p, start_);
      // The second test covers a block starting at position 0, where the step back stays at 0 and
      // the first test alone would not notice the caret is leaving.
      if (p < int64_t(start_) || (!extend && pair.anchor == start_ && pair.active == start_)) {
        return kOk;  // the container continues in the previous block
      }
      if (!extend) {
        pair.anchor = pair.active = uint32_t(p);
        caret_state_->at_line_end = 0;
      } else {
        pair.active = uint32_t(p);
      }
      // A sideways move sets a new column, so the next vertical move must measure its goal x
      // afresh.
      caret_state_->goal_x = kEngineUnset;
      *moved = 1;
      break;
    }
    case 3: {
      uint32_t p;
      if (large) {
        uint32_t first = 0, second = 0;
        int32_t unit = caret_state_->selection_unit;
        caret_state_->selection_unit = 1;
        rc = ExpandToUnit(std::min(pair.active, end_ - 1), false, false, &first, &second);
        caret_state_->selection_unit = unit;
        if (rc != kOk) return rc;
        // One past the end is chosen on purpose: unless the move extends, it fails the range test
        // below and the move passes to the container.
        p = pair.active >= end_ ? end_ + 1 : second;
      } else if (extend) {
        p = pair.active + 1;
      } else {
        p = pair.active > pair.anchor ? pair.active : pair.active + 1;
      }
      // Extending stops at the last usable position of this block. For a block from 100 to 121,
      // extending from 120 stays at 120, while a plain caret there computes 121 and is handed to
      // the container.
      if (extend) p = std::min(p, end_ - 1);
      const bool collapsed = pair.anchor == pair.active;
      if (p > end_ || (p == end_ && collapsed) || (!extend && p >= end_)) return kOk;
      if (!extend) {
        pair.anchor = pair.active = p;
        caret_state_->at_line_end = 0;
      } else {
        pair.active = p;
      }
      caret_state_->goal_x = kEngineUnset;
      *moved = 1;
      break;
    }
    case 4:
    case 5:
      *moved = 1;
      return kOk;
    default:
      return kOk;
  }
  if (rc != kOk) return rc;
  if (*moved) rc = WritePair(pair);
  return rc;
}

}  // namespace slides
