// Cells whose block cannot be loaded back from the swap file: every edit, query and walk of both
// models refuses with the load's code instead of reading such a cell as "no cell", and leaves
// the workbook and the journal as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "common/tests/TestFiles.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/tests/xls_path_port.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

constexpr code_t kReadError = 0x1E;  // the system's error of a failing read
const char16_t kBookPath[] = u"/My Documents/book.xlsx";
const char16_t kXlsPath[] = u"/My Documents/small.xls";

// Sheet1: A1..A4 numbers, B1 a text, C1 =A1+A2 (a dependent of A1:A2); a second sheet.
DumpBook PackageBook() {
  DumpBook dump = PlainBook({"Sheet1", "Other"});
  DumpSheet& s = dump.sheets[0];
  for (uint32_t r = 0; r < 4; ++r) {
    s.cells.push_back(NumberCell(0, r, double(r + 1)));
    if (r == 0) {
      DumpCell t;
      t.col = 1;
      t.value = DumpValue{'s', 0, "text"};
      s.cells.push_back(t);
      DumpCell f;
      f.col = 2;
      f.value = DumpValue{'n', 3, ""};
      f.has_formula = true;
      f.formula = "A1+A2";
      s.cells.push_back(f);
    }
  }
  return dump;
}

// Every cell of every sheet as its place, format and edit text.
std::string Cells(void* book) {
  std::string out;
  for (uint32_t i = 0; i < book_sheet_count(book); ++i) {
    void* sheet = book_sheet_at(book, i);
    cell_list* list = sheet_cells(sheet);
    out += "sheet " + std::to_string(i) + ":";
    for (uint32_t k = 0; list != nullptr && k < cell_list_count(list); ++k) {
      cell_handle h = nullptr;
      EXPECT_EQ(cell_list_read(&h, list, k), kOk);
      if (h == nullptr) continue;
      value_edit_req req{sheet, h->col, h->row, &h->content, nullptr, nullptr, 0, nullptr};
      operand_edit_text(&req);
      out += " " + std::to_string(h->col) + "," + std::to_string(h->row) + "/" + std::to_string(h->xf) + "=" +
             (req.text != nullptr ? U8(req.text) : "");
      std::free(req.text);
      cell_handle_release(&h);
    }
    out += "\n";
  }
  return out;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A session over the package book or small.xls whose cell blocks can be put out of reach.
struct Session {
  TempDir dir;
  EditHost host{dir.path()};
  edit_session* s = nullptr;
  explicit Session(bool xls, const DumpBook& book = PackageBook()) {
    if (xls) host.documents().AddFile(kXlsPath, std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls");
    else host.documents().Add(kBookPath, book);
    host_callbacks cb = host.Callbacks();
    EXPECT_EQ(journal_session_open(&cb, &s), kOk);
    EXPECT_EQ(cmd_open_file(s, xls ? kXlsPath : kBookPath, u"stamp 1"), kOk);
  }
  ~Session() {
    if (s != nullptr) {
      if (s->workbook != nullptr) book_free(s->workbook);
      journal_session_close(s);
    }
  }
  void* Sheet(uint32_t i = 0) { return book_sheet_at(s->workbook, i); }
  void Select(uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2) {
    book_set_active_sheet(s->workbook, Sheet(0));
    sheet_set_selection(Sheet(0), c1, r1, c2, r2);
  }
  // Every block goes to the swap file, whose reads then fail.
  void Unload() {
    alloc_request never{[](void*) { return false; }, nullptr};
    cell_store* store = sheet_cells(Sheet(0))->store;
    ASSERT_EQ(cell_store_swap_out(store, store->allocator, &never), kErrMemory);
    ASSERT_TRUE(cell_store_block(store, 0)->swapped);
    host.swap_file().FailReads(kReadError);
  }
};

// Saves into a new file beside the document.
code_t Save(Session& t) {
  PathPort port(testfiles::DeviceName(t.dir.File("saved")), false);
  return biff_process_workbook(t.s->workbook, &port.port);
}

struct Case {
  const char* what;
  bool xls;
  std::function<code_t(Session&)> run;
  std::function<code_t(Session&)> before = nullptr;  // a step of the edit that reads no cell
};

TEST(UnloadableBlock, EditsQueriesAndWalksFailWithTheLoadsCodeAndChangeNothing) {
  auto pkg = [](Session& t) { return static_cast<sheet_rec*>(t.Sheet()); };
  auto xls = [](Session& t) { return static_cast<biff_sheet*>(t.Sheet()); };
  const Case cases[] = {
      // Commands: the journal's snapshots and old values, then the models' cell writers.
      {"edit a cell", false, [](Session& t) { t.Select(0, 0, 0, 0); return cmd_edit_cell(t.s, u"9", 1, nullptr); }},
      {"edit a cell", true, [](Session& t) { t.Select(1, 1, 1, 1); return cmd_edit_cell(t.s, u"9", 1, nullptr); }},
      {"clear cells", false, [](Session& t) { t.Select(0, 0, 1, 1); return cmd_clear_cells(t.s); }},
      {"clear cells", true, [](Session& t) { t.Select(1, 1, 1, 2); return cmd_clear_cells(t.s); }},
      {"format cells", false, [](Session& t) {
         t.Select(0, 0, 0, 1);
         journal_format_change c{};
         c.bold = 1;
         return cmd_format_cells(t.s, &c);
       }},
      {"format cells", true, [](Session& t) {
         t.Select(1, 1, 1, 2);
         journal_format_change c{};
         c.bold = 1;
         return cmd_format_cells(t.s, &c);
       }},
      {"paste a cut", false,
       [](Session& t) {
         t.Select(4, 4, 4, 4);
         return cmd_paste(t.s);
       },
       [](Session& t) {
         t.Select(0, 0, 0, 1);
         return cmd_cut(t.s);
       }},
      {"insert rows", false, [](Session& t) { return cmd_insert_cells(t.s, t.Sheet(), 1, -1, 1); }},
      {"insert rows", true, [](Session& t) { return cmd_insert_cells(t.s, t.Sheet(), 1, -1, 1); }},
      {"insert columns", true, [](Session& t) { return cmd_insert_cells(t.s, t.Sheet(), -1, 1, 1); }},
      {"delete rows", false, [](Session& t) { return cmd_delete_cells(t.s, t.Sheet(), 0, -1, 1); }},
      {"delete rows", true, [](Session& t) { return cmd_delete_cells(t.s, t.Sheet(), 3, -1, 1); }},
      {"insert a chart", true, [](Session& t) {
         const wchar* names[] = {u"Amount"};
         return cmd_insert_chart(t.s, 3, t.Sheet(), 1, 1, 3, 1, u"", u"", u"", 0, names, 1, nullptr);
       }},
      {"insert a chart", false, [](Session& t) {
         const wchar* names[] = {u"A"};
         return cmd_insert_chart(t.s, 3, t.Sheet(), 0, 0, 3, 0, u"", u"", u"", 0, names, 1, nullptr);
       }},
      {"delete a sheet", false, [](Session& t) { return cmd_delete_sheet(t.s, t.Sheet(1)); }},
      {"save", false, [](Session& t) { return Save(t); }},
      {"save", true, [](Session& t) { return Save(t); }},
      // The calculation chain: its walk and its rebuild read every formula cell.
      {"recalculate", false, [](Session& t) { return calc_recalc_all(t.s->workbook, nullptr); }},
      {"recalculate", true, [](Session& t) { return calc_recalc_all(t.s->workbook, nullptr); }},
      {"rebuild the chain", false, [](Session& t) { return calc_chain_rebuild(t.s->workbook); }},
      {"rebuild the chain", true, [](Session& t) { return calc_chain_rebuild(t.s->workbook); }},
      // The models' own operations.
      {"set a cell's format", false, [&](Session& t) { return shrec_set_cell_xf_index(pkg(t), 0, 1, 0); }},
      {"cell format", false, [&](Session& t) {
         xf_entry xf{};
         return shrec_cell_xf(pkg(t), 0, 1, &xf);
       }},
      {"unshare a group", false, [&](Session& t) { return shrec_unshare_group(pkg(t), 2, 0); }},
      {"group index", false, [&](Session& t) {
         uint32_t index = 0;
         return shrec_cell_group_index(pkg(t), 2, 0, &index);
       }},
      {"clear a cell", true, [&](Session& t) { return biff_sheet_clear_cell(xls(t), 1, 1, 0, nullptr); }},
      {"clear a cell of a protected sheet", true,
       [&](Session& t) { return biff_sheet_clear_cell(xls(t), 1, 1, 0, nullptr); },
       [](Session& t) {
         sheet_set_protected(t.Sheet(), 1);
         return kOk;
       }},
      {"insert a cell", true, [&](Session& t) {
         cell_rec rec{};
         rec.col = 2;
         operand_init_empty(&rec.content);
         return sheet_insert_cell(xls(t), &rec, nullptr, nullptr);
       }},
      {"format a cell", true, [](Session& t) {
         cell_address at{0, 1, 1};
         cell_format_change change{};
         change.weight = 700;
         return biff_book_format_cell(biff_book_of(t.s->workbook), &at, &change);
       }},
      {"fill rows", true, [&](Session& t) { return sheet_fill_rows(xls(t), 0, 2, 1); }},
      {"fit a row", true, [&](Session& t) {
         uint8_t changed = 0;
         return biff_sheet_autofit_row(xls(t), 1, &changed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.xls ? " (.xls)" : " (package)"));
    Session t(c.xls);
    ASSERT_NE(t.s->workbook, nullptr);
    if (c.before != nullptr) {
      ASSERT_EQ(c.before(t), kOk);
    }
    const std::string cells = Cells(t.s->workbook);
    const std::string journal = FileBytes(t.host.JournalPath());
    t.Unload();
    EXPECT_EQ(c.run(t), kReadError);
    t.host.swap_file().FailReads(0);
    ASSERT_NE(t.s->workbook, nullptr);
    EXPECT_EQ(Cells(t.s->workbook), cells);
    EXPECT_EQ(FileBytes(t.host.JournalPath()), journal);
  }
}

// A formula in the first row over numbers in A1:A1200, whose cell stays loaded while the blocks
// of the rows it reads go to the swap file: the recalculation fails with the load's code and the
// formula keeps its cached value (no error value is stored as its result).
TEST(UnloadableBlock, ARecalculationOverCellsThatCannotBeLoadedFailsAndKeepsTheCachedValue) {
  struct Formula {
    const char* text;
  };
  const Formula formulas[] = {
      {"A700"},                         // a reference
      {"A700+1"},                       // an operator over one
      {"SUM(A600:A1200)"},              // the area walk
      {"COUNT(A1:A1200)"},              // a walk that starts in the loaded block
      {"SUMIF(A600:A1200,\">0\")"},     // the criteria walk
      {"SUMIF(A1:A2,\">0\",A700:A701)"}, // the sum range's cells
      {"INDEX(A600:A1200,5)"},          // one cell of an area
      {"VLOOKUP(1000,A600:A1200,1)"},   // the lookup's cells
      {"MAX(A600:A1200)"},
      {"ISERROR(A700)"},                // a test of the value it could not read
      {"ROWS(A600:A1200)+A700"},
  };
  for (const Formula& f : formulas) {
    SCOPED_TRACE(f.text);
    DumpBook dump = PlainBook({"Sheet1"});
    for (uint32_t r = 0; r < 1200; ++r) dump.sheets[0].cells.push_back(NumberCell(0, r, double(r + 1)));
    DumpCell c;
    c.col = 2;
    c.value = DumpValue{'n', 7, ""};
    c.has_formula = true;
    c.formula = f.text;
    dump.sheets[0].cells.insert(dump.sheets[0].cells.begin() + 1, c);
    Session t(false, dump);
    ASSERT_NE(t.s->workbook, nullptr);
    cell_list* list = sheet_cells(t.Sheet());
    cell_handle held = nullptr;
    ASSERT_EQ(cell_list_fetch(&held, list, 2, 0), kOk);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->content.kind, kOperandFormula);
    alloc_request never{[](void*) { return false; }, nullptr};
    ASSERT_EQ(cell_store_swap_out(list->store, list->store->allocator, &never), kErrMemory);
    ASSERT_FALSE(cell_store_block(list->store, 0)->swapped);
    ASSERT_TRUE(cell_store_block(list->store, 1)->swapped);
    t.host.swap_file().FailReads(kReadError);
    EXPECT_EQ(calc_recalc_all(t.s->workbook, nullptr), kReadError);
    t.host.swap_file().FailReads(0);
    const calc_value& cached = held->content.u.formula.cached;
    EXPECT_TRUE(cached.kind == kValueNumber || cached.kind == kValueInt) << int(cached.kind);
    EXPECT_EQ(cached.kind == kValueInt ? double(cached.u.i) : cached.u.d, 7.0);
    cell_handle_release(&held);
    // Once the blocks load again the same recalculation goes through.
    EXPECT_EQ(calc_recalc_all(t.s->workbook, nullptr), kOk);
  }
}

// The lock query answers a bare yes or no: a cell that cannot be read is locked, in both models,
// so that whatever asks refuses to change it.
TEST(UnloadableBlock, TheLockQueryCountsAnUnreadableCellAsLocked) {
  for (bool xls : {false, true}) {
    SCOPED_TRACE(xls ? ".xls" : "package");
    Session t(xls);
    ASSERT_NE(t.s->workbook, nullptr);
    sheet_set_protected(t.Sheet(), 1);
    t.Unload();
    EXPECT_EQ(sheet_cell_is_locked(t.Sheet(), 0, 0), 1);
    t.host.swap_file().FailReads(0);
  }
}

}  // namespace
}  // namespace sheet_test
