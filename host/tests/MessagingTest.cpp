// The mail composer's and the Bluetooth sender's stand-ins: what they write into the outboxes,
// read back by Python's email package.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "bluetooth/BtFileSender.h"
#include "host/messaging/Messaging.h"
#include "host/modules/ModuleText.h"
#include "host/shell/Shell.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

namespace {

// Writes two lowercase digits per byte, so names with line breaks and binary contents fit on one
// line of the script's output. The loop variable is unsigned because a signed 0xFF would shift to
// a negative index; as it is, 0xFF gives "ff".
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A folder that cannot be opened gives an empty list, so a caller may ask before the outbox
// exists. The names are sorted because readdir promises no order and the tests compare whole
// lists.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class OutboxTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    ASSERT_TRUE(host::MakeFolders(temp_.Native("data")));
    ASSERT_TRUE(host::MakeFolders(temp_.Native("files")));
    // The outboxes are found under this variable, so it is set before a test sends anything and
    // the messages land in the temporary folder.
    setenv("XDG_DATA_HOME", temp_.Native("data").c_str(), 1);
  }
  std::string Outbox(const char* kind) const { return temp_.Native("data/penwick/Outbox/") + kind; }
  // A file of the test folder with the given bytes; gives its device path.
  std::u16string WriteFile(const std::u16string& name, const std::string& bytes) {
    std::string native = temp_.Native("files/" + host::modules::Utf8(name));
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the caller gets its device path.
    std::ofstream(native, std::ios::binary) << bytes;
    return temp_.Device(u"files\\" + name);
  }
  // The oracle's lines for the one message in the mail outbox.
  std::vector<std::string> ParseOnlyMessage() {
    std::vector<std::string> messages = FilesIn(Outbox("Mail"));
    // EXPECT, since gtest's ASSERT macros return no value and cannot stand in a function that
    // gives a vector. It lets the code run on, so the next line keeps messages[0] from being read
    // out of an empty list.
    EXPECT_EQ(messages.size(), 1u);
    if (messages.size() != 1) return {};
    std::string command = std::string("python3 ") + QRN_SOURCE_DIR +
                          "/host/tests/data/eml_oracle.py '" + Outbox("Mail") + "/" +
                          messages[0] + "'";
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[1 << 16];
      while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
      }
      EXPECT_EQ(pclose(pipe), 0);
    }
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  TempFolder temp_;
};

TEST_F(OutboxTest, MailCarriesTheRecipientAndTheAttachmentsBytes) {
  // The length is given because the zero after the first four bytes would end a plain C string
  // there. The lone and reversed line ends, 0xFF and the dashes would show a line end or text
  // conversion on the way.
  std::string bytes("PK\x03\x04\0\x01\xFF\r\n\n\r-- binary\0", 20);
  std::u16string path = WriteFile(u"Report.doc", bytes);
  LPCWSTR attachments[] = {path.c_str()};
  MAILCOMPOSEFIELDS fields{};
  fields.cbSize = sizeof fields;
  fields.pszTo = u"someone@example.org";
  fields.ppszAttachments = attachments;
  fields.cAttachments = 1;
  ASSERT_EQ(MailComposeMessage(&fields), S_OK);
  std::vector<std::string> lines = ParseOnlyMessage();
  EXPECT_TRUE(Has(lines, "TO " + Hex("someone@example.org")));
  // The attachment is named by the last part of its path, without the device folder it was read
  // from.
  EXPECT_TRUE(Has(lines, "ATTACHMENT " + Hex("Report.doc") + " " + Hex(bytes)));
  EXPECT_TRUE(Has(lines, "DEFECTS 0"));
  // Written whole: no partial file is left beside it.
  for (const std::string& name : FilesIn(Outbox("Mail"))) {
    EXPECT_EQ(name.substr(name.size() - 4), ".eml");
  }
}

TEST_F(OutboxTest, HostileNamesCannotBreakTheHeaders) {
  struct Case {
    std::u16string file_name;
    std::u16string recipient;
  } cases[] = {
      {u"say \"hi\".doc", u"a@example.org"},
      {u"two\r\nBcc: evil@example.org.doc", u"b@example.org\r\nBcc: evil@example.org"},
      {u"line\nX-Injected: 1.doc", u"c@example.org"},
      {u"R\u00e9sum\u00e9 \u65e5\u672c\u8a9e \U0001F600.doc", u"J\u00f6rg <d@example.org>"},
      {u"=?UTF-8?B?ZXZpbA==?= semi;name=x.doc", u"=?UTF-8?B?ZXZpbA==?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::modules::Utf8(c.file_name));
    // ParseOnlyMessage wants exactly one message, so the one from the row before is removed.
    for (const std::string& name : FilesIn(Outbox("Mail"))) {
      remove((Outbox("Mail") + "/" + name).c_str());
    }
    std::u16string path = WriteFile(c.file_name, "contents");
    LPCWSTR attachments[] = {path.c_str()};
    MAILCOMPOSEFIELDS fields{};
    fields.cbSize = sizeof fields;
    fields.pszTo = c.recipient.c_str();
    fields.ppszAttachments = attachments;
    fields.cAttachments = 1;
    ASSERT_EQ(MailComposeMessage(&fields), S_OK);
    std::vector<std::string> lines = ParseOnlyMessage();
    std::vector<std::string> headers;
    for (const std::string& line : lines) {
      if (line.rfind("HEADER ", 0) == 0) headers.push_back(line.substr(7));
    }
    // The whole list is compared, in order, so a line break that got through from the name or the
    // recipient would show as one more entry, such as Bcc in the second row.
    EXPECT_EQ(headers, (std::vector<std::string>{"To", "Date", "MIME-Version", "X-Unsent",
                                                  "Content-Type"}));
    // The name has to come back exactly, line breaks included, and in the last row as literal text
    // although it looks like an encoded header word.
    EXPECT_TRUE(Has(lines, "ATTACHMENT " + Hex(host::modules::Utf8(c.file_name)) + " " +
                               Hex("contents")));
    EXPECT_TRUE(Has(lines, "DEFECTS 0"));
  }
}

TEST_F(OutboxTest, MailRefusesBadRecordsAndUnreadableAttachments) {
  MAILCOMPOSEFIELDS fields{};
  EXPECT_EQ(MailComposeMessage(nullptr), E_INVALIDARG);
  EXPECT_EQ(MailComposeMessage(&fields), E_INVALIDARG);  // no size
  fields.cbSize = sizeof fields;
  fields.cAttachments = 1;
  EXPECT_EQ(MailComposeMessage(&fields), E_INVALIDARG);  // a count without the list
  std::u16string missing = temp_.Device(u"files\\missing.doc");
  LPCWSTR attachments[] = {missing.c_str()};
  fields.ppszAttachments = attachments;
  EXPECT_EQ(MailComposeMessage(&fields), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // None of the calls so far may leave a message; ParseOnlyMessage below relies on that as well.
  EXPECT_TRUE(FilesIn(Outbox("Mail")).empty());
  // A recipient alone (a mail link) makes a message without attachments.
  fields.cAttachments = 0;
  fields.ppszAttachments = nullptr;
  fields.pszTo = u"x@example.org";
  ASSERT_EQ(MailComposeMessage(&fields), S_OK);
  std::vector<std::string> lines = ParseOnlyMessage();
  EXPECT_TRUE(Has(lines, "TO " + Hex("x@example.org")));
  for (const std::string& line : lines) EXPECT_NE(line.rfind("ATTACHMENT", 0), 0u) << line;
}

// The sender as the Bluetooth library reaches it: the library of the program folder, its export
// and the interface's calls.
TEST_F(OutboxTest, BluetoothSenderCopiesTheFileIntoTheOutbox) {
  UseBuildProgramFolder();
  HMODULE library = LoadLibraryW(kBtSenderLibrary);
  ASSERT_NE(library, nullptr) << GetLastError();
  // The cast is not checked, so the export's signature must match CBtFileSenderNew.
  auto make = reinterpret_cast<CBtFileSenderNew>(GetProcAddressW(library, kBtSenderNewExport));
  ASSERT_NE(make, nullptr);
  std::u16string path = WriteFile(u"Slides.ppt", std::string("\0\x01ppt", 5));
  for (int send = 0; send < 2; ++send) {
    CBtFileSender* sender = make(nullptr);
    ASSERT_NE(sender, nullptr);
    // Nonzero means success here, the reverse of the mail calls, where S_OK is 0.
    ASSERT_NE(sender->AddFile(path.c_str(), 0, nullptr, 0, 1), 0);
    EXPECT_NE(sender->Send(nullptr, 0xFF, nullptr, 0), 0);
    delete sender;  // through the virtual destructor
  }
  // The second send finds the name taken and puts (2) before the extension. That copy comes first
  // in the list because a space sorts before a dot.
  EXPECT_EQ(FilesIn(Outbox("Bluetooth")),
            (std::vector<std::string>{"Slides (2).ppt", "Slides.ppt"}));
  EXPECT_EQ(ReadAll(Outbox("Bluetooth") + "/Slides.ppt"), std::string("\0\x01ppt", 5));

  CBtFileSender* refusing = make(nullptr);
  std::u16string missing = temp_.Device(u"files\\none.ppt");
  EXPECT_EQ(refusing->AddFile(missing.c_str(), 0, nullptr, 0, 1), 0);
  EXPECT_EQ(refusing->AddFile(temp_.Device(u"files").c_str(), 0, nullptr, 0, 1), 0);  // a folder
  // Both adds were refused, so there is nothing to send and Send fails as well.
  EXPECT_EQ(refusing->Send(nullptr, 0xFF, nullptr, 0), 0);
  delete refusing;
  // The senders' code lives in the library, so it is freed after the last of them is deleted.
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
