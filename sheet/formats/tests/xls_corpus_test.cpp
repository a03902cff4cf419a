// Every corpus .xls read through the record layer and readers answers as python3-xlrd reads
// it (data/xls_oracle.txt, made by data/xls_oracle.py): sheets, date mode, shared strings,
// cells, columns, rows, merges and notes. Files xlrd refuses give a result code or open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "common/tests/OleTestSupport.h"
#include "common/VFile.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"

namespace {

struct OracleLine {
  uint32_t count;
  std::string digest;
};

using Oracle = std::map<std::string, std::map<std::string, OracleLine>>;

const Oracle& LoadOracle() {
  static Oracle oracle = [] {
    Oracle o;
    std::ifstream in(std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/xls_oracle.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string file, key, count, digest;
      std::getline(fields, file, '\t');
      std::getline(fields, key, '\t');
      std::getline(fields, count, '\t');
      std::getline(fields, digest);
      o[file][key] = OracleLine{uint32_t(std::stoul(count)), digest};
    }
    return o;
  }();
  return oracle;
}

constexpr int kShards = 8;

// The keys the record layer and readers answer for (fonts, formats and the palette come with
// the workbook model).
bool Compared(const std::string& key) {
  for (const char* prefix : {"sheets", "datemode", "sst", "cells.", "cols.", "rows.", "merges.", "notes."})
    if (key.rfind(prefix, 0) == 0) return true;
  return false;
}

// Workbooks xlrd reads that the format's rules refuse, with the code they give.
struct Refusal {
  const char* file;
  sheet::code_t code;
  const char* why;
};
constexpr Refusal kRefused[] = {
    {"46904.xls", 0x07371701, "BIFF8 records in a stream named \"Book\""},
    {"28772.xls", 0x073700FF, "BOF records of 8 bytes"},
    {"bug_42794.xls", 0x073700FF, "BOF records of 8 bytes"},
    {"ex42564-21435.xls", 0x073700FF, "BOF records of 8 bytes"},
};

class XlsCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsCorpus, ReadsAsXlrdDoes) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here";
  const Oracle& oracle = LoadOracle();
  ASSERT_FALSE(oracle.empty());
  int index = 0, compared = 0;
  for (const auto& [file, keys] : oracle) {
    if (index++ % kShards != GetParam()) continue;
    SCOPED_TRACE(file);
    xls_test::ReadBook book;
    sheet::code_t rc = xls_test::ReadFile((dir / file).string(), nullptr, &book);
    const std::string& status = keys.at("status").digest;
    if (status != "ok") continue;  // refused by xlrd: any result, no crash
    if (keys.at("biff").digest != "80") {
      EXPECT_NE(rc, 0u) << "a workbook before BIFF8 opened";
      continue;
    }
    const Refusal* refusal = nullptr;
    for (const Refusal& r : kRefused)
      if (file == r.file) refusal = &r;
    if (refusal != nullptr) {
      EXPECT_EQ(rc, refusal->code) << refusal->why;
      continue;
    }
    EXPECT_EQ(rc, 0u);
    if (rc != 0) continue;
    compared++;
    for (const auto& [key, expected] : keys) {
      if (!Compared(key)) continue;
      std::vector<std::string> lines;
      if (key == "datemode") {
        EXPECT_EQ(std::to_string(book.datemode), expected.digest);
        continue;
      }
      lines = book.Lines(key);
      if (xls_test::Digest(lines) == expected.digest && lines.size() == expected.count) continue;
      std::string sample;
      size_t shown = std::getenv("XLS_ORACLE_ALL") != nullptr ? lines.size() : 5;  // all lines, to diff
      for (size_t i = 0; i < lines.size() && i < shown; i++) sample += "\n  " + lines[i];
      ADD_FAILURE() << key << ": " << lines.size() << " lines, xlrd " << expected.count
                    << " (data/xls_oracle.py --lines FILE " << key << " shows xlrd's); ours begin:" << sample;
    }
  }
  std::printf("[ shard %d ] %d workbooks compared\n", GetParam(), compared);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsCorpus, ::testing::Range(0, kShards));

// Built-in number formats are not in the file, only their numbers; xlrd spells some of them
// its own way (13 "# ??/??", 14 to 17 in lower case, 41 to 44 with $ for "$" and the
// currency pairs the other way round) and has no text for numbers it does not know. The model's
// own texts for them are the engine's table; the comparison takes xlrd's. A number that is
// neither stored nor built in reads as format 0 ("General").
const char* XlrdBuiltin(uint32_t id) {
  static const char* const kTexts[50] = {
      "General", "0", "0.00", "#,##0", "#,##0.00", "$#,##0_);($#,##0)", "$#,##0_);[Red]($#,##0)",
      "$#,##0.00_);($#,##0.00)", "$#,##0.00_);[Red]($#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?", "# ?\?/??",
      "m/d/yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm", "h:mm:ss", "m/d/yy h:mm",
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, "#,##0_);(#,##0)", "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)",
      "#,##0.00_);[Red](#,##0.00)", "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)",
      "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)", "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)",
      "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", "mm:ss", "[h]:mm:ss", "mm:ss.0", "##0.0E+0", "@"};
  return id < 50 ? kTexts[id] : nullptr;
}

// What the opened workbook model answers of its globals, as the oracle's lines.
std::vector<std::string> ModelLines(sheet::biff_book* b, const std::string& key) {
  using namespace sheet;
  std::vector<std::string> out;
  if (key == "datemode") {
    out.push_back(std::to_string(b->date1904));
  } else if (key == "sheets") {
    for (uint32_t i = 0; i < b->sheets.count; i++) {
      biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
      if (s->type == 0)
        out.push_back(xls_test::Escape(xls_test::Utf8(s->name != nullptr ? s->name : u"")) + "\t" +
                      std::to_string(s->visibility));
    }
  } else if (key == "fonts") {
    for (uint32_t i = 0; i < b->fonts.count + (b->fonts.count > 4 ? 1 : 0); i++) {
      if (i == 4) {
        out.push_back("Dummy Font\t0\t0\t0\t0\t0");
        continue;
      }
      const biff_font* f = biff_book_font(b, i);
      out.push_back(xls_test::Escape(xls_test::Utf8(f->name != nullptr ? f->name : u"")) + "\t" +
                    std::to_string(f->height) + "\t" + std::to_string(f->style & kBiffFontBold ? 1 : 0) + "\t" +
                    std::to_string(f->style & kBiffFontItalic ? 1 : 0) + "\t" + std::to_string(f->underline) +
                    "\t" + std::to_string(f->color));
    }
  } else if (key == "formats") {
    for (uint32_t i = 0; i < b->xfs.count; i++) {
      const biff_xf* xf = static_cast<const biff_xf*>(chunk_array_at(&b->xfs, i));
      bool stored = false;
      for (uint32_t k = 0; k < b->numfmts.count && !stored; k++)
        stored = static_cast<const biff_numfmt*>(chunk_array_at(&b->numfmts, k))->id == xf->numfmt &&
                 static_cast<const biff_numfmt*>(chunk_array_at(&b->numfmts, k))->text != nullptr;
      if (!stored && XlrdBuiltin(xf->numfmt) != nullptr) {  // a built-in format: the file holds its number
        out.push_back(XlrdBuiltin(xf->numfmt));
        continue;
      }
      const char16_t* text = biff_book_number_format(b, xf->numfmt, nullptr);
      out.push_back(xls_test::Escape(xls_test::Utf8(text != nullptr ? text : u"")));
    }
  } else if (key == "sst") {
    // Every shared string through the model's seek index, asked for out of order (a stride
    // through the table) so that lookups start from stored index entries.
    uint32_t n = b->sst_count;
    uint64_t stride = n % 7919 == 0 ? 1 : 7919;  // a permutation of the indexes
    std::vector<std::string> texts(n);
    for (uint64_t k = 0; k < n; k++) {
      uint32_t i = uint32_t((k * stride) % n);
      biff_string str{};
      if (book_shared_string(b, i, &str, 0) != sheet::kOk) return {"read failed at " + std::to_string(i)};
      texts[i] = xls_test::Escape(xls_test::Utf8(str.text != nullptr ? str.text : u""));
      std::free(str.text);
    }
    out = texts;
  } else if (key == "palette") {
    for (uint32_t i = 8; i < 64; i++) {
      uint8_t c[4];
      color_of_index(b->palette, b->palette_count, i, c);
      out.push_back(std::to_string(i) + "\t" + std::to_string(c[1]) + "\t" + std::to_string(c[2]) + "\t" +
                    std::to_string(c[3]));
    }
  }
  return out;
}

// A corpus workbook opened as the program opens it.
struct CorpusBook {
  sheet_test::TempDir temp;
  sheet_test::TestAllocator allocator;
  sheet_test::TestFile swap{temp.File("swap")};
  sheet::engine_env env = sheet_test::MakeEnv(&allocator, &swap);
  xls_test::DocumentPort doc;
  void* book = nullptr;
  sheet::code_t rc;
  explicit CorpusBook(const std::filesystem::path& path) : doc(path.string()) {
    env.document = doc.port;
    rc = sheet::workbook_file_open(&env, &book, nullptr, 0, nullptr);
  }
};

// Whether xlrd refuses the workbook or the format's rules do.
bool RefusedBook(const std::string& file, const std::map<std::string, OracleLine>& keys) {
  bool refused = keys.at("status").digest != "ok" || keys.at("biff").digest != "80";
  for (const Refusal& r : kRefused) refused = refused || file == r.file;
  return refused;
}

class XlsModelCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsModelCorpus, OpenedWorkbooksAnswerAsXlrdReadsThem) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here";
  const Oracle& oracle = LoadOracle();
  int index = 0;
  for (const auto& [file, keys] : oracle) {
    if (index++ % kShards != GetParam()) continue;
    SCOPED_TRACE(file);
    CorpusBook opened(dir / file);
    sheet::code_t rc = opened.rc;
    void* book = opened.book;
    if (RefusedBook(file, keys)) {  // a result code or a workbook, and nothing left over
      if (rc == 0) sheet::biff_book_free(static_cast<sheet::biff_book*>(book));
      EXPECT_EQ(opened.allocator.used, 0u);
      continue;
    }
    EXPECT_EQ(rc, 0u);
    if (rc != 0) continue;
    sheet::biff_book* b = static_cast<sheet::biff_book*>(book);
    for (const char* key : {"datemode", "sheets", "sst", "fonts", "formats", "palette"}) {
      const OracleLine& expected = keys.at(key);
      std::vector<std::string> lines = ModelLines(b, key);
      bool same = key == std::string("datemode") ? lines[0] == expected.digest
                                                  : xls_test::Digest(lines) == expected.digest &&
                                                        lines.size() == expected.count;
      // 12561-1.xls: XFs of format 56, which the file does not define; xlrd gives no text.
      if (same || (file == "12561-1.xls" && std::string(key) == "formats")) continue;
      std::string sample;
      size_t shown = std::getenv("XLS_ORACLE_ALL") != nullptr ? lines.size() : 5;
      for (size_t i = 0; i < lines.size() && i < shown; i++) sample += "\n  " + lines[i];
      ADD_FAILURE() << key << ": " << lines.size() << " lines, xlrd " << expected.count << "; ours begin:" << sample;
    }
    sheet::biff_book_free(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsModelCorpus, ::testing::Range(0, kShards));

// A cell's value as data/xls_cell_values.py writes xlrd's.
std::string ValueLine(const sheet::calc_value* v) {
  using namespace sheet;
  auto hex = [](const void* bytes, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
      std::snprintf(two, sizeof two, "%02x", static_cast<const unsigned char*>(bytes)[i]);
      out += two;
    }
    return out;
  };
  if (v == nullptr) return "area";
  switch (v->kind) {
    case kValueInt:
    case kValueNumber: {
      double d = value_to_number(v);
      return "n " + hex(&d, 8);  // little-endian, as the target stores it
    }
    case kValueText: {
      std::string utf8 = xls_test::Utf8(v->u.text != nullptr ? v->u.text : u"");
      return utf8.empty() ? "s " : "s " + hex(utf8.data(), utf8.size());
    }
    case kValueBool: return std::string("b ") + (v->u.flag ? "1" : "0");
    case kValueError: return "e " + std::to_string(v->u.error);
    case kValueEmpty: return "empty";
    default: return "other";
  }
}

class XlsRefusedFormulaCorpus : public ::testing::TestWithParam<int> {};

// Every corpus workbook that opens: each formula cell the decoder refuses shows the result
// xlrd gives for it (the one the file stores), and every place of a sheet is one cell.
TEST_P(XlsRefusedFormulaCorpus, RefusedFormulasShowXlrdsValuesAndNoPlaceIsReadTwice) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here";
  const Oracle& oracle = LoadOracle();
  int index = 0, refused = 0, books = 0;
  for (const auto& [file, keys] : oracle) {
    if (index++ % kShards != GetParam()) continue;
    if (RefusedBook(file, keys)) continue;
    SCOPED_TRACE(file);
    CorpusBook opened(dir / file);
    if (opened.rc != 0) continue;
    sheet::biff_book* b = static_cast<sheet::biff_book*>(opened.book);
    std::string asked, ours;
    for (uint32_t i = 0; i < b->sheets.count; i++) {
      sheet::biff_sheet* s = *static_cast<sheet::biff_sheet**>(chunk_array_at(&b->sheets, i));
      uint64_t last = 0;
      for (uint32_t k = 0; k < sheet::cell_list_count(&s->cells); k++) {
        sheet::cell_handle h = nullptr;
        if (sheet::cell_list_get(&h, &s->cells, k) == nullptr) continue;
        uint64_t place = uint64_t(h->row) << 8 | h->col;
        EXPECT_TRUE(k == 0 || place > last) << "sheet " << i << " row " << h->row << " column " << h->col;
        last = place;
        sheet::cell_handle_release(&h);
      }
      for (uint32_t k = 0; k < s->kept_formula_count; k++) {
        uint32_t row = s->kept_formulas[k].packed >> 8, col = s->kept_formulas[k].packed & 0xFF;
        sheet::cell_handle h = nullptr;
        if (sheet::cell_list_lookup(&h, &s->cells, col, row) == nullptr) continue;
        asked += xls_test::Utf8(s->name) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\n";
        ours += ValueLine(sheet::operand_value(&h->content)) + "\n";
        sheet::cell_handle_release(&h);
        refused++;
      }
    }
    sheet::biff_book_free(b);
    if (asked.empty()) continue;
    books++;
    std::string cells = opened.temp.File("cells.txt");
    std::ofstream(cells, std::ios::binary) << asked;
    std::string xlrd;
    ASSERT_TRUE(OleRunCommand("/usr/bin/python3 " + OleShellQuote(std::string(QRN_SOURCE_DIR) +
                                                                  "/sheet/formats/tests/data/xls_cell_values.py") +
                                  " " + OleShellQuote((dir / file).string()) + " < " + OleShellQuote(cells),
                              &xlrd))
        << xlrd;
    std::istringstream a(asked), o(ours), x(xlrd);
    for (std::string cell, mine, theirs; std::getline(a, cell) && std::getline(o, mine);) {
      std::getline(x, theirs);
      if (mine == "empty" && theirs == "s ") continue;  // an empty-text result
      EXPECT_EQ(mine, theirs) << cell;
    }
  }
  std::printf("[ shard %d ] %d refused formula cells in %d workbooks\n", GetParam(), refused, books);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsRefusedFormulaCorpus, ::testing::Range(0, kShards));

}  // namespace
