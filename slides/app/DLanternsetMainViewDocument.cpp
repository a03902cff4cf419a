// The document's life cycle in the main window: the machinery built on the first open request,
// the open request itself, opening, a new presentation, resuming an interrupted session,
// closing, the exit that suspends a changed document, saving, sending, a storage card taken
// out, and the session folder emptied when no session waits to be resumed.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/DTimerManagerWin.h"
#include "common/VFile.h"
#include "frame/DeviceModel.h"
#include "frame/FrameDialogs.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/SaveAsDialog.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "slides/app/DLanternsetMainView.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrorNames.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresViewMessages.h"

namespace slides {

namespace {

// Answers of the question dialog about unsaved changes. CloseDocument treats any value other than
// these two and -1 as the wish to close without saving.
constexpr UINT kQuestionSave = 40102;
constexpr UINT kQuestionCancel = 40104;

// The cast to unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes 0x00E9,
// not 0xFFE9.
std::u16string Widen(const char* text) {
  std::u16string wide;
  for (const char* c = text; *c != 0; ++c) wide.push_back(static_cast<unsigned char>(*c));
  return wide;
}

// The new presentation's four texts from the resources: the first slide's title and subtitle,
// the second slide's title and body (each freed by the caller, also on failure).
QRESULT LoadNewPresentationTexts(HINSTANCE resources, WCHAR* texts[4]) {
  // The order is that of FillNewPresentation's arguments, so the numbers must not be rearranged.
  const UINT numbers[4] = {603, 604, 606, 607};
  QRESULT rc = kOk;
  // Stops at the first text that fails. The later places keep the caller's null, so the caller can
  // free all four without knowing how far this got.
  for (int i = 0; i < 4 && rc == kOk; ++i) rc = LoadStringAlloc(resources, numbers[i], &texts[i]);
  return rc;
}

}  // namespace

// Puts the argument in place of the first %d or %s and leaves the rest alone. It is not printf:
// "Save %s?" with "a%d.ppt" gives "Save a%d.ppt?", because the search ends after one replacement.
// When the string cannot be loaded, the result is false and text is unchanged.
bool FormatStringResource(HINSTANCE module, UINT id, const std::u16string& argument,
                          std::u16string* text) {
  WCHAR* format = nullptr;
  if (LoadStringAlloc(module, id, &format) != kOk) return false;
  std::u16string result = format;
  free(format);
  // Written as i + 1 < size so that an empty string ends the loop at once; size - 1 would wrap.
  for (size_t i = 0; i + 1 < result.size(); ++i) {
    if (result[i] == u'%' && (result[i + 1] == u'd' || result[i + 1] == u's')) {
      result.replace(i, 2, argument);
      break;
    }
  }
  *text = result;
  return true;
}

// The answer starts as -1, so a box that leaves it untouched is no IDOK to the callers.
int DLanternsetMainView::Ask(UINT title, UINT text, UINT style) {
  int answer = -1;
  ShowStringMessageBox(resources_, main_window_, title, text, style, &answer);
  return answer;
}

void DLanternsetMainView::SetWindowTitleToProgram() {
  if (main_window_ != nullptr) SetWindowTextW(main_window_, kLanternsetTitle);
}

// The window owns document_file_. The old object is deleted first, and a failed allocation or a
// refused path both leave null, which callers must test before going on.
void DLanternsetMainView::SetDocumentFile(const WCHAR* path) {
  delete document_file_;
  document_file_ = new (std::nothrow) VFile();
  if (document_file_ != nullptr && document_file_->SetPath(path) != kOk) {
    delete document_file_;
    document_file_ = nullptr;
  }
}

// Restores the handle that saving closes. The test for an open file makes a repeated call
// harmless.
void DLanternsetMainView::ReopenDocumentFileReadOnly() {
  if (document_file_ == nullptr) return;
  uint8_t open = 0;
  document_file_->IsOpen(&open);
  if (!open) document_file_->Open(1);
}

bool DLanternsetMainView::DocumentFileIsReadOnly() const {
  if (document_file_ == nullptr || document_file_->GetPath() == nullptr) return false;
  DWORD attributes = GetFileAttributesW(document_file_->GetPath());
  // The failure value has all its bits set, the read-only bit included, so it must be ruled out
  // first or a missing file would count as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The buffer is emptied first, so without a document file the caller gets an empty path together
// with kOk. Callers here pass kPathCharacters units.
QRESULT DLanternsetMainView::DocumentPath(WCHAR* path) const {
  path[0] = 0;
  if (document_file_ == nullptr || document_file_->GetPath() == nullptr) return kOk;
  return document_file_->GetPathParts(path, nullptr);
}

// Creates the objects behind a document on the first request; afterwards platform_ is set and the
// call returns at once. The order counts: the registry and the blocker list are initialized before
// the platform receives them, the canvases follow, and the controller is attached to the finished
// platform before this window starts listening.
QRESULT DLanternsetMainView::BuildMachinery() {
  if (platform_ != nullptr) return kOk;
  current_id_ = current_checksum_ = 0;
  controller_ = new (std::nothrow) DPresDocument();
  platform_ = new (std::nothrow) DWinPlatformExtender();
  canvases_ = new (std::nothrow) DWinCanvasManager();
  registry_ = new (std::nothrow) DListenerRegistry();
  timers_ = new (std::nothrow) DTimerManagerWin();
  resource_manager_ = new (std::nothrow) DWinResourceManager(main_window_, resources_);
  blockers_ = new (std::nothrow) DBackgroundDrawBlockerList();
  if (controller_ == nullptr || platform_ == nullptr || canvases_ == nullptr ||
      registry_ == nullptr || timers_ == nullptr || resource_manager_ == nullptr ||
      blockers_ == nullptr) {
    return generalErrMemoryError;
  }
  registry_->Init();
  blockers_->Init();
  QRESULT rc = platform_->Init(this, resource_manager_, canvases_, registry_, timers_, blockers_);
  QRect client = ClientRect();
  if (rc == kOk) rc = canvases_->Init(resource_manager_, client, main_window_);
  if (rc != kOk) return rc;
  canvases_->SetDirectDrawing(0);
  rc = blockers_->Add(this);
  if (rc != kOk) return rc;
  blockers_->state = 2;
  blockers_->enabled = 1;
  rc = controller_->AttachPlatform(client, platform_);
  if (rc == kOk) rc = registry_->Add(kViewNoticeChannel, this);
  if (rc == kOk) rc = registry_->Add(2002, this);
  if (rc == kOk) rc = CreateClipboardFile();
  return rc;
}

QRESULT DLanternsetMainView::OnOpenFileMessage() {
  // With no document open the window shows its empty client, and every repaint of the open
  // shows that again or a document not yet complete: the window is painted once, at the end.
  RepaintHold hold(this, !IsDocumentOpen() && !open_dialog_);
  // The hold is a local of this wrapper, so it covers whichever return the steps take and ends
  // after them.
  return OpenFileMessageSteps();
}

// Chooses between three situations: a document to close first, an interrupted session to offer, or
// neither. The first two can also lead on to opening the next file. The answer from resuming is 0
// for nothing further, 1 for ending the program and 2 for opening something else.
QRESULT DLanternsetMainView::OpenFileMessageSteps() {
  DWORD error_ending = 0;
  // The mark must be read before it is cleared. ResumeSession sets it when a resumption fails, so
  // it tells this run about the previous one.
  GetErrorOccurred(kLanternsetKey, &error_ending);
  SetErrorOccurred(kLanternsetKey, 0);
  QRESULT rc = BuildMachinery();
  if (rc != kOk) return rc;
  uint32_t answer = 0;
  bool open_next = false;
  bool closed_a_document = false;
  if (IsDocumentOpen() || (open_dialog_ && !ResumeRecordExists())) {
    uint8_t cancelled = 0;
    rc = CloseDocument(&cancelled, false);
    if (rc != kOk) return rc;
    if (cancelled) {
      if (open_dialog_) OpenFileToOpen();
      return kOk;
    }
    closed_a_document = true;
    open_next = true;
  } else if (ResumeRecordExists()) {
    // Stays IDOK for a start without a document after a run that left no error mark: the session
    // is then resumed without a question.
    int asked = IDOK;
    if (!started_without_document_) {
      asked = Ask(147, 148, MB_OKCANCEL | MB_ICONQUESTION);
    } else if (error_ending == 1) {
      asked = Ask(635, 634, MB_OKCANCEL | MB_ICONQUESTION);
    }
    if (asked == IDOK) {
      rc = ResumeSession(&answer);
      if (rc != kOk) return rc;
      if (answer == 2) open_next = true;
    } else {
      // The user declined the resumption: the session's record and files go now.
      uint8_t cancelled = 0;
      // Quiet, so no question about changes follows the refusal. CloseDocument returns early when
      // nothing is open, which is why the record is cleared by a call of its own.
      rc = CloseDocument(&cancelled, true);
      if (rc == kOk) rc = ClearCurrentDocument();
      if (rc != kOk) return rc;
      open_next = true;
    }
  } else {
    open_next = true;
  }
  (void)closed_a_document;
  if (open_next) {
    // Comes after the record is gone, because the cleaning does nothing while one exists, and
    // before the next document starts to use the folder.
    CleanTempFolder(0);
    // Decides between a new presentation and the requested file. ResumeAfterRead sets this flag
    // for an encrypted file and answers 2, so that case also arrives here and ends in a new
    // presentation.
    if (started_without_document_) {
      started_without_document_ = 0;
      rc = NewDocument();
    } else {
      rc = OpenFileToOpen();
    }
    if (rc != kOk) return rc;
  } else if (open_dialog_) {
    OpenFileToOpen();
  }
  started_without_document_ = 0;
  if (answer == 1) {
    // Set before DestroyWindow, whose messages are handled before that call returns. The session's
    // record is not cleared on this path.
    closing_ = 1;
    DestroyWindow(main_window_);
    return kOk;
  }
  if (IsDocumentOpen()) return UpdateViewButton(true);
  return kOk;
}

// Opens the file another part of the suite left under the program's key. If the open dialog is up,
// it is found by its title and closed first.
QRESULT DLanternsetMainView::OpenFileToOpen() {
  const bool dialog = open_dialog_ != 0;
  if (dialog) {
    // Cleared before the dialog is told to close, since messages handled during that call may look
    // at it.
    open_dialog_ = 0;
    WCHAR* title = nullptr;
    if (LoadStringAlloc(resources_, 881, &title) == kOk) {
      HWND window = FindWindowW(nullptr, title);
      // SendMessageW returns after the dialog has handled the message, so it comes before the
      // repaint.
      if (window != nullptr) SendMessageW(window, WM_CLOSE, 0, 0);
    }
    free(title);
  }
  Repaint();
  WCHAR path[kPathCharacters] = {};
  GetFileToOpen(kLanternsetKey, path, kPathCharacters);
  // The folder is remembered for the next dialog just when the file came through one.
  if (dialog) SetInitialDir(kLanternsetKey, path);
  return OpenFile(path);
}

// Sets the file and title, settles the file's type, then opens it, applies the zoom, fills a new
// presentation and refreshes, in that order. A failure undoes the record and title; success writes
// the record or defers it. Callers set new_document_ and new_document_filled_ beforehand, since
// the view mode and the probing depend on them.
QRESULT DLanternsetMainView::OpenFile(const WCHAR* path) {
  EnsureFreeMemory(6);
  QRESULT rc = BuildMachinery();
  if (rc != kOk || controller_ == nullptr) return rc;
  SetDocumentFile(path);
  if (document_file_ == nullptr) return generalErrMemoryError;
  SetWindowTitleFromFile(kLanternsetTitle, path, main_window_);
  LoadViewSettings();
  UpdateViewButton(true);
  // Starts as not recognised, so a probe that leaves it untouched ends in the matching error
  // below.
  uint32_t type = kModelNotRecognised;
  if (new_document_ && new_document_filled_) {
    // Written from the stored filled image, or found to hold it byte for byte: a binary
    // presentation, with nothing left to probe.
    type = kModelBinary;
  } else {
    DPresDocument::ProbeFileType(document_file_, &type);
  }
  if (type == kModelNotRecognised) rc = lndmErrFileNotRecognized;
  if (type == kModelEncryptedPackage) rc = lndmErrPasswordProtected;
  if (rc != kOk) {
    ClearCurrentDocument();
  } else {
    BeginWaitCursor();
    // Search texts do not carry over to another document, so kCmdFindNextMain is grayed until a
    // new search.
    find_text_.Clear();
    replace_text_.Clear();
    ShowMenuBar(0);
    int32_t ids[2] = {0, 0};
    uint32_t mode = new_document_ ? kViewModeOutline : kViewModeSlide;
    // The saved fill changes only the selection: the outline is laid out once, by the Refresh
    // below, at the zoom applied and with the fill's caret.
    const uint8_t show = new_document_ && new_document_filled_ ? 0 : 1;
    rc = controller_->OpenDocument(document_file_, mode, ids, type, 0, show);
    if (rc == generalErrNotImplemented && mode != kViewModeSlide) {
      // A view the program cannot make yet (the outline): the slide view shows the document.
      mode = kViewModeSlide;
      rc = controller_->OpenDocument(document_file_, mode, ids, type, 0);
    }
    current_id_ = static_cast<uint32_t>(ids[0]);
    current_checksum_ = static_cast<uint32_t>(ids[1]);
    // The levels must be loaded before one can be applied, and both come before the fill and the
    // Refresh so that the layout is made at the right zoom.
    if (rc == kOk) rc = LoadZoomLevels(mode);
    if (rc == kOk) rc = ApplyZoom(kNotChosen, mode);
    if (rc == kOk && new_document_) {
      // All null at first, so the loop below can free the four even when loading stopped early.
      WCHAR* texts[4] = {};
      rc = LoadNewPresentationTexts(resources_, texts);
      if (rc == kOk) {
        rc = controller_->FillNewPresentation(texts[0], texts[1], texts[2], texts[3], ids,
                                              new_document_filled_);
      }
      for (WCHAR* text : texts) free(text);
      if (rc == kOk) {
        // Filling returns its own id and checksum, which must replace those from opening before
        // the record is written.
        current_id_ = static_cast<uint32_t>(ids[0]);
        current_checksum_ = static_cast<uint32_t>(ids[1]);
      }
    }
    if (rc == kOk) rc = controller_->Refresh();
    EndWaitCursor();
    if (rc != kOk) {
      ClearCurrentDocument();
    } else {
      // A new presentation has nothing to recover until its first change: when the registry
      // holds no record, none is written until then (an empty start writes nothing).
      uint32_t stored_id = 0;
      // A stored id of 0 means there is no record. With an older record present, it is overwritten
      // at once so that it cannot describe another document.
      if (new_document_ && LoadCurrentDocument(nullptr, &stored_id, nullptr) == kOk && stored_id == 0) {
        record_deferred_ = 1;
      } else {
        SaveCurrentDocument();
      }
      ReopenDocumentFileReadOnly();
    }
  }
  // The title was set to the file's name before the open was known to succeed.
  if (rc != kOk && !IsDocumentOpen()) SetWindowTitleToProgram();
  if (rc == kOpenEndsProgram) {
    closing_ = 1;
    DestroyWindow(main_window_);
    return kOk;
  }
  return rc;
}

// Resumes from the registry's record. It returns kOk even after a failed resumption, because that
// failure is shown here and ends the program. The answer may be null, which OnCardRemoved uses to
// skip the checks on the file.
QRESULT DLanternsetMainView::ResumeSession(uint32_t* answer) {
  if (answer != nullptr) *answer = 0;
  WCHAR path[kPathCharacters] = {};
  uint32_t id = 0, checksum = 0;
  QRESULT rc = LoadCurrentDocument(path, &id, &checksum);
  // No record is no error: the answer stays 0.
  if (rc == kOk && id == 0) return kOk;
  if (rc == kOk) rc = ResumeAfterRead(answer, path);
  if (rc == kOk) return kOk;
  // The record and the session's files stay: the next start asks again.
  std::string name(kErrorNameTextSize, '\0');
  // The buffer has a fixed size and the name ends at its first zero, so the text is taken through
  // c_str and not by the string's length.
  ErrorNameText(name.data(), rc);
  std::u16string message;
  WCHAR* first = nullptr;
  WCHAR* last = nullptr;
  if (LoadStringAlloc(resources_, 958, &first) == kOk &&
      LoadStringAlloc(resources_, 961, &last) == kOk) {
    message = std::u16string(first) + Widen(name.c_str()) + last;
    WCHAR* title = nullptr;
    LoadStringAlloc(resources_, 962, &title);
    while (wait_depth_ > 0) EndWaitCursor();
    MessageBoxW(main_window_, message.c_str(), title != nullptr ? title : u"", MB_ICONEXCLAMATION);
    free(title);
  }
  free(first);
  free(last);
  // The next start finds this mark and asks before resuming, where a start without a document
  // would otherwise try the same session again at once.
  SetErrorOccurred(kLanternsetKey, 1);
  closing_ = 1;
  DestroyWindow(main_window_);
  return kOk;
}

// Does the resumption once the record is known to exist. With an answer pointer it first checks
// the file: an encrypted one sends the caller on to a new presentation, a missing one lets the
// user choose between ending the program and opening something else. Neither counts as a failure.
QRESULT DLanternsetMainView::ResumeAfterRead(uint32_t* answer, const WCHAR* path) {
  uint32_t id = 0, checksum = 0;
  QRESULT rc = LoadCurrentDocument(nullptr, &id, &checksum);
  if (rc != kOk) return rc;
  SetDocumentFile(path);
  if (document_file_ == nullptr) return generalErrMemoryError;
  if (answer != nullptr) {
    uint8_t exists = 0;
    rc = document_file_->Exists(&exists);
    if (rc != kOk) return rc;
    if (exists) {
      uint32_t type = kModelNotRecognised;
      DPresDocument::ProbeFileType(document_file_, &type);
      if (type == kModelEncryptedPackage) {
        ShowStringMessageBox(resources_, main_window_, 957, 678, MB_ICONEXCLAMATION, nullptr);
        started_without_document_ = 1;
        *answer = 2;
        return kOk;
      }
    } else {
      std::u16string message;
      // Stays IDCANCEL when the texts cannot be loaded; the answer is then 2 and the program goes
      // on.
      int pressed = IDCANCEL;
      WCHAR* title = nullptr;
      if (FormatStringResource(resources_, 1049, path, &message) &&
          LoadStringAlloc(resources_, 1050, &title) == kOk) {
        pressed = MessageBoxW(main_window_, message.c_str(), title, MB_OKCANCEL | MB_ICONQUESTION);
      }
      free(title);
      *answer = pressed == IDOK ? 1 : 2;
      return kOk;
    }
  }
  SetWindowTitleFromFile(kLanternsetTitle, path, main_window_);
  LoadViewSettings();
  // Passed in as the recorded id and checksum and read back afterwards, since resuming may change
  // them.
  int32_t ids[2] = {static_cast<int32_t>(id), static_cast<int32_t>(checksum)};
  uint8_t declined = 0;
  rc = controller_->ResumeDocument(document_file_, ids, &declined);
  if (rc != kOk) {
    SetWindowTitleToProgram();
    return rc;
  }
  current_id_ = static_cast<uint32_t>(ids[0]);
  current_checksum_ = static_cast<uint32_t>(ids[1]);
  // Resuming can return kOk without a document, so the state itself is tested before the record is
  // written.
  if (IsDocumentOpen()) {
    // The view was made at its remembered zoom (the switch notice applies it) and shows the
    // kept position: showing its slide again would put a text view back at the slide's start.
    SaveCurrentDocument();
    ReopenDocumentFileReadOnly();
  } else {
    SetWindowTitleToProgram();
  }
  Repaint();
  return kOk;
}

// Closes the current document, with its question, then puts a template file in the program's data
// folder and opens it as a normal file marked as new.
QRESULT DLanternsetMainView::NewDocument() {
  QRESULT rc = BuildMachinery();
  if (rc != kOk) return rc;
  uint8_t cancelled = 0;
  rc = CloseDocument(&cancelled, false);
  if (rc != kOk || cancelled) return rc;
  DWORD format = 1;
  if (GetNewFileFormat(&format) != ERROR_SUCCESS) format = 1;
  // Another stored value is replaced and written back: a 7 becomes 1 both here and in the
  // settings.
  if (format != 1 && format != 2) {
    format = 1;
    SetNewFileFormat(1);
  }
  UINT name_id = format == 2 ? 1181 : 1028;
  WCHAR* folder = nullptr;
  GetAppDataFolder(u"Lanternset", &folder);
  if (folder == nullptr) return generalErrMemoryError;
  WCHAR* name = nullptr;
  rc = LoadStringAlloc(resources_, name_id, &name);
  // The path is copied so that the folder can be freed before the result of the load is tested,
  // and neither exit leaks it. The folder is released with delete[] and the name with free,
  // matching how each is allocated.
  std::u16string path = folder;
  delete[] folder;
  if (rc != kOk) return rc;
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += name;
  free(name);
  // With the suite's own texts the new presentation is the filled image, which a file left by
  // an earlier start may hold already: it is then opened as it is, and nothing is written.
  WCHAR* texts[4] = {};
  // Format 2 ends the test at once: its texts are not loaded and its file is not filled.
  const bool filled = format == 1 && LoadNewPresentationTexts(resources_, texts) == kOk &&
                      DPresDocument::AreFilledImageTexts(texts);
  for (WCHAR* text : texts) free(text);
  VFile file;
  rc = file.SetPath(path.c_str());
  if (rc == kOk && !(filled && DPresDocument::HoldsFilledImage(&file))) {
    rc = file.Delete();
    // The lowest bit of the name's resource number selects the template: 1028 gives 0 and 1181
    // gives 1. Renumbering either string must keep its parity. A failed Delete skips the writing.
    if (rc == kOk) rc = DPresDocument::NewFileFromTemplate(&file, name_id & 1, filled);
  }
  // Released before OpenFile opens the same path through an object of its own.
  file.Close();
  if (rc != kOk) return rc;
  // Set after CloseDocument, which clears both flags, and before OpenFile, which reads them.
  new_document_ = 1;
  new_document_filled_ = filled;
  rc = OpenFile(path.c_str());
  Repaint();
  return rc;
}

// Asks about unsaved changes unless quiet, saves if wanted, then discards the document and resets
// what belonged to it. A cancelled question, a cancelled Save As or a failed save leaves the
// document open. The cancelled pointer may be null.
QRESULT DLanternsetMainView::CloseDocument(uint8_t* cancelled, bool quiet) {
  if (cancelled != nullptr) *cancelled = 0;
  if (!IsDocumentOpen()) return kOk;
  QRESULT rc = kOk;
  uint8_t pending = 0;
  // A quiet close leaves pending at 0 and so discards changes without a word.
  if (!quiet) controller_->HasPendingChanges(&pending);
  if (pending) {
    VString name;
    std::u16string question;
    bool have_name = document_file_->GetFileName(&name) == kOk && name.GetWide() != nullptr;
    if (!have_name || !FormatStringResource(resources_, 952,
                                            std::u16string(name.GetWide(), name.GetLength()),
                                            &question)) {
      // The question without a file name stands in when the name or the formatted text is not to
      // be had.
      WCHAR* plain = nullptr;
      if (LoadStringAlloc(resources_, 953, &plain) == kOk) question = plain;
      free(plain);
    }
    INT_PTR answer = RunQuestionDialog(resources_, main_window_, question.c_str());
    // A question that could not be shown keeps the document, so no edit goes unasked.
    if (answer == kQuestionCancel || answer == -1) {
      if (cancelled != nullptr) *cancelled = 1;
      return kOk;
    }
    if (answer == kQuestionSave) {
      uint8_t save_cancelled = 0;
      // A new or read-only document cannot be saved in its place, so both go through Save As,
      // whose cancellation cancels the closing too.
      if (new_document_) {
        rc = SaveAs(1, &save_cancelled);
      } else if (DocumentFileIsReadOnly()) {
        ShowStringMessageBox(resources_, main_window_, 351, 355, MB_ICONEXCLAMATION, nullptr);
        rc = SaveAs(1, &save_cancelled);
      } else {
        rc = SaveInPlace();
      }
      if (rc != kOk) return rc;
      if (save_cancelled) {
        if (cancelled != nullptr) *cancelled = 1;
        return kOk;
      }
    }
  }
  document_file_->Close();
  // The result is kept and returned at the end, so an error here does not stop the cleanup. The
  // file object is deleted after this call because the controller was given its pointer when
  // opening.
  rc = controller_->DiscardDocument();
  delete document_file_;
  document_file_ = nullptr;
  new_document_ = 0;
  new_document_filled_ = 0;
  slide_zoom_index_ = kNotChosen;
  current_id_ = current_checksum_ = 0;
  SetWindowTitleToProgram();
  HideTextMirror();
  // While the record is deferred, OpenFile has found none in the registry, so there is nothing to
  // clear.
  if (!record_deferred_) ClearCurrentDocument();
  record_deferred_ = 0;
  SaveViewSettings();
  // The view button's text is blanked just while the normal bar is up; under the find bar this is
  // skipped.
  if (menu_bar_ != nullptr && !find_bar_shown_) {
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    WCHAR empty[1] = {0};
    info.pszText = empty;
    SendMessageW(menu_bar_, TB_SETBUTTONINFOW, kCmdViewButton, reinterpret_cast<LPARAM>(&info));
  }
  return rc;
}

// Ends work on the document without asking. A changed one is suspended with its record kept, so
// that it can be resumed; an unchanged one is simply closed. The caller learns which through
// suspended.
QRESULT DLanternsetMainView::SuspendOrClose(uint8_t* suspended) {
  if (suspended != nullptr) *suspended = 0;
  if (!IsDocumentOpen()) return kOk;
  document_file_->Close();
  uint8_t pending = 0;
  controller_->HasPendingChanges(&pending);
  QRESULT rc = kOk;
  if (pending) {
    // Written before suspending: without a record the next start would not know there is a session
    // to resume.
    StoreDeferredRecord();
    rc = controller_->SuspendDocument();
    if (suspended != nullptr) *suspended = 1;
  } else {
    rc = CloseDocument(nullptr, true);
  }
  SaveViewSettings();
  return rc;
}

// Takes one of three routes: read-only files and new presentations go through Save As, a changed
// file is saved in place, and an unchanged one is left alone with kOk.
QRESULT DLanternsetMainView::SaveCommand(uint8_t* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  uint8_t save_cancelled = 0;
  QRESULT rc = kOk;
  if (DocumentFileIsReadOnly()) {
    ShowStringMessageBox(resources_, main_window_, 351, 355, MB_ICONEXCLAMATION, nullptr);
    rc = SaveAs(new_document_, &save_cancelled);
  } else if (new_document_) {
    rc = SaveAs(1, &save_cancelled);
  } else {
    uint8_t pending = 0;
    controller_->HasPendingChanges(&pending);
    if (pending) return SaveInPlace();
    return kOk;
  }
  if (cancelled != nullptr) *cancelled = save_cancelled;
  if (!save_cancelled) Repaint();
  return rc;
}

// The window's handle is closed for the time of the save and reopened whether or not it succeeded.
// The id and checksum go in and come back through ids, and the record follows them.
QRESULT DLanternsetMainView::SaveInPlace() {
  BeginWaitCursor();
  document_file_->Close();
  int32_t ids[2] = {static_cast<int32_t>(current_id_), static_cast<int32_t>(current_checksum_)};
  QRESULT rc = controller_->SaveDocument(ids);
  current_id_ = static_cast<uint32_t>(ids[0]);
  current_checksum_ = static_cast<uint32_t>(ids[1]);
  if (IsDocumentOpen()) SaveCurrentDocument();
  EndWaitCursor();
  ReopenDocumentFileReadOnly();
  return rc;
}

// Offers one file type, that of the current file, and then either moves the document to the chosen
// file or saves it over its own path. cancelled starts as 1, so an error before the dialog also
// reads as not saved, and becomes 0 once a name is chosen.
QRESULT DLanternsetMainView::SaveAs(uint8_t new_document, uint8_t* cancelled) {
  if (cancelled != nullptr) *cancelled = 1;
  WCHAR current[kPathCharacters] = {};
  QRESULT rc = DocumentPath(current);
  if (rc != kOk) return rc;
  WCHAR* type_name = nullptr;
  rc = LoadStringAlloc(resources_, 485, &type_name);
  if (rc != kOk) return rc;
  // The file is probed through a handle of its own: the document's handle is held by the open
  // model (a package's part store reads through it) and does not probe.
  uint32_t type = kModelBinary;
  VFile probe;
  if (probe.SetPath(current) == kOk) DPresDocument::ProbeFileType(&probe, &type);
  const bool package = type == kModelOpenXml || type == kModelEncryptedPackage;
  std::u16string shown = std::u16string(type_name) + (package ? u" 2007" : u" 97-2004, X, XP");
  free(type_name);
  SaveAsFileType types[1] = {};
  types[0].text = shown.c_str();
  std::u16string extension = package ? u".pptx" : u".ppt";
  // The added 1 copies the terminator as well: ".pptx" is 5 units and 6 are copied.
  std::memcpy(types[0].extension, extension.c_str(), (extension.size() + 1) * sizeof(WCHAR));
  types[0].type_id = package ? 1 : 0;
  WCHAR chosen[kPathCharacters] = {};
  std::memcpy(chosen, current, sizeof(current));
  DWORD type_id = types[0].type_id;
  int refused = RunSaveAsDialog(resources_, main_window_, chosen, &type_id, types, 1, 1);
  if (refused != 0) return kOk;
  if (cancelled != nullptr) *cancelled = 0;
  int32_t ids[2] = {static_cast<int32_t>(current_id_), static_cast<int32_t>(current_checksum_)};
  // An unchanged path means saving in place, without a second file object.
  if (std::u16string(chosen) != std::u16string(current)) {
    document_file_->Close();
    auto* target = new (std::nothrow) VFile();
    if (target == nullptr) return generalErrMemoryError;
    rc = target->SetPath(chosen);
    if (rc == kOk) {
      BeginWaitCursor();
      rc = controller_->SaveDocumentAs(target, ids, new_document);
      EndWaitCursor();
    }
    if (rc != kOk) {
      // The old file object is still in document_file_, so the document goes on with it after a
      // failure.
      delete target;
      ReopenDocumentFileReadOnly();
      return rc;
    }
    // A new presentation's file in the data folder was only its template's copy.
    if (new_document) document_file_->Delete();
    delete document_file_;
    document_file_ = target;
    current_id_ = static_cast<uint32_t>(ids[0]);
    current_checksum_ = static_cast<uint32_t>(ids[1]);
    new_document_ = 0;
    new_document_filled_ = 0;
    SetWindowTitleFromFile(kLanternsetTitle, chosen, main_window_);
    SaveCurrentDocument();
  } else {
    document_file_->Close();
    BeginWaitCursor();
    rc = controller_->SaveDocument(ids);
    EndWaitCursor();
    current_id_ = static_cast<uint32_t>(ids[0]);
    current_checksum_ = static_cast<uint32_t>(ids[1]);
    if (rc == kOk) SaveCurrentDocument();
  }
  ReopenDocumentFileReadOnly();
  return rc;
}

// A new presentation counts as unsaved even without changes, because its file is still the one in
// the data folder. Refusing to save sets cancelled, and the senders then send nothing.
QRESULT DLanternsetMainView::SaveBeforeSend(uint8_t* cancelled) {
  *cancelled = 0;
  uint8_t pending = 0;
  controller_->HasPendingChanges(&pending);
  if (!new_document_ && !pending) return kOk;
  if (Ask(29, 608, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    *cancelled = 1;
    return kOk;
  }
  return SaveCommand(cancelled);
}

QRESULT DLanternsetMainView::SendByMail() {
  uint8_t cancelled = 0;
  QRESULT rc = SaveBeforeSend(&cancelled);
  if (rc != kOk || cancelled) return rc;
  WCHAR path[kPathCharacters] = {};
  // Read after the save, since Save As may have given the document another file.
  rc = DocumentPath(path);
  if (rc == kOk) ComposeMail(nullptr, path, 1);
  return rc;
}

QRESULT DLanternsetMainView::SendZipByMail() {
  uint8_t cancelled = 0;
  QRESULT rc = SaveBeforeSend(&cancelled);
  if (rc != kOk || cancelled) return rc;
  WCHAR path[kPathCharacters] = {};
  rc = DocumentPath(path);
  if (rc == kOk) rc = static_cast<QRESULT>(MailFileZipped(path));
  return rc;
}

QRESULT DLanternsetMainView::SendByBluetooth() {
  uint8_t cancelled = 0;
  QRESULT rc = SaveBeforeSend(&cancelled);
  if (rc != kOk || cancelled) return rc;
  WCHAR path[kPathCharacters] = {};
  rc = DocumentPath(path);
  if (rc == kOk) rc = SendFileByBluetooth(main_window_, path, nullptr);
  return rc;
}

// Acts just when the document's file has vanished with the card. An unchanged document is closed
// and the program ends; a changed one is suspended, and the user is asked until the file is back
// or the box is declined.
QRESULT DLanternsetMainView::OnCardRemoved() {
  BeginWaitCursor();
  uint8_t exists = 1;
  uint8_t suspended = 0;
  QRESULT rc = document_file_->Exists(&exists);
  WCHAR path[kPathCharacters] = {};
  // Copied before SuspendOrClose, because closing deletes document_file_.
  DocumentPath(path);
  if (rc == kOk && !exists) rc = SuspendOrClose(&suspended);
  EndWaitCursor();
  if (rc != kOk || exists) return rc;
  if (!suspended) {
    DestroyWindow(main_window_);
    return kOk;
  }
  for (;;) {
    int answer = Ask(154, 153, MB_OKCANCEL | MB_ICONEXCLAMATION);
    // Declining goes on with a new presentation; OK without the file being back shows the question
    // again.
    if (answer != IDOK) return NewDocument();
    uint8_t back = 0;
    VFile probe;
    if (probe.SetPath(path) == kOk && probe.Exists(&back) == kOk && back) {
      // Null, because the file has just been seen to exist and needs no further check.
      return ResumeSession(nullptr);
    }
  }
}

// Writes the record that OpenFile put off for a new presentation, once there is something to undo.
// If the query fails or nothing has changed, the record stays deferred.
void DLanternsetMainView::StoreDeferredRecord() {
  if (!record_deferred_ || !IsDocumentOpen()) return;
  // An open change step counts: typing is recoverable before its step ends.
  uint8_t changed = 0;
  if (controller_->QueryCommandState(kCommandKindUndo, &changed) != kOk || !changed) return;
  SaveCurrentDocument();
}

// Does nothing while a resume record exists, because the folder's files belong to that session.
// remove_folder is handed to DeleteFolderTree as it is.
void DLanternsetMainView::CleanTempFolder(int remove_folder) {
  if (ResumeRecordExists()) return;
  if (platform_ != nullptr) {
    // Once the platform exists its own folder is used, and an empty path is skipped. Before that
    // the static lookup gives the folder as a buffer to be released with delete[].
    const std::u16string folder = platform_->TempFolder();
    if (!folder.empty()) DeleteFolderTree(folder.c_str(), remove_folder);
    return;
  }
  WCHAR* folder = DWinPlatformExtender::GetTempFolder();
  if (folder == nullptr) return;
  DeleteFolderTree(folder, remove_folder);
  delete[] folder;
}

}  // namespace slides
