// The binary model's document commands through IModel: which commands can run for a
// selection, the word-by-word search with a checker (statuses, full stops, hidden text and
// fields, replacements), FindAgain, replace-all as one undo step, and the unavailable notice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/tests/OleTestSupport.h"
#include "word/doc/DWordModel.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelMessages.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace {

std::u16string Text(const VString& v) {
  std::u16string out;
  for (uint32_t i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char16_t>(v.GetCharAt(i)));
  return out;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// A document loaded through IModel::Load over a fresh session folder, with the recording
// resources of the harness and a recorder of the selection and show-selection channels.
struct CommandModel {
  explicit CommandModel(const std::filesystem::path& path)
      : folder("commands"), binding(folder.path()), model(new DWordModel()) {
    binding.GetListenerRegistry()->Add(kShowSelectionChannel, &recorder);
    VFile file;
    result = file.SetPath(OleWidePath(path.string()).c_str());
    if (result == kOk) result = model->Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
  }
  ~CommandModel() {
    if (result == kOk) model->Close();
    model.reset();
    binding.GetListenerRegistry()->Remove(kShowSelectionChannel, &recorder);
  }
  QRESULT Select(uint32_t story, uint32_t anchor, uint32_t active) {
    const DSelectionPair pair{anchor, active};
    return model->GetSelectionChanger()->ChangeSelection(story, 1, &pair, 0, kNoWindowBound,
                                                         kNoWindowBound);
  }
  QRESULT SelectPairs(uint32_t story, const std::vector<DSelectionPair>& pairs) {
    return model->GetSelectionChanger()->ChangeSelection(
        story, static_cast<uint32_t>(pairs.size()), pairs.data(), 0, kNoWindowBound,
        kNoWindowBound);
  }
  std::u16string StoryText(uint32_t story = kStoryMain) {
    VString text;
    if (model->GetText(story, 0, 0xFFFFFFFF, &text) != kOk) return u"?";
    return Text(text);
  }
  // The selection's first pair, ordered, and its text.
  DSelectionPair Selected() {
    const uint32_t* pairs = nullptr;
    uint32_t count = 0;
    uint32_t story = 0;
    model->GetSelectionStory(&story);
    model->GetSelection(story, &count, &pairs);
    if (count == 0) return {kNone, kNone};
    return {std::min(pairs[0], pairs[1]), std::max(pairs[0], pairs[1])};
  }
  uint32_t Available(uint32_t command) {
    uint32_t flag = 7;
    EXPECT_EQ(kOk, model->IsCommandAvailable(command, &flag)) << command;
    return flag;
  }

  testsupport::TempFolder folder;
  testsupport::HarnessBinding binding;
  testsupport::MessageRecorder recorder;
  std::unique_ptr<DWordModel> model;
  QRESULT result = kOk;
};

// Records every word it is shown and answers from a rule (stop, replace by the text it
// leaves, or go on).
class RecordingChecker : public IWordChecker {
 public:
  using Rule = std::function<uint32_t(std::u16string*)>;
  explicit RecordingChecker(Rule rule = nullptr) : rule_(std::move(rule)) {}
  uint32_t CheckWord(VString* word) override {
    std::u16string text = Text(*word);
    words.push_back(Narrow(text));
    const uint32_t verdict = rule_ != nullptr ? rule_(&text) : kWordNext;
    if (verdict == kWordReplace) {
      word->SetWide(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf16LE);
    }
    return verdict;
  }
  std::vector<std::string> words;

 private:
  Rule rule_;
};

// A checker that stops at every word.
uint32_t StopAlways(std::u16string*) { return kWordStop; }

std::filesystem::path SteppingFixture() { return doctest::FixturePath("word_stepping.doc"); }

std::vector<std::string> AllWords(CommandModel* loaded) {
  RecordingChecker checker;
  uint32_t status = 9;
  EXPECT_EQ(kOk, loaded->Select(kStoryMain, 0, 0));
  EXPECT_EQ(kOk, loaded->model->StartWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordsAll) << "a walk from the text's start ends in one pass";
  return checker.words;
}

TEST(CommandsTest, WordsSkipHiddenTextAndFieldCodesAndEndAtFieldResults) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::string text = Narrow(loaded.StoryText());
  // The fixture as it was made: hidden "XX" inside "Delta", a field with a result after
  // "zeta", an index entry (a field without a result) inside "iota".
  ASSERT_NE(text.find("DeXXlta"), std::string::npos) << text;
  ASSERT_NE(text.find("zeta\x13QUOTE"), std::string::npos) << text;
  ASSERT_NE(text.find("\x14" "eta\x15theta"), std::string::npos) << text;
  ASSERT_NE(text.find("io\x13 XE \"kappa: \" \x15ta"), std::string::npos) << text;
  // Full stops end words and are not part of them; "e.g." keeps its inner stop; hidden text
  // and a field without a result lie inside words without splitting them; a field result
  // ends the word before it and is not handed out itself.
  const std::vector<std::string> expected = {"Alpha", "beta",  "gamma", "Delta", "epsilon",
                                             "zeta",  "theta", "iota",  "lone",  "stop",
                                             "e.g",   "end"};
  EXPECT_EQ(AllWords(&loaded), expected) << Narrow(loaded.StoryText());
}

std::filesystem::path CommandsFixture() { return doctest::FixturePath("commands.doc"); }

// Where a text lies in the story (its first occurrence at or after from).
uint32_t At(const std::string& text, const std::string& what, size_t from = 0) {
  const size_t at = text.find(what, from);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? 0 : static_cast<uint32_t>(at);
}

TEST(CommandsTest, CommandAvailabilityFollowsTheSelection) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::string text = Narrow(loaded.StoryText());
  const uint32_t plain = At(text, "Plain");
  const uint32_t a1 = At(text, "a1");
  const uint32_t b2 = At(text, "b2");
  const uint32_t n1 = At(text, "n1");
  const uint32_t link_begin = At(text, "\x13", At(text, "Link"));
  const uint32_t link_end = At(text, "\x15", link_begin) + 1;
  const uint32_t page_begin = At(text, "\x13", link_end);
  const uint32_t page_end = At(text, "\x15", page_begin) + 1;
  const uint32_t last = At(text, "Last");
  ASSERT_NE(text.find("HYPERLINK", link_begin), std::string::npos) << text;
  ASSERT_LT(a1, n1);

  struct Case {
    const char* what;
    std::vector<DSelectionPair> pairs;
    // Commands 2 to 8: outside a table, inside one, a page break, copy, cut, insert a link,
    // follow a link.
    uint32_t expected[7];
  };
  const std::vector<Case> cases = {
      {"caret in plain text", {{plain + 2, plain + 2}}, {1, 0, 1, 0, 0, 1, 0}},
      {"range of plain text", {{plain, plain + 5}}, {1, 0, 1, 1, 1, 1, 0}},
      {"backward range of plain text", {{plain + 5, plain}}, {1, 0, 1, 1, 1, 1, 0}},
      {"two carets", {{plain, plain}, {last, last}}, {1, 0, 0, 1, 1, 0, 0}},
      {"caret in a cell", {{a1 + 1, a1 + 1}}, {0, 1, 0, 0, 0, 1, 0}},
      {"from a cell to a cell of the next row", {{a1, b2 + 1}}, {0, 1, 0, 1, 1, 0, 0}},
      {"caret in a nested cell", {{n1, n1}}, {0, 1, 0, 0, 0, 1, 0}},
      {"from plain text into the table", {{plain, a1 + 1}}, {0, 0, 0, 1, 1, 0, 0}},
      {"from the table out to plain text", {{a1, last + 1}}, {0, 0, 1, 1, 1, 0, 0}},
      {"the hyperlink field", {{link_begin, link_end}}, {1, 0, 1, 1, 1, 1, 1}},
      {"caret inside the hyperlink's text", {{link_end - 2, link_end - 2}}, {1, 0, 1, 0, 0, 1, 0}},
      {"the page field", {{page_begin, page_end}}, {1, 0, 1, 1, 1, 0, 0}},
      {"both fields", {{link_begin, page_end}}, {1, 0, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(kOk, loaded.SelectPairs(kStoryMain, c.pairs)) << c.what;
    for (uint32_t command = kCommandOutsideTable; command <= kCommandFollowLink; ++command) {
      EXPECT_EQ(loaded.Available(command), c.expected[command - kCommandOutsideTable])
          << c.what << ", command " << command;
    }
  }
  uint32_t flag = 0;
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->IsCommandAvailable(9, &flag));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->IsCommandAvailable(0, nullptr));
}

TEST(CommandsTest, UndoAndRedoAreAvailableAroundEdits) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  EXPECT_EQ(loaded.Available(kCommandUndo), 0u) << "nothing done yet";
  EXPECT_EQ(loaded.Available(kCommandRedo), 0u);
  ASSERT_EQ(kOk, loaded.model->BeginChange(kEditText, 0));
  EXPECT_EQ(loaded.Available(kCommandUndo), 1u) << "an edit is open";
  EXPECT_EQ(loaded.Available(kCommandRedo), 0u);
  ASSERT_EQ(kOk, loaded.model->EndChange());
}

TEST(CommandsTest, TheUnavailableNoticeIsShownFromBothOperations) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  EXPECT_EQ(kOk, loaded.model->ShowUnavailable());
  EXPECT_EQ(kOk, loaded.model->ShowUnavailable(77));
  EXPECT_EQ(loaded.binding.resources.boxes, 2u);
}

TEST(CommandsTest, WordSteppingFromASelectionWrapsRoundToWhereItBegan) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string story = loaded.StoryText();
  const std::string text = Narrow(story);
  // From inside "beta" to inside "gamma": the selection widens to both whole words.
  const uint32_t beta = At(text, "beta");
  const uint32_t gamma = At(text, "gamma");
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, beta + 2, gamma + 3));
  RecordingChecker checker(StopAlways);
  struct Step {
    uint32_t status;
    const char* word;  // the word handed out (status 0)
    const char* selected = nullptr;  // the text selected, when it holds more than the word
  };
  const std::vector<Step> steps = {
      {kWordFound, "beta"},    {kWordFound, "gamma"},   {kWordsOfSelection, nullptr},
      {kWordFound, "Delta", "DeXXlta"},   {kWordFound, "epsilon"}, {kWordFound, "zeta"},
      {kWordFound, "theta"},   {kWordFound, "iota", "io\x13 XE \"kappa: \" \x15ta"},    {kWordFound, "lone"},
      {kWordFound, "stop"},    {kWordFound, "e.g"},     {kWordFound, "end"},
      {kWordsToEnd, nullptr},  {kWordFound, "Alpha"},   {kWordsAll, nullptr},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    uint32_t status = 9;
    loaded.recorder.Clear();
    const QRESULT result = i == 0 ? loaded.model->StartWordSearch(&checker, &status)
                                  : loaded.model->ContinueWordSearch(&checker, &status);
    ASSERT_EQ(kOk, result) << "step " << i;
    ASSERT_EQ(status, steps[i].status) << "step " << i;
    const uint32_t shown = loaded.recorder.Count(kShowSelectionChannel, kShowSelectionMessageKind);
    if (steps[i].word == nullptr) {
      EXPECT_EQ(shown, 0u) << "step " << i;
      continue;
    }
    EXPECT_EQ(checker.words.back(), steps[i].word) << "step " << i;
    const DSelectionPair selected = loaded.Selected();
    ASSERT_LE(selected.active, story.size());
    EXPECT_EQ(Narrow(story.substr(selected.anchor, selected.active - selected.anchor)),
              steps[i].selected != nullptr ? steps[i].selected : steps[i].word)
        << "step " << i << ": the word is selected, with what is hidden inside it";
    EXPECT_EQ(shown, 1u) << "step " << i << ": the view is told to show it";
  }
  uint32_t status = 9;
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status))
      << "the search is over";
}

TEST(CommandsTest, WordSteppingRefusesMissingArgumentsAndAnIdleContinue) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  RecordingChecker checker(StopAlways);
  uint32_t status = 9;
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->StartWordSearch(nullptr, &status));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->StartWordSearch(&checker, nullptr));
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status));
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  ASSERT_EQ(kOk, loaded.model->StartWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordFound);
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->ContinueWordSearch(nullptr, &status));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->ContinueWordSearch(&checker, nullptr));
  ASSERT_EQ(kOk, loaded.model->EndWordSearch());
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status));
  EXPECT_EQ(checker.words, std::vector<std::string>{"Alpha"});
}

TEST(CommandsTest, WordSteppingPassesOverHeadersAndReachesNotes) {
  // parentinvguid.doc has footnotes and headers: words of the footnote story are handed out
  // after the main text's, none of a header's.
  const std::filesystem::path path = doctest::CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not there";
  CommandModel loaded(path);
  ASSERT_EQ(kOk, loaded.result);
  DStoryMap* stories = loaded.model->GetStoryMap();
  ASSERT_GT(stories->LengthOf(kStoryFootnotes), 0u);
  ASSERT_GT(stories->LengthOf(kStoryHeaders), 0u);
  uint32_t footnote_words = 0;
  uint32_t stops = 0;
  RecordingChecker checker([&](std::u16string*) { return kWordStop; });
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  uint32_t status = 9;
  ASSERT_EQ(kOk, loaded.model->StartWordSearch(&checker, &status));
  while (status == kWordFound) {
    ++stops;
    uint32_t story = kStoryNone;
    loaded.model->GetSelectionStory(&story);
    EXPECT_NE(story, kStoryHeaders);
    EXPECT_NE(story, kStoryHeaderTextBoxes);
    if (story == kStoryFootnotes) ++footnote_words;
    ASSERT_LT(stops, 200000u);
    ASSERT_EQ(kOk, loaded.model->ContinueWordSearch(&checker, &status));
  }
  EXPECT_EQ(status, kWordsAll);
  EXPECT_GT(footnote_words, 0u);
  EXPECT_EQ(stops, checker.words.size());
}

TEST(CommandsTest, FindAgainSearchesForTheStoredTextWithTheOptionsItIsGiven) {
  CommandModel finding(SteppingFixture());
  CommandModel again(SteppingFixture());
  ASSERT_EQ(kOk, finding.result);
  ASSERT_EQ(kOk, again.result);
  uint32_t status = 9;
  EXPECT_EQ(kOk, again.model->FindAgain(0, nullptr, &status)) << "nothing searched for yet";
  EXPECT_EQ(status, 9u);
  VString ta;
  ASSERT_EQ(kOk, ta.SetWide(u"TA", 2, kVStringUtf16LE));
  for (CommandModel* loaded : {&finding, &again}) ASSERT_EQ(kOk, loaded->Select(kStoryMain, 0, 0));
  ASSERT_EQ(kOk, again.model->Find(ta, 0, nullptr, &status));
  ASSERT_EQ(status, kFindFound);
  uint32_t found = 0;
  for (int step = 0; step < 12; ++step) {
    uint32_t expected = 9;
    uint32_t got = 9;
    ASSERT_EQ(kOk, finding.model->Find(ta, 0, nullptr, &expected));
    if (step > 0) ASSERT_EQ(kOk, again.model->FindAgain(0, nullptr, &got));
    else got = kFindFound;
    ASSERT_EQ(got, expected) << "step " << step;
    EXPECT_EQ(again.Selected().anchor, finding.Selected().anchor) << "step " << step;
    EXPECT_EQ(again.Selected().active, finding.Selected().active) << "step " << step;
    if (expected == kFindFound) ++found;
  }
  EXPECT_GE(found, 4u) << "beta, Delta, zeta, theta, iota";
  // Matching case, the stored "TA" is found nowhere.
  ASSERT_EQ(kOk, again.model->EndReplace());
  ASSERT_EQ(kOk, again.Select(kStoryMain, 0, 0));
  ASSERT_EQ(kOk, again.model->FindAgain(kFindMatchCase, nullptr, &status));
  EXPECT_EQ(status, kFindNotAnywhere);
}

}  // namespace
}  // namespace word
