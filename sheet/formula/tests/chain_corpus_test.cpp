// The formula-heavy corpus .xls books opened as the program opens them (chain rebuilt, every
// formula recalculated): the chain's order and every formula cell's value, digested, are those
// the rebuild that counted every precedent of every formula on each pass and the lookups that
// copied their areas gave (digests recorded with them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formula/calc_chain.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

// A document port over the file's bytes in memory.
struct MemoryDocument {
  std::string bytes;
  stream_port port{};
  explicit MemoryDocument(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    port.context = this;
    port.read = [](void* c, void* b, uint32_t n, uint32_t o, code_t* e) -> uint32_t {
      const std::string& all = static_cast<MemoryDocument*>(c)->bytes;
      uint32_t got = o < all.size() ? uint32_t(std::min<size_t>(n, all.size() - o)) : 0;
      if (got != 0) std::memcpy(b, all.data() + o, got);
      else *e = kErrEof;
      return got;
    };
    port.size = [](void* c) -> uint32_t { return uint32_t(static_cast<MemoryDocument*>(c)->bytes.size()); };
  }
};

struct Digest {
  uint64_t hash = 1469598103934665603ull;
  uint64_t count = 0;
  void Add(const std::string& line) {
    for (unsigned char ch : line) hash = (hash ^ ch) * 1099511628211ull;
    hash = (hash ^ '\n') * 1099511628211ull;
    ++count;
  }
  std::string Text() const {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%" PRIu64 ":%016" PRIx64, count, hash);
    return buf;
  }
};

std::string ValueLine(const calc_value* v) {
  char buf[64];
  switch (v->kind) {
    case kValueInt: std::snprintf(buf, sizeof buf, "i%d", v->u.i); return buf;
    case kValueNumber: std::snprintf(buf, sizeof buf, "n%a", v->u.d); return buf;
    case kValueBool: return v->u.flag ? "b1" : "b0";
    case kValueError: return "e" + std::to_string(v->u.error);
    case kValueText: return "s" + U8(v->u.text != nullptr ? v->u.text : u"");
    case kValueEmpty: return "-";
    default: return "k" + std::to_string(v->kind);
  }
}

TEST(ChainCorpus, OrderAndValuesAfterOpenAreAsBefore) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  const struct {
    const char* name;
    const char* chain;
    const char* values;
  } books[] = {
      {"57231_MixedGasReport.xls", "16702:3330a368aeee69b8", "16702:883172270edd0b40"},
      {"at.gv.land-oberoesterreich.www_cps_rde_xbcr_SID-4A1B954F-5C07F98E_ooe_stat_download_bp10.xls",
       "15583:14c831318dfa8a19", "15583:14057e9b42340574"},
      {"StringContinueRecords.xls", "4965:4e9db053b5024ba1", "4965:23fd368e8b1f4f64"},
      {"54686_fraction_formats.xls", "4245:8def8f746093e568", "4245:7fbddddced21f494"},
      {"44891.xls", "3111:be93f21989715b3e", "3111:63560265f9f28fc9"},
      // Values taken again once ISBLANK of a one-cell area (EverythingTests!L804) and FV with a large
      // rate (FinanceLibTests!H20) gave the file's results.
      {"FormulaEvalTestData.xls", "1294:52a1679a497b9eb4", "1294:e32982f94842e777"},
      {"Basic_Expense_Template_2011.xls", "76:7d1b5d5edfea6550", "76:ea5e2f60922f34e1"},
      {"34775.xls", "636:937b2b7c2bf4e18a", "636:572c39b41617e9fe"},
      {"31749.xls", "597:7b940908a1cc31ed", "597:aa391d1466d04e17"},
      {"36947.xls", "473:42a393835ffd833a", "473:38a42a82ef1d89b1"},
  };
  // Basic_Expense_Template_2011.xls calls TODAY(): its values are those of the day they were taken.
  // Formulas that call a function without an evaluator hold the results the files stored.
  FixedClock day(1798372800);  // 2026-12-27 12:00 UTC
  for (const auto& book : books) {
    SCOPED_TRACE(book.name);
    std::filesystem::path path = dir / book.name;
    if (!std::filesystem::exists(path)) {
      std::printf("skipped %s: not in the corpus\n", book.name);
      continue;
    }
    TempDir folder;
    TestAllocator allocator;
    TestFile swap(folder.File("swap"));
    engine_env env = MakeEnv(&allocator, &swap);
    MemoryDocument doc(path);
    env.document = doc.port;
    void* wb = nullptr;
    ASSERT_EQ(workbook_file_open(&env, &wb, nullptr, 0, nullptr), kOk);
    Digest chain, values;
    calc_chain* ch = book_chain(wb);
    void* sheet = ch->head_sheet;
    uint32_t index = ch->head_index;
    while (sheet != nullptr) {
      cell_handle h = nullptr;
      ASSERT_NE(cell_list_get(&h, sheet_cells(sheet), index), nullptr);
      chain.Add(std::to_string(sheet_index(sheet)) + " " + std::to_string(h->row) + " " + std::to_string(h->col));
      sheet = book_sheet_by_chain_id(wb, h->chain_next_sheet);
      index = h->chain_next_cell;
      cell_handle_release(&h);
    }
    for (uint32_t s = 0; s < book_sheet_count(wb); ++s) {
      cell_list* list = sheet_cells(book_sheet_at(wb, s));
      for (uint32_t i = 0; list != nullptr && i < cell_list_count(list); ++i) {
        cell_handle h = nullptr;
        ASSERT_NE(cell_list_get(&h, list, i), nullptr);
        if (h->content.kind == kOperandFormula)
          values.Add(std::to_string(s) + " " + std::to_string(h->row) + " " + std::to_string(h->col) + " " +
                     ValueLine(&h->content.u.formula.cached));
        cell_handle_release(&h);
      }
    }
    std::printf("%s chain %s values %s\n", book.name, chain.Text().c_str(), values.Text().c_str());
    EXPECT_EQ(chain.Text(), book.chain);
    EXPECT_EQ(values.Text(), book.values);
    book_free(wb);
  }
}

}  // namespace
}  // namespace sheet_test
