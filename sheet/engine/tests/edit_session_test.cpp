#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

const char16_t kPath[] = u"/My Documents/book.xlsx";
const char16_t kXlsPath[] = u"/My Documents/small.xls";

DumpBook SmallBook() {
  DumpBook dump = PlainBook({"Sheet1", "Other"});
  dump.fills.push_back(DumpFill{17, "", ""});
  DumpSheet& s = dump.sheets[0];
  for (uint32_t r = 0; r < 6; ++r) {
    s.cells.push_back(NumberCell(0, r, double(6 - r)));
    if (r == 0) {
      DumpCell t;  // B1, in row-then-column order
      t.col = 1;
      t.value = DumpValue{'s', 0, "text"};
      s.cells.push_back(t);
    }
  }
  return dump;
}

std::string ValueText(const calc_value& v) {
  if (v.kind == kValueText) return "'" + U8(v.u.text);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", value_to_number(&v));
  return v.kind == kValueEmpty ? "" : buf;
}

// A chart sheet's chart: type, flags, titles, and each series' name, values area and values.
std::string ChartText(void* sheet) {
  chart c{};
  uint8_t loaded = 0;
  if (sheet_type(sheet) != 2 || sheet_load_chart(sheet, &c, &loaded, -1) != kOk || !loaded) return "";
  auto text = [](const wchar* t) { return t != nullptr ? U8(t) : std::string("-"); };
  std::string out = " chart " + std::to_string(c.type) + "/" + std::to_string(c.flags) + " " + text(c.title.text);
  for (uint32_t i = 0; i < c.axes.count; ++i)
    out += " axis " + text(static_cast<chart_axis*>(chunk_array_at(&c.axes, i))->title.text);
  for (uint32_t i = 0; i < c.series.count; ++i) {
    chart_series* s = static_cast<chart_series*>(chunk_array_at(&c.series, i));
    out += " series " + text(s->name) + " ";
    if (s->present[kChartValues]) {
      wchar* f = nullptr;
      if (formula_to_text(sheet, 0, 0, &s->formulas[kChartValues], &f, nullptr) == kOk) out += U8(f);
      std::free(f);
    }
    if (chart_value_list* l = chart_series_find_values(s, kChartValues))
      for (uint32_t k = 0; k < l->values.count; ++k)
        out += (k ? "," : " ") + ValueText(*static_cast<calc_value*>(chunk_array_at(&l->values, k)));
  }
  chart_free_contents(&c);
  return out;
}

// The cells that the edits touch, as text: edit text, number format and XF of each existing
// cell of A1:F12 on every sheet, hidden rows, protection and the charts of chart sheets.
std::string Snapshot(void* book) {
  std::string out;
  for (uint32_t i = 0; i < book_sheet_count(book); ++i) {
    void* sheet = book_sheet_at(book, i);
    out += "[" + U8(sheet_name(sheet)) + (sheet_is_protected(sheet) ? " protected" : "") + "]" + ChartText(sheet);
    for (uint32_t row = 0; row < 12; ++row) {
      if (sheet_row_hidden(sheet, row)) out += " hidden" + std::to_string(row);
      for (uint32_t col = 0; col < 6; ++col) {
        cell_info info{};
        info.flags = kInfoHandle | kInfoNumberFormat | kInfoFormat;
        if (sheet_get_cell_info(sheet, col, row, &info, nullptr) != kOk || !(info.flags & kInfoCellExists) ||
            info.cell == nullptr) {
          cell_handle_release(&info.cell);
          continue;
        }
        value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, nullptr, 0, nullptr};
        operand_edit_text(&req);
        // An empty cell of the default format is no cell to the user (undo leaves such cells).
        if ((req.text == nullptr || req.text[0] == 0) && info.xf == 0 &&
            (info.numfmt_text == nullptr || wstr_cmp(info.numfmt_text, u"General") == 0)) {
          std::free(req.text);
          cell_handle_release(&info.cell);
          continue;
        }
        out += " " + std::string(1, char('A' + col)) + std::to_string(row + 1) + "=" +
               (req.text != nullptr ? U8(req.text) : "") + "|" +
               (info.numfmt_text != nullptr ? U8(info.numfmt_text) : "") + "|" + std::to_string(info.xf);
        std::free(req.text);
        cell_handle_release(&info.cell);
      }
    }
    out += "\n";
  }
  return out;
}

// A session over a folder's journal file and the small book.
struct Session {
  EditHost host;
  edit_session* s = nullptr;
  explicit Session(const std::string& folder, const char16_t* stamp = u"stamp 1", const DumpBook& book = SmallBook())
      : host(folder) {
    host.documents().Add(kPath, book);
    Open(kPath, stamp);
  }
  // A session over an .xls file (opened into the .xls model).
  Session(const std::string& folder, const std::string& xls) : host(folder) {
    host.documents().AddFile(kXlsPath, xls);
    Open(kXlsPath, u"stamp 1");
  }
  void Open(const char16_t* path, const char16_t* stamp) {
    host_callbacks cb = host.Callbacks();
    EXPECT_EQ(journal_session_open(&cb, &s), kOk);
    open_rc = cmd_open_file(s, path, stamp);
  }
  ~Session() {
    if (s != nullptr) {
      if (s->workbook != nullptr) book_free(s->workbook);
      journal_session_close(s);
    }
  }
  void* Sheet(uint32_t i = 0) { return book_sheet_at(s->workbook, i); }
  void Select(uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2, uint32_t sheet = 0) {
    book_set_active_sheet(s->workbook, Sheet(sheet));
    sheet_set_selection(Sheet(sheet), c1, r1, c2, r2);
  }
  code_t Edit(uint32_t col, uint32_t row, const char16_t* text, uint32_t sheet = 0) {
    Select(col, row, col, row, sheet);
    parse_report report{};
    code_t rc = cmd_edit_cell(s, text, wstr_len(text), &report);
    last_report = report;
    return rc;
  }
  std::string State() { return Snapshot(s->workbook); }
  std::string Cell(uint32_t col, uint32_t row, uint32_t sheet = 0) {
    std::string all = Snapshot(s->workbook);
    std::string key = " " + std::string(1, char('A' + col)) + std::to_string(row + 1) + "=";
    size_t start = 0;
    for (uint32_t i = 0; i < sheet; ++i) start = all.find('\n', start) + 1;
    size_t end = all.find('\n', start);
    size_t at = all.find(key, start);
    if (at == std::string::npos || at > end) return "<none>";
    at += key.size();
    return all.substr(at, all.find('|', at) - at);
  }
  code_t open_rc = 0;
  parse_report last_report{};
};

std::string ReadFile(const std::string& path);

std::string ReadJournalText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string t;
  for (size_t i = 0; i + 1 < b.size(); i += 2) t += char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
  return U8(t.c_str());
}

class EditSession : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(EditSession, EditUndoRedo) {
  Session a(dir_.path());
  ASSERT_EQ(a.open_rc, kOk);
  EXPECT_TRUE(journal_nothing_to_undo(a.s));
  EXPECT_TRUE(journal_nothing_to_redo(a.s));
  EXPECT_FALSE(journal_has_changes(a.s));
  std::string before = a.State();
  ASSERT_EQ(a.Edit(2, 0, u"=A1+A2"), kOk);
  EXPECT_EQ(a.Cell(2, 0), "=A1+A2");
  ASSERT_EQ(a.Edit(3, 3, u"he said \"hi\"\nthen left"), kOk);
  EXPECT_TRUE(journal_has_changes(a.s));
  EXPECT_FALSE(journal_nothing_to_undo(a.s));
  std::string after = a.State();
  ASSERT_EQ(cmd_undo(a.s), kOk);
  EXPECT_EQ(a.Cell(3, 3), "<none>");  // undo of a new cell leaves it empty
  ASSERT_EQ(cmd_undo(a.s), kOk);
  EXPECT_EQ(a.Cell(2, 0), "<none>");
  EXPECT_EQ(cmd_undo(a.s), 0x0737171Bu);
  EXPECT_FALSE(journal_nothing_to_redo(a.s));
  ASSERT_EQ(cmd_redo(a.s), kOk);
  ASSERT_EQ(cmd_redo(a.s), kOk);
  EXPECT_EQ(a.State(), after);
  EXPECT_EQ(cmd_redo(a.s), 0x0737171Du);
  EXPECT_TRUE(journal_nothing_to_redo(a.s));
  (void)before;
}

TEST_F(EditSession, ParseFailureWritesNothing) {
  Session a(dir_.path());
  uint32_t end = journal_end(a.s->j);
  EXPECT_EQ(a.Edit(0, 0, u"=SUM(A1"), kOk);
  EXPECT_NE(a.last_report.kind, 0u);
  EXPECT_EQ(journal_end(a.s->j), end);
  EXPECT_EQ(a.Cell(0, 0), "6");
}

TEST_F(EditSession, MarksCountWithTheirEdit) {
  Session a(dir_.path());
  a.Select(0, 0, 0, 1);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  EXPECT_FALSE(journal_has_changes(a.s));  // a copy alone is no change
  EXPECT_TRUE(journal_nothing_to_undo(a.s));
  EXPECT_EQ(cmd_undo(a.s), 0x0737171Bu);
  ASSERT_EQ(a.Edit(4, 4, u"5"), kOk);
  a.Select(0, 0, 0, 0);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  // Undo right after a copy takes the copy mark together with the edit: the count is 2.
  ASSERT_EQ(cmd_undo(a.s), kOk);
  std::u16string text;
  {
    std::ifstream in(a.host.JournalPath(), std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 1 < b.size(); i += 2) text += char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8);
  }
  EXPECT_NE(text.find(u"\nundo 2\n"), std::u16string::npos);
  EXPECT_TRUE(journal_no_paste_source(a.s));
  a.Select(0, 0, 0, 0);
  ASSERT_EQ(cmd_cut(a.s), kOk);
  EXPECT_TRUE(journal_has_changes(a.s));  // a cut counts
}

TEST_F(EditSession, PasteTilesAndMovesReferences) {
  Session a(dir_.path());
  EXPECT_EQ(cmd_paste(a.s), 0x07371712u);
  // A copy of A1:A2 pasted over C1:E6 (3 x 3 copies of the block).
  a.Select(0, 0, 0, 1);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  a.Select(2, 0, 4, 5);
  ASSERT_EQ(cmd_paste(a.s), kOk);
  EXPECT_EQ(a.Cell(4, 5), "5");
  EXPECT_EQ(a.Cell(2, 2), "6");
  // A1:B1 pasted with C8:F8 selected fills it (two copies); with C9:E9 selected only C9:D9.
  a.Select(0, 0, 1, 0);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  a.Select(2, 7, 5, 7);
  ASSERT_EQ(cmd_paste(a.s), kOk);
  EXPECT_EQ(a.Cell(5, 7), "text");
  a.Select(0, 0, 1, 0);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  a.Select(2, 8, 4, 8);
  ASSERT_EQ(cmd_paste(a.s), kOk);
  EXPECT_EQ(a.Cell(3, 8), "text");
  EXPECT_EQ(a.Cell(4, 8), "<none>");
  // A copied formula's relative references move with it.
  ASSERT_EQ(a.Edit(1, 2, u"=A1*2"), kOk);
  a.Select(1, 2, 1, 2);
  ASSERT_EQ(cmd_copy(a.s), kOk);
  a.Select(1, 4, 1, 4);
  ASSERT_EQ(cmd_paste(a.s), kOk);
  EXPECT_EQ(a.Cell(1, 4), "=A3*2");
  // A cut of A1:A2 pasted at F1: a formula elsewhere follows it.
  ASSERT_EQ(a.Edit(3, 9, u"=SUM(A1:A2)"), kOk);
  a.Select(0, 0, 0, 1);
  ASSERT_EQ(cmd_cut(a.s), kOk);
  a.Select(5, 0, 5, 0);
  ASSERT_EQ(cmd_paste(a.s), kOk);
  EXPECT_EQ(a.Cell(5, 0), "6");
  EXPECT_EQ(a.Cell(0, 0), "<none>");
  EXPECT_EQ(a.Cell(3, 9), "=SUM(F1:F2)");
  std::string pasted = a.State();
  ASSERT_EQ(cmd_undo(a.s), kOk);
  EXPECT_EQ(a.Cell(0, 0), "6");
  EXPECT_EQ(a.Cell(5, 0), "<none>");
  EXPECT_EQ(a.Cell(3, 9), "=SUM(A1:A2)");
  ASSERT_EQ(cmd_redo(a.s), kOk);
  EXPECT_EQ(a.State(), pasted);
}

TEST_F(EditSession, FormatsHideProtectionAndSort) {
  Session a(dir_.path());
  std::string start = a.State();
  a.Select(0, 0, 1, 2);
  journal_format_change f{};
  f.number_format = const_cast<wchar*>(u"0.00%");
  f.bold = 1;
  ASSERT_EQ(cmd_format_cells(a.s, &f), kOk);
  std::string formatted = a.State();
  EXPECT_NE(formatted.find("A1=600%|0.00%"), std::string::npos) << formatted;
  ASSERT_EQ(cmd_hide_unhide(a.s, 3, 4, -1, -1, 1), kOk);
  EXPECT_TRUE(sheet_row_hidden(a.Sheet(), 4));
  ASSERT_EQ(cmd_protection(a.s, 1), kOk);
  EXPECT_TRUE(sheet_is_protected(a.Sheet()));
  ASSERT_EQ(cmd_protection(a.s, 0), kOk);
  sort_request r{0, 0, 5, 1, 0, 0, 1, -1, 1, -1, 1};
  ASSERT_EQ(cmd_sort(a.s, &r), kOk);
  std::string sorted = a.State();
  EXPECT_EQ(a.Cell(0, 0), "1") << sorted;  // the smallest of the visible rows, its format with it
  EXPECT_EQ(a.Cell(0, 3), "3");                // hidden rows stay
  for (int i = 0; i < 5; ++i) ASSERT_EQ(cmd_undo(a.s), kOk) << i;
  EXPECT_EQ(a.State(), start);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(cmd_redo(a.s), kOk) << i;
  EXPECT_EQ(a.State(), sorted);
}

// What is typed into a date-formatted cell that is no date (a fraction, a negative fraction, a
// text) is stored as typed, in both models; a date still becomes its serial.
TEST_F(EditSession, EntriesThatAreNoDatesKeepTheirValueInADateFormattedCell) {
  const std::string xls = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  for (bool package : {true, false}) {
    SCOPED_TRACE(package ? "package" : "xls");
    TempDir dir;
    auto a = package ? std::make_unique<Session>(dir.path()) : std::make_unique<Session>(dir.path(), xls);
    a->Select(2, 0, 2, 0);
    journal_format_change f{};
    f.number_format = const_cast<wchar*>(u"m/d/yyyy");
    ASSERT_EQ(cmd_format_cells(a->s, &f), kOk);
    struct Case {
      const char16_t* typed;
      std::string value;
    } cases[] = {{u"12.5", "12.5"}, {u"0.5", "0.5"}, {u"-0.25", "-0.25"}, {u"hello", "'hello"}, {u"1/2/2008", "39449"}};
    for (const Case& c : cases) {
      SCOPED_TRACE(U8(c.typed));
      ASSERT_EQ(a->Edit(2, 0, c.typed), kOk);
      cell_handle h = nullptr;
      ASSERT_EQ(sheet_get_cell(a->Sheet(), 2, 0, &h), kOk);
      ASSERT_NE(h, nullptr);
      const calc_value* v = operand_value(&h->content);
      EXPECT_EQ(v != nullptr ? ValueText(*v) : "(none)", c.value);
      cell_handle_release(&h);
    }
  }
}

// Sorting moves values and formats but leaves borders where they were: a cell moving into a
// bordered position takes its borders, one moving where no cell was loses its own, and a
// bordered position that nothing moves into keeps an empty bordered cell.
TEST_F(EditSession, SortLeavesBordersWithThePositions) {
  DumpBook book = SmallBook();
  DumpXf bordered;
  bordered.border = 1;
  book.xfs.push_back(bordered);  // format 1
  DumpCell a = NumberCell(0, 0, 5), c = NumberCell(0, 2, 1);
  a.xf = c.xf = 1;
  book.sheets[0].cells = {a, c};
  Session s(dir_.path(), u"stamp 1", book);
  ASSERT_EQ(s.open_rc, kOk);
  auto border = [&](uint32_t row) -> int64_t {
    cell_info info{};
    info.flags = kInfoHandle;
    if (sheet_get_cell_info(s.Sheet(), 0, row, &info, nullptr) != kOk || info.cell == nullptr) return -1;
    cell_handle_release(&info.cell);
    xf_entry xf{};
    shrec_cell_xf(static_cast<sheet_rec*>(s.Sheet()), 0, row, &xf);
    return xf.border;
  };
  s.Select(0, 0, 0, 2);
  sort_request r{0, 0, 2, 0, 0, 0, 1, -1, 1, -1, 1};
  ASSERT_EQ(cmd_sort(s.s, &r), kOk);
  EXPECT_EQ(s.Cell(0, 0), "1");
  EXPECT_EQ(border(0), 1);
  EXPECT_EQ(s.Cell(0, 1), "5");
  EXPECT_EQ(border(1), 0);  // no cell was there: the moving cell's border goes
  EXPECT_EQ(s.Cell(0, 2), "");
  EXPECT_EQ(border(2), 1);  // nothing moved in: an empty bordered cell stays
  ASSERT_EQ(cmd_undo(s.s), kOk);
  EXPECT_EQ(s.Cell(0, 0), "5");
  EXPECT_EQ(border(0), 1);
  EXPECT_LE(border(1), 0);  // no cell, or an empty one of the default format
  EXPECT_NE(s.Cell(0, 1), "5");
  EXPECT_EQ(s.Cell(0, 2), "1");
  EXPECT_EQ(border(2), 1);
}

// A freeze record sets the split and the lower pane's first row (column), clears the window's
// first row (column) and sets the frozen flag; taken back to -1 it unfreezes once neither axis
// is split.
TEST_F(EditSession, FreezeRecordsApplyAndTakeBack) {
  Session a(dir_.path());
  std::u16string name(sheet_name(a.Sheet()));
  journal_record rows{};
  rows.kind = kJournalFreeze;
  rows.u.span = {name.data(), 1, -1, 3};
  journal_record cols = rows;
  cols.u.span = {name.data(), 0, -1, 2};
  uint16_t pane[5];
  uint8_t window[20];
  ASSERT_EQ(journal_apply_record(a.s, &rows, nullptr, nullptr), kOk);
  ASSERT_EQ(journal_apply_record(a.s, &cols, nullptr, nullptr), kOk);
  sheet_get_pane(a.Sheet(), pane);
  sheet_get_window_settings(a.Sheet(), window);
  EXPECT_EQ(pane[0], 2);
  EXPECT_EQ(pane[1], 3);
  EXPECT_EQ(pane[2], 3);
  EXPECT_EQ(pane[3], 2);
  EXPECT_EQ(window[0] & 0x08, 0x08);
  EXPECT_EQ(sheet_panes_frozen(a.Sheet()), 1);
  ASSERT_EQ(journal_undo_record(a.s, &rows), kOk);
  sheet_get_pane(a.Sheet(), pane);
  EXPECT_EQ(pane[1], 0);
  EXPECT_EQ(pane[2], 0);
  EXPECT_EQ(sheet_panes_frozen(a.Sheet()), 1);  // the columns stay frozen
  ASSERT_EQ(journal_undo_record(a.s, &cols), kOk);
  EXPECT_EQ(sheet_panes_frozen(a.Sheet()), 0);
  sheet_get_window_settings(a.Sheet(), window);
  EXPECT_EQ(window[0] & 0x08, 0);
}

TEST_F(EditSession, ReopeningReplaysAndAStampStartsAfresh) {
  std::string state;
  {
    Session a(dir_.path());
    ASSERT_EQ(a.Edit(2, 2, u"=A1&\"x\""), kOk);
    ASSERT_EQ(a.Edit(3, 3, u"12"), kOk);
    ASSERT_EQ(cmd_undo(a.s), kOk);
    a.Select(1, 0, 1, 0);
    ASSERT_EQ(cmd_clear_cells(a.s), kOk);
    state = a.State();
  }
  {
    Session b(dir_.path());
    ASSERT_EQ(b.open_rc, kOk);
    EXPECT_EQ(b.State(), state);
    ASSERT_EQ(cmd_undo(b.s), kOk);  // the clear
    EXPECT_EQ(b.Cell(1, 0), "text") << ReadJournalText(b.host.JournalPath()) << b.State();
    ASSERT_EQ(cmd_undo(b.s), kOk);  // the first edit (the second was undone before)
    EXPECT_EQ(b.Cell(2, 2), "<none>");
  }
  Session c(dir_.path(), u"stamp 2");
  ASSERT_EQ(c.open_rc, kOk);
  EXPECT_EQ(c.Cell(1, 0), "text");
  EXPECT_EQ(c.Cell(2, 2), "<none>");
  EXPECT_TRUE(journal_nothing_to_undo(c.s));
}

// A damaged line ends the replay with 0x073700FF; what came before it stays, and the journal
// ends where the workbook stands.
TEST_F(EditSession, DamagedLineEndsTheReplayKeepingWhatCameBefore) {
  std::string two;
  {
    Session a(dir_.path());
    ASSERT_EQ(a.Edit(3, 0, u"1"), kOk);
    ASSERT_EQ(a.Edit(3, 1, u"2"), kOk);
    two = a.State();
    ASSERT_EQ(a.Edit(3, 2, u"3"), kOk);
    ASSERT_EQ(a.Edit(3, 3, u"4"), kOk);
  }
  const char* damages[] = {"\r", "\"open", "99999999999"};
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    TempDir copy;
    std::string bytes = ReadFile(dir_.File("Tallyset_journal"));
    // The third edit's line: its new text "3" becomes the damage.
    std::string third;
    for (char c : std::string("to \"3\"")) third += std::string(1, c) + std::string(1, '\0');
    size_t at = bytes.find(third);
    ASSERT_NE(at, std::string::npos);
    std::string bad;
    for (char c : std::string("to ") + damage) bad += std::string(1, c) + std::string(1, '\0');
    bytes.replace(at, third.size(), bad);
    std::ofstream(copy.File("Tallyset_journal"), std::ios::binary) << bytes;
    Session b(copy.path());
    EXPECT_EQ(b.open_rc, kErrUnknown);
    EXPECT_EQ(b.State(), two);
    EXPECT_EQ(b.s->current, journal_end(b.s->j));
    ASSERT_EQ(b.Edit(4, 4, u"5"), kOk);  // the journal goes on from there
  }
}

// An edit that fails part of the way leaves the workbook as its journal says.
TEST_F(EditSession, FailingPartWayLeavesTheJournalledState) {
  Session a(dir_.path());
  ASSERT_EQ(a.Edit(2, 0, u"7"), kOk);
  // Unlock B1..B3 only, then protect: clearing A1:B3 meets a locked cell part of the way.
  a.Select(1, 0, 1, 2);
  journal_format_change f{};
  f.unlocked = 1;
  ASSERT_EQ(cmd_format_cells(a.s, &f), kOk);
  ASSERT_EQ(cmd_protection(a.s, 1), kOk);
  std::string before = a.State();
  uint32_t end = journal_end(a.s->j);
  a.Select(1, 0, 2, 2);
  EXPECT_NE(cmd_clear_cells(a.s), kOk);
  EXPECT_EQ(journal_end(a.s->j), end);
  EXPECT_EQ(a.State(), before);
}

// Chart sheets: inserted and edited through the journal, refused without a trace, not undone,
// and back after reopening.
TEST_F(EditSession, ChartsAreJournalledAndReplayed) {
  std::string after;
  {
    Session a(dir_.path());
    ASSERT_EQ(a.open_rc, kOk);
    const wchar* names[] = {u"Nord \"N\"", u"it's\\"};
    ASSERT_EQ(cmd_insert_chart(a.s, 3, a.Sheet(), 0, 0, 5, 1, u"Totals", u"Row", u"Amount", 0, names, 2, nullptr),
              kOk);
    ASSERT_EQ(book_sheet_count(a.s->workbook), 3u);
    void* made = a.Sheet(2);
    EXPECT_EQ(book_active_sheet(a.s->workbook), made);
    EXPECT_EQ(U8(sheet_name(made)), "Totals");
    EXPECT_EQ(ChartText(made),
              " chart 1/4 Totals axis Row axis Amount series Nord \"N\" ='Sheet1'!$A$1:$A$6 6,5,4,3,2,1"
              " series it's\\ ='Sheet1'!$B$1:$B$6 'text,,,,,");
    std::string journal = ReadJournalText(dir_.File("Tallyset_journal"));
    EXPECT_NE(journal.find("insert_chart type 3 sheet \"Sheet1\" range \"A1:B6\" chart_title \"Totals\" "
                           "x_axis_title \"Row\" y_axis_title \"Amount\" series_direction_is_row 0 "
                           "series_titles (\"Nord \\\"N\\\"\",\"it's\\\\\")\n"),
              std::string::npos)
        << journal;
    // The chart sheet's own chart edited: a line chart of the first column's rows 1 to 3 (its
    // values are read again when it is drawn).
    const wchar* one[] = {u"only"};
    ASSERT_EQ(cmd_edit_chart(a.s, 14, -1, a.Sheet(), 0, 0, 2, 0, u"", u"", u"", 0, one, 1), kOk);
    EXPECT_EQ(ChartText(made), " chart 3/0 - axis - axis - series only ='Sheet1'!$A$1:$A$3");
    EXPECT_NE(ReadJournalText(dir_.File("Tallyset_journal"))
                  .find("edit_chart sheet_holder \"Totals\" chart_idx -1 type 14 sheet \"Sheet1\" range \"A1:A3\""),
              std::string::npos);
    // Refused, nothing written: a range past the packed limits, no sheet, a stock chart of too
    // few series, an edit on a worksheet without charts; and chart steps cannot be undone.
    uint32_t end = journal_end(a.s->j);
    std::string before = a.State();
    EXPECT_EQ(cmd_insert_chart(a.s, 2, a.Sheet(), 0, 0, 70000, 1, u"", u"", u"", 0, names, 2, nullptr), 0x0737173Bu);
    EXPECT_EQ(cmd_insert_chart(a.s, 2, a.Sheet(), 0, 0, 5, 300, u"", u"", u"", 0, names, 2, nullptr), 0x0737173Bu);
    EXPECT_EQ(cmd_insert_chart(a.s, 2, nullptr, 0, 0, 5, 1, u"", u"", u"", 0, names, 2, nullptr), kErrUnknown);
    EXPECT_EQ(cmd_insert_chart(a.s, 17, a.Sheet(), 0, 0, 5, 1, u"", u"", u"", 0, names, 2, nullptr), kErrUnknown);
    book_set_active_sheet(a.s->workbook, a.Sheet(1));
    EXPECT_EQ(cmd_edit_chart(a.s, 2, 0, a.Sheet(), 0, 0, 5, 0, u"", u"", u"", 0, one, 1), kErrUnknown);
    EXPECT_EQ(cmd_undo(a.s), 0x0737171Cu);
    EXPECT_EQ(journal_end(a.s->j), end);
    EXPECT_EQ(a.State(), before);
    EXPECT_EQ(journal_has_changes(a.s), 1);
    EXPECT_EQ(journal_nothing_to_undo(a.s), 0);
    // A cell edit after the chart: undo takes it back, the chart stays.
    ASSERT_EQ(a.Edit(0, 0, u"60"), kOk);
    ASSERT_EQ(cmd_undo(a.s), kOk);
    EXPECT_EQ(a.State(), before);
    ASSERT_EQ(cmd_redo(a.s), kOk);
    after = a.State();
  }
  Session b(dir_.path());
  ASSERT_EQ(b.open_rc, kOk);
  EXPECT_EQ(b.State(), after);
}

// ---- killed in the middle of edits

// A deterministic script of edits from a seed; step i of the script on a session.
// With structural set, also row and column inserts and deletes and font changes that refit rows.
// The command's result is returned.
code_t Step(Session& a, uint32_t seed, int i, bool structural = false) {
  std::mt19937 rng(seed * 7919u + uint32_t(i));
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  uint32_t col = pick(5), row = pick(10);
  switch (pick(structural ? 21 : 16)) {
    case 0:
    case 1:
    case 2: {
      static const char16_t* const kTexts[] = {u"42", u"-3.5", u"it's \"q\"", u"=A1+B2", u"=SUM(A1:A6)",
                                               u"TRUE", u"12%", u"back\\slash", u"=C1&\"-\""};
      return a.Edit(col, row, kTexts[pick(9)]);
    }
    case 3:
      a.Select(col, row, col + pick(2), row + pick(3));
      return cmd_clear_cells(a.s);
    case 4:
      a.Select(col, row, col, row + pick(2));
      return cmd_copy(a.s);
    case 5:
      a.Select(col, row, col, row + pick(2));
      return cmd_cut(a.s);
    case 6:
      a.Select(col, row, col, row);
      return cmd_paste(a.s);
    case 7: {
      a.Select(col, row, col + 1, row + 1);
      journal_format_change f{};
      f.number_format = const_cast<wchar*>(pick(2) ? u"0.00" : u"#,##0");
      f.bold = uint8_t(pick(2));
      return cmd_format_cells(a.s, &f);
    }
    case 8: {
      book_set_active_sheet(a.s->workbook, a.Sheet());
      sort_request r{0, 0, 9, 3, 0, uint16_t(pick(3)), uint16_t(pick(2)), -1, 1, -1, 1};
      return cmd_sort(a.s, &r);
    }
    case 9:
      book_set_active_sheet(a.s->workbook, a.Sheet());
      return cmd_hide_unhide(a.s, int32_t(row), int32_t(row), -1, -1, int(pick(2)));
    case 10:
      book_set_active_sheet(a.s->workbook, a.Sheet(pick(2)));
      return cmd_protection(a.s, 0);
    case 11:
    case 12:
      return cmd_undo(a.s);
    case 14: {
      // A chart of rows or columns of the first sheet; some kinds need more series than given.
      static const int32_t kKinds[] = {0, 2, 9, 14, 16, 18};
      static const char16_t* const kTitles[] = {u"", u"Q1 \"net\"", u"it's", u"a\\b"};
      const wchar* names[] = {u"one", u"t\"w'o", u""};
      return cmd_insert_chart(a.s, kKinds[pick(6)], a.Sheet(), int32_t(row), 0, int32_t(row + 1 + pick(4)),
                              int32_t(pick(3)), kTitles[pick(4)], u"x", u"", uint8_t(pick(2)), names,
                              uint16_t(1 + pick(3)), nullptr);
    }
    case 15: {
      void* last = a.Sheet(book_sheet_count(a.s->workbook) - 1);
      if (sheet_type(last) != 2) return kOk;
      book_set_active_sheet(a.s->workbook, last);
      const wchar* names[] = {u"e1", u"e2"};
      return cmd_edit_chart(a.s, int32_t(1 + pick(15)), -1, a.Sheet(), 0, int32_t(pick(2)), int32_t(2 + pick(5)), 2,
                            u"edited", u"", u"y", uint8_t(pick(2)), names, uint16_t(1 + pick(2)));
    }
    case 13:
      return cmd_redo(a.s);
    case 16:
      return cmd_insert_cells(a.s, a.Sheet(), int32_t(row), -1, int32_t(1 + pick(2)));
    case 17:
      return cmd_delete_cells(a.s, a.Sheet(), int32_t(row), -1, 1);
    case 18:
      return cmd_insert_cells(a.s, a.Sheet(), -1, int32_t(col), 1);
    case 19:
      return cmd_delete_cells(a.s, a.Sheet(), -1, int32_t(col), 1);
    default: {
      a.Select(col, row, col + 1, row);
      journal_format_change f{};
      f.font_size = pick(2) ? 320 : 200;
      f.italic = uint8_t(pick(2));
      f.cell_color_present = 1;
      const uint8_t cyan[4] = {0xFF, 0, 0xFF, 0xFF}, red[4] = {0xFF, 0xFF, 0, 0};
      std::memcpy(f.cell_color, pick(2) ? cyan : red, 4);
      return cmd_format_cells(a.s, &f);
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Complete lines of a journal's bytes (a line ends with its line feed, U+000A).
uint32_t CompleteLines(const std::string& bytes, size_t* last_start = nullptr) {
  uint32_t n = 0;
  size_t start = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (bytes[i] == '\n' && bytes[i + 1] == 0) {
      ++n;
      if (last_start != nullptr && i + 2 < bytes.size()) *last_start = i + 2;
      start = i + 2;
    }
  (void)start;
  return n;
}

// Children run the scripted edits on sessions that `make` opens over a folder and are killed
// at random moments; a new session replays their journal and equals a reference run stopped
// after as many complete lines, also with the journal cut inside its last line.
// With `charts`, the killed journals must hold chart inserts and edits.
template <typename Make>
void KilledAtRandomMoments(int runs, uint32_t seed_base, bool structural, bool charts, Make make) {
  std::mt19937 rng(20261219 + seed_base);
  int checked_cuts = 0, chart_inserts = 0, chart_edits = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    uint32_t seed = seed_base + uint32_t(run + 1);
    TempDir killed;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The session's temporary files go where the parent cleans up after the kill.
      setenv("TMPDIR", killed.path().c_str(), 1);
      std::unique_ptr<Session> a = make(killed.path());
      for (int i = 0; i < 300; ++i) Step(*a, seed, i, structural);
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + rng() % 60));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string bytes = ReadFile(killed.File("Tallyset_journal"));
    size_t last_start = 0;
    uint32_t lines = CompleteLines(bytes, &last_start);
    if (lines == 0) continue;  // killed before the first line
    std::string text = ReadJournalText(killed.File("Tallyset_journal"));
    for (size_t p = 0; (p = text.find("\ninsert_chart ", p)) != std::string::npos; ++p) ++chart_inserts;
    for (size_t p = 0; (p = text.find("\nedit_chart ", p)) != std::string::npos; ++p) ++chart_edits;
    // The reference: the same script in this process, stopped once its journal holds as many
    // complete lines; its state one line earlier too.
    TempDir ref_dir;
    std::unique_ptr<Session> ref = make(ref_dir.path());
    std::string ref_state = ref->State(), ref_before = ref_state;
    int i = 0;
    auto ref_lines = [&] { return CompleteLines(ReadFile(ref_dir.File("Tallyset_journal"))); };
    while (ref_lines() < lines && i < 300) {
      ref_before = ref->State();
      Step(*ref, seed, i++, structural);
    }
    ASSERT_EQ(ref_lines(), lines);
    ref_state = ref->State();
    {
      std::unique_ptr<Session> again = make(killed.path());
      EXPECT_EQ(again->open_rc, kOk);
      ASSERT_EQ(again->State(), ref_state) << "after " << lines << " lines";
      // Undo and redo go on as in the reference.
      code_t u1 = cmd_undo(again->s), u2 = cmd_undo(ref->s);
      EXPECT_EQ(u1, u2);
      EXPECT_EQ(again->State(), ref->State());
      code_t r1 = cmd_redo(again->s), r2 = cmd_redo(ref->s);
      EXPECT_EQ(r1, r2);
      EXPECT_EQ(again->State(), ref->State());
    }
    // The journal cut inside its last line replays to the state before that line.
    if (checked_cuts < 400 && lines >= 2 && lines < 80) {
      size_t end = bytes.size();
      size_t line_end = end;
      while (line_end >= 2 && !(bytes[line_end - 2] == '\n' && bytes[line_end - 1] == 0)) line_end -= 2;
      size_t line_start = line_end - 2;
      while (line_start >= 2 && !(bytes[line_start - 2] == '\n' && bytes[line_start - 1] == 0)) line_start -= 2;
      for (size_t cut = line_start; cut + 1 < line_end; ++cut) {
        TempDir part;
        std::ofstream(part.File("Tallyset_journal"), std::ios::binary) << bytes.substr(0, cut);
        std::unique_ptr<Session> s = make(part.path());
        ASSERT_EQ(s->State(), ref_before) << "cut at byte " << cut;
        ++checked_cuts;
      }
    }
  }
  EXPECT_GT(checked_cuts, 0);
  if (charts) {
    EXPECT_GT(chart_inserts, 0);
    EXPECT_GT(chart_edits, 0);
  }
}

TEST_F(EditSession, KilledAtRandomMomentsReplaysToTheLastCompleteLine) {
  KilledAtRandomMoments(24, 0, false, true, [](const std::string& folder) { return std::make_unique<Session>(folder); });
}

// The same over an .xls workbook, with formats that refit rows and row and column inserts and
// deletes among the edits.
TEST_F(EditSession, XlsKilledAtRandomMomentsReplaysToTheLastCompleteLine) {
  const std::string xls = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  KilledAtRandomMoments(20, 1000, true, false, [&](const std::string& folder) {
    auto s = std::make_unique<Session>(folder, xls);
    EXPECT_FALSE(book_is_package_model(s->s->workbook));
    return s;
  });
}

// ---- a full volume

// A folder whose volume fills up: a tmpfs of its own mounted over a temporary folder when the
// test runs as root, filled by a filler file and given room back by shortening it. Elsewhere
// the folder is an ordinary one and the journal's writes are refused through its port instead.
class SmallVolume {
 public:
  SmallVolume() {
    mounted_ = geteuid() == 0 && mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
  }
  ~SmallVolume() {
    if (filler_ >= 0) close(filler_);
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  // The filler grows until the volume refuses a byte (pages of other files keep their slack).
  void Fill() {
    if (!mounted_) return;
    if (filler_ < 0) filler_ = open(dir_.File("filler").c_str(), O_CREAT | O_RDWR, 0600);
    static const char block[4096] = {};
    for (size_t n = sizeof block; n > 0; n /= 2)
      while (pwrite(filler_, block, n, off_t(filled_)) == ssize_t(n)) filled_ += n;
  }
  void Free(size_t bytes) {
    if (!mounted_) return;
    filled_ = filled_ > bytes ? filled_ - bytes : 0;
    EXPECT_EQ(ftruncate(filler_, off_t(filled_)), 0);
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  int filler_ = -1;
  size_t filled_ = 0;
};

constexpr code_t kDiskFull = 0x70;  // ERROR_DISK_FULL

// The script runs with the journal's volume full most of the time: every step refused with
// disk full leaves the workbook and the journal file as they were before it (undo and redo
// steps too), the others go on; a new session over the journal as the volume held it (what a
// kill leaves) shows what the last one showed, and undo and redo go on alike.
template <typename Make>
void FullVolumeRun(uint32_t seed, bool structural, Make make) {
  SmallVolume volume;
  std::unique_ptr<Session> a = make(volume.path());
  ASSERT_EQ(a->open_rc, kOk);
  std::string journal = volume.path() + "/Tallyset_journal";
  int refused = 0, done = 0;
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // Full for 18 steps out of 25, with room for a few lines in between.
    bool full = i % 25 < 18;
    if (full && i % 25 == 0) volume.Fill();
    if (!full && i % 25 == 18) volume.Free(16384);
    if (!volume.mounted()) a->host.journal_file().FailWrites(full ? kDiskFull : 0);
    std::string before = a->State(), bytes = ReadFile(journal);
    uint32_t current = a->s->current;
    code_t rc = Step(*a, seed, i, structural);
    if (rc == kDiskFull) {
      ++refused;
      ASSERT_EQ(a->State(), before);
      ASSERT_EQ(ReadFile(journal), bytes);
      EXPECT_EQ(a->s->current, current);
    } else if (rc == kOk) {
      ++done;
    }
  }
  EXPECT_GT(refused, 5);
  EXPECT_GT(done, 5);
  a->host.journal_file().FailWrites(0);
  volume.Free(1u << 20);
  TempDir next;
  std::ofstream(next.File("Tallyset_journal"), std::ios::binary) << ReadFile(journal);
  std::unique_ptr<Session> b = make(next.path());
  EXPECT_EQ(b->open_rc, kOk);
  ASSERT_EQ(b->State(), a->State());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(cmd_undo(b->s), cmd_undo(a->s));
    EXPECT_EQ(b->State(), a->State());
  }
  EXPECT_EQ(cmd_redo(b->s), cmd_redo(a->s));
  EXPECT_EQ(b->State(), a->State());
}

TEST_F(EditSession, FullVolumeTakesBackEveryStepItsJournalCannotHold) {
  for (uint32_t seed : {3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FullVolumeRun(seed, false, [](const std::string& folder) { return std::make_unique<Session>(folder); });
  }
}

TEST_F(EditSession, XlsFullVolumeTakesBackEveryStepItsJournalCannotHold) {
  const std::string xls = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  FullVolumeRun(1003, true, [&](const std::string& folder) { return std::make_unique<Session>(folder, xls); });
}

}  // namespace
}  // namespace sheet_test
