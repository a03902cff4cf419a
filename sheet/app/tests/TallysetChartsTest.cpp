// Charts in the program Tallyset, driven on input scripts: a chart chosen from the chart list
// and a chart sheet shown over the whole screen, the point label of a tapped point, the
// category list of a tapped category, the legend, the arrow keys panning a zoomed chart by 5,
// 10, 20 and 40 pixels and a drag moving it; each answer as the chart engine gives it for the
// same chart, screen rectangle and pen events. Snapshots of the screens and LibreOffice's PDF
// export of the workbooks, rasterised with pdftoppm, go to snapshots/tallyset-charts in the
// build folder, to be looked at side by side (they are not compared).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ICanvas.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"
#include "sheet/chart/chart_view.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

using namespace sheet;
using sheet::kOk;

const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/";
// The internal zoom of 100 % and 150 % (65 % of the percentage).
constexpr uint32_t kZoom100 = 65, kZoom150 = 97;

std::string Text(const char16_t* text) { return sheet_test::U8(text); }

std::string Hex(const uint8_t c[4]) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X%02X%02X", c[1], c[2], c[3]);
  return b;
}

// The lines of the program's chart log that begin with the word.
std::vector<std::string> Lines(const std::string& log, const std::string& word) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(word + " ", 0) == 0) out.push_back(l);
  return out;
}

// The chart engine over the same workbook and screen rectangle as the program.
struct Engine {
  sheet_test::TestAllocator allocator;
  sheet_test::TempDir dir;
  std::unique_ptr<sheet_test::TestFile> swap;
  engine_env env{};
  std::unique_ptr<sheet_test::TestDocuments> documents;
  void* book = nullptr;
  HostWindow window;
  platformlib::DFontManagerWin32* fonts = nullptr;
  platformlib::DCanvasWin32* canvas = nullptr;
  chart_view view{};
  int32_t rect[4] = {0, 0, 0, 0};

  Engine(const std::string& path, int width, int height) {
    swap = std::make_unique<sheet_test::TestFile>(dir.File("swap"));
    env = sheet_test::MakeEnv(&allocator, swap.get());
    documents = std::make_unique<sheet_test::TestDocuments>(env);
    documents->AddFile(u"book.xls", path);
    EXPECT_EQ(documents->Open(u"book.xls", &book), kOk);
    fonts = new platformlib::DFontManagerWin32();
    fonts->Init(window.Get(), 192);
    canvas = new platformlib::DCanvasWin32();
    QRect bounds{0, 0, width, height};
    canvas->Init(kCanvasBitmap, &bounds, fonts, window.Get());
    canvas->SetTextAlign(kCanvasAlignBaseline);
    chart_view_init(&view);
    Reset();
    rect[2] = width;
    rect[3] = height;
  }
  ~Engine() {
    chart_view_reset(&view);
    if (book != nullptr) book_free(book);
    canvas->Release();
    fonts->Release();
  }
  // Another chart chosen: the view starts afresh, as the program's does.
  void Reset() {
    chart_view_reset(&view);
    chart_view_set_dpi(&view, 192);
    chart_view_set_unit(&view, 65);
    chart_view_set_colors(&view, book, book_scheme_color, book_palette_color, book_date1904);
  }
  code_t Draw(uint32_t sheet, int32_t index, uint32_t zoom) {
    chart_view_set_zoom(&view, zoom);
    return sheet_draw_chart(&view, book_sheet_at(book, sheet), canvas, rect, index);
  }
  std::string Frame() const {
    return std::to_string(view.frame.x) + " " + std::to_string(view.frame.y) + " " +
           std::to_string(view.frame.width) + " " + std::to_string(view.frame.height);
  }
  // A pixel well inside the first point the plot's pixels hit (scanned row by row): the hit
  // pixel of that point nearest their centre, so that a pixel more or less of layout still hits
  // it. {-1, -1} when none is hit.
  chart_pt PointPixel() {
    std::vector<chart_pt> hits;
    uint32_t series = 0, point = 0;
    for (int32_t y = view.plot.y; y < view.plot.y + view.plot.height; y += 2)
      for (int32_t x = view.plot.x; x < view.plot.x + view.plot.width; x += 2) {
        if (!chart_view_point_hit(&view, x, y)) continue;
        if (hits.empty()) {
          series = view.selected_series;
          point = view.selected_point;
        }
        if (view.selected_series == series && view.selected_point == point) hits.push_back({x, y});
      }
    if (hits.empty()) return {-1, -1};
    int64_t sx = 0, sy = 0;
    for (const chart_pt& h : hits) {
      sx += h.x;
      sy += h.y;
    }
    const int64_t mx = sx / int64_t(hits.size()), my = sy / int64_t(hits.size());
    chart_pt best = hits[0];
    for (const chart_pt& h : hits)
      if ((h.x - mx) * (h.x - mx) + (h.y - my) * (h.y - my) < (best.x - mx) * (best.x - mx) + (best.y - my) * (best.y - my))
        best = h;
    return best;
  }
  // What the program logs for a tap there: the label or the category list.
  std::string Tap(int32_t x, int32_t y) {
    view.moved = 0;
    chart_view_drag_begin(&view, x, y, nullptr);
    uint32_t kind = 0;
    uint8_t reported = 0;
    chart_view_hit_test(&view, x, y, &kind, &reported);
    if (!reported) return "tap " + std::to_string(x) + " " + std::to_string(y) + " nothing";
    std::string line;
    if (kind == kChartHitPoint) {
      chart_point_info info{};
      EXPECT_EQ(chart_point_label_text(&view, &info), kOk);
      line = "label";
      for (uint16_t i = 0; i < info.name_count || i < info.text_count; ++i)
        line += std::string(i == 0 ? " " : "|") + (i < info.name_count ? Text(info.names[i]) : "") + "=" +
                (i < info.text_count ? Text(info.texts[i]) : "");
      if (info.percent != nullptr) line += " " + Text(info.percent);
      chart_point_info_free(&info);
    } else {
      chart_category_list list{};
      EXPECT_EQ(chart_category_labels(&view, &list), kOk);
      line = "categories " + std::to_string(list.selected);
      for (uint16_t i = 0; i < list.count; ++i) line += std::string(i == 0 ? " " : "|") + Text(list.texts[i]);
      chart_series_names_clear(reinterpret_cast<chart_name_list*>(&list));
    }
    return line;
  }
  std::string Legend() {
    chart_legend_list legend{};
    EXPECT_EQ(chart_legend_entries(&view, &legend), kOk);
    std::string line = "legend";
    for (uint16_t i = 0; i < legend.count; ++i)
      line += (i == 0 ? " " : "|") + Text(legend.names[i]) + "=" + Hex(legend.colours[i]);
    chart_series_names_free(&legend);
    return line;
  }
  // The pen events of a drag: down, the moves, up.
  void Drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int moves) {
    view.moved = 0;
    chart_view_drag_begin(&view, x1, y1, nullptr);
    for (int i = 1; i <= moves; ++i)
      chart_view_drag_move(&view, x1 + (x2 - x1) * i / moves, y1 + (y2 - y1) * i / moves, nullptr, 0);
    uint32_t kind = 0;
    uint8_t reported = 0;
    chart_view_hit_test(&view, x2, y2, &kind, &reported);
  }
};

class TallysetCharts : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }
  std::string Log() const { return tmp_.Native("charts.txt"); }
  int Run(const std::string& book, const std::string& script, std::string* err,
          const std::vector<std::string>& more_env = {}) {
    std::filesystem::remove(Log());
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
    std::vector<std::string> env = {"TALLYSET_CHART_LOG=" + Log(), "TALLYSET_DRAWN_TEXTS=" + tmp_.Native("texts.txt")};
    env.insert(env.end(), more_env.begin(), more_env.end());
    return RunOnScript(tmp_, QRN_TALLYSET, book.empty() ? std::vector<std::string>{} : std::vector<std::string>{book},
                       script + "quit\n", env, err);
  }
  static std::string Snapshots() {
    std::string dir = (std::filesystem::current_path() / "snapshots" / "tallyset-charts").string();
    std::filesystem::create_directories(dir);
    return dir;
  }
  // LibreOffice's PDF export of the workbook, its pages rasterised at the screen's width.
  static void LibreOfficePages(const std::string& book, const std::string& name) {
    if (std::system("command -v soffice >/dev/null 2>&1 && command -v pdftoppm >/dev/null 2>&1") != 0) return;
    const std::string dir = Snapshots();
    const std::string profile = dir + "/profile";
    std::string command = "soffice --headless -env:UserInstallation=file://" + profile +
                          " --convert-to pdf --outdir '" + dir + "' '" + book + "' >/dev/null 2>&1 && pdftoppm -png -scale-to-x 480 -scale-to-y -1 '" +
                          dir + "/" + name + ".pdf' '" + dir + "/" + name + "-libreoffice' >/dev/null 2>&1";
    std::system(command.c_str());
  }
  TempFolder tmp_;
};

TEST_F(TallysetCharts, ChosenChartsTapsLegendPanAndDragGiveWhatTheChartEngineGives) {
  const std::string book = kCorpus + "WithThreeCharts.xls";
  if (!std::filesystem::exists(book)) GTEST_SKIP() << "the corpus is absent";
  const std::string shots = Snapshots();
  std::string err;
  // Sheet 2 ("Sheet2") holds a line chart and a pie chart; the chart list's first entry.
  ASSERT_EQ(Run(book, "command 50001\ncommand 55000\nsnapshot " + shots + "/line.png\n", &err), 0) << err;
  std::vector<std::string> paints = Lines(ReadWholeFile(Log()), "paint");
  ASSERT_FALSE(paints.empty());
  int width = 0, height = 0, left = 0, top = 0;
  ASSERT_EQ(std::sscanf(paints.back().c_str(), "paint 0 drawn rect %d %d at %d %d", &width, &height, &left, &top), 4)
      << paints.back();
  EXPECT_EQ(width, 480);  // the whole width of the screen: chart mode has no scroll bars

  Engine engine(book, width, height);
  ASSERT_EQ(engine.Draw(1, 0, kZoom100), kOk);
  EXPECT_NE(paints.back().find("frame " + engine.Frame()), std::string::npos) << paints.back();
  const chart_pt point = engine.PointPixel();
  ASSERT_GE(point.x, 0);
  const std::string label = engine.Tap(point.x, point.y);
  // A category: below the plot, a third of the way along it.
  const int32_t cx = engine.view.plot.x + engine.view.plot.width / 3;
  const int32_t cy = engine.view.plot.y + engine.view.plot.height + 8;
  const std::string categories = engine.Tap(cx, cy);
  EXPECT_EQ(categories.rfind("categories ", 0), 0u) << categories;
  const std::string legend = engine.Legend();
  // At 150 % the held right arrow pans by 5, 10, 20 and 40 pixels, then a drag moves the chart.
  ASSERT_EQ(engine.Draw(1, 0, kZoom150), kOk);
  std::vector<std::string> frames;
  for (int step : {5, 10, 20, 40}) {
    engine.Drag(width / 2, height / 2, width / 2 - step, height / 2, 1);
    ASSERT_EQ(engine.Draw(1, 0, kZoom150), kOk);
    frames.push_back(engine.Frame());
  }
  engine.Drag(300, 300, 200, 260, 4);
  ASSERT_EQ(engine.Draw(1, 0, kZoom150), kOk);
  const std::string dragged = engine.Frame();
  // The pie, at 150 % too: a tapped slice.
  engine.Reset();
  ASSERT_EQ(engine.Draw(1, 1, kZoom150), kOk);
  const chart_pt slice = engine.PointPixel();
  ASSERT_GE(slice.x, 0);
  const std::string slice_label = engine.Tap(slice.x, slice.y);

  // The script's points are the screen's; the engine's the client area's.
  std::ostringstream script;
  script << "command 50001\ncommand 55000\n"
         << "tap " << left + point.x << " " << top + point.y << "\n"
         << "tap " << left + cx << " " << top + cy << "\n"
         << "command 45202\nexpect window Legend\ncommand 40005\n"
         << "command 60000\nidle\nhold PadRight 800\nsnapshot " << shots << "/line-panned.png\n"
         << "drag " << left + 300 << " " << top + 300 << " " << left + 200 << " " << top + 260
         << " 4\nsnapshot " << shots << "/line-dragged.png\n"
         << "command 55001\nsnapshot " << shots << "/pie.png\n"
         << "tap " << left + slice.x << " " << top + slice.y << "\n";
  ASSERT_EQ(Run(book, script.str(), &err), 0) << err;
  const std::string log = ReadWholeFile(Log());
  EXPECT_EQ(Lines(log, "label"), (std::vector<std::string>{label, slice_label})) << script.str() << log;
  EXPECT_EQ(Lines(log, "categories"), std::vector<std::string>{categories}) << log;
  EXPECT_EQ(Lines(log, "legend"), std::vector<std::string>{legend}) << log;
  EXPECT_EQ(Lines(log, "pan"), (std::vector<std::string>{"pan 5", "pan 10", "pan 20", "pan 40"})) << log;
  // The frame after each pan, after the drag, as the engine lays the chart out.
  std::vector<std::string> shown;
  for (const std::string& p : Lines(log, "paint"))
    if (p.rfind("paint 0 ", 0) == 0 && p.find(" zoom 97 ") != std::string::npos)
      shown.push_back(p.substr(p.find("frame ") + 6, p.find(" sheet ") - p.find("frame ") - 6));
  std::vector<std::string> expected = frames;
  expected.push_back(dragged);
  ASSERT_GE(shown.size(), expected.size()) << log;
  std::vector<std::string> last(shown.end() - long(expected.size()), shown.end());
  EXPECT_EQ(last, expected) << log;
  LibreOfficePages(book, "WithThreeCharts");
}

// A chart sheet fills the screen at once; Sheet leaves a chosen chart for the cells again.
TEST_F(TallysetCharts, AChartSheetIsShownWholeAndSheetLeavesAChosenChart) {
  const std::string book = kCorpus + "44010-SingleChart.xls";
  const std::string three = kCorpus + "WithThreeCharts.xls";
  if (!std::filesystem::exists(book) || !std::filesystem::exists(three)) GTEST_SKIP() << "the corpus is absent";
  const std::string shots = Snapshots();
  std::string err;
  // 44010-SingleChart.xls: sheet 2 is the chart sheet Graph2.
  ASSERT_EQ(Run(book, "command 50001\nsnapshot " + shots + "/chart-sheet.png\ncommand 45202\nexpect window Legend\ncommand 40005\n", &err), 0) << err;
  const std::string log = ReadWholeFile(Log());
  std::vector<std::string> paints = Lines(log, "paint");
  ASSERT_FALSE(paints.empty()) << log;
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(paints.back().c_str(), "paint -1 drawn rect %d %d", &width, &height), 2) << paints.back();
  EXPECT_EQ(width, 480);
  Engine engine(book, width, height);
  ASSERT_EQ(engine.Draw(1, -1, kZoom100), kOk);
  EXPECT_NE(paints.back().find("frame " + engine.Frame()), std::string::npos) << paints.back();
  EXPECT_EQ(Lines(log, "legend"), std::vector<std::string>{engine.Legend()}) << log;
  LibreOfficePages(book, "44010-SingleChart");
  // A chosen chart, then Sheet: the cells are drawn again (their texts reach the text log).
  ASSERT_EQ(Run(three, "command 50001\ncommand 55000\ncommand 40005\nidle\n", &err), 0) << err;
  EXPECT_EQ(Lines(ReadWholeFile(Log()), "paint").size(), 1u);
  EXPECT_NE(ReadWholeFile(tmp_.Native("texts.txt")).find("bar,0,"), std::string::npos);
}

// The platform library (the charts' canvas and fonts) is loaded when a chart is first drawn, not
// at start: the dynamic loader's own record of the files it loaded (LD_DEBUG=files) names it only
// in the run that shows a chart.
TEST_F(TallysetCharts, ThePlatformLibraryIsLoadedWhenAChartIsFirstDrawn) {
  const std::string three = kCorpus + "WithThreeCharts.xls";
  if (!std::filesystem::exists(three)) GTEST_SKIP() << "the corpus is absent";
  struct Case {
    const char* what;
    std::string book, script;
    bool chart;
  };
  const Case kCases[] = {
      {"an empty start", "", "idle\n", false},
      {"a sheet with charts, none chosen", three, "command 50001\nidle\n", false},
      {"a chart chosen from the list", three, "command 50001\ncommand 55000\nidle\n", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tmp_.Native("loader");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::string err;
    ASSERT_EQ(Run(c.book, c.script, &err, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + dir + "/ld"}), 0) << err;
    // One record per process ("ld.PID"); the files it loaded are its "file=" lines.
    std::string loaded;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::istringstream lines(ReadWholeFile(entry.path().string()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("file=") != std::string::npos) {
          loaded += line + "\n";
          ++files;
        }
    }
    ASSERT_GT(files, 0u) << "the loader recorded nothing";
    EXPECT_EQ(loaded.find("libQrnPlatformLib.so") != std::string::npos, c.chart) << loaded;
    const std::vector<std::string> paints = Lines(ReadWholeFile(Log()), "paint");
    EXPECT_EQ(!paints.empty(), c.chart);
    if (c.chart && !paints.empty()) {
      EXPECT_EQ(paints.back().rfind("paint 0 drawn ", 0), 0u) << paints.back();
    }
  }
}

// A chart covers the client area without the scroll bars, which come back with the cells: the
// share of the bars' colours (face D6D3CE, thumb 808080) down the middle of the vertical bar's
// strip.
TEST_F(TallysetCharts, TheScrollBarsHideWhileAChartIsShown) {
  const std::string three = kCorpus + "WithThreeCharts.xls";
  if (!std::filesystem::exists(three)) GTEST_SKIP() << "the corpus is absent";
  const std::string chart = tmp_.Native("chart.png"), cells = tmp_.Native("cells.png");
  std::string err;
  ASSERT_EQ(Run(three, "command 50001\ncommand 55000\nsnapshot " + chart + "\ncommand 40005\nidle\nsnapshot " + cells + "\n", &err), 0)
      << err;
  auto face_share = [](const std::string& png) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    if (!ReadPng(png, &width, &height, &rgb)) return -1.0;
    int face = 0, all = 0;
    auto at = [&](int x, int y) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      face += (std::abs(p[0] - 214) <= 8 && std::abs(p[1] - 211) <= 8 && std::abs(p[2] - 206) <= 8) ||
              (std::abs(p[0] - 128) <= 8 && std::abs(p[1] - 128) <= 8 && std::abs(p[2] - 128) <= 8);
      ++all;
    };
    // (The middle of the screen: the title and menu bars take its top and bottom.)
    for (int y = height / 6; y < height * 5 / 6; ++y) at(width - 4, y);
    return all > 0 ? double(face) / all : -1.0;
  };
  EXPECT_LT(face_share(chart), 0.3);
  EXPECT_GT(face_share(cells), 0.5);
}

}  // namespace

namespace {

// Every chart of the chart-bearing corpus workbooks, chosen in turn from the sheet and chart
// lists, is drawn over the screen where the chart engine lays it out; a chart of a kind the
// engine reads but does not draw says so ("Charts").
TEST_F(TallysetCharts, EveryChartOfTheCorpusWorkbooksIsShownWhereTheEngineLaysItOut) {
  const char* const kBooks[] = {"15573.xls", "34775.xls", "44010-SingleChart.xls", "44861.xls", "46137.xls",
                                "48180.xls", "49096.xls", "49581.xls", "50939.xls", "EmbeddedChartHeaderTest.xls",
                                "SimpleChart.xls", "WithFormattedGraphTitle.xls", "WithThreeCharts.xls",
                                "WithTwoCharts.xls", "ex42570-20305.xls", "external_name.xls"};
  if (!std::filesystem::exists(kCorpus + kBooks[0])) GTEST_SKIP() << "the corpus is absent";
  const std::string shots = Snapshots();
  uint32_t shown = 0, refused = 0;
  for (const char* name : kBooks) {
    SCOPED_TRACE(name);
    const std::string book = kCorpus + name;
    // The screen's chart rectangle, from a first chart-less paint of the program.
    std::string err;
    Engine probe(book, 480, 536);
    std::ostringstream script;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < book_sheet_count(probe.book); ++i) {
      void* sheet = book_sheet_at(probe.book, i);
      if (sheet_hidden_state(sheet) != 0 || (sheet_type(sheet) != 0 && sheet_type(sheet) != 2)) continue;
      std::vector<int32_t> charts;
      if (sheet_type(sheet) == 2) {
        charts.push_back(-1);
      } else {
        chunk_array names{};
        ASSERT_EQ(book_chart_names(probe.book, sheet, &names), kOk);
        for (uint32_t k = 0; k < names.count; ++k) {
          charts.push_back(int32_t(k));
          std::free(*static_cast<wchar**>(chunk_array_at(&names, k)));
        }
        chunk_array_free(&names);
      }
      for (int32_t k : charts) {
        probe.Reset();
        const code_t rc = probe.Draw(i, k, kZoom100);
        const bool drawn = rc == kOk && probe.view.chart.type != kChartOther;
        script << "command " << 50000 + i << "\n";
        if (k >= 0) script << "command " << 55000 + k << "\n";
        if (k >= 0 && !drawn) {
          script << "expect window Charts\nanswer ok\n";
          ++refused;
          continue;
        }
        script << "snapshot " << shots << "/" << name << "-" << i << "-" << k << ".png\n";
        expected.push_back("paint " + std::to_string(k) + (rc == kOk ? " drawn" : " refused") + " frame " +
                           probe.Frame() + " sheet " + Text(sheet_name(sheet)));
        ++shown;
      }
    }
    ASSERT_EQ(Run(book, script.str(), &err), 0) << err << script.str();
    // The paints of each chart shown, one line each, in the script's order.
    std::vector<std::string> paints;
    for (const std::string& p : Lines(ReadWholeFile(Log()), "paint")) {
      std::istringstream words(p);
      std::string paint, index, state, rect, w, h, at, x, y, zoom, z, frame;
      words >> paint >> index >> state >> rect >> w >> h >> at >> x >> y >> zoom >> z;
      EXPECT_EQ(w + " " + h, "480 536") << p;
      std::string rest;
      std::getline(words, rest);
      std::string line = paint + " " + index + " " + state + rest;
      if (paints.empty() || paints.back() != line) paints.push_back(line);
    }
    EXPECT_EQ(paints, expected) << script.str();
  }
  EXPECT_GT(shown, 40u);
  std::printf("%u charts shown, %u refused\n", shown, refused);
}

}  // namespace

namespace {

// The values of one kind of a series: numbers as written ("10"), a text as 'text, an empty
// value as nothing between the commas.
std::string SeriesValues(chart_series* s, uint32_t kind) {
  chart_value_list* list = chart_series_find_values(s, kind);
  if (list == nullptr) return "(none)";
  std::string out;
  for (uint32_t i = 0; i < list->values.count; ++i) {
    const calc_value* v = static_cast<const calc_value*>(chunk_array_at(&list->values, i));
    if (i > 0) out += ",";
    if (v->kind == kValueText) out += "'" + Text(v->u.text);
    else if (v->kind != kValueEmpty) out += std::to_string(int(chart_values_number_at(list, i)));
  }
  return out;
}

}  // namespace

// A scatter chart made by the wizard over the table Sales!B1:E5 (a row of region names over four
// months): the names' row is not data, so every series' points are the cells below it, x from
// North and y from its own column, none more (the names were drawn as a point (1, 0) of every
// series); the chart sheet the save keeps is read back by the chart engine.
TEST_F(TallysetCharts, AScatterChartsPointsAreTheCellsOfItsTableNoneMore) {
  const std::string book = tmp_.Native("chart-data.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/chart-data.xls", book);
  std::string script = "command 45193\ntype B1\ncommand 40005\n";
  for (int i = 0; i < 4; ++i) script += "key Shift+Down\n";
  for (int i = 0; i < 3; ++i) script += "key Shift+Right\n";
  script += "command 50000\ncommand 45176\nexpect window Chart Type\nkey Up\nkey Up\n";
  for (int i = 0; i < 18; ++i) script += "key Down\n";  // the last kind of the list: scatter
  script += "command 45243\nexpect window Chart Series\ncommand 45243\nexpect window Chart Titles\ntype Spread\n"
            "command 45137\ncommand 57603\nexpect window Penwickia - chart-data\n";
  std::string err;
  ASSERT_EQ(Run(book, script, &err), 0) << err;
  Engine engine(book, 480, 536);
  void* made = book_sheet_at(engine.book, 3);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Text(sheet_name(made)), "Spread");
  ASSERT_EQ(engine.Draw(3, -1, kZoom100), sheet::kOk);
  chart& c = engine.view.chart;
  EXPECT_EQ(c.type, kChartScatter);
  const char* y_values[] = {"40,30,20,10", "25,35,15,45", "30,15,5,20"};
  ASSERT_EQ(c.series.count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    chart_series* s = chart_view_series(&engine.view, i);
    EXPECT_EQ(SeriesValues(s, kChartCategories), "10,20,30,40");
    EXPECT_EQ(SeriesValues(s, kChartValues), y_values[i]);
  }
}
