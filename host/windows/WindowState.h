// The windows module's own state: the window table, thread queues and timers of this process,
// and the peer layer (runtime folder, sockets, shared files) that reaches other processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/windows/Windows.h"

namespace host {

struct ThreadQueue;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  WNDCLASSW info{};
  int windows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  uint32_t serial = 0;
  std::shared_ptr<WindowClass> window_class;
  std::u16string title;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  WNDPROC procedure = nullptr;
  LONG_PTR user_data = 0;
  // Position (relative to the parent; CW_USEDEFAULT as given) and size from CreateWindowExW.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> extra;
  pid_t thread = 0;
  std::shared_ptr<ThreadQueue> queue;
  uint64_t created = 0;  // creation order, for the front-to-back order of FindWindowW
  int socket = -1;       // top-level windows: where other processes post to
  bool destroying = false;
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  TIMERPROC procedure = nullptr;
  uint64_t due = 0;
  uint64_t order = 0;
};

struct ThreadQueue {
  pid_t thread = 0;
  int wake = -1;  // eventfd: written when another thread posts
  std::mutex lock;  // guards posted (other threads post too)
  std::deque<MSG> posted;
  // Owner thread only:
  bool quit = false;
  int quit_code = 0;
  std::vector<Timer> timers;
  ~ThreadQueue();
};

// Milliseconds on the GetTickCount clock.
uint64_t MonotonicMs();
pid_t CurrentThread();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a thread of this process, or null.
std::shared_ptr<ThreadQueue> QueueOfThread(pid_t thread);
// Adds a message to a queue and wakes its thread;
// false (ERROR_NOT_ENOUGH_QUOTA) when the queue is full.
bool PostToQueue(ThreadQueue& queue, const MSG& msg);
// Kills every timer of a window (on its destruction).
void KillWindowTimers(ThreadQueue& queue, HWND window);

// The live local window behind a handle, or null.
std::shared_ptr<Window> FindLocalWindow(HWND window);
// The live child windows of a window of this process, in creation order.
std::vector<HWND> ChildWindows(HWND parent);
// The top-level windows of a thread with their sockets, for the loop to wait on.
std::vector<std::pair<HWND, int>> ThreadSockets(pid_t thread);
// Runs a window procedure of this thread's window (holding the window alive meanwhile).
LRESULT CallLocalWindow(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam,
                        LPARAM lparam);

// ---- Peers (other processes of the user) ----
// HWND values carry the owning process: pid in the high 32 bits, the window serial below.
HWND MakeHwnd(pid_t pid, uint32_t serial);
pid_t HwndProcess(HWND window);
uint32_t HwndSerial(HWND window);

// The runtime folder, made (0700, owned by the user) on first use; false when it cannot be.
bool RuntimeDir(std::string* dir);
// Opens the socket of a new top-level window and publishes its class and title; -1 on failure.
int PublishWindow(const Window& window);
// Withdraws a top-level window from other processes and closes its socket.
void WithdrawWindow(Window& window);
// Reads what waits on the socket of a top-level window of this thread (a bounded number of
// datagrams): posts go to its queue, sends run its procedure at once.
void DrainWindow(HWND window);

struct PeerWindow {
  HWND hwnd = nullptr;
  pid_t thread = 0;
  std::u16string class_name;
  std::u16string title;
  int64_t stamp = 0;  // publication time, newest first
};
// The published top-level windows of other live processes; stale entries are removed.
std::vector<PeerWindow> ListPeerWindows();
bool PeerAlive(HWND window, PeerWindow* found);
BOOL PostToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Whether a message may cross to another process (no pointers in its parameters).
bool CrossProcessMessage(UINT message);

bool WriteForeground(HWND window);
HWND ReadForeground();

// ASCII case-insensitive equality of two UTF-16 strings.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace host
