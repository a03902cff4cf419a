// The application frame's services as the zip program uses them: the resource module and its
// texts, the FileToOpen hand-over, window titles, the password and save-as dialogs, the
// program's private folder.  Kept small until the shared frame provides them.
#pragma once

#include <string>

#include "common/ResultCode.h"
#include "host/Host.h"

namespace zip {

inline constexpr const WCHAR* kBundlesetKey = u"Software\\Penwick\\Bundleset";

// The text of string `id` of the resource module (the frame's; "" when missing).
std::u16string LoadText(HMODULE module, UINT id);
// "Penwickia - name" (file name without its extension), or the title alone for a null path.
void SetWindowTitleFromFile(const WCHAR* title, const WCHAR* path, HWND window);

QRESULT SetFileToOpen(const WCHAR* key, const WCHAR* path);
QRESULT GetFileToOpen(const WCHAR* key, WCHAR* path, DWORD count);
QRESULT ReadDwordSetting(const WCHAR* key, const WCHAR* name, DWORD* value);

// The text typed (at most 255 characters) when confirmed: 40005; otherwise 40007.
int RunPasswordDialog(HMODULE module, HWND owner, const WCHAR* prompt, const WCHAR* second,
                      std::u16string* text);
// name holds the proposed name and receives the chosen path (a name without a folder is taken
// beside `folder`).  False when confirmed, as the frame's dialog answers.
bool RunSaveAsDialog(HMODULE module, HWND owner, const WCHAR* title, const std::u16string& folder,
                     std::u16string* name);

// The program's private temporary folder (created); empty when it cannot be made.
std::u16string GetPrivateTempFolder();

}  // namespace zip
