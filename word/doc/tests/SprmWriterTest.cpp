// Grpprl writers: formats turned into sprms and read back by the sprm interpreter, merges,
// large paragraph grpprls moved to the Data stream and read back from it (and by a python
// reader of the stream's bytes), Data-stream blocks of copied paragraphs, table operations of
// fast-saved pieces on the row definition, and the corpus's fast-saved documents folded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/IQrnStream.h"
#include "common/Utilities.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/ModelErrors.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Grpprl(const uint8_t* b, uint16_t n) { return Bytes(b, b + n); }

// EXPECT is used instead of ASSERT because gtest's ASSERT macros return without a value and need a
// void function. The removals are opcodes that the caller is to delete from stored properties,
// kept apart from the sprms to add.
Bytes BuildCharacter(DCharFormat* format, std::vector<uint16_t>* removals = nullptr) {
  uint8_t out[256];
  uint16_t length = 0;
  uint16_t removal[16];
  uint16_t count = 0;
  doctest::DocumentProvider provider(nullptr, 10, 0);
  EXPECT_EQ(kOk, BuildCharacterGrpprl(format, &provider, out, &length, removal, &count));
  if (removals != nullptr) removals->assign(removal, removal + count);
  return Grpprl(out, length);
}

// The paragraph builder needs no provider, so unlike BuildCharacter this takes the format alone.
Bytes BuildParagraph(const DParaFormat& format, std::vector<uint16_t>* removals = nullptr) {
  uint8_t out[256];
  uint16_t length = 0;
  uint16_t removal[16];
  uint16_t count = 0;
  EXPECT_EQ(kOk, BuildParagraphGrpprl(format, out, &length, removal, &count));
  if (removals != nullptr) removals->assign(removal, removal + count);
  return Grpprl(out, length);
}

TEST(SprmWriterTest, CharacterFormatsGiveTheirSprmsInOrder) {
  DCharFormat colour;
  colour.colour_ = 0xFF0000;
  colour.SetSpecified(kCharColour, true);
  // One colour gives two sprms: first the palette index 6, then the full colour with red in the
  // first byte and a zero fourth byte.
  EXPECT_EQ((Bytes{0x42, 0x2A, 6, 0x70, 0x68, 0xFF, 0, 0, 0}), BuildCharacter(&colour));

  DCharFormat shading;
  uint32_t none = kNoHighlight, fore = 0x0000FF, back = 0xFFFF00;
  uint16_t pattern = 2;
  shading.SetShading(&none, &fore, &back, &pattern);
  shading.SetSpecified(kCharShading, true);
  std::vector<uint16_t> removals;
  Bytes b = BuildCharacter(&shading, &removals);
  // Having no highlight is not written as a sprm. It is reported as a removal, so that a merge can
  // delete a highlight already stored.
  EXPECT_EQ(std::vector<uint16_t>{sprmCHighlight}, removals);
  // The old shading packs three fields into 16 bits: foreground index in bits 0 to 4, background
  // index in bits 5 to 9, pattern from bit 10. The newer sprm behind it has both colours in full,
  // 4 bytes each, and then the pattern in 2, which makes its length byte 10.
  const uint16_t shd80 = static_cast<uint16_t>(RgbToIco(fore) | RgbToIco(back) << 5 | 2 << 10);
  EXPECT_EQ((Bytes{0x66, 0x48, static_cast<uint8_t>(shd80), static_cast<uint8_t>(shd80 >> 8), 0x71,
                   0xCA, 10, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0, 2, 0}),
            b);

  DCharFormat size;
  size.size_ = 5000;
  size.SetSpecified(kCharSize, true);
  size.bold_ = 1;
  size.SetSpecified(kCharBold, true);
  size.vertical_ = 2;
  size.SetSpecified(kCharSubscript, true);
  // The size 5000 comes out as 0x0CCC, which is 3276, so the builder limits it instead of writing
  // what was asked.
  EXPECT_EQ((Bytes{0x43, 0x4A, 0xCC, 0x0C, 0x35, 0x08, 1, 0x48, 0x2A, 2}), BuildCharacter(&size));
}

TEST(SprmWriterTest, CharacterGrpprlsReadBackAsTheirFormats) {
  DCharFormat format;
  format.size_ = 28;
  format.bold_ = 1;
  format.italic_ = 0;
  format.strike_ = 1;
  format.small_caps_ = 1;
  format.all_caps_ = 0;
  format.double_strike_ = 1;
  format.underline_ = 3;
  format.colour_ = 0x008000;
  format.font_index_ = 2;
  for (uint32_t a : {kCharSize, kCharBold, kCharItalic, kCharStrike, kCharSmallCaps, kCharAllCaps,
                     kCharDoubleStrike, kCharUnderline, kCharColour, kCharFontIndex}) {
    // All ten attributes are flagged before a single build, so the sprms must also work side by
    // side in one grpprl. Italic and all caps are given as 0 to check that an explicit off
    // survives the round trip.
    format.SetSpecified(a, true);
  }
  Bytes grpprl = BuildCharacter(&format);
  // The walk checks that the lengths add up before the interpreter reads the same bytes, so a
  // length error shows up here and not as a wrong format below.
  EXPECT_TRUE(WalkGrpprl(grpprl.data(), static_cast<uint32_t>(grpprl.size())).ends_inside);
  doctest::FreshRecords records;
  doctest::DocumentProvider provider(nullptr, 10, 0);
  ASSERT_EQ(kOk, ApplyGrpprl(&provider, grpprl.data(), static_cast<uint32_t>(grpprl.size()),
                             nullptr, &records.chp, nullptr));
  DCharFormat read;
  ChpToCharacterFormat(records.chp, &read, false);
  EXPECT_EQ(28u, read.size_);
  EXPECT_EQ(1, read.bold_);
  EXPECT_EQ(0, read.italic_);
  EXPECT_EQ(1, read.strike_);
  EXPECT_EQ(1, read.small_caps_);
  EXPECT_EQ(0, read.all_caps_);
  EXPECT_EQ(1, read.double_strike_);
  EXPECT_EQ(3, read.underline_);
  EXPECT_EQ(0x008000u, read.colour_);
  EXPECT_EQ(2, read.font_index_);
}

TEST(SprmWriterTest, ParagraphFormatsReadBackAsTheirFormats) {
  DParaFormat format;
  format.alignment_ = 2;
  format.left_indent_ = 720;
  format.hanging_ = 360;
  format.right_indent_ = 99999;                      // clamped
  format.space_before_ = static_cast<uint32_t>(-5);  // compares without sign
  format.space_after_ = 120;
  format.SetLineSpacing(300, 1, 0);
  format.list_level_ = 12;
  format.list_ = 3;
  for (uint32_t a :
       {kParaAlignment, kParaLeftIndent, kParaHanging, kParaRightIndent, kParaSpaceBefore,
        kParaSpaceAfter, kParaLineSpacing, kParaListLevel, kParaList}) {
    format.SetSpecified(a, true);
  }
  std::vector<uint16_t> removals;
  Bytes grpprl = BuildParagraph(format, &removals);
  // Explicit space before and after comes with the removal of the two automatic-spacing sprms,
  // which a merge then deletes from the stored grpprl.
  EXPECT_EQ((std::vector<uint16_t>{sprmPFDyaBeforeAuto, sprmPFDyaAfterAuto}), removals);
  doctest::FreshRecords records;
  doctest::DocumentProvider provider(nullptr, 10, 4);
  ASSERT_EQ(kOk, ApplyGrpprl(&provider, grpprl.data(), static_cast<uint32_t>(grpprl.size()),
                             &records.pap, nullptr, nullptr));
  EXPECT_EQ(1080, static_cast<int32_t>(ReadLE32(records.pap.bytes + kPapLeftIndent)));
  EXPECT_EQ(-360, static_cast<int32_t>(ReadLE32(records.pap.bytes + kPapFirstLine)));
  EXPECT_EQ(31680, static_cast<int32_t>(ReadLE32(records.pap.bytes + kPapRightIndent)));
  DParaFormat read;
  PapToParagraphFormat(records.pap, &read, false);
  EXPECT_EQ(2u, read.alignment_);
  // The -5 is a very large number once unsigned, so it ends at the upper limit of 31680 and not at
  // zero.
  EXPECT_EQ(31680u, read.space_before_);
  EXPECT_EQ(120u, read.space_after_);
  uint32_t line = 0;
  uint8_t exact = 0, at_least = 0;
  read.GetLineSpacing(&line, &exact, &at_least);
  EXPECT_EQ(300u, line);
  EXPECT_EQ(1, exact);
  EXPECT_EQ(9, read.list_level_);  // level 12 written as ilvl 8
  EXPECT_EQ(3u, read.list_);

  DParaFormat zero;
  zero.list_level_ = 0;
  zero.SetSpecified(kParaListLevel, true);
  // Levels count from 1 in the format and from 0 in the sprm, but level 0 also gives ilvl 0; it
  // must not wrap to 255.
  EXPECT_EQ((Bytes{0x0A, 0x26, 0}), BuildParagraph(zero));
}

// A Data stream over a session file of its own.
struct DataStream {
  // The struct owns the stream it makes and drops it in the destructor, so keep it in place and
  // don't copy it. The provider is built from the stream, which is why stream has to stay declared
  // before provider.
  explicit DataStream(const Bytes& bytes)
      : stream(doctest::MakeStream(bytes)), provider(stream, 10, 0) {}
  ~DataStream() { doctest::DropStream(stream); }
  // Returns the whole stream from its start and leaves the position moved. An empty stream is
  // never read, as there would be no buffer to read into.
  Bytes Read() {
    uint32_t size = 0, read = 0;
    stream->GetSize(&size);
    Bytes b(size);
    stream->Seek(0, 0);
    if (size != 0) stream->Read(size, b.data(), &read);
    return b;
  }
  DStream* stream;
  doctest::DocumentProvider provider;
};

TEST(SprmWriterTest, TableParagraphsAndNewRows) {
  uint8_t out[kNewRowBufferSize];
  uint16_t length = 0;
  ASSERT_EQ(kOk, BuildTableParagraphGrpprl(1, out, &length));
  // Depth 1 takes 2 bytes of istd, 3 for the in-table sprm and 6 for the depth sprm, 11 in all.
  // Depth 2 adds a 3-byte sprm, as the bytes below show.
  EXPECT_EQ(11, length);
  ASSERT_EQ(kOk, BuildTableParagraphGrpprl(2, out, &length));
  EXPECT_EQ((Bytes{0, 0, 0x16, 0x24, 1, 0x49, 0x66, 2, 0, 0, 0, 0x4B, 0x24, 1}),
            Grpprl(out, length));

  // An empty boundaries list marks the case that is checked by its last boundary only. The first
  // case shows equal cells: from -108 to 8748 is 8856, or 2952 for each of three.
  struct Case {
    uint16_t cells;
    int32_t left, right;
    std::vector<int16_t> boundaries;
  } cases[] = {{3, 0x7FFE, 0x7FFE, {-108, 2844, 5796, 8748}},
               {2, 1000, 6000, {5, 2389, 4774}},
               {40, 0x7FFE, 0x7FFE, {}}};
  for (const Case& c : cases) {
    // Forty cells pass the page's limit: their PAPX goes to the Data stream.
    DataStream data({});
    ASSERT_EQ(kOk, BuildNewRowGrpprl(&data.provider, 1, c.cells, c.left, c.right, out, &length));
    // Eight bytes is the size of an istd and one sprmPHugePapx, so this length shows that the row
    // went to the Data stream, and it must do so for forty cells alone.
    EXPECT_EQ(c.cells == 40, length == 8) << c.cells;
    ASSERT_TRUE(WalkGrpprl(out + 2, length - 2u).ends_inside);
    doctest::FreshRecords records;
    // The same provider is needed here, because for forty cells the interpreter has to follow the
    // offset into the Data stream to find the row definition.
    ASSERT_EQ(kOk, ApplyGrpprl(&data.provider, out + 2, length - 2u, &records.pap, nullptr,
                               &records.tap));
    EXPECT_EQ(c.cells, ReadLE16(records.tap.bytes + kTapCellCount));
    if (c.boundaries.empty()) {
      // Cells of at least 236 twips: the last boundary lies past the right edge.
      EXPECT_EQ(-108 + 40 * 236,
                static_cast<int16_t>(ReadLE16(records.tap.bytes + kTapBoundaries + 80)));
      continue;
    }
    for (size_t i = 0; i < c.boundaries.size(); ++i) {
      EXPECT_EQ(c.boundaries[i],
                static_cast<int16_t>(ReadLE16(records.tap.bytes + kTapBoundaries + 2 * i)))
          << c.cells << " " << i;
    }
  }
  doctest::DocumentProvider provider(nullptr, 10, 0);
  // 65 cells get their own error code, while for 0 cells the test asks only for a failure.
  EXPECT_EQ(docErrTooManyCells, BuildNewRowGrpprl(&provider, 1, 65, 0x7FFE, 0x7FFE, out, &length));
  EXPECT_NE(kOk, BuildNewRowGrpprl(&provider, 1, 0, 0x7FFE, 0x7FFE, out, &length));
}

// A PAPX of istd 5 and whole sprms to the given size (at least 8): sprmPDyaBefore (4 bytes)
// and sprmPJc80 (3 bytes).
Bytes LongPapx(uint32_t size) {
  Bytes b{5, 0};
  // Adds 3-byte sprms until the rest divides by 4, which takes three of them at most. For 488 the
  // 486 bytes after the istd become 2 threes and 120 fours; for 487 it is 3 threes and 119 fours.
  uint32_t threes = 0;
  while ((size - 2 - 3 * threes) % 4 != 0) ++threes;
  for (uint32_t i = 0; i < threes; ++i) b.insert(b.end(), {0x03, 0x24, 1});
  while (b.size() < size) b.insert(b.end(), {0x13, 0xA4, 0x10, 0x01});
  return b;
}

TEST(SprmWriterTest, LargeParagraphGrpprlsMoveToTheDataStreamAndReadBack) {
  DataStream data(Bytes(7, 0xAB));  // an odd end: one byte of padding
  uint8_t out[600];
  uint16_t length = 0;
  Bytes small = LongPapx(487);
  // 487 bytes with the istd is the largest size that stays inline: the PAPX comes back as it was,
  // and the Data stream keeps its 7 bytes.
  ASSERT_EQ(kOk, StoreParagraphGrpprl(&data.provider, 1, small.data(), 487, out, &length));
  EXPECT_EQ(small, Grpprl(out, length));
  EXPECT_EQ(7u, data.Read().size());

  Bytes large = LongPapx(488);
  ASSERT_EQ(kOk, StoreParagraphGrpprl(&data.provider, 1, large.data(), 488, out, &length));
  ASSERT_EQ(8, length);
  // One byte more and only the istd and a sprmPHugePapx remain. The offset is 8 and not 7, because
  // blocks start at even positions.
  EXPECT_EQ((Bytes{5, 0, 0x46, 0x66, 8, 0, 0, 0}), Grpprl(out, length));
  Bytes stream = data.Read();
  // The block is a 2-byte length and then the grpprl without its istd, which stays in the PAPX: 8
  // + 2 + 486 bytes.
  ASSERT_EQ(8u + 2 + 486, stream.size());
  EXPECT_EQ(0, stream[7]);
  EXPECT_EQ(486, ReadLE16(stream.data() + 8));
  // The stored PAPX reads as the grpprl it stands for.
  doctest::FreshRecords direct, through;
  ASSERT_EQ(kOk, ApplyGrpprl(&data.provider, large.data() + 2, 486, &direct.pap, nullptr, nullptr));
  ASSERT_EQ(kOk, ApplyGrpprl(&data.provider, out + 2, 6, &through.pap, nullptr, nullptr));
  // Whole records are compared byte for byte, so any property lost on the way through the stream
  // shows up, not just the two that LongPapx sets.
  EXPECT_EQ(0, std::memcmp(direct.pap.bytes, through.pap.bytes, kPapRecordSize));
  // Without an istd the same grpprl goes at 486 bytes, and becomes 6.
  ASSERT_EQ(kOk, StoreParagraphGrpprl(&data.provider, 0, large.data() + 2, 486, out, &length));
  EXPECT_EQ(6, length);
  // The earlier block ended at an even 496, so the new one starts right there, without padding.
  EXPECT_EQ(stream.size(), ReadLE32(out + 2));
  // No Data stream to be had.
  doctest::DocumentProvider none(nullptr, 10, 0);
  EXPECT_EQ(modelErrOutOfMemory, StoreParagraphGrpprl(&none, 1, large.data(), 488, out, &length));
}

TEST(SprmWriterTest, FindSetAndRemoveSprms) {
  // istd, bold, a 3-byte shading array, bold again, italic.
  Bytes b{7, 0, 0x35, 0x08, 1, 0x09, 0xD6, 2, 0xAA, 0xBB, 0x35, 0x08, 0, 0x36, 0x08, 1};
  // SetSprm edits in place and is given no capacity, so the caller must leave the room. The vector
  // is longer than the grpprl, and length alone says how much of it is in use.
  b.resize(64);
  uint16_t length = 16;
  uint16_t operand = 0;
  // The 1 says that an istd comes first; offsets still count from the start of the buffer. Of the
  // two bolds the first is found.
  EXPECT_EQ(2, FindSprm(sprmCFBold, b.data(), length, 1, &operand));
  EXPECT_EQ(1, operand);
  EXPECT_EQ(5, FindSprm(sprmTDefTableShd80, b.data(), length, 1, &operand));
  // The reported operand includes its own length byte, so 2 bytes of shading give 3.
  EXPECT_EQ(3, operand);
  EXPECT_EQ(kSprmNotFound, FindSprm(sprmCFStrike, b.data(), length, 1, nullptr));
  // Istd bytes that look like an opcode are skipped.
  EXPECT_EQ(kSprmNotFound, FindSprm(0x0007, b.data(), length, 1, nullptr));
  const uint8_t longer[] = {4, 1, 2, 3, 4};
  // The new operand must bring its length byte along. Replacing 3 bytes by 5 moves the tail up by
  // two, from 16 to 18; the 1-byte operand further down moves it back to 14.
  ASSERT_EQ(kOk, SetSprm(sprmTDefTableShd80, longer, 5, b.data(), &length, 1));
  EXPECT_EQ(18, length);
  EXPECT_EQ((Bytes{0x09, 0xD6, 4, 1, 2, 3, 4, 0x35, 0x08, 0}),
            Bytes(b.begin() + 5, b.begin() + 15));
  const uint8_t shorter[] = {0};
  ASSERT_EQ(kOk, SetSprm(sprmTDefTableShd80, shorter, 1, b.data(), &length, 1));
  EXPECT_EQ(14, length);
  const uint8_t on[] = {1};
  // A sprm that isn't there yet is added at the end, which takes the 14 bytes to 17.
  ASSERT_EQ(kOk, SetSprm(sprmCFStrike, on, 1, b.data(), &length, 1));
  EXPECT_EQ(17, length);
  ASSERT_EQ(kOk, RemoveSprm(sprmCFBold, b.data(), &length, 1, 0));
  // With a last argument of 0 just the first bold was removed. The second now stands at 5, behind
  // 2 bytes of istd and the 3 bytes left of the emptied shading array.
  EXPECT_EQ(5, FindSprm(sprmCFBold, b.data(), length, 1, nullptr));
  ASSERT_EQ(kOk, RemoveSprm(sprmCFBold, b.data(), &length, 1, 1));
  EXPECT_EQ(kSprmNotFound, FindSprm(sprmCFBold, b.data(), length, 1, nullptr));
  EXPECT_EQ((Bytes{7, 0, 0x09, 0xD6, 0, 0x36, 0x08, 1, 0x37, 0x08, 1}),
            Bytes(b.begin(), b.begin() + length));
  EXPECT_EQ(2, FindParagraphStyleSprm(b.data(), length));
}

TEST(SprmWriterTest, MergesReplaceEveryOccurrenceAndRefuseHugeGrpprls) {
  const Bytes stored{0x35, 0x08, 1, 0x36, 0x08, 1, 0x35, 0x08, 0, 0x0C, 0x2A, 5, 0x99};
  const Bytes added{0x35, 0x08, 1};
  const uint16_t removals[] = {sprmCHighlight};
  uint8_t out[64];
  uint16_t length = 0;
  ASSERT_EQ(kOk, MergeGrpprl(stored.data(), static_cast<uint16_t>(stored.size()), added.data(), 3,
                             out, &length, removals, 1));
  // Both bolds and the highlight gone, the stray byte dropped, the new bold behind.
  EXPECT_EQ((Bytes{0x36, 0x08, 1, 0x35, 0x08, 1}), Grpprl(out, length));
  const Bytes huge{0x46, 0x66, 0, 0, 0, 0};
  // A stored sprmPHugePapx is only an offset into the Data stream. The merge can't see the sprms
  // behind it and so can't replace them, and it refuses instead of adding to the offset.
  EXPECT_EQ(docErrHugeMerge,
            MergeGrpprl(huge.data(), 6, added.data(), 3, out, &length, nullptr, 0));
}

TEST(SprmWriterTest, ListAndNestingSprms) {
  // Each list sprm is there twice with different values, to show that the last one counts: ilfo 3
  // and ilvl 4.
  const Bytes g{0x0B, 0x46, 2, 0, 0x0A, 0x26, 1, 0x0B, 0x46, 3, 0, 0x0A, 0x26, 4};
  doctest::DocumentProvider four(nullptr, 10, 4), two(nullptr, 10, 2);
  uint16_t ilfo = 0;
  uint8_t ilvl = 0;
  ScanListSprms(&four, g.data(), static_cast<uint16_t>(g.size()), &ilfo, &ilvl);
  EXPECT_EQ(3, ilfo);
  EXPECT_EQ(4, ilvl);
  // The provider made with 2 doesn't accept list 3. Both results are then set to 0, even though
  // the variables still hold 3 and 4 from the call before.
  ScanListSprms(&two, g.data(), static_cast<uint16_t>(g.size()), &ilfo, &ilvl);
  EXPECT_EQ(0, ilfo);
  EXPECT_EQ(0, ilvl);
  const Bytes nested{0x16, 0x24, 1, 0x35, 0x08, 1, 0x4B, 0x24, 1, 0x49, 0x66, 3, 0, 0, 0};
  uint8_t out[32];
  uint16_t length = 0;
  // Only the three nesting sprms are copied, in their stored order, and the bold between them is
  // left behind.
  CopyTableNestingSprms(nested.data(), static_cast<uint16_t>(nested.size()), 0, out, &length);
  EXPECT_EQ((Bytes{0x16, 0x24, 1, 0x4B, 0x24, 1, 0x49, 0x66, 3, 0, 0, 0}), Grpprl(out, length));
  // Leaving one level of nesting turns depth 3 into 2 and drops the sprm that marks the inner
  // paragraph.
  CopyTableNestingSprms(nested.data(), static_cast<uint16_t>(nested.size()), 1, out, &length);
  EXPECT_EQ((Bytes{0x16, 0x24, 1, 0x49, 0x66, 2, 0, 0, 0}), Grpprl(out, length));
}

// A row-end PAPX: istd 0 and a sprmTDefTable of the boundaries (descriptors zeroed), then more.
Bytes RowPapx(const std::vector<int16_t>& boundaries, const Bytes& more = {}) {
  const uint32_t cells = static_cast<uint32_t>(boundaries.size() - 1);
  Bytes b{0, 0, 0x08, 0xD6};
  // The length counts itself short by one byte: after it come the cell count, two bytes for each
  // boundary and twenty for each cell, which is 22 * cells + 3. For four cells cb is 92 and 91
  // bytes follow. The list must hold at least one boundary.
  const uint16_t cb = static_cast<uint16_t>(22 * cells + 4);
  b.push_back(static_cast<uint8_t>(cb));
  b.push_back(static_cast<uint8_t>(cb >> 8));
  b.push_back(static_cast<uint8_t>(cells));
  for (int16_t v : boundaries) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  b.insert(b.end(), kTc80Size * cells, 0);
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// Holds the parts of the row record that the folding tests compare, one entry for each cell,
// except that boundaries has one more than there are cells.
struct Row {
  uint16_t cells = 0;
  std::vector<int16_t> boundaries;
  std::vector<uint16_t> flags;
  std::vector<uint16_t> widths;
  std::vector<uint32_t> top_borders;
};

// The row as the interpreter reads the PAPX.
Row ReadRow(const Bytes& papx) {
  doctest::FreshRecords records;
  doctest::DocumentProvider provider(nullptr, 10, 0);
  // A fold that gets a length wrong would make the row below meaningless, so every row is walked
  // to its end first.
  EXPECT_TRUE(WalkGrpprl(papx.data() + 2, static_cast<uint32_t>(papx.size() - 2)).ends_inside);
  ApplyGrpprl(&provider, papx.data() + 2, static_cast<uint32_t>(papx.size() - 2), &records.pap,
              nullptr, &records.tap);
  Row row;
  row.cells = ReadLE16(records.tap.bytes + kTapCellCount);
  // A row of n cells has n + 1 boundaries. The second condition keeps a damaged cell count from
  // leading the loop past the record's arrays.
  for (uint32_t i = 0; i <= row.cells && i <= kMaxCells; ++i) {
    row.boundaries.push_back(
        static_cast<int16_t>(ReadLE16(records.tap.bytes + kTapBoundaries + 2 * i)));
  }
  for (uint32_t i = 0; i < row.cells && i < kMaxCells; ++i) {
    // In each cell the flags come first, then the width at 2 and the top border at 4.
    const uint8_t* tc = records.tap.bytes + kTapCells + kTc80Size * i;
    row.flags.push_back(ReadLE16(tc));
    row.widths.push_back(ReadLE16(tc + 2));
    row.top_borders.push_back(ReadLE32(tc + 4));
  }
  return row;
}

// Passes the real size of the output buffer, as the fold checks its room. The result keeps the
// istd, so folds can be chained and handed to ReadRow.
Bytes Fold(const Bytes& papx, const Bytes& piece) {
  uint8_t out[2048];
  uint16_t length = 0;
  EXPECT_EQ(kOk,
            FoldParagraphSprms(papx.data(), static_cast<uint16_t>(papx.size()), piece.data(),
                               static_cast<uint16_t>(piece.size()), out, &length, sizeof(out)));
  return Grpprl(out, length);
}

TEST(SprmWriterTest, FoldedTableOperationsChangeTheRowDefinition) {
  // Four cells of 1000 make it easy to see which boundaries moved. In the operands a cell range is
  // a first cell and a limit that is not part of it, so 1, 4 means cells 1 to 3.
  const Bytes row = RowPapx({0, 1000, 2000, 3000, 4000});
  // Merging cells 1 to 3.
  Row merged = ReadRow(Fold(row, {0x24, 0x56, 1, 4}));
  // The first cell of a merge gets flag 1 and those joined to it get 2.
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2}), merged.flags);
  // Splitting them again.
  Row split = ReadRow(Fold(Fold(row, {0x24, 0x56, 1, 4}), {0x25, 0x56, 1, 3}));
  // The limit of 3 leaves cell 3 out of the split, so it keeps its 2.
  EXPECT_EQ((std::vector<uint16_t>{0, 0, 0, 2}), split.flags);
  // Two cells of 500 inserted before cell 1.
  Row inserted = ReadRow(Fold(row, {0x21, 0x76, 1, 2, 0xF4, 0x01}));
  EXPECT_EQ(6, inserted.cells);
  EXPECT_EQ((std::vector<int16_t>{0, 1000, 1500, 2000, 3000, 4000, 5000}), inserted.boundaries);
  // Cells 1 and 2 deleted.
  Row deleted = ReadRow(Fold(row, {0x22, 0x56, 1, 3}));
  EXPECT_EQ(2, deleted.cells);
  // Deleting doesn't move the rest to the left: the last cell keeps its right boundary of 4000 and
  // now starts at 1000. Changing a width, as below, does move the cells behind.
  EXPECT_EQ((std::vector<int16_t>{0, 1000, 4000}), deleted.boundaries);
  // Cells 0 and 1 made 600 wide: the rest moves left by 800.
  Row narrowed = ReadRow(Fold(row, {0x23, 0x76, 0, 2, 0x58, 0x02}));
  EXPECT_EQ((std::vector<int16_t>{0, 600, 1200, 2200, 3200}), narrowed.boundaries);
  // Vertical merges: 1 continues, 3 starts, 0 clears, 2 changes nothing.
  Row vertical = ReadRow(
      Fold(Fold(Fold(row, {0x2B, 0xD6, 2, 0, 1}), {0x2B, 0xD6, 2, 1, 3}), {0x2B, 0xD6, 2, 2, 2}));
  // A continued merge is 0x20 alone, and a start has 0x40 as well, which makes 0x60. The operand
  // is a length of 2, the cell and the value.
  EXPECT_EQ((std::vector<uint16_t>{0x20, 0x60, 0, 0}), vertical.flags);
  EXPECT_EQ(0, ReadRow(Fold(Fold(row, {0x2B, 0xD6, 2, 1, 3}), {0x2B, 0xD6, 2, 1, 0})).flags[1]);
  // Preferred widths of cells 2 and 3: ftsWidth 3 in bits 9-11.
  Row widths = ReadRow(Fold(row, {0x35, 0xD6, 5, 2, 4, 3, 0xD0, 0x07}));
  EXPECT_EQ((std::vector<uint16_t>{0, 0, 2000, 2000}), widths.widths);
  EXPECT_EQ(3 << 9, widths.flags[2]);
  // Top and bottom borders of cell 0 (BRC80), then the top of cell 3 (BRC with a colour).
  Row borders = ReadRow(Fold(row, {0x20, 0xD6, 7, 0, 1, 5, 8, 1, 6, 0}));
  // The 5 selects two edges, top as 1 and bottom as 4. The four border bytes 8, 1, 6, 0 are stored
  // as they stand and read back as one little-endian number.
  EXPECT_EQ(0x00060108u, borders.top_borders[0]);
  Bytes with_colour = Fold(row, {0x2F, 0xD6, 11, 3, 4, 1, 0xFF, 0, 0, 0, 8, 1, 0, 0});
  // A cell's own border has room for a palette index only, so the red is reduced to one here and
  // its full value goes into a separate array, checked next.
  EXPECT_EQ(RgbToIco(0xFF0000) << 16 | 0x0108u, ReadRow(with_colour).top_borders[3]);
  uint16_t operand = 0;
  const uint16_t at = FindSprm(sprmTBrcTopCv, with_colour.data(),
                               static_cast<uint16_t>(with_colour.size()), 1, &operand);
  ASSERT_NE(kSprmNotFound, at);
  EXPECT_EQ(17, operand);  // four cells: automatic, automatic, automatic, red
  // Cell 3's colour starts 15 bytes into the sprm: 2 of opcode, 1 of length and three earlier
  // entries of 4.
  EXPECT_EQ((Bytes{0xFF, 0, 0, 0}),
            Bytes(with_colour.begin() + at + 15, with_colour.begin() + at + 19));
  // Without a row definition nothing changes.
  const Bytes plain{0, 0, 0x35, 0x08, 1};
  EXPECT_EQ(plain, Fold(plain, {0x24, 0x56, 0, 2}));
}

TEST(SprmWriterTest, CellArraysGrowShrinkAndFill) {
  Bytes b = RowPapx({0, 100, 200, 300}, {0x09, 0xD6, 6, 1, 0, 2, 0, 3, 0});
  // The 64 extra bytes are room for the arrays to grow. They are passed as capacity and must not
  // be counted in length, so they are taken off again on the next line.
  b.resize(b.size() + 64);
  uint16_t length = static_cast<uint16_t>(b.size() - 64);
  // The shading sprm is the last 9 bytes: opcode, length byte and three 2-byte entries. Its
  // position stays valid because each edit below happens behind it.
  const uint16_t shd_at = static_cast<uint16_t>(length - 9);
  const uint8_t entry[2] = {9, 9};
  // At or after the array's end: unchanged.
  ASSERT_EQ(kOk, InsertCellEntries(b.data(), &length, static_cast<uint16_t>(b.size()),
                                   sprmTDefTableShd80, entry, 2, 3, 1));
  EXPECT_EQ(6, b[shd_at + 2]);
  ASSERT_EQ(kOk, InsertCellEntries(b.data(), &length, static_cast<uint16_t>(b.size()),
                                   sprmTDefTableShd80, entry, 2, 1, 2));
  // Two entries of 2 bytes go in before entry 1, and the length byte grows from 6 to 10 with them.
  EXPECT_EQ((Bytes{10, 1, 0, 9, 9, 9, 9, 2, 0, 3, 0}),
            Bytes(b.begin() + shd_at + 2, b.begin() + shd_at + 13));
  ASSERT_EQ(kOk, DeleteCellEntries(b.data(), &length, sprmTDefTableShd80, 2, 0, 3));
  // Entries 0 to 2 go, which are the old first one and the two just inserted, and 4 bytes remain.
  EXPECT_EQ((Bytes{4, 2, 0, 3, 0}), Bytes(b.begin() + shd_at + 2, b.begin() + shd_at + 7));
  // Set on a missing array appends it with itcMac entries.
  const uint8_t colour[4] = {1, 2, 3, 0};
  const uint8_t automatic[4] = {9, 9, 0, 0};
  ASSERT_EQ(kOk, SetCellEntries(b.data(), &length, static_cast<uint16_t>(b.size()), 3, 1, 2,
                                sprmTBrcLeftCv, 4, automatic, colour));
  uint16_t operand = 0;
  const uint16_t at = FindSprm(sprmTBrcLeftCv, b.data(), length, 1, &operand);
  ASSERT_NE(kSprmNotFound, at);
  // Cell 1 gets the colour and the other two cells the automatic value, so the array has an entry
  // for each of the three cells and a length of 12.
  EXPECT_EQ((Bytes{12, 9, 9, 0, 0, 1, 2, 3, 0, 9, 9, 0, 0}),
            Bytes(b.begin() + at + 2, b.begin() + at + 15));
  // More entries than a length byte can say.
  EXPECT_EQ(docErrTooManyCells, SetCellEntries(b.data(), &length, static_cast<uint16_t>(b.size()),
                                               26, 0, 1, sprmTDefTableShd, 10, automatic, colour));
}

TEST(SprmWriterTest, CopiedParagraphsGetTheirOwnDataStreamBlocks) {
  // A block at 2 holding a row definition whose cell 0 starts a vertical merge, and a merge
  // sprm of 3; the PAPX names it twice (huge and table properties).
  Bytes inner = RowPapx({0, 500, 1000}, {0x2B, 0xD6, 2, 0, 3});
  inner.erase(inner.begin(), inner.begin() + 2);
  // With the istd gone, cell 0's flags lie behind 5 bytes of opcode, length and cell count and 6
  // bytes of boundaries.
  inner[5 + 6] = 0x60;  // cell 0's flags
  Bytes stream{0xEE, 0xEE, static_cast<uint8_t>(inner.size()), 0};
  stream.insert(stream.end(), inner.begin(), inner.end());
  DataStream data(stream);
  // Both sprms name offset 2. The call rewrites the two offsets in place, and each must get a
  // block of its own, even though they started with the same one.
  Bytes g{0x46, 0x66, 2, 0, 0, 0, 0x6B, 0x64, 2, 0, 0, 0};
  uint16_t length = static_cast<uint16_t>(g.size());
  ASSERT_EQ(kOk, CopyDataStreamGrpprls(&data.provider, &length, g.data(), 1, 0));
  Bytes after = data.Read();
  const uint32_t first = ReadLE32(g.data() + 2), second = ReadLE32(g.data() + 8);
  // The copies are added at the end, at the next even offset. The block already there stays, since
  // the source paragraph still points to it.
  EXPECT_EQ(stream.size() + (stream.size() & 1), first);
  EXPECT_EQ(0u, first % 2);
  EXPECT_EQ(0u, second % 2);
  EXPECT_GT(second, first);
  // The copies: the merge start continued (0x40 cleared), the merge byte 3 made 1.
  for (uint32_t at : {first, second}) {
    ASSERT_LE(at + 2 + inner.size(), after.size());
    Bytes copy(after.begin() + at + 2, after.begin() + at + 2 + inner.size());
    // The flags and the merge sprm say the same thing in two places, so the copy must change both:
    // 0x60 becomes 0x20 in the definition, and the last byte goes from 3 to 1.
    EXPECT_EQ(0x20, ReadLE16(copy.data() + 5 + 6));
    EXPECT_EQ(1, copy.back());
  }
  // The original block is as it was.
  EXPECT_EQ(Bytes(stream.begin(), stream.end()),
            Bytes(after.begin(), after.begin() + stream.size()));
  // A block that names itself is refused, not followed for ever.
  Bytes loop{0xEE, 0xEE, 6, 0, 0x46, 0x66, 2, 0, 0, 0};
  DataStream looped(loop);
  Bytes h{0x46, 0x66, 2, 0, 0, 0};
  length = 6;
  EXPECT_EQ(modelErrBadData, CopyDataStreamGrpprls(&looped.provider, &length, h.data(), 1, 0));
}

TEST(SprmWriterTest, RowFlagsAndHugeMergesFromTheRowRecord) {
  // Both merge sprms in the stored block say 0, while the row record set below says start for cell
  // 0 and continue for cell 1. The two update functions have to bring the record's state into the
  // grpprl.
  Bytes inner = RowPapx({0, 500, 1000}, {0x2B, 0xD6, 2, 0, 0, 0x2B, 0xD6, 2, 1, 0});
  inner.erase(inner.begin(), inner.begin() + 2);
  Bytes stream{static_cast<uint8_t>(inner.size()), 0};
  stream.insert(stream.end(), inner.begin(), inner.end());
  DataStream data(stream);
  doctest::FreshRecords records;
  WriteLE16(0x60, records.tap.bytes + kTapCells);
  WriteLE16(0x20, records.tap.bytes + kTapCells + kTc80Size);
  const Bytes papx{3, 0, 0x46, 0x66, 0, 0, 0, 0};
  uint8_t copy[512];
  uint16_t copy_length = 0;
  uint8_t huge = 0, has_props = 0;
  // The offset starts as 9, so that the 0 expected below can only come from the call.
  uint32_t offset = 9, props = 0;
  ASSERT_EQ(kOk,
            UpdateRowCellFlags(&data.provider, &records.tap, papx.data(), 8, copy, &copy_length,
                               sizeof(copy), &huge, &offset, &has_props, &props));
  EXPECT_EQ(1, huge);
  EXPECT_EQ(0u, offset);
  // The PAPX given was just an offset, but the copy holds the whole block from the Data stream
  // behind the istd, ready to be changed.
  EXPECT_EQ(inner.size() + 2, copy_length);
  // The flags are checked as the interpreter sees them, after the definition and the merge sprms
  // behind it have both been applied.
  Row row = ReadRow(Grpprl(copy, copy_length));
  EXPECT_EQ(0x60, row.flags[0]);
  EXPECT_EQ(0x20, row.flags[1]);
  uint8_t buffer[512];
  uint16_t length = 0;
  ASSERT_EQ(kOk,
            UpdateHugeVertMerge(&data.provider, records.tap, 0, buffer, &length, sizeof(buffer)));
  const uint16_t first = FindSprm(sprmTVertMerge, buffer, length, 0, nullptr);
  ASSERT_NE(kSprmNotFound, first);
  // The value is the fifth byte of a 5-byte sprm, after opcode, length and cell, so the second
  // one's lies at 9. Flags 0x60 are written as 3 and 0x20 as 1.
  EXPECT_EQ(3, buffer[first + 4]);
  EXPECT_EQ(1, buffer[first + 9]);
}

TEST(SprmWriterTest, CumulativeSprmsAreDroppedAndCharacterFoldsTakeTheirGroup) {
  // The second argument is the sprm's property group, its sgc: 2 for characters, 1 for paragraphs,
  // 5 for tables and 3 for pictures. A size step, for one, builds on the value before it and so
  // can't simply take the place of an earlier sprm.
  EXPECT_TRUE(IsCumulativeSprm(sprmCHpsInc, 2));
  EXPECT_TRUE(IsCumulativeSprm(sprmPChgTabs, 1));
  EXPECT_TRUE(IsCumulativeSprm(sprmTDefTable, 5));
  EXPECT_TRUE(IsCumulativeSprm(sprmPicScale, 3));
  EXPECT_FALSE(IsCumulativeSprm(sprmCFBold, 2));
  EXPECT_FALSE(IsCumulativeSprm(0x3009, 4));
  const Bytes stored{0x35, 0x08, 1, 0x43, 0x4A, 20, 0};
  // Bold off replaces bold, the size step is dropped, italic is added, the paragraph sprm left.
  const Bytes piece{0x35, 0x08, 0, 0x44, 0x2A, 2, 0x36, 0x08, 1, 0x03, 0x24, 1};
  uint8_t out[64];
  uint16_t length = 0;
  ASSERT_EQ(kOk,
            FoldCharacterSprms(stored.data(), 7, piece.data(), static_cast<uint16_t>(piece.size()),
                               out, &length, sizeof(out)));
  // The new bold takes the old one's place at the front, and italic, which had no earlier sprm,
  // goes to the end.
  EXPECT_EQ((Bytes{0x35, 0x08, 0, 0x43, 0x4A, 20, 0, 0x36, 0x08, 1}), Grpprl(out, length));
  // A run without properties of its own (an empty CHPX) takes the piece's.
  ASSERT_EQ(kOk, FoldCharacterSprms(nullptr, 0, piece.data(), static_cast<uint16_t>(piece.size()),
                                    out, &length, sizeof(out)));
  EXPECT_EQ((Bytes{0x35, 0x08, 0, 0x36, 0x08, 1}), Grpprl(out, length));
  // Too little room is a code, not an overrun.
  EXPECT_EQ(generalErrBufferTooSmall,
            FoldCharacterSprms(stored.data(), 7, piece.data(), static_cast<uint16_t>(piece.size()),
                               out, &length, 8));
}

// The fast-saved corpus documents: every piece's grpprl (from the CLX's Prc entries) folded
// into the properties of the piece's first run and paragraph reads as the stored properties
// with the piece's own applied after them.
TEST(SprmWriterTest, FastSavedCorpusDocumentsFold) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  int folded = 0;
  for (const char* name : {"o_kurs.doc", "ob_is.doc"}) {
    doctest::Session session;
    ASSERT_EQ(kOk, doctest::OpenDocument(&session, doctest::CorpusDocument(name))) << name;
    doctest::LoadedText loaded;
    doctest::Load(&session, &loaded);
    ASSERT_EQ(kOk, loaded.result) << name;
    DDataObjectContext context = doctest::TableContext(&session);
    DChpx chpx;
    DPapx papx;
    ASSERT_EQ(kOk, chpx.Init(context, session.model->GetWordDocumentStream(), nullptr)) << name;
    ASSERT_EQ(kOk, papx.Init(context, session.model->GetWordDocumentStream(), nullptr)) << name;
    // The CLX's Prc grpprls.
    DStream* table = session.model->GetTableStream();
    const uint32_t fc = context.fib->GetFc(kClxKind), lcb = context.fib->GetLcb(kClxKind);
    Bytes clx(lcb);
    uint32_t read = 0;
    ASSERT_EQ(kOk, table->Seek(static_cast<int32_t>(fc), 0));
    ASSERT_EQ(kOk, table->Read(lcb, clx.data(), &read));
    std::vector<Bytes> prcs;
    // Each Prc is a byte of 1, a 16-bit size and that many bytes of grpprl. The first other byte
    // ends the list and begins the piece table.
    for (uint32_t at = 0; at + 3 <= lcb && clx[at] == 1;) {
      const uint16_t cb = ReadLE16(clx.data() + at + 1);
      prcs.emplace_back(clx.begin() + at + 3, clx.begin() + at + 3 + cb);
      at += 3 + cb;
    }
    ASSERT_FALSE(prcs.empty()) << name;
    doctest::DocumentProvider provider(session.model->GetDataStream(), 100, 20);
    for (uint32_t i = 0; i < loaded.pieces.GetCount(); ++i) {
      DPcd pcd{};
      uint32_t piece_fc = 0;
      ASSERT_EQ(kOk, loaded.pieces.ReadPiece(i, nullptr, nullptr, &piece_fc, nullptr, &pcd));
      // Bit 0 of prm says that the rest is an index into these grpprls, so 5 means entry 2. When
      // it is clear there is no index, and the piece is passed over.
      if ((pcd.prm & 1) == 0 || (pcd.prm >> 1) >= prcs.size()) continue;
      const Bytes& piece = prcs[pcd.prm >> 1];
      uint8_t stored[kMaximumProperties];
      uint32_t pn = 0, length = 0;
      uint8_t out[2048];
      uint16_t out_length = 0;
      if (chpx.ReadPropertiesAt(piece_fc, &pn, &length, stored) == kOk) {
        ASSERT_EQ(kOk, FoldCharacterSprms(stored, static_cast<uint16_t>(length), piece.data(),
                                          static_cast<uint16_t>(piece.size()), out, &out_length,
                                          sizeof(out)));
        EXPECT_TRUE(WalkGrpprl(out, out_length).ends_inside) << name << " " << i;
        doctest::FreshRecords a, b;
        // Record a gets the folded grpprl in one go, and b gets the stored one and then the
        // piece's. Equal records show that folding loses nothing and keeps the order in which
        // later sprms win.
        ApplyGrpprl(&provider, out, out_length, nullptr, &a.chp, nullptr);
        ApplyGrpprl(&provider, stored, length, nullptr, &b.chp, nullptr);
        ApplyGrpprl(&provider, piece.data(), static_cast<uint32_t>(piece.size()), nullptr, &b.chp,
                    nullptr);
        EXPECT_EQ(0, std::memcmp(a.chp.bytes, b.chp.bytes, kChpRecordSize)) << name << " " << i;
        ++folded;
      }
      // The length must cover the istd, which is taken off before each walk and apply below; a
      // shorter one would wrap.
      if (papx.ReadPropertiesAt(piece_fc, &pn, &length, stored) == kOk && length >= 2) {
        ASSERT_EQ(kOk, FoldParagraphSprms(stored, static_cast<uint16_t>(length), piece.data(),
                                          static_cast<uint16_t>(piece.size()), out, &out_length,
                                          sizeof(out)));
        EXPECT_EQ(0, std::memcmp(stored, out, 2)) << name << " " << i;  // the istd kept
        EXPECT_TRUE(WalkGrpprl(out + 2, out_length - 2u).ends_inside) << name << " " << i;
        doctest::FreshRecords a, b;
        ApplyGrpprl(&provider, out + 2, out_length - 2u, &a.pap, nullptr, &a.tap);
        ApplyGrpprl(&provider, stored + 2, length - 2, &b.pap, nullptr, &b.tap);
        // Unlike the stored PAPX, the piece's grpprl has no istd in front, so it is applied from
        // its first byte.
        ApplyGrpprl(&provider, piece.data(), static_cast<uint32_t>(piece.size()), &b.pap, nullptr,
                    &b.tap);
        EXPECT_EQ(0, std::memcmp(a.pap.bytes, b.pap.bytes, kPapRecordSize)) << name << " " << i;
        ++folded;
      }
    }
    session.model->CloseSessionFiles(1);
  }
  // Pieces without a usable prm or stored properties are skipped, so this makes sure that enough
  // of them were really compared.
  EXPECT_GT(folded, 50);
}

}  // namespace
}  // namespace word

namespace word {
namespace {

// Two lowercase digits for each byte, the form in which the script takes its expected bytes. The
// buffer's third char is for the terminating zero that snprintf writes.
std::string Hex(const uint8_t* bytes, uint32_t n) {
  std::string s;
  char two[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    s += two;
  }
  return s;
}

// Paragraph grpprls written into a corpus document's Data stream, and a copied paragraph's
// block, as python3-olefile and a python walk of MS-DOC's rules read them.
TEST(SprmWriterTest, WrittenDataStreamBlocksReadWithThePythonReader) {
  const std::filesystem::path path = doctest::CorpusDocument("FloatingPictures.doc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not there";
  // The shell prints yes only if the import succeeded, so a missing module skips the test and
  // doesn't fail it.
  if (!doctest::oracles::Have("/usr/bin/python3") ||
      doctest::oracles::RunTool("/usr/bin/python3 -c 'import olefile' 2>&1 && echo yes")
              .find("yes") == std::string::npos) {
    GTEST_SKIP() << "python3-olefile is not installed";
  }
  doctest::Session session;
  ASSERT_EQ(kOk, doctest::OpenDocument(&session, path));
  DStream* data = session.model->GetDataStream();
  ASSERT_NE(nullptr, data);
  doctest::DocumentProvider provider(data, 10, 0);
  // Collects the script's arguments, one for each block: a space, the block's offset, a colon and
  // the grpprl in hex.
  std::string expected;
  // Two large PAPXes (even and odd lengths), each stored behind sprmPHugePapx.
  for (uint32_t size : {600u, 777u}) {
    Bytes papx = LongPapx(size);
    uint8_t out[8];
    uint16_t length = 0;
    ASSERT_EQ(kOk, StoreParagraphGrpprl(&provider, 1, papx.data(), static_cast<uint16_t>(size), out,
                                        &length));
    ASSERT_EQ(8, length);
    // The offset lies at 4, behind the istd and the opcode. The istd is left out of the hex as it
    // isn't stored in the block.
    expected += " " + std::to_string(ReadLE32(out + 4)) + ":" + Hex(papx.data() + 2, size - 2);
    // The copy of that paragraph gets its own block, equal to the first.
    uint8_t copy[6];
    // Takes the sprm without the istd, so the offset now lies at 2 in the copy.
    std::memcpy(copy, out + 2, 6);
    uint16_t copy_length = 6;
    ASSERT_EQ(kOk, CopyDataStreamGrpprls(&provider, &copy_length, copy, 0, 0));
    // A shared offset would also read back correctly, so the test asks for two different blocks
    // before it compares their contents.
    EXPECT_NE(ReadLE32(out + 4), ReadLE32(copy + 2));
    expected += " " + std::to_string(ReadLE32(copy + 2)) + ":" + Hex(papx.data() + 2, size - 2);
  }
  uint32_t size = 0, read = 0;
  ASSERT_EQ(kOk, data->GetSize(&size));
  Bytes bytes(size);
  ASSERT_EQ(kOk, data->Seek(0, 0));
  ASSERT_EQ(kOk, data->Read(size, bytes.data(), &read));
  // The new blocks are in the session's stream and not in the corpus document, so the stream is
  // written out for the script to read next to the original. The file goes into the session's own
  // folder.
  const std::filesystem::path copy_path = session.folder.path() / "data-copy.bin";
  FILE* file = std::fopen(copy_path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  std::fclose(file);
  const std::string script =
      (std::filesystem::path(QRN_SOURCE_DIR) / "word" / "doc" / "tests" / "doc_data_check.py")
          .string();
  // Error output is joined to the result, so a python failure shows up in the message instead of
  // as an empty string.
  EXPECT_EQ("ok\n",
            doctest::oracles::RunTool("/usr/bin/python3 " + script + " '" + path.string() + "' '" +
                                      copy_path.string() + "'" + expected + " 2>&1"));
  session.model->CloseSessionFiles(1);
}

}  // namespace
}  // namespace word
