// The package open over any bytes: zip directory, part index, content types, relationships and
// every reader behind them.
#include "fuzz/xlsx_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (16u << 20)) return 0;
  xlsx_fuzz::OpenAndFree(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
