// The programs' open-file dialog.
#include "frame/OpenFileDialog.h"

#include <cstdlib>

#include "frame/ResourceModule.h"
#include "frame/Settings.h"
#include "host/Host.h"

namespace {

constexpr DWORD kInitialDirCharacters = 260;
constexpr LPCWSTR kExplorer = u"\\windows\\fexplore.exe";
constexpr LPCWSTR kFileManager = u"\\windows\\IA_File_Manager.exe";

bool Exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int RunOpenFileDialog(HINSTANCE module, HWND owner, LPCWSTR program_key, LPCWSTR filter,
                      WCHAR* file, DWORD characters) {
  // Without the explorer the function writes nothing to file and returns 0, so the buffer is
  // required on this branch only.
  if (Exists(kExplorer)) {
    if (file == nullptr || characters == 0) return 0;
    WCHAR initial[kInitialDirCharacters] = {};
    // The chain stops at the first failure, so initial is used only when a key was given, its
    // value was read and is not empty, and the folder still exists. Otherwise the dialog gets a
    // null folder and picks its own start.
    bool has_initial = program_key != nullptr &&
                       ReadRegistryText(HKEY_CURRENT_USER, program_key, u"InitialDir", initial,
                                        kInitialDirCharacters) == ERROR_SUCCESS &&
                       initial[0] != 0 && Exists(initial);
    WCHAR* title = nullptr;
    // A missing title string does not stop the dialog: with a null title it shows its default one.
    if (LoadStringAlloc(module, 881, &title) != 0) title = nullptr;
    OPENFILENAMEEX record{};
    record.lStructSize = sizeof(OPENFILENAMEEX);
    record.hwndOwner = owner;
    record.lpstrFilter = filter;
    // The buffer works both ways: text already in it is offered as the first name, so it must come
    // in zero-terminated.
    record.lpstrFile = file;
    record.nMaxFile = characters;
    record.lpstrInitialDir = has_initial ? initial : nullptr;
    record.lpstrTitle = title;
    record.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    record.dwSortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING;
    record.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    BOOL chosen = GetOpenFileNameEx(&record);
    if (chosen && program_key != nullptr) SetInitialDir(program_key, file);
    std::free(title);
    return chosen ? 1 : 0;
  }
  if (!Exists(kFileManager)) {
    ShowStringMessageBox(module, owner, 47, 656, MB_ICONHAND, nullptr);
    return 0;
  }
  PROCESS_INFORMATION started{};
  // Closing both handles leaves the new process running. Nothing waits for it, so no file name can
  // come back this way.
  if (CreateProcessW(kFileManager, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                     &started)) {
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return 0;
}
