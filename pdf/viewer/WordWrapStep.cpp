#include "pdf/viewer/WordWrapStep.h"

#include "pdf/viewer/IPageEngine.h"

namespace pdf {

// The content generator and the page wrapper are not in this build yet: a word-wrap layout
// has no laid-out items.
IPageWrapStep* NewWordWrapStep(ICanvas*, uint32_t, DPageProgressBar*) { return nullptr; }

}  // namespace pdf
