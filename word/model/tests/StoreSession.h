// A document session over the store as the model drives it: a table stream copy in the
// session folder, the FIB, story map, change journal, the edit counts kept as the saved state
// keeps them, the data messenger and a context; change brackets, undo and redo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "word/model/DByteCache.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DDataObject.h"
#include "word/model/DStoryMap.h"
#include "word/model/DStream.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace testsupport {

// The edit counts, kept in "SavedState.qrn" as version, state word, current and maximum count.
class TestState : public DDataObject, public IEditCounter {
 public:
  QRESULT Open(IPlatformModelExtender* platform, const char* prefix, uint8_t fresh);
  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT Flush() override;
  QRESULT FlushFile() override { return Flush(); }
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }
  uint32_t GetCurrentEditCount() override { return current; }
  uint32_t GetMaximumEditCount() override { return maximum; }
  // Reads the counts a session left: false when there is no state file.
  static bool ReadCounts(IPlatformModelExtender* platform, const char* prefix, uint32_t* current,
                         uint32_t* maximum);
  uint32_t current = 0;
  uint32_t maximum = 0;
  uint16_t state = 1;

 private:
  IPlatformModelExtender* platform_ = nullptr;
  std::unique_ptr<VFile> file_;
};

class StoreSession {
 public:
  // The table stream copy "Table.qrn" is written from table when fresh, else reopened.
  // fresh: new journals and counts, else those the session left; copy_table: the table
  // stream is copied afresh (a recovery), else the session's copy is reopened.
  StoreSession(const std::filesystem::path& application_data, const TestFib& fib,
               const std::vector<uint8_t>& table, const char* prefix = "1", uint8_t fresh = 1,
               uint32_t resume_edit_number = 0, int copy_table = -1);
  ~StoreSession();
  QRESULT status() const { return status_; }

  // Registers the objects, in order, before the counter object.
  void SetObjects(std::vector<DDataObject*> objects);
  QRESULT FixUp() { return messenger_.FixUpAllAfterLoad(); }

  QRESULT BeginChange(uint32_t kind = 0, uint32_t story = 0);
  QRESULT EndChange();
  // Ends the open change and opens the next change of the same user action.
  QRESULT NextChange(uint32_t kind);
  // Whole user actions.
  QRESULT Undo();
  QRESULT Redo();
  QRESULT FlushAll() { return messenger_.FlushAll(); }
  QRESULT FlushAllFiles();
  const std::vector<DDataObject*>& objects() const { return objects_; }
  // The bytes of a table in the stream copy, at the FIB's offset and length.
  std::vector<uint8_t> TableBytes(uint32_t kind);
  std::vector<uint8_t> StreamBytes();

  // The text edits the change journal records (document positions).
  void NoteInserted(uint32_t position, uint32_t count);
  void NoteDeleted(uint32_t first, uint32_t last);

  TestBinding binding;
  TestFib fib;
  DStream* stream = nullptr;
  std::unique_ptr<DStoryMap> story_map;
  DChangeJournal change_journal;
  TestState state;
  DDataChangeMessage change_message;
  DDataMessenger messenger_;
  DDataObjectContext context;
  std::string prefix;

 private:
  std::vector<DDataObject*> objects_;
  QRESULT status_ = kOk;
};

}  // namespace testsupport
}  // namespace word
