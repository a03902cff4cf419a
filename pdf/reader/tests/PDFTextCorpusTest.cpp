// Page text decoded through fonts, encodings and CMaps against pdftotext: on a table of corpus
// pages covering standard and custom (/Differences) simple encodings, Type 0 fonts with
// embedded CMaps and ToUnicode, the words this reader finds are mostly pdftotext's words, and
// pdftotext's words are mostly found.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "pdf/reader/tests/CMapFolderFactory.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::ContentFixture;
using pdftest::CorpusPath;
using pdftest::Quote;
using pdftest::RunCommand;

// Share of this reader's distinct words that pdftotext also finds on the page (precision), and of
// pdftotext's that this reader finds (recall).
constexpr double kThreshold = 0.8;

// Words: runs of letters and digits (any non-ASCII byte of UTF-8 counts as a letter), of at
// least two characters, lower-cased.
std::set<std::string> Words(const std::string& text) {
  std::set<std::string> words;
  std::string word;
  auto flush = [&] {
    if (word.size() >= 2) words.insert(word);
    word.clear();
  };
  for (unsigned char c : text) {
    if (std::isalnum(c) || c >= 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else {
      flush();
    }
  }
  flush();
  return words;
}

struct Match {
  size_t ours = 0;
  size_t found = 0;     // of ours, in pdftotext's text
  size_t theirs = 0;
  size_t recalled = 0;  // of pdftotext's, in ours
  std::string missed;   // the first of pdftotext's words not found
  std::string extra;    // the first of ours that pdftotext does not have
  double Share() const { return ours == 0 ? 0.0 : static_cast<double>(found) / ours; }
  double Recall() const { return theirs == 0 ? 0.0 : static_cast<double>(recalled) / theirs; }
};

Match Compare(const std::filesystem::path& path, uint32_t page) {
  Match match;
  ContentFixture fixture(path);
  EXPECT_EQ(fixture.OpenResult(), kOk);
  if (fixture.OpenResult() != kOk) return match;
  std::string text;
  EXPECT_EQ(pdftest::PageText(&fixture, page, &text), kOk);
  std::string n = std::to_string(page);
  auto theirs = Words(RunCommand("pdftotext -q -enc UTF-8 -f " + n + " -l " + n + " " +
                                 Quote(path) + " -").output);
  auto ours = Words(text);
  match.ours = ours.size();
  for (const auto& word : ours) {
    if (theirs.contains(word)) {
      match.found++;
    } else if (match.extra.size() < 400) {
      match.extra += " " + word;
    }
  }
  match.theirs = theirs.size();
  for (const auto& word : theirs) {
    if (ours.contains(word)) {
      match.recalled++;
    } else if (match.missed.size() < 400) {
      match.missed += " " + word;
    }
  }
  return match;
}

struct PageCase {
  const char* file;
  uint32_t page;
  const char* what;
  bool system_cmaps;  // needs the predefined CMaps of poppler-data
  const char* recall_excused = nullptr;  // why pdftotext's words are not all expected here
};

const PageCase kPages[] = {
    {"TAMReview.pdf", 1, "Type 1, custom encodings, ToUnicode", false},
    {"bug886717.pdf", 1, "custom encodings, ToUnicode", false},
    {"bug1885505.pdf", 1, "custom encodings, ToUnicode", false},
    {"comments.pdf", 2, "custom encodings, ToUnicode", false},
    {"bug1308536.pdf", 1, "custom encoding", false},
    // ZapfDingbats' built-in encoding (pdftotext also reads a FreeText annotation's words).
    {"ZapfDingbats.pdf", 1, "standard fonts, /Differences, ZapfDingbats' own encoding", false},
    {"blendmode.pdf", 1, "WinAnsi, not embedded", false},
    {"bug1883609.pdf", 1, "WinAnsi", false},
    {"attachment.pdf", 1, "WinAnsi", false},
    {"bug1771477.pdf", 1, "WinAnsi, MacRoman, Type 0 Identity-H", false},
    {"bug1997343.pdf", 1, "Type 0 Identity-H with ToUnicode", false},
    {"bug2013793.pdf", 1, "Type 0 Identity-H with ToUnicode", false},
    {"bug1057544.pdf", 1, "Type 0 Identity-H with ToUnicode", false},
    {"90ms_rksj_h_sample.pdf", 1, "Type 0, predefined 90ms-RKSJ-H", true},
    {"mixedfonts.pdf", 1, "Type 0 fonts of predefined CMaps", true},
};

TEST(PDFTextCorpusTest, WordsAreMostlyPdftotextsWords) {
  if (!std::filesystem::exists(CorpusPath())) GTEST_SKIP() << "no corpus at " << CorpusPath();
  if (!pdftest::HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  bool have_cmaps = std::filesystem::exists(pdftest::SystemCMapFolder() / "Adobe-Japan1");
  for (const auto& c : kPages) {
    if (c.system_cmaps && !have_cmaps) {
      std::printf("skipped %s: poppler-data's CMaps are not installed\n", c.file);
      continue;
    }
    SCOPED_TRACE(std::string(c.file) + " page " + std::to_string(c.page) + ": " + c.what);
    Match match = Compare(CorpusPath() / c.file, c.page);
    EXPECT_GT(match.ours, 0u);
    EXPECT_GT(match.theirs, 0u);
    EXPECT_GE(match.Share(), kThreshold) << match.found << " of " << match.ours
                                         << "; not pdftotext's:" << match.extra;
    if (c.recall_excused == nullptr) {
      EXPECT_GE(match.Recall(), kThreshold) << match.recalled << " of pdftotext's " << match.theirs
                                            << "; not found:" << match.missed;
    }
    std::printf("%s %u: %zu/%zu of ours, %zu/%zu of pdftotext's\n", c.file, c.page, match.found,
                match.ours, match.recalled, match.theirs);
  }
}

// Prints the share for every page of the files named in QRN_PDF_TEXT_SURVEY (separated by
// spaces): how the table above was chosen.
TEST(PDFTextCorpusTest, Survey) {
  const char* files = std::getenv("QRN_PDF_TEXT_SURVEY");
  if (files == nullptr) GTEST_SKIP() << "set QRN_PDF_TEXT_SURVEY to survey files";
  std::istringstream names(files);
  std::string name;
  while (names >> name) {
    auto count = RunCommand("qpdf --show-npages " + Quote(CorpusPath() / name));
    uint32_t pages = static_cast<uint32_t>(std::atoi(count.output.c_str()));
    for (uint32_t page = 1; page <= pages && page <= 5; ++page) {
      Match match = Compare(CorpusPath() / name, page);
      std::printf("survey %s %u %zu/%zu %.2f recall %zu/%zu %.2f\n", name.c_str(), page,
                  match.found, match.ours, match.Share(), match.recalled, match.theirs,
                  match.Recall());
    }
  }
}

}  // namespace
