// DDataChangeMessage: the model's report after every edit, undo and redo (kind 14, channel
// 2005): per story the old and new changed range, the length change, detail bits and the list
// range to renumber, and flags for the whole change.
#pragma once
#include <cstdint>
#include "common/DMessage.h"

namespace word {

constexpr uint32_t kDataChangeChannel = 2005;
constexpr uint32_t kDataChangeMessageKind = 14;

enum : uint32_t {
  kChangeRelayoutAll = 1,
  kChangeWidenStart = 2,
  kChangeWidenEnd = 4,
  kChangeTextBoxes = 8,
  kChangeBookmarks = 32,
  kChangeUndoRedo = 64,
};

// Detail bit of a story record: list values changed (the level cache).
constexpr uint32_t kDetailListsChanged = 4;

struct DStoryChangeRecord {
  uint32_t story;
  uint32_t old_start;
  uint32_t old_end;
  uint32_t new_start;
  uint32_t new_end;
  int32_t length_change;
  uint32_t detail;
  uint32_t list_start;
  uint32_t list_end;
};

class DDataChangeMessage : public DMessage {
 public:
  static constexpr uint32_t kRecordCount = 7;
  DDataChangeMessage();
  ~DDataChangeMessage() override;
  void Reset();
  void SetRange(uint32_t story, uint32_t start, uint32_t end);
  void AddLengthChange(uint32_t story, int32_t count);
  void ExtendNewRange(uint32_t story, int32_t distance);
  void ExtendOldRange(uint32_t story, int32_t distance);
  DStoryChangeRecord* GetRecord(uint32_t story) {
    return story < kRecordCount ? &records_[story] : nullptr;
  }
  uint32_t GetRecordCount() const { return record_count_; }
  uint32_t flags = 0;
  uint32_t edit_kind = 0;

 private:
  static void Extend(uint32_t story, uint32_t* start, uint32_t* end, int32_t distance);
  DStoryChangeRecord* records_;
  uint32_t record_count_;
};

}  // namespace word
