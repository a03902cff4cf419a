// DLvc: the list-level cache, one range per paragraph of the whole document with an 8-byte
// summary of its table nesting and list membership.
#pragma once
#include <cstdint>
#include "common/DItemList.h"
#include "word/model/DRangePlex.h"

namespace word {

enum : uint8_t {
  kLvcRowEnd = 0x01,
  kLvcListStart = 0x02,
  kLvcFormat4 = 0x04,
  kLvcFormat8 = 0x08,
};

// The element as callers see it.
struct DLvcElement {
  uint8_t level;
  uint8_t flags;  // bits 4-7: the list level
  uint16_t list_value;
  uint32_t list_id;
};
static_assert(sizeof(DLvcElement) == 8, "level-cache elements are 8 bytes");

class DLvc : public DRangePlex {
 public:
  QRESULT DeleteRange(uint32_t first, uint32_t last) override;
  QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) override;
  QRESULT RemoveAt(uint32_t index) override;
  QRESULT GetAt(uint32_t index, uint32_t* start, uint32_t* end, uint8_t* element) override;
  QRESULT SetAt(uint32_t index, const uint32_t* start, const uint32_t* end,
                const uint8_t* element) override;
  QRESULT ChangeElement(uint32_t index, uint32_t position, const uint8_t* element,
                        uint8_t after_shift) override;
  QRESULT SplitAt(uint32_t position) override;

  QRESULT FindLevelRun(uint32_t position, uint32_t level, uint32_t lower, uint32_t upper,
                       uint32_t* start, uint32_t* end);
  QRESULT FindSameLevelRun(uint32_t position, uint32_t lower, uint32_t upper, uint32_t* start,
                           uint32_t* end);
  QRESULT FindParagraphRun(uint32_t position, uint32_t level, uint32_t* start, uint32_t* end);
  QRESULT FindPreviousInList(uint32_t list_id, uint32_t from, uint8_t start_required,
                             uint32_t* index);
  QRESULT FindNextInList(uint32_t list_id, uint32_t from, uint32_t* index);
  QRESULT MarkNextListStart(uint32_t list_id, uint32_t from, uint32_t correction, uint8_t log,
                            uint8_t after_shift);
  QRESULT WidenChangedLevels();
  QRESULT CollectListValues(DItemList* list);
  QRESULT DropTable(const DDataObjectContext* context, int32_t kind);

  static int CompareListValues(uint16_t a, uint16_t b);
  static bool FindListValue(DItemList* list, uint16_t value, uint32_t* index);
  static uint32_t FindInsertIndex(DItemList* list, uint16_t value);
  static QRESULT InsertListValue(DItemList* list, uint32_t index, uint16_t value);
  static QRESULT GetListValueAt(DItemList* list, uint32_t index, uint16_t* value);

  QRESULT GetElement(uint32_t index, DLvcElement* element) {
    return GetAt(index, nullptr, nullptr, reinterpret_cast<uint8_t*>(element));
  }

 private:
  QRESULT Run(uint32_t position, bool same_level, uint32_t level, uint32_t lower, uint32_t upper,
              uint32_t* start, uint32_t* end);
  // The last runs found, by index, one for each kind of search asked lately: a view asks for
  // every position of a run in turn (at its own level and at the outer ones), so the walk is
  // done once per run, not once per position.
  static constexpr uint32_t kFoundRuns = 4;
  struct FoundRun {
    uint32_t changes = 0;
    uint32_t level = 0;
    uint32_t first = 0, last = 0;
    uint32_t start = 0, end = 0;                    // indexes
    uint32_t start_position = 0, end_position = 0;  // the run's first and last positions
    uint8_t same_level = 0;
    uint8_t valid = 0;
  };
  FoundRun found_[kFoundRuns];
  uint32_t next_found_ = 0;
  QRESULT DropPendingInsert(uint32_t position, uint8_t* dropped);
  void ReportListsChanged();
  void MergeLevel(uint32_t level, bool set_when_none);
};

}  // namespace word
