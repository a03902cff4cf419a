// The device's keys: the keyboard (a US layout) and the device's own keys, the key state,
// auto-repeat, hot keys and the characters TranslateMessage makes of them.
#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "host/desktop/DeviceLoop.h"
#include "host/input/DeviceInput.h"
#include "host/input/InputRouting.h"
#include "host/system/SystemInfo.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// Scan codes are those of a PC keyboard's main block.  The keyboard's arrows carry no extended
// flag; the navigation pad's do, and so does its centre, the action key.
constexpr DeviceKey kKeys[] = {
    {"A", 'A', 0x1E, false, u'a', u'A', "letter"},
    {"B", 'B', 0x30, false, u'b', u'B', "letter"},
    {"C", 'C', 0x2E, false, u'c', u'C', "letter"},
    {"D", 'D', 0x20, false, u'd', u'D', "letter"},
    {"E", 'E', 0x12, false, u'e', u'E', "letter"},
    {"F", 'F', 0x21, false, u'f', u'F', "letter"},
    {"G", 'G', 0x22, false, u'g', u'G', "letter"},
    {"H", 'H', 0x23, false, u'h', u'H', "letter"},
    {"I", 'I', 0x17, false, u'i', u'I', "letter"},
    {"J", 'J', 0x24, false, u'j', u'J', "letter"},
    {"K", 'K', 0x25, false, u'k', u'K', "letter"},
    {"L", 'L', 0x26, false, u'l', u'L', "letter"},
    {"M", 'M', 0x32, false, u'm', u'M', "letter"},
    {"N", 'N', 0x31, false, u'n', u'N', "letter"},
    {"O", 'O', 0x18, false, u'o', u'O', "letter"},
    {"P", 'P', 0x19, false, u'p', u'P', "letter"},
    {"Q", 'Q', 0x10, false, u'q', u'Q', "letter"},
    {"R", 'R', 0x13, false, u'r', u'R', "letter"},
    {"S", 'S', 0x1F, false, u's', u'S', "letter"},
    {"T", 'T', 0x14, false, u't', u'T', "letter"},
    {"U", 'U', 0x16, false, u'u', u'U', "letter"},
    {"V", 'V', 0x2F, false, u'v', u'V', "letter"},
    {"W", 'W', 0x11, false, u'w', u'W', "letter"},
    {"X", 'X', 0x2D, false, u'x', u'X', "letter"},
    {"Y", 'Y', 0x15, false, u'y', u'Y', "letter"},
    {"Z", 'Z', 0x2C, false, u'z', u'Z', "letter"},
    {"1", '1', 0x02, false, u'1', u'!', "digit"},
    {"2", '2', 0x03, false, u'2', u'@', "digit"},
    {"3", '3', 0x04, false, u'3', u'#', "digit"},
    {"4", '4', 0x05, false, u'4', u'$', "digit"},
    {"5", '5', 0x06, false, u'5', u'%', "digit"},
    {"6", '6', 0x07, false, u'6', u'^', "digit"},
    {"7", '7', 0x08, false, u'7', u'&', "digit"},
    {"8", '8', 0x09, false, u'8', u'*', "digit"},
    {"9", '9', 0x0A, false, u'9', u'(', "digit"},
    {"0", '0', 0x0B, false, u'0', u')', "digit"},
    {"Minus", VK_OEM_MINUS, 0x0C, false, u'-', u'_', "- and _"},
    {"Equals", VK_OEM_PLUS, 0x0D, false, u'=', u'+', "= and +"},
    {"LeftBracket", VK_OEM_4, 0x1A, false, u'[', u'{', "[ and {"},
    {"RightBracket", VK_OEM_6, 0x1B, false, u']', u'}', "] and }"},
    {"Semicolon", VK_OEM_1, 0x27, false, u';', u':', "; and :"},
    {"Quote", VK_OEM_7, 0x28, false, u'\'', u'"', "' and \""},
    {"Grave", VK_OEM_3, 0x29, false, u'`', u'~', "` and ~"},
    {"Backslash", VK_OEM_5, 0x2B, false, u'\\', u'|', "\\ and |"},
    {"Comma", VK_OEM_COMMA, 0x33, false, u',', u'<', ", and <"},
    {"Period", VK_OEM_PERIOD, 0x34, false, u'.', u'>', ". and >"},
    {"Slash", VK_OEM_2, 0x35, false, u'/', u'?', "/ and ?"},
    {"Space", VK_SPACE, 0x39, false, u' ', u' ', "space bar"},
    {"Enter", VK_RETURN, 0x1C, false, u'\r', u'\r', "the keyboard's Enter"},
    {"Backspace", VK_BACK, 0x0E, false, u'\b', u'\b', "deletes the character before the caret"},
    {"Tab", VK_TAB, 0x0F, false, u'\t', u'\t', "tab"},
    {"Delete", VK_DELETE, 0x53, false, 0, 0, "delete"},
    {"Shift", VK_SHIFT, 0x2A, false, 0, 0, "shift"},
    {"Ctrl", VK_CONTROL, 0x1D, false, 0, 0, "control"},
    {"CapsLock", VK_CAPITAL, 0x3A, false, 0, 0, "caps lock"},
    // The shift key of the device's own keyboard (an OEM code, as the device sends it): held,
    // the arrows extend the selection.  The desktop's Shift presses it with Shift.
    {"DeviceShift", 0xE4, 0x00, false, 0, 0, "the device's shift key: held, the arrows select"},
    {"Left", VK_LEFT, 0x4B, false, 0, 0, "the keyboard's left arrow"},
    {"Up", VK_UP, 0x48, false, 0, 0, "the keyboard's up arrow"},
    {"Right", VK_RIGHT, 0x4D, false, 0, 0, "the keyboard's right arrow"},
    {"Down", VK_DOWN, 0x50, false, 0, 0, "the keyboard's down arrow"},
    {"Home", VK_HOME, 0x47, false, 0, 0, "home"},
    {"End", VK_END, 0x4F, false, 0, 0, "end"},
    {"PageUp", VK_PRIOR, 0x49, false, 0, 0, "page up"},
    {"PageDown", VK_NEXT, 0x51, false, 0, 0, "page down"},
    // The device's own keys.
    {"PadLeft", VK_TLEFT, 0x4B, true, 0, 0, "navigation pad left"},
    {"PadUp", VK_TUP, 0x48, true, 0, 0, "navigation pad up"},
    {"PadRight", VK_TRIGHT, 0x4D, true, 0, 0, "navigation pad right"},
    {"PadDown", VK_TDOWN, 0x50, true, 0, 0, "navigation pad down"},
    {"Action", VK_TACTION, 0x1C, true, u'\r', u'\r', "the navigation pad's centre (action key)"},
    {"SoftKey1", VK_TSOFT1, 0x3B, false, 0, 0, "left soft key"},
    {"SoftKey2", VK_TSOFT2, 0x3C, false, 0, 0, "right soft key"},
    {"Back", VK_TBACK, 0x01, false, 0x1B, 0x1B, "Back"},
};

struct HotKey {
  HWND window;
  int id;
  UINT modifiers;  // MOD_KEYUP included when asked for
  UINT vk;
};

// What TranslateMessage needs of a key-down the host posted: its character, fixed when the key
// was pressed (the keyboard's state may have moved on by the time the message is read).
struct PendingCharacter {
  HWND window;
  UINT vk;
  LPARAM lparam;
  DWORD time;
  WCHAR character;
};
constexpr size_t kMaxPending = 256;

// A key's press or release posted to a window: GetKeyState sees it once the program has taken
// the message from its queue.
struct PostedKey {
  HWND window;
  UINT message;
  UINT vk;
  LPARAM lparam;
  DWORD time;
};

struct KeyboardState {
  std::mutex lock;
  std::array<bool, 256> down{};
  std::array<bool, 256> pressed_since_asked{};
  bool caps_lock = false;
  std::vector<HotKey> hot_keys;
  std::deque<PendingCharacter> pending;
  // GetKeyState's keys: as of the last key message the program took from its queue.
  std::array<bool, 256> taken_down{};
  std::deque<PostedKey> posted;
};

KeyboardState& State() {
  static auto* state = new KeyboardState();
  return *state;
}

bool IsShiftKey(UINT vk) { return vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT; }
bool IsControlKey(UINT vk) { return vk == VK_CONTROL || vk == VK_LCONTROL || vk == VK_RCONTROL; }

// A press or release seen by GetKeyState.
void ApplyTakenLocked(KeyboardState& state, UINT vk, bool down) {
  state.taken_down[vk & 0xFF] = down;
  if (IsShiftKey(vk)) state.taken_down[VK_SHIFT] = down;
  if (IsControlKey(vk)) state.taken_down[VK_CONTROL] = down;
}

UINT ModifiersLocked(const KeyboardState& state) {
  UINT modifiers = 0;
  if (state.down[VK_SHIFT]) modifiers |= MOD_SHIFT;
  if (state.down[VK_CONTROL]) modifiers |= MOD_CONTROL;
  if (state.down[VK_MENU]) modifiers |= MOD_ALT;
  return modifiers;
}

// The character of a key in the keyboard's state: Shift and Caps Lock, and Control with a
// letter giving the control characters 1 to 26.
WCHAR CharacterLocked(const KeyboardState& state, const DeviceKey& key) {
  if (key.plain == 0) return 0;
  bool letter = key.vk >= 'A' && key.vk <= 'Z';
  if (state.down[VK_CONTROL]) return letter ? static_cast<WCHAR>(key.vk - 'A' + 1) : 0;
  bool shift = state.down[VK_SHIFT];
  if (letter && state.caps_lock) shift = !shift;
  return shift ? key.shifted : key.plain;
}

const DeviceKey* KeyOfMessage(UINT vk, LPARAM lparam) {
  UINT scan = (static_cast<ULONG_PTR>(lparam) >> 16) & 0xFF;
  bool extended = (lparam & (1 << 24)) != 0;
  const DeviceKey* any = nullptr;
  for (const DeviceKey& key : kKeys) {
    if (key.vk != vk) continue;
    if (key.scan == scan && key.extended == extended) return &key;
    if (any == nullptr) any = &key;
  }
  return any;
}

WCHAR FoldAscii(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; }

bool SameText(const std::u16string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(static_cast<WCHAR>(b[i]))) return false;
  }
  return i == a.size() && b[i] == 0;
}

// The action key (the pad's centre) arrives as VK_RETURN with what the model's keyboard driver
// gives it: scan code 73 alone on the SGH-i607, nothing at all on the first MotoQ (before
// version x.2), else the extended flag.
void ActionKeyCode(UINT* scan, bool* extended) {
  std::u16string oem = OemInfoText();
  *scan = 0x1C;
  *extended = true;
  if (SameText(oem, "SGH-i607")) {
    *scan = 73;
    *extended = false;
  } else if (SameText(oem, "MotoQ")) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version) && version.dwMinorVersion < 2) {
      *scan = 0;
      *extended = false;
    }
  }
}

}  // namespace

std::span<const DeviceKey> DeviceKeys() { return kKeys; }

const DeviceKey* FindDeviceKey(std::string_view name) {
  for (const DeviceKey& key : kKeys) {
    std::string_view have(key.name);
    if (have.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < have.size() && same; ++i) {
      same = FoldAscii(static_cast<WCHAR>(have[i])) ==
             FoldAscii(static_cast<WCHAR>(static_cast<unsigned char>(name[i])));
    }
    if (same) return &key;
  }
  return nullptr;
}

const DeviceKey* KeyForCharacter(WCHAR character, bool* shift) {
  for (const DeviceKey& key : kKeys) {
    if (key.extended || key.plain == 0 || key.vk == VK_TBACK) continue;
    if (key.plain == character) {
      *shift = false;
      return &key;
    }
    if (key.shifted == character) {
      *shift = true;
      return &key;
    }
  }
  return nullptr;
}

void SendKey(const DeviceKey& key, bool down, DWORD time) { SendKeyTyping(key, down, time, true); }

void SendKeyTyping(const DeviceKey& key, bool down, DWORD time, bool types) {
  KeyboardState& state = State();
  UINT vk = key.vk & 0xFF;
  bool repeat;
  const HotKey* hot = nullptr;
  HotKey hot_copy{};
  UINT modifiers;
  WCHAR character = 0;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    repeat = state.down[vk];
    if (!down && !repeat) return;  // a release of a key that is not down
    // Windows that are gone give up their hot keys.
    std::erase_if(state.hot_keys, [](const HotKey& h) { return !FindLocalWindow(h.window); });
    modifiers = ModifiersLocked(state);
    if (down) {
      if (!repeat && vk == VK_CAPITAL) state.caps_lock = !state.caps_lock;
      state.down[vk] = true;
      state.pressed_since_asked[vk] = true;
      if (IsShiftKey(vk)) state.down[VK_SHIFT] = true;
      if (IsControlKey(vk)) state.down[VK_CONTROL] = true;
      for (const HotKey& h : state.hot_keys) {
        if (h.vk == vk && (h.modifiers & ~MOD_KEYUP) == modifiers) hot = &h;
      }
      if (hot == nullptr && types) character = CharacterLocked(state, key);
    } else {
      state.down[vk] = false;
      if (IsShiftKey(vk)) state.down[VK_SHIFT] = false;
      if (IsControlKey(vk)) state.down[VK_CONTROL] = false;
      for (const HotKey& h : state.hot_keys) {
        if (h.vk == vk && (h.modifiers & MOD_KEYUP) && (h.modifiers & ~MOD_KEYUP) == modifiers) {
          hot = &h;
        }
      }
    }
    if (hot != nullptr) hot_copy = *hot;
  }
  UINT scan = key.scan;
  bool extended = key.extended;
  if (key.vk == VK_TACTION && key.extended) ActionKeyCode(&scan, &extended);
  DWORD high = scan & 0xFF;
  if (extended) high |= KF_EXTENDED;
  if (!down) high |= KF_UP | KF_REPEAT;
  else if (repeat) high |= KF_REPEAT;
  LPARAM lparam = static_cast<LPARAM>((high << 16) | 1);
  POINT cursor = CursorPosition();
  if (hot != nullptr) {
    {
      std::lock_guard<std::mutex> guard(state.lock);
      ApplyTakenLocked(state, vk, down);
    }
    UINT low = (hot_copy.modifiers & ~MOD_KEYUP) | (down ? 0u : static_cast<UINT>(MOD_KEYUP));
    PostInputMessage(hot_copy.window, WM_HOTKEY, static_cast<WPARAM>(hot_copy.id),
              static_cast<LPARAM>((static_cast<DWORD>(vk) << 16) | low), time, cursor);
    return;
  }
  HWND target = KeyTarget();
  UINT message = down ? WM_KEYDOWN : WM_KEYUP;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (target == nullptr) {
      ApplyTakenLocked(state, vk, down);  // no message to wait for
      return;
    }
    // A key whose character comes on its own (types false) is pended with none, so that
    // TranslateMessage gives it no character from the keyboard's state either.
    if (character != 0 || (down && !types)) {
      if (state.pending.size() >= kMaxPending) state.pending.pop_front();
      state.pending.push_back(PendingCharacter{target, vk, lparam, time, character});
    }
    if (state.posted.size() >= kMaxPending) {
      ApplyTakenLocked(state, state.posted.front().vk, state.posted.front().message == WM_KEYDOWN);
      state.posted.pop_front();
    }
    state.posted.push_back(PostedKey{target, message, vk, lparam, time});
  }
  if (!PostInputMessage(target, message, vk, lparam, time, cursor)) {
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.posted.empty() && state.posted.back().time == time && state.posted.back().vk == vk &&
        state.posted.back().window == target) {
      state.posted.pop_back();
    }
    ApplyTakenLocked(state, vk, down);
  }
}

void SendCharacter(WCHAR character, DWORD time) {
  HWND target = KeyTarget();
  if (target != nullptr) PostInputMessage(target, WM_CHAR, character, 1, time, CursorPosition());
}

void KeyMessageTaken(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP) return;
  KeyboardState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (auto it = state.posted.begin(); it != state.posted.end(); ++it) {
    if (it->window == msg.hwnd && it->message == msg.message && it->vk == msg.wParam &&
        it->lparam == msg.lParam && it->time == msg.time) {
      // Keys posted before this one were taken (or dropped) already.
      for (auto applied = state.posted.begin(); applied != it + 1; ++applied) {
        ApplyTakenLocked(state, applied->vk, applied->message == WM_KEYDOWN);
      }
      state.posted.erase(state.posted.begin(), it + 1);
      return;
    }
  }
}

WCHAR KeyMessageCharacter(const MSG& msg) {
  KeyboardState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  for (auto it = state.pending.begin(); it != state.pending.end(); ++it) {
    if (it->window == msg.hwnd && it->vk == msg.wParam && it->lparam == msg.lParam &&
        it->time == msg.time) {
      WCHAR character = it->character;
      // Key-downs before this one were read without being translated.
      state.pending.erase(state.pending.begin(), it + 1);
      return character;
    }
  }
  // A key-down the program posted itself: the keyboard's state now decides.
  const DeviceKey* key = KeyOfMessage(static_cast<UINT>(msg.wParam), msg.lParam);
  return key != nullptr ? CharacterLocked(state, *key) : 0;
}

void ResetInput() {
  KeyboardState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.down.fill(false);
    state.pressed_since_asked.fill(false);
    state.caps_lock = false;
    state.hot_keys.clear();
    state.pending.clear();
    state.taken_down.fill(false);
    state.posted.clear();
  }
  ResetPen();
  ResetSchedule();
}

void SetButtonState(UINT vk, bool down) {
  KeyboardState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.down[vk & 0xFF] = down;
  state.taken_down[vk & 0xFF] = down;
  if (down) state.pressed_since_asked[vk & 0xFF] = true;
}

}  // namespace host

short GetAsyncKeyState(int key) {
  if (key <= 0 || key > 0xFF) return 0;
  // The desktop's pending input first: a program that posts itself key-downs while a key is
  // held would otherwise keep its queue full and never see the key's release.
  host::KeepDeviceCurrent();
  host::FlushDueInput();
  host::KeyboardState& state = host::State();
  std::lock_guard<std::mutex> guard(state.lock);
  short result = state.down[key] ? static_cast<short>(0x8000) : 0;
  if (state.pressed_since_asked[key]) result |= 1;
  state.pressed_since_asked[key] = false;
  return result;
}

short GetKeyState(int key) {
  if (key <= 0 || key > 0xFF) return 0;
  host::KeyboardState& state = host::State();
  std::lock_guard<std::mutex> guard(state.lock);
  short result = state.taken_down[key] ? static_cast<short>(0x8000) : 0;
  if (key == VK_CAPITAL && state.caps_lock) result |= 1;
  return result;
}

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT key) {
  // Hot keys belong to windows of this process: the device's keys come to this program.
  bool local = host::FindLocalWindow(window) != nullptr;
  if (!local || key == 0 || key > 0xFF ||
      (modifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN | MOD_KEYUP)) != 0) {
    SetLastError(window != nullptr && !local ? ERROR_INVALID_WINDOW_HANDLE
                                             : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::KeyboardState& state = host::State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::erase_if(state.hot_keys,
                [](const host::HotKey& h) { return !host::FindLocalWindow(h.window); });
  for (const host::HotKey& h : state.hot_keys) {
    bool same_pair = h.window == window && h.id == id;
    if (!same_pair && h.vk == key &&
        (h.modifiers & ~MOD_KEYUP) == (modifiers & ~MOD_KEYUP)) {
      SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
      return FALSE;
    }
  }
  std::erase_if(state.hot_keys,
                [&](const host::HotKey& h) { return h.window == window && h.id == id; });
  state.hot_keys.push_back(host::HotKey{window, id, modifiers, key});
  return TRUE;
}

BOOL UnregisterHotKey(HWND window, int id) {
  host::KeyboardState& state = host::State();
  std::lock_guard<std::mutex> guard(state.lock);
  size_t removed = std::erase_if(
      state.hot_keys, [&](const host::HotKey& h) { return h.window == window && h.id == id; });
  if (removed == 0) {
    SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
  }
  return TRUE;
}
