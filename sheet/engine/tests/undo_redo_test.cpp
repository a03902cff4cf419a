// Undo and redo of every edit command on real .xls workbooks (and a package-model one): each
// command is made, taken back and made again, and the whole observable state of the workbook
// (every cell's content, shown value, number format and XF, the sheets' names and protection,
// row heights, hidden rows and column widths) must be what it was before the command after the
// undo, and what the command made after the redo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

const char16_t kPath[] = u"/My Documents/book.xls";

std::string CellName(uint32_t col, uint32_t row) {
  std::string name;
  for (uint32_t c = col + 1; c > 0; c = (c - 1) / 26) name.insert(name.begin(), char('A' + (c - 1) % 26));
  return name + std::to_string(row + 1);
}

// The first XF entry equal to entry xf in every field: some files hold the same format twice,
// and an undo that puts a number format back by its id cannot tell such entries apart.
uint32_t SameXf(void* book, uint32_t xf) {
  biff_book* b = static_cast<biff_book*>(book);
  if (!book_is_biff(book) || xf >= b->xfs.count) return xf;
  uint32_t first = xf;
  biff_book_xf_find(b, static_cast<biff_xf*>(chunk_array_at(&b->xfs, xf)), &first);
  return first;
}

// Everything of the workbook an edit can change, one line a sheet and a cell; row heights when
// asked (commands that fit rows to their fonts leave fitted heights after an undo: a record
// does not carry the heights the rows had).
std::string WholeState(void* book, bool heights = true) {
  std::string out;
  for (uint32_t i = 0; i < book_sheet_count(book); ++i) {
    void* sheet = book_sheet_at(book, i);
    out += "[" + Utf8(sheet_name(sheet)) + (sheet_is_protected(sheet) ? " protected" : "") + "]";
    for (uint32_t r = 0; r < 300; ++r)
      out += " " + (heights ? std::to_string(sheet_row_height(sheet, r, nullptr)) : "") +
             (sheet_row_hidden(sheet, r) ? "h" : "");
    out += " |";
    for (uint32_t c = 0; c < 40; ++c)
      out += " " + std::to_string(sheet_col_width(sheet, c, nullptr)) + (sheet_col_hidden(sheet, c) ? "h" : "");
    out += "\n";
    cell_list* cells = sheet_cells(sheet);
    if (cells == nullptr) continue;
    for (uint32_t k = 0; k < cell_list_count(cells); ++k) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, cells, k) == nullptr) continue;
      uint32_t col = h->col, row = h->row;
      cell_handle_release(&h);
      cell_info info{};
      info.flags = kInfoHandle | kInfoNumberFormat | kInfoFormat;
      if (sheet_get_cell_info(sheet, col, row, &info, nullptr) != kOk || info.cell == nullptr) {
        cell_handle_release(&info.cell);
        out += "  " + CellName(col, row) + " not found\n";
        continue;
      }
      value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, nullptr,
                         book_date1904(book) ? kEdit1904 : 0u, nullptr};
      operand_edit_text(&req);
      wchar* shown = operand_to_text(&info.cell->content, nullptr);
      // An empty cell in the format of an empty place (a new cell's, or the reset one) is no
      // cell to the user: undo leaves such cells.
      bool blank = (req.text == nullptr || req.text[0] == 0) &&
                   (info.xf == sheet_new_cell_xf(sheet, col, row) || info.xf == (book_is_biff(book) ? 15u : 0u));
      if (!blank)
        out += "  " + CellName(col, row) + " " + (req.text != nullptr ? Utf8(req.text) : "") + " = " +
             (shown != nullptr ? Utf8(shown) : "") + " | " +
             (info.numfmt_text != nullptr ? Utf8(info.numfmt_text) : "") + " | xf " + std::to_string(SameXf(book, info.xf)) +
             "\n";
      std::free(req.text);
      std::free(shown);
      cell_handle_release(&info.cell);
    }
  }
  return out;
}

// The first line where two states differ, with the lines around it.
std::string FirstDifference(const std::string& want, const std::string& got) {
  size_t a = 0, b = 0;
  while (a < want.size() && b < got.size()) {
    size_t ea = want.find('\n', a), eb = got.find('\n', b);
    std::string la = want.substr(a, ea - a), lb = got.substr(b, eb - b);
    if (la != lb) return "want: " + la + "\n got: " + lb;
    a = ea + 1;
    b = eb + 1;
  }
  return a < want.size() ? "missing: " + want.substr(a, want.find('\n', a) - a)
                         : "extra: " + got.substr(b, got.find('\n', b) - b);
}

struct Book {
  TempDir dir;
  EditHost host{dir.path()};
  edit_session* s = nullptr;
  code_t open_rc = kOk;
  explicit Book(const std::string& file) {
    host.documents().AddFile(kPath, file);
    Open();
  }
  // A package-model workbook of the test file layer.
  explicit Book(const DumpBook& book) {
    host.documents().Add(kPath, book);
    Open();
  }
  void Open() {
    host_callbacks cb = host.Callbacks();
    EXPECT_EQ(journal_session_open(&cb, &s), kOk);
    open_rc = cmd_open_file(s, kPath, u"stamp 1");
  }
  ~Book() {
    if (s->workbook != nullptr) book_free(s->workbook);
    journal_session_close(s);
  }
  void Select(uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2) {
    void* sheet = book_sheet_at(s->workbook, 0);
    book_set_active_sheet(s->workbook, sheet);
    sheet_set_selection(sheet, c1, r1, c2, r2);
  }
  code_t Edit(uint32_t col, uint32_t row, const char16_t* text) {
    Select(col, row, col, row);
    parse_report report{};
    return cmd_edit_cell(s, text, wstr_len(text), &report);
  }
  code_t Format(uint32_t col, uint32_t row, const std::function<void(journal_format_change&)>& set) {
    Select(col, row, col + 1, row + 2);
    journal_format_change f{};
    set(f);
    return cmd_format_cells(s, &f);
  }
};

// One command at an anchor cell of the first sheet.
struct Command {
  const char* name;
  std::function<code_t(Book&, uint32_t col, uint32_t row)> run;
  bool fits_rows = false;
};

// A format change over the anchor's block (two columns, three rows).
Command Formatting(const char* name, void (*set)(journal_format_change&), bool fits_rows = false) {
  return {name, [set](Book& b, uint32_t c, uint32_t r) { return b.Format(c, r, set); }, fits_rows};
}

// The block at the anchor marked by cut or copy, pasted at an offset (pastes fit their rows).
Command Pasting(const char* name, code_t (*mark)(edit_session*), uint32_t width, uint32_t height, uint32_t dc,
                uint32_t dr) {
  return {name,
          [=](Book& b, uint32_t c, uint32_t r) {
            b.Select(c, r, c + width - 1, r + height - 1);
            code_t rc = mark(b.s);
            if (rc != kOk) return rc;
            b.Select(c + dc, r + dr, c + dc, r + dr);
            return cmd_paste(b.s);
          },
          true};
}

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"number", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c, r, u"1234.5"); }},
      {"text", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c, r, u"words \"quoted\""); }},
      {"formula", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c, r, u"=A1*2+1"); }},
      {"percent", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c, r, u"12.5%"); }},
      {"date", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c, r, u"3/14/2021"); }},
      {"currency", [](Book& b, uint32_t c, uint32_t r) { return b.Edit(c + 1, r, u"$1,200.50"); }},
      {"clear",
       [](Book& b, uint32_t c, uint32_t r) {
         b.Select(c, r, c + 1, r + 2);
         return cmd_clear_cells(b.s);
       }},
      Formatting("number format", [](journal_format_change& f) { f.number_format = const_cast<wchar*>(u"0.000"); }),
      Formatting("bold", [](journal_format_change& f) { f.bold = 1; }),
      Formatting("not bold", [](journal_format_change& f) { f.no_bold = 1; }),
      Formatting("font and size",
                 [](journal_format_change& f) {
                   f.font = const_cast<wchar*>(u"Courier New");
                   f.font_size = 360;
                 },
                 true),
      Formatting("italic underline", [](journal_format_change& f) { f.italic = f.underline = 1; }),
      Formatting("colours",
                 [](journal_format_change& f) {
                   f.cell_color_present = f.text_color_present = 1;
                   f.cell_color[0] = f.cell_color[2] = 0xFF;
                   f.text_color[0] = f.text_color[3] = 0xFF;
                 }),
      Formatting("centred unlocked", [](journal_format_change& f) { f.halign_center = f.unlocked = 1; }),
      Pasting("copy paste", cmd_copy, 2, 2, 2, 3),
      Pasting("cut paste", cmd_cut, 1, 2, 1, 4),
      {"sort",
       [](Book& b, uint32_t c, uint32_t r) {
         b.Select(c, r, c, r);
         sort_request q{int32_t(r), int32_t(c), int32_t(r + 5), int32_t(c + 2), 0, 0, 0, -1, 1, -1, 1};
         return cmd_sort(b.s, &q);
       }},
      {"hide rows",
       [](Book& b, uint32_t, uint32_t r) {
         b.Select(0, r, 0, r);
         return cmd_hide_unhide(b.s, int32_t(r), int32_t(r + 1), -1, -1, 1);
       }},
      {"row height",
       [](Book& b, uint32_t c, uint32_t r) {
         return cmd_change_cell_size(b.s, book_sheet_at(b.s->workbook, 0), int32_t(r), int32_t(c), -1, 600);
       }},
      {"column width",
       [](Book& b, uint32_t c, uint32_t r) {
         return cmd_change_cell_size(b.s, book_sheet_at(b.s->workbook, 0), int32_t(r), int32_t(c), 4000, -1);
       }},
      {"protect",
       [](Book& b, uint32_t c, uint32_t r) {
         b.Select(c, r, c, r);
         return cmd_protection(b.s, 1);
       }},
      {"rename",
       [](Book& b, uint32_t, uint32_t) {
         return cmd_rename_sheet(b.s, book_sheet_at(b.s->workbook, 0), u"Renamed 'one'");
       }},
  };
  return commands;
}

// Every command at each anchor, one after the other on one session (a session an anchor): after
// each, undo gives the state before it and redo the state it made. Returns the number of commands checked.
template <typename Source>
int CheckUndoRedo(const Source& file, const std::vector<std::pair<uint32_t, uint32_t>>& anchors) {
  int checked = 0;
  for (auto [col, row] : anchors) {
    Book b(file);
    EXPECT_EQ(b.open_rc, kOk);
    if (b.open_rc != kOk) return 0;
    for (const Command& c : Commands()) {
      SCOPED_TRACE(std::string(c.name) + " at " + CellName(col, row));
      bool heights = !c.fits_rows;
      std::string before = WholeState(b.s->workbook, heights);
      code_t rc = c.run(b, col, row);
      if (rc != kOk) {
        EXPECT_EQ(WholeState(b.s->workbook, heights), before) << "refused with " << rc << " but changed";
        continue;
      }
      std::string made = WholeState(b.s->workbook, heights);
      if (made == before) continue;  // nothing to take back (a no-op step is not journalled)
      EXPECT_EQ(cmd_undo(b.s), kOk);
      std::string undone = WholeState(b.s->workbook, heights);
      EXPECT_TRUE(undone == before) << "undo\n" << FirstDifference(before, undone);
      EXPECT_EQ(cmd_redo(b.s), kOk);
      std::string redone = WholeState(b.s->workbook, heights);
      EXPECT_TRUE(redone == made) << "redo\n" << FirstDifference(made, redone);
      ++checked;
    }
  }
  return checked;
}

TEST(UndoRedo, EveryCommandOnTheSmallWorkbook) {
  std::string file = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  EXPECT_GT(CheckUndoRedo(file, {{1, 1}, {3, 6}}), 30);
}

// The same on a package-model workbook: a column of numbers, every third one bordered.
TEST(UndoRedo, EveryCommandOnAPackageWorkbook) {
  DumpBook book = PlainBook({"Sheet1", "Other"});
  DumpXf bordered;
  bordered.border = 1;
  book.xfs.push_back(bordered);
  for (uint32_t r = 0; r < 8; ++r) {
    DumpCell c = NumberCell(0, r, double(8 - r));
    if (r % 3 == 0) c.xf = 1;
    book.sheets[0].cells.push_back(c);
  }
  EXPECT_GT(CheckUndoRedo(book, {{0, 0}, {1, 2}}), 30);
}

// Corpus workbooks with styles, colours, dates and formulas, at cells that hold values.
TEST(UndoRedo, EveryCommandOnCorpusWorkbooks) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here (" << corpus << ")";
  struct Case {
    const char* book;
    std::vector<std::pair<uint32_t, uint32_t>> anchors;
  };
  const Case cases[] = {
      {"45322.xls", {{7, 25}, {2, 3}}},
      {"SimpleWithStyling.xls", {{0, 0}, {1, 2}}},
      {"SimpleWithColours.xls", {{0, 0}}},
      {"WithExtendedStyles.xls", {{0, 0}, {2, 1}}},
      {"3dFormulas.xls", {{0, 0}}},
      {"Employee.xls", {{1, 2}}},
      {"1900DateWindowing.xls", {{0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.book);
    EXPECT_GT(CheckUndoRedo((corpus / c.book).string(), c.anchors), 10);
  }
}

}  // namespace
}  // namespace sheet_test
