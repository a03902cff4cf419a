// Cross-reference streams built by hand: /Index subsections, field widths, entry types and
// objects in object streams; PNG predictor rows the reader refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFTestSupport.h"

namespace {

using pdftest::OpenedDocument;
using pdftest::TempFile;

// One row of the cross-reference stream before packing. The type gives the other two their
// meaning: 0 is a free entry, 1 holds a file offset and a generation, 2 holds the number of an
// object stream and an index in it.
struct Entry {
  uint32_t type;
  uint32_t second;
  uint32_t third;
};

// Writes the low bytes of the value, most significant first: Big(0x0102, 2) gives 01 02. A width
// of 0 gives an empty string, which is how a field is left out of the entries. The width may be at
// most 4, since a larger one would shift a 32-bit value by 32 bits or more.
std::string Big(uint32_t value, uint32_t width) {
  std::string out;
  for (uint32_t i = width; i > 0; --i) out += static_cast<char>((value >> (8 * (i - 1))) & 0xFF);
  return out;
}

// Objects 1.. as given; an object stream may be among them; then the cross-reference stream
// with the entries the callback makes from the object offsets.
std::string BuildXRefStreamPdf(
    const std::vector<std::string>& bodies, const std::string& index,
    const std::vector<uint32_t>& widths,
    const std::function<std::vector<Entry>(const std::vector<size_t>&)>& entries) {
  std::string pdf = "%PDF-1.5\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number. The
    // header is 9 bytes, so object 1 starts at offset 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  std::string data;
  // The callback can run only now, when the bodies are in place and their offsets known. Offset i
  // belongs to object i + 1.
  for (const Entry& e : entries(offsets)) {
    data += Big(e.type, widths[0]) + Big(e.second, widths[1]) + Big(e.third, widths[2]);
  }
  // This is both the place of the cross-reference object and the value for startxref, so it has to
  // be taken before that object is appended.
  size_t xref = pdf.size();
  std::string w = "[";
  for (uint32_t width : widths) w += " " + std::to_string(width);
  // The stream takes the number after the last body: with three bodies it is object 4 and /Size is
  // 5. With an empty index the entries stand for the objects from 0 upwards.
  pdf += std::to_string(bodies.size() + 1) + " 0 obj\n<< /Type /XRef /Size " +
         std::to_string(bodies.size() + 2) + " " + index + " /W " + w + " ] /Root 1 0 R /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Object 3 is a literal string so that a lookup that lands on it can be told from the two
// dictionaries by type alone.
const std::vector<std::string> kBodies = {
    "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [ ] /Count 0 >>", "(three)"};

TEST(DCrossReferenceStreamTest, IndexSubsectionsPlaceTheEntries) {
  // Objects 0-4 and 20-22: object 21 is entry 6.
  std::string pdf = BuildXRefStreamPdf(kBodies, "/Index [ 0 5 20 3 ]", {1, 4, 1},
                                       [](const std::vector<size_t>& at) {
    // The first five entries are objects 0 to 4 and the next three are 20 to 22. Object 3 is
    // listed as free although its body is in the file; that body's offset is given to object 21
    // instead.
    std::vector<Entry> e = {{0, 0, 255}, {1, uint32_t(at[0]), 0}, {1, uint32_t(at[1]), 0},
                            {0, 0, 0},   {0, 0, 0},              {0, 0, 0},
                            {1, uint32_t(at[2]), 0}, {0, 0, 0}};
    return e;
  });
  TempFile file("index.pdf", pdf);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  auto* xref = opened.document->GetXRefManager();
  pdf::ObjectRef object;
  ASSERT_EQ(xref->LookUpObject(21, 0, object.Out(), 0), kOk);
  EXPECT_EQ(object.Type(), pdf::kTypeLiteralString);
  // A free entry is not an error: the lookup succeeds and leaves the reference empty, although it
  // held the string of object 21 before.
  ASSERT_EQ(xref->LookUpObject(3, 0, object.Out(), 0), kOk);
  EXPECT_FALSE(object) << "entry 3 is free";
  ASSERT_EQ(xref->LookUpObject(2, 1, object.Out(), 0), kOk);
  EXPECT_FALSE(object) << "another generation";
}

TEST(DCrossReferenceStreamTest, WidthsDecideTheEntryType) {
  // /W [ 0 2 1 ]: no type field, so every entry is of type 1, in use at its offset.
  std::string pdf = BuildXRefStreamPdf(kBodies, "", {0, 2, 1}, [](const std::vector<size_t>& at) {
    // The type 0 written here does not reach the file, because a width of 0 packs it to nothing.
    // An entry takes 3 bytes, and two bytes are enough for the offsets of so small a file.
    return std::vector<Entry>{{0, 0, 0}, {0, uint32_t(at[0]), 0}, {0, uint32_t(at[1]), 0},
                              {0, uint32_t(at[2]), 0}, {0, 0, 0}};
  });
  TempFile file("widths.pdf", pdf);
  {
    OpenedDocument opened(file.Path());
    ASSERT_EQ(opened.Result(), kOk);
    pdf::ObjectRef catalog;
    ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(1, 0, catalog.Out(), 0), kOk);
    EXPECT_EQ(catalog.Type(), pdf::kTypeDictionary);
  }
  // One field wider than four bytes, then a list with the third width missing; both must stop the
  // document from opening.
  for (const char* bad : {"/W [ 1 5 1 ]", "/W [ 1 2 ]"}) {
    std::string broken = pdf;
    // The text replaced is 12 characters long. It lies behind the start of the cross-reference
    // object, so the startxref value stays right even though the second replacement is two
    // characters shorter.
    broken.replace(broken.find("/W [ 0 2 1 ]"), 12, bad);
    TempFile bad_file("bad.pdf", broken);
    EXPECT_EQ(OpenedDocument(bad_file.Path()).Result(), pdfErrBadXRef) << bad;
  }
}

TEST(DCrossReferenceStreamTest, ObjectStreamsAreReadByIndex) {
  // The header lists object 99 at index 1; index 1 is what counts.
  std::string objects = "<< /Type /Pages /Kids [ ] /Count 0 >> 42";
  // Pairs of object number and offset, counted from /First. The page tree dictionary is 37
  // characters and a space follows it, so the 42 starts at 38. The header itself is 10 bytes,
  // which becomes /First.
  std::string header = "2 0 99 38 ";
  std::string data = header + objects;
  std::string stream = "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                       " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                       "\nendstream";
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R /Answer 4 0 R >>", "null",
                                     stream};
  std::string pdf = BuildXRefStreamPdf(bodies, "", {1, 4, 2}, [](const std::vector<size_t>& at) {
    // Objects 2 and 4 are of type 2: both lie in object stream 3, at index 0 and 1. The body
    // written for object 2 is a mere null, so a page count can come only from the object stream.
    return std::vector<Entry>{{0, 0, 0}, {1, uint32_t(at[0]), 0}, {2, 3, 0}, {1, uint32_t(at[2]), 0},
                              {2, 3, 1}, {0, 0, 0}};
  });
  TempFile file("objstm.pdf", pdf);
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  // Starts at a value other than the expected 0, so that a call that leaves it alone is noticed.
  uint32_t count = 7;
  ASSERT_EQ(opened.document->GetPageCount(&count), kOk);
  EXPECT_EQ(count, 0u);
  pdf::ObjectRef answer;
  ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(4, 0, answer.Out(), 0), kOk);
  // This has to stop the test on failure, as the cast below is valid for a number object only.
  ASSERT_EQ(answer.Type(), pdf::kTypeNumber);
  EXPECT_STREQ(static_cast<pdf::DNumber*>(answer.Get())->GetText(), "42");
}

TEST(DCrossReferenceStreamTest, ObjectStreamInsideItselfIsBounded) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string pdf = BuildXRefStreamPdf(bodies, "", {1, 4, 2}, [](const std::vector<size_t>& at) {
    // With one body the cross-reference stream is object 2, and entry 2 says that object 2 lies in
    // object stream 2. Reading the page tree root would therefore need itself first; opening must
    // end with an error instead of recursing.
    return std::vector<Entry>{{0, 0, 0}, {1, uint32_t(at[0]), 0}, {2, 2, 0}};
  });
  TempFile file("self.pdf", pdf);
  EXPECT_EQ(OpenedDocument(file.Path()).Result(), pdfErrSyntax);
}

}  // namespace

namespace {

// A hybrid file whose page (object 3) only its /XRefStm lists, then an incremental update
// whose table adds object 5 and names the hybrid table as /Prev.
std::string HybridThenUpdate() {
  std::string pdf = "%PDF-1.5\n";
  const std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R >>"};
  std::vector<size_t> at;
  for (size_t i = 0; i < bodies.size(); ++i) {
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t stream_at = pdf.size();
  // A single entry of 6 bytes: type 1, the offset of object 3, generation 0. The /Index [ 3 1 ]
  // below assigns it to object 3.
  std::string data = Big(1, 1) + Big(uint32_t(at[2]), 4) + Big(0, 1);
  pdf += "4 0 obj\n<< /Type /XRef /Size 5 /Index [ 3 1 ] /W [ 1 4 1 ] /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
  // Makes a classic table entry of exactly 20 bytes: ten digits, a space, five digits, a space,
  // the kind, a space and a newline.
  auto entry = [](size_t offset, const char* kind) {
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 %s \n", offset, kind);
    return std::string(line);
  };
  size_t table_at = pdf.size();
  // The table calls object 3 free, so a reader that ignores /XRefStm finds no page.
  pdf += "xref\n0 5\n0000000000 65535 f \n" + entry(at[0], "n") + entry(at[1], "n") +
         entry(0, "f") + entry(stream_at, "n") + "trailer\n<< /Size 5 /Root 1 0 R /XRefStm " +
         std::to_string(stream_at) + " >>\nstartxref\n" + std::to_string(table_at) +
         "\n%%EOF\n";
  size_t added_at = pdf.size();
  pdf += "5 0 obj\n(added)\nendobj\n";
  size_t update_at = pdf.size();
  // The new trailer has no /XRefStm of its own. The reader has to pick it up from the older
  // trailer while it follows /Prev.
  pdf += "xref\n5 1\n" + entry(added_at, "n") + "trailer\n<< /Size 6 /Root 1 0 R /Prev " +
         std::to_string(table_at) + " >>\nstartxref\n" + std::to_string(update_at) + "\n%%EOF\n";
  return pdf;
}

TEST(DCrossReferenceStreamTest, UpdatesOfHybridFilesKeepTheOlderStreamsObjects) {
  TempFile file("hybrid-update.pdf", HybridThenUpdate());
  OpenedDocument opened(file.Path());
  ASSERT_EQ(opened.Result(), kOk);
  // Page 1 is object 3, so loading it shows that the older stream's entry survived the update.
  EXPECT_EQ(opened.document->GetPageTree()->LoadPage(1), kOk);
  pdf::ObjectRef added;
  ASSERT_EQ(opened.document->GetXRefManager()->LookUpObject(5, 0, added.Out(), 0), kOk);
  EXPECT_EQ(added.Type(), pdf::kTypeLiteralString);
  if (pdftest::HaveProgram("qpdf")) {
    EXPECT_EQ(pdftest::RunCommand("qpdf --show-npages " + pdftest::Quote(file.Path())).output,
              "1\n");
  }
}

}  // namespace

namespace {

// Counts the inflating streams it makes.
class InflaterCountingFactory : public TestClassFactory {
 public:
  // Counts the request and leaves the making of the object to the base class, so the document
  // behaves as with the plain factory.
  QRESULT CreateInstance(uint32_t class_code, void** object) override {
    if (class_code == kClassZlibStream) ++inflaters;
    return TestClassFactory::CreateInstance(class_code, object);
  }
  int inflaters = 0;
};

TEST(DCrossReferenceStreamTest, ObjectStreamsAreDecodedOnceWhilePagesComeAndGo) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  // 300 pages with plain content: qpdf puts their dictionaries in a few object streams.
  constexpr int kPages = 300;
  TempFile plain("plain.pdf",
                 pdftest::BuildFlatTreePdf(
                     kPages,
                     [](int i) {
                       // Page p gets the rotation 90 * ((p - 1) % 4), so page 6 has 90.
                       // Neighbouring pages differ, which exposes a dictionary taken from the
                       // wrong index.
                       return "/MediaBox [0 0 100 100] /Rotate " + std::to_string(90 * (i % 4));
                     },
                     [](int) { return std::string("q Q"); }));
  std::filesystem::path packed = plain.Path().parent_path() / "objstm.pdf";
  ASSERT_EQ(pdftest::RunCommand("qpdf --object-streams=generate --compress-streams=n " +
                                pdftest::Quote(plain.Path()) +
                                " " + pdftest::Quote(packed))
                .status,
            0);
  InflaterCountingFactory factory;
  OpenedDocument opened(packed, &factory);
  ASSERT_EQ(opened.Result(), kOk);
  // Streams inflated while opening are not part of the measurement.
  int after_open = factory.inflaters;
  // From both ends towards the middle, so that every step changes object stream.
  for (int i = 0; i < kPages; ++i) {
    // Gives 1, 300, 2, 299 and so on up to 150 and 151, so all 300 pages are visited once.
    uint32_t page = i % 2 == 0 ? 1 + i / 2 : kPages - i / 2;
    int32_t rotation = -1;
    ASSERT_EQ(opened.document->GetPageTree()->GetRotation(page, &rotation), kOk) << page;
    EXPECT_EQ(rotation, 90 * static_cast<int32_t>((page - 1) % 4)) << page;
  }
  // A reader that kept just the last object stream would have to decode again at nearly every
  // step, and the count would grow with the pages instead of staying within the number of streams
  // kept.
  EXPECT_LE(factory.inflaters - after_open, opened.document->GetXRefManager()->GetObjectStreamsKept())
      << "each object stream inflated once";
}

}  // namespace
