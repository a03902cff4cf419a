// The device's screen in a window on the Linux desktop (SDL2), where a display is present:
// DISPLAY or WAYLAND_DISPLAY set and PENWICK_HEADLESS not set.  The mouse is the stylus, the
// keyboard the device's keyboard, and the device's own keys sit on fixed keys (DesktopKeys).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/input/DeviceInput.h"

struct SDL_Window;

namespace host {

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
  // Opens the window, at the largest whole-number zoom that fits the desktop; null (with a
  // word on stderr) when SDL cannot open one.
  static std::unique_ptr<DesktopWindow> Open();
  ~DesktopWindow();

  // The display connection's descriptor, for the message loop to wait on; -1 when unknown.
  int Descriptor() const { return fd_; }
  // Shows the screen when it has changed (or the window was uncovered).
  void Present();
  // Handles the desktop's pending events: input goes to the program's queue.  True when
  // something was sent.
  bool Pump();
  int Zoom() const { return zoom_; }

 private:
  DesktopWindow() = default;
  void SendKey(int scancode, bool down, bool alt, DWORD time);
  SDL_Window* window_ = nullptr;
  int fd_ = -1;
  int zoom_ = 1;
  int width_ = 0;
  int height_ = 0;
  uint64_t shown_ = 0;
  bool ever_shown_ = false;
  bool closing_ = false;
  bool pen_down_ = false;
  uint64_t tick_offset_ = 0;  // GetTickCount minus SDL's ticks
  std::vector<uint32_t> pixels_;
  // The device key each desktop scancode pressed, so that its release matches.
  std::vector<const DeviceKey*> pressed_;
};

}  // namespace host
