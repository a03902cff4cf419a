// libFuzzer target of the PDF stream decoders: the first byte picks the decoder and its
// parameters, the rest is the encoded data; the output is read to its end, then again from a
// position behind the first read, as the page engine may.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/reader/DAscii85Stream.h"
#include "pdf/reader/DCCITTStream.h"
#include "pdf/reader/DDCTStream.h"
#include "pdf/reader/DEncryptionStream.h"
#include "pdf/reader/DLZWStream.h"
#include "pdf/reader/DPredictorStream.h"
#include "pdf/reader/tests/MemoryStream.h"

namespace {

void Drain(IQrnStream* stream) {
  uint8_t buffer[4096];
  uint32_t got = 0;
  size_t total = 0;
  // Bounded: a small input must not keep the fuzzer decoding for long.
  while (total < (16u << 20) && stream->Read(sizeof buffer, buffer, &got) == kOk && got > 0) total += got;
  stream->Seek(int32_t(total / 3), 0);
  stream->Read(sizeof buffer, buffer, &got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t selector = data[0];
  auto* source = new pdf::test::MemoryStream(std::vector<uint8_t>(data + 1, data + size));
  IQrnStream* stream = nullptr;
  switch (selector % 6) {
    case 0: {
      auto* s = new pdf::DAscii85Stream();
      if (s->SetSource(source) == kOk) stream = s; else s->Release();
      break;
    }
    case 1: {
      auto* s = new pdf::DLZWStream();
      s->SetEarlyChange(selector & 8);
      if (s->SetSource(source) == kOk) stream = s; else s->Release();
      break;
    }
    case 2: {
      auto* s = new pdf::DCCITTStream();
      uint32_t columns = 1u + ((selector >> 3) & 3) * 600;
      if (s->Init(source, (selector >> 5) % 3, selector & 8, selector & 16, columns, selector & 64 ? 40 : 0,
                  selector & 128, selector & 32, 0) == kOk) {
        stream = s;
      } else {
        s->Release();
      }
      break;
    }
    case 3: {
      auto* s = new pdf::DDCTStream();
      if (s->Init(source, (selector >> 3) % 3 - 1) == kOk) stream = s; else s->Release();
      break;
    }
    case 4: {
      auto* s = new pdf::DPredictorStream();
      if (s->Init(source, (selector >> 3) % 3, 1 + (selector >> 5), 8, 1 + (selector >> 3), 1) == kOk) {
        stream = s;
      } else {
        s->Release();
      }
      break;
    }
    default: {
      auto* s = new pdf::DEncryptionStream();
      if (s->Init(source, 1, data, size < 16 ? uint32_t(size) : 16) == kOk) stream = s; else s->Release();
      break;
    }
  }
  source->Release();
  if (stream != nullptr) {
    Drain(stream);
    stream->Release();
  }
  return 0;
}
