// DRowFillerBlock: a run of table rows whose row-end marks are hidden, standing as one line a
// pixel high across the row it was made from (its geometry is that hidden row's).  The table
// tells it from a laid-out row by that height.
#pragma once

#include "word/layout/DFillerForwarders.h"
#include "word/layout/DRowBlock.h"

namespace word {

class DRowFillerBlock : public DFillerForwarders<DRowBlock> {
 public:
  QRESULT InitRow(uint32_t story, int32_t start, int32_t end, int32_t level, int32_t width_limit,
                  int32_t left, const TapRecord* record, const int32_t* table_end,
                  DViewContext* context, IMidBlockShifter* parent, void* owner) override;
  QRESULT SetViewRects(const DViewRecord* window, const DViewRecord* canvas) override;
  QRESULT EraseRect(const QRect* rect) override;
  QRESULT SnapToCell(int32_t*) override { return kOk; }
  uint32_t GetInitialCapacity() override { return 1; }
};

}  // namespace word
