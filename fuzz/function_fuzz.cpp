// The built-in functions over a small workbook: any formula text that parses evaluates to a
// value or an error value, and everything it made is freed. The functions read texts of their
// own (criteria such as ">=10", VALUE's typed input, texts to search and replace).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/formula_eval.h"
#include "sheet/formula/formula_text.h"

using namespace sheet;
using namespace sheet_test;

namespace {

DumpCell Cell(uint32_t col, uint32_t row, char kind, double number, const char* text = "") {
  DumpCell c;
  c.col = col;
  c.row = row;
  c.value.kind = kind;
  c.value.number = number;
  c.value.text = text;
  return c;
}

struct Book {
  TempDir dir;
  TestAllocator allocator;
  host_allocator host{};
  std::unique_ptr<TestFile> swap;
  package_doc* doc = nullptr;
  Book() {
    DumpBook dump = PlainBook({"Data", "Two"});
    // A1:D4 and F1:G3: numbers, texts, booleans and errors, a database with its header.
    auto& cells = dump.sheets[0].cells;
    cells = {Cell(0, 0, 'n', 5),     Cell(1, 0, 's', 0, "Age"), Cell(2, 0, 'b', 1),
             Cell(3, 0, 'e', 42),    Cell(5, 0, 's', 0, "Age"), Cell(6, 0, 's', 0, "Name"),
             Cell(0, 1, 'n', -2.5),  Cell(1, 1, 'n', 30),       Cell(2, 1, 's', 0, "12"),
             Cell(5, 1, 's', 0, ">20"), Cell(6, 1, 's', 0, "a*"), Cell(0, 2, 's', 0, "abc"),
             Cell(1, 2, 'n', 40),    Cell(3, 2, 'e', 7),         Cell(5, 2, 'n', 40),
             Cell(0, 3, 'n', 1e300), Cell(1, 3, 's', 0, "#N/A")};
    dump.sheets[1].cells = {Cell(0, 0, 'n', 100), Cell(0, 1, 's', 0, "x")};
    swap = std::make_unique<TestFile>(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, swap.get());
    if (LoadPackage(dump, env, &doc) != kOk) std::abort();
    host = MakeHostAllocator(&allocator);
  }
};

// Whether the formula names an area of more than 10,000 cells, or joins areas into one: walking
// a whole sheet position by position is slow, not wrong, and would only time the fuzzer out.
bool Large(const formula& f, uint32_t row, uint32_t col) {
  for (uint32_t i = 0; i < f.count; ++i) {
    const formula_node& n = f.nodes[i];
    if (n.kind == kNodeRange || n.kind == kNodeIntersect) return true;
    if (n.kind != kNodeConstant || n.operand.kind != kOperandArea) continue;
    uint32_t r1, r2, c1, c2;
    area_resolve_bounds(n.operand.u.area, row, col, &r1, &r2, &c1, &c2);
    if (uint64_t(r2 - r1 + 1) * (c2 - c1 + 1) > 10000) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Book book;
  if (size < 1 || size > 4096) return 0;
  // The first byte picks the locale and the evaluated cell; the rest is the text in UTF-8.
  calc_locale comma{};
  comma.decimal_separator = u',';
  comma.group_separator = u'.';
  const calc_locale* locale = (data[0] & 1) ? &comma : nullptr;
  uint32_t row = (data[0] >> 1) & 7, col = data[0] >> 4;
  std::u16string text = U16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  void* sheet = book_sheet_at(book.doc, 0);
  parse_report r{};
  formula f{};
  if (formula_parse_text(text.c_str(), locale, sheet, col, row, &r, &f) != kOk || r.kind != 0)
    return 0;
  if (Large(f, row, col)) {
    formula_free(&f, 1);
    return 0;
  }
  calc_context ctx{&book.host, locale, sheet, row, col, nullptr};
  calc_operand out;
  operand_init_empty(&out);
  if (f.count > 0) formula_eval_node(&ctx, &f, formula_root(&f), &out, 0);
  operand_free(&out);
  formula_free(&f, 1);
  return 0;
}
