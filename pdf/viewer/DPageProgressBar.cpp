// DPageProgressBar: steps of a phase, the percentage of the current step and the six
// rectangles of the bar.
#include "pdf/viewer/DPageProgressBar.h"

#include <algorithm>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"

namespace pdf {

QRESULT DPageProgressBar::BeginStep(int32_t phase, int32_t step, int32_t total) {
  total_ = total;
  drawn_ = -1;
  // A later step of the same phase moves on by one, so steps have to come in sequence for Update
  // to accept them. Another phase, or the same or an earlier step, starts the bar over.
  if (phase == phase_ && step_ < step) {
    ++step_index_;
    ++step_;
    if (step_index_ < steps_) return Update(phase, step, 0, false);
    return kProgressOtherStep;
  }
  // Word wrap begun at step 1 plans 3 steps of 33 percent each; page view has one step of 100.
  steps_ = phase == kProgressWordWrap ? 4 - step : 1;
  if (steps_ <= 0) steps_ = 1;
  phase_ = phase;
  step_ = step;
  step_index_ = 0;
  share_ = 100 / steps_;
  return Update(phase, step, 0, false);
}

QRESULT DPageProgressBar::Update(int32_t phase, int32_t step, int32_t count, bool cap) {
  if (total_ == kNoTotal) return kProgressNotBegun;
  if (phase != phase_) return kProgressOtherPhase;
  if (step != step_) return kProgressOtherStep;
  int64_t percentage = 0;
  if (total_ == 0) {
    percentage = int64_t{share_} * step_index_ + share_;
  } else {
    // With four steps of 25, a count of 30 out of 60 in the second gives 25 * 50 / 100 + 25 = 37.
    // A count beyond the total is held at the total; a total of 0 counts the step as done.
    int64_t done = std::min<int64_t>(total_, count) * 100 / total_;
    percentage = share_ * done / 100 + int64_t{share_} * step_index_;
  }
  if (cap && percentage > 99) percentage = 99;
  // The bar already shows this percentage: drawing it again changes no pixel.
  if (percentage == drawn_) return kOk;
  return Draw(static_cast<int32_t>(percentage));
}

QRESULT DPageProgressBar::Draw(int32_t p) {
  if (canvas_ == nullptr) return generalErrNULLPointer;
  // Until all the parts are drawn the bar counts as unknown, so after a failure Update draws even
  // the same percentage again.
  drawn_ = -1;
  QRect bounds{};
  QRESULT result = canvas_->GetBounds(&bounds);
  if (result != kOk) return result;
  int32_t cx = bounds.width / 2;
  int32_t cy = bounds.height / 2;
  auto length = static_cast<int32_t>(1.5 * p);
  auto inner = static_cast<int32_t>(1.5 * p - 2);
  int32_t rest_x = inner + cx - 71;
  auto rest = static_cast<int32_t>(150 - 1.5 * p - 2);
  // Keeps the empty part off the frame's right edge: at 40 percent with cx = 100, 87 + 88 reaches
  // 175, so the width drops to 87.
  if (rest + rest_x >= cx + 75) --rest;
  const QColor frame{0, 0, 0, 130};
  const QColor light{0, 119, 170, 255};
  const QColor core{0, 0, 0, 180};
  const QColor shade{0, 0, 0, 90};
  const QColor empty{255, 255, 255, 255};
  const struct {
    const QColor* color;
    bool fill;
    QRect rect;
  } parts[] = {
      {&frame, false, {cx - 75, cy - 8, 150, 12}}, {&light, true, {cx - 74, cy - 7, length, 2}},
      {&light, true, {cx - 74, cy - 7, 2, 8}},     {&core, true, {cx - 72, cy - 5, inner, 6}},
      {&shade, true, {cx - 74, cy + 1, length, 2}}, {&empty, true, {rest_x, cy - 7, rest, 10}},
  };
  for (const auto& part : parts) {
    if ((result = canvas_->SetForeColor(part.color)) != kOk) return result;
    result = part.fill ? canvas_->FillRect(&part.rect, 0) : canvas_->FrameRect(&part.rect, 0);
    if (result != kOk) return result;
  }
  drawn_ = p;
  return kOk;
}

}  // namespace pdf
