// Zoom level lists from stored texts, good and broken.
#include "frame/ZoomList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/ResourceModule.h"
#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

// Checks how a comma-separated text becomes an array of 16-bit zoom levels, and how that array
// becomes menu commands. Parse hands ParseNumberList an allocated array and a wrong count, both of
// which the call must replace, then copies the result and frees it, since the array belongs to the
// caller. The registry tests send stored texts through GetZoomSettings into Parse. The menu tests
// parse a list, pass it to BuildZoomMenu and read the menu back with Items, so their expectations
// cover both steps.
std::vector<uint16_t> Parse(const std::u16string& text) {
  uint16_t* levels = static_cast<uint16_t*>(std::malloc(6));  // a previous array is freed
  uint16_t count = 99;
  EXPECT_EQ(ParseNumberList(text.c_str(), &levels, &count), 0u);
  std::vector<uint16_t> out(levels, levels + count);
  std::free(levels);
  return out;
}

TEST(ZoomListTest, StoredAndBrokenLists) {
  using V = std::vector<uint16_t>;
  // Each comma starts another level, so a text with n commas gives n + 1 levels and an empty one
  // still gives a single 0. Reading a number stops at the first character that does not fit:
  // "12abc" is 12 and "x9" is 0. Values are kept modulo 65536, so 70000 becomes 4464 and -1
  // becomes 65535. Of the nineteen digits in the last case only the first fifteen count.
  const std::pair<std::u16string, V> cases[] = {
      {u"150,100,50", V{150, 100, 50}},
      {u"0,1,200,150,125,100,75,50,25", V{0, 1, 200, 150, 125, 100, 75, 50, 25}},
      {u"150,,50", V{150, 0, 50}},
      {u"150,100,", V{150, 100, 0}},
      {u"", V{0}},
      {u",", V{0, 0}},
      {u" 75, +80,-1", V{75, 80, 65535}},
      {u"70000", V{4464}},
      {u"12abc,x9", V{12, 0}},
      {u"1234567890123456789", V{static_cast<uint16_t>(123456789012345ull % 65536)}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Parse(text), want) << std::string(text.begin(), text.end());
  }
}

TEST(ZoomListTest, StartsFromNoArray) {
  // A null pointer is a valid start: there is nothing to free, and the caller still has to free
  // the array it gets back.
  uint16_t* levels = nullptr;
  uint16_t count = 0;
  EXPECT_EQ(ParseNumberList(u"100", &levels, &count), 0u);
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(levels[0], 100);
  std::free(levels);
}

}  // namespace

namespace {

using StoredZoomListTest = FrameTest;

TEST_F(StoredZoomListTest, ListsFromTheRegistryGoodAndBroken) {
  // The third text has four commas and so gives five levels, with 0 for the empty, the unreadable
  // and the trailing one.
  const std::pair<std::u16string, std::vector<uint16_t>> stored[] = {
      {u"150,100,50", {150, 100, 50}},
      {u"0,1,200,150,125,100,75,50,25", {0, 1, 200, 150, 125, 100, 75, 50, 25}},
      {u"100,,x,70000,", {100, 0, 0, 4464, 0}},
  };
  // SetZoomSettings only opens its key, so something else has to create the key first.
  ASSERT_EQ(WriteProgramInstallPath(u"\\P", kFoliosetKey, u"Folioset.exe"), 0);
  for (const auto& [text, want] : stored) {
    ASSERT_EQ(SetZoomSettings(kFoliosetKey, text.c_str(), 100, 0), 0);
    WCHAR list[128] = {};
    DWORD zoom = 0;
    ASSERT_EQ(GetZoomSettings(kFoliosetKey, list, 128, &zoom, 0), 0);
    EXPECT_EQ(Parse(list), want) << std::string(text.begin(), text.end());
  }
  // A list stored as another type, or longer than the program's buffer, is no list: the
  // program then writes its default.
  DWORD number = 150;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kFoliosetKey, 0, KEY_ALL_ACCESS, &key), 0);
  // Setting the value again under the same name replaces the text and its type, so the list is now
  // a number.
  ASSERT_EQ(RegSetValueExW(key, u"ZoomLevels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
            0);
  RegCloseKey(key);
  WCHAR list[8] = {u'#'};
  EXPECT_EQ(GetZoomSettings(kFoliosetKey, list, 8, nullptr, 0), ERROR_FILE_NOT_FOUND);
  // The failed read leaves a text that still parses, to the single level 0, so only the error code
  // shows that there was no list.
  EXPECT_EQ(Parse(list), std::vector<uint16_t>{0});
  // The text has 17 characters and cannot fit the 8 offered below.
  ASSERT_EQ(SetZoomSettings(kFoliosetKey, u"150,125,100,75,50", 100, 0), 0);
  EXPECT_EQ(GetZoomSettings(kFoliosetKey, list, 8, nullptr, 0), ERROR_MORE_DATA);
  EXPECT_EQ(list[0], 0);
}

}  // namespace

namespace {

// The menu's items as "text command checked" lines.
std::vector<std::string> Items(HMENU menu) {
  std::vector<std::string> items;
  // Items are addressed by position, so the result also fixes their order, and an item whose
  // command is 0 is found like the others.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WCHAR text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    std::u16string t(text);
    bool checked = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
    items.push_back(std::string(t.begin(), t.end()) + " " +
                    std::to_string(GetMenuItemID(menu, i)) + (checked ? " checked" : ""));
  }
  return items;
}

// Gives each test a language module and an empty popup menu. The menu is attached to no window, so
// nothing else would destroy it, and TearDown has to.
class ZoomMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseBuildProgramFolder();
    module_ = LoadMuiModule();
    ASSERT_NE(module_, nullptr);
    menu_ = CreatePopupMenu();
    ASSERT_NE(menu_, nullptr);
  }
  void TearDown() override {
    DestroyMenu(menu_);
    FreeLibrary(module_);
  }
  // Parses the list, fills menu_ and returns what the menu then shows. The same menu serves call
  // after call, so a test with several cases also relies on BuildZoomMenu removing the earlier
  // items.
  std::vector<std::string> Build(const std::u16string& list, uint16_t first, uint16_t checked) {
    uint16_t* levels = nullptr;
    uint16_t count = 0;
    ParseNumberList(list.c_str(), &levels, &count);
    EXPECT_EQ(BuildZoomMenu(module_, menu_, levels, count, first, checked), 0u);
    // The array is freed before the menu is read, so the items cannot depend on it.
    std::free(levels);
    return Items(menu_);
  }
  HINSTANCE module_ = nullptr;
  HMENU menu_ = nullptr;
};

TEST_F(ZoomMenuTest, OneCommandPerLevelTheCurrentChecked) {
  using V = std::vector<std::string>;
  struct Case {
    std::u16string list;
    uint16_t first, checked;
    V want;
  };
  // The fifth argument is a position in the list, not a level or a command: 1 checks the second
  // item, and 7 or 9 lies past the end and checks none. Commands count up from the first one, so
  // after 65535 comes 0.
  const Case cases[] = {
      {u"150,100,50", 60000, 1, V{"150% 60000", "100% 60001 checked", "50% 60002"}},
      // The fitted zooms show the module's texts; a trailing comma adds a level 0.
      {u"0,1,200", 60000, 0, V{"Fit page 60000 checked", "Fit width 60001", "200% 60002"}},
      {u"100,", 60000, 7, V{"100% 60000", "Fit page 60001"}},
      // 70000 is kept modulo 65536; the commands wrap in 16 bits.
      {u"70000,25", 65535, 1, V{"4464% 65535", "25% 0 checked"}},
      {u"10,20", 100, 9, V{"10% 100", "20% 101"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build(c.list, c.first, c.checked), c.want) << std::string(c.list.begin(), c.list.end());
  }
}

TEST_F(ZoomMenuTest, OldItemsAreRemovedFirst) {
  // Items left from before, a submenu among them, go; the submenu stays the caller's.
  HMENU sub = CreatePopupMenu();
  AppendMenuW(menu_, MF_STRING, 5, u"old");
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"sub");
  // The expected single item shows that both old ones are gone, the submenu entry included.
  EXPECT_EQ(Build(u"50", 60000, 0), std::vector<std::string>{"50% 60000 checked"});
  // The handle must still name a menu: its entry was removed without destroying the submenu, which
  // the test then destroys itself.
  EXPECT_EQ(GetMenuItemCount(sub), 0);
  DestroyMenu(sub);
  // A count of 0 leaves the menu empty.
  EXPECT_EQ(BuildZoomMenu(module_, menu_, nullptr, 0, 60000, 0), 0u);
  EXPECT_EQ(GetMenuItemCount(menu_), 0);
}

TEST_F(ZoomMenuTest, BadArgumentsGiveErrors) {
  // One plain level and one fitted level, because only the fitted one needs a text from the
  // module.
  const uint16_t levels[] = {100, 0};
  EXPECT_EQ(BuildZoomMenu(module_, menu_, nullptr, 2, 60000, 0),
            static_cast<QRESULT>(ERROR_INVALID_PARAMETER));
  // No menu: every append fails and the last error comes back.
  EXPECT_NE(BuildZoomMenu(module_, nullptr, levels, 2, 60000, 0), 0u);
  // No module: the fitted zoom has an empty text, the others are built.
  EXPECT_EQ(BuildZoomMenu(nullptr, menu_, levels, 2, 60000, 0), 0u);
  // The second line begins with a space because the item's text is empty; the item and its command
  // are still there.
  EXPECT_EQ(Items(menu_), (std::vector<std::string>{"100% 60000 checked", " 60001"}));
}

}  // namespace
