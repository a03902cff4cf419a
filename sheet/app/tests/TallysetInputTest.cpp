// The program driven by input scripts on workbooks: taps, drags (across a frozen border, past
// the grid's edges), keyboard moves and extension, border drags; after each step the view that
// the program logs (name box; selection, scroll position and zoom) equals what the grid's rules
// give for the same steps over the same workbook at the same screen. Every step is played once
// the program is idle, so the log holds that step's result.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/DesktopScreen.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetSelection.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

using namespace tallyset;

// What a python3 command prints, its last line end taken off.
std::string Python(const std::string& code, const std::string& path) {
  std::string out;
  if (FILE* pipe = popen(("/usr/bin/python3 -c \"" + code + "\" '" + path + "' 2>&1").c_str(), "r")) {
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/";
const std::string kTable = std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls";
// The program's client area spans screen rows 52 to 588; its grid rectangle below the
// 28-pixel bar, 7 pixels kept for the scroll bars.
constexpr int kClientTop = 52;
constexpr RECT kGridRect{0, 28, 480 - 7, 536 - 7};

// The line of the drawn-texts log that starts with the prefix (without it), or "(none)".
std::string LogLine(const std::string& log, const std::string& prefix) {
  size_t at = log.find(prefix);
  if (at != 0 && at != std::string::npos) at = log.find("\n" + prefix), at = at == std::string::npos ? at : at + 1;
  if (at == std::string::npos) return "(none)";
  size_t end = log.find('\n', at);
  return log.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

class TallysetInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }
  void TearDown() override {
    if (book_ != nullptr) sheet::book_free(book_);
  }
  // The workbook copied for the program, and opened here for the grid's model of the screen.
  bool Prepare(const std::string& source) {
    if (!std::filesystem::exists(source)) return false;
    path_ = tmp_.Native("book.xls");
    std::filesystem::copy_file(source, path_, std::filesystem::copy_options::overwrite_existing);
    swap_ = std::make_unique<sheet_test::TestFile>(dir_.File("swap"));
    docs_ = std::make_unique<sheet_test::TestDocuments>(sheet_test::MakeEnv(&allocator_, swap_.get()));
    docs_->AddFile(u"\\doc.xls", source);
    EXPECT_EQ(docs_->Open(u"\\doc.xls", &book_), 0u);
    if (book_ == nullptr) return false;
    sheet_ = sheet::book_active_sheet(book_);
    model_.SetSheet(book_, sheet_);
    model_.SetZoom(InternalZoom(100));
    model_.SetGridRect(kGridRect);
    return true;
  }
  // The program started afresh on the workbook with the script; the log of its last paint.
  std::string Play(const std::string& script, const std::string& language = "") {
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3"));
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
    std::string err;
    std::vector<std::string> env = {"TALLYSET_DRAWN_TEXTS=" + tmp_.Native("texts.txt")};
    if (!language.empty()) env.push_back("PENWICK_LANGUAGE=" + language);
    int status = RunOnScript(tmp_, QRN_TALLYSET, {path_}, script + "idle\nquit\n", env, &err);
    EXPECT_EQ(status, 0) << err;
    return ReadWholeFile(tmp_.Native("texts.txt"));
  }
  // The screen point a little inside a cell as the model shows it now, in a pane.
  std::string Point(uint32_t row, uint32_t col, int pane = 0) const {
    const GridPane& p = model_.Layout().panes[pane];
    RECT cell = model_.CellRect(row, col);
    return std::to_string(p.cells.left + cell.left - p.scroll_x + 4) + " " +
           std::to_string(kClientTop + p.cells.top + cell.top - p.scroll_y + 4);
  }
  POINT Client(uint32_t row, uint32_t col, int pane = 0) const {
    const GridPane& p = model_.Layout().panes[pane];
    RECT cell = model_.CellRect(row, col);
    return POINT{LONG(p.cells.left + cell.left - p.scroll_x + 4), LONG(p.cells.top + cell.top - p.scroll_y + 4)};
  }
  // The workbook copied for the program alone, under the name given.
  bool Copy(const std::string& source, const std::string& name) {
    if (!std::filesystem::exists(source)) return false;
    path_ = tmp_.Native(name);
    return std::filesystem::copy_file(source, path_, std::filesystem::copy_options::overwrite_existing);
  }
  // A package python3-openpyxl makes by the code given over its first sheet s, prepared as
  // book.xlsx.
  bool PreparePackage(const std::string& code) {
    const std::string made = tmp_.Native("made.xlsx");
    if (Python("import openpyxl,sys;b=openpyxl.Workbook();s=b.active;" + code + ";b.save(sys.argv[1]);print('ok')",
               made) != "ok")
      return false;
    return Prepare(made) && Copy(made, "book.xlsx");
  }
  // Enter's move of the active cell down a row, the view following.
  void ModelEnter() {
    RevealCell reveal{0, 0, kScrollNone};
    EXPECT_EQ(move_active_cell(sheet_, kMoveDown, &reveal), 1u);
    model_.ScrollToCell(reveal.row, reveal.col, reveal.mode);
  }
  // The view line the program logs for the model's state.
  std::string Expected() const {
    uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
    auto cell = [](uint32_t col, uint32_t row) {
      std::u16string label = ColumnLabel(col);
      return std::string(label.begin(), label.end()) + std::to_string(row + 1);
    };
    std::string text = cell(c1, r1);
    if (c1 != c2 || r1 != r2) text += ":" + cell(c2, r2);
    return text + " scroll " + std::to_string(model_.scroll_x()) + " " + std::to_string(model_.scroll_y()) + " zoom " +
           std::to_string(model_.zoom());
  }
  // A key's move as the controller makes it: the selection moved or extended, the moving
  // corner brought into view.
  void ModelKey(uint32_t direction, bool extend, bool page) {
    uint32_t cols = 1, rows = 1;
    if (page) model_.VisibleCellCount(&cols, &rows);
    RevealCell reveal{0, 0, kScrollNone};
    if (move_selection(sheet_, &anchor_, direction, extend, page, rows, cols, &reveal) && reveal.mode != kScrollNone)
      model_.ScrollToCell(reveal.row, reveal.col, reveal.mode);
  }
  // Plays the steps one after another, each checked after the program's run of all up to it.
  struct KeyStep {
    const char* key;  // pressed times times
    int times;
    uint32_t direction;
    bool extend, page;
    const char* name_box;  // the active cell by the rules, or null where the model alone says
  };
  void PlayKeys(std::initializer_list<KeyStep> steps) {
    std::string script;
    for (const KeyStep& step : steps) {
      SCOPED_TRACE(::testing::Message() << step.key << " x" << step.times);
      for (int i = 0; i < step.times; ++i) {
        script += std::string("key ") + step.key + "\n";
        ModelKey(step.direction, step.extend, step.page);
      }
      std::string log = Play(script);
      if (step.name_box != nullptr) {
        EXPECT_EQ(LogLine(log, "bar,0,"), step.name_box);
      }
      EXPECT_EQ(LogLine(log, "bar,3,"), Expected());
    }
  }
  // A drag of column col's right header border by the pixels given, as the model shows it.
  std::string ColumnBorderDrag(uint32_t col, int by) const {
    const int cells_left = model_.Layout().header_column.right;
    const std::string y = " " + std::to_string(kClientTop + kGridRect.top + 10) + "\n";
    const RECT r = model_.CellRect(0, col);
    auto x = [&](int64_t v) { return std::to_string(cells_left + v); };
    return "pen down " + x(r.right) + y + "pen move " + x(r.right + by) + y + "pen up " + x(r.right + by) + y;
  }
  ExtensionAnchor anchor_{};
  void ModelPen(bool down, int x, int y) {
    TableHit hit{};
    uint8_t reported = 0;
    if (down) model_.PenDown(x, y, &hit, &reported);
    else model_.PenUp(x, y, &hit, &reported);
  }

  TempFolder tmp_;
  sheet_test::TempDir dir_;
  sheet_test::TestAllocator allocator_;
  std::unique_ptr<sheet_test::TestFile> swap_;
  std::unique_ptr<sheet_test::TestDocuments> docs_;
  void* book_ = nullptr;
  void* sheet_ = nullptr;
  GridView model_{nullptr};
  std::string path_;
};

TEST_F(TallysetInput, TapsAndDragsSelectTheCellsUnderTheStylusStepByStep) {
  ASSERT_TRUE(Prepare(kTable));
  // Each step: its script lines and the model's same operations.
  struct Step {
    std::string script;
    std::string name_box;
  };
  std::vector<Step> steps;
  std::string script;
  // A tap on C3.
  POINT c3 = Client(2, 2);
  steps.push_back({"tap " + Point(2, 2) + "\n", "C3"});
  ModelPen(true, c3.x, c3.y), ModelPen(false, c3.x, c3.y);
  std::vector<std::string> expected{Expected()};
  // A drag from B2 to D7.
  POINT b2 = Client(1, 1), d7 = Client(6, 3);
  steps.push_back({"pen down " + Point(1, 1) + "\npen move " + Point(6, 3) + "\npen up " + Point(6, 3) + "\n", "B2"});
  ModelPen(true, b2.x, b2.y), ModelPen(true, d7.x, d7.y), ModelPen(false, d7.x, d7.y);
  expected.push_back(Expected());
  // From A2 past the right edge (over the scroll bar, the capture keeps the stylus): a column a
  // move; then past the bottom: a row a move, the pane following.
  POINT a2 = Client(1, 0);
  std::string moves = "pen down " + Point(1, 0) + "\n";
  ModelPen(true, a2.x, a2.y);
  for (int i = 0; i < 6; ++i) {
    moves += "pen move 478 " + std::to_string(kClientTop + a2.y) + "\n";
    ModelPen(true, 478, a2.y);
  }
  for (int i = 0; i < 30; ++i) {
    moves += "pen move 200 " + std::to_string(kClientTop + kGridRect.bottom + 3) + "\n";
    ModelPen(true, 200, kGridRect.bottom + 3);
  }
  moves += "pen up 200 " + std::to_string(kClientTop + kGridRect.bottom + 3) + "\n";
  ModelPen(false, 200, kGridRect.bottom + 3);
  steps.push_back({moves, "A2"});
  expected.push_back(Expected());
  // A tap where the grid now shows C20.
  POINT c20 = Client(19, 2);
  steps.push_back({"tap " + Point(19, 2) + "\n", "C20"});
  ModelPen(true, c20.x, c20.y), ModelPen(false, c20.x, c20.y);
  expected.push_back(Expected());
  ASSERT_EQ(expected[1].substr(0, 6), "B2:D7 ");
  ASSERT_EQ(expected[2].substr(0, 7), "A2:G32 ");
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "step " << i + 1 << ": " << steps[i].script);
    script += steps[i].script;
    std::string log = Play(script);
    EXPECT_EQ(LogLine(log, "bar,0,"), steps[i].name_box);
    EXPECT_EQ(LogLine(log, "bar,3,"), expected[i]);
  }
}

TEST_F(TallysetInput, KeysMoveExtendAndPageWithTheViewFollowing) {
  ASSERT_TRUE(Prepare(kTable));
  struct Step {
    const char* script;
    const char* view;  // the selection and the scroll position
  };
  // Pages of the default 100 %: the pane spans 21 whole rows below A1.
  RECT a1 = model_.CellRect(0, 0);
  const int64_t row = a1.bottom - a1.top;
  uint32_t cols = 0, rows = 0;
  model_.VisibleCellCount(&cols, &rows);
  const std::string page = "A" + std::to_string(rows + 1);
  const Step steps[] = {
      {"key Down\n", "A2"},
      {"key Shift+Down\nkey Shift+Down\nkey Shift+Right\n", "A2:B4"},
      {"key Up\n", "A1"},  // a move without Shift leaves the extension: from the active cell
      {"key PageDown\n", nullptr},
  };
  std::string script;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.script);
    script += step.script;
    std::string view = LogLine(Play(script), "bar,3,");
    if (step.view != nullptr) {
      EXPECT_EQ(view.substr(0, view.find(' ')), step.view);
      EXPECT_NE(view.find(" scroll 0 0 "), std::string::npos) << view;
    } else {
      EXPECT_EQ(view.substr(0, view.find(' ')), page);
      // The pane scrolls the least that shows the new cell: its bottom meets the pane's.
      RECT shown = model_.CellRect(rows, 0);
      const int64_t area = model_.Layout().panes[0].cells.bottom - model_.Layout().panes[0].cells.top;
      const int64_t want = std::max<int64_t>(shown.bottom - area, 0);
      EXPECT_NE(view.find(" scroll 0 " + std::to_string(want) + " "), std::string::npos) << view << " row " << row;
    }
  }
}

TEST_F(TallysetInput, ThePadsUpAndDownKeysZoomByThreeBetweenSixAndOneHundredEightyFour) {
  ASSERT_TRUE(Prepare(kTable));
  struct Step {
    std::string script;
    const char* view;
  };
  std::string out, in;
  for (int i = 0; i < 19; ++i) out += "key PadUp\n";  // 65 - 57 = 8
  for (int i = 0; i < 62; ++i) in += "key PadDown\n";  // 6 + 186, held at 184
  const Step steps[] = {
      {"key PadUp\n", "A1 scroll 0 0 zoom 62"},
      {"key PadDown\nkey PadDown\n", "A1 scroll 0 0 zoom 68"},
      {"key Down\nkey Right\n", "B2 scroll 0 0 zoom 68"},  // the keyboard's arrows still move
      {out, "B2 scroll 0 0 zoom 11"},
      {"key PadUp\n", "B2 scroll 0 0 zoom 8"},
      {"key PadUp\n", "B2 scroll 0 0 zoom 6"},  // not 5
      {"key PadUp\n", "B2 scroll 0 0 zoom 6"},
      {in, "B2 scroll 0 0 zoom 184"},
  };
  std::string script;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.view);
    script += step.script;
    EXPECT_EQ(LogLine(Play(script), "bar,3,"), step.view);
  }
}

TEST_F(TallysetInput, WithPageScrollTheArrowsMoveAPageAndEnterLeavesAnEntryUpWithShift) {
  ASSERT_TRUE(Prepare(kTable));
  uint32_t cols = 0, rows = 0;
  model_.VisibleCellCount(&cols, &rows);
  // Menu, Page Scroll (45253): Down moves the rows the pane spans, Right the columns.
  std::string log = Play("command 45253\nkey Down\nkey Right\n");
  std::u16string col = ColumnLabel(cols);
  EXPECT_EQ(LogLine(log, "bar,0,"), std::string(col.begin(), col.end()) + std::to_string(rows + 1));
  // With Page Scroll on, Down in an entry stays in the formula bar: nothing is stored yet.
  log = Play("command 45253\ntype 5\nkey Down\n");
  EXPECT_EQ(LogLine(log, "bar,2,"), "menu bar 295");
  EXPECT_EQ(LogLine(log, "bar,0,"), "A1");
  EXPECT_EQ(log.find("\n0,0,5\n"), std::string::npos) << log.substr(0, 300);
  // An entry stored with Shift+Enter moves up; the journal holds it.
  log = Play("key Down\nkey Down\ntype 5\nkey Shift+Enter\n");
  EXPECT_EQ(LogLine(log, "bar,0,"), "A2");
  EXPECT_NE(log.find("\n0,2,5\n"), std::string::npos) << log.substr(0, 300);
}

TEST_F(TallysetInput, ADragFromTheLowerPaneIntoTheFrozenRowsStepsARowPerMove) {
  if (!Prepare(kCorpus + "46250.xls")) GTEST_SKIP() << "the corpus is absent";
  GridLayout layout = model_.Layout();
  ASSERT_EQ(layout.pane_count, 2);
  const uint32_t first = layout.panes[0].first_row;
  POINT from = Client(first + 3, 1);
  POINT frozen = Client(layout.panes[1].first_row, 1, 1);
  std::string script = "pen down " + Point(first + 3, 1) + "\n";
  ModelPen(true, from.x, from.y);
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    script += "pen move " + std::to_string(frozen.x) + " " + std::to_string(kClientTop + frozen.y) + "\n";
    ModelPen(true, frozen.x, frozen.y);
  }
  script += "pen up " + std::to_string(frozen.x) + " " + std::to_string(kClientTop + frozen.y) + "\n";
  ModelPen(false, frozen.x, frozen.y);
  // Three moves over the frozen pane: three rows up from the pressed cell.
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet_, &c1, &r1, &c2, &r2);
  EXPECT_EQ(r1, first);
  EXPECT_EQ(r2, first + 3);
  EXPECT_EQ(LogLine(Play(script), "bar,3,"), Expected());
}

TEST_F(TallysetInput, ArrowsPassHiddenRowsAndColumnsAndExtendOverThem) {
  // data/hidden-rows.xls: rows 2 and 3 and column B hidden.
  ASSERT_TRUE(Prepare(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/hidden-rows.xls"));
  PlayKeys({
      {"Down", 1, kMoveDown, false, false, "A4"},
      {"Up", 1, kMoveUp, false, false, "A1"},
      {"Up", 1, kMoveUp, false, false, "A1"},  // not above row 1
      {"Right", 1, kMoveRight, false, false, "C1"},
      {"Left", 1, kMoveLeft, false, false, "A1"},
      {"Shift+Down", 1, kMoveDown, true, false, "A1"},
      {"Shift+Right", 1, kMoveRight, true, false, "A1"},
      {"Shift+Up", 1, kMoveUp, true, false, "A1"},
      {"Shift+Up", 1, kMoveUp, true, false, "A1"},  // past the top: the anchor's whole column
      {"PageDown", 1, kMoveDown, false, true, nullptr},
  });
}

TEST_F(TallysetInput, ArrowsSkipAndGrowOverMergedRangesBelowFrozenRows) {
  // 46250.xls shows "Template": six frozen rows, merged ranges B1:H1, C8:I8, E6:G6 and others.
  if (!Prepare(kCorpus + "46250.xls")) GTEST_SKIP() << "the corpus is absent";
  PlayKeys({
      {"Right", 1, kMoveRight, false, false, nullptr},
      {"Right", 1, kMoveRight, false, false, nullptr},
      {"Left", 1, kMoveLeft, false, false, nullptr},
      {"Left", 1, kMoveLeft, false, false, nullptr},
      {"Down", 7, kMoveDown, false, false, nullptr},
      {"Shift+Right", 2, kMoveRight, true, false, nullptr},
      {"PageDown", 1, kMoveDown, false, true, nullptr},
      {"PageUp", 1, kMoveUp, false, true, nullptr},
  });
}

TEST_F(TallysetInput, TapsInAFormulaPutTheTappedCellsReferencesIn) {
  ASSERT_TRUE(Prepare(kTable));
  // In A1: "=", a tap on D3, "*", a tap on B2; Enter stores the formula in A1 and moves to A2.
  std::string log = Play("type =\ntap " + Point(2, 3) + "\ntype *\ntap " + Point(1, 1) + "\nkey Enter\n");
  EXPECT_EQ(LogLine(log, "bar,0,"), "A2");
  EXPECT_NE(log.find("\n0,0,0.285714\n"), std::string::npos) << log.substr(0, 300);  // D3 * B2
  std::string ascii = tallyset_test::JournalAscii(tmp_.Native("penwick/Tallyset/Tallyset_journal"));
  EXPECT_NE(ascii.find("to \"=D3*B2\""), std::string::npos) << ascii;
}

// What python3-xlrd reads of the first sheet's columns: "width,hidden" of each column asked.
std::string XlrdColumns(const std::string& path, std::initializer_list<int> cols) {
  std::string list;
  for (int c : cols) list += (list.empty() ? "" : ",") + std::to_string(c);
  return Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1],formatting_info=True).sheet_by_index(0);"
                "print(' '.join('%d,%d'%(s.colinfo_map[c].width,s.colinfo_map[c].hidden) for c in [" + list + "]))",
                path);
}

TEST_F(TallysetInput, HeaderBordersDraggedSetWidthsThatASaveKeeps) {
  ASSERT_TRUE(Prepare(kTable));
  ASSERT_EQ(XlrdColumns(path_, {0, 2}), "1099,0 2034,0");
  const RECT a = model_.CellRect(0, 0), c = model_.CellRect(0, 2);
  // C dragged shut (hidden), A dragged 30 pixels wider, then saved.
  std::string log = Play(ColumnBorderDrag(2, int(c.left + 1 - c.right)) + ColumnBorderDrag(0, 30) + "command 57603\n");
  EXPECT_EQ(log.find("\n2,0,text 0\n"), std::string::npos) << log.substr(0, 300);  // C is not drawn
  std::string columns = XlrdColumns(path_, {0, 2});
  int width = 0, hidden = -1, c_width = 0, c_hidden = -1;
  ASSERT_EQ(std::sscanf(columns.c_str(), "%d,%d %d,%d", &width, &hidden, &c_width, &c_hidden), 4) << columns;
  EXPECT_EQ(hidden, 0);
  EXPECT_EQ(c_hidden, 1);
  // 1/256 of a character: A's new width against its old in the pixels the grid showed.
  const double ratio = double(width) / 1099.0, shown = double(a.right - a.left + 30) / double(a.right - a.left);
  EXPECT_NEAR(ratio, shown, 0.05 * shown) << columns;
}

TEST_F(TallysetInput, ThePositionBelowFrozenRowsIsSavedInAPackageAsOpenpyxlReadsIt) {
  // 300 rows of numbers, the first two rows frozen.
  ASSERT_TRUE(PreparePackage("[s.append([r,r*2]) for r in range(300)];s.freeze_panes='A3'"));
  // Two pages down and an entry, saved: the lower pane's first row goes into the pane's topLeftCell.
  std::string script = "key PageDown\nkey PageDown\ntype 7\nkey Enter\ncommand 57603\n";
  ModelKey(kMoveDown, false, true);
  ModelKey(kMoveDown, false, true);
  ModelEnter();
  Play(script);
  const GridLayout layout = model_.Layout();
  const uint32_t first = layout.panes[0].first_row;
  ASSERT_GT(first, 10u);
  EXPECT_EQ(Python("import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;"
                   "print(s.sheet_view.pane.topLeftCell, s.sheet_view.pane.ySplit, s.sheet_view.pane.state)",
                   path_),
            "A" + std::to_string(first + 1) + " 2.0 frozen");
}

// What LibreOffice makes of a saved workbook: its CSV of the first sheet, or its .xlsx
// conversion's cells as python3-openpyxl reads them ("value|number format" a cell, the rows
// a line). Empty when LibreOffice is missing.
std::string LibreOfficeCsv(const TempFolder& tmp, const std::string& path) {
  std::string out = tmp.Native("lo");
  std::string command = "soffice --headless -env:UserInstallation=file://" + tmp.Native("lo-profile") +
                        " --convert-to csv --outdir '" + out + "' '" + path + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  std::string csv = ReadWholeFile(out + "/" + std::filesystem::path(path).stem().string() + ".csv");
  return csv.substr(0, 4096);
}
std::string OpenpyxlOfConversion(const TempFolder& tmp, const std::string& path) {
  std::string out = tmp.Native("lo");
  std::string command = "soffice --headless -env:UserInstallation=file://" + tmp.Native("lo-profile") +
                        " --convert-to xlsx --outdir '" + out + "' '" + path + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  return Python("import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;"
                "[print(' '.join('%s|%s'%(c.value,c.number_format) for c in r)) for r in s.iter_rows(min_col=2,max_col=2)]",
                out + "/" + std::filesystem::path(path).stem().string() + ".xlsx");
}

// Typing into column B of a small LibreOffice-made workbook, in a locale whose decimal
// separator is "." and in one where it is ",": numbers, a percentage, a date, a text, a grouped
// number, a formula pointed at with the keys and one with a tap; Enter and the up and down arrows
// store an entry, Back takes typed characters back, a formula that cannot be read shows its
// message and keeps the entry until Cancel. Saved, python3-xlrd, LibreOffice's CSV and openpyxl
// on LibreOffice's .xlsx conversion hold the typed values, their formats and the formulas.
TEST_F(TallysetInput, TypedEntriesInBothDecimalSeparatorsAreSavedAsTheOraclesReadThem) {
  const std::string noted = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/noted.xls";
  struct Case {
    const char* language;
    const char* number;      // 1.5
    const char* percentage;  // 12.5 %
    const char* date;        // 4 March 2024
    const char* grouped;     // 1234
    const char* date_format;  // the format the date implies, as xlrd and as openpyxl read it
    const char* converted_date_format;
  } cases[] = {
      {"0409", "1.5", "12.5%", "3/4/2024", "1,234", "m/d/yy", "[$-409]m/d/yyyy"},
      {"0407", "1,5", "12,5%", "4.3.2024", "1.234", "D/M/YYYY", "d/m/yyyy"},
  };
  ASSERT_TRUE(Prepare(noted));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ASSERT_TRUE(Copy(noted, "book.xls"));
    std::string script = std::string("key Right\n") + "type " + c.number + "\nkey Down\n" + "type " + c.percentage +
                         "\nkey Enter\n" + "type " + c.date + "\nkey Enter\ntype hello world\nkey Enter\n" + "type " +
                         c.grouped + "\nkey Enter\n" +
                         // B6: "=SUM(" and the keys point at B1:B2.
                         "type =SUM(\ncommand 45197\nkey Up Up Up Up Up\nkey Shift+Down\ncommand 40005\ntype )*2\n"
                         "key Enter\n"
                         // B7: a character taken back; B8: all taken back, nothing stored.
                         "type 95\nkey Back\ntype 0\nkey Down\ntype xy\nkey Back Back\nkey Enter\n"
                         // B9: a tap on B3 points at it; Up stores the formula and moves to B8.
                         "type =\ntap " + Point(2, 1) + "\ntype +1\nkey Up\n"
                         // B8: an unreadable formula, its message, Cancel.
                         "type =2*(3\nkey Enter\nexpect window Spreadsheet\nanswer ok\ncommand 40007\n"
                         "command 57603\nexpect window Penwickia - book\n";
    std::string log = Play(script, c.language);
    EXPECT_EQ(LogLine(log, "bar,0,"), "B8");
    std::string journal = tallyset_test::JournalAscii(tmp_.Native("penwick/Tallyset/Tallyset_journal"));
    EXPECT_EQ(journal.find("edit_cell"), std::string::npos) << journal;  // saved
    EXPECT_EQ(Python("import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],formatting_info=True);s=b.sheet_by_index(0);"
                     "[print(repr(s.cell_value(r,1)),b.format_map[b.xf_list[s.cell_xf_index(r,1)].format_key].format_str)"
                     " for r in range(s.nrows)]",
                     path_),
              std::string("1.5 General\n0.125 0.00%\n45355.0 ") + c.date_format +
                  "\n'hello world' General\n1234.0 #,##0\n3.25 General\n90.0 General\n'' General\n45356.0 General");
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
      std::printf("LibreOffice is not installed (tools/setup): its reading is not checked\n");
      continue;
    }
    EXPECT_EQ(LibreOfficeCsv(tmp_, path_), "priced,1.5\n,12.5%\n,03/04/2024\n,hello world\n,1234\n,3.25\n,90\n,\n,45356\n");
    EXPECT_EQ(OpenpyxlOfConversion(tmp_, path_),
              std::string("1.5|General\n0.125|0.00%\n2024-03-04 00:00:00|") + c.converted_date_format +
                  "\nhello world|General\n1234|#,##0\n=SUM(B1:B2)*2|General\n90|General\nNone|General\n=B3+1|General");
  }
}

// The journal's edit lines (all but the open record), as ASCII.
std::string JournalEdits(const TempFolder& tmp) {
  std::string ascii = tallyset_test::JournalAscii(tmp.Native("penwick/Tallyset/Tallyset_journal"));
  std::string edits;
  for (size_t at = 0; at < ascii.size();) {
    size_t end = ascii.find('\n', at);
    std::string line = ascii.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.rfind("open_file", 0) != 0) edits += line + "\n";
    at = end == std::string::npos ? ascii.size() : end + 1;
  }
  return edits;
}

// The grid's cell lines of a drawn-texts log (without the bars').
std::string CellLines(const std::string& log) {
  std::string cells;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
    if (line.rfind("bar,", 0) != 0) cells += line;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return cells;
}

// On a protected sheet every change of a locked cell is refused with its message before anything
// changes: typing, clearing it or a range holding it (the active cell unlocked), and a column's
// border offers no drag where the protection keeps the columns' format; an unlocked cell takes its
// entry. data/locked.xlsx (make_locked_xlsx.py): A1:A3 and C1 unlocked, B1:B3 locked; the
// corpus's workbookProtection_worksheet_protected.xlsx: A1 locked, B1 unlocked.
TEST_F(TallysetInput, ProtectedSheetsRefuseEveryChangeOfALockedCellWithItsMessage) {
  struct Case {
    const char* book;
    const char* script;
    const char* edits;  // what the journal takes
  };
  const std::string locked = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/locked.xlsx";
  const std::string corpus = kCorpus + "workbookProtection_worksheet_protected.xlsx";
  const std::string refused = "expect window Protected Cell\nanswer ok\n";
  const Case cases[] = {
      {locked.c_str(), "key Right\ntype 7\n", ""},
      {locked.c_str(), "key Right\nkey Back\n", ""},
      {locked.c_str(), "key Shift+Right\nkey Back\n", ""},
      {locked.c_str(), "key Down Shift+Right Shift+Down\nkey Back\n", ""},
      {locked.c_str(), "type 7\nkey Enter\n", "edit_cell sheet \"Locked\" col 0 row 0 from \"1\""},
      {corpus.c_str(), "key Up Up Up Up Up Left Left Left Left Left\ntype 7\n", ""},
      {corpus.c_str(), "key Up Up Up Up Up Left Left Left Left Left\nkey Back\n", ""},
      {corpus.c_str(), "key Up Up Up Up Up Left Left Left Left Left Right\ntype 7\nkey Enter\n",
       "edit_cell sheet \"Sheet1\" col 1 row 0 from \"non locked cell\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.book) + ": " + c.script);
    if (!Copy(c.book, "book.xlsx")) {
      std::printf("%s is absent: not checked\n", c.book);
      continue;
    }
    const std::string before = CellLines(Play(""));
    const bool refuses = c.edits[0] == 0;
    std::string log = Play(std::string(c.script) + (refuses ? refused : ""));
    std::string edits = JournalEdits(tmp_);
    if (refuses) {
      EXPECT_EQ(edits, "");
      EXPECT_EQ(CellLines(log), before);
    } else {
      EXPECT_EQ(edits.rfind(c.edits, 0), 0u) << edits;
    }
  }
  // A border drag on the protected sheet changes no width.
  ASSERT_TRUE(Prepare(locked));
  ASSERT_TRUE(Copy(locked, "book.xlsx"));
  Play(ColumnBorderDrag(0, 30) + ColumnBorderDrag(1, -40));
  EXPECT_EQ(JournalEdits(tmp_), "");
}

// data/refused_formulas.xls holds formulas the decoder keeps as stored (B1 "=#REF!", B2 an
// add-in's function), so its calculation list is not empty: an entry and a clear are refused
// with the list's message before anything changes, borders offer no drag, and a save keeps the
// kept formulas as LibreOffice reads them.
TEST_F(TallysetInput, ACalculationListRefusesEveryEditBeforeAnythingChangesAndASaveKeepsTheFormulas) {
  const std::string book = std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/refused_formulas.xls";
  ASSERT_TRUE(Prepare(book));
  // The open shows the list of cells whose formulas are kept as stored; it is closed first.
  const std::string shown = "expect window Calculations\nanswer ok\n";
  const std::string before = CellLines(Play(shown));
  const std::string message = "expect window Spreadsheet\nanswer ok\n";
  for (const char* script : {"key Down\ntype 5\n", "key Right\nkey Back\n", "key Shift+Down Shift+Right\nkey Back\n"}) {
    SCOPED_TRACE(script);
    std::string log = Play(shown + script + message);
    EXPECT_EQ(JournalEdits(tmp_), "");
    EXPECT_EQ(CellLines(log), before);
  }
  // No border offers a drag while the list has entries; a save keeps the kept formulas.
  const std::string columns = "import xlrd,sys;s=xlrd.open_workbook(sys.argv[1],formatting_info=True).sheet_by_index(0);"
                              "print(sorted((c,i.width,i.hidden) for c,i in s.colinfo_map.items()))";
  const std::string widths = Python(columns, path_);
  std::string log = Play(shown + ColumnBorderDrag(0, 30) + ColumnBorderDrag(1, -20) + "command 57603\n");
  EXPECT_EQ(JournalEdits(tmp_), "");
  EXPECT_EQ(CellLines(log), before);
  EXPECT_EQ(Python(columns, path_), widths);
  EXPECT_EQ(Python("import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                   "print([s.row_values(r) for r in range(s.nrows)])",
                   path_),
            "[[1.0, 7.5, 8.5], ['', 'kept', 'kept!']]");
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    std::printf("LibreOffice is not installed (tools/setup): its reading is not checked\n");
    return;
  }
  std::string out = tmp_.Native("lo");
  std::string command = "soffice --headless -env:UserInstallation=file://" + tmp_.Native("lo-profile") +
                        " --convert-to xlsx --outdir '" + out + "' '" + path_ + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Python("import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;"
                   "print([[c.value for c in r] for r in s.iter_rows()])",
                   out + "/book.xlsx"),
            "[[1, '=#REF!', '=B1+1'], [None, '=MYADDIN()', '=B2&\"!\"']]");
}

TEST_F(TallysetInput, TheScrollPositionOfAnUnfrozenPackageIsSavedAsOpenpyxlReadsIt) {
  // 300 rows of numbers in 40 columns, nothing frozen.
  ASSERT_TRUE(PreparePackage("[s.append(list(range(r,r+40))) for r in range(300)]"));
  // Two pages down and two right, then an entry, saved: the top-left cell shown goes into the
  // sheet view's topLeftCell.
  ModelKey(kMoveDown, false, true);
  ModelKey(kMoveDown, false, true);
  ModelKey(kMoveRight, false, true);  // the right arrow twice with Page Scroll (45253) on
  ModelKey(kMoveRight, false, true);
  ModelEnter();
  Play("key PageDown\nkey PageDown\ncommand 45253\nkey Right Right\ncommand 45253\ntype 7\nkey Enter\ncommand 57603\n");
  const GridLayout layout = model_.Layout();
  const uint32_t row = layout.panes[0].first_row, col = layout.panes[0].first_col;
  ASSERT_GT(row, 10u);
  ASSERT_GT(col, 0u);
  std::u16string label = ColumnLabel(col);
  EXPECT_EQ(Python("import openpyxl,sys;s=openpyxl.load_workbook(sys.argv[1]).active;print(s.sheet_view.topLeftCell)", path_),
            std::string(label.begin(), label.end()) + std::to_string(row + 1));
}

// The same under Xvfb in the desktop window (at 1024 x 768 shown at its own size), the stylus
// and the keys from xdotool; each step waits until the log shows its result.
class TallysetDesktopInput : public TallysetInput {
 protected:
  void SetUp() override {
    std::string missing = desktoptest::MissingTool({"Xvfb", "xdotool"});
    if (!missing.empty()) GTEST_SKIP() << missing << " is not installed: the desktop session is not tested";
    TallysetInput::SetUp();
    ASSERT_TRUE(xvfb_.Start()) << "Xvfb did not start";
    screen_.Use(xvfb_.Name(), tmp_.Native());
  }
  void TearDown() override {
    desktoptest::Stop(&program_, SIGKILL);
    TallysetInput::TearDown();
  }
  int X(const std::string& command) { return screen_.Run(command) ? 0 : 1; }
  // Waits (up to 20 s) for the log of the last paint to hold the text.
  bool WaitFor(const std::string& text) {
    return desktoptest::WaitUntil([&] { return ReadWholeFile(tmp_.Native("texts.txt")).find(text) != std::string::npos; });
  }
  void Start() {
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
    program_ = desktoptest::Spawn({QRN_TALLYSET, path_},
                                  {"DISPLAY=" + xvfb_.Name(), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
                                   "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                   "XDG_DATA_HOME=" + tmp_.Native("data"), "TALLYSET_DRAWN_TEXTS=" + tmp_.Native("texts.txt")},
                                  tmp_.Native("stderr.txt"));
    ASSERT_GT(program_, 0);
    ASSERT_TRUE(screen_.FindWindow("^Tallyset$")) << ReadWholeFile(tmp_.Native("stderr.txt"));
    ASSERT_TRUE(WaitFor("bar,3,A1 scroll 0 0 zoom 65\n")) << ReadWholeFile(tmp_.Native("stderr.txt"));
    ASSERT_TRUE(screen_.Focus(240, 20));  // the keyboard's focus
  }
  std::string Mouse(const std::string& point) { return "xdotool mousemove --window " + screen_.window() + " " + point; }

  desktoptest::XvfbDisplay xvfb_;
  desktoptest::DesktopScreen screen_;
  pid_t program_ = -1;
};

TEST_F(TallysetDesktopInput, TapsDragsAndThePadsZoomInTheDesktopWindow) {
  ASSERT_TRUE(Prepare(kTable));
  ASSERT_NO_FATAL_FAILURE(Start());
  // A click on C3 selects it.
  ASSERT_EQ(0, X(Mouse(Point(2, 2)) + " click 1"));
  EXPECT_TRUE(WaitFor("bar,3,C3 scroll 0 0 zoom 65\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  // A drag from B2 to D7: the press selects B2, the move extends to D7, the release keeps it.
  ASSERT_EQ(0, X(Mouse(Point(1, 1)) + " mousedown 1"));
  EXPECT_TRUE(WaitFor("bar,3,B2 scroll 0 0 zoom 65\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  ASSERT_EQ(0, X(Mouse(Point(6, 3))));
  EXPECT_TRUE(WaitFor("bar,3,B2:D7 scroll 0 0 zoom 65\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  ASSERT_EQ(0, X("xdotool mouseup 1"));
  // The pad's down key (the keypad's 2) zooms in, its up key out; the keyboard's arrows move.
  ASSERT_EQ(0, X("xdotool key --delay 100 KP_Down"));
  EXPECT_TRUE(WaitFor("bar,3,B2:D7 scroll 0 0 zoom 68\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  ASSERT_EQ(0, X("xdotool key --delay 100 KP_Up KP_Up"));
  EXPECT_TRUE(WaitFor("bar,3,B2:D7 scroll 0 0 zoom 62\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
  ASSERT_EQ(0, X("xdotool key --delay 100 Down"));
  EXPECT_TRUE(WaitFor("bar,3,B3 scroll 0 0 zoom 62\n")) << ReadWholeFile(tmp_.Native("texts.txt")).substr(0, 300);
}

}  // namespace
