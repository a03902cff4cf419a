// The suite's registry settings and registration.
#include "frame/Settings.h"

#include <cstring>
#include <string>

#include "frame/Paths.h"
#include "frame/ProgramFolder.h"
#include "host/files/Files.h"
#include "host/modules/Modules.h"
#include "host/registry/Registry.h"
#include "host/system/WideChar.h"

namespace {

size_t TextLength(const WCHAR* text) { return std::char_traits<char16_t>::length(text); }

// The key, opened or created, closed when the holder goes.
class Key {
 public:
  Key(HKEY root, LPCWSTR path, bool create) {
    result_ = create ? RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_ALL_ACCESS, nullptr, &key_, nullptr)
                     : RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key_);
    // After a failure the handle is forced to null, so the destructor closes only a key that was
    // really opened.
    if (result_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would hold the same handle and close it a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  LONG result() const { return result_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG result_;
};

// Reads into a local first, so *value changes only on success and a caller's preset default
// survives every failure.
LONG QueryDword(HKEY key, LPCWSTR name, DWORD* value) {
  DWORD type = REG_NONE;
  DWORD stored = 0;
  DWORD size = sizeof(stored);
  LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored),
                                 &size);
  // A stored value longer than 4 bytes does not fit and is reported as missing, just as one of the
  // wrong type or a shorter one is below.
  if (result == ERROR_MORE_DATA) return ERROR_FILE_NOT_FOUND;
  if (result != ERROR_SUCCESS) return result;
  if (type != REG_DWORD || size != sizeof(stored)) return ERROR_FILE_NOT_FOUND;
  *value = stored;
  return ERROR_SUCCESS;
}

// On any failure past the parameter check the buffer is emptied, so a caller may test its first
// character instead of the result.
LONG QueryText(HKEY key, LPCWSTR name, WCHAR* buffer, DWORD characters) {
  if (buffer == nullptr || characters == 0) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE;
  DWORD size = characters * sizeof(WCHAR);
  LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                 &size);
  if (result != ERROR_SUCCESS) {
    buffer[0] = 0;
    return result;
  }
  if (type != REG_SZ) {
    buffer[0] = 0;
    return ERROR_FILE_NOT_FOUND;
  }
  // The registry counts bytes and does not promise a terminator, so one is always written. With
  // characters 4, a stored "abc" and its terminator take 8 bytes, or 4 units; that is lowered to 3
  // and the zero goes to buffer[3], the last unit. Without the cap it would land past the end.
  DWORD units = size / sizeof(WCHAR);
  if (units >= characters) units = characters - 1;
  buffer[units] = 0;
  return ERROR_SUCCESS;
}

LONG SetDword(HKEY key, LPCWSTR name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof(value));
}

LONG SetText(HKEY key, LPCWSTR name, LPCWSTR text) {
  // The size is in bytes and includes the terminator: "ab" is stored as 6 bytes. The text must not
  // be null, since its length is measured here.
  DWORD size = static_cast<DWORD>((TextLength(text) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size);
}

}  // namespace

LONG ReadRegistryDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value) {
  Key k(root, key, false);
  if (k.result() != ERROR_SUCCESS) return k.result();
  return QueryDword(k.get(), name, value);
}

LONG ReadRegistryText(HKEY root, LPCWSTR key, LPCWSTR name, WCHAR* buffer, DWORD characters) {
  Key k(root, key, false);
  if (k.result() != ERROR_SUCCESS) {
    // A missing key empties the buffer as a missing value does; ZipFileForSending ignores the
    // result and relies on this to see that no program is registered.
    if (buffer != nullptr && characters > 0) buffer[0] = 0;
    return k.result();
  }
  return QueryText(k.get(), name, buffer, characters);
}

LONG WriteRegistryDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value, bool create) {
  Key k(root, key, create);
  if (k.result() != ERROR_SUCCESS) return k.result();
  return SetDword(k.get(), name, value);
}

// With create false a missing key is left missing and its open error comes back; with create true
// it is made first.
LONG WriteRegistryText(HKEY root, LPCWSTR key, LPCWSTR name, LPCWSTR text, bool create) {
  Key k(root, key, create);
  if (k.result() != ERROR_SUCCESS) return k.result();
  return SetText(k.get(), name, text);
}

LONG SetFileToOpen(LPCWSTR key, LPCWSTR path) {
  return WriteRegistryText(HKEY_CURRENT_USER, key, u"FileToOpen", path, true);
}

LONG GetFileToOpen(LPCWSTR key, WCHAR* buffer, DWORD characters) {
  return ReadRegistryText(HKEY_CURRENT_USER, key, u"FileToOpen", buffer, characters);
}

// The result is 0 on every path, so the caller learns the outcome from buffer alone. The early
// returns do not write to it, so it should be empty on entry. A line beginning with "\Docs\a.txt"
// in quotes yields those 11 characters, and whatever follows the closing quote is ignored.
LONG GetFileArgFromCommandLine(LPCWSTR command_line, WCHAR* buffer) {
  if (command_line == nullptr || buffer == nullptr || command_line[0] != u'"') return 0;
  WCHAR quoted[kPathCharacters] = {};
  size_t length = 0;
  const WCHAR* p = command_line + 1;
  while (*p != 0 && *p != u'"') {
    // Keeps one unit for the terminator: 259 characters are the most that are accepted.
    if (length + 1 >= kPathCharacters) return 0;  // too long for a path: not taken
    quoted[length++] = *p++;
  }
  if (*p != u'"') return 0;  // no closing quote
  if (length <= 2) return 0;
  if (quoted[0] != u'\\' && quoted[0] != u'/') return 0;
  // The extra unit is the terminator, present because quoted starts zeroed and is never filled to
  // its end.
  std::memcpy(buffer, quoted, (length + 1) * sizeof(WCHAR));
  // The path is tested after it has been copied, so a name that does not exist must be wiped from
  // buffer again.
  if (GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES) {
    std::memset(buffer, 0, length * sizeof(WCHAR));
  }
  return 0;
}

LONG SetErrorOccurred(LPCWSTR key, DWORD flag) {
  return WriteRegistryDword(HKEY_CURRENT_USER, key, u"ErrorOccurred", flag, true);
}

LONG GetErrorOccurred(LPCWSTR key, DWORD* flag) {
  return ReadRegistryDword(HKEY_CURRENT_USER, key, u"ErrorOccurred", flag);
}

namespace {
// The order is shared: SaveViewSettings and LoadViewSettings pair these names with their arrays by
// index, 0 to 3 being numbers and 4 and 5 switches. Moving a name here without moving its partner
// in both would mix up the stored settings.
const WCHAR* const kViewNames[6] = {u"Zoom1",     u"Zoom2",
                                    u"ScrollMode", u"ViewMode",
                                    u"DoNotDoPredictiveText", u"CompressTables"};
}  // namespace

LONG SaveViewSettings(LPCWSTR key, uint32_t zoom1, uint32_t zoom2, uint32_t scroll_mode,
                      uint32_t view_mode, uint32_t no_predictive_text, uint32_t compress_tables) {
  Key k(HKEY_CURRENT_USER, key, true);
  if (k.result() != ERROR_SUCCESS) return 0;
  const uint32_t values[6] = {zoom1,     zoom2,          scroll_mode,
                              view_mode, no_predictive_text, compress_tables};
  for (int i = 0; i < 6; ++i) {
    // The result of each write is dropped, so one failure does not keep the later settings from
    // being stored.
    if (values[i] != kKeepViewSetting) SetDword(k.get(), kViewNames[i], values[i]);
  }
  return 0;
}

LONG LoadViewSettings(LPCWSTR key, uint32_t* zoom1, uint32_t* zoom2, uint32_t* scroll_mode,
                      uint32_t* view_mode, uint8_t* no_predictive_text,
                      uint8_t* compress_tables) {
  uint32_t* numbers[4] = {zoom1, zoom2, scroll_mode, view_mode};
  uint8_t* switches[2] = {no_predictive_text, compress_tables};
  // Clearing comes before the key is opened, so the given outputs are defined even when there is
  // no key yet.
  for (uint32_t* n : numbers) {
    if (n != nullptr) *n = 0;
  }
  for (uint8_t* s : switches) {
    if (s != nullptr) *s = 0;
  }
  Key k(HKEY_CURRENT_USER, key, false);
  if (k.result() != ERROR_SUCCESS) return k.result();
  for (int i = 0; i < 6; ++i) {
    // Index 4 is switches[0] and index 5 is switches[1]; an output that is not wanted is not
    // looked up, so its absence from the registry cannot end the call.
    if (i < 4 ? numbers[i] == nullptr : switches[i - 4] == nullptr) continue;
    DWORD value = 0;
    LONG result = QueryDword(k.get(), kViewNames[i], &value);
    // Outputs already read keep their values and later ones stay 0: if ScrollMode is missing, both
    // zooms are filled while the view mode and the switches remain 0.
    if (result != ERROR_SUCCESS) return result;
    if (i < 4) {
      *numbers[i] = value;
    } else {
      *switches[i - 4] = value != 0 ? 1 : 0;
    }
  }
  return 0;
}

LONG SetInitialDir(LPCWSTR key, LPCWSTR path) {
  WCHAR* folder = nullptr;
  SplitFilePath(path, nullptr, &folder);
  // No folder was split off, so there is nothing to store and nothing to free.
  if (folder == nullptr) return ERROR_BAD_PATHNAME;
  LONG result = WriteRegistryText(HKEY_CURRENT_USER, key, u"InitialDir", folder, true);
  // The folder text is an array this function must free, and only after the write has used it.
  delete[] folder;
  return result;
}

LONG GetZoomSettings(LPCWSTR key, WCHAR* buffer, DWORD characters, DWORD* default_zoom,
                     int alternative) {
  Key k(HKEY_CURRENT_USER, key, false);
  if (k.result() != ERROR_SUCCESS) {
    if (buffer != nullptr && characters > 0) buffer[0] = 0;
    return k.result();
  }
  LONG result = QueryText(k.get(), alternative != 0 ? u"AlternativeZoomLevels" : u"ZoomLevels",
                          buffer, characters);
  // A null default_zoom asks for the list alone. When the list cannot be read, the default is not
  // tried and *default_zoom keeps its value.
  if (result != ERROR_SUCCESS || default_zoom == nullptr) return result;
  return QueryDword(k.get(), alternative != 0 ? u"AlternativeDefaultZoom" : u"DefaultZoom",
                    default_zoom);
}

LONG SetZoomSettings(LPCWSTR key, LPCWSTR list, DWORD default_zoom, int alternative) {
  Key k(HKEY_CURRENT_USER, key, false);
  if (k.result() != ERROR_SUCCESS) return k.result();
  LONG result =
      SetText(k.get(), alternative != 0 ? u"AlternativeZoomLevels" : u"ZoomLevels", list);
  // The default is written only after the list has been stored; a failure there leaves the new
  // list in place.
  if (result != ERROR_SUCCESS) return result;
  return SetDword(k.get(), alternative != 0 ? u"AlternativeDefaultZoom" : u"DefaultZoom",
                  default_zoom);
}

LONG GetNewFileFormat(DWORD* value) {
  return ReadRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"NewFileFormat", value);
}

// Does not create the suite key, so the setting can be stored only once that key exists, for
// instance after WriteSuiteVersion.
LONG SetNewFileFormat(DWORD value) {
  return WriteRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"NewFileFormat", value, false);
}

namespace {

// The folder, one backslash and the file: a folder given with its trailing backslash (as
// GetProgramFolder gives it) gets no second one, so that every program records the same path.
std::u16string FileInFolder(LPCWSTR folder, LPCWSTR file) {
  std::u16string path(folder);
  // The empty test must come first, because back() may not be called on an empty string. Both
  // "\Apps" and "\Apps\" lead to "\Apps\Quillset.exe", and an empty folder gives "\Quillset.exe".
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path + file;
}

}  // namespace

LONG WriteProgramInstallPath(LPCWSTR folder, LPCWSTR key, LPCWSTR file) {
  Key k(HKEY_CURRENT_USER, key, true);
  if (k.result() != ERROR_SUCCESS) return k.result();
  // The key has been created by now, so an empty file name still leaves the program's key behind,
  // with any earlier InstallPath unchanged.
  if (file == nullptr || file[0] == 0) return 0;
  std::u16string path = FileInFolder(folder, file);
  return SetText(k.get(), u"InstallPath", path.c_str());
}

// Tries the two places in order and writes only to the first key that opens, returning that
// write's result. When neither opens, the error of the second is returned.
LONG RegisterZipWithDeviceFileManager(LPCWSTR folder) {
  std::u16string path = FileInFolder(folder, kBundlesetFile);
  LONG result = ERROR_FILE_NOT_FOUND;
  for (LPCWSTR key : {kFileManagerZipKey, kFileManagerZipKey2}) {
    Key k(HKEY_LOCAL_MACHINE, key, false);
    result = k.result();
    if (result == ERROR_SUCCESS) return SetText(k.get(), u"Executable", path.c_str());
  }
  return result;
}

LONG WriteSuiteVersion() {
  Key k(HKEY_CURRENT_USER, kSuiteKey, true);
  if (k.result() != ERROR_SUCCESS) return k.result();
  LONG result = SetDword(k.get(), u"MajorVersion", kSuiteMajorVersion);
  if (result != ERROR_SUCCESS) return result;
  return SetDword(k.get(), u"MinorVersion", kSuiteMinorVersion);
}

// Stops at the first program that cannot be recorded; those before it stay registered, and the
// version is not written.
LONG WriteSuiteRegistration(LPCWSTR folder) {
  const LPCWSTR programs[5][2] = {{kQuillsetKey, kQuillsetFile},
                                  {kTallysetKey, kTallysetFile},
                                  {kLanternsetKey, kLanternsetFile},
                                  {kFoliosetKey, kFoliosetFile},
                                  {kBundlesetKey, kBundlesetFile}};
  for (const auto& program : programs) {
    LONG result = WriteProgramInstallPath(folder, program[0], program[1]);
    if (result != ERROR_SUCCESS) return result;
  }
  // The result is ignored on purpose of the flow: a device without that file manager has neither
  // key, and the suite must still register there.
  RegisterZipWithDeviceFileManager(folder);
  return WriteSuiteVersion();
}

LONG RegisterSuiteFromProgramFolder() {
  WCHAR folder[kProgramFolderSize] = {};
  GetProgramFolder(folder);
  size_t length = TextLength(folder);
  // FileInFolder puts the backslash back, so the paths come out the same; even a lone "\" cut to
  // an empty text is restored.
  if (length > 0 && folder[length - 1] == u'\\') folder[length - 1] = 0;
  return WriteSuiteRegistration(folder);
}

int LaunchInstalledProgram(LPCWSTR key, LPCWSTR own_path) {
  WCHAR installed[kPathCharacters] = {};
  if (ReadRegistryText(HKEY_CURRENT_USER, key, u"InstallPath", installed, kPathCharacters) !=
      ERROR_SUCCESS) {
    return 0;
  }
  if (installed[0] == 0) return 0;
  // Keeps the installed copy from starting itself again when it is the one running.
  if (own_path != nullptr && _wcsicmp(installed, own_path) == 0) return 0;
  if (GetFileAttributesW(installed) == INVALID_FILE_ATTRIBUTES) return 0;
  PROCESS_INFORMATION info{};
  // The path is passed as the program name with no command line, so spaces in it need no quotes,
  // and the new program receives no arguments from here.
  if (CreateProcessW(installed, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                     &info)) {
    // Closing the two handles does not end the started program; left open, they would leak in this
    // one.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  // Reached whether or not the start succeeded: 1 means that a start was attempted.
  return 1;
}
