// Charts made from settings over the cells of a corpus workbook (34775.xls, B1:E8), every type
// and option, drawn at the device's screens (480 x 640 and 240 x 320, 192 dpi) into PNG
// snapshots under snapshots/ of the build folder, to be looked at beside LibreOffice's
// rendering of a chart of the same data and type (data/lo/, made by data/make_lo_charts.py).
// The bars' heights are compared with LibreOffice's, the series values with the cells as xlrd
// reads them (data/cells_34775.txt), after an edit too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "common/tests/Corpus.h"
#include "platformlib/tests/CanvasTesting.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// An .xls workbook has no theme: the charts made over it take the default theme's colours.
code_t DefaultTheme(void*, const char* name, uint8_t out[4]) { return wbrec_named_color(out, nullptr, name); }

struct Kind {
  const char* name;
  uint32_t type;
  uint8_t options;
  uint8_t stock;
  int32_t first_col, last_col;  // of the corpus sheet (B = 1)
  uint16_t names;
};

const Kind kKinds[] = {
    {"column", kChartBar, 0, 0, 1, 2, 2},
    {"column_stacked", kChartBar, kChartOptStacked, 0, 1, 2, 2},
    {"column_percent", kChartBar, kChartOptStacked | kChartOptPercent, 0, 1, 2, 2},
    {"bar", kChartBar, kChartOptHorizontal, 0, 1, 2, 2},
    {"bar_stacked", kChartBar, kChartOptHorizontal | kChartOptStacked, 0, 1, 2, 2},
    {"column_3d", kChartBar, kChartOpt3d, 0, 1, 2, 2},
    {"column_stacked_3d", kChartBar, kChartOpt3d | kChartOptStacked, 0, 1, 2, 2},
    {"line", kChartLine, 0, 0, 1, 2, 2},
    {"line_stacked", kChartLine, kChartOptStacked, 0, 1, 2, 2},
    {"area", kChartArea, 0, 0, 1, 2, 2},
    {"area_stacked", kChartArea, kChartOptStacked, 0, 1, 2, 2},
    {"area_3d", kChartArea, kChartOpt3d | kChartOptStacked, 0, 1, 2, 2},
    {"pie", kChartPie, 0, 0, 1, 1, 1},
    {"pie_3d", kChartPie, kChartOpt3d, 0, 1, 1, 1},
    {"scatter", kChartScatter, 0, 0, 1, 2, 1},
    {"stock_hlc", kChartLine, 0, 1, 2, 4, 3},
    {"stock_ohlc", kChartLine, 0, 2, 1, 4, 4},
};

class ChartSnapshots : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path file = testcorpus::CorpusRoot() / "spreadsheet" / "34775.xls";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus absent: " << file;
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
    documents_ = std::make_unique<TestDocuments>(env_);
    documents_->AddFile(u"34775.xls", file.string());
    ASSERT_EQ(documents_->Open(u"34775.xls", &book_), sheet::kOk);
    sheet_ = book_sheet_at(book_, 0);
    fonts_ = new platformlib::DFontManagerWin32();
    fonts_->Init(window_.Get(), 192);
  }
  void TearDown() override {
    for (chart* c : made_) {
      chart_free_contents(c);
      std::free(c);
    }
    if (fonts_ != nullptr) fonts_->Release();
    if (book_ != nullptr) book_free(book_);
  }

  chart* Create(const Kind& k) {
    chart_settings s{};
    s.type = k.type;
    s.options = k.options;
    s.stock = k.stock;
    s.range.first = {reinterpret_cast<uintptr_t>(sheet_), 0, k.first_col, 0, 0};
    s.range.second = {reinterpret_cast<uintptr_t>(sheet_), 7, k.last_col, 0, 0};
    s.by_columns = 1;
    s.name_count = k.names;
    chart_color_callbacks colours{book_, DefaultTheme, book_palette_color, book_date1904};
    chart* c = nullptr;
    EXPECT_EQ(chart_create(book_, sheet_, &s, &c, &env_, &colours), sheet::kOk) << k.name;
    if (c != nullptr) made_.push_back(c);
    return c;
  }

  // The chart drawn as the grid shows it: its own copy evaluated, laid out and drawn on white.
  std::vector<uint8_t> Draw(const chart* c, int32_t width, int32_t height) {
    auto* canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, width, height};
    EXPECT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
    canvas->SetTextAlign(kCanvasAlignBaseline);
    chart_view view{};
    chart_view_init(&view);
    // The canvas' font manager turns points into pixels at its 192 dpi itself, so the view keeps
    // its own 72; the whole chart fits the screen (divisor 100) as LibreOffice's page holds it.
    chart_view_set_unit(&view, 100);
    view.canvas = view.projection.canvas = canvas;
    chart_view_set_colors(&view, book_, DefaultTheme, book_palette_color, book_date1904);
    EXPECT_EQ(chart_copy(&view.chart, c), sheet::kOk);
    view.loaded = view.owns_chart = 1;
    EXPECT_EQ(chart_update_series(sheet_, &view.chart), sheet::kOk);
    int32_t rect[4] = {0, 0, width, height};
    EXPECT_EQ(chart_view_layout(&view, rect), sheet::kOk);
    int16_t solid = kCanvasFillSolid;
    canvas->SetFillStyle(&solid, nullptr);
    QColor white{0, 255, 255, 255};
    canvas->SetForeColor(&white);
    canvas->FillRect(&bounds, 0);
    chart_view_draw(&view);
    std::vector<uint8_t> rgb = canvastest::CanvasRgb(canvas);
    chart_view_release(&view);
    canvas->Release();
    return rgb;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  engine_env env_{};
  std::unique_ptr<TestDocuments> documents_;
  void* book_ = nullptr;
  void* sheet_ = nullptr;
  HostWindow window_;
  platformlib::DFontManagerWin32* fonts_ = nullptr;
  std::vector<chart*> made_;
};

bool Near(const uint8_t* p, const uint8_t want[3]) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int(p[i]) - int(want[i])) > 24) return false;
  return true;
}

// Heights of the runs of a colour, column by column: the tallest over the shortest bar.
double TallestOverShortest(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, const uint8_t colour[3]) {
  int32_t tallest = 0, shortest = 1 << 30;
  for (int32_t x = 0; x < width; ++x) {
    int32_t n = 0;
    for (int32_t y = 0; y < height; ++y) n += Near(&rgb[(size_t(y) * width + x) * 3], colour) ? 1 : 0;
    if (n > 2) {
      tallest = std::max(tallest, n);
      shortest = std::min(shortest, n);
    }
  }
  return tallest > 0 ? double(tallest) / shortest : 0;
}

TEST_F(ChartSnapshots, EveryTypeAtTheDeviceScreens) {
  const std::filesystem::path out = std::filesystem::current_path() / "snapshots";
  std::filesystem::create_directories(out);
  for (const Kind& k : kKinds) {
    chart* c = Create(k);
    ASSERT_NE(c, nullptr);
    for (auto [w, h] : {std::pair{480, 640}, std::pair{240, 320}}) {
      std::vector<uint8_t> rgb = Draw(c, w, h);
      const std::string name = std::string(k.name) + "_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
      EXPECT_TRUE(canvastest::WritePngFile((out / name).string(), w, h, rgb)) << name;
      // Something beside white was drawn.
      size_t inked = 0;
      for (size_t i = 0; i + 2 < rgb.size(); i += 3) inked += rgb[i] < 200 || rgb[i + 1] < 200 || rgb[i + 2] < 200;
      EXPECT_GT(inked, size_t(w) * h / 200) << name;
    }
  }
}

// The charts the corpus files hold (chart sheets and the charts of worksheets), read from their
// chart substreams and drawn through the engine's chart driver, as the grid shows them.
// Every chart of a book drawn at the default screen into snapshots/corpus_NAME_SHEET_INDEX.png;
// the number drawn.
uint32_t DrawEveryChart(void* book, const char* name, platformlib::DCanvasWin32* canvas,
                        code_t (*scheme)(void*, const char*, uint8_t*), const std::filesystem::path& out) {
  const int32_t rect[4] = {0, 0, 480, 640};
  uint32_t drawn = 0;
  chart_view view{};
  chart_view_init(&view);
  chart_view_set_unit(&view, 100);
  chart_view_set_colors(&view, book, scheme, book_palette_color, book_date1904);
  for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
    void* sheet = book_sheet_at(book, s);
    std::vector<int32_t> indexes;
    if (sheet_type(sheet) == 2) {
      indexes.push_back(-1);
    } else {
      chunk_array names{};
      EXPECT_EQ(book_chart_names(book, sheet, &names), sheet::kOk);
      for (uint32_t i = 0; i < names.count; ++i) {
        indexes.push_back(int32_t(i));
        std::free(*static_cast<wchar**>(chunk_array_at(&names, i)));
      }
      chunk_array_free(&names);
    }
    for (int32_t index : indexes) {
      EXPECT_EQ(sheet_draw_chart(&view, sheet, canvas, rect, index), sheet::kOk) << name << " " << s;
      const std::string png =
          std::string("corpus_") + name + "_" + std::to_string(s) + "_" + std::to_string(index + 1) + ".png";
      EXPECT_TRUE(canvastest::WritePngFile((out / png).string(), 480, 640, canvastest::CanvasRgb(canvas)));
      ++drawn;
    }
  }
  chart_view_reset(&view);
  return drawn;
}

TEST_F(ChartSnapshots, CorpusChartsThroughTheChartDriver) {
  const std::filesystem::path out = std::filesystem::current_path() / "snapshots";
  std::filesystem::create_directories(out);
  auto* canvas = new platformlib::DCanvasWin32();
  QRect bounds{0, 0, 480, 640};
  ASSERT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
  canvas->SetTextAlign(kCanvasAlignBaseline);
  uint32_t drawn = 0;
  for (const char* name : {"44010-SingleChart.xls", "SimpleChart.xls", "WithThreeCharts.xls",
                           "WithFormattedGraphTitle.xls", "EmbeddedChartHeaderTest.xls"}) {
    const std::filesystem::path file = testcorpus::CorpusRoot() / "spreadsheet" / name;
    const std::u16string key = u"corpus/" + std::u16string(name, name + std::strlen(name));
    documents_->AddFile(key, file.string());
    void* book = nullptr;
    ASSERT_EQ(documents_->Open(key.c_str(), &book), sheet::kOk) << name;
    drawn += DrawEveryChart(book, name, canvas, DefaultTheme, out);
    if (book != book_) book_free(book);
  }
  EXPECT_GE(drawn, 5u);
  canvas->Release();
}

// The chart parts of corpus packages, each drawn through the engine at the default screen.
TEST_F(ChartSnapshots, CorpusPackageChartsThroughTheChartDriver) {
  const std::filesystem::path out = std::filesystem::current_path() / "snapshots";
  std::filesystem::create_directories(out);
  auto* canvas = new platformlib::DCanvasWin32();
  QRect bounds{0, 0, 480, 640};
  ASSERT_EQ(canvas->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
  canvas->SetTextAlign(kCanvasAlignBaseline);
  uint32_t drawn = 0;
  for (const char* name : {"WithThreeCharts.xlsx", "WithChartSheet.xlsx", "SimpleScatterChart.xlsx", "57362.xlsx",
                           "45544.xlsx", "simple-monthly-budget.xlsx"}) {
    const std::filesystem::path file = testcorpus::CorpusRoot() / "spreadsheet" / name;
    TestFile swap(dir_.File(std::string("swap_") + name));
    engine_env env = MakeEnv(&allocator_, &swap);
    package_doc* book = nullptr;
    ASSERT_EQ(OpenPackageFile(file.string(), env, &book), sheet::kOk) << name;
    drawn += DrawEveryChart(book, name, canvas, book_named_color, out);
    book_free(book);
  }
  EXPECT_GE(drawn, 8u);
  canvas->Release();
}

TEST_F(ChartSnapshots, ColumnHeightsFollowTheCellsAsLibreOfficeDrawsThem) {
  // Accent 1 of the default theme, the first series of both renderings.
  const uint8_t accent1[3] = {0x4F, 0x81, 0xBD};
  int32_t w = 0, h = 0;
  std::vector<uint8_t> reference;
  ASSERT_TRUE(canvastest::ReadPngFile(std::string(QRN_SOURCE_DIR) + "/sheet/chart/tests/data/lo/column.png", &w, &h, &reference));
  const double theirs = TallestOverShortest(reference, w, h, accent1);
  Kind one = kKinds[0];
  chart* c = Create(one);
  ASSERT_NE(c, nullptr);
  std::vector<uint8_t> ours = Draw(c, 480, 640);
  const double mine = TallestOverShortest(ours, 480, 640, accent1);
  // The cells give 73 / 35; both renderings start the axis at 0.
  EXPECT_NEAR(theirs, 73.0 / 35, 0.15);
  EXPECT_NEAR(mine, 73.0 / 35, 0.15);
}

TEST_F(ChartSnapshots, SeriesValuesAreTheCellsAfterEditsAndStaticChartsKeepTheirs) {
  std::ifstream cells(std::string(QRN_SOURCE_DIR) + "/sheet/chart/tests/data/cells_34775.txt");
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(cells, line);) {
    std::vector<double> row;
    for (size_t at = 0; at < line.size();) {
      size_t used = 0;
      row.push_back(std::stod(line.substr(at), &used));
      at += used;
    }
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 8u);
  chart* live = Create(kKinds[0]);
  chart* still = Create(kKinds[0]);
  ASSERT_NE(live, nullptr);
  ASSERT_NE(still, nullptr);
  still->flags |= kChartStatic;
  auto value = [](chart* c, uint32_t s, uint32_t p) {
    const chart_value_list* l =
        chart_series_find_values(static_cast<chart_series*>(chunk_array_at(&c->series, s)), kChartValues);
    return l != nullptr && p < l->values.count ? chart_values_number_at(l, p) : std::nan("");
  };
  for (uint32_t s = 0; s < 2; ++s)
    for (uint32_t p = 0; p < 8; ++p) EXPECT_DOUBLE_EQ(value(live, s, p), rows[p][s]) << s << " " << p;
  calc_operand op{};
  operand_init_number(&op, 123.5);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &op;
  ASSERT_EQ(sheet_set_cell_value(sheet_, 1, 3, &req, nullptr), sheet::kOk);  // B4
  operand_free(&op);
  ASSERT_EQ(chart_update_series(sheet_, live), sheet::kOk);
  ASSERT_EQ(chart_update_series(sheet_, still), sheet::kOk);
  EXPECT_EQ(value(live, 0, 3), 123.5);
  EXPECT_EQ(value(still, 0, 3), rows[3][0]);
  EXPECT_EQ(value(live, 1, 3), rows[3][1]);
}

// Whole columns of an .xls sheet: the series hold every row, the empty ones as empty values,
// within the allocator's cap; under a cap too small the chart is refused out of memory.
TEST_F(ChartSnapshots, WholeColumnsOfAnXlsSheet) {
  Kind whole = kKinds[0];
  chart_settings s{};
  s.type = whole.type;
  s.range.first = {reinterpret_cast<uintptr_t>(sheet_), 0, 1, 0, 0};
  s.range.second = {reinterpret_cast<uintptr_t>(sheet_), 65535, 2, 0, 0};
  s.by_columns = 1;
  s.name_count = 2;
  chart_color_callbacks colours{book_, DefaultTheme, book_palette_color, book_date1904};
  chart* c = nullptr;
  ASSERT_EQ(chart_create(book_, sheet_, &s, &c, &env_, &colours), sheet::kOk);
  made_.push_back(c);
  const chart_value_list* l =
      chart_series_find_values(static_cast<chart_series*>(chunk_array_at(&c->series, 0)), kChartValues);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->values.count, 65536u);
  EXPECT_EQ(chart_values_number_at(l, 0), 71);
  allocator_.cap = allocator_.used + (512u << 10);
  chart* refused = nullptr;
  EXPECT_EQ(chart_create(book_, sheet_, &s, &refused, &env_, &colours), kErrMemory);
  EXPECT_EQ(refused, nullptr);
  EXPECT_LE(allocator_.peak, allocator_.cap);
  allocator_.cap = SIZE_MAX;
}

}  // namespace
}  // namespace sheet_test
