// DTableFillerBlock: a whole table that is not laid out (nested deeper than the canvas
// manager's limit, or in a container too narrow), 16 units high and as wide as its container,
// drawn as a grid of boxes 10 units wide and 5 high, filled with the selection colour while a
// selection overlaps it.  An extended caret move jumps over it whole; a caret inside it is
// drawn at its top left, one line tall.
#pragma once

#include "word/layout/DCursor.h"
#include "word/layout/DFillerBlock.h"

namespace word {

class DTableFillerBlock : public DFillerBlock, public ICursorHelper {
 public:
  ~DTableFillerBlock() override;
  QRESULT Init(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width,
               int32_t height, int32_t left, DViewContext* context, IMidBlockShifter* parent,
               void* owner) override;
  QRESULT MoveCaret(int32_t direction, uint32_t flags, bool* done, int32_t* end_word) override;
  QRESULT RedrawRange(int32_t start, int32_t end) override;
  QRESULT EraseRect(const QRect* clip) override;
  QRESULT ShowCaret(int32_t position) override;
  QRESULT Offset(int32_t record, int32_t axis, int32_t distance) override;
  // ICursorHelper, for the caret drawn over the grid.
  QRESULT RestoreCaretArea(const QRect* rect) override;
  QRESULT GetClipRect(QRect* rect) override;
};

}  // namespace word
