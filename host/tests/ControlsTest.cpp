// The control classes driven as the input would drive them: typing into an edit, choosing in
// a list, checking boxes, and what their parent is told.
#include <gtest/gtest.h>

#include "host/controls/WindowExtras.h"
#include "host/tests/ControlTesting.h"

namespace {

using EditTest = ControlFixture;
using ListBoxTest = ControlFixture;
using ButtonTest = ControlFixture;
using StaticTest = ControlFixture;
using ScrollBarTest = ControlFixture;

TEST_F(EditTest, TypingReplacesTheSelectionAndNotifiesEachChange) {
  HWND edit = Make(u"EDIT", WS_BORDER | ES_AUTOHSCROLL, 10, 5, 5, 200, 24);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  Type(edit, u"Hello");
  EXPECT_EQ(Text(edit), u"Hello");
  // Starting from 9, the checks for 5 can pass only if the edit wrote both values.
  DWORD start = 9, end = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(end, 5u);
  // Positions 1 to 4 cover "ell", so the typed a leaves "Hao" with the caret behind the a, where
  // the backspace then removes it.
  SendMessageW(edit, EM_SETSEL, 1, 4);
  Type(edit, u"a");
  EXPECT_EQ(Text(edit), u"Hao");
  SendMessageW(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(Text(edit), u"Ho");
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // Without pointers the answer carries the end in the high word and the start in the low word;
  // all of "Ho" is 0 to 2.
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), (2 << 16) | 0);
  SendMessageW(edit, EM_SETSEL, -1, 0);  // deselects, the caret stays
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), (2 << 16) | 2);
  // Read before SetWindowTextW below, so the count covers only what was typed.
  std::vector<UINT> codes = Notifications(10);
  // Five for the letters of Hello, one for the a and one for the backspace. Replacing the
  // selection counts once, not as a removal and an insertion.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), EN_CHANGE), 7);
  EXPECT_EQ(codes.front(), EN_SETFOCUS);
  // A surrogate pair goes as one character.
  SetWindowTextW(edit, u"a\U0001F600");
  // The pair takes units 1 and 2, so position 3 is the end of the text.
  SendMessageW(edit, EM_SETSEL, 3, 3);
  SendMessageW(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(Text(edit), u"a");
}

TEST_F(EditTest, TheTextLimitCutsTypingAndPastingAndSaysSo) {
  HWND edit = Make(u"EDIT", ES_AUTOHSCROLL, 11, 5, 5, 200, 24);
  SendMessageW(edit, EM_LIMITTEXT, 7, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 7);
  Type(edit, u"12345678");
  EXPECT_EQ(Text(edit), u"1234567");
  std::vector<UINT> codes = Notifications(11);
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_MAXTEXT), codes.end());
  SendMessageW(edit, EM_SETSEL, 0, 2);
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"abcdef"));
  // Taking out "12" leaves five characters and room for two, so only "ab" of the six goes in.
  EXPECT_EQ(Text(edit), u"ab34567");
  // WM_SETTEXT is not limited.
  SetWindowTextW(edit, u"0123456789");
  EXPECT_EQ(GetWindowTextLengthW(edit), 10);
}

TEST_F(EditTest, ReadOnlyRefusesInputAndCutButCopies) {
  HWND edit = Make(u"EDIT", ES_AUTOHSCROLL, 12, 5, 5, 200, 24, u"fixed");
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
  Type(edit, u"x");
  // Selecting still works in a read-only edit, and the copy further down depends on it.
  SendMessageW(edit, EM_SETSEL, 0, 3);
  SendMessageW(edit, WM_CUT, 0, 0);
  SendMessageW(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), u"fixed");
  // Puts "fix" on the clipboard. The paste into the second edit shows that the copy worked
  // although the cut was refused.
  SendMessageW(edit, WM_COPY, 0, 0);
  HWND other = Make(u"EDIT", ES_AUTOHSCROLL, 13, 5, 40, 200, 24, u"<>");
  SendMessageW(other, EM_SETSEL, 1, 1);
  SendMessageW(other, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(other), u"<fix>");
  SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
  // Selects "fi", which the cut takes out and the undo brings back.
  SendMessageW(edit, EM_SETSEL, 0, 2);
  SendMessageW(edit, WM_CUT, 0, 0);
  EXPECT_EQ(Text(edit), u"xed");
  EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(edit), u"fixed");
}

TEST_F(EditTest, MultiLineCountsWrappedLinesAndScrollsToTheCaret) {
  HWND edit = Make(u"EDIT", WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 14, 5, 5, 120, 60);
  SetWindowTextW(edit, u"one\r\ntwo\r\nthree");
  EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 3);
  // Line ends count as two units: "one" fills 0 to 2, its line end 3 and 4, "two" 5 to 7, and
  // "three" starts at 10. Position 6 is therefore in the line with index 1.
  EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), 10);
  EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 6, 0), 1);
  // Words that do not fit wrap onto new lines.
  SetWindowTextW(edit, u"a long line of words that cannot fit in one hundred and twenty pixels");
  LRESULT wrapped = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(wrapped, 3);
  SendMessageW(edit, EM_SETSEL, -1, -1);
  // 200 lies past the text's 69 characters, so the caret goes to the end. Moving it does not
  // scroll by itself, which is why the first visible line is still 0 until EM_SCROLLCARET.
  SendMessageW(edit, EM_SETSEL, 200, 200);
  EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // Return makes a new line with ES_WANTRETURN.
  SetWindowTextW(edit, u"ab");
  SendMessageW(edit, EM_SETSEL, 1, 1);
  // One character message puts in two units, a carriage return and a line feed, and the backspace
  // after it has to take out both.
  SendMessageW(edit, WM_CHAR, VK_RETURN, 1);
  EXPECT_EQ(Text(edit), u"a\r\nb");
  SendMessageW(edit, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(Text(edit), u"ab") << "a line break goes as one";
}

TEST_F(EditTest, InputModeIsKeptAndSubclassingSeesEveryCharacter) {
  HWND edit = Make(u"EDIT", ES_AUTOHSCROLL, 15, 5, 5, 200, 24);
  EXPECT_EQ(SendMessageW(edit, EM_GETINPUTMODE, 0, 1), 1);
  SendMessageW(edit, EM_SETINPUTMODE, 0, 3);
  EXPECT_EQ(SendMessageW(edit, EM_GETINPUTMODE, 0, 1), 3);
  // The new window procedure is a lambda turned into a plain function pointer, which cannot
  // capture anything, so it reaches these two as statics. The counter is set again on its own
  // line, since a static's initial value applies only once.
  static WNDPROC original = nullptr;
  static int seen = 0;
  seen = 0;
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_CHAR) {
          ++seen;
          if (wp == u'!') return 0;  // swallowed by the subclass
        }
        // Passes the other messages on to the control's own procedure. Without it the edit would
        // store no typed character and give no text back.
        return CallWindowProcW(original, w, m, wp, lp);
      })));
  ASSERT_NE(original, nullptr);
  Type(edit, u"a!b");
  // The subclass sees all three characters, but the edit gets only two of them.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(Text(edit), u"ab");
}

TEST_F(EditTest, TheStylusPlacesTheCaretAndDrawingShowsTheText) {
  HWND edit = Make(u"EDIT", WS_BORDER | ES_AUTOHSCROLL, 16, 10, 10, 200, 30, u"MMMMMMMM");
  // One pixel from the left edge is in front of the first letter, so the caret goes to 0.
  Tap(edit, 1, 10);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), 0);
  Tap(edit, 199, 10);
  // The tap lies behind the eight letters, so the caret goes after the last one: 8 as start and as
  // end.
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), (8 << 16) | 8);
  Pump();
  int dark = 0;
  // The edit covers 10 to 209 across and 10 to 39 down. Starting at 12 and stopping short of the
  // far edges keeps the black border out of the count.
  for (int x = 12; x < 200; ++x) {
    for (int y = 12; y < 38; ++y) dark += ScreenPixel(x, y) == RGB(0, 0, 0);
  }
  EXPECT_GT(dark, 40) << "the text is drawn";
  EXPECT_EQ(ScreenPixel(10, 10), RGB(0, 0, 0)) << "the border";
}

TEST_F(ListBoxTest, StringsDataSelectionAndSearches) {
  HWND list = Make(u"LISTBOX", WS_BORDER | LBS_NOTIFY, 20, 5, 5, 150, 100);
  ASSERT_NE(list, nullptr);
  for (const char16_t* text : {u"Arial", u"Courier New", u"Tahoma", u"Times New Roman"}) {
    EXPECT_GE(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)), 0);
  }
  // The order is now Arial, Bookman, Courier New, Tahoma, Times New Roman, and the indices below
  // rest on it.
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"Bookman")), 1);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageW(list, LB_SETITEMDATA, 3, 0x7FFFFFFF), TRUE);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 3, 0), 0x7FFFFFFF);
  // Starting at -1 searches from the top. The text has to match only the beginning of an item, in
  // either case, so "t" finds Tahoma before Times New Roman.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"t")), 3);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"TIMES")), 4);
  // The exact search compares whole strings, so "times" finds nothing, but it ignores case as
  // well, as "tahoma" shows.
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"times")), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"tahoma")), 3);
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  WCHAR text[32];
  // The answer is the length without the terminator, which still needs its place in the buffer.
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 11);
  EXPECT_EQ(std::u16string(text), u"Courier New");
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 9, 0), LB_ERR);
  // Clearing the selection answers LB_ERR although it succeeds, so this result alone does not tell
  // success from failure.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR) << "-1 clears the selection";
  // Answers how many strings are left, not the index that was deleted.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 7, 0), LB_ERR);
  EXPECT_TRUE(Notifications(20).empty()) << "the program's own changes are not notified";
  // Answers 0 for success and not the new top index, which the next line reads.
  EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 2, 0), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 2);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, AFullListRefusesMoreWithErrSpace) {
  HWND list = Make(u"LISTBOX", LBS_NOTIFY, 25, 5, 5, 150, 100);
  // Keeps the answer that ended the loop, so the kind of error can be checked after the count.
  LRESULT last = 0;
  int added = 0;
  while ((last = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"))) >= 0) ++added;
  EXPECT_EQ(last, LB_ERRSPACE);
  // The largest signed 16-bit number, 0x7FFF.
  EXPECT_EQ(added, 32767);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 32767);
  std::vector<UINT> codes = Notifications(25);
  ASSERT_FALSE(codes.empty());
  // The code is negative and travels in the 16-bit high word of wparam, so the expected value is
  // cut to 16 bits as well.
  EXPECT_EQ(codes.back(), static_cast<UINT>(LBN_ERRSPACE) & 0xFFFF);
}

TEST_F(ListBoxTest, ChoosingWithTheStylusAndKeysNotifiesTheParent) {
  HWND list = Make(u"LISTBOX", WS_BORDER | LBS_NOTIFY, 21, 5, 5, 150, 200);
  for (int i = 0; i < 5; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
  int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  ASSERT_GT(height, 0);
  // Two whole items and half of another put the tap in the middle of the item with index 2. With a
  // height of 16 that is y = 41.
  Tap(list, 20, 1 + height * 2 + height / 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 3);
  SendMessageW(list, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 4);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);  // stays at the end
  HWND other = Make(u"BUTTON", BS_PUSHBUTTON, 22, 5, 220, 50, 20, u"x");
  SetFocus(other);
  // The tap brings the focus and then the first change; Down and End bring one change each. The
  // second Down finds the last item already chosen and must send nothing, so the loss of focus
  // comes next.
  std::vector<UINT> expected{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, LBN_KILLFOCUS};
  EXPECT_EQ(Notifications(21), expected);
}

TEST_F(ListBoxTest, OwnerDrawnItemsAreMeasuredDrawnAndDeleted) {
  HWND list = Make(u"LISTBOX", LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY, 23, 5, 5, 150, 100);
  for (ULONG_PTR i = 0; i < 3; ++i) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"swatch"));
    SendMessageW(list, LB_SETITEMDATA, i, 100 + i);
  }
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 20) << "the parent's WM_MEASUREITEM answer";
  // Forgets what was measured and drawn while the list was filled, so the count below covers a
  // single repaint.
  ParentLog().clear();
  InvalidateRect(list, nullptr, TRUE);
  Pump();
  int drawn = 0;
  for (const Logged& entry : ParentLog()) {
    if (entry.message == WM_DRAWITEM) {
      EXPECT_EQ(entry.action, ODA_DRAWENTIRE);
      // ParentProc put the item's index in wparam, so this shows that each item is drawn with its
      // own data.
      EXPECT_EQ(entry.data, 100 + entry.wparam);
      ++drawn;
    }
  }
  EXPECT_EQ(drawn, 3);
  ParentLog().clear();
  // Nothing is pumped before the log is read, so the list has to draw the changed selection within
  // this call.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  bool selected_drawn = false;
  for (const Logged& entry : ParentLog()) {
    if (entry.message == WM_DRAWITEM && entry.action == ODA_SELECT && entry.wparam == 1) {
      selected_drawn = (entry.state & ODS_SELECTED) != 0;
    }
  }
  EXPECT_TRUE(selected_drawn);
  ParentLog().clear();
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  // Only the first item was deleted by message. Destroying the list has to report the other two,
  // so that a parent can free what their data refers to.
  DestroyWindow(list);
  std::vector<ULONG_PTR> deleted;
  for (const Logged& entry : ParentLog()) {
    if (entry.message == WM_DELETEITEM) deleted.push_back(entry.data);
  }
  EXPECT_EQ(deleted, (std::vector<ULONG_PTR>{100, 101, 102}));
}

TEST_F(ListBoxTest, KeysGoToTheParentFirstWithWantKeyboardInput) {
  HWND list = Make(u"LISTBOX", LBS_WANTKEYBOARDINPUT, 24, 5, 5, 150, 100);
  for (int i = 0; i < 3; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  VKeyAnswer() = -2;  // handled: the list does nothing
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  VKeyAnswer() = -1;  // the default action
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  int asked = 0;
  for (const Logged& entry : ParentLog()) {
    if (entry.message == WM_VKEYTOITEM) {
      // The key is the low word of wparam; the high word carries the caret's position and is
      // masked off.
      EXPECT_EQ(entry.wparam & 0xFFFF, VK_DOWN);
      EXPECT_EQ(entry.lparam, reinterpret_cast<LPARAM>(list));
      ++asked;
    }
  }
  // The parent is asked for each key, whether it then handles it or leaves it to the list.
  EXPECT_EQ(asked, 2);
}

TEST_F(ButtonTest, CheckBoxesCycleTheirStatesAndRadioButtonsClearTheirGroup) {
  HWND check = Make(u"BUTTON", BS_AUTOCHECKBOX, 30, 5, 5, 120, 20, u"&Bold");
  HWND three = Make(u"BUTTON", BS_AUTO3STATE, 31, 5, 30, 120, 20, u"Mixed");
  // WS_GROUP opens a group that runs, in the order of creation, up to the next control with that
  // style. Left and Right form one group and Apart begins another.
  HWND left = Make(u"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 32, 5, 55, 120, 20, u"Left");
  HWND right = Make(u"BUTTON", BS_AUTORADIOBUTTON, 33, 5, 80, 120, 20, u"Right");
  HWND apart = Make(u"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 34, 5, 105, 120, 20, u"Apart");
  Tap(check, 5, 10);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  Tap(check, 5, 10);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  std::vector<int> states;
  for (int i = 0; i < 3; ++i) {
    Tap(three, 5, 10);
    states.push_back(static_cast<int>(SendMessageW(three, BM_GETCHECK, 0, 0)));
  }
  EXPECT_EQ(states, (std::vector<int>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
  // Checked before the taps on the other two, so the check at the end shows that they clear only
  // their own group.
  SendMessageW(apart, BM_SETCHECK, BST_CHECKED, 0);
  Tap(left, 5, 10);
  Tap(right, 5, 10);
  EXPECT_EQ(SendMessageW(left, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(right, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(apart, BM_GETCHECK, 0, 0), BST_CHECKED) << "another group";
  EXPECT_EQ(Notifications(33), std::vector<UINT>{BN_CLICKED});
  // The space key clicks; a tap released outside does not.
  SetFocus(check);
  SendMessageW(check, WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(check, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(check, WM_LBUTTONDOWN, 1, Point(5, 10));
  // The box is 120 pixels wide, so 500 is far outside. The box was left checked by the space key,
  // and a click would have unchecked it.
  SendMessageW(check, WM_LBUTTONUP, 0, Point(500, 10));
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  // A plain check box takes BST_INDETERMINATE as checked.
  SendMessageW(check, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(check, WM_GETDLGCODE, 0, 0), DLGC_BUTTON);
  EXPECT_EQ(SendMessageW(left, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_RADIOBUTTON);
}

TEST_F(ButtonTest, PushButtonsTakeTheParentsBrush) {
  // Set before the button is created, so its first painting already gets this brush.
  ButtonBrush() = CreateSolidBrush(RGB(255, 0, 0));
  HWND button = Make(u"BUTTON", BS_PUSHBUTTON, 35, 20, 20, 80, 30, u"");
  Pump();
  // The middle of the 80 by 30 button. The empty caption keeps letters off this pixel, and Near
  // allows for the screen's 5-6-5 colours.
  EXPECT_TRUE(Near(ScreenPixel(20 + 40, 20 + 15), RGB(255, 0, 0)));
  bool asked = false;
  for (const Logged& entry : ParentLog()) {
    asked |= entry.message == WM_CTLCOLORBTN && entry.lparam == reinterpret_cast<LPARAM>(button);
  }
  EXPECT_TRUE(asked);
  Tap(button, 10, 10);
  EXPECT_EQ(Notifications(35), std::vector<UINT>{BN_CLICKED});
  // The button goes before the brush it is painted with. ButtonBrush() keeps the deleted handle
  // until the next SetUp sets it to null.
  DestroyWindow(button);
  DeleteObject(ButtonBrush());
}

TEST_F(StaticTest, ABoldFontFromWmSetFontDrawsHeavierText) {
  HWND label = Make(u"STATIC", SS_LEFT, 40, 10, 10, 200, 40, u"Label text");
  auto ink = [&] {
    // Setting the font may only queue the repaint, so it is handled before the pixels are counted.
    Pump();
    int dark = 0;
    for (int x = 10; x < 210; ++x) {
      for (int y = 10; y < 50; ++y) dark += ScreenPixel(x, y) == RGB(0, 0, 0);
    }
    return dark;
  };
  LOGFONTW normal{};
  // A negative height asks for the character height in pixels. Ten points at 96 dots an inch are
  // 13.33 pixels, which MulDiv rounds to 13.
  normal.lfHeight = -MulDiv(10, GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), 72);
  normal.lfWeight = 400;
  normal.lfPitchAndFamily = 0x20;
  HFONT plain = CreateFontIndirectW(&normal);
  normal.lfWeight = 700;
  HFONT bold = CreateFontIndirectW(&normal);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(plain), TRUE);
  int plain_ink = ink();
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
  int bold_ink = ink();
  EXPECT_GT(plain_ink, 50);
  // Asks for over a tenth more ink, so a stray pixel cannot pass for bold: 100 dark pixels in
  // plain need at least 111 in bold.
  EXPECT_GT(bold_ink, plain_ink * 11 / 10);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(bold));
  bool asked = false;
  for (const Logged& entry : ParentLog()) asked |= entry.message == WM_CTLCOLORSTATIC;
  EXPECT_TRUE(asked);
  // The label still uses the bold font, so it goes before the fonts are deleted.
  DestroyWindow(label);
  DeleteObject(plain);
  DeleteObject(bold);
}

TEST_F(ScrollBarTest, ScrollInformationIsKeptAndClamped) {
  HWND bar = Make(u"SCROLLBAR", SBS_VERT, 50, 200, 0, 9, 300);
  ASSERT_NE(bar, nullptr);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_DISABLENOSCROLL, 0, 1000, 0, 0, 0};
  SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
  info = SCROLLINFO{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL, 0, 1000 - 250, 0, 600, 0};
  // The message answers the position now in force. With no page size set, 600 lies within 0 to 750
  // and is kept.
  EXPECT_EQ(SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info)), 600);
  SCROLLINFO read{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_TRUE(SendMessageW(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(read.nMin, 0);
  EXPECT_EQ(read.nMax, 750);
  EXPECT_EQ(read.nPage, 0u);
  EXPECT_EQ(read.nPos, 600);
  // The mask names only position and page, so the zeros in the range fields are ignored and 0 to
  // 750 stays.
  info = SCROLLINFO{sizeof(SCROLLINFO), SIF_POS | SIF_PAGE, 0, 0, 100, 900, 0};
  // With a page of 100 the last position is 750 - 100 + 1 = 651, so the 900 asked for is cut to
  // that.
  EXPECT_EQ(SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info)), 651)
      << "the position stops a page before the end";
  Pump();
  // Reads the position back, so the cut value is stored and not merely returned.
  EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 651);
}

}  // namespace
