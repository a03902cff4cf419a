// The document view at both screens: it opens a document's main story in one pane, pages to
// the end and back, refuses a rectangle larger than its off-screen canvas, queues the model's
// messages while a command runs, recovers a sound screen after a failed command, and forwards
// one link of a message pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/DMessage.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DCanvasManager.h"
#include "word/model/DCharFormat.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWordView.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/RecordingScrollbars.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/ModelMessages.h"

namespace {

using word::DWindowBase;
using word::DWordView;
using word::kViewUnset;
using word::viewtest::kScreens;
using word::viewtest::RecordingScrollbars;
using word::viewtest::Screen;
using word::viewtest::ViewSession;

constexpr int32_t kThumbEnd = 1000 - RecordingScrollbars::kReserve;

// Counts what arrives on a channel and keeps the first message's address.
class ChannelProbe : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (count++ == 0) first = message;
    return kOk;
  }
  int count = 0;
  IMessage* first = nullptr;
};

class WordViewTest : public ::testing::TestWithParam<Screen> {
 protected:
  const std::filesystem::path& path_ = word::viewtest::ParagraphsDocument();
};

// Open shows the main story in one pane; paging down reaches the end and paging up the first
// screen again, pixel for pixel.
void PageToTheEndAndBack(ViewSession& s) {
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.ChildCount(), 1u);
  ASSERT_NE(s.Pane(), nullptr);
  EXPECT_EQ(s.view.command_depth(), 0u);
  const std::vector<uint32_t> first = s.Screenful();
  int pages = 0;
  while (s.Thumb() != kThumbEnd && pages < 5000) {
    ASSERT_EQ(s.view.ScrollPage(1, s.Pane()->vertical_scrollbar()), kOk);
    ++pages;
  }
  ASSERT_EQ(s.Thumb(), kThumbEnd);
  while (s.Thumb() != 0 && pages-- > -5000)
    ASSERT_EQ(s.view.ScrollPage(0, s.Pane()->vertical_scrollbar()), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(s.Screenful(), first, s.rect.width), -1);
  // Line steps by the arrows move the thumb off the top and back.
  ASSERT_EQ(s.view.ScrollStep(1, 0u), kOk);
  EXPECT_GE(s.Thumb(), 1);
  ASSERT_EQ(s.view.ScrollStep(0, 0u), kOk);
  EXPECT_EQ(s.Thumb(), 0);
  EXPECT_EQ(s.view.command_depth(), 0u);
}

// A session over each document at both screens, the view initialised.
void ForEachSession(const std::vector<std::filesystem::path>& paths,
                    const std::function<void(ViewSession&)>& run) {
  for (const std::filesystem::path& path : paths) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(path.filename().string() + " " + std::to_string(screen.width));
      ViewSession s(path, screen);
      ASSERT_EQ(s.story.view.status(), kOk);
      ASSERT_EQ(s.init, kOk);
      run(s);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The screen, taken without the caret (it blinks on the binding's timers), against the one the
// view shows laid out afresh from its first line.
void ExpectScreenOfRelayout(ViewSession& s) {
  word::DCursor* caret = nullptr;
  s.view.GetCursor(&caret);
  ASSERT_NE(caret, nullptr);
  ASSERT_EQ(caret->Hide(), kOk);
  const std::vector<uint32_t> shown = s.Screenful();
  ASSERT_EQ(s.view.Relayout(), kOk);
  ASSERT_EQ(caret->Hide(), kOk);
  ASSERT_EQ(word::viewtest::FirstDifferentRow(shown, s.Screenful(), s.rect.width), -1);
}

// The size (half-points) given to the selection.
QRESULT ApplySize(word::IModel* model, uint32_t size) {
  word::DCharFormat format;
  format.size_ = size;
  format.SetSpecified(word::kCharSize, true);
  return model->ApplyCharFormatToSelection(format);
}

// The fixtures and the named corpus documents there are (each one absent said so).
std::vector<std::filesystem::path> WithCorpusDocuments(std::vector<std::filesystem::path> paths,
                                                       std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) {
      std::printf("skipping %s: the corpus is absent\n", name);
      continue;
    }
    paths.push_back(path);
  }
  return paths;
}

TEST_P(WordViewTest, OpenPagesToTheEndAndBack) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  PageToTheEndAndBack(s);
  bool split = true;
  ASSERT_EQ(s.view.IsSplit(&split), kOk);
  EXPECT_FALSE(split);
  EXPECT_EQ(s.view.CloseOtherWindowsCommand(), viewErrNothingToClose);
  EXPECT_EQ(s.view.Close(), kOk);
  EXPECT_EQ(s.view.ChildCount(), 0u);
}

// A rectangle one pixel wider (or higher) than the off-screen canvas is refused and changes
// nothing; one exactly as large is taken.
TEST_P(WordViewTest, OpenRefusesARectangleLargerThanTheCanvas) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  const word::DCanvasManager& canvases = s.story.view.screen.canvases();
  QRect wide{0, 0, canvases.OffscreenWidth() + 1, 100};
  QRect high{0, 0, 100, canvases.OffscreenHeight() + 1};
  EXPECT_EQ(s.view.Open(&wide), viewErrRectTooLarge);
  EXPECT_EQ(s.view.Open(&high), viewErrRectTooLarge);
  EXPECT_EQ(s.view.ChildCount(), 0u);
  QRect exact{0, 0, canvases.OffscreenWidth(), canvases.OffscreenHeight()};
  EXPECT_EQ(s.view.Open(&exact), kOk);
  EXPECT_EQ(s.view.ChildCount(), 1u);
}

// After a failed command the depth stays raised and a model message is queued, not handled;
// discarding the queue and laying out again gives the screen the view had.
TEST_P(WordViewTest, FailedCommandRecoversWithDiscardAndRelayout) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ASSERT_EQ(s.view.ScrollPage(1, s.Pane()->vertical_scrollbar()), kOk);
  const std::vector<uint32_t> before = s.Screenful();
  EXPECT_EQ(s.view.ScrollPage(7, s.Pane()->vertical_scrollbar()), viewErrBadArgument);
  EXPECT_EQ(s.view.command_depth(), 1u);
  auto* show = new word::DShowSelectionMessage();
  show->value = 3;
  DListenerRegistry* registry = s.story.view.context.listeners;
  EXPECT_EQ(registry->Broadcast(word::kShowSelectionChannel, show), kOk);
  show->Release();
  EXPECT_TRUE(s.view.HasQueuedMessages());
  s.view.DiscardQueuedMessages();
  EXPECT_FALSE(s.view.HasQueuedMessages());
  EXPECT_EQ(s.view.command_depth(), 0u);
  ASSERT_EQ(s.view.Relayout(), kOk);
  EXPECT_EQ(word::viewtest::FirstDifferentRow(s.Screenful(), before, s.rect.width), -1);
  // Idle again, a model message is handled at once and leaves nothing queued.
  auto* again = new word::DShowSelectionMessage();
  again->value = 3;
  EXPECT_EQ(registry->Broadcast(word::kShowSelectionChannel, again), kOk);
  again->Release();
  EXPECT_FALSE(s.view.HasQueuedMessages());
  EXPECT_EQ(s.view.command_depth(), 0u);
  // Closed, the view hears the model no more.
  ASSERT_EQ(s.view.Close(), kOk);
  auto* late = new word::DShowSelectionMessage();
  EXPECT_EQ(registry->Broadcast(word::kShowSelectionChannel, late), kOk);
  late->Release();
  EXPECT_EQ(s.view.command_depth(), 0u);
}

// Two links in one message pass: one broadcast, of the first.
TEST_P(WordViewTest, OneLinkPerPass) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  ChannelProbe probe;
  DListenerRegistry* registry = s.story.view.context.listeners;
  ASSERT_EQ(registry->Add(word::kHyperlinkChannel, &probe), kOk);
  DMessage* first = new DMessage(word::kHyperlinkMessage);
  DMessage* second = new DMessage(word::kHyperlinkMessage);
  ASSERT_EQ(registry->Broadcast(word::kViewQueueChannel, first), kOk);
  ASSERT_EQ(registry->Broadcast(word::kViewQueueChannel, second), kOk);
  ASSERT_EQ(s.view.ProcessMessages(), kOk);
  EXPECT_EQ(probe.count, 1);
  EXPECT_EQ(probe.first, first);
  first->Release();
  second->Release();
  registry->Remove(word::kHyperlinkChannel, &probe);
}

// A document without notes or comments opens no story window: each story gives its notice;
// the main and header stories and the text boxes are not opened this way.
TEST_P(WordViewTest, EmptyStoriesGiveTheirNotices) {
  ViewSession s(path_, GetParam());
  ASSERT_EQ(s.story.view.status(), kOk);
  ASSERT_EQ(s.init, kOk);
  ASSERT_EQ(s.view.Open(&s.rect), kOk);
  for (uint32_t story : {1u, 3u, 4u}) EXPECT_EQ(s.view.OpenStoryWindow(story), kOk) << story;
  EXPECT_EQ(s.titles.notices, (std::vector<int32_t>{3, 5, 4}));
  for (uint32_t story : {0u, 2u, 5u, 6u})
    EXPECT_EQ(s.view.OpenStoryWindow(story), viewErrBadArgument) << story;
  EXPECT_GE(s.view.command_depth(), 1u);
  s.view.DiscardQueuedMessages();
  EXPECT_EQ(s.view.ChildCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Screens, WordViewTest, ::testing::ValuesIn(kScreens));

// parentinvguid.doc's footnotes open in a captioned window below the main text, over the
// whole footnote story, and close again.
TEST(WordViewCorpus, FootnoteWindowOpensAndCloses) {
  std::filesystem::path path = word::doctest::CorpusDocument("parentinvguid.doc");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
  for (const Screen& screen : kScreens) {
    ViewSession s(path, screen);
    ASSERT_EQ(s.story.view.status(), kOk);
    ASSERT_EQ(s.init, kOk);
    ASSERT_EQ(s.view.Open(&s.rect), kOk);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(s.story.view.loaded.model->GetStoryRange(word::kStoryFootnotes, &start, &end), kOk);
    ASSERT_LT(start, end);
    // The selection already in the notes: the window opens without a tap to put the caret there.
    word::DSelectionPair pair{start, start};
    ASSERT_EQ(s.story.view.context.selection_changer->ChangeSelection(
                  word::kStoryFootnotes, 1, &pair, 0, kViewUnset, kViewUnset),
              kOk);
    ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryFootnotes), kOk);
    ASSERT_EQ(s.view.ChildCount(), 2u);
    DWindowBase* child = nullptr;
    ASSERT_EQ(s.view.GetChild(1, &child), kOk);
    EXPECT_EQ(child->story(), word::kStoryFootnotes);
    auto* notes = static_cast<word::DWindow*>(child);
    ASSERT_NE(notes->caption(), nullptr);
    EXPECT_EQ(notes->caption()->GetKind(), word::kCaptionFootnotes);
    int32_t first = 0, last = 0;
    ASSERT_EQ(notes->GetShownRange(&first, &last), kOk);
    EXPECT_EQ(first, static_cast<int32_t>(start));
    EXPECT_EQ(last, static_cast<int32_t>(end));
    bool open = false;
    ASSERT_EQ(s.view.IsFootnoteWindowOpen(&open), kOk);
    EXPECT_TRUE(open);
    // Opened again, the same window is kept.
    ASSERT_EQ(s.view.OpenStoryWindow(word::kStoryFootnotes), kOk);
    EXPECT_EQ(s.view.ChildCount(), 2u);
    ASSERT_EQ(s.view.CloseStoryWindow(word::kStoryFootnotes), kOk);
    EXPECT_EQ(s.view.ChildCount(), 1u);
    ASSERT_EQ(s.view.IsFootnoteWindowOpen(&open), kOk);
    EXPECT_FALSE(open);
  }
}

// Sessions over the corpus documents at both screens.
TEST(WordViewCorpus, CorpusDocumentsPageToTheEndAndBack) {
  std::vector<std::filesystem::path> paths = word::viewtest::ScrolledCorpusDocuments();
  if (paths.empty()) GTEST_SKIP() << "the corpus is absent";
  ForEachSession(paths, PageToTheEndAndBack);
}


// Three pages into parentinvguid.doc, a tap on the contents entry "PURPOSE" follows its page
// reference to the heading: one link after the pass, the caret then placed where the stylus
// went down, and the view idle again, whether the tap comes inside a command or as the
// program sends it (press, pass, release, pass).
TEST(WordViewCorpus, ATapOnAContentsEntryFollowsItsPageReference) {
  std::filesystem::path path = word::doctest::CorpusDocument("parentinvguid.doc");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
  for (bool in_command : {true, false}) {
    SCOPED_TRACE(in_command ? "inside a command" : "as the program sends it");
    ViewSession s(path, kScreens[0]);
    ASSERT_EQ(s.story.view.status(), kOk);
    ASSERT_EQ(s.init, kOk);
    ASSERT_EQ(s.view.Open(&s.rect), kOk);
    for (int page = 0; page < 3; ++page)
      ASSERT_EQ(s.view.ScrollPage(1, s.Pane()->vertical_scrollbar()), kOk);
    word::IModel* model = s.story.view.loaded.model.get();
    const std::u16string main = word::edittest::EditedStories(model)[0];
    const size_t entry = main.find(u"PURPOSE");
    ASSERT_NE(entry, std::u16string::npos);
    const uint32_t at = static_cast<uint32_t>(entry + 3);
    // The caret put on the entry's fourth character shows where to tap; the page stays.
    word::DPaneViewRecord before{}, after{};
    ASSERT_EQ(s.Pane()->GetViewRecord(&before), kOk);
    ASSERT_EQ(s.view.PlaceCaret(0, static_cast<int32_t>(at), 0), kOk);
    word::DCursor* caret = nullptr;
    s.view.GetCursor(&caret);
    ASSERT_NE(caret, nullptr);
    QRect r{0, 0, 0, 0};
    ASSERT_EQ(caret->GetRect(&r), kOk);
    ASSERT_GT(r.height, 0);
    ASSERT_EQ(s.Pane()->GetViewRecord(&after), kOk);
    ASSERT_EQ(after.first_visible, before.first_visible);
    const QPoint tap{r.x + r.width + 1, r.y + r.height / 2};
    // What the link channel hears: how many links, and the last one's action and position.
    struct Links : IListener {
      QRESULT Receive(uint32_t, IMessage* message) override {
        auto* link = static_cast<word::DHyperlinkMessage*>(message);
        ++count;
        action = link->action;
        position = link->position;
        return kOk;
      }
      int count = 0;
      uint32_t action = 99;
      int32_t position = kViewUnset;
    } links;
    DListenerRegistry* registry = s.story.view.context.listeners;
    ASSERT_EQ(registry->Add(word::kHyperlinkChannel, &links), kOk);
    bool handled = false;
    ASSERT_EQ(s.view.PointerDown(0, 1, 0, &tap, &handled), kOk);
    if (in_command) {
      ASSERT_EQ(s.view.HandlePointer(0, 1, 0, &tap, &handled), kOk);
    } else {
      ASSERT_EQ(s.view.ProcessMessages(), kOk);
      ASSERT_EQ(s.view.PointerUp(0, 1, 0, &tap, &handled), kOk);
      ASSERT_EQ(s.view.ProcessMessages(), kOk);
    }
    registry->Remove(word::kHyperlinkChannel, &links);
    EXPECT_EQ(s.view.command_depth(), 0u);
    EXPECT_FALSE(s.view.HasQueuedMessages());
    EXPECT_EQ(links.count, 1);
    EXPECT_EQ(links.action, 0u);
    ASSERT_GT(links.position, static_cast<int32_t>(entry));
    ASSERT_LT(static_cast<size_t>(links.position), main.size());
    EXPECT_EQ(main.substr(static_cast<size_t>(links.position), 7), u"PURPOSE");
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    ASSERT_EQ(model->GetSelection(0, &count, &pairs), kOk);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pairs[0], at);
    EXPECT_EQ(pairs[1], at);
  }
}


// Edits through the model at seeded places of documents with and without tables, on both
// screens: typing, paragraph splits, deletions within and across paragraphs and formats,
// each after some page steps.  After each the screen is what the pane laid out afresh from
// its first line shows.
TEST(WordViewEdits, EditsAtSeededPlacesLeaveTheScreenOfAFreshLayout) {
  using word::edittest::Select;
  using word::edittest::Type;
  const std::vector<std::filesystem::path> paths = WithCorpusDocuments(
      {word::viewtest::FixturePath("tables_grid.doc"), word::viewtest::FixturePath("tables_merged.doc")},
      {"parentinvguid.doc", "simple-table.doc", "ProblemExtracting.doc"});
  ForEachSession(paths, [](ViewSession& s) {
    ASSERT_EQ(s.view.Open(&s.rect), kOk);
    word::IModel* model = s.story.view.loaded.model.get();
    std::mt19937 random(46);
    for (int round = 0; round < 16; ++round) {
      const int pages = static_cast<int>(random() % 3);
      for (int page = 0; page < pages; ++page) ASSERT_EQ(s.view.ScrollPage(1, 0u), kOk);
      // A place on the lines the pane shows.
      const word::DViewBlockManager* root = s.Pane()->root();
      ASSERT_NE(root, nullptr);
      ASSERT_NE(root->visible().Last(), nullptr);
      const int32_t first = root->window_record().first_position;
      const int32_t last = root->visible().Last()->end();
      uint32_t start = 0, end = 0;
      ASSERT_EQ(model->GetStoryRange(0, &start, &end), kOk);
      if (end < start + 4) break;
      const uint32_t span = static_cast<uint32_t>(std::clamp(last - first, 1, 400));
      const uint32_t at =
          std::min(static_cast<uint32_t>(first) + static_cast<uint32_t>(random() % span), end - 3);
      const uint32_t reach = std::min(at + 1 + static_cast<uint32_t>(random() % 40), end - 1);
      const uint32_t kind = static_cast<uint32_t>(random() % 6);
      SCOPED_TRACE("round " + std::to_string(round) + " kind " + std::to_string(kind) + " at " +
                   std::to_string(at));
      QRESULT edited = kOk;
      if (kind == 0) {
        edited = Select(model, 0, {{at, at}});
        if (edited == kOk) edited = Type(model, u"several typed words ");
      } else if (kind == 1) {
        edited = Select(model, 0, {{at, at}});
        if (edited == kOk) edited = Type(model, u"\r");
      } else if (kind == 2) {
        edited = Select(model, 0, {{at, reach}});
        if (edited == kOk) edited = Type(model, u"");
      } else if (kind == 3) {
        // Across the end of the paragraph that holds the place.
        uint32_t ps = 0, pe = 0;
        edited = model->GetParagraphAt(0, at, &ps, &pe, nullptr);
        if (edited == kOk && pe + 3 < end) edited = Select(model, 0, {{pe - 1, pe + 3}});
        if (edited == kOk) edited = Type(model, u"");
      } else if (kind == 5) {
        // Taller lines.
        edited = Select(model, 0, {{at, reach}});
        const uint32_t size = 36 + 4 * static_cast<uint32_t>(random() % 6);
        if (edited == kOk) edited = ApplySize(model, size);
      } else {
        edited = Select(model, 0, {{at, reach}});
        word::DCharFormat bold;
        bold.bold_ = 1;
        bold.SetSpecified(word::kCharBold, true);
        if (edited == kOk) edited = model->ApplyCharFormatToSelection(bold);
      }
      // The model refuses some edits (inside fields or at row ends): they change nothing.
      if (edited != kOk) continue;
      EXPECT_EQ(s.view.command_depth(), 0u);
      ASSERT_NO_FATAL_FAILURE(ExpectScreenOfRelayout(s));
    }
  });
}

// Edits above the window, some pages down: the model's messages lay the change out and show
// the selection (the window scrolls up to it); the screen is then a fresh layout's.
TEST(WordViewEdits, AnEditAboveTheWindowThenShownLeavesTheScreenOfAFreshLayout) {
  using word::edittest::Select;
  using word::edittest::Type;
  const std::vector<std::filesystem::path> paths = WithCorpusDocuments(
      {word::viewtest::FixturePath("tables_grid.doc"), word::viewtest::ParagraphsDocument()},
      {"ProblemExtracting.doc", "parentinvguid.doc"});
  ForEachSession(paths, [](ViewSession& s) {
    ASSERT_EQ(s.view.Open(&s.rect), kOk);
    word::IModel* model = s.story.view.loaded.model.get();
    for (int round = 0; round < 6; ++round) {
      for (int page = 0; page < 2 + round % 3; ++page) ASSERT_EQ(s.view.ScrollPage(1, 0u), kOk);
      const int32_t first = s.Pane()->root()->window_record().first_position;
      if (first < 40) break;
      const uint32_t at = static_cast<uint32_t>(first - 5 - 7 * round);
      SCOPED_TRACE("round " + std::to_string(round) + " at " + std::to_string(at));
      QRESULT edited = Select(model, 0, {{at, at + 6}});
      if (edited == kOk && round % 3 == 0) edited = Type(model, u"x");
      if (edited == kOk && round % 3 == 1) edited = Type(model, u"typed words\r");
      if (edited == kOk && round % 3 == 2) edited = ApplySize(model, 44);
      if (edited != kOk) continue;
      ASSERT_EQ(s.view.ProcessMessages(), kOk);
      // The caret moved by a key: its line is shown.
      ASSERT_EQ(s.view.MoveCaret(3, 0), kOk);
      ASSERT_EQ(s.view.ProcessMessages(), kOk);
      ASSERT_NO_FATAL_FAILURE(ExpectScreenOfRelayout(s));
    }
  });
}

}  // namespace
