// The binary model as its slides and its change journal see it, in slot order.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

// Gives callers one abstract surface over a presentation's binary stream. Results come back
// through pointer arguments, while the QRESULT tells success from failure. Calls that look up a
// slide, a persist entry or a master style sit beside calls that insert, delete or replace records
// at a stream offset. Because records are addressed by offset, the interface also carries shift
// notices and tracked record lengths, which edits that move bytes have to take into account.
class VFile;

namespace slides {

class DPowerPointChange;
class ISlide;
struct DPresParaFormat;
struct DPresRunFormat;

// The fields of a SlidePersistAtom.
struct DSlidePersist {
  // The five 32-bit fields stand in the order of the 20-byte atom body that SlideListEntryRecords
  // writes, so reordering them would break the match with the file.
  uint32_t persist_id;
  uint32_t flags;
  uint32_t text_count;
  int32_t slide_id;
  uint32_t reserved;
};

// EnsureSlideCopy without a notes id to write.
constexpr uint32_t kNoNotesId = 0x7FFF7FFF;

class IPowerPointParentFile {
 public:
  virtual QRESULT GetSlideFromParent(int32_t id, ISlide** slide) = 0;  // 0
  virtual QRESULT GetMasterParagraphStyle(uint32_t type, uint32_t level,
                                          DPresParaFormat* format) = 0;  // 1
  virtual QRESULT GetMasterRunStyle(uint32_t type, uint32_t level,
                                    DPresRunFormat* format) = 0;  // 2
  // The 16 in the parameter is not enforced, since an array parameter is a plain pointer; the
  // caller must supply room for 16 bytes.
  virtual QRESULT GetMasterStyleExtension(uint32_t type, uint32_t level,
                                          uint8_t record[16]) = 0;                     // 3
  virtual QRESULT GetWorkingStream(VFile** stream) = 0;                                // 4
  virtual QRESULT GetChangeJournal(DPowerPointChange** journal) = 0;                   // 5
  virtual QRESULT GetSlideSize(int32_t* width, int32_t* height) = 0;                   // 6
  virtual QRESULT LookupPersist(uint32_t id, uint32_t* offset, uint32_t* is_new) = 0;  // 7
  virtual QRESULT SetMasterStyleOffset(uint32_t type, uint32_t offset) = 0;            // 8
  virtual QRESULT GetMasterStyleOffset(uint32_t type, uint32_t* offset) = 0;           // 9
  virtual QRESULT SetMasterStyleExtensionOffset(uint32_t type, uint32_t offset) = 0;   // 10
  virtual QRESULT GetSlidePersist(uint32_t offset, DSlidePersist** persist) = 0;       // 11
  // lndmErrNoteNotFound, offset 0 and no copy when the slide has no notes page.
  virtual QRESULT FindNotesPersist(int32_t slide_id, uint32_t* offset,
                                   DSlidePersist** persist) = 0;                             // 12
  virtual QRESULT FindTrackedRecord(uint32_t offset, uint32_t* length, uint8_t* found) = 0;  // 13
  virtual QRESULT WriteTrackedLengths() = 0;                                                 // 14
  virtual QRESULT NotifyShift(uint32_t offset, int32_t distance) = 0;                        // 15
  virtual QRESULT EnsureSlideCopy(const DSlidePersist* persist, uint32_t notes_id, uint8_t* copied,
                                  uint8_t* journalled) = 0;  // 16
  virtual QRESULT EnsureNotesCopy(const uint32_t* notes_id, const DSlidePersist* persist,
                                  uint8_t* copied) = 0;  // 17
  virtual QRESULT InsertRecord(uint32_t offset, uint16_t ver_inst, uint16_t type, uint32_t length,
                               const uint8_t* body) = 0;  // 18
  virtual QRESULT DeleteRecord(uint32_t offset) = 0;      // 19
  virtual QRESULT ReplaceRecordBytes(uint32_t offset, uint32_t data_start, uint32_t removed,
                                     uint32_t inserted, const uint8_t* bytes, uint16_t new_type,
                                     uint16_t new_ver_inst) = 0;  // 20

 protected:
  // Being protected and non-virtual, the destructor takes no slot and stops callers from deleting
  // the model through this interface.
  ~IPowerPointParentFile() = default;
};

}  // namespace slides
