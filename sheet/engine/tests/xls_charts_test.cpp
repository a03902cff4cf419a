// Charts of corpus .xls files read from their chart substreams: type, titles, series names and
// links, against openpyxl's reading of LibreOffice's .xlsx conversion (tests/data/xls_charts.txt,
// made by make_xls_charts.py beside it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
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
        if (rc == kOk) {
          std::string d = Describe(s, index, c);
          if (!d.empty()) ours.push_back(d);
        }
        chart_free_contents(&c);
        charts++;
      }
    }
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
