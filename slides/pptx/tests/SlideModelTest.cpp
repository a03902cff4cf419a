// The Open XML model over small packages: colours, fills, lines, run and paragraph properties
// as the DrawingML readers give them; the shape list, placeholders and layout list of a slide
// part; the text index; text blocks, inherited formats, bullets and notes of the slide
// objects; and the package model's open, show settings, caches, fonts and selection.
#include <gtest/gtest.h>

#include <memory>

#include "common/VString.h"
#include "slides/app/ModelMessages.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"

namespace slides {
namespace {

using pptxtest::Package;
using pptxtest::SlideXml;
using pptxtest::Sp;
using pptxtest::Xfrm;

// A package written into a folder of its own and opened.
struct Deck {
  // The folder member is constructed before this body runs, so its path can be used here. An empty
  // path from Write leaves opened null, and Result then reports 0x7FFFFFFF instead of a code from
  // the model.
  explicit Deck(const Package& package) {
    path = package.Write(folder.path());
    if (!path.empty()) opened = std::make_unique<pptxtest::OpenedPackage>(path);
  }
  QRESULT Result() const { return opened ? opened->Result() : 0x7FFFFFFF; }
  // Dereferences opened without a check, so a test has to assert Result first. That assertion ends
  // the test when the package was not written or not opened.
  DXmlPowerPointFile* model() const { return opened->model; }
  // Slide i (from 0), with a reference of its own.
  DXmlPowerPointSlide* Slide(uint32_t i) {
    // Slides are addressed by id in the model, so the position is turned into an id first and the
    // id into a slide. Asking twice for the same position gives two references, each released on
    // its own when the deck is destroyed.
    int32_t id = 0;
    ISlide* slide = nullptr;
    EXPECT_EQ(model()->GetSlideIdAt(i, &id), kOk);
    EXPECT_EQ(model()->GetSlide(id, &slide), kOk);
    // The reference GetSlide handed out passes to the list here. A null slide after a failed call
    // is harmless to the list, as unique_ptr runs no deleter for null, but the caller would then
    // get null back.
    slides.emplace_back(slide);
    return static_cast<DXmlPowerPointSlide*>(slide);
  }
  // Goes through the interface the views use, so the result lacks the last paragraph mark, unlike
  // the text that DXmlSlidePart::GetText gives.
  std::u16string Text(ISlide* slide, uint32_t block) {
    char16_t* text = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(slide->GetText(block, &text, &n), kOk);
    return pptxtest::TakeText(text, n);
  }
  // A slide is reference counted, so the list must end its references with Release; the default
  // deleter would destroy the object while the model may still hold it.
  struct Releaser {
    void operator()(ISlide* s) const { s->Release(); }
  };
  // The order of the members matters. They are destroyed from the last to the first: the slide
  // references go, then the opened package, and the folder with the file after both. Moving folder
  // or opened below slides would pull the package away from slides that still refer to it.
  testbinding::TempFolder folder{"pptx_deck"};
  std::string path;
  std::unique_ptr<pptxtest::OpenedPackage> opened;
  std::vector<std::unique_ptr<ISlide, Releaser>> slides;
};

// One shape, id 5, an inch square (914400 EMU) and marked as a text box. When it is the slide's
// sole shape with text, its text is block 0, which is the block number the tests pass. The list
// style goes inside a:lstStyle, ahead of the paragraphs.
std::string TextBox(const std::string& paragraphs, const std::string& list_style = "") {
  return Sp(5, "", "<a:lstStyle>" + list_style + "</a:lstStyle>" + paragraphs,
            Xfrm(0, 0, 914400, 914400), " txBox=\"1\"");
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one. After a failure the zeroed format is returned and the
// caller's own checks fail too.
DPresRunFormat RunFormat(ISlide* slide, uint32_t block, uint32_t run) {
  DPresRunFormat f{};
  uint32_t length = 0;
  EXPECT_EQ(slide->GetRunFormat(block, -1, run, &length, &f), kOk);
  return f;
}

// The level and length are fetched because the call wants somewhere to put them, then dropped. The
// format starts zeroed, so a field that the call leaves alone compares as 0.
DPresParaFormat ParaFormat(ISlide* slide, uint32_t block, uint32_t paragraph) {
  DPresParaFormat f{};
  uint32_t length = 0;
  uint16_t level = 0;
  EXPECT_EQ(slide->GetParagraphFormat(block, -1, paragraph, &length, &level, &f), kOk);
  return f;
}

// Keeps hue and saturation and swaps the lightness, which lets a test state the lightness it
// expects, say 120, in place of an RGB value that depends on the rounding of the two conversions.
// Colours are 0x00BBGGRR on both sides.
uint32_t WithLightness(uint32_t colour, int32_t lightness) {
  int32_t h = 0, l = 0, s = 0;
  RgbToHls(colour, &h, &l, &s);
  return HlsToRgb(h, lightness, s);
}

TEST(DrawingReadersTest, RunColoursResolveThroughColourMapThemeAndTransforms) {
  int32_t h = 0, l = 0, s = 0;
  // Anchors the worked numbers below. 0xAA is 170 of 255, which on a lightness scale of 0 to 240
  // is 160. Three quarters of that is the 120 expected for lumMod 75000.
  RgbToHls(0xAAAAAA, &h, &l, &s);
  ASSERT_EQ(l, 160);  // the theme's accent2
  struct Case {
    const char* fill;
    uint32_t want;
    const char* what;
  };
  // Expected values have red in the low byte, the reverse of the file's text order: FF8000 in the
  // file is 0x0080FF here, and accent1, 0xBD814F, is 4F81BD in the theme. The theme values are
  // those of the synthetic package, so a change there has to be followed here.
  const Case cases[] = {
      {"<a:srgbClr val=\"FF8000\"/>", 0x000080FF, "RGB text FF8000 as 0x00BBGGRR"},
      {"<a:schemeClr val=\"accent2\"><a:lumMod val=\"75000\"/></a:schemeClr>",
       WithLightness(0xAAAAAA, 120), "lumMod 75 of lightness 160 gives 120"},
      {"<a:schemeClr val=\"accent1\"><a:tint val=\"40000\"/></a:schemeClr>",
       WithLightness(0xBD814F, 184), "a tint of 40 gives 184 whatever the lightness"},
      {"<a:schemeClr val=\"bg1\"/>", 0xFFFFFF, "bg1 through the master's map to lt1"},
      {"<a:schemeClr val=\"tx1\"/>", 0x000000, "tx1 through the map to dk1"},
      {"<a:sysClr val=\"windowText\" lastClr=\"102030\"/>", 0x302010, "a system colour's lastClr"},
      {"<a:prstClr val=\"red\"/>", 0, "a preset colour is no colour"},
  };
  std::vector<std::string> slides;
  std::string runs;
  // Puts one coloured run and one line break into the paragraph for each case. The break is a run
  // of its own in the text index, so the run of case i has the number 2 * i.
  for (const Case& c : cases)
    runs += std::string("<a:r><a:rPr><a:solidFill>") + c.fill + "</a:solidFill></a:rPr><a:t>x</a:t></a:r><a:br/>";
  Deck deck(Package({SlideXml(TextBox("<a:p>" + runs + "</a:p>"))}));
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DPresRunFormat f = RunFormat(slide, 0, uint32_t(2 * i));
    // The flag is expected for the preset colour as well: the run counts as having a colour, and
    // the value stays 0. The flag alone therefore does not tell that a colour was understood.
    EXPECT_TRUE(f.flags & kRunColour) << cases[i].what;
    EXPECT_EQ(f.colour, cases[i].want) << cases[i].what;
  }
}

TEST(DrawingReadersTest, RunAndParagraphPropertiesAsTheFileStatesThem) {
  // Two paragraphs with one run each, so run 0 belongs to paragraph 0 and run 1 to paragraph 1.
  // They differ in the sign of the indent, in how the bullet font is named, in the start number,
  // and in how the bold attribute is spelled.
  const std::string paragraphs =
      "<a:p><a:pPr marL=\"342900\" indent=\"-342900\"><a:spcBef><a:spcPts val=\"1200\"/>"
      "</a:spcBef><a:buFont typeface=\"+mj-lt\"/><a:buAutoNum type=\"romanUcPeriod\" "
      "startAt=\"3\"/></a:pPr><a:r><a:rPr b=\"true\" i=\"1\" sz=\"2400\"/><a:t>a</a:t></a:r></a:p>"
      "<a:p><a:pPr marL=\"342900\" indent=\"342900\"><a:buFont typeface=\"Wingdings\" "
      "pitchFamily=\"2\" charset=\"2\"/><a:buAutoNum type=\"alphaLcPeriod\" startAt=\"0\"/>"
      "</a:pPr><a:r><a:rPr b=\"1\" u=\"sng\"><a:latin typeface=\"Georgia\"/></a:rPr><a:t>b</a:t>"
      "</a:r></a:p>";
  Deck deck(Package({SlideXml(TextBox(paragraphs))}));
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  const DPresParaFormat first = ParaFormat(slide, 0, 0);
  // Lengths come back in master units, 576 to the inch, where a unit is 1587.5 EMU: 342900 /
  // 1587.5 = 216. The negative indent is taken from the margin, 216 - 216 = 0, so the first line
  // begins at the frame's edge. The raw margin keeps the EMU value.
  EXPECT_EQ(first.left_margin, 216);
  EXPECT_EQ(first.indent, 0);
  EXPECT_EQ(first.raw_left_margin, 342900u);
  // Spacing in points is negative: 1200 hundredths are 12 points, a sixth of an inch, and 576 / 6
  // = 96 units. The sign keeps an absolute distance apart from other kinds of spacing.
  EXPECT_EQ(first.space_before, -96);
  EXPECT_TRUE(first.flags & kParaSpaceBefore);
  // The start number sits in the upper 16 bits, the scheme in the byte at bit 8, and the low bits
  // tell which of the two were given. With both given the low bits are 3; a startAt of 0 leaves 1,
  // the scheme alone.
  EXPECT_EQ(first.autonumber, (3u << 16) | (7u << 8) | 0x3u) << "romanUcPeriod from 3";
  const DPresParaFormat second = ParaFormat(slide, 0, 1);
  // The positive indent comes back as 216 by itself and is not added to the margin, which would
  // have made 432.
  EXPECT_EQ(second.indent, 216);
  EXPECT_EQ(second.autonumber, (0u << 16) | (0u << 8) | 0x1u) << "startAt 0 leaves the start unset";
  EXPECT_TRUE(second.flags & kParaBulletFont) << "a named bullet font";
  const DPresRunFormat a = RunFormat(slide, 0, 0);
  EXPECT_TRUE(a.flags & kRunStyle);
  // Bold takes the value 1 alone, while italic is given as 1 here. Table flags behave differently:
  // TableTest expects firstRow="true" to count as set.
  EXPECT_EQ(a.style, 0x2) << "b=\"true\" is not bold; i=\"1\" is italic";
  EXPECT_EQ(a.size, 24);
  const DPresRunFormat b = RunFormat(slide, 0, 1);
  EXPECT_EQ(b.style, 0x5) << "bold and underlined";
  int16_t cs = 0, pitch = 0, family = 0;
  char16_t face[40] = {};
  // A run carries an index into the model's font table, not a name, so the name is looked up. The
  // size argument is in bytes: 40 characters of two bytes each.
  ASSERT_EQ(deck.model()->GetFontEntity(b.font, &cs, &pitch, &family, face, sizeof face), kOk);
  EXPECT_EQ(std::u16string(face), u"Georgia");
  // The theme font reference of the first paragraph's bullet is no font of its own: the
  // bullet font of an auto-numbered paragraph is then its run font (the theme's minor font).
  ASSERT_EQ(deck.model()->GetFontEntity(first.bullet_font, &cs, &pitch, &family, face, sizeof face),
            kOk);
  EXPECT_EQ(std::u16string(face), u"Calibri");
  char name[20];
  DPresParaFormat unknown{};
  // Scheme number 16 goes into the same byte as the schemes above and comes back under the name
  // arabicPeriod. The buffer must hold that name and its terminator, 13 bytes of the 20.
  unknown.autonumber = 16u << 8;
  AutoNumberSchemeName(unknown, name);
  EXPECT_STREQ(name, "arabicPeriod");
}

TEST(TextIndexTest, TextParagraphsAndRunsOfATextBody) {
  // Paragraphs, levels and runs are compared as first positions in the text, counted in UTF-16
  // units. The emoji of the last case therefore takes two positions, though it is one character.
  struct Case {
    const char* body;
    std::u16string text;  // the whole text with its last paragraph mark
    std::vector<uint32_t> paragraphs, levels, runs;
    const char* what;
  };
  // In the first case A, b, the break, c and the mark stand at 0 to 4, so runs start at 0, 2 and
  // 3, and the trailing empty-element paragraph adds neither text nor a paragraph. The literal is
  // split after \x0b because the c that follows is a hex digit and would be read as part of the
  // escape.
  const Case cases[] = {
      {"<a:p><a:r><a:t>Ab</a:t></a:r><a:br/><a:r><a:t>c</a:t></a:r></a:p><a:p/>",
       u"Ab\x0b" u"c\r", {0}, {0}, {0, 2, 3}, "a line break and an empty-element paragraph"},
      {"<a:p><a:pPr lvl=\"2\"/><a:r><a:rPr/><a:t>x</a:t></a:r></a:p><a:p><a:r><a:t>y</a:t>"
       "</a:r></a:p>",
       u"x\ry\r", {0, 2}, {2, 0}, {0, 2}, "levels, and no run after the last mark"},
      {"<a:p><a:endParaRPr/></a:p><a:p><a:r><a:t>q</a:t></a:r></a:p>", u"\rq\r", {0, 1}, {0, 0},
       {0, 1}, "a paragraph with only its end properties"},
      {"<a:p><a:r><a:t>&amp;&nbsp;&#233;\xF0\x9F\x98\x80</a:t></a:r><a:fld id=\"f\" type=\"slidenum\">"
       "<a:t>9</a:t></a:fld></a:p>",
       u"& \u00e9\U0001F600\r", {0}, {0}, {0}, "references, a surrogate pair, no field text"},
  };
  std::string shapes;
  // One text box for each case, in the order of the table. Without placeholders among them the
  // shapes keep their file order, so shape i of the part is case i.
  for (size_t i = 0; i < std::size(cases); ++i)
    shapes += Sp(int(10 + i), "", std::string("<a:lstStyle/>") + cases[i].body,
                 Xfrm(0, 0, 9144, 9144), " txBox=\"1\"");
  Deck deck(Package({SlideXml(shapes)}));
  ASSERT_EQ(deck.Result(), kOk);
  DXmlPowerPointSlide* slide = deck.Slide(0);
  DXmlSlidePart* part = slide->slide_part();
  ASSERT_EQ(part->shape_count(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    DXmlSlideShape* s = part->shape(uint32_t(i));
    const std::u16string* text = nullptr;
    ASSERT_EQ(part->GetText(s, &text), kOk);
    EXPECT_EQ(*text, c.text) << c.what;
    std::vector<uint32_t> firsts, levels, runs;
    // The index stores positions in structures of its own, so the first positions and levels are
    // gathered into plain vectors. Comparing whole vectors checks their number too: a run too many
    // after the last mark would fail the test.
    for (const auto& p : s->paragraphs) {
      firsts.push_back(p.first);
      levels.push_back(p.level);
    }
    for (const auto& r : s->runs) runs.push_back(r.first);
    EXPECT_EQ(firsts, c.paragraphs) << c.what;
    EXPECT_EQ(levels, c.levels) << c.what;
    EXPECT_EQ(runs, c.runs) << c.what;
  }
  // Run boundaries: position 2 of "Ab|c" belongs to the earlier run unless exclusive.
  uint32_t paragraph = 0, run = 0;
  // Position 2 lies between b and the break. With 0 as the third argument it belongs to run 0,
  // which ends there; with 1 it belongs to run 1, which starts there. An insertion point at a
  // boundary thus needs the caller to say which side it means.
  EXPECT_EQ(part->LocateRun(part->shape(0), 2, 0, &paragraph, &run), kOk);
  EXPECT_EQ(run, 0u);
  EXPECT_EQ(part->LocateRun(part->shape(0), 2, 1, &paragraph, &run), kOk);
  EXPECT_EQ(run, 1u);
  // The text has five positions, 0 to 4, with its last mark at 4, so 5 is the first one out of
  // range.
  EXPECT_EQ(part->LocateRun(part->shape(0), 5, 0, &paragraph, &run), lndmErrSelectionOutOfRange);
  // The blocks as the views get them: without the last paragraph mark.
  EXPECT_EQ(deck.Text(slide, 0), u"Ab\x0b" u"c");
}

TEST(SlidePartTest, ShapeOrderPlaceholdersAndTypes) {
  const std::string pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
      "<p:blipFill/><p:spPr/></p:pic>";
  // The file order is box, title, picture, body, unknown type, empty shape, plain shape.
  // Placeholders are put among the others on purpose, so that the order of the list cannot pass
  // for the order of the file.
  const std::string shapes =
      Sp(4, "", "<a:p><a:r><a:t>box</a:t></a:r></a:p>", "", " txBox=\"1\"") +
      Sp(5, " type=\"TITLE\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>") + pic +
      Sp(6, " idx=\"1\"", "<a:p><a:r><a:t>B</a:t></a:r></a:p>") +
      Sp(8, " type=\"nonsense\" idx=\"9\"", "<a:p><a:r><a:t>N</a:t></a:r></a:p>") +
      Sp(9, "", "<a:p/><a:p></a:p>") + Sp(10, "", "<a:p><a:r><a:t>z</a:t></a:r></a:p>");
  Deck deck(Package({SlideXml(shapes)}));
  ASSERT_EQ(deck.Result(), kOk);
  DXmlPowerPointSlide* slide = deck.Slide(0);
  DXmlSlidePart* part = slide->slide_part();
  std::vector<uint32_t> ids, sequences, types;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    ids.push_back(part->shape(i)->id);
    sequences.push_back(part->shape(i)->sequence);
    types.push_back(part->shape(i)->placeholder_type);
  }
  // Placeholders come first, 5, 6 and 8, then the rest, 4, 7, 9 and 10, each group in file order.
  // The sequence keeps a shape's place in the file, so the original order can still be found: the
  // box has index 3 here and sequence 0.
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 6, 8, 4, 7, 9, 10}));
  EXPECT_EQ(sequences, (std::vector<uint32_t>{1, 3, 4, 0, 2, 5, 6}));
  EXPECT_EQ(types[0], uint32_t(kPhTitle)) << "the type is compared without case";
  EXPECT_EQ(types[1], uint32_t(kPhBody)) << "a placeholder without type is body";
  EXPECT_EQ(types[2], uint32_t(kPhBody)) << "an unknown type leaves 0";
  // Text blocks: title, body, the nonsense (body) placeholder, the box and the shape with text
  // of its own; the shape whose text is a single paragraph mark is none.
  int32_t count = 0;
  ASSERT_EQ(slide->GetTextBlockCount(&count), kOk);
  EXPECT_EQ(count, 5);
  std::vector<int32_t> kinds;
  for (int32_t b = 0; b < count; ++b) {
    int32_t type = -1;
    EXPECT_EQ(slide->GetTextType(uint32_t(b), &type), kOk);
    kinds.push_back(type);
  }
  // Block numbers follow the shape list but pass over the picture and the empty shape, so block 4
  // is shape 10, which has index 6 in the list. A block number cannot be used as a shape index.
  EXPECT_EQ(kinds, (std::vector<int32_t>{kTextTypeTitle, kTextTypeBody, kTextTypeBody,
                                         kTextTypeOther, kTextTypeOther}));
  int32_t title = -2;
  EXPECT_EQ(slide->GetTitleBlockIndex(&title), kOk);
  EXPECT_EQ(title, 0);
  int32_t flags = 0;
  // Block 3 is the shape marked txBox="1", and its flags are 1.
  EXPECT_EQ(slide->GetTextBlockFlags(3, &flags), kOk);
  EXPECT_EQ(flags, 1);
  // Blocks run from 0 to 4, so 5 is the first number past the end. The flags variable merely
  // serves as a place for the output.
  EXPECT_EQ(slide->GetTextType(5, &flags), lndmErrXmlShapeNotFound);
  // Placeholders by index on a slide and a layout, by type on the master.
  DXmlSlideShape* found = nullptr;
  // An index that is not there is an error on the slide but a success with a null result on the
  // layout. Code that climbs from slide to layout to master has to test the pointer as well as the
  // result.
  EXPECT_EQ(part->FindPlaceholder(42, kPhBody, &found), lndmErrXmlShapeNotFound);
  DXmlPowerPointSlide* layout = slide->parent();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->slide_part()->FindPlaceholder(42, kPhBody, &found), kOk);
  EXPECT_EQ(found, nullptr);
  DXmlSlidePart* master = layout->parent()->slide_part();
  // A master has few placeholders, so related types share one: subtitle, object and table find the
  // body, and a centred title finds the title. A slide number has no such relative and gives
  // success with null.
  for (uint32_t type : {kPhSubTitle, kPhObj, kPhTbl}) {
    ASSERT_EQ(master->FindPlaceholder(0, type, &found), kOk);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->placeholder_type, uint32_t(kPhBody)) << type;
  }
  ASSERT_EQ(master->FindPlaceholder(0, kPhCtrTitle, &found), kOk);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->placeholder_type, uint32_t(kPhTitle));
  ASSERT_EQ(master->FindPlaceholder(0, kPhSldNum, &found), kOk);
  EXPECT_EQ(found, nullptr);
  // The layout takes its id from the master's layout list; its prompt text is no text.
  EXPECT_EQ(uint32_t(layout->id()), 2147483649u);
  const std::u16string* prompt = nullptr;
  ASSERT_EQ(layout->slide_part()->GetText(layout->slide_part()->shape(0), &prompt), kOk);
  EXPECT_TRUE(prompt->empty());
}

// Layout ids start at 2147483648, which is 0x80000000; one less is refused. The entry with an
// empty r:id has a good layout id, so the empty relationship alone makes it invalid.
TEST(SlidePartTest, LayoutListsOfTheMaster) {
  struct Case {
    const char* entry;
    QRESULT want;
  };
  const Case cases[] = {
      {"<p:sldLayoutId id=\"2147483648\" r:id=\"rId1\"/>", kOk},
      {"<p:sldLayoutId r:id=\"rId1\"/>", kOk},  // the id is optional
      {"<p:sldLayoutId id=\"2147483647\" r:id=\"rId1\"/>", lndmErrInvalidXml},
      {"<p:sldLayoutId id=\"2147483650\" r:id=\"\"/>", lndmErrInvalidXml},
  };
  for (const Case& c : cases) {
    Package package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>"))});
    std::string& master = package.parts["ppt/slideMasters/slideMaster1.xml"];
    const size_t at = master.find("<p:sldLayoutId ");
    // Replaces the whole element, from its opening bracket up to and including the "/>", with the
    // entry of the case. The space in the search text keeps it from matching p:sldLayoutIdLst, the
    // list around it.
    master.replace(at, master.find("/>", at) + 2 - at, c.entry);
    Deck deck(package);
    // Opening succeeds even with a bad entry, as the layout list is looked at when a slide is
    // asked for. The error therefore comes from GetSlide, and Deck::Slide is not used because it
    // expects success.
    ASSERT_EQ(deck.Result(), kOk);
    int32_t id = 0;
    ISlide* slide = nullptr;
    ASSERT_EQ(deck.model()->GetSlideIdAt(0, &id), kOk);
    EXPECT_EQ(deck.model()->GetSlide(id, &slide), c.want) << c.entry;
    if (slide != nullptr) slide->Release();
  }
}

TEST(SlideObjectTest, PlaceholderFormatsInheritMasterLayoutAndSlide) {
  // Levels count from 0 in a:pPr and from 1 in the list style names, so lvl="1" picks a:lvl2pPr.
  // The second paragraph takes its size from there, 1000 hundredths or 10 points, while the first
  // finds nothing on the slide and falls back to the master.
  const std::string body = "<a:lstStyle><a:lvl2pPr><a:defRPr sz=\"1000\"/></a:lvl2pPr></a:lstStyle>"
                           "<a:p><a:r><a:t>one</a:t></a:r></a:p><a:p><a:pPr lvl=\"1\"/><a:r><a:t>two"
                           "</a:t></a:r></a:p>";
  Deck deck(Package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>") +
                              Sp(3, " idx=\"1\"", body))}));
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  const DPresParaFormat title = ParaFormat(slide, 0, 0);
  EXPECT_EQ(title.alignment, 1u) << "the master's title style";
  const DPresRunFormat title_run = RunFormat(slide, 0, 0);
  EXPECT_EQ(title_run.size, 44);
  int16_t cs = 0, pitch = 0, family = 0;
  char16_t face[40] = {};
  ASSERT_EQ(deck.model()->GetFontEntity(title_run.font, &cs, &pitch, &family, face, sizeof face), kOk);
  EXPECT_EQ(std::u16string(face), u"Cambria") << "titles take the theme's major font";
  const DPresParaFormat one = ParaFormat(slide, 1, 0);
  EXPECT_EQ(one.left_margin, 216);
  EXPECT_EQ(one.indent, 0);
  EXPECT_EQ(one.bullet_char, 0x2022);
  EXPECT_EQ(RunFormat(slide, 1, 0).size, 32) << "the master's body style, level 1";
  EXPECT_EQ(RunFormat(slide, 1, 1).size, 10) << "the slide's own list style, level 2";
  VString bullet;
  uint8_t is_character = 0;
  // Asks by text position, not by paragraph number. "one" and its mark fill 0 to 3, so 4 is the
  // first character of "two", a paragraph that gets its bullet character by inheritance.
  ASSERT_EQ(slide->GetBulletText(1, -1, 4, &bullet, &is_character), kOk);
  EXPECT_EQ(is_character, 1);
  EXPECT_EQ(bullet.GetLength(), 1u);
}

// Theme fonts carry no pitch and family of their own: their PANOSE classification gives the
// kind the host matches a face it lacks by (Calibri sans serif, Cambria roman).
TEST(SlideObjectTest, ThemeFontsTakeTheirKindFromTheirClassification) {
  // The expected byte holds the family in its upper half and the pitch in its lower one: 0x12 for
  // Cambria's digits is family 1 with pitch 2, the pair GetFontEntity gives further down. Digits
  // that are too short, empty or not hexadecimal give 0.
  struct Panose {
    const char* digits;
    uint32_t pitch_family;
  } table[] = {
      {"020F0502020204030204", 0x22}, {"02040503050406030204", 0x12}, {"020B0609020204030204", 0x31},
      {"03010101010101010101", 0x42}, {"04020505050A02020702", 0x52}, {"05050102010706020507", 0},
      {"02000000000000000000", 0},    {"020F05", 0},                    {"", 0},
      {"zz0F0502020204030204", 0},
  };
  for (const Panose& p : table) EXPECT_EQ(PanosePitchFamily(p.digits), p.pitch_family) << p.digits;
  Package package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>") +
                            Sp(3, " idx=\"1\"", "<a:p><a:r><a:t>b</a:t></a:r></a:p>"))});
  std::string& theme = package.parts["ppt/theme/theme1.xml"];
  for (auto [face, panose] : {std::pair<std::string, std::string>{"Cambria", "02040503050406030204"},
                              {"Calibri", "020F0502020204030204"}}) {
    // The theme states its faces without a classification, and this adds one to each. The search
    // text must match the theme's element exactly, as the position found is used unchecked.
    const std::string was = "<a:latin typeface=\"" + face + "\"/>";
    theme.replace(theme.find(was), was.size(), "<a:latin typeface=\"" + face + "\" panose=\"" + panose + "\"/>");
  }
  Deck deck(package);
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  struct Want {
    int32_t block;
    const char16_t* face;
    int16_t family;
  } wants[] = {{0, u"Cambria", 1}, {1, u"Calibri", 2}};
  for (const Want& w : wants) {
    int16_t cs = 0, pitch = 0, family = 0;
    char16_t face[40] = {};
    ASSERT_EQ(deck.model()->GetFontEntity(RunFormat(slide, w.block, 0).font, &cs, &pitch, &family, face, sizeof face),
              kOk);
    EXPECT_EQ(std::u16string(face), w.face);
    EXPECT_EQ(family, w.family) << "block " << w.block;
    EXPECT_EQ(pitch, 2);
  }
  // A theme face without either is taken as swiss, variable pitch; one with a pitchFamily keeps it.
  Package plain({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>"))});
  std::string& plain_theme = plain.parts["ppt/theme/theme1.xml"];
  const std::string major = "<a:latin typeface=\"Cambria\"/>";
  // 18 is 0x12, so the stated pitchFamily gives family 1 and pitch 2, the same pair the
  // classification gave above.
  plain_theme.replace(plain_theme.find(major), major.size(), "<a:latin typeface=\"Cambria\" pitchFamily=\"18\"/>");
  Deck plain_deck(plain);
  ASSERT_EQ(plain_deck.Result(), kOk);
  for (auto [face, family] : {std::pair<std::u16string, int16_t>{u"Cambria", 1}, {u"Calibri", 2}}) {
    int16_t cs = 0, pitch = 0, got = 0;
    char16_t name[40] = {};
    bool seen = false;
    // No run of this slide is looked at for Calibri, so the font table is walked until an index is
    // refused. A face may be entered more than once and each entry is checked; seen makes sure
    // that the loop did not pass by finding nothing.
    for (uint32_t i = 0; plain_deck.model()->GetFontEntity(i, &cs, &pitch, &got, name, sizeof name) == kOk; ++i) {
      if (std::u16string(name) != face) continue;
      seen = true;
      EXPECT_EQ(got, family);
      EXPECT_EQ(pitch, 2);
    }
    EXPECT_TRUE(seen);
  }
}

TEST(SlideObjectTest, AutomaticNumbersRestartAtShallowerParagraphsAndOtherSchemes) {
  auto para = [](int level, const char* scheme, const char* text) {
    return std::string("<a:p><a:pPr lvl=\"") + std::to_string(level) + "\"><a:buAutoNum type=\"" +
           scheme + "\"/></a:pPr><a:r><a:t>" + text + "</a:t></a:r></a:p>";
  };
  // The empty second paragraph has the same numbering as its neighbours but uses up no number: b
  // is 2, not 3. The deeper c starts at "a." and leaves the outer count alone, so d goes on with
  // 3. The change to Roman numerals at e starts again at "I.".
  const std::string body = para(0, "arabicPeriod", "a") + "<a:p><a:pPr><a:buAutoNum type=\"arabicPeriod\"/>"
                           "</a:pPr></a:p>" + para(0, "arabicPeriod", "b") + para(1, "alphaLcPeriod", "c") +
                           para(0, "arabicPeriod", "d") + para(0, "romanUcPeriod", "e");
  Deck deck(Package({SlideXml(TextBox(body))}));
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  const std::u16string text = deck.Text(slide, 0);
  std::vector<std::string> numbers;
  for (uint32_t pos = 0; pos < text.size(); ++pos) {
    // A paragraph starts at 0 or just after a mark. A start that is itself a mark is the empty
    // paragraph and is passed over, since no bullet is expected for it. Here that is position 2 of
    // a, mark, mark, b.
    if (pos > 0 && text[pos - 1] != 13) continue;
    if (text[pos] == 13) continue;
    VString bullet;
    uint8_t is_character = 0;
    ASSERT_EQ(slide->GetBulletText(0, -1, pos, &bullet, &is_character), kOk);
    std::string s;
    for (uint32_t i = 0; i < bullet.GetLength(); ++i) s += char(bullet.GetCharAt(i));
    numbers.push_back(s);
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1.", "2.", "a.", "3.", "I."}));
}

TEST(SlideObjectTest, NotesPagesAndColours) {
  // Three slides for three states: notes with text, notes whose paragraphs are empty, and no notes
  // part at all. The relationships are written anew for the first two, so the layout has to be
  // named again beside the notes. The targets also cover a relative path and one from the root of
  // the package.
  Package package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>")),
                   SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>U</a:t></a:r></a:p>")),
                   SlideXml("")});
  package.parts["ppt/slides/_rels/slide1.xml.rels"] = pptxtest::Relationships(
      {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
       {"rId2", "notesSlide", "../notesSlides/notesSlide1.xml"}});
  package.parts["ppt/slides/_rels/slide2.xml.rels"] = pptxtest::Relationships(
      {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
       {"rId2", "notesSlide", "/ppt/notesSlides/notesSlide2.xml"}});
  auto notes = [](const std::string& body) {
    return std::string("<?xml version=\"1.0\"?><p:notes") + pptxtest::kNs +
           "><p:cSld><p:spTree>" + Sp(2, " type=\"sldImg\"", "") + Sp(3, " type=\"body\" idx=\"1\"", body) +
           "</p:spTree></p:cSld></p:notes>";
  };
  package.parts["ppt/notesSlides/notesSlide1.xml"] =
      notes("<a:p><a:r><a:t>say this</a:t></a:r></a:p><a:p><a:r><a:t>and that</a:t></a:r></a:p>");
  package.parts["ppt/notesSlides/notesSlide2.xml"] = notes("<a:p/><a:p></a:p>");
  Deck deck(package);
  ASSERT_EQ(deck.Result(), kOk);
  struct Case {
    uint32_t slide;
    uint8_t has;
    std::u16string text;
  };
  // HasNotesText answers 1 for the second slide although its text is empty: it tells of the notes,
  // not of their words. The two paragraphs of the first slide are joined by a mark, with none at
  // the end.
  for (const Case& c : {Case{0, 1, u"say this\rand that"}, Case{1, 1, u""}, Case{2, 0, u""}}) {
    ISlide* slide = deck.Slide(c.slide);
    uint8_t has = 9;
    EXPECT_EQ(slide->HasNotesText(&has), kOk);
    EXPECT_EQ(has, c.has) << c.slide;
    // The outputs start with values that no answer would leave there, a pointer of 1 and a length
    // of 99. An empty answer must still write both, or TakeText would be handed a bad pointer.
    char16_t* text = reinterpret_cast<char16_t*>(1);
    uint32_t n = 99;
    EXPECT_EQ(slide->GetNotesText(&text, &n), kOk);
    EXPECT_EQ(pptxtest::TakeText(text, n), c.text) << c.slide;
    if (c.text.empty()) {
      EXPECT_EQ(n, 0u);
    }
  }
  ISlide* slide = deck.Slide(0);
  struct Colour {
    uint32_t value;
    uint8_t flag, red, green, blue;
  };
  // A value resolved to RGB has flag 0 and its lowest byte in red: 0xFE102030 gives 30, 20, 10.
  // The values with flag 2 and 8 keep their top byte as the flag and their low byte, an index, in
  // red. 0x02000000 and 0x08000003 resolve although they share those top bytes.
  for (const Colour& c : {Colour{0xFE102030, 0, 0x30, 0x20, 0x10}, Colour{0x02000000, 0, 0, 0, 0},
                          Colour{0x02000001, 2, 1, 0, 0}, Colour{0x08000003, 0, 3, 0, 0},
                          Colour{0x08000010, 8, 0x10, 0, 0}}) {
    uint8_t flag = 9, red = 9, green = 9, blue = 9;
    EXPECT_EQ(slide->ResolveColor(c.value, &flag, &red, &green, &blue), kOk);
    EXPECT_EQ((std::vector<int>{flag, red, green, blue}),
              (std::vector<int>{c.flag, c.red, c.green, c.blue}))
        << std::hex << c.value;
  }
}

// Records what a slide hands the renderer.
class RecordingCallback : public IPowerPointModelDrawCallback {
 public:
  // Copies the record, so that a test can examine it after Draw has returned without relying on
  // how long the slide keeps its own.
  QRESULT DrawShape(ISlide*, const DShapeRecord*, DShapeRecord* shape) override {
    shapes.push_back(*shape);
    return kOk;
  }
  QRESULT DrawText(ISlide*, const DShapeRecord*, DShapeRecord* shape) override {
    texts.push_back(*shape);
    return kOk;
  }
  // Asks for no height. A renderer is not present in these tests, so layout that depends on
  // measured text is tested through RowMeasure instead.
  QRESULT MeasureText(ISlide*, DShapeRecord*, int32_t, int32_t* height) override {
    *height = 0;
    return kOk;
  }
  QRESULT GetCanvasInfo(ICanvas** canvas, int32_t** scale) override {
    *canvas = nullptr;
    *scale = nullptr;
    return kOk;
  }
  std::vector<DShapeRecord> shapes, texts;
};

TEST(SlideObjectTest, DrawingSkipsShapesWithoutGeometryAndSizesGradientsToTheSlide) {
  const std::string shapes =
      Sp(4, "", "", "<a:prstGeom prst=\"rect\"/>") +  // no transform: not drawn
      Sp(5, "", "", Xfrm(914400, 914400, 914400, 457200) +
                        "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>") +
      Sp(6, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>");
  const std::string background =
      "<p:bg><p:bgPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"0000FF\"/></a:gs>"
      "<a:gs pos=\"50000\"><a:srgbClr val=\"00FF00\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr "
      "val=\"FFFFFF\"/></a:gs></a:gsLst><a:lin ang=\"13500000\"/></a:gradFill></p:bgPr></p:bg>";
  Package package({SlideXml(shapes)});
  // The background goes in just before p:spTree, where the schema wants it: a replacement of
  // length 0 inserts without removing anything.
  std::string& slide_xml = package.parts["ppt/slides/slide1.xml"];
  slide_xml.replace(slide_xml.find("<p:spTree>"), 0, background);
  // A wide slide: 16 by 9 inches.
  std::string& pres = package.parts["ppt/presentation.xml"];
  // 14630400 EMU are 16 inches and 9216 master units, and 8229600 are 9 inches and 5184 units. The
  // 25 characters replaced are exactly the length of the search text.
  pres.replace(pres.find("cx=\"9144000\" cy=\"6858000\""), 25, "cx=\"14630400\" cy=\"8229600\"");
  Deck deck(package);
  ASSERT_EQ(deck.Result(), kOk);
  ISlide* slide = deck.Slide(0);
  RecordingCallback callback;
  ASSERT_EQ(slide->DrawBackground(&callback), kOk);
  ASSERT_EQ(callback.shapes.size(), 1u);
  const DShapeRecord& bg = callback.shapes[0];
  EXPECT_EQ(bg.anchor.right, 9216) << "the slide's width in master units";
  EXPECT_EQ(bg.anchor.bottom, 5184);
  // The angle is a fixed-point number with 16 fraction bits. 13500000 sixty-thousandths are 225
  // degrees, stored as -135, and -135 in the upper half is 0xFF79.
  EXPECT_EQ(bg.Value(kSlotFillAngle), 0xFF790000u) << "225 degrees: -135";
  EXPECT_EQ(bg.Value(kSlotFillColor), 0xFF0000u) << "the stops swap: blue (0%) comes first";
  EXPECT_EQ(bg.Value(kSlotFillBackColor), 0xFFFFFFu);
  // Background and shapes arrive in the same list, so it is emptied before the shapes are drawn.
  // Otherwise the count of 1 would include the background.
  callback.shapes.clear();
  ASSERT_EQ(slide->Draw(&callback, 0), kOk);
  ASSERT_EQ(callback.shapes.size(), 1u) << "the shape without a transform is passed over";
  EXPECT_EQ(callback.shapes[0].shape_id, 5);
  EXPECT_EQ(callback.shapes[0].anchor.left, 576);
  EXPECT_EQ(callback.shapes[0].Value(kSlotFillColor), 0x0000FFu);
  // The title arrives as text and not as a shape of its own. It states no transform either, yet it
  // is drawn, because a placeholder can take its position from the master; shape 4 has nothing to
  // inherit from.
  ASSERT_EQ(callback.texts.size(), 1u);
  EXPECT_EQ(callback.texts[0].placeholder_type, 13) << "the title placeholder's text type";
  EXPECT_EQ(callback.texts[0].anchor.top, 173) << "its position from the master";
}

// A background that refers to a picture fill of the theme (p:bgRef idx 1002 and up): the
// picture its a:blip names through the theme's own relationships, a texture when tiled; a
// picture the theme's relationships do not name gives no background picture.
TEST(SlideObjectTest, ThemeBackgroundsOfPicturesTakeTheThemesPicture) {
  struct Case {
    const char* idx;
    uint32_t fill_type;  // 0: no picture
  } cases[] = {{"1002", 2}, {"1003", 3}, {"1004", 0}};
  // The three fills are appended to the theme's list, whose first entry has the index 1001, so
  // 1002 is the tiled picture, 1003 the stretched one and 1004 the one whose rId9 has no
  // relationship. This holds as long as the synthetic theme itself has a single background fill.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idx);
    Package package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>T</a:t></a:r></a:p>"))});
    std::string& slide_xml = package.parts["ppt/slides/slide1.xml"];
    slide_xml.replace(slide_xml.find("<p:spTree>"), 0,
                      std::string("<p:bg><p:bgRef idx=\"") + c.idx + "\"><a:schemeClr val=\"bg2\"/></p:bgRef></p:bg>");
    std::string& theme = package.parts["ppt/theme/theme1.xml"];
    const std::string list = "</a:bgFillStyleLst>";
    theme.replace(theme.find(list), 0,
                  "<a:blipFill><a:blip r:embed=\"rId1\"><a:duotone><a:schemeClr val=\"phClr\"/>"
                  "<a:schemeClr val=\"phClr\"/></a:duotone></a:blip><a:tile tx=\"0\" ty=\"0\" sx=\"95000\" "
                  "sy=\"95000\" flip=\"none\" algn=\"t\"/></a:blipFill><a:blipFill><a:blip r:embed=\"rId2\"/>"
                  "<a:stretch><a:fillRect/></a:stretch></a:blipFill><a:blipFill><a:blip r:embed=\"rId9\"/>"
                  "</a:blipFill>");
    package.parts["ppt/theme/_rels/theme1.xml.rels"] =
        pptxtest::Relationships({{"rId1", "image", "../media/image1.png"}, {"rId2", "image", "../media/image2.png"}});
    package.parts["ppt/media/image1.png"] = "tile";
    package.parts["ppt/media/image2.png"] = "whole picture";
    Deck deck(package);
    ASSERT_EQ(deck.Result(), kOk);
    RecordingCallback callback;
    ASSERT_EQ(deck.Slide(0)->DrawBackground(&callback), kOk);
    if (c.fill_type == 0) {
      // Either outcome will do: nothing drawn, or a background without a picture.
      EXPECT_TRUE(callback.shapes.empty() || !callback.shapes[0].Has(kSlotFillBlip));
      continue;
    }
    ASSERT_EQ(callback.shapes.size(), 1u);
    const DShapeRecord& bg = callback.shapes[0];
    EXPECT_EQ(bg.Value(kSlotFillType), c.fill_type);
    ASSERT_TRUE(bg.Has(kSlotFillBlip));
    uint16_t kind = 9;
    IQrnStream* stream = nullptr;
    // The fill's picture number counts from 1, while GetPicture counts from 0. The parts hold
    // plain words rather than image data, which shows that the bytes are handed on undecoded and
    // tells the two pictures apart.
    ASSERT_EQ(deck.model()->GetPicture(bg.Value(kSlotFillBlip) - 1, &kind, &stream), kOk);
    ASSERT_NE(stream, nullptr);
    char bytes[32] = {};
    uint32_t read = 0;
    ASSERT_EQ(stream->Read(sizeof bytes - 1, bytes, &read), kOk);
    EXPECT_EQ(std::string(bytes, read), c.fill_type == 2 ? "tile" : "whole picture");
    // GetPicture gives the caller a reference to the stream, and it has to be let go before the
    // deck and its file are.
    stream->Release();
  }
}

// A shape's a:ln is read from the shape's own element, wherever the shape sits in its part:
// its colour and width, no outline for a:noFill, a picture's line after its p:blipFill.
TEST(SlideObjectTest, ExplicitLinesAreReadFromTheShapesOwnElement) {
  const std::string red = "<a:ln w=\"38100\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>";
  // A line with a width and a:noFill: the width must still be read, while the outline stays off. A
  // test of the width alone would therefore draw an outline that the file turns off.
  const std::string none = "<a:ln w=\"9525\"><a:noFill/><a:miter lim=\"800000\"/><a:headEnd/><a:tailEnd/></a:ln>";
  const std::string pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"9\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
      "<a:blip r:embed=\"rId7\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" +
      Xfrm(914400, 3657600, 914400, 457200) + "<a:noFill/>" + none + "</p:spPr></p:pic>";
  const std::string shapes = Sp(5, "", "", Xfrm(914400, 914400, 914400, 457200) + red) +
                             Sp(6, "", "", Xfrm(914400, 2286000, 914400, 457200) + none) + pic;
  // The relationships are replaced as a whole, so the layout the slide needs is listed again
  // beside the picture.
  Package package({SlideXml(shapes)});
  package.parts["ppt/slides/_rels/slide1.xml.rels"] =
      pptxtest::Relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                     {"rId7", "image", "../media/image1.png"}});
  Deck deck(package);
  ASSERT_EQ(deck.Result(), kOk);
  RecordingCallback callback;
  ASSERT_EQ(deck.Slide(0)->Draw(&callback, 0), kOk);
  ASSERT_EQ(callback.shapes.size(), 3u);
  // Two bits must both be set, 0x8 and the one sixteen places above it; the record can hold one
  // without the other, and that does not count as an outline. Line widths stay in EMU in the
  // record, unlike anchors, which are in master units.
  auto outlined = [](const DShapeRecord& r) {
    return r.Has(kSlotLineStyleBooleans) && (r.Value(kSlotLineStyleBooleans) & 0x00080008u) == 0x00080008u;
  };
  EXPECT_EQ(callback.shapes[0].shape_id, 5);
  EXPECT_TRUE(outlined(callback.shapes[0]));
  EXPECT_EQ(callback.shapes[0].Value(kSlotLineColor), 0x0000FFu);
  EXPECT_EQ(callback.shapes[0].Value(kSlotLineWidth), 38100u);
  EXPECT_EQ(callback.shapes[1].shape_id, 6);
  EXPECT_FALSE(outlined(callback.shapes[1]));
  EXPECT_EQ(callback.shapes[1].Value(kSlotLineWidth), 9525u);
  EXPECT_EQ(callback.shapes[2].shape_id, 9);
  EXPECT_FALSE(outlined(callback.shapes[2]));
}

// Each case changes one thing in a fresh default package, so a failure points to that change.
// Table styles may be absent, while the theme may not.
TEST(PackageModelTest, OpenShowSettingsAndTheRelationshipsItNeeds) {
  struct Case {
    const char* what;
    std::function<void(Package*)> change;
    QRESULT want;
  };
  const Case cases[] = {
      {"the default package", [](Package*) {}, kOk},
      {"a main part target with a leading slash",
       [](Package* p) {
         p->parts["_rels/.rels"] = pptxtest::Relationships({{"rId1", "officeDocument", "/ppt/presentation.xml"}});
       },
       kOk},
      {"no table styles relationship",
       [](Package* p) {
         std::string& r = p->parts["ppt/_rels/presentation.xml.rels"];
         // Erases the whole Relationship element, up to and including its "/>", which leaves the
         // rest of the list well formed.
         const size_t at = r.find("<Relationship Id=\"rId3\"");
         r.erase(at, r.find("/>", at) + 2 - at);
       },
       kOk},
      {"no theme relationship",
       [](Package* p) {
         std::string& r = p->parts["ppt/_rels/presentation.xml.rels"];
         const size_t at = r.find("<Relationship Id=\"rId2\"");
         r.erase(at, r.find("/>", at) + 2 - at);
       },
       lndmErrXmlRelationshipNotFound},
      {"the main part declared only by a Default",
       [](Package* p) {
         std::string& t = p->parts["[Content_Types].xml"];
         // Takes out the Override entries in one stretch, from the first one to the closing tag.
         // The main part is then left with the type of its extension, and the package is not
         // recognized.
         t.erase(t.find("<Override"), t.find("</Types>") - t.find("<Override"));
       },
       lndmErrFileNotRecognized},
      {"a slide id below 256",
       [](Package* p) {
         std::string& x = p->parts["ppt/presentation.xml"];
         x.replace(x.find("id=\"256\""), 9, "id=\"100\"");
       },
       lndmErrInvalidXml},
  };
  for (const Case& c : cases) {
    Package package({SlideXml("")});
    c.change(&package);
    Deck deck(package);
    EXPECT_EQ(deck.Result(), c.want) << c.what;
  }
  Package package({SlideXml(""), SlideXml(""), SlideXml(""), SlideXml(""), SlideXml(""),
                   SlideXml("")});
  package.parts["ppt/presProps.xml"] = std::string("<?xml version=\"1.0\"?><p:presentationPr") +
                                       pptxtest::kNs +
                                       "><p:showPr useTimings=\"0\"><p:sldRg st=\"3\" end=\"5\"/>"
                                       "</p:showPr></p:presentationPr>";
  std::string& rels = package.parts["ppt/_rels/presentation.xml.rels"];
  // A part is found through a relationship, so adding presProps.xml alone would change nothing.
  // The id rId99 is chosen high to stay clear of those already in the list.
  rels.replace(rels.find("</Relationships>"), 0,
               std::string("<Relationship Id=\"rId99\" Type=\"") + pptxtest::kRel +
                   "presProps\" Target=\"presProps.xml\"/>");
  Deck deck(package);
  ASSERT_EQ(deck.Result(), kOk);
  DXmlPowerPointFile* model = deck.model();
  EXPECT_EQ(model->UsesTimings(), 0u);
  int16_t first = 0, last = 0;
  // The file counts slides from 1 and the model from 0, so 3 to 5 becomes 2 to 4, with both ends
  // included.
  EXPECT_EQ(model->GetShowRange(&first, &last), kOk);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  ISlide* slide = nullptr;
  EXPECT_EQ(model->GetSlide(255, &slide), lndmErrSlideNotFound);
  EXPECT_EQ(model->GetSlide(0x80000005, &slide), lndmErrSlideNotFound);
  // Six slides asked for one after the other: the cache keeps five.
  for (uint32_t i = 0; i < 6; ++i) {
    int32_t id = 0;
    ASSERT_EQ(model->GetSlideIdAt(i, &id), kOk);
    ASSERT_EQ(model->GetSlide(id, &slide), kOk);
    // The reference is let go at once, yet the slide stays alive in the cache. Ids start at 256,
    // so after six slides 256 has been dropped and 257, the oldest one left, stands at the front.
    slide->Release();
  }
  EXPECT_EQ(model->slide_cache().size(), 5u);
  EXPECT_EQ(model->slide_cache().front()->id(), 257);
  // Font names: a buffer that holds "Arial" but not its terminator.
  int16_t cs = 0, pitch = 0, family = 0;
  char16_t face[5] = {};
  // The size is in bytes, 10 here, which is room for five characters and no terminator. The call
  // fails but fills what fits, so the comparison gives the length 5 instead of looking for an end.
  EXPECT_EQ(model->GetFontEntity(0, &cs, &pitch, &family, face, sizeof face), lndmErrBufferTooSmall);
  EXPECT_EQ(std::u16string(face, 5), u"Arial");
  EXPECT_EQ(model->GetFontEntity(99, &cs, &pitch, &family, face, sizeof face), lndmErrInvalidFontIndex);
  // Without a selection typing changes nothing; with nothing done undo and redo change
  // nothing and a save writes nothing.
  EXPECT_EQ(model->InsertText(u"x", 1, 0), kOk);
  EXPECT_EQ(model->Save(), kOk);
  EXPECT_EQ(model->Undo(), kOk);
  EXPECT_EQ(model->Redo(), kOk);
  uint8_t pending = 1;
  EXPECT_EQ(model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 0);
}

// Selection messages as the views receive them.
class SelectionListener : public IListener {
 public:
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // Notes the type and not the message, which belongs to the sender. Messages on other channels
    // are accepted without a record.
    if (channel == kSelectionChannel) kinds.push_back(message->GetType());
    return kOk;
  }
  std::vector<uint32_t> kinds;
};

TEST(PackageModelTest, SelectionCommandStateAndTheirMessages) {
  Deck deck(Package({SlideXml(Sp(2, " type=\"title\"", "<a:p><a:r><a:t>Title</a:t></a:r></a:p>") +
                              Sp(3, " idx=\"1\"", "<a:p><a:r><a:t>body text</a:t></a:r></a:p>")),
                     SlideXml("")}));
  ASSERT_EQ(deck.Result(), kOk);
  DXmlPowerPointFile* model = deck.model();
  SelectionListener listener;
  ASSERT_EQ(deck.opened->platform.registry.Add(kSelectionChannel, &listener), kOk);
  // The fields are slide, block and offset for one end and the same three for the active end.
  // Slide 5 does not exist among two, and block 7 does not exist on slide 0. The listener is
  // already registered, so the check after the caret also proves that refused selections send
  // nothing.
  DPresSelection out_of_range{5, 0, 0, 5, 0, 0};
  EXPECT_EQ(model->SetSelection(out_of_range), lndmErrSelectionOutOfRange);
  DPresSelection no_block{0, 7, 0, 0, 7, 0};
  EXPECT_EQ(model->SetSelection(no_block), lndmErrSelectionOutOfRange);
  DPresSelection caret{0, 1, 2, 0, 1, 2};
  ASSERT_EQ(model->SetSelection(caret), kOk);
  // A caret, with both ends equal, sends the cursor message alone. A range sends the selection
  // message as well, after the cursor one. The list is compared whole, so order and number count.
  EXPECT_EQ(listener.kinds, (std::vector<uint32_t>{kMsgCursorChange}));
  listener.kinds.clear();
  DPresSelection range{0, 1, 2, 0, 1, 6};
  ASSERT_EQ(model->SetSelection(range), kOk);
  EXPECT_EQ(listener.kinds, (std::vector<uint32_t>{kMsgCursorChange, kMsgSelectionChange}));
  DPresSelection got{};
  ASSERT_EQ(model->GetSelection(&got), kOk);
  EXPECT_EQ(got.active_offset, 6);
  uint32_t bits = 0;
  // The mask picks the commands asked about, and the answer holds bits from it alone. Undo is
  // asked for here too and stays unset, as nothing has been done yet.
  ASSERT_EQ(model->GetCommandState(0xFFFFFFFF, &bits), kOk);
  EXPECT_EQ(bits, kCommandDeleteSlide | kCommandIndent | kCommandOutdent | kCommandCutCopy);
  DPresSelection title{0, 0, 0, 0, 0, 0};
  ASSERT_EQ(model->SetSelection(title), kOk);
  ASSERT_EQ(model->GetCommandState(kCommandIndent | kCommandUndo, &bits), kOk);
  EXPECT_EQ(bits, 0u) << "no indent in a title, nothing to undo";
  uint8_t editable = 0;
  DPresSelection whole{1, kWholeSlideBlock, 0, 1, kWholeSlideBlock, 0};
  ASSERT_EQ(model->SetSelection(whole), kOk);
  ASSERT_EQ(model->CanEditSelection(&editable, 0), kOk);
  EXPECT_EQ(editable, 0);
  // The listener is declared after the deck and so is destroyed before it. Without this the
  // registry would keep a pointer to a dead object while the model is being closed.
  deck.opened->platform.registry.Remove(kSelectionChannel, &listener);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// The frame is two inches wide, which matches the two columns of kGrid. Its height is a parameter
// because it may exceed the sum of the rows, and that difference is what FitTableRows hands out.
std::string Frame(const std::string& table, int cy = 914400) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"20\" name=\"t\"/><p:cNvGraphicFramePr/>"
         "<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" "
         "cy=\"" + std::to_string(cy) + "\"/></p:xfrm><a:graphic><a:graphicData uri=\""
         "http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl>" + table +
         "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// The attributes go straight after the tag name and must bring their own leading space, as in "
// hMerge=\"1\"". The properties become children of a:tcPr.
std::string Cell(const std::string& text, const std::string& attributes = "",
                 const std::string& properties = "") {
  return "<a:tc" + attributes + "><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>" + text +
         "</a:t></a:r></a:p></a:txBody><a:tcPr>" + properties + "</a:tcPr></a:tc>";
}

const char kGrid[] = "<a:tblGrid><a:gridCol w=\"914400\"/><a:gridCol w=\"914400\"/></a:tblGrid>";

TEST(TableTest, CellsMergesFlagsAndBorders) {
  // Two rows of 228600 EMU, 144 units each. The second cell of the first row continues a merge, so
  // the cell list has c at index 1 and d at index 2. Flags are written as words and as digits to
  // cover both spellings.
  const std::string table =
      std::string("<a:tblPr firstRow=\"true\" bandRow=\"0\" lastRow=\"false\" firstCol=\"1\"/>") +
      kGrid + "<a:tr h=\"228600\">" + Cell("a") + Cell("", " hMerge=\"1\"") + "</a:tr><a:tr h=\"228600\">" +
      Cell("c", "", "<a:lnB w=\"0\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:lnB>"
                    "<a:lnT w=\"12700\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:lnT>") +
      "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>d</a:t></a:r></a:p></a:txBody><a:tcPr anchor=\"b\"/></a:tc>"
      "</a:tr>";
  Deck deck(Package({SlideXml(Frame(table))}));
  ASSERT_EQ(deck.Result(), kOk);
  DXmlSlidePart* part = deck.Slide(0)->slide_part();
  ASSERT_EQ(part->table_count(), 1u);
  const DXmlTable& t = part->table(0);
  std::vector<std::pair<uint32_t, uint32_t>> cells;
  for (const DXmlTableCell& c : t.cells) cells.emplace_back(c.row, c.column);
  EXPECT_EQ(cells, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}, {1, 1}}))
      << "the merge continuation adds no cell";
  EXPECT_EQ(std::vector<int>(t.flags, t.flags + 6), (std::vector<int>{0, 0, 1, 1, 0, 0}))
      << "bandCol bandRow firstCol firstRow lastCol lastRow";
  // A width of 0 cancels the border despite its solid fill, while the top border with 12700 is
  // kept, its width still in EMU.
  EXPECT_FALSE(t.cells[1].borders[kBorderBottom].set) << "a border of width 0 is absent";
  EXPECT_TRUE(t.cells[1].borders[kBorderTop].set);
  EXPECT_EQ(t.cells[1].borders[kBorderTop].width, 12700);
  EXPECT_EQ(t.columns, (std::vector<int32_t>{576, 576}));
  // The cells' own anchors: none given, bottom; handed to the renderer as anchorText.
  EXPECT_EQ(t.cells[1].anchor, 0);
  // The cell stores bottom as 3 and the record as 2: the cell keeps 0 for "none given", so its
  // values lie one above those of the renderer.
  EXPECT_EQ(t.cells[2].anchor, 3);
  RecordingCallback callback;
  ASSERT_EQ(deck.Slide(0)->Draw(&callback, 0), kOk);
  std::vector<uint32_t> anchors;  // absent: top, as 0 is
  // The list holds whatever the slide draws, so cells are picked by their flag. The test uses a
  // second reference to the same slide, taken by the second call of Deck::Slide.
  for (const DShapeRecord& r : callback.shapes)
    if (r.shape_flags & kShapeFlagTableCell) anchors.push_back(r.Has(kSlotAnchorText) ? r.Value(kSlotAnchorText) : 0);
  EXPECT_EQ(anchors, (std::vector<uint32_t>{0, 0, 2}));
}

// Measures each cell as the rows' need: the first row's cells need nothing, the second row's
// given height.
struct RowMeasure {
  int32_t second_row;
  // Called with one cell at a time, so the need of a row is built from the answers for its cells.
  // Here both cells of row 1 give the same height.
  QRESULT operator()(DXmlSlideShape* cell, int32_t* height) const {
    *height = cell->cell.row == 1 ? second_row : 0;
    return kOk;
  }
};

TEST(TableTest, FreeHeightGoesToTheRowsWhoseTextNeedsIt) {
  // Two rows of 144 units in a frame 388 units tall (100 to spare).
  const std::string table = std::string(kGrid) + "<a:tr h=\"228600\">" + Cell("a") + Cell("b") +
                            "</a:tr><a:tr h=\"228600\">" + Cell("c") + Cell("d") + "</a:tr>";
  struct Case {
    int32_t need;
    std::vector<int32_t> tops, bottoms;
    const char* what;
  };
  // 615950 EMU are 388 units, and the rows take 288 of them. A need of 400 is 256 more than the
  // second row has, so the whole 100 goes there and it ends at 388. With no need the 100 is split
  // evenly and the rows meet at 194.
  const Case cases[] = {
      {400, {0, 0, 144, 144}, {144, 144, 388, 388}, "all 100 to the second row"},
      {0, {0, 0, 194, 194}, {194, 194, 388, 388}, "no need: 50 to each"},
  };
  for (const Case& c : cases) {
    Deck deck(Package({SlideXml(Frame(table, 615950))}));
    ASSERT_EQ(deck.Result(), kOk);
    DXmlSlidePart* part = deck.Slide(0)->slide_part();
    // The rows are fitted by way of the cells' shapes, so these must be created first. The fitted
    // positions are read back from the same shapes.
    ASSERT_EQ(part->CreateCellShapes(nullptr), kOk);
    ASSERT_EQ(part->FitTableRows(RowMeasure{c.need}), kOk);
    std::vector<int32_t> tops, bottoms;
    for (uint32_t i = 0; i < part->shape_count(); ++i) {
      if (part->shape(i)->kind != kShapeKindTableCell) continue;
      tops.push_back(part->shape(i)->cell.top);
      bottoms.push_back(part->shape(i)->cell.bottom);
    }
    EXPECT_EQ(tops, c.tops) << c.what;
    EXPECT_EQ(bottoms, c.bottoms) << c.what;
  }
  // A table without rows: nothing to lay out, nothing divided.
  Deck empty(Package({SlideXml(Frame(kGrid))}));
  ASSERT_EQ(empty.Result(), kOk);
  DXmlSlidePart* part = empty.Slide(0)->slide_part();
  ASSERT_EQ(part->CreateCellShapes(nullptr), kOk);
  EXPECT_EQ(part->FitTableRows(RowMeasure{10}), kOk);
}

TEST(TableTest, BoundsOnWhatTheFileFills) {
  // 105 columns and cells: the first 100 are kept.
  std::string grid = "<a:tblGrid>", row = "<a:tr h=\"228600\">";
  // Adds columns and cells in step, so each limit is reached by the same table: 105 of both go in
  // and 100 of both are expected.
  for (int i = 0; i < 105; ++i) {
    grid += "<a:gridCol w=\"9144\"/>";
    row += Cell("x");
  }
  Deck deck(Package({SlideXml(Frame(grid + "</a:tblGrid>" + row + "</a:tr>"))}));
  ASSERT_EQ(deck.Result(), kOk);
  DXmlSlidePart* part = deck.Slide(0)->slide_part();
  ASSERT_EQ(part->table_count(), 1u);
  EXPECT_EQ(part->table(0).columns.size(), 100u);
  EXPECT_EQ(part->table(0).cells.size(), 100u);
  // Chart relationship ids of 30 bytes and more, and groups nested 40 deep.
  auto chart = [](const std::string& id) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"c\"/><p:cNvGraphicFramePr/>"
           "<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9144\" "
           "cy=\"9144\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/"
           "drawingml/2006/chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/"
           "2006/chart\" r:id=\"" + id + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
  };
  std::string nested;
  // The groups have the ids 100 to 139 and the box at the bottom has 99, so the counts below
  // cannot mix them up.
  for (int i = 0; i < 40; ++i)
    nested += "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"" + std::to_string(100 + i) +
              "\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  nested += Sp(99, "", "<a:p><a:r><a:t>deep</a:t></a:r></a:p>", "", " txBox=\"1\"");
  for (int i = 0; i < 40; ++i) nested += "</p:grpSp>";
  const std::string long_id(30, 'r');
  // Both relationship ids lead to the same chart and both are listed, so the length of the id is
  // the one thing that can keep the second frame from counting.
  Package package({SlideXml(chart("rId7") + chart(long_id) + nested)});
  package.parts["ppt/slides/_rels/slide1.xml.rels"] = pptxtest::Relationships(
      {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
       {"rId7", "chart", "../charts/chart1.xml"},
       {long_id, "chart", "../charts/chart1.xml"}});
  Deck charts(package);
  ASSERT_EQ(charts.Result(), kOk);
  part = charts.Slide(0)->slide_part();
  EXPECT_EQ(part->chart_count(), 1u) << "a 30-byte relationship id does not fit the frame";
  uint32_t groups = 0, boxes = 0;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    groups += part->shape(i)->kind == kShapeKindGroup;
    boxes += part->shape(i)->id == 99;
  }
  // The group at the limit is kept, but what lies beneath it is not, and so the box inside all 40
  // groups does not appear. This also means the limit has to stay below 40 for the test to say
  // anything.
  EXPECT_EQ(groups, DXmlSlidePart::kMaxGroupDepth) << "deeper groups are passed over whole";
  EXPECT_EQ(boxes, 0u);
}

TEST(TableTest, StylesOfTheTableStylePart) {
  const std::string table =
      std::string("<a:tblPr firstRow=\"1\"><a:tableStyleId>{STYLE}</a:tableStyleId></a:tblPr>") +
      kGrid + "<a:tr h=\"228600\">" + Cell("a") + Cell("b") + "</a:tr><a:tr h=\"228600\">" +
      Cell("c") + Cell("d") + "</a:tr>";
  // The style gives a fill for the whole table and another for the first row, and no borders. A
  // cell with borders therefore did not get them from here.
  auto style = [](const char* id, const char* first_row_fill) {
    return std::string("<a:tblStyle styleId=\"") + id +
           "\" styleName=\"s\"><a:wholeTbl><a:tcTxStyle><a:schemeClr val=\"dk1\"/></a:tcTxStyle>"
           "<a:tcStyle><a:fill><a:solidFill><a:srgbClr val=\"EEEEEE\"/></a:solidFill></a:fill>"
           "</a:tcStyle></a:wholeTbl><a:firstRow><a:tcTxStyle b=\"on\"/><a:tcStyle><a:fill>"
           "<a:solidFill><a:srgbClr val=\"" + first_row_fill +
           "\"/></a:solidFill></a:fill></a:tcStyle></a:firstRow></a:tblStyle>";
  };
  struct Case {
    const char* id;
    uint32_t header_fill, body_fill;
    bool borders;
    const char* what;
  };
  const Case cases[] = {
      {"{A}", 0x0000FF, 0xEEEEEE, false, "the first definition of an id is kept"},
      {"{UNKNOWN}", 0, 0, true, "an unknown id takes the built-in default: dark borders"},
      {"{ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-TOO-LONG}", 0, 0, true, "an over-long id is unknown"},
  };
  for (const Case& c : cases) {
    std::string own = table;
    // Swaps the seven characters of {STYLE} for the id of the case. The table sets firstRow,
    // without which the header fill would not apply.
    own.replace(own.find("{STYLE}"), 7, c.id);
    // The style part defines {A} twice, with a red header and then a green one. Red, 0x0000FF in
    // the record, shows that the second definition does not replace the first.
    Package package({SlideXml(Frame(own))});
    package.parts["ppt/tableStyles.xml"] = std::string("<?xml version=\"1.0\"?><a:tblStyleLst") +
                                           pptxtest::kNs + ">" + style("{A}", "FF0000") +
                                           style("{A}", "00FF00") + "</a:tblStyleLst>";
    Deck deck(package);
    ASSERT_EQ(deck.Result(), kOk);
    DXmlPowerPointSlide* slide = deck.Slide(0);
    RecordingCallback callback;
    ASSERT_EQ(slide->Draw(&callback, 0), kOk);
    std::vector<DShapeRecord> cells;
    for (const DShapeRecord& r : callback.shapes) {
      if (r.shape_flags & kShapeFlagTableCell) cells.push_back(r);
    }
    ASSERT_EQ(cells.size(), 4u) << c.what;
    // Cells come row by row: 0 is in the header, 2 and 3 are in the second row. An absent fill is
    // read as 0, which is what the cases with the default style expect.
    EXPECT_EQ(cells[0].Has(kSlotFillColor) ? cells[0].Value(kSlotFillColor) : 0, c.header_fill)
        << c.what;
    EXPECT_EQ(cells[2].Has(kSlotFillColor) ? cells[2].Value(kSlotFillColor) : 0, c.body_fill)
        << c.what;
    EXPECT_EQ(cells[3].Has(kSlotCellBottomBorder), c.borders) << c.what;
    if (c.borders) {
      EXPECT_EQ(cells[3].properties[kSlotCellBottomBorder].third, 0u) << "dk1: black";
    }
  }
}

}  // namespace
}  // namespace slides
