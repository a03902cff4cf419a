// Find and replace on the editable scripted model: a table of words searched from a caret, from
// a selection and within a range, with case and whole words, wrapping to the document's start;
// fields and headers never searched; replace next and replace all in one user action.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>

#include "word/model/DChangeJournal.h"
#include "word/model/DWordModelBase.h"
#include "word/model/TextQueries.h"
#include "word/model/tests/EditableModel.h"

namespace word {
namespace testsupport {
namespace {

const std::u16string kMain =
    u"The cat sat. Cat scat on the CAT mat\r"
    u"\x13 HYPERLINK \"cat\" \x14" u"cat link\x15 concat cat-flap\r"
    u"Last cat\r";
const std::u16string kNotes = u"A cat note\r";
const std::u16string kHeaders = u"cat header\r";

class FindModel : public EditableModel {
 public:
  // Only the main text and the notes have text here.
  using EditableModel::EditableModel;
};

struct FindFixture {
  FindFixture(const std::u16string& main = kMain, bool stories_too = true)
      : f(main, "find") {
    if (stories_too) {
      model.stories[kStoryFootnotes] = kNotes;
      model.stories[kStoryHeaders] = kHeaders;
      model.footnote_length = static_cast<uint32_t>(kNotes.size());
      model.header_length = static_cast<uint32_t>(kHeaders.size());
    }
    EXPECT_EQ(kOk, model.Load(&f.document, &f.binding, 0, 0, nullptr, nullptr, 0));
  }
  // Finds until the search reports no match; the document start of every match, in order.
  std::vector<uint32_t> FindAll(const char16_t* word, uint32_t options, uint32_t* last_status) {
    VString text;
    text.SetWideZ(word, kVStringUtf16LE);
    std::vector<uint32_t> found;
    for (int guard = 0; guard < 100; ++guard) {
      uint32_t status = 99;
      EXPECT_EQ(kOk, model.Find(text, options, nullptr, &status));
      if (status != kFindFound) {
        *last_status = status;
        break;
      }
      auto selection = model.Selection();
      EXPECT_EQ(1u, selection.size());
      uint32_t story = model.GetSelectionList()->GetStory();
      uint32_t start = selection[0].first;
      if (story == kStoryFootnotes) start += static_cast<uint32_t>(model.Text().size());
      found.push_back(start);
      EXPECT_EQ(selection[0].second - selection[0].first, std::u16string(word).size());
    }
    return found;
  }
  ModelFixture f;
  FindModel model;
};

// The body text as a reader prints it: the main text without its fields, then the notes.
std::u16string BodyWithoutFields(std::vector<uint32_t>* positions) {
  std::u16string body;
  const std::u16string all = kMain + kNotes;
  int depth = 0;
  for (uint32_t i = 0; i < all.size(); ++i) {
    if (all[i] == 19) ++depth;
    if (depth == 0) {
      body.push_back(all[i]);
      positions->push_back(i);
    }
    if (all[i] == 21) --depth;
  }
  return body;
}

// A neighbour continues the word; a joining one (apostrophe, hyphen, full stop) only with a
// word character beyond it.
bool Continues(const std::u16string& body, int64_t at, int step) {
  if (at < 0 || at >= static_cast<int64_t>(body.size())) return false;
  uint32_t joining = 0;
  if (!IsWordCharacter(body[at], &joining)) return false;
  if (!joining) return true;
  const int64_t beyond = at + step;
  return beyond >= 0 && beyond < static_cast<int64_t>(body.size()) &&
         IsWordCharacter(body[beyond], &joining);
}

// Where a plain search over the printed body text finds the word, from the caret on and then
// from the start up to the caret.
std::vector<uint32_t> Expected(const std::u16string& word, bool match_case, bool whole,
                               uint32_t caret) {
  std::vector<uint32_t> positions;
  std::u16string body = BodyWithoutFields(&positions);
  std::u16string needle = word;
  if (!match_case) {
    auto lower = [](std::u16string s) {
      for (char16_t& c : s) c = static_cast<char16_t>(std::towlower(c));
      return s;
    };
    body = lower(body);
    needle = lower(needle);
  }
  std::vector<uint32_t> after, before;
  for (size_t at = body.find(needle); at != std::u16string::npos; at = body.find(needle, at + 1)) {
    if (whole && (Continues(body, static_cast<int64_t>(at) - 1, -1) ||
                  Continues(body, static_cast<int64_t>(at + needle.size()), 1))) {
      continue;
    }
    const uint32_t p = positions[at];
    (p >= caret ? after : before).push_back(p);
  }
  after.insert(after.end(), before.begin(), before.end());
  return after;
}

TEST(FindReplace, TableOfWordsFromACaretWrapsOnce) {
  struct Case {
    const char16_t* word;
    uint32_t options;
    uint32_t caret;
  } cases[] = {
      {u"cat", 0, 0},
      {u"cat", kFindMatchCase, 0},
      {u"cat", kFindWholeWords, 0},
      {u"Cat", kFindMatchCase | kFindWholeWords, 0},
      {u"cat", 0, 20},
      {u"cat", kFindWholeWords, 50},
      {u"at", 0, 9},
      {u"flap", 0, 60},
      {u"link", 0, 0},       // only in a field's result
      {u"HYPERLINK", 0, 0},  // only in a field's code
      {u"header", 0, 0},     // only in a header
      {u"note", 0, 70},      // in the notes
      {u"t c", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.word, c.word + std::u16string(c.word).size())
                                    << " options " << c.options << " caret " << c.caret);
    FindFixture t;
    Select(&t.model, {{c.caret, c.caret}});
    uint32_t status = 99;
    const std::vector<uint32_t> found = t.FindAll(c.word, c.options, &status);
    EXPECT_EQ(found, Expected(c.word, c.options & kFindMatchCase, c.options & kFindWholeWords,
                              c.caret));
    EXPECT_EQ(kFindNotAnywhere, status);
  }
}

TEST(FindReplace, ASelectionThatIsTheWordContinuesAfterItThenWraps) {
  FindFixture t;
  const uint32_t last = static_cast<uint32_t>(kMain.rfind(u"cat"));
  Select(&t.model, {{last, last + 3}});
  VString text;
  ASSERT_EQ(kOk, t.model.GetFindTextFromSelection(&text));
  EXPECT_EQ(UnitsOf(text), u"cat");
  EXPECT_EQ(kFindFromSelection, t.model.GetFindState().mode);
  // After it: the note's "cat", then the end of the document.
  uint32_t status = 99;
  ASSERT_EQ(kOk, t.model.Find(text, kFindWholeWords, nullptr, &status));
  EXPECT_EQ(kFindFound, status);
  EXPECT_EQ(kStoryFootnotes, t.model.GetSelectionList()->GetStory());
  ASSERT_EQ(kOk, t.model.Find(text, kFindWholeWords, nullptr, &status));
  EXPECT_EQ(kFindNotToEnd, status);
  // The next search starts at the document's start and stops before the first selection.
  std::vector<uint32_t> wrapped;
  for (;;) {
    ASSERT_EQ(kOk, t.model.Find(text, kFindWholeWords, nullptr, &status));
    if (status != kFindFound) break;
    wrapped.push_back(t.model.Selection()[0].first);
  }
  EXPECT_EQ(kFindNotAnywhere, status);
  const std::vector<uint32_t> all = Expected(u"cat", false, true, 0);
  EXPECT_EQ(wrapped, std::vector<uint32_t>(all.begin(), all.end() - 2));
}

TEST(FindReplace, WithinASelectedRangeThenOnAfterIt) {
  FindFixture t;
  Select(&t.model, {{0, 11}});  // "The cat sat": not a find text (it holds spaces)
  VString word;
  word.SetWideZ(u"at", kVStringUtf16LE);
  ASSERT_EQ(kOk, t.model.GetFindTextFromSelection(nullptr));
  EXPECT_EQ(kFindInRange, t.model.GetFindState().mode);
  std::vector<uint32_t> found;
  uint32_t status = 99;
  for (;;) {
    ASSERT_EQ(kOk, t.model.Find(word, 0, nullptr, &status));
    if (status != kFindFound) break;
    found.push_back(t.model.Selection()[0].first);
  }
  EXPECT_EQ(found, (std::vector<uint32_t>{5, 9}));
  EXPECT_EQ(kFindNotInRange, status);
  // The next search goes on after the range.
  ASSERT_EQ(kOk, t.model.Find(word, 0, nullptr, &status));
  EXPECT_EQ(kFindFound, status);
  EXPECT_EQ(14u, t.model.Selection()[0].first);  // "Cat"
}

TEST(FindReplace, MatchesAcrossChunkBoundariesAndProgressStops) {
  std::u16string text(10238, u'x');
  text += u" needle ";
  text += std::u16string(25000, u'y');
  text += u"needle\r";
  FindFixture t(text, false);
  Select(&t.model, {{0, 0}});
  uint32_t status = 99;
  EXPECT_EQ(t.FindAll(u"needle", 0, &status),
            (std::vector<uint32_t>{10239, static_cast<uint32_t>(text.size() - 7)}));

  struct Stopper : IFindProgress {
    void Report(float fraction, uint8_t* stop) override {
      reports.push_back(fraction);
      *stop = reports.size() == 2;
    }
    std::vector<float> reports;
  } stopper;
  VString word;
  word.SetWideZ(u"absent", kVStringUtf16LE);
  Select(&t.model, {{0, 0}});
  ASSERT_EQ(kOk, t.model.Find(word, 0, &stopper, &status));
  EXPECT_EQ(kFindStopped, status);
  ASSERT_EQ(2u, stopper.reports.size());
  EXPECT_GT(stopper.reports[1], stopper.reports[0]);
  EXPECT_LT(stopper.reports[1], 1.0f);
}

// The change records of the journal with the group-end flag.
uint32_t UserActions(EditableModel& model, ModelFixture& f) {
  model.GetChangeJournal()->FlushFile();
  const std::vector<uint8_t> bytes = ReadHostFile(
      f.binding.SessionFile(std::string(model.GetSessionPrefix()) + "GChange.qrn"));
  uint32_t ends = 0;
  for (size_t at = 0; at + kChangeRecordSize <= bytes.size(); at += kChangeRecordSize) {
    if (bytes[at + 13] & (kChangeGroupEnd >> 8)) ++ends;
  }
  return ends;
}

TEST(FindReplace, ReplaceAllIsOneUserActionAndKeepsTheSelectionOnItsText) {
  const std::u16string main = u"a cat, a Cat, a dog; concat cat.\rkeep this\r";
  FindFixture t(main, false);
  // A caret inside "keep", after every match: the search runs from it and wraps.
  const uint32_t keep = static_cast<uint32_t>(main.find(u"keep"));
  Select(&t.model, {{keep + 2, keep + 2}});
  VString find, replacement;
  find.SetWideZ(u"cat", kVStringUtf16LE);
  replacement.SetWideZ(u"tiger", kVStringUtf16LE);
  const uint32_t before = UserActions(t.model, t.f);
  uint32_t status = 99;
  QRESULT posted = 1;
  ASSERT_EQ(kOk, t.model.ReplaceAll(find, replacement, kFindWholeWords, nullptr, &status, &posted));
  EXPECT_EQ(kOk, posted);
  EXPECT_EQ(t.model.Text(), u"a tiger, a tiger, a dog; concat tiger.\rkeep this\r");
  EXPECT_EQ(3u, t.model.GetFindState().replacements);
  // The kept caret moved with its text.
  ASSERT_EQ(1u, t.model.Selection().size());
  const auto kept = t.model.Selection()[0];
  EXPECT_EQ(kept.first, kept.second);
  EXPECT_EQ(t.model.Text().substr(kept.first - 2, 4), u"keep");
  // One user action, left open until EndReplace.
  EXPECT_TRUE(t.model.IsEditOpen());
  ASSERT_EQ(kOk, t.model.EndReplace());
  EXPECT_FALSE(t.model.IsEditOpen());
  EXPECT_EQ(before + 1, UserActions(t.model, t.f));
}

TEST(FindReplace, ReplaceNextReplacesTheSelectedMatchAndFindsTheNext) {
  FindFixture t(u"one two one two one\r", false);
  VString find, replacement;
  find.SetWideZ(u"one", kVStringUtf16LE);
  replacement.SetWideZ(u"1", kVStringUtf16LE);
  Select(&t.model, {{0, 0}});
  uint32_t status = 99;
  QRESULT posted = 1;
  // The caret is no match: nothing replaced, the first match found.
  ASSERT_EQ(kOk, t.model.ReplaceNext(find, replacement, 0, nullptr, &status, &posted));
  EXPECT_EQ(t.model.Text(), u"one two one two one\r");
  EXPECT_EQ(t.model.Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}}));
  ASSERT_EQ(kOk, t.model.ReplaceNext(find, replacement, 0, nullptr, &status, &posted));
  EXPECT_EQ(t.model.Text(), u"1 two one two one\r");
  EXPECT_EQ(kFindFound, status);
  EXPECT_EQ(t.model.Selection(), (std::vector<std::pair<uint32_t, uint32_t>>{{6, 9}}));
  EXPECT_FALSE(t.model.IsEditOpen());  // each replacement its own action
  const uint32_t actions = UserActions(t.model, t.f);
  ASSERT_EQ(kOk, t.model.ReplaceNext(find, replacement, 0, nullptr, &status, &posted));
  EXPECT_EQ(t.model.Text(), u"1 two 1 two one\r");
  EXPECT_EQ(actions + 1, UserActions(t.model, t.f));
}

}  // namespace
}  // namespace testsupport
}  // namespace word
