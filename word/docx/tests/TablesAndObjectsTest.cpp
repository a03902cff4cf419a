// Tables of a story read from the XML on demand (grids, indents, cell edges, spans and merges,
// and merges written back), and the objects inside runs (pictures, text boxes, symbols and
// positional tabs).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "common/VString.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::MainDocument;
using testsupport::StoryPart;

// Builds small WordprocessingML bodies as strings, opens them as a story and compares what the
// story part answers by character position with values worked out by hand. The table tests turn a
// raw row record into alignment, cell edges and merge words before comparing, and one of them
// writes changed merge words back into the XML inside an edit session and then undoes it. The
// object tests ask for pictures, symbols and positional tabs at the positions of their placeholder
// characters. The last test calls the length and style parsers directly, without a story.
std::string P(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }
// With empty properties the cell gets no w:tcPr element at all, which is a different input from an
// empty w:tcPr; the merge-writing test needs both forms.
std::string Tc(const std::string& properties, const std::string& text = "x") {
  return "<w:tc>" + (properties.empty() ? std::string() : "<w:tcPr>" + properties + "</w:tcPr>") + P(text) + "</w:tc>";
}
std::string Grid(const std::vector<int>& widths) {
  std::string grid = "<w:tblGrid>";
  for (int w : widths) grid += "<w:gridCol w:w=\"" + std::to_string(w) + "\"/>";
  return grid + "</w:tblGrid>";
}

// The parts of a row record that the tests compare. N cells give N + 1 edges and N merge words.
struct Row {
  uint32_t alignment;
  // Signed, because a negative table indent puts the first edge left of zero, as in -108.
  std::vector<int> edges;
  // The first 16-bit word of each cell descriptor: 0 for no vertical merge, 32 for a continued
  // one, 96 (32 + 64) for the cell that starts one.
  std::vector<uint16_t> merges;
};

Row RowOf(const TapRecord& record) {
  Row row{ReadLE16(record.bytes + kTapAlignment), {}, {}};
  const uint32_t cells = ReadLE16(record.bytes + kTapCellCount);
  // The loop runs to cells inclusive, since the last cell needs its right edge. The cast through
  // int16_t restores the sign: the stored word 65428 is read as -108.
  for (uint32_t i = 0; i <= cells; ++i) row.edges.push_back(static_cast<int16_t>(ReadLE16(record.bytes + kTapBoundaries + 2 * i)));
  for (uint32_t i = 0; i < cells; ++i) row.merges.push_back(ReadLE16(record.bytes + kTapCells + kTc80Size * i));
  return row;
}

// The position of the first row mark of the story.
uint32_t FirstRowMark(StoryPart* story) {
  for (const auto& entry : story->Entries()) {
    if ((entry.element.flags & kLvcRowEnd) != 0) return entry.start;
  }
  return kNone;
}

// Checks how cell edges are derived when the grid, the cells' own widths, spans, indents and
// skipped columns compete, and that oversized input is cut down instead of failing.
TEST(TablesTest, RowRecordsFromGridsWidthsSpansAndMerges) {
  struct Case {
    const char* name;
    std::string table;
    Row expected;
  };
  std::string seventy_cells;
  std::vector<int> seventy_widths(70, 100);
  for (int i = 0; i < 70; ++i) seventy_cells += Tc("");
  // Seventy cells are written but 64 are expected in the record, hence 65 edges from 0 to 6400 and
  // 64 merge words.
  std::vector<int> seventy_edges;
  for (int i = 0; i <= 64; ++i) seventy_edges.push_back(100 * i);
  // Edges are running sums in twips. A span adds its grid columns: 1000 + 2000 gives the edge
  // 3000. Without a grid, a cell with a zero, missing or auto width gets 1440, so 2000 is followed
  // by 3440. Percentages count in fiftieths of a percent: 2500 is half of 8640, or 4320, and "25%"
  // adds 2160 to reach 6480. A span past the grid stops at its last column, so the next cell has
  // no width and the edge 800 appears twice. A skipped column of 300 moves the first edge to 300.
  const Case cases[] = {
      {"span of two in a grid", Grid({1000, 2000, 3000}) + "<w:tr>" + Tc("<w:gridSpan w:val=\"2\"/>") + Tc("") + "</w:tr>",
       {0, {0, 3000, 6000}, {0, 0}}},
      {"own widths without a grid", "<w:tr>" + Tc("<w:tcW w:w=\"2000\" w:type=\"dxa\"/>") + Tc("<w:tcW w:w=\"0\"/>") +
                                        Tc("<w:shd w:fill=\"FF0000\"/>") + Tc("") + "</w:tr>",
       {0, {0, 2000, 3440, 4880, 6320}, {0, 0, 0, 0}}},
      {"merges", Grid({500, 500, 500}) + "<w:tr>" + Tc("<w:vMerge w:val=\"restart\"/>") + Tc("<w:vMerge/>") +
                     Tc("<w:vMerge w:val=\"continue\"/>") + "</w:tr>",
       {0, {0, 500, 1000, 1500}, {96, 32, 32}}},
      {"indent and alignment", "<w:tblPr><w:tblInd w:w=\"-108\" w:type=\"dxa\"/></w:tblPr>" + Grid({1200}) +
                                   "<w:tr><w:trPr><w:jc w:val=\"center\"/></w:trPr>" + Tc("") + "</w:tr>",
       {1, {-108, 1092}, {0}}},
      {"grid columns skipped before the first cell", Grid({300, 700, 900}) +
                                                         "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/><w:jc w:val=\"right\"/></w:trPr>" +
                                                         Tc("") + Tc("") + "</w:tr>",
       {2, {300, 1000, 1900}, {0, 0}}},
      {"percentages of 8640 twips", "<w:tr>" + Tc("<w:tcW w:w=\"2500\" w:type=\"pct\"/>") + Tc("<w:tcW w:w=\"25%\" w:type=\"pct\"/>") +
                                        Tc("<w:tcW w:w=\"500\" w:type=\"auto\"/>") + "</w:tr>",
       {0, {0, 4320, 6480, 7920}, {0, 0, 0}}},
      {"a span past the grid", Grid({400, 400}) + "<w:tr>" + Tc("<w:gridSpan w:val=\"99999\"/>") + Tc("") + "</w:tr>",
       {0, {0, 800, 800}, {0, 0}}},
      {"seventy cells", Grid(seventy_widths) + "<w:tr>" + seventy_cells + "</w:tr>", {0, seventy_edges, std::vector<uint16_t>(64, 0)}},
  };
  for (const Case& c : cases) {
    // The table opens the story (no paragraph before it) and a paragraph follows.
    StoryPart story(MainDocument("<w:tbl>" + c.table + "</w:tbl>" + P("after")), nullptr);
    ASSERT_EQ(story.result, kOk) << c.name;
    const uint32_t mark = FirstRowMark(&story);
    ASSERT_NE(mark, kNone) << c.name;
    // Position 0 is a character in the first cell and mark is the end of the row; both have to
    // lead to the same record.
    for (uint32_t position : {0u, mark}) {
      TapRecord record{};
      ASSERT_EQ(story.part.GetRowProperties(position, &record), kOk) << c.name;
      const Row row = RowOf(record);
      EXPECT_EQ(row.alignment, c.expected.alignment) << c.name;
      EXPECT_EQ(row.edges, c.expected.edges) << c.name;
      EXPECT_EQ(row.merges, c.expected.merges) << c.name;
    }
  }
}

// Looks rows up by a letter in their cells, in an order that jumps between the inner, outer and
// later tables, so a grid remembered for one table must not be handed out for another.
TEST(TablesTest, GridsOfNestedAndLaterTablesThroughTheCache) {
  const std::string inner = "<w:tbl>" + Grid({111, 222}) + "<w:tr>" + Tc("", "i") + Tc("", "j") + "</w:tr></w:tbl>";
  // The inner table sits between two paragraphs of the outer table's first cell, so the outer grid
  // has to survive a complete table nested inside its row.
  const std::string body = P("before") + "<w:tbl>" + Grid({1000, 2000}) + "<w:tr><w:tc>" + P("a") + inner +
                           P("b") + "</w:tc>" + Tc("", "c") + "</w:tr></w:tbl>" + P("between") + "<w:tbl>" + Grid({4000}) +
                           "<w:tr>" + Tc("", "d") + "</w:tr></w:tbl>" + P("end");
  StoryPart story(MainDocument(body), nullptr);
  ASSERT_EQ(story.result, kOk);
  const std::u16string text = story.Text();
  // Each letter's first occurrence in the story is in the cell meant. The "d" of "end" does no
  // harm because it comes after the cell holding "d".
  struct Case {
    char16_t letter;
    std::vector<uint16_t> grid;
    std::vector<int> edges;
  };
  const Case cases[] = {
      {u'i', {111, 222}, {0, 111, 333}},
      {u'a', {1000, 2000}, {0, 1000, 3000}},
      {u'c', {1000, 2000}, {0, 1000, 3000}},
      {u'd', {4000}, {0, 4000}},
      {u'j', {111, 222}, {0, 111, 333}},
  };
  // The second pass asks the same questions once the first has been through every table, so the
  // answers must not depend on what was read before.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      const uint32_t position = static_cast<uint32_t>(text.find(c.letter));
      // A starting value other than the expected 0 shows that the call really writes the indent.
      int16_t indent = 7;
      uint16_t grid[DXmlDomainPart::kMaxGridColumns];
      ASSERT_EQ(story.part.GetTableGrid(position, &indent, grid), kOk);
      EXPECT_EQ(indent, 0);
      EXPECT_EQ(std::vector<uint16_t>(grid, grid + c.grid.size()), c.grid) << char(c.letter);
      // A zero follows the last column and ends the grid; callers get no separate count.
      EXPECT_EQ(grid[c.grid.size()], 0) << char(c.letter);
      TapRecord record{};
      ASSERT_EQ(story.part.GetRowProperties(position, &record), kOk);
      EXPECT_EQ(RowOf(record).edges, c.edges) << char(c.letter);
    }
  }
  // Outside tables: no grid, and no row.
  int16_t indent = 0;
  uint16_t grid[DXmlDomainPart::kMaxGridColumns];
  // A position outside tables is no error here: the call succeeds with an empty grid, while the
  // row lookup below fails.
  ASSERT_EQ(story.part.GetTableGrid(0, &indent, grid), kOk);
  EXPECT_EQ(grid[0], 0);
  TapRecord record{};
  EXPECT_NE(story.part.GetRowProperties(0, &record), kOk);
}

// Writes new merge states over a row whose four cells each need a different edit: properties
// created, a merge removed, a merge added among other properties, and an empty properties element
// filled.
TEST(TablesTest, VerticalMergesWrittenIntoTheCells) {
  const std::string row = "<w:tr>" + Tc("") + Tc("<w:tcW w:w=\"500\" w:type=\"dxa\"/><w:vMerge/><w:shd w:fill=\"00FF00\"/>") +
                          Tc("<w:tcW w:w=\"500\" w:type=\"dxa\"/><w:shd w:fill=\"0000FF\"/>") + "<w:tc><w:tcPr/>" + P("z") +
                          "</w:tc></w:tr>";
  const std::string xml = MainDocument(P("head") + "<w:tbl>" + Grid({500, 500, 500, 500}) + row + "</w:tbl>" + P("tail"));
  StoryPart story(xml, nullptr);
  ASSERT_EQ(story.result, kOk);
  const std::u16string text = story.Text();
  const uint32_t mark = FirstRowMark(&story);
  TapRecord record{};
  ASSERT_EQ(story.part.GetRowProperties(mark, &record), kOk);
  EXPECT_EQ(RowOf(record).merges, (std::vector<uint16_t>{0, 32, 0, 0}));
  // Restart, none, continue, restart. Before the edit the words are 0, 32, 0, 0, so every cell
  // changes.
  const uint16_t wanted[] = {96, 0, 32, 96};
  // Overwrites just the merge word of each descriptor; the rest of the record stays as it was read
  // from this row.
  for (uint32_t i = 0; i < 4; ++i) WriteLE16(wanted[i], record.bytes + kTapCells + kTc80Size * i);
  // The write has to lie between session begin and end, which makes the four edits one step for
  // the single Undo at the end.
  ASSERT_EQ(story.session_begin(), kOk);
  ASSERT_EQ(story.part.WriteVerticalMerges(mark, record), kOk);
  ASSERT_EQ(story.session_end(), kOk);
  const std::string written = story.store.Bytes();
  std::string expected = xml;
  const std::string restart = "<w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr>";
  // Pins the length of the inserted text: 8 for the opening tag, 27 for the merge element and 9
  // for the closing tag.
  ASSERT_EQ(restart.size(), 44u);
  // The 6 steps over "<w:tc>", so the new properties become the cell's first child. The
  // replacements search for text, so earlier ones may shift the later places.
  expected.replace(expected.find("<w:tc>") + 6, 0, restart);
  expected.replace(expected.find("<w:vMerge/><w:shd w:fill=\"00FF00\"/>"), 11, "");
  // The new element goes after w:tcW and before w:shd, because the schema fixes the order of a
  // cell's properties.
  expected.replace(expected.find("<w:shd w:fill=\"0000FF\"/>"), 0, "<w:vMerge/>");
  expected.replace(expected.find("<w:tcPr/>"), 9, restart);
  EXPECT_EQ(written, expected);
  // The offsets after each edit moved: the story reads as before, and the row as written.
  story.part.ResetCaches();
  // The edits change tags and no characters, so the row mark's position is still valid for the
  // second read.
  EXPECT_EQ(story.Text(), text);
  TapRecord reread{};
  ASSERT_EQ(story.part.GetRowProperties(mark, &reread), kOk);
  EXPECT_EQ(RowOf(reread).merges, (std::vector<uint16_t>(wanted, wanted + 4)));
  // Undone, the part's bytes are the old ones.
  ASSERT_EQ(story.store.session->Undo(), kOk);
  EXPECT_EQ(story.store.Bytes(), xml);
}

// Puts each kind of object into one paragraph, where each takes one character, and queries them by
// position. Positions 0 to 4 are objects, 5 and 6 symbols, 7 to 9 positional tabs.
TEST(ObjectsTest, PicturesTextBoxesSymbolsAndPositionalTabs) {
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId5\" Type=\"t/image\" Target=\"media/image1.png\"/>"
      "<Relationship Id=\"rId6\" Type=\"t/image\" Target=\"media/image2.wmf\"/></Relationships>";
  const std::string fonts =
      "<?xml version=\"1.0\"?><w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:font w:name=\"Symbol\"/><w:font w:name=\"Wingdings\"/></w:fonts>";
  auto run = [](const std::string& inner) { return "<w:r>" + inner + "</w:r>"; };
  // Holds three candidate sizes. The a:ext inside a:xfrm must win: 914400 EMU at 635 to the twip
  // is 1440 both ways, while wp:extent would give a height of 720. The a:ext in the extension list
  // has a uri and no size, and must not be mistaken for one.
  const std::string drawing =
      "<w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
      "<a:blip r:embed=\"rId5\"><a:extLst><a:ext uri=\"{28A0092B}\"/></a:extLst></a:blip></pic:blipFill><pic:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing>";
  const std::string vml = "<w:pict><v:shape style=\"position:absolute; width:72pt;height:1in\"><v:imagedata r:id=\"rId6\"/>"
                          "</v:shape></w:pict>";
  // The text inside the box does not appear in the story's own text; the box counts as the single
  // character 0x08.
  const std::string box = "<w:pict><v:shape><v:textbox><w:txbxContent>" + P("box") + "</w:txbxContent></v:textbox></v:shape></w:pict>";
  const std::string two = "<w:pict><v:shape style=\"width:10pt;height:10pt\"><v:imagedata r:id=\"rId5\"/><v:imagedata r:id=\"rId6\"/>"
                          "</v:shape></w:pict>";
  const std::string body = "<w:p>" + run(drawing) + run(vml) + run(box) + run(two) + run("<w:object/>") +
                           run("<w:sym w:font=\"Wingdings\" w:char=\"F0B7\"/><w:sym w:char=\"41\"/>") +
                           run("<w:ptab w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"none\"/>"
                               "<w:ptab w:alignment=\"center\" w:leader=\"middleDot\"/><w:ptab w:leader=\"underscore\"/>") +
                           "</w:p>";
  StoryPart story(MainDocument(body), nullptr, 0, "", rels, fonts);
  ASSERT_EQ(story.result, kOk);
  // The story reader stores a picture for the object with two images; asked, it has no size.
  ASSERT_EQ(story.Text(), std::u16string(u"\x01\x01\x08\x01\x0F\x18\x18\x19\x19\x19\r"));
  struct Picture {
    uint32_t position;
    uint32_t flags;
    int32_t width;
    int32_t height;
    const char* target;
  };
  const Picture pictures[] = {
      {0, kPictureSized, 1440, 1440, "word/media/image1.png"},
      {1, kPictureSized, 1440, 1440, "word/media/image2.wmf"},
      {2, 0, 0, 0, nullptr},
      {3, 0, 0, 0, nullptr},
      {4, 0, 0, 0, nullptr},
      {5, 0, 0, 0, nullptr},  // a symbol is no object
  };
  for (const Picture& p : pictures) {
    // The odd starting values show that size and target are overwritten even when there is no
    // picture, which is reported as success with zeros and a null target.
    DXmlPictureSize size{1, 2, 3};
    char* target = reinterpret_cast<char*>(1);
    ASSERT_EQ(story.part.GetPictureAt(p.position, &size, &target), kOk) << p.position;
    EXPECT_EQ(size.flags, p.flags) << p.position;
    EXPECT_EQ(size.width, p.width) << p.position;
    EXPECT_EQ(size.height, p.height) << p.position;
    EXPECT_EQ(target != nullptr ? std::string(target) : "none", p.target != nullptr ? p.target : "none") << p.position;
    // The caller owns the returned path and releases it with free, which accepts null.
    std::free(target);
  }
  VString character;
  uint32_t font = 99;
  ASSERT_EQ(story.part.GetSymbolAt(5, &character, &font), kOk);
  ASSERT_EQ(character.GetLength(), 1u);
  // The attribute is hexadecimal, and F0B7 comes back as its low byte B7.
  EXPECT_EQ(character.GetCharAt(0), 0xB7u);
  EXPECT_EQ(font, story.fonts.FindFont("Wingdings"));
  // The font may be left out by passing null. The string is replaced, not appended to, or its
  // first character would still be B7.
  ASSERT_EQ(story.part.GetSymbolAt(6, &character, nullptr), kOk);
  EXPECT_EQ(character.GetCharAt(0), 0x41u);
  struct Tab {
    uint32_t position;
    uint32_t alignment;
    uint32_t leader;
  };
  // Right is 2, centre 1 and a missing alignment 0; the leaders none, underscore and middleDot are
  // 0, 3 and 5. Position 0 holds a picture, and asking there succeeds with zeros.
  for (const Tab& t : {Tab{7, 2, 0}, Tab{8, 1, 5}, Tab{9, 0, 3}, Tab{0, 0, 0}}) {
    uint32_t alignment = 9;
    uint32_t leader = 9;
    ASSERT_EQ(story.part.GetPositionalTabAt(t.position, &alignment, &leader), kOk);
    EXPECT_EQ(alignment, t.alignment) << t.position;
    EXPECT_EQ(leader, t.leader) << t.position;
  }
}

TEST(ObjectsTest, LengthsAndStyles) {
  struct Length {
    const char* text;
    int32_t twips;
  };
  // The fraction is dropped before scaling: 187.5pt is 187 * 20 = 3740 and 2.5in is 2 * 1440 =
  // 2880. An unknown unit or a missing number gives 0 with a success code, and a product too large
  // for 32 bits stops at INT32_MAX.
  const Length lengths[] = {{"72pt", 1440}, {"1in", 1440}, {"187.5pt", 3740}, {"2.5in", 2880}, {"10cm", 0},
                            {"pt", 0},      {"", 0},       {"-3pt", -60},     {"99999999in", INT32_MAX}};
  for (const Length& l : lengths) {
    int32_t twips = 5;
    ASSERT_EQ(DXmlDomainPart::ParseLength(l.text, &twips), kOk);
    EXPECT_EQ(twips, l.twips) << l.text;
  }
  DGrowArray names(2, 0);
  DGrowArray values(2, 0);
  const char style[] = "position:absolute; margin-left:0; width : 72pt;height:1in;";
  // The length passed leaves out the terminating null. Blanks around names and values are trimmed,
  // and the final semicolon adds no empty pair.
  ASSERT_EQ(DXmlDomainPart::SplitStyle(style, sizeof style - 1, &names, &values), kOk);
  std::vector<std::string> pairs;
  for (uint32_t i = 0; i < names.Count(); ++i) {
    uintptr_t name = 0;
    uintptr_t value = 0;
    names.GetAt(i, &name);
    values.GetAt(i, &value);
    pairs.push_back(std::string(reinterpret_cast<char*>(name)) + "=" + reinterpret_cast<char*>(value));
    // The arrays hold heap strings as plain integers, so each name and value has to be freed by
    // the caller.
    std::free(reinterpret_cast<char*>(name));
    std::free(reinterpret_cast<char*>(value));
  }
  EXPECT_EQ(names.Count(), values.Count());
  EXPECT_EQ(pairs, (std::vector<std::string>{"position=absolute", "margin-left=0", "width=72pt", "height=1in"}));
}

}  // namespace
}  // namespace word
