// File associations: every set written, checked, released with the previous handler given back.
#include "frame/FileAssociations.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/ProgramFolder.h"
#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

// Drives the registration, check and release of the suite's file types and reads the results
// straight from the registry. A typical test starts from the fresh registry of FrameTest,
// registers a set with the program folder, compares the class entries and saved values, then
// releases the set and looks at what came back. Order matters within a test: the release depends
// on what the registration saved, and the check on the flag it stored. Default and Saved give "-"
// for an entry that can't be read, which keeps it apart from an empty one.
std::u16string Default(const std::u16string& key) {
  WCHAR buffer[300] = {};
  if (ReadRegistryText(HKEY_CLASSES_ROOT, key.c_str(), nullptr, buffer, 300) != 0) return u"-";
  return buffer;
}

// Opening succeeds for a key without a default value as well, so this tells a deleted key from one
// that merely lost its text.
bool Exists(const std::u16string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != 0) return false;
  RegCloseKey(k);
  return true;
}

// Reads below the current user, where the registration keeps the handler it replaced, while
// Default reads the classes root.
std::u16string Saved(const WCHAR* key, const WCHAR* name) {
  WCHAR buffer[64] = {};
  if (ReadRegistryText(HKEY_CURRENT_USER, key, name, buffer, 64) != 0) return u"-";
  return buffer;
}

class FileAssociationsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseBuildProgramFolder();
    WCHAR folder[kProgramFolderSize] = {};
    GetProgramFolder(folder);
    folder_text_ = folder;
    // GetProgramFolder leaves a trailing backslash; with it, Command would put two before the file
    // name.
    folder_text_.pop_back();
  }
  // For a folder \Apps and Quillset.exe this gives "\Apps\Quillset.exe" "%1". Both parts are
  // quoted, so that blanks in either stay within one argument.
  std::u16string Command(const WCHAR* file) const {
    return u"\"" + folder_text_ + u"\\" + file + u"\" \"%1\"";
  }
  std::u16string folder_text_;
};

TEST_F(FileAssociationsTest, WordSetWrittenCheckedAndReleased) {
  // The device's own handler of .doc before the suite.
  ASSERT_EQ(SetClassesRootDefault(u".doc", u"Word.Document"), 0);
  // Both start at 9, which is no expected answer, so the zeros below must have been written by the
  // check.
  uint8_t documents = 9, text = 9;
  ASSERT_EQ(CheckWordFileHandler(nullptr, nullptr, &documents, &text), 0);
  EXPECT_EQ(documents, 0);  // missing flags count as on; .doc points elsewhere
  EXPECT_EQ(text, 0);

  ASSERT_EQ(RegisterWordFileTypes(folder_text_.c_str()), 0);
  EXPECT_EQ(Default(u".doc"), u"qrn.docfile");
  EXPECT_EQ(Default(u".docx"), u"qrn.docxfile");
  EXPECT_EQ(Default(u".docm"), u"qrn.docxfile");
  EXPECT_EQ(Default(u"qrn.docfile\\shell\\open\\command"), Command(u"Quillset.exe"));
  EXPECT_EQ(Default(u"qrn.docxfile\\shell\\open\\command"), Command(u"Quillset.exe"));
  EXPECT_EQ(Default(u"qrn.docfile\\DefaultIcon"), folder_text_ + u"\\QrnPlatformLib.dll,103");
  EXPECT_EQ(Default(u"qrn.docxfile\\DefaultIcon"), folder_text_ + u"\\QrnPlatformLib.dll,120");
  EXPECT_EQ(Default(u"qrn.docfile"), u"Microsoft Word");
  EXPECT_EQ(Default(u"qrn.docxfile"), u"Microsoft Word 2007");
  DWORD edit_flags = 0;
  EXPECT_EQ(ReadRegistryDword(HKEY_CLASSES_ROOT, u"qrn.docfile", u"EditFlags", &edit_flags), 0);
  EXPECT_EQ(edit_flags, 0x10000u);
  EXPECT_EQ(Saved(kQuillsetKey, u"OldFileType"), u"Word.Document");
  // The test gave Word.Document no command or icon of its own, and no value is saved for either.
  EXPECT_EQ(Saved(kQuillsetKey, u"OldCommand"), u"-");
  EXPECT_EQ(Saved(kQuillsetKey, u"OldDefaultIcon"), u"-");
  // The flag: REG_SZ holding four bytes of the 32-bit value.
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kQuillsetKey, 0, KEY_READ, &k), 0);
  // The size goes in as the room in the buffer and comes back as the number of bytes stored. The
  // value starts at 7, so an unwritten buffer can't pass for the flag.
  DWORD type = 0, value = 7, size = 4;
  ASSERT_EQ(RegQueryValueExW(k, u"AppIsDefFileHandler", nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size),
            0);
  RegCloseKey(k);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(value, 1u);

  ASSERT_EQ(CheckWordFileHandler(nullptr, nullptr, &documents, &text), 0);
  EXPECT_EQ(documents, 1);
  // The text type has a registration of its own, which the Word set does not make.
  EXPECT_EQ(text, 0);

  // Registered again (a moved installation, a restore asked twice): the device's handler stays
  // the one saved.
  ASSERT_EQ(RegisterWordFileTypes(folder_text_.c_str()), 0);
  // Saving whatever .doc points to now would store qrn.docfile, the suite's own type, and the
  // release could no longer bring back Word.Document.
  EXPECT_EQ(Saved(kQuillsetKey, u"OldFileType"), u"Word.Document");

  ASSERT_EQ(UnregisterWordFileTypes(), 0);
  EXPECT_EQ(Default(u".doc"), u"Word.Document");
  // Neither key existed before the registration, and the release removes both. The ProgID key
  // checked below outlives it.
  EXPECT_FALSE(Exists(u".docx"));
  EXPECT_FALSE(Exists(u".docm"));
  EXPECT_TRUE(Exists(u"qrn.docfile"));
  // The release stores a 0 instead of deleting the flag, because a missing flag counts as on.
  uint8_t flag = 5;
  ASSERT_EQ(GetProgramFlag(kQuillsetKey, u"AppIsDefFileHandler", &flag), 0);
  EXPECT_EQ(flag, 0);
  // A released set is not checked.
  documents = 9;
  ASSERT_EQ(CheckWordFileHandler(nullptr, nullptr, &documents, &text), 0);
  EXPECT_EQ(documents, 0);
}

// Takes four sets through one cycle on a device where none of their extensions has a handler:
// check gives 0, register, check gives 1, release. The function pointers in the table let the same
// steps serve each set, and empty strings skip the steps that a set with a single extension has no
// use for.
TEST_F(FileAssociationsTest, EverySetOnAFreshDevice) {
  struct Set {
    LONG (*reg)(LPCWSTR);
    LONG (*unreg)();
    LONG (*check)(HINSTANCE, HWND, uint8_t*);
    const WCHAR* program_key;
    const WCHAR* file;
    std::u16string main, prog_id;
    std::u16string second, second_prog_id;  // restored with the main one, or kept
    // An extension that the registration creates and the release removes again.
    std::u16string deleted;
  } sets[] = {
      {RegisterSheetFileTypes, UnregisterSheetFileTypes, CheckSheetFileHandler, kTallysetKey,
       u"Tallyset.exe", u".xls", u"qrn.xlsfile", u".xl", u"qrn.xlsfile", u".xlsm"},
      {RegisterSlideshowFileTypes, UnregisterSlideshowFileTypes, CheckSlideshowFileHandler,
       kLanternsetKey, u"Lanternset.exe", u".ppt", u"qrn.pptfile", u".pps", u"qrn.pptfile",
       u".ppsm"},
      {RegisterPdfFileType, UnregisterPdfFileType, CheckPdfFileHandler, kFoliosetKey,
       u"Folioset.exe", u".pdf", u"qrn.pdffile", u"", u"", u""},
      {RegisterZipFileType, UnregisterZipFileType, CheckZipFileHandler, kBundlesetKey,
       u"Bundleset.exe", u".zip", u"qrn.zipfile", u"", u"", u""},
  };
  for (const Set& s : sets) {
    std::string label(s.main.begin(), s.main.end());
    uint8_t active = 9;
    ASSERT_EQ(s.check(nullptr, nullptr, &active), 0) << label;
    // No flag is stored yet and a missing one counts as on, so this 0 comes from the class
    // entries, which don't point to the suite.
    EXPECT_EQ(active, 0) << label;
    ASSERT_EQ(s.reg(folder_text_.c_str()), 0) << label;
    EXPECT_EQ(Default(s.main), s.prog_id) << label;
    EXPECT_EQ(Default(s.prog_id + u"\\shell\\open\\command"), Command(s.file)) << label;
    if (!s.second.empty()) { EXPECT_EQ(Default(s.second), s.second_prog_id) << label; }
    if (!s.deleted.empty()) { EXPECT_TRUE(Exists(s.deleted)) << label; }
    ASSERT_EQ(s.check(nullptr, nullptr, &active), 0) << label;
    EXPECT_EQ(active, 1) << label;
    // Nothing was there before: the release deletes the main extension and keeps the second.
    ASSERT_EQ(s.unreg(), 0) << label;
    EXPECT_FALSE(Exists(s.main)) << label;
    if (!s.second.empty()) { EXPECT_TRUE(Exists(s.second)) << label; }
    if (!s.deleted.empty()) { EXPECT_FALSE(Exists(s.deleted)) << label; }
  }
}

// The text type shares the program key with the Word set but saves the previous handler under a
// name of its own. With a shared name, registering one could overwrite what the other has to give
// back.
TEST_F(FileAssociationsTest, TextSetKeepsItsOwnPreviousHandler) {
  ASSERT_EQ(SetClassesRootDefault(u".txt", u"txtfile"), 0);
  ASSERT_EQ(RegisterTextFileType(folder_text_.c_str()), 0);
  EXPECT_EQ(Default(u".txt"), u"qrn.textfile");
  EXPECT_EQ(Default(u"qrn.textfile\\DefaultIcon"), folder_text_ + u"\\QrnPlatformLib.dll,119");
  EXPECT_EQ(Saved(kQuillsetKey, u"OldFileType_TXT"), u"txtfile");
  EXPECT_EQ(Saved(kQuillsetKey, u"OldFileType"), u"-");
  uint8_t documents = 9, text = 9;
  // Only the text type is registered here, so the two answers have to differ.
  ASSERT_EQ(CheckWordFileAssociations(nullptr, nullptr, 1, 1, &documents, &text), 0);
  EXPECT_EQ(documents, 0);
  EXPECT_EQ(text, 1);
  ASSERT_EQ(UnregisterTextFileType(), 0);
  EXPECT_EQ(Default(u".txt"), u"txtfile");
}

// Changes one entry at a time and puts it back, so that each row meets a set that is otherwise
// complete. The final check shows that the restoring worked and that no earlier failure stuck.
TEST_F(FileAssociationsTest, ChecksFailOnAnyChangedEntry) {
  ASSERT_EQ(RegisterSheetFileTypes(folder_text_.c_str()), 0);
  uint8_t active = 0;
  ASSERT_EQ(CheckSheetFileAssociations(nullptr, nullptr, &active), 0);
  EXPECT_EQ(active, 1);
  // The .xlsm row uses the ProgID that .xls and .xl carry and still has to fail, since each
  // extension is compared with its own. The last row starts with the right 11 characters and adds
  // 80 blanks, so a matching beginning is not enough.
  const std::pair<std::u16string, std::u16string> changes[] = {
      {u".xl", u"other"},
      {u".xlsm", u"qrn.xlsfile"},
      {u"qrn.xlsxfile\\shell\\open\\command", u"\"\\Elsewhere\\Tallyset.exe\" \"%1\""},
      {u".xls", u"QRN.XLSFILE"},  // letter case counts
      {u".xls", u"qrn.xlsfile" + std::u16string(80, u' ')},  // longer than a ProgID
  };
  for (const auto& [key, value] : changes) {
    std::u16string before = Default(key);
    ASSERT_EQ(SetClassesRootDefault(key.c_str(), value.c_str()), 0);
    ASSERT_EQ(CheckSheetFileAssociations(nullptr, nullptr, &active), 0);
    EXPECT_EQ(active, 0) << std::string(key.begin(), key.end());
    ASSERT_EQ(SetClassesRootDefault(key.c_str(), before.c_str()), 0);
  }
  ASSERT_EQ(CheckSheetFileAssociations(nullptr, nullptr, &active), 0);
  EXPECT_EQ(active, 1);
}

TEST_F(FileAssociationsTest, FlagsOfAnotherSizeCountAsMissingAndReleaseNeedsTheProgramKey) {
  uint8_t flag = 0;
  // Nothing is stored under this program key yet; the call still succeeds and answers 1.
  ASSERT_EQ(GetProgramFlag(kFoliosetKey, u"AppIsDefFileHandler", &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(WriteRegistryText(HKEY_CURRENT_USER, kFoliosetKey, u"AppIsDefFileHandler",
                              u"a long text", true),
            0);
  // Back to 0, or the 1 from the call before would hide a call that wrote nothing.
  flag = 0;
  ASSERT_EQ(GetProgramFlag(kFoliosetKey, u"AppIsDefFileHandler", &flag), 0);
  EXPECT_EQ(flag, 1);
  // A stored 0 of four bytes, whatever its type.
  ASSERT_EQ(WriteRegistryDword(HKEY_CURRENT_USER, kFoliosetKey, u"AppIsDefFileHandler", 0, true),
            0);
  ASSERT_EQ(GetProgramFlag(kFoliosetKey, u"AppIsDefFileHandler", &flag), 0);
  EXPECT_EQ(flag, 0);
  // Restoring without the program key changes nothing.
  ASSERT_EQ(SetClassesRootDefault(u".foo", u"qrn.foo"), 0);
  // The program key is where the previous handler would be saved. Without it the call reports the
  // error and .foo keeps its default, instead of being deleted like an extension that had no
  // handler before.
  EXPECT_EQ(RestoreFileType(u"Software\\Penwick\\Missing", u".foo", nullptr, u"OldFileType"),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Default(u".foo"), u"qrn.foo");
}

}  // namespace
