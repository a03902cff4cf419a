// DChangeJournal: the record of what every change did to the text ("GChange.qrn"): start,
// characters deleted and inserted, story, kind and the group flags of a user action; one
// 14-byte record per change, record n for edit number n.
#pragma once
#include <cstdint>
#include <memory>
#include "common/ResultCode.h"
#include "common/VFile.h"

namespace word {

class DStoryMap;
class IPlatformModelExtender;

// The document's edit counter (kept by the saved state): completed changes up to the present
// point, and how far redo can reach.
class IEditCounter {
 public:
  virtual uint32_t GetCurrentEditCount() = 0;
  virtual uint32_t GetMaximumEditCount() = 0;

 protected:
  ~IEditCounter() = default;
};

constexpr uint32_t kNoStart = 0x3FFFFFFF;
constexpr uint32_t kChangeRecordSize = 14;

enum : uint16_t {
  kChangeGroupBegin = 0x100,
  kChangeGroupEnd = 0x200,
  kChangeFlag400 = 0x400,
  kChangeFlag800 = 0x800,
  kChangeFlag1000 = 0x1000,
  // The record goes on from the one before it: the action's journal was written at a pause
  // while the action stayed open.
  kChangeContinued = 0x2000,
};

struct DChangeRecord {
  uint32_t start = kNoStart;
  uint32_t inserted = 0;
  uint32_t deleted = 0;
  uint32_t story = 7;
  uint32_t kind = 0;
  uint16_t flags = 0;
};

class DChangeJournal {
 public:
  DChangeJournal();
  QRESULT Open(DStoryMap* story_map, IPlatformModelExtender* platform, const char* prefix,
               uint32_t record_count, uint8_t create);
  QRESULT Close(uint8_t delete_file);
  QRESULT Clear();
  void SetEditCounter(IEditCounter* counter) { counter_ = counter; }
  IEditCounter* GetEditCounter() const { return counter_; }
  uint32_t GetCurrentEditNumber() const;
  // The counter stands below its maximum: undone changes lie ahead.
  bool HasRedoTail() const;

  void BeginGroup();
  void BeginRecord();
  void AddInserted(uint32_t position, uint32_t count);
  void AddDeleted(uint32_t first, uint32_t last);
  void SetReplaced(uint32_t position, uint32_t count);
  void SetKind(uint32_t kind) { record_.kind = kind; }
  void SetFlags(uint16_t flags) { record_.flags |= flags; }
  void SetModelFlag(uint16_t flag, bool on) {
    record_.flags = static_cast<uint16_t>(on ? (record_.flags | flag) : (record_.flags & ~flag));
  }
  QRESULT WriteRecord();
  QRESULT EndGroup();
  void ResetRecord();
  QRESULT ReadRecord();
  QRESULT ReadPrevious();
  QRESULT ReadNext();
  QRESULT FlushFile();

  const DChangeRecord& GetRecord() const { return record_; }
  bool IsGroupOpen() const { return group_open_ != 0; }
  bool IsRecordOpen() const { return record_open_ != 0; }
  VFile* GetFile() { return file_.get(); }

 private:
  std::unique_ptr<VFile> file_;
  DStoryMap* story_map_;
  IEditCounter* counter_;
  IPlatformModelExtender* platform_;
  uint8_t group_open_;
  uint8_t record_open_;
  DChangeRecord record_;
};

}  // namespace word
