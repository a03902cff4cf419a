// The suite's registry settings: the suite key and each program's key under HKEY_CURRENT_USER,
// the accessors the programs call, the registration of the installed programs, and the start-up
// helpers that take a file from the command line and hand a start over to the installed copy.
//
// Every function opens its key, reads or writes and closes it again.  The writers of
// FileToOpen, ErrorOccurred, the view settings, InitialDir, InstallPath and the version create a
// missing key; SetZoomSettings, SetNewFileFormat and the device file manager's entry only open
// an existing one.  Results are the registry's error numbers (0 for success).  A stored value
// of another type than the one named, or of another size than a number's 4 bytes, counts as
// missing (ERROR_FILE_NOT_FOUND).
#pragma once

#include <cstdint>

#include "host/base/Types.h"
#include "host/registry/Registry.h"

// Keys and program files.
inline constexpr const WCHAR* kSuiteKey = u"Software\\Penwick";
inline constexpr const WCHAR* kQuillsetKey = u"Software\\Penwick\\Quillset";
inline constexpr const WCHAR* kTallysetKey = u"Software\\Penwick\\Tallyset";
inline constexpr const WCHAR* kLanternsetKey = u"Software\\Penwick\\Lanternset";
inline constexpr const WCHAR* kFoliosetKey = u"Software\\Penwick\\Folioset";
inline constexpr const WCHAR* kBundlesetKey = u"Software\\Penwick\\Bundleset";
inline constexpr const WCHAR* kQuillsetFile = u"Quillset.exe";
inline constexpr const WCHAR* kTallysetFile = u"Tallyset.exe";
inline constexpr const WCHAR* kLanternsetFile = u"Lanternset.exe";
inline constexpr const WCHAR* kFoliosetFile = u"Folioset.exe";
inline constexpr const WCHAR* kBundlesetFile = u"Bundleset.exe";

// Under HKEY_LOCAL_MACHINE: a device maker's file manager that opens zip archives with the
// program its value Executable names.  Never created.
inline constexpr const WCHAR* kFileManagerZipKey = u"Motorola\\FileManager\\Zip";
inline constexpr const WCHAR* kFileManagerZipKey2 = u"Software\\Motorola\\FileManager\\Zip";

inline constexpr uint32_t kSuiteMajorVersion = 3;
inline constexpr uint32_t kSuiteMinorVersion = 0;
// A view setting of this value is not written: the stored one stays.
inline constexpr uint32_t kKeepViewSetting = 0x7FFE7FFE;
inline constexpr uint32_t kPathCharacters = 260;

// Typed reads and writes of one value of a key under HKEY_CURRENT_USER (or root).  Text is read
// into characters units and always comes back terminated; a text that does not fit gives
// ERROR_MORE_DATA with the buffer emptied.
LONG ReadRegistryDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD* value);
LONG ReadRegistryText(HKEY root, LPCWSTR key, LPCWSTR name, WCHAR* buffer, DWORD characters);
LONG WriteRegistryDword(HKEY root, LPCWSTR key, LPCWSTR name, DWORD value, bool create);
LONG WriteRegistryText(HKEY root, LPCWSTR key, LPCWSTR name, LPCWSTR text, bool create);

LONG SetFileToOpen(LPCWSTR key, LPCWSTR path);
LONG GetFileToOpen(LPCWSTR key, WCHAR* buffer, DWORD characters);
// The quoted text at the start of the command line, when it names an existing file or folder
// by a full path (beginning with a backslash or a slash); buffer holds 260 characters.  A
// quoted text of 2 characters or fewer, or a line not beginning with a double quote, leaves
// buffer untouched; a text of 260 characters or more, or one without its closing quote, is not
// taken.  Always 0.
LONG GetFileArgFromCommandLine(LPCWSTR command_line, WCHAR* buffer);
LONG SetErrorOccurred(LPCWSTR key, DWORD flag);
LONG GetErrorOccurred(LPCWSTR key, DWORD* flag);
// Zoom1, Zoom2, ScrollMode, ViewMode, DoNotDoPredictiveText, CompressTables; a value equal to
// kKeepViewSetting is skipped.  Errors are ignored: always 0.
LONG SaveViewSettings(LPCWSTR key, uint32_t zoom1, uint32_t zoom2, uint32_t scroll_mode,
                      uint32_t view_mode, uint32_t no_predictive_text, uint32_t compress_tables);
// Every given output is cleared first; values are read in the order above, each only when its
// output is given, and the first that cannot be read ends the call with its error.  The two
// switches become 1 for any non-zero stored value.
LONG LoadViewSettings(LPCWSTR key, uint32_t* zoom1, uint32_t* zoom2, uint32_t* scroll_mode,
                      uint32_t* view_mode, uint8_t* no_predictive_text,
                      uint8_t* compress_tables);
// InitialDir = the folder of path with its trailing backslash; a path without a backslash
// stores nothing and gives ERROR_BAD_PATHNAME.
LONG SetInitialDir(LPCWSTR key, LPCWSTR path);
// ZoomLevels and DefaultZoom, or with alternative the names prefixed Alternative.
LONG GetZoomSettings(LPCWSTR key, WCHAR* buffer, DWORD characters, DWORD* default_zoom,
                     int alternative);
LONG SetZoomSettings(LPCWSTR key, LPCWSTR list, DWORD default_zoom, int alternative);
LONG GetNewFileFormat(DWORD* value);
LONG SetNewFileFormat(DWORD value);
// InstallPath = folder, a backslash and file (nothing written for an empty file name).
LONG WriteProgramInstallPath(LPCWSTR folder, LPCWSTR key, LPCWSTR file);
LONG RegisterZipWithDeviceFileManager(LPCWSTR folder);
LONG WriteSuiteVersion();
LONG WriteSuiteRegistration(LPCWSTR folder);
LONG RegisterSuiteFromProgramFolder();
// 1 when the key's InstallPath names an existing program file other than own_path (case
// ignored) and that program was asked to start; 0 otherwise.
int LaunchInstalledProgram(LPCWSTR key, LPCWSTR own_path);
