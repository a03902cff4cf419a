// Charts of packages: a worksheet's drawing with a picture and a chart, a chart sheet's drawing,
// a chart sheet without one, the chart part read when the engine asks for the chart, and
// relationship ids past the reader's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/chart_words.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formats/xlsx_drawings.h"
#include "sheet/formula/formula_text.h"

namespace {

using namespace sheet;
using namespace sheet_test;
using sheet::kOk;

// Builds small .xlsx packages from XML strings, opens them through the package reader and checks
// the chart lists, chart parts, relationship ids and drawing ids that result. The string builders
// nest: a chart frame goes into an anchor, the anchors into a drawing, and Package ties the parts
// together with relationship parts before zipping them. Charts are read in two steps: opening a
// book fills each sheet's list of entries, and shrec_load_chart then reads the part an entry
// names. The corpus tests take the same two steps over real files, and the last one renders charts
// and comments as text lines to compare with a stored table.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Gives a whole relationships part holding one relationship. The type is only the last word of the
// relationship URI, such as "drawing" or "chart", since kRel and the slash are put before it.
// Package adds further relationships by inserting them before the closing tag, so that tag must
// stay at the end.
std::string Rels(const std::string& id, const std::string& type, const std::string& target) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"" +
         id + "\" Type=\"" + kRel + "/" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

// Wraps a frame or picture in an anchor from column 1 to column 5, with no rows or offsets.
// Package cuts one drawing at a fixed length inside this text, so a change to the markup before
// the frame moves that cut.
std::string Anchor(const std::string& frame) {
  return "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col></xdr:from><xdr:to><xdr:col>5</xdr:col></xdr:to>" + frame +
         "<xdr:clientData/></xdr:twoCellAnchor>";
}

// The chart is tied to its part only by r:id, which must equal the Id in the relationships part of
// the drawing that holds the frame. The name given here is what the tests later find as the
// entry's text.
std::string ChartFrame(const std::string& name, const std::string& id) {
  return "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"" + name +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"" +
         id + "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
}

// Declares the xdr, a, c and r prefixes on the root, so anchors built by Anchor and ChartFrame can
// use them without declarations of their own.
std::string Drawing(const std::string& anchors) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xdr:wsDr "
         "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"" +
         kRel + "\">" + anchors + "</xdr:wsDr>";
}

// An empty title leaves the c:title element out altogether, rather than writing one with empty
// text. The group is placed in the plot area as it stands, so it must be complete chart group
// markup.
std::string ChartPart(const std::string& group, const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><c:chartSpace "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" +
         (title.empty() ? std::string()
                        : "<c:title><c:tx><c:rich><a:p><a:r><a:t>" + title + "</a:t></a:r></a:p></c:rich></c:tx></c:title>") +
         "<c:plotArea>" + group + "</c:plotArea></c:chart></c:chartSpace>";
}

// The cache declares three points but gives only those at index 0 and 2. This lets the test tell a
// reader that keeps positions from one that packs the points: the list must have 3 values, with
// the number 3 at index 2.
const std::string kBar =
    "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
    "<c:val><c:numRef><c:f>Data!$A$1:$A$3</c:f><c:numCache><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt>"
    "<c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart>";

// A book of a worksheet "Data" whose drawing holds a picture and a chart, a chart sheet "Graph"
// with a radar chart and a chart sheet "Empty" without a drawing. The chart's relationship id
// is the given one.
std::string Package(const std::string& chart_id) {
  DumpBook book = PlainBook({"Data", "Graph", "Empty"});
  // Type 2 marks a chart sheet; the corpus test below tests shrec_type for the same number.
  // BookParts must run after these two lines, as it writes the parts from the book.
  book.sheets[1].type = 2;
  book.sheets[2].type = 2;
  PackageParts parts = BookParts(book);
  for (auto& [name, content] : parts) {
    if (name == "xl/worksheets/sheet1.xml") {
      // The drawing elements go in just before the closing tag, after whatever content BookParts
      // wrote. Three ids are used, so the sheet refers to three drawings and the reader has to get
      // past the two without charts.
      size_t end = content.rfind("</worksheet>");
      content.insert(end, "<drawing xmlns:r=\"" + kRel + "\" r:id=\"rId1\"/><drawing r:id=\"rId2\"/>"
                          "<drawing r:id=\"rId3\"/>");
    }
    // The chart sheet's content is replaced as a whole, leaving nothing but its reference to a
    // drawing. The third sheet's part is left as BookParts wrote it, which gives the case of a
    // chart sheet without a drawing.
    if (name == "xl/chartsheets/sheet2.xml")
      content = "<?xml version=\"1.0\"?><chartsheet xmlns:r=\"" + kRel + "\"><drawing r:id=\"rIdD\"/></chartsheet>";
  }
  std::string picture =
      "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"1\" name=\"Picture 1\"/></xdr:nvPicPr></xdr:pic>";
  // This is a graphicFrame just like a chart's, but its graphicData holds diagram ids instead of
  // c:chart. A reader that took each graphicFrame for a chart would list one entry too many on the
  // first sheet.
  std::string picture_frame =
      "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Diagram\"/></xdr:nvGraphicFramePr>"
      "<a:graphic><a:graphicData uri=\"x\"><dgm:relIds xmlns:dgm=\"d\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
  // Beside the drawing with the chart: an empty drawing and one cut off in an anchor.
  std::string sheet_rels = Rels("rId1", "drawing", "../drawings/drawing1.xml");
  size_t end = sheet_rels.rfind("</Relationships>");
  // Inserted before the closing tag so that the part stays well formed. With rId1 from Rels, the
  // three ids match the three drawing elements put into the worksheet above.
  sheet_rels.insert(end, "<Relationship Id=\"rId2\" Type=\"" + kRel +
                             "/drawing\" Target=\"../drawings/drawing3.xml\"/><Relationship Id=\"rId3\" Type=\"" +
                             kRel + "/drawing\" Target=\"../drawings/drawing4.xml\"/>");
  parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels", sheet_rels);
  std::string empty = Drawing("");
  // Turns the root's start and end tags into one self-closing tag. The search begins at the ">"
  // that ends the start tag, so the namespace declarations before it are kept.
  empty.replace(empty.rfind("></xdr:wsDr>"), std::string::npos, "/>");
  parts.emplace_back("xl/drawings/drawing3.xml", empty);
  // The declaration and root start tag take 335 characters and the anchor's markup up to its
  // second column value another 78, so 420 ends inside the closing tag of that column, before the
  // shape is reached. Longer or shorter markup in Drawing or Anchor would shift the cut to another
  // place.
  parts.emplace_back("xl/drawings/drawing4.xml", Drawing(Anchor("<xdr:sp>")).substr(0, 420));
  parts.emplace_back("xl/drawings/drawing1.xml",
                     Drawing(Anchor(picture) + Anchor(picture_frame) +
                             Anchor(ChartFrame("A chart with a name of forty characters", chart_id))));
  // The same chart_id stands in the frame above and here. If the two differed, the frame would
  // refer to a relationship that does not exist, and a test of the id's length would no longer
  // test only that.
  parts.emplace_back("xl/drawings/_rels/drawing1.xml.rels", Rels(chart_id, "chart", "../charts/chart1.xml"));
  parts.emplace_back("xl/charts/chart1.xml", ChartPart(kBar, "Ums\xC3\xA4tze"));
  parts.emplace_back("xl/chartsheets/_rels/sheet2.xml.rels", Rels("rIdD", "drawing", "../drawings/drawing2.xml"));
  parts.emplace_back("xl/drawings/drawing2.xml", Drawing(Anchor(ChartFrame("Radar", "rId7"))));
  parts.emplace_back("xl/drawings/_rels/drawing2.xml.rels", Rels("rId7", "chart", "../charts/chart2.xml"));
  parts.emplace_back("xl/charts/chart2.xml", ChartPart("<c:radarChart><c:ser/></c:radarChart>", ""));
  return ZipParts(parts);
}

// A package opened from bytes, together with what it needs while open. The environment holds
// pointers to the allocator and the swap file, so they must outlive the document: the destructor's
// body frees the document first, and only then do the members go, in reverse order, with the
// directory last.
struct Opened {
  TempDir dir;
  TestAllocator allocator;
  std::unique_ptr<TestFile> swap;
  engine_env env{};
  package_doc* doc = nullptr;
  code_t rc = kOk;
  explicit Opened(const std::string& bytes) {
    // The swap file is made here and not in an initializer because its path comes from the
    // directory member. The result of opening is kept in rc rather than asserted, so that tests
    // can also expect a refusal.
    swap = std::make_unique<TestFile>(dir.File("swap"));
    env = MakeEnv(&allocator, swap.get());
    rc = OpenPackageBytes(bytes, env, &doc);
  }
  ~Opened() {
    // Goes by the pointer and not by rc, so a document left behind by a failed open is freed too.
    if (doc != nullptr) book_free(doc);
  }
  chunk_array* Charts(uint32_t sheet) { return shrec_charts(wbrec_sheet_at(doc, sheet)); }
  // Gives a pointer into the sheet's chart list. The tests assert the list's count before they use
  // the entry, since the index is not checked here.
  chart_entry* Entry(uint32_t sheet, uint32_t i) { return static_cast<chart_entry*>(chunk_array_at(Charts(sheet), i)); }
};

TEST(XlsxDrawings, SheetChartsChartSheetsAndTheChartPart) {
  Opened o(Package("rId5"));
  ASSERT_EQ(o.rc, kOk);
  ASSERT_EQ(wbrec_sheet_count(o.doc), 3u);
  // The picture and the diagram frame are passed over; the chart's frame name keeps 31 bytes.
  ASSERT_EQ(o.Charts(0)->count, 1u);
  chart_entry* e = o.Entry(0, 0);
  EXPECT_EQ(U8(e->text), "A chart with a name of forty ch");
  EXPECT_EQ(e->kind, 0u);
  EXPECT_STREQ(static_cast<char*>(e->part_ref), "xl/charts/chart1.xml");
  // Each chart sheet gets one entry: the radar chart's is unsupported, the one without a
  // drawing is empty.
  ASSERT_EQ(o.Charts(1)->count, 1u);
  // Kind 1 is what an unsupported chart gets, against 0 for the bar chart above. The radar chart
  // still keeps its entry and its name.
  EXPECT_EQ(o.Entry(1, 0)->kind, 1u);
  EXPECT_EQ(U8(o.Entry(1, 0)->text), "Radar");
  ASSERT_EQ(o.Charts(2)->count, 1u);
  // A chart sheet without a drawing has an entry with no part to load, so code that walks the
  // entries must test part_ref before it calls shrec_load_chart, as the corpus tests below do.
  EXPECT_EQ(o.Entry(2, 0)->part_ref, nullptr);
  // The chart part itself, read when it is first needed.
  chart* c = nullptr;
  ASSERT_EQ(shrec_load_chart(wbrec_sheet_at(o.doc, 0), e, &c), kOk);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->type, kChartBar);
  EXPECT_EQ(U8(c->title.text), "Ums\xC3\xA4tze");
  ASSERT_EQ(c->series.count, 1u);
  auto* s = static_cast<chart_series*>(chunk_array_at(&c->series, 0));
  EXPECT_EQ(s->present[kChartValues], 1);
  chart_value_list* v = chart_series_find_values(s, kChartValues);
  ASSERT_NE(v, nullptr);
  // The count comes from the declared three points, not from the two that are given, and the
  // second point given stays at index 2.
  EXPECT_EQ(v->values.count, 3u);
  EXPECT_DOUBLE_EQ(chart_values_number_at(v, 2), 3);
}

// A chart record in words: type and options, title, series count.
std::string ChartRecordWords(const chart& c) {
  return ChartKindWords(c) + " " + U8(c.title.text) + " " + std::to_string(c.series.count) + " series";
}

// A column chart combined with a line chart, titled in two paragraphs as Excel writes a title of
// two lines (tests/data/combo_chart.xlsx, made by make_combo_chart.py beside it), and
// LibreOffice's .xls of it: both readers keep the title's lines apart, take the series of both
// groups and the last group's type, the line. The package's line group holds the high-low lines
// LibreOffice writes with no line in every line group, which make it a stock chart; the .xls
// copy has no high-low line record.
TEST(XlsxDrawings, AColumnAndLineChartTitledInTwoLinesAndItsXlsCopy) {
  const std::string data = std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/";
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  {
    // The package is closed within this block, before the same environment is given a document
    // port for the .xls copy.
    package_doc* doc = nullptr;
    ASSERT_EQ(OpenPackageFile(data + "combo_chart.xlsx", env, &doc), kOk);
    sheet_rec* s = wbrec_sheet_at(doc, 0);
    ASSERT_EQ(shrec_charts(s)->count, 1u);
    chart* c = nullptr;
    EXPECT_EQ(shrec_load_chart(s, static_cast<chart_entry*>(chunk_array_at(shrec_charts(s), 0)), &c), kOk);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ChartRecordWords(*c), "line stock Costs\nper year 2 series");
    book_free(doc);
  }
  // The .xls is opened through the port in the environment rather than by a path argument. The
  // port is declared outside the block, so it stays alive until the end of the test.
  xls_test::DocumentPort port(data + "combo_chart.xls");
  env.document = port.port;
  void* book = nullptr;
  ASSERT_EQ(workbook_file_open(&env, &book, nullptr, 0, nullptr), kOk);
  env.document = stream_port{};
  // The book's sheets array holds pointers, so the element is dereferenced once more. The chart
  // list above holds the entries themselves, and there the element's address is used directly.
  biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&static_cast<biff_book*>(book)->sheets, 0));
  ASSERT_EQ(s->charts.count, 1u);
  chart c{};
  uint8_t flag = 0;
  EXPECT_EQ(sheet_load_chart(s, &c, &flag, 0), kOk);
  EXPECT_EQ(ChartRecordWords(c), "line - Costs\nper year 2 series");
  // Here the chart record lies on the stack and the reader only fills it, so its contents are
  // freed by hand. In the package half the loader hands out a pointer and the test frees only the
  // book.
  chart_free_contents(&c);
  biff_book_free(static_cast<biff_book*>(book));
}

TEST(XlsxDrawings, RelationshipIdsPastTheBufferAreRefused) {
  struct Case {
    // The full length of the id, with the "rId" prefix counted: 51 means three letters and 48
    // digits. 51 is the longest id accepted and 52 the first refused; 300 is far past the limit.
    size_t length;
    code_t rc;
  } cases[] = {{51, kOk}, {52, kErrUnknown}, {300, kErrUnknown}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.length);
    std::string id = "rId" + std::string(k.length - 3, '7');
    Opened o(Package(id));
    // The refusal comes from opening the package, not from loading the chart later: one id that is
    // too long makes the whole book fail with kErrUnknown.
    EXPECT_EQ(o.rc, k.rc);
    if (o.rc == kOk) {
      ASSERT_EQ(o.Charts(0)->count, 1u);
      EXPECT_STREQ(static_cast<char*>(o.Entry(0, 0)->part_ref), "xl/charts/chart1.xml");
    }
  }
}

TEST(XlsxDrawings, NewDrawingIdsCountOn) {
  xlsx_part_rec r{};
  TestAllocator allocator;
  host_allocator al = MakeRawAllocator(&allocator);
  // The record is used alone, without a package, so its id list has to be set up by hand. The
  // elements are char pointers, which is why the checks below dereference what chunk_array_at
  // returns.
  chunk_array_setup(&r.drawing_ids, &al, sizeof(char*), 10, 0);
  ASSERT_EQ(xlsx_part_rec_add_drawing_id(&r), kOk);
  ASSERT_EQ(xlsx_part_rec_add_drawing_id(&r), kOk);
  ASSERT_EQ(xlsx_part_rec_add_drawing_id(&r), kOk);
  EXPECT_STREQ(*static_cast<char**>(chunk_array_at(&r.drawing_ids, 2)), "rId3");
  // Each id is a separately allocated string that the array does not know about, so the strings
  // are freed first, while the array can still be read.
  for (uint32_t i = 0; i < r.drawing_ids.count; ++i) std::free(*static_cast<char**>(chunk_array_at(&r.drawing_ids, i)));
  chunk_array_free(&r.drawing_ids);
}

// A chart given to a sheet of a package names the sheet's next drawing in its part record.
TEST(XlsxDrawings, AChartGivenToASheetNamesItsDrawing) {
  Opened o(ZipParts(BookParts(PlainBook({"Data"}))));
  ASSERT_EQ(o.rc, kOk);
  sheet_rec* s = wbrec_sheet_at(o.doc, 0);
  auto* part = static_cast<xlsx_part_rec*>(shrec_part(s));
  ASSERT_NE(part, nullptr);
  // The new id follows from how many the list already has, so the list must be empty here for
  // "rId1" to be the right name below.
  ASSERT_EQ(part->drawing_ids.count, 0u);
  chart_settings settings{};
  settings.type = kChartBar;
  settings.by_columns = 1;
  // Both ends of the range name their sheet by the address of its record, so the record must
  // belong to the document the chart is added to.
  settings.range.first = {reinterpret_cast<uintptr_t>(s), 0, 0, 0, 0};
  settings.range.second = {reinterpret_cast<uintptr_t>(s), 2, 0, 0, 0};
  ASSERT_EQ(shrec_add_chart(o.doc, s, &settings, nullptr), kOk);
  EXPECT_EQ(o.Charts(0)->count, 1u);
  ASSERT_EQ(part->drawing_ids.count, 1u);
  EXPECT_STREQ(*static_cast<char**>(chunk_array_at(&part->drawing_ids, 0)), "rId1");
}

}  // namespace

namespace {

// Every chart of the corpus's packages, read through the loaders: the chart list's entries, then
// each chart part as the engine asks for it; no chart part fails. 123233_charts.xlsx names its
// sheet part "Sheet1.xml" and the relationships "sheet1.xml.rels": part names match whatever
// their case, so its charts are reached.
TEST(XlsxDrawings, EveryChartOfTheCorpusPackages) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here";
  uint32_t entries = 0, loaded = 0, with_values = 0;
  for (const auto& file : books) {
    SCOPED_TRACE(file.string());
    TempDir dir;
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    // A package that does not open is passed over without failing the test, but a document it left
    // behind is still freed.
    if (OpenPackageFile(file.string(), env, &doc) != kOk) {
      if (doc != nullptr) book_free(doc);
      continue;  // the readers' own tests say which packages open
    }
    uint32_t file_entries = 0;
    for (uint32_t i = 0; i < wbrec_sheet_count(doc); ++i) {
      sheet_rec* s = wbrec_sheet_at(doc, i);
      chunk_array* charts = shrec_charts(s);
      for (uint32_t k = 0; k < charts->count; ++k) {
        auto* e = static_cast<chart_entry*>(chunk_array_at(charts, k));
        entries++;
        file_entries++;
        // Counted as an entry although there is nothing to load, as with a chart sheet that has no
        // drawing. This is why entries can exceed loaded.
        if (e->part_ref == nullptr) continue;
        chart* c = nullptr;
        EXPECT_EQ(shrec_load_chart(s, e, &c), kOk) << static_cast<char*>(e->part_ref);
        if (c == nullptr) continue;
        loaded++;
        // An empty c:val (65016.xlsx) gives a series without values.
        for (uint32_t n = 0; n < c->series.count; ++n)
          if (chart_series_find_values(static_cast<chart_series*>(chunk_array_at(&c->series, n)), kChartValues))
            with_values++;
      }
    }
    // Checked only if the file is in the corpus and opens. Without this check, charts missed
    // because of the differing case in part names would go unnoticed in the totals.
    if (file.filename() == "123233_charts.xlsx") {
      EXPECT_GT(file_entries, 0u);
    }
    book_free(doc);
  }
  std::printf("%u chart entries, %u chart parts read, %u series with values\n", entries, loaded, with_values);
  EXPECT_GT(loaded, 0u);
  // Asks for more than one series with values per chart on average, so that a loader which opens
  // the parts but loses their series or values does not pass.
  EXPECT_GT(with_values, loaded);
}

}  // namespace

namespace {

// Python's unicode_escape of a text, as the table's generator writes texts.
std::string Escaped(const char16_t* text) {
  std::string out;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    char16_t c = *p;
    char buffer[16];
    if (c == u'\r') continue;
    if (c == u'\\') out += "\\\\";
    else if (c == u'\n') out += "\\n";
    else if (c == u'\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += char(c);
    else {
      std::snprintf(buffer, sizeof buffer, c < 0x100 ? "\\x%02x" : "\\u%04x", unsigned(c));
      out += buffer;
    }
  }
  return out;
}

// Removes the quotes around sheet names, so that a link compares equal whether or not its writer
// quoted the name: 'My Data'!$A$1 becomes My Data!$A$1. The table's series lines go through this
// as well, because stripping one side alone would make quoted links differ.
std::string Unquoted(std::string t) {
  t.erase(std::remove(t.begin(), t.end(), '\''), t.end());
  return t;
}

// Gives a series reference as text: "-" when the series has no formula of this kind, "?" when the
// formula cannot be written out. The leading "=" is removed, so =Data!$A$1:$A$3 becomes
// Data!$A$1:$A$3. The text is the caller's to free, and on failure the pointer may still be null,
// which std::free accepts.
std::string SeriesLink(sheet_rec* sheet, chart_series* s, uint32_t kind) {
  formula* f = chart_series_formula(s, kind);
  if (f == nullptr) return "-";
  wchar* text = nullptr;
  std::string out = "?";
  if (formula_to_text(sheet, 0, 0, f, &text, nullptr) == kOk) out = U8(text);
  std::free(text);
  if (!out.empty() && out[0] == '=') out.erase(0, 1);
  return Unquoted(out);
}

// Joins the cached points with commas, or gives "-" when there is no list or nothing to show.
// Positions are lost, because missing points are skipped: a cache of 1, a gap and 3 gives "1,3".
// Numbers use %g, thus six significant digits: 1234567 becomes 1.23457e+06.
std::string Cache(chart_series* s, uint32_t kind) {
  chart_value_list* list = chart_series_find_values(s, kind);
  if (list == nullptr) return "-";
  std::string out;
  for (uint32_t i = 0; i < list->values.count; ++i) {
    const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&list->values, i));
    std::string item;
    if (v->kind == kValueText) {
      item = Escaped(v->u.text);
    } else if (v->kind == kValueNumber) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", v->u.d);
      item = buffer;
    } else {
      continue;  // a point the cache leaves out
    }
    out += (out.empty() ? "" : ",") + item;
  }
  return out.empty() ? "-" : out;
}

// One chart in the table's words.
std::string ChartLines(uint32_t sheet_index, sheet_rec* sheet, chart* c) {
  // A chart without a title leaves nothing after the last space of this line, while a missing axis
  // title is written as "-". The comparison is exact, so the difference matters.
  std::string out = "chart " + std::to_string(sheet_index) + " " + ChartKindWords(*c) + " " + Escaped(c->title.text) + "\n";
  // Axis lines are left out for pie charts. For other types id 0 is written as x and id 1 as y,
  // and an axis the chart lacks gets no line.
  if (c->type != kChartPie)
    for (uint32_t id : {0u, 1u}) {
      chart_axis* a = chart_find_axis(c, id);
      if (a == nullptr) continue;
      std::string f = a->number_format != nullptr ? Escaped(a->number_format) : "-";
      std::string t = a->title.text != nullptr && a->title.text[0] != 0 ? Escaped(a->title.text) : "-";
      out += std::string("axis ") + (id == 0 ? "x " : "y ") + (f.empty() ? "-" : f) + "\t" + t + "\n";
    }
  for (uint32_t i = 0; i < c->series.count; ++i) {
    auto* s = static_cast<chart_series*>(chunk_array_at(&c->series, i));
    out += "series " + SeriesLink(sheet, s, kChartValues) + "\t" + SeriesLink(sheet, s, kChartCategories) + "\t" +
           Cache(s, kChartValues) + "\t" + Cache(s, kChartCategories) + "\n";
  }
  return out;
}

// Turns zero-based column and row into a name such as A1. Column letters have no zero digit, hence
// the c - 1 in each step: column 25 gives Z, column 26 gives AA, and column 27 with row 4 gives
// AB5.
std::string CellName(uint32_t col, uint32_t row) {
  std::string letters;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

// Where the reading differs from openpyxl's, and why.
const std::map<std::string, const char*> kReadOtherwise = {
    {"spreadsheet/57362.xlsx",
     "a bar chart combined with a line chart: the chart record holds one type, the last chart group's; "
     "openpyxl reports the first group's"},
    {"spreadsheet/64450.xlsx", "openpyxl reads the empty a:t of the axis titles as the text None"},
    {"spreadsheet/clone_sheet.xlsx", "openpyxl reads an empty c:v of a category cache as the text None"},
    {"spreadsheet/WithThreeCharts.xlsx", "openpyxl drops the axes' numFmt General linked to the source"},
    {"spreadsheet/WithTwoCharts.xlsx", "openpyxl drops the value axis' numFmt General linked to the source"},
    {"spreadsheet/dataValidationTableRange.xlsx",
     "series references of defined names of the book itself ([0]!graph_values) are not parsed: no link, the "
     "cached values stay"},
};

// Every chart part, chart sheet and comment of the corpus packages as openpyxl reads them
// (tests/data/xlsx_charts.txt, made by make_xlsx_charts.py beside it).
TEST(XlsxDrawings, ChartsAndCommentsOfTheCorpusPackagesAsOpenpyxlReadsThem) {
  std::filesystem::path root = testcorpus::CorpusRoot();
  if (!std::filesystem::exists(root / "spreadsheet")) GTEST_SKIP() << "the corpus is not here (" << root << ")";
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/xlsx_charts.txt");
  std::map<std::string, std::string> oracle;
  std::string line, file;
  // A "file" line starts a section and the lines after it are gathered under that name, up to the
  // next one. They are kept in the table's order, which the lines built below must follow.
  while (std::getline(in, line)) {
    if (line.rfind("file ", 0) == 0) file = line.substr(5);
    else if (line.rfind("series ", 0) == 0) oracle[file] += Unquoted(line) + "\n";
    else oracle[file] += line + "\n";
  }
  // A table that cannot be opened reads as empty rather than raising an error. Without this check
  // the loop below would have nothing to compare and the test would pass.
  ASSERT_GT(oracle.size(), 10u);
  for (const auto& [name, expected] : oracle) {
    SCOPED_TRACE(name);
    TempDir dir;
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    ASSERT_EQ(OpenPackageFile((root / name).string(), env, &doc), kOk);
    std::string ours;
    for (uint32_t i = 0; i < wbrec_sheet_count(doc); ++i) {
      sheet_rec* s = wbrec_sheet_at(doc, i);
      chunk_array* charts = shrec_charts(s);
      if (shrec_type(s) == 2) {
        // Written even if the sheet's entry has no chart part, so a chart sheet without a drawing
        // still shows in the comparison.
        ours += "chartsheet " + std::to_string(i) + "\n";
        EXPECT_EQ(charts->count, 1u) << "chart sheet " << i;
      }
      for (uint32_t k = 0; k < charts->count; ++k) {
        auto* e = static_cast<chart_entry*>(chunk_array_at(charts, k));
        if (e->part_ref == nullptr) continue;
        chart* c = nullptr;
        EXPECT_EQ(shrec_load_chart(s, e, &c), kOk);
        if (c != nullptr) ours += ChartLines(i, s, c);
      }
      // Keyed by row and then column, so that sorting puts the comments in reading order whatever
      // order the sheet's list has. They follow the charts of the same sheet.
      std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::string>> notes;
      chunk_array* list = shrec_notes(s);
      // The list may be null, which the loop's condition tests before it reads the count.
      for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
        auto* n = static_cast<note_entry*>(chunk_array_at(list, k));
        notes.push_back({{n->row, n->col}, "comment " + std::to_string(i) + " " + CellName(n->col, n->row) + " " +
                                               Escaped(n->text) + "\n"});
      }
      std::sort(notes.begin(), notes.end());
      for (auto& n : notes) ours += n.second;
    }
    book_free(doc);
    if (auto it = kReadOtherwise.find(name); it != kReadOtherwise.end()) {
      // The listed files must still differ. If a change to the reader makes one agree with the
      // table, this fails, and the file's entry should then be taken out of kReadOtherwise so that
      // it is compared like the others.
      EXPECT_NE(ours, expected) << "now read as openpyxl reads it (" << it->second << ")";
      continue;
    }
    EXPECT_EQ(ours, expected);
  }
}

}  // namespace
