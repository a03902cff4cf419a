// DPageProgressBar: the small bar drawn in the middle of the view's canvas while a page is
// read (page view, one step) or read, grouped, wrapped and enumerated (word wrap, up to four
// steps).
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class ICanvas;

namespace pdf {

// Negative statuses of Update.
enum : int32_t {
  kProgressOtherPhase = -2,
  kProgressOtherStep = -3,
  kProgressNotBegun = -4,
};

// Progress phases.
enum : int32_t { kProgressPageView = 1, kProgressWordWrap = 2 };

class DPageProgressBar {
 public:
  static constexpr int32_t kNoTotal = 0x7FFE7FFE;

  explicit DPageProgressBar(ICanvas* canvas = nullptr) : canvas_(canvas) {}
  void SetCanvas(ICanvas* canvas) { canvas_ = canvas; }

  QRESULT BeginStep(int32_t phase, int32_t step, int32_t total);
  QRESULT Update(int32_t phase, int32_t step, int32_t count, bool cap);
  QRESULT Draw(int32_t percentage);

  int32_t Phase() const { return phase_; }
  int32_t Share() const { return share_; }
  int32_t StepCount() const { return steps_; }

 private:
  int32_t phase_ = 0;
  int32_t total_ = kNoTotal;
  int32_t step_ = 0;
  int32_t step_index_ = 0;
  int32_t share_ = 0;
  int32_t steps_ = 0;
  ICanvas* canvas_;
  int32_t drawn_ = -1;  // the percentage last drawn by Update, -1 after a step begins
};

}  // namespace pdf
