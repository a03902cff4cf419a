// Every .xlsx and .xlsm of the corpus that openpyxl reads, loaded as openpyxl holds it: the
// interface's answers per cell and sheet equal openpyxl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace sheet_test {
namespace {

using namespace sheet;

// openpyxl's texts of the built-in number-format ids.
const char* OpenpyxlBuiltin(uint32_t id) {
  static const char* const kTexts[50] = {
      "General", "0", "0.00", "#,##0", "#,##0.00", "\"$\"#,##0_);(\"$\"#,##0)",
      "\"$\"#,##0_);[Red](\"$\"#,##0)", "\"$\"#,##0.00_);(\"$\"#,##0.00)",
      "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)", "0%", "0.00%", "0.00E+00", "# ?/?", "# ?\?/??",
      "mm-dd-yy", "d-mmm-yy", "d-mmm", "mmm-yy", "h:mm AM/PM", "h:mm:ss AM/PM", "h:mm",
      "h:mm:ss", "m/d/yy h:mm", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "#,##0_);(#,##0)",
      "#,##0_);[Red](#,##0)", "#,##0.00_);(#,##0.00)", "#,##0.00_);[Red](#,##0.00)",
      "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)",
      "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)",
      "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)",
      "_(\"$\"* #,##0.00_)_(\"$\"* \\(#,##0.00\\)_(\"$\"* \"-\"??_)_(@_)", "mm:ss", "[h]:mm:ss",
      "mmss.0", "##0.0E+0", "@"};
  return id < 50 ? kTexts[id] : nullptr;
}

// The largest books go to different shards: books are dealt out by size, largest first.
constexpr int kShards = 32;

std::string Color(const uint8_t c[4]) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c[0], c[1], c[2], c[3]);
  return text;
}

// RGB parts agree (colours compare on red, green and blue).
bool SameRgb(const std::string& argb, const uint8_t c[4]) {
  return argb.size() == 8 && Color(c).substr(2) == argb.substr(2);
}

void CompareValue(const DumpValue& want, const calc_value* got, const std::string& where, bool formula = false) {
  switch (want.kind) {
    case 'n':
      // Whole numbers that fit 32 bits are read as integers.
      ASSERT_TRUE(got->kind == kValueNumber || got->kind == kValueInt) << where << " kind " << got->kind;
      // openpyxl takes date-formatted numbers through its time types, rounded to the second.
      if (double n = got->kind == kValueInt ? double(got->u.i) : got->u.d; n != want.number) {
        EXPECT_NEAR(n, want.number, 0.5 / 86400) << where;
      }
      break;
    case 's':
      ASSERT_EQ(got->kind, kValueText) << where;
      EXPECT_EQ(U8(got->u.text), want.text) << where;
      break;
    case 'b':
      ASSERT_EQ(got->kind, kValueBool) << where;
      EXPECT_EQ(got->u.flag != 0, want.number != 0) << where;
      break;
    case 'e':
      ASSERT_EQ(got->kind, kValueError) << where;
      EXPECT_EQ(got->u.error, uint32_t(want.number)) << where;
      break;
    // A formula's empty text result is nothing to openpyxl, and so is the text an inlineStr
    // formula cell caches (openpyxl reads no v there); a formula saved without a result is
    // calculated at open, which openpyxl does not do.
    default:
      EXPECT_TRUE(got->kind == kValueEmpty || formula || (got->kind == kValueText && got->u.text[0] == 0))
          << where << " kind " << got->kind;
  }
}

void CompareSheet(void* book, void* sheet, const DumpSheet& s, const DumpBook& dump, const std::string& file) {
  const std::string at = file + " sheet " + s.name;
  EXPECT_EQ(std::u16string(sheet_name(sheet)), U16(s.name).substr(0, 31)) << at;
  // A macro sheet is a worksheet to openpyxl; the reader keeps it as a sheet of another kind,
  // without cells, as the .xls reader does.
  if (s.type == 0 && sheet_type(sheet) == 255) return;
  EXPECT_EQ(sheet_type(sheet), s.type) << at;
  EXPECT_EQ(sheet_hidden_state(sheet), s.state) << at;
  EXPECT_EQ(book_find_sheet(book, sheet_name(sheet), -1), sheet) << at;
  if (s.type != 0) return;

  // Cells: values as stored, formulas as text with their cached values; the cells of an array
  // formula's range hold its master text as members of the group.
  std::vector<std::vector<uint32_t>> arrays;
  for (const std::string& ref : s.arrays) {
    std::string first = ref.substr(0, ref.find(':'));
    std::string last = ref.find(':') == std::string::npos ? first : ref.substr(ref.find(':') + 1);
    uint32_t c1, r1, c2, r2;
    if (ParseCellName(first, &c1, &r1) && ParseCellName(last, &c2, &r2)) arrays.push_back({c1, r1, c2, r2});
  }
  for (const DumpCell& c : s.cells) {
    if (::testing::Test::HasFailure()) return;
    const std::string where = at + " cell " + std::to_string(c.col) + "," + std::to_string(c.row);
    cell_handle h = nullptr;
    ASSERT_EQ(sheet_get_cell(sheet, c.col, c.row, &h), kOk) << where;
    // openpyxl makes a cell for a comment the sheet has no cell for.
    if (h == nullptr && c.value.kind == '-' && !c.has_formula) continue;
    ASSERT_NE(h, nullptr) << where;
    bool member = false;
    for (const auto& a : arrays) member = member || (c.col >= a[0] && c.col <= a[2] && c.row >= a[1] && c.row <= a[3]);
    if (member) {
      ASSERT_EQ(h->content.kind, kOperandFormula) << where;
      EXPECT_TRUE(operand_is_group_formula(&h->content)) << where;
      CompareValue(c.value, &h->content.u.formula.cached, where, true);
    } else if (c.has_formula) {
      ASSERT_EQ(h->content.kind, kOperandFormula) << where;
      const formula& f = h->content.u.formula.f;
      // Parsed at the cell, or kept as "=" and its text when the parser refuses it.
      if (!formula_is_parsed(&f)) { EXPECT_EQ(U8(f.text), "=" + c.formula) << where; }
      CompareValue(c.value, &h->content.u.formula.cached, where, true);
    } else {
      ASSERT_EQ(h->content.kind, kOperandConstant) << where;
      CompareValue(c.value, &h->content.u.value, where);
    }
    cell_handle_release(&h);
  }
  // Resolved formats of every cell openpyxl lists.
  // Cells openpyxl made for a comment alone have no format to compare.
  std::set<std::pair<uint32_t, uint32_t>> comment_only;
  for (const DumpCell& c : s.cells)
    if (c.value.kind == '-' && !c.has_formula && c.xf == 0) comment_only.insert({c.col, c.row});
  for (const DumpWant& w : s.wants) {
    if (::testing::Test::HasFailure()) return;
    if (comment_only.count({w.col, w.row})) continue;
    // openpyxl gives the cells a merge covers (all but its first) no format of their own.
    bool covered = false;
    for (const merged_range& m : s.merges)
      covered = covered || (w.col >= m.first_col && w.col <= m.last_col && w.row >= m.first_row &&
                            w.row <= m.last_row && (w.col != m.first_col || w.row != m.first_row));
    if (covered) continue;
    const std::string where = at + " format " + std::to_string(w.col) + "," + std::to_string(w.row);
    cell_info info{};
    info.flags = kInfoNumberFormat | kInfoFont | kInfoFormat | kInfoFill;
    ASSERT_EQ(sheet_get_cell_info(sheet, w.col, w.row, &info, nullptr), kOk) << where;
    EXPECT_TRUE(info.flags & kInfoCellExists) << where;
    // Built-in ids carry the engine's own texts; openpyxl names them with its table, unless the
    // book gives the id a text of its own.
    bool own = false;
    chunk_array* formats = book_is_package_model(book) ? wbrec_num_formats(book) : nullptr;
    for (uint32_t i = 0; formats != nullptr && i < formats->count; ++i)
      own = own || static_cast<numfmt_entry*>(chunk_array_at(formats, i))->id == info.numfmt_id;
    if (!own && info.numfmt_id < 50 && numfmt_builtin_text(info.numfmt_id, nullptr) != nullptr &&
        OpenpyxlBuiltin(info.numfmt_id) != nullptr) {
      EXPECT_EQ(OpenpyxlBuiltin(info.numfmt_id), w.numfmt) << where;
    } else {
      EXPECT_EQ(U8(info.numfmt_text), w.numfmt) << where;
    }
    const font_render* font = static_cast<const font_render*>(info.font);
    ASSERT_NE(font, nullptr) << where;
    EXPECT_EQ(U8(font->name), w.font_name) << where;
    // A font without sz: openpyxl answers 0, the reader's font starts at 18 points.
    if (w.font_size != 0) { EXPECT_EQ(font->height, uint32_t(w.font_size) * 20) << where; }
    EXPECT_EQ((font->flags & 1) != 0, w.bold) << where;
    EXPECT_EQ((font->flags & 2) != 0, w.italic) << where;
    EXPECT_EQ(font->underline, w.underline) << where;
    if (w.font_color.size() == 8) {
      EXPECT_TRUE(SameRgb(w.font_color, info.font_color)) << where << " " << w.font_color;
    }
    EXPECT_EQ(info.fill_pattern, w.fill_pattern == 0 ? 0 : 1) << where;
    if (w.fill_pattern == 1 && w.fill_fg.size() == 8) {
      EXPECT_TRUE(SameRgb(w.fill_fg, info.back_color)) << where;
    }
    // A solid fill shows its foreground only: its background (black in openpyxl when the file
    // gives none, white in the reader) is not compared.
    cell_info_drop_handle(&info);
  }
  // Column widths (characters of the digit-zero width, in twips) and hidden columns.
  sheet_rec* rec = static_cast<sheet_rec*>(sheet);
  const uint32_t digit = rec->digit_width;
  EXPECT_EQ(digit, 111u) << at;
  // The engine's columns end at 255: a range past it is cut there.
  for (const DumpCol& c : s.cols) {
    if (c.first > 255) continue;
    for (uint32_t col : {c.first, c.last < 255 ? c.last : 255u}) {
      uint32_t want = c.hidden ? 0 : uint32_t((c.custom ? c.width : double(s.default_width)) * digit);
      EXPECT_EQ(sheet_col_width(sheet, col, nullptr), want) << at << " column " << col;
      EXPECT_EQ(sheet_col_hidden(sheet, col) != 0, c.hidden) << at << " column " << col;
    }
  }
  // Row heights (twips) and hidden rows.
  for (const DumpRow& r : s.rows) {
    if (r.row >= 65536) continue;  // past the engine's rows
    uint32_t want = r.hidden ? 0 : (r.height >= 0 ? uint32_t(r.height) : s.default_height);
    EXPECT_EQ(sheet_row_height(sheet, r.row, nullptr), want) << at << " row " << r.row;
    EXPECT_EQ(sheet_row_hidden(sheet, r.row) != 0, r.hidden) << at << " row " << r.row;
  }
  // Merged ranges.
  step_array merged{};
  ASSERT_EQ(sheet_get_merged_ranges(sheet, &merged), kOk) << at;
  std::set<std::vector<uint32_t>> got_merges, want_merges;
  for (uint32_t i = 0; i < merged.count; ++i) {
    const merged_range* m = static_cast<const merged_range*>(merged.data) + i;
    got_merges.insert({m->first_row, m->first_col, m->last_row, m->last_col});
  }
  for (const merged_range& m : s.merges) want_merges.insert({m.first_row, m.first_col, m.last_row, m.last_col});
  EXPECT_EQ(got_merges, want_merges) << at;
  step_array_free(&merged);
  // Notes.
  for (const DumpNote& n : s.notes) {
    uint8_t has = 0;
    ASSERT_EQ(sheet_has_note(sheet, n.col, n.row, &has), kOk);
    EXPECT_EQ(has, n.text.empty() ? 0 : 1) << at;
    note_copy* note = nullptr;
    ASSERT_EQ(sheet_get_note(sheet, n.col, n.row, &note), kOk);
    if (note != nullptr) {
      EXPECT_EQ(U8(note->text), n.text) << at;
      std::free(note->text);
      std::free(note);
    }
  }
  // Panes.
  uint16_t pane[5];
  sheet_get_pane(sheet, pane);
  EXPECT_EQ(pane[0], s.has_pane ? s.pane_x : 0) << at;
  EXPECT_EQ(pane[1], s.has_pane ? s.pane_y : 0) << at;
  EXPECT_EQ(sheet_panes_frozen(sheet) != 0, s.has_pane && s.pane_state == "frozen" && (s.pane_x || s.pane_y))
      << at;
  (void)dump;
}

// Loads one book as openpyxl reads it and compares; 2 when openpyxl refuses it, 3 without
// openpyxl, 0 when compared.
int CompareBookFile(const std::filesystem::path& path, const TempDir& dir) {
  const std::string file = path.filename().string();
  std::string text;
  int status = RunDumper(path.string(), &text);
  if (status == 2 || status == 3) return status;
  EXPECT_EQ(status, 0) << file << ": the dumper failed";
  if (status != 0) return 0;
  DumpBook dump;
  std::string error;
  EXPECT_TRUE(ParseDump(text, &dump, &error)) << file << ": " << error;
  if (!error.empty()) return 0;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  EXPECT_TRUE(swap.Ok());
  engine_env env = MakeEnv(&allocator, &swap);
  package_doc* doc = nullptr;
  // The file itself through the package readers. A workbook without sheets has no active sheet
  // to give: it is refused.
  code_t rc = OpenPackageFile(path.string(), env, &doc);
  // The engine holds 256 columns and 65536 rows: a book with cells past them is refused.
  bool beyond = false;
  for (const DumpSheet& sh : dump.sheets) {
    for (const DumpCell& c : sh.cells) beyond = beyond || c.col >= 256 || c.row >= 65536;
    for (const merged_range& m : sh.merges) beyond = beyond || m.last_col >= 256 || m.last_row >= 65536;
  }
  // A book where openpyxl sees no sheet (a strict package) is not compared.
  if (dump.sheets.empty()) {
    if (doc != nullptr) book_free(doc);
    return 0;
  }
  EXPECT_EQ(rc, beyond ? 0x0737173Bu : kOk) << file;
  if (doc == nullptr) return 0;
  EXPECT_EQ(book_sheet_count(doc), dump.sheets.size()) << file;
  EXPECT_EQ(book_date1904(doc) != 0, dump.date1904) << file;
  // openpyxl lists worksheets before chart sheets: sheets are matched by name.
  for (size_t k = 0; k < dump.sheets.size() && !::testing::Test::HasFailure(); ++k) {
    std::u16string name = U16(dump.sheets[k].name).substr(0, 31);
    void* sheet = book_find_sheet(doc, name.c_str(), -1);
    EXPECT_NE(sheet, nullptr) << file << " sheet " << dump.sheets[k].name;
    if (sheet != nullptr) CompareSheet(doc, sheet, dump.sheets[k], dump, file);
  }
  // Defined names: found by text, case-blind, with their formula text.
  for (const DumpName& n : dump.names) {
    std::u16string name = U16(n.name);
    uint32_t index = 0;
    name_record* rec = book_find_name(doc, name.c_str(), &index);
    EXPECT_NE(rec, nullptr) << file << " name " << n.name;
    if (rec == nullptr) continue;
    EXPECT_EQ(book_name_at(doc, index), rec);
    EXPECT_EQ(U8(rec->text).size(), n.name.size()) << file << " name " << n.name;
    if (n.sheet < 0 && U8(rec->text) == n.name && !formula_is_parsed(&rec->f)) {
      EXPECT_EQ(U8(rec->f.text), n.formula) << file;
    }
  }
  book_free(doc);
  EXPECT_EQ(allocator.used, 0u) << file << ": every block given back";
  return 0;
}

class XlsxCorpus : public ::testing::TestWithParam<int> {};

TEST_P(XlsxCorpus, InterfaceAnswersEqualOpenpyxl) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  TempDir dir;
  int loaded = 0;
  for (size_t i = size_t(GetParam()); i < books.size() && !HasFailure(); i += kShards) {
    int status = CompareBookFile(books[i], dir);
    if (status == 3) GTEST_SKIP() << "python3-openpyxl is not installed (tools/setup installs it)";
    if (status == 0) ++loaded;
  }
  RecordProperty("books", loaded);
}

// The committed fixture (made by tests/data/make_small_book.py): fonts, fills, formats, a note,
// a merge, widths, heights, hidden rows and columns, a frozen pane, a name, a hidden sheet.
TEST(XlsxFixture, SmallBookAnswersEqualOpenpyxl) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::filesystem::path path = std::filesystem::path(source != nullptr ? source : QRN_SOURCE_DIR) /
                               "sheet/engine/tests/data/small.xlsx";
  TempDir dir;
  int status = CompareBookFile(path, dir);
  if (status == 3) GTEST_SKIP() << "python3-openpyxl is not installed (tools/setup installs it)";
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsxCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace sheet_test
