// The package model through IModel: small packages made with zip for the parts the model makes
// when a package lacks them, the settings' note numbering, the theme's typefaces and the note
// and comment marks; every corpus package opened or refused as data/model_outcomes.txt says,
// its main story, notes and comments read through IModel against python-docx and Python's XML
// reader; sessions killed during the open and while suspended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <zlib.h>
#include <unistd.h>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnFileStream.h"
#include "common/IQrnInflateStream.h"
#include "common/VFileStream.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "platformlib/VZlibStream.h"
#include "word/doc/DFieldPlexes.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/ModelTestSupport.h"
#include "word/docx/tests/PartFixture.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DBkmk.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/DPictureRecord.h"
#include "word/model/DRangePlex.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/DSttbf.h"
#include "word/model/DViewPositionTable.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;
using testsupport::EditOracle;
using testsupport::MainPartBytes;
using testsupport::StreamBytes;
using testsupport::WideText;

constexpr char kRelType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr char kW[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

std::string Relationships(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         body + "</Relationships>";
}

std::string Relationship(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
}

std::string Part(const std::string& root, const std::string& content) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root + " " + kW + ">" + content +
         "</w:" + root + ">";
}

std::string Paragraph(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }
std::string WRun(const std::string& inner) { return "<w:r>" + inner + "</w:r>"; }

// A package of the main part and the named parts beside it in "word/", each with its
// relationship (by type); main_rels false leaves the main part without relationships.
std::map<std::string, std::string> Package(const std::string& body,
                                           const std::vector<std::pair<std::string, std::string>>& parts,
                                           bool main_rels = true) {
  std::map<std::string, std::string> files;
  files["[Content_Types].xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  files["_rels/.rels"] = Relationships(Relationship("rId1", "officeDocument", "word/document.xml"));
  files["word/document.xml"] = Part("document", "<w:body>" + body + "</w:body>");
  std::string rels;
  uint32_t id = 1;
  for (const auto& [type, bytes] : parts) {
    const std::string name = type == "fontTable" ? "fontTable.xml" : type + ".xml";
    files["word/" + name] = bytes;
    rels += Relationship("rId" + std::to_string(id++), type, name);
  }
  if (main_rels) files["word/_rels/document.xml.rels"] = Relationships(rels);
  return files;
}

std::u16string Wide(const VString& text) { return std::u16string(text.GetWide(), text.GetLength()); }

class PackageModelTest : public ::testing::Test {
 protected:
  PackageModelTest() : binding_(folder_.path() / "AppData") { fs::create_directories(folder_.path() / "AppData"); }

  void SetPath(VFile* file, const fs::path& path) {
    std::u16string device;
    ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
    ASSERT_EQ(file->SetPath(device.c_str()), kOk);
  }

  // A new model loaded over the package.
  QRESULT Load(const fs::path& package) {
    model_.reset(new DXmlWordModel());
    return testsupport::LoadPackage(model_.get(), package, &binding_);
  }

  QRESULT Load(const std::map<std::string, std::string>& parts) {
    const std::string zip = testsupport::ZipParts(folder_.path(), parts);
    EXPECT_FALSE(zip.empty());
    return Load(zip);
  }

  std::u16string Text(uint32_t story) {
    VString text;
    EXPECT_EQ(model_->GetText(story, 0, 0xFFFFFFFF, &text), kOk);
    return Wide(text);
  }

  std::vector<std::string> SessionFiles() { return testsupport::SessionFileNames(binding_); }

  // The selection made one range of the current story.
  void Select(uint32_t anchor, uint32_t active) {
    const DSelectionPair pair{anchor, active};
    ASSERT_EQ(model_->SetSelection(1, &pair, 1), kOk);
  }

  testsupport::TempFolder folder_{"docxmodel"};
  testsupport::TestBinding binding_;
  std::unique_ptr<DXmlWordModel> model_;
};

// A package without font table, numbering or main relationships gets them made empty, the
// font table and numbering named next to the main part and registered in the relationships.
TEST_F(PackageModelTest, MissingPartsAreMade) {
  struct Case {
    const char* what;
    bool main_rels;
    uint32_t fonts;          // fonts of the package's own table (0: no table)
    uint32_t relationships;  // in the main relationships part after the open
  };
  // A table the standard fonts take past the part's 2048-byte window is written back through
  // the session copy's file stream at the open.
  const Case cases[] = {{"no relationships at all", false, 0, 2},
                        {"relationships without fonts or numbering", true, 0, 3},
                        {"a font table of its own", true, 1, 3},
                        {"a font table the standard fonts take past the window", true, 28, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> parts = {{"styles", Part("styles", "")}};
    std::string fonts;
    for (uint32_t i = 0; i < c.fonts; ++i) {
      fonts += "<w:font w:name=\"Gentium " + std::to_string(i) + "\"><w:family w:val=\"roman\"/></w:font>";
    }
    if (c.fonts != 0) parts.push_back({"fontTable", Part("fonts", fonts)});
    ASSERT_EQ(Load(Package(Paragraph(WRun("<w:t>Hi</w:t>")), parts, c.main_rels)), kOk);
    DXmlWordSession* session = model_->GetSessionFiles();
    ASSERT_NE(session->GetPartName(kPartFontTable), nullptr);
    EXPECT_STREQ(session->GetPartName(kPartFontTable), "word/fontTable.xml");
    ASSERT_NE(session->GetPartName(kPartNumbering), nullptr);
    EXPECT_STREQ(session->GetPartName(kPartNumbering), "word/numbering.xml");
    EXPECT_NE(session->GetPartStream(kStreamMainRelationships), nullptr);
    EXPECT_NE(session->GetPartStream(kStreamFontTable), nullptr);
    EXPECT_NE(session->GetPartStream(kStreamNumbering), nullptr);
    EXPECT_EQ(model_->GetRelationshipPart(0)->GetCount(), c.relationships);
    // The six standard fonts beside the table's own.
    uint32_t count = 0;
    ASSERT_EQ(model_->GetFontCount(&count), kOk);
    EXPECT_EQ(count, c.fonts + 6);
    EXPECT_EQ(Text(kStoryMain).substr(0, 2), u"Hi");
    EXPECT_EQ(model_->Close(), kOk);
  }
}

// The parts named in the main relationships with an end tag and from the package's root are
// copied and read; the relationships part object answers its empty relationships' targets.
TEST_F(PackageModelTest, MainRelationshipsOfEitherForm) {
  auto parts = Package(Paragraph(WRun("<w:t>Hi</w:t>")), {});
  parts["word/_rels/document.xml.rels"] = Relationships(
      Relationship("rId8", "image", "media/image1.png") + "<Relationship Id=\"rId9\" Type=\"" + std::string(kRelType) +
      "styles\" Target=\"/word/styles.xml\">\n</Relationship>");
  parts["word/styles.xml"] = Part("styles", "");
  ASSERT_EQ(Load(parts), kOk);
  char* target = nullptr;
  ASSERT_EQ(model_->GetRelationshipPart(0)->GetTarget("rId8", &target, false), kOk);
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(target, "media/image1.png");
  std::free(target);
  EXPECT_STREQ(model_->GetSessionFiles()->GetPartName(kPartStyles), "word/styles.xml");
  EXPECT_NE(model_->GetSessionFiles()->GetPartStream(kStreamStyles), nullptr);
  EXPECT_EQ(model_->Close(), kOk);
}

// The note numbering of the settings part and the marks of notes and comments.
TEST_F(PackageModelTest, NoteAndCommentMarks) {
  const std::string body =
      Paragraph(WRun("<w:t>A</w:t>") + WRun("<w:footnoteReference w:id=\"2\"/>") + WRun("<w:endnoteReference w:id=\"2\"/>") +
                WRun("<w:commentReference w:id=\"0\"/>") + WRun("<w:commentReference w:id=\"1\"/>"));
  const std::string footnotes = Part(
      "footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote><w:footnote w:id=\"2\">" +
                       Paragraph(WRun("<w:t>foot</w:t>")) + "</w:footnote>");
  const std::string endnotes = Part("endnotes", "<w:endnote w:id=\"2\">" + Paragraph(WRun("<w:t>end</w:t>")) + "</w:endnote>");
  const std::string comments =
      Part("comments", "<w:comment w:id=\"0\" w:initials=\"AB\">" + Paragraph(WRun("<w:t>one</w:t>")) +
                           "</w:comment><w:comment w:id=\"1\">" + Paragraph(WRun("<w:t>two</w:t>")) + "</w:comment>");
  struct Case {
    const char* settings;  // empty: no settings part
    const char16_t* footnote;
    const char16_t* endnote;
  };
  const Case cases[] = {
      {"", u"1", u"i"},
      {"<w:footnotePr><w:numFmt w:val=\"upperLetter\"/><w:numStart w:val=\"3\"/></w:footnotePr>"
       "<w:endnotePr><w:numFmt w:val=\"decimal\"/></w:endnotePr>",
       u"C", u"1"},
      // A format outside the six leaves the default.
      {"<w:rsids><w:rsidRoot w:val=\"00\"/></w:rsids><w:endnotePr><w:numFmt w:val=\"chicago\"/>"
       "<w:numStart w:val=\"4\"/></w:endnotePr>",
       u"1", u"iv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    std::vector<std::pair<std::string, std::string>> parts = {
        {"footnotes", footnotes}, {"endnotes", endnotes}, {"comments", comments}};
    if (c.settings[0] != 0) parts.push_back({"settings", Part("settings", c.settings)});
    ASSERT_EQ(Load(Package(body, parts)), kOk);
    EXPECT_EQ(Text(kStoryFootnotes).substr(0, 4), u"foot");
    EXPECT_EQ(Text(kStoryEndnotes).substr(0, 3), u"end");
    EXPECT_EQ(Text(kStoryAnnotations).substr(0, 6), u"one\rtw");
    VString mark;
    ASSERT_EQ(model_->GetFootnoteMarkText(kStoryMain, 1, &mark), kOk);
    EXPECT_EQ(Wide(mark), c.footnote);
    // In the note's own story the mark is its text's.
    ASSERT_EQ(model_->GetFootnoteMarkText(kStoryFootnotes, 1, &mark), kOk);
    EXPECT_EQ(Wide(mark), c.footnote);
    ASSERT_EQ(model_->GetEndnoteMarkText(kStoryMain, 2, &mark), kOk);
    EXPECT_EQ(Wide(mark), c.endnote);
    ASSERT_EQ(model_->GetCommentMarkText(kStoryMain, 3, &mark), kOk);
    EXPECT_EQ(Wide(mark), u"[AB]");
    ASSERT_EQ(model_->GetCommentMarkText(kStoryMain, 4, &mark), kOk);
    EXPECT_EQ(Wide(mark), u"[]");
    ASSERT_EQ(model_->GetCommentMarkText(kStoryAnnotations, 4, &mark), kOk);
    EXPECT_EQ(Wide(mark), u"[]");
    // Reference and text point at each other.
    uint32_t start = 0, end = 0, reference = 0;
    ASSERT_EQ(model_->GetEndnoteTextRange(kStoryMain, 2, &start, &end), kOk);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4u);
    ASSERT_EQ(model_->GetCommentReference(kStoryAnnotations, 5, &reference), kOk);
    EXPECT_EQ(reference, 4u);
    EXPECT_NE(model_->GetFootnoteMarkText(kStoryMain, 0, &mark), kOk);
    // A character of another story by its document position; the current story stays.
    uint32_t main_end = 0;
    ASSERT_EQ(model_->GetStoryRange(kStoryMain, nullptr, &main_end), kOk);
    char16_t first = 0;
    ASSERT_EQ(model_->GetCharAt(main_end, &first), kOk);
    EXPECT_EQ(first, u'f');
    EXPECT_EQ(model_->GetStoryMap()->GetStory(), kStoryMain);
    EXPECT_EQ(model_->Close(), kOk);
  }
}

// Texts clipped at the story's end, the final paragraph entry, no shapes.
TEST_F(PackageModelTest, StoryEndsAndShapes) {
  ASSERT_EQ(Load(Package(Paragraph(WRun("<w:t>Hello</w:t>")) + Paragraph(WRun("<w:t>World</w:t>")), {})), kOk);
  uint32_t start = 9, end = 0;
  ASSERT_EQ(model_->GetStoryRange(kStoryMain, &start, &end), kOk);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 12u);
  VString text;
  ASSERT_EQ(model_->GetText(kStoryMain, 9, 100, &text), kOk);
  EXPECT_EQ(Wide(text), u"ld\r");
  EXPECT_NE(model_->GetText(kStoryMain, 13, 1, &text), kOk);
  uint32_t kind = 7;
  ASSERT_EQ(model_->GetShapeKindAt(kStoryMain, 0, &kind), kOk);
  EXPECT_EQ(kind, 0u);
  // The paragraph table ends one past the last story with an entry of its own.
  DLvc* paragraphs = model_->GetLevelCache();
  ASSERT_EQ(paragraphs->GetCount(), 3u);
  uint32_t s = 0, e = 0;
  ASSERT_EQ(paragraphs->GetAt(2, &s, &e, nullptr), kOk);
  EXPECT_EQ(s, 12u);
  EXPECT_EQ(e, 13u);
  uint32_t paragraph_start = 0, paragraph_end = 0;
  ASSERT_EQ(model_->GetParagraphAt(kStoryMain, 7, &paragraph_start, &paragraph_end, nullptr), kOk);
  EXPECT_EQ(paragraph_start, 6u);
  EXPECT_EQ(paragraph_end, 12u);
  uint32_t plain = 0;
  ASSERT_EQ(model_->GetFieldExtentAt(kStoryMain, 12, &s, &e, &plain), kOk);
  EXPECT_EQ(s, 12u);
  EXPECT_EQ(e, 13u);
  EXPECT_EQ(plain, 0u);
  EXPECT_EQ(model_->Close(), kOk);
  EXPECT_TRUE(SessionFiles().empty());
}

// A content control around paragraphs is a unit range of the editable-range plex: its extent
// is the range, never plain; the text around it answers its runs.
TEST_F(PackageModelTest, UnitRangesOfContentControls) {
  ASSERT_EQ(Load(Package(Paragraph(WRun("<w:t>ab</w:t>")) + "<w:sdt><w:sdtContent>" + Paragraph(WRun("<w:t>cd</w:t>")) +
                             "</w:sdtContent></w:sdt>" + Paragraph(WRun("<w:t>ef</w:t>")),
                         {})),
            kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 9), u"ab\rcd\ref\r");
  uint32_t s = 0, e = 0, plain = 9;
  ASSERT_EQ(model_->GetFieldExtentAt(kStoryMain, 4, &s, &e, &plain), kOk);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(e, 6u);
  EXPECT_EQ(plain, 0u);
  ASSERT_EQ(model_->GetFieldExtentAt(kStoryMain, 0, &s, &e, &plain), kOk);
  EXPECT_EQ(s, 0u);
  EXPECT_LE(e, 3u);
  EXPECT_EQ(plain, 1u);
  EXPECT_EQ(model_->Close(), kOk);
}

// A deletion from a content control's paragraph into the paragraph after the control cannot
// join the two: refused whole, the part and the text as they were, and the next edit undoes to
// the bytes as opened.
TEST_F(PackageModelTest, DeletionOutOfAContentControlChangesNothing) {
  fs::path corpus = testsupport::CorpusFolder();
  fs::path package = corpus / "document" / "Bug54849.docx";
  if (corpus.empty() || !fs::exists(package)) GTEST_SKIP() << "the corpus is absent";
  ASSERT_EQ(Load(package), kOk);
  const std::u16string text = Text(kStoryMain);
  const std::string bytes = MainPartBytes(model_.get());
  const uint32_t first = static_cast<uint32_t>(text.find(u"Rich_text"));
  const uint32_t second = static_cast<uint32_t>(text.find(u"Blahdeblah"));
  ASSERT_LT(first, second);
  Select(first + 4, second + 4);
  EXPECT_EQ(model_->InsertText(nullptr, 0), modelErrBadData);
  EXPECT_EQ(Text(kStoryMain), text);
  EXPECT_EQ(MainPartBytes(model_.get()), bytes);
  Select(second + 4, second + 4);
  ASSERT_EQ(model_->InsertText(WideText(u"x").get(), 0), kOk);
  EXPECT_NE(MainPartBytes(model_.get()), bytes);
  ASSERT_EQ(model_->Undo(), kOk);
  EXPECT_EQ(Text(kStoryMain), text);
  EXPECT_EQ(MainPartBytes(model_.get()), bytes);
  EXPECT_EQ(model_->Close(), kOk);
}

// Text boxes: the anchors in the main text, their texts in story 5 with an identifier each.
TEST_F(PackageModelTest, TextBoxes) {
  auto box = [](const std::string& text) {
    return WRun("<w:pict><v:shape><v:textbox><w:txbxContent>" + Paragraph(WRun("<w:t>" + text + "</w:t>")) +
                "</w:txbxContent></v:textbox></v:shape></w:pict>");
  };
  ASSERT_EQ(Load(Package(Paragraph(WRun("<w:t>A</w:t>") + box("first") + WRun("<w:t>B</w:t>") + box("second")), {})), kOk);
  EXPECT_EQ(Text(kStoryTextBoxes).substr(0, 13), u"first\rsecond\r");
  struct Case {
    uint32_t anchor;  // main-text position of the anchor
    uint32_t start, end, id;
  };
  for (const Case& c : {Case{1, 0, 6, 0}, Case{3, 6, 13, 1}}) {
    SCOPED_TRACE(c.anchor);
    uint32_t start = 99, end = 99, id = 99, flag = 0;
    ASSERT_EQ(model_->GetShapeTextRange(kStoryMain, c.anchor, &start, &end), kOk);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    ASSERT_EQ(model_->GetTextBoxRange(kStoryTextBoxes, c.start + 2, &start, &end), kOk);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    ASSERT_EQ(model_->GetTextBoxValue(kStoryTextBoxes, c.start + 1, &id), kOk);
    EXPECT_EQ(id, c.id);
    ASSERT_EQ(model_->GetLinkedTextRange(kStoryTextBoxes, c.id, &start, &end), kOk);
    EXPECT_EQ(start, c.start);
    ASSERT_EQ(model_->HasTextBoxText(kStoryTextBoxes, c.id, &flag), kOk);
    EXPECT_EQ(flag, 1u);
  }
  uint32_t start = 9, end = 9, flag = 1;
  EXPECT_NE(model_->GetShapeTextRange(kStoryMain, 0, &start, &end), kOk);
  ASSERT_EQ(model_->GetLinkedTextRange(kStoryTextBoxes, 7, &start, &end), kOk);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
  ASSERT_EQ(model_->HasTextBoxText(kStoryTextBoxes, 7, &flag), kOk);
  EXPECT_EQ(flag, 0u);
  // Nothing to undo or redo after an open; nothing to copy at a caret.
  for (uint32_t command : {kCommandUndo, kCommandRedo, kCommandCopy}) {
    ASSERT_EQ(model_->IsCommandAvailable(command, &flag), kOk);
    EXPECT_EQ(flag, 0u) << command;
  }
  EXPECT_EQ(model_->Close(), kOk);
}

// Damaged and hostile packages give a result code and leave no session file: XML nested
// thousands deep, tables nested past the reader's 50 levels, a main part cut short, a main part
// that inflates past the free storage (refused before its copy fills the volume), and a field of
// a type no reader knows, which is kept as a field.
TEST_F(PackageModelTest, BadPackagesGiveResultCodes) {
  testsupport::SmallVolumeBinding small(folder_.path() / "AppData");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<w:customXml w:element=\"e\">";
  deep += Paragraph(WRun("<w:t>deep</w:t>"));
  for (int i = 0; i < 5000; ++i) deep += "</w:customXml>";
  std::string tables = Paragraph(WRun("<w:t>in</w:t>"));
  for (int i = 0; i < 60; ++i) tables = "<w:tbl><w:tr><w:tc>" + tables + "</w:tc></w:tr></w:tbl>" + Paragraph("");
  std::string bomb = Paragraph(WRun("<w:t>" + std::string(16u << 20, 'a') + "</w:t>"));
  struct Case {
    const char* what;
    std::string body;
    bool cut;            // the main part ends in the middle of the body
    bool small_volume;
    bool loads;
    QRESULT code;        // when it does not load (0: any code)
  };
  const Case cases[] = {
      {"XML nested 5000 deep", deep, false, false, true, 0},
      {"tables nested 60 deep", tables, false, false, false, 0},
      {"a main part cut short", Paragraph(WRun("<w:t>one</w:t>")) + Paragraph(WRun("<w:t>two</w:t>")), true, false, false, 0},
      {"a main part past the free storage", bomb, false, true, false, modelErrLowStorage},
      {"an unknown field type", Paragraph("<w:fldSimple w:instr=\" NOSUCHFIELD \\* MERGEFORMAT \">" +
                                          WRun("<w:t>shown</w:t>") + "</w:fldSimple>"),
       false, false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parts = Package(c.body, {});
    if (c.cut) parts["word/document.xml"].resize(parts["word/document.xml"].size() - 40);
    const std::string zip = testsupport::ZipParts(folder_.path(), parts);
    ASSERT_FALSE(zip.empty());
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, zip);
    const QRESULT result =
        model_->Load(&file, c.small_volume ? static_cast<testsupport::TestBinding*>(&small) : &binding_, 0, 1,
                     nullptr, nullptr, 0);
    if (c.loads) {
      ASSERT_EQ(result, kOk);
      const std::u16string text = Text(kStoryMain);
      EXPECT_NE(text.find(c.body == deep ? u"deep" : u"shown"), std::u16string::npos);
      EXPECT_EQ(model_->Close(), kOk);
    } else {
      EXPECT_NE(result, kOk);
      if (c.code != 0) {
        EXPECT_EQ(result, c.code);
      }
    }
    model_.reset();
    EXPECT_TRUE(SessionFiles().empty());
  }
}

// The theme's major and minor Latin typefaces, or none.
TEST_F(PackageModelTest, ThemeTypefaces) {
  const std::string scheme =
      "<a:fontScheme name=\"x\"><a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/></a:majorFont>"
      "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme>";
  struct Case {
    std::string theme;
    const char* major;
    const char* minor;
  };
  const std::string head = "<?xml version=\"1.0\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
  const Case cases[] = {
      {head + "<a:themeElements><a:clrScheme name=\"c\"><a:dk1/></a:clrScheme>" + scheme + "</a:themeElements></a:theme>",
       "Cambria", "Calibri"},
      {head + "<a:themeElements><a:clrScheme name=\"c\"/></a:themeElements></a:theme>", nullptr, nullptr},
      {head + "<a:objectDefaults>" + scheme + "</a:objectDefaults></a:theme>", nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    const std::string zip = testsupport::ZipParts(folder_.path(), {{"word/theme/theme1.xml", c.theme}}, "theme.zip");
    VFile file;
    SetPath(&file, zip);
    DXmlPackageReader reader;
    ASSERT_EQ(reader.Open(&file), kOk);
    char* major = nullptr;
    char* minor = nullptr;
    ASSERT_EQ(ReadThemeTypefaces(reader.archive, "word/theme/theme1.xml", &major, &minor), kOk);
    std::unique_ptr<char[]> own_major(major), own_minor(minor);
    EXPECT_EQ(major != nullptr ? std::string(major) : "", c.major != nullptr ? c.major : "");
    EXPECT_EQ(minor != nullptr ? std::string(minor) : "", c.minor != nullptr ? c.minor : "");
  }
}

// List number texts as LibreOffice writes them for the same package
// (data/list_numbers_lo.txt, by tests/data/list_numbers_lo.sh): levels counted in their list,
// a nested level restarting under its parent, a second list counting on its own.
TEST_F(PackageModelTest, ListNumberTexts) {
  const std::string numbering = Part(
      "numbering",
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
      "<w:lvlText w:val=\"%1.%2)\"/></w:lvl></w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\">"
      "<w:start w:val=\"4\"/><w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1:\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>");
  auto item = [](int list, int level, const std::string& text) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
           std::to_string(list) + "\"/></w:numPr></w:pPr>" + WRun("<w:t>" + text + "</w:t>") + "</w:p>";
  };
  const std::string body = item(1, 0, "one") + item(1, 1, "sub") + item(1, 1, "sub") + item(2, 0, "other") +
                           item(1, 0, "two") + item(1, 1, "sub") + Paragraph(WRun("<w:t>plain</w:t>"));
  const std::string package = testsupport::MakePackage(folder_.path(), body, numbering);
  ASSERT_FALSE(package.empty());
  if (const char* keep = std::getenv("QRN_KEEP_PACKAGE")) fs::copy_file(package, keep, fs::copy_options::overwrite_existing);
  ASSERT_EQ(Load(fs::path(package)), kOk);
  // LibreOffice's text conversion of the package: a numbered paragraph is indented by its
  // level and begins with its number text and a space.
  std::vector<std::u16string> expected;
  std::ifstream oracle(fs::path(QRN_SOURCE_DIR) / "word/docx/tests/data/list_numbers_lo.txt");
  for (std::string line; std::getline(oracle, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find_first_not_of(' ');
    if (first == 0 || first == std::string::npos) {
      expected.emplace_back();
      continue;
    }
    const size_t space = line.find(' ', first);
    expected.emplace_back(line.begin() + first, line.begin() + (space == std::string::npos ? line.size() : space));
  }
  ASSERT_EQ(expected.size(), 7u);
  std::vector<std::u16string> ours;
  DLvc* paragraphs = model_->GetLevelCache();
  for (uint32_t i = 0; i + 1 < paragraphs->GetCount(); ++i) {
    uint32_t s = 0;
    ASSERT_EQ(paragraphs->GetAt(i, &s, nullptr, nullptr), kOk);
    VString text;
    uint32_t alignment = 0, follow = 0;
    ASSERT_EQ(model_->GetListNumberText(kStoryMain, s, &text, &alignment, &follow), kOk);
    ours.push_back(Wide(text));
  }
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(model_->Close(), kOk);
}


// A list number's run properties as the view reads them: the level's highlight lies over the
// paragraph mark's, and "none" or an unknown colour leaves no highlight, so the shading shows.
TEST_F(PackageModelTest, ListNumberHighlights) {
  struct Case {
    const char* level;  // the level's run properties
    const char* mark;   // the paragraph mark's
    uint16_t field;
    uint32_t background;
  };
  const Case cases[] = {
      {"<w:highlight w:val=\"none\"/><w:shd w:val=\"clear\" w:fill=\"FF0000\"/>", "", 0, 0xFF0000},
      {"<w:highlight w:val=\"none\"/>", "<w:highlight w:val=\"yellow\"/>", 0, 0xFFFFFF},
      {"<w:highlight w:val=\"purple\"/>", "", 0, 0xFFFFFF},
      {"<w:highlight w:val=\"green\"/>", "", 4 | kHighlightGiven, 0x00FF00},
      {"", "<w:highlight w:val=\"yellow\"/>", 7 | kHighlightGiven, 0xFFFF00},
  };
  std::string levels;
  std::string lists;
  std::string body;
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const std::string id = std::to_string(i + 1);
    levels += "<w:abstractNum w:abstractNumId=\"" + id + "\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
              "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/><w:rPr>" + cases[i].level +
              "</w:rPr></w:lvl></w:abstractNum>";
    lists += "<w:num w:numId=\"" + id + "\"><w:abstractNumId w:val=\"" + id + "\"/></w:num>";
    body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + id + "\"/></w:numPr><w:rPr>" +
            cases[i].mark + "</w:rPr></w:pPr>" + WRun("<w:t>item</w:t>") + "</w:p>";
  }
  const std::string package = testsupport::MakePackage(folder_.path(), body, Part("numbering", levels + lists));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(fs::path(package)), kOk);
  DLvc* paragraphs = model_->GetLevelCache();
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].level) + " over " + cases[i].mark);
    uint32_t start = 0;
    ASSERT_EQ(paragraphs->GetAt(i, &start, nullptr, nullptr), kOk);
    ChpRecord chp{};
    ASSERT_EQ(model_->GetListNumberRunProperties(kStoryMain, start, 0, &chp), kOk);
    EXPECT_EQ(ReadLE16(chp.bytes + kChpHighlight), cases[i].field);
    DCharFormat format;
    ChpToCharacterFormat(chp, &format, false);
    EXPECT_EQ(format.GetEffectiveBackground(), cases[i].background);
  }
  EXPECT_EQ(model_->Close(), kOk);
}

// Every file of the corpus's document/ and openxml4j/ folders loaded through the model: the
// result against the committed table, the package left as it was, and no session file left
// after the close.
TEST_F(PackageModelTest, CorpusOutcomes) {
  fs::path corpus = testsupport::CorpusFolder();
  if (corpus.empty()) GTEST_SKIP() << "the corpus is absent";
  std::map<std::string, std::string> expected = testsupport::ReadOutcomeTable("model_outcomes.txt");
  std::ostringstream outcomes;
  uint32_t opened = 0;
  for (const auto& [key, path] : testsupport::OutcomeFolderFiles()) {
    SCOPED_TRACE(key);
    std::string before;
    ASSERT_TRUE(testsupport::RunCommand("md5sum " + testsupport::Quote(path.string()), &before));
    const QRESULT result = Load(path);
    char code[16];
    std::snprintf(code, sizeof code, "0x%X", result);
    outcomes << key << " " << code << "\n";
    EXPECT_EQ(expected[key], code);
    if (result == kOk) {
      ++opened;
      uint32_t start = 0, end = 0;
      EXPECT_EQ(model_->GetStoryRange(kStoryMain, &start, &end), kOk);
      EXPECT_EQ(model_->Close(), kOk);
    }
    model_.reset();
    EXPECT_TRUE(SessionFiles().empty());
    std::string after;
    ASSERT_TRUE(testsupport::RunCommand("md5sum " + testsupport::Quote(path.string()), &after));
    EXPECT_EQ(before, after);
  }
  const std::string lines = outcomes.str();
  EXPECT_EQ(expected.size(), static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')));
  // QRN_MODEL_OUTCOMES names a file the outcomes are written to (how the table was made).
  if (const char* out = std::getenv("QRN_MODEL_OUTCOMES")) std::ofstream(out) << lines;
  EXPECT_GT(opened, 80u);
}

// The main story read through IModel gives python-docx's paragraphs (table cells included),
// paragraph by paragraph as the paragraph table divides it; the notes and comments the words
// Python's XML reader finds in their parts.
TEST_F(PackageModelTest, CorpusTextAgreesWithPython) {
  std::vector<fs::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto mains = testsupport::OracleLines("text", packages);
  auto notes = testsupport::OracleLines("notes", packages);
  ASSERT_FALSE(mains.empty()) << "python-docx (tools/setup installs python3-docx) gave nothing";
  std::set<std::string> named = {"footnotes.docx", "endnotes.docx", "testComment.docx", "form_footnotes.docx"};
  uint32_t packages_compared = 0, paragraphs_compared = 0, paragraphs_counted = 0, stories_compared = 0;
  for (const auto& package : packages) {
    const auto& lines = mains[package.string()];
    if (lines.empty() || lines[0].size() < 2 || lines[0][0] != "m") continue;  // python-docx refuses it
    SCOPED_TRACE(package.string());
    if (Load(package) != kOk) {
      model_.reset();
      continue;
    }
    const std::u16string all = Text(kStoryMain);
    std::vector<std::string> ours;
    std::vector<int> fields;
    DLvc* paragraphs = model_->GetLevelCache();
    for (uint32_t i = 0; i < paragraphs->GetCount(); ++i) {
      uint32_t s = 0, e = 0;
      DLvcElement element{};
      ASSERT_EQ(paragraphs->GetAt(i, &s, &e, reinterpret_cast<uint8_t*>(&element)), kOk);
      if (s >= all.size()) break;
      if ((element.flags & kLvcRowEnd) != 0) continue;
      ours.push_back(testsupport::Comparable(all, s, e, &fields));
    }
    // A body without paragraphs is given an empty one, where Word shows it; python-docx reads none.
    std::string body;
    if (testsupport::ExtractPart(package, "word/document.xml", &body) && body.find("<w:p>") == std::string::npos &&
        body.find("<w:p ") == std::string::npos && body.find("<w:p/>") == std::string::npos && all == u"\r") {
      ours.clear();
    }
    ++packages_compared;
    for (const std::string& disagreement :
         testsupport::DisagreeingParagraphs(ours, lines, &paragraphs_counted, &paragraphs_compared)) {
      ADD_FAILURE() << disagreement;
    }
    for (const auto& line : notes[package.string()]) {
      if (line.size() < 4 || line[0] != "s") continue;
      const uint32_t story = static_cast<uint32_t>(std::stoul(line[1]));
      const std::u16string text = Text(story);
      std::vector<int> note_fields;
      EXPECT_EQ(testsupport::Words(testsupport::Comparable(text, 0, static_cast<uint32_t>(text.size()), &note_fields)),
                testsupport::Words(testsupport::OutsideThePlaneAsUnderscore(line[3])))
          << line[2];
      ++stories_compared;
      named.erase(package.filename().string());
    }
    EXPECT_EQ(model_->Close(), kOk);
    model_.reset();
  }
  EXPECT_TRUE(named.empty()) << "not compared: " << *named.begin();
  EXPECT_GT(packages_compared, 50u);
  EXPECT_GT(paragraphs_compared, paragraphs_counted * 9 / 10);
  EXPECT_GT(stories_compared, 20u);
}

// The main story as LibreOffice's text conversion writes it, from IModel's answers: each
// paragraph after its list number text (a bullet as "\u2022") and a space, note references (16
// and 17) as their mark texts, optional hyphens kept (U+00AD), field codes left out.
std::string LibreOfficeLikeText(DXmlWordModel* model, const std::u16string& all) {
  std::string text;
  std::vector<int> fields;
  DLvc* paragraphs = model->GetLevelCache();
  for (uint32_t i = 0; i < paragraphs->GetCount(); ++i) {
    uint32_t s = 0, e = 0;
    if (paragraphs->GetAt(i, &s, &e, nullptr) != kOk || s >= all.size()) break;
    std::u16string paragraph;
    VString number;
    uint32_t alignment = 0, follow = 0;
    if (model->GetListNumberText(kStoryMain, s, &number, &alignment, &follow) == kOk && number.GetLength() != 0) {
      std::u16string shown = Wide(number);
      const bool bullet = shown.size() == 1 && (shown[0] >= 0x80 || !std::isalnum(shown[0]));
      paragraph = (bullet ? std::u16string(u"\u2022") : shown) + u" ";
    }
    for (uint32_t p = s; p < e && p < all.size(); ++p) {
      VString mark;
      if ((all[p] == 16 && model->GetFootnoteMarkText(kStoryMain, p, &mark) == kOk) ||
          (all[p] == 17 && model->GetEndnoteMarkText(kStoryMain, p, &mark) == kOk)) {
        paragraph += Wide(mark);
      } else {
        paragraph += all[p] == 31 ? u'\u00AD' : all[p];
      }
    }
    text += testsupport::Comparable(paragraph, 0, static_cast<uint32_t>(paragraph.size()), &fields) + " ";
  }
  return text;
}

uint64_t Fnv64(const std::string& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

// The main story of every corpus package, as LibreOffice's text conversion would write it from
// what IModel answers, gives LibreOffice's words (data/lo_text.txt, by data/lo_text.py), but
// for the packages data/lo_text_differences.txt names with the reason.
TEST_F(PackageModelTest, CorpusTextAgreesWithLibreOffice) {
  fs::path corpus = testsupport::CorpusFolder();
  if (corpus.empty()) GTEST_SKIP() << "the corpus is absent";
  std::map<std::string, std::pair<size_t, std::string>> expected;
  std::ifstream table(fs::path(QRN_SOURCE_DIR) / "word/docx/tests/data/lo_text.txt");
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, digest;
    size_t words = 0;
    in >> name >> words >> digest;
    expected[name] = {words, digest};
  }
  std::set<std::string> differing;
  std::ifstream reasons(fs::path(QRN_SOURCE_DIR) / "word/docx/tests/data/lo_text_differences.txt");
  for (std::string line; std::getline(reasons, line);) {
    if (!line.empty() && line[0] != '#') differing.insert(line.substr(0, line.find(' ')));
  }
  ASSERT_GT(expected.size(), 80u);
  uint32_t compared = 0;
  std::set<std::string> unexplained_agreement;
  for (const auto& [name, oracle] : expected) {
    SCOPED_TRACE(name);
    if (Load(corpus / name) != kOk) {
      ADD_FAILURE() << "not loaded";
      continue;
    }
    const std::vector<std::string> words = testsupport::Words(LibreOfficeLikeText(model_.get(), Text(kStoryMain)));
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(Fnv64(joined)));
    const bool agrees = words.size() == oracle.first && digest == oracle.second;
    if (differing.count(name) != 0) {
      // A listed difference that went away is a stale line of the table.
      EXPECT_FALSE(agrees) << "agrees with LibreOffice: remove it from lo_text_differences.txt";
    } else {
      EXPECT_TRUE(agrees) << words.size() << " words, LibreOffice " << oracle.first;
      ++compared;
    }
    EXPECT_EQ(model_->Close(), kOk);
    model_.reset();
  }
  EXPECT_GT(compared, 70u);
}

// A session killed while the open copies the package leaves no saved state: the next open of
// that session starts afresh.  One killed while suspended resumes from its copies, reading no
// story again, with the same text.
TEST_F(PackageModelTest, KilledSessions) {
  fs::path corpus = testsupport::CorpusFolder();
  fs::path package = corpus / "document" / "bug65649.docx";
  if (corpus.empty() || !fs::exists(package)) GTEST_SKIP() << "the corpus is absent";
  ASSERT_EQ(Load(package), kOk);
  const std::u16string expected = Text(kStoryMain);
  ASSERT_EQ(model_->Close(), kOk);
  model_.reset();
  for (int suspended = 0; suspended < 2; ++suspended) {
    SCOPED_TRACE(suspended ? "suspended" : "during the open");
    const fs::path record = folder_.path() / "session";
    fs::remove(record);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      model_.reset(new DXmlWordModel());
      VFile file;
      std::u16string device;
      host::ToDevicePath(package.string(), &device);
      file.SetPath(device.c_str());
      QRESULT result = model_->Load(&file, &binding_, 0, 1, nullptr, nullptr, 0);
      if (suspended && result == kOk) {
        DSessionRecord session{};
        model_->GetSession(&session);
        if (model_->SaveRecoveryState(nullptr) == kOk) {
          std::ofstream(record) << session.number << " " << session.checksum;
          raise(SIGKILL);
        }
      }
      if (result != kOk) _exit(3);
      for (;;) pause();
    }
    std::string prefix;
    if (!suspended) {
      // Killed inside the copies: once the store's archive is there.
      for (;;) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0);
        for (const std::string& name : SessionFiles()) {
          if (name.size() > 18 && name.compare(name.size() - 18, 18, "XMLMainDocPart.zip") == 0) {
            prefix = name.substr(0, name.size() - 18);
          }
        }
        if (!prefix.empty()) break;
        sched_yield();
      }
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    DSessionRecord session{static_cast<uint32_t>(std::strtoul(prefix.c_str(), nullptr, 10)), 1};
    if (suspended) {
      std::ifstream in(record);
      ASSERT_TRUE(static_cast<bool>(in >> session.number >> session.checksum));
    }
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, package);
    ASSERT_EQ(model_->Open(&file, &binding_, &session, nullptr, kOpenRecover), kOk);
    DSessionRecord now{};
    model_->GetSession(&now);
    // A resumed session keeps its number; a fresh one draws another.
    EXPECT_EQ(now.number == session.number, suspended == 1);
    EXPECT_EQ(Text(kStoryMain), expected);
    ASSERT_EQ(model_->Close(), kOk);
    model_.reset();
    // The killed open's files went with the fresh start.
    EXPECT_TRUE(SessionFiles().empty());
  }
}

// The platform library's file and inflating streams, statically linked, for the binding to
// hand out: the pictures stream from the package through them.
class StreamFactory : public IQrnClassFactory {
 public:
  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    if (object == nullptr) return generalErrInvalidParameter;
    *object = nullptr;
    if (class_code == kClassFileStream) *object = static_cast<IQrnFileStream*>(new (std::nothrow) VFileStream());
    else if (class_code == kClassZlibStream) *object = static_cast<IQrnInflateStream*>(new (std::nothrow) platformlib::VZlibStream());
    else return generalErrUnknownProc;
    return *object != nullptr ? kOk : generalErrMemoryError;
  }
  QRESULT CreateCanvas(ICanvas**, uint32_t, const QRect*) override { return generalErrNotImplemented; }
  uint32_t GetInterfaceVersion() override { return 16; }
  QRESULT SetHost(HWND) override { return kOk; }
  void SetDisplayDpi(uint32_t) override {}
};

std::string Utf8(const VString& text) { return testsupport::Utf8Of(text); }

// Links, comment ranges, symbols, positional tabs, pictures and rows of a small package asked
// through IModel: a link's address or bookmark, the run of a mark outside runs, the comment
// plex's range, a picture streamed from its stored or deflated entry.
TEST_F(PackageModelTest, LinksMarksObjectsAndRowsOfASmallPackage) {
  static StreamFactory factory;
  binding_.class_factory = &factory;
  const std::string drawing_of =
      "<w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"ID\"/></pic:blipFill>"
      "<pic:spPr><a:xfrm><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing>";
  auto drawing = [&](const std::string& id) {
    std::string d = drawing_of;
    return d.replace(d.find("ID"), 2, id);
  };
  const std::string body =
      Paragraph("<w:hyperlink r:id=\"rId9\">" + WRun("<w:t>ln</w:t>") + "</w:hyperlink>") +
      Paragraph("<w:bookmarkStart w:id=\"0\" w:name=\"Here\"/>" + WRun("<w:t>x</w:t>") + "<w:bookmarkEnd w:id=\"0\"/>" +
                "<w:hyperlink w:anchor=\"Here\">" + WRun("<w:t>go</w:t>") + "</w:hyperlink>") +
      Paragraph("<w:fldSimple w:instr=\" PAGEREF Here \\h \">" + WRun("<w:t>1</w:t>") + "</w:fldSimple>" +
                "<w:hyperlink w:anchor=\"Nowhere\">" + WRun("<w:t>no</w:t>") + "</w:hyperlink>") +
      Paragraph("<w:commentRangeStart w:id=\"0\"/>" + WRun("<w:t>c</w:t>") + "<w:commentRangeEnd w:id=\"0\"/>" +
                WRun("<w:commentReference w:id=\"0\"/>")) +
      Paragraph(WRun("<w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"dot\"/>"
                     "<w:ptab w:alignment=\"center\" w:leader=\"middleDot\"/><w:sym w:font=\"Wingdings\" w:char=\"F0B7\"/>")) +
      Paragraph(WRun(drawing("rId10")) + WRun(drawing("rId11")) + WRun(drawing("rId12"))) +
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"1440\"/><w:gridCol w:w=\"2880\"/></w:tblGrid><w:tr><w:tc>" + Paragraph("") +
      "</w:tc><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>" + Paragraph("") + "</w:tc></w:tr></w:tbl>" +
      Paragraph("");
  std::map<std::string, std::string> files = Package(
      body, {{"comments", Part("comments", "<w:comment w:id=\"0\">" + Paragraph(WRun("<w:t>note</w:t>")) + "</w:comment>")},
             {"fontTable", Part("fonts", "<w:font w:name=\"Symbol\"/><w:font w:name=\"Wingdings\"/>")}});
  files["word/_rels/document.xml.rels"] = Relationships(
      Relationship("rId1", "comments", "comments.xml") + Relationship("rId2", "fontTable", "fontTable.xml") +
      "<Relationship Id=\"rId9\" Type=\"" + std::string(kRelType) +
      "hyperlink\" Target=\"http://example.com/a\" TargetMode=\"External\"/>" +
      Relationship("rId10", "image", "media/image1.png") + Relationship("rId11", "image", "media/image2.png") +
      Relationship("rId12", "image", "media/absent.png"));
  // One image zip cannot shrink (stored), one it can (deflated).
  std::string noise(3000, '\0');
  uint32_t seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  files["word/media/image1.png"] = noise;
  files["word/media/image2.png"] = std::string(5000, 'p') + "end";
  const std::string zip = testsupport::ZipParts(folder_.path(), files);
  ASSERT_FALSE(zip.empty());
  std::string listing;
  ASSERT_TRUE(testsupport::RunCommand("unzip -v " + testsupport::Quote(zip), &listing));
  ASSERT_NE(listing.find("Stored"), std::string::npos);
  ASSERT_NE(listing.find("Defl"), std::string::npos);
  ASSERT_EQ(Load(zip), kOk);
  const std::u16string text = Text(kStoryMain);
  auto positions_of = [&](char16_t code) {
    std::vector<uint32_t> found;
    for (uint32_t p = 0; p < text.size(); ++p) {
      if (text[p] == code) found.push_back(p);
    }
    return found;
  };
  // Links by their begin marks, each mark with run properties of its own.
  const std::vector<uint32_t> begins = positions_of(19);
  ASSERT_EQ(begins.size(), 4u);
  const uint32_t bookmark = static_cast<uint32_t>(text.find(u'x'));
  struct Link {
    uint32_t kind;
    const char* address;
    uint32_t target;
  };
  const Link links[] = {{kLinkAddress, "http://example.com/a", 0},
                        {kLinkHyperlinkBookmark, nullptr, bookmark},
                        {kLinkReferenceBookmark, nullptr, bookmark},
                        {kLinkNone, nullptr, 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    DLinkTarget link;
    ASSERT_EQ(model_->GetLinkAt(kStoryMain, begins[i] + 1, &link), kOk);
    EXPECT_EQ(link.kind_, links[i].kind);
    if (links[i].address != nullptr) {
      VString address;
      ASSERT_EQ(link.GetAddress(&address), kOk);
      EXPECT_EQ(Utf8(address), links[i].address);
    } else if (links[i].kind != kLinkNone) {
      EXPECT_EQ(link.target_, links[i].target);
    }
    if (links[i].kind != kLinkNone) {
      EXPECT_EQ(link.field_start_, begins[i]);
    }
    uint32_t start = 0, end = 0;
    ChpRecord record{};
    EXPECT_EQ(model_->GetRunProperties(begins[i], &start, &end, &record, 0), kOk);
    EXPECT_EQ(start, begins[i]);
  }
  // The comment range is the comment plex's bookmark.
  const uint32_t commented = static_cast<uint32_t>(text.find(u'c'));
  DAndRef* comments = model_->GetCommentReferences();
  ASSERT_EQ(comments->GetFirstPlex()->GetCount(), 1u);
  ASSERT_EQ(comments->GetLastPlex()->GetCount(), 1u);
  uint32_t at = 0;
  ASSERT_EQ(comments->GetFirstPlex()->GetAt(0, &at, nullptr), kOk);
  EXPECT_EQ(at, commented);
  ASSERT_EQ(comments->GetLastPlex()->GetAt(0, &at, nullptr), kOk);
  EXPECT_EQ(at, commented + 1);
  // Positional tabs and the symbol.
  const std::vector<uint32_t> tabs = positions_of(25);
  ASSERT_EQ(tabs.size(), 2u);
  uint32_t alignment = 9, leader = 9;
  ASSERT_EQ(model_->QueryRunValues(kStoryMain, tabs[0], &alignment, &leader), kOk);
  EXPECT_EQ(alignment, 2u);
  EXPECT_EQ(leader, 1u);
  ASSERT_EQ(model_->QueryRunValues(kStoryMain, tabs[1], &alignment, &leader), kOk);
  EXPECT_EQ(alignment, 1u);
  EXPECT_EQ(leader, 5u);
  ASSERT_EQ(model_->QueryRunValues(kStoryMain, bookmark, &alignment, &leader), kOk);
  EXPECT_EQ(alignment, 0u);
  const std::vector<uint32_t> symbols = positions_of(24);
  ASSERT_EQ(symbols.size(), 1u);
  VString character;
  uint16_t font = 0;
  ASSERT_EQ(model_->GetRunFontName(kStoryMain, symbols[0], &character, &font), kOk);
  ASSERT_EQ(character.GetLength(), 1u);
  EXPECT_EQ(character.GetCharAt(0), 0xB7u);
  DFontFamily family;
  ASSERT_EQ(model_->GetFontFamily(font, &family), kOk);
  EXPECT_EQ(Utf8(family.name), "Wingdings");
  // Pictures: the stored entry through the window alone, the deflated one inflated, the
  // missing one without data.
  const std::vector<uint32_t> objects = positions_of(1);
  ASSERT_EQ(objects.size(), 3u);
  const std::string* images[] = {&files["word/media/image1.png"], &files["word/media/image2.png"], nullptr};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    DPictureRecord picture{};
    ASSERT_EQ(model_->GetPictureAt(kStoryMain, objects[i], 0, &picture), kOk);
    EXPECT_EQ(picture.kind, 8u);
    EXPECT_EQ(picture.width, 1440);
    EXPECT_EQ(picture.height, 720);
    if (images[i] == nullptr) {
      EXPECT_EQ(picture.stream, nullptr);
      continue;
    }
    ASSERT_NE(picture.stream, nullptr);
    EXPECT_EQ(StreamBytes(picture.stream), *images[i]);
    picture.stream->Release();
  }
  DPictureRecord none{};
  ASSERT_EQ(model_->GetPictureAt(kStoryMain, bookmark, 0, &none), kOk);
  EXPECT_EQ(none.kind, 0u);
  EXPECT_EQ(none.stream, nullptr);
  EXPECT_NE(model_->GetPictureAt(kStoryMain, static_cast<uint32_t>(text.size()) + 5, 0, &none), kOk);
  // The row: its range from the paragraph table, its cells from the XML.
  const uint32_t row_mark = static_cast<uint32_t>(text.size()) - 2;
  uint32_t start = 0, end = 0;
  TapRecord row{};
  ASSERT_EQ(model_->GetRowProperties(row_mark, 1, &start, &end, &row), kOk);
  EXPECT_EQ(end, row_mark + 1);
  ASSERT_EQ(ReadLE16(row.bytes + kTapCellCount), 2u);
  EXPECT_EQ(static_cast<int16_t>(ReadLE16(row.bytes + kTapBoundaries + 2)), 1440);
  EXPECT_EQ(static_cast<int16_t>(ReadLE16(row.bytes + kTapBoundaries + 4)), 4320);
  EXPECT_EQ(ReadLE16(row.bytes + kTapCells + kTc80Size), DXmlDomainPart::kCellMerged | DXmlDomainPart::kCellMergeRestart);
  EXPECT_EQ(model_->Close(), kOk);
  binding_.class_factory = nullptr;
}

// Python's XML reader over the part's bytes (bookmark_text.py): the text the named bookmark
// covers and the count of its start markers; "error" when the part is not well-formed.
std::pair<std::string, int> BookmarkTextOf(const fs::path& folder, const std::string& part, const std::string& name) {
  const fs::path file = folder / "main.xml";
  std::ofstream(file, std::ios::binary) << part;
  std::string out;
  if (!testsupport::RunCommand("/usr/bin/python3 " + testsupport::Quote(std::string(QRN_SOURCE_DIR) +
                                                                        "/word/docx/tests/data/bookmark_text.py") +
                                   " " + testsupport::Quote(file.string()) + " " + testsupport::Quote(name),
                               &out)) {
    return {"error", -1};
  }
  const size_t line = out.find('\n');
  return {out.substr(0, line), std::atoi(out.c_str() + line + 1)};
}

// Bookmarks added, renamed and deleted through IModel, each an edit of its own: the markers
// stand around the bookmark's characters, a new bookmark takes the "w:id" after the highest;
// each step is undone to the bytes before it and redone to the bytes after it.
TEST_F(PackageModelTest, BookmarkEditsUndoneAndRedone) {
  std::string body;
  for (int i = 0; i < 8; ++i) {
    const std::string id = std::to_string(i);
    body += Paragraph("<w:bookmarkStart w:id=\"" + id + "\" w:name=\"b" + id + "\"/>" + WRun("<w:t>word" + id + "</w:t>") +
                      "<w:bookmarkEnd w:id=\"" + id + "\"/>");
  }
  body += Paragraph(WRun("<w:t>plain text here</w:t>"));
  ASSERT_EQ(Load(Package(body, {})), kOk);
  auto wide = [](const char16_t* text) {
    auto made = std::make_unique<VString>();
    made->SetWide(text, static_cast<uint32_t>(std::u16string(text).size()), kVStringUtf16LE);
    return made;
  };
  DBkmkMgr* bookmarks = model_->GetBookmarkManager();
  auto index_of = [&](const char16_t* name) {
    uint32_t index = kNone;
    EXPECT_EQ(bookmarks->FindByName(*wide(name), &index), kOk);
    return index;
  };
  std::vector<std::string> steps = {MainPartBytes(model_.get())};
  const uint32_t at = static_cast<uint32_t>(Text(kStoryMain).find(u"text"));
  const DSelectionPair pair{at, at + 4};
  ASSERT_EQ(model_->SetSelection(1, &pair, 1), kOk);
  ASSERT_EQ(model_->AddBookmark(*wide(u"Fresh")), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  EXPECT_NE(steps.back().find("<w:bookmarkStart w:id=\"8\" w:name=\"Fresh\"/>"), std::string::npos);
  EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "Fresh"), std::make_pair(std::string("text"), 1));
  uint32_t first = 0, last = 0;
  ASSERT_EQ(bookmarks->GetRange(index_of(u"Fresh"), &first, &last), kOk);
  EXPECT_EQ(first, at);
  EXPECT_EQ(last, at + 4);
  ASSERT_EQ(model_->RenameBookmark(index_of(u"b3"), *wide(u"Third")), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "Third"), std::make_pair(std::string("word3"), 1));
  EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "b3").second, 0);
  ASSERT_EQ(model_->DeleteBookmark(index_of(u"b5")), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "b5").second, 0);
  EXPECT_EQ(steps.back().find("w:id=\"5\""), std::string::npos);
  EXPECT_EQ(bookmarks->GetCount(), 8u);
  // Back to the bytes as opened, then forward again.
  for (size_t i = steps.size() - 1; i > 0; --i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(model_->Undo(), kOk);
    EXPECT_EQ(MainPartBytes(model_.get()), steps[i - 1]);
  }
  EXPECT_EQ(bookmarks->GetCount(), 8u);
  uint32_t index = 0;
  EXPECT_NE(bookmarks->FindByName(*wide(u"Fresh"), &index), kOk);
  for (size_t i = 1; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(model_->Redo(), kOk);
    EXPECT_EQ(MainPartBytes(model_.get()), steps[i]);
  }
  EXPECT_EQ(index_of(u"Third") != kNone, true);
  EXPECT_EQ(model_->Close(), kOk);
}

// An empty bookmark (as most writers leave "_GoBack") with typing and a paragraph mark at its
// place, and one before a run: every one is saved start before end and is there after a
// reopen.
TEST_F(PackageModelTest, EmptyBookmarksKeepTheirStartBeforeTheirEndThroughTypingAndSave) {
  const std::string body =
      Paragraph(WRun("<w:t>first</w:t>") + "<w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/><w:bookmarkEnd w:id=\"0\"/>" +
                WRun("<w:t>second</w:t>")) +
      Paragraph("<w:bookmarkStart w:id=\"1\" w:name=\"Lead\"/><w:bookmarkEnd w:id=\"1\"/>" + WRun("<w:t>third</w:t>")) +
      Paragraph(WRun("<w:t>end</w:t>"));
  const std::string zip = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(zip.empty());
  const fs::path package = folder_.path() / "gobacks.docx";
  fs::copy_file(zip, package, fs::copy_options::overwrite_existing);
  ASSERT_EQ(Load(package), kOk);
  const uint32_t go_back = 5;
  Select(go_back, go_back);
  ASSERT_EQ(model_->InsertText(WideText(u"ab").get(), 0), kOk);
  ASSERT_EQ(model_->InsertText(WideText(u"\r").get(), 0), kOk);
  const uint32_t lead = static_cast<uint32_t>(Text(kStoryMain).find(u"third"));
  Select(lead, lead);
  ASSERT_EQ(model_->InsertText(WideText(u"cd").get(), 0), kOk);
  ASSERT_EQ(model_->Save(0, 0), kOk);
  const std::string main = MainPartBytes(model_.get());
  for (const char* id : {"0", "1"}) {
    SCOPED_TRACE(id);
    const size_t start = main.find("<w:bookmarkStart w:id=\"" + std::string(id) + "\"");
    const size_t end = main.find("<w:bookmarkEnd w:id=\"" + std::string(id) + "\"");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(start, end) << main;
  }
  ASSERT_EQ(model_->Close(), kOk);
  ASSERT_EQ(Load(package), kOk);
  DBkmkMgr* bookmarks = model_->GetBookmarkManager();
  EXPECT_EQ(bookmarks->GetCount(), 2u) << "both bookmarks after a reopen";
  ASSERT_EQ(model_->Close(), kOk);
}

// Starts of bookmarks and comment ranges that no end pairs are dropped at the open, and the
// ids the reader kept for them go with it (the leak checker finds nothing left).
TEST_F(PackageModelTest, UnpairedRangeStartsLeaveNothingBehind) {
  const std::string body =
      Paragraph("<w:bookmarkStart w:id=\"3\" w:name=\"alone\"/>" + WRun("<w:t>one</w:t>") +
                "<w:commentRangeStart w:id=\"4\"/>" + WRun("<w:t>two</w:t>") +
                "<w:bookmarkEnd w:id=\"5\"/>") +
      Paragraph(WRun("<w:t>end</w:t>"));
  ASSERT_EQ(Load(Package(body, {})), kOk);
  EXPECT_EQ(model_->GetBookmarkManager()->GetCount(), 0u);
  EXPECT_EQ(Text(kStoryMain).substr(0, 7), u"onetwo\r");
  ASSERT_EQ(model_->Close(), kOk);
  model_.reset();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left behind by the open";
#endif
}

// A process killed after one, two or three bookmark steps, with the session state saved (as a
// suspend saves it) or killed right after the step: the next open with recovery resumes the
// session with every step, in the bookmarks and in the main part's bytes.
TEST_F(PackageModelTest, BookmarkEditsKilledAndResumed) {
  const std::string body = Paragraph("<w:bookmarkStart w:id=\"3\" w:name=\"old\"/>" + WRun("<w:t>one two</w:t>") +
                                     "<w:bookmarkEnd w:id=\"3\"/>") +
                           Paragraph(WRun("<w:t>three</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  auto name = [](const char16_t* text) {
    auto made = std::make_unique<VString>();
    made->SetWide(text, static_cast<uint32_t>(std::u16string(text).size()), kVStringUtf16LE);
    return made;
  };
  // The steps: a bookmark over "two", the old one renamed, the old one removed.
  auto step = [&](DXmlWordModel* model, int k) {
    if (k == 0) {
      const DSelectionPair pair{4, 7};
      EXPECT_EQ(model->SetSelection(1, &pair, 1), kOk);
      return model->AddBookmark(*name(u"two"));
    }
    uint32_t index = 0;
    EXPECT_EQ(model->GetBookmarkManager()->FindByName(*name(k == 1 ? u"old" : u"renamed"), &index), kOk);
    return k == 1 ? model->RenameBookmark(index, *name(u"renamed")) : model->DeleteBookmark(index);
  };
  ASSERT_EQ(Load(package), kOk);
  std::vector<std::string> expected = {MainPartBytes(model_.get())};
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(step(model_.get(), k), kOk);
    expected.push_back(MainPartBytes(model_.get()));
  }
  ASSERT_EQ(model_->Close(), kOk);
  model_.reset();
  for (int run = 0; run < 6; ++run) {
    const int done = run % 3 + 1;
    const bool suspended = run < 3;
    SCOPED_TRACE(std::to_string(done) + (suspended ? " steps, suspended" : " steps, killed after the step"));
    const fs::path record = folder_.path() / "session";
    fs::remove(record);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      model_.reset(new DXmlWordModel());
      VFile file;
      std::u16string device;
      host::ToDevicePath(package, &device);
      file.SetPath(device.c_str());
      if (model_->Load(&file, &binding_, 0, 1, nullptr, nullptr, 0) != kOk) _exit(3);
      DSessionRecord session{};
      model_->GetSession(&session);
      std::ofstream(record) << session.number << " " << session.checksum;
      for (int k = 0; k < done; ++k) {
        if (step(model_.get(), k) != kOk) _exit(4);
      }
      if (suspended && model_->SaveRecoveryState(nullptr) != kOk) _exit(5);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    DSessionRecord session{};
    std::ifstream in(record);
    ASSERT_TRUE(static_cast<bool>(in >> session.number >> session.checksum));
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, package);
    ASSERT_EQ(model_->Open(&file, &binding_, &session, nullptr, kOpenRecover), kOk);
    DSessionRecord now{};
    model_->GetSession(&now);
    EXPECT_EQ(now.number, session.number);
    EXPECT_EQ(MainPartBytes(model_.get()), expected[done]);
    uint32_t index = 0;
    EXPECT_EQ(model_->GetBookmarkManager()->FindByName(*name(u"two"), &index), kOk);
    EXPECT_EQ(model_->GetBookmarkManager()->FindByName(*name(u"renamed"), &index) == kOk, done == 2);
    // The resumed steps are undone back to the bytes as opened.
    for (int k = done; k > 0; --k) ASSERT_EQ(model_->Undo(), kOk) << k;
    EXPECT_EQ(MainPartBytes(model_.get()), expected[0]);
    ASSERT_EQ(model_->Close(), kOk);
    model_.reset();
    EXPECT_TRUE(SessionFiles().empty());
  }
}

// Typing, Enter inside a run, a deletion across paragraphs, bold over a range and at a caret
// before typing, and a centred paragraph, each an action through IModel: every step's main part
// is well-formed; undone back to the bytes as opened and redone to each step's bytes; saved, the
// package reads in python-docx with each edit on its characters and the rest as it was.
TEST_F(PackageModelTest, TextAndFormatEditsUndoneRedoneAndSaved) {
  const std::string body = Paragraph(WRun("<w:t>one two three</w:t>")) +
                           Paragraph(WRun("<w:rPr><w:i/></w:rPr><w:t>ital</w:t>") + WRun("<w:t xml:space=\"preserve\"> plain</w:t>")) +
                           Paragraph(WRun("<w:t>last</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  auto position = [&](const char16_t* word) { return static_cast<uint32_t>(Text(kStoryMain).find(word)); };
  std::vector<std::string> steps = {MainPartBytes(model_.get())};
  auto step = [&](const char* what) {
    SCOPED_TRACE(what);
    steps.push_back(MainPartBytes(model_.get()));
    EXPECT_NE(steps.back(), steps[steps.size() - 2]);
    EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "none").first, "") << steps.back();
  };
  // Typing inside a run.
  Select(4, 4);
  ASSERT_EQ(model_->InsertText(WideText(u"big ").get(), 0), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 18), u"one big two three\r");
  step("typed");
  // Bold over "two".
  DCharFormat bold;
  bold.bold_ = 1;
  bold.SetSpecified(kCharBold, true);
  Select(position(u"two"), position(u"two") + 3);
  ASSERT_EQ(model_->ApplyCharFormatToSelection(bold), kOk);
  step("bold");
  // Enter between "big " and "two".
  Select(position(u"two"), position(u"two"));
  ASSERT_EQ(model_->InsertText(WideText(u"\r").get(), 0), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 19), u"one big \rtwo three\r");
  step("enter");
  // From after "two" in the second paragraph to after "it" in the third: the two join.
  Select(position(u" three"), position(u"al plain"));
  ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 25), u"one big \rtwoal plain\rlast");
  step("deleted");
  // A centred last paragraph.
  DParaFormat centred;
  centred.alignment_ = 1;
  centred.SetSpecified(kParaAlignment, true);
  Select(position(u"last"), position(u"last") + 1);
  ASSERT_EQ(model_->ApplyParaFormatToSelection(centred), kOk);
  step("centred");
  // Bold at a caret before a paragraph mark (an action of its own: the mark takes it), then
  // typing there.
  Select(position(u"last") + 4, position(u"last") + 4);
  ASSERT_EQ(model_->ApplyCharFormatToSelection(bold), kOk);
  step("bold mark");
  ASSERT_EQ(model_->InsertText(WideText(u"X").get(), 0), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 31), u"one big \rtwoal plain\rlastX\r");
  step("bold typed");
  const std::u16string edited = Text(kStoryMain);
  testsupport::ExpectUndone(model_.get(), steps);
  testsupport::ExpectRedone(model_.get(), steps);
  EXPECT_EQ(Text(kStoryMain), edited);
  ASSERT_EQ(model_->Save(0, 0), kOk);
  EXPECT_EQ(EditOracle(package),
            "p - one big \n"
            "r - one big \n"
            "p - twoal plain\n"
            "r b two\n"
            "r i al\n"
            "r -  plain\n"
            "p 1 lastX\n"
            "r - last\n"
            "r b X\n");
  EXPECT_EQ(model_->Close(), kOk);
}

// A link made over a word and removed again, and two paragraphs made a numbered list, each an
// action through IModel: the link's field reads back through the model and in python-docx with
// its look, goes with its look and leaves its text; the list paragraphs carry the new list;
// undone to the bytes as opened, redone, and saved as python-docx reads them.
TEST_F(PackageModelTest, LinkAndListEditsUndoneRedoneAndSaved) {
  const std::string body = Paragraph(WRun("<w:t>see the site here</w:t>")) + Paragraph(WRun("<w:t>item one</w:t>")) +
                           Paragraph(WRun("<w:t>item two</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  std::vector<std::string> steps = {MainPartBytes(model_.get())};
  const std::u16string opened = Text(kStoryMain);
  Select(8, 12);
  ASSERT_EQ(model_->SetLinkAtSelection(*WideText(u"http://example.com/"), *WideText(u"site")), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  const std::u16string linked = Text(kStoryMain);
  ASSERT_EQ(linked.find(u"\x13"), 8u);
  DLinkTarget link;
  ASSERT_EQ(model_->GetLinkAt(kStoryMain, 8, &link), kOk);
  EXPECT_EQ(link.kind_, kLinkAddress);
  VString address;
  ASSERT_EQ(link.GetAddress(&address), kOk);
  EXPECT_EQ(Utf8(address), "http://example.com/");
  const fs::path saved = folder_.path() / "saved.docx";
  auto oracle = [&]() {
    fs::copy_file(package, saved, fs::copy_options::overwrite_existing);
    VFile file;
    SetPath(&file, saved);
    EXPECT_EQ(model_->SaveCopy(&file), kOk);
    return EditOracle(saved);
  };
  EXPECT_EQ(oracle(),
            "p - see the site here\n"
            "f HYPERLINK \"http://example.com/\"\n"
            "r - see the \n"
            "r u site\n"
            "r -  here\n"
            "p - item one\n"
            "r - item one\n"
            "p - item two\n"
            "r - item two\n");
  const uint32_t field_end = static_cast<uint32_t>(linked.find(u"\x15"));
  Select(8, field_end + 1);
  ASSERT_EQ(model_->RemoveLinkAtSelection(), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  EXPECT_EQ(Text(kStoryMain), opened);
  ASSERT_EQ(model_->GetLinkAt(kStoryMain, 8, &link), kOk);
  EXPECT_EQ(link.kind_, kLinkNone);
  DListManagerBase* manager = nullptr;
  ASSERT_EQ(model_->CreateListManager(&manager), kOk);
  std::unique_ptr<DListManagerBase> owned(manager);
  const uint32_t item = static_cast<uint32_t>(opened.find(u"item one"));
  Select(item, item + 12);
  ASSERT_EQ(model_->ApplyListToSelection(0, manager, 0), kOk);
  steps.push_back(MainPartBytes(model_.get()));
  VString number;
  uint32_t alignment = 0, follow = 0;
  ASSERT_EQ(model_->GetListNumberText(kStoryMain, item + 9, &number, &alignment, &follow), kOk);
  EXPECT_FALSE(Wide(number).empty());
  testsupport::ExpectUndone(model_.get(), steps);
  EXPECT_EQ(Text(kStoryMain), opened);
  testsupport::ExpectRedone(model_.get(), steps);
  EXPECT_EQ(oracle(),
            "p - see the site here\n"
            "r - see the \n"
            "r - site\n"
            "r -  here\n"
            "p - item one\n"
            "n 0\n"
            "r - item one\n"
            "p - item two\n"
            "n 0\n"
            "r - item two\n");
  EXPECT_EQ(model_->Close(), kOk);
}

// Hands every word to a rule: "teh" and "Teh" replaced by their right spelling, "stop" stopped
// at, the rest passed.
class SpellingChecker : public IWordChecker {
 public:
  uint32_t CheckWord(VString* word) override {
    const std::u16string text(word->GetWide(), word->GetLength());
    words.push_back(text);
    if (text == u"stop") return kWordStop;
    if (text != u"teh" && text != u"Teh") return kWordNext;
    const std::u16string right = text == u"teh" ? u"the" : u"The";
    word->SetWide(right.data(), static_cast<uint32_t>(right.size()), kVStringUtf16LE);
    return kWordReplace;
  }
  std::vector<std::u16string> words;
};

// The word-by-word search and find and replace on a package, through IModel: every word of the
// body (paragraphs and cells, hidden text passed over inside a word, a link's result and code
// left out, a trailing full stop dropped) handed to the checker once in order, misspellings
// replaced where they stand, a stop selecting its word; then a replace-all of whole words; the
// saved package as python-docx reads it; every action undone to the bytes as opened and redone.
TEST_F(PackageModelTest, WordSearchAndReplaceAllThroughTheModel) {
  const std::string field = WRun("<w:fldChar w:fldCharType=\"begin\"/>") +
                            WRun("<w:instrText xml:space=\"preserve\"> HYPERLINK \"http://example.com/\" </w:instrText>") +
                            WRun("<w:fldChar w:fldCharType=\"separate\"/>") + WRun("<w:t>teh site</w:t>") +
                            WRun("<w:fldChar w:fldCharType=\"end\"/>");
  auto cell = [](const char* text) { return "<w:tc>" + Paragraph(WRun(std::string("<w:t>") + text + "</w:t>")) + "</w:tc>"; };
  const std::string body =
      Paragraph(WRun("<w:t xml:space=\"preserve\">Teh cat sat. De</w:t>") + WRun("<w:rPr><w:vanish/></w:rPr><w:t>XX</w:t>") +
                WRun("<w:t xml:space=\"preserve\">lta e.g. stop teh</w:t>")) +
      Paragraph(WRun("<w:t xml:space=\"preserve\">see </w:t>") + field + WRun("<w:t xml:space=\"preserve\"> teh cat</w:t>")) +
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" + cell("teh") +
      cell("concat cat") + "</w:tr></w:tbl>" + Paragraph(WRun("<w:t>last teh</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  const std::string opened = MainPartBytes(model_.get());
  Select(0, 0);
  SpellingChecker checker;
  uint32_t status = 9;
  ASSERT_EQ(model_->StartWordSearch(&checker, &status), kOk);
  EXPECT_EQ(status, kWordFound);
  EXPECT_EQ(checker.words.back(), u"stop");
  const std::u16string stopped = Text(kStoryMain);
  DSelectionPair selected{0, 0};
  ASSERT_EQ(model_->GetSelectionList()->GetAt(0, &selected, 1), kOk);
  EXPECT_EQ(stopped.substr(selected.anchor, selected.active - selected.anchor), u"stop");
  ASSERT_EQ(model_->ContinueWordSearch(&checker, &status), kOk);
  EXPECT_EQ(status, kWordsAll);
  EXPECT_EQ(checker.words, (std::vector<std::u16string>{u"Teh", u"cat", u"sat", u"Delta", u"e.g", u"stop", u"teh",
                                                        u"see", u"teh", u"cat", u"teh", u"concat", u"cat", u"last",
                                                        u"teh"}));
  uint32_t posted = 1;
  Select(0, 0);
  ASSERT_EQ(model_->ReplaceAll(*WideText(u"cat"), *WideText(u"tiger"), kFindWholeWords, nullptr, &status, &posted), kOk);
  EXPECT_EQ(posted, kOk);
  EXPECT_EQ(model_->GetFindState().replacements, 3u);
  ASSERT_EQ(model_->EndReplace(), kOk);
  const std::string edited = MainPartBytes(model_.get());
  const fs::path saved = folder_.path() / "saved.docx";
  auto oracle = [&]() {
    fs::copy_file(package, saved, fs::copy_options::overwrite_existing);
    VFile file;
    SetPath(&file, saved);
    EXPECT_EQ(model_->SaveCopy(&file), kOk);
    return EditOracle(saved);
  };
  const std::string expected =
      "p - The tiger sat. DeXXlta e.g. stop the\n"
      "r - The tiger sat. De\n"
      "r - XX\n"
      "r - lta e.g. stop the\n"
      "p - see teh site the tiger\n"
      "f HYPERLINK \"http://example.com/\"\n"
      "r - see \n"
      "r - \n"
      "r - \n"
      "r - \n"
      "r - teh site\n"
      "r - \n"
      "r -  the tiger\n"
      "p - last the\n"
      "r - last the\n"
      "t the|concat tiger\n";
  EXPECT_EQ(oracle(), expected);
  uint32_t available = 1;
  uint32_t undone = 0;
  while (model_->IsCommandAvailable(kCommandUndo, &available) == kOk && available && undone < 100) {
    ASSERT_EQ(model_->Undo(), kOk);
    ++undone;
  }
  EXPECT_EQ(MainPartBytes(model_.get()), opened);
  for (uint32_t i = 0; i < undone; ++i) ASSERT_EQ(model_->Redo(), kOk);
  EXPECT_EQ(MainPartBytes(model_.get()), edited);
  EXPECT_EQ(oracle(), expected);
  EXPECT_EQ(model_->Close(), kOk);
}

// The word around positions across a paragraph of 36,000 characters with a link in its middle,
// through IModel: each found, inside the link's result too, reading the paragraph's XML a few
// times, not once per stretch of the text window between the paragraph's start and the position.
TEST_F(PackageModelTest, WordRangesInALongParagraphReadItAFewTimes) {
  std::string before, after;
  for (int i = 0; i < 3000; ++i) before += "alpha ";
  for (int i = 0; i < 3000; ++i) after += " omega";
  const std::string field = WRun("<w:fldChar w:fldCharType=\"begin\"/>") +
                            WRun("<w:instrText xml:space=\"preserve\"> HYPERLINK \"http://example.com/\" </w:instrText>") +
                            WRun("<w:fldChar w:fldCharType=\"separate\"/>") + WRun("<w:t>linked text</w:t>") +
                            WRun("<w:fldChar w:fldCharType=\"end\"/>");
  const std::string body = Paragraph(WRun("<w:t xml:space=\"preserve\">" + before + "</w:t>") + field +
                                     WRun("<w:t xml:space=\"preserve\">" + after + "</w:t>"));
  ASSERT_EQ(Load(Package(body, {})), kOk);
  const std::u16string text = Text(kStoryMain);
  const uint32_t linked = static_cast<uint32_t>(text.find(u"linked"));
  const uint32_t omega = static_cast<uint32_t>(text.find(u"omega", linked));
  ASSERT_GT(linked, 18000u);
  struct Case {
    uint32_t position, start, end;
  };
  std::vector<Case> cases;
  for (uint32_t k = 0; k < 3000; k += 250) cases.push_back({k * 6 + 2, k * 6, k * 6 + 5});
  // The link's hidden marks and code join the words they touch.
  const uint32_t begin = static_cast<uint32_t>(text.find(u'\x13'));
  cases.push_back({linked + 3, begin, linked + 6});
  cases.push_back({linked + 8, linked + 7, linked + 12});
  for (uint32_t k = 0; k < 3000; k += 250) cases.push_back({omega + k * 6 + 1, omega + k * 6, omega + k * 6 + 5});
  DXmlDomainPart* part = model_->GetStoryPart(kStoryMain);
  const uint32_t reads = part->GetParagraphReads();
  for (const Case& c : cases) {
    uint32_t start = 0, end = 0;
    ASSERT_EQ(model_->GetWordRange(kStoryMain, c.position, 0, &start, &end), kOk) << c.position;
    EXPECT_EQ(start, c.start) << c.position;
    EXPECT_EQ(end, c.end) << c.position;
  }
  EXPECT_LE(part->GetParagraphReads() - reads, 6 * cases.size());
  EXPECT_EQ(model_->Close(), kOk);
}

// Runs asked for one after another through IModel in a paragraph of 3,000 runs, back and forth
// through a field code of 60 runs (its spaces hidden, so a word's search crosses them all): the
// paragraph's XML is read a few times for each, not once per run or per space crossed.
TEST_F(PackageModelTest, RunQueriesAlongALongParagraphReadItAFewTimes) {
  std::string runs;
  for (int i = 0; i < 1500; ++i) runs += WRun("<w:t xml:space=\"preserve\">alpha </w:t>");
  std::string code;
  for (int i = 0; i < 60; ++i) code += WRun("<w:instrText xml:space=\"preserve\"> x</w:instrText>");
  const std::string field = WRun("<w:fldChar w:fldCharType=\"begin\"/>") + code +
                            WRun("<w:fldChar w:fldCharType=\"separate\"/>") + WRun("<w:t>shown</w:t>") +
                            WRun("<w:fldChar w:fldCharType=\"end\"/>");
  ASSERT_EQ(Load(Package(Paragraph(runs + field + runs), {})), kOk);
  const std::u16string text = Text(kStoryMain);
  const uint32_t begin = static_cast<uint32_t>(text.find(u'\x13'));
  const uint32_t shown = static_cast<uint32_t>(text.find(u"shown"));
  ASSERT_GT(begin, 8000u);
  DXmlDomainPart* part = model_->GetStoryPart(kStoryMain);
  const uint32_t reads = part->GetParagraphReads();
  uint32_t queries = 0;
  for (uint32_t p = begin - 40; p < shown + 40; ++p, ++queries) {
    uint32_t start = 0, end = 0, visible = 0, reasons = 0;
    ASSERT_EQ(model_->GetVisibilityAt(kStoryMain, p, &start, &end, &visible, &reasons), kOk) << p;
    EXPECT_EQ(visible, p < begin || (p >= shown && p != shown + 5) ? 1u : 0u) << p;
    ASSERT_EQ(model_->GetWordRange(kStoryMain, p, 0, &start, &end), kOk) << p;
    EXPECT_LE(start, p);
    EXPECT_GT(end, p);
  }
  // The shown result joins the word after it over the hidden end mark.
  uint32_t start = 0, end = 0;
  ASSERT_EQ(model_->GetWordRange(kStoryMain, shown + 2, 0, &start, &end), kOk);
  EXPECT_EQ(end, shown + 11);
  // A word's search walks up to 100 characters each way: the runs it crosses are read a few
  // at a time.
  EXPECT_LE(part->GetParagraphReads() - reads, 6 * queries);
  // No picture stands at a character of text: asking reads no XML.
  const uint32_t before_pictures = part->GetParagraphReads();
  for (uint32_t p = begin - 40; p < shown + 40; ++p) {
    DPictureRecord picture{};
    ASSERT_EQ(model_->GetPictureAt(kStoryMain, p, 0, &picture), kOk) << p;
    EXPECT_EQ(picture.kind, 0u) << p;
  }
  EXPECT_EQ(part->GetParagraphReads(), before_pictures);
  EXPECT_EQ(model_->Close(), kOk);
}

// Typing in a footnote and a comment, then deleting the footnote's reference in the main text,
// each an action through IModel: the note's and the comment's texts follow and their ranges
// grow; the note goes with its reference, its element too, in the same undo step; undone to
// the stories as opened and redone; saved, every part is well-formed XML, python-docx reads the
// body, and the model reopened reads the same stories.
TEST_F(PackageModelTest, NotesAndCommentsTypedAndANoteDeletedWithItsReference) {
  const std::string body = Paragraph(WRun("<w:t>A</w:t>") + WRun("<w:footnoteReference w:id=\"2\"/>") +
                                     WRun("<w:t>B</w:t>") + WRun("<w:commentReference w:id=\"0\"/>"));
  const std::string footnotes = Part(
      "footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p/></w:footnote><w:footnote w:id=\"2\">" +
                       Paragraph(WRun("<w:t>foot</w:t>")) + "</w:footnote>");
  const std::string comments =
      Part("comments", "<w:comment w:id=\"0\" w:initials=\"AB\">" + Paragraph(WRun("<w:t>one</w:t>")) + "</w:comment>");
  const std::string package =
      testsupport::ZipParts(folder_.path(), Package(body, {{"footnotes", footnotes}, {"comments", comments}}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  auto stories = [&]() { return Text(kStoryMain) + u"|" + Text(kStoryFootnotes) + u"|" + Text(kStoryAnnotations); };
  auto type = [&](uint32_t story, uint32_t at, const char16_t* text) {
    ASSERT_EQ(model_->SelectStory(story), kOk);
    const DSelectionPair pair{at, at};
    ASSERT_EQ(model_->SetSelection(1, &pair, 1), kOk);
    ASSERT_EQ(model_->InsertText(text != nullptr ? WideText(text).get() : nullptr, 0), kOk);
  };
  std::vector<std::u16string> steps = {stories()};
  uint32_t start = 0, end = 0;
  ASSERT_EQ(model_->GetFootnoteTextRange(kStoryMain, 1, &start, &end), kOk);
  const uint32_t note_length = end - start;
  type(kStoryFootnotes, start, u"note ");
  EXPECT_EQ(Text(kStoryFootnotes).substr(start, 9), u"note foot");
  ASSERT_EQ(model_->GetFootnoteTextRange(kStoryMain, 1, &start, &end), kOk);
  EXPECT_EQ(end - start, note_length + 5);
  steps.push_back(stories());
  ASSERT_EQ(model_->GetCommentTextRange(kStoryMain, 3, &start, &end), kOk);
  const uint32_t comment_length = end - start;
  type(kStoryAnnotations, start + 1, u"x");
  EXPECT_EQ(Text(kStoryAnnotations).substr(start, 4), u"oxne");
  ASSERT_EQ(model_->GetCommentTextRange(kStoryMain, 3, &start, &end), kOk);
  EXPECT_EQ(end - start, comment_length + 1);
  steps.push_back(stories());
  // The reference at 1 goes, and its note with it.
  ASSERT_EQ(model_->SelectStory(kStoryMain), kOk);
  const DSelectionPair reference{1, 2};
  ASSERT_EQ(model_->SetSelection(1, &reference, 1), kOk);
  ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 2), u"AB");
  EXPECT_EQ(Text(kStoryFootnotes).find(u"note"), std::u16string::npos);
  steps.push_back(stories());
  for (size_t i = steps.size() - 1; i > 0; --i) {
    ASSERT_EQ(model_->Undo(), kOk) << i;
    EXPECT_EQ(stories(), steps[i - 1]) << i;
  }
  for (size_t i = 1; i < steps.size(); ++i) {
    ASSERT_EQ(model_->Redo(), kOk) << i;
    EXPECT_EQ(stories(), steps[i]) << i;
  }
  ASSERT_EQ(model_->Save(0, 0), kOk);
  EXPECT_EQ(EditOracle(package), "p - AB\nr - A\nr - B\nr - \n");
  // The note's element went with it; the separator stays, and the package opens again.
  std::string saved_notes;
  ASSERT_TRUE(testsupport::ExtractPart(package, "word/footnotes.xml", &saved_notes));
  EXPECT_EQ(saved_notes.find("w:id=\"2\""), std::string::npos) << saved_notes;
  EXPECT_NE(saved_notes.find("w:type=\"separator\""), std::string::npos) << saved_notes;
  const std::u16string edited = stories();
  EXPECT_EQ(model_->Close(), kOk);
  ASSERT_EQ(Load(package), kOk);
  EXPECT_EQ(stories(), edited);
  EXPECT_EQ(model_->Close(), kOk);
}

// A deletion across two cells of a table, a row deleted and then the whole table, each an
// action through IModel (the table commands offered inside the table): the selected text of
// each cell goes and every cell mark stays; the row goes whole and the row before it stays;
// the whole table goes, its "w:tbl" element too (a table without rows is damaged to Word);
// undone to the bytes as opened and redone; saved, python-docx reads the cells and the
// paragraphs as the model holds them.
TEST_F(PackageModelTest, CellsRowsAndTablesDeletedUndoneRedoneAndSaved) {
  auto cell = [](const char* text) { return "<w:tc>" + Paragraph(WRun(std::string("<w:t>") + text + "</w:t>")) + "</w:tc>"; };
  const std::string table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" +
                            cell("alpha") + cell("beta") + "</w:tr><w:tr>" + cell("gamma") + cell("delta") + "</w:tr></w:tbl>";
  const std::string body = Paragraph(WRun("<w:t>before</w:t>")) + table + Paragraph(WRun("<w:t>after</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  auto at = [&](const char16_t* word) { return static_cast<uint32_t>(Text(kStoryMain).find(word)); };
  std::vector<std::string> steps = {MainPartBytes(model_.get())};
  // From "pha" of the first cell to "be" of the second.
  Select(at(u"alpha") + 2, at(u"beta") + 2);
  ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
  EXPECT_EQ(Text(kStoryMain).find(u"pha"), std::u16string::npos);
  EXPECT_EQ(Text(kStoryMain).find(u"bet"), std::u16string::npos);
  steps.push_back(MainPartBytes(model_.get()));
  // Inside the table the table commands are offered, and a page break is not.
  Select(at(u"gamma") + 1, at(u"gamma") + 1);
  uint32_t inside = 0, outside = 1, rows_at_end = 1;
  ASSERT_EQ(model_->IsCommandAvailable(kCommandInsideTable, &inside), kOk);
  ASSERT_EQ(model_->IsCommandAvailable(kCommandOutsideTable, &outside), kOk);
  ASSERT_EQ(model_->IsCommandAvailable(kCommandRowsAtEnd, &rows_at_end), kOk);
  EXPECT_EQ(inside, 1u);
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(rows_at_end, 0u);
  ASSERT_EQ(model_->DeleteTableRows(), kOk);
  EXPECT_EQ(Text(kStoryMain).find(u"gamma"), std::u16string::npos);
  steps.push_back(MainPartBytes(model_.get()));

  const fs::path saved = folder_.path() / "saved.docx";
  auto oracle = [&]() {
    fs::copy_file(package, saved, fs::copy_options::overwrite_existing);
    VFile file;
    SetPath(&file, saved);
    EXPECT_EQ(model_->SaveCopy(&file), kOk);
    return EditOracle(saved);
  };
  EXPECT_EQ(oracle(), "p - before\nr - before\np - after\nr - after\nt al|ta\n");
  Select(at(u"al") + 1, at(u"al") + 1);
  ASSERT_EQ(model_->DeleteTable(), kOk);
  EXPECT_EQ(Text(kStoryMain).substr(0, 13), u"before\rafter\r");
  steps.push_back(MainPartBytes(model_.get()));
  testsupport::ExpectUndone(model_.get(), steps);
  testsupport::ExpectRedone(model_.get(), steps);
  EXPECT_EQ(oracle(), "p - before\nr - before\np - after\nr - after\n");
  EXPECT_EQ(MainPartBytes(model_.get()).find("w:tbl"), std::string::npos);
  EXPECT_EQ(model_->Close(), kOk);
}

// A deletion from inside a paragraph through two whole tables (a bookmark from before the range
// ending in the first) into the next paragraph, one action through IModel: both tables go
// whole, their "w:tbl" elements too, the paragraphs join, and the bookmark's end is written back
// where the range was; undone to the bytes as opened and redone; saved, python-docx and
// LibreOffice read the joined paragraph.
TEST_F(PackageModelTest, DeletionThroughWholeTablesJoinsTheParagraphsAroundThem) {
  auto cell = [](const std::string& inner) { return "<w:tc>" + Paragraph(inner) + "</w:tc>"; };
  auto table = [&](const std::string& first, const std::string& second) {
    return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
           "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" +
           cell(first) + cell(WRun("<w:t>beta</w:t>")) + "</w:tr><w:tr>" + cell(WRun("<w:t>gamma</w:t>")) + cell(second) +
           "</w:tr></w:tbl>";
  };
  const std::string body = Paragraph("<w:bookmarkStart w:id=\"5\" w:name=\"mark\"/>" + WRun("<w:t>before</w:t>")) +
                           table(WRun("<w:t>al</w:t>") + "<w:bookmarkEnd w:id=\"5\"/>" + WRun("<w:t>pha</w:t>"),
                                 WRun("<w:t>delta</w:t>")) +
                           table(WRun("<w:t>one</w:t>"), WRun("<w:t>two</w:t>")) + Paragraph(WRun("<w:t>after</w:t>")) +
                           Paragraph(WRun("<w:t>end</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  auto at = [&](const char16_t* word) { return static_cast<uint32_t>(Text(kStoryMain).find(word)); };
  const std::vector<std::string> steps = {MainPartBytes(model_.get())};
  Select(at(u"before") + 3, at(u"after") + 2);
  ASSERT_EQ(model_->InsertText(nullptr, 0), kOk);
  ASSERT_EQ(model_->EndChangeIfOpen(), kOk);
  EXPECT_EQ(Text(kStoryMain), u"befter\rend\r");
  const std::string edited = MainPartBytes(model_.get());
  EXPECT_EQ(edited.find("w:tbl"), std::string::npos) << edited;
  EXPECT_EQ(edited.find("w:tr"), std::string::npos) << edited;
  EXPECT_NE(edited.find("<w:bookmarkStart w:id=\"5\" w:name=\"mark\"/>"), std::string::npos) << edited;
  EXPECT_NE(edited.find("<w:bookmarkEnd w:id=\"5\"/>"), std::string::npos) << edited;
  testsupport::ExpectUndone(model_.get(), {steps[0], edited});
  EXPECT_EQ(Text(kStoryMain).substr(0, 7), u"before\r");
  testsupport::ExpectRedone(model_.get(), {steps[0], edited});
  EXPECT_EQ(Text(kStoryMain), u"befter\rend\r");
  ASSERT_EQ(model_->Save(0, 0), kOk);
  EXPECT_EQ(EditOracle(package), "p - befter\nr - bef\nr - ter\np - end\nr - end\n");
  EXPECT_EQ(testsupport::LibreOfficeText(package, folder_.path()), "befter\nend\n");
  EXPECT_EQ(model_->Close(), kOk);
}

// New tables and rows through IModel, each an action: a table of two rows and three columns in
// the middle of a paragraph (which splits round it), typed into, a row copied after the first
// and one before the last (the table commands offered inside the table, a new table not); saved,
// python-docx and LibreOffice read the cells, and the saved package reopened reads as the model
// held it; then every row deleted, which takes the table's element too; undone step by step to
// the bytes as opened and redone.
TEST_F(PackageModelTest, TablesAndRowsInsertedUndoneRedoneAndSaved) {
  const std::string body = Paragraph(WRun("<w:t>before text</w:t>")) + Paragraph(WRun("<w:t>after</w:t>"));
  const std::string package = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(package.empty());
  ASSERT_EQ(Load(package), kOk);
  std::vector<std::string> steps = {MainPartBytes(model_.get())};
  auto step = [&](const char* what) {
    SCOPED_TRACE(what);
    steps.push_back(MainPartBytes(model_.get()));
    EXPECT_NE(steps.back(), steps[steps.size() - 2]);
    EXPECT_EQ(BookmarkTextOf(folder_.path(), steps.back(), "none").first, "") << steps.back();
  };
  Select(6, 6);
  ASSERT_EQ(model_->EditOutsideTable(2, 3), kOk);
  EXPECT_EQ(Text(kStoryMain), u"before\r\r\r\r\x07\r\r\r\x07 text\rafter\r");
  step("table");
  uint32_t inside = 0, outside = 1;
  Select(7, 7);
  ASSERT_EQ(model_->IsCommandAvailable(kCommandInsideTable, &inside), kOk);
  ASSERT_EQ(model_->IsCommandAvailable(kCommandOutsideTable, &outside), kOk);
  EXPECT_EQ(inside, 1u);
  EXPECT_EQ(outside, 0u);
  TapRecord row{};
  uint32_t row_start = 0, row_end = 0;
  ASSERT_EQ(model_->GetRowProperties(8, 1, &row_start, &row_end, &row), kOk);
  EXPECT_EQ(row_start, 7u);
  EXPECT_EQ(row_end, 11u);
  ASSERT_EQ(model_->InsertText(WideText(u"one").get(), 0), kOk);
  ASSERT_EQ(model_->EndChangeIfOpen(), kOk);
  step("typed");
  uint32_t after = 1;
  Select(8, 8);
  ASSERT_EQ(model_->EditInsideTable(&after), kOk);
  EXPECT_EQ(Text(kStoryMain), u"before\rone\r\r\r\x07\r\r\r\x07\r\r\r\x07 text\rafter\r");
  step("row after");
  after = 0;
  Select(20, 20);
  ASSERT_EQ(model_->EditInsideTable(&after), kOk);
  const std::u16string rows_text = u"before\rone\r\r\r\x07\r\r\r\x07\r\r\r\x07\r\r\r\x07 text\rafter\r";
  EXPECT_EQ(Text(kStoryMain), rows_text);
  step("row before");
  const fs::path saved = folder_.path() / "tables.docx";
  auto save = [&]() {
    fs::copy_file(package, saved, fs::copy_options::overwrite_existing);
    VFile file;
    SetPath(&file, saved);
    EXPECT_EQ(model_->SaveCopy(&file), kOk);
  };
  save();
  EXPECT_EQ(EditOracle(saved),
            "p - before\nr - before\np -  text\nr -  text\np - after\nr - after\nt one||/||/||/||\n");
  EXPECT_EQ(testsupport::LibreOfficeText(saved, folder_.path()), "before\none\n\n\n\n\n\n\n\n\n\n\n\n text\nafter\n");
  // Every row deleted: the table goes whole.
  Select(7, 25);
  ASSERT_EQ(model_->DeleteTableRows(), kOk);
  EXPECT_EQ(Text(kStoryMain), u"before\r text\rafter\r");
  step("rows deleted");
  EXPECT_EQ(steps.back().find("w:tbl"), std::string::npos) << steps.back();
  testsupport::ExpectUndone(model_.get(), steps);
  testsupport::ExpectRedone(model_.get(), steps);
  ASSERT_EQ(model_->Undo(), kOk);
  EXPECT_EQ(Text(kStoryMain), rows_text);
  EXPECT_EQ(model_->Close(), kOk);
  ASSERT_EQ(Load(saved), kOk);
  EXPECT_EQ(Text(kStoryMain), rows_text);
  EXPECT_EQ(model_->Close(), kOk);
}

// A new row copied from a row whose cell stands inside a content control is refused before the
// part changes; a row of plain cells beside it is copied.
TEST_F(PackageModelTest, RowsWithWrappedCellsAreNotCopied) {
  auto cell = [](const char* text) { return "<w:tc>" + Paragraph(WRun(std::string("<w:t>") + text + "</w:t>")) + "</w:tc>"; };
  const std::string body = "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" +
                           cell("a") + "<w:sdt><w:sdtPr><w:id w:val=\"3\"/></w:sdtPr><w:sdtContent>" + cell("b") +
                           "</w:sdtContent></w:sdt></w:tr><w:tr>" + cell("c") + cell("d") + "</w:tr></w:tbl>" +
                           Paragraph(WRun("<w:t>after</w:t>"));
  ASSERT_EQ(Load(Package(body, {})), kOk);
  const std::string opened = MainPartBytes(model_.get());
  uint32_t after = 1;
  Select(0, 0);
  EXPECT_EQ(model_->EditInsideTable(&after), modelErrBadData);
  EXPECT_EQ(MainPartBytes(model_.get()), opened);
  uint32_t undo = 1;
  ASSERT_EQ(model_->IsCommandAvailable(kCommandUndo, &undo), kOk);
  EXPECT_EQ(undo, 0u) << "a refused edit leaves no step";
  EXPECT_EQ(Text(kStoryMain), u"a\rb\r\x07" u"c\rd\r\x07" u"after\r");
  const uint32_t c = static_cast<uint32_t>(Text(kStoryMain).find(u'c'));
  Select(c, c);
  ASSERT_EQ(model_->EditInsideTable(&after), kOk);
  EXPECT_EQ(Text(kStoryMain), u"a\rb\r\x07" u"c\rd\r\x07\r\r\x07" u"after\r");
  EXPECT_EQ(model_->Close(), kOk);
}

// A body without a paragraph (empty, an empty element, section properties or range markers
// alone) gets an empty one where Word shows it, before the section properties, so the main
// story is one paragraph mark: typed into through IModel, saved as python-docx reads it, undone
// to the bytes as opened.
TEST_F(PackageModelTest, EmptyBodiesGetAParagraph) {
  const std::string section = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>";
  const std::string markers = "<w:bookmarkStart w:id=\"1\" w:name=\"a\"/><w:bookmarkEnd w:id=\"1\"/>";
  for (const std::string& body : {std::string("<w:body></w:body>"), std::string("<w:body/>"),
                                  "<w:body>" + section + "</w:body>", "<w:body>" + markers + section + "</w:body>"}) {
    SCOPED_TRACE(body);
    std::map<std::string, std::string> parts = Package("", {});
    parts["word/document.xml"] = Part("document", body);
    const std::string package = testsupport::ZipParts(folder_.path(), parts);
    ASSERT_EQ(Load(package), kOk);
    EXPECT_EQ(Text(kStoryMain), u"\r");
    const std::string opened = MainPartBytes(model_.get());
    EXPECT_NE(opened.find("<w:p/>"), std::string::npos) << opened;
    if (body.find("w:sectPr") != std::string::npos) {
      EXPECT_LT(opened.find("<w:p/>"), opened.find("<w:sectPr")) << opened;
    }
    Select(0, 0);
    ASSERT_EQ(model_->InsertText(WideText(u"typed").get(), 0), kOk);
    ASSERT_EQ(model_->EndChangeIfOpen(), kOk);
    EXPECT_EQ(Text(kStoryMain), u"typed\r");
    const fs::path saved = folder_.path() / "body.docx";
    fs::copy_file(package, saved, fs::copy_options::overwrite_existing);
    {
      VFile file;
      SetPath(&file, saved);
      ASSERT_EQ(model_->SaveCopy(&file), kOk);
    }
    EXPECT_EQ(EditOracle(saved), "p - typed\nr - typed\n");
    ASSERT_EQ(model_->Undo(), kOk);
    EXPECT_EQ(MainPartBytes(model_.get()), opened);
    EXPECT_EQ(model_->Close(), kOk);
  }
}

// Markup compatibility in the story: of each "mc:AlternateContent" one branch is read, the first
// "mc:Choice" whose required prefixes are drawing shapes (a "wps" text box, read as any
// "w:drawing"), else the "mc:Fallback" (for one requiring "w14"); inside a run and between
// runs and between the body's paragraphs and tables; the other branches take no position and
// give no text box.
TEST_F(PackageModelTest, OneBranchOfAlternateContentIsRead) {
  auto alternate = [](const std::string& choices, const std::string& fallback) {
    return "<mc:AlternateContent>" + choices + "<mc:Fallback>" + fallback + "</mc:Fallback></mc:AlternateContent>";
  };
  auto drawing_box = [](const std::string& text) {
    return "<w:drawing><wp:inline><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent>" +
           Paragraph(WRun("<w:t>" + text + "</w:t>")) + "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing>";
  };
  auto vml_box = [](const std::string& text) {
    return "<w:pict><v:shape><v:textbox><w:txbxContent>" + Paragraph(WRun("<w:t>" + text + "</w:t>")) +
           "</w:txbxContent></v:textbox></v:shape></w:pict>";
  };
  struct Case {
    const char* what;
    std::string paragraph;
    std::u16string main;
    std::u16string boxes;
  };
  const Case cases[] = {
      {"a text box inside a run: the shapes' choice",
       Paragraph(WRun("<w:t>A</w:t>") +
                 WRun(alternate("<mc:Choice Requires=\"wps\">" + drawing_box("choice") + "</mc:Choice>", vml_box("fallback"))) +
                 WRun("<w:t>B</w:t>")),
       u"A\x08" u"B\r", u"choice\r"},
      {"a choice the reader does not know first: the next one",
       Paragraph(WRun(alternate("<mc:Choice Requires=\"w16se\"><w:t>x</w:t></mc:Choice><mc:Choice Requires=\"wpg wps\">" +
                                    drawing_box("second") + "</mc:Choice>",
                                vml_box("fallback")))),
       u"\x08\r", u"second\r"},
      {"runs between runs: the fallback of a w14 choice",
       Paragraph(WRun("<w:t>A</w:t>") +
                 alternate("<mc:Choice Requires=\"w14\">" + WRun("<w:t>new</w:t>") + "</mc:Choice>", WRun("<w:t>old</w:t>")) +
                 WRun("<w:t>B</w:t>")),
       u"AoldB\r", u""},
      {"paragraphs and tables between the body's paragraphs: the fallback of a w14 choice",
       Paragraph(WRun("<w:t>A</w:t>")) +
           alternate("<mc:Choice Requires=\"w14\">" + Paragraph(WRun("<w:t>new</w:t>")) +
                         "<w:tbl><w:tr><w:tc>" + Paragraph(WRun("<w:t>cell</w:t>")) + "</w:tc></w:tr></w:tbl></mc:Choice>",
                     Paragraph(WRun("<w:t>old</w:t>"))) +
           Paragraph(WRun("<w:t>B</w:t>")),
       u"A\rold\rB\r", u""},
      {"a paragraph between the body's paragraphs: the shapes' choice",
       Paragraph(WRun("<w:t>A</w:t>")) +
           alternate("<mc:Choice Requires=\"wps\">" + Paragraph(WRun("<w:t>chosen</w:t>")) + "</mc:Choice>",
                     Paragraph(WRun("<w:t>old</w:t>"))) +
           Paragraph(WRun("<w:t>B</w:t>")),
       u"A\rchosen\rB\r", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> parts = Package(c.paragraph, {});
    std::string& document = parts["word/document.xml"];
    document.insert(document.find(kW) + std::strlen(kW),
                    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" xmlns:wps=\"x-wps\" "
                    "xmlns:wp=\"x-wp\" xmlns:a=\"x-a\" xmlns:v=\"x-v\" mc:Ignorable=\"w14\"");
    ASSERT_EQ(Load(parts), kOk);
    EXPECT_EQ(Text(kStoryMain), c.main);
    EXPECT_EQ(Text(kStoryTextBoxes).substr(0, c.boxes.size()), c.boxes);
    EXPECT_EQ(model_->Close(), kOk);
  }
}

// The actions of the killed editing script: typing, bold, Enter, typing at a paragraph's start,
// a deletion across paragraphs, a paragraph aligned right, a backspace, Enter at a paragraph's
// end, a new table, a new row, a deletion through the table; each an ended action through IModel.
QRESULT RunEditAction(DXmlWordModel* model, int action) {
  auto at = [&](uint32_t anchor, uint32_t active) {
    const DSelectionPair pair{anchor, active};
    return model->SetSelection(1, &pair, 1);
  };
  DCharFormat bold;
  bold.bold_ = 1;
  bold.SetSpecified(kCharBold, true);
  DParaFormat right;
  right.alignment_ = 2;
  right.SetSpecified(kParaAlignment, true);
  QRESULT result = kOk;
  switch (action) {
    case 0:
      if ((result = at(2, 2)) == kOk) result = model->InsertText(WideText(u"abc").get(), 0);
      break;
    case 1:
      if ((result = at(0, 4)) == kOk) result = model->ApplyCharFormatToSelection(bold);
      break;
    case 2:
      if ((result = at(6, 6)) == kOk) result = model->InsertText(WideText(u"\r").get(), 0);
      break;
    case 3:
      if ((result = at(20, 20)) == kOk) result = model->InsertText(WideText(u"xyz ").get(), 0);
      break;
    case 4:
      if ((result = at(9, 24)) == kOk) result = model->InsertText(nullptr, 0);
      break;
    case 5:
      if ((result = at(3, 3)) == kOk) result = model->ApplyParaFormatToSelection(right);
      break;
    case 6:
      if ((result = at(5, 5)) == kOk) result = model->InsertText(nullptr, kInsertDeleteBackward);
      break;
    case 7:
      if ((result = at(8, 8)) == kOk) result = model->InsertText(WideText(u"\r").get(), 0);
      break;
    default: {
      // A table before the last paragraph, a row after its first, then a deletion from the
      // paragraph before it through the table into the last paragraph.
      VString all;
      if ((result = model->GetText(kStoryMain, 0, 0xFFFFFFFF, &all)) != kOk) break;
      const std::u16string text(all.GetWide(), all.GetLength());
      const uint32_t last = static_cast<uint32_t>(text.rfind(u"end"));
      if (action == 8) {
        if ((result = at(last, last)) == kOk) result = model->EditOutsideTable(2, 2);
      } else if (action == 9) {
        uint32_t after = 1;
        const uint32_t table = static_cast<uint32_t>(text.rfind(u'\x07', last)) - 5;
        if ((result = at(table, table)) == kOk) result = model->EditInsideTable(&after);
      } else {
        const uint32_t table = static_cast<uint32_t>(text.rfind(u'\x07', last)) - 8;
        if ((result = at(table - 2, last + 1)) == kOk) result = model->InsertText(nullptr, 0);
      }
      break;
    }
  }
  if (result == kOk) result = model->EndChangeIfOpen();
  return result;
}
constexpr int kEditActions = 11;

// The editing script run through and killed with SIGKILL at a seeded moment (a fraction of the
// script's time after the seed's count of actions ended; at the end for the last seed), with no
// session state saved: the next open with recovery brings back every ended action, the one
// under way perhaps too, to the main part's bytes; undone to the bytes as opened and redone.
TEST_F(PackageModelTest, TextEditsKilledAtSeededPointsAreRecovered) {
  const std::string body = Paragraph(WRun("<w:t>first paragraph</w:t>")) +
                           Paragraph(WRun("<w:rPr><w:i/></w:rPr><w:t>second one</w:t>")) +
                           Paragraph(WRun("<w:t>third paragraph here</w:t>")) + Paragraph(WRun("<w:t>end</w:t>"));
  const std::string original = testsupport::ZipParts(folder_.path(), Package(body, {}));
  ASSERT_FALSE(original.empty());
  const fs::path package = folder_.path() / "edited.docx";
  // The states after each action, and the script's time.
  fs::copy_file(original, package, fs::copy_options::overwrite_existing);
  ASSERT_EQ(Load(package), kOk);
  std::vector<std::string> states = {MainPartBytes(model_.get())};
  const auto begun = std::chrono::steady_clock::now();
  for (int i = 0; i < kEditActions; ++i) {
    ASSERT_EQ(RunEditAction(model_.get(), i), kOk) << i;
    states.push_back(MainPartBytes(model_.get()));
    // The table's three rows, then none: the deletion took it whole and joined its neighbours.
    const std::u16string text = Text(kStoryMain);
    if (i == 9) {
      EXPECT_EQ(std::count(text.begin(), text.end(), u'\x07'), 3);
    }
    if (i == 10) {
      EXPECT_EQ(text.find(u'\x07'), std::u16string::npos);
      EXPECT_EQ(states.back().find("w:tbl"), std::string::npos);
      EXPECT_NE(text.find(u"nd\r"), std::u16string::npos);
    }
  }
  const double duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  ASSERT_EQ(model_->Close(), kOk);
  model_.reset();
  for (uint32_t seed = 0; seed <= kEditActions; ++seed) {
    SCOPED_TRACE(seed);
    fs::copy_file(original, package, fs::copy_options::overwrite_existing);
    const fs::path report = folder_.path() / "report";
    fs::remove(report);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      model_.reset(new DXmlWordModel());
      VFile file;
      std::u16string device;
      host::ToDevicePath(package.string(), &device);
      file.SetPath(device.c_str());
      if (model_->Load(&file, &binding_, 0, 1, nullptr, nullptr, 0) != kOk) _exit(3);
      DSessionRecord session{};
      model_->GetSession(&session);
      // The report is replaced whole, so that a kill never leaves half of one.
      auto tell = [&](int ended) {
        {
          std::ofstream out(folder_.path() / "report.part", std::ios::trunc);
          out << session.number << " " << session.checksum << " " << ended << "\n";
        }
        fs::rename(folder_.path() / "report.part", report);
      };
      tell(0);
      for (int i = 0; i < kEditActions; ++i) {
        if (RunEditAction(model_.get(), i) != kOk) _exit(4);
        tell(i + 1);
      }
      raise(SIGKILL);
    }
    if (seed < kEditActions) {
      for (;;) {
        int ended = -1;
        std::ifstream(report) >> ended >> ended >> ended;
        int status = 0;
        if (ended >= static_cast<int>(seed) || waitpid(child, &status, WNOHANG) != 0) break;
        sched_yield();
      }
      usleep(static_cast<useconds_t>(duration * ((seed * 37) % 100) / 100.0 * 1e6));
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    DSessionRecord session{};
    int ended = -1;
    {
      std::ifstream in(report);
      ASSERT_TRUE(static_cast<bool>(in >> session.number >> session.checksum >> ended));
    }
    model_.reset(new DXmlWordModel());
    VFile file;
    SetPath(&file, package);
    ASSERT_EQ(model_->Open(&file, &binding_, &session, nullptr, kOpenRecover), kOk);
    const std::string recovered = MainPartBytes(model_.get());
    int reached = -1;
    for (int n = ended; n <= ended + 1 && n <= kEditActions; ++n) {
      if (recovered == states[n]) reached = n;
    }
    ASSERT_NE(reached, -1) << ended << " actions had ended";
    for (int n = reached; n > 0; --n) ASSERT_EQ(model_->Undo(), kOk) << n;
    EXPECT_EQ(MainPartBytes(model_.get()), states[0]);
    for (int n = 0; n < reached; ++n) ASSERT_EQ(model_->Redo(), kOk) << n;
    EXPECT_EQ(MainPartBytes(model_.get()), states[reached]);
    ASSERT_EQ(model_->Close(), kOk);
    model_.reset();
  }
}

// Links, rows, pictures, symbols and positional tabs of every corpus package's main story
// asked through IModel, against python-docx and Python's XML reader (markup_oracle.py): a
// link's kind and address or bookmark; a row's cells, merges and edges; a picture's data
// streamed from the package equal to its image part; a symbol's character and font; a
// positional tab's alignment and leader.
TEST_F(PackageModelTest, CorpusLinksRowsAndObjectsThroughTheModel) {
  std::vector<fs::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  static StreamFactory factory;
  binding_.class_factory = &factory;
  auto marks = testsupport::OracleLines("marks", packages, "markup_oracle.py");
  auto tables = testsupport::OracleLines("tables", packages, "markup_oracle.py");
  auto objects = testsupport::OracleLines("objects", packages, "markup_oracle.py");
  uint32_t fields = 0, links = 0, rows = 0, pictures = 0, symbols = 0, tabs = 0, compared = 0;
  for (const auto& package : packages) {
    using Lines = std::vector<std::vector<std::string>>;
    const Lines& link_lines = marks[package.string()];
    const Lines& row_lines = tables[package.string()];
    const Lines& object_lines = objects[package.string()];
    auto usable = [](const Lines& lines) { return lines.size() >= 1 && lines[0][0] == "m" && (lines.size() < 2 || lines[1][0] != "error"); };
    if (!usable(link_lines) || !usable(row_lines) || !usable(object_lines)) continue;
    if (Load(package) != kOk) continue;
    SCOPED_TRACE(package.string());
    ++compared;
    const std::u16string text = Text(kStoryMain);
    // Links: each field's begin mark in the order the oracle lists fields and links.
    std::vector<uint32_t> begins;
    for (uint32_t p = 0; p < text.size(); ++p) {
      if (text[p] == 19) begins.push_back(p);
    }
    size_t field = 0;
    for (size_t i = 1; i < link_lines.size(); ++i) {
      const auto& line = link_lines[i];
      if (line[0] != "hyperlink" && line[0] != "field") continue;
      ASSERT_LT(field, begins.size());
      DLinkTarget link;
      ASSERT_EQ(model_->GetLinkAt(kStoryMain, begins[field], &link), kOk) << "field " << field;
      // A link to a bookmark answers the bookmark's position, or no link without one.
      auto bookmark_at = [&](const std::string& name, uint32_t* first) {
        VString wide;
        uint32_t index = 0, last = 0;
        return wide.SetNarrow(name.data(), static_cast<uint32_t>(name.size()), kVStringUtf8) == kOk &&
               model_->GetBookmarkManager()->FindByName(wide, &index) == kOk &&
               model_->GetBookmarkManager()->GetRange(index, first, &last) == kOk;
      };
      uint32_t first = 0;
      if (line[0] == "hyperlink" && line[1] == "0") {
        EXPECT_EQ(link.kind_, kLinkAddress) << "field " << field;
        VString address;
        ASSERT_EQ(link.GetAddress(&address), kOk);
        EXPECT_EQ(Utf8(address), line[2]) << "field " << field;
      } else if (line[0] == "hyperlink" && line[1] == "1") {
        if (bookmark_at(line[2], &first)) {
          EXPECT_EQ(link.kind_, kLinkHyperlinkBookmark) << "field " << field;
          EXPECT_EQ(link.target_, first) << "field " << field;
        } else {
          EXPECT_EQ(link.kind_, kLinkNone) << "field " << field;
        }
      } else if (line[0] == "field" && line[1] == "TOC") {
        EXPECT_EQ(link.kind_, kLinkTableOfContents) << "field " << field;
      } else if (line[0] == "field" && line[1] == "PAGEREF") {
        EXPECT_TRUE(link.kind_ == kLinkReferenceBookmark || link.kind_ == kLinkNone) << "field " << field;
      } else if (line[0] == "field" && line[1] == "HYPERLINK") {
        EXPECT_TRUE(link.kind_ == kLinkAddress || link.kind_ == kLinkHyperlinkBookmark || link.kind_ == kLinkNone)
            << "field " << field;
      } else {
        EXPECT_EQ(link.kind_, kLinkNone) << "field " << field;
      }
      if (link.kind_ != kLinkNone) {
        EXPECT_EQ(link.field_start_, begins[field]) << "field " << field;
        ++links;
      }
      ++field;
      ++fields;
    }
    EXPECT_EQ(field, begins.size());
    // Rows: each row mark of the main story, in order.
    DLvc* lvc = model_->GetLevelCache();
    size_t row = 1;
    for (uint32_t i = 0; i < lvc->GetCount(); ++i) {
      uint32_t s = 0, e = 0;
      DLvcElement element{};
      ASSERT_EQ(lvc->GetAt(i, &s, &e, reinterpret_cast<uint8_t*>(&element)), kOk);
      if (e > text.size()) break;
      if ((element.flags & kLvcRowEnd) == 0) continue;
      ASSERT_LT(row, row_lines.size());
      const auto& line = row_lines[row++];
      ASSERT_EQ(line.size(), 4u);
      uint32_t start = 0, end = 0;
      TapRecord record{};
      ASSERT_EQ(model_->GetRowProperties(e - 1, element.level, &start, &end, &record), kOk) << "row " << row;
      EXPECT_EQ(end, e) << "row " << row;
      const uint32_t cells = ReadLE16(record.bytes + kTapCellCount);
      EXPECT_EQ(cells, std::min<uint32_t>(std::stoul(line[1]), kMaxCells)) << "row " << row;
      std::string merges, edges;
      for (uint32_t c = 0; c < cells; ++c) {
        merges += (c ? "," : "") + std::to_string(ReadLE16(record.bytes + kTapCells + kTc80Size * c));
      }
      for (uint32_t c = 0; c <= cells; ++c) {
        edges += (c ? "," : "") + std::to_string(static_cast<int16_t>(ReadLE16(record.bytes + kTapBoundaries + 2 * c)));
      }
      EXPECT_EQ(merges, line[2]) << "row " << row;
      if (line[3] != "-") {
        EXPECT_EQ(edges, line[3]) << "row " << row;
      }
      ++rows;
    }
    EXPECT_EQ(row, row_lines.size());
    // Objects, symbols and positional tabs, in the order of the story.
    size_t next = 1;
    for (uint32_t p = 0; p < text.size(); ++p) {
      const char16_t code = text[p];
      if (code != 1 && code != 8 && code != 24 && code != 25) continue;
      // Objects of no picture and no text box stand for a character like other inert ones.
      while (next < object_lines.size() && object_lines[next][0] == "other") ++next;
      ASSERT_LT(next, object_lines.size()) << "position " << p;
      const auto& line = object_lines[next++];
      if (code == 24) {
        ASSERT_EQ(line[0], "sym") << "position " << p;
        VString character;
        uint16_t font = 0;
        ASSERT_EQ(model_->GetRunFontName(kStoryMain, p, &character, &font), kOk);
        ASSERT_EQ(character.GetLength(), 1u);
        EXPECT_EQ(character.GetCharAt(0), std::stoul(line[1], nullptr, 16)) << "position " << p;
        if (line.size() > 2 && !line[2].empty()) {
          DFontFamily family;
          if (model_->GetFontsPart()->FindFont(line[2].c_str()) != DXmlFontsPart::kNotFound) {
            ASSERT_EQ(model_->GetFontFamily(font, &family), kOk);
            EXPECT_EQ(Utf8(family.name), line[2]) << "position " << p;
          }
        }
        ++symbols;
      } else if (code == 25) {
        ASSERT_EQ(line[0], "ptab") << "position " << p;
        uint32_t alignment = 9, leader = 9;
        ASSERT_EQ(model_->QueryRunValues(kStoryMain, p, &alignment, &leader), kOk);
        EXPECT_EQ(alignment, std::stoul(line[1])) << "position " << p;
        EXPECT_EQ(leader, std::stoul(line[2])) << "position " << p;
        ++tabs;
      } else if (code == 8) {
        EXPECT_EQ(line[0], "box") << "position " << p;
      } else {
        ASSERT_EQ(line[0], "object") << "position " << p;
        DPictureRecord picture{};
        ASSERT_EQ(model_->GetPictureAt(kStoryMain, p, 0, &picture), kOk) << "position " << p;
        if (line[1] == "-" || line[2] == "-") {
          EXPECT_EQ(picture.stream, nullptr) << "position " << p;
          if (line[1] == "-") {
            EXPECT_EQ(picture.kind, 0u) << "position " << p;
          }
          if (picture.stream != nullptr) picture.stream->Release();
          continue;
        }
        EXPECT_EQ(picture.kind, 8u) << "position " << p;
        ASSERT_NE(picture.stream, nullptr) << "position " << p;
        const std::string bytes = StreamBytes(picture.stream);
        picture.stream->Release();
        EXPECT_EQ(bytes.size(), std::stoul(line[2])) << "position " << p;
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())),
                  std::stoul(line[3]))
            << "position " << p;
        ++pictures;
      }
    }
    while (next < object_lines.size() && object_lines[next][0] == "other") ++next;
    EXPECT_EQ(next, object_lines.size());
    EXPECT_EQ(model_->Close(), kOk);
    model_.reset();
  }
  binding_.class_factory = nullptr;
  std::printf("compared %u packages: fields %u, links %u, rows %u, pictures %u, symbols %u, positional tabs %u\n", compared, fields,
              links, rows, pictures, symbols, tabs);
  EXPECT_GT(fields, 80u);
  EXPECT_GT(links, 10u);
  EXPECT_GT(rows, 500u);
  EXPECT_GT(pictures, 20u);
  EXPECT_GT(symbols, 0u);
}

}  // namespace
}  // namespace word
