// The host's side of the desktop window: the device's keys on the desktop's, and the loading of
// the window's module with the services it is given.
#include "host/desktop/DesktopWindow.h"

#include <SDL_scancode.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "host/clipboard/Clipboard.h"
#include "host/graphics/GdiObjects.h"
#include "host/modules/ModuleText.h"
#include "host/modules/Modules.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

constexpr DesktopKey kDesktopKeys[] = {
    {"F1", "SoftKey1", SDL_SCANCODE_F1, false},
    {"F2", "SoftKey2", SDL_SCANCODE_F2, false},
    {"Escape", "Back", SDL_SCANCODE_ESCAPE, false},
    {"Keypad 8", "PadUp", SDL_SCANCODE_KP_8, false},
    {"Keypad 2", "PadDown", SDL_SCANCODE_KP_2, false},
    {"Keypad 4", "PadLeft", SDL_SCANCODE_KP_4, false},
    {"Keypad 6", "PadRight", SDL_SCANCODE_KP_6, false},
    {"Keypad 5", "Action", SDL_SCANCODE_KP_5, false},
    {"Keypad Enter", "Action", SDL_SCANCODE_KP_ENTER, false},
    {"Alt+Up", "PadUp", SDL_SCANCODE_UP, true},
    {"Alt+Down", "PadDown", SDL_SCANCODE_DOWN, true},
    {"Alt+Left", "PadLeft", SDL_SCANCODE_LEFT, true},
    {"Alt+Right", "PadRight", SDL_SCANCODE_RIGHT, true},
    {"Alt+Enter", "Action", SDL_SCANCODE_RETURN, true},
    // The desktop's Shift is the device's shift key, with which the arrows select; the window
    // presses the keyboard's Shift with it, for capitals.
    {"Shift", "DeviceShift", SDL_SCANCODE_LSHIFT, false},
    {"Right Shift", "DeviceShift", SDL_SCANCODE_RSHIFT, false},
};

void CloseMainWindow() {
  HWND main = MainWindow();
  if (main != nullptr) {
    PostMessageW(main, WM_CLOSE, 0, 0);
  } else {
    PostQuitMessage(0);
  }
}

void ScreenSize(int* width, int* height) {
  const Surface* screen = ScreenSurface();
  *width = screen->width;
  *height = screen->height;
}

constexpr DesktopServices kServices = {
    DesktopKeys, FindDeviceKey, SendKey,      SendKeyTyping, SendCharacter, SendPen, CloseMainWindow,
    ScreenSize,  ScreenChanges, CopyScreenRgb, MonotonicMs, ConnectDesktopClipboard,
};

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The module beside the programs: in the program folder, else beside the executable or in the
// build's program folder next to the executable's (the tests' executables).
std::string ModulePath() {
  std::string executable = modules::ExecutableOf(0);
  std::string beside = executable.substr(0, executable.rfind('/'));
  for (const std::string& folder : {ProgramFolder(), beside, beside + "/../bin"}) {
    std::string path = folder + "/" + kDesktopModule;
    if (IsFile(path)) return path;
  }
  return {};
}

}  // namespace

std::span<const DesktopKey> DesktopKeys() { return kDesktopKeys; }

bool DisplayPresent() {
  if (std::getenv("PENWICK_HEADLESS") != nullptr) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<DesktopWindow> DesktopWindow::Open() {
  // Loaded once and kept: SDL keeps threads and handlers of its own that outlive a window.
  static OpenDesktopWindowProc open = [] {
    std::string path = ModulePath();
    void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module != nullptr ? dlsym(module, kDesktopModuleExport) : nullptr;
    if (entry == nullptr) {
      std::fprintf(stderr, "penwick: no desktop window (%s); running headless\n",
                   path.empty() ? "libpenwick_desktop.so not found" : dlerror());
    }
    return reinterpret_cast<OpenDesktopWindowProc>(entry);
  }();
  if (open == nullptr) return nullptr;
  return std::unique_ptr<DesktopWindow>(open(&kServices));
}

}  // namespace host
