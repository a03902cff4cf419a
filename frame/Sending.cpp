// Sending by Bluetooth and zipping for sending.
#include "frame/Sending.h"

#include <cstring>
#include <string>

#include "bluetooth/BtFileSender.h"
#include "common/GeneralErrors.h"
#include "frame/ProgramFolder.h"
#include "frame/Settings.h"
#include "host/files/Files.h"
#include "host/messaging/Messaging.h"
#include "host/modules/Modules.h"
#include "host/registry/Registry.h"

namespace {

typedef int (*DoBluetoothSendProc)(HWND owner, const WCHAR* path);

constexpr DWORD kWaitFailed = 0xFFFFFFFF;

// A new folder of its own in the temporary folder ("" when none can be made): the name of a
// fresh temporary file, made a folder instead.
std::u16string NewSendingFolder() {
  WCHAR temp[kPathCharacters] = {};
  WCHAR name[kPathCharacters] = {};
  DWORD length = GetTempPathW(kPathCharacters, temp);
  if (length == 0 || length >= kPathCharacters || GetTempFileNameW(temp, u"zip", 0, name) == 0) return u"";
  DeleteFileW(name);
  return CreateDirectoryW(name, nullptr) ? std::u16string(name) : std::u16string();
}

// The file name of a device path (after its last separator).
std::u16string FileNameOf(const std::u16string& path) {
  size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string::npos ? path : path.substr(separator + 1);
}

// Runs the zip program on `file` and waits for it; the archive's path from UniqueFilePath.
QRESULT RunZipProgram(const WCHAR* program, const std::u16string& file, WCHAR* archive, DWORD characters) {
  std::u16string parameters = u"-zipS " + file;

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
  // The zip program packs beside the path it is given: a copy in a folder of its own keeps the
  // archive out of the user's folder.
  std::u16string folder = NewSendingFolder();
  std::u16string copy = folder + u"\\" + FileNameOf(path != nullptr ? path : u"");
  if (folder.empty() || copy.size() >= kPathCharacters || path == nullptr ||
      !CopyFileW(path, copy.c_str(), TRUE)) {
    if (!folder.empty()) {
      DeleteFileW(copy.c_str());
      RemoveDirectoryW(folder.c_str());
    }
    SetZipUniqueFilePath(u"");
    return generalErrItemNotFound;
  }
  QRESULT result = RunZipProgram(program, copy, archive, characters);
  DeleteFileW(copy.c_str());
  // Nothing was made: the folder goes too.
  if (archive == nullptr || characters == 0 || archive[0] == 0) RemoveDirectoryW(folder.c_str());
  return result;
}

void RemoveArchiveForSending(const WCHAR* archive) {
  if (archive == nullptr || archive[0] == 0) return;
  std::u16string path(archive);
  size_t separator = path.find_last_of(u"\\/");
  DeleteFileW(archive);
  if (separator != std::u16string::npos && separator > 0) RemoveDirectoryW(path.substr(0, separator).c_str());
}

HRESULT MailFileZipped(const WCHAR* path) {
  WCHAR archive[kPathCharacters] = {};
  QRESULT zipped = ZipFileForSending(path, archive, kPathCharacters);
  if (zipped != kOk) return static_cast<HRESULT>(zipped);
  if (archive[0] == 0) return 0;
  HRESULT result = ComposeMail(nullptr, archive, 1);
  RemoveArchiveForSending(archive);
  return result;
}
