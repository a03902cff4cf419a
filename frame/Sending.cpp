// Sending by Bluetooth and zipping for sending.
#include "frame/Sending.h"

#include <cstring>
#include <string>

#include "bluetooth/BtFileSender.h"
#include "common/GeneralErrors.h"
#include "frame/ProgramFolder.h"
#include "frame/Settings.h"
#include "host/messaging/Messaging.h"
#include "host/modules/Modules.h"
#include "host/registry/Registry.h"

namespace {

typedef int (*DoBluetoothSendProc)(HWND owner, const WCHAR* path);

constexpr DWORD kWaitFailed = 0xFFFFFFFF;

// The Bluetooth library drives the system's sender, which the device links to it: without
// that library (or its export) the Bluetooth library cannot send, so it is as if missing.
bool SystemSenderPresent() {
  HMODULE sender = LoadLibraryW(kBtSenderLibrary);
  if (sender == nullptr) return false;
  bool present = GetProcAddressW(sender, kBtSenderNewExport) != nullptr;
  FreeLibrary(sender);
  return present;
}

}  // namespace

HRESULT ComposeMail(const WCHAR* recipient, const WCHAR* attachment, DWORD count) {
  MAILCOMPOSEFIELDS fields{};
  fields.cbSize = sizeof(fields);
  fields.pszTo = recipient;
  // The attachment's path in a zeroed buffer of a path's size: an empty text follows it.
  WCHAR path[2 * kPathCharacters] = {};
  LPCWSTR attachments[1] = {path};
  if (attachment != nullptr) {
    size_t length = std::char_traits<char16_t>::length(attachment);
    if (length >= kPathCharacters) return E_INVALIDARG;
    std::memcpy(path, attachment, length * sizeof(WCHAR));
    fields.ppszAttachments = attachments;
    fields.cAttachments = count;
  }
  return MailComposeMessage(&fields);
}

QRESULT SendFileByBluetooth(HWND owner, const WCHAR* path, uint8_t* available) {
  WCHAR library[kProgramFolderSize] = {};
  GetProgramFolder(library);
  constexpr std::u16string_view kName = u"QrnBluetoothDLL.dll";
  size_t length = std::char_traits<char16_t>::length(library);
  if (length + kName.size() >= kProgramFolderSize) return 0;
  std::memcpy(library + length, kName.data(), kName.size() * sizeof(WCHAR));
  HMODULE module = LoadLibraryW(library);
  if (module == nullptr) return 0;
  auto send = reinterpret_cast<DoBluetoothSendProc>(GetProcAddressW(module, u"DoBluetoothSend"));
  if (send != nullptr && SystemSenderPresent()) {
    if (available != nullptr) *available = 1;
    if (owner != nullptr && path != nullptr) send(owner, path);
  }
  FreeLibrary(module);
  return 0;
}

LONG SetZipUniqueFilePath(const WCHAR* text) {
  return WriteRegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"UniqueFilePath", text, false);
}

LONG GetZipUniqueFilePath(WCHAR* buffer, DWORD characters) {
  return ReadRegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"UniqueFilePath", buffer,
                          characters);
}

QRESULT ZipFileForSending(const WCHAR* path, WCHAR* archive, DWORD characters) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kBundlesetKey, 0, KEY_ALL_ACCESS, &key) != 0) {
    return generalErrItemNotFound;
  }
  RegCloseKey(key);
  WCHAR program[kPathCharacters] = {};
  ReadRegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"InstallPath", program, kPathCharacters);
  std::u16string parameters = u"-zipS " + std::u16string(path != nullptr ? path : u"");

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"Open";
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = 1;
  if (program[0] == 0 || !ShellExecuteExW(&info) || info.hProcess == nullptr) {
    SetZipUniqueFilePath(u"");
    return generalErrItemNotFound;
  }
  QRESULT result = 0;
  if (WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED) {
    result = kWaitFailed;
  } else if (archive != nullptr && characters > 0) {
    std::memset(archive, 0, characters * sizeof(WCHAR));
    GetZipUniqueFilePath(archive, characters);
  }
  CloseHandle(info.hProcess);
  SetZipUniqueFilePath(u"");
  return result;
}
