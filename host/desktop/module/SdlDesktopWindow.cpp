// The desktop window's module: SDL2's window, whose surface shows the screen at a whole-number
// zoom, and whose events become the device's input through the host's services.  Nothing runs
// on a thread of its own: the message loop waits on the display connection beside its queue
// and calls Pump when events arrive.
#include "host/desktop/DesktopWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/clipboard/Clipboard.h"

namespace host {
namespace {

const DesktopServices* g_host = nullptr;

// The device key of a desktop key: the device's own keys first, then the keyboard's.
const char* DeviceKeyName(SDL_Scancode code, bool alt) {
  for (const DesktopKey& key : g_host->desktop_keys()) {
    if (key.scancode == code && (key.alt == alt || !key.alt)) return key.device;
  }
  switch (code) {
    case SDL_SCANCODE_UP: return "Up";
    case SDL_SCANCODE_DOWN: return "Down";
    case SDL_SCANCODE_LEFT: return "Left";
    case SDL_SCANCODE_RIGHT: return "Right";
    case SDL_SCANCODE_RETURN: return "Enter";
    case SDL_SCANCODE_BACKSPACE: return "Backspace";
    case SDL_SCANCODE_TAB: return "Tab";
    case SDL_SCANCODE_SPACE: return "Space";
    case SDL_SCANCODE_DELETE: return "Delete";
    case SDL_SCANCODE_HOME: return "Home";
    case SDL_SCANCODE_END: return "End";
    case SDL_SCANCODE_PAGEUP: return "PageUp";
    case SDL_SCANCODE_PAGEDOWN: return "PageDown";
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return "Ctrl";
    case SDL_SCANCODE_CAPSLOCK: return "CapsLock";
    case SDL_SCANCODE_MINUS: return "Minus";
    case SDL_SCANCODE_EQUALS: return "Equals";
    case SDL_SCANCODE_LEFTBRACKET: return "LeftBracket";
    case SDL_SCANCODE_RIGHTBRACKET: return "RightBracket";
    case SDL_SCANCODE_SEMICOLON: return "Semicolon";
    case SDL_SCANCODE_APOSTROPHE: return "Quote";
    case SDL_SCANCODE_GRAVE: return "Grave";
    case SDL_SCANCODE_BACKSLASH: return "Backslash";
    case SDL_SCANCODE_COMMA: return "Comma";
    case SDL_SCANCODE_PERIOD: return "Period";
    case SDL_SCANCODE_SLASH: return "Slash";
    default: break;
  }
  return nullptr;
}

// Letters and digits by the key's place on the PC's keyboard, as the device's are placed.
const DeviceKey* KeyOfScancode(SDL_Scancode code, bool alt) {
  static char name[2] = {0, 0};
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
    name[0] = static_cast<char>('A' + (code - SDL_SCANCODE_A));
    return g_host->find_key(name);
  }
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
    name[0] = static_cast<char>('1' + (code - SDL_SCANCODE_1));
    return g_host->find_key(name);
  }
  if (code == SDL_SCANCODE_0) return g_host->find_key("0");
  const char* device = DeviceKeyName(code, alt);
  return device != nullptr ? g_host->find_key(device) : nullptr;
}

// The descriptor of the display connection SDL reads its events from.
int DisplayDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return -1;
  switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWM_X11: return ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    case SDL_SYSWM_WAYLAND: {
      // SDL loads the Wayland client library itself; its function is found there.
      using GetFd = int (*)(struct wl_display*);
      auto get_fd = reinterpret_cast<GetFd>(dlsym(RTLD_DEFAULT, "wl_display_get_fd"));
      return get_fd != nullptr ? get_fd(info.info.wl.display) : -1;
    }
#endif
    default: return -1;
  }
}

std::string ProgramName() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return "Penwick";
  path[length] = '\0';
  std::string name(path);
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The desktop's clipboard through SDL: UTF-8 text.
bool GetDesktopText(std::string* text) {
  if (!SDL_HasClipboardText()) return false;
  char* got = SDL_GetClipboardText();
  if (got == nullptr) return false;
  *text = got;
  SDL_free(got);
  return true;
}

void PutDesktopText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

constexpr DesktopClipboard kDesktopClipboard = {GetDesktopText, PutDesktopText};

}  // namespace

// The window and its state.
class SdlDesktopWindow final : public DesktopWindow {
 public:
  static SdlDesktopWindow* Open();
  ~SdlDesktopWindow() override;
  int Descriptor() const override { return fd_; }
  void Present() override;
  bool Pump() override;
  int Zoom() const override { return zoom_; }

 private:
  SdlDesktopWindow() = default;
  void SendKey(int scancode, bool down, bool alt, bool ctrl, DWORD time);
  void SendText(const char* utf8, DWORD time);
  SDL_Window* window_ = nullptr;
  int fd_ = -1;
  int zoom_ = 1;
  int width_ = 0;
  int height_ = 0;
  uint64_t shown_ = 0;
  bool ever_shown_ = false;
  bool closing_ = false;
  bool pen_down_ = false;
  bool text_follows_ = true;  // the last key pressed types the text input that follows it
  uint64_t tick_offset_ = 0;  // GetTickCount minus SDL's ticks
  std::vector<uint32_t> pixels_;
  // The device key each desktop scancode pressed, so that its release matches.
  std::vector<const DeviceKey*> pressed_;
};

SdlDesktopWindow* SdlDesktopWindow::Open() {
  // Ctrl+C and the like keep their usual effect; the screen saver is not held off.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // The window's own surface, drawn by the display server: exact pixels, no 3D renderer (and
  // none of its threads).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "penwick: no desktop window (%s); running headless\n", SDL_GetError());
    return nullptr;
  }
  std::unique_ptr<SdlDesktopWindow> desktop(new SdlDesktopWindow());
  g_host->screen_size(&desktop->width_, &desktop->height_);
  SDL_Rect usable{0, 0, 0, 0};
  int zoom = 1;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    // Room for the window's frame and title.
    constexpr int kFrame = 48;
    zoom = std::max(1, std::min(usable.w / desktop->width_, (usable.h - kFrame) / desktop->height_));
  }
  desktop->zoom_ = zoom;
  desktop->window_ = SDL_CreateWindow(ProgramName().c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, desktop->width_ * zoom,
                                      desktop->height_ * zoom, SDL_WINDOW_SHOWN);
  if (desktop->window_ == nullptr) {
    std::fprintf(stderr, "penwick: no desktop window (%s); running headless\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Characters come as the desktop's text input (its layout, dead keys and input method); the
  // keys that type them are sent without a character of their own.
  SDL_StartTextInput();
  desktop->fd_ = DisplayDescriptor(desktop->window_);
  desktop->tick_offset_ = g_host->monotonic_ms() - SDL_GetTicks64();
  desktop->pressed_.assign(SDL_NUM_SCANCODES, nullptr);
  g_host->connect_clipboard(&kDesktopClipboard);
  return desktop.release();
}

SdlDesktopWindow::~SdlDesktopWindow() {
  g_host->connect_clipboard(nullptr);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlDesktopWindow::Present() {
  if (ever_shown_ && g_host->screen_changes() == shown_) return;
  int width = 0, height = 0;
  g_host->copy_screen(&pixels_, &width, &height, &shown_);
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  int bytes = surface->format->BytesPerPixel;
  bool direct = bytes == 4 && surface->format->Rmask == 0xFF0000 &&
                surface->format->Gmask == 0xFF00 && surface->format->Bmask == 0xFF;
  int columns = std::min(surface->w, width * zoom_);
  int rows = std::min(surface->h, height * zoom_);
  for (int y = 0; y < rows; ++y) {
    auto* line = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
    const uint32_t* source = pixels_.data() + static_cast<size_t>(y / zoom_) * width;
    if (direct) {  // the usual 0x00RRGGBB surface: the pixels as they are
      auto* out = reinterpret_cast<Uint32*>(line);
      for (int x = 0; x < columns; ++x) out[x] = source[x / zoom_];
      continue;
    }
    for (int x = 0; x < columns; ++x) {
      uint32_t rgb = source[x / zoom_];
      Uint32 value = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                                static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
      uint8_t* at = line + static_cast<size_t>(x) * bytes;
      switch (bytes) {
        case 4: *reinterpret_cast<Uint32*>(at) = value; break;
        case 2: *reinterpret_cast<Uint16*>(at) = static_cast<Uint16>(value); break;
        default: SDL_memcpy(at, &value, bytes); break;
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  ever_shown_ = true;
}

void SdlDesktopWindow::SendKey(int scancode, bool down, bool alt, bool ctrl, DWORD time) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  if (down) {
    const DeviceKey* key = pressed_[scancode];
    if (key == nullptr) key = KeyOfScancode(static_cast<SDL_Scancode>(scancode), alt);
    // A key only the desktop's layout has types its text; a device key types text when it
    // types a character (the pad's keys on the keypad type none).
    text_follows_ = key == nullptr || (key->plain >= 0x20 && !ctrl && !alt);
    if (key == nullptr) return;
    pressed_[scancode] = key;
    // The device's shift key stands on the desktop's Shift, which also gives capitals.
    if (key->vk == g_host->find_key("DeviceShift")->vk) g_host->send_key(*g_host->find_key("Shift"), true, time);
    // A printable character comes as text input (SDL_TEXTINPUT); with Ctrl or Alt there is
    // none, and the key types what the device's keyboard gives (Ctrl+letter control codes).
    g_host->send_key_typing(*key, true, time, !text_follows_);
  } else if (const DeviceKey* key = pressed_[scancode]; key != nullptr) {
    g_host->send_key(*key, false, time);
    if (key->vk == g_host->find_key("DeviceShift")->vk) g_host->send_key(*g_host->find_key("Shift"), false, time);
    pressed_[scancode] = nullptr;
  }
}

// UTF-8 text to UTF-16 characters, each sent as WM_CHAR.
void SdlDesktopWindow::SendText(const char* utf8, DWORD time) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p != 0;) {
    uint32_t code = *p;
    int more = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    if (more != 0) code &= 0x3F >> more;
    ++p;
    for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i, ++p) code = (code << 6) | (*p & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      g_host->send_character(static_cast<WCHAR>(0xD800 + (code >> 10)), time);
      g_host->send_character(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)), time);
    } else if (code >= 0x20) {
      g_host->send_character(static_cast<WCHAR>(code), time);
    }
  }
}

bool SdlDesktopWindow::Pump() {
  bool sent = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    DWORD time = static_cast<DWORD>(event.common.timestamp + tick_offset_);
    switch (event.type) {
      case SDL_QUIT:
        if (!closing_) {
          // The device's close: the program's main window is asked to close.
          closing_ = true;
          g_host->close();
          sent = true;
        }
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          ever_shown_ = false;  // show it all again
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
          pen_down_ =
              g_host->send_pen(PenAction::kDown, event.button.x / zoom_, event.button.y / zoom_, time);
          sent |= pen_down_;
        }
        break;
      case SDL_MOUSEMOTION:
        if (pen_down_ && (event.motion.state & SDL_BUTTON_LMASK)) {
          sent |= g_host->send_pen(PenAction::kMove, event.motion.x / zoom_, event.motion.y / zoom_, time);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && pen_down_) {
          pen_down_ = false;
          sent |= g_host->send_pen(PenAction::kUp, event.button.x / zoom_, event.button.y / zoom_, time);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        SendKey(event.key.keysym.scancode, event.type == SDL_KEYDOWN,
                (event.key.keysym.mod & KMOD_ALT) != 0, (event.key.keysym.mod & KMOD_CTRL) != 0, time);
        sent = true;
        break;
      case SDL_TEXTINPUT:
        if (text_follows_) SendText(event.text.text, time);
        sent = true;
        break;
      default: break;
    }
  }
  if (!ever_shown_) Present();
  return sent;
}

}  // namespace host

extern "C" __attribute__((visibility("default"))) host::DesktopWindow* PenwickOpenDesktopWindow(
    const host::DesktopServices* services) {
  host::g_host = services;
  return host::SdlDesktopWindow::Open();
}
