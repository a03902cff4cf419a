// DChangeLog: the undo log of one part.  Every byte range the part inserts or removes while a
// change is open is kept, with its bytes, as an 'I' or 'D' record in the step of that change,
// in the part's change file (kept by the part store).  Step numbers are shared by every part
// of the document; each step header also keeps the change number the document-level log gave
// the change, by which a part loaded later tells whether its redo steps are still in force.
//
// Change file, little-endian: u32 offset of the current step header (0: none), the part name
// zero-padded to offset 260, then the steps.  A step: 'QRNC', step number, change number, next
// and previous header offsets, the records, 'ENDC'.  A record: kind, position, count, bytes.
#pragma once

#include <cstdint>

#include "common/DGrowArray.h"
#include "common/ResultCode.h"
#include "slides/pptx/DXmlLoadContext.h"

class VFile;

namespace slides {

class DXmlGenericChange;
class IXmlChangeFiles;

constexpr uint32_t kChangeFilePrologue = 260;
// The longest part name the prologue holds.
constexpr uint32_t kChangeFileNameMax = kChangeFilePrologue - 4 - 1;
constexpr uint32_t kStepMagic = 0x51524E43;    // 'QRNC'
constexpr uint32_t kStepEndMark = 0x454E4443;  // 'ENDC'
constexpr uint32_t kStepHeaderSize = 20;
constexpr uint32_t kRecordHeaderSize = 9;
constexpr uint32_t kRecordBufferSize = 1024;
constexpr uint8_t kRecordInsert = 'I';
constexpr uint8_t kRecordDelete = 'D';

struct DChangeRecord {
  uint8_t kind;
  int32_t offset;
  uint32_t length;
  uint8_t* data;
};

class DChangeLog {
 public:
  DChangeLog() = default;
  ~DChangeLog() { Free(); }
  DChangeLog(const DChangeLog&) = delete;
  DChangeLog& operator=(const DChangeLog&) = delete;

  // Binds the log to the part and, when the part store keeps a change file for it, reopens
  // that file at the descriptor's step.  A part loaded while a change is recorded joins it.
  QRESULT Init(const DXmlLoadContext& context);
  QRESULT SetRecordBufferSize(uint32_t size);
  void Free();

  QRESULT BeginStep();
  QRESULT EndStep();
  // At most the record buffer size bytes each: the part splits larger edits.
  QRESULT RecordInsert(uint32_t position, uint32_t count, const void* bytes);
  QRESULT RecordDelete(uint32_t position, uint32_t count, const void* bytes);

  // Replay of the part's current step (undo, records last first) or of its next one (redo,
  // first first): NextRecord hands out null when there is nothing (more) to replay.
  QRESULT PrepareUndo();
  QRESULT PrepareRedo();
  QRESULT NextRecord(const DChangeRecord** record);

  QRESULT FlushFile();
  QRESULT Clear();
  QRESULT DropRedo();

  uint32_t step_number() const { return step_number_; }
  uint32_t current_header() const { return current_header_; }
  uint8_t step_open() const { return step_open_; }
  VFile* change_file() const { return file_; }

 private:
  QRESULT SetName(const char* name);
  QRESULT OpenExisting();
  QRESULT OpenFile(uint8_t create);
  QRESULT RewindToStep(uint32_t step);
  QRESULT DropStaleRedo();
  // Whether the step at header is the change the document-level log has at that step.
  QRESULT StepInForce(uint32_t header, uint32_t step, uint8_t* in_force);
  QRESULT CutStepsAt(uint32_t header);
  QRESULT EnsureRecord();
  void ResetRecord();
  QRESULT Record(uint8_t kind, uint32_t position, uint32_t count, const void* bytes);
  QRESULT WriteRecord();
  QRESULT WriteStepHeader();
  QRESULT WriteHead();
  QRESULT ReadU32At(uint32_t offset, uint32_t* value);
  QRESULT WriteU32At(uint32_t offset, uint32_t value);
  // Whether a step header stands at offset; its step number when it does.
  QRESULT HeaderAt(uint32_t offset, uint8_t* present, uint32_t* step);
  QRESULT ReadStep(uint32_t header, uint8_t backward);
  bool Replaying() const;

  uint32_t record_buffer_size_ = kRecordBufferSize;
  DXmlGenericChange* generic_change_ = nullptr;
  IXmlChangeFiles* part_store_ = nullptr;
  VFile* file_ = nullptr;
  DXmlPartDescriptor descriptor_{};
  DGrowArray record_index_{1};
  DChangeRecord* record_ = nullptr;
  int32_t cursor_ = 0;
  uint8_t backward_ = 0;
  uint8_t exhausted_ = 1;
  uint32_t step_number_ = 0;
  uint32_t current_header_ = 0;
  uint32_t new_header_ = 0;
  uint8_t step_open_ = 0;
  uint8_t header_pending_ = 0;
  uint8_t record_pending_ = 0;
  char* part_name_ = nullptr;
};

}  // namespace slides
