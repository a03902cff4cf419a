// Document text through the pieces: each story's text of every corpus document, compared as
// words with antiword's, catdoc's and wvText's (Debian's antiword, catdoc, wv); the committed
// table data/text_outcomes.txt gives each file's outcome, each oracle's measured agreement (the
// least the file may score) and why it differs where it does.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fstream>
#include <map>
#include <sstream>

#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/TextOracles.h"

namespace word {
namespace {

using doctest::LoadedText;
using doctest::Load;
using doctest::ReadRange;
using namespace doctest::oracles;
using doctest::Session;

// A row of the table: the outcome word ("agree", "differs", "refused") and the measured column
// ("antiword 0.984 catdoc 0.759 wvText 1.000", or the refusal code).
struct Outcome {
  std::string word;
  std::string measured;
};

std::map<std::string, Outcome> Outcomes() {
  std::map<std::string, Outcome> outcomes;
  std::ifstream in(doctest::FixturePath("text_outcomes.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file;
    Outcome outcome;
    std::getline(fields, file, '\t');
    std::getline(fields, outcome.word, '\t');
    std::getline(fields, outcome.measured, '\t');
    outcomes[file] = outcome;
  }
  return outcomes;
}

// One oracle's agreement in a measured column; -1 where the column does not name it.
double MeasuredAgreement(const std::string& measured, const std::string& oracle) {
  size_t at = measured.find(oracle + " ");
  if (at == std::string::npos) return -1;
  return std::atof(measured.c_str() + at + oracle.size() + 1);
}

// An agreement as the table prints it (three decimals), so a row measured anew compares equal.
double Printed(double agreement) {
  char text[16];
  std::snprintf(text, sizeof(text), "%.3f", agreement);
  return std::atof(text);
}

constexpr double kAgree = 0.97;

class CorpusText : public ::testing::TestWithParam<int> {};

TEST_P(CorpusText, StoriesAgreeWithTheOraclesAsTheTableSays) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  if (!Have("antiword") || !Have("catdoc") || !Have("wvText") || !Have("timeout")) {
    GTEST_SKIP() << "antiword, catdoc or wv is not installed (tools/setup)";
  }
  std::map<std::string, Outcome> outcomes = Outcomes();
  size_t compared = 0;
  const bool writing = std::getenv("QRN_WRITE_TEXT_TABLE") != nullptr;
  const int shards = 8;
  testsupport::TempFolder scratch("wvtext");
  for (size_t i = GetParam(); i < files.size(); i += shards) {
    std::string name = files[i].filename().string();
    Session session;
    QRESULT result = doctest::OpenDocument(&session, files[i], {u"tika"});
    LoadedText loaded;
    if (result == kOk) {
      Load(&session, &loaded);
      result = loaded.result;
    }
    std::u16string main, all;
    DFib* fib = session.model->GetFib();
    if (result == kOk) result = ReadRange(&loaded, 0, fib->GetMainTextLength(), &main);
    if (result == kOk) result = ReadRange(&loaded, 0, fib->GetTotalLength(), &all);
    std::string outcome;
    char line[256];
    if (result != kOk) {
      outcome = "refused";
      std::snprintf(line, sizeof(line), "%s\trefused\t0x%08X", name.c_str(), result);
    } else {
      std::string oracle_path = files[i].string();
      if (name == "password_tika_binaryrc4.doc") {
        // The oracles read no RC4 documents: they read the file msoffcrypto-tool decrypts.
        std::string plain = (scratch.path() / "plain.doc").string();
        RunTool("/usr/bin/python3 -c \"import msoffcrypto, sys; f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb')); "
                "f.load_key(password='tika'); f.decrypt(open(sys.argv[2], 'wb'))\" " + Quote(oracle_path) + " " +
                Quote(plain) + " 2>/dev/null");
        oracle_path = plain;
      }
      if (const char* dump = std::getenv("QRN_DUMP_TEXT"); dump != nullptr) {
        // Our visible text of story 0 and of all stories, for looking at a disagreement.
        for (const auto& [suffix, text] : {std::pair{".main.txt", &main}, std::pair{".all.txt", &all}}) {
          std::ofstream out(std::filesystem::path(dump) / (name + suffix), std::ios::binary);
          out << ToUtf8(Visible(*text));
        }
      }
      auto ours_main = Words(Visible(main));
      auto ours_all = Words(Visible(all));
      // antiword reads some damaged files differently from run to run (a fuzzed file gave two
      // texts in 40 runs): a text short of full agreement is read twice more and the best kept.
      double antiword = Agreement(ours_main, Words(FromUtf8(Antiword(oracle_path))));
      for (int again = 0; again < 2 && antiword < 1.0; ++again) {
        antiword = std::max(antiword, Agreement(ours_main, Words(FromUtf8(Antiword(oracle_path)))));
      }
      double catdoc = Agreement(ours_all, Words(FromUtf8(Catdoc(oracle_path))));
      double wvtext = Agreement(ours_main, Words(FromUtf8(WvText(oracle_path, scratch.path().string()))));
      antiword = Printed(antiword);
      catdoc = Printed(catdoc);
      wvtext = Printed(wvtext);
      outcome = antiword >= kAgree && catdoc >= kAgree && wvtext >= kAgree ? "agree" : "differs";
      std::snprintf(line, sizeof(line), "%s\t%s\tantiword %.3f catdoc %.3f wvText %.3f",
                    name.c_str(), outcome.c_str(), antiword, catdoc, wvtext);
    }
    if (writing) {
      std::printf("%s\n", line);
      continue;
    }
    auto expected = outcomes.find(name);
    ASSERT_NE(expected, outcomes.end()) << name << " is not in text_outcomes.txt: " << line;
    const Outcome& row = expected->second;
    if (row.word == "refused" || outcome == "refused") {
      // A refusal is the table's, with the table's code.
      EXPECT_EQ(row.word, outcome) << line;
      if (outcome == "refused") {
        EXPECT_EQ(static_cast<QRESULT>(std::strtoul(row.measured.c_str(), nullptr, 16)), result) << line;
      }
      ++compared;
      continue;
    }
    // Each oracle's agreement is at least the table's: a file that falls fails, one that rises
    // passes (and says so, for the table to be measured again).
    bool rose = false;
    for (const char* oracle : {"antiword", "catdoc", "wvText"}) {
      const double floor = MeasuredAgreement(row.measured, oracle);
      const double now = MeasuredAgreement(line, oracle);
      ASSERT_GE(floor, 0) << name << ": the table has no " << oracle << " figure: " << row.measured;
      EXPECT_GE(now, floor) << name << ": " << oracle << " agreement fell from the table's "
                            << row.measured << " to " << line;
      rose = rose || now > floor;
      ++compared;
    }
    if (row.word == "agree") {
      EXPECT_EQ("agree", outcome) << line;
    }
    if (rose) std::printf("%s rose above the table's %s: %s\n", name.c_str(), row.measured.c_str(), line);
  }
  if (!writing) {
    EXPECT_GT(compared, 0u) << "no document of the shard was compared";
  }
}

// Its stream names are in lower case, which the oracles do not read; its text is that of the
// same document stored with the usual names.
TEST(TextTest, LowerCaseStreamNamesReadLikeTheUsualOnes) {
  auto lower = doctest::CorpusDocument("47950_lower.doc");
  auto normal = doctest::CorpusDocument("47950_normal.doc");
  if (!std::filesystem::exists(lower)) GTEST_SKIP() << "the corpus is not there";
  std::u16string texts[2];
  int k = 0;
  for (const auto& path : {lower, normal}) {
    Session session;
    ASSERT_EQ(kOk, doctest::OpenDocument(&session, path));
    LoadedText loaded;
    Load(&session, &loaded);
    ASSERT_EQ(kOk, loaded.result);
    ASSERT_EQ(kOk, ReadRange(&loaded, 0, session.model->GetFib()->GetTotalLength(), &texts[k++]));
  }
  EXPECT_FALSE(texts[0].empty());
  EXPECT_EQ(texts[1], texts[0]);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusText, ::testing::Range(0, 8));

}  // namespace
}  // namespace word
