// Property records to format values: filling, merging into a selection's value, the colour
// index both ways, tab stops and the mark texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/IResourceManager.h"
#include "word/model/PropertyConversion.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

// Stores the low 16 bits, low byte first, so signed and unsigned values can share it: -300 is
// 0xFED4 and goes in as D4, FE.
void Put16(uint8_t* b, uint32_t at, int32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts from an all-zero record, so a field that a case does not set reads as 0. The setters
// return the object itself, which lets a table row chain them.
struct Pap {
  PapRecord r;
  Pap() { std::memset(&r, 0, sizeof(r)); }
  Pap& Left(int32_t v) { Put32(r.bytes, kPapLeftIndent, static_cast<uint32_t>(v)); return *this; }
  Pap& First(int32_t v) { Put32(r.bytes, kPapFirstLine, static_cast<uint32_t>(v)); return *this; }
  // Sign and multiple together choose the rule the tests expect: with multiple 0, 400 means at
  // least 400 and -300 means exactly 300. With multiple 1 neither flag is set and just the
  // magnitude is kept.
  Pap& Spacing(int16_t v, uint16_t multiple) {
    Put16(r.bytes, kPapLineSpacing, v);
    Put16(r.bytes, kPapMultiple, multiple);
    return *this;
  }
  // The level counts from 0 here but from 1 in list_level_, so 2 is expected back as 3. Index 0
  // means no list, and the level then reads 0 although 2 was stored.
  Pap& List(uint8_t level, uint16_t index) {
    r.bytes[kPapListLevel] = level;
    Put16(r.bytes, kPapListIndex, index);
    return *this;
  }
};

TEST(PropertyConversionTest, ParagraphFill) {
  struct Case {
    Pap pap;
    int32_t left;
    uint32_t first, hanging, spacing;
    uint8_t exact, at_least, level;
    uint32_t list;
  };
  const Case kCases[] = {
      {Pap().Left(1080).First(-360).Spacing(240, 1), 720, 0, 360, 240, 0, 0, 0, 0},
      {Pap().Left(1080).First(360).Spacing(-300, 0), 1080, 360, 0, 300, 1, 0, 0, 0},
      {Pap().Spacing(0, 0), 0, 0, 0, 0, 0, 1, 0, 0},
      {Pap().Spacing(-300, 1), 0, 0, 0, 300, 0, 0, 0, 0},
      {Pap().Spacing(400, 0).List(2, 5), 0, 0, 0, 400, 0, 1, 3, 5},
      {Pap().Spacing(240, 1).List(2, 0), 0, 0, 0, 240, 0, 0, 0, 0},
      {Pap().Left(0x7FFFFFFF).First(-1), 0x7FFFFFFE, 0, 1, 0, 0, 1, 0, 0},
  };
  for (const Case& c : kCases) {
    PapRecord r = c.pap.r;
    r.bytes[kPapAlignment] = 3;
    Put32(r.bytes, kPapRightIndent, static_cast<uint32_t>(-50));
    Put32(r.bytes, kPapSpaceBefore, 120);
    Put32(r.bytes, kPapSpaceAfter, 60);
    DParaFormat f;
    // Old values that show what a fill does to a used object: mask 0x5 must survive, style 9 must
    // return to 0 and list 44 must give way to the record's own index.
    f.specified_ = 0x5;
    f.style_ = 9;
    f.list_ = 44;
    PapToParagraphFormat(r, &f, false);
    EXPECT_EQ(f.specified_, 0x5u) << "the mask is the caller's";
    EXPECT_EQ(f.alignment_, 3u);
    EXPECT_EQ(f.right_indent_, -50);
    EXPECT_EQ(f.left_indent_, c.left);
    EXPECT_EQ(f.first_line_, c.first);
    EXPECT_EQ(f.hanging_, c.hanging);
    EXPECT_EQ(f.space_before_, 120u);
    EXPECT_EQ(f.space_after_, 60u);
    EXPECT_EQ(f.line_spacing_, c.spacing);
    EXPECT_EQ(f.exact_, c.exact);
    EXPECT_EQ(f.at_least_, c.at_least);
    EXPECT_EQ(f.list_level_, c.level);
    EXPECT_EQ(f.list_, c.list);
    EXPECT_EQ(f.style_, 0u) << "filling starts from a new value";
    // Merging the same record changes nothing.
    PapToParagraphFormat(r, &f, true);
    EXPECT_EQ(f.mixed_, 0u);
  }
}

TEST(PropertyConversionTest, ParagraphMerge) {
  struct Case {
    Pap other;
    // Converted values are compared, not raw fields: 1000 with -280 also ends at left 720, so 0x02
    // stays clear, and the other hanging indent sets 0x18 even though first_line_ is 0 on both
    // sides. Leaving the list turns level 1 and index 5 into 0, hence 0x100 | 0x400.
    uint32_t mixed;
  };
  // The base paragraph: left 1080, first -360, multiple single spacing, list 5 level 0.
  const Case kCases[] = {
      {Pap().Left(1080).First(-360).Spacing(240, 1).List(0, 5), 0},
      {Pap().Left(1000).First(-280).Spacing(240, 1).List(0, 5), 0x18},   // same left, other hang
      {Pap().Left(1080).First(-280).Spacing(240, 1).List(0, 5), 0x1A},
      {Pap().Left(720).First(0).Spacing(240, 1).List(0, 5), 0x18},       // left 720 both
      {Pap().Left(1080).First(-360).Spacing(240, 0).List(0, 5), 0x80},   // at least
      {Pap().Left(1080).First(-360).Spacing(-240, 0).List(0, 5), 0x80},  // exactly
      {Pap().Left(1080).First(-360).Spacing(240, 1).List(1, 5), 0x100},
      {Pap().Left(1080).First(-360).Spacing(240, 1).List(0, 6), 0x400},
      {Pap().Left(1080).First(-360).Spacing(240, 1), 0x500},  // not in a list
  };
  for (const Case& c : kCases) {
    DParaFormat f;
    PapToParagraphFormat(Pap().Left(1080).First(-360).Spacing(240, 1).List(0, 5).r, &f, false);
    const int32_t left = f.left_indent_;
    PapToParagraphFormat(c.other.r, &f, true);
    EXPECT_EQ(f.mixed_, c.mixed);
    EXPECT_EQ(f.left_indent_, left) << "merging keeps the values";
    EXPECT_EQ(f.specified_, 0u);
  }
}

// Builds a character record from zeroes by byte offset. A second write to the same offset replaces
// the first, so flags that share a word must be combined in one call.
struct Chp {
  ChpRecord r;
  Chp() { std::memset(&r, 0, sizeof(r)); }
  Chp& W16(uint32_t at, int32_t v) { Put16(r.bytes, at, v); return *this; }
  Chp& W32(uint32_t at, uint32_t v) { Put32(r.bytes, at, v); return *this; }
};

TEST(PropertyConversionTest, CharacterFill) {
  DCharFormat f;
  f.specified_ = 0x20;
  f.italic_ = 1;
  // Several words are packed. 2 | (6 << 8) is position 2 and colour index 6, which is 0xFF0000.
  // The highlight is index 7 plus a presence bit, 0x20. The shading word splits at bits 5 and 10
  // into foreground index 2, background index 4 and pattern 9.
  ChpToCharacterFormat(Chp()
                           .W16(kChpFlags, 1 | 0x20 | 0x40 | 0x400)
                           .W16(kChpFlags2, 4)
                           .W16(kChpFontIndex, 3)
                           .W16(kChpSize, 22)
                           .W16(kChpPositionColour, 2 | (6 << 8))
                           .W16(kChpHighlight, 0x20 | 7)
                           .W16(kChpShadingWord, 2 | (4 << 5) | (9 << 10))
                           .W16(kChpUnderline, 11)
                           .r,
                       &f, false);
  EXPECT_EQ(f.specified_, 0u) << "filling resets";
  EXPECT_EQ(f.bold_, 1);
  EXPECT_EQ(f.italic_, 0);
  EXPECT_EQ(f.small_caps_, 1);
  EXPECT_EQ(f.all_caps_, 1);
  EXPECT_EQ(f.strike_, 1);
  EXPECT_EQ(f.double_strike_, 1);
  EXPECT_EQ(f.font_index_, 3);
  EXPECT_EQ(f.size_, 22u);
  EXPECT_EQ(f.vertical_, 2);
  EXPECT_EQ(f.colour_, 0xFF0000u);
  EXPECT_EQ(f.highlight_, 0xFFFF00u);
  EXPECT_EQ(f.shading_foreground_, 0x0000FFu);
  EXPECT_EQ(f.shading_background_, 0x00FF00u);
  EXPECT_EQ(f.shading_pattern_, 9);
  EXPECT_EQ(f.underline_, 11);

  // RGB values and the pattern field win over the indexes; no highlight bit means none.
  ChpToCharacterFormat(Chp()
                           .W16(kChpPositionColour, 3 | (6 << 8))
                           .W32(kChpColour, 0x123456)
                           .W16(kChpHighlight, 7)
                           .W16(kChpShadingWord, 2 | (4 << 5) | (9 << 10))
                           .W16(kChpShadingPattern, 14)
                           .W32(kChpShadingForeground, 0x010203)
                           .W32(kChpShadingBackground, 0x040506)
                           .r,
                       &f, false);
  EXPECT_EQ(f.vertical_, 0);
  EXPECT_EQ(f.colour_, 0x123456u);
  EXPECT_EQ(f.highlight_, 0xFFFFFFu);
  EXPECT_EQ(f.shading_foreground_, 0x010203u);
  EXPECT_EQ(f.shading_background_, 0x040506u);
  EXPECT_EQ(f.shading_pattern_, 14);

  // Nothing given: automatic colour, white background.
  ChpToCharacterFormat(Chp().r, &f, false);
  // Index 0 needs care: IcoToRgb(0) is white, which suits the background, but the text and shading
  // foreground must come out as 0. Sending index 0 straight through the table for these would
  // break both checks.
  EXPECT_EQ(f.colour_, 0u);
  EXPECT_EQ(f.shading_foreground_, 0u);
  EXPECT_EQ(f.shading_background_, 0xFFFFFFu);
  EXPECT_EQ(f.GetEffectiveBackground(), 0xFFFFFFu);
}

TEST(PropertyConversionTest, CharacterMerge) {
  struct Case {
    Chp other;
    uint32_t mixed;
  };
  // Each row is merged into a zero record of size 24, and the resulting values decide. Colour
  // index 1 is black, the same 0 as automatic, so nothing is mixed; index 2 gives 0x0000FF and
  // sets 0x8. Highlight and shading share the bit 0x10.
  const Case kCases[] = {
      {Chp(), 0},
      {Chp().W16(kChpFlags, 1), 0x20},
      {Chp().W16(kChpFlags, 2), 0x40},
      {Chp().W16(kChpFlags, 0x400), 0x80},
      {Chp().W16(kChpFlags2, 4), 0x100},
      {Chp().W16(kChpFlags, 0x20), 0x200},
      {Chp().W16(kChpFlags, 0x40), 0x400},
      {Chp().W16(kChpPositionColour, 1), 0x800},
      {Chp().W16(kChpUnderline, 1), 0x4},
      {Chp().W16(kChpFontIndex, 1), 0x1},
      {Chp().W16(kChpSize, 20), 0x2},
      {Chp().W16(kChpPositionColour, 2 << 8), 0x8},
      {Chp().W16(kChpPositionColour, 1 << 8), 0},  // black is automatic's value
      {Chp().W32(kChpColour, 1), 0x8},
      {Chp().W16(kChpHighlight, 0x20 | 7), 0x10},
      {Chp().W16(kChpHighlight, 0x20 | 8), 0},  // index 8 is white: no highlight
      {Chp().W16(kChpShadingWord, 1 << 10), 0x10},
      {Chp().W32(kChpShadingBackground, 0xFFFFFF), 0},  // the same white
  };
  for (const Case& c : kCases) {
    DCharFormat f;
    ChpToCharacterFormat(Chp().r, &f, false);
    f.size_ = 24;
    Chp other = c.other;
    // A row without a size gets the base's 24, or it would report 0x2 as well. The row with size
    // 20 keeps its own.
    if ((other.r.bytes[kChpSize] | other.r.bytes[kChpSize + 1]) == 0) Put16(other.r.bytes, kChpSize, 24);
    ChpToCharacterFormat(other.r, &f, true);
    EXPECT_EQ(f.mixed_, c.mixed);
    EXPECT_EQ(f.bold_ | f.italic_ | f.vertical_, 0);
  }
  // A bold run merged into a non-bold one: bold mixed and 0.  And the other way round.
  DCharFormat f;
  // The base is bold with position 1 here, and merging the plain run must bring both down to 0
  // besides marking them mixed. A paragraph merge differs: it keeps the left indent it had.
  ChpToCharacterFormat(Chp().W16(kChpFlags, 1).W16(kChpPositionColour, 1).r, &f, false);
  ChpToCharacterFormat(Chp().r, &f, true);
  EXPECT_TRUE(f.IsMixed(kCharBold));
  EXPECT_EQ(f.bold_, 0);
  EXPECT_TRUE(f.IsMixed(kCharSubscript));
  EXPECT_EQ(f.vertical_, 0);
}

TEST(PropertyConversionTest, IcoToRgbTable) {
  const uint32_t kTable[] = {0xFFFFFF, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF,
                             0xFF0000, 0xFFFF00, 0xFFFFFF, 0x000080, 0x008080, 0x008000,
                             0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0};
  for (uint32_t i = 0; i <= 16; ++i) EXPECT_EQ(IcoToRgb(i), kTable[i]) << i;
  // The table ends at 16, and a larger index must answer 0 and not read beyond it. 0xFFFFFFFF
  // would slip through a signed comparison as -1.
  EXPECT_EQ(IcoToRgb(17), 0u);
  EXPECT_EQ(IcoToRgb(0xFFFFFFFF), 0u);
}

// The round trip starts at 1 because index 0 shares its white with 8, and white comes back as 8.
TEST(PropertyConversionTest, RgbToIcoOfEveryColour) {
  // Every colour of the index maps back to its own index.
  for (uint32_t i = 1; i <= 16; ++i) EXPECT_EQ(RgbToIco(IcoToRgb(i)), i) << i;
  // The rows sit on boundaries. 0xE0 is 31 short of 0xFF and still white, 0xDF is 32 short and
  // falls to 16. 0x40 is midway between 0 and 0x80 and answers 1, while 0x41 is past the middle
  // and answers 9.
  struct Case {
    uint32_t rgb, ico;
  };
  const Case kCases[] = {
      {0xF0F0F0, 8},  {0xE0E0E0, 8},  {0xDFDFDF, 16},  // white only within 32 on every channel
      {0xFFFFC0, 16}, {0x404040, 1},  {0x808081, 15}, {0x000001, 1},
      {0x0000F0, 2},  {0xFF0001, 6},  {0x7F0000, 13}, {0x000040, 1},
      {0x000041, 9},  {0xC0C0C1, 16}, {0x00FFFE, 3},  {0xFFFFFF, 8},
  };
  for (const Case& c : kCases) EXPECT_EQ(RgbToIco(c.rgb), c.ico) << std::hex << c.rgb;
  // The answer is always an index of 1 to 16; every channel sweep stays in range.
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t shift = 0; shift < 24; shift += 8) {
      const uint32_t ico = RgbToIco(v << shift);
      EXPECT_GE(ico, 1u);
      EXPECT_LE(ico, 16u);
    }
  }
}

// Reads as many positions as the record claims, so the count must be true; TabStops does not call
// it after setting the count to 30000. The cast to int16_t keeps -100 negative.
std::vector<int16_t> Tabs(const PapRecord& r) {
  std::vector<int16_t> out;
  const int16_t count = static_cast<int16_t>(r.bytes[kPapTabCount] | (r.bytes[kPapTabCount + 1] << 8));
  for (int16_t i = 0; i < count; ++i) {
    out.push_back(static_cast<int16_t>(r.bytes[kPapTabPositions + 2 * i] |
                                       (r.bytes[kPapTabPositions + 2 * i + 1] << 8)));
  }
  return out;
}

TEST(PropertyConversionTest, TabStops) {
  PapRecord r;
  std::memset(&r, 0, sizeof(r));
  uint32_t index = 99;
  EXPECT_FALSE(FindTabStop(100, r, &index));
  EXPECT_EQ(index, 0u);
  // The tabs arrive out of order but must be stored sorted, each kind moving with its position, so
  // the kinds end up as 2, 1, 4, 3.
  AddTabStop(720, 1, &r);
  AddTabStop(-100, 2, &r);
  AddTabStop(1440, 3, &r);
  AddTabStop(1000, 4, &r);
  EXPECT_EQ(Tabs(r), (std::vector<int16_t>{-100, 720, 1000, 1440}));
  EXPECT_EQ(r.bytes[kPapTabKinds + 0], 2);
  EXPECT_EQ(r.bytes[kPapTabKinds + 1], 1);
  EXPECT_EQ(r.bytes[kPapTabKinds + 2], 4);
  EXPECT_EQ(r.bytes[kPapTabKinds + 3], 3);
  struct Case {
    int16_t position;
    bool found;
    uint32_t index;
  };
  // On a miss the index is the slot where the tab would go: 900 has -100 and 720 before it and
  // gives 2, and 2000 gives 4, one past the last.
  const Case kCases[] = {{-200, false, 0}, {-100, true, 0}, {0, false, 1},  {720, true, 1},
                         {900, false, 2},  {1000, true, 2}, {1200, false, 3}, {1440, true, 3},
                         {2000, false, 4}};
  for (const Case& c : kCases) {
    EXPECT_EQ(FindTabStop(c.position, r, &index), c.found) << c.position;
    EXPECT_EQ(index, c.index) << c.position;
  }
  AddTabStop(1000, 9, &r);
  EXPECT_EQ(Tabs(r).size(), 4u);
  EXPECT_EQ(r.bytes[kPapTabKinds + 2], 9);
  // Removal closes the gap in positions and kinds alike, so kind 9 moves to slot 1. No tab stands
  // at 721, so that call changes nothing.
  RemoveTabStop(720, &r);
  RemoveTabStop(721, &r);
  EXPECT_EQ(Tabs(r), (std::vector<int16_t>{-100, 1000, 1440}));
  EXPECT_EQ(r.bytes[kPapTabKinds + 1], 9);
  EXPECT_EQ(r.bytes[kPapTabKinds + 2], 3);

  // 64 tabs: a 65th leaves the record unchanged.
  std::memset(&r, 0, sizeof(r));
  for (int16_t i = 0; i < 64; ++i) AddTabStop(static_cast<int16_t>(6400 - 100 * i), 1, &r);
  ASSERT_EQ(Tabs(r).size(), 64u);
  for (uint32_t i = 1; i < 64; ++i) EXPECT_LT(Tabs(r)[i - 1], Tabs(r)[i]);
  const PapRecord before = r;
  // 50 belongs in slot 0, before 100, so an insert that shifted the arrays before checking the
  // limit would show up in the comparison of the whole record.
  AddTabStop(50, 1, &r);
  EXPECT_EQ(std::memcmp(&before, &r, sizeof(r)), 0);
  // A record claiming more than 64 tabs is read as 64 and never written past its arrays.
  Put16(r.bytes, kPapTabCount, 30000);
  // 6450 lies beyond the last tab, 6400, so the search runs to its end; 64 shows that it stopped
  // at the array size and not at 30000.
  EXPECT_FALSE(FindTabStop(6450, r, &index));
  EXPECT_EQ(index, 64u);
  AddTabStop(6450, 1, &r);
  RemoveTabStop(100, &r);
}

TEST(PropertyConversionTest, MarkTexts) {
  VString text;
  ASSERT_EQ(SetParagraphMarkText(&text, false), kOk);
  EXPECT_EQ(text.GetKind(), kVStringWindows1252);
  EXPECT_TRUE(IsParagraphMarkText(text));
  ASSERT_EQ(SetParagraphMarkText(&text, true), kOk);
  EXPECT_EQ(text.GetKind(), kVStringUtf16LE);
  EXPECT_TRUE(IsParagraphMarkText(text));
  // Kind 1 gives a single character 7, which is no paragraph mark; kind 2, further down, gives
  // text that is one.
  ASSERT_EQ(SetBreakMarkText(&text, 1, true), kOk);
  EXPECT_EQ(text.GetLength(), 1u);
  EXPECT_EQ(text.GetCharAt(0), 7u);
  EXPECT_FALSE(IsParagraphMarkText(text));
  ASSERT_EQ(SetBreakMarkText(&text, 2, false), kOk);
  EXPECT_TRUE(IsParagraphMarkText(text));
  // The whole text has to be one mark; starting with one is not enough.
  ASSERT_EQ(text.SetNarrow("\r\r", 2, kVStringWindows1252), kOk);
  EXPECT_FALSE(IsParagraphMarkText(text));
}

// Message boxes as the application would show them, recorded.
struct RecordedBoxes : IResourceManager {
  struct Box {
    uint32_t kind, buttons;
    std::string title, text;
  };
  std::vector<Box> boxes;
  // Nothing is recorded here, so a notice sent this way would fail the count of one box below.
  QRESULT ShowMessage(uint32_t, uint32_t* answer) override {
    if (answer != nullptr) *answer = 1;
    return kOk;
  }
  QRESULT MessageBox(uint32_t kind, const VString* title, const VString& text, uint32_t buttons,
                     uint32_t* result) override {
    // Copies the text, so the record does not depend on the caller's strings. A null title, or one
    // without narrow text, is recorded as empty.
    auto narrow = [](const VString* v) {
      return v == nullptr || v->GetNarrow() == nullptr
                 ? std::string()
                 : std::string(v->GetNarrow(), v->GetByteLength());
    };
    boxes.push_back({kind, buttons, narrow(title), narrow(&text)});
    if (result != nullptr) *result = 1;
    return kOk;
  }
};

struct BoxBinding : testsupport::TestBinding {
  using TestBinding::TestBinding;
  IResourceManager* GetResourceManager() override { return &recorded; }
  RecordedBoxes recorded;
};

TEST(PropertyConversionTest, UnavailableNotice) {
  testsupport::TempFolder folder("notice");
  BoxBinding binding(folder.path());
  ASSERT_EQ(ShowUnavailableNotice(&binding), kOk);
  ASSERT_EQ(binding.recorded.boxes.size(), 1u);
  EXPECT_EQ(binding.recorded.boxes[0].kind, kMessageBoxInformation);
  EXPECT_EQ(binding.recorded.boxes[0].buttons, kMessageBoxOk);
  EXPECT_EQ(binding.recorded.boxes[0].title, "Unavailable");
  EXPECT_EQ(binding.recorded.boxes[0].text, "This functionality is currently not available");
  testsupport::TestBinding silent(folder.path());
  EXPECT_EQ(ShowUnavailableNotice(&silent), kOk) << "no resource manager: nothing shown";
  EXPECT_EQ(ShowUnavailableNotice(nullptr), kOk);
}

}  // namespace
}  // namespace word
