// DPointPlex: a plex whose entries are points: entry i is a position with one element; several
// entries may share a position; the last stored position terminates the array.
#pragma once
#include "word/model/DPlex.h"

namespace word {

// Holds single positions, each with its own element, and adds lookup by position and whole-entry
// access to DPlex. An entry has one position and no end, so GetAt and SetAt take one position
// where a range plex takes two. FindIndex, FindAfter, FindFirstAt and FindLastBefore hand back a
// found flag beside the QRESULT, so a caller has two answers to look at: whether the call worked
// and whether something matched.
class DPointPlex : public DPlex {
 public:
  QRESULT ShiftFrom(uint32_t position, int32_t distance) override;
  QRESULT DeleteRange(uint32_t first, uint32_t last) override;
  QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT RemoveAt(uint32_t index) override;
  QRESULT ReplayRemove(uint32_t index, uint32_t position) override;
  QRESULT ReplayInsert(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT ShiftAtAndApply(uint32_t position, int32_t distance) override;
  QRESULT SetDataAt(uint32_t index, const uint8_t* element) override;
  QRESULT SetPositionAt(uint32_t index, uint32_t position) override;
  // The whole check is the virtual CheckFieldEnd, so overriding that also changes what this does.
  void CheckConsistency() override { CheckFieldEnd(); }

  virtual QRESULT FindIndex(uint32_t position, uint8_t* found, uint32_t* index);
  virtual QRESULT GetAt(uint32_t index, uint32_t* position, uint8_t* element);
  virtual QRESULT GetAtPosition(uint32_t position, uint32_t* position_out, uint8_t* element);
  virtual QRESULT SetAt(uint32_t index, const uint32_t* position, const uint8_t* element);
  virtual QRESULT AddPendingShift(uint32_t index, int32_t distance);
  virtual void GetPendingShift(uint32_t* index, int32_t* distance) const;
  virtual QRESULT FindAfter(uint32_t position, uint32_t* index, uint8_t* found);
  virtual void CheckFieldEnd();

  QRESULT SetEndPosition(uint32_t position);
  QRESULT FindFirstAt(uint32_t position, uint8_t* found, uint32_t* index);
  QRESULT FindLastBefore(uint32_t position, uint8_t* found, uint32_t* index);

 protected:
  QRESULT PositionAt(uint32_t index, uint32_t* position);
};

}  // namespace word
