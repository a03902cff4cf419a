// The word count over corpus documents beside independent readers.  The count covers the main
// text alone (story 0: no headers, footers, notes or comments) and counts runs of word
// characters, a list number as one word.  wvText prints the headers and footers with the main
// text, so wc over its output is the main text's count plus theirs; LibreOffice's text export
// holds the main text alone (its list numbers and bullets as text), so wc over it is the
// measure taken here, within 2 % or 3 words (a lone dash or bullet character is a word to wc).
// Documents with tracked deletions, which the export keeps and the count does not (53446.doc),
// are left out.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "word/app/tests/ProgramOutput.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/model/IModel.h"

namespace {

constexpr uint32_t kNoHeaderCheck = 0xFFFFFFFFu;

uint32_t WcWords(const std::string& path) {
  std::istringstream count(Output("wc -w < '" + path + "'"));
  uint32_t words = 0;
  count >> words;
  return words;
}

TEST(QuillsetWordCount, MainTextWordsMatchLibreOfficesTextExport) {
  struct Case {
    const char* name;
    uint32_t header_footer_words;  // what wvText prints beyond the main text
  } cases[] = {{"Bug47958.doc", 36},           {"page-break.doc", 0},
               {"lists-margins.doc", kNoHeaderCheck}, {"60279.doc", kNoHeaderCheck},
               {"56880.doc", kNoHeaderCheck}, {"parentinvguid.doc", kNoHeaderCheck}};
  uint32_t compared = 0;
  for (const Case& c : cases) {
    const std::filesystem::path path = word::doctest::CorpusDocument(c.name);
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(c.name);
    word::doctest::LoadedModel loaded(path);
    ASSERT_EQ(loaded.result, kOk);
    word::DDocumentStatistics counts{};
    ASSERT_EQ(loaded.model->GetDocumentStatistics(&counts), kOk);
    const std::string folder = loaded.folder.path().string();
    Output("soffice -env:UserInstallation=file://" + folder + "/profile --headless --convert-to txt:Text "
           "--outdir '" + folder + "' '" + path.string() + "' >/dev/null 2>&1");
    const uint32_t exported = WcWords(folder + "/" + path.stem().string() + ".txt");
    Output("timeout 20 wvText '" + path.string() + "' '" + folder + "/wv.txt' >/dev/null 2>&1");
    const uint32_t wv = WcWords(folder + "/wv.txt");
    std::printf("%s: words %u, wc over LibreOffice's text %u, over wvText's %u\n", c.name, counts.words,
                exported, wv);
    EXPECT_NEAR(counts.words, exported, std::max(3.0, exported * 0.02));
    if (c.header_footer_words != kNoHeaderCheck) {
      EXPECT_EQ(counts.words + c.header_footer_words, wv);
    }
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "the corpus is absent";
}

}  // namespace
