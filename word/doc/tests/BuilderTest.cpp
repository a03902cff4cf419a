// The minimal Word 97 builder: the streams and tables it writes, read back through the model's
// own readers, and the built files read by antiword; LibreOffice's reading of the same files is
// in data/builder_oracle.txt (made by tests/builder_oracle.py, which runs the last test here
// with QRN_KEEP_BUILT naming a folder for the built files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>
#include <sstream>
#include <string>

#include "common/Ole.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "word/doc/DPx.h"
#include "word/doc/DStyleSheet.h"
#include "word/doc/DWordBuilder.h"
#include "word/doc/tests/FileHelpers.h"
#include "word/doc/tests/DocTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;
using doctest::ReadFileBytes;
using doctest::RunCommand;
using doctest::WriteFileBytes;
using doctest::Session;



// Builds name.doc in the folder from the text (none: an empty document).
QRESULT Build(const fs::path& folder, const std::string& name, const std::string* text) {
  return doctest::BuildDocument(folder, name, text);
}

// The paragraphs of a text as the builder makes them: CR, LF and CR LF end one.
std::string AsDocumentText(const std::string& text) {
  // A CR is written at once and an LF right after one is skipped, so CR LF counts once while LF CR
  // counts twice. The text "\n\r\n\r" gives a mark for the first LF, one for the CR, none for the
  // second LF, one for the last CR and then the closing mark: four in all.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (c == '\n' || c == '\r') {
      out += '\r';
    } else if (static_cast<uint8_t>(c) < 32 && c != '\t' && c != 11 && c != 12) {
      // A control byte becomes one space, so the text keeps its length and bytes such as 7 or 0x13
      // cannot pass for cell or field marks. The cast in the condition keeps bytes of 128 and more
      // out of this branch where char is signed.
      out += ' ';
    } else {
      out += c;
    }
  }
  // The closing mark is added even after a final line end: "x\r\n" makes two paragraphs and an
  // empty text makes one.
  return out + '\r';
}

// A unit below 256 becomes the byte of that value and any higher one a '?'. One unit gives one
// byte, so lengths and positions stay the same.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

// What ReadParagraphRuns gathers: runs_per_page has one entry for each page in bin order, first_fc
// is the start of the first bin range and last_fc the end of the last one.
struct Paragraphs {
  uint32_t pages = 0;
  std::vector<uint32_t> runs_per_page;
  uint32_t first_fc = 0;
  uint32_t last_fc = 0;
};

// A test builds into the fixture's temporary folder and then calls Open. text_, fib_ and
// ReadParagraphRuns describe the file opened last, so they are of use only after an Open.
class BuilderTest : public ::testing::Test {
 protected:
  BuilderTest() : folder_("builder") {}

  // Opens the built file with the model and reads its text, FIB and paragraph runs.
  void Open(const std::string& name) {
    session_ = std::make_unique<Session>();
    ASSERT_EQ(kOk, doctest::OpenDocument(session_.get(), folder_.path() / (name + ".doc")));
    loaded_ = std::make_unique<doctest::LoadedText>();
    doctest::Load(session_.get(), loaded_.get());
    ASSERT_EQ(kOk, loaded_->result);
    // The record is borrowed from the model of the current session, so it is fetched again each
    // time Open puts a new session in place.
    fib_ = session_->model->GetFib()->GetRecord();
    std::u16string text;
    // The count ccpText includes the closing paragraph mark, so text_ ends with '\r' even for an
    // empty document.
    ASSERT_EQ(kOk, doctest::ReadRange(loaded_.get(), 0, fib_->rglw[kLwCcpText], &text));
    text_ = Narrow(text);
  }

  // Goes through the paragraph bin table of the opened file and loads each page it names. It sets
  // up a DPapx of its own over the model's streams, so the model's own reader is not moved.
  Paragraphs ReadParagraphRuns() {
    Paragraphs out;
    DWordModel* model = session_->model.get();
    DDataObjectContext context = doctest::TableContext(session_.get());
    DPapx papx;
    EXPECT_EQ(kOk, papx.Init(context, model->GetWordDocumentStream(), model->GetDataStream()));
    uint32_t fc_start = 0, fc_end = 0, pn = 0;
    // No entry count is asked for: the first index that ReadBinEntry does not answer with kOk ends
    // the walk.
    for (uint32_t i = 0; papx.ReadBinEntry(i, &fc_start, &fc_end, &pn) == kOk; ++i) {
      if (i == 0) out.first_fc = fc_start;
      // Overwritten at each entry, so the end of the last range is what remains.
      out.last_fc = fc_end;
      ++out.pages;
      // The run count is that of the page loaded last, so the page must be loaded before it is
      // asked for.
      EXPECT_EQ(kOk, papx.LoadPage(pn));
      out.runs_per_page.push_back(papx.GetRunCount());
    }
    return out;
  }

  testsupport::TempFolder folder_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<doctest::LoadedText> loaded_;
  FibRecord* fib_ = nullptr;
  std::string text_;
};

TEST_F(BuilderTest, AnEmptyDocumentIsOneParagraphMark) {
  ASSERT_EQ(kOk, Build(folder_.path(), "empty", nullptr));
  Open("empty");
  EXPECT_EQ(1u, fib_->rglw[kLwCcpText]);
  // fcMac is 2048 plus the length of the text, here 2048 + 1 = 2049. fcMin and the run ranges
  // start lower, at 0x600, which is 1536.
  EXPECT_EQ(2049u, fib_->fcMac);
  EXPECT_EQ(0x600u, fib_->fcMin);
  EXPECT_EQ(0xA5ECu, fib_->wIdent);
  EXPECT_EQ(0x1200u, fib_->flags);
  EXPECT_EQ("\r", text_);
  EXPECT_EQ(1u, loaded_->pieces.GetCount());
  const Paragraphs paragraphs = ReadParagraphRuns();
  EXPECT_EQ(1u, paragraphs.pages);
  EXPECT_EQ(std::vector<uint32_t>{1}, paragraphs.runs_per_page);
  EXPECT_EQ(0x600u, paragraphs.first_fc);
  EXPECT_EQ(2049u, paragraphs.last_fc);
  // The character run covers the same range, and the stylesheet is the default one.
  DWordModel* model = session_->model.get();
  DDataObjectContext context = doctest::TableContext(session_.get());
  // One bin entry is enough here: its range must start and end at the same offsets as the
  // paragraph range above.
  DChpx chpx;
  ASSERT_EQ(kOk, chpx.Init(context, model->GetWordDocumentStream(), model->GetDataStream()));
  uint32_t fc_start = 0, fc_end = 0, pn = 0;
  ASSERT_EQ(kOk, chpx.ReadBinEntry(0, &fc_start, &fc_end, &pn));
  EXPECT_EQ(0x600u, fc_start);
  EXPECT_EQ(2049u, fc_end);
  DStsh stylesheet;
  ASSERT_EQ(kOk, stylesheet.Load(context));
  uint32_t styles = 0;
  ASSERT_EQ(kOk, stylesheet.GetStyleCount(&styles));
  EXPECT_GT(styles, 0u);
  // Both streams are at least 4096 bytes long.
  VFile file;
  // The file is opened a second time, now as a plain OLE storage, to see the stream sizes
  // themselves.
  ASSERT_EQ(kOk, file.SetPath(host::DevicePath((folder_.path() / "empty.doc").string()).c_str()));
  OleStorage storage = nullptr;
  ASSERT_EQ(kOk, OleOpenStorage(&file, 0, &storage));
  for (const char* name : {"WordDocument", "1Table"}) {
    OleStream stream = nullptr;
    ASSERT_EQ(kOk, OleOpenStream(storage, name, &stream));
    // In a compound file, streams shorter than 4096 bytes normally go into the mini stream; at
    // exactly 4096 both of these stay in ordinary sectors.
    EXPECT_EQ(4096u, OleGetStreamSize(stream)) << name;
    OleCloseStream(stream);
  }
  // The streams are closed one by one inside the loop, before the storage they came from.
  OleCloseStorage(storage);
}

TEST_F(BuilderTest, LineEndsOfEveryKindEndOneParagraphEach) {
  struct Case {
    std::string text;
    std::string document;
  };
  const Case cases[] = {
      {"a\r\nb", "a\rb\r"},
      {"a\nb", "a\rb\r"},
      {"a\rb", "a\rb\r"},
      {"\n\r\n\r", "\r\r\r\r"},
      {"x\r\n", "x\r\r"},
      {"", "\r"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A separate name for each case keeps a later build from writing over a file opened before.
    const std::string name = "ends" + std::to_string(n++);
    ASSERT_EQ(kOk, Build(folder_.path(), name, &c.text));
    Open(name);
    EXPECT_EQ(c.document, text_) << name;
    EXPECT_EQ(c.document.size(), fib_->rglw[kLwCcpText]) << name;
    // With one byte a character the end offset follows from the length: "a\rb\r" has 4 characters,
    // so fcMac is 2052.
    EXPECT_EQ(2048u + c.document.size(), fib_->fcMac) << name;
    const Paragraphs paragraphs = ReadParagraphRuns();
    uint32_t runs = 0;
    for (uint32_t r : paragraphs.runs_per_page) runs += r;
    // Each paragraph has one run, whether or not it holds any text, so the runs of all pages add
    // up to the number of marks.
    EXPECT_EQ(std::count(c.document.begin(), c.document.end(), '\r'), runs) << name;
  }
}

TEST_F(BuilderTest, ControlBytesDoNotBecomeMarks) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\x07field"
  // would read the 'f' as part of the number. Tab, 0x0b and 0x0c are in the text to show that they
  // are kept, and the last two bytes to show that each gives a space of its own.
  const std::string text = std::string("cell\x07" "field\x13" "in\x14" "out\x15" "pic\x01" "obj\x08") +
                           "\tline\x0b" "page\x0c" "end\x1e\x1f";
  ASSERT_EQ(kOk, Build(folder_.path(), "controls", &text));
  Open("controls");
  EXPECT_EQ("cell field in out pic obj \tline\x0bpage\x0c" "end  \r", text_);
}

// Checks how paragraph runs are spread over pages on both sides of a full page. 25 and 26
// paragraphs both give {25, 1}, but only with 26 is the single run on the second page a paragraph
// of its own.
TEST_F(BuilderTest, ParagraphPagesHoldTwentyFiveRuns) {
  struct Case {
    uint32_t paragraphs;
    std::vector<uint32_t> runs;
  };
  // 25 and 50 paragraphs: the last page repeats the last run, and its bin range is empty.
  const Case cases[] = {{24, {24}}, {25, {25, 1}}, {26, {25, 1}}, {49, {25, 24}},
                        {50, {25, 25, 1}}, {51, {25, 25, 1}}};
  for (const Case& c : cases) {
    std::string text;
    for (uint32_t i = 0; i < c.paragraphs; ++i) text += "Paragraph " + std::to_string(i) + "\r\n";
    // The last CR LF is cut off because the builder adds the closing mark itself; with it the
    // document would have one paragraph more than the case names.
    text.resize(text.size() - 2);
    const std::string name = "p" + std::to_string(c.paragraphs);
    ASSERT_EQ(kOk, Build(folder_.path(), name, &text));
    Open(name);
    // Comparing inside EXPECT_TRUE means a mismatch prints the case's name and not two long texts.
    EXPECT_TRUE(AsDocumentText(text) == text_) << name;
    EXPECT_EQ(c.runs, ReadParagraphRuns().runs_per_page) << name;
  }
}

TEST_F(BuilderTest, AMegabyteOfTextIsImportedWhole) {
  std::string text;
  for (uint32_t i = 0; text.size() < 1000000; ++i) {
    text += "Line " + std::to_string(i) + " of the imported text, with some words.";
    // The three kinds of line end take turns. Each is followed by the word "Line", so a lone CR
    // never meets an LF and no two ends merge into one.
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r";
  }
  ASSERT_EQ(kOk, Build(folder_.path(), "mega", &text));
  Open("mega");
  EXPECT_TRUE(AsDocumentText(text) == text_);
  uint32_t runs = 0;
  for (uint32_t r : ReadParagraphRuns().runs_per_page) runs += r;
  // This sum holds only while the number of paragraphs is not a multiple of 25, where the last
  // page repeats a run: 25 paragraphs would add up to 26. Keep that in mind when changing the text
  // above.
  EXPECT_EQ(std::count(text_.begin(), text_.end(), '\r'), runs);
}

TEST_F(BuilderTest, AFailedBuildLeavesNoOutput) {
  // The folder "missing" is never made, so setting the path works and the build is what fails.
  const fs::path path = folder_.path() / "missing" / "out.doc";
  VFile output;
  ASSERT_EQ(kOk, output.SetPath(host::DevicePath(path.string()).c_str()));
  DWordBuilder builder;
  EXPECT_NE(kOk, builder.Build(&output, nullptr));
  EXPECT_FALSE(fs::exists(path));
  // An existing output is replaced.
  const fs::path existing = folder_.path() / "old.doc";
  // The old file holds nothing but 'x', so a compound file signature at its start can come only
  // from the new build.
  WriteFileBytes(existing, std::string(100000, 'x'));
  ASSERT_EQ(kOk, output.SetPath(host::DevicePath(existing.string()).c_str()));
  DWordBuilder again;
  ASSERT_EQ(kOk, again.Build(&output, nullptr));
  // These four bytes begin the signature of every OLE compound file.
  EXPECT_EQ("\xd0\xcf\x11\xe0", ReadFileBytes(existing).substr(0, 4));
}

// The empty document is known by its bytes (a new document's file from an earlier start serves
// again); any other file is not: a text imported, one byte changed, a byte more, none.
TEST_F(BuilderTest, TheEmptyDocumentIsKnownByItsBytes) {
  const std::string text = "typed";
  ASSERT_EQ(kOk, Build(folder_.path(), "empty", nullptr));
  ASSERT_EQ(kOk, Build(folder_.path(), "text", &text));
  const std::string empty = ReadFileBytes(folder_.path() / "empty.doc");
  ASSERT_FALSE(empty.empty());
  std::string changed = empty;
  // Flipping one bit in the middle keeps the length, so the size alone cannot tell this file from
  // the empty document. The longer file is the reverse: all the right bytes and one zero after
  // them.
  changed[changed.size() / 2] ^= 1;
  WriteFileBytes(folder_.path() / "changed.doc", changed);
  WriteFileBytes(folder_.path() / "longer.doc", empty + '\0');
  const struct {
    const char* name;
    bool empty;
  } cases[] = {{"empty.doc", true},   {"text.doc", false},   {"changed.doc", false},
               {"longer.doc", false}, {"missing.doc", false}};
  for (const auto& c : cases) {
    VFile file;
    ASSERT_EQ(kOk, file.SetPath(host::DevicePath((folder_.path() / c.name).string()).c_str()));
    EXPECT_EQ(c.empty, DWordBuilder::IsEmptyDocument(&file)) << c.name;
    // Starts at 1 so that the 0 expected below must have been written by IsOpen: the check leaves
    // the file closed, also where there is no file.
    uint8_t open = 1;
    file.IsOpen(&open);
    EXPECT_EQ(0, open) << c.name;
  }
  // Asking must not change the file that was asked about.
  EXPECT_EQ(empty, ReadFileBytes(folder_.path() / "empty.doc"));
}

// antiword, an independent reader, finds the same paragraphs.
std::string Antiword(const fs::path& path) {
  // Width 0 keeps a paragraph on one line however long it is. Error output is merged in, so a
  // failure of the program shows up as a difference in the text.
  return RunCommand("antiword -w 0 '" + path.string() + "' 2>&1");
}

TEST_F(BuilderTest, AntiwordReadsTheSameText) {
  if (std::system("command -v antiword >/dev/null 2>&1") != 0) GTEST_SKIP() << "antiword absent";
  std::string many;
  for (uint32_t i = 0; i < 10000; ++i) many += "Paragraph number " + std::to_string(i) + "\n";
  const std::pair<std::string, std::string> cases[] = {
      {"crlf", "First line\r\nSecond line\r\nThird"},
      {"lf", "First line\nSecond line\nThird"},
      {"cr", "First line\rSecond line\rThird"},
      {"many", many},
  };
  for (const auto& [name, text] : cases) {
    ASSERT_EQ(kOk, Build(folder_.path(), name, &text));
    std::string expected = AsDocumentText(text);
    std::string words = Antiword(folder_.path() / (name + ".doc"));
    // antiword ends each paragraph with a newline and the document with a blank line.
    std::string paragraphs;
    for (char c : expected) paragraphs += c == '\r' ? '\n' : c;
    for (std::string* text : {&words, &paragraphs}) {
      // Newlines at both ends are cut from both texts, so only the paragraphs between them are
      // compared. If there is nothing but newlines, find_first_not_of gives npos and everything is
      // erased.
      text->erase(0, text->find_first_not_of('\n'));
      while (!text->empty() && text->back() == '\n') text->pop_back();
    }
    EXPECT_EQ(paragraphs.size(), words.size()) << name;
    // The form with four iterators stops at the end of the shorter text, so differing lengths are
    // never read past. Reaching the end of paragraphs together with the equal sizes checked above
    // means that the texts are the same.
    const auto mismatch = std::mismatch(paragraphs.begin(), paragraphs.end(), words.begin(), words.end());
    EXPECT_EQ(paragraphs.end(), mismatch.first)
        << name << " differs at " << (mismatch.first - paragraphs.begin()) << ": "
        << words.substr(std::min<size_t>(words.size(), mismatch.second - words.begin()), 40);
  }
}

// The cases LibreOffice read: name and imported text (none: the empty document).
std::vector<std::pair<std::string, std::unique_ptr<std::string>>> OracleCases() {
  // A null pointer stands for the build without text. The others own copies, since the strings
  // below end with this function.
  std::vector<std::pair<std::string, std::unique_ptr<std::string>>> cases;
  auto add = [&](const char* name, const std::string* text) {
    cases.emplace_back(name, text != nullptr ? std::make_unique<std::string>(*text) : nullptr);
  };
  add("empty", nullptr);
  const std::string crlf = "First line\r\nSecond line\r\n\r\nFourth, after an empty one";
  const std::string lf = "First line\nSecond line\n\nFourth, after an empty one";
  const std::string cr = "First line\rSecond line\r\rFourth, after an empty one";
  add("crlf", &crlf);
  add("lf", &lf);
  add("cr", &cr);
  std::string p26;
  for (int i = 0; i < 26; ++i) p26 += "Paragraph " + std::to_string(i) + "\r\n";
  add("p26", &p26);
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "Paragraph number " + std::to_string(i) + "\n";
  add("p10000", &many);
  std::string mega;
  for (uint32_t i = 0; mega.size() < 1000000; ++i) {
    mega += "Line " + std::to_string(i) + " of the imported text, with some words in it.\r\n";
  }
  add("mega", &mega);
  const std::string controls = "cell\x07" "field\x13" "sep\x14" "end\x15" "pic\x01" "tab\tdone";
  add("controls", &controls);
  return cases;
}

// LibreOffice's text of a document: paragraphs one a line, no final newline.
std::string ParagraphLines(const std::string& document_text) {
  // Every newline at the end is dropped and not just the closing one, so empty last paragraphs do
  // not show: "a\r\r" becomes "a".
  std::string out;
  for (char c : document_text) out += c == '\r' ? '\n' : c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::map<std::string, std::vector<std::string>> ReadOracle(const char* name) {
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream in(ReadFileBytes(doctest::FixturePath(name)));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // Rows are keyed by their first field, and a later row of the same name replaces an earlier
    // one. The name stays in the fields, so the hashes begin at index 1.
    rows[fields[0]] = fields;
  }
  return rows;
}

std::string Md5Of(const std::string& bytes) {
  return doctest::Md5Hex(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(BuilderTest, LibreOfficeReadsTheSameText) {
  // With the variable set, the test only writes files and compares nothing; without it, the built
  // files are checked against the stored rows.
  const char* keep = std::getenv("QRN_KEEP_BUILT");
  const auto rows = ReadOracle("builder_oracle.txt");
  for (const auto& [name, text] : OracleCases()) {
    ASSERT_EQ(kOk, Build(folder_.path(), name, text.get()));
    const std::string doc = ReadFileBytes(folder_.path() / (name + ".doc"));
    const std::string expected = ParagraphLines(AsDocumentText(text != nullptr ? *text : ""));
    if (keep != nullptr) {
      WriteFileBytes(fs::path(keep) / (name + ".doc"), doc);
      WriteFileBytes(fs::path(keep) / (name + ".expected"), expected);
      // Each built file and its expected text are written side by side, and the comparisons below
      // are skipped for every case.
      continue;
    }
    // Row: name, the built file's MD5, MD5 of LibreOffice's text, MD5 of the text imported.
    auto row = rows.find(name);
    ASSERT_NE(rows.end(), row) << name;
    ASSERT_EQ(4u, row->second.size()) << name;
    // The stored answer belongs to exactly these bytes, so a build must give the same file each
    // time, and any change to the builder's output makes the rows stale.
    EXPECT_EQ(row->second[1], Md5Of(doc)) << name << ": the built file changed; run tests/builder_oracle.py";
    EXPECT_EQ(row->second[3], Md5Of(expected)) << name;
    // Both values come from the stored row, so LibreOffice is not started here. The check above
    // ties the second of them to the text expected now.
    EXPECT_EQ(row->second[2], row->second[3]) << name << ": LibreOffice reads another text";
  }
}

}  // namespace
}  // namespace word
