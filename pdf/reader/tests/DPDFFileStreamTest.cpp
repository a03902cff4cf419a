// DPDFFileStream: scans at the edges of the data, line ends, keyword matches, and temporary
// copies of decoded data with their closing space.
#include <gtest/gtest.h>

#include "common/VFile.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/tests/PDFTestSupport.h"
#include "platformlib/tests/MemoryStream.h"

namespace {

using pdf::DPDFFileStream;

// A temporary copy of the bytes.
DPDFFileStream* CopyOf(const std::string& bytes, bool size_known = true) {
  // The new stream starts with one reference. Dropping it after the copy leaves this helper with
  // nothing to free but the returned file, which the caller must Release.
  auto* source = new MemoryStream(bytes, size_known);
  auto* file = new DPDFFileStream();
  EXPECT_EQ(file->CreateFromStream(source), kOk);
  source->Release();
  return file;
}

TEST(DPDFFileStreamTest, CopiesEndInOneSpace) {
  for (bool size_known : {true, false}) {
    DPDFFileStream* empty = CopyOf("", size_known);
    EXPECT_EQ(empty->GetDataSize(), 0) << "nothing copied, nothing added";
    empty->Release();
    DPDFFileStream* full = CopyOf(std::string(4096, 'a'), size_known);
    EXPECT_EQ(full->GetDataSize(), 4097);
    // Cleared beforehand, so a true result can only come from the call. Bytes 0 to 4095 are the
    // letters, which puts the added space at offset 4096.
    uint8_t match = 0;
    EXPECT_EQ(full->ByteIs(4096, ' ', &match), kOk);
    EXPECT_TRUE(match);
    full->Release();
  }
  // Each copy closes with its own space: "ab " grows to "ab cd ", six bytes. The read asks for
  // eight and still succeeds, with the shorter count in got.
  DPDFFileStream* joined = CopyOf("ab");
  auto* more = new MemoryStream("cd");
  ASSERT_EQ(joined->AppendStream(more), kOk);
  more->Release();
  char text[8] = {};
  uint32_t got = 0;
  ASSERT_EQ(joined->ReadAt(0, 8, text, &got), kOk);
  EXPECT_EQ(std::string(text, got), "ab cd ");
  joined->Release();
}

TEST(DPDFFileStreamTest, ScansAtTheEdgesOfTheData) {
  // Offsets: CR at 3, LF at 4, "def" from 5, CR at 8, g at 9, "%%EO" from 10 to 13 and the added
  // space at 14, so size is 15.
  DPDFFileStream* file = CopyOf("abc\r\ndef\rg%%EO");  // the copy adds a final space
  const int32_t size = file->GetDataSize();
  uint8_t byte = 1;
  int32_t at = 0;
  ASSERT_EQ(file->ReadToken(DPDFFileStream::kClassRegular, 0, size - 1, &byte, &at), kOk);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(at, size) << "nothing after the last byte";
  // With 1 as the second argument the answer is -1, one before the first byte, although the 'a' at
  // offset 0 is not white.
  ASSERT_EQ(file->ReadToken(DPDFFileStream::kClassNotWhite, 1, 0, &byte, &at), kOk);
  EXPECT_EQ(at, -1);
  ASSERT_EQ(file->ReadToken(DPDFFileStream::kClassDelimiter, 0, 0, &byte, &at), kOk);
  EXPECT_EQ(byte, '%');
  EXPECT_EQ(at, 10);
  ASSERT_EQ(file->NextLineStart(0, &at), kOk);
  EXPECT_EQ(at, 5) << "CR LF";
  ASSERT_EQ(file->NextLineStart(5, &at), kOk);
  EXPECT_EQ(at, 9) << "a lone CR";
  uint8_t match = 1;
  // The keyword needs offsets 10 to 14, and 14 holds the added space where the F should be.
  ASSERT_EQ(file->MatchAt(10, "%%EOF", &match), kOk);
  EXPECT_FALSE(match) << "the data ends before the keyword does";
  ASSERT_EQ(file->MatchAt(10, "%%EO", &match), kOk);
  EXPECT_TRUE(match);
  ASSERT_EQ(file->FindLineEnd(9, &at), kOk);
  EXPECT_EQ(at, size);
  file->Release();
}

}  // namespace
