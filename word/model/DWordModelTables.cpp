// How a range stands to the tables of the document: through the paragraphs' nesting levels in
// the level cache and the cell of the format model.
#include "common/GeneralErrors.h"
#include "word/model/DLvc.h"
#include "word/model/DWordModelBase.h"
#include "word/model/ModelErrors.h"

namespace word {

// Starts at the nesting level of start and works outward until one level's run also covers end;
// that level is reported, or 0 when no table holds both. The extent is 0 while end stays short of
// the end of start's paragraph, 1 once it reaches it, and 2 when it reaches or passes the end of
// the cell. Any of the three out pointers may be null.
QRESULT DWordModelBase::ClassifyTableSelection(uint32_t start, uint32_t end, uint32_t* extent,
                                               uint32_t* level, uint32_t* flags) {
  DLvc* lvc = GetLevelCache();
  if (lvc == nullptr) return generalErrNULLPointer;
  uint32_t bits = 0, reach = 0, found = 0;
  DLvcElement first{};
  QRESULT result = lvc->GetAtPosition(start, nullptr, nullptr, reinterpret_cast<uint8_t*>(&first));
  if (result != kOk) return result;
  if (first.level > 0) {
    bits = kTableStartInTable;
    found = first.level;
    while (found > 0 && (bits & kTableWithinOne) == 0) {
      uint32_t run_end = 0;
      result = lvc->FindLevelRun(start, found, kNone, kNone, nullptr, &run_end);
      if (result != kOk) return result;
      if (run_end >= end) {
        bits |= kTableEndInTable | kTableWithinOne;
        uint32_t cell_start = 0, cell_end = 0;
        result = GetCellRange(start, found, &cell_start, &cell_end);
        if (result != kOk) return result;
        if (end <= cell_end) {
          bits |= kTableWithinCell;
          // With cell_end at 40, an end of 39 gives 0 for now and an end of 40 gives 2.
          reach = end < cell_end ? 0 : 2;
        } else {
          reach = 2;
        }
      } else {
        // A start at level 2 whose run stops before end is tried again at level 1; found then
        // differs from first.level, which sets kTableLevelsDiffer below.
        --found;
      }
    }
  }
  DLvcElement last{};
  result = lvc->GetAtPosition(end, nullptr, nullptr, reinterpret_cast<uint8_t*>(&last));
  if (result != kOk) return result;
  if (last.level > 0) bits |= kTableEndInTable;
  if (first.level != last.level || first.level != found) bits |= kTableLevelsDiffer;
  // Also reached for a start outside tables, or in a table that does not hold end.
  if (reach == 0) {
    uint32_t paragraph_end = 0;
    result = GetParagraphProperties(start, nullptr, &paragraph_end, nullptr);
    if (result != kOk) return result;
    if (paragraph_end <= end) reach = 1;
  }
  if (extent != nullptr) *extent = reach;
  if (level != nullptr) *level = found;
  if (flags != nullptr) *flags = bits;
  return kOk;
}

}  // namespace word
