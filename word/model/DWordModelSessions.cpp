// DWordModelBase: session files, the three journals, closing and discarding sessions, the edit
// timer, the low-storage warning and saving under another name.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/GeneralErrors.h"
#include "common/ITimerManager.h"
#include "common/Utilities.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "host/base/Types.h"
#include "host/files/Files.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DWordModelBase.h"
#include "word/model/DWordState.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/IResourceManager.h"
#include "word/model/ModelErrors.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// Keeps the first error of a sequence that runs on.
void Keep(QRESULT* first, QRESULT result) {
  if (*first == kOk) *first = result;
}

}  // namespace

QRESULT DWordModelBase::MakeSessionFileName(char* out, uint32_t size, const char* base_name) const {
  if (out != nullptr && size != 0) std::snprintf(out, size, "%s%s", session_prefix_, base_name);
  return kOk;
}

QRESULT DWordModelBase::ReadSavedState(uint16_t* state, uint32_t* current,
                                       IPlatformModelExtender* platform) const {
  return word::ReadSavedState(session_prefix_, platform, state, current);
}

QRESULT DWordModelBase::WriteSavedState(uint16_t state, IPlatformModelExtender* platform) const {
  return word::WriteSavedState(session_prefix_, platform, state);
}

QRESULT DWordModelBase::CreateRecoveredDataFile(VFile* file) const {
  return word::CreateRecoveredDataFile(platform_, file);
}

QRESULT DWordModelBase::AppendRecoveredData(VFile* recovered, VFile* session,
                                            const char* name) const {
  return word::AppendRecoveredData(platform_, recovered, session, name);
}

QRESULT DWordModelBase::NewSessionNumber(uint32_t* number) {
  if (number == nullptr) return generalErrInvalidParameter;
  if (platform_ != nullptr && platform_->KeepsTempFiles()) {
    *number = 1;
    return kOk;
  }
  // A number whose saved state is still on storage belongs to another session (one that was
  // suspended or left by a crash): drawing it again would overwrite that session's files.
  for (uint32_t attempt = 0; attempt < 1000; ++attempt) {
    uint32_t candidate =
        static_cast<uint32_t>(number_source_ != nullptr ? number_source_() : SeededRandom());
    if (candidate == 0) candidate = 1;
    char name[kSessionPrefixSize + 20];
    std::snprintf(name, sizeof(name), "%u%s", candidate, kSavedStateName);
    VFile probe;
    uint8_t exists = 0;
    QRESULT result = platform_->MakeTempFilePath(&probe, name);
    if (result == kOk) result = probe.Exists(&exists);
    if (result != kOk) return result;
    if (!exists) {
      *number = candidate;
      return kOk;
    }
  }
  return modelErrBadData;
}

QRESULT DWordModelBase::CreateJournals(uint32_t resume_edit_count, uint32_t fresh) {
  change_journal_.reset(new (std::nothrow) DChangeJournal());
  if (change_journal_ == nullptr) return modelErrOutOfMemory;
  QRESULT result = change_journal_->Open(story_map_.get(), platform_, session_prefix_,
                                         resume_edit_count, static_cast<uint8_t>(fresh != 0));
  if (result != kOk) return result;
  undo_journal_.reset(new (std::nothrow) DSelectionJournal());
  if (undo_journal_ == nullptr) return modelErrOutOfMemory;
  const uint8_t new_session = IsNewSession(platform_, fresh);
  result = undo_journal_->Open(0, change_journal_.get(), selection_.get(), platform_,
                               session_prefix_, resume_edit_count, new_session);
  if (result != kOk) return result;
  redo_journal_.reset(new (std::nothrow) DSelectionJournal());
  if (redo_journal_ == nullptr) return modelErrOutOfMemory;
  return redo_journal_->Open(1, change_journal_.get(), selection_.get(), platform_, session_prefix_,
                             resume_edit_count, new_session);
}

QRESULT DWordModelBase::ClearJournals() {
  QRESULT result = kOk;
  DDataMessenger* messenger = GetDataMessenger();
  if (messenger != nullptr) result = messenger->ClearAllJournals();
  if (result == kOk && change_journal_ != nullptr) result = change_journal_->Clear();
  if (result == kOk && undo_journal_ != nullptr) result = undo_journal_->Clear();
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->Clear();
  return result;
}

QRESULT DWordModelBase::TruncateJournals() {
  QRESULT result = kOk;
  if (change_journal_ != nullptr && change_journal_->GetFile() != nullptr) {
    result = TruncateFileAtPosition(change_journal_->GetFile());
  }
  if (result == kOk && undo_journal_ != nullptr) result = undo_journal_->Truncate();
  if (result == kOk && redo_journal_ != nullptr) result = redo_journal_->Truncate();
  DDataMessenger* messenger = GetDataMessenger();
  if (result == kOk && messenger != nullptr) result = messenger->TruncateAllJournals();
  return result;
}

QRESULT DWordModelBase::CloseStorage(uint32_t delete_files) {
  const uint8_t remove = delete_files != 0;
  QRESULT first = kOk;
  DDataMessenger* messenger = GetDataMessenger();
  if (messenger != nullptr) {
    Keep(&first, messenger->CloseAllStorage(remove));
    messenger->DeleteAll();
    // The saved state went with the objects.
    if (change_journal_ != nullptr) change_journal_->SetEditCounter(nullptr);
  }
  if (change_journal_ != nullptr) Keep(&first, change_journal_->Close(remove));
  if (undo_journal_ != nullptr) Keep(&first, undo_journal_->Close(remove));
  if (redo_journal_ != nullptr) Keep(&first, redo_journal_->Close(remove));
  return first;
}

QRESULT DWordModelBase::Close() {
  DWordState* state = GetWordState();
  if (state != nullptr) state->SetState(kStateClosed);
  const QRESULT result = CloseStorage(1);
  CloseSessionFiles(1);
  ClearSessionPrefix();
  return result;
}

QRESULT DWordModelBase::DiscardSession(IPlatformModelExtender* platform, const uint32_t* session,
                                       uint32_t keep) {
  if (session == nullptr) return generalErrInvalidParameter;
  SetSessionPrefix(*session);
  platform_ = platform;
  QRESULT result = DeleteSessionFiles(keep);
  if (result != kOk) return result;
  ClearSessionPrefix();
  checksum_ = 0;
  return kOk;
}

void DWordModelBase::GetSession(DSessionRecord* session) {
  if (session == nullptr) return;
  session->number = static_cast<uint32_t>(std::strtoul(session_prefix_, nullptr, 10));
  session->checksum = checksum_;
}

QRESULT DWordModelBase::RestartEditTimer() {
  if (timers_ == nullptr) return kOk;
  if (pending_timer_ != kNone) {
    QRESULT result = timers_->KillTimer(pending_timer_);
    if (result != kOk) return result;
    pending_timer_ = kNone;
  }
  uint32_t id = kNone;
  QRESULT result = timers_->SetTimer(kEditTimerInterval, timer_callback_.get(), 0, &id);
  if (result == kOk) pending_timer_ = id;
  return result;
}

void DWordModelBase::CheckFreeStorage() {
  if (platform_ == nullptr) return;
  uint32_t free_bytes = 0;
  if (platform_->GetFreeStorage(0, &free_bytes) != kOk || free_bytes >= kLowStorageBytes) return;
  IResourceManager* resources = platform_->GetResourceManager();
  if (resources != nullptr) resources->ShowMessage(kMessageLowStorage, nullptr);
}

bool DWordModelBase::IsSuccessOrStorageFull(QRESULT result) const {
  return result == kOk || (platform_ != nullptr && platform_->IsStorageFullError(result) != 0);
}

bool DWordModelBase::IsSuccessOrMissingFile(QRESULT result) {
  return result == kOk || result == vfileErrFileNotFound || result == QRESULT{ERROR_FILE_NOT_FOUND};
}

QRESULT DWordModelBase::Save(uint32_t, uint32_t flag) {
  return SaveDocument(document_file_.get(), flag);
}

namespace {

// A copy that fills the storage, by the file layer's code or the system's own (112).
QRESULT CopyDocument(VFile* document, VFile* target) {
  const QRESULT result = document->CopyTo(target);
  const bool full = result == vfileErrOutOfStorageSpace || result == QRESULT{ERROR_DISK_FULL};
  return full ? modelErrSaveStorageFull : result;
}

}  // namespace

QRESULT DWordModelBase::WriteSessionDocument(VFile*) { return vfileErrFileNotFound; }

QRESULT DWordModelBase::SaveAs(VFile* target, uint32_t delete_old) {
  if (target == nullptr || document_file_ == nullptr || target->GetPath() == nullptr) {
    return generalErrInvalidParameter;
  }
  // The document is saved whole into a new file beside the target, which then takes the
  // target's place in one step: a Save As that fails or is cut short leaves a file it was to
  // replace as it was, and no file where there was none.
  VFile staged;
  QRESULT result = staged.CreateBeside(target->GetPath());
  if (result != kOk) return result;
  result = CopyDocument(document_file_.get(), &staged);
  // The document's file went while it was open: the session holds all of the document.
  if (result != kOk && IsSuccessOrMissingFile(result)) result = WriteSessionDocument(&staged);
  if (result != kOk) {
    staged.Delete();
    return result;
  }
  VFile old_path;
  result = old_path.SetPathFrom(*document_file_);
  if (result == kOk) result = document_file_->SetPathFrom(staged);
  if (result == kOk) result = ClearWriteReservation();
  // The save puts the staged file in the target's place before it clears the journals, so
  // that a replacement that fails leaves every edit journalled.
  save_replaces_ = target;
  replaced_ = false;
  if (result == kOk) result = Save(0, 0);
  save_replaces_ = nullptr;
  if (result == kOk && !replaced_) result = ReplaceWithDocumentFile(target);
  if (result == kOk) result = document_file_->SetPathFrom(*target);
  staged.Delete();
  if (result != kOk) {
    document_file_->Close();
    document_file_->SetPathFrom(old_path);
    return result;
  }
  return delete_old ? old_path.Delete() : kOk;
}

QRESULT DWordModelBase::ReplaceWithDocumentFile(VFile* target) {
  QRESULT result = document_file_->Close();
  if (result == kOk) result = target->Close();
  if (result == kOk && !CopyFileW(document_file_->GetPath(), target->GetPath(), FALSE)) {
    const DWORD error = GetLastError();
    result = error == ERROR_DISK_FULL ? modelErrSaveStorageFull
                                      : (error != 0 ? QRESULT{error} : QRESULT{ERROR_GEN_FAILURE});
  }
  if (result == kOk) replaced_ = true;
  return result;
}

QRESULT DWordModelBase::SaveCopy(VFile* target) {
  if (target == nullptr || document_file_ == nullptr || target->GetPath() == nullptr) {
    return generalErrInvalidParameter;
  }
  // The copy is made and saved into a file beside the target, which takes the target's place
  // only when it is whole: a failed copy leaves a file it was to replace as it was.
  VFile staged;
  QRESULT result = staged.CreateBeside(target->GetPath());
  if (result != kOk) return result;
  result = CopyDocument(document_file_.get(), &staged);
  if (result == kOk) result = SaveDocument(&staged, 0);
  if (result == kOk) result = staged.Close();
  if (result == kOk) result = target->Close();
  if (result == kOk && !CopyFileW(staged.GetPath(), target->GetPath(), FALSE)) {
    const DWORD error = GetLastError();
    result = error == ERROR_DISK_FULL ? modelErrSaveStorageFull
                                      : (error != 0 ? QRESULT{error} : QRESULT{ERROR_GEN_FAILURE});
  }
  staged.Delete();
  return result;
}

}  // namespace word
