// DQuillsetMainView: saving into the document's own file, saving under another name or kind
// through the save-as dialog, and sending the saved document by mail, zipped or by Bluetooth.
// The document file is held open for reading as a lock while a document is open; each save
// lets it go before writing and takes it again afterwards.
#include <stdlib.h>

#include <new>
#include <string>

#include "common/VFile.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/SaveAsDialog.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "word/app/DDocumentController.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/DTextImport.h"
#include "word/app/QuillsetErrors.h"
#include "word/layout/DViewContext.h"
#include "word/model/DSelection.h"

namespace quillset {

namespace {

// A save the model cannot write into the document's own file.
constexpr QRESULT kSaveErrCannotWriteInPlace = 0x07370323;

// While a save runs, the registry names the folder it writes into: the model's temporary
// ("qrn" and four hex digits, ".tmp") and the file copy's (".qrn-copy-" and six characters) are
// made there and renamed into place, so a process ended within the save leaves them behind
// for the next start to remove.
constexpr const WCHAR* kSavingFolderValue = u"SavingFolder";

bool IsSaveTemporary(const std::u16string& name) {
  auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); };
  if (name.size() == 11 && name.rfind(u"qrn", 0) == 0 && name.compare(7, 4, u".tmp") == 0) {
    for (size_t i = 3; i < 7; ++i) {
      if (!hex(name[i])) return false;
    }
    return true;
  }
  return name.size() == 16 && name.rfind(u".qrn-copy-", 0) == 0;
}

// Names the folder of `target` (a device path) as the one a save is writing into.
void NoteSavingFolder(const WCHAR* target) {
  std::u16string folder = target != nullptr ? target : u"";
  size_t separator = folder.find_last_of(u'\\');
  folder.resize(separator == std::u16string::npos ? 0 : separator);
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, kSavingFolderValue, folder.c_str(), true);
}

void ClearSavingFolder() {
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, kSavingFolderValue, u"", true);
}

}  // namespace

void DQuillsetMainView::RemoveInterruptedSaveFiles() {
  WCHAR folder[kPathCharacters] = {};
  if (ReadRegistryText(HKEY_CURRENT_USER, kQuillsetKey, kSavingFolderValue, folder, kPathCharacters) != 0 ||
      folder[0] == 0) {
    return;
  }
  const std::u16string base(folder);
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((base + u"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsSaveTemporary(found.cFileName)) {
        DeleteFileW((base + u"\\" + found.cFileName).c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  ClearSavingFolder();
}

// The caret of the main text when the document's file was last written, with the session and
// the file it belongs to: "session anchor active path".  A session that ends without a change
// after its save is opened afresh from the file at the next start, its own record of the caret
// gone with it; this one puts the caret back where the user left it.
constexpr const WCHAR* kSavedCaretValue = u"SavedCaret";

void DQuillsetMainView::WriteSavedCaret() {
  word::IModel* model = controller_->model();
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  std::u16string text;
  if (model != nullptr && document_file_ != nullptr && document_file_->GetPath() != nullptr &&
      model->GetSelection(0, &count, &pairs) == kOk && count == 1 && pairs != nullptr) {
    std::string numbers = std::to_string(session_.number) + " " + std::to_string(pairs[0]) + " " +
                          std::to_string(pairs[1]) + " ";
    text = std::u16string(numbers.begin(), numbers.end()) + document_file_->GetPath();
  }
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, kSavedCaretValue, text.c_str(), true);
}

QRESULT DQuillsetMainView::RestoreSavedCaret(uint32_t session, const WCHAR* path) {
  WCHAR value[kPathCharacters + 40] = {};
  word::IModel* model = controller_->model();
  if (model == nullptr || path == nullptr ||
      ReadRegistryText(HKEY_CURRENT_USER, kQuillsetKey, kSavedCaretValue, value, kPathCharacters + 40) != 0) {
    return kOk;
  }
  // The three numbers, each ended by a blank, then the path.
  uint64_t numbers[3] = {};
  const WCHAR* at = value;
  for (uint64_t& number : numbers) {
    if (*at < u'0' || *at > u'9') return kOk;
    for (; *at >= u'0' && *at <= u'9'; ++at) {
      number = number * 10 + static_cast<uint64_t>(*at - u'0');
      if (number > 0xFFFFFFFFu) return kOk;
    }
    if (*at++ != u' ') return kOk;
  }
  if (numbers[0] != session || std::u16string(at) != path) return kOk;
  uint32_t start = 0, end = 0;
  if (model->GetStoryRange(0, &start, &end) != kOk || numbers[1] > end || numbers[2] > end) return kOk;
  word::DSelectionPair pair{static_cast<uint32_t>(numbers[1]), static_cast<uint32_t>(numbers[2])};
  QRESULT result =
      model->GetSelectionChanger()->ChangeSelection(0, 1, &pair, 0, word::kViewUnset, word::kViewUnset);
  if (result == kOk) result = controller_->Refresh();
  return result;
}

bool DQuillsetMainView::IsDocumentFileReadOnly() const {
  if (document_file_ == nullptr || document_file_->GetPath() == nullptr) return false;
  DWORD attributes = GetFileAttributesW(document_file_->GetPath());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void DQuillsetMainView::UpdateReadOnly() {
  read_only_ = false;
  if (new_document_ || document_file_ == nullptr || document_file_->GetPath() == nullptr) return;
  if (IsDocumentFileReadOnly()) {
    read_only_ = true;
    return;
  }
  // Held open by the model and the read lock, so every share is allowed; only a refused write
  // counts, not a file that is momentarily locked.
  HANDLE probe = CreateFileW(document_file_->GetPath(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return;
  }
  const DWORD error = GetLastError();
  read_only_ = error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

void DQuillsetMainView::ReleaseReadLock() {
  if (document_file_ != nullptr && IsDocumentOpen()) document_file_->Close();
}

QRESULT DQuillsetMainView::TakeReadLock() {
  if (document_file_ == nullptr || !IsDocumentOpen()) return kOk;
  return document_file_->Open(1);
}

QRESULT DQuillsetMainView::Save(bool* cancelled) {
  operation_ = FailedOperation::kSaving;
  bool dummy = false;
  if (cancelled == nullptr) cancelled = &dummy;
  *cancelled = false;
  if (!IsDocumentOpen()) return kOk;
  QRESULT result = kOk;
  bool saved_as = false;
  if (IsDocumentFileReadOnly()) {
    Ask(351, 355, MB_ICONEXCLAMATION);
    result = SaveAs(new_document_, cancelled);
    saved_as = true;
  } else if (new_document_) {
    result = SaveAs(true, cancelled);
    saved_as = true;
  } else {
    bool modified = false;
    result = controller_->IsModified(&modified);
    if (result == kOk && modified) result = SaveInPlace(cancelled);
  }
  if (saved_as && result == kOk && !*cancelled) Refresh(false);
  return result;
}

QRESULT DQuillsetMainView::ConfirmTextFormat(const uint32_t* kind, bool* cancelled) {
  if (cancelled != nullptr) *cancelled = false;
  uint32_t detected = kKindUnknown;
  if (kind == nullptr) {
    ReleaseReadLock();
    QRESULT detect = controller_->DetectFileType(document_file_, &detected);
    QRESULT lock = TakeReadLock();
    if (lock != kOk) return lock;
    if (detect != kOk) return detect;
    kind = &detected;
  }
  if (IsTextKind(*kind) && Ask(122, 497, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL &&
      cancelled != nullptr) {
    *cancelled = true;
  }
  return kOk;
}

// Text written back in Windows-1252 turns the characters it lacks into "_": asked first.
bool DQuillsetMainView::ConfirmUnmappableText() {
  uint32_t unmappable = 0;
  if (!controller_->imported_from_text() || controller_->text_import() == nullptr ||
      controller_->text_import()->CountUnmappable(&unmappable) != kOk || unmappable == 0) {
    return true;
  }
  return Ask(1193, 1192, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

QRESULT DQuillsetMainView::SaveInPlace(bool* cancelled) {
  bool dummy = false;
  if (cancelled == nullptr) cancelled = &dummy;
  *cancelled = false;
  // The document's file went while it was open: said so, and the edits, all in the session,
  // go under a name the user gives.
  if (document_file_ != nullptr && document_file_->GetPath() != nullptr &&
      GetFileAttributesW(document_file_->GetPath()) == INVALID_FILE_ATTRIBUTES) {
    Ask(129, 126, MB_ICONEXCLAMATION);
    return SaveAs(false, cancelled);
  }
  QRESULT result = ConfirmTextFormat(nullptr, cancelled);
  if (result != kOk || *cancelled) return result;
  if (!ConfirmUnmappableText()) {
    *cancelled = true;
    return kOk;
  }
  BeginBusy();
  ReleaseReadLock();
  // The caret stays where it is through the save: it is written down before the model's save
  // ends its session's record of it.
  WriteSavedCaret();
  NoteSavingFolder(document_file_->GetPath());
  result = controller_->Save(&session_);
  ClearSavingFolder();
  EndBusy();
  if (result == kSaveErrCannotWriteInPlace) {
    result = TakeReadLock();
    if (result != kOk) return result;
    Ask(129, 130, MB_ICONEXCLAMATION);
    return SaveAs(false, cancelled);
  }
  if (result != kOk) return result;
  result = TakeReadLock();
  if (result != kOk) return result;
  return WriteRecoveryRecord();
}

QRESULT DQuillsetMainView::SaveAs(bool delete_old_file, bool* cancelled) {
  operation_ = FailedOperation::kSaving;
  bool dummy = false;
  if (cancelled == nullptr) cancelled = &dummy;
  *cancelled = false;
  if (!IsDocumentOpen() || document_file_ == nullptr) return kOk;
  VFile* target = new (std::nothrow) VFile();
  if (target == nullptr) return kErrOutOfMemory;
  ReleaseReadLock();
  uint32_t kind = kKindUnknown;
  QRESULT result = controller_->DetectFileType(document_file_, &kind);
  QRESULT lock = TakeReadLock();
  if (result == kOk) result = lock;
  // A file that has gone is written anew in the kind the model keeps.
  if (result != kOk && document_file_->GetPath() != nullptr &&
      GetFileAttributesW(document_file_->GetPath()) == INVALID_FILE_ATTRIBUTES) {
    kind = controller_->ModelKind();
    result = kOk;
  }
  if (result != kOk) {
    delete target;
    return result;
  }

  // The type list: the document's own package or Word 97 kind, then plain text.
  std::u16string word_text, text_text;
  WCHAR* loaded = nullptr;
  if (LoadStringAlloc(resources_, 482, &loaded) == kOk && loaded != nullptr) word_text = loaded;
  free(loaded);
  loaded = nullptr;
  if (LoadStringAlloc(resources_, 483, &loaded) == kOk && loaded != nullptr) text_text = loaded;
  free(loaded);
  SaveAsFileType types[2] = {};
  DWORD count = 0;
  if (kind == kKindWord97 || kind == kKindPackage || kind == kKindEncryptedPackage) {
    bool package = kind != kKindWord97;
    word_text += package ? u" 2007" : u" 97-2004, X, XP";
    types[count].text = word_text.c_str();
    std::u16string(package ? u".docx" : u".doc").copy(types[count].extension, 9);
    types[count].type_id = kind;
    ++count;
  }
  types[count].text = text_text.c_str();
  std::u16string(u".txt").copy(types[count].extension, 9);
  types[count].type_id = IsTextKind(kind) ? kind : kKindTextCrLf;
  ++count;

  DWORD chosen = kind;
  bool again = true;
  while (again) {
    again = false;
    WCHAR current[kPathCharacters] = {};
    WCHAR path[kPathCharacters] = {};
    result = document_file_->GetPathParts(current, path);
    if (result != kOk) break;
    ShowBusyCursor(false);
    int declined = RunSaveAsDialog(resources_, main_window_, path, &chosen, types, count,
                                   kSaveAsAskBeforeReplacing);
    ShowBusyCursor(true);
    if (declined != 0) {
      *cancelled = true;
      break;
    }
    result = ConfirmTextFormat(&chosen, cancelled);
    if (result != kOk || *cancelled) break;
    if (IsTextKind(chosen) && !ConfirmUnmappableText()) {
      *cancelled = true;
      break;
    }
    if (std::u16string(path) == current) {
      ReleaseReadLock();
      BeginBusy();
      WriteSavedCaret();
      NoteSavingFolder(document_file_->GetPath());
      result = controller_->Save(&session_);
      ClearSavingFolder();
      EndBusy();
      if (result == kSaveErrCannotWriteInPlace) {
        Ask(129, 130, MB_ICONEXCLAMATION);
        result = kOk;
        again = true;
      }
      QRESULT relock = TakeReadLock();
      if (result == kOk) result = relock;
      if (result != kOk) break;
      continue;
    }
    ReleaseReadLock();
    result = target->SetPath(path);
    if (result != kOk) {
      TakeReadLock();
      break;
    }
    word::DSessionRecord session{0, 0};
    BeginBusy();
    NoteSavingFolder(path);
    result = controller_->SaveAs(target, &session, delete_old_file, chosen);
    ClearSavingFolder();
    EndBusy();
    if (result != kOk) {
      TakeReadLock();
      break;
    }
    if (delete_old_file) document_file_->Delete();
    delete document_file_;
    document_file_ = target;
    target = nullptr;
    session_ = session;
    new_document_ = false;
    document_kind_ = chosen;
    SetWindowTitleFromFile(kTitle, path, main_window_);
    UpdateReadOnly();
    // Before the record names the new session, so that the caret is there once it does.
    WriteSavedCaret();
    result = WriteRecoveryRecord();
    QRESULT relock = TakeReadLock();
    if (result == kOk) result = relock;
  }
  delete target;
  return result;
}

QRESULT DQuillsetMainView::EnsureSavedForSending(bool* cancelled) {
  bool dummy = false;
  if (cancelled == nullptr) cancelled = &dummy;
  *cancelled = false;
  bool modified = false;
  QRESULT result = controller_->IsModified(&modified);
  if (result != kOk) return result;
  if (!new_document_ && !modified) return kOk;
  if (Ask(29, 608, MB_OKCANCEL | MB_ICONQUESTION) == IDCANCEL) {
    *cancelled = true;
    return kOk;
  }
  return Save(cancelled);
}

QRESULT DQuillsetMainView::SendByMail() {
  bool cancelled = false;
  QRESULT result = EnsureSavedForSending(&cancelled);
  if (result != kOk || cancelled) return result;
  ComposeMail(nullptr, document_file_->GetPath(), 1);
  return kOk;
}

QRESULT DQuillsetMainView::SendZippedByMail() {
  bool cancelled = false;
  QRESULT result = EnsureSavedForSending(&cancelled);
  if (result != kOk || cancelled) return result;
  operation_ = FailedOperation::kSendingZipped;
  // The composer's own failures are its to show; a zip program that is missing or cannot be
  // started is reported.
  QRESULT zipped = static_cast<QRESULT>(MailFileZipped(document_file_->GetPath()));
  return zipped == kErrZipProgram ? zipped : kOk;
}

QRESULT DQuillsetMainView::SendByBluetooth() {
  bool cancelled = false;
  QRESULT result = EnsureSavedForSending(&cancelled);
  if (result != kOk || cancelled) return result;
  return SendFileByBluetooth(main_window_, document_file_->GetPath(), nullptr);
}

}  // namespace quillset
