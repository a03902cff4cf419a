// The word processor's entry: the single-instance rule, the window class, the main window, the
// first open request and the message loop.
#include <string>

#include "frame/DeviceModel.h"
#include "frame/ProgramStart.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Settings.h"
#include "host/shell/ShellStart.h"
#include "word/app/DQuillsetMainView.h"

namespace quillset {

namespace {

// Starts the program or hands its command line to an instance already running. InitInstance takes
// the start lock, looks for that instance, then creates the view and the main window, leaving them
// in the globals that WinMain and EndInstance use. WinMain posts the first open request, runs the
// message loop and cleans up, also after a failed start.
constexpr const WCHAR* kClassName = u"QUILLSET";
constexpr int kClassIcon = 133;

HINSTANCE g_resources = nullptr;
DQuillsetMainView* g_view = nullptr;
HWND g_main_window = nullptr;
bool IsPadKeyDown(const MSG& msg) {
  return msg.message == WM_KEYDOWN &&
         IsNavigationPadKey(static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam));
}

ATOM RegisterMainWindowClass(HINSTANCE instance, const WCHAR* class_name) {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = MainWindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kClassIcon));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = class_name;
  return RegisterClassW(&window_class);
}

bool InitInstance(HINSTANCE instance, int show, const WCHAR* command_line) {
  SHStartUp(instance, show, command_line);
  WCHAR module_path[kPathCharacters] = {};
  GetModuleFileNameW(nullptr, module_path, kPathCharacters);
  // Held until this start's main window can be found, so that two starts give one program.
  HANDLE start_lock = AcquireStartLock(u"Quillset");
  HWND running = FindRunningInstance(module_path, kTitle);
  if (running != nullptr) {
    // This start creates no window, so the lock is given back before the file is handed over.
    ReleaseStartLock(start_lock);
    HandFileToRunningInstance(running, kQuillsetKey, command_line);
    return false;
  }
  // The class is registered only if LaunchInstalledProgram returns false; either outcome that
  // stops this start must release the lock.
  if (LaunchInstalledProgram(kQuillsetKey, module_path) ||
      RegisterMainWindowClass(instance, kClassName) == 0) {
    ReleaseStartLock(start_lock);
    return false;
  }
  g_view = new DQuillsetMainView();
  g_resources = LoadMuiModule();
  // CreateWindowExW sends the first messages to MainWindowProc before it returns, so the view
  // needs its modules and the lock beforehand.
  g_view->SetModules(instance, g_resources);
  g_view->HoldStartLock(start_lock);
  HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  // The view and the resource module exist by now; WinMain calls EndInstance on false, which frees
  // them.
  if (window == nullptr) return false;
  ShowWindow(window, show);
  UpdateWindow(window);
  g_main_window = window;
  return true;
}

void EndInstance() {
  // The view goes first, as it was given the resource module that is unloaded next. Both globals
  // may still be null when the start ended early.
  delete g_view;
  g_view = nullptr;
  if (g_resources != nullptr) FreeLibrary(g_resources);
  g_resources = nullptr;
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR* command_line, int show) {
  if (!InitInstance(instance, show, command_line)) {
    EndInstance();
    return 0;
  }
  // Posted before the loop starts, so the request waits in the queue until the loop picks it up.
  if (!PostFirstOpenRequest(g_main_window, kQuillsetKey, command_line)) g_view->SetStartedWithoutFile(true);
  const int code = RunMessageLoopDroppingRepeats(IsPadKeyDown);
  EndInstance();
  return code;
}

}  // namespace quillset
