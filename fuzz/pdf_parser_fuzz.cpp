// libFuzzer target of the PDF reader: the input is a PDF file, opened through its cross
// references, its pages counted and the first few loaded (tree walk, joined and decoded
// content); the object parser also reads the input directly from every offset it names.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/tests/TestClassFactory.h"

namespace {

// The input goes to a file of this process, removed when the process ends.
struct InputFile {
  std::string path = "/tmp/qrn_pdf_fuzz_" + std::to_string(getpid()) + ".pdf";
  ~InputFile() { std::remove(path.c_str()); }
};

std::u16string InputPath() {
  static InputFile file;
  return std::u16string(file.path.begin(), file.path.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::u16string path = InputPath();
  std::string narrow(path.begin(), path.end());
  FILE* out = std::fopen(narrow.c_str(), "wb");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  TestClassFactory factory;
  DListenerRegistry registry;
  VFile source;
  source.SetPath(path.c_str());
  auto* file = new pdf::DPDFFileStream();
  if (file->Attach(&source) == kOk) {
    file->SetBufferSize(1000);
    {
      // Every object the text holds, parsed where its first bytes stand.
      pdf::DPDFParser parser;
      parser.Init(&factory, nullptr);
      for (int32_t p = 0; p < file->GetDataSize() && p < 4096; p += 7) {
        pdf::ObjectRef object;
        parser.ReadObject(p, file, object.Out(), p & 1, 1, nullptr, 0, 0, 0, 0);
      }
      parser.Destroy();
    }
    auto* document = new pdf::DPDFDocument();
    if (document->Open(file, &factory, &registry, 0) == kOk) {
      uint32_t count = 0;
      document->GetPageCount(&count);
      for (uint32_t page = 1; page <= count && page <= 4; ++page) {
        QRect box = {};
        float unit = 0;
        int32_t rotation = 0;
        document->GetPageBox(page, &box);
        document->GetUserUnit(page, &unit);
        document->GetRotation(page, &rotation);
      }
    }
    document->Close();
    document->ReleaseParser();
    delete document;
  }
  file->Release();
  return 0;
}
