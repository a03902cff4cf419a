// Opening documents: header and end-marker search, the cross-reference chain, the page tree
// with its inherited attributes, joined content and CMap factory, content read through the
// document, and hostile files that must be refused or opened without a crash, a hang or
// unbounded memory.
#include <gtest/gtest.h>

#include "common/DGrowRecordArray.h"
#include "common/GeneralErrors.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DPDFContentParser.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/IPDFCMapFactory.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/PDFOperation.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using pdftest::BuildPdf;
using pdftest::OpenedDocument;
using pdftest::TempFile;

// Object 1 of the files built here. It expects the page tree root as object 2, so the order of the
// bodies passed to BuildPdf fixes the numbers that the references must use.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// The page is object 3 and the bodies in more are numbered from 4, which is why callers write 4 0
// R for the first of them.
std::string OnePage(const std::string& page_extra, const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {kCatalog, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R " + page_extra + " >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return BuildPdf(bodies, "");
}

// The length is taken from the data alone; the line end before endstream is not part of it. Tests
// that need a wrong /Length write the stream by hand instead.
std::string Content(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// The page's joined content as text.
std::string ContentOf(pdf::DPDFPage* page) {
  // The page must already be loaded. The buffer gets its full size first, and a page without
  // content returns an empty string without touching the stream.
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
  // The unit is in inches: 1/72 is the default user unit of PDF, and 2/72 is one twice as large.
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
  // Pages are numbered from 1, the table from 0. The getters load page n themselves, so the
  // current page that ContentOf reads at the end of the pass is that same page.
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
  // Page 3 is still current after the loop. The position serves as a mark: a real reload would set
  // it back, and a caller halfway through the content would lose its place whenever it asked for
  // the same page again.
  page->SetContentPosition(5);
  ASSERT_EQ(document->GetPageTree()->LoadPage(3), kOk);
  EXPECT_EQ(page->GetContentPosition(), 5u) << "loading the current page again does nothing";
  ASSERT_EQ(document->RewindContent(), kOk);
  EXPECT_EQ(page->GetContentPosition(), 0u);
  QRect box = {};
  // This failed load also drops the current page, so the pointer held in page is not used from
  // here on.
  EXPECT_EQ(document->GetPageBox(4, &box), generalErrNULLPointer) << "beyond the tree";
  EXPECT_EQ(document->GetPageTree()->GetPage(), nullptr) << "a failed load leaves no page";
}

TEST(DPDFDocumentTest, HeaderAfterOtherBytesShiftsEveryOffset) {
  std::string pdf = OnePage("/MediaBox [ 0 0 10 20 ]");
  // BuildPdf counts offsets from the header, so with bytes in front each offset in the file is too
  // small by lead. Reading the box proves that the table and the objects are found with the shift
  // added. 9999 is the largest lead that is accepted.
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
  // One byte more puts the header at offset 10000, outside the search.
  TempFile late("late.pdf", std::string(10000, 'x') + pdf);
  EXPECT_EQ(OpenedDocument(late.Path()).Result(), pdfErrNoHeader);
  TempFile small("small.pdf", "not a pdf");
  // A file of nine bytes ends before the search can finish, so the result is an end-of-file error
  // and not a missing header. The temporary document is destroyed at the end of the statement,
  // before the file it reads.
  EXPECT_EQ(OpenedDocument(small.Path()).Result(), vfileErrEOF);
}

TEST(DPDFDocumentTest, EndMarkerSearchRange) {
  std::string pdf = OnePage("");
  std::string trimmed = pdf.substr(0, pdf.size() - 1);  // ends in %%EOF, no line end
  TempFile exact("exact.pdf", trimmed);
  EXPECT_EQ(OpenedDocument(exact.Path()).Result(), kOk);
  // The marker is five bytes long, so with 1020 spaces after it it begins 1025 bytes before the
  // end of the file, the furthest place still searched. With 1021 spaces it begins at 1026 and is
  // missed.
  TempFile near("near.pdf", trimmed + std::string(1020, ' '));
  EXPECT_EQ(OpenedDocument(near.Path()).Result(), kOk);
  TempFile far("far.pdf", trimmed + std::string(1021, ' '));
  EXPECT_EQ(OpenedDocument(far.Path()).Result(), pdfErrNoHeader);
}

TEST(DPDFDocumentTest, StartXRefMayPointAtWhiteSpaceBeforeTheTable) {
  std::string pdf = OnePage("/Rotate 90");
  // The search runs from the back to find the last startxref, and 10 is the length of that word
  // with its line end. The number that follows is the offset of the table.
  size_t number_at = pdf.rfind("startxref\n") + 10;
  size_t xref = std::stoul(pdf.substr(number_at));
  ASSERT_EQ(pdf[xref - 1], '\n');
  // The number stands behind the table and all objects, so even if it loses a digit, as 1000 to
  // 999 would, no other offset changes.
  pdf.replace(number_at, std::to_string(xref).size(), std::to_string(xref - 1));
  TempFile file("white.pdf", pdf);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  pdf::ObjectRef listed_nowhere;
  // An object that no section lists is not an error at this level: the lookup succeeds and leaves
  // the reference empty. Callers have to check the reference as well as the result.
  ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(77, 0, listed_nowhere.Out(), 1), kOk);
  EXPECT_FALSE(listed_nowhere);
}

TEST(DPDFDocumentTest, ShortEntriesAndFreeEntriesOfNewerSections) {
  // 19-byte entries (one-byte line ends).
  std::string pdf = OnePage("/Rotate 180");
  std::string short_entries;
  // The first match is the table itself, because the word startxref, which ends in the same
  // letters, comes only after it.
  size_t xref = pdf.find("xref\n");
  short_entries = pdf.substr(0, xref);
  std::string table = pdf.substr(xref, pdf.find("trailer") - xref);
  std::string rest = pdf.substr(pdf.find("trailer"));
  // Dropping the space before a line end turns a 20-byte entry into one of 19. The objects lie
  // before the table and keep their offsets; only what follows the table moves, and startxref
  // names its unchanged start.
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
  // The section "3 1" covers a single object, number 3, and marks it free with f. The update is
  // appended directly to the base, so its table starts at base.size(), and /Prev leads back to the
  // old table.
  std::string update = "xref\n3 1\n0000000000 00001 f \ntrailer\n<< /Size 4 /Root 1 0 R /Prev " +
                       std::to_string(old_xref) + " >>\nstartxref\n" +
                       std::to_string(base.size()) + "\n%%EOF\n";
  TempFile updated("updated.pdf", base + update);
  OpenedDocument second(updated.Path());
  ASSERT_EQ(second.Result(), kOk);
  EXPECT_EQ(second.document->GetXRefManager()->GetSectionCount(), 2);
  ASSERT_EQ(second.document->GetRotation(1, &rotation), kOk);
  // Object 3 is the page. If the free entry hid the older one, the page would be missing and there
  // would be no rotation to read.
  EXPECT_EQ(rotation, 270);
}

TEST(DPDFDocumentTest, PrevLoopsEndTheChain) {
  std::string base = OnePage("");
  size_t xref = std::stoul(base.substr(base.rfind("startxref\n") + 10));
  // The trailer's /Prev names the table itself.
  std::string looped = base;
  // The trailer follows the table, so the longer text does not move the table and xref still
  // points at it. 11 is the length of the replaced "/Root 1 0 R".
  looped.replace(looped.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(xref));
  TempFile file("loop.pdf", looped);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  // The section is counted once: an offset already visited ends the chain without an error, and
  // the document stays usable.
  EXPECT_EQ(opened.document->GetXRefManager()->GetSectionCount(), 1);
}

TEST(DPDFDocumentTest, HostileFilesAreRefusedOrOpenedAsFarAsTheyGo) {
  // Where open is an error, load is only a filler and is not compared. In the case with /Length 1
  // the stream holds abc, so bc stands where endstream is expected; with a /Length of 99999 the
  // data would run past the end of the file. Both let the document open and fail only when the
  // page needs its content.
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
    // A refused document has no page to load, so the second check applies only to files that
    // opened.
    if (c.open != kOk) continue;
    EXPECT_EQ(opened.document->GetPageTree()->LoadPage(1), c.load);
  }
}

TEST(DPDFDocumentTest, FilterChainRefusalsComeWhenTheDataIsRead) {
  // The parameters must match the filters in number: two filters with a single dictionary and one
  // filter with an array of two both give generalErrIndexOutOfRange.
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
    // The page does not refer to the stream, object 4, so loading the page would not reach it. The
    // test fetches it by number below.
    TempFile file("filter.pdf", OnePage("", {Content(c.dictionary, "abc")}));
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    pdf::ObjectRef stream;
    ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(4, 0, stream.Out(), 1), kOk)
        << "the stream object is read without its data";
    ASSERT_EQ(stream.Type(), pdf::kTypeStream);
    std::string data;
    // Filters are looked at only here, when the data is decoded. A document with an unsupported
    // filter can therefore open and show its other objects.
    EXPECT_EQ(pdftest::ReadDecoded(stream.Get(), &data), c.result);
  }
}

TEST(DPDFDocumentTest, ContentArraysJoinAtASpace) {
  TempFile file("joined.pdf", OnePage("/Contents [ 4 0 R 5 0 R ] /MediaBox [ 0 0 1 1 ]",
                                      {Content("", "1 0 0 RG"), Content("", "Q")}));
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  ASSERT_EQ(opened.document->GetPageTree()->LoadPage(1), kOk);
  // A space follows each part, the last one included. Without it the end of one stream and the
  // start of the next would join into the single word RGQ.
  EXPECT_EQ(ContentOf(opened.document->GetPageTree()->GetPage()), "1 0 0 RG Q ");
  // The second item, 1 0 R, is the catalog, a dictionary and not a stream. One bad part refuses
  // the whole page, although the first part is good.
  TempFile bad("bad.pdf", OnePage("/Contents [ 4 0 R 1 0 R ]", {Content("", "q")}));
  OpenedDocument refused(bad.Path());
  ASSERT_EQ(refused.Result(), kOk);
  EXPECT_EQ(refused.document->GetPageTree()->LoadPage(1), pdfErrSyntax);
}

TEST(DPDFDocumentTest, PageTreesWithTypesAndWithoutBoxes) {
  // Both nodes spell the key /Types, and the tree is still walked. A page with neither key is
  // refused, as DamageIsReportedAsDamage shows.
  TempFile file("types.pdf",
                BuildPdf({kCatalog, "<< /Types /Pages /Kids [ 3 0 R ] /Count 1 >>",
                          "<< /Types /Page /Parent 2 0 R >>"}, ""));
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  // The starting values are marks that show whether the call writes to the rectangle. The result
  // is kOk even without a box, so callers must set a default beforehand.
  QRect box = {1, 2, 3, 4};
  ASSERT_EQ(opened.document->GetPageBox(1, &box), kOk);
  EXPECT_EQ(box.x, 1) << "no box leaves the rectangle as it was";
  EXPECT_EQ(box.height, 4);
}

// Counts the requests for the CMap factory; answers them with the given code, or with
// success and no object.
class CMapCountingFactory : public TestClassFactory {
 public:
  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    // Requests for other classes go to the base factory, so that opening gets as far as it would
    // without this one.
    if (class_code != pdf::kClassCMapFactory) {
      return TestClassFactory::CreateInstance(class_code, object);
    }
    // Counted before the answer is chosen, so refused requests count too.
    ++cmap_requests;
    // With no_object set and refusal left at kOk, this reports success with a null pointer, a case
    // that a check of the result alone would miss.
    if (refusal != kOk || no_object) {
      *object = nullptr;
      return refusal;
    }
    return TestClassFactory::CreateInstance(class_code, object);
  }
  int cmap_requests = 0;
  QRESULT refusal = kOk;
  bool no_object = false;
};

// The decoded text of a page's Tj strings, and its operator numbers, read through the
// document in slices of the given size.
struct PageRead {
  // The result of the last call to ReadContent; a failure ends the reading, so an earlier error is
  // not overwritten.
  QRESULT result = kOk;
  std::u16string text;
  std::vector<uint32_t> operators;
};

// Reading starts where the page's content position stands, not at the beginning. To read the
// current page a second time, the caller has to rewind it first.
PageRead ReadPage(pdf::DPDFDocument* document, uint32_t page, uint32_t slice) {
  PageRead read;
  DGrowRecordArray operations(16, 0);
  // Kept outside the loop because a slice may end between Tf and the text it applies to. With
  // slices of two, "BT /F1 12 Tf (AA) Tj ET" comes as BT and Tf, then Tj and ET, then the end
  // record. The font must therefore outlive the record that named it.
  pdf::DPDFFont* font = nullptr;
  auto decode = [&](const uint8_t* bytes, uint32_t length) {
    VString text;
    // Text shown before a Tf, or text that the font cannot decode, is left out without an error,
    // so a test notices it only as missing text.
    if (font == nullptr || font->DecodeText(&text, bytes, length) != kOk) return;
    if (text.GetWide() != nullptr) read.text.append(text.GetWide(), text.GetLength());
  };
  // Content bounds the calls: each one appends or ends.
  for (int calls = 0; calls < 100000; ++calls) {
    read.result = document->ReadContent(page, slice, &operations);
    bool ended = false;
    for (uint32_t i = 0; i < operations.Count(); ++i) {
      const uintptr_t* w = operations.Data()[i].words;
      read.operators.push_back(static_cast<uint32_t>(w[0]));
      // For Tf, word 2 is the font; for Tj, word 1 is the string and word 2 its length.
      if (w[0] == pdf::kOp_Tf) font = reinterpret_cast<pdf::DPDFFont*>(w[2]);
      if (w[0] == pdf::kOp_Tj) decode(reinterpret_cast<const uint8_t*>(w[1]), w[2]);
      if (w[0] == pdf::kOp_TJ) {
        auto* list = reinterpret_cast<pdf::TextArrayList*>(w[1]);
        for (uint32_t k = 0; k < list->count; ++k) decode(list->items[k].bytes, list->items[k].length);
      }
      ended = ended || w[0] == pdf::kOpEndOfContent;
    }
    // The strings and lists belong to the records, so this comes after their text has been copied.
    // The next pass counts from index 0 again and relies on the array being empty by then.
    pdf::DPDFContentParser::FreeOperations(&operations);
    if (ended || read.result != kOk) break;
  }
  return read;
}

TEST(DPDFDocumentTest, TheCMapFactoryIsAskedForOnceAndServesEveryPage) {
  // /F1 decodes only through its /ToUnicode, which the CMap factory parses: A reads as B.
  std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>";
  std::string page = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 " + font +
                     " >> >> /Contents 5 0 R >>";
  TempFile file("cmaps.pdf",
                BuildPdf({kCatalog, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>", page,
                          page, Content("", "BT /F1 12 Tf (AA) Tj ET"),
                          Content("", "begincmap 1 begincodespacerange <00> <FF> "
                                      "endcodespacerange 1 beginbfchar <41> <0042> endbfchar "
                                      "endcmap")},
                         ""));
  CMapCountingFactory factory;
  OpenedDocument opened(file.Path(), &factory);
  ASSERT_EQ(opened.Result(), kOk);
  // The request is made while the document opens, before a page is read; the same count after the
  // loop shows that loading fonts adds none.
  EXPECT_EQ(factory.cmap_requests, 1);
  // Going back to page 1 after page 2 loads it afresh, so it reads from the start without a
  // rewind. The code <41> is A and maps to U+0042, so AA comes out as BB each time.
  for (uint32_t n : {1u, 2u, 1u}) {
    SCOPED_TRACE(n);
    PageRead read = ReadPage(opened.document, n, 2);
    EXPECT_EQ(read.result, kOk);
    EXPECT_EQ(read.text, u"BB");
    EXPECT_EQ(read.operators, (std::vector<uint32_t>{pdf::kOp_BT, pdf::kOp_Tf, pdf::kOp_Tj,
                                                     pdf::kOp_ET, pdf::kOpEndOfContent}));
  }
  EXPECT_EQ(factory.cmap_requests, 1);
  // Without a CMap factory no document opens: the refusal is the result.
  CMapCountingFactory refusing;
  refusing.refusal = generalErrUnknownProc;
  OpenedDocument refused(file.Path(), &refusing);
  EXPECT_EQ(refused.Result(), generalErrUnknownProc);
  CMapCountingFactory empty;
  empty.no_object = true;
  OpenedDocument nothing(file.Path(), &empty);
  // Success without an object is turned into a memory error, so the document does not go on with a
  // null factory.
  EXPECT_EQ(nothing.Result(), generalErrMemoryError);
  DGrowRecordArray operations(4, 0);
  // The document object exists even though opening was refused, and it answers with an error
  // instead of reading.
  EXPECT_EQ(refused.document->ReadContent(1, 1, &operations), generalErrNotInitialized);
  EXPECT_EQ(opened.document->ReadContent(1, 1, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(operations.Count(), 0u);
}

TEST(DPDFDocumentTest, ACorpusPageReadsIntoOperationsAndTextThroughTheDocument) {
  // Type 0 fonts over Identity-H whose text comes through their /ToUnicode CMaps, opened as
  // the viewer opens files: a factory without predefined CMaps.
  std::filesystem::path path = pdftest::CorpusPath() / "bug2013793.pdf";
  // The corpus need not be present on the machine; without it the test is skipped and does not
  // fail.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus at " << pdftest::CorpusPath();
  OpenedDocument opened(path);
  ASSERT_EQ(opened.Result(), kOk);
  uint32_t count = 0;
  ASSERT_EQ(opened.document->GetPageCount(&count), kOk);
  ASSERT_EQ(count, 1u);
  PageRead read = ReadPage(opened.document, 1, 7);
  ASSERT_EQ(read.result, kOk);
  // ReadPage joins the decoded strings without separators, so a sentence is found even when the
  // page draws it in several pieces.
  EXPECT_NE(read.text.find(u"This is a great deal of nothing."), std::u16string::npos);
  EXPECT_NE(read.text.find(u"squashing bugs."), std::u16string::npos);
  ASSERT_FALSE(read.operators.empty());
  EXPECT_EQ(read.operators.back(), pdf::kOpEndOfContent);
  // Started over, the page gives the same operations, whatever the slices.
  ASSERT_EQ(opened.document->RewindContent(), kOk);
  // The first read used slices of seven and this one uses a hundred, so equal results show that no
  // record is lost or repeated where slices meet.
  PageRead again = ReadPage(opened.document, 1, 100);
  EXPECT_EQ(again.operators, read.operators);
  EXPECT_EQ(again.text, read.text);
}

}  // namespace

namespace {

// A root whose kids are the given node bodies (objects 3 on); more objects follow them.
std::string TreeOf(const std::vector<std::string>& nodes, const std::string& count) {
  std::string kids;
  for (size_t i = 0; i < nodes.size(); ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> bodies = {kCatalog,
                                     "<< /Type /Pages /Kids [ " + kids + "] /Count " + count + " >>"};
  bodies.insert(bodies.end(), nodes.begin(), nodes.end());
  return BuildPdf(bodies, "");
}

TEST(DPDFDocumentTest, WideTreesCountDepthNotNodes) {
  // 300 subtrees of one page each: objects 3..302 are the subtrees, 303..602 their pages.
  std::vector<std::string> nodes;
  for (int i = 0; i < 300; ++i) {
    // Subtree i is object 3 + i and holds the page object 303 + i. That page has /Rotate i, so
    // page n reports n - 1 and the rotation tells which page was found.
    nodes.push_back("<< /Type /Pages /Parent 2 0 R /Kids [ " + std::to_string(303 + i) +
                    " 0 R ] /Count 1 >>");
  }
  for (int i = 0; i < 300; ++i) {
    nodes.push_back("<< /Type /Page /Parent " + std::to_string(3 + i) + " 0 R /Rotate " +
                    std::to_string(i) + " >>");
  }
  std::vector<std::string> bodies = {kCatalog};
  std::string kids;
  for (int i = 0; i < 300; ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [ " + kids + "] /Count 300 >>");
  bodies.insert(bodies.end(), nodes.begin(), nodes.end());
  TempFile file("wide.pdf", BuildPdf(bodies, ""));
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  uint32_t count = 0;
  ASSERT_EQ(opened.document->GetPageCount(&count), kOk);
  EXPECT_EQ(count, 300u);
  // The numbers lie on both sides of 256, so a limit on the nodes visited, rather than on depth,
  // would show. The return to page 2 at the end checks that a search does not depend on the one
  // before it.
  for (uint32_t page : {1u, 255u, 256u, 257u, 300u, 2u}) {
    SCOPED_TRACE(page);
    // Page 1 has rotation 0, so starting at -1 keeps a value that was not written from passing.
    int32_t rotation = -1;
    ASSERT_EQ(opened.document->GetPageTree()->GetRotation(page, &rotation), kOk);
    EXPECT_EQ(rotation, static_cast<int32_t>(page - 1)) << "the page of that number";
  }
  EXPECT_EQ(opened.document->GetPageTree()->LoadPage(301), generalErrNULLPointer);
  // The walk guided by /Count alone reaches the last subtree too.
  pdf::ObjectRef root;
  ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(2, 0, root.Out(), 1), kOk);
  ASSERT_EQ(root.Type(), pdf::kTypeDictionary);
  pdf::DPDFPage walker;
  // This calls the search directly on the root dictionary, without the page tree object.
  ASSERT_EQ(walker.FindPage(static_cast<pdf::DDictionary*>(root.Get()), 300), kOk);
  // Page 300 belongs to the subtree with i = 299, so its object number is 303 + 299 = 602.
  EXPECT_EQ(walker.GetPageDictionary()->GetObjectNumber(), 602);
}

// The expected count is the smaller of /Count and the pages really present. Cut to 32 bits,
// 4294967296 would become 0 and 4294967297 would become 1; the second case has two pages so that
// such a cut would show.
TEST(DPDFDocumentTest, PageCountsAreBoundedByTheLeaves) {
  struct Case {
    const char* name;
    std::string pdf;
    uint32_t count;
  } cases[] = {
      {"absurd /Count", TreeOf({"<< /Type /Page /Parent 2 0 R >>"}, "9999999999"), 1},
      {"/Count of 2^32", TreeOf({"<< /Type /Page /Parent 2 0 R >>"}, "4294967296"), 1},
      {"/Count of 2^32 + 1",
       TreeOf({"<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"}, "4294967297"), 2},
      {"/Count of 2^33", TreeOf({"<< /Type /Page /Parent 2 0 R >>"}, "8589934592"), 1},
      {"/Count of 2^32 - 1", TreeOf({"<< /Type /Page /Parent 2 0 R >>"}, "4294967295"), 1},
      {"/Count beyond 64 bits", TreeOf({"<< /Type /Page /Parent 2 0 R >>"}, "36893488147419103232"), 1},
      {"/Count beyond the kids",
       TreeOf({"<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"}, "50"), 2},
      {"/Count below the kids",
       TreeOf({"<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R >>"}, "1"), 1},
      {"a subtree that claims a million pages",
       BuildPdf({kCatalog, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1000000 >>",
                 "<< /Type /Pages /Parent 2 0 R /Kids [ 4 0 R ] /Count 1000000 >>",
                 "<< /Type /Page /Parent 3 0 R >>"},
                ""),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file("count.pdf", c.pdf);
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    uint32_t count = 0;
    ASSERT_EQ(opened.document->GetPageCount(&count), kOk);
    EXPECT_EQ(count, c.count);
    // The count must agree with what loads: the last counted page opens and the next one does not.
    // With a /Count of 1 over two kids, page 2 is out of reach although its object exists.
    EXPECT_EQ(opened.document->GetPageTree()->LoadPage(count), kOk);
    EXPECT_EQ(opened.document->GetPageTree()->LoadPage(count + 1), generalErrNULLPointer);
  }
}

TEST(DPDFDocumentTest, DamageIsReportedAsDamage) {
  struct Case {
    const char* name;
    std::string pdf;
    // In the first case page 1 is intact and only the second kid, object 4, is absent from the
    // table, so the damage shows only when page 2 is asked for.
    uint32_t page;  // the damaged one
  } cases[] = {
      {"a kid that no section lists",
       BuildPdf({kCatalog, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>",
                 "<< /Type /Page /Parent 2 0 R >>"},
                ""),
       2},
      {"a page without /Type", TreeOf({"<< /Parent 2 0 R >>"}, "1"), 1},
      {"/Contents array naming a missing object", OnePage("/Contents [ 9 0 R ]"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file("damaged.pdf", c.pdf);
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    QRESULT result = opened.document->GetPageTree()->LoadPage(c.page);
    // The lookup of a missing object succeeds with an empty reference, so the page loader has to
    // turn that into an error itself. It must differ from generalErrNULLPointer, which the other
    // tests expect for a page number beyond the tree.
    EXPECT_EQ(result, pdfErrSyntax) << "damage, not a lack of memory";
  }
}

}  // namespace
