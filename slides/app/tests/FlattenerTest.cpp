// Text flatteners: which blocks make up the outline and the notes run, the column numbers of
// half- and quarter-body blocks, the position lookups, re-measuring after an edit, and every
// corpus presentation the binary model opens flattened against its own slides.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/testbinding/StubModel.h"
#include "slides/app/testbinding/TestPlatform.h"
#include "slides/ppt/DPowerPointFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "common/VFile.h"

namespace slides {
namespace {

// One scripted text block. The member order matters, because the test tables fill it by position,
// mostly as {type, text}.
struct Block {
  // The outline cases show what the numbers do: 0 and 6 serve as the title, 1 and 5 are shown
  // without needing a column, 7 is a half body and 8 a quarter body, while 2, 3 and 4 stay out of
  // the outline.
  int32_t type;
  std::u16string text;
  // Zero when a table entry leaves it out. The value 1 marks the locked block that the last
  // outline case expects to be left out.
  int32_t flags = 0;
};

// A slide of scripted blocks and notes.
class ScriptSlide : public testbinding::StubSlide {
 public:
  std::vector<Block> blocks;
  std::u16string notes;
  uint32_t paragraph_start = 0;

  QRESULT GetTextBlockCount(int32_t* count) override {
    *count = int32_t(blocks.size());
    return kOk;
  }
  // Block numbers past the end give an error and leave the output untouched; the flags and text
  // getters below follow the same rule.
  QRESULT GetTextType(uint32_t block, int32_t* type) override {
    if (block >= blocks.size()) return lndmErrInvalidTextBlockIndex;
    *type = blocks[block].type;
    return kOk;
  }
  QRESULT GetTextBlockFlags(uint32_t block, int32_t* flags) override {
    if (block >= blocks.size()) return lndmErrInvalidTextBlockIndex;
    *flags = blocks[block].flags;
    return kOk;
  }
  // Reports the length only and hands back a null text, so the flattener has to measure blocks by
  // the count. The text pointer itself may be null when the caller wants just the length.
  QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) override {
    if (block >= blocks.size()) return lndmErrInvalidTextBlockIndex;
    *count = uint32_t(blocks[block].text.size());
    if (text != nullptr) *text = nullptr;
    return kOk;
  }
  QRESULT HasNotesText(uint8_t* has) override {
    *has = !notes.empty();
    return kOk;
  }
  QRESULT GetNotesText(char16_t** text, uint32_t* count) override {
    *count = uint32_t(notes.size());
    if (text != nullptr) *text = nullptr;
    return kOk;
  }
  // Finds the start of the paragraph holding the offset by remembering the position after the last
  // carriage return before it. In "one\rtwo", offset 6 gives 4 and offset 2 gives 0. Offset 3, the
  // return itself, still belongs to the first paragraph, because only characters before the offset
  // are looked at.
  QRESULT GetNotesParagraphRange(uint32_t, uint32_t offset, uint32_t* start, uint32_t*) override {
    uint32_t at = 0;
    for (uint32_t i = 0; i < offset && i < notes.size(); ++i) {
      if (notes[i] == 13) at = i + 1;
    }
    *start = at;
    return kOk;
  }
};

class ScriptModel : public testbinding::StubModel {
 public:
  // Held by value, and GetSlide hands out pointers into this vector, so it must not be resized
  // while such a pointer is in use.
  std::vector<ScriptSlide> slides;
  QRESULT GetSlideCount(int16_t* count) override {
    *count = int16_t(slides.size());
    return kOk;
  }
  QRESULT GetSlideIdAt(uint32_t index, int32_t* id) override {
    if (index >= slides.size()) return lndmErrSlideNotFound;
    *id = int32_t(256 + index);
    // Ids start at 256, so an index passed where an id belongs is refused by GetSlide instead of
    // quietly finding a slide.
    return kOk;
  }
  QRESULT GetSlide(int32_t id, ISlide** slide) override {
    // The lower bound is tested first, so the subtraction cannot go negative and turn into a huge
    // index.
    if (id < 256 || size_t(id - 256) >= slides.size()) return lndmErrSlideNotFound;
    // The caller gets a counted reference and gives it back with Release.
    slides[size_t(id - 256)].AddRef();
    *slide = &slides[size_t(id - 256)];
    return kOk;
  }
};

// The fields of a DFlatEntry that the tables compare, without the slide id. The length is that of
// the text plus one, so an empty block still takes up one position.
struct Entry {
  uint16_t slide;
  uint16_t block;
  uint32_t column;
  uint32_t length;
};

// Copies the values out, so the result does not depend on the flattener's entries staying where
// they are.
std::vector<Entry> EntriesOf(DPowerPointFlattener& f) {
  std::vector<Entry> out;
  for (uint32_t i = 0; i < f.GetEntryCount(); ++i) {
    DFlatEntry* e = nullptr;
    EXPECT_EQ(f.GetEntry(i, &e), kOk);
    out.push_back({e->slide_index, e->block, e->column_number, e->length});
  }
  return out;
}

void ExpectEntries(DPowerPointFlattener& f, const std::vector<Entry>& want, const char* what) {
  std::vector<Entry> got = EntriesOf(f);
  // Stops here on a different count, since the loop below indexes both lists by the same number.
  // It ends only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].slide, want[i].slide) << what << " entry " << i;
    EXPECT_EQ(got[i].block, want[i].block) << what << " entry " << i;
    EXPECT_EQ(got[i].column, want[i].column) << what << " entry " << i;
    EXPECT_EQ(got[i].length, want[i].length) << what << " entry " << i;
  }
}

constexpr uint32_t kNone = kNoColumnNumber;

TEST(OutlineFlattener, WhichBlocksAndColumnNumbers) {
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::vector<Entry> want;
  };
  // Each row traces one rule. In the first, "body" has 4 characters and so length 5, and the slide
  // without a title gets an extra line of length 1 before it. In the second, the two half bodies
  // get columns 1 and 2 while the title gets none.
  const Case cases[] = {
      {"no title block: a title line of its own",
       {{1, u"body"}},
       {{0, kFlatNoTitleBlock, kNone, 1}, {0, 0, kNone, 5}}},
      {"two half bodies alone are columns 1 and 2",
       {{0, u"T"}, {7, u"left"}, {7, u"right"}},
       {{0, 0, kNone, 2}, {0, 1, 1, 5}, {0, 2, 2, 6}}},
      {"a half body then a body: b = 2, both numbered 1",
       {{0, u"T"}, {7, u"ab"}, {1, u"c"}},
       {{0, 0, kNone, 2}, {0, 1, 1, 3}, {0, 2, 1, 2}}},
      {"a body before the half body is not numbered",
       {{6, u"T"}, {1, u"c"}, {7, u"ab"}},
       {{0, 0, kNone, 2}, {0, 1, kNone, 2}, {0, 2, 1, 3}}},
      {"a third half body and a fifth quarter body are left out",
       {{0, u""}, {7, u"a"}, {7, u"b"}, {7, u"c"}},
       {{0, 0, kNone, 1}, {0, 1, 1, 2}, {0, 2, 2, 2}}},
      {"five quarter bodies: four shown",
       {{8, u"1"}, {8, u"2"}, {8, u"3"}, {8, u"4"}, {8, u"5"}},
       {{0, kFlatNoTitleBlock, kNone, 1}, {0, 0, 1, 2}, {0, 1, 2, 2}, {0, 2, 3, 2}, {0, 3, 4, 2}}},
      {"notes, type 3, other text and locked blocks are never shown; a second title neither",
       {{0, u"T1"}, {2, u"n"}, {3, u"x"}, {4, u"free"}, {1, u"lock", 1}, {0, u"T2"}, {5, u"sub"}},
       {{0, 0, kNone, 3}, {0, 6, kNone, 4}}},
  };
  for (const Case& c : cases) {
    ScriptModel model;
    // A single slide, which is why each expected entry has slide index 0.
    model.slides.resize(1);
    model.slides[0].blocks = c.blocks;
    DOutlineViewFlattener* f = new DOutlineViewFlattener();
    ASSERT_EQ(f->Attach(&model), kOk) << c.what;
    ExpectEntries(*f, c.want, c.what);
    EXPECT_EQ(f->GetKind(), kFlattenerOutline);
    f->Release();
  }
}

// Three slides: a title and a body, a slide without a title, one with notes.
ScriptModel ThreeSlides() {
  ScriptModel model;
  model.slides.resize(3);
  model.slides[0].blocks = {{0, u"Title"}, {1, u"Body text"}};
  model.slides[1].blocks = {{1, u"Only"}};
  model.slides[2].blocks = {{0, u"Last"}};
  // Seven characters counting the carriage return, hence the notes entry of length 8 that the
  // notes test expects.
  model.slides[2].notes = u"one\rtwo";
  return model;
}

TEST(OutlineFlattener, PositionsRangesAndTotal) {
  ScriptModel model = ThreeSlides();
  DOutlineViewFlattener f;
  ASSERT_EQ(f.Attach(&model), kOk);
  // Entries: [0,6) title, [6,16) body, [16,17) no title, [17,22) "Only", [22,27) "Last".
  uint32_t total = 0;
  ASSERT_EQ(f.GetTotalLength(&total), kOk);
  // 6 + 10 + 1 + 5 + 5, one more than the text length for each of the five entries.
  EXPECT_EQ(total, 27u);
  struct At {
    uint32_t position;
    uint16_t slide, block;
  };
  // Picks the edges: 5 is the last position of the title entry, 6 the first of the body, and 16
  // the only position of the line standing in for a missing title.
  for (const At& a : {At{0, 0, 0}, At{5, 0, 0}, At{6, 0, 1}, At{16, 1, kFlatNoTitleBlock},
                      At{17, 1, 0}, At{26, 2, 0}}) {
    uint16_t slide = 0, block = 0;
    uint32_t column = 0;
    ASSERT_EQ(f.GetEntryAt(a.position, &slide, &block, &column), kOk) << a.position;
    EXPECT_EQ(slide, a.slide) << a.position;
    EXPECT_EQ(block, a.block) << a.position;
    EXPECT_EQ(column, kNone);
  }
  // Set to 1 so that the values checked after the failing call must have been written by it.
  uint16_t slide = 1, block = 1;
  uint32_t column = 1;
  // Ranges exclude their end, so position 27 is already outside. The call fails and also fills all
  // three outputs with marker values.
  EXPECT_EQ(f.GetEntryAt(27, &slide, &block, &column), lnViewErrInvalidParam);
  EXPECT_EQ(slide, 0x7FFF);
  EXPECT_EQ(block, 0x7FFF);
  EXPECT_EQ(column, 0x7FFF7FFFu);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(f.GetSlideRange(1, &start, &end), kOk);
  EXPECT_EQ(start, 16u);
  EXPECT_EQ(end, 22u);
  ASSERT_EQ(f.GetSlideRange(2, &start, &end), kOk);
  EXPECT_EQ(end, 27u);
  EXPECT_EQ(f.GetSlideRange(3, &start, &end), lnViewErrInvalidParam);
  // The end pointer may be null when only the start is wanted.
  ASSERT_EQ(f.GetBlockRange(0, 1, &start, nullptr), kOk);
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(f.GetBlockRange(0, 5, &start, &end), lnViewErrInvalidParam);
  // Position 3 is valid, but the outline kind does not answer paragraph starts; the notes
  // flattener does.
  EXPECT_EQ(f.GetParagraphStart(3, &start), 0x07372AFEu);

  // An edit of the body: the entry is measured again, the rest moves with it.
  model.slides[0].blocks[1].text = u"Body";
  int32_t change = 0;
  // The text is changed in the model first, because the update measures the block again from the
  // model it is given. "Body text" took 10 positions and "Body" takes 5, so the change is -5 and
  // the total drops from 27 to 22.
  ASSERT_EQ(f.UpdateEntryLength(&model, 0, 1, &change), kOk);
  EXPECT_EQ(change, -5);
  ASSERT_EQ(f.GetTotalLength(&total), kOk);
  EXPECT_EQ(total, 22u);
  EXPECT_EQ(f.UpdateEntryLength(&model, 0, 7, &change), lnViewErrInvalidParam);
  EXPECT_EQ(f.UpdateEntryLength(nullptr, 0, 1, &change), lnViewErrInvalidParam);

  f.Clear();
  // With no entries left, the total is an error rather than zero. The corpus test asks for it only
  // when a presentation has slides for the same reason.
  EXPECT_EQ(f.GetTotalLength(&total), generalErrIndexOutOfRange);
  EXPECT_EQ(f.GetSlideRange(0, &start, &end), lnViewErrInvalidParam);
}

TEST(NotesFlattener, OneEntryPerSlideAndParagraphStarts) {
  ScriptModel model = ThreeSlides();
  DNotesViewFlattener f;
  ASSERT_EQ(f.Attach(&model), kOk);
  // Slides 0 and 1 have no notes but keep an entry of length 1, so the notes of slide 2 begin at
  // position 2.
  ExpectEntries(f,
                {{0, kFlatNotesBlock, kNone, 1}, {1, kFlatNotesBlock, kNone, 1},
                 {2, kFlatNotesBlock, kNone, 8}},
                "notes");
  uint32_t start = 99;
  // "one\rtwo" starts at 2: its second paragraph at 6.
  ASSERT_EQ(f.GetParagraphStart(2, &start), kOk);
  EXPECT_EQ(start, 2u);
  ASSERT_EQ(f.GetParagraphStart(8, &start), kOk);
  // Position 8 is offset 6 in the notes, whose paragraph starts at offset 4; adding the entry's
  // start of 2 gives 6.
  EXPECT_EQ(start, 6u);
  ASSERT_EQ(f.GetParagraphStart(4, &start), kOk);
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(f.GetParagraphStart(10, &start), lnViewErrInvalidParam);
  model.slides[1].notes = u"new";
  int32_t change = 0;
  ASSERT_EQ(f.UpdateEntryLength(&model, 1, kFlatNotesBlock, &change), kOk);
  // The entry grows from 1 to 4 as the empty notes become three characters long.
  EXPECT_EQ(change, 3);
}

// Every presentation of the corpus that the binary model opens: one notes entry per slide,
// every slide starts an outline line, each entry's length is its text's + 1, and every
// position maps back to the entry holding it.
TEST(Flatteners, CorpusPresentations) {
  const std::filesystem::path corpus = testcorpus::CorpusRoot() / "slideshow";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  int opened = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    if (item.path().extension() != ".ppt" && item.path().extension() != ".pps") continue;
    // Each presentation is copied into a temporary folder of its own, so the corpus files are not
    // opened directly.
    testbinding::TempFolder folder("slides_flat");
    testbinding::TestPlatform platform(folder.path() / "data");
    std::filesystem::copy_file(item.path(), folder.path() / "doc.ppt");
    std::u16string device = testfiles::DeviceName((folder.path() / "doc.ppt").string());
    VFile file;
    file.SetPath(device.c_str());
    DPowerPointFile* model = new DPowerPointFile();
    // Files the model refuses are passed over, not failed; the check on the number opened keeps
    // the test from passing on too few.
    if (model->Open(&file, &platform, 0) != kOk) {
      model->Release();
      continue;
    }
    ++opened;
    const std::string name = item.path().filename().string();
    int16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count), kOk) << name;
    DOutlineViewFlattener outline;
    DNotesViewFlattener notes;
    ASSERT_EQ(outline.Attach(model), kOk) << name;
    ASSERT_EQ(notes.Attach(model), kOk) << name;
    EXPECT_EQ(notes.GetEntryCount(), uint32_t(count)) << name;
    // The casts give both pointers the same base type, which the braced list needs, so one loop
    // can check both kinds.
    for (DPowerPointFlattener* f : {static_cast<DPowerPointFlattener*>(&outline),
                                    static_cast<DPowerPointFlattener*>(&notes)}) {
      uint32_t position = 0;
      // Starting at -1 forces the first entry to belong to slide 0. It also makes the closing
      // check hold for a presentation without slides, where count - 1 is -1 too.
      int32_t previous_slide = -1;
      for (uint32_t i = 0; i < f->GetEntryCount(); ++i) {
        DFlatEntry* e = nullptr;
        ASSERT_EQ(f->GetEntry(i, &e), kOk);
        int32_t id = 0;
        ASSERT_EQ(model->GetSlideIdAt(e->slide_index, &id), kOk) << name;
        EXPECT_EQ(e->slide_id, id) << name;
        // Slides in order, each one present.
        EXPECT_TRUE(e->slide_index == previous_slide || e->slide_index == previous_slide + 1)
            << name << " entry " << i;
        previous_slide = e->slide_index;
        ISlide* slide = nullptr;
        ASSERT_EQ(model->GetSlide(id, &slide), kOk);
        // Stays 0 for the line of a missing title, which has no block to measure, so that entry
        // must have length 1.
        uint32_t length = 0;
        // The two marker values are sorted out before GetText is called, because they do not
        // number real blocks of the slide.
        if (e->block == kFlatNotesBlock) {
          slide->GetNotesText(nullptr, &length);
        } else if (e->block != kFlatNoTitleBlock) {
          ASSERT_EQ(slide->GetText(e->block, nullptr, &length), kOk) << name;
          int32_t type = 0;
          slide->GetTextType(e->block, &type);
          EXPECT_TRUE(type != 2 && type != 3 && type != 4) << name << " type " << type;
        }
        slide->Release();
        EXPECT_EQ(e->length, length + 1) << name << " entry " << i;
        uint16_t at_slide = 0, at_block = 0;
        // Looks up the last position of the entry, where an error of one in the lengths would
        // already land in the next entry.
        ASSERT_EQ(f->GetEntryAt(position + e->length - 1, &at_slide, &at_block, nullptr), kOk);
        EXPECT_EQ(at_slide, e->slide_index);
        EXPECT_EQ(at_block, e->block);
        position += e->length;
      }
      // Together with the step check above, this proves that no slide at the end was left out.
      EXPECT_EQ(previous_slide, count - 1) << name;
      uint32_t total = 0;
      if (count > 0) {
        ASSERT_EQ(f->GetTotalLength(&total), kOk) << name;
        EXPECT_EQ(total, position) << name;
      }
    }
    model->Close();
    model->Release();
  }
  EXPECT_GT(opened, 40);
}

}  // namespace
}  // namespace slides
