// DXmlChangeLog: the change file of one XML part.  Every byte insertion and deletion made in an
// edit is kept as a record of a step, so that undo and redo put the part's bytes back exactly
// and a resumed session finds the step that was current at its edit count.  Steps are chained
// both ways; the first word of the file names the step in effect.
#pragma once

#include <cstdint>
#include <memory>

#include "common/DGrowArray.h"
#include "common/ResultCode.h"
#include "common/VFile.h"

namespace word {

struct DDataObjectContext;
class IPlatformModelExtender;

class DXmlChangeLog {
 public:
  static constexpr uint32_t kRecordBufferSize = 1024;
  // "QRNC" and "ENDC", the first character in the most significant byte.
  static constexpr uint32_t kStepMagic = 0x51524E43;
  static constexpr uint32_t kEndMark = 0x454E4443;
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kNoPosition = 0x7FFF7FFF;
  static constexpr uint32_t kFileBufferSize = 2048;

  enum : uint8_t {
    kRecordNone = 0,
    kRecordInsert = 0x49,
    kRecordDelete = 0x44,
  };

  struct Record {
    uint8_t type;
    uint32_t position;
    uint32_t length;
    uint8_t* data;  // the record buffer's size
  };

  DXmlChangeLog() = default;
  ~DXmlChangeLog();
  DXmlChangeLog(const DXmlChangeLog&) = delete;
  DXmlChangeLog& operator=(const DXmlChangeLog&) = delete;

  // The change file's base name of a part kind ("unkChange" for unknown kinds).
  static const char* FileName(uint32_t part_kind);

  // Keeps the kind and the context; the step id starts at the resumed edit number, and a
  // session that is not fresh reopens the change file it left.
  QRESULT Init(const DDataObjectContext* context, uint32_t part_kind);
  QRESULT Open(bool create);
  QRESULT BeginStep();
  // Records nothing outside a step: only bytes changed inside an edit are undone.
  QRESULT LogInsert(uint32_t position, uint32_t length, const uint8_t* bytes);
  QRESULT LogDelete(uint32_t position, uint32_t length, const uint8_t* bytes);
  QRESULT EndStep();
  // Position the step to undo (redo) for the step id and move the step id; *positioned says
  // whether this part has such a step.  Its records then come from NextRecord.
  QRESULT StepBack(bool* positioned);
  QRESULT StepForward(bool* positioned);
  // The next record of the positioned step in replay order, or null when there is none.
  QRESULT NextRecord(const Record** record);
  QRESULT Close(uint8_t delete_file);
  QRESULT FlushFile();
  QRESULT Clear();
  QRESULT DropRedo();
  QRESULT SetBufferSize(uint32_t size);

  uint32_t GetStepId() const { return step_id_; }
  uint32_t GetCurrentStep() const { return current_step_; }
  uint32_t GetRecordBufferSize() const { return buffer_size_; }
  bool IsStepOpen() const { return step_open_ != 0; }
  bool HasFile() const { return file_open_ != 0; }

 private:
  QRESULT EnsureData();
  QRESULT WriteRecord();
  QRESULT WriteStepHeader();
  QRESULT ReadWord(uint32_t offset, uint32_t* value);
  QRESULT WriteWord(uint32_t offset, uint32_t value);
  // Reads the header at offset: false (and no error) when it is past the end of the file,
  // lacks the magic or belongs to another step id.
  QRESULT HeaderMatches(uint32_t offset, bool* matches, uint32_t* next, uint32_t* previous);
  QRESULT ReadStep(uint32_t header, bool backwards);
  QRESULT FindStep(uint32_t step_id);
  void ClearRecord();

  uint32_t buffer_size_ = kRecordBufferSize;
  uint32_t part_kind_ = 0;
  std::unique_ptr<VFile> file_;
  uint8_t file_open_ = 0;
  IPlatformModelExtender* platform_ = nullptr;
  const char* prefix_ = "";
  uint8_t fresh_ = 1;
  DGrowArray record_index_{1, 0};
  Record record_ = {kRecordNone, kNoPosition, 0, nullptr};
  uint32_t cursor_ = 0;
  uint8_t backwards_ = 0;
  uint8_t no_step_ = 1;
  uint32_t step_id_ = 0;
  uint32_t current_step_ = 0;
  uint32_t new_step_header_ = 0;
  // Where the next record of the open step goes.
  uint32_t write_position_ = 0;
  uint8_t step_open_ = 0;
  uint8_t header_pending_ = 0;
  uint8_t record_pending_ = 0;
};

}  // namespace word
