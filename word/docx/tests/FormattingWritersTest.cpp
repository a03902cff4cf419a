// Character and paragraph formats written into a story's XML: the "w:rPr" and "w:pPr" rewritten
// child by child (what the format does not name kept), new children where the schema orders
// them, and formats applied over ranges that split runs; python-docx reads the result.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

// Both arguments go in as raw XML, so a caller escapes the text itself. The w:t carries no
// xml:space, so text that starts or ends with a space has to be written out by hand, as " three"
// is in the range test.
std::string R(const std::string& properties, const std::string& text) {
  return "<w:r>" + properties + "<w:t>" + text + "</w:t></w:r>";
}

// The body of a main document part.
std::string Body(const std::string& part) {
  // The 8 is the length of "<w:body>", so the tag must be there and carry no attributes. The
  // search for the end runs from the back and takes the last closing tag.
  const size_t start = part.find("<w:body>") + 8;
  return part.substr(start, part.rfind("</w:body>") - start);
}

// python-docx over the body: per paragraph "P style|alignment|left|first line|line|rule", then
// per run "text|bold|italic|colour|size".
std::vector<std::string> PythonDocx(const std::string& body) {
  testsupport::TempFolder folder("docx");
  const std::string package = testsupport::MakePackage(folder.path(), body);
  std::string out;
  // An unset value prints as "-", which keeps it apart from an explicit False. python-docx gives
  // exact line spacing as a length and a multiple as a plain number, so the script asks for
  // "twips" before using it: 300 exact prints 300, and a multiple prints as it is.
  const std::string script =
      "import sys, docx\n"
      "d = docx.Document(sys.argv[1])\n"
      "v = lambda x: '-' if x is None else str(x)\n"
      "tw = lambda x: '-' if x is None else str(x.twips)\n"
      "for p in d.paragraphs:\n"
      "  f = p.paragraph_format\n"
      "  s = p._p.pPr.pStyle.val if p._p.pPr is not None and p._p.pPr.pStyle is not None else '-'\n"
      "  print('P', s, v(f.alignment), tw(f.left_indent), tw(f.first_line_indent), v(f.line_spacing if not hasattr(f.line_spacing, 'twips') else f.line_spacing.twips), v(f.line_spacing_rule), sep='|')\n"
      "  for r in p.runs:\n"
      "    c = r.font.color.rgb if r.font.color is not None and r.font.color.type is not None else None\n"
      "    print(r.text, v(r.bold), v(r.italic), v(c), v(r.font.size.pt if r.font.size else None), sep='|')\n";
  // A script that fails prints fewer lines than it should, so the failure shows up in the caller's
  // comparison.
  testsupport::RunCommand("/usr/bin/python3 -c " + testsupport::Quote(script) + " " + testsupport::Quote(package), &out);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // Output that lacks a final newline still yields its last line. When the newline is there,
    // start ends up equal to the size and no empty line is added after it.
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The value alone does not mark the property as part of the format; the specified flag does, and
// this is why bold can also be given as an explicit off.
void MakeBold(bool on, DCharFormat* format) {
  format->bold_ = on;
  format->SetSpecified(kCharBold, true);
}

// Every case rewrites the properties of the first run only. The whole part is compared byte for
// byte, so a change to the bare second run "c" or to any neighbouring element fails as well, and
// one undo has to bring back the exact original bytes.
TEST(FormattingWritersTest, RunPropertiesRewritten) {
  DCharFormat italic_red;
  italic_red.italic_ = 1;
  // The colour is held as red, green, blue from the high byte down and comes out as six hex
  // digits, "FF0000".
  italic_red.colour_ = 0xFF0000;
  italic_red.SetSpecified(kCharItalic, true);
  italic_red.SetSpecified(kCharColour, true);
  DCharFormat bold;
  MakeBold(true, &bold);
  DCharFormat font;
  // The ampersand makes the writer escape the name: it must come out as "A&amp;B" in both w:ascii
  // and w:hAnsi. The theme attribute has to go because a theme font takes precedence over a named
  // one, while w:cs, which the format does not name, stays.
  font.font_name_.SetNarrow("A&B", 3, kVStringUtf8);
  font.SetSpecified(kCharFontName, true);
  // w:sz counts half points, so 28 is 14 points and is written unchanged.
  font.size_ = 28;
  font.SetSpecified(kCharSize, true);
  font.underline_ = 5;  // no WordprocessingML name: left as it is
  font.SetSpecified(kCharUnderline, true);
  const struct {
    const char* name;
    // An empty string gives a run with no w:rPr at all, so the writer has to create the element
    // rather than rewrite one.
    std::string properties;
    const DCharFormat* format;
    // In the schema order case w:i lands between w:b and w:color, and w:lang stays last. The new
    // colour also drops w:themeColor, which would otherwise win over the plain value.
    std::string expected;
  } cases[] = {
      {"a false value made true", "<w:rPr><w:b w:val=\"false\"/><w:u w:val=\"single\"/></w:rPr>", &bold,
       "<w:rPr><w:b w:val=\"true\"/><w:u w:val=\"single\"/></w:rPr>"},
      {"new properties", "", &italic_red, "<w:rPr><w:i w:val=\"true\"/><w:color w:val=\"FF0000\"/></w:rPr>"},
      {"in the schema's order among others",
       "<w:rPr><w:rStyle w:val=\"S\"/><w:b/><w:color w:val=\"00FF00\" w:themeColor=\"accent1\"/><w:lang w:val=\"en\"/></w:rPr>",
       &italic_red,
       "<w:rPr><w:rStyle w:val=\"S\"/><w:b/><w:i w:val=\"true\"/><w:color w:val=\"FF0000\"/><w:lang w:val=\"en\"/></w:rPr>"},
      {"a font over a theme font, and the size",
       "<w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\" w:cs=\"Arial\"/><w:u w:val=\"double\"/></w:rPr>", &font,
       "<w:rPr><w:rFonts w:cs=\"Arial\" w:ascii=\"A&amp;B\" w:hAnsi=\"A&amp;B\"/><w:sz w:val=\"28\"/><w:u w:val=\"double\"/></w:rPr>"},
      {"an empty element", "<w:rPr/>", &bold, "<w:rPr><w:b w:val=\"true\"/></w:rPr>"},
  };
  for (const auto& c : cases) {
    const std::string xml = MainDocument("<w:p>" + R(c.properties, "ab") + R("", "c") + "</w:p>");
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    uint32_t offset = 0;
    uint8_t exists = 0;
    // The place and the flag for an existing w:rPr go on to RewriteRunProperties together, with no
    // edit in between that could move the place.
    ASSERT_EQ(story.part.FindRunPropertiesPlace(0, &offset, &exists), kOk);
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(story.part.RewriteRunProperties(offset, *c.format, exists), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    EXPECT_EQ(story.store.Bytes(), MainDocument("<w:p>" + R(c.expected, "ab") + R("", "c") + "</w:p>")) << c.name;
    // The trailing \r is the paragraph's mark, which counts as one character of the story's text.
    EXPECT_EQ(story.Text(), std::u16string(u"abc\r")) << c.name;
    ASSERT_EQ(story.store.session->Undo(), kOk);
    EXPECT_EQ(story.store.Bytes(), xml) << c.name;
  }
}

TEST(FormattingWritersTest, ParagraphPropertiesRewritten) {
  // Only the hanging indent is named, yet the left indent moves with it: 720 + 360 = 1080, so the
  // first line starts at 1080 - 360 = 720, the old left edge. w:firstLine goes, since the two
  // kinds of first line indent exclude each other.
  DParaFormat hanging;
  hanging.hanging_ = 360;
  hanging.SetSpecified(kParaHanging, true);
  DParaFormat exact;
  // A second argument of 1 gives lineRule "exact", here 240 twips or 12 points. The new w:spacing
  // and w:jc must come after w:pStyle and before the mark's w:rPr.
  exact.SetLineSpacing(240, 1, 0);
  exact.SetSpecified(kParaLineSpacing, true);
  exact.alignment_ = 3;
  exact.SetSpecified(kParaAlignment, true);
  DParaFormat multiple;
  // With 0 the value is a multiple in 240ths of a line, so 360 is one and a half lines. The old
  // lineRule "exact" has to go, or 360 would be read as a fixed height.
  multiple.SetLineSpacing(360, 0, 0);
  multiple.SetSpecified(kParaLineSpacing, true);
  // w:beforeAutospacing is removed along with the old value, because while it is on a reader
  // ignores w:before.
  multiple.space_before_ = 120;
  multiple.SetSpecified(kParaSpaceBefore, true);
  DParaFormat list;
  list.list_ = 3;
  // Levels count from 1 in the format and from 0 in w:ilvl, so 2 is written as 1. The list number
  // goes into w:numId as it is, after w:ilvl.
  list.list_level_ = 2;
  list.SetSpecified(kParaList, true);
  list.SetSpecified(kParaListLevel, true);
  DParaFormat no_list;
  // List 0 is written as w:numId 0, which turns numbering off even where a style supplies it; the
  // old level is dropped with the old list.
  no_list.list_ = 0;
  no_list.SetSpecified(kParaList, true);
  DParaFormat first;
  // Here the left indent is named too, so it becomes exactly 100 with no adjustment for the
  // hanging indent that is removed.
  first.first_line_ = 200;
  first.left_indent_ = 100;
  first.SetSpecified(kParaFirstLine, true);
  first.SetSpecified(kParaLeftIndent, true);
  const struct {
    const char* name;
    std::string properties;
    const DParaFormat* format;
    std::string expected;
  } cases[] = {
      {"hanging over a first-line indent", "<w:pPr><w:ind w:left=\"720\" w:firstLine=\"360\"/></w:pPr>", &hanging,
       "<w:pPr><w:ind w:left=\"1080\" w:hanging=\"360\"/></w:pPr>"},
      {"a first-line indent over a hanging one", "<w:pPr><w:ind w:left=\"1080\" w:hanging=\"360\"/></w:pPr>", &first,
       "<w:pPr><w:ind w:left=\"100\" w:firstLine=\"200\"/></w:pPr>"},
      {"exact spacing and justification", "<w:pPr><w:pStyle w:val=\"N\"/><w:rPr><w:b/></w:rPr></w:pPr>", &exact,
       "<w:pPr><w:pStyle w:val=\"N\"/><w:spacing w:line=\"240\" w:lineRule=\"exact\"/><w:jc w:val=\"both\"/><w:rPr><w:b/></w:rPr></w:pPr>"},
      {"a multiple after exact spacing",
       "<w:pPr><w:spacing w:before=\"0\" w:beforeAutospacing=\"1\" w:line=\"240\" w:lineRule=\"exact\"/></w:pPr>", &multiple,
       "<w:pPr><w:spacing w:before=\"120\" w:line=\"360\"/></w:pPr>"},
      {"a list level and list", "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr></w:pPr>", &list,
       "<w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr>"},
      {"a new list", "", &list, "<w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/></w:numPr></w:pPr>"},
      {"no list", "<w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"5\"/></w:numPr><w:jc w:val=\"left\"/></w:pPr>",
       &no_list, "<w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr><w:jc w:val=\"left\"/></w:pPr>"},
  };
  for (const auto& c : cases) {
    const std::string xml = MainDocument("<w:p>" + c.properties + R("", "ab") + "</w:p>");
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    ASSERT_EQ(story.session_begin(), kOk);
    // A range of one character is enough to format the whole paragraph that holds it.
    ASSERT_EQ(story.part.ApplyParaFormat(0, 1, *c.format), kOk) << c.name;
    ASSERT_EQ(story.session_end(), kOk);
    EXPECT_EQ(story.store.Bytes(), MainDocument("<w:p>" + c.expected + R("", "ab") + "</w:p>")) << c.name;
    ASSERT_EQ(story.store.session->Undo(), kOk);
    EXPECT_EQ(story.store.Bytes(), xml) << c.name;
  }
}

TEST(FormattingWritersTest, FormatsOverRangesReadByPythonDocx) {
  const std::string xml = MainDocument("<w:p>" + R("<w:rPr><w:i/></w:rPr>", "one two") +
                                       "<w:r><w:t xml:space=\"preserve\"> three</w:t></w:r></w:p><w:p/>" +
                                       "<w:p><w:pPr><w:jc w:val=\"right\"/></w:pPr>" + R("", "four") + "</w:p>");
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  const std::u16string text = story.Text();
  ASSERT_EQ(text, std::u16string(u"one two three\r\rfour\r"));
  // Bold from "two" into "thr"; red from the empty paragraph's mark over "fo"; centred and
  // exact over all three paragraphs.
  DCharFormat red;
  // Position 14 is the empty paragraph's mark and 15 to 16 are "fo". The mark's colour belongs to
  // no run, so the script's output shows red on "fo" alone.
  red.colour_ = 0xFF0000;
  red.SetSpecified(kCharColour, true);
  DParaFormat centred;
  centred.alignment_ = 1;
  centred.SetSpecified(kParaAlignment, true);
  centred.SetLineSpacing(300, 1, 0);
  centred.SetSpecified(kParaLineSpacing, true);
  ASSERT_EQ(story.session_begin(), kOk);
  DCharFormat bold;
  MakeBold(true, &bold);
  // The end is exclusive: 4 to 11 covers "two thr" and crosses the run boundary at 7. Both runs
  // are split, "one two" at 4 and " three" at 11.
  ASSERT_EQ(story.part.ApplyCharFormat(4, 11, bold), kOk);
  ASSERT_EQ(story.part.ApplyCharFormat(14, 17, red), kOk);
  ASSERT_EQ(story.part.ApplyParaFormat(0, static_cast<uint32_t>(text.size()), centred), kOk);
  ASSERT_EQ(story.session_end(), kOk);
  // Splitting must not cost a character; "one " and " thr" now have spaces at a run's edge, which
  // are lost unless they are marked as preserved.
  EXPECT_EQ(story.Text(), text);
  // "two" is bold from the format and still italic from its own run, while " thr" is bold only.
  // "ee" and "ur" are the split remainders and take nothing.
  const std::vector<std::string> expected = {
      "P|-|CENTER (1)|-|-|300|EXACTLY (4)",
      "one |-|True|-|-",
      "two|True|True|-|-",
      " thr|True|-|-|-",
      "ee|-|-|-|-",
      "P|-|CENTER (1)|-|-|300|EXACTLY (4)",
      "P|-|CENTER (1)|-|-|300|EXACTLY (4)",
      "fo|-|-|FF0000|-",
      "ur|-|-|-|-",
  };
  EXPECT_EQ(PythonDocx(Body(story.store.Bytes())), expected);
  // All three formats were applied within one session, so a single undo takes them back together.
  ASSERT_EQ(story.store.session->Undo(), kOk);
  EXPECT_EQ(story.store.Bytes(), xml);
}

TEST(FormattingWritersTest, PropertiesCopiedRemovedAndApplied) {
  // The character style and the direct bold part ways here: when these properties go to a
  // paragraph's mark, w:rStyle is left out and only w:b is carried over.
  const std::string link_run = R("<w:rPr><w:rStyle w:val=\"Hyperlink\"/><w:b/></w:rPr>", "ab");
  struct Copy {
    const char* name;
    std::string paragraph;
    std::string expected;
  };
  // In the first case w:sectPr is not copied, and the mark's own italic gives way to the bold of
  // the character's run. With no properties on either the paragraph or the run, the copy is empty.
  const Copy copies[] = {
      {"properties and the character's run", "<w:p><w:pPr><w:jc w:val=\"right\"/><w:sectPr><w:cols/></w:sectPr><w:rPr><w:i/></w:rPr></w:pPr>" +
                                                  link_run + "</w:p>",
       "<w:pPr><w:jc w:val=\"right\"/><w:rPr><w:b/></w:rPr></w:pPr>"},
      {"the character's run alone", "<w:p>" + link_run + "</w:p>", "<w:pPr><w:rPr><w:b/></w:rPr></w:pPr>"},
      {"nothing", "<w:p>" + R("", "ab") + "</w:p>", ""},
  };
  for (const Copy& c : copies) {
    StoryPart story(MainDocument(c.paragraph), nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(story.part.CopyParagraphProperties(1, &bytes, &length), kOk) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), c.expected) << c.name;
    // The caller owns the copied bytes and releases them with free, not delete.
    std::free(bytes);
  }
  struct Edit {
    const char* name;
    std::string paragraphs;
    // The lambdas hold underline and centred by reference, so both strings must outlive the loop
    // that runs the edits.
    std::function<QRESULT(DXmlDomainPart*)> edit;
    std::string expected;
  };
  const std::string underline = "<w:rPr><w:u w:val=\"single\"/></w:rPr>";
  const std::string centred = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
  const Edit edits[] = {
      {"the mark takes the character's properties", "<w:p>" + link_run + "</w:p>",
       [](DXmlDomainPart* part) { return part->SetMarkRunProperties(0); },
       "<w:p><w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + link_run + "</w:p>"},
      {"run properties removed", "<w:p>" + link_run + "</w:p>", [](DXmlDomainPart* part) { return part->RemoveRunProperties(1); },
       "<w:p>" + R("", "ab") + "</w:p>"},
      {"run properties given over a range", "<w:p>" + R("<w:rPr><w:b/></w:rPr>", "abcd") + "</w:p><w:p/>",
       [&](DXmlDomainPart* part) {
         // The text is "abcd\r\r", so 2 to 6 covers "cd" and both marks. Unlike a format, the
         // given XML replaces the run's properties outright: "cd" loses its bold, and each mark
         // takes the underline inside its paragraph's w:pPr.
         return part->ApplyRunPropertiesXml(2, 6, reinterpret_cast<const uint8_t*>(underline.data()),
                                            static_cast<uint32_t>(underline.size()));
       },
       "<w:p><w:pPr>" + underline + "</w:pPr>" + R("<w:rPr><w:b/></w:rPr>", "ab") + "<w:r>" + underline + "<w:t xml:space=\"preserve\">cd</w:t></w:r></w:p>" +
           "<w:p><w:pPr>" + underline + "</w:pPr></w:p>"},
      {"paragraph properties given, the marks keeping theirs",
       "<w:p><w:pPr><w:jc w:val=\"right\"/><w:rPr><w:i/></w:rPr></w:pPr>" + R("", "a") + "</w:p><w:p/>",
       [&](DXmlDomainPart* part) {
         // The range 0 to 3 reaches both paragraphs. The given w:pPr replaces the alignment, but
         // the first mark's italic w:rPr survives and the second paragraph gains no mark
         // properties.
         return part->ApplyParagraphPropertiesXml(0, 3, reinterpret_cast<const uint8_t*>(centred.data()),
                                                  static_cast<uint32_t>(centred.size()));
       },
       "<w:p><w:pPr><w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr></w:pPr>" + R("", "a") + "</w:p><w:p>" + centred + "</w:p>"},
  };
  for (const Edit& e : edits) {
    const std::string xml = MainDocument(e.paragraphs);
    StoryPart story(xml, nullptr);
    ASSERT_EQ(story.result, kOk) << e.name;
    // Read before the edit, since changes to properties must leave the text as it was, even where
    // a run is split.
    const std::u16string text = story.Text();
    ASSERT_EQ(story.session_begin(), kOk);
    ASSERT_EQ(e.edit(&story.part), kOk) << e.name;
    ASSERT_EQ(story.session_end(), kOk);
    EXPECT_EQ(story.store.Bytes(), MainDocument(e.expected)) << e.name;
    EXPECT_EQ(story.Text(), text) << e.name;
    ASSERT_EQ(story.store.session->Undo(), kOk);
    EXPECT_EQ(story.store.Bytes(), xml) << e.name;
  }
}

}  // namespace
}  // namespace word
