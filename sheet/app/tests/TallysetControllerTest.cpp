// The controller: creation and destruction, the edit states and their transitions over a
// formula bar held in memory, entries stored through the edit session of a LibreOffice-made
// workbook, the menus that follow the journal, and the texts formula entry builds when a
// reference is put in or pointed at.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/menus/Menus.h"
#include "sheet/app/TallysetController.h"
#include "sheet/app/TallysetMenus.h"
#include "sheet/app/tests/ControllerTesting.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace tallyset;

using tallyset_test::MemoryBar;

void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* block) { std::free(block); }

sheet::host_callbacks Host() {
  sheet::host_callbacks host{};
  host.allocator.alloc = Alloc;
  host.allocator.free = Free;
  return host;
}

std::vector<uint32_t> g_states;
uint32_t Record(controller*, uint32_t, uint32_t state) {
  g_states.push_back(state);
  return 0;
}

TEST(TallysetController, CreatedEmptyAndDestroyedOnceAndANullPointerIsLeftAlone) {
  sheet::host_callbacks host = Host();
  controller* c = nullptr;
  ASSERT_EQ(controller_create(&c, nullptr, &host, 0), 0u);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(controller_current_book(c), nullptr);
  EXPECT_EQ(controller_edit_session(c), nullptr);
  EXPECT_EQ(controller_nothing_to_undo(c), 1);
  EXPECT_EQ(controller_is_idle(c), 1);
  EXPECT_EQ(controller_edit_state(c), kStateNavigation);
  controller_destroy(&c);
  EXPECT_EQ(c, nullptr);
  controller_destroy(&c);
  controller_destroy(nullptr);
}

TEST(TallysetController, EditModesNeedAFormulaBarAndTellTheirStateEachTime) {
  sheet::host_callbacks host = Host();
  controller* c = nullptr;
  ASSERT_EQ(controller_create(&c, nullptr, &host, 0), 0u);
  EXPECT_EQ(controller_set_edit_mode(c, kStateTextEntry), 0x7371725u);
  EXPECT_EQ(controller_set_edit_mode(c, kStateFormulaEntry), 0x7371725u);
  MemoryBar bar;
  controller_set_formula_bar(c, &bar);
  controller_set_state_callback(c, 0, Record);
  g_states.clear();
  // Navigation to text entry activates the bar; "=" at its start makes it formula entry.
  EXPECT_EQ(controller_set_edit_mode(c, kStateTextEntry), 0u);
  EXPECT_EQ(bar.active_, 1);
  EXPECT_EQ(controller_edit_state(c), kStateTextEntry);
  bar.text_ = u"=A1";
  EXPECT_EQ(controller_check_formula_start(c), 0u);
  EXPECT_EQ(controller_edit_state(c), kStateFormulaEntry);
  EXPECT_EQ(controller_check_formula_start(c), 1u);  // already in formula entry
  // Value display comes before everything but sizing; navigation leaves formula entry.
  controller_set_edit_mode(c, kStateValueDisplay);
  EXPECT_EQ(controller_edit_state(c), kStateValueDisplay);
  controller_set_edit_mode(c, kStateNavigation);
  EXPECT_EQ(controller_edit_state(c), kStateTextEntry);  // no grid view took the keys back
  bar.active_ = 0;
  EXPECT_EQ(controller_edit_state(c), kStateNavigation);
  controller_set_edit_mode(c, kStateColumnSizing);
  EXPECT_EQ(controller_edit_state(c), kStateColumnSizing);
  EXPECT_EQ(controller_set_edit_mode(c, 9), 0u);  // no such mode: nothing changes
  EXPECT_EQ(controller_edit_state(c), kStateColumnSizing);
  EXPECT_EQ(g_states, (std::vector<uint32_t>{kStateTextEntry, kStateValueDisplay, kStateTextEntry, kStateColumnSizing}));
  // Without a document a key reports nothing to act on and is not handled.
  key_record key{u'a', kKeyCharacter, 0, 0};
  EXPECT_EQ(controller_key(c, &key), 0);
  controller_destroy(&c);
}

TEST(TallysetController, ASelectionChangeInFormulaEntryPutsTheReferenceInWithItsJoiner) {
  struct Case {
    const char16_t* text;
    uint32_t start, end;
    char16_t separator;
    const char16_t* result;
    uint32_t new_start, new_end;
  } cases[] = {
      {u"=SUM(", 5, 5, u',', u"=SUM(B2", 7, 7},        // after "(": the reference alone
      {u"=A1", 3, 3, u',', u"=A1+B2", 6, 6},           // at the end after a reference: "+"
      {u"=A1*C3", 3, 3, u',', u"=A1,B2*C3", 6, 6},     // in the middle after one: the list separator
      {u"=A1*C3", 3, 3, u';', u"=A1;B2*C3", 6, 6},     // ";" where the decimal separator is ","
      {u"=(A1)", 5, 5, u',', u"=(A1)+B2", 8, 8},        // after ")": "+"
      {u"=1+", 3, 3, u',', u"=1+B2", 5, 5},            // after an operator
      {u"=SUM(A1,)", 8, 8, u',', u"=SUM(A1,B2)", 10, 10},
      {u"=+5*2", 1, 1, u',', u"=B2+5*2", 4, 5},        // the operand after the operators is selected
      {u"=A1+C3", 4, 6, u',', u"=A1+B2", 6, 6},        // a selection is replaced
      {u"A1", 0, 0, u',', u"B2A1", 2, 2},              // at the very start nothing is read before
  };
  for (const Case& c : cases) {
    uint32_t from = 99, to = 99;
    EXPECT_EQ(controller_insert_reference(c.text, c.start, c.end, u"B2", c.separator, &from, &to), c.result)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(from, c.new_start);
    EXPECT_EQ(to, c.new_end);
  }
}

TEST(TallysetController, PointingReplacesTheArgumentAroundTheCaretAndSelectsTheReference) {
  struct Case {
    const char16_t* text;
    uint32_t start, end;
    const char16_t* result;
    uint32_t new_start, new_end;
  } cases[] = {
      {u"=SUM(A1,B2)", 8, 8, u"=SUM(A1,C3:D4)", 8, 13},   // after the separator: the argument after it
      {u"=SUM(A1,B2)", 10, 10, u"=SUM(A1,C3:D4)", 8, 13}, // at ")": the argument before it
      {u"=SUM(A1)", 5, 7, u"=SUM(C3:D4)", 5, 10},          // a selection is replaced as it stands
      {u"=SUM(", 5, 5, u"=SUM(C3:D4", 5, 10},             // after "(" at the end
      {u"=A1+", 4, 4, u"=A1+C3:D4", 4, 9},                // after an operator: at the caret
      {u"", 0, 0, u"C3:D4", 0, 5},
  };
  for (const Case& c : cases) {
    uint32_t from = 99, to = 99;
    EXPECT_EQ(controller_point_reference(c.text, c.start, c.end, u"C3:D4", u',', &from, &to), c.result)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(from, c.new_start);
    EXPECT_EQ(to, c.new_end);
  }
}

TEST(TallysetController, FormulaOperatorsAreTheSixteenCharacters) {
  std::u16string operators = u"+-/*=><(),! &^:;";
  for (char16_t ch = 1; ch < 128; ++ch)
    EXPECT_EQ(controller_is_formula_operator(ch), operators.find(ch) != std::u16string::npos) << int(ch);
}

// A controller over an edit session of lo-table.xls (A1 0, A2 1, ... on sheet "sample"): the test
// host's open callback hands the session its workbook, which the controller then shows, as the
// program's callback does through controller_load_workbook.
class ControllerSession : public tallyset_test::ControllerBook {
 protected:
  void SetUp() override { Open(std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls"); }
  // Text entry of the active cell with the bar's text.
  void Type(const char16_t* text) {
    controller_set_edit_mode(c_, kStateTextEntry);
    bar_.text_ = text;
  }

};

TEST_F(ControllerSession, AnEntryIsJournalledOnceAndAnUnchangedOneNotAtAll) {
  // The cell's own text again: nothing is written.
  Type(u"0");
  uint32_t kind = 99;
  EXPECT_EQ(controller_commit_entry(c_, 0, &kind), 0u);
  EXPECT_EQ(kind, 0u);
  EXPECT_EQ(Journal().find("edit_cell"), std::string::npos);
  EXPECT_EQ(controller_nothing_to_undo(c_), 1);
  // A new value: one edit_cell line, the bar shows the stored text, navigation again.
  Type(u"7");
  EXPECT_EQ(controller_commit_entry(c_, 0, &kind), 0u);
  std::string journal = Journal();
  EXPECT_NE(journal.find("edit_cell sheet \"sample\" col 0 row 0 from \"0\""), std::string::npos) << journal;
  EXPECT_EQ(journal.find("edit_cell"), journal.rfind("edit_cell"));
  EXPECT_EQ(bar_.text_, u"7");
  EXPECT_EQ(controller_edit_state(c_), kStateTextEntry);  // no grid view takes the keys back here
  EXPECT_EQ(controller_nothing_to_undo(c_), 0);
}

TEST_F(ControllerSession, ARefusedFormulaSelectsTheOffendingTextAndStaysOpen) {
  Type(u"=SUM(1,2");
  uint32_t kind = 0;
  EXPECT_EQ(controller_commit_entry(c_, 0, &kind), 0x7371726u);
  EXPECT_NE(kind, 0u);
  EXPECT_EQ(bar_.text_, u"=SUM(1,2");
  EXPECT_LE(bar_.start_, bar_.end_);
  EXPECT_LE(bar_.end_, 8u);
  EXPECT_EQ(Journal().find("edit_cell"), std::string::npos);
  // Cancel shows the cell's stored text again.
  controller_cancel_entry(c_);
  EXPECT_EQ(bar_.text_, u"0");
}

// Each refused formula: its parse error kind (the message shown is that kind's, strings 182 on)
// and the bar's selection over the offending text, a caret where the text lacks something; the
// entry stays as typed and nothing is journalled.
TEST_F(ControllerSession, EachRefusedFormulaSelectsItsOffendingText) {
  struct Case {
    const char16_t* entry;
    uint32_t kind;
    uint32_t start, end;
  } cases[] = {
      {u"=A1+\"x", 1, 4, 6},   // the text not closed
      {u"=1+)", 5, 3, 4},      // the closing parenthesis without an opening one
      {u"=SUM(1,2", 6, 4, 4},  // a parenthesis missing: at the one left open
      {u"=2*(3", 6, 3, 3},
      {u"=1+", 7, 3, 3},       // ends too early: at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry)));
    Type(c.entry);
    uint32_t kind = 0;
    EXPECT_EQ(controller_commit_entry(c_, 0, &kind), 0x7371726u);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(bar_.text_, c.entry);
    EXPECT_EQ(bar_.start_, c.start);
    EXPECT_EQ(bar_.end_, c.end);
    controller_cancel_entry(c_);
  }
  EXPECT_EQ(Journal().find("edit_cell"), std::string::npos);
}

TEST_F(ControllerSession, MenusFollowTheJournalTheActiveCellAndTheEditState) {
  // The entries the update touches, where the navigation menu bar keeps them: the zoom list at
  // position 4, the sheet list inside the submenu at position 10.
  HMENU menu = CreatePopupMenu();
  HMENU edit = CreatePopupMenu();
  for (UINT id : {57643u, 57644u, 57637u, 32780u, 45195u, 45197u, 45227u, 40051u, 45168u})
    AppendMenuW(edit, MF_STRING, id, u"entry");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"Edit");
  for (int i = 1; i < 10; ++i) AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"more");
  HMENU sheets = CreatePopupMenu();
  HMENU list = CreatePopupMenu();
  AppendMenuW(list, MF_STRING, 50000, u"(none)");
  AppendMenuW(sheets, MF_POPUP, reinterpret_cast<UINT_PTR>(list), u"Go to Sheet");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sheets), u"Sheets");
  const uint16_t levels[] = {150, 100, 50};
  MenuContext context;
  context.control = c_;
  context.zoom_levels = levels;
  context.zoom_count = 3;
  context.zoom_index = 1;
  auto grayed = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  ASSERT_EQ(UpdateMenus(menu, context), 0u);
  EXPECT_TRUE(grayed(57643));  // nothing to undo
  EXPECT_TRUE(grayed(57644));  // nothing to redo
  EXPECT_TRUE(grayed(57637));  // nothing cut or copied
  EXPECT_TRUE(grayed(45195));  // no note at A1
  EXPECT_TRUE(grayed(45197));  // pointing only in formula entry
  EXPECT_EQ(GetMenuState(menu, 40051, MF_BYCOMMAND), 0xFFFFFFFFu);  // no Bluetooth: no Beam
  EXPECT_EQ(GetMenuItemCount(list), 1);
  EXPECT_EQ(GetMenuItemID(list, 0), 50000u);
  EXPECT_NE(GetMenuState(list, 50000, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 4)), 3);
  Type(u"7");
  uint32_t kind = 0;
  ASSERT_EQ(controller_commit_entry(c_, 0, &kind), 0u);
  bar_.active_ = 0;
  bar_.text_ = u"=A1";
  controller_set_edit_mode(c_, kStateFormulaEntry);
  ASSERT_EQ(UpdateMenus(menu, context), 0u);
  EXPECT_FALSE(grayed(57643));  // the entry can be undone
  EXPECT_TRUE(grayed(57644));
  EXPECT_FALSE(grayed(45197));  // formula entry may point at a reference
  EXPECT_FALSE(grayed(45227));
  DestroyMenu(menu);
}

// Chart mode's menu (the zoom list first, the sheet list fifth): edit chart and delete chart
// sheet refused while the calculation list is there (data/calc-list.xls), and delete chart
// sheet for a chart of a worksheet; each entry enabled again where it is allowed.
TEST_F(ControllerSession, ChartModesMenuGraysEditAndDeleteWhereTheyAreRefused) {
  struct Case {
    const char* book;  // "" the session's empty workbook
    bool embedded;
    bool edit_grayed, delete_grayed;
  } cases[] = {
      {"", false, false, false},
      {"", true, false, true},
      {"calc-list.xls", false, true, true},
      {"calc-list.xls", true, true, true},
  };
  const uint16_t levels[] = {150, 100, 50};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.book) + (k.embedded ? " embedded" : " chart sheet"));
    if (k.book[0] != 0) Open(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/" + k.book);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"Zoom");
    HMENU chart = CreatePopupMenu();
    for (UINT id : {45201u, 45235u}) AppendMenuW(chart, MF_STRING | (k.edit_grayed ? 0u : MF_GRAYED), id, u"entry");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(chart), u"Chart");
    for (int i = 2; i < 4; ++i) AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), u"more");
    HMENU sheets = CreatePopupMenu();
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sheets), u"Sheets");
    MenuContext context;
    context.control = c_;
    context.zoom_levels = levels;
    context.zoom_count = 3;
    context.zoom_index = 1;
    ASSERT_EQ(UpdateChartMenus(menu, context, k.embedded), 0u);
    auto grayed = [&](UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    EXPECT_EQ(grayed(45201), k.edit_grayed);
    EXPECT_EQ(grayed(45235), k.delete_grayed);
    EXPECT_GE(GetMenuItemCount(sheets), 1);
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(menu, 0)), 3);
    DestroyMenu(menu);
  }
}

TEST_F(ControllerSession, MergedRangesAndSortingAreCheckedOnTheSelection) {
  void* sheet = sheet::book_active_sheet(c_->workbook);
  sheet::sheet_set_selection(sheet, 3, 5, 0, 0);  // D6:A1, corners reversed
  EXPECT_EQ(controller_check_sort(c_->workbook), 0u);
  EXPECT_EQ(controller_check_merged(c_), 0u);
  EXPECT_EQ(controller_range_any_locked(sheet, 5, 3, 0, 0), 0);  // an unprotected sheet
  std::string corpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/46250.xls";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  // 46250.xls merges B2:H2 on its visible sheet.
  Open(corpus);
  sheet = sheet::book_active_sheet(c_->workbook);
  struct Case {
    uint32_t c1, r1, c2, r2;
    uint32_t merged, partial;
  } cases[] = {
      {1, 1, 1, 1, 0x7371722, 0},          // B2, the range's first cell
      {2, 1, 2, 1, 0x7371722, 0x7371722},  // C2, inside it
      {0, 0, 0, 0, 0, 0},                  // A1, outside
      {5, 3, 0, 0, 0x7371722, 0},          // F4:A1 reaches into it
  };
  for (const Case& k : cases) {
    sheet::sheet_set_selection(sheet, k.c1, k.r1, k.c2, k.r2);
    EXPECT_EQ(controller_check_merged(c_), k.merged) << k.c1 << "," << k.r1;
    EXPECT_EQ(controller_check_partial_merge(c_), k.partial) << k.c1 << "," << k.r1;
    EXPECT_EQ(controller_check_sort(c_->workbook), k.merged) << k.c1 << "," << k.r1;
  }
}

// The formula bar's text of each formula cell of corpus workbooks equals python3-openpyxl's
// formula in LibreOffice's .xlsx conversion, up to spacing and case: data/formula-texts.txt, made
// by make_formula_texts.py CORPUS/spreadsheet IfFormulaTest.xls StringFormulas.xls
// SimpleWithChoose.xls PercentPtg.xls RangePtg.xls MatchFunctionTestCaseData.xls 44297.xls 15573.xls.
TEST_F(ControllerSession, AFormulasTextInTheBarEqualsOpenpyxlsInLibreOfficesConversion) {
  const std::string corpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  std::ifstream table(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/formula-texts.txt");
  auto folded = [](const std::string& text) {
    std::string out;
    for (char ch : text)
      if (ch != ' ') out += char(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  };
  ASSERT_TRUE(table.is_open());
  std::string line, opened;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, sheet_index, row, col, formula;
    if (!std::getline(fields, name, '\t') || !std::getline(fields, sheet_index, '\t') || !std::getline(fields, row, '\t') ||
        !std::getline(fields, col, '\t') || !std::getline(fields, formula))
      continue;
    if (name != opened) {
      Open(corpus + name);
      opened = name;
    }
    SCOPED_TRACE(name + " sheet " + sheet_index + " row " + row + " col " + col);
    void* sheet = sheet::book_sheet_at(c_->workbook, uint32_t(std::stoul(sheet_index)));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet::book_set_active_sheet(c_->workbook, sheet), 0u);
    uint32_t r = uint32_t(std::stoul(row)), k = uint32_t(std::stoul(col));
    sheet::sheet_set_selection(sheet, k, r, k, r);
    controller_show_cell_text(c_, &bar_, nullptr);
    EXPECT_EQ(folded(sheet_test::U8(bar_.text_.c_str())), folded(formula));
  }
}

TEST(TallysetController, CharactersThatBeginAnEntry) {
  for (char16_t ch : {u'a', u'Z', u'7', u' ', u'=', u'+', u'$', u'~', u'^', u'<', u'\u00A3', u'\u00A5', u'\u20AC',
                      u'\u00A7', u'\u00E9', u'\u4E00'})
    EXPECT_TRUE(controller_starts_entry(ch)) << int(ch);
  for (char16_t ch : {u'\t', u'\r', u'\x1B', u'\x7F', u'\x85', u'\xD800', u'\xDFFF', u'\xFFFF'})
    EXPECT_FALSE(controller_starts_entry(ch)) << int(ch);
}

}  // namespace

namespace {

// A grid that spans 5 columns and 10 rows and records where it was asked to scroll.
class RecordingGrid : public ITable {
 public:
  void SetBook(void*) override {}
  void ResetView() override {}
  void ScrollToCell(uint32_t row, uint32_t col, uint32_t mode) override {
    row_ = row;
    col_ = col;
    mode_ = mode;
  }
  void VisibleCellCount(uint32_t* cols, uint32_t* rows) override {
    *cols = 5;
    *rows = 10;
  }
  void SetGridFocus(int) override {}
  uint32_t row_ = 0, col_ = 0, mode_ = 0;
};

struct MoveStep {
  uint32_t command;
  uint8_t page, extend;
  uint32_t c1, r1, c2, r2;  // the selection after the step, corners ordered
  uint32_t scroll_row, scroll_col, mode;
};

void RunMoves(controller* c, RecordingGrid* grid, const std::vector<MoveStep>& steps) {
  void* sheet = sheet::book_active_sheet(c->workbook);
  for (size_t i = 0; i < steps.size(); ++i) {
    const MoveStep& s = steps[i];
    key_record key{0, s.command, s.page, s.extend};
    EXPECT_EQ(controller_key(c, &key), 1) << "step " << i;
    uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
    EXPECT_EQ((std::vector<uint32_t>{c1, r1, c2, r2}), (std::vector<uint32_t>{s.c1, s.r1, s.c2, s.r2})) << "step " << i;
    EXPECT_EQ((std::vector<uint32_t>{grid->row_, grid->col_, grid->mode_}),
              (std::vector<uint32_t>{s.scroll_row, s.scroll_col, s.mode}))
        << "step " << i;
  }
}

}  // namespace

// The arrows move the selection over merged ranges (46250.xls merges B1:H1, B2:H2 and a range
// of row 12 round G12), Shift extends it from its anchor (past the top: the anchor's whole column,
// scrolled only sideways), a page is the rows or columns the pane spans, and the view is asked
// to show the moving corner, the one opposite the anchor.
TEST_F(ControllerSession, ArrowsMoveAndExtendTheSelectionOverMergedRanges) {
  std::string corpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/46250.xls";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is absent";
  Open(corpus);
  RecordingGrid grid;
  controller_set_grid(c_, &grid);
  sheet::sheet_set_selection(sheet::book_active_sheet(c_->workbook), 0, 1, 0, 1);  // A2
  RunMoves(c_, &grid,
           {
               {kKeyRight, 0, 0, 1, 1, 7, 1, 1, 7, 3},       // into the merged B2:H2, wholly selected
               {kKeyRight, 0, 0, 8, 1, 8, 1, 1, 8, 3},       // on past it: I2
               {kKeyLeft, 0, 0, 1, 1, 7, 1, 1, 7, 3},        // back into it at H2: B2:H2, anchor B2
               {kKeyUp, 0, 0, 1, 0, 7, 0, 0, 7, 3},          // from B2 up: B1:H1
               {kKeyUp, 0, 0, 1, 0, 7, 0, 0, 7, 3},          // row 0 stays
               {kKeyDown, 0, 1, 1, 0, 7, 1, 1, 7, 3},        // H1:H2 grows over both merges
               {kKeyUp, 0, 1, 1, 0, 7, 0, 0, 7, 3},          // the moving corner back in row 1
               {kKeyUp, 0, 1, 1, 0, 7, 65535, 65535, 7, 1},  // past the top: column H, merges and all
               {kKeyDown, 0, 0, 1, 1, 7, 1, 1, 7, 3},        // a plain move drops the extension
               {kKeyDown, 1, 0, 1, 11, 1, 11, 11, 1, 3},     // a page: 10 rows on, B12
               {kKeyRight, 1, 0, 3, 11, 7, 11, 11, 7, 3},    // a page: 5 columns on, G12's merge
               {kKeyUp, 1, 0, 1, 1, 7, 1, 1, 7, 3},          // a page up from D12 lands in B2:H2
           });
  controller_set_grid(c_, nullptr);
}

// Hidden rows and columns are passed; where every one beyond is hidden, the nearest shown one
// the other way is taken.
TEST_F(ControllerSession, ArrowsPassHiddenRowsAndColumns) {
  void* sheet = sheet::book_active_sheet(c_->workbook);
  RecordingGrid grid;
  controller_set_grid(c_, &grid);
  for (uint32_t row = 2; row <= 4; ++row) ASSERT_EQ(sheet::sheet_set_row_hidden(sheet, row, 1), 0u);
  for (uint32_t col = 1; col <= 255; ++col) ASSERT_EQ(sheet::sheet_set_col_hidden(sheet, col, 1), 0u);
  sheet::sheet_set_selection(sheet, 0, 1, 0, 1);  // A2
  RunMoves(c_, &grid,
           {
               {kKeyDown, 0, 0, 0, 5, 0, 5, 5, 0, 3},   // over rows 3 to 5: A6
               {kKeyUp, 0, 0, 0, 1, 0, 1, 1, 0, 3},     // and back: A2
               {kKeyRight, 0, 0, 0, 1, 0, 1, 1, 0, 3},  // columns B on all hidden: A stays
           });
  controller_set_grid(c_, nullptr);
}

// The chart wizard's kind of each chart type and option set.
TEST(TallysetSelection, ChartSettingsKinds) {
  struct Case {
    uint32_t type;
    uint8_t options, stock;
    uint32_t kind;
  } cases[] = {
      {0, 0, 0, 0},    {0, 0x08, 0, 1},  {1, 0, 0, 2},     {1, 0x08, 0, 3},  {1, 0x01, 0, 4},
      {1, 0x09, 0, 5}, {1, 0x05, 0, 6},  {1, 0x0C, 0, 7},  {1, 0x02, 0, 8},  {1, 0x0A, 0, 9},
      {1, 0x03, 0, 10}, {1, 0x0B, 0, 11}, {1, 0x06, 0, 12}, {1, 0x0E, 0, 13}, {3, 0, 0, 14},
      {3, 0x01, 1, 15}, {3, 0, 1, 16},   {3, 0, 2, 17},    {2, 0, 0, 18},    {7, 0x01, 0, 2},
  };
  for (const Case& k : cases) {
    sheet::chart_settings s{};
    s.type = k.type;
    s.options = k.options;
    s.stock = k.stock;
    EXPECT_EQ(chart_settings_kind(&s), k.kind) << k.type << "/" << int(k.options) << "/" << int(k.stock);
  }
}

// Selecting is clamped to the sheet and ordered.
TEST_F(ControllerSession, ASelectedRangeIsClampedAndOrdered) {
  void* sheet = sheet::book_active_sheet(c_->workbook);
  RevealCell reveal{};
  EXPECT_EQ(select_range(sheet, CellRange{70000, 300, 5, 2}, kScrollBoth, 1, &reveal), 1u);
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  EXPECT_EQ((std::vector<uint32_t>{c1, r1, c2, r2}), (std::vector<uint32_t>{2, 5, 255, 65535}));
  // The moving corner is opposite the anchor (row 65535, column 255).
  EXPECT_EQ((std::vector<uint32_t>{reveal.row, reveal.col}), (std::vector<uint32_t>{5, 2}));
}
