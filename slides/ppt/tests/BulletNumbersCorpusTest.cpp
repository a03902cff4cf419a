// Bullet numbers of corpus slides against LibreOffice: every paragraph with a bullet gives the
// number or character that pdftotext reads before that paragraph on LibreOffice's page
// (soffice --convert-to pdf, then pdftotext -layout; the table below holds what it read), the
// numbering taken from the extension properties in the shapes' programmable tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VString.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

std::string Narrow(const VString& s) {
  std::string out;
  for (uint32_t i = 0; i < s.GetLength(); ++i) {
    const uint32_t c = s.GetCharAt(i);
    out += c < 0x80 ? char(c) : '?';
  }
  return out;
}

// Each bulleted paragraph of the slide as "block:bullet" in text order, characters as "*".
std::vector<std::string> Bullets(ISlide* slide) {
  std::vector<std::string> out;
  int32_t blocks = 0;
  slide->GetTextBlockCount(&blocks);
  for (int32_t b = 0; b < blocks; ++b) {
    char16_t* text = nullptr;
    uint32_t count = 0;
    if (slide->GetText(uint32_t(b), &text, &count) != kOk) continue;
    std::u16string chars(text, count);
    delete[] text;
    for (uint32_t start = 0; start < count;) {
      VString bullet;
      uint8_t is_character = 0;
      EXPECT_EQ(slide->GetBulletText(uint32_t(b), -1, start, &bullet, &is_character), kOk);
      if (bullet.GetLength() != 0) {
        out.push_back(std::to_string(b) + ":" + (is_character ? "*" : Narrow(bullet)));
      }
      const size_t cr = chars.find(u'\r', start);
      if (cr == std::u16string::npos) break;
      start = uint32_t(cr + 1);
    }
  }
  return out;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
  return s;
}

std::string SlideBullets(DPowerPointFile* model, uint32_t index) {
  int32_t id = 0;
  if (model->GetSlideIdAt(index, &id) != kOk) return "(no slide)";
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return "(no slide)";
  const std::string bullets = Join(Bullets(slide));
  slide->Release();
  return bullets;
}

TEST(PptCorpusBullets, NumbersAreLibreOfficesNumbers) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  const struct {
    const char* file;
    uint32_t slide;
    const char* bullets;
  } cases[] = {
      // Block 1 is one body: numbered from 4, two paragraphs without bullets, then letters
      // from 3 (LibreOffice: "4." "5." "c)" "d)").
      {"numbers.ppt", 0, "1:4. 1:5. 1:c) 1:d)"},
      {"numbers.ppt", 1, "1:9) 1:C. 1:D."},
      {"numbers2.ppt", 0, "0:1. 0:2. 0:3. 1:6. 1:7. 1:8."},
      // Bullets, a numbered list of its own, bullets again.
      {"numbers2.ppt", 1, "0:* 0:* 1:1. 1:2. 2:* 2:*"},
      // Text of the slide list, numbered through the document's outline text properties; an
      // empty paragraph keeps its bullet character, which LibreOffice does not draw.
      {"alterman_security.ppt", 2, "1:* 1:* 1:* 1:1. 1:2. 1:3."},
      {"alterman_security.ppt", 8, "1:* 1:1. 1:2."},
      // Extension runs whose character part carries a PowerPoint 10 run number.
      {"bug58718_008495.ppt", 5, "1:1. 1:2. 1:3. 1:4."},
      // The master's Wingdings bullet on the first-level paragraphs, numbered nowhere (one
      // empty paragraph keeps its bullet character, which LibreOffice does not draw).
      {"bug58516.ppt", 1, "1:* 1:*"},
      {"bug58516.ppt", 2, "1:* 1:* 1:* 1:* 1:*"},
  };
  for (const auto& c : cases) {
    testsupport::PptSession s;
    s.UseCopyOf(testsupport::SlideshowCorpus() / c.file);
    ASSERT_EQ(s.Open(), kOk) << c.file;
    int32_t id = 0;
    ASSERT_EQ(s.model->GetSlideIdAt(c.slide, &id), kOk);
    ISlide* slide = nullptr;
    ASSERT_EQ(s.model->GetSlide(id, &slide), kOk);
    EXPECT_EQ(Join(Bullets(slide)), c.bullets) << c.file << " slide " << c.slide + 1;
    slide->Release();
  }
}

// A duplicated slide whose slide-list text is numbered through the document's outline text
// properties numbers its copy the same, through undo, redo and recovery, and so does
// LibreOffice.
TEST(PptCorpusBullets, ADuplicatedSlideKeepsItsNumbers) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "alterman_security.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::string source = "1:* 1:* 1:* 1:1. 1:2. 1:3.";
  ASSERT_EQ(SlideBullets(m, 2), source);
  ASSERT_EQ(m->SetSelection(DPresSelection{2, 0x4000, 0, 2, 0x4000, 0}), kOk);
  ASSERT_EQ(m->DuplicateSlide(), kOk);
  EXPECT_EQ(SlideBullets(m, 2), source);
  EXPECT_EQ(SlideBullets(m, 3), source);
  EXPECT_EQ(SlideBullets(m, 9), "1:* 1:1. 1:2.");  // the later slides keep theirs
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_EQ(SlideBullets(m, 8), "1:* 1:1. 1:2.");
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_EQ(SlideBullets(m, 3), source);
  EXPECT_EQ(SlideBullets(m, 9), "1:* 1:1. 1:2.");
  // The program killed now: recovery replays the step on a fresh copy, to the same bytes.
  const std::vector<uint8_t> working = testsupport::WorkingBytes(m);
  int32_t ids[2] = {};
  m->GetSessionIds(ids);
  s.Drop();
  s.platform.resources.answers = {1};
  uint8_t handled = 9;
  ASSERT_EQ(s.Resume(ids, nullptr, &handled), kOk);
  m = s.model;
  EXPECT_TRUE(testsupport::WorkingBytes(m) == working);
  EXPECT_EQ(SlideBullets(m, 3), source);
  ASSERT_EQ(m->Save(), kOk);
  ASSERT_EQ(s.Open(), kOk);  // the saved file read afresh
  EXPECT_EQ(SlideBullets(s.model, 3), source);
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_GT(testsupport::ImpressPages(s.Document()), 4);
  const std::string page3 = testsupport::ImpressPageText(s.Document(), 3);
  const std::string page4 = testsupport::ImpressPageText(s.Document(), 4);
  EXPECT_NE(page3.find("\n1. "), std::string::npos) << page3;
  // The same page but for the slide number in its footer.
  EXPECT_EQ(page4.substr(0, page4.rfind("\n4\n")), page3.substr(0, page3.rfind("\n3\n")));
}

}  // namespace
}  // namespace slides
