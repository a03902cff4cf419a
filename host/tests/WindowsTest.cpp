// Windows, messages and timers of the host layer, inside one process and between two.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/windows/WindowState.h"

extern char** environ;

namespace {

std::vector<std::pair<HWND, UINT>> g_log;
bool g_expired = false;

LRESULT LogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  g_log.emplace_back(window, message);
  if (message == WM_USER + 7) return static_cast<LRESULT>(wparam * 2);
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Runs the message loop until done() holds, or gives up after limit milliseconds.
template <class Done>
bool PumpUntil(Done done, UINT limit = 5000) {
  g_expired = false;
  UINT_PTR guard =
      SetTimer(nullptr, 0, limit, [](HWND, UINT, UINT_PTR, DWORD) { g_expired = true; });
  MSG msg;
  while (!done() && !g_expired && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  KillTimer(nullptr, guard);
  return done();
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrn-windows-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("PENWICK_RUNTIME_DIR", dir_.c_str(), 1);
    g_log.clear();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  void TearDown() override {
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    for (auto& name : classes_) UnregisterClassW(name.c_str(), nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    unsetenv("PENWICK_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }

  // A class name no other test (or test process) uses.
  std::u16string RegisterClass(const char* tag, WNDPROC procedure = LogProc, int extra = 0) {
    std::string name = std::string("QrnTest_") + ::testing::UnitTest::GetInstance()
                                                     ->current_test_info()
                                                     ->name() +
                       "_" + tag + "_" + std::to_string(getpid());
    std::u16string wide(name.begin(), name.end());
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.cbWndExtra = extra;
    window_class.lpszClassName = wide.c_str();
    EXPECT_NE(RegisterClassW(&window_class), 0);
    classes_.push_back(wide);
    return wide;
  }

  HWND Create(const std::u16string& class_name, const char16_t* title = u"Penwickia",
              DWORD style = 0, HWND parent = nullptr, LPVOID param = nullptr) {
    HWND window = CreateWindowExW(0, class_name.c_str(), title, style, 0, 0, 100, 100, parent,
                                  nullptr, nullptr, param);
    windows_.push_back(window);
    return window;
  }

  // Starts the peer program with arguments; stdout to a pipe when out is not null.
  pid_t Spawn(const std::vector<std::string>& args, int* out = nullptr) {
    std::vector<char*> argv;
    std::string program = QRN_WINDOW_PEER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (out) {
      EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    }
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
      close(pipe_fds[1]);
      *out = pipe_fds[0];
    }
    return pid;
  }

  static int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }

  // Starts the peer program serving a window of the class; returns once the window is there.
  pid_t Serve(const std::u16string& class_name) {
    int out = -1;
    pid_t peer = Spawn({"serve", Narrow(class_name)}, &out);
    char ready[6] = {};
    EXPECT_EQ(read(out, ready, sizeof(ready)), 6);
    close(out);
    return peer;
  }

  // What the peer program sees of the window of a class ("look"), as it wrote it.
  std::string Look(const std::u16string& class_name) {
    int out = -1;
    pid_t peer = Spawn({"look", Narrow(class_name)}, &out);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(out, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    close(out);
    EXPECT_EQ(ExitCode(peer), 0);
    return text;
  }

  // The handle carries the serial above its lowest bit.
  static uint32_t SerialOf(HWND window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)) >> 1;
  }

  // The address of the socket of a top-level window of this process.
  sockaddr_un SocketAddressOf(HWND window) {
    std::string path =
        dir_ + "/w-" + std::to_string(getpid()) + "-" + std::to_string(SerialOf(window)) + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof(address.sun_path)));
    return address;
  }

  // Posts a message to a top-level window of this process through its socket, in the wire
  // form a peer sends: magic "PWMS", kind (1 post), serial, message, wParam, lParam, cookie.
  void PostThroughSocket(HWND window, UINT message) {
    uint32_t serial = SerialOf(window);
    sockaddr_un address = SocketAddressOf(window);
    struct {
      uint32_t magic, kind, serial, message;
      uint64_t wparam, lparam, cookie;
    } wire{0x534D5750, 1, serial, message, 0, 0, 0};
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sendto(fd, &wire, sizeof(wire), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof(address)),
              static_cast<ssize_t>(sizeof(wire)));
    close(fd);
  }

  // The runtime folder's files that belong to a process.
  std::vector<std::string> FilesOf(pid_t pid) {
    std::vector<std::string> names;
    std::string mark = "-" + std::to_string(pid) + "-";
    for (auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::string name = entry.path().filename();
      if (name.find(mark) == 1) names.push_back(name);
    }
    return names;
  }

  std::string dir_;
  std::vector<std::u16string> classes_;
  std::vector<HWND> windows_;
};

TEST_F(WindowsTest, ClassesRegisterOnceAndUnregisterWithoutWindows) {
  std::u16string name = RegisterClass("Cls");
  std::u16string upper = name;
  for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
  WNDCLASSW again{};
  again.lpfnWndProc = LogProc;
  again.lpszClassName = upper.c_str();
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  HWND window = Create(upper);  // class names ignore case
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(UnregisterClassW(name.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_TRUE(UnregisterClassW(name.c_str(), nullptr));
  EXPECT_FALSE(UnregisterClassW(name.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

  EXPECT_EQ(CreateWindowExW(0, name.c_str(), u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  WNDCLASSW nameless{};
  EXPECT_EQ(RegisterClassW(&nameless), 0);
  EXPECT_EQ(RegisterClassW(nullptr), 0);
}

TEST_F(WindowsTest, CreateAndDestroySendTheirMessagesInOrder) {
  static LPVOID seen_param;
  auto proc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_CREATE) {
      seen_param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
      // The window is usable from its first message.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(seen_param));
    }
    return LogProc(window, message, wparam, lparam);
  };
  std::u16string name = RegisterClass("Tree", proc);
  int marker = 0;
  HWND parent = Create(name, u"Penwickia", 0, nullptr, &marker);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(seen_param, &marker);
  EXPECT_EQ(GetWindowLongPtrW(parent, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&marker));
  HWND child = Create(name, u"", WS_CHILD, parent);
  ASSERT_NE(child, nullptr);
  HWND grandchild = Create(name, u"", WS_CHILD, child);
  ASSERT_NE(grandchild, nullptr);

  g_log.clear();
  EXPECT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> expected{
      {parent, WM_DESTROY},       {child, WM_DESTROY},   {grandchild, WM_DESTROY},
      {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(g_log, expected);
  for (HWND window : {parent, child, grandchild}) EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(Create(name, u"", WS_CHILD), nullptr);  // a child needs a parent
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

TEST_F(WindowsTest, RefusingCreationDestroysTheWindow) {
  auto proc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    LogProc(window, message, wparam, lparam);
    return message == WM_CREATE ? -1 : 0;
  };
  std::u16string name = RegisterClass("Refuse", proc);
  EXPECT_EQ(Create(name), nullptr);
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[0].second, WM_CREATE);
  EXPECT_EQ(g_log[1].second, WM_DESTROY);
  EXPECT_EQ(g_log[2].second, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(g_log[0].first));
  EXPECT_TRUE(UnregisterClassW(name.c_str(), nullptr));  // no window of it is left
  classes_.clear();
}

TEST_F(WindowsTest, WindowDataAndSubclassing) {
  static WNDPROC original;
  std::u16string name = RegisterClass("Data", LogProc, 2 * sizeof(LONG_PTR));
  HWND window = Create(name);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 0x1234567890LL), 0);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 5), 0x1234567890LL);
  EXPECT_EQ(SetWindowLongPtrW(window, sizeof(LONG_PTR), -9), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, sizeof(LONG_PTR)), -9);
  EXPECT_EQ(GetWindowLongPtrW(window, 2 * sizeof(LONG_PTR)), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  EXPECT_EQ(GetWindowLongPtrW(window, -100), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // A subclass sees every message first and hands the rest to the class's procedure.
  auto subclass = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_USER + 1) return 42;
    return CallWindowProcW(original, window, message, wparam, lparam);
  };
  original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+subclass)));
  EXPECT_EQ(original, &LogProc);
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 21, 0), 42);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(+subclass));

  DestroyWindow(window);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 1), 0);
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 1, 0), 0);
  EXPECT_EQ(SendMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0), 0);
}

TEST_F(WindowsTest, SendCallsAtOncePostWaitsForTheLoop) {
  std::u16string name = RegisterClass("Loop");
  HWND window = Create(name);
  HWND other = Create(name);
  g_log.clear();
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 4, 0), 8);
  ASSERT_EQ(g_log.size(), 1u);

  DWORD before = GetTickCount();
  EXPECT_TRUE(PostMessageW(window, WM_USER + 2, 10, 20));
  EXPECT_TRUE(PostMessageW(other, WM_USER + 3, 11, 21));
  EXPECT_TRUE(PostMessageW(nullptr, WM_APP, 12, 22));  // to the thread itself
  EXPECT_EQ(g_log.size(), 1u);

  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, other, 0, 0, PM_NOREMOVE));  // window filter
  EXPECT_EQ(msg.message, WM_USER + 3u);
  EXPECT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread only
  EXPECT_EQ(msg.message, WM_APP);
  EXPECT_EQ(msg.wParam, 12u);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_REMOVE));  // range
  EXPECT_EQ(msg.hwnd, other);
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, WM_USER + 2u);
  EXPECT_EQ(msg.lParam, 20);
  EXPECT_LE(msg.time - before, GetTickCount() - before);  // stamped on the GetTickCount clock
  EXPECT_EQ(g_log.size(), 1u);
  DispatchMessageW(&msg);
  ASSERT_EQ(g_log.size(), 2u);
  EXPECT_EQ(g_log[1], std::make_pair(window, WM_USER + 2u));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  // Quit comes after what was posted before it, and ends GetMessageW with its code.
  PostMessageW(window, WM_USER + 4, 0, 0);
  PostQuitMessage(3);
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 4u);
  EXPECT_EQ(GetMessageW(&msg, nullptr, WM_USER, WM_USER), FALSE);  // whatever the filter
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  EXPECT_EQ(GetMessageW(&msg, reinterpret_cast<HWND>(0x99), 0, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(other);
  EXPECT_FALSE(PostMessageW(other, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, CloseDestroysThroughTheDefaultProcedure) {
  std::u16string name = RegisterClass("Close");
  HWND window = Create(name);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
}

TEST_F(WindowsTest, TranslateGivesTheCharacterOfAKeyNext) {
  std::u16string name = RegisterClass("Keys");
  HWND window = Create(name);
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(window, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_TRUE(TranslateMessage(&msg));
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, 13u);
  EXPECT_EQ(msg.hwnd, window);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);
  EXPECT_FALSE(TranslateMessage(&msg));
}

std::vector<std::pair<UINT_PTR, DWORD>> g_fired;

void OnceProc(HWND, UINT message, UINT_PTR id, DWORD time) {
  EXPECT_EQ(message, WM_TIMER);
  g_fired.emplace_back(id, time);
  KillTimer(nullptr, id);
}

TEST_F(WindowsTest, ThreadTimersFireByDueTimeAndKilledOnesNever) {
  g_fired.clear();
  UINT_PTR late = 0, killed = 0, early = 0, middle = 0;
  DWORD start = 0;
  // The due times keep the intervals' order when the four calls come within 50 ms of each
  // other; a machine stalled in between sets them again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    start = GetTickCount();
    late = SetTimer(nullptr, 0, 110, OnceProc);
    killed = SetTimer(nullptr, 0, 5, OnceProc);
    early = SetTimer(nullptr, 0, 10, OnceProc);
    middle = SetTimer(nullptr, 0, 60, OnceProc);
    if (GetTickCount() - start < 40) break;
    for (UINT_PTR id : {late, killed, early, middle}) KillTimer(nullptr, id);
  }
  for (UINT_PTR id : {late, killed, early, middle}) EXPECT_NE(id, 0u);
  EXPECT_NE(late, early);
  EXPECT_NE(early, middle);
  EXPECT_TRUE(KillTimer(nullptr, killed));
  EXPECT_FALSE(KillTimer(nullptr, killed));
  ASSERT_TRUE(PumpUntil([] { return g_fired.size() >= 3; }));
  std::vector<UINT_PTR> order;
  for (auto& [id, time] : g_fired) order.push_back(id);
  EXPECT_EQ(order, (std::vector<UINT_PTR>{early, middle, late}));
  EXPECT_GE(g_fired.back().second - start, 110u);  // not before it was due
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  // Setting a window-less timer again by its id replaces it.
  UINT_PTR first = SetTimer(nullptr, 0, 10000, OnceProc);
  EXPECT_EQ(SetTimer(nullptr, first, 10, OnceProc), first);
  g_fired.clear();
  ASSERT_TRUE(PumpUntil([] { return !g_fired.empty(); }));
  EXPECT_EQ(g_fired[0].first, first);
}

TEST_F(WindowsTest, WindowTimersPostUntilKilledAndDieWithTheWindow) {
  static int ticks;
  ticks = 0;
  auto proc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_TIMER && wparam == 77) ++ticks;
    return DefWindowProcW(window, message, wparam, lparam);
  };
  std::u16string name = RegisterClass("Timer", proc);
  HWND window = Create(name);
  EXPECT_NE(SetTimer(window, 77, 10, nullptr), 0u);
  EXPECT_NE(SetTimer(window, 78, 10, nullptr), 0u);
  ASSERT_TRUE(PumpUntil([] { return ticks >= 2; }));  // it repeats
  EXPECT_TRUE(KillTimer(window, 77));
  EXPECT_FALSE(KillTimer(window, 77));
  int after_kill = ticks;
  DestroyWindow(window);
  EXPECT_FALSE(KillTimer(window, 78));  // went with its window
  EXPECT_EQ(ticks, after_kill);
  EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowsTest, DispatchCallsOnlyTheProcedureTheTimerWasSetWith) {
  g_fired.clear();
  UINT_PTR id = SetTimer(nullptr, 0, 10000, OnceProc);
  // A forged WM_TIMER naming some other address is not called through.
  MSG forged{nullptr, WM_TIMER, id, 0x12345678, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&forged), 0);
  MSG real{nullptr, WM_TIMER, id, reinterpret_cast<LPARAM>(&OnceProc), 0, {0, 0}};
  DispatchMessageW(&real);
  EXPECT_EQ(g_fired.size(), 1u);
  DispatchMessageW(&real);  // the procedure killed it
  EXPECT_EQ(g_fired.size(), 1u);
}

// The process id that window lookups keep is taken again in a forked child: there the
// parent's windows are another process's, and the child's own id is the one reported.
TEST_F(WindowsTest, AForkedChildKnowsItsOwnProcess) {
  std::u16string name = RegisterClass("Forked");
  HWND window = Create(name);
  DWORD parent = 0;
  GetWindowThreadProcessId(window, &parent);
  ASSERT_EQ(parent, static_cast<DWORD>(getpid()));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent's window is not this process's: no local window answers for it.
    bool own = host::ThisProcess() == getpid();
    bool foreign = host::FindLocalWindow(window) == nullptr;
    _exit(own && foreign ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(WindowsTest, PostsFromAnotherThreadWakeTheLoop) {
  std::u16string name = RegisterClass("Thread");
  HWND window = Create(name);
  DWORD thread_id = GetWindowThreadProcessId(window, nullptr);
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  EXPECT_EQ(process_id, static_cast<DWORD>(getpid()));
  std::thread poster([&] {
    PostMessageW(window, WM_USER + 5, 1, 2);
    PostThreadMessageW(thread_id, WM_USER + 6, 3, 4);
  });
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 5u);
  EXPECT_EQ(msg.hwnd, window);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 6u);
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.lParam, 4);
  poster.join();
  EXPECT_FALSE(PostThreadMessageW(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowsTest, RegisteredMessagesHaveOneNumberPerName) {
  UINT open = RegisterWindowMessageW(u"kWinMsgOpenFile");
  EXPECT_GE(open, 0xC000u);
  EXPECT_LE(open, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"KWINMSGOPENFILE"), open);
  UINT other = RegisterWindowMessageW(u"kWinMsgSomethingElse");
  EXPECT_NE(other, open);
  EXPECT_GE(other, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
}

TEST_F(WindowsTest, FindWindowMatchesTopLevelWindowsByClassAndTitle) {
  std::u16string name = RegisterClass("Find");
  HWND main_window = Create(name, u"Penwickia");
  HWND child = Create(name, u"Child", WS_CHILD, main_window);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(FindWindowW(name.c_str(), nullptr), main_window);
  EXPECT_EQ(FindWindowW(name.c_str(), u"PENWICKIA"), main_window);
  EXPECT_EQ(FindWindowW(name.c_str(), u"Child"), nullptr);  // children are not searched
  EXPECT_EQ(FindWindowW(nullptr, u"Penwickia"), main_window);
  std::u16string missing = name + u"x";
  EXPECT_EQ(FindWindowW(missing.c_str(), nullptr), nullptr);

  EXPECT_TRUE(SetForegroundWindow(child));  // brings its top-level window to the front
  EXPECT_EQ(GetForegroundWindow(), main_window);
  HWND second = Create(name, u"Penwickia");
  EXPECT_TRUE(BringWindowToTop(second));
  EXPECT_EQ(GetForegroundWindow(), second);
  EXPECT_TRUE(SetForegroundWindow(main_window));
  EXPECT_EQ(FindWindowW(name.c_str(), nullptr), main_window);  // the front window first
  DestroyWindow(main_window);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(FindWindowW(name.c_str(), nullptr), second);
  EXPECT_FALSE(SetForegroundWindow(main_window));
}

// Messages of the hand-over between the two processes, as the running instance sees them.
UINT g_handover;
std::vector<std::pair<WPARAM, LPARAM>> g_handed;

LRESULT HandoverProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_handover && g_handover != 0) {
    g_handed.emplace_back(wparam, lparam);
    // A sent message runs inside GetMessageW, which returns only for a posted one.
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return static_cast<LRESULT>(wparam + 1);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(WindowsTest, SecondProcessFindsTheFirstAndHandsOverThroughARegisteredMessage) {
  std::u16string name = RegisterClass("Handover", HandoverProc);
  HWND window = Create(name);
  ASSERT_NE(window, nullptr);
  g_handover = RegisterWindowMessageW(u"kWinMsgOpenFile");
  // "post" also brings the window to the front; "send" waits for our answer, the value + 1.
  for (const char* mode : {"post", "send"}) {
    SCOPED_TRACE(mode);
    g_handed.clear();
    pid_t peer = Spawn({mode, Narrow(name), "kWinMsgOpenFile", "123456789abcdef0"});
    ASSERT_TRUE(PumpUntil([] { return !g_handed.empty(); }));
    EXPECT_EQ(ExitCode(peer), 0);
    EXPECT_EQ(g_handed[0].first, 0x123456789abcdef0u);
    EXPECT_EQ(g_handed[0].second, static_cast<LPARAM>(~0x123456789abcdef0ull));
  }
  EXPECT_EQ(GetForegroundWindow(), window);
}

TEST_F(WindowsTest, WindowsOfAnotherProcessAreReachedAndForgottenWhenItEnds) {
  std::u16string name = RegisterClass("Peer");
  for (bool kill_it : {false, true}) {
    SCOPED_TRACE(kill_it ? "killed" : "closed");
    pid_t peer = Serve(name);
    HWND remote = FindWindowW(name.c_str(), u"Penwickia");
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(IsWindow(remote));
    DWORD process_id = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote, &process_id), 0u);
    EXPECT_EQ(process_id, static_cast<DWORD>(peer));
    EXPECT_FALSE(PostMessageW(remote, WM_CREATE, 0, 0));  // would carry a pointer
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    if (kill_it) {
      kill(peer, SIGKILL);
      ExitCode(peer);
      EXPECT_FALSE(FilesOf(peer).empty());  // left behind...
      EXPECT_FALSE(DestroyWindow(remote));
    } else {
      // Destroyed by its own process, which then ends its loop.
      EXPECT_TRUE(DestroyWindow(remote));
      EXPECT_EQ(ExitCode(peer), 0);
    }
    EXPECT_EQ(FindWindowW(name.c_str(), nullptr), nullptr);
    EXPECT_FALSE(IsWindow(remote));
    EXPECT_FALSE(PostMessageW(remote, WM_USER, 0, 0));
    EXPECT_TRUE(FilesOf(peer).empty());  // ...and cleared away when met
  }
}

std::string HexUnits(const std::u16string& text) {
  std::string hex;
  for (char16_t unit : text) {
    char digits[8];
    snprintf(digits, sizeof(digits), "%04x", static_cast<unsigned>(unit));
    hex += digits;
  }
  return hex;
}

TEST_F(WindowsTest, AnotherProcessSeesTheWindowItsTitleAndTheFrontAsTheyChange) {
  std::u16string name = RegisterClass("Look");
  HWND window = Create(name, u"Penwickia", WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  WCHAR program[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::string thread = std::to_string(GetWindowThreadProcessId(window, nullptr));
  auto seen = [&](const std::u16string& title, const char* front) {
    return HexUnits(title) + " " + HexUnits(program) + " " + thread + " " + front + "\n";
  };
  EXPECT_EQ(Look(name), seen(u"Penwickia", "front"));

  // The record is written again only when what it says changes.
  uint32_t serial = SerialOf(window);
  std::string info =
      dir_ + "/w-" + std::to_string(getpid()) + "-" + std::to_string(serial) + ".info";
  struct stat before {}, after {};
  ASSERT_EQ(stat(info.c_str(), &before), 0);
  ASSERT_TRUE(SetWindowTextW(window, u"Penwickia"));
  ASSERT_EQ(stat(info.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_TRUE(SetWindowTextW(window, u"Penwickia - Letter"));
  ASSERT_EQ(stat(info.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Look(name), seen(u"Penwickia - Letter", "front"));

  // Another window comes in front, and the first goes back there.
  std::u16string other_name = RegisterClass("LookOther");
  HWND other = Create(other_name, u"Other", WS_VISIBLE);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Look(name), seen(u"Penwickia - Letter", "behind"));
  EXPECT_EQ(Look(other_name), seen(u"Other", "front"));
  ASSERT_TRUE(SetForegroundWindow(window));
  EXPECT_EQ(Look(name), seen(u"Penwickia - Letter", "front"));
  // Nothing half-written is left beside the records.
  std::vector<std::string> names, temporary;
  for (auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename());
    if (entry.path().extension() == ".tmp") temporary.push_back(names.back());
  }
  EXPECT_GE(names.size(), 5u);  // two windows' records and sockets, the foreground
  EXPECT_EQ(temporary, std::vector<std::string>{});
}

TEST_F(WindowsTest, ARuntimeFolderRemovedWhileWindowsLiveIsMadeAgainForTheNext) {
  std::u16string name = RegisterClass("Removed");
  ASSERT_NE(Create(name, u"First"), nullptr);
  ASSERT_NE(RegisterWindowMessageW(u"QrnTestRemovedFolderFirst"), 0u);
  std::filesystem::remove_all(dir_);
  std::u16string next = RegisterClass("RemovedNext");
  HWND window = Create(next, u"Second");
  ASSERT_NE(window, nullptr);
  struct stat st {};
  ASSERT_EQ(lstat(dir_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Reached from another process, and registered messages are shared through the folder again.
  pid_t peer = Serve(name);
  HWND remote = FindWindowW(name.c_str(), u"Penwickia");
  ASSERT_NE(remote, nullptr);
  EXPECT_TRUE(DestroyWindow(remote));
  EXPECT_EQ(ExitCode(peer), 0);
  EXPECT_NE(FindWindowW(next.c_str(), u"Second"), nullptr);
  ASSERT_NE(RegisterWindowMessageW(u"QrnTestRemovedFolderSecond"), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/messages"));
}

// Each window of a thread gets what is sent to its own socket, whichever of them has mail.
TEST_F(WindowsTest, DatagramsReachEachWindowOfTheThread) {
  std::u16string name = RegisterClass("Mail");
  std::vector<HWND> windows;
  for (int i = 0; i < 3; ++i) {
    windows.push_back(Create(name, u"Mail"));
    ASSERT_NE(windows.back(), nullptr);
  }
  const std::vector<std::vector<int>> rounds = {{2}, {1}, {0}, {2, 0}, {0, 1, 2}};
  for (const std::vector<int>& round : rounds) {
    std::vector<std::pair<HWND, UINT>> expected, got;
    for (int i : round) {
      PostThroughSocket(windows[i], WM_USER + 20 + i);
      expected.emplace_back(windows[i], WM_USER + 20 + i);
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) got.emplace_back(msg.hwnd, msg.message);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }
}

// An ended process that had our pid may have left a window's files under the name the next
// window takes: the new window replaces them and is reached and found.
TEST_F(WindowsTest, ANewWindowReplacesFilesLeftUnderItsName) {
  std::u16string name = RegisterClass("Left");
  HWND first = Create(name, u"First");
  ASSERT_NE(first, nullptr);
  uint32_t serial = SerialOf(first);
  ASSERT_TRUE(DestroyWindow(first));
  std::string base = dir_ + "/w-" + std::to_string(getpid()) + "-" + std::to_string(serial + 1);
  std::ofstream(base + ".sock") << "left";
  std::ofstream(base + ".info") << "penwick-window 1\nstart 1\nthread 1\nclass 0041\ntitle \n";
  HWND window = Create(name, u"Second");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(SerialOf(window), serial + 1);
  std::string seen = Look(name);
  EXPECT_EQ(seen.substr(0, seen.find(' ')), "005300650063006f006e0064");  // "Second"
  PostThroughSocket(window, WM_USER + 5);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
}

TEST_F(WindowsTest, AFullQueueRefusesPosts) {
  int posted = 0;
  while (PostMessageW(nullptr, WM_USER, posted, 0) && posted < 20000) ++posted;
  EXPECT_EQ(posted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);  // the first in is the first out
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER, 0, 0));
}

TEST_F(WindowsTest, BrokenAndForbiddenDatagramsFromPeersAreDropped) {
  std::u16string name = RegisterClass("Datagram");
  HWND window = Create(name);
  ASSERT_NE(window, nullptr);
  uint32_t serial = SerialOf(window);
  sockaddr_un address = SocketAddressOf(window);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The wire form: magic "PWMS", kind (1 post), window serial, message, wParam, lParam, cookie.
  struct Wire {
    uint32_t magic, kind, serial, message;
    uint64_t wparam, lparam, cookie;
  };
  auto send_raw = [&](const void* data, size_t size) {
    EXPECT_EQ(sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof(address)),
              static_cast<ssize_t>(size));
  };
  send_raw("short", 5);
  Wire wrong_window{0x534D5750, 1, serial + 1, WM_USER, 1, 1, 0};
  send_raw(&wrong_window, sizeof(wrong_window));
  Wire timer{0x534D5750, 1, serial, WM_TIMER, 1, 0x12345678, 0};  // would name a procedure
  send_raw(&timer, sizeof(timer));
  Wire create{0x534D5750, 1, serial, WM_CREATE, 0, 0x12345678, 0};  // would carry a pointer
  send_raw(&create, sizeof(create));
  Wire good{0x534D5750, 1, serial, WM_USER + 9, 5, static_cast<uint64_t>(-6), 0};
  send_raw(&good, sizeof(good));
  close(fd);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, WM_USER + 9u);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(msg.lParam, -6);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowsTest, AWindowFileOfAReusedProcessIdIsStale) {
  std::u16string name = RegisterClass("Stale");
  // A live process (our parent) with a start time that is not its own: the window's owner
  // ended and its pid went to another process.
  pid_t other = getppid();
  std::string hex;
  for (char16_t c : name) {
    char unit[5];
    snprintf(unit, sizeof(unit), "%04x", c);
    hex += unit;
  }
  std::string base = dir_ + "/w-" + std::to_string(other) + "-1";
  std::ofstream(base + ".info") << "penwick-window 1\nstart 1\nthread 1\nclass " << hex
                                << "\ntitle \n";
  std::ofstream(base + ".sock") << "";
  EXPECT_EQ(FindWindowW(name.c_str(), nullptr), nullptr);
  EXPECT_FALSE(std::filesystem::exists(base + ".info"));
  EXPECT_FALSE(std::filesystem::exists(base + ".sock"));
}

}  // namespace

TEST_F(WindowsTest, QueuedMessagesCarryTheirTimeAndPoint) {
  std::u16string name = RegisterClass("Stamp");
  HWND window = Create(name);
  ASSERT_NE(window, nullptr);
  // Input keeps the time and point it was made with, and moves the cursor there.
  ASSERT_TRUE(host::PostInputMessage(window, WM_KEYDOWN, VK_RETURN, 0x001C0001, 12345,
                                     POINT{30, 40}));
  DWORD before = GetTickCount();
  ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 2));
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(msg.time, 12345u);
  EXPECT_EQ(msg.pt.x, 30);
  EXPECT_EQ(msg.pt.y, 40);
  EXPECT_EQ(GetMessageTime(), 12345);
  EXPECT_EQ(GetMessagePos(), (40u << 16) | 30u);
  // A posted message is stamped with the present time and where the cursor is.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_GE(msg.time, before);
  EXPECT_LE(msg.time, GetTickCount());
  EXPECT_EQ(msg.pt.x, 30);
  EXPECT_EQ(msg.pt.y, 40);
  POINT cursor;
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor.x, 30);
  EXPECT_EQ(GetMessageTime(), static_cast<LONG>(msg.time));
  // Negative coordinates survive the 16-bit packing.
  ASSERT_TRUE(host::PostInputMessage(window, WM_USER, 0, 0, 7, POINT{-2, 5}));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<short>(GetMessagePos() & 0xFFFF), -2);
  EXPECT_FALSE(host::PostInputMessage(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0, 0, {}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

namespace {

struct IdleScript {
  HWND window = nullptr;
  int calls = 0;
  int posted = 0;
};

int PlayNextWhenIdle(void* context) {
  auto* script = static_cast<IdleScript*>(context);
  script->calls++;
  if (script->posted < 3) {
    // Each event is played only once the program has handled the one before.
    PostMessageW(script->window, WM_USER + 1, script->posted++, 0);
    return -1;
  }
  if (script->posted == 3) {
    script->posted++;
    return 20;  // wake again soon without anything posted, then quit
  }
  PostQuitMessage(5);
  return -1;
}

}  // namespace

TEST_F(WindowsTest, TheIdleHookRunsWhenTheQueueIsEmptyAndItsPostsComeFirst) {
  std::u16string name = RegisterClass("Idle");
  HWND window = Create(name);
  ASSERT_NE(window, nullptr);
  IdleScript script{window};
  host::SetIdleHook(PlayNextWhenIdle, &script);
  PostMessageW(window, WM_USER + 2, 0, 0);
  g_log.clear();
  MSG msg;
  std::vector<std::pair<UINT, WPARAM>> seen;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    seen.emplace_back(msg.message, msg.wParam);
    // The hook never runs while something is queued.
    EXPECT_EQ(script.calls, static_cast<int>(seen.size()) - 1);
  }
  host::SetIdleHook(nullptr, nullptr);
  EXPECT_EQ(msg.wParam, 5u);
  std::vector<std::pair<UINT, WPARAM>> expected{
      {WM_USER + 2, 0}, {WM_USER + 1, 0}, {WM_USER + 1, 1}, {WM_USER + 1, 2}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(script.calls, 5);
}

TEST_F(WindowsTest, AWaitSourceWakesTheLoopOnItsThread) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  static pid_t ran_on;
  static int reads;
  ran_on = 0;
  reads = 0;
  static int read_fd;
  read_fd = fds[0];
  host::AddWaitSource(fds[0], [](void*) {
    char byte;
    while (read(read_fd, &byte, 1) == 1) reads++;
    ran_on = gettid();
    PostQuitMessage(3);
  }, nullptr);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(write(fds[1], "x", 1), 1);
  });
  MSG msg;
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  writer.join();
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(ran_on, gettid());
  host::RemoveWaitSource(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

namespace {

// Reads one line from a peer's output, waiting at most limit milliseconds; "" on failure.
std::string ReadLine(int fd, int limit = 10000) {
  std::string line;
  char c;
  while (true) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, limit) <= 0 || read(fd, &c, 1) != 1) return "";
    if (c == '\n') return line;
    line.push_back(c);
  }
}

BOOL CollectWindows(HWND window, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(window);
  return TRUE;
}

}  // namespace

TEST_F(WindowsTest, ASecondStartFindsTheFirstAndHandsOverAValueWhileItIsInAModalLoop) {
  std::u16string name = RegisterClass("Instance");
  int first_out = -1;
  pid_t first = Spawn({"instance", Narrow(name), "0"}, &first_out);
  ASSERT_EQ(ReadLine(first_out), "ready");

  // What the second start sees of the first: its window, process, program and title.
  std::vector<HWND> all;
  ASSERT_TRUE(EnumWindows(CollectWindows, reinterpret_cast<LPARAM>(&all)));
  HWND running = FindWindowW(name.c_str(), nullptr);
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(std::count(all.begin(), all.end(), running), 1);
  DWORD process = 0;
  GetWindowThreadProcessId(running, &process);
  EXPECT_EQ(process, static_cast<DWORD>(first));
  WCHAR text[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(process)), text,
                               MAX_PATH),
            0u);
  // The path it gives itself: its name in the program folder, as the device writes paths.
  EXPECT_EQ(std::u16string(text),
            host::DevicePath(host::ProgramFolder() + "/host_window_peer") + u".exe");
  EXPECT_EQ(GetWindowTextW(running, text, 100), 9);
  EXPECT_EQ(std::u16string(text), u"Penwickia");
  EXPECT_EQ(GetWindowTextLengthW(running), 9);

  // The first shows a modal loop; the second start's blocking send is answered from inside it.
  ASSERT_TRUE(PostMessageW(running, WM_USER + 2, 0, 0));
  ASSERT_EQ(ReadLine(first_out), "modal");
  pid_t second = Spawn({"instance", Narrow(name), "41"});
  EXPECT_EQ(ExitCode(second), 0);  // found it, brought it forward, got 3 * 41 + 1 back
  EXPECT_EQ(ReadLine(first_out), "got 41");
  EXPECT_EQ(GetForegroundWindow(), running);
  // A send from this process too, while the modal loop still runs.
  UINT open_file = RegisterWindowMessageW(u"kWinMsgOpenFile");
  EXPECT_EQ(SendMessageW(running, open_file, 5, 0), 16);
  EXPECT_EQ(ReadLine(first_out), "got 5");
  ASSERT_TRUE(PostMessageW(running, WM_USER + 3, 0, 0));
  EXPECT_EQ(ReadLine(first_out), "modal done");

  // Destroyed from here, the window ends the first's loop.
  EXPECT_TRUE(DestroyWindow(running));
  EXPECT_EQ(ExitCode(first), 0);
  close(first_out);
  EXPECT_FALSE(IsWindow(running));
}
