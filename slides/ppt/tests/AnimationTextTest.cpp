// Animated text of the slide list, on copies of alterman_security.ppt (one slide's body plays
// paragraph by paragraph): its shapes' outline-text references and the visual-shape records of
// its timing tree are found; typing moves the animated ranges after the caret, deleting a
// paragraph drops its range and marks its time node deleted; undo gives the opening bytes;
// LibreOffice's .pptx conversion of the saved file plays the paragraphs that remain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slides/app/IModel.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

using testsupport::WorkingBytes;

struct Animated {
  int16_t slide = -1;
  int16_t block = -1;
};

// The first slide whose slide-list text is animated, and that text's block.
Animated FindAnimated(DPowerPointFile* model) {
  int16_t count = 0;
  model->GetSlideCount(&count);
  for (int16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    model->GetSlideIdAt(uint32_t(i), &id);
    ISlide* slide = nullptr;
    if (model->GetSlide(id, &slide) != kOk) continue;
    const auto* own = static_cast<DPowerPointSlide*>(slide);
    Animated found;
    for (const DAnimationTextRef& a : own->animations()) {
      for (const auto& [index, shape] : own->outline_references()) {
        if (shape == a.shape_id) found = Animated{i, int16_t(index)};
      }
    }
    slide->Release();
    if (found.slide >= 0) return found;
  }
  return {};
}

// The animated ranges of the slide as "first-last", in the timing tree's order; a deleted
// time node's ranges are gone.
std::vector<std::string> Ranges(DPowerPointFile* model, int16_t index) {
  int32_t id = 0;
  model->GetSlideIdAt(uint32_t(index), &id);
  ISlide* slide = nullptr;
  std::vector<std::string> out;
  if (model->GetSlide(id, &slide) != kOk) return out;
  const std::vector<uint8_t> bytes = WorkingBytes(model);
  for (const DAnimationTextRef& a : static_cast<DPowerPointSlide*>(slide)->animations()) {
    const uint8_t* data = bytes.data() + a.visual + kRecordHeaderSize;
    out.push_back(std::to_string(int32_t(Le32(data + 12))) + "-" +
                  std::to_string(int32_t(Le32(data + 16))));
  }
  slide->Release();
  return out;
}

std::u16string BlockText(DPowerPointFile* model, int16_t index, int16_t block) {
  int32_t id = 0;
  model->GetSlideIdAt(uint32_t(index), &id);
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return u"";
  char16_t* text = nullptr;
  uint32_t count = 0;
  std::u16string out =
      slide->GetText(uint32_t(block), &text, &count) == kOk ? std::u16string(text, count) : u"";
  delete[] text;
  slide->Release();
  return out;
}

// A writable copy of alterman_security.ppt opened, its animated slide-list text found.
class PptAnimatedText : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
      GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
    }
    s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "alterman_security.ppt");
    ASSERT_EQ(s.Open(), kOk);
    m = s.model;
    at = FindAnimated(m);
    ASSERT_GE(at.slide, 0);
    opening_ranges = Ranges(m, at.slide);
    ASSERT_GE(opening_ranges.size(), 3u);
  }

  testsupport::PptSession s;
  DPowerPointFile* m = nullptr;
  Animated at;
  std::vector<std::string> opening_ranges;
};

TEST_F(PptAnimatedText, RangesFollowTheirTextThroughEdits) {
  EXPECT_EQ(opening_ranges[0], "0-19");
  EXPECT_EQ(opening_ranges[1], "19-34");
  const std::u16string text = BlockText(m, at.slide, at.block);
  ASSERT_EQ(text[18], u'\r');
  const std::vector<uint8_t> opening = WorkingBytes(m);

  // Two characters at the block's start: every position after 0 moves by two.
  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, at.block, 0, at.slide, at.block, 0}), kOk);
  ASSERT_EQ(m->InsertText(u"XY", 2, 0), kOk);
  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, 0x4000, 0, at.slide, 0x4000, 0}), kOk);
  std::vector<std::string> typed = Ranges(m, at.slide);
  ASSERT_EQ(typed.size(), opening_ranges.size());
  EXPECT_EQ(typed[0], "0-21");
  EXPECT_EQ(typed[1], "21-36");
  const std::vector<uint8_t> after_typing = WorkingBytes(m);

  // The paragraphs play in one sequence: the second one's own node is four levels down.
  uint32_t node = 0;
  {
    int32_t id = 0;
    m->GetSlideIdAt(uint32_t(at.slide), &id);
    ISlide* slide = nullptr;
    ASSERT_EQ(m->GetSlide(id, &slide), kOk);
    const std::vector<DAnimationTextRef>& a = static_cast<DPowerPointSlide*>(slide)->animations();
    EXPECT_EQ(a[1].level2, a[2].level2);
    EXPECT_NE(a[1].level4, a[2].level4);
    node = a[1].level4;
    slide->Release();
  }
  ASSERT_NE(node, 0u);
  ASSERT_EQ(Le16(after_typing.data() + node + 2), 0xF144);
  // The second paragraph whole: its range falls empty and goes, the later ones move back.
  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, at.block, 21, at.slide, at.block, 36}), kOk);
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, 0x4000, 0, at.slide, 0x4000, 0}), kOk);
  std::vector<std::string> deleted = Ranges(m, at.slide);
  ASSERT_EQ(deleted.size(), opening_ranges.size() - 1);
  EXPECT_EQ(deleted[0], "0-21");
  for (size_t i = 1; i < deleted.size(); ++i) {
    const std::string& was = typed[i + 1];
    const int first = std::stoi(was.substr(0, was.find('-'))) - 15;
    const int last = std::stoi(was.substr(was.find('-') + 1)) - 15;
    EXPECT_EQ(deleted[i], std::to_string(first) + "-" + std::to_string(last)) << i;
  }
  // Its time node, in the slide's copy after the shortened text, is a deleted-record marker
  // of the same length now.
  const std::vector<uint8_t> edited = WorkingBytes(m);
  const uint32_t moved = node - uint32_t(after_typing.size() - edited.size());
  EXPECT_EQ(Le16(edited.data() + moved), 0);
  EXPECT_EQ(Le16(edited.data() + moved + 2), 8888);
  EXPECT_EQ(Le32(edited.data() + moved + 4), Le32(after_typing.data() + node + 4));

  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == after_typing);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(Ranges(m, at.slide), opening_ranges);
  ASSERT_EQ(m->Redo(), kOk);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == edited);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  int16_t slides = 0;
  {
    testsupport::PptSession reopened;
    reopened.UseCopyOf(s.Document());
    ASSERT_EQ(reopened.Open(), kOk);
    reopened.model->GetSlideCount(&slides);
    EXPECT_EQ(Ranges(reopened.model, at.slide), deleted);
  }
  EXPECT_EQ(testsupport::ImpressPages(s.Document()), int(slides));
  const std::string page = testsupport::ImpressPageText(s.Document(), at.slide + 1);
  EXPECT_NE(page.find("XY"), std::string::npos) << page;
  // LibreOffice plays one paragraph fewer, the paragraphs that remain in their order.
  const std::string slide = testsupport::ImpressPptxParts(
      s.Document(), "ppt/slides/slide" + std::to_string(at.slide + 1) + ".xml");
  std::string played;
  for (size_t i = 0; i < deleted.size(); ++i) {
    played += "<p:pRg st=\"" + std::to_string(i) + "\" end=\"" + std::to_string(i) + "\"/>";
  }
  std::string found;
  for (size_t p = slide.find("<p:pRg "); p != std::string::npos; p = slide.find("<p:pRg ", p + 1)) {
    found += slide.substr(p, slide.find('>', p) - p + 1);
  }
  EXPECT_EQ(found, played);
}

// The last paragraph deleted with the break before it: its range is left holding only the
// character past the text and goes, and the range before it, now the last, takes that
// character on so that it still ends one past the text.
TEST_F(PptAnimatedText, TheLastRangeLeftPastTheTextGoesAndTheOneBeforeTakesItsEnd) {
  const auto bounds = [](const std::string& r) {
    return std::pair<uint32_t, uint32_t>{uint32_t(std::stoul(r.substr(0, r.find('-')))),
                                         uint32_t(std::stoul(r.substr(r.find('-') + 1)))};
  };
  const uint32_t length = uint32_t(BlockText(m, at.slide, at.block).size());
  const auto [first, last] = bounds(opening_ranges.back());
  const auto [before_first, before_last] = bounds(opening_ranges[opening_ranges.size() - 2]);
  ASSERT_EQ(last, length + 1);  // the last range ends one past the text
  ASSERT_EQ(before_last, first);
  const std::vector<uint8_t> opening = WorkingBytes(m);

  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, at.block, int32_t(first - 1), at.slide,
                                           at.block, int32_t(length)}),
            kOk);
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  ASSERT_EQ(m->SetSelection(DPresSelection{at.slide, 0x4000, 0, at.slide, 0x4000, 0}), kOk);
  ASSERT_EQ(BlockText(m, at.slide, at.block).size(), first - 1);
  std::vector<std::string> expected(opening_ranges.begin(), opening_ranges.end() - 1);
  expected.back() = std::to_string(before_first) + "-" + std::to_string(first);
  EXPECT_EQ(Ranges(m, at.slide), expected);
  const std::vector<uint8_t> edited = WorkingBytes(m);

  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(Ranges(m, at.slide), opening_ranges);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == edited);
  EXPECT_EQ(Ranges(m, at.slide), expected);
}

}  // namespace
}  // namespace slides
