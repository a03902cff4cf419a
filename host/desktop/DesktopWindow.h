// The device's screen in a window on the Linux desktop, where a display is present: DISPLAY or
// WAYLAND_DISPLAY set and PENWICK_HEADLESS not set.  The mouse is the stylus, the keyboard the
// device's keyboard, and the device's own keys sit on fixed keys (DesktopKeys).  The window's
// code (SDL2 and what it loads) is the module "libpenwick_desktop.so" in the program folder,
// loaded when a window is opened, so that a headless process never maps it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/input/DeviceInput.h"

namespace host {

struct DesktopClipboard;

// A key of the desktop and the device key it stands for.
struct DesktopKey {
  const char* desktop;  // as docs/keys.md and tools/run --keys name it
  const char* device;   // a DeviceKey's name
  int scancode;         // SDL's scan code of the desktop key
  bool alt;             // with Alt held
};
// The device's own keys on the desktop; every other key of the PC's keyboard is the same key
// of the device's keyboard.
std::span<const DesktopKey> DesktopKeys();

// Whether the environment asks for the desktop window.
bool DisplayPresent();

class DesktopWindow {
 public:
  // Loads the module and opens the window, at the largest whole-number zoom that fits the
  // desktop; null (with a word on stderr) when the module or SDL cannot open one.
  static std::unique_ptr<DesktopWindow> Open();
  virtual ~DesktopWindow() = default;

  // The display connection's descriptor, for the message loop to wait on; -1 when unknown.
  virtual int Descriptor() const = 0;
  // Shows the screen when it has changed (or the window was uncovered).
  virtual void Present() = 0;
  // Handles the desktop's pending events: input goes to the program's queue.  True when
  // something was sent.
  virtual bool Pump() = 0;
  virtual int Zoom() const = 0;
};

// What the module uses of the host: it links none of it, so that it binds to the process's
// one copy whatever the executable exports.
struct DesktopServices {
  std::span<const DesktopKey> (*desktop_keys)();
  const DeviceKey* (*find_key)(std::string_view name);
  void (*send_key)(const DeviceKey& key, bool down, DWORD time);
  // A key whose characters come as text input: its key-down types nothing itself.
  void (*send_key_typing)(const DeviceKey& key, bool down, DWORD time, bool types);
  // A character typed on the desktop (its own layout, dead keys, an input method): WM_CHAR.
  void (*send_character)(WCHAR character, DWORD time);
  bool (*send_pen)(PenAction action, int x, int y, DWORD time);
  // The device's close: the program's main window is asked to close (else the loop quits).
  void (*close)();
  void (*screen_size)(int* width, int* height);
  uint64_t (*screen_changes)();
  void (*copy_screen)(std::vector<uint32_t>* pixels, int* width, int* height, uint64_t* changes);
  uint64_t (*monotonic_ms)();
  void (*connect_clipboard)(const DesktopClipboard* desktop);
};

// The module's one export: a window over the services (which outlive it), or null.
using OpenDesktopWindowProc = DesktopWindow* (*)(const DesktopServices* services);
constexpr const char* kDesktopModule = "libpenwick_desktop.so";
constexpr const char* kDesktopModuleExport = "PenwickOpenDesktopWindow";

}  // namespace host
