// The binary model's document commands through IModel: which commands can run for a
// selection, the word-by-word search with a checker (statuses, full stops, hidden text and
// fields, replacements), FindAgain, replace-all as one undo step, and the unavailable notice.
#include <gtest/gtest.h>

#include <cctype>

#include <functional>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/tests/OleTestSupport.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DStoryMap.h"
#include "word/model/EditSupport.h"
#include "word/model/ModelMessages.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace {

// Reads the string unit by unit through GetCharAt, so the result has one char16_t for each
// character counted by GetLength.
std::u16string Text(const VString& v) {
  std::u16string out;
  for (uint32_t i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char16_t>(v.GetCharAt(i)));
  return out;
}

// Anything outside ASCII becomes a single '?', so the result is as long as the input. The tests
// rely on this: an index found in the narrowed text is used directly as a story position.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// A document loaded through IModel::Load over a fresh session folder, with the recording
// resources of the harness and a recorder of the selection and show-selection channels.
struct CommandModel {
  // The recorder joins the registry before the document is loaded. result keeps the first failure,
  // of the path or of the load, and each test looks at it before using the model.
  explicit CommandModel(const std::filesystem::path& path)
      : folder("commands"), binding(folder.path()), model(new DWordModel()) {
    binding.GetListenerRegistry()->Add(kShowSelectionChannel, &recorder);
    VFile file;
    result = file.SetPath(OleWidePath(path.string()).c_str());
    if (result == kOk) result = model->Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
  }
  ~CommandModel() {
    // Only a model that was loaded is closed. It is destroyed while the binding still stands, and
    // the recorder is taken out of the registry last, since as a later member it is destroyed
    // before the binding.
    if (result == kOk) model->Close();
    model.reset();
    binding.GetListenerRegistry()->Remove(kShowSelectionChannel, &recorder);
  }
  // Selects one pair in the order given, so an anchor after the active end makes a backward
  // selection; equal values make a caret.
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
  // The end 0xFFFFFFFF asks for everything up to the story's end. A failed read gives "?", which
  // no fixture's text equals, so it shows in the comparisons.
  std::u16string StoryText(uint32_t story = kStoryMain) {
    VString text;
    if (model->GetText(story, 0, 0xFFFFFFFF, &text) != kOk) return u"?";
    return Text(text);
  }
  // The selection's first pair, ordered, and its text.
  DSelectionPair Selected() {
    // The selection comes back as a flat array with two numbers for each pair, and this pointer is
    // only borrowed from the model. With no pair at all the answer is kNone twice.
    const uint32_t* pairs = nullptr;
    uint32_t count = 0;
    uint32_t story = 0;
    model->GetSelectionStory(&story);
    model->GetSelection(story, &count, &pairs);
    if (count == 0) return {kNone, kNone};
    return {std::min(pairs[0], pairs[1]), std::max(pairs[0], pairs[1])};
  }
  // The flag starts at 7, which is neither answer, so a command that leaves it unset cannot match
  // an expected 0 or 1.
  uint32_t Available(uint32_t command) {
    uint32_t flag = 7;
    EXPECT_EQ(kOk, model->IsCommandAvailable(command, &flag)) << command;
    return flag;
  }

  // The order of the members matters: the binding is built on the folder's path, and the model,
  // which is loaded with the binding, is destroyed before either of them.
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
  // Without a rule every word is answered with kWordNext, so one call walks through the whole
  // text.
  explicit RecordingChecker(Rule rule = nullptr) : rule_(std::move(rule)) {}
  // The word is noted before the rule runs, so words holds what was handed out and not what
  // replaced it. The rule works on a copy, and its text is written back only for kWordReplace.
  uint32_t CheckWord(VString* word) override {
    std::u16string text = Text(*word);
    words.push_back(Narrow(text));
    const uint32_t verdict = rule_ != nullptr ? rule_(&text) : kWordNext;
    if (verdict == kWordReplace) {
      word->SetWide(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf16LE);
    }
    return verdict;
  }
  // The words in the order they were handed out, over all calls that used this checker; nothing
  // clears it between steps.
  std::vector<std::string> words;

 private:
  Rule rule_;
};

// A checker that stops at every word.
uint32_t StopAlways(std::u16string*) { return kWordStop; }

std::filesystem::path SteppingFixture() { return doctest::FixturePath("word_stepping.doc"); }

// A caret at position 0 leaves nothing before it to come back to, so a checker that never stops
// reaches kWordsAll within the first call.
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
  // These checks guard the fixture itself: if the file is made again without its hidden text or
  // fields, they fail before the word list does.
  ASSERT_NE(text.find("zeta\x13QUOTE"), std::string::npos) << text;
  // The literal is split after 0x14 because the 'e' of "eta" would be read as another hex digit.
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
  // A text that is not found fails the test and gives 0, so the caller goes on with a valid
  // position. The search starts at from, which lets one find lead to the next.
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
  // A field runs from character 0x13 to character 0x15. The link's start is sought after the word
  // "Link", its end is one past the 0x15, and the page field is the next one after that end.
  const uint32_t link_begin = At(text, "\x13", At(text, "Link"));
  const uint32_t link_end = At(text, "\x15", link_begin) + 1;
  const uint32_t page_begin = At(text, "\x13", link_end);
  const uint32_t page_end = At(text, "\x15", page_begin) + 1;
  const uint32_t last = At(text, "Last");
  ASSERT_NE(text.find("HYPERLINK", link_begin), std::string::npos) << text;
  // The nested cell must come after the first cell, otherwise the range from a1 to n1 below would
  // run backward.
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
      {"caret in a cell (a table there is nested)", {{a1 + 1, a1 + 1}}, {1, 1, 0, 0, 0, 1, 0}},
      {"range inside a cell", {{a1, a1 + 2}}, {1, 1, 0, 1, 1, 1, 0}},
      {"from a cell to a cell of the next row", {{a1, b2 + 1}}, {0, 1, 0, 1, 1, 0, 0}},
      {"caret in a nested cell", {{n1, n1}}, {1, 1, 0, 0, 0, 1, 0}},
      {"from a cell to the nested table in the next row", {{a1, n1}}, {0, 1, 0, 1, 1, 0, 0}},
      {"from plain text into the table", {{plain, a1 + 1}}, {0, 0, 0, 1, 1, 0, 0}},
      {"from the table out to plain text", {{a1, last + 1}}, {0, 0, 1, 1, 1, 0, 0}},
      {"the hyperlink field", {{link_begin, link_end}}, {1, 0, 1, 1, 1, 1, 1}},
      {"caret inside the hyperlink's text", {{link_end - 2, link_end - 2}}, {1, 0, 1, 0, 0, 1, 0}},
      {"the page field", {{page_begin, page_end}}, {1, 0, 1, 1, 1, 0, 0}},
      {"both fields", {{link_begin, page_end}}, {1, 0, 1, 1, 1, 0, 0}},
  };
  // Copy and cut are refused for a single caret and allowed for any range, backward ones too. The
  // two cases that cross the table's edge differ only in the page break: 0 where the active end
  // lies in the table, 1 where it lies outside.
  for (const Case& c : cases) {
    ASSERT_EQ(kOk, loaded.SelectPairs(kStoryMain, c.pairs)) << c.what;
    // The first expected value belongs to kCommandOutsideTable, so command 2 reads index 0 and
    // command 8 reads index 6.
    for (uint32_t command = kCommandOutsideTable; command <= kCommandFollowLink; ++command) {
      EXPECT_EQ(loaded.Available(command), c.expected[command - kCommandOutsideTable])
          << c.what << ", command " << command;
    }
  }
  uint32_t flag = 0;
  // 9 lies just past the last command. The second call also lacks a place for the answer.
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->IsCommandAvailable(9, &flag));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->IsCommandAvailable(0, nullptr));
}

// In a note or comment a link can be inserted at a caret inside the text and not where the
// selection reaches the note's own end; the query answers in every story.
TEST(CommandsTest, InsertingALinkIsAskedAboutInNotesAndComments) {
  CommandModel loaded(doctest::FixturePath("notes_fixture.doc"));
  ASSERT_EQ(kOk, loaded.result);
  int asked = 0;
  // The three note stories are taken from one document. Positions are story positions, so each
  // begins again at 0.
  for (uint32_t story : {kStoryFootnotes, kStoryAnnotations, kStoryEndnotes}) {
    const std::string text = Narrow(loaded.StoryText(story));
    SCOPED_TRACE("story " + std::to_string(story) + ": " + text);
    // A caret between two letters, and a range to the story's end.
    uint32_t at = 0;
    // Looks for the first place with a letter on both sides. The walk starts at 1, so 0 can mean
    // that none was found, and adding 1 to i instead of taking 1 from the size keeps an empty
    // story from wrapping round.
    for (uint32_t i = 1; i + 1 < text.size() && at == 0; ++i) {
      if (std::isalpha(static_cast<unsigned char>(text[i - 1])) &&
          std::isalpha(static_cast<unsigned char>(text[i]))) {
        at = i;
      }
    }
    ASSERT_NE(at, 0u);
    ASSERT_EQ(kOk, loaded.Select(story, at, at));
    EXPECT_EQ(1u, loaded.Available(kCommandInsertLink));
    EXPECT_EQ(0u, loaded.Available(kCommandFollowLink));
    // The same start, but the range now takes in the last character of the story, which turns the
    // answer from 1 to 0.
    ASSERT_EQ(kOk, loaded.Select(story, at, static_cast<uint32_t>(text.size())));
    EXPECT_EQ(0u, loaded.Available(kCommandInsertLink));
    ++asked;
  }
  // Shows that the loop did its checks in all three stories.
  EXPECT_EQ(3, asked);
}

TEST(CommandsTest, UndoAndRedoAreAvailableAroundEdits) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  EXPECT_EQ(loaded.Available(kCommandUndo), 0u) << "nothing done yet";
  EXPECT_EQ(loaded.Available(kCommandRedo), 0u);
  // Opening an edit is enough to make undo available, even though nothing has been changed in it
  // yet. Redo stays unavailable.
  ASSERT_EQ(kOk, loaded.model->BeginChange(kEditText, 0));
  EXPECT_EQ(loaded.Available(kCommandUndo), 1u) << "an edit is open";
  EXPECT_EQ(loaded.Available(kCommandRedo), 0u);
  // The edit is ended before the model is closed at the end of the test.
  ASSERT_EQ(kOk, loaded.model->EndChange());
}

TEST(CommandsTest, TheUnavailableNoticeIsShownFromBothOperations) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  // Each of the two overloads puts up one box, so two are counted after both calls.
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
  // Both ends lie inside a word: after "be" and after "gam". The steps below still hand out "beta"
  // and "gamma" in full.
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, beta + 2, gamma + 3));
  RecordingChecker checker(StopAlways);
  // One expected stop. A null word marks a step that only reports how far the walk has come and
  // selects nothing new.
  struct Step {
    uint32_t status;
    const char* word;  // the word handed out (status 0)
    const char* selected = nullptr;  // the text selected, when it holds more than the word
  };
  // The walk has three parts, each closed by a status of its own: the words of the selection,
  // those from there to the end of the text, and those from the start up to the selection. "Alpha"
  // is the only word before "beta", so it is followed by kWordsAll.
  const std::vector<Step> steps = {
      {kWordFound, "beta"},    {kWordFound, "gamma"},   {kWordsOfSelection, nullptr},
      {kWordFound, "Delta", "DeXXlta"},   {kWordFound, "epsilon"}, {kWordFound, "zeta"},
      {kWordFound, "theta"},   {kWordFound, "iota", "io\x13 XE \"kappa: \" \x15ta"},    {kWordFound, "lone"},
      {kWordFound, "stop"},    {kWordFound, "e.g"},     {kWordFound, "end"},
      {kWordsToEnd, nullptr},  {kWordFound, "Alpha"},   {kWordsAll, nullptr},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    uint32_t status = 9;
    // Cleared before each step, so the count below covers only the messages of that step.
    loaded.recorder.Clear();
    // Only the first step starts the search; all later ones continue it with the same checker.
    const QRESULT result = i == 0 ? loaded.model->StartWordSearch(&checker, &status)
                                  : loaded.model->ContinueWordSearch(&checker, &status);
    ASSERT_EQ(kOk, result) << "step " << i;
    ASSERT_EQ(status, steps[i].status) << "step " << i;
    const uint32_t shown = loaded.recorder.Count(kShowSelectionChannel, kShowSelectionMessageKind);
    // The steps that only report a status must not tell the view to show anything.
    if (steps[i].word == nullptr) {
      EXPECT_EQ(shown, 0u) << "step " << i;
      continue;
    }
    EXPECT_EQ(checker.words.back(), steps[i].word) << "step " << i;
    const DSelectionPair selected = loaded.Selected();
    // Checked before the text is cut out, so that a selection past the end stops the test here.
    ASSERT_LE(selected.active, story.size());
    // For "Delta" the selection covers "DeXXlta", and for "iota" it covers the whole index entry
    // field, although the checker was handed the words without them.
    EXPECT_EQ(Narrow(story.substr(selected.anchor, selected.active - selected.anchor)),
              steps[i].selected != nullptr ? steps[i].selected : steps[i].word)
        << "step " << i << ": the word is selected, with what is hidden inside it";
    EXPECT_EQ(shown, 1u) << "step " << i << ": the view is told to show it";
  }
  uint32_t status = 9;
  // kWordsAll ends the search, so there is nothing left to continue.
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status))
      << "the search is over";
}

// Refused calls must neither begin a search nor hand out a word.
TEST(CommandsTest, WordSteppingRefusesMissingArgumentsAndAnIdleContinue) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  RecordingChecker checker(StopAlways);
  uint32_t status = 9;
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->StartWordSearch(nullptr, &status));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->StartWordSearch(&checker, nullptr));
  // The two refused starts have not left a search behind, so continuing is refused with
  // modelErrNoWordSearch and not for its arguments.
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status));
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  ASSERT_EQ(kOk, loaded.model->StartWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordFound);
  // A search is running now, so what is refused here is the missing argument.
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->ContinueWordSearch(nullptr, &status));
  EXPECT_EQ(generalErrInvalidParameter, loaded.model->ContinueWordSearch(&checker, nullptr));
  ASSERT_EQ(kOk, loaded.model->EndWordSearch());
  // After EndWordSearch, continuing is refused just as it was before any search began.
  EXPECT_EQ(modelErrNoWordSearch, loaded.model->ContinueWordSearch(&checker, &status));
  // Of all the calls above, only the one valid start handed out a word.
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
  // Stopping at every word makes each word a separate step, so the story of each one can be looked
  // at.
  RecordingChecker checker([&](std::u16string*) { return kWordStop; });
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  uint32_t status = 9;
  ASSERT_EQ(kOk, loaded.model->StartWordSearch(&checker, &status));
  while (status == kWordFound) {
    ++stops;
    uint32_t story = kStoryNone;
    loaded.model->GetSelectionStory(&story);
    // Neither the headers nor their text boxes may ever hold the selection during the walk.
    EXPECT_NE(story, kStoryHeaders);
    EXPECT_NE(story, kStoryHeaderTextBoxes);
    if (story == kStoryFootnotes) ++footnote_words;
    // A limit on the number of steps, so that a walk that never finishes fails instead of hanging.
    ASSERT_LT(stops, 200000u);
    ASSERT_EQ(kOk, loaded.model->ContinueWordSearch(&checker, &status));
  }
  EXPECT_EQ(status, kWordsAll);
  EXPECT_GT(footnote_words, 0u);
  // One word is handed out for each stop, and the last call adds none.
  EXPECT_EQ(stops, checker.words.size());
}

// Two copies of the same document are searched side by side, one with Find at every step and one
// with FindAgain after its first. Status and selection must agree at each step.
TEST(CommandsTest, FindAgainSearchesForTheStoredTextWithTheOptionsItIsGiven) {
  CommandModel finding(SteppingFixture());
  CommandModel again(SteppingFixture());
  ASSERT_EQ(kOk, finding.result);
  ASSERT_EQ(kOk, again.result);
  uint32_t status = 9;
  // Without a stored text the call succeeds and does nothing: the status keeps the 9 it was given.
  EXPECT_EQ(kOk, again.model->FindAgain(0, nullptr, &status)) << "nothing searched for yet";
  EXPECT_EQ(status, 9u);
  VString ta;
  ASSERT_EQ(kOk, ta.SetWide(u"TA", 2, kVStringUtf16LE));
  for (CommandModel* loaded : {&finding, &again}) ASSERT_EQ(kOk, loaded->Select(kStoryMain, 0, 0));
  // This first Find stores the text that FindAgain uses. It is also step 0 of the loop for this
  // model, which is why the loop does not search there again.
  ASSERT_EQ(kOk, again.model->Find(ta, 0, nullptr, &status));
  ASSERT_EQ(status, kFindFound);
  uint32_t found = 0;
  // Twelve steps need not all be finds: a status for reaching the end must match between the two
  // models as well.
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
  // Only the text is kept from the first search and not its options. With case matched, "TA" no
  // longer finds the "ta" in "beta".
  ASSERT_EQ(kOk, again.model->FindAgain(kFindMatchCase, nullptr, &status));
  EXPECT_EQ(status, kFindNotAnywhere);
}

// The rows of the table holding a position at a depth: each row's cell count, and each
// paragraph's row-end and depth as the model answers them.
struct TableShape {
  std::vector<uint32_t> cells;  // per row
  uint32_t start = 0;
  uint32_t end = 0;
};
// Finds the row at the position, goes up to the table's first row and then down row by row, noting
// the cell count of each. If there is no row of that depth at the position, the shape stays empty.
TableShape ShapeAt(CommandModel* loaded, uint32_t position, uint32_t depth) {
  TableShape shape;
  uint32_t start = 0;
  uint32_t end = 0;
  IModel* m = loaded->model.get();
  TapRecord row{};
  if (m->GetTableRowAt(kStoryMain, position, depth, &start, &end, &row) != kOk) return shape;
  // Back to the table's first row.
  while (start > 0) {
    uint32_t s = 0, e = 0;
    PapRecord pap{};
    // start - 1 is the last character before the row, so it lies in the row above if there is one.
    if (m->GetParagraphAt(kStoryMain, start - 1, nullptr, nullptr, &pap) != kOk) break;
    // The level is 0 outside a table. Inside one it is at least 1, even where the stored depth is
    // 0.
    uint32_t level = pap.bytes[kPapInTable] ? std::max<uint32_t>(1, pap.bytes[kPapTableDepth]) : 0;
    // A level below the wanted depth means that the table has ended. A deeper one does not,
    // because a cell of the row above may hold a nested table.
    if (level < depth || m->GetTableRowAt(kStoryMain, start - 1, depth, &s, &e, nullptr) != kOk) break;
    start = s;
  }
  shape.start = start;
  for (uint32_t at = start;;) {
    uint32_t s = 0, e = 0;
    PapRecord pap{};
    if (m->GetParagraphAt(kStoryMain, at, nullptr, nullptr, &pap) != kOk) break;
    const uint32_t level = pap.bytes[kPapInTable] ? std::max<uint32_t>(1, pap.bytes[kPapTableDepth]) : 0;
    // Ends at the first paragraph outside the table, and also if a row would not move the position
    // on, which would make the loop endless.
    if (level < depth || m->GetTableRowAt(kStoryMain, at, depth, &s, &e, &row) != kOk || e <= at) break;
    shape.cells.push_back(RowCellCount(row));
    shape.end = e;
    // The end of a row is the start of the next.
    at = e;
  }
  return shape;
}

TEST(CommandsTest, InsertedTablesHaveAtLeastOneRowAndAtMostSixtyThreeColumns) {
  struct Case {
    uint32_t rows, columns;
    uint32_t expected_rows, expected_columns;
  };
  // No rows become one row, no columns become one column, and 100 columns are cut down to 63.
  const std::vector<Case> cases = {{0, 3, 1, 3}, {2, 100, 2, 63}, {3, 2, 3, 2}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    // Each case works on a freshly loaded document, so the table of one cannot shift the positions
    // of the next.
    CommandModel loaded(CommandsFixture());
    ASSERT_EQ(kOk, loaded.result);
    const std::u16string before = loaded.StoryText();
    const uint32_t last = At(Narrow(before), "Last");
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, last, last));
    ASSERT_EQ(kOk, loaded.model->EditOutsideTable(c.rows, c.columns)) << c.rows << "x" << c.columns;
    const std::u16string after = loaded.StoryText();
    // Each row has a mark for every cell and one for its end. For 2 rows and 100 columns that is 2
    // * (63 + 1) = 128 marks.
    const uint32_t marks = c.expected_rows * (c.expected_columns + 1);
    ASSERT_EQ(after.size(), before.size() + marks);
    EXPECT_EQ(after.substr(0, last), before.substr(0, last));
    EXPECT_EQ(after.substr(last, marks), std::u16string(marks, u'\x07'));
    // The paragraph "Last" follows the table unchanged. No paragraph mark is added, because the
    // caret was already at a paragraph's start.
    EXPECT_EQ(after.substr(last + marks), before.substr(last));
    const DSelectionPair caret = loaded.Selected();
    EXPECT_EQ(caret.anchor, last) << "the caret at the table's start";
    EXPECT_EQ(caret.active, last);
    const TableShape shape = ShapeAt(&loaded, last, 1);
    EXPECT_EQ(shape.start, last);
    EXPECT_EQ(shape.end, last + marks);
    EXPECT_EQ(shape.cells, std::vector<uint32_t>(c.expected_rows, c.expected_columns));
    // One undo takes the whole table back.
    ASSERT_EQ(kOk, loaded.model->Undo());
    EXPECT_EQ(loaded.StoryText(), before);
  }
}

TEST(CommandsTest, ATableInsertedInsideAParagraphStartsOneOfItsOwn) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string before = loaded.StoryText();
  const uint32_t middle = At(Narrow(before), "text before");
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, middle, middle));
  ASSERT_EQ(kOk, loaded.model->EditOutsideTable(1, 2));
  const std::u16string after = loaded.StoryText();
  // The paragraph is split first with '\r'. Then come two cell marks and one row end, and the rest
  // of the text follows.
  EXPECT_EQ(after, before.substr(0, middle) + u"\r\x07\x07\x07" + before.substr(middle));
  EXPECT_EQ(loaded.Selected().anchor, middle + 1) << "after the paragraph mark put in first";
  PapRecord pap{};
  // Position 0 lies in the document's first paragraph, ahead of the place of the edit.
  ASSERT_EQ(kOk, loaded.model->GetParagraphAt(kStoryMain, 0, nullptr, nullptr, &pap));
  EXPECT_EQ(pap.bytes[kPapInTable], 0) << "the paragraph before stays outside";
  // The paragraph mark is at middle and the three table marks at middle + 1 to middle + 3, so the
  // rest of the text starts at middle + 4.
  ASSERT_EQ(kOk, loaded.model->GetParagraphAt(kStoryMain, middle + 4, nullptr, nullptr, &pap));
  EXPECT_EQ(pap.bytes[kPapInTable], 0) << "and so does the rest after it";
  EXPECT_EQ(ShapeAt(&loaded, middle + 1, 1).cells, std::vector<uint32_t>{2});
}

TEST(CommandsTest, ATableInsertedInACellIsNestedWithParagraphMarksForCells) {
  CommandModel loaded(CommandsFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string before = loaded.StoryText();
  const uint32_t b1 = At(Narrow(before), "b1");
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, b1, b1));
  TapRecord outer{};
  // The outer row is read before the edit, so the cell width used below is the one the nested
  // table had to fit.
  ASSERT_EQ(kOk, loaded.model->GetTableRowAt(kStoryMain, b1, 1, nullptr, nullptr, &outer));
  ASSERT_EQ(kOk, loaded.model->EditOutsideTable(2, 3));
  const std::u16string after = loaded.StoryText();
  // Two rows of three cells and a row end each make 2 * 4 = 8 marks. At depth 2 all of them are
  // '\r' and not character 7.
  EXPECT_EQ(after.substr(b1, 8), std::u16string(8, u'\r')) << "cell and row marks are paragraph marks";
  EXPECT_EQ(after.substr(b1 + 8), before.substr(b1));
  for (uint32_t p = b1; p < b1 + 8; ++p) {
    PapRecord pap{};
    ASSERT_EQ(kOk, loaded.model->GetParagraphAt(kStoryMain, p, nullptr, nullptr, &pap));
    EXPECT_EQ(pap.bytes[kPapInTable], 1) << p;
    // Row ends count as well as cells: each of the eight paragraphs must carry the depth itself,
    // since its character no longer shows that it belongs to a table.
    EXPECT_EQ(pap.bytes[kPapTableDepth], 2) << p;
  }
  const TableShape shape = ShapeAt(&loaded, b1, 2);
  EXPECT_EQ(shape.cells, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(shape.start, b1);
  EXPECT_EQ(shape.end, b1 + 8);
  // The nested rows fit the width of the cell that holds them.
  TapRecord inner{};
  ASSERT_EQ(kOk, loaded.model->GetTableRowAt(kStoryMain, b1, 2, nullptr, nullptr, &inner));
  // "b1" is the second cell of its row, so its width lies between boundaries 1 and 2.
  const int32_t cell_width = RowBoundary(outer, 2) - RowBoundary(outer, 1);
  EXPECT_GT(cell_width, 0);
  // The three nested cells span boundaries 0 to 3, and that whole width has to fit into the one
  // outer cell.
  EXPECT_LE(RowBoundary(inner, 3) - RowBoundary(inner, 0), cell_width);
  // The outer table keeps its two rows of two cells.
  EXPECT_EQ(ShapeAt(&loaded, b1, 1).cells, (std::vector<uint32_t>{2, 2}));
}

TEST(CommandsTest, RowsInsertedAfterThreeSelectedRowsCopyTheLastAndAreSelected) {
  // Runs once for rows put in after the selection and once for rows put in before it.
  for (uint32_t after : {1u, 0u}) {
    CommandModel loaded(CommandsFixture());
    ASSERT_EQ(kOk, loaded.result);
    const std::u16string plain = loaded.StoryText();
    const uint32_t last = At(Narrow(plain), "Last");
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, last, last));
    // Four rows of three cells take 4 * 4 = 16 marks, from last to last + 15.
    ASSERT_EQ(kOk, loaded.model->EditOutsideTable(4, 3));
    const std::u16string before = loaded.StoryText();
    // Rows 2 to 4 of the new table selected (each row is 4 marks).
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, last + 4 + 1, last + 12 + 2));
    // The selection runs from the second cell of row 2 to the third cell of row 4. It touches
    // three rows, so three are added, although neither end is at the edge of a row.
    ASSERT_EQ(kOk, loaded.model->EditInsideTable(&after)) << after;
    const std::u16string rows = loaded.StoryText();
    ASSERT_EQ(rows.size(), before.size() + 12);
    // The 16 marks of the table and the 12 new ones look alike, so the text alone does not show
    // where the rows went. The selection checked below does.
    EXPECT_EQ(rows.substr(last, 28), std::u16string(28, u'\x07'));
    EXPECT_EQ(rows.substr(last + 28), before.substr(last + 16));
    EXPECT_EQ(ShapeAt(&loaded, last, 1).cells, std::vector<uint32_t>(7, 3));
    // The three new rows are selected, each from its first cell to before its row mark.
    const uint32_t first_new = after ? last + 16 : last + 4;
    const uint32_t* pairs = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(kOk, loaded.model->GetSelection(kStoryMain, &count, &pairs));
    ASSERT_EQ(count, 3u);
    for (uint32_t r = 0; r < 3; ++r) {
      // The new rows are selected as separate pairs, 4 positions apart. The end is 3 past the
      // start, so the row mark itself stays out.
      EXPECT_EQ(std::min(pairs[2 * r], pairs[2 * r + 1]), first_new + 4 * r) << r;
      EXPECT_EQ(std::max(pairs[2 * r], pairs[2 * r + 1]), first_new + 4 * r + 3) << r;
    }
    ASSERT_EQ(kOk, loaded.model->Undo());
    EXPECT_EQ(loaded.StoryText(), before) << "one undo step";
  }
}

std::string Shell(const std::string& command) {
  std::string out;
  OleRunCommand(command, &out);
  return out;
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// InsertText types at the selection, so the caret is put in place first. The first failure is
// returned and the later steps are skipped.
QRESULT TypeAt(CommandModel* loaded, uint32_t position, const std::u16string& text) {
  QRESULT result = loaded->Select(kStoryMain, position, position);
  VString typed;
  if (result == kOk) result = typed.SetWide(text.data(), static_cast<uint32_t>(text.size()), kVStringUtf16LE);
  return result == kOk ? loaded->model->InsertText(&typed, 0) : result;
}

TEST(CommandsTest, ATableAndItsRowsAddedAndDeletedSavedReadInLibreOfficeAndAntiword) {
  const std::filesystem::path source = doctest::CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  if (Shell("command -v soffice").empty() || Shell("command -v antiword").empty()) {
    GTEST_SKIP() << "LibreOffice or antiword is not installed (tools/setup)";
  }
  testsupport::TempFolder out("tablesave");
  const std::filesystem::path path = out.path() / "table.doc";
  // The test saves over its file, so it works on a copy and leaves the corpus document as it is.
  std::filesystem::copy_file(source, path);
  // copy_file takes the permissions along, so a copy of a read-only document has to be made
  // writable before it can be saved.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
  {
    // The model lives only in this block, so it is closed before the other programs open the file.
    CommandModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
    ASSERT_EQ(loaded.Available(kCommandOutsideTable), 1u);
    ASSERT_EQ(kOk, loaded.model->EditOutsideTable(2, 3));
    // Each cell typed, from the last backwards so that the earlier ones stay where they are:
    // cell (r, c) is mark r * 4 + c.
    for (int cell = 6; cell >= 0; --cell) {
      // Marks 3 and 7 are the row ends, which take no text.
      if (cell % 4 == 3) continue;
      // The name tells the cell's place: mark 6 is row 1, column 2, so it is typed as "C12".
      const std::u16string name = {u'C', static_cast<char16_t>(u'0' + cell / 4),
                                   static_cast<char16_t>(u'0' + cell % 4)};
      ASSERT_EQ(kOk, TypeAt(&loaded, static_cast<uint32_t>(cell), name)) << cell;
    }
    // A row after the last one (the two rows now hold 13 characters each), and its first
    // cell typed.
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, 14, 14));
    // Rows go in after the caret's row. Three texts of three characters with their marks and the
    // row end make 13, so position 14 is in the second row and the new row starts at 26.
    uint32_t after = 1;
    ASSERT_EQ(kOk, loaded.model->EditInsideTable(&after));
    ASSERT_EQ(kOk, TypeAt(&loaded, 26, u"C20"));
    // A fourth row, then the first deleted again.
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, 27, 27));
    // The caret is in the row just typed into, so the fourth row follows that one.
    ASSERT_EQ(kOk, loaded.model->EditInsideTable(&after));
    // A caret anywhere in a row is enough to name it: position 1 is inside "C00", so the first row
    // is deleted.
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, 1, 1));
    ASSERT_EQ(kOk, loaded.model->DeleteTableRows());
    ASSERT_EQ(Narrow(loaded.StoryText()).substr(0, 30), "C10\x07" "C11\x07" "C12\x07\x07" "C20\x07\x07\x07\x07\x07\x07\x07\x07" "I am a");
    ASSERT_EQ(kOk, loaded.model->Save(0, 0));
  }
  // A user profile inside the temporary folder keeps this run apart from any other LibreOffice,
  // and the time limit keeps a stuck conversion from blocking the tests.
  const std::string office = "timeout 240 soffice -env:UserInstallation=file://" +
                             (out.path() / "lo").string() + " --headless --norestore ";
  Shell(office + "--convert-to docx --outdir " + Quote(out.path()) + " " + Quote(path) +
        " >/dev/null 2>&1");
  // Each table as "rows columns: cell texts".
  const std::string tables = Shell(
      "/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
      "[print(len(t.rows), len(t.columns), ':', ' '.join(c.text for r in t.rows for c in r.cells)) "
      "for t in d.tables]\" " + Quote(out.path() / "table.docx") + " 2>&1");
  // Five empty cells follow "C20". Joined by spaces, they leave five spaces before the line's end.
  EXPECT_NE(tables.find("3 3 : C10 C11 C12 C20     \n"), std::string::npos) << tables;
  // antiword reads the saved file with every cell's text (it lays the rows out otherwise than
  // LibreOffice, so only the texts are compared).
  const std::string text = Shell("antiword -w 0 " + Quote(path) + " 2>&1");
  for (const char* cell : {"C10", "C11", "C12", "C20", "I am a test document"}) {
    EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text.substr(0, 600);
  }
}

TEST(CommandsTest, WordSteppingPutsTheCheckersTextInAndGoesOnAfterIt) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string before = loaded.StoryText();
  const uint32_t beta = At(Narrow(before), "beta");
  const uint32_t gamma = At(Narrow(before), "gamma");
  // The selection covers "beta" to the end of "gamma" exactly, so these two words make up the
  // first part of the walk.
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, beta, gamma + 5));
  // Shorter and longer replacements inside the selection, then a stop at every word.
  RecordingChecker checker([](std::u16string* word) {
    // Words with a rule are replaced and the walk goes on by itself; any other word stops it.
    if (*word == u"beta") *word = u"b";
    else if (*word == u"gamma") *word = u"GAMMA-GAMMA";
    else if (*word == u"epsilon") *word = u"eps";
    else return kWordStop;
    return kWordReplace;
  });
  uint32_t status = 9;
  ASSERT_EQ(kOk, loaded.model->StartWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordsOfSelection) << "both words replaced, none left to stop at";
  EXPECT_EQ(checker.words, (std::vector<std::string>{"beta", "gamma"}));
  std::u16string expected = before;
  // The later word is changed first, so that the position of "beta" still holds for the second
  // replacement.
  expected.replace(gamma, 5, u"GAMMA-GAMMA");
  expected.replace(beta, 4, u"b");
  EXPECT_EQ(loaded.StoryText(), expected);
  // On after the selection: "Delta" is stopped at where it now stands, "epsilon" replaced.
  ASSERT_EQ(kOk, loaded.model->ContinueWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordFound);
  // "beta" lost 3 characters and "gamma" gained 6, so "Delta" now stands 3 further on. The walk
  // has to follow that shift to select it properly.
  const uint32_t delta = At(Narrow(expected), "DeXXlta");
  EXPECT_EQ(loaded.Selected().anchor, delta);
  EXPECT_EQ(loaded.Selected().active, delta + 7);
  ASSERT_EQ(kOk, loaded.model->ContinueWordSearch(&checker, &status));
  EXPECT_EQ(status, kWordFound);
  EXPECT_EQ(checker.words.back(), "zeta") << "after the replaced epsilon";
  const uint32_t epsilon = At(Narrow(expected), "epsilon");
  // Put into the expected text only now, because "epsilon" was replaced by the second continue and
  // not by the first.
  expected.replace(epsilon, 7, u"eps");
  EXPECT_EQ(loaded.StoryText(), expected);
  const uint32_t zeta = At(Narrow(expected), "zeta");
  // The selection counts from the text as it now stands, 4 characters shorter before "zeta" than
  // in the step above.
  EXPECT_EQ(loaded.Selected().anchor, zeta);
}

// Replaces "eta" by "ETA!" through IModel::ReplaceAll from a selection.
QRESULT ReplaceEta(CommandModel* loaded, uint32_t* status) {
  // The statuses of a replace-all are passed on through status, while the return value keeps the
  // first failure, including one from setting up the two strings.
  VString find, replacement;
  QRESULT result = find.SetWide(u"eta", 3, kVStringUtf16LE);
  if (result == kOk) result = replacement.SetWide(u"ETA!", 4, kVStringUtf16LE);
  QRESULT posted = kOk;
  if (result == kOk) result = loaded->model->ReplaceAll(find, replacement, 0, nullptr, status, &posted);
  return result;
}

TEST(CommandsTest, ReplaceAllIsOneUndoStepEvenWhenItGoesOnFromTheStart) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string before = loaded.StoryText();
  // From a caret at the start: "beta", "zeta" and "theta" (not the field's result) in one go.
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  uint32_t status = 9;
  ASSERT_EQ(kOk, ReplaceEta(&loaded, &status));
  EXPECT_EQ(status, kFindNotAnywhere);
  // The field's result "eta" is not counted. Replacing it as well would make four.
  EXPECT_EQ(loaded.model->GetFindState().replacements, 3u);
  EXPECT_FALSE(loaded.model->IsEditOpen()) << "a finished replace-all ends its edit";
  std::u16string all = before;
  for (const char16_t* word : {u"theta", u"zeta", u"beta"}) {
    const size_t at = all.find(word);
    ASSERT_NE(at, std::u16string::npos);
    // Only the last three letters change: in "theta", found at at, they start at at + 5 - 3, which
    // leaves "th" in front of "ETA!".
    all.replace(at + std::u16string(word).size() - 3, 3, u"ETA!");
  }
  EXPECT_EQ(loaded.StoryText(), all);
  ASSERT_EQ(kOk, loaded.model->Undo());
  EXPECT_EQ(loaded.StoryText(), before) << "one undo step";
  ASSERT_EQ(kOk, loaded.model->Redo());
  EXPECT_EQ(loaded.StoryText(), all);
  // Undone so that the next part starts from the original text and its positions.
  ASSERT_EQ(kOk, loaded.model->Undo());

  // From the selected "zeta" to the end (two), then on from the start ("beta"): the edit
  // stays open between the calls and both are undone together.
  const uint32_t zeta = At(Narrow(before), "zeta");
  // From here only "zeta" and "theta" lie ahead; "beta" is left for the second call, which goes on
  // from the start.
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, zeta, zeta + 4));
  ASSERT_EQ(kOk, ReplaceEta(&loaded, &status));
  EXPECT_EQ(status, kFindNotToEnd);
  EXPECT_EQ(loaded.model->GetFindState().replacements, 2u);
  // The open edit is what joins the two calls into one undo step, so it must not be ended until
  // the search has come all the way round.
  EXPECT_TRUE(loaded.model->IsEditOpen()) << "it can go on from the start";
  ASSERT_EQ(kOk, ReplaceEta(&loaded, &status));
  EXPECT_EQ(status, kFindNotAnywhere);
  // The count begins again with each call: two in the first, one in this one.
  EXPECT_EQ(loaded.model->GetFindState().replacements, 1u);
  EXPECT_FALSE(loaded.model->IsEditOpen());
  EXPECT_EQ(loaded.StoryText(), all);
  ASSERT_EQ(kOk, loaded.model->Undo());
  EXPECT_EQ(loaded.StoryText(), before) << "both calls in one undo step";

  // Stopped at the end and ended there by EndReplace: its two replacements are one step.
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, zeta, zeta + 4));
  ASSERT_EQ(kOk, ReplaceEta(&loaded, &status));
  ASSERT_EQ(status, kFindNotToEnd);
  // EndReplace closes the edit that was waiting to go on from the start. What was replaced so far
  // stays and becomes a complete undo step.
  ASSERT_EQ(kOk, loaded.model->EndReplace());
  EXPECT_FALSE(loaded.model->IsEditOpen());
  EXPECT_EQ(loaded.model->GetFindState().mode, kFindFinished);
  EXPECT_EQ(loaded.model->GetFindState().pending_mode, kFindFinished);
  EXPECT_NE(loaded.StoryText(), before);
  ASSERT_EQ(kOk, loaded.model->Undo());
  EXPECT_EQ(loaded.StoryText(), before);
}

TEST(CommandsTest, ReplaceNextReplacesTheSelectedMatchAndSelectsTheNext) {
  CommandModel loaded(SteppingFixture());
  ASSERT_EQ(kOk, loaded.result);
  const std::u16string before = loaded.StoryText();
  VString find, replacement;
  ASSERT_EQ(kOk, find.SetWide(u"eta", 3, kVStringUtf16LE));
  ASSERT_EQ(kOk, replacement.SetWide(u"ETA!", 4, kVStringUtf16LE));
  ASSERT_EQ(kOk, loaded.Select(kStoryMain, 0, 0));
  uint32_t status = 9;
  ASSERT_EQ(kOk, loaded.model->Find(find, 0, nullptr, &status));
  ASSERT_EQ(status, kFindFound);
  const uint32_t beta = At(Narrow(before), "beta");
  // The match is the "eta" inside "beta", so it starts one character into the word. The search is
  // not held to whole words.
  EXPECT_EQ(loaded.Selected().anchor, beta + 1);
  QRESULT posted = kOk;
  // The match selected by Find is replaced, and the same call moves on to the next one.
  ASSERT_EQ(kOk, loaded.model->ReplaceNext(find, replacement, 0, nullptr, &status, &posted));
  EXPECT_EQ(status, kFindFound);
  std::u16string expected = before;
  expected.replace(beta + 1, 3, u"ETA!");
  EXPECT_EQ(loaded.StoryText(), expected);
  const uint32_t zeta = At(Narrow(expected), "zeta");
  EXPECT_EQ(loaded.Selected().anchor, zeta + 1) << "the next match is selected";
  // The match is still "eta", three characters long: only the one that was selected before has
  // been replaced.
  EXPECT_EQ(loaded.Selected().active, zeta + 4);
  // An empty search text does nothing.
  VString empty;
  // The call succeeds with an empty search text and leaves the story as it is.
  ASSERT_EQ(kOk, loaded.model->ReplaceNext(empty, replacement, 0, nullptr, &status, &posted));
  EXPECT_EQ(loaded.StoryText(), expected);
}

// The first table row of the main text (depth 1) within its first characters; kNone for none.
uint32_t FirstRowStart(IModel* m, uint32_t limit) {
  // Goes from paragraph to paragraph, and limit keeps the walk short in a long document.
  uint32_t length = 0;
  if (m->GetStoryRange(kStoryMain, nullptr, &length) != kOk) return kNone;
  for (uint32_t at = 0; at < std::min(length, limit);) {
    uint32_t end = 0;
    PapRecord pap{};
    // A paragraph that does not end after its start would keep the loop in place, so it counts as
    // no table found.
    if (m->GetParagraphAt(kStoryMain, at, nullptr, &end, &pap) != kOk || end <= at) return kNone;
    // A flagged paragraph with a stored depth of 0 is taken as depth 1. Deeper paragraphs are
    // passed over, so the position belongs to the outer table itself.
    if (pap.bytes[kPapInTable] && std::max<uint32_t>(1, pap.bytes[kPapTableDepth]) == 1) return at;
    at = end;
  }
  return kNone;
}

TEST(CommandsTest, RowsCopiedInCorpusTablesKeepTheirTemplatesCells) {
  uint32_t tables = 0;
  uint32_t refused = 0;
  for (const auto& path : doctest::CorpusDocuments()) {
    CommandModel loaded(path);
    // Documents that do not load or have no table near their start are passed over. They count
    // neither as tables nor as refused.
    if (loaded.result != kOk) continue;
    IModel* m = loaded.model.get();
    const uint32_t row = FirstRowStart(m, 20000);
    if (row == kNone) continue;
    SCOPED_TRACE(path.filename().string());
    const std::u16string before = loaded.StoryText();
    uint32_t row_start = 0, row_end = 0;
    TapRecord template_row{};
    // Read before the edit: it gives the end of the template row, where the copy has to begin, and
    // the boundaries to compare with.
    ASSERT_EQ(kOk, m->GetTableRowAt(kStoryMain, row, 1, &row_start, &row_end, &template_row));
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, row, row));
    uint32_t after = 1;
    const QRESULT result = m->EditInsideTable(&after);
    if (result == docErrNoEntry) {
      // A row whose paragraphs do not make up whole cells (o_kurs.doc has one) is refused
      // and left as it was.
      EXPECT_EQ(loaded.StoryText(), before);
      ++refused;
      continue;
    }
    ASSERT_EQ(kOk, result);
    const std::u16string rows = loaded.StoryText();
    const uint32_t cells = RowCellCount(template_row);
    // The new row after the template: one mark for each cell and one for the row end, each
    // the template's kind of mark.
    ASSERT_EQ(rows.size(), before.size() + cells + 1);
    // Everything up to the end of the template row is unchanged. The next check finds the old rest
    // of the text right behind the new row.
    EXPECT_EQ(rows.substr(0, row_end), before.substr(0, row_end));
    EXPECT_EQ(rows.substr(row_end + cells + 1), before.substr(row_end));
    TapRecord copy{};
    uint32_t copy_start = 0, copy_end = 0;
    ASSERT_EQ(kOk, m->GetTableRowAt(kStoryMain, row_end, 1, &copy_start, &copy_end, &copy));
    EXPECT_EQ(copy_start, row_end);
    EXPECT_EQ(copy_end, row_end + cells + 1);
    ASSERT_EQ(RowCellCount(copy), cells);
    // A row of n cells has n + 1 boundaries, so the last index is included.
    for (uint32_t c = 0; c <= cells; ++c) {
      EXPECT_EQ(RowBoundary(copy, c), RowBoundary(template_row, c)) << "boundary " << c;
    }
    ASSERT_EQ(kOk, m->Undo());
    // Undo has to bring the text back before the document is counted as a table that worked.
    EXPECT_EQ(loaded.StoryText(), before);
    ++tables;
  }
  if (tables == 0) GTEST_SKIP() << "no corpus document with a table (or no corpus)";
  EXPECT_GE(tables, 3u);
  // The test allows for a few refusals, but a rise in their number shows that rows are being
  // turned down that used to be copied.
  EXPECT_LE(refused, 2u);
}

TEST(CommandsTest, TabInTheLastCellAddsARowWhereTheSettingSaysSo) {
  for (uint32_t mode : {kEditModeTabs, 0u}) {
    CommandModel loaded(CommandsFixture());
    ASSERT_EQ(kOk, loaded.result);
    // The setting belongs to the binding, and it is in place before the tab is typed.
    loaded.binding.GetEditSettings()->mode = mode;
    const uint32_t last = At(Narrow(loaded.StoryText()), "Last");
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, last, last));
    ASSERT_EQ(kOk, loaded.model->EditOutsideTable(1, 2));
    const std::u16string before = loaded.StoryText();
    // The table is one row of two cells, with its marks at last and last + 1 and the row end at
    // last + 2. The caret is therefore in the last cell.
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, last + 1, last + 1));
    VString tab;
    ASSERT_EQ(kOk, tab.SetWide(u"\t", 1, kVStringUtf16LE));
    ASSERT_EQ(kOk, loaded.model->InsertText(&tab, kInsertNextCell));
    const std::u16string after = loaded.StoryText();
    if (mode == kEditModeTabs) {
      EXPECT_EQ(after.size(), before.size() + 3) << "a row of two cells after the last";
      EXPECT_EQ(ShapeAt(&loaded, last, 1).cells, (std::vector<uint32_t>{2, 2}));
      // The new row starts right after the old row end at last + 2.
      EXPECT_EQ(loaded.Selected().anchor, last + 3) << "the caret in the new row's first cell";
    } else {
      EXPECT_EQ(after, before) << "without the setting the caret stays in the last cell";
    }
    // From the last cell of a row to the next row's first, past the row's end mark.
    const std::string text = Narrow(loaded.StoryText());
    const uint32_t b1 = At(text, "b1");
    const uint32_t a2 = At(text, "a2");
    ASSERT_EQ(kOk, loaded.Select(kStoryMain, b1, b1));
    // The same move works in both modes here, because a next row already exists and none has to be
    // added.
    ASSERT_EQ(kOk, loaded.model->InsertText(&tab, kInsertNextCell));
    EXPECT_EQ(loaded.Selected().anchor, a2);
    // Moving on selects what the cell holds: the two characters of "a2". The mark after them is
    // left out, so typing over the selection would not take it.
    EXPECT_EQ(loaded.Selected().active, a2 + 2) << "the cell without its mark";
  }
}

}  // namespace
}  // namespace word
