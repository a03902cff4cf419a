// Stream data ends where the stream ends: every decoder sees exactly the stream's bytes (data
// without an end marker simply ends), images keep alive the file they read, and decode arrays
// too short for their image are ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DGrowRecordArray.h"
#include "common/IPDFImageStream.h"
#include "pdf/reader/DPDFXRefManager.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFOperation.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::BuildPdf;
using pdftest::ContentFixture;
using pdftest::OnePagePdf;
using pdftest::StreamBody;
using pdftest::TempFile;

// Nine-bit LZW codes, most significant bit first, padded with zero bits.
std::string LzwCodes(const std::vector<uint32_t>& codes) {
  std::string out;
  uint32_t bits = 0;
  uint32_t count = 0;
  for (uint32_t code : codes) {
    // Codes must be below 512, or their high bits would mix with the previous code. For 256 and
    // 'A' the 18 bits come out as the bytes 80 10, and the last two bits, 01, are padded to 40.
    bits = (bits << 9) | code;
    count += 9;
    while (count >= 8) {
      out.push_back(static_cast<char>(bits >> (count - 8)));
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<char>(bits << (8 - count)));
  return out;
}

// The decoded data of object n of a document.
QRESULT DecodedObject(const std::string& pdf, int32_t number, std::string* data) {
  TempFile file("data.pdf", pdf);
  // Declared after the file, so it is destroyed first and the document is closed before its folder
  // is removed.
  pdftest::OpenedDocument opened(file.Path());
  if (opened.Result() != kOk) return opened.Result();
  pdf::ObjectRef stream;
  QRESULT result = opened.document->GetXRefManager()->LookUpObject(number, 0, stream.Out(), 1);
  if (result != kOk) return result;
  // Checked here because ReadDecoded casts without looking at the type.
  if (stream.Type() != pdf::kTypeStream) return -1;
  return pdftest::ReadDecoded(stream.Get(), data);
}

// All bytes of an image stream from its start.
std::string ImageBytes(IPDFImageStream* image) {
  std::string out;
  // A failed seek returns text that matches no expected samples, so the caller's comparison fails.
  // A failed read just ends the loop, and the bytes before it are returned.
  if (image->Seek(0, 0) != kOk) return "(no seek)";
  char buffer[64];
  uint32_t got = 0;
  while (image->Read(sizeof(buffer), buffer, &got) == kOk && got > 0) out.append(buffer, got);
  return out;
}

// The images that a page's Do records carry, each with a reference of the caller's.
std::vector<IPDFImageStream*> PageImages(ContentFixture* fixture, uint32_t page) {
  DGrowRecordArray operations(16, 0);
  std::vector<IPDFImageStream*> images;
  EXPECT_EQ(fixture->ReadAll(page, &operations), kOk);
  for (uint32_t i = 0; i < operations.Count(); ++i) {
    const uintptr_t* w = operations.Data()[i].words;
    auto* image = reinterpret_cast<IPDFImageStream*>(w[1]);
    if (w[0] == pdf::kOp_Do && image != nullptr) {
      // The reference is taken before FreeOperations below, so the pointer stays usable once the
      // records are gone. The caller must release it.
      image->AddRef();
      images.push_back(image);
    }
  }
  pdf::DPDFContentParser::FreeOperations(&operations);
  return images;
}

// The one image of page 1 of a document, with a reference of its own.
struct OneImage {
  ContentFixture fixture;
  IPDFImageStream* image = nullptr;
  // Source is whatever a ContentFixture can be built from: the tests pass the text of a PDF or the
  // path of one.
  template <class Source>
  explicit OneImage(const Source& source) : fixture(source) {
    EXPECT_EQ(fixture.OpenResult(), kOk);
    // The ASSERT macros return from the function and can't be used in a constructor. image stays
    // null instead, and the tests assert on it before use.
    if (fixture.OpenResult() != kOk) return;
    std::vector<IPDFImageStream*> images = PageImages(&fixture, 1);
    EXPECT_EQ(images.size(), 1u);
    // With more than one image the count check has already failed; the extra references are still
    // given back, and the first is kept.
    for (size_t i = 0; i < images.size(); ++i) {
      if (i == 0) {
        image = images[0];
      } else {
        images[i]->Release();
      }
    }
  }
  // The body runs before the members are destroyed, so this reference is dropped while the fixture
  // still exists.
  ~OneImage() {
    if (image != nullptr) image->Release();
  }
};

// The four ASCII85 characters are a partial group that stands for three bytes, so without ~> the
// decoder must still flush it at the end of the data. In the LZW data 256 clears the table and 257
// ends the data. Four codes take 36 bits, or five bytes with four bits of padding, too few to be
// read as another code.
TEST(StreamDataBoundsTest, DecodersSeeExactlyTheStreamsBytes) {
  struct Case {
    const char* name;
    std::string dictionary;
    std::string data;
    std::string decoded;
  } cases[] = {
      {"raw", "", "ab", "ab"},
      {"ASCII85 without its end marker", "/Filter /ASCII85Decode", "@:E^", "abc"},
      {"ASCII85 with its end marker", "/Filter /ASCII85Decode", "@:E^~>", "abc"},
      {"LZW without an end-of-data code", "/Filter /LZWDecode", LzwCodes({256, 'A', 'B', 'C'}),
       "ABC"},
      {"LZW with its end-of-data code", "/Filter /LZWDecode",
       LzwCodes({256, 'A', 'B', 'C', 257}), "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data;
    // Extra objects given to OnePagePdf start at number 5, the number the image tests also use for
    // /Im1.
    EXPECT_EQ(DecodedObject(OnePagePdf("", "<< >>", {StreamBody(c.dictionary, c.data)}), 5, &data),
              kOk);
    EXPECT_EQ(data, c.decoded);
  }
}

// The whole content is one partial ASCII85 group, so a decoder that waited for the end marker
// would deliver neither operator. The end-of-content record in the expected list shows that
// parsing ran on to its normal end.
TEST(StreamDataBoundsTest, ContentWithoutAnEndMarkerReadsWhole) {
  ContentFixture fixture(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                                   StreamBody("/Filter /ASCII85Decode", "E?J*")},  // "q Q"
                                  ""));
  ASSERT_EQ(fixture.OpenResult(), kOk);
  DGrowRecordArray operations(16, 0);
  EXPECT_EQ(fixture.ReadAll(1, &operations), kOk);
  std::vector<uintptr_t> operators;
  for (uint32_t i = 0; i < operations.Count(); ++i) operators.push_back(operations.Data()[i].words[0]);
  EXPECT_EQ(operators, (std::vector<uintptr_t>{pdf::kOp_q, pdf::kOp_Q, pdf::kOpEndOfContent}));
  pdf::DPDFContentParser::FreeOperations(&operations);
}

TEST(StreamDataBoundsTest, ImagesDeliverTheirSamplesAndNothingAfter) {
  const std::string image_resources = "<< /XObject << /Im1 5 0 R >> >>";
  // Two gray samples of 8 bits make one row of two bytes, exactly the stream's data, so a third
  // byte could only come from behind it.
  const std::string raw_image =
      StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace /DeviceGray",
                 "ab");
  struct Case {
    const char* name;
    std::string pdf;
    std::string samples;
  } cases[] = {
      {"image XObject", OnePagePdf("q /Im1 Do Q", image_resources, {raw_image}), "ab"},
      {"inline image", OnePagePdf("q BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI Q", "<< >>"), "ab"},
      {"inline image through a filter",
       OnePagePdf("q BI /W 3 /H 1 /BPC 8 /CS /G /F /A85 ID @:E^~> EI Q", "<< >>"), "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneImage one(c.pdf);
    ASSERT_NE(one.image, nullptr);
    // ImageBytes reads until nothing more is delivered, so a surplus byte, such as the blank
    // before EI in the inline cases, would show up as a longer string.
    EXPECT_EQ(ImageBytes(one.image), c.samples);
  }
}

TEST(StreamDataBoundsTest, InlineImagesOutliveTheirPage) {
  // Two pages: the display keeps the first page's images while the second one is loaded.
  struct Case {
    const char* image;
    const char* samples;
  } cases[] = {{"BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI", "ab"},
               {"BI /W 3 /H 1 /BPC 8 /CS /G /F /A85 ID @:E^~> EI", "abc"}};
  // One case has its samples directly in the page's content, the other passes them through a
  // filter, so both ways of reading an inline image are held across a page change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::string content = std::string("q ") + c.image + " Q";
    ContentFixture fixture(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
                                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
                                     StreamBody("", content),
                                     "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>",
                                     StreamBody("", "q Q")},
                                    ""));
    ASSERT_EQ(fixture.OpenResult(), kOk);
    std::vector<IPDFImageStream*> images = PageImages(&fixture, 1);
    ASSERT_EQ(images.size(), 1u);
    DGrowRecordArray operations(16, 0);
    // Reading page 2 has to come between collecting the images and reading their samples;
    // otherwise an image that still depended on page 1's content would go unnoticed.
    EXPECT_EQ(fixture.ReadAll(2, &operations), kOk);
    pdf::DPDFContentParser::FreeOperations(&operations);
    EXPECT_EQ(ImageBytes(images[0]), c.samples);
    images[0]->Release();
  }
}

TEST(StreamDataBoundsTest, ImagesOutliveTheirDocument) {
  const std::string raw_image =
      StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace /DeviceGray",
                 "ab");
  // The image XObject has its data in a stream object of its own, the inline image in the page's
  // content; both must stay readable without the document.
  for (const std::string& pdf :
       {OnePagePdf("q /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {raw_image}),
        OnePagePdf("q BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI Q", "<< >>")}) {
    IPDFImageStream* image = nullptr;
    {
      OneImage one(pdf);
      ASSERT_NE(one.image, nullptr);
      image = one.image;
      // This second reference survives the block. At the closing brace OneImage drops its own and
      // destroys the fixture, so the read below happens with the document gone.
      image->AddRef();
    }
    EXPECT_EQ(ImageBytes(image), "ab");
    image->Release();
  }
}

TEST(StreamDataBoundsTest, EncryptedImagesEndWithTheirData) {
  if (!pdftest::HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const std::string raw_image =
      StreamBody("/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 "
                 "/ColorSpace /DeviceGray",
                 "ab");
  TempFile plain("plain.pdf",
                 OnePagePdf("q /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {raw_image}));
  // Placed in the folder of the plain file, so the TempFile destructor removes it as well.
  std::filesystem::path encrypted = plain.Path().parent_path() / "rc4.pdf";
  // Keeping AES off at 128 bits selects RC4, which qpdf writes only when weak cryptography is
  // allowed. RC4 adds no padding, so the two samples stay two bytes, and preserving the stream
  // data keeps qpdf from compressing them.
  ASSERT_EQ(pdftest::RunCommand("qpdf --allow-weak-crypto --stream-data=preserve --encrypt '' o 128 "
                                "--use-aes=n -- " +
                                pdftest::Quote(plain.Path()) + " " + pdftest::Quote(encrypted))
                .status,
            0);
  OneImage one(encrypted);
  ASSERT_NE(one.image, nullptr);
  EXPECT_EQ(ImageBytes(one.image), "ab");
}

// A decode array needs two numbers per component. One value or none is too short for a gray image,
// so the default 0 1 is expected, while the pair 1 0 is kept. An indexed image has one component,
// the index, even over RGB: measured against the base's three it would need six numbers, and the
// pair would wrongly be dropped.
TEST(StreamDataBoundsTest, DecodeArraysShorterThanTheComponentsAreIgnored) {
  auto image_xobject = [](const std::string& decode) {
    // Eight pixels of one bit fill a single byte, 55 in hexadecimal. The inline case writes the
    // same byte as the letter U.
    std::string image = StreamBody("/Type /XObject /Subtype /Image /Width 8 /Height 1 "
                                   "/BitsPerComponent 1 /ColorSpace /DeviceGray " + decode,
                                   "\x55");
    return OnePagePdf("q /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>", {image});
  };
  struct Case {
    const char* name;
    std::string pdf;
    std::vector<float> expected;
  } cases[] = {
      {"one value", image_xobject("/Decode [1]"), {0.0f, 1.0f}},
      {"none", image_xobject("/Decode []"), {0.0f, 1.0f}},
      {"a pair", image_xobject("/Decode [1 0]"), {1.0f, 0.0f}},
      {"indexed over RGB, a pair",
       OnePagePdf("q /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
                  {StreamBody("/Type /XObject /Subtype /Image /Width 8 /Height 1 "
                              "/BitsPerComponent 1 /ColorSpace [/Indexed /DeviceRGB 1 "
                              "<000000FFFFFF>] /Decode [1 0]",
                              "\x55")}),
       {1.0f, 0.0f}},
      {"inline, one value", OnePagePdf("q BI /W 8 /H 1 /BPC 1 /CS /G /D [1] ID U EI Q", "<< >>"),
       {0.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneImage one(c.pdf);
    ASSERT_NE(one.image, nullptr);
    PDFImageInfo info = {};
    ASSERT_EQ(one.image->GetImageInfo(&info), kOk);
    ASSERT_NE(info.decode, nullptr);
    // Each case has one component, so two floats are the whole array.
    EXPECT_EQ(std::vector<float>(info.decode, info.decode + 2), c.expected);
  }
}

}  // namespace
