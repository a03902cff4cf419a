// Modules and processes of the device.  "X.dll" is the shared library libX.so; a program
// "X.exe" is the Linux program X.  Both are found in the program folder: the folder of the
// running executable, or the host folder named by the environment variable
// PENWICK_PROGRAM_DIR when it is set (tests run from elsewhere and point it at the build's
// program folder; it then stands for that folder everywhere, GetModuleFileNameW included).
#pragma once

#include <string>
#include <vector>

#include "host/base/Types.h"

typedef HANDLE HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__* HWND;
// An export's address, cast by the caller to its real type (void (*)() casts to any function
// pointer type without a warning).
typedef void (*FARPROC)();

// ---- Modules ----
// name: "X.dll" (or "X"), a bare name from the program folder or a device path naming the
// folder ("\opt\suite\X.dll" loads /opt/suite/libX.so; a relative folder is taken inside the
// program folder).  Loading a loaded library again gives the same module and counts the load.
// Errors: ERROR_MOD_NOT_FOUND (no such library or a library it needs is missing),
// ERROR_BAD_EXE_FORMAT (not a loadable library), ERROR_INVALID_PARAMETER (null name).
HMODULE LoadLibraryW(LPCWSTR name);
// An export by name; ordinals (a value below 0x10000 in place of the name) do not exist here.
// Null with ERROR_PROC_NOT_FOUND when missing, ERROR_INVALID_HANDLE for a bad module.
FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
// Undoes one load; the last one unloads the library and ends the handle.
BOOL FreeLibrary(HMODULE module);
// The device path of the running program ("\...\bin\Quillset.exe") for a null module, of a
// loaded library ("\...\bin\QrnPlatformLib.dll"), or of another program given by its process
// handle or process id.  Returns the characters written without the terminator; when the
// buffer is too small, size - 1 characters and a terminator, the result size and
// ERROR_INSUFFICIENT_BUFFER.  0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// ---- Processes ----
enum : DWORD {
  INFINITE = 0xFFFFFFFFu,
  WAIT_OBJECT_0 = 0,
  WAIT_TIMEOUT = 258,
  WAIT_FAILED = 0xFFFFFFFFu,
  STILL_ACTIVE = 259,
};

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program.  application names it ("X.exe", a device path, or null to take it from
// the front of command_line); command_line holds the arguments, split by the platform's
// rules (spaces part them, double quotes group, backslashes escape only quotes) and handed
// over as they are (a path in them stays a device path).  It is not written to.  A bare
// name is looked for in the program folder, then along PATH.  The child gets no handles of
// this process.  The security records, inherit flag, creation flags, environment, folder and
// start-up record are accepted and ignored, as on the device.  Both returned handles are
// the caller's to close.  Errors: ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ERROR_INVALID_PARAMETER (no info record).
BOOL CreateProcessW(LPCWSTR application, LPCWSTR command_line, void* process_security,
                    void* thread_security, BOOL inherit_handles, DWORD creation_flags,
                    void* environment, LPCWSTR current_directory, void* startup_info,
                    LPPROCESS_INFORMATION info);
// For process and thread handles: WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT
// when it is still running after milliseconds (INFINITE waits for ever); WAIT_FAILED with
// ERROR_INVALID_HANDLE for anything else.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// STILL_ACTIVE while running; then the program's exit status, or 128 + the signal number
// for a program ended by a signal.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

enum : ULONG {
  SEE_MASK_NOCLOSEPROCESS = 0x40,
  SEE_MASK_FLAG_NO_UI = 0x400,
};

// ShellExecuteEx's results in hInstApp: above 32 on success, else one of these.
enum : UINT_PTR {
  SE_ERR_FNF = 2,
  SE_ERR_PNF = 3,
  SE_ERR_ACCESSDENIED = 5,
  SE_ERR_OOM = 8,
  SE_ERR_NOASSOC = 31,
};

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFOW)
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HANDLE hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
typedef SHELLEXECUTEINFOW SHELLEXECUTEINFO;

// Starts the program lpFile with lpParameters, as CreateProcessW does; with
// SEE_MASK_NOCLOSEPROCESS hProcess receives the process handle (the caller closes it).
// Any verb runs a program.  A document opens with the verb "open" (any case, or none) through
// the desktop's xdg-open where a display is present and PENWICK_HEADLESS is unset (hProcess is
// then the opener's); otherwise it has no association here: ERROR_NO_ASSOCIATION, hInstApp
// SE_ERR_NOASSOC.
BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info);
inline BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) { return ShellExecuteEx(info); }

namespace host {

// The program folder as a host path, without a trailing slash.
std::string ProgramFolder();
// A command line split into arguments by the platform's rules.
std::vector<std::u16string> SplitCommandLine(LPCWSTR command_line);

}  // namespace host
