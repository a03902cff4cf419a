// The text block over a scripted presentation with a canvas of fixed widths: lazy layout of the
// line cache, edits re-laid equal to a fresh layout, taps, drags and arrow keys on the model's
// selection, and the caret placed and blinking through the timer manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/IListener.h"
#include "slides/app/DCursor.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/PresViewMessages.h"
#include "slides/app/tests/TextViewSupport.h"

namespace slides {
namespace {

using texttest::ScriptBlock;
using texttest::ScriptModel;
using texttest::ScriptSlide;

// Paragraph starts from the notes texts, as the notes flattener finds them.
class NotesFlattener : public texttest::ScriptFlattener {
 public:
  NotesFlattener(uint32_t kind, const ScriptModel& model)
      : texttest::ScriptFlattener(kind, model), model_(model) {}
  QRESULT GetParagraphStart(uint32_t position, uint32_t* start) override {
    if (GetKind() != kFlattenerNotes) return 0x07372AFE;
    uint16_t slide = 0, block = 0;
    uint32_t column = 0, entry_start = 0, entry_end = 0;
    QRESULT rc = GetEntryAt(position, &slide, &block, &column);
    if (rc == kOk) rc = GetBlockRange(slide, block, &entry_start, &entry_end);
    if (rc != kOk) return rc;
    const std::u16string& text = model_.slides[slide].notes;
    uint32_t offset = position - entry_start;
    while (offset > 0 && text[offset - 1] != u'\r') --offset;
    *start = entry_start + offset;
    return kOk;
  }

 private:
  const ScriptModel& model_;
};

class Shifter : public IMidBlockShifter {
 public:
  QRESULT GetSpaceBelow(int32_t, int32_t* space) override {
    *space = 1000;
    return kOk;
  }
  QRESULT ShiftBelow(int32_t, int32_t, int32_t amount, DViewBlock*) override {
    shifts.push_back(amount);
    return kOk;
  }
  std::vector<int32_t> shifts;
};

class Recorder : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == kMsgScrollRequest) {
      auto* m = static_cast<DScrollMessage*>(message);
      got.push_back("scroll " + std::to_string(m->kind) + " " + std::to_string(m->amount));
    } else if (message->GetType() == kMsgSwitchViewRequest) {
      auto* m = static_cast<DSwitchViewMessage*>(message);
      std::string mode;
      for (int s = 24; s >= 0; s -= 8) mode += char((m->mode >> s) & 0xFF);
      got.push_back("switch " + mode + " " + std::to_string(m->value));
    }
    return kOk;
  }
  std::vector<std::string> got;
};

// One text block given its viewports over a scripted presentation.
struct Harness {
  Harness(std::vector<ScriptSlide> script, uint32_t kind, int32_t width = 200,
          int32_t height = 100)
      : model(std::move(script)), flattener(kind, model), folder("slides_text"),
        platform(folder.path(), &canvas), width(width), height(height) {
    engine.Attach(&model, &platform);
    caret.Init(&platform.timers, &canvas, &platform.blockers);
    context = DViewContext{&platform, &model, &engine, &caret, &platform.blockers, &state};
    platform.registry.Add(kViewQueueChannel, &recorder);
  }
  ~Harness() { platform.registry.Remove(kViewQueueChannel, &recorder); }
  QRESULT Make(DTextBlock* block, uint16_t slide, uint16_t entry_block) {
    uint32_t start = 0, end = 0;
    QRESULT rc = flattener.GetBlockRange(slide, entry_block, &start, &end);
    if (rc == kOk) {
      rc = block->Init(start, end, width, 0x7FFF7FFF, 0, &context, &shifter, &flattener, nullptr);
    }
    DBlockViewport window{0, 0, width, height, 0, 0, kEngineUnset, kEngineUnset};
    DBlockViewport buffer{0, 0, width, height, 0, 0, kEngineUnset, kEngineUnset};
    if (rc == kOk) rc = block->SetViewports(window, buffer);
    return rc;
  }
  ScriptModel model;
  NotesFlattener flattener;
  texttest::FixedCanvas canvas;
  testbinding::TempFolder folder;
  texttest::CanvasPlatform platform;
  DRenderEngine engine;
  DCursor caret;
  DCaretState state;
  DViewContext context{};
  Shifter shifter;
  Recorder recorder;
  int32_t width, height;
};

// Paragraphs of 100 characters: twenty words, the last one ending the paragraph.
std::u16string Paragraphs(int count) {
  std::u16string paragraph;
  for (int w = 0; w < 19; ++w) paragraph += u"aaaa ";
  paragraph += u"aaaa\r";
  std::u16string text;
  for (int p = 0; p < count; ++p) text += paragraph;
  return text;
}

std::vector<std::pair<int32_t, int32_t>> Lines(DLineManager& table) {
  std::vector<std::pair<int32_t, int32_t>> lines;
  DLineRecord line{};
  for (int32_t i = 0; table.GetLine(i, &line) == kOk; ++i) lines.push_back({line.start, line.height});
  return lines;
}

TEST(TextBlockLayout, LazyLookupsExtendWithin1500AndStartOverBeyond) {
  Harness h({ScriptSlide{{}, Paragraphs(60)}}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  EXPECT_EQ(block.lines().Count(), 0u);  // shown from its start: nothing laid out yet
  DLineRecord line{};
  uint32_t before = h.engine.layout_count();
  // A far jump lays out only the target's paragraph up to it.
  ASSERT_EQ(block.GetLineAt(3050, false, nullptr, &line, nullptr), kOk);
  EXPECT_LE(h.engine.layout_count() - before, 3u);
  EXPECT_LE(line.start, 3050);
  EXPECT_GT(line.end, 3050);
  DLineRecord first{};
  ASSERT_EQ(block.lines().GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, 3000);
  // 1499 positions before the cache: laid out in front of it.
  ASSERT_EQ(block.GetLineAt(3000 - 1499, false, nullptr, &line, nullptr), kOk);
  ASSERT_EQ(block.lines().GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, 1500);
  EXPECT_GT(block.lines().Count(), 60u);
  // Consecutive lines up to the old ones.
  auto lines = Lines(block.lines());
  for (size_t i = 1; i < lines.size(); ++i) ASSERT_GT(lines[i].first, lines[i - 1].first);

  DTextBlock other;
  ASSERT_EQ(h.Make(&other, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(other.GetLineAt(3000, false, nullptr, &line, nullptr), kOk);
  ASSERT_EQ(other.GetLineAt(1500, false, nullptr, &line, nullptr), kOk);  // 1500 before: reset
  EXPECT_EQ(other.lines().Count(), 1u);
  ASSERT_EQ(other.lines().GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, 1500);
  // With an alternate table the cache stays and the answer comes from the other table.
  DLineManager alternate;
  DLineManager* used = nullptr;
  ASSERT_EQ(other.GetLineAt(5000, false, &alternate, &line, &used), kOk);
  EXPECT_EQ(used, &alternate);
  ASSERT_EQ(other.lines().GetLine(0, &first), kOk);
  EXPECT_EQ(first.start, 1500);
  // Past the end and the pull-back at the end.
  EXPECT_EQ(other.GetLineAt(6001, false, nullptr, &line, nullptr), lnViewErrIndexOutOfRange);
  ASSERT_EQ(other.GetLineAt(6001, true, nullptr, &line, nullptr), kOk);
  EXPECT_EQ(line.start, 6000);  // the closing character's own line after the last paragraph
  EXPECT_EQ(line.end, 6001);
  int32_t height = 0;
  ASSERT_EQ(other.ComputeHeight(&height, 0), kOk);
  EXPECT_TRUE(other.height_final());
  EXPECT_EQ(height, (60 * 5 + 1) * 20);  // five lines of 20 pixels per paragraph, and the last
}

TEST(TextBlockLayout, OneClosingCharacterIsOneLine) {
  Harness h({ScriptSlide{{}, u""}}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  int32_t height = 0;
  ASSERT_EQ(block.ComputeHeight(&height, 0), kOk);
  EXPECT_EQ(block.lines().Count(), 1u);
  EXPECT_EQ(height, 20);
  EXPECT_EQ(block.GetHeight(), 20);
}

TEST(TextBlockLayout, HeightQueriesAndTheTopForAHeight) {
  ScriptSlide slide;
  for (int i = 0; i < 6; ++i) slide.notes += u"line\r";  // six lines and the closing one
  Harness h({slide}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  EXPECT_EQ(block.GetHeight(), kEngineUnset);
  uint8_t exceeds = 9;
  ASSERT_EQ(block.ExceedsHeight(139, &exceeds), kOk);
  EXPECT_EQ(exceeds, 1);
  ASSERT_EQ(block.ExceedsHeight(140, &exceeds), kOk);
  EXPECT_EQ(exceeds, 0);
  // The top that shows the block's last 50 pixels: 10 pixels into the fifth line.
  int32_t height = 50, top = 0, offset = 0;
  ASSERT_EQ(block.FindTopForHeight(&height, &top, &offset), kOk);
  EXPECT_EQ(top, 20);
  EXPECT_EQ(offset, 10);
  EXPECT_EQ(height, 0);
  height = 200;  // more than the block: the rest is owed by the blocks above
  ASSERT_EQ(block.FindTopForHeight(&height, &top, &offset), kOk);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(height, 60);
  EXPECT_EQ(block.GetHeight(), 140);
}

// Applies an edit to the notes text and tells the block as the view manager does.
QRESULT Edit(Harness* h, DTextBlock* block, uint32_t at, uint32_t removed, const std::u16string& text) {
  std::u16string& notes = h->model.slides[0].notes;
  notes.replace(at, removed, text);
  int32_t change = 0;
  QRESULT rc = h->flattener.UpdateEntryLength(&h->model, 0, kFlatNotesBlock, &change);
  if (rc != kOk) return rc;
  h->engine.Reset();
  DTextChange record{at, at + removed, at + uint32_t(text.size()), at + uint32_t(text.size()),
                     change};
  return block->OnTextChanged(record);
}

TEST(TextBlockEdits, SeededEditsReLaidEqualToAFreshLayout) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Harness h({ScriptSlide{{}, Paragraphs(4)}}, kFlattenerNotes, 200, 400);
    DTextBlock block;
    ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
    ASSERT_EQ(block.DrawWindow(), kOk);
    int32_t old_height = 0;
    ASSERT_EQ(block.ComputeHeight(&old_height, 0), kOk);
    for (int step = 0; step < 6; ++step) {
      const std::u16string& notes = h.model.slides[0].notes;
      uint32_t at = random() % uint32_t(notes.size() + 1);
      uint32_t kind = random() % 4;
      uint32_t removed = 0;
      std::u16string text;
      if (kind == 0) text = u"inserted words here ";
      if (kind == 1) removed = std::min<uint32_t>(uint32_t(notes.size()) - at, 1 + random() % 30);
      if (kind == 2) text = u"\r";  // a paragraph break
      if (kind == 3) {              // a join: the next paragraph end goes
        size_t cr = notes.find(u'\r', at);
        if (cr == std::u16string::npos) continue;
        at = uint32_t(cr);
        removed = 1;
      }
      h.canvas.drawn.clear();
      h.shifter.shifts.clear();
      ASSERT_EQ(Edit(&h, &block, at, removed, text), kOk) << "step " << step;
      std::vector<std::string> drawn = h.canvas.drawn;
      int32_t new_height = 0;
      ASSERT_EQ(block.ComputeHeight(&new_height, 0), kOk);
      // A fresh block over the new text.
      DTextBlock fresh;
      ASSERT_EQ(h.Make(&fresh, 0, kFlatNotesBlock), kOk);
      h.canvas.drawn.clear();
      ASSERT_EQ(fresh.DrawWindow(), kOk);
      int32_t fresh_height = 0;
      ASSERT_EQ(fresh.ComputeHeight(&fresh_height, 0), kOk);
      EXPECT_EQ(Lines(block.lines()), Lines(fresh.lines())) << "step " << step;
      EXPECT_EQ(new_height, fresh_height);
      // What was painted again is what a fresh block paints there.
      EXPECT_FALSE(h.canvas.copies.empty());
      for (const std::string& d : drawn) {
        EXPECT_NE(std::find(h.canvas.drawn.begin(), h.canvas.drawn.end(), d), h.canvas.drawn.end())
            << "step " << step << " painted " << d;
      }
      // The content below moves by the change of height.
      if (new_height != old_height) {
        EXPECT_EQ(h.shifter.shifts, (std::vector<int32_t>{new_height - old_height}));
      } else {
        EXPECT_TRUE(h.shifter.shifts.empty());
      }
      old_height = new_height;
    }
  }
}

TEST(TextBlockEdits, AnEditWithinALineRepaintsOnlyThatLine) {
  Harness h({ScriptSlide{{}, Paragraphs(3)}}, kFlattenerNotes, 200, 400);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  int32_t height = 0;
  ASSERT_EQ(block.ComputeHeight(&height, 0), kOk);
  h.canvas.drawn.clear();
  h.canvas.copies.clear();
  // "aaaa" becomes "bbbb" in the second paragraph's third line: no break changes.
  ASSERT_EQ(Edit(&h, &block, 100 + 40, 4, u"bbbb"), kOk);
  ASSERT_EQ(h.canvas.copies.size(), 1u);  // one line copied to the window
  EXPECT_EQ(h.canvas.copies[0], "1>0 0,140,200x20@0,140");
  // The line's words, and its hanging space as a run of its own.
  EXPECT_EQ(h.canvas.drawn,
            (std::vector<std::string>{"1:bbbb aaaa aaaa aaaa@4,140", "1: @176,140"}));
  EXPECT_TRUE(h.shifter.shifts.empty());
  // A word more that makes a line: everything from that line down is painted, and the
  // content below moves by one line.
  h.canvas.copies.clear();
  ASSERT_EQ(Edit(&h, &block, 100 + 40, 0, u"cccc cccc cccc cccc "), kOk);
  EXPECT_EQ(h.shifter.shifts, (std::vector<int32_t>{20}));
  EXPECT_GT(h.canvas.copies.size(), 5u);
}

ScriptSlide Words() {
  ScriptSlide slide;
  // Lines at 200 pixels (text from x 4 to 182): "aaaa bbbb cccc dddd " / "ee|" /
  // "ffff gggg hhhh|"
  slide.notes = u"aaaa bbbb cccc dddd ee\rffff gggg hhhh";
  return slide;
}

TEST(TextBlockCaret, TapsSelectCharactersWordsAndTheBlock) {
  Harness h({Words()}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  struct Case {
    DCanvasPoint point;
    uint32_t taps;
    int32_t anchor, active;
  } cases[] = {
      {{50, 5}, 1, 5, 5},    // inside the first "b", nearer its start
      {{60, 5}, 1, 6, 6},    // inside the second, nearer its start
      {{60, 5}, 2, 5, 10},   // the word with its trailing space
      {{60, 25}, 3, 0, 37},  // the whole block up to, not including, its closing character
      {{300, 5}, 1, 20, 20}, // past the first line's end: its end
  };
  for (const Case& c : cases) {
    ASSERT_EQ(block.OnPointerDown(0, 0, 0, c.point, c.taps), kOk);
    EXPECT_EQ(h.model.selection.anchor_offset, c.anchor) << c.point.x << " taps " << c.taps;
    EXPECT_EQ(h.model.selection.active_offset, c.active) << c.point.x << " taps " << c.taps;
    EXPECT_EQ(h.model.selection.anchor_block, kNotesTextBlock);
  }
  EXPECT_EQ(block.OnPointerDown(0, 0, 0, DCanvasPoint{10, 500}, 1), lnViewErrNoPositionAtPoint);
  // Another pointer kind does nothing.
  uint32_t sets = h.model.selection_sets;
  ASSERT_EQ(block.OnPointerDown(1, 0, 0, DCanvasPoint{10, 5}, 1), kOk);
  EXPECT_EQ(h.model.selection_sets, sets);
}

TEST(TextBlockCaret, KeysKeepTheGoalXAndStopAtTheBlockEdges) {
  Harness h({Words()}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  h.model.selection = DPresSelection{0, kNotesTextBlock, 12, 0, kNotesTextBlock, 12};  // "cc|cc"
  uint8_t moved = 0;
  struct Step {
    uint32_t kind, flags;
    uint8_t moved;
    int32_t anchor, active;
  } steps[] = {
      {1, 0, 1, 22, 22},  // down onto the short line "ee|": its end
      {1, 0, 1, 35, 35},  // down again: the goal x is kept, "ffff gggg hh|hh"
      {1, 0, 0, 35, 35},  // down from the last line: not moved (the next block takes it)
      {0, 0, 1, 22, 22},  // up: the short line
      {0, 0, 1, 12, 12},  // up: back where it started
      {0, 0, 0, 12, 12},  // up from the first line: not moved
      {0, 1, 1, 12, 0},   // with extend: the active end goes to the block's start
      {3, 0, 1, 1, 1},    // right: a backward selection moves one forward from its active end
      {2, 0, 1, 0, 0},    // left
      {2, 0, 0, 0, 0},    // left at the block's start: not moved
      {4, 0, 1, 0, 0},    // no movement, answered moved
      {9, 0, 0, 0, 0},    // an unknown kind
  };
  for (const Step& s : steps) {
    ASSERT_EQ(block.MoveCaret(s.kind, s.flags, &moved), kOk);
    EXPECT_EQ(moved, s.moved) << "kind " << s.kind;
    EXPECT_EQ(h.model.selection.anchor_offset, s.anchor) << "kind " << s.kind;
    EXPECT_EQ(h.model.selection.active_offset, s.active) << "kind " << s.kind;
  }
  h.model.selection.Clear();
  EXPECT_EQ(block.MoveCaret(1, 0, &moved), lnViewErrInvalidParam);
}

TEST(TextBlockCaret, DragBelowTheWindowAsksOneLineAtATime) {
  ScriptSlide slide;
  for (int i = 0; i < 12; ++i) slide.notes += u"line\r";
  Harness h({slide}, kFlattenerNotes, 200, 50);  // 2.5 lines of 20 shown
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  ASSERT_EQ(block.OnPointerDown(0, 0, 0, DCanvasPoint{5, 5}, 1), kOk);
  uint8_t handled = 0;
  ASSERT_EQ(block.OnPointerMove(0, 0, 0, DCanvasPoint{5, 80}, &handled), kOk);
  EXPECT_EQ(handled, 1);
  // The line cut at the window's bottom: its hidden 10 pixels.
  EXPECT_EQ(h.recorder.got, (std::vector<std::string>{"scroll 1 10"}));
  EXPECT_EQ(h.model.selection.anchor_offset, 0);
  EXPECT_EQ(h.model.selection.active_offset, 10);  // into the revealed line
  h.recorder.got.clear();
  ASSERT_EQ(block.OnPointerMove(0, 0, 0, DCanvasPoint{10, -30}, &handled), kOk);
  EXPECT_TRUE(h.recorder.got.empty());  // the first line is shown from its top
  // While the main window is not ready nothing moves.
  h.platform.blockers.state = 0;
  uint32_t sets = h.model.selection_sets;
  ASSERT_EQ(block.OnPointerMove(0, 0, 0, DCanvasPoint{10, 30}, &handled), kOk);
  EXPECT_EQ(h.model.selection_sets, sets);
}

TEST(TextBlockCaret, SlideIconAndNotesMarkerTapsAskForTheirView) {
  ScriptSlide first;
  first.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Title", {}, u""});
  first.notes = u"some notes";
  ScriptSlide second;
  second.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Second", {}, u""});
  Harness h({first, second}, kFlattenerOutline);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 1, 0), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  h.model.selection = DPresSelection{0, 0, 2, 0, 0, 2};
  // The icon column lies left of the title text (at 4 + 19 + 6).
  ASSERT_EQ(block.OnPointerDown(0, 0, 0, DCanvasPoint{10, 5}, 1), kOk);
  EXPECT_EQ(h.model.selection.anchor_slide, 1);  // a caret at the start of the icon's entry
  EXPECT_EQ(h.model.selection.anchor_offset, 0);
  uint8_t handled = 0;
  uint32_t sets = h.model.selection_sets;
  ASSERT_EQ(block.OnPointerMove(0, 0, 0, DCanvasPoint{60, 5}, &handled), kOk);
  EXPECT_EQ(h.model.selection_sets, sets);  // a drag from an icon selects nothing
  ASSERT_EQ(block.OnPointerUp(0, 0, 0, DCanvasPoint{12, 6}, &handled), kOk);
  EXPECT_EQ(h.recorder.got, (std::vector<std::string>{"switch slid 1"}));
  // The notes marker of the first slide's title line.
  DTextBlock title;
  ASSERT_EQ(h.Make(&title, 0, 0), kOk);
  ASSERT_EQ(title.DrawWindow(), kOk);
  h.recorder.got.clear();
  ASSERT_EQ(title.OnPointerDown(0, 0, 0, DCanvasPoint{190, 5}, 1), kOk);
  ASSERT_EQ(title.OnPointerUp(0, 0, 0, DCanvasPoint{191, 5}, &handled), kOk);
  EXPECT_EQ(h.recorder.got, (std::vector<std::string>{"switch note 0"}));
}

TEST(TextBlockCaret, SelectionVisibility) {
  ScriptSlide slide;
  for (int i = 0; i < 12; ++i) slide.notes += u"line\r";  // lines of 20, 5 positions each
  Harness h({slide}, kFlattenerNotes, 200, 50);           // lines 0 and 1 shown, 2 cut
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  struct Case {
    DSelectionPair pair;
    uint32_t side, state;
  } cases[] = {
      {{1, 1}, 0, 0},  {{1, 7}, 1, 0},   {{1, 12}, 1, 1}, {{11, 11}, 0, 1},
      {{16, 16}, 0, 2}, {{1, 30}, 0, 0},  {{1, 30}, 2, 2}, {{30, 1}, 2, 0},
  };
  for (const Case& c : cases) {
    uint32_t state = 9;
    ASSERT_EQ(block.GetSelectionVisibility(c.pair, c.side, 200, 50, &state), kOk);
    EXPECT_EQ(state, c.state) << c.pair.anchor << "," << c.pair.active << " side " << c.side;
  }
  uint32_t state = 0;
  EXPECT_EQ(block.GetSelectionVisibility(DSelectionPair{0, 0}, 3, 200, 50, &state),
            lnViewErrInvalidParam);
}

TEST(TextBlockCaret, CaretPlacedAtLineEndAndBlinking) {
  Harness h({Words()}, kFlattenerNotes);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  // A tap past the first line's end: a caret at that line's end, drawn there.
  ASSERT_EQ(block.OnPointerDown(0, 0, 0, DCanvasPoint{300, 5}, 1), kOk);
  uint8_t handled = 0;
  ASSERT_EQ(block.OnPointerUp(0, 0, 0, DCanvasPoint{300, 5}, &handled), kOk);
  EXPECT_EQ(h.state.at_line_end, 1);
  QRect rect{};
  h.caret.GetRect(&rect);
  EXPECT_EQ(rect.y, 0);  // the first line, not the next
  EXPECT_GT(rect.x, 150);
  EXPECT_EQ(rect.width, 2);
  EXPECT_TRUE(h.caret.shown());
  EXPECT_TRUE(h.caret.blinking());
  ASSERT_EQ(h.platform.timers.Pending(), 1u);
  h.platform.timers.FireAll();
  EXPECT_FALSE(h.caret.shown());
  h.platform.timers.FireAll();
  EXPECT_TRUE(h.caret.shown());
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

std::u16string ShortLines(int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += u"line\r";  // lines of 20 pixels, 5 positions each
  return text;
}

TEST(TextBlockScroll, EdgesStopAtTheBlocksStartAndEnd) {
  Harness h({ScriptSlide{{}, ShortLines(12)}}, kFlattenerNotes, 200, 100);  // 13 lines, 260
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  struct Measure {
    uint32_t unit;
    int32_t amount, expected;
    uint8_t at_limit;
  } measures[] = {  // a page goes on to the block's end; only the root stops it at the window's

      {0, -30, 0, 0},     {1, -30, 0, 0},   {0, 1000, 160, 0}, {2, 1000, 160, 0},
      {1, 50, 40, 1},     {1, 60, 60, 1},   {2, 70, 70, 0},    {1, 1000, 260, 0},
  };
  for (const Measure& m : measures) {
    int32_t out = 12345;
    uint8_t at_limit = 0;
    ASSERT_EQ(block.MeasureScroll(m.unit, 0, m.amount, &out, &at_limit), kOk);
    EXPECT_EQ(out, m.expected) << "unit " << m.unit << " amount " << m.amount;
    EXPECT_EQ(at_limit, m.at_limit) << "unit " << m.unit << " amount " << m.amount;
  }
  int32_t out = 0;
  EXPECT_EQ(block.MeasureScroll(0, 1, 10, &out, nullptr), lnViewErrInvalidParam);
  // Showing lines above the start gives nothing.
  int32_t amount = -30;
  ASSERT_EQ(block.Scroll(0, &amount, -30), kOk);
  EXPECT_EQ(amount, 0);
  EXPECT_EQ(block.window_viewport().top, 0);
  // Hiding exactly the top line's height makes the next line the top with offset 0.
  int32_t filled = 0;
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, 20, &filled), kOk);
  EXPECT_EQ(filled, 20);
  DBlockViewport v = block.window_viewport();
  EXPECT_EQ(v.top_position, 5);
  EXPECT_EQ(v.top_offset, 0);
  EXPECT_EQ(v.scroll_y, 20);
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.height, 100);
  // Up by more than the scroll: only back to the start.
  ASSERT_EQ(block.MeasureScroll(0, 0, -50, &out, nullptr), kOk);
  EXPECT_EQ(out, -20);
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, out, &filled), kOk);
  EXPECT_EQ(filled, -20);
  v = block.window_viewport();
  EXPECT_EQ(v.top_position, 0);
  EXPECT_EQ(v.top_offset, 0);
  EXPECT_EQ(v.scroll_y, 0);
  // Down to the end: the window's bottom is the block's end and nothing more scrolls.
  ASSERT_EQ(block.MeasureScroll(0, 0, 99, &out, nullptr), kOk);
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, out, &filled), kOk);
  ASSERT_EQ(block.MeasureScroll(0, 0, 99, &out, nullptr), kOk);
  EXPECT_EQ(out, 61);
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, out, &filled), kOk);
  EXPECT_EQ(filled, 61);
  v = block.window_viewport();
  EXPECT_EQ(v.top_position, 40);
  EXPECT_EQ(v.top_offset, 0);
  EXPECT_EQ(v.scroll_y, 160);
  EXPECT_EQ(v.height, 100);
  ASSERT_EQ(block.MeasureScroll(0, 0, 99, &out, nullptr), kOk);
  EXPECT_EQ(out, 0);
  // Showing lines below the end fills nothing and gives the amount back.
  amount = 30;
  ASSERT_EQ(block.Scroll(1, &amount, 30), kOk);
  EXPECT_EQ(amount, 0);
  EXPECT_EQ(block.window_viewport().height, 100);
  EXPECT_EQ(block.Scroll(2, &amount, 0), lnViewErrInvalidParam);
}

TEST(TextBlockScroll, HidingTheLastLineKeepsItAsTheTop) {
  Harness h({ScriptSlide{{}, ShortLines(1)}}, kFlattenerNotes, 200, 100);  // two lines, 40
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  int32_t amount = 40;
  ASSERT_EQ(block.Scroll(0, &amount, 40), kOk);
  EXPECT_EQ(amount, 40);
  EXPECT_EQ(block.window_viewport().top_position, 5);
  EXPECT_EQ(block.window_viewport().top_offset, 20);  // just above the window
  EXPECT_EQ(block.window_viewport().height, 60);
  // Hiding the bottom: the window's height never goes below 0.
  amount = -100;
  ASSERT_EQ(block.Scroll(1, &amount, -100), kOk);
  EXPECT_EQ(amount, -60);
  EXPECT_EQ(block.window_viewport().height, 0);
}

TEST(TextBlockScroll, ScrollToSelectionScrollsOrJumps) {
  Harness h({ScriptSlide{{}, ShortLines(12)}}, kFlattenerNotes, 200, 100);
  DTextBlock block;
  ASSERT_EQ(h.Make(&block, 0, kFlatNotesBlock), kOk);
  ASSERT_EQ(block.DrawWindow(), kOk);
  struct Case {
    uint32_t caret;
    int32_t mode, scroll, top, offset;
  } below[] = {
      {7, 0, 0, kEngineUnset, 0},  // in view
      {7, 1, 0, kEngineUnset, 0},  // in view though the caller guessed below
      {27, 0, 20, 0, 0},           // line 5, one line below the window
      {40, 0, 80, 0, 0},           // line 8
      {60, 0, kEngineUnset, 40, 0},  // the last line: farther than the margin, a jump
  },
    above[] = {
      {37, 0, -20, 0, 0},             // line 7 above the top line 8
      {2, 2, kEngineUnset, 0, 0},     // the first line: a jump
      {44, 0, 0, kEngineUnset, 0},    // in view
  };
  auto run = [&](const Case& c) {
    DScrollRequest request{c.mode, 99, 12345, 100, 1, 0, 0, 0};
    ASSERT_EQ(block.ScrollToSelection(DSelectionPair{c.caret, c.caret}, 2, &request), kOk);
    EXPECT_EQ(request.scroll, c.scroll) << "caret " << c.caret;
    if (c.scroll == kEngineUnset || c.top == kEngineUnset) {
      EXPECT_EQ(request.top_position, c.top) << "caret " << c.caret;
      EXPECT_EQ(request.top_offset, c.offset) << "caret " << c.caret;
      EXPECT_EQ(request.owed, 0);
    }
  };
  for (const Case& c : below) run(c);
  int32_t filled = 0;
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, 80, &filled), kOk);
  ASSERT_EQ(texttest::ScrollBlockContent(&block, &h.canvas, 80, &filled), kOk);
  ASSERT_EQ(block.window_viewport().top_position, 40);
  for (const Case& c : above) run(c);
  // A caret at the block's end in a taller window needs nothing.
  DScrollRequest request{1, 0, 0, 400, 1, 0, 0, 0};
  ASSERT_EQ(block.ScrollToSelection(DSelectionPair{62, 62}, 2, &request), kOk);
  EXPECT_EQ(request.scroll, 0);
  EXPECT_EQ(block.ScrollToSelection(DSelectionPair{0, 0}, 3, &request), lnViewErrInvalidParam);
}

}  // namespace
}  // namespace slides
