/*
 * Makes a word-wrap step in two stages and returns it only once its set-up succeeds; a failed one
 * is deleted.
 */
#include "pdf/viewer/WordWrapStep.h"

#include <new>

#include "pdf/viewer/Reflow.h"

namespace pdf {

IPageWrapStep* NewWordWrapStep(ICanvas* canvas, uint32_t resolution, DPageProgressBar* progress) {
  auto* step = new (std::nothrow) DPageWordWrap();
  if (step == nullptr) return nullptr;
  if (step->Init(canvas, resolution, progress) != kOk) {
    delete step;
    return nullptr;
  }
  return step;
}

}  // namespace pdf
