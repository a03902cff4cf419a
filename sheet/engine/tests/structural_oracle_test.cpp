// Row and column inserts and deletes on corpus books: every formula's text equals LibreOffice's
// after the same edit (tests/data/structural/*.tsv, written once by make_oracle.py there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;

struct Edit {
  const char* name;
  uint32_t op;
  uint32_t index, count;
};

const Edit kEdits[] = {
    {"rows_ins_3_2", kEditInsertRows, 3, 2},
    {"rows_del_2_3", kEditDeleteRows, 2, 3},
    {"cols_ins_1_2", kEditInsertCols, 1, 2},
    {"cols_del_1_1", kEditDeleteCols, 1, 1},
};
const char* const kBooks[] = {"54206.xlsx", "56574.xlsx", "dataValidationTableRange.xlsx",
                              "shared_formulas.xlsx", "47813.xlsx", "clone_sheet.xlsx"};

// Texts compared without blanks, apostrophes or case, and with LibreOffice's TRUE() and
// FALSE() as the constants (the two programs spell those apart).
std::string Norm(std::string t) {
  std::string out;
  for (char c : t)
    if (c != ' ' && c != '\'') out += char(std::toupper(static_cast<unsigned char>(c)));
  for (const char* call : {"TRUE()", "FALSE()"})
    for (size_t at; (at = out.find(call)) != std::string::npos;) out.erase(at + std::strlen(call) - 2, 2);
  // A negative number after an operator: LibreOffice writes it in parentheses, the engine's
  // printer without (-(-4.3) and --4.3 are the same formula).
  for (size_t at = 0; (at = out.find("(-", at)) != std::string::npos; ++at) {
    if (at == 0 || std::strchr("+-*/^&=<>", out[at - 1]) == nullptr) continue;
    size_t end = at + 2;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) || out[end] == '.')) ++end;
    if (end > at + 2 && end < out.size() && out[end] == ')') {
      out.erase(end, 1);
      out.erase(at, 1);
    }
  }
  return out;
}

std::filesystem::path Data(const char* file) {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  return std::filesystem::path(source != nullptr ? source : QRN_SOURCE_DIR) /
         "sheet/engine/tests/data/structural" / file;
}

class StructuralOracle : public ::testing::TestWithParam<int> {};

TEST_P(StructuralOracle, FormulasEqualLibreOffice) {
  const char* book = kBooks[GetParam()];
  std::filesystem::path path = testcorpus::CorpusRoot() / "spreadsheet" / book;
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not here (" << path << ")";
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3 for openpyxl";
  std::string dump_text;
  int status = RunDumper(path.string(), &dump_text);
  if (status == 3) GTEST_SKIP() << "python3-openpyxl is not installed";
  ASSERT_EQ(status, 0);
  DumpBook dump;
  std::string error;
  ASSERT_TRUE(ParseDump(dump_text, &dump, &error)) << error;
  int compared = 0, refused = 0;
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(std::string(book) + " " + edit.name);
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> want;
    std::ifstream in(Data((std::string(book) + "." + edit.name + ".tsv").c_str()));
    ASSERT_TRUE(in.good());
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      std::istringstream f(line);
      uint32_t s, r, c;
      std::string text;
      f >> s >> r >> c;
      f.get();
      std::getline(f, text);
      std::string plain;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          plain += text[i + 1] == 'n' ? '\n' : text[i + 1];
          ++i;
        } else {
          plain += text[i];
        }
      }
      want[{s, r, c}] = plain;
    }
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> kept_as_text;
    TempDir dir;
    TestAllocator allocator;
    TestFile swap(dir.File("swap"));
    package_doc* doc = nullptr;
    ASSERT_EQ(LoadPackage(dump, MakeEnv(&allocator, &swap), &doc), kOk);
    sheet_rec* first = static_cast<sheet_rec*>(book_sheet_at(doc, 0));
    code_t rc = edit.op == kEditInsertRows   ? shrec_insert_rows(first, edit.index, edit.count, nullptr)
                : edit.op == kEditDeleteRows ? shrec_delete_rows(first, edit.index, edit.count, nullptr)
                : edit.op == kEditInsertCols ? shrec_insert_columns(first, edit.index, edit.count, nullptr)
                                             : shrec_delete_columns(first, edit.index, edit.count, nullptr);
    ASSERT_EQ(rc, kOk);
    for (uint32_t si = 0; si < book_sheet_count(doc); ++si) {
      void* sheet = book_sheet_at(doc, si);
      cell_list* cells = sheet_cells(sheet);
      cell_iter it;
      cell_iter_init(cells, &it);
      cell_handle h = nullptr;
      while (cell_iter_next(&h, &it) != nullptr) {
        if (h->content.kind != kOperandFormula) continue;
        // Formulas the engine keeps as text (refused by its parser) are not adjusted.
        if (!formula_is_parsed(&h->content.u.formula.f)) {
          ++refused;
          kept_as_text.push_back({si, h->row, h->col});
          continue;
        }
        value_edit_req req{sheet, h->col, h->row, &h->content, nullptr, nullptr, 0, nullptr};
        operand_edit_text(&req);
        std::string got = req.text != nullptr ? U8(req.text) : "";
        std::free(req.text);
        auto w = want.find({si, h->row, h->col});
        if (w == want.end()) {
          ADD_FAILURE() << "sheet " << si << " R" << h->row + 1 << "C" << h->col + 1 << " " << got
                        << ": no formula there in LibreOffice's book";
          continue;
        }
        EXPECT_EQ(Norm(got), Norm(w->second)) << "sheet " << si << " R" << h->row + 1 << "C" << h->col + 1;
        ++compared;
        want.erase(w);
      }
    }
    book_free(doc);
    // Every formula of LibreOffice's book was met (but those the engine keeps as text).
    for (const auto& k : kept_as_text) want.erase(k);
    for (const auto& w : want)
      ADD_FAILURE() << "sheet " << std::get<0>(w.first) << " R" << std::get<1>(w.first) + 1 << "C"
                    << std::get<2>(w.first) + 1 << " " << w.second << ": no formula there in the engine's book";
  }
  RecordProperty("compared", compared);
  RecordProperty("refused", refused);
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Books, StructuralOracle, ::testing::Range(0, int(std::size(kBooks))));

}  // namespace
}  // namespace sheet_test
