// The slide object over a working stream the test writes record by record, behind a parent
// that answers from tables: text of 8-bit and UTF-16 atoms, slide-number fields, bullets,
// text types of blocks found in the drawing, notes paragraphs and scheme colours through the
// master.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"

namespace slides {
namespace {

using Bytes = std::vector<uint8_t>;

// ver_inst packs the version in its low four bits and the instance above them, so 0x0060 is
// instance 6. The header's length counts the data alone, not the header.
Bytes Record(uint16_t ver_inst, uint16_t type, const Bytes& data) {
  Bytes out;
  AppendRecordHeader(&out, ver_inst, type, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}
// Version 0xF in the low four bits is what marks a record as a container. The children are passed
// as complete records, so the container's length includes their headers.
Bytes Container(uint16_t type, std::initializer_list<Bytes> children) {
  Bytes data;
  for (const Bytes& c : children) data.insert(data.end(), c.begin(), c.end());
  return Record(0x000F, type, data);
}
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words) AppendLe32(&out, w);
  return out;
}
// Two bytes per UTF-16 unit, low byte first, with no terminator: the record's length alone tells
// where the text ends.
Bytes Chars(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) AppendLe16(&out, uint16_t(c));
  return out;
}
// The persist id is the first word and the slide id the fourth. The count of texts in between
// stays 0 here; the parent's entries table supplies it instead.
Bytes Persist(uint32_t persist_id, int32_t slide_id) {
  return Record(0, kRtSlidePersistAtom, Words({persist_id, 0, 0, uint32_t(slide_id), 0}));
}
Bytes TextHeader(uint32_t type) { return Record(0, 3999, Words({type})); }
// The master's id is the fourth word, and the flags come after five words, at byte 20. With the
// flag 0x2 the slide takes its colour scheme from the master.
Bytes SlideAtom(int32_t master, uint16_t flags) {
  Bytes d = Words({0, 0, 0, uint32_t(master), 0});
  AppendLe16(&d, flags);
  AppendLe16(&d, 0);
  return Record(0x0002, kRtSlideAtom, d);
}
// The text carries no style record, so blocks made from these shapes have text and a type but no
// formatting of their own.
Bytes TextBox(int32_t shape_id, uint32_t type, const std::u16string& text) {
  return Container(kRtSpContainer,
                   {Record(0x0CA2, 0xF00A, Words({uint32_t(shape_id), 0xA00})),
                    Container(kRtClientTextbox, {TextHeader(type), Record(0, 4000, Chars(text))})});
}
// The shapes keep the order they are given in, and the tests count the drawing's text blocks in
// that order.
Bytes Drawing(std::initializer_list<Bytes> shapes) {
  Bytes group;
  for (const Bytes& s : shapes) group.insert(group.end(), s.begin(), s.end());
  return Container(kRtDrawing, {Container(kRtDgContainer, {Record(0x000F, kRtSpgrContainer, group)})});
}

// The high bit is set, so the id is negative as an int32_t and cannot meet the slide ids 256 to
// 258 used here.
constexpr int32_t kMasterId = int32_t(0x80000001);

// The stream's records and the parent's tables over them.
class Parent : public IPowerPointParentFile {
 public:
  // Each offset in the tables is what Append returned for that record, so records are written
  // first and the tables filled from them. The order after slide_entry matters: its three text
  // headers, each with its text, become blocks 0, 1 and 2 of slide 256.
  Parent() {
    EXPECT_EQ(stream.OpenTemp(), kOk);
    // A master list entry, two slide list entries (the second without text), and the end.
    master_entry = Append(Persist(10, kMasterId));
    Append(Record(0x000F, 2000, {}));
    slide_entry = Append(Persist(11, 256));
    Append(TextHeader(1));
    Append(Record(0, 4008, Bytes{'c', 'a', 'f', 0xE9}));
    Append(TextHeader(1));
    field_block = Append(Record(0, 4000, Chars(u"Page #\rNext")));
    // The field's position counts characters from 0: in "Page #" the number sign is at 5. The
    // record stands after the text it belongs to and before the next text header.
    Bytes field = Words({5});
    Append(Record(0, 4056, field));
    Append(TextHeader(1));
    // Four characters, while the style runs below cover five: runs count one more than the text,
    // for the end of its last paragraph.
    Append(Record(0, 4000, Chars(u"Dot\r")));
    // One paragraph run of 5 characters: bullet flags 1 and the character U+2022.
    Bytes style = Words({5});
    AppendLe16(&style, 0);
    // The low four bits announce one value, the bullet flags, and 0x80 the bullet character, so
    // exactly two 16-bit values follow the mask. A bit more or less would shift all that is read
    // after it.
    AppendLe32(&style, 0x0000008F);
    AppendLe16(&style, 1);
    AppendLe16(&style, 0x2022);
    // The character run covers the same five characters; its mask is 0, so no values follow.
    AppendLe32(&style, 5);
    AppendLe32(&style, 0);
    Append(Record(0, 4001, style));
    // No text header follows this entry, so the blocks of slide 257 can only come from its
    // drawing.
    drawing_entry = Append(Persist(12, 257));
    Append(Record(0x000F, 2000, {}));
    persist[10] = Append(Container(kRtMainMaster,
                                   {SlideAtom(0, 0),
                                    // Its scheme list (instance 6) comes before its own scheme.
                                    Record(0x0060, 2032, Words({1, 2, 0x00123456, 4, 5, 6, 7, 8})),
                                    Record(0x0060, 2032, Words({1, 2, 0x00654321, 4, 5, 6, 7, 8})),
                                    Record(0x0010, 2032, Words({1, 2, 0x00ABCDEF, 4, 5, 6, 7, 8}))}));
    // This slide has no scheme record of its own, only the flag to follow the master, so a scheme
    // colour resolved on it must have been read from the master.
    persist[11] = Append(Container(kRtSlide, {SlideAtom(kMasterId, 0x2)}));
    persist[12] = Append(Container(
        kRtSlide, {SlideAtom(kMasterId, 0), Drawing({TextBox(1025, 0, u"First title"),
                                                    TextBox(1026, 0, u"Second title"),
                                                    TextBox(1027, 1, u"Body")})}));
    persist[13] = Append(Container(
        kRtNotes, {Record(0x0001, kRtNotesAtom, Words({256, 0})),
                   Drawing({TextBox(1028, 2, u"one\rtwo")})}));
    // Keyed by the offset of the list entry, not by slide id. The third value of slide 256 is 3,
    // matching its three text headers; the drawing's slide has 0.
    entries[master_entry] = {10, 0, 0, kMasterId, 0};
    entries[slide_entry] = {11, 0, 3, 256, 0};
    entries[drawing_entry] = {12, 0, 0, 257, 0};
  }
  // Drops the reference the map holds on each slide. The stream and tables are members, destroyed
  // only after this body, so they still exist while the slides go.
  ~Parent() {
    for (auto& s : slides_made) s.second->Release();
  }

  // Seeks to the end before writing because reading slides may have moved the position. Returns
  // the size before the write, which is the offset of the new record's header; as the stream only
  // grows at its end, earlier offsets stay right.
  uint32_t Append(const Bytes& bytes) {
    uint32_t at = 0, written = 0;
    stream.GetSize(&at);
    EXPECT_EQ(stream.SeekTo(at), kOk);
    EXPECT_EQ(stream.Write(uint32_t(bytes.size()), bytes.data(), &written), kOk);
    return at;
  }

  // Makes a slide on first request and keeps it. Any id other than kMasterId is built from
  // slide_entry, so asking for 257 would give the content of slide 256; tests of other slides call
  // Init with their own entry.
  QRESULT GetSlideFromParent(int32_t id, ISlide** slide) override {
    auto found = slides_made.find(id);
    if (found == slides_made.end()) {
      auto* made = new DPowerPointSlide();
      const uint32_t entry = id == kMasterId ? master_entry : slide_entry;
      QRESULT rc = made->Init(this, nullptr, entry);
      if (rc != kOk) {
        // A slide that failed to initialise is released and not kept, so the next request tries
        // again.
        made->Release();
        return rc;
      }
      found = slides_made.emplace(id, made).first;
    }
    // The map keeps the reference the slide was made with; the caller gets one more and must
    // release it.
    found->second->AddRef();
    *slide = found->second;
    return kOk;
  }
  // A master without styles.
  QRESULT GetMasterParagraphStyle(uint32_t, uint32_t, DPresParaFormat*) override { return kOk; }
  // Both style calls succeed without writing the format, so whatever the caller put there stands.
  QRESULT GetMasterRunStyle(uint32_t, uint32_t, DPresRunFormat*) override { return kOk; }
  QRESULT GetMasterStyleExtension(uint32_t, uint32_t, uint8_t[16]) override {
    return lndmErrNotImplemented;
  }
  QRESULT GetWorkingStream(VFile** out) override {
    *out = &stream;
    return kOk;
  }
  // Success with a null journal: code that takes the journal from here has to cope with there
  // being none.
  QRESULT GetChangeJournal(DPowerPointChange** journal) override {
    *journal = nullptr;
    return kOk;
  }
  QRESULT GetSlideSize(int32_t* width, int32_t* height) override {
    *width = 5760;
    *height = 4320;
    return kOk;
  }
  QRESULT LookupPersist(uint32_t id, uint32_t* offset, uint32_t*) override {
    auto found = persist.find(id);
    if (found == persist.end()) return lndmErrCorruptPersistDirectory;
    *offset = found->second;
    return kOk;
  }
  QRESULT SetMasterStyleOffset(uint32_t, uint32_t) override { return kOk; }
  QRESULT GetMasterStyleOffset(uint32_t, uint32_t* offset) override {
    *offset = 0;
    return kOk;
  }
  QRESULT SetMasterStyleExtensionOffset(uint32_t, uint32_t) override { return kOk; }
  // Hands out a new copy and keeps no pointer to it, so it belongs to the caller and changing it
  // leaves the table as it was.
  QRESULT GetSlidePersist(uint32_t offset, DSlidePersist** out) override {
    auto found = entries.find(offset);
    if (found == entries.end()) return lndmErrSlideNotFound;
    *out = new DSlidePersist(found->second);
    return kOk;
  }
  // Only slide 256 has notes, kept under persist id 13 with one text. For other slides the error
  // is the normal answer of a slide without notes, which HasNotesText reports as 0 with kOk.
  QRESULT FindNotesPersist(int32_t slide_id, uint32_t* offset, DSlidePersist** out) override {
    if (slide_id != 256) return lndmErrNoteNotFound;
    *offset = 0;
    *out = new DSlidePersist{13, 0, 1, 256, 0};
    return kOk;
  }
  QRESULT FindTrackedRecord(uint32_t, uint32_t*, uint8_t*) override { return kOk; }
  QRESULT WriteTrackedLengths() override { return kOk; }
  QRESULT NotifyShift(uint32_t, int32_t) override { return kOk; }
  // From here on the calls that would copy or change records refuse, so a slide that tried to edit
  // during these reading tests would get an error rather than a silent success.
  QRESULT EnsureSlideCopy(const DSlidePersist*, uint32_t, uint8_t*, uint8_t*) override {
    return lndmErrNotImplemented;
  }
  QRESULT EnsureNotesCopy(const uint32_t*, const DSlidePersist*, uint8_t*) override {
    return lndmErrNotImplemented;
  }
  QRESULT InsertRecord(uint32_t, uint16_t, uint16_t, uint32_t, const uint8_t*) override {
    return lndmErrNotImplemented;
  }
  QRESULT DeleteRecord(uint32_t) override { return lndmErrNotImplemented; }
  QRESULT ReplaceRecordBytes(uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint16_t,
                             uint16_t) override {
    return lndmErrNotImplemented;
  }

  VFile stream;
  uint32_t master_entry = 0, slide_entry = 0, drawing_entry = 0, field_block = 0;
  // From persist id to the offset of the slide, master or notes container.
  std::map<uint32_t, uint32_t> persist;
  // From the offset of a list entry to its values.
  std::map<uint32_t, DSlidePersist> entries;
  // From slide id to the slide made for it; each holds one reference until the destructor.
  std::map<int32_t, DPowerPointSlide*> slides_made;
};

// GetText allocates the array with new[] and the caller frees it. The string is built from the
// count, so it does not depend on a terminator.
std::u16string Text(ISlide* slide, uint32_t block) {
  char16_t* text = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(slide->GetText(block, &text, &count), kOk);
  std::u16string s(text, count);
  delete[] text;
  return s;
}

class SlideObject : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(parent.GetSlideFromParent(256, &slide), kOk); }
  // Gives back the test's own reference while the parent still lives; the parent's destructor then
  // drops the last one.
  void TearDown() override { slide->Release(); }
  Parent parent;
  ISlide* slide = nullptr;
};

TEST_F(SlideObject, ReadsTextOfEveryKindOfAtom) {
  int32_t count = 0;
  ASSERT_EQ(slide->GetTextBlockCount(&count), kOk);
  ASSERT_EQ(count, 3);
  const struct {
    uint32_t block;
    std::u16string text;
  } cases[] = {
      {0, u"caf\u00E9"},          // a TextBytes byte 0xE9 is U+00E9
      {1, u"Page  \rNext"},       // the slide-number field at 5 reads as a space
      {2, u"Dot\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(slide, c.block), c.text) << c.block;
  char16_t* text = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(slide->GetText(3, &text, &n), lndmErrInvalidTextBlockIndex);
  // All three text headers have type 1, so there is no title. The index starts at 0 to show that
  // the failing call itself sets it to -1.
  int32_t title = 0;
  EXPECT_EQ(slide->GetTitleBlockIndex(&title), lndmErrTextBlockNotFound);
  EXPECT_EQ(title, -1);
}

TEST_F(SlideObject, BulletWithoutExtensionIsTheCharacter) {
  VString bullet;
  uint8_t is_character = 0;
  ASSERT_EQ(slide->GetBulletText(2, -1, 0, &bullet, &is_character), kOk);
  EXPECT_EQ(is_character, 1);
  ASSERT_EQ(bullet.GetLength(), 1u);
  EXPECT_EQ(bullet.GetCharAt(0), 0x2022u);
  // A block without style runs has no bullet.
  ASSERT_EQ(slide->GetBulletText(0, -1, 0, &bullet, &is_character), kOk);
  // The same variables held the bullet of block 2, so empty and 0 here also show that the call
  // clears what an earlier one left.
  EXPECT_EQ(bullet.GetLength(), 0u);
  EXPECT_EQ(is_character, 0);
  DPresParaFormat format{};
  uint32_t length = 0;
  uint16_t level = 9;
  ASSERT_EQ(slide->GetParagraphFormat(2, -1, 0, &length, &level, &format), kOk);
  // The four characters of "Dot\r" and one for the end. The level started at 9, so the 0 below was
  // written by the call.
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(format.bullet_char, 0x2022);
  EXPECT_EQ(slide->GetParagraphFormat(2, -1, 1, &length, &level, &format),
            lndmErrInvalidTextLength);  // the runs before it cover more than the text
}

TEST_F(SlideObject, NotesParagraphs) {
  uint8_t has = 0;
  ASSERT_EQ(slide->HasNotesText(&has), kOk);
  EXPECT_EQ(has, 1);
  char16_t* notes = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(slide->GetNotesText(&notes, &count), kOk);
  EXPECT_EQ(std::u16string(notes, count), u"one\rtwo");
  delete[] notes;
  // Ends are exclusive. In "one\rtwo" the return at 3 still belongs to the first paragraph, 0 to
  // 4, and 4 begins the second. Offset 7, the text's length, is accepted as the place after the
  // last character; 8 is the first one refused.
  const struct {
    uint32_t offset;
    uint32_t start;
    uint32_t end;
  } cases[] = {{0, 0, 4}, {3, 0, 4}, {4, 4, 8}, {6, 4, 8}, {7, 4, 8}};
  for (const auto& c : cases) {
    uint32_t start = 99, end = 99;
    ASSERT_EQ(slide->GetNotesParagraphRange(kNotesBlock, c.offset, &start, &end), kOk);
    EXPECT_EQ(start, c.start) << c.offset;
    EXPECT_EQ(end, c.end) << c.offset;  // the last paragraph ends at the length + 1
  }
  uint32_t start = 0, end = 0;
  EXPECT_EQ(slide->GetNotesParagraphRange(kNotesBlock, 8, &start, &end), lndmErrTextBlockNotFound);
}

TEST_F(SlideObject, SchemeColoursComeFromTheMasterWhenTheSlideFollowsIt) {
  // Red is the lowest byte: 0x00ABCDEF gives EF, CD, AB. An index of 2 may stand in the low byte
  // under a high byte of 0x08, or be the high byte itself. With 0xFE the other bytes are the
  // colour and the flag is 0, while 0x10 is passed on as the flag.
  const struct {
    uint32_t value;
    uint8_t flag, red, green, blue;
  } cases[] = {
      {0x08000002, 0, 0xEF, 0xCD, 0xAB},  // the master's third colour
      {0x02000000, 0, 0xEF, 0xCD, 0xAB},  // the same scheme colour by its high byte
      {0xFE112233, 0, 0x33, 0x22, 0x11},
      {0x10112233, 0x10, 0x33, 0x22, 0x11},
  };
  // The master's three schemes differ in just their third colour, so taking one from the scheme
  // list would give 56, 34, 12 or 21, 43, 65 and fail here.
  for (const auto& c : cases) {
    uint8_t flag = 9, r = 0, g = 0, b = 0;
    ASSERT_EQ(slide->ResolveColor(c.value, &flag, &r, &g, &b), kOk);
    EXPECT_EQ(flag, c.flag) << std::hex << c.value;
    EXPECT_EQ(r, c.red) << std::hex << c.value;
    EXPECT_EQ(g, c.green) << std::hex << c.value;
    EXPECT_EQ(b, c.blue) << std::hex << c.value;
  }
  int32_t master = 0;
  ASSERT_EQ(slide->GetMasterId(&master), kOk);
  EXPECT_EQ(master, kMasterId);
}

TEST_F(SlideObject, TextOnlyInTextBoxesKeepsOneTitle) {
  ISlide* boxes = nullptr;
  // Made directly from its entry, since the parent would answer with slide 256. The test owns this
  // reference and releases it at the end.
  auto* made = new DPowerPointSlide();
  ASSERT_EQ(made->Init(&parent, nullptr, parent.drawing_entry), kOk);
  boxes = made;
  // Both title shapes are written with text type 0; the first keeps it and the second is reported
  // as other text with flag 1.
  const struct {
    uint32_t block;
    int32_t type;
    int32_t flags;
    std::u16string text;
  } cases[] = {
      {0, kTextTypeTitle, 0, u"First title"},
      {1, kTextTypeOther, 1, u"Second title"},  // a second title is not editable
      {2, kTextTypeBody, 0, u"Body"},
  };
  int32_t count = 0;
  ASSERT_EQ(boxes->GetTextBlockCount(&count), kOk);
  ASSERT_EQ(count, 3);
  for (const auto& c : cases) {
    int32_t type = -1, flags = -1;
    ASSERT_EQ(boxes->GetTextType(c.block, &type), kOk);
    ASSERT_EQ(boxes->GetTextBlockFlags(c.block, &flags), kOk);
    EXPECT_EQ(type, c.type) << c.block;
    EXPECT_EQ(flags, c.flags) << c.block;
    EXPECT_EQ(Text(boxes, c.block), c.text);
  }
  // Starts at 1 so that the 0 must come from the call, which turns the parent's missing notes into
  // an answer rather than an error.
  uint8_t has = 1;
  ASSERT_EQ(boxes->HasNotesText(&has), kOk);
  EXPECT_EQ(has, 0);
  boxes->Release();
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// A text box whose shape keeps extension properties in its client data's programmable tags, as
// the binary format's later versions write them: numbering by scheme and start per paragraph.
TEST(SlideObjectNumbers, ParagraphsCountWithinTheirLevelAndList) {
  struct Paragraph {
    std::u16string text;
    uint16_t level;
    uint32_t extension;  // run of the StyleTextProp9Atom
    const char* bullet;  // "*": the bullet character
  };
  // "one" and "two" share extension run 0, while "three" has run 2 with the same scheme and start:
  // its number 3 shows that the count carries on across runs.
  const Paragraph paragraphs[] = {
      {u"one\r", 0, 0, "1."},
      {u"two\r", 0, 0, "2."},
      {u"deep\r", 1, 1, "a."},   // a deeper level is passed over by the count
      {u"three\r", 0, 2, "3."},  // the third of its level
      {u"plain\r", 0, 3, "*"},   // extension properties without numbering: the character
      {u"again", 0, 4, "1."},    // after a paragraph that is not numbered the count starts anew
  };
  std::u16string text;
  Bytes paragraph_runs, character_runs;
  for (size_t i = 0; i < std::size(paragraphs); ++i) {
    const Paragraph& p = paragraphs[i];
    text += p.text;
    // The last run covers one character more than its text: "again" has 5 and its run 6, so the
    // runs add up to 31 for 30 characters.
    const uint32_t n = uint32_t(p.text.size()) + (i + 1 == std::size(paragraphs) ? 1 : 0);
    AppendLe32(&paragraph_runs, n);
    AppendLe16(&paragraph_runs, p.level);
    AppendLe32(&paragraph_runs, 0x8F);  // bullet flags and character
    AppendLe16(&paragraph_runs, 1);
    AppendLe16(&paragraph_runs, 0x2022);
    AppendLe32(&character_runs, n);
    AppendLe32(&character_runs, p.extension << 10);  // the extension number in mask bits 10-13
    // A set extension bit announces a 16-bit value. Number 0 sets no bits, so nothing may follow
    // its mask, or the runs after it would be read two bytes off.
    if (p.extension != 0) AppendLe16(&character_runs, 0);
  }
  // All paragraph runs come before the first character run, which is why the loop gathers them
  // apart.
  Bytes style = paragraph_runs;
  style.insert(style.end(), character_runs.begin(), character_runs.end());
  // Runs (a block's extension numbers only grow): arabic with a period from 1, lower-case
  // letters with a period from 1, arabic again, masks only, arabic; each followed by the 8
  // bytes of its character and special-information masks.
  Bytes runs;
  for (int scheme : {3, 0, 3, -1, 3}) {
    // The position in this list is the extension number the paragraphs name. With 0x3000000 three
    // 16-bit values follow the mask, 18 bytes in all with the closing masks; with 0 none do, and
    // the run takes 12.
    AppendLe32(&runs, scheme < 0 ? 0 : 0x3000000);
    if (scheme >= 0) {
      for (uint16_t v : {uint16_t(1), uint16_t(scheme), uint16_t(1)}) {
        AppendLe16(&runs, v);  // has-number, scheme, start
      }
    }
    // The added bytes are zero, so both closing masks are empty and announce no values.
    runs.resize(runs.size() + 8);
  }
  const Bytes tag_name = Chars(u"___PPT9");
  const Bytes shape = Container(
      kRtSpContainer,
      {Record(0x0CA2, 0xF00A, Words({1030, 0xA00})),
       Container(0xF011, {Container(kRtProgTags,
                                    {Container(kRtProgBinaryTag,
                                               {Record(0, 4026, tag_name),
                                                Record(0, kRtBinaryTagDataBlob,
                                                       Record(0, kRtStyleTextProp9Atom, runs))})})}),
       Container(kRtClientTextbox,
                 {TextHeader(1), Record(0, 4000, Chars(text)), Record(0, 4001, style)})});
  // A parent of its own, to which slide 258 is added after the constructor's records; the offsets
  // already in the tables are not disturbed.
  Parent parent;
  const uint32_t entry = parent.Append(Persist(14, 258));
  parent.Append(Record(0x000F, 2000, {}));
  parent.persist[14] =
      parent.Append(Container(kRtSlide, {SlideAtom(kMasterId, 0), Drawing({shape})}));
  parent.entries[entry] = {14, 0, 0, 258, 0};
  auto* slide = new DPowerPointSlide();
  ASSERT_EQ(slide->Init(&parent, nullptr, entry), kOk);
  uint32_t at = 0;
  // The offset walks over the paragraph starts: 0, 4, 8, 13, 19 and 25.
  for (const Paragraph& p : paragraphs) {
    VString bullet;
    uint8_t is_character = 9;
    ASSERT_EQ(slide->GetBulletText(0, -1, at, &bullet, &is_character), kOk);
    std::string got;
    for (uint32_t i = 0; i < bullet.GetLength(); ++i) got += char(bullet.GetCharAt(i));
    // A bullet character other than U+2022 becomes "?", which no paragraph expects, so it fails
    // instead of passing for a number.
    if (is_character) got = bullet.GetLength() == 1 && bullet.GetCharAt(0) == 0x2022 ? "*" : "?";
    EXPECT_EQ(got, p.bullet) << at;
    at += uint32_t(p.text.size());
  }
  // Released before the parent, declared earlier in this test, is destroyed with the stream the
  // slide reads.
  slide->Release();
}

}  // namespace
}  // namespace slides
