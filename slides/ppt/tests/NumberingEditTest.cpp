// Numbered paragraphs under edits, on copies of numbers.ppt (its first slide's body: "4." and
// "5.", two paragraphs without bullets, then "c)" and "d)", numbered through the shape's
// extension runs): the change message redraws past the caret only when later numbers may
// change; paragraphs joined by a deletion keep the first part's paragraph run and numbering;
// indented paragraphs continue the list of their new level above them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/IListener.h"
#include "common/VString.h"
#include "slides/app/IModel.h"
#include "slides/app/ModelMessages.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

using testsupport::WorkingBytes;

std::u16string BodyText(DPowerPointFile* model) {
  int32_t id = 0;
  model->GetSlideIdAt(0, &id);
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return u"";
  char16_t* text = nullptr;
  uint32_t count = 0;
  std::u16string out = slide->GetText(1, &text, &count) == kOk ? std::u16string(text, count) : u"";
  delete[] text;
  slide->Release();
  return out;
}

// Each paragraph of the body by its bullet ("-" without one, "*" a character; the body ends
// with a paragraph mark, so an empty paragraph ends the list), and
// whether every paragraph run starts and ends with a paragraph.
std::string Paragraphs(DPowerPointFile* model, bool* aligned) {
  int32_t id = 0;
  model->GetSlideIdAt(0, &id);
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return "(no slide)";
  const std::u16string text = BodyText(model);
  std::vector<uint32_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') starts.push_back(uint32_t(i + 1));
  }
  std::string out;
  for (uint32_t start : starts) {
    VString bullet;
    uint8_t is_character = 0;
    slide->GetBulletText(1, -1, start, &bullet, &is_character);
    std::string b;
    for (uint32_t i = 0; i < bullet.GetLength(); ++i) b += char(bullet.GetCharAt(i));
    if (is_character) b = "*";
    if (b.empty()) b = "-";
    out += (out.empty() ? "" : " ") + b;
  }
  *aligned = true;
  uint32_t covered = 0;
  for (uint32_t run = 0; covered < text.size(); ++run) {
    uint32_t length = 0;
    uint16_t level = 0;
    DPresParaFormat format{};
    if (slide->GetParagraphFormat(1, -1, run, &length, &level, &format) != kOk || length == 0) {
      *aligned = false;
      break;
    }
    covered += length;
    if (covered <= text.size() && text[covered - 1] != u'\r') *aligned = false;
  }
  slide->Release();
  return out;
}

uint32_t Find(const std::u16string& text, const std::u16string& what) {
  const size_t at = text.find(what);
  EXPECT_NE(at, std::u16string::npos);
  return at == std::u16string::npos ? 0 : uint32_t(at);
}

class ChangeRecorder : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == kMsgDataChange) {
      auto* m = static_cast<DPowerPointDataChangeMessage*>(message);
      caret = m->caret;
      redraw_end = m->redraw_end;
      ++seen;
    }
    return kOk;
  }
  uint32_t caret = 0, redraw_end = 0;
  int seen = 0;
};

TEST(PptNumberingEdits, ChangeMessageRedrawsPastTheCaretWhenNumbersMayChange) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  const struct {
    const char* what;
    const char16_t* paragraph;  // the edit is 3 characters into it
    const char16_t* text;       // nullptr: backspace
    bool to_end;                // redrawn to the block's end, else to the caret
  } cases[] = {
      {"one character typed in a numbered paragraph", u"This is a text", u"x", false},
      {"two characters in a numbered paragraph", u"This is a text", u"xy", true},
      {"a paragraph mark in a numbered paragraph", u"This is a text", u"\r", true},
      {"backspace in a numbered paragraph", u"Second paragraph first", nullptr, true},
      {"one character in a paragraph without bullet", u"Just a test", u"x", false},
      {"two characters in a paragraph without bullet", u"Just a test", u"xy", false},
      {"backspace in a paragraph without bullet", u"Just a test", nullptr, false},
  };
  for (const auto& c : cases) {
    testsupport::PptSession s;
    s.UseCopyOf(testsupport::SlideshowCorpus() / "numbers.ppt");
    ASSERT_EQ(s.Open(), kOk);
    ChangeRecorder recorder;
    ASSERT_EQ(s.platform.registry.Add(kDataChannel, &recorder), kOk);
    const int32_t at = int32_t(Find(BodyText(s.model), c.paragraph)) + 3;
    ASSERT_EQ(s.model->SetSelection(DPresSelection{0, 1, at, 0, 1, at}), kOk);
    const uint32_t count = c.text != nullptr ? uint32_t(std::u16string(c.text).size()) : 0;
    ASSERT_EQ(s.model->InsertText(c.text, count, 0), kOk) << c.what;
    const uint32_t length = uint32_t(BodyText(s.model).size());
    EXPECT_EQ(recorder.seen, 1) << c.what;
    EXPECT_EQ(recorder.redraw_end, c.to_end ? length : recorder.caret) << c.what;
    s.platform.registry.Remove(kDataChannel, &recorder);
  }
}

// Backspace at the start of "c)" joins it to the paragraph without bullet before it: the
// joined paragraph is one paragraph run without bullet and keeps that paragraph's numbering,
// so "d)" after it starts its list again as "c)".
TEST(PptNumberingEdits, JoinedParagraphKeepsItsFirstPart) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "numbers.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  bool aligned = false;
  ASSERT_EQ(Paragraphs(m, &aligned), "4. 5. - - c) d) -");
  ASSERT_TRUE(aligned);
  const std::vector<uint8_t> opening = WorkingBytes(m);
  const int32_t at = int32_t(Find(BodyText(m), u"Second paragraph first"));
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, at, 0, 1, at}), kOk);
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, 0, 0, 1, 0}), kOk);
  EXPECT_NE(BodyText(m).find(u"Without any paragraphSecond paragraph"), std::u16string::npos);
  EXPECT_EQ(Paragraphs(m, &aligned), "4. 5. - - c) -");
  EXPECT_TRUE(aligned);
  const std::vector<uint8_t> edited = WorkingBytes(m);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == edited);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 2);
  const std::string page = testsupport::ImpressPageText(s.Document(), 1);
  EXPECT_NE(page.find("Without any paragraphSecond paragraph"), std::string::npos) << page;
  EXPECT_NE(page.find("c) Second paragraph second"), std::string::npos) << page;
}

// With the two paragraphs without bullet gone, "5." indented, then "c)" and "d)" indented to
// its level: they continue its list instead of keeping their own.
TEST(PptNumberingEdits, IndentedParagraphsContinueTheListAbove) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "numbers.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  std::u16string text = BodyText(m);
  const int32_t from = int32_t(Find(text, u"Just a test")),
                to = int32_t(Find(text, u"Second paragraph first"));
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, from, 0, 1, to}), kOk);
  ASSERT_EQ(m->InsertText(nullptr, 0, 0), kOk);
  bool aligned = false;
  ASSERT_EQ(Paragraphs(m, &aligned), "4. 5. c) d) -");
  text = BodyText(m);
  const int32_t second = int32_t(Find(text, u"follows")) + 2;
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, second, 0, 1, second}), kOk);
  ASSERT_EQ(m->IndentParagraphs(), kOk);
  const std::string one_indented = Paragraphs(m, &aligned);
  const int32_t third = int32_t(Find(text, u"Second paragraph first")) + 2,
                fourth = int32_t(Find(text, u"Second paragraph second")) + 2;
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, third, 0, 1, fourth}), kOk);
  ASSERT_EQ(m->IndentParagraphs(), kOk);
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, 0, 0, 1, 0}), kOk);
  EXPECT_EQ(one_indented, "4. 4. c) d) -");
  EXPECT_EQ(Paragraphs(m, &aligned), "4. 4. 5. 6. -");
  EXPECT_TRUE(aligned);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 2);
  // pdftotext puts a space after some numbers and not after others.
  std::string page = testsupport::ImpressPageText(s.Document(), 1);
  std::erase(page, ' ');
  for (const char* line : {"4.follows", "5.Secondparagraphfirst", "6.Secondparagraphsecond"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line << " in:\n" << page;
  }
}

}  // namespace
}  // namespace slides
