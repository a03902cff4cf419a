// DListObject: the base of the document tables that are not plexes (string tables, list
// tables).  Its journal holds one record group per change; each record is a typed,
// length-prefixed block of bytes with one word, replayed by the derived table.
#pragma once
#include <cstdint>
#include <memory>
#include "common/ResultCode.h"
#include "common/VFile.h"
#include "word/model/DDataObject.h"

namespace word {

class DListObject : public DDataObject {
 public:
  DListObject() = default;
  ~DListObject() override = default;
  DListObject(const DListObject&) = delete;
  DListObject& operator=(const DListObject&) = delete;

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;

  virtual QRESULT Load(const DDataObjectContext* context, uint32_t kind);
  virtual uint32_t GetCount() = 0;
  virtual QRESULT Reset() = 0;
  virtual QRESULT SetForm(int8_t record_type) = 0;
  virtual QRESULT ReplayInsert(uint32_t word, uint32_t length, const uint8_t* bytes) = 0;
  virtual QRESULT ReplayRemove(uint32_t word, uint32_t length) = 0;

  QRESULT LogRecord(int8_t type, uint32_t word, uint32_t length, const uint8_t* bytes);
  // The journal base name of the kind, or null.
  static const char* GetTempFileName(uint32_t kind);
  QRESULT OpenExistingJournal(uint32_t resume_edit_number, uint8_t new_session);

  uint32_t GetKind() const { return kind_; }
  VFile* GetJournal() const { return journal_.get(); }
  bool IsJournalOpen() const { return journal_open_ != 0; }

 protected:
  QRESULT CloseRecordGroup();
  QRESULT ReadGroupHeader(uint8_t* found, uint8_t backward);
  QRESULT ReadRecord(int8_t* type, uint32_t* word, std::unique_ptr<uint8_t[]>* bytes,
                     uint32_t* length, uint8_t backward);
  QRESULT SeekToEditNumber(uint32_t resume_edit_number);

  IPlatformModelExtender* platform_ = nullptr;
  const char* prefix_ = "";
  DChangeJournal* change_journal_ = nullptr;
  uint32_t kind_ = 0;
  std::unique_ptr<VFile> journal_;
  uint32_t group_start_ = 0;
  uint32_t group_records_ = 0;
  uint8_t journal_open_ = 0;
  uint8_t journaled_ = 0;
};

}  // namespace word
