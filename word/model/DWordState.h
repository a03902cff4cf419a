// DWordState: the saved state of a session ("SavedState.qrn"): the recovery state word, the edit
// counts the journals hold, the selection and the view positions, so that a later start can
// resume or recover the session.  And the reading and rewriting of the state word by the model,
// and the recovered-data files that unsaved session files are packed into before deletion.
#pragma once
#include <cstdint>
#include <memory>

#include "common/ResultCode.h"
#include "common/VFile.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DDataObject.h"

namespace word {

class DSelectionList;
class DStoryMap;
class DViewPositionTable;

constexpr const char* kSavedStateName = "SavedState.qrn";
constexpr uint32_t kSavedStateVersion = 1;
constexpr QRESULT modelErrStateVersion = 0x07370320;  // a saved state of a later version
constexpr uint32_t kRecoveredNameField = 32;
constexpr uint32_t kRecoveredPiece = 30000;

// Recovery states.
enum : uint16_t {
  kStateOpen = 1,
  kStateSuspending = 2,
  kStateSaving = 3,
  kStateRecovering = 4,
  kStateClosed = 6,
  kStateSuspended = 7,
  kStateResuming = 8,
};

class DWordState : public DDataObject, public IEditCounter {
 public:
  DWordState() = default;
  ~DWordState() override = default;

  QRESULT Load(const DDataObjectContext* context, DSelectionList* selection);
  QRESULT SetState(uint16_t state);
  uint16_t GetState() const { return state_; }
  // State 3 with the edit counts as they stand now: until another state is set, the file keeps
  // these counts whatever edits the save itself journals to prepare the file, so that a save cut
  // short recovers to the edits the user made.
  QRESULT BeginSaving();
  // The live counts again, the state word left as it is.
  QRESULT EndSaving();
  QRESULT WriteViewPositionTable(const DViewPositionTable& table);
  QRESULT ReadViewPositionTable(DViewPositionTable* table);

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT Flush() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override { return Flush(); }
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }
  uint32_t GetCurrentEditCount() override { return current_; }
  uint32_t GetMaximumEditCount() override { return maximum_; }
  void SetCounts(uint32_t current, uint32_t maximum) {
    current_ = current;
    maximum_ = maximum;
  }
  VFile* GetFile() { return file_.get(); }

 private:
  QRESULT SeekPastSelection();
  std::unique_ptr<VFile> file_;
  DSelectionList* selection_ = nullptr;
  DStoryMap* stories_ = nullptr;
  IPlatformModelExtender* platform_ = nullptr;
  uint32_t state_ = 0;
  uint32_t current_ = 0;
  uint32_t maximum_ = 0;
  bool saving_ = false;
  uint32_t saving_current_ = 0;
  uint32_t saving_maximum_ = 0;
};

// The state word (and, when asked, the current edit count) of the session's saved state.
QRESULT ReadSavedState(const char* prefix, IPlatformModelExtender* platform, uint16_t* state,
                       uint32_t* current);
QRESULT WriteSavedState(const char* prefix, IPlatformModelExtender* platform, uint16_t state);

// Names, creates and opens the first free "RecoveredData_<n>.qrn" of the session folder.
QRESULT CreateRecoveredDataFile(IPlatformModelExtender* platform, VFile* file);
// Appends the session file as one entry {name, length, contents}.  With little free storage the
// session file is cut as it is copied, each piece only after it has been written.
QRESULT AppendRecoveredData(IPlatformModelExtender* platform, VFile* recovered, VFile* session,
                            const char* name);

}  // namespace word
