// The main story of every corpus package against python-docx: each body paragraph (table cells
// and content controls included, in reading order) read by the story reader gives the words
// python-docx's paragraph text gives.  python-docx's text holds only the paragraph's direct
// runs, so paragraphs with run text in links, simple fields or wrappers are counted but not
// compared; field codes, which python-docx leaves out, are dropped from ours, and a character
// beyond the Basic Multilingual Plane, which the story holds as one "_", is one "_" in theirs.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/StoryFixture.h"
#include "word/model/DStoryMap.h"

namespace word {
namespace {

using testsupport::Comparable;
using testsupport::OutsideThePlaneAsUnderscore;
using testsupport::Words;


std::vector<std::string> ParagraphTexts(testsupport::StoryPart* story) {
  std::vector<std::string> texts;
  const std::u16string all = story->Text();
  std::vector<int> fields;
  for (const auto& entry : story->Entries()) {
    if ((entry.element.flags & kLvcRowEnd) != 0) continue;
    texts.push_back(Comparable(all, entry.start, entry.end, &fields));
  }
  return texts;
}

TEST(CorpusStoryTest, MainStoryAgreesWithPythonDocx) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto oracle = testsupport::OracleLines("text", packages);
  ASSERT_FALSE(oracle.empty()) << "python-docx (tools/setup installs python3-docx) gave nothing";
  uint32_t packages_compared = 0;
  uint32_t paragraphs_compared = 0;
  uint32_t paragraphs_counted = 0;
  for (const auto& package : packages) {
    const auto& lines = oracle[package.string()];
    if (lines.empty() || lines[0].size() < 2 || lines[0][0] != "m") continue;  // python-docx refuses it
    SCOPED_TRACE(package.string());
    std::string document;
    if (!testsupport::ExtractPart(package, lines[0][1], &document)) continue;
    testsupport::StoryPart story(document);
    ASSERT_EQ(story.result, kOk);
    const std::vector<std::string> ours = ParagraphTexts(&story);
    ++packages_compared;
    for (const std::string& disagreement :
         testsupport::DisagreeingParagraphs(ours, lines, &paragraphs_counted, &paragraphs_compared)) {
      ADD_FAILURE() << disagreement;
    }
  }
  EXPECT_GT(packages_compared, 50u);
  EXPECT_GT(paragraphs_compared, paragraphs_counted * 9 / 10);
}

TEST(CorpusStoryTest, NotesAndCommentsAgreeWithTheirParts) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  auto oracle = testsupport::OracleLines("notes", packages);
  auto mains = testsupport::OracleLines("text", packages);
  std::set<std::string> named = {"footnotes.docx", "endnotes.docx", "testComment.docx", "form_footnotes.docx"};
  uint32_t stories_compared = 0;
  for (const auto& package : packages) {
    const auto& lines = oracle[package.string()];
    const auto& main_lines = mains[package.string()];
    if (lines.empty() || main_lines.empty() || main_lines[0][0] != "m") continue;
    SCOPED_TRACE(package.string());
    std::string document;
    if (!testsupport::ExtractPart(package, main_lines[0][1], &document)) continue;
    testsupport::StoryPart story(document, nullptr);
    ASSERT_EQ(story.result, kOk);
    for (const auto& line : lines) {
      if (line.size() < 4 || line[0] != "s") continue;
      const uint32_t number = static_cast<uint32_t>(std::stoul(line[1]));
      std::string bytes;
      if (!testsupport::ExtractPart(package, line[2], &bytes)) continue;
      testsupport::StoryPart::Notes notes(&story, bytes, number);
      ASSERT_EQ(notes.result, kOk) << line[2];
      DStoryMap* map = story.targets.story_map;
      map->SetStory(number, nullptr);
      std::u16string text(map->GetStoryLength(), u'\0');
      ASSERT_EQ(notes.part.GetText(0, map->GetStoryLength(), text.data()), kOk);
      std::vector<int> fields;
      EXPECT_EQ(Words(Comparable(text, 0, map->GetStoryLength(), &fields)), Words(OutsideThePlaneAsUnderscore(line[3])))
          << line[2];
      map->SetStory(0, nullptr);
      ++stories_compared;
      named.erase(package.filename().string());
    }
  }
  EXPECT_TRUE(named.empty()) << "not compared: " << *named.begin();
  EXPECT_GT(stories_compared, 20u);
}

// Every package's main part, whole and cut short (the damaged and fuzzed packages among them),
// gives a result code; a cut part never reads as whole.
TEST(CorpusStoryTest, EveryMainPartWholeOrCutShortGivesAResult) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) GTEST_SKIP() << "the corpus is absent";
  uint32_t read = 0;
  for (const auto& package : packages) {
    std::string document;
    if (!testsupport::ExtractPart(package, "word/document.xml", &document) || document.empty()) continue;
    SCOPED_TRACE(package.string());
    testsupport::StoryPart whole(document, nullptr);
    if (whole.result == kOk) ++read;
    // The first body's end tag ends the story (a part may hold more than one body).
    const size_t body_end = document.find("</w:body>");
    if (body_end == std::string::npos) continue;
    for (size_t cut : {body_end / 3, body_end / 2, body_end}) {
      if (cut == 0) continue;
      testsupport::StoryPart truncated(document.substr(0, cut), nullptr);
      EXPECT_TRUE(truncated.result != kOk || truncated.reached_end == 0) << cut;
    }
  }
  EXPECT_GT(read, 80u);
}

}  // namespace
}  // namespace word
