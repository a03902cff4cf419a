// The font table and relationships parts: standard fonts completed before the end tag, the
// default and theme fonts, family codes, damaged parts; relationship targets, new ids and their
// place in the part, re-reading after undo; and both against Python's XML reader over every
// corpus package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/PartFixture.h"

namespace word {
namespace {

using testsupport::PartStore;

// Stops right after the root's start tag. Each test adds the fonts and decides whether the end tag
// is there, which settles whether standard fonts can be written into the part.
const char kFontsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:fonts "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";

// Lists the fonts in table order, which need not be the order in the part. A null narrow text
// becomes "?", since a std::string must not be built from a null pointer.
std::vector<std::pair<std::string, int>> Fonts(const DXmlFontsPart& part) {
  std::vector<std::pair<std::string, int>> fonts;
  for (uint32_t i = 0; i < part.GetFontCount(); ++i) {
    VString name;
    uint8_t family = 0;
    EXPECT_EQ(part.GetFont(i, &family, &name), kOk);
    fonts.emplace_back(name.GetNarrow() != nullptr ? name.GetNarrow() : "?", family);
  }
  return fonts;
}

std::string FontName(const DXmlFontsPart& part, uint32_t index) {
  VString name;
  EXPECT_EQ(part.GetFont(index, nullptr, &name), kOk);
  return name.GetNarrow() != nullptr ? name.GetNarrow() : "?";
}

TEST(FontTableTest, APartWithOnlyCalibriGainsTheOtherStandardFontsBeforeItsEndTag) {
  const std::string calibri =
      "<w:font w:name=\"Calibri\"><w:panose1 w:val=\"020F0502020204030204\"/><w:charset "
      "w:val=\"00\"/><w:family w:val=\"swiss\"/><w:pitch w:val=\"variable\"/></w:font>";
  PartStore store(std::string(kFontsHead) + calibri + "</w:fonts>");
  DXmlFontsPart part;
  // Open itself adds the missing standard fonts, both to the table and to the stored bytes; no
  // further call is needed.
  ASSERT_EQ(part.Open(&store.session->context, nullptr, nullptr), kOk);
  store.session->SetObjects({&part});
  // The table comes out in name order although Calibri stands first in the part. The family codes
  // pair with the XML words below: roman 1, swiss 2, modern 3, auto 0.
  EXPECT_EQ(Fonts(part), (std::vector<std::pair<std::string, int>>{{"Arial", 2},
                                                                   {"Calibri", 2},
                                                                   {"Courier New", 3},
                                                                   {"Symbol", 1},
                                                                   {"Times New Roman", 1},
                                                                   {"Wingdings", 0}}));
  // Calibri's own element stays byte for byte as it was, and it is not written a second time. The
  // five others go between it and the end tag.
  EXPECT_EQ(store.Bytes(),
            std::string(kFontsHead) + calibri +
                "<w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"swiss\"/></w:font>"
                "<w:font w:name=\"Courier New\"><w:charset w:val=\"00\"/><w:family w:val=\"modern\"/></w:font>"
                "<w:font w:name=\"Symbol\"><w:charset w:val=\"02\"/><w:family w:val=\"roman\"/></w:font>"
                "<w:font w:name=\"Times New Roman\"><w:charset w:val=\"00\"/><w:family w:val=\"roman\"/></w:font>"
                "<w:font w:name=\"Wingdings\"><w:charset w:val=\"02\"/><w:family w:val=\"auto\"/></w:font>"
                "</w:fonts>");
  EXPECT_EQ(FontName(part, part.GetDefaultIndex()), "Calibri");
  // An index at the count gives the default font.
  EXPECT_EQ(FontName(part, part.GetFontCount()), "Calibri");
  EXPECT_EQ(part.FindFont(nullptr), DXmlFontsPart::kNotFound);
  // Names are matched with their case. FindFont reports a failure as kNotFound, whereas
  // GetFontIndex falls back to the default font, so only FindFont can tell whether a font is
  // there.
  EXPECT_EQ(part.FindFont("calibri"), DXmlFontsPart::kNotFound);
  EXPECT_EQ(part.GetFontIndex("Nowhere"), part.GetDefaultIndex());
}

TEST(FontTableTest, DefaultAndThemeFonts) {
  struct Case {
    const char* body;
    const char* major;
    const char* minor;
    const char* default_font;
    const char* major_font;
    const char* minor_font;
    uint32_t count;
  };
  // The counts show what is added. Verdana is an empty element and adds nothing, so Tahoma and
  // Calibri make 2. Cambria and the six standard fonts make 7, and the two Aptos fonts with those
  // six make 8. The default follows the minor font when the table has it (Aptos); Candara is not
  // there, so Calibri is used, even though the major font Cambria was found.
  const Case cases[] = {
      // No end tag: nothing goes into the part, Calibri only into the table.
      {"<w:font w:name=\"Verdana\"/><w:font w:name=\"Tahoma\"><w:family w:val=\"swiss\"/></w:font>",
       nullptr, nullptr, "Calibri", "Calibri", "Calibri", 2},
      {"<w:font w:name=\"Cambria\"></w:font></w:fonts>", "Cambria", "Candara", "Calibri",
       "Cambria", "Calibri", 7},
      {"<w:font w:name=\"Aptos\"></w:font><w:font w:name=\"Aptos Display\"></w:font></w:fonts>",
       "Aptos Display", "Aptos", "Aptos", "Aptos Display", "Aptos", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    PartStore store(std::string(kFontsHead) + c.body);
    DXmlFontsPart part;
    ASSERT_EQ(part.Open(&store.session->context, c.major, c.minor), kOk);
    store.session->SetObjects({&part});
    EXPECT_EQ(part.GetFontCount(), c.count);
    EXPECT_EQ(FontName(part, part.GetDefaultIndex()), c.default_font);
    // Without a theme name the lookup gives the font at index 0 rather than the default, so the
    // first case does not use its two theme columns.
    EXPECT_EQ(FontName(part, part.GetThemeFontIndex("majorHAnsi")), c.major ? c.major_font : FontName(part, 0));
    EXPECT_EQ(FontName(part, part.GetThemeFontIndex("minorBidi")), c.minor ? c.minor_font : FontName(part, 0));
    // With no end tag there is no place to insert fonts, so the stored bytes must be exactly those
    // given.
    if (std::string(c.body).find("</w:fonts>") == std::string::npos) {
      EXPECT_EQ(store.Bytes(), std::string(kFontsHead) + c.body);
    }
  }
}

TEST(FontTableTest, DamagedPartsGiveTheFontsBeforeTheDamage) {
  const std::string long_name(300, 'N');
  struct Case {
    std::string body;
    std::vector<std::string> names;  // besides the standard fonts
  };
  // A name is cut at 255 bytes, so 300 letters keep their first 255. Bytes that are not valid
  // UTF-8 and an unknown entity stay in the name as written, and an unknown family word does not
  // cost the font its entry.
  const Case cases[] = {
      {"<w:font w:name=\"Cut", {}},
      {"<w:font w:name=\"One\"><w:family w:val=\"roman\"/></w:font><w:font w:name=\"Tw", {"One"}},
      {"<w:font w:name=\"" + long_name + "\"></w:font></w:fonts>", {long_name.substr(0, 255)}},
      {"<w:font w:name=\"\xFF\xFE\xC3\"></w:font></w:fonts>", {"\xFF\xFE\xC3"}},
      {"<w:font w:name=\"A&unknown;B\"><w:family w:val=\"nonsense\"/></w:font></w:fonts>",
       {"A&unknown;B"}},
      {"<w:font><w:family w:val=\"swiss\"/></w:font></w:fonts>", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    PartStore store(std::string(kFontsHead) + c.body);
    DXmlFontsPart part;
    ASSERT_EQ(part.Open(&store.session->context, nullptr, nullptr), kOk);
  store.session->SetObjects({&part});
    // Only the listed names are looked for; whether a font cut off in the middle left an entry is
    // not checked.
    for (const std::string& name : c.names) EXPECT_NE(part.FindFont(name.c_str()), DXmlFontsPart::kNotFound);
    // Holds for the cut parts too, because Calibri goes into the table even when it cannot go into
    // the bytes.
    EXPECT_NE(part.FindFont("Calibri"), DXmlFontsPart::kNotFound);
  }
}

// Ends right after the root's start tag, so its length is also the offset of the first
// relationship; the tests below use it that way.
const char kRelsHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const char kImage[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The target is not escaped. The length of this text is also used to delete exactly one
// relationship, so it must match the bytes placed in the part.
std::string Rel(const char* id, const char* target) {
  return std::string("<Relationship Id=\"") + id + "\" Type=\"" + kImage + "\" Target=\"" + target + "\"/>";
}

// GetTarget hands over a buffer that the caller must free. It returns kOk and leaves the pointer
// null when there is no target, which shows here as "(unset)"; freeing null does nothing.
std::string Target(const DXmlRelationshipPart& part, const char* id, bool with_base) {
  char* text = nullptr;
  EXPECT_EQ(part.GetTarget(id, &text, with_base), kOk);
  std::string out = text != nullptr ? text : "(unset)";
  std::free(text);
  return out;
}

TEST(RelationshipPartTest, NewIdsFollowTheLargestDecimalId) {
  struct Case {
    std::vector<const char*> ids;
    const char* next;
  };
  // Only "rId" followed by decimal digits counts, so "R3a1", "rIdX" and a bare "rId" are passed
  // over and rId7 leads to rId8. Leading zeros are kept (0099 gives 0100), and the number grows a
  // digit when it must (99 gives 100).
  const Case cases[] = {
      {{"rId2", "rId10", "rId9"}, "rId11"},
      {{"rId99"}, "rId100"},
      {{}, "rId1"},
      {{"R3a1", "rIdX", "rId", "rId7"}, "rId8"},
      {{"rId0099", "rId100"}, "rId0100"},
  };
  for (const Case& c : cases) {
    std::string body = kRelsHead;
    for (const char* id : c.ids) body += Rel(id, "media/a.png");
    PartStore store(body + "</Relationships>");
    DXmlRelationshipPart part;
    ASSERT_EQ(part.Open(&store.session->context, "word/", 4), kOk);
    store.session->SetObjects({&part});
    ASSERT_EQ(part.AddRelationship(kImage, "fontTable.xml"), kOk);
    // The longer digit text counts as the larger (rId0099 beside rId100).
    EXPECT_EQ(store.Bytes().find(std::string("<Relationship Id=\"") + c.next + "\" Type=\"" + kImage +
                                 "\" Target=\"fontTable.xml\"/>"),
              std::string(kRelsHead).size())
        << c.next;
  }
}

TEST(RelationshipPartTest, TargetsNewRelationshipsAndUndo) {
  std::string body = std::string(kRelsHead) + Rel("rId1", "media/image1.png") +
                     "<Relationship Id=\"rId2\" Type=\"x\"/>" +
                     "<Relationship Id=\"rId3\" Target=\"nested\"><x/></Relationship>" +
                     "<Relationship Id=\"rId4\" Target=\"a&amp;b\"/></Relationships>";
  PartStore store(body);
  DXmlRelationshipPart part;
  ASSERT_EQ(part.Open(&store.session->context, "word/", 4), kOk);
  store.session->SetObjects({&part});
  // A relationship with an end tag counts as one without; a target's entities are decoded.
  EXPECT_EQ(part.GetCount(), 3u);
  // With the flag set, the folder given to Open is put before the target; without it, the target
  // comes back as the part has it.
  EXPECT_EQ(Target(part, "rId1", true), "word/media/image1.png");
  EXPECT_EQ(Target(part, "rId1", false), "media/image1.png");
  EXPECT_EQ(Target(part, "rId2", true), "(unset)");
  EXPECT_EQ(Target(part, "rId3", true), "word/nested");
  EXPECT_EQ(Target(part, "rId4", false), "a&b");
  // The largest id in the part is rId4, so the two new ones become rId5 and rId6. The second call
  // has to see the id made by the first.
  ASSERT_EQ(part.AddRelationship("t1", "fontTable.xml"), kOk);
  ASSERT_EQ(part.AddRelationship("t2", "numbering.xml"), kOk);
  EXPECT_EQ(Target(part, "rId5", false), "fontTable.xml");
  EXPECT_EQ(Target(part, "rId6", false), "numbering.xml");
  std::string bytes = store.Bytes();
  // Each new element is inserted right after the root's start tag, so the later rId6 stands before
  // rId5. Calling rfind with position 0 tests only the beginning of the text.
  EXPECT_EQ(bytes.substr(std::string(kRelsHead).size()).rfind(
                "<Relationship Id=\"rId6\" Type=\"t2\" Target=\"numbering.xml\"/>"
                "<Relationship Id=\"rId5\" Type=\"t1\" Target=\"fontTable.xml\"/>",
                0),
            0u);
  // An edit that removes a relationship is undone with the table read again.
  ASSERT_EQ(store.session->BeginChange(1), kOk);
  // The offset comes from a copy of the bytes taken after both additions, so it is still right
  // when the cache is moved there.
  size_t at = bytes.find("<Relationship Id=\"rId1\"");
  ASSERT_EQ(part.GetCache()->Seek(0, static_cast<int32_t>(at)), kOk);
  // Removes the element at the byte level, behind the table's back, so the table has to be brought
  // in line with the bytes afterwards.
  ASSERT_EQ(part.DeleteBytes(static_cast<uint32_t>(Rel("rId1", "media/image1.png").size())), kOk);
  ASSERT_EQ(store.session->EndChange(), kOk);
  ASSERT_EQ(store.session->Undo(), kOk);
  ASSERT_EQ(store.session->Redo(), kOk);
  // Checked after the redo and again after the second undo, because the table must follow the
  // bytes in both directions.
  EXPECT_EQ(Target(part, "rId1", false), "(unset)");
  ASSERT_EQ(store.session->Undo(), kOk);
  EXPECT_EQ(Target(part, "rId1", false), "media/image1.png");
  // The relationships added before the change are outside the undone step and must survive the new
  // read.
  EXPECT_EQ(Target(part, "rId6", false), "numbering.xml");
  part.CloseStorage(1);
}

// Relationships written with a prefix their root binds are read, and new ones written with
// it; an element of another namespace is no relationship.
TEST(RelationshipPartTest, PrefixedRelationshipsAreReadAndWrittenWithTheirPrefix) {
  const std::string body =
      "<r:Relationships xmlns:r=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><r:Relationship Id=\"rId1\" Type=\"t\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"rId2\" Type=\"t\" Target=\"other.xml\"/></r:Relationships>";
  PartStore store(body);
  DXmlRelationshipPart part;
  ASSERT_EQ(part.Open(&store.session->context, "word/", 4), kOk);
  store.session->SetObjects({&part});
  // The root binds only the prefix "r". The element without a prefix is therefore in no namespace
  // and is not counted.
  EXPECT_EQ(part.GetCount(), 1u);
  EXPECT_EQ(Target(part, "rId1", true), "word/media/image1.png");
  EXPECT_EQ(Target(part, "rId2", true), "(unset)");
  ASSERT_EQ(part.AddRelationship("t2", "numbering.xml"), kOk);
  // The new id is rId2 although that text already stands in the part: the element carrying it is
  // no relationship, so the largest id is rId1.
  const std::string added = "<r:Relationship Id=\"rId2\" Type=\"t2\" Target=\"numbering.xml\"/>";
  EXPECT_NE(store.Bytes().find(added), std::string::npos) << store.Bytes();
  part.CloseStorage(1);
}

TEST(RelationshipPartTest, APartWithoutRelationshipsRefusesNewOnes) {
  for (const char* body : {"", "<Relationships", "<Other/>", "\xEF\xBB\xBF<?xml?><Relationship Id=\"rId1\" Target=\"x\"/>"}) {
    PartStore store(body);
    DXmlRelationshipPart part;
    // Open accepts all four bodies and gives an empty table; the refusal comes only when a
    // relationship is to be added. The last body does hold a Relationship element, but without the
    // root around it the element is not counted.
    ASSERT_EQ(part.Open(&store.session->context, "word/", 4), kOk);
    EXPECT_EQ(part.GetCount(), 0u);
    EXPECT_EQ(part.AddRelationship(kImage, "x"), 0x07370009u);
  }
}

// Keeps the slash, so a target can be appended directly: "word/document.xml" gives "word/", and a
// part at the top level gives an empty folder.
std::string FolderOf(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

std::string RelsOf(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  // For "word/document.xml" this gives "word/_rels/document.xml.rels". Without a slash, npos + 1
  // wraps round to 0 and the whole name is taken.
  return folder + "_rels/" + part.substr(slash + 1) + ".rels";
}

TEST(CorpusPartsTest, FontTablesAndRelationshipsAgreeWithPython) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  // The oracle is asked once for the whole list of packages, and its answers are then looked up by
  // package path inside the loop.
  auto fonts = testsupport::OracleLines("fonts", packages);
  auto rels = testsupport::OracleLines("rels", packages);
  ASSERT_FALSE(fonts.empty()) << "python3 package_oracle.py failed";
  uint32_t font_tables = 0;
  uint32_t relationship_parts = 0;
  for (const auto& package : packages) {
    SCOPED_TRACE(package.string());
    const auto& font_lines = fonts[package.string()];
    // The first line names the font part; each line after it holds a font's name, its family code
    // and the mark of a font without content. A package without such a line skips the font
    // comparison but still goes on to its relationships.
    if (!font_lines.empty() && font_lines[0][0] == "part") {
      std::string bytes;
      ASSERT_TRUE(testsupport::ExtractPart(package, font_lines[0][1], &bytes));
      PartStore store(bytes);
      DXmlFontsPart part;
      ASSERT_EQ(part.Open(&store.session->context, nullptr, nullptr), kOk);
  store.session->SetObjects({&part});
      // An empty-element "w:font" adds nothing (Python cannot tell it from one without
      // content, which does): such fonts are not expected, and allowed beside the rest.
      std::vector<std::pair<std::string, int>> expected;
      std::vector<std::pair<std::string, int>> bare;
      for (size_t i = 1; i < font_lines.size(); ++i) {
        (font_lines[i][2] == "1" ? bare : expected)
            .emplace_back(font_lines[i][0], std::atoi(font_lines[i][1].c_str()));
      }
      for (auto [name, family] : std::vector<std::pair<std::string, int>>{
               {"Arial", 2}, {"Calibri", 2}, {"Courier New", 3}, {"Symbol", 1}, {"Times New Roman", 1}, {"Wingdings", 0}}) {
        // Only the name is compared, so a font the part defines itself keeps its own family code.
        // A standard font present only as a bare element still has to be added, because bare ones
        // are not looked at here.
        bool present = std::any_of(expected.begin(), expected.end(), [&](auto& f) { return f.first == name; });
        if (!present) expected.emplace_back(name, family);
      }
      std::sort(expected.begin(), expected.end());
      std::vector<std::pair<std::string, int>> ours = Fonts(part);
      // Our table keeps entities as they are written, so the names are decoded before comparison.
      // This has to come before the sort, since decoding can change the order.
      for (auto& font : ours) font.first = testsupport::DecodeXmlText(font.first);
      std::sort(ours.begin(), ours.end());
      std::vector<std::pair<std::string, int>> extra;
      // set_difference needs both lists sorted the same way. It also respects repeats: a font
      // expected twice but read once is reported as missing once.
      std::set_difference(ours.begin(), ours.end(), expected.begin(), expected.end(), std::back_inserter(extra));
      std::vector<std::pair<std::string, int>> missing;
      std::set_difference(expected.begin(), expected.end(), ours.begin(), ours.end(), std::back_inserter(missing));
      // The message after the check is evaluated only on failure, so missing[0] is never read from
      // an empty list.
      EXPECT_TRUE(missing.empty()) << missing.size() << " fonts missing, first " << missing[0].first;
      for (const auto& font : extra) {
        EXPECT_TRUE(std::find(bare.begin(), bare.end(), font) != bare.end()) << "extra font " << font.first;
      }
      ++font_tables;
    }
    const auto& rel_lines = rels[package.string()];
    if (rel_lines.empty()) continue;
    // The first line gives the main part's name; in those after it, field 1 is the id and field 2
    // the target.
    std::string main = rel_lines[0][1];
    std::string bytes;
    if (!testsupport::ExtractPart(package, RelsOf(main), &bytes)) continue;
    PartStore store(bytes);
    DXmlRelationshipPart part;
    ASSERT_EQ(part.Open(&store.session->context, FolderOf(main).c_str(), 4), kOk);
    std::map<std::string, int> seen;
    // Ids are counted beforehand because the comparison below skips those that occur more than
    // once.
    for (size_t i = 1; i < rel_lines.size(); ++i) ++seen[rel_lines[i][1]];
    // Duplicated ids are not skipped here: each relationship counts, also when its id is repeated.
    EXPECT_EQ(part.GetCount(), rel_lines.size() - 1);
    for (size_t i = 1; i < rel_lines.size(); ++i) {
      if (seen[rel_lines[i][1]] != 1) continue;  // a duplicated id gives one of its targets
      EXPECT_EQ(Target(part, rel_lines[i][1].c_str(), false), rel_lines[i][2])
          << rel_lines[i][1];
      // Only the beginning is compared, as the target itself was checked without the folder just
      // above.
      EXPECT_EQ(Target(part, rel_lines[i][1].c_str(), true).substr(0, FolderOf(main).size()), FolderOf(main));
    }
    ++relationship_parts;
  }
  // Packages can be skipped on the way, so these floors keep the test from passing after comparing
  // next to nothing.
  EXPECT_GT(font_tables, 60u);
  EXPECT_GT(relationship_parts, 60u);
}

}  // namespace
}  // namespace word
