// libFuzzer target of the XML tokenizer: the input is a part, handed over in blocks of a size
// its first byte picks; tokens are checked against the input's bounds, and every third start
// tag is skipped whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/DXmlTokenizer.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
  uint32_t block;
};

QRESULT Read(void* context, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
  auto* in = static_cast<Input*>(context);
  size_t n = in->size - in->position;
  if (n > max_count) n = max_count;
  if (n > in->block) n = in->block;
  std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  *count = static_cast<uint32_t>(n);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in{data + 1, size - 1, 0, static_cast<uint32_t>(data[0] % 64 + 1)};
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(Read, &in) != 0) return 0;
  DXmlToken token;
  uint32_t last_end = 0;
  int starts = 0;
  while (tokenizer.NextToken(&token) == 0) {
    if (token.end > in.size || token.start > token.end || token.start + 1 < last_end ||
        token.text[token.textLength] != 0) {
      std::abort();
    }
    for (uint32_t i = 0; i < token.attributeCount; ++i) {
      const DXmlAttribute& a = token.attributes[i];
      if (a.name[a.nameLength] != 0 || a.value[a.valueLength] != 0) std::abort();
    }
    last_end = token.end;
    if (token.kind == xmlKindStartTag && ++starts % 3 == 0) {
      uint32_t content = 0, end = 0;
      if (tokenizer.SkipElement(&content, &end) != 0) break;
      if (end > in.size || content > end) std::abort();
      last_end = end;
    }
  }
  return 0;
}
