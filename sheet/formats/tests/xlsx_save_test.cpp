// Saving package-model workbooks: the XML output primitives, new workbooks, packages saved
// unedited and after edits (read back by the package readers and by openpyxl), the source
// elements the model does not own carried through, failures part-way, and the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <minizip/unzip.h>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/formula_results.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formula/formula_text.h"

namespace {

using namespace sheet;
using namespace sheet_test;
using sheet::kOk;

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Shell(const std::string& command, int* status = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int s = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string DataFile(const std::string& name) { return std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/" + name; }

// One part of a package file ("" when it is not there).
std::string PartOf(const std::string& path, const std::string& name) {
  unzFile z = unzOpen(path.c_str());
  std::string out;
  if (z == nullptr) return out;
  if (unzLocateFile(z, name.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(z) == UNZ_OK) {
    char buffer[8192];
    int n;
    while ((n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    unzCloseCurrentFile(z);
  }
  unzClose(z);
  return out;
}

std::vector<std::string> PartNames(const std::string& path) {
  std::vector<std::string> names;
  unzFile z = unzOpen(path.c_str());
  if (z == nullptr) return names;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[512];
    unz_file_info info;
    if (unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK) names.push_back(name);
  }
  unzClose(z);
  return names;
}

[[maybe_unused]] void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// openpyxl's reading of a book, the lines that say what a user sees: values, formulas, formats,
// names, merges, panes, sheets (none of the dumper's per-cell "want" lines, which repeat them).
std::string Reading(const std::string& path, int* status) {
  std::string text;
  *status = RunDumper(path, &text);
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("want\t", 0) != 0) kept += line + "\n";
  return kept;
}

// The lines of a that b lacks, and of b that a lacks, the first few.
std::string Difference(const std::string& a, const std::string& b) {
  std::multiset<std::string> la, lb;
  std::istringstream ia(a), ib(b);
  std::string line;
  while (std::getline(ia, line)) la.insert(line);
  while (std::getline(ib, line)) lb.insert(line);
  std::string out;
  int shown = 0;
  for (const auto& l : la)
    if (lb.count(l) < la.count(l) && shown++ < 6) out += "- " + l.substr(0, 200) + "\n";
  shown = 0;
  for (const auto& l : lb)
    if (la.count(l) < lb.count(l) && shown++ < 6) out += "+ " + l.substr(0, 200) + "\n";
  return out;
}

class XlsxSave : public ::testing::Test {
 protected:
  void SetUp() override {
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
  }
  void TearDown() override {
    // QRN_KEEP_SAVED=FOLDER keeps the files a test wrote, to look at them.
    if (const char* keep = std::getenv("QRN_KEEP_SAVED"))
      for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        if (e.is_regular_file()) std::filesystem::copy_file(e.path(), std::string(keep) + "/" + e.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    EXPECT_EQ(allocator_.used, 0u) << "every block given back";
  }
  // Saves into a new file of the folder, which the workbook then reads.
  code_t Save(const std::string& name) {
    files_.push_back(std::make_unique<TestFile>(dir_.File(name)));
    stream_port port = files_.back()->Port();
    return wbrec_save(doc_, &port);
  }
  void OpenBytes(const std::string& bytes) { ASSERT_EQ(OpenPackageBytes(bytes, env_, &doc_), kOk); }
  void OpenFile(const std::string& path) { ASSERT_EQ(OpenPackageFile(path, env_, &doc_), kOk); }
  void Reopen(const std::string& path) {
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    OpenFile(path);
  }
  sheet_rec* Sheet(uint32_t i) { return wbrec_sheet_at(doc_, i); }
  // Puts the operand into the cell (the cell takes it over).
  void Put(uint32_t sheet, uint32_t col, uint32_t row, calc_operand* op) {
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = op;
    ASSERT_EQ(sheet_set_cell_value(Sheet(sheet), col, row, &req, nullptr), kOk);
    operand_free(op);
  }
  void SetNumber(uint32_t sheet, uint32_t col, uint32_t row, double v) {
    calc_operand op{};
    operand_init_number(&op, v);
    Put(sheet, col, row, &op);
  }
  void SetText(uint32_t sheet, uint32_t col, uint32_t row, const char16_t* text) {
    calc_operand op{};
    operand_init_text(&op, wstr_dup(text));
    Put(sheet, col, row, &op);
  }
  void SetFormula(uint32_t sheet, uint32_t col, uint32_t row, const char16_t* text) {
    formula f{};
    parse_report report{};
    ASSERT_EQ(formula_parse_text(text, nullptr, Sheet(sheet), col, row, &report, &f), kOk);
    ASSERT_EQ(report.kind, 0u);
    calc_value none{};
    calc_operand op{};
    operand_init_formula(&op, &f, &none);
    Put(sheet, col, row, &op);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  std::vector<std::unique_ptr<TestFile>> files_;
  engine_env env_{};
  package_doc* doc_ = nullptr;
};

bool HavePython() { return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0; }

// ---- output primitives

TEST(XlsxWrite, TagWriterFormatsEscapesAndDefaults) {
  struct Case {
    std::string want;
    code_t rc;
  };
  bytebuf b{};
  auto take = [&b]() {
    std::string s(reinterpret_cast<char*>(b.data), b.length);
    b.length = 0;
    return s;
  };
  ASSERT_EQ(xml_write_start_tag(&b, 1, "c", "%r%D%S", "r", 2u, 9u, 2u, 9u, "s", 0, 0, "t", "n", "n"), kOk);
  EXPECT_EQ(take(), "<c r=\"C10\"/>");
  ASSERT_EQ(xml_write_start_tag(&b, 0, "c", "%r%D%S", "r", 0u, 0u, 3u, 1u, "s", 4, 0, "t", "s", "n"), kOk);
  EXPECT_EQ(take(), "<c r=\"A1:D2\" s=\"4\" t=\"s\">");
  ASSERT_EQ(xml_write_start_tag(&b, 1, "x", "%s%d%f%F", "a", "say \"hi\" & <go>", "n", -7, "w", 0.1, "h", 2.5, 2.5),
            kOk);
  EXPECT_EQ(take(), "<x a=\"say &quot;hi&quot; & <go>\" n=\"-7\" w=\"0.1\"/>");
  EXPECT_EQ(xml_write_start_tag(&b, 1, "x", "%q", "a", 1), kErrUnknown);
  EXPECT_EQ(xml_write_start_tag(&b, 1, "x", "d", "a", 1), kErrUnknown);
  EXPECT_EQ(b.length, 0u) << "nothing written for a bad format";
  ASSERT_EQ(xml_write_escaped(&b, "a&b<c>d\"e'"), kOk);
  EXPECT_EQ(take(), "a&amp;b&lt;c&gt;d\"e'");
  bytebuf_free(&b);
}

TEST(XlsxWrite, NumbersAreTheShortestTextThatReadsBackEqual) {
  const double values[] = {0.1, 0.1 + 0.2, 1.0 / 3, 123456789012345678.0, 1e300, -2.5e-310, 5e-324, 42, 0,
                           1234567.8901234567, 9007199254740993.0};
  for (double v : values) {
    char text[32];
    xlsx_number_text(text, v);
    EXPECT_EQ(std::strtod(text, nullptr), v) << text;
    char fifteen[40];
    std::snprintf(fifteen, sizeof fifteen, "%.17g", v);
    EXPECT_LE(std::strlen(text), std::strlen(fifteen)) << text;
  }
  char text[32];
  EXPECT_STREQ(xlsx_number_text(text, 0.1 + 0.2), "0.30000000000000004");
  EXPECT_STREQ(xlsx_number_text(text, 42), "42");
}

TEST(XlsxWrite, TokensAreWrittenBackWithOverrides) {
  XmlTextInput in("<?xml version=\"1.0\"?><a x=\"1\" y=\"a&amp;b\" z=\"q\">t &lt; u<b/></a>");
  bytebuf b{};
  std::string all;
  xml_override o[] = {{"y", "new \"v\""}, {"z", nullptr}, {"w", "added"}, {nullptr, nullptr}};
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(in.tokenizer.NextToken(&in.token), 0u);
    ASSERT_EQ(xml_write_token(&in.token, &b, i == 1 ? o : nullptr), kOk);
  }
  all.assign(reinterpret_cast<char*>(b.data), b.length);
  EXPECT_EQ(all, "<?xml version=\"1.0\"?><a x=\"1\" y=\"new &quot;v&quot;\" w=\"added\">t &lt; u<b/></a>");
  XmlTextInput comment("<!-- c --><a/>");
  ASSERT_EQ(comment.tokenizer.NextToken(&comment.token), 0u);
  EXPECT_EQ(xml_write_token(&comment.token, &b, nullptr), kErrNotImplemented);
  bytebuf_free(&b);
}

// ---- new workbooks

TEST_F(XlsxSave, NewWorkbookIsAMinimalPackageThatOpenpyxlReads) {
  void* book = nullptr;
  ASSERT_EQ(xlsx_book_create(&env_, nullptr, &book), kOk);
  doc_ = static_cast<package_doc*>(book);
  SetNumber(0, 0, 0, 0.1 + 0.2);
  SetText(0, 1, 0, u"Fish & <chips>");
  SetText(0, 1, 1, u"Fish & <chips>");
  SetFormula(0, 2, 0, u"A1*2");
  ASSERT_EQ(Save("new.xlsx"), kOk);
  std::vector<std::string> names = PartNames(Path("new.xlsx"));
  std::vector<std::string> want = {"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "_rels/.rels", "xl/styles.xml",
                                   "xl/workbook.xml",     "xl/sharedStrings.xml",       "xl/worksheets/sheet1.xml",
                                   "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"};
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>(want.begin(), want.end()));
  std::string sst = PartOf(Path("new.xlsx"), "xl/sharedStrings.xml");
  EXPECT_NE(sst.find("count=\"2\" uniqueCount=\"1\""), std::string::npos) << sst;
  EXPECT_NE(sst.find("Fish &amp; &lt;chips&gt;"), std::string::npos) << sst;
  EXPECT_NE(PartOf(Path("new.xlsx"), "xl/styles.xml").find("<cellStyleXfs count=\"1\">"), std::string::npos);
  int status = 0;
  Shell("unzip -tqq " + Quote(Path("new.xlsx")), &status);
  EXPECT_EQ(status, 0) << "unzip -t";
  // The workbook reads the new file from now on; the package readers read it back.
  Reopen(Path("new.xlsx"));
  EXPECT_EQ(book_sheet_count(doc_), 3u);
  cell_handle h = nullptr;
  ASSERT_EQ(sheet_get_cell(Sheet(0), 0, 0, &h), kOk);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(operand_value(&h->content)->u.d, 0.1 + 0.2);
  cell_handle_release(&h);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  std::string reading = Reading(Path("new.xlsx"), &status);
  ASSERT_EQ(status, 0) << reading;
  EXPECT_NE(reading.find("\ts\tFish & <chips>"), std::string::npos) << reading;
  EXPECT_NE(reading.find("0.30000000000000004"), std::string::npos) << reading;
  EXPECT_NE(reading.find("A1*2"), std::string::npos) << reading;
  std::string ss = Shell("ssconvert " + Quote(Path("new.xlsx")) + " " + Quote(Path("new.csv")), &status);
  if (status == 0) {
    EXPECT_NE(Shell("cat " + Quote(Path("new.csv"))).find("Fish & <chips>"), std::string::npos) << ss;
  }
}

}  // namespace

namespace {

// ---- the corpus, saved unedited

constexpr int kShards = 16;

class XlsxSaveCorpus : public ::testing::TestWithParam<int> {};

std::string Comparable(const std::string& reading, bool no_styles) {
  std::istringstream in(reading);
  std::string line, out;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (no_styles && (f[0] == "font" || f[0] == "fill" || f[0] == "xf" || f[0] == "numfmt")) continue;
    if (f[0] == "row" && f.size() > 1 && std::atol(f[1].c_str()) >= 65536) continue;
    if (f[0] == "cell" && f.size() >= 7) {
      if (f[4] == "s" && f[5].empty()) f[4] = f[5] = "-";
      if (f[6].find('[') != std::string::npos) f[4] = f[5] = "?";
      if (f[4] == "-" && f[6] == "-" && f[3] == "0") continue;  // an empty unformatted cell is no cell
      line.clear();
      for (size_t k = 0; k < f.size(); ++k) line += (k ? "\t" : "") + f[k];
    }
    out += line + "\n";
  }
  return out;
}

// LibreOffice's CSV of each corpus book, every sheet, as xlsx_lo_csv.py hashes it (committed).
std::map<std::string, std::string> LibreOfficeTable() {
  std::map<std::string, std::string> table;
  std::ifstream in(DataFile("xlsx_lo_csv.tsv"));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (f.size() == 2) table[f[0]] = f[1];
  }
  return table;
}

const std::string kSourceSuffix = "#source";

// Whether a worksheet of the book calls a function whose value changes from one load to the next.
bool CallsVolatileFunction(const std::string& book) {
  for (const std::string& name : PartNames(book)) {
    if (name.rfind("xl/worksheets/", 0) != 0) continue;
    const std::string xml = PartOf(book, name);
    for (const char* call : {"TODAY(", "NOW(", "RAND(", "RANDBETWEEN("})
      if (xml.find(call) != std::string::npos) return true;
  }
  return false;
}

TEST_P(XlsxSaveCorpus, SavedUneditedReadsTheSame) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  TempDir dir;
  const std::map<std::string, std::string> lo_table = LibreOfficeTable();
  const bool have_soffice = std::system("command -v soffice >/dev/null 2>&1") == 0;
  std::string lo_pairs;  // NAME=SAVED arguments of the books LibreOffice reads again
  std::vector<std::string> lo_names;
  std::set<std::string> volatile_books;  // compared with their source's CSV of this run
  for (size_t i = size_t(GetParam()); i < books.size(); i += kShards) {
    const std::string file = books[i].filename().string();
    // QRN_SAVE_ONLY=TEXT takes only the books whose names hold it; QRN_KEEP_SAVED keeps them.
    if (const char* only = std::getenv("QRN_SAVE_ONLY"); only != nullptr && file.find(only) == std::string::npos) continue;
    int status = 0;
    std::string before = Reading(books[i].string(), &status);
    if (status != 0) continue;  // openpyxl does not read it
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, &swap);
    package_doc* doc = nullptr;
    if (OpenPackageFile(books[i].string(), env, &doc) != kOk) {
      if (doc != nullptr) book_free(doc);
      continue;  // a book the engine refuses (past its 256 columns, a strict package)
    }
    std::string saved = dir.File("saved.xlsx");
    {
      TestFile target(saved);
      stream_port port = target.Port();
      code_t rc = wbrec_save(doc, &port);
      book_free(doc);
      EXPECT_EQ(rc, kOk) << file;
      if (rc != kOk) continue;
    }
    EXPECT_EQ(allocator.used, 0u) << file;
    if (const char* keep = std::getenv("QRN_KEEP_SAVED"))
      std::filesystem::copy_file(saved, std::string(keep) + "/" + file, std::filesystem::copy_options::overwrite_existing);
    std::string problems = Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_saved_check.py")) + " " +
                                 Quote(books[i].string()) + " " + Quote(saved));
    EXPECT_EQ(problems, "") << file;
    Shell("unzip -tqq " + Quote(saved), &status);
    EXPECT_EQ(status, 0) << file << ": unzip -t";
    std::string relative = std::filesystem::relative(books[i], testcorpus::CorpusRoot()).string();
    // Books whose saved form LibreOffice shows otherwise for reasons outside the writer: two zip
    // entries of one name; a formula reading another workbook (its value recalculated); a
    // cached text result whose trailing blank the worksheet reader drops (v with xml:space).
    static const std::set<std::string> kOtherwise = {"spreadsheet/duplicate-filename.xlsx",
                                                     "spreadsheet/52575_main.xlsx", "spreadsheet/57181.xlsm"};
    if (have_soffice && lo_table.count(relative) != 0 && kOtherwise.count(relative) == 0) {
      std::string copy = dir.File("lo" + std::to_string(i) + books[i].extension().string());
      std::filesystem::copy_file(saved, copy, std::filesystem::copy_options::overwrite_existing);
      lo_pairs += " " + Quote(relative + "=" + copy);
      lo_names.push_back(relative);
      // LibreOffice recalculates TODAY(), NOW() and RAND() when it loads a book, so the committed
      // table holds the day it was made: such a book's source is converted in the same run.
      if (CallsVolatileFunction(books[i].string())) {
        lo_pairs += " " + Quote(relative + kSourceSuffix + "=" + books[i].string());
        volatile_books.insert(relative);
      }
    }
    std::string after = Reading(saved, &status);
    EXPECT_EQ(status, 0) << file << ": openpyxl reads the saved book";
    // What the engine does not hold by design: rows past its 65536 (cut when read), the values
    // of formulas that read other workbooks (recalculated), an empty text (read as none, and an
    // empty unformatted cell as no cell), and the default style tables a book without styles
    // gains.
    std::vector<std::string> names = PartNames(books[i].string());
    std::set<std::string> unique(names.begin(), names.end());
    if (unique.size() != names.size()) continue;  // two entries of one name: which one counts is open
    bool no_styles = PartOf(books[i].string(), "xl/styles.xml").size() < 200;
    EXPECT_TRUE(Comparable(before, no_styles) == Comparable(after, no_styles))
        << file << "\n" << Difference(Comparable(before, no_styles), Comparable(after, no_styles));
  }
  // What LibreOffice shows of each saved book is what it showed of the source.
  if (lo_pairs.empty()) return;
  std::istringstream got(Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_lo_csv.py")) + lo_pairs));
  std::string line;
  std::map<std::string, std::string> converted;
  while (std::getline(got, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (f.size() == 2) converted[f[0]] = f[1];
  }
  for (const auto& [name, sha] : converted) {
    const bool source_line = name.size() > kSourceSuffix.size() &&
                             name.compare(name.size() - kSourceSuffix.size(), kSourceSuffix.size(), kSourceSuffix) == 0;
    if (source_line) continue;
    const auto source = converted.find(name + kSourceSuffix);
    const std::string& expected = volatile_books.count(name) != 0 && source != converted.end()
                                      ? source->second : lo_table.at(name);
    EXPECT_EQ(sha, expected) << name << ": LibreOffice's CSV of the saved book";
  }
  for (const std::string& name : lo_names)
    EXPECT_EQ(converted.count(name), 1u) << name << ": LibreOffice converts the saved book";
}

INSTANTIATE_TEST_SUITE_P(Shards, XlsxSaveCorpus, ::testing::Range(0, kShards));

// No stored result is replaced by one the engine did not compute: over every corpus package the
// engine opens, each formula's result in the saved book (unedited, and after a row insert where
// the workbook allows one) is the engine's own, as openpyxl reads it. How often the engine's
// results at open equal the stored ones is counted.
TEST(XlsxSaveResults, SavedFormulaResultsAreTheEnginesOwn) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here";
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  using formula_results::Result;
  auto stored_results = [](const std::string& file) {
    return formula_results::Parse(Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_formula_values.py")) + " " + Quote(file)));
  };
  TempDir dir;
  uint32_t saved_books = 0, compared = 0, agreeing_at_open = 0, at_open = 0, inserted = 0;
  for (const auto& path : books) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    // QRN_SAVE_ONLY=TEXT takes only the books whose names hold it; QRN_KEEP_SAVED keeps them.
    if (const char* only = std::getenv("QRN_SAVE_ONLY"); only != nullptr && name.find(only) == std::string::npos) continue;
    const std::map<std::string, Result> stored = stored_results(path.string());
    if (stored.empty()) continue;  // no formula, or openpyxl does not read it
    for (int edit = 0; edit < 2; ++edit) {
      TestAllocator allocator;
      TestFile swap(dir.File("swap"));
      engine_env env = MakeEnv(&allocator, &swap);
      package_doc* doc = nullptr;
      if (OpenPackageFile(path.string(), env, &doc) != kOk) {
        if (doc != nullptr) book_free(doc);
        break;  // a book the engine refuses
      }
      if (edit == 1) {
        sheet_rec* first = static_cast<sheet_rec*>(book_sheet_at(doc, 0));
        if (first == nullptr || shrec_insert_rows(first, 0, 1, nullptr) != kOk) {
          book_free(doc);
          break;
        }
        ++inserted;
      }
      std::map<std::string, Result> ours = formula_results::EngineResults(doc);
      if (edit == 0) {
        for (const auto& [key, result] : ours) {
          auto at = stored.find(key);
          if (at == stored.end()) continue;
          ++at_open;
          agreeing_at_open += formula_results::SameResult(at->second, result, 1e-9) ? 1 : 0;
        }
      }
      const std::string saved = dir.File(std::to_string(edit) + "-" + name);
      code_t rc = kOk;
      {
        TestFile target(saved);
        stream_port port = target.Port();
        rc = wbrec_save(doc, &port);
      }
      book_free(doc);
      EXPECT_EQ(rc, kOk);
      if (rc != kOk) break;
      if (const char* keep = std::getenv("QRN_KEEP_SAVED"))
        std::filesystem::copy_file(saved, std::string(keep) + "/" + std::to_string(edit) + "-" + name,
                                   std::filesystem::copy_options::overwrite_existing);
      ++saved_books;
      for (const auto& [key, result] : stored_results(saved)) {
        auto mine = ours.find(key);
        if (mine == ours.end()) continue;
        EXPECT_TRUE(formula_results::SameResult(result, mine->second, 0))
            << key << ": saved " << formula_results::Shown(result) << ", the engine's "
            << formula_results::Shown(mine->second) << (edit ? " (after a row insert)" : "");
        ++compared;
      }
    }
  }
  EXPECT_GT(saved_books, 50u);
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(inserted, 50u);
  std::printf("formula results at open equal to the stored ones: %u of %u; %u books after a row insert\n",
              agreeing_at_open, at_open, inserted);
}

}  // namespace

namespace {

// ---- small packages: what the model owns is rewritten, everything else carried through

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.";

struct Mini {
  std::string workbook_children = "<sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/>"
                                  "<sheet name=\"Two\" sheetId=\"2\" r:id=\"rId2\"/></sheets>";
  std::string sheet1 = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  std::string sheet2 = "<sheetData/>";
  std::string fonts = "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>";
  std::string sheet1_target = "worksheets/sheet1.xml";
  bool calc_chain = true;
};

std::string Bytes(const Mini& m) {
  PackageParts parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/"
                     "2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-"
                     "package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + kCt + "sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kCt + "worksheet+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"" + kCt + "worksheet+xml\"/>"
                     "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + kCt + "styles+xml\"/>" +
                     (m.calc_chain ? "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"" + kCt + "calcChain+xml\"/>"
                                   : std::string()) +
                     "</Types>");
  parts.emplace_back("_rels/.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rId1\" Type=\"" + kRels + "/officeDocument\" "
                     "Target=\"xl/workbook.xml\"/></Relationships>");
  parts.emplace_back("xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRels +
                                            "\">" + m.workbook_children + "</workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels",
                     "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                     "relationships\"><Relationship Id=\"rId1\" Type=\"" + kRels + "/worksheet\" Target=\"" +
                     m.sheet1_target + "\"/><Relationship Id=\"rId2\" Type=\"" + kRels +
                     "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Type=\"" + kRels +
                     "/styles\" Target=\"styles.xml\"/>" +
                     (m.calc_chain ? "<Relationship Id=\"rId9\" Type=\"" + kRels + "/calcChain\" Target=\"calcChain.xml\"/>"
                                   : std::string()) +
                     "</Relationships>");
  parts.emplace_back("xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" +
                                                     kRels + "\">" + m.sheet1 + "</worksheet>");
  parts.emplace_back("xl/worksheets/sheet2.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kMain + "\">" + m.sheet2 +
                                                     "</worksheet>");
  parts.emplace_back("xl/styles.xml", "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + kMain + "\">" + m.fonts +
                                          "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                                          "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" "
                                          "fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" "
                                          "fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
                                          "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
                                          "</cellStyles></styleSheet>");
  if (m.calc_chain) parts.emplace_back("xl/calcChain.xml", "<calcChain xmlns=\"" + kMain + "\"><c r=\"A1\" i=\"1\"/></calcChain>");
  parts.emplace_back("xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  parts.emplace_back("docProps/custom.xml", "<Properties xmlns=\"urn:x\"><!-- kept --><p>&amp;</p></Properties>");
  return ZipParts(parts);
}

// Each fault of the plain form, with a package that shows it and what its saved part must hold.
struct PartCase {
  const char* what;
  Mini mini;
  const char* part;
  std::vector<std::string> want;  // texts the saved part holds
};

std::vector<PartCase> PartCases() {
  std::vector<PartCase> cases;
  {
    // Two names of one text in different scopes, one hidden: the format allows that only with
    // their scopes written.
    PartCase c{"names keep their sheet scope and hidden flag", {}, "xl/workbook.xml", {}};
    c.mini.workbook_children += "<definedNames><definedName name=\"Rate\" localSheetId=\"1\" hidden=\"1\">Two!$A$1"
                                "</definedName><definedName name=\"Rate\">One!$B$2</definedName></definedNames>";
    c.want = {"<definedName name=\"Rate\" localSheetId=\"1\" hidden=\"1\">Two!$A$1</definedName>",
              "<definedName name=\"Rate\">One!$B$2</definedName>"};
    cases.push_back(c);
  }
  {
    PartCase c{"column styles are kept", {}, "xl/worksheets/sheet1.xml", {}};
    c.mini.sheet1 = "<cols><col min=\"2\" max=\"3\" width=\"12.5\" style=\"1\" customWidth=\"1\"/></cols>" + c.mini.sheet1;
    c.want = {"<col min=\"2\" max=\"3\" width=\"12.5\" style=\"1\" customWidth=\"1\"/>"};
    cases.push_back(c);
  }
  {
    PartCase c{"sheet protection keeps its password hash and options", {}, "xl/worksheets/sheet1.xml", {}};
    c.mini.sheet1 += "<sheetProtection password=\"CC3D\" sheet=\"1\" objects=\"1\" formatCells=\"0\"/>";
    c.want = {"<sheetProtection password=\"CC3D\" sheet=\"1\" objects=\"1\" formatCells=\"0\"/>"};
    cases.push_back(c);
  }
  {
    PartCase c{"numbers are the shortest text that reads back equal", {}, "xl/worksheets/sheet1.xml", {}};
    c.mini.sheet1 = "<sheetData><row r=\"1\"><c r=\"A1\"><v>0.30000000000000004</v></c><c r=\"B1\"><v>1e300</v></c>"
                    "<c r=\"C1\"><v>1234567.8901234567</v></c></row></sheetData>";
    c.want = {"<v>0.30000000000000004</v>", "<v>1e+300</v>", "<v>1234567.8901234567</v>"};
    cases.push_back(c);
  }
  {
    // Style, outline level and collapsed state of rows, with and without cells, which the model
    // does not hold.
    PartCase c{"row attributes the model does not hold are kept", {}, "xl/worksheets/sheet1.xml", {}};
    c.mini.sheet1 = "<sheetData><row r=\"1\" spans=\"1:1\" s=\"0\" customFormat=\"1\" outlineLevel=\"1\"><c r=\"A1\">"
                    "<v>1</v></c></row><row r=\"3\" outlineLevel=\"2\" collapsed=\"1\" hidden=\"1\"/></sheetData>";
    c.want = {"<row r=\"1\" s=\"0\" customFormat=\"1\" outlineLevel=\"1\"><c r=\"A1\">",
              "<row r=\"3\" hidden=\"1\" outlineLevel=\"2\" collapsed=\"1\"/>"};
    cases.push_back(c);
  }
  {
    PartCase c{"a source-relative-to-root target is kept", {}, "xl/_rels/workbook.xml.rels", {}};
    c.mini.sheet1_target = "/xl/worksheets/sheet1.xml";
    c.want = {"Target=\"/xl/worksheets/sheet1.xml\""};
    cases.push_back(c);
  }
  {
    PartCase c{"styles the model holds as read are copied as they stood", {}, "xl/styles.xml", {}};
    c.mini.fonts = "<fonts count=\"1\"><font><sz val=\"10.5\"/><color theme=\"1\"/><name val=\"A&amp;B &lt;C&gt;\"/></font>"
                   "</fonts>";
    c.want = {"<font><sz val=\"10.5\"/><color theme=\"1\"/><name val=\"A&amp;B &lt;C&gt;\"/></font>",
              "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"};
    cases.push_back(c);
  }
  return cases;
}

TEST_F(XlsxSave, ElementsTheModelOwnsKeepWhatTheSourceSaid) {
  for (const PartCase& c : PartCases()) {
    SCOPED_TRACE(c.what);
    OpenBytes(Bytes(c.mini));
    ASSERT_EQ(Save("saved.xlsx"), kOk);
    std::string part = PartOf(Path("saved.xlsx"), c.part);
    for (const std::string& want : c.want) EXPECT_NE(part.find(want), std::string::npos) << want << "\n" << part;
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
  }
}

TEST_F(XlsxSave, PartsTheModelDoesNotHoldAreCopiedAndTheCalculationChainLeaves) {
  Mini m;
  std::string source = Bytes(m);
  WriteFile(Path("source.xlsx"), source);
  OpenBytes(source);
  ASSERT_EQ(Save("saved.xlsx"), kOk);
  for (const char* name : {"xl/media/image1.png", "docProps/custom.xml", "_rels/.rels"})
    EXPECT_EQ(PartOf(Path("saved.xlsx"), name), PartOf(Path("source.xlsx"), name)) << name;
  EXPECT_EQ(PartOf(Path("saved.xlsx"), "xl/calcChain.xml"), "");
  EXPECT_EQ(PartOf(Path("saved.xlsx"), "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(PartOf(Path("saved.xlsx"), "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  EXPECT_NE(PartOf(Path("saved.xlsx"), "[Content_Types].xml").find("<Default Extension=\"png\" ContentType=\"image/png\"/>"),
            std::string::npos);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_saved_check.py")) + " " + Quote(Path("source.xlsx")) + " " +
                  Quote(Path("saved.xlsx"))),
            "");
}

TEST_F(XlsxSave, ModelElementsAfterTheSourcesLastChildAreWrittenAtTheEnd) {
  Mini m;
  m.sheet1 = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  OpenBytes(Bytes(m));
  shrec_set_protected(Sheet(0), 1);
  ASSERT_EQ(Save("saved.xlsx"), kOk);
  std::string part = PartOf(Path("saved.xlsx"), "xl/worksheets/sheet1.xml");
  size_t data = part.find("</sheetData>"), protection = part.find("<sheetProtection");
  ASSERT_NE(protection, std::string::npos) << part;
  EXPECT_LT(data, protection) << part;
  EXPECT_LT(part.find("<dimension"), part.find("<sheetViews")) << part;
  EXPECT_LT(part.find("<sheetViews"), data) << part;
}

// A source without a dimension element: the written one still covers every cell, which readers
// that trust it (openpyxl's read-only mode) need to see the cells at all.
TEST_F(XlsxSave, TheDimensionCoversTheCellsOfASourceWithoutOne) {
  Mini m;
  m.sheet1 = "<sheetData><row r=\"2\"><c r=\"B2\"><v>1</v></c></row>"
             "<row r=\"7\"><c r=\"D7\"><v>2</v></c></row></sheetData>";
  OpenBytes(Bytes(m));
  ASSERT_EQ(Save("saved.xlsx"), kOk);
  std::string part = PartOf(Path("saved.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_NE(part.find("<dimension ref=\"A1:D7\"/>"), std::string::npos) << part;
  // An empty sheet stays A1; a cell added past the stored range widens it.
  EXPECT_NE(PartOf(Path("saved.xlsx"), "xl/worksheets/sheet2.xml").find("<dimension ref=\"A1\"/>"), std::string::npos);
  SetNumber(0, 5, 9, 3);
  ASSERT_EQ(Save("added.xlsx"), kOk);
  EXPECT_NE(PartOf(Path("added.xlsx"), "xl/worksheets/sheet1.xml").find("<dimension ref=\"A1:F10\"/>"), std::string::npos);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(Shell("/usr/bin/python3 -c 'import sys, openpyxl\n"
                  "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
                  "print(ws.calculate_dimension(), [c.value for r in ws.iter_rows() for c in r if c.value is not None])' " +
                  Quote(Path("saved.xlsx"))),
            "A1:D7 [1, 2]\n");
}

}  // namespace

namespace {

// ---- edits, a second save, and failures part-way

// The lines of a reading that start with the given tag.
std::vector<std::string> Lines(const std::string& reading, const std::string& tag) {
  std::vector<std::string> out;
  std::istringstream in(reading);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(tag + "\t", 0) == 0) out.push_back(line);
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& start) {
  for (const std::string& l : lines)
    if (l.rfind(start, 0) == 0) return true;
  return false;
}

Mini EditedMini() {
  Mini m;
  m.sheet1 = "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews><sheetData>"
             "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><f>A1 + B1</f><v>3</v></c></row>"
             "<row r=\"2\"><c r=\"A2\"><v>4</v></c></row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:B2\"/>"
             "</mergeCells><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
  return m;
}

// Every occurrence of from in text replaced by to.
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Package parts whose elements carry namespace prefixes (as some generators write them) are
// saved as namespace-valid XML: the children copied under a root the save writes lose their
// prefix with the root's.
TEST_F(XlsxSave, PartsWrittenWithPrefixesAreSavedAsValidXml) {
  DumpBook book = PlainBook({"Prefixed"});
  book.sheets[0].cells.push_back(NumberCell(0, 0, 42));
  PackageParts parts = BookParts(book);
  for (auto& [name, content] : parts) {
    if (name == "[Content_Types].xml") {
      content = ReplaceEvery(ReplaceEvery(ReplaceEvery(content, "<Types xmlns=", "<ct:Types xmlns:ct="), "<Default ",
                                          "<ct:Default "),
                             "<Override ", "<ct:Override ");
      content = ReplaceEvery(content, "</Types>", "</ct:Types>");
    } else if (name.find(".rels") != std::string::npos) {
      content = ReplaceEvery(ReplaceEvery(content, "<Relationships xmlns=", "<pr:Relationships xmlns:pr="),
                             "<Relationship ", "<pr:Relationship ");
      content = ReplaceEvery(content, "</Relationships>", "</pr:Relationships>");
    }
  }
  OpenBytes(ZipParts(parts));
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);
  ASSERT_EQ(Save("prefixed.xlsx"), kOk);
  int checked = 0;
  for (const std::string& name : PartNames(Path("prefixed.xlsx"))) {
    if (name.find(".xml") == std::string::npos && name.find(".rels") == std::string::npos) continue;
    SCOPED_TRACE(name);
    std::ofstream(Path("part.xml"), std::ios::binary) << PartOf(Path("prefixed.xlsx"), name);
    EXPECT_EQ(Shell("/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])\" " +
                    Quote(Path("part.xml"))),
              "");
    ++checked;
  }
  EXPECT_GE(checked, 5);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(Shell("/usr/bin/python3 -W ignore -c \"import openpyxl; print(openpyxl.load_workbook('" +
                  Path("prefixed.xlsx") + "').active['A2'].value)\""),
            "42\n");
}

TEST_F(XlsxSave, EditsReachOpenpyxlAndASecondSaveKeepsThem) {
  OpenBytes(Bytes(EditedMini()));
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);  // everything moves down a row
  SetNumber(0, 3, 0, 2.5);                                        // D1
  SetText(0, 0, 0, u"Title");                                     // A1
  ASSERT_EQ(shrec_delete_columns(Sheet(0), 1, 1, nullptr), kOk);  // column B goes
  cell_format_change bold{};
  bold.weight = 700;
  cell_address at{0, 1, 0};
  ASSERT_EQ(sheet_format_cell(doc_, &at, &bold), kOk);  // A2 bold
  ASSERT_EQ(shrec_rename(Sheet(1), u"Renamed"), kOk);
  shrec_set_props(Sheet(1), 0, 0, 0, nullptr, 1, 1);  // hidden
  sheet_rec* added = nullptr;
  ASSERT_EQ(wbrec_insert_sheet(doc_, nullptr, &added, 0, nullptr), kOk);
  SetNumber(2, 0, 0, 7);
  sheet_set_selection(Sheet(0), 0, 2, 0, 2);
  sheet_freeze_at_selection(Sheet(0));  // two rows frozen
  ASSERT_EQ(Save("edited.xlsx"), kOk);
  std::string added_name = U8(shrec_name(Sheet(2)));
  // The new sheet takes a part of its own; the workbook now reads the file just written.
  EXPECT_NE(PartOf(Path("edited.xlsx"), "xl/worksheets/sheet3.xml"), "");
  ASSERT_EQ(Save("again.xlsx"), kOk);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  int status = 0;
  std::string reading = Reading(Path("edited.xlsx"), &status);
  ASSERT_EQ(status, 0) << reading;
  std::vector<std::string> cells = Lines(reading, "cell"), sheets = Lines(reading, "sheet");
  EXPECT_TRUE(Has(cells, "cell\t0\t0\t0\ts\tTitle")) << reading;
  EXPECT_TRUE(Has(cells, "cell\t0\t1\t")) << reading;           // A2 (was A1) holds 1
  // C1's formula read the deleted column: it now reads a reference error.
  EXPECT_TRUE(Has(cells, "cell\t1\t1\t0\te\t23\tA2+#REF!")) << reading;
  EXPECT_TRUE(Has(cells, "cell\t2\t0\t0\tn\t2.5")) << reading;  // D1 moved to C1
  EXPECT_TRUE(Has(sheets, "sheet\t1\tRenamed\t0\t1\t")) << reading;
  EXPECT_TRUE(Has(sheets, "sheet\t2\t" + added_name + "\t0\t0\t")) << reading;
  EXPECT_TRUE(Has(Lines(reading, "merge"), "merge\t2\t0\t2\t0")) << reading;
  EXPECT_TRUE(Has(Lines(reading, "pane"), "pane\t0\t2\t")) << reading;
  EXPECT_TRUE(Has(Lines(reading, "font"), "font\t1\tCalibri\t11.0\t1")) << reading;
  EXPECT_EQ(Reading(Path("again.xlsx"), &status), reading) << "a second save keeps the edits";
  EXPECT_NE(PartOf(Path("again.xlsx"), "xl/worksheets/sheet1.xml").find("<pageMargins"), std::string::npos);
}

TEST_F(XlsxSave, ADeletedSheetTakesItsPartsAlong) {
  Mini m;
  OpenBytes(Bytes(m));
  ASSERT_EQ(book_delete_sheet(doc_, Sheet(1), nullptr), kOk);
  ASSERT_EQ(Save("deleted.xlsx"), kOk);
  EXPECT_EQ(PartOf(Path("deleted.xlsx"), "xl/worksheets/sheet2.xml"), "");
  EXPECT_EQ(PartOf(Path("deleted.xlsx"), "[Content_Types].xml").find("sheet2.xml"), std::string::npos);
  EXPECT_EQ(PartOf(Path("deleted.xlsx"), "xl/_rels/workbook.xml.rels").find("sheet2.xml"), std::string::npos);
  EXPECT_EQ(PartOf(Path("deleted.xlsx"), "xl/workbook.xml").find("\"Two\""), std::string::npos);
}

// Row attributes the model does not hold are kept by row number only while the rows stand
// where the open found them: after a cell edit openpyxl reads them; after rows are inserted
// above them they are left out rather than put on other rows.
TEST_F(XlsxSave, KeptRowAttributesStayOnTheirRows) {
  Mini m;
  m.sheet1 = "<sheetData><row r=\"2\" outlineLevel=\"1\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\" outlineLevel=\"1\">"
             "<c r=\"A3\"><v>2</v></c></row><row r=\"4\" collapsed=\"1\"/></sheetData>";
  OpenBytes(Bytes(m));
  SetNumber(0, 1, 1, 5);  // B2
  ASSERT_EQ(Save("edited.xlsx"), kOk);
  std::string part = PartOf(Path("edited.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_NE(part.find("<row r=\"2\" outlineLevel=\"1\">"), std::string::npos) << part;
  EXPECT_NE(part.find("<row r=\"4\" collapsed=\"1\"/>"), std::string::npos) << part;
  if (HavePython()) {
    std::string levels = Shell("/usr/bin/python3 -c 'import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]; "
                               "print([ws.row_dimensions[r].outline_level for r in (1,2,3)])' " + Quote(Path("edited.xlsx")));
    EXPECT_EQ(levels, "[0, 1, 1]\n");
  }
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);
  ASSERT_EQ(Save("moved.xlsx"), kOk);
  part = PartOf(Path("moved.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(part.find("outlineLevel"), std::string::npos) << part;
  EXPECT_EQ(part.find("collapsed"), std::string::npos) << part;
  EXPECT_NE(part.find("<row r=\"3\"><c r=\"A3\"><v>1</v>"), std::string::npos) << part;
}

// A save that fails part-way (an allocation or a write refused at each step in turn) reports
// it and leaves the document as it was: the next save writes what a clean one writes.
TEST_F(XlsxSave, AFailedSaveLeavesTheDocumentAsItWas) {
  OpenBytes(Bytes(EditedMini()));
  SetText(0, 4, 4, u"new text");
  ASSERT_EQ(Save("clean.xlsx"), kOk);
  book_free(doc_);
  doc_ = nullptr;
  files_.clear();
  std::vector<std::string> clean_names = PartNames(Path("clean.xlsx"));
  int failures = 0;
  for (int64_t step = 0;; ++step) {
    OpenBytes(Bytes(EditedMini()));
    SetText(0, 4, 4, u"new text");
    allocator_.fail_in = step;
    code_t rc = Save("failed.xlsx");
    allocator_.fail_in = -1;
    if (rc == kOk) break;
    ++failures;
    ASSERT_EQ(Save("after.xlsx"), kOk) << "step " << step;
    for (const std::string& name : clean_names)
      EXPECT_EQ(PartOf(Path("after.xlsx"), name), PartOf(Path("clean.xlsx"), name)) << "step " << step << " " << name;
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    ASSERT_LT(step, 5000);
  }
  EXPECT_GT(failures, 0) << "the save allocates through the host";
  // Writes refused at the n-th write.
  for (uint64_t n = 0;; ++n) {
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    OpenBytes(Bytes(EditedMini()));
    SetText(0, 4, 4, u"new text");
    files_.push_back(std::make_unique<TestFile>(Path("refused.xlsx")));
    TestFile* target = files_.back().get();
    struct Countdown {
      TestFile* file;
      uint64_t left;
    };
    stream_port port = target->Port();
    port.query = nullptr;  // written through the port itself, not through its path
    static Countdown countdown;
    countdown = {target, n};
    static uint32_t (*real_write)(void*, const void*, uint32_t, uint32_t, code_t*);
    real_write = port.write;
    port.write = [](void* context, const void* buffer, uint32_t size, uint32_t offset, code_t* error) -> uint32_t {
      if (countdown.left == 0) {
        *error = 0x07370102;
        return 0;
      }
      --countdown.left;
      return real_write(context, buffer, size, offset, error);
    };
    code_t rc = wbrec_save(doc_, &port);
    if (rc == kOk) break;
    files_.clear();
    ASSERT_EQ(Save("after.xlsx"), kOk) << "write " << n;
    for (const std::string& name : clean_names)
      EXPECT_EQ(PartOf(Path("after.xlsx"), name), PartOf(Path("clean.xlsx"), name)) << "write " << n << " " << name;
    ASSERT_LT(n, 1000u);
  }
}

// A save short of memory, where the cell store cannot bring a swapped block back, fails with the
// memory code and leaves the document as it was; a save that succeeds on a short budget wrote
// every cell. The book's cells fill several blocks; the budget starts below what the open left
// resident, so that the save's own buffers evict them.
TEST_F(XlsxSave, ASaveShortOfMemoryWritesEveryCellOrFails) {
  Mini m;
  m.sheet1 = "<sheetData>";
  for (int r = 1; r <= 700; ++r) {
    std::string n = std::to_string(r);
    m.sheet1 += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"inlineStr\"><is><t>text " + n + "</t></is></c><c r=\"C" + n + "\"><v>" + n + ".5</v></c></row>";
  }
  m.sheet1 += "</sheetData>";
  const std::string bytes = Bytes(m);
  OpenBytes(bytes);
  ASSERT_EQ(Save("clean.xlsx"), kOk);
  const std::string clean_sheet = PartOf(Path("clean.xlsx"), "xl/worksheets/sheet1.xml");
  const std::string clean_strings = PartOf(Path("clean.xlsx"), "xl/sharedStrings.xml");
  ASSERT_NE(clean_sheet.find("<c r=\"C700\""), std::string::npos);
  book_free(doc_);
  doc_ = nullptr;
  files_.clear();
  int failures = 0;
  for (size_t budget = 0;; budget += 512 + budget / 32) {
    OpenBytes(bytes);
    allocator_.cap = allocator_.used / 4 + budget;
    code_t rc = Save("short.xlsx");
    allocator_.cap = SIZE_MAX;
    // (Compared whole but not printed: the parts are long.)
    if (rc == kOk) {
      std::string sheet = PartOf(Path("short.xlsx"), "xl/worksheets/sheet1.xml");
      EXPECT_TRUE(sheet == clean_sheet) << "budget " << budget << ": " << sheet.size() << " bytes, not " << clean_sheet.size();
      EXPECT_TRUE(PartOf(Path("short.xlsx"), "xl/sharedStrings.xml") == clean_strings) << "budget " << budget;
      break;
    }
    ++failures;
    EXPECT_EQ(rc, kErrMemory) << "budget " << budget;
    ASSERT_EQ(Save("after.xlsx"), kOk) << "budget " << budget;
    EXPECT_TRUE(PartOf(Path("after.xlsx"), "xl/worksheets/sheet1.xml") == clean_sheet) << "budget " << budget;
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    ASSERT_LT(budget, size_t(64) << 20);
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

TEST_F(XlsxSave, FontNamesAreEscapedLikeAnyAttributeText) {
  void* book = nullptr;
  ASSERT_EQ(xlsx_book_create(&env_, nullptr, &book), kOk);
  doc_ = static_cast<package_doc*>(book);
  font_entry font{};
  font.name = const_cast<wchar*>(u"Fish & \"Chips\" <Bold>");
  font.size = 12;
  uint32_t index = 0;
  ASSERT_EQ(wbrec_font_find_or_add(doc_, &index, &font), kOk);
  ASSERT_EQ(Save("fonts.xlsx"), kOk);
  std::string styles = PartOf(Path("fonts.xlsx"), "xl/styles.xml");
  EXPECT_NE(styles.find("<name val=\"Fish &amp; &quot;Chips&quot; &lt;Bold&gt;\"/>"), std::string::npos) << styles;
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  int status = 0;
  std::string reading = Reading(Path("fonts.xlsx"), &status);
  ASSERT_EQ(status, 0);
  EXPECT_NE(reading.find("\tFish & \"Chips\" <Bold>\t12.0"), std::string::npos) << reading;
}

}  // namespace

namespace {

stream_port* PathOnly(stream_port* port, uint32_t kind) { return kind == kPortFilePath ? port : nullptr; }

// New with NewFileFormat 2 in Tallyset: a new package workbook handed to the save entry of both
// models with a target that answers only its path, as the program's is.
TEST_F(XlsxSave, ANewPackageWorkbookSavedThroughAPathOpensEverywhere) {
  void* book = nullptr;
  ASSERT_EQ(workbook_file_open(&env_, &book, nullptr, 1, nullptr), kOk);
  doc_ = static_cast<package_doc*>(book);
  ASSERT_EQ(book_is_package_model(doc_), 1);
  SetNumber(0, 0, 0, 1.5);
  SetText(0, 0, 1, u"Tallyset");
  std::u16string path = U16(Path("New Book.xlsx"));
  stream_port target{};
  target.query = PathOnly;
  target.context = const_cast<char16_t*>(path.c_str());
  ASSERT_EQ(biff_process_workbook(doc_, &target), kOk);
  // The workbook reads the new file through a handle of its own: a second save works too.
  ASSERT_EQ(biff_process_workbook(doc_, &target), kOk);
  book_free(doc_);
  doc_ = nullptr;
  Reopen(Path("New Book.xlsx"));
  EXPECT_EQ(book_sheet_count(doc_), 3u);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  int status = 0;
  std::string reading = Reading(Path("New Book.xlsx"), &status);
  ASSERT_EQ(status, 0) << reading;
  EXPECT_NE(reading.find("cell\t0\t1\t0\ts\tTallyset"), std::string::npos) << reading;
  std::string csv = Path("ss.csv");
  std::string out = Shell("ssconvert " + Quote(Path("New Book.xlsx")) + " " + Quote(csv), &status);
  if (status == 0) {
    EXPECT_EQ(Shell("cat " + Quote(csv)), "1.5\nTallyset\n") << out;
  }
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  std::filesystem::create_directories(Path("lo"));
  std::filesystem::copy_file(Path("New Book.xlsx"), Path("lo/book.xlsx"));
  out = Shell("cd " + Quote(Path("lo")) + " && soffice -env:UserInstallation=file://" + Path("lo/profile") +
              " --headless --convert-to csv book.xlsx");
  EXPECT_EQ(Shell("cat " + Quote(Path("lo/book.csv"))), "1.5\nTallyset\n") << out;
}

// Saving a package book in place: the new file is written beside the document and must take its
// name; where it cannot, the document stays as it was and no kept copy is left beside it.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(XlsxSave, SavingInPlaceNeverLosesTheDocument) {
  std::string doc = Path("book.xlsx");
  {
    std::ofstream out(doc, std::ios::binary);
    out << Bytes(EditedMini());
  }
  const std::string before = FileBytes(doc);
  OpenFile(doc);
  SetText(0, 4, 4, u"new text");
  std::u16string path = U16(doc);
  code_t rc = biff_save_in_place(doc_, path.c_str());
  if (rc == kOk) {
    EXPECT_NE(PartOf(doc, "xl/worksheets/sheet1.xml").find("E5"), std::string::npos);
  } else {
    EXPECT_EQ(FileBytes(doc), before);
  }
  EXPECT_FALSE(std::filesystem::exists(doc + ".old"));
}

// The package lets go of the new file for the renames and reads the document at its own name
// afterwards: a second edit saved in place keeps the first, and openpyxl reads both.
TEST_F(XlsxSave, SavingInPlaceReplacesTheDocumentAndReadsOnFromIt) {
  std::string doc = Path("book.xlsx");
  {
    std::ofstream out(doc, std::ios::binary);
    out << Bytes(EditedMini());
  }
  OpenFile(doc);
  std::u16string path = U16(doc);
  auto cell = [&](const char* ref) {
    return Shell("/usr/bin/python3 -c 'import sys, openpyxl\n"
                 "print(openpyxl.load_workbook(sys.argv[1]).worksheets[0][sys.argv[2]].value)' " +
                 Quote(doc) + " " + ref);
  };
  SetText(0, 4, 4, u"new text");
  ASSERT_EQ(biff_save_in_place(doc_, path.c_str()), kOk);
  for (const char* beside : {".new", ".old"}) EXPECT_FALSE(std::filesystem::exists(doc + beside)) << beside;
  SetText(0, 5, 5, u"second");
  ASSERT_EQ(biff_save_in_place(doc_, path.c_str()), kOk);
  for (const char* beside : {".new", ".old"}) EXPECT_FALSE(std::filesystem::exists(doc + beside)) << beside;
  EXPECT_NE(PartOf(doc, "xl/worksheets/sheet1.xml").find("F6"), std::string::npos);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  EXPECT_EQ(cell("E5"), "new text\n");
  EXPECT_EQ(cell("F6"), "second\n");
}

}  // namespace

namespace {

// ---- notes

std::string VmlShape(uint32_t row, uint32_t col, const char* type = "Note") {
  return "<v:shape id=\"s" + std::to_string(row) + "\" type=\"#_x0000_t202\" style=\"position:absolute\">"
         "<v:fill color2=\"#ffffe1\"/><x:ClientData ObjectType=\"" + std::string(type) +
         "\"><x:MoveWithCells/><x:Row>" + std::to_string(row) + "</x:Row><x:Column>" + std::to_string(col) +
         "</x:Column></x:ClientData></v:shape>";
}

// A sheet with notes at B2, B4 and D6, their comments and VML shapes, and a form control.
std::string NotesPackage() {
  DumpBook book = PlainBook({"Notes"});
  book.sheets[0].cells.push_back(NumberCell(0, 0, 1));
  for (auto [col, row, text] : {std::tuple{1u, 1u, "first"}, {1u, 3u, "second"}, {3u, 5u, "third"}})
    book.sheets[0].notes.push_back(DumpNote{col, row, text});
  PackageParts parts = BookParts(book);
  for (auto& [name, content] : parts) {
    if (name == "xl/worksheets/_rels/sheet1.xml.rels") {
      content.insert(content.find("</Relationships>"), "<Relationship Id=\"rId2\" Type=\"" + kRels +
                                                           "/vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/>");
    } else if (name == "xl/worksheets/sheet1.xml") {
      content.insert(content.find("</worksheet>"), "<legacyDrawing r:id=\"rId2\" xmlns:r=\"" + kRels + "\"/>");
    } else if (name == "[Content_Types].xml") {
      content.insert(content.find("<Override"),
                     "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>");
    }
  }
  parts.emplace_back("xl/drawings/vmlDrawing1.vml",
                     "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                     "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"/>" +
                         VmlShape(1, 1) + VmlShape(3, 1) + VmlShape(9, 9, "Button") + VmlShape(5, 3) + "</xml>");
  return ZipParts(parts);
}

TEST_F(XlsxSave, NotesMoveWithTheirCellsAndDeletedOnesLeave) {
  OpenBytes(NotesPackage());
  ASSERT_EQ(shrec_delete_rows(Sheet(0), 3, 1, nullptr), kOk);  // row 4 and the note at B4 go
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 2, nullptr), kOk);  // the others move two rows down
  ASSERT_EQ(Save("notes.xlsx"), kOk);
  std::string comments = PartOf(Path("notes.xlsx"), "xl/comments1.xml");
  EXPECT_NE(comments.find("<comment ref=\"B4\" authorId=\"0\"><text><t xml:space=\"preserve\">first</t>"), std::string::npos)
      << comments;
  EXPECT_NE(comments.find("<comment ref=\"D7\""), std::string::npos) << comments;
  EXPECT_EQ(comments.find("second"), std::string::npos) << comments;
  std::string vml = PartOf(Path("notes.xlsx"), "xl/drawings/vmlDrawing1.vml");
  EXPECT_NE(vml.find("<x:Row>3</x:Row><x:Column>1</x:Column></x:ClientData>"), std::string::npos) << vml;
  EXPECT_NE(vml.find("<x:Row>6</x:Row><x:Column>3</x:Column></x:ClientData>"), std::string::npos) << vml;
  EXPECT_EQ(vml.find("id=\"s3\""), std::string::npos) << "the deleted note's shape is gone\n" << vml;
  EXPECT_NE(vml.find("ObjectType=\"Button\"><x:MoveWithCells/><x:Row>9</x:Row>"), std::string::npos)
      << "a form control stays as it was\n" << vml;
  // The second save matches the notes by where the first one wrote them.
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);
  ASSERT_EQ(Save("again.xlsx"), kOk);
  EXPECT_NE(PartOf(Path("again.xlsx"), "xl/comments1.xml").find("<comment ref=\"B5\""), std::string::npos);
  EXPECT_NE(PartOf(Path("again.xlsx"), "xl/drawings/vmlDrawing1.vml").find("<x:Row>4</x:Row>"), std::string::npos);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  int status = 0;
  std::string reading = Reading(Path("again.xlsx"), &status);
  ASSERT_EQ(status, 0) << reading;
  EXPECT_TRUE(Has(Lines(reading, "note"), "note\t1\t4\tfirst")) << reading;
  EXPECT_TRUE(Has(Lines(reading, "note"), "note\t3\t7\tthird")) << reading;
  EXPECT_EQ(Lines(reading, "note").size(), 2u) << reading;
}

// A sheet with hyperlinks at B2 (to a web page), B4:C5 (to a cell) and D7.
std::string LinksPackage() {
  DumpBook book = PlainBook({"Links"});
  book.sheets[0].cells.push_back(NumberCell(0, 0, 1));
  PackageParts parts = BookParts(book);
  parts.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId7\" Type=\"" + kRels + "/hyperlink\" Target=\"https://example.com/\" "
                     "TargetMode=\"External\"/></Relationships>");
  for (auto& [name, content] : parts) {
    if (name == "xl/worksheets/sheet1.xml") {
      content.insert(content.find("</worksheet>"),
                     "<hyperlinks xmlns:r=\"" + kRels + "\"><hyperlink ref=\"B2\" r:id=\"rId7\"/>"
                     "<hyperlink ref=\"B4:C5\" location=\"Links!A1\" display=\"back\"/>"
                     "<hyperlink ref=\"D7\" location=\"Links!A2\"/>"
                     "</hyperlinks>");
    }
  }
  return ZipParts(parts);
}

// Hyperlinks move with row and column inserts and deletes, as the cells do; one whose cells
// were all deleted goes; a second save moves them from where the first one wrote them.
TEST_F(XlsxSave, HyperlinksMoveWithTheirCellsAndDeletedOnesLeave) {
  OpenBytes(LinksPackage());
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 2, nullptr), kOk);     // B2 -> B4, B4:C5 -> B6:C7, D7 -> D9
  ASSERT_EQ(shrec_delete_columns(Sheet(0), 2, 1, nullptr), kOk);  // column C goes: B6:C7 -> B6:B7
  ASSERT_EQ(shrec_delete_rows(Sheet(0), 8, 1, nullptr), kOk);     // row 9 and the link at D9 go
  ASSERT_EQ(shrec_insert_columns(Sheet(0), 0, 1, nullptr), kOk);  // everything one column right
  ASSERT_EQ(Save("links.xlsx"), kOk);
  std::string sheet = PartOf(Path("links.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<hyperlink ref=\"C4\" r:id=\"rId7\"/>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<hyperlink ref=\"C6:C7\" location=\"Links!A1\" display=\"back\"/>"), std::string::npos)
      << sheet;
  EXPECT_EQ(sheet.find("Links!A2"), std::string::npos) << sheet;
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);
  ASSERT_EQ(Save("again.xlsx"), kOk);
  sheet = PartOf(Path("again.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<hyperlink ref=\"C5\" r:id=\"rId7\"/>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<hyperlink ref=\"C7:C8\""), std::string::npos) << sheet;
  // Every link's cells deleted: the element goes with them (it may not stand empty).
  ASSERT_EQ(shrec_delete_columns(Sheet(0), 2, 1, nullptr), kOk);
  ASSERT_EQ(Save("none.xlsx"), kOk);
  sheet = PartOf(Path("none.xlsx"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("<hyperlink"), std::string::npos) << sheet;
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // openpyxl gives each cell of a range its link.
  for (auto [file, links] : {std::pair<const char*, const char*>{"again.xlsx", "['C5', 'C7', 'C8']"}, {"none.xlsx", "[]"}}) {
    EXPECT_EQ(Shell("/usr/bin/python3 -W ignore -c \"import openpyxl; ws = openpyxl.load_workbook('" + Path(file) +
                    "').active; print(sorted({c.hyperlink.ref for r in ws.iter_rows() for c in r if c.hyperlink}))\""),
              std::string(links) + "\n");
  }
}

}  // namespace

namespace {

// ---- charts

// openpyxl's reading of a saved book's charts (data/xlsx_chart_read.py), or "" without python.
std::string ChartReading(const std::string& path) {
  int status = 0;
  std::string out = Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_chart_read.py")) + " " + Quote(path), &status);
  return status == 0 ? out : "failed " + out;
}

// Every chart part's series as its XML says (data/xlsx_chart_parts.py), openpyxl or not.
std::string ChartPartsReading(const std::string& path) {
  int status = 0;
  std::string out = Shell("/usr/bin/python3 " + Quote(DataFile("xlsx_chart_parts.py")) + " " + Quote(path), &status);
  return status == 0 ? out : "failed " + out;
}

// The chart kinds of the chart wizard (its kind numbers, as the journal keeps them).
struct WizardKind {
  uint32_t kind;
  const char* group;  // the group element openpyxl reads
};
constexpr WizardKind kWizardKinds[] = {
    {0, "pieChart"},    {1, "pie3DChart"},  {2, "barChart"},   {3, "bar3DChart"},  {4, "barChart"},
    {5, "bar3DChart"},  {6, "barChart"},    {7, "bar3DChart"}, {8, "barChart"},    {9, "bar3DChart"},
    {10, "barChart"},   {11, "bar3DChart"}, {12, "barChart"},  {13, "bar3DChart"}, {14, "lineChart"},
    {15, "lineChart"},  {16, "stockChart"}, {17, "stockChart"}, {18, "scatterChart"},
};

class XlsxChartSave : public XlsxSave {
 protected:
  // A new workbook whose first sheet holds A1:D4 (column c row r: 10c + r, A2 0.1 + 0.2).
  void NewBook() {
    void* book = nullptr;
    ASSERT_EQ(xlsx_book_create(&env_, nullptr, &book), kOk);
    doc_ = static_cast<package_doc*>(book);
    for (uint32_t c = 0; c < 4; ++c)
      for (uint32_t r = 0; r < 4; ++r) SetNumber(0, c, r, 10.0 * c + r + 1);
    SetNumber(0, 0, 1, 0.1 + 0.2);
  }
  chart_settings Settings(uint32_t kind, const char16_t* title) {
    chart_settings s{};
    s.type = chart_kind_class(kind);
    s.options = uint8_t((chart_kind_flag1(kind) ? kChartOptStacked : 0) | (chart_kind_flag2(kind) ? kChartOptHorizontal : 0) |
                        (chart_kind_flag4(kind) ? kChartOptPercent : 0) | (chart_kind_flag8(kind) ? kChartOpt3d : 0));
    s.stock = uint8_t(chart_kind_variant(kind));
    s.range.first = {reinterpret_cast<uintptr_t>(Sheet(0)), 0, 0, 0, 0};
    s.range.second = {reinterpret_cast<uintptr_t>(Sheet(0)), 3, 3, 0, 0};
    s.by_columns = 1;
    s.title = const_cast<wchar*>(reinterpret_cast<const wchar*>(title));
    return s;
  }
  void Insert(chart_settings s) {
    ASSERT_EQ(chart_default_series_names(&s), kOk);
    code_t rc = book_insert_chart_sheet(doc_, &s, nullptr);
    for (uint16_t i = 0; i < s.name_count; ++i) std::free(s.names[i]);
    std::free(s.names);
    ASSERT_EQ(rc, kOk);
  }
  chart* ChartOf(uint32_t sheet) {
    chart* c = nullptr;
    EXPECT_EQ(shrec_load_chart(Sheet(sheet), static_cast<chart_entry*>(chunk_array_at(shrec_charts(Sheet(sheet)), 0)), &c), kOk);
    return c;
  }
};

// Every kind the chart wizard makes, saved as a new chart sheet: the package holds the chart
// sheet, its drawing and chart with their relationships and content types; openpyxl reads the
// group, the title and the series with their caches; the package readers read the same chart
// back; a second save carries the chart part unchanged.
TEST_F(XlsxChartSave, EveryWizardKindIsWrittenAsANewChartSheet) {
  for (const WizardKind& k : kWizardKinds) {
    SCOPED_TRACE("kind " + std::to_string(k.kind));
    NewBook();
    Insert(Settings(k.kind, u"Sales & <costs>"));
    chart* made = ChartOf(3);
    ASSERT_NE(made, nullptr);
    uint32_t type = made->type, flags = made->flags & (kChart3d | kChartStacked | kChartPercent | kChartHorizontal | kChartStock);
    uint32_t series = made->series.count;
    std::string name = "kind" + std::to_string(k.kind) + ".xlsx";
    ASSERT_EQ(Save(name), kOk);
    std::vector<std::string> names = PartNames(Path(name));
    std::set<std::string> have(names.begin(), names.end());
    for (const char* part : {"xl/chartsheets/sheet4.xml", "xl/chartsheets/_rels/sheet4.xml.rels", "xl/drawings/drawing1.xml",
                             "xl/drawings/_rels/drawing1.xml.rels", "xl/charts/chart1.xml"})
      EXPECT_EQ(have.count(part), 1u) << part;
    std::string types = PartOf(Path(name), "[Content_Types].xml");
    EXPECT_NE(types.find("/xl/charts/chart1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\""),
              std::string::npos) << types;
    EXPECT_NE(types.find("/xl/drawings/drawing1.xml\""), std::string::npos) << types;
    int status = 0;
    Shell("unzip -tqq " + Quote(Path(name)), &status);
    EXPECT_EQ(status, 0) << "unzip -t";
    std::string part = PartOf(Path(name), "xl/charts/chart1.xml");
    // Cached numbers are the shortest text that reads back as the cell's value.
    EXPECT_NE(part.find("<c:pt idx=\"1\"><c:v>0.30000000000000004</c:v></c:pt>"), std::string::npos) << part;
    EXPECT_NE(part.find("<c:v>11</c:v>"), std::string::npos) << part;
    EXPECT_EQ(part.find("000000<"), std::string::npos) << part;
    // The package readers read the chart back as it was made.
    Reopen(Path(name));
    ASSERT_EQ(book_sheet_count(doc_), 4u);
    chart* read = ChartOf(3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, type);
    EXPECT_EQ(uint32_t(read->flags & (kChart3d | kChartStacked | kChartPercent | kChartHorizontal | kChartStock)), flags);
    EXPECT_EQ(read->series.count, series);
    ASSERT_EQ(Save("again" + name), kOk);
    EXPECT_EQ(PartOf(Path("again" + name), "xl/charts/chart1.xml"), part) << "the second save carries the part";
    if (HavePython()) {
      std::string reading = ChartReading(Path(name));
      EXPECT_EQ(reading.find("problem"), std::string::npos) << reading;
      EXPECT_NE(reading.find(std::string("chart\tSales & <costs>\t") + k.group), std::string::npos) << reading;
      // The first series takes column A (a scatter chart's x values, its y values column B).
      std::string first = k.kind == 18 ? "series\tSheet1!$B$1:$B$4\t0=11.0,1=12.0,2=13.0,3=14.0\tSheet1!$A$1:$A$4\t0=1.0,1=0.30000000000000004,"
                                       : "series\tSheet1!$A$1:$A$4\t0=1.0,1=0.30000000000000004,2=3.0,3=4.0";
      EXPECT_NE(reading.find(first), std::string::npos) << reading;
    }
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
  }
}

// An area chart (which the package readers read and the engine's settings can name) keeps the
// group element of its kind: c:areaChart, c:area3DChart in 3-D.
TEST_F(XlsxChartSave, AnAreaChartGetsItsOwnGroupElement) {
  for (bool three_d : {false, true}) {
    NewBook();
    chart_settings s = Settings(14, u"Area");
    s.type = kChartArea;
    if (three_d) s.options |= kChartOpt3d;
    Insert(s);
    std::string name = three_d ? "area3d.xlsx" : "area.xlsx";
    ASSERT_EQ(Save(name), kOk);
    std::string part = PartOf(Path(name), "xl/charts/chart1.xml");
    EXPECT_NE(part.find(three_d ? "<c:area3DChart><c:grouping val=\"standard\"/>" : "<c:areaChart><c:grouping val=\"standard\"/>"),
              std::string::npos) << part;
    Reopen(Path(name));
    chart* read = ChartOf(3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, kChartArea);
    EXPECT_EQ(read->series.count, 4u);
    if (HavePython()) {
      std::string reading = ChartReading(Path(name));
      EXPECT_NE(reading.find(three_d ? "\tarea3DChart" : "\tareaChart"), std::string::npos) << reading;
    }
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
  }
}

// A chart read from the package and not changed: while its series say what the cells say its
// part is carried byte for byte; after cell edits its formulas and caches follow the cells (an
// emptied cell has no point), and everything else of the part stays.
TEST_F(XlsxChartSave, AnUnchangedChartFollowsItsCells) {
  NewBook();
  Insert(Settings(2, u"Columns"));
  ASSERT_EQ(Save("first.xlsx"), kOk);
  std::string first = PartOf(Path("first.xlsx"), "xl/charts/chart1.xml");
  Reopen(Path("first.xlsx"));
  ASSERT_EQ(Save("unedited.xlsx"), kOk);
  EXPECT_EQ(PartOf(Path("unedited.xlsx"), "xl/charts/chart1.xml"), first);
  ASSERT_EQ(shrec_insert_rows(Sheet(0), 0, 1, nullptr), kOk);  // the series move down a row
  SetNumber(0, 0, 1, 1e-7);                                      // A2, the first value
  ASSERT_EQ(sheet_clear_cell(Sheet(0), 1, 4, nullptr, 1, 1), kOk);  // B5, the second series' last
  ASSERT_EQ(Save("edited.xlsx"), kOk);
  std::string part = PartOf(Path("edited.xlsx"), "xl/charts/chart1.xml");
  EXPECT_NE(part.find("<c:f>Sheet1!$A$2:$A$5</c:f>"), std::string::npos) << part;
  EXPECT_NE(part.find("<c:pt idx=\"0\"><c:v>1e-07</c:v></c:pt>"), std::string::npos) << part;
  EXPECT_NE(part.find("<c:pt idx=\"2\"><c:v>13</c:v></c:pt></c:numCache>"), std::string::npos) << part;
  EXPECT_EQ(part.find("<c:v>14</c:v>"), std::string::npos) << part;
  // What the model does not own stays: the title, the axes, the colours.
  for (const char* kept : {"<a:t>Columns</a:t>", "<c:catAx>", "<a:srgbClr val=\"4f81bd\"/>", "<c:barDir val=\"col\"/>"})
    EXPECT_NE(part.find(kept), std::string::npos) << kept;
  Reopen(Path("edited.xlsx"));
  ASSERT_EQ(Save("again.xlsx"), kOk);
  EXPECT_EQ(PartOf(Path("again.xlsx"), "xl/charts/chart1.xml"), part) << "a second save keeps the refreshed part";
  if (HavePython()) {
    std::string reading = ChartReading(Path("edited.xlsx"));
    EXPECT_EQ(reading.find("problem"), std::string::npos) << reading;
    EXPECT_NE(reading.find("series\tSheet1!$A$2:$A$5\t0=1e-07,1=0.30000000000000004,2=3.0,3=4.0"), std::string::npos) << reading;
    EXPECT_NE(reading.find("series\tSheet1!$B$2:$B$5\t0=11.0,1=12.0,2=13.0\t"), std::string::npos) << reading;
  }
}

// A save failing part-way (an allocation refused at any step, or the file's n-th write) leaves
// the new chart as it was made, the refreshed source chart and the changed one as edited: the
// next save writes the same parts as a save that never failed.
TEST_F(XlsxChartSave, AFailedSaveLeavesTheChartsAsTheyWere) {
  NewBook();
  Insert(Settings(17, u"Stock"));
  Insert(Settings(2, u"Bars"));
  ASSERT_EQ(Save("source.xlsx"), kOk);
  book_free(doc_);
  doc_ = nullptr;
  auto edited = [this](bool add_chart) {
    std::ifstream in(Path("source.xlsx"), std::ios::binary);
    OpenBytes(std::string(std::istreambuf_iterator<char>(in), {}));
    SetNumber(0, 2, 2, 99);  // C3, a value of the source chart
    // The second source chart changed besides: columns of A1:C3 under a new title.
    ASSERT_EQ(book_set_active_sheet(doc_, Sheet(4)), kOk);
    chart_settings change = Settings(2, u"Changed");
    change.range.second = {reinterpret_cast<uintptr_t>(Sheet(0)), 2, 2, 0, 0};
    ASSERT_EQ(chart_default_series_names(&change), kOk);
    code_t rc = book_edit_chart(doc_, &change, 0);
    for (uint16_t i = 0; i < change.name_count; ++i) std::free(change.names[i]);
    std::free(change.names);
    ASSERT_EQ(rc, kOk);
    if (add_chart) Insert(Settings(18, u"Scatter"));
  };
  edited(true);
  ASSERT_EQ(Save("clean.xlsx"), kOk);
  std::vector<std::string> clean_names = PartNames(Path("clean.xlsx"));
  book_free(doc_);
  doc_ = nullptr;
  files_.clear();
  auto same_as_clean = [&](const std::string& file, const std::string& what) {
    EXPECT_EQ(PartNames(Path(file)), clean_names) << what;
    for (const std::string& name : clean_names)
      EXPECT_EQ(PartOf(Path(file), name), PartOf(Path("clean.xlsx"), name)) << what << " " << name;
  };
  // The save given a growing number of bytes beyond what the book holds: each shortfall fails
  // it somewhere else (a refused request is retried once, so single refusals pass).
  int failures = 0;
  for (size_t budget = 0;; budget += 256 + budget / 16) {
    edited(true);
    allocator_.cap = allocator_.used + budget;
    code_t rc = Save("failed.xlsx");
    allocator_.cap = SIZE_MAX;
    // (What a save that gets by on a short budget writes depends on the cell store's reads,
    // which are not this test's.)
    if (rc == kOk) break;
    ++failures;
    chart_entry* made = static_cast<chart_entry*>(chunk_array_at(shrec_charts(Sheet(book_sheet_count(doc_) - 1)), 0));
    EXPECT_EQ(made->change_state, 2u) << "budget " << budget;
    EXPECT_EQ(made->part_ref, nullptr) << "budget " << budget;
    EXPECT_EQ(static_cast<chart_entry*>(chunk_array_at(shrec_charts(Sheet(4)), 0))->change_state, 1u) << "budget " << budget;
    ASSERT_EQ(Save("after.xlsx"), kOk) << "budget " << budget;
    same_as_clean("after.xlsx", "budget " + std::to_string(budget));
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    ASSERT_LT(budget, size_t(64) << 20);
  }
  EXPECT_GT(failures, 0);
  for (uint64_t n = 0;; ++n) {
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    edited(true);
    files_.push_back(std::make_unique<TestFile>(Path("refused" + std::to_string(n) + ".xlsx")));
    stream_port port = files_.back()->Port();
    port.query = nullptr;  // written through the port itself
    static uint64_t left;
    static uint32_t (*real_write)(void*, const void*, uint32_t, uint32_t, code_t*);
    left = n;
    real_write = port.write;
    port.write = [](void* context, const void* buffer, uint32_t size, uint32_t offset, code_t* error) -> uint32_t {
      if (left == 0) {
        *error = 0x07370102;
        return 0;
      }
      --left;
      return real_write(context, buffer, size, offset, error);
    };
    if (wbrec_save(doc_, &port) == kOk) break;
    ASSERT_EQ(Save("after" + std::to_string(n) + ".xlsx"), kOk) << "write " << n;
    for (const std::string& name : clean_names)
      EXPECT_EQ(PartOf(Path("after" + std::to_string(n) + ".xlsx"), name), PartOf(Path("clean.xlsx"), name)) << "write " << n << " " << name;
    ASSERT_LT(n, 1000u);
  }
}

// A chart changed since the open (its kind, range and title) is written from its source part
// with its c:chart element rewritten: openpyxl and LibreOffice read the new group, title and
// series and nothing else changes; a second save carries the part; the package readers read
// the change back. Sources: a part of this writer and LibreOffice's rewrite of it.
TEST_F(XlsxChartSave, AChangedChartIsWrittenWithItsChanges) {
  NewBook();
  Insert(Settings(2, u"Sales"));  // clustered columns of A1:D4
  ASSERT_EQ(Save("source.xlsx"), kOk);
  std::vector<std::string> sources = {"source.xlsx"};
  bool office = std::system("command -v soffice >/dev/null 2>&1") == 0;
  auto convert = [this](const std::string& file, const std::string& folder) {
    std::filesystem::create_directories(Path(folder + "/out"));
    std::filesystem::copy_file(Path(file), Path(folder + "/" + file));
    return Shell("cd " + Quote(Path(folder)) + " && soffice -env:UserInstallation=file://" + Path(folder + "/profile") +
                 " --headless --convert-to xlsx --outdir out " + Quote(file));
  };
  if (office) {
    convert("source.xlsx", "lo");
    std::filesystem::copy_file(Path("lo/out/source.xlsx"), Path("lo-source.xlsx"));
    sources.push_back("lo-source.xlsx");
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    Reopen(Path(source));
    uint32_t chart_sheet = book_sheet_count(doc_) - 1;
    ASSERT_EQ(book_set_active_sheet(doc_, Sheet(chart_sheet)), kOk);
    chart_settings s = Settings(14, u"Costs\nper year");  // lines of A1:C3
    s.range.second = {reinterpret_cast<uintptr_t>(Sheet(0)), 2, 2, 0, 0};
    ASSERT_EQ(chart_default_series_names(&s), kOk);
    code_t rc = book_edit_chart(doc_, &s, 0);
    for (uint16_t i = 0; i < s.name_count; ++i) std::free(s.names[i]);
    std::free(s.names);
    ASSERT_EQ(rc, kOk);
    const std::string changed = "changed-" + source, again = "again-" + source;
    ASSERT_EQ(Save(changed), kOk);
    const std::string part_name = "xl/charts/chart1.xml";
    std::string part = PartOf(Path(changed), part_name);
    ASSERT_NE(part, "");
    int status = 0;
    Shell("unzip -tqq " + Quote(Path(changed)), &status);
    EXPECT_EQ(status, 0) << "unzip -t";
    // The package readers read the change back; a second save carries the part as it is.
    Reopen(Path(changed));
    chart* read = ChartOf(chart_sheet);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, kChartLine);
    EXPECT_EQ(read->series.count, 3u);
    EXPECT_NE(read->title.text, nullptr);
    ASSERT_EQ(Save(again), kOk);
    EXPECT_EQ(PartOf(Path(again), part_name), part) << "the second save carries the part";
    if (!HavePython()) continue;
    std::string reading = ChartReading(Path(changed));
    EXPECT_EQ(reading.find("problem"), std::string::npos) << reading;
    EXPECT_NE(reading.find("\tlineChart\tCosts\\nper year grouping=standard"), std::string::npos) << reading;
    EXPECT_EQ(reading.find("barChart"), std::string::npos) << reading;
    // (LibreOffice keeps 0.1 + 0.2 to fifteen digits.)
    EXPECT_NE(reading.find("series\tSheet1!$A$1:$A$3\t0=1.0,1=0.3"), std::string::npos) << reading;
    EXPECT_NE(reading.find("series\tSheet1!$C$1:$C$3\t0=21.0,1=22.0,2=23.0\t"), std::string::npos) << reading;
    EXPECT_EQ(reading.find("$D$"), std::string::npos) << "the fourth series left with the range\n" << reading;
    // The cells read the same as before the change.
    std::string cells = Reading(Path(changed), &status);
    EXPECT_EQ(Lines(cells, "cell"), Lines(Reading(Path(source), &status), "cell"));
    if (!office) continue;
    std::string folder = "lo-" + std::to_string(&source - sources.data());
    std::string out = convert(changed, folder);
    std::string lo = ChartReading(Path(folder + "/out/" + changed));
    EXPECT_EQ(lo.find("failed"), std::string::npos) << out << lo;
    EXPECT_NE(lo.find("\tlineChart\t"), std::string::npos) << lo;
    EXPECT_NE(lo.find("series\tSheet1!$C$1:$C$3\t0=21.0,1=22.0,2=23.0"), std::string::npos) << lo;
    EXPECT_EQ(lo.find("$D$"), std::string::npos) << lo;
  }
}

// Changes of kind that change what the group and the axes may hold: axes leave with a pie and
// come with a bar, a category axis becomes a value axis for a scatter chart, a flat chart
// gains its 3-D view, a stock chart its high-low lines, a title leaves. openpyxl reads each
// saved part (every part parses) and LibreOffice the group of each.
TEST_F(XlsxChartSave, ChangesOfKindKeepThePartValid) {
  const struct {
    uint32_t from, to;
    const char16_t* title;
    const char* group;   // what openpyxl and LibreOffice read
    const char* holds;   // a text the part holds
    const char* lacks;   // a text it does not
  } cases[] = {
      {2, 0, u"Pie", "pieChart", "<c:pieChart><c:varyColors", "c:catAx"},
      {0, 2, u"Bars", "barChart", "<c:barDir val=\"col\"/>", "c:firstSliceAng"},
      {2, 18, u"Points", "scatterChart", "<c:scatterStyle val=\"lineMarker\"/>", "c:catAx"},
      {18, 3, u"Deep", "bar3DChart", "<c:view3D>", "c:scatterStyle"},
      {14, 16, u"Stock", "stockChart", "<c:hiLowLines/>", "c:grouping"},
      {2, 2, nullptr, "barChart", "<c:autoTitleDeleted val=\"1\"/>", "<c:title>"},
  };
  std::string pairs;
  for (const auto& k : cases) {
    std::string name = "kind" + std::to_string(k.from) + "-" + std::to_string(k.to) + ".xlsx";
    SCOPED_TRACE(name);
    NewBook();
    Insert(Settings(k.from, u"Before"));
    ASSERT_EQ(Save("from-" + name), kOk);
    Reopen(Path("from-" + name));
    ASSERT_EQ(book_set_active_sheet(doc_, Sheet(3)), kOk);
    chart_settings s = Settings(k.to, k.title);
    ASSERT_EQ(chart_default_series_names(&s), kOk);
    code_t rc = book_edit_chart(doc_, &s, 0);
    for (uint16_t i = 0; i < s.name_count; ++i) std::free(s.names[i]);
    std::free(s.names);
    ASSERT_EQ(rc, kOk);
    ASSERT_EQ(Save(name), kOk);
    std::string part = PartOf(Path(name), "xl/charts/chart1.xml");
    EXPECT_NE(part.find(k.holds), std::string::npos) << part;
    EXPECT_EQ(part.find(k.lacks), std::string::npos) << part;
    Reopen(Path(name));
    chart* read = ChartOf(3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->type, chart_kind_class(k.to));
    book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    if (!HavePython()) continue;
    std::string reading = ChartReading(Path(name));
    EXPECT_EQ(reading.find("problem"), std::string::npos) << reading;
    EXPECT_NE(reading.find(std::string("\t") + k.group + "\t" + (k.title != nullptr ? U8(k.title) : "")),
              std::string::npos) << reading;
    pairs += " " + name;
  }
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || !HavePython()) {
    GTEST_SKIP() << "LibreOffice or python3 with openpyxl is not installed";
  }
  std::filesystem::create_directories(Path("lo/out"));
  std::istringstream names(pairs);
  for (std::string name; names >> name;) std::filesystem::copy_file(Path(name), Path("lo/" + name));
  std::string out = Shell("cd " + Quote(Path("lo")) + " && soffice -env:UserInstallation=file://" + Path("lo/profile") +
                          " --headless --convert-to xlsx --outdir out" + pairs);
  for (const auto& k : cases) {
    std::string name = "kind" + std::to_string(k.from) + "-" + std::to_string(k.to) + ".xlsx";
    std::string lo = ChartReading(Path("lo/out/" + name));
    EXPECT_EQ(lo.find("failed"), std::string::npos) << name << "\n" << out << lo;
    EXPECT_NE(lo.find(std::string("\t") + k.group), std::string::npos) << name << "\n" << lo;
  }
}

// Every chart of the corpus books openpyxl reads, given a new title and saved as changed: the
// rewritten parts parse, openpyxl reads each chart with the new title and the same groups,
// series formulas and axes; each chart part holds the series it held, once each, also where
// openpyxl places no chart (123233_charts.xlsx) and where a series has no c:idx of its own.
TEST_F(XlsxChartSave, CorpusChartsGivenANewTitleChangeOnlyTheirTitle) {
  std::vector<std::filesystem::path> books = XlsxCorpusBooks();
  if (books.empty()) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  // The reading without titles and points: sheets, groups, axes and series formulas.
  auto shape = [](const std::string& reading, size_t* charts) {
    std::vector<std::string> out;
    std::istringstream in(reading);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f = SplitTabs(line);
      if (f.empty()) continue;
      if (f[0] == "chart" && f.size() >= 4) {
        ++*charts;
        out.push_back(f[0] + "\t" + f[1] + "\t" + f[2]);
      } else if (f[0] == "series" && f.size() >= 4) {
        out.push_back(f[0] + "\t" + f[1] + "\t" + f[3]);
      } else if (f[0] == "axis") {
        out.push_back(line);
      }
    }
    return out;
  };
  uint32_t tried = 0;
  for (const auto& path : books) {
    const std::string file = path.filename().string();
    std::vector<std::string> names = PartNames(path.string());
    bool has_chart = false;
    for (const std::string& n : names) has_chart = has_chart || n.rfind("xl/charts/chart", 0) == 0;
    if (!has_chart || std::filesystem::file_size(path) > (1u << 20)) continue;
    std::string before = ChartReading(path.string());
    if (before.find("failed") != std::string::npos || before.find("problem") != std::string::npos) continue;
    const std::string parts_before = ChartPartsReading(path.string());
    SCOPED_TRACE(file);
    if (doc_ != nullptr) book_free(doc_);
    doc_ = nullptr;
    files_.clear();
    if (OpenPackageFile(path.string(), env_, &doc_) != kOk) continue;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < book_sheet_count(doc_); ++i) {
      chunk_array* charts = shrec_charts(Sheet(i));
      for (uint32_t k = 0; k < charts->count; ++k) {
        chart_entry* e = static_cast<chart_entry*>(chunk_array_at(charts, k));
        chart* c = nullptr;
        if (e->part_ref == nullptr || shrec_load_chart(Sheet(i), e, &c) != kOk || c == nullptr) continue;
        std::free(c->title.text);
        c->title.text = wstr_dup(u"Changed title");
        e->change_state = 1;
        ++changed;
      }
    }
    if (changed == 0) continue;
    ++tried;
    const std::string saved = "titled-" + file;
    code_t rc = Save(saved);
    EXPECT_EQ(rc, kOk);
    if (rc != kOk) continue;
    std::string after = ChartReading(Path(saved));
    EXPECT_EQ(after.find("problem"), std::string::npos) << after;
    EXPECT_EQ(after.find("failed"), std::string::npos) << after;
    size_t charts_before = 0, charts_after = 0;
    EXPECT_EQ(shape(after, &charts_after), shape(before, &charts_before)) << before << "\n" << after;
    size_t titled = 0;
    for (size_t at = after.find("\tChanged title"); at != std::string::npos; at = after.find("\tChanged title", at + 1)) ++titled;
    EXPECT_EQ(titled, charts_after) << after;
    EXPECT_EQ(ChartPartsReading(Path(saved)), parts_before);
    // The book whose series have no c:idx, as LibreOffice writes it again: each series once,
    // its name still a cell's.
    if (file == "123233_charts.xlsx" && std::system("command -v soffice >/dev/null 2>&1") == 0) {
      std::filesystem::create_directories(Path("lo/out"));
      Shell("cd " + Quote(Path("")) + " && soffice -env:UserInstallation=file://" + Path("lo/profile") +
            " --headless --convert-to xlsx --outdir lo/out " + Quote(saved));
      std::string lo = ChartPartsReading(Path("lo/out/" + saved));
      EXPECT_EQ(lo, parts_before);
    }
  }
  EXPECT_GT(tried, 5u);
}

// LibreOffice opens the new charts (and a refreshed one) and, saving the book again, keeps each
// chart's type and series: its .xlsx output is read with openpyxl's chart reader.
TEST_F(XlsxChartSave, LibreOfficeReadsTheWrittenCharts) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 || !HavePython())
    GTEST_SKIP() << "LibreOffice or python3-openpyxl is not installed";
  NewBook();
  for (uint32_t kind : {3u, 10u, 17u, 18u, 1u}) Insert(Settings(kind, u"Kind"));
  ASSERT_EQ(Save("first.xlsx"), kOk);
  Reopen(Path("first.xlsx"));
  SetNumber(0, 1, 0, 5.5);  // B1: the second series' first value in every chart
  ASSERT_EQ(Save("book.xlsx"), kOk);
  std::filesystem::create_directories(Path("lo/out"));
  std::filesystem::copy_file(Path("book.xlsx"), Path("lo/book.xlsx"));
  std::string out = Shell("cd " + Quote(Path("lo")) + " && soffice -env:UserInstallation=file://" + Path("lo/profile") +
                          " --headless --convert-to xlsx --outdir out book.xlsx");
  std::string reading = ChartReading(Path("lo/out/book.xlsx"));
  ASSERT_EQ(reading.find("failed"), std::string::npos) << out << reading;
  for (const char* group : {"bar3DChart", "barChart", "stockChart", "scatterChart", "pie3DChart"})
    EXPECT_NE(reading.find(std::string("\t") + group), std::string::npos) << group << "\n" << reading;
  EXPECT_NE(reading.find("series\tSheet1!$B$1:$B$4\t0=5.5,1=12.0,2=13.0,3=14.0"), std::string::npos) << reading;
}

}  // namespace

// A sheet the workbook lists whose part the zip lacks (data/missing-sheet-part.xlsx: Gone, the
// second of three) opens as an empty sheet and is saved as one in its place, as LibreOffice
// keeps it: one part and one relationship for it, and the active tab and the name scoped to the
// third sheet still point at Third for openpyxl and LibreOffice. (openpyxl drops such a sheet on
// reading and its indexes then point past the sheets: it reads the saved file, not the source.)
TEST_F(XlsxSave, ASheetWithoutAPartIsSavedAsAnEmptySheetInItsPlace) {
  OpenFile(DataFile("missing-sheet-part.xlsx"));
  ASSERT_EQ(wbrec_sheet_count(doc_), 3u);
  EXPECT_EQ(U8(shrec_name(Sheet(1))), "Gone");
  SetNumber(2, 2, 0, 7);  // Third!C1
  ASSERT_EQ(Save("saved.xlsx"), sheet::kOk);
  std::vector<std::string> names = PartNames(Path("saved.xlsx"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "xl/worksheets/sheet2.xml"), 1) << "the empty sheet's part";
  std::string rels = PartOf(Path("saved.xlsx"), "xl/_rels/workbook.xml.rels");
  size_t first = rels.find("sheet2.xml");
  ASSERT_NE(first, std::string::npos) << rels;
  EXPECT_EQ(rels.find("sheet2.xml", first + 1), std::string::npos) << "one relationship: " << rels;
  EXPECT_EQ(Shell("unzip -tq " + Quote(Path("saved.xlsx")) + " >/dev/null 2>&1 || echo damaged"), "");
  // A second save reads the first one's parts.
  Reopen(Path("saved.xlsx"));
  ASSERT_EQ(Save("again.xlsx"), sheet::kOk);
  if (!HavePython()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const std::string places = DataFile("xlsx_sheet_places.py");
  const std::string expected = "sheet First: A1=1\nsheet Gone: \nsheet Third: A1=3 B1==A1*2 C1=7\nactive Third\n"
                               "name Local Third Third!$A$1\n";
  EXPECT_EQ(Shell("/usr/bin/python3 " + Quote(places) + " " + Quote(Path("saved.xlsx"))), expected);
  EXPECT_EQ(Shell("/usr/bin/python3 " + Quote(places) + " " + Quote(Path("again.xlsx"))), expected);
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  std::filesystem::create_directories(Path("lo"));
  EXPECT_EQ(Shell("/usr/bin/python3 " + Quote(places) + " " + Quote(Path("saved.xlsx")) + " --libreoffice " + Quote(Path("lo"))),
            expected);
}
