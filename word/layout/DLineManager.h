// DLineManager: the line table of one text block: each laid-out line's start position and
// height, and where the last line ends.  A ring buffer that grows by doubling up to 2500
// lines; a full table sheds lines at one end instead, so that a long paragraph holds a bounded
// window of its lines.  Lines are numbered from the first held.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

namespace word {

struct DLineInfo {
  int32_t start;
  int32_t end;
  int32_t height;
  int32_t index;
};

constexpr int32_t kLineUnset = 0x7FFF7FFF;
constexpr uint32_t kLineTableLimit = 2500;
constexpr uint32_t kLineTableInitialCapacity = 15;

class DLineManager {
 public:
  DLineManager() = default;
  virtual ~DLineManager();
  DLineManager(const DLineManager&) = delete;
  DLineManager& operator=(const DLineManager&) = delete;

  QRESULT Allocate();
  void Clear();
  QRESULT GetLine(int32_t index, DLineInfo* line) const;
  QRESULT GetNextLine(DLineInfo* line) const;
  QRESULT GetPreviousLine(DLineInfo* line) const;
  // The index of the line holding the position, or unset.
  int32_t FindLine(int32_t position) const;
  void ShiftFrom(int32_t index, int32_t delta);
  QRESULT AppendLine(const DLineInfo* line, int32_t new_end, bool force);
  QRESULT SetLine(const DLineInfo* line);
  QRESULT InsertLine(const DLineInfo* line);
  void RemoveFront(uint32_t n);
  void RemoveBack(uint32_t n, int32_t new_end);
  // Takes out n lines from the index on; the lines after them close up.
  void RemoveLines(uint32_t index, uint32_t n);
  QRESULT PrependLines(DLineManager* other);

  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }
  int32_t End() const { return end_; }
  void SetEnd(int32_t end) { end_ = end; }
  int32_t marker1() const { return marker1_; }
  int32_t marker2() const { return marker2_; }
  void SetMarkers(int32_t first, int32_t second) {
    marker1_ = first;
    marker2_ = second;
  }
  void SetLimit(uint32_t limit) { limit_ = limit; }
  uint32_t Limit() const { return limit_; }

 private:
  struct Entry {
    int32_t start;
    int32_t height;
  };
  uint32_t Slot(uint32_t index) const {
    uint32_t slot = first_ + index;
    return slot >= capacity_ ? slot - capacity_ : slot;
  }
  uint32_t Next(uint32_t slot) const { return slot + 1 >= capacity_ ? 0 : slot + 1; }
  uint32_t Previous(uint32_t slot) const { return slot == 0 ? capacity_ - 1 : slot - 1; }
  QRESULT EnsureRoom(bool drop_at_front, int32_t keep, uint32_t n);
  QRESULT Grow(uint32_t n);
  QRESULT Compact(uint32_t target);

  uint32_t capacity_ = kLineTableInitialCapacity;
  uint32_t first_ = 1;
  uint32_t last_ = 1;
  uint32_t limit_ = kLineTableLimit;
  uint32_t count_ = 0;
  int32_t end_ = kLineUnset;
  int32_t marker1_ = kLineUnset;
  int32_t marker2_ = kLineUnset;
  Entry* buffer_ = nullptr;
};

}  // namespace word
