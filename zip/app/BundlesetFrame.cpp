/*
 * Free functions, keeping no state between calls, that give the zip program its texts, window
 * titles, registry settings, dialogs and private folder. The registry functions read under
 * HKEY_CURRENT_USER and pass on the Win32 status as their result. RunSaveAsDialog shows a template
 * through RunDialog, with TextDialogProc moving the text between the edit field and a TextDialog
 * on the caller's stack. RunPasswordDialog wraps the frame's dialog of the same name and turns its
 * answer into 40005 or 40007.
 */
#include "zip/app/BundlesetFrame.h"

#include "common/GeneralErrors.h"
#include "frame/FrameDialogs.h"
#include "frame/ResourceModule.h"
#include "zip/ZipCommandLine.h"

#include <cstdlib>
#include <string>

namespace zip {

namespace {

constexpr int kSaveAsDialog = 138;
constexpr int kSaveAsName = 1144;

// A missing template gives -1, the value DialogBoxIndirectParamW itself returns on failure, so a
// caller that compares with IDOK treats both as not confirmed.
INT_PTR RunDialog(HMODULE module, int number, HWND owner, DLGPROC procedure, LPARAM param) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number), RT_DIALOG);
  auto dialog_template = static_cast<LPCDLGTEMPLATEW>(LoadResource(module, found));
  if (dialog_template == nullptr) return -1;
  return DialogBoxIndirectParamW(module, dialog_template, owner, procedure, param);
}

// Lives on the caller's stack while the modal dialog runs. The text pointer carries the proposal
// in and the typed text out.
struct TextDialog {
  const WCHAR* first;
  const WCHAR* second;
  std::u16string* text;
  int edit;
};

std::u16string ItemText(HWND dialog, int id) {
  WCHAR buffer[260] = {};
  GetDlgItemTextW(dialog, id, buffer, 256);
  return buffer;
}

// The state arrives with WM_INITDIALOG and is kept in DWLP_USER for the later messages. The text
// is written back on OK alone, so Cancel leaves the proposal as it was.
INT_PTR TextDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<TextDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      state = reinterpret_cast<TextDialog*>(lparam);
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      if (state->first != nullptr) SetWindowTextW(dialog, state->first);
      SetDlgItemTextW(dialog, state->edit, state->text->c_str());
      SetFocus(GetDlgItem(dialog, state->edit));
      // FALSE keeps the focus set above; TRUE would let the dialog manager move it to its own
      // first control.
      return FALSE;
    case WM_COMMAND:
      if ((wparam & 0xFFFF) == IDOK) {
        *state->text = ItemText(dialog, state->edit);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if ((wparam & 0xFFFF) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

std::u16string LoadText(HMODULE module, UINT id) {
  WCHAR* text = nullptr;
  if (module == nullptr || LoadStringAlloc(module, id, &text) != kOk || text == nullptr) return u"";
  std::u16string copy = text;
  free(text);
  return copy;
}

// The folder is cut before the extension, so a dot in a folder name does no harm:
// "\Docs.old\a.b.zip" becomes "a.b" and the title ends in " - a.b".
void SetWindowTitleFromFile(const WCHAR* title, const WCHAR* path, HWND window) {
  std::u16string text = title;
  if (path != nullptr && *path != 0) {
    std::u16string name = path;
    size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.erase(dot);
    text += u" - " + name;
  }
  SetWindowTextW(window, text.c_str());
}

QRESULT SetFileToOpen(const WCHAR*, const WCHAR* path) { return WriteBundlesetString(u"FileToOpen", path); }

QRESULT GetFileToOpen(const WCHAR* key_name, WCHAR* path, DWORD count) {
  if (path == nullptr || count == 0) return generalErrInvalidParameter;
  path[0] = 0;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return static_cast<QRESULT>(status);
  DWORD type = 0;
  DWORD bytes = count * sizeof(WCHAR);
  status = RegQueryValueExW(key, u"FileToOpen", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes);
  RegCloseKey(key);
  // A registry string may be stored without its final zero, so the last place of the buffer is
  // forced to zero before anyone reads it as text.
  path[count - 1] = 0;
  if (status == ERROR_SUCCESS && type != REG_SZ) path[0] = 0;
  return static_cast<QRESULT>(status);
}

// The value is zero whenever the key, the name or the REG_DWORD type is not as expected, so a
// caller may use it without looking at the result.
QRESULT ReadDwordSetting(const WCHAR* key_name, const WCHAR* name, DWORD* value) {
  *value = 0;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return static_cast<QRESULT>(status);
  DWORD type = 0;
  DWORD bytes = sizeof(DWORD);
  status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_DWORD) *value = 0;
  return static_cast<QRESULT>(status);
}

// The text is changed only on confirmation, and the dialog's own buffer is freed either way. An
// empty password that was confirmed still counts as 40005.
int RunPasswordDialog(HMODULE module, HWND owner, const WCHAR* prompt, const WCHAR* second,
                      std::u16string* text) {
  WCHAR* typed = nullptr;
  INT_PTR result = ::RunPasswordDialog(module, owner, prompt, second, &typed);
  if (result == kCommandOk && typed != nullptr) *text = typed;
  free(typed);
  if (result != kCommandOk || typed == nullptr) return 40007;
  if (text->size() > 255) text->resize(255);
  return 40005;
}

// A typed path that starts with a separator is taken as it stands; "a.zip" with the folder "\Docs"
// becomes "\Docs\a.zip". True, meaning not confirmed, is also the answer for an empty name and for
// a path above 259 characters.
bool RunSaveAsDialog(HMODULE module, HWND owner, const WCHAR* title, const std::u16string& folder,
                     std::u16string* name) {
  std::u16string typed = *name;
  TextDialog state{title, nullptr, &typed, kSaveAsName};
  INT_PTR result = RunDialog(module, kSaveAsDialog, owner, TextDialogProc, reinterpret_cast<LPARAM>(&state));
  if (result != IDOK || typed.empty()) return true;
  if (typed[0] == u'\\' || typed[0] == u'/') {
    *name = typed;
  } else {
    *name = folder + u"\\" + typed;
  }
  return name->size() > 259;
}

std::u16string GetPrivateTempFolder() {
  std::string base;
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data != nullptr && *data != 0) {
    base = data;
  } else if (home != nullptr && *home != 0) {
    base = std::string(home) + "/.local/share";
  } else {
    return u"";
  }
  std::u16string folder = host::DevicePath(base);
  CreateDirectoryW(folder.c_str(), nullptr);  // the data folder itself may not exist yet
  // CreateDirectoryW makes one level at a time, so the parts are added and created in turn. A
  // level that already exists counts as made.
  for (const WCHAR* part : {u"\\Penwick", u"\\Bundleset"}) {
    folder += part;
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return u"";
  }
  return folder;
}

}  // namespace zip
