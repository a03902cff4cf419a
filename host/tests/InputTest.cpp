// The device's keys, hot keys, stylus and input method, inside one process.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/input/DeviceInput.h"
#include "host/input/InputRouting.h"
#include "host/tests/TempFolder.h"

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

// What the programs take for a navigation-pad Up or Down: a high word of exactly 10 or 11, or
// the extended-key flag.
bool TakenForPadKey(LPARAM lparam) {
  DWORD high = static_cast<DWORD>(lparam) >> 16;
  return high == 10 || high == 11 || (lparam & (1 << 24)) != 0;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    setenv("PENWICK_RUNTIME_DIR", folder_.Native().c_str(), 1);
    host::ResetInput();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = PlainProc;
    window_class.lpszClassName = u"QrnInputTest";
    RegisterClassW(&window_class);
    // At (10, 20), 400 x 500 on the screen.
    window_ = CreateWindowExW(0, u"QrnInputTest", u"Penwickia", WS_VISIBLE, 10, 20, 400, 500,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_TRUE(SetForegroundWindow(window_));
    Drain();
  }
  void TearDown() override {
    host::ResetInput();
    DestroyWindow(window_);
    UnregisterClassW(u"QrnInputTest", nullptr);
    Drain();
    unsetenv("PENWICK_RUNTIME_DIR");
    unsetenv("PENWICK_TOUCH");
  }

  static std::vector<MSG> Drain(bool translate = false) {
    std::vector<MSG> out;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_PAINT) {  // painted (and so validated) by the default procedure
        DispatchMessageW(&msg);
        continue;
      }
      out.push_back(msg);
      if (translate) TranslateMessage(&msg);
    }
    return out;
  }
  static const host::DeviceKey& Key(const char* name) {
    const host::DeviceKey* key = host::FindDeviceKey(name);
    EXPECT_NE(key, nullptr) << name;
    return *key;
  }
  static void Press(const char* name, DWORD time = 1000) {
    host::SendKey(Key(name), true, time);
    host::SendKey(Key(name), false, time);
  }

  TempFolder folder_;
  HWND window_ = nullptr;
};

TEST_F(InputTest, KeyMessagesCarryScanCodeExtendedFlagAndTransitionAsTheDeviceSends) {
  struct Case {
    const char* key;
    UINT vk;
    DWORD down;  // lParam of the press; the repeat adds bit 30, the release bits 30 and 31
  };
  const Case cases[] = {
      {"PadUp", VK_UP, 0x01480001},     {"PadDown", VK_DOWN, 0x01500001},
      {"PadLeft", VK_LEFT, 0x014B0001}, {"PadRight", VK_RIGHT, 0x014D0001},
      {"Action", VK_RETURN, 0x011C0001}, {"Up", VK_UP, 0x00480001},
      {"Down", VK_DOWN, 0x00500001},    {"Enter", VK_RETURN, 0x001C0001},
      {"SoftKey1", VK_F1, 0x003B0001},  {"SoftKey2", VK_F2, 0x003C0001},
      {"Back", VK_ESCAPE, 0x00010001},  {"A", 'A', 0x001E0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    host::SendKey(Key(c.key), true, 500);
    host::SendKey(Key(c.key), true, 600);  // held: the device's auto-repeat
    host::SendKey(Key(c.key), false, 700);
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    const UINT messages[] = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP};
    const DWORD params[] = {c.down, c.down | 0x40000000u, c.down | 0xC0000000u};
    const DWORD times[] = {500, 600, 700};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].hwnd, window_);
      EXPECT_EQ(got[i].message, messages[i]);
      EXPECT_EQ(got[i].wParam, c.vk);
      EXPECT_EQ(static_cast<DWORD>(got[i].lParam), params[i]);
      EXPECT_EQ(got[i].time, times[i]);
    }
  }
  // A release of a key that is not down sends nothing.
  host::SendKey(Key("A"), false, 800);
  EXPECT_TRUE(Drain().empty());
}

TEST_F(InputTest, ActionKeyIsSentAsTheDevicesModelSendsIt) {
  struct Case {
    const char* oem;
    DWORD down;
  };
  const Case cases[] = {
      {nullptr, 0x011C0001},        {"sgh-I607", 0x00490001},  // scan code 73 alone
      {"MotoQ Norman", 0x011C0001}, {"SGH-i607 2", 0x011C0001},
      {"MotoQ", 0x011C0001},        // version 5.2: not the first MotoQ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oem != nullptr ? c.oem : "(none)");
    if (c.oem != nullptr) setenv("PENWICK_OEM_INFO", c.oem, 1);
    Press("Action");
    unsetenv("PENWICK_OEM_INFO");
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(static_cast<DWORD>(got[0].lParam), c.down);
    EXPECT_EQ(static_cast<DWORD>(got[1].lParam), c.down | 0xC0000000u);
  }
}

TEST_F(InputTest, OnlyTheNavigationPadsArrowsAreTakenForPadKeys) {
  for (const host::DeviceKey& key : host::DeviceKeys()) {
    if (key.vk != VK_UP && key.vk != VK_DOWN && key.vk != VK_LEFT && key.vk != VK_RIGHT) continue;
    SCOPED_TRACE(key.name);
    bool pad = std::string(key.name).rfind("Pad", 0) == 0;
    host::SendKey(key, true, 1);
    host::SendKey(key, true, 2);
    host::SendKey(key, false, 3);
    std::vector<MSG> got = Drain();
    ASSERT_EQ(got.size(), 3u);
    for (const MSG& msg : got) EXPECT_EQ(TakenForPadKey(msg.lParam), pad);
  }
}

TEST_F(InputTest, TranslateMessageGivesTheCharacterOfEveryPrintableKey) {
  // Every key with a character, plain and with Shift.
  for (const host::DeviceKey& key : host::DeviceKeys()) {
    if (key.plain == 0) continue;
    SCOPED_TRACE(key.name);
    for (bool shift : {false, true}) {
      if (shift) host::SendKey(Key("Shift"), true, 1);
      Press(key.name);
      if (shift) host::SendKey(Key("Shift"), false, 1);
      std::vector<WCHAR> chars;
      for (const MSG& msg : Drain(true)) {
        if (msg.message == WM_CHAR) chars.push_back(static_cast<WCHAR>(msg.wParam));
      }
      // TranslateMessage puts the character first in the queue: drain what it added.
      for (const MSG& msg : Drain()) {
        if (msg.message == WM_CHAR) chars.push_back(static_cast<WCHAR>(msg.wParam));
      }
      ASSERT_EQ(chars.size(), 1u);
      EXPECT_EQ(chars[0], shift ? key.shifted : key.plain);
    }
  }
}

TEST_F(InputTest, CharacterFollowsTheKeyboardWhenTheKeyWasPressedNotWhenItIsRead) {
  // Shift, A, release both, all queued before the program reads any of them.
  host::SendKey(Key("Shift"), true, 10);
  Press("A", 11);
  host::SendKey(Key("Shift"), false, 12);
  Press("A", 13);
  host::SendKey(Key("CapsLock"), true, 14);
  host::SendKey(Key("CapsLock"), false, 14);
  Press("B", 15);
  host::SendKey(Key("Ctrl"), true, 16);
  Press("C", 17);
  host::SendKey(Key("Ctrl"), false, 18);
  std::u16string typed;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) DispatchMessageW(&msg);
    TranslateMessage(&msg);
    if (msg.message == WM_CHAR) {
      typed.push_back(static_cast<char16_t>(msg.wParam));
      EXPECT_EQ(msg.time == 11 || msg.time == 13 || msg.time == 15 || msg.time == 17, true);
    }
  }
  EXPECT_EQ(typed, u"AaB\x03");
  // A key-down the program posts itself takes the keyboard's state now.
  PostMessageW(window_, WM_KEYDOWN, 'Q', 0x00100001);
  std::vector<MSG> got = Drain(true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].message, WM_CHAR);
  EXPECT_EQ(got[1].wParam, u'Q');  // Caps Lock is on
}

TEST_F(InputTest, CharactersWithoutAKeyArriveAsCharactersAlone) {
  bool shift = true;
  EXPECT_EQ(host::KeyForCharacter(u'\u00E9', &shift), nullptr);
  host::SendCharacter(u'\u00E9', 42);
  std::vector<MSG> got = Drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_CHAR);
  EXPECT_EQ(got[0].wParam, 0xE9u);
  EXPECT_EQ(got[0].time, 42u);
  const host::DeviceKey* key = host::KeyForCharacter(u'?', &shift);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->name, "Slash");
  EXPECT_TRUE(shift);
}

TEST_F(InputTest, AsyncKeyStateShowsHeldKeysAndPressesSinceAsked) {
  EXPECT_EQ(GetAsyncKeyState(VK_DOWN), 0);
  host::SendKey(Key("PadDown"), true, 1);
  EXPECT_EQ(GetAsyncKeyState(VK_DOWN) & 0xFFFF, 0x8001);
  EXPECT_EQ(GetAsyncKeyState(VK_DOWN) & 0xFFFF, 0x8000);  // the press was reported already
  host::SendKey(Key("PadDown"), false, 2);
  EXPECT_EQ(GetAsyncKeyState(VK_DOWN), 0);
  // GetKeyState follows the messages taken: Shift and A pressed and released before the
  // program reads them are seen down while it handles A's press.
  Drain();  // PadDown's messages
  host::SendKey(Key("Shift"), true, 3);
  host::SendKey(Key("A"), true, 4);
  host::SendKey(Key("A"), false, 5);
  host::SendKey(Key("Shift"), false, 6);
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);  // up again now
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);       // and nothing read yet
  struct Step {
    UINT message;
    WPARAM key;
    bool shift_down, a_down;  // GetKeyState once the message is taken
  };
  const Step steps[] = {
      {WM_KEYDOWN, VK_SHIFT, true, false},
      {WM_KEYDOWN, 'A', true, true},
      {WM_KEYUP, 'A', true, false},
      {WM_KEYUP, VK_SHIFT, false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.key);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(msg.message, step.message);
    EXPECT_EQ(msg.wParam, step.key);
    EXPECT_EQ((GetKeyState(VK_SHIFT) & 0x8000) != 0, step.shift_down);
    EXPECT_EQ((GetKeyState('A') & 0x8000) != 0, step.a_down);
  }
  EXPECT_EQ(GetAsyncKeyState(0), 0);
  EXPECT_EQ(GetAsyncKeyState(0x1234), 0);
}

TEST_F(InputTest, ScheduledKeysAreSentWhenTheirTimeHasComeWithTheirOwnStamps) {
  const host::DeviceKey& down = Key("PadDown");
  uint64_t now = GetTickCount();
  host::SendKey(down, true, static_cast<DWORD>(now));
  host::ScheduleKey(down, true, now + 1);
  host::ScheduleKey(down, false, now + 2);
  host::ScheduleKey(down, true, now + 60000);  // far off: stays scheduled
  EXPECT_EQ(host::NextScheduledInput(), now + 1);
  usleep(5000);
  // Reading the key state sends what the keyboard would have queued meanwhile.
  EXPECT_EQ(GetAsyncKeyState(VK_DOWN) & 0x8000, 0);
  std::vector<MSG> got = Drain();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].time, static_cast<DWORD>(now + 1));
  EXPECT_EQ(static_cast<DWORD>(got[1].lParam) & 0x40000000u, 0x40000000u);
  EXPECT_EQ(got[2].message, WM_KEYUP);
  EXPECT_EQ(got[2].time, static_cast<DWORD>(now + 2));
  EXPECT_EQ(host::NextScheduledInput(), now + 60000);
}

TEST_F(InputTest, HotKeysTakeTheirKeysAndReportReleasesWhenAskedTo) {
  ASSERT_TRUE(RegisterHotKey(window_, 7, MOD_KEYUP, VK_TBACK));
  ASSERT_TRUE(RegisterHotKey(window_, 8, MOD_SHIFT, VK_TSOFT1));
  Press("Back", 50);
  host::SendKey(Key("Shift"), true, 51);
  Press("SoftKey1", 52);
  host::SendKey(Key("Shift"), false, 53);
  Press("SoftKey1", 54);  // without Shift it is no hot key
  std::vector<MSG> got = Drain();
  std::vector<std::pair<UINT, DWORD>> seen;
  for (const MSG& msg : got) {
    if (msg.message == WM_HOTKEY) {
      seen.emplace_back(static_cast<UINT>(msg.wParam), static_cast<DWORD>(msg.lParam));
      EXPECT_EQ(msg.hwnd, window_);
    }
  }
  std::vector<std::pair<UINT, DWORD>> want = {
      {7, 0x001B0000}, {7, 0x001B1000}, {8, 0x00700004}};
  EXPECT_EQ(seen, want);
  // The Back key's messages all went to the hot key; the soft key without Shift came as keys.
  int soft_downs = 0;
  for (const MSG& msg : got) {
    EXPECT_FALSE(msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE);
    EXPECT_FALSE(msg.message == WM_KEYUP && msg.wParam == VK_ESCAPE);
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F1) ++soft_downs;
  }
  EXPECT_EQ(soft_downs, 1);

  // One window and id hold one hot key; a key another holds is refused.
  HWND other = CreateWindowExW(0, u"QrnInputTest", u"other", 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  EXPECT_FALSE(RegisterHotKey(other, 1, 0, VK_TBACK));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED));
  EXPECT_TRUE(RegisterHotKey(window_, 7, 0, VK_F3));  // replaces 7
  EXPECT_TRUE(RegisterHotKey(other, 1, 0, VK_TBACK));
  EXPECT_TRUE(UnregisterHotKey(other, 1));
  EXPECT_FALSE(UnregisterHotKey(other, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOTKEY_NOT_REGISTERED));
  // A destroyed window gives up its hot keys.
  EXPECT_TRUE(RegisterHotKey(other, 2, 0, VK_F4));
  DestroyWindow(other);
  EXPECT_TRUE(RegisterHotKey(window_, 9, 0, VK_F4));
  EXPECT_FALSE(RegisterHotKey(window_, 10, 0x80, VK_F4));
  EXPECT_FALSE(RegisterHotKey(nullptr, 10, 0, VK_F4));
  Drain();
}

TEST_F(InputTest, StylusGoesToTheWindowUnderItInClientCoordinatesUntilItIsLifted) {
  ASSERT_TRUE(host::SendPen(host::PenAction::kDown, 110, 220, 70));
  EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  // Moves leave the window and still come to it, with client coordinates beyond its edges.
  ASSERT_TRUE(host::SendPen(host::PenAction::kMove, 5, 10, 71));
  ASSERT_TRUE(host::SendPen(host::PenAction::kUp, 6, 11, 72));
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  std::vector<MSG> got = Drain();
  ASSERT_EQ(got.size(), 3u);
  const UINT messages[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP};
  const WPARAM buttons[] = {MK_LBUTTON, MK_LBUTTON, 0};
  const int xs[] = {100, -5, -4}, ys[] = {200, -10, -9};
  const LONG screen_x[] = {110, 5, 6}, screen_y[] = {220, 10, 11};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].hwnd, window_);
    EXPECT_EQ(got[i].message, messages[i]);
    EXPECT_EQ(got[i].wParam, buttons[i]);
    EXPECT_EQ(static_cast<short>(got[i].lParam & 0xFFFF), xs[i]);
    EXPECT_EQ(static_cast<short>((got[i].lParam >> 16) & 0xFFFF), ys[i]);
    EXPECT_EQ(got[i].pt.x, screen_x[i]);
    EXPECT_EQ(got[i].pt.y, screen_y[i]);
    EXPECT_EQ(got[i].time, static_cast<DWORD>(70 + i));
  }
  // Nothing under the point, or no stylus down: nothing is sent.
  EXPECT_FALSE(host::SendPen(host::PenAction::kDown, 5, 5, 80));
  EXPECT_FALSE(host::SendPen(host::PenAction::kMove, 110, 220, 81));
  EXPECT_FALSE(host::SendPen(host::PenAction::kUp, 110, 220, 82));
  EXPECT_TRUE(Drain().empty());
}

TEST_F(InputTest, KeysGoToTheFocusAndTheStylusToTheDeepestChildUnderIt) {
  // A child control 1001 at (50, 60) in the window, 100 x 40; a grandchild 1002 inside it.
  HWND child = CreateWindowExW(0, u"QrnInputTest", u"", WS_CHILD | WS_VISIBLE, 50, 60, 100, 40,
                               window_, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
  HWND grandchild = CreateWindowExW(0, u"QrnInputTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20,
                                    child, reinterpret_cast<HMENU>(1002), nullptr, nullptr);
  ASSERT_NE(grandchild, nullptr);
  EXPECT_EQ(host::FindChildWithId(window_, 1001), child);
  EXPECT_EQ(host::FindChildWithId(window_, 1002), grandchild);
  EXPECT_EQ(host::FindChildWithId(window_, 1003), nullptr);
  Drain();
  SetFocus(child);
  Drain();
  Press("A");
  std::vector<MSG> got = Drain();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].hwnd, child);
  // Screen (10 + 50 + 5, 20 + 60 + 7) is (5, 7) in the child; (10 + 50 + 12, 20 + 60 + 13) is in
  // the grandchild at (2, 3).
  ASSERT_TRUE(host::SendPen(host::PenAction::kDown, 65, 87, 1));
  ASSERT_TRUE(host::SendPen(host::PenAction::kUp, 65, 87, 2));
  ASSERT_TRUE(host::SendPen(host::PenAction::kDown, 72, 93, 3));
  ASSERT_TRUE(host::SendPen(host::PenAction::kUp, 72, 93, 4));
  got = Drain();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].hwnd, child);
  EXPECT_EQ(got[0].lParam, 0x00070005);
  EXPECT_EQ(got[2].hwnd, grandchild);
  EXPECT_EQ(got[2].lParam, 0x00030002);
  // A disabled window (a program's, under its modal dialog) takes no stylus.
  EnableWindow(window_, FALSE);
  EXPECT_FALSE(host::SendPen(host::PenAction::kDown, 65, 87, 5));
  EnableWindow(window_, TRUE);
  DestroyWindow(child);
  Drain();
}

TEST_F(InputTest, DeviceWithoutStylusTakesNoPenInput) {
  setenv("PENWICK_TOUCH", "0", 1);
  EXPECT_FALSE(host::HasStylus());
  EXPECT_FALSE(host::SendPen(host::PenAction::kDown, 110, 220, 1));
  EXPECT_TRUE(Drain().empty());
  setenv("PENWICK_TOUCH", "1", 1);
  EXPECT_TRUE(host::HasStylus());
}

TEST_F(InputTest, LowMemoryEventLeavesLittleFreeMemory) {
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  EXPECT_GT(status.dwAvailPhys, 4u * 1048576);  // a 64 MB device with room to open a document
  host::SetMemoryLow(true);
  GlobalMemoryStatus(&status);
  host::SetMemoryLow(false);
  EXPECT_LE(status.dwAvailPhys, 1048576u);
  EXPECT_LE(status.dwAvailVirtual, 1048576u);
}

// A script's composition: its string is read in bytes, cut to the buffer, and gone at the end.
TEST_F(InputTest, InputMethodGivesTheScriptsCompositionString) {
  SetFocus(window_);
  HIMC context = ImmGetContext(window_);
  ASSERT_NE(context, nullptr);
  host::StartComposition();
  host::UpdateComposition(u"hello");
  WCHAR buffer[8] = {};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 10);
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, buffer, 6), 6);
  EXPECT_EQ(std::u16string(buffer), u"hel");
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPCLAUSE, buffer, sizeof(buffer)), 0);
  host::EndComposition(u"");
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 0);
  ImmReleaseContext(window_, context);
}

TEST_F(InputTest, InputMethodComposesNothing) {
  HIMC context = ImmGetContext(window_);
  ASSERT_NE(context, nullptr);
  WCHAR buffer[8] = {u'x'};
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0), 0);
  EXPECT_EQ(ImmGetCompositionStringW(context, GCS_COMPCLAUSE, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(buffer[0], u'x');
  DWORD count = 5;
  EXPECT_EQ(ImmGetCandidateListCountW(context, &count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(ImmReleaseContext(window_, context));
  EXPECT_EQ(ImmGetContext(nullptr), nullptr);
  EXPECT_LT(ImmGetCompositionStringW(nullptr, GCS_COMPSTR, nullptr, 0), 0);
}

}  // namespace
