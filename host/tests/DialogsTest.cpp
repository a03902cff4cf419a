// Dialogs from templates in both layouts, run modally and driven as the input would drive
// them; the answers and notifications their procedures receive; message boxes.
#include <functional>

#include <gtest/gtest.h>

#include <string>

#include "host/controls/WindowExtras.h"
#include "host/dialogs/DialogTemplate.h"
#include "host/tests/ControlTesting.h"

namespace {

// What a test's dialog procedure saw, and what it does at WM_INITDIALOG.
struct DialogRun {
  // Messages in arrival order, noted before on_message or the default handling sees them, so a
  // message the hook answers is still in the log.
  std::vector<Logged> log;
  std::function<void(HWND)> on_init;
  // Asked before the default handling. A nonzero answer is returned as the procedure's own and
  // ends the matter; zero means "not mine" and lets the switch in TestDialogProc run.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> on_message;
  HWND dialog = nullptr;
  std::u16string edit_text;
  // LB_GETCURSEL gives -1 when nothing is selected, so -2 tells "never read" from "read, but no
  // selection".
  int list_selection = -2;
  int checks[8] = {};
};
// A dialog procedure is a plain function, and these tests pass 0 as its init parameter, so it
// reaches the running test's data through this pointer. SetUp points it at the fixture's run_, and
// it must be set before a dialog is created, because messages arrive during creation.
DialogRun* g_run = nullptr;

INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogRun& run = *g_run;
  run.log.push_back(Logged{message, wparam, lparam});
  if (run.on_message) {
    if (INT_PTR answer = run.on_message(dialog, message, wparam, lparam)) return answer;
  }
  switch (message) {
    case WM_INITDIALOG:
      run.dialog = dialog;
      if (run.on_init) run.on_init(dialog);
      // TRUE leaves the first focus to the dialog manager, which gives it to the first tab stop.
      return TRUE;
    case WM_COMMAND: {
      int id = static_cast<int>(wparam & 0xFFFF);
      // These four ids end the dialog with the id itself as its result, so a test can compare
      // RunDialog's return with the button or command. Notifications from other controls, such as
      // an edit's EN_CHANGE, come here too and are only logged.
      if (id == IDOK || id == IDCANCEL || id == 40005 || id == 40007) {
        WCHAR text[64] = {};
        // The controls are read before EndDialog, because they are destroyed with the dialog and a
        // test could not ask them once RunDialog has returned.
        GetDlgItemTextW(dialog, 1001, text, 64);
        run.edit_text = text;
        run.list_selection = static_cast<int>(SendDlgItemMessageW(dialog, 1006, LB_GETCURSEL, 0, 0));
        // checks[i] belongs to control 1002 + i: checks[0] is 1002, checks[2] is 1004 and
        // checks[3] is 1005. The remaining places of the array stay 0.
        for (int i = 0; i < 4; ++i) run.checks[i] = static_cast<int>(IsDlgButtonChecked(dialog, 1002 + i));
        EndDialog(dialog, id);
      }
      return TRUE;
    }
  }
  // FALSE hands the message on to the default dialog handling.
  return FALSE;
}

class DialogsTest : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    module_ = LoadLibraryW(u"Testing.exe.0409.mui");
    ASSERT_NE(module_, nullptr);
    run_ = DialogRun();
    g_run = &run_;
  }
  // TearDown also runs when an assertion in SetUp has failed, so the module may be null here.
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    g_run = nullptr;
    ControlFixture::TearDown();
  }
  // The template lies in the module's own resource memory: nobody frees it, and it can be used
  // only while module_ is loaded. An id that is not found gives null, for which the dialog call
  // returns -1.
  LPCDLGTEMPLATEW Template(int id) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG);
    return found ? static_cast<LPCDLGTEMPLATEW>(LoadResource(module_, found)) : nullptr;
  }
  // Returns only when something calls EndDialog, and then with the value given there. Whatever
  // drives the dialog must therefore be arranged beforehand: on_init posts the input, or a timer
  // fires inside the modal loop.
  INT_PTR RunDialog(int id) {
    return DialogBoxIndirectParamW(module_, Template(id), parent_, TestDialogProc, 0);
  }
  // Commands (id, notification) the dialog procedure got, in order.
  std::vector<std::pair<int, int>> Commands() {
    std::vector<std::pair<int, int>> out;
    for (const Logged& entry : run_.log) {
      if (entry.message == WM_COMMAND) {
        out.emplace_back(static_cast<int>(entry.wparam & 0xFFFF), static_cast<int>((entry.wparam >> 16) & 0xFFFF));
      }
    }
    return out;
  }
  // Posting, not sending, matters: a posted message waits until WM_INITDIALOG has returned and the
  // modal loop fetches it, so keys pass through the loop's dialog handling and translation. A sent
  // key would go straight to the window procedure and skip both.
  static void Post(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    PostMessageW(window, message, wparam, lparam);
  }
  static void PostTap(HWND window, int x = 3, int y = 3) {
    Post(window, WM_LBUTTONDOWN, 1, Point(x, y));
    Post(window, WM_LBUTTONUP, 0, Point(x, y));
  }
  static void PostText(HWND window, const std::u16string& text) {
    for (char16_t c : text) Post(window, WM_CHAR, c, 1);
  }

  HMODULE module_ = nullptr;
  DialogRun run_;
};

// All input is queued while WM_INITDIALOG is handled and played back in that order by the modal
// loop. The final Enter ends the dialog, at which point TestDialogProc copies the state of the
// controls into run_ for the checks below.
TEST_F(DialogsTest, AClassicDialogIsFilledTypedIntoAndAnsweredWithEnter) {
  run_.on_init = [](HWND dialog) {
    HWND list = GetDlgItem(dialog, 1006);
    for (const char16_t* text : {u"Small", u"Medium", u"Large"}) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    int bx, by;
    ASSERT_TRUE(host::dialogs::DialogBaseUnits(dialog, &bx, &by));
    // Controls stand where their dialog units say.
    RECT place{50, 4, 0, 0}, size{0, 0, 95, 12};
    // Both rectangles go in as dialog units and come out as pixels. The offsets are then measured
    // from the corner of the dialog's window, not of its client area, so the checks hold only
    // where the two corners coincide.
    MapDialogRect(dialog, &place);
    MapDialogRect(dialog, &size);
    RECT edit, box;
    GetWindowRect(GetDlgItem(dialog, 1001), &edit);
    GetWindowRect(dialog, &box);
    EXPECT_EQ(edit.left - box.left, place.left);
    EXPECT_EQ(edit.top - box.top, place.top);
    EXPECT_EQ(edit.right - edit.left, size.right);
    EXPECT_EQ(edit.bottom - edit.top, size.bottom);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1008)));
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, 1002)), 1002);
    // The script: type, tick, choose, choose in the list, Enter.
    HWND edit_window = GetDlgItem(dialog, 1001);
    PostText(edit_window, u"Hi!");
    Post(edit_window, WM_KEYDOWN, VK_BACK, 1);  // translated to a character the edit deletes
    PostTap(GetDlgItem(dialog, 1002));
    PostTap(GetDlgItem(dialog, 1005));
    int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    // Aims at the middle of the second row, index 1. With rows 20 pixels high, y is 1 + 20 + 10 =
    // 31, well inside the row that starts about 20 down.
    PostTap(list, 5, 1 + height + height / 2);
    Post(list, WM_KEYDOWN, VK_RETURN, 1);
  };
  EXPECT_EQ(RunDialog(135), IDOK);
  // "Hi!" was typed, and the Back key took the last character away again.
  EXPECT_EQ(run_.edit_text, u"Hi");
  EXPECT_EQ(run_.checks[0], BST_CHECKED);
  EXPECT_EQ(run_.checks[2], BST_UNCHECKED);
  EXPECT_EQ(run_.checks[3], BST_CHECKED);
  EXPECT_EQ(run_.list_selection, 1);
  std::vector<std::pair<int, int>> commands = Commands();
  auto has = [&](int id, int code) {
    return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
  };
  EXPECT_TRUE(has(1001, EN_SETFOCUS));
  EXPECT_TRUE(has(1001, EN_CHANGE));
  EXPECT_TRUE(has(1001, EN_KILLFOCUS));
  EXPECT_TRUE(has(1002, BN_CLICKED));
  EXPECT_TRUE(has(1005, BN_CLICKED));
  EXPECT_TRUE(has(1006, LBN_SELCHANGE));
  // Enter in the list box, which is no button, arrives as a click on OK: the id in the low word
  // and BN_CLICKED in the high word. Nothing may send a further command after it.
  EXPECT_EQ(commands.back(), std::make_pair(static_cast<int>(IDOK), static_cast<int>(BN_CLICKED)));
  // The font message comes before WM_INITDIALOG, so a procedure must cope with messages before its
  // own setup has run.
  EXPECT_EQ(run_.log.front().message, WM_SETFONT);
  EXPECT_FALSE(IsWindow(run_.dialog)) << "destroyed when it ended";
  EXPECT_TRUE(IsWindowEnabled(parent_)) << "the owner is enabled again";
}

TEST_F(DialogsTest, EscapeAndBackGiveCancelAndEnterOnACheckBoxGivesOk) {
  // Escape anywhere.
  run_.on_init = [](HWND dialog) { Post(GetDlgItem(dialog, 1001), WM_KEYDOWN, VK_ESCAPE, 1); };
  EXPECT_EQ(RunDialog(135), IDCANCEL);
  // Back on a control that takes no characters.
  run_ = DialogRun();
  run_.on_init = [](HWND dialog) {
    SetFocus(GetDlgItem(dialog, 1002));
    Post(GetDlgItem(dialog, 1002), WM_KEYDOWN, VK_BACK, 1);
  };
  EXPECT_EQ(RunDialog(135), IDCANCEL);
  // Enter on a focused check box arrives as IDOK; the box keeps its state.
  run_ = DialogRun();
  run_.on_init = [](HWND dialog) {
    SetFocus(GetDlgItem(dialog, 1002));
    Post(GetDlgItem(dialog, 1002), WM_KEYDOWN, VK_RETURN, 1);
  };
  EXPECT_EQ(RunDialog(135), IDOK);
  EXPECT_EQ(run_.checks[0], BST_UNCHECKED);
  // Enter on a focused push button gives its own id.
  run_ = DialogRun();
  run_.on_init = [](HWND dialog) {
    SetFocus(GetDlgItem(dialog, 2));
    // Control 2 is IDCANCEL, so the result differs from the IDOK that Enter gives on the check box
    // above.
    Post(GetDlgItem(dialog, 2), WM_KEYDOWN, VK_RETURN, 1);
  };
  EXPECT_EQ(RunDialog(135), IDCANCEL);
}

// A multi-line edit keeps Enter for its text; Escape in it still cancels the dialog.
TEST_F(DialogsTest, AMultiLineEditKeepsEnterAndPassesEscape) {
  HMODULE language = LoadLibraryW(u"Penwick.exe.0409.mui");
  ASSERT_NE(language, nullptr);
  HRSRC found = FindResourceW(language, MAKEINTRESOURCEW(346), RT_DIALOG);
  // Enter is typed between two letters, so the text shows whether the edit received it. If the
  // dialog took it as OK instead, the run would end with another result.
  run_.on_init = [](HWND dialog) {
    HWND edit = GetDlgItem(dialog, 1681);
    SetFocus(edit);
    PostText(edit, u"a");
    Post(edit, WM_KEYDOWN, VK_RETURN, 1);
    PostText(edit, u"b");
    Post(edit, WM_KEYDOWN, VK_ESCAPE, 1);
  };
  run_.on_message = [](HWND dialog, UINT message, WPARAM wparam, LPARAM) -> INT_PTR {
    // Answered here and not in TestDialogProc, whose own IDCANCEL branch would overwrite edit_text
    // with what it reads from control 1001. Returning TRUE keeps that branch from running.
    if (message == WM_COMMAND && (wparam & 0xFFFF) == IDCANCEL) {
      WCHAR text[16] = {};
      GetDlgItemTextW(dialog, 1681, text, 16);
      g_run->edit_text = text;
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    return 0;
  };
  EXPECT_EQ(DialogBoxIndirectParamW(language, static_cast<LPCDLGTEMPLATEW>(LoadResource(language, found)),
                                    parent_, TestDialogProc, 0), IDCANCEL);
  // The one Enter is stored as the two characters of a line end.
  EXPECT_EQ(run_.edit_text, u"a\r\nb");
  FreeLibrary(language);
}

TEST_F(DialogsTest, TabAndArrowsMoveTheFocusInOrder) {
  // A modeless dialog has no loop of its own, so the test hands hand-made messages to
  // IsDialogMessageW and can look at the focus after each one. It must also destroy the dialog
  // itself.
  HWND dialog = CreateDialogIndirectParamW(module_, Template(135), parent_, TestDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1001)) << "the first tab stop, as WM_INITDIALOG answered TRUE";
  std::vector<int> order;
  // Starting from 1001, seven presses visit every stop and come back to 1001; the eighth reaches
  // 1002 again, which shows the order going round.
  for (int i = 0; i < 8; ++i) {
    MSG msg{GetFocus(), WM_KEYDOWN, VK_TAB, 1, 0, {0, 0}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &msg));
    order.push_back(GetDlgCtrlID(GetFocus()));
  }
  // 1005 has no tab stop and 1008 is hidden; the order wraps round.
  EXPECT_EQ(order, (std::vector<int>{1002, 1003, 1004, 1006, 1, 2, 1001, 1002}));
  // Arrows move inside a group: the radio buttons 1004 and 1005, choosing as they go.
  SetFocus(GetDlgItem(dialog, 1004));
  MSG down{GetFocus(), WM_KEYDOWN, VK_DOWN, 1, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageW(dialog, &down));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1005));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), BST_CHECKED);
  // The edit keeps its arrows and characters.
  SetFocus(GetDlgItem(dialog, 1001));
  MSG left{GetFocus(), WM_KEYDOWN, VK_LEFT, 1, 0, {0, 0}};
  // FALSE means the dialog did not use the message, so a normal loop would go on to translate and
  // dispatch it to the edit.
  EXPECT_FALSE(IsDialogMessageW(dialog, &left));
  MSG typed{GetFocus(), WM_CHAR, 'a', 1, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageW(dialog, &typed));
  DestroyWindow(dialog);
}

TEST_F(DialogsTest, ADialogWithoutControlsIsAskedForItsKeysWithTheMessage) {
  UINT asked_key = 0;
  run_.on_message = [&](HWND dialog, UINT message, WPARAM, LPARAM lparam) -> INT_PTR {
    // A nonzero lParam is the message being asked about; with 0 the question is a general one and
    // no key can be read from it.
    if (message == WM_GETDLGCODE && lparam != 0) {
      // Keeps only the first key asked about. The Escape posted after the arrow could otherwise
      // replace it.
      if (asked_key == 0) asked_key = static_cast<UINT>(reinterpret_cast<const MSG*>(lparam)->wParam);
      // For this message a dialog procedure's return value says only whether it answered; the
      // answer itself goes into DWLP_MSGRESULT. Wanting arrows alone leaves Escape to the dialog,
      // which is how this run ends.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, DLGC_WANTARROWS);
      return TRUE;
    }
    return 0;
  };
  run_.on_init = [](HWND dialog) {
    Post(dialog, WM_KEYDOWN, VK_DOWN, 1);
    Post(dialog, WM_KEYDOWN, VK_ESCAPE, 1);
  };
  EXPECT_EQ(RunDialog(137), IDCANCEL);
  EXPECT_EQ(asked_key, static_cast<UINT>(VK_DOWN));
  bool got_key = false;
  for (const Logged& entry : run_.log) got_key |= entry.message == WM_KEYDOWN && entry.wparam == VK_DOWN;
  EXPECT_TRUE(got_key) << "a wanted arrow goes on to the dialog";
}

TEST_F(DialogsTest, ColourMessagesOfStaticsAndButtonsTakeTheProceduresBrushes) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int statics = 0, buttons = 0;
  // Colour messages differ from other dialog messages: the brush is the return value itself, not
  // something stored in DWLP_MSGRESULT. Being nonzero, it passes through TestDialogProc unchanged.
  run_.on_message = [&](HWND, UINT message, WPARAM wparam, LPARAM) -> INT_PTR {
    if (message == WM_CTLCOLORSTATIC) {
      ++statics;
      // Without this the text would fill its own background, although the hollow brush leaves the
      // rest of the control unpainted.
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(HOLLOW_BRUSH));
    }
    if (message == WM_CTLCOLORBTN) {
      ++buttons;
      return reinterpret_cast<INT_PTR>(red);
    }
    if (message == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(GetStockObject(BLACK_BRUSH));
    return 0;
  };
  HWND dialog = CreateDialogIndirectParamW(module_, Template(135), parent_, TestDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  // The colour messages are sent while painting, so the dialog has to be shown and its messages
  // run before the counters or the screen can be checked.
  Pump();
  EXPECT_GT(statics, 0);
  EXPECT_GT(buttons, 0);
  RECT ok, label;
  GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
  // Three pixels in from the corner, to read the face and not the button's edge.
  EXPECT_TRUE(Near(ScreenPixel(ok.left + 3, ok.top + 3), RGB(255, 0, 0))) << "the button's face";
  GetWindowRect(GetWindow(dialog, GW_CHILD), &label);  // the "Name:" label
  // The right and bottom of a rectangle lie just outside it, so this is the label's last pixel. It
  // is black because the dialog's own background brush is black.
  EXPECT_EQ(ScreenPixel(label.right - 1, label.bottom - 1), RGB(0, 0, 0)) << "hollow: the dialog shows through";
  // The dialog goes before the brush, since it could still ask for the brush while it exists.
  DestroyWindow(dialog);
  DeleteObject(red);
}

TEST_F(DialogsTest, TheFrontModalWindowIsAnsweredByCommandFromAScript) {
  // A timer stands in for the input script: it answers whatever modal window is in front.
  static HWND s_parent;
  // The timer's callback is a plain function pointer and cannot capture anything, so the owner's
  // handle reaches it through a static, set anew on each run.
  s_parent = parent_;
  run_.on_init = [](HWND) {
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      // A timer without a window repeats until killed by the id the system chose for it, which the
      // callback receives. Killing it first makes it fire once.
      KillTimer(nullptr, id);
      HWND front = host::dialogs::FrontModalWindow();
      ASSERT_NE(front, nullptr);
      EXPECT_FALSE(IsWindowEnabled(s_parent)) << "the owner waits";
      SendMessageW(front, WM_COMMAND, 40007, 0);
    });
  };
  EXPECT_EQ(RunDialog(135), 40007);
  // Once the dialog has ended, no modal window may be left registered as the front one.
  EXPECT_EQ(host::dialogs::FrontModalWindow(), nullptr);
}

// The title a dialog is found by is its window text: the template's caption until the
// procedure sets another.
TEST_F(DialogsTest, SetWindowTextRetitlesTheDialogForFindWindow) {
  run_.on_init = [](HWND dialog) {
    EXPECT_EQ(FindWindowW(nullptr, u"Empty"), dialog);
    EXPECT_TRUE(SetWindowTextW(dialog, u"Insert rows"));
    EXPECT_EQ(FindWindowW(nullptr, u"Insert rows"), dialog);
    EXPECT_EQ(FindWindowW(nullptr, u"Empty"), nullptr);
    WCHAR text[32] = {};
    // The returned length leaves out the closing zero: "Insert rows" is 11 characters.
    EXPECT_EQ(GetWindowTextW(dialog, text, 32), 11);
    EXPECT_EQ(std::u16string(text), u"Insert rows");
    EXPECT_EQ(GetWindowTextLengthW(dialog), 11);
    EndDialog(dialog, 5);
  };
  EXPECT_EQ(RunDialog(137), 5);
}

TEST_F(DialogsTest, UnreadableTemplatesGiveMinusOne) {
  alignas(4) uint8_t garbage[64] = {1, 0, 0xFF, 0xFF};  // an extended header...
  garbage[16] = garbage[17] = 0xFF;                      // ...with 65535 items
  // The 64 bytes cannot hold the 65535 items the header promises, so the reader has to stop at bad
  // data and report failure.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(garbage), parent_,
                                    TestDialogProc, 0), -1);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, parent_, TestDialogProc, 0), -1);
  // A template naming a class that does not exist.
  struct alignas(4) {
    uint8_t bytes[80] = {};
  } block;
  std::vector<uint8_t> built;
  // Template numbers are stored low byte first, and u32 builds on this with the low word first:
  // 0x1234 becomes 34 12.
  auto u16 = [&](uint16_t v) { built.push_back(v & 0xFF); built.push_back(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // A classic header: style, extended style, one item, then position and a size of 50 by 50 units.
  // That is 18 bytes, and the three empty words after it make 24.
  u32(WS_POPUP); u32(0); u16(1); u16(0); u16(0); u16(50); u16(50);
  u16(0); u16(0); u16(0);  // no menu, class, title
  while (built.size() % 4) built.push_back(0);
  // An item must start on a multiple of four. The 24 bytes so far already do, so the padding loop
  // adds nothing here, but it is needed if the header changes length.
  u32(WS_CHILD | WS_VISIBLE); u32(0); u16(0); u16(0); u16(10); u16(10); u16(5);
  for (char16_t c : std::u16string(u"NoSuchClass")) u16(c);
  // The end of the class name, an empty title and no creation data. The item's 18 fixed bytes, 22
  // of name and these 6 bring the template to 70 bytes, within the block's 80.
  u16(0); u16(0); u16(0);
  std::copy(built.begin(), built.end(), block.bytes);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(block.bytes), parent_,
                                    TestDialogProc, 0), -1);
  // A dialog that could not be created must not leave its owner disabled.
  EXPECT_TRUE(IsWindowEnabled(parent_));
}

TEST_F(DialogsTest, EndDialogInInitDialogEndsBeforeTheDialogShows) {
  run_.on_init = [](HWND dialog) { EndDialog(dialog, 77); };
  EXPECT_EQ(RunDialog(136), 77);
  bool painted = false;
  // WM_CTLCOLORDLG asks for the background brush when the dialog is painted, so its absence from
  // the log shows that no painting took place.
  for (const Logged& entry : run_.log) painted |= entry.message == WM_CTLCOLORDLG;
  EXPECT_FALSE(painted);
  EXPECT_FALSE(EndDialog(parent_, 1)) << "not a dialog";
}

// The style's icon is drawn beside the text.
TEST_F(DialogsTest, MessageBoxesShowTheirStylesIcon) {
  static bool s_seen_icon;
  s_seen_icon = false;
  // Set before the box opens, because MessageBoxW does not return until answered; the callback
  // runs inside the box's own loop.
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND box = host::dialogs::FrontModalWindow();
    ASSERT_NE(box, nullptr);
    GdiFlushSnapshot();  // with PENWICK_SNAPSHOT set, the box as shown
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      // The kind of a static is a number in the low style bits, so it is masked out and compared
      // whole, not tested as a flag.
      if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
      RECT rect;
      GetWindowRect(child, &rect);
      HDC screen = GetDC(nullptr);
      int blue = 0;
      for (int y = rect.top; y < rect.bottom; ++y) {
        for (int x = rect.left; x < rect.right; ++x) blue += Near(GetPixel(screen, x, y), RGB(0, 70, 200));
      }
      ReleaseDC(nullptr, screen);
      // Counts the pixels close to the icon's blue inside the control; more than 20 are asked for,
      // so a few stray ones do not pass as an icon.
      s_seen_icon = blue > 20;
    }
    SendMessageW(box, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(MessageBoxW(parent_, u"Replace the file?", u"Question", MB_OKCANCEL | MB_ICONQUESTION), IDOK);
  EXPECT_TRUE(s_seen_icon);
  HICON question = LoadIconW(nullptr, IDI_QUESTION);
  EXPECT_NE(question, nullptr);
  EXPECT_EQ(LoadIconW(module_, IDI_QUESTION), question) << "the system's icons, whatever the instance";
}

// Every button of a message box lies inside its frame, and the frame on the screen, on screens
// as narrow as the devices' and narrower (at 230 dots an inch 480 pixels are 2.1 inches, less
// than the 2.5 of 240 pixels at 96).
TEST_F(DialogsTest, MessageBoxesFitTheirButtonsOnNarrowScreens) {
  struct Fit {
    int buttons = 0;
    std::string problem;
  };
  static Fit s_fit;
  for (const char* dpi : {"192", "210", "230"}) {
    for (UINT style : {UINT{MB_YESNOCANCEL | MB_ICONQUESTION}, UINT{MB_ABORTRETRYIGNORE}, UINT{MB_OKCANCEL}}) {
      SCOPED_TRACE(std::string("dpi ") + dpi + ", style " + std::to_string(style));
      // The environment belongs to the whole process, so the setting is removed again right after
      // the box has closed and does not reach later tests.
      setenv("PENWICK_DPI", dpi, 1);
      s_fit = Fit();
      SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        HWND box = host::dialogs::FrontModalWindow();
        ASSERT_NE(box, nullptr);
        RECT frame;
        GetWindowRect(box, &frame);
        if (frame.left < 0 || frame.right > GetSystemMetrics(SM_CXSCREEN)) s_fit.problem += " the frame leaves the screen;";
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          int id = GetDlgCtrlID(child);
          if (id < IDOK || id > IDNO) continue;  // the buttons; the texts and the icon are 0xFFFF
          RECT rect;
          GetWindowRect(child, &rect);
          ++s_fit.buttons;
          // Both rectangles are in screen coordinates and can be compared directly. Touching the
          // frame's edge is allowed.
          if (rect.left < frame.left || rect.right > frame.right || rect.top < frame.top || rect.bottom > frame.bottom) {
            s_fit.problem += " a button at " + std::to_string(rect.left) + ".." + std::to_string(rect.right) +
                             " in a frame at " + std::to_string(frame.left) + ".." + std::to_string(frame.right) + ";";
          }
        }
        // No single answer suits all three styles: two have a Cancel button, and
        // Abort/Retry/Ignore is ended by Ignore. Without a fitting answer MessageBoxW would never
        // return.
        SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
        SendMessageW(box, WM_COMMAND, IDIGNORE, 0);
      });
      MessageBoxW(parent_, u"A file of that name exists. Replace it?\n\\My Documents\\a\\readme.txt\nCancel keeps all files that exist.",
                  u"Replace File", style);
      unsetenv("PENWICK_DPI");
      // The smallest style has two buttons. This also fails if the callback found none, when the
      // problem text would be empty for want of anything to check.
      EXPECT_GE(s_fit.buttons, 2);
      EXPECT_EQ(s_fit.problem, "");
    }
  }
}

// Message boxes: the style's buttons and answers, by script and by keys.
TEST_F(DialogsTest, MessageBoxesAnswerWithThePlatformsIds) {
  struct Case {
    UINT style;
    UINT key;        // a key to the focused button, or 0
    int command;     // else a command sent to the box
    int answer;
  } cases[] = {
      {MB_OK, VK_RETURN, 0, IDOK},
      {MB_OK | MB_ICONEXCLAMATION, VK_ESCAPE, 0, IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, VK_ESCAPE, 0, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, VK_RETURN, 0, IDYES},
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, VK_RETURN, 0, IDNO},
      {MB_YESNO | MB_ICONQUESTION, 0, IDNO, IDNO},
      {MB_YESNOCANCEL, 0, IDCANCEL, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONHAND, 0, IDRETRY, IDRETRY},
      {MB_ABORTRETRYIGNORE, 0, IDIGNORE, IDIGNORE},
  };
  static const Case* s_case;
  for (const Case& c : cases) {
    s_case = &c;
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      KillTimer(nullptr, id);
      HWND front = host::dialogs::FrontModalWindow();
      ASSERT_NE(front, nullptr);
      if (s_case->key != 0) {
        // The key goes to whichever button has the focus, so the default button decides the
        // answer: Enter on Yes/No gives IDYES, but IDNO with MB_DEFBUTTON2.
        PostMessageW(GetFocus(), WM_KEYDOWN, s_case->key, 1);
      } else {
        SendMessageW(front, WM_COMMAND, static_cast<WPARAM>(s_case->command), 0);
      }
    });
    EXPECT_EQ(MessageBoxW(parent_, u"A question of some length that has to wrap on a small screen",
                          u"Title", c.style), c.answer)
        << c.style;
  }
  // Escape is no answer to Yes/No: the box waits for one.
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
    // The second timer is started only after Escape is posted, so the box handles the key first.
    // Had Escape closed it, the result could not be the IDYES sent here.
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR inner, DWORD) {
      KillTimer(nullptr, inner);
      SendMessageW(host::dialogs::FrontModalWindow(), WM_COMMAND, IDYES, 0);
    });
  });
  EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"", 0x0F), 0) << "an unknown type";
  // Compared with the count just before, so beeps made earlier in the process do not matter.
  unsigned before = host::dialogs::BeepCount();
  EXPECT_TRUE(MessageBeep(0x30));
  EXPECT_EQ(host::dialogs::BeepCount(), before + 1);
  EXPECT_EQ(host::dialogs::LastBeep(), 0x30u);
}

}  // namespace
