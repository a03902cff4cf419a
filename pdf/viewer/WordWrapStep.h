// The word-wrap step that the controller hands the page interpreter: the content generator and
// the page wrapper over the interpreter's measuring canvas.
#pragma once

#include <cstdint>

class ICanvas;

namespace pdf {

class DPageProgressBar;
class IPageWrapStep;

// A new step (deleted by the caller), or null when it cannot be made.
IPageWrapStep* NewWordWrapStep(ICanvas* canvas, uint32_t resolution, DPageProgressBar* progress);

}  // namespace pdf
