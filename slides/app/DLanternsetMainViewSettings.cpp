// The main window's state outside the document: registry values, the zoom lists and the zoom of
// each view, the record of the document being edited, the clipboard's exchange file, the open
// dialog and the error box that ends the program.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/VFile.h"
#include "frame/OpenFileDialog.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/Settings.h"
#include "frame/ZoomList.h"
#include "host/Host.h"
#include "slides/app/DLanternsetMainView.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

namespace {

// Moves the main window's settings between the registry, its members and the machinery that uses
// them. LoadZoomLevels fills zoom_list_ for one family of views, and ApplyZoom turns the kept
// index into a canvas zoom; both families share that one list, so it has to be loaded for the
// current mode before ApplyZoom indexes it. The document record is three registry values which
// saving, clearing and loading treat as a set. The clipboard functions convert between a UTF-16
// file whose lines end in a carriage return and clipboard text that uses carriage return and line
// feed. ShowError is the last stop for a failure and destroys the window.
constexpr const WCHAR* kSlideZoomLevels = u"0,200,150,125,100,75,50,25";
constexpr DWORD kSlideDefaultZoom = 0;
constexpr const WCHAR* kTextZoomLevels = u"150,100,50";
// An index into the list, not a percentage: 1 picks 100 out of 150,100,50.
constexpr DWORD kTextDefaultZoom = 1;
constexpr const WCHAR* kClipboardFileName = u"QRNClipboard.tmp";
constexpr QRESULT kErrFileAccessDenied = 0x0737010B;

// Outline and notes share one kept zoom index, slide view and show the other. A mode in neither
// group makes LoadZoomLevels and ApplyZoom return kOk with nothing changed.
bool IsTextMode(uint32_t mode) { return mode == kViewModeOutline || mode == kViewModeNotes; }
bool IsSlideMode(uint32_t mode) { return mode == kViewModeSlide || mode == kViewModeShow; }

}  // namespace

// Both limits belong to the middle class: 500 gives 0, 800 to 1200 give 1, 1500 gives 2. A zoom of
// 0 also gives 1.
uint32_t DLanternsetMainView::ZoomClassOf(int32_t zoom) {
  if (zoom != 0 && zoom < 800) return 0;
  if (zoom > 1200) return 2;
  return 1;
}

QRESULT DLanternsetMainView::LoadZoomLevels(uint32_t mode) {
  const bool text = IsTextMode(mode);
  if (!text && !IsSlideMode(mode)) return kOk;
  WCHAR levels[kPathCharacters] = {};
  DWORD default_index = 0;
  // Without stored settings the defaults are used and also written back. If that write fails, its
  // Win32 code is returned and zoom_list_ still holds the previous list.
  if (GetZoomSettings(kLanternsetKey, levels, kPathCharacters, &default_index, text ? 1 : 0) !=
      ERROR_SUCCESS) {
    const WCHAR* defaults = text ? kTextZoomLevels : kSlideZoomLevels;
    default_index = text ? kTextDefaultZoom : kSlideDefaultZoom;
    std::u16string copy = defaults;
    std::memcpy(levels, copy.c_str(), (copy.size() + 1) * sizeof(WCHAR));
    LONG stored = SetZoomSettings(kLanternsetKey, defaults, default_index, text ? 1 : 0);
    if (stored != ERROR_SUCCESS) return static_cast<QRESULT>(stored);
  }
  uint32_t& index = text ? outline_zoom_index_ : slide_zoom_index_;
  // The default fills in only for an index nobody has chosen, so a zoom picked earlier or read by
  // LoadViewSettings survives a reload of the list. The range check is left to ApplyZoom.
  if (index == kNotChosen) index = default_index;
  uint16_t* parsed = nullptr;
  uint16_t count = 0;
  ParseNumberList(levels, &parsed, &count);
  if (parsed == nullptr) return generalErrMemoryError;
  zoom_list_.assign(parsed, parsed + count);
  // The parsed array belongs to this function once it is returned, and zoom_list_ has its own
  // copy.
  free(parsed);
  return kOk;
}

// kNotChosen has a meaning in each argument: as index it reapplies the zoom already kept, as mode
// it asks the controller for the current view.
QRESULT DLanternsetMainView::ApplyZoom(uint32_t index, uint32_t mode) {
  if (mode == kNotChosen) {
    if (controller_ == nullptr) return kOk;
    QRESULT rc = controller_->GetViewMode(&mode);
    if (rc != kOk) return rc;
  }
  const bool text = IsTextMode(mode);
  if (!text && !IsSlideMode(mode)) return kOk;
  uint32_t& kept = text ? outline_zoom_index_ : slide_zoom_index_;
  // Kept before the test for a list and canvases, so a choice made too early to apply is used by a
  // later call.
  if (index != kNotChosen) kept = index;
  if (zoom_list_.empty() || canvases_ == nullptr) return kOk;
  // A stored default beyond the stored list (an edited registry) takes the list's first level.
  if (kept >= zoom_list_.size()) kept = 0;
  // Levels are percentages and the canvas takes thousandths: 150 becomes 1500, which ZoomClassOf
  // puts in class 2.
  int32_t zoom = int32_t{zoom_list_[kept]} * 10;
  QRESULT rc = canvases_->SetZoom(zoom, 0);
  // The slide markers change class only after the canvas has accepted the zoom, so the two stay in
  // step.
  if (rc == kOk && text && resource_manager_ != nullptr) {
    resource_manager_->SetZoomClass(ZoomClassOf(zoom));
  }
  return rc;
}

void DLanternsetMainView::LoadViewSettings() {
  // Only the two values the program keeps and writes are read: the other four are not stored
  // under its key, and a missing value ends the read.
  uint32_t zoom1 = 0;
  uint8_t no_predictive_text = 0;
  // The leading :: is needed because the member of the same name hides the settings function. On
  // failure the outline index stays as it was, so LoadZoomLevels can still supply the default.
  if (::LoadViewSettings(kLanternsetKey, &zoom1, nullptr, nullptr, nullptr, &no_predictive_text,
                         nullptr) != ERROR_SUCCESS) {
    no_predictive_text_ = 0;
    return;
  }
  outline_zoom_index_ = zoom1;
  no_predictive_text_ = no_predictive_text;
}

void DLanternsetMainView::SaveViewSettings() {
  // An outline zoom never chosen leaves the stored one.
  uint32_t zoom1 = outline_zoom_index_ == kNotChosen ? kKeepViewSetting : outline_zoom_index_;
  ::SaveViewSettings(kLanternsetKey, zoom1, kKeepViewSetting, kKeepViewSetting,
                     kKeepViewSetting, no_predictive_text_, kKeepViewSetting);
}

// Each output may be null. The others are cleared first and the result is kOk even without a
// record, so callers recognise "no document" by the zero id and empty path.
QRESULT DLanternsetMainView::LoadCurrentDocument(WCHAR* path, uint32_t* id, uint32_t* checksum) {
  if (path != nullptr) path[0] = 0;
  if (id != nullptr) *id = 0;
  if (checksum != nullptr) *checksum = 0;
  HKEY key = nullptr;
  // The key is opened only to learn whether it exists; the reads below name it themselves.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kLanternsetKey, 0, 0, &key) != ERROR_SUCCESS) return kOk;
  RegCloseKey(key);
  // A value that is missing or of another type reads as none.
  DWORD value = 0;
  if (id != nullptr &&
      ReadRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentId", &value) == ERROR_SUCCESS)
    *id = value;
  value = 0;
  if (checksum != nullptr &&
      ReadRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentChecksum", &value) ==
          ERROR_SUCCESS)
    *checksum = value;
  if (path != nullptr &&
      ReadRegistryText(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentPath", path, kPathCharacters) !=
          ERROR_SUCCESS)
    path[0] = 0;
  return kOk;
}

QRESULT DLanternsetMainView::SaveCurrentDocument() {
  WCHAR path[kPathCharacters] = {};
  if (document_file_ != nullptr && document_file_->GetPath() != nullptr) {
    // The path is fetched before the first write, so a failure here leaves the stored record
    // untouched. Without a file, or with one that has no path, an empty path is stored.
    QRESULT rc = document_file_->GetPathParts(path, nullptr);
    if (rc != kOk) return rc;
  }
  LONG rc = WriteRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentId", current_id_, true);
  if (rc == ERROR_SUCCESS)
    rc = WriteRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentChecksum",
                            current_checksum_, true);
  if (rc == ERROR_SUCCESS)
    rc = WriteRegistryText(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentPath", path, true);
  // The record stops being deferred only when all three values are stored; after a failed write it
  // still counts as pending.
  if (rc == ERROR_SUCCESS) record_deferred_ = 0;
  return static_cast<QRESULT>(rc);
}

// Overwrites the values with zeros and an empty path, which LoadCurrentDocument reports as no
// document. The ids held in the members are not touched.
QRESULT DLanternsetMainView::ClearCurrentDocument() {
  LONG rc = WriteRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentId", 0, true);
  if (rc == ERROR_SUCCESS)
    rc = WriteRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentChecksum", 0, true);
  if (rc == ERROR_SUCCESS)
    rc = WriteRegistryText(HKEY_CURRENT_USER, kLanternsetKey, u"CurrentPath", u"", true);
  return static_cast<QRESULT>(rc);
}

QRESULT DLanternsetMainView::CreateClipboardFile() {
  // Repeated calls keep the file that is already open.
  if (clipboard_file_ != nullptr) return kOk;
  WCHAR* folder = nullptr;
  GetAppDataFolder(u"Lanternset", &folder);
  if (folder == nullptr) return generalErrMemoryError;
  std::u16string path = folder;
  delete[] folder;
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  path += kClipboardFileName;
  auto* file = new (std::nothrow) VFile();
  if (file == nullptr) return generalErrMemoryError;
  QRESULT rc = file->SetPath(path.c_str());
  uint8_t exists = 0;
  if (rc == kOk) rc = file->Exists(&exists);
  if (rc == kOk && !exists) rc = file->Create();
  if (rc == kOk) rc = file->Open(2);
  // The member is set only after every step has succeeded, so a non-null clipboard_file_ is an
  // opened file and a failed attempt can be repeated.
  if (rc != kOk) {
    delete file;
    return rc;
  }
  clipboard_file_ = file;
  return kOk;
}

QRESULT DLanternsetMainView::CopyToClipboard(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  // A clipboard that cannot be opened, for instance while another window has it open, makes the
  // command do nothing and is not reported as an error.
  if (!OpenClipboard(main_window_)) return kOk;
  // Emptying also makes this window the clipboard's owner, which placing data requires. It happens
  // before the file is read, so a failed read leaves the clipboard empty.
  EmptyClipboard();
  uint32_t size = 0;
  QRESULT rc = file->GetSize(&size);
  std::u16string text;
  if (rc == kOk) {
    // An odd last byte is ignored: 7 bytes give 3 characters, and the read below asks for 6 bytes.
    text.resize(size / 2);
    uint32_t read = 0;
    rc = file->SeekTo(0);
    if (rc == kOk && size >= 2) rc = file->Read(size / 2 * 2, text.data(), &read);
  }
  char16_t* block = nullptr;
  if (rc == kOk) {
    // Each carriage return will gain a line feed, so the block needs one more unit for each. Three
    // characters "a", return, "b" take 3 + 1 + 1 units with the closing zero, 10 bytes.
    uint32_t returns = 0;
    for (char16_t c : text) returns += c == 13 ? 1 : 0;
    block = static_cast<char16_t*>(
        LocalAlloc(LMEM_MOVEABLE, (size_t{size} / 2 + returns + 1) * sizeof(char16_t)));
    if (block == nullptr) rc = generalErrMemoryError;
  }
  if (rc == kOk) {
    size_t n = 0;
    for (char16_t c : text) {
      block[n++] = c;
      if (c == 13) block[n++] = 10;
    }
    block[n] = 0;
    // Once accepted, the block belongs to the system and must not be freed here; clearing the
    // pointer makes the LocalFree below skip it.
    if (SetClipboardData(CF_UNICODETEXT, block) != nullptr) block = nullptr;
  }
  if (block != nullptr) LocalFree(block);
  CloseClipboard();
  return rc;
}

QRESULT DLanternsetMainView::PasteFromClipboard(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  if (!OpenClipboard(main_window_)) return kOk;
  QRESULT rc = kOk;
  // The data stays the clipboard's property and is usable only until CloseClipboard, so it is
  // copied and never freed. Null means there is no Unicode text, and the file is left alone.
  const auto* data = static_cast<const char16_t*>(GetClipboardData(CF_UNICODETEXT));
  if (data != nullptr) {
    std::u16string text;
    for (const char16_t* c = data; *c != 0; ++c) {
      if (*c != 10) text.push_back(*c);
    }
    // The model's own copy stays when the clipboard still holds its text.
    uint32_t size = 0;
    bool same = false;
    rc = file->GetSize(&size);
    // Sizes are compared first, in bytes against two per character, so the file is read only when
    // the texts could be equal.
    if (rc == kOk && size == text.size() * 2) {
      std::u16string held(text.size(), u'\0');
      uint32_t read = 0;
      rc = file->SeekTo(0);
      if (rc == kOk && size > 0) rc = file->Read(size, held.data(), &read);
      same = rc == kOk && held == text;
    }
    if (rc == kOk && !same) {
      // Truncating first keeps the tail of a longer earlier text from remaining behind the new
      // one; an empty text leaves an empty file.
      rc = file->SetSize(0);
      uint32_t written = 0;
      if (rc == kOk) rc = file->SeekTo(0);
      if (rc == kOk && !text.empty())
        rc = file->Write(static_cast<uint32_t>(text.size() * 2), text.data(), &written);
      if (rc == kOk) rc = file->FlushBuffer();
    }
  }
  CloseClipboard();
  return rc;
}

QRESULT DLanternsetMainView::ChooseFile(HWND owner) {
  WCHAR path[kPathCharacters] = {};
  // The filter is a list of zero-separated pairs ended by an extra zero: the written one at the
  // end plus the literal's own.
  static const WCHAR kFilter[] = u"Powerpoint Files\0*.ppt;*.pps;*.pptx;*.pptm;*.ppsx;*.ppsm\0";
  open_dialog_ = 1;
  int chosen = RunOpenFileDialog(resources_, owner, kLanternsetKey, kFilter, path, kPathCharacters);
  open_dialog_ = 0;
  if (chosen == 0) return kOk;
  uint8_t cancelled = 0;
  // The open document is closed only after a file was chosen, so dismissing the dialog costs
  // nothing. If the user cancels the closing, the chosen path is dropped.
  QRESULT rc = CloseDocument(&cancelled, false);
  if (rc != kOk || cancelled) return rc;
  // The path travels through the settings, so it must be stored before the message is posted.
  // Posting lets this command return before the open begins.
  SetFileToOpen(kLanternsetKey, path);
  PostMessageW(main_window_, RegisterWindowMessageW(u"kWinMsgOpenFile"), 0, 0);
  return kOk;
}

void DLanternsetMainView::ShowError(QRESULT code, uint32_t model_type) {
  (void)model_type;
  // Further failures reported once the window is going down are dropped.
  if (closing_) return;
  UINT title = 364, text = 0, icon = MB_ICONHAND;
  switch (code) {
    case kErrFileAccessDenied: text = 646; break;
    case lndmErrFileNotRecognized: title = 955; text = 954; icon = MB_ICONEXCLAMATION; break;
    case lndmErrPasswordProtected: title = 957; text = 169; icon = MB_ICONEXCLAMATION; break;
    case kSaveKeptFile: title = 957; text = 677; icon = MB_ICONEXCLAMATION; break;
    default:
      if (IsPresentationStorageError(code)) {
        text = 594;
      } else if (IsPresentationMemoryError(code)) {
        text = 593;
      }
      break;
  }
  while (wait_depth_ > 0) EndWaitCursor();
  // A text still 0 means no case matched, and the box then shows the code as a number.
  if (text != 0) {
    ShowStringMessageBox(resources_, main_window_, title, text, icon, nullptr);
  } else {
    std::u16string message;
    WCHAR* caption = nullptr;
    // The code is printed as a signed decimal, so 0xFFFFFFFF would read -1.
    std::string number = std::to_string(static_cast<int32_t>(code));
    if (FormatStringResource(resources_, 595, std::u16string(number.begin(), number.end()),
                             &message) &&
        LoadStringAlloc(resources_, title, &caption) == kOk) {
      MessageBoxW(main_window_, message.c_str(), caption, icon);
    }
    free(caption);
  }
  SetErrorOccurred(kLanternsetKey, 1);
  // Set before DestroyWindow because that call runs the window's WM_DESTROY handling before it
  // returns, and an error raised there must not open another box.
  closing_ = 1;
  if (main_window_ != nullptr) DestroyWindow(main_window_);
}

}  // namespace slides
