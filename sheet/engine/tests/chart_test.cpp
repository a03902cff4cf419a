// Charts: the record's lookups, charts built from settings over a range, settings applied to a
// chart, series evaluated from the cells, and series formulas under row and column edits
// against LibreOffice's chart ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/chart_record.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

std::string ColName(int32_t col) {
  std::string s;
  for (int32_t c = col + 1; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

std::string AreaText(const area_ref& a) {
  return ColName(a.first.col) + std::to_string(a.first.row + 1) + ":" + ColName(a.second.col) +
         std::to_string(a.second.row + 1);
}

chart_series* SeriesAt(chart* c, uint32_t i) { return static_cast<chart_series*>(chunk_array_at(&c->series, i)); }

// The area a series formula of one kind holds, "#REF!" when it lost its cells, "-" when absent.
std::string FormulaArea(chart_series* s, uint32_t kind) {
  if (!s->present[kind]) return "-";
  const formula_node* root = formula_root(&s->formulas[kind]);
  if (root == nullptr) return "?";
  if (root->kind == kNodeConstant && root->operand.kind == kOperandArea) return AreaText(*root->operand.u.area);
  // A reference that lost its cells: an error constant, or the error area of a sheet range.
  if ((root->kind == kNodeConstant && root->operand.kind == kOperandConstant &&
       root->operand.u.value.kind == kValueError) ||
      root->kind == kNodeArea3dError)
    return "#REF!";
  return "?" + std::to_string(root->kind) + "/" + std::to_string(root->operand.kind);
}

std::string ValueText(const calc_value& v) {
  switch (v.kind) {
    case kValueEmpty: return "";
    case kValueText: return "'" + U8(v.u.text);
    case kValueError: return "#" + std::to_string(v.u.error);
    default: {
      std::ostringstream o;
      o << value_to_number(&v);
      return o.str();
    }
  }
}

std::string Values(chart_series* s, uint32_t kind) {
  chart_value_list* l = chart_series_find_values(s, kind);
  if (l == nullptr) return "<none>";
  std::string out;
  for (uint32_t i = 0; i < l->values.count; ++i)
    out += (i ? "," : "") + ValueText(*static_cast<calc_value*>(chunk_array_at(&l->values, i)));
  return out;
}

area_ref Area(void* sheet, int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
  area_ref a{};
  a.first = {reinterpret_cast<uintptr_t>(sheet), r1, c1, 0, 0};
  a.second = {reinterpret_cast<uintptr_t>(sheet), r2, c2, 0, 0};
  return a;
}

// Settings whose texts the test owns (not freed by the chart code).
struct Settings {
  chart_settings s{};
  std::vector<std::u16string> names;
  std::vector<wchar*> ptrs;
  Settings(uint32_t type, const area_ref& range, uint32_t by_columns, uint32_t count) {
    s.type = type;
    s.range = range;
    s.by_columns = by_columns;
    for (uint32_t i = 0; i < count; ++i) names.push_back(u"S" + U16(std::to_string(i + 1)));
    for (auto& n : names) ptrs.push_back(n.data());
    s.names = ptrs.data();
    s.name_count = uint16_t(count);
  }
};

class ChartBook : public ::testing::Test {
 protected:
  // Sheet "Data": row r, column c holds (r + 1) * 10 + c for the block A1:E10, B1 a text, and
  // C7 empty.
  void SetUp() override {
    DumpBook dump = PlainBook({"Data", "Q1 data", "It's"});
    DumpSheet& s = dump.sheets[0];
    for (uint32_t r = 0; r < 10; ++r)
      for (uint32_t c = 0; c < 5; ++c) {
        if (r == 6 && c == 2) continue;
        if (r == 0 && c == 1) {
          DumpCell t;
          t.col = 1;
          t.value = DumpValue{'s', 0, "Jan"};
          s.cells.push_back(t);
          continue;
        }
        s.cells.push_back(NumberCell(c, r, double((r + 1) * 10 + c)));
      }
    s.dim[2] = 4;
    s.dim[3] = 9;
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump, env_, &doc_), kOk);
  }
  void TearDown() override {
    for (chart* c : made_) {
      chart_free_contents(c);
      std::free(c);
    }
    if (doc_ != nullptr) book_free(doc_);
  }
  void* Data() { return book_sheet_at(doc_, 0); }
  chart* Create(const chart_settings& s, code_t want = kOk) {
    chart* c = nullptr;
    chart_color_callbacks colours{doc_, book_named_color, nullptr, nullptr};
    EXPECT_EQ(chart_create(doc_, Data(), &s, &c, &env_, &colours), want);
    if (c != nullptr) made_.push_back(c);
    return c;
  }
  void SetNumber(uint32_t col, uint32_t row, double v) {
    calc_operand op{};
    operand_init_number(&op, v);
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    ASSERT_EQ(sheet_set_cell_value(Data(), col, row, &req, nullptr), kOk);
    operand_free(&op);
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  engine_env env_{};
  package_doc* doc_ = nullptr;
  std::vector<chart*> made_;
};

// ---- the record

TEST_F(ChartBook, FormatsOfAPointFallBackToTheSeriesAndTheChart) {
  chart c;
  chart_init(&c, &env_);
  chart_series s;
  chart_series_init(&s, &env_.allocator);
  EXPECT_EQ(chart_series_line_format(&c, &s, 3), &c.default_line);
  EXPECT_EQ(c.default_line.flags & 1, 1);
  EXPECT_EQ(c.default_fill.kind, 2u);
  chart_line whole{}, third{};
  whole.point = kChartAllPoints;
  whole.weight = 2;
  third.point = 3;
  third.weight = 3;
  ASSERT_EQ(chunk_array_push(&s.lines, &whole), kOk);
  ASSERT_EQ(chunk_array_push(&s.lines, &third), kOk);
  EXPECT_EQ(chart_series_line_format(&c, &s, 3)->weight, 3);
  EXPECT_EQ(chart_series_line_format(&c, &s, 5)->weight, 2);
  // Numbers of points: text categories count 1, 2, 3; a text among values is 0.
  chart_value_list* cats = chart_series_add_values(&s, kChartCategories);
  chart_value_list* vals = chart_series_add_values(&s, kChartValues);
  ASSERT_NE(cats, nullptr);
  ASSERT_NE(vals, nullptr);
  cats = chart_series_find_values(&s, kChartCategories);
  for (const char16_t* t : {u"Jan", u"Feb", u"Mar"}) {
    calc_value v{kValueText, {}};
    v.u.text = wstr_dup(t);
    ASSERT_EQ(chunk_array_push(&cats->values, &v), kOk);
  }
  vals = chart_series_find_values(&s, kChartValues);
  calc_value text{kValueText, {}};
  text.u.text = wstr_dup(u"x");
  calc_value number{kValueNumber, {}};
  number.u.d = 2.5;
  ASSERT_EQ(chunk_array_push(&vals->values, &text), kOk);
  ASSERT_EQ(chunk_array_push(&vals->values, &number), kOk);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(chart_values_number_at(cats, i), i + 1.0);
  EXPECT_EQ(chart_values_number_at(vals, 0), 0.0);
  EXPECT_EQ(chart_values_number_at(vals, 1), 2.5);
  EXPECT_EQ(chart_values_number_at(nullptr, 4), 5.0);
  // Dropping the name keeps the lists; dropping a list removes only it.
  s.name = wstr_dup(u"n");
  chart_series_drop_values(&c, &s, kChartName);
  EXPECT_EQ(s.name, nullptr);
  EXPECT_EQ(s.lists.count, 2u);
  chart_series_drop_values(&c, &s, kChartCategories);
  EXPECT_EQ(chart_series_find_values(&s, kChartCategories), nullptr);
  EXPECT_NE(chart_series_find_values(&s, kChartValues), nullptr);
  ASSERT_EQ(chunk_array_push(&c.series, &s), kOk);
  // Axes: a gridlines-only value axis is not the shown one.
  ASSERT_EQ(chart_add_axis(&c, 1), kOk);
  static_cast<chart_axis*>(chunk_array_at(&c.axes, 0))->parts = 0x01;
  EXPECT_NE(chart_find_axis(&c, 1), nullptr);
  EXPECT_EQ(chart_find_axis_of_kind(&c, 1, 0x04), nullptr);
  EXPECT_EQ(chart_find_series(&c, 0), chunk_array_at(&c.series, 0));
  chart_free_contents(&c);
  // Ranges compare by rows and columns only; arrays copy only between equal element sizes.
  area_ref a = Area(Data(), 0, 0, 1, 4), b = Area(Data(), 0, 0, 2, 4), d = Area(book_sheet_at(doc_, 1), 0, 0, 1, 4);
  EXPECT_FALSE(chart_range_equal(&a, &b));
  EXPECT_TRUE(chart_range_equal(&a, &d));
  chunk_array lines, fills;
  chunk_array_setup(&lines, &env_.allocator, sizeof(chart_line), 4, 1);
  chunk_array_setup(&fills, &env_.allocator, sizeof(chart_fill), 4, 1);
  EXPECT_EQ(chart_copy_array(&lines, &fills), kErrUnknown);
  chunk_array_free(&lines);
  chunk_array_free(&fills);
}

// ---- creation

TEST_F(ChartBook, SeriesTakeTheLinesOfTheRange) {
  struct Case {
    uint32_t type, by_columns, count;
    int32_t c1, r1, c2, r2;
    std::vector<std::string> values, categories;
    uint32_t axes;
  } cases[] = {
      {kChartBar, 1, 3, 1, 1, 3, 4, {"B2:B5", "C2:C5", "D2:D5"}, {"-", "-", "-"}, 2},
      {kChartBar, 0, 4, 1, 1, 3, 4, {"B2:D2", "B3:D3", "B4:D4", "B5:D5"}, {"-", "-", "-", "-"}, 2},
      // Scatter: the first line holds the x values of every series.
      {kChartScatter, 1, 2, 0, 0, 2, 9, {"B1:B10", "C1:C10"}, {"A1:A10", "A1:A10"}, 2},
      {kChartScatter, 0, 1, 0, 2, 4, 3, {"A4:E4"}, {"A3:E3"}, 2},
      {kChartPie, 1, 1, 3, 1, 3, 4, {"D2:D5"}, {"-"}, 0},
      {kChartLine, 1, 2, 3, 1, 4, 4, {"D2:D5", "E2:E5"}, {"-", "-"}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("type " + std::to_string(k.type) + " by columns " + std::to_string(k.by_columns));
    Settings st(k.type, Area(Data(), k.c1, k.r1, k.c2, k.r2), k.by_columns, k.count);
    chart* c = Create(st.s);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->series.count, k.count);
    for (uint32_t i = 0; i < k.count; ++i) {
      chart_series* s = SeriesAt(c, i);
      EXPECT_EQ(FormulaArea(s, kChartValues), k.values[i]);
      EXPECT_EQ(FormulaArea(s, kChartCategories), k.categories[i]);
      EXPECT_EQ(U8(s->name), "S" + std::to_string(i + 1));
      EXPECT_EQ(s->connect_points, k.type == kChartLine ? 1u : 0u);
      EXPECT_EQ(s->id, i);
    }
    EXPECT_EQ(c->axes.count, k.axes);
    if (k.axes == 2) {
      EXPECT_EQ(chart_find_axis(c, 0)->value_kind, k.type == kChartScatter ? 2u : 3u);
      EXPECT_EQ(chart_find_axis(c, 1)->value_kind, 2u);
      EXPECT_EQ(chart_find_axis(c, 0)->scaling, 0x1F);
      EXPECT_EQ(chart_find_axis(c, 0)->ticks, 0x18u);
    }
    EXPECT_EQ((c->flags & kChartVaryColors) != 0, k.type == kChartPie);
    EXPECT_EQ(c->gap_width, k.type == kChartBar ? 150 : 0);
    // The settings range comes back as the chart's source.
    area_ref source;
    uint32_t by_columns = 9;
    uint8_t not_block = 0;
    ASSERT_EQ(chart_series_source_range(c, &source, &by_columns, &not_block), kOk);
    EXPECT_EQ(AreaText(source), AreaText(st.s.range));
    EXPECT_EQ(by_columns, k.by_columns);
    EXPECT_EQ(not_block, 0);
  }
}

// A series over whole columns: evaluated within the allocator's cap, or refused out of memory
// with nothing half-built left behind.
TEST_F(ChartBook, SeriesOverWholeColumnsStayWithinTheCap) {
  Settings st(kChartBar, Area(Data(), 0, 0, 1, 65535), 1, 2);
  chart* c = Create(st.s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues).substr(0, 8), "10,20,30");
  EXPECT_EQ(chart_series_find_values(SeriesAt(c, 1), kChartValues)->values.count, 65536u);
  allocator_.cap = allocator_.used + (1u << 20);
  chart* refused = nullptr;
  chart_color_callbacks colours{doc_, book_named_color, nullptr, nullptr};
  EXPECT_EQ(chart_create(doc_, Data(), &st.s, &refused, &env_, &colours), kErrMemory);
  EXPECT_EQ(refused, nullptr);
  EXPECT_LE(allocator_.peak, allocator_.cap);
  allocator_.cap = SIZE_MAX;
}

TEST_F(ChartBook, SeriesValuesAreTheCells) {
  Settings st(kChartBar, Area(Data(), 1, 0, 2, 7), 1, 2);
  chart* c = Create(st.s);
  ASSERT_NE(c, nullptr);
  // B1 is a text, C7 an empty cell inside the area: a point without value.
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues), "'Jan,21,31,41,51,61,71,81");
  EXPECT_EQ(Values(SeriesAt(c, 1), kChartValues), "12,22,32,42,52,62,,82");
  // The cells change; the series follow when evaluated again, not before.
  SetNumber(1, 1, 5.5);
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues).substr(0, 7), "'Jan,21");
  ASSERT_EQ(chart_update_series(Data(), c), kOk);
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues).substr(0, 8), "'Jan,5.5");
  // A static chart keeps what it holds.
  c->flags |= kChartStatic;
  SetNumber(1, 1, 7);
  ASSERT_EQ(chart_update_series(Data(), c), kOk);
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues).substr(0, 8), "'Jan,5.5");
}

TEST_F(ChartBook, CellsLoadIntoTheSeriesByKind) {
  for (uint32_t type : {kChartBar, kChartScatter}) {
    chart c;
    chart_init(&c, &env_);
    c.type = type;
    chart_series s;
    chart_series_init(&s, &env_.allocator);
    cell_ref text{reinterpret_cast<uintptr_t>(Data()), 0, 1, 0, 0};   // B1 "Jan"
    cell_ref empty{reinterpret_cast<uintptr_t>(Data()), 6, 2, 0, 0};  // C7
    cell_ref number{kRefSheetSelf, 2, 0, 0, 0};                        // A3 on the chart's sheet
    ASSERT_EQ(chart_series_load_cell(doc_, Data(), &c, &text, &s, kChartCategories), kOk);
    EXPECT_EQ(s.categories_are_labels, type == kChartBar ? 1 : 0);
    ASSERT_EQ(chart_series_load_cell(doc_, Data(), &c, &empty, &s, kChartValues), kOk);
    EXPECT_EQ(chart_series_find_values(&s, kChartValues), nullptr);  // an empty single cell adds no point
    ASSERT_EQ(chart_series_load_cell(doc_, Data(), &c, &number, &s, kChartValues), kOk);
    EXPECT_EQ(Values(&s, kChartValues), "30");
    ASSERT_EQ(chart_series_load_cell(doc_, Data(), &c, &number, &s, kChartName), kOk);
    EXPECT_EQ(U8(s.name), "30");
    cell_ref lost{kRefSheetDeleted, 0, 0, 0, 0};
    ASSERT_EQ(chart_series_load_cell(doc_, Data(), &c, &lost, &s, kChartValues), kOk);
    EXPECT_EQ(Values(&s, kChartValues), "30");
    ASSERT_EQ(chunk_array_push(&c.series, &s), kOk);
    chart_free_contents(&c);
  }
}

// Which series formulas count as ranges (evaluated from the cells) and which keep their values.
TEST_F(ChartBook, FormulasOfReferencesAreRanges) {
  struct Case {
    const char* text;
    int range;
  } cases[] = {
      {"A1:B2", 1}, {"Data!A1:A3", 1}, {"B2", 1}, {"SUM(A1:A3,B1)", 1}, {"A1+B1", 1}, {"-A1", 1},
{"A1+1", 0}, {"\"x\"", 0}, {"SUM(A1,2)", 0}, {"NOW()", 1},
  };
  for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].text);
    std::u16string t = u"=" + U16(cases[i].text);
    value_input in{};
    ASSERT_EQ(value_parse_input(Data(), 10, i, nullptr, t.c_str(), uint32_t(t.size()), nullptr, &in, nullptr), kOk);
    ASSERT_EQ(in.report.kind, 0u);
    ASSERT_EQ(in.content.kind, kOperandFormula);
    const formula* f = &in.content.u.formula.f;
    EXPECT_EQ(chart_formula_is_range(f, formula_root(f)), cases[i].range);
    operand_free(&in.content);
    std::free(in.format);
  }
  EXPECT_EQ(chart_formula_is_range(nullptr, nullptr), 0);
}

// ---- settings

TEST_F(ChartBook, StockChartsGetTheirFormatsAndEditsChangeThem) {
  Settings st(kChartLine, Area(Data(), 1, 1, 4, 6), 1, 4);
  st.s.name_count = 2;
  st.s.stock = 1;
  Create(st.s, kErrUnknown);  // high-low-close needs three series
  st.s.name_count = 3;
  chart* c = Create(st.s);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->flags & kChartStock);
  EXPECT_EQ(c->has_up_down_bars, 0);
  // Highs and lows hidden; the closes a short stroke without a line.
  for (uint32_t i = 0; i < 3; ++i) {
    chart_series* s = SeriesAt(c, i);
    ASSERT_GE(s->lines.count, 1u);
    EXPECT_EQ(static_cast<chart_line*>(chunk_array_at(&s->lines, 0))->dash, 5);
    const chart_marker* m = static_cast<chart_marker*>(chunk_array_at(&s->markers, 0));
    EXPECT_EQ(m->symbol, i == 2 ? 6u : 0u);
    EXPECT_EQ(m->size, i == 2 ? 60u : 0u);
  }
  chart_color_callbacks colours{doc_, book_named_color, nullptr, nullptr};
  // To open-high-low-close: up/down bars come on.
  st.s.stock = 2;
  st.s.name_count = 4;
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  EXPECT_EQ(c->has_up_down_bars, 1);
  EXPECT_EQ(c->up_down_gap, 150);
  EXPECT_EQ(c->up_down_fill.kind, 2u);
  EXPECT_EQ(c->series.count, 4u);  // the range did not change, the series count did: rebuilt
  // The formats of the series that were there stay through the rebuild.
  ASSERT_EQ(SeriesAt(c, 2)->markers.count, 1u);
  EXPECT_EQ(static_cast<chart_marker*>(chunk_array_at(&SeriesAt(c, 2)->markers, 0))->symbol, 6u);
  // The new series has only the markers the theme makes (generated, after the kept ones).
  for (uint32_t k = 0; k < SeriesAt(c, 3)->markers.count; ++k)
    EXPECT_EQ(static_cast<chart_marker*>(chunk_array_at(&SeriesAt(c, 3)->markers, k))->flags & 0x01, 0x01);
  // To a plain line chart: every series format and the stock flag go; what is left is the
  // theme's, made again (series-wide, generated, a visible line).
  st.s.stock = 0;
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  EXPECT_FALSE(c->flags & kChartStock);
  EXPECT_EQ(c->has_up_down_bars, 0);
  for (uint32_t i = 0; i < c->series.count; ++i) {
    chart_series* s = SeriesAt(c, i);
    ASSERT_EQ(s->lines.count, 1u);
    const chart_line* l = static_cast<chart_line*>(chunk_array_at(&s->lines, 0));
    EXPECT_EQ(l->flags & 0x02, 0x02);
    EXPECT_EQ(l->dash, 0);
    ASSERT_EQ(s->markers.count, 1u);
    EXPECT_EQ(static_cast<chart_marker*>(chunk_array_at(&s->markers, 0))->flags & 0x01, 0x01);
  }
}

TEST_F(ChartBook, SettingsAppliedToAChart) {
  Settings st(kChartBar, Area(Data(), 1, 1, 3, 4), 1, 3);
  chart* c = Create(st.s);
  ASSERT_NE(c, nullptr);
  chart_color_callbacks colours{doc_, book_named_color, nullptr, nullptr};
  std::u16string title = u"Sales", x = u"Quarter", y = u"Euro";
  // Options in the settings' order become the chart's flags.
  st.s.options = kChartOptStacked | kChartOptHorizontal | kChartOptPercent | kChartOpt3d;
  st.s.title = title.data();
  st.s.x_title = x.data();
  st.s.y_title = y.data();
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  EXPECT_EQ(c->flags & 0x0F, kChartStacked | kChartPercent | kChart3d | kChartHorizontal);
  EXPECT_EQ(U8(c->title.text), "Sales");
  EXPECT_EQ(U8(chart_find_axis(c, 0)->title.text), "Quarter");
  EXPECT_EQ(U8(chart_find_axis(c, 1)->title.text), "Euro");
  EXPECT_EQ(FormulaArea(SeriesAt(c, 0), kChartValues), "B2:B5");
  // Another direction: the series are built again from the rows.
  st.s.by_columns = 0;
  st.s.name_count = 2;
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  ASSERT_EQ(c->series.count, 2u);
  EXPECT_EQ(FormulaArea(SeriesAt(c, 1), kChartValues), "B3:D3");
  // A pie loses its axes; another type gets them back, without titles until given.
  st.s.type = kChartPie;
  st.s.x_title = st.s.y_title = nullptr;
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  EXPECT_EQ(c->axes.count, 0u);
  EXPECT_TRUE(c->flags & kChartVaryColors);
  st.s.type = kChartArea;
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  EXPECT_EQ(c->axes.count, 2u);
  EXPECT_EQ(chart_find_axis(c, 0)->title.text, nullptr);
  EXPECT_FALSE(c->flags & kChartVaryColors);
  // The settings come back from the chart.
  chart_view view{};
  view.chart = *c;
  chart_settings back{};
  ASSERT_EQ(chart_get_settings(&view, &back), kOk);
  EXPECT_EQ(back.type, uint32_t(kChartArea));
  EXPECT_EQ(back.options, st.s.options);
  EXPECT_EQ(AreaText(back.range), "B2:D3");
  EXPECT_EQ(back.by_columns, 0u);
  EXPECT_EQ(back.settings_flags, 0);
  ASSERT_EQ(back.name_count, 2u);
  EXPECT_EQ(U8(back.names[1]), "S2");
  EXPECT_EQ(U8(back.title), "Sales");
  chart_settings_free(&back);
}

// Series that are the lines of one block, in order, give that block; a gap between them or an
// order the block does not have do not (the wizard refuses to edit such a chart as one range).
TEST_F(ChartBook, OnlySeriesThatAreTheLinesOfABlockFormOne) {
  struct Case {
    const char* what;
    std::function<void(chart*)> change;
    uint8_t not_block;
  } cases[] = {
      {"the block's three columns", [](chart*) {}, 0},
      {"the middle column gone", [](chart* c) {
         chart_series_free_contents(SeriesAt(c, 1));
         chunk_array_remove(&c->series, 1);
       }, 1},
      {"the first two in the other order", [](chart* c) { std::swap(*SeriesAt(c, 0), *SeriesAt(c, 1)); }, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Settings st(kChartBar, Area(Data(), 1, 1, 3, 4), 1, 3);
    chart* c = Create(st.s);
    ASSERT_NE(c, nullptr);
    k.change(c);
    area_ref source;
    uint32_t by_columns = 9;
    uint8_t not_block = 0;
    ASSERT_EQ(chart_series_source_range(c, &source, &by_columns, &not_block), kOk);
    EXPECT_EQ(not_block, k.not_block);
  }
}

// Names typed over the same source range: a changed one becomes its series' name, the shown
// default of an unnamed series ("Series n") leaves it unnamed, and the series stay as they are.
TEST_F(ChartBook, NamesTypedOverTheSameRangeRenameTheirSeries) {
  Settings st(kChartBar, Area(Data(), 1, 1, 3, 4), 1, 3);
  chart* c = Create(st.s);
  ASSERT_NE(c, nullptr);
  chart_color_callbacks colours{doc_, book_named_color, nullptr, nullptr};
  std::free(SeriesAt(c, 2)->name);
  SeriesAt(c, 2)->name = nullptr;
  st.names[1] = u"Renamed";
  st.names[2] = u"Series 3";
  for (size_t i = 0; i < st.names.size(); ++i) st.ptrs[i] = st.names[i].data();
  ASSERT_EQ(chart_apply_settings(doc_, &st.s, c, &env_, &colours, 0), kOk);
  ASSERT_EQ(c->series.count, 3u);
  EXPECT_EQ(U8(SeriesAt(c, 0)->name), "S1");
  EXPECT_EQ(U8(SeriesAt(c, 1)->name), "Renamed");
  EXPECT_EQ(SeriesAt(c, 2)->name, nullptr);
  EXPECT_EQ(FormulaArea(SeriesAt(c, 1), kChartValues), "C2:C5");
}

TEST_F(ChartBook, RangeTextsHeadersAndDefaultNames) {
  struct Case {
    uint32_t sheet;
    const char* text;
  } cases[] = {{0, "=Data!A1:B5"}, {1, "='Q1 data'!A1:B5"}, {2, "='It''s'!A1:B5"}};
  for (const Case& k : cases) {
    area_ref a = Area(book_sheet_at(doc_, k.sheet), 0, 0, 1, 4);
    wchar buf[96];
    chart_range_formula_text(&a, buf);
    EXPECT_EQ(U8(buf), k.text);
  }
  area_ref split = Area(Data(), 0, 0, 1, 4);
  split.second.sheet = reinterpret_cast<uintptr_t>(book_sheet_at(doc_, 1));
  wchar buf[96] = u"x";
  chart_range_formula_text(&split, buf);
  EXPECT_EQ(buf[0], 0);
  // Headers: a row or column of texts only.
  EXPECT_EQ(chart_row_is_header(Data(), 1, 1, 0, nullptr), 1);
  EXPECT_EQ(chart_row_is_header(Data(), 0, 1, 0, nullptr), 0);
  EXPECT_EQ(chart_row_is_header(Data(), 3, 2, 0, nullptr), 1);  // an empty span
  EXPECT_EQ(chart_column_is_header(Data(), 0, 1, 1, nullptr), 0);
  EXPECT_EQ(chart_column_is_header(Data(), 0, 0, 1, nullptr), 1);
  // Default names follow the number of lines.
  chart_settings s{};
  s.range = Area(Data(), 0, 0, 2, 9);
  s.by_columns = 1;
  ASSERT_EQ(chart_default_series_names(&s), kOk);
  ASSERT_EQ(s.name_count, 3u);
  EXPECT_EQ(U8(s.names[2]), "Series 3");
  s.by_columns = 0;
  s.range = Area(Data(), 0, 0, 2, 1);
  ASSERT_EQ(chart_default_series_names(&s), kOk);
  EXPECT_EQ(s.name_count, 2u);
  chart_settings_free(&s);
}

// ---- chart sheets and structural edits

TEST_F(ChartBook, AChartSheetIsNamedByItsTitleAndGoesWhenItsChartFails) {
  Settings st(kChartBar, Area(Data(), 1, 1, 3, 4), 1, 3);
  std::u16string title = u"Quarterly sales of the northern region";
  st.s.title = title.data();
  uint32_t sheets = book_sheet_count(doc_);
  ASSERT_EQ(book_insert_chart_sheet(doc_, &st.s, nullptr), kOk);
  ASSERT_EQ(book_sheet_count(doc_), sheets + 1);
  void* made = book_sheet_at(doc_, sheets);
  EXPECT_EQ(book_active_sheet(doc_), made);
  EXPECT_EQ(sheet_type(made), 2u);
  EXPECT_EQ(U8(sheet_name(made)), "Quarterly sales of the northern");  // 31 characters
  chart c{};
  uint8_t loaded = 0;
  ASSERT_EQ(sheet_load_chart(made, &c, &loaded, -1), kOk);
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(c.series.count, 3u);
  EXPECT_EQ(Values(static_cast<chart_series*>(chunk_array_at(&c.series, 2)), kChartValues), "23,33,43,53");
  chart_free_contents(&c);
  // A title that cannot be a sheet name leaves the generated name.
  std::u16string bad = u"Q1/Q2";
  st.s.title = bad.data();
  ASSERT_EQ(book_insert_chart_sheet(doc_, &st.s, nullptr), kOk);
  EXPECT_EQ(U8(sheet_name(book_sheet_at(doc_, sheets + 1))), "Chart1");
  // A chart that cannot be made leaves no sheet behind.
  st.s.stock = 1;
  st.s.name_count = 2;
  EXPECT_EQ(book_insert_chart_sheet(doc_, &st.s, nullptr), kErrUnknown);
  EXPECT_EQ(book_sheet_count(doc_), sheets + 2);
  // Editing: the active chart sheet's own chart.
  st.s.stock = 0;
  st.s.type = kChartLine;
  ASSERT_EQ(book_edit_chart(doc_, &st.s, -1), kOk);
  ASSERT_EQ(sheet_load_chart(book_active_sheet(doc_), &c, &loaded, -1), kOk);
  EXPECT_EQ(c.type, uint32_t(kChartLine));
  chart_free_contents(&c);
  EXPECT_EQ(book_edit_chart(doc_, &st.s, 1), kErrUnknown);  // no second chart
  book_set_active_sheet(doc_, Data());
  EXPECT_EQ(book_edit_chart(doc_, &st.s, -1), kErrUnknown);  // a worksheet without charts
}

// Deleting the sheet a chart's series come from: the series lose their references and keep the
// values they hold (they are no ranges any more); renaming it renames them.
TEST_F(ChartBook, SeriesOfADeletedSheetKeepTheirValues) {
  Settings st(kChartBar, Area(Data(), 0, 0, 0, 2), 1, 1);
  ASSERT_EQ(book_insert_chart_sheet(doc_, &st.s, nullptr), kOk);
  sheet_rec* holder = static_cast<sheet_rec*>(book_sheet_at(doc_, book_sheet_count(doc_) - 1));
  chart* c = static_cast<chart_entry*>(chunk_array_at(shrec_charts(holder), 0))->rec;
  ASSERT_EQ(shrec_rename(static_cast<sheet_rec*>(Data()), u"Renamed"), kOk);
  wchar* text = nullptr;
  ASSERT_EQ(formula_to_text(holder, 0, 0, &SeriesAt(c, 0)->formulas[kChartValues], &text, nullptr), kOk);
  EXPECT_EQ(U8(text), "='Renamed'!$A$1:$A$3");
  std::free(text);
  ASSERT_EQ(book_delete_sheet(doc_, static_cast<sheet_rec*>(Data()), nullptr), kOk);
  EXPECT_EQ(FormulaArea(SeriesAt(c, 0), kChartValues), "#REF!");
  ASSERT_EQ(chart_update_series(holder, c), kOk);
  EXPECT_EQ(Values(SeriesAt(c, 0), kChartValues), "10,20,30");
}

// Series formulas follow row and column edits of their sheet as LibreOffice moves a chart's
// ranges (data/charts/chart_moves.tsv, made by make_chart_moves.py): B3:E8 with series in
// columns or in rows. Where an edit removes a series' whole line LibreOffice keeps the series on
// a neighbouring line; here it becomes #REF! (its cells are gone, as for a cell formula).
TEST_F(ChartBook, SeriesFormulasMoveAsLibreOfficeMovesChartRanges) {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::ifstream in(std::string(source != nullptr ? source : QRN_SOURCE_DIR) +
                   "/sheet/engine/tests/data/charts/chart_moves.tsv");
  ASSERT_TRUE(in) << "chart_moves.tsv";
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    ASSERT_GE(f.size(), 5u);
    SCOPED_TRACE(line);
    TearDown();
    made_.clear();
    doc_ = nullptr;
    SetUp();
    bool by_columns = f[0] == "columns";
    Settings st(kChartBar, Area(Data(), 1, 2, 4, 7), by_columns, by_columns ? 4 : 6);
    ASSERT_EQ(book_insert_chart_sheet(doc_, &st.s, nullptr), kOk);
    sheet_rec* data = static_cast<sheet_rec*>(Data());
    uint32_t index = uint32_t(std::stoul(f[2])), count = uint32_t(std::stoul(f[3]));
    code_t rc = f[1] == "insert_rows"   ? shrec_insert_rows(data, index, count, nullptr)
                : f[1] == "delete_rows" ? shrec_delete_rows(data, index, count, nullptr)
                : f[1] == "insert_cols" ? shrec_insert_columns(data, index, count, nullptr)
                                        : shrec_delete_columns(data, index, count, nullptr);
    ASSERT_EQ(rc, kOk);
    void* holder = book_sheet_at(doc_, book_sheet_count(doc_) - 1);
    chart* c = static_cast<chart_entry*>(chunk_array_at(shrec_charts(static_cast<sheet_rec*>(holder)), 0))->rec;
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->series.count + 4, f.size());
    bool rows_edit = f[1].find("rows") != std::string::npos, deleting = f[1][0] == 'd';
    for (uint32_t i = 0; i < c->series.count; ++i) {
      // The line of series i before the edit, and whether the edit removed it.
      uint32_t line = by_columns ? 1 + i : 2 + i;
      bool lost = deleting && by_columns != rows_edit && line >= index && line < index + count;
      EXPECT_EQ(FormulaArea(SeriesAt(c, i), kChartValues), lost ? "#REF!" : f[4 + i]) << "series " << i;
    }
    ++cases;
  }
  EXPECT_EQ(cases, 28);
}

// ---- corpus ranges

std::string SourceFile(const std::string& rel) {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  return std::string(source != nullptr ? source : QRN_SOURCE_DIR) + "/" + rel;
}

struct OracleCell {
  char kind;
  std::string text;
};

// A value of a series against openpyxl's cached value of its cell: numbers within 1e-9
// (relative), texts and booleans exactly, errors by text, an empty cell an empty point.
std::string Mismatch(const calc_value& v, const OracleCell& want) {
  switch (want.kind) {
    case '-': return v.kind == kValueEmpty ? "" : "not empty";
    case 's': return v.kind == kValueText && U8(v.u.text) == want.text ? "" : "text " + ValueText(v);
    case 'b': return v.kind == kValueBool && v.u.flag == (want.text == "1") ? "" : "boolean " + ValueText(v);
    case 'e': {
      const wchar* e = v.kind == kValueError ? error_code_text(v.u.error, nullptr) : nullptr;
      return e != nullptr && U8(e) == want.text ? "" : "error " + ValueText(v);
    }
    default: {
      if (v.kind != kValueNumber && v.kind != kValueInt) return "number " + ValueText(v);
      double w = std::stod(want.text), got = value_to_number(&v);
      return std::fabs(got - w) <= 1e-9 * std::max(1.0, std::fabs(w)) ? "" : "number " + ValueText(v);
    }
  }
}

// Charts over ranges of corpus books, with their series in columns and in rows: every point of
// every series is the cell's value as openpyxl reads it (data/charts/chart_values.tsv, made by
// make_chart_values.py).
TEST(ChartCorpus, SeriesOfCorpusRangesHoldTheCellsValues) {
  std::filesystem::path root = testcorpus::CorpusRoot();
  if (!std::filesystem::exists(root / "spreadsheet")) GTEST_SKIP() << "the corpus is not here (" << root << ")";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  std::ifstream in(SourceFile("sheet/engine/tests/data/charts/chart_values.tsv"));
  ASSERT_TRUE(in) << "chart_values.tsv";
  struct Book {
    std::string name;
    uint32_t c1, r1, c2, r2;
    std::map<std::pair<uint32_t, uint32_t>, OracleCell> cells;
  };
  std::vector<Book> books;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    if (f.size() == 2) {
      Book b{f[0], 0, 0, 0, 0, {}};
      std::string a = f[1].substr(0, f[1].find(':')), z = f[1].substr(f[1].find(':') + 1);
      ASSERT_TRUE(ParseCellName(a, &b.c1, &b.r1) && ParseCellName(z, &b.c2, &b.r2)) << line;
      books.push_back(b);
      continue;
    }
    ASSERT_FALSE(books.empty());
    std::string text = f.size() > 3 ? f[3] : "";
    for (size_t p = 0; (p = text.find('\\', p)) != std::string::npos; ++p)
      text.replace(p, 2, text[p + 1] == 'n' ? "\n" : "\\");
    books.back().cells[{uint32_t(std::stoul(f[0])), uint32_t(std::stoul(f[1]))}] = {f[2][0], text};
  }
  ASSERT_FALSE(books.empty());
  TempDir dir;
  for (const Book& b : books) {
    SCOPED_TRACE(b.name);
    std::string text;
    int status = RunDumper((root / "spreadsheet" / b.name).string(), &text);
    if (status == 3) GTEST_SKIP() << "no openpyxl";
    ASSERT_EQ(status, 0);
    DumpBook dump;
    std::string error;
    ASSERT_TRUE(ParseDump(text, &dump, &error)) << error;
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    ASSERT_EQ(LoadPackage(dump, env, &doc), kOk);
    void* sheet = book_sheet_at(doc, 0);
    chart_color_callbacks colours{doc, book_named_color, nullptr, nullptr};
    uint32_t points = 0;
    for (uint32_t by_columns : {1u, 0u}) {
      Settings st(kChartBar, Area(sheet, int32_t(b.c1), int32_t(b.r1), int32_t(b.c2), int32_t(b.r2)), by_columns,
                  by_columns ? b.c2 - b.c1 + 1 : b.r2 - b.r1 + 1);
      chart* c = nullptr;
      ASSERT_EQ(chart_create(doc, sheet, &st.s, &c, &env, &colours), kOk);
      for (uint32_t i = 0; i < c->series.count; ++i) {
        chart_value_list* l = chart_series_find_values(SeriesAt(c, i), kChartValues);
        ASSERT_NE(l, nullptr);
        uint32_t length = by_columns ? b.r2 - b.r1 + 1 : b.c2 - b.c1 + 1;
        ASSERT_EQ(l->values.count, length);
        for (uint32_t k = 0; k < length; ++k) {
          uint32_t col = by_columns ? b.c1 + i : b.c1 + k, row = by_columns ? b.r1 + k : b.r1 + i;
          auto want = b.cells.find({col, row});
          ASSERT_NE(want, b.cells.end());
          EXPECT_EQ(Mismatch(*static_cast<calc_value*>(chunk_array_at(&l->values, k)), want->second), "")
              << ColName(int32_t(col)) << row + 1 << " by columns " << by_columns;
          ++points;
        }
      }
      chart_free_contents(c);
      std::free(c);
    }
    EXPECT_EQ(points, 2 * b.cells.size());
    book_free(doc);
    EXPECT_EQ(allocator.used, 0u) << "every block given back";
  }
}

}  // namespace
}  // namespace sheet_test
