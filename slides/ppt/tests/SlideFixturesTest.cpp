// Corpus slides drawn beside copies whose records ppt_edit.py (python3-olefile) changed the way
// other writers write them: the copy must draw what the original draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresFormats.h"

#include "common/tests/TestFiles.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tools/SlideImage.h"

namespace slides {
namespace {

class SlideFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
      GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
    }
    if (!testsupport::HaveOlefile()) GTEST_SKIP() << "python3-olefile is not installed";
  }

  // A copy of a corpus presentation with ppt_edit.py's edits.
  std::filesystem::path Edited(const char* file, const std::string& edits) {
    const std::filesystem::path out = folder_.path() / (std::to_string(++made_) + ".ppt");
    int status = 0;
    testsupport::RunCommand("/usr/bin/python3 " + std::string(QRN_SOURCE_DIR) +
                                "/slides/ppt/tests/data/ppt_edit.py '" +
                                (testsupport::SlideshowCorpus() / file).string() + "' '" +
                                out.string() + "' " + edits + " 2>&1",
                            &status);
    EXPECT_EQ(status, 0) << file << " " << edits;
    return out;
  }

  static slideimage::SlideImage Draw(const std::filesystem::path& file, uint32_t slide,
                                     int32_t width = 480) {
    slideimage::SlideImage image;
    EXPECT_EQ(slideimage::RenderSlide(file, slide, width, &image), kOk) << file << " " << slide;
    return image;
  }

  // Pixels that are not white, in thousandths of the slide.
  static size_t Ink(const slideimage::SlideImage& image) {
    size_t ink = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
      ink += image.rgb[i] < 200 || image.rgb[i + 1] < 200 || image.rgb[i + 2] < 200;
    }
    return image.rgb.empty() ? 0 : ink * 1000 / (image.rgb.size() / 3);
  }

  testfiles::TempFolder folder_{"ppt-fixtures"};
  int made_ = 0;
};

// Group rectangles and child anchors are 32-bit: the same groups in units a hundred times
// smaller (child anchors up to 518,400) draw the same slide.
TEST_F(SlideFixtures, GroupsInLargeUnitsDrawAsInSmallOnes) {
  const std::filesystem::path scaled = Edited("42485.ppt", "scale-groups=100");
  const slideimage::SlideImage original = Draw(testsupport::SlideshowCorpus() / "42485.ppt", 0);
  const slideimage::SlideImage large = Draw(scaled, 0);
  EXPECT_GT(Ink(original), 20u);  // the groups' children: text boxes and their fills
  EXPECT_EQ(large.width, original.width);
  EXPECT_TRUE(large.rgb == original.rgb) << "ink " << Ink(large) << " beside " << Ink(original);
}

// Body text in placeholders of other kinds: a content placeholder (19) and a body written as an
// ellipse draw the text a body placeholder draws; SampleShow.ppt's second slide keeps its
// bullets in a content placeholder's own text box.
TEST_F(SlideFixtures, TextOfContentPlaceholdersIsDrawn) {
  const char* file = "23884_defense_FINAL_OOimport_edit.ppt";
  const slideimage::SlideImage original = Draw(testsupport::SlideshowCorpus() / file, 6);
  EXPECT_GT(Ink(original), 10u);
  for (const char* edit : {"placeholder=14:19", "placeholder-shape=14:3"}) {
    const slideimage::SlideImage content = Draw(Edited(file, edit), 6);
    EXPECT_TRUE(content.rgb == original.rgb)
        << edit << ": ink " << Ink(content) << " beside " << Ink(original);
  }
  // The body's text lies below the title, in the lower two thirds of the slide.
  const slideimage::SlideImage sample = Draw(testsupport::SlideshowCorpus() / "SampleShow.ppt", 1);
  slideimage::SlideImage lower = sample;
  lower.rgb.erase(lower.rgb.begin(), lower.rgb.begin() + lower.rgb.size() / 3);
  EXPECT_GT(Ink(lower), 15u);
}

// The master's text styles, level by level, are what python reads of the file: the fields of
// every level, the first of a derived type's atom (centre body, half and quarter body) too,
// whose margins and indents come before its default tab; and what a level leaves unset is the
// level above it.
TEST_F(SlideFixtures, MasterStylesAreTheFilesLevelByLevel) {
  size_t files = 0, compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::SlideshowCorpus())) {
    if (entry.path().extension() != ".ppt") continue;
    const std::string table = testsupport::RunCommand(
        "/usr/bin/python3 " + std::string(QRN_SOURCE_DIR) +
        "/slides/ppt/tests/data/ppt_walk.py master-styles '" + entry.path().string() +
        "' 2>/dev/null");
    if (table.empty()) continue;  // no single main master, or not a presentation python reads
    testsupport::PptSession session("ppt-styles");
    session.UseCopyOf(entry.path());
    if (session.Open() != kOk) continue;  // refused: the corpus tests say why
    ++files;
    std::istringstream lines(table);
    std::string line;
    // Per type, the line spacing and size the levels so far gave (-1: none yet).
    std::map<int64_t, std::pair<int64_t, int64_t>> above;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      int64_t type, level, align, spacing, before, after, bullet, size, font, colour;
      fields >> type >> level >> align >> spacing >> before >> after >> bullet >> size >> font >>
          colour;
      // Type 4 ("other") is the document's own style, which the master's does not replace.
      if (type > 8 || type == 4) continue;
      DPresParaFormat para{};
      DPresRunFormat run{};
      ASSERT_EQ(session.model->GetMasterParagraphStyle(uint32_t(type), uint32_t(level), &para),
                kOk);
      ASSERT_EQ(session.model->GetMasterRunStyle(uint32_t(type), uint32_t(level), &run), kOk);
      const std::string where = entry.path().filename().string() + " type " +
                                std::to_string(type) + " level " + std::to_string(level);
      auto same = [&](const char* what, int64_t want, bool has, int64_t got) {
        if (want < 0) return;
        ++compared;
        EXPECT_TRUE(has) << where << ": " << what << " not set";
        EXPECT_EQ(got, want) << where << ": " << what;
      };
      same("alignment", align, para.flags & kParaAlignment, para.alignment);
      same("line spacing", spacing, para.flags & kParaLineSpacing, para.line_spacing);
      same("space before", before, para.flags & kParaSpaceBefore, para.space_before);
      same("space after", after, para.flags & kParaSpaceAfter, para.space_after);
      same("bullet", bullet, para.flags & kParaBulletChar, para.bullet_char);
      same("size", size, run.flags & kRunSize, run.size);
      same("font", font, run.flags & kRunFont, run.font);
      same("colour", colour, run.flags & kRunColour, run.colour);
      // A level that leaves them unset has the line spacing and size of the level above.
      if (type <= 3) {
        auto& [spacing_above, size_above] = above[type];
        if (level == 0) spacing_above = size_above = -1;
        if (spacing < 0 && spacing_above >= 0) {
          same("line spacing of the level above", spacing_above, para.flags & kParaLineSpacing,
               para.line_spacing);
        }
        if (size < 0 && size_above >= 0) {
          same("size of the level above", size_above, run.flags & kRunSize, run.size);
        }
        if (spacing >= 0) spacing_above = spacing;
        if (size >= 0) size_above = size;
      }
    }
  }
  EXPECT_GT(files, 40u);
  EXPECT_GT(compared, 1000u);
}

// Walking a block's paragraph and character runs from 0 until a run is refused ends past the
// last run with lndmErrInvalidTextLength, for blocks with style runs and for blocks without
// (one run each, the whole text); the runs cover the text.
TEST_F(SlideFixtures, RunWalksEndPastTheLastRun) {
  size_t without_style = 0, blocks = 0;
  for (const char* file : {"37625.ppt", "41246-1.ppt", "bullets.ppt", "SampleShow.ppt"}) {
    testsupport::PptSession session("ppt-runs");
    session.UseCopyOf(testsupport::SlideshowCorpus() / file);
    ASSERT_EQ(session.Open(), kOk) << file;
    int16_t slides = 0;
    ASSERT_EQ(session.model->GetSlideCount(&slides), kOk);
    for (int16_t index = 0; index < slides; ++index) {
      int32_t id = 0;
      ISlide* slide = nullptr;
      ASSERT_EQ(session.model->GetSlideIdAt(index, &id), kOk);
      ASSERT_EQ(session.model->GetSlide(id, &slide), kOk);
      int32_t count = 0;
      ASSERT_EQ(slide->GetTextBlockCount(&count), kOk);
      for (int32_t block = 0; block < count; ++block) {
        char16_t* text = nullptr;
        uint32_t characters = 0;
        ASSERT_EQ(slide->GetText(uint32_t(block), &text, &characters), kOk);
        delete[] text;
        if (characters == 0) continue;
        ++blocks;
        const std::string where = std::string(file) + " slide " + std::to_string(index) +
                                  " block " + std::to_string(block);
        uint32_t paragraphs = 0, covered = 0, length = 0;
        uint16_t level = 0;
        DPresParaFormat para{};
        QRESULT rc = kOk;
        for (; paragraphs <= characters + 1; ++paragraphs) {
          rc = slide->GetParagraphFormat(uint32_t(block), -1, paragraphs, &length, &level, &para);
          if (rc != kOk) break;
          covered += length;
        }
        EXPECT_EQ(rc, lndmErrInvalidTextLength) << where << " after " << paragraphs << " runs";
        EXPECT_GE(covered, characters) << where;
        if (paragraphs == 1 && covered == characters) ++without_style;
        uint32_t runs = 0;
        covered = 0;
        DPresRunFormat run{};
        for (; runs <= characters + 1; ++runs) {
          rc = slide->GetRunFormat(uint32_t(block), -1, runs, &length, &run);
          if (rc != kOk) break;
          covered += length;
        }
        EXPECT_EQ(rc, lndmErrInvalidTextLength) << where << " after " << runs << " runs";
        EXPECT_GE(covered, characters) << where;
      }
      slide->Release();
    }
  }
  EXPECT_GT(blocks, 50u);
  EXPECT_GT(without_style, 5u);  // blocks whose one run is the whole text
}

// A shaded band at 90 degrees (fillAngle 0x005A0000) is drawn: the band under
// bug58718_008495.ppt's title, drawn at -90 degrees there, has as much ink turned the other
// way.
TEST_F(SlideFixtures, ShadedFillsAtNinetyDegreesAreDrawn) {
  const char* file = "bug58718_008495.ppt";
  const slideimage::SlideImage original = Draw(testsupport::SlideshowCorpus() / file, 0);
  const slideimage::SlideImage turned = Draw(Edited(file, "fill-angle=0x005A0000"), 0);
  EXPECT_GT(Ink(original), 40u);
  EXPECT_LE(Ink(turned) + 2, Ink(original) + 4);
  EXPECT_GE(Ink(turned) + 2, Ink(original));
  EXPECT_FALSE(turned.rgb == original.rgb);  // the colours run the other way
}

// A Symbol character this machine lacks the font of (49541_symbol_map.ppt's U+F0B3 in a run
// whose symbol font is Symbol) is drawn as the character it shows, not as the box of a code
// that shows nothing (U+F080 in its place).
TEST_F(SlideFixtures, SymbolCharactersAreDrawnAsTheirUnicodeCharacters) {
  const char* file = "49541_symbol_map.ppt";
  const slideimage::SlideImage original = Draw(testsupport::SlideshowCorpus() / file, 0);
  const slideimage::SlideImage boxed = Draw(Edited(file, "char=F0B3:F080"), 0);
  ASSERT_FALSE(original.blocks.empty());
  EXPECT_NE(original.blocks[0].find(u'\uF0B3'), std::u16string::npos);
  EXPECT_NE(boxed.blocks[0].find(u'\uF080'), std::u16string::npos);
  ASSERT_EQ(boxed.rgb.size(), original.rgb.size());
  size_t differing = 0;
  for (size_t i = 0; i < original.rgb.size(); ++i) differing += boxed.rgb[i] != original.rgb[i];
  EXPECT_GT(differing, 20u);
}

// A new slide takes its title and body shapes from the first master; a master without them
// (its title text boxes, or all its title and body text boxes, made "other" text) gets no
// slide whose typed text would be invisible: the insertion is refused before anything is
// journalled.
TEST_F(SlideFixtures, NewSlideNeedsTheMastersTitleAndBody) {
  for (const char* edit : {"master-text-type=0:4", "master-text-type=0:4 master-text-type=1:4"}) {
    testsupport::PptSession session("ppt-new-slide");
    session.UseWritableCopyOf(Edited("bug58516.ppt", edit));
    ASSERT_EQ(session.Open(), kOk) << edit;
    DPowerPointFile* m = session.model;
    int16_t before = 0, after = 0;
    ASSERT_EQ(m->GetSlideCount(&before), kOk);
    const std::vector<uint8_t> bytes = testsupport::WorkingBytes(m);
    EXPECT_EQ(m->InsertNewSlide(), lndmErrTextBlockNotFound) << edit;
    ASSERT_EQ(m->GetSlideCount(&after), kOk);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(testsupport::WorkingBytes(m) == bytes) << edit;
    uint32_t state = 0;
    ASSERT_EQ(m->GetCommandState(kCommandUndo, &state), kOk);
    EXPECT_EQ(state, 0u) << edit;
  }
  // The master as it is gives the new slide.
  testsupport::PptSession session("ppt-new-slide");
  session.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug58516.ppt");
  ASSERT_EQ(session.Open(), kOk);
  EXPECT_EQ(session.model->InsertNewSlide(), kOk);
}

}  // namespace
}  // namespace slides
