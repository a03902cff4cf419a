// Saving package-model workbooks: the XML output primitives, new workbooks, packages saved
// unedited and after edits (read back by the package readers and by openpyxl), the source
// elements the model does not own carried through, failures part-way, and the corpus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "common/tests/Corpus.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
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

void WriteFile(const std::string& path, const std::string& bytes) {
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
  for (const auto& l : lb)
    if (la.count(l) < lb.count(l) && shown++ < 12) out += "+ " + l.substr(0, 200) + "\n";
  return out;
}

class XlsxSave : public ::testing::Test {
 protected:
  void SetUp() override {
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    env_ = MakeEnv(&allocator_, swap_.get());
  }
  void TearDown() override {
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
  void SetNumber(uint32_t sheet, uint32_t col, uint32_t row, double v) {
    calc_operand op{};
    operand_init_number(&op, v);
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    ASSERT_EQ(sheet_set_cell_value(Sheet(sheet), col, row, &req, nullptr), kOk);
    operand_free(&op);
  }
  void SetText(uint32_t sheet, uint32_t col, uint32_t row, const char16_t* text) {
    calc_operand op{};
    operand_init_text(&op, wstr_dup(text));
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    ASSERT_EQ(sheet_set_cell_value(Sheet(sheet), col, row, &req, nullptr), kOk);
    operand_free(&op);
  }
  void SetFormula(uint32_t sheet, uint32_t col, uint32_t row, const char16_t* text) {
    formula f{};
    parse_report report{};
    ASSERT_EQ(formula_parse_text(text, nullptr, Sheet(sheet), col, row, &report, &f), kOk);
    ASSERT_EQ(report.kind, 0u);
    calc_value none{};
    calc_operand op{};
    operand_init_formula(&op, &f, &none);
    cell_change_request req{};
    req.content_flags = kChangeContent;
    req.operand = &op;
    ASSERT_EQ(sheet_set_cell_value(Sheet(sheet), col, row, &req, nullptr), kOk);
    operand_free(&op);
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
