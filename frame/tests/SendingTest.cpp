// Sending by Bluetooth (the presence test) and zipping for sending through the zip program's
// packing road, checked with unzip.
#include "frame/Sending.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ModuleTestSupport.h"

namespace {

// Tests mailing, Bluetooth sending and zipping of a document by looking at what the calls leave on
// disk, chiefly in the outbox folders below the fixture's temporary folder. Mail is read back
// through a Python script: OnlyMessage returns its lines, and Attachments decodes names and
// contents from them with FromHex. Archives are checked by running unzip through Shell, which adds
// a line to the output when a command fails. The zip tests must write the program's install path
// before an archive can be made, and one Bluetooth test switches PENWICK_PROGRAM_DIR and puts it
// back.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  int status = pclose(pipe);
  // This is the raw wait status, not the exit code: on Linux an exit code of 1 shows as 256. The
  // added text makes exact comparisons of the output fail.
  if (status != 0) out += "\nexit status " + std::to_string(status);
  return out;
}

// Takes two digits for a byte, so "6162" gives "ab". An odd last digit is dropped, and a pair that
// does not start as a number makes stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

class SendingTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    UseBuildProgramFolder();
  }
  std::string Outbox(const std::string& kind) const {
    return folder_.Native("penwick/Outbox/" + kind);
  }
  // The one message of the mail outbox as the oracle reads it: its lines.
  std::vector<std::string> OnlyMessage() const {
    std::vector<std::string> lines;
    std::vector<std::filesystem::path> messages;
    std::error_code ignored;
    // With the error code a missing folder yields no entries instead of an exception, and the
    // count below then reports the failure.
    for (const auto& entry : std::filesystem::directory_iterator(Outbox("Mail"), ignored)) {
      if (entry.path().extension() == ".eml") messages.push_back(entry.path());
    }
    EXPECT_EQ(messages.size(), 1u);
    // EXPECT_EQ does not leave the function, so this return protects the use of messages[0].
    if (messages.size() != 1) return lines;
    std::istringstream out(Shell("python3 '" + std::string(QRN_SOURCE_DIR) +
                                 "/host/tests/data/eml_oracle.py' '" + messages[0].string() + "'"));
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    // The message has been read by now. Removing it lets a test send again and still find exactly
    // one.
    std::filesystem::remove(messages[0]);
    return lines;
  }
  // The attachments of the message: name and bytes.
  static std::vector<std::pair<std::string, std::string>> Attachments(
      const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& line : lines) {
      // The line is "ATTACHMENT ", 11 characters, then name and bytes in hex. Hex keeps a name
      // with a space, such as "My report.zip", in one word; an empty attachment leaves bytes
      // empty.
      if (line.rfind("ATTACHMENT ", 0) != 0) continue;
      std::istringstream words(line.substr(11));
      std::string name, bytes;
      words >> name >> bytes;
      out.emplace_back(FromHex(name), FromHex(bytes));
    }
    return out;
  }
};

TEST_F(SendingTest, MailWithTheDocumentOrToTheRecipientOfALink) {
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the mail is composed.
  std::ofstream(folder_.Native("letter.doc")) << "Dear reader";
  ASSERT_EQ(ComposeMail(nullptr, folder_.Device(u"letter.doc").c_str(), 1), 0);
  auto lines = OnlyMessage();
  auto attachments = Attachments(lines);
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].first, "letter.doc");
  EXPECT_EQ(attachments[0].second, "Dear reader");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DEFECTS 0"), lines.end());

  ASSERT_EQ(ComposeMail(u"someone@example.org", nullptr, 0), 0);
  lines = OnlyMessage();
  EXPECT_TRUE(Attachments(lines).empty());
  std::string to = "TO ";
  // The script gives the recipient in hex, so "s" becomes 73. As unsigned char a byte takes two
  // digits at most, which fits the buffer of three with its terminator.
  for (unsigned char c : std::string("someone@example.org")) {
    char hex[3];
    std::snprintf(hex, sizeof(hex), "%02x", c);
    to += hex;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), to), lines.end());
  // A document that is not there: the composer's error, and nothing in the outbox.
  EXPECT_NE(ComposeMail(nullptr, folder_.Device(u"gone.doc").c_str(), 1), 0);
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::is_empty(Outbox("Mail"), ignored) ||
              !std::filesystem::exists(Outbox("Mail")));
}

TEST_F(SendingTest, BluetoothPutsTheDocumentIntoTheBluetoothOutbox) {
  // The Bluetooth library makes its sender through the system library's C export.
  HMODULE system_sender = LoadLibraryW(u"BtCeSendTo.dll");
  // The export is looked up before FreeLibrary, after which the handle must not be used.
  bool has_export = system_sender != nullptr &&
                    GetProcAddressW(system_sender, u"CBtFileSender_New") != nullptr;
  if (system_sender != nullptr) FreeLibrary(system_sender);
  ASSERT_TRUE(has_export) << "BtCeSendTo.dll has no CBtFileSender_New export";
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"SendingTest";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, u"SendingTest", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::ofstream(folder_.Native("sheet.xls")) << "cells";
  uint8_t available = 0;
  EXPECT_EQ(SendFileByBluetooth(window, folder_.Device(u"sheet.xls").c_str(), &available), 0u);
  EXPECT_EQ(available, 1);
  // If the file is not in the outbox, getline leaves text empty and the comparison fails.
  std::ifstream sent(Outbox("Bluetooth") + "/sheet.xls");
  std::string text;
  std::getline(sent, text);
  EXPECT_EQ(text, "cells");
  DestroyWindow(window);
  UnregisterClassW(u"SendingTest", nullptr);
}

TEST_F(SendingTest, BluetoothIsOfferedWhereTheLibraryIs) {
  uint8_t available = 0;
  // Called without window and document, it still succeeds and reports whether sending is
  // available.
  EXPECT_EQ(SendFileByBluetooth(nullptr, nullptr, &available), 0u);
  EXPECT_EQ(available, 1);
  // A program folder without the library: not offered, and the byte is left alone.
  std::string saved = getenv("PENWICK_PROGRAM_DIR");
  setenv("PENWICK_PROGRAM_DIR", folder_.Native().c_str(), 1);
  available = 0;
  QRESULT result = SendFileByBluetooth(nullptr, nullptr, &available);
  // 7 is neither answer, so it tells an untouched byte from one set to 0.
  uint8_t kept = 7;
  SendFileByBluetooth(nullptr, nullptr, &kept);
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(available, 0);
  EXPECT_EQ(kept, 7);

  // The Bluetooth library is there but the system's sender is missing, or lacks its export:
  // nothing could be sent, so the command is not offered either.
  std::string bluetooth = saved + "/libQrnBluetoothDLL.so";
  std::filesystem::create_symlink(bluetooth, folder_.Native("libQrnBluetoothDLL.so"));
  setenv("PENWICK_PROGRAM_DIR", folder_.Native().c_str(), 1);
  uint8_t without_sender = 0;
  SendFileByBluetooth(nullptr, nullptr, &without_sender);
  // The sender's name now leads to the Bluetooth library, which stands for a library lacking
  // CBtFileSender_New.
  std::filesystem::create_symlink(bluetooth, folder_.Native("libBtCeSendTo.so"));
  uint8_t without_export = 0;
  SendFileByBluetooth(nullptr, nullptr, &without_export);
  // create_symlink fails on a name already in use, so the wrong link goes before the real sender
  // is linked.
  std::filesystem::remove(folder_.Native("libBtCeSendTo.so"));
  std::filesystem::create_symlink(saved + "/libBtCeSendTo.so", folder_.Native("libBtCeSendTo.so"));
  uint8_t with_sender = 0;
  SendFileByBluetooth(nullptr, nullptr, &with_sender);
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
  EXPECT_EQ(without_sender, 0);
  EXPECT_EQ(without_export, 0);
  EXPECT_EQ(with_sender, 1);
}

// Neither call creates the key: both report ERROR_FILE_NOT_FOUND until WriteProgramInstallPath has
// made it. The stored path has 11 characters and needs 12 with its terminator, so a buffer of 8
// gets ERROR_MORE_DATA and an empty string.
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
  // The marker is still there: a refused call does not touch the caller's buffer.
  EXPECT_EQ(archive[0], u'#');
  // The key without InstallPath, then a program that is not there: UniqueFilePath emptied.
  ASSERT_EQ(WriteProgramInstallPath(u"\\P", kBundlesetKey, u""), 0);
  // A leftover value is planted here; the failing call below must clear it, which the read into
  // left confirms.
  ASSERT_EQ(SetZipUniqueFilePath(u"\\stale.zip"), 0);
  EXPECT_EQ(ZipFileForSending(u"\\a.doc", archive, kPathCharacters), generalErrItemNotFound);
  WCHAR left[kPathCharacters] = {u'#'};
  EXPECT_EQ(GetZipUniqueFilePath(left, kPathCharacters), 0);
  EXPECT_EQ(left[0], 0);
  // Folder and program name are now both set but no such file exists, which gives the same error
  // as a missing key.
  ASSERT_EQ(WriteProgramInstallPath(folder_.Device().c_str(), kBundlesetKey, u"Nothing.exe"), 0);
  EXPECT_EQ(ZipFileForSending(u"\\a.doc", archive, kPathCharacters), generalErrItemNotFound);
}

// The archive holds the document alone, under its name, and unzip passes it; it is made in a
// folder of its own in the temporary folder, never beside the document, and is removed with
// that folder once the mail holds it.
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
  std::u16string made(archive);
  // "\My report.zip" has 14 characters. A shorter path would make the unsigned subtraction below
  // wrap and substr throw; the path must be longer, since a folder comes before the name.
  ASSERT_GT(made.size(), 14u);
  EXPECT_EQ(made.substr(made.size() - 14), u"\\My report.zip");
  EXPECT_FALSE(std::filesystem::exists(folder_.Native("My report.zip"))) << "nothing beside the document";
  WCHAR left[kPathCharacters] = {u'#'};
  // UniqueFilePath is emptied after a success too, not only after a failure.
  EXPECT_EQ(GetZipUniqueFilePath(left, kPathCharacters), 0);
  EXPECT_EQ(left[0], 0);
  std::string zip = host::NativePath(archive);
  std::string test = Shell("unzip -t '" + zip + "' 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  std::string names = Shell("unzip -Z1 '" + zip + "' 2>&1");
  EXPECT_EQ(names, "My report.doc\n");
  std::string text = Shell("unzip -p '" + zip + "' 2>&1");
  // Compared inside EXPECT_TRUE so that a mismatch prints only the size, which should be 5019, and
  // not the whole text.
  EXPECT_TRUE(text == std::string(5000, 'q') + "the document's text") << text.size();
  std::string made_folder = std::filesystem::path(zip).parent_path().string();
  EXPECT_EQ(Shell("ls '" + made_folder + "'"), "My report.zip\n") << "the copy zipped is gone";
  // Takes the path of the archive but removes its folder as well, so made_folder is worked out
  // beforehand.
  RemoveArchiveForSending(archive);
  EXPECT_FALSE(std::filesystem::exists(made_folder)) << "the archive and its folder removed";

  // Sent as an archive: the mail carries the zip, which unzip passes, and no archive is left.
  ASSERT_EQ(MailFileZipped(folder_.Device(u"My report.doc").c_str()), 0);
  auto attachments = Attachments(OnlyMessage());
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].first, "My report.zip");
  std::string mailed = folder_.Native("mailed.zip");
  // The attachment's bytes go back into a file, in binary mode, so that unzip tests what the mail
  // really carried.
  std::ofstream(mailed, std::ios::binary) << attachments[0].second;
  test = Shell("unzip -t '" + mailed + "' 2>&1");
  EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
  EXPECT_EQ(Shell("unzip -Z1 '" + mailed + "' 2>&1"), "My report.doc\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.Native("My report.zip")));
}

}  // namespace
