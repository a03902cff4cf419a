// Sending by Bluetooth (the presence test) and zipping for sending through the zip program's
// packing road, checked with unzip.
#include "frame/Sending.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/GeneralErrors.h"
#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  int status = pclose(pipe);
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

class SendingTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseBuildProgramFolder();
  }
};

TEST_F(SendingTest, BluetoothIsOfferedWhereTheLibraryIs) {
  uint8_t available = 0;
  EXPECT_EQ(SendFileByBluetooth(nullptr, nullptr, &available), 0u);
  EXPECT_EQ(available, 1);
  // A program folder without the library: not offered, and the byte is left alone.
  std::string saved = getenv("PENWICK_PROGRAM_DIR");
  setenv("PENWICK_PROGRAM_DIR", folder_.Native().c_str(), 1);
  available = 0;
  QRESULT result = SendFileByBluetooth(nullptr, nullptr, &available);
  uint8_t kept = 7;
  SendFileByBluetooth(nullptr, nullptr, &kept);
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(kept, 7);
}

TEST_F(SendingTest, UniqueFilePathOnlyUnderAnExistingKey) {
  EXPECT_EQ(SetZipUniqueFilePath(u"\\x.zip"), ERROR_FILE_NOT_FOUND);
  WCHAR buffer[8] = {u'#'};
  EXPECT_EQ(GetZipUniqueFilePath(buffer, 8), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(WriteProgramInstallPath(u"\\P", kBundlesetKey, u"Bundleset.exe"), 0);
  EXPECT_EQ(SetZipUniqueFilePath(u"\\a\\long.zip"), 0);
  EXPECT_EQ(GetZipUniqueFilePath(buffer, 8), ERROR_MORE_DATA);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(SendingTest, ZipProgramNotRegisteredOrNotStartable) {
  WCHAR archive[kPathCharacters] = {u'#'};
  EXPECT_EQ(ZipFileForSending(u"\\a.doc", archive, kPathCharacters), generalErrItemNotFound);
  EXPECT_EQ(archive[0], u'#');
  // The key without InstallPath, then a program that is not there: UniqueFilePath emptied.
  ASSERT_EQ(WriteProgramInstallPath(u"\\P", kBundlesetKey, u""), 0);
  ASSERT_EQ(SetZipUniqueFilePath(u"\\stale.zip"), 0);
  EXPECT_EQ(ZipFileForSending(u"\\a.doc", archive, kPathCharacters), generalErrItemNotFound);
  WCHAR left[kPathCharacters] = {u'#'};
  EXPECT_EQ(GetZipUniqueFilePath(left, kPathCharacters), 0);
  EXPECT_EQ(left[0], 0);
  ASSERT_EQ(WriteProgramInstallPath(folder_.Device().c_str(), kBundlesetKey, u"Nothing.exe"), 0);
  EXPECT_EQ(ZipFileForSending(u"\\a.doc", archive, kPathCharacters), generalErrItemNotFound);
}

TEST_F(SendingTest, TheArchiveHoldsTheDocumentAloneAndUnzipPassesIt) {
  std::string document = folder_.Native("My report.doc");
  std::ofstream(document) << std::string(5000, 'q') << "the document's text";
  ASSERT_EQ(WriteProgramInstallPath(DeviceProgramFolder().c_str(), kBundlesetKey,
                                    u"FrameTestZipper.exe"),
            0);
  WCHAR archive[kPathCharacters] = {};
  ASSERT_EQ(ZipFileForSending(folder_.Device(u"My report.doc").c_str(), archive,
                              kPathCharacters),
            0u);
  EXPECT_EQ(std::u16string(archive), folder_.Device(u"My report.zip"));
  WCHAR left[kPathCharacters] = {u'#'};
  EXPECT_EQ(GetZipUniqueFilePath(left, kPathCharacters), 0);
  EXPECT_EQ(left[0], 0);
  std::string zip = folder_.Native("My report.zip");
  std::string test = Shell("unzip -t '" + zip + "' 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  std::string names = Shell("unzip -Z1 '" + zip + "' 2>&1");
  EXPECT_EQ(names, "My report.doc\n");
  std::string text = Shell("unzip -p '" + zip + "' 2>&1");
  EXPECT_EQ(text, std::string(5000, 'q') + "the document's text");
}

}  // namespace
