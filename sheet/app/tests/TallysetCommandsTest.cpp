// The controller's command dispatcher over a scripted dialog: the settings each command presets
// from the selection, its refusals before and after the dialog, what an accepted dialog changes
// in the workbook and the journal, and that a cancelled one changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/modules/Modules.h"
#include "sheet/app/TallysetChartDialogs.h"
#include "sheet/app/TallysetCommands.h"
#include "sheet/app/TallysetController.h"
#include "sheet/app/tests/ControllerTesting.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace tallyset;

// A dialog that records the settings it was given and answers as told.
template <typename T>
class ScriptedDialog : public IDialogExecution {
 public:
  explicit ScriptedDialog(std::function<void(T*)> answer = nullptr, uint32_t outcome = 0)
      : answer_(std::move(answer)), outcome_(outcome) {
    std::memset(static_cast<void*>(&settings_), 0xA5, sizeof settings_);
  }
  void* GetSettings() override { return &settings_; }
  uint32_t Execute(controller*, uint32_t* outcome) override {
    ++runs_;
    seen_ = settings_;
    if (answer_) answer_(&settings_);
    *outcome = outcome_;
    return 0;
  }
  T settings_;
  T seen_{};
  int runs_ = 0;

 private:
  std::function<void(T*)> answer_;
  uint32_t outcome_;
};

class Errors : public IErrorDisplay {
 public:
  void ShowError(uint32_t code, const void*) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 128 ? char(*text) : '?';
  return out;
}

class Commands : public tallyset_test::ControllerBook {
 protected:
  void SetUp() override {
    Open(std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls");
    controller_set_error_display(c_, &errors_);
  }
  // A failed edit runs the journal again over a new workbook, which the program's open callback
  // hands to the controller; the tests' callback does not.
  void Sync() { c_->workbook = c_->session->workbook; }
  void* Sheet() {
    Sync();
    return sheet::book_active_sheet(c_->workbook);
  }
  void Select(uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2) { sheet::sheet_set_selection(Sheet(), c1, r1, c2, r2); }
  // The active sheet's cell text as the bar shows it in navigation.
  std::string Cell(uint32_t col, uint32_t row) {
    Select(col, row, col, row);
    c_->formula_bar_dirty = 1;
    controller_refresh(c_);
    return Narrow(bar_.text_.c_str());
  }
  std::vector<std::string> SheetNames() {
    Sync();
    std::vector<std::string> names;
    for (uint32_t i = 0; i < sheet::book_sheet_count(c_->workbook); ++i)
      names.push_back(Narrow(sheet::sheet_name(sheet::book_sheet_at(c_->workbook, i))));
    return names;
  }

  Errors errors_;
};

// lo-table.xls: sheet "sample", A1:D400 with row numbers in column A and their squares in B.
TEST_F(Commands, RowsAndColumnsAreInsertedAndDeletedByTheCountsOfTheirDialog) {
  // Delete rows: the count starts at the selected rows (5) and deletes as many.
  Select(0, 2, 1, 6);
  ScriptedDialog<CountSettings> del_rows;
  controller_do_command(c_, kCommandDeleteRows, &del_rows, 0);
  EXPECT_EQ(del_rows.seen_.count, 5u);
  EXPECT_EQ(Cell(0, 2), "7");
  // Insert columns: the count starts at 1; 2 accepted inserts two before column B.
  Select(1, 0, 1, 0);
  ScriptedDialog<CountSettings> ins_cols([](CountSettings* s) { s->count = 2; });
  controller_do_command(c_, kCommandInsertColumns, &ins_cols, 0);
  EXPECT_EQ(ins_cols.seen_.count, 1u);
  EXPECT_EQ(Cell(1, 1), "");
  EXPECT_EQ(Cell(3, 1), "1");
  // Insert rows, cancelled: nothing changes; delete columns takes the selected columns.
  Select(0, 0, 0, 0);
  ScriptedDialog<CountSettings> cancelled([](CountSettings* s) { s->count = 9; }, 1);
  controller_do_command(c_, kCommandInsertRows, &cancelled, 0);
  EXPECT_EQ(Cell(0, 0), "0");
  Select(1, 3, 2, 3);
  ScriptedDialog<CountSettings> del_cols;
  controller_do_command(c_, kCommandDeleteColumns, &del_cols, 0);
  EXPECT_EQ(del_cols.seen_.count, 2u);
  EXPECT_EQ(Cell(1, 1), "1");
  EXPECT_TRUE(errors_.codes.empty());
  // Three edits journalled, the cancelled one not.
  std::string journal = Journal();
  EXPECT_EQ(Count(journal, "delete_cells"), 2u) << journal;
  EXPECT_EQ(Count(journal, "insert_cells"), 1u) << journal;
}

// A memory shortage amid a command (here in its dialog) ends that command alone, as the
// program's window procedure runs every message: the memory message shows, the edits before it
// stay in the workbook and the journal, and the next command runs.
TEST_F(Commands, AMemoryShortageEndsTheCommandWithTheMemoryMessageAndKeepsTheDocument) {
  Select(0, 2, 0, 2);
  ScriptedDialog<CountSettings> first;
  controller_do_command(c_, kCommandDeleteRows, &first, 0);
  ASSERT_EQ(Cell(0, 2), "3");
  const std::string journal = Journal();
  ScriptedDialog<CountSettings> starved([](CountSettings*) { throw std::bad_alloc(); });
  long result = WithoutMemoryEnd<long>(&errors_, -1, [&] {
    controller_do_command(c_, kCommandInsertRows, &starved, 0);
    return 0L;
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errors_.codes, std::vector<uint32_t>{0x07370001u});
  EXPECT_EQ(Journal(), journal);
  EXPECT_EQ(Cell(0, 2), "3");
  Select(0, 2, 0, 2);
  ScriptedDialog<CountSettings> next;
  controller_do_command(c_, kCommandDeleteRows, &next, 0);
  EXPECT_EQ(Cell(0, 2), "4");
  EXPECT_EQ(Count(Journal(), "delete_cells"), 2u);
  // A display that itself finds no memory shows nothing, and the shortage still ends there.
  class StarvedDisplay : public IErrorDisplay {
   public:
    void ShowError(uint32_t, const void*) override { throw std::bad_alloc(); }
  } starved_display;
  EXPECT_EQ(WithoutMemoryEnd<long>(&starved_display, -1, []() -> long { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(WithoutMemoryEnd<long>(&starved_display, -1, [] { return 7L; }), 7);
}

TEST_F(Commands, ASheetIsInsertedAtTheEndBeforeOrAfterTheActiveOne) {
  struct Case {
    uint32_t position;
    std::vector<std::string> names;
  } cases[] = {
      {kSheetAtEnd, {"sample", "Sheet1"}},
      {kSheetBeforeActive, {"Sheet2", "sample", "Sheet1"}},
      {kSheetAfterActive, {"Sheet2", "sample", "Sheet3", "Sheet1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.position);
    controller_go_to_sheet(c_, u"sample");
    ScriptedDialog<InsertSheetSettings> dialog([&](InsertSheetSettings* s) { s->position = k.position; });
    controller_do_command(c_, kCommandInsertSheet, &dialog, 0);
    EXPECT_EQ(dialog.seen_.position, kSheetAtEnd);  // preset each time
    EXPECT_EQ(SheetNames(), k.names);
  }
  EXPECT_TRUE(errors_.codes.empty());
}

TEST_F(Commands, DeletingTheLastSheetIsRefusedBeforeTheDialogAndByTheEngineWhenReady) {
  ScriptedDialog<int> dialog;
  controller_do_command(c_, kCommandDeleteSheet, &dialog, 0);
  EXPECT_EQ(dialog.runs_, 0);
  ASSERT_EQ(errors_.codes.size(), 1u);
  EXPECT_EQ(errors_.codes[0], 0x737171Fu);
  controller_do_command(c_, kCommandDeleteSheet, nullptr, 1);
  Sync();
  ASSERT_EQ(errors_.codes.size(), 2u);
  EXPECT_NE(errors_.codes[1], 0u);
  EXPECT_EQ(SheetNames(), (std::vector<std::string>{"sample"}));
}

TEST_F(Commands, TheSheetIsRenamedAndProtectedOnlyWhereTheDialogChangedIt) {
  ScriptedDialog<SheetSettings> same;
  controller_do_command(c_, kCommandSheetNameAndProtection, &same, 0);
  EXPECT_EQ(Narrow(same.seen_.name), "sample");
  EXPECT_EQ(same.seen_.protected_flag, 0);
  EXPECT_EQ(Count(Journal(), "rename"), 0u);
  ScriptedDialog<SheetSettings> changed([](SheetSettings* s) {
    std::memset(s->name, 0, sizeof s->name);
    std::u16string name(31, u'x');
    name.copy(s->name, 31);
    s->protected_flag = 1;
  });
  controller_do_command(c_, kCommandSheetNameAndProtection, &changed, 0);
  EXPECT_EQ(SheetNames(), (std::vector<std::string>{std::string(31, 'x')}));
  EXPECT_TRUE(sheet::sheet_is_protected(Sheet()));
  EXPECT_TRUE(errors_.codes.empty());
  // A protected sheet refuses inserting rows before any dialog.
  ScriptedDialog<CountSettings> rows;
  controller_do_command(c_, kCommandInsertRows, &rows, 0);
  EXPECT_EQ(rows.runs_, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x737171A}));
}

TEST_F(Commands, FindSearchesFromTheSelectionAndStartsAgainAfterAMiss) {
  // "text 399" is in C400 only; a second sheet holds it too.
  ScriptedDialog<InsertSheetSettings> add([](InsertSheetSettings* s) { s->position = kSheetAtEnd; });
  controller_do_command(c_, kCommandInsertSheet, &add, 0);
  Select(2, 0, 2, 0);
  ASSERT_EQ(Cell(2, 0), "");  // the new sheet is active and empty
  bar_.active_ = 1;
  controller_set_edit_mode(c_, kStateTextEntry);
  bar_.text_ = u"TEXT 399 too";
  uint32_t kind = 0;
  ASSERT_EQ(controller_commit_entry(c_, 0, &kind), 0u);
  bar_.active_ = 0;
  controller_go_to_sheet(c_, u"sample");
  Select(0, 0, 0, 0);
  auto* text = static_cast<WCHAR*>(std::calloc(16, sizeof(WCHAR)));
  std::u16string(u"text 399").copy(text, 8);
  // The active sheet only: found in C400, the only one; a next find stays there.
  // As the find dialog does, each answer frees the text it replaces.
  ScriptedDialog<FindSettings> find([&](FindSettings* s) {
    std::free(s->text);
    s->text = text;
    s->options = 0;
  });
  controller_do_command(c_, kCommandFind, &find, 0);
  auto active = [&] {
    uint32_t c1 = 0, r1 = 0;
    sheet::sheet_get_selection(Sheet(), &c1, &r1, nullptr, nullptr);
    return std::vector<uint32_t>{c1, r1};
  };
  EXPECT_EQ(active(), (std::vector<uint32_t>{2, 399}));
  controller_do_command(c_, kCommandFindNext, nullptr, 0);
  EXPECT_EQ(active(), (std::vector<uint32_t>{2, 399}));
  EXPECT_TRUE(errors_.codes.empty());
  // A miss is reported and the next search starts from the top: "text 39" from C100 finds C40
  // (C40 and C391 to C400 hold it), then C391.
  ScriptedDialog<FindSettings> miss([](FindSettings* s) {
    std::free(s->text);
    s->text = static_cast<WCHAR*>(std::calloc(8, sizeof(WCHAR)));
    std::u16string(u"absent").copy(s->text, 6);
  });
  controller_do_command(c_, kCommandFind, &miss, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x7370007}));
  EXPECT_EQ(c_->find_restart, 1);
  ScriptedDialog<FindSettings> request;
  request.settings_.options = 0;
  request.settings_.text = static_cast<WCHAR*>(std::calloc(8, sizeof(WCHAR)));
  std::u16string(u"text 39").copy(request.settings_.text, 7);
  Select(2, 99, 2, 99);
  controller_do_command(c_, kCommandFindWithRequest, &request, 0);
  EXPECT_EQ(request.runs_, 0);
  EXPECT_EQ(active(), (std::vector<uint32_t>{2, 39}));
  controller_do_command(c_, kCommandFindNext, nullptr, 0);
  EXPECT_EQ(active(), (std::vector<uint32_t>{2, 390}));
  // Every sheet, case ignored: from C400 the next is on the second sheet.
  Select(2, 399, 2, 399);
  std::string preset;
  ScriptedDialog<FindSettings> all([&](FindSettings* s) {
    preset = Narrow(s->text);
    s->options = 1;
    std::free(s->text);
    s->text = text;
  });
  text = static_cast<WCHAR*>(std::calloc(16, sizeof(WCHAR)));
  std::u16string(u"Text 399").copy(text, 8);
  controller_do_command(c_, kCommandFind, &all, 0);
  EXPECT_EQ(preset, "text 39");  // the last request's text is preset
  EXPECT_EQ(all.seen_.options, 0u);
  EXPECT_EQ(Narrow(sheet::sheet_name(Sheet())), "Sheet1");
  EXPECT_EQ(active(), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(errors_.codes.size(), 1u);
}

TEST_F(Commands, GoToSelectsTheCellAndUnhidingWidensOverHiddenNeighbours) {
  // An extension by Shift and an arrow, then go to: the next extension starts at the new cell.
  Select(0, 0, 0, 0);
  key_record down{0, kKeyDown, 0, 1};
  ASSERT_EQ(controller_key(c_, &down), 1);
  ScriptedDialog<GoToSettings> go([](GoToSettings* s) { *s = GoToSettings{20, 3, 20, 3}; });
  controller_do_command(c_, kCommandGoTo, &go, 0);
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(Sheet(), &c1, &r1, &c2, &r2);
  EXPECT_EQ((std::vector<uint32_t>{c1, r1, c2, r2}), (std::vector<uint32_t>{3, 20, 3, 20}));
  ASSERT_EQ(controller_key(c_, &down), 1);
  sheet::sheet_get_selection(Sheet(), &c1, &r1, &c2, &r2);
  EXPECT_EQ((std::vector<uint32_t>{std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2)}),
            (std::vector<uint32_t>{3, 20, 3, 21}));
  // Rows 5 to 7 hidden one at a time (each the first row of the selection); unhiding with row 8
  // selected shows all three, with a hidden row selected the hidden ones on both sides.
  for (uint32_t row : {5u, 6u, 7u}) {
    Select(0, row, 2, row + 3);
    controller_do_command(c_, kCommandHideRow, nullptr, 0);
  }
  EXPECT_TRUE(sheet::sheet_row_hidden(Sheet(), 6));
  EXPECT_FALSE(sheet::sheet_row_hidden(Sheet(), 8));
  Select(0, 8, 0, 8);
  controller_do_command(c_, kCommandUnhideRows, nullptr, 0);
  for (uint32_t row : {5u, 6u, 7u}) EXPECT_FALSE(sheet::sheet_row_hidden(Sheet(), row)) << row;
  for (uint32_t row : {5u, 6u, 7u}) {
    Select(0, row, 0, row);
    controller_do_command(c_, kCommandHideRow, nullptr, 0);
  }
  Select(0, 6, 0, 6);
  controller_do_command(c_, kCommandUnhideRows, nullptr, 0);
  for (uint32_t row : {5u, 6u, 7u}) EXPECT_FALSE(sheet::sheet_row_hidden(Sheet(), row)) << row;
  EXPECT_TRUE(errors_.codes.empty());
}

TEST_F(Commands, SortingPresetsTheSelectionRefusesOneRowAndSortsByTheKeys) {
  // A1:B4 holds 0..3 and their squares: descending by column A.
  Select(1, 3, 0, 0);
  ScriptedDialog<SortSettings> sort([](SortSettings* s) { s->ascending1 = 0; });
  controller_do_command(c_, kCommandSort, &sort, 0);
  const SortSettings& seen = sort.seen_;
  EXPECT_EQ((std::vector<uint32_t>{seen.first_row, seen.first_col, seen.last_row, seen.last_col}),
            (std::vector<uint32_t>{0, 0, 3, 1}));
  EXPECT_EQ(seen.has_header, 0);
  EXPECT_EQ((std::vector<int>{seen.key1, seen.ascending1, seen.key2, seen.ascending2, seen.key3, seen.ascending3}),
            (std::vector<int>{0, 1, -1, 1, -1, 1}));
  EXPECT_EQ(Cell(0, 0), "3");
  EXPECT_EQ(Cell(1, 0), "9");
  EXPECT_EQ(Cell(0, 3), "0");
  // One row: refused before the dialog.
  Select(0, 5, 3, 5);
  ScriptedDialog<SortSettings> one;
  controller_do_command(c_, kCommandSort, &one, 0);
  EXPECT_EQ(one.runs_, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x7371731}));
}

// sort-keys.xls: a table under a bold header row. The header is found and left out of the
// range; with it two rows are one row to sort, which is refused before the dialog.
TEST_F(Commands, ABoldHeaderRowIsLeftOutOfTheSortAndTwoRowsWithItAreRefused) {
  Open(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/sort-keys.xls");
  controller_set_error_display(c_, &errors_);
  Select(0, 0, 3, 12);
  SortSettings settings{};
  controller_sort_settings(c_, &settings);
  EXPECT_EQ((std::vector<uint32_t>{settings.first_row, settings.first_col, settings.last_row, settings.last_col}),
            (std::vector<uint32_t>{1, 0, 12, 3}));
  EXPECT_EQ(settings.has_header, 1);
  // Without the header row in the selection nothing stands out: no header.
  Select(0, 1, 3, 12);
  controller_sort_settings(c_, &settings);
  EXPECT_EQ(settings.first_row, 1u);
  EXPECT_EQ(settings.has_header, 0);
  Select(0, 0, 3, 1);
  ScriptedDialog<SortSettings> dialog;
  controller_do_command(c_, kCommandSort, &dialog, 0);
  EXPECT_EQ(dialog.runs_, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x7371731}));
}

TEST(TallysetCommands, AnInsertedFunctionJoinsTheFormulaAndSelectsItsFirstArgument) {
  struct Case {
    const char16_t* text;
    bool navigation;
    uint32_t start, end;
    const char16_t* result;
    uint32_t first, last;
  } cases[] = {
      {u"", true, 0, 0, u"=SUM(number1,number2)", 5, 12},           // from the grid: "=" and the function
      {u"=A1", true, 0, 0, u"=A1+SUM(number1,number2)", 8, 15},      // a formula: joined with "+"
      {u"12", true, 0, 0, u"=SUM(number1,number2)", 5, 12},         // a constant is replaced
      {u"=A1*(", false, 5, 5, u"=A1*(SUM(number1,number2)", 9, 16},  // after "(": no "+", first argument
      {u"=A1*(B2)", false, 5, 5, u"=A1*(SUM(number1,number2)B2)", 9, 16},  // the text after the caret kept
      {u"=A1", false, 3, 3, u"=A1+SUM(number1,number2)", 8, 15},
      {u"abc", false, 0, 1, u"=SUM(number1,number2)bc", 5, 12},     // at the start: "=" and the rest
      {u"=B2", false, 3, 3, u"=B2+PI()", 7, 7},                       // no argument: the caret in "()"
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Narrow(k.text));
    std::u16string function = std::u16string(k.result).find(u"PI") != std::u16string::npos ? u"PI()" : u"SUM(number1,number2)";
    uint32_t first = 0, last = 0;
    std::u16string built = controller_function_text(k.text, k.navigation, k.start, k.end, function, u',', &first, &last);
    EXPECT_EQ(Narrow(built.c_str()), Narrow(k.result));
    EXPECT_EQ((std::vector<uint32_t>{first, last}), (std::vector<uint32_t>{k.first, k.last}));
  }
  // The list separator of the locale ends the first argument.
  uint32_t first = 0, last = 0;
  controller_function_text(u"", true, 0, 0, u"ROUND(number;digits)", u';', &first, &last);
  EXPECT_EQ((std::vector<uint32_t>{first, last}), (std::vector<uint32_t>{7, 13}));
}

TEST_F(Commands, InsertFunctionPutsTheFunctionIntoTheBarInFormulaEntry) {
  ScriptedDialog<FunctionSettings> dialog([](FunctionSettings* s) { s->text = u"AVERAGE(number1,number2)"; });
  controller_do_command(c_, kCommandInsertFunction, &dialog, 0);
  EXPECT_EQ(Narrow(bar_.text_.c_str()), "=AVERAGE(number1,number2)");
  EXPECT_EQ((std::vector<uint32_t>{bar_.start_, bar_.end_}), (std::vector<uint32_t>{9, 16}));
  EXPECT_EQ(controller_edit_state(c_), kStateFormulaEntry);
  EXPECT_TRUE(errors_.codes.empty());
}

TEST_F(Commands, WithoutAWorkbookNothingRunsAndNothingIsShown) {
  controller* empty = nullptr;
  ASSERT_EQ(controller_create(&empty, nullptr, &callbacks_, 0), 0u);
  controller_set_error_display(empty, &errors_);
  ScriptedDialog<CountSettings> dialog;
  controller_do_command(empty, kCommandInsertRows, &dialog, 0);
  EXPECT_EQ(dialog.runs_, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x7371724}));
  controller_destroy(&empty);
}

}  // namespace

namespace {

using namespace tallyset;

// Every kind of the wizard's list sets type, options and stock so that the kind number the
// insert_chart and edit_chart records take comes back; the options' other bits stay.
TEST(ChartKinds, EachKindsSettingsGiveItsKindNumberBack) {
  const uint32_t types[kChartKindCount] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 2};
  const uint8_t options[kChartKindCount] = {0, 8, 0, 8, 1, 9, 5, 13, 2, 10, 3, 11, 7, 15, 0, 1, 0, 0, 0};
  for (uint32_t kind = 0; kind < kChartKindCount; ++kind) {
    SCOPED_TRACE(kind);
    sheet::chart_settings s{};
    s.options = 0xF0 | 0x0F;  // the four kind bits set: they are rewritten
    s.stock = 2;
    chart_kind_apply(kind, &s);
    EXPECT_EQ(s.type, types[kind]);
    EXPECT_EQ(s.options, 0xF0 | options[kind]);
    EXPECT_EQ(s.stock, kind == 16 ? 1 : kind == 17 ? 2 : 0);
    EXPECT_EQ(chart_settings_kind(&s), kind);
  }
}

// A range of four columns: four names in columns, three for a scatter chart (its first column
// holds the x values); a scatter chart of one line keeps it; five rows in rows.
TEST(ChartKinds, DefaultSeriesNamesCountTheRangesLines) {
  sheet::area_ref range{};
  range.first = {0, 0, 1, 0, 0};
  range.second = {0, 4, 4, 0, 0};
  struct Case {
    uint32_t kind;
    bool rows;
    int32_t last_col;
    std::vector<std::u16string> names;
  } cases[] = {
      {2, false, 4, {u"Series 1", u"Series 2", u"Series 3", u"Series 4"}},
      {18, false, 4, {u"Series 1", u"Series 2", u"Series 3"}},
      {18, false, 1, {u"Series 1"}},
      {14, true, 4, {u"Series 1", u"Series 2", u"Series 3", u"Series 4", u"Series 5"}},
  };
  for (const Case& c : cases) {
    range.second.col = c.last_col;
    EXPECT_EQ(chart_kind_series_names(c.kind, range, c.rows), c.names) << c.kind << " " << c.rows;
  }
}

// The chart shown by a grid of the tests: its settings, index and legend as given.
class ChartTable : public ITable {
 public:
  void SetBook(void*) override {}
  void ResetView() override {}
  void ScrollToCell(uint32_t, uint32_t, uint32_t) override {}
  void VisibleCellCount(uint32_t* cols, uint32_t* rows) override { *cols = *rows = 10; }
  void SetGridFocus(int) override {}
  int IsChartShown() override { return shown; }
  uint32_t ChartIndex() override { return index; }
  uint32_t ChartSettings(sheet::chart_settings* s) override {
    *s = sheet::chart_settings{};
    s->type = 1;
    s->range = range;
    s->by_columns = 1;
    s->title = static_cast<WCHAR*>(std::calloc(8, sizeof(WCHAR)));
    std::memcpy(s->title, u"Old", sizeof u"Old");
    return 0;
  }
  uint32_t ChartLegendEntries(sheet::chart_legend_list* list) override {
    list->count = 2;
    list->names = static_cast<WCHAR**>(std::calloc(2, sizeof(WCHAR*)));
    list->colours = static_cast<uint8_t(*)[4]>(std::calloc(2, 4));
    for (int i = 0; i < 2; ++i) {
      list->names[i] = static_cast<WCHAR*>(std::calloc(2, sizeof(WCHAR)));
      list->names[i][0] = char16_t(u'a' + i);
      list->colours[i][1] = uint8_t(0x40 * (i + 1));
    }
    return 0;
  }
  int shown = 1;
  uint32_t index = 0xFFFFFFFF;
  sheet::area_ref range{};
};

class LegendRecorder : public IChartLegendDisplay {
 public:
  uint32_t Show(const sheet::chart_legend_list* entries) override {
    for (uint16_t i = 0; i < entries->count; ++i) shown += Narrow(entries->names[i]) + "=" + std::to_string(entries->colours[i][1]) + " ";
    return 0;
  }
  std::string shown;
};

// chart-data.xls: Sales A1:E5, a bold row of texts (Month and four regions) over four months.
class ChartCommands : public Commands {
 protected:
  void SetUp() override {
    Open(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/chart-data.xls");
    controller_set_error_display(c_, &errors_);
  }
  using Wizard = ScriptedDialog<ChartWizardSettings>;
  // The dialog's record is its own: what it holds at the end is freed with it.
  static void Free(Wizard* w) { sheet::chart_settings_free(&w->settings_.settings); }
};

TEST_F(ChartCommands, InsertChartPresetsTheSelectionAndLeavesTheHeaderRowOutOfTheSource) {
  Select(1, 0, 4, 4);
  // The record the dialog is handed is cleared first (the scripted dialog fills it with 0xA5).
  Wizard columns;
  controller_do_command(c_, kCommandInsertChart, &columns, 0);
  const sheet::chart_settings& seen = columns.seen_.settings;
  EXPECT_EQ(seen.range.first.sheet, reinterpret_cast<uintptr_t>(sheet::book_sheet_at(c_->workbook, 0)));
  EXPECT_EQ(seen.range.first.row, 0);
  EXPECT_EQ(seen.range.first.col, 1);
  EXPECT_EQ(seen.range.second.row, 4);
  EXPECT_EQ(seen.range.second.col, 4);
  EXPECT_EQ(seen.by_columns, 1u);
  EXPECT_EQ(seen.type, 1u);
  EXPECT_EQ(seen.name_count, 4);
  EXPECT_EQ(Narrow(seen.title), "Chart1");
  EXPECT_EQ(columns.seen_.no_change, 0);
  EXPECT_TRUE(errors_.codes.empty());
  // The header row is left out of the range; with series in columns the four names stay.
  EXPECT_EQ(columns.settings_.settings.range.first.row, 1);
  EXPECT_EQ(columns.settings_.settings.name_count, 4);
  Free(&columns);
  // Series in rows, from the table again (the new chart sheet is the active one): five rows,
  // the header's name dropped with it.
  controller_go_to_sheet(c_, u"Sales");
  Select(1, 0, 4, 4);
  Wizard rows([](ChartWizardSettings* w) {
    w->settings.by_columns = 0;
    sheet::chart_default_series_names(&w->settings);
  });
  controller_do_command(c_, kCommandInsertChart, &rows, 0);
  EXPECT_EQ(rows.settings_.settings.range.first.row, 1);
  EXPECT_EQ(rows.settings_.settings.name_count, 4);
  Free(&rows);
  // Cancelled: nothing more.
  Wizard cancelled(nullptr, 1);
  controller_do_command(c_, kCommandInsertChart, &cancelled, 0);
  Free(&cancelled);
  EXPECT_TRUE(errors_.codes.empty());
  std::vector<std::string> names = SheetNames();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(Count(Journal(), "insert_chart"), 2u) << Journal();
  EXPECT_EQ(sheet::sheet_type(sheet::book_active_sheet(c_->workbook)), 2u);
}

TEST_F(ChartCommands, EditChartAppliesTheWizardsSettingsToTheShownChartUnlessNothingMayChange) {
  ChartTable table;
  table.range.first = {reinterpret_cast<uintptr_t>(Sheet()), 1, 1, 0, 0};
  table.range.second = {reinterpret_cast<uintptr_t>(Sheet()), 4, 2, 0, 0};
  controller_set_grid(c_, &table);
  // First a chart sheet to edit.
  Select(1, 1, 2, 4);
  Wizard insert;
  controller_do_command(c_, kCommandInsertChart, &insert, 0);
  Free(&insert);
  ASSERT_TRUE(errors_.codes.empty());
  Wizard edit([](ChartWizardSettings* w) { chart_kind_apply(15, &w->settings); });
  controller_do_command(c_, kCommandEditChart, &edit, 0);
  EXPECT_EQ(Narrow(edit.seen_.settings.title), "Old");
  EXPECT_EQ(edit.seen_.no_change, 0);
  Free(&edit);
  EXPECT_TRUE(errors_.codes.empty());
  std::string journal = Journal();
  ASSERT_EQ(Count(journal, "edit_chart"), 1u) << journal;
  // Not shown: the legend command shows nothing; shown, the display gets the entries.
  LegendRecorder legend;
  controller_do_command(c_, kCommandShowChartLegend, nullptr, 0);
  controller_set_legend_display(c_, static_cast<IChartLegendDisplay*>(&legend));
  table.shown = 0;
  controller_do_command(c_, kCommandShowChartLegend, nullptr, 0);
  EXPECT_EQ(legend.shown, "");
  table.shown = 1;
  controller_do_command(c_, kCommandShowChartLegend, nullptr, 0);
  controller_set_legend_display(c_, nullptr);
  EXPECT_EQ(legend.shown, "a=64 b=128 ");
  controller_set_grid(c_, nullptr);
}

}  // namespace

namespace {

using namespace tallyset;

// data/calc-list.xls: formulas kept as stored at Costs!B1, Costs!B3 and Totals!C2 (none on
// Plain between them), so its calculation list is not empty.
class CalcListCommands : public Commands {
 protected:
  void SetUp() override {
    Open(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/calc-list.xls");
    controller_set_error_display(c_, &errors_);
  }
};

TEST_F(CalcListCommands, TheListNamesEachSheetBeforeItsCellsAndChartsAreRefusedOrLeftUnchanged) {
  std::string native = (std::filesystem::path(QRN_TALLYSET).parent_path() / "Penwick.exe.0409.mui").string();
  HMODULE module = LoadLibraryW(host::DevicePath(native).c_str());
  ASSERT_NE(module, nullptr) << native;
  std::vector<std::u16string> lines;
  ASSERT_TRUE(controller_calc_list_lines(c_, module, &lines));
  // What the cells have in common and that they keep the workbook from being edited, then the
  // cells sheet by sheet.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"These cells hold formulas this", u"program cannot calculate; they",
                                                u"show the values the file stored.", u"The workbook cannot be edited",
                                                u"while they remain.", u"Sheet: Costs", u"B1", u"B3", u"Sheet: Totals",
                                                u"C2"}));
  FreeLibrary(module);
  // Insert chart is refused before its dialog; edit chart runs it with nothing to apply.
  ScriptedDialog<ChartWizardSettings> insert;
  controller_do_command(c_, kCommandInsertChart, &insert, 0);
  EXPECT_EQ(insert.runs_, 0);
  EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{0x7371715}));
  ChartTable table;
  controller_set_grid(c_, &table);
  ScriptedDialog<ChartWizardSettings> edit([](ChartWizardSettings* w) { chart_kind_apply(0, &w->settings); });
  controller_do_command(c_, kCommandEditChart, &edit, 0);
  controller_set_grid(c_, nullptr);
  EXPECT_EQ(edit.runs_, 1);
  EXPECT_EQ(edit.seen_.no_change, 1);
  sheet::chart_settings_free(&edit.settings_.settings);
  EXPECT_EQ(Count(Journal(), "chart"), 0u) << Journal();
}

}  // namespace

// A protected sheet whose protection allows none of them refuses inserting and deleting rows and
// columns, formatting cells and sizing rows and columns with 0x737171A before any dialog runs,
// and nothing changes; hiding and unhiding answer 0x7371719 instead.
TEST_F(Commands, AProtectedSheetRefusesEachStructuralOrFormatCommandBeforeItsDialog) {
  ScriptedDialog<SheetSettings> protect([](SheetSettings* s) { s->protected_flag = 1; });
  controller_do_command(c_, kCommandSheetNameAndProtection, &protect, 0);
  ASSERT_TRUE(sheet::sheet_is_protected(Sheet()));
  Select(1, 2, 1, 2);
  const std::string journal = Journal();
  const struct {
    uint32_t command;
    uint32_t code;
  } cases[] = {
      {kCommandInsertRows, 0x737171A},   {kCommandInsertColumns, 0x737171A}, {kCommandDeleteRows, 0x737171A},
      {kCommandDeleteColumns, 0x737171A}, {kCommandCellFormat, 0x737171A},    {kCommandRowHeight, 0x737171A},
      {kCommandColumnWidth, 0x737171A},  {kCommandHideRow, 0x7371719},       {kCommandUnhideRows, 0x7371719},
      {kCommandHideColumn, 0x7371719},   {kCommandUnhideColumns, 0x7371719},
  };
  for (const auto& c : cases) {
    errors_.codes.clear();
    ScriptedDialog<CountSettings> counts;
    ScriptedDialog<CellFormatSettings> format([](CellFormatSettings* s) { s->changed = 1; });
    IDialogExecution* dialog = c.command == kCommandCellFormat ? static_cast<IDialogExecution*>(&format) : &counts;
    controller_do_command(c_, c.command, dialog, 0);
    EXPECT_EQ(errors_.codes, (std::vector<uint32_t>{c.code})) << c.command;
    EXPECT_EQ(counts.runs_ + format.runs_, 0) << c.command;
    EXPECT_EQ(controller_edit_state(c_), kStateNavigation) << c.command;
    EXPECT_EQ(Journal(), journal) << c.command;
  }
  EXPECT_EQ(Cell(1, 2), "4");
}
