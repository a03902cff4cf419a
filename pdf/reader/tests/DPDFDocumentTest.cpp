// Opening documents: header and end-marker search, the cross-reference chain, the page tree
// with its inherited attributes and joined content, and hostile files that must be refused
// or opened without a crash, a hang or unbounded memory.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using pdftest::BuildPdf;
using pdftest::OpenedDocument;
using pdftest::TempFile;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

std::string OnePage(const std::string& page_extra, const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {kCatalog, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R " + page_extra + " >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return BuildPdf(bodies, "");
}

std::string Content(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// The page's joined content as text.
std::string ContentOf(pdf::DPDFPage* page) {
  std::string text(page->GetContentSize(), '\0');
  uint32_t got = 0;
  if (!text.empty()) page->GetContentStream()->ReadAt(0, text.size(), text.data(), &got);
  return text;
}

TEST(DPDFDocumentTest, PagesOfTheBaseFixture) {
  OpenedDocument opened(pdftest::DataPath("base.pdf"));
  ASSERT_EQ(opened.Result(), kOk);
  auto* document = opened.document;
  uint32_t count = 0;
  ASSERT_EQ(document->GetPageCount(&count), kOk);
  EXPECT_EQ(count, 3u);
  struct Expected {
    QRect box;
    int32_t rotation;
    float unit;
    std::string content;
  } pages[] = {
      {{0, 0, 612, 792}, 90, 1 / 72.0f, "BT /F1 12 Tf 72 720 Td (Hello) Tj ET "},
      {{10, 20, 290, 380}, 0, 2 / 72.0f, "0 0 m 10 10 l S "},
      {{0, 0, 612, 792}, -90, 1 / 72.0f, "q 1 0 0 1 0 0 cm 0.5 g 0 0 100 100 re f Q     "},
  };
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const Expected& e = pages[n - 1];
    QRect box = {};
    int32_t rotation = 0;
    float unit = 0;
    ASSERT_EQ(document->GetPageBox(n, &box), kOk);
    EXPECT_EQ(box.x, e.box.x);
    EXPECT_EQ(box.y, e.box.y);
    EXPECT_EQ(box.width, e.box.width);
    EXPECT_EQ(box.height, e.box.height);
    ASSERT_EQ(document->GetRotation(n, &rotation), kOk);
    EXPECT_EQ(rotation, e.rotation);
    ASSERT_EQ(document->GetUserUnit(n, &unit), kOk);
    EXPECT_FLOAT_EQ(unit, e.unit);
    EXPECT_EQ(ContentOf(document->GetPageTree()->GetPage()), e.content);
  }
  pdf::DPDFPage* page = document->GetPageTree()->GetPage();
  page->SetContentPosition(5);
  ASSERT_EQ(document->GetPageTree()->LoadPage(3), kOk);
  EXPECT_EQ(page->GetContentPosition(), 5u) << "loading the current page again does nothing";
  ASSERT_EQ(document->RewindContent(), kOk);
  EXPECT_EQ(page->GetContentPosition(), 0u);
  QRect box = {};
  EXPECT_EQ(document->GetPageBox(4, &box), generalErrNULLPointer) << "beyond the tree";
  EXPECT_EQ(document->GetPageTree()->GetPage(), nullptr) << "a failed load leaves no page";
}

TEST(DPDFDocumentTest, HeaderAfterOtherBytesShiftsEveryOffset) {
  std::string pdf = OnePage("/MediaBox [ 0 0 10 20 ]");
  for (size_t lead : {size_t{3}, size_t{9999 - 0}}) {
    SCOPED_TRACE(lead);
    TempFile file("lead.pdf", std::string(lead, 'x') + pdf);
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    int32_t header = 0;
    ASSERT_EQ(opened.file->FindHeader(&header), kOk);
    EXPECT_EQ(header, static_cast<int32_t>(lead));
    QRect box = {};
    ASSERT_EQ(opened.document->GetPageBox(1, &box), kOk);
    EXPECT_EQ(box.height, 20);
  }
  TempFile late("late.pdf", std::string(10000, 'x') + pdf);
  EXPECT_EQ(OpenedDocument(late.Path()).Result(), pdfErrNoHeader);
  TempFile small("small.pdf", "not a pdf");
  EXPECT_EQ(OpenedDocument(small.Path()).Result(), vfileErrEOF);
}

TEST(DPDFDocumentTest, EndMarkerSearchRange) {
  std::string pdf = OnePage("");
  std::string trimmed = pdf.substr(0, pdf.size() - 1);  // ends in %%EOF, no line end
  TempFile exact("exact.pdf", trimmed);
  EXPECT_EQ(OpenedDocument(exact.Path()).Result(), kOk);
  TempFile near("near.pdf", trimmed + std::string(1020, ' '));
  EXPECT_EQ(OpenedDocument(near.Path()).Result(), kOk);
  TempFile far("far.pdf", trimmed + std::string(1021, ' '));
  EXPECT_EQ(OpenedDocument(far.Path()).Result(), pdfErrNoHeader);
}

TEST(DPDFDocumentTest, StartXRefMayPointAtWhiteSpaceBeforeTheTable) {
  std::string pdf = OnePage("/Rotate 90");
  size_t number_at = pdf.rfind("startxref\n") + 10;
  size_t xref = std::stoul(pdf.substr(number_at));
  ASSERT_EQ(pdf[xref - 1], '\n');
  pdf.replace(number_at, std::to_string(xref).size(), std::to_string(xref - 1));
  TempFile file("white.pdf", pdf);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  pdf::ObjectRef listed_nowhere;
  ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(77, 0, listed_nowhere.Out(), 1), kOk);
  EXPECT_FALSE(listed_nowhere);
}

TEST(DPDFDocumentTest, ShortEntriesAndFreeEntriesOfNewerSections) {
  // 19-byte entries (one-byte line ends).
  std::string pdf = OnePage("/Rotate 180");
  std::string short_entries;
  size_t xref = pdf.find("xref\n");
  short_entries = pdf.substr(0, xref);
  std::string table = pdf.substr(xref, pdf.find("trailer") - xref);
  std::string rest = pdf.substr(pdf.find("trailer"));
  for (size_t at = 0; (at = table.find(" \n", at)) != std::string::npos;) table.erase(at, 1);
  rest.replace(rest.find("startxref\n") + 10, std::string::npos, std::to_string(xref) + "\n%%EOF\n");
  TempFile nineteen("nineteen.pdf", short_entries + table + rest);
  OpenedDocument opened(nineteen.Path());
  ASSERT_EQ(opened.Result(), kOk);
  int32_t rotation = 0;
  ASSERT_EQ(opened.document->GetRotation(1, &rotation), kOk);
  EXPECT_EQ(rotation, 180);

  // An update whose table lists object 3 as free: the older table's entry is used.
  std::string base = OnePage("/Rotate 270");
  size_t old_xref = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  std::string update = "xref\n3 1\n0000000000 00001 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " +
                       std::to_string(old_xref) + " >>\nstartxref\n" +
                       std::to_string(base.size()) + "\n%%EOF\n";
  TempFile updated("updated.pdf", base + update);
  OpenedDocument second(updated.Path());
  ASSERT_EQ(second.Result(), kOk);
  EXPECT_EQ(second.document->GetXRefManager()->GetSectionCount(), 2);
  ASSERT_EQ(second.document->GetRotation(1, &rotation), kOk);
  EXPECT_EQ(rotation, 270);
}

TEST(DPDFDocumentTest, PrevLoopsEndTheChain) {
  std::string base = OnePage("");
  size_t xref = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  // The trailer's /Prev names the table itself.
  std::string looped = base;
  looped.replace(looped.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(xref));
  TempFile file("loop.pdf", looped);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  EXPECT_EQ(opened.document->GetXRefManager()->GetSectionCount(), 1);
}

TEST(DPDFDocumentTest, HostileFilesAreRefusedOrOpenedAsFarAsTheyGo) {
  struct Case {
    const char* name;
    std::string pdf;
    QRESULT open;       // of Open
    QRESULT load;       // of loading page 1 when Open succeeds
  } cases[] = {
      {"kids cycle",
       BuildPdf({kCatalog, "<< /Type /Pages /Kids [ 2 0 R ] /Count 5 >>"}, ""), kOk,
       pdfErrSyntax},
      {"parent cycle",
       BuildPdf({kCatalog, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                 "<< /Type /Page /Parent 3 0 R >>"}, ""),
       kOk, kOk},
      {"length beyond the file", OnePage("/Contents 4 0 R", {"<< /Length 99999 >>\nstream\nabc\nendstream"}),
       kOk, pdfErrSyntax},
      {"length too short", OnePage("/Contents 4 0 R", {"<< /Length 1 >>\nstream\nabc\nendstream"}),
       kOk, pdfErrSyntax},
      {"length by a reference to a later object",
       OnePage("/Contents 4 0 R", {"<< /Length 5 0 R >>\nstream\nabc\nendstream", "3"}), kOk, kOk},
      {"no length", OnePage("/Contents 4 0 R", {"<< >>\nstream\nabc\nendstream"}), kOk,
       pdfErrNoLength},
      {"reference to itself", OnePage("/Contents 4 0 R", {"4 0 R"}), kOk, pdfErrSyntax},
      {"nested a thousand deep",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R /Deep " + std::string(1000, '[') +
                     std::string(1000, ']') + " >>",
                 "<< /Type /Pages /Kids [ ] /Count 0 >>"}, ""),
       pdfErrSyntax, kOk},
      {"external stream data", OnePage("/Contents 4 0 R", {"<< /Length 3 /F (x) >>\nstream\nabc\nendstream"}),
       kOk, pdfErrExternalStream},
      {"encrypted without /O and /U", BuildPdf({kCatalog, "<< /Type /Pages /Kids [ ] /Count 0 >>",
                                                  "<< /Filter /Standard /V 1 /R 2 >>"}, "/Encrypt 3 0 R"),
       pdfErrSyntax, kOk},
      {"encrypted with AES", BuildPdf({kCatalog, "<< /Type /Pages /Kids [ ] /Count 0 >>",
                                       "<< /Filter /Standard /V 4 /R 4 /CF << /StdCF << /CFM /AESV2 >> >> >>"},
                                      "/Encrypt 3 0 R"),
       pdfErrEncryption, kOk},
      {"no cross references", "%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n", pdfErrSyntax, kOk},
      {"startxref at garbage", "%PDF-1.4\ngarbage\nstartxref\n9\n%%EOF\n", pdfErrNoHeader, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file("hostile.pdf", c.pdf);
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), c.open) << std::hex << opened.Result();
    if (c.open != kOk) continue;
    EXPECT_EQ(opened.document->GetPageTree()->LoadPage(1), c.load);
  }
}

TEST(DPDFDocumentTest, FilterChainRefusalsComeWhenTheDataIsRead) {
  struct Case {
    const char* dictionary;
    QRESULT result;
  } cases[] = {
      {"/Filter /ASCIIHexDecode", pdfErrNoDecoder},
      {"/Filter /RunLengthDecode", pdfErrNoDecoder},
      {"/Filter /Unknown", pdfErrNoDecoder},
      {"/Filter [ /Fl /Fl ] /DecodeParms << /Predictor 12 >>", generalErrIndexOutOfRange},
      {"/Filter /FlateDecode /DecodeParms [ null null ]", generalErrIndexOutOfRange},
      {"/Filter 5", pdfErrSyntax},
      {"/Filter /FlateDecode /DecodeParms 5", pdfErrSyntax},
      {"/Filter /FlateDecode", 0x07371B03},  // the data is not deflated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dictionary);
    TempFile file("filter.pdf", OnePage("", {Content(c.dictionary, "abc")}));
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    pdf::ObjectRef stream;
    ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(4, 0, stream.Out(), 1), kOk)
        << "the stream object is read without its data";
    ASSERT_EQ(stream.Type(), pdf::kTypeStream);
    std::string data;
    EXPECT_EQ(pdftest::ReadDecoded(stream.Get(), &data), c.result);
  }
}

TEST(DPDFDocumentTest, ContentArraysJoinAtASpace) {
  TempFile file("joined.pdf", OnePage("/Contents [ 4 0 R 5 0 R ] /MediaBox [ 0 0 1 1 ]",
                                      {Content("", "1 0 0 RG"), Content("", "Q")}));
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  ASSERT_EQ(opened.document->GetPageTree()->LoadPage(1), kOk);
  EXPECT_EQ(ContentOf(opened.document->GetPageTree()->GetPage()), "1 0 0 RG Q ");
  TempFile bad("bad.pdf", OnePage("/Contents [ 4 0 R 1 0 R ]", {Content("", "q")}));
  OpenedDocument refused(bad.Path());
  ASSERT_EQ(refused.Result(), kOk);
  EXPECT_EQ(refused.document->GetPageTree()->LoadPage(1), pdfErrSyntax);
}

TEST(DPDFDocumentTest, PageTreesWithTypesAndWithoutBoxes) {
  TempFile file("types.pdf",
                BuildPdf({kCatalog, "<< /Types /Pages /Kids [ 3 0 R ] /Count 1 >>",
                          "<< /Types /Page /Parent 2 0 R >>"}, ""));
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  QRect box = {1, 2, 3, 4};
  ASSERT_EQ(opened.document->GetPageBox(1, &box), kOk);
  EXPECT_EQ(box.x, 1) << "no box leaves the rectangle as it was";
  EXPECT_EQ(box.height, 4);
}

}  // namespace
