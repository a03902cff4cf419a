// The tables and markup of every corpus package's main story against independent readers
// (tests/data/markup_oracle.py): each row's cells, vertical merges and cell edges as
// python-docx gives its cells, spans and grid.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/StoryFixture.h"

namespace word {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// The packages the oracle read, each with its main part's bytes.
template <class Check>
uint32_t ForEachPackage(const std::string& mode, Check check) {
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) return 0;
  auto oracle = testsupport::OracleLines(mode, packages, "markup_oracle.py");
  uint32_t compared = 0;
  for (const auto& package : packages) {
    const Lines& lines = oracle[package.string()];
    if (lines.empty() || lines[0].size() < 2 || lines[0][0] != "m") continue;
    if (lines.size() > 1 && lines[1][0] == "error") continue;  // python-docx refuses it
    std::string document;
    if (!testsupport::ExtractPart(package, lines[0][1], &document)) continue;
    SCOPED_TRACE(package.string());
    testsupport::StoryPart story(document);
    if (story.result != kOk) continue;  // refused by the story reader (its own tests)
    check(&story, Lines(lines.begin() + 1, lines.end()));
    ++compared;
  }
  return compared;
}

std::string Joined(const std::vector<int>& values) {
  std::ostringstream out;
  for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

TEST(CorpusMarkupTest, RowsAgreeWithPythonDocx) {
  uint32_t rows = 0;
  const uint32_t packages = ForEachPackage("tables", [&](testsupport::StoryPart* story, const Lines& lines) {
    std::vector<uint32_t> marks;
    for (const auto& entry : story->Entries()) {
      if ((entry.element.flags & kLvcRowEnd) != 0) marks.push_back(entry.start);
    }
    ASSERT_EQ(marks.size(), lines.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      ASSERT_EQ(lines[i].size(), 4u);
      TapRecord record{};
      ASSERT_EQ(story->part.GetRowProperties(marks[i], &record), kOk) << "row " << i;
      const uint32_t cells = ReadLE16(record.bytes + kTapCellCount);
      EXPECT_EQ(cells, std::min<uint32_t>(std::stoul(lines[i][1]), kMaxCells)) << "row " << i;
      std::vector<int> merges;
      std::vector<int> edges;
      for (uint32_t c = 0; c < cells; ++c) merges.push_back(ReadLE16(record.bytes + kTapCells + kTc80Size * c));
      for (uint32_t c = 0; c <= cells; ++c) {
        edges.push_back(static_cast<int16_t>(ReadLE16(record.bytes + kTapBoundaries + 2 * c)));
      }
      EXPECT_EQ(Joined(merges), lines[i][2]) << "row " << i;
      if (lines[i][3] != "-") {
        EXPECT_EQ(Joined(edges), lines[i][3]) << "row " << i;
      }
      ++rows;
    }
  });
  if (packages == 0) GTEST_SKIP() << "the corpus is absent";
  EXPECT_GT(rows, 500u);
}

}  // namespace
}  // namespace word
