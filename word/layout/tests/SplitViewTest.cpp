// The split view, the focus and the story windows at both screens: a split shows the main text
// in two halves that scroll apart and close again; the focus moves from window to window and
// wraps; a tap on a note's, comment's or text box's mark opens its window at that note with
// the text antiword gives (data/notes_antiword.txt, made by data/notes_oracle.py), and a tap on
// the note's own mark goes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/VString.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/TextOracles.h"
#include "word/layout/DTextBlock.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWindowCaption.h"
#include "word/layout/DWordView.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/ModelMessages.h"

namespace {

using word::DWindow;
using word::DWindowBase;
using word::DWindowList;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::Screen;
using word::viewtest::RecordingScrollbars;
using word::viewtest::ViewSession;

std::u16string Text(word::IModel* model, uint32_t story, uint32_t from, uint32_t to) {
  VString text;
  EXPECT_EQ(model->GetText(story, from, to - from, &text), kOk);
  text.ConvertTo(kVStringUtf16LE);
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out += static_cast<char16_t>(text.GetCharAt(i));
  return out;
}


// A note's text as antiword prints it: without its own mark, the spaces round it and the
// paragraph ends.
std::string NoteText(std::u16string text) {
  auto strip = [](char16_t c) { return c == 0x02 || c == 0x05 || c == u' ' || c == u'\t' || c == u'\r'; };
  while (!text.empty() && strip(text.front())) text.erase(text.begin());
  while (!text.empty() && strip(text.back())) text.pop_back();
  for (char16_t& c : text)
    if (c == u'\r') c = u' ';
  return word::doctest::oracles::ToUtf8(text);
}

// The notes' rows of the oracle for one document, in order.
std::vector<std::pair<std::string, std::string>> OracleNotes(const std::string& name) {
  std::ifstream file(word::viewtest::FixturePath("notes_antiword.txt"));
  std::vector<std::pair<std::string, std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos || line.substr(0, a) != name) continue;
    rows.emplace_back(line.substr(a + 1, b - a - 1), line.substr(b + 1));
  }
  return rows;
}

DWindowList* Half(ViewSession& s, uint32_t index) {
  DWindowBase* child = nullptr;
  return s.view.GetChild(index, &child) == kOk && child->kind() == word::kWindowKindList
             ? static_cast<DWindowList*>(child)
             : nullptr;
}

DWindow* PaneOf(DWindowList* list, uint32_t index) {
  DWindowBase* child = nullptr;
  return list != nullptr && list->GetChild(index, &child) == kOk &&
                 child->kind() == word::kWindowKindPane
             ? static_cast<DWindow*>(child)
             : nullptr;
}

// The rows of the screen's pixels that a rectangle of the view covers.
std::vector<uint32_t> Rows(ViewSession& s, const QRect& r) { return s.story.Pixels(0, r); }

uint32_t SelectionStory(ViewSession& s) {
  uint32_t story = word::kStoryNone;
  EXPECT_EQ(s.story.view.loaded.model->GetSelectionStory(&story), kOk);
  return story;
}

// A press and a release at the point, as the stylus gives them.
void Tap(ViewSession& s, const QPoint& at) {
  bool handled = false;
  ASSERT_EQ(s.view.PointerDown(0, 1, 0, &at, &handled), kOk);
  ASSERT_EQ(s.view.HandlePointer(0, 1, 0, &at, &handled), kOk);
}

// Puts the caret before the position, shows it, and gives the point just right of the caret,
// on the character at the position.
QPoint PointAt(ViewSession& s, uint32_t story, uint32_t position) {
  word::DSelectionPair pair{position, position};
  EXPECT_EQ(s.story.view.context.selection_changer->ChangeSelection(story, 1, &pair, 0,
                                                                     kViewUnset, kViewUnset),
            kOk);
  auto* show = new word::DShowSelectionMessage();
  show->value = 3;
  EXPECT_EQ(s.story.view.context.listeners->Broadcast(word::kShowSelectionChannel, show), kOk);
  show->Release();
  EXPECT_EQ(s.view.PlaceCaret(story, static_cast<int32_t>(position), 3), kOk);
  word::DCursor* caret = nullptr;
  s.view.GetCursor(&caret);
  QRect r{0, 0, 0, 0};
  EXPECT_NE(caret, nullptr);
  if (caret != nullptr) {
    EXPECT_EQ(caret->GetRect(&r), kOk);
  }
  EXPECT_GT(r.height, 0) << "the caret at " << position << " is not shown";
  return QPoint{r.x + r.width + 1, r.y + r.height / 2};
}

class SplitViewTest : public ::testing::TestWithParam<Screen> {
 protected:
  const std::filesystem::path& path_ = word::viewtest::ParagraphsDocument();
};

// A split gives the lower half (the smaller of an odd height) to a pane over the same text
// with the split bar; each half scrolls alone; a second split changes nothing; closing the
// split gives the upper half the whole view, as a view scrolled alike shows it.
TEST_P(SplitViewTest, SplitScrollEachHalfAndClose) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  // The caret leaves the upper half for the new one: the rows are compared right of it.
  word::DCursor* caret = nullptr;
  s.view.GetCursor(&caret);
  ASSERT_NE(caret, nullptr);
  QRect at{0, 0, 0, 0};
  ASSERT_EQ(caret->GetRect(&at), kOk);
  const int32_t left = at.x + at.width;
  const std::vector<uint32_t> before = Rows(s, QRect{left, s.rect.y, s.rect.width - left, s.rect.height});
  ASSERT_EQ(s.view.SplitWindow(), kOk);
  EXPECT_EQ(s.view.command_depth(), 0u);
  bool split = false;
  ASSERT_EQ(s.view.IsSplit(&split), kOk);
  ASSERT_TRUE(split);
  ASSERT_EQ(s.view.ChildCount(), 2u);
  DWindowList* upper = Half(s, 0);
  DWindowList* lower = Half(s, 1);
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  QRect u{0, 0, 0, 0}, l{0, 0, 0, 0};
  upper->GetRect(&u);
  lower->GetRect(&l);
  const int32_t half = s.rect.height / 2;
  EXPECT_EQ(u.y, s.rect.y);
  EXPECT_EQ(u.height, s.rect.height - half);
  EXPECT_EQ(l.y, s.rect.y + s.rect.height - half);
  EXPECT_EQ(l.height, half);
  DWindow* top = PaneOf(upper, 0);
  DWindow* bottom = PaneOf(lower, 0);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  EXPECT_EQ(top->caption(), nullptr);
  ASSERT_NE(bottom->caption(), nullptr);
  EXPECT_EQ(bottom->caption()->GetKind(), word::kCaptionSplitBar);
  int32_t first = 0, last = 0;
  ASSERT_EQ(bottom->GetShownRange(&first, &last), kOk);
  EXPECT_EQ(first, s.story.story_start);
  EXPECT_EQ(last, s.story.story_end);
  // The new half has the focus.
  word::IParentWindow* active = nullptr;
  ASSERT_EQ(s.view.GetActiveWindow(&active), kOk);
  EXPECT_EQ(active, lower);
  // The upper half keeps the rows it showed.
  const QRect upper_content{left, u.y, s.rect.width - RecordingScrollbars::kWidth - left, u.height};
  std::vector<uint32_t> upper_rows = Rows(s, upper_content);
  const int32_t kept_width = s.rect.width - left;
  std::vector<uint32_t> kept;
  for (int32_t row = 0; row < u.height; ++row)
    for (int32_t x = 0; x < upper_content.width; ++x)
      kept.push_back(before[static_cast<size_t>(row * kept_width + x)]);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(upper_rows, kept, upper_content.width), -1);
  // Scrolling the lower half leaves the upper one as it was, and the other way round.
  const QRect lower_area{0, l.y, s.rect.width, l.height};
  std::vector<uint32_t> lower_rows = Rows(s, lower_area);
  auto thumb = [&s](DWindow* pane) { return s.bars.bars[pane->vertical_scrollbar()].position; };
  ASSERT_EQ(s.view.ScrollPage(1, bottom->vertical_scrollbar()), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(Rows(s, upper_content), upper_rows, upper_content.width), -1);
  EXPECT_EQ(thumb(top), 0);
  EXPECT_GT(thumb(bottom), 0);
  lower_rows = Rows(s, lower_area);
  ASSERT_EQ(s.view.ScrollPage(1, top->vertical_scrollbar()), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(Rows(s, lower_area), lower_rows, s.rect.width), -1);
  EXPECT_GT(thumb(top), 0);
  EXPECT_NE(word::viewtest::FirstDifferentRow(Rows(s, upper_content), upper_rows, upper_content.width), -1);
  // A second split changes nothing.
  const std::vector<uint32_t> split_screen = s.Screenful();
  ASSERT_EQ(s.view.SplitWindow(), kOk);
  EXPECT_EQ(s.view.ChildCount(), 2u);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(s.Screenful(), split_screen, s.rect.width), -1);
  // Closed, the upper half takes the whole view.
  ASSERT_EQ(s.view.CloseSplitPanes(), kOk);
  ASSERT_EQ(s.view.IsSplit(&split), kOk);
  EXPECT_FALSE(split);
  ASSERT_EQ(s.view.ChildCount(), 1u);
  upper->GetRect(&u);
  EXPECT_EQ(u.y, s.rect.y);
  EXPECT_EQ(u.height, s.rect.height);
  ASSERT_EQ(upper->ChildCount(), 1u);
  ViewSession fresh(path_, GetParam());
  ASSERT_EQ(fresh.init, kOk);
  ASSERT_EQ(fresh.view.Open(&fresh.rect), kOk);
  ASSERT_EQ(fresh.view.ScrollPage(1, fresh.Pane()->vertical_scrollbar()), kOk);
  const QRect content{0, s.rect.y, s.rect.width - RecordingScrollbars::kWidth, s.rect.height};
  EXPECT_EQ(word::viewtest::FirstDifferentRow(Rows(s, content), Rows(fresh, content), content.width), -1);
  // Closing again closes nothing.
  EXPECT_EQ(s.view.CloseSplitPanes(), kOk);
  EXPECT_EQ(s.view.ChildCount(), 1u);
}

// An unsplit view closes nothing; a view lower than two panes' minimum is not split.
TEST_P(SplitViewTest, CloseOnUnsplitAndSplitOfALowView) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.SplitWindow(), kOk);  // nothing shown yet: nothing to split
  EXPECT_EQ(s.view.ChildCount(), 0u);
  QRect low{0, s.rect.y, s.rect.width, 2 * word::kMinimumPaneHeight - 1};
  ASSERT_EQ(s.view.Open(&low), kOk);
  ASSERT_EQ(s.view.CloseSplitPanes(), kOk);
  EXPECT_EQ(s.view.ChildCount(), 1u);
  ASSERT_EQ(s.view.SplitWindow(), kOk);
  bool split = true;
  ASSERT_EQ(s.view.IsSplit(&split), kOk);
  EXPECT_FALSE(split);
  EXPECT_EQ(s.view.ChildCount(), 1u);
  EXPECT_EQ(s.view.command_depth(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Screens, SplitViewTest, ::testing::ValuesIn(kScreens));

// The story windows of a document with notes, comments and a text box.
class StoryWindowTest : public ::testing::TestWithParam<Screen> {
 protected:
  std::filesystem::path path_{word::viewtest::FixturePath("stories.doc")};
};

// Each mark of the main text opens its window at its note, whose text is antiword's (the
// comments' the fixture's own); a tap on the note's mark goes back to the reference.
void OpenEveryNoteFromItsMark(ViewSession& s, const std::string& name, bool all_stories) {
  word::IModel* model = s.story.view.loaded.model.get();
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  const std::u16string main = Text(model, 0, 0, static_cast<uint32_t>(s.story.story_end));
  std::vector<std::pair<std::string, std::string>> oracle = OracleNotes(name);
  ASSERT_FALSE(oracle.empty());
  std::map<uint32_t, std::vector<std::string>> seen;  // story: the notes' texts in order
  for (uint32_t at = 0; at < main.size(); ++at) {
    const char16_t c = main[at];
    if (c != 0x02 && c != 0x05 && c != 0x08 && c != 0x01) continue;
    uint32_t story = word::kStoryNone, start = 0, end = 0;
    if (c == 0x02 && model->GetFootnoteTextRange(0, at, &start, &end) == kOk) {
      story = word::kStoryFootnotes;
    } else if (c == 0x02 && model->GetEndnoteTextRange(0, at, &start, &end) == kOk) {
      story = word::kStoryEndnotes;
    } else if (c == 0x05 && model->GetCommentTextRange(0, at, &start, &end) == kOk) {
      story = word::kStoryAnnotations;
    } else if ((c == 0x08 || c == 0x01) && model->GetShapeTextRange(0, at, &start, &end) == kOk) {
      story = word::kStoryTextBoxes;
    }
    if (story == word::kStoryNone || (!all_stories && story != word::kStoryFootnotes)) continue;
    SCOPED_TRACE("mark at " + std::to_string(at) + " story " + std::to_string(story));
    Tap(s, PointAt(s, 0, at));
    EXPECT_EQ(s.view.command_depth(), 0u);
    uint32_t index = 0;
    ASSERT_TRUE(s.view.FindStoryWindow(story, kViewUnset, kViewUnset, &index));
    DWindowBase* child = nullptr;
    ASSERT_EQ(s.view.GetChild(index, &child), kOk);
    auto* pane = static_cast<DWindow*>(child);
    ASSERT_NE(pane->caption(), nullptr);
    EXPECT_EQ(pane->caption()->GetKind(), word::DWindowCaption::KindOfStory(story));
    word::DPaneViewRecord record{};
    ASSERT_EQ(pane->GetViewRecord(&record), kOk);
    EXPECT_EQ(record.first_visible, static_cast<int32_t>(start));
    seen[story].push_back(NoteText(Text(model, story, start, end)));
    if (story == word::kStoryTextBoxes) continue;
    // The note's own mark, its first character, leads back to the reference.
    Tap(s, PointAt(s, story, start));
    EXPECT_EQ(SelectionStory(s), 0u);
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    ASSERT_EQ(model->GetSelection(0, &count, &pairs), kOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::min(pairs[0], pairs[1]), at);
  }
  std::vector<std::string> notes = seen[word::kStoryFootnotes];
  if (all_stories) {
    for (const std::string& n : seen[word::kStoryEndnotes]) notes.push_back(n);
    for (const std::string& n : seen[word::kStoryTextBoxes]) notes.push_back(n);
    EXPECT_EQ(seen[word::kStoryAnnotations],
              (std::vector<std::string>{"A comment on this.", "Another comment."}));
  }
  std::vector<std::string> theirs;
  for (const auto& row : oracle) theirs.push_back(row.second);
  EXPECT_EQ(notes, theirs);
}

TEST_P(StoryWindowTest, MarksOpenTheirWindowsWithAntiwordsText) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  OpenEveryNoteFromItsMark(s, "stories.doc", true);
}

// The focus goes from the main text to the notes' window and from the last window back to
// the first.
TEST_P(StoryWindowTest, NextWindowWrapsRound) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.ActivateNextWindow(), kOk);  // one window: the focus stays
  EXPECT_EQ(SelectionStory(s), 0u);
  ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryFootnotes), kOk);
  ASSERT_EQ(s.view.ChildCount(), 2u);
  EXPECT_EQ(SelectionStory(s), word::kStoryFootnotes);  // the new window took the caret
  ASSERT_EQ(s.view.ActivateNextWindow(), kOk);
  EXPECT_EQ(SelectionStory(s), 0u);
  ASSERT_EQ(s.view.ActivateNextWindow(), kOk);
  EXPECT_EQ(SelectionStory(s), word::kStoryFootnotes);
  ASSERT_EQ(s.view.ActivateNextWindow(), kOk);
  EXPECT_EQ(SelectionStory(s), 0u);
  EXPECT_EQ(s.view.command_depth(), 0u);
}

// A selection in a story no window shows opens that story's window when it is shown, in the
// half that has the focus; a split whose half is too low for two panes closes its story
// windows first.
TEST_P(StoryWindowTest, ShowingASelectionInAHiddenStoryOpensItsWindow) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.SplitWindow(), kOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(s.story.view.loaded.model->GetStoryRange(word::kStoryEndnotes, &start, &end), kOk);
  ASSERT_LT(start, end);
  word::DSelectionPair pair{start + 1, start + 1};
  ASSERT_EQ(s.story.view.context.selection_changer->ChangeSelection(word::kStoryEndnotes, 1, &pair, 0,
                                                                     kViewUnset, kViewUnset),
            kOk);
  auto* show = new word::DShowSelectionMessage();
  show->value = 3;
  ASSERT_EQ(s.story.view.context.listeners->Broadcast(word::kShowSelectionChannel, show), kOk);
  show->Release();
  EXPECT_EQ(s.view.command_depth(), 0u);
  bool open = false;
  ASSERT_EQ(s.view.IsEndnoteWindowOpen(&open), kOk);
  EXPECT_TRUE(open);
  bool split = false;
  ASSERT_EQ(s.view.IsSplit(&split), kOk);
  if (GetParam().height < 640) {
    // The small screen's half has no room for a second pane: the split gave way.
    EXPECT_FALSE(split);
    return;
  }
  ASSERT_TRUE(split);
  DWindowList* lower = Half(s, 1);
  ASSERT_NE(lower, nullptr);
  EXPECT_TRUE(lower->FindStoryWindow(word::kStoryEndnotes, kViewUnset, kViewUnset, nullptr));
  EXPECT_FALSE(Half(s, 0)->FindStoryWindow(word::kStoryEndnotes, kViewUnset, kViewUnset, nullptr));
  // Closing the split closes the lower half with its endnotes.
  ASSERT_EQ(s.view.CloseSplitPanes(), kOk);
  ASSERT_EQ(s.view.IsEndnoteWindowOpen(&open), kOk);
  EXPECT_FALSE(open);
}

// The view opened on the text-box fixture: its model and main text.
void OpenTextBoxes(ViewSession& s, word::IModel** model, std::u16string* main) {
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  *model = s.story.view.loaded.model.get();
  *main = Text(*model, 0, 0, static_cast<uint32_t>(s.story.story_end));
}

// A text-box window keeps showing its own box while another box of the story changes: text
// typed into the box before it, or deleted from it, moves the shown box's positions.
TEST_P(StoryWindowTest, ATextBoxWindowKeepsItsBoxWhenAnEarlierBoxChanges) {
  using word::edittest::Select;
  using word::edittest::Type;
  ViewSession s(word::viewtest::FixturePath("text_boxes.doc"), GetParam());
  word::IModel* model = nullptr;
  std::u16string main;
  ASSERT_NO_FATAL_FAILURE(OpenTextBoxes(s, &model, &main));
  std::vector<std::pair<uint32_t, uint32_t>> boxes;  // each box's range with its mark
  std::vector<uint32_t> marks;
  for (uint32_t at = 0; at < main.size(); ++at) {
    uint32_t start = 0, end = 0;
    if ((main[at] == 0x08 || main[at] == 0x01) &&
        model->GetShapeTextRange(0, at, &start, &end) == kOk && end > start) {
      boxes.push_back({start, end});
      marks.push_back(at);
    }
  }
  ASSERT_GE(boxes.size(), 2u) << "the fixture has two text boxes";
  ASSERT_LT(boxes[0].first, boxes[1].first);
  // Each box's link names that box again.
  for (const auto& [start, end] : boxes) {
    uint32_t link = 0, s0 = 0, e0 = 0;
    ASSERT_EQ(model->GetTextBoxLink(word::kStoryTextBoxes, start + 1, &link), kOk);
    ASSERT_EQ(model->GetTextBoxRangeOfLink(word::kStoryTextBoxes, link, &s0, &e0), kOk);
    EXPECT_EQ(s0, start);
    EXPECT_EQ(e0, end);
  }
  const std::string second = NoteText(Text(model, 5, boxes[1].first, boxes[1].second));
  Tap(s, PointAt(s, 0, marks[1]));
  uint32_t index = 0;
  ASSERT_TRUE(s.view.FindStoryWindow(word::kStoryTextBoxes, kViewUnset, kViewUnset, &index));
  DWindowBase* child = nullptr;
  ASSERT_EQ(s.view.GetChild(index, &child), kOk);
  auto* pane = static_cast<DWindow*>(child);
  auto shown = [&] {
    int32_t first = 0, last = 0;
    EXPECT_EQ(pane->GetShownRange(&first, &last), kOk);
    return NoteText(Text(model, 5, static_cast<uint32_t>(first), static_cast<uint32_t>(last)));
  };
  ASSERT_EQ(shown(), second);
  const uint32_t in_first = boxes[0].first + 1;
  struct Edit {
    const char* name;
    uint32_t from, to;
    const char16_t* text;
  } edits[] = {
      {"a character typed into the first box", in_first, in_first, u"x"},
      {"a word typed into the first box", in_first, in_first, u"longer words "},
      {"the typing deleted again", in_first, in_first + 14, u""},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(Select(model, word::kStoryTextBoxes, {{e.from, e.to}}), kOk);
    ASSERT_EQ(Type(model, e.text), kOk);
    EXPECT_EQ(s.view.command_depth(), 0u);
    EXPECT_EQ(shown(), second);
  }
}

// Typing into the box a text-box window shows is laid out in place, as in any other pane: the
// box's block takes the change (it lays out the lines again, a block made afresh would have
// laid out none) and the screen is what the panes laid out afresh show.
TEST_P(StoryWindowTest, TypingInTheShownBoxIsLaidOutInPlace) {
  ViewSession s(word::viewtest::FixturePath("text_boxes.doc"), GetParam());
  word::IModel* model = nullptr;
  std::u16string main;
  ASSERT_NO_FATAL_FAILURE(OpenTextBoxes(s, &model, &main));
  uint32_t mark = 0, start = 0, end = 0;
  while (mark < main.size() &&
         !((main[mark] == 0x08 || main[mark] == 0x01) &&
           model->GetShapeTextRange(0, mark, &start, &end) == kOk && end > start + 2))
    ++mark;
  ASSERT_LT(mark, main.size()) << "the fixture has a text box";
  Tap(s, PointAt(s, 0, mark));
  uint32_t index = 0;
  ASSERT_TRUE(s.view.FindStoryWindow(word::kStoryTextBoxes, kViewUnset, kViewUnset, &index));
  DWindowBase* child = nullptr;
  ASSERT_EQ(s.view.GetChild(index, &child), kOk);
  auto* pane = static_cast<DWindow*>(child);
  const std::string box = NoteText(Text(model, word::kStoryTextBoxes, start, end));
  for (const char16_t* typed : {u"x", u"more "}) {
    SCOPED_TRACE(word::doctest::oracles::ToUtf8(typed));
    ASSERT_EQ(word::edittest::Select(model, word::kStoryTextBoxes, {{start + 1, start + 1}}), kOk);
    ASSERT_EQ(word::edittest::Type(model, typed), kOk);
    EXPECT_EQ(s.view.command_depth(), 0u);
    ASSERT_NE(pane->root(), nullptr);
    auto* block = dynamic_cast<word::DTextBlock*>(pane->root()->visible().First());
    ASSERT_NE(block, nullptr);
    EXPECT_GT(block->relaid_lines(), 0u);
    int32_t first = 0, last = 0;
    ASSERT_EQ(pane->GetShownRange(&first, &last), kOk);
    EXPECT_EQ(first, static_cast<int32_t>(start));
    const std::vector<uint32_t> edited = s.Screenful();
    ASSERT_EQ(s.view.Relayout(), kOk);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(edited, s.Screenful(), s.rect.width), -1);
  }
  EXPECT_NE(NoteText(Text(model, word::kStoryTextBoxes, start, end + 6)), box);
}

INSTANTIATE_TEST_SUITE_P(Screens, StoryWindowTest, ::testing::ValuesIn(kScreens));

// parentinvguid.doc's footnotes open from their marks with the text antiword gives.
TEST(StoryWindowCorpus, ParentinvguidFootnotesOpenFromTheirMarks) {
  std::filesystem::path path = word::doctest::CorpusDocument("parentinvguid.doc");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(std::to_string(screen.width));
    ViewSession s(path, screen);
    ASSERT_EQ(s.story.view.status(), kOk);
    ASSERT_EQ(s.init, kOk);
    OpenEveryNoteFromItsMark(s, "parentinvguid.doc", false);
  }
}

}  // namespace

namespace {

// Edits through the model while the view shows the document: each pane lays out again what
// changed, and the screen is what the same panes laid out afresh from their first lines show.
TEST_P(SplitViewTest, EditsLeaveTheScreenAsAFreshLayout) {
  using word::edittest::Select;
  using word::edittest::Type;
  for (bool split : {false, true}) {
  SCOPED_TRACE(split ? "split" : "unsplit");
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.ScrollPage(1, 0u), kOk);
  word::IModel* m = s.story.view.loaded.model.get();
  DWindow* pane = s.Pane();
  ASSERT_NE(pane, nullptr);
  // Split, the lower half pages on: the two halves show the edits at other places.
  if (split) {
    ASSERT_EQ(s.view.SplitWindow(), kOk);
    ASSERT_EQ(s.view.ScrollPage(1, 0u), kOk);
  }
  word::DPaneViewRecord record{};
  ASSERT_EQ(pane->GetViewRecord(&record), kOk);
  const uint32_t at = static_cast<uint32_t>(record.first_visible) + 60;
  struct Edit {
    const char* name;
    std::function<void()> run;
  } edits[] = {
      {"typed", [&] { ASSERT_EQ(Select(m, 0, {{at, at}}), kOk); ASSERT_EQ(Type(m, u"typed"), kOk); }},
      {"deleted", [&] { ASSERT_EQ(Select(m, 0, {{at, at + 3}}), kOk); ASSERT_EQ(Type(m, u""), kOk); }},
      {"split", [&] { ASSERT_EQ(Select(m, 0, {{at + 7, at + 7}}), kOk); ASSERT_EQ(Type(m, u"\r"), kOk); }},
      {"across paragraphs",
       [&] {
         uint32_t ps = 0, pe = 0;
         ASSERT_EQ(m->GetParagraphAt(0, at, &ps, &pe, nullptr), kOk);
         ASSERT_EQ(Select(m, 0, {{pe - 4, pe + 6}}), kOk);
         ASSERT_EQ(Type(m, u""), kOk);
       }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    ASSERT_NO_FATAL_FAILURE(e.run());
    EXPECT_EQ(s.view.command_depth(), 0u);
    const std::vector<uint32_t> edited = s.Screenful();
    ASSERT_EQ(s.view.Relayout(), kOk);
    EXPECT_EQ(word::viewtest::FirstDifferentRow(edited, s.Screenful(), s.rect.width), -1);
  }
  }
}

// Deleting the marks of every comment empties the comments' story: its window closes.
TEST(StoryWindowEdits, AWindowWhoseStoryEmptiesCloses) {
  ViewSession s(word::viewtest::FixturePath("stories.doc"), kScreens[0]);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryAnnotations), kOk);
  bool open = false;
  ASSERT_EQ(s.view.IsCommentWindowOpen(&open), kOk);
  ASSERT_TRUE(open);
  word::IModel* m = s.story.view.loaded.model.get();
  const std::u16string main = Text(m, 0, 0, static_cast<uint32_t>(s.story.story_end));
  const size_t first = main.find(char16_t{5}), last = main.rfind(char16_t{5});
  ASSERT_NE(first, std::u16string::npos);
  ASSERT_EQ(word::edittest::Select(m, 0, {{static_cast<uint32_t>(first), static_cast<uint32_t>(last + 1)}}),
            kOk);
  ASSERT_EQ(word::edittest::Type(m, u""), kOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(m->GetStoryRange(word::kStoryAnnotations, &start, &end), kOk);
  ASSERT_EQ(start, end);
  ASSERT_EQ(s.view.IsCommentWindowOpen(&open), kOk);
  EXPECT_FALSE(open);
  EXPECT_EQ(s.view.ChildCount(), 1u);
  EXPECT_EQ(s.view.command_depth(), 0u);
}

}  // namespace

namespace {

// While a press on an entry of a table of contents holds the tap-snap flag, a stylus move
// closer than 6 pixels on both axes is no move; a farther one starts the press again as a
// plain one (which clears the flag) and drags.
TEST(TapSnapTest, MovesCloserThanSixPixelsAreIgnored) {
  ViewSession s(word::viewtest::ParagraphsDocument(), kScreens[0]);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  const QPoint down{100, s.rect.y + 60};
  const struct {
    int32_t dx, dy;
    bool ignored;
  } moves[] = {{5, 0, true},  {0, 5, true},  {5, 5, true},  {-5, -5, true},
               {6, 0, false}, {0, 6, false}, {-6, 0, false}, {5, -6, false}};
  for (const auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.dx) + "," + std::to_string(m.dy));
    bool handled = false;
    ASSERT_EQ(s.view.PointerDown(0, 1, 0, &down, &handled), kOk);
    s.story.view.context.caret_state->tap_snap = 1;
    const QPoint to{down.x + m.dx, down.y + m.dy};
    ASSERT_EQ(s.view.PointerMove(0, 1, 0, &to, &handled), kOk);
    EXPECT_EQ(s.view.caret_state().tap_snap != 0, m.ignored);
    s.story.view.context.caret_state->tap_snap = 0;
    ASSERT_EQ(s.view.HandlePointer(0, 1, 0, &down, &handled), kOk);
  }
}

}  // namespace

namespace {

// What lies under a point, for the context menu: text, a mark, and text in the selection in
// the content; the caption of a story window on it.
TEST(HitTestPartTest, TheContentAnswersWhatLiesUnderThePoint) {
  ViewSession s(word::viewtest::FixturePath("stories.doc"), kScreens[0]);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  word::IModel* m = s.story.view.loaded.model.get();
  const std::u16string main = Text(m, 0, 0, static_cast<uint32_t>(s.story.story_end));
  const uint32_t mark = static_cast<uint32_t>(main.find(char16_t{2}));
  const uint32_t plain = static_cast<uint32_t>(main.find(u"quick"));
  ASSERT_LT(mark, main.size());
  int32_t part = -1;
  const QPoint on_mark = PointAt(s, 0, mark);
  ASSERT_EQ(s.view.HitTestPart(&on_mark, &part), kOk);
  EXPECT_EQ(part, 1);
  const QPoint on_text = PointAt(s, 0, plain + 1);
  ASSERT_EQ(s.view.HitTestPart(&on_text, &part), kOk);
  EXPECT_EQ(part, 0);
  word::DSelectionPair pair{plain, plain + 5};
  ASSERT_EQ(s.story.view.context.selection_changer->ChangeSelection(0, 1, &pair, 0, kViewUnset,
                                                                     kViewUnset),
            kOk);
  ASSERT_EQ(s.view.HitTestPart(&on_text, &part), kOk);
  EXPECT_EQ(part, 0x100);
  ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryFootnotes), kOk);
  DWindowBase* child = nullptr;
  ASSERT_EQ(s.view.GetChild(1, &child), kOk);
  QRect caption = static_cast<DWindow*>(child)->caption()->GetRect();
  const QPoint on_caption{caption.x + 2, caption.y + caption.height / 2};
  ASSERT_EQ(s.view.HitTestPart(&on_caption, &part), kOk);
  EXPECT_EQ(part, 4);
}

}  // namespace
