// The tables and markup of every corpus package's main story against independent readers
// (tests/data/markup_oracle.py): each row's cells, vertical merges and cell edges as
// python-docx gives its cells, spans and grid; links, fields, bookmarks and comment ranges as
// Python's XML reader finds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DParaFormat.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/docx/tests/StoryFixture.h"

namespace word {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// The packages the oracle read, each with its main part's bytes.
template <class Check>
uint32_t ForEachPackage(const std::string& mode, Check check) {
  // Runs the oracle once for all packages, then calls check for each one that both readers accept,
  // and returns how many that were. An ASSERT that fails inside check leaves just that call, so
  // the package still counts and the remaining ones are still tested.
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (packages.empty()) return 0;
  auto oracle = testsupport::OracleLines(mode, packages, "markup_oracle.py");
  uint32_t compared = 0;
  for (const auto& package : packages) {
    const Lines& lines = oracle[package.string()];
    // The first line must be "m" followed by the main part's name. A package without such a line
    // is passed over.
    if (lines.empty() || lines[0].size() < 2 || lines[0][0] != "m") continue;
    if (lines.size() > 1 && lines[1][0] == "error") continue;  // python-docx refuses it
    std::string document;
    if (!testsupport::ExtractPart(package, lines[0][1], &document)) continue;
    SCOPED_TRACE(package.string());
    // The main part's relationships give the links' targets.
    const std::string& main = lines[0][1];
    // "word/document.xml" gives "word/_rels/document.xml.rels"; a main part with no folder, such
    // as "document.xml", gives "_rels/document.xml.rels".
    const size_t slash = main.rfind('/');
    const std::string rels_name = (slash == std::string::npos ? std::string() : main.substr(0, slash + 1)) + "_rels/" +
                                  main.substr(slash == std::string::npos ? 0 : slash + 1) + ".rels";
    std::string relationships;
    // The result is not checked because a main part need not have relationships; the string is
    // then empty.
    testsupport::ExtractPart(package, rels_name, &relationships);
    testsupport::StoryPart story(document, "w:body", 0, "", relationships);
    if (story.result != kOk) continue;  // refused by the story reader (its own tests)
    // The "m" line is dropped, so index 0 in the check is the oracle's first record.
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

// Pairs the story's row-end marks with the oracle's rows by position, then compares each row's
// cell count, merge values and edges, the last two as comma-separated text.
TEST(CorpusMarkupTest, RowsAgreeWithPythonDocx) {
  uint32_t rows = 0;
  const uint32_t packages = ForEachPackage("tables", [&](testsupport::StoryPart* story, const Lines& lines) {
    std::vector<uint32_t> marks;
    for (const auto& entry : story->Entries()) {
      if ((entry.element.flags & kLvcRowEnd) != 0) marks.push_back(entry.start);
    }
    // Rows are matched by index alone, so unequal counts would make the comparisons below
    // meaningless.
    ASSERT_EQ(marks.size(), lines.size());
    for (size_t i = 0; i < marks.size(); ++i) {
      ASSERT_EQ(lines[i].size(), 4u);
      TapRecord record{};
      ASSERT_EQ(story->part.GetRowProperties(marks[i], &record), kOk) << "row " << i;
      const uint32_t cells = ReadLE16(record.bytes + kTapCellCount);
      // The row record has room for kMaxCells cells, so the oracle's count is capped to the same
      // limit.
      EXPECT_EQ(cells, std::min<uint32_t>(std::stoul(lines[i][1]), kMaxCells)) << "row " << i;
      std::vector<int> merges;
      std::vector<int> edges;
      // Each cell has a record of kTc80Size bytes, whose first 16 bits are compared with the
      // oracle's merge value.
      for (uint32_t c = 0; c < cells; ++c) merges.push_back(ReadLE16(record.bytes + kTapCells + kTc80Size * c));
      // A row of n cells has n + 1 edges, hence the <=: 3 cells read 4 values, at byte offsets 0,
      // 2, 4 and 6. They are signed, because an edge may lie left of the origin.
      for (uint32_t c = 0; c <= cells; ++c) {
        edges.push_back(static_cast<int16_t>(ReadLE16(record.bytes + kTapBoundaries + 2 * c)));
      }
      EXPECT_EQ(Joined(merges), lines[i][2]) << "row " << i;
      // The oracle writes "-" when it has no edges to offer for the row.
      if (lines[i][3] != "-") {
        EXPECT_EQ(Joined(edges), lines[i][3]) << "row " << i;
      }
      ++rows;
    }
  });
  if (packages == 0) GTEST_SKIP() << "the corpus is absent";
  // Guards against a run that passes because almost every package was skipped.
  EXPECT_GT(rows, 500u);
}

auto* const Utf8 = &testsupport::Utf8Of;

// Walks the oracle's lines once with separate counters for fields, bookmarks and comments. Each
// ASSERT_LT catches an item the story lacks, and the equalities after the loop catch items the
// story has in excess.
TEST(CorpusMarkupTest, LinksFieldsBookmarksAndCommentRangesAgreeWithPythonsXml) {
  uint32_t links = 0;
  uint32_t bookmarks = 0;
  const uint32_t packages = ForEachPackage("marks", [&](testsupport::StoryPart* story, const Lines& lines) {
    const std::u16string text = story->Text();
    std::vector<uint32_t> begins;
    for (uint32_t p = 0; p < text.size(); ++p) {
      // Character 19 opens a field in the story text. Hyperlink elements and fields both produce
      // one, so a single counter pairs the two line types with these positions.
      if (text[p] == 19) begins.push_back(p);
    }
    size_t field = 0;
    uint32_t bookmark = 0;
    uint32_t comments = 0;
    for (const auto& line : lines) {
      if (line[0] == "hyperlink" || line[0] == "field") {
        ASSERT_LT(field, begins.size());
        uint32_t kind = 99;
        VString target;
        ASSERT_EQ(story->part.GetLinkAt(begins[field], &kind, &target), kOk) << "field " << field;
        if (line[0] == "hyperlink") {
          EXPECT_EQ(kind, std::stoul(line[1])) << "field " << field;
          if (kind != kLinkNone) {
            EXPECT_EQ(Utf8(target), line[2]) << "field " << field;
          }
        } else {
          const uint32_t expected = line[1] == "PAGEREF" ? kLinkReferenceBookmark
                                    : line[1] == "TOC"   ? kLinkTableOfContents
                                    : line[1] == "HYPERLINK" ? kLinkAddress
                                                             : kLinkNone;
          // The oracle gives just the instruction's name, and HYPERLINK covers addresses and
          // bookmarks alike, so both kinds count as kLinkAddress here.
          EXPECT_EQ(kind == kLinkHyperlinkBookmark ? kLinkAddress : kind, expected) << "field " << field;
        }
        ++field;
        ++links;
      } else if (line[0] == "bookmark") {
        ASSERT_LT(bookmark, story->bookmarks.GetCount());
        VString name;
        ASSERT_EQ(story->bookmarks.GetName(bookmark, &name), kOk);
        EXPECT_EQ(Utf8(name), line[1]) << "bookmark " << bookmark;
        uint32_t first = 0;
        uint32_t last = 0;
        // The oracle's "1" means the bookmark has a range, so GetRange must succeed for it and
        // fail for the others.
        EXPECT_EQ(story->bookmarks.GetRange(bookmark, &first, &last) == kOk, line[2] == "1") << "bookmark " << bookmark;
        ++bookmark;
        ++bookmarks;
      } else if (line[0] == "comment") {
        ++comments;
      }
    }
    EXPECT_EQ(field, begins.size());
    EXPECT_EQ(bookmark, story->bookmarks.GetCount());
    // Comment ranges are compared by number alone.
    EXPECT_EQ(comments, story->comments.GetFirstPlex()->GetCount());
  });
  if (packages == 0) GTEST_SKIP() << "the corpus is absent";
  EXPECT_GT(links, 100u);
  EXPECT_GT(bookmarks, 100u);
}

// Applies the same edits to the story and to a plain string, then checks the story's text, the
// written XML read afresh, and that one Undo restores the original bytes. The edits stand between
// session_begin and session_end so that they form a single undo step.
TEST(CorpusMarkupTest, EditsOfEveryMainStoryKeepTheXmlAndTheTablesInStep) {
  uint32_t edited = 0;
  const uint32_t packages = ForEachPackage("tables", [&](testsupport::StoryPart* story, const Lines&) {
    std::u16string text = story->Text();
    // A body paragraph of plain characters, in the story's first screens.
    uint32_t start = kNone;
    for (const auto& entry : story->Entries()) {
      if (entry.start > 3000) break;
      // Takes paragraphs outside tables with at least 8 characters and their mark, so that the
      // edits at start + 1 to start + 6 stay inside the paragraph.
      if (entry.element.level != 0 || (entry.element.flags & kLvcRowEnd) != 0 || entry.end - entry.start < 9) continue;
      bool plain = true;
      // The paragraph mark is left out of the test. Control characters, which include field marks,
      // and units from the surrogates upward rule a paragraph out.
      for (uint32_t p = entry.start; p + 1 < entry.end && plain; ++p) plain = text[p] >= 32 && text[p] < 0xD800;
      if (plain) {
        start = entry.start;
        break;
      }
    }
    if (start == kNone) return;
    const std::string original = story->store.Bytes();
    DCharFormat bold;
    bold.bold_ = 1;
    bold.SetSpecified(kCharBold, true);
    DParaFormat centred;
    centred.alignment_ = 1;
    centred.SetSpecified(kParaAlignment, true);
    const std::u16string typed = u"ab c";
    ASSERT_EQ(story->session_begin(), kOk);
    ASSERT_EQ(story->part.InsertText(start + 2, typed.data(), 4), kOk);
    text.insert(start + 2, typed);
    // Covers one original character and three typed ones, so the formatting crosses the seam
    // between old and new text.
    ASSERT_EQ(story->part.ApplyCharFormat(start + 1, start + 5, bold), kOk);
    const char16_t mark = 13;
    ASSERT_EQ(story->part.InsertText(start + 4, &mark, 1), kOk);
    text.insert(start + 4, 1, u'\r');
    // With "abcdefgh" the text is now "abab", a mark, " ccdefgh". Deleting positions 3 to 5
    // removes 'b', the mark and the space, which joins the two paragraphs again as "abaccdefgh".
    ASSERT_EQ(story->part.DeleteRange(start + 3, start + 6), kOk);
    text.erase(start + 3, 3);
    ASSERT_EQ(story->part.ApplyParaFormat(start, start + 1, centred), kOk);
    ASSERT_EQ(story->session_end(), kOk);
    EXPECT_EQ(story->Text(), text);
    const std::string written = story->store.Bytes();
    EXPECT_TRUE(testsupport::ParsesAsXml(written));
    testsupport::StoryPart reread(written);
    ASSERT_EQ(reread.result, kOk);
    EXPECT_EQ(reread.Text(), text);
    ASSERT_EQ(story->store.session->Undo(), kOk);
    EXPECT_EQ(story->store.Bytes(), original);
    ++edited;
  });
  if (packages == 0) GTEST_SKIP() << "the corpus is absent";
  EXPECT_GT(edited, 40u);
}

}  // namespace
}  // namespace word
