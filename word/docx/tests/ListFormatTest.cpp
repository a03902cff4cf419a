// List formats of a package: default bullet, numbered and outline levels, number texts, levels
// loaded from the numbering part and compared, references; a generated list added to a
// numbering part reads back in LibreOffice with its levels' numbers.
#include <gtest/gtest.h>

#include <string>

#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlNumbersPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/ListNumbers.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

using testsupport::PartStore;

// Copies up to the first zero unit. A string whose GetWide is null becomes an empty result, so a
// comparison fails with a readable message instead of reading through null.
std::u16string Wide(const VString& text) {
  const WCHAR* wide = text.GetWide();
  return wide != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(wide)) : u"";
}

// The stores are declared before the parts opened over them, so they are built first and destroyed
// last. Keep that order when adding members: each part is opened with the context of its store's
// session.
struct Parts {
  Parts(const std::string& numbering = "<w:numbering/>")
      : styles_store("<w:styles><w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault>"
                     "</w:docDefaults></w:styles>",
                     "styles"),
        fonts_store("<w:fonts><w:font w:name=\"Symbol\"></w:font></w:fonts>", "fonts"),
        numbering_store(numbering, "numbering") {
    // The order matters: the styles are loaded with the opened fonts, and the numbering part takes
    // both. These are EXPECT checks because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor, so a failure here is recorded and the test body still runs.
    EXPECT_EQ(fonts.Open(&fonts_store.session->context, nullptr, nullptr), kOk);
    EXPECT_EQ(styles.Load(&styles_store.session->context, &fonts), kOk);
    EXPECT_EQ(numbers.Open(&numbering_store.session->context, &styles, &fonts), kOk);
    numbering_store.session->SetObjects({&numbers});
    manager.Init(&numbers, &styles, &fonts);
  }
  // The session was given a pointer to numbers, and numbers is destroyed before numbering_store.
  // Emptying the object list first keeps the session from holding a pointer to a destroyed part.
  ~Parts() { numbering_store.session->SetObjects({}); }
  PartStore styles_store;
  PartStore fonts_store;
  PartStore numbering_store;
  DXmlFontsPart fonts;
  DXmlStylesPart styles;
  DXmlNumbersPart numbers;
  DXmlListManager manager;
};

TEST(ListFormatTest, DefaultBulletLevels) {
  Parts p;
  DXmlListFormat* format = p.manager.CreateListFormat();
  ASSERT_NE(format, nullptr);
  // A new format already reports kLoaded before anything is read into it; the kind changes only
  // with the Init call below.
  EXPECT_EQ(format->GetKind(), DXmlListFormat::kLoaded);
  ASSERT_EQ(p.manager.InitBulletFormat(format, 0), kOk);
  EXPECT_EQ(format->GetKind(), DXmlListFormat::kBullets);
  for (uint32_t level = 0; level < kXmlListLevels; ++level) {
    uint8_t number_format = 0;
    ASSERT_EQ(format->GetLevelNumberFormat(level, &number_format), kOk);
    EXPECT_EQ(number_format, 23u);
    EXPECT_EQ(format->Level(level).start, 1u);
    // The expected restart value is the level's own index: 0 for level 0, 3 for level 3.
    EXPECT_EQ(format->Level(level).restart, level);
    // Only what the default bullet level sets is specified; the rest comes from the defaults.
    DParaFormat expected;
    DCharFormat expected_char;
    ASSERT_EQ(DefaultBulletLevelFormat(0, level, &expected, &expected_char), kOk);
    const DParaFormat* paragraph = nullptr;
    ASSERT_EQ(format->GetLevelParaFormat(level, &paragraph), kOk);
    EXPECT_EQ(paragraph->specified_, expected.specified_);
    const DCharFormat* character = nullptr;
    ASSERT_EQ(format->GetLevelCharFormat(level, &character), kOk);
    // The 24 is the w:sz of the document defaults in the fixture's styles, so changing that XML
    // changes this expectation.
    EXPECT_EQ(character->size_, 24u);
    EXPECT_NE(format->Level(level).text_length, 0u);
  }
  uint8_t unused = 0;
  // Valid levels are 0 to 8, which makes 9 the first one refused. The two calls after this pass
  // null for the result, so the level has to be rejected before anything is written.
  EXPECT_EQ(format->GetLevelNumberFormat(9, &unused), modelErrNotInTable);
  EXPECT_EQ(format->GetLevelParaFormat(9, nullptr), modelErrNotInTable);
  EXPECT_EQ(format->GetLevelCharFormat(12, nullptr), modelErrNotInTable);
  format->Release();  // the one reference: deleted (the leak check would see it otherwise)
}

TEST(ListFormatTest, NumberTextsFollowEachPlaceholdersLevel) {
  Parts p;
  DXmlListFormat* format = p.manager.CreateListFormat();
  ASSERT_EQ(format->InitNumbered(0), kOk);
  DXmlListLevel* first = format->MutableLevel(0);
  first->start = 3;
  first->number_format = 2;
  // A unit with a small value is a placeholder for the level of that index, so 0 here means the
  // number of level 0. The length is passed separately because the leading zero would end an
  // ordinary string.
  const char16_t text[] = {0, u'.'};
  ASSERT_EQ(format->SetLevelText(0, text, 2), kOk);
  VString out;
  // The second argument counts paragraphs at the level from 1. With a start of 3, the second
  // paragraph has number 3 + 2 - 1 = 4, which number format 2 writes as "iv".
  ASSERT_EQ(format->GetLevelText(0, 2, &out), kOk);
  EXPECT_EQ(Wide(out), u"iv.");
  format->MutableLevel(1)->number_format = 3;
  const char16_t both[] = {0, u'-', 1};
  ASSERT_EQ(format->SetLevelText(1, both, 3), kOk);
  // Only level 1 is counted here. The placeholder for level 0 shows that level's start value, 3,
  // as "iii", and level 1 begins at 1, which format 3 writes as "A".
  ASSERT_EQ(format->GetLevelText(1, 1, &out), kOk);
  EXPECT_EQ(Wide(out), u"iii-A");
  ASSERT_EQ(format->GetLevelText(20, 1, &out), kOk);  // past the last level: level 8
  EXPECT_EQ(format->GetLevelText(0, 1, nullptr), docxErrOutOfMemory);
  format->Release();
}

TEST(ListFormatTest, LoadedFormatsCompareAndAnUnknownListFails) {
  // The id used for loading is that of w:num, which leads to the abstract list 0. Only level 0 is
  // described; the other levels still have to come out usable, since level 3 is changed further
  // down.
  const std::string numbering =
      "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4\"/>"
      "<w:numFmt w:val=\"upperRoman\"/><w:lvlText w:val=\"%1)\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr>"
      "<w:rPr><w:rFonts w:ascii=\"Symbol\"/></w:rPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  Parts p(numbering);
  DXmlListFormat* a = p.manager.CreateListFormat();
  DXmlListFormat* b = p.manager.CreateListFormat();
  // The same list is loaded once through the manager and once directly by the format, and both
  // ways must give equal formats.
  ASSERT_EQ(p.manager.InitDocumentFormat(a, 1), kOk);
  ASSERT_EQ(b->LoadFromNumbering(1), kOk);
  EXPECT_EQ(a->GetKind(), DXmlListFormat::kLoaded);
  EXPECT_EQ(a->GetSourceNumberingId(), 1u);
  EXPECT_EQ(a->Level(0).start, 4u);
  EXPECT_EQ(a->Level(0).number_format, 1u);
  // The left indent is held with the hanging part taken off: 720 - 360 = 360. The hanging indent
  // is kept beside it as its own value.
  EXPECT_EQ(a->Level(0).paragraph->left_indent_, 360);
  EXPECT_EQ(a->Level(0).paragraph->hanging_, 360u);
  EXPECT_EQ(std::string(a->Level(0).character->font_name_.GetNarrow()), "Symbol");
  // The level's run properties name a font but no size, so the 24 comes from the document
  // defaults.
  EXPECT_EQ(a->Level(0).character->size_, 24u);
  VString out;
  // The list starts at 4, so its second number is 5, written "V" in upper Roman, and the ")" of
  // w:lvlText follows it.
  ASSERT_EQ(a->GetLevelText(0, 2, &out), kOk);
  EXPECT_EQ(Wide(out), u"V)");
  EXPECT_EQ(a->Equals(*b), 1u);
  EXPECT_TRUE(a->IsSame(b));
  // The change is made in level 3, which the XML does not describe, to show that the comparison
  // looks beyond the levels that were defined.
  b->MutableLevel(3)->paragraph->left_indent_ += 10;
  EXPECT_EQ(a->Equals(*b), 0u);
  DXmlListFormat* c = p.manager.CreateListFormat();
  // The numbering part has only list 7's absence to report: its one w:num has id 1. The format
  // that failed to load still holds a reference and is released below like the others.
  EXPECT_EQ(c->LoadFromNumbering(7), docxErrNoSuchList);
  // The count goes from 1 to 2 and back, so the format must survive this Release; the one after
  // the check gives up the last reference.
  a->AddRef();
  a->Release();
  EXPECT_EQ(a->GetReferences(), 1u);
  a->Release();
  b->Release();
  c->Release();
}

// A numbered list generated from the defaults and added to an empty numbering part; three
// paragraphs at levels 0, 1 and 0 read back in LibreOffice with the labels the format gives.
TEST(ListFormatTest, AnAddedListReadsBackInLibreOffice) {
  if (!testsupport::RunCommand("command -v soffice >/dev/null", nullptr)) GTEST_SKIP() << "LibreOffice is not installed";
  // The default numbering XML of the fixture declares no namespace. This one goes into a real
  // package read by another program, so the "w" prefix has to be bound.
  Parts p("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering "
          "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>");
  DXmlListFormat* format = p.manager.CreateListFormat();
  ASSERT_EQ(format->InitNumbered(0), kOk);
  uint16_t id = 0;
  // AddList chooses the id, and the paragraphs below must refer to the list by that id.
  ASSERT_EQ(p.numbers.AddList(format, &id), kOk);
  std::string body;
  for (auto [level, text] : std::vector<std::pair<int, const char*>>{{0, "Alpha"}, {1, "Beta"}, {0, "Gamma"}}) {
    body += "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
            std::to_string(id) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  }
  testsupport::TempFolder folder("listlo");
  // The bytes are taken after AddList, so the package holds the list just written.
  const std::string package = testsupport::MakePackage(folder.path(), body, p.numbering_store.Bytes());
  ASSERT_FALSE(package.empty());
  // A profile inside the temporary folder keeps the run apart from the user's own LibreOffice
  // settings and from an instance already open. The timeout ends a conversion that hangs after 240
  // seconds.
  const std::string office = "timeout 240 soffice -env:UserInstallation=file://" + (folder.path() / "lo").string() +
                             " --headless --norestore ";
  // The exit status is not looked at: if the conversion fails there is no made.txt, and the check
  // on reading it stops the test.
  testsupport::RunCommand(office + "--convert-to txt:Text --outdir " + testsupport::Quote(folder.path().string()) +
                              " " + testsupport::Quote(package) + " >/dev/null 2>&1",
                          nullptr);
  std::string text;
  ASSERT_TRUE(testsupport::RunCommand("cat " + testsupport::Quote((folder.path() / "made.txt").string()), &text));
  // The export may begin with a UTF-8 byte order mark. Left in place, its three bytes would be
  // counted in the indent of the first line and the Alpha and Gamma lines would no longer compare
  // equal.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  VString first, second, third;
  ASSERT_EQ(format->GetLevelText(0, 1, &first), kOk);
  ASSERT_EQ(format->GetLevelText(1, 1, &second), kOk);
  // Gamma is the third paragraph but the second at level 0, hence the count of 2; Beta in between
  // does not restart its parent level.
  ASSERT_EQ(format->GetLevelText(0, 2, &third), kOk);
  auto narrow = [](const VString& s) {
    std::string out;
    // Each unit is cut to one byte, which is enough for labels made of ASCII characters only.
    for (char16_t c : Wide(s)) out += static_cast<char>(c);
    return out;
  };
  // The text export writes each label, a blank and the text, indented by the level's indents.
  size_t alpha = text.find(narrow(first) + " Alpha");
  size_t beta = text.find(narrow(second) + " Beta");
  size_t gamma = text.find(narrow(third) + " Gamma");
  ASSERT_NE(alpha, std::string::npos) << text;
  ASSERT_NE(beta, std::string::npos) << text;
  ASSERT_NE(gamma, std::string::npos) << text;
  // Counts the characters between the line break and the label. On the first line rfind gives
  // npos, and the unsigned arithmetic wraps so that at - npos - 1 is simply at.
  auto indent = [&](size_t at) { return at - text.rfind('\n', at) - 1; };
  EXPECT_GT(indent(beta), indent(alpha));
  EXPECT_EQ(indent(gamma), indent(alpha));
  format->Release();
}

}  // namespace
}  // namespace word
