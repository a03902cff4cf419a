// Device paths and host paths: separators, non-ASCII names and malformed text.
#include <gtest/gtest.h>

#include "host/files/Files.h"

namespace {

struct PathCase {
  std::u16string device;
  std::string native;
};

TEST(PathMappingTest, MapsBothWays) {
  const PathCase cases[] = {
      {u"\\home\\me\\a.doc", "/home/me/a.doc"},
      {u"\\", "/"},
      {u"relative\\b.txt", "relative/b.txt"},
      {u"\\Gr\u00FC\u00DFe\\\u65E5\u672C.doc", "/Gr\xC3\xBC\xC3\x9F" "e/\xE6\x97\xA5\xE6\x9C\xAC.doc"},
      // U+1F600 as a surrogate pair, four bytes in UTF-8.
      {u"\\e\\\U0001F600.txt", "/e/\xF0\x9F\x98\x80.txt"},
      // Every unit at the longest of its form: three bytes each fill the whole bound.
      {u"\u65E5\u672C\uFFFF", "\xE6\x97\xA5\xE6\x9C\xAC\xEF\xBF\xBF"},
      {u"\\\u007F\u0080\u07FF\u0800", "/\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::NativePath(c.device.c_str()), c.native);
    EXPECT_EQ(host::DevicePath(c.native), c.device);
  }
}

TEST(PathMappingTest, ForwardSlashesStaySeparators) {
  EXPECT_EQ(host::NativePath(u"\\a/b\\c"), "/a/b/c");
}

TEST(PathMappingTest, MalformedTextGivesEmpty) {
  const char16_t lone_high[] = {u'\\', 0xD83D, u'x', 0};
  const char16_t lone_low[] = {u'\\', 0xDE00, 0};
  EXPECT_EQ(host::NativePath(lone_high), "");
  EXPECT_EQ(host::NativePath(lone_low), "");
  const char16_t high_at_end[] = {u'\\', u'a', 0xD83D, 0};
  EXPECT_EQ(host::NativePath(high_at_end), "");
  EXPECT_EQ(host::NativePath(nullptr), "");
  const char* bad_utf8[] = {"/a\xFF", "/\xC0\xAF", "/\xED\xA0\x80", "/\xE6\x97", "/\xF4\x90\x80\x80"};
  for (const char* s : bad_utf8) EXPECT_EQ(host::DevicePath(s), u"") << s;
}

}  // namespace
