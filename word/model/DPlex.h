// DPlex: a document table stored as a PLC (count + 1 ascending 32-bit positions, then count
// fixed-size elements) where it lies in the session copy of the table stream, read and edited
// through a byte cache, with its own journal of one record group per change and a lazily
// applied pending shift of its positions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include "common/ResultCode.h"
#include "common/VFile.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/ModelErrors.h"

class DListenerRegistry;

namespace word {

enum : uint8_t {
  kPlexInserted = 0,
  kPlexRemoved = 1,
  kPlexChangedBefore = 2,
  kPlexChangedAfter = 3,
  kPlexPositionChanged = 4,
  kPlexEditable = 5,
};

// The columns of the kind table.
struct DPlexKindInfo {
  const char* name;     // journal base name without ".qrn"; null: "unkChange"
  uint32_t stored_size;
  uint32_t memory_size;
  int32_t story;        // -1: not bound to a story
};
DPlexKindInfo GetPlexKindInfo(int32_t kind);

class DPlex : public DDataObject {
 public:
  DPlex();
  ~DPlex() override;
  DPlex(const DPlex&) = delete;
  DPlex& operator=(const DPlex&) = delete;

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

  virtual QRESULT Load(const DDataObjectContext* context, int32_t kind);
  virtual QRESULT AppendEntries(uint32_t n, const uint32_t* positions, const uint8_t* elements);
  virtual QRESULT ShiftFrom(uint32_t position, int32_t distance) = 0;
  virtual QRESULT DeleteRange(uint32_t first, uint32_t last) = 0;
  virtual QRESULT ApplyPendingShift();
  virtual QRESULT CreateEmptyTable();
  virtual QRESULT InsertAt(uint32_t index, uint32_t position, const uint8_t* element) = 0;
  virtual QRESULT RemoveAt(uint32_t index) = 0;
  virtual QRESULT UndoRecord(uint8_t type);
  virtual QRESULT RedoRecord(uint8_t type);
  virtual QRESULT ReplayRemove(uint32_t index, uint32_t position) = 0;
  virtual QRESULT ReplayInsert(uint32_t index, uint32_t position, const uint8_t* element) = 0;
  virtual QRESULT ShiftAtAndApply(uint32_t position, int32_t distance) = 0;
  virtual QRESULT SetDataAt(uint32_t index, const uint8_t* element) = 0;
  virtual QRESULT SetPositionAt(uint32_t index, uint32_t position) = 0;

  void GetTableLocation(uint32_t* fc, uint32_t* lcb) const;
  void ConvertFromStored(const uint8_t* stored, uint8_t* memory) const;
  void ConvertToStored(const uint8_t* memory, uint8_t* stored) const;
  QRESULT ResetPositions();
  QRESULT CreateEmptyTableIfLoaded();
  bool IsStoryPlex() const;
  // The journal's base name: the kind's name and ".qrn", "unkChange.qrn" for other kinds.
  void GetTempFileName(char* name, size_t size) const;

  QRESULT LogInsert(uint32_t index, uint32_t position, const uint8_t* element);
  QRESULT LogDelete(uint32_t index, uint32_t position, const uint8_t* element);
  QRESULT LogChange(uint32_t index, const uint8_t* old_element, const uint8_t* new_element,
                    uint8_t after_shift);
  QRESULT LogPositions(uint8_t type, uint32_t a, uint32_t b, uint32_t c);
  QRESULT WriteRecordType(uint8_t type);
  QRESULT EndRecord(uint8_t type);
  // Journal readers, at the journal's offset: an entry record (index only with indexed records,
  // the element in memory form), an element change, and three words.
  QRESULT ReadEntryRecord(uint32_t* index, uint32_t* position, uint8_t* element);
  QRESULT ReadChangeRecord(uint32_t* index, uint8_t* old_element, uint8_t* new_element);
  QRESULT ReadTriple(uint32_t* a, uint32_t* b, uint32_t* c);

  int32_t GetKind() const { return kind_; }
  uint32_t GetCount() const { return count_; }
  uint32_t GetStoredSize() const { return stored_size_; }
  uint32_t GetMemorySize() const { return memory_size_; }
  DByteCache* GetCache() const { return cache_.get(); }
  VFile* GetJournal() const { return journal_.get(); }
  bool IsJournalOpen() const { return journal_open_ != 0; }
  uint32_t GetPendingIndex() const { return pending_index_; }
  // Advances with every change of the entry count, of a stored element or position and of the
  // pending shift: what a caller derived from the entries holds while the number stays.
  uint32_t GetChangeCount() const { return changes_; }
  int32_t GetPendingDistance() const { return pending_distance_; }
  void SetIndexedRecords(uint8_t indexed) { indexed_ = indexed; }
  // The table's length in the table stream (its region).
  uint32_t GetTableLength() const;

 protected:
  // Reads and writes one stored 32-bit position at index (no pending shift).
  QRESULT ReadStoredPosition(uint32_t index, uint32_t* position);
  QRESULT WriteStoredPosition(uint32_t index, uint32_t position);
  QRESULT ReadStoredElement(uint32_t index, uint8_t* stored);
  QRESULT WriteStoredElement(uint32_t index, const uint8_t* stored);
  uint32_t ElementOffset(uint32_t index) const { return (count_ + 1) * 4 + index * stored_size_; }
  void ClearPendingShift() {
    ++changes_;
    pending_index_ = kNone;
    pending_distance_ = 0;
  }
  // The open group's records are cut from the journal back to a given offset.
  QRESULT CutJournalTo(uint32_t offset, uint32_t records);
  // A table with one terminating position, for kinds that have no creation rule of their own.
  QRESULT CreateTerminatorTable();
  QRESULT MoveTableTo(uint32_t offset, uint32_t length);
  uint32_t RecordSize(uint8_t type) const;
  QRESULT OpenGroup();
  QRESULT CloseRecordGroup();
  QRESULT SeekToEditNumber(uint32_t edit_number);
  QRESULT ReadJournalWord(uint32_t offset, uint32_t* value);
  QRESULT ReplayGroup(bool undo);
  QRESULT ReplayOne(bool undo, uint32_t record_start, uint8_t type);
  QRESULT ApplyTextShift(bool undo);

  DListenerRegistry* registry_;
  DStoryMap* story_map_;
  DChangeJournal* change_journal_;
  IFib* fib_;
  DDataChangeMessage* change_message_;
  IPlatformModelExtender* platform_;
  DStream* table_stream_;
  const char* prefix_;
  int32_t kind_;
  uint32_t count_;
  uint32_t story_bound_;
  uint32_t stored_size_;
  uint32_t memory_size_;
  std::unique_ptr<DByteCache> cache_;
  std::unique_ptr<uint8_t[]> stored_buffer_;
  std::unique_ptr<uint8_t[]> memory_buffer_;
  std::unique_ptr<VFile> journal_;
  uint8_t journal_open_;
  uint8_t indexed_;
  uint32_t group_start_;
  uint32_t group_records_;
  int32_t correction_;
  uint32_t pending_index_;
  int32_t pending_distance_;
  uint32_t changes_ = 0;
};

}  // namespace word
