// The word processor's commands and dialogs end to end, headless on input scripts: find and
// replace through the dialog and the find menu bar (a table of words and options, replace-all
// as one undo step, the question at the end of the text); bookmarks added, listed without the
// hidden ones, renamed, deleted and gone to; a link made; tables inserted at the dialog's
// bounds; each result saved and read back by LibreOffice and python-docx (tests/data/
// read_back.py) or as the text file's bytes.  Every dialog is snapshotted at the three screens.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "word/doc/tests/FileHelpers.h"

namespace {

const std::string kData = std::string(QRN_SOURCE_DIR) + "/word/app/tests/data/";
const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";
// Every start asks first whether the program is to open Word documents and text files.
const std::string kDeclineAssociations = "answer cancel\nanswer cancel\n";

using word::doctest::ReadFileBytes;
using word::doctest::RunCommand;

// The find dialog's controls at 480 x 640: the two option check boxes.
constexpr const char* kMatchCaseTap = "tap 27 224\n";
constexpr const char* kWholeWordsTap = "tap 27 260\n";
// The insert-table dialog's two edits at 480 x 640, and what replaces an edit's text.
constexpr const char* kColumnsEdit = "330 80";
constexpr const char* kRowsEdit = "330 120";
std::string SetEdit(const char* point, const std::string& text) {
  return std::string("tap ") + point + "\nkey End Shift+Home\ntype " + text + "\n";
}

class QuillsetCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }

  int Run(const std::string& path, const std::string& script, std::string* err,
          const std::string& screen = "480x640") {
    return RunOnScript(tmp_, QRN_QUILLSET, {path}, kDeclineAssociations + script,
                       {"PENWICK_SCREEN=" + screen, "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                       err);
  }
  std::string Copy(const std::string& source, const std::string& name) {
    std::string copy = tmp_.Native(name);
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }
  std::string Text(const std::string& name, const std::string& text) {
    std::string path = tmp_.Native(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The saved document's paragraphs, bookmarks, links and tables, a line each.
  static std::string ReadBack(const std::string& path) {
    return RunCommand("/usr/bin/python3 '" + kData + "read_back.py' '" + path + "' 2>&1");
  }

  TempFolder tmp_;
};

// Replace all through the dialog, for a table of words and options: the text file saved is the
// one a regular expression over the same text gives.  Both options together are both honoured.
TEST_F(QuillsetCommands, ReplaceAllFollowsTheOptionsAsARegularExpressionDoes) {
  const std::string original = "alpha beta Alpha\nalphabet alpha. ALPHA\n";
  struct Case {
    const char* find;
    bool match_case;
    bool whole_words;
  } cases[] = {
      {"alpha", false, false}, {"alpha", true, false}, {"alpha", false, true},
      {"alpha", true, true},   {"ALPHA", true, false}, {"bet", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find) + (c.match_case ? " case" : "") + (c.whole_words ? " words" : ""));
    std::string path = Text("words.txt", original);
    std::string pattern = c.whole_words ? std::string("\\b") + c.find + "\\b" : std::string(c.find);
    std::regex expression(pattern, c.match_case ? std::regex::ECMAScript : std::regex::icase);
    const std::string expected = std::regex_replace(original, expression, "X");
    const bool any = expected != original;
    std::string script = "expect window Penwickia - words\ncommand 45215\nexpect window Find\ntype " +
                         std::string(c.find) + "\nkey Tab\ntype X\n";
    if (c.match_case) script += kMatchCaseTap;
    if (c.whole_words) script += kWholeWordsTap;
    // The count, or "not found", in a box titled by the replace or the find command.
    script += std::string("command 45209\nexpect window ") + (any ? "Replace" : "Find") + "\nanswer ok\n";
    script += any ? "command 32776\nexpect window Warning\nanswer ok\n" : "";
    std::string err;
    ASSERT_EQ(Run(path, script + "quit\n", &err), 0) << err;
    EXPECT_EQ(ReadFileBytes(path), expected);
  }
}

// A replace-all is one undo step: one undo brings every replaced word back, one redo replaces
// them all again.
TEST_F(QuillsetCommands, ReplaceAllIsUndoneInOneStep) {
  std::string path = Text("undo.txt", "one two one\none three\n");
  std::string err;
  ASSERT_EQ(Run(path,
                "expect window Penwickia - undo\ncommand 45215\nexpect window Find\ntype one\nkey Tab\n"
                "type 1\ncommand 45209\nexpect window Replace\nanswer ok\ncommand 40112\ntype Z\n"
                "command 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "Zone two one\none three\n");
  path = Text("redo.txt", "one two one\n");
  ASSERT_EQ(Run(path,
                "expect window Penwickia - redo\ncommand 45215\nexpect window Find\ntype one\nkey Tab\n"
                "type 1\ncommand 45209\nexpect window Replace\nanswer ok\ncommand 40112\ncommand 40113\n"
                "command 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "1 two 1\n");
}

// Replace all from the find bar, begun at a selected match past the first: it replaces every
// match, those before where it began too, and says how many without asking to go on.
TEST_F(QuillsetCommands, ReplaceAllFromTheFindBarReplacesTheMatchesBeforeItsStart) {
  std::string path = Text("bar.txt", "alpha beta alpha\ngamma alpha\n");
  std::string err;
  ASSERT_EQ(Run(path,
                "expect window Penwickia - bar\ncommand 45215\nexpect window Find\ntype alpha\nkey Tab\n"
                "type X\ncommand 45211\ncommand 45205\ncommand 45210\nexpect window Replace\nanswer ok\n"
                "command 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "X beta X\ngamma X\n");
}

// Go to the end and to the start of the document; a zoom level chosen, and one beyond the
// list, which does nothing.
TEST_F(QuillsetCommands, GoToTheEndAndTheStartAndZoom) {
  std::string path = Text("go.txt", "alpha\nbeta\n");
  std::string err;
  ASSERT_EQ(Run(path,
                "expect window Penwickia - go\ncommand 45229\ntype X\ncommand 45192\ntype Y\n"
                "command 60002\ncommand 60099\ncommand 60001\ncommand 32776\nexpect window Warning\n"
                "answer ok\nquit\n",
                &err),
            0)
      << err;
  // The end lies behind the last line break, which the text file keeps as a paragraph.
  EXPECT_EQ(ReadFileBytes(path), "Yalpha\nbeta\nX");
}

// Find selects the match and shows the find menu bar, whose Next goes on; the search that
// finds nothing more says so and brings the main menu bar back (its left key is scroll mode,
// which the arrows then show).  Replace (from the menu) replaces the selected match.
TEST_F(QuillsetCommands, FindAndFindNextThroughTheFindMenuBar) {
  std::string path = Text("find.txt", "alpha beta\ngamma alpha\n");
  std::string err;
  ASSERT_EQ(Run(path,
                "expect window Penwickia - find\nkey Down\ncommand 45215\nexpect window Find\ntype alpha\n"
                "key Tab\ntype omega\ncommand 45211\ntype X\nsoftkey 1\ntype Y\nsoftkey 1\n"
                "expect window Find\nanswer ok\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "Y beta\ngamma X\n");
  // Replace: the first match found is selected, the replace command replaces it and finds the
  // next, which the second replaces.
  path = Text("find.txt", "alpha beta alpha\n");
  ASSERT_EQ(Run(path,
                "expect window Penwickia - find\ncommand 45215\nexpect window Find\ntype alpha\nkey Tab\n"
                "type omega\ncommand 45226\ncommand 45208\ncommand 45208\nexpect window Find\nanswer ok\n"
                "command 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "omega beta omega\n");
}

// Find or replace with an empty find text only beeps: the dialog stays (Cancel ends it and
// nothing changes).
TEST_F(QuillsetCommands, AnEmptyFindTextKeepsTheDialogOpen) {
  std::string path = Text("empty.txt", "alpha\n");
  std::string err;
  ASSERT_EQ(Run(path,
                "expect window Penwickia - empty\ncommand 45215\nexpect window Find\ncommand 45211\n"
                "command 45209\nexpect window Find\ncommand 45207\nexpect window Penwickia - empty\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(ReadFileBytes(path), "alpha\n");
}

// Bookmarks: one added over the visible bookmark's word; the list leaves the hidden one out,
// so the second entry is the added one (the model's index 2) and the rename reaches it; the
// hidden bookmark and the visible one stay as they were.  A delete takes one entry only.
TEST_F(QuillsetCommands, BookmarksAddedListedWithoutHiddenOnesRenamedAndDeleted) {
  std::string doc = Copy(kData + "commands.doc", "marks.doc");
  std::string err;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - marks\ncommand 50001\ncommand 40091\nexpect window Bookmark\n"
                "type added\ncommand 40005\ncommand 45228\nexpect window Bookmarks\nkey Down\n"
                "command 45232\nexpect window Bookmark\ntype renamed\ncommand 40005\n"
                "expect window Bookmarks\ncommand 45231\ncommand 32776\nquit\n",
                &err),
            0)
      << err;
  std::string read = ReadBack(doc);
  EXPECT_NE(read.find("B _Hidden First\n"), std::string::npos) << read;
  EXPECT_NE(read.find("B renamed third\n"), std::string::npos) << read;
  EXPECT_NE(read.find("B visible third\n"), std::string::npos) << read;
  EXPECT_EQ(read.find("B added"), std::string::npos) << read;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - marks\ncommand 45228\nexpect window Bookmarks\ncommand 45233\n"
                "command 45231\ncommand 32776\nquit\n",
                &err),
            0)
      << err;
  // The list's first entry went (both bookmarks span the same word, so either may be first);
  // the other one and the hidden one stay.
  read = ReadBack(doc);
  const bool renamed = read.find("B renamed third\n") != std::string::npos;
  const bool visible = read.find("B visible third\n") != std::string::npos;
  EXPECT_NE(renamed, visible) << read;
  EXPECT_NE(read.find("B _Hidden First\n"), std::string::npos) << read;
}

// A bookmark name that is not valid, or one that exists, asks first; a 39-character name only
// beeps.  Going to a bookmark selects its text: typing replaces it.
TEST_F(QuillsetCommands, BookmarkNamesAreCheckedAndGoToSelectsTheBookmark) {
  std::string doc = Copy(kData + "commands.doc", "names.doc");
  const std::string long_name(39, 'n');
  std::string err;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - names\ncommand 40091\nexpect window Bookmark\ntype 1bad\n"
                "command 40005\nexpect window Bookmark Name\nanswer ok\nkey End Shift+Home\ntype " +
                    long_name + "\ncommand 40005\nexpect window Bookmark\nkey End Shift+Home\n"
                    "type visible\ncommand 40005\nexpect window Replace Bookmark\nanswer no\n"
                    "command 40007\nexpect window Penwickia - names\ncommand 50001\ntype 3rd\n"
                    "command 32776\nquit\n",
                &err),
            0)
      << err;
  std::string read = ReadBack(doc);
  EXPECT_NE(read.find("P The 3rd paragraph.\n"), std::string::npos) << read;
  EXPECT_EQ(read.find("B 1bad"), std::string::npos) << read;
  EXPECT_EQ(read.find("B nnn"), std::string::npos) << read;
}

// A link over the bookmarked word: the dialog shows the word and "http://"; the address typed
// becomes the link's target, and the word its text.
TEST_F(QuillsetCommands, HyperlinkMadeOverTheSelection) {
  std::string doc = Copy(kData + "commands.doc", "link.doc");
  std::string err;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - link\ncommand 50001\ncommand 40092\nexpect window Hyperlink\n"
                "key Tab\ntype http://example.com/x\ncommand 40005\nexpect window Penwickia - link\n"
                "command 32776\nquit\n",
                &err),
            0)
      << err;
  std::string read = ReadBack(doc);
  EXPECT_NE(read.find("L http://example.com/x third\n"), std::string::npos) << read;
}

// An existing link edited again shows its address; Remove Link takes the link away and
// keeps the text.  An emptied address only beeps and the dialog stays.
TEST_F(QuillsetCommands, HyperlinkRemovedAndAnEmptyAddressRefused) {
  std::string doc = Copy(kData + "commands.doc", "unlink.doc");
  std::string err;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - unlink\ncommand 50001\ncommand 40092\nexpect window Hyperlink\n"
                "key Tab\ntype http://example.com/y\ncommand 40005\nexpect window Penwickia - unlink\n"
                "command 50001\ncommand 40092\nexpect window Hyperlink\nkey Tab\nkey Delete\n"
                "command 40005\nexpect window Hyperlink\ncommand 40111\n"
                "expect window Penwickia - unlink\ncommand 32776\nquit\n",
                &err),
            0)
      << err;
  std::string read = ReadBack(doc);
  EXPECT_EQ(read.find("L "), std::string::npos) << read;
  EXPECT_NE(read.find("P The third paragraph.\n"), std::string::npos) << read;
}

// The insert-table dialog's bounds: 63 x 2 asks first (No keeps the dialog), 64 columns and 0
// rows are refused before any question, 10 x 12 = 120 cells inserts without one, 63 x 1 too.
TEST_F(QuillsetCommands, InsertTableAtTheDialogsBounds) {
  struct Case {
    std::string steps;
    const char* table;
  } cases[] = {
      {SetEdit(kColumnsEdit, "63") + SetEdit(kRowsEdit, "2") +
           "command 40005\nexpect window Question\nanswer no\nexpect window Insert Table\n" +
           SetEdit(kColumnsEdit, "64") + "command 40005\nexpect window Table Size\nanswer ok\n" +
           SetEdit(kColumnsEdit, "0") + "command 40005\nexpect window Table Size\nanswer ok\n" +
           SetEdit(kColumnsEdit, "3") + SetEdit(kRowsEdit, "0") +
           "command 40005\nexpect window Table Size\nanswer ok\n" + SetEdit(kRowsEdit, "4") +
           "command 40005\n",
       "T 4 3\n"},
      {SetEdit(kColumnsEdit, "10") + SetEdit(kRowsEdit, "12") + "command 40005\n", "T 12 10\n"},
      {SetEdit(kColumnsEdit, "11") + SetEdit(kRowsEdit, "11") +
           "command 40005\nexpect window Question\nanswer yes\n",
       "T 11 11\n"},
      {SetEdit(kColumnsEdit, "63") + SetEdit(kRowsEdit, "1") + "command 40005\n", "T 1 63\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string doc = Copy(kData + "commands.doc", "table.doc");
    std::string err;
    ASSERT_EQ(Run(doc,
                  "expect window Penwickia - table\nkey Down\ncommand 40047\nexpect window Insert Table\n" +
                      c.steps + "expect window Penwickia - table\ncommand 32776\nquit\n",
                  &err),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find(c.table), std::string::npos) << read;
    EXPECT_NE(read.find("P Second paragraph.\n"), std::string::npos) << read;
  }
}

// The character format dialog over the bookmarked word: bold, italic, the next size (14) and
// underline (single) from their lists, and a text colour from the colour grid; the saved
// document has them on that word alone.
TEST_F(QuillsetCommands, CharacterFormatsReachTheSelectedWord) {
  std::string doc = Copy(kData + "commands.doc", "format.doc");
  std::string err;
  ASSERT_EQ(Run(doc,
                "expect window Penwickia - format\ncommand 50001\ncommand 40003\nexpect window Font\n"
                "tap 20 206\ntap 222 206\ntap 300 110\nkey Down\ntap 300 144\nkey Down\n"
                "command 1015\nexpect window Colour\nkey Right\ncommand 40005\nexpect window Font\n"
                "command 40005\nexpect window Penwickia - format\ncommand 32776\nquit\n",
                &err),
            0)
      << err;
  std::string read = ReadBack(doc);
  EXPECT_NE(read.find("R third bold italic underline=single size=14 colour=993300\n"), std::string::npos) << read;
  EXPECT_NE(read.find("R The \n"), std::string::npos) << read;
  EXPECT_NE(read.find("R  paragraph.\n"), std::string::npos) << read;
}

// The colour grid lays out as many swatches to a row as the screen takes (twelve at 480
// pixels, six at 240): Down goes to the swatch below, so Right then Down picks another colour
// at each screen.  Cancel in the grid changes nothing.
TEST_F(QuillsetCommands, ColourGridFollowsTheScreenWidth) {
  struct Case {
    const char* screen;
    const char* colour;
  } cases[] = {{"480x640", "0000FF"}, {"240x320", "333333"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    std::string doc = Copy(kData + "commands.doc", "colour.doc");
    std::string err;
    ASSERT_EQ(Run(doc,
                  "expect window Penwickia - colour\ncommand 50001\ncommand 40003\nexpect window Font\n"
                  "command 1015\nexpect window Colour\nkey Left Up\nkey Down\ncommand 40007\n"
                  "expect window Font\ncommand 1015\nexpect window Colour\nkey Right Down\n"
                  "command 40005\nexpect window Font\ncommand 40005\nexpect window Penwickia - colour\n"
                  "command 32776\nquit\n",
                  &err, c.screen),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find(std::string("R third colour=") + c.colour + "\n"), std::string::npos) << read;
  }
}

// The size list holds 10.5 points two steps above 12 at a point locale and a comma one alike
// (its label is "10.5" or "10,5"); picking it sets 21 half-points.
TEST_F(QuillsetCommands, SizeListsTheHalfPointAtEachLocale) {
  for (const char* language : {"0409", "0407"}) {
    SCOPED_TRACE(language);
    std::string doc = Copy(kData + "commands.doc", "size.doc");
    std::string err;
    ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {doc},
                          kDeclineAssociations +
                              "expect window Penwickia - size\ncommand 50001\ncommand 40003\n"
                              "expect window Font\ntap 300 110\nkey Up Up\ncommand 40005\n"
                              "expect window Penwickia - size\ncommand 32776\nquit\n",
                          {"PENWICK_SCREEN=480x640", std::string("PENWICK_LANGUAGE=") + language}, &err),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find("R third size=10.5\n"), std::string::npos) << read;
  }
}

// The paragraph format dialog over the third paragraph, at an inch locale and a metric one:
// each list's next entry (centred; the first indent step; 6 points before; 1.5 lines), then a
// first-line indent of the locale's default step and exact line spacing of 12 points.  The
// saved document has them on that paragraph alone.
TEST_F(QuillsetCommands, ParagraphFormatsReachTheSelectedParagraph) {
  // The lists at 480 x 640: alignment, left indent, special, before, lines.
  const std::string next = "key Down\n";
  struct Case {
    const char* language;
    std::string steps;
    const char* expected;
  } cases[] = {
      {"0409", "tap 300 72\n" + next + "tap 300 108\n" + next + "tap 300 252\n" + next + "tap 300 324\n" + next,
       "F The third paragraph. align=center left=360 before=120 line=1.5\n"},
      {"0407", "tap 300 108\n" + next + "tap 300 180\n" + next + "tap 300 324\nkey Down Down Down Down\n",
       "F The third paragraph. align=left left=283 first=709 line=240/exactly\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string doc = Copy(kData + "commands.doc", "para.doc");
    std::string err;
    ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {doc},
                          kDeclineAssociations +
                              "expect window Penwickia - para\ncommand 50001\ncommand 40012\n"
                              "expect window Paragraph\n" + c.steps +
                              "command 40005\nexpect window Penwickia - para\ncommand 32776\nquit\n",
                          {"PENWICK_SCREEN=480x640", std::string("PENWICK_LANGUAGE=") + c.language}, &err),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find(c.expected), std::string::npos) << read;
    EXPECT_NE(read.find("F Second paragraph. align=left\n"), std::string::npos) << read;
  }
}

// The bullets and numbering dialog over the second and third paragraphs, saved and read back:
// LibreOffice's text export shows the bullet or the numbers; python-docx the level's number
// format and text and which paragraphs share a list.  A document list chosen for the third
// paragraph continues the second's numbers when "Continue the list" is tapped, else starts
// again at 1; the none cell takes the list away; a type's last cell is kept while another type
// is looked at; a package gets its lists in its numbering part.
TEST_F(QuillsetCommands, BulletsAndNumbersReachTheSelectedParagraphs) {
  // At 480 x 640: the dialog opens on the type list; Tab goes to the gallery.
  const std::string open = "command 40094\nexpect window Bullets and Numbering\n";
  const std::string ok = "command 40005\n";
  const std::string numbered = open + "key Tab\nkey Down\n" + ok;
  const std::string document_list = open + "key Down Down\nkey Tab\nkey Down\n";
  constexpr const char* kContinueTap = "tap 27 347\n";
  struct Case {
    const char* name;
    const char* kind;
    std::string steps;  // from the third paragraph's word selected
    const char* text;   // LibreOffice's text export
    std::vector<std::string> lists;
  } cases[] = {
      {"bullets", "doc", open + "key Up\nkey Tab\nkey Down\n" + ok,
       "First paragraph here.\nSecond paragraph.\n    \xE2\x80\xA2 The third paragraph.\n",
       {"N The third paragraph. bullet \xC2\xB7 list=1"}},
      {"continued", "doc", "key Up\n" + numbered + "key Down\n" + document_list + kContinueTap + ok,
       "First paragraph here.\n    1. Second paragraph.\n    2. The third paragraph.\n",
       {"N Second paragraph. decimal %1. list=1", "N The third paragraph. decimal %1. list=1"}},
      {"restarted", "doc", "key Up\n" + numbered + "key Down\n" + document_list + ok,
       "First paragraph here.\n    1. Second paragraph.\n    1. The third paragraph.\n",
       {"N Second paragraph. decimal %1. list=1", "N The third paragraph. decimal %1. list=2"}},
      {"removed", "doc", numbered + open + "key Tab\nkey Home\n" + ok,
       "First paragraph here.\nSecond paragraph.\nThe third paragraph.\n", {}},
      {"kept", "doc", open + "key Tab\nkey Down Down\nkey Shift+Tab\nkey Up\nkey Down\nkey Tab\n" + ok,
       "First paragraph here.\nSecond paragraph.\n    1) The third paragraph.\n",
       {"N The third paragraph. decimal %1) list=1"}},
      // Reopened over each list paragraph, OK keeps it: the radios start on "Restart numbering"
      // where its list starts and on "Continue the list" where it continues one.
      {"defaults", "doc",
       "key Up\nkey Up\n" + numbered + "key Down\n" + document_list + kContinueTap + ok + "key Down\n" +
           document_list + ok + open + ok + "key Up\n" + open + ok,
       "    1. First paragraph here.\n    2. Second paragraph.\n    1. The third paragraph.\n",
       {"N First paragraph here. decimal %1. list=1", "N Second paragraph. decimal %1. list=1",
        "N The third paragraph. decimal %1. list=2"}},
      {"package", "docx", "key Up\n" + numbered + "key Down\n" + document_list + kContinueTap + ok,
       "First paragraph here.\n    1. Second paragraph.\n    2. The third paragraph.\n",
       {"N Second paragraph. decimal %1. list=1", "N The third paragraph. decimal %1. list=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + "." + c.kind;
    std::string doc = Copy(kData + "commands." + c.kind, name);
    const std::string window = std::string("expect window Penwickia - ") + c.name + "\n";
    std::string err;
    ASSERT_EQ(Run(doc, window + "command 50001\n" + c.steps + window + "command 32776\nquit\n", &err), 0) << err;
    const std::string folder = tmp_.Native(std::string("text-") + c.name);
    RunCommand("soffice -env:UserInstallation=file://" + folder + "/profile --headless --convert-to "
               "txt:Text --outdir '" + folder + "' '" + doc + "' >/dev/null 2>&1");
    std::string text = ReadFileBytes(folder + "/" + c.name + ".txt");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    EXPECT_EQ(text, c.text);
    const std::string read = ReadBack(doc);
    std::vector<std::string> lists;
    std::istringstream lines(read);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("N ", 0) == 0) lists.push_back(line);
    }
    EXPECT_EQ(lists, c.lists) << read;
  }
}

// The input method's composition typed into the document: each new composition string replaces
// the last (saved while composing, the file holds the latest one), the end hands the result over
// as characters, and opening the main menu ends a composition with the text it has.
TEST_F(QuillsetCommands, CompositionsAreTypedAndTheMenuEndsOne) {
  const std::string start = "expect window Penwickia - composed\ncommand 50001\nkey Right\n"
                            "compose start\ncompose text h\ncompose text hel\ncompose text hello\n";
  struct Case {
    const char* what;
    std::string rest;
    const char* paragraph;
  } cases[] = {
      {"saved while composing", "command 32776\nexpect window Penwickia - composed\ncompose end hello\n",
       "P The thirdhello paragraph.\n"},
      {"ended, then ended by the menu",
       "compose end hello\ntype !\ncompose start\ncompose text wor\nsoftkey 2\nkey Back\n"
       "expect window Penwickia - composed\ntype ?\ncommand 32776\nexpect window Penwickia - composed\n",
       "P The thirdhello!wor? paragraph.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own: the first case's session is kept at its exit.
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string doc = folder.Native("composed.doc");
    std::filesystem::copy_file(kData + "commands.doc", doc);
    std::string err;
    ASSERT_EQ(RunOnScript(folder, QRN_QUILLSET, {doc}, kDeclineAssociations + start + c.rest + "quit\n",
                          {"PENWICK_SCREEN=480x640"}, &err),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find(c.paragraph), std::string::npos) << read;
  }
}

// Home and End take the caret to the start and end of its line, of the document with Ctrl, also
// in scroll mode, and extending the selection in select mode: what is typed there lands there.
TEST_F(QuillsetCommands, HomeAndEndMoveTheCaretAlongItsLine) {
  struct Case {
    const char* keys;
    const char* paragraph;
  } cases[] = {
      {"key End", "P The third paragraph.X\n"},
      {"key Home", "P XThe third paragraph.\n"},
      {"key Up\nkey End", "P Second paragraph.X\n"},
      {"key Ctrl+Home", "P XFirst paragraph here.\n"},
      {"key Up Up\nkey Ctrl+End", "P The third paragraph.X\n"},
      {"softkey 1\nkey End\nsoftkey 1", "P The third paragraph.X\n"},
      {"key Left\ncommand 32780\nkey End", "P The X\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string doc = Copy(kData + "commands.doc", "ends.doc");
    std::string err;
    ASSERT_EQ(Run(doc, std::string("expect window Penwickia - ends\ncommand 50001\n") + c.keys +
                           "\ntype X\ncommand 32776\nexpect window Penwickia - ends\nquit\n",
                  &err),
              0)
        << err;
    std::string read = ReadBack(doc);
    EXPECT_NE(read.find(c.paragraph), std::string::npos) << read;
  }
}

// Every dialog opened from its command at the three screens, snapshotted (for a person to
// look at: tests/data holds none); each ends by its Cancel or OK and the document is unchanged.
TEST_F(QuillsetCommands, EveryDialogOpensAtEachScreen) {
  const std::string corpus = kCorpus + "document/Bug47958.doc";
  const bool have_corpus = std::filesystem::exists(corpus);
  const std::string source = have_corpus ? corpus : kData + "commands.doc";
  struct Dialog {
    const char* name;
    const char* open;
    const char* title;
    const char* close;
  } dialogs[] = {
      {"find", "command 45215", "Find", "command 45207"},
      {"wordcount", "command 40045", "Word Count", "command 40005"},
      {"bookmark", "command 40091", "Bookmark", "command 40007"},
      {"bookmarks", "command 45228", "Bookmarks", "command 40007"},
      {"hyperlink", "command 40092", "Hyperlink", "command 40007"},
      {"table", "command 40047", "Insert Table", "command 40007"},
      {"font", "command 40003", "Font", "command 40007"},
      {"paragraph", "command 40012", "Paragraph", "command 40007"},
      {"bullets", "command 40094", "Bullets and Numbering", "command 40007"},
  };
  for (const char* screen : {"240x320", "320x240", "480x640"}) {
    std::string doc = Copy(source, "shown.doc");
    const std::string before = ReadFileBytes(doc);
    std::string script = "expect window Penwickia - shown\n";
    for (const Dialog& d : dialogs) {
      script += std::string(d.open) + "\nexpect window " + d.title + "\nsnapshot " +
                tmp_.Native(std::string(d.name) + "-" + screen + ".png") + "\n" + d.close +
                "\nexpect window Penwickia - shown\n";
    }
    std::string err;
    ASSERT_EQ(Run(doc, script + "command 32776\nquit\n", &err, screen), 0) << screen << err;
    EXPECT_EQ(ReadFileBytes(doc), before) << screen;
    for (const Dialog& d : dialogs) {
      EXPECT_TRUE(std::filesystem::exists(tmp_.Native(std::string(d.name) + "-" + screen + ".png")));
    }
  }
  if (!have_corpus) GTEST_SKIP() << "the corpus is absent: the dialogs were shown over the small fixture";
}

}  // namespace
