// Find through IModel on the corpus's binary documents: the matches of a table of words, with
// and without case and whole words, are as many as a plain search finds in the text antiword
// and wvText print (data/find_oracle.txt, made by find_oracle.py); none lies in a header or a
// field; a search from a caret finds those after it first and then, wrapping, those before;
// a search from a selected match goes on to the end, reports it, and then wraps.  A replace-all
// is one undo step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/VString.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DSelection.h"
#include "word/model/ModelMessages.h"
#include "word/model/TextQueries.h"

namespace word {
namespace {

using doctest::LoadedModel;

struct OracleRow {
  std::string kind;
  std::string word;
  uint32_t options;
  int antiword;
  int wvtext;
};

std::map<std::string, std::vector<OracleRow>> ReadOracle() {
  std::map<std::string, std::vector<OracleRow>> rows;
  std::ifstream in(doctest::FixturePath("find_oracle.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, kind, word, options, a, w;
    if (!std::getline(fields, file, '\t') || !std::getline(fields, kind, '\t') ||
        !std::getline(fields, word, '\t') || !std::getline(fields, options, '\t') ||
        !std::getline(fields, a, '\t') || !std::getline(fields, w, '\t')) {
      continue;
    }
    rows[file].push_back(OracleRow{kind, word, static_cast<uint32_t>(std::stoul(options)),
                                   std::stoi(a), std::stoi(w)});
  }
  return rows;
}

struct Match {
  uint32_t story;
  uint32_t start;
  uint32_t end;
  bool operator<(const Match& o) const {
    return story != o.story ? story < o.story : start < o.start;
  }
  bool operator==(const Match& o) const { return story == o.story && start == o.start; }
};

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return s;
}

void SetText(const std::string& ascii, VString* text) {
  std::u16string wide(ascii.begin(), ascii.end());
  text->SetWide(wide.data(), static_cast<uint32_t>(wide.size()), kVStringUtf16LE);
}

// Searches over a loaded document through IModel.
class Searcher {
 public:
  explicit Searcher(LoadedModel* loaded) : loaded_(loaded), model_(loaded->model.get()) {
    for (uint32_t story = 0; story < kStoryNone; ++story) loaded_->StoryText(story, &texts_[story]);
  }

  void Select(uint32_t story, uint32_t anchor, uint32_t active) {
    const DSelectionPair pair{anchor, active};
    ASSERT_EQ(kOk, model_->GetSelectionChanger()->ChangeSelection(story, 1, &pair, 0,
                                                                   kNoWindowBound,
                                                                   kNoWindowBound));
  }

  // One Find; the match it selected (checked: the word, body text, outside fields), or the
  // status when it found none.
  bool FindOne(const std::string& word, uint32_t options, Match* match, uint32_t* status) {
    *status = 99;
    VString text;
    SetText(word, &text);
    EXPECT_EQ(kOk, model_->Find(text, options, nullptr, status));
    if (*status != kFindFound) return false;
    uint32_t story = kStoryNone, count = 0;
    const uint32_t* pairs = nullptr;
    EXPECT_EQ(kOk, model_->GetSelectionStory(&story));
    EXPECT_EQ(kOk, model_->GetSelection(story, &count, &pairs));
    if (count != 1 || pairs == nullptr || story >= kStoryNone) {
      ADD_FAILURE() << "the match is not one selected range";
      return false;
    }
    match->story = story;
    match->start = std::min(pairs[0], pairs[1]);
    match->end = std::max(pairs[0], pairs[1]);
    EXPECT_NE(kStoryHeaders, story);
    EXPECT_NE(kStoryHeaderTextBoxes, story);
    const std::u16string& story_text = texts_[story];
    const std::u16string wide(word.begin(), word.end());
    EXPECT_EQ(wide.size(), match->end - match->start);
    if (match->end <= story_text.size()) {
      const std::u16string found = story_text.substr(match->start, match->end - match->start);
      if (options & kFindMatchCase) {
        EXPECT_EQ(wide, found);
      } else {
        EXPECT_EQ(Lower(wide), Lower(found));
      }
    }
    // No character of the match is hidden or belongs to a field.
    for (uint32_t p = match->start; p < match->end; ++p) {
      uint32_t s = 0, e = 0, plain = 0;
      EXPECT_EQ(kOk, model_->GetFieldExtentAt(story, p, &s, &e, &plain));
      EXPECT_EQ(1u, plain) << "story " << story << " position " << p;
    }
    return true;
  }

  // Every match in the order found from the current selection until a search finds none.
  std::vector<Match> FindAll(const std::string& word, uint32_t options, uint32_t* last,
                             size_t limit) {
    std::vector<Match> found;
    Match m{};
    while (found.size() <= limit && FindOne(word, options, &m, last)) found.push_back(m);
    return found;
  }

  // The raw occurrences of the word in the body stories, as a plain search over each story's
  // whole text finds them (whole words judged on that text).
  std::vector<Match> Occurrences(const std::string& word, uint32_t options) const {
    std::vector<Match> all;
    const std::u16string wide(word.begin(), word.end());
    const std::u16string needle = options & kFindMatchCase ? wide : Lower(wide);
    for (uint32_t story : {kStoryMain, kStoryFootnotes, kStoryAnnotations, kStoryEndnotes,
                           kStoryTextBoxes}) {
      const std::u16string& text = texts_[story];
      const std::u16string hay = options & kFindMatchCase ? text : Lower(text);
      for (size_t at = hay.find(needle); at != std::u16string::npos; at = hay.find(needle, at + 1)) {
        const size_t end = at + needle.size();
        auto joins = [&](size_t neighbour, size_t beyond, bool has_beyond) {
          uint32_t joining = 0;
          if (!IsWordCharacter(text[neighbour], &joining)) return false;
          return !joining || (has_beyond && IsWordCharacter(text[beyond], nullptr));
        };
        if (options & kFindWholeWords) {
          if (at >= 1 && joins(at - 1, at - 2, at >= 2)) continue;
          if (end < text.size() && joins(end, end + 1, end + 1 < text.size())) continue;
        }
        all.push_back(Match{story, static_cast<uint32_t>(at), static_cast<uint32_t>(end)});
      }
    }
    return all;
  }

  // Occurrences that the readers print but the search passes by: in a field's result (a
  // search skips fields whole) or in text the model does not show (deleted revisions, hidden
  // text).  Field codes are printed by neither.
  // Occurrences beside skipped text are counted in bordering: the search judges whole words
  // and overlaps on the text it reads, the readers on text with those characters in it.
  int PrintedButSkipped(const std::string& word, uint32_t options, int* bordering) {
    int n = 0;
    *bordering = 0;
    uint32_t s = 0, e = 0, plain = 0, shown = 0, reasons = 0;
    for (const Match& m : Occurrences(word, options)) {
      if (model_->GetFieldExtentAt(m.story, m.start, &s, &e, &plain) != kOk || plain) continue;
      if (model_->GetVisibilityAt(m.story, m.start, &s, &e, &shown, &reasons) != kOk) continue;
      if ((reasons & 0x1) == 0) ++n;
    }
    // Whole or not, an occurrence beside skipped text may be judged either way.
    for (const Match& m : Occurrences(word, options & ~kFindWholeWords)) {
      if (model_->GetFieldExtentAt(m.story, m.start, &s, &e, &plain) != kOk || !plain) continue;
      uint32_t before = 1, after = 1;
      if (m.start > 0) model_->GetFieldExtentAt(m.story, m.start - 1, &s, &e, &before);
      if (m.end < texts_[m.story].size()) model_->GetFieldExtentAt(m.story, m.end, &s, &e, &after);
      *bordering += !before || !after;
    }
    return n;
  }

  const std::u16string& StoryText(uint32_t story) const { return texts_[story]; }

  // The first occurrences in the body stories that the search did not find, with what the
  // model says of them, for the failure message.
  std::string Missing(const std::string& word, uint32_t options, const std::set<Match>& found) {
    std::ostringstream out;
    const std::u16string wide(word.begin(), word.end());
    int shown = 0;
    const std::vector<Match> raw = Occurrences(word, options);
    const std::set<Match> raw_set(raw.begin(), raw.end());
    for (const Match& m : found) {
      if (raw_set.count(m) == 0)
        out << " [found in story " << m.story << " at " << m.start << ": "
            << std::string(texts_[m.story].begin() + std::max<int>(0, int(m.start) - 20),
                           texts_[m.story].begin() + std::min<size_t>(texts_[m.story].size(), m.end + 20))
            << "]";
    }
    for (const Match& m : raw) {
      if (found.count(m) != 0) continue;
      if (shown++ == 6) break;
      uint32_t s = 0, e = 0, visible = 0, reasons = 0;
      model_->GetVisibilityAt(m.story, m.start, &s, &e, &visible, &reasons);
      out << " [story " << m.story << " at " << m.start << " shown " << visible << " reasons "
          << reasons << "]";
    }
    return out.str();
  }

 private:
  LoadedModel* loaded_;
  IModel* model_;
  std::u16string texts_[kStoryNone];
};

// Where two texts part, for a failure's message.
std::string FirstDifference(const std::u16string& got, const std::u16string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  if (at == got.size() && at == want.size()) return "";
  const size_t from = at > 30 ? at - 30 : 0;
  return " at " + std::to_string(at) + ": got \"" + doctest::oracles::ToUtf8(got.substr(from, 70)) +
         "\" expected \"" + doctest::oracles::ToUtf8(want.substr(from, 70)) + "\"";
}

constexpr int kShards = 10;

class FindCorpus : public ::testing::TestWithParam<int> {};

TEST_P(FindCorpus, MatchesAreThoseOfTheReadersText) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const auto oracle = ReadOracle();
  ASSERT_FALSE(oracle.empty());
  int index = 0;
  for (const auto& [name, rows] : oracle) {
    if (index++ % kShards != GetParam()) continue;
    SCOPED_TRACE(name);
    LoadedModel loaded(doctest::CorpusDocument(name.c_str()), u"tika");
    ASSERT_EQ(kOk, loaded.result);
    Searcher search(&loaded);
    for (const OracleRow& row : rows) {
      SCOPED_TRACE(row.word + " options " + std::to_string(row.options));
      // Where the two readers print the word differently (hidden text, headers and text
      // boxes printed by one of them), the word is only checked never to be found in headers.
      const bool agree = row.antiword == row.wvtext;
      // Words found hundreds of times take a request each: left out to keep the test short.
      if (row.antiword > 300) continue;
      search.Select(kStoryMain, 0, 0);
      uint32_t status = 0;
      const std::vector<Match> found =
          search.FindAll(row.word, row.options, &status, static_cast<size_t>(row.antiword) + 8);
      EXPECT_EQ(kFindNotAnywhere, status);
      const std::set<Match> distinct(found.begin(), found.end());
      EXPECT_EQ(found.size(), distinct.size()) << "a match found twice";
      if (!agree && row.kind != "absent") continue;
      int bordering = 0;
      int expected = row.antiword - search.PrintedButSkipped(row.word, row.options, &bordering);
      if (row.kind == "absent") {
        // Printed by wvText only: header and footer words are never found, nor hidden ones;
        // the words of text boxes and comments, which antiword leaves out, are body text.
        int elsewhere = 0;
        for (const Match& m : found)
          elsewhere += m.story == kStoryTextBoxes || m.story == kStoryAnnotations;
        expected = elsewhere;
        bordering = 0;
      }
      EXPECT_NEAR(expected, static_cast<int>(found.size()), bordering)
          << search.Missing(row.word, row.options, distinct);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, FindCorpus, ::testing::Range(0, kShards));

// From a caret inside the text: the matches after it in order, then, in the same run of
// requests, those before it; from a selected match: on to the end, status 2, then from the
// start.
TEST(FindCorpusOrder, CaretAndSelectionStartsAndWrap) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  struct Case {
    const char* file;
    const char* word;
  };
  const Case cases[] = {{"53379.doc", "would"}, {"parentinvguid.doc", "teachers"},
                        {"53446.doc", "lakeland"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LoadedModel loaded(doctest::CorpusDocument(c.file), u"tika");
    ASSERT_EQ(kOk, loaded.result);
    Searcher search(&loaded);
    uint32_t status = 0;
    search.Select(kStoryMain, 0, 0);
    const std::vector<Match> all = search.FindAll(c.word, 0, &status, 100000);
    ASSERT_GE(all.size(), 4u);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_TRUE(all[i - 1] < all[i]) << i;

    // A caret just after the start of the third match.
    const size_t third = 2;
    ASSERT_EQ(kStoryMain, all[third].story);
    search.Select(kStoryMain, all[third].start + 1, all[third].start + 1);
    const std::vector<Match> from_caret = search.FindAll(c.word, 0, &status, 100000);
    EXPECT_EQ(kFindNotAnywhere, status);
    std::vector<Match> expected(all.begin() + third + 1, all.end());
    expected.insert(expected.end(), all.begin(), all.begin() + third + 1);
    EXPECT_EQ(expected, from_caret);

    // The second match selected: the find text is the selection; the search goes on after it.
    search.Select(kStoryMain, all[1].start, all[1].end);
    VString text;
    ASSERT_EQ(kOk, loaded.model->GetFindTextFromSelection(&text));
    std::u16string got;
    for (uint32_t i = 0; i < text.GetLength(); ++i) got.push_back(static_cast<char16_t>(text.GetCharAt(i)));
    EXPECT_EQ(Lower(std::u16string(c.word, c.word + std::char_traits<char>::length(c.word))),
              Lower(got));
    search.Select(kStoryMain, all[1].start, all[1].end);
    const std::vector<Match> onward = search.FindAll(c.word, 0, &status, 100000);
    EXPECT_EQ(kFindNotToEnd, status);
    EXPECT_EQ(std::vector<Match>(all.begin() + 2, all.end()), onward);
    // The next request starts at the document's start.
    Match first{};
    ASSERT_TRUE(search.FindOne(c.word, 0, &first, &status));
    EXPECT_EQ(all[0], first);
  }
}

// Replace all: every match replaced in one user action: the body stories read as the old text
// with each match of the search replaced, the headers as they were; one undo takes every
// replacement back (runs, paragraphs, bookmarks and selection too), one redo brings them back.
TEST(ReplaceAllCorpus, EveryMatchReplacedInOneUndoStep) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  struct Case {
    const char* file;
    const char* word;
    const char* replacement;
    uint32_t options;
  };
  const Case cases[] = {
      {"53379.doc", "would", "might well", kFindWholeWords},  // longer, many regions
      {"53446.doc", "Lakeland", "LL", kFindMatchCase},         // shorter
      {"parentinvguid.doc", "teachers", "staff", 0},           // notes and fields beside
      {"61911.doc", "Format", "Formatierung", 0},              // headers hold none of it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LoadedModel loaded(doctest::CorpusDocument(c.file), u"tika");
    ASSERT_EQ(kOk, loaded.result);
    IModel* model = loaded.model.get();
    const edittest::Snapshot before = edittest::TakeSnapshot(model, 400);
    std::u16string old_texts[kStoryNone];
    for (uint32_t story = 0; story < kStoryNone; ++story) loaded.StoryText(story, &old_texts[story]);
    Searcher search(&loaded);
    uint32_t status = 0;
    search.Select(kStoryMain, 0, 0);
    const std::vector<Match> matches = search.FindAll(c.word, c.options, &status, 100000);
    ASSERT_FALSE(matches.empty());
    // The expected texts: each match replaced, from the last one back.
    std::u16string expected[kStoryNone];
    for (uint32_t story = 0; story < kStoryNone; ++story) expected[story] = old_texts[story];
    const std::string replacement(c.replacement);
    const std::u16string wide(replacement.begin(), replacement.end());
    for (auto m = matches.rbegin(); m != matches.rend(); ++m)
      expected[m->story].replace(m->start, m->end - m->start, wide);

    search.Select(kStoryMain, 0, 0);
    VString text, by;
    SetText(c.word, &text);
    SetText(c.replacement, &by);
    QRESULT posted = kOk;
    ASSERT_EQ(kOk, model->ReplaceAll(text, by, c.options, nullptr, &status, &posted));
    EXPECT_EQ(kOk, posted);
    EXPECT_NE(kFindFound, status);
    ASSERT_EQ(kOk, model->EndReplace());
    for (uint32_t story = 0; story < kStoryNone; ++story) {
      std::u16string now;
      ASSERT_EQ(kOk, loaded.StoryText(story, &now));
      EXPECT_TRUE(now == expected[story]) << "story " << story << FirstDifference(now, expected[story]);
    }
    ASSERT_EQ(kOk, model->Undo());
    EXPECT_EQ("", edittest::Difference(before, edittest::TakeSnapshot(model, 400)));
    ASSERT_EQ(kOk, model->Redo());
    for (uint32_t story = 0; story < kStoryNone; ++story) {
      std::u16string now;
      ASSERT_EQ(kOk, loaded.StoryText(story, &now));
      EXPECT_TRUE(now == expected[story]) << "story " << story << " after redo";
    }
  }
}

}  // namespace
}  // namespace word
