// Edits through IModel saved with IModel::Save: typing in the body, a footnote and a header,
// deletions across paragraphs and cells.  antiword and LibreOffice (its text, and the parts of
// its .docx) find every edit; python3-olefile finds every other stream and storage as it was;
// the model reopens the file to the same answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/doc/tests/TextOracles.h"

namespace word {
namespace {

using doctest::CopyIn;
using doctest::CorpusDocument;
using doctest::LoadedModel;
using doctest::Quote;
using doctest::Shell;
using edittest::EditedStories;
using edittest::Select;
using edittest::Snapshot;
using edittest::TakeSnapshot;
using edittest::Type;

// One edit of a saved file: a selection in a story and the text typed over it (empty: deleted);
// found: what the saved file shows around it, as UTF-8.
struct SavedEdit {
  uint32_t story;
  uint32_t from;
  uint32_t to;
  std::u16string text;
  std::string found;
};

// The edits of a document, from its stories' text.
struct SaveCase {
  const char* file;
  std::vector<SavedEdit> (*edits)(const edittest::Stories& stories);
};

uint32_t FindMark(const std::u16string& text, char16_t mark, uint32_t from) {
  const size_t at = text.find(mark, from);
  return at == std::u16string::npos ? 0 : static_cast<uint32_t>(at);
}

// What a deletion of [from, to) leaves joined: the characters on both sides.
std::string Joined(const std::u16string& text, uint32_t from, uint32_t to, uint32_t n) {
  return doctest::oracles::ToUtf8(text.substr(from - n, n) + text.substr(to, n));
}

const SaveCase kCases[] = {
    {"SampleDoc.doc",
     [](const edittest::Stories& s) {
       // A deletion joining the first two paragraphs of some length, then a word at the start.
       const uint32_t mark = FindMark(s[0], 13, 40);
       return std::vector<SavedEdit>{
           {0, mark - 3, mark + 4, u"", Joined(s[0], mark - 3, mark + 4, 3)},
           {0, 0, 0, u"Quillwort ", "Quillwort"}};
     }},
    {"simple-table.doc",
     [](const edittest::Stories& s) {
       // From inside the first cell to inside the second: both keep their marks.
       const uint32_t c1 = FindMark(s[0], 7, 0);
       const uint32_t c2 = FindMark(s[0], 7, c1 + 1);
       return std::vector<SavedEdit>{{0, c1 - 2, c2 - 1, u"", "Cell 1 |2 |"},
                                     {0, 0, 0, u"Penwickia ", "Penwickia"}};
     }},
    {"parentinvguid.doc",
     [](const edittest::Stories&) {
       return std::vector<SavedEdit>{{1, 3, 3, u" Quillwort ", "Quillwort"},
                                     {0, 0, 0, u"Penwickia ", "Penwickia"}};
     }},
    {"ThreeColHeadFoot.doc",
     [](const edittest::Stories& s) {
       const uint32_t at = static_cast<uint32_t>(s[2].find(u"Mid header"));
       return std::vector<SavedEdit>{{2, at, at, u"Penwickia ", "Penwickia Mid header"},
                                     {0, 0, 0, u"Quillwort ", "Quillwort"}};
     }},
};

// The text of every part of a .docx (document, notes, headers), tags taken out, a paragraph's
// end shown as " " and a cell's as "|".
std::string DocxText(const std::filesystem::path& docx) {
  return Shell(
      "/usr/bin/python3 -c \"import re,sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "for n in z.namelist():\n"
      "  if n.startswith('word/') and n.endswith('.xml'):\n"
      "    x=z.read(n).decode('utf-8')\n"
      "    x=x.replace('</w:p>',' ').replace('</w:tc>','|')\n"
      "    print(re.sub(r'<[^>]+>','',x))\" " +
      Quote(docx) + " 2>&1");
}

TEST(EditSaveTest, EditsThroughTheModelReachTheSavedFile) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) {
    GTEST_SKIP() << "the corpus is not there";
  }
  if (Shell("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  testsupport::TempFolder out("doceditsave");
  std::vector<std::filesystem::path> saved;
  for (const SaveCase& c : kCases) {
    SCOPED_TRACE(c.file);
    const auto folder = out.path() / c.file;
    std::filesystem::create_directories(folder);
    const auto original = CopyIn(CorpusDocument(c.file), folder, "original.doc");
    const auto path = CopyIn(CorpusDocument(c.file), folder, "doc.doc");
    Snapshot edited;
    std::string table;
    {
      LoadedModel loaded(path);
      ASSERT_EQ(kOk, loaded.result);
      IModel* m = loaded.model.get();
      table = loaded.model->GetTableSelector() ? "1Table" : "0Table";
      for (const SavedEdit& e : c.edits(EditedStories(m))) {
        ASSERT_EQ(kOk, Select(m, e.story, {{e.from, e.to}}));
        ASSERT_EQ(kOk, Type(m, e.text));
      }
      edited = TakeSnapshot(m, 1500);
      ASSERT_EQ(kOk, m->Save(0, 0));
    }
    doctest::ExpectOnlyDocumentStreamsChanged(doctest::CompareStreams(original, path), table,
                                              c.file);
    // Reopened, the model answers as it did before the save.
    {
      LoadedModel reopened(path);
      ASSERT_EQ(kOk, reopened.result);
      Snapshot again = TakeSnapshot(reopened.model.get(), 1500);
      again.selection = edited.selection;
      again.selection_story = edited.selection_story;
      EXPECT_EQ("", edittest::Difference(edited, again));
    }
    const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
    for (const SavedEdit& e : c.edits(edited.texts)) {
      if (e.story == 0 && !e.text.empty()) {
        EXPECT_NE(std::string::npos, words.find(e.found)) << "antiword: " << words.substr(0, 300);
      }
    }
    saved.push_back(path);
  }
  // LibreOffice: every part of its .docx.
  doctest::ConvertSavedFiles(saved, out.path(), {"docx"});
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(kCases[i].file);
    const std::string text = DocxText(out.path() / ("saved" + std::to_string(i) + ".docx"));
    LoadedModel original(CorpusDocument(kCases[i].file));
    ASSERT_EQ(kOk, original.result);
    for (const SavedEdit& e : kCases[i].edits(EditedStories(original.model.get()))) {
      EXPECT_NE(std::string::npos, text.find(e.found))
          << "LibreOffice's .docx lacks \"" << e.found << "\": " << text.substr(0, 400);
    }
  }
}

// Text typed on and on in one action outgrows the region of the stream it is appended to, and
// property pages are taken after that region: the text that goes on in the next region must
// read back as typed (not as the page's bytes), undo and redo whole, and be saved.
TEST(EditSaveTest, TypingOnAcrossAppendRegionsKeepsTheText) {
  testsupport::TempFolder out("doctypeon");
  const auto path = CopyIn(doctest::FixturePath("commands.doc"), out.path(), "doc.doc");
  std::u16string typed;
  for (int i = 0; typed.size() < 1400; ++i) {
    typed += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" ";
    if (i % 37 == 36) typed += u"\r";
  }
  const std::u16string whole = u"One call types this on and on: " + typed;
  std::u16string expected;
  Snapshot edited;
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    IModel* m = loaded.model.get();
    const Snapshot before = TakeSnapshot(m, 3000);
    const std::u16string text = EditedStories(m)[0];
    const uint32_t at = 0;
    ASSERT_EQ(kOk, Select(m, 0, {{at, at}}));
    // Key by key: one typing action of many insertions.
    for (char16_t c : typed) ASSERT_EQ(kOk, Type(m, std::u16string(1, c)));
    expected = text;
    expected.insert(at, typed);
    ASSERT_TRUE(EditedStories(m)[0] == expected);
    // Typing is undone in steps; every step back gives the original, every step again the text.
    int steps = 0;
    while (steps < 400 && EditedStories(m)[0] != text) {
      ASSERT_EQ(kOk, m->Undo());
      ++steps;
    }
    EXPECT_EQ("", edittest::Difference(before, TakeSnapshot(m, 3000)));
    for (int i = 0; i < steps; ++i) ASSERT_EQ(kOk, m->Redo());
    ASSERT_TRUE(EditedStories(m)[0] == expected);
    // One insertion of many regions' worth of text.
    ASSERT_EQ(kOk, Select(m, 0, {{at, at}}));
    ASSERT_EQ(kOk, Type(m, whole));
    expected.insert(at, whole);
    ASSERT_TRUE(EditedStories(m)[0] == expected);
    ASSERT_EQ(kOk, m->Undo());
    ASSERT_EQ(kOk, m->Redo());
    ASSERT_TRUE(EditedStories(m)[0] == expected);
    edited = TakeSnapshot(m, 3000);
    ASSERT_EQ(kOk, m->Save(0, 0));
  }
  {
    LoadedModel reopened(path);
    ASSERT_EQ(kOk, reopened.result);
    EXPECT_TRUE(EditedStories(reopened.model.get())[0] == expected);
    Snapshot again = TakeSnapshot(reopened.model.get(), 3000);
    again.selection = edited.selection;
    again.selection_story = edited.selection_story;
    EXPECT_EQ("", edittest::Difference(edited, again));
  }
  if (Shell("command -v antiword").empty()) GTEST_SKIP() << "antiword is not installed";
  const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
  std::string tail;
  for (char16_t c : typed.substr(typed.size() - 200)) tail.push_back(c == u'\r' ? '\n' : static_cast<char>(c));
  std::string one_line = tail.substr(tail.rfind('\n') + 1);
  EXPECT_NE(std::string::npos, words.find("One call types this on and on: word")) << words.substr(0, 300);
  EXPECT_NE(std::string::npos, words.find(one_line.substr(0, one_line.size() - 1))) << one_line;
}

// Keys typed into a cell and into paragraphs, then saved: every paragraph run that ends inside
// text ends behind a paragraph or cell mark (papx_run_ends.py, after MS-DOC's paragraph
// boundaries), so that the typed text stays in its paragraph or cell for wvText and
// LibreOffice, which find paragraphs by those runs, and for the model reopening the file.
TEST(EditSaveTest, TypedTextEndsNoParagraphRun) {
  struct Case {
    const char* what;
    const char* file;
    // Where keys go, in order: before the first place of this text, and the keys.
    std::vector<std::pair<std::u16string, std::u16string>> edits;
    std::vector<std::string> lines;  // whole paragraphs as wvText and LibreOffice print them
  };
  const Case cases[] = {
      {"a word at the start of the first cell", "simple-table.doc", {{u"Cell 1,1", u"Penwickia "}},
       {"Penwickia Cell 1,1"}},
      {"a word at the end of the first cell", "simple-table.doc", {{u"\x07", u" Penwickia"}},
       {"Cell 1,1 Penwickia"}},
      {"words in two cells and a paragraph", "simple-table.doc",
       {{u"Cell 2,2", u"Quill "}, {u"below the", u"well "}, {u"Cell 1,1", u"Penwickia "}},
       {"Penwickia Cell 1,1", "Quill Cell 2,2", "This text is well below the table."}},
      {"a word inside a paragraph", "SampleDoc.doc", {{u"test document", u"Penwickia "}},
       {"I am a Penwickia test document"}},
      {"a paragraph mark between typed letters", "SampleDoc.doc",
       {{u"test document", u"Pen\rwickia "}}, {"I am a Pen", "wickia test document"}},
  };
  if (!std::filesystem::exists(CorpusDocument("simple-table.doc"))) {
    GTEST_SKIP() << "the corpus is not there";
  }
  testsupport::TempFolder out("doctypedruns");
  std::vector<std::filesystem::path> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = out.path() / std::to_string(saved.size());
    std::filesystem::create_directories(folder);
    const auto path = CopyIn(CorpusDocument(c.file), folder, "doc.doc");
    std::u16string expected;
    {
      LoadedModel loaded(path);
      ASSERT_EQ(kOk, loaded.result);
      IModel* m = loaded.model.get();
      expected = EditedStories(m)[0];
      for (const auto& [before, keys] : c.edits) {
        const size_t at = expected.find(before);
        ASSERT_NE(std::u16string::npos, at);
        ASSERT_EQ(kOk, Select(m, 0, {{static_cast<uint32_t>(at), static_cast<uint32_t>(at)}}));
        for (char16_t key : keys) ASSERT_EQ(kOk, Type(m, std::u16string(1, key)));
        expected.insert(at, keys);
        ASSERT_TRUE(EditedStories(m)[0] == expected);
      }
      ASSERT_EQ(kOk, m->Save(0, 0));
    }
    {
      LoadedModel reopened(path);
      ASSERT_EQ(kOk, reopened.result);
      EXPECT_TRUE(EditedStories(reopened.model.get())[0] == expected);
    }
    const std::string ends = Shell(doctest::Script("papx_run_ends.py") + " " + Quote(path) + " 2>&1");
    EXPECT_EQ(0u, ends.rfind("runs ", 0)) << ends;
    EXPECT_EQ(std::string::npos, ends.find("\nend ")) << ends;
    if (!Shell("command -v wvText").empty()) {
      const auto text = folder / "wv.txt";
      Shell("wvText " + Quote(path) + " " + Quote(text) + " >/dev/null 2>&1");
      // wvText keeps each paragraph's mark (13, or 7 in a cell) before the line's end.
      const std::string printed = "\n" + Shell("tr -d '\\r\\a' < " + Quote(text)) + "\n";
      for (const std::string& line : c.lines) {
        EXPECT_NE(std::string::npos, printed.find("\n" + line + "\n")) << "wvText: " << printed;
      }
    }
    saved.push_back(path);
  }
  if (Shell("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  doctest::ConvertSavedFiles(saved, out.path(), {"txt:Text"});
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string printed =
        "\n" + Shell("sed '1s/^\\xEF\\xBB\\xBF//' " + Quote(out.path() / ("saved" + std::to_string(i) + ".txt"))) +
        "\n";
    for (const std::string& line : cases[i].lines) {
      EXPECT_NE(std::string::npos, printed.find("\n" + line + "\n")) << "LibreOffice: " << printed;
    }
  }
}

// Every run boundary of a property table's pages and bin table, in order: each run holds bytes
// and the boundaries rise.
std::string RunsRise(DPx* table) {
  uint32_t last = 0;
  for (uint32_t i = 0; i < table->GetEntryCount(); ++i) {
    uint32_t pn = 0;
    if (table->ReadBinEntry(i, nullptr, nullptr, &pn) != kOk || table->LoadPage(pn) != kOk) {
      return "entry " + std::to_string(i) + " unreadable";
    }
    for (uint32_t r = 0; r < table->GetRunCount(); ++r) {
      uint32_t start = 0, end = 0, length = 0;
      uint8_t properties[512];
      if (table->GetRun(r, &start, &end, &length, properties) != kOk) return "run unreadable";
      if (end <= start || (i + r != 0 && start < last)) {
        return "run [" + std::to_string(start) + ", " + std::to_string(end) + ") after " +
               std::to_string(last);
      }
      last = end;
    }
  }
  return "";
}

// Keys typed and backspaced over in one action: a character taken back gives its bytes back
// (the next one typed takes its place) and its runs end before it again, so no property run is
// left empty; backspacing on past the typed text deletes the document's own characters, whose
// bytes are never taken.  Undo gives the original, redo the edit, and the saved file reads as
// typed in the model and in antiword.
TEST(EditSaveTest, BackspacedKeysGiveTheirBytesBack) {
  struct Case {
    const char* what;
    std::vector<std::u16string> keys;  // empty: a backspace
    // Byte places the typing used: the last character typed lies in the last of them.  A
    // mark typed is an action of its own, which later backspacing does not take back.
    uint32_t places;
  };
  const Case cases[] = {
      {"two of three backspaced, two typed", {u"a", u"b", u"c", u"", u"", u"d", u"e"}, 3},
      {"the only one backspaced, one typed", {u"a", u"", u"b"}, 1},
      {"a typed mark backspaced", {u"a", u"\r", u"b", u"", u"", u"c"}, 3},
      {"on into the document's text", {u"a", u"b", u"", u"", u"", u"x", u"y"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder out("docbackspace");
    const auto path = CopyIn(doctest::FixturePath("commands.doc"), out.path(), "doc.doc");
    std::u16string expected;
    {
      LoadedModel loaded(path);
      ASSERT_EQ(kOk, loaded.result);
      DWordModel* m = loaded.model.get();
      const std::u16string text = EditedStories(m)[0];
      const size_t found = text.find(u"Plain text");
      ASSERT_NE(std::u16string::npos, found);
      uint32_t caret = static_cast<uint32_t>(found) + 6;
      ASSERT_EQ(kOk, Select(m, 0, {{caret, caret}}));
      const Snapshot before = TakeSnapshot(m, 3000);
      expected = text;
      uint32_t fc0 = 0;
      for (const std::u16string& key : c.keys) {
        ASSERT_EQ(kOk, Type(m, key));
        if (key.empty()) {
          expected.erase(--caret, 1);
        } else {
          expected.insert(caret++, key);
          if (fc0 == 0) {
            ASSERT_EQ(kOk, m->GetPieceTable()->CpToFc(caret - 1, &fc0));
          }
        }
      }
      ASSERT_TRUE(EditedStories(m)[0] == expected);
      uint32_t fc = 0;
      ASSERT_EQ(kOk, m->GetPieceTable()->CpToFc(caret - 1, &fc));
      EXPECT_EQ(fc0 + 2 * (c.places - 1), fc);
      EXPECT_EQ("", RunsRise(m->GetChpx()));
      EXPECT_EQ("", RunsRise(m->GetPapx()));
      const Snapshot edited = TakeSnapshot(m, 3000);
      int steps = 0;
      while (steps < 20 && EditedStories(m)[0] != text) {
        ASSERT_EQ(kOk, m->Undo());
        ++steps;
      }
      // (The selection undo gives back is the deleted text's, as the edit tests check.)
      Snapshot undone = TakeSnapshot(m, 3000);
      undone.selection = before.selection;
      EXPECT_EQ("", edittest::Difference(before, undone));
      for (int i = 0; i < steps; ++i) ASSERT_EQ(kOk, m->Redo());
      EXPECT_EQ("", edittest::Difference(edited, TakeSnapshot(m, 3000)));
      ASSERT_EQ(kOk, m->Save(0, 0));
    }
    LoadedModel reopened(path);
    ASSERT_EQ(kOk, reopened.result);
    EXPECT_TRUE(EditedStories(reopened.model.get())[0] == expected);
    EXPECT_EQ("", RunsRise(reopened.model->GetChpx()));
    EXPECT_EQ("", RunsRise(reopened.model->GetPapx()));
    if (Shell("command -v antiword").empty()) continue;
    const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
    std::string line;
    for (char16_t ch : expected.substr(0, expected.find(u"before.") + 7)) {
      line.push_back(ch == u'\r' ? '\n' : static_cast<char>(ch));
    }
    EXPECT_NE(std::string::npos, words.find(line.substr(line.rfind('\n') + 1))) << words;
  }
}

// Keys typed on into the next append region and backspaced over again in the same action:
// the next region lies after property pages that the earlier actions took, so the text there
// has a piece of its own, which the backspace removes; undo and redo take the action back and
// make it again (undo failed, finding no such piece).
TEST(EditSaveTest, BackspacingOverTextTypedIntoTheNextRegionUndoes) {
  for (const uint32_t backspaces : {1u, 3u}) {
    SCOPED_TRACE(backspaces);
    LoadedModel loaded(doctest::FixturePath("commands.doc"));
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    ASSERT_EQ(kOk, Select(m, 0, {{0, 0}}));
    const Snapshot before = TakeSnapshot(m, 3000);
    std::u16string expected = EditedStories(m)[0];
    const std::u16string run = u"A longer run of typed words.";
    uint32_t caret = 0;
    for (int i = 0; i < 9; ++i) {
      ASSERT_EQ(kOk, Type(m, run));
      expected.insert(caret, run);
      caret += static_cast<uint32_t>(run.size());
    }
    const uint32_t region = m->GetTextObject()->GetRegionStart();
    while (m->GetTextObject()->GetRegionStart() == region && caret < 2000) {
      ASSERT_EQ(kOk, Type(m, u"k"));
      expected.insert(caret++, u"k");
    }
    for (uint32_t i = 0; i < backspaces; ++i) {
      ASSERT_EQ(kOk, Type(m, u""));
      expected.erase(--caret, 1);
    }
    ASSERT_TRUE(EditedStories(m)[0] == expected);
    const Snapshot edited = TakeSnapshot(m, 3000);
    int steps = 0;
    while (steps < 20 && EditedStories(m)[0] != before.texts[0]) {
      ASSERT_EQ(kOk, m->Undo()) << steps;
      ++steps;
    }
    EXPECT_EQ("", edittest::Difference(before, TakeSnapshot(m, 3000)));
    for (int i = 0; i < steps; ++i) ASSERT_EQ(kOk, m->Redo()) << i;
    EXPECT_EQ("", edittest::Difference(edited, TakeSnapshot(m, 3000)));
  }
}

}  // namespace
}  // namespace word

namespace word {
namespace {

// Documents whose streams are small enough for the compound file's mini stream, edited and
// saved: the saved file is a whole number of 512-byte sectors (antiword refuses one that ends
// inside a sector as not a Word document) and antiword reads the edits.  Words and paragraph
// marks typed here and there grow the table stream past the mini stream's last sector, so
// that the save adds one at the file's end.
TEST(EditSaveTest, SmallStreamDocumentsSaveWholeSectors) {
  struct Case {
    const char* fixture;
    int places;  // where a word and a paragraph mark are typed, spread over the main text
  };
  const Case cases[] = {
      {"bounded_style_loop.doc", 1},  {"bounded_style_loop.doc", 12},
      {"notes_fixture.doc", 1},       {"notes_fixture.doc", 8},
      {"notes_fixture.doc", 16},      {"notes_fixture.doc", 30},
  };
  const bool have_antiword = !Shell("command -v antiword").empty();
  testsupport::TempFolder out("docsmallsave");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " at " + std::to_string(c.places) + " places");
    const auto path = CopyIn(doctest::FixturePath(c.fixture), out.path(),
                             ("doc" + std::to_string(n++) + ".doc").c_str());
    std::u16string expected;
    {
      LoadedModel loaded(path);
      ASSERT_EQ(kOk, loaded.result);
      IModel* m = loaded.model.get();
      const uint32_t length = static_cast<uint32_t>(EditedStories(m)[0].size());
      // From the end backward, so that each place is where it was in the original text.
      for (int i = c.places - 1; i >= 0; --i) {
        const uint32_t at = length * static_cast<uint32_t>(i) / static_cast<uint32_t>(c.places);
        ASSERT_EQ(kOk, Select(m, 0, {{at, at}}));
        ASSERT_EQ(kOk, Type(m, u"Quillwort\r"));
      }
      expected = EditedStories(m)[0];
      ASSERT_EQ(kOk, m->Save(0, 0));
    }
    EXPECT_EQ(0u, std::filesystem::file_size(path) % 512) << std::filesystem::file_size(path);
    {
      LoadedModel reopened(path);
      ASSERT_EQ(kOk, reopened.result);
      EXPECT_TRUE(EditedStories(reopened.model.get())[0] == expected);
    }
    if (!have_antiword) continue;
    const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>&1");
    EXPECT_NE(std::string::npos, words.find("Quillwort")) << words.substr(0, 300);
  }
}

}  // namespace
}  // namespace word
