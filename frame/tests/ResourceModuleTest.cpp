// The language module: found by the user's language with the fallback to 0409, and its strings.
#include "frame/ResourceModule.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/GeneralErrors.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

class ResourceModuleTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseBuildProgramFolder();
    saved_ = getenv("PENWICK_PROGRAM_DIR");
  }
  void TearDown() override {
    setenv("PENWICK_PROGRAM_DIR", saved_.c_str(), 1);
    unsetenv("PENWICK_LANGUAGE");
  }
  // A program folder holding a language module under each given language's name: the suite's
  // for 0409, the host tests' small module for the others.
  void ProgramFolderWith(std::initializer_list<const char*> languages) {
    std::string folder = folder_.Native("program");
    std::filesystem::create_directories(folder);
    for (const char* language : languages) {
      std::string source = std::string(language) == "0409" ? "/Penwick.exe.0409.mui"
                                                           : "/Testing.exe.0409.mui";
      std::filesystem::copy_file(saved_ + source, folder + "/Penwick.exe." + language + ".mui");
    }
    setenv("PENWICK_PROGRAM_DIR", folder.c_str(), 1);
  }
  // Which module came: the suite's has string 880, the small one string 53.
  static std::string ModuleName(HINSTANCE module) {
    WCHAR text[64] = {};
    if (LoadStringW(module, 880, text, 64) > 0) return "suite";
    if (LoadStringW(module, 53, text, 64) > 0) return "other language";
    return "";
  }
  std::string saved_;
};

TEST_F(ResourceModuleTest, TheUsersLanguageFirstThen0409) {
  struct Case {
    const char* language;
    std::initializer_list<const char*> present;
    const char* want;  // "" for none
  } cases[] = {
      {"040c", {"0409", "040c"}, "other language"},
      {"040c", {"0409"}, "suite"},
      {"040c", {"040c"}, "other language"},
      {"040c", {}, ""},
  };
  // The device reads its language once per process: French (0x040c) here.
  for (const Case& c : cases) {
    std::filesystem::remove_all(folder_.Native("program"));
    ProgramFolderWith(c.present);
    setenv("PENWICK_LANGUAGE", c.language, 1);
    HINSTANCE module = LoadMuiModule();
    if (*c.want == 0) {
      EXPECT_EQ(module, nullptr) << c.language;
      continue;
    }
    ASSERT_NE(module, nullptr) << c.language;
    EXPECT_EQ(ModuleName(module), c.want) << c.language;
    FreeLibrary(module);
  }
}

TEST_F(ResourceModuleTest, StringsAsNewTexts) {
  HINSTANCE module = LoadMuiModule();
  ASSERT_NE(module, nullptr);
  WCHAR* text = nullptr;
  ASSERT_EQ(LoadStringAlloc(module, 880, &text), 0u);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"About ");
  std::free(text);
  EXPECT_EQ(LoadStringAlloc(module, 880, nullptr), generalErrInvalidParameter);
  text = reinterpret_cast<WCHAR*>(1);
  EXPECT_EQ(LoadStringAlloc(module, 65000, &text), generalErrItemNotFound);
  EXPECT_EQ(text, nullptr);
  // A string the module lacks shows no box.
  int answer = 5;
  EXPECT_EQ(ShowStringMessageBox(module, nullptr, 65000, 17, 0, &answer), generalErrItemNotFound);
  EXPECT_EQ(answer, -1);
  answer = 5;
  EXPECT_EQ(ShowStringMessageBox(module, nullptr, 17, 65000, 0, &answer), generalErrItemNotFound);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(RunModuleDialog(module, 65000, nullptr, nullptr), -1);
  FreeLibrary(module);
}

}  // namespace
