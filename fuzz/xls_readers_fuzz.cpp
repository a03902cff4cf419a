// The .xls record readers over any workbook stream: the globals (sheets, FILEPASS with the
// format's default password, the shared strings), every worksheet substream's cells and
// settings, the row index repaired and every row looked up, merged ranges and notes. The
// stream lies in memory under the record layer's chain (paged stream, RC4 layer, extent
// stream); every reader must end with a result code.
#include <cstdint>
#include <cstring>
#include <string>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formats/tests/xls_reading.h"

using namespace sheet;


namespace {

struct Bytes {
  const uint8_t* data;
  uint32_t size;
};

uint32_t Read(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  const Bytes* b = static_cast<const Bytes*>(context);
  if (offset >= b->size) {
    *error = kErrEof;
    return 0;
  }
  uint32_t got = n < b->size - offset ? n : b->size - offset;
  std::memcpy(buffer, b->data + offset, got);
  if (got < n) *error = kErrEof;
  return got;
}

uint32_t Size(void* context) { return static_cast<const Bytes*>(context)->size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (2u << 20)) return 0;
  sheet_test::TestAllocator allocator;
  allocator.cap = 64u << 20;
  engine_env env{};
  env.allocator = sheet_test::MakeRawAllocator(&allocator);
  Bytes bytes{data, uint32_t(size)};
  stream_port port{Read, nullptr, Size, nullptr, nullptr, &bytes};
  biff_stream* s = nullptr;
  if (biff_stream_open(&env, &port, uint32_t(size), nullptr, &s) != sheet::kOk) return 0;
  xls_test::ReadBook book;
  xls_test::ReadStream(&env, s, nullptr, &book);
  for (xls_test::ReadSheet& sheet : book.sheets) biff_sheet_fields_free(&env.allocator, &sheet.fields);
  biff_stream_close(&s);
  if (allocator.used != 0) __builtin_trap();  // every reader frees what it took
  return 0;
}
