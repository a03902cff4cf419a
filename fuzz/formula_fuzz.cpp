// The formula text parser and printer: any text parses or gives a report; a parsed formula
// prints to a text that parses again and prints the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_text.h"

using namespace sheet;
using namespace sheet_test;

namespace {

struct Book {
  TempDir dir;
  TestAllocator allocator;
  std::unique_ptr<TestFile> swap;
  package_doc* doc = nullptr;
  Book() {
    DumpBook dump = PlainBook({"Sheet1", "Q1", "It's", "My sheet"});
    dump.names.push_back(DumpName{"Total", "Sheet1!$A$1", -1});
    swap = std::make_unique<TestFile>(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, swap.get());
    if (LoadPackage(dump, env, &doc) != kOk) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Book book;
  if (size < 1 || size > 65536) return 0;
  // The first byte picks the locale and the cell; the rest is the text in UTF-8.
  calc_locale comma{};
  comma.decimal_separator = u',';
  comma.group_separator = u'.';
  const calc_locale* locale = (data[0] & 1) ? &comma : nullptr;
  uint32_t row = data[0] >> 1, col = data[0] & 0x3F;
  std::u16string text = U16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  void* sheet = book_sheet_at(book.doc, 0);
  parse_report r{};
  formula f{};
  if (formula_parse_text(text.c_str(), locale, sheet, col, row, &r, &f) != kOk || r.kind != 0)
    return 0;
  wchar* printed = nullptr;
  code_t rc = formula_to_text(sheet, row, col, &f, &printed, locale);
  formula_free(&f, 1);
  if (rc != kOk) return 0;
  formula g{};
  if (formula_parse_text(printed + 1, locale, sheet, col, row, &r, &g) != kOk || r.kind != 0)
    std::abort();  // a printed formula must read back
  wchar* again = nullptr;
  if (formula_to_text(sheet, row, col, &g, &again, locale) != kOk ||
      std::u16string(again) != std::u16string(printed))
    std::abort();
  std::free(again);
  std::free(printed);
  formula_free(&g, 1);
  return 0;
}
