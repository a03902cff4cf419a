// Tests of the PICT stream reader: header and opcode modes, padding, end of picture, records.
#include <gtest/gtest.h>

#include <string>

#include "common/StreamErrors.h"
#include "common/VString.h"
#include "platformlib/PictReader.h"
#include "platformlib/tests/MemoryStream.h"

using platformlib::PictColourTable;
using platformlib::PictPixMapHeader;
using platformlib::PictReader;

namespace {

// Size word and frame (top 10, left 20, bottom 50, right 80), then the given bytes.
std::string Picture(const std::string& rest) {
  // The explicit length 10 is needed because the bytes contain zeros; building from the literal
  // alone would stop at the first one.
  return std::string("\x01\x00\x00\x0A\x00\x14\x00\x32\x00\x50", 10) + rest;
}

// Gives up its stream reference on leaving scope, even when an ASSERT returns early. Each test
// declares it before the reader, so the reader is destroyed while the stream is still held.
struct StreamHolder {
  explicit StreamHolder(std::string bytes, bool size_known = true)
      : stream(new MemoryStream(std::move(bytes), size_known)) {}
  ~StreamHolder() { stream->Release(); }
  MemoryStream* stream;
};

TEST(PictReaderTest, VersionTwoUsesWordOpcodesAfterTheVersionOpcode) {
  // Open consumes the version opcode 0x0011 and its operand 0x02FF, so the first ReadOpcode below
  // returns 0x0C00.
  StreamHolder s(Picture(std::string("\x00\x11\x02\xFF\x0C\x00\x00\xA0", 8)));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  EXPECT_EQ(reader.GetOpcodeSize(), 2u);
  EXPECT_EQ(reader.GetPictureSize(), 0x0100);
  QRect frame = reader.GetFrame();
  // The file stores edges as top, left, bottom, right; the width is 80 - 20 = 60 and the height 50
  // - 10 = 40.
  EXPECT_EQ(frame.x, 20);
  EXPECT_EQ(frame.y, 10);
  EXPECT_EQ(frame.width, 60);
  EXPECT_EQ(frame.height, 40);
  uint16_t opcode = 0;
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, 0x0C00);
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, 0x00A0);
  // At the end of the data a version-2 picture ends rather than fails.
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, PictReader::kOpcodeEndOfPicture);
}

TEST(PictReaderTest, VersionOneUsesByteOpcodesRightAfterTheVersion) {
  // The opcode 0xA0 sits at offset 12, the word at 13 and the opcode 0xFF at 15. Both odd offsets
  // are read as they stand, because byte opcodes have no padding.
  StreamHolder s(Picture(std::string("\x11\x01\xA0\x00\x82\xFF", 6)));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  EXPECT_EQ(reader.GetOpcodeSize(), 1u);
  uint16_t opcode = 0;
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, 0xA0);
  uint16_t word = 0;
  ASSERT_EQ(reader.ReadWord(&word), kOk);
  EXPECT_EQ(word, 0x0082);
  ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
  EXPECT_EQ(opcode, 0xFF);
  // Version 1 has no implicit end: past the data the read fails.
  EXPECT_EQ(reader.ReadOpcode(&opcode), streamErrEOF);
}

TEST(PictReaderTest, OddPositionSkipsPaddingAndUnknownSizeReadsOn) {
  // Opcode 0x0001 read, then one data byte, then the next opcode after a padding byte.
  std::string body =
      std::string("\x00\x11\x02\xFF", 4) + std::string("\x00\xA1\x07\x00\x00\x1E", 6);
  // The header and version fill 14 bytes, the opcode takes offsets 14 and 15, and the data byte
  // 16. The next read starts at the odd offset 17 and must skip one byte to find 0x001E at 18;
  // without the skip it would return 0.
  for (bool size_known : {true, false}) {
    StreamHolder s(Picture(body), size_known);
    PictReader reader;
    ASSERT_EQ(reader.Open(s.stream), kOk);
    uint16_t opcode = 0;
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    EXPECT_EQ(opcode, 0x00A1);
    uint8_t byte = 0;
    ASSERT_EQ(reader.ReadByte(&byte), kOk);
    ASSERT_EQ(reader.ReadOpcode(&opcode), kOk);
    EXPECT_EQ(opcode, 0x001E) << size_known;
  }
}

TEST(PictReaderTest, RecordsAreBigEndian) {
  std::string rest = std::string("\x00\x11\x02\xFF", 4) +
                     // colour table: seed, flags, size 1 (two entries)
                     std::string("\x00\x00\x00\x05\x80\x00\x00\x01", 8) +
                     std::string("\x00\x00\xFF\xFF\x00\x00\x12\x34", 8) +
                     std::string("\x00\x01\x00\x00\xAB\xCD\x00\x00", 8) +
                     // Pascal string "Hi"
                     std::string("\x02Hi", 3);
  StreamHolder s(Picture(rest));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  PictColourTable table;
  ASSERT_EQ(reader.ReadColourTable(&table), kOk);
  // Each entry is four words: value, red, green, blue.
  EXPECT_EQ(table.seed, 5u);
  EXPECT_EQ(table.flags, 0x8000);
  // The stored size is the entry count less one. This must be an ASSERT, since entries[1] is read
  // below.
  ASSERT_EQ(table.size, 1);
  EXPECT_EQ(table.entries[0].red, 0xFFFF);
  EXPECT_EQ(table.entries[0].blue, 0x1234);
  EXPECT_EQ(table.entries[1].value, 1);
  EXPECT_EQ(table.entries[1].green, 0xABCD);
  VString text;
  uint32_t consumed = 0;
  // Finding the string here also shows that the table read took exactly 24 bytes, 8 of header and
  // two entries of 8.
  ASSERT_EQ(reader.ReadPascalString(&text, &consumed), kOk);
  // The consumed count includes the length byte, while the text length does not.
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(text.GetLength(), 2u);
}

TEST(PictReaderTest, PixMapHeaderOnlyReadsTheExtraFieldsOfAPixelMap) {
  std::string pixmap = std::string("\x80\x10\x00\x00\x00\x00\x00\x02\x00\x08", 10) +
                       std::string(
                           "\x00\x00\x00\x04\x00\x00\x00\x00\x00\x48\x00\x00\x00\x48"
                           "\x00\x00\x00\x10\x00\x10\x00\x03\x00\x05\x00\x00\x00\x00"
                           "\x00\x00\x00\x00\x00\x00\x00\x00",
                           36);
  std::string bitmap = std::string("\x00\x02\x00\x00\x00\x00\x00\x02\x00\x10", 10);
  // The bitmap follows the pixel map directly, so its values come out right only if the first read
  // took all 46 bytes, 10 shared and 36 extra.
  StreamHolder s(Picture(std::string("\x00\x11\x02\xFF", 4) + pixmap + bitmap));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  PictPixMapHeader header;
  ASSERT_EQ(reader.ReadPixMapHeader(&header, false), kOk);
  // The top bit of row_bytes marks a pixel map and stays in the field. The low bits give 16 bytes
  // a row, 8 pixels of 16 bits.
  EXPECT_EQ(header.row_bytes, 0x8010);
  EXPECT_EQ(header.bounds.width, 8);
  EXPECT_EQ(header.bounds.height, 2);
  EXPECT_EQ(header.pack_type, 4);
  EXPECT_EQ(header.pixel_size, 16);
  EXPECT_EQ(header.component_count, 3);
  EXPECT_EQ(header.component_size, 5);
  // The same header object is reused on purpose: pixel_size must fall from 16 back to 0, so
  // nothing of the pixel map may linger.
  ASSERT_EQ(reader.ReadPixMapHeader(&header, false), kOk);
  EXPECT_EQ(header.row_bytes, 2);
  EXPECT_EQ(header.bounds.width, 16);
  EXPECT_EQ(header.pixel_size, 0);
}

TEST(PictReaderTest, TruncatedDataFailsWithTheEndOfStream) {
  // The size 9 promises ten entries, but the data ends right after it.
  StreamHolder s(Picture(std::string("\x00\x11\x02\xFF\x00\x00\x00\x05\x80\x00\x00\x09", 12)));
  PictReader reader;
  ASSERT_EQ(reader.Open(s.stream), kOk);
  PictColourTable table;
  EXPECT_EQ(reader.ReadColourTable(&table), streamErrEOF);
  // Three bytes hold the size word and half of the first frame coordinate, so Open itself runs out
  // of data.
  StreamHolder tiny(std::string("\x00\x01\x00", 3));
  PictReader short_reader;
  EXPECT_EQ(short_reader.Open(tiny.stream), streamErrEOF);
  EXPECT_NE(short_reader.Open(nullptr), kOk);
}

}  // namespace
