// The calculation chain, new workbooks and cell edits of the package model.
#include <gtest/gtest.h>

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

void FreeDoc(package_doc* doc) {
  wbrec_free(doc);
  std::free(doc);
}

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
  void TearDown() override {
    if (doc_ != nullptr) FreeDoc(doc_);
    EXPECT_EQ(allocator_.used, 0u);
  }

  static void Pos(const char* name, uint32_t* col, uint32_t* row) { ASSERT_TRUE(ParseCellName(name, col, row)); }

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
    operand_free(&in.content);
    return rc;
  }

  cell_handle Cell(const char* name, void* sheet = nullptr) {
    uint32_t col = 0, row = 0;
    Pos(name, &col, &row);
    cell_handle h = nullptr;
    cell_list_lookup(&h, sheet_cells(sheet != nullptr ? sheet : sheet_), col, row);
    return h;
  }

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
    for (int guard = 0; sheet != nullptr && guard < 1000; ++guard) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, sheet_cells(sheet), index) == nullptr) return out + "?";
      out += ColumnName(h->col) + std::to_string(h->row + 1) + " ";
      sheet = book_sheet_by_chain_id(doc_, h->chain_next_sheet);
      index = h->chain_next_cell;
      cell_handle_release(&h);
    }
    return out;
  }

  static std::string ColumnName(uint32_t c) {
    std::string s;
    for (++c; c > 0; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
  }

  // The cell the link of a cell names.
  std::string LinkOf(const char* name) {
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
  EXPECT_EQ(book_chain(doc_)->head_sheet, nullptr);
  EXPECT_EQ(calc_recalc_all(doc_, nullptr), kOk);
}

TEST_F(ChainFixture, OrderAndDependentsInAnyEntryOrder) {
  ASSERT_EQ(Set("C1", "=B1*2"), kOk);
  ASSERT_EQ(Set("B1", "=A1+1"), kOk);
  ASSERT_EQ(Set("A1", "1"), kOk);
  EXPECT_EQ(Value("C1"), 4);
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  EXPECT_EQ(ChainText(), "B1 C1 ");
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
  ASSERT_EQ(calc_recalc_all(doc_, nullptr), kOk);
  EXPECT_EQ(Value("E1"), 0);
  EXPECT_EQ(Value("C1"), 12);
}

TEST_F(ChainFixture, CircularEntriesAreRefused) {
  ASSERT_EQ(Set("A1", "7"), kOk);
  EXPECT_EQ(Set("A1", "=A1+1"), kSheetErrCircular);
  EXPECT_EQ(Value("A1"), 7);
  ASSERT_EQ(Set("C1", "=A1+1"), kOk);
  EXPECT_EQ(Set("A1", "=C1"), kSheetErrCircular);
  EXPECT_EQ(Value("A1"), 7);
  EXPECT_EQ(Value("C1"), 8);
  // Through a range and another sheet.
  void* s2 = book_sheet_at(doc_, 1);
  ASSERT_EQ(Set("B5", "=Sheet1!C1*2", s2), kOk);
  EXPECT_EQ(Set("A1", "=Sheet2!A1:C9"), kSheetErrCircular);
  EXPECT_EQ(Value("B5", s2), 16);
}

TEST_F(ChainFixture, ReorderIsNotCircular) {
  ASSERT_EQ(Set("E1", "3"), kOk);
  ASSERT_EQ(Set("D1", "=A1+1"), kOk);
  ASSERT_EQ(Set("C1", "=E1*2"), kOk);
  ASSERT_EQ(calc_chain_rebuild(doc_), kOk);
  ASSERT_EQ(ChainText(), "D1 C1 ");
  uint32_t col = 0, row = 0;
  Pos("A1", &col, &row);
  std::u16string t = u"=C1";
  value_input in;
  ASSERT_EQ(value_parse_input(sheet_, col, row, nullptr, t.c_str(), 3, nullptr, &in, nullptr), kOk);
  std::free(in.format);
  cell_rec holder{};
  holder.col = col;
  holder.row = row;
  holder.refs = 1;
  holder.content = in.content;
  chain_pos at{sheet_, row, col};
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
  req.row_offset = uint32_t(-2);
  req.operand = &in.content;
  ASSERT_EQ(shrec_set_cell_value(static_cast<sheet_rec*>(sheet_), col, row, &req, nullptr), kOk);
  operand_free(&in.content);
  EXPECT_EQ(Value("B2"), -1000 - kErrorRef);
}

TEST_F(ChainFixture, ValueIntoSharedGroupUnsharesIt) {
  sheet_rec* s = static_cast<sheet_rec*>(sheet_);
  formula_range fr{};
  fr.first_col = fr.last_col = fr.master_col = 1;
  fr.last_row = 2;
  parse_report report{};
  ASSERT_EQ(formula_parse_text(u"A1+1", nullptr, sheet_, 1, 0, &report, &fr.master), kOk);
  ASSERT_EQ(report.kind, 0u);
  ASSERT_EQ(chunk_array_push(&s->shared_formulas, &fr), kOk);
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
      default: text = "=" + cells[rng() % 12] + ":" + cells[12 + rng() % 24] + "+1"; break;
    }
    code_t rc = Set(target.c_str(), text.c_str());
    ASSERT_TRUE(rc == kOk || rc == kSheetErrCircular) << target << " " << text << " " << rc;
    if (rc != kOk) ++refused;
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

}  // namespace
}  // namespace sheet_test
