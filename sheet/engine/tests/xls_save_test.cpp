// Cell records written back into the stored stream of an .xls workbook: the records of single
// cells, and whole worksheets rewritten block by block after edits, read by python3-xlrd in a
// copy of the file with exactly those edits (shared strings keeping their runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_cell_write.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A workbook of one sheet with an empty stream to write records into.
struct OneSheet {
  XlsGlobals g{1};
  biff_stream* stream = nullptr;
  OneSheet() {
    EXPECT_EQ(g.rc, kOk);
    EXPECT_EQ(biff_stream_create_empty(&g.book->host, &stream), kOk);
  }
  ~OneSheet() { biff_stream_close(&stream); }
  biff_sheet* Sheet() { return static_cast<biff_sheet*>(g.Sheet(0)); }
  // The bytes biff_write_cell inserts for the cell.
  std::string Write(cell_rec* c, code_t* rc) {
    std::vector<uint8_t> buffer(kBiffRecordBuffer);
    uint32_t start = stream->size(stream->context), offset = start;
    c->refs = 2;
    cell_rec* h = c;
    *rc = biff_write_cell(g.book, Sheet(), &g.book->host, buffer.data(), &h, stream, &offset);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(c->refs, 1);  // the handle was released
    std::string out(offset - start, '\0');
    code_t error = kOk;
    stream->read(stream->context, out.data(), uint32_t(out.size()), start, &error);
    return out;
  }
};

TEST(XlsSave, EachCellKindIsWrittenAsItsRecord) {
  const struct {
    const char* name;
    uint32_t kind;  // value kind, or 100 + a formula whose cached result is the value
    double number;
    const char16_t* text;
    const char* expect;
  } cases[] = {
      {"empty", kValueEmpty, 0, nullptr, "01 02 06 00 02 00 01 00 15 00"},
      {"largest RK integer", kValueInt, 536870911, nullptr, "7E 02 0A 00 02 00 01 00 15 00 FE FF FF 7F"},
      {"past the RK range", kValueInt, 536870912, nullptr,
       "03 02 0E 00 02 00 01 00 15 00 00 00 00 00 00 00 C0 41"},
      {"whole number", kValueNumber, 3.0, nullptr, "7E 02 0A 00 02 00 01 00 15 00 0E 00 00 00"},
      {"minus one", kValueNumber, -1.0, nullptr, "7E 02 0A 00 02 00 01 00 15 00 FE FF FF FF"},
      {"fraction", kValueNumber, 3.5, nullptr, "03 02 0E 00 02 00 01 00 15 00 00 00 00 00 00 00 0C 40"},
      {"TRUE", kValueBool, 1, nullptr, "05 02 08 00 02 00 01 00 15 00 01 00"},
      {"#DIV/0!", kValueError, kErrorDiv0, nullptr, "05 02 08 00 02 00 01 00 15 00 07 01"},
      {"an internal error as #VALUE!", kValueError, 0x103, nullptr, "05 02 08 00 02 00 01 00 15 00 0F 01"},
      {"text not from the table", kValueText, 0, u"ab\u00e9", "04 02 0C 00 02 00 01 00 15 00 03 00 00 61 62 E9"},
      {"formula, text result", 100 + kValueText, 0, u"abc",
       "06 00 1D 00 02 00 01 00 15 00 00 00 00 00 00 00 FF FF 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03 "
       "07 02 06 00 03 00 00 61 62 63"},
      {"formula, number result", 100 + kValueNumber, 2.5, nullptr,
       "06 00 1D 00 02 00 01 00 15 00 00 00 00 00 00 00 04 40 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03"},
      {"formula, boolean result", 100 + kValueBool, 0, nullptr,
       "06 00 1D 00 02 00 01 00 15 00 01 00 00 00 00 00 FF FF 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03"},
      {"formula, error result", 100 + kValueError, kErrorNA, nullptr,
       "06 00 1D 00 02 00 01 00 15 00 02 00 2A 00 00 00 FF FF 00 00 00 00 00 00 07 00 1E 01 00 1E 02 00 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneSheet o;
    cell_rec cell{};
    cell.row = 2;
    cell.col = 1;
    cell.xf = 0x15;
    calc_value v{};
    uint32_t kind = c.kind >= 100 ? c.kind - 100 : c.kind;
    v.kind = kind;
    if (kind == kValueInt) v.u.i = int32_t(c.number);
    if (kind == kValueNumber) v.u.d = c.number;
    if (kind == kValueBool) v.u.flag = uint8_t(c.number);
    if (kind == kValueError) v.u.error = uint32_t(c.number);
    if (kind == kValueText) v.u.text = const_cast<char16_t*>(c.text);
    formula f{};
    if (c.kind >= 100) {
      parse_report report{};
      ASSERT_EQ(formula_parse_text(u"1+2", nullptr, o.Sheet(), 1, 2, &report, &f), kOk);
      cell.content.kind = kOperandFormula;
      cell.content.u.formula.f = f;
      cell.content.u.formula.cached = v;
    } else {
      cell.content.kind = kOperandConstant;
      cell.content.u.value = v;
    }
    code_t rc = kOk;
    EXPECT_EQ(Hex(o.Write(&cell, &rc)), c.expect);
    EXPECT_EQ(rc, kOk);
    if (c.kind >= 100) formula_free(&f, 1);
  }
}

TEST(XlsSave, ATextCellReadFromTheTableIsWrittenWithItsStringNumberUntilEdited) {
  OneSheet o;
  biff_sheet* s = o.Sheet();
  cell_rec cell{};
  cell.row = 300;
  cell.col = 4;
  cell.xf = 15;
  cell.content.kind = kOperandConstant;
  cell.content.u.value.kind = kValueText;
  cell.content.u.value.u.text = const_cast<char16_t*>(u"kept");
  // Numbers kept out of order are found by position.
  ASSERT_EQ(biff_sheet_keep_string_index(s, 4, 300, 77), kOk);
  ASSERT_EQ(biff_sheet_keep_string_index(s, 0, 2, 5), kOk);
  ASSERT_EQ(biff_sheet_keep_string_index(s, 9, 300, 6), kOk);
  code_t rc = kOk;
  EXPECT_EQ(Hex(o.Write(&cell, &rc)), "FD 00 0A 00 2C 01 04 00 0F 00 4D 00 00 00");
  cell.flags |= kCellEdited;
  EXPECT_EQ(Hex(o.Write(&cell, &rc)), "04 02 0D 00 2C 01 04 00 0F 00 04 00 00 6B 65 70 74");
  // A text too long for one record without the table is refused, not cut.
  std::u16string wide(5000, u'\u3042');
  cell.content.u.value.u.text = wide.data();
  o.Write(&cell, &rc);
  EXPECT_EQ(rc, kErrUnknown);
}

TEST(XlsSave, KeptStringNumbersFollowTheirCellsThroughRowAndColumnEdits) {
  // (col, row) -> number before, and after each edit (0xFFFFFFFF: the cell is gone).
  const struct {
    const char* name;
    uint32_t op, first, count;
    uint32_t a, b, c;  // the numbers now found at the moved places of (4,300), (0,2), (9,300)
    uint32_t a_col, a_row, b_col, b_row, c_col, c_row;
  } cases[] = {
      {"rows inserted above two", kEditInsertRows, 100, 5, 77, 5, 6, 4, 305, 0, 2, 9, 305},
      {"rows deleted below one", kEditDeleteRows, 3, 10, 77, 5, 6, 4, 290, 0, 2, 9, 290},
      {"the row itself deleted", kEditDeleteRows, 300, 1, 0xFFFFFFFFu, 5, 0xFFFFFFFFu, 4, 300, 0, 2, 9, 300},
      {"columns inserted between", kEditInsertCols, 5, 2, 77, 5, 6, 4, 300, 0, 2, 11, 300},
      {"a column deleted before", kEditDeleteCols, 0, 1, 77, 0xFFFFFFFFu, 6, 3, 300, 0, 2, 8, 300},
      {"pushed past the last column", kEditInsertCols, 1, 250, 77, 5, 0xFFFFFFFFu, 254, 300, 0, 2, 259, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneSheet o;
    biff_sheet* s = o.Sheet();
    ASSERT_EQ(biff_sheet_keep_string_index(s, 4, 300, 77), kOk);
    ASSERT_EQ(biff_sheet_keep_string_index(s, 0, 2, 5), kOk);
    ASSERT_EQ(biff_sheet_keep_string_index(s, 9, 300, 6), kOk);
    biff_sheet_move_string_indexes(s, c.op, c.first, c.count);
    auto number = [&](uint32_t col, uint32_t row) {
      cell_rec cell{};
      cell.row = row;
      cell.col = col;
      cell.content.kind = kOperandConstant;
      cell.content.u.value.kind = kValueText;
      cell.content.u.value.u.text = const_cast<char16_t*>(u"x");
      return biff_sheet_string_index(s, &cell);
    };
    if (c.a != 0xFFFFFFFFu) { EXPECT_EQ(number(c.a_col, c.a_row), c.a); }
    if (c.b != 0xFFFFFFFFu) { EXPECT_EQ(number(c.b_col, c.b_row), c.b); }
    if (c.c != 0xFFFFFFFFu && c.c_col < 256) { EXPECT_EQ(number(c.c_col, c.c_row), c.c); }
    // No number is left at a place its cell left.
    uint32_t left = 0;
    for (uint32_t i = 0; i < s->sst_cell_count; ++i) left += s->sst_cells[i].sst == 77 || s->sst_cells[i].sst == 6;
    EXPECT_EQ(left, uint32_t(c.a != 0xFFFFFFFFu) + uint32_t(c.c != 0xFFFFFFFFu));
    if (c.op == kEditInsertRows) { EXPECT_EQ(number(4, 300), 0xFFFFFFFFu); }
  }
}

// The cells of a workbook file as xlrd reads them, by "sheet\trow\tcol".
std::map<std::string, std::string> XlrdCells(const std::string& path) {
  std::map<std::string, std::string> out;
  std::istringstream lines(RunDataScript("xls_cells.py", ShellQuote(path)));
  std::string line;
  while (std::getline(lines, line)) {
    size_t third = line.find('\t', line.find('\t', line.find('\t') + 1) + 1);
    if (third == std::string::npos) {
      out["?"] += line;
      continue;
    }
    out[line.substr(0, third)] = line.substr(third + 1);
  }
  return out;
}

// Sets a cell's contents alone (no number format) in the .xls model: a number, a formula
// ("=..."), else a text.
code_t SetContent(biff_sheet* s, uint32_t col, uint32_t row, const std::u16string& text) {
  calc_operand op{};
  char* end = nullptr;
  std::string narrow(text.begin(), text.end());
  double number = std::strtod(narrow.c_str(), &end);
  if (text[0] == u'=') {
    formula f{};
    parse_report report{};
    if (code_t rc = formula_parse_text(text.c_str() + 1, nullptr, s, col, row, &report, &f); rc != kOk) return rc;
    calc_value empty{};
    operand_init_formula(&op, &f, &empty);
  } else if (end != nullptr && *end == 0) {
    operand_init_number(&op, number);
  } else {
    wchar* copy = static_cast<wchar*>(std::malloc((text.size() + 1) * sizeof(wchar)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    operand_init_text(&op, copy);
  }
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &op;
  return biff_sheet_set_cell_value(s, col, row, &req, nullptr);
}

// Corpus workbooks whose formulas all decode and whose cached results the recalculation keeps.
const char* const kSaveBooks[] = {"19599-2.xls", "12843-2.xls", "44010-SingleChart.xls", "59830.xls"};

TEST(XlsSave, EditedWorksheetsSavedIntoACopyReadInXlrdWithExactlyThoseChanges) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  for (const char* name : kSaveBooks) {
    SCOPED_TRACE(name);
    std::string source = (corpus / name).string();
    TempDir dir;
    XlsFileSession o(dir.path(), source);
    ASSERT_EQ(o.open_rc, kOk);
    std::map<std::string, std::string> before = XlrdCells(source);
    ASSERT_EQ(before.count("?"), 0u) << before["?"];
    biff_book* b = o.Book();
    ASSERT_EQ(b->calc_list.count, 0u);  // every formula is held as the file has it
    // A cell from the string table has the runs flag exactly when its string has formatting
    // runs or a phonetic block; every cell xlrd reads runs for is among them.
    std::set<uint32_t> rich_strings;
    std::istringstream sst(RunDataScript("xls_sst_flags.py", ShellQuote(source)));
    for (std::string line; std::getline(sst, line);) rich_strings.insert(uint32_t(std::stoul(line)));
    std::set<std::string> rich, flagged, expect_flagged;
    for (const auto& [key, value] : before)
      if (value.size() < 2 || value.substr(value.size() - 2) != "[]") rich.insert(key);
    for (uint32_t i = 0; i < b->sheets.count; ++i) {
      biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
      cell_iter it{};
      cell_iter_init(&s->cells, &it);
      for (cell_handle h = nullptr; cell_iter_next(&h, &it) != nullptr;) {
        std::string key = Utf8(s->name) + "\t" + std::to_string(h->row) + "\t" + std::to_string(h->col);
        if (h->flags & kCellRich) flagged.insert(key);
        uint32_t sst_index = biff_sheet_string_index(s, h);
        if (sst_index != 0xFFFFFFFFu && rich_strings.count(sst_index)) expect_flagged.insert(key);
      }
    }
    EXPECT_EQ(flagged, expect_flagged);
    for (const std::string& key : rich) EXPECT_TRUE(flagged.count(key)) << key;
    // Contents set in the model, away from the cells the workbook's formulas use: a number, a
    // text and a formula in the first row, and a number below the used rows.
    std::string first = Utf8(static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0))->name);
    biff_sheet* s0 = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
    ASSERT_EQ(SetContent(s0, 250, 0, u"4321.5"), kOk);
    ASSERT_EQ(SetContent(s0, 251, 0, u"new text"), kOk);
    ASSERT_EQ(SetContent(s0, 252, 0, u"=IQ1*2"), kOk);
    ASSERT_EQ(SetContent(s0, 253, 70, u"17"), kOk);
    ASSERT_EQ(SaveAllCells(b), kOk);
    std::string copy = dir.File("saved.xls");
    ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(b)));
    std::map<std::string, std::string> after = XlrdCells(copy);
    ASSERT_EQ(after.count("?"), 0u) << after["?"];
    auto key = [&](uint32_t row, uint32_t col) {
      return first + "\t" + std::to_string(row) + "\t" + std::to_string(col);
    };
    auto Xf = [&](uint32_t row, uint32_t col) {  // the format the model gave the cell
      cell_handle h = nullptr;
      uint32_t xf = cell_list_lookup(&h, &s0->cells, col, row) != nullptr ? h->xf : 0xFFFF;
      cell_handle_release(&h);
      return "\t" + std::to_string(xf) + "\t[]";
    };
    std::map<std::string, std::string> expect = before;
    expect[key(0, 250)] = "2\t4321.5" + Xf(0, 250);
    expect[key(0, 251)] = "1\t'new text'" + Xf(0, 251);
    expect[key(0, 252)] = "2\t8643" + Xf(0, 252);
    expect[key(70, 253)] = "2\t17" + Xf(70, 253);
    // Formula cells hold what the recalculation at open gave (within rounding of the printed
    // value); every other cell is as the file had it.
    for (const auto& [k, v] : expect) {
      if (after[k] == v) continue;
      std::istringstream fields(k);
      std::string sheet_name, row, col;
      std::getline(fields, sheet_name, '\t');
      std::getline(fields, row, '\t');
      std::getline(fields, col, '\t');
      double model = 0;
      bool formula_cell = false;
      for (uint32_t i = 0; i < b->sheets.count; ++i) {
        biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
        if (Utf8(s->name) != sheet_name) continue;
        cell_handle h = nullptr;
        if (cell_list_lookup(&h, &s->cells, uint32_t(std::stoul(col)), uint32_t(std::stoul(row))) != nullptr &&
            h->content.kind == kOperandFormula) {
          formula_cell = true;
          model = value_to_number(&h->content.u.formula.cached);
        }
        cell_handle_release(&h);
      }
      std::string got = after[k];
      size_t tab = got.find('\t');
      double saved = tab != std::string::npos ? std::strtod(got.c_str() + tab + 1, nullptr) : -1;
      EXPECT_TRUE(formula_cell && std::fabs(saved - model) <= 1e-9 * std::max(1.0, std::fabs(model)))
          << k << ": " << got << " for " << v;
    }
    for (const auto& [k, v] : after) EXPECT_TRUE(expect.count(k)) << k << " " << v;
  }
}

TEST(XlsSave, TextCellsMovedByInsertedRowsAreSavedWithTheirOwnStrings) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  std::string source = (corpus / "19599-2.xls").string();
  TempDir dir;
  XlsFileSession o(dir.path(), source);
  ASSERT_EQ(o.open_rc, kOk);
  std::map<std::string, std::string> before = XlrdCells(source);
  biff_sheet* s0 = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
  const std::string first = Utf8(s0->name);
  ASSERT_EQ(biff_sheet_insert_rows(s0, 0, 2, nullptr), kOk);
  ASSERT_EQ(SaveAllCells(o.Book()), kOk);
  std::string copy = dir.File("saved.xls");
  ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(o.Book())));
  std::map<std::string, std::string> after = XlrdCells(copy);
  ASSERT_EQ(after.count("?"), 0u) << after["?"];
  uint32_t texts = 0;
  for (const auto& [key, value] : before) {
    std::istringstream fields(key);
    std::string sheet_name, row, col;
    std::getline(fields, sheet_name, '\t');
    std::getline(fields, row, '\t');
    std::getline(fields, col, '\t');
    if (sheet_name != first || value.rfind("1\t", 0) != 0) continue;  // text cells of the edited sheet
    ++texts;
    std::string moved = first + "\t" + std::to_string(std::stoul(row) + 2) + "\t" + col;
    // The kind and the text; the format column may differ where the row lent its settings.
    EXPECT_EQ(after[moved].substr(0, after[moved].find('\t', 2)), value.substr(0, value.find('\t', 2))) << key;
  }
  EXPECT_GT(texts, 0u);
}

// Formulas the decoder refuses (ptgAreaErr, an add-in call) are written back as they were
// stored, FORMULA and STRING records alike, at their places after a row insert; never as the
// constants they show.
TEST(XlsSave, FormulasTheDecoderRefusedAreWrittenBackAsStored) {
  std::string source = std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/refused_formulas.xls";
  std::string stored = RunDataScript("xls_records.py", "--formulas " + ShellQuote(source));
  ASSERT_EQ(stored.rfind("failed:", 0), std::string::npos) << stored;
  for (bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "after a row inserted above" : "as opened");
    TempDir dir;
    XlsFileSession o(dir.path(), source);
    ASSERT_EQ(o.open_rc, kOk);
    biff_sheet* s0 = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
    ASSERT_EQ(o.Book()->calc_list.count, 2u);
    if (insert) { ASSERT_EQ(biff_sheet_insert_rows(s0, 0, 1, nullptr), kOk); }
    ASSERT_EQ(SaveAllCells(o.Book()), kOk);
    std::string copy = dir.File("saved.xls");
    ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(o.Book())));
    // Lines "row col tokens extra": B1 and B2 (ptgAreaErr 2B, ptgNameX 59 with ptgFuncVar 255)
    // as the file stored them, one row down after the insert; C1 and C2 encoded again.
    std::istringstream lines(stored);
    std::string expect;
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      uint32_t row = 0, col = 0;
      std::string tokens, extra;
      fields >> row >> col >> tokens >> extra;
      if (col != 1) continue;
      expect += std::to_string(row + (insert ? 1 : 0)) + " 1 " + tokens + " " + extra + "\n";
    }
    EXPECT_EQ(expect.size() > 20 && expect.find(" 1 2b") != std::string::npos, true) << expect;
    std::istringstream saved(RunDataScript("xls_records.py", "--formulas " + ShellQuote(copy)));
    std::string got;
    for (std::string line; std::getline(saved, line);)
      if (line.find(" 1 ") != std::string::npos && line.find(" 1 ") == line.find(' ')) got += line + "\n";
    EXPECT_EQ(got, expect);
    std::map<std::string, std::string> before = XlrdCells(source), after = XlrdCells(copy);
    const std::string first = Utf8(s0->name) + "\t";
    for (uint32_t row : {0u, 1u})
      for (uint32_t col : {1u, 2u}) {
        std::string from = first + std::to_string(row) + "\t" + std::to_string(col);
        std::string to = first + std::to_string(row + (insert ? 1 : 0)) + "\t" + std::to_string(col);
        EXPECT_EQ(after[to], before[from]) << from;
      }
  }
}

// The stream's records (headers as stored, bodies as read, through the RC4 layer when there is
// one), digested.
std::string StreamDigest(biff_book* b) {
  std::string bytes;
  const uint32_t size = b->stream->size(b->stream->context);
  for (uint32_t p = 0; p + 4 <= size;) {
    uint16_t id = 0, length = 0;
    if (biff_read_record_header(b->stream, p, &id, &length) != kOk) break;
    std::string record(4u + length, '\0');
    record[0] = char(id), record[1] = char(id >> 8), record[2] = char(length), record[3] = char(length >> 8);
    code_t error = kOk;
    b->stream->read(b->stream->context, record.data() + 4, length, p + 4, &error);
    bytes += record;
    p += 4u + length;
  }
  return Digest64(bytes);
}

// Row edits and the cells written back give, byte for byte, the streams the engine gave when it
// renumbered, regrouped and rewrote the stream one record at a time (digests recorded then):
// inserts and deletes at the top, inside and past the rows, an RC4 workbook opened with the
// default password, and an insert the row limit refuses (which leaves the stream as it was).
// StringContinueRecords.xls's written-back stream is that of the formulas the decoder refuses
// written back as stored (FORMULA, STRING and CONTINUE records), no longer as constants, their
// references to the rows below the deleted one moved up with them. The cells of shared formulas
// carry their fShrFmla flag (57231_MixedGasReport.xls). Formulas that call a function without an
// evaluator are written back with the results the files stored (both books hold such formulas).
// small.xls's MERGEDCELLS, which the repaired index takes into the last block, stays there when
// the block's cells are written back (14 bytes that the write-back used to drop).
TEST(XlsSave, RowEditsAndWriteBackGiveTheStreamsOfOneRecordAtATime) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  const std::string small = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls";
  const struct Case {
    std::string file;
    uint32_t sheet;
    bool insert;
    uint32_t first, count;
    std::string edited, saved;
  } cases[] = {
      {small, 0, true, 0, 1, "0/3341:9c97fb30f9a74575", "0/3357:26bc8d54e64fc8c2"},
      {small, 0, false, 1, 2, "0/2859:bf78c700162e2175", "0/2861:d1e9fb6770daa9c7"},
      {small, 0, true, 5, 3, "0/3407:1bdd1d33ed997501", "0/3423:58f8335b7541ba6e"},
      {small, 0, true, 65500, 20, "0/3341:ce1ea90318d50012", "0/3357:41485a8c76c26d75"},
      {"19599-2.xls", 0, true, 0, 2, "0/34686:77798fd0fcfe6741", "0/34846:42e0795b0cc410bb"},
      {"45322.xls", 0, false, 3, 3, "0/84179:10588c24115ea2bb", "0/77795:390911d2c0c407c5"},
      {"45322.xls", 0, true, 65535, 1, "121050902/84363:3debd453e45e06d4", "0/77979:fe852eb6e10590d6"},
      {"50833.xls", 0, true, 1, 1, "0/13712:a18448d6032da62e", "0/13712:e97ed3fb0b6dc7b6"},
      {"57231_MixedGasReport.xls", 0, true, 0, 1, "0/2262494:e4165eca60263def", "0/2707422:dba9acf87e3042d4"},
      {"StringContinueRecords.xls", 0, false, 0, 1, "0/1098508:40639c1cd127bb83", "0/1840222:5c4c03a3fa5161af"},
  };
  for (const Case& c : cases) {
    std::string path = c.file.find('/') != std::string::npos ? c.file : (corpus / c.file).string();
    if (!std::filesystem::exists(path)) {
      std::printf("skipped %s: the corpus is not here\n", c.file.c_str());
      continue;
    }
    SCOPED_TRACE(c.file + (c.insert ? " insert " : " delete ") + std::to_string(c.first) + "+" + std::to_string(c.count));
    TempDir dir;
    XlsFileSession o(dir.path(), path);
    ASSERT_EQ(o.open_rc, kOk);
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, c.sheet));
    code_t rc = c.insert ? biff_sheet_insert_rows(s, c.first, c.count, nullptr)
                         : biff_sheet_delete_rows(s, c.first, c.count, nullptr);
    std::string edited = std::to_string(rc) + "/" + StreamDigest(o.Book());
    rc = SaveAllCells(o.Book());
    std::string saved = std::to_string(rc) + "/" + StreamDigest(o.Book());
    EXPECT_EQ(edited, c.edited);
    EXPECT_EQ(saved, c.saved);
  }
}

TEST(XlsSave, ACellOutsideTheRowsOfTheIndexFailsTheSave) {
  TempDir dir;
  XlsFileSession o(dir.path(), std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls");
  ASSERT_EQ(o.open_rc, kOk);
  biff_book* b = o.Book();
  biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, 0));
  ASSERT_NE(s->index_offset, 0u);
  ASSERT_EQ(SaveAllCells(b), kOk);  // as read: every cell has its block
  // A cell past the INDEX's blocks (its ROW record never written) fails the save.
  uint32_t end_row = 0;
  ASSERT_EQ(strm_read_u32_at(b->stream, s->index_offset + 12, &end_row), kOk);
  cell_rec rec{};
  rec.row = ((end_row + 31) / 32) * 32 + 32;
  rec.col = 0;
  rec.xf = 15;
  operand_init_int(&rec.content, 5);
  ASSERT_EQ(sheet_insert_cell(s, &rec, nullptr, nullptr), kOk);
  EXPECT_EQ(SaveAllCells(b), kErrUnknown);
}

}  // namespace
}  // namespace sheet_test
