// What the grid's and the controller's tests share: a sheet of numbers described in code (with
// a wide column and frozen rows or columns when asked), the grid view over it at the device's
// screen, and the undo journal read back as text.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace tallyset_test {

// What a shell command prints on its standard output; *status gets its wait status (-1 when it
// could not be started).
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  if (status != nullptr) *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

// The grid rectangle below the 28-pixel bar of a 480 x 640 screen, 7 pixels kept for the bars.
constexpr RECT kDeviceGridRect{0, 28, 480 - 7, 588 - 7};

// Sheet "S": numbers in A:C of the first rows, one column wide_width characters wide, and frozen
// columns and rows when asked.
inline sheet_test::DumpBook NumberBook(uint32_t rows, uint32_t wide_col, double wide_width, uint32_t frozen_cols,
                                       uint32_t frozen_rows) {
  sheet_test::DumpBook book = sheet_test::PlainBook({"S"});
  sheet_test::DumpSheet& s = book.sheets[0];
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < 3; ++c) s.cells.push_back(sheet_test::NumberCell(c, r, double(r * 10 + c)));
  s.dim[2] = 2;
  s.dim[3] = rows - 1;
  s.cols.push_back(sheet_test::DumpCol{wide_col, wide_col, 0, wide_width, true, false});
  if (frozen_cols != 0 || frozen_rows != 0) {
    s.has_pane = true;
    s.pane_x = frozen_cols;
    s.pane_y = frozen_rows;
    s.pane_top = frozen_rows;
    s.pane_left = frozen_cols;
    s.pane_state = "frozen";
  }
  return book;
}

// The grid view over a book described in code, at 100 %.
class BookGrid : public ::testing::Test {
 protected:
  void LoadBook(const sheet_test::DumpBook& book) {
    swap_ = std::make_unique<sheet_test::TestFile>(dir_.File("swap"));
    env_ = sheet_test::MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(sheet_test::LoadPackage(book, env_, &doc_), sheet::kOk);
    sheet_ = sheet::book_sheet_at(doc_, 0);
    grid_.SetSheet(doc_, sheet_);
    grid_.SetZoom(tallyset::InternalZoom(100));
    grid_.SetGridRect(kDeviceGridRect);
  }
  void TearDown() override {
    if (doc_ != nullptr) sheet::book_free(doc_);
  }

  sheet_test::TempDir dir_;
  sheet_test::TestAllocator allocator_;
  std::unique_ptr<sheet_test::TestFile> swap_;
  sheet::engine_env env_{};
  sheet::package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
  tallyset::GridView grid_{nullptr};
};

// The undo journal (UTF-16LE) as ASCII, other characters as "?".
inline std::string JournalAscii(const std::string& path) {
  std::string bytes, text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 ? bytes[i] : '?';
  return text;
}

}  // namespace tallyset_test
