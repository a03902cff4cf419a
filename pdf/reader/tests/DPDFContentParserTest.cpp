// The content parser: operators and payloads, slices and the end record, comments, operand
// errors, inline images.
#include <gtest/gtest.h>

#include <string>

#include "common/GeneralErrors.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdf::WordFloat;
using pdf::WordInt;
using pdftest::ContentFixture;
using pdftest::OnePagePdf;

// Wraps a content string in a one-page PDF, opens it and reads page 1 to the end, so a test only
// has to look at the records. The records carry pointers to strings, lists and images, so the
// destructor frees them in its body, which runs before the fixture and the array are destroyed.
// Pointers taken from Op are valid only while this object lives.
struct Parsed {
  ContentFixture fixture;
  DGrowRecordArray operations{100, 0};
  QRESULT result;
  explicit Parsed(const std::string& content, const std::string& resources = "<< >>")
      : fixture(OnePagePdf(content, resources)) {
    EXPECT_EQ(fixture.OpenResult(), kOk);
    // The result is stored, not asserted, so that the tests of bad operands can compare it with
    // the error they expect.
    result = fixture.ReadAll(1, &operations);
  }
  ~Parsed() { pdf::DPDFContentParser::FreeOperations(&operations); }
  // Word 0 of a record is the operator number; the operands or payload start at word 1.
  const uintptr_t* Op(uint32_t i) const { return operations.Data()[i].words; }
  uint32_t Count() const { return operations.Count(); }
};

TEST(DPDFContentParserTest, OperatorsAndPayloads) {
  Parsed p("1 0 0 1 100 200 cm 10.5 20.4 m -2.5 3 l 0.5 g 1 0 0 rg 2 Tr "
           "0.1 0.2 0.3 0.4 0.5 sc /P0 scn 0.2 0.1 (Hi) \" [(A) 120 (B)] TJ q Q BT ET W* "
           "1 2 3 4 re");
  ASSERT_EQ(p.result, kOk);
  // Sixteen operators and the end record. Tr counts too, because an unknown operator still takes a
  // place in the array.
  ASSERT_EQ(p.Count(), 17u);
  EXPECT_EQ(p.Op(0)[0], pdf::kOp_cm);
  EXPECT_EQ(WordFloat(p.Op(0)[5]), 100.0f);
  EXPECT_EQ(WordFloat(p.Op(0)[6]), 200.0f);
  EXPECT_EQ(p.Op(1)[0], pdf::kOp_m);
  // Path coordinates become integers, rounded to the nearest, with halves going up: 10.5 gives 11,
  // 20.4 gives 20 and -2.5 gives -2, not -3. Matrix and colour operands stay floats.
  EXPECT_EQ(WordInt(p.Op(1)[1]), 11);
  EXPECT_EQ(WordInt(p.Op(1)[2]), 20);
  EXPECT_EQ(p.Op(2)[0], pdf::kOp_l);
  EXPECT_EQ(WordInt(p.Op(2)[1]), -2);
  EXPECT_EQ(WordInt(p.Op(2)[2]), 3);
  EXPECT_EQ(p.Op(3)[0], pdf::kOp_g);
  EXPECT_EQ(WordFloat(p.Op(3)[1]), 0.5f);
  EXPECT_EQ(p.Op(4)[0], pdf::kOp_rg);
  EXPECT_EQ(WordFloat(p.Op(4)[1]), 1.0f);
  EXPECT_EQ(p.Op(5)[0], pdf::kOpUnknown);  // Tr, its operand dropped
  EXPECT_EQ(p.Op(6)[0], pdf::kOp_sc);
  EXPECT_EQ(WordFloat(p.Op(6)[3]), 0.3f);
  EXPECT_EQ(p.Op(6)[4], 0u);  // five operands: no fourth
  // Word 5 of a colour record is the number of numeric operands: five here, and zero for the scn
  // below, which has only a pattern name.
  EXPECT_EQ(p.Op(6)[5], 5u);
  EXPECT_EQ(p.Op(7)[0], pdf::kOp_scn);
  EXPECT_EQ(p.Op(7)[5], 0u);
  EXPECT_EQ(p.Op(8)[0], pdf::kOp_DoubleQuote);
  // The string comes first in the record, as pointer and length, although it is the last operand
  // in the content; the two spacing numbers follow in their written order.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Op(8)[1]), p.Op(8)[2]), "Hi");
  EXPECT_EQ(WordFloat(p.Op(8)[3]), 0.2f);
  EXPECT_EQ(WordFloat(p.Op(8)[4]), 0.1f);
  EXPECT_EQ(p.Op(9)[0], pdf::kOp_TJ);
  // Word 1 points to a list that keeps strings and numbers in their written order; kind tells
  // which fields of an item apply.
  auto* list = reinterpret_cast<const pdf::TextArrayList*>(p.Op(9)[1]);
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(list->items[0].kind, pdf::TextArrayElement::kString);
  EXPECT_EQ(list->items[0].bytes[0], 'A');
  EXPECT_EQ(list->items[1].kind, pdf::TextArrayElement::kNumber);
  EXPECT_EQ(list->items[1].value, 120.0f);
  EXPECT_EQ(list->items[2].bytes[0], 'B');
  EXPECT_EQ(p.Op(14)[0], pdf::kOp_WStar);
  EXPECT_EQ(p.Op(15)[0], pdf::kOp_re);
  EXPECT_EQ(WordInt(p.Op(15)[4]), 4);
  EXPECT_EQ(p.Op(16)[0], pdf::kOpEndOfContent);
}

TEST(DPDFContentParserTest, EmptyContentAndSlices) {
  Parsed empty("");
  ASSERT_EQ(empty.Count(), 1u);
  EXPECT_EQ(empty.Op(0)[0], pdf::kOpEndOfContent);
  ContentFixture fixture(OnePagePdf("q Q q", "<< >>"));
  DGrowRecordArray operations(10, 0);
  ASSERT_EQ(fixture.ReadContent(1, 5, &operations), kOk);
  ASSERT_EQ(operations.Count(), 4u);  // three records and the end record
  EXPECT_EQ(operations.Data()[3].words[0], pdf::kOpEndOfContent);
  operations.RemoveAll();
  // A call after the end gives the end record again, so a caller that asks once too often still
  // sees that the content is over.
  ASSERT_EQ(fixture.ReadContent(1, 1, &operations), kOk);
  ASSERT_EQ(operations.Count(), 1u);
  EXPECT_EQ(operations.Data()[0].words[0], pdf::kOpEndOfContent);
  // Rewinding starts over.
  fixture.opened->document->RewindContent();
  operations.RemoveAll();
  ASSERT_EQ(fixture.ReadContent(1, 2, &operations), kOk);
  // The slice is full after q and Q, with one q still unread, so there is no end record yet. Its
  // absence tells the caller to go on.
  ASSERT_EQ(operations.Count(), 2u);
  EXPECT_EQ(operations.Data()[1].words[0], pdf::kOp_Q);
}

TEST(DPDFContentParserTest, Comments) {
  // The first comment holds a Q that must not count as an operator, and the second ends with the
  // content instead of a line end.
  Parsed p("q % a comment Q\nQ %at the end");
  ASSERT_EQ(p.result, kOk);
  ASSERT_EQ(p.Count(), 3u);
  EXPECT_EQ(p.Op(0)[0], pdf::kOp_q);
  EXPECT_EQ(p.Op(1)[0], pdf::kOp_Q);
  EXPECT_EQ(p.Op(2)[0], pdf::kOpEndOfContent);
}

TEST(DPDFContentParserTest, OperandErrorsEndTheCallAndTheNextGoesOn) {
  // Each content puts one bad operator before a good q, so finding q shows that reading went on
  // past the error.
  struct Case {
    const char* content;
    QRESULT result;
  } cases[] = {
      {"m q", generalErrInvalidParameter},        // missing operands
      {"(x) g q", pdfErrSyntax},                 // not a number
      {"1 TJ q", pdfErrSyntax},                  // not an array
      {"[(A) /N] TJ q", pdfErrSyntax},           // an array item of another kind
      {"1 Tj q", pdfErrSyntax},                  // not a string
      {") q", pdfErrSyntax},                     // a byte that begins no object
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    Parsed p(c.content);
    EXPECT_EQ(p.result, c.result);
    // The failing operator is left out; the rest follows.
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.Op(0)[0], pdf::kOp_q);
    EXPECT_EQ(p.Op(1)[0], pdf::kOpEndOfContent);
  }
}

TEST(DPDFContentParserTest, InlineImages) {
  // A row of two 8-bit grey pixels takes two bytes. The space after ID and the one before EI are
  // separators and do not count towards the size of 2 checked below.
  std::string content = "BI /W 2 /H 1 /BPC 8 /CS /G ID \x11\x22 EI q";
  Parsed p(content);
  ASSERT_EQ(p.result, kOk);
  ASSERT_EQ(p.Count(), 3u);
  // An inline image arrives as a Do record whose word 1 is the image itself, so users of the
  // records need no separate case for it.
  ASSERT_EQ(p.Op(0)[0], pdf::kOp_Do);
  auto* image = reinterpret_cast<IPDFImageStream*>(p.Op(0)[1]);
  PDFImageInfo info = {};
  ASSERT_EQ(image->GetImageInfo(&info), kOk);
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.color_space, 1u);
  uint32_t size = 0;
  ASSERT_EQ(image->GetSize(&size), kOk);
  EXPECT_EQ(size, 2u);
  uint8_t bytes[4] = {};
  uint32_t read = 0;
  image->Seek(0, 0);
  ASSERT_EQ(image->Read(2, bytes, &read), kOk);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(p.Op(1)[0], pdf::kOp_q);

  Parsed mask("BI /W 4 /H 4 /BPC 1 /IM true ID \xFF\x00\xFF\x00 EI");
  ASSERT_EQ(mask.Op(0)[0], pdf::kOp_Do);
  image = reinterpret_cast<IPDFImageStream*>(mask.Op(0)[1]);
  ASSERT_EQ(image->GetImageInfo(&info), kOk);
  EXPECT_EQ(info.image_mask, 1);
  EXPECT_EQ(info.color_space, 1u);
  // The dictionary has no /Decode, yet a mask gets the default range 0 to 1 rather than a null
  // pointer.
  ASSERT_NE(info.decode, nullptr);
  EXPECT_EQ(info.decode[0], 0.0f);
  EXPECT_EQ(info.decode[1], 1.0f);

  // /Interpolate (or /I) asks for smoothing; without it the image has none.
  EXPECT_EQ(info.interpolate, 0);
  for (const char* key : {"/I", "/Interpolate"}) {
    Parsed smooth(std::string("BI /W 2 /H 1 /BPC 8 /CS /G ") + key + " true ID \x11\x22 EI");
    ASSERT_EQ(smooth.Op(0)[0], pdf::kOp_Do) << key;
    image = reinterpret_cast<IPDFImageStream*>(smooth.Op(0)[1]);
    ASSERT_NE(image, nullptr) << key;
    ASSERT_EQ(image->GetImageInfo(&info), kOk);
    EXPECT_EQ(info.interpolate, 1) << key;
  }

  // Unusable (no width) and unsupported filters are skipped: operator 0, no error.
  Parsed unusable("BI /H 1 /BPC 8 ID \x01 EI q");
  EXPECT_EQ(unusable.result, kOk);
  // The skipped image still leaves a record, and the q after EI is read as an operator, so the
  // image data was passed over and not parsed as content.
  EXPECT_EQ(unusable.Op(0)[0], pdf::kOpUnknown);
  EXPECT_EQ(unusable.Op(1)[0], pdf::kOp_q);
  Parsed refused("BI /W 1 /H 1 /BPC 8 /F /AHx ID 00> EI q");
  EXPECT_EQ(refused.result, kOk);
  EXPECT_EQ(refused.Op(0)[0], pdf::kOpUnknown);
  EXPECT_EQ(refused.Op(1)[0], pdf::kOp_q);
  // No EI: the data runs to the end of the content.
  Parsed open("BI /W 1 /H 1 /BPC 8 ID \x01\x02");
  EXPECT_EQ(open.result, kOk);
  // The last record is reached through Count, so this check does not depend on how many records
  // come before it.
  EXPECT_EQ(open.Op(open.Count() - 1)[0], pdf::kOpEndOfContent);
}

TEST(DPDFContentParserTest, HostileOperandRunsStayBounded) {
  std::string content;
  // Thirty thousand surplus operands come before the one that g needs. They cause no error and no
  // records of their own: only g and the end record remain.
  for (int i = 0; i < 30000; ++i) content += "1 ";
  content += "0.5 g";
  Parsed p(content);
  EXPECT_EQ(p.result, kOk);
  ASSERT_EQ(p.Count(), 2u);
  EXPECT_EQ(p.Op(0)[0], pdf::kOp_g);
}

}  // namespace
