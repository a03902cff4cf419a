// Small workbook streams built record by record for the record layer's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formats/biff_stream.h"

namespace xls_test {

// Little-endian pieces of a record body.
std::string U16(uint32_t v);
std::string U32(uint32_t v);
std::string F64(double v);
std::string Rec(uint16_t id, const std::string& body);
// A BIFF8 BOF of the given substream type.
std::string Bof(uint16_t type);
// A long-form string of 8-bit characters (count, option byte, characters).
std::string Str8(const std::string& text);

// A stream over bytes in memory through the record layer's chain.
class MemStream {
 public:
  explicit MemStream(const std::string& bytes);
  ~MemStream();
  sheet::biff_stream* s = nullptr;
  sheet::engine_env env{};
  sheet_test::TestAllocator allocator;
  sheet_test::MemoryStore store;
  // The stream as it reads now (edits included).
  std::string Bytes();
};

}  // namespace xls_test
