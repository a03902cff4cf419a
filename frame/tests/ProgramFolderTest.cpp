// The program folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "frame/ProgramFolder.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

// Checks that the program folder is the module's path up to and including its last backslash, for
// the build's own folder and for a program at the root. The folder follows PENWICK_PROGRAM_DIR,
// which the whole process shares, so the second test puts the old value back.
TEST(ProgramFolderTest, KeepsTheTrailingBackslash) {
  UseBuildProgramFolder();
  WCHAR folder[kProgramFolderSize];
  // Filled with '#' instead of nulls, so the text only compares equal if the call writes its own
  // ending null.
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

TEST(ProgramFolderTest, AProgramAtTheRootLivesInTheRootFolder) {
  const char* old = getenv("PENWICK_PROGRAM_DIR");
  // Copied, because the setenv below may invalidate the pointer from getenv.
  std::string saved = old != nullptr ? old : "";
  setenv("PENWICK_PROGRAM_DIR", "/", 1);
  WCHAR module[kProgramFolderSize] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, kProgramFolderSize);
  WCHAR folder[kProgramFolderSize] = {};
  EXPECT_EQ(GetProgramFolder(folder), 0u);
  // Restored ahead of the ASSERT lines, which leave the test at once when they fail.
  if (saved.empty()) {
    unsetenv("PENWICK_PROGRAM_DIR");
  } else {
    setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
  }
  ASSERT_GT(length, 1u);
  ASSERT_EQ(std::u16string(module).rfind(u'\\'), 0u) << "the program is not at the root";
  EXPECT_EQ(std::u16string(folder), u"\\");
}

}  // namespace
