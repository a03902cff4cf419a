// Corpus pages reflowed to the default screen (480 pixels wide) at the three word-wrap zooms:
// every word that poppler's pdftotext finds on the page is in the reflowed text, in much the
// same order, and no line is wider than the screen.  Every page of every corpus PDF that qpdf
// checks cleanly goes through the content generator and the wrapper without a result code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "pdf/reader/tests/OracleTools.h"
#include "pdf/viewer/tests/ReflowTesting.h"

namespace {

using pdftest::CorpusPath;
using pdftest::HaveProgram;
using pdftest::Quote;
using pdftest::RunCommand;
using reflowtest::WrapKey;

struct ReflowCase {
  const char* file;
  uint32_t page;
  const char* what;
  // Smallest share of pdftotext's words that our text has in the same order (the longest
  // common subsequence of the two word lists).
  double min_in_order;
  // Words of pdftotext that the interpreter does not read from the page at all (text inside
  // form XObjects, which the reader refuses); the reflow cannot hold them.
  size_t unread;
};

const ReflowCase kPages[] = {
    {"TAMReview.pdf", 1, "a review in paragraphs, headings and a rule", 0.95, 0},
    {"tracemonkey_a11y.pdf", 1, "a paper set in two columns below a full-width title", 0.9, 0},
    // Its annotations' text ("Hello World") is not page content.
    {"tracemonkey_with_annotations.pdf", 1, "authors' affiliations, each over its mail addresses", 0.9, 2},
    // Raised citation marks in a smaller font split lines into blocks that the generator
    // orders as columns of their own.
    {"pdfjs_wikipedia.pdf", 1, "an encyclopedia page: paragraphs, citation marks", 0.6, 0},
    {"bug886717.pdf", 1, "a table of contents: numbered entries, dotted leaders", 0.95, 0},
    {"issue840.pdf", 1, "a timetable: a grid of short cells", 0.75, 0},
    {"mixedfonts.pdf", 1, "lines in Type 1 and TrueType fonts", 0.9, 0},
    {"standard_fonts.pdf", 1, "lines in the fourteen standard fonts; a header form", 0.9, 11},
};

void PrintTo(const ReflowCase& c, std::ostream* os) { *os << c.file << " page " << c.page; }

// Longest common subsequence of two word lists.
size_t CommonInOrder(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
  std::vector<uint32_t> previous(b.size() + 1, 0), row(b.size() + 1, 0);
  for (const auto& word : a) {
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = word == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
    }
    std::swap(previous, row);
  }
  return previous[b.size()];
}

// A multiset of words, and the words run together.
class WordSet {
 public:
  explicit WordSet(const std::vector<std::u16string>& words) {
    for (const auto& word : words) {
      ++counts_[word];
      joined_ += word;
    }
  }
  // Takes one of the word, or finds it run together with its neighbours.
  bool Take(const std::u16string& word) {
    auto it = counts_.find(word);
    if (it != counts_.end() && it->second > 0) {
      --it->second;
      return true;
    }
    return joined_.find(word) != std::u16string::npos;
  }

 private:
  std::map<std::u16string, int> counts_;
  std::u16string joined_;
};

// The page's source items, as read from its content.
std::u16string SourceText(pdf::DPageLayoutInfo* layout) {
  std::u16string text;
  for (uint32_t i = 0; i < layout->GetSourceItemCount(); ++i) {
    pdf::DPDFDisplayItem item{};
    if (layout->GetSourceItem(i, &item) != 0 || item.kind != pdf::kItemText) continue;
    text.append(item.text.characters, item.text.count);
    text += u' ';
  }
  return text;
}

class ReflowCorpusPages : public ::testing::TestWithParam<ReflowCase> {};

TEST_P(ReflowCorpusPages, HoldEveryWordOfPdftotextInOrderWithinTheScreen) {
  const ReflowCase& c = GetParam();
  std::filesystem::path file = CorpusPath() / c.file;
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  std::string p = std::to_string(c.page);
  auto listed = RunCommand("pdftotext -f " + p + " -l " + p + " " + Quote(file) + " - 2>/dev/null");
  ASSERT_EQ(listed.status, 0);
  std::vector<std::u16string> expected = reflowtest::Words(reflowtest::FromUtf8(listed.output));
  ASSERT_FALSE(expected.empty());

  viewertest::EngineEnvironment env;
  viewertest::EngineFixture fixture(&env, file);
  ASSERT_EQ(fixture.init_result, 0u);
  reflowtest::WrapStep step(&fixture);
  const char* dump = std::getenv("QRN_REFLOW_DUMP");
  for (uint32_t zoom : reflowtest::kZooms) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    pdf::PDFViewKey key = WrapKey(c.page, zoom);
    pdf::DPageLayoutInfo* layout = nullptr;
    ASSERT_EQ(fixture.interpreter.LayoutPage(&key, &layout), 0u);
    ASSERT_EQ(step.failures, 0u);
    reflowtest::Reflowed reflowed;
    ASSERT_EQ(reflowtest::ReadReflowed(layout, &reflowed), 0u);
    EXPECT_LE(reflowed.widest, int64_t{reflowtest::kScreenWidth});
    EXPECT_EQ(reflowed.bounds.width, int32_t{reflowtest::kScreenWidth});

    const std::u16string& text = reflowed.text;
    std::vector<std::u16string> ours = reflowtest::Words(text);
    // Every word: as a word of ours, or inside our text where we joined two of its words;
    // words that the page's source items lack as well were never read.
    WordSet reflowed_words(ours), source_words(reflowtest::Words(SourceText(layout)));
    std::vector<std::string> missing;
    size_t unread = 0;
    std::string listed_unread;
    for (const auto& word : expected) {
      bool source_has = source_words.Take(word);
      if (!reflowed_words.Take(word)) {
        if (source_has) {
          missing.push_back(reflowtest::ToUtf8(word));
        } else {
          ++unread;
          if (unread <= 20) listed_unread += reflowtest::ToUtf8(word) + " ";
        }
      }
    }
    EXPECT_EQ(unread, c.unread) << "words pdftotext finds that the page read lacks: " << listed_unread;
    std::string listed_missing;
    for (size_t i = 0; i < missing.size() && i < 20; ++i) listed_missing += missing[i] + " ";
    EXPECT_TRUE(missing.empty()) << missing.size() << " of " << expected.size()
                                 << " words missing: " << listed_missing;
    double in_order = double(CommonInOrder(expected, ours)) / double(expected.size());
    std::printf("%s page %u zoom %u: %zu words, %zu unread, %zu missing, %.3f in order, "
                "widest %lld\n",
                c.file, c.page, zoom, expected.size(), unread, missing.size(), in_order,
                static_cast<long long>(reflowed.widest));
    EXPECT_GE(in_order, c.min_in_order) << c.what;

    if (dump != nullptr) {
      viewertest::RenderedPage picture;
      ASSERT_EQ(reflowtest::DrawReflowed(&env, &fixture, key, 6400, &picture), 0u);
      std::string name = std::string(dump) + "/" + c.file + "-" + p + "-" + std::to_string(zoom);
      EXPECT_TRUE(canvastest::WritePngFile(name + ".png", picture.width, picture.height,
                                           picture.rgb));
      std::FILE* out = std::fopen((name + ".txt").c_str(), "w");
      if (out != nullptr) {
        std::string utf8 = reflowtest::ToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), out);
        std::fclose(out);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ReflowCorpusPages, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<ReflowCase>& info) {
                           std::string name = info.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name + "_" + std::to_string(info.param.page);
                         });

// The reflowed page at the default zoom as the pane draws it on the default screen.
TEST(ReflowSnapshot, AReflowedPageDrawnAtTheDefaultScreenHasTextInEveryScreenful) {
  std::filesystem::path file = CorpusPath() / "tracemonkey_a11y.pdf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus at " << CorpusPath();
  viewertest::EngineEnvironment env;
  viewertest::EngineFixture fixture(&env, file);
  ASSERT_EQ(fixture.init_result, 0u);
  reflowtest::WrapStep step(&fixture);
  viewertest::RenderedPage picture;
  ASSERT_EQ(reflowtest::DrawReflowed(&env, &fixture, WrapKey(1, 100), 640 * 3, &picture), 0u);
  ASSERT_EQ(picture.height, 640 * 3);
  for (int32_t screen = 0; screen < 3; ++screen) {
    size_t dark = 0;
    for (int32_t y = screen * 640; y < (screen + 1) * 640; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        if (picture.rgb[(size_t(y) * picture.width + x) * 3] < 100) ++dark;
      }
    }
    EXPECT_GT(dark, 2000u) << "screen " << screen;
  }
}

constexpr int kShards = 32;

class ReflowCorpusShards : public ::testing::TestWithParam<int> {};

TEST_P(ReflowCorpusShards, EveryPageOfCleanFilesGoesThroughTheGeneratorAndWrapper) {
  if (!std::filesystem::exists(CorpusPath())) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  viewertest::EngineEnvironment env;
  uint32_t pages = 0, wrapped = 0;
  for (const auto& path : pdftest::CorpusShardFiles(GetParam(), kShards)) {
    if (path.extension() != ".pdf") continue;
    std::string name = path.filename().string();
    SCOPED_TRACE(name);
    if (RunCommand("qpdf --check " + Quote(path) + " >/dev/null 2>&1").status != 0) continue;
    viewertest::EngineFixture fixture(&env, path);
    uint32_t count = 0;
    if (fixture.document->OpenResult() != 0 || fixture.init_result != 0 ||
        fixture.document->opened->document->GetPageCount(&count) != 0) {
      continue;  // opening is the reader's concern
    }
    reflowtest::WrapStep step(&fixture);
    for (uint32_t page = 1; page <= count; ++page) {
      pdf::PDFViewKey key = WrapKey(page, 100);
      pdf::DPageLayoutInfo* layout = nullptr;
      fixture.interpreter.LayoutPage(&key, &layout);
      // Reading the page is the reader's and the interpreter's concern; what reached the
      // word-wrap step must come out of it.
      EXPECT_EQ(step.last, 0u) << "page " << page << ": 0x" << std::hex << step.last;
      step.last = 0;
      ++pages;
      reflowtest::Reflowed reflowed;
      if (layout != nullptr && ReadReflowed(layout, &reflowed) == 0) {
        EXPECT_LE(reflowed.widest, int64_t{reflowtest::kScreenWidth}) << "page " << page;
      }
    }
    wrapped += step.runs;
  }
  std::printf("%u of %u pages of clean files wrapped\n", wrapped, pages);
  // Pages that the reader cannot read never reach the step; most do.
  EXPECT_GE(wrapped * 10, pages * 9);
}

INSTANTIATE_TEST_SUITE_P(Shards, ReflowCorpusShards, ::testing::Range(0, kShards));

}  // namespace
