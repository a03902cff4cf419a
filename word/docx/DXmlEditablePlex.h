// DXmlEditablePlex: the division of a package's main text into editable stretches (element
// 1) and ranges edited as one unit (element 0: a field from its begin mark to past its end
// mark, a block-level content control), contiguous from position 0.  Its shift and delete
// keep text typed beside a unit out of the unit; the pending shift is journalled, so undo
// and redo replay it instead of the text shift.
#pragma once

#include <cstdint>

#include "word/model/DRangePlex.h"

namespace word {

class DXmlEditablePlex : public DRangePlex {
 public:
  static constexpr uint16_t kUnit = 0;
  static constexpr uint16_t kEditable = 1;

  DXmlEditablePlex() = default;
  ~DXmlEditablePlex() override = default;

  QRESULT ShiftFrom(uint32_t position, int32_t distance) override;
  QRESULT DeleteRange(uint32_t first, uint32_t last) override;
  QRESULT ApplyPendingShift() override;
  QRESULT UndoRecord(uint8_t type) override;
  QRESULT RedoRecord(uint8_t type) override;
  // The text shift of a replayed change is carried by the journalled pending shifts.
  QRESULT ShiftAtAndApply(uint32_t, int32_t) override { return kOk; }
  QRESULT Undo() override;
  QRESULT Redo() override;

  // While a story is read: ranges opened and closed in matching pairs; only the outermost
  // pair becomes a unit range (with the editable stretch before it).
  void OpenRange(uint32_t position);
  QRESULT CloseRange(uint32_t position);
  // Makes [from, to) one unit range.
  QRESULT MakeUnitRange(uint32_t from, uint32_t to);

  // The element of the range holding position.
  QRESULT ElementAt(uint32_t position, uint16_t* element, uint32_t* start = nullptr,
                    uint32_t* end = nullptr);
  // The element of the range holding position (a field's text made editable when its field
  // goes), journalled.
  QRESULT SetElement(uint32_t position, uint16_t element);

 private:
  QRESULT ReplayShift(bool undo);

  uint32_t open_depth_ = 0;
  uint32_t open_start_ = 0;
  bool replaying_ = false;
};

}  // namespace word
