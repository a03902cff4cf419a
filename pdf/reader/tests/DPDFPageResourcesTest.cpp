// Page resources: fonts loaded once, alerts once per document, image XObjects, indexed and
// unsupported colour spaces.
#include <gtest/gtest.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::BuildPdf;
using pdftest::ContentFixture;
using pdftest::OnePagePdf;
using pdftest::StreamBody;

// Reads page 1 of a one-page document and keeps its operations for the test to inspect. The extra
// objects are numbered from 5 on, which is why the tests refer to 5 0 R. The result is stored
// rather than checked, since some tests expect the read to fail.
struct Parsed {
  ContentFixture fixture;
  DGrowRecordArray operations{100, 0};
  QRESULT result;
  Parsed(const std::string& content, const std::string& resources,
         const std::vector<std::string>& extra = {})
      : fixture(OnePagePdf(content, resources, extra)) {
    EXPECT_EQ(fixture.OpenResult(), kOk);
    result = fixture.ReadAll(1, &operations);
  }
  // Freeing here also covers an ASSERT that leaves the test early. The body runs before the
  // members are destroyed, so the array and the fixture still exist.
  ~Parsed() { pdf::DPDFContentParser::FreeOperations(&operations); }
  // Word 0 is the operator and the following words are its operands: numbers, colour space kinds,
  // or pointers cast to integers. The index is not checked, so a test must know that the record
  // exists.
  const uintptr_t* Op(uint32_t i) const { return operations.Data()[i].words; }
};

TEST(DPDFPageResourcesTest, FontsLoadOnceAndType3Alerts) {
  // Three Tf operators name two fonts. The Type1 name carries a six-letter subset tag, which is
  // gone from the loaded name.
  Parsed p("/F1 12 Tf /F1 10 Tf /T3 9 Tf",
           "<< /Font << /F1 << /Subtype /Type1 /BaseFont /ABCDEF+Helvetica >> "
           "/T3 << /Subtype /Type3 >> >> >>");
  ASSERT_EQ(p.result, kOk);
  ASSERT_EQ(p.Op(0)[0], pdf::kOp_Tf);
  EXPECT_EQ(pdf::WordFloat(p.Op(0)[1]), 12.0f);
  // Equal pointers show that the second Tf reuses the loaded font, although its size differs.
  EXPECT_EQ(p.Op(0)[2], p.Op(1)[2]);
  auto* font = reinterpret_cast<pdf::DPDFFont*>(p.Op(0)[2]);
  EXPECT_STREQ(font->name->GetNarrow(), "Helvetica");
  // The Type3 font is counted too, even though it raises the alert.
  EXPECT_EQ(p.fixture.Resources()->GetFontCount(), 2u);
  EXPECT_EQ(p.fixture.alerts.codes, std::vector<uint32_t>{pdf::DPDFPageResources::kAlertFont});
}

// A font the resources do not give (not there, no font dictionary, no /Resources at all) is a
// Tf without a font, after the font alert; the operations after it are read.
TEST(DPDFPageResourcesTest, MissingResources) {
  // The first dictionary has no /F9; the second maps it to a number, which is not a font
  // dictionary.
  for (const char* resources : {"<< /Font << >> >>", "<< /Font << /F9 5 >> >>"}) {
    SCOPED_TRACE(resources);
    Parsed missing_font("/F9 12 Tf q", resources);
    EXPECT_EQ(missing_font.result, kOk);
    ASSERT_GE(missing_font.operations.Count(), 2u);
    EXPECT_EQ(missing_font.Op(0)[0], pdf::kOp_Tf);
    EXPECT_EQ(missing_font.Op(0)[2], 0u) << "no font";
    EXPECT_EQ(missing_font.Op(1)[0], pdf::kOp_q);
    EXPECT_EQ(missing_font.fixture.alerts.codes, std::vector<uint32_t>{pdf::DPDFPageResources::kAlertFont});
  }
  // Objects are numbered from 1 in list order, so the content stream is 4 0 R. This page has no
  // /Resources entry, nor has its parent.
  ContentFixture fixture(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                                   StreamBody("", "/F1 1 Tf q")},
                                  ""));
  DGrowRecordArray operations(10, 0);
  EXPECT_EQ(fixture.ReadAll(1, &operations), kOk);
  ASSERT_GE(operations.Count(), 2u);
  EXPECT_EQ(operations.Data()[1].words[0], pdf::kOp_q);
  pdf::DPDFContentParser::FreeOperations(&operations);
}

TEST(DPDFPageResourcesTest, FormXObjectsAlertOnceAcrossPages) {
  std::string form = StreamBody("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 g");
  std::string resources = "<< /XObject << /X1 4 0 R >> >>";
  auto page = [&](int n) {
    return "<< /Type /Page /Parent 2 0 R /Resources " + resources + " /Contents 5 0 R >>" +
           std::string(n == 0 ? "" : "");
  };
  // In list order the form is object 4, the shared content object 5, and the pages are objects 3,
  // 6 and 7, as /Kids names them.
  ContentFixture fixture(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 3 >>",
                                   page(0), form, StreamBody("", "/X1 Do /X1 Do"), page(1),
                                   page(2)},
                                  ""));
  for (uint32_t n = 1; n <= 3; ++n) {
    DGrowRecordArray operations(10, 0);
    ASSERT_EQ(fixture.ReadAll(n, &operations), kOk);
    EXPECT_EQ(operations.Data()[0].words[0], pdf::kOp_Do);
    EXPECT_EQ(operations.Data()[0].words[1], 0u);  // no image
    pdf::DPDFContentParser::FreeOperations(&operations);
  }
  // Three pages draw the form twice each, yet the six Do operators leave a single code, so what
  // was already reported is remembered from page to page.
  EXPECT_EQ(fixture.alerts.codes, std::vector<uint32_t>{pdf::DPDFPageResources::kAlertForm});
}

TEST(DPDFPageResourcesTest, ImageXObjects) {
  // A refused image still gives a Do record and a successful read, but its image word is zero.
  // Separation and Lab spaces are refused, and so is a mask that declares 8 bits per component; a
  // mask without that entry is accepted.
  struct Case {
    const char* entries;
    bool shown;
  } cases[] = {
      {"/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", true},
      {"/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /A /DeviceGray 0]", false},
      {"/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Lab << >>]", false},
      {"/Width 2 /Height 1 /ImageMask true /BitsPerComponent 8", false},
      {"/Width 2 /Height 1 /ImageMask true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    // Two data bytes are exactly enough for two gray samples of 8 bits. The mask needs only one
    // byte for its two 1-bit samples.
    Parsed p("/I1 Do", "<< /XObject << /I1 5 0 R >> >>",
             {StreamBody(std::string("/Type /XObject /Subtype /Image ") + c.entries, "\x10\x20")});
    ASSERT_EQ(p.result, kOk);
    ASSERT_EQ(p.Op(0)[0], pdf::kOp_Do);
    EXPECT_EQ(p.Op(0)[1] != 0, c.shown);
  }
  // /Interpolate true is handed to the drawing; false or none asks for sharp samples.
  for (const char* entry : {"/Interpolate true", "/Interpolate false", ""}) {
    SCOPED_TRACE(entry);
    Parsed p("/I1 Do", "<< /XObject << /I1 5 0 R >> >>",
             {StreamBody(std::string("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                                     "/ColorSpace /DeviceGray ") + entry, "\x10\x20")});
    ASSERT_EQ(p.result, kOk);
    // The pointer is borrowed from the operation record, so it is used only while p is alive.
    auto* image = reinterpret_cast<IPDFImageStream*>(p.Op(0)[1]);
    ASSERT_NE(image, nullptr);
    PDFImageInfo info = {};
    ASSERT_EQ(image->GetImageInfo(&info), kOk);
    EXPECT_EQ(info.interpolate, std::string(entry) == "/Interpolate true" ? 1 : 0);
  }
}

TEST(DPDFPageResourcesTest, IndexedColourSpaces) {
  // With a high value of 1, a palette over RGB needs 2 entries of 3 bytes, 6 in all. P1 has 6 and
  // P2 has 5.
  Parsed p("/P1 cs /P2 CS /DeviceCMYK cs /Sep cs",
           "<< /ColorSpace << /P1 [/Indexed /DeviceRGB 1 <FF000000FF00>] "
           "/P2 [/Indexed /DeviceRGB 1 <FF000000FF>] /Sep [/Separation /A /DeviceGray 0] >> >>");
  // The short palette fails P2 with 0x73700FF; the others go through.
  EXPECT_EQ(p.result, generalErrUnknownError);
  // The failed CS leaves no record, so record 1 is the /DeviceCMYK operator and record 2 is /Sep.
  // The error is still the result of the whole read, although the later operators were processed.
  ASSERT_EQ(p.Op(0)[0], pdf::kOp_cs);
  EXPECT_EQ(p.Op(0)[1], pdf::kColourIndexed);
  auto* indexed = reinterpret_cast<const pdf::IndexedColourSpace*>(p.Op(0)[2]);
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(indexed->base, pdf::kColourRGB);
  EXPECT_EQ(indexed->high_value, 1u);
  EXPECT_EQ(indexed->lookup[0], 0xFF);
  // Byte 4 is the green component of entry 1: entry 0 takes bytes 0 to 2, and entry 1 starts at
  // byte 3.
  EXPECT_EQ(indexed->lookup[4], 0xFF);
  EXPECT_EQ(p.Op(1)[1], pdf::kColourCMYK);
  EXPECT_EQ(p.Op(2)[0], pdf::kOp_cs);
  // Separation is not supported, but it is not an error here: the record stays, with no colour
  // space kind and no table pointer.
  EXPECT_EQ(p.Op(2)[1], pdf::kColourNone);
  EXPECT_EQ(p.Op(2)[2], 0u);
}

// A name of the page's /ColorSpace whose value is a device space, alone or in an array, is
// that device space.
TEST(DPDFPageResourcesTest, NamedDeviceSpaces) {
  // /B goes through the stroking operator CS and the others through cs; both resolve names the
  // same way. /Pattern is not a device space and yields kColourNone without failing the read.
  Parsed p("/A cs /B CS /C cs /D cs /E cs",
           "<< /ColorSpace << /A /DeviceRGB /B /DeviceGray /C /DeviceCMYK /D [/DeviceRGB] /E /Pattern >> >>");
  ASSERT_EQ(p.result, kOk);
  const uint32_t expected[] = {pdf::kColourRGB, pdf::kColourGray, pdf::kColourCMYK, pdf::kColourRGB,
                               pdf::kColourNone};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.Op(i)[1], expected[i]);
  }
}

}  // namespace

namespace {

TEST(DPDFPageResourcesTest, FontsOfAnAncestorsResourcesServeThePage) {
  // The page's own /Resources has no /F1; its parent's has.
  ContentFixture fixture(BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 << /Subtype /Type1 "
       "/BaseFont /Helvetica >> >> >> >>",
       "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 << /Subtype /Type1 /BaseFont "
       "/Times >> >> >> /Contents 4 0 R >>",
       StreamBody("", "/F1 12 Tf /F2 10 Tf")},
      ""));
  ASSERT_EQ(fixture.OpenResult(), kOk);
  DGrowRecordArray operations(10, 0);
  ASSERT_EQ(fixture.ReadAll(1, &operations), kOk);
  ASSERT_GE(operations.Count(), 2u);
  auto* first = reinterpret_cast<pdf::DPDFFont*>(operations.Data()[0].words[2]);
  auto* second = reinterpret_cast<pdf::DPDFFont*>(operations.Data()[1].words[2]);
  // A font that was not found would be a zero word, so both pointers are checked before their
  // names are read. The names are compared before the operations are freed.
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->name->GetNarrow(), "Helvetica");
  EXPECT_STREQ(second->name->GetNarrow(), "Times");
  pdf::DPDFContentParser::FreeOperations(&operations);
}

}  // namespace
