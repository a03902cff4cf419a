/*
 * Lays out a story range as a stack of child blocks and keeps that stack in step with scrolling,
 * selection and text changes. Children shown in the window stand in visible_ from top to bottom,
 * and pending_ holds children made while measuring. A scroll is first measured by GetScrollStep,
 * then ApplyScroll copies pixels, offsets the records and moves both edges, and the edge moves
 * reach Scroll, which creates, takes over or deletes children. OnDataChange lets one child absorb
 * a change or lays out the touched stretch again. A height change in mid-stack moves pixels
 * through ShiftContentBelow and is noted in shift_, which ApplyPendingShift must settle before the
 * children's records match the pixels again. The place shown is known by content_y, by the first
 * visible position, or by both.
 */
#include "word/layout/DViewBlockManager.h"

#include <algorithm>
#include <new>

#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DCursor.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/DTableFillerBlock.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/IParentWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word {

namespace {

// A story position as the model takes it; the bounds of a block search with no bound.
constexpr uint32_t kNoBound = 0x7FFE7FFE;
// Below this width (in units) a table is not laid out.
constexpr int32_t kMinTableUnits = 16;

// The document state's pointer modes 0 and 4 place the caret; the others select.
bool SelectingMode(const DViewContext* context) {
  // Without a document state the mode counts as 0, so a press places the caret. DragSelects,
  // further down, answers the other way in that case.
  uint32_t mode = context->state != nullptr ? context->state->GetMode() : 0;
  return mode != 0 && mode != 4;
}

}  // namespace

// Children receive this adapter as their parent, because CreateBlockAt passes shifter_ to Init. A
// child's question about room, and its request to move what lies below it, therefore arrive at the
// manager that holds it.
QRESULT DViewBlockManagerMidBlockShifter::GetRoomBelow(int32_t y, int32_t* pixels) {
  return manager_->GetRoomBelow(y, pixels);
}

QRESULT DViewBlockManagerMidBlockShifter::ShiftContentBelow(int32_t y, int32_t height,
                                                            int32_t distance,
                                                            DViewBlock* child) {
  return manager_->ShiftContentBelow(y, height, distance, child);
}

// The body runs before the members are destroyed, so both arrays are freed while shifter_, which
// the children point to as their parent, still exists.
DViewBlockManager::~DViewBlockManager() {
  visible_.Free();
  pending_.Free();
}

QRESULT DViewBlockManager::Init(uint32_t story, int32_t start, int32_t end, int32_t level,
                                int32_t width, int32_t height, int32_t left,
                                DViewContext* context, IMidBlockShifter* parent, void* owner) {
  QRESULT result = DViewBlock::Init(story, start, end, level, width, height, left, context,
                                    parent, owner);
  if (result != kOk) return result;
  uint32_t capacity = GetInitialCapacity();
  if (visible_.Allocate(capacity) != kOk || pending_.Allocate(capacity) != kOk) {
    return viewErrOutOfMemory;
  }
  // The pointer is handed to the children as their parent, so it has to exist before the first
  // CreateBlockAt. The nothrow form turns a failed allocation into an error code.
  shifter_.reset(new (std::nothrow) DViewBlockManagerMidBlockShifter(this));
  return shifter_ != nullptr ? kOk : viewErrOutOfMemory;
}

// The arguments are tested before anything is deleted, so a refused call leaves the children
// alone. Visible children were laid out for the old rectangles and go, while pending ones are kept
// and placed again from the new window bottom.
QRESULT DViewBlockManager::SetViewRects(const DViewRecord* window, const DViewRecord* canvas) {
  if (window == nullptr || canvas == nullptr) return viewErrBadArgument;
  visible_.DeleteAll();
  QRESULT result = DViewBlock::SetViewRects(window, canvas);
  if (result == kOk && pending_.Count() > 0) result = PlacePendingBlocks();
  return result;
}

// Pending children have to move with the visible ones, since GrowTop works out each distance from
// the child's own window record. The walk stops at the first failure, and the children reached
// before it stay moved.
QRESULT DViewBlockManager::Offset(int32_t record, int32_t axis, int32_t distance) {
  QRESULT result = DViewBlock::Offset(record, axis, distance);
  for (const DBlockArray* list : {&visible_, &pending_}) {
    for (uint32_t i = 0; result == kOk && i < list->Count(); ++i) {
      DViewBlock* child = nullptr;
      result = list->GetAt(i, &child);
      if (result == kOk) result = child->Offset(record, axis, distance);
    }
  }
  return result;
}

QRESULT DViewBlockManager::ShiftPositions(int32_t count) {
  QRESULT result = DViewBlock::ShiftPositions(count);
  for (uint32_t i = 0; result == kOk && i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    result = visible_.GetAt(i, &child);
    if (result == kOk) result = child->ShiftPositions(count);
  }
  return result;
}

// ---- Children.

QRESULT DViewBlockManager::CreateBlockAt(DViewBlock** block, int32_t position) {
  if (block == nullptr) return viewErrBadArgument;
  *block = nullptr;
  // The model gets this manager's own range as the starting bounds. It may narrow them to the
  // block around the position, and the clamping below keeps the result inside the manager either
  // way.
  uint32_t from = static_cast<uint32_t>(start_), to = static_cast<uint32_t>(end_);
  uint32_t nested = 0;
  QRESULT result = context_->model->GetBlockAt(story_, static_cast<uint32_t>(position),
                                               static_cast<uint32_t>(level_), &from, &to,
                                               &nested);
  if (result != kOk) return result;
  // The bounds are capped while still unsigned. A value above the signed range would turn negative
  // in the cast and clamp to start_ instead of end_.
  int32_t first = std::clamp(static_cast<int32_t>(std::min<uint32_t>(from, kNoBound)), start_, end_);
  int32_t last = std::clamp(static_cast<int32_t>(std::min<uint32_t>(to, kNoBound)), start_, end_);
  // A block that did not hold the position would break the walks that step from child to child:
  // they continue from child->end() or child->start() - 1 and rely on making progress.
  if (first >= last || position < first || position >= last) return viewErrNoBlock;
  DViewBlock* child = nullptr;
  int32_t width = width_;
  if (nested == 1) {
    // A table nested too deep, or in too narrow a container, stands as a filler; a top-level
    // table's rows take the view's width.
    const DDisplayMetrics& metrics = canvases()->Metrics();
    if (level_ < metrics.max_table_nesting && width_ >= kMinTableUnits * metrics.unit) {
      child = new (std::nothrow) DTableBlock();
      if (level_ == 0) width = kViewUnset;
    } else {
      child = new (std::nothrow) DTableFillerBlock();
    }
  } else {
    child = new (std::nothrow) DTextBlock();
  }
  if (child == nullptr) return viewErrOutOfMemory;
  // The height is passed as unset because nothing has been laid out yet. On failure the child is
  // deleted and the output stays null; on success the block belongs to the caller until one of the
  // arrays takes it.
  result = child->Init(story_, first, last, level_, width, kViewUnset, left_, context_,
                       shifter_.get(), owner_);
  if (result != kOk) {
    delete child;
    return result;
  }
  *block = child;
  return kOk;
}

// Gives the child a strip of height 0 at y, which later edge moves open up. Its place is stated by
// scroll position or by story position. At level 0 a content_y of 0 becomes "first position =
// block start", so a block starting at 40 gets position 40, offset 0 and content_y unset. The
// reverse applies at deeper levels, or when no content_y is given: the block's start becomes
// content_y 0, provided this manager knows its own scroll position.
QRESULT DViewBlockManager::PlaceBlock(DViewBlock* block, int32_t y, int32_t content_y,
                                      int32_t first_position, int32_t first_offset) {
  if (block == nullptr) return viewErrBadArgument;
  if (level_ > 0 || content_y == kViewUnset) {
    if (window_.content_y != kViewUnset && first_position == block->start() &&
        first_offset == 0) {
      content_y = 0;
      first_position = first_offset = kViewUnset;
    }
  } else if (content_y == 0) {
    content_y = kViewUnset;
    first_position = block->start();
    first_offset = 0;
  }
  DViewRecord window{window_.x, y, window_.width, 0, window_.content_x, content_y,
                     first_position, first_offset};
  // The canvas strip keeps the manager's own distance between its two records, so a child lines up
  // with its neighbours on both canvases.
  DViewRecord canvas{canvas_.x, y + canvas_.y - window_.y, canvas_.width, 0, canvas_.content_x,
                     content_y, first_position, first_offset};
  return block->SetViewRects(&window, &canvas);
}

QRESULT DViewBlockManager::PlacePendingBlocks() {
  int32_t bottom = (height_ == kViewUnset || window_.content_y == kViewUnset)
                       ? Bottom(window_)
                       : height_ - window_.content_y + Bottom(window_);
  // Runs from the lowest child upwards. Each is placed with its full height as content_y, that is,
  // shown from its bottom edge with nothing open yet. With the bottom at 300 and heights of 40 for
  // the last and 60 for the one above it, they are placed at 300 and 260.
  for (uint32_t i = pending_.Count(); i-- > 0;) {
    DViewBlock* child = nullptr;
    QRESULT result = pending_.GetAt(i, &child);
    int32_t height = 0;
    if (result == kOk) result = child->GetHeight(&height, false);
    if (result == kOk) result = PlaceBlock(child, bottom, height, kViewUnset, kViewUnset);
    if (result != kOk) return result;
    bottom -= height;
  }
  return kOk;
}

// Makes a child for measuring alone: it is placed at the window top, from its start, and enters
// neither array. The unique_ptr takes it before PlaceBlock runs, so a failed placement still frees
// it.
QRESULT DViewBlockManager::MakeMeasured(int32_t position, std::unique_ptr<DViewBlock>* block) {
  DViewBlock* made = nullptr;
  QRESULT result = CreateBlockAt(&made, position);
  if (result != kOk) return result;
  block->reset(made);
  return PlaceBlock(made, window_.y, kViewUnset, made->start(), 0);
}

// ---- Edges.

QRESULT DViewBlockManager::Scroll(int32_t edge, int32_t* distance, int32_t canvas_distance) {
  if (distance == nullptr || edge < kEdgeTop || edge > kEdgeRight) return viewErrBadArgument;
  QRESULT result = kOk;
  // A negative distance opens the top and a positive one opens the bottom. A distance of 0 goes to
  // the shrinking side of either edge. The vertical cases write back the distance they really
  // moved, which DViewBlock::MoveEdge compares with what it asked for.
  if (edge == kEdgeTop) {
    result = *distance < 0 ? GrowTop(distance) : ShrinkTop(distance);
  } else if (edge == kEdgeBottom) {
    result = *distance < 1 ? ShrinkBottom(distance) : GrowBottom(distance);
  } else {
    result = MoveSideEdge(edge, distance, canvas_distance);
  }
  // A top move can change the first visible line. A bottom move leaves it alone, so there it is
  // worked out just when none is known yet.
  if (result == kOk && (edge == kEdgeTop || window_.first_position == kViewUnset)) {
    result = UpdateFirstVisible();
  }
  return result;
}

QRESULT DViewBlockManager::GrowTop(int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  int32_t d = *distance;
  int32_t achieved = 0;
  // The window top lies below the end of the content: that gap first.
  if (height_ != kViewUnset && window_.content_y != kViewUnset && window_.content_y > height_) {
    // With content_y 120, height_ 100 and a wanted -50, the gap is max(-50, -20) = -20. Those 20
    // pixels are opened as a blank strip and the children are asked for the remaining -30.
    int32_t gap = std::max(d, height_ - window_.content_y);
    ResizeRecordEdge(kWindowRecord, kEdgeTop, gap);
    QRect strip{window_.x, window_.y, window_.width, -gap};
    QRESULT erased = EraseRect(&strip);
    if (erased != kOk) return erased;
    achieved += gap;
    d -= gap;
  }
  int32_t target = window_.y + d;
  QRESULT result = kOk;
  // Take a window top of 100, a target of 50, pending A placed at 70 and pending B at 100. A moves
  // by -20, which puts the window top at 80 and the target at 70. B moves by -30, which puts them
  // at 50 and 100. The visible first child then has its top at the target and is left alone. The
  // target has to follow the distance really achieved, or the children would overlap.
  auto grow = [&](DViewBlock* child) -> QRESULT {
    int32_t move = target - child->window_record().y;
    if (move >= 0) return kOk;
    int32_t asked = move;
    QRESULT grown = child->MoveEdge(kEdgeTop, &move, asked);
    if (grown != kOk) return grown;
    ResizeRecordEdge(kWindowRecord, kEdgeTop, move);
    achieved += move;
    target -= move;
    return kOk;
  };
  // Each pending child was placed with height 0 where the child below it begins: from the
  // topmost down, each grows up to the target, which then moves down to its old top.
  for (uint32_t i = 0; result == kOk && i < pending_.Count(); ++i) {
    DViewBlock* child = nullptr;
    result = pending_.GetAt(i, &child);
    if (result == kOk) result = grow(child);
  }
  if (result == kOk && visible_.First() != nullptr) result = grow(visible_.First());
  // Everything pending joins the front of the visible list, so at this point pending_ must hold
  // just the children directly above the window, in story order.
  if (result == kOk) result = visible_.TakeAllToFront(&pending_);
  *distance = achieved;
  return result;
}

// Takes height from the topmost child until it is used up, then deletes that child and goes on
// with the next. If 50 is wanted and the first child has 30, the first goes and the second gives
// 20. The distance handed back is the asked one less what could not be taken.
QRESULT DViewBlockManager::ShrinkTop(int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  int32_t left = *distance;
  while (left > 0 && visible_.First() != nullptr) {
    DViewBlock* child = visible_.First();
    int32_t move = left;
    QRESULT result = child->MoveEdge(kEdgeTop, &move, move);
    if (result != kOk) return result;
    ResizeRecordEdge(kWindowRecord, kEdgeTop, move);
    left -= move;
    // A child with height left has given what was asked of it, so the loop ends here instead of
    // asking it again.
    if (child->window_record().height > 0) break;
    result = visible_.DeleteFirst();
    if (result != kOk) return result;
  }
  // With no child left, the rest can come just from the blank part of the window, and no more than
  // its height.
  if (left > 0 && visible_.First() == nullptr) {
    int32_t rest = std::min(left, window_.height);
    ResizeRecordEdge(kWindowRecord, kEdgeTop, rest);
    left -= rest;
  }
  *distance -= left;
  return kOk;
}

// Returns the child that holds the position, already appended to visible_. The first pending child
// is reused if it covers the position; it has been placed before, which is what *taken tells the
// caller. Otherwise the pending children move to visible_ ahead of the new child, which keeps
// story order. The returned pointer is borrowed, since visible_ has the child; on failure it is
// null.
QRESULT DViewBlockManager::TakeOrMake(int32_t position, DViewBlock** block, bool* taken) {
  *taken = false;
  *block = nullptr;
  DViewBlock* first = pending_.First();
  if (first != nullptr && first->start() <= position && position < first->end()) {
    QRESULT result = pending_.TakeAt(0, block);
    if (result == kOk) result = visible_.Append(*block);
    if (result != kOk) {
      delete *block;
      *block = nullptr;
      return result;
    }
    *taken = true;
    return kOk;
  }
  QRESULT result = visible_.TakeAllToBack(&pending_);
  if (result == kOk) result = CreateBlockAt(block, position);
  if (result == kOk) {
    result = visible_.Append(*block);
    if (result != kOk) delete *block;
  }
  if (result != kOk) *block = nullptr;
  return result;
}

// Extends the last visible child first and then adds children from its end until the wanted height
// is filled or the story range ends. With nothing visible, GetSavedPosition says where to begin.
// *distance returns the filled height, which may be less than asked, and callers such as Rebuild
// and FillBottom blank the rest.
QRESULT DViewBlockManager::GrowBottom(int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  const int32_t want = *distance;
  int32_t filled = 0;
  int32_t position = end_;
  int32_t saved_offset = kViewUnset, saved_first = kViewUnset, saved_first_offset = kViewUnset;
  bool first_new = false;
  QRESULT result = kOk;
  // A child's bottom edge moves down by what is still wanted; the window's bottom follows.
  auto extend = [&](DViewBlock* child) -> QRESULT {
    int32_t move = want - filled;
    if (child == shift_.child && child != nullptr) {
      // Its height is being changed: it counts with its part below the window bottom.
      move = std::max(0, std::min(move, Bottom(child->window_record()) - Bottom(window_)));
    } else {
      QRESULT moved = child->MoveEdge(kEdgeBottom, &move, move);
      if (moved != kOk) return moved;
    }
    ResizeRecordEdge(kWindowRecord, kEdgeBottom, move);
    filled += move;
    return kOk;
  };
  if (DViewBlock* last = visible_.Last(); last != nullptr) {
    result = extend(last);
    position = last->end();
  } else {
    result = GetSavedPosition(&position, &saved_offset, &saved_first, &saved_first_offset);
    first_new = true;
  }
  while (result == kOk && filled < want && position < end_) {
    DViewBlock* child = nullptr;
    bool taken = false;
    result = TakeOrMake(position, &child, &taken);
    if (result != kOk) break;
    if (!taken) {
      // The first child of an empty window may begin in the middle of its content, so it gets the
      // saved scroll position or story position. A later child begins at its own start, stated as
      // content_y 0 when the manager knows its scroll position and as a first position otherwise.
      if (first_new) {
        result = PlaceBlock(child, Bottom(window_), saved_offset, saved_first, saved_first_offset);
      } else {
        result = PlaceBlock(child, Bottom(window_), window_.content_y == kViewUnset ? kViewUnset : 0,
                            child->start(), 0);
      }
    }
    first_new = false;
    if (result == kOk) result = extend(child);
    position = child->end();
  }
  QRESULT joined = visible_.TakeAllToBack(&pending_);
  if (result == kOk) result = joined;
  // Growing may have brought in the last child, which can make the total height computable from
  // the visible children without a full measuring walk.
  if (result == kOk && height_ == kViewUnset) result = RecomputeKnownHeight();
  *distance = filled;
  return result;
}

// The blank strip below the last child goes first. With the window bottom at 300, the last child
// ending at 280 and 50 to remove, 20 come from the strip and 30 from the child. Children whose
// height reaches 0 are deleted from the bottom up.
QRESULT DViewBlockManager::ShrinkBottom(int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  const int32_t want = -*distance;
  int32_t done = 0;
  DViewBlock* last = visible_.Last();
  int32_t empty = Bottom(window_) - (last != nullptr ? Bottom(last->window_record()) : window_.y);
  int32_t take = std::clamp(empty, 0, want);
  ResizeRecordEdge(kWindowRecord, kEdgeBottom, -take);
  done += take;
  while (done < want && (last = visible_.Last()) != nullptr) {
    int32_t move = -(want - done);
    // The child whose height is being changed keeps its record, and just the window edge moves
    // over it, by no more than the child's height.
    if (last == shift_.child) {
      move = -std::min(want - done, last->window_record().height);
    } else {
      QRESULT result = last->MoveEdge(kEdgeBottom, &move, move);
      if (result != kOk) return result;
    }
    ResizeRecordEdge(kWindowRecord, kEdgeBottom, move);
    done -= move;
    if (last->window_record().height > 0) break;
    // The pending shift refers to the child about to be deleted, so it has to be dropped with it,
    // or it would keep a dangling pointer.
    if (last == shift_.child) shift_ = DPendingShift{};
    QRESULT result = visible_.DeleteLast();
    if (result != kOk) return result;
  }
  *distance = -done;
  return kOk;
}

QRESULT DViewBlockManager::MoveSideEdge(int32_t edge, int32_t* distance, int32_t canvas_distance) {
  if (distance == nullptr) return viewErrBadArgument;
  int32_t d = *distance;
  int32_t new_width = window_.width + (edge == kEdgeLeft ? -d : d);
  QRESULT result = kOk;
  // At zero width there is nothing to lay out and the children are deleted. The record still takes
  // the move below, so the edge keeps its place.
  if (new_width <= 0) {
    visible_.DeleteAll();
  } else {
    for (uint32_t i = 0; result == kOk && i < visible_.Count(); ++i) {
      DViewBlock* child = nullptr;
      result = visible_.GetAt(i, &child);
      int32_t move = d;
      if (result == kOk) result = child->MoveEdge(edge, &move, canvas_distance);
      // A new width can change a child's height, and the child then reports a shift through the
      // manager. It is settled before the next child is asked, since shift_ has room for one child
      // at a time.
      if (result == kOk && shift_.child != nullptr) result = ApplyPendingShift();
    }
  }
  if (result != kOk) return result;
  ResizeRecordEdge(kWindowRecord, edge, d);
  if (window_.width > 0) result = EraseBelowBlocks(nullptr);
  return result;
}

// An empty window is recorded as standing at end_, with offset 0. Otherwise the topmost child
// answers, and the canvas record repeats the window's values so both describe the same place.
QRESULT DViewBlockManager::UpdateFirstVisible() {
  DViewBlock* first = visible_.First();
  if (first == nullptr) {
    window_.first_position = end_;
    window_.first_offset = 0;
  } else {
    QRESULT result = first->GetFirstVisible(&window_.first_position, &window_.first_offset);
    if (result != kOk) return result;
  }
  canvas_.first_position = window_.first_position;
  canvas_.first_offset = window_.first_offset;
  return kOk;
}

// Jumps to a story position without walking the content in between. If a scroll position was
// known, it survives just for the very start of the range, where it is certainly 0. An unset one
// stays unset, and GetSavedPosition then begins from the position stored here.
QRESULT DViewBlockManager::SetFirstVisible(int32_t position, int32_t offset) {
  window_.first_position = canvas_.first_position = position;
  window_.first_offset = canvas_.first_offset = offset;
  // The scroll position of the old place says nothing of the new one.
  if (window_.content_y != kViewUnset) {
    window_.content_y = canvas_.content_y = position == start_ && offset == 0 ? 0 : kViewUnset;
  }
  return Rebuild();
}

// Fills the window again from its saved place. The height is taken out and set to 0, so the bottom
// move sees an empty window and creates children down to the old size. pending_offset_ and shift_
// describe children that have just been deleted and are cleared with them.
QRESULT DViewBlockManager::Rebuild() {
  visible_.DeleteAll();
  pending_.DeleteAll();
  pending_offset_ = kViewUnset;
  shift_ = DPendingShift{};
  int32_t height = window_.height;
  if (height <= 0) return kOk;
  window_.height = 0;
  canvas_.height = 0;
  int32_t filled = height;
  QRESULT result = MoveEdge(kEdgeBottom, &filled, height);
  // With a height of 400 and content for 250, MoveEdge has already pulled the canvas edge back by
  // 150. It is moved out again here, and the same 150 are blanked and added to the window record.
  if (result == kOk && filled < height) {
    // The canvas record keeps the whole height; the strip the content does not reach is blank.
    ResizeRecordEdge(kCanvasRecord, kEdgeBottom, height - filled);
    result = EraseBelow(height - filled);
  }
  return result;
}

// A first position outside the new range is pulled to its nearest position. The pixel offset is
// reset because it belonged to the old layout. An empty range stores its bounds and lays nothing
// out.
QRESULT DViewBlockManager::SetRange(int32_t start, int32_t end) {
  start_ = start;
  end_ = end;
  if (start >= end) return kOk;
  if (window_.first_position != kViewUnset) {
    int32_t position = std::clamp(window_.first_position, start, end - 1);
    window_.first_position = canvas_.first_position = position;
    window_.first_offset = canvas_.first_offset = 0;
  }
  return Rebuild();
}

// ---- Heights.

QRESULT DViewBlockManager::GetHeight(int32_t* height, bool keep_pixels) {
  if (height == nullptr) return viewErrBadArgument;
  // The total is worked out once and kept until a change unsets it. Visible children are asked
  // directly unless keep_pixels is set, and the others are made just for the question. Each step
  // continues at child->end(), so the range is covered without gaps.
  if (height_ == kViewUnset) {
    int64_t sum = 0;
    for (int32_t position = start_; position < end_;) {
      DViewBlock* child = nullptr;
      std::unique_ptr<DViewBlock> made;
      if (keep_pixels || visible_.FindByPosition(position, &child, nullptr) != kOk) {
        QRESULT result = MakeMeasured(position, &made);
        if (result != kOk) return result;
        child = made.get();
      }
      int32_t h = 0;
      QRESULT result = child->GetHeight(&h, false);
      if (result != kOk) return result;
      sum += h;
      position = child->end();
    }
    // The sum is built in 64 bits and capped one below kViewUnset, so a very long story is not
    // mistaken for one of unknown height.
    height_ = static_cast<int32_t>(std::min<int64_t>(sum, kViewUnset - 1));
  }
  *height = height_;
  return kOk;
}

// Walks down until the given number of pixels is used up. With 250 pixels and heights of 100, 120
// and 90, the remainder goes 250, 150, 30, and the third child is taller than 30. That child is
// kept in pending_ with pending_offset_ 30, because GetSavedPosition uses this walk to find where
// a scroll position falls. If the content ends first, the total height has been learned and is
// stored.
QRESULT DViewBlockManager::IsTallerThan(int32_t pixels, bool* taller) {
  if (taller == nullptr) return viewErrBadArgument;
  pending_.DeleteAll();
  pending_offset_ = kViewUnset;
  int64_t sum = 0;
  for (int32_t position = start_; position < end_;) {
    DViewBlock* made = nullptr;
    QRESULT result = CreateBlockAt(&made, position);
    if (result != kOk) return result;
    std::unique_ptr<DViewBlock> child(made);
    int32_t left = static_cast<int32_t>(pixels - sum);
    result = PlaceBlock(made, window_.y, left, kViewUnset, kViewUnset);
    bool child_taller = false;
    if (result == kOk) result = made->IsTallerThan(left, &child_taller);
    if (result != kOk) return result;
    if (child_taller) {
      result = pending_.Append(child.release());
      if (result != kOk) return result;
      pending_offset_ = left;
      *taller = true;
      return kOk;
    }
    int32_t h = 0;
    result = made->GetHeight(&h, false);
    if (result != kOk) return result;
    sum += h;
    position = made->end();
  }
  height_ = static_cast<int32_t>(std::min<int64_t>(sum, kViewUnset - 1));
  *taller = false;
  return kOk;
}

// Derives the total height without making children. It works when the scroll position is known,
// the last visible child ends the range and the visible children know their heights. In other
// cases the height stays unset and GetHeight measures it on demand.
QRESULT DViewBlockManager::RecomputeKnownHeight() {
  height_ = kViewUnset;
  DViewBlock* first = visible_.First();
  DViewBlock* last = visible_.Last();
  if (window_.content_y == kViewUnset || first == nullptr || last->end() != end_ ||
      last->GetKnownHeight() == kViewUnset) {
    return kOk;
  }
  // The first child's own scroll position: shown from its start when it has none.
  const DViewRecord& r = first->window_record();
  int32_t first_y = r.content_y;
  if (first_y == kViewUnset && r.first_position == first->start() && r.first_offset == 0) first_y = 0;
  if (first_y == kViewUnset) return kOk;
  // The window's scroll position less the first child's own gives the height above that child.
  // With 500 and 30 there are 470 above; visible heights of 200 and 150 then make 820.
  int64_t sum = static_cast<int64_t>(window_.content_y) - first_y;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    if (result != kOk) return result;
    int32_t h = child->GetKnownHeight();
    if (h == kViewUnset) return kOk;
    sum += h;
  }
  height_ = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, kViewUnset - 1));
  return kOk;
}

// Finds where an empty window begins. The cases are tried from cheap to costly: past the content's
// end, a stored first position, the top of the range, and finally a measuring walk to the scroll
// position. With neither a position nor a scroll value there is nothing to start from, and an
// error is returned.
QRESULT DViewBlockManager::GetSavedPosition(int32_t* position, int32_t* offset,
                                            int32_t* first_position, int32_t* first_offset) {
  if (position == nullptr || offset == nullptr || first_position == nullptr ||
      first_offset == nullptr) {
    return viewErrBadArgument;
  }
  *position = *offset = *first_position = *first_offset = kViewUnset;
  if (height_ != kViewUnset && window_.content_y != kViewUnset && window_.content_y >= height_) {
    *position = end_;
    return kOk;
  }
  if (window_.first_position != kViewUnset) {
    *position = *first_position = window_.first_position;
    *first_offset = window_.first_offset;
    return kOk;
  }
  if (window_.content_y == 0 && pending_offset_ == kViewUnset) {
    *position = start_;
    *offset = 0;
    return kOk;
  }
  if (window_.content_y == kViewUnset) return viewErrScrollPositionUnknown;
  if (pending_.First() == nullptr) {
    bool taller = false;
    QRESULT result = IsTallerThan(window_.content_y, &taller);
    if (result != kOk) return result;
    if (!taller) {
      *position = end_;
      return kOk;
    }
  }
  // The child found by the walk already stands in pending_, placed at this scroll offset, so
  // TakeOrMake picks it up and GrowBottom does not place it again. pending_offset_ is cleared
  // because it serves one fill.
  if (pending_.First() == nullptr) return viewErrNoBlock;
  *position = pending_.First()->start();
  *offset = pending_offset_;
  pending_offset_ = kViewUnset;
  return kOk;
}

// ---- Drawing.

QRESULT DViewBlockManager::EraseRect(const QRect* rect) {
  return canvases()->EraseRect(0, rect);
}

// Adds a blank strip to the window record that belongs to no child. ShrinkBottom finds it later as
// the difference between the window bottom and the last child's bottom.
QRESULT DViewBlockManager::EraseBelow(int32_t height) {
  if (height < 1) return kOk;
  QRect strip{window_.x, Bottom(window_), window_.width, height};
  QRESULT result = EraseRect(&strip);
  if (result == kOk) window_.height += height;
  return result;
}

// Blanks the part of the window that the children do not reach. With no child that is the whole
// window record. A clip narrows the area to what a repaint asked for.
QRESULT DViewBlockManager::EraseBelowBlocks(const QRect* clip) {
  DViewBlock* last = visible_.Last();
  int32_t top = last != nullptr ? Bottom(last->window_record()) : window_.y;
  QRect area{window_.x, top, window_.width, Bottom(window_) - top};
  if (clip != nullptr) RectIntersect(area, *clip, &area);
  if (area.width <= 0 || area.height <= 0) return kOk;
  return EraseRect(&area);
}

QRESULT DViewBlockManager::RepaintRect(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    if (result != kOk) return result;
    const DViewRecord& r = child->window_record();
    QRect part{};
    // Each child gets just its own share of the rectangle, and children that are not touched are
    // skipped. What lies below the last one is blanked at the end.
    RectIntersect(QRect{r.x, r.y, r.width, r.height}, *rect, &part);
    if (part.width <= 0 || part.height <= 0) continue;
    result = child->RepaintRect(&part);
    if (result != kOk) return result;
  }
  return EraseBelowBlocks(rect);
}

QRESULT DViewBlockManager::RedrawRange(int32_t start, int32_t end) {
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    if (result != kOk) return result;
    int32_t from = std::max(start, child->start()), to = std::min(end, child->end());
    if (from >= to) continue;
    result = child->RedrawRange(from, to);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DViewBlockManager::ShowCaret(int32_t position) {
  DViewBlock* child = nullptr;
  // A position outside the visible children is not an error; the caret simply has nowhere to be
  // drawn.
  if (visible_.FindByPosition(position, &child, nullptr) != kOk) return kOk;
  return child->ShowCaret(position);
}

QRESULT DViewBlockManager::GetHorizontalRange(int32_t* left, int32_t* right, int32_t* width,
                                              int32_t margin) {
  // The base is given a null width because it would report the manager's own layout width. The
  // width returned here is that of the widest visible child, so it can change as children scroll
  // in and out.
  QRESULT result = DViewBlock::GetHorizontalRange(left, right, nullptr, margin);
  int32_t widest = 0;
  for (uint32_t i = 0; result == kOk && i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    result = visible_.GetAt(i, &child);
    // Children that begin inside the bottom margin do not count. With a window bottom of 400 and a
    // margin of 20, a child starting at 380 or lower is skipped.
    if (result != kOk || child->window_record().y >= Bottom(window_) - margin) continue;
    int32_t child_width = 0;
    result = child->GetHorizontalRange(nullptr, nullptr, &child_width, margin);
    widest = std::max(widest, child_width);
  }
  if (width != nullptr) *width = widest;
  return result;
}

QRESULT DViewBlockManager::GetHorizontalOverflow(int32_t distance, int32_t* overflow) {
  if (overflow == nullptr) return viewErrBadArgument;
  *overflow = 0;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    int32_t answer = 0;
    if (result == kOk) result = child->GetHorizontalOverflow(distance, &answer);
    if (result != kOk) return result;
    // The comparison is by size while the sign is kept, so the child with the farthest overflow
    // decides for the whole stack in either direction.
    if (std::abs(answer) > std::abs(*overflow)) *overflow = answer;
  }
  return kOk;
}

// ---- Scrolling.

QRESULT DViewBlockManager::GetScrollStep(int32_t unit, int32_t axis, int32_t wanted,
                                         int32_t* distance, bool* stop, int32_t stop_position) {
  if (distance == nullptr || (axis != kAxisHorizontal && axis != kAxisVertical)) {
    return viewErrBadArgument;
  }
  // The step methods write and read *stop without testing it, so a caller that passes null gets a
  // local flag instead.
  bool local = false;
  if (stop == nullptr) stop = &local;
  *stop = false;
  if (axis == kAxisHorizontal) return GetHorizontalScrollStep(unit, wanted, distance, stop);
  if (wanted >= 0) return GetScrollDownStep(unit, wanted, distance, stop, stop_position);
  return GetScrollUpStep(unit, wanted, distance, stop, stop_position);
}

QRESULT DViewBlockManager::GetHorizontalScrollStep(int32_t unit, int32_t wanted,
                                                   int32_t* distance, bool* stop) {
  *distance = 0;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    int32_t answer = 0;
    if (result == kOk) result = child->GetScrollStep(unit, kAxisHorizontal, wanted, &answer,
                                                     nullptr, kViewUnset);
    if (result != kOk) return result;
    // The child that can scroll farthest sets the step, since narrower neighbours would otherwise
    // hold back wide content. *stop tells whether the wanted distance was reached in full.
    if (std::abs(answer) > std::abs(*distance)) *distance = answer;
  }
  *stop = *distance == wanted;
  return kOk;
}

QRESULT DViewBlockManager::GetScrollDownStep(int32_t unit, int32_t wanted, int32_t* distance,
                                             bool* stop, int32_t stop_position) {
  int32_t d = wanted;
  *distance = 0;
  // Unit 0 limits the step just when the last visible child is also the last of the range. If 300
  // are wanted and that child begins 200 below the window top, it is asked about the other 100. An
  // answer of 60 gives a step of 260.
  if (unit == 0) {
    DViewBlock* last = visible_.Last();
    if (last == nullptr) return kOk;
    int32_t above = last->window_record().y - window_.y;
    if (last->end() == end_ && d > above) {
      int32_t w = d - above, answer = 0;
      QRESULT result = last->GetScrollStep(0, kAxisVertical, w, &answer, nullptr, kViewUnset);
      if (result != kOk) return result;
      *distance = d + answer - w;
    } else {
      *distance = d;
    }
    return kOk;
  }
  // Unit 1 passes whole children and lets the child where the distance ends choose the exact stop.
  // For 350 wanted over heights of 200 and 300, 150 reach the second child; if it answers 120, the
  // step is 350 - (150 - 120) = 320. A distance that ends exactly between two children sets *stop.
  if (unit == 1) {
    for (uint32_t i = 0; i < visible_.Count(); ++i) {
      DViewBlock* child = nullptr;
      QRESULT result = visible_.GetAt(i, &child);
      if (result != kOk) return result;
      int32_t h = child->window_record().height;
      if (h <= d && child->end() != end_) {
        d -= h;
        if (d == 0) {
          *stop = true;
          break;
        }
        continue;
      }
      int32_t answer = 0;
      result = child->GetScrollStep(1, kAxisVertical, d, &answer, stop, kViewUnset);
      if (result != kOk) return result;
      *distance = wanted - (d - answer);
      return kOk;
    }
    *distance = wanted - d;
    return kOk;
  }
  // Unit 2: through the children below the window, made and placed as pending ones.
  DViewBlock* from = pending_.Last() != nullptr ? pending_.Last() : visible_.Last();
  int32_t position = from != nullptr ? from->end()
                     : (height_ != kViewUnset && window_.content_y != kViewUnset &&
                        window_.content_y >= height_)
                         ? end_
                         : start_;
  int32_t y = Bottom(window_);
  int32_t used = 0;
  // The lowest child may have content left below the window, and that is used first. y then moves
  // to where this content ends, so the next child is placed there. For 100 wanted, 40 left here
  // and a next child of 30, the one after it is asked for 30.
  if (from != nullptr) {
    int32_t answer = 0;
    QRESULT result = from->GetScrollStep(2, kAxisVertical, d, &answer, nullptr, kViewUnset);
    if (result != kOk) return result;
    used += answer;
    y += answer;
  }
  while (d - used >= 1 && position < end_ &&
         (stop_position == kViewUnset || position < stop_position)) {
    DViewBlock* made = nullptr;
    QRESULT result = CreateBlockAt(&made, position);
    if (result != kOk) return result;
    // The child that reaches past the stop position is not kept. ShowBelow makes it again and
    // places it itself.
    if (stop_position != kViewUnset && made->end() > stop_position) {
      delete made;
      break;
    }
    // From here pending_ has the child, so the later error paths return without deleting it.
    result = pending_.Append(made);
    if (result != kOk) {
      delete made;
      return result;
    }
    result = PlaceBlock(made, y, 0, kViewUnset, kViewUnset);
    int32_t answer = 0;
    if (result == kOk) {
      result = made->GetScrollStep(2, kAxisVertical, d - used, &answer, nullptr, kViewUnset);
    }
    if (result != kOk) return result;
    used += answer;
    y += answer;
    position = made->end();
  }
  *distance = used;
  return kOk;
}

// Measures an upward step, so wanted is zero or negative and *distance comes back with the same
// sign. Blank space below the content's end is used first, then what is hidden of the first
// visible child, then children further up. Those are left in pending_, in story order and already
// placed, which is the state GrowTop needs to carry the step out.
QRESULT DViewBlockManager::GetScrollUpStep(int32_t unit, int32_t wanted, int32_t* distance,
                                           bool* stop, int32_t stop_position) {
  int32_t used = 0;
  if (height_ != kViewUnset && window_.content_y != kViewUnset && window_.content_y > height_) {
    used = std::max(wanted, height_ - window_.content_y);
  }
  int32_t position = end_;
  int32_t y = window_.y;
  QRESULT result = kOk;
  if (wanted - used < 0) {
    if (DViewBlock* first = visible_.First(); first != nullptr) {
      int32_t answer = 0;
      result = first->GetScrollStep(unit, kAxisVertical, wanted - used, &answer, stop,
                                    stop_position);
      if (result != kOk) return result;
      used += answer;
      y += answer;
      position = first->start();
    }
    // The children above: those made already are pending, from the nearest one up.
    uint32_t reused = 0;
    while (result == kOk && wanted - used < 0 && position > start_ && !*stop &&
           (stop_position == kViewUnset || position > stop_position)) {
      DViewBlock* child = nullptr;
      if (reused < pending_.Count()) {
        // Pending children are taken from the back, which is the nearest one above. A newly made
        // child is prepended and counted as reused at once, so the index keeps passing over
        // children that have been dealt with.
        result = pending_.GetAt(pending_.Count() - 1 - reused, &child);
        if (result != kOk || (stop_position != kViewUnset && child->start() <= stop_position)) {
          break;
        }
        ++reused;
      } else {
        // position is the start of the child below, and ranges are half-open, so position - 1 lies
        // in the child directly above it.
        result = CreateBlockAt(&child, position - 1);
        if (result != kOk) break;
        // The child that holds the stop position is the caller's to place.
        if (stop_position != kViewUnset && child->start() <= stop_position) {
          delete child;
          break;
        }
        result = pending_.Prepend(child);
        if (result != kOk) {
          delete child;
          break;
        }
        ++reused;
        // Placed with its bottom where the child below begins, shown from its bottom edge:
        // its lines are laid out from its end as it comes in, not all of it first.
        result = PlaceBlock(child, y, kViewUnset, kViewUnset, kViewUnset);
      }
      int32_t answer = 0;
      if (result == kOk) {
        result = child->GetScrollStep(unit, kAxisVertical, wanted - used, &answer, stop,
                                      stop_position);
      }
      if (result != kOk) break;
      used += answer;
      y += answer;
      position = child->start();
    }
    // Children that hold the stop position or lie before it are not needed.
    while (result == kOk && stop_position != kViewUnset && pending_.First() != nullptr &&
           pending_.First()->start() <= stop_position) {
      result = pending_.DeleteFirst();
    }
  } else {
    // Nothing from above is needed, so leftovers of an earlier measurement go. Otherwise a later
    // GrowTop would insert them.
    pending_.DeleteAll();
  }
  *distance = used;
  return result;
}

// The leading edge is where new content comes in and the trailing edge is where old content
// leaves. Scrolling forward vertically, content enters at the bottom and leaves at the top.
QRESULT DViewBlockManager::GetEdgeOrder(int32_t* leading, int32_t* trailing, bool vertical,
                                        bool forward) {
  if (leading == nullptr || trailing == nullptr) return viewErrBadArgument;
  if (vertical) {
    *leading = forward ? kEdgeBottom : kEdgeTop;
    *trailing = forward ? kEdgeTop : kEdgeBottom;
  } else {
    *leading = forward ? kEdgeRight : kEdgeLeft;
    *trailing = forward ? kEdgeLeft : kEdgeRight;
  }
  return kOk;
}

// Moves the pixels that remain after a scroll, with edge naming the leading side. For a record at
// y 0 with height 400, a bottom scroll of 30 copies the 370 rows from y 30 to y 0. A top scroll of
// -30 copies the first 370 rows to y 30. A scroll of the full extent leaves nothing to copy.
QRESULT DViewBlockManager::CopyForScroll(int32_t record, int32_t edge, int32_t distance) {
  const DViewRecord& r = Record(record);
  int32_t canvas = record == kCanvasRecord ? 1 : 0;
  QRect from{r.x, r.y, r.width, r.height};
  QPoint to{r.x, r.y};
  switch (edge) {
    case kEdgeTop: from.height += distance; to.y -= distance; break;
    case kEdgeBottom: from.y += distance; from.height -= distance; break;
    case kEdgeLeft: from.width += distance; to.x -= distance; break;
    case kEdgeRight: from.x += distance; from.width -= distance; break;
    default: return viewErrBadArgument;
  }
  // Only what the canvas draws is moved: pixels outside its clip (the frame beside the
  // document) are not content.
  QRect clip{};
  if (canvases()->GetClipRect(canvas, &clip) == kOk && clip.width > 0 && clip.height > 0) {
    QRect inside{};
    RectIntersect(from, clip, &inside);
    // Trimming the source to the clip may move its corner, and the target has to move by the same
    // amount, or the copied pixels would land shifted.
    to.x += inside.x - from.x;
    to.y += inside.y - from.y;
    from = inside;
  }
  if (from.width <= 0 || from.height <= 0) return kOk;
  return canvases()->CopyRect(canvas, canvas, &from, &to);
}

// The order matters. Pixels are copied while the records still describe the old picture, then the
// records are offset, then the edges are restored. For a window 0..400 scrolled down by 30, the
// offset gives -30..370. Moving the top edge by 30 cuts that to 0..370 and drops children that
// left, and moving the bottom edge by 30 fills 370..400 with new content.
QRESULT DViewBlockManager::ApplyScroll(int32_t axis, int32_t distance) {
  if (distance == 0) return kOk;
  bool vertical = axis == kAxisVertical;
  int32_t c = distance;
  if (!vertical) {
    // Sideways the canvas may have to move by another distance than the window, and a canvas
    // distance of 0 needs no copy. Vertically both move alike.
    QRESULT result = GetHorizontalOverflow(distance, &c);
    if (result == kOk) result = ClampToWindowX(distance, &c);
    if (result != kOk) return result;
  }
  int32_t leading = 0, trailing = 0;
  QRESULT result = GetEdgeOrder(&leading, &trailing, vertical, distance > 0);
  if (result == kOk && c != 0) result = CopyForScroll(kCanvasRecord, leading, c);
  if (result == kOk) result = Offset(kCanvasRecord, axis, -c);
  if (result == kOk) result = CopyForScroll(kWindowRecord, leading, distance);
  if (result == kOk) result = Offset(kWindowRecord, axis, -distance);
  int32_t moved = distance;
  if (result == kOk) result = MoveEdge(trailing, &moved, c);
  // MoveEdge writes the achieved distance into its argument, so the full distance is set again
  // before the leading edge is moved.
  moved = distance;
  if (result == kOk) result = MoveEdge(leading, &moved, c);
  if (result == kOk && vertical && distance > 0 && moved < distance) {
    // The content ended: the strip below it is blank on the window.
    result = MoveCanvasEdge(kEdgeBottom, distance - moved);
    if (result == kOk) result = EraseBelow(distance - moved);
  }
  return result;
}

QRESULT DViewBlockManager::ClampToWindowX(int32_t x, int32_t* canvas_distance) {
  if (canvas_distance == nullptr) return viewErrBadArgument;
  // The off-screen copy still covers the window's span after the move.
  int32_t left = window_.content_x + x;
  int32_t right = left + window_.width;
  // The canvas distance is corrected in place, first for the left side and then for the right.
  // With content_x 100, window width 300 and a move of 50, the window will span 150..450. A canvas
  // at 0 with width 400 ends at 400, so its distance becomes 50.
  int32_t& c = *canvas_distance;
  if (canvas_.content_x + c > left) c = left - canvas_.content_x;
  if (canvas_.content_x + c + canvas_.width < right) c = right - canvas_.content_x - canvas_.width;
  return kOk;
}

QRESULT DViewBlockManager::ScrollHorizontallyTo(int32_t x) {
  int32_t d = x - window_.content_x;
  // A move of a window's width or more leaves no pixels worth copying, so both records jump and
  // the window is filled afresh. A shorter move goes through the usual measuring and copying.
  if (std::abs(d) >= window_.width) {
    window_.content_x = canvas_.content_x = x;
    return Rebuild();
  }
  int32_t step = 0;
  QRESULT result = GetScrollStep(0, kAxisHorizontal, d, &step, nullptr, kViewUnset);
  if (result == kOk) result = ApplyScroll(kAxisHorizontal, step);
  return result;
}

QRESULT DViewBlockManager::ClampHorizontalScroll() {
  int32_t width = 0;
  QRESULT result = GetHorizontalRange(nullptr, nullptr, &width, 0);
  if (result != kOk) return result;
  // Scrolls back when the visible content no longer reaches the window's right side. With
  // content_x 200, window width 300 and a widest child of 450, 50 pixels are empty and the scroll
  // goes back by 50. A widest child of 250 leaves 250 empty, but the move is limited to 200, which
  // is the content's left edge.
  int32_t beyond = window_.content_x + window_.width - width;
  if (beyond <= 0) return kOk;
  int32_t back = std::min(beyond, window_.content_x);
  return back > 0 ? ApplyScroll(kAxisHorizontal, -back) : kOk;
}

QRESULT DViewBlockManager::ScrollBy(int32_t axis, int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  int32_t extent = axis == kAxisVertical ? window_.height : window_.width;
  // A forward distance is held one pixel short of the window's extent, so some of the old picture
  // stays in view. The caller gets back the step that was applied, which the content may have
  // shortened further.
  if (*distance >= extent) *distance = extent - 1;
  int32_t step = 0;
  QRESULT result = GetScrollStep(0, axis, *distance, &step, nullptr, kViewUnset);
  if (result == kOk) result = ApplyScroll(axis, step);
  *distance = step;
  return result;
}

QRESULT DViewBlockManager::ScrollPage(int32_t axis, bool forward, int32_t* distance) {
  if (distance == nullptr) return viewErrBadArgument;
  int32_t extent = axis == kAxisVertical ? window_.height : window_.width;
  int32_t line = canvases()->Metrics().line_height;
  // A page keeps one line height of overlap: a window of 400 with lines of 20 moves by 380. A
  // window no larger than a line moves by its whole extent. Unit 1 then lets the children settle
  // the exact stop.
  int32_t d = extent > line ? extent - line : extent;
  if (!forward) d = -d;
  int32_t step = 0;
  QRESULT result = GetScrollStep(1, axis, d, &step, nullptr, kViewUnset);
  if (result == kOk) result = ApplyScroll(axis, step);
  *distance = step;
  return result;
}

// ---- The mid-block shift.

QRESULT DViewBlockManager::GetRoomBelow(int32_t y, int32_t* pixels) {
  if (pixels == nullptr) return viewErrBadArgument;
  // A nested manager passes the question up, so the answer comes from the outermost one, whose
  // window bottom is the real limit. A cell's own bottom says nothing of the space below its
  // table.
  if (parent_ != nullptr) return parent_->GetRoomBelow(y, pixels);
  *pixels = Bottom(window_) - y;
  return kOk;
}

QRESULT DViewBlockManager::ShiftContentBelow(int32_t y, int32_t height, int32_t distance,
                                             DViewBlock* child) {
  const int32_t d = distance;
  // The growth of an earlier shift is recorded in shift_.extra but not yet in the window record,
  // so it is added to get the bottom as it will be.
  int32_t bottom = Bottom(window_) + shift_.extra;
  int32_t end = std::min(bottom, y + height);
  int32_t inside = end - y;
  int32_t room = 0;
  if (shift_.child != nullptr) {
    room = shift_.room_left;
  } else {
    DViewBlock* last = visible_.Last();
    room = last != nullptr ? end - std::max(y, Bottom(last->window_record())) : inside;
  }
  // The blank space below the last child absorbs a downward move first, and the manager has to
  // grow just by what remains. With 10 blank pixels and a move of 30, extra is 20. If the strip
  // goes on beyond this manager, the parent is asked to move its own content by that extra before
  // anything is copied here, which makes the space that is written into.
  int32_t extra = d > room ? d - room : 0;
  if (d > room && parent_ != nullptr && inside < height) {
    QRESULT result = parent_->ShiftContentBelow(y + inside, height - inside, extra, this);
    if (result != kOk) return result;
    inside = std::min(height, inside + extra);
  }
  // A downward move loses its last rows, an upward one keeps them all. For y 200, 200 rows inside
  // and a distance of 30, 170 rows are copied to y 230. For -20, the 200 rows are copied to y 180.
  int32_t strip = d > 0 ? inside - d : inside;
  for (int32_t which : {kCanvasRecord, kWindowRecord}) {
    const DViewRecord& r = Record(which);
    int32_t at = which == kCanvasRecord ? y + canvas_.y - window_.y : y;
    if (r.width <= 0 || strip <= 0) continue;
    int32_t canvas = which == kCanvasRecord ? 1 : 0;
    QRect from{r.x, at, r.width, strip};
    QPoint to{r.x, at + d};
    QRESULT result = canvases()->CopyRect(canvas, canvas, &from, &to);
    if (result != kOk) return result;
  }
  // Without a child the call has moved pixels and nothing else. With one, the shift is recorded,
  // and the records of the children below stay behind the pixels until ApplyPendingShift runs.
  if (child == nullptr) return kOk;
  int32_t e = y + height;
  int32_t r0 = shift_.child != nullptr ? shift_.refill : 0;
  int32_t base = std::max(0, r0 + std::min(0, e - bottom) - std::max(0, -height) - d);
  // The refill is the height at the bottom that has to be settled later. With the bottom at 400
  // and the strip ending there, a move of -20 leaves 20 to fill. A move of 30 without blank space
  // gives extra 30 and also refill 30, which FillAfterShift cuts off again as pushed-out content.
  int32_t refill = bottom + extra > e ? base + (bottom + extra - e) : base;
  return SetPendingShift(y, height, d, std::max(0, room - d), extra, refill, child);
}

QRESULT DViewBlockManager::SetPendingShift(int32_t y, int32_t height, int32_t distance,
                                           int32_t room_left, int32_t extra, int32_t refill,
                                           DViewBlock* child) {
  // Distance and extra add up over several calls for one change, while the other fields describe
  // the latest call. Just one child is remembered, so a shift for another child has to wait until
  // this one has been applied.
  shift_.distance += distance;
  shift_.extra += extra;
  shift_.refill = refill;
  shift_.old_end = y + height;
  shift_.room_left = room_left;
  shift_.child = child;
  return kOk;
}

// Brings the records in line with pixels that have already moved. Children below the changed one
// take the summed distance on both canvases; if the manager itself is recorded as the child, the
// whole visible list moves. The shift is cleared at the end even after a failure, so it cannot be
// applied twice.
QRESULT DViewBlockManager::ApplyPendingShift() {
  QRESULT result = kOk;
  bool after = shift_.child == this;
  for (uint32_t i = 0; result == kOk && i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    result = visible_.GetAt(i, &child);
    if (result != kOk) break;
    if (after) {
      result = child->Offset(kCanvasRecord, kAxisVertical, shift_.distance);
      if (result == kOk) result = child->Offset(kWindowRecord, kAxisVertical, shift_.distance);
    } else if (child == shift_.child) {
      after = true;
    }
  }
  if (result == kOk) {
    ResizeRecordEdge(kCanvasRecord, kEdgeBottom, shift_.extra);
    ResizeRecordEdge(kWindowRecord, kEdgeBottom, shift_.extra);
    result = FillAfterShift();
  }
  if (result == kOk) result = RecomputeKnownHeight();
  shift_ = DPendingShift{};
  return result;
}

// For the move of 30 above, the window bottom has been grown to 430. The target is min(430 - 30,
// 400) = 400, so 30 are cut off and nothing is filled. For the move of -20, the bottom is 400 and
// the target 380. The cut takes the 20 blank pixels below the risen children, and FillBottom then
// brings in 20 of new content.
QRESULT DViewBlockManager::FillAfterShift() {
  int32_t target = std::min(Bottom(window_) - shift_.refill, shift_.old_end);
  DPendingShift shift = shift_;
  // The edges below move the children themselves now.
  shift_.child = nullptr;
  QRESULT result = kOk;
  if (Bottom(window_) != target) {
    int32_t move = target - Bottom(window_);
    result = MoveEdge(kEdgeBottom, &move, move);
  }
  if (result == kOk) result = FillBottom(std::min(shift.refill, shift.old_end - target));
  return result;
}

// Fills a strip at the bottom with content as far as the story goes, then blanks the rest, moving
// the canvas edge by the same amount so both records end level.
QRESULT DViewBlockManager::FillBottom(int32_t distance) {
  if (distance <= 0) return kOk;
  int32_t filled = distance;
  QRESULT result = MoveEdge(kEdgeBottom, &filled, distance);
  if (result == kOk && filled < distance) {
    result = MoveCanvasEdge(kEdgeBottom, distance - filled);
    if (result == kOk) result = EraseBelow(distance - filled);
  }
  return result;
}

// ---- Fillers.

QRESULT DViewBlockManager::ScrollFiller(int32_t edge, int32_t* distance) {
  if (distance == nullptr || edge < kEdgeTop || edge > kEdgeRight) return viewErrBadArgument;
  int32_t d = *distance;
  // A filler has no children, so its edges move by arithmetic alone. Outward means the rectangle
  // grows. Such moves are limited by the content that is left, except at the right edge, while
  // inward moves are limited by the window's present size. Just an outward move uncovers something
  // that needs drawing.
  bool outwards = ((edge == kEdgeTop || edge == kEdgeLeft) && d < 0) ||
                  ((edge == kEdgeBottom || edge == kEdgeRight) && d >= 1);
  QRESULT result = kOk;
  if (outwards) {
    if (edge != kEdgeRight) {
      int32_t axis = edge == kEdgeLeft ? kAxisHorizontal : kAxisVertical;
      result = ClampFillerStep(2, axis, d, &d, nullptr);
      if (result != kOk) return result;
    }
  } else if (edge == kEdgeTop) {
    d = std::min(d, window_.height);
  } else if (edge == kEdgeLeft) {
    d = std::min(d, window_.width);
  } else if (edge == kEdgeBottom) {
    d = std::max(d, -window_.height);
  } else {
    d = std::max(d, -window_.width);
  }
  *distance = d;
  if (d == 0) return kOk;
  ResizeRecordEdge(kWindowRecord, edge, d);
  return outwards ? RedrawEstimate() : kOk;
}

// Limits a step to the content of a filler. With height 900, a window of 300 and content_y 500,
// 100 are left below, so 150 becomes 100, and -600 becomes -500. Vertical steps down in units 0
// and 1 pass without that limit. An unset scroll position counts as 0. *kept tells whether the
// distance came through unchanged.
QRESULT DViewBlockManager::ClampFillerStep(int32_t unit, int32_t axis, int32_t distance,
                                           int32_t* out, bool* kept) {
  if (out == nullptr || (axis != kAxisHorizontal && axis != kAxisVertical)) {
    return viewErrBadArgument;
  }
  bool vertical = axis == kAxisVertical;
  int64_t extent = vertical ? height_ : width_;
  int64_t position = vertical ? window_.content_y : window_.content_x;
  if (position == kViewUnset) position = 0;
  int64_t room = std::max<int64_t>(0, extent - (vertical ? window_.height : window_.width) - position);
  int64_t d = distance;
  if (d < 0) {
    if (-d > position) d = -position;
  } else if (!(vertical && (unit == 0 || unit == 1))) {
    d = std::min(d, room);
  }
  *out = static_cast<int32_t>(d);
  if (kept != nullptr) *kept = d == distance;
  return kOk;
}

QRESULT DViewBlockManager::FillerIsTallerThan(int32_t pixels, bool* taller) {
  if (taller != nullptr) *taller = height_ > pixels;
  return kOk;
}

QRESULT DViewBlockManager::GetKnownHeightOut(int32_t* height) {
  if (height == nullptr) return viewErrBadArgument;
  *height = height_;
  return kOk;
}

QRESULT DViewBlockManager::GetPositionAtScroll(int32_t* position, int32_t* offset) {
  return GetPositionAtOffset(window_.content_y, position, offset);
}

// A filler has no lines, so a position is estimated in proportion to its height. For range
// 100..400 and height 900, offset 300 gives 100 + 300 * 300 / 900 = 200. The product is built in
// 64 bits because it can exceed 32. At or past the end the last position is used, which keeps the
// result inside the range.
QRESULT DViewBlockManager::GetPositionAtOffset(int32_t y, int32_t* position, int32_t* out_y) {
  if (y == kViewUnset || (position != nullptr && height_ == kViewUnset)) return viewErrBadArgument;
  if (position != nullptr) {
    *position = y < height_ && height_ > 0
                    ? start_ + static_cast<int32_t>(static_cast<int64_t>(y) * (end_ - start_) /
                                                    height_)
                    : end_ - 1;
  }
  if (out_y != nullptr) *out_y = y;
  return kOk;
}

bool DViewBlockManager::MayDrawOwnCaret() const {
  // owner_ is kept as a plain pointer and cast here, so whatever is passed to Init as owner has to
  // be an IParentWindow. An inactive view gets no caret of its own.
  if (owner_ == nullptr || !static_cast<IParentWindow*>(owner_)->IsActiveChild(nullptr)) {
    return false;
  }
  return caret_state_->gesture_x == kViewUnset || canvases()->Metrics().caret_refresh != 0;
}

QRESULT DViewBlockManager::DrawOwnCaret(const QRect& rect, ICursorHelper* host) {
  QRESULT result = context_->caret->SetRect(&rect, host);
  if (result != kOk) return result;
  return context_->caret->Show(false);
}

QRESULT DViewBlockManager::OffsetWithOwnCaret(const ICursorHelper* host, int32_t record,
                                              int32_t axis, int32_t distance) {
  // The caret is drawn on the window, so it follows just the window record, and just when this
  // host has it. Otherwise another block's caret would be dragged along.
  if (record == kWindowRecord && context_ != nullptr && context_->caret != nullptr &&
      context_->caret->host() == host) {
    QRESULT result = context_->caret->Offset(axis, distance);
    if (result != kOk) return result;
  }
  // The qualified call is not virtual, so an override of Offset can use this helper without being
  // entered again.
  return DViewBlockManager::Offset(record, axis, distance);
}

QRESULT DViewBlockManager::RedrawFiller() { return RedrawEstimate(); }

QRESULT DViewBlockManager::RedrawEstimate() {
  int32_t content_x = window_.content_x, content_y = window_.content_y == kViewUnset ? 0 : window_.content_y;
  // Works out how much of the window lies beyond the content. With width 400, content_x 150 and a
  // window of 300, 250 remain, so a strip of 50 on the right is blank. The clamp covers content
  // that ends left of the window and content that reaches past it.
  int32_t right = std::clamp(window_.width - (width_ - content_x), 0, window_.width);
  int32_t below = std::clamp(window_.height - (height_ - content_y), 0, window_.height);
  QRect strips[2] = {{window_.x + window_.width - right, window_.y, right, window_.height},
                     {window_.x, Bottom(window_) - below, window_.width, below}};
  for (const QRect& strip : strips) {
    if (strip.width <= 0 || strip.height <= 0) continue;
    QRESULT result = canvases()->EraseRect(0, &strip);
    if (result != kOk) return result;
  }
  QRect rest{window_.x, window_.y, window_.width - right, window_.height - below};
  if (rest.width < 1 || rest.height < 1) return kOk;
  return EraseRect(&rest);
}

QRESULT DViewBlockManager::GetFillerSelectionVisibility(int32_t, int32_t, const DShowRequest*,
                                                        int32_t width, int32_t height,
                                                        int32_t* visibility) {
  if (visibility == nullptr) return viewErrBadArgument;
  // A side counts as shown when the whole filler fits, or when the window is already as large as
  // the size asked about. 0 means that nothing has to be scrolled; the range itself is not looked
  // at.
  bool wide = window_.width >= width_ || window_.width >= width;
  bool tall = window_.height >= height_ || window_.height >= height;
  *visibility = wide && tall ? 0 : 1;
  return kOk;
}

QRESULT DViewBlockManager::GetFillerHorizontalScrollToShow(int32_t start, int32_t end,
                                                           const DShowRequest* request,
                                                           DHorizontalShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  bool forward = IsForwardMode(request->active_mode, DRange{start, end});
  int32_t content = width_, x = window_.content_x, shown = window_.width, limit = answer->width;
  switch (answer->kind) {
    // The least scroll depends on which end matters. Forward, with content 500, window 200 and x
    // 100, the right end needs 500 - 200 - 100 = 200. Backward, a scrolled window returns to the
    // left by -x. A backward window already at the left, with the same content and a limit of 300,
    // answers min(500, 300) - 200 = 100.
    case 0:
      if (!forward) {
        if (x < 1) {
          if (content > shown) answer->distance = std::min(content, limit) - shown;
        } else {
          answer->distance = -x;
        }
      } else if (x + shown < content) {
        answer->distance = content - shown - x;
      } else if (x > 0) {
        answer->distance = shown - std::min(content, limit);
      }
      break;
    case 1: answer->distance = !forward && limit <= content ? limit : content; break;
    case 2: answer->distance = -(forward && limit <= content ? limit : content); break;
    default: return viewErrBadArgument;
  }
  return kOk;
}

QRESULT DViewBlockManager::GetFillerVerticalScrollToShow(int32_t start, int32_t end,
                                                         const DShowRequest* request,
                                                         DShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  bool forward = IsForwardMode(request->active_mode, DRange{start, end});
  int32_t y = window_.content_y == kViewUnset ? 0 : window_.content_y;
  int32_t shown = window_.height;
  int32_t distance = 0, remainder = 0;
  // distance is the least scroll, and remainder is the content offset to show first if that scroll
  // turns out too long. Forward, with height 1000, window 100, y 200 and an answer height of 300,
  // both come to 700. A height of 200 would give a remainder of -100.
  if (!forward) {
    if (y < 1 && height_ > shown) {
      distance = std::min(height_, answer->height) - shown;
      if (height_ < answer->height) remainder = height_ - answer->height;
    } else if (y > 0) {
      distance = -y;
    }
  } else if (y + shown < height_) {
    distance = height_ - shown - y;
    remainder = height_ - answer->height;
  } else if (y > 0) {
    distance = shown - std::min(height_, answer->height);
    remainder = distance + y;
  }
  answer->distance = distance;
  // A scroll beyond the room is answered with a new first position. A remainder of 700 is turned
  // into a position by proportion. A negative one, say -100, means the filler is too short to fill
  // the window, so it is shown from its start and 100 pixels are left for the blocks above.
  if (std::abs(distance) > answer->room && answer->may_jump != 0) {
    answer->distance = kViewUnset;
    answer->walk_up = 0;
    if (remainder >= 0) {
      return GetPositionAtOffset(remainder, &answer->first_position, &answer->first_offset);
    }
    answer->first_position = start_;
    answer->first_offset = 0;
    answer->walk_up = -remainder;
  }
  return kOk;
}

// Uses up a walk that goes upwards through this filler from its end. With height 120 and 200
// remaining, it is passed whole and 80 are left for the block above. With 30 remaining, the walk
// ends at offset 90 and the position there is estimated.
QRESULT DViewBlockManager::WalkUpFiller(int32_t* remaining, int32_t* position, int32_t* offset) {
  if (remaining == nullptr || position == nullptr || offset == nullptr) return viewErrBadArgument;
  if (*remaining > height_) {
    *position = start_;
    *offset = 0;
    *remaining -= height_;
    return kOk;
  }
  QRESULT result = GetPositionAtOffset(height_ - *remaining, position, offset);
  if (result == kOk) *remaining = 0;
  return result;
}

QRESULT DViewBlockManager::FillerActivate(bool* done) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  return kOk;
}


QRESULT DViewBlockManager::FillerPointerDown(uint32_t flag, const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (flag != 0) return kOk;
  // A filler of height 0 still accepts a press on its top line, as HoldsPoint does for other
  // blocks.
  bool inside = point->x >= window_.x && point->x < window_.x + window_.width &&
                (window_.height > 0 ? point->y >= window_.y && point->y < Bottom(window_)
                                    : point->y == window_.y);
  if (!inside) return kOk;
  // In a selecting mode the press selects the whole filler, from start_ to end_. Otherwise both
  // ends are start_, which places a caret.
  int32_t caret = SelectingMode(context_) ? end_ : start_;
  if (caret_state_ != nullptr) {
    caret_state_->anchor_start = start_;
    caret_state_->anchor_end = caret;
    caret_state_->level = level_;
    // The press is kept in content coordinates, so it stays valid when the window scrolls. With x
    // 120, window x 20, left 10 and content_x 50 it is 160.
    caret_state_->gesture_x = point->x - window_.x + left_ + window_.content_x;
  }
  DSelectionPair pair{static_cast<uint32_t>(start_), static_cast<uint32_t>(caret)};
  QRESULT result = context_->selection_changer->ChangeSelection(story_, 1, &pair, 1, kViewUnset,
                                                                kViewUnset);
  if (result == kOk) *handled = true;
  return result;
}

QRESULT DViewBlockManager::FillerPointerDrag(uint32_t flag, const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = true;
  if (flag != 0 || !SelectingMode(context_)) return kOk;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk || count == 0 || pairs == nullptr) return result;
  // The whole filler joins the selection from its first end.
  uint32_t first = pairs[0];
  // The end that does not move is kept and the filler is taken in whole on the far side. For a
  // filler 100..150, an anchor at 80 gives 80 to 150, and an anchor at 200 gives 200 to 100.
  DSelectionPair pair{first, static_cast<uint32_t>(first <= static_cast<uint32_t>(start_) ? end_ : start_)};
  result = context_->selection_changer->ChangeSelection(story_, 1, &pair, 1, kViewUnset,
                                                        kViewUnset);
  if (result == kOk && IsPointOutside(*point)) result = PostDragScroll(*point, kViewUnset, kViewUnset);
  return result;
}

QRESULT DViewBlockManager::FillerPointerUp(bool* handled) {
  if (handled == nullptr) return viewErrBadArgument;
  *handled = true;
  return kOk;
}

QRESULT DViewBlockManager::PrepareCaretMove(int32_t direction, bool* done) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  if (caret_state_ == nullptr) return kOk;
  if (direction == kEdgeTop || direction == kEdgeBottom) {
    // Vertical moves over a filler keep to the middle of it.
    if (caret_state_->column == kViewUnset) caret_state_->column = left_ + width_ / 2;
  } else if (direction == kEdgeLeft || direction == kEdgeRight) {
    caret_state_->column = kViewUnset;
  } else if (direction == kMoveLineStart || direction == kMoveLineEnd) {
    caret_state_->column = kViewUnset;
    *done = true;
  }
  return kOk;
}

// ---- Requests given to one child.

QRESULT DViewBlockManager::FindBlockAtPoint(const QPoint* point, DViewBlock** block, bool* made) {
  if (point == nullptr || block == nullptr || made == nullptr) return viewErrBadArgument;
  *block = nullptr;
  *made = false;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    if (result != kOk) return result;
    // Children stand in order from top to bottom, so the first whose bottom lies below the point
    // is the answer. A point above the stack therefore gets the first child, and one below it gets
    // the last.
    if (Bottom(child->window_record()) > point->y) {
      *block = child;
      return kOk;
    }
  }
  if (visible_.Last() != nullptr) {
    *block = visible_.Last();
    return kOk;
  }
  DViewBlock* child = nullptr;
  QRESULT result = kOk;
  // With nothing visible, a child is made just for this request, and the caller has to delete it
  // when *made is set. An empty window at the beginning of the range gets the first child, shown
  // from its top; otherwise the last child is used, shown from its bottom.
  if (window_.height == 0 && (window_.first_position == start_ || window_.content_y == 0)) {
    result = CreateBlockAt(&child, start_);
    if (result == kOk) result = PlaceBlock(child, Bottom(window_), 0, kViewUnset, kViewUnset);
  } else {
    result = CreateBlockAt(&child, end_ - 1);
    if (result == kOk) result = PlaceBlock(child, window_.y, kViewUnset, kViewUnset, kViewUnset);
  }
  if (result != kOk) {
    // CreateBlockAt leaves the pointer null when it fails and deleting null does nothing, so one
    // path serves both a failed creation and a failed placement.
    delete child;
    return result;
  }
  *block = child;
  *made = true;
  return kOk;
}

// The position that has to come into view. Mode 1, and mode 2 with a forward range, take the last
// covered position, so (10,20) gives 19; the others take the low end, so (20,10) in mode 2 gives
// 10. An empty range gives its own position. A missing request is treated as mode 1.
int32_t DViewBlockManager::GetActivePosition(const DRange& range,
                                             const DShowRequest* request) const {
  const int32_t mode = request != nullptr ? request->active_mode : 1;
  int32_t lo = std::min(range.first, range.second), hi = std::max(range.first, range.second);
  if ((mode == 2 && range.first <= range.second) || mode == 1) return hi > lo ? hi - 1 : hi;
  return lo;
}

// ---- Showing the selection.

DViewBlock* DViewBlockManager::VisibleHolding(int32_t position) const {
  // Child ranges are half-open, so no child holds end_ itself. A position there is given to the
  // last child, provided that child really reaches the end of the range.
  DViewBlock* child = nullptr;
  if (visible_.FindByPosition(position, &child, nullptr) == kOk) return child;
  DViewBlock* last = visible_.Last();
  return last != nullptr && position == end_ && last->end() == end_ ? last : nullptr;
}

QRESULT DViewBlockManager::GetSelectionTarget(const DShowRequest* request, DRange* range,
                                              bool* found) {
  if (request == nullptr || range == nullptr || found == nullptr) return viewErrBadArgument;
  *found = false;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  if (count == 0 || pairs == nullptr) return kOk;
  // The ranges are copied as signed values, capped before the cast, so an unbounded end from the
  // model does not turn negative. The copy also keeps them from depending on the model's array
  // while the children are asked.
  std::unique_ptr<DRange[]> ranges(new (std::nothrow) DRange[count]);
  if (ranges == nullptr) return viewErrOutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    ranges[i] = DRange{static_cast<int32_t>(std::min<uint32_t>(pairs[2 * i], kNoBound)),
                       static_cast<int32_t>(std::min<uint32_t>(pairs[2 * i + 1], kNoBound))};
  }
  auto visibility = [&](const DRange& r, int32_t* state) {
    return GetSelectionVisibility(r.first, r.second, request, window_.width, window_.height,
                                  state);
  };
  int32_t state = 0;
  switch (request->show_mode) {
    case 0:
      *range = ranges[0];
      result = visibility(*range, &state);
      break;
    // In this mode it is enough that one range is in view: the first range with state 0 ends the
    // search and nothing is scrolled. Failing that, the first partly shown range is the target,
    // and failing that, the one picked by the active mode.
    case 1: {
      bool partly = false;
      for (uint32_t i = 0; i < count && result == kOk; ++i) {
        result = visibility(ranges[i], &state);
        if (result != kOk) return result;
        if (state == 0) return kOk;
        if (state == 1 && !partly) {
          partly = true;
          *range = ranges[i];
        }
      }
      if (!partly) {
        result = PickRangeEnd(ranges.get(), count, request->active_mode, false, range);
        if (result == kOk) result = visibility(*range, &state);
      } else {
        state = 1;
      }
      break;
    }
    case 2:
      result = PickRangeEnd(ranges.get(), count, request->active_mode, false, range);
      if (result == kOk) result = visibility(*range, &state);
      break;
    // The first range is the target even if it is already in view, because the state is set
    // without asking.
    case 3:
      *range = ranges[0];
      state = 2;
      break;
    default:
      return viewErrBadArgument;
  }
  if (result == kOk) *found = state != 0;
  return result;
}

QRESULT DViewBlockManager::ShowSelection(const DShowRequest* request) {
  if (request == nullptr) return viewErrBadArgument;
  DRange range{};
  bool found = false;
  QRESULT result = GetSelectionTarget(request, &range, &found);
  if (result != kOk || !found) return result;
  DHorizontalShowAnswer across{0, 0, window_.width, window_.height};
  // The sideways scroll is carried out before the vertical question is put, since a long one
  // rebuilds the children that will answer it.
  result = GetHorizontalScrollToShow(range.first, range.second, request, &across);
  if (result == kOk && across.distance != 0) {
    result = ScrollHorizontallyTo(window_.content_x + across.distance);
  }
  if (result != kOk) return result;
  int32_t height = window_.height;
  int32_t kind = 0;
  // A window without height has no children to compare the target with, so the side is fixed here:
  // below when the window stands at the very start of the range, above otherwise.
  if (height == 0) {
    kind = window_.first_position == start_ && window_.first_offset == 0 ? 1 : 2;
  }
  // A target beyond a window's height is shown from a new first position rather than walked
  // to child by child: far selections cost a child's layout, not the story's.
  DShowAnswer answer{kind, height > 0 ? height - 1 : 0, 0, height, 1, kViewUnset, kViewUnset, 0};
  result = GetVerticalScrollToShow(range.first, range.second, request, &answer);
  if (result == kOk) {
    if (answer.distance == kViewUnset) {
      result = SetFirstVisible(answer.first_position,
                               answer.first_offset == kViewUnset ? 0 : answer.first_offset);
      // Shown from a new first position near the story's end, the window would end in blank
      // (the end of a document shown as its last, empty line at the top): what lies above comes
      // down until the story's end stands at the window's foot.
      DViewBlock* last = visible_.Last();
      if (result != kOk || last == nullptr || last->end() < end_) return result;
      // With a window bottom of 400 and the last child ending at 60, 340 pixels are blank and the
      // window scrolls up by up to that much. A window that already begins at the start of the
      // range has nothing above to bring down.
      int32_t blank = Bottom(window_) - Bottom(last->window_record());
      if (blank <= 0 || (window_.first_position == start_ && window_.first_offset == 0)) return result;
      int32_t back = -blank;
      return ScrollBy(kAxisVertical, &back);
    }
    if (answer.distance != 0) return ApplyScroll(kAxisVertical, answer.distance);
  }
  // Children made to answer and not scrolled in are not kept outside the window.
  pending_.DeleteAll();
  return result;
}

QRESULT DViewBlockManager::GetSelectionVisibility(int32_t start, int32_t end,
                                                  const DShowRequest* request, int32_t width,
                                                  int32_t height, int32_t* visibility) {
  if (request == nullptr || visibility == nullptr) return viewErrBadArgument;
  *visibility = 2;
  DRange range{start, end};
  // This mode asks whether some part of the range is in view. A range around the whole visible
  // stack counts as shown, and one wholly before or after it does not. A caret exactly at the
  // first child's start is not taken as lying before it.
  if (request->show_mode == 1) {
    OrderRange(&range);
    DViewBlock* first = visible_.First();
    DViewBlock* last = visible_.Last();
    if (first == nullptr) return kOk;
    if (range.first < first->start() && range.second > last->end()) {
      *visibility = 0;
      return kOk;
    }
    if (range.first >= last->end()) return kOk;
    if (range.second <= first->start() &&
        !(range.first == range.second && range.first == first->start())) {
      return kOk;
    }
    DViewBlock* answering = first;
    if (visible_.Count() > 1) {
      DViewBlock* lo = VisibleHolding(range.first);
      DViewBlock* hi = VisibleHolding(range.second);
      // If the range covers a boundary between visible children, something of it is certainly in
      // view and the answer is 0. With children 0..50 and 50..90, range 40..120 crosses at 50.
      // Range 60..120 touches just the last child, so that child is asked how much it shows.
      if (lo != nullptr && hi != nullptr) {
        answering = lo == hi ? lo : nullptr;
      } else if (lo != nullptr) {
        answering = lo == last ? lo : nullptr;
      } else if (hi != nullptr) {
        answering = hi == first ? hi : nullptr;
      } else {
        answering = nullptr;
      }
      if (answering == nullptr) {
        *visibility = 0;
        return kOk;
      }
    }
    return answering->GetSelectionVisibility(start, end, request, width, height, visibility);
  }
  if (request->show_mode != 0 && request->show_mode != 2) return viewErrBadArgument;
  // For these modes just the child with the active position matters. When it is not visible, the
  // answer stays at 2, not shown.
  DViewBlock* child = VisibleHolding(GetActivePosition(range, request));
  if (child == nullptr) return kOk;
  return child->GetSelectionVisibility(start, end, request, width, height, visibility);
}

QRESULT DViewBlockManager::GetHorizontalScrollToShow(int32_t start, int32_t end,
                                                     const DShowRequest* request,
                                                     DHorizontalShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  DShowRequest asked = *request;
  if (asked.show_mode == 3) asked.show_mode = 0;
  int32_t position = GetActivePosition(DRange{start, end}, &asked);
  if (DViewBlock* child = VisibleHolding(position); child != nullptr) {
    return child->GetHorizontalScrollToShow(start, end, &asked, answer);
  }
  DViewBlock* made = nullptr;
  // The active position can be end_, which belongs to no child, so it is pulled back to the last
  // one. The child made here serves the question and is freed on return. It is placed just for
  // kind 0, where the answer depends on a present scroll position.
  QRESULT result = CreateBlockAt(&made, std::clamp(position, start_, end_ - 1));
  if (result != kOk) return result;
  std::unique_ptr<DViewBlock> child(made);
  if (answer->kind == 0) result = PlaceBlock(made, window_.y, kViewUnset, made->start(), 0);
  if (result == kOk) result = made->GetHorizontalScrollToShow(start, end, &asked, answer);
  return result;
}

QRESULT DViewBlockManager::GetVerticalScrollToShow(int32_t start, int32_t end,
                                                   const DShowRequest* request,
                                                   DShowAnswer* answer) {
  if (request == nullptr || answer == nullptr) return viewErrBadArgument;
  // Show mode 3 is answered from above with no room at all, so the least scroll is not enough,
  // even when the target is already visible. The child is then asked with mode 0.
  if (request->show_mode == 3) {
    answer->kind = 2;
    answer->room = 0;
    DShowRequest asked = *request;
    asked.show_mode = 0;
    return ShowAbove(start, end, &asked, answer);
  }
  int32_t position = GetActivePosition(DRange{start, end}, request);
  if (DViewBlock* child = VisibleHolding(position); child != nullptr) {
    return child->GetVerticalScrollToShow(start, end, request, answer);
  }
  if (answer->kind == 0) {
    DViewBlock* last = visible_.Last();
    // No visible child holds the position here. If it still lies before the last child's end, it
    // can just be above the stack.
    answer->kind = last == nullptr || position < last->end() ? 2 : 1;
  }
  return answer->kind == 2 ? ShowAbove(start, end, request, answer)
                           : ShowBelow(start, end, request, answer);
}

QRESULT DViewBlockManager::MakeHolderMeasuring(int32_t from, int32_t position, bool up,
                                               int32_t* offset, DViewBlock** holder) {
  // Walks from one child boundary towards the position, adding up the heights passed. Going up
  // from 100 over a child 80..100 of height 40 to a child 50..80 that holds 55, the offset changes
  // by -40. The holder's own height is not counted. It is returned unplaced and belongs to the
  // caller. A walk that leaves the range ends with the error from CreateBlockAt.
  for (int32_t at = from;;) {
    DViewBlock* made = nullptr;
    QRESULT result = CreateBlockAt(&made, up ? at - 1 : at);
    if (result != kOk) return result;
    if (up ? made->start() <= position : made->end() > position) {
      *holder = made;
      return kOk;
    }
    std::unique_ptr<DViewBlock> measured(made);
    result = PlaceBlock(made, window_.y, kViewUnset, made->start(), 0);
    int32_t h = 0;
    if (result == kOk) result = made->GetHeight(&h, false);
    if (result != kOk) return result;
    *offset += up ? -h : h;
    at = up ? made->start() : made->end();
  }
}

QRESULT DViewBlockManager::ShowAbove(int32_t start, int32_t end, const DShowRequest* request,
                                     DShowAnswer* answer) {
  int32_t position = std::clamp(GetActivePosition(DRange{start, end}, request),
                                start_, end_ - 1);
  int32_t step = 0;
  bool stop = false;
  // Lays out children upwards as far as the room allows, without the one that holds the position.
  // The step is negative: a room of 399 and a step of -150 leave 249 for the holder.
  QRESULT result = GetScrollUpStep(2, -answer->room, &step, &stop, position);
  if (result != kOk) return result;
  answer->room += step;
  int32_t offset = step;
  DViewBlock* made = nullptr;
  // The room is used up and a jump is not allowed, so the exact distance is needed. The children
  // in between are measured one by one from the top of what exists.
  if (answer->room <= 0 && answer->may_jump == 0) {
    // Measured child by child from the top of what is laid out back to the position's child.
    int32_t from = end_;
    if (DViewBlock* top = pending_.First() != nullptr ? pending_.First() : visible_.First();
        top != nullptr) {
      from = top->start();
      offset = pending_.First() != nullptr ? step : top->window_record().y - window_.y;
    } else if (height_ != kViewUnset && window_.content_y != kViewUnset) {
      offset = height_ - window_.content_y;
    }
    result = MakeHolderMeasuring(from, position, true, &offset, &made);
    if (result != kOk) return result;
  } else {
    result = CreateBlockAt(&made, position);
    if (result != kOk) return result;
  }
  result = pending_.Prepend(made);
  if (result != kOk) {
    delete made;
    return result;
  }
  int32_t content_y = kViewUnset;
  if (window_.content_y != kViewUnset) result = made->GetHeight(&content_y, false);
  if (result == kOk) {
    // The holder is placed with its bottom where the child below begins. Its answer is relative to
    // that place, so the offset is added afterwards: -30 from the child and an offset of -150 make
    // -180. A new first position needs no such correction.
    result = PlaceBlock(made, window_.y + offset, content_y, kViewUnset, kViewUnset);
  }
  if (result == kOk) result = made->GetVerticalScrollToShow(start, end, request, answer);
  if (result == kOk && answer->distance != kViewUnset) answer->distance += offset;
  return result;
}

QRESULT DViewBlockManager::ShowBelow(int32_t start, int32_t end, const DShowRequest* request,
                                     DShowAnswer* answer) {
  int32_t position = std::clamp(GetActivePosition(DRange{start, end}, request),
                                start_, end_ - 1);
  int32_t step = 0;
  bool stop = false;
  QRESULT result = GetScrollDownStep(2, answer->room, &step, &stop, position);
  if (result != kOk) return result;
  answer->room -= step;
  int32_t offset = step;
  DViewBlock* made = nullptr;
  if (answer->room <= 0 && answer->may_jump == 0) {
    int32_t from = start_;
    offset = 0;
    if (DViewBlock* last = pending_.Last(); last != nullptr) {
      from = last->end();
      offset = last->window_record().y - Bottom(window_);
      int32_t h = 0;
      // The last pending child has been opened partly, so its record does not give its full
      // height. It is made a second time and measured, which gives the distance from its top to
      // its end.
      std::unique_ptr<DViewBlock> remade;
      result = MakeMeasured(last->start(), &remade);
      if (result == kOk) result = remade->GetHeight(&h, false);
      if (result != kOk) return result;
      offset += h;
    } else if (DViewBlock* shown = visible_.Last(); shown != nullptr) {
      int32_t h = 0;
      result = shown->GetHeight(&h, false);
      if (result != kOk) return result;
      const DViewRecord& r = shown->window_record();
      from = shown->end();
      // What the last visible child still has below the window: of a height of 500, with 120
      // scrolled past and 300 shown, 80 remain.
      offset = h - (r.content_y == kViewUnset ? 0 : r.content_y) - r.height;
    }
    result = MakeHolderMeasuring(from, position, false, &offset, &made);
    if (result != kOk) return result;
  } else {
    result = CreateBlockAt(&made, position);
    if (result != kOk) return result;
  }
  result = pending_.Append(made);
  if (result != kOk) {
    delete made;
    return result;
  }
  result = PlaceBlock(made, Bottom(window_) + offset, kViewUnset, made->start(), 0);
  if (result == kOk) result = made->GetVerticalScrollToShow(start, end, request, answer);
  if (result != kOk) return result;
  if (answer->distance != kViewUnset) {
    answer->distance += offset;
  } else if (answer->walk_up > 0 && made->start() > start_) {
    int32_t remaining = answer->walk_up;
    int32_t first = answer->first_position, first_offset = answer->first_offset;
    result = WalkUpFrom(made->start(), &remaining, &first, &first_offset);
    if (result == kOk) {
      answer->first_position = first;
      answer->first_offset = first_offset;
      answer->walk_up = remaining;
    }
  }
  return result;
}

QRESULT DViewBlockManager::WalkUpFrom(int32_t from, int32_t* remaining, int32_t* position,
                                      int32_t* offset) {
  // Each child reduces the remaining pixels and sets the position it reached. With 100 to walk and
  // a child of 40, 60 are left for the one above. At start_ the walk ends with whatever remains,
  // which a caller may continue further up.
  for (int32_t at = from; *remaining >= 1 && at > start_;) {
    std::unique_ptr<DViewBlock> child;
    QRESULT result = MakeMeasured(at - 1, &child);
    if (result == kOk) result = child->WalkUp(remaining, position, offset);
    if (result != kOk) return result;
    at = child->start();
  }
  return kOk;
}

QRESULT DViewBlockManager::WalkUp(int32_t* remaining, int32_t* position, int32_t* offset) {
  if (remaining == nullptr || position == nullptr || offset == nullptr) return viewErrBadArgument;
  return WalkUpFrom(end_, remaining, position, offset);
}

// ---- Stylus and caret routing.

namespace {

// Without a context or a document state a drag selects, unlike SelectingMode, which then answers
// no.
bool DragSelects(const DViewContext* context) {
  if (context == nullptr || context->state == nullptr) return true;
  uint32_t mode = context->state->GetMode();
  return mode != 0 && mode != 4;
}

}  // namespace

// The child is either a visible one, which the caller just borrows, or a new one held by *made.
// The caller has to keep *made alive for as long as it uses the child.
QRESULT DViewBlockManager::GetChildAt(int32_t position, DViewBlock** child,
                                      std::unique_ptr<DViewBlock>* made) {
  *child = nullptr;
  if (position < start_ || position >= end_) return viewErrNoBlock;
  if (visible_.FindByPosition(position, child, nullptr) == kOk) return kOk;
  QRESULT result = MakeMeasured(position, made);
  if (result == kOk) *child = made->get();
  return result;
}

QRESULT DViewBlockManager::OnPointerDown(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                         const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = false;
  if (flag != 0) return kOk;
  if (!HoldsPoint(*point)) return kOk;
  DViewBlock* child = nullptr;
  bool made = false;
  QRESULT result = FindBlockAtPoint(point, &child, &made);
  if (result != kOk || child == nullptr) return result;
  QPoint at = *point;
  // The point is moved into the child on both axes, so a press in the blank space below the last
  // line still lands on content.
  ClampPointToBlock(&at, child, nullptr);
  result = child->OnPointerDown(flag, gesture_a, gesture_b, &at, handled);
  if (made) delete child;
  return result;
}

QRESULT DViewBlockManager::OnPointerUp(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                       const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = true;
  if (flag != 0) return kOk;
  DViewBlock* child = nullptr;
  // The release goes to the child that holds the anchor, where the press was recorded, not to the
  // one under the pointer. If that child has scrolled out of view there is nothing to finish. The
  // child's own answer is ignored, since the release is reported as handled in each case.
  if (visible_.FindByPosition(caret_state_->anchor_start, &child, nullptr) != kOk) return kOk;
  bool ignored = false;
  return child->OnPointerUp(flag, gesture_a, gesture_b, point, &ignored);
}

QRESULT DViewBlockManager::OnPointerDrag(uint32_t flag, int32_t gesture_a, int32_t gesture_b,
                                         const QPoint* point, bool* handled) {
  if (point == nullptr || handled == nullptr) return viewErrBadArgument;
  *handled = true;
  if (flag != 0 || !DragSelects(context_)) return kOk;
  DViewBlock* child = nullptr;
  bool made = false;
  QRESULT result = FindBlockAtPoint(point, &child, &made);
  if (result != kOk || child == nullptr) return result;
  // A caret level lower than this one means the selection was begun further out. The anchor is
  // then moved to one this child gives, before the child sees the drag.
  if (caret_state_->level < level_) result = EnterBlockFromAbove(child, 1);
  // Read after the step above, because changing the selection may have moved the anchor.
  int32_t anchor = caret_state_->anchor_start;
  if (result == kOk && (anchor < child->start() || anchor >= child->end())) {
    result = LeaveBlock(child, 1);
  }
  if (result == kOk) {
    QPoint at = *point;
    // Passing this manager leaves an axis alone where the point is outside the manager, so the
    // child can notice that the drag has left the window.
    ClampPointToBlock(&at, child, this);
    result = child->OnPointerDrag(flag, gesture_a, gesture_b, &at, handled);
  }
  if (made) delete child;
  return result;
}

QRESULT DViewBlockManager::GetAnchor(int32_t* position, DViewBlock* block) {
  if (position == nullptr) return viewErrBadArgument;
  // A position already inside the asking block is kept, its end included. Otherwise the child
  // holding the caret's anchor is asked, which leads down through nested managers to the block
  // that knows.
  if (block != nullptr && *position != kViewUnset && *position >= block->start() &&
      *position <= block->end()) {
    return kOk;
  }
  DViewBlock* child = nullptr;
  std::unique_ptr<DViewBlock> made;
  QRESULT result = GetChildAt(caret_state_->anchor_start, &child, &made);
  if (result != kOk) return result;
  return child->GetAnchor(position, block);
}

QRESULT DViewBlockManager::ActivateAtSelection(bool* done) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk || count != 1 || pairs == nullptr) return result;
  int32_t lo = static_cast<int32_t>(std::min(pairs[0], pairs[1]));
  int32_t hi = static_cast<int32_t>(std::max(pairs[0], pairs[1]));
  // The end of a range is exclusive, so (10,20) is tested at 10 and 19. Without this step, a
  // selection that fills a child exactly would seem to reach into the next one. Activation needs a
  // single range inside one visible child.
  if (hi > lo) --hi;
  DViewBlock* first = nullptr;
  DViewBlock* last = nullptr;
  if (visible_.FindByPosition(lo, &first, nullptr) != kOk ||
      visible_.FindByPosition(hi, &last, nullptr) != kOk || first != last) {
    return kOk;
  }
  return first->ActivateAtSelection(done);
}

QRESULT DViewBlockManager::SetCaretToSelectionEnd() {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  if (count == 0 || pairs == nullptr) return kOk;
  int32_t at = static_cast<int32_t>(pairs[0]);
  // For a paragraph 10..30 and a selection from 30 back to 12, the paragraph is looked up at 29.
  // Its end equals the anchor, so the anchor becomes 29 and stays in that paragraph instead of
  // falling into the next.
  if (pairs[0] > pairs[1] && at > 0) {
    uint32_t start = 0, end = 0;
    result = context_->model->GetParagraphAt(story_, pairs[0] - 1, &start, &end, nullptr);
    if (result != kOk) return result;
    // A backward selection from a paragraph's end keeps the caret before its mark.
    if (static_cast<int32_t>(end) == at) --at;
  }
  caret_state_->anchor_start = caret_state_->anchor_end = at;
  return kOk;
}

QRESULT DViewBlockManager::UpdateCaretLevel() {
  // Outside tables the selection belongs to the story's own level.
  caret_state_->level = level_;
  return kOk;
}

QRESULT DViewBlockManager::EnterBlockFromAbove(DViewBlock* child, uint32_t mode) {
  if (child == nullptr) return viewErrBadArgument;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  int32_t anchor = kViewUnset;
  if (result == kOk && (count == 0 || pairs == nullptr)) result = viewErrBadArgument;
  if (result == kOk) result = child->GetAnchor(&anchor, child);
  if (result == kOk) {
    // Just the fixed end is replaced by the child's anchor, and the moving end stays as the model
    // has it. The caret level is raised to this manager's level even when the change fails.
    DSelectionPair pair{static_cast<uint32_t>(anchor), pairs[1]};
    result = context_->selection_changer->ChangeSelection(story_, 1, &pair, mode, kViewUnset,
                                                          kViewUnset);
  }
  caret_state_->level = level_;
  return result;
}

QRESULT DViewBlockManager::LeaveBlock(DViewBlock* child, uint32_t) {
  if (child == nullptr) return viewErrBadArgument;
  caret_state_->level = level_;
  return kOk;
}

QRESULT DViewBlockManager::MoveCaretThrough(int32_t direction, uint32_t flags, bool* done,
                                            int32_t* end_word, bool forward) {
  int32_t position = 0;
  // The qualified call uses the base's own reading of the selection, not an override.
  QRESULT result = DViewBlock::GetSelectionEdge(direction, flags, nullptr, &position);
  if (result != kOk) return result;
  // A caret coming from outside enters at the near edge: moving forward it is raised to start_,
  // moving backward it is lowered to end_ - 1. If it already lies beyond the far edge, the loop
  // does not run and *done stays false, so an outer block can carry on.
  position = forward ? std::max(position, start_) : std::min(position, end_ - 1);
  bool extend = (flags & 1) != 0;
  while (!*done && position >= start_ && position < end_) {
    DViewBlock* child = nullptr;
    std::unique_ptr<DViewBlock> made;
    result = GetChildAt(position, &child, &made);
    if (result != kOk) return result;
    if (extend && caret_state_->level < level_) result = EnterBlockFromAbove(child, 2);
    int32_t anchor = caret_state_->anchor_start;
    if (result == kOk && extend && (anchor < child->start() || anchor >= child->end())) {
      result = LeaveBlock(child, 2);
    }
    if (result == kOk) result = child->MoveCaret(direction, flags, done, end_word);
    // A child that could not finish the move passes it to its neighbour: forward to the position
    // at its end, backward to the one before its start. The position is read here because a child
    // made for this round is freed when the round ends.
    position = forward ? child->end() : child->start() - 1;
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DViewBlockManager::MoveCaretBackward(int32_t direction, uint32_t flags, bool* done,
                                             int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  return MoveCaretThrough(direction, flags, done, end_word, false);
}

QRESULT DViewBlockManager::MoveCaretForward(int32_t direction, uint32_t flags, bool* done,
                                            int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  return MoveCaretThrough(direction, flags, done, end_word, true);
}

QRESULT DViewBlockManager::MoveCaretToEdge(uint32_t flags, bool* done, int32_t* end_word,
                                           bool to_end) {
  if (done == nullptr || end_word == nullptr) return viewErrBadArgument;
  *done = true;
  int32_t edge = to_end ? end_ - 1 : start_;
  QRESULT result = kOk;
  DSelectionPair pair{static_cast<uint32_t>(edge), static_cast<uint32_t>(edge)};
  // A plain move discards the old caret state, including the column and the gesture, and sets both
  // anchors on the edge. The end of the story means its last position, end_ - 1.
  if ((flags & 1) == 0) {
    *caret_state_ = DViewCaretState{};
    caret_state_->anchor_start = caret_state_->anchor_end = edge;
  } else {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    result = context_->model->GetSelection(story_, &count, &pairs);
    if (result != kOk) return kOk;
    // The fixed end comes from the caret state, then from the selection, then from the edge
    // itself. With end_ 100, an anchor at 40 selects 40 to 100. An anchor at 99 already stands on
    // the last position and gives the empty pair 99, 99.
    int32_t anchor = caret_state_->anchor_start;
    if (anchor == kViewUnset && count > 0 && pairs != nullptr) anchor = static_cast<int32_t>(pairs[0]);
    if (anchor == kViewUnset) anchor = edge;
    if (to_end) anchor = std::min(anchor, end_ - 1);
    pair = DSelectionPair{static_cast<uint32_t>(anchor),
                          static_cast<uint32_t>(to_end ? end_ : start_)};
    if (to_end && anchor >= end_ - 1) pair.active = static_cast<uint32_t>(end_ - 1);
  }
  result = context_->selection_changer->ChangeSelection(story_, 1, &pair, 2, kViewUnset,
                                                        kViewUnset);
  // A move to the story's edge is shown from the selection's start, like a text move.
  if (result == kOk) *end_word = 1;
  return kOk;
}

QRESULT DViewBlockManager::MoveCaretToStart(uint32_t flags, bool* done, int32_t* end_word) {
  return MoveCaretToEdge(flags, done, end_word, false);
}

QRESULT DViewBlockManager::MoveCaretToEnd(uint32_t flags, bool* done, int32_t* end_word) {
  return MoveCaretToEdge(flags, done, end_word, true);
}

QRESULT DViewBlockManager::MoveCaret(int32_t direction, uint32_t flags, bool* done,
                                     int32_t* end_word) {
  if (done == nullptr) return viewErrBadArgument;
  *done = false;
  if (direction < kEdgeTop || direction > kMoveLineEnd) return viewErrBadArgument;
  QRESULT result = kOk;
  // The caret state is completed before a child is asked: the anchor comes from the selection when
  // none is set, and the level just when the move extends the selection (bit 0 of the flags).
  if (caret_state_->anchor_start == kViewUnset) result = SetCaretToSelectionEnd();
  if (result == kOk && caret_state_->level == kViewUnset && (flags & 1) != 0) {
    result = UpdateCaretLevel();
  }
  if (result != kOk) return result;
  bool whole_story = (flags & 2) != 0;
  int32_t unused = 0;
  // The story-edge moves need somewhere to write the end word, while the routes through the
  // children pass the caller's pointer on as it is.
  int32_t* word = end_word != nullptr ? end_word : &unused;
  if (direction == kMoveLineStart && whole_story) return MoveCaretToStart(flags, done, word);
  if (direction == kMoveLineEnd && whole_story) return MoveCaretToEnd(flags, done, word);
  if (direction == kEdgeTop || direction == kEdgeLeft || direction == kMoveLineStart) {
    return MoveCaretBackward(direction, flags, done, end_word);
  }
  return MoveCaretForward(direction, flags, done, end_word);
}

// ---- Changes of the story.

QRESULT DViewBlockManager::FindChangedBlocks(const DStoryChange* change, DViewBlock** first,
                                             DViewBlock** last, bool* starts_above,
                                             bool* ends_above, bool* single) {
  if (change == nullptr || first == nullptr || last == nullptr || starts_above == nullptr ||
      ends_above == nullptr || single == nullptr)
    return viewErrBadArgument;
  *first = *last = nullptr;
  *starts_above = *ends_above = *single = false;
  DViewBlock* top = visible_.First();
  // Works on the positions from before the change, which the visible children still have at this
  // point. An end at or beyond end_ is taken as the last position, so that the last child can be
  // found.
  const int32_t end_at = std::min(change->old_end, end_ - 1);
  *last = VisibleHolding(end_at);
  if (*last == nullptr && top != nullptr && end_at < top->start()) *ends_above = true;
  // The paragraph before the change counts when the change crosses a nesting level or starts
  // at the range's end.
  int32_t start_at = change->old_start;
  if ((start_at > start_ && change->start_level != change->end_level) || start_at == end_)
    --start_at;
  uint32_t index = 0;
  DViewBlock* holder = nullptr;
  if (visible_.FindByPosition(start_at, &holder, &index) != kOk) holder = VisibleHolding(start_at);
  *first = holder;
  // When the change reaches past the child that holds its start, the child before it is laid out
  // again too, unless the holder is already the topmost one.
  if (holder != nullptr && change->old_end > holder->end() && holder != top && index > 0)
    visible_.GetAt(index - 1, first);
  if (*first == nullptr && top != nullptr && start_at < top->start()) *starts_above = true;
  if (*first != nullptr && *first == *last) {
    // A change that starts at this manager's level agrees with a child of its own levels; one
    // inside a table nested in the child, with a child it lies wholly within.
    const bool levels = change->start_level == level_
                            ? change->start_level == (*first)->level() &&
                                  change->end_level == (*first)->level()
                            : change->start_level == change->end_level &&
                                  change->start_level >= (*first)->level();
    const bool structure = change->kind == 3 || change->kind == 4;
    *single = levels && !structure;
    // If the levels differ, or a structural change begins exactly at this child, the block before
    // it may be affected as well, so it becomes the first one to be laid out again.
    if ((!levels || (structure && change->old_start == (*first)->start())) &&
        visible_.FindByPosition((*first)->start(), nullptr, &index) == kOk && index > 0) {
      visible_.GetAt(index - 1, first);
    }
  }
  // Neither end lies in a visible child. A change wholly above is tied to the topmost child, and
  // one that is neither above nor inside is tied to the last one, so that later steps have a child
  // to start from.
  if (*first == nullptr && *last == nullptr && top != nullptr) {
    if (*starts_above && *ends_above) {
      *last = top;
      *ends_above = false;
    } else if (!*starts_above && !*ends_above) {
      *first = visible_.Last();
    }
  }
  return kOk;
}

QRESULT DViewBlockManager::ShiftBlocksAfter(int32_t count, DViewBlock* child,
                                            bool all_without_child) {
  end_ += count;
  // The first position must stay inside the shortened range, but the highest one allowed is not
  // below start_.
  const int32_t last = std::max(start_, end_ - 1);
  if (window_.first_position != kViewUnset) window_.first_position = std::min(window_.first_position, last);
  if (canvas_.first_position != kViewUnset) canvas_.first_position = std::min(canvas_.first_position, last);
  if (child == nullptr && !all_without_child) return kOk;
  // Children after the changed one move by the count, and the changed one itself does not, because
  // it takes the change in its own way. With children 0..50 and 50..90, a count of 5 and the first
  // one changed, the second becomes 55..95.
  bool after = child == nullptr;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* c = nullptr;
    QRESULT result = visible_.GetAt(i, &c);
    if (result != kOk) return result;
    if (after) {
      result = c->ShiftPositions(count);
      if (result != kOk) return result;
    }
    if (c == child) after = true;
  }
  return kOk;
}

QRESULT DViewBlockManager::OnDataChange(const DStoryChange* change) {
  if (change == nullptr) return viewErrBadArgument;
  const int32_t count = change->length_change;
  // A change before the range moves the whole manager.
  if (change->old_start < start_) return ShiftPositions(count);
  // Pending children were made for the old text and their ranges no longer fit, so they go before
  // anything is looked up.
  pending_.DeleteAll();
  pending_offset_ = kViewUnset;
  // Nothing is left of the range. It is recorded as empty, and the first visible position then
  // falls on its end.
  if (end_ + count - start_ < 1) {
    visible_.DeleteAll();
    end_ = start_;
    return UpdateFirstVisible();
  }
  QRESULT result = UpdateFirstVisible();
  if (result != kOk) return result;
  DViewBlock* first = nullptr;
  DViewBlock* last = nullptr;
  bool starts_above = false, ends_above = false, single = false;
  result = FindChangedBlocks(change, &first, &last, &starts_above, &ends_above, &single);
  // The children behind the change get their new positions before the changed ones are touched, so
  // the ranges created later meet theirs without a gap.
  if (result == kOk) result = ShiftBlocksAfter(count, last, ends_above);
  if (result != kOk) return result;
  if (first == nullptr && last == nullptr && starts_above == ends_above &&
      (window_.content_y == kViewUnset || !starts_above))
    return UpdateFirstVisible();
  last_took_change_ = false;
  int32_t restore = kViewUnset;
  // The cheap way: one child takes the change by itself. Its edges or height may then have left a
  // shift with this manager, which is applied at once. Otherwise just the total height is worked
  // out again.
  if (single) {
    const int32_t old_end = first->end();
    result = first->OnDataChange(change);
    if (result == kOk) {
      // The child may have moved what lies below it through this manager, or changed its
      // height below the window.
      result = UpdateFirstVisible();
      if (result == kOk && shift_.child != nullptr) return ApplyPendingShift();
      return result == kOk && visible_.Count() > 0 ? RecomputeKnownHeight() : result;
    }
    if (result == viewErrChangeNotAbsorbed || result == viewErrChangeNotAbsorbedRow) {
      ends_above = true;
      const DViewRecord& r = first->window_record();
      const int32_t known = first->GetKnownHeight();
      // Lines that now end above the window: the content above it is that much shorter.
      if (result == viewErrChangeNotAbsorbed && r.content_y != kViewUnset && known != kViewUnset &&
          r.content_y >= known)
        restore = r.content_y - known;
    } else if (result != generalErrNotImplemented) {
      return result;
    }
    // The child may have changed its range before it gave up. GetChangeEnd needs to know this, or
    // the length change would be added to its end twice.
    last_took_change_ = first->end() != old_end;
  }
  // A cell's manager is laid out again whole; its row compares the heights.
  if (!MovesContentOnChange()) return RelayoutWindow(change);
  result = RelayoutChange(change, first, last, ends_above, restore);
  if (result == kOk) result = UpdateFirstVisible();
  if (result != kOk) return result;
  if (shift_.child != nullptr) return ApplyPendingShift();
  return visible_.Count() > 0 ? RecomputeKnownHeight() : kOk;
}

QRESULT DViewBlockManager::DeleteBlocks(DViewBlock* first, DViewBlock* last, uint32_t* index) {
  if (index == nullptr) return viewErrBadArgument;
  // Found by identity: the children after the last have moved with the change already, so
  // the starts need not be in order round it.
  uint32_t from = 0;
  // A missing first child means from the top of the list, and a missing last child means down to
  // its end. *index returns the place where the new children belong.
  uint32_t to = visible_.Count();
  for (uint32_t k = 0; k < visible_.Count(); ++k) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(k, &child);
    if (result != kOk) return result;
    if (child == first) from = k;
    if (child == last) to = k + 1;
  }
  *index = from;
  for (uint32_t k = from; k < to; ++k) {
    DViewBlock* child = nullptr;
    // Deleting closes the gap, so the next child to go is found at the same index again.
    QRESULT result = visible_.GetAt(from, &child);
    if (result != kOk) return result;
    // The shift must not keep pointing at a child that is being deleted.
    if (child == shift_.child) shift_ = DPendingShift{};
    result = visible_.DeleteAt(from);
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DViewBlockManager::GetChangeStart(const DStoryChange* change, DViewBlock* child,
                                          int32_t* position, int32_t* offset, int32_t* y) {
  if (change == nullptr || position == nullptr || offset == nullptr || y == nullptr)
    return viewErrBadArgument;
  if (child == nullptr) {
    *position = change->old_start;
    *offset = 0;
    *y = window_.y;
    return kOk;
  }
  QRESULT result = child->GetFirstVisible(position, offset);
  if (result != kOk) return result;
  // The first visible line begins at or after the change, so layout starts one position earlier,
  // though not before the child's start. For a child from 100 and a change at 150 shown from 150,
  // it begins at 149 with offset 0. A line that starts before the change keeps its place.
  if (*position == kViewUnset || *position >= change->old_start) {
    *position = std::max(change->old_start - 1, child->start());
    *offset = 0;
  }
  if (*offset == kViewUnset) *offset = 0;
  *y = child->window_record().y;
  return kOk;
}

QRESULT DViewBlockManager::GetHeightAbove(DViewBlock* child, int32_t position, int32_t* height) {
  if (height == nullptr) return viewErrBadArgument;
  if (child != nullptr) {
    *height = child->window_record().content_y;
    return kOk;
  }
  *height = kViewUnset;
  if (window_.content_y == kViewUnset) return kOk;
  // Subtracts the whole children that lie before the position from the window's scroll position.
  // With 500 and heights of 200 and 150, 150 remain: that much of the new content lies above the
  // window top. The result is not allowed below 0.
  int64_t above = window_.content_y;
  for (int32_t at = start_; at < position && at < end_;) {
    std::unique_ptr<DViewBlock> made;
    QRESULT result = MakeMeasured(at, &made);
    if (result != kOk) return result;
    if (made->end() > position) break;
    int32_t h = 0;
    result = made->GetHeight(&h, false);
    if (result != kOk) return result;
    above -= h;
    at = made->end();
  }
  *height = static_cast<int32_t>(std::max<int64_t>(above, 0));
  return kOk;
}

QRESULT DViewBlockManager::GetChangeEnd(const DStoryChange* change, DViewBlock** child, bool flag,
                                        int32_t* position, int32_t* y) {
  if (change == nullptr || child == nullptr || position == nullptr || y == nullptr)
    return viewErrBadArgument;
  // The flag marks a change that ends above the visible children, or one that a child could not
  // absorb. With no child found, the stretch then runs to the topmost visible child's end.
  if (*child == nullptr && flag && visible_.First() != nullptr) {
    // Everything visible has moved with the change already.
    *child = visible_.First();
    *position = (*child)->end();
  } else if (*child == nullptr) {
    *position = flag ? end_ : std::min(change->new_end, end_);
    *y = Bottom(window_);
    return kOk;
  } else {
    // The children after it have moved already, the child itself only when it took the
    // change.
    *position = (*child)->end() + (last_took_change_ ? 0 : change->length_change);
  }
  *position = std::min(*position, end_);
  *y = Bottom((*child)->window_record());
  return kOk;
}

QRESULT DViewBlockManager::ApplyChangeSteps(const DStoryChange* change, DViewBlock* first,
                                            DViewBlock** last, bool ends_above,
                                            DChangeArea* area) {
  if (change == nullptr || last == nullptr || area == nullptr) return viewErrBadArgument;
  QRESULT result = GetChangeStart(change, first, &area->position, &area->offset, &area->y);
  if (result == kOk) result = GetHeightAbove(first, area->position, &area->height_above);
  if (result == kOk)
    result = GetChangeEnd(change, last, ends_above, &area->end, &area->old_bottom);
  return result;
}

// Replaces the children touched by a change with new ones between area.y and area.old_bottom. New
// children first fill the old space. If they need more, what lies below is pushed down, and if
// they need less, it is pulled up at the end. p runs through the story to q, y is the bottom of
// what has been laid out, and ob is where the untouched content begins.
QRESULT DViewBlockManager::RelayoutChange(const DStoryChange* change, DViewBlock* first,
                                          DViewBlock* last, bool ends_above, int32_t restore) {
  if (change == nullptr) return viewErrBadArgument;
  DChangeArea area{};
  // The area is read from the old children's records, so it has to be collected before they are
  // deleted.
  QRESULT result = ApplyChangeSteps(change, first, &last, ends_above, &area);
  if (result != kOk) return result;
  uint32_t index = 0;
  if (last != nullptr || !ends_above) {
    result = DeleteBlocks(first, last, &index);
    if (result != kOk) return result;
  }
  height_ = kViewUnset;
  OnRelayoutArea(area.y, area.old_bottom);
  int32_t p = area.position;
  int32_t q = area.end;
  int32_t offset = area.offset;
  int32_t y = area.y;
  int32_t ob = area.old_bottom;
  int32_t above = area.height_above;
  // The change left no text to lay out and nothing is visible. One more position is taken in, so
  // that at least the block there is made.
  if (p == q && q < end_ && visible_.Count() == 0) ++q;
  DViewBlock* handled = nullptr;  // the last child made, or this manager
  bool shown = true;
  int32_t left = 0;
  for (bool stop = false; p < q && !stop;) {
    left = 0;
    shown = true;
    if (restore != kViewUnset) {
      // The change's lines lie above the window: nothing of them is made again.
      left = restore;
      restore = kViewUnset;
      shown = false;
      p = q;
    } else {
      DViewBlock* child = nullptr;
      result = CreateBlockAt(&child, p);
      if (result != kOk) return result;
      result = visible_.InsertAt(index, child);
      if (result != kOk) {
        delete child;
        return result;
      }
      if (above == kViewUnset) {
        result = PlaceBlock(child, y, kViewUnset, p, offset);
      } else {
        result = PlaceBlock(child, y, above, kViewUnset, kViewUnset);
        // The new child may end above the window top. With 120 pixels above and a child of height
        // 80, it is not shown, and the remaining 40 become the scroll position of the next child.
        if (result == kOk && above >= 1) {
          bool taller = false;
          result = child->IsTallerThan(above, &taller);
          if (result == kOk && !taller) {
            shown = false;
            const int32_t known = child->GetKnownHeight();
            left = known == kViewUnset ? 0 : std::max(0, above - known);
          }
        }
      }
      if (result != kOk) return result;
      bool keep = false;
      if (shown) {
        // The old space is used first. With y 100 and ob 250, a child that fills 90 moves y to 190
        // and the next one gets the other 60. A child that adds no height is not kept.
        int32_t want = ob - y;
        int32_t moved = want;
        if (want > 0) {
          result = child->MoveEdge(kEdgeBottom, &moved, moved);
          if (result != kOk) return result;
          y += moved;
          keep = moved > 0;
        }
        // The old space is full, but this child may have more. With ob 250 and 30 pixels needed,
        // the content below is copied down by 30, ob becomes 280 and the child grows into the gap.
        // The copy has to come first, since the child draws over that place. No room below ends
        // the loop.
        if (want <= 0 || moved == want) {
          int32_t room = 0;
          result = GetRoomBelow(ob, &room);
          if (result != kOk) return result;
          if (room <= 0) {
            stop = true;
          } else {
            keep = true;
            int32_t need = 0;
            bool ignored = false;
            result = child->GetScrollStep(2, kAxisVertical, room, &need, &ignored, kViewUnset);
            if (result != kOk) return result;
            if (need >= 1) {
              result = ShiftContentBelow(ob, room, need, child);
              if (result != kOk) return result;
              ob += need;
              int32_t more = ob - y;
              result = child->MoveEdge(kEdgeBottom, &more, more);
              if (result != kOk) return result;
              y += more;
            }
          }
        }
      }
      p = child->end();
      // A kept child moves the insertion index on. One that is not shown is deleted at the same
      // index, so the next child takes its place.
      if (keep) {
        handled = child;
        ++index;
      } else {
        result = visible_.DeleteAt(index);
        if (result != kOk) return result;
      }
    }
    // The offset describes the first line of the first new child, and the children after it begin
    // at their own start.
    offset = 0;
    if (above != kViewUnset) above = shown ? 0 : left;
    // The stretch ended without reaching the window. If visible children remain and no pixels are
    // left over, they can stay and simply move up. Otherwise they no longer match the scroll
    // position, so the list is emptied and layout goes on to the end of the range and the window
    // bottom.
    if (!shown && p >= q && q < end_) {
      if (visible_.Count() > 0 && left == 0) {
        // What follows the change is still in place.
        handled = this;
      } else {
        visible_.DeleteAll();
        shift_ = DPendingShift{};
        index = 0;
        q = end_;
        ob = Bottom(window_);
        OnRelayoutArea(y, ob);
      }
    }
  }
  if (!shown) {
    if (window_.content_y != kViewUnset) height_ = kViewUnset;
    result = RefuseInPlaceRelayout();
    if (result != kOk) return result;
  }
  // With y at 180 and ob at 250, the content below moves by -70. The shift is recorded for the
  // child just above the gap, so just the children after it move. Without such a child, the
  // manager itself is recorded and the whole list moves.
  if (y < ob) {
    // The new content is shorter: what lies below moves up.
    if (handled == nullptr && index > 0) visible_.GetAt(index - 1, &handled);
    if (handled == nullptr) handled = this;
    int32_t room = 0;
    result = GetRoomBelow(ob, &room);
    if (result == kOk) result = ShiftContentBelow(ob, room, y - ob, handled);
  }
  return result;
}

QRESULT DViewBlockManager::ExtendRange(const DStoryChange* change) {
  if (change == nullptr) return viewErrBadArgument;
  return ShiftBlocksAfter(change->length_change, nullptr, false);
}

QRESULT DViewBlockManager::RelayoutWindow(const DStoryChange* change) {
  int32_t position = window_.first_position == kViewUnset ? start_ : window_.first_position;
  int32_t offset = window_.first_offset == kViewUnset ? 0 : window_.first_offset;
  // What lies above the change keeps its place; the window's first line follows the text.
  bool above_kept = change->old_start >= position;
  // The first line follows its text. With a first position of 300 and a change of 100..120 that
  // adds 5, it becomes 305. If the line lay inside the changed stretch, the window begins where
  // the change begins, with offset 0.
  if (position >= change->old_end) {
    position += change->length_change;
  } else if (position > change->old_start) {
    position = change->old_start;
    offset = 0;
  }
  position = std::clamp(position, start_, std::max(end_ - 1, start_));
  window_.first_position = canvas_.first_position = position;
  window_.first_offset = canvas_.first_offset = offset;
  // A change before the first line alters the height above it, so the old scroll position no
  // longer applies. Rebuild then starts from the position stored just above.
  if (!above_kept) window_.content_y = canvas_.content_y = kViewUnset;
  height_ = kViewUnset;
  return Rebuild();
}

QRESULT DViewBlockManager::GetContextInfoAt(const QPoint* point, DContextInfo* info) {
  if (point == nullptr || info == nullptr) return viewErrBadArgument;
  for (uint32_t i = 0; i < visible_.Count(); ++i) {
    DViewBlock* child = nullptr;
    QRESULT result = visible_.GetAt(i, &child);
    if (result != kOk) return result;
    const DViewRecord& r = child->window_record();
    // The child under the point answers with the point unchanged, since children use the same
    // window coordinates. A point on no child, such as the blank strip at the bottom, gets an
    // empty answer and no error.
    if (PointInRect(point->x, point->y, QRect{r.x, r.y, r.width, r.height})) {
      return child->GetContextInfoAt(point, info);
    }
  }
  *info = DContextInfo{0, 0};
  return kOk;
}

}  // namespace word
