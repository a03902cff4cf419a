// The presentation program's entry: the single-instance rule, the window class, the main
// window, the first open request and the message loop, which drops stale repeats of the
// navigation pad's up and down keys and of hot key 2.
#include <cstdint>

#include "frame/DeviceModel.h"
#include "frame/ProgramStart.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "host/shell/ShellStart.h"
#include "slides/app/DLanternsetMainView.h"

namespace slides {

namespace {

constexpr int kClassIcon = 101;

HINSTANCE g_instance = nullptr;
HINSTANCE g_resources = nullptr;
HWND g_main_window = nullptr;
DLanternsetMainView* g_view = nullptr;
void EndInstance() {
  delete g_view;
  g_view = nullptr;
  if (g_resources != nullptr) FreeLibrary(g_resources);
  g_resources = nullptr;
}

// The pad's up and down keys: scan codes 10 and 11 with no flag bits.
bool IsPadUpOrDown(const MSG& msg) {
  uint32_t high = (static_cast<uint32_t>(msg.lParam) >> 16) & 0xFFFF;
  return msg.message == WM_KEYDOWN && (high == 10 || high == 11);
}

}  // namespace

ATOM RegisterMainWindowClass(HINSTANCE instance, const WCHAR* class_name) {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = LanternsetMainWindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kClassIcon));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = class_name;
  return RegisterClassW(&window_class);
}

int LanternsetInitInstance(HINSTANCE instance, int show, const WCHAR* command_line) {
  g_instance = instance;
  SHStartUp(instance, show, command_line);
  WCHAR module_path[kPathCharacters] = {};
  GetModuleFileNameW(nullptr, module_path, kPathCharacters);
  // Held until this start's window can be found, so that starts at one moment give one program.
  HANDLE start_lock = AcquireStartLock(u"Lanternset");
  HWND running = FindRunningInstance(module_path, kLanternsetTitle);
  if (running != nullptr) {
    ReleaseStartLock(start_lock);
    HandFileToRunningInstance(running, kLanternsetKey, command_line);
    return 0;
  }
  if (LaunchInstalledProgram(kLanternsetKey, module_path) != 0 ||
      RegisterMainWindowClass(instance, kLanternsetClass) == 0) {
    ReleaseStartLock(start_lock);
    return 0;
  }
  g_view = new DLanternsetMainView();
  g_resources = LoadMuiModule();
  g_view->SetModules(instance, g_resources, GetDeviceModel());
  g_view->HoldStartLock(start_lock);
  HWND window = CreateWindowExW(0, kLanternsetClass, kLanternsetTitle, WS_VISIBLE, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                instance, nullptr);
  if (window == nullptr) return 0;
  ShowWindow(window, show);
  UpdateWindow(window);
  g_main_window = window;
  return 1;
}

int LanternsetWinMain(HINSTANCE instance, HINSTANCE, const WCHAR* command_line, int show) {
  if (LanternsetInitInstance(instance, show, command_line) == 0) {
    EndInstance();
    return 0;
  }
  if (!PostFirstOpenRequest(g_main_window, kLanternsetKey, command_line)) {
    g_view->SetStartedWithoutDocument(true);
  }
  const int code = RunMessageLoopDroppingRepeats(IsPadUpOrDown);
  EndInstance();
  return code;
}

}  // namespace slides
