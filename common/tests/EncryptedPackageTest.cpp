// Tests of the encrypted-package test: compound files with and without the two streams, zip
// packages, Word 97 files, files that are no document at all, and the corpus's packages.
#include "common/tests/Corpus.h"
#include "common/EncryptedPackage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/tests/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Builds the path from the source directory compiled in as QRN_SOURCE_DIR, so the fixtures are
// found whatever directory the tests run from.
std::u16string Fixture(const std::string& name) {
  return testfiles::DeviceName(std::string(QRN_SOURCE_DIR) + "/common/tests/data/encrypted/" + name);
}

// The flag for a file, checking that the call succeeds and leaves the file closed.
int Flag(const std::u16string& path) {
  VFile file;
  EXPECT_EQ(file.SetPath(path.c_str()), kOk);
  // Neither 0 nor 1, so a call that returns kOk without storing a flag fails the caller's
  // comparison.
  uint8_t flag = 0xEE;
  EXPECT_EQ(IsEncryptedPackage(&file, &flag), kOk);
  // Starts at 1 so that the check for 0 passes only if IsOpen really stores its answer.
  uint8_t open = 1;
  EXPECT_EQ(file.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  return flag;
}

TEST(EncryptedPackageTest, BothStreamsMarkAnEncryptedPackage) {
  struct Case {
    const char* name;
    int flag;
  } cases[] = {
      {"encrypted-package.docx", 1},
      {"encryption-info-only.docx", 0},
      {"encrypted-package-only.docx", 0},
      {"plain.doc", 0},   // a compound file with a WordDocument stream
      {"plain.docx", 0},  // a zip package
      {"README.md", 0},   // no document at all
      {"no-such-file.docx", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Flag(Fixture(c.name)), c.flag) << c.name;

  testfiles::TempFile empty("enc");
  EXPECT_EQ(Flag(testfiles::DeviceName(empty.native())), 0);
}

// The file is handed over already open. The call must still give the right flag and leave the file
// closed, with its path kept.
TEST(EncryptedPackageTest, AnOpenFileIsClosedFirstAndCanBeOpenedAgain) {
  VFile file;
  std::u16string path = Fixture("encrypted-package.docx");
  ASSERT_EQ(file.SetPath(path.c_str()), kOk);
  ASSERT_EQ(file.Open(1), kOk);
  uint8_t flag = 0;
  EXPECT_EQ(IsEncryptedPackage(&file, &flag), kOk);
  EXPECT_EQ(flag, 1);
  uint8_t open = 1;
  EXPECT_EQ(file.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  // No second SetPath comes before this, so the open succeeds only if the path outlived the call.
  ASSERT_EQ(file.Open(1), kOk);
  EXPECT_EQ(file.Close(), kOk);

  // The two null arguments differ: without a place for the flag the call is an error, while a null
  // file counts as not encrypted.
  EXPECT_EQ(IsEncryptedPackage(&file, nullptr), generalErrNULLPointer);
  // Set to 1 first, so the 0 expected below must have been written by the call.
  flag = 1;
  EXPECT_EQ(IsEncryptedPackage(nullptr, &flag), kOk);
  EXPECT_EQ(flag, 0);
}

TEST(EncryptedPackageTest, CloseOleStorageRefClosesAndClearsTheHolder) {
  VFile file;
  std::u16string path = Fixture("plain.doc");
  ASSERT_EQ(file.SetPath(path.c_str()), kOk);
  // Gives the holder a non-null data pointer, so that clearing it can be seen. It points at a
  // local, so closing must not free it.
  int marker = 0;
  OleStorageRef holder{nullptr, &marker};
  ASSERT_EQ(OleOpenStorage(&file, 0, &holder.storage), kOk);
  uint8_t open = 0;
  ASSERT_EQ(file.IsOpen(&open), kOk);
  ASSERT_EQ(open, 1);
  EXPECT_EQ(CloseOleStorageRef(&holder), kOk);
  EXPECT_EQ(holder.storage, nullptr);
  EXPECT_EQ(holder.data, nullptr);
  ASSERT_EQ(file.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  // An empty holder, twice.
  EXPECT_EQ(CloseOleStorageRef(&holder), kOk);
  EXPECT_EQ(CloseOleStorageRef(nullptr), kOk);
}

TEST(EncryptedPackageTest, CorpusPackages) {
  fs::path corpus = testcorpus::CorpusRoot();
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  // Packages that Office encrypted; every other package of the corpus is a zip or broken.
  const std::set<std::string> encrypted = {
      "spreadsheet/58616.xlsx",       "spreadsheet/protected_passtika.xlsx",
      "document/bug53475-password-is-pass.docx", "poifs/extenxls_pwd123.xlsx",
      "poifs/60320-protected.xlsx",   "poifs/protected_sha512.xlsx",
      "poifs/protect.xlsx"};
  int seen = 0, found = 0;
  for (const char* folder : {"document", "spreadsheet", "slideshow", "poifs", "openxml4j"}) {
    if (!fs::is_directory(corpus / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpus / folder)) {
      std::string ext = entry.path().extension().string();
      // Only the extension is lowered, so "A.DOCX" is tested too; the name looked up in the set
      // keeps its case.
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (!entry.is_regular_file() || (ext != ".docx" && ext != ".xlsx" && ext != ".pptx" &&
                                       ext != ".docm" && ext != ".xlsm" && ext != ".pptm")) {
        continue;
      }
      // Same "folder/file" form as the entries of the set, with a forward slash.
      std::string name = std::string(folder) + "/" + entry.path().filename().string();
      int flag = Flag(testfiles::DeviceName(entry.path().string()));
      EXPECT_EQ(flag, encrypted.count(name) ? 1 : 0) << name;
      ++seen;
      found += flag;
    }
  }
  // The loop checks only files that are present. This total also catches a listed package that is
  // missing: six found of the seven listed fails here.
  EXPECT_EQ(found, static_cast<int>(encrypted.size()));
  std::printf("%d packages, %d encrypted\n", seen, found);
}

}  // namespace
