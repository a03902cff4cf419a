// DPDFImageStream: forwarding to the sample stream, the owned tables, and the mask slots that
// the reader never fills.
#include "pdf/reader/DPDFImageStream.h"

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "pdf/reader/tests/MemoryStream.h"

namespace pdf {
namespace {

TEST(DPDFImageStreamTest, ForwardsAndOwnsItsTables) {
  auto* image = new DPDFImageStream();
  uint8_t buffer[4];
  uint32_t got = 0;
  // Until SetImage succeeds there are no samples, and Read and Write both report an invalid
  // parameter. Once samples are set, Write answers not implemented instead.
  EXPECT_EQ(image->Read(4, buffer, &got), generalErrInvalidParameter);
  EXPECT_EQ(image->Write(4, buffer, &got), generalErrInvalidParameter);

  auto* samples = new test::MemoryStream(test::Bytes({1, 2, 3, 4, 5, 6}));
  PDFImageInfo info{};
  info.width = 2;
  info.height = 1;
  info.bits_per_component = 8;
  // Allocated with new[] because the image stream takes the tables over; the test must not delete
  // them. Six floats make one low and high pair for each RGB component.
  info.decode = new float[6]{0, 1, 0, 1, 0, 1};
  info.color_space = kPDFImageRGB;
  info.palette = new uint8_t[3]{9, 9, 9};  // freed by the image stream (ASan checks)
  EXPECT_EQ(image->SetImage(nullptr, samples), generalErrInvalidParameter);
  ASSERT_EQ(image->SetImage(&info, samples), kOk);
  // The three are the creating reference, the image's own and this probe. The two releases below
  // undo the probe and the creating one, so the image alone keeps the samples alive.
  EXPECT_EQ(samples->AddRef(), 3u) << "the image stream holds a reference";
  samples->Release();
  samples->Release();

  // Skipping two of the six bytes leaves 3, 4, 5, 6, exactly the four asked for.
  ASSERT_EQ(image->Seek(2, 0), kOk);
  ASSERT_EQ(image->Read(4, buffer, &got), kOk);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(image->Read(4, nullptr, &got), generalErrInvalidParameter);
  uint32_t size = 0;
  EXPECT_EQ(image->GetSize(&size), kOk);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(image->Write(1, buffer, &got), generalErrNotImplemented);
  EXPECT_EQ(image->SetSize(1), generalErrNotImplemented);

  const uint8_t colour[4] = {1, 10, 20, 30};
  ASSERT_EQ(image->SetPaintColor(colour), kOk);
  PDFImageInfo out{};
  ASSERT_EQ(image->GetImageInfo(&out), kOk);
  EXPECT_EQ(out.width, 2u);
  // The same pointer comes back, not a copy, so the caller must not free it or use it after the
  // image is gone.
  EXPECT_EQ(out.decode, info.decode);
  EXPECT_EQ(out.paint_color[3], 30);
  EXPECT_EQ(image->GetMaskInfo(&out), generalErrInvalidParameter);
  EXPECT_EQ(image->ReadMask(1, buffer, &got), generalErrInvalidParameter);
  EXPECT_EQ(image->GetOrientation(), 0u);
  // 5 is not stored as given: it reads back as 1, the remainder after division by 4.
  image->SetOrientation(5);
  EXPECT_EQ(image->GetOrientation(), 1u);
  image->Release();
}

}  // namespace
}  // namespace pdf
