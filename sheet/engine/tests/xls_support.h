// Opening an .xls file's globals into an .xls-model workbook for the engine's tests: the
// compound file, the workbook stream and its record stream, then the globals reader.
#pragma once

#include <memory>
#include <string>

#include "common/VFile.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"

namespace sheet_test {

struct XlsGlobals {
  TestAllocator allocator;
  VFile file;
  sheet::biff_book* book = nullptr;
  sheet::code_t rc = sheet::kOk;

  // Opens path read-only (the password null: the format's default one) and reads the globals.
  XlsGlobals(const std::string& path, const char16_t* password = nullptr);
  ~XlsGlobals();
  XlsGlobals(const XlsGlobals&) = delete;
  XlsGlobals& operator=(const XlsGlobals&) = delete;
};

std::string Utf8(const char16_t* text);
// Decodes Python's unicode_escape form (\uXXXX, \\, \xXX) into UTF-8.
std::string Unescape(const std::string& s);

}  // namespace sheet_test
