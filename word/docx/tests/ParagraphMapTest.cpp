// The map of a long paragraph that the position queries read from: after every kind of edit
// (typing in place and elsewhere, deletions, undo and redo, splits and joins, formats, saves)
// each position answers as the paragraph's XML read afresh answers, and as a fresh model over
// the saved package answers; typed characters are taken into the map without reading the
// paragraph again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/ModelTestSupport.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLvc.h"
#include "word/model/DSelection.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;

// One long paragraph of text of both kinds of spacing, formats, a tab, a break, a simple
// field, a field of marks, a link and a bookmark, between two short ones.
std::string LongParagraphBody() {
  std::string body = "<w:p><w:r><w:t>Before.</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>";
  for (int i = 0; i < 20; ++i) {
    body += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">Bold words of the long paragraph " +
            std::to_string(i) + " </w:t></w:r>";
    body += "<w:r><w:t>plain  words, trailing space </w:t><w:tab/><w:t>after a tab</w:t></w:r>";
    if (i % 4 == 1) {
      body += "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>7</w:t></w:r></w:fldSimple>";
    }
    if (i % 4 == 2) {
      body += "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> DATE </w:instrText></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>today</w:t></w:r>"
              "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    }
    if (i % 4 == 3) {
      body += "<w:bookmarkStart w:id=\"" + std::to_string(i) + "\" w:name=\"m" + std::to_string(i) +
              "\"/><w:hyperlink w:anchor=\"m1\"><w:r><w:rPr><w:i/></w:rPr><w:t>a link</w:t></w:r></w:hyperlink>"
              "<w:bookmarkEnd w:id=\"" + std::to_string(i) + "\"/><w:r><w:br/><w:t xml:space=\"preserve\"> é ü</w:t></w:r>";
    }
  }
  body += "</w:p><w:p><w:r><w:t>After.</w:t></w:r></w:p>";
  return body;
}

// A package of a main part of the body alone.
std::string Package(const fs::path& folder, const std::string& body, const char* name) {
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  parts["_rels/.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "officeDocument\" Target=\"word/document.xml\"/></Relationships>";
  parts["word/document.xml"] = "<?xml version=\"1.0\"?><w:document " + w + "><w:body>" + body + "</w:body></w:document>";
  return testsupport::ZipParts(folder, parts, name);
}

void SetPath(VFile* file, const fs::path& path) {
  std::u16string device;
  ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
  ASSERT_EQ(file->SetPath(device.c_str()), kOk);
}

// What the queries answer at every position of the main story, one line each.
struct Answers {
  std::vector<std::string> structure;  // XML places: the same part bytes give the same
  std::vector<std::string> content;    // text, runs and properties: any reading of the story
  uint32_t reads = 0;                  // reads of long paragraphs for the XML places
};

std::string Entry(const DXmlPathEntry& e) {
  std::ostringstream out;
  out << e.startTagStart << "," << e.startTagEnd << "," << e.endTagStart << "," << e.endTagEnd << ","
      << e.openPosition << "," << e.closePosition << "," << e.preserveSpace << "," << e.kind;
  return out.str();
}

// The first positions of the story, up to limit.
Answers Ask(DXmlWordModel* model, uint32_t limit) {
  Answers answers;
  VString text;
  EXPECT_EQ(model->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
  DXmlDomainPart* part = model->GetStoryPart(kStoryMain);
  const uint32_t length = std::min(text.GetLength(), limit);
  DLvc* paragraphs = model->GetLevelCache();
  for (uint32_t p = 0; p < length; ++p) {
    uint32_t start = 0, end = 0;
    EXPECT_EQ(paragraphs->GetAtPosition(p, &start, &end, nullptr), kOk);
    const uint32_t reads = part->GetParagraphReads();
    DXmlCharacterInfo info{};
    uint32_t offset = 0;
    std::ostringstream line;
    line << p << ": " << part->GetCharacterInfo(p, &info) << " " << part->XmlOffsetOf(p, &offset) << " ";
    line << Entry(info.paragraph) << " | " << Entry(info.run) << " | " << Entry(info.text) << " | " << info.offset
         << "," << info.length << "," << info.kind << "," << info.code << " @" << offset;
    answers.structure.push_back(line.str());
    // Reads in the paragraphs long enough to be mapped.
    if (end - start >= DXmlDomainPart::kMappedParagraphLength) answers.reads += part->GetParagraphReads() - reads;
  }
  for (uint32_t p = 0; p < length; ++p) {
    char16_t unit = 0;
    uint32_t kind = 0, character_class = 0, start = 0, end = 0, flags = 0;
    uint8_t selectable = 0;
    ChpRecord record{};
    std::ostringstream line;
    line << p << ": " << part->GetText(p, 1, &unit) << " " << static_cast<uint32_t>(unit) << " "
         << part->GetCharKind(p, &kind, &character_class) << " " << kind << "," << character_class << " "
         << part->GetRunRange(p, nullptr, nullptr, &start, &end, &selectable, &flags) << " " << start << "-" << end
         << "," << static_cast<int>(selectable) << "," << flags << " ";
    if (part->GetRunProperties(p, nullptr, &start, &end, &record) == kOk) {
      line << start << "-" << end << " ";
      for (uint8_t b : record.bytes) line << static_cast<int>(b) << ".";
    }
    answers.content.push_back(line.str());
  }
  return answers;
}

// The same answers with every paragraph read from its XML at each query.
Answers AskUnmapped(DXmlWordModel* model, uint32_t mapped_length, uint32_t limit) {
  DXmlDomainPart* part = model->GetStoryPart(kStoryMain);
  part->SetMappedParagraphLength(kNone);
  part->ResetCaches();
  Answers answers = Ask(model, limit);
  part->SetMappedParagraphLength(mapped_length);
  part->ResetCaches();
  return answers;
}

void ExpectSame(const std::vector<std::string>& got, const std::vector<std::string>& expected, const char* what) {
  ASSERT_FALSE(expected.empty()) << what;
  ASSERT_EQ(got.size(), expected.size()) << what;
  size_t differences = 0;
  for (size_t i = 0; i < got.size() && differences < 5; ++i) {
    if (got[i] != expected[i]) {
      ++differences;
      ADD_FAILURE() << what << "\n mapped: " << got[i] << "\n   read: " << expected[i];
    }
  }
}

class ParagraphMapTest : public ::testing::Test {
 protected:
  ParagraphMapTest() : binding_(folder_.path() / "AppData"), fresh_binding_(folder_.path() / "Fresh") {
    fs::create_directories(folder_.path() / "AppData");
    fs::create_directories(folder_.path() / "Fresh");
  }

  QRESULT Load(const fs::path& package) {
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, package);
    return model_->Load(&file, &binding_, 0, 1, nullptr, nullptr, 0);
  }

  void Select(uint32_t anchor, uint32_t active) {
    const DSelectionPair pair{anchor, active};
    ASSERT_EQ(model_->SetSelection(1, &pair, 1), kOk);
  }
  void Type(uint32_t at, const char16_t* text) {
    Select(at, at);
    ASSERT_EQ(model_->InsertText(testsupport::WideText(text).get(), 0), kOk);
  }
  void Delete(uint32_t from, uint32_t to) {
    Select(from, to);
    ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
  }

  // Mapped against read afresh in the model as it stands, then against a fresh model over a
  // saved copy (the story's content only: the saved part is written anew).
  void Check(const char* what, uint32_t mapped_length, bool expect_no_reads = false) {
    SCOPED_TRACE(what);
    const Answers mapped = Ask(model_.get(), limit_);
    if (expect_no_reads) {
      EXPECT_EQ(mapped.reads, 0u) << "the paragraph was read again";
    }
    const Answers read = AskUnmapped(model_.get(), mapped_length, limit_);
    ExpectSame(mapped.structure, read.structure, "XML places");
    ExpectSame(mapped.content, read.content, "content");
    const fs::path copy = folder_.path() / ("copy" + std::to_string(++copies_) + ".docx");
    VFile file;
    SetPath(&file, copy);
    ASSERT_EQ(model_->SaveCopy(&file), kOk);
    DXmlWordModel fresh;
    VFile fresh_file;
    SetPath(&fresh_file, copy);
    ASSERT_EQ(fresh.Load(&fresh_file, &fresh_binding_, 0, 1, nullptr, nullptr, 0), kOk);
    fresh.GetStoryPart(kStoryMain)->SetMappedParagraphLength(kNone);
    ExpectSame(mapped.content, Ask(&fresh, limit_).content, "a fresh model over the saved copy");
    EXPECT_EQ(fresh.Close(), kOk);
  }

  testsupport::TempFolder folder_{"docxmap"};
  testsupport::TestBinding binding_;
  testsupport::TestBinding fresh_binding_;
  std::unique_ptr<DXmlWordModel> model_;
  int copies_ = 0;
  uint32_t limit_ = kNone;  // the positions asked
};

TEST_F(ParagraphMapTest, EveryEditOfTheLongParagraphAnswersAsAFreshRead) {
  const fs::path package = Package(folder_.path(), LongParagraphBody(), "long.docx");
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  const uint32_t mapped = DXmlDomainPart::kMappedParagraphLength;
  VString text;
  ASSERT_EQ(model_->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
  const std::u16string story(text.GetWide(), text.GetLength());
  ASSERT_GT(story.size(), 1600u);
  // Positions in the long paragraph: inside a bold text, inside plain text before its spaces,
  // right after a tab, at the paragraph's start.
  const uint32_t first = static_cast<uint32_t>(story.find(u'\r')) + 1;
  const uint32_t bold = first + 5;
  const uint32_t plain = static_cast<uint32_t>(story.find(u"plain", first)) + 3;
  const uint32_t after_tab = static_cast<uint32_t>(story.find(u'\t', first)) + 1;
  const uint32_t far = static_cast<uint32_t>(story.find(u"today", first)) + 2;
  Check("as opened", mapped);
  struct Step {
    const char* name;
    std::function<void()> edit;
    bool in_place;  // a character typed into a text: the map takes it without a read
  };
  const std::vector<Step> steps = {
      {"a character typed in a bold text", [&] { Type(bold, u"x"); }, true},
      {"the next character", [&] { Type(bold + 1, u"y"); }, true},
      {"a two-byte character", [&] { Type(bold + 2, u"é"); }, true},
      {"a character in plain text", [&] { Type(plain, u"q"); }, true},
      {"a space in plain text", [&] { Type(plain + 1, u" "); }, true},
      {"a character after a tab", [&] { Type(after_tab, u"t"); }, false},
      {"a character at the paragraph's start", [&] { Type(first, u"S"); }, false},
      {"a word", [&] { Type(far, u"words "); }, false},
      {"an entity", [&] { Type(far, u"&<"); }, false},
      {"a character deleted", [&] { Delete(bold + 1, bold + 2); }, false},
      {"a range deleted", [&] { Delete(plain, plain + 40); }, false},
      {"undone", [&] { ASSERT_EQ(model_->Undo(), kOk); }, false},
      {"undone again", [&] { ASSERT_EQ(model_->Undo(), kOk); }, false},
      {"redone", [&] { ASSERT_EQ(model_->Redo(), kOk); }, false},
      {"a character typed after the redo", [&] { Type(bold + 3, u"z"); }, true},
      {"bold over a range", [&] {
         DCharFormat format;
         format.bold_ = 1;
         format.SetSpecified(kCharBold, true);
         Select(plain - 2, plain + 10);
         ASSERT_EQ(model_->ApplyCharFormatToSelection(format), kOk);
       }, false},
      {"the paragraph split", [&] { Type(far - 30, u"\r"); }, false},
      {"a character typed in the second half", [&] { Type(far - 20, u"k"); }, false},
      {"the halves joined", [&] { Delete(far - 30, far - 29); }, false},
      {"saved in place", [&] {
         uint32_t saved = 0;
         ASSERT_EQ(model_->Save(0, 0), kOk);
         (void)saved;
       }, false},
      {"a character typed after the save", [&] { Type(bold + 4, u"w"); }, false},
      {"and the next", [&] { Type(bold + 5, u"v"); }, true},
  };
  for (const Step& step : steps) {
    step.edit();
    if (HasFatalFailure()) return;
    Check(step.name, mapped, step.in_place);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(model_->Close(), kOk);
}

// Every paragraph of a few corpus packages mapped: the answers at the first 600 positions before
// and after typing and a split are those of the paragraphs read afresh.
TEST_F(ParagraphMapTest, CorpusParagraphsMappedAnswerAsTheirXml) {
  const fs::path corpus = testsupport::CorpusFolder();
  if (corpus.empty()) GTEST_SKIP() << "the corpus is absent";
  limit_ = 600;
  for (const char* name : {"bug65649.docx", "61787.docx", "Styles.docx", "drawing.docx", "heading123.docx", "endnotes.docx",
                           "bug57031.docx"}) {
    SCOPED_TRACE(name);
    const fs::path copy = folder_.path() / name;
    fs::copy_file(corpus / "document" / name, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(Load(copy), kOk);
    model_->GetStoryPart(kStoryMain)->SetMappedParagraphLength(1);
    Check("as opened", 1);
    VString text;
    ASSERT_EQ(model_->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
    const std::u16string story(text.GetWide(), text.GetLength());
    // The first paragraph of eight plain characters or more.
    uint32_t at = kNone;
    for (uint32_t p = 0, start = 0; p < story.size(); ++p) {
      if (story[p] < 32) {
        start = p + 1;
      } else if (p >= start + 7) {
        at = start + 3;
        break;
      }
    }
    ASSERT_NE(at, kNone) << "no plain paragraph";
    Type(at, u"m");
    Check("a character typed", 1);
    Type(at + 1, u"n");
    Check("the next character", 1);
    Type(at + 2, u"\r");
    Check("split", 1);
    ASSERT_EQ(model_->Undo(), kOk);
    Check("undone", 1);
    ASSERT_EQ(model_->Close(), kOk);
  }
}

// A text element that does not preserve its spaces reads its trailing whitespace as nothing:
// a format over part of it, a tab or a paragraph mark typed inside it split it into halves
// that preserve spaces, and the story keeps its characters (it read as damaged before).
TEST_F(ParagraphMapTest, EditsSplittingATextThatDropsItsTrailingSpace) {
  struct Case {
    const char* name;
    uint32_t from;
    uint32_t to;
    const char16_t* typed;  // null: bold over [from, to)
    std::u16string text;
  };
  const std::u16string plain = u"plain  words, end";
  const std::vector<Case> cases = {
      {"bold inside", 2, 5, nullptr, plain},
      {"bold from its start", 0, 2, nullptr, plain},
      {"bold to its last character", 14, 17, nullptr, plain},
      {"a tab typed inside", 3, 3, u"\t", u"pla\tin  words, end"},
      {"a tab typed after its last character", 17, 17, u"\t", plain + u"\t"},
      {"a mark typed inside", 6, 6, u"\r", u"plain \r words, end"},
      {"a mark typed after its last character", 17, 17, u"\r", plain + u"\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = folder_.path() / std::to_string(++copies_);
    fs::create_directories(folder);
    const fs::path package =
        Package(folder, "<w:p><w:r><w:t>plain  words, end \n  </w:t></w:r></w:p>", "spaces.docx");
    ASSERT_FALSE(package.empty());
    ASSERT_EQ(Load(package), kOk);
    if (c.typed != nullptr) {
      Type(c.from, c.typed);
    } else {
      DCharFormat format;
      format.bold_ = 1;
      format.SetSpecified(kCharBold, true);
      Select(c.from, c.to);
      ASSERT_EQ(model_->ApplyCharFormatToSelection(format), kOk);
    }
    if (HasFatalFailure()) return;
    VString text;
    ASSERT_EQ(model_->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
    EXPECT_EQ(std::u16string(text.GetWide(), text.GetLength()), c.text + u"\r");
    const fs::path copy = folder / "copy.docx";
    VFile file;
    SetPath(&file, copy);
    ASSERT_EQ(model_->SaveCopy(&file), kOk);
    ASSERT_EQ(model_->Close(), kOk);
    // python-docx reads the same characters (paragraphs one a line).
    std::string python;
    ASSERT_TRUE(testsupport::RunCommand(
        "/usr/bin/python3 -c \"import docx,sys; print('|'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\" " +
            testsupport::Quote(copy.string()),
        &python));
    std::string expected_python;
    for (char16_t ch : c.text) expected_python += ch == u'\r' ? '|' : static_cast<char>(ch);
    EXPECT_EQ(python, expected_python + "\n");
    ASSERT_EQ(Load(copy), kOk);
    ASSERT_EQ(model_->GetText(kStoryMain, 0, 0xFFFFFFFF, &text), kOk);
    EXPECT_EQ(std::u16string(text.GetWide(), text.GetLength()), c.text + u"\r");
    ASSERT_EQ(model_->Close(), kOk);
  }
}

}  // namespace
}  // namespace word
