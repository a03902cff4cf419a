// DDataObject: the base of every stored object of a word-processor document (tables, list
// objects, string tables, bookmarks, the saved state), through which the model and the data
// messenger drive them alike; DDataObjectContext: what every stored object is loaded with.
#pragma once
#include <cstdint>
#include "common/ResultCode.h"

class DListenerRegistry;
class IQrnShiftStream;

namespace word {

class IFib;
class DStoryMap;
class DChangeJournal;
class IPlatformModelExtender;
class DStream;
class DDataChangeMessage;

class DDataObject {
 public:
  virtual ~DDataObject() = default;
  virtual QRESULT CloseStorage(uint8_t delete_files) {
    (void)delete_files;
    return kOk;
  }
  virtual QRESULT Flush() = 0;
  virtual QRESULT FixUpAfterLoad() { return kOk; }
  virtual QRESULT OnChangeStart() { return kOk; }
  virtual QRESULT OnChangeEnd() { return kOk; }
  virtual QRESULT Undo() { return kOk; }
  virtual QRESULT Redo() { return kOk; }
  virtual QRESULT FlushFile() { return kOk; }
  virtual QRESULT ClearJournal() { return kOk; }
  virtual QRESULT TruncateJournal() { return kOk; }
  virtual QRESULT OnShift(uint32_t position, int32_t distance, IQrnShiftStream* stream) = 0;
  virtual void CheckConsistency() {}
};

struct DDataObjectContext {
  IFib* fib = nullptr;
  DListenerRegistry* registry = nullptr;
  DStoryMap* story_map = nullptr;
  DChangeJournal* change_journal = nullptr;
  IPlatformModelExtender* platform = nullptr;
  DStream* table_stream = nullptr;
  const char* session_prefix = "";
  uint32_t resume_edit_number = 0;
  DDataChangeMessage* change_message = nullptr;
  uint8_t fresh = 1;
  // 1: the session number was drawn by this open, so no journal of it is on storage and none
  // is looked for (0: journals of an earlier run of the session are read where they are).
  uint8_t new_session = 0;
  // The session copy a package part object reads and edits (null: the table stream).
  IQrnShiftStream* part_stream = nullptr;
};

}  // namespace word
