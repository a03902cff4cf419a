// The package model's readers of outside input: the first byte chooses the XML helpers over
// the rest (tokens into element records and the element-path locator, every entity reference
// decoded, every tag formatted back) or the package store over the rest as its session archive
// (index read, every segment loaded and read, a few edits, closed and reopened).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "common/DXmlTokenizer.h"
#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "word/docx/DPZFile.h"
#include "word/docx/DXmlElementPath.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"

namespace {

// A read position over the borrowed input bytes. `at` never passes `size`, because ReadInput
// advances it by no more than what is left, so `size - at` cannot wrap.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// The end of input is kOk with a count of zero, not an error. With 10 bytes left and a max_count
// of 4, the calls give 4, 4, 2 and then 0.
QRESULT ReadInput(void* context, uint32_t max_count, uint8_t* buffer, uint32_t* count) {
  auto* input = static_cast<Input*>(context);
  size_t n = input->size - input->at < max_count ? input->size - input->at : max_count;
  std::memcpy(buffer, input->data + input->at, n);
  input->at += n;
  *count = static_cast<uint32_t>(n);
  return kOk;
}

void WalkXml(const uint8_t* data, size_t size) {
  Input input = {data, size, 0};
  DXmlTokenizer tokenizer;
  if (tokenizer.Start(ReadInput, &input) != kOk) return;
  word::DXmlElementPath path;
  // The first XML byte also sets this argument, in the range 0 to 63, and is still read as XML: a
  // leading '<' is 60 and gives 60. Empty input gives 0.
  if (path.Init(size > 0 ? data[0] % 64 : 0, 0, 0) != kOk) return;
  word::XmlElementRecord record;
  DXmlToken token;
  for (int tokens = 0; tokens < 100000 && tokenizer.NextToken(&token) == kOk; ++tokens) {
    path.OnToken(&token);
    if (token.kind == xmlKindText) {
      const auto* text = reinterpret_cast<const uint8_t*>(token.text);
      // Each byte is widened alone, so a two-byte UTF-8 character reaches the path as two
      // characters. Only '&' can take more than one byte, by the length the decoder returns.
      for (uint32_t i = 0; i < token.textLength;) {
        uint32_t length = 1;
        char16_t character = text[i];
        if (text[i] == '&') length = word::DecodeXmlEntity(text + i, token.textLength - i, &character);
        uint8_t encoded[word::kXmlCharBufferSize];
        // The last argument alternates with the offset, so both of its values are tried; the
        // encoded bytes are dropped.
        word::EncodeXmlChar(character, encoded, nullptr, (i & 1) != 0);
        path.OnCharacter(character, token.start + i, length);
        i += length;
      }
    } else if (token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag ||
               token.kind == xmlKindEndTag) {
      if (record.SetFromToken(&token) != kOk) continue;
      record.SetIntAttribute("w:val", 5, static_cast<int32_t>(token.start));
      record.GetIntAttribute("w:val");
      uint8_t* buffer = nullptr;
      uint32_t length = 0;
      record.AppendTo(&buffer, &length);
      // The second copy goes into the middle of the first: after a 20-byte tag, at offset 10. Both
      // calls may replace `buffer`, so it is freed only after them.
      record.InsertInto(length / 2, &buffer, &length);
      std::free(buffer);
    }
  }
  word::DXmlPathRecord result;
  path.GetPath(&result);
}

bool SetPath(VFile* file, const std::string& path) {
  std::u16string device;
  return host::ToDevicePath(path, &device) && file->SetPath(device.c_str()) == kOk;
}

// The process id in the names keeps fuzz processes running side by side off each other's files.
void OpenStore(const uint8_t* data, size_t size) {
  std::string base = "/tmp/word_docx_fuzz_" + std::to_string(getpid());
  std::string archive_path = base + ".zip";
  FILE* out = std::fopen(archive_path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  VFile archive, cache_a, cache_b;
  if (SetPath(&archive, archive_path) && SetPath(&cache_a, base + "A.qrn") &&
      SetPath(&cache_b, base + "B.qrn")) {
    // The cache files are removed only after both rounds, so the second Init meets whatever the
    // first round left in them.
    for (int round = 0; round < 2; ++round) {
      auto* store = new word::DPZFile;
      if (store->Init(archive, 512, &cache_a, &cache_b) == kOk) {
        uint8_t block[4096];
        uint32_t read = 0;
        uint32_t total = 0;
        // The 16 MiB cap bounds an archive that unpacks to far more than its own size, and keeps
        // total / 2 within int32_t for the seek.
        while (store->Read(sizeof block, block, &read) == kOk && read != 0 && total < (1u << 24)) {
          total += read;
        }
        if (store->Seek(static_cast<int32_t>(total / 2), 0) == kOk) {
          store->Insert(3, "abc");
          store->Delete(700);
          store->Write(600, block, nullptr);
        }
      }
      // Close and Release also run when Init failed, so each round gives up its store.
      store->Close();
      store->Release();
    }
  }
  std::remove(archive_path.c_str());
  std::remove((base + "A.qrn").c_str());
  std::remove((base + "B.qrn").c_str());
}

}  // namespace

// An odd first byte chooses the store, an even one the XML. A one-byte input passes on a size of
// zero.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    OpenStore(data + 1, size - 1);
  } else {
    WalkXml(data + 1, size - 1);
  }
  return 0;
}
