// The suite's language module.
#include "frame/ResourceModule.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "frame/ProgramFolder.h"
#include "host/dialogs/Dialogs.h"
#include "host/modules/Modules.h"
#include "host/resources/Resources.h"
#include "host/system/SystemInfo.h"

namespace {

HMODULE LoadFromProgramFolder(const WCHAR* folder, LANGID language) {
  char name[64];
  // Language 0x0407 gives "Penwick.exe.0407.mui". The name is plain ASCII, so each character can
  // be widened by a cast.
  std::snprintf(name, sizeof(name), "Penwick.exe.%04x.mui", static_cast<unsigned>(language));
  std::u16string path(folder);
  for (const char* p = name; *p != 0; ++p) path += static_cast<char16_t>(*p);
  if (path.size() >= kProgramFolderSize) return nullptr;
  return LoadLibraryW(path.c_str());
}

}  // namespace

HINSTANCE LoadMuiModule() {
  WCHAR folder[kProgramFolderSize] = {};
  GetProgramFolder(folder);
  // Without a folder the bare file name would be looked up along the system's library search path.
  if (folder[0] == 0) return nullptr;
  HMODULE module = LoadFromProgramFolder(folder, GetUserDefaultUILanguage());
  // 0x0409 is US English, the fallback when the user's language has no module.
  if (module == nullptr) module = LoadFromProgramFolder(folder, 0x0409);
  return module;
}

QRESULT LoadStringAlloc(HINSTANCE module, UINT id, WCHAR** text) {
  if (text == nullptr) return generalErrInvalidParameter;
  *text = nullptr;
  const WCHAR* stored = nullptr;
  SetLastError(0);
  // With a buffer size of 0, LoadStringW stores a pointer to the string inside the module instead
  // of copying it. That text need not end in a zero, so the copy goes by length and calloc
  // supplies the terminator.
  int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&stored), 0);
  if (stored == nullptr || length < 0) return generalErrItemNotFound;
  auto* copy = static_cast<WCHAR*>(std::calloc(static_cast<size_t>(length) + 1, sizeof(WCHAR)));
  if (copy == nullptr) return generalErrMemoryError;
  std::memcpy(copy, stored, static_cast<size_t>(length) * sizeof(WCHAR));
  *text = copy;
  return 0;
}

QRESULT ShowStringMessageBox(HINSTANCE module, HWND owner, UINT title, UINT text, UINT style,
                             int* answer) {
  WCHAR* title_text = nullptr;
  WCHAR* body = nullptr;
  // The text is loaded only after the title succeeded, and the box needs both. On a failure shown
  // stays -1, the load error is returned, and whatever was loaded is still freed.
  QRESULT result = title == kNoString ? 0 : LoadStringAlloc(module, title, &title_text);
  if (result == 0 && text != kNoString) result = LoadStringAlloc(module, text, &body);
  int shown = -1;
  if (result == 0) {
    shown = MessageBoxW(owner, body != nullptr ? body : u"",
                        title_text != nullptr ? title_text : u"", style);
  }
  if (answer != nullptr) *answer = shown;
  std::free(title_text);
  std::free(body);
  return result;
}

// The template is used where it lies in the module, so the module must be loaded when this is
// called. The early -1 matches what DialogBoxIndirectParamW returns on failure.
INT_PTR RunModuleDialog(HINSTANCE module, UINT id, HWND owner, DLGPROC procedure) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (found == nullptr) return -1;
  HGLOBAL data = LoadResource(module, found);
  if (data == nullptr) return -1;
  return DialogBoxIndirectParamW(module, static_cast<LPCDLGTEMPLATEW>(LockResource(data)), owner,
                                 procedure, 0);
}
