// What the outline and notes views share: their caret state's reset form, the caret put at the
// start of a block, a block's start in a flattener, the selection kept in a view position and
// the canvas manager's metrics worked out for the view less the scroll bar.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/app/DPresSelection.h"

namespace slides {

class DCaretState;
class DPowerPointFlattener;
class DViewPosition;
class IModel;
class IScrollbarManager;
struct DViewContext;

void ResetCaretState(DCaretState* state);
// The model's selection made a caret at offset 0 of a block.
QRESULT SelectBlockStart(IModel* model, uint16_t slide, uint16_t block);
// The slide and block of the entry at a slide's first position.
QRESULT FirstEntryOfSlide(DPowerPointFlattener* source, uint32_t slide, uint32_t* first,
                          uint16_t* entry_slide, uint16_t* entry_block);
QRESULT BlockStart(DPowerPointFlattener* source, int16_t slide, int16_t block, uint32_t* start);
IScrollbarManager* ScrollbarManagerOf(DViewContext* context);
QRESULT UpdateTextViewMetrics(DViewContext* context, const QRect& view);
DPresSelection SelectionOf(DViewPosition* position);

}  // namespace slides
