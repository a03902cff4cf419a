/*
 * Builds BIFF records as byte strings and opens the joined bytes as an in-memory stream. Rec
 * measures the body itself, so a stream is made by joining records. MemStream copies the bytes
 * into its store, opens them through the record layer, and Bytes reads them back with any edits.
 */
#include "sheet/formats/tests/biff_fixtures.h"

#include <cstring>

using namespace sheet;

namespace xls_test {

std::string U16(uint32_t v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string U32(uint32_t v) { return U16(v & 0xFFFF) + U16(v >> 16); }
std::string F64(double v) {
  std::string out(8, '\0');
  // The host's bytes are copied unchanged, so the result is little-endian only on a little-endian
  // host.
  std::memcpy(out.data(), &v, 8);
  return out;
}
std::string Rec(uint16_t id, const std::string& body) { return U16(id) + U16(uint32_t(body.size())) + body; }
std::string Bof(uint16_t type) {
  return Rec(kRecBof, U16(0x0600) + U16(type) + U16(10101) + U16(1997) + U32(0x80C1) + U32(0x0206));
}
std::string Str8(const std::string& text) { return U16(uint32_t(text.size())) + std::string(1, '\0') + text; }

MemStream::MemStream(const std::string& bytes) {
  env.allocator = sheet_test::MakeRawAllocator(&allocator);
  store.bytes = bytes;
  stream_port port = store.Port();
  biff_stream_open(&env, &port, uint32_t(bytes.size()), nullptr, &s);
}

MemStream::~MemStream() { biff_stream_close(&s); }

std::string MemStream::Bytes() {
  uint32_t size = s->size(s->context);
  std::string out(size, '\0');
  code_t error = kOk;
  if (size != 0) s->read(s->context, out.data(), size, 0, &error);
  return out;
}

}  // namespace xls_test
