// .xls-model workbooks for the engine's tests: an .xls file's globals (and, when asked, its
// worksheets' cells through the worksheet reader), or a small workbook with no stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"

namespace sheet_test {

struct XlsGlobals {
  TempDir dir;
  std::unique_ptr<TestFile> swap;
  TestAllocator allocator;
  VFile file;
  sheet::biff_book* book = nullptr;
  sheet::code_t rc = sheet::kOk;

  // Opens path read-only (the password null: the format's default one) and reads the globals,
  // then with cells the cells of every worksheet.
  explicit XlsGlobals(const std::string& path, const char16_t* password = nullptr, bool cells = false);
  // A workbook of n worksheets named Sheet1 .. Sheetn.
  explicit XlsGlobals(uint32_t n);
  ~XlsGlobals();
  XlsGlobals(const XlsGlobals&) = delete;
  XlsGlobals& operator=(const XlsGlobals&) = delete;
  void* Sheet(uint32_t i) const;

 private:
  sheet::code_t Setup();
};

// Reads the cells of one worksheet through the worksheet reader into the model.
sheet::code_t LoadXlsSheetCells(sheet::biff_book* b, sheet::biff_sheet* s);

std::string Utf8(const char16_t* text);
// A formula text with array braces, spacing, case, sheet-name quotes and LibreOffice's
// TRUE()/FALSE()/NA() calls set aside, for comparing printers.
std::string NormalFormula(const std::string& text);
// The text with each one-cell area A1:A1 written as its cell, as the printer writes it.
std::string CollapseOneCellAreas(const std::string& text);
// The command's standard output; "failed:" before it when the command failed.
std::string RunCommand(const std::string& command);
// Decodes Python's unicode_escape form (\uXXXX, \\, \xXX) into UTF-8.
std::string Unescape(const std::string& s);

}  // namespace sheet_test
