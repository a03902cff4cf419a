// Menus: building, finding items by position and by command (into submenus), states, item
// information, removing and deleting.
#include <gtest/gtest.h>

#include <string>

#include "host/Host.h"
#include "host/menus/Menus.h"

namespace {

// A bar menu: "&File" (New 100, a separator, Send 200 with a submenu Mail 201 and Bluetooth
// 202), "Edit" 300.
class MenuTest : public testing::Test {
 protected:
  // The popups are linked by handle, so a search by command from bar_ goes through file_ down to
  // send_. Positions count the separator too: in file_ New is 0, the separator 1 and Send 2.
  void SetUp() override {
    bar_ = CreateMenu();
    file_ = CreatePopupMenu();
    send_ = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(send_, MF_STRING, 201, u"Mail"));
    ASSERT_TRUE(AppendMenuW(send_, MF_STRING | MF_GRAYED, 202, u"Bluetooth"));
    ASSERT_TRUE(AppendMenuW(file_, MF_STRING, 100, u"New"));
    ASSERT_TRUE(AppendMenuW(file_, MF_SEPARATOR, 0, nullptr));
    ASSERT_TRUE(AppendMenuW(file_, MF_POPUP, reinterpret_cast<UINT_PTR>(send_), u"Send"));
    ASSERT_TRUE(AppendMenuW(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), u"&File"));
    ASSERT_TRUE(AppendMenuW(bar_, MF_STRING | MF_CHECKED, 300, u"Edit"));
  }
  // Destroying the bar takes the popups still attached to it along, so a test that detaches one
  // has to destroy that one itself.
  void TearDown() override { DestroyMenu(bar_); }
  HMENU bar_, file_, send_;
};

TEST_F(MenuTest, ItemsByPositionAndByCommand) {
  EXPECT_EQ(GetMenuItemCount(bar_), 2);
  EXPECT_EQ(GetSubMenu(bar_, 0), file_);
  EXPECT_EQ(GetSubMenu(bar_, 1), nullptr);
  // An item that opens a popup has no command for GetMenuItemID to give, so the answer is -1 as an
  // unsigned number.
  EXPECT_EQ(GetMenuItemID(bar_, 0), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuItemID(file_, 0), 100u);
  EXPECT_EQ(GetMenuState(file_, 1, MF_BYPOSITION), UINT{MF_SEPARATOR});
  // By command, found inside the submenus.
  EXPECT_EQ(GetMenuState(bar_, 202, MF_BYCOMMAND), UINT{MF_GRAYED});
  WCHAR text[16];
  EXPECT_EQ(GetMenuStringW(bar_, 201, text, 16, MF_BYCOMMAND), 4);
  EXPECT_EQ(std::u16string(text), u"Mail");
  // The size 3 counts the terminating zero, so two characters of "&File" fit and 2 is returned;
  // the ampersand is kept as an ordinary character.
  EXPECT_EQ(GetMenuStringW(bar_, 0, text, 3, MF_BYPOSITION), 2);
  EXPECT_EQ(std::u16string(text), u"&F");
  EXPECT_EQ(GetMenuStringW(bar_, 999, text, 16, MF_BYCOMMAND), 0);
}

// The rows run in order on one set of menus and start from the states SetUp gave: 202 greyed, 300
// checked. MF_ENABLED and MF_UNCHECKED are 0, so an expected 0 means that neither bit is set. A
// command that no menu holds gives 0xFFFFFFFF from the change and from the query.
TEST_F(MenuTest, EnableAndCheckGiveThePreviousState) {
  struct Case {
    UINT item, flags;
    bool check;
    UINT previous;
    UINT state_after;
  } cases[] = {
      {202, MF_BYCOMMAND | MF_ENABLED, false, MF_GRAYED, 0},
      {100, MF_BYCOMMAND | MF_GRAYED, false, MF_ENABLED, MF_GRAYED},
      {2, MF_BYPOSITION | MF_GRAYED, false, MF_ENABLED, MF_GRAYED},  // Send, by position
      {300, MF_BYCOMMAND | MF_UNCHECKED, true, MF_CHECKED, 0},
      {201, MF_BYCOMMAND | MF_CHECKED, true, MF_UNCHECKED, MF_CHECKED},
      {999, MF_BYCOMMAND | MF_GRAYED, false, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    HMENU menu = (c.flags & MF_BYPOSITION) ? file_ : bar_;
    UINT previous = c.check ? CheckMenuItem(menu, c.item, c.flags) : EnableMenuItem(menu, c.item, c.flags);
    EXPECT_EQ(previous, c.previous);
    UINT state = GetMenuState(menu, c.item, c.flags & MF_BYPOSITION);
    // GetMenuState also reports other bits, such as an item count for a popup like Send, so just
    // the grey and check bits are compared. The failure value is kept whole, since masking would
    // turn 0xFFFFFFFF into 9 (1 + 8).
    EXPECT_EQ(state == 0xFFFFFFFFu ? state : state & (MF_GRAYED | MF_CHECKED), c.state_after);
  }
}

TEST_F(MenuTest, ItemInformationReachesSubmenusAndSetsText) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_SUBMENU | MIIM_STATE | MIIM_ID;
  ASSERT_TRUE(GetMenuItemInfoW(file_, 2, TRUE, &info));
  EXPECT_EQ(info.hSubMenu, send_);
  ASSERT_TRUE(GetMenuItemInfoW(bar_, 202, FALSE, &info));
  EXPECT_EQ(info.fState, UINT{MFS_GRAYED});
  EXPECT_EQ(info.wID, 202u);

  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  set.fMask = MIIM_TYPE;
  set.fType = MFT_STRING;
  WCHAR name[] = u"Sheet &&1";
  set.dwTypeData = name;
  ASSERT_TRUE(SetMenuItemInfoW(bar_, 300, FALSE, &set));
  WCHAR text[32];
  MENUITEMINFOW get{};
  get.cbSize = sizeof get;
  get.fMask = MIIM_TYPE;
  get.dwTypeData = text;
  get.cch = 32;
  ASSERT_TRUE(GetMenuItemInfoW(bar_, 1, TRUE, &get));
  EXPECT_EQ(std::u16string(text), u"Sheet &&1");
  // On the way in cch is the buffer's size, 32; on the way out it is the text's length without the
  // terminating zero: 5 letters, a space, 2 ampersands and the digit make 9.
  EXPECT_EQ(get.cch, 9u);

  info.cbSize = 12;  // a wrong size
  EXPECT_FALSE(GetMenuItemInfoW(bar_, 0, TRUE, &info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The right size is put back so that the next failure comes from the position: the bar has just
  // 0 and 1.
  info.cbSize = sizeof info;
  EXPECT_FALSE(GetMenuItemInfoW(bar_, 7, TRUE, &info));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
}

TEST_F(MenuTest, InsertDeleteAndRemove) {
  ASSERT_TRUE(InsertMenuW(file_, 0, MF_BYPOSITION | MF_STRING, 99, u"Open"));
  ASSERT_TRUE(InsertMenuW(bar_, 201, MF_BYCOMMAND | MF_STRING, 199, u"Fax"));  // before Mail
  EXPECT_EQ(GetMenuItemID(file_, 0), 99u);
  EXPECT_EQ(GetMenuItemID(send_, 0), 199u);
  // DeleteMenu by command, into the submenu (the Bluetooth item).
  EXPECT_TRUE(DeleteMenu(bar_, 202, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(send_), 2);
  EXPECT_FALSE(DeleteMenu(bar_, 202, MF_BYCOMMAND));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);
  // RemoveMenu by position until it fails leaves the submenu alive.
  int removed = 0;
  while (RemoveMenu(file_, 0, MF_BYPOSITION)) ++removed;
  EXPECT_EQ(removed, 4);
  EXPECT_TRUE(IsMenu(send_));
  // The popup no longer hangs under the bar, so TearDown would not reach it.
  EXPECT_TRUE(DestroyMenu(send_));
  // Deleting a popup item destroys its submenu.
  HMENU inner = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(file_, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"More"));
  EXPECT_TRUE(DeleteMenu(file_, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(inner));
  EXPECT_FALSE(AppendMenuW(reinterpret_cast<HMENU>(0x1234), MF_STRING, 1, u"x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

}  // namespace
