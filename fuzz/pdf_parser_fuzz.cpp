// libFuzzer target of the PDF reader: the input is a PDF file, opened through its cross
// references, its pages counted and the first few loaded (tree walk, joined and decoded
// content); the object parser also reads the objects of the input's first bytes one by one.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/tests/TestClassFactory.h"
#include "pdf/reader/tests/UnnamedFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const pdftest::UnnamedFile input;
  if (!input.Write(data, size)) return 0;
  const std::u16string& path = input.Path();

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
      // Every 7th offset of the first 4096 bytes, stepping past each object that was read so
      // that a long token is read once, not at every offset inside it.
      for (int32_t p = 0; p < file->GetDataSize() && p < 4096;) {
        pdf::ObjectRef object;
        int32_t end = -1;
        if (parser.ReadObject(p, file, object.Out(), p & 1, 1, nullptr, 0, 0, 0, 0) == kOk &&
            object) {
          object->GetEndOffset(&end);
        }
        p = end >= p ? end + 1 : p + 7;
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
