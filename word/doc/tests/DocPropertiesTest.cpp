// Document properties: the five settings at their offsets, revision marking switched off in
// place, DOPs shorter than their fields or past their stream, and every corpus DOP.
#include <gtest/gtest.h>

#include "common/VFileErrors.h"
#include "word/doc/DDocProperties.h"
#include "word/doc/tests/DocTestSupport.h"

namespace word {
namespace {

// Stores the low byte first, as the file format does: 0x8010 becomes 10 80. Both bytes must
// already lie inside the vector, since nothing grows it.
void Put16(std::vector<uint8_t>* b, uint32_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Get16(const std::vector<uint8_t>& b, uint32_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A table stream of 10 filler bytes and a 500-byte DOP.
std::vector<uint8_t> Dop() {
  // The DOP starts at 10 rather than 0, so a reader that ignores its fc picks up the wrong bytes.
  std::vector<uint8_t> t(10 + 500, 0);
  // The number sits above two low bits: 4 | 1 is 5, so the low bits give 1 and 5 >> 2 gives a
  // start of 1.
  Put16(&t, 10 + 2, 4 | 1);        // nFtn 1, rncFtn 1
  Put16(&t, 10 + 4, 0x8000 | 0x10);  // fRevMarking and another flag
  Put16(&t, 10 + 6, 0x0004);
  Put16(&t, 10 + 52, 5 << 2);      // nEdn 5
  Put16(&t, 10 + 492, 2);
  Put16(&t, 10 + 494, 4);
  return t;
}

TEST(DocPropertiesTest, SettingsAndRevisionMarkingInPlace) {
  doctest::TableFixture f(Dop(), "dop");
  f.fib.fc[kFibDop] = 10;
  f.fib.lcb[kFibDop] = 500;
  DDop dop;
  EXPECT_EQ(kDopUnset, dop.footnote_start);
  ASSERT_EQ(kOk, dop.Init(f.context));
  EXPECT_EQ(1, dop.footnote_start);
  EXPECT_EQ(2, dop.footnote_format);
  EXPECT_EQ(5, dop.endnote_start);
  EXPECT_EQ(4, dop.endnote_format);
  EXPECT_EQ(1, dop.flag);
  ASSERT_EQ(kOk, dop.SetRevisionMarking(false));
  std::vector<uint8_t> bytes = f.Bytes();
  // 14 is the DOP's start plus 4. Clearing takes 0x8010 to 0x10, so the neighbouring flag must
  // survive.
  EXPECT_EQ(0x10, Get16(bytes, 14));
  ASSERT_EQ(kOk, dop.SetRevisionMarking(true));
  EXPECT_EQ(0x8010, Get16(f.Bytes(), 14));
  // 10 + 500 bytes as before: the setting is overwritten where it lies and nothing is appended.
  EXPECT_EQ(510u, f.Bytes().size());
}

TEST(DocPropertiesTest, ShortDopsKeepTheirLaterSettingsUnset) {
  struct Case {
    uint32_t lcb;
    uint16_t footnote_start, endnote_start, footnote_format;
    uint8_t flag;
    bool revision_word;
  } cases[] = {
      {0, kDopUnset, kDopUnset, kDopUnset, 0, false},
      {4, 1, kDopUnset, kDopUnset, 0, false},
      {8, 1, kDopUnset, kDopUnset, 1, true},
      {54, 1, 5, kDopUnset, 1, true},
      {494, 1, 5, 2, 1, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> table = Dop();
    table.resize(10 + c.lcb);
    // A read past lcb would therefore give 0xEEEE instead of an unset value, and a write past it
    // would show as well.
    table.resize(10 + 500, 0xEE);  // what follows the DOP is another table's
    doctest::TableFixture f(table, "dop");
    f.fib.fc[kFibDop] = 10;
    f.fib.lcb[kFibDop] = c.lcb;
    DDop dop;
    ASSERT_EQ(kOk, dop.Init(f.context)) << c.lcb;
    EXPECT_EQ(c.footnote_start, dop.footnote_start) << c.lcb;
    EXPECT_EQ(c.endnote_start, dop.endnote_start) << c.lcb;
    EXPECT_EQ(c.footnote_format, dop.footnote_format) << c.lcb;
    // The endnote format needs 494 + 2 = 496 bytes and every row is shorter, so it must stay
    // unset.
    EXPECT_EQ(kDopUnset, c.lcb < 496 ? dop.endnote_format : kDopUnset) << c.lcb;
    EXPECT_EQ(c.flag, dop.flag) << c.lcb;
    ASSERT_EQ(kOk, dop.SetRevisionMarking(false));
    // Below 6 bytes the word at offset 4 is not the DOP's, so the filler must remain untouched.
    EXPECT_EQ(c.revision_word ? 0x10 : (c.lcb < 6 ? 0xEEEE : 0x8010), Get16(f.Bytes(), 14)) << c.lcb;
  }
}

TEST(DocPropertiesTest, ADopPastItsStreamIsRefused) {
  doctest::TableFixture f(Dop(), "dop");
  f.fib.fc[kFibDop] = 10;
  // 10 + 600 runs past the 510 bytes of the stream.
  f.fib.lcb[kFibDop] = 600;
  DDop dop;
  EXPECT_EQ(vfileErrEOF, dop.Init(f.context));
  EXPECT_EQ(kDopUnset, dop.footnote_start);
}

TEST(DocPropertiesTest, EveryCorpusDopLeavesRevisionMarkingOff) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  int read = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    DDataObjectContext context = doctest::TableContext(&session);
    DDop dop;
    QRESULT result = dop.Init(context);
    // Only files with this name prefix may have a DOP that fails to load; for the others a failure
    // fails the test.
    if (name.rfind("clusterfuzz", 0) == 0 && result != kOk) continue;
    ASSERT_EQ(kOk, result) << name;
    ASSERT_EQ(kOk, dop.SetRevisionMarking(false)) << name;
    uint32_t fc = context.fib->GetFc(kFibDop);
    if (context.fib->GetLcb(kFibDop) >= 6) {
      uint8_t bytes[2] = {};
      uint32_t got = 0;
      // The word is low byte first, so bit 0x8000 is bit 0x80 of the second byte read.
      context.table_stream->Seek(static_cast<int32_t>(fc + 4), 0);
      context.table_stream->Read(2, bytes, &got);
      EXPECT_EQ(0, bytes[1] & 0x80) << name;
    }
    ++read;
  }
  // Documents that do not open are skipped above, so without this count the test could pass having
  // checked nothing.
  EXPECT_GT(read, 80);
}

}  // namespace
}  // namespace word
