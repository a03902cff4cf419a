// Taps on links in the program, headless on input scripts at 480x640: a link to a bookmark and
// a page reference move the caret to their target (a character typed after the tap and saved
// lands there, as LibreOffice reads the saved file); a mail link composes a mail to its
// recipient (the outbox holds it); a web link is followed without a question, and a link of
// another scheme only after the question "Open Link"; Enter where no link is splits the
// paragraph at the caret. The tapped points are the link texts'
// places on the first screen (the fixtures' and corpus documents' snapshots).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "word/doc/tests/SavedFileChecks.h"

namespace {

const std::string kSource = QRN_SOURCE_DIR;
const std::string kCorpus = kSource + "/../shared/corpus/document/";
// Every start asks first whether the program is to open Word documents and text files.
const std::string kDeclineAssociations = "answer cancel\nanswer cancel\n";

struct LinkCase {
  const char* document;  // a corpus document, or a fixture's path below the source folder
  const char* title;
  int x, y;              // a point on the link's text
  const char* after;     // the script's lines after the tap, before "type Z" and the save
  const char* expected;  // what LibreOffice's text of the saved file holds
  const char* shell;     // what the host's record says was handed to the shell
};

// The mail link of the view tests' fixture: one message to its recipient in the outbox.
TEST(QuillsetLinks, AMailLinkComposesAMailToItsRecipient) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string doc = tmp.Native("links.doc");
  std::filesystem::copy_file(kSource + "/word/layout/tests/data/links.doc", doc);
  std::string err;
  ASSERT_EQ(RunOnScript(tmp, QRN_QUILLSET, {doc},
                        kDeclineAssociations + "expect window Penwickia - links\ntap 190 71\nquit\n",
                        {"PENWICK_SCREEN=480x640"}, &err),
            0)
      << err;
  std::vector<std::filesystem::path> mails;
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator(tmp.Native("penwick/Outbox/Mail"), ignored)) {
    if (entry.path().extension() == ".eml") mails.push_back(entry.path());
  }
  ASSERT_EQ(mails.size(), 1u);
  const std::string mail = ReadWholeFile(mails[0].string());
  EXPECT_EQ(mail.rfind("To: someone@example.com\r\n", 0), 0u) << mail.substr(0, 300);
}

// A character typed after the tap goes where the tap left the caret: at the target of an
// internal link or page reference, in the link's text when the tap followed an address.
TEST(QuillsetLinks, TapsGoToTheTargetOrAskBeforeAnOtherScheme) {
  if (!std::filesystem::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  const LinkCase cases[] = {
      // "See below": the bookmark two paragraphs down.
      {"word/layout/tests/data/links.doc", "links", 110, 143, "", "ZHere the bookmark stands.", ""},
      // A page reference to the bookmark "destination".
      {"pageref.doc", "pageref", 10, 68, "", "Zdestination", ""},
      // A web address goes to the shell unasked: nothing stands in front of the document, and
      // the host's record holds the address.
      {"hyperlink.doc", "hyperlink", 300, 68, "", "HyperZlink text", "open http://testuri.org/\n"},
      // Another scheme: the question, declined, and agreed to (the shell has nothing for it).
      {"word/app/tests/data/program_link.doc", "program_link", 160, 71,
       "expect window Open Link\nanswer cancel\n", "the rZecorder", ""},
      {"word/app/tests/data/program_link.doc", "program_link", 160, 71,
       "expect window Open Link\nanswer ok\n", "the rZecorder", "open penwick-recorder://go\n"},
      // Enter where no link is starts a paragraph at the caret.
      {"word/layout/tests/data/links.doc", "links", 98, 180, "key Enter\n", "Some \nZtext between.", ""},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.document) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    const bool fixture = std::string(c.document).find('/') != std::string::npos;
    const std::string source = fixture ? kSource + "/" + c.document : kCorpus + c.document;
    if (!std::filesystem::exists(source)) {
      std::printf("skipping %s: the corpus is absent\n", c.document);
      continue;
    }
    TempFolder tmp;
    ASSERT_TRUE(tmp.Ok());
    const std::string doc = tmp.Native(std::string(c.title) + ".doc");
    std::filesystem::copy_file(source, doc);
    std::filesystem::permissions(doc, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    std::string err;
    ASSERT_EQ(RunOnScript(tmp, QRN_QUILLSET, {doc},
                          kDeclineAssociations + "expect window Penwickia - " + c.title + "\ntap " +
                              std::to_string(c.x) + " " + std::to_string(c.y) + "\n" + c.after +
                              "type Z\ncommand 32776\nquit\n",
                          {"PENWICK_SCREEN=480x640"}, &err),
              0)
        << err;
    const std::filesystem::path folder = tmp.Native("office");
    std::filesystem::create_directories(folder);
    word::doctest::ConvertSavedFiles({doc}, folder, {"txt:Text"});
    const std::string text = ReadWholeFile((folder / "saved0.txt").string());
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    // One Z: the tap typed nothing and the question took no key.
    EXPECT_EQ(text.find('Z'), text.rfind('Z')) << text;
    EXPECT_EQ(ReadWholeFile(tmp.Native("shell")), c.shell);
  }
}

}  // namespace
