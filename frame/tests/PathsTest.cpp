// Path helpers: splitting, file-name checks, folder trees and window titles.
#include "frame/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"

namespace {

// Checks the path helpers: splitting and name checks run over tables of texts, folder deletion
// runs on a real tree, titles on a real window, and the save and application data folders are
// looked up and created for real. Expected results move between native paths and device paths with
// backslashes, through folder_.Native, folder_.Device and host::DevicePath. The tests own the
// texts they get back and release them with delete[] or free, depending on the function. Narrow
// serves the failure messages and cuts each character to eight bits.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One row: the path, whether it has a backslash to split at, and the two parts. The folder keeps
// its last backslash, so folder and name joined give the path again.
struct Split {
  std::u16string path;
  bool split;
  std::u16string name, folder;
};

TEST(PathsTest, SplitFilePathOnATableOfNames) {
  const Split cases[] = {
      {u"\\a\\b.doc", true, u"b.doc", u"\\a\\"},
      {u"\\a\\", true, u"", u"\\a\\"},
      {u"b.doc", false, u"", u""},
      {u"", false, u"", u""},
      {u"\\readme", true, u"readme", u"\\"},
      {u"\\a\\b.tar.gz", true, u"b.tar.gz", u"\\a\\"},
      {u"\\a.b\\c", true, u"c", u"\\a.b\\"},
      {u"\\a\\name. . ", true, u"name. . ", u"\\a\\"},
      {u"\\" + std::u16string(259, u'n'), true, std::u16string(259, u'n'), u"\\"},
  };
  for (const Split& c : cases) {
    // Null beforehand, so a pointer that is still null afterwards shows that nothing was split
    // off.
    WCHAR* name = nullptr;
    WCHAR* folder = nullptr;
    SplitFilePath(c.path.c_str(), &name, &folder);
    ASSERT_EQ(name != nullptr, c.split) << Narrow(c.path);
    ASSERT_EQ(folder != nullptr, c.split) << Narrow(c.path);
    if (c.split) {
      EXPECT_EQ(std::u16string(name), c.name);
      EXPECT_EQ(std::u16string(folder), c.folder);
    }
    // Both parts are arrays the caller has to delete. For a path that was not split they are still
    // null, which delete[] accepts.
    delete[] name;
    delete[] folder;
    // Each part only where asked.
    name = nullptr;
    SplitFilePath(c.path.c_str(), &name, nullptr);
    EXPECT_EQ(name != nullptr, c.split);
    delete[] name;
  }
  // Outputs of a path without a backslash keep what they held.
  WCHAR keep[] = u"k";
  // A pointer to a local array plays the earlier value; it has to come back as it was, neither
  // replaced nor freed.
  WCHAR* name = keep;
  SplitFilePath(u"x.doc", &name, nullptr);
  EXPECT_EQ(name, keep);
}

TEST(PathsTest, IsValidFileNameOnATableOfNames) {
  const std::pair<std::u16string, int> cases[] = {
      {u"report.doc", 1},
      {u"no extension", 1},
      {u"several.dots.in.it", 1},
      {u"trailing dots...", 1},
      {u"trailing blanks  ", 1},
      {u"", 1},
      {std::u16string(300, u'l'), 1},
      {u"caf\u00e9 \u00fcber", 1},
      {u"\u00ff", 1},
      {u"\u0100", 0},
      {u"\u0416\u0443\u043a", 0},
      {u"a:b", 0},
      {u"a*b", 0},
      {u"a?b", 0},
      {u"a\"b", 0},
      {u"a<b", 0},
      {u"a>b", 0},
      {u"a\\b", 0},
      {u"a/b", 0},
      {u"|pipe", 1},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(IsValidFileName(name.c_str()), want) << Narrow(name);
  }
}

class FolderTreeTest : public FrameTest {};

TEST_F(FolderTreeTest, DeletesReadOnlyFilesAndSubfoldersAndKeepsWhatLinksPointTo) {
  namespace fs = std::filesystem;
  std::string tree = folder_.Native("tree");
  std::string outside = folder_.Native("outside");
  fs::create_directories(tree + "/sub/deeper");
  fs::create_directories(outside);
  std::ofstream(tree + "/ro.txt") << "x";
  std::ofstream(tree + "/sub/deeper/f.txt") << "y";
  std::ofstream(outside + "/keep.txt") << "keep";
  // Both files become read-only: the one in the tree has to go all the same, the one outside has
  // to stay untouched.
  chmod((tree + "/ro.txt").c_str(), 0444);
  chmod((outside + "/keep.txt").c_str(), 0444);
  // Both links lead out of the tree, one to a folder and one to a file. The deletion has to remove
  // the links themselves; following one would reach keep.txt.
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (tree + "/sub/link-to-file").c_str()), 0);

  std::u16string device = folder_.Device(u"tree");
  // With 0 the folder is emptied but stays; the later call with 1 removes it as well.
  EXPECT_EQ(DeleteFolderTree(device.c_str(), 0), 0u);
  EXPECT_TRUE(fs::exists(tree));
  EXPECT_TRUE(fs::is_empty(tree));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  // An owner write bit here would mean that the read-only mark had been cleared through
  // link-to-file.
  EXPECT_EQ(fs::status(outside + "/keep.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);

  std::ofstream(tree + "/again.txt") << "z";
  // The folder has a trailing backslash this time, and both spellings have to work.
  EXPECT_EQ(DeleteFolderTree((device + u"\\").c_str(), 1), 0u);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
  // A missing folder is no error.
  EXPECT_EQ(DeleteFolderTree(device.c_str(), 1), 0u);
}

TEST_F(FolderTreeTest, WindowTitleFromTheFileName) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TitleTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"TitleTest", u"before", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The folder and the last extension are dropped: b.tar.gz gives b.tar, and "dots..." loses one
  // dot. The rows share a window and depend on their order, as the last one expects the title set
  // by the row before it.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\\My Documents\\report.doc", u"Penwickia - report"},
      {u"\\My Documents\\readme", u"Penwickia - readme"},
      {u"\\a\\b.tar.gz", u"Penwickia - b.tar"},
      {u"\\a\\dots...", u"Penwickia - dots.."},
      {u"no folder.doc", u"Penwickia - dots.."},  // title left as it was
  };
  for (const auto& [path, want] : cases) {
    SetWindowTitleFromFile(u"Penwickia", path.c_str(), window);
    WCHAR title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_EQ(std::u16string(title), want) << Narrow(path);
  }
  DestroyWindow(window);
  UnregisterClassW(u"TitleTest", nullptr);
}

}  // namespace

namespace {

class SaveFolderTest : public FrameTest {};

TEST_F(SaveFolderTest, DocumentsFolderAndTheTypesSaveLocation) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u".doc", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            0);
  // The size counts bytes including the ending null: 11 characters and the null are 12 units of 2
  // bytes, so 24. "Personal" below takes 9 units, so 18.
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"qrn.docfile"), 24);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"qrn.docfile\\Shell\\Save\\Save Location", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            0);
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Personal"), 18);
  RegCloseKey(k);
  std::u16string documents = host::DevicePath(documents_);
  // The way leads from .doc to its class qrn.docfile and on to the Save Location of that class,
  // whose text is added to the documents folder. A name that finds no class ends at the documents
  // folder itself.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"x.doc", documents + u"\\Personal"},
      {u"readme", documents},
      {u"table.xls", documents},  // no class
      {u"", documents},
  };
  for (const auto& [name, want] : cases) {
    WCHAR* folder = nullptr;
    ASSERT_EQ(GetSaveFolderForFile(name.c_str(), &folder), 0u);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::u16string(folder), want) << Narrow(name);
    // This text is released with free, unlike the one from GetAppDataFolder below, which needs
    // delete[].
    free(folder);
  }
  // The test never made this folder, so the lookup created it.
  EXPECT_TRUE(std::filesystem::is_directory(documents_ + "/Personal"));
}

TEST_F(SaveFolderTest, TheProgramsFolderUnderApplicationData) {
  WCHAR* folder = nullptr;
  // The answer 1 means that this call created the folder, and 0 that it was there; the path is
  // handed out in both cases.
  EXPECT_EQ(GetAppDataFolder(u"Quillset\\", &folder), 1);
  ASSERT_NE(folder, nullptr);
  // SetUp points XDG_DATA_HOME at the temporary folder, and application data lies in penwick below
  // it.
  std::u16string want = host::DevicePath(folder_.Native("penwick")) + u"\\Quillset\\";
  EXPECT_EQ(std::u16string(folder), want);
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Native("penwick/Quillset")));
  delete[] folder;
  folder = nullptr;
  EXPECT_EQ(GetAppDataFolder(u"Quillset\\", &folder), 0);  // there already
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(std::u16string(folder), want);
  delete[] folder;
}

}  // namespace
