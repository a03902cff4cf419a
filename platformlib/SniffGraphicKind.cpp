// SniffGraphicKind: signatures tried in a fixed order, each at its own offset.
#include "platformlib/SniffGraphicKind.h"

#include <cstring>

#include "common/GraphicRecord.h"

namespace platformlib {

namespace {

struct Signature {
  int32_t kind;
  int32_t offset;
  uint32_t length;
  const char* bytes;
};

// Order matters: the DIB test (a 40-byte header size) would also match some later kinds.
constexpr Signature kSignatures[] = {
    {kGraphicKindBmpFile, 0, 2, "BA"},
    {kGraphicKindBmpFile, 0, 2, "BM"},
    {kGraphicKindBmpFile, 0, 2, "CI"},
    {kGraphicKindBmpFile, 0, 2, "CP"},
    {kGraphicKindBmpFile, 0, 2, "IC"},
    {kGraphicKindBmpFile, 0, 2, "PI"},
    {kGraphicKindDib, 0, 2, "\x28\x00"},
    {kGraphicKindEmf, 40, 8, "\x20\x45\x4D\x46\x00\x00\x01\x00"},
    {kGraphicKindJpeg, 0, 3, "\xFF\xD8\xFF"},
    {kGraphicKindPict, 522, 6, "\x00\x11\x02\xFF\x0C\x00"},
    {kGraphicKindPng, 0, 8, "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A"},
    {kGraphicKindWmf, 0, 4, "\xD7\xCD\xC6\x9A"},
    {kGraphicKindWmf, 0, 4, "\x01\x00\x09\x00"},
};

}  // namespace

int32_t SniffGraphicKind(IQrnStream* stream) {
  if (stream == nullptr || stream->Seek(0, 0) != kOk) return kGraphicKindUnknown;
  for (const Signature& s : kSignatures) {
    if (stream->Seek(s.offset, 0) != kOk) continue;
    uint8_t bytes[8];
    uint32_t read = 0;
    if (stream->Read(s.length, bytes, &read) != kOk) return kGraphicKindUnknown;
    if (read == s.length && std::memcmp(bytes, s.bytes, s.length) == 0) return s.kind;
  }
  return kGraphicKindUnknown;
}

}  // namespace platformlib
