// Slide deletion on copies of corpus presentations: the slide's list entry and its notes
// page's go as one step, the selection moves to a remaining slide, undo brings the bytes of
// the working stream back and redo takes them again; a deletion of more than 255 records is
// one group for undo; LibreOffice opens the saved file with the slides that remain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DShapeRecord.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

using testsupport::WorkingBytes;

// Each slide's id and the text of its first block, in order.
std::vector<std::string> Slides(DPowerPointFile* model) {
  std::vector<std::string> out;
  int16_t count = 0;
  model->GetSlideCount(&count);
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    model->GetSlideIdAt(uint32_t(i), &id);
    ISlide* slide = nullptr;
    std::string line = std::to_string(id) + ":";
    if (model->GetSlide(id, &slide) == kOk) {
      char16_t* text = nullptr;
      uint32_t n = 0;
      if (slide->GetText(0, &text, &n) == kOk) {
        for (uint32_t c = 0; c < n && c < 24; ++c) line += text[c] < 0x80 ? char(text[c]) : '?';
      }
      delete[] text;
      slide->Release();
    }
    out.push_back(line);
  }
  return out;
}

DPresSelection SlideStart(int16_t index) { return DPresSelection{index, 0x4000, 0, index, 0x4000, 0}; }

// The last `steps` steps undone back to the opening bytes and slides, redone to the edited
// bytes, then saved and the session dropped.
void UndoRedoAndSave(testsupport::PptSession* s, int steps, const std::vector<uint8_t>& opening,
                     const std::vector<std::string>& slides) {
  DPowerPointFile* m = s->model;
  const std::vector<uint8_t> edited = WorkingBytes(m);
  for (int i = 0; i < steps; ++i) ASSERT_EQ(m->Undo(), kOk) << i;
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(Slides(m), slides);
  for (int i = 0; i < steps; ++i) ASSERT_EQ(m->Redo(), kOk) << i;
  EXPECT_TRUE(WorkingBytes(m) == edited);
  ASSERT_EQ(m->Save(), kOk);
  s->Drop();
}

TEST(PptSlideOperations, DeletedSlidesComeBackWithUndo) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<std::string> slides = Slides(m);
  ASSERT_GE(slides.size(), 4u);
  const std::vector<uint8_t> opening = WorkingBytes(m);

  // The second slide, then the last: the selection moves to the slide now last.
  ASSERT_EQ(m->SetSelection(SlideStart(1)), kOk);
  ASSERT_EQ(m->DeleteSlide(), kOk);
  std::vector<std::string> expected = slides;
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(Slides(m), expected);
  const std::vector<uint8_t> after_first = WorkingBytes(m);
  const int16_t last = int16_t(expected.size() - 1);
  ASSERT_EQ(m->SetSelection(SlideStart(last)), kOk);
  ASSERT_EQ(m->DeleteSlide(), kOk);
  expected.pop_back();
  EXPECT_EQ(Slides(m), expected);
  DPresSelection at{};
  ASSERT_EQ(m->GetSelection(&at), kOk);
  EXPECT_EQ(at.anchor_slide, last - 1);
  const std::vector<uint8_t> after_second = WorkingBytes(m);

  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == after_first);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(Slides(m), slides);
  ASSERT_EQ(m->Redo(), kOk);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == after_second);
  EXPECT_EQ(Slides(m), expected);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();

  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  EXPECT_EQ(testsupport::ImpressPages(s.Document()), int(expected.size()));
}

TEST(PptSlideOperations, ReorderedSlidesAndBackWithUndo) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<std::string> slides = Slides(m);
  const std::vector<uint8_t> opening = WorkingBytes(m);
  std::vector<int32_t> ids;
  for (const std::string& line : slides) ids.push_back(std::stoi(line));
  // The same order moves nothing and leaves no step.
  ASSERT_EQ(m->SetSelection(SlideStart(1)), kOk);
  ASSERT_EQ(m->ReorderSlides(ids.data()), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  uint32_t state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandUndo, &state), kOk);
  EXPECT_EQ(state, 0u);
  // Reversed; the selection stays with its slide.
  std::vector<int32_t> reversed(ids.rbegin(), ids.rend());
  ASSERT_EQ(m->ReorderSlides(reversed.data()), kOk);
  std::vector<std::string> expected(slides.rbegin(), slides.rend());
  EXPECT_EQ(Slides(m), expected);
  DPresSelection at{};
  ASSERT_EQ(m->GetSelection(&at), kOk);
  EXPECT_EQ(at.anchor_slide, int16_t(slides.size() - 2));
  const std::vector<uint8_t> after = WorkingBytes(m);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(Slides(m), slides);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == after);
  EXPECT_EQ(Slides(m), expected);
  std::vector<int32_t> unknown = ids;
  unknown[0] = 12345;
  EXPECT_EQ(m->ReorderSlides(unknown.data()), lndmErrSlideNotFound);
  EXPECT_TRUE(WorkingBytes(m) == after);  // refused before anything moved
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandRedo, &state), kOk);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();

  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), int(slides.size()));
  // Each page shows the text of the slide now at its place.
  int checked = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string first = expected[i].substr(expected[i].find(':') + 1);
    const std::string word = first.substr(0, first.find_first_of(" \r\v?"));
    if (word.size() < 4) continue;
    const std::string page = testsupport::ImpressPageText(s.Document(), int(i + 1));
    EXPECT_NE(page.find(word), std::string::npos) << "page " << i + 1 << ": " << word << "\n"
                                                  << page;
    ++checked;
  }
  EXPECT_GE(checked, 2);
}

TEST(PptSlideOperations, TheOnlySlideIsNotDeleted) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  const std::vector<uint8_t> opening = WorkingBytes(s.model);
  ASSERT_EQ(s.model->SetSelection(SlideStart(0)), kOk);
  EXPECT_EQ(s.model->DeleteSlide(), kOk);
  int16_t count = 0;
  ASSERT_EQ(s.model->GetSlideCount(&count), kOk);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(WorkingBytes(s.model) == opening);
  uint32_t state = 0;
  ASSERT_EQ(s.model->GetCommandState(kCommandUndo, &state), kOk);
  EXPECT_EQ(state, 0u);
}

// A slide whose list entry holds more records than one journal step takes: the deletion is
// written as several steps of one group, and one undo brings every record back.
TEST(PptSlideOperations, DeletionOfMoreThan255RecordsIsOneUndo) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  int32_t id = 0;
  ASSERT_EQ(m->GetSlideIdAt(0, &id), kOk);
  // 300 small records after the first slide's entry records, inside its entry.
  VFile* stream = nullptr;
  m->GetWorkingStream(&stream);
  ISlide* slide = nullptr;
  ASSERT_EQ(m->GetSlide(id, &slide), kOk);
  slide->Release();
  const std::vector<std::string> before_slides = Slides(m);
  uint32_t second = 0;
  {
    // The second slide's persist record: the records go right before it.
    int32_t second_id = 0;
    ASSERT_EQ(m->GetSlideIdAt(1, &second_id), kOk);
    const std::vector<uint8_t> bytes = WorkingBytes(m);
    for (uint32_t at = 0; at + 28 <= bytes.size(); ++at) {
      if (Le16(bytes.data() + at + 2) == kRtSlidePersistAtom && Le32(bytes.data() + at + 4) == 20 &&
          int32_t(Le32(bytes.data() + at + 20)) == second_id) {
        second = at;  // the last copy is the working one
      }
    }
  }
  ASSERT_NE(second, 0u);
  const uint8_t body[2] = {'x', 0};
  for (int i = 0; i < 300; ++i) ASSERT_EQ(m->InsertRecord(second, 0, 4026, 2, body), kOk);
  const std::vector<uint8_t> before = WorkingBytes(m);
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  ASSERT_EQ(m->DeleteSlide(), kOk);
  EXPECT_EQ(Slides(m).size(), before_slides.size() - 1);
  EXPECT_GT(m->journal()->position(), 0u);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == before);
  EXPECT_EQ(Slides(m), before_slides);
  EXPECT_EQ(m->journal()->position(), 0u);  // the group went back whole
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_EQ(Slides(m).size(), before_slides.size() - 1);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// A duplicated slide follows its source with a new id and a copy of its container and list
// text; editing the copy leaves the source; undo takes the copy away whole.
TEST(PptSlideOperations, DuplicatedSlideIsACopyOfItsOwn) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<std::string> slides = Slides(m);
  const std::vector<uint8_t> opening = WorkingBytes(m);
  int32_t largest = 0;
  for (const std::string& line : slides) largest = std::max(largest, std::stoi(line));
  for (int16_t at : {int16_t(1), int16_t(slides.size())}) {  // a middle slide, then the last
    ASSERT_EQ(m->SetSelection(SlideStart(at)), kOk);
    ASSERT_EQ(m->DuplicateSlide(), kOk);
  }
  std::vector<std::string> now = Slides(m);
  ASSERT_EQ(now.size(), slides.size() + 2);
  const auto text = [](const std::string& line) { return line.substr(line.find(':')); };
  EXPECT_EQ(text(now[2]), text(slides[1]));
  EXPECT_EQ(std::stoi(now[2]), largest + 2);
  EXPECT_EQ(text(now.back()), text(slides.back()));
  EXPECT_EQ(std::stoi(now.back()), largest + 4);
  DPresSelection at{};
  ASSERT_EQ(m->GetSelection(&at), kOk);
  EXPECT_EQ(at.anchor_slide, int16_t(now.size() - 1));
  // Typing into the copy leaves the source as it was.
  ASSERT_EQ(m->SetSelection(DPresSelection{2, 0, 0, 2, 0, 0}), kOk);
  ASSERT_EQ(m->InsertText(u"Copy ", 5, 0), kOk);
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  now = Slides(m);
  EXPECT_EQ(now[1], slides[1]);
  EXPECT_EQ(text(now[2]).substr(0, 6), ":Copy ");
  UndoRedoAndSave(&s, 3, opening, slides);
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  EXPECT_EQ(testsupport::ImpressPages(s.Document()), int(slides.size() + 2));
  const std::string page = testsupport::ImpressPageText(s.Document(), 3);
  EXPECT_NE(page.find("Copy "), std::string::npos) << page;
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// The text shapes a slide hands out for drawing: "position:frame" for each placeholder, frame 1
// while the dashed frame of an empty placeholder (bit 0 of property 0x1FF) is shown.
class PlaceholderRecorder : public IPowerPointModelDrawCallback {
 public:
  QRESULT DrawShape(ISlide*, const DShapeRecord*, DShapeRecord*) override { return kOk; }
  QRESULT DrawText(ISlide*, const DShapeRecord*, DShapeRecord* shape) override {
    const bool frame =
        shape->Has(kSlotLineStyleBooleans) && (shape->Value(kSlotLineStyleBooleans) & 1);
    seen += (seen.empty() ? "" : " ") + std::to_string(shape->placeholder_position) + ":" +
            (frame ? "1" : "0");
    return kOk;
  }
  QRESULT MeasureText(ISlide*, DShapeRecord*, int32_t, int32_t*) override { return kOk; }
  QRESULT GetCanvasInfo(ICanvas**, int32_t**) override { return lndmErrNotImplemented; }
  std::string seen;
};

std::string Placeholders(DPowerPointFile* model, int32_t id) {
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return "(no slide)";
  PlaceholderRecorder recorder;
  const QRESULT rc = slide->Draw(&recorder, 0);
  slide->Release();
  return rc == kOk ? recorder.seen : "(not drawn)";
}

// A new slide after the active one: the first master's title and body shapes over an empty
// title and body text in the slide list, a new id past the largest; typed text shows in
// LibreOffice; undo takes the slide away whole and redo brings the same bytes back.
TEST(PptSlideOperations, NewSlideFollowsTheActiveSlide) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<std::string> slides = Slides(m);
  ASSERT_GE(slides.size(), 3u);
  const std::vector<uint8_t> opening = WorkingBytes(m);
  int32_t largest = 0;
  for (const std::string& line : slides) largest = std::max(largest, std::stoi(line));
  ASSERT_EQ(m->SetSelection(SlideStart(2)), kOk);
  ASSERT_EQ(m->InsertNewSlide(), kOk);
  std::vector<std::string> now = Slides(m);
  ASSERT_EQ(now.size(), slides.size() + 1);
  const int32_t id = largest + 1 > 256 ? largest + 2 : 256;
  EXPECT_EQ(now[3], std::to_string(id) + ":");
  for (size_t i = 0; i < slides.size(); ++i) EXPECT_EQ(now[i < 3 ? i : i + 1], slides[i]);
  DPresSelection at{};
  ASSERT_EQ(m->GetSelection(&at), kOk);
  EXPECT_EQ(at.anchor_slide, 3);
  EXPECT_EQ(at.active_slide, 3);
  EXPECT_EQ(at.anchor_offset, 0);

  ISlide* slide = nullptr;
  ASSERT_EQ(m->GetSlide(id, &slide), kOk);
  int32_t master = 0, layout = 0, blocks = 0;
  EXPECT_EQ(slide->GetMasterId(&master), kOk);
  EXPECT_EQ(master, m->masters()[0].persist.slide_id);
  EXPECT_EQ(slide->GetLayout(&layout), kOk);
  EXPECT_EQ(layout, 1);
  ASSERT_EQ(slide->GetTextBlockCount(&blocks), kOk);
  ASSERT_EQ(blocks, 2);
  for (int32_t b = 0; b < blocks; ++b) {
    int32_t type = -1, flags = -1;
    EXPECT_EQ(slide->GetTextType(b, &type), kOk);
    EXPECT_EQ(type, b);  // title, then body
    EXPECT_EQ(slide->GetTextBlockFlags(b, &flags), kOk);
    EXPECT_EQ(flags, 0);
  }
  // The master's title and body shapes, each drawn with its own block of the slide.
  uint8_t drawing = 0;
  EXPECT_EQ(slide->HasDrawing(&drawing), kOk);
  EXPECT_EQ(drawing, 1);
  slide->Release();
  uint32_t state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandUndo, &state), kOk);
  EXPECT_NE(state, 0u);

  // Both placeholders empty, each with the dashed frame; the title's goes with its text.
  EXPECT_EQ(Placeholders(m, id), "0:1 1:1");
  ASSERT_EQ(m->SetSelection(DPresSelection{3, 0, 0, 3, 0, 0}), kOk);
  ASSERT_EQ(m->InsertText(u"Fresh title", 11, 0), kOk);
  EXPECT_EQ(Placeholders(m, id), "0:0 1:1");
  ASSERT_EQ(m->SetSelection(DPresSelection{3, 1, 0, 3, 1, 0}), kOk);
  ASSERT_EQ(m->InsertText(u"Newbody point", 13, 0), kOk);
  EXPECT_EQ(Placeholders(m, id), "0:0 1:0");
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  EXPECT_EQ(Slides(m)[3], std::to_string(id) + ":Fresh title");
  UndoRedoAndSave(&s, 3, opening, slides);
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  EXPECT_EQ(testsupport::ImpressPages(s.Document()), int(slides.size() + 1));
  const std::string page = testsupport::ImpressPageText(s.Document(), 4);
  EXPECT_NE(page.find("Fresh title"), std::string::npos) << page;
  EXPECT_NE(page.find("Newbody point"), std::string::npos) << page;
}

// Two new slides in a row: each after the active one, their ids two apart; typing into the
// second's title and deleting it again is one step; one more undo takes the slide away.
TEST(PptSlideOperations, NewSlidesInARowTakeIdsTwoApart) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<std::string> slides = Slides(m);
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  ASSERT_EQ(m->InsertNewSlide(), kOk);
  ASSERT_EQ(m->InsertNewSlide(), kOk);
  const std::vector<std::string> now = Slides(m);
  ASSERT_EQ(now.size(), slides.size() + 2);
  EXPECT_EQ(now[0], slides[0]);
  const int32_t first = std::stoi(now[1]);
  EXPECT_EQ(std::stoi(now[2]), first + 2);
  // The title's frame goes with its first character and comes back with its last.
  ASSERT_EQ(m->SetSelection(DPresSelection{2, 0, 0, 2, 0, 0}), kOk);
  ASSERT_EQ(m->InsertText(u"ab", 2, 0), kOk);
  EXPECT_EQ(Placeholders(m, first + 2), "0:0 1:1");
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  EXPECT_EQ(Placeholders(m, first + 2), "0:0 1:1");
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  EXPECT_EQ(Placeholders(m, first + 2), "0:1 1:1");
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_EQ(Placeholders(m, first + 2), "0:1 1:1");
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_EQ(Slides(m).size(), slides.size() + 1);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  EXPECT_EQ(testsupport::ImpressPages(s.Document()), int(slides.size() + 1));
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// A master whose drawing holds a record running past the drawing: the new slide is refused
// with a code before anything is written or journalled.
TEST(PptSlideOperations, NewSlideFromABrokenMasterIsRefused) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  ASSERT_FALSE(m->masters().empty());
  uint32_t master = 0;
  ASSERT_EQ(m->LookupPersist(m->masters()[0].persist.persist_id, &master, nullptr), kOk);
  std::vector<uint8_t> bytes = WorkingBytes(m);
  // The drawing's first child claims more than the drawing holds.
  uint32_t child = 0;
  for (uint32_t at = master + kRecordHeaderSize; at + kRecordHeaderSize <= bytes.size();) {
    if (Le16(bytes.data() + at + 2) == kRtDrawing) {
      child = at + kRecordHeaderSize;
      break;
    }
    at += kRecordHeaderSize + Le32(bytes.data() + at + 4);
  }
  ASSERT_NE(child, 0u);
  VFile* stream = nullptr;
  ASSERT_EQ(m->GetWorkingStream(&stream), kOk);
  ASSERT_EQ(stream->SeekTo(child + 4), kOk);
  ASSERT_EQ(stream->WriteUInt32(0x7FFFFFF0), kOk);
  const std::vector<uint8_t> broken = WorkingBytes(m);
  int16_t before = 0, after = 0;
  ASSERT_EQ(m->GetSlideCount(&before), kOk);
  ASSERT_EQ(m->SetSelection(SlideStart(0)), kOk);
  EXPECT_EQ(m->InsertNewSlide(), lndmErrBadContainerLength);
  ASSERT_EQ(m->GetSlideCount(&after), kOk);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(WorkingBytes(m) == broken);
  uint32_t state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandUndo, &state), kOk);
  EXPECT_EQ(state, 0u);
}

}  // namespace
}  // namespace slides
