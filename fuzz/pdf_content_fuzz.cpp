// libFuzzer target of the content-stream parser: the input is a page's content, wrapped in a
// one-page PDF whose resources hold simple and Type 0 fonts, an image, an indexed colour
// space and a form; the same bytes are also the fonts' embedded CMaps.  Every operation is
// read in slices, its strings decoded through the current font.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/DGrowRecordArray.h"
#include "common/DListenerRegistry.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "pdf/reader/DPDFContentParser.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "pdf/reader/tests/TestClassFactory.h"
#include "pdf/reader/tests/UnnamedFile.h"

namespace {

// The length counts the data alone, not the line break put before endstream: "0 g" gives /Length
// 3. It is taken from the string's size, so zero bytes in the input count too.
std::string Stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// The references inside the bodies go by position, the catalog being object 1, so a body added in
// the middle would shift them. The content stands twice: as object 4, the page's content, and as
// object 5, which the fonts name as /ToUnicode or /Encoding.
std::string WrapContent(const std::string& content) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
      "<< /Font << /F1 << /Subtype /Type1 /BaseFont /ABCDEF+Times-Bold /FirstChar 32 "
      "/LastChar 40 /Widths [250 300 350 400 450 500 550 600 650] /Encoding << /Differences "
      "[33 /fi /bullet /ffl /nosuch] >> >> /F2 << /Subtype /Type0 /BaseFont /Arial "
      "/Encoding /Identity-H /ToUnicode 5 0 R /DescendantFonts [<< /Subtype /CIDFontType2 "
      "/W [1 [500 600] 10 20 1000] >>] >> /F3 << /Subtype /Type0 /BaseFont /X /Encoding 5 0 R "
      "/DescendantFonts [<< /Subtype /CIDFontType0 >>] >> /F4 << /Subtype /TrueType "
      "/Encoding /MacRomanEncoding /ToUnicode 5 0 R >> /T3 << /Subtype /Type3 >> >> "
      "/XObject << /I1 6 0 R /X1 7 0 R >> /ColorSpace << /P1 [/Indexed /DeviceRGB 1 "
      "<FF000000FF00>] /C1 [/CalRGB << >>] >> >> >>",
      Stream("", content),
      Stream("", content),
      Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 "
             "/ColorSpace /DeviceGray",
             "\x01\x02\x03\x04"),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g"),
  };
  return pdftest::BuildPdf(bodies, "");
}

// A null font or string is passed over here, so the callers hand on whatever an operation held.
// The width is asked only when some text came out, as there is no first character otherwise.
void Decode(pdf::DPDFFont* font, const uint8_t* bytes, uint32_t length) {
  if (font == nullptr || bytes == nullptr) return;
  VString text;
  font->DecodeText(&text, bytes, length);
  int32_t width = 0;
  if (text.GetLength() > 0) font->GetCharWidth(text.GetCharAt(0), 12.0f, &width);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input goes into the PDF twice, so the file written can be a little over double this limit.
  if (size > (1u << 16)) return 0;
  static const pdftest::UnnamedFile input;
  std::string pdf = WrapContent(std::string(reinterpret_cast<const char*>(data), size));
  if (!input.Write(pdf.data(), pdf.size())) return 0;

  // Without a CMap folder: no predefined CMaps, as in the viewer.
  TestClassFactory factory;
  DListenerRegistry registry;
  VFile source;
  source.SetPath(input.Path().c_str());
  auto* file = new pdf::DPDFFileStream();
  if (file->Attach(&source) == kOk) {
    file->SetBufferSize(1000);
    auto* document = new pdf::DPDFDocument();
    if (document->Open(file, &factory, &registry, 0) == kOk) {
      DGrowRecordArray operations(16, 0);
      // Kept outside the loop, since a font set in one slice also serves strings in later ones.
      pdf::DPDFFont* font = nullptr;
      bool ended = false;
      // Every call appends or moves past what it could not read, so the calls end.
      for (int calls = 0; calls < 100000 && !ended; ++calls) {
        QRESULT result = document->ReadContent(1, 7, &operations);
        // A failed read alone does not end the loop: while the page tree still has a page, what
        // the slice holds is decoded and the next call goes on.
        if (result != kOk && document->GetPageTree()->GetPage() == nullptr) break;
        for (uint32_t i = 0; i < operations.Count(); ++i) {
          const auto& w = operations.Data()[i].words;
          if (w[0] == pdf::kOp_Tf) font = reinterpret_cast<pdf::DPDFFont*>(w[2]);
          // For these three operators the second word points to the string's bytes and the third
          // is their length.
          if (w[0] == pdf::kOp_Tj || w[0] == pdf::kOp_Quote || w[0] == pdf::kOp_DoubleQuote) {
            Decode(font, reinterpret_cast<const uint8_t*>(w[1]), static_cast<uint32_t>(w[2]));
          }
          if (w[0] == pdf::kOp_TJ) {
            auto* list = reinterpret_cast<pdf::TextArrayList*>(w[1]);
            for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
              Decode(font, list->items[k].bytes, list->items[k].length);
            }
          }
          // The end arrives as an operation of its own, so this slice is still worked through and
          // freed before the loop stops.
          if (w[0] == pdf::kOpEndOfContent) ended = true;
        }
        // This comes after the decoding, which reads strings and lists through pointers held in
        // the operations.
        pdf::DPDFContentParser::FreeOperations(&operations);
      }
    }
    // Reached after a failed Open as well. The document goes before the file stream it was opened
    // on.
    document->Close();
    document->ReleaseParser();
    delete document;
  }
  file->Release();
  return 0;
}
