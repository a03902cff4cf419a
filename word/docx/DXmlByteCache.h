// DXmlByteCache: the paragraph offset table of a package story, one 32-bit entry per entry of
// the paragraph table giving where that paragraph's XML (or a table row's start tag) begins in
// its part.  It lives in the table stream under FIB entry 117, read and written through a byte
// cache, and journals every change in "xmlByteCache.qrn" for undo, redo and resumption.  Byte
// insertions and deletions in the XML are held as up to two pending shifts of entry ranges.
#pragma once

#include <cstdint>
#include <memory>

#include "common/VFile.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"

namespace word {

class DXmlByteCache : public DDataObject {
 public:
  static constexpr uint32_t kOwnerId = 117;
  static constexpr uint32_t kMaxPendingShifts = 2;

  enum : uint8_t {
    kInserted = 0,
    kRemoved = 1,
    kChanged = 2,
    kShifted = 3,
  };

  DXmlByteCache() = default;
  ~DXmlByteCache() override = default;

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT Flush() override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) override;

  QRESULT Load(const DDataObjectContext* context, uint32_t owner_id = kOwnerId);
  // Not journalled: the body reader fills the table at open.
  QRESULT Append(uint32_t value);
  // The stored value with the pending shifts applied; 0x737030E past the count.
  QRESULT GetAt(uint32_t index, uint32_t* value);
  QRESULT InsertAt(uint32_t index, uint32_t value);
  // An inserted entry after the last one, journalled as InsertAt's are (a split of the
  // table's last paragraph).
  QRESULT InsertAfterLast(uint32_t value);
  QRESULT RemoveAt(uint32_t index);
  QRESULT SetAt(uint32_t index, uint32_t value);
  // Entries first to last whose values are at least position are to be read + distance.
  QRESULT AddShift(uint32_t first, uint32_t last, uint32_t position, int32_t distance);
  QRESULT ApplyShift(uint32_t first, uint32_t last, uint32_t position, int32_t distance);
  QRESULT ApplyPendingShifts();

  uint32_t GetCount() const { return count_; }
  uint32_t GetPendingCount() const { return pending_count_; }
  DByteCache* GetCache() const { return cache_.get(); }
  VFile* GetJournal() const { return journal_.get(); }

 private:
  QRESULT InsertEntry(uint32_t index, uint32_t value);
  struct Shift {
    uint32_t first;
    uint32_t last;
    uint32_t position;
    int32_t distance;
  };

  QRESULT ShiftStored(uint32_t first, uint32_t last, uint32_t position, int32_t distance);
  QRESULT WriteRecord(uint8_t type, const uint32_t* fields, uint32_t count);
  QRESULT CloseGroup();
  QRESULT SeekToEditNumber(uint32_t edit_number);
  QRESULT ReplayGroup(bool undo);
  QRESULT ReplayRecord(bool undo, uint8_t type, const uint32_t* fields);
  QRESULT ReadWord(uint32_t offset, uint32_t* value);
  uint32_t CurrentEditNumber() const;

  IFib* fib_ = nullptr;
  DChangeJournal* change_journal_ = nullptr;
  IPlatformModelExtender* platform_ = nullptr;
  const char* prefix_ = "";
  uint32_t owner_id_ = kOwnerId;
  std::unique_ptr<DByteCache> cache_;
  uint32_t count_ = 0;
  std::unique_ptr<VFile> journal_;
  uint8_t journal_open_ = 0;
  uint32_t group_start_ = 0;
  uint32_t group_records_ = 0;
  uint8_t journaling_ = 1;
  uint32_t pending_count_ = 0;
  Shift pending_[kMaxPendingShifts] = {};
};

}  // namespace word
