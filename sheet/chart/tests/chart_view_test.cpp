// The chart engine over the platform library's canvas on a 5-6-5 bitmap at the device's
// resolution (192 dpi): automatic theme formats, axis scaling and steps, drawing of each
// chart type, hostile values from files, pen input and the point label, legend and category
// list, and a sheet's chart drawn through the engine's chart driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/ICanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The default theme of a workbook without a theme part.
code_t Theme(void*, const char* name, uint8_t out[4]) { return wbrec_named_color(out, nullptr, name); }

code_t NoTheme(void*, const char*, uint8_t[4]) { return sheet::kErrUnknown; }

std::string Hex(const uint8_t c[4]) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X%02X%02X", c[1], c[2], c[3]);
  return b;
}

class ChartEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
    chart_init(&view_.chart, &env_);
    chart_view_init(&view_);
    view_.loaded = 1;
    view_.owns_chart = 1;
    ASSERT_NE(window_.Get(), nullptr);
    fonts_ = new platformlib::DFontManagerWin32();
    fonts_->Init(window_.Get(), 192);
    canvas_ = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, kWidth, kHeight};
    ASSERT_EQ(canvas_->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
    canvas_->SetTextAlign(kCanvasAlignBaseline);
    view_.canvas = canvas_;
    view_.projection.canvas = canvas_;
    view_.dpi = 192;
  }
  void TearDown() override {
    chart_view_release(&view_);
    if (canvas_ != nullptr) canvas_->Release();
    if (fonts_ != nullptr) fonts_->Release();
  }

  chart& C() { return view_.chart; }
  chart_series* S(uint32_t i) { return chart_view_series(&view_, i); }

  // A series of numbers (NaN: an empty cell) with text categories when given.
  chart_series* AddSeries(const std::vector<double>& values, const std::vector<std::string>& cats = {}) {
    chart_series s;
    chart_series_init(&s, &env_.allocator);
    s.id = C().series.count;
    PushNumbers(chart_series_add_values(&s, kChartValues), values);
    if (!cats.empty()) {
      chart_value_list* k = chart_series_add_values(&s, kChartCategories);
      for (const std::string& t : cats) {
        calc_value cv{};
        cv.kind = kValueText;
        cv.u.text = wstr_dup(U16(t).c_str());
        chunk_array_push(&k->values, &cv);
      }
      s.categories_are_labels = 1;
    }
    chunk_array_push(&C().series, &s);
    return S(C().series.count - 1);
  }
  void AddNumberCategories(chart_series* s, const std::vector<double>& xs) {
    PushNumbers(chart_series_add_values(s, kChartCategories), xs);
  }
  // Numbers into a list; NaN stands for an empty cell.
  static void PushNumbers(chart_value_list* l, const std::vector<double>& values) {
    for (double v : values) {
      calc_value cv{};
      if (!std::isnan(v)) {
        cv.kind = kValueNumber;
        cv.u.d = v;
      }
      chunk_array_push(&l->values, &cv);
    }
  }
  void Axes(uint32_t kind0 = 0) {
    chart_add_axis(&C(), 0);
    chart_add_axis(&C(), 1);
    chart_find_axis(&C(), 0)->value_kind = kind0;
  }
  void Layout(int32_t w = kWidth, int32_t h = kHeight) {
    int32_t rect[4] = {0, 0, w, h};
    ASSERT_EQ(chart_view_layout(&view_, rect), sheet::kOk);
  }
  void Clear() {
    int16_t solid = kCanvasFillSolid;
    canvas_->SetFillStyle(&solid, nullptr);
    QColor white{0, 255, 255, 255};
    canvas_->SetForeColor(&white);
    QRect all{0, 0, kWidth, kHeight};
    canvas_->FillRect(&all, 0);
  }
  std::string Pixel(int32_t x, int32_t y) {
    QColor c{};
    canvas_->GetPixel(x, y, &c);
    const uint8_t b[4] = {0, c.red, c.green, c.blue};
    return Hex(b);
  }

  static constexpr int32_t kWidth = 480, kHeight = 640;
  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  engine_env env_{};
  chart_view view_{};
  HostWindow window_;
  platformlib::DFontManagerWin32* fonts_ = nullptr;
  platformlib::DCanvasWin32* canvas_ = nullptr;
};

// ---- automatic formats

struct ThemeCase {
  uint32_t style;
  uint32_t series;
  uint8_t flags;
  std::vector<std::string> fills;  // series-wide fill of each series
  std::string area, axis;
};

TEST_F(ChartEngine, ThemeColoursOfStyles) {
  const ThemeCase cases[] = {
      // Style 0: accents 1 to 3 untinted, "lt1" area, "dk1" axes.
      {0, 3, 0, {"4F81BD", "C0504D", "9BBB59"}, "FFFFFF", "000000"},
      // Style 2 with 8 series: series 6 and 7 take accents 1 and 2 tinted by 0.125.
      {2, 8, 0, {"4F81BD", "C0504D", "9BBB59", "8064A2", "4BACC6", "F79646", "6490C5", "C76563"}, "FFFFFF",
       "000000"},
      // Style 5: accent 3 for every series adjusted by 1.4 i / 4 - 0.4: none, a shade of 0.05,
      // tints of 0.3 and 0.65.
      {5, 4, 0, {"9BBB59", "93B154", "B9CF8A", "DBE7C4"}, "FFFFFF", "000000"},
      // Style 26 (variant 1): accents by position, wide lines, "bg1" and "tx1".
      {26, 2, 0, {"4F81BD", "C0504D"}, "FFFFFF", "000000"},
      // Style 41 (variant 0): accent 1 tinted along the series, dark area and light axes.
      {41, 3, 0, {"4F81BD", "5A89C1", "ACC4E0"}, "000000", "FFFFFF"},
  };
  chart_color_callbacks colours{nullptr, Theme, nullptr, nullptr};
  for (const ThemeCase& k : cases) {
    chart_free_contents(&C());
    chart_init(&C(), &env_);
    C().type = kChartBar;
    C().flags = k.flags;
    Axes();
    for (uint32_t i = 0; i < k.series; ++i) AddSeries({1, 2});
    ASSERT_EQ(chart_apply_theme_colors(k.style, &C(), &colours), sheet::kOk);
    for (uint32_t i = 0; i < k.series; ++i) {
      const chart_fill* f = static_cast<chart_fill*>(chunk_array_at(&S(i)->fills, 0));
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(Hex(f->colour), k.fills[i]) << "style " << k.style << " series " << i;
      EXPECT_EQ(f->point, kChartAllPoints);
      EXPECT_EQ(f->flags, 0x02);
      const chart_line* l = static_cast<chart_line*>(chunk_array_at(&S(i)->lines, 0));
      EXPECT_EQ(l->weight, k.style <= 8 ? 1 : (k.style >= 25 && k.style <= 32 ? 3 : 2)) << k.style;
    }
    EXPECT_EQ(Hex(C().area_fill.colour), k.area) << k.style;
    EXPECT_EQ(Hex(chart_find_axis(&C(), 0)->line.colour), k.axis) << k.style;
  }
}

TEST_F(ChartEngine, ThemeKeepsSeriesWideFormatsAndMarksLinesAndScatters) {
  C().type = kChartLine;
  chart_series* s = AddSeries({1, 2});
  chart_fill own{};
  own.kind = 2;
  own.colour[1] = 0x12;
  own.point = kChartAllPoints;
  chunk_array_push(&s->fills, &own);
  chart_color_callbacks colours{nullptr, Theme, nullptr, nullptr};
  ASSERT_EQ(chart_apply_theme_colors(0, &C(), &colours), sheet::kOk);
  EXPECT_EQ(s->fills.count, 1u);
  EXPECT_EQ(static_cast<chart_fill*>(chunk_array_at(&s->fills, 0))->colour[1], 0x12);
  ASSERT_EQ(s->markers.count, 1u);
  const chart_marker* m = static_cast<chart_marker*>(chunk_array_at(&s->markers, 0));
  EXPECT_EQ(m->symbol, 2u);
  EXPECT_EQ(m->size, 60u);
  EXPECT_EQ(m->flags, 0x01);
  // A failing theme lookup ends with its code.
  chart_color_callbacks broken{nullptr, NoTheme, nullptr, nullptr};
  AddSeries({3});
  EXPECT_EQ(chart_apply_theme_colors(0, &C(), &broken), sheet::kErrUnknown);
}

TEST_F(ChartEngine, PieSlicesPastTheSixthAreTintedByTheirRoundNeverWhite) {
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  chart_series* s = AddSeries(std::vector<double>(18, 1.0));
  chart_color_callbacks colours{nullptr, Theme, nullptr, nullptr};
  ASSERT_EQ(chart_apply_theme_colors(0, &C(), &colours), sheet::kOk);
  ASSERT_EQ(s->fills.count, 18u);
  auto fill = [&](uint32_t p) { return Hex(static_cast<chart_fill*>(chunk_array_at(&s->fills, p))->colour); };
  // Round 0: the six accents as they are.
  EXPECT_EQ(fill(0), "4F81BD");
  EXPECT_EQ(fill(5), "F79646");
  // Three rounds: round 1 tinted by 1.4 / 3 - 0.4, round 2 by 2.8 / 3 - 0.4; none white (the
  // series count, 1, would make round 1 white and round 2 wrap).
  EXPECT_EQ(fill(6), "5A89C1");
  EXPECT_EQ(fill(12), "ACC4E0");
  for (uint32_t p = 0; p < 18; ++p) EXPECT_NE(fill(p), "FFFFFF") << p;
  // Later rounds are lighter than earlier ones, channel by channel (no wrap round).
  for (uint32_t p = 0; p < 12; ++p) {
    const uint8_t* a = static_cast<chart_fill*>(chunk_array_at(&s->fills, p))->colour;
    const uint8_t* b = static_cast<chart_fill*>(chunk_array_at(&s->fills, p + 6))->colour;
    for (int i = 1; i < 4; ++i) EXPECT_GE(b[i], a[i]) << p;
  }
}

TEST_F(ChartEngine, PointFormatsStandOnlyForTheirPoints) {
  chart_series* s = AddSeries({1, 2, 3, 4});
  chart_line three{};
  three.point = 3;
  three.colour[1] = 3;
  chunk_array_push(&s->lines, &three);
  // Only point 3 has a format: the others take the chart's default.
  EXPECT_EQ(chart_series_line_format(&C(), s, 3)->colour[1], 3);
  EXPECT_EQ(chart_series_line_format(&C(), s, 0), &C().default_line);
  chart_fill red{};
  red.point = 2;
  chunk_array_push(&s->fills, &red);
  EXPECT_EQ(chart_series_fill_format(&C(), s, 1), &C().default_fill);
  // A series-wide entry (kept first) stands for every point without its own.
  chart_line wide{};
  wide.point = kChartAllPoints;
  wide.colour[1] = 9;
  chunk_array_insert(&s->lines, 0, &wide);
  EXPECT_EQ(chart_series_line_format(&C(), s, 0)->colour[1], 9);
  EXPECT_EQ(chart_series_line_format(&C(), s, 3)->colour[1], 3);
  EXPECT_EQ(chart_series_marker_format(&C(), s, 0), &C().default_marker);
}

// ---- layout and scaling

TEST_F(ChartEngine, AxisStepsAndScaling) {
  C().type = kChartBar;
  Axes(3);
  chart_axis* y = chart_find_axis(&C(), 1);
  struct Step {
    uint32_t kind;
    double guess, span, want;
  } steps[] = {
      {2, 12.7, 63.5, 10.7}, {1, 12.7, 63.5, 10}, {1, 3.0, 15, 3}, {2, 60, 300, 50},
      {2, 4.2, 21, 5},       {2, 0.2, 1, 0.2},    {1, 0.2, 1, 1},  {2, 5, 0, 1},
  };
  for (const Step& k : steps) {
    y->value_kind = k.kind;
    EXPECT_DOUBLE_EQ(chart_axis_step(&view_, y, k.guess, k.span), k.want) << k.guess << " " << k.kind;
  }
  y->value_kind = 3;
  EXPECT_EQ(chart_axis_step(&view_, y, 40, 200), 1.0);

  struct Scale {
    std::vector<double> values;
    int32_t plot_height;
    double minimum, maximum, major;
  } scales[] = {
      {{3, 8, 15}, 150, 0, 15, 3},
      {{3, 8, 15}, 120, 0, 18, 6},
      {{-40, 260}, 400, -50, 300, 50},
      {{0.5, 0.25}, 300, 0, 0.5, 0.1},
  };
  for (const Scale& k : scales) {
    chart_free_contents(&C());
    chart_init(&C(), &env_);
    C().type = kChartBar;
    Axes(3);
    AddSeries(k.values);
    view_.plot = {0, 0, 300, k.plot_height};
    double scale, lo, hi, major;
    chart_axis_scale(&view_, 1, &scale, &lo, &hi, &major);
    EXPECT_DOUBLE_EQ(lo, k.minimum) << k.plot_height;
    EXPECT_DOUBLE_EQ(hi, k.maximum) << k.plot_height;
    EXPECT_DOUBLE_EQ(major, k.major) << k.plot_height;
    EXPECT_DOUBLE_EQ(scale, k.plot_height / (k.maximum - k.minimum));
    // The category axis of 4 categories, or as many as the longest series has.
    chart_axis_scale(&view_, 0, &scale, &lo, &hi, &major);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, double(k.values.size()));
    EXPECT_EQ(major, 1);
  }
}

TEST_F(ChartEngine, MajorUnitOfAPlotWithNoRoomStaysTheFirstStep) {
  C().type = kChartScatter;
  Axes(2);
  AddSeries({3, 8, 15});
  chart_axis* y = chart_find_axis(&C(), 1);
  y->value_kind = 1;
  for (int32_t side : {0, -20, 1}) {
    view_.plot = {0, 0, 300, side};
    y->scaling = 0x1F;
    const double m = chart_axis_major_unit(&view_, y, 15);
    if (side <= 0)
      EXPECT_EQ(m, 3) << side;
    else
      EXPECT_GE(std::fabs(side / (15 / m)), 30);  // grown in bounded time on one pixel
  }
}

TEST_F(ChartEngine, PercentAndStackedRangesAndPieSquare) {
  C().type = kChartBar;
  C().flags = kChartStacked | kChartPercent;
  Axes(3);
  AddSeries({5, 3});
  AddSeries({5, -1});
  double lo, hi;
  chart_axis_data_range(&view_, 1, &lo, &hi);
  EXPECT_EQ(lo, -100);
  EXPECT_EQ(hi, 100);
  EXPECT_DOUBLE_EQ(chart_point_value(&view_, 0, 0, 0), 50);
  C().flags = kChartStacked;
  chart_axis_data_range(&view_, 1, &lo, &hi);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 10);
  // A pie in a frame of 300 by 200 is a square below two title lines, centred across.
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  view_.frame = {10, 20, 300, 200};
  chart_view_plot_layout(&view_);
  chart_view_set_font(&view_, 12, 1);
  const int32_t th = chart_view_text_height(&view_);
  EXPECT_EQ(view_.plot.width, 200 - 2 * th - 3);
  EXPECT_EQ(view_.plot.height, view_.plot.width);
  EXPECT_EQ(view_.plot.y, 20 + 2 * th);
  EXPECT_EQ(view_.plot.x, 10 + (300 - view_.plot.width) / 2);
}

TEST_F(ChartEngine, ProjectionsAndLayoutAtTheDeviceScreens) {
  chart_projection p{};
  chart_projection_oblique(&p, 0);
  chart_pt q;
  chart_project_point(&p, 100, 100, 40, &q);
  EXPECT_EQ(q.x, 110);  // 40 * 0.25
  EXPECT_EQ(q.y, 82);   // 100 - 17.32
  chart_unproject_point(&p, q.x, q.y, 40, &q);
  EXPECT_EQ(q.x, 100);
  chart_projection_flat(&p, 0);
  chart_project_point(&p, 100, 100, 40, &q);
  EXPECT_EQ(q.x, 100);
  EXPECT_EQ(q.y, 90);
  C().type = kChartBar;
  C().flags = kChart3d;
  C().gap_width = 150;
  Axes(3);
  AddSeries({1, 2, 3});
  for (auto [w, h] : {std::pair{480, 640}, std::pair{240, 320}}) {
    Layout(w, h);
    // The frame is the rectangle over the divisor 67 (about one and a half times the screen).
    EXPECT_EQ(view_.frame.width, w * 100 / 67);
    EXPECT_EQ(view_.frame.x, 0);
    EXPECT_GT(view_.plot.width, 0);
    EXPECT_GT(view_.depth, 0);
    chart_pt corner;
    chart_project_point(&view_.projection, view_.plot.x + view_.plot.width, view_.plot.y, view_.depth, &corner);
    EXPECT_LE(corner.x, view_.frame.x + view_.frame.width);
  }
}

// ---- drawing

TEST_F(ChartEngine, AreasAreFilledThenFramed) {
  C().type = kChartArea;
  Axes(3);
  chart_series* s = AddSeries({10, 10, 10, 10});
  chart_fill fill{};
  fill.kind = 2;
  fill.colour[1] = 0xF8;  // red in 5-6-5
  fill.point = kChartAllPoints;
  chunk_array_push(&s->fills, &fill);
  view_.unit = 100;
  Layout();
  Clear();
  chart_view_draw(&view_);
  const chart_rect& p = view_.plot;
  // Inside the area, well away from its outline: the series' colour.
  EXPECT_EQ(Pixel(p.x + p.width / 3, p.y + p.height / 2), "F80000");
}

TEST_F(ChartEngine, PieSlicesRunClockwiseFromTheTop) {
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  chart_series* s = AddSeries({1, 1, 1, 1});
  const uint8_t colours[4][4] = {{0, 0xF8, 0, 0}, {0, 0, 0xFC, 0}, {0, 0, 0, 0xF8}, {0, 0xF8, 0xFC, 0}};
  for (uint16_t p = 0; p < 4; ++p) {
    chart_fill f{};
    f.kind = 2;
    std::memcpy(f.colour, colours[p], 4);
    f.point = p;
    chunk_array_push(&s->fills, &f);
  }
  view_.unit = 100;
  Layout();
  Clear();
  chart_view_draw(&view_);
  const chart_rect& r = view_.plot;
  const int32_t cx = r.x + r.width / 2, cy = r.y + r.height / 2, d = r.width / 4;
  EXPECT_EQ(Pixel(cx + d, cy - d), "F80000");  // slice 0: upper right
  EXPECT_EQ(Pixel(cx + d, cy + d), "00FC00");  // slice 1: lower right
  EXPECT_EQ(Pixel(cx - d, cy + d), "0000F8");
  EXPECT_EQ(Pixel(cx - d, cy - d), "F8FC00");
}

TEST_F(ChartEngine, HostileChartsDrawInBoundedTime) {
  struct Hostile {
    const char* what;
    uint32_t type;
    std::vector<double> values;
    uint8_t scaling;
    double minimum, maximum, major;
  } cases[] = {
      {"infinite and NaN values", kChartLine, {1, kInf, -kInf, kNaN, 4}, 0x1F, 0, 0, 0},
      {"minimum above maximum", kChartBar, {1, 2, 3}, 0x00, 10, -10, 1},
      {"unit 1e-300", kChartBar, {1, 2, 3}, 0x00, 0, 100, 1e-300},
      {"unit 0", kChartLine, {1, 2, 3}, 0x00, 0, 5, 0},
      {"negative unit", kChartBar, {-1, 2, 3}, 0x00, -5, 5, -1},
      {"NaN unit and range", kChartScatter, {1, 2}, 0x00, kNaN, kInf, kNaN},
      {"huge range tiny unit", kChartArea, {1e300, -1e300}, 0x17, 0, 0, 1e-300},
  };
  for (const Hostile& k : cases) {
    chart_free_contents(&C());
    chart_init(&C(), &env_);
    C().type = k.type;
    Axes();
    chart_series* s = AddSeries(k.values);
    if (k.type == kChartScatter) AddNumberCategories(s, {1, 2});
    for (uint32_t id = 0; id < 2; ++id) chart_find_axis(&C(), id)->parts = 0x07;
    chart_axis* y = chart_find_axis(&C(), 1);
    y->scaling = k.scaling;
    y->minimum = k.minimum;
    y->maximum = k.maximum;
    y->major_unit = k.major;
    y->ticks = 0x1F;
    // Each loop of the layout and the axes is bounded: the draw returns (a hang fails the run).
    Layout();
    chart_view_draw(&view_);
    EXPECT_TRUE(std::isfinite(view_.scale1)) << k.what;
  }
  // 255 series and 32,000 points.
  chart_free_contents(&C());
  chart_init(&C(), &env_);
  C().type = kChartBar;
  Axes(3);
  for (int i = 0; i < 255; ++i) AddSeries({double(i), 1});
  Layout();
  chart_view_draw(&view_);
  chart_free_contents(&C());
  chart_init(&C(), &env_);
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  std::vector<double> many(32000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = double(i % 7 + 1);
  AddSeries(many);
  chart_color_callbacks colours{nullptr, Theme, nullptr, nullptr};
  ASSERT_EQ(chart_apply_theme_colors(0, &C(), &colours), sheet::kOk);
  Layout();
  chart_view_draw(&view_);
  EXPECT_EQ(S(0)->fills.count, 32000u);
}

TEST_F(ChartEngine, TickLabelTexts) {
  C().type = kChartScatter;
  Axes(2);
  AddSeries({1});
  chart_axis* y = chart_find_axis(&C(), 1);
  struct Label {
    uint32_t kind;
    double v;
    const char* want;
  } labels[] = {
      {2, 0, "0"},      {2, 0.5, "0.50"},           {2, 3.2, "3.20"},         {2, 3.02, "3.02"},
      // A label says its tick's value: near whole is not whole, more decimals where it has them.
      {2, 31.86, "31.86"}, {2, 3 * 10.62, "31.86"}, {2, 10.62, "10.62"}, {2, 1.062 * 4, "4.248"},
      {2, 0.125, "0.125"}, {2, 5 * 0.2 * 4, "4"},   {2, -2.5, "-2.50"},
      {2, -0.25, "-0.25"}, {2, 250000, "2.5e+05"},  {1, 7.9, "7"},            {3, 5e9, "5000000000"},
      {1, -6e12, "-6000000000000"},
  };
  for (const Label& k : labels) {
    y->value_kind = k.kind;
    wchar text[256];
    chart_tick_label_text(&view_, S(0), y, k.v, text);
    EXPECT_EQ(U8(text), k.want) << k.v;
  }
  // Values past 32 bits as value texts of a whole-number axis.
  y->value_kind = 1;
  calc_value big{};
  big.kind = kValueNumber;
  big.u.d = 12345678901.0;
  wchar text[64];
  chart_value_text(&view_, S(0), 1, &big, 1, 64, text);
  EXPECT_EQ(U8(text), "12345678901");
  // Categories of a bar chart count from 1.
  C().type = kChartBar;
  chart_axis* x = chart_find_axis(&C(), 0);
  x->value_kind = 3;
  S(0)->categories_are_labels = 0;
  chart_tick_label_text(&view_, S(0), x, 2, text);
  EXPECT_EQ(U8(text), "3");
}

// The value axis' room is measured over every tick's label: ticks at 10.60, 21.20, ... (a step of a fifth of the span) are
// wider than the labels of the data's ends (0 and 53), and none is cut at the frame.
TEST_F(ChartEngine, ValueLabelRoomHoldsEveryTickLabel) {
  C().type = kChartLine;
  Axes(3);
  AddSeries({0, 20.5, 53});
  Layout();
  chart_axis* y = chart_find_axis(&C(), 1);
  ASSERT_NE(y, nullptr);
  ASSERT_GT(view_.major1, 0);
  std::vector<std::string> texts;
  int32_t widest = 0;
  chart_step_values(view_.min1, view_.max1, view_.major1, view_.plot.height, false, [&](double v) {
    wchar text[256];
    chart_tick_label_text(&view_, S(0), y, v, text);
    chart_view_set_font(&view_, 8, 0);
    int32_t w = 0;
    ASSERT_EQ(chart_measure_text(&view_, text, &w), sheet::kOk);
    texts.push_back(U8(text));
    if (w > widest) widest = w;
  });
  ASSERT_GE(texts.size(), 3u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "31.80"), texts.end()) << texts[1];
  // Each label is drawn right-aligned 3 pixels left of the plot: it starts inside the frame.
  EXPECT_GE(view_.plot.x - widest - 3, view_.frame.x) << widest << " " << texts.back();
}

TEST_F(ChartEngine, BarRectanglesOfClustersAndStacks) {
  C().type = kChartBar;
  C().gap_width = 150;
  Axes(3);
  AddSeries({1, 2});
  AddSeries({2, 3});
  AddSeries({3, 4});
  view_.plot = {100, 100, 300, 300};
  view_.scale0 = 150;  // two categories on 300 pixels
  view_.scale1 = 50;
  chart_rect r0, r1;
  chart_bar_rect(&view_, 0, 0, &r0);
  chart_bar_rect(&view_, 1, 0, &r1);
  EXPECT_EQ(r0.width, int32_t(150 * 0.7 / 3));
  EXPECT_EQ(r1.x - r0.x, int32_t(150 * 0.7 / 3));
  EXPECT_EQ(r0.height, 50);
  EXPECT_EQ(r0.y, 400 - 50);
}

TEST_F(ChartEngine, PositionsAndDepths) {
  C().type = kChartLine;
  Axes(3);
  AddSeries({1, 2, 3, 4});
  AddSeries({2, 2, 2, 2});
  view_.plot = {100, 50, 400, 300};
  view_.scale0 = 100;
  view_.scale1 = 10;
  view_.min1 = 0;
  view_.offset0 = view_.offset1 = 0;
  struct Position {
    double value;
    uint32_t point;
    int32_t x, y;
  } positions[] = {{0, 0, 150, 350}, {10, 1, 250, 250}, {30, 3, 450, 50}, {-5, 2, 350, 400}};
  for (const Position& k : positions) {
    chart_pt at;
    chart_line_point(&view_, &at, k.value, k.point);
    EXPECT_EQ(at.x, k.x) << k.value;
    EXPECT_EQ(at.y, k.y) << k.value;
  }
  // Axis lines at the plot's edge and at the other axis' zero (offset1 -40: the zero 40 up).
  view_.offset1 = -40;
  chart_pt a, b;
  chart_axis_line_points(&view_, chart_find_axis(&C(), 0), &a, &b, 0);
  EXPECT_EQ(a.y, 350);
  EXPECT_EQ(b.x, 500);
  chart_axis_line_points(&view_, chart_find_axis(&C(), 0), &a, &b, 1);
  EXPECT_EQ(a.y, 310);
  chart_axis_line_points(&view_, chart_find_axis(&C(), 1), &a, &b, 0);
  EXPECT_EQ(a.x, 100);
  EXPECT_EQ(b.y, 350);
  // Depths: the smaller of half the plot height and a category, shared by the series unless
  // stacked; a bar takes its share less the gap.
  struct Depth {
    uint8_t flags;
    int16_t gap;
    int32_t depth, bar;
  } depths[] = {{kChart3d, 150, 50, 18}, {kChart3d | kChartStacked, 150, 100, 71}, {kChart3d, 0, 50, 26}};
  for (const Depth& k : depths) {
    C().flags = k.flags;
    C().gap_width = k.gap;
    chart_view_set_depth(&view_);
    EXPECT_EQ(view_.depth, k.depth) << int(k.flags);
    EXPECT_EQ(chart_view_bar_depth(&view_), k.bar) << int(k.flags) << " " << k.gap;
  }
}

TEST_F(ChartEngine, MarkerShapes) {
  C().type = kChartScatter;
  chart_series* s = AddSeries({1});
  chart_marker m{};
  m.size = 200;  // h = 6, d = 10
  m.point = kChartAllPoints;
  m.colour[1] = 0xF8;
  chunk_array_push(&s->markers, &m);
  chart_marker* own = static_cast<chart_marker*>(chunk_array_at(&s->markers, 0));
  struct Shape {
    uint32_t symbol;
    int32_t dx, dy;  // a pixel the shape covers, from the centre
    int32_t ox, oy;  // one it leaves alone
  } shapes[] = {
      {1, -5, -5, 6, 6},  {2, 0, -4, -5, -5}, {3, 0, 4, -6, -5}, {4, 4, 4, 0, 5},   {5, 0, -5, 5, 0},
      {6, 4, 0, -4, 0},   {7, -5, 0, 0, 4},   {8, 0, 3, -6, 4}, {9, 0, -5, 4, 4}, {12, -5, -5, 6, 6},
  };
  for (const Shape& k : shapes) {
    Clear();
    own->symbol = k.symbol;
    chart_draw_marker(&view_, s, 0, 0, {100, 100});
    EXPECT_EQ(Pixel(100 + k.dx, 100 + k.dy), "F80000") << k.symbol;
    EXPECT_EQ(Pixel(100 + k.ox, 100 + k.oy), "F8FCF8") << k.symbol;
  }
  // Symbol 0 and size 0 draw nothing; an automatic marker takes the table's symbol for the
  // series and the series' line colour.
  Clear();
  own->symbol = 0;
  chart_draw_marker(&view_, s, 0, 0, {100, 100});
  EXPECT_EQ(Pixel(100, 100), "F8FCF8");
  chart_marker automatic;
  chart_auto_marker(&view_, s, 1, &automatic);
  EXPECT_EQ(automatic.symbol, 1u);
  EXPECT_EQ(automatic.size, 120u);
}

// ---- pen input

TEST_F(ChartEngine, CategoryTapsPickTheCategoryUnderThePen) {
  C().type = kChartBar;
  Axes(3);
  AddSeries({1, 2, 3, 4});
  view_.unit = 100;
  Layout();
  Clear();
  chart_view_draw(&view_);
  ASSERT_EQ(view_.category_count, 4);
  const chart_rect& p = view_.plot;
  const int32_t band = p.width / 4;
  for (int32_t c = 0; c < 4; ++c) {
    uint32_t kind = 0;
    uint8_t reported = 0;
    chart_view_hit_test(&view_, p.x + c * band + band / 2, p.y + p.height + 4, &kind, &reported);
    EXPECT_EQ(reported, 1) << c;
    EXPECT_EQ(kind, kChartHitCategory);
    EXPECT_EQ(view_.selected_category, c);
  }
  // No category drawn: a tap there picks nothing and divides by nothing.
  view_.category_count = 0;
  uint32_t kind = 0;
  uint8_t reported = 0;
  chart_view_hit_test(&view_, p.x + band / 2, p.y + p.height + 4, &kind, &reported);
  EXPECT_EQ(reported, 0);
  // A plot narrower than its count of categories.
  view_.category_count = 4;
  view_.plot.width = 3;
  chart_view_hit_test(&view_, view_.plot.x + 2, p.y + p.height + 4, &kind, &reported);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(view_.selected_category, 2);
}

TEST_F(ChartEngine, PieQuartersScatterReachAndDrags) {
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  AddSeries({1, 1, 1, 1});
  view_.unit = 100;  // the chart fits the screen: every tap lands inside the bounds
  Layout();
  const chart_rect& in = view_.inner;
  const int32_t cx = in.x + in.width / 2, cy = in.y + in.height / 2, r = in.width / 4;
  EXPECT_EQ(chart_view_point_hit(&view_, cx + r, cy + r), 1);  // lower right
  EXPECT_EQ(view_.selected_point, 1u);
  EXPECT_EQ(chart_view_point_hit(&view_, cx + r, cy - r), 1);  // upper right
  EXPECT_EQ(view_.selected_point, 0u);
  // A tap that moves 3 pixels is a tap; 5 pixels make a drag that reports nothing.
  uint32_t kind = 0;
  uint8_t reported = 0;
  chart_view_drag_begin(&view_, cx + r, cy + r, nullptr);
  chart_view_drag_move(&view_, cx + r + 3, cy + r, nullptr, 0);
  chart_view_hit_test(&view_, cx + r + 3, cy + r, &kind, &reported);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(kind, kChartHitPoint);
  reported = 0;
  chart_view_drag_begin(&view_, cx + r, cy + r, nullptr);
  chart_view_drag_move(&view_, cx + r + 5, cy + r, nullptr, 0);
  chart_view_hit_test(&view_, cx + r + 5, cy + r, &kind, &reported);
  EXPECT_EQ(reported, 0);

  // Scatter: 9 pixels from the only point picks it, 11 pixels does not.
  chart_free_contents(&C());
  chart_init(&C(), &env_);
  C().type = kChartScatter;
  Axes(2);
  chart_series* s = AddSeries({5});
  AddNumberCategories(s, {5});
  view_.plot = {0, 0, 100, 100};
  view_.scale0 = view_.scale1 = 10;
  view_.offset0 = view_.offset1 = 0;
  EXPECT_EQ(chart_scatter_hit(&view_, 59, 50), 1);
  EXPECT_EQ(chart_scatter_hit(&view_, 61, 50), 0);
}

TEST_F(ChartEngine, DragsPanTheChartWithinItsFrame) {
  C().type = kChartBar;
  Axes(3);
  AddSeries({1, 2, 3});
  Layout();  // the default divisor: the chart is about one and a half times the screen
  const int32_t spare_x = kWidth - view_.frame.width, spare_y = kHeight - view_.frame.height;
  ASSERT_LT(spare_x, 0);
  for (int32_t d : {5, 10, 20, 40, 1000}) {
    // A reset lets the grab go; the chart is shared here so that the reset keeps it.
    view_.owns_chart = 0;
    chart_view_reset(&view_);
    EXPECT_EQ(view_.grab_x, 0);
    view_.loaded = view_.owns_chart = 1;
    Layout();
    chart_view_drag_begin(&view_, 200, 300, nullptr);
    chart_view_drag_move(&view_, 200 - d, 300 - d, nullptr, 0);
    EXPECT_EQ(view_.moved, 1) << d;
    Layout();
    // The frame follows the pen, never leaving a gap at the screen's right or bottom edge.
    EXPECT_EQ(view_.frame.x, std::max(-d, spare_x)) << d;
    EXPECT_EQ(view_.frame.y, std::max(-d, spare_y)) << d;
    uint32_t kind = 0;
    uint8_t reported = 0;
    chart_view_hit_test(&view_, 200 - d, 300 - d, &kind, &reported);
    EXPECT_EQ(reported, 0) << d;  // a drag is not a tap
    EXPECT_EQ(view_.dragging, 0);
    // Dragged back the other way it stops at the frame's corner.
    chart_view_drag_begin(&view_, 200, 300, nullptr);
    chart_view_drag_move(&view_, 200 + 2 * d, 300 + 2 * d, nullptr, 0);
    Layout();
    EXPECT_EQ(view_.frame.x, 0) << d;
    EXPECT_EQ(view_.frame.y, 0) << d;
    chart_view_hit_test(&view_, 200 + 2 * d, 300 + 2 * d, &kind, &reported);
  }
}

TEST_F(ChartEngine, LegendsCategoryListsAndPointLabels) {
  C().type = kChartPie;
  C().flags = kChartVaryColors;
  AddSeries({1, 2, 3}, {"Jan", "Feb", "Mar"});
  chart_legend_list legend{};
  ASSERT_EQ(chart_legend_entries(&view_, &legend), sheet::kOk);
  ASSERT_EQ(legend.count, 3);
  EXPECT_EQ(U8(legend.names[1]), "Feb");
  chart_series_names_free(&legend);
  // Number categories give their whole part; none give 1, 2, 3.
  chart_series_drop_values(&C(), S(0), kChartCategories);
  AddNumberCategories(S(0), {2010, 2011.7, 2012});
  ASSERT_EQ(chart_legend_entries(&view_, &legend), sheet::kOk);
  EXPECT_EQ(U8(legend.names[0]), "2010");
  EXPECT_EQ(U8(legend.names[1]), "2011");
  chart_series_names_free(&legend);
  chart_series_drop_values(&C(), S(0), kChartCategories);
  ASSERT_EQ(chart_legend_entries(&view_, &legend), sheet::kOk);
  EXPECT_EQ(U8(legend.names[2]), "3");
  chart_series_names_free(&legend);
  // Without vary colours: one entry per series, "Series %u" for an unnamed one.
  C().flags = 0;
  C().type = kChartBar;
  AddSeries({4});
  ASSERT_EQ(chart_legend_entries(&view_, &legend), sheet::kOk);
  ASSERT_EQ(legend.count, 2);
  EXPECT_EQ(U8(legend.names[1]), "Series 2");
  chart_series_names_free(&legend);

  // Category list of a series without categories.
  view_.category_count = 2;
  chart_category_list cats{};
  ASSERT_EQ(chart_category_labels(&view_, &cats), sheet::kOk);
  ASSERT_EQ(cats.count, 2);
  EXPECT_EQ(U8(cats.texts[0]), "1: \"1\"");
  EXPECT_EQ(U8(cats.texts[1]), "2: \"2\"");
  chart_series_names_clear(reinterpret_cast<chart_name_list*>(&cats));
  EXPECT_EQ(cats.texts, nullptr);

  // Point label: two blanks before the number of an unnamed series.
  Axes(3);
  view_.selected_series = 1;
  view_.selected_point = 0;
  chart_point_info info{};
  ASSERT_EQ(chart_point_label_text(&view_, &info), sheet::kOk);
  EXPECT_EQ(U8(info.names[0]), "Series :  2");
  EXPECT_EQ(U8(info.texts[0]), "1");
  EXPECT_EQ(info.has_category, 1);
  chart_point_info_free(&info);
}

// ---- the engine's chart driver over a sheet

TEST_F(ChartEngine, SheetChartIsLoadedEvaluatedLaidOutAndDrawn) {
  DumpBook dump = PlainBook();
  dump.sheets.emplace_back();
  dump.sheets.back().name = "Sheet1";
  for (uint32_t r = 0; r < 4; ++r) dump.sheets.back().cells.push_back(NumberCell(0, r, double(r + 1) * 10));
  dump.sheets.back().dim[3] = 3;
  package_doc* doc = nullptr;
  ASSERT_EQ(LoadPackage(dump, env_, &doc), sheet::kOk);
  void* sheet = book_sheet_at(doc, 0);
  chart_view view{};
  chart_view_init(&view);
  view.dpi = 192;
  int32_t empty[4] = {5, 5, 5, 50};
  EXPECT_EQ(sheet_draw_chart(&view, sheet, canvas_, empty, 0), sheet::kOk);
  EXPECT_EQ(view.canvas, canvas_);
  int32_t rect[4] = {0, 0, kWidth, kHeight};
  EXPECT_EQ(sheet_draw_chart(&view, sheet, canvas_, rect, 0), sheet::kErrUnknown);  // no chart there
  chart_settings settings{};
  settings.type = kChartBar;
  settings.range.first = {reinterpret_cast<uintptr_t>(sheet), 0, 0, 0, 0};
  settings.range.second = {reinterpret_cast<uintptr_t>(sheet), 3, 0, 0, 0};
  settings.by_columns = 1;
  settings.name_count = 1;
  chart* made = nullptr;
  chart_color_callbacks colours{doc, book_scheme_color, nullptr, nullptr};
  ASSERT_EQ(chart_create(doc, sheet, &settings, &made, &env_, &colours), sheet::kOk);
  chart_entry entry{};
  entry.rec = made;
  ASSERT_EQ(chunk_array_push(shrec_charts(static_cast<sheet_rec*>(sheet)), &entry), sheet::kOk);
  Clear();
  ASSERT_EQ(sheet_draw_chart(&view, sheet, canvas_, rect, 0), sheet::kOk);
  EXPECT_EQ(view.loaded, 1);
  EXPECT_EQ(view.owns_chart, 1);
  EXPECT_EQ(view.category_count, 4);
  // The view's own copy carries the cells' values; the sheet's record keeps its own lists.
  chart_series* own = chart_view_series(&view, 0);
  EXPECT_NE(own->lists.data, static_cast<chart_series*>(chunk_array_at(&made->series, 0))->lists.data);
  EXPECT_EQ(chart_series_find_values(own, kChartValues)->values.count, 4u);
  // The fourth bar (40 on an axis to 40) stands in accent 1 in the lower part of the plot.
  chart_rect bar;
  chart_bar_rect(&view, 0, 3, &bar);
  EXPECT_EQ(Pixel(bar.x + bar.width / 2, bar.y + bar.height / 2), Pixel(bar.x + bar.width / 2, bar.y + 3));
  EXPECT_NE(Pixel(bar.x + bar.width / 2, bar.y + bar.height / 2), "F8FCF8");
  // Drawing again frees the copy it loaded before.
  ASSERT_EQ(sheet_draw_chart(&view, sheet, canvas_, rect, 0), sheet::kOk);
  chart_view_reset(&view);
  EXPECT_EQ(view.loaded, 0);
  book_free(doc);
}

}  // namespace
}  // namespace sheet_test
