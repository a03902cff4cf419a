#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/sort.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// Which of two texts goes first in ascending order: -1 a, 1 b, 0 equal.
int Order(const char16_t* a, const char16_t* b) {
  int c = sort_cmp_text(a, b);
  return c == 2 ? -1 : c == 1 ? 1 : 0;
}

TEST(SortCollation, Texts) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    int want;
  } cases[] = {
      {u"co-op", u"coop", 1},        // equal when stripped; the shorter unstripped first
      {u"coop", u"co-op", -1},
      {u"co-op", u"coopa", -1},
      {u"don't", u"dont", 1},
      {u"\u00C6on", u"aeon", 0},
      {u"\u00C6on", u"aeoo", -1},
      {u"Stra\u00DFe", u"strasse", 0},
      {u"Stra\u00DFe", u"strasser", -1},
      {u"\u0153uvre", u"oeuvre", 0},
      {u"a", u"\u00E1", -1},
      {u"\u00E1", u"\u00E0", -1},
      {u"\u00E0", u"b", -1},
      {u"A", u"a", 0},
      {u"\u00C1", u"\u00E1", 0},
      {u"\u00E1b", u"ac", -1},       // the accent counts only where the letters are equal
      {u"\u00E4", u"\u00E3", -1},    // in the preference list before not in it
      {u"\u00E3", u"\u00E5", -1},    // neither listed: by folded code
      {u"\u00E7", u"c", 1},          // c has no list: by code
      {u"0", u"\u00BD", -1},
      {u"\u00BD", u"1", -1},
      {u"1", u"\u00B9", -1},
      {u"\u00B9", u"2", -1},
      {u"3", u"\u00B3", -1},
      {u"\u00B3", u"4", -1},
      {u"9", u"a", -1},              // digits before letters
      {u" x", u"!x", -1},            // space before punctuation
      {u"!", u"+", -1},
      {u"+", u"\u00A3", -1},
      {u"\u00A3", u"\u00A7", -1},
      {u"\u00A7", u"0", -1},
      {u"z", u"\u0100", -1},         // a character of U+0100 on: by upper-case code
      {u"\u0101", u"\u0100", 0},     // upper-case forms equal
      {u"", u"a", -1},
      {u"", u"", 0},
      {u"ab", u"abc", -1},
      {u"\u0178", u"y", 1},          // Ÿ is a letter; folds to ÿ, after y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Order(c.a, c.b), c.want);
    EXPECT_EQ(Order(c.b, c.a), -c.want);  // the comparison is antisymmetric
  }
}

TEST(SortCollation, Numbers) {
  struct Case {
    double a, b;
    int want;  // 0 equal, 1 a greater, 2 a smaller
  } cases[] = {
      {1.000000000000001, 1, 0},
      {123456789012345.6, 123456789012345.0, 0},
      {123456789012346.5, 123456789012345.0, 1},
      {0.05, 0.0500000000000001, 0},
      // Below 1 the tolerance keeps the exponent's sign: these differ at 15 digits.
      {0.05, 0.05000000000001, 2},
      {1e-15, 5e-15, 2},
      {5e-15, 1e-15, 1},
      {-1, 1, 2},
      {1, -1, 1},
      {0, 1e-300, 2},
      {-3, -2, 2},
      {2, 2, 0},
      // A value that is not finite (a damaged file's number) orders without its exponent.
      {HUGE_VAL, 1e308, 1},
      {1e308, HUGE_VAL, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(sort_cmp_numbers(c.a, c.b), c.want) << c.a << " " << c.b;
}

// A one-sheet book with column A filled from values; rows may be hidden.
class SortBook : public ::testing::Test {
 protected:
  void Load(const std::vector<DumpValue>& values, const std::vector<uint32_t>& hidden = {},
            const std::vector<DumpValue>& second = {}) {
    DumpBook dump = PlainBook();
    dump.sheets.emplace_back();
    DumpSheet& s = dump.sheets.back();
    s.name = "Sheet1";
    for (uint32_t r = 0; r < values.size(); ++r) {
      if (values[r].kind == '-') continue;
      DumpCell c;
      c.row = r;
      c.value = values[r];
      s.cells.push_back(c);
      if (r < second.size() && second[r].kind != '-') {
        DumpCell d;
        d.row = r;
        d.col = 1;
        d.value = second[r];
        s.cells.push_back(d);
      }
    }
    for (uint32_t r : hidden) {
      DumpRow row;
      row.row = r;
      row.hidden = true;
      s.rows.push_back(row);
    }
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    ASSERT_EQ(LoadPackage(dump, MakeEnv(&allocator_, swap_.get()), &doc_), kOk);
  }
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }
  std::vector<uint16_t> Sorted(uint32_t rows, bool ascending, int16_t key2 = -1) {
    sort_request r{0, 0, int32_t(rows) - 1, 1, 0, 0, uint16_t(ascending), key2, 1, -1, 1};
    uint16_t* order = nullptr;
    uint32_t n = 0;
    int changed = 0;
    EXPECT_EQ(sort_find_order(book_sheet_at(doc_, 0), &r, &order, &n, &changed), kOk);
    std::vector<uint16_t> out(order, order + n);
    std::free(order);
    last_changed_ = changed;
    return out;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  package_doc* doc_ = nullptr;
  int last_changed_ = 0;
};

DumpValue N(double v) { return DumpValue{'n', v, ""}; }
DumpValue S(const char* t) { return DumpValue{'s', 0, t}; }
DumpValue B(bool v) { return DumpValue{'b', v ? 1.0 : 0.0, ""}; }
DumpValue E(const char* t) { return DumpValue{'e', 0, t}; }
DumpValue Empty() { return DumpValue{}; }

TEST_F(SortBook, KindsAscendingAndDescending) {
  // 3, x, TRUE, #N/A, empty, given in a scrambled order.
  Load({E("#N/A"), Empty(), S("x"), B(true), N(3)});
  EXPECT_EQ(Sorted(5, true), (std::vector<uint16_t>{4, 2, 3, 0, 1}));
  EXPECT_EQ(Sorted(5, false), (std::vector<uint16_t>{0, 3, 2, 4, 1}));
}

TEST_F(SortBook, EqualKeysKeepTheirRowOrderAndHiddenRowsStay) {
  Load({S("b"), S("A"), S("a"), S("\xc3\xa1"), S("B"), S("a")}, {2});
  // Row 2 is hidden: five visible rows. A, a (row 5) equal and keep their order; á after them.
  EXPECT_EQ(Sorted(6, true), (std::vector<uint16_t>{1, 5, 3, 0, 4}));
}

TEST_F(SortBook, QuickSortOfManyRowsIsStableAndMatchesTheInsertionSort) {
  std::vector<DumpValue> values;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    values.push_back(i % 7 == 0 ? S(i % 2 ? "same" : "Same") : N(double((seed >> 16) % 50)));
  }
  Load(values);
  std::vector<uint16_t> order = Sorted(3000, true);
  ASSERT_EQ(order.size(), 3000u);
  for (size_t k = 1; k < order.size(); ++k) {
    const DumpValue& a = values[order[k - 1]];
    const DumpValue& b = values[order[k]];
    if (a.kind == 'n' && b.kind == 'n') {
      ASSERT_LE(a.number, b.number);
      if (a.number == b.number) { ASSERT_LT(order[k - 1], order[k]); }
    } else if (a.kind == 's' && b.kind == 's') {
      ASSERT_LT(order[k - 1], order[k]);  // "same" and "Same" compare equal
    } else {
      ASSERT_EQ(a.kind, 'n');  // numbers before texts
    }
  }
  // Already sorted: nothing changes.
  std::vector<DumpValue> sorted;
  for (int i = 0; i < 100; ++i) sorted.push_back(N(i));
  book_free(doc_);
  doc_ = nullptr;
  Load(sorted);
  Sorted(100, true);
  EXPECT_EQ(last_changed_, 0);
  Sorted(100, false);
  EXPECT_EQ(last_changed_, 1);
}

TEST_F(SortBook, AKeyCellThatCannotBeLoadedFailsTheSortWithTheLoadsCode) {
  // 30000 rows: sixty blocks of cells, of which a cap near a sixth of their size keeps a few.
  constexpr uint32_t kRows = 30000;
  std::vector<DumpValue> values;
  for (uint32_t i = 0; i < kRows; ++i) values.push_back(N(double(kRows - i)));
  allocator_.cap = kRows / 6 * sizeof(cell_rec) + 2 * 1024 * 1024;
  Load(values);
  ASSERT_NE(doc_, nullptr);
  ASSERT_GT(swap_->writes(), 0u);
  constexpr code_t kReadError = 0x1E;  // the system's error of a failing read
  swap_->FailReads(kReadError);
  sort_request r{0, 0, int32_t(kRows) - 1, 1, 0, 0, 1, -1, 1, -1, 1};
  uint16_t* order = nullptr;
  uint32_t n = 0;
  int changed = 0;
  EXPECT_NE(sort_find_order(book_sheet_at(doc_, 0), &r, &order, &n, &changed), kOk);
  EXPECT_EQ(order, nullptr);
  EXPECT_EQ(n, 0u);
  // Reads working again, the same sort under the same cap reverses the rows.
  swap_->FailReads(0);
  std::vector<uint16_t> sorted = Sorted(kRows, true);
  ASSERT_EQ(sorted.size(), kRows);
  for (uint32_t k = 0; k < kRows; ++k) ASSERT_EQ(sorted[k], kRows - 1 - k) << k;
}

TEST_F(SortBook, ManyRowsSortUnderAMemoryCapThatSwapsBlocks) {
  // 30000 rows, sixty blocks of cells: numbers in reverse order, or a thousand texts thirty
  // times over (equal keys keep their row order). Every block is swapped out and the cap then
  // leaves room for ten, so the sort's reads swap blocks in and out.
  constexpr uint32_t kRows = 30000;
  for (bool texts : {false, true}) {
    SCOPED_TRACE(texts ? "texts" : "numbers");
    std::vector<DumpValue> values;
    for (uint32_t i = 0; i < kRows; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "r%03u", (kRows - i) % 1000);
      values.push_back(texts ? S(name) : N(double(kRows - i)));
    }
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    swap_.reset();  // the next book's swap file takes the same name
    allocator_.cap = SIZE_MAX;
    Load(values);
    ASSERT_NE(doc_, nullptr);
    alloc_request evict_all{[](void*) { return false; }, nullptr};
    cell_store* store = sheet_cells(book_sheet_at(doc_, 0))->store;
    EXPECT_EQ(cell_store_swap_out(store, store->allocator, &evict_all), kErrMemory);
    allocator_.cap = allocator_.used + 10 * kBlockCells * sizeof(cell_rec);
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(ascending ? "ascending" : "descending");
      std::vector<uint16_t> want(kRows);
      for (uint32_t k = 0; k < kRows; ++k) want[k] = uint16_t(k);
      std::stable_sort(want.begin(), want.end(), [&](uint16_t a, uint16_t b) {
        const DumpValue& x = values[ascending ? a : b];
        const DumpValue& y = values[ascending ? b : a];
        return texts ? x.text < y.text : x.number < y.number;
      });
      const uint64_t refused = allocator_.refused;
      std::vector<uint16_t> sorted = Sorted(kRows, ascending);
      EXPECT_GT(allocator_.refused, refused);  // blocks were swapped to make room
      ASSERT_EQ(sorted.size(), kRows);
      for (uint32_t k = 0; k < kRows; ++k) ASSERT_EQ(sorted[k], want[k]) << k;
    }
  }
}

TEST_F(SortBook, SecondKeyDecidesTies) {
  Load({N(1), N(2), N(1), N(2)}, {}, {S("b"), S("a"), S("a"), Empty()});
  EXPECT_EQ(Sorted(4, true, 1), (std::vector<uint16_t>{2, 0, 1, 3}));
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// One sorted column of LibreOffice's: book, column, first and last row, the values it left top
// to bottom ("" for an empty cell).
struct SortedColumn {
  std::string book;
  uint32_t col, first, last;
  std::vector<std::string> values;
};

std::vector<SortedColumn> ReadSortOracle(const char* file) {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source != nullptr ? source : QRN_SOURCE_DIR) / "sheet/engine/tests/data/sort" /
                   file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<SortedColumn> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    if (line.back() == '\t') f.push_back("");
    EXPECT_GE(f.size(), 4u);
    if (f.size() < 4) continue;
    out.push_back({f[0], uint32_t(std::stoul(f[1])), uint32_t(std::stoul(f[2])), uint32_t(std::stoul(f[3])),
                   std::vector<std::string>(f.begin() + 4, f.end())});
  }
  return out;
}

// The column's values top to bottom against LibreOffice's.
void ExpectSortedAs(void* sheet, const SortedColumn& c, const uint16_t* order) {
  ASSERT_EQ(c.last - c.first + 1, c.values.size()) << "no hidden rows in these columns";
  for (uint32_t k = 0; k < c.values.size(); ++k) {
    cell_handle h = nullptr;
    sheet_get_cell(sheet, c.col, c.first + (order != nullptr ? order[k] : k), &h);
    const calc_value* v = h != nullptr ? operand_value(&h->content) : nullptr;
    const std::string& want = c.values[k];
    if (v == nullptr || v->kind == kValueEmpty) {
      EXPECT_EQ(want, "") << "row " << k;
    } else {
      EXPECT_FALSE(want.empty()) << "row " << k;
      double got = value_to_number(v);
      if (!want.empty()) {
        EXPECT_EQ(sort_cmp_numbers(got, std::stod(want)), 0) << "row " << k << ": " << got << " against " << want;
      }
    }
    cell_handle_release(&h);
  }
}

// Numeric corpus columns sort as LibreOffice sorts them (tests/data/sort/numeric_columns.tsv,
// written once by make_oracle.py there): the values top to bottom are the same.
TEST(SortOracle, NumericCorpusColumnsSortAsLibreOffice) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here (" << corpus << ")";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  int columns = 0;
  std::string loaded_book;
  DumpBook dump;
  for (const SortedColumn& c : ReadSortOracle("numeric_columns.tsv")) {
    SCOPED_TRACE(c.book + " column " + std::to_string(c.col));
    if (c.book != loaded_book) {
      std::string text, error;
      int status = RunDumper((corpus / c.book).string(), &text);
      if (status == 3) GTEST_SKIP() << "python3-openpyxl is not installed";
      ASSERT_EQ(status, 0);
      dump = DumpBook{};
      ASSERT_TRUE(ParseDump(text, &dump, &error)) << error;
      loaded_book = c.book;
    }
    TempDir dir;
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    package_doc* doc = nullptr;
    ASSERT_EQ(LoadPackage(dump, MakeEnv(&allocator, &swap), &doc), kOk);
    void* sheet = book_sheet_at(doc, 0);
    sort_request r{int32_t(c.first), int32_t(c.col), int32_t(c.last), int32_t(c.col), 0, 0, 1, -1, 1, -1, 1};
    uint16_t* order = nullptr;
    uint32_t n = 0;
    int changed = 0;
    ASSERT_EQ(sort_find_order(sheet, &r, &order, &n, &changed), kOk);
    ASSERT_EQ(n, c.values.size());
    ExpectSortedAs(sheet, c, order);
    std::free(order);
    book_free(doc);
    ++columns;
  }
  EXPECT_GT(columns, 10);
}

// The same for the corpus's .xls books (numeric_columns_xls.tsv, make_oracle.py's xls set),
// opened into the .xls model and sorted through the journalled command.
TEST(SortOracle, NumericXlsColumnsSortAsLibreOffice) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here (" << corpus << ")";
  const char16_t kPath[] = u"/My Documents/corpus.xls";
  int columns = 0;
  for (const SortedColumn& c : ReadSortOracle("numeric_columns_xls.tsv")) {
    SCOPED_TRACE(c.book + " column " + std::to_string(c.col));
    TempDir dir;
    EditHost host(dir.path());
    host.documents().AddFile(kPath, (corpus / c.book).string());
    host_callbacks cb = host.Callbacks();
    edit_session* s = nullptr;
    ASSERT_EQ(journal_session_open(&cb, &s), kOk);
    code_t rc = cmd_open_file(s, kPath, u"stamp 1");
    // Books the .xls model refuses (xlrd reads them): older formats.
    const std::pair<const char*, code_t> refused[] = {
        {"28772.xls", 0x073700FF},    // BOF records of 8 bytes
        {"bug_42794.xls", 0x073700FF},
        {"59074.xls", 0x07371701},    // no "Workbook" stream (a BIFF5 "Book")
    };
    code_t want = kOk;
    for (const auto& [book, code] : refused)
      if (c.book == book) want = code;
    EXPECT_EQ(rc, want);
    if (rc != kOk) {
      journal_session_close(s);
      continue;
    }
    EXPECT_FALSE(book_is_package_model(s->workbook));
    void* sheet = book_sheet_at(s->workbook, 0);
    book_set_active_sheet(s->workbook, sheet);
    sort_request r{int32_t(c.first), int32_t(c.col), int32_t(c.last), int32_t(c.col), 0, 0, 1, -1, 1, -1, 1};
    EXPECT_EQ(cmd_sort(s, &r), kOk);
    ExpectSortedAs(sheet, c, nullptr);
    book_free(s->workbook);
    s->workbook = nullptr;
    journal_session_close(s);
    ++columns;
  }
  EXPECT_GT(columns, 10);
}

}  // namespace
}  // namespace sheet_test
