// DRangePlex: a plex whose entries are ranges: range i covers boundary i up to (not including)
// boundary i + 1 and carries element i.  The last range read is kept, so that lookups inside
// it and walks through neighbouring ranges read little.
#pragma once
#include <memory>
#include "word/model/DPlex.h"

namespace word {

class DRangePlex : public DPlex {
 public:
  DRangePlex();
  QRESULT FixUpAfterLoad() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  void CheckConsistency() override;
  QRESULT AppendEntries(uint32_t n, const uint32_t* positions, const uint8_t* elements) override;
  QRESULT ShiftFrom(uint32_t position, int32_t distance) override;
  QRESULT DeleteRange(uint32_t first, uint32_t last) override;
  QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT RemoveAt(uint32_t index) override;
  QRESULT ReplayRemove(uint32_t index, uint32_t position) override;
  QRESULT ReplayInsert(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT ShiftAtAndApply(uint32_t position, int32_t distance) override;
  QRESULT SetDataAt(uint32_t index, const uint8_t* element) override;
  QRESULT SetPositionAt(uint32_t index, uint32_t position) override;

  virtual QRESULT FindIndex(uint32_t position, uint32_t* index);
  virtual QRESULT GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element);
  virtual QRESULT SetAt(uint32_t index, const uint32_t* start, const uint32_t* end,
                        const uint8_t* element);
  virtual QRESULT GetAtPosition(uint32_t position, uint32_t* start, uint32_t* end, uint8_t* element);
  virtual QRESULT SetAtPosition(uint32_t position, const uint32_t* start, const uint32_t* end,
                                const uint8_t* element);
  virtual QRESULT ReadNext(uint32_t* start, uint32_t* end);
  virtual QRESULT ReadPrevious(uint32_t* start, uint32_t* end);
  virtual QRESULT ReadElement(uint8_t* element);
  virtual QRESULT ReadElementBackward(uint8_t* element);
  virtual QRESULT ChangeElement(uint32_t index, uint32_t position, const uint8_t* element,
                                uint8_t after_shift);
  virtual QRESULT SplitAt(uint32_t position);
  virtual QRESULT AddPendingShift(uint32_t range_index, int32_t distance);
  virtual void CheckTextEnd();

  void SetCacheEnabled(uint8_t enabled) { caching_ = enabled; }
  void ResetCachedRange();
  void ResetCachedRangeAndFlag() {
    ResetCachedRange();
    caching_ = 0;
  }

 protected:
  QRESULT Boundary(uint32_t index, uint32_t* position);
  // The last of boundaries 0 to count - 1 at or before the position (-1: none).
  QRESULT LastBoundaryAtOrBefore(uint32_t position, int64_t* best);
  uint32_t cached_index_;
  uint32_t cached_start_;
  uint32_t cached_end_;
  std::unique_ptr<uint8_t[]> cached_element_;
  uint8_t caching_;
  uint8_t element_stale_;
  uint32_t next_start_;
  uint32_t previous_end_;
};

}  // namespace word
