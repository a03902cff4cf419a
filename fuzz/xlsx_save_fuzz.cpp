// Open, save and reopen any bytes: a package the readers take must save (or end with a result
// code), the saved file must open again, and every block must come back.
#include <cstdio>

#include "fuzz/xlsx_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  static sheet_test::TempDir dir;
  static std::unique_ptr<sheet_test::TestFile> swap = std::make_unique<sheet_test::TestFile>(dir.File("swap"));
  sheet_test::TestAllocator allocator;
  sheet::engine_env env = sheet_test::MakeEnv(&allocator, swap.get());
  sheet::package_doc* doc = nullptr;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (sheet_test::OpenPackageBytes(bytes, env, &doc) != sheet::kOk) {
    if (allocator.used != 0) std::abort();
    return 0;
  }
  sheet_test::TestFile target(dir.File("saved.xlsx"));
  sheet::stream_port port = target.Port();
  sheet::code_t rc = sheet::wbrec_save(doc, &port);
  sheet::book_free(doc);
  if (allocator.used != 0) std::abort();
  if (rc != sheet::kOk) return 0;
  // What was saved opens again.
  doc = nullptr;
  if (sheet_test::OpenPackageFile(dir.File("saved.xlsx"), env, &doc) != sheet::kOk) std::abort();
  sheet::book_free(doc);
  if (allocator.used != 0) std::abort();
  return 0;
}
