// Copy, cut and paste in the program Quillset, headless on input scripts, with the system
// clipboard shared with this test process as with any other program of the user: a selection
// copied and pasted here keeps its formats (the RTF exchange file), text another program copied
// replaces the exchange files and pastes as plain text, and two paragraphs reach the clipboard
// with CR LF between them.  The saved documents are read back by LibreOffice and python-docx.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/ClipboardText.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "word/app/tests/ProgramOutput.h"

namespace {

const std::string kFixtures = std::string(QRN_SOURCE_DIR) + "/word/app/tests/data/";
// Every start asks first whether the program is to open Word documents and text files.
const std::string kDeclineAssociations = "answer cancel\nanswer cancel\n";
// The default device's shift key (Caps Lock) held over the caret's moves extends the selection.
std::string Select(int characters) {
  std::string keys = "down CapsLock\n";
  for (int i = 0; i < characters; ++i) keys += "key Right\n";
  return keys + "up CapsLock\n";
}

std::string Bytes(const std::string& path) { return FileBytes(path); }

// UTF-16LE bytes of ASCII text.
std::string Utf16(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

class QuillsetClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    setenv("PENWICK_RUNTIME_DIR", tmp_.Native().c_str(), 1);
  }
  void TearDown() override { unsetenv("PENWICK_RUNTIME_DIR"); }

  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err) {
    return RunOnScript(tmp_, QRN_QUILLSET, args, kDeclineAssociations + script,
                       {"XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, err);
  }
  std::string Exchange(const char* name) const { return Bytes(tmp_.Native(std::string("penwick/Quillset/") + name)); }
  std::string PlainExchange() const { return Exchange("QRNPlainTextClipboard.tmp"); }
  std::string RtfExchange() const { return Exchange("QRNRTFClipboard.tmp"); }

  // The document's paragraphs as python-docx reads LibreOffice's .docx of it: each run's text,
  // bold runs in [brackets], one paragraph a line.
  std::string Paragraphs(const std::string& doc) {
    const std::string out = tmp_.Native("lo");
    std::filesystem::create_directories(out);
    Output("soffice -env:UserInstallation=file://" + out + "/profile --headless --convert-to docx --outdir '" + out +
           "' '" + doc + "' >/dev/null 2>&1");
    const std::string docx = out + "/" + std::filesystem::path(doc).stem().string() + ".docx";
    return Output("/usr/bin/python3 -c \"import docx, sys\nfor p in docx.Document(sys.argv[1]).paragraphs: "
                  "print(''.join('[' + r.text + ']' if r.bold else r.text for r in p.runs))\" '" + docx + "'");
  }

  std::string CopyOfFixture() {
    std::string doc = tmp_.Native("clipboard.doc");
    std::filesystem::copy_file(kFixtures + "clipboard.doc", doc, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return doc;
  }

  TempFolder tmp_;
};

// The bold word copied and pasted into the second paragraph stays bold there: the exchange
// files hold its text and its RTF, the clipboard its text.
TEST_F(QuillsetClipboard, CopiedAndPastedHereKeepsItsFormats) {
  std::string doc = CopyOfFixture();
  std::string err;
  ASSERT_EQ(Run({doc}, "expect window Penwickia - clipboard\n" + Select(4) + "command 40115\nkey Down\ncommand 40116\n"
                       "command 32776\nquit\n", &err),
            0)
      << err;
  EXPECT_EQ(PlainExchange(), Utf16("Bold"));
  EXPECT_NE(RtfExchange().find("Bold"), std::string::npos) << RtfExchange();
  EXPECT_TRUE(TakeClipboardText() == u"Bold");
  std::string paragraphs = Paragraphs(doc);
  EXPECT_EQ(paragraphs.substr(0, paragraphs.find('\n')), "[Bold] plain") << paragraphs;
  // The second paragraph: "Second" with the bold word somewhere in it.
  std::string second = paragraphs.substr(paragraphs.find('\n') + 1);
  second = second.substr(0, second.find('\n'));
  size_t at = second.find("[Bold]");
  ASSERT_NE(at, std::string::npos) << paragraphs;
  EXPECT_EQ(second.substr(0, at) + second.substr(at + 6), "Second") << paragraphs;
}

// Text that another program put on the clipboard replaces the plain exchange file (its LF gone,
// the CR kept as the break), empties the RTF file and is pasted as plain text: its CR LF break
// becomes two paragraphs; pasted at the start of the plain second paragraph, neither is bold.
TEST_F(QuillsetClipboard, TextAnotherProgramCopiedReplacesTheExchangeFilesAndPastesAsText) {
  std::string doc = CopyOfFixture();
  std::string err;
  // First a copy here, so that the RTF file holds something.
  ASSERT_EQ(Run({doc}, "expect window Penwickia - clipboard\n" + Select(4) + "command 40115\nquit\n", &err), 0) << err;
  ASSERT_FALSE(RtfExchange().empty());
  ASSERT_TRUE(PutClipboardText(u"One\r\nTwo"));
  ASSERT_EQ(Run({doc}, "expect window Penwickia - clipboard\nkey Down\ncommand 40116\ncommand 32776\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(PlainExchange(), Utf16("One\rTwo"));
  EXPECT_EQ(RtfExchange(), "");
  std::string paragraphs = Paragraphs(doc);
  EXPECT_EQ(paragraphs, "[Bold] plain\nOne\nTwoSecond\n") << paragraphs;
}

// Two paragraphs copied: CR LF between them on the clipboard, CR alone in the exchange file.
// Cut takes them out of the document; pasted back, the text is as it was.
TEST_F(QuillsetClipboard, TwoParagraphsReachTheClipboardWithCrLf) {
  std::string text = tmp_.Native("two.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - two\n" + Select(8) + "command 40114\ncommand 32776\n"
                        "expect window Warning\nanswer ok\nquit\n", &err),
            0)
      << err;
  EXPECT_TRUE(TakeClipboardText() == u"alpha\r\nbe");
  EXPECT_EQ(PlainExchange(), Utf16("alpha\rbe"));
  EXPECT_EQ(Bytes(text), "ta\n");
  ASSERT_EQ(Run({text}, "expect window Penwickia - two\ncommand 40116\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Bytes(text), "alpha\nbeta\n");
}

// An empty clipboard pastes the exchange files as they are.
TEST_F(QuillsetClipboard, AnEmptyClipboardPastesTheExchangeFiles) {
  std::string text = tmp_.Native("kept.txt");
  std::ofstream(text, std::ios::binary) << "word\n";
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - kept\n" + Select(4) + "command 40115\nquit\n", &err), 0) << err;
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  ASSERT_EQ(Run({text}, "expect window Penwickia - kept\ncommand 40116\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Bytes(text), "wordword\n");
  EXPECT_EQ(PlainExchange(), Utf16("word"));
}

}  // namespace
