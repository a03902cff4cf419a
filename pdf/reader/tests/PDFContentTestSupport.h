// Test support for the content parser and page resources: one-page PDFs built from a content
// text, a resource dictionary and extra objects, opened with the predefined CMaps of the
// system, their content read through the document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/DGrowRecordArray.h"
#include "common/IListener.h"
#include "pdf/reader/DPDFContentParser.h"
#include "pdf/reader/DPDFPageResources.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace pdftest {

// "<< dict /Length n >> stream ... endstream" as an object body.
std::string StreamBody(const std::string& dictionary_entries, const std::string& data);

// Objects: 1 catalog, 2 page tree, 3 the page, 4 its content; extra objects are 5 on.
std::string OnePagePdf(const std::string& content, const std::string& resources,
                       const std::vector<std::string>& extra = {});

// Counts the alert messages broadcast on the alert channel.
class AlertCounter : public IListener {
 public:
  QRESULT Receive(uint32_t channel, IMessage* message) override;
  std::vector<uint32_t> codes;
};

// A document whose alerts are counted.
struct ContentFixture {
  std::unique_ptr<TempFile> file;
  AlertCounter alerts;
  std::unique_ptr<OpenedDocument> opened;

  explicit ContentFixture(const std::string& pdf);
  explicit ContentFixture(const std::filesystem::path& path);
  QRESULT OpenResult() const { return opened->Result(); }
  // Every operation of a page, up to the end record; the result of the first failing call.
  QRESULT ReadAll(uint32_t page, DGrowRecordArray* operations, uint32_t slice = 100);
  QRESULT ReadContent(uint32_t page, uint32_t n, DGrowRecordArray* operations);
  // The fonts and resources of the current page; null when no page is current.
  pdf::DPDFPageResources* Resources() const;

 private:
  void Start();
};

// The text of a page's text operations, decoded through their fonts, as UTF-8 with a
// space between strings.
QRESULT PageText(ContentFixture* fixture, uint32_t page, std::string* text);

std::string Utf16ToUtf8(const char16_t* text, uint32_t count);

}  // namespace pdftest
