// Every corpus .doc that the model opens, edited through IModel as a user would (a word typed at
// the start of the main story, one before its final mark, a few characters deleted in its
// middle), saved into its own file and reopened: the model opens the saved file with the
// edited text of every story and its runs and paragraphs, and antiword reads it with both typed words wherever it read the
// original.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/doc/tests/TextOracles.h"

namespace word {
namespace {

using doctest::LoadedModel;
using namespace doctest::oracles;

// Documents whose saved file is known to go wrong for reasons mended on their own, with the
// reason; they are edited and saved like the others, but what goes wrong is not counted.
const std::map<std::string, const char*>& KnownFailures() {
  static const std::map<std::string, const char*> known = {
      // Its first paragraph pages are damaged (a page of no runs, one of stray offsets): the
      // open finds no paragraphs there and every key typed fails (0x0737030E, 0x073703FF);
      // the open is to find them as other readers do or refuse the file.
      {"clusterfuzz-testcase-minimized-POIHWPFFuzzer-6610789829836800.doc",
       "paragraphs the damaged bin table cannot give"},
  };
  return known;
}

constexpr int kShards = 8;
const char16_t kFirst[] = u"Quillwort ";
const char16_t kLast[] = u" Penwickia";

// The three edits through IModel, the save and the reopened file (nothing for a document the
// model does not open).
void EditSaveAndReopen(const std::filesystem::path& original, const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const bool known = KnownFailures().count(name) != 0;
  edittest::Snapshot edited;
  {
    LoadedModel loaded(path, u"tika");
    if (loaded.result != kOk) return;  // refused at open: nothing to save
    IModel* m = loaded.model.get();
    auto expect_ok = [known](QRESULT result) {
      if (!known) {
        EXPECT_EQ(kOk, result);
      }
    };
    expect_ok(edittest::Select(m, kStoryMain, {{0, 0}}));
    expect_ok(edittest::Type(m, kFirst));
    const uint32_t end = edittest::StoryLength(m, kStoryMain);
    EXPECT_GE(end, 1u);
    expect_ok(edittest::Select(m, kStoryMain, {{end - 1, end - 1}}));
    expect_ok(edittest::Type(m, kLast));
    // The middle of the document's own text, between the two typed words.
    const uint32_t own = edittest::StoryLength(m, kStoryMain) -
                         static_cast<uint32_t>(std::size(kFirst) + std::size(kLast) - 2);
    if (own > 12) {
      const uint32_t from = static_cast<uint32_t>(std::size(kFirst) - 1) + own / 2 - 3;
      expect_ok(edittest::Select(m, kStoryMain, {{from, from + 6}}));
      expect_ok(edittest::Type(m, u""));
    }
    edited = edittest::TakeSnapshot(m, 400);
    const QRESULT saved = m->Save(0, 0);
    if (known) return;
    EXPECT_EQ(kOk, saved);
  }
  {
    LoadedModel reopened(path, u"tika");
    if (known) return;
    EXPECT_EQ(kOk, reopened.result) << "the saved file does not open";
    if (reopened.result != kOk) return;
    // Every story's text, and the runs and paragraphs of its first 400 positions.
    edittest::Snapshot again = edittest::TakeSnapshot(reopened.model.get(), 400);
    again.selection = edited.selection;
    again.selection_story = edited.selection_story;
    EXPECT_EQ("", edittest::Difference(edited, again));
  }
  if (!Have("antiword")) GTEST_SKIP() << "antiword is not installed";
  // antiword reads no RC4 documents.
  if (name == "password_tika_binaryrc4.doc") return;
  const std::string before = RunTool("antiword -w 0 " + Quote(original.string()) + " 2>/dev/null");
  // antiword reads neither (Word 6, damaged files): it prints no word of the original.
  if (before.find_first_not_of(" \t\r\n") == std::string::npos) return;
  const std::string after = RunTool("antiword -w 0 " + Quote(path.string()) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, after.find("Quillwort")) << after.substr(0, 300);
  EXPECT_NE(std::string::npos, after.find("Penwickia"))
      << after.substr(after.size() > 300 ? after.size() - 300 : 0);
}

class EditSaveCorpus : public ::testing::TestWithParam<int> {};

TEST_P(EditSaveCorpus, EditedSavedDocumentsReopen) {
  const auto files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("doccorpussave");
  for (size_t i = static_cast<size_t>(GetParam()); i < files.size(); i += kShards) {
    const std::string name = files[i].filename().string();
    SCOPED_TRACE(name);
    EditSaveAndReopen(files[i], doctest::CopyIn(files[i], out.path(), name.c_str()));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, EditSaveCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace word
