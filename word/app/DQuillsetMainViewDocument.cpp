// The document's life cycle in the main window: the open request (the first one builds the
// document machinery), an interrupted session resumed, a file opened or a new document made,
// closing with or without keeping the session, the registry record of the document being
// edited, the view settings, a storage card taken out and the password question.
#include <stdlib.h>

#include <new>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/DTimerManagerWin.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "frame/DeviceModel.h"
#include "frame/FrameDialogs.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/Settings.h"
#include "frame/ZoomList.h"
#include "word/app/DDocumentController.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/DTextImport.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWinMobResourceManager.h"
#include "word/app/QuillsetErrors.h"
#include "word/doc/DWordBuilder.h"
#include "word/model/DLinkTarget.h"

namespace quillset {

namespace {

// The gate calls a plain function that carries no view, so the view is looked up on each call.
// With no main view there is no caret to invalidate and the answer is 0.
uint32_t CaretGateCallback(uintptr_t) {
  DQuillsetMainView* view = GetMainView();
  return view != nullptr ? view->InvalidateCaret() : 0;
}

// A failed SetPath or Exists counts as a missing file, so callers cannot tell an error from
// absence. In ResumeRecoveredDocument either one raises the missing-file question.
bool FileExists(const WCHAR* path) {
  VFile file;
  uint8_t exists = 0;
  return file.SetPath(path) == kOk && file.Exists(&exists) == kOk && exists != 0;
}

}  // namespace

// Hides the busy cursor while the box is up and leaves it shown afterwards, whatever it was
// before. If the box sets no answer, 0 is returned; that is neither IDOK nor IDCANCEL, so callers
// that compare with IDOK take it as a refusal.
int DQuillsetMainView::Ask(UINT title, UINT text, UINT style) {
  int answer = 0;
  ShowBusyCursor(false);
  ShowStringMessageBox(resources_, main_window_, title, text, style, &answer);
  ShowBusyCursor(true);
  return answer;
}

// Order matters here: the binding is initialised with the timers and the resource manager, and is
// then asked for the canvas manager, class factory, caret gate and listener registry. binding_
// also marks that this method has run, so later requests return at once.
QRESULT DQuillsetMainView::BuildDocumentMachinery() {
  if (binding_ != nullptr) return kOk;
  session_ = word::DSessionRecord{0, 0};
  controller_ = new (std::nothrow) DDocumentController();
  binding_ = new (std::nothrow) DPlatformExtenderWin();
  timers_ = new (std::nothrow) DTimerManagerWin();
  resource_manager_ = new (std::nothrow) DWinMobResourceManager();
  if (controller_ == nullptr || binding_ == nullptr || timers_ == nullptr ||
      resource_manager_ == nullptr) {
    return kErrOutOfMemory;
  }
  resource_manager_->Attach(main_window_, resources_, this);
  QRESULT result = binding_->Init(this, timers_, resource_manager_);
  if (result != kOk) return result;
  canvases_ = binding_->GetWinCanvasManager();
  QRect rect = DocumentRect();
  int32_t width = rect.width;
  // The last argument is one and a half times the document width in integer arithmetic: 320 gives
  // 480, and 321 gives 481.
  result = canvases_->Attach(binding_->GetClassFactory(), resource_manager_, rect, main_window_,
                             width + width / 2);
  if (result != kOk) return result;
  word::DCallbackList* gate = binding_->GetCaretGate();
  // The gate gets its callback, mode and enabled state before the controller is handed the binding
  // that owns it.
  result = gate->Add(CaretGateCallback);
  if (result != kOk) return result;
  gate->SetMode(kDocumentStateEditable);
  gate->SetEnabled(1);
  result = controller_->Init(rect, binding_);
  if (result != kOk) return result;
  DListenerRegistry* registry = binding_->GetListenerRegistry();
  for (uint32_t channel : {2004u, 2009u, 1000u}) {
    // Registration stops at the first channel that fails, and that result then also skips
    // OpenClipboardFiles. A null registry is no error: the view just gets no channels.
    if (result == kOk && registry != nullptr) result = registry->Add(channel, this);
  }
  if (result == kOk) result = OpenClipboardFiles();
  return result;
}

// Chooses between resuming a recorded session, closing what is open, and opening a file or a new
// document. At the end, done means that nothing more is to be opened: either the resume succeeded
// or the user cancelled the close.
QRESULT DQuillsetMainView::OnOpenFileMessage() {
  uint32_t answer = 1;
  uint32_t resume_result = 0;
  bool done = false;
  bool do_not_ask = false;
  document_kind_ = 0;
  // Kept in a local because the stored flag is reset at once, while the value still decides below
  // whether a resume is asked about.
  DWORD previous_error = 0;
  // A flag that reads 0 is left as it is.
  if (GetErrorOccurred(kQuillsetKey, &previous_error) != 0 || previous_error != 0) {
    SetErrorOccurred(kQuillsetKey, 0);
  }
  RemoveInterruptedSaveFiles();
  QRESULT result = BuildDocumentMachinery();
  bool to_close = false;
  if (result == kOk) {
    bool open = false;
    controller_->HasDocument(&open);
    const bool pending = IsRecoveryPending();
    // Both cases go through CloseDocument, which returns at once if no document is open.
    // IsRecoveryPending is false while one is open, so the resume branch never runs over an open
    // document.
    if ((open_dialog_up_ && !pending) || open) {
      to_close = true;
    } else if (pending) {
      int asked = IDOK;
      // Started without a file, the session is resumed unasked unless the error flag was set at
      // the previous run. When a particular file was requested, the user is asked in either case,
      // since resuming takes that file's place.
      if (started_without_file_) {
        if (previous_error != 0) asked = Ask(635, 634, MB_OKCANCEL | MB_ICONQUESTION);
      } else {
        asked = Ask(147, 148, MB_OKCANCEL | MB_ICONQUESTION);
      }
      if (asked != IDOK) {
        to_close = true;
        do_not_ask = true;
      } else {
        // A resume that fails does not end the request: done stays false and result stays kOk, so
        // the requested file or a new document is opened instead.
        if (ResumeRecoveredDocument(&resume_result) == kOk) {
          done = resume_result == 0 && IsDocumentOpen();
        }
        // Going on without the missing file keeps its session, whose edits exist nowhere else,
        // for a start that finds the file again: the document opened now leaves the record be.
        if (resume_result == 2) keep_pending_record_ = true;
        if (IsDocumentOpen()) result = controller_->DetectFileType(document_file_, &document_kind_);
        open_dialog_up_ = false;
      }
    }
    if (result == kOk && to_close) result = CloseDocument(&done, do_not_ask);
    // resume_result 1 means the user chose OK at the missing-file question, so nothing is opened
    // and the window is destroyed at the end.
    if (result == kOk && !done && resume_result != 1) {
      // Nothing closed or resumed has changed the recovery record read above.
      if (to_close || pending) {
        // DeleteSessionFolder reads the record again. A close that cleared it lets the folder be
        // emptied, while a session still on record, such as one whose missing file the user went
        // on without, keeps its files.
        DeleteSessionFolder(false);
      } else {
        EmptySessionFolder(false);
      }
      if (started_without_file_) {
        started_without_file_ = false;
        result = NewDocument();
      } else {
        result = OpenFileToOpen();
      }
    }
  }
  (void)answer;
  started_without_file_ = false;
  if (result == kOk && resume_result == 1) DestroyWindow(main_window_);
  return result;
}

// While a document is open the record may be that document's own, so it does not count as pending.
// Otherwise a nonzero CurrentId is the sign of a session to resume.
bool DQuillsetMainView::IsRecoveryPending() const {
  if (IsDocumentOpen()) return false;
  DWORD id = 0;
  return ReadRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", &id) == 0 && id != 0;
}

// Each output is optional. A value that cannot be read comes back as 0 or an empty path, and the
// result is kOk even then, so callers must test the id for 0. path must have room for
// kPathCharacters.
QRESULT DQuillsetMainView::ReadRecoveryRecord(WCHAR* path, uint32_t* id, uint32_t* checksum) const {
  if (path != nullptr) path[0] = 0;
  DWORD value = 0;
  if (id != nullptr) {
    *id = 0;
    if (ReadRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", &value) == 0) *id = value;
  }
  if (checksum != nullptr) {
    *checksum = 0;
    if (ReadRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentChecksum", &value) == 0) {
      *checksum = value;
    }
  }
  if (path != nullptr &&
      ReadRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentPath", path, kPathCharacters) != 0) {
    path[0] = 0;
  }
  return kOk;
}

// Records session_ and the document's path for the next start. A deferred record counts as settled
// from here on, even when keep_pending_record_ holds the write back to spare an older session's
// record.
QRESULT DQuillsetMainView::WriteRecoveryRecord() {
  record_deferred_ = false;
  if (keep_pending_record_) return kOk;
  WCHAR path[kPathCharacters] = {};
  if (document_file_ != nullptr) {
    QRESULT result = document_file_->GetPathParts(path, nullptr);
    if (result != kOk) return result;
  }
  WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", session_.number, true);
  WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentChecksum", session_.checksum, true);
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentPath", path, true);
  return kOk;
}

// Zeroing CurrentId is what makes IsRecoveryPending false. Two cases leave the registry alone: a
// record that was deferred and so never written, and an older session's record under
// keep_pending_record_.
void DQuillsetMainView::ClearRecoveryRecord() {
  if (record_deferred_) {
    // Never written: the registry holds no record of this document to clear.
    record_deferred_ = false;
    return;
  }
  if (keep_pending_record_) return;
  WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", 0, true);
  WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentChecksum", 0, true);
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentPath", u"", true);
}

// Used before a session is suspended, because a new document's record is put off by
// OpenDocumentFile. It does nothing once the record has been written or the document closed.
void DQuillsetMainView::WriteDeferredRecord() {
  if (record_deferred_ && IsDocumentOpen()) WriteRecoveryRecord();
}

// Reopens the recorded session on its file. answer is set only if the file is missing: 1 for OK, 2
// for going on without it; the caller presets it to 0. A null answer skips that check, as
// OnStorageRemoved does after finding the file itself. With no recorded id it returns kOk and
// opens nothing, so callers test IsDocumentOpen.
QRESULT DQuillsetMainView::ResumeRecoveredDocument(uint32_t* answer) {
  WCHAR path[kPathCharacters] = {};
  uint32_t id = 0, checksum = 0;
  QRESULT result = ReadRecoveryRecord(path, &id, &checksum);
  if (result != kOk || id == 0) return result;
  delete document_file_;
  document_file_ = new (std::nothrow) VFile();
  if (document_file_ == nullptr) return kErrOutOfMemory;
  result = document_file_->SetPath(path);
  if (result != kOk) return result;
  if (answer != nullptr && !FileExists(path)) {
    std::u16string text;
    WCHAR* title = nullptr;
    // Starts as IDCANCEL so that, if the texts cannot be loaded and no box is shown, the answer is
    // 2, which keeps the session, and not 1, which ends the program.
    int pressed = IDCANCEL;
    if (FormatResourceString(resources_, 1049, path, &text) &&
        LoadStringAlloc(resources_, 1050, &title) == kOk) {
      ShowBusyCursor(false);
      pressed = MessageBoxW(main_window_, text.c_str(), title, MB_OKCANCEL | MB_ICONQUESTION);
      ShowBusyCursor(true);
    }
    free(title);
    *answer = pressed == IDOK ? 1 : 2;
    return kOk;
  }
  SetWindowTitleFromFile(kTitle, path, main_window_);
  RestoreViewSettings();
  session_ = word::DSessionRecord{id, checksum};
  // The first attempt passes 0, no decision yet. The model may answer with one of two codes that
  // call for a question; the helpers ask it and call Resume again with 1 or 2.
  result = controller_->Resume(document_file_, &session_, true, 0);
  if (result == kModelErrKeepCopy) {
    result = ResumeKeepingCopy(document_file_);
  } else if (result == kModelErrAskResume) {
    result = ResumeAfterQuestion(document_file_);
  }
  if (result != kOk) {
    SetWindowTextW(main_window_, kTitle);
    return result;
  }
  // A new session number: the model found no change since the save and opened the file afresh.
  if (IsDocumentOpen() && session_.number != id) result = RestoreSavedCaret(id, path);
  // The session number may have changed during the resume, so the record is written again to name
  // the current one.
  if (result == kOk) result = WriteRecoveryRecord();
  Refresh(false);
  if (IsDocumentOpen()) UpdateReadOnly();
  if (result == kOk && IsDocumentOpen()) result = document_file_->Open(1);
  return result;
}

// The second attempt carries the user's decision in the last argument: 1 for OK, 2 for any other
// answer.
QRESULT DQuillsetMainView::ResumeAfterQuestion(VFile* file) {
  int asked = Ask(145, 146, MB_OKCANCEL | MB_ICONQUESTION);
  return controller_->Resume(file, &session_, true, asked == IDOK ? 1 : 2);
}

// Copies the file beside itself before resuming with 1, so a failed copy returns with the session
// not yet resumed. Declining the copy resumes with 2 instead.
QRESULT DQuillsetMainView::ResumeKeepingCopy(VFile* file) {
  bool keep = Ask(140, 142, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  if (!keep) return controller_->Resume(file, &session_, true, 2);
  WCHAR source[kPathCharacters] = {};
  QRESULT result = file->GetPathParts(source, nullptr);
  if (result != kOk) return result;
  // source's folder and name, "_N" and its extension, for the first N not taken.
  std::u16string path(source);
  size_t slash = path.rfind(u'\\');
  size_t dot = path.rfind(u'.');
  // A dot before the last backslash belongs to a folder, so the name has no extension and the
  // suffix goes at the end: \v1.2\notes becomes \v1.2\notes_1.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) dot = path.size();
  std::u16string copy;
  // With report.doc as the source and report_1.doc already there, the second round settles on
  // report_2.doc. No existing copy is overwritten.
  for (int n = 1;; ++n) {
    std::string number = std::to_string(n);
    copy = path.substr(0, dot) + u"_" + std::u16string(number.begin(), number.end()) + path.substr(dot);
    if (!FileExists(copy.c_str())) break;
  }
  VFile target;
  result = target.SetPath(copy.c_str());
  if (result == kOk) result = file->CopyTo(&target);
  if (result != kOk) return result;
  result = controller_->Resume(file, &session_, true, 1);
  // The user is told the copy's name even if the resume failed, since the copy stays on disk
  // either way.
  if (FileExists(copy.c_str())) {
    WCHAR* title = nullptr;
    WCHAR* text = nullptr;
    if (LoadStringAlloc(resources_, 143, &title) == kOk && LoadStringAlloc(resources_, 144, &text) == kOk) {
      std::u16string shown = std::u16string(text) + copy;
      ShowBusyCursor(false);
      MessageBoxW(main_window_, shown.c_str(), title, MB_ICONINFORMATION);
      ShowBusyCursor(true);
    }
    free(title);
    free(text);
  }
  return result;
}

// Closes nothing itself: the callers here close the current document first, because document_file_
// is replaced below. It returns kOk even when opening fails, so success has to be read from
// IsDocumentOpen, as NewDocument does.
QRESULT DQuillsetMainView::OpenDocumentFile(const WCHAR* path, bool defer_record) {
  operation_ = FailedOperation::kOpening;
  document_kind_ = 0;
  EnsureFreeMemory(4);
  QRESULT result = BuildDocumentMachinery();
  // Must come before RestoreViewSettings, which looks the stored zoom up in zoom_levels_ to set
  // zoom_index_.
  LoadZoomLevels();
  if (result != kOk || controller_ == nullptr) return kOk;
  delete document_file_;
  document_file_ = new (std::nothrow) VFile();
  if (document_file_ == nullptr) return kOk;
  result = document_file_->SetPath(path);
  bool clear_record = false;
  if (result == kOk) {
    SetWindowTitleFromFile(kTitle, path, main_window_);
    RestoreViewSettings();
    ShowMainMenuBar();
    result = controller_->DetectFileType(document_file_, &document_kind_);
    if (result == kOk && document_kind_ != kKindWord97 && document_kind_ != kKindPackage && !IsTextKind(document_kind_)) {
      // Word 97 documents, packages and texts are the kinds the program opens.
      result = kErrNotSupported;
    }
    if (result == kOk) {
      read_only_ = false;
      BeginBusy();
      // Set only while the controller's Open runs, and cleared whether it succeeds or fails.
      opening_ = true;
      controller_->SetDetectedKind(document_file_, document_kind_);
      result = controller_->Open(document_file_, 0, &session_, 0);
      opening_ = false;
      EndBusy();
      if (result == kOk) UpdateReadOnly();
    }
    if (result == kOk) result = document_file_->Open(1);
    // Taken before the record is written, so only a failed open clears the record; a failure of
    // WriteRecoveryRecord itself does not.
    clear_record = result != kOk;
    if (result == kOk && defer_record) {
      // NewDocument asks for this. The record is then written by WriteDeferredRecord, or dropped
      // by ClearRecoveryRecord if the document closes first.
      record_deferred_ = true;
    } else if (result == kOk) {
      result = WriteRecoveryRecord();
    }
    if (clear_record) ClearRecoveryRecord();
    // A failure after the model has opened the document, such as the read lock, leaves it open, so
    // its title stays.
    if (result != kOk && !IsDocumentOpen()) SetWindowTextW(main_window_, kTitle);
  }
  if (result == kOk) return kOk;
  if (result == 6) result = kErrAccessDenied;
  // The failure is shown here rather than returned, so a caller does not report it a second time.
  ReportFatalError(result, document_kind_);
  return kOk;
}

QRESULT DQuillsetMainView::OpenFileToOpen() {
  if (open_dialog_up_) open_dialog_up_ = false;
  Refresh(true);
  WCHAR path[kPathCharacters] = {};
  QRESULT result = kOk;
  LONG read = GetFileToOpen(kQuillsetKey, path, kPathCharacters);
  if (read == ERROR_SUCCESS) {
    result = OpenDocumentFile(path);
  } else if (read != ERROR_FILE_NOT_FOUND) {
    // A registry that cannot be read is reported: the program never sits without a document.
    result = static_cast<QRESULT>(read);
  }
  Refresh(false);
  return result;
}

// Relies on controller_ being built already. The close may ask about changes, and a cancel there
// returns kOk with the old document still open.
QRESULT DQuillsetMainView::NewDocument() {
  bool cancelled = false;
  QRESULT result = CloseDocument(&cancelled, false);
  if (result != kOk || cancelled) return result;
  WCHAR path[kPathCharacters] = {};
  result = CreateNewDocumentFile(path);
  if (result == kOk) {
    // A new document holds nothing to recover until it is changed.
    OpenDocumentFile(path, true);
    // Set only after a successful open. It makes a later save go through SaveAs(true, ...), which
    // deletes this file in the application folder once the document has a file of its own.
    if (IsDocumentOpen()) new_document_ = true;
  }
  Refresh(false);
  return result;
}

// Writes the new file's path into path, which must have room for kPathCharacters, and leaves an
// empty document there. The format setting picks both the kind and the name resource.
QRESULT DQuillsetMainView::CreateNewDocumentFile(WCHAR* path) {
  document_kind_ = 0;
  WCHAR* folder = nullptr;
  GetAppDataFolder(u"Quillset\\", &folder);
  if (folder == nullptr) return kErrOutOfMemory;
  DWORD format = 0;
  uint32_t kind = kKindWord97;
  UINT name = 969;
  // Format 2 gives a package and 1 a Word 97 document. Another stored value is reset to 1 and
  // treated as Word 97; a setting that cannot be read also gives Word 97 but is not written.
  if (GetNewFileFormat(&format) == 0) {
    if (format == 2) {
      kind = kKindPackage;
      name = 1182;
    } else if (format != 1) {
      SetNewFileFormat(1);
    }
  }
  WCHAR* file_name = nullptr;
  QRESULT result = LoadStringAlloc(resources_, name, &file_name);
  if (result == kOk) {
    std::u16string full(folder);
    if (!full.empty() && full.back() != u'\\') full += u'\\';
    full += file_name;
    // Cuts the path to kPathCharacters - 1 characters so that the terminating zero still fits.
    size_t n = full.size() < kPathCharacters - 1 ? full.size() : kPathCharacters - 1;
    full.copy(reinterpret_cast<char16_t*>(path), n);
    path[n] = 0;
    VFile file;
    result = file.SetPath(path);
    // The empty document an earlier start made is taken as it is: a start that changes nothing
    // writes nothing.
    if (result == kOk && kind == kKindWord97 && word::DWordBuilder::IsEmptyDocument(&file)) {
      free(file_name);
      delete[] folder;
      return kOk;
    }
    // Whatever an earlier new document left under this name is removed before the blank one is
    // written. In the Word 97 case this is reached only if that file is not an empty document.
    DeleteFileW(path);
    if (result == kOk) result = controller_->CreateBlankDocument(&file, kind);
  }
  // The two strings have different allocators: LoadStringAlloc's result goes to free, the folder
  // to delete[].
  free(file_name);
  delete[] folder;
  return result;
}

// Pass cancelled whenever the question can appear: it is the only way a cancelled close is
// reported, and kOk alone does not mean that the document was closed. do_not_ask closes without
// saving the changes.
QRESULT DQuillsetMainView::CloseDocument(bool* cancelled, bool do_not_ask) {
  if (cancelled != nullptr) *cancelled = false;
  if (!IsDocumentOpen()) return kOk;
  bool modified = false;
  QRESULT result = controller_->IsModified(&modified);
  if (result != kOk) return result;
  if (modified && !do_not_ask) {
    VString name;
    std::u16string question;
    std::u16string file_name;
    if (document_file_->GetFileName(&name) == kOk && name.ConvertTo(kVStringUtf16LE) == kOk &&
        name.GetWide() != nullptr) {
      file_name = name.GetWide();
    }
    // If the text with the file name cannot be made, a second resource that is given no name is
    // used.
    if (!FormatResourceString(resources_, 952, file_name, &question)) {
      FormatResourceString(resources_, 953, u"", &question);
    }
    ShowBusyCursor(false);
    INT_PTR answer = RunQuestionDialog(resources_, main_window_, question.c_str());
    ShowBusyCursor(true);
    // 40102 saves first and 40104 cancels; another answer goes on to close without a save. A save
    // that fails or is cancelled returns below with the document still open.
    if (answer == 40102) {
      if (new_document_) {
        // True has the old file deleted after the save, as a new document's file is only a
        // placeholder. The read-only case passes false, so the user's original stays.
        result = SaveAs(true, cancelled);
      } else if (IsDocumentFileReadOnly()) {
        Ask(351, 355, MB_ICONEXCLAMATION);
        result = SaveAs(false, cancelled);
      } else {
        result = SaveInPlace(cancelled);
      }
    } else if (answer == 40104) {
      if (cancelled != nullptr) *cancelled = true;
    }
    if (result != kOk || (cancelled != nullptr && *cancelled)) return result;
  }
  // From here the close is not undone: even if the controller's Close fails, the file object,
  // flags, session and record are all reset, and the failure is only returned.
  document_file_->Close();
  result = controller_->Close();
  delete document_file_;
  document_file_ = nullptr;
  new_document_ = false;
  read_only_ = false;
  session_ = word::DSessionRecord{0, 0};
  ResetTextEntry();
  ClearRecoveryRecord();
  StoreViewSettings();
  return result;
}

// Never asks the user. Changes are kept by suspending the session, and kept then tells the caller
// that there is something to resume; an unmodified document is simply closed.
QRESULT DQuillsetMainView::CloseForExit(bool* kept) {
  if (kept != nullptr) *kept = false;
  if (!IsDocumentOpen()) return kOk;
  document_file_->Close();
  bool modified = false;
  controller_->IsModified(&modified);
  QRESULT result = kOk;
  if (modified) {
    // The session stays for the next start, which resumes it.
    WriteDeferredRecord();
    result = controller_->Suspend();
    if (result == kOk && kept != nullptr) *kept = true;
  } else {
    result = CloseDocument(nullptr, true);
    // A closed document's view settings are stored by the close.
    if (!IsDocumentOpen()) return result;
  }
  StoreViewSettings();
  return result;
}

// Empties the folder only if no session is waiting in the registry, since that session's files are
// needed to resume it. EmptySessionFolder makes no such check, so its caller must know that
// already.
void DQuillsetMainView::DeleteSessionFolder(bool remove_folder) {
  if (!IsRecoveryPending()) EmptySessionFolder(remove_folder);
}

void DQuillsetMainView::EmptySessionFolder(bool remove_folder) {
  // A folder that is not there has nothing to empty: it is made when a session file needs it.
  WCHAR* folder = DPlatformExtenderWin::GetTempFolder(false);
  if (folder == nullptr) return;
  DeleteFolderTree(folder, remove_folder ? 1 : 0);
  delete[] folder;
}

// Loads the stored settings and applies them to the view and, once it exists, the canvas manager.
// What was read is kept in stored_view_ so that StoreViewSettings can skip a write that changes
// nothing.
void DQuillsetMainView::RestoreViewSettings() {
  uint32_t zoom = 0, scroll = 0;
  uint8_t no_predictive = 0, compress = 0;
  LONG read = LoadViewSettings(kQuillsetKey, &zoom, nullptr, &scroll, nullptr, &no_predictive,
                               &compress);
  stored_view_ = StoredViewSettings{read == 0, zoom, scroll, no_predictive, compress};
  // Without stored settings the other values get their defaults, but the zoom is left as it is.
  if (read != 0) {
    SetScrollMode(false);
    portrait_input_mode_ = -1;
    no_predictive_text_ = false;
    compress_tables_ = false;
    if (canvases_ != nullptr) canvases_->SetCompressTables(false);
    return;
  }
  SetScrollMode(scroll != 0);
  // StoreViewSettings widens the zoom with its sign, so the low 16 bits bring back the same
  // number: -2 is stored as 0xFFFFFFFE, and 0xFFFE read as 16 bits is -2 again.
  SetZoom(static_cast<int16_t>(zoom & 0xFFFF));
  // A zoom that is not in the list still applies; only zoom_index_ keeps its former value.
  for (uint32_t i = 0; i < zoom_level_count_; ++i) {
    if (zoom_levels_[i] == zoom) {
      zoom_index_ = i;
      break;
    }
  }
  portrait_input_mode_ = 0;
  no_predictive_text_ = no_predictive != 0;
  compress_tables_ = compress != 0;
  if (canvases_ != nullptr) canvases_->SetCompressTables(compress_tables_);
}

// Without a canvas manager there is no zoom to read, so kKeepViewSetting is passed in its place
// and the comparison with stored_view_ is skipped.
void DQuillsetMainView::StoreViewSettings() {
  uint32_t zoom = canvases_ != nullptr ? static_cast<uint32_t>(static_cast<int32_t>(canvases_->Zoom()))
                                       : kKeepViewSetting;
  const StoredViewSettings now{true, zoom, scroll_mode_ ? 1u : 0u,
                               static_cast<uint8_t>(no_predictive_text_ ? 1 : 0),
                               static_cast<uint8_t>(compress_tables_ ? 1 : 0)};
  // Settings the registry holds already are not written again.
  if (stored_view_.known && zoom != kKeepViewSetting && stored_view_.zoom == now.zoom &&
      stored_view_.scroll == now.scroll && stored_view_.no_predictive == now.no_predictive &&
      stored_view_.compress == now.compress) {
    return;
  }
  SaveViewSettings(kQuillsetKey, zoom, kKeepViewSetting, now.scroll, kKeepViewSetting,
                   now.no_predictive, now.compress);
  // After a write without a real zoom the full stored state is not known here, so the remembered
  // copy is reset instead of updated.
  stored_view_ = zoom != kKeepViewSetting ? now : StoredViewSettings{};
}

QRESULT DQuillsetMainView::LoadZoomLevels() {
  WCHAR list[kPathCharacters] = {};
  DWORD default_zoom = 0;
  bool stored = true;
  if (GetZoomSettings(kQuillsetKey, list, kPathCharacters, &default_zoom, 0) != 0) {
    const char16_t kDefault[] = u"150,100,50";
    // The loop count includes the terminating zero, so the list is ended as well as filled.
    // default_zoom is an index into it: 1 picks 100 out of 150, 100, 50.
    for (size_t i = 0; i < sizeof(kDefault) / sizeof(kDefault[0]); ++i) list[i] = kDefault[i];
    default_zoom = 1;
    stored = SetZoomSettings(kQuillsetKey, list, default_zoom, 0) == 0;
  }
  // The stored default applies only while zoom_index_ holds this value, so a zoom chosen earlier
  // survives the reload at each later open.
  if (zoom_index_ == 0x7FFF7FFF) zoom_index_ = default_zoom;
  if (!stored) return kOk;
  // This runs at every open, so the previous list is released first, and the count goes to 0 along
  // with the pointer.
  free(zoom_levels_);
  zoom_levels_ = nullptr;
  zoom_level_count_ = 0;
  return ParseNumberList(list, &zoom_levels_, &zoom_level_count_);
}

void DQuillsetMainView::SetZoom(int32_t percent) {
  if (canvases_ != nullptr) canvases_->SetZoom(static_cast<int16_t>(percent));
  if (resource_manager_ != nullptr) {
    // Up to 75 percent is class 0, 76 to 124 is class 1, and 125 or more is class 2; the default
    // levels 50, 100 and 150 give one of each.
    resource_manager_->SetSizeClass(percent <= 75 ? 0 : percent < 125 ? 1 : 2);
  }
}

// Acts only if the document's own file can no longer be found; the removal of some other card
// changes nothing. An unmodified document is closed and the program ends, while a modified one is
// suspended until its file is back.
QRESULT DQuillsetMainView::OnStorageRemoved() {
  BeginBusy();
  // The path is copied out first because CloseForExit may delete document_file_, and the loop
  // below still needs it.
  WCHAR path[kPathCharacters] = {};
  bool gone = document_file_ != nullptr && document_file_->GetPathParts(path, nullptr) == kOk &&
              !FileExists(path);
  bool kept = false;
  QRESULT result = kOk;
  if (gone) result = CloseForExit(&kept);
  EndBusy();
  if (!gone || result != kOk) return result;
  if (!kept) {
    DestroyWindow(main_window_);
    return kOk;
  }
  // Each OK looks for the file again and asks once more if it is still missing. Any other answer
  // gives up waiting and makes a new document.
  for (;;) {
    if (Ask(154, 153, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return NewDocument();
    if (FileExists(path)) return ResumeRecoveredDocument(nullptr);
  }
}

}  // namespace quillset
