/*
 * Stands in for a table that is not laid out: a grid of fixed height that an extended caret move
 * crosses in one step. Init fixes the height, EraseRect paints the grid, and RedrawRange and
 * RestoreCaretArea both come back to EraseRect, so there is one drawing path. The caret drawn over
 * the grid has this block as its helper, which is why the destructor takes the block out of the
 * caret again.
 */
#include "word/layout/DTableFillerBlock.h"

#include <algorithm>

#include "word/layout/DCanvasManager.h"
#include "word/layout/IParentWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace word {

QRESULT DTableFillerBlock::Init(uint32_t story, int32_t start, int32_t end, int32_t level,
                                int32_t width, int32_t height, int32_t left,
                                DViewContext* context, IMidBlockShifter* parent, void* owner) {
  QRESULT result = DViewBlockManager::Init(story, start, end, level, width, height, left,
                                           context, parent, owner);
  // The height asked for gives way to 16 units, so this must follow the base call, which is handed
  // the caller's height.
  if (result == kOk) height_ = 16 * context->canvases->Metrics().unit;
  return result;
}

QRESULT DTableFillerBlock::MoveCaret(int32_t direction, uint32_t flags, bool* done,
                                     int32_t* end_word) {
  QRESULT result = DFillerBlock::MoveCaret(direction, flags, done, end_word);
  // Without bit 0 of the flags the base class's answer stands; with it the answer is replaced
  // below by a move of the selection's active end.
  if (result != kOk || (flags & 1) == 0) return result;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk || count == 0 || pairs == nullptr) return result;
  DSelectionPair pair{pairs[0], pairs[1]};
  const int32_t active = static_cast<int32_t>(pair.active);
  bool moved = false;
  // The active end goes to the block's own edge: in a block 40 to 90 an active end at 60 goes to
  // 90 on Down or Right and to 40 on Up or Left. One already at 90 stays on Down, and the caller
  // gets done false and an end word of 2.
  if ((direction == kEdgeTop || direction == kEdgeLeft) && active > start_) {
    pair.active = static_cast<uint32_t>(start_);
    moved = true;
  } else if ((direction == kEdgeBottom || direction == kEdgeRight) && active < end_) {
    pair.active = static_cast<uint32_t>(end_);
    moved = true;
  }
  if (moved) {
    result = context_->selection_changer->ChangeSelection(story_, 1, &pair, 2, kViewUnset,
                                                          kViewUnset);
    if (result != kOk) return result;
  }
  if (done != nullptr) *done = moved;
  if (end_word != nullptr) *end_word = moved ? 1 : 2;
  return kOk;
}

DTableFillerBlock::~DTableFillerBlock() {
  if (context_ != nullptr && context_->caret != nullptr) context_->caret->ForgetHelper(this);
}

QRESULT DTableFillerBlock::ShowCaret(int32_t) {
  if (!MayDrawOwnCaret()) return kOk;
  // No text of the table is laid out: the caret stands at the grid's top left, as at the
  // start of a line, no taller than the grid.
  const DDisplayMetrics& metrics = context_->canvases->Metrics();
  const int32_t u = std::max(metrics.unit, 1);
  const int32_t y = window_.y - (window_.content_y == kViewUnset ? 0 : window_.content_y);
  QRect caret{window_.x - window_.content_x, y, 2 * u, std::min(metrics.line_height, height_)};
  return DrawOwnCaret(caret, this);
}

QRESULT DTableFillerBlock::Offset(int32_t record, int32_t axis, int32_t distance) {
  return OffsetWithOwnCaret(this, record, axis, distance);
}

QRESULT DTableFillerBlock::RestoreCaretArea(const QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  // The grid drawn again where the caret stood.
  QRect part{};
  RectIntersect(*rect, QRect{window_.x, window_.y, window_.width, window_.height}, &part);
  if (part.width < 1 || part.height < 1) return kOk;
  return EraseRect(&part);
}

QRESULT DTableFillerBlock::GetClipRect(QRect* rect) {
  if (rect == nullptr) return viewErrBadArgument;
  *rect = QRect{window_.x, window_.y, window_.width, window_.height};
  return kOk;
}

QRESULT DTableFillerBlock::RedrawRange(int32_t, int32_t) {
  QRect whole{window_.x, window_.y, window_.width, window_.height};
  return EraseRect(&whole);
}

QRESULT DTableFillerBlock::EraseRect(const QRect* clip) {
  if (clip == nullptr) return viewErrBadArgument;
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = context_->model->GetSelection(story_, &count, &pairs);
  if (result != kOk) return result;
  bool selected = false;
  for (uint32_t i = 0; pairs != nullptr && i < count; ++i) {
    int32_t lo = static_cast<int32_t>(std::min(pairs[2 * i], pairs[2 * i + 1]));
    int32_t hi = static_cast<int32_t>(std::max(pairs[2 * i], pairs[2 * i + 1]));
    // Pairs may run backwards, hence lo and hi. A caret, and a range that merely touches the
    // block, do not count: 10 to 20 does not select a block that starts at 20.
    if (lo < hi && lo < end_ && hi > start_) selected = true;
  }
  DCanvasManager* canvases = context_->canvases;
  result = canvases->EraseRect(0, clip);
  // The fill goes on after the erase and before the rules, which it would otherwise cover.
  if (result == kOk && selected) {
    result = canvases->SetFillColour(&canvases->Metrics().grey);
    if (result == kOk) result = canvases->FillRect(0, clip);
  }
  if (result != kOk) return result;
  const int32_t u = canvases->Metrics().unit;
  const int32_t x = window_.x - window_.content_x;
  const int32_t y = window_.y - (window_.content_y == kViewUnset ? 0 : window_.content_y);
  auto rule = [&](const QRect& line) -> QRESULT {
    QRect part{};
    RectIntersect(line, *clip, &part);
    if (part.width < 1 || part.height < 1) return kOk;
    return canvases->DrawRule(0, &part);
  };
  // Rows every 5 units, the last along the bottom; columns every 10, the last along the
  // right edge.
  for (int32_t r = 0;;) {
    result = rule(QRect{x, y + r, width_, u});
    if (result != kOk) return result;
    r += 5 * u;
    if (r > height_ - u) {
      // The last rule is pulled up to the bottom edge: a height of 18 units gives rules at 0, 5,
      // 10, 15 and 17. At 16 units the rule at 15 already lies there, and the loop ends.
      if (r - 5 * u >= height_ - u || r >= height_ + 4 * u) break;
      r = height_ - u;
    }
  }
  for (int32_t c = 0;;) {
    result = rule(QRect{x + c, y, u, height_});
    if (result != kOk) return result;
    c += 10 * u;
    if (c > width_ - u) {
      // Columns end the same way: a width of 25 units gives 0, 10, 20 and 24.
      if (c - 10 * u >= width_ - u || c >= width_ + 9 * u) break;
      c = width_ - u;
    }
  }
  return kOk;
}

}  // namespace word
