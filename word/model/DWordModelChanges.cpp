// DWordModelBase: change brackets, flushing, suspending a session and saving.
#include <new>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/ITimerManager.h"
#include "common/VFile.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/IFib.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {
constexpr char kRoomName[] = "Room.qrn";
}  // namespace

QRESULT DWordModelBase::BroadcastNotice(uint32_t kind) {
  DMessage* message = nullptr;
  switch (kind) {
    case kFlushMessageKind:
      message = new (std::nothrow) DFlushNotifyMessage();
      break;
    case kChangeStartMessageKind:
      message = new (std::nothrow) DStartChangeNotifyMessage();
      break;
    default:
      message = new (std::nothrow) DEndChangeNotifyMessage();
      break;
  }
  if (message == nullptr) return modelErrOutOfMemory;
  const QRESULT result =
      registry_ != nullptr ? registry_->Broadcast(kModelChannel, message) : modelErrOutOfMemory;
  message->Release();
  return result;
}

QRESULT DWordModelBase::BeginChange(uint32_t kind, uint32_t force_new) {
  if (change_journal_ == nullptr) return generalErrNotInitialized;
  QRESULT result = kOk;
  if (pending_timer_ == kNone) {
    result = RestartEditTimer();
    if (result != kOk) return result;
  }
  if (write_timer_ == kNone && timers_ != nullptr) {
    uint32_t id = kNone;
    result = timers_->SetTimer(kJournalWriteInterval, timer_callback_.get(), 0, &id);
    if (result != kOk) return result;
    write_timer_ = id;
  }
  if (IsEditOpen()) {
    if (force_new) {
      result = EndChange();
      if (result != kOk) return result;
    } else {
      // An action that found the room short at its last write takes nothing more until the
      // room is there again.
      if (room_short_) {
        result = CheckRoomForAction();
        if (result != kOk) return result;
      }
      return change_journal_->GetRecord().kind != kind ? StartChangeRecord(kind) : kOk;
    }
  }
  // A new action: refused, with nothing changed, when the room for its journals cannot be had.
  result = CheckRoomForAction();
  if (result != kOk) return result;
  result = MarkSessionChanging();
  if (result != kOk) return result;
  if (undo_journal_ != nullptr) result = undo_journal_->OnChangeStart();
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->OnChangeStart();
  if (result != kOk) return result;
  change_journal_->BeginGroup();
  change_journal_->SetKind(kind);
  return BroadcastNotice(kChangeStartMessageKind);
}

QRESULT DWordModelBase::StartChangeRecord(uint32_t kind) {
  if (!IsEditOpen()) return BeginChange(kind, 1);
  QRESULT result = change_journal_->WriteRecord();
  if (result == kOk) result = BroadcastNotice(kChangeEndMessageKind);
  if (result != kOk) return result;
  change_journal_->BeginRecord();
  change_journal_->SetKind(kind);
  return BroadcastNotice(kChangeStartMessageKind);
}

QRESULT DWordModelBase::FlushJournalFiles() {
  QRESULT result = change_journal_->FlushFile();
  if (result == kOk && undo_journal_ != nullptr) result = undo_journal_->FlushFile();
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->FlushFile();
  DDataMessenger* messenger = GetDataMessenger();
  if (result == kOk && messenger != nullptr) result = messenger->FlushAllFiles();
  return result;
}

QRESULT DWordModelBase::CheckRoomForAction() {
  if (platform_ == nullptr || session_prefix_[0] == 0) return kOk;
  VFile room;
  QRESULT result = OpenSessionTempFile(platform_, &room, kRoomName, session_prefix_, 1);
  // Written, not only sized, so that the volume must give the room up.
  if (result == kOk) result = room.WriteFill(kActionRoom, 0);
  if (result == kOk) result = room.FlushBuffer();
  const QRESULT closed = room.Close();
  if (result == kOk) result = closed;
  room.Delete();
  room_short_ = result != kOk;
  return result;
}

QRESULT DWordModelBase::EndChange() {
  if (change_journal_ == nullptr) return generalErrNotInitialized;
  QRESULT result = change_journal_->EndGroup();
  if (result == kOk) result = BroadcastNotice(kChangeEndMessageKind);
  if (result == kOk) result = FlushJournalFiles();
  if (result == kOk) result = MarkSessionWhole();
  return result;
}

QRESULT DWordModelBase::WritePendingChange() {
  if (!IsEditOpen()) return kOk;
  const uint32_t kind = change_journal_->GetRecord().kind;
  // The record ends as a record of an action that goes on (no end flag); the data objects
  // close their groups with it, the state counts it, and all of it goes to storage.
  QRESULT result = change_journal_->WriteRecord();
  if (result == kOk) result = BroadcastNotice(kChangeEndMessageKind);
  if (result == kOk) result = FlushJournalFiles();
  if (result != kOk) return result;
  change_journal_->BeginRecord();
  change_journal_->SetKind(kind);
  change_journal_->SetFlags(kChangeContinued);
  result = BroadcastNotice(kChangeStartMessageKind);
  // The action goes on: whether the room for more of it is there.
  if (result == kOk) CheckRoomForAction();
  return result;
}

QRESULT DWordModelBase::EndRecoveredAction() {
  VFile* file = change_journal_ != nullptr ? change_journal_->GetFile() : nullptr;
  uint32_t position = 0;
  if (file == nullptr || file->GetPosition(&position) != kOk || position < kChangeRecordSize) {
    return kOk;
  }
  // The flags' high byte is the record's last.
  uint8_t high = 0;
  uint32_t got = 0;
  QRESULT result = file->SeekTo(position - 1);
  if (result == kOk) result = file->Read(1, &high, &got);
  if (result == kOk && got == 1 && !(high & (kChangeGroupEnd >> 8))) {
    high = static_cast<uint8_t>(high | (kChangeGroupEnd >> 8));
    result = file->SeekTo(position - 1);
    if (result == kOk) result = file->Write(1, &high, nullptr);
    if (result == kOk) result = file->FlushBuffer();
  }
  const QRESULT back = file->SeekTo(position);
  return result != kOk ? result : back;
}

bool DWordModelBase::DocumentFileMissing() const {
  if (document_file_ == nullptr || document_file_->GetPath() == nullptr) return false;
  uint8_t exists = 1;
  return document_file_->Exists(&exists) == kOk && !exists;
}

// While the document's file is gone the session copies are the only whole form of the document
// (recovery rebuilds from the file): each ended edit, undo or redo flushes every table into
// them and marks the session suspended, so that the next start resumes it from the copies; an
// edit that begins marks it open again until it ends.
QRESULT DWordModelBase::MarkSessionWhole() {
  DWordState* state = GetWordState();
  if (state == nullptr || !DocumentFileMissing()) return kOk;
  QRESULT result = NotifyFlush();
  if (result == kOk) result = FlushSessionCopies();
  if (result == kOk) result = state->SetState(kStateSuspended);
  return result;
}

QRESULT DWordModelBase::MarkSessionChanging() {
  DWordState* state = GetWordState();
  if (state == nullptr || state->GetState() != kStateSuspended) return kOk;
  return state->SetState(kStateOpen);
}

QRESULT DWordModelBase::EndChangeIfOpen() { return IsEditOpen() ? EndChange() : kOk; }

QRESULT DWordModelBase::NotifyFlush() {
  DFlushNotifyMessage* message = new (std::nothrow) DFlushNotifyMessage();
  if (message == nullptr) return modelErrOutOfMemory;
  QRESULT result = change_journal_ != nullptr ? change_journal_->FlushFile() : kOk;
  if (result == kOk && undo_journal_ != nullptr) result = undo_journal_->FlushFile();
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->FlushFile();
  if (result == kOk) {
    result =
        registry_ != nullptr ? registry_->Broadcast(kModelChannel, message) : modelErrOutOfMemory;
  }
  IFib* fib = GetFib();
  if (result == kOk && fib != nullptr) result = fib->Flush();
  message->Release();
  return result;
}

QRESULT DWordModelBase::SaveRecoveryState(DViewPositionTable* views) {
  QRESULT result = EndChangeIfOpen();
  DWordState* state = GetWordState();
  if (result == kOk && state != nullptr) result = state->SetState(kStateSuspending);
  if (result == kOk) result = NotifyFlush();
  if (result == kOk && state != nullptr && views != nullptr) {
    result = state->WriteViewPositionTable(*views);
  }
  if (result == kOk) result = CloseStorage(0);
  if (result == kOk) {
    CloseSessionFiles(0);
    result = word::WriteSavedState(session_prefix_, platform_, kStateSuspended);
  }
  // The session's files stay for a later open; this model writes into them no more.
  ClearSessionPrefix();
  return result;
}

QRESULT DWordModelBase::HasUnsavedChanges(uint32_t* flag) {
  if (flag != nullptr) *flag = 0;
  QRESULT result = EndChangeIfOpen();
  if (result != kOk) return result;
  DWordState* state = GetWordState();
  if (flag != nullptr && state != nullptr && state->GetCurrentEditCount() != 0) *flag = 1;
  return kOk;
}

QRESULT DWordModelBase::SaveDocument(VFile* target, uint32_t) {
  if (target == nullptr) return generalErrInvalidParameter;
  uint8_t open = 0;
  target->IsOpen(&open);
  QRESULT result = kOk;
  if (!open) {
    result = target->Open(2);
    // The document's own file went while it was open: it is made again from the session.
    if (result != kOk && target == document_file_.get() && IsSuccessOrMissingFile(result)) {
      result = EndChangeIfOpen();
      if (result == kOk) result = WriteSessionDocument(target);
      if (result == kOk) result = target->Open(2);
    }
    if (result != kOk) return result;
    result = target->Close();
    if (result != kOk) return result;
  }
  result = EndChangeIfOpen();
  if (result != kOk) return result;
  DWordState* state = GetWordState();
  if (state == nullptr || state->GetCurrentEditCount() == 0) return kOk;
  // The save is marked before its preparation, whose edits a save cut short must not leave
  // behind as undo steps of their own: the saved state keeps the user's edit counts meanwhile.
  result = state->BeginSaving();
  if (result == kOk) result = PrepareSave();
  if (result == kOk) result = NotifyFlush();
  uint32_t checksum = 0;
  if (result == kOk) result = SaveToFile(target, 1, &checksum);
  const bool own_file = target == document_file_.get();
  // Save As: the file saved takes its target's place before the journals let the edits go.
  if (result == kOk && own_file && save_replaces_ != nullptr) {
    result = ReplaceWithDocumentFile(save_replaces_);
  }
  if (result == kOk && own_file) {
    result = ClearJournals();
    if (result == kOk) {
      state->SetCounts(0, 0);
      result = state->Flush();
    }
  }
  if (result == kOk) result = state->SetState(kStateOpen);
  // A failed save leaves state 3, and the session goes on with every edit counted, the
  // preparation's too.
  if (result != kOk) state->EndSaving();
  if (result == kOk && own_file) checksum_ = checksum;
  return result;
}

void DWordModelBase::OnEditTimer(uint32_t timer_id) {
  if (timer_id == write_timer_ && write_timer_ != kNone) {
    write_timer_ = kNone;
    // A write that fails leaves the edit open: its end writes it again, or reports the error.
    WritePendingChange();
    return;
  }
  if (timer_id != pending_timer_ || pending_timer_ == kNone) return;
  QRESULT result = kOk;
  if (IsEditOpen()) result = EndChange();
  if (result == kOk) CheckFreeStorage();
  pending_timer_ = kNone;
}

}  // namespace word
