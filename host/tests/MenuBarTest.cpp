// The menu bar, run by the test program host/tests/peer/MenuBarPeer.cpp on input scripts: soft
// keys send their commands or open the popup, the popup shows its items greyed and checked as
// the program set them, submenus open with their position, Back arrives as WM_HOTKEY after the
// override and reaches the focused field.  Also the bar messages and the dialog set-up.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/shell/MenuBar.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

extern char** environ;

namespace {

class MenuBarScript : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.Ok()); }

  // Runs the program on a script; its log.
  std::string Run(const std::string& script, const std::string& option = "") {
    std::ofstream(temp_.Native("script.txt")) << script;
    std::vector<std::string> env = {
        "PENWICK_INPUT=" + temp_.Native("script.txt"),
        "PENWICK_RUNTIME_DIR=" + temp_.Native(),
        "PENWICK_HEADLESS=1",
        "PENWICK_REGISTRY=" + temp_.Native("registry.sqlite3"),
        "XDG_DATA_HOME=" + temp_.Native(),
    };
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QRN_MENUBAR_PEER, log = temp_.Native("log.txt");
    std::string extra = option;
    std::vector<char*> argv = {program.data(), log.data(), nullptr, nullptr};
    if (!extra.empty()) argv[2] = extra.data();
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadAll(log);
  }
  TempFolder temp_;
};

TEST_F(MenuBarScript, SoftKeysPopupsAndTheBackKey) {
  std::string log = Run(
      "softkey 1\n"                          // Done: its command
      "softkey 2\n"                          // Menu: the popup (Copy selected)
      "key PadDown\nkey PadDown\nkey Action\n"  // over the greyed Paste to Wrap
      "softkey 2\nkey PadUp\nkey Action\n"   // up from Copy to Send: the submenu
      "key Action\n"                         // Mail
      "key Back\n"                           // to the program, then to the field
      "tap 100 600\n"                        // the left button with the stylus
      "softkey 2\nkey Back\nsoftkey 1\n"     // Back in the popup closes it; Done again
      "quit\n");
  EXPECT_EQ(log,
            "command 40005\n"
            "initmenupopup menu 32781\n"
            "command 102\n"
            "initmenupopup menu 32781\n"
            "initmenupopup send 4\n"
            "command 201\n"
            "hotkey 1b down\n"
            "text ab\n"
            "hotkey 1b up\n"
            "command 40005\n"
            "initmenupopup menu 32781\n"
            "command 40005\n");
}

// Left out of a submenu, the highlight is back on the item whose submenu it was (Send), so
// that choosing again opens that submenu, not the first item's command.
TEST_F(MenuBarScript, LeavingASubmenuSelectsTheItemItCameFrom) {
  std::string log = Run("softkey 2\nkey PadUp\nkey Action\nkey PadLeft\nkey Action\nkey Action\nquit\n");
  EXPECT_EQ(log,
            "initmenupopup menu 32781\n"
            "initmenupopup send 4\n"
            "initmenupopup send 4\n"
            "command 201\n");
}

// The owner destroys its menu bar while it prepares a submenu (a fatal error's report does):
// nothing of the bar is touched after that, and the program goes on.
TEST_F(MenuBarScript, ABarItsOwnerDestroysWhilePreparingAMenuIsLeftAlone) {
  std::string log = Run("softkey 2\nkey PadUp\nkey Action\nkey Action\nsoftkey 1\nquit\n", "destroy-bar");
  EXPECT_EQ(log, "initmenupopup menu 32781\ninitmenupopup send 4\nbar destroyed\n");
}

TEST_F(MenuBarScript, PopupShowsItsItemsGreyedAndChecked) {
  std::string snap = temp_.Native("popup.png");
  Run("softkey 2\nsnapshot " + snap + "\nquit\n");
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(snap, &width, &height, &rgb));
  // The popup stands at the right, above the bar (which starts at the work area's bottom, 588):
  // per screen row, whether it holds grey text (Paste) or black ink in the check margin (Wrap).
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  int grey_top = -1, grey_bottom = -1, tick_top = -1;
  bool black_in_grey = false;
  for (int y = 52; y < 588; ++y) {
    bool grey = false, black_text = false, tick = false;
    for (int x = width / 2 + 2; x < width - 2; ++x) {
      int c = pixel(x, y);
      int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      // The screen's 5-6-5 pixels read back within a few steps of the colours drawn.
      if (std::abs(r - 0x90) < 8 && std::abs(g - 0x90) < 8 && std::abs(b - 0x90) < 8) grey = true;
      if (r < 8 && g < 8 && b < 8) (x < width / 2 + 36 ? tick : black_text) = true;
    }
    // The first run of rows with grey is Paste's text (the separator's line comes later).
    if (grey && grey_top < 0) grey_top = y;
    if (grey && grey_bottom == y - 1) grey_bottom = y;
    if (grey && grey_top == y) grey_bottom = y;
    if (grey && black_text && grey_bottom == y) black_in_grey = true;
    if (tick && tick_top < 0) tick_top = y;
  }
  ASSERT_GT(grey_top, 0) << "no greyed item";
  ASSERT_GT(tick_top, 0) << "no check mark";
  EXPECT_FALSE(black_in_grey);
  EXPECT_GT(tick_top, grey_bottom);      // Wrap comes after Paste
  EXPECT_LT(tick_top, grey_bottom + 60);  // on the next line
  // The selected first item (Copy) in the highlight colour, the bar's right button lit.
  EXPECT_EQ(pixel(width - 10, grey_top - 20) & 0xF8FCF8, 0x000080);
}

// A window procedure that records what reaches the owner.
std::vector<std::string>* g_seen = nullptr;
LRESULT RecordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_seen != nullptr && (message == WM_COMMAND || message == WM_INITMENUPOPUP)) {
    g_seen->push_back(std::to_string(message) + " " + std::to_string(lparam & 0xFFFF));
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class MenuBarMessages : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    setenv("PENWICK_RUNTIME_DIR", temp_.Native().c_str(), 1);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = RecordingProc;
    window_class.lpszClassName = u"MenuBarOwner";
    RegisterClassW(&window_class);
    owner_ = CreateWindowExW(0, u"MenuBarOwner", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                             nullptr, nullptr);
    HMENU menu = CreateMenu();
    popup_ = CreatePopupMenu();
    AppendMenuW(popup_, MF_STRING, 7, u"Item");
    AppendMenuW(menu, MF_STRING, 45203, u"Scroll");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup_), u"Menu");
    MENUITEMINFOW id{};
    id.cbSize = sizeof id;
    id.fMask = MIIM_ID;
    id.wID = 32781;
    SetMenuItemInfoW(menu, 1, TRUE, &id);
    bar_ = host::CreateMenuBarFromMenu(owner_, menu);
    g_seen = &seen_;
  }
  void TearDown() override {
    g_seen = nullptr;
    DestroyWindow(owner_);
    unsetenv("PENWICK_RUNTIME_DIR");
  }
  TempFolder temp_;
  HWND owner_ = nullptr, bar_ = nullptr;
  HMENU popup_ = nullptr;
  std::vector<std::string> seen_;
};

TEST_F(MenuBarMessages, ButtonTextStateAndTheBarsPlace) {
  ASSERT_NE(bar_, nullptr);
  EXPECT_EQ(SHFindMenuBar(owner_), bar_);
  RECT place;
  GetWindowRect(bar_, &place);
  EXPECT_EQ(place.top, 588);  // below the work area, to the screen's bottom
  EXPECT_EQ(place.bottom, 640);
  EXPECT_EQ(place.right, 480);
  EXPECT_EQ(GetActiveWindow(), owner_);  // the bar takes no activation

  WCHAR text[] = u"Page";
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = text;
  EXPECT_EQ(SendMessageW(bar_, TB_SETBUTTONINFOW, 45203, reinterpret_cast<LPARAM>(&info)), 1);
  WCHAR back[16] = {};
  info.dwMask = TBIF_TEXT | TBIF_STATE;
  info.pszText = back;
  info.cchText = 16;
  EXPECT_EQ(SendMessageW(bar_, TB_GETBUTTONINFOW, 45203, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(std::u16string(back), u"Page");
  EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
  EXPECT_EQ(SendMessageW(bar_, TB_SETBUTTONINFOW, 999, reinterpret_cast<LPARAM>(&info)), 0);

  // Greyed (16), a press does nothing; enabled (4) again, it sends its command.
  EXPECT_TRUE(SendMessageW(bar_, TB_SETSTATE, 45203, TBSTATE_INDETERMINATE));
  EXPECT_EQ(SendMessageW(bar_, TB_GETSTATE, 45203, 0), TBSTATE_INDETERMINATE);
  SendMessageW(bar_, WM_LBUTTONDOWN, 1, (10 << 16) | 10);
  EXPECT_TRUE(SendMessageW(bar_, TB_SETSTATE, 45203, TBSTATE_ENABLED));
  SendMessageW(bar_, WM_LBUTTONDOWN, 1, (10 << 16) | 10);
  // The right button opens its popup after WM_INITMENUPOPUP with the button's id.
  SendMessageW(bar_, WM_LBUTTONDOWN, 1, (10 << 16) | 400);
  EXPECT_EQ(reinterpret_cast<HMENU>(SendMessageW(bar_, SHCMBM_GETSUBMENU, 0, 32781)), popup_);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  // WM_INITMENUPOPUP is sent at once, the command (45203) was posted.
  EXPECT_EQ(seen_, (std::vector<std::string>{"279 32781", "273 0"}));
  EXPECT_TRUE(DestroyWindow(bar_));
  EXPECT_EQ(SHFindMenuBar(owner_), nullptr);
}

TEST_F(MenuBarMessages, DialogSetUpSizesTheWindow) {
  SHINITDLGINFO info{SHIDIM_FLAGS, owner_, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
  ASSERT_TRUE(SHInitDialog(&info));
  RECT place;
  GetWindowRect(owner_, &place);
  EXPECT_EQ(place.top, 52);
  EXPECT_EQ(place.bottom, 640);
  info.dwFlags = SHIDIF_SIZEDLG;
  ASSERT_TRUE(SHInitDialog(&info));
  GetWindowRect(owner_, &place);
  EXPECT_EQ(place.bottom, 588);
  info.hDlg = nullptr;
  EXPECT_FALSE(SHInitDialog(&info));
}

TEST(MenuBarResource, AMissingMenuBarGivesNoBar) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  EXPECT_FALSE(SHCreateMenuBar(&info));  // no owner
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(info.hwndMB, nullptr);
}

}  // namespace

#include "host/dialogs/Dialogs.h"
#include "host/input/DeviceInput.h"
#include "host/resources/Resources.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

// The save-as dialog of the language module with its menu bar 121 (OK 40005, Cancel 40007),
// Back taken over: the device's Back key deletes a character of the name field, the left soft
// key sends OK.  The dialog ends with the field's length.
HWND g_bar = nullptr;
int g_step = 0;

INT_PTR SaveAsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SHINITDLGINFO setup{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
      SHInitDialog(&setup);
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof bar;
      bar.hwndParent = dialog;
      bar.nToolBarId = 121;
      bar.hInstRes = reinterpret_cast<HINSTANCE>(lparam);
      if (!SHCreateMenuBar(&bar)) EndDialog(dialog, -1);
      g_bar = bar.hwndMB;
      SendMessageW(g_bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
      SetDlgItemTextW(dialog, 1144, u"abc");
      SetFocus(GetDlgItem(dialog, 1144));
      SendMessageW(GetDlgItem(dialog, 1144), EM_SETSEL, 3, 3);
      SetTimer(dialog, 1, 10, nullptr);
      return FALSE;
    }
    case WM_TIMER: {
      const char* key = g_step++ == 0 ? "Back" : "SoftKey1";
      if (g_step > 2) return TRUE;
      host::SendKey(*host::FindDeviceKey(key), true, GetTickCount());
      host::SendKey(*host::FindDeviceKey(key), false, GetTickCount());
      return TRUE;
    }
    case WM_HOTKEY:
      SHSendBackToFocusWindow(message, wparam, lparam);
      return TRUE;
    case WM_COMMAND:
      if ((wparam & 0xFFFF) == 40005) {
        KillTimer(dialog, 1);
        EndDialog(dialog, GetWindowTextLengthW(GetDlgItem(dialog, 1144)));
      }
      return TRUE;
  }
  return FALSE;
}

TEST(MenuBarDialog, BackDeletesACharacterOfTheDialogsEdit) {
  TempFolder temp;
  setenv("PENWICK_RUNTIME_DIR", temp.Native().c_str(), 1);
  UseBuildProgramFolder();
  HMODULE module = LoadLibraryW(u"Penwick.exe.0409.mui");
  ASSERT_NE(module, nullptr) << GetLastError();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(138), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  auto* dialog_template = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, found)));
  g_step = 0;
  INT_PTR result = DialogBoxIndirectParamW(module, dialog_template, nullptr, SaveAsProc,
                                           reinterpret_cast<LPARAM>(module));
  EXPECT_EQ(result, 2);  // "ab"
  FreeLibrary(module);
  host::ResetInput();
  unsetenv("PENWICK_RUNTIME_DIR");
}

}  // namespace

namespace {

// A main window whose menu bar takes the Back key (as a program's does to go up a level) asks
// a question in a message box; a key pressed while the box is up, after the main window was
// brought forward or not (a second start does that), goes to the box, never to the window
// behind it.
struct BoxKey {
  const char* key;
  bool raise_main;
  int answer;
};

struct BoxState {
  BoxKey key;
  HMODULE module;
  HWND bar;
  int hotkeys;
  int answer;
} g_box;

constexpr const WCHAR* kBoxTitle = u"Leave the page?";

LRESULT BoxMainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof bar;
      bar.hwndParent = window;
      bar.nToolBarId = 121;
      bar.hInstRes = g_box.module;
      if (SHCreateMenuBar(&bar)) g_box.bar = bar.hwndMB;
      SendMessageW(g_box.bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE, 0x30003);
      SetTimer(window, 1, 10, nullptr);
      return 0;
    }
    case WM_TIMER:
      KillTimer(window, wparam);
      if (wparam == 1) {
        SetTimer(window, 2, 10, nullptr);
        // A guard against a key that never reaches the box: it is answered with 99.
        SetTimer(window, 3, 3000, nullptr);
        g_box.answer = MessageBoxW(window, u"Go back to the list?", kBoxTitle, MB_OKCANCEL | MB_ICONQUESTION);
        KillTimer(window, 3);
        DestroyWindow(window);
      } else if (wparam == 2) {
        if (g_box.key.raise_main) {
          SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(window) | 1));
        }
        host::SendKey(*host::FindDeviceKey(g_box.key.key), true, GetTickCount());
        host::SendKey(*host::FindDeviceKey(g_box.key.key), false, GetTickCount());
      } else if (HWND box = FindWindowW(nullptr, kBoxTitle)) {
        EndDialog(box, 99);
      }
      return 0;
    case WM_HOTKEY:
      ++g_box.hotkeys;
      return 0;
    case WM_DESTROY:
      if (g_box.bar != nullptr) DestroyWindow(g_box.bar);
      g_box.bar = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(MenuBarMessageBox, KeysGoToTheBoxNotToTheWindowBehind) {
  TempFolder temp;
  setenv("PENWICK_RUNTIME_DIR", temp.Native().c_str(), 1);
  UseBuildProgramFolder();
  HMODULE module = LoadLibraryW(u"Penwick.exe.0409.mui");
  ASSERT_NE(module, nullptr) << GetLastError();
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = BoxMainProc;
  window_class.lpszClassName = u"BoxKeysMain";
  RegisterClassW(&window_class);
  const BoxKey cases[] = {{"Back", false, IDCANCEL}, {"Back", true, IDCANCEL}, {"Enter", true, IDOK}};
  for (const BoxKey& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.raise_main ? ", the main window brought forward" : ""));
    g_box = BoxState{c, module, nullptr, 0, 0};
    HWND main = CreateWindowExW(0, u"BoxKeysMain", u"Main", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    EXPECT_EQ(g_box.answer, c.answer);
    EXPECT_EQ(g_box.hotkeys, 0) << "the window behind took the key";
    host::ResetInput();
  }
  UnregisterClassW(u"BoxKeysMain", nullptr);
  FreeLibrary(module);
  unsetenv("PENWICK_RUNTIME_DIR");
}

}  // namespace
