// BIFF8 chart substreams: any bytes read as the records of a chart (from their first record to
// an EOF, the stream's end or a nested BOF) end with a result code, never a crash, a hang or a
// leak; the series read are evaluated against the cells of a workbook, and the chart's type is
// read on its own over the same bytes. Seeds: the chart substreams of the corpus .xls files,
// written by xls_chart_read_seeds.py beside this file.
#include <cstdint>
#include <cstring>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_read.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formats/workbook_open.h"

using namespace sheet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static sheet_test::TempDir dir;
  static sheet_test::TestFile swap(dir.File("swap"));
  sheet_test::TestAllocator allocator;
  allocator.cap = 256u << 20;
  engine_env env = sheet_test::MakeEnv(&allocator, &swap);
  void* book = nullptr;
  if (workbook_file_open(&env, &book, nullptr, 0, nullptr) != kOk) {
    if (book != nullptr) book_free(book);
    return 0;
  }
  biff_book* b = biff_book_of(book);
  biff_sheet* sheet = static_cast<biff_sheet*>(book_sheet_at(book, 0));
  biff_stream* s = nullptr;
  if (biff_stream_create_empty(&b->host, &s) == kOk) {
    code_t err = kOk;
    if (size == 0 || xstream_insert(biff_stream_extent(s), data, uint32_t(size), 0, &err) == size) {
      chart c{};
      chart_init(&c, &b->host);
      c.sheet = sheet;
      if (biff_read_chart(sheet, &b->host, s, 0, &c) == kOk) chart_update_series(sheet, &c);
      chart_free_contents(&c);
      uint32_t type = 0;
      biff_read_chart_type(sheet, s, 0, &type);
    }
    biff_stream_close(&s);
  }
  book_free(book);
  if (allocator.used != 0) __builtin_trap();
  return 0;
}
