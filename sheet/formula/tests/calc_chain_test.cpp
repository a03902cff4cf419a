// The calculation chain, new workbooks and cell edits of the package model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula_text.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Turns a zero-based column number into letters. There is no zero digit in this notation, so the
// number is made one-based first and one is taken off before each division. For 27 the loop runs
// with 28, giving B and leaving 1, then gives A and leaves 0: "AB". Column 0 gives "A".
std::string ColumnLetters(uint32_t c) {
  std::string s;
  for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

// The record itself comes from calloc in SetUp, so it is released with free as a second step,
// after wbrec_free has let go of what it holds.
void FreeDoc(package_doc* doc) {
  wbrec_free(doc);
  std::free(doc);
}

// Gives each test its own new workbook on a counting allocator. Tests type into cells through Set,
// read results through Value, and read the order of calculation through ChainText and LinkOf,
// which follow the same link words from the chain's head or from one cell.
class ChainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
    doc_ = static_cast<package_doc*>(std::calloc(1, sizeof(package_doc)));
    doc_->model = 1;
    ASSERT_EQ(wbrec_create(&env_, nullptr, doc_, 1, nullptr, nullptr), kOk);
    sheet_ = book_sheet_at(doc_, 0);
  }
  // gtest calls this even when SetUp stopped at its assertion, so the document is freed in that
  // case too. The allocator's count is checked after the document is freed, because until then the
  // document may still hold memory.
  void TearDown() override {
    if (doc_ != nullptr) FreeDoc(doc_);
    EXPECT_EQ(allocator_.used, 0u);
  }

  // ASSERT_TRUE needs a function that returns void, and a failure leaves only this function, not
  // its caller. Callers therefore set col and row to 0 beforehand, so a bad name is reported and
  // the caller goes on with defined values.
  static void Pos(const char* name, uint32_t* col, uint32_t* row) { ASSERT_TRUE(ParseCellName(name, col, row)); }

  // Does what typing into a cell does: parses the text for that position, then applies the parsed
  // content as an edit. The return code is that of the parse or of the edit, so a test can expect
  // kSheetErrCircular here. A parse that succeeds but fills in its report gives kErrUnknown.
  code_t Set(const char* cell, const char* text, void* sheet = nullptr) {
    if (sheet == nullptr) sheet = sheet_;
    uint32_t col = 0, row = 0;
    Pos(cell, &col, &row);
    std::u16string t = U16(text);
    value_input in;
    code_t rc = value_parse_input(sheet, col, row, nullptr, t.c_str(), uint32_t(t.size()), nullptr, &in, nullptr);
    if (rc != kOk) return rc;
    std::free(in.format);
    if (in.report.kind != 0) return kErrUnknown;
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &in.content;
    rc = sheet_set_cell_value(sheet, col, row, &req, nullptr);
    // The request only points at in.content, so the operand is still owned here and is freed
    // whether the edit was accepted or refused.
    operand_free(&in.content);
    return rc;
  }

  // Finds a cell by position, where cell_list_get finds one by its index in the list. The result
  // is null when the lookup finds no cell; otherwise the caller must release the handle.
  cell_handle Cell(const char* name, void* sheet = nullptr) {
    uint32_t col = 0, row = 0;
    Pos(name, &col, &row);
    cell_handle h = nullptr;
    cell_list_lookup(&h, sheet_cells(sheet != nullptr ? sheet : sheet_), col, row);
    return h;
  }

  // Folds each outcome into one double so that tests can compare with a plain number: -12345 for
  // no cell, and -1000 less the error code for an error value. The value is read before the handle
  // is released, since v points into the cell's record.
  double Value(const char* name, void* sheet = nullptr) {
    cell_handle h = Cell(name, sheet);
    if (h == nullptr) return -12345;
    const calc_value* v = operand_value(&h->content);
    double d = v->kind == kValueError ? -1000 - v->u.error : value_to_number(v);
    cell_handle_release(&h);
    return d;
  }

  // The chain from its head as cell names.
  std::string ChainText() {
    calc_chain* ch = book_chain(doc_);
    std::string out;
    void* sheet = ch->head_sheet;
    uint32_t index = ch->head_index;
    // The guard ends the walk after 1000 cells, so a chain that loops back on itself gives a wrong
    // text instead of a test that hangs. Each name is followed by a space, so a chain of two reads
    // "B1 C1 ".
    for (int guard = 0; sheet != nullptr && guard < 1000; ++guard) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, sheet_cells(sheet), index) == nullptr) return out + "?";
      out += ColumnName(h->col) + std::to_string(h->row + 1) + " ";
      // A link is a pair: the chain id of a sheet and an index into that sheet's cell list. Both
      // words are read before the handle goes. An id that names no sheet ends the walk.
      sheet = book_sheet_by_chain_id(doc_, h->chain_next_sheet);
      index = h->chain_next_cell;
      cell_handle_release(&h);
    }
    return out;
  }

  static std::string ColumnName(uint32_t c) { return ColumnLetters(c); }

  // The cell the link of a cell names.
  std::string LinkOf(const char* name) {
    // The named cell must exist, as the handle is used without a check. The result is "-" when the
    // cell's link names no sheet, which is so for the last formula of the chain and for a constant
    // without dependents.
    cell_handle h = Cell(name);
    std::string out = "-";
    void* sheet = book_sheet_by_chain_id(doc_, h->chain_next_sheet);
    if (sheet != nullptr) {
      cell_handle t = nullptr;
      cell_list_get(&t, sheet_cells(sheet), h->chain_next_cell);
      if (t != nullptr) out = ColumnName(t->col) + std::to_string(t->row + 1);
      cell_handle_release(&t);
    }
    cell_handle_release(&h);
    return out;
  }

  // Members are destroyed in reverse order, so the directory, declared first, outlives the swap
  // file inside it.
  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  engine_env env_{};
  package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
};

TEST_F(ChainFixture, NewWorkbook) {
  ASSERT_EQ(book_sheet_count(doc_), 3u);
  EXPECT_EQ(U8(sheet_name(book_sheet_at(doc_, 0))), "Sheet1");
  EXPECT_EQ(U8(sheet_name(book_sheet_at(doc_, 2))), "Sheet3");
  EXPECT_EQ(book_active_sheet(doc_), sheet_);
  workbook_rec* wb = xlsx_doc_book(doc_);
  EXPECT_EQ(wb->xfs.count, 1u);
  ASSERT_EQ(wb->fonts.count, 1u);
  const font_entry* font = static_cast<font_entry*>(chunk_array_at(&wb->fonts, 0));
  EXPECT_EQ(U8(font->name), "Calibri");
  EXPECT_EQ(font->size, 11u);
  ASSERT_EQ(wb->fills.count, 2u);
  EXPECT_EQ(static_cast<fill_entry*>(chunk_array_at(&wb->fills, 1))->pattern, 17u);
  // With no formulas the chain has no head, and a full recalculation must accept that and succeed.
  EXPECT_EQ(book_chain(doc_)->head_sheet, nullptr);
  EXPECT_EQ(calc_recalc_all(doc_, nullptr), kOk);
}

TEST_F(ChainFixture, OrderAndDependentsInAnyEntryOrder) {
  // The formulas are typed before the cells they read, so each later entry has to bring its
  // dependents up to date: with A1 at 1, B1 becomes 2 and C1 becomes 4.
  ASSERT_EQ(Set("C1", "=B1*2"), kOk);
  ASSERT_EQ(Set("B1", "=A1+1"), kOk);
  ASSERT_EQ(Set("A1", "1"), kOk);
  EXPECT_EQ(Value("C1"), 4);
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  EXPECT_EQ(ChainText(), "B1 C1 ");
  // A constant is not part of the chain, but its link names the first formula in the chain that
  // reads it. An edit of A1 can start from there.
  EXPECT_EQ(LinkOf("A1"), "B1");
  // An unrelated formula keeps a marked value: only dependents are evaluated.
  ASSERT_EQ(Set("E1", "=D1*2"), kOk);
  cell_handle e1 = Cell("E1");
  e1->content.u.formula.cached.kind = kValueNumber;
  e1->content.u.formula.cached.u.d = 777;
  cell_handle_release(&e1);
  ASSERT_EQ(Set("A1", "5"), kOk);
  EXPECT_EQ(Value("B1"), 6);
  EXPECT_EQ(Value("C1"), 12);
  EXPECT_EQ(Value("E1"), 777);
  // The full recalculation does reach E1. D1 is empty, so 0*2 replaces the planted 777, which
  // shows that the edit of A1 had left E1 alone.
  ASSERT_EQ(calc_recalc_all(doc_, nullptr), kOk);
  EXPECT_EQ(Value("E1"), 0);
  EXPECT_EQ(Value("C1"), 12);
}

TEST_F(ChainFixture, CircularEntriesAreRefused) {
  ASSERT_EQ(Set("A1", "7"), kOk);
  // A refused entry must leave the cell as it was: A1 still holds 7 afterwards, and C1 below still
  // shows 8.
  EXPECT_EQ(Set("A1", "=A1+1"), kSheetErrCircular);
  EXPECT_EQ(Value("A1"), 7);
  ASSERT_EQ(Set("C1", "=A1+1"), kOk);
  EXPECT_EQ(Set("A1", "=C1"), kSheetErrCircular);
  EXPECT_EQ(Value("A1"), 7);
  EXPECT_EQ(Value("C1"), 8);
  // Through a range and another sheet.
  void* s2 = book_sheet_at(doc_, 1);
  ASSERT_EQ(Set("B5", "=Sheet1!C1*2", s2), kOk);
  // B5 on Sheet2 lies inside A1:C9 and reads C1, which reads A1, so the cycle closes over two
  // sheets. B5 keeps 16, twice the 8 in C1.
  EXPECT_EQ(Set("A1", "=Sheet2!A1:C9"), kSheetErrCircular);
  EXPECT_EQ(Value("B5", s2), 16);
}

TEST_F(ChainFixture, ReorderIsNotCircular) {
  ASSERT_EQ(Set("E1", "3"), kOk);
  ASSERT_EQ(Set("D1", "=A1+1"), kOk);
  ASSERT_EQ(Set("C1", "=E1*2"), kOk);
  // D1 and C1 do not depend on each other yet, so D1 may stand first. Entering =C1 into A1 makes
  // D1 depend on C1 by way of A1, and the order D1 C1 becomes wrong although no cycle exists.
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  ASSERT_EQ(ChainText(), "D1 C1 ");
  uint32_t col = 0, row = 0;
  Pos("A1", &col, &row);
  std::u16string t = u"=C1";
  value_input in;
  ASSERT_EQ(value_parse_input(sheet_, col, row, nullptr, t.c_str(), 3, nullptr, &in, nullptr), kOk);
  std::free(in.format);
  // A record on the stack stands in for A1 with its new content, so the check runs before the
  // sheet is changed. It shares its content with in.content by plain copy; the operand must be
  // freed once, through in.content.
  cell_rec holder{};
  holder.col = col;
  holder.row = row;
  holder.refs = 1;
  holder.content = in.content;
  chain_pos at{sheet_, row, col};
  // Both answers start at 9, a value neither may end with, so the test also shows that the check
  // writes each of them.
  uint8_t circular = 9, reorder = 9;
  ASSERT_EQ(calc_check_circular(doc_, &at, &holder, &circular, &reorder), kOk);
  EXPECT_EQ(circular, 0);
  EXPECT_EQ(reorder, 1);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &in.content;
  ASSERT_EQ(shrec_set_cell_value(static_cast<sheet_rec*>(sheet_), col, row, &req, nullptr), kOk);
  operand_free(&in.content);
  EXPECT_EQ(Value("A1"), 6);
  EXPECT_EQ(Value("D1"), 7);
  // The edit itself has moved the cells: C1 is 6, A1 copies it and D1 adds 1. With E1 at 10 the
  // same order carries 20, 20 and 21 through in one run.
  EXPECT_EQ(ChainText(), "C1 A1 D1 ");
  ASSERT_EQ(Set("E1", "10"), kOk);
  EXPECT_EQ(Value("D1"), 21);
}

TEST_F(ChainFixture, ConstantPointsAtEarliestDependent) {
  ASSERT_EQ(Set("A1", "2"), kOk);
  ASSERT_EQ(Set("B1", "=A1*3"), kOk);
  ASSERT_EQ(Set("C1", "=A1+B1"), kOk);
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  EXPECT_EQ(ChainText(), "B1 C1 ");
  EXPECT_EQ(LinkOf("A1"), "B1");
  // Column 1, row 0 is B1. Once it is cleared, C1 is the only formula left that reads A1, so A1's
  // link must move on to C1, whose value falls from 8 to 2+0.
  ASSERT_EQ(sheet_clear_cell(sheet_, 1, 0, nullptr, 0, 1), kOk);
  EXPECT_EQ(ChainText(), "C1 ");
  EXPECT_EQ(LinkOf("A1"), "C1");
  EXPECT_EQ(Value("C1"), 2);
  // The cleared record stays, empty, with its format.
  cell_handle b1 = Cell("B1");
  ASSERT_NE(b1, nullptr);
  EXPECT_EQ(operand_value(&b1->content)->kind, kValueEmpty);
  cell_handle_release(&b1);
}

TEST_F(ChainFixture, CellsInsertedBeforeLinkedCellsKeepLinks) {
  ASSERT_EQ(Set("D5", "4"), kOk);
  ASSERT_EQ(Set("E5", "=D5*10"), kOk);
  ASSERT_EQ(Set("F9", "=E5+D5"), kOk);
  // New cells before them in the list shift every link.
  ASSERT_EQ(Set("A1", "1"), kOk);
  ASSERT_EQ(Set("B2", "=A1"), kOk);
  ASSERT_EQ(shrec_set_cell_xf_index(static_cast<sheet_rec*>(sheet_), 0, 3, 0), kOk);
  ASSERT_EQ(Set("D5", "5"), kOk);
  EXPECT_EQ(Value("E5"), 50);
  EXPECT_EQ(Value("F9"), 55);
  EXPECT_EQ(LinkOf("D5"), "E5");
}

TEST_F(ChainFixture, OffsetsPastTheSheetGiveRef) {
  uint32_t col = 0, row = 0;
  Pos("B2", &col, &row);
  std::u16string t = u"=A1+1";
  value_input in;
  ASSERT_EQ(value_parse_input(sheet_, col, row, nullptr, t.c_str(), uint32_t(t.size()), nullptr, &in, nullptr), kOk);
  std::free(in.format);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.offset_flags = kChangeOffsetRefs;
  // The offset is unsigned, and minus two is passed as its wrapped value. A1 is in row 0, so
  // moving the reference up two rows leaves the sheet; the error then passes through the +1 and
  // Value reports it as -1000 less its code.
  req.row_offset = uint32_t(-2);
  req.operand = &in.content;
  ASSERT_EQ(shrec_set_cell_value(static_cast<sheet_rec*>(sheet_), col, row, &req, nullptr), kOk);
  operand_free(&in.content);
  EXPECT_EQ(Value("B2"), -1000 - kErrorRef);
}

TEST_F(ChainFixture, ValueIntoSharedGroupUnsharesIt) {
  sheet_rec* s = static_cast<sheet_rec*>(sheet_);
  // Describes B1:B3 with B1 as master; the row fields not set here stay 0. The master formula A1+1
  // is parsed at B1, so B2 reads A2 and B3 reads A3.
  formula_range fr{};
  fr.first_col = fr.last_col = fr.master_col = 1;
  fr.last_row = 2;
  parse_report report{};
  ASSERT_EQ(formula_parse_text(u"A1+1", nullptr, sheet_, 1, 0, &report, &fr.master), kOk);
  ASSERT_EQ(report.kind, 0u);
  ASSERT_EQ(chunk_array_push(&s->shared_formulas, &fr), kOk);
  // The cells' shared nodes must refer to the entry stored in the sheet's array, not to the local
  // fr, so the pointer is fetched after the push.
  formula_range* group = static_cast<formula_range*>(chunk_array_at(&s->shared_formulas, 0));
  for (uint32_t row = 0; row < 3; ++row) {
    ASSERT_EQ(Set(("A" + std::to_string(row + 1)).c_str(), std::to_string(row + 1).c_str()), kOk);
    formula use{};
    use.count = 1;
    use.nodes = formula_node_new_shared(group);
    calc_operand op;
    operand_init_formula(&op, &use, nullptr);
    ASSERT_EQ(shrec_put_operand(s, 1, row, &op, nullptr, nullptr), kOk);
  }
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  ASSERT_EQ(calc_recalc_all(doc_, nullptr), kOk);
  EXPECT_EQ(Value("B2"), 3);
  // Group indexes count from one: 1 is the first entry of shared_formulas and 0 means the cell
  // belongs to no group.
  uint32_t index = 0;
  ASSERT_EQ(shrec_cell_group_index(s, 1, 2, &index), kOk);
  EXPECT_EQ(index, 1u);
  ASSERT_EQ(Set("B2", "50"), kOk);
  for (const char* name : {"B1", "B3"}) {
    cell_handle h = Cell(name);
    EXPECT_TRUE(operand_is_parsed_formula(&h->content)) << name;
    EXPECT_FALSE(operand_is_shared_member(&h->content)) << name;
    cell_handle_release(&h);
  }
  // Unsharing gives B1 and B3 formulas of their own but leaves the entry in the array, so the
  // count stays 1 while the lookup for B3 now answers 0. Their references must be those of their
  // own rows: A3 at 10 gives 11 in B3, and B1 stays 2.
  EXPECT_EQ(s->shared_formulas.count, 1u);
  ASSERT_EQ(shrec_cell_group_index(s, 1, 2, &index), kOk);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(Set("A3", "10"), kOk);
  EXPECT_EQ(Value("B3"), 11);
  EXPECT_EQ(Value("B1"), 2);
  EXPECT_EQ(Value("B2"), 50);
}

// Random formulas and edits: after each edit the values equal a full recalculation.
TEST_F(ChainFixture, EditsMatchFullRecalculation) {
  // The fixed seed makes a failing step repeatable.
  std::mt19937 rng(29);
  const char* cols[] = {"A", "B", "C", "D", "E", "F"};
  auto name = [&](int c, int r) { return std::string(cols[c]) + std::to_string(r + 1); };
  std::vector<std::string> cells;
  for (int c = 0; c < 6; ++c)
    for (int r = 0; r < 6; ++r) cells.push_back(name(c, r));
  int refused = 0;
  for (int step = 0; step < 300; ++step) {
    const std::string& target = cells[rng() % cells.size()];
    std::string text;
    switch (rng() % 4) {
      case 0: text = std::to_string(rng() % 50); break;
      case 1: text = "=" + cells[rng() % cells.size()] + "+" + cells[rng() % cells.size()]; break;
      case 2: text = "=" + cells[rng() % cells.size()] + "*2-1"; break;
      // Cells are listed column by column, six to a column, so the first 12 are columns A and B
      // and the other 24 are C to F. The first corner is thus always left of the second, though
      // its row may be lower, as in A5:C2. Such wide areas make cycles likely.
      default: text = "=" + cells[rng() % 12] + ":" + cells[12 + rng() % 24] + "+1"; break;
    }
    code_t rc = Set(target.c_str(), text.c_str());
    ASSERT_TRUE(rc == kOk || rc == kSheetErrCircular) << target << " " << text << " " << rc;
    if (rc != kOk) ++refused;
    // The values are taken before the rebuild and the recalculation, which would otherwise
    // overwrite a result that the edit had left stale.
    std::vector<double> now;
    for (const std::string& c : cells) now.push_back(Value(c.c_str()));
    ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
    uint32_t pending = 0;
    book_calc_list(doc_, &pending);
    ASSERT_EQ(pending, 0u) << "edits never leave a cycle";
    ASSERT_EQ(calc_recalc_all(doc_, nullptr), kOk);
    for (size_t i = 0; i < cells.size(); ++i)
      ASSERT_EQ(now[i], Value(cells[i].c_str())) << "step " << step << " " << target << " " << text << " at " << cells[i];
  }
  // Without a single refusal the run would not have tried the circular case at all.
  EXPECT_GT(refused, 0);
}

// Rebuilding a loaded book: self-references and cycles go to the calc list.
TEST(ChainLoaded, CyclesReachTheCalcList) {
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  DumpBook book;
  book.sheets.emplace_back();
  DumpSheet& s = book.sheets.back();
  s.name = "S";
  auto formula = [](uint32_t col, uint32_t row, const char* text) {
    DumpCell c;
    c.col = col;
    c.row = row;
    c.has_formula = true;
    c.formula = text;
    return c;
  };
  // A1 reads itself, and B1 and C1 read each other. D1 reads the cycle but nothing reads D1, so it
  // can take its place in the chain and is not listed. F1 has nothing to do with either and must
  // still come to 10.
  s.cells = {formula(0, 0, "A1+1"), formula(1, 0, "C1"), formula(2, 0, "B1"), formula(3, 0, "B1+1"),
             NumberCell(4, 0, 5), formula(5, 0, "E1*2")};
  package_doc* doc = nullptr;
  ASSERT_EQ(LoadPackage(book, env, &doc), kOk);
  uint32_t count = 0;
  std::vector<std::string> listed;
  calc_list_entry* list = book_calc_list(doc, &count);
  for (uint32_t i = 0; i < count; ++i) listed.push_back(std::to_string(list[i].col));
  EXPECT_EQ(listed, (std::vector<std::string>{"0", "1", "2"}));
  ASSERT_EQ(calc_recalc_all(doc, nullptr), kOk);
  cell_handle h = nullptr;
  cell_list_lookup(&h, sheet_cells(book_sheet_at(doc, 0)), 5, 0);
  EXPECT_EQ(value_to_number(operand_value(&h->content)), 10);
  cell_handle_release(&h);
  book_free(doc);
  EXPECT_EQ(allocator.used, 0u);
}


// ---- the rebuild against the counting it stands for

// Every cell's link words, the head and the calc list, by sheet index and list index.
std::string ChainState(void* book) {
  // Writes the raw link words and keeps the order of the calc list, so two states compare equal
  // only when the chain, the links of constants and the listed cells agree exactly.
  std::string out;
  for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
    cell_list* list = sheet_cells(book_sheet_at(book, s));
    for (uint32_t i = 0; list != nullptr && i < cell_list_count(list); ++i) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, list, i) == nullptr) return out + "unreadable";
      out += std::to_string(s) + "/" + std::to_string(i) + ":" + std::to_string(h->chain_next_sheet) + "," +
             std::to_string(h->chain_next_cell) + " ";
      cell_handle_release(&h);
    }
  }
  calc_chain* ch = book_chain(book);
  out += "head " + std::to_string(ch->head_sheet != nullptr ? sheet_index(ch->head_sheet) : -1) + "," +
         std::to_string(ch->head_index) + " calc";
  uint32_t listed = 0;
  const calc_list_entry* entries = book_calc_list(book, &listed);
  for (uint32_t k = 0; k < listed; ++k)
    out += " " + std::to_string(sheet_index(entries[k].sheet)) + "!" + std::to_string(entries[k].row) + "," +
           std::to_string(entries[k].col);
  return out;
}

// The rebuild done the plain way, for comparison: every formula's precedents collected into
// the working set on each of the three passes, the second link word counting dependents.
code_t CountingRebuild(void* book) {
  calc_chain* ch = book_chain(book);
  xlsx_doc_book(static_cast<package_doc*>(book))->calc_list_desc.count = 0;
  ch->head_sheet = nullptr;
  ch->head_index = kChainEnd;
  // The set is the chain's own working array, borrowed. Each use must end with chain_set_clear, or
  // the next formula would see the precedents of the one before.
  step_array* set = &ch->working;
  struct At {
    void* sheet;
    uint32_t index;
    cell_handle h;
  };
  std::vector<At> cells;
  for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
    void* sheet = book_sheet_at(book, s);
    cell_list* list = sheet_cells(sheet);
    for (uint32_t i = 0; list != nullptr && i < cell_list_count(list); ++i) {
      // The handles are held until the end, so the link words can be changed in place through them
      // and through the records that the collected set points to.
      At a{sheet, i, nullptr};
      if (cell_list_get(&a.h, list, i) == nullptr) return kErrUnknown;
      a.h->chain_next_sheet = 0;
      a.h->chain_next_cell = 0;
      cells.push_back(a);
    }
  }
  auto parsed = [](cell_handle h) { return operand_is_parsed_formula(&h->content); };
  // Until a formula is linked, its sheet word is 0 and its cell word counts the formulas waiting
  // to be linked that read it. The first one linked becomes the tail and also has sheet word 0, so
  // it is told apart by kChainEnd.
  auto in_chain = [](cell_handle h) { return h->chain_next_sheet != 0 || h->chain_next_cell == kChainEnd; };
  code_t rc = kOk;
  for (At& a : cells) {
    if (!parsed(a.h)) continue;
    chain_pos at{a.sheet, a.h->row, a.h->col};
    uint8_t self = 0;
    // The set holds just the formula's own cell here, so a hit means that the formula refers to
    // itself, directly or through an area.
    rc = chain_set_add(set, a.sheet, a.h);
    if (rc == kOk) rc = formula_refers_to_set(&at, a.h, set, &self, nullptr);
    chain_set_clear(set);
    if (rc == kOk && self) {
      calc_list_entry e{static_cast<sheet_rec*>(a.sheet), a.h->row, a.h->col};
      rc = book_calc_list_add(book, &e);
    }
    chain_cell c{a.sheet, a.h};
    if (rc == kOk) rc = formula_collect_precedents(&c, set, nullptr);
    for (uint32_t k = 0; rc == kOk && k < set->count; ++k)
      static_cast<chain_entry*>(set->data)[k].cell->chain_next_cell++;
    chain_set_clear(set);
    if (rc != kOk) break;
  }
  uint32_t head_sheet = 0, head_index = kChainEnd;
  bool waited = false;
  // Each linked formula goes in front of the head, and only once no unlinked formula reads it, so
  // precedents end up before dependents. With B1 reading A1 and C1 reading B1, the forward sweep
  // passes over B1 and links C1, which takes B1's count to 0; the backward sweep links B1 ahead of
  // it. A sweep that links nothing ends the loop.
  for (bool forward = true, linked = true; rc == kOk && linked; forward = !forward) {
    linked = false;
    waited = false;
    for (uint32_t s = 0; s < book_sheet_count(book); ++s) {
      std::vector<At*> sheet_cells_in_order;
      for (At& a : cells)
        if (a.sheet == book_sheet_at(book, s)) sheet_cells_in_order.push_back(&a);
      // Only the cells within a sheet change direction; the sheets are taken in ascending order on
      // each sweep. The resulting order depends on this, so it must match the rebuild under test.
      if (!forward) std::reverse(sheet_cells_in_order.begin(), sheet_cells_in_order.end());
      for (At* a : sheet_cells_in_order) {
        if (!parsed(a->h) || in_chain(a->h)) continue;
        if (a->h->chain_next_cell != 0) {
          waited = true;
          continue;
        }
        a->h->chain_next_sheet = head_sheet;
        a->h->chain_next_cell = head_index;
        head_sheet = sheet_chain_id(a->sheet);
        head_index = a->index;
        linked = true;
        chain_cell c{a->sheet, a->h};
        rc = formula_collect_precedents(&c, set, nullptr);
        for (uint32_t k = 0; rc == kOk && k < set->count; ++k) {
          cell_rec* p = static_cast<chain_entry*>(set->data)[k].cell;
          // In a linked cell this word is a list index and no longer a count, so it must not be
          // lowered.
          if (!in_chain(p)) p->chain_next_cell--;
        }
        chain_set_clear(set);
      }
    }
  }
  ch->head_sheet = book_sheet_by_chain_id(book, head_sheet);
  ch->head_index = ch->head_sheet != nullptr ? head_index : kChainEnd;
  for (At& a : cells) {
    // The last sweep linked nothing, so a formula that still waited in it is on a cycle or is
    // read, directly or not, by one that is. These go to the calc list instead of the chain.
    if (rc == kOk && waited && parsed(a.h) && !in_chain(a.h)) {
      calc_list_entry e{static_cast<sheet_rec*>(a.sheet), a.h->row, a.h->col};
      rc = book_calc_list_add(book, &e);
    }
    // Constants gathered counts as well. Clearing them lets the walk below take a sheet word of 0
    // to mean that no dependent has been recorded yet.
    if (!parsed(a.h)) a.h->chain_next_sheet = a.h->chain_next_cell = 0;
  }
  for (uint32_t sheet = head_sheet, index = head_index; rc == kOk && sheet != 0;) {
    At* c = nullptr;
    for (At& a : cells)
      if (sheet_chain_id(a.sheet) == sheet && a.index == index) c = &a;
    if (c == nullptr) return kErrUnknown;
    chain_cell cc{c->sheet, c->h};
    rc = formula_collect_precedents(&cc, set, nullptr);
    for (uint32_t k = 0; rc == kOk && k < set->count; ++k) {
      cell_rec* p = static_cast<chain_entry*>(set->data)[k].cell;
      // The walk runs from the head and only the first formula to reach a constant sets its link,
      // so the link names the earliest dependent. Formulas are left out because their words
      // already hold the chain.
      if (!parsed(p) && p->chain_next_sheet == 0) {
        p->chain_next_sheet = sheet;
        p->chain_next_cell = index;
      }
    }
    chain_set_clear(set);
    sheet = c->h->chain_next_sheet;
    index = c->h->chain_next_cell;
  }
  for (At& a : cells) cell_handle_release(&a.h);
  return rc;
}

// The text is given without a leading equals sign. EXPECT_TRUE is used because ASSERT_TRUE cannot
// stand in a function that returns a value.
DumpCell FormulaCell(const char* name, const char* text) {
  DumpCell c;
  EXPECT_TRUE(ParseCellName(name, &c.col, &c.row)) << name;
  c.has_formula = true;
  c.formula = text;
  return c;
}

DumpCell Number(const char* name, double v) {
  DumpCell c;
  EXPECT_TRUE(ParseCellName(name, &c.col, &c.row)) << name;
  return NumberCell(c.col, c.row, v);
}

struct ChainBook {
  const char* what;
  // The outer index is the sheet. A book may give fewer than three; the remaining sheets are then
  // loaded empty.
  std::vector<std::vector<DumpCell>> sheets;  // S1, S2, S3
  std::vector<DumpName> names;
  std::string chain;  // the chain of sheet S1 from its head, when given
};

// Loads the book, rebuilds the chain and records it, rebuilds it by counting and compares;
// then rebuilds again, compares and recalculates.
void ExpectChainAsCounted(const ChainBook& b, std::string* first_sheet_chain = nullptr) {
  SCOPED_TRACE(b.what);
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  DumpBook book = PlainBook({"S1", "S2", "S3"});
  for (size_t s = 0; s < b.sheets.size(); ++s) {
    book.sheets[s].cells = b.sheets[s];
    // The tables list cells in whatever order reads best, so they are sorted by row and then by
    // column before loading.
    std::sort(book.sheets[s].cells.begin(), book.sheets[s].cells.end(), [](const DumpCell& x, const DumpCell& y) {
      return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
  }
  book.names = b.names;
  package_doc* doc = nullptr;
  ASSERT_EQ(LoadPackage(book, env, &doc), kOk);
  // The load leaves volatile formulas on the calc list and the chain unbuilt.
  xlsx_doc_book(doc)->calc_list_desc.count = 0;
  ASSERT_EQ(calc_chain_rebuild(doc), kOk);
  std::string built = ChainState(doc);
  ASSERT_EQ(CountingRebuild(doc), kOk);
  EXPECT_EQ(built, ChainState(doc));
  // This rebuild starts from link words that are already filled in, so it also shows that old
  // links do not affect the result. The list is emptied so that only entries of this rebuild are
  // compared.
  xlsx_doc_book(doc)->calc_list_desc.count = 0;
  ASSERT_EQ(calc_chain_rebuild(doc), kOk);
  EXPECT_EQ(built, ChainState(doc));
  EXPECT_EQ(calc_recalc_all(doc, nullptr), kOk);
  if (first_sheet_chain != nullptr) {
    calc_chain* ch = book_chain(doc);
    void* sheet = ch->head_sheet;
    uint32_t index = ch->head_index;
    for (int guard = 0; sheet != nullptr && guard < 1000; ++guard) {
      cell_handle h = nullptr;
      ASSERT_NE(cell_list_get(&h, sheet_cells(sheet), index), nullptr);
      *first_sheet_chain += std::to_string(sheet_index(sheet) + 1) + ":" + ColumnLetters(h->col) +
                            std::to_string(h->row + 1) + " ";
      sheet = book_sheet_by_chain_id(doc, h->chain_next_sheet);
      index = h->chain_next_cell;
      cell_handle_release(&h);
    }
  }
  book_free(doc);
  EXPECT_EQ(allocator.used, 0u);
}

TEST(ChainRebuild, EqualsCountingEveryPrecedentOfEveryFormula) {
  // In the first book the forward sweep links C1, C2, B3 and C3, and the backward sweep B2 and B1;
  // read from the head that is B1 B2 C3 B3 C2 C1. In the last, C1 computes the text "B1" at run
  // time, yet it stands before B1, because only A1 counts as its precedent.
  const ChainBook books[] = {
      {"overlapping areas, one area read by several formulas",
       {{Number("A1", 1), Number("A2", 2), Number("A3", 3), Number("A4", 4), Number("A5", 5),
         FormulaCell("B1", "SUM(A1:A3)"), FormulaCell("B2", "SUM(A2:A5)+B1"), FormulaCell("B3", "SUM(A1:B2)"),
         FormulaCell("C1", "SUM(A1:A5)+SUM(A1:A5)"), FormulaCell("C2", "SUM(A1:A5)*B3"),
         FormulaCell("C3", "SUM(A1:A5,A2:A3,A3)")}},
       {},
       "1:B1 1:B2 1:C3 1:B3 1:C2 1:C1 "},
      {"whole columns, one holding its reader",
       {{Number("A1", 1), Number("A9", 9), FormulaCell("A5", "B1*2"), FormulaCell("B1", "SUM(A:A)"),
         FormulaCell("C1", "SUM(A:B)"), FormulaCell("C2", "SUM(C:C)"), FormulaCell("D7", "C1+C2")}},
       {},
       ""},
      {"3-D references and other sheets",
       {{Number("A1", 1), FormulaCell("B1", "SUM(S1:S3!A1:A2)"), FormulaCell("C1", "S2!B2+1")},
        {Number("A1", 10), Number("A2", 20), FormulaCell("B2", "S3!A1*2"), FormulaCell("C2", "S1!B1")},
        {FormulaCell("A1", "S2!A1+S2!A2"), FormulaCell("A2", "SUM(S1:S2!A1:C2)")}},
       {},
       ""},
      {"names, one naming an area, one a formula, one used on its own cell",
       {{Number("A1", 1), Number("A2", 2), FormulaCell("B1", "Total*2"), FormulaCell("B2", "Twice+Total"),
         FormulaCell("B3", "Total+Here"), FormulaCell("C1", "Total")}},
       {DumpName{"Total", "S1!$A$1:$A$2", -1}, DumpName{"Twice", "S1!$B$1*2", -1},
        DumpName{"Here", "S1!$B$3", -1}},
       ""},
      {"circular references, a cell that reads one and a self-reference through an area",
       {{FormulaCell("A1", "B1"), FormulaCell("B1", "A1+1"), FormulaCell("C1", "A1+1"), FormulaCell("D1", "D1"),
         FormulaCell("E1", "SUM(E2:E3)"), FormulaCell("E2", "E1"), FormulaCell("F1", "SUM(F1:F3)"), Number("F2", 4),
         FormulaCell("G1", "F1+C1"), FormulaCell("H1", "SUM(A1:G1)")}},
       {},
       ""},
      {"INDIRECT and OFFSET: only the references they are given are precedents",
       {{Number("A1", 1), Number("A2", 2), FormulaCell("B1", "INDIRECT(\"A2\")+A1"),
         FormulaCell("B2", "OFFSET(A1,1,0)"),
         FormulaCell("B3", "SUM(OFFSET(A1:A2,0,0))+B2"), FormulaCell("C1", "INDIRECT(\"B\"&A1)")}},
       {},
       "1:B2 1:B3 1:C1 1:B1 "},
  };
  for (const ChainBook& b : books) {
    std::string chain;
    ExpectChainAsCounted(b, &chain);
    // An empty chain means that the book is checked against the counting alone.
    if (!b.chain.empty()) {
      EXPECT_EQ(chain, b.chain) << b.what;
    }
  }
}

// Random books of cell, area, whole-column and 3-D references, names and cycles over three
// sheets: the rebuild equals the counting on each.
TEST(ChainRebuild, RandomBooksEqualCounting) {
  std::mt19937 rng(61);
  const char* cols = "ABCDEF";
  auto cell = [&](int c, int r) { return std::string(1, cols[c]) + std::to_string(r + 1); };
  auto any = [&] { return cell(int(rng() % 6), int(rng() % 8)); };
  const char* sheets[] = {"S1", "S2", "S3"};
  for (int round = 0; round < 30; ++round) {
    ChainBook b{"random", {{}, {}, {}}, {DumpName{"Block", "S2!$A$1:$C$4", -1}, DumpName{"Next", "S1!$B$2+1", -1}}, ""};
    for (int s = 0; s < 3; ++s)
      for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 8; ++r) {
          std::string name = cell(c, r);
          std::string text;
          switch (rng() % 9) {
            // Inside the switch, continue goes on to the next row of the loop, so a number skips
            // the formula push below and the next case leaves the cell empty.
            case 0: b.sheets[s].push_back(Number(name.c_str(), double(rng() % 20))); continue;
            case 1: continue;
            case 2: text = any() + "+" + any(); break;
            case 3: text = "SUM(" + any() + ":" + any() + ")"; break;
            case 4: text = "SUM(" + std::string(1, cols[rng() % 6]) + ":" + cols[rng() % 6] + ")"; break;
            case 5: text = "SUM(S1:S3!" + any() + ":" + any() + ")"; break;
            case 6: text = std::string(sheets[rng() % 3]) + "!" + any() + "*2"; break;
            case 7: text = rng() % 2 ? "SUM(Block)+Next" : "COUNT(" + any() + ":" + any() + "," + any() + ")"; break;
            default: text = "IF(" + any() + ">3,SUM(" + any() + ":" + any() + ")," + any() + ")"; break;
          }
          b.sheets[s].push_back(FormulaCell(name.c_str(), text.c_str()));
        }
    SCOPED_TRACE("round " + std::to_string(round));
    // No order can be written down beforehand for a random book, so the counting is the only
    // measure here.
    ExpectChainAsCounted(b);
  }
}

}  // namespace
}  // namespace sheet_test
