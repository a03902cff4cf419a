// Window classes and windows of this process: creation and destruction, window data, the
// window procedure, and finding windows among those of every process of the user.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "host/controls/Controls.h"
#include "host/graphics/Gdi.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// Keeps the window classes and windows of this process in one locked table and implements the
// Win32 window calls on top of it. A handle carries a process id and a serial, so each call first
// decides whether the window is local, found in the table, or belongs to another process and goes
// to the peer functions. Creation registers the window before its procedure first runs, and
// destruction removes it after its last message. Window procedures run without the lock, because
// they call back into these functions and the mutex is not recursive. Windows are held by
// shared_ptr, so a snapshot of the table stays usable after the lock is released.
struct Tables {
  std::mutex lock;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::unordered_map<uint32_t, std::shared_ptr<Window>> windows;
  uint32_t next_serial = 1;
  uint64_t next_z = uint64_t{1} << 40;  // room below for windows sent to the back
  // Counts down while next_z counts up: the first child gets 2^40 - 1 and the second 2^40 - 2. A
  // larger z is nearer the front, so the older sibling stays in front.
  uint64_t next_child_z = uint64_t{1} << 40;  // new children go behind their siblings
  // Atoms run from 0xC000 to 0xFFFF. ATOM is 16 bits wide, so the increment after 0xFFFF wraps to
  // 0, which RegisterClassW takes as the sign that none are left.
  ATOM next_atom = 0xC000;
  // Stamps windows with their order of creation. Serials cannot serve for that, since they start
  // again at 1 after a wrap.
  uint64_t created = 0;
};

Tables& State() {
  static auto* tables = new Tables();  // never destroyed: windows may outlive static teardown
  return *tables;
}

// Win32 passes an atom in place of a name pointer as a small integer. Null is below the limit too,
// so callers that must tell null from an atom test for it first.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Folds only A to Z, so class names and titles that differ in the case of an accented or non-Latin
// letter count as different.
WCHAR FoldAscii(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// A class by name or atom; the tables' lock is held.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name) {
  Tables& state = State();
  for (auto& window_class : state.classes) {
    if (IsAtom(name) ? window_class->atom == reinterpret_cast<uintptr_t>(name)
                     : SameNameIgnoringCase(window_class->name, name)) {
      return window_class;
    }
  }
  return nullptr;
}

// Judges by the bits of the handle alone. A true result does not mean that the other process or
// its window still exists, so callers pair it with IsWindow or PeerAlive, or pass the handle on to
// a peer call.
bool IsRemote(HWND window) {
  pid_t pid = HwndProcess(window);
  return window != nullptr && pid != 0 && pid != ThisProcess();
}

// The local window, or null with the last error set (also for a window of another process).
std::shared_ptr<Window> LocalOrError(HWND window) {
  std::shared_ptr<Window> found = FindLocalWindow(window);
  if (!found) SetLastError(IsRemote(window) && IsWindow(window) ? ERROR_ACCESS_DENIED
                                                               : ERROR_INVALID_WINDOW_HANDLE);
  return found;
}

// The live top-level windows of this process, oldest first.
std::vector<std::shared_ptr<Window>> TopLevelWindows() {
  Tables& state = State();
  std::vector<std::shared_ptr<Window>> out;
  {
    // Owned windows are included: they have a parent set but lack WS_CHILD, and the style is what
    // decides here.
    std::lock_guard<std::mutex> hold(state.lock);
    for (const auto& [serial, window] : state.windows) {
      if ((window->style & WS_CHILD) == 0 && !window->destroying) out.push_back(window);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->created < b->created; });
  return out;
}

// The window and every window below it (children and owned windows), parents first.
void CollectTree(const std::shared_ptr<Window>& root, std::vector<std::shared_ptr<Window>>* out) {
  out->push_back(root);
  std::vector<std::shared_ptr<Window>> below;
  {
    Tables& state = State();
    // The lock covers only this scan, because the recursion below takes it again and would
    // deadlock on a held std::mutex.
    std::lock_guard<std::mutex> guard(state.lock);
    for (auto& [serial, window] : state.windows) {
      if (window->parent == root->hwnd && !window->destroying) below.push_back(window);
    }
  }
  std::sort(below.begin(), below.end(),
            [](const auto& a, const auto& b) { return a->created < b->created; });
  for (auto& window : below) {
    // Marked before descending, so a window already gathered is skipped by later scans and appears
    // in the list once. For A with children B and C, and D below B, the list becomes A, B, D, C.
    window->destroying = true;
    CollectTree(window, out);
  }
}

// Last step of destruction. Erasing the entry makes the handle invalid, and lowering the class's
// count is what later lets UnregisterClassW accept the class. The caller's shared_ptr keeps the
// object alive past the erase.
void RemoveWindow(const std::shared_ptr<Window>& window) {
  KillWindowTimers(*window->queue, window->hwnd);
  Tables& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.windows.erase(window->serial);
  window->window_class->windows--;
}

// A null pattern matches everything, while an empty string matches only an empty title.
bool Matches(const std::u16string& have, LPCWSTR want) {
  return want == nullptr || SameNameIgnoringCase(have, want);
}

}  // namespace

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The lowest bit stays clear: SetForegroundWindow takes a handle with it set.
HWND MakeHwnd(pid_t pid, uint32_t serial) {
  // The process id fills the upper 32 bits and the serial sits above bit 0: process 5 with serial
  // 3 gives 0x0000000500000006. Serials stay at or below 0x7FFFFFFF so that the shifted value
  // cannot run into the process id.
  return reinterpret_cast<HWND>((static_cast<uintptr_t>(static_cast<uint32_t>(pid)) << 32) |
                                (static_cast<uintptr_t>(serial) << 1));
}

namespace {
// Caches the process id; 0 means it has not been read yet.
std::atomic<pid_t> g_this_process{0};
// Runs in the child after a fork, so that the child reads its own id instead of using the
// parent's. Handles made before the fork then count as remote in the child.
void ForgetProcess() { g_this_process.store(0, std::memory_order_relaxed); }
}  // namespace

pid_t ThisProcess() {
  pid_t pid = g_this_process.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  // The static makes the registration happen once, and it comes before the id is cached, so no
  // cached id exists without a handler to clear it on fork.
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcess) == 0;
  (void)registered;
  pid = getpid();
  g_this_process.store(pid, std::memory_order_relaxed);
  return pid;
}

pid_t HwndProcess(HWND window) {
  return static_cast<pid_t>(reinterpret_cast<uintptr_t>(window) >> 32);
}

// The shift drops bit 0, so a handle with that bit set yields the same serial: low halves 6 and 7
// both give 3.
uint32_t HwndSerial(HWND window) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window) & 0xFFFFFFFFu) >> 1;
}

// Includes child windows, unlike TopLevelWindows, in order of creation.
std::vector<std::shared_ptr<Window>> LocalWindows() {
  Tables& state = State();
  std::vector<std::shared_ptr<Window>> out;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& [serial, window] : state.windows) {
      if (!window->destroying) out.push_back(window);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->created < b->created; });
  return out;
}

// Calls keep with the table lock held, so keep must not call anything that takes the lock, such as
// FindLocalWindow or NextZ. The result is ordered by z, largest and therefore frontmost first.
std::vector<std::shared_ptr<Window>> LocalWindowsFront(
    const std::function<bool(const Window&)>& keep) {
  Tables& state = State();
  std::vector<std::shared_ptr<Window>> out;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    for (const auto& [serial, window] : state.windows) {
      if (!window->destroying && keep(*window)) out.push_back(window);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->z > b->z; });
  return out;
}

// Gives a value above every z handed out to top-level windows so far, so a window that takes it
// comes in front of them.
uint64_t NextZ() {
  Tables& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return ++state.next_z;
}

// The process id is compared first because a serial is unique only within its process. Windows
// being destroyed are still found until RemoveWindow erases them, so their procedures can use the
// handle during WM_DESTROY and WM_NCDESTROY.
std::shared_ptr<Window> FindLocalWindow(HWND window) {
  if (window == nullptr || HwndProcess(window) != ThisProcess()) return nullptr;
  Tables& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto it = state.windows.find(HwndSerial(window));
  return it == state.windows.end() ? nullptr : it->second;
}

// Lists the thread's windows that have a socket. Sockets are stored only for top-level windows
// whose publishing succeeded; a negative value means there is none.
std::vector<std::pair<HWND, int>> ThreadSockets(pid_t thread) {
  std::vector<std::pair<HWND, int>> sockets;
  Tables& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (auto& [serial, window] : state.windows) {
    if (window->thread == thread && window->socket >= 0) {
      sockets.emplace_back(window->hwnd, window->socket);
    }
  }
  return sockets;
}

LRESULT CallLocalWindow(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam,
                        LPARAM lparam) {
  std::shared_ptr<Window> keep = window;  // the procedure may destroy the window
  // Read anew for each message, so a procedure installed through SetWindowLongPtrW takes effect
  // from the next message on. The table lock must not be held here, as the procedure may create,
  // find or destroy windows.
  WNDPROC procedure = keep->procedure;
  if (procedure == nullptr) return DefWindowProcW(keep->hwnd, message, wparam, lparam);
  return procedure(keep->hwnd, message, wparam, lparam);
}

}  // namespace host

using host::State;

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  // The order of the tests matters: IsAtom must rule out small integers before the first character
  // is read through the pointer.
  if (window_class == nullptr || window_class->lpszClassName == nullptr ||
      host::IsAtom(window_class->lpszClassName) || window_class->lpszClassName[0] == 0 ||
      window_class->cbWndExtra < 0 || window_class->cbWndExtra > 4096 ||
      window_class->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name(window_class->lpszClassName);
  if (name.size() > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& state = State();
  // Held from the duplicate check to the insertion, so two threads cannot both register the same
  // name.
  std::lock_guard<std::mutex> guard(state.lock);
  if (host::FindClassLocked(name.c_str())) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  if (state.next_atom == 0) {  // all 16384 atoms used
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto entry = std::make_shared<host::WindowClass>();
  entry->name = name;
  entry->atom = state.next_atom++;
  entry->info = *window_class;
  entry->info.lpszClassName = nullptr;  // the caller's string need not outlive the call
  entry->info.lpszMenuName = nullptr;
  state.classes.push_back(entry);
  return entry->atom;
}

BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE) {
  if (class_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& state = State();
  // Covers the test of the window count and the erase together; CreateWindowExW raises the count
  // under the same lock, so no window can appear in between.
  std::lock_guard<std::mutex> guard(state.lock);
  auto found = host::FindClassLocked(class_name);
  if (!found) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (found->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  state.classes.erase(std::find(state.classes.begin(), state.classes.end(), found));
  return TRUE;
}

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  if (class_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Comes before the class lookup below, so that a predefined control name is found even if
  // nothing has used it yet.
  host::controls::RegisterControlClasses();  // the predefined control classes
  // The parent, or the owner when WS_CHILD is absent, must be a window of this process; a handle
  // of another process is refused here.
  if (parent != nullptr && !host::FindLocalWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_CHILD) != 0 && parent == nullptr) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto window = std::make_shared<host::Window>();
  window->title = window_name ? window_name : u"";
  window->style = style;
  window->ex_style = ex_style;
  window->parent = parent;
  // For a child the menu argument carries its control id, as in Win32; other windows get id 0.
  window->id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  window->instance = instance;
  host::PlaceNewWindow(*window, x, y, width, height);
  window->thread = host::CurrentThread();
  window->queue = host::CurrentQueue();
  {
    auto& state = State();
    // Class lookup, serial, count and insertion happen under one hold of the lock, so the class
    // cannot be unregistered halfway and no two windows can take the same serial.
    std::lock_guard<std::mutex> guard(state.lock);
    auto window_class = host::FindClassLocked(class_name);
    if (!window_class) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Looks for a free serial in 1 to 0x7FFFFFFF. From 0x80000000 it goes back to 1, and if window
    // 1 still exists it moves on to 2. Zero is skipped, and live serials are never given out
    // twice.
    while (state.next_serial == 0 || state.next_serial > 0x7FFFFFFF ||
           state.windows.count(state.next_serial) != 0) {
      state.next_serial = state.next_serial > 0x7FFFFFFF ? 1 : state.next_serial + 1;
    }
    window->serial = state.next_serial++;
    window->hwnd = host::MakeHwnd(host::ThisProcess(), window->serial);
    window->window_class = window_class;
    window->procedure = window_class->info.lpfnWndProc;
    window->extra.assign(window_class->info.cbWndExtra, 0);
    window->created = ++state.created;
    // A new top-level window comes in front; a new child goes behind its siblings, so that
    // the children's order front to back is their creation order (a dialog's tab order).
    window->z = (style & WS_CHILD) ? --state.next_child_z : ++state.next_z;
    window_class->windows++;
    state.windows[window->serial] = window;
  }
  if ((style & WS_CHILD) == 0) {
    // Unreachable from other processes when the runtime folder cannot be used, but the window
    // still works inside this one.
    int socket = host::PublishWindow(*window);
    // Stored under the lock because ThreadSockets reads it from the table under the same lock.
    // PublishWindow itself runs with the lock released.
    std::lock_guard<std::mutex> guard(State().lock);
    window->socket = socket;
  }

  // Copies, because the CREATESTRUCTW points at these strings while WM_CREATE runs, and a
  // procedure that changes the title then must not pull the text away.
  std::u16string class_text = window->window_class->name;
  std::u16string title_text = window->title;
  // A reference, not a copy: if the WM_CREATE handler moves or resizes the window, the WM_SIZE and
  // WM_MOVE sent below carry the new values.
  const RECT& place = window->rect;
  CREATESTRUCTW create{param, instance, menu, parent, place.bottom - place.top,
                       place.right - place.left, place.top, place.left,
                       static_cast<LONG>(style), title_text.c_str(), class_text.c_str(),
                       ex_style};
  HWND hwnd = window->hwnd;
  LRESULT result = host::CallLocalWindow(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
  // A result of -1 from WM_CREATE refuses the window. It is already in the table, so DestroyWindow
  // has to take it out, and the procedure still gets WM_DESTROY and WM_NCDESTROY.
  if (result == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!host::FindLocalWindow(hwnd)) return nullptr;  // destroyed while being created
  // Width goes in the low word and height in the high word: 640 by 480 gives 0x01E00280.
  host::CallLocalWindow(window, WM_SIZE, SIZE_RESTORED,
                        static_cast<LPARAM>(
                            (static_cast<DWORD>(static_cast<WORD>(place.bottom - place.top)) << 16) |
                            static_cast<WORD>(place.right - place.left)));
  // The casts to WORD keep a negative coordinate within its own half: left -8 and top 100 give
  // 0x0064FFF8. The receiver has to read each word as signed.
  host::CallLocalWindow(window, WM_MOVE, 0,
                        static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(place.top)) << 16) |
                                            static_cast<WORD>(place.left)));
  // Checked again because the handlers of WM_SIZE and WM_MOVE may have destroyed the window as
  // well.
  if (!host::FindLocalWindow(hwnd)) return nullptr;
  if (host::ReallyVisible(*window)) {
    InvalidateRect(hwnd, nullptr, TRUE);
    if ((style & WS_CHILD) == 0) host::ActivateWindow(hwnd);
  }
  // Activation can run window procedures too, so the handle is looked up once more before the
  // caller gets it.
  return host::FindLocalWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  // A dead remote handle does not enter here; it falls through to LocalOrError, which sets the
  // invalid handle error.
  if (host::IsRemote(hwnd) && IsWindow(hwnd)) return host::DestroyPeerWindow(hwnd);
  std::shared_ptr<host::Window> window = host::LocalOrError(hwnd);
  if (!window) return FALSE;
  // Only the thread that created a window may destroy it, so its procedure gets the last messages
  // on its own thread.
  if (window->thread != host::CurrentThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (window->destroying) return TRUE;  // already on its way out
  // Set before any message goes out: a nested DestroyWindow on the same handle returns at once,
  // and the listing functions leave the window out from now on.
  window->destroying = true;
  std::vector<std::shared_ptr<host::Window>> tree;
  host::CollectTree(window, &tree);
  // What it covered is painted again; activation and focus move on while it still lives.
  RECT place;
  // Done before the members leave the table, since the screen position and the parent are looked
  // up through handles.
  if (host::ReallyVisible(*window) && host::ScreenRectOf(hwnd, &place)) {
    if (window->style & WS_CHILD) {
      if (auto parent = host::FindLocalWindow(window->parent)) {
        host::AddUpdate(*parent, window->rect, true, true);
      }
    } else {
      host::InvalidateScreenRect(place, window.get());
    }
  }
  for (auto& member : tree) host::ForgetWindow(*member);
  for (auto& member : tree) {
    if (member->socket >= 0) host::WithdrawWindow(*member);
  }
  // All members get WM_DESTROY, parents first, while the whole tree can still be found. The second
  // pass goes backwards: for the list A, B, D it sends WM_NCDESTROY to D, B, A and removes each
  // right after, so a child can still reach its parent in its last message.
  for (auto& member : tree) host::CallLocalWindow(member, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    host::CallLocalWindow(*it, WM_NCDESTROY, 0, 0);
    host::RemoveWindow(*it);
  }
  return TRUE;
}

// A local window counts until it is removed from the table, even while it is being destroyed; a
// remote one counts if its process answers for it through PeerAlive.
BOOL IsWindow(HWND window) {
  if (window == nullptr) return FALSE;
  if (host::FindLocalWindow(window)) return TRUE;
  return host::IsRemote(window) && host::PeerAlive(window, nullptr) ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::shared_ptr<host::Window> window = host::LocalOrError(hwnd);
  if (!window) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_ID: return window->id;
    // Passing through the signed LONG extends the sign: a style with the top bit set, such as
    // 0x80000000, comes back as 0xFFFFFFFF80000000.
    case GWL_STYLE: return static_cast<LONG>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG>(window->ex_style);
    case GWLP_USERDATA: return window->user_data;
  }
  // Indexes from 0 up address the extra bytes asked for by the class, and the whole value must
  // fit. With 16 extra bytes and an 8-byte LONG_PTR, 8 is the last valid index. Negative values
  // are refused before the cast, which would turn them into huge numbers.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because the index need not be a multiple of the value's size.
  std::memcpy(&value, window->extra.data() + index, sizeof(value));
  return value;
}

// Returns the previous value, so 0 can mean either a failure or an old value of 0. Changing a
// style here only stores it; nothing is repainted or reordered.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::shared_ptr<host::Window> window = host::LocalOrError(hwnd);
  if (!window) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // A null procedure is refused, which means a caller can rely on the returned old procedure
      // only when the result is not 0.
      if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(window->procedure);
      window->procedure = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    case GWLP_ID:
      previous = window->id;
      window->id = value;
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG>(window->style);
      window->style = static_cast<DWORD>(value);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(window->ex_style);
      window->ex_style = static_cast<DWORD>(value);
      return previous;
    case GWLP_USERDATA:
      previous = window->user_data;
      window->user_data = value;
      return previous;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // The old value must be read before the next line overwrites the same bytes.
  std::memcpy(&previous, window->extra.data() + index, sizeof(previous));
  std::memcpy(window->extra.data() + index, &value, sizeof(value));
  return previous;
}

LONG GetWindowLongW(HWND window, int index) {
  // A LONG holds 32 bits and would cut a 64-bit procedure address in half, so this index is left
  // to GetWindowLongPtrW.
  if (index == GWLP_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
  if (index == GWLP_WNDPROC) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

// Lets a replacement procedure pass messages on to the one it replaced. Unlike CallLocalWindow, a
// null procedure gives 0 here and not the default handling.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam) {
  if (procedure == nullptr) return 0;
  return procedure(window, message, wparam, lparam);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Closing destroys the window unless its procedure handles WM_CLOSE itself and does not pass
    // it on.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      auto window = host::FindLocalWindow(hwnd);
      return window ? host::DefaultTextMessage(window, message, wparam, lparam) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would keep
      // coming.
      if (BeginPaint(hwnd, &paint)) EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      auto window = host::FindLocalWindow(hwnd);
      HBRUSH brush = window ? window->window_class->info.hbrBackground : nullptr;
      auto colour = reinterpret_cast<uintptr_t>(brush);
      // A class may give a system colour number plus one in place of a brush. The offset keeps
      // colour 0 apart from a null brush, which means no background.
      if (colour != 0 && colour <= COLOR_STATICTEXT + 1) {
        brush = GetSysColorBrush(static_cast<int>(colour) - 1);  // COLOR_x + 1
      }
      RECT client;
      // Returning 0 tells the sender that the background was not erased, and 1 below that it was.
      if (brush == nullptr || !GetClientRect(hwnd, &client)) return 0;
      FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
      return 1;
    }
    case WM_ACTIVATE:
      // Only the low word holds the activation state, so the high word is masked off before the
      // comparison.
      if ((wparam & 0xFFFF) != WA_INACTIVE) SetFocus(hwnd);
      return 0;
  }
  return 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id) {
  if (auto window = host::FindLocalWindow(hwnd)) {
    if (process_id) *process_id = static_cast<DWORD>(host::ThisProcess());
    return static_cast<DWORD>(window->thread);
  }
  host::PeerWindow peer;
  // PeerAlive also fills in peer, which is where the remote thread id comes from. The process id
  // is written only when a window was found.
  if (host::IsRemote(hwnd) && host::PeerAlive(hwnd, &peer)) {
    if (process_id) *process_id = static_cast<DWORD>(host::HwndProcess(hwnd));
    return static_cast<DWORD>(peer.thread);
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name) {
  std::u16string class_text;
  bool any_class = class_name == nullptr;
  std::vector<std::pair<uint64_t, HWND>> local;
  {
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // An atom has meaning only in this process's table, so it is turned into the class name, which
    // can also be compared with windows of other processes. A class given by name need not be
    // registered here.
    if (!any_class && host::IsAtom(class_name)) {
      auto window_class = host::FindClassLocked(class_name);
      if (!window_class) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      class_text = window_class->name;
    } else if (!any_class) {
      class_text = class_name;
    }
    for (auto& [serial, window] : state.windows) {
      if ((window->style & WS_CHILD) || window->destroying) continue;
      if ((any_class || host::SameNameIgnoringCase(window->window_class->name, class_text)) &&
          host::Matches(window->title, window_name)) {
        local.emplace_back(window->z, window->hwnd);
      }
    }
  }
  // Front to back: the front window, this process's windows in z-order, then the others'.
  std::sort(local.begin(), local.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<HWND> order;
  for (auto& [z, hwnd] : local) order.push_back(hwnd);
  std::vector<host::PeerWindow> peers = host::ListPeerWindows();
  std::sort(peers.begin(), peers.end(),
            [](const auto& a, const auto& b) { return a.stamp > b.stamp; });
  for (auto& peer : peers) {
    if ((any_class || host::SameNameIgnoringCase(peer.class_name, class_text)) &&
        host::Matches(peer.title, window_name)) {
      order.push_back(peer.hwnd);
    }
  }
  if (order.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  HWND front = host::ReadForeground();
  // The foreground window wins only if it is among the matches; otherwise the first local match by
  // z is taken, and then the peer with the largest stamp.
  if (front != nullptr && std::find(order.begin(), order.end(), front) != order.end()) return front;
  return order.front();
}

BOOL SetForegroundWindow(HWND hwnd) {
  // The low bit set asks for the windows it owns to come forward too, which they always do.
  hwnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~uintptr_t{1});
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A child brings its top-level window to the front.
  for (auto window = host::FindLocalWindow(hwnd); window && (window->style & WS_CHILD);
       window = host::FindLocalWindow(window->parent)) {
    hwnd = window->parent;
  }
  if (!host::WriteForeground(hwnd)) return FALSE;
  if (host::IsRemote(hwnd)) return host::ForegroundPeerWindow(hwnd);
  auto window = host::FindLocalWindow(hwnd);
  // A window of another thread is only recorded as foreground; it is not activated from here, yet
  // the call still succeeds.
  if (window && window->thread == host::CurrentThread()) SetActiveWindow(hwnd);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lparam) {
  if (procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Front to back, as FindWindowW looks: the front window first.
  std::vector<std::shared_ptr<host::Window>> local = host::TopLevelWindows();
  // TopLevelWindows sorts by creation, so the list has to be put in z-order again.
  std::sort(local.begin(), local.end(), [](const auto& a, const auto& b) { return a->z > b->z; });
  std::vector<HWND> order;
  for (auto& window : local) order.push_back(window->hwnd);
  std::vector<host::PeerWindow> peers = host::ListPeerWindows();
  std::sort(peers.begin(), peers.end(),
            [](const auto& a, const auto& b) { return a.stamp > b.stamp; });
  for (auto& peer : peers) order.push_back(peer.hwnd);
  HWND front = host::ReadForeground();
  if (auto it = std::find(order.begin(), order.end(), front); it != order.end()) {
    // Moves the foreground window to the head and keeps the others in order: A, B, C with C in
    // front becomes C, A, B.
    std::rotate(order.begin(), it, it + 1);
  }
  for (HWND window : order) {
    // The list is a snapshot and the callback may destroy windows, so each handle is checked again
    // just before its turn.
    if (IsWindow(window) && !procedure(window, lparam)) break;
  }
  return TRUE;
}

BOOL BringWindowToTop(HWND window) { return SetForegroundWindow(window); }

HWND GetForegroundWindow() {
  HWND front = host::ReadForeground();
  // The recorded foreground window may have gone since it was written, so a dead handle is
  // reported as null.
  return front != nullptr && IsWindow(front) ? front : nullptr;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Handled before any lookup because this value is not a real window's handle. It reaches the
  // top-level windows of this process only; those of other threads get the message through their
  // queue, without waiting, and the results are dropped.
  if (hwnd == HWND_BROADCAST) {
    for (const auto& window : host::TopLevelWindows()) {
      if (window->thread == host::CurrentThread()) {
        host::CallLocalWindow(window, message, wparam, lparam);
      } else {
        host::PostToQueue(*window->queue, MSG{window->hwnd, message, wparam, lparam, 0, {0, 0}});
      }
    }
    return 0;
  }
  if (auto window = host::FindLocalWindow(hwnd)) {
    if (window->thread != host::CurrentThread()) {
      // The suite runs on one thread; sending across threads of one process is not offered.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    // Calls the procedure directly, ahead of anything waiting in the queue, and returns its
    // result.
    return host::CallLocalWindow(window, message, wparam, lparam);
  }
  if (host::IsRemote(hwnd)) return host::SendToPeer(hwnd, message, wparam, lparam);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return 0;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{hwnd, message, wparam, lparam, 0, {0, 0}};
  // Without a window the message goes to the calling thread's own queue.
  if (hwnd == nullptr) return host::PostToQueue(*host::CurrentQueue(), msg) ? TRUE : FALSE;
  if (hwnd == HWND_BROADCAST) {
    BOOL all = TRUE;
    for (const auto& window : host::TopLevelWindows()) {
      msg.hwnd = window->hwnd;
      // A failed post does not stop the loop; the remaining windows still get the message, and the
      // result is FALSE if one or more posts failed.
      if (!host::PostToQueue(*window->queue, msg)) all = FALSE;
    }
    return all;
  }
  if (auto window = host::FindLocalWindow(hwnd)) {
    return host::PostToQueue(*window->queue, msg) ? TRUE : FALSE;
  }
  if (host::IsRemote(hwnd)) return host::PostToPeer(hwnd, message, wparam, lparam);
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}
