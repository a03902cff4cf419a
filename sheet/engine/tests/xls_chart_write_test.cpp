// Charts of .xls workbooks written and edited in their stored stream: chart sheets inserted
// (the substream record by record for the kinds of chart), stored charts edited in place (type,
// options, stock style, titles, series names, source), and the results read by olefile, xlrd
// and LibreOffice (openpyxl reading its .xlsx conversion).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// Inserts charts into .xls workbooks and edits stored ones, then checks the outcome as raw
// records, through the engine's own chart loader and in other programs that read a saved copy.
// SmallXls opens a workbook and Settings builds the request and owns the strings it points to;
// Substream then cuts the chart's part of the stream into these records, which the helpers filter
// by id or decode. Edits with chart index -1 go to the active sheet, so a chart sheet must be
// active first, as it is right after its insertion. Records are read anew after each edit, because
// earlier copies do not follow the stream.
struct Record {
  uint16_t id;
  std::string body;
};

// The records of the substream whose BOF is at offset, up to its EOF.
std::vector<Record> Substream(biff_book* b, uint32_t offset) {
  std::vector<Record> out;
  std::vector<uint8_t> buffer(kBiffRecordMax);
  // The loop has no bound of its own: it ends at the EOF record or at the first record that cannot
  // be read. In the second case the test fails but still gets the records found so far.
  for (uint32_t at = offset;;) {
    if (code_t rc = biff_read_record(b->stream, at, buffer.data(), 0xFFFF); rc != kOk) {
      ADD_FAILURE() << "record at " << at << " unreadable: " << std::hex << rc << " after " << (out.empty() ? 0 : out.back().id);
      break;
    }
    // The buffer holds a four-byte header, id then length, and the body after it. Offsets used on
    // a body elsewhere are therefore four less than in the stream, and a record with a 16-byte
    // body moves the position by 20.
    uint16_t id = biff_u16(buffer.data()), length = biff_u16(buffer.data() + 2);
    out.push_back({id, std::string(reinterpret_cast<char*>(buffer.data()) + 4, length)});
    at += 4 + length;
    if (id == kRecEof) break;
  }
  return out;
}

// The offset is not checked against the body's size; the caller must know that the record has at
// least at + 2 bytes.
uint16_t U16At(const std::string& s, size_t at) { return biff_u16(reinterpret_cast<const uint8_t*>(s.data()) + at); }

// The result points into rs, so the vector passed in must outlive it. After rs is assigned a new
// substream, pointers taken earlier are invalid and have to be fetched again.
std::vector<const Record*> All(const std::vector<Record>& rs, uint16_t id) {
  std::vector<const Record*> out;
  for (const Record& r : rs)
    if (r.id == id) out.push_back(&r);
  return out;
}

// Settings over rows and columns of a sheet (0-based, inclusive).
struct Settings {
  // s holds plain pointers into names, name_ptrs and title. The object must stay alive and in
  // place while s is used, and a copy would still point at the strings of the original.
  chart_settings s{};
  std::vector<std::u16string> names;
  std::vector<wchar*> name_ptrs;
  std::u16string title;
  Settings(void* sheet, uint32_t type, int first_row, int first_col, int last_row, int last_col, uint32_t by_columns,
           std::vector<std::u16string> series_names, std::u16string chart_title = u"")
      : names(std::move(series_names)), title(std::move(chart_title)) {
    s.type = type;
    s.by_columns = by_columns;
    // A cell reference names its sheet by the address of the sheet object, so the sheet must exist
    // for as long as the settings are used.
    uintptr_t word = reinterpret_cast<uintptr_t>(sheet);
    s.range.first = cell_ref{word, first_row, first_col, 0, 0};
    s.range.second = cell_ref{word, last_row, last_col, 0, 0};
    // The pointers are taken from the member after the move, not from the parameter: short strings
    // keep their characters inside the string object itself, so their address changes when they
    // move.
    for (auto& n : names) name_ptrs.push_back(n.data());
    s.names = name_ptrs.data();
    s.name_count = uint16_t(names.size());
    // No title is passed as null. This differs from a pointer to an empty string, which the tests
    // use for an axis title to show that it gives no text block either.
    s.title = title.empty() ? nullptr : title.data();
  }
};

// The text of each AI record with a formula of the substream, in order.
std::vector<std::string> Links(biff_book* b, biff_sheet* sheet, const std::vector<Record>& rs) {
  std::vector<std::string> out;
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs externs{};
  EXPECT_EQ(biff_book_externs(b, &desc, &entries, &externs), kOk);
  // Records without a formula get an entry too, such as "link 0 type 1", so positions in the
  // result match the AI records of the substream. A formula that cannot be converted or printed
  // leaves the text without its range, which fails the comparison in the test.
  for (const Record* r : All(rs, kRecAi)) {
    const uint8_t* body = reinterpret_cast<const uint8_t*>(r->body.data());
    std::string text = "link " + std::to_string(body[0]) + " type " + std::to_string(body[1]);
    // The body has the link number at 0, the kind of reference at 1, the formula's size at 6 and
    // the formula from 8.
    uint16_t size = biff_u16(body + 6);
    if (body[1] == 2) {
      formula f{};
      uint8_t unevaluable = 0;
      if (formula_from_biff(b, &externs, sheet, body + 8, size, size, 0, 0, &b->work, &f, &unevaluable) == kOk) {
        wchar* printed = nullptr;
        if (formula_to_text(sheet, 0, 0, &f, &printed, nullptr) == kOk) {
          std::string t = Utf8(printed);
          // Sheet names may be printed in quotes; they are dropped here because A1 builds the
          // expected text without them.
          t.erase(std::remove(t.begin(), t.end(), '\''), t.end());
          text += " " + t;
        }
        std::free(printed);
        formula_free(&f, 1);
      }
    }
    out.push_back(text);
  }
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return out;
}

// The texts of the SERIESTEXT records, in order.
std::vector<std::string> SeriesTexts(const std::vector<Record>& rs) {
  std::vector<std::string> out;
  for (const Record* r : All(rs, kRecSeriesText)) {
    std::u16string t;
    // Byte 2 is the number of characters and the text starts at byte 4, two bytes each. The cast
    // matters for long names: where char is signed, a length of 255 would otherwise read as -1 and
    // give an empty text.
    for (uint8_t i = 0; i < uint8_t(r->body[2]); ++i) t += char16_t(U16At(r->body, 4 + 2 * i));
    out.push_back(Utf8(t.c_str()));
  }
  return out;
}

double NumberOf(const Record& r) {
  double d = 0;
  // The value sits at offset 6, after the point and series indexes and two more bytes. It is
  // copied out because a double cannot be read in place from an address that may not be aligned
  // for it.
  std::memcpy(&d, r.body.data() + 6, 8);
  return d;
}

struct SmallXls {
  // Declared before the session so that the directory exists when the session opens in it and goes
  // away after the session is closed.
  TempDir dir;
  XlsFileSession o{dir.path(), std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls"};
  biff_book* b = nullptr;
  biff_sheet* data = nullptr;
  SmallXls() {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // opening is recorded and the lines below still run.
    EXPECT_EQ(o.open_rc, kOk);
    b = o.Book();
    data = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, 0));
  }
  // Inserts the chart sheet and gives its substream's records.
  std::vector<Record> Insert(const chart_settings& s) {
    EXPECT_EQ(biff_book_insert_chart_sheet(b, &s, nullptr), kOk);
    // The new chart sheet is expected as the last sheet and as the active one. LastChart relies on
    // the first, and later edits with index -1 rely on the second.
    biff_sheet* made = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, b->sheets.count - 1));
    EXPECT_EQ(made->type, 2);
    EXPECT_EQ(biff_book_active_sheet(b), made);
    return Substream(b, made->bof_offset);
  }
  // The column comes before the row here, while Settings takes the row first: Set(6, 0, v) writes
  // G1, and a range from row 0, column 6 starts at that same cell.
  void Set(uint32_t col, uint32_t row, double v) {
    calc_operand op{};
    operand_init_number(&op, v);
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    EXPECT_EQ(biff_sheet_set_cell_value(data, col, row, &req, nullptr), kOk);
  }
};

std::string A1(biff_sheet* s, const char* cells) { return "=" + Utf8(s->name) + "!" + cells; }

TEST(XlsChartWrite, AColumnChartOfOneSeriesHasItsLinkAxesAndCachedValues) {
  SmallXls x;
  // G1:G5 get 10, 20, 30, 40 and 50, so each cached value below can be traced to its row.
  for (uint32_t r = 0; r < 5; ++r) x.Set(6, r, 10.0 * (r + 1));
  Settings st(x.data, kChartBar, 0, 6, 4, 6, 1, {u"First"});
  std::vector<Record> rs = x.Insert(st.s);
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs.front().id, kRecBof);
  // The type field of the BOF record is 0x20 for a chart substream.
  EXPECT_EQ(U16At(rs.front().body, 2), 0x20);
  EXPECT_EQ(All(rs, kRecEof).size(), 1u);  // the substream keeps one EOF
  auto series = All(rs, kRecSeries);
  ASSERT_EQ(series.size(), 1u);
  // Offsets 4 and 6 are the counts of categories and values. Both are five, for rows 0 to 4,
  // although the series has no category range.
  EXPECT_EQ(U16At(series[0]->body, 4), 5);
  EXPECT_EQ(U16At(series[0]->body, 6), 5);
  auto bar = All(rs, kRecBar);
  ASSERT_EQ(bar.size(), 1u);
  // Overlap 0, gap 0x32 or 50 percent, no flags. The length is given because the body contains
  // zero bytes, at which a plain literal would end.
  EXPECT_EQ(bar[0]->body, std::string("\x00\x00\x32\x00\x00\x00", 6));
  EXPECT_EQ(All(rs, kRecAxis).size(), 2u);
  EXPECT_EQ(All(rs, kRecCatSerRange).size(), 1u);
  EXPECT_EQ(All(rs, kRecValueRange).size(), 1u);
  std::vector<std::string> links = Links(x.b, x.data, rs);
  ASSERT_GE(links.size(), 4u);
  // The name is literal text and so has no range, the values are a formula, and the categories are
  // left to their default.
  EXPECT_EQ(links[0], "link 0 type 1");
  EXPECT_EQ(links[1], "link 1 type 2 " + A1(x.data, "$G$1:$G$5"));
  EXPECT_EQ(links[2], "link 2 type 0");
  EXPECT_EQ(links[3], "link 3 type 1");
  // SIINDEX 2 empty, SIINDEX 1 the five values of the series, SIINDEX 3 empty.
  std::vector<std::string> cache;
  // NUMBER records do not say which block they belong to; that is the SIINDEX before them. The
  // pair in front of the value is point and series, so "1,0=20" is the second point of the first
  // series.
  for (const Record& r : rs) {
    if (r.id == kRecSiIndex) cache.push_back("si " + std::to_string(U16At(r.body, 0)));
    if (r.id == kRecNumber)
      cache.push_back(std::to_string(U16At(r.body, 0)) + "," + std::to_string(U16At(r.body, 2)) + "=" +
                      std::to_string(int(NumberOf(r))));
  }
  EXPECT_EQ(cache, (std::vector<std::string>{"si 2", "si 1", "0,0=10", "1,0=20", "2,0=30", "3,0=40", "4,0=50", "si 3"}));
  // The series name follows its AI as SERIESTEXT; no title: no OBJECTLINK.
  auto texts = All(rs, kRecSeriesText);
  ASSERT_EQ(texts.size(), 1u);
  // The first two bytes are skipped; then come the length 5, the flag 1 for two-byte characters
  // and ten bytes of text, 12 in all. The literal is split because "\x01F" would be read as one
  // hexadecimal escape that swallows the F.
  EXPECT_EQ(texts[0]->body.substr(2), std::string("\x05\x01" "F\0i\0r\0s\0t\0", 12));
  EXPECT_TRUE(All(rs, kRecObjectLink).empty());
}

TEST(XlsChartWrite, AScatterChartTakesItsFirstColumnAsTheXValues) {
  SmallXls x;
  // The hundreds tell the column and the units the row: K holds 0 to 2, L 100 to 102 and M 200 to
  // 202, so a value taken from the wrong column is seen at once.
  for (uint32_t r = 0; r < 3; ++r)
    for (uint32_t c = 0; c < 3; ++c) x.Set(10 + c, r, double(100 * c + r));
  // Three columns but two names, since column K supplies the x values and makes no series of its
  // own.
  Settings st(x.data, kChartScatter, 0, 10, 2, 12, 1, {u"b", u"c"});
  std::vector<Record> rs = x.Insert(st.s);
  std::vector<std::string> links = Links(x.b, x.data, rs);
  std::vector<std::string> series_links;
  // Names and other links without a range are left out; what remains is a values link and an x
  // link for each series, in turn.
  for (const std::string& l : links)
    if (l.rfind("link 1 type 2", 0) == 0 || l.rfind("link 2 type 2", 0) == 0) series_links.push_back(l);
  EXPECT_EQ(series_links, (std::vector<std::string>{
                              "link 1 type 2 " + A1(x.data, "$L$1:$L$3"), "link 2 type 2 " + A1(x.data, "$K$1:$K$3"),
                              "link 1 type 2 " + A1(x.data, "$M$1:$M$3"), "link 2 type 2 " + A1(x.data, "$K$1:$K$3")}));
  // SIINDEX 2: three points for each of the two series, the x values of column K.
  std::vector<std::string> x_values;
  int block = 0;
  // block remembers the last SIINDEX, so that the y values, which are NUMBER records as well, are
  // not mixed in. Points run in the outer order and series in the inner one: point 0 of both
  // series comes before point 1.
  for (const Record& r : rs) {
    if (r.id == kRecSiIndex) block = U16At(r.body, 0);
    if (r.id == kRecNumber && block == 2)
      x_values.push_back(std::to_string(U16At(r.body, 0)) + "," + std::to_string(U16At(r.body, 2)) + "=" +
                         std::to_string(int(NumberOf(r))));
  }
  EXPECT_EQ(x_values, (std::vector<std::string>{"0,0=0", "0,1=0", "1,0=1", "1,1=1", "2,0=2", "2,1=2"}));
  EXPECT_EQ(All(rs, kRecScatter).size(), 1u);
  EXPECT_EQ(All(rs, kRecValueRange).size(), 2u);  // both axes are value axes
}

TEST(XlsChartWrite, ChartKindsWriteTheirTypeGroupAndFormatRecords) {
  // A case gives the one chart type record expected with its exact body, and how many of the other
  // records go with it. In the first body 9C FF is -100 as a signed 16-bit overlap, which puts
  // stacked bars on top of each other, 32 00 is the gap of 50, and 07 joins the horizontal,
  // stacked and percent flags 1, 2 and 4.
  const struct {
    const char* name;
    uint32_t type;
    uint8_t options;
    uint8_t stock;
    uint16_t type_id;
    std::string type_body;
    size_t chart3d, ranges, chartlines, dropbars;
    uint16_t chartformat_flags;
  } cases[] = {
      {"stacked 100% horizontal bar", kChartBar, kChartOptStacked | kChartOptPercent | kChartOptHorizontal, 0, kRecBar,
       std::string("\x9C\xFF\x32\x00\x07\x00", 6), 0, 2, 0, 0, 0},
      {"3-D pie", kChartPie, kChartOpt3d, 0, kRecPie, std::string("\x00\x00\x00\x00\x01\x00", 6), 1, 0, 0, 0, 1},
      {"stacked 100% line", kChartLine, kChartOptStacked | kChartOptPercent, 0, kRecLine, std::string("\x03\x00", 2),
       0, 2, 0, 0, 0},
      {"high-low-close", kChartLine, 0, 1, kRecLine, std::string("\x00\x00", 2), 0, 2, 1, 0, 0},
      {"open-high-low-close", kChartLine, 0, 2, kRecLine, std::string("\x00\x00", 2), 0, 2, 1, 2, 0},
      {"area", kChartArea, 0, 0, kRecArea, std::string("\x00\x00", 2), 0, 0, 0, 0, 0},
      {"stacked 100% area", kChartArea, kChartOptStacked | kChartOptPercent, 0, kRecArea, std::string("\x03\x00", 2),
       0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workbook for each case keeps the charts of earlier cases out of the stream.
    SmallXls x;
    Settings st(x.data, c.type, 0, 0, 4, 2, 1, {u"s1", u"s2", u"s3"});
    st.s.options = c.options;
    st.s.stock = c.stock;
    std::vector<Record> rs = x.Insert(st.s);
    // The type record must be there once and the records of the other kinds not at all, so a
    // leftover from another type fails too.
    for (uint16_t id : {kRecBar, kRecLine, kRecPie, kRecArea, kRecScatter}) {
      size_t n = All(rs, id).size();
      EXPECT_EQ(n, id == c.type_id ? 1u : 0u) << std::hex << id;
      if (id == c.type_id && n == 1) { EXPECT_EQ(All(rs, id)[0]->body, c.type_body); }
    }
    EXPECT_EQ(All(rs, kRecChart3d).size(), c.chart3d);
    // Category and value ranges are counted together: an axis with a range record has one of
    // either kind. Pie and area charts are expected without them although they do have two axis
    // records.
    EXPECT_EQ(All(rs, kRecCatSerRange).size() + All(rs, kRecValueRange).size(), c.ranges);
    EXPECT_EQ(All(rs, kRecAxis).size(), 2u);
    EXPECT_EQ(All(rs, kRecTick).size(), 2u);
    EXPECT_EQ(All(rs, kRecChartLine).size(), c.chartlines);
    EXPECT_EQ(All(rs, kRecDropBar).size(), c.dropbars);
    ASSERT_EQ(All(rs, kRecChartFormat).size(), 1u);
    // Bit 0 of the flags at offset 16 makes the points vary in colour, which is wanted for the pie
    // alone.
    EXPECT_EQ(U16At(All(rs, kRecChartFormat)[0]->body, 16), c.chartformat_flags);
    // Series formats: every series for a plain chart; only the last (pattern 5, marker 6)
    // for high-low-close; none for open-high-low-close; stock charts end with the chart
    // group's default format (marker 0).
    std::vector<uint16_t> markers;
    for (const Record* r : All(rs, kRecMarkerFormat)) markers.push_back(U16At(r->body, 8));
    std::vector<uint16_t> expect = c.stock == 0   ? std::vector<uint16_t>{2, 2, 2}
                                   : c.stock == 1 ? std::vector<uint16_t>{6, 0}
                                                  : std::vector<uint16_t>{0};
    EXPECT_EQ(markers, expect);
    // BEGIN and END pair up.
    int depth = 0;
    for (const Record& r : rs) {
      if (r.id == kRecBegin) depth++;
      // The depth is compared before it is lowered, so an END without an open BEGIN fails where it
      // stands, even if the totals would come out even.
      if (r.id == kRecEnd) { EXPECT_GT(depth--, 0); }
    }
    EXPECT_EQ(depth, 0);
  }
}

TEST(XlsChartWrite, TitlesLongNamesAndCellsBehindTheCachedValues) {
  SmallXls x;
  // Longer than the 255 characters that the one-byte length of a SERIESTEXT record can express.
  std::u16string long_name(300, u'n');
  // A formula cell gives its result; a missing cell 0.
  calc_operand op{};
  formula f{};
  parse_report report{};
  ASSERT_EQ(formula_parse_text(u"2*21", nullptr, x.data, 20, 0, &report, &f), kOk);
  calc_value none{};
  // The formula goes in with an empty value, so the 42 expected below has to come from working out
  // 2*21.
  operand_init_formula(&op, &f, &none);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &op;
  ASSERT_EQ(biff_sheet_set_cell_value(x.data, 20, 0, &req, nullptr), kOk);
  // The range is U1:U2. U1 has the formula just written and U2 was not set, which gives the cached
  // values 42 and 0.
  Settings st(x.data, kChartLine, 0, 20, 1, 20, 1, {long_name}, u"The title");
  st.s.x_title = const_cast<wchar*>(u"Across");
  st.s.y_title = const_cast<wchar*>(u"");  // empty: no text block
  std::vector<Record> rs = x.Insert(st.s);
  auto texts = All(rs, kRecSeriesText);
  std::vector<std::string> shown;
  for (const Record* r : texts) shown.push_back(std::to_string(uint8_t(r->body[2])));
  // The lengths also show the order in the stream: 6 is "Across" and 9 is "The title", so the axis
  // title stands before the chart title.
  EXPECT_EQ(shown, (std::vector<std::string>{"255", "6", "9"}));  // the name cut, x title, title
  std::vector<uint16_t> objects;
  for (const Record* r : All(rs, kRecObjectLink)) objects.push_back(U16At(r->body, 0));
  // An OBJECTLINK says what its text belongs to: 3 is the category axis and 1 the chart. The empty
  // y title would have been a 2.
  EXPECT_EQ(objects, (std::vector<uint16_t>{3, 1}));
  std::vector<int> values;
  for (const Record* r : All(rs, kRecNumber)) values.push_back(int(NumberOf(*r)));
  EXPECT_EQ(values, (std::vector<int>{42, 0}));
  // The sheet takes the title's name.
  biff_sheet* made = *static_cast<biff_sheet**>(chunk_array_at(&x.b->sheets, x.b->sheets.count - 1));
  EXPECT_EQ(std::u16string(made->name), u"The title");
  // A second chart of the same title gets a name of its own; a title with a forbidden
  // character too.
  Settings again(x.data, kChartLine, 0, 20, 1, 20, 1, {u"s"}, u"The title");
  x.Insert(again.s);
  Settings bad(x.data, kChartLine, 0, 20, 1, 20, 1, {u"s"}, u"a/b");
  x.Insert(bad.s);
  std::vector<std::string> names;
  // Each insertion appended a sheet, so the last three are the charts of this test in order.
  for (uint32_t i = x.b->sheets.count - 3; i < x.b->sheets.count; ++i)
    names.push_back(Utf8((*static_cast<biff_sheet**>(chunk_array_at(&x.b->sheets, i)))->name));
  EXPECT_EQ(names, (std::vector<std::string>{"The title", "Chart1", "Chart2"}));
}

TEST(XlsChartWrite, AnInsertedChartSheetAndAnEditedStoredChartReadInXlrdAndLibreOffice) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  std::string source = (corpus / "44010-SingleChart.xls").string();
  TempDir dir;
  XlsFileSession o(dir.path(), source);
  ASSERT_EQ(o.open_rc, kOk);
  biff_book* b = o.Book();
  void* data = book_sheet_at(o.s->workbook, 0);
  // The file's line chart of C2:D10 (its chart sheet Graph2) becomes a column chart with
  // titles and three series of C2:E10.
  ASSERT_EQ(book_set_active_sheet(o.s->workbook, book_sheet_at(o.s->workbook, 1)), kOk);
  // Rows 1 to 9 and columns 2 to 4 are C2:E10, one column more than the stored chart has.
  Settings edit(data, kChartBar, 1, 2, 9, 4, 1, {u"Cee", u"Dee", u"Ee"}, u"Edited");
  edit.s.x_title = const_cast<wchar*>(u"Across");
  edit.s.y_title = const_cast<wchar*>(u"Up");
  // Index -1 means the chart that the active sheet itself is, which is why the chart sheet was
  // made active above.
  ASSERT_EQ(book_edit_chart(o.s->workbook, &edit.s, -1), kOk);
  // A new chart sheet after it.
  Settings st(data, kChartBar, 1, 2, 9, 3, 1, {u"First", u"Second"}, u"Inserted");
  st.s.y_title = const_cast<wchar*>(u"Amount");
  ASSERT_EQ(book_insert_chart_sheet(o.s->workbook, &st.s, nullptr), kOk);
  std::string copy = dir.File("charted.xls");
  ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(b)));
  std::string sheets = RunDataScript("xls_sheets.py", ShellQuote(copy));
  EXPECT_NE(sheets.find("boundsheet Inserted visibility 0 type 2 substream 0x20"), std::string::npos) << sheets;
  // The data sheet must still be read whole after the chart records near it have changed size.
  EXPECT_NE(sheets.find("sheet auto_1 visibility 0 rows 10 cols 10"), std::string::npos) << sheets;
  std::string read = RunDataScript("lo_xlsx_charts.py", ShellQuote(copy) + " " + ShellQuote(dir.path()));
  // The two stored series are expected to keep their names as links to C1 and D1, although the
  // request carries texts for them; the added third series and those of the new sheet have their
  // names as text. An absent title leaves its place empty, as in "Inserted||Amount".
  std::string expect =
      "sheet Graph2\n"
      "chart barChart Edited|Across|Up\n"
      "series auto_1!$C$2:$C$10\t-\t=auto_1!$C$1\n"
      "series auto_1!$D$2:$D$10\t-\t=auto_1!$D$1\n"
      "series auto_1!$E$2:$E$10\t-\t=\"Ee\"\n"
      "sheet Inserted\n"
      "chart barChart Inserted||Amount\n"
      "series auto_1!$C$2:$C$10\t-\t=\"First\"\n"
      "series auto_1!$D$2:$D$10\t-\t=\"Second\"\n";
  EXPECT_NE(read.find(expect), std::string::npos) << read;
}

// The records of the last sheet's chart substream.
std::vector<Record> LastChart(SmallXls& x) {
  // The offset is taken from the sheet at each call, since an edit can change the length of what
  // is stored before or in the substream.
  biff_sheet* made = *static_cast<biff_sheet**>(chunk_array_at(&x.b->sheets, x.b->sheets.count - 1));
  return Substream(x.b, made->bof_offset);
}

// Comparing the ids alone shows whether an edit kept the structure of the chart while the bodies
// were free to change.
std::vector<uint16_t> Ids(const std::vector<Record>& rs) {
  std::vector<uint16_t> out;
  for (const Record& r : rs) out.push_back(r.id);
  return out;
}

// BEGIN and END pair up, and the chart reads back.
void ExpectWhole(SmallXls& x, const std::vector<Record>& rs) {
  int depth = 0;
  for (const Record& r : rs) {
    if (r.id == kRecBegin) depth++;
    if (r.id == kRecEnd) { EXPECT_GT(depth--, 0); }
  }
  EXPECT_EQ(depth, 0);
  biff_sheet* made = *static_cast<biff_sheet**>(chunk_array_at(&x.b->sheets, x.b->sheets.count - 1));
  chart c{};
  // Balanced blocks do not prove that the contents make sense, so the chart is also loaded by the
  // engine and its contents are released again.
  EXPECT_EQ(biff_sheet_load_chart(made, -1, &c), kOk);
  chart_free_contents(&c);
}

// An allocator that refuses its nth request and serves the others.
struct RefusingAllocator {
  host_allocator inner{};
  // Requests are counted from 1, so refuse at 0 matches none: the same type first counts the
  // requests of a full write and later refuses a chosen one.
  uint32_t calls = 0, refuse = 0;
  static RefusingAllocator* Of(void* c) { return static_cast<RefusingAllocator*>(c); }
  static void* Alloc(void* c, size_t n) {
    auto* a = Of(c);
    // New blocks and resizes share one count. A refusal does not reach the inner allocator, so in
    // a refused resize the old block is untouched.
    return ++a->calls == a->refuse ? nullptr : a->inner.alloc(a->inner.context, n);
  }
  static void Free(void* c, void* p) { Of(c)->inner.free(Of(c)->inner.context, p); }
  static void* Realloc(void* c, void* p, size_t n) {
    auto* a = Of(c);
    return ++a->calls == a->refuse ? nullptr : a->inner.realloc(a->inner.context, p, n);
  }
  // The port carries the address of this object as its context, so the object must stay where it
  // is while a stream uses the port.
  host_allocator Port() { return {Alloc, Free, Realloc, inner.free_memory, this}; }
};

TEST(XlsChartWrite, AChartThatCannotBeWrittenWholeLeavesTheSubstreamAsItWas) {
  SmallXls x;
  for (uint32_t r = 0; r < 4; ++r) x.Set(6, r, double(r));
  Settings st(x.data, kChartLine, 0, 6, 3, 7, 1, {u"one", u"two"}, u"Title");
  biff_stream* s = nullptr;
  // The smallest chart substream: a BOF record with 16 bytes of body and type 0x20, then an EOF
  // record with no body, 24 bytes together. The chart's records go between the two.
  const uint8_t empty_substream[] = {0x09, 0x08, 0x10, 0x00, 0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0,
                                     0,    0,    0,    0,    0,    0,    0,    0,    0x0A, 0x00, 0x00, 0x00};
  auto open = [&](biff_stream** out) {
    ASSERT_EQ(biff_stream_create_empty(&x.b->host, out), kOk);
    uint32_t at = 0;
    ASSERT_EQ(biff_write_bytes(biff_stream_extent(*out), empty_substream, sizeof empty_substream, &at), kOk);
  };
  open(&s);
  xstream* xs = biff_stream_extent(s);
  // Reads the whole stream, so a single byte left behind by a failed write shows in the
  // comparison.
  auto bytes = [&] {
    std::string out(s->size(s->context), '\0');
    code_t err = kOk;
    s->read(s->context, out.data(), uint32_t(out.size()), 0, &err);
    return out;
  };
  const std::string before = bytes();
  // Stands in for the receiver of notices about moved stream contents and counts them.
  struct Shifts {
    int calls = 0;
    static code_t Note(void* c, uint32_t, int32_t) {
      static_cast<Shifts*>(c)->calls++;
      return kOk;
    }
  };
  RefusingAllocator refusing;
  refusing.inner = xs->allocator;
  std::vector<uint8_t> buffer(kBiffRecordBuffer);
  // The allocations of the whole write, counted on a stream of its own.
  biff_stream* counted = nullptr;
  open(&counted);
  xstream* xc = biff_stream_extent(counted);
  xc->allocator = refusing.Port();
  // refuse is still 0 here, so this run is served in full and calls ends as the number of requests
  // one write needs.
  ASSERT_EQ(biff_write_chart(x.b, counted, &st.s, buffer.data(), 1, nullptr, nullptr, 0), kOk);
  // The blocks came from the inner allocator, so it can take over again before the stream is
  // closed.
  xc->allocator = refusing.inner;
  biff_stream_close(&counted);
  const uint32_t total = refusing.calls;
  // More than three requests make 1, total / 2 and total three different numbers: with 4 they are
  // 1, 2 and 4.
  ASSERT_GT(total, 3u);
  // Refused at the first, a middle and the last allocation of the chart's records.
  for (uint32_t refuse : {1u, total / 2, total}) {
    SCOPED_TRACE(refuse);
    // Counting starts again for each attempt, so that refuse means a request of this write.
    refusing.calls = 0;
    refusing.refuse = refuse;
    xs->allocator = refusing.Port();
    Shifts shifts;
    code_t rc = biff_write_chart(x.b, s, &st.s, buffer.data(), 1, Shifts::Note, &shifts, 0);
    xs->allocator = refusing.inner;
    // The attempts share one stream, and memory it has kept could lower the number of requests.
    // The refusal would then not have happened, and the attempt must not pass as if it had.
    if (refusing.calls < refuse) {
      ADD_FAILURE() << "the write needs fewer than " << refuse << " allocations";
      continue;
    }
    EXPECT_EQ(rc, kErrMemory);
    // A notice for bytes that were not inserted would make its receiver move offsets that are
    // still right.
    EXPECT_EQ(shifts.calls, 0);
    EXPECT_EQ(bytes(), before);
  }
  // Served in full, the same write goes in and is reported once.
  Shifts shifts;
  // Runs on the stream that went through the three refusals, which shows that they left it usable
  // and not just unchanged.
  ASSERT_EQ(biff_write_chart(x.b, s, &st.s, buffer.data(), 1, Shifts::Note, &shifts, 0), kOk);
  EXPECT_EQ(shifts.calls, 1);
  EXPECT_GT(bytes().size(), before.size());
  biff_stream_close(&s);
}

TEST(XlsChartEdit, TypeOptionsAndStockStyleAreAppliedToTheStoredRecords) {
  SmallXls x;
  Settings st(x.data, kChartBar, 0, 0, 4, 1, 1, {u"a", u"b"});
  st.s.options = kChartOptStacked;
  std::vector<Record> before = x.Insert(st.s);
  // Unstacked without a type change: only the BAR flags and overlap.
  st.s.options = 0;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  std::vector<Record> rs = LastChart(x);
  // The same ids in the same order mean that the BAR record was rewritten and no record was added
  // or dropped.
  EXPECT_EQ(Ids(rs), Ids(before));
  EXPECT_EQ(All(rs, kRecBar)[0]->body, std::string("\x00\x00\x32\x00\x00\x00", 6));
  // A column chart becomes a pie: PIE for BAR, the axes go, CHARTFORMAT varies colours, the
  // axis parent stays.
  st.s.type = kChartPie;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_TRUE(All(rs, kRecBar).empty());
  EXPECT_EQ(All(rs, kRecPie).size(), 1u);
  EXPECT_TRUE(All(rs, kRecAxis).empty());
  EXPECT_TRUE(All(rs, kRecTick).empty());
  EXPECT_EQ(All(rs, kRecAxesUsed).size(), 1u);
  EXPECT_EQ(All(rs, kRecAxisParent).size(), 1u);
  EXPECT_EQ(U16At(All(rs, kRecChartFormat)[0]->body, 16) & 1, 1);
  ExpectWhole(x, rs);
  // The pie without axes becomes a line chart: the full axis group is put back.
  st.s.type = kChartLine;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_EQ(All(rs, kRecLine).size(), 1u);
  EXPECT_TRUE(All(rs, kRecPie).empty());
  EXPECT_EQ(All(rs, kRecAxis).size(), 2u);
  // One AXESUSED and one AXISPARENT: the axes return into the parent that the pie kept, not into a
  // second one.
  EXPECT_EQ(All(rs, kRecAxesUsed).size(), 1u);
  EXPECT_EQ(All(rs, kRecAxisParent).size(), 1u);
  EXPECT_EQ(U16At(All(rs, kRecChartFormat)[0]->body, 16) & 1, 0);
  ExpectWhole(x, rs);
  // 3-D on: CHART3D right after LINE; off again: only it goes.
  st.s.options = kChartOpt3d;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  rs = LastChart(x);
  std::vector<uint16_t> ids = Ids(rs);
  auto line = std::find(ids.begin(), ids.end(), kRecLine);
  ASSERT_NE(line, ids.end());
  // The next element exists because the substream ends with EOF, so LINE cannot be the last id.
  EXPECT_EQ(*(line + 1), kRecChart3d);
  std::vector<uint16_t> with3d = ids;
  st.s.options = 0;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  ids = Ids(LastChart(x));
  with3d.erase(std::find(with3d.begin(), with3d.end(), kRecChart3d));
  // Taking the one CHART3D out of the earlier list and comparing the rest shows that switching 3-D
  // off moved or removed nothing else.
  EXPECT_EQ(ids, with3d);
}

TEST(XlsChartEdit, StockStylesDropTheirBarsAndLines) {
  SmallXls x;
  Settings st(x.data, kChartLine, 0, 0, 4, 3, 1, {u"o", u"h", u"l", u"c"});
  // Style 2 starts with drop bars and a high-low line. Style 1 needs the line alone and style 0
  // neither, so the two edits below take them away one after the other.
  st.s.stock = 2;
  x.Insert(st.s);
  st.s.stock = 1;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  std::vector<Record> rs = LastChart(x);
  EXPECT_TRUE(All(rs, kRecDropBar).empty());
  EXPECT_EQ(All(rs, kRecChartLine).size(), 1u);
  st.s.stock = 0;
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_TRUE(All(rs, kRecChartLine).empty());
  ExpectWhole(x, rs);
}

TEST(XlsChartEdit, TitlesNamesAndSourceAreRewrittenInPlace) {
  SmallXls x;
  // AE1:AG4 get the column in the tens and the row in the units, for example 21 in AG2.
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 3; ++c) x.Set(30 + c, r, double(10 * c + r));
  Settings st(x.data, kChartBar, 0, 30, 3, 31, 1, {u"one", u"two"});
  x.Insert(st.s);
  // Titles where there were none: the chart title, a value-axis title; names renamed.
  Settings edit(x.data, kChartBar, 0, 30, 3, 31, 1, {u"uno", u"dos"}, u"Titled");
  edit.s.y_title = const_cast<wchar*>(u"Values");
  ASSERT_EQ(biff_book_edit_chart(x.b, &edit.s, -1), kOk);
  std::vector<Record> rs = LastChart(x);
  std::vector<std::string> texts = SeriesTexts(rs);
  // Series names come first, then the axis title, then the chart title; the object numbers 2 and 1
  // below follow the same order.
  EXPECT_EQ(texts, (std::vector<std::string>{"uno", "dos", "Values", "Titled"}));
  std::vector<uint16_t> objects;
  for (const Record* r : All(rs, kRecObjectLink)) objects.push_back(U16At(r->body, 0));
  EXPECT_EQ(objects, (std::vector<uint16_t>{2, 1}));
  // A stored title is replaced, not added again.
  edit.title = u"Retitled";
  // Assigning the string can move its characters, so the pointer in the settings has to be set
  // again before it is used.
  edit.s.title = edit.title.data();
  ASSERT_EQ(biff_book_edit_chart(x.b, &edit.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_EQ(All(rs, kRecObjectLink).size(), 2u);
  EXPECT_EQ(All(rs, kRecText).size(), 5u);  // two default texts, the legend's and the two titles
  ExpectWhole(x, rs);
  // A wider source: three series, their links and cached values follow.
  Settings wider(x.data, kChartBar, 0, 30, 3, 32, 1, {u"uno", u"dos", u"tres"}, u"Retitled");
  ASSERT_EQ(biff_book_edit_chart(x.b, &wider.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_EQ(All(rs, kRecSeries).size(), 3u);
  std::vector<std::string> values;
  for (const std::string& l : Links(x.b, x.data, rs))
    if (l.rfind("link 1 type 2", 0) == 0) values.push_back(l.substr(14));
  EXPECT_EQ(values, (std::vector<std::string>{A1(x.data, "$AE$1:$AE$4"), A1(x.data, "$AF$1:$AF$4"),
                                              A1(x.data, "$AG$1:$AG$4")}));
  std::vector<int> cached;
  for (const Record* r : All(rs, kRecNumber)) cached.push_back(int(NumberOf(*r)));
  // The cache runs point by point over the series: 0, 10, 20 is the first row of AE, AF and AG.
  // Had the third series been added without rebuilding the cache, the 20s would be missing.
  EXPECT_EQ(cached, (std::vector<int>{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}));
  ExpectWhole(x, rs);
  // And narrower again: the third series block goes.
  ASSERT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kOk);
  rs = LastChart(x);
  EXPECT_EQ(All(rs, kRecSeries).size(), 2u);
  ExpectWhole(x, rs);
  // Refusals: no chart of that index, a worksheet has no chart of its own.
  EXPECT_EQ(biff_book_edit_chart(x.b, &st.s, 0), kErrUnknown);
  ASSERT_EQ(biff_book_set_active_sheet(x.b, x.data), kOk);
  EXPECT_EQ(biff_book_edit_chart(x.b, &st.s, -1), kErrUnknown);
}

TEST(XlsChartWrite, ChartSheetsAndSheetsInsertedAndEditedThroughTheJournalReplayAfterReopening) {
  TempDir dir;
  std::string file = dir.File("small.xls");
  // Both sessions open this copy by the same path and directory, so the second finds what the
  // first has recorded.
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls", file);
  std::vector<std::string> names;
  {
    // The block closes the first session before the second opens the file.
    XlsFileSession a(dir.path(), file);
    ASSERT_EQ(a.open_rc, kOk);
    void* data = book_sheet_at(a.s->workbook, 0);
    const wchar* series[] = {u"one", u"two"};
    ASSERT_EQ(cmd_insert_chart(a.s, 2, data, 0, 0, 4, 1, u"Journalled", nullptr, nullptr, 0, series, 2, nullptr),
              kOk);
    biff_sheet* chart_sheet = static_cast<biff_sheet*>(book_active_sheet(a.s->workbook));
    EXPECT_EQ(chart_sheet->type, 2);
    // The edit goes to the chart just inserted, which is the active sheet; it has to come before
    // the next insertion.
    ASSERT_EQ(cmd_edit_chart(a.s, 2, -1, data, 0, 0, 4, 1, u"Renamed", nullptr, u"Up", 0, series, 2), kOk);
    ASSERT_EQ(cmd_insert_sheet(a.s, 0, nullptr), kOk);
    for (uint32_t i = 0; i < book_sheet_count(a.s->workbook); ++i)
      names.push_back(Utf8(static_cast<biff_sheet*>(book_sheet_at(a.s->workbook, i))->name));
  }
  // Opened again: the journal inserts and edits them into the stored workbook once more.
  XlsFileSession b(dir.path(), file);
  ASSERT_EQ(b.open_rc, kOk);
  std::vector<std::string> replayed;
  for (uint32_t i = 0; i < book_sheet_count(b.s->workbook); ++i)
    replayed.push_back(Utf8(static_cast<biff_sheet*>(book_sheet_at(b.s->workbook, i))->name));
  // The names are compared in order, so a sheet replayed at another position or under another
  // generated name fails.
  EXPECT_EQ(replayed, names);
  // The chart sheet is still last, so the worksheet added after it went in before it. Its offset
  // is right only if replaying that insertion kept it up to date.
  biff_sheet* chart_sheet = static_cast<biff_sheet*>(book_sheet_at(b.s->workbook, uint32_t(names.size() - 1)));
  ASSERT_EQ(chart_sheet->type, 2);
  std::vector<Record> rs = Substream(b.Book(), chart_sheet->bof_offset);
  std::vector<std::string> texts = SeriesTexts(rs);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "Up", "Renamed"}));
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// New chart sheets of every kind, stored charts edited back and forth in place, and a cell edit
// under a chart: xlrd opens the saved file, and LibreOffice reads each chart's type, options,
// titles and series ranges as asked, its cached values those of the cells.
TEST(XlsChartWrite, ChartsOfEveryKindAndEditsBackAndForthReadInXlrdAndLibreOffice) {
  if (!std::filesystem::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice is not installed (tools/setup)";
  SmallXls x;
  // G1:J6: four columns of six numbers.
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t c = 0; c < 4; ++c) x.Set(6 + c, r, double(10 * (c + 1) + r));
  // last_col sets the width of the range from column G, index 6: 7 takes G and H, 8 three columns
  // and 9 four. The stock styles get the three or four columns that their names call for.
  const struct {
    const char* title;
    uint32_t type;
    uint8_t options;
    uint8_t stock;
    int last_col;
  } kinds[] = {
      {"Columns", kChartBar, 0, 0, 7},
      {"Stacked bars", kChartBar, kChartOptStacked | kChartOptHorizontal, 0, 7},
      {"Percent columns", kChartBar, kChartOptStacked | kChartOptPercent, 0, 7},
      {"Columns 3-D", kChartBar, kChartOpt3d, 0, 7},
      {"Pie", kChartPie, 0, 0, 6},
      {"Pie 3-D", kChartPie, kChartOpt3d, 0, 6},
      {"Lines", kChartLine, 0, 0, 7},
      {"Stacked lines", kChartLine, kChartOptStacked, 0, 7},
      {"Scatter", kChartScatter, 0, 0, 7},
      {"Areas", kChartArea, 0, 0, 7},
      {"Stacked areas", kChartArea, kChartOptStacked, 0, 7},
      {"High low close", kChartLine, 0, 1, 8},
      {"Open high low close", kChartLine, 0, 2, 9},
  };
  std::vector<std::unique_ptr<Settings>> made;
  for (const auto& k : kinds) {
    std::u16string title;
    for (const char* p = k.title; *p; ++p) title += char16_t(*p);
    // Held by pointer so that growth of the vector does not move the settings, whose pointers lead
    // into their own strings.
    made.push_back(std::make_unique<Settings>(x.data, k.type, 0, 6, 5, k.last_col, 1,
                                              std::vector<std::u16string>{u"A", u"B", u"C", u"D"}, title));
    made.back()->s.options = k.options;
    made.back()->s.stock = k.stock;
    // The number of names decides the number of series. Scatter gets two names for G and H, yet G
    // becomes the x values, so its two series are H and I.
    made.back()->s.name_count = uint16_t(k.last_col - 6 + 1);
    x.Insert(made.back()->s);
  }
  // The charts were appended in the order of the table, so kind i is at first_chart + i: 3 is
  // "Columns 3-D", 4 "Pie" and 6 "Lines".
  const uint32_t first_chart = x.b->sheets.count - uint32_t(std::size(kinds));
  void* book = x.o.s->workbook;
  auto edit = [&](uint32_t kind_index, Settings& st) {
    ASSERT_EQ(book_set_active_sheet(book, book_sheet_at(book, first_chart + kind_index)), kOk);
    ASSERT_EQ(book_edit_chart(book, &st.s, -1), kOk);
  };
  // The pie goes to columns, lines and back to columns, with a new range, names and titles.
  for (uint32_t type : {kChartBar, kChartLine, kChartBar}) {
    // Rows 0 to 4 here, one fewer than at insertion, so the final ranges of this chart end at row
    // 5.
    Settings st(x.data, type, 0, 6, 4, 8, 1, {u"Gee", u"Aitch", u"Eye"}, u"Pie no more");
    st.s.x_title = const_cast<wchar*>(u"Across");
    st.s.y_title = const_cast<wchar*>(u"Up");
    edit(4, st);
  }
  // The 3-D columns go flat as lines, 3-D again, flat columns, and 3-D once more.
  for (uint8_t options : {uint8_t(0), uint8_t(kChartOpt3d), uint8_t(0), uint8_t(kChartOpt3d)}) {
    // Both the type and the 3-D option change at each step, and the last one leaves a 3-D column
    // chart.
    Settings st(x.data, options == 0 ? kChartLine : kChartBar, 0, 6, 5, 7, 1, {u"A", u"B"}, u"Flat and back");
    st.s.options = options;
    edit(3, st);
  }
  // The lines become high-low-close, then open-high-low-close, then plain lines again.
  for (uint8_t stock : {uint8_t(1), uint8_t(2), uint8_t(0)}) {
    // Four columns and four names throughout; the stock style is the one thing that changes
    // between the steps.
    Settings st(x.data, kChartLine, 0, 6, 5, 9, 1, {u"O", u"H", u"L", u"C"}, u"Stock and back");
    st.s.stock = stock;
    edit(6, st);
  }
  // A cell under the charts changes: the charts show it.
  x.Set(6, 0, 99);
  {
    chart c{};
    uint8_t owns = 0;
    biff_sheet* columns = *static_cast<biff_sheet**>(chunk_array_at(&x.b->sheets, first_chart));
    ASSERT_EQ(sheet_load_chart(columns, &c, &owns, -1), kOk);
    // G1 held 10 when the charts were inserted. The series are updated from the cells before the
    // value is read, so 99 must come from the changed cell.
    ASSERT_EQ(chart_update_series(columns, &c), kOk);
    chart_value_list* values =
        chart_series_find_values(static_cast<chart_series*>(chunk_array_at(&c.series, 0)), kChartValues);
    ASSERT_NE(values, nullptr);
    EXPECT_DOUBLE_EQ(chart_values_number_at(values, 0), 99);
    chart_free_contents(&c);
  }
  // The cell change has to be put into the stored stream before the copy is made from it.
  ASSERT_EQ(SaveAllCells(x.b), kOk);
  std::string copy = x.dir.File("kinds.xls");
  ASSERT_TRUE(WriteWorkbookCopy(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls", copy,
                                StoredStream(x.b)));
  std::string sheets = RunDataScript("xls_sheets.py", ShellQuote(copy));
  EXPECT_EQ(sheets.find("failed:"), std::string::npos) << sheets;
  EXPECT_NE(sheets.find("boundsheet Columns visibility 0 type 2 substream 0x20"), std::string::npos) << sheets;
  std::string read = RunDataScript("lo_xlsx_charts.py", ShellQuote(copy) + " " + ShellQuote(x.dir.path()) + " --options");
  // Row 5 of the sheet is hidden: LibreOffice plots visible cells only, as the chart sheets ask.
  const char* expect = R"(sheet Figures
sheet Second
sheet Columns
chart barChart clustered col Columns||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet Stacked bars
chart barChart stacked bar Stacked bars||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet Percent columns
chart barChart percentStacked col Percent columns||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet Columns 3-D
chart bar3DChart standard col Flat and back||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet Pie
chart barChart clustered col Pie no more|Across|Up
series Figures!$G$1:$G$5	-	="Gee"	99,11,12,13
series Figures!$H$1:$H$5	-	="Aitch"	20,21,22,23
series Figures!$I$1:$I$5	-	="Eye"	30,31,32,33
sheet Pie 3-D
chart pie3DChart - - Pie 3-D||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
sheet Lines
chart lineChart standard - Stock and back||
series Figures!$G$1:$G$6	-	="O"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="H"	20,21,22,23,25
series Figures!$I$1:$I$6	-	="L"	30,31,32,33,35
series Figures!$J$1:$J$6	-	="C"	40,41,42,43,45
sheet Stacked lines
chart lineChart stacked - Stacked lines||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet Scatter
chart scatterChart - - Scatter||
series Figures!$H$1:$H$6	Figures!$G$1:$G$6	="A"	20,21,22,23,25
series Figures!$I$1:$I$6	Figures!$G$1:$G$6	="B"	30,31,32,33,35
sheet Areas
chart areaChart standard - Areas||
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
sheet Stacked areas
chart areaChart stacked - Stacked areas||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
sheet High low close
chart stockChart - - High low close||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
series Figures!$I$1:$I$6	-	="C"	30,31,32,33,35
sheet Open high low close
chart stockChart - - Open high low close||
series Figures!$G$1:$G$6	-	="A"	99,11,12,13,15
series Figures!$H$1:$H$6	-	="B"	20,21,22,23,25
series Figures!$I$1:$I$6	-	="C"	30,31,32,33,35
series Figures!$J$1:$J$6	-	="D"	40,41,42,43,45
)";
  // The whole listing is compared, so an extra sheet or series fails as well as a missing one. The
  // hidden row accounts for the gap between 13 and 15, and the edited charts appear in their last
  // state. The plain area chart is expected with its series in reverse order, H before G, while
  // the stacked one keeps the order of the columns.
  EXPECT_EQ(read, expect);
}

}  // namespace
}  // namespace sheet_test
