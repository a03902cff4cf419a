// Chart series links of .xls workbooks fixed for row and column edits: the links stored in the
// chart substreams after the edit equal LibreOffice's after the same edit (openpyxl's reading of
// its .xlsx conversion, tests/data/xls_chart_edits.txt by make_xls_chart_edits.py), but where
// LibreOffice keeps a link to cells that were deleted; sheet deletion; links that are not plain
// references stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"
#include "sheet/formula/formula_text.h"
#include "sheet/engine/chart_record.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// Compares the links that row and column edits leave in stored charts with a recorded listing, and
// checks one sheet deletion against the links read just before it. Oracle turns the listing into
// Edit entries; for each, a freshly opened workbook is adjusted and StoredSeries walks the
// substreams that ChartOffsets finds, printing links through LinkText. Links from both sides pass
// through this function, so quotes, a leading equals sign and one-cell areas make no difference.
// Lines are matched by position, so both sides must leave out the same charts.
std::string Normal(std::string t) {
  t.erase(std::remove(t.begin(), t.end(), '\''), t.end());
  if (!t.empty() && t[0] == '=') t.erase(0, 1);
  return CollapseOneCellAreas(t);
}

// The link of an AI record as text, "-" when it holds no formula.
std::string LinkText(biff_book* b, biff_sheet* s, const biff_ai_info& ai) {
  if (ai.reference != 2 || ai.formula_size == 0) return "-";
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs externs{};
  if (biff_book_externs(b, &desc, &entries, &externs) != kOk) return "?";
  formula f{};
  uint8_t unevaluable = 0;
  // The question mark stays unless both the conversion and the printing succeed, so a link that
  // cannot be read shows up as a difference and is not taken for one without a formula.
  std::string out = "?";
  if (formula_from_biff(b, &externs, s, ai.formula, ai.formula_size, ai.formula_size, 0, 0, &b->work, &f,
                        &unevaluable) == kOk) {
    wchar* text = nullptr;
    if (formula_to_text(s, 0, 0, &f, &text, nullptr) == kOk) out = Normal(Utf8(text));
    std::free(text);
    formula_free(&f, 1);
  }
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return out;
}

// The BOF offsets of the workbook's charts: chart sheets and embedded charts, sheets in order.
std::vector<std::pair<uint32_t, biff_sheet*>> ChartOffsets(biff_book* b) {
  std::vector<std::pair<uint32_t, biff_sheet*>> charts;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    // A chart sheet is itself the chart substream, so its own BOF is the start; a worksheet lists
    // the starts of its embedded charts apart. The order built here decides the chart numbers in
    // StoredSeries.
    if (s->type == 2) {
      charts.push_back({s->bof_offset, s});
      continue;
    }
    for (uint32_t k = 0; k < s->charts.count; ++k)
      charts.push_back({*static_cast<uint32_t*>(chunk_array_at(&s->charts, k)), s});
  }
  return charts;
}

// Every series of every chart as the stream holds it: "series N\tvalues\tcategories\tname",
// the links of each SERIES block's AI records. Charts whose every values link is lost (#REF!)
// are left out and not numbered, as LibreOffice drops them.
std::vector<std::string> StoredSeries(biff_book* b) {
  std::vector<std::pair<uint32_t, biff_sheet*>> charts = ChartOffsets(b);
  std::vector<std::string> out;
  std::vector<uint8_t> buffer(kBiffRecordMax);
  uint32_t number = 0;
  for (uint32_t n = 0; n < charts.size(); ++n) {
    uint32_t at = charts[n].first;
    // depth counts the open BEGIN records and series_depth is the depth at which the current
    // SERIES stood, -1 outside a series. With SERIES at depth 1, its BEGIN raises depth to 2, AI
    // records count at depth 2 alone, and the END that brings depth back to 1 stores the series.
    // AI records elsewhere in the chart are so left out.
    int depth = 0, series_depth = -1;
    std::string links[3];
    std::vector<std::array<std::string, 3>> series;
    for (int guard = 0; guard < 100000; ++guard) {
      uint16_t id = 0, length = 0;
      if (biff_read_record_header(b->stream, at, &id, &length) != kOk || (id == kRecEof && at != charts[n].first)) break;
      if (id == kRecSeries) {
        series_depth = depth;
        links[0] = links[1] = links[2] = "-";
      } else if (id == kRecBegin) {
        depth++;
      } else if (id == kRecEnd) {
        if (--depth == series_depth) {
          series.push_back({links[0], links[1], links[2]});
          series_depth = -1;
        }
      } else if (id == kRecAi && series_depth >= 0 && depth == series_depth + 1) {
        biff_ai_info ai{};
        // The link number is the index: 0 name, 1 values, 2 categories. The test for less than 3
        // keeps the write inside links.
        if (biff_read_ai(b->stream, buffer.data(), at, &ai) == kOk && ai.link < 3) links[ai.link] = LinkText(b, charts[n].second, ai);
      }
      at += 4 + length;
    }
    // A chart with no series is kept: it prints no line but still takes a number. Otherwise one
    // values link other than the exact text #REF! is enough, and "-" counts as one.
    bool kept = series.empty();
    for (const auto& l : series) kept = kept || l[1] != "#REF!";
    if (!kept) continue;
    for (const auto& l : series)
      out.push_back("series " + std::to_string(number) + "\t" + l[1] + "\t" + l[2] + "\t" + l[0]);
    number++;
  }
  return out;
}

struct Edit {
  std::string book, name, sheet, op;
  uint32_t first = 0, count = 0;
  std::vector<std::string> series;
};

std::vector<Edit> Oracle() {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_chart_edits.txt");
  std::vector<Edit> out;
  for (std::string line; std::getline(in, line);) {
    // An edit line opens an entry and the series lines after it belong to that entry; series lines
    // before the first edit, and other lines, are passed over.
    if (line.rfind("edit ", 0) == 0) {
      std::istringstream words(line.substr(5));
      Edit e;
      words >> e.book >> e.name >> e.sheet >> e.op >> e.first >> e.count;
      out.push_back(e);
    } else if (!out.empty() && line.rfind("series ", 0) == 0) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
      std::string text = fields[0];
      for (size_t k = 1; k < fields.size(); ++k) text += "\t" + (fields[k] == "-" ? fields[k] : Normal(fields[k]));
      out.back().series.push_back(text);
    }
  }
  return out;
}

// The numbers are sheet_edit's operations, where 0 is the sheet deletion used in the second test.
// An unknown word gives 99, so it cannot be taken for that.
uint32_t Operation(const std::string& op) {
  if (op == "insert_rows") return 1;
  if (op == "insert_cols") return 2;
  if (op == "delete_rows") return 3;
  if (op == "delete_cols") return 4;
  return 99;
}

// Where LibreOffice keeps a link to deleted cells (the cells that now stand there) and the
// engine's link is #REF!: by book, edit, series line and field (1 values, 2 categories, 3 name).
const std::map<std::string, const char*> kLibreOfficeKeepsDeleted = {
    {"44010-SingleChart.xls rows_del_0_1 0 3", "the name cell C1 was deleted"},
    {"44010-SingleChart.xls rows_del_0_1 1 3", "the name cell D1 was deleted"},
    {"44010-SingleChart.xls cols_del_2_1 0 1", "the values C2:C10 were deleted"},
    {"44010-SingleChart.xls cols_del_2_1 0 3", "the name cell C1 was deleted"},
    {"34775.xls rows_del_0_1 0 2", "the categories M1:AG1 were deleted"},
    {"34775.xls rows_del_0_1 1 2", "the categories M1:AG1 were deleted"},
    {"34775.xls rows_del_0_1 2 2", "the categories G1:AE1 were deleted"},
    {"34775.xls rows_del_0_1 3 2", "the categories G1:AE1 were deleted"},
    {"34775.xls rows_del_12_2 1 1", "the values M14:AG14 were deleted"},
    {"34775.xls rows_del_12_2 1 3", "the name cell A14 was deleted"},
    {"34775.xls rows_del_12_2 3 1", "the values G14:AE14 were deleted"},
    {"34775.xls rows_del_12_2 3 3", "the name cell A14 was deleted"},
};

TEST(XlsChartFix, SeriesLinksAfterRowAndColumnEditsAreLibreOfficesAfterTheSameEdits) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  std::vector<Edit> edits = Oracle();
  // An unreadable or empty listing would leave the loop nothing to compare; the minimum catches
  // that first.
  ASSERT_GE(edits.size(), 15u);
  std::map<std::string, std::string> differences;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.book + " " + e.name);
    XlsGlobals g((corpus / e.book).string(), nullptr, true);
    ASSERT_EQ(g.rc, kOk);
    void* sheet = nullptr;
    for (uint32_t i = 0; i < g.book->sheets.count; ++i)
      if (Utf8(static_cast<biff_sheet*>(g.Sheet(i))->name) == e.sheet) sheet = g.Sheet(i);
    ASSERT_NE(sheet, nullptr);
    // The entry "none" compares the links as the file stores them, which tells a difference in
    // reading from one in the adjustment.
    if (e.op != "none") {
      sheet_edit edit{Operation(e.op), sheet, 0, 0, e.first, e.count, nullptr, 0};
      ASSERT_EQ(biff_book_adjust_charts(g.book, &edit), kOk);
    }
    std::vector<std::string> ours = StoredSeries(g.book);
    const std::vector<std::string>& theirs = e.series;
    std::string listing;
    for (auto& x : ours) listing += x + "\n";
    ASSERT_EQ(ours.size(), theirs.size()) << listing;
    for (size_t k = 0; k < ours.size(); ++k) {
      std::vector<std::string> a, b;
      std::istringstream sa(ours[k]), sb(theirs[k]);
      for (std::string f; std::getline(sa, f, '\t');) a.push_back(f);
      for (std::string f; std::getline(sb, f, '\t');) b.push_back(f);
      ASSERT_EQ(a.size(), 4u);
      ASSERT_EQ(b.size(), 4u);
      for (size_t f = 1; f < 4; ++f) {
        if (a[f] == b[f]) continue;
        // k is the line's index over the whole workbook, not the N of "series N": "34775.xls
        // rows_del_12_2 3 1" is the fourth line after that edit, and its values link.
        std::string key = e.book + " " + e.name + " " + std::to_string(k) + " " + std::to_string(f);
        differences[key] = a[f] + " / " + b[f];
      }
    }
  }
  for (const auto& [key, what] : differences) {
    auto it = kLibreOfficeKeepsDeleted.find(key);
    // what starts with the engine's text, so a listed difference passes only when the engine's
    // side is the lost one.
    EXPECT_TRUE(it != kLibreOfficeKeepsDeleted.end() && what.rfind("#REF!", 0) == 0) << key << ": " << what;
  }
  // The list is checked the other way too: an entry that no longer differs fails, so exceptions
  // cannot outlive their cause.
  for (const auto& [key, why] : kLibreOfficeKeepsDeleted) EXPECT_TRUE(differences.count(key)) << key << " " << why;
}

TEST(XlsChartFix, DeletingASheetLosesTheLinksToItAndNoOthers) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  XlsGlobals g((corpus / "44010-SingleChart.xls").string(), nullptr, true);
  ASSERT_EQ(g.rc, kOk);
  biff_book* b = g.book;
  biff_sheet* added = nullptr;
  ASSERT_EQ(biff_book_insert_sheet(b, nullptr, 0, nullptr, &added), kOk);
  chart_settings st{};
  st.type = kChartBar;
  st.by_columns = 1;
  uintptr_t word = reinterpret_cast<uintptr_t>(added);
  st.range.first = cell_ref{word, 0, 0, 0, 0};
  st.range.second = cell_ref{word, 3, 0, 0, 0};
  wchar name[] = u"gone";
  wchar* names[] = {name};
  st.names = names;
  st.name_count = 1;
  ASSERT_EQ(biff_book_insert_chart_sheet(b, &st, nullptr), kOk);
  std::vector<std::string> before = StoredSeries(b);
  ASSERT_EQ(before.size(), 3u);
  std::vector<void*> table;
  for (uint32_t i = 0; i < b->sheets.count; ++i) table.push_back(g.Sheet(i));
  // Operation 0 takes the table of sheets in order, with the deleted sheet still in it. The sheet
  // object has to stay alive after the call, as its name is read below.
  sheet_edit edit{0, added, 0, 0, 0, 0, table.data(), uint32_t(table.size())};
  ASSERT_EQ(biff_book_adjust_charts(b, &edit), kOk);
  std::vector<std::string> after = StoredSeries(b);
  // The file's chart keeps its two series; the new chart's link to the deleted sheet is lost
  // (the printer writes a lost sheet as #REF!).
  EXPECT_NE(before[2].find(Utf8(added->name) + "!$A$1:$A$4"), std::string::npos) << before[2];
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 2),
            std::vector<std::string>(before.begin(), before.begin() + 2));
  // The new chart is number 1 after the file's chart 0. StoredSeries does not leave it out
  // although its one values link is lost: the text is #REF!$A$1:$A$4, not the bare #REF! it tests
  // for. The name is "-" because "gone" is given as text and not as a link.
  EXPECT_EQ(after[2], "series 1\t#REF!$A$1:$A$4\t-\t-");
}

}  // namespace
}  // namespace sheet_test
