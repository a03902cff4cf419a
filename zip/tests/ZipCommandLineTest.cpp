// The command line and the packing road: -zip and -zipS lists, the archive next to the
// first path, its numbered name, and UniqueFilePath in the registry.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/GeneralErrors.h"
#include "frame/Settings.h"
#include "host/registry/Registry.h"
#include "zip/ZipCommandLine.h"
#include "zip/tests/ZipTestSupport.h"

using namespace ziptest;

namespace {

// Takes command lines from text to archive: a line is parsed into a ZipCommandLine, PackPathList
// packs the paths it holds, and the tests look at the returned archive path, the names unzip finds
// and the path left in the registry. Answer plays the user at the replace question, giving one
// fixed reply and keeping the paths it was asked about, so a test can also show that no question
// came. The fixture gives each test its own documents and registry file.
class Answer : public zip::IReplaceQuestion {
 public:
  explicit Answer(bool yes) : yes_(yes) {}
  bool AllowReplace(const std::u16string& path) override {
    asked.push_back(path);
    return yes_;
  }
  std::vector<std::u16string> asked;

 private:
  bool yes_;
};

class ZipCommandLineTest : public ::testing::Test {
 protected:
  // The variable must be set before a test touches the registry, so that keys are read and written
  // in a database inside the temporary folder.
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WriteFile(tmp_.Native("docs/a.txt"), SampleBytes(3000, 1));
    WriteFile(tmp_.Native("docs/Pics/p.bin"), SampleBytes(9000, 2));
    WriteFile(tmp_.Native("docs/Pics/more/q.bin"), SampleBytes(100, 3));
  }
  void TearDown() override { unsetenv("PENWICK_REGISTRY"); }

  // Reads back the path a report left. A missing key and a missing value give different markers,
  // because one test checks that the key was not even made.
  std::u16string UniqueFilePath() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick\\Bundleset", 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
      return u"<no key>";
    }
    WCHAR value[300] = {};
    DWORD size = sizeof(value);
    LONG status = RegQueryValueExW(key, u"UniqueFilePath", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(value) : u"<no value>";
  }

  TempFolder tmp_;
  zip::DZipArchive engine_;
};

TEST_F(ZipCommandLineTest, ParsesListsAndQuotedArchives) {
  zip::ZipCommandLine parsed;
  // The switch is matched without regard to case and the colon separates paths. The expected list
  // is 8 characters and a null, 3 and a null, then the closing null: 14, passed explicitly because
  // a plain literal would end at its first null.
  zip::ParseZipCommandLine(u"-ZIP \\a\\b.txt:\\c\\", &parsed);
  EXPECT_TRUE(parsed.list_mode);
  EXPECT_FALSE(parsed.report);
  EXPECT_EQ(parsed.path_list, std::u16string(u"\\a\\b.txt\0\\c\\\0\0", 14));
  zip::ParseZipCommandLine(u"-zipS \\d.doc", &parsed);
  EXPECT_TRUE(parsed.list_mode && parsed.report);
  EXPECT_EQ(parsed.path_list, std::u16string(u"\\d.doc\0\0", 8));

  WriteFile(tmp_.Native("x.zip"), "PK");
  std::u16string existing = tmp_.Device(u"x.zip");
  struct Case {
    std::u16string line;
    std::u16string archive;
  };
  // A quoted full path of an existing file is accepted even without its closing quote; unquoted,
  // missing or bare names leave the archive path empty. As parsed is reused, this also shows that
  // list_mode and an earlier archive path are cleared.
  for (const Case& c : {Case{u"\"" + existing + u"\"", existing}, Case{u"\"" + existing, existing},
                        Case{existing, u""}, Case{u"\"\\no\\such.zip\"", u""}, Case{u"\"\\a\"", u""},
                        Case{u"\"x.zip\"", u""}, Case{u"", u""}}) {
    zip::ParseZipCommandLine(c.line.c_str(), &parsed);
    EXPECT_FALSE(parsed.list_mode);
    EXPECT_TRUE(c.archive == parsed.archive_path) << host::NativePath(c.line.c_str());
  }
}

TEST_F(ZipCommandLineTest, ZipPacksNextToTheFirstPath) {
  zip::ZipCommandLine parsed;
  std::u16string line = u"-zip " + tmp_.Device(u"docs\\a.txt") + u":" + tmp_.Device(u"docs\\Pics\\");
  zip::ParseZipCommandLine(line.c_str(), &parsed);
  std::u16string made;
  ASSERT_EQ(kOk, zip::PackPathList(&engine_, parsed, nullptr, &made));
  EXPECT_EQ(tmp_.Device(u"docs\\a.zip"), made);
  // Names start at the parent of each listed path, so the folder's own name stays as a prefix. tr
  // turns each line end into a space, hence the one at the end.
  EXPECT_EQ(0, Shell(tmp_.Native("docs"), "unzip -tq a.zip >/dev/null && test \"$(unzip -Z1 a.zip | sort | tr '\\n' ' ')\" = "
                                          "'Pics/more/q.bin Pics/p.bin a.txt '"));
  EXPECT_EQ(u"<no key>", UniqueFilePath());
  // A second time the archive exists and is not the first path: the question decides.
  Answer no(false);
  ASSERT_EQ(kOk, zip::PackPathList(&engine_, parsed, &no, &made));
  EXPECT_EQ(1u, no.asked.size());
}

TEST_F(ZipCommandLineTest, ZipSReportsTheArchiveAndNumbersAnArchiveThatIsTheFirstPath) {
  zip::ZipCommandLine parsed;
  std::u16string line = u"-zipS " + tmp_.Device(u"docs\\Pics\\");
  zip::ParseZipCommandLine(line.c_str(), &parsed);
  std::u16string made;
  // The zip program's key is made when the program registers, never by the report: without it
  // nothing is packed.
  EXPECT_EQ(static_cast<QRESULT>(ERROR_FILE_NOT_FOUND), zip::PackPathList(&engine_, parsed, nullptr, &made));
  EXPECT_FALSE(std::filesystem::exists(tmp_.Native("docs/Pics.zip")));
  ASSERT_EQ(ERROR_SUCCESS, WriteProgramInstallPath(u"\\P", kBundlesetKey, u""));
  ASSERT_EQ(kOk, zip::PackPathList(&engine_, parsed, nullptr, &made));
  // The folder's trailing separator is dropped before .zip is added, so the archive lands beside
  // the folder, not inside it.
  EXPECT_EQ(tmp_.Device(u"docs\\Pics.zip"), made);
  EXPECT_EQ(made, UniqueFilePath());
  EXPECT_EQ(0, Shell(tmp_.Native("docs"), "unzip -tq Pics.zip >/dev/null"));

  // Packing the archive itself: b.zip gives b1.zip, then b2.zip.
  WriteFile(tmp_.Native("docs/Pics1.zip"), "taken");
  // Pics.zip is now the first path, so its own name cannot be used; Pics1.zip is taken, which
  // leaves Pics2.zip. Answer would say yes, yet it is not asked: a taken number is passed over,
  // not replaced.
  line = u"-zipS " + made;
  zip::ParseZipCommandLine(line.c_str(), &parsed);
  Answer yes(true);
  ASSERT_EQ(kOk, zip::PackPathList(&engine_, parsed, &yes, &made));
  EXPECT_EQ(tmp_.Device(u"docs\\Pics2.zip"), made);
  EXPECT_TRUE(yes.asked.empty());
  EXPECT_EQ(made, UniqueFilePath());
  EXPECT_EQ(0, Shell(tmp_.Native("docs"), "unzip -tq Pics2.zip >/dev/null && unzip -Z1 Pics2.zip | grep -qx Pics.zip"));
}

// A folder named without its trailing separator is packed as the folder (not refused as a file
// that cannot be read); a dot in its name is not taken for an extension.
TEST_F(ZipCommandLineTest, AFolderWithoutItsSeparatorIsPackedAsAFolder) {
  WriteFile(tmp_.Native("docs/v1.2/r.txt"), "r");
  struct Case {
    std::u16string folder;
    std::u16string archive;
    std::string names;
  };
  // Cutting at the last dot would turn v1.2 into v1.zip; the folder must keep its whole name.
  for (const Case& c : {Case{u"docs\\Pics", u"docs\\Pics.zip", "Pics/more/q.bin Pics/p.bin "},
                        Case{u"docs\\v1.2", u"docs\\v1.2.zip", "v1.2/r.txt "}}) {
    SCOPED_TRACE(host::NativePath(c.folder.c_str()));
    zip::ZipCommandLine parsed;
    std::u16string line = u"-zip " + tmp_.Device(c.folder);
    zip::ParseZipCommandLine(line.c_str(), &parsed);
    std::u16string made;
    ASSERT_EQ(kOk, zip::PackPathList(&engine_, parsed, nullptr, &made));
    EXPECT_EQ(tmp_.Device(c.archive), made);
    std::string archive = host::NativePath(made.c_str());
    EXPECT_EQ(0, Shell(tmp_.Native(), "unzip -tq '" + archive + "' >/dev/null && test \"$(unzip -Z1 '" + archive +
                                          "' | sort | tr '\\n' ' ')\" = '" + c.names + "'"));
  }
}

TEST_F(ZipCommandLineTest, OverlongArchiveNamesAreRefused) {
  // 1 + 300 + 4 makes 305 characters, and swapping .txt for .zip leaves the archive name just as
  // long.
  std::u16string first = u"\\" + std::u16string(300, u'x') + u".txt";
  std::u16string made;
  EXPECT_EQ(generalErrItemNotFound, zip::MakeArchivePath(first.c_str(), nullptr, &made));
}

}  // namespace
