// DXmlGenericChange: the document-level undo log "GenericChange.qrn" of a presentation model.
// One 29-byte record per change as a whole (kind, change number, the selection before and
// after it); the file position separates the changes in force from the redoable ones.  The
// byte edits of a change are kept elsewhere, by whoever made them; this log numbers the changes
// so that those keepers can tell whether their redo steps still belong to the history.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "slides/app/DPresSelection.h"

class VFile;

namespace slides {

class DPptSavedState;
class IModel;
class IPlatformExtender;

constexpr char kGenericChangeName[] = "GenericChange.qrn";
constexpr uint32_t kGenericChangeRecordSize = 29;

// Kinds of change, the low five bits of the kind byte, and the marks of a replace-all group.
enum : uint8_t {
  kChangeText = 1,
  kChangeLevel = 2,
  kChangeSlideDeletion = 3,
  kChangeNewSlide = 4,
  kChangeSlideOrder = 5,
  kChangeGroupLast = 0x20,
  kChangeGroupFirst = 0x40,
  kChangeGroupMember = 0x80,
};

class DXmlGenericChange {
 public:
  DXmlGenericChange() = default;
  virtual ~DXmlGenericChange();
  DXmlGenericChange(const DXmlGenericChange&) = delete;
  DXmlGenericChange& operator=(const DXmlGenericChange&) = delete;

  // The selection provider answers the current selection (IModel::GetSelection).  Without
  // `create` a session's log is reopened where the saved state says: at its committed length,
  // or, when the session is recovering, cut to it and at 0 so that every change can be redone.
  QRESULT Open(IPlatformExtender* platform, IModel* selection_provider, DPptSavedState* saved_state,
               const char* prefix, uint8_t create);
  QRESULT Close(uint8_t discard);
  QRESULT BeginChange(uint8_t kind);
  QRESULT EndChange();
  bool CanUndo() const;
  bool CanRedo() const;
  // The record of the last change in force; the position goes back to its start.
  QRESULT ReadForUndo();
  // The record at the position; the position ends after it.
  QRESULT ReadForRedo();
  QRESULT EndReplay();
  QRESULT DropRedo();
  QRESULT Clear();
  // ORs bits into the kind byte of the last change in force.
  QRESULT MarkLastChange(uint8_t bits);
  QRESULT Flush();

  uint32_t GetChangeNumber() const { return change_number_; }
  // The change number of record `step` (from 1); 0xFFFFFFFF past the log's end; step 0 leaves
  // the output as it is.
  QRESULT ChangeNumberOf(uint32_t step, uint32_t* number);
  // The changes in force, counted as the other keepers of the change see them during a replay.
  uint32_t CurrentStep() const;

  uint8_t change_kind() const { return change_kind_; }
  // 1 while a change read for undo is replayed, -1 for redo, 0 otherwise.
  int32_t replay_marker() const { return replay_marker_; }
  const DPresSelection& selection_before() const { return before_; }
  const DPresSelection& selection_after() const { return after_; }

 private:
  QRESULT ReadRecord();
  QRESULT RaiseChangeCount();

  VFile* file_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  IModel* selection_provider_ = nullptr;
  DPptSavedState* saved_state_ = nullptr;
  DPresSelection before_{};
  DPresSelection after_{};
  uint8_t change_kind_ = 0;
  uint32_t change_number_ = 0;
  uint32_t open_ = 0;
  int32_t replay_marker_ = 0;
};

}  // namespace slides
