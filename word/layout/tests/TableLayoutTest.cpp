// How a row lays out its cells: the cells a row makes to answer whether it is taller than a
// height are the blocks placed when the row comes into view from there, and the window is
// then what scrolling down to the same place shows; a row that grows past the room below it
// and on while the window's bottom cuts it, and shrinks back into view, and a row of a table
// nested two or three deep, follow their heights in place, keeping their blocks and those
// round them, each screen a fresh layout's.
#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/DTableFillerBlock.h"
#include "word/layout/tests/StoryView.h"

namespace {

using word::DRowBlock;
using word::DTableBlock;
using word::DViewBlock;
using word::DViewBlockManager;
using word::DViewRecord;
using word::kViewUnset;
using word::viewtest::FixturePath;
using word::viewtest::kScreens;
using word::viewtest::kWindowY;
using word::viewtest::Screen;
using word::viewtest::StoryView;

// The blocks of a list, in order.
std::vector<DViewBlock*> Blocks(const word::DBlockArray& list) {
  std::vector<DViewBlock*> blocks;
  for (uint32_t i = 0; i < list.Count(); ++i) {
    DViewBlock* block = nullptr;
    EXPECT_EQ(list.GetAt(i, &block), kOk);
    blocks.push_back(block);
  }
  return blocks;
}

template <typename T>
T* FirstOf(const word::DBlockArray& list) {
  for (DViewBlock* block : Blocks(list)) {
    if (auto* found = dynamic_cast<T*>(block)) return found;
  }
  return nullptr;
}

// The documents whose first table shows from its top on the first screen.
std::vector<std::filesystem::path> TableDocuments(bool* corpus) {
  std::vector<std::filesystem::path> files{FixturePath("tables_text.doc"),
                                           FixturePath("tables_grid.doc")};
  *corpus = true;
  for (const char* name : {"ProblemExtracting.doc", "simple-table.doc", "simple-table2.doc",
                           "HeaderFooterProblematic.doc", "AIOOB-Tap.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) {
      *corpus = false;
      continue;
    }
    files.push_back(path);
  }
  return files;
}

// The body run over each of those documents, and the further fixtures named, on both screens.
void OnEachTableDocument(bool* corpus, const std::function<void(StoryView&)>& body,
                         const std::vector<const char*>& fixtures = {}) {
  std::vector<std::filesystem::path> files = TableDocuments(corpus);
  for (const char* name : fixtures) files.push_back(FixturePath(name));
  for (const std::filesystem::path& path : files) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << path.filename().string() << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      body(story);
    }
  }
}

// A row asked whether it is taller than the part of it above the window keeps the cells it
// asked (those of the shown columns) when one of them is taller by itself; when the window
// then grows down from there, those very blocks are its shown cells, also after the row was
// asked to place its pending cells where they stand, and the window shows what scrolling
// down to that place shows.  From inside the row's bottom margin no cell is kept.
TEST(TableRowCells, CellsAskedWhetherARowIsTallerArePlacedWhenItComesIntoView) {
  bool corpus = true;
  OnEachTableDocument(&corpus, [&](StoryView& story) {
    // Where the first table's first row lies in the story.
    auto top = story.Shown(0);
    DTableBlock* table = FirstOf<DTableBlock>(top->visible());
    ASSERT_NE(table, nullptr);
    DRowBlock* row = FirstOf<DRowBlock>(table->visible());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->window_record().content_y, 0);
    const int32_t row_y = row->window_record().y - kWindowY;
    const int32_t row_height = row->GetKnownHeight();
    ASSERT_GT(row_height, 4 * row->GetRowMargin());
    for (const int32_t into : {row->GetRowMargin() + 1, row_height / 2, -row->GetRowMargin() / 2}) {
      for (const bool placed_again : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << "into the row " << into << (placed_again ? ", placed again" : ""));
        const int32_t y = row_y + (into < 0 ? row_height + into : into);
        auto m = std::make_unique<DViewBlockManager>();
        ASSERT_EQ(m->Init(0, story.story_start, story.story_end, 0, story.width, kViewUnset, 0,
                          &story.view.context, nullptr, &story.view.window),
                  kOk);
        DViewRecord window{0, kWindowY, story.width, 0, 0, y, kViewUnset, kViewUnset};
        DViewRecord canvas{0, 0, story.width, 0, 0, y, kViewUnset, kViewUnset};
        ASSERT_EQ(m->SetViewRects(&window, &canvas), kOk);
        bool taller = false;
        ASSERT_EQ(m->IsTallerThan(y, &taller), kOk);
        ASSERT_TRUE(taller);
        auto* asked_table = dynamic_cast<DTableBlock*>(m->pending().First());
        ASSERT_NE(asked_table, nullptr);
        auto* asked_row = dynamic_cast<DRowBlock*>(asked_table->pending().First());
        ASSERT_NE(asked_row, nullptr);
        const std::vector<DViewBlock*> asked = Blocks(asked_row->pending());
        int32_t first = 0, last = 0;
        ASSERT_EQ(asked_row->GetShownCellRange(&first, &last, 0), kOk);
        ASSERT_NE(first, kViewUnset);
        // In the bottom margin no cell is taller by itself: none is kept.
        EXPECT_EQ(asked.size(), into < 0 ? 0u : static_cast<size_t>(last - first + 1));
        // Placing the pending cells where they already are leaves what they hold as it is.
        if (placed_again) {
          ASSERT_EQ(asked_row->PlacePendingBlocks(), kOk);
        }
        int32_t distance = story.height;
        ASSERT_EQ(m->MoveEdge(word::kEdgeBottom, &distance, story.height), kOk);
        // Past the story's end the window is blank, as in any layout of the tests.
        if (distance < story.height) {
          ASSERT_EQ(m->MoveCanvasEdge(word::kEdgeBottom, story.height - distance), kOk);
          ASSERT_EQ(m->EraseBelow(story.height - distance), kOk);
        }
        ASSERT_EQ(FirstOf<DTableBlock>(m->visible()), asked_table);
        ASSERT_EQ(FirstOf<DRowBlock>(asked_table->visible()), asked_row);
        if (!asked.empty()) {
          EXPECT_EQ(Blocks(asked_row->visible()), asked);
        }
        EXPECT_EQ(asked_row->pending().Count(), 0u);
        // The same place reached by scrolling (both draw on the one window).
        const std::vector<uint32_t> shown = story.WindowPixels(*m);
        auto scrolled = story.Shown(0);
        int32_t d = y;
        ASSERT_EQ(scrolled->ScrollBy(word::kAxisVertical, &d), kOk);
        ASSERT_EQ(d, y);
        EXPECT_EQ(
            word::viewtest::FirstDifferentRow(shown, story.WindowPixels(*scrolled), story.width),
            -1);
      }
    }
  });
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were laid out";
}

// The first row where the window differs from a fresh layout at its content y (-1 when none
// does), both taken without the blinking caret.
int32_t DifferenceFromFreshAtY(StoryView* story, const DViewBlockManager& m, int32_t content_x = 0) {
  uint32_t start = 0, end = 0;
  EXPECT_EQ(story->view.loaded.model->GetStoryRange(0, &start, &end), kOk);
  story->story_end = static_cast<int32_t>(end);
  EXPECT_EQ(story->view.caret.Hide(), kOk);
  const std::vector<uint32_t> edited = story->WindowPixels(m);
  auto fresh = story->Shown(m.window_record().content_y, kViewUnset, content_x);
  EXPECT_EQ(story->view.caret.Hide(), kOk);
  return word::viewtest::FirstDifferentRow(edited, story->WindowPixels(*fresh), story->width);
}

// The shown cells of every row of the tables in the window, each reaching from the row's top
// margin to its bottom margin as far as the row's window shows them: a cell shorter than its
// row takes the blank strip below its text.  Whether a cell is none of them.
void ExpectCellsFillTheirRows(const DViewBlockManager& m, const char* what) {
  for (DViewBlock* block : Blocks(m.visible())) {
    auto* table = dynamic_cast<DTableBlock*>(block);
    if (table == nullptr) continue;
    for (DViewBlock* row_block : Blocks(table->visible())) {
      auto* row = dynamic_cast<DRowBlock*>(row_block);
      if (row == nullptr || row->GetKnownHeight() == kViewUnset) continue;
      const DViewRecord& w = row->window_record();
      if (w.content_y == kViewUnset || w.height == 0) continue;
      const int32_t top = w.y - w.content_y;
      const int32_t from = std::max(w.y, top + row->GetRowMargin());
      const int32_t to = std::min(w.y + w.height, top + row->GetKnownHeight() - row->GetRowMargin());
      for (DViewBlock* cell : Blocks(row->visible())) {
        const DViewRecord& r = cell->window_record();
        if (to <= from || r.height == 0) continue;
        EXPECT_EQ(r.y, from) << what << " cell at " << cell->start();
        EXPECT_EQ(r.y + r.height, to) << what << " cell at " << cell->start();
        EXPECT_EQ(cell->canvas_record().height, r.height) << what << " cell at " << cell->start();
      }
    }
  }
}

// Scrolling down through the tables and back, the shown cells of every row stand over their
// whole columns from the row's top margin to its bottom margin (a tap below a short cell's
// text lands in that cell), and every screen is a fresh layout's.
TEST(TableRowCells, ShownCellsReachTheRowsBottomMarginAsTheRowsScroll) {
  bool corpus = true;
  OnEachTableDocument(
      &corpus,
      [&](StoryView& story) {
        auto m = story.Shown(0);
        ExpectCellsFillTheirRows(*m, "first screen");
        for (const int32_t step : {story.height / 3 + 7, -(story.height / 4 + 5)}) {
          for (int k = 0; k < 5; ++k) {
            SCOPED_TRACE(testing::Message() << "step " << step << " #" << k);
            int32_t d = step;
            ASSERT_EQ(m->ScrollBy(word::kAxisVertical, &d), kOk);
            ExpectCellsFillTheirRows(*m, "scrolled");
            EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1);
          }
        }
      },
      {"tables_merged.doc", "tables_hidden.doc", "tables_wide.doc"});
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were scrolled";
}

// Rows coming into view from their tops lay out the cells they measured for their heights:
// scrolled down with the window's left edge anywhere across the 63 narrow columns, each
// screen is a fresh layout's at the same place, and the rows keep no cells pending.
TEST(TableRowCells, RowsComingIntoViewAnywhereAcrossShowFreshLayouts) {
  for (const Screen& screen : kScreens) {
    StoryView story(FixturePath("tables_wide.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    int32_t widest = 0;
    ASSERT_EQ(story.Shown(0)->GetHorizontalRange(nullptr, nullptr, &widest, 0), kOk);
    ASSERT_GT(widest, 2 * story.width);
    for (int32_t x = 0; x + story.width <= widest; x += story.width / 2 + 29) {
      SCOPED_TRACE(testing::Message() << screen.width << " at x " << x);
      auto m = story.Shown(0, kViewUnset, x);
      for (int k = 0; k < 4; ++k) {
        int32_t d = story.height / 3 + 11;
        ASSERT_EQ(m->ScrollBy(word::kAxisVertical, &d), kOk);
        EXPECT_EQ(DifferenceFromFreshAtY(&story, *m, x), -1) << "step " << k;
        for (DViewBlock* block : Blocks(m->visible())) {
          auto* table = dynamic_cast<DTableBlock*>(block);
          for (DViewBlock* row : table != nullptr ? Blocks(table->visible()) : std::vector<DViewBlock*>{}) {
            auto* r = dynamic_cast<DRowBlock*>(row);
            if (r != nullptr && r->window_record().height > r->GetRowMargin()) {
              EXPECT_EQ(r->pending().Count(), 0u) << "step " << k;
            }
          }
        }
      }
    }
  }
}

// The text at [at, at + removed) replaced by the text through the model, the main story's
// change records handed to the manager.
void ReplaceThroughManager(StoryView* story, DViewBlockManager* m, uint32_t at, uint32_t removed,
                           const std::u16string& text) {
  size_t handed = 0;
  story->EditThroughManager(
      m,
      [&] {
        ASSERT_EQ(word::edittest::Select(story->view.loaded.model.get(), 0, {{at, at + removed}}),
                  kOk);
        ASSERT_EQ(word::edittest::Type(story->view.loaded.model.get(), text), kOk);
      },
      &handed);
  ASSERT_GT(handed, 0u);
}

// Words typed at the start of a cell of a table's first row until the row grows past the
// room below it (the rows below pushed out of the window) and on while the window's bottom
// cuts it, then deleted until the row's bottom comes back into view and the rows below with
// it: the table, the row and its cells stay the same blocks, and every screen is a fresh
// layout's.
TEST(TableRowEdits, ARowGrowingPastTheWindowsBottomAndShrinkingBackFollowsItsHeightInPlace) {
  bool corpus = true;
  OnEachTableDocument(&corpus, [&](StoryView& story) {
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* const table = FirstOf<DTableBlock>(m->visible());
    ASSERT_NE(table, nullptr);
    DRowBlock* const row = FirstOf<DRowBlock>(table->visible());
    ASSERT_NE(row, nullptr);
    const std::vector<DViewBlock*> cells = Blocks(row->visible());
    ASSERT_FALSE(cells.empty());
    const uint32_t at = static_cast<uint32_t>(cells[0]->start() + 1);
    const int32_t window_bottom = kWindowY + story.height;
    auto kept = [&](const char* what) {
      ASSERT_EQ(FirstOf<DTableBlock>(m->visible()), table) << what;
      ASSERT_EQ(FirstOf<DRowBlock>(table->visible()), row) << what;
      EXPECT_EQ(Blocks(row->visible()), cells) << what;
      const DViewRecord& r = row->window_record();
      EXPECT_EQ(r.y + r.height, std::min(window_bottom, r.y + row->GetKnownHeight())) << what;
      EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1) << what;
    };
    std::u16string words;
    for (int k = 0; k < 24; ++k) words += u"lantern ";
    const int32_t height = row->GetKnownHeight();
    int typed = 0, cut = 0;
    for (; typed < 60 && cut < 2; ++typed) {
      SCOPED_TRACE(testing::Message() << "typed " << typed);
      const bool shown_whole = row->window_record().y + row->GetKnownHeight() <= window_bottom;
      ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, m.get(), at, 0, words));
      ASSERT_NO_FATAL_FAILURE(kept(shown_whole ? "grown" : "grown while cut"));
      if (row->window_record().y + row->GetKnownHeight() > window_bottom) ++cut;
    }
    ASSERT_EQ(cut, 2) << "the row never grew past the window's bottom";
    for (int deleted = 0; deleted < typed && row->GetKnownHeight() > height; ++deleted) {
      SCOPED_TRACE(testing::Message() << "deleted " << deleted);
      ASSERT_NO_FATAL_FAILURE(
          ReplaceThroughManager(&story, m.get(), at, static_cast<uint32_t>(words.size()), u""));
      ASSERT_NO_FATAL_FAILURE(kept("shrunk"));
    }
    EXPECT_EQ(row->GetKnownHeight(), height);
  });
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were edited";
}

// A row whose bottom margin the window's bottom cuts (a part of it showing, or none of it)
// shrinks by words deleted from a cell: the row shows its bottom margin whole again, the
// table, the row and its cells stay the same blocks, and the screen is a fresh layout's.
TEST(TableRowEdits, ARowShrinkingWhileItsBottomMarginIsCutShowsTheMarginWholeAgain) {
  bool corpus = true;
  for (const int32_t cut : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "margin cut by " << cut);
    OnEachTableDocument(&corpus, [&](StoryView& story) {
      story.view.state.SetMode(2);
      auto top = story.Shown(0);
      DRowBlock* row = FirstOf<DRowBlock>(FirstOf<DTableBlock>(top->visible())->visible());
      ASSERT_NE(row, nullptr);
      ASSERT_EQ(row->window_record().content_y, 0);
      const int32_t row_y = row->window_record().y - kWindowY;
      const int32_t margin = row->GetRowMargin();
      if (cut > margin) return;
      const uint32_t at = static_cast<uint32_t>(row->visible().First()->start() + 1);
      std::u16string words;
      for (int k = 0; k < 24; ++k) words += u"lantern ";
      int typed = 0;
      for (; typed < 12 && row->GetKnownHeight() <= story.height + margin; ++typed) {
        ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, top.get(), at, 0, words));
      }
      const int32_t grown = row->GetKnownHeight();
      ASSERT_GT(grown, story.height + margin);
      uint32_t start = 0, end = 0;
      ASSERT_EQ(story.view.loaded.model->GetStoryRange(0, &start, &end), kOk);
      story.story_end = static_cast<int32_t>(end);
      // The window's bottom `cut` above the row's bottom.
      const int32_t y = row_y + grown - cut - story.height;
      auto m = story.Shown(y);
      DTableBlock* table = FirstOf<DTableBlock>(m->visible());
      ASSERT_NE(table, nullptr);
      row = FirstOf<DRowBlock>(table->visible());
      ASSERT_NE(row, nullptr);
      ASSERT_EQ(row->window_record().content_y + row->window_record().height, grown - cut);
      const std::vector<DViewBlock*> cells = Blocks(row->visible());
      // A word at a time until the row has shrunk.
      for (int deleted = 0; deleted < 60 && row->GetKnownHeight() == grown; ++deleted) {
        SCOPED_TRACE(testing::Message() << "deleted " << deleted);
        ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, m.get(), at, 8, u""));
        ASSERT_EQ(FirstOf<DTableBlock>(m->visible()), table);
        ASSERT_EQ(FirstOf<DRowBlock>(table->visible()), row);
        EXPECT_EQ(Blocks(row->visible()), cells);
        EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1);
      }
      const DViewRecord& r = row->window_record();
      EXPECT_LT(row->GetKnownHeight(), grown);
      EXPECT_EQ(r.content_y + r.height, row->GetKnownHeight());
    });
  }
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were edited";
}

// Words typed into the cell of a table nested two and three deep until its row grows past
// the window's bottom, then deleted until it shrinks back: the nested row follows its
// height in place, the change
// moving what lies below it through its cell and the rows round that cell, so the outer
// rows, the cells holding the nested tables and the nested rows stay the same blocks, and
// every screen is a fresh layout's.
TEST(TableRowEdits, ANestedRowFollowsItsHeightInPlaceThroughTheCellsAroundIt) {
  for (const Screen& screen : kScreens) {
    for (int depth = 2; depth <= 3; ++depth) {
      for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(testing::Message() << screen.width << " depth " << depth
                                        << (scrolled ? ", the window's top in the outer row" : ""));
        StoryView story(FixturePath("tables_nested.doc"), screen);
        ASSERT_EQ(story.view.status(), kOk);
        story.view.state.SetMode(2);
        auto m = story.Shown(0);
        if (scrolled) {
          DTableBlock* outer = FirstOf<DTableBlock>(m->visible());
          ASSERT_NE(outer, nullptr);
          DRowBlock* first_row = FirstOf<DRowBlock>(outer->visible());
          ASSERT_NE(first_row, nullptr);
          m = story.Shown(first_row->window_record().y - kWindowY + first_row->GetRowMargin() + 3);
        }
        // The chain of tables, rows and first cells down to the depth.
        std::vector<DViewBlock*> chain;
        const DViewBlockManager* holder = m.get();
        for (int level = 1; level <= depth; ++level) {
          DTableBlock* table = FirstOf<DTableBlock>(holder->visible());
          ASSERT_NE(table, nullptr) << level;
          DRowBlock* row = FirstOf<DRowBlock>(table->visible());
          ASSERT_NE(row, nullptr) << level;
          auto* cell = dynamic_cast<DViewBlockManager*>(row->visible().First());
          ASSERT_NE(cell, nullptr) << level;
          chain.insert(chain.end(), {table, row, cell});
          holder = cell;
        }
        auto* row = dynamic_cast<DRowBlock*>(chain[chain.size() - 2]);
        const uint32_t at = static_cast<uint32_t>(chain.back()->start() + 1);
        auto kept = [&](const char* what) {
          const DViewBlockManager* h = m.get();
          for (size_t k = 0; k < chain.size(); k += 3) {
            DTableBlock* table = FirstOf<DTableBlock>(h->visible());
            ASSERT_EQ(table, chain[k]) << what << " table " << k / 3;
            DRowBlock* r = FirstOf<DRowBlock>(table->visible());
            ASSERT_EQ(r, chain[k + 1]) << what << " row " << k / 3;
            ASSERT_EQ(r->visible().First(), chain[k + 2]) << what << " cell " << k / 3;
            h = dynamic_cast<DViewBlockManager*>(chain[k + 2]);
          }
          EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1) << what;
        };
        std::u16string words;
        for (int k = 0; k < 12; ++k) words += u"lantern ";
        const int32_t height = row->GetKnownHeight();
        const int32_t window_bottom = kWindowY + story.height;
        int typed = 0, cut = 0;
        for (; typed < 80 && cut < 2; ++typed) {
          SCOPED_TRACE(testing::Message() << "typed " << typed);
          ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, m.get(), at, 0, words));
          ASSERT_NO_FATAL_FAILURE(kept("grown"));
          if (row->window_record().y + row->GetKnownHeight() > window_bottom) ++cut;
        }
        ASSERT_EQ(cut, 2) << "the nested row never grew past the window's bottom";
        for (int deleted = 0; deleted < typed; ++deleted) {
          SCOPED_TRACE(testing::Message() << "deleted " << deleted);
          ASSERT_NO_FATAL_FAILURE(
              ReplaceThroughManager(&story, m.get(), at, static_cast<uint32_t>(words.size()), u""));
          ASSERT_NO_FATAL_FAILURE(kept("shrunk"));
        }
        EXPECT_EQ(row->GetKnownHeight(), height);
      }
    }
  }
}

// As the 63 narrow columns scroll sideways, the shown part of a span of cells is the span's
// cells among those with blocks, its x range the window's part of their columns, and its
// first cell's range starts where that cell's block does; a span wholly outside the window
// shows nothing.
TEST(TableRowCells, TheShownPartOfASpanOfCellsFollowsTheRowSideways) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_wide.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    DTableBlock* table = FirstOf<DTableBlock>(m->visible());
    ASSERT_NE(table, nullptr);
    int32_t widest = 0;
    ASSERT_EQ(m->GetHorizontalRange(nullptr, nullptr, &widest, 0), kOk);
    for (int32_t x = 0; x + story.width <= widest; x += story.width / 2 + 13) {
      SCOPED_TRACE(x);
      ASSERT_EQ(m->ScrollHorizontallyTo(x), kOk);
      DRowBlock* row = FirstOf<DRowBlock>(table->visible());
      ASSERT_NE(row, nullptr);
      ASSERT_EQ(row->cell_count(), 63);
      const DViewRecord& w = row->window_record();
      const std::vector<DViewBlock*> cells = Blocks(row->visible());
      for (const auto& [from, to] : std::vector<std::pair<int32_t, int32_t>>{
               {0, 62}, {0, 0}, {10, 20}, {31, 31}, {40, 62}, {62, 62}}) {
        SCOPED_TRACE(testing::Message() << "cells " << from << " to " << to);
        int32_t first = 0, last = 0, left = 0, right = 0, start = 0;
        ASSERT_EQ(row->GetCellSpanInView(from, to, &first, &last, &left, &right, &start), kOk);
        const int32_t shown_first = row->first_shown();
        const int32_t shown_last = shown_first + static_cast<int32_t>(cells.size()) - 1;
        if (cells.empty() || to < shown_first || from > shown_last) {
          EXPECT_EQ(first, kViewUnset);
          EXPECT_EQ(last, kViewUnset);
          continue;
        }
        EXPECT_EQ(first, std::max(from, shown_first));
        EXPECT_EQ(last, std::min(to, shown_last));
        EXPECT_EQ(left, std::max(w.content_x, row->boundaries()[first]));
        EXPECT_EQ(right, std::min(w.content_x + w.width, row->boundaries()[last + 1]));
        EXPECT_EQ(start, cells[static_cast<size_t>(first - shown_first)]->start());
      }
    }
  }
}

// Words typed into a table nested deeper than the view lays out tables, which stands as a
// filler in the cell of a table nested three deep, and deleted again: every screen is a
// fresh layout's.
TEST(TableRowEdits, EditsInATableStandingAsAFillerLeaveFreshScreens) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_nested.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    const DViewBlockManager* holder = m.get();
    for (int level = 1; level <= 3; ++level) {
      DTableBlock* table = FirstOf<DTableBlock>(holder->visible());
      ASSERT_NE(table, nullptr) << level;
      DRowBlock* row = FirstOf<DRowBlock>(table->visible());
      ASSERT_NE(row, nullptr) << level;
      holder = dynamic_cast<DViewBlockManager*>(row->visible().First());
      ASSERT_NE(holder, nullptr) << level;
    }
    auto* filler = FirstOf<word::DTableFillerBlock>(holder->visible());
    ASSERT_NE(filler, nullptr);
    const uint32_t at = static_cast<uint32_t>(filler->start() + 2);
    const std::u16string words = u"lantern lantern lantern ";
    for (int i = 0; i < 6; ++i) {
      ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, m.get(), at, 0, words));
      EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1) << "typed " << i;
    }
    for (int i = 0; i < 6; ++i) {
      ASSERT_NO_FATAL_FAILURE(
          ReplaceThroughManager(&story, m.get(), at, static_cast<uint32_t>(words.size()), u""));
      EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1) << "deleted " << i;
    }
  }
}

}  // namespace

// A table's first row that loses text while the window's top lies inside it, so that
// the window's top comes to lie 0 or 1 pixel into the row's new bottom margin: a word at a
// time until the row loses a line, or all the typed words at once.  The row follows its height
// in place and the screen is a fresh layout's at the same content y.
TEST(TableRowEdits, ARowShrinkingUnderTheWindowsTopShowsAFreshLayout) {
  bool corpus = true;
  std::vector<std::filesystem::path> files = TableDocuments(&corpus);
  std::u16string words;
  for (int k = 0; k < 24; ++k) words += u"lantern ";
  const uint32_t typed = static_cast<uint32_t>(words.size());
  for (const bool at_once : {false, true}) {
    for (const std::filesystem::path& path : files) {
      for (const Screen& screen : kScreens) {
        SCOPED_TRACE(testing::Message() << path.filename().string() << " " << screen.width
                                        << (at_once ? " all words at once" : " a word at a time"));
        // The row's height after the edit, from a view scrolled nowhere.
        int32_t row_y = 0, margin = 0, shrunk = 0, deletions = 1;
        uint32_t at = 0;
        {
          StoryView probe(path, screen);
          ASSERT_EQ(probe.view.status(), kOk);
          probe.view.state.SetMode(2);
          auto top = probe.Shown(0);
          DRowBlock* row = FirstOf<DRowBlock>(FirstOf<DTableBlock>(top->visible())->visible());
          ASSERT_NE(row, nullptr);
          row_y = row->window_record().y - kWindowY;
          margin = row->GetRowMargin();
          at = static_cast<uint32_t>(row->visible().First()->start() + 1);
          ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&probe, top.get(), at, 0, words));
          const int32_t grown = row->GetKnownHeight();
          if (at_once) {
            ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&probe, top.get(), at, typed, u""));
          } else {
            for (deletions = 0; deletions < 60 && row->GetKnownHeight() == grown; ++deletions) {
              ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&probe, top.get(), at, 8, u""));
            }
          }
          row = FirstOf<DRowBlock>(FirstOf<DTableBlock>(top->visible())->visible());
          ASSERT_NE(row, nullptr);
          shrunk = row->GetKnownHeight();
          ASSERT_LT(shrunk, grown);
        }
        for (const int32_t into : {0, 1}) {
          SCOPED_TRACE(testing::Message() << into << " px into the new bottom margin");
          StoryView story(path, screen);
          story.view.state.SetMode(2);
          auto top = story.Shown(0);
          ASSERT_NO_FATAL_FAILURE(ReplaceThroughManager(&story, top.get(), at, 0, words));
          uint32_t start = 0, end = 0;
          ASSERT_EQ(story.view.loaded.model->GetStoryRange(0, &start, &end), kOk);
          story.story_end = static_cast<int32_t>(end);
          auto m = story.Shown(row_y + shrunk - margin + into);
          for (int k = 0; k < deletions; ++k) {
            ASSERT_NO_FATAL_FAILURE(
                ReplaceThroughManager(&story, m.get(), at, at_once ? typed : 8, u""));
          }
          // The window's top shows the row's last pixels.
          DTableBlock* table = FirstOf<DTableBlock>(m->visible());
          ASSERT_NE(table, nullptr);
          DRowBlock* row = FirstOf<DRowBlock>(table->visible());
          ASSERT_NE(row, nullptr);
          EXPECT_EQ(row->GetKnownHeight(), shrunk);
          EXPECT_EQ(row->window_record().content_y, shrunk - margin + into);
          EXPECT_EQ(row->window_record().height, margin - into);
          EXPECT_EQ(DifferenceFromFreshAtY(&story, *m), -1);
        }
      }
    }
  }
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were edited";
}
