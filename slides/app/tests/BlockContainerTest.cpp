// The block container and the outline and notes roots on the default screen: scrolling by
// lines and pages over a corpus presentation's outline (past the start and the end, children
// let go when scrolled out, the window's pixels equal to a fresh root at the same top), edits
// before and inside the children, and the pointer outside the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "slides/app/DBlockContainer.h"
#include "slides/app/DCursor.h"
#include "slides/app/DNotesRootBlock.h"
#include "slides/app/DOutlineRootBlock.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/DSlideBlock.h"
#include "slides/app/DTextBlock.h"
#include "slides/app/DViewContext.h"
#include "slides/app/tests/TextViewSupport.h"
#include "slides/app/tests/ViewTestSupport.h"
#include "slides/ppt/DPowerPointFile.h"

namespace slides {
namespace {

using texttest::ScriptBlock;
using texttest::ScriptModel;
using texttest::ScriptSlide;

constexpr int32_t kWidth = 240;   // each root takes half of the 480-pixel screen
constexpr int32_t kHeight = 640;

// The engine around roots over one model and one flattener.
struct Engine {
  Engine(viewtest::Screen* screen, IModel* model, DPowerPointFlattener* flattener,
         const std::filesystem::path& folder)
      : screen(screen), flattener(flattener), platform(folder, &screen->manager) {
    engine.Attach(model, &platform);
    caret.Init(&platform.timers, &screen->manager, &platform.blockers);
    context = DViewContext{&platform, model, &engine, &caret, &platform.blockers, &state};
  }
  // A root filled from a top line and offset, at the left or the right half of the screen.
  QRESULT Make(DViewBlockManager* root, int32_t left, int32_t top_position, int32_t top_offset,
               int32_t height = kHeight) {
    uint32_t total = 0;
    QRESULT rc = flattener->GetTotalLength(&total);
    if (rc == kOk) {
      rc = root->Init(range_start, range_end != 0 ? range_end : total, kWidth, kEngineUnset, 0,
                      &context, nullptr, flattener, nullptr);
    }
    DBlockViewport v{left, 0, kWidth, 0, 0, 0, kEngineUnset, kEngineUnset};
    if (top_position != int32_t(range_start) || top_offset != 0) {
      v.scroll_y = kEngineUnset;
      v.top_position = top_position;
      v.top_offset = top_offset;
    }
    if (rc == kOk) rc = root->SetViewports(v, v);
    if (rc == kOk) rc = screen->manager.FillRectWhite(0, QRect{left, 0, kWidth, kHeight});
    if (rc == kOk) rc = screen->manager.FillRectWhite(1, QRect{left, 0, kWidth, kHeight});
    int32_t amount = height;
    if (rc == kOk) rc = root->ScrollEdge(1, &amount, height);
    if (rc == kOk && amount < height) rc = root->ClearBelow(height - amount);
    return rc;
  }
  uint32_t range_start = 0;
  uint32_t range_end = 0;  // 0: the whole text
  viewtest::Screen* screen;
  DPowerPointFlattener* flattener;
  texttest::CanvasPlatform platform;
  DRenderEngine engine;
  DCursor caret;
  DCaretState state;
  DViewContext context{};
};

// The children tile the window: each starts where the one above ends, none is empty or lies
// wholly outside, and together they fill the window unless the content ends inside it.
void ExpectTiled(const DViewBlockManager& root, uint32_t total) {
  const DViewBlockList& children = root.visible_children();
  ASSERT_GT(children.count(), 0u);
  const DBlockViewport& w = root.window_viewport();
  int32_t y = w.top;
  uint32_t position = 0;
  for (uint32_t i = 0; i < children.count(); ++i) {
    DViewBlock* c = nullptr;
    ASSERT_EQ(children.GetAt(i, &c), kOk);
    const DBlockViewport& v = c->window_viewport();
    EXPECT_EQ(v.top, y) << "child " << i;
    EXPECT_GT(v.height, 0) << "child " << i;
    if (i > 0) {
      EXPECT_EQ(c->start(), position) << "child " << i;
    }
    position = c->end();
    y += v.height;
  }
  EXPECT_LE(y, w.top + w.height);
  if (position < total) {
    EXPECT_EQ(y, w.top + w.height);
  }
}

size_t DarkPixels(const std::vector<uint32_t>& pixels) {
  size_t dark = 0;
  for (uint32_t p : pixels) dark += (p & 0xFF) < 128 ? 1 : 0;
  return dark;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t differ = a.size() == b.size() ? 0 : a.size() + b.size();
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) differ += a[i] != b[i] ? 1 : 0;
  return differ;
}

// The largest corpus presentation the binary model opens, with many slides.
std::filesystem::path LargeOutlineFile() {
  const auto corpus = viewtest::SlideshowCorpus();
  return corpus / "23884_defense_FINAL_OOimport_edit.ppt";
}

class CorpusRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto source = LargeOutlineFile();
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
    screen = std::make_unique<viewtest::Screen>(480, 640, 192);
    ASSERT_EQ(screen->status, kOk);
    ASSERT_EQ(screen->manager.SetBufferSize(480, 640), kOk);
    folder = std::make_unique<testbinding::TempFolder>("slides_container");
    binding = std::make_unique<viewtest::ViewPlatform>(folder->path() / "data", &screen->manager);
    std::filesystem::copy_file(source, folder->path() / "doc.ppt");
    std::u16string device = testfiles::DeviceName((folder->path() / "doc.ppt").string());
    file.SetPath(device.c_str());
    model = new DPowerPointFile();
    ASSERT_EQ(model->Open(&file, binding.get(), 0), kOk);
    ASSERT_EQ(outline.Attach(model), kOk);
    ASSERT_GT(outline.GetEntryCount(), 20u);
    engine = std::make_unique<Engine>(screen.get(), model, &outline, folder->path() / "engine");
  }
  void TearDown() override {
    engine.reset();
    if (model != nullptr) {
      model->Close();
      model->Release();
    }
  }
  std::unique_ptr<viewtest::Screen> screen;
  std::unique_ptr<testbinding::TempFolder> folder;
  std::unique_ptr<viewtest::ViewPlatform> binding;
  VFile file;
  DPowerPointFile* model = nullptr;
  DOutlineViewFlattener outline;
  std::unique_ptr<Engine> engine;
};

TEST_F(CorpusRoot, ScrollingByLinesAndPagesEqualsAFreshRootAtTheTop) {
  uint32_t total = 0;
  ASSERT_EQ(outline.GetTotalLength(&total), kOk);
  DOutlineBlock root;
  ASSERT_EQ(engine->Make(&root, 0, 0, 0), kOk);
  ExpectTiled(root, total);
  EXPECT_EQ(root.window_viewport().top_position, 0);
  const int32_t line = screen->manager.Metrics().scrollLineHeight;
  ASSERT_GT(line, 0);
  struct Step {
    char kind;  // 'l' ScrollBy, 'p' page forward, 'b' page back
    int32_t amount;
  } steps[] = {{'l', line},   {'l', 3 * line}, {'p', 0},  {'l', 7},   {'b', 0},
               {'l', -line},  {'l', -9999},    {'l', -5}, {'p', 0},   {'p', 0},
               {'l', 9999},   {'p', 0},        {'b', 0},  {'l', -17}, {'p', 0}};
  int index = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    const DBlockViewport before = root.window_viewport();
    int32_t amount = s.amount;
    if (s.kind == 'l') {
      ASSERT_EQ(root.ScrollBy(0, &amount), kOk);
      EXPECT_LE(amount > 0 ? amount : -amount, kHeight - 1);
    } else {
      ASSERT_EQ(root.ScrollPage(0, s.kind == 'p', &amount), kOk);
      // A page is the window less one scrolling line, or less where it ends at a line.
      EXPECT_LE(amount > 0 ? amount : -amount, kHeight - line);
    }
    const DBlockViewport& after = root.window_viewport();
    EXPECT_EQ(after.top, 0);
    EXPECT_EQ(after.height, kHeight);
    if (before.scroll_y != kEngineUnset && after.scroll_y != kEngineUnset) {
      EXPECT_EQ(after.scroll_y - before.scroll_y, amount);
    }
    ExpectTiled(root, total);
    // The window's pixels equal a fresh root shown from the same top, on the other half.
    std::vector<uint32_t> scrolled = screen->PixelRows(0, 0, kWidth, kHeight);
    DOutlineBlock fresh;
    ASSERT_EQ(engine->Make(&fresh, kWidth, after.top_position, after.top_offset), kOk);
    std::vector<uint32_t> drawn = screen->PixelRows(kWidth, 0, kWidth, kHeight);
    EXPECT_GT(DarkPixels(drawn), 200u);
    EXPECT_EQ(Differing(scrolled, drawn), 0u)
        << "top " << after.top_position << "+" << after.top_offset;
  }
  // Back past the start: the top is the first line; on past the end: nothing more scrolls.
  int32_t amount = -9999;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(root.ScrollBy(0, &(amount = -9999)), kOk);
  EXPECT_EQ(root.window_viewport().top_position, 0);
  EXPECT_EQ(root.window_viewport().top_offset, 0);
  EXPECT_EQ(root.window_viewport().scroll_y, 0);
  ASSERT_EQ(root.ScrollBy(0, &(amount = -10)), kOk);
  EXPECT_EQ(amount, 0);
  int pages = 0;
  do {
    ASSERT_EQ(root.ScrollPage(0, true, &amount), kOk);
    ExpectTiled(root, total);
    // Children scrolled out are let go: only those in the window exist.
    EXPECT_LE(root.visible_children().count(), 40u);
    EXPECT_EQ(root.pending_children().count(), 0u);
  } while (amount > 0 && ++pages < 400);
  EXPECT_GT(pages, 5);
  EXPECT_LT(pages, 400);
  DViewBlock* last = root.visible_children().Last();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->end(), total);
  EXPECT_EQ(last->window_viewport().top + last->window_viewport().height, kHeight);
  ASSERT_EQ(root.ScrollBy(0, &(amount = 30)), kOk);
  EXPECT_EQ(amount, 0);
  // The height is known once the end is in view.
  int32_t height = 0;
  ASSERT_EQ(root.ComputeHeight(&height, 0), kOk);
  EXPECT_EQ(height - root.window_viewport().scroll_y, kHeight);
}

TEST_F(CorpusRoot, ChildrenAreSlideBlocksOfTextBlocksCutToTheirRanges) {
  DOutlineBlock root;
  ASSERT_EQ(engine->Make(&root, 0, 0, 0), kOk);
  for (uint32_t i = 0; i < root.visible_children().count(); ++i) {
    DViewBlock* c = nullptr;
    ASSERT_EQ(root.visible_children().GetAt(i, &c), kOk);
    auto* slide = dynamic_cast<DSlideBlock*>(c);
    ASSERT_NE(slide, nullptr);
    uint16_t index = 0, block = 0;
    uint32_t column = 0, start = 0, end = 0;
    ASSERT_EQ(outline.GetEntryAt(c->start(), &index, &block, &column), kOk);
    ASSERT_EQ(outline.GetSlideRange(index, &start, &end), kOk);
    EXPECT_EQ(c->start(), start);
    EXPECT_EQ(c->end(), end);
    for (uint32_t j = 0; j < slide->visible_children().count(); ++j) {
      DViewBlock* t = nullptr;
      ASSERT_EQ(slide->visible_children().GetAt(j, &t), kOk);
      ASSERT_NE(dynamic_cast<DTextBlock*>(t), nullptr);
      ASSERT_EQ(outline.GetEntryAt(t->start(), &index, &block, &column), kOk);
      ASSERT_EQ(outline.GetBlockRange(index, block, &start, &end), kOk);
      EXPECT_EQ(t->start(), start);
      EXPECT_EQ(t->end(), end);
    }
  }
  // A slide block over a range cut by its parent makes text blocks cut the same way.
  uint32_t start = 0, end = 0;
  ASSERT_EQ(outline.GetSlideRange(0, &start, &end), kOk);
  ASSERT_GT(end - start, 3u);
  DSlideBlock cut;
  ASSERT_EQ(cut.Init(start + 1, end - 1, kWidth, kEngineUnset, 0, &engine->context, &root,
                     &outline, nullptr),
            kOk);
  DViewBlock* child = nullptr;
  ASSERT_EQ(cut.CreateChild(&child, start + 1), kOk);
  EXPECT_EQ(child->start(), start + 1);
  EXPECT_LE(child->end(), end - 1);
  delete child;
  EXPECT_EQ(cut.CreateChild(nullptr, start), lnViewErrInvalidParam);
  EXPECT_EQ(cut.ShiftBelow(0, 0, 10, nullptr), lnViewErrInvalidParam);
}

TEST_F(CorpusRoot, NotesRootScrollsTheLongestNotesByLinesAndPages) {
  DNotesViewFlattener notes;
  ASSERT_EQ(notes.Attach(model), kOk);
  // The slide with the longest notes.
  uint32_t start = 0, end = 0;
  for (uint32_t i = 0; i < notes.GetEntryCount(); ++i) {
    DFlatEntry* e = nullptr;
    ASSERT_EQ(notes.GetEntry(i, &e), kOk);
    uint32_t s = 0, t = 0;
    ASSERT_EQ(notes.GetBlockRange(e->slide_index, e->block, &s, &t), kOk);
    if (t - s > end - start) {
      start = s;
      end = t;
    }
  }
  ASSERT_GT(end - start, 200u);
  Engine notes_engine(screen.get(), model, &notes, folder->path() / "notes");
  notes_engine.range_start = start;
  notes_engine.range_end = end;
  const int32_t window = 200;  // shorter than the notes
  DNoteBlock root;
  ASSERT_EQ(notes_engine.Make(&root, 0, int32_t(start), 0, window), kOk);
  ASSERT_EQ(root.visible_children().count(), 1u);
  const int32_t line = screen->manager.Metrics().scrollLineHeight;
  int32_t moved = 0;
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    int32_t amount = step % 4 == 3 ? -line : line + step;
    if (step % 3 == 2) {
      ASSERT_EQ(root.ScrollPage(0, step % 2 == 0, &amount), kOk);
      EXPECT_LE(amount > 0 ? amount : -amount, window - line);
    } else {
      ASSERT_EQ(root.ScrollBy(0, &amount), kOk);
    }
    moved += amount;
    EXPECT_EQ(root.window_viewport().scroll_y, moved);
    EXPECT_EQ(root.window_viewport().height, window);
    std::vector<uint32_t> scrolled = screen->PixelRows(0, 0, kWidth, window);
    DNoteBlock fresh;
    const DBlockViewport& v = root.window_viewport();
    ASSERT_EQ(notes_engine.Make(&fresh, kWidth, v.top_position, v.top_offset, window), kOk);
    std::vector<uint32_t> drawn = screen->PixelRows(kWidth, 0, kWidth, window);
    EXPECT_GT(DarkPixels(drawn), 100u);
    EXPECT_EQ(Differing(scrolled, drawn), 0u) << "top " << v.top_position << "+" << v.top_offset;
  }
  EXPECT_GT(moved, 0);
}

// A scripted presentation whose texts the tests edit.
struct ScriptRoot {
  explicit ScriptRoot(std::vector<ScriptSlide> script, uint32_t kind = kFlattenerOutline)
      : screen(480, 640, 192), model(std::move(script)), flattener(kind, model),
        folder("slides_container_script"), engine(&screen, &model, &flattener, folder.path()) {
    screen.manager.SetBufferSize(480, 640);
  }
  // Replaces text in a block of a slide and tells the root as the view manager does.
  QRESULT Edit(DViewBlockManager* root, uint16_t slide, uint16_t block, uint32_t at,
               uint32_t removed, const std::u16string& text) {
    std::u16string& t = block == uint16_t(kFlatNotesBlock) ? model.slides[slide].notes
                                                           : model.slides[slide].blocks[block].text;
    t.replace(at, removed, text);
    uint32_t start = 0, end = 0;
    QRESULT rc = flattener.GetBlockRange(slide, block, &start, &end);
    int32_t change = 0;
    if (rc == kOk) rc = flattener.UpdateEntryLength(&model, slide, block, &change);
    if (rc != kOk) return rc;
    engine.engine.Reset();
    const uint32_t p = start + at;
    return root->OnTextChanged(DTextChange{p, p + removed, p + uint32_t(text.size()),
                                           p + uint32_t(text.size()), change});
  }
  viewtest::Screen screen;
  ScriptModel model;
  texttest::ScriptFlattener flattener;
  testbinding::TempFolder folder;
  Engine engine;
};

std::vector<ScriptSlide> Slides(int count) {
  std::vector<ScriptSlide> slides;
  for (int i = 0; i < count; ++i) {
    ScriptSlide s;
    s.blocks.push_back(ScriptBlock{kTextTypeTitle, u"Title of slide " + std::u16string(1, char16_t(u'A' + i)), {}, u""});
    s.blocks.push_back(ScriptBlock{kTextTypeBody,
                                   u"First point of the slide\rSecond point, a little longer "
                                   u"than the first\rThird",
                                   {0, 1, 0}, u"\u2022"});
    s.notes = u"Notes of the slide";
    slides.push_back(s);
  }
  return slides;
}

TEST(BlockContainer, EditsInsideAChildMoveWhatFollowsAndBeforeTheWindowShiftPositions) {
  ScriptRoot h(Slides(12));
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  ExpectTiled(root, total);
  ASSERT_GE(root.visible_children().count(), 3u);
  struct Case {
    uint16_t slide, block;
    uint32_t at, removed;
    std::u16string text;
  } inside[] = {
      // A line more in the first slide's body, then a word that fits, then the line taken out.
      {0, 1, 5, 0, u"words enough to make the first point run onto a line of its own "},
      {0, 1, 0, 0, u"A "},
      {0, 1, 7, 65, u""},
      {0, 0, 0, 0, u"A longer title that needs a second line at this width "},
  };
  for (const Case& c : inside) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    DViewBlock* first = root.visible_children().First();
    const int32_t old_height = first->window_viewport().height;
    ASSERT_EQ(h.Edit(&root, c.slide, c.block, c.at, c.removed, c.text), kOk);
    ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
    EXPECT_EQ(root.end(), total);
    ExpectTiled(root, total);
    // The next slide moved by the first one's change of height.
    first = root.visible_children().First();
    DViewBlock* next = nullptr;
    ASSERT_EQ(root.visible_children().GetAt(1, &next), kOk);
    EXPECT_EQ(next->window_viewport().top, first->window_viewport().height);
    EXPECT_NE(first->window_viewport().height == old_height, c.text.size() > 40 || c.removed > 0);
    // The edited window equals a fresh root from the top.
    std::vector<uint32_t> edited = h.screen.PixelRows(0, 0, kWidth, kHeight);
    DOutlineBlock fresh;
    ASSERT_EQ(h.engine.Make(&fresh, kWidth, 0, 0), kOk);
    std::vector<uint32_t> drawn = h.screen.PixelRows(kWidth, 0, kWidth, kHeight);
    EXPECT_GT(DarkPixels(drawn), 200u);
    EXPECT_EQ(Differing(edited, drawn), 0u);
  }
  // Scrolled so that the first slide is out of the window: an edit there shifts the positions
  // of every child in view and leaves the pixels alone.
  int32_t amount = 0;
  while (root.visible_children().First()->start() == 0) {
    amount = 60;
    ASSERT_EQ(root.ScrollBy(0, &amount), kOk);
    ASSERT_GT(amount, 0);
  }
  std::vector<uint32_t> before = h.screen.PixelRows(0, 0, kWidth, kHeight);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t i = 0; i < root.visible_children().count(); ++i) {
    DViewBlock* c = nullptr;
    root.visible_children().GetAt(i, &c);
    ranges.push_back({c->start(), c->end()});
  }
  const int32_t top = root.window_viewport().top_position;
  ASSERT_EQ(h.Edit(&root, 0, 1, 3, 0, u"xyz"), kOk);
  ASSERT_EQ(root.visible_children().count(), ranges.size());
  for (uint32_t i = 0; i < root.visible_children().count(); ++i) {
    DViewBlock* c = nullptr;
    root.visible_children().GetAt(i, &c);
    EXPECT_EQ(c->start(), ranges[i].first + 3);
    EXPECT_EQ(c->end(), ranges[i].second + 3);
  }
  EXPECT_EQ(root.window_viewport().top_position, top + 3);
  EXPECT_EQ(Differing(before, h.screen.PixelRows(0, 0, kWidth, kHeight)), 0u);
}

TEST(BlockContainer, PointerOutsideTheWindowIsNotTakenAndInsideSelects) {
  ScriptRoot h(Slides(3));
  ASSERT_EQ(h.screen.status, kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  struct Case {
    DCanvasPoint point;
    uint8_t handled;
  } cases[] = {{{10, 700}, 0}, {{-1, 10}, 0}, {{kWidth, 10}, 0}, {{10, kHeight}, 0},
               {{120, 10}, 1},  {{120, 200}, 1}};
  for (const Case& c : cases) {
    h.model.selection.Clear();
    uint8_t handled = 9;
    ASSERT_EQ(root.OnPointerDown(0, 0, 0, c.point, 1, &handled), kOk);
    EXPECT_EQ(handled, c.handled) << c.point.x << "," << c.point.y;
    EXPECT_EQ(h.model.selection.IsSet(), c.handled != 0) << c.point.x << "," << c.point.y;
  }
  // A tap in the first title puts the caret in slide 0, block 0.
  ASSERT_EQ(root.OnPointerDown(0, 0, 0, DCanvasPoint{130, 10}, 1, nullptr), kOk);
  EXPECT_EQ(h.model.selection.anchor_slide, 0);
  EXPECT_EQ(h.model.selection.anchor_block, 0);
  // A drag inside the title extends the selection from the tap; while the main window is not
  // ready a move is taken and changes nothing.
  uint8_t handled = 0;
  const DPresSelection tapped = h.model.selection;
  h.engine.platform.blockers.state = 0;
  ASSERT_EQ(root.OnPointerMove(0, 0, 0, DCanvasPoint{200, 10}, &handled), kOk);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(h.model.selection.active_offset, tapped.active_offset);
  h.engine.platform.blockers.state = 2;
  ASSERT_EQ(root.OnPointerMove(0, 0, 0, DCanvasPoint{200, 10}, &handled), kOk);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(h.model.selection.anchor_offset, tapped.anchor_offset);
  EXPECT_GT(h.model.selection.active_offset, tapped.active_offset);
  ASSERT_EQ(root.OnPointerMove(1, 0, 0, DCanvasPoint{200, 10}, &handled), kOk);
  EXPECT_EQ(handled, 0);  // another pointer kind is not acted on
  ASSERT_EQ(root.OnPointerUp(0, 0, 0, DCanvasPoint{200, 10}, &handled), kOk);
  EXPECT_EQ(handled, 1);
  ASSERT_EQ(root.OnPointerDown(0, 0, 0, DCanvasPoint{130, 10}, 1, nullptr), kOk);
  ASSERT_EQ(root.OnPointerUp(0, 0, 0, DCanvasPoint{130, 10}, &handled), kOk);
  // Moving the caret down from the title's line goes on into the body.
  uint8_t moved = 0;
  ASSERT_EQ(root.MoveCaret(1, 0, &moved), kOk);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(h.model.selection.anchor_block, 1);
  // On down through the body's lines into the next slide's title, and back up again.
  for (int i = 0; i < 12 && h.model.selection.anchor_slide == 0; ++i) {
    ASSERT_EQ(root.MoveCaret(1, 0, &moved), kOk);
    ASSERT_EQ(moved, 1) << "move " << i;
  }
  EXPECT_EQ(h.model.selection.anchor_slide, 1);
  EXPECT_EQ(h.model.selection.anchor_block, 0);
  ASSERT_EQ(root.MoveCaret(0, 0, &moved), kOk);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(h.model.selection.anchor_slide, 0);
  EXPECT_EQ(h.model.selection.anchor_block, 1);
  // Right from the end of a block goes on to the next block's start.
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(0, 1, &start, &end), kOk);
  h.model.selection = DPresSelection{0, 1, int32_t(end - start - 1), 0, 1, int32_t(end - start - 1)};
  ASSERT_EQ(root.MoveCaret(3, 0, &moved), kOk);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(h.model.selection.anchor_slide, 1);
  EXPECT_EQ(h.model.selection.anchor_offset, 0);
  ASSERT_EQ(root.MoveCaret(2, 0, &moved), kOk);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(h.model.selection.anchor_slide, 0);
  EXPECT_EQ(h.model.selection.anchor_block, 1);
  ASSERT_EQ(root.MoveCaret(9, 0, &moved), kOk);
  EXPECT_EQ(moved, 0);
}

TEST(BlockContainer, RevealSelectionJumpsToAFarCaretAndScrollsToANearOne) {
  ScriptRoot h(Slides(20));
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  // In view: nothing moves.
  h.model.selection = DPresSelection{0, 1, 2, 0, 1, 2};
  ASSERT_EQ(root.RevealSelection(0, 2), kOk);
  EXPECT_EQ(root.window_viewport().top_position, 0);
  // Far below: the window ends at the caret's line.
  h.model.selection = DPresSelection{15, 1, 3, 15, 1, 3};
  ASSERT_EQ(root.RevealSelection(0, 2), kOk);
  ExpectTiled(root, total);
  uint32_t state = 9;
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(15, 1, &start, &end), kOk);
  ASSERT_EQ(root.GetSelectionVisibility(DSelectionPair{start + 3, start + 3}, 2, kWidth, kHeight,
                                        &state),
            kOk);
  EXPECT_EQ(state, 0u);
  // Far above: the caret's line comes to the top.
  h.model.selection = DPresSelection{1, 0, 0, 1, 0, 0};
  ASSERT_EQ(root.RevealSelection(0, 2), kOk);
  ASSERT_EQ(h.flattener.GetBlockRange(1, 0, &start, &end), kOk);
  EXPECT_EQ(uint32_t(root.window_viewport().top_position), start);
  ExpectTiled(root, total);
  // Just below the window: a scroll, not a jump, keeping the children in view.
  DViewBlock* last = root.visible_children().Last();
  const uint32_t below = last->end();
  ASSERT_LT(below, total);
  uint16_t slide = 0, block = 0;
  uint32_t column = 0;
  ASSERT_EQ(h.flattener.GetEntryAt(below, &slide, &block, &column), kOk);
  h.model.selection = DPresSelection{int16_t(slide), int16_t(block), 0, int16_t(slide),
                                     int16_t(block), 0};
  ASSERT_EQ(root.RevealSelection(0, 2), kOk);
  ASSERT_EQ(root.GetSelectionVisibility(DSelectionPair{below, below}, 2, kWidth, kHeight, &state),
            kOk);
  EXPECT_EQ(state, 0u);
  ExpectTiled(root, total);
}

TEST(BlockContainer, NotesRootHoldsOneTextBlockOverItsRange) {
  ScriptRoot h(Slides(2), kFlattenerNotes);
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(1, kFlatNotesBlock, &start, &end), kOk);
  DNoteBlock root;
  ASSERT_EQ(root.Init(start, end, kWidth, kEngineUnset, 0, &h.engine.context, nullptr,
                      &h.flattener, nullptr),
            kOk);
  DViewBlock* child = nullptr;
  ASSERT_EQ(root.CreateChild(&child, 12345), kOk);
  EXPECT_EQ(child->start(), start);
  EXPECT_EQ(child->end(), end);
  EXPECT_NE(dynamic_cast<DTextBlock*>(child), nullptr);
  delete child;
  EXPECT_EQ(root.CreateChild(nullptr, 0), lnViewErrInvalidParam);
  DBlockViewport v{0, 0, kWidth, 0, 0, 0, kEngineUnset, kEngineUnset};
  ASSERT_EQ(root.SetViewports(v, v), kOk);
  int32_t amount = 100;
  ASSERT_EQ(root.ScrollEdge(1, &amount, 100), kOk);
  EXPECT_EQ(root.visible_children().count(), 1u);
  EXPECT_GT(amount, 0);
  EXPECT_LT(amount, 100);  // the notes are shorter than the window
  // Scrolling the top edge up past the start gives nothing.
  amount = -40;
  ASSERT_EQ(root.ScrollEdge(0, &amount, -40), kOk);
  EXPECT_EQ(amount, 0);
}

TEST(BlockContainer, EditsAfterAJumpMoveTheChildrenBelow) {
  ScriptRoot h(Slides(20));
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(12, 1, &start, &end), kOk);
  // The top at the body's start, then cut inside its second line.
  for (int32_t offset : {0, 5}) {
  ASSERT_EQ(root.SetTopPosition(int32_t(start) + (offset ? 30 : 0), offset), kOk);
  ExpectTiled(root, total);
  {
    std::vector<uint32_t> shown = h.screen.PixelRows(0, 0, kWidth, kHeight);
    DOutlineBlock fresh;
    const DBlockViewport& v = root.window_viewport();
    ASSERT_EQ(h.engine.Make(&fresh, kWidth, v.top_position, v.top_offset), kOk);
    EXPECT_EQ(Differing(shown, h.screen.PixelRows(kWidth, 0, kWidth, kHeight)), 0u)
        << "before the edits, offset " << offset;
  }
  struct Case {
    uint16_t slide, block;
    uint32_t at, removed;
    std::u16string text;
  } cases[] = {
      {12, 1, 5, 0, u"words enough to make the first point run onto a line of its own "},
      {13, 0, 0, 0, u"A longer title that needs a second line at this width "},
      {12, 1, 5, 64, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    ASSERT_EQ(h.Edit(&root, c.slide, c.block, c.at, c.removed, c.text), kOk);
    ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
    ExpectTiled(root, total);
    std::vector<uint32_t> edited = h.screen.PixelRows(0, 0, kWidth, kHeight);
    DOutlineBlock fresh;
    const DBlockViewport& v = root.window_viewport();
    ASSERT_EQ(h.engine.Make(&fresh, kWidth, v.top_position, v.top_offset), kOk);
    std::vector<uint32_t> drawn = h.screen.PixelRows(kWidth, 0, kWidth, kHeight);
    EXPECT_EQ(Differing(edited, drawn), 0u) << "top offset " << offset;
  }
  }
}

TEST(BlockContainer, AnEditAboveTheTopKeepsTheWindowAndCountsWhatLiesAbove) {
  ScriptRoot h(Slides(20));
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(1, 1, &start, &end), kOk);
  // Down until the top lies in the second paragraph of the second slide's body.
  int steps = 0;
  while (uint32_t(root.window_viewport().top_position) < start + 26 && ++steps < 400) {
    int32_t amount = 3;
    ASSERT_EQ(root.ScrollBy(0, &amount), kOk);
    ASSERT_EQ(amount, 3);
  }
  ASSERT_LT(steps, 400);
  const int32_t scroll_before = root.window_viewport().scroll_y;
  const int32_t top_before = root.window_viewport().top_position;
  std::vector<uint32_t> before = h.screen.PixelRows(0, 0, kWidth, kHeight);
  ASSERT_EQ(h.Edit(&root, 1, 1, 5, 0, u"words enough to make the first point run onto a line of its own "),
            kOk);
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  ExpectTiled(root, total);
  EXPECT_EQ(root.window_viewport().top_position, top_before + 64);
  EXPECT_GT(root.window_viewport().scroll_y, scroll_before);
  EXPECT_EQ(Differing(before, h.screen.PixelRows(0, 0, kWidth, kHeight)), 0u);
  // Back up to the start: the count of what lies above was kept right.
  for (int i = 0; i < 6; ++i) {
    int32_t amount = -9999;
    ASSERT_EQ(root.ScrollBy(0, &amount), kOk);
  }
  EXPECT_EQ(root.window_viewport().top_position, 0);
  EXPECT_EQ(root.window_viewport().scroll_y, 0);
  std::vector<uint32_t> top = h.screen.PixelRows(0, 0, kWidth, kHeight);
  DOutlineBlock fresh;
  ASSERT_EQ(h.engine.Make(&fresh, kWidth, 0, 0), kOk);
  EXPECT_EQ(Differing(top, h.screen.PixelRows(kWidth, 0, kWidth, kHeight)), 0u);
}

TEST(BlockContainer, AWindowGivenOnlyAScrollFindsItsFirstChildByHeight) {
  ScriptRoot h(Slides(20));
  ASSERT_EQ(h.screen.status, kOk);
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  // The reference: scrolled down by lines from the top.
  DOutlineBlock scrolled;
  ASSERT_EQ(h.engine.Make(&scrolled, kWidth, 0, 0), kOk);
  int32_t moved = 0;
  while (moved < 1000) {
    int32_t amount = 250;
    ASSERT_EQ(scrolled.ScrollBy(0, &amount), kOk);
    ASSERT_GT(amount, 0);
    moved += amount;
  }
  const DBlockViewport target = scrolled.window_viewport();
  ASSERT_EQ(target.scroll_y, moved);
  std::vector<uint32_t> expected = h.screen.PixelRows(kWidth, 0, kWidth, kHeight);
  // A root given that scroll and no top position.
  DOutlineBlock root;
  ASSERT_EQ(root.Init(0, total, kWidth, kEngineUnset, 0, &h.engine.context, nullptr, &h.flattener,
                      nullptr),
            kOk);
  DBlockViewport v{0, 0, kWidth, 0, 0, moved, kEngineUnset, kEngineUnset};
  ASSERT_EQ(root.SetViewports(v, v), kOk);
  int32_t amount = kHeight;
  ASSERT_EQ(root.ScrollEdge(1, &amount, kHeight), kOk);
  EXPECT_EQ(amount, kHeight);
  ExpectTiled(root, total);
  EXPECT_EQ(root.window_viewport().top_position, target.top_position);
  EXPECT_EQ(root.window_viewport().top_offset, target.top_offset);
  EXPECT_EQ(Differing(expected, h.screen.PixelRows(0, 0, kWidth, kHeight)), 0u);
  // A scroll beyond the content gives nothing to show.
  DOutlineBlock beyond;
  ASSERT_EQ(beyond.Init(0, total, kWidth, kEngineUnset, 0, &h.engine.context, nullptr,
                        &h.flattener, nullptr),
            kOk);
  v.scroll_y = 1000000;
  ASSERT_EQ(beyond.SetViewports(v, v), kOk);
  amount = 100;
  ASSERT_EQ(beyond.ScrollEdge(1, &amount, 100), kOk);
  EXPECT_EQ(amount, 0);
  EXPECT_EQ(beyond.visible_children().count(), 0u);
  // Neither a scroll nor a top: the first child's place is not known.
  DOutlineBlock unknown;
  ASSERT_EQ(unknown.Init(0, total, kWidth, kEngineUnset, 0, &h.engine.context, nullptr,
                         &h.flattener, nullptr),
            kOk);
  v.scroll_y = kEngineUnset;
  ASSERT_EQ(unknown.SetViewports(v, v), kOk);
  amount = 100;
  EXPECT_EQ(unknown.ScrollEdge(1, &amount, 100), 0x07372AFFu);
}

TEST(BlockContainer, RedrawAndCursorReachTheChildHoldingThePosition) {
  ScriptRoot h(Slides(6));
  ASSERT_EQ(h.screen.status, kOk);
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0), kOk);
  std::vector<uint32_t> plain = h.screen.PixelRows(0, 0, kWidth, kHeight);
  // A word of the second slide's body selected: only the redraw of its range shows it.
  uint32_t start = 0, end = 0;
  ASSERT_EQ(h.flattener.GetBlockRange(1, 1, &start, &end), kOk);
  h.model.selection = DPresSelection{1, 1, 6, 1, 1, 11};
  ASSERT_EQ(root.Redraw(start + 6, start + 11), kOk);
  std::vector<uint32_t> marked = h.screen.PixelRows(0, 0, kWidth, kHeight);
  EXPECT_GT(Differing(plain, marked), 50u);
  DOutlineBlock fresh;
  ASSERT_EQ(h.engine.Make(&fresh, kWidth, 0, 0), kOk);
  EXPECT_EQ(Differing(marked, h.screen.PixelRows(kWidth, 0, kWidth, kHeight)), 0u);
  // A redraw of a range no visible child holds changes nothing.
  uint32_t total = 0;
  ASSERT_EQ(h.flattener.GetTotalLength(&total), kOk);
  ASSERT_EQ(root.Redraw(total + 5, total + 9), kOk);
  EXPECT_EQ(Differing(marked, h.screen.PixelRows(0, 0, kWidth, kHeight)), 0u);
  // The caret placed in the third slide's title lies inside that text block's window.
  h.model.selection = DPresSelection{2, 0, 3, 2, 0, 3};
  ASSERT_EQ(h.flattener.GetBlockRange(2, 0, &start, &end), kOk);
  ASSERT_EQ(root.PlaceCursor(start + 3), kOk);
  ICursorHelper* helper = h.engine.caret.block();
  ASSERT_NE(helper, nullptr);
  auto* block = dynamic_cast<DTextBlock*>(helper);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->start(), start);
  const QRect& caret = h.engine.caret.drawn_rect();
  const DBlockViewport& v = block->window_viewport();
  EXPECT_GE(caret.y, v.top);
  EXPECT_LE(caret.y + caret.height, v.top + v.height);
  EXPECT_GT(caret.x, 0);
}

TEST(BlockContainer, APageOfAWindowNoTallerThanALineIsTheWholeWindow) {
  ScriptRoot h(Slides(6));
  ASSERT_EQ(h.screen.status, kOk);
  const int32_t line = h.screen.manager.Metrics().scrollLineHeight;
  ASSERT_GT(line, 1);
  struct Case {
    int32_t window;
    int32_t page;  // the most a page may move
  } cases[] = {{line, line}, {line - 1, line - 1}, {3 * line, 2 * line}};
  for (const Case& c : cases) {
    DOutlineBlock root;
    ASSERT_EQ(h.engine.Make(&root, 0, 0, 0, c.window), kOk);
    int32_t amount = 0;
    ASSERT_EQ(root.ScrollPage(0, true, &amount), kOk);
    EXPECT_GT(amount, 0) << c.window;
    EXPECT_LE(amount, c.page) << c.window;
    EXPECT_EQ(root.window_viewport().height, c.window);
    ASSERT_EQ(root.ScrollPage(0, false, &amount), kOk);
    EXPECT_EQ(root.window_viewport().scroll_y, 0) << c.window;
  }
  DOutlineBlock root;
  ASSERT_EQ(h.engine.Make(&root, 0, 0, 0, 100), kOk);
  int32_t amount = 10;
  EXPECT_EQ(root.ScrollBy(1, &amount), lnViewErrInvalidParam);
  EXPECT_EQ(root.ScrollPage(1, true, &amount), lnViewErrInvalidParam);
  EXPECT_EQ(root.Scroll(2, &amount, 0), lnViewErrInvalidParam);
  EXPECT_EQ(root.MeasureScroll(0, 1, 10, &amount, nullptr), lnViewErrInvalidParam);
}

}  // namespace
}  // namespace slides
