// The suite's language module: every number the programs load is in it, every string reads
// in place, the formats keep their placeholders, the menu bars have their submenus where the
// programs look, and every dialog fits the screens it is shown on.
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/controls/WindowExtras.h"
#include "host/dialogs/DialogTemplate.h"
#include "host/resources/ResourceFile.h"
#include "host/resources/Resources.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"

namespace {

struct Wanted {
  std::string kind;
  unsigned number;
  std::vector<unsigned> controls;
};

std::vector<Wanted> WantedNumbers() {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/resources/Numbers.txt");
  std::vector<Wanted> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Wanted wanted;
    words >> wanted.kind >> wanted.number;
    unsigned control;
    while (words >> control) wanted.controls.push_back(control);
    out.push_back(wanted);
  }
  return out;
}

std::string ModulePath() { return std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui"; }

class LanguageModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuildProgramFolder();
    module_ = LoadLibraryW(u"Penwick.exe.0409.mui");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(LanguageModuleTest, HoldsEveryNumberTheProgramsLoad) {
  std::vector<Wanted> wanted = WantedNumbers();
  ASSERT_GT(wanted.size(), 500u) << "resources/Numbers.txt is missing";
  for (const Wanted& w : wanted) {
    if (w.kind == "string") {
      const WCHAR* text = nullptr;
      LoadStringW(module_, w.number, reinterpret_cast<LPWSTR>(&text), 0);
      EXPECT_NE(text, nullptr) << "string " << w.number;
    } else if (w.kind == "dialog") {
      HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(w.number), RT_DIALOG);
      ASSERT_NE(found, nullptr) << "dialog " << w.number;
      host::dialogs::DialogTemplate parsed;
      ASSERT_TRUE(host::dialogs::ParseDialogTemplate(static_cast<const uint8_t*>(LoadResource(module_, found)),
                                                     SizeofResource(module_, found), &parsed));
      for (unsigned control : w.controls) {
        bool there = false;
        for (const auto& item : parsed.items) there |= item.id == control;
        EXPECT_TRUE(there) << "dialog " << w.number << " lacks control " << control;
      }
    } else if (w.kind == "menubar") {
      EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(w.number), RT_RCDATA), nullptr) << "menu bar " << w.number;
      HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(w.number));
      EXPECT_NE(menu, nullptr) << "menu bar " << w.number;
      if (menu) DestroyMenu(menu);
    } else if (w.kind == "bitmap") {
      HBITMAP bitmap = LoadBitmapW(module_, MAKEINTRESOURCEW(w.number));
      EXPECT_NE(bitmap, nullptr) << "bitmap " << w.number;
      if (bitmap) DeleteObject(bitmap);
    } else {
      ADD_FAILURE() << "unknown kind " << w.kind;
    }
  }
}

// Every string of the module, read in place, is the stored text with its length before it.
TEST_F(LanguageModuleTest, EveryStringReadsInPlace) {
  std::ifstream in(ModulePath(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  host::resources::ResourceFile file;
  ASSERT_TRUE(file.Parse(bytes.data(), bytes.size()));
  int strings = 0;
  for (const auto& entry : file.entries()) {
    if (entry.type != host::resources::kTypeString) continue;
    ++strings;
    const uint8_t* stored = file.Bytes(entry);
    uint16_t length = host::resources::ReadU16(stored);
    const WCHAR* text = nullptr;
    SetLastError(ERROR_INVALID_DATA);
    ASSERT_EQ(LoadStringW(module_, entry.id, reinterpret_cast<LPWSTR>(&text), 0), length) << entry.id;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(text[-1], length);
    std::u16string expected(length, u' ');
    std::memcpy(expected.data(), stored + 2, length * 2u);
    EXPECT_EQ(std::u16string(text, length), expected) << entry.id;
    // The program's 64-unit buffers get at most 63 of them.
    WCHAR buffer[64];
    int copied = LoadStringW(module_, entry.id, buffer, 64);
    EXPECT_EQ(copied, std::min<int>(length, 63));
    EXPECT_EQ(std::u16string(buffer), expected.substr(0, 63));
  }
  EXPECT_GT(strings, 900);
  const WCHAR* text = u"x";
  EXPECT_EQ(LoadStringW(module_, 65000, reinterpret_cast<LPWSTR>(&text), 0), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// Formats the programs fill keep exactly their one placeholder.
TEST_F(LanguageModuleTest, FormatsKeepTheirPlaceholders) {
  struct Case {
    UINT id;
    const char16_t* placeholder;
  } cases[] = {{53, u"%s"},  {591, u"%d"},  {595, u"%d"},  {887, u"%s"},   {952, u"%s"},
               {1033, u"%d"}, {1049, u"%s"}, {45290, u"XX"}};
  for (const Case& c : cases) {
    WCHAR buffer[256];
    ASSERT_GT(LoadStringW(module_, c.id, buffer, 256), 0) << c.id;
    std::u16string text(buffer);
    size_t at = text.find(c.placeholder);
    ASSERT_NE(at, std::u16string::npos) << c.id;
    EXPECT_EQ(text.find(c.placeholder, at + 1), std::u16string::npos) << c.id;
    std::u16string rest = text.substr(0, at) + text.substr(at + 2);
    EXPECT_EQ(rest.find(u'%'), std::u16string::npos) << c.id << ": no other conversion";
  }
  // Texts without a placeholder that the programs format anyway hold no "%".
  for (UINT id : {107u, 144u, 958u, 961u, 1041u}) {
    WCHAR buffer[256];
    LoadStringW(module_, id, buffer, 256);
    EXPECT_EQ(std::u16string(buffer).find(u'%'), std::u16string::npos) << id;
  }
}

// The programs reach submenus by position; each must be a submenu.
TEST_F(LanguageModuleTest, MenuBarsHaveTheirSubmenusWhereTheProgramsLook) {
  struct Case {
    UINT bar;
    int button;                 // the top item of the button whose popup is searched
    std::vector<int> path;      // positions of submenus to walk first
    std::vector<int> positions; // submenus expected at these positions
  } cases[] = {
      {118, 1, {}, {0, 1, 3, 4, 5, 6, 7, 8}},
      {118, 1, {8}, {2}},
      {127, 1, {}, {4, 5, 10}},
      {127, 1, {10}, {0}},
      {127, 1, {5}, {3}},
      {347, 1, {}, {0, 4}},
      {122, 1, {}, {1, 3, 5, 6, 7}},
      {123, 1, {}, {0, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(c.bar));
    ASSERT_NE(bar, nullptr) << c.bar;
    HMENU menu = GetSubMenu(bar, c.button);
    ASSERT_NE(menu, nullptr) << c.bar;
    for (int step : c.path) {
      menu = GetSubMenu(menu, step);
      ASSERT_NE(menu, nullptr) << c.bar << " at " << step;
    }
    for (int position : c.positions) {
      EXPECT_NE(GetSubMenu(menu, position), nullptr) << "menu bar " << c.bar << " position " << position;
    }
    DestroyMenu(bar);
  }
}

// Each program's own resources, beside it: its class icon and the pictures it loads.
TEST(ProgramResourceFilesTest, EachProgramHasItsIconAndBitmaps) {
  struct Case {
    const char* program;
    uint16_t icon;
    std::vector<uint16_t> bitmaps;
  } cases[] = {{"Quillset", 133, {134, 135, 136, 137, 138, 139}},
               {"Tallyset", 129, {}},
               {"Folioset", 131, {}},
               {"Bundleset", 132, {139, 135}},
               {"Lanternset", 101, {132, 133, 134}}};
  for (const Case& c : cases) {
    std::ifstream in(std::string(QRN_PROGRAM_DIR) + "/" + c.program + ".res", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    host::resources::ResourceFile file;
    ASSERT_TRUE(file.Parse(bytes.data(), bytes.size())) << c.program;
    EXPECT_NE(file.Find(host::resources::kTypeIcon, c.icon), nullptr) << c.program;
    for (uint16_t bitmap : c.bitmaps) {
      EXPECT_NE(file.Find(host::resources::kTypeBitmap, bitmap), nullptr) << c.program << " " << bitmap;
    }
  }
}

// Runs the dialog viewer over the module at one screen size; it opens every template, checks
// the controls lie inside the screen and no text is cut off, and writes the snapshots.
void CheckDialogsAt(const char* screen, const std::vector<unsigned>& not_shown) {
  UseBuildProgramFolder();
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string command = "PENWICK_SCREEN=" + std::string(screen) + " PENWICK_RUNTIME_DIR=" + folder.Native() +
                        " " + QRN_DIALOG_VIEWER + " " + ModulePath() + " " + folder.Native() + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char chunk[512];
  while (size_t got = fread(chunk, 1, sizeof(chunk), pipe)) said.append(chunk, got);
  pclose(pipe);
  std::istringstream lines(said);
  std::string line;
  int opened = 0;
  while (std::getline(lines, line)) {
    unsigned id = 0;
    char verdict[8] = {};
    if (std::sscanf(line.c_str(), "%7s %u", verdict, &id) != 2) continue;
    ++opened;
    bool skipped = std::find(not_shown.begin(), not_shown.end(), id) != not_shown.end();
    if (!skipped) {
      EXPECT_EQ(std::string(verdict), "OK") << screen << ": " << line;
    }
    EXPECT_TRUE(std::ifstream(folder.Native("dialog-" + std::to_string(id) + ".png")).good()) << id;
  }
  EXPECT_GE(opened, 38) << said;
}

// The wide members of the landscape and portrait pairs are not shown on 240 x 320.
TEST(LanguageModuleLayoutTest, DialogsFitPortrait240x320) { CheckDialogsAt("240x320", {135, 1057, 139, 1050}); }
TEST(LanguageModuleLayoutTest, DialogsFitLandscape320x240) { CheckDialogsAt("320x240", {}); }
TEST(LanguageModuleLayoutTest, DialogsFitTheDefault480x640) { CheckDialogsAt("480x640", {}); }

}  // namespace
