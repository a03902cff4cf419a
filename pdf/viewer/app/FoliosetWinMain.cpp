// The viewer's entry: the single-instance rule, the window class, the main window and the
// message loop.
#include <string>

#include "frame/DeviceModel.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Settings.h"
#include "host/shell/ShellStart.h"
#include "pdf/viewer/app/DFoliosetMainView.h"

namespace folioset {

namespace {

constexpr const WCHAR* kClassName = u"FOLIOSET";
constexpr int kClassIcon = 131;

HINSTANCE g_instance = nullptr;
HINSTANCE g_resources = nullptr;
HWND g_main_window = nullptr;
DFoliosetMainView* g_view = nullptr;
// When the last navigation-pad key-down was handled (0: none).
DWORD g_pad_key_handled = 0;

// Windows gives every process that registers the same string the same message number, so the
// sending start and the running viewer agree on it.
UINT OpenFileMessage() { return RegisterWindowMessageW(u"kWinMsgOpenFile"); }

}  // namespace

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DFoliosetMainView* view = GetMainView();
  if (view == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return view->WndProc(window, message, wparam, lparam);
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

int InitInstance(HINSTANCE instance, int show, const WCHAR* command_line) {
  g_instance = instance;
  SHStartUp(instance, show, command_line);
  WCHAR module_path[260] = {};
  GetModuleFileNameW(nullptr, module_path, 260);
  // Held until this start's main window can be found, or until it has handed over.
  HANDLE start_lock = AcquireStartLock(u"Folioset");
  HWND running = FindRunningInstance(module_path, kTitle);
  if (running != nullptr) {
    ReleaseStartLock(start_lock);
    // Setting the handle's low bit is the Windows Mobile idiom for also bringing forward and
    // activating the windows it owns.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running) | 1));
    WCHAR path[kPathCharacters] = {};
    GetFileArgFromCommandLine(command_line, path);
    if (path[0] != 0) {
      // The message carries no path, so the path is stored under the key before it is sent.
      SetFileToOpen(kFoliosetKey, path);
      SendMessageW(running, OpenFileMessage(), 0, 0);
    }
    return 0;
  }
  // A successful launch skips the class registration. Either outcome ends this start with 0, as a
  // hand-over does.
  if (LaunchInstalledProgram(kFoliosetKey, module_path) ||
      RegisterMainWindowClass(instance, kClassName) == 0) {
    ReleaseStartLock(start_lock);
    return 0;
  }
  auto* view = new DFoliosetMainView();
  g_view = view;
  g_resources = LoadMuiModule();
  // CreateWindowExW sends messages to MainWindowProc before it returns, so the view gets its
  // modules and the lock first. The window handle can only follow afterwards.
  view->SetInstance(instance, g_resources);
  view->HoldStartLock(start_lock);
  HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) {
    // WinMain returns at once on 0 and skips its own clean-up, so the view and then the resource
    // module it was given are released here.
    delete view;
    g_view = nullptr;
    if (g_resources != nullptr) FreeLibrary(g_resources);
    g_resources = nullptr;
    return 0;
  }
  view->SetMainWindow(window);
  ShowWindow(window, show);
  UpdateWindow(window);
  g_main_window = window;
  WCHAR path[kPathCharacters] = {};
  GetFileArgFromCommandLine(command_line, path);
  if (path[0] != 0) {
    SetFileToOpen(kFoliosetKey, path);
    // Posted, not sent: the request waits in the queue until WinMain's loop runs.
    PostMessageW(window, OpenFileMessage(), 0, 0);
  }
  return 1;
}

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR* command_line, int show) {
  if (!InitInstance(instance, show, command_line)) return 0;
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    bool pad = msg.message == WM_KEYDOWN &&
               IsNavigationPadKey(static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam));
    // Drops pad key-downs queued while the previous one was being handled, so a slow action does
    // not build up repeats. With handling finished at tick 5000, a key stamped 4800 gives 200 and
    // is dropped; one stamped 5100 gives -100 and goes through. The signed difference still works
    // when the tick count wraps.
    if (pad && g_pad_key_handled != 0 && static_cast<LONG>(g_pad_key_handled - msg.time) > 0) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    // Taken after dispatch so that it covers the handling time; dropped keys leave it unchanged.
    if (pad) g_pad_key_handled = GetTickCount();
  }
  delete g_view;
  g_view = nullptr;
  if (g_resources != nullptr) FreeLibrary(g_resources);
  g_resources = nullptr;
  // After WM_QUIT, wParam holds the exit code given to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

}  // namespace folioset
