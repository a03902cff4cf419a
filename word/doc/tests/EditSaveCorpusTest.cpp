// Every corpus .doc that the model opens, edited through IModel as a user would (a word typed at
// the start of the main story, one before its final mark, a few characters deleted in its
// middle), saved into its own file and reopened: the model opens the saved file with the
// edited text of every story and its runs and paragraphs, and antiword reads it with both typed words wherever it read the
// original.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

constexpr int kShards = 8;
const char16_t kFirst[] = u"Quillwort ";
const char16_t kLast[] = u" Penwickia";

// The three edits through IModel, the save and the reopened file (nothing for a document the
// model does not open).
void EditSaveAndReopen(const std::filesystem::path& original, const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  edittest::Snapshot edited;
  {
    LoadedModel loaded(path, u"tika");
    if (loaded.result != kOk) return;  // refused at open: nothing to save
    IModel* m = loaded.model.get();
    auto expect_ok = [](QRESULT result) { EXPECT_EQ(kOk, result); };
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
    EXPECT_EQ(kOk, m->Save(0, 0));
  }
  {
    LoadedModel reopened(path, u"tika");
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

// Its character pages are damaged: the last one's run ends lie far past its stream (and past
// the bin table's last end), and its paragraph pages include one of no runs and one of stray
// offsets.  It opens and takes the three edits like any other document.
// A fuzzed file whose character pages are damaged: the last one's run ends lie far past its
// stream and past the bin table's last end, and the last runs of its text lie in no run.  It
// takes the three edits, the typed runs after the table's end, as any other document.
TEST(EditSaveDamaged, FuzzedPagesTakeEditsAndSave) {
  const auto original =
      doctest::CorpusDocument("clusterfuzz-testcase-minimized-POIHWPFFuzzer-6610789829836800.doc");
  if (!std::filesystem::exists(original)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docdamagedsave");
  const auto path = doctest::CopyIn(original, out.path(), "fuzzed.doc");
  {
    LoadedModel loaded(path, u"tika");
    ASSERT_EQ(kOk, loaded.result);
  }
  EditSaveAndReopen(original, path);
  // antiword refuses the file and catdoc reads no fast-saved text; LibreOffice reads it, and
  // the saved one with both typed words where they were typed.
  if (!Have("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  const std::string office = "timeout 240 soffice -env:UserInstallation=file://" +
                             (out.path() / "profile").string() +
                             " --headless --convert-to txt:Text --outdir " +
                             Quote(out.path().string()) + " " + Quote(path.string()) +
                             " >/dev/null 2>&1";
  RunTool(office);
  std::ifstream converted(out.path() / "fuzzed.txt", std::ios::binary);
  ASSERT_TRUE(converted.good()) << "LibreOffice did not convert the saved file";
  const std::string text{std::istreambuf_iterator<char>(converted), {}};
  const size_t first = text.find("Quillwort");
  const size_t last = text.find("Penwickia");
  ASSERT_NE(std::string::npos, first) << text.substr(0, 300);
  ASSERT_NE(std::string::npos, last) << text.substr(text.size() > 300 ? text.size() - 300 : 0);
  EXPECT_LT(first, 16u) << text.substr(0, 300);
  EXPECT_LT(first, last);
  EXPECT_NE(std::string::npos, text.find("incapacit")) << text.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(Shards, EditSaveCorpus, ::testing::Range(0, kShards));

}  // namespace
}  // namespace word
