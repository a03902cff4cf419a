// The windows module's own state: the window table, thread queues and timers of this process,
// and the peer layer (runtime folder, sockets, shared files) that reaches other processes.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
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
  // Place relative to the parent's client area (top-level windows: the screen).  There is no
  // non-client area: the client rectangle is the window's.
  RECT rect{0, 0, 0, 0};
  uint64_t z = 0;  // among its siblings, the larger in front
  // What is to be painted (client coordinates) and whether WM_ERASEBKGND is due first.
  bool has_update = false;
  bool erase = false;
  bool paint_taken = false;  // WM_PAINT for this update already taken from the queue
  RECT update{0, 0, 0, 0};
  std::vector<unsigned char> extra;
  pid_t thread = 0;
  std::shared_ptr<ThreadQueue> queue;
  uint64_t created = 0;  // creation order, for the front-to-back order of FindWindowW
  int socket = -1;       // top-level windows: where other processes post to
  std::string published;  // top-level windows: the record other processes read, as written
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

// A descriptor the loop waits on beside its own (the desktop window's events, ...).
struct WaitSource {
  int fd = -1;
  void (*ready)(void* context) = nullptr;
  void* context = nullptr;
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
  DWORD last_time = 0;  // of the last message taken, for GetMessageTime
  POINT last_point{0, 0};
  int (*idle)(void* context) = nullptr;
  void* idle_context = nullptr;
  std::vector<WaitSource> sources;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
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
// false (ERROR_NOT_ENOUGH_QUOTA) when the queue is full.  The message is stamped with the
// present time and cursor position unless stamped is set (input keeps its own).
bool PostToQueue(ThreadQueue& queue, const MSG& msg, bool stamped = false);
// The cursor position in screen coordinates: where the stylus last was.
POINT CursorPosition();
void SetCursorPosition(POINT point);
// Kills every timer of a window (on its destruction).
void KillWindowTimers(ThreadQueue& queue, HWND window);

// The live local window behind a handle, or null.
std::shared_ptr<Window> FindLocalWindow(HWND window);
// The live local windows not being destroyed, oldest first.
std::vector<std::shared_ptr<Window>> LocalWindows();
// Those of them that keep accepts, front first (keep runs under the window table's lock: it
// reads the window and calls nothing).
std::vector<std::shared_ptr<Window>> LocalWindowsFront(
    const std::function<bool(const Window&)>& keep);
// Fresh z values: the window comes in front of every sibling.
uint64_t NextZ();

// The screen's work area: below the task bar, above the menu bar.
RECT WorkArea();

// ---- The window tree (WindowTree.cpp) ----
// Fixes the place of a new window from CreateWindowExW's values: CW_USEDEFAULT gives a
// top-level window the work area and a child (0, 0) and no size.
void PlaceNewWindow(Window& window, int x, int y, int width, int height);
// The window's rectangle on the screen; false for a window that is not a live local one.
bool ScreenRectOf(HWND window, RECT* rect);
// Whether the window and every parent of it has WS_VISIBLE.
bool ReallyVisible(const Window& window);
// What a context of the window may draw on: the window's screen rectangle cut by its parents,
// less what lies in front of it (top-level windows and, with WS_CLIPSIBLINGS, siblings in
// front; its children with WS_CLIPCHILDREN).  Empty for a window that is not visible.
void VisibleRegion(HWND window, RECT* bounds, std::vector<RECT>* covered);
// The siblings of a window (the top-level windows of this process for a top-level one),
// front first.
std::vector<std::shared_ptr<Window>> Siblings(const Window& window);
// Adds to what a window and its children must paint: an invalidation reaches the children only
// without WS_CLIPCHILDREN, a part of the screen uncovered (exposed) reaches them all.  And the
// windows behind a rectangle of the screen that a window uncovered (moved, hidden, destroyed).
void AddUpdate(Window& window, const RECT& client, bool erase, bool exposed);
void InvalidateScreenRect(const RECT& screen, const Window* except);
// Blackens the part of the screen rectangle that no visible top-level window covers.
void ClearWindowlessScreen(const RECT& screen);
// The thread's windows with something to paint, parents before children.
std::vector<HWND> WindowsToPaint(pid_t thread);
// Focus, activation and capture forgotten for a window being destroyed; another window of
// the thread becomes active when it was.
void ForgetWindow(const Window& window);
// Activates a window after its creation as visible, or when shown.
void ActivateWindow(HWND window);
// The window's text changed: republished for other processes (written only when its record
// differs from the one they read).
void RepublishWindow(Window& window);
// DefWindowProcW's handling of WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
LRESULT DefaultTextMessage(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam,
                           LPARAM lparam);
// The top-level windows of a thread with their sockets, for the loop to wait on.
std::vector<std::pair<HWND, int>> ThreadSockets(pid_t thread);
// Runs a window procedure of this thread's window (holding the window alive meanwhile).
LRESULT CallLocalWindow(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam,
                        LPARAM lparam);

// ---- Peers (other processes of the user) ----
// HWND values carry the owning process: pid in the high 32 bits, the window serial below.
HWND MakeHwnd(pid_t pid, uint32_t serial);
pid_t HwndProcess(HWND window);
// This process's id, kept after the first call (and taken again in a forked child): window
// lookups compare it on every message and drawing call, where a system call each time costs.
pid_t ThisProcess();
uint32_t HwndSerial(HWND window);

// The runtime folder, made (0700, owned by the user) on first use; false when it cannot be.
// The check is made once per process and folder, again after a file could not be made in it.
bool RuntimeDir(std::string* dir);
// The next RuntimeDir checks (and makes) the folder again.
void ForgetRuntimeDir();
// Runs an operation that makes a file in the runtime folder, again once when it fails for a
// folder that has gone since its check (made again by the check).
template <class Operation>
bool InRuntimeDir(Operation make) {
  std::string dir;
  if (!RuntimeDir(&dir)) return false;
  if (make(dir)) return true;
  if (errno != ENOENT) return false;
  ForgetRuntimeDir();
  return RuntimeDir(&dir) && make(dir);
}
// Reads at most limit bytes of a file (not through a link); "" when it cannot be read.
std::string ReadSmallFile(const std::string& path, size_t limit);
// Writes a file whole or not at all: into a temporary name, then renamed into place.
bool WriteFileAtomically(const std::string& path, const std::string& text);
// Opens the socket of a new top-level window and publishes its class and title; -1 on failure.
int PublishWindow(Window& window);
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
  std::u16string module;  // the device path of its program
  int64_t stamp = 0;  // publication time, newest first
};
// The published top-level windows of other live processes; stale entries are removed.
std::vector<PeerWindow> ListPeerWindows();
bool PeerAlive(HWND window, PeerWindow* found);
// The program's device path that a live process published with its windows; false when it
// published none.
bool PublishedModuleOf(pid_t pid, std::u16string* module);
BOOL PostToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendToPeer(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Whether a message may cross to another process (no pointers in its parameters).
bool CrossProcessMessage(UINT message);

// Asks the window's process to destroy it, or to bring it to the front; both wait for the
// answer.
BOOL DestroyPeerWindow(HWND window);
BOOL ForegroundPeerWindow(HWND window);

bool WriteForeground(HWND window);
HWND ReadForeground();

// ASCII case-insensitive equality of two UTF-16 strings.
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace host
