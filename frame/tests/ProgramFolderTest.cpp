// The program folder.
#include <gtest/gtest.h>

#include <string>

#include "frame/ProgramFolder.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

TEST(ProgramFolderTest, KeepsTheTrailingBackslash) {
  UseBuildProgramFolder();
  WCHAR folder[kProgramFolderSize];
  for (WCHAR& c : folder) c = u'#';
  ASSERT_EQ(GetProgramFolder(folder), 0u);
  WCHAR module[kProgramFolderSize] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, kProgramFolderSize);
  ASSERT_GT(length, 0u);
  std::u16string path(module, length);
  std::u16string expected = path.substr(0, path.rfind(u'\\') + 1);
  EXPECT_EQ(std::u16string(folder), expected);
  EXPECT_EQ(expected, DeviceProgramFolder() + u"\\");
}

}  // namespace
