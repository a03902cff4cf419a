// Atoms of slides and text blocks: style runs, link and meta positions after edits, paragraph
// bounds, caret selections, and the fixed records of a new notes page and slide-list entry.
#include <gtest/gtest.h>

#include <functional>

#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

// Each pair is a width in bytes and a value, written low byte first, so {2, 0x2022} becomes 22 20.
// Bytes of the value above the width are dropped, and widths stay at 4 or less because the value
// has 32 bits.
std::vector<uint8_t> Words(std::initializer_list<std::pair<int, uint32_t>> fields) {
  std::vector<uint8_t> out;
  for (auto [width, value] : fields) {
    for (int i = 0; i < width; i++) out.push_back(uint8_t(value >> (8 * i)));
  }
  return out;
}

TEST(PptTextRecords, ParagraphRunTable) {
  // Each row gives one whole run and what parsing it must report. The count, level and mask take
  // 10 bytes, and the fields the mask calls for are added to that.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t text_type;
    // The size is the bytes the run takes up. For mask 0x8F the four low bits share one 2-byte
    // word and 0x80 adds the character, so 10 + 2 + 2 gives 14.
    uint32_t size, flags;
  };
  const Case cases[] = {
      // count, level, masks, then the fields
      {"no fields", Words({{4, 5}, {2, 1}, {4, 0}}), 1, 10, 0},
      {"bullet flags and character", Words({{4, 5}, {2, 0}, {4, 0x8F}, {2, 1}, {2, 0x2022}}), 1, 14,
       kParaBulletFlags | kParaBulletChar},
      {"colour and alignment", Words({{4, 5}, {2, 0}, {4, 0x820}, {4, 0xFE000000}, {2, 1}}), 1, 16,
       kParaBulletColour | kParaAlignment},
      // 0x20000 and 0x40000 share one field.
      {"0x20000 with 0x40000", Words({{4, 5}, {2, 0}, {4, 0x60000}, {2, 9}}), 1, 12, 0},
      {"0x40000 alone", Words({{4, 5}, {2, 0}, {4, 0x40000}, {2, 9}}), 1, 12, 0},
      {"spacing", Words({{4, 5}, {2, 0}, {4, 0x7000}, {2, 100}, {2, 20}, {2, 30}}), 1, 16,
       kParaLineSpacing | kParaSpaceBefore | kParaSpaceAfter},
      {"other text: the mask's bullet bits", Words({{4, 5}, {2, 0}, {4, 0}}), 4, 10,
       kParaBulletFlags},
  };
  for (const Case& c : cases) {
    // Fresh for each row, so a flag left by an earlier row can't satisfy a later one.
    DPresParaFormat format = {};
    uint32_t characters = 0, size = 0;
    uint16_t level = 0;
    // A failed parse ends the whole test here, since the values checked below would mean nothing.
    ASSERT_EQ(ParseParagraphRun(c.bytes.data(), uint32_t(c.bytes.size()), c.text_type, &characters,
                                &level, &format, &size),
              kOk)
        << c.what;
    EXPECT_EQ(characters, 5u) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_EQ(format.flags, c.flags) << c.what;
  }
  // A run that claims more fields than its bytes hold.
  std::vector<uint8_t> cut = Words({{4, 5}, {2, 0}, {4, 0x7000}, {2, 100}});
  DPresParaFormat format = {};
  uint32_t characters = 0, size = 0;
  uint16_t level = 0;
  // Mask 0x7000 calls for three 2-byte fields, 16 bytes in all, but only 12 are given. The parser
  // must answer with an error instead of reading past the end.
  EXPECT_EQ(
      ParseParagraphRun(cut.data(), uint32_t(cut.size()), 1, &characters, &level, &format, &size),
      lndmErrInvalidTextLength);
}

TEST(PptTextRecords, CharacterAndSpecialRuns) {
  std::vector<uint8_t> run =
      Words({{4, 7}, {4, 0x70C01}, {2, 0x0C05}, {2, 3}, {2, 24}, {4, 0xFE000001}});
  DPresRunFormat format = {};
  uint32_t characters = 0, size = 0;
  ASSERT_EQ(ParseCharacterRun(run.data(), uint32_t(run.size()), &characters, &format, &size), kOk);
  EXPECT_EQ(size, run.size());
  // The style word 0x0C05 is split in two: the low bits give style 5, and bits 10-13 are kept
  // apart as 0x0C00.
  EXPECT_EQ(format.style, 5);
  EXPECT_EQ(format.extension_style, 0x0C00);
  EXPECT_EQ(format.font, 3);
  EXPECT_EQ(format.size, 24);
  // The number is bits 10-13 moved down: 0x0C00 >> 10 is 3.
  EXPECT_EQ(format.extension_index, 3u);
  EXPECT_EQ(format.flags, kRunStyle | kRunFont | kRunSize | kRunColour | 0x0C00u);
  std::vector<uint8_t> special = Words({{4, 9}, {4, 3}, {2, 0}, {2, 0x409}});
  ASSERT_EQ(ParseSpecialInfoRun(special.data(), uint32_t(special.size()), &characters, &size), kOk);
  // Mask 3 has two bits set, each with a 2-byte field, so the run is 4 + 4 + 2 + 2 bytes.
  EXPECT_EQ(size, 12u);
  std::vector<uint8_t> unknown = Words({{4, 9}, {4, 8}});
  EXPECT_EQ(ParseSpecialInfoRun(unknown.data(), uint32_t(unknown.size()), &characters, &size),
            lndmErrUnsupportedAttributeFlags);
}

// A character run's numbering entry: the mask's bits 10-13 and the style word's, the word
// added or dropped when it comes or goes with them; the fields after it stay.
TEST(PptTextRecords, CharacterRunExtensionIndex) {
  // Both byte strings are complete runs, count and mask included. Index 0 stands for a run with no
  // number.
  struct Case {
    const char* what;
    std::vector<uint8_t> before;
    uint32_t index;
    std::vector<uint8_t> after;
  };
  // Index 3 is 3 << 10, or 0x0C00, which goes into both the mask and the style word. The word
  // comes before the other fields, so in the first row it lands ahead of the size 24.
  const Case cases[] = {
      {"no style word gets one", Words({{4, 7}, {4, 0x20000}, {2, 24}}), 3,
       Words({{4, 7}, {4, 0x20C00}, {2, 0x0C00}, {2, 24}})},
      {"the word goes with the number", Words({{4, 7}, {4, 0x20C00}, {2, 0x0C00}, {2, 24}}), 0,
       Words({{4, 7}, {4, 0x20000}, {2, 24}})},
      {"bold stays beside the number", Words({{4, 7}, {4, 0x0401}, {2, 0x0401}}), 2,
       Words({{4, 7}, {4, 0x0801}, {2, 0x0801}})},
      {"bold keeps its word at number 0", Words({{4, 7}, {4, 0x0401}, {2, 0x0401}}), 0,
       Words({{4, 7}, {4, 0x0001}, {2, 0x0001}})},
  };
  for (const Case& c : cases) {
    DStyleRun run{7, c.before};
    SetRunExtensionIndex(&run, c.index);
    EXPECT_EQ(run.bytes, c.after) << c.what;
    EXPECT_EQ(RunExtensionIndex(run), c.index) << c.what;
    uint32_t characters = 0, size = 0;
    DPresRunFormat format{};
    // Parsing the edited run again shows that mask and fields still agree. A style word left
    // behind without its mask bits would make the parsed size 2 bytes shorter than the run.
    EXPECT_EQ(ParseCharacterRun(run.bytes.data(), uint32_t(run.bytes.size()), &characters,
                                &format, &size),
              kOk);
    EXPECT_EQ(size, run.bytes.size()) << c.what;
    EXPECT_EQ(format.extension_index, c.index) << c.what;
  }
  // One run takes in the later ones that start before the end: runs at 0, 3, 7 and 12.
  std::vector<DStyleRun> runs;
  for (uint32_t n : {3u, 4u, 5u, 6u}) runs.push_back(DStyleRun{n, Words({{4, n}, {2, 0}, {4, 0}})});
  // Position 4 lies in the run at 3. The run at 7 starts before 12 and is taken in, giving 4 + 5 =
  // 9 characters, while the run at 12 starts at the end and stays.
  MergeRunsInto(&runs, 4, 12);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].count, 3u);
  EXPECT_EQ(runs[1].count, 9u);
  // A run's count is held twice, in the struct and in the first four bytes of the run, and a merge
  // has to update both.
  EXPECT_EQ(Le32(runs[1].bytes.data()), 9u);
  EXPECT_EQ(runs[2].count, 6u);
  EXPECT_EQ(RunIndexAt(runs, 2), 0u);
  EXPECT_EQ(RunIndexAt(runs, 3), 1u);
  // A position past the 18 characters gives the last run, not an index outside the list.
  EXPECT_EQ(RunIndexAt(runs, 99), 2u);
}

// Runs of a StyleTextProp9Atom: a paragraph part, then a character part whose masks may
// carry a PowerPoint 10 run number, then a special-information part with its fields.
TEST(PptTextRecords, ParagraphExtensionRuns) {
  // Runs carry no length of their own, so reaching run 2 means reading all three parts of runs 0
  // and 1 correctly. A field skipped with the wrong width would show up as a wrong scheme or start
  // there.
  const std::vector<uint8_t> runs = Words({
      {4, 0x02800000}, {2, 0xFFFF}, {2, 1}, {4, 0x100000}, {4, 0}, {4, 0},  // numbered
      {4, 0}, {4, 0x100000}, {4, 1}, {4, 0x2}, {2, 0x409},                  // none
      {4, 0x01000000}, {2, 3}, {2, 5}, {4, 0}, {4, 0},                      // scheme 3 from 5
  });
  // Asking for index 3, one past the last run, is not an error: the call returns kOk and reports
  // the run as not found.
  const struct {
    uint32_t index;
    bool found;
    uint32_t mask;
    uint16_t scheme, start, has_number;
  } cases[] = {
      {0, true, kExtPicture | kExtHasNumber, 0, 0, 1},
      {1, true, 0, 0, 0, 0},
      {2, true, kExtScheme, 3, 5, 0},
      {3, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    DParaExtension e{};
    bool found = false;
    ASSERT_EQ(ParagraphExtensionRun(runs.data(), uint32_t(runs.size()), c.index, &e, &found), kOk);
    EXPECT_EQ(found, c.found) << c.index;
    if (!c.found) continue;
    EXPECT_EQ(e.mask, c.mask) << c.index;
    EXPECT_EQ(e.scheme, c.scheme) << c.index;
    EXPECT_EQ(e.start, c.start) << c.index;
    EXPECT_EQ(e.has_number, c.has_number) << c.index;
  }
}

TEST(PptTextRecords, PositionsAfterEdits) {
  // The ranges are deliberately not in order of position, since each one is adjusted by itself.
  std::vector<DLinkRange> ranges = {{12, 20}, {7, 8}, {2, 3}};
  CollapseLinkRanges(&ranges, 5, 10);  // characters 5 to 9 removed: a to b, b exclusive
  EXPECT_EQ(ranges[0].first, 7u);
  EXPECT_EQ(ranges[0].last, 15u);
  // A link wholly inside the removed text shrinks to an empty range at the cut, and its entry
  // stays in the list, so the indexes of the others hold.
  EXPECT_EQ(ranges[1].first, 5u);
  EXPECT_EQ(ranges[1].last, 5u);
  EXPECT_EQ(ranges[2].last, 3u);
  // The ranges are now 7-15, 5-5 and 2-3. Two characters put in at 5 move 7 to 9.
  ShiftLinkRanges(&ranges, 5, 2);  // a bound at the point stays
  EXPECT_EQ(ranges[1].first, 5u);
  EXPECT_EQ(ranges[0].first, 9u);
  std::vector<uint32_t> meta = {4, 5, 6};
  ShiftMetaPositions(&meta, 5, 3);  // a position at the point moves
  EXPECT_EQ(meta, (std::vector<uint32_t>{4, 8, 9}));
}

TEST(PptTextRecords, ParagraphBoundsFontKindsAndCarets) {
  // Eight characters, with paragraph marks at 2 and 5.
  const char16_t text[] = u"ab\rcd\ref";
  struct Case {
    uint32_t position, start, end;
  };
  // A mark belongs to the paragraph it ends, so position 2 still gives 0 to 3. The last paragraph
  // ends at 9, one past the text, as if it had a mark too, and position 8 at the very end belongs
  // to it.
  for (Case c : {Case{0, 0, 3}, Case{2, 0, 3}, Case{3, 3, 6}, Case{7, 6, 9}, Case{8, 6, 9}}) {
    uint32_t start = 99, end = 99;
    ParagraphBounds(text, 8, c.position, &start, &end);
    EXPECT_EQ(start, c.start) << c.position;
    EXPECT_EQ(end, c.end) << c.position;
  }
  EXPECT_EQ(MapFontKind(1), 2u);
  EXPECT_EQ(MapFontKind(2), 3u);
  EXPECT_EQ(MapFontKind(3), 1u);
  EXPECT_EQ(MapFontKind(4), 0u);
  EXPECT_EQ(CheckCaretSelection(DPresSelection{1, 0, 0, 1, 0, 4}), kOk);
  EXPECT_EQ(CheckCaretSelection(DPresSelection{1, 0, 0, 2, 0, 0}), lndmErrUnsupportedSelectionType);
  EXPECT_EQ(CheckCaretSelection(DPresSelection{1, kUnsetSelectionIndex, 0, 1, 0, 0}),
            lndmErrUnsupportedSelectionType);
}

// Every container's children fill it exactly.
bool RecordsFit(const std::vector<uint8_t>& bytes, uint32_t start, uint32_t end) {
  // A record is an 8-byte header, with the type at 2 and the length at 4, followed by that many
  // bytes. The length leaves out the header, so the next record starts 8 + length further on. An
  // empty range fits.
  for (uint32_t at = start; at < end;) {
    if (at + 8 > end) return false;
    uint16_t ver_inst = Le16(&bytes[at]);
    uint32_t length = Le32(&bytes[at + 4]);
    // The sum is made in 64 bits, because a length near the 32-bit limit would wrap round to a
    // small number and pass.
    if (uint64_t{at} + 8 + length > end) return false;
    if (IsContainer(ver_inst) && !RecordsFit(bytes, at + 8, at + 8 + length)) return false;
    at += 8 + length;
  }
  return true;
}

TEST(PptTextRecords, NotesTemplateAndSlideListEntry) {
  testbinding::TempFolder folder("notes");
  VFile stream;
  std::u16string path = folder.Device("stream");
  stream.SetPath(path.c_str());
  ASSERT_EQ(stream.Create(), kOk);
  ASSERT_EQ(stream.Open(2), kOk);
  // The filler makes the stream non-empty, so the offset must come back as the old end of the
  // stream and not as 0.
  ASSERT_EQ(stream.WriteFill(100, 0), kOk);
  uint32_t offset = 0;
  ASSERT_EQ(AppendNotesTemplate(&stream, 257, &offset), kOk);
  EXPECT_EQ(offset, 100u);
  uint32_t size = 0;
  ASSERT_EQ(stream.GetSize(&size), kOk);
  EXPECT_EQ(size, 100 + kNotesTemplateSize);
  stream.Close();
  std::vector<uint8_t> bytes = testsupport::ReadBytes(folder.path() / "stream");
  // With the filler gone, the positions below count from the start of the notes container.
  bytes.erase(bytes.begin(), bytes.begin() + 100);
  EXPECT_EQ(Le16(&bytes[2]), kRtNotes);
  EXPECT_EQ(Le16(&bytes[10]), kRtNotesAtom);
  // The container's header takes bytes 0 to 7 and the atom's 8 to 15, so 16 is the atom's first
  // field, the id passed in above.
  EXPECT_EQ(Le32(&bytes[16]), 257u);
  EXPECT_TRUE(RecordsFit(bytes, 0, uint32_t(bytes.size())));
  std::vector<uint8_t> entry = SlideListEntryRecords(9, 260);
  // The first record is 8 + 20 bytes and the two after it 8 + 4 each. They start at 0, 28 and 40.
  ASSERT_EQ(entry.size(), 28u + 12u + 12u);
  EXPECT_EQ(Le32(&entry[8]), 9u);
  EXPECT_EQ(Le32(&entry[20]), 260u);
  // The header word of the third record: version 0 in the low four bits, instance 1 above them.
  EXPECT_EQ(Le16(&entry[40]), 0x0010);
  EXPECT_TRUE(RecordsFit(entry, 0, uint32_t(entry.size())));
}

}  // namespace
}  // namespace slides
