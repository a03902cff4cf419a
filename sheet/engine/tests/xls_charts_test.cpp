// Charts of corpus .xls files read from their chart substreams: type, titles, series names and
// links, against openpyxl's reading of LibreOffice's .xlsx conversion (tests/data/xls_charts.txt,
// made by make_xls_charts.py beside it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/chart_words.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

std::string Link(void* sheet, const chart_series& s, uint32_t k) {
  if (!s.present[k]) return "-";
  wchar* text = nullptr;
  std::string out = "?";
  if (formula_to_text(sheet, 0, 0, &s.formulas[k], &text, nullptr) == kOk) out = Utf8(text).substr(1);
  std::free(text);
  return out;
}

std::string Bare(std::string t) {
  t.erase(std::remove(t.begin(), t.end(), '\''), t.end());
  return t;
}

// One chart in the oracle's words, its series sorted (LibreOffice writes them in plot order).
// An untitled chart of one named series takes that name, as LibreOffice titles it. Empty when
// every link is lost (#REF!): LibreOffice drops such charts.
std::string Describe(void* sheet, uint32_t index, const chart& c) {
  std::vector<std::string> series;
  bool any = c.series.count == 0;
  for (uint32_t i = 0; i < c.series.count; ++i) {
    const chart_series* s = static_cast<const chart_series*>(chunk_array_at(&c.series, i));
    std::string name = s->present[kChartName] ? "=" + Link(sheet, *s, kChartName)
                       : s->name != nullptr ? Utf8(s->name) : "-";
    std::string values = Bare(Link(sheet, *s, kChartValues));
    if (values != "#REF!") any = true;
    series.push_back("series " + Bare(name) + "\t" + values + "\t" + Bare(Link(sheet, *s, kChartCategories)) + "\n");
  }
  if (!any) return "";
  std::sort(series.begin(), series.end());
  std::string title = c.title.text != nullptr ? Utf8(c.title.text) : "";
  if (title.empty() && c.series.count == 1) {
    const chart_series* s = static_cast<const chart_series*>(chunk_array_at(&c.series, 0));
    if (!s->present[kChartName] && s->name != nullptr) title = Utf8(s->name);
  }
  std::string out = "chart " + std::to_string(index) + " " + title + "\n";
  for (auto& x : series) out += x;
  return out;
}

// The oracle's chart with its literal series names unquoted (="text" is the text) and its series
// sorted.
std::string Oracle(const std::string& chart) {
  std::istringstream in(chart);
  std::string head, line;
  std::getline(in, head);
  std::vector<std::string> series;
  while (std::getline(in, line)) {
    if (line.rfind("series =\"", 0) == 0) {
      size_t end = line.find("\"\t");
      if (end != std::string::npos) line = "series " + line.substr(9, end - 9) + line.substr(end + 1);
    }
    series.push_back(line + "\n");
  }
  std::sort(series.begin(), series.end());
  std::string out = head + "\n";
  for (auto& x : series) out += x;
  return out;
}

// Each chart of the book (the charts of worksheets and chart sheets, in sheet order), with the
// sheet's place among the worksheets and chart sheets, as openpyxl numbers them.
template <typename F>
void EachChart(XlsGlobals& g, const std::string& name, F&& visit) {
  uint32_t listed = 0;
  for (uint32_t i = 0; i < g.book->sheets.count; ++i) {
    biff_sheet* s = static_cast<biff_sheet*>(g.Sheet(i));
    if (s->type > 2) continue;
    uint32_t index = listed++;
    int32_t first = s->type == 2 ? -1 : 0;
    int32_t last = s->type == 2 ? -1 : int32_t(s->charts.count) - 1;
    for (int32_t k = first; k <= last; ++k) {
      chart c{};
      uint8_t flag = 0;
      code_t rc = sheet_load_chart(s, &c, &flag, k);
      EXPECT_EQ(rc, kOk) << name << " sheet " << i << " chart " << k;
      if (rc == kOk) visit(s, index, c);
      chart_free_contents(&c);
    }
  }
}

// Books whose charts LibreOffice converts otherwise, and how.
const std::map<std::string, const char*> kConvertedOtherwise = {
    {"49581.xls", "a series without category link gets the first series' categories"},
    {"50939.xls", "the category links are dropped"},
    {"angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls",
     "the series records of error bars become error bars, not series"},
    {"ex42570-20305.xls", "a series whose links are lost (#REF! here) is written empty"},
    {"external_name.xls", "series with lost links (#REF! here) are written empty or dropped, a title dropped"},
};

TEST(XlsCharts, ChartsReadAsOpenpyxlReadsLibreOfficesConversion) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_charts.txt");
  std::map<std::string, std::vector<std::string>> oracle;  // file -> charts, each its lines
  std::string line, file;
  while (std::getline(in, line)) {
    if (line.rfind("file ", 0) == 0) {
      file = line.substr(5);
    } else if (line.rfind("chart ", 0) == 0) {
      oracle[file].push_back(Unescape(line) + "\n");
    } else if (!oracle[file].empty()) {
      std::string l = Unescape(line);
      oracle[file].back() += Bare(l) + "\n";
    }
  }
  ASSERT_GT(oracle.size(), 10u);
  int charts = 0;
  for (auto& [name, expected] : oracle) {
    XlsGlobals g((dir / name).string(), nullptr, true);
    ASSERT_EQ(g.rc, kOk) << name;
    std::vector<std::string> ours;
    EachChart(g, name, [&](biff_sheet* s, uint32_t index, chart& c) {
      std::string d = Describe(s, index, c);
      if (!d.empty()) ours.push_back(d);
      charts++;
    });
    std::sort(ours.begin(), ours.end());
    for (auto& x : expected) x = Oracle(x);
    std::sort(expected.begin(), expected.end());
    std::ostringstream a, b;
    for (auto& x : ours) a << x;
    for (auto& x : expected) b << x;
    if (kConvertedOtherwise.count(name) != 0) {
      EXPECT_NE(a.str(), b.str()) << name << " now reads as LibreOffice converts it";
      EXPECT_EQ(ours.size() != 0, expected.size() != 0) << name;
      continue;
    }
    EXPECT_EQ(a.str(), b.str()) << name;
  }
  EXPECT_GT(charts, 20);
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// The chart list of a sheet names each chart by its title, or "Chart n" by its place.
TEST(XlsCharts, ChartNamesAreTitlesOrTheirPlace) {
  std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / "WithThreeCharts.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not here";
  XlsGlobals g(path.string(), nullptr, true);
  ASSERT_EQ(g.rc, kOk);
  std::string names;
  for (uint32_t i = 0; i < g.book->sheets.count; ++i) {
    void* s = g.Sheet(i);
    chunk_array list{};
    ASSERT_EQ(sheet_chart_names(g.book, s, &list), kOk);
    names += Utf8(sheet_name(s)) + ":";
    for (uint32_t k = 0; k < list.count; ++k) {
      wchar* t = *static_cast<wchar**>(chunk_array_at(&list, k));
      names += " [" + Utf8(t) + "]";
      std::free(t);
    }
    names += "\n";
    chunk_array_free(&list);
    uint32_t type = 99;
    if (static_cast<biff_sheet*>(s)->charts.count != 0) {
      EXPECT_EQ(sheet_chart_type(s, 0, &type), kOk);
      EXPECT_LE(type, 4u);
    }
    EXPECT_EQ(sheet_chart_type(s, int32_t(static_cast<biff_sheet*>(s)->charts.count), &type), kErrUnknown);
  }
  EXPECT_EQ(names, "Sheet1:\nSheet2: [Chart 1] [Pie Chart Title Thingy]\nSheet3: [Sheet 3 Chart with Title]\n");
}

}  // namespace
}  // namespace sheet_test

#include "sheet/formats/biff_chart_read.h"
#include "sheet/formats/biff_stream.h"

namespace sheet_test {
namespace {

// A chart substream built record by record.
struct ChartStream {
  std::vector<uint8_t> bytes;
  void Record(uint16_t id, std::vector<uint8_t> body) {
    bytes.push_back(uint8_t(id));
    bytes.push_back(uint8_t(id >> 8));
    bytes.push_back(uint8_t(body.size()));
    bytes.push_back(uint8_t(body.size() >> 8));
    bytes.insert(bytes.end(), body.begin(), body.end());
  }
  // A stream of the records written so far (null when it cannot be made).
  biff_stream* Stream(const engine_env* env) const {
    biff_stream* s = nullptr;
    if (biff_stream_create_empty(env, &s) != kOk) return nullptr;
    code_t err = kOk;
    if (xstream_insert(biff_stream_extent(s), bytes.data(), uint32_t(bytes.size()), 0, &err) != bytes.size())
      biff_stream_close(&s);
    return s;
  }
  void Text(uint16_t link, const std::string& text) {
    Record(0x1025, std::vector<uint8_t>(32, 0));
    std::vector<uint8_t> st = {0, 0, uint8_t(text.size()), 0};
    st.insert(st.end(), text.begin(), text.end());
    Record(0x100D, st);
    Record(0x1027, {uint8_t(link), 0, 0, 0, 0, 0});
  }
};

TEST(XlsCharts, SubstreamReaderFillsTypeTitlesAndSeries) {
  XlsGlobals g(1u);
  ASSERT_EQ(g.rc, kOk);
  ChartStream c;
  c.Record(0x0809, {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  c.Record(0x1002, std::vector<uint8_t>(16, 0));
  c.Record(0x1033, {});
  c.Text(1, "Sales");     // the chart title
  c.Text(3, "Quarters");  // a category-axis title, but there is no category axis: dropped
  c.Record(0x101D, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // value axis
  c.Record(0x1033, {});
  c.Record(0x1034, {});
  c.Text(2, "Euro");  // the value-axis title
  c.Record(0x1003, std::vector<uint8_t>(12, 0));
  c.Record(0x1033, {});
  c.Record(0x1051, {0, 1, 0, 0, 0, 0, 0, 0});                                   // name: literal
  c.Record(0x100D, {0, 0, 4, 0, 'N', 'o', 'r', 'd'});
  c.Record(0x1051, {1, 2, 0, 0, 0, 0, 7, 0, 0x3A, 0, 0, 1, 0, 2, 0});  // values: ref3d, no entry
  c.Record(0x1034, {});
  c.Record(0x1014, std::vector<uint8_t>(20, 0));
  c.Record(0x1033, {});
  c.Record(0x1017, {0, 0, 150, 0, 3, 0});  // BAR, horizontal and stacked
  c.Record(0x1034, {});
  c.Record(0x1034, {});
  c.Record(0x000A, {});
  biff_stream* s = c.Stream(&g.book->host);
  ASSERT_NE(s, nullptr);
  chart out{};
  chart_init(&out, &g.book->host);
  ASSERT_EQ(biff_read_chart(static_cast<biff_sheet*>(g.Sheet(0)), &g.book->host, s, 0, &out), kOk);
  EXPECT_EQ(out.type, 1u);
  EXPECT_EQ(Utf8(out.title.text), "Sales");
  EXPECT_EQ(chart_find_axis(&out, 0), nullptr);
  ASSERT_NE(chart_find_axis(&out, 1), nullptr);
  EXPECT_EQ(Utf8(chart_find_axis(&out, 1)->title.text), "Euro");
  ASSERT_EQ(out.series.count, 1u);
  const chart_series* series = static_cast<const chart_series*>(chunk_array_at(&out.series, 0));
  EXPECT_EQ(Utf8(series->name), "Nord");
  EXPECT_FALSE(series->present[kChartName]);
  // The values link names an external sheet the book does not have: kept, as a lost reference.
  ASSERT_TRUE(series->present[kChartValues]);
  EXPECT_EQ(Link(g.Sheet(0), *series, kChartValues), "#REF!");
  // CHARTFORMAT without vary colours; BAR flags 3: horizontal and stacked, gap 150.
  EXPECT_EQ(out.flags, kChartHorizontal | kChartStacked);
  EXPECT_EQ(out.gap_width, 150);
  uint32_t type = 9;
  EXPECT_EQ(biff_read_chart_type(nullptr, s, 0, &type), kOk);
  EXPECT_EQ(type, 1u);
  chart_free_contents(&out);
  // A record longer than a BIFF8 record can be is refused.
  ChartStream bad;
  bad.Record(0x0809, std::vector<uint8_t>(16, 0));
  bad.bytes.insert(bad.bytes.end(), {0x02, 0x10, 0x30, 0x20});
  biff_stream* s2 = bad.Stream(&g.book->host);
  ASSERT_NE(s2, nullptr);
  chart_init(&out, &g.book->host);
  EXPECT_EQ(biff_read_chart(static_cast<biff_sheet*>(g.Sheet(0)), &g.book->host, s2, 0, &out), kErrUnknown);
  chart_free_contents(&out);
  biff_stream_close(&s);
  biff_stream_close(&s2);
}

TEST(XlsCharts, ChartGroupRecordsGiveTheirOptions) {
  XlsGlobals g(1u);
  ASSERT_EQ(g.rc, kOk);
  struct Case {
    const char* name;
    uint16_t id;
    std::vector<uint8_t> body;
    uint32_t type;
    uint8_t flags;
  } cases[] = {
      {"pie of varied colours", 0x1019, {0, 0, 0, 0, 0, 0}, 0, kChartVaryColors},
      {"stacked 100% bar", 0x1017, {0, 0, 50, 0, 6, 0}, 1, kChartStacked | kChartPercent},
      {"stacked line", 0x1018, {1, 0}, 3, kChartStacked},
      {"100% area", 0x101A, {3, 0}, 4, kChartStacked | kChartPercent},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ChartStream c;
    c.Record(0x0809, {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    c.Record(0x1002, std::vector<uint8_t>(16, 0));
    c.Record(0x1033, {});
    std::vector<uint8_t> format(20, 0);
    format[16] = k.flags & kChartVaryColors ? 1 : 0;  // CHARTFORMAT: vary colours, bit 0 of the u16 at 20
    c.Record(0x1014, format);
    c.Record(0x1033, {});
    c.Record(k.id, k.body);
    c.Record(0x103A, {20, 0, 15, 0, 30, 0, 100, 0, 100, 0, 150, 0, 1, 0});
    c.Record(0x101C, {1, 0});  // high-low lines
    c.Record(0x1034, {});
    c.Record(0x1034, {});
    c.Record(0x000A, {});
    biff_stream* s = c.Stream(&g.book->host);
    ASSERT_NE(s, nullptr);
    chart out{};
    chart_init(&out, &g.book->host);
    ASSERT_EQ(biff_read_chart(static_cast<biff_sheet*>(g.Sheet(0)), &g.book->host, s, 0, &out), kOk);
    EXPECT_EQ(out.type, k.type);
    EXPECT_EQ(out.flags, k.flags | kChart3d | kChartStock);
    EXPECT_EQ(out.rotation, 20);
    EXPECT_EQ(out.depth_gap, 150);
    EXPECT_EQ(out.view3d_flags & 1, 1);
    chart_free_contents(&out);
    biff_stream_close(&s);
  }
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

std::vector<uint8_t> Le(std::initializer_list<uint32_t> u16s) {
  std::vector<uint8_t> out;
  for (uint32_t v : u16s) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  return out;
}

std::vector<uint8_t> Doubles(std::initializer_list<double> values, uint16_t flags) {
  std::vector<uint8_t> out;
  for (double d : values) {
    uint8_t b[8];
    std::memcpy(b, &d, 8);
    out.insert(out.end(), b, b + 8);
  }
  out.push_back(uint8_t(flags));
  out.push_back(uint8_t(flags >> 8));
  return out;
}

// A cached value of a series: NUMBER (row = point, column = series position).
std::vector<uint8_t> Number(uint16_t point, uint16_t series, double v) {
  std::vector<uint8_t> out = Le({point, series, 0});
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  out.insert(out.end(), b, b + 8);
  return out;
}

// AREAFORMAT: foreground, background, pattern, flags.
std::vector<uint8_t> Area(uint32_t fore, uint32_t back, uint16_t pattern, uint16_t flags) {
  std::vector<uint8_t> out;
  for (uint32_t c : {fore, back})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(c >> (8 * i)));
  std::vector<uint8_t> tail = Le({pattern, flags, 0, 0});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// LINEFORMAT: colour, pattern, weight, flags.
std::vector<uint8_t> LineFormat(uint32_t colour, uint16_t pattern, uint16_t weight, uint16_t flags) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(colour >> (8 * i)));
  std::vector<uint8_t> tail = Le({pattern, weight, flags, 0});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::string Rgb(const uint8_t c[4]) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c[1], c[2], c[3]);
  return buffer;
}

const chart_series* SeriesAt(const chart& c, uint32_t i) {
  return static_cast<const chart_series*>(chunk_array_at(&c.series, i));
}

std::string Values(const chart_series* s, uint32_t kind) {
  chart_value_list* list = chart_series_find_values(const_cast<chart_series*>(s), kind);
  if (list == nullptr) return "-";
  std::string out;
  for (uint32_t i = 0; i < list->values.count; ++i) {
    const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&list->values, i));
    if (!out.empty() && (v->kind == kValueText || v->kind == kValueNumber || v->kind == kValueInt)) out += ",";
    if (v->kind == kValueText) {
      out += Utf8(v->u.text);
    } else if (v->kind == kValueNumber || v->kind == kValueInt) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%g", v->kind == kValueInt ? double(v->u.i) : v->u.d);
      out += buffer;
    } else {
      continue;  // empty cells and errors: no point, as LibreOffice caches them
    }
  }
  return out;
}

struct ReadChart {
  XlsGlobals g{1u};
  chart out{};
  code_t rc = kErrUnknown;
  explicit ReadChart(const ChartStream& c) {
    biff_stream* s = c.Stream(&g.book->host);
    chart_init(&out, &g.book->host);
    if (s != nullptr) rc = biff_read_chart(static_cast<biff_sheet*>(g.Sheet(0)), &g.book->host, s, 0, &out);
    biff_stream_close(&s);
  }
  ~ReadChart() { chart_free_contents(&out); }
};

ChartStream Opened() {
  ChartStream c;
  c.Record(0x0809, {0x00, 0x06, 0x20, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  c.Record(0x1002, std::vector<uint8_t>(16, 0));
  c.Record(0x1033, {});
  return c;
}

void Close(ChartStream* c) {
  c->Record(0x1034, {});
  c->Record(0x000A, {});
}

// A column chart as a file holds it: cached values, formats by point and series, its axes with
// their scaling, ticks, lines and titles, the legend and the plot area.
TEST(XlsCharts, SubstreamReaderKeepsValuesFormatsAxesAndLegend) {
  ChartStream c = Opened();
  c.Record(0x1044, {0, 0, 1, 0});  // SHTPROPS: blanks plotted as zero
  // Series 0: two points, a point format then the series-wide one; a series-wide line and marker.
  c.Record(0x1003, std::vector<uint8_t>(12, 0));
  c.Record(0x1033, {});
  c.Record(0x1006, Le({1, 0, 1, 0}));  // DATAFORMAT point 1
  c.Record(0x1033, {});
  c.Record(0x100A, Area(0x0000FF, 0xFFFFFF, 1, 0));  // solid red (0x00BBGGRR)
  c.Record(0x1034, {});
  c.Record(0x1006, Le({0xFFFF, 0, 0, 0}));
  c.Record(0x1033, {});
  c.Record(0x100A, Area(0x00FF00, 0xFFFFFF, 3, 0));  // patterned: no fill in a column chart
  c.Record(0x1007, LineFormat(0xFF0000, 2, 2, 0));  // blue, dotted, wide
  std::vector<uint8_t> marker = Le({0, 0, 0xFF00, 0, 3, 0, 0, 0});
  marker.insert(marker.end(), {100, 0, 0, 0});
  c.Record(0x1009, marker);  // diamond, not automatic, size 100, green fill
  c.Record(0x1034, {});
  c.Record(0x1043, Le({0, 1}));  // LEGENDXN: the series' legend entry deleted
  c.Record(0x1034, {});
  // Series 1.
  c.Record(0x1003, std::vector<uint8_t>(12, 0));
  c.Record(0x1033, {});
  c.Record(0x1034, {});
  // Cached values in stream order: values, then categories as text, then one for no series.
  c.Record(0x1065, Le({1}));
  c.Record(0x0203, Number(0, 0, 1.5));
  c.Record(0x0203, Number(1, 0, 2.5));
  c.Record(0x0203, Number(0, 1, 7));
  c.Record(0x0203, Number(0, 5, 9));  // no series 5: ignored
  c.Record(0x1065, Le({2}));
  std::vector<uint8_t> label = Le({0, 0, 0, 3});
  label.insert(label.end(), {0, 'J', 'a', 'n'});
  c.Record(0x0204, label);
  c.Record(0x1065, Le({3}));
  c.Record(0x0203, Number(0, 1, 4));
  // Category axis with inside major and outside minor ticks, labels; value axis on a log scale.
  c.Record(0x101D, Le({0, 0, 0, 0, 0, 0, 0, 0, 0}));
  c.Record(0x1033, {});
  std::vector<uint8_t> tick(26, 0);
  tick[0] = 1;
  tick[1] = 2;
  tick[2] = 3;
  c.Record(0x101E, tick);
  c.Record(0x1021, Le({1}));                       // major gridlines
  c.Record(0x1007, LineFormat(0x808080, 0, 0xFFFF, 0));  // hairline grey
  c.Record(0x1034, {});
  c.Record(0x101D, Le({1, 0, 0, 0, 0, 0, 0, 0, 0}));
  c.Record(0x1033, {});
  c.Record(0x101F, Doubles({0, 3, 1, 0.5, 0}, 0x0034));  // log; major and crossing automatic
  c.Record(0x1034, {});
  c.Text(3, "Months");  // the category axis is shown: its title
  c.Text(2, "Sales");
  // The legend and plot area formats; a default fill in the chart group.
  c.Record(0x1015, std::vector<uint8_t>(20, 0));
  c.Record(0x1033, {});
  c.Record(0x100A, Area(0xC0C0C0, 0, 1, 0));
  c.Record(0x1007, LineFormat(0, 0, 1, 0));
  c.Record(0x1034, {});
  c.Record(0x1035, {});
  c.Record(0x1033, {});
  c.Record(0x100A, Area(0, 0, 0, 1));  // automatic
  c.Record(0x1034, {});
  c.Record(0x1014, std::vector<uint8_t>(20, 0));
  c.Record(0x1033, {});
  c.Record(0x1017, {0, 0, 150, 0, 0, 0});
  c.Record(0x1006, Le({0xFFFF, 0xFFFD, 0, 0}));
  c.Record(0x1033, {});
  c.Record(0x100A, Area(0xFF0000, 0, 1, 0));  // no series current: the chart's default fill
  c.Record(0x1034, {});
  c.Record(0x1034, {});
  Close(&c);
  ReadChart r(c);
  ASSERT_EQ(r.rc, kOk);
  const chart& out = r.out;
  EXPECT_EQ(out.type, kChartBar);
  EXPECT_EQ(out.blanks, 2u);
  ASSERT_EQ(out.series.count, 2u);
  const chart_series* s0 = SeriesAt(out, 0);
  const chart_series* s1 = SeriesAt(out, 1);
  EXPECT_EQ(Values(s0, kChartValues), "1.5,2.5");
  EXPECT_EQ(Values(s0, kChartCategories), "Jan");
  EXPECT_EQ(Values(s1, kChartValues), "7");
  EXPECT_EQ(Values(s1, kChartBubbles), "4");
  EXPECT_EQ(s0->connect_points, 1u);
  EXPECT_EQ(s0->legend_deleted, 1u);
  EXPECT_EQ(s1->legend_deleted, 0u);
  // The series-wide fill is first, the point's after it.
  ASSERT_EQ(s0->fills.count, 2u);
  const chart_fill* wide = static_cast<const chart_fill*>(chunk_array_at(&s0->fills, 0));
  const chart_fill* point = static_cast<const chart_fill*>(chunk_array_at(&s0->fills, 1));
  EXPECT_EQ(wide->point, kChartAllPoints);
  EXPECT_EQ(wide->kind, 0u);
  EXPECT_EQ(wide->pattern, 3u);
  EXPECT_EQ(point->point, 1);
  EXPECT_EQ(point->kind, 2u);
  EXPECT_EQ(Rgb(point->colour), "FF0000");
  EXPECT_EQ(Rgb(point->back), "FFFFFF");
  EXPECT_EQ(chart_series_fill_format(&out, s0, 1), point);
  EXPECT_EQ(chart_series_fill_format(&out, s0, 0), wide);
  ASSERT_EQ(s0->lines.count, 1u);
  const chart_line* l = static_cast<const chart_line*>(chunk_array_at(&s0->lines, 0));
  EXPECT_EQ(Rgb(l->colour), "0000FF");
  EXPECT_EQ(l->dash, 2);
  EXPECT_EQ(l->weight, 3);
  EXPECT_EQ(l->flags & 1, 0);
  ASSERT_EQ(s0->markers.count, 1u);
  const chart_marker* m = static_cast<const chart_marker*>(chunk_array_at(&s0->markers, 0));
  EXPECT_EQ(m->symbol, 3u);
  EXPECT_EQ(m->automatic, 0);
  EXPECT_EQ(m->size, 100u);
  EXPECT_EQ(Rgb(m->colour), "00FF00");
  // Axes.
  chart_axis* x = chart_find_axis(const_cast<chart*>(&out), 0);
  chart_axis* y = chart_find_axis(const_cast<chart*>(&out), 1);
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(x->ticks, 0x04u | 0x02u | 0x10u);
  EXPECT_EQ(x->parts, 0x05);
  EXPECT_EQ(x->line.weight, 0);
  EXPECT_EQ(Rgb(x->line.colour), "808080");
  EXPECT_EQ(Utf8(x->title.text), "Months");
  EXPECT_EQ(Utf8(y->title.text), "Sales");
  EXPECT_EQ(y->scaling, 0x20 | 0x08 | 0x10);
  EXPECT_DOUBLE_EQ(y->minimum, 1);
  EXPECT_DOUBLE_EQ(y->maximum, 1000);
  EXPECT_NEAR(y->minor_unit, std::sqrt(10.0), 1e-12);
  // Legend, plot area and the chart-wide default.
  EXPECT_EQ(out.legend_fill.kind, 2u);
  EXPECT_EQ(Rgb(out.legend_fill.colour), "C0C0C0");
  EXPECT_EQ(out.legend_border.weight, 2);
  EXPECT_EQ(out.plot_fill.kind, 1u);
  EXPECT_EQ(out.plot_fill.flags & 1, 1);
  EXPECT_EQ(Rgb(out.default_fill.colour), "0000FF");
  EXPECT_EQ(out.default_fill.kind, 2u);
}

// The chart type: each chart group of a combined chart applies in turn (the last type stays, with
// the options the groups left); a chart group without its type record is a column chart; radar
// and surface charts are read but not drawn.
TEST(XlsCharts, SubstreamReaderTypeOfCombinedUntypedAndUndrawnCharts) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> groups;  // per CHARTFORMAT: its type record
    uint32_t type;
    uint8_t flags;
  } cases[] = {
      {"stacked columns with a scatter group", {{0x1017, {0x9C, 0xFF, 150, 0, 2, 0}}, {0x101B, {100, 0, 1, 0, 0, 0}}},
       kChartScatter, kChartStacked},
      {"lines with a stacked area group", {{0x1018, {0, 0}}, {0x101A, {1, 0}}}, kChartArea, kChartStacked},
      {"scatter with a stacked bar group", {{0x101B, {100, 0, 1, 0, 0, 0}}, {0x1017, {0x9C, 0xFF, 150, 0, 3, 0}}},
       kChartBar, kChartHorizontal | kChartStacked},
      {"no type record", {{0, {}}}, kChartBar, 0},
      {"radar", {{0x103E, {0, 0}}}, kChartOther, 0},
      {"surface", {{0x103F, {0, 0}}}, kChartOther, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ChartStream c = Opened();
    for (const auto& [id, body] : k.groups) {
      c.Record(0x1014, std::vector<uint8_t>(20, 0));
      c.Record(0x1033, {});
      if (id != 0) c.Record(id, body);
      c.Record(0x1034, {});
    }
    Close(&c);
    ReadChart r(c);
    ASSERT_EQ(r.rc, kOk);
    EXPECT_EQ(r.out.type, k.type);
    EXPECT_EQ(r.out.flags, k.flags);
  }
}

// Where texts and the missing value axis go by chart type.
TEST(XlsCharts, SubstreamReaderTitlesAndDefaultAxisByType) {
  struct Case {
    const char* name;
    uint16_t group;  // chart-group record
    std::vector<uint8_t> body;
    bool category_axis;
    uint32_t axes;  // axes after reading
    std::string x_title, y_title;
  } cases[] = {
      {"pie without axes gets none", 0x1019, {0, 0, 0, 0, 0, 0}, false, 0, "-", "-"},
      {"line without value axis gets one", 0x1018, {0, 0}, false, 1, "-", "-"},
      {"line with a category axis titled", 0x1018, {0, 0}, true, 2, "Cat", "-"},
      {"area, patterned fills drawn", 0x101A, {0, 0}, true, 2, "Cat", "-"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ChartStream c = Opened();
    c.Record(0x1014, std::vector<uint8_t>(20, 0));
    c.Record(0x1033, {});
    c.Record(k.group, k.body);
    c.Record(0x1034, {});
    c.Record(0x1003, std::vector<uint8_t>(12, 0));
    c.Record(0x1033, {});
    c.Record(0x1006, Le({0xFFFF, 0, 0, 0}));
    c.Record(0x1033, {});
    c.Record(0x100A, Area(0x00FF00, 0xFFFFFF, 3, 0));
    c.Record(0x1034, {});
    c.Record(0x1034, {});
    if (k.category_axis) {
      c.Record(0x101D, Le({0, 0, 0, 0, 0, 0, 0, 0, 0}));
      c.Record(0x1033, {});
      c.Record(0x1034, {});
    }
    c.Text(3, "Cat");
    c.Text(1, "Whole");
    Close(&c);
    ReadChart r(c);
    ASSERT_EQ(r.rc, kOk);
    EXPECT_EQ(r.out.axes.count, k.axes);
    chart_axis* x = chart_find_axis(&r.out, 0);
    chart_axis* y = chart_find_axis(&r.out, 1);
    EXPECT_EQ(x != nullptr && x->title.text ? Utf8(x->title.text) : "-", k.x_title);
    EXPECT_EQ(y != nullptr && y->title.text ? Utf8(y->title.text) : "-", k.y_title);
    if (k.axes != 0) {
      EXPECT_NE(y, nullptr);
    }
    EXPECT_EQ(Utf8(r.out.title.text), "Whole");
    const chart_fill* f = static_cast<const chart_fill*>(chunk_array_at(&SeriesAt(r.out, 0)->fills, 0));
    EXPECT_EQ(f->kind, k.group == 0x101A ? 2u : 0u);
  }
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// One chart in the words of make_xls_chart_details.py: type, options, the axes shown, and each
// series' cached values (sorted: LibreOffice writes series in plot order).
std::string Details(uint32_t sheet, chart& c) {
  std::string axes;
  if (c.type != kChartPie)
    for (uint32_t id : {0u, 1u})
      if (chart_find_axis_of_kind(&c, id, 0x04) != nullptr) axes += (axes.empty() ? "" : " ") + std::to_string(id);
  std::string out =
      "chart " + std::to_string(sheet) + " " + ChartKindWords(c) + " axes " + (axes.empty() ? "-" : axes) + "\n";
  std::vector<std::string> series;
  for (uint32_t i = 0; i < c.series.count; ++i) {
    std::string v = Values(SeriesAt(c, i), kChartValues);
    series.push_back("values " + (v.empty() ? "-" : v) + "\n");
  }
  std::sort(series.begin(), series.end());
  for (auto& s : series) out += s;
  return out;
}

// Where the reading differs from LibreOffice's conversion, and why.
const std::map<std::string, const char*> kDetailsOtherwise = {
    {"46137.xls", "charts without series are written as clustered column charts"},
    {"49581.xls", "a surface chart (read as a type not drawn) is written as a 3-D column chart"},
    {"angelo.edu_content_files_19555-nsse-2011-multiyear-benchmark.xls",
     "the series records of error bars become error bars, not series"},
    {"external_name.xls",
     "series with lost links are written empty or dropped, a chart of lost links dropped; the combined charts "
     "are written as their first chart group (column), where the reading keeps the last one's type (scatter)"},
};

TEST(XlsCharts, TypesAxesAndCachedValuesAsOpenpyxlReadsLibreOfficesConversion) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_chart_details.txt");
  std::map<std::string, std::vector<std::string>> oracle;
  std::string line, file;
  while (std::getline(in, line)) {
    if (line.rfind("file ", 0) == 0) file = line.substr(5);
    else if (line.rfind("chart ", 0) == 0) oracle[file].push_back(line + "\n");
    else if (!oracle[file].empty()) oracle[file].back() += line + "\n";
  }
  ASSERT_GT(oracle.size(), 10u);
  for (auto& [name, expected] : oracle) {
    XlsGlobals g((dir / name).string(), nullptr, true);
    ASSERT_EQ(g.rc, kOk) << name;
    std::vector<std::string> ours;
    EachChart(g, name, [&](biff_sheet* s, uint32_t index, chart& c) {
      // The values the chart shows: its series evaluated against the cells, as LibreOffice
      // caches them.
      EXPECT_EQ(chart_update_series(s, &c), kOk) << name;
      // LibreOffice drops charts whose every link is lost.
      if (!Describe(s, index, c).empty()) ours.push_back(Details(index, c));
    });
    for (auto& x : expected) {
      // The sorted series lines of the oracle's chart.
      std::istringstream lines(x);
      std::string head, l;
      std::getline(lines, head);
      std::vector<std::string> series;
      while (std::getline(lines, l)) series.push_back(l + "\n");
      std::sort(series.begin(), series.end());
      x = head + "\n";
      for (auto& s : series) x += s;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(expected.begin(), expected.end());
    std::ostringstream a, b;
    for (auto& x : ours) a << x;
    for (auto& x : expected) b << x;
    if (auto it = kDetailsOtherwise.find(name); it != kDetailsOtherwise.end()) {
      EXPECT_NE(a.str(), b.str()) << name << " now reads as LibreOffice converts it (" << it->second << ")";
      continue;
    }
    EXPECT_EQ(a.str(), b.str()) << name;
  }
}

}  // namespace
}  // namespace sheet_test
