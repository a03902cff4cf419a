// Document text through the pieces: each story's text of every corpus document, compared as
// words with antiword's, catdoc's and wvText's (Debian's antiword, catdoc, wv); the committed
// table data/text_outcomes.txt gives each file's outcome and why it differs where it does.
#include <gtest/gtest.h>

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

// file -> outcome word ("agree", "differs", "refused").
std::map<std::string, std::string> Outcomes() {
  std::map<std::string, std::string> outcomes;
  std::ifstream in(doctest::FixturePath("text_outcomes.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, outcome;
    std::getline(fields, file, '\t');
    std::getline(fields, outcome, '\t');
    outcomes[file] = outcome;
  }
  return outcomes;
}

constexpr double kAgree = 0.97;

class CorpusText : public ::testing::TestWithParam<int> {};

TEST_P(CorpusText, StoriesAgreeWithTheOraclesAsTheTableSays) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  if (!Have("antiword") || !Have("catdoc") || !Have("wvText") || !Have("timeout")) {
    GTEST_SKIP() << "antiword, catdoc or wv is not installed (tools/setup)";
  }
  std::map<std::string, std::string> outcomes = Outcomes();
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
      std::string quoted = Quote(files[i].string());
      if (name == "password_tika_binaryrc4.doc") {
        // The oracles read no RC4 documents: they read the file msoffcrypto-tool decrypts.
        std::string plain = (scratch.path() / "plain.doc").string();
        RunTool("/usr/bin/python3 -c \"import msoffcrypto, sys; f = msoffcrypto.OfficeFile(open(sys.argv[1], 'rb')); "
                "f.load_key(password='tika'); f.decrypt(open(sys.argv[2], 'wb'))\" " + quoted + " " +
                Quote(plain) + " 2>/dev/null");
        quoted = Quote(plain);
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
      double antiword = Agreement(ours_main, Words(FromUtf8(WithoutPictureMarks(RunTool("antiword -m UTF-8.txt -w 0 " + quoted + " 2>/dev/null")))));
      double catdoc = Agreement(ours_all, Words(FromUtf8(WithoutPictureMarks(RunTool("catdoc -d utf-8 -w " + quoted + " 2>/dev/null")))));
      std::string wv_out = (scratch.path() / "out.txt").string();
      RunTool("timeout 5 wvText " + quoted + " " + Quote(wv_out) + " > /dev/null 2>&1");
      std::ifstream wv_in(wv_out, std::ios::binary);
      std::string wv((std::istreambuf_iterator<char>(wv_in)), std::istreambuf_iterator<char>());
      std::filesystem::remove(wv_out);
      double wvtext = Agreement(ours_main, Words(FromUtf8(wv)));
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
    EXPECT_EQ(expected->second, outcome) << line;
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
