// BIFF8 formula tokens: any run decodes or is refused with a result code; a decoded formula
// encodes to tokens that decode, and a second round prints as the first.
// Input: u16 token length, u8 cell seed, then the tokens and the array data after them.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/biff_decode.h"
#include "sheet/formula/biff_encode.h"
#include "sheet/formula/formula_text.h"

using namespace sheet;
using namespace sheet_test;

namespace {

struct Book {
  TempDir dir;
  TestAllocator allocator;
  std::unique_ptr<TestFile> swap;
  package_doc* doc = nullptr;
  std::vector<biff_extern_entry> entries;
  Book() {
    DumpBook dump = PlainBook({"Sheet1", "Q1", "Q4"});
    dump.names.push_back(DumpName{"Total", "Sheet1!$A$1", -1});
    swap = std::make_unique<TestFile>(dir.File("swap"));
    engine_env env = MakeEnv(&allocator, swap.get());
    if (LoadPackage(dump, env, &doc) != kOk) std::abort();
    for (uint32_t i = 0; i < 6; i++) {
      uintptr_t a = reinterpret_cast<uintptr_t>(book_sheet_at(doc, i % 3));
      uintptr_t b = reinterpret_cast<uintptr_t>(book_sheet_at(doc, (i + 1) % 3));
      entries.push_back(biff_extern_entry{i == 5 ? 0u : 1u, a, i < 3 ? a : b});
    }
    entries.push_back(biff_extern_entry{1, kRefSheetBook, kRefSheetBook});
  }
};

code_t Decode(Book& book, const uint8_t* bytes, uint32_t tokens, uint32_t total, uint32_t row, uint32_t col,
              formula* f) {
  biff_externs externs{book.entries.data(), uint32_t(book.entries.size())};
  formula_builder work;
  formula_builder_init(&work, 0);
  uint8_t unevaluable = 0;
  code_t rc = formula_from_biff(book.doc, &externs, book_sheet_at(book.doc, 0), bytes, tokens, total, row, col,
                                &work, f, &unevaluable);
  if (work.nodes != nullptr) std::abort();
  return rc;
}

std::u16string Print(Book& book, const formula* f, uint32_t row, uint32_t col) {
  wchar* out = nullptr;
  if (formula_to_text(book_sheet_at(book.doc, 0), row, col, f, &out, nullptr) != kOk) return u"<refused>";
  std::u16string s(out);
  std::free(out);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Book book;
  if (size < 3 || size > 65536 + 3) return 0;
  uint32_t tokens = uint32_t(data[0] | data[1] << 8);
  uint32_t total = uint32_t(size - 3);
  if (tokens > total) tokens = total;
  uint32_t row = data[2] * 7u, col = data[2] & 0x3F;
  std::vector<uint8_t> bytes(data + 3, data + size);  // exactly sized, so reads past it are caught
  formula f{};
  if (Decode(book, bytes.data(), tokens, total, row, col, &f) != kOk) return 0;
  // One round may complete a malformed tree (a fixed-count call short of operands gets missing
  // arguments); from then on encoding and decoding must be stable.
  std::u16string printed[2];
  for (int round = 0; round < 2; round++) {
    biff_externs externs{book.entries.data(), uint32_t(book.entries.size())};
    std::vector<uint8_t> out(70000);
    uint32_t n = 0, all = 0;
    code_t rc = formula_to_biff(book.doc, &externs, out.data(), uint32_t(out.size()), &n, &all, 0, row, col, &f,
                                kBiffCellFormula, 0);
    bool shared = f.count != 0 && f.nodes[f.count - 1].kind == kNodeShared;
    formula_free(&f, 1);
    if (rc != kOk || shared) return 0;
    out.resize(all);
    f = formula{};
    if (Decode(book, out.data(), n, all, row, col, &f) != kOk) std::abort();
    printed[round] = Print(book, &f, row, col);
  }
  formula_free(&f, 1);
  if (printed[0] != printed[1]) std::abort();
  return 0;
}
