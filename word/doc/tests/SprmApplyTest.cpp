// Property modifiers applied to the paragraph, character and row records: a table of cases per
// handled sprm, the toggles, the fall-backs for values out of range, huge paragraph blocks in
// the Data stream (one that names itself among them), and operands that lie about their size.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/VFile.h"
#include "word/doc/DSprm.h"
#include "word/model/DStream.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

// Feeds hand-written grpprl bytes to ApplyGrpprl and ApplySprm and reads the paragraph, character
// and row records back as little-endian fields. Provider answers what the range checks and the
// huge blocks ask for: the style count, the list override count and the Data stream, held in
// public fields that a test sets before applying. RunCases gives each table entry its own Provider
// and Records, so no case sees what another left behind. The tests outside the tables call the
// functions directly to see return codes, consumed lengths and null records; some reuse one record
// or stream over several calls, so the order of their steps matters.
class Provider : public ISprmInfoProvider {
 public:
  // The file is reached through the stream, so it is closed and deleted before the reference is
  // given up. Tests that never call SetData leave data null and have nothing to clean up.
  ~Provider() {
    if (data != nullptr) {
      data->GetFile()->Close();
      data->GetFile()->Delete();
      data->Release();
    }
  }
  // Both getters hand out the same pointer without adding a reference, and it is null until
  // SetData has run. The huge block case without a Data stream depends on that null.
  IQrnStream* GetDataStream() override { return data; }
  IQrnStream* FindDataStream() override { return data; }
  uint32_t GetListOverrideCount() override { return overrides; }
  uint32_t GetStyleCount() override { return styles; }
  // Ignores the string and reports index 0 with success, so font lookup cannot be the cause of a
  // failing case.
  QRESULT GetFontIndex(const VString&, uint16_t* index) override {
    *index = 0;
    return kOk;
  }
  // A Data stream holding these bytes.
  void SetData(const std::vector<uint8_t>& bytes) {
    // Stored before the assertions so that the destructor finds the stream even if opening its
    // file fails. A failed ASSERT returns from SetData only; the calling test carries on. Call
    // this once per provider, since the pointer is simply overwritten.
    data = new DStream();
    ASSERT_EQ(kOk, data->GetFile()->OpenTemp());
    uint32_t written = 0;
    ASSERT_EQ(kOk, data->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written));
  }
  DStream* data = nullptr;
  // The limit for sprmPIlfo: index 3 is accepted and index 4 is left unapplied.
  uint32_t overrides = 3;
  // Valid styles are 0 to 14. The tables use 14 as the last accepted style and 15 as the first
  // that falls back, so changing this number means changing those cases.
  uint32_t styles = 15;
};

// Assembles the value lowest byte first, so the result does not depend on the machine's byte
// order: bytes A0 05 with width 2 give 0xA0 + 0x05 * 256 = 1440. Width may be at most 4, the size
// of the result. Nothing is sign-extended, so negative values are expected in their unsigned form.
uint32_t Field(const uint8_t* b, uint32_t at, uint32_t width) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// One of each record, initialised on construction, so a field that no sprm touches holds its
// default and not leftover memory.
struct Records {
  PapRecord pap;
  ChpRecord chp;
  TapRecord tap;
  Records() {
    InitPapRecord(&pap);
    // The three numbers are different so that the font slots can be told apart: FreshRecords finds
    // 1, 2 and 3 in consecutive 16-bit fields.
    InitChpRecord(&chp, 1, 2, 3);
    InitTapRecord(&tap);
  }
};

// A byte offset in the record, a width in bytes and a value. It serves both as a check after the
// run and as a preset before it.
struct Expect {
  uint32_t at, width, value;
};

// 'P', 'C' or 'T': the record the expectations read.  before: bytes set first.
struct Case {
  const char* what;
  char record;
  std::vector<uint8_t> grpprl;
  std::vector<Expect> expect;
  // The default lets a table entry leave this out when the freshly initialised record is a good
  // enough start.
  std::vector<Expect> before = {};
};

// Any letter other than 'P' and 'C' selects the row record, so a mistyped letter is not reported.
uint8_t* RecordBytes(Records* r, char record) {
  return record == 'P' ? r->pap.bytes : record == 'C' ? r->chp.bytes : r->tap.bytes;
}

// Applies each case to fresh records and goes on after a mismatch, so one run reports every
// failing case by its text.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Provider provider;
    Records r;
    uint8_t* b = RecordBytes(&r, c.record);
    // Presets are written lowest byte first, matching Field. They make "leaves it" cases
    // meaningful: starting from a nonzero value, an untouched field can be told from one reset to
    // 0.
    for (const Expect& e : c.before) {
      for (uint32_t i = 0; i < e.width; ++i) b[e.at + i] = static_cast<uint8_t>(e.value >> (8 * i));
    }
    // All three records are passed whatever the case checks, so a sprm is never skipped for want
    // of its record. Only the record named by the case's letter is examined afterwards.
    EXPECT_EQ(kOk, ApplyGrpprl(&provider, c.grpprl.data(), static_cast<uint32_t>(c.grpprl.size()),
                               &r.pap, &r.chp, &r.tap))
        << c.what;
    for (const Expect& e : c.expect) {
      EXPECT_EQ(e.value, Field(b, e.at, e.width)) << c.what << " at " << e.at;
    }
  }
}

// Pins the defaults that other cases build on, such as size 20 and character style 10, which is
// also the fall-back for a style beyond the stylesheet.
TEST(SprmApplyTest, FreshRecords) {
  Records r;
  EXPECT_EQ(1u, r.pap.bytes[kPapWidowControl]);
  EXPECT_EQ(240u, Field(r.pap.bytes, kPapLineSpacing, 2));
  EXPECT_EQ(1u, Field(r.pap.bytes, kPapMultiple, 2));
  EXPECT_EQ(20u, Field(r.chp.bytes, kChpSize, 2));
  EXPECT_EQ(10u, Field(r.chp.bytes, kChpStyle, 2));
  EXPECT_EQ(0xFFFFFFFFu, Field(r.chp.bytes, kChpPicture, 4));
  // Two 16-bit slots read at once: the low half is the first font, 1, and the high half the
  // second, 2.
  EXPECT_EQ(0x00020001u, Field(r.chp.bytes, kChpFontIndex, 4));
  EXPECT_EQ(3u, Field(r.chp.bytes, kChpFontIndex + 4, 2));
}

// Each grpprl starts with the opcode, low byte first, so 0x00, 0x46 is 0x4600. Its top three bits
// fix the operand size: 0x24xx takes one byte, 0x46xx and 0x84xx two, 0x66xx four, and 0xC6xx
// begins with a count byte. Entries with a second sprm after the tested one also check that the
// first was stepped over by its exact size.
TEST(SprmApplyTest, ParagraphSprms) {
  // In the permutation cases the operand holds two bytes, the first and last style, then the
  // replacements. With first 2 and last 5, style 3 takes entry 3 - 2 = 1, which is 12; style 2
  // itself stays. A replacement of 99 is beyond the 15 styles and becomes 0. Nesting adds a signed
  // amount: 1440 + 720 = 2160, while 720 - 2000 would be negative and gives 0.
  RunCases({
      {"sprmPIstd", 'P', {0x00, 0x46, 7, 0}, {{kPapStyle, 2, 7}}},
      {"sprmPIstd beyond the stylesheet gives 0", 'P', {0x00, 0x46, 15, 0}, {{kPapStyle, 2, 0}}, {{kPapStyle, 2, 4}}},
      {"sprmPIstdPermute in range", 'P', {0x01, 0xC6, 12, 0, 0, 2, 0, 5, 0, 11, 0, 12, 0, 13, 0}, {{kPapStyle, 2, 12}}, {{kPapStyle, 2, 3}}},
      {"sprmPIstdPermute at istdFirst leaves it", 'P', {0x01, 0xC6, 8, 0, 0, 2, 0, 5, 0, 11, 0}, {{kPapStyle, 2, 2}}, {{kPapStyle, 2, 2}}},
      {"sprmPIstdPermute to a style beyond the sheet", 'P', {0x01, 0xC6, 10, 0, 0, 2, 0, 5, 0, 50, 0, 99, 0}, {{kPapStyle, 2, 0}}, {{kPapStyle, 2, 3}}},
      {"sprmPJc80", 'P', {0x03, 0x24, 2}, {{kPapAlignment, 1, 2}}},
      {"sprmPJc", 'P', {0x61, 0x24, 3}, {{kPapAlignment, 1, 3}}},
      {"sprmPFSideBySide", 'P', {0x04, 0x24, 1}, {{kPapSideBySide, 1, 1}}},
      {"sprmPFKeep", 'P', {0x05, 0x24, 1}, {{kPapKeep, 1, 1}}},
      {"sprmPFKeepFollow", 'P', {0x06, 0x24, 1}, {{kPapKeepFollow, 1, 1}}},
      {"sprmPFPageBreakBefore", 'P', {0x07, 0x24, 1}, {{kPapPageBreakBefore, 1, 1}}},
      {"sprmPIlvl", 'P', {0x0A, 0x26, 4}, {{kPapListLevel, 1, 4}}},
      {"sprmPIlvl 9 leaves it", 'P', {0x0A, 0x26, 9}, {{kPapListLevel, 1, 2}}, {{kPapListLevel, 1, 2}}},
      {"sprmPIlfo", 'P', {0x0B, 0x46, 3, 0}, {{kPapListIndex, 2, 3}}},
      {"sprmPIlfo 0x07FF leaves it", 'P', {0x0B, 0x46, 0xFF, 0x07}, {{kPapListIndex, 2, 1}}, {{kPapListIndex, 2, 1}}},
      {"sprmPIlfo above the override count leaves it", 'P', {0x0B, 0x46, 4, 0}, {{kPapListIndex, 2, 1}}, {{kPapListIndex, 2, 1}}},
      {"sprmPFNoLineNumb", 'P', {0x0C, 0x24, 1}, {{kPapNoLineNumbers, 1, 1}}},
      {"sprmPDxaRight80", 'P', {0x0E, 0x84, 0x18, 0xFC}, {{kPapRightIndent, 4, 0xFFFFFC18}}},
      {"sprmPDxaRight", 'P', {0x5D, 0x84, 0xA0, 0x05}, {{kPapRightIndent, 4, 1440}}},
      {"sprmPDxaLeft80", 'P', {0x0F, 0x84, 0xA0, 0x05}, {{kPapLeftIndent, 4, 1440}}},
      {"sprmPDxaLeft", 'P', {0x5E, 0x84, 0xD0, 0x02}, {{kPapLeftIndent, 4, 720}}},
      {"sprmPNest80", 'P', {0x10, 0x46, 0xD0, 0x02}, {{kPapLeftIndent, 4, 1440 + 720}}, {{kPapLeftIndent, 4, 1440}}},
      {"sprmPNest80 past the margin gives 0", 'P', {0x10, 0x46, 0x30, 0xF8}, {{kPapLeftIndent, 4, 0}}, {{kPapLeftIndent, 4, 720}}},
      {"sprmPDxaLeft180", 'P', {0x11, 0x84, 0x70, 0xFE}, {{kPapFirstLine, 4, 0xFFFFFE70}}},
      {"sprmPDxaLeft1", 'P', {0x60, 0x84, 0x68, 0x01}, {{kPapFirstLine, 4, 360}}},
      {"sprmPDyaLine", 'P', {0x12, 0x64, 0x18, 0xFF, 0, 0}, {{kPapLineSpacing, 2, 0xFF18}, {kPapMultiple, 2, 0}}},
      {"sprmPDyaBefore", 'P', {0x13, 0xA4, 0xF0, 0}, {{kPapSpaceBefore, 4, 240}}},
      {"sprmPDyaAfter", 'P', {0x14, 0xA4, 0x78, 0}, {{kPapSpaceAfter, 4, 120}}},
      {"sprmPFInTable 0 still makes itap 1", 'P', {0x16, 0x24, 0}, {{kPapInTable, 1, 0}, {kPapTableDepth, 4, 1}}},
      {"sprmPFInTable keeps a deeper itap", 'P', {0x16, 0x24, 1}, {{kPapInTable, 1, 1}, {kPapTableDepth, 4, 3}}, {{kPapTableDepth, 4, 3}}},
      {"sprmPFTtp", 'P', {0x17, 0x24, 1}, {{kPapTableTerminator, 1, 1}}},
      {"sprmPFNoAutoHyph", 'P', {0x2A, 0x24, 1}, {{kPapNoAutoHyphen, 1, 1}}},
      {"sprmPFWidowControl", 'P', {0x31, 0x24, 0}, {{kPapWidowControl, 1, 0}}},
      {"sprmPItap", 'P', {0x49, 0x66, 2, 0, 0, 0}, {{kPapTableDepth, 4, 2}}},
      {"sprmPFInnerTableCell", 'P', {0x4B, 0x24, 1}, {{kPapInnerTableCell, 1, 1}}},
      {"sprmPFInnerTtp", 'P', {0x4C, 0x24, 1}, {{kPapInnerTableTerminator, 1, 1}}},
      {"a listed ispmd under another spra: 2-byte sprmPJc", 'P', {0x03, 0x44, 1, 0, 0x05, 0x24, 1}, {{kPapAlignment, 1, 1}, {kPapKeep, 1, 1}}},
      {"picture and section sprms and unknown ones cost their bytes", 'P',
       {0x00, 0x0C, 1, 0x03, 0x30, 1, 2, 0x99, 0x25, 7, 0x03, 0x24, 2}, {{kPapAlignment, 1, 2}}},
  });
}

TEST(SprmApplyTest, TabStopChanges) {
  Provider provider;
  Records r;
  // Two existing stops of different kinds: one to be deleted, one that must survive with its kind.
  AddTabStop(720, 1, &r.pap);
  AddTabStop(1440, 2, &r.pap);
  // Delete 720 and 999 (absent); add 360 (kind 5) and 2880 (kind 6).
  std::vector<uint8_t> g = {0x0D, 0xC6, 12, 2, 0xD0, 0x02, 0xE7, 0x03, 2, 0x68, 0x01, 0x40, 0x0B, 5, 6};
  // The 12 operand bytes are a delete count and two positions (1 + 4), then an add count, two
  // positions and two kinds (1 + 4 + 2). Null character and row records are fine because only a
  // paragraph sprm is present.
  ASSERT_EQ(kOk, ApplyGrpprl(&provider, g.data(), static_cast<uint32_t>(g.size()), &r.pap, nullptr, nullptr));
  // Two stops, less 720, plus two new ones makes 3; deleting the absent 999 has no effect. The new
  // stops are merged in ascending order, and the kinds move with their positions, so 1440 still
  // has kind 2 between 5 and 6.
  EXPECT_EQ(3u, Field(r.pap.bytes, kPapTabCount, 2));
  EXPECT_EQ(360u, Field(r.pap.bytes, kPapTabPositions, 2));
  EXPECT_EQ(1440u, Field(r.pap.bytes, kPapTabPositions + 2, 2));
  EXPECT_EQ(2880u, Field(r.pap.bytes, kPapTabPositions + 4, 2));
  EXPECT_EQ(5u, r.pap.bytes[kPapTabKinds]);
  EXPECT_EQ(2u, r.pap.bytes[kPapTabKinds + 1]);
  EXPECT_EQ(6u, r.pap.bytes[kPapTabKinds + 2]);
  // Counts that claim more stops than the operand holds take only those there.
  Records s;
  // The operand claims 40 added stops but its 5 bytes leave room for one position, 0x0168 = 360,
  // and one kind byte.
  std::vector<uint8_t> lying = {0x0D, 0xC6, 5, 0, 40, 0x68, 0x01, 5};
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, lying.data(), static_cast<uint32_t>(lying.size()), &s.pap, nullptr, nullptr));
  EXPECT_EQ(1u, Field(s.pap.bytes, kPapTabCount, 2));
  EXPECT_EQ(360u, Field(s.pap.bytes, kPapTabPositions, 2));
}

// Many of these sprms own a few bits of a shared word, so several cases preset neighbouring bits
// to show that they survive: sprmCIss 2 turns 0x0601 into 0x0602, and sprmCFObj 0 turns 0x0803
// into 0x0003. For the toggles, 0 and 1 set the value, 0x80 leaves it, 0x81 inverts the flag, and
// another value such as 7 is ignored.
TEST(SprmApplyTest, CharacterSprms) {
  // sprmCDefault starts from 0x14EB | 0x0214 = 0x16FF and must leave exactly 0x0214, so it clears
  // one set of flags and keeps the other. Colours are stored with the operand's first byte highest
  // and its fourth dropped: 11 22 33 FF becomes 0x112233. The permutation relies on the default
  // style 10: with first 9 it takes entry 1, which is 2.
  RunCases({
      {"sprmCFRMarkDel", 'C', {0x00, 0x08, 1}, {{kChpFlags, 2, 0x0004}}},
      {"sprmCFFldVanish sets whatever the operand", 'C', {0x02, 0x08, 0}, {{kChpFlags, 2, 0x0010}}},
      {"sprmCPicLocation", 'C', {0x03, 0x6A, 0x10, 0x20, 0, 0}, {{kChpPicture, 4, 0x2010}, {kChpFlags, 2, 0x0200}}},
      {"sprmCFData", 'C', {0x06, 0x08, 1}, {{kChpFlags, 2, 0x4000}}},
      {"sprmCSymbol", 'C', {0x09, 0x6A, 4, 0, 0x41, 0xF0}, {{kChpSymbolFont, 2, 4}, {kChpSymbolCharacter, 2, 0xF041}, {kChpFlags, 2, 0x0200}}},
      {"sprmCFOle2", 'C', {0x0A, 0x08, 1}, {{kChpFlags, 2, 0x8000}}},
      {"sprmCHighlight", 'C', {0x0C, 0x2A, 7}, {{kChpHighlight, 2, 0x27}}},
      {"sprmCHighlight 0", 'C', {0x0C, 0x2A, 0}, {{kChpHighlight, 2, 0}}, {{kChpHighlight, 2, 0x27}}},
      {"sprmCObjLocation", 'C', {0x0E, 0x68, 0x44, 0x33, 0x22, 0x11}, {{kChpPicture, 4, 0x11223344}, {kChpFlags, 2, 0}}},
      {"sprmCIstd", 'C', {0x30, 0x4A, 14, 0}, {{kChpStyle, 2, 14}}},
      {"sprmCIstd beyond the stylesheet gives 10", 'C', {0x30, 0x4A, 15, 0}, {{kChpStyle, 2, 10}}},
      {"sprmCIstdPermute", 'C', {0x31, 0xCA, 12, 0, 0, 9, 0, 12, 0, 1, 0, 2, 0, 3, 0}, {{kChpStyle, 2, 2}}},
      {"sprmCDefault", 'C', {0x32, 0x2A, 0}, {{kChpFlags, 2, 0x0214}, {kChpUnderline, 2, 0}, {kChpPositionColour, 2, 0x0081}},
       {{kChpFlags, 2, 0xFFFF & (0x14EB | 0x0214)}, {kChpUnderline, 2, 3}, {kChpPositionColour, 2, 0x1FF9}}},
      {"sprmCFBold 1", 'C', {0x35, 0x08, 1}, {{kChpFlags, 2, 0x0001}}},
      {"sprmCFItalic 0x81 on a clear flag", 'C', {0x36, 0x08, 0x81}, {{kChpFlags, 2, 0x0002}}},
      {"sprmCFItalic 0x81 on a set flag", 'C', {0x36, 0x08, 0x81}, {{kChpFlags, 2, 0}}, {{kChpFlags, 2, 0x0002}}},
      {"sprmCFStrike 0x80 leaves it", 'C', {0x37, 0x08, 0x80}, {{kChpFlags, 2, 0x0400}}, {{kChpFlags, 2, 0x0400}}},
      {"sprmCFOutline 0", 'C', {0x38, 0x08, 0}, {{kChpFlags, 2, 0}}, {{kChpFlags, 2, 0x0008}}},
      {"sprmCFShadow", 'C', {0x39, 0x08, 1}, {{kChpFlags, 2, 0x1000}}},
      {"sprmCFSmallCaps", 'C', {0x3A, 0x08, 1}, {{kChpFlags, 2, 0x0020}}},
      {"sprmCFCaps", 'C', {0x3B, 0x08, 1}, {{kChpFlags, 2, 0x0040}}},
      {"sprmCFVanish 7 leaves it", 'C', {0x3C, 0x08, 7}, {{kChpFlags, 2, 0}}},
      {"sprmCFVanish", 'C', {0x3C, 0x08, 1}, {{kChpFlags, 2, 0x0080}}},
      {"sprmCKul", 'C', {0x3E, 0x2A, 3}, {{kChpUnderline, 2, 3}}},
      {"sprmCSizePos", 'C', {0x3F, 0xEA, 36, 9, 9}, {{kChpSize, 2, 36}}},
      {"sprmCSizePos 0 leaves the size", 'C', {0x3F, 0xEA, 0, 9, 9}, {{kChpSize, 2, 20}}},
      {"sprmCIco clears cv", 'C', {0x42, 0x2A, 6}, {{kChpPositionColour, 2, 0x0601}, {kChpColour, 4, 0}},
       {{kChpPositionColour, 2, 0x0201}, {kChpColour, 4, 0x123456}}},
      {"sprmCHps", 'C', {0x43, 0x4A, 48, 0}, {{kChpSize, 2, 48}}},
      {"sprmCIss", 'C', {0x48, 0x2A, 2}, {{kChpPositionColour, 2, 0x0602}}, {{kChpPositionColour, 2, 0x0601}}},
      {"sprmCRgFtc0", 'C', {0x4F, 0x4A, 9, 0}, {{kChpFontIndex, 2, 9}}},
      {"sprmCRgFtc1", 'C', {0x50, 0x4A, 8, 0}, {{kChpFontIndex + 2, 2, 8}}},
      {"sprmCRgFtc2", 'C', {0x51, 0x4A, 7, 0}, {{kChpFontIndex + 4, 2, 7}}},
      {"sprmCFDStrike", 'C', {0x53, 0x2A, 1}, {{kChpFlags2, 2, 0x0004}}},
      {"sprmCFImprint", 'C', {0x54, 0x08, 1}, {{kChpFlags2, 2, 0x0002}}},
      {"sprmCFSpec", 'C', {0x55, 0x08, 1}, {{kChpFlags, 2, 0x0200}}},
      {"sprmCFObj 0 clears only fObj", 'C', {0x56, 0x08, 0}, {{kChpFlags, 2, 0x0003}}, {{kChpFlags, 2, 0x0803}}},
      {"sprmCFEmboss", 'C', {0x58, 0x08, 1}, {{kChpFlags2, 2, 0x0001}}},
      {"sprmCShd80", 'C', {0x66, 0x48, 0x34, 0x12}, {{kChpShadingWord, 2, 0x1234}}},
      {"sprmCCv", 'C', {0x70, 0x68, 0x11, 0x22, 0x33, 0xFF}, {{kChpColour, 4, 0x112233}}},
      {"sprmCShd", 'C', {0x71, 0xCA, 10, 1, 2, 3, 0, 4, 5, 6, 0, 0x0C, 0}, {{kChpShadingForeground, 4, 0x010203}, {kChpShadingBackground, 4, 0x040506}, {kChpShadingPattern, 2, 12}}},
      {"sprmCShd of another length changes nothing, is stepped over", 'C', {0x71, 0xCA, 2, 1, 2, 0x35, 0x08, 1},
       {{kChpShadingForeground, 4, 0}, {kChpFlags, 2, 0x0001}}},
      {"a stray byte after the last sprm", 'C', {0x35, 0x08, 1, 0x36}, {{kChpFlags, 2, 0x0001}}},
  });
}

TEST(SprmApplyTest, RowSprms) {
  // sprmTDefTable has a 16-bit count, unlike the other variable-length sprms here, so the operand
  // is built first and its size put in front afterwards.
  std::vector<uint8_t> def = {0x08, 0xD6};
  // cb, itcMac 2, 3 boundaries, two TC80s.
  std::vector<uint8_t> operand = {2, 0, 0, 0xE8, 0x03, 0xD0, 0x07};
  for (int c = 0; c < 2; ++c) {
    for (int w = 0; w < 10; ++w) {
      // Each 16-bit word of a cell gets its own value: 0x10 to 0x19 in the first cell, 0x20 to
      // 0x29 in the second. A cell copied to a wrong offset therefore shows up in the checks at
      // bytes 18 and 20.
      operand.push_back(static_cast<uint8_t>(0x10 * (c + 1) + w));
      operand.push_back(0);
    }
  }
  // The stored count is one more than the bytes that follow it: 1 + 6 + 40 = 47 bytes of operand
  // give 48.
  uint16_t cb = static_cast<uint16_t>(operand.size() + 1);
  def.push_back(static_cast<uint8_t>(cb));
  def.push_back(static_cast<uint8_t>(cb >> 8));
  def.insert(def.end(), operand.begin(), operand.end());
  // The checks at cell byte 40 and shading byte 4 lie just past the two cells supplied and must
  // still be 0. In the stepped-over case the header flag is reached only if every earlier sprm was
  // given its right length, and a cell count of 0 shows that none of them built cells.
  RunCases({
      {"sprmTJc90", 'T', {0x00, 0x54, 1, 0}, {{kTapAlignment, 2, 1}}},
      {"sprmTFCantSplit90", 'T', {0x03, 0x34, 1}, {{kTapCantSplit, 1, 1}}},
      {"sprmTTableHeader", 'T', {0x04, 0x34, 1}, {{kTapHeader, 1, 1}}},
      {"sprmTDyaRowHeight", 'T', {0x07, 0x94, 0x10, 0xFF}, {{kTapRowHeight, 4, 0xFFFFFF10}}},
      {"sprmTDefTable", 'T', def,
       {{kTapCellCount, 2, 2}, {kTapBoundaries, 2, 0}, {kTapBoundaries + 2, 2, 1000}, {kTapBoundaries + 4, 2, 2000},
        {kTapCells, 2, 0x10}, {kTapCells + 18, 2, 0x19}, {kTapCells + 20, 2, 0x20}, {kTapCells + 40, 2, 0}}},
      {"sprmTDefTableShd80", 'T', {0x09, 0xD6, 4, 0x11, 0x11, 0x22, 0x22}, {{kTapShading, 2, 0x1111}, {kTapShading + 2, 2, 0x2222}, {kTapShading + 4, 2, 0}}},
      {"sprmTInsert, TDelete, TDxaCol, TMerge, TSplit, TSetShd80, TVertMerge are stepped over", 'T',
       {0x21, 0x76, 1, 2, 3, 4, 0x22, 0x56, 1, 2, 0x23, 0x76, 1, 2, 3, 4, 0x24, 0x56, 1, 2, 0x25, 0x56, 1, 2,
        0x27, 0x7D, 1, 2, 3, 4, 0x2B, 0xD6, 2, 1, 2, 0x04, 0x34, 1},
       {{kTapHeader, 1, 1}, {kTapCellCount, 2, 0}}},
  });
  // 65 cells: refused, but stepped over whole.
  Provider provider;
  Records r;
  std::vector<uint8_t> big = {0x08, 0xD6, 5, 0, 65, 0, 0, 0, 0x04, 0x34, 1};
  uint32_t consumed = 0;
  // The consumed length is reported even on failure: 2 bytes of opcode, 2 of count and 5 - 1 = 4
  // of operand make 8.
  EXPECT_EQ(docErrTooManyCells, ApplySprm(&provider, big.data(), static_cast<uint32_t>(big.size()), &consumed, nullptr, nullptr, &r.tap));
  EXPECT_EQ(8u, consumed);
  // The refused count is already in the record, so after this error the row record must not be
  // taken as unchanged.
  EXPECT_EQ(65u, Field(r.tap.bytes, kTapCellCount, 2));
  // ApplyGrpprl passes the error on and ends there, although the header sprm that follows is
  // valid.
  EXPECT_EQ(docErrTooManyCells, ApplyGrpprl(&provider, big.data(), static_cast<uint32_t>(big.size()), nullptr, nullptr, &r.tap));
  EXPECT_EQ(0u, r.tap.bytes[kTapHeader]);  // stopped at the failure
}

TEST(SprmApplyTest, MissingRecordsAndShortGrpprls) {
  Provider provider;
  Records r;
  std::vector<uint8_t> g = {0x35, 0x08, 1, 0x03, 0x24, 2, 0x04, 0x34, 1};
  // One sprm for each kind of record, but only the character record is supplied. The other two are
  // passed over without an error.
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), static_cast<uint32_t>(g.size()), nullptr, &r.chp, nullptr));
  EXPECT_EQ(1u, Field(r.chp.bytes, kChpFlags, 2));
  EXPECT_EQ(0u, r.pap.bytes[kPapAlignment]);
  EXPECT_EQ(0u, r.tap.bytes[kTapHeader]);
  // No bytes, a single byte too short for an opcode, and a null pointer with a nonzero size all
  // count as an empty list and succeed.
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), 0, &r.pap, &r.chp, &r.tap));
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), 1, &r.pap, &r.chp, &r.tap));
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, nullptr, 5, &r.pap, &r.chp, &r.tap));
  // The last sprm cut short is not applied.
  Records s;
  // A whole sprmCFBold, then sprmCHps with one of its two operand bytes missing.
  std::vector<uint8_t> cut = {0x35, 0x08, 1, 0x43, 0x4A, 48};
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, cut.data(), static_cast<uint32_t>(cut.size()), nullptr, &s.chp, nullptr));
  EXPECT_EQ(20u, Field(s.chp.bytes, kChpSize, 2));
  uint32_t consumed = 0;
  // Starts at the cut sprm, where 3 bytes remain. Consumed is the full 2 + 2 = 4, more than was
  // given, so a caller stepping by it must check the remaining size instead of subtracting
  // blindly.
  EXPECT_EQ(kOk, ApplySprm(&provider, cut.data() + 3, 3, &consumed, nullptr, &s.chp, nullptr));
  EXPECT_EQ(4u, consumed);
  // sprmPChgTabs with 255 is stepped over by its computed length.
  std::vector<uint8_t> tabs = {0x15, 0xC6, 255, 1, 0xD0, 0x02, 0xE8, 0x03, 1, 0x40, 0x0B, 1, 0x03, 0x24, 2};
  // With 255 the length comes from the counts: 1 + 4 for one deleted stop (position and
  // tolerance), 1 + 3 for one added stop, 9 in all. The alignment sprm after it is found only if
  // that sum is right.
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, tabs.data(), static_cast<uint32_t>(tabs.size()), &s.pap, nullptr, nullptr));
  EXPECT_EQ(2u, s.pap.bytes[kPapAlignment]);
}

// A style permutation whose istdLast lies far past the replacements it holds.
TEST(SprmApplyTest, StylePermutationPastItsOperand) {
  Provider provider;
  // Raised above style 32752, so that an unchanged style stays as it is. With the usual 15 styles
  // it would fall back to 0 and hide whether the permutation had left it alone.
  provider.styles = 0x7FFF;
  Records r;
  r.pap.bytes[kPapStyle] = 0xF0;
  r.pap.bytes[kPapStyle + 1] = 0x7F;  // 32752
  std::vector<uint8_t> g = {0x01, 0xC6, 8, 0, 0, 0, 0, 0xFF, 0x7F, 5, 0, 0x03, 0x24, 1};
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), static_cast<uint32_t>(g.size()), &r.pap, nullptr, nullptr));
  // The style lies within first 0 and last 0x7FFF, but the operand holds a single replacement, and
  // entry 32752 would be far outside it. The style stays, and the next sprm is still applied.
  EXPECT_EQ(0x7FF0u, Field(r.pap.bytes, kPapStyle, 2));
  EXPECT_EQ(1u, r.pap.bytes[kPapAlignment]);
  // Style 0xFFFF is above even the raised count, so this half shows that the range check still
  // runs when no replacement could be read.
  r.chp.bytes[kChpStyle] = 0xFF;
  r.chp.bytes[kChpStyle + 1] = 0xFF;
  std::vector<uint8_t> c = {0x31, 0xCA, 8, 0, 0, 0, 0, 0xFF, 0xFF, 5, 0};
  EXPECT_EQ(kOk, ApplyGrpprl(&provider, c.data(), static_cast<uint32_t>(c.size()), nullptr, &r.chp, nullptr));
  EXPECT_EQ(10u, Field(r.chp.bytes, kChpStyle, 2));  // unchanged, then beyond the sheet
}

// Opcode 0x6646 followed by the block's offset in the Data stream, lowest byte first: 6 bytes in
// all, the size passed wherever one of these is applied.
std::vector<uint8_t> HugeSprm(uint32_t offset) {
  return {0x46, 0x66, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
          static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
}

TEST(SprmApplyTest, HugeParagraphBlocks) {
  // At 4: jc 2, a row sprm, a character sprm (not applied), a further block at 20.
  std::vector<uint8_t> data = {0xAA, 0xAA, 0xAA, 0xAA, 15, 0, 0x03, 0x24, 2, 0x04, 0x34, 1, 0x35, 0x08, 1};
  // Offset 21 is where the second block begins: 4 filler bytes, 2 of count, 9 of sprms and the 6
  // of this one. The first block's count of 15 covers those last two parts.
  std::vector<uint8_t> further = HugeSprm(21);
  data.insert(data.end(), further.begin(), further.end());
  data.resize(21);
  // The second block: a 16-bit count of 3, then one sprm setting the keep flag, which is reached
  // only by following the first block.
  data.push_back(3);
  data.push_back(0);
  for (uint8_t b : {0x05, 0x24, 1}) data.push_back(b);
  {
    Provider provider;
    provider.SetData(data);
    Records r;
    std::vector<uint8_t> g = HugeSprm(4);
    EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), 6, &r.pap, &r.chp, &r.tap));
    EXPECT_EQ(2u, r.pap.bytes[kPapAlignment]);
    EXPECT_EQ(1u, r.pap.bytes[kPapKeep]);
    EXPECT_EQ(1u, r.tap.bytes[kTapHeader]);
    // The character record was supplied, yet the bold sprm inside the block leaves it alone.
    EXPECT_EQ(0u, Field(r.chp.bytes, kChpFlags, 2));
    // A row record without a paragraph record: the row sprms only.
    Records s;
    EXPECT_EQ(kOk, ApplyGrpprl(&provider, g.data(), 6, nullptr, nullptr, &s.tap));
    EXPECT_EQ(1u, s.tap.bytes[kTapHeader]);
    // No records at all: skipped.
    uint32_t consumed = 0;
    // The character record alone does not make the block worth reading: without a paragraph or row
    // record the sprm is just stepped over.
    EXPECT_EQ(kOk, ApplySprm(&provider, g.data(), 6, &consumed, nullptr, &s.chp, nullptr));
    EXPECT_EQ(6u, consumed);
    // Offsets and counts past the stream.
    for (uint32_t at : {25u, 0xFFFFFFF0u}) {
      // The stream has 26 bytes, so offset 25 leaves one byte, too few for the 16-bit count. The
      // other offset is far past the end and would wrap if a small length were added in 32 bits.
      g = HugeSprm(at);
      EXPECT_EQ(docErrNoHugeProperties, ApplySprm(&provider, g.data(), 6, &consumed, &r.pap, nullptr, nullptr)) << at;
      EXPECT_EQ(6u, consumed);
    }
    // The block at 4 now claims 200 bytes where only 26 - 6 = 20 follow its count.
    data[4] = 200;
    // Earlier calls may have moved the stream's position, so it is set back to the start before
    // the whole contents are rewritten in place.
    provider.data->Seek(0, 0);
    uint32_t written = 0;
    provider.data->Write(static_cast<uint32_t>(data.size()), data.data(), &written);
    g = HugeSprm(4);
    EXPECT_EQ(docErrNoHugeProperties, ApplyGrpprl(&provider, g.data(), 6, &r.pap, nullptr, nullptr));
  }
  {
    Provider provider;  // no Data stream
    Records r;
    std::vector<uint8_t> g = HugeSprm(4);
    // A paragraph record is supplied, so the block is needed and the missing stream is an error,
    // not a skip as with no records.
    EXPECT_EQ(docErrNoHugeProperties, ApplyGrpprl(&provider, g.data(), 6, &r.pap, nullptr, nullptr));
  }
}

// A huge block whose grpprl names the block itself.
TEST(SprmApplyTest, HugeBlockThatNamesItself) {
  // A count of 9 covers an alignment sprm (3 bytes) and the huge sprm that points back to offset 0
  // (6 bytes). The byte appended last lies outside the block.
  std::vector<uint8_t> data = {9, 0, 0x03, 0x24, 1};
  std::vector<uint8_t> self = HugeSprm(0);
  data.insert(data.end(), self.begin(), self.end());
  data.push_back(0x05);
  Provider provider;
  provider.SetData(data);
  Records r;
  // Following the reference has to end in an error and not run on without limit. The alignment set
  // before that stays, since a failure does not undo sprms already applied.
  EXPECT_EQ(modelErrBadData, ApplyGrpprl(&provider, self.data(), 6, &r.pap, nullptr, &r.tap));
  EXPECT_EQ(1u, r.pap.bytes[kPapAlignment]);
}

}  // namespace
}  // namespace word
