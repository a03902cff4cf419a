// Module loading: libraries of the program folder by their device names, exports, load
// counts, module file names and the error numbers of bad input.
#include <gtest/gtest.h>

#include <fstream>

#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"

namespace {

// Checks how the host loads, shares, names and frees libraries when callers use device names for
// them. The fixture points the host at the build's program folder unless the environment already
// names one, and every expected path is built from that same variable. Tests that load the helper
// library free it again, because load counts belong to the whole process and outlive a test.
// Failing calls are preceded by SetLastError(0), so the number read afterwards comes from that
// call.
class ModulesTest : public testing::Test {
 protected:
  void SetUp() override { UseBuildProgramFolder(); }
};

TEST_F(ModulesTest, LoadsFromTheProgramFolderAndCallsAnExport) {
  HMODULE module = LoadLibraryW(u"QrnTestModule.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  FARPROC proc = GetProcAddressW(module, u"QrnTestAdd");
  ASSERT_NE(proc, nullptr);
  auto add = reinterpret_cast<int (*)(int, int)>(proc);
  EXPECT_EQ(add(40, 2), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

// Four spellings of one library (its name, another case, no extension, a full device path) must
// give the same handle. The export's count runs on from base to base + 1, so the loads in between
// neither reset nor replaced the library's state.
TEST_F(ModulesTest, LoadsOfOneLibraryShareItAndAreCounted) {
  const std::u16string names[] = {u"QrnTestModule.dll", u"QrnTestModule.DLL", u"QrnTestModule",
                                  DeviceProgramFolder() + u"\\QrnTestModule.dll"};
  HMODULE first = LoadLibraryW(names[0].c_str());
  ASSERT_NE(first, nullptr);
  auto count = reinterpret_cast<int (*)()>(GetProcAddressW(first, u"QrnTestCount"));
  ASSERT_NE(count, nullptr);
  int base = count();
  for (const auto& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(LoadLibraryW(name.c_str()), first);
  }
  EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddressW(first, u"QrnTestCount"))(), base + 1);
  // One load before the loop and four inside it make five, hence the <= bound. A sixth free then
  // finds a handle that is no longer valid.
  for (size_t i = 0; i <= std::size(names); ++i) EXPECT_TRUE(FreeLibrary(first)) << i;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcAddressW(first, u"QrnTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModulesTest, BadNamesGetThePlatformsErrors) {
  TempFolder temp;
  ASSERT_TRUE(temp.Ok());
  // The host file is libJunk.so while the case below asks for Junk.dll, so the name is mapped
  // before the content is found to be no library.
  std::ofstream(temp.Native() + "/libJunk.so") << "not a library";
  const struct {
    std::u16string name;
    DWORD error;
  } cases[] = {
      {u"NoSuchModule.dll", ERROR_MOD_NOT_FOUND},
      {u"\\no\\such\\folder\\QrnTestModule.dll", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_MOD_NOT_FOUND},
      {u".dll", ERROR_MOD_NOT_FOUND},
      {temp.Device() + u"\\Junk.dll", ERROR_BAD_EXE_FORMAT},
      {temp.Device(), ERROR_MOD_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ModulesTest, MissingExportsAndBadModules) {
  HMODULE module = LoadLibraryW(u"QrnTestModule.dll");
  ASSERT_NE(module, nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddressW(module, u"NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  SetLastError(0);
  // A name pointer as small as 5 is an ordinal by the platform's convention. It must be reported
  // as not found and not read as text.
  EXPECT_EQ(GetProcAddressW(module, reinterpret_cast<LPCWSTR>(uintptr_t{5})), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  SetLastError(0);
  EXPECT_EQ(GetProcAddressW(nullptr, u"QrnTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int not_a_module = 0;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ModuleFileNames) {
  const std::u16string program = DeviceProgramFolder() + u"\\host_tests.exe";
  WCHAR buffer[MAX_PATH] = {};
  ASSERT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), program.size());
  EXPECT_EQ(std::u16string(buffer), program);

  HMODULE module = LoadLibraryW(u"QrnTestModule");
  ASSERT_NE(module, nullptr);
  const std::u16string library = DeviceProgramFolder() + u"\\QrnTestModule.dll";
  ASSERT_EQ(GetModuleFileNameW(module, buffer, MAX_PATH), library.size());
  EXPECT_EQ(std::u16string(buffer), library);
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(module, buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // This process's id stands for the program too.
  ASSERT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(getpid())),
                               buffer, MAX_PATH),
            program.size());
  EXPECT_EQ(std::u16string(buffer), program);

  // The program folder's setting takes the name with it, each time it changes.
  TempFolder other;
  ASSERT_TRUE(other.Ok());
  // Copied into a string, since the setenv calls below may invalidate the pointer getenv returned.
  const std::string saved = getenv("PENWICK_PROGRAM_DIR");
  // Each step differs from the one before, so a program name remembered from an earlier setting
  // would fail here.
  for (const std::string& folder : {other.Native(), saved, other.Native() + "/", saved}) {
    SCOPED_TRACE(folder);
    setenv("PENWICK_PROGRAM_DIR", folder.c_str(), 1);
    // A trailing slash must not double the separator: /tmp/x/ gives \tmp\x\host_tests.exe.
    std::string expected_folder = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    const std::u16string expected = DeviceText(expected_folder) + u"\\host_tests.exe";
    ASSERT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
  }
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
}

TEST_F(ModulesTest, ModuleFileNameTruncatesToTheBuffer) {
  const std::u16string program = DeviceProgramFolder() + u"\\host_tests.exe";
  const DWORD length = static_cast<DWORD>(program.size());
  const struct {
    DWORD size;
    DWORD result;
    bool truncated;
  } cases[] = {{length + 1, length, false}, {length, length, true}, {5, 5, true}, {1, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // One unit more than the size passed on, filled with a marker that shows a write past the end.
    std::u16string buffer(c.size + 1, u'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
    EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : 0u);
    // The terminator takes a place in the buffer: size 5 returns 5 but holds four characters, and
    // size 1 holds an empty string. Only length + 1 fits the whole name.
    EXPECT_EQ(std::u16string(buffer.c_str()), program.substr(0, c.size - 1 + !c.truncated));
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the size
  }
  SetLastError(0);
  // A size of 0 counts as too small a buffer even when the pointer is null; a null pointer with
  // room claimed is a bad parameter.
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameW(nullptr, nullptr, 10), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
