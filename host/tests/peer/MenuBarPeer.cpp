// The test program of the menu bar, driven by an input script or the desktop window.
//   MenuBarPeer LOG [destroy-bar]
// Makes its window "Penwickia" with a text field (a child that holds "abc" and deletes its last
// character on WM_CHAR 8), and a menu bar: the left soft key "Done" (command 40005), the right
// one "Menu" (button 32781) with the popup Copy 100, Paste 101, Wrap 102, a separator and Send
// (a submenu: Mail 201, Bluetooth 202).  The bar takes the Back key over (0x593, 0x30003).
// WM_INITMENUPOPUP greys Paste and checks Wrap.  Writes to LOG, one a line:
//   command ID | initmenupopup menu|send LOWORD | hotkey KEY down|up | text TEXT
// WM_HOTKEY of Back is handed to the field (SHSendBackToFocusWindow).  Closing ends it.  With
// "destroy-bar" preparing the Send submenu destroys the menu bar ("bar destroyed").
#include <cstdio>
#include <string>

#include "host/Host.h"
#include "host/modules/ModuleText.h"
#include "host/shell/MenuBar.h"

namespace {

FILE* g_log = nullptr;
HMENU g_popup = nullptr;
HMENU g_send = nullptr;
HWND g_field = nullptr;
HWND g_bar = nullptr;
bool g_destroy_bar = false;
std::u16string g_text = u"abc";

void Log(const std::string& line) {
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

LRESULT FieldProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR && wparam == 8) {
    if (!g_text.empty()) g_text.pop_back();
    Log("text " + host::modules::Utf8(g_text));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      Log("command " + std::to_string(wparam & 0xFFFF) + (wparam >> 16 ? " high" : ""));
      return 0;
    case WM_INITMENUPOPUP: {
      HMENU menu = reinterpret_cast<HMENU>(wparam);
      Log(std::string("initmenupopup ") + (menu == g_popup ? "menu" : menu == g_send ? "send" : "?") +
          " " + std::to_string(lparam & 0xFFFF));
      if (menu == g_popup) {
        EnableMenuItem(menu, 101, MF_BYCOMMAND | MF_GRAYED);
        CheckMenuItem(menu, 102, MF_BYCOMMAND | MF_CHECKED);
      }
      if (menu == g_send && g_destroy_bar && g_bar != nullptr) {
        DestroyWindow(g_bar);
        g_bar = nullptr;
        Log("bar destroyed");
      }
      return 0;
    }
    case WM_HOTKEY: {
      char text[64];
      std::snprintf(text, sizeof text, "hotkey %x %s", static_cast<unsigned>(lparam >> 16) & 0xFFFF,
                    (lparam & MOD_KEYUP) ? "up" : "down");
      Log(text);
      SHSendBackToFocusWindow(message, wparam, lparam);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (g_log = std::fopen(argv[1], "w")) == nullptr) return 2;
  g_destroy_bar = argc > 2 && std::string(argv[2]) == "destroy-bar";
  WNDCLASSW main_class{};
  main_class.lpfnWndProc = MainProc;
  main_class.lpszClassName = u"MenuBarPeer";
  main_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClassW(&main_class);
  WNDCLASSW field_class{};
  field_class.lpfnWndProc = FieldProc;
  field_class.lpszClassName = u"MenuBarPeerField";
  RegisterClassW(&field_class);
  HWND main = CreateWindowExW(0, u"MenuBarPeer", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              nullptr, nullptr);
  g_field = CreateWindowExW(0, u"MenuBarPeerField", u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 30,
                            main, nullptr, nullptr, nullptr);
  SetFocus(g_field);

  HMENU bar_menu = CreateMenu();
  g_popup = CreatePopupMenu();
  g_send = CreatePopupMenu();
  AppendMenuW(g_send, MF_STRING, 201, u"Mail");
  AppendMenuW(g_send, MF_STRING, 202, u"Bluetooth");
  AppendMenuW(g_popup, MF_STRING, 100, u"&Copy");
  AppendMenuW(g_popup, MF_STRING, 101, u"&Paste");
  AppendMenuW(g_popup, MF_STRING, 102, u"&Wrap");
  AppendMenuW(g_popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(g_popup, MF_POPUP, reinterpret_cast<UINT_PTR>(g_send), u"&Send");
  AppendMenuW(bar_menu, MF_STRING, 40005, u"Done");
  AppendMenuW(bar_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(g_popup), u"Menu");
  MENUITEMINFOW id{};
  id.cbSize = sizeof id;
  id.fMask = MIIM_ID;
  id.wID = 32781;
  SetMenuItemInfoW(bar_menu, 1, TRUE, &id);
  HWND bar = host::CreateMenuBarFromMenu(main, bar_menu);
  if (bar == nullptr) return 3;
  g_bar = bar;
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  std::fclose(g_log);
  return 0;
}
