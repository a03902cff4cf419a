// Test support for the content parser and page resources.
#include "pdf/reader/tests/PDFContentTestSupport.h"

#include <fstream>
#include <sstream>

#include "common/DAlertMessage.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFOperation.h"
#include "pdf/reader/tests/CMapFolderFactory.h"

namespace pdftest {

// Builds small PDFs as text, opens them or files on disk, and reads page content back as operation
// records or as UTF-8 text. A fixture opens its document first and then listens for alerts.
// Content arrives in slices: each call appends records to the caller's array, and the readers call
// again until the end record appears or no page is current. An error within a page is remembered
// while reading goes on, so a caller gets the first error together with all that could still be
// read.
std::string StreamBody(const std::string& dictionary_entries, const std::string& data) {
  return "<< " + dictionary_entries + " /Length " + std::to_string(data.size()) +
         " >>\nstream\n" + data + "\nendstream";
}

std::string OnePagePdf(const std::string& content, const std::string& resources,
                       const std::vector<std::string>& extra) {
  // The references in these bodies are fixed numbers, so their order must stay. The resources text
  // goes in as it is: a dictionary, or a reference such as "5 0 R" to the first extra object.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
          " /Contents 4 0 R >>",
      StreamBody("", content),
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return BuildPdf(bodies, "");
}

QRESULT AlertCounter::Receive(uint32_t, IMessage* message) {
  // Other kinds of message may arrive too; the type is checked before the cast, and they are
  // accepted without being recorded.
  if (message->GetType() == DAlertMessage::kKind) {
    codes.push_back(static_cast<DAlertMessage*>(message)->GetCode());
  }
  return kOk;
}

// Members are built in declaration order, so the file exists before the document opens it. They
// are destroyed in reverse: the document and its registry go before the listener and the file.
ContentFixture::ContentFixture(const std::string& pdf)
    : file(std::make_unique<TempFile>("page.pdf", pdf)),
      opened(std::make_unique<OpenedDocument>(file->Path(), 0, SystemCMapFolder())) {
  Start();
}

ContentFixture::ContentFixture(const std::filesystem::path& path)
    : opened(std::make_unique<OpenedDocument>(path, 0, SystemCMapFolder())) {
  Start();
}

void ContentFixture::Start() {
  // The registry is given the address of a member, so the fixture must not move while the document
  // is open. Alerts sent before this point are not counted.
  opened->registry.Add(pdf::DPDFPageResources::kAlertChannel, &alerts);
}

QRESULT ContentFixture::ReadContent(uint32_t page, uint32_t n, DGrowRecordArray* operations) {
  if (opened->document == nullptr) return opened->Result();
  return opened->document->ReadContent(page, n, operations);
}

// The readers below use a null answer after a failed call as the sign that the page itself did not
// load, and stop.
pdf::DPDFPageResources* ContentFixture::Resources() const {
  pdf::DPDFPageTree* tree = opened->document != nullptr ? opened->document->GetPageTree() : nullptr;
  pdf::DPDFPage* page = tree != nullptr ? tree->GetPage() : nullptr;
  return page != nullptr ? page->GetPageResources() : nullptr;
}

// The records pile up in the caller's array, which the caller releases with FreeOperations.
QRESULT ContentFixture::ReadAll(uint32_t page, DGrowRecordArray* operations, uint32_t slice) {
  QRESULT first_error = kOk;
  // Every call either appends or moves on, so the number of calls is bounded by the content.
  for (uint32_t calls = 0; calls < 1000000; ++calls) {
    // The count tells whether this call appended anything, so an end record already in the array
    // is not taken for this page's end.
    uint32_t before = operations->Count();
    QRESULT result = ReadContent(page, slice, operations);
    if (result != kOk) {
      if (first_error == kOk) first_error = result;
      // Page-level failures do not move on.
      if (Resources() == nullptr) return first_error;
    }
    if (operations->Count() > before &&
        operations->Data()[operations->Count() - 1].words[0] == pdf::kOpEndOfContent) {
      return first_error;
    }
  }
  return first_error;
}

std::string Utf16ToUtf8(const char16_t* text, uint32_t count) {
  std::string out;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // written below as F0 9F 98 80. The extra step of i passes over the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {
// Text that has no font yet or fails to decode adds nothing, and the failure does not reach
// PageText's result.
void AppendDecoded(pdf::DPDFFont* font, const uint8_t* bytes, uint32_t length, std::string* text) {
  if (font == nullptr || bytes == nullptr) return;
  VString decoded;
  if (font->DecodeText(&decoded, bytes, length) != kOk || decoded.GetWide() == nullptr) return;
  *text += Utf16ToUtf8(decoded.GetWide(), decoded.GetLength());
}
}  // namespace

QRESULT PageText(ContentFixture* fixture, uint32_t page, std::string* text) {
  DGrowRecordArray operations(100, 0);
  QRESULT result = kOk;
  // Kept outside the loop because a Tf in one slice also governs strings in later ones.
  pdf::DPDFFont* font = nullptr;
  for (uint32_t calls = 0; calls < 1000000; ++calls) {
    QRESULT call = fixture->ReadContent(page, 100, &operations);
    if (call != kOk && result == kOk) result = call;
    if (call != kOk && fixture->Resources() == nullptr) break;
    bool ended = false;
    for (uint32_t i = 0; i < operations.Count(); ++i) {
      const auto& w = operations.Data()[i].words;
      switch (w[0]) {
        case pdf::kOp_Tf: font = reinterpret_cast<pdf::DPDFFont*>(w[2]); break;
        case pdf::kOp_Tj:
        case pdf::kOp_Quote:
        case pdf::kOp_DoubleQuote:
          // The two quote operators move to the next line before they show their string.
          if (w[0] != pdf::kOp_Tj) *text += '\n';
          AppendDecoded(font, reinterpret_cast<const uint8_t*>(w[1]), static_cast<uint32_t>(w[2]),
                        text);
          break;
        case pdf::kOp_TJ: {
          auto* list = reinterpret_cast<pdf::TextArrayList*>(w[1]);
          for (uint32_t k = 0; list != nullptr && k < list->count; ++k) {
            const auto& element = list->items[k];
            // Numbers in a TJ array are subtracted from the position in thousandths of a text
            // unit, so a negative one widens the gap. Here -250 counts as a space between words,
            // while -100 passes as kerning.
            if (element.kind == pdf::TextArrayElement::kString) {
              AppendDecoded(font, element.bytes, element.length, text);
            } else if (element.value < -180) {
              *text += ' ';
            }
          }
          break;
        }
        // Positions are not looked at: a move along the same line also gives a newline.
        case pdf::kOp_Td:
        case pdf::kOp_TD:
        case pdf::kOp_TStar:
        case pdf::kOp_Tm:
        case pdf::kOp_ET:
        case pdf::kOp_BT: *text += '\n'; break;
        // The break leaves only the switch, so a flag carries the end out to the outer loop.
        case pdf::kOpEndOfContent: ended = true; break;
        default: break;
      }
    }
    // Must follow the decoding above, which reads the strings through the records' pointers. The
    // scan starts at 0 for each slice, so records left in the array would have their text added
    // twice.
    pdf::DPDFContentParser::FreeOperations(&operations);
    if (ended) break;
  }
  return result;
}

}  // namespace pdftest
