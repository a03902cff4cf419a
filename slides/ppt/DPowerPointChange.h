// The record change journal "RecordChanges.qrn": for every step (one user action) the bytes
// of each touched record before and after, trimmed to the part that differs, so that undo and
// redo replay the step backward or forward on the working stream and a recovery replays every
// step on a fresh copy of the document.  A step of more than 255 entries is written as a group
// of steps of at most 255 entries each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/IListener.h"
#include "common/ResultCode.h"
#include "slides/app/DPresSelection.h"

class DListenerRegistry;
class VFile;

namespace slides {

class DPptSavedState;
class IModel;
class IPlatformExtender;
class IPowerPointParentFile;

constexpr int32_t kNoRecord = 0x7FFE7FFE;
constexpr uint32_t kLengthFromHeader = 0x7FFF7FFF;
constexpr uint32_t kMaxStepEntries = 255;

enum : uint8_t {
  kStepText = 1,
  kStepIndent = 2,
  kStepDeleteSlide = 3,
  kStepNewSlide = 4,
  kStepReorder = 5,
  kStepGrouped = 0x80,
  kStepGroupFirst = 0x40,
  kStepGroupLast = 0x20,
};

enum : uint32_t {
  kEntryOldHeader = 1,
  kEntryNewHeader = 2,
  kEntryPersistId = 4,
};

struct DChangeEntry {
  uint32_t offset = 0;
  uint32_t data_start = 0;
  uint32_t flags = 0;
  uint16_t old_type = 0;
  uint16_t old_ver_inst = 0;
  int32_t old_length = 0;
  std::vector<uint8_t> old_data;
  uint16_t new_type = 0;
  uint16_t new_ver_inst = 0;
  uint32_t persist_id = 0;
  int32_t new_length = 0;
  std::vector<uint8_t> new_data;
};

// Takes the open step's changes back from the working stream (the model's undo of a step).
class IRecordChangeApplier {
 public:
  virtual QRESULT UndoRecordChanges(uint32_t* result_flags) = 0;

 protected:
  ~IRecordChangeApplier() = default;
};

class DPowerPointChange : public IListener {
 public:
  DPowerPointChange() {
    before_.Clear();
    after_.Clear();
  }
  virtual ~DPowerPointChange();
  DPowerPointChange(const DPowerPointChange&) = delete;
  DPowerPointChange& operator=(const DPowerPointChange&) = delete;

  QRESULT Receive(uint32_t channel, IMessage* message) override;

  QRESULT Open(IPowerPointParentFile* parent, DListenerRegistry* registry,
               IPlatformExtender* platform, DPptSavedState* saved_state, IModel* model,
               const char* prefix, uint8_t create);
  QRESULT Close(uint8_t discard);
  void SetApplier(IRecordChangeApplier* applier) { applier_ = applier; }
  QRESULT BeginStep(uint8_t kind);
  // Finishes and writes the open step.  When the journal cannot take it (a full volume) the
  // step's changes are taken back from the working stream before the error is returned, so
  // that the document shown is the one a later recovery rebuilds.
  QRESULT EndStep();
  QRESULT RecordChange(uint32_t offset, uint32_t length_hint, uint8_t created);
  QRESULT KeepOldHeader(uint32_t offset, uint32_t index);
  QRESULT KeepNewHeader(uint32_t offset, uint32_t index);
  QRESULT SetPersistId(uint32_t offset, uint32_t persist_id);
  QRESULT FindEntry(uint32_t offset, uint32_t* index);
  QRESULT SetReorder(const int32_t* old_ids, const int32_t* new_ids, uint32_t count);
  QRESULT MarkLastStep(uint8_t bits);
  QRESULT MarkGroupStep(uint8_t first, uint8_t last);
  QRESULT PrepareUndo();
  QRESULT PrepareRedo();
  QRESULT ClearStep();
  QRESULT Empty();
  bool HasChanges();
  bool CanUndo() const { return position_ > 0; }
  bool CanRedo();
  bool StepOpen() const { return kind_ != 0; }

  uint8_t kind() const { return kind_; }
  uint32_t mode() const { return mode_; }
  uint32_t position() const { return position_; }
  const std::vector<DChangeEntry>& entries() const { return entries_; }
  const DPresSelection& selection_before() const { return before_; }
  const DPresSelection& selection_after() const { return after_; }
  uint32_t reorder_first() const { return reorder_first_; }
  const std::vector<int32_t>& reorder_old() const { return reorder_old_; }
  const std::vector<int32_t>& reorder_new() const { return reorder_new_; }

 private:
  QRESULT Capture(DChangeEntry* entry, bool is_new);
  QRESULT FinishEntries(std::vector<size_t>* written);
  QRESULT WriteSteps(const std::vector<size_t>& written);
  QRESULT ReadStep(uint32_t start, uint32_t end);
  QRESULT TakeBack();
  void FreeStep();

  VFile* journal_ = nullptr;
  VFile* stream_ = nullptr;
  IPowerPointParentFile* parent_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  IModel* model_ = nullptr;
  IRecordChangeApplier* applier_ = nullptr;
  DPptSavedState* saved_state_ = nullptr;
  uint32_t mode_ = 0;
  uint8_t kind_ = 0;
  uint32_t position_ = 0;
  DPresSelection before_;
  DPresSelection after_;
  std::vector<DChangeEntry> entries_;
  uint32_t reorder_first_ = 0;
  std::vector<int32_t> reorder_old_;
  std::vector<int32_t> reorder_new_;
  // The start of each step written by the last EndStep: one, or the pieces of a long step.
  std::vector<uint32_t> last_pieces_;
};

// The trimming of two datas that are both present: data start, saved old and new lengths.
void TrimChange(const std::vector<uint8_t>& old_data, const std::vector<uint8_t>& new_data,
                uint32_t* data_start, uint32_t* old_saved, uint32_t* new_saved);

}  // namespace slides
