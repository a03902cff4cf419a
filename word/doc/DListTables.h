// The list tables of a binary document, each in its own stretch of the table stream read and
// edited in place: DLst the list table (PlfLst, FIB pair 73: one 28-byte LSTF per list), DLvl
// the list levels behind it (nine LVLs per list after loading) with the level routines, DLfo the
// list override table (PlfLfo, pair 74: LFOs, then per LFO a cp and its level overrides).
// Changes are journalled as list-object records ("plcfLst.qrn", "customLvl.qrn", "plcfLfo.qrn").
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "word/model/DByteCache.h"
#include "word/model/DListObject.h"

namespace word {

class IFib;
class DStream;
class DListFormatWord;

constexpr uint32_t kFibPlfLst = 73;
constexpr uint32_t kFibPlfLfo = 74;
constexpr uint32_t kLevelsKind = 94;
constexpr QRESULT docErrLevelPastArea = 0x073703FC;
constexpr QRESULT docErrNoListEntry = 0x07370005;
constexpr uint32_t kLstfSize = 28;
constexpr uint32_t kLvlfSize = 28;
constexpr uint32_t kLfoSize = 16;
constexpr uint32_t kDefaultLevelSize = 50;
constexpr uint32_t kDefaultLevelBuffer = 1024;

struct DLstEntry {
  uint32_t lsid;
  uint32_t tplc;
  uint16_t styles[9];  // rgistdPara, 0x0FFF none
  uint8_t flags;       // 0x01 fSimpleList
  uint8_t grfhic;
};

// One level as the list numbering uses it.
struct DLevelRecord {
  uint32_t start_at = 0;
  uint8_t nfc = 0;
  uint8_t jc = 0;
  uint8_t no_restart = 0;
  uint8_t follow = 0;
  uint8_t restart_limit = 0;
  uint16_t style = 0x0FFF;
  std::u16string text;
  std::vector<uint8_t> papx;
  std::vector<uint8_t> chpx;
};

// The level summary: iStartAt (4 bytes), nfc, the flag byte (jc bits 0-1, fNoRestart 0x08),
// ilvlRestartLim, and whether an override set the start.
struct DLevelSummary {
  uint32_t start_at;
  uint8_t nfc;
  uint8_t flags;
  uint8_t restart_limit;
  uint8_t start_overridden;
};

// What the three tables share: their region's cache, the FIB and table stream, the count.
class DListTable : public DListObject {
 public:
  QRESULT Flush() override { return cache_ != nullptr ? cache_->FlushWindow() : kOk; }
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;
  uint32_t GetCount() override { return count_; }

 protected:
  // Binds to the kind and opens the cache over its FIB pair; a pair shorter than minimum is
  // cleared to no table first.  A region past the stream is refused with 0x73703FF.
  QRESULT OpenTable(const DDataObjectContext* context, uint32_t kind, uint32_t minimum,
                    uint32_t* fc, uint32_t* lcb);
  std::unique_ptr<DByteCache> cache_;
  IFib* fib_ = nullptr;
  DStream* table_stream_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  uint32_t count_ = 0;
};

class DLst : public DListTable {
 public:
  // A list count whose LSTFs pass lcbPlfLst or the stream is refused with 0x73703FF.
  QRESULT Load(const DDataObjectContext* context, uint32_t kind = kFibPlfLst) override;
  QRESULT Reset() override;
  QRESULT SetForm(int8_t) override { return Recreate(); }
  QRESULT ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
  QRESULT ReplayRemove(uint32_t offset, uint32_t length) override;
  QRESULT Recreate();

  QRESULT SeekToList(uint32_t lsid, uint32_t* index);
  QRESULT ReadListEntry(uint32_t index, DLstEntry* entry);
  QRESULT WriteListEntry(uint32_t index, const DLstEntry& entry);
  QRESULT GetLevelStyle(uint32_t lsid, uint32_t level, uint16_t* style);
  // A new list of the nine level styles; its lsid is one no list has.
  QRESULT AddList(const uint16_t styles[9], uint32_t* lsid);

 private:
  QRESULT CreateEmptyTable();
  QRESULT WriteCount();
};

class DLfo;

class DLvl : public DListTable {
 public:
  QRESULT Load(const DDataObjectContext* context, uint32_t kind = kLevelsKind) override;
  // The tables it reads beside its own: set before Load.
  void Bind(DLst* lists, DLfo* overrides) {
    lists_ = lists;
    overrides_ = overrides;
  }
  QRESULT Reset() override;
  QRESULT SetForm(int8_t) override { return kOk; }
  QRESULT ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
  QRESULT ReplayRemove(uint32_t offset, uint32_t length) override;

  QRESULT Normalize();
  QRESULT SeekToLevel(uint32_t ilfo, uint32_t ilvl);
  QRESULT ReadLevel(uint32_t ilfo, uint32_t ilvl, DLevelRecord* level, uint8_t* start_overridden);
  QRESULT ReadLevelSummary(uint32_t ilfo, uint32_t ilvl, DLevelSummary* summary);
  QRESULT GetLevelParagraphGrpprl(uint32_t ilfo, uint32_t ilvl, std::vector<uint8_t>* grpprl);
  QRESULT GetLevelCharacterGrpprl(uint32_t ilfo, uint32_t ilvl, std::vector<uint8_t>* grpprl);
  uint32_t GetAreaLength() const { return cache_ != nullptr ? cache_->GetLimit() : 0; }
  DByteCache* GetCache() { return cache_.get(); }
  // The nine LVLs of a list format at the end of the area, journalled; one list more.
  QRESULT AddListLevels(const DListFormatWord& format);

  // The level routines.  ReadLevelRecord: the 28-byte LVLF at the cache's cursor; with
  // text_length the two modifier blocks are skipped and the text's count read, with text too
  // the text (count characters and a terminator, the caller's to free).
  static QRESULT ReadLevelRecord(DByteCache* cache, uint8_t* record, char16_t** text,
                                 uint32_t* text_length);
  // count default LVLs from level first (50 bytes each) into a new 1024-byte buffer.
  static QRESULT BuildDefaultLevels(uint32_t first, uint32_t count,
                                    std::unique_ptr<uint8_t[]>* buffer, uint32_t* size);
  static uint32_t GetRestartLevel(uint32_t level, const DLevelSummary& summary);
  // Steps the cache over one LVL; 0x73703FC for one that ends past limit.
  static QRESULT SkipLevel(DByteCache* cache, uint32_t limit);
  // One LVL at the cursor into the record (text, grpprls), bounded by limit.
  static QRESULT ReadWholeLevel(DByteCache* cache, uint32_t limit, DLevelRecord* level);

 private:
  QRESULT RebuildArea();
  QRESULT ConvertSimpleList(uint32_t index, DLstEntry* entry);
  bool NeedsArea() const;
  QRESULT PrepareEmptyArea();
  bool placeholder_ = false;  // the area is the four bytes set aside for a first list
  DLst* lists_ = nullptr;
  DLfo* overrides_ = nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> index_;  // lsid -> first LVL, sorted
};

int CompareSecondWords(const void* a, const void* b);

class DLfo : public DListTable {
 public:
  // Counts and overrides that pass lcbPlfLfo are refused with 0x73703FF.
  QRESULT Load(const DDataObjectContext* context, uint32_t kind = kFibPlfLfo) override;
  QRESULT Reset() override;
  QRESULT SetForm(int8_t) override { return Recreate(); }
  QRESULT ReplayInsert(uint32_t offset, uint32_t length, const uint8_t* bytes) override;
  QRESULT ReplayRemove(uint32_t offset, uint32_t length) override;
  QRESULT Recreate();

  QRESULT GetLsid(uint32_t ilfo, uint32_t* lsid);
  bool HasLevelOverride(uint32_t ilfo, uint32_t ilvl) const;
  QRESULT SeekToLevelOverride(uint32_t lfo_index, uint32_t ilvl);
  // Applies the override of level ilvl of LFO ilfo to the level read from the list.
  QRESULT ReadLevelOverride(uint32_t ilfo, uint32_t ilvl, DLevelRecord* level,
                            uint8_t* start_overridden);
  QRESULT AddOverride(uint32_t lsid, uint32_t* ilfo);

 private:
  struct Override {
    uint32_t position;
    uint32_t lfo;
    uint8_t flags;
  };
  QRESULT CreateEmptyTable();
  QRESULT BuildIndexes();
  QRESULT WriteCount();
  std::vector<uint8_t> counts_;
  std::vector<Override> overrides_;
};

}  // namespace word
