// Saving .xls workbooks into new files: unedited corpus workbooks saved and compared with what
// python3-xlrd and python3-olefile read of the original, edited workbooks read back with
// exactly their edits, encrypted workbooks saved with their password, workbooks with refused
// formulas saved with their edits, and saves that fail leaving document and workbook as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/OleTestSupport.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/formula_results.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/tests/xls_path_port.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/workbook_open.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// The save's target: a port that names the file.
struct TargetPort : PathPort {
  explicit TargetPort(const std::string& native) : PathPort(testfiles::DeviceName(native), false) {}
};

std::string FileBytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "(none)";
  std::string out;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) != 0;) out.append(chunk, n);
  std::fclose(f);
  return out;
}

bool HaveLibreOffice() { return std::filesystem::exists("/usr/bin/soffice"); }

// LibreOffice's CSV of every sheet of the files, into out (NAME-SHEET.csv), on a profile of its own.
bool LibreOfficeCsv(const std::string& scratch, const std::vector<std::string>& files, const std::string& out) {
  std::string command = "cd " + ShellQuote(scratch) + " && soffice --headless -env:UserInstallation=file://" +
                        scratch + "/profile --convert-to " +
                        ShellQuote("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
                        " --outdir " + ShellQuote(out);
  for (const std::string& f : files) command += " " + ShellQuote(f);
  std::string output;
  return OleRunCommand(command + " >/dev/null 2>&1", &output);
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::u16string LongText(char16_t c, size_t n) { return std::u16string(n, c); }

code_t Type(XlsFileSession& o, void* sheet, uint32_t col, uint32_t row, const char16_t* text) {
  if (code_t rc = book_set_active_sheet(o.s->workbook, sheet); rc != kOk) return rc;
  sheet_set_selection(sheet, col, row, col, row);
  parse_report report{};
  return cmd_edit_cell(o.s, text, uint32_t(std::char_traits<char16_t>::length(text)), &report);
}

std::vector<std::filesystem::path> CorpusBooks() {
  std::vector<std::filesystem::path> out;
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) return out;
  for (const auto& e : std::filesystem::directory_iterator(corpus))
    if (e.path().extension() == ".xls") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

using formula_results::Result;
using formula_results::SameResult;
using formula_results::Shown;
using formula_results::EngineResults;

// The stored results of a file's FORMULA records as xlrd reads them, by "SHEET ROW COL".
std::map<std::string, Result> StoredResults(const std::string& file) {
  return formula_results::Parse(RunDataScript("xls_saved_compare.py", "--formula-values " + ShellQuote(file)));
}

// No stored result is replaced by one the engine did not compute: over every corpus workbook
// the engine opens, each formula's result in the saved file (unedited, and after a row insert
// where the workbook allows one) is the engine's own, and a formula the engine does not hold
// keeps the file's. How often the engine's results at open equal the file's is counted.
TEST(XlsFileSave, SavedFormulaResultsAreTheEnginesOwnOrTheFilesStoredOnes) {
  std::vector<std::filesystem::path> books = CorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here";
  TempDir dir;
  uint32_t saved_books = 0, compared = 0, agreeing_at_open = 0, at_open = 0, inserted = 0;
  for (const auto& path : books) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    const std::map<std::string, Result> stored = StoredResults(path.string());
    if (stored.empty()) continue;  // no formula, or xlrd does not read it
    for (int edit = 0; edit < 2; ++edit) {
      XlsFileSession o(dir.path(), path.string());
      if (o.open_rc != kOk || o.Book() == nullptr) break;  // what the model does not open
      std::map<std::string, Result> ours = EngineResults(o.s->workbook);
      if (edit == 0) {
        uint32_t differing = 0;
        for (const auto& [key, result] : ours) {
          auto at = stored.find(key);
          if (at == stored.end()) continue;
          ++at_open;
          bool same = SameResult(at->second, result, 1e-9);
          agreeing_at_open += same ? 1 : 0;
          if (!same && ++differing <= 2)
            std::printf("  %s %s: stored %s, the engine's %s\n", name.c_str(), key.c_str(), Shown(at->second).c_str(),
                        Shown(result).c_str());
        }
        if (differing > 2) std::printf("  %s: %u results differ at open\n", name.c_str(), differing);
      } else {
        // A row inserted above everything of the first sheet, where the workbook allows it.
        void* first = book_sheet_at(o.s->workbook, 0);
        if (first == nullptr || shrec_insert_rows(static_cast<sheet_rec*>(first), 0, 1, nullptr) != kOk) break;
        ours = EngineResults(o.s->workbook);
        ++inserted;
      }
      const std::string target = dir.File(std::to_string(edit) + "-" + name);
      TargetPort port(target);
      ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
      ++saved_books;
      const std::map<std::string, Result> written = StoredResults(target);
      for (const auto& [key, result] : written) {
        auto mine = ours.find(key);
        if (mine != ours.end()) {
          EXPECT_TRUE(SameResult(result, mine->second, 0)) << key << ": saved " << Shown(result) << ", the engine's "
                                                            << Shown(mine->second) << (edit ? " (after a row insert)" : "");
          ++compared;
        } else if (edit == 0) {
          // A formula kept as its stored records.
          auto at = stored.find(key);
          if (at != stored.end()) {
            EXPECT_TRUE(SameResult(result, at->second, 0)) << key << ": saved " << Shown(result) << ", stored "
                                                            << Shown(at->second);
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(saved_books, 100u);
  EXPECT_GT(compared, 10000u);
  EXPECT_GT(inserted, 50u);
  // Measured: 51,465 of 52,040; the others are the engine's own evaluations (TODAY(), array
  // formulas, lookups), printed above.
  std::printf("formula results at open equal to the stored ones: %u of %u\n", agreeing_at_open, at_open);
  EXPECT_GE(uint64_t(agreeing_at_open) * 100, uint64_t(at_open) * 98);
}

TEST(XlsFileSave, EveryCorpusWorkbookSavedUneditedReadsAsTheOriginal) {
  std::vector<std::filesystem::path> books = CorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here";
  TempDir dir;
  std::string pairs;
  uint32_t saved = 0;
  for (const auto& path : books) {
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    XlsFileSession o(dir.path(), path.string());
    if (o.open_rc != kOk || o.Book() == nullptr) continue;  // what the model does not open
    biff_book* b = o.Book();
    std::string target = dir.File("saved-" + name);
    TargetPort port(target);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
    saved++;
    // A second save of the adopted file writes the same stream again.
    std::string first = StoredStream(b);
    TargetPort again(dir.File("again-" + name));
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &again.port), kOk);
    EXPECT_EQ(Digest64(StoredStream(b)), Digest64(first));
    pairs += " " + ShellQuote(path.string()) + " " + ShellQuote(target);
  }
  EXPECT_GT(saved, 100u);
  std::istringstream lines(RunDataScript("xls_saved_compare.py", pairs));
  uint32_t compared = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" skipped") != std::string::npos) continue;
    compared++;
    EXPECT_EQ(line.substr(line.find(' ') + 1), "ok") << line;
  }
  EXPECT_GT(compared, 100u);
}

std::string Fixture(const char* name) { return std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/" + name; }

// The lines of what xlrd reads of the file that start with the prefix.
std::vector<std::string> Read(const std::string& file, const std::string& prefix) {
  std::istringstream lines(RunDataScript("xls_saved_compare.py", "--cells " + ShellQuote(file)));
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(XlsFileSave, EditsOfEveryKindAreInTheSavedFileAndASecondSaveKeepsThem) {
  TempDir dir;
  std::string saved = dir.File("edited.xls"), again = dir.File("again.xls");
  {
    XlsFileSession o(dir.path(), Fixture("small.xls"));
    ASSERT_EQ(o.open_rc, kOk);
    void* sheet = book_sheet_at(o.s->workbook, 0);
    const struct {
      uint32_t col;
      const char16_t* text;
    } typed[] = {
        {0, u"600000000"},     // past the RK range
        {1, u"12.5%"},         // a number format the workbook lacks
        {2, u"TRUE"},
        {3, u"#N/A"},
        {4, u"=\"ab\"&\"cd\""},  // a text result
        {5, u"hello world"},
        {6, u"3/14/2024"},
    };
    for (const auto& t : typed) ASSERT_EQ(Type(o, sheet, t.col, 10, t.text), kOk);
    // Texts longer than a cell record holds: into the shared-string table, across CONTINUE.
    ASSERT_EQ(Type(o, sheet, 0, 11, LongText(u'a', 9000).c_str()), kOk);
    ASSERT_EQ(Type(o, sheet, 1, 11, LongText(u'\u00e9', 5000).c_str()), kOk);
    ASSERT_EQ(Type(o, sheet, 2, 11, LongText(u'\u4e2d', 9500).c_str()), kOk);
    ASSERT_EQ(cmd_change_cell_size(o.s, sheet, 12, 0, -1, 600), kOk);
    ASSERT_EQ(cmd_hide_unhide(o.s, 13, 13, -1, -1, 1), kOk);
    ASSERT_EQ(cmd_hide_unhide(o.s, -1, -1, 7, 7, 1), kOk);
    ASSERT_EQ(cmd_insert_sheet(o.s, 1, nullptr), kOk);
    ASSERT_EQ(cmd_rename_sheet(o.s, book_sheet_at(o.s->workbook, 1), u"Added"), kOk);
    TargetPort port(saved);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
  }
  std::vector<std::string> cells = Read(saved, "cell\tFigures\t10\t");
  for (const char* line : {"cell\tFigures\t10\t0\t2\t600000000.0\tGeneral",
                           "cell\tFigures\t10\t2\t4\t1\tGeneral", "cell\tFigures\t10\t3\t5\t42\tGeneral",
                           "cell\tFigures\t10\t4\t1\t'abcd'\tGeneral",
                           "cell\tFigures\t10\t5\t1\t'hello world'\tGeneral"})
    EXPECT_TRUE(Has(cells, line)) << line;
  bool percent = false, date = false;
  for (const std::string& line : cells) {
    percent = percent || (line.find("\t10\t1\t2\t0.125\t") != std::string::npos && line.find('%') != std::string::npos);
    date = date || line.find("\t10\t6\t3\t45365.0\t") != std::string::npos;
  }
  EXPECT_TRUE(percent);
  EXPECT_TRUE(date);
  std::vector<std::string> long_texts = Read(saved, "cell\tFigures\t11\t");
  ASSERT_EQ(long_texts.size(), 3u);
  EXPECT_EQ(long_texts[0], "cell\tFigures\t11\t0\t1\t'" + std::string(9000, 'a') + "'\tGeneral");
  EXPECT_NE(long_texts[1].find("\t1\t1\t'\u00e9\u00e9"), std::string::npos);
  EXPECT_EQ(long_texts[1].size(), std::string("cell\tFigures\t11\t1\t1\t''\tGeneral").size() + 2 * 5000);
  EXPECT_EQ(long_texts[2].size(), std::string("cell\tFigures\t11\t2\t1\t''\tGeneral").size() + 3 * 9500);
  std::vector<std::string> sheets = Read(saved, "sheet\t");
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(sheets[1], "sheet\tAdded\t0");
  std::vector<std::string> rows = Read(saved, "row\tFigures\t");
  bool tall = false, hidden = false;
  for (const std::string& line : rows) {
    tall = tall || (line.rfind("row\tFigures\t12\t", 0) == 0 && line.find("\t300\t") == std::string::npos);
    hidden = hidden || (line.rfind("row\tFigures\t13\t", 0) == 0 && line.back() == '1');
  }
  EXPECT_TRUE(tall);
  EXPECT_TRUE(hidden);
  bool column = false;
  for (const std::string& line : Read(saved, "col\tFigures\t7\t")) column = column || line.back() == '1';
  EXPECT_TRUE(column);
  // LibreOffice shows the edits too.
  if (HaveLibreOffice()) {
    ASSERT_TRUE(LibreOfficeCsv(dir.path(), {saved}, dir.File("csv")));
    std::string figures = FileBytes(dir.File("csv/edited-Figures.csv"));
    // LibreOffice shows a boolean of the General format as its number.
    EXPECT_NE(figures.find("\n600000000,12.5%,1,#N/A,abcd,hello world,03/14/2024\n"), std::string::npos) << figures;
    EXPECT_TRUE(Exists(dir.File("csv/edited-Added.csv")));
  }
  // Reopened and saved again, the workbook reads the same.
  {
    TempDir other;  // a session of its own: the first one's journal would run again
    XlsFileSession o(other.path(), saved);
    ASSERT_EQ(o.open_rc, kOk);
    TargetPort port(again);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
  }
  EXPECT_EQ(RunDataScript("xls_saved_compare.py", ShellQuote(saved) + " " + ShellQuote(again)), "edited.xls ok\n");
}

TEST(XlsFileSave, LibreOfficeShowsSavedWorkbooksAsTheOriginals) {
  if (!HaveLibreOffice()) GTEST_SKIP() << "LibreOffice is not installed";
  std::vector<std::string> originals = {Fixture("small.xls")};
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  // Workbooks whose formulas all decode and whose cached results the recalculation keeps.
  for (const char* name : {"19599-2.xls", "12843-2.xls", "44010-SingleChart.xls", "59830.xls"})
    if (std::filesystem::exists(corpus / name)) originals.push_back((corpus / name).string());
  TempDir dir;
  std::filesystem::create_directories(dir.File("saved"));
  std::vector<std::string> saved;
  for (const std::string& path : originals) {
    SCOPED_TRACE(path);
    TempDir session;
    XlsFileSession o(session.path(), path);
    ASSERT_EQ(o.open_rc, kOk);
    saved.push_back(dir.File("saved/" + std::filesystem::path(path).filename().string()));
    TargetPort port(saved.back());
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
  }
  ASSERT_TRUE(LibreOfficeCsv(dir.path(), originals, dir.File("a")));
  ASSERT_TRUE(LibreOfficeCsv(dir.path(), saved, dir.File("b")));
  uint32_t sheets = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.File("a"))) {
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_EQ(FileBytes(dir.File("b/" + e.path().filename().string())), FileBytes(e.path().string()));
    sheets++;
  }
  EXPECT_GE(sheets, originals.size());
}

// Workbooks with formulas the decoder refused: every edit the engine took is saved, and each
// refused formula's records are in the new stream as stored.
TEST(XlsFileSave, WorkbooksWithRefusedFormulasSaveTheirEditsAndKeepTheRefusedRecords) {
  std::vector<std::filesystem::path> books = CorpusBooks();
  books.insert(books.begin(), std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/refused_formulas.xls");
  TempDir dir;
  uint32_t tried = 0;
  std::string files, expect;
  for (const auto& path : books) {
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    TempDir session;
    XlsFileSession o(session.path(), path.string());
    if (o.open_rc != kOk || o.Book() == nullptr || o.Book()->calc_list.count == 0) continue;
    biff_book* b = o.Book();
    // The first worksheet and its refused formulas as stored.
    biff_sheet* s = nullptr;
    for (uint32_t i = 0; i < b->sheets.count && s == nullptr; ++i) {
      biff_sheet* t = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
      if (t->type == 0 && t->bof.type == 0x10) s = t;
    }
    if (s == nullptr) continue;
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < b->sheets.count; ++i) {
      biff_sheet* t = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
      for (uint32_t k = 0; k < t->kept_formula_count; ++k)
        kept.emplace_back(reinterpret_cast<const char*>(t->kept_formulas[k].bytes), t->kept_formulas[k].size);
    }
    // A cell well away from the used range (the last column of row 60000).
    if (biff_sheet_kept_formula(s, 255, 60000) != nullptr) continue;
    ASSERT_EQ(Type(o, s, 255, 60000, u"4242"), kOk);
    std::string target = dir.File(name);
    TargetPort port(target);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
    tried++;
    if (b->encrypted) continue;
    std::string stream = StoredStream(b);
    for (const std::string& k : kept) EXPECT_NE(stream.find(k), std::string::npos);
    files += " " + ShellQuote(target);
    expect += name + "\t" + Utf8(s->name) + "\t2\t4242.0\n";
  }
  EXPECT_GT(tried, 0u);
  EXPECT_EQ(RunDataScript("xls_saved_compare.py", "--probe 60000 255" + files), expect);
}

// Structural edits that cannot be made (or saved) soundly are refused before anything changes:
// the stored stream reads as before.
TEST(XlsFileSave, StructuralRefusalsLeaveTheWorkbookAsItWas) {
  const std::string small = Fixture("small.xls");
  const std::string refused = std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/refused_formulas.xls";
  enum Op { kInsertRows, kInsertCols, kDeleteRows, kDeleteSheet };
  const struct {
    const char* name;
    const std::string& file;
    int op;
    uint32_t sheet, first, count;
    code_t expect;
  } cases[] = {
      {"rows pushed past the last row", small, kInsertRows, 0, 65530, 10, 0x07371716},
      {"columns pushed past the last column", small, kInsertCols, 0, 250, 10, 0x07371716},
      {"the only visible sheet", small, kDeleteSheet, 0, 0, 0, 0x07371720},
      {"a sheet of a workbook with refused formulas", refused, kDeleteSheet, 0, 0, 0, 0x07371715},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    XlsFileSession o(dir.path(), c.file);
    ASSERT_EQ(o.open_rc, kOk);
    biff_book* b = o.Book();
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, c.sheet));
    const std::string before = Digest64(StoredStream(b));
    const uint32_t sheets = b->sheets.count;
    code_t rc = c.op == kInsertRows   ? biff_sheet_insert_rows(s, c.first, c.count, nullptr)
                : c.op == kInsertCols ? biff_sheet_insert_columns(s, c.first, c.count, nullptr)
                : c.op == kDeleteRows ? biff_sheet_delete_rows(s, c.first, c.count, nullptr)
                                      : biff_book_delete_sheet(b, s, nullptr);
    EXPECT_EQ(rc, c.expect);
    EXPECT_EQ(Digest64(StoredStream(b)), before);
    EXPECT_EQ(b->sheets.count, sheets);
  }
  // The hidden sheet may go while the visible one stays; then the last sheet may not.
  TempDir dir;
  XlsFileSession o(dir.path(), small);
  ASSERT_EQ(o.open_rc, kOk);
  biff_book* b = o.Book();
  ASSERT_EQ(biff_book_delete_sheet(b, static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 1)), nullptr), kOk);
  EXPECT_EQ(biff_book_delete_sheet(b, static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0)), nullptr),
            0x0737171Fu);
  std::string target = dir.File("one.xls");
  TargetPort port(target);
  ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
  EXPECT_EQ(Read(target, "sheet\t"), std::vector<std::string>{"sheet\tFigures\t0"});
}

// The record at the n-th place of the stream where id stands (offset of its header), or npos.
size_t RecordAt(const std::string& stream, uint16_t id, uint32_t n = 0) {
  for (size_t at = 0; at + 4 <= stream.size();) {
    uint16_t rid = uint16_t(uint8_t(stream[at]) | uint8_t(stream[at + 1]) << 8);
    uint16_t length = uint16_t(uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8);
    if (rid == id && n-- == 0) return at;
    at += 4u + length;
  }
  return std::string::npos;
}

void Put16Bytes(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

void Put16(std::string* s, size_t at, uint32_t v) {
  (*s)[at] = char(v & 0xFF);
  (*s)[at + 1] = char(v >> 8);
}

// Damaged workbooks (the stream of a saved fixture, so that it has its row index, with one
// fault): each opens with a result code, or opened (its index repaired, its record cut short),
// takes an edit, saves and opens again with that edit.
TEST(XlsFileSave, DamagedWorkbooksOpenWithACodeOrSaveAndOpenAgain) {
  TempDir dir;
  std::map<std::string, std::string> streams, opened;  // as saved; as opened (cells as stored)
  for (const char* name : {"small.xls", "arrays.xls"}) {
    XlsFileSession o(dir.path() + "", Fixture(name));
    ASSERT_EQ(o.open_rc, kOk);
    opened[name] = StoredStream(o.Book());
    TargetPort port(dir.File(std::string("base-") + name));
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
    streams[name] = StoredStream(o.Book());
  }
  const struct {
    const char* name;
    const char* file;
    uint16_t id;
    uint32_t field;  // body offset of the u16 changed
    uint32_t value;
  } cases[] = {
      {"INDEX pointing at no DBCELL", "small.xls", kRecIndex, 16, 7},
      {"DBCELL leading back past the sheet", "small.xls", kRecDbCell, 2, 0xFFFF},
      {"ROW record of the wrong length", "small.xls", kRecRow, 0xFFFF, 12},
      {"MULBLANK past its body", "small.xls", kRecMulBlank, 0xFFFE, 200},
      {"MULRK past its body", "arrays.xls", kRecMulRk, 0xFFFE, 200},
      {"SST strings without their CONTINUE", "small.xls", kRecSst, 4, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream = c.id == kRecMulBlank || c.id == kRecMulRk ? opened[c.file] : streams[c.file];
    size_t at = RecordAt(stream, c.id);
    ASSERT_NE(at, std::string::npos);
    uint32_t length = uint8_t(stream[at + 2]) | uint8_t(stream[at + 3]) << 8;
    if (c.field == 0xFFFF) Put16(&stream, at + 2, c.value);            // the length itself
    else if (c.field == 0xFFFE) Put16(&stream, at + 4 + length - 2, c.value);  // the last column
    else Put16(&stream, at + 4 + c.field, c.value);
    std::string damaged = dir.File("damaged.xls");
    ASSERT_TRUE(WriteWorkbookCopy(Fixture(c.file), damaged, stream));
    TempDir session;
    XlsFileSession o(session.path(), damaged);
    if (o.open_rc != kOk) {
      EXPECT_NE(o.open_rc & 0xFFFF0000u, 0u);  // a code of the engine's families
      continue;
    }
    void* sheet = book_sheet_at(o.s->workbook, 0);
    ASSERT_EQ(Type(o, sheet, 9, 40, u"77"), kOk);
    std::string saved = dir.File("saved.xls");
    TargetPort port(saved);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
    TempDir again;
    XlsFileSession reopened(again.path(), saved);
    ASSERT_EQ(reopened.open_rc, kOk);
    cell_handle h = nullptr;
    ASSERT_NE(cell_list_lookup(&h, &static_cast<biff_sheet*>(book_sheet_at(reopened.s->workbook, 0))->cells, 9, 40),
              nullptr);
    EXPECT_EQ(h->content.u.value.kind, kValueInt);
    cell_handle_release(&h);
  }
}

// The stored tokens of a refused formula follow row and column edits of the sheets they name,
// or the edit is refused before anything changes when they cannot.
TEST(XlsFileSave, RefusedFormulasReferencesFollowRowAndColumnEdits) {
  const std::string refused = std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/refused_formulas.xls";
  enum Op { kInsertRows = 1, kInsertCols = 2, kDeleteRows = 3, kDeleteCols = 4 };
  const struct {
    const char* name;
    std::vector<uint8_t> tokens;
    int op;
    uint32_t first, count;
    code_t expect;
    std::vector<uint8_t> after;
  } cases[] = {
      {"a cell below inserted rows", {0x44, 4, 0, 1, 0xC0}, kInsertRows, 0, 2, kOk, {0x44, 6, 0, 1, 0xC0}},
      {"a cell above them", {0x44, 4, 0, 1, 0xC0}, kInsertRows, 9, 2, kOk, {0x44, 4, 0, 1, 0xC0}},
      {"a deleted cell", {0x44, 4, 0, 1, 0xC0}, kDeleteRows, 4, 1, kOk, {0x4A, 4, 0, 1, 0xC0}},
      {"an area losing rows", {0x25, 0, 0, 9, 0, 0, 0, 1, 0}, kDeleteRows, 2, 3, kOk, {0x25, 0, 0, 6, 0, 0, 0, 1, 0}},
      {"a column after inserted ones, flags kept", {0x44, 4, 0, 1, 0xC0}, kInsertCols, 0, 1, kOk,
       {0x44, 4, 0, 2, 0xC0}},
      {"a shared formula's first cell", {0x01, 3, 0, 2, 0}, kInsertRows, 1, 1, kOk, {0x01, 4, 0, 2, 0}},
      {"a cell pushed off the sheet", {0x44, 0xFF, 0xFF, 1, 0}, kInsertRows, 0, 1, kSheetErrCalcList,
       {0x44, 0xFF, 0xFF, 1, 0}},
      {"a token not known", {0x18, 0x01, 0, 0}, kInsertRows, 0, 1, kSheetErrCalcList, {0x18, 0x01, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    XlsFileSession o(dir.path(), refused);
    ASSERT_EQ(o.open_rc, kOk);
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
    std::vector<uint8_t> record(26, 0);
    record[0] = 0x06;
    Put16Bytes(record.data() + 2, uint32_t(22 + c.tokens.size()));
    Put16Bytes(record.data() + 4, 30);  // row 30, column 5
    Put16Bytes(record.data() + 6, 5);
    Put16Bytes(record.data() + 8, 15);
    Put16Bytes(record.data() + 24, uint32_t(c.tokens.size()));
    record.insert(record.end(), c.tokens.begin(), c.tokens.end());
    ASSERT_EQ(biff_sheet_keep_formula_record(s, 5, 30, record.data(), uint32_t(record.size())), kOk);
    const std::string before = Digest64(StoredStream(o.Book()));
    code_t rc = c.op == kInsertRows   ? biff_sheet_insert_rows(s, c.first, c.count, nullptr)
                : c.op == kInsertCols ? biff_sheet_insert_columns(s, c.first, c.count, nullptr)
                : c.op == kDeleteRows ? biff_sheet_delete_rows(s, c.first, c.count, nullptr)
                                      : biff_sheet_delete_columns(s, c.first, c.count, nullptr);
    EXPECT_EQ(rc, c.expect);
    if (rc != kOk) {
      EXPECT_EQ(Digest64(StoredStream(o.Book())), before);
    }
    // The kept record of the cell, wherever the edit took it.
    const biff_kept_formula* k = nullptr;
    for (uint32_t i = 0; i < s->kept_formula_count && k == nullptr; ++i)
      if (s->kept_formulas[i].size == record.size() && s->kept_formulas[i].stored == (30u << 8 | 5u))
        k = &s->kept_formulas[i];
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(k->bytes + 26, k->bytes + k->size), c.after);
  }
}

// Row, column and sheet edits of a sheet with merged ranges, a note and ROW records, saved:
// the merged ranges, notes, hidden rows, custom heights and sheets xlrd reads are LibreOffice's
// after the same edits (tests/data/structural/small_xls_edits.tsv, made once by
// make_xls_edits_oracle.py with python3-uno). LibreOffice measures rows of the default height
// (and hidden ones) again after an edit, so only custom heights are compared.
// Hyperlinks (data/hyperlinks.xls: B2, B4 and D7) move with row and column inserts and deletes
// as the cells do; one whose cells were deleted goes. xlrd reads the saved links.
TEST(XlsFileSave, HyperlinksMoveWithTheirCellsAndDeletedOnesLeave) {
  TempDir dir;
  XlsFileSession o(dir.path(), Fixture("hyperlinks.xls"));
  ASSERT_EQ(o.open_rc, kOk);
  biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
  ASSERT_EQ(biff_sheet_insert_rows(s, 0, 2, nullptr), kOk);     // B4, B6, D9
  ASSERT_EQ(biff_sheet_delete_columns(s, 2, 1, nullptr), kOk);  // column C goes: D9 -> C9
  ASSERT_EQ(biff_sheet_delete_rows(s, 8, 1, nullptr), kOk);     // row 9 and the link at C9 go
  ASSERT_EQ(biff_sheet_insert_columns(s, 0, 1, nullptr), kOk);  // C4, C6
  std::string saved = dir.File("saved.xls");
  TargetPort port(saved);
  ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
  EXPECT_EQ(Read(saved, "link\t"), (std::vector<std::string>{"link\tLinks\t3\t3\t2\t2\thttps://example.com/\tweb",
                                                              "link\tLinks\t5\t5\t2\t2\t\tback"}));
  EXPECT_EQ(Read(saved, "cell\tLinks\t2\t1\t").size(), 1u) << "A1 moved to B3 with the links";
}

TEST(XlsFileSave, StructuralEditsSavedAsLibreOfficeMakesThem) {
  std::map<std::string, std::vector<std::string>> oracle;
  {
    std::istringstream lines(FileBytes(std::string(QRN_SOURCE_DIR) +
                                       "/sheet/engine/tests/data/structural/small_xls_edits.tsv"));
    for (std::string line; std::getline(lines, line);) {
      std::string edit = line.substr(0, line.find('\t'));
      oracle[edit].push_back(line.substr(edit.size() + 1));
    }
  }
  ASSERT_FALSE(oracle.empty());
  const struct {
    const char* name;
    int op;  // sheet_edit's operations: 1 insert rows, 2 insert columns, 3 delete rows, 4 delete columns, 0 delete sheet
    uint32_t first, count;
  } edits[] = {{"none", -1, 0, 0},        {"rows_ins_1_2", 1, 1, 2}, {"rows_del_0_1", 3, 0, 1},
               {"rows_ins_5_3", 1, 5, 3}, {"cols_ins_4_1", 2, 4, 1}, {"cols_del_3_2", 4, 3, 2},
               {"sheet_del_1", 0, 1, 0}};
  for (const auto& e : edits) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    XlsFileSession o(dir.path(), Fixture("small.xls"));
    ASSERT_EQ(o.open_rc, kOk);
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, 0));
    code_t rc = kOk;
    switch (e.op) {
      case 1: rc = biff_sheet_insert_rows(s, e.first, e.count, nullptr); break;
      case 2: rc = biff_sheet_insert_columns(s, e.first, e.count, nullptr); break;
      case 3: rc = biff_sheet_delete_rows(s, e.first, e.count, nullptr); break;
      case 4: rc = biff_sheet_delete_columns(s, e.first, e.count, nullptr); break;
      case 0: rc = biff_book_delete_sheet(o.Book(), static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, e.first)), nullptr); break;
    }
    ASSERT_EQ(rc, kOk);
    std::string saved = dir.File("saved.xls");
    TargetPort port(saved);
    ASSERT_EQ(biff_process_workbook(o.s->workbook, &port.port), kOk);
    // What xlrd reads, in the oracle's terms (inclusive ranges).
    std::vector<std::string> got, want;
    std::string names;
    for (const std::string& line : Read(saved, "")) {
      std::istringstream f(line);
      std::string kind, sheet;
      f >> kind;
      std::getline(f, sheet, '\t');
      std::getline(f, sheet, '\t');
      if (kind == "sheet") names += (names.empty() ? "" : ",") + sheet;
      if (sheet != "Figures") continue;
      uint32_t a = 0, b = 0, c = 0, d = 0;
      if (kind == "merged" && (f >> a >> b >> c >> d))
        got.push_back("merged\t" + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(b - 1) + " " +
                      std::to_string(d - 1));
      if (kind == "note" && (f >> a >> b)) got.push_back("note\t" + std::to_string(a) + " " + std::to_string(b));
      if (kind == "row" && (f >> a >> b >> c) && a < 12 && (c != 0 || b == 600))
        got.push_back("row\t" + std::to_string(a) + (c != 0 ? " hidden" : " " + std::to_string(b)));
    }
    got.push_back("sheets\t" + names);
    for (const std::string& line : oracle[e.name]) {
      std::istringstream f(line);
      std::string kind;
      uint32_t r = 0, h = 0, hidden = 0;
      f >> kind;
      if (kind == "row") {
        f >> r >> h >> hidden;
        if (hidden != 0 || h == 600) want.push_back("row\t" + std::to_string(r) + (hidden != 0 ? " hidden" : " 600"));
      } else {
        want.push_back(line);
      }
    }
    // Deleting the first row of a two-row merged range keeps its other row merged (the range
    // loses a row at its end); LibreOffice drops the range.
    if (std::string(e.name) == "rows_del_0_1") want.push_back("merged\t0 3 0 4");
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// A workbook opened through workbook_file_open on a port that reads the file by its path.
struct DirectBook {
  TestAllocator allocator;
  TestFile swap;
  PathPort document;
  void* book = nullptr;
  code_t rc = kOk;
  DirectBook(const std::string& folder, const std::string& file, const char16_t* password = nullptr)
      : swap(folder + "/swap"), document(testfiles::DeviceName(file), true) {
    engine_env env = MakeEnv(&allocator, &swap);
    env.document = document.port;
    rc = workbook_file_open(&env, &book, nullptr, 0, password);
  }
  ~DirectBook() {
    if (book != nullptr) book_free(book);
  }
  biff_sheet* Sheet(uint32_t i) { return static_cast<biff_sheet*>(book_sheet_at(book, i)); }
};

code_t SetNumber(biff_sheet* s, uint32_t col, uint32_t row, double value) {
  calc_operand op{};
  operand_init_number(&op, value);
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = &op;
  return biff_sheet_set_cell_value(s, col, row, &req, nullptr);
}

// Every cell's place, format and constant value (or cached result), but the one at (col, row).
std::string CellDigest(void* book, uint32_t skip_col, uint32_t skip_row) {
  std::string out;
  for (uint32_t i = 0; i < book_sheet_count(book); ++i) {
    biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(book, i));
    cell_iter it{};
    cell_iter_init(&s->cells, &it);
    for (cell_handle h = nullptr; cell_iter_next(&h, &it) != nullptr;) {
      if (h->col == skip_col && h->row == skip_row) continue;
      const calc_value& v = h->content.kind == kOperandFormula ? h->content.u.formula.cached : h->content.u.value;
      char line[96];
      double number = v.kind == kValueNumber ? v.u.d : v.kind == kValueInt ? double(v.u.i) : 0;
      std::snprintf(line, sizeof line, "%u:%u:%u:%u:%u:%.17g|", i, h->row, h->col, h->xf, v.kind, number);
      out += line;
      if (v.kind == kValueText && v.u.text != nullptr) out += Utf8(v.u.text);
    }
  }
  return Digest64(out);
}

TEST(XlsFileSave, InPlaceTheNewFileTakesTheDocumentsNameAndTheWorkbookReadsIt) {
  TempDir dir;
  std::string doc = dir.File("book.xls");
  std::filesystem::copy_file(Fixture("small.xls"), doc);
  std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  DirectBook o(dir.path(), doc);
  ASSERT_EQ(o.rc, kOk);
  std::u16string device = testfiles::DeviceName(doc);
  for (double value : {11.5, 22.5}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(SetNumber(o.Sheet(0), 3, 20, value), kOk);
    ASSERT_EQ(biff_save_in_place(o.book, device.c_str()), kOk);
    EXPECT_FALSE(Exists(doc + ".new"));
    EXPECT_FALSE(Exists(doc + ".old"));
    char line[64];
    std::snprintf(line, sizeof line, "cell\tFigures\t20\t3\t2\t%.1f\tGeneral", value);
    EXPECT_TRUE(Has(Read(doc, "cell\tFigures\t20\t3\t"), line));
  }
}

TEST(XlsFileSave, ASaveThatFailsLeavesTheDocumentAndTheWorkbookAsTheyWere) {
  TempDir dir;
  std::string doc = dir.File("book.xls");
  std::filesystem::copy_file(Fixture("small.xls"), doc);
  std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const std::string before = FileBytes(doc);
  DirectBook o(dir.path(), doc);
  ASSERT_EQ(o.rc, kOk);
  ASSERT_EQ(SetNumber(o.Sheet(0), 3, 20, 7.25), kOk);
  std::u16string device = testfiles::DeviceName(doc);
  // A full volume: files may not grow past a few kilobytes while the save writes.
  {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    code_t rc = biff_save_in_place(o.book, device.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(rc, kOk);
  }
  EXPECT_EQ(FileBytes(doc), before);
  EXPECT_FALSE(Exists(doc + ".new"));
  // The document held open elsewhere: it cannot be replaced, and stays; the workbook reads the
  // new file beside it.
  {
    VFile reader;
    ASSERT_EQ(reader.SetPath(device.c_str()), kOk);
    ASSERT_EQ(reader.Open(1), kOk);
    EXPECT_NE(biff_save_in_place(o.book, device.c_str()), kOk);
    reader.Close();
  }
  EXPECT_EQ(FileBytes(doc), before);
  // The workbook still saves, with its edit.
  ASSERT_EQ(SetNumber(o.Sheet(0), 4, 20, 8.5), kOk);
  std::string other = dir.File("other.xls");
  TargetPort port(other);
  ASSERT_EQ(biff_process_workbook(o.book, &port.port), kOk);
  std::vector<std::string> cells = Read(other, "cell\tFigures\t20\t");
  EXPECT_TRUE(Has(cells, "cell\tFigures\t20\t3\t2\t7.25\tGeneral"));
  EXPECT_TRUE(Has(cells, "cell\tFigures\t20\t4\t2\t8.5\tGeneral"));
}

// A save short of memory, where the cell store cannot bring a swapped block back, fails with the
// memory code and the workbook saves as before; a save that succeeds on a short budget wrote
// every cell. The cells fill several blocks; the budget starts below what the edits left
// resident, so that the save's own buffers evict them.
TEST(XlsFileSave, ASaveShortOfMemoryWritesEveryCellOrFails) {
  TempDir dir;
  std::string doc = dir.File("book.xls");
  std::filesystem::copy_file(Fixture("small.xls"), doc);
  auto edited = [&](DirectBook& o) {
    ASSERT_EQ(o.rc, kOk);
    for (uint32_t row = 0; row < 32; ++row)
      for (uint32_t col = 4; col < 44; ++col) ASSERT_EQ(SetNumber(o.Sheet(0), col, row, row * 100 + col + 0.5), kOk);
  };
  std::string clean;
  {
    DirectBook o(dir.path(), doc);
    edited(o);
    TargetPort port(dir.File("clean.xls"));
    ASSERT_EQ(biff_process_workbook(o.book, &port.port), kOk);
    clean = FileBytes(dir.File("clean.xls"));
  }
  int failures = 0;
  for (size_t budget = 0;; budget += 512 + budget / 8) {
    SCOPED_TRACE(budget);
    DirectBook o(dir.path(), doc);
    edited(o);
    o.allocator.cap = o.allocator.used / 4 + budget;
    TargetPort port(dir.File("short.xls"));
    code_t rc = biff_process_workbook(o.book, &port.port);
    o.allocator.cap = SIZE_MAX;
    if (rc == kOk) {
      EXPECT_TRUE(FileBytes(dir.File("short.xls")) == clean);
      break;
    }
    ++failures;
    EXPECT_EQ(rc, kErrMemory);
    TargetPort after(dir.File("after.xls"));
    ASSERT_EQ(biff_process_workbook(o.book, &after.port), kOk);
    EXPECT_TRUE(FileBytes(dir.File("after.xls")) == clean);
    ASSERT_LT(budget, size_t(64) << 20);
  }
  EXPECT_GT(failures, 0);
}

// Killed at a seeded moment of the save, the document is the old file or the new one, whole.
TEST(XlsFileSave, AKillDuringTheSaveLeavesTheOldFileOrTheNewOneWhole) {
  const std::string before_bytes = FileBytes(Fixture("small.xls"));
  uint32_t olds = 0, news = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    TempDir dir;
    std::string doc = dir.File("book.xls");
    std::filesystem::copy_file(Fixture("small.xls"), doc);
    std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The save's temporary files go where the parent cleans up after the kill.
      setenv("TMPDIR", dir.path().c_str(), 1);
      DirectBook o(dir.path(), doc);
      if (o.rc != kOk || SetNumber(o.Sheet(0), 3, 20, 99.0) != kOk) _exit(3);
      // The kill comes after a seeded share of the time a save of this file takes (a few ms).
      itimerval when{};
      when.it_value.tv_usec = suseconds_t(seed * 500);
      std::signal(SIGALRM, [](int) { raise(SIGKILL); });
      setitimer(ITIMER_REAL, &when, nullptr);
      std::u16string device = testfiles::DeviceName(doc);
      _exit(biff_save_in_place(o.book, device.c_str()) == kOk ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Killed, or the save ended first (and then it succeeded).
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    std::string now = FileBytes(doc);
    if (now == before_bytes) {
      olds++;
      continue;
    }
    if (now == "(none)") {  // between the two renames: both files stand beside it, whole
      EXPECT_EQ(FileBytes(doc + ".old"), before_bytes);
      now = FileBytes(doc + ".new");
      doc += ".new";
    }
    news++;
    EXPECT_TRUE(Has(Read(doc, "cell\tFigures\t20\t3\t"), "cell\tFigures\t20\t3\t2\t99.0\tGeneral"));
  }
  std::printf("the old file whole after %u kills, the new one after %u\n", olds, news);
  EXPECT_EQ(olds + news, 24u);
}

// A workbook made in memory is saved into a new compound file.
TEST(XlsFileSave, ANewWorkbookIsSavedIntoANewFile) {
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  engine_env env = MakeEnv(&allocator, &swap);
  void* book = nullptr;
  ASSERT_EQ(workbook_file_open(&env, &book, nullptr, 0, nullptr), kOk);
  ASSERT_EQ(SetNumber(static_cast<biff_sheet*>(book_sheet_at(book, 0)), 1, 2, 3.5), kOk);
  std::string target = dir.File("new.xls");
  TargetPort port(target);
  EXPECT_EQ(biff_process_workbook(book, &port.port), kOk);
  book_free(book);
  EXPECT_EQ(Read(target, "sheet\t"),
            (std::vector<std::string>{"sheet\tSheet1\t0", "sheet\tSheet2\t0", "sheet\tSheet3\t0"}));
  EXPECT_EQ(Read(target, "cell\t"), std::vector<std::string>{"cell\tSheet1\t2\t1\t2\t3.5\tGeneral"});
}

// An RC4 workbook saved with its edits opens with the same password only.
TEST(XlsFileSave, APasswordWorkbookIsSavedEncryptedWithItsPassword) {
  // A LibreOffice-made one among them (the program's fixture, made by make_password_xls.py).
  std::vector<std::pair<std::string, const char16_t*>> books = {
      {Fixture("protected.xls"), u"secret"},
      {std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/password-abc.xls", u"abc"}};
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet" / "50833.xls";
  if (std::filesystem::exists(corpus)) books.emplace_back(corpus.string(), nullptr);
  for (const auto& [path, password] : books) {
    SCOPED_TRACE(path);
    TempDir dir;
    std::string target = dir.File("saved.xls");
    {
      DirectBook o(dir.path(), path, password);
      ASSERT_EQ(o.rc, kOk);
      ASSERT_TRUE(biff_book_of(o.book)->encrypted);
      ASSERT_EQ(SetNumber(o.Sheet(0), 2, 30, 31.5), kOk);
      TargetPort port(target);
      ASSERT_EQ(biff_process_workbook(o.book, &port.port), kOk);
    }
    TempDir other;
    if (password != nullptr) {
      DirectBook wrong(other.path(), target, u"wrong");
      EXPECT_EQ(wrong.rc, kSheetErrWrongPassword);
    }
    // msoffcrypto-tool decrypts the saved file with the password; xlrd reads the edit there.
    if (std::filesystem::exists("/usr/bin/msoffcrypto-tool")) {
      std::string plain = other.File("plain.xls"), output;
      std::string key = password != nullptr ? Utf8(password) : "VelvetSweatshop";
      ASSERT_TRUE(OleRunCommand("msoffcrypto-tool -p " + ShellQuote(key) + " " + ShellQuote(target) + " " +
                                    ShellQuote(plain) + " 2>&1",
                                &output))
          << output;
      std::vector<std::string> cells = Read(plain, "cell\t");
      bool edit = false;
      for (const std::string& line : cells) edit = edit || line.find("\t30\t2\t2\t31.5\t") != std::string::npos;
      EXPECT_TRUE(edit);
      EXPECT_GT(cells.size(), 1u);
    }
    // LibreOffice opens the saved file with the same password (or none) and sees the edit; a
    // wrong password is refused.
    std::string ok;
    if (OleRunCommand("/usr/bin/python3 -c 'import uno' 2>/dev/null && command -v soffice", &ok)) {
      std::string script = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/lo_read_cell.py ";
      std::string key = password != nullptr ? Utf8(password) : "-", seen;
      ASSERT_TRUE(OleRunCommand("/usr/bin/python3 " + script + ShellQuote(target) + " " + ShellQuote(key) +
                                    " 0 30 2 2>/dev/null",
                                &seen))
          << seen;
      EXPECT_EQ(seen, "31.5\n");
      if (password != nullptr) {
        seen.clear();
        ASSERT_TRUE(OleRunCommand("/usr/bin/python3 " + script + ShellQuote(target) + " wrong 0 30 2 2>/dev/null",
                                  &seen));
        EXPECT_EQ(seen, "refused\n");
      }
    }
    DirectBook again(other.path(), target, password);
    ASSERT_EQ(again.rc, kOk);
    EXPECT_TRUE(biff_book_of(again.book)->encrypted);
    cell_handle h = nullptr;
    ASSERT_NE(cell_list_lookup(&h, &again.Sheet(0)->cells, 2, 30), nullptr);
    EXPECT_EQ(h->content.u.value.kind, kValueNumber);
    EXPECT_EQ(h->content.u.value.u.d, 31.5);
    cell_handle_release(&h);
    // Every other cell reads as in the original.
    DirectBook original(other.path(), path, password);
    ASSERT_EQ(original.rc, kOk);
    EXPECT_EQ(CellDigest(original.book, 2, 30), CellDigest(again.book, 2, 30));
    EXPECT_NE(CellDigest(original.book, 2, 30), Digest64(""));
  }
}

}  // namespace
}  // namespace sheet_test
