// The worksheet reader over any part text, inside an otherwise sound package.
#include "fuzz/xlsx_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  xlsx_fuzz::OpenWithPart("xl/worksheets/sheet1.xml", data, size);
  return 0;
}
