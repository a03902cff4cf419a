// The view position table (indexes, the file layout, damaged files), ScaleMulDiv against 64-bit
// arithmetic and the completion of typed link addresses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "common/tests/TestFiles.h"
#include "word/model/DViewPositionTable.h"

namespace word {
namespace {

// Joins four bytes at a time into a word, lowest byte first, so 01 02 00 00 gives 0x201; one to
// three bytes left over at the end are dropped.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The top byte is made unsigned first, because shifting a byte of 0x80 or more by 24 would
    // reach the sign bit of int.
    words.push_back(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                    (static_cast<uint32_t>(bytes[i + 3]) << 24));
  }
  return words;
}

// Pairs a temporary file with a VFile open on it. Members are destroyed in reverse order, so vfile
// goes away while file is still alive.
struct FileFixture {
  testfiles::TempFile file{"vpt"};
  VFile vfile;
  FileFixture() {
    EXPECT_EQ(vfile.SetPath(file.device()), kOk);
    EXPECT_EQ(vfile.Open(2), kOk);
  }
  std::vector<uint8_t> Bytes() {
    // Writes may still sit in the VFile's buffer; without the flush, the direct read of the file
    // could miss them.
    vfile.FlushBuffer();
    return file.Read();
  }
};

TEST(ViewPositionTableTest, Indexes) {
  DViewPositionTable table;
  // Starts away from 0, so the check below proves that the call stored a count.
  uint32_t value = 9;
  EXPECT_EQ(table.GetWindowCount(&value), kOk);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(table.SetActiveWindow(0), viewPosErrBadIndex);
  ASSERT_EQ(table.SetWindowCount(2), kOk);
  EXPECT_EQ(table.SetActiveWindow(2), viewPosErrBadIndex) << "index equal to the count";
  EXPECT_EQ(table.SetSelectionWindow(2), viewPosErrBadIndex);
  EXPECT_EQ(table.SetActiveWindow(1), kOk);
  EXPECT_EQ(table.SetRecordCount(2, 1), viewPosErrBadIndex);
  EXPECT_EQ(table.GetRecordCount(2, &value), viewPosErrBadIndex);
  ASSERT_EQ(table.SetRecordCount(1, 3), kOk);
  uint32_t record[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(table.SetRecord(1, 3, record), viewPosErrBadIndex);
  // Window 0 has no records yet, so even index 0 is out of range there.
  EXPECT_EQ(table.SetRecord(0, 0, record), viewPosErrBadIndex);
  EXPECT_EQ(table.SetCurrentRecord(1, 3), viewPosErrBadIndex);
  EXPECT_EQ(table.SetCurrentRecord(1, 2), kOk);
  EXPECT_EQ(table.SetRecord(1, 2, record), kOk);
  uint32_t back[7] = {};
  EXPECT_EQ(table.GetRecord(1, 2, back), kOk);
  EXPECT_EQ(std::vector<uint32_t>(back, back + 7), std::vector<uint32_t>(record, record + 7));
  EXPECT_EQ(table.GetRecord(1, 0, back), kOk);
  EXPECT_EQ(back[0], 0u) << "new records are zeroed";
  // A new record count frees the old records.
  ASSERT_EQ(table.SetRecordCount(1, 1), kOk);
  EXPECT_EQ(table.GetRecord(1, 0, back), kOk);
  EXPECT_EQ(back[6], 0u);
  table.Free();
  // Window 1 was active before Free, so a 0 here shows that the active index was reset too.
  EXPECT_EQ(table.GetActiveWindow(&value), kOk);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(table.GetRecordCount(0, &value), viewPosErrBadIndex);
}

TEST(ViewPositionTableTest, FileLayout) {
  FileFixture f;
  DViewPositionTable empty;
  // The 11 words are eight of header, then the window count, the selection window and the active
  // window.
  ASSERT_EQ(empty.Write(&f.vfile, 0), kOk);
  EXPECT_EQ(f.Bytes().size(), 44u) << "no windows: 11 words";

  DViewPositionTable table;
  // The eighth word, 99, is not kept: the file and the table read back from it hold 1 in its
  // place.
  const uint32_t header[8] = {10, 11, 12, 13, 14, 15, 16, 99};
  ASSERT_EQ(table.SetWindowCount(2), kOk);
  table.SetHeader(header);
  table.SetSelectionWindow(1);
  table.SetActiveWindow(0);
  ASSERT_EQ(table.SetRecordCount(0, 2), kOk);
  table.SetCurrentRecord(0, 1);
  const uint32_t a[7] = {1, 2, 3, 4, 5, 6, 7};
  const uint32_t b[7] = {0xFFFFFFFF, 8, 9, 10, 11, 12, 13};
  table.SetRecord(0, 0, a);
  table.SetRecord(0, 1, b);
  // At offset 4 the file's first word stays the 0 that the empty table left there. The table then
  // takes 29 words: 11 fixed ones, a record count and a current record for both windows, and two
  // records of seven.
  ASSERT_EQ(table.Write(&f.vfile, 4), kOk);
  std::vector<uint32_t> expected = {0, 10, 11, 12, 13, 14, 15, 16, 1, 2, 1, 0, 2, 1};
  expected.insert(expected.end(), a, a + 7);
  expected.insert(expected.end(), b, b + 7);
  // Window 1 has no records, so its part is just a record count of 0 and a current record of 0.
  expected.push_back(0);
  expected.push_back(0);
  EXPECT_EQ(Words(f.Bytes()), expected);

  DViewPositionTable read;
  ASSERT_EQ(read.Read(&f.vfile, 4), kOk);
  uint32_t got[8] = {};
  read.GetHeader(got);
  EXPECT_EQ(got[7], 1u);
  EXPECT_EQ(got[0], 10u);
  uint32_t value = 0;
  read.GetWindowCount(&value);
  EXPECT_EQ(value, 2u);
  read.GetSelectionWindow(&value);
  EXPECT_EQ(value, 1u);
  read.GetCurrentRecord(0, &value);
  EXPECT_EQ(value, 1u);
  uint32_t record[7];
  ASSERT_EQ(read.GetRecord(0, 1, record), kOk);
  EXPECT_EQ(record[0], 0xFFFFFFFFu);
  read.GetRecordCount(1, &value);
  EXPECT_EQ(value, 0u);

  EXPECT_EQ(read.Write(nullptr, 0), viewPosErrBadIndex);
  EXPECT_EQ(read.Read(nullptr, 0), viewPosErrBadIndex);
}

TEST(ViewPositionTableTest, DamagedFiles) {
  FileFixture f;
  DViewPositionTable table;
  ASSERT_EQ(table.SetWindowCount(1), kOk);
  ASSERT_EQ(table.SetRecordCount(0, 3), kOk);
  ASSERT_EQ(table.Write(&f.vfile, 0), kOk);
  // One window with three records makes 44 + 8 + 3 * 28 = 136 bytes, so the loop below tries 34
  // lengths, from 0 to 132.
  const std::vector<uint8_t> good = f.Bytes();
  // Cut anywhere: the read fails with the file's error and keeps what it got.
  for (size_t cut = 0; cut < good.size(); cut += 4) {
    testfiles::TempFile file("vpt");
    file.Write(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    VFile vfile;
    ASSERT_EQ(vfile.SetPath(file.device()), kOk);
    ASSERT_EQ(vfile.Open(1), kOk);
    DViewPositionTable read;
    EXPECT_NE(read.Read(&vfile, 0), kOk) << cut;
  }
  // Counts past the file are refused before anything is allocated.
  for (size_t at : {32u, 44u}) {
    std::vector<uint8_t> bytes = good;
    // Offset 32 holds the window count and 44 the first window's record count; the chosen one
    // becomes 0xFFFFFFFF.
    bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
    testfiles::TempFile file("vpt");
    file.Write(bytes);
    VFile vfile;
    ASSERT_EQ(vfile.SetPath(file.device()), kOk);
    ASSERT_EQ(vfile.Open(1), kOk);
    DViewPositionTable read;
    EXPECT_EQ(read.Read(&vfile, 0), viewPosErrOutOfMemory) << at;
  }
}

TEST(ScaleMulDivTest, Cases) {
  struct Case {
    uint32_t part, whole, value, expected;
  };
  // 5 of 10 on 7 is 3.5 and gives 3, so fractions are cut. A part above the whole gives 0, as does
  // a zero in any place. 10 of 10 on 0xFFFFFFFF loses the low ten bits, while a huge whole with
  // the small value 1000 still comes out exact.
  const Case kCases[] = {
      {5, 10, 7, 3},           {11, 10, 7, 0},          {1, 2, 0x10000000, 0x8000000},
      {0, 10, 7, 0},           {5, 0, 7, 0},            {5, 10, 0, 0},
      {10, 10, 0xFFFFFFFF, 0xFFFFFC00}, {1, 1, 1, 1},   {0xFFFFFFFF, 0xFFFFFFFF, 1000, 1000},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ScaleMulDiv(c.part, c.whole, c.value), c.expected)
        << c.part << " " << c.whole << " " << c.value;
  }
}

TEST(ScaleMulDivTest, Against64BitArithmetic) {
  // The fixed seed draws the same numbers on each run, so a failure can be repeated.
  std::mt19937 random(23);
  auto draw = [&random]() {
    // Values of every magnitude.
    const uint32_t bits = random() % 33;
    // Zero bits is handled apart, since a shift by 32 is undefined for a 32-bit type; 8 bits leave
    // a value from 0 to 255.
    return bits == 0 ? 0u : static_cast<uint32_t>(random() >> (32 - bits));
  };
  for (int i = 0; i < 200000; ++i) {
    uint32_t whole = draw();
    uint32_t part = draw();
    const uint32_t value = draw();
    // A part above the whole gives 0, which would say nothing about precision.
    if (part > whole) std::swap(part, whole);
    const uint32_t got = ScaleMulDiv(part, whole, value);
    if (whole == 0 || value == 0) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    // With part no larger than whole the quotient cannot exceed value, so it fits 32 bits.
    const uint64_t exact = uint64_t{part} * value / whole;
    ASSERT_LE(exact, 0xFFFFFFFFu);
    // In this range part * value is at most 1024 * 0x3FFFFF, which stays below 2^32, so the result
    // must match exactly.
    if ((whole <= 1024 || value <= 1024) && whole < 0x400000 && value < 0x400000) {
      ASSERT_EQ(got, exact) << part << " " << whole << " " << value;
    } else {
      // Scaled: within two parts in 1024 of the value either way (the ratio is taken to 1/1024
      // from a part and whole that may themselves be shifted) plus the rounding of the shifted
      // value.
      const uint64_t error = got > exact ? got - exact : exact - got;
      // For example, a value of 0x100000 may be off by 2048 + 2048 = 4096.
      ASSERT_LE(error, value / 512 + 2048)
          << part << " " << whole << " " << value;
    }
  }
}

std::u16string Normalized(const std::u16string& address, int32_t kind = kVStringUtf16LE) {
  VString in, out;
  if (kind == kVStringUtf16LE) {
    in.SetWide(reinterpret_cast<const WCHAR*>(address.data()),
               static_cast<uint32_t>(address.size()), kVStringUtf16LE);
  } else {
    // Each character is cut to one byte, so a narrow test address has to be plain ASCII.
    std::string narrow(address.begin(), address.end());
    in.SetNarrow(narrow.data(), static_cast<uint32_t>(narrow.size()), kind);
  }
  EXPECT_EQ(NormalizeHyperlinkAddress(in, &out), kOk);
  EXPECT_EQ(out.GetKind(), kVStringUtf16LE);
  const WCHAR* wide = out.GetWide();
  return wide == nullptr ? std::u16string() : std::u16string(reinterpret_cast<const char16_t*>(wide), out.GetLength());
}

TEST(NormalizeHyperlinkAddressTest, Cases) {
  struct Case {
    std::u16string address, expected;
  };
  const Case kCases[] = {
      {u"http://example.com", u"http://example.com"},
      {u"ftp://a.b/c", u"ftp://a.b/c"},
      {u"see x://y", u"see x://y"},
      {u"FILE:://x", u"FILE:://x"},
      {u"MAILTO:someone@x.org", u"MAILTO:someone@x.org"},
      {u"mailto:", u"mailto:"},
      {u"mailto", u"http://mailto"},
      {u"someone@x.org", u"mailto:someone@x.org"},
      {u"www.example.com", u"http://www.example.com"},
      {u"www.example.com/@user", u"mailto:www.example.com/@user"},
      {u"", u"http://"},
      {u":/", u"http://:/"},
      {u"\u00e9t\u00e9@\u00e9.fr", u"mailto:\u00e9t\u00e9@\u00e9.fr"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Normalized(c.address), c.expected);
  }
  EXPECT_EQ(Normalized(u"a@b", kVStringWindows1252), u"mailto:a@b") << "narrow text in";
  VString in;
  EXPECT_EQ(NormalizeHyperlinkAddress(in, nullptr), kOk);
}

}  // namespace
}  // namespace word
