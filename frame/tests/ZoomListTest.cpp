// Zoom level lists from stored texts, good and broken.
#include "frame/ZoomList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"

namespace {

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
  const std::pair<std::u16string, std::vector<uint16_t>> stored[] = {
      {u"150,100,50", {150, 100, 50}},
      {u"0,1,200,150,125,100,75,50,25", {0, 1, 200, 150, 125, 100, 75, 50, 25}},
      {u"100,,x,70000,", {100, 0, 0, 4464, 0}},
  };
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
  ASSERT_EQ(RegSetValueExW(key, u"ZoomLevels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4),
            0);
  RegCloseKey(key);
  WCHAR list[8] = {u'#'};
  EXPECT_EQ(GetZoomSettings(kFoliosetKey, list, 8, nullptr, 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Parse(list), std::vector<uint16_t>{0});
  ASSERT_EQ(SetZoomSettings(kFoliosetKey, u"150,125,100,75,50", 100, 0), 0);
  EXPECT_EQ(GetZoomSettings(kFoliosetKey, list, 8, nullptr, 0), ERROR_MORE_DATA);
  EXPECT_EQ(list[0], 0);
}

}  // namespace
