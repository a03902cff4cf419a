// Where input goes: keys to the focus window, the stylus to the window under it; input scheduled
// for later; the input method's contexts.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/graphics/GdiObjects.h"
#include "host/input/InputRouting.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

struct Pen {
  std::mutex lock;
  HWND capture = nullptr;  // the window that took the down, until the up
};

Pen& ThePen() {
  static auto* pen = new Pen();
  return *pen;
}

// Holds the address of the key, not a copy, so the DeviceKey passed to ScheduleKey must outlive
// the event.
struct Scheduled {
  const DeviceKey* key;
  bool down;
  uint64_t due;
  uint64_t order;
};

struct Schedule {
  std::mutex lock;
  std::vector<Scheduled> events;
  uint64_t order = 0;
};

Schedule& TheSchedule() {
  static auto* schedule = new Schedule();
  return *schedule;
}

// Each coordinate is cut to its low 16 bits, so a negative one keeps its two's complement form: x
// = -3, y = 5 gives 0x0005FFFD. Without the WORD cast on x, its sign bits would overwrite y.
LPARAM PointParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) |
                             static_cast<WORD>(x));
}

}  // namespace

// Takes the first of the active window, the foreground window and whatever top-level window the
// search finds that FindLocalWindow knows; null when none is.
HWND FrontWindow() {
  for (HWND window : {GetActiveWindow(), GetForegroundWindow(), FindWindowW(nullptr, nullptr)}) {
    if (window != nullptr && FindLocalWindow(window)) return window;
  }
  return nullptr;
}

// Climbs the owner chain from the front window, so a dialog in front yields the window that owns
// it at the root.
HWND MainWindow() {
  HWND window = FrontWindow();
  for (HWND owner = window; owner != nullptr; owner = GetWindow(owner, GW_OWNER)) window = owner;
  return window;
}

HWND KeyTarget() {
  HWND focus = GetFocus();
  return focus != nullptr && FindLocalWindow(focus) ? focus : FrontWindow();
}

// Searches depth first: a child, then everything below it, then its next sibling. When an id
// occurs twice, the first in that order wins.
HWND FindChildWithId(HWND parent, UINT id) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (static_cast<UINT>(GetDlgCtrlID(child)) == id) return child;
    if (HWND below = FindChildWithId(child, id)) return below;
  }
  return nullptr;
}

namespace {
std::atomic<bool> g_memory_low{false};
}

void SetMemoryLow(bool low) { g_memory_low = low; }
bool MemoryLow() { return g_memory_low; }

// An unset variable counts as having a stylus; only the exact text "0" turns it off.
bool HasStylus() {
  const char* touch = std::getenv("PENWICK_TOUCH");
  return touch == nullptr || std::strcmp(touch, "0") != 0;
}

// A down chooses the window and records it in pen.capture; later moves and the up follow that
// record. False means that the event was dropped or could not be posted.
bool SendPen(PenAction action, int x, int y, DWORD time) {
  if (!HasStylus()) return false;
  Pen& pen = ThePen();
  HWND target;
  {
    std::lock_guard<std::mutex> guard(pen.lock);
    // If the window went away in mid-stroke, the rest of the stroke is dropped below until the
    // next down.
    if (pen.capture != nullptr && !FindLocalWindow(pen.capture)) pen.capture = nullptr;
    target = pen.capture;
  }
  if (action == PenAction::kDown || target == nullptr) {
    if (action != PenAction::kDown) return false;  // moves and ups without a down go nowhere
    // The deepest visible window there; a disabled one takes nothing.
    target = WindowFromPoint(POINT{x, y});
    if (target == nullptr || !FindLocalWindow(target)) return false;
    // Nor does a window inside a disabled one (a program's, under its modal dialog).
    for (HWND below = target; (GetWindowLongPtrW(below, GWL_STYLE) & WS_CHILD) != 0;) {
      below = GetParent(below);
      if (below == nullptr) break;
      if (!IsWindowEnabled(below)) return false;
    }
  }
  // A window that has set the capture takes the stylus wherever it is.
  HWND capture = GetCapture();
  // This also replaces the target of a down, and the replacement is what pen.capture records.
  if (capture != nullptr && FindLocalWindow(capture)) target = capture;
  POINT client{x, y};
  ScreenToClient(target, &client);
  UINT message = action == PenAction::kDown ? WM_LBUTTONDOWN
                 : action == PenAction::kMove ? WM_MOUSEMOVE
                                              : WM_LBUTTONUP;
  WPARAM buttons = action == PenAction::kUp ? 0u : static_cast<UINT>(MK_LBUTTON);
  {
    std::lock_guard<std::mutex> guard(pen.lock);
    pen.capture = action == PenAction::kUp ? nullptr : target;
  }
  // Sets both key states at once, so GetKeyState reports the button without waiting for the
  // message to be taken, unlike a key.
  SetButtonState(VK_LBUTTON, action != PenAction::kUp);
  return PostInputMessage(target, message, buttons, PointParam(client.x, client.y), time,
                   POINT{x, y});
}

void ResetPen() {
  Pen& pen = ThePen();
  std::lock_guard<std::mutex> guard(pen.lock);
  pen.capture = nullptr;
}

void ScheduleKey(const DeviceKey& key, bool down, uint64_t due) {
  Schedule& schedule = TheSchedule();
  std::lock_guard<std::mutex> guard(schedule.lock);
  schedule.events.push_back(Scheduled{&key, down, due, ++schedule.order});
}

// Moves the due events out under the lock and sends them after releasing it, so SendKey never runs
// with the schedule locked.
void FlushDueInput() {
  uint64_t now = MonotonicMs();
  std::vector<Scheduled> due;
  {
    Schedule& schedule = TheSchedule();
    std::lock_guard<std::mutex> guard(schedule.lock);
    for (auto it = schedule.events.begin(); it != schedule.events.end();) {
      if (it->due <= now) {
        due.push_back(*it);
        it = schedule.events.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Events are stored in the order of scheduling, not of time. The order number settles equal
  // times, which std::sort alone would not: a press and a release both due at 500 go out as they
  // were scheduled.
  std::sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
    return a.due != b.due ? a.due < b.due : a.order < b.order;
  });
  for (const Scheduled& event : due) SendKey(*event.key, event.down, static_cast<DWORD>(event.due));
}

uint64_t NextScheduledInput() {
  Schedule& schedule = TheSchedule();
  std::lock_guard<std::mutex> guard(schedule.lock);
  // Zero means "none found yet" in the loop and "nothing scheduled" in the result.
  uint64_t next = 0;
  for (const Scheduled& event : schedule.events) {
    if (next == 0 || event.due < next) next = event.due;
  }
  return next;
}

void ResetSchedule() {
  Schedule& schedule = TheSchedule();
  std::lock_guard<std::mutex> guard(schedule.lock);
  schedule.events.clear();
}

}  // namespace host

namespace host {
namespace {

// The one composition of the process: its window and string (UI thread only).
struct Composition {
  HWND window = nullptr;
  std::u16string text;
};
Composition& CurrentComposition() {
  static Composition composition;
  return composition;
}

}  // namespace

void StartComposition() {
  Composition& c = CurrentComposition();
  // The target is fixed here; a later change of focus does not move the composition.
  c.window = KeyTarget();
  c.text.clear();
  if (c.window != nullptr) SendMessageW(c.window, WM_IME_STARTCOMPOSITION, 0, 0);
}

void UpdateComposition(const std::u16string& text) {
  Composition& c = CurrentComposition();
  if (c.window == nullptr) return;
  // Stored before the message is sent, because the window's handler may read it back through
  // ImmGetCompositionStringW while SendMessageW runs.
  c.text = text;
  SendMessageW(c.window, WM_IME_COMPOSITION, text.empty() ? 0 : text.back(), GCS_COMPSTR);
}

void EndComposition(const std::u16string& result) {
  Composition& c = CurrentComposition();
  HWND window = c.window;
  // Cleared before any message goes out: a handler that asks for the string finds it empty, and
  // one that calls CompleteCompositionOf does not end the composition twice.
  c = Composition{};
  if (window == nullptr) return;
  SendMessageW(window, WM_IME_ENDCOMPOSITION, 0, 0);
  // The result string as the input method hands it over, before anything queued after it.
  for (char16_t character : result) SendMessageW(window, WM_CHAR, character, 1);
}

void CompleteCompositionOf(HWND window) {
  if (window != nullptr && CurrentComposition().window == window) {
    // The copy is needed: EndComposition takes a reference and clears the composition first, so
    // passing its own text would send no characters.
    EndComposition(std::u16string(CurrentComposition().text));
  }
}

}  // namespace host

// A window's context is the window itself; the composition string is the script's.
HIMC ImmGetContext(HWND window) {
  if (!host::FindLocalWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return static_cast<HIMC>(window);
}

BOOL ImmReleaseContext(HWND window, HIMC context) {
  // Nothing is freed, since the context is only the window handle; the call just checks that the
  // two match.
  return context != nullptr && static_cast<HIMC>(window) == context ? TRUE : FALSE;
}

LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD buffer_bytes) {
  if (context == nullptr || !host::FindLocalWindow(static_cast<HWND>(context))) {
    return IMM_ERROR_GENERAL;
  }
  if (index != GCS_COMPSTR) return 0;
  const std::u16string& text = host::CurrentComposition().text;
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
  if (buffer == nullptr || buffer_bytes == 0) return static_cast<LONG>(bytes);
  // Rounded down to an even count so that no character is split: three characters are 6 bytes, and
  // a 5-byte buffer receives 4. No terminator is written, so the caller must rely on the returned
  // length.
  const DWORD copied = std::min(bytes, buffer_bytes) & ~1u;
  std::memcpy(buffer, text.data(), copied);
  return static_cast<LONG>(copied);
}

DWORD ImmGetCandidateListCountW(HIMC, LPDWORD count) {
  if (count != nullptr) *count = 0;
  return 0;
}
