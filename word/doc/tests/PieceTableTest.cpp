// The piece table's reads over a CLX made here, the text object's reads and appends, and CLXs
// that do not hold together.
#include <gtest/gtest.h>

#include <vector>

#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"

namespace word {
namespace {

using testsupport::TestFib;

void Add16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Piece {
  uint32_t cp_end;
  uint32_t stored_fc;
};

// 16 bytes of padding, a Prc of 3 bytes, then the Pcdt over pieces from cp 0.
std::vector<uint8_t> MakeClx(const std::vector<Piece>& pieces, uint32_t* clx_length) {
  std::vector<uint8_t> b(16, 0xEE);
  b.push_back(1);
  Add16(&b, 3);
  b.insert(b.end(), {0x11, 0x22, 0x33});
  b.push_back(2);
  Add32(&b, 4 + 12 * static_cast<uint32_t>(pieces.size()));
  Add32(&b, 0);
  for (const Piece& p : pieces) Add32(&b, p.cp_end);
  for (const Piece& p : pieces) {
    Add16(&b, 0x0040);
    Add32(&b, p.stored_fc);
    Add16(&b, 0x1234);
  }
  *clx_length = static_cast<uint32_t>(b.size()) - 16;
  b.insert(b.end(), 8, 0xEE);
  return b;
}

struct Table {
  Table(const std::vector<uint8_t>& bytes, uint32_t fc, uint32_t lcb) {
    stream = new DStream();
    EXPECT_EQ(kOk, stream->GetFile()->OpenTemp());
    uint32_t written = 0;
    EXPECT_EQ(kOk, stream->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written));
    fib.fc[kClxKind] = fc;
    fib.lcb[kClxKind] = lcb;
    context.fib = &fib;
    context.table_stream = stream;
  }
  ~Table() {
    stream->GetFile()->Close();
    stream->GetFile()->Delete();
    stream->Release();
  }
  DStream* stream;
  TestFib fib;
  DDataObjectContext context;
};

TEST(PieceTableTest, MapsCharactersToBytesInBothForms) {
  uint32_t lcb = 0;
  // cps [0,10) 16-bit at 0x800; [10,15) 8-bit at 0x600; [15,15) empty; [15,20) 16-bit at 0x700.
  std::vector<uint8_t> clx =
      MakeClx({{10, 0x800}, {15, kPcdCompressed | (0x600 << 1)}, {15, 0x900}, {20, 0x700}}, &lcb);
  Table table(clx, 16, lcb);
  DPieceTable pieces;
  ASSERT_EQ(kOk, pieces.Init(table.context));
  EXPECT_EQ(4u, pieces.GetCount());
  EXPECT_EQ(0x600u, pieces.GetLowestFc());
  uint32_t fc = 0, cp = 0, index = 0;
  struct Case {
    uint32_t cp, fc;
  };
  for (Case c : {Case{0, 0x800}, Case{9, 0x812}, Case{10, 0x600}, Case{14, 0x604}, Case{15, 0x700},
                 Case{19, 0x708}}) {
    ASSERT_EQ(kOk, pieces.CpToFc(c.cp, &fc)) << c.cp;
    EXPECT_EQ(c.fc, fc) << c.cp;
    ASSERT_EQ(kOk, pieces.FcToCp(c.fc, &cp)) << c.cp;
    EXPECT_EQ(c.cp, cp) << c.cp;
  }
  EXPECT_EQ(docErrNoPiece, pieces.CpToFc(20, &fc));
  EXPECT_EQ(docErrNoPiece, pieces.FcToCp(0x10, &cp));
  // The end of a run: the cp after the byte before.
  ASSERT_EQ(kOk, pieces.FcToCpAfter(0x605, &cp, true));
  EXPECT_EQ(15u, cp);
  ASSERT_EQ(kOk, pieces.FindPieceStartingAt(15, 0x700, true, &index));
  EXPECT_EQ(3u, index);
  ASSERT_EQ(kOk, pieces.FindPieceStartingAt(15, 0x900, true, &index));
  EXPECT_EQ(2u, index);
  EXPECT_EQ(docErrNoPiece, pieces.FindPieceStartingAt(15, 0x123, true, &index));
  EXPECT_EQ(docErrNoPiece, pieces.FindPieceStartingAt(3, 0, false, &index));
  uint32_t first = 1, last = 0;
  ASSERT_EQ(kOk, pieces.GetTextBounds(&first, &last));
  EXPECT_EQ(0u, first);
  EXPECT_EQ(20u, last);
  DPcd pcd{};
  ASSERT_EQ(kOk, pieces.ReadPiece(1, nullptr, nullptr, nullptr, nullptr, &pcd));
  EXPECT_FALSE(IsPieceUnicode(pcd));
  EXPECT_EQ(docErrNoPiece, pieces.ReadPiece(4, nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(PieceTableTest, FcTableConversionsInAPieceAndSaveRewrites) {
  uint32_t lcb = 0;
  std::vector<uint8_t> clx =
      MakeClx({{10, 0x800}, {15, kPcdCompressed | (0x600 << 1)}, {20, 0x700}}, &lcb);
  Table table(clx, 16, lcb);
  DPieceTable pieces;
  ASSERT_EQ(kOk, pieces.Init(table.context));
  ASSERT_EQ(kOk, pieces.BuildFcTable(true));
  EXPECT_EQ(3u, pieces.GetFcTableCount());
  uint32_t cp = 0, fc = 0, index = 0;
  for (uint32_t f : {0x812u, 0x604u, 0x708u, 0x601u}) {
    ASSERT_EQ(kOk, pieces.FcToCp(f, &cp)) << f;
    uint32_t back = 0;
    ASSERT_EQ(kOk, pieces.CpToFc(cp, &back));
    EXPECT_EQ(f & ~1u, back & ~1u) << f;
  }
  EXPECT_EQ(docErrNoPiece, pieces.FindPieceByFc(0x70A, &index));
  // Inside a piece already held.
  DPcd pcd{};
  uint32_t start = 0;
  ASSERT_EQ(kOk, pieces.ReadPiece(1, &start, nullptr, nullptr, nullptr, &pcd));
  ASSERT_EQ(kOk, pieces.PieceFcForCp(13, pcd, start, &fc));
  EXPECT_EQ(0x603u, fc);
  ASSERT_EQ(kOk, pieces.PieceCpForFc(0x604, pcd, start, &cp));
  EXPECT_EQ(14u, cp);
  EXPECT_EQ(docErrNoPiece, pieces.PieceCpForFc(0x5FF, pcd, start, &cp));
  ASSERT_EQ(kOk, pieces.ReadPiece(0, &start, nullptr, nullptr, nullptr, &pcd));
  ASSERT_EQ(kOk, pieces.PieceCpForFc(0x813, pcd, start, &cp));
  EXPECT_EQ(9u, cp);
  // Save moves the texts: each piece keeps its form; the prm is cleared.
  ASSERT_EQ(kOk, pieces.SetPieceFc(0, 0x1000));
  ASSERT_EQ(kOk, pieces.SetPieceFc(1, 0x1014));
  ASSERT_EQ(kOk, pieces.ClearPieceModifier(2));
  EXPECT_EQ(0u, pieces.GetFcTableCount());  // an edit drops the array
  ASSERT_EQ(kOk, pieces.ReadPiece(1, nullptr, nullptr, &fc, nullptr, &pcd));
  EXPECT_EQ(0x1014u, fc);
  EXPECT_EQ(kPcdCompressed | (0x1014u << 1), pcd.fc);
  ASSERT_EQ(kOk, pieces.CpToFc(3, &fc));
  EXPECT_EQ(0x1006u, fc);
  EXPECT_EQ(docErrNoPiece, pieces.SetPieceFc(3, 0));
  EXPECT_EQ(docErrNoPiece, pieces.ClearPieceModifier(3));
  ASSERT_EQ(kOk, pieces.Flush());
  // The stored descriptor of piece 2: first word, fc, prm 0.
  uint8_t stored[8] = {};
  uint32_t read = 0;
  uint32_t at = 16 + 3 + 3 + 5 + 4 * 4 + 8 * 2;
  ASSERT_EQ(kOk, table.stream->Seek(static_cast<int32_t>(at), 0));
  ASSERT_EQ(kOk, table.stream->Read(8, stored, &read));
  EXPECT_EQ(0x0700u, static_cast<uint32_t>(stored[2] | stored[3] << 8));
  EXPECT_EQ(0u, static_cast<uint32_t>(stored[6] | stored[7] << 8));
  ASSERT_EQ(kOk, pieces.BuildFcTable(false));
  EXPECT_EQ(0u, pieces.GetFcTableCount());
}

TEST(PieceTableTest, AnEmptyPlcPcdHasNoPieces) {
  uint32_t lcb = 0;
  std::vector<uint8_t> clx = MakeClx({}, &lcb);
  Table table(clx, 16, lcb);
  DPieceTable pieces;
  ASSERT_EQ(kOk, pieces.Init(table.context));
  uint32_t fc = 0, first = 0, last = 0;
  EXPECT_EQ(docErrNoPiece, pieces.CpToFc(0, &fc));
  EXPECT_EQ(docErrNoPiece, pieces.GetTextBounds(&first, &last));
}

TEST(PieceTableTest, ClxsThatDoNotHoldTogetherAreRefused) {
  uint32_t lcb = 0;
  std::vector<uint8_t> good = MakeClx({{10, 0x800}}, &lcb);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t fc, lcb;
    QRESULT expected;
  };
  std::vector<uint8_t> bad_kind = good;
  bad_kind[16] = 3;
  std::vector<uint8_t> long_prc = good;
  long_prc[17] = 0xFF;  // a Prc past the CLX
  std::vector<uint8_t> short_plc = good;
  short_plc[23] = 2;  // PlcPcd of 2 bytes
  std::vector<uint8_t> huge_plc = good;
  huge_plc[26] = 0x7F;  // PlcPcd past the CLX
  std::vector<uint8_t> backward = good;
  backward[27] = 20;  // first cp 20, last 10
  const Case cases[] = {
      {"no CLX", good, 16, 0, docErrNoPieceTable},
      {"clxt 3", bad_kind, 16, lcb, docErrBadPieceTable},
      {"a Prc past the CLX", long_prc, 16, lcb, docErrBadPieceTable},
      {"a PlcPcd under 4 bytes", short_plc, 16, lcb, docErrBadPieceTable},
      {"a PlcPcd past the CLX", huge_plc, 16, lcb, docErrBadPieceTable},
      {"a CLX past the table stream", good, 16, 0xFFFFFF00, docErrBadPieceTable},
      {"cps that run backward", backward, 16, lcb, docErrBadPieceTable},
  };
  for (const Case& c : cases) {
    Table table(c.bytes, c.fc, c.lcb);
    DPieceTable pieces;
    EXPECT_EQ(c.expected, pieces.Init(table.context)) << c.what;
  }
}

struct TextStream {
  explicit TextStream(const std::vector<uint8_t>& bytes) {
    stream = new DStream();
    EXPECT_EQ(kOk, stream->GetFile()->OpenTemp());
    uint32_t written = 0;
    EXPECT_EQ(kOk, stream->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written));
    registry.Init();
    context.registry = &registry;
  }
  ~TextStream() {
    stream->GetFile()->Close();
    stream->GetFile()->Delete();
    stream->Release();
  }
  DStream* stream;
  DListenerRegistry registry;
  DDataObjectContext context;
};

TEST(TextObjectTest, ReadsBothFormsAcrossWindowsWithSymbolsAndNulls) {
  std::vector<uint8_t> bytes(10000, 'x');
  // 16-bit at 100: "A", U+F041, NUL, U+20AC; 8-bit at 5000: "a", 0x80, NUL, "b".
  const uint8_t wide[] = {'A', 0, 0x41, 0xF0, 0, 0, 0xAC, 0x20};
  std::copy(std::begin(wide), std::end(wide), bytes.begin() + 100);
  const uint8_t narrow[] = {'a', 0x80, 0, 'b'};
  std::copy(std::begin(narrow), std::end(narrow), bytes.begin() + 5000);
  TextStream file(bytes);
  DTextObject text;
  ASSERT_EQ(kOk, text.Init(file.context, file.stream, 96, 104));  // opened window ends inside
  std::u16string out;
  ASSERT_EQ(kOk, text.ReadText(100, 8, true, &out));
  EXPECT_EQ(u"AA_\u20AC", out);
  ASSERT_EQ(kOk, text.ReadText(5000, 4, false, &out));
  EXPECT_EQ(u"a\u20AC_b", out);
  // A long read through the read window, moved as it goes.
  ASSERT_EQ(kOk, text.ReadText(6000, 3000, false, &out));
  EXPECT_EQ(std::u16string(3000, u'x'), out);
  EXPECT_NE(kOk, text.ReadText(9990, 20, false, &out));  // past the stream
}

TEST(TextObjectTest, AppendsIntoARegionEndingOnABlockAndTrimsItOnFlush) {
  TextStream file(std::vector<uint8_t>(1000, 0));
  DTextObject text;
  ASSERT_EQ(kOk, text.Init(file.context, file.stream, 0, 0));
  std::u16string input = u"ab\rcd";
  uint32_t fc = 0, written = 0;
  uint8_t done = 1, paragraph = 0;
  ASSERT_EQ(kOk, text.AppendText(&input, &fc, &written, &done, &paragraph));
  EXPECT_EQ(1000u, fc);
  EXPECT_EQ(6u, written);
  EXPECT_EQ(0, done);
  EXPECT_EQ(1, paragraph);
  EXPECT_EQ(u"cd", input);
  EXPECT_EQ(1000u, text.GetRegionStart());
  EXPECT_EQ(536u, text.GetRegionSize());
  uint32_t size = 0;
  file.stream->GetSize(&size);
  EXPECT_EQ(1536u, size);
  ASSERT_EQ(kOk, text.AppendText(&input, &fc, &written, &done, &paragraph));
  EXPECT_EQ(1006u, fc);
  EXPECT_EQ(1, done);
  text.RetractLastChar(1008);  // "d" goes; the next character takes its place
  std::u16string read;
  ASSERT_EQ(kOk, text.ReadText(1000, 8, true, &read));
  EXPECT_EQ(u"ab\rc", read);
  ASSERT_EQ(kOk, text.Flush());
  file.stream->GetSize(&size);
  EXPECT_EQ(1008u, size);
}

// Text read just before an append region fills the general read window on into the region
// while it is being written; once typing goes on in the next region, the first region's text
// is read through that window again and must be what was written (it read back as nulls).
TEST(TextObjectTest, AFullRegionReadsAsWrittenAfterAReadJustBeforeIt) {
  TextStream file(std::vector<uint8_t>(1000, 'x'));
  DTextObject text;
  ASSERT_EQ(kOk, text.Init(file.context, file.stream, 0, 0));
  std::u16string typed;
  uint32_t fc = 0, written = 0, first = 0;
  uint8_t done = 0, paragraph = 0;
  uint32_t region = 0;
  for (int i = 0; i < 4096; ++i) {
    std::u16string key(1, static_cast<char16_t>(u'a' + i % 26));
    ASSERT_EQ(kOk, text.AppendText(&key, &fc, &written, &done, &paragraph));
    if (i == 0) {
      first = fc;
      region = text.GetRegionStart();
      // A read of the text before the region, as the queries make after each edit.
      std::u16string before;
      ASSERT_EQ(kOk, text.ReadText(first - 20, 20, false, &before));
      EXPECT_EQ(std::u16string(20, u'x'), before);
    }
    if (text.GetRegionStart() != region) break;  // the next region
    typed += static_cast<char16_t>(u'a' + i % 26);
  }
  ASSERT_GT(typed.size(), 100u);
  std::u16string read;
  ASSERT_EQ(kOk, text.ReadText(first, static_cast<uint32_t>(2 * typed.size()), true, &read));
  EXPECT_TRUE(read == typed);
}

}  // namespace
}  // namespace word
