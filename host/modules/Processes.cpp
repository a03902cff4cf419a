// Processes over posix_spawn: a process handle and a thread handle share the child's state;
// the child is reaped when it is waited for, or later once both handles are closed.
#include "host/modules/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/HostObject.h"
#include "host/files/PathMapping.h"
#include "host/modules/ModuleText.h"
#include "host/modules/Modules.h"
#include "host/system/WideChar.h"
#include "host/windows/WindowState.h"

extern char** environ;

namespace host {
namespace {

std::mutex& OrphansLock() {
  static std::mutex lock;
  return lock;
}

// Children whose handles were all closed before they ended; reaped when next seen ended.
std::vector<pid_t>& Orphans() {
  static auto* orphans = new std::vector<pid_t>();
  return *orphans;
}

void ReapOrphans() {
  std::lock_guard<std::mutex> guard(OrphansLock());
  auto& orphans = Orphans();
  for (size_t i = 0; i < orphans.size();) {
    int status = 0;
    pid_t result = waitpid(orphans[i], &status, WNOHANG);
    if (result == orphans[i] || (result < 0 && errno == ECHILD)) {
      orphans[i] = orphans.back();
      orphans.pop_back();
    } else {
      ++i;
    }
  }
}

class ChildState {
 public:
  ChildState(pid_t pid, std::string program) : pid_(pid), program_(std::move(program)) {
#ifdef SYS_pidfd_open
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  }
  ~ChildState() {
    if (pidfd_ >= 0) close(pidfd_);
    if (!Ended()) {
      std::lock_guard<std::mutex> guard(OrphansLock());
      Orphans().push_back(pid_);
    }
  }
  ChildState(const ChildState&) = delete;
  ChildState& operator=(const ChildState&) = delete;

  pid_t pid() const { return pid_; }
  const std::string& program() const { return program_; }

  // Reaps the child when it has ended.
  bool Ended() {
    if (!ended_) Reap(WNOHANG);
    return ended_;
  }

  DWORD ExitCode() const { return exit_code_; }

  // True when the child ended within milliseconds.
  bool Wait(DWORD milliseconds) {
    if (Ended()) return true;
    if (milliseconds == 0) return false;
    if (milliseconds == INFINITE) {
      Reap(0);
      return ended_;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t deadline = Milliseconds(now) + milliseconds;
    for (;;) {
      clock_gettime(CLOCK_MONOTONIC, &now);
      int64_t left = deadline - Milliseconds(now);
      if (left <= 0) return Ended();
      if (pidfd_ >= 0) {
        // Readable once the child has ended.
        pollfd fd{pidfd_, POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left < INT_MAX ? left : INT_MAX));
      } else {
        timespec pause{0, (left < 10 ? left : 10) * 1000000L};
        nanosleep(&pause, nullptr);
      }
      if (Ended()) return true;
    }
  }

 private:
  static int64_t Milliseconds(const timespec& t) {
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
  }

  void Reap(int options) {
    int status = 0;
    pid_t result;
    do {
      result = waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
      ended_ = true;
      exit_code_ = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                   : WIFSIGNALED(status) ? 128u + static_cast<DWORD>(WTERMSIG(status))
                                         : 0;
    } else if (result < 0 && errno == ECHILD) {
      // Reaped by someone else: ended, with its status lost.
      ended_ = true;
      exit_code_ = 0xFFFFFFFFu;
    }
  }

  pid_t pid_;
  std::string program_;
  int pidfd_ = -1;
  bool ended_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
};

class ProcessObject : public HostObject {
 public:
  explicit ProcessObject(std::shared_ptr<ChildState> child)
      : HostObject(ObjectKind::Process), child(std::move(child)) {}
  std::shared_ptr<ChildState> child;
};

// The child's one thread; waiting on it waits for the process.
class ThreadObject : public HostObject {
 public:
  explicit ThreadObject(std::shared_ptr<ChildState> child)
      : HostObject(ObjectKind::Other), child(std::move(child)) {}
  std::shared_ptr<ChildState> child;
};

ChildState* ChildOf(HANDLE handle) {
  DWORD saved = GetLastError();
  if (auto* process = Lookup<ProcessObject>(handle, ObjectKind::Process)) {
    SetLastError(saved);
    return process->child.get();
  }
  if (auto* other = LookupHandle(handle, ObjectKind::Other)) {
    if (auto* thread = dynamic_cast<ThreadObject*>(other)) {
      SetLastError(saved);
      return thread->child.get();
    }
    SetLastError(ERROR_INVALID_HANDLE);
  }
  return nullptr;
}

// 0 for a runnable program file, else the error number.
DWORD CheckProgram(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? MissingPathError(path)
           : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                              : ErrorFromErrno(errno);
  }
  if (S_ISDIR(info.st_mode)) return ERROR_ACCESS_DENIED;
  if (!S_ISREG(info.st_mode) || access(path.c_str(), X_OK) != 0) return ERROR_BAD_EXE_FORMAT;
  return ERROR_SUCCESS;
}

// The host program a device name stands for: "X.exe" is X; a bare name is looked for in the
// program folder, then along PATH (absolute entries only); a relative path is taken inside
// the program folder.
DWORD FindProgram(const std::u16string& name, std::string* program) {
  std::string native;
  if (!ToNativePath(name.c_str(), &native)) return ERROR_FILE_NOT_FOUND;
  std::string stripped(modules::DropSuffix(native, ".exe"));
  size_t slash = stripped.rfind('/');
  if (stripped.empty() || slash == stripped.size() - 1) return ERROR_FILE_NOT_FOUND;
  if (slash != std::string::npos) {
    if (stripped[0] != '/') stripped = ProgramFolder() + "/" + stripped;
    DWORD error = CheckProgram(stripped);
    if (error == ERROR_SUCCESS) *program = stripped;
    return error;
  }
  std::vector<std::string> folders{ProgramFolder()};
  if (const char* path = std::getenv("PATH")) {
    std::string_view list(path);
    while (!list.empty()) {
      size_t colon = list.find(':');
      std::string_view entry = list.substr(0, colon);
      if (!entry.empty() && entry[0] == '/') folders.emplace_back(entry);
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  DWORD first_error = ERROR_FILE_NOT_FOUND;
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + stripped;
    DWORD error = CheckProgram(candidate);
    if (error == ERROR_SUCCESS) {
      *program = candidate;
      return ERROR_SUCCESS;
    }
    // A file of that name that cannot run is reported if nothing runnable turns up.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
        first_error == ERROR_FILE_NOT_FOUND) {
      first_error = error;
    }
  }
  return first_error;
}

// Whether a document can be opened on the desktop with the verb: "open" (any case) or none,
// a display (DISPLAY or WAYLAND_DISPLAY) without PENWICK_HEADLESS, and xdg-open along PATH,
// whose host path goes into opener.
bool DesktopOpensDocuments(LPCWSTR verb, std::string* opener) {
  if (verb != nullptr && verb[0] != 0 && _wcsicmp(verb, u"open") != 0) return false;
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
  };
  if (set("PENWICK_HEADLESS") || (!set("DISPLAY") && !set("WAYLAND_DISPLAY"))) return false;
  return FindProgram(u"xdg-open", opener) == ERROR_SUCCESS;
}

// This process's environment for a child, without PENWICK_INPUT and PENWICK_SNAPSHOT: an
// input script drives the process it was given to, and a child that went idle would otherwise
// play it again; a snapshot file is the picture of this process's screen, which a child's
// screen would write over.  The other settings (runtime folder, registry, screen) are the
// device's and stay.
std::vector<char*> ChildEnvironment() {
  static constexpr std::string_view kOwnSettings[] = {"PENWICK_INPUT=", "PENWICK_SNAPSHOT="};
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view setting(*entry);
    bool own = false;
    for (std::string_view name : kOwnSettings) own = own || setting.substr(0, name.size()) == name;
    if (!own) environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  return environment;
}

// Starts program with the arguments; the child keeps only the standard streams.
DWORD Spawn(const std::string& program, const std::vector<std::u16string>& arguments,
            std::shared_ptr<ChildState>* child) {
  ReapOrphans();
  std::vector<std::string> strings{program};
  for (const auto& argument : arguments) strings.push_back(modules::Utf8(argument));
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no signal blocked and the usual ones at their defaults, whatever
  // this process did with them.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,
                     SIGUSR2}) {
    sigaddset(&signals, signal);
  }
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  std::vector<char*> environment = ChildEnvironment();
  int result =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  switch (result) {
    case 0:
      break;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    default:
      return ErrorFromErrno(result);
  }
  *child = std::make_shared<ChildState>(pid, program);
  return ERROR_SUCCESS;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name at the front of a command line: up to the closing quote when it opens
// with one, else up to the first blank.  Backslashes are plain characters here.
std::u16string TakeProgramName(std::u16string_view* line) {
  size_t i = 0;
  while (i < line->size() && IsBlank((*line)[i])) ++i;
  std::u16string name;
  if (i < line->size() && (*line)[i] == u'"') {
    size_t close = line->find(u'"', i + 1);
    size_t end = close == std::u16string_view::npos ? line->size() : close;
    name = line->substr(i + 1, end - i - 1);
    i = close == std::u16string_view::npos ? end : close + 1;
  } else {
    size_t start = i;
    while (i < line->size() && !IsBlank((*line)[i])) ++i;
    name = line->substr(start, i - start);
  }
  *line = line->substr(i);
  return name;
}

std::vector<std::u16string> Split(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      char16_t c = line[i];
      if (c == u'\\') {
        size_t run = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++run;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          // 2n backslashes before a quote are n backslashes and the quote still groups;
          // 2n + 1 are n backslashes and a plain quote.
          argument.append(run / 2, u'\\');
          if (run % 2 == 1) {
            argument += u'"';
            ++i;
          }
        } else {
          argument.append(run, u'\\');
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          argument += u'"';  // "" inside quotes is one plain quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += c;
        ++i;
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

bool ProgramOfProcess(HANDLE handle, std::string* program) {
  ChildState* child = ChildOf(handle);
  if (child == nullptr) return false;
  *program = child->program();
  return true;
}

std::vector<std::u16string> SplitCommandLine(LPCWSTR command_line) {
  if (command_line == nullptr) return {};
  return Split(command_line);
}

}  // namespace host

BOOL CreateProcessW(LPCWSTR application, LPCWSTR command_line, void*, void*, BOOL, DWORD, void*,
                    LPCWSTR, void*, LPPROCESS_INFORMATION info) {
  if (info == nullptr) return host::Fail(ERROR_INVALID_PARAMETER);
  std::u16string_view line = command_line != nullptr ? command_line : u"";
  std::u16string name;
  if (application != nullptr && application[0] != 0) {
    name = application;
  } else {
    name = host::TakeProgramName(&line);
    if (name.empty()) return host::Fail(ERROR_INVALID_PARAMETER);
  }
  std::string program;
  DWORD error = host::FindProgram(name, &program);
  if (error != ERROR_SUCCESS) return host::Fail(error);
  std::shared_ptr<host::ChildState> child;
  error = host::Spawn(program, host::Split(line), &child);
  if (error != ERROR_SUCCESS) return host::Fail(error);
  info->dwProcessId = static_cast<DWORD>(child->pid());
  info->dwThreadId = info->dwProcessId;  // a process's first thread shares its id
  info->hThread = host::RegisterHandle(new host::ThreadObject(child));
  info->hProcess = host::RegisterHandle(new host::ProcessObject(std::move(child)));
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  host::ChildState* child = host::ChildOf(object);
  if (child == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return child->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto* object = host::Lookup<host::ProcessObject>(process, host::ObjectKind::Process);
  if (object == nullptr) return FALSE;
  if (exit_code == nullptr) return host::Fail(ERROR_INVALID_PARAMETER);
  *exit_code = object->child->Ended() ? object->child->ExitCode() : STILL_ACTIVE;
  return TRUE;
}

namespace host {
namespace {

// A web or mail address, as the shell hands it to a browser or mail program.
bool IsAddress(const std::u16string& file) {
  if (file.rfind(u"www.", 0) == 0 || file.rfind(u"mailto:", 0) == 0) return true;
  size_t colon = file.find(u"://");
  if (colon == std::u16string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char16_t c = file[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) return false;
  }
  return true;
}

// Each address handed to the shell is written down as a line of "shell" in the runtime folder,
// so that what a program asked to open can be seen after it (the folder is the user's own).
void RecordAddress(const std::u16string& address) {
  int fd = -1;
  InRuntimeDir([&fd](const std::string& dir) {
    fd = ::open((dir + "/shell").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                0600);
    return fd >= 0;
  });
  if (fd < 0) return;
  std::string line = "open " + modules::Utf8(address) + "\n";
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace
}  // namespace host

BOOL ShellExecuteEx(SHELLEXECUTEINFOW* info) {
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    return host::Fail(ERROR_INVALID_PARAMETER);
  }
  info->hProcess = nullptr;
  auto fail = [info](DWORD error, UINT_PTR code) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(code);
    return host::Fail(error);
  };
  if (info->lpFile == nullptr || info->lpFile[0] == 0) return fail(ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
  std::string program;
  if (host::IsAddress(info->lpFile)) {
    // An address opens in the desktop's browser or mail program where there is a desktop.
    host::RecordAddress(info->lpFile);
    if (!host::DesktopOpensDocuments(info->lpVerb, &program)) return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    std::shared_ptr<host::ChildState> opener;
    if (host::Spawn(program, {info->lpFile}, &opener) != ERROR_SUCCESS) {
      return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
    if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
      info->hProcess = host::RegisterHandle(new host::ProcessObject(std::move(opener)));
    }
    return TRUE;
  }
  DWORD error = host::FindProgram(info->lpFile, &program);
  switch (error) {
    case ERROR_SUCCESS: break;
    case ERROR_FILE_NOT_FOUND: return fail(error, SE_ERR_FNF);
    case ERROR_PATH_NOT_FOUND: return fail(error, SE_ERR_PNF);
    // A document: the desktop's opener (xdg-open) opens it where there is a desktop to show
    // it and the verb is "open"; else there is no association for it.
    case ERROR_BAD_EXE_FORMAT: {
      std::string document;
      std::u16string device;
      if (!host::DesktopOpensDocuments(info->lpVerb, &program) ||
          !host::ToNativePath(info->lpFile, &document) ||
          !host::ToDevicePath(document, &device)) {
        return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
      }
      for (char16_t& c : device) c = c == u'\\' ? u'/' : c;  // the host path, as UTF-16
      std::shared_ptr<host::ChildState> opener;
      error = host::Spawn(program, {device}, &opener);
      if (error != ERROR_SUCCESS) return fail(ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
      info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
      if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
        info->hProcess = host::RegisterHandle(new host::ProcessObject(std::move(opener)));
      }
      return TRUE;
    }
    default: return fail(error, SE_ERR_ACCESSDENIED);
  }
  std::shared_ptr<host::ChildState> child;
  error = host::Spawn(program, host::SplitCommandLine(info->lpParameters), &child);
  if (error != ERROR_SUCCESS) {
    return fail(error, error == ERROR_NOT_ENOUGH_MEMORY ? SE_ERR_OOM : SE_ERR_ACCESSDENIED);
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(42));
  if ((info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0) {
    info->hProcess = host::RegisterHandle(new host::ProcessObject(std::move(child)));
  }
  return TRUE;
}
