// Thread message queues, the message loop and timers.  Nothing runs on a thread of its own:
// waiting is a poll() over the queue's eventfd and the thread's window sockets, bounded by the
// next timer's due time, inside GetMessageW.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <unordered_map>

#include "host/graphics/Gdi.h"
#include "host/desktop/DeviceLoop.h"
#include "host/input/DeviceInput.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// The platform's limit of posted messages per queue; also a bound against a flooding peer.
constexpr size_t kMaxPosted = 10000;

struct QueueTable {
  std::mutex lock;
  std::unordered_map<pid_t, std::weak_ptr<ThreadQueue>> queues;
};

QueueTable& Queues() {
  static auto* table = new QueueTable();
  return *table;
}

// Holds the thread's queue and takes it out of the table when the thread ends.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard<std::mutex> guard(Queues().lock);
    Queues().queues.erase(queue->thread);
  }
};

thread_local QueueHolder t_holder;

std::atomic<uint32_t> g_next_timer_id{1};
std::atomic<uint64_t> g_timer_order{0};

bool Matches(const MSG& msg, HWND filter, UINT low, UINT high) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (msg.hwnd != nullptr) return false;
  } else if (filter != nullptr && msg.hwnd != filter) {
    return false;
  }
  return (low == 0 && high == 0) || (msg.message >= low && msg.message <= high);
}

void DrainSockets() {
  std::vector<std::pair<HWND, int>> sockets = ThreadSockets(CurrentThread());
  if (sockets.empty()) return;
  // One look at every socket; only those with something waiting are read.
  std::vector<pollfd> fds;
  fds.reserve(sockets.size());
  for (auto& [hwnd, socket] : sockets) fds.push_back(pollfd{socket, POLLIN, 0});
  int ready = poll(fds.data(), fds.size(), 0);
  if (ready == 0) return;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (ready < 0 || fds[i].revents != 0) DrainWindow(sockets[i].first);
  }
}

// Takes (or, without remove, copies) the next message that passes the filter.
bool Fetch(ThreadQueue& queue, MSG* msg, HWND filter, UINT low, UINT high, bool remove) {
  DrainSockets();
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
      if (!Matches(*it, filter, low, high)) continue;
      *msg = *it;
      if (remove) {
        queue.posted.erase(it);
        KeyMessageTaken(*msg);  // GetKeyState follows the keys the program has read
      }
      return true;
    }
  }
  uint64_t now = MonotonicMs();
  if (queue.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0,
               static_cast<DWORD>(now), CursorPosition()};
    if (remove) queue.quit = false;
    return true;
  }
  // A window with something to paint.  Taken once per update: a loop that takes WM_PAINT
  // without painting does not get it again until more is invalidated.
  for (HWND paint : WindowsToPaint(queue.thread)) {
    if (!Matches(MSG{paint, WM_PAINT, 0, 0, 0, {0, 0}}, filter, low, high)) continue;
    *msg = MSG{paint, WM_PAINT, 0, 0, static_cast<DWORD>(now), CursorPosition()};
    if (remove) {
      if (auto window = FindLocalWindow(paint)) window->paint_taken = true;
    }
    return true;
  }
  Timer* next = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.due > now) continue;
    if (!Matches(MSG{timer.window, WM_TIMER, 0, 0, 0, {0, 0}}, filter, low, high)) continue;
    if (next == nullptr || timer.due < next->due ||
        (timer.due == next->due && timer.order < next->order)) {
      next = &timer;
    }
  }
  if (next == nullptr) return false;
  *msg = MSG{next->window, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->procedure),
             static_cast<DWORD>(now), CursorPosition()};
  if (remove) next->due = now + next->interval;
  return true;
}

// Sleeps until something may have arrived: a post from another thread or process, or the
// due time of the next timer that passes the filter.
void Wait(ThreadQueue& queue, HWND filter, UINT low, UINT high, int limit) {
  int timeout = limit;
  uint64_t now = MonotonicMs();
  for (const Timer& timer : queue.timers) {
    if (!Matches(MSG{timer.window, WM_TIMER, 0, 0, 0, {0, 0}}, filter, low, high)) continue;
    uint64_t wait = timer.due > now ? timer.due - now : 0;
    if (timeout < 0 || wait < static_cast<uint64_t>(timeout)) {
      timeout = static_cast<int>(std::min<uint64_t>(wait, 0x7FFFFFFF));
    }
  }
  std::vector<pollfd> fds;
  fds.push_back(pollfd{queue.wake, POLLIN, 0});
  std::vector<WaitSource> sources = queue.sources;  // a ready call may change the list
  for (const WaitSource& source : sources) fds.push_back(pollfd{source.fd, POLLIN, 0});
  for (auto& [hwnd, socket] : ThreadSockets(queue.thread)) fds.push_back(pollfd{socket, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeout) <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t count;
    if (read(queue.wake, &count, sizeof(count)) < 0 && errno != EAGAIN) {
      // Nothing to do: the queue is checked again whatever happened.
    }
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    if ((fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    bool still = std::any_of(queue.sources.begin(), queue.sources.end(),
                             [&](const WaitSource& s) { return s.fd == sources[i].fd; });
    if (still) sources[i].ready(sources[i].context);
  }
}

POINT g_cursor{0, 0};
std::mutex g_cursor_lock;

// The message functions' window filter must be null, -1 or a window of this thread.
bool GoodFilter(HWND filter) {
  if (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) return true;
  auto window = FindLocalWindow(filter);
  if (window && window->thread == CurrentThread()) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

UINT ClampInterval(UINT interval) {
  return std::clamp<UINT>(interval, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
}

}  // namespace

ThreadQueue::~ThreadQueue() {
  if (wake >= 0) close(wake);
}

uint64_t MonotonicMs() {
  // The clock of GetTickCount, so that message times compare with its stamps.
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

pid_t CurrentThread() {
  static thread_local pid_t thread = static_cast<pid_t>(syscall(SYS_gettid));
  return thread;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_holder.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->thread = CurrentThread();
    queue->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::lock_guard<std::mutex> guard(Queues().lock);
    Queues().queues[queue->thread] = queue;
    t_holder.queue = queue;
  }
  return t_holder.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(pid_t thread) {
  std::lock_guard<std::mutex> guard(Queues().lock);
  auto it = Queues().queues.find(thread);
  return it == Queues().queues.end() ? nullptr : it->second.lock();
}

POINT CursorPosition() {
  std::lock_guard<std::mutex> guard(g_cursor_lock);
  return g_cursor;
}

void SetCursorPosition(POINT point) {
  std::lock_guard<std::mutex> guard(g_cursor_lock);
  g_cursor = point;
}

bool PostToQueue(ThreadQueue& queue, const MSG& msg, bool stamped) {
  POINT point = stamped ? msg.pt : CursorPosition();
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.posted.size() >= kMaxPosted) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    queue.posted.push_back(msg);
    if (!stamped) {
      queue.posted.back().time = static_cast<DWORD>(MonotonicMs());
      queue.posted.back().pt = point;
    }
  }
  if (queue.thread != CurrentThread() && queue.wake >= 0) {
    uint64_t one = 1;
    if (write(queue.wake, &one, sizeof(one)) < 0) {
      // A full counter already wakes the thread.
    }
  }
  return true;
}

void KillWindowTimers(ThreadQueue& queue, HWND window) {
  std::erase_if(queue.timers, [window](const Timer& timer) { return timer.window == window; });
}

}  // namespace host

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  auto queue = host::QueueOfThread(static_cast<pid_t>(thread_id));
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return host::PostToQueue(*queue, MSG{nullptr, message, wparam, lparam, 0, {0, 0}}) ? TRUE
                                                                                   : FALSE;
}

void PostQuitMessage(int exit_code) {
  auto queue = host::CurrentQueue();
  queue->quit = true;
  queue->quit_code = exit_code;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!host::GoodFilter(window)) return -1;
  auto queue = host::CurrentQueue();
  while (!host::Fetch(*queue, msg, window, filter_min, filter_max, true)) {
    // Going idle: the screen snapshot, when one is asked for, shows what was drawn so far.
    GdiFlushSnapshot();
    int limit = -1;
    if (queue->idle == nullptr) host::StartDevice();  // the desktop window, the input script
    if (queue->idle != nullptr) {
      limit = queue->idle(queue->idle_context);
      if (host::Fetch(*queue, msg, window, filter_min, filter_max, true)) break;
    }
    host::Wait(*queue, window, filter_min, filter_max, limit);
  }
  queue->last_time = msg->time;
  queue->last_point = msg->pt;
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!host::GoodFilter(window)) return FALSE;
  host::KeepDeviceCurrent();
  auto queue = host::CurrentQueue();
  if (!host::Fetch(*queue, msg, window, filter_min, filter_max, (remove & PM_REMOVE) != 0)) {
    return FALSE;
  }
  queue->last_time = msg->time;
  queue->last_point = msg->pt;
  return TRUE;
}

LONG GetMessageTime() { return static_cast<LONG>(host::CurrentQueue()->last_time); }

DWORD GetMessagePos() {
  POINT point = host::CurrentQueue()->last_point;
  return (static_cast<DWORD>(static_cast<WORD>(point.y)) << 16) | static_cast<WORD>(point.x);
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = host::CursorPosition();
  return TRUE;
}

BOOL host::PostInputMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time,
                            POINT point) {
  auto target = host::FindLocalWindow(window);
  if (!target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  host::SetCursorPosition(point);
  return host::PostToQueue(*target->queue, MSG{window, message, wparam, lparam, time, point}, true)
             ? TRUE
             : FALSE;
}

void host::SetIdleHook(IdleHook hook, void* context) {
  auto queue = host::CurrentQueue();
  queue->idle = hook;
  queue->idle_context = context;
}

void host::AddWaitSource(int fd, void (*ready)(void* context), void* context) {
  if (fd < 0 || ready == nullptr) return;
  RemoveWaitSource(fd);
  host::CurrentQueue()->sources.push_back(host::WaitSource{fd, ready, context});
}

void host::RemoveWaitSource(int fd) {
  std::erase_if(host::CurrentQueue()->sources,
                [fd](const host::WaitSource& source) { return source.fd == fd; });
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message == WM_KEYUP) return TRUE;
  if (msg->message != WM_KEYDOWN) return FALSE;
  WCHAR character = host::KeyMessageCharacter(*msg);
  if (character != 0) {
    // The character comes next, before anything posted after the key.
    auto queue = host::CurrentQueue();
    std::lock_guard<std::mutex> guard(queue->lock);
    queue->posted.push_front(
        MSG{msg->hwnd, WM_CHAR, character, msg->lParam, msg->time, msg->pt});
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (msg == nullptr) return 0;
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure this thread's timer was set with is called, never a posted value.
    auto queue = host::CurrentQueue();
    for (const host::Timer& timer : queue->timers) {
      if (timer.window == msg->hwnd && timer.id == msg->wParam &&
          reinterpret_cast<LPARAM>(timer.procedure) == msg->lParam) {
        TIMERPROC procedure = timer.procedure;
        procedure(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
      }
    }
  }
  if (msg->hwnd == nullptr) return 0;
  auto window = host::FindLocalWindow(msg->hwnd);
  if (!window || window->thread != host::CurrentThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return host::CallLocalWindow(window, msg->message, msg->wParam, msg->lParam);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT interval, TIMERPROC procedure) {
  if (window != nullptr) {
    auto owner = host::FindLocalWindow(window);
    if (!owner || owner->thread != host::CurrentThread()) {
      SetLastError(owner ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  auto queue = host::CurrentQueue();
  interval = host::ClampInterval(interval);
  uint64_t due = host::MonotonicMs() + interval;
  auto same = [&](const host::Timer& timer) { return timer.window == window && timer.id == id; };
  auto it = std::find_if(queue->timers.begin(), queue->timers.end(), same);
  if (window == nullptr && it == queue->timers.end()) {
    // A new window-less timer: the system picks an id no timer of this thread has.
    do {
      id = host::g_next_timer_id.fetch_add(1) & 0x7FFFFFFF;
    } while (id == 0 || std::any_of(queue->timers.begin(), queue->timers.end(), same));
  }
  host::Timer timer{window, id, interval, procedure, due, ++host::g_timer_order};
  if (it != queue->timers.end()) {
    *it = timer;
  } else {
    queue->timers.push_back(timer);
  }
  return window == nullptr || id != 0 ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  auto queue = host::CurrentQueue();
  auto it = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const host::Timer& t) {
    return t.window == window && t.id == id;
  });
  if (it == queue->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  queue->timers.erase(it);
  return TRUE;
}
