// Zoom level lists from stored texts, good and broken.
#include "frame/ZoomList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
