// The package readers' fuzz targets: an input opened as a whole package, or put in place of one
// part of a small book; the open must end with a result code and give every block back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace xlsx_fuzz {

inline void OpenAndFree(const std::string& bytes) {
  static sheet_test::TempDir dir;
  static std::unique_ptr<sheet_test::TestFile> swap = std::make_unique<sheet_test::TestFile>(dir.File("swap"));
  sheet_test::TestAllocator allocator;
  sheet::engine_env env = sheet_test::MakeEnv(&allocator, swap.get());
  sheet::package_doc* doc = nullptr;
  if (sheet_test::OpenPackageBytes(bytes, env, &doc) == sheet::kOk) sheet::book_free(doc);
  if (allocator.used != 0) std::abort();  // a block kept after the document is gone
}

// The input as the part of that name inside a one-sheet book of a few cells, strings and styles.
inline void OpenWithPart(const char* name, const uint8_t* data, size_t size) {
  sheet_test::DumpBook book = sheet_test::PlainBook({"Sheet1"});
  sheet_test::DumpCell text;
  text.value.kind = 's';
  text.value.text = "x";
  book.sheets[0].cells.push_back(text);
  book.sheets[0].cells.push_back(sheet_test::NumberCell(1, 0, 2));
  sheet_test::PackageParts parts = sheet_test::BookParts(book);
  for (auto& part : parts)
    if (part.first == name) part.second.assign(reinterpret_cast<const char*>(data), size);
  OpenAndFree(sheet_test::ZipParts(parts));
}

}  // namespace xlsx_fuzz
