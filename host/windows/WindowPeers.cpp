// Reaching the windows of other processes of the user, through the runtime folder
// ($PENWICK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/penwick, else /tmp/penwick-UID):
//   w-PID-SERIAL.sock  a datagram socket per top-level window, where messages are posted to it;
//   w-PID-SERIAL.info  its class, title, thread and the owner's start time, for FindWindowW;
//   r-PID-N.sock       the reply socket of a SendMessageW waiting for its answer;
//   messages           the registered message names with their numbers (under a file lock);
//   foreground         the front window;
//   shell              the addresses handed to ShellExecuteEx, one a line (host/modules).
// Files of processes that no longer run are stale and removed when met.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

#include "host/base/HostObject.h"
#include "host/modules/Modules.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

constexpr uint32_t kMagic = 0x534D5750;  // "PWMS"
enum : uint32_t { kPost = 1, kSend = 2, kReply = 3, kDestroy = 4, kForeground = 5 };

// One datagram: a message with its two 64-bit values and nothing else.
struct Datagram {
  uint32_t magic;
  uint32_t kind;
  uint32_t serial;
  uint32_t message;
  uint64_t wparam;
  uint64_t lparam;
  uint64_t cookie;  // matches a reply to its send
};

// Datagrams one look at a window's socket takes at most.
constexpr int kDrainLimit = 256;

// How often a waiting SendMessageW checks that the receiver still lives.
constexpr int kSendCheckMs = 100;

std::string WindowPath(const std::string& dir, pid_t pid, uint32_t serial, const char* ext) {
  return dir + "/w-" + std::to_string(pid) + "-" + std::to_string(serial) + ext;
}

bool MakeAddress(const std::string& path, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace

std::string ReadSmallFile(const std::string& path, size_t limit) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t got;
  // These files are written whole and renamed into place (or made whole by the kernel, as
  // /proc's are), so a read that comes short has reached the end.
  while (text.size() < limit && (got = read(fd, buffer, sizeof(buffer))) > 0) {
    text.append(buffer, static_cast<size_t>(got));
    if (static_cast<size_t>(got) < sizeof(buffer)) break;
  }
  close(fd);
  return text;
}

// Writes a file whole or not at all: into a temporary name, then renamed into place.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
  std::string temporary = path + "." + std::to_string(ThisProcess()) + ".tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    int error = errno;
    unlink(temporary.c_str());
    errno = error;
    return false;
  }
  return true;
}

namespace {

std::string ToHex(const std::u16string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char16_t unit : text) {
    for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(kDigits[(unit >> shift) & 0xF]);
  }
  return hex;
}

bool FromHex(const std::string& hex, std::u16string* text) {
  if (hex.size() % 4 != 0) return false;
  text->clear();
  for (size_t i = 0; i < hex.size(); i += 4) {
    char16_t unit = 0;
    for (size_t j = i; j < i + 4; ++j) {
      char c = hex[j];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      unit = static_cast<char16_t>((unit << 4) | digit);
    }
    text->push_back(unit);
  }
  return true;
}

// The start time of a running process (clock ticks since boot), 0 when it does not run
// (a zombie has ended too).  With the pid it names one process even when pids are reused.
uint64_t ProcessStart(pid_t pid) {
  std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  const char* p = stat.c_str() + close_paren + 1;
  uint64_t start = 0;
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == 0) return 0;
    if (field == 3 && (*p == 'Z' || *p == 'X')) return 0;
    if (field == 22) start = std::strtoull(p, nullptr, 10);
    while (*p != ' ' && *p != 0) ++p;
  }
  return start;
}

uint64_t OwnStart() {
  static const uint64_t start = ProcessStart(ThisProcess());
  return start;
}

struct Info {
  uint64_t start = 0;
  pid_t thread = 0;
  std::u16string class_name;
  std::u16string title;
  std::u16string module;
};

bool ParseInfo(const std::string& text, Info* info) {
  static const std::string kHeader = "penwick-window 1\n";
  if (text.compare(0, kHeader.size(), kHeader) != 0) return false;
  bool have_class = false, have_title = false;
  size_t position = kHeader.size();
  while (position < text.size()) {
    size_t end = text.find('\n', position);
    if (end == std::string::npos) return false;  // cut short
    std::string line = text.substr(position, end - position);
    position = end + 1;
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "start") {
      info->start = std::strtoull(value.c_str(), nullptr, 10);
    } else if (key == "thread") {
      info->thread = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10));
    } else if (key == "class") {
      have_class = FromHex(value, &info->class_name);
    } else if (key == "title") {
      have_title = FromHex(value, &info->title);
    } else if (key == "module") {
      FromHex(value, &info->module);
    }
  }
  return info->start != 0 && have_class && have_title;
}

// Files published by this process, withdrawn at exit so that peers need not meet them stale.
std::mutex& PublishedLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::set<std::string>& Published() {
  static auto* paths = new std::set<std::string>();
  return *paths;
}

void WithdrawAllAtExit() {
  std::lock_guard<std::mutex> guard(PublishedLock());
  for (const std::string& path : Published()) unlink(path.c_str());
}

void RemovePeerFiles(const std::string& dir, pid_t pid, uint32_t serial) {
  unlink(WindowPath(dir, pid, serial, ".info").c_str());
  unlink(WindowPath(dir, pid, serial, ".sock").c_str());
}

bool ReadPeer(const std::string& dir, pid_t pid, uint32_t serial, PeerWindow* peer) {
  std::string path = WindowPath(dir, pid, serial, ".info");
  Info info;
  if (!ParseInfo(ReadSmallFile(path, 16384), &info)) return false;
  if (info.start == 0 || ProcessStart(pid) != info.start) {
    RemovePeerFiles(dir, pid, serial);  // its process has ended
    return false;
  }
  if (peer) {
    struct stat st;
    peer->hwnd = MakeHwnd(pid, serial);
    peer->thread = info.thread;
    peer->class_name = std::move(info.class_name);
    peer->title = std::move(info.title);
    peer->module = std::move(info.module);
    peer->stamp = stat(path.c_str(), &st) == 0
                      ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
                      : 0;
  }
  return true;
}

bool SendDatagram(int socket, const std::string& path, const Datagram& datagram) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, &address, &length)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return sendto(socket, &datagram, sizeof(datagram), MSG_DONTWAIT,
                reinterpret_cast<sockaddr*>(&address), length) == sizeof(datagram);
}

// The last error after a failed send to a peer's socket.
void SetSendError() {
  DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  if (errno == EAGAIN || errno == ENOBUFS) error = ERROR_NOT_ENOUGH_QUOTA;
  SetLastError(error);
}

int NewDatagramSocket() { return socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

std::atomic<uint64_t> g_reply_counter{0};

}  // namespace

namespace {

std::string RuntimeDirPath() {
  const char* override_dir = std::getenv("PENWICK_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (override_dir && *override_dir) return override_dir;
  if (xdg && *xdg) return std::string(xdg) + "/penwick";
  return "/tmp/penwick-" + std::to_string(getuid());
}

// Made when missing; then only a folder of our own that nobody else can write may carry our
// windows' messages.
bool CheckRuntimeDir(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) return false;
    mkdir(dir.c_str(), 0700);
    if (lstat(dir.c_str(), &st) != 0) return false;
  }
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The folder that passed the check, kept for the process: a private folder of ours can be
// changed only by us.  Checked again after a file could not be made in it (it was removed).
struct CheckedDir {
  std::mutex lock;
  std::string path;
};

CheckedDir& Checked() {
  static auto* checked = new CheckedDir();
  return *checked;
}

}  // namespace

void ForgetRuntimeDir() {
  std::lock_guard<std::mutex> guard(Checked().lock);
  Checked().path.clear();
}

bool RuntimeDir(std::string* dir) {
  *dir = RuntimeDirPath();
  CheckedDir& checked = Checked();
  std::lock_guard<std::mutex> guard(checked.lock);
  if (!checked.path.empty() && checked.path == *dir) return true;
  if (!CheckRuntimeDir(*dir)) return false;
  checked.path = *dir;
  return true;
}

bool CrossProcessMessage(UINT message) {
  if (message >= WM_USER) return true;
  switch (message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_COMMAND:
    case WM_HOTKEY: return true;
  }
  return false;  // the others carry pointers (WM_CREATE) or procedures (WM_TIMER)
}

namespace {

// The window's class, title, thread and program, as other processes read them.
std::string InfoOf(const Window& window) {
  std::u16string title = window.title.substr(0, 1023);
  WCHAR module[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
  return "penwick-window 1\nstart " + std::to_string(OwnStart()) + "\nthread " +
         std::to_string(window.thread) + "\nclass " + ToHex(window.window_class->name) +
         "\ntitle " + ToHex(title) + "\nmodule " + ToHex(std::u16string(module, length)) + "\n";
}

}  // namespace

int PublishWindow(Window& window) {
  std::string info = InfoOf(window);
  std::string socket_path, info_path;
  int fd = -1;
  InRuntimeDir([&](const std::string& dir) {
    socket_path = WindowPath(dir, ThisProcess(), window.serial, ".sock");
    info_path = WindowPath(dir, ThisProcess(), window.serial, ".info");
    sockaddr_un address;
    socklen_t length;
    if (!MakeAddress(socket_path, &address, &length)) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd = NewDatagramSocket();
    if (fd < 0) return false;
    // The socket is bound before the window can be found, so a found window can be reached.
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (!bound && errno == EADDRINUSE) {
      unlink(socket_path.c_str());  // left by an ended process that had our pid
      bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    }
    if (bound && WriteFileAtomically(info_path, info)) return true;
    int error = errno;
    close(fd);
    fd = -1;
    if (bound) unlink(socket_path.c_str());
    errno = error;
    return false;
  });
  if (fd < 0) return -1;
  window.published = std::move(info);
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(WithdrawAllAtExit); });
  std::lock_guard<std::mutex> guard(PublishedLock());
  Published().insert(info_path);
  Published().insert(socket_path);
  return fd;
}

void RepublishWindow(Window& window) {
  if (window.socket < 0) return;
  std::string info = InfoOf(window);
  if (info == window.published) return;  // other processes read it as it stands
  if (InRuntimeDir([&](const std::string& dir) {
        return WriteFileAtomically(WindowPath(dir, ThisProcess(), window.serial, ".info"), info);
      })) {
    window.published = std::move(info);
  }
}

void WithdrawWindow(Window& window) {
  std::string dir;
  RuntimeDir(&dir);
  std::string socket_path = WindowPath(dir, ThisProcess(), window.serial, ".sock");
  std::string info_path = WindowPath(dir, ThisProcess(), window.serial, ".info");
  unlink(info_path.c_str());
  unlink(socket_path.c_str());
  {
    std::lock_guard<std::mutex> guard(PublishedLock());
    Published().erase(info_path);
    Published().erase(socket_path);
  }
  int fd = window.socket;
  window.socket = -1;  // only the window's own thread reads it
  close(fd);
}

void DrainWindow(HWND hwnd) {
  // Bounded, so that a peer that never stops sending cannot hold the loop here.
  for (int taken = 0; taken < kDrainLimit; ++taken) {
    auto window = FindLocalWindow(hwnd);
    if (!window || window->socket < 0) return;
    Datagram datagram;
    sockaddr_un from;
    socklen_t from_length = sizeof(from);
    ssize_t got = recvfrom(window->socket, &datagram, sizeof(datagram), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &from_length);
    if (got < 0) return;  // EAGAIN: nothing more waits
    if (got != sizeof(datagram) || datagram.magic != kMagic || datagram.serial != window->serial) {
      continue;  // not ours: dropped
    }
    // A hostile or broken peer may send anything: the same rule as for the sender holds here.
    bool allowed = CrossProcessMessage(datagram.message);
    if (datagram.kind == kPost) {
      if (allowed) {
        PostToQueue(*window->queue, MSG{hwnd, datagram.message, static_cast<WPARAM>(datagram.wparam),
                                        static_cast<LPARAM>(datagram.lparam), 0, {0, 0}});
      }
    } else if (datagram.kind == kSend || datagram.kind == kDestroy ||
               datagram.kind == kForeground) {
      LRESULT result = 0;
      if (datagram.kind == kDestroy) {
        result = DestroyWindow(hwnd);
      } else if (datagram.kind == kForeground) {
        SetActiveWindow(hwnd);
        result = TRUE;
      } else if (allowed) {
        result = CallLocalWindow(window, datagram.message, static_cast<WPARAM>(datagram.wparam),
                                 static_cast<LPARAM>(datagram.lparam));
      }
      if (from_length > offsetof(sockaddr_un, sun_path) &&
          from_length <= static_cast<socklen_t>(sizeof(from))) {
        Datagram reply{kMagic, kReply, datagram.serial, datagram.message, 0,
                       static_cast<uint64_t>(result), datagram.cookie};
        int fd = NewDatagramSocket();
        if (fd >= 0) {
          sendto(fd, &reply, sizeof(reply), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                 from_length);
          close(fd);
        }
      }
    }
  }
}

std::vector<PeerWindow> ListPeerWindows() {
  std::vector<PeerWindow> peers;
  std::string dir;
  if (!RuntimeDir(&dir)) return peers;
  DIR* listing = opendir(dir.c_str());
  if (!listing) return peers;
  std::vector<std::pair<pid_t, uint32_t>> found;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if ((name[0] != 'w' && name[0] != 'r') || name[1] != '-') continue;
    char* end;
    long pid = std::strtol(name + 2, &end, 10);
    if (pid <= 0 || pid > 0x7FFFFFFF || *end != '-') continue;
    if (pid == ThisProcess()) continue;  // this process's windows are in its own table
    if (ProcessStart(static_cast<pid_t>(pid)) == 0) {
      stale.push_back(dir + "/" + name);
      continue;
    }
    unsigned long serial = std::strtoul(end + 1, &end, 10);
    if (name[0] == 'w' && std::strcmp(end, ".info") == 0 && serial != 0 && serial <= 0xFFFFFFFF) {
      found.emplace_back(static_cast<pid_t>(pid), static_cast<uint32_t>(serial));
    }
  }
  closedir(listing);
  for (const std::string& path : stale) unlink(path.c_str());
  for (auto& [pid, serial] : found) {
    PeerWindow peer;
    if (ReadPeer(dir, pid, serial, &peer)) peers.push_back(std::move(peer));
  }
  return peers;
}

bool PeerAlive(HWND window, PeerWindow* found) {
  std::string dir;
  if (!RuntimeDir(&dir)) return false;
  pid_t pid = HwndProcess(window);
  uint32_t serial = HwndSerial(window);
  return pid > 0 && serial != 0 && ReadPeer(dir, pid, serial, found);
}

BOOL PostToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!CrossProcessMessage(message)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  std::string dir;
  if (!RuntimeDir(&dir)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int fd = NewDatagramSocket();
  if (fd < 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  Datagram datagram{kMagic, kPost, HwndSerial(window), message, static_cast<uint64_t>(wparam),
                    static_cast<uint64_t>(lparam), 0};
  bool sent = SendDatagram(fd, WindowPath(dir, HwndProcess(window), HwndSerial(window), ".sock"),
                           datagram);
  if (!sent) SetSendError();
  close(fd);
  return sent ? TRUE : FALSE;
}

namespace {

// Sends a request to a peer's window and waits for the answer, serving what is sent to this
// thread's own windows meanwhile.
LRESULT RequestFromPeer(HWND window, uint32_t kind, UINT message, WPARAM wparam, LPARAM lparam) {
  std::string dir;
  if (!RuntimeDir(&dir)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  uint64_t cookie = ++g_reply_counter;
  std::string reply_path;
  int fd = -1;
  bool bound = InRuntimeDir([&](const std::string& folder) {
    dir = folder;
    reply_path = dir + "/r-" + std::to_string(ThisProcess()) + "-" + std::to_string(cookie) +
                 ".sock";
    sockaddr_un address;
    socklen_t length;
    if (!MakeAddress(reply_path, &address, &length)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (fd < 0) fd = NewDatagramSocket();
    return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  });
  if (!bound) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  Datagram datagram{kMagic, kind, HwndSerial(window), message, static_cast<uint64_t>(wparam),
                    static_cast<uint64_t>(lparam), cookie};
  LRESULT result = 0;
  bool answered = false;
  if (!SendDatagram(fd, WindowPath(dir, HwndProcess(window), HwndSerial(window), ".sock"),
                    datagram)) {
    SetSendError();
  } else {
    while (!answered) {
      // While waiting, messages sent to this thread's own windows still run, so two processes
      // sending to each other do not wait on each other forever.
      std::vector<pollfd> fds{pollfd{fd, POLLIN, 0}};
      auto own = ThreadSockets(CurrentThread());
      for (auto& [hwnd, socket] : own) fds.push_back(pollfd{socket, POLLIN, 0});
      int ready = poll(fds.data(), fds.size(), kSendCheckMs);
      if (ready < 0 && errno != EINTR) break;
      for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) DrainWindow(own[i - 1].first);
      }
      Datagram reply;
      while (recv(fd, &reply, sizeof(reply), MSG_DONTWAIT) == sizeof(reply)) {
        if (reply.magic == kMagic && reply.kind == kReply && reply.cookie == cookie) {
          result = static_cast<LRESULT>(reply.lparam);
          answered = true;
        }
      }
      if (!answered && ready == 0 && !PeerAlive(window, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        break;
      }
    }
  }
  close(fd);
  unlink(reply_path.c_str());
  return result;
}

}  // namespace

LRESULT SendToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!CrossProcessMessage(message)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  return RequestFromPeer(window, kSend, message, wparam, lparam);
}

BOOL DestroyPeerWindow(HWND window) {
  return RequestFromPeer(window, kDestroy, 0, 0, 0) != 0 ? TRUE : FALSE;
}

BOOL ForegroundPeerWindow(HWND window) {
  return RequestFromPeer(window, kForeground, 0, 0, 0) != 0 ? TRUE : FALSE;
}

bool PublishedModuleOf(pid_t pid, std::u16string* module) {
  for (const PeerWindow& peer : ListPeerWindows()) {
    if (HwndProcess(peer.hwnd) == pid && !peer.module.empty()) {
      *module = peer.module;
      return true;
    }
  }
  return false;
}

bool WriteForeground(HWND window) {
  char text[32];
  std::snprintf(text, sizeof(text), "%llx\n",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  return InRuntimeDir(
      [&](const std::string& dir) { return WriteFileAtomically(dir + "/foreground", text); });
}

HWND ReadForeground() {
  std::string dir;
  if (!RuntimeDir(&dir)) return nullptr;
  std::string text = ReadSmallFile(dir + "/foreground", 64);
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 16)));
}

}  // namespace host

namespace {

// Registered message names, folded to lower case, with their numbers; both the shared file
// and this cache only grow, so a number once given stays valid for the process.
std::mutex& MessageLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
std::unordered_map<std::u16string, UINT>& MessageCache() {
  static auto* cache = new std::unordered_map<std::u16string, UINT>();
  return *cache;
}

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

// Looks the name up in the shared table and adds it when missing; 0 when the table is full.
UINT RegisterShared(int fd, const std::u16string& key) {
  std::string text;
  char buffer[8192];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  std::string hex = host::ToHex(key);
  UINT highest = kFirstRegistered - 1;
  size_t line_start = 0;
  while (line_start < text.size()) {
    size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) break;  // a line cut short is not a record
    std::string line = text.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    char* end;
    unsigned long number = std::strtoul(line.c_str(), &end, 16);
    if (end != line.c_str() + space || number < kFirstRegistered || number > kLastRegistered) {
      continue;
    }
    if (line.compare(space + 1, std::string::npos, hex) == 0) return static_cast<UINT>(number);
    highest = std::max<UINT>(highest, static_cast<UINT>(number));
  }
  if (highest >= kLastRegistered) return 0;
  UINT number = highest + 1;
  char prefix[16];
  std::snprintf(prefix, sizeof(prefix), "%04x ", number);
  // A line cut short by a crash is completed by the newline before the new record.
  std::string record = (!text.empty() && text.back() != '\n' ? "\n" : "") + std::string(prefix) +
                       hex + "\n";
  if (lseek(fd, 0, SEEK_END) < 0 ||
      write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
    return 0;
  }
  return number;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key(name);
  if (key.size() > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  std::lock_guard<std::mutex> guard(MessageLock());
  auto& cache = MessageCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  UINT number = 0;
  int fd = -1;
  host::InRuntimeDir([&fd](const std::string& dir) {
    fd = open((dir + "/messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0;
  });
  if (fd >= 0) {
    if (flock(fd, LOCK_EX) == 0) number = RegisterShared(fd, key);
    close(fd);  // also releases the lock
  } else {
    // Without the runtime folder the numbers hold inside this process only.
    number = kFirstRegistered + static_cast<UINT>(cache.size());
    if (number > kLastRegistered) number = 0;
  }
  if (number == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  cache[key] = number;
  return number;
}
