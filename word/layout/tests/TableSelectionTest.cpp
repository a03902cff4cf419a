// The caret and selections in tables on both screens: a caret in a cell that shows no text (a
// cell continuing a vertical merge) is drawn at its column's top; taps put the caret in each
// cell's text, a tap on a continuing cell in the cell where the merge begins; Right walks
// every cell's text in order; extended moves and drags select rectangles of cells (one range
// per row) over merges down and hidden rows and whole rows from outside the table, and a drag
// while viewing selects nothing.  Fixtures from data/make_table_fixtures.py; corpus tables
// where the corpus is present: blocks grown down and back up are one range of whole cells per
// row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DCursor.h"
#include "word/layout/DFillerBlock.h"
#include "word/layout/DTableFillerBlock.h"
#include "word/layout/tests/TableTestSupport.h"
#include "word/layout/tests/ViewSession.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"

namespace {

using word::DRowBlock;
using word::DTableBlock;
using word::DViewBlock;
using word::DViewBlockManager;
using word::kViewUnset;
using word::DRange;
using word::viewtest::Caret;
using word::viewtest::CellOf;
using word::viewtest::FirstTable;
using word::viewtest::FixturePath;
using word::viewtest::kScreens;
using word::viewtest::RowOf;
using word::viewtest::Screen;
using word::viewtest::Selection;
using word::viewtest::SelectAt;
using word::viewtest::StoryView;

using TableCheck = std::function<void(StoryView& story, DViewBlockManager* m, DTableBlock* table)>;

// A fixture on a screen in a document state, shown from its start, with its first table.
void ShowTable(const char* name, const Screen& screen, uint32_t mode, const TableCheck& check) {
  StoryView story(FixturePath(name), screen);
  ASSERT_EQ(story.view.status(), kOk);
  story.view.state.SetMode(mode);
  auto m = story.Shown(0);
  DTableBlock* table = FirstTable(m.get());
  ASSERT_NE(table, nullptr);
  check(story, m.get(), table);
}

// A caret on the cell mark of a cell continuing a vertical merge (the cell holds nothing
// else) is drawn at the top of its column, inside the row, and taken away again as it came.
TEST(TableCaret, ACaretInACellContinuingAMergeIsDrawnAtItsColumnsTop) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_merged.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
      ASSERT_EQ(table->visible().Count(), 3u);
      const std::vector<uint32_t> before = story.WindowPixels(*m);
      for (uint32_t r = 1; r < 3; ++r) {
        SCOPED_TRACE(r);
        DRowBlock* row = RowOf(table, r);
        DViewBlock* cell = CellOf(row, 0);
        ASSERT_NE(dynamic_cast<word::DFillerBlock*>(cell), nullptr);
        ASSERT_EQ(cell->end() - cell->start(), 1);
        SelectAt(&story, cell->start());
        ASSERT_EQ(m->ShowCaret(cell->start()), kOk);
        word::DCursor& caret = story.view.caret;
        ASSERT_TRUE(caret.drawn());
        const QRect& drawn = caret.drawn_rect();
        const word::DViewRecord& w = row->window_record();
        const int32_t origin = w.x - w.content_x;
        EXPECT_GE(drawn.x, origin + row->boundaries()[0]);
        EXPECT_LT(drawn.x + drawn.width, origin + row->boundaries()[1]);
        EXPECT_EQ(drawn.y, w.y + row->GetRowMargin());
        EXPECT_GT(drawn.height, 4);
        EXPECT_LE(drawn.y + drawn.height, w.y + w.height);
        std::vector<uint32_t> shown = story.Pixels(0, drawn);
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint32_t p) { return p == 0; }));
        ASSERT_EQ(caret.Hide(), kOk);
        EXPECT_EQ(word::viewtest::FirstDifferentRow(story.WindowPixels(*m), before, story.width), -1);
      }
      // Scrolled down, the caret moves up with its row, and taken away it leaves the pixels of a
      // fresh layout there.
      DViewBlock* cell = CellOf(RowOf(table, 2), 0);
      SelectAt(&story, cell->start());
      ASSERT_EQ(m->ShowCaret(cell->start()), kOk);
      word::DCursor& caret = story.view.caret;
      ASSERT_TRUE(caret.drawn());
      const QRect at = caret.drawn_rect();
      int32_t distance = 7;
      ASSERT_EQ(m->ScrollBy(word::kAxisVertical, &distance), kOk);
      ASSERT_EQ(distance, 7);
      ASSERT_TRUE(caret.drawn());
      EXPECT_EQ(caret.drawn_rect().y, at.y - distance);
      EXPECT_EQ(caret.drawn_rect().x, at.x);
      std::vector<uint32_t> shown = story.Pixels(0, caret.drawn_rect());
      EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint32_t p) { return p == 0; }));
      ASSERT_EQ(caret.Hide(), kOk);
      std::vector<uint32_t> scrolled = story.WindowPixels(*m);
      auto fresh = story.Shown(distance);
      EXPECT_EQ(word::viewtest::FirstDifferentRow(scrolled, story.WindowPixels(*fresh), story.width), -1);
    });
  }
}

// In the word processor's view: a selection the model moves onto a continuing cell's mark is
// drawn by the view at that cell's column, where a caret at the start of the cell the merge
// begins with stands, lower down by the rows between.
TEST(TableCaret, TheViewDrawsACaretMovedOntoAContinuingCell) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    word::viewtest::ViewSession s(FixturePath("tables_merged.doc"), screen);
    ASSERT_EQ(s.init, kOk);
    ASSERT_EQ(s.view.Open(&s.rect), kOk);
    word::DCursor* caret = nullptr;
    s.view.GetCursor(&caret);
    ASSERT_NE(caret, nullptr);
    auto caret_at = [&](int32_t position) {
      word::DSelectionPair pair{static_cast<uint32_t>(position), static_cast<uint32_t>(position)};
      EXPECT_EQ(s.story.view.context.selection_changer->ChangeSelection(0, 1, &pair, 2, kViewUnset,
                                                                        kViewUnset),
                kOk);
      EXPECT_EQ(s.view.ProcessMessages(), kOk);
      EXPECT_TRUE(caret->drawn()) << position;
      return caret->drawn_rect();
    };
    // The rows' starts, each the start of its first cell.
    std::vector<int32_t> rows{word::viewtest::FirstTableStart(&s.story)};
    ASSERT_NE(rows[0], kViewUnset);
    for (int r = 0; r < 2; ++r) {
      uint32_t start = 0, end = 0;
      ASSERT_EQ(s.story.view.loaded.model->GetTableRowAt(0, static_cast<uint32_t>(rows.back()), 1,
                                                          &start, &end, nullptr),
                kOk);
      rows.push_back(static_cast<int32_t>(end));
    }
    const QRect first = caret_at(rows[0]);
    for (uint32_t r = 1; r < 3; ++r) {
      SCOPED_TRACE(r);
      const QRect continuing = caret_at(rows[r]);
      EXPECT_EQ(continuing.x, first.x);
      EXPECT_GT(continuing.y, first.y);
      std::vector<uint32_t> pixels = s.story.Pixels(0, continuing);
      ASSERT_FALSE(pixels.empty());
      EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
    }
  }
}

// A caret the model leaves on a row-end mark is drawn where the caret on the last cell's mark
// is: it never rests on the row-end mark.
TEST(TableCaret, ACaretOnARowEndMarkIsDrawnAtTheLastCellsEnd) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_grid.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    // Scrolled sideways so that the rows' last cells show.
    auto first = story.Shown(0);
    const int32_t right = RowOf(FirstTable(first.get()), 0)->boundaries()[3];
    auto m = story.Shown(0, kViewUnset, std::max(0, right - story.width + 2));
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    for (uint32_t r = 0; r < table->visible().Count(); ++r) {
      SCOPED_TRACE(r);
      DRowBlock* row = RowOf(table, r);
      word::DCursor& caret = story.view.caret;
      SelectAt(&story, row->end() - 2);
      ASSERT_EQ(m->ShowCaret(row->end() - 2), kOk);
      ASSERT_TRUE(caret.drawn());
      const QRect last_cell_end = caret.drawn_rect();
      ASSERT_EQ(caret.Hide(), kOk);
      SelectAt(&story, row->end() - 1);
      ASSERT_EQ(m->ShowCaret(row->end() - 1), kOk);
      ASSERT_TRUE(caret.drawn());
      EXPECT_EQ(caret.drawn_rect().x, last_cell_end.x);
      EXPECT_EQ(caret.drawn_rect().y, last_cell_end.y);
      ASSERT_EQ(caret.Hide(), kOk);
    }
  }
}

// Whether a selection across a row's cells shows is judged at the end the request makes
// active: the lower end (mode 0) in the first cell, which shows, the upper (mode 1) in the
// last, which lies off to the right.
TEST(TableCaret, ARowJudgesASelectionAtTheEndTheRequestMakesActive) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_grid.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
      DRowBlock* row = RowOf(table, 0);
      ASSERT_EQ(row->first_shown(), 0);
      ASSERT_LT(static_cast<int32_t>(row->visible().Count()), row->cell_count());
      int32_t first_start = 0, first_end = 0, last_start = 0, last_end = 0;
      ASSERT_EQ(row->GetCellByIndex(0, &first_start, &first_end, nullptr), kOk);
      ASSERT_EQ(row->GetCellByIndex(row->cell_count() - 1, &last_start, &last_end, nullptr), kOk);
      const int32_t width = story.width, height = story.height;
      auto visibility = [&](int32_t start, int32_t end, int32_t mode) {
        const word::DShowRequest request{mode, 0, 0};
        int32_t answer = -1;
        EXPECT_EQ(m->GetSelectionVisibility(start, end, &request, width, height, &answer), kOk);
        return answer;
      };
      const int32_t lo = first_start + 1, hi = last_end - 1;
      EXPECT_EQ(visibility(lo, hi, 0), visibility(lo, lo, 0));
      EXPECT_EQ(visibility(lo, hi, 1), visibility(hi - 1, hi - 1, 1));
      EXPECT_NE(visibility(lo, lo, 0), visibility(hi - 1, hi - 1, 1));
    });
  }
}

// One cell of a table as the model and the row give it.
struct CellSpot {
  int32_t start, end;
  uint32_t row;  // the place of its row in the table's visible list
  int32_t index;
  bool continues;  // it continues a vertical merge: no text of its own shows
};

// Every cell of the table's laid-out rows (filler rows of hidden rows have none), in order.
std::vector<CellSpot> CellsOf(DTableBlock* table) {
  std::vector<CellSpot> cells;
  for (uint32_t r = 0; r < table->visible().Count(); ++r) {
    DRowBlock* row = RowOf(table, r);
    if (row == nullptr || row->GetKnownHeight() == 1) continue;
    for (int32_t c = 0; c < row->cell_count(); ++c) {
      int32_t s = 0, e = 0;
      EXPECT_EQ(row->GetCellByIndex(c, &s, &e, nullptr), kOk);
      cells.push_back(CellSpot{s, e, r, c, (row->cell_flags()[c] & word::kCellMergedBelow) != 0});
    }
  }
  return cells;
}

// The cell where the merge that a continuing cell belongs to begins: the nearest row above
// with a cell of the same index that does not continue one.
const CellSpot* MergeStart(const std::vector<CellSpot>& cells, const CellSpot& cell) {
  const CellSpot* found = nullptr;
  for (const CellSpot& c : cells) {
    if (c.row < cell.row && c.index == cell.index && !c.continues) found = &c;
  }
  return found;
}

constexpr const char* kSelectionFixtures[] = {"tables_merged.doc", "tables_hidden.doc",
                                              "tables_hidden_run.doc", "tables_grid.doc"};

// Each selection fixture on each screen, while editing.
void ForEachFixtureTable(const TableCheck& check) {
  for (const char* name : kSelectionFixtures) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << name << " " << screen.width);
      ShowTable(name, screen, 2, check);
    }
  }
}

// A tap in each shown cell puts the caret in that cell's text; a tap on a cell continuing a
// merge down puts it in the cell of the row where the merge begins.
TEST(TableCaret, ATapInEachCellPutsTheCaretInItsTextOrWhereItsMergeBegins) {
  ForEachFixtureTable([](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
    const std::vector<CellSpot> cells = CellsOf(table);
    size_t tapped = 0;
    for (const CellSpot& cell : cells) {
      SCOPED_TRACE(testing::Message() << "row " << cell.row << " cell " << cell.index);
      DRowBlock* row = RowOf(table, cell.row);
      // Only the cells whose columns show (the rest lie off to the right).
      const int32_t place = cell.index - row->first_shown();
      if (place < 0 || place >= static_cast<int32_t>(row->visible().Count())) continue;
      const word::DViewRecord& w = CellOf(row, static_cast<uint32_t>(place))->window_record();
      const word::DViewRecord& r = row->window_record();
      if (w.width < 2) continue;
      QPoint point{w.x + w.width / 2, r.y + r.height / 2};
      bool handled = false;
      ASSERT_EQ(m->OnPointerDown(0, 0, 0, &point, &handled), kOk);
      ASSERT_TRUE(handled);
      const CellSpot* expected = cell.continues ? MergeStart(cells, cell) : &cell;
      ASSERT_NE(expected, nullptr);
      const int32_t caret = Caret(&story);
      EXPECT_GE(caret, expected->start);
      EXPECT_LT(caret, expected->end);
      ++tapped;
    }
    EXPECT_GE(tapped, 2u);
  });
}

// Right from the table's first cell puts the caret in every cell's text in turn, cells not
// shown (off to the right) included, up to the last cell; never in a cell continuing a merge
// or a hidden row, never backwards.
TEST(TableCaret, RightFromTheFirstCellVisitsEveryCellsTextInOrder) {
  ForEachFixtureTable([](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
    std::vector<CellSpot> cells = CellsOf(table);
    std::erase_if(cells, [](const CellSpot& c) { return c.continues; });
    ASSERT_GE(cells.size(), 3u);
    SelectAt(&story, cells.front().start);
    std::vector<size_t> visits(cells.size(), 0);
    visits[0] = 1;
    int32_t previous = cells.front().start;
    for (int step = 0; step < 2000 && previous < cells.back().start; ++step) {
      bool done = false;
      ASSERT_EQ(m->MoveCaret(word::kEdgeRight, 0, &done, nullptr), kOk);
      ASSERT_TRUE(done);
      const int32_t caret = Caret(&story);
      ASSERT_GT(caret, previous) << "step " << step;
      auto in = std::find_if(cells.begin(), cells.end(), [&](const CellSpot& c) {
        return caret >= c.start && caret < c.end;
      });
      ASSERT_NE(in, cells.end()) << "the caret left the shown cells' text at " << caret;
      ++visits[static_cast<size_t>(in - cells.begin())];
      previous = caret;
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_GE(visits[i], 1u) << "cell " << cells[i].index << " of row " << cells[i].row;
    }
  });
}

// A block of cells: for each row (its place in the table's visible list), the first and last
// cell index the row's range runs over.
struct BlockRow {
  uint32_t row;
  int32_t first, last;
};

std::pair<int32_t, int32_t> CellRange(DTableBlock* table, uint32_t row, int32_t index) {
  int32_t s = 0, e = 0;
  EXPECT_EQ(RowOf(table, row)->GetCellByIndex(index, &s, &e, nullptr), kOk);
  return {s, e};
}

void ExpectBlock(StoryView* story, DTableBlock* table, const std::vector<BlockRow>& block) {
  const std::vector<DRange> ranges = Selection(story);
  ASSERT_EQ(ranges.size(), block.size());
  for (size_t i = 0; i < block.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "range " << i);
    EXPECT_EQ(std::min(ranges[i].first, ranges[i].second),
              CellRange(table, block[i].row, block[i].first).first);
    EXPECT_EQ(std::max(ranges[i].first, ranges[i].second),
              CellRange(table, block[i].row, block[i].last).second);
  }
}

bool Extend(DViewBlockManager* m, int32_t direction) {
  bool done = false;
  EXPECT_EQ(m->MoveCaret(direction, 1, &done, nullptr), kOk);
  return done;
}

// Extended moves from the start of a cell along the row until the selection leaves the
// cell's text and takes whole cells.
void ExtendOutOfCell(StoryView* story, DViewBlockManager* m, DTableBlock* table, uint32_t row,
                     int32_t index, int32_t direction) {
  const auto [start, end] = CellRange(table, row, index);
  SelectAt(story, start);
  for (int step = 0; step < 5000; ++step) {
    ASSERT_TRUE(Extend(m, direction));
    const std::vector<DRange> ranges = Selection(story);
    ASSERT_FALSE(ranges.empty());
    const int32_t lo = std::min(ranges[0].first, ranges[0].second);
    const int32_t hi = std::max(ranges[0].first, ranges[0].second);
    if (ranges.size() > 1 || lo < start || hi > end) return;
  }
  FAIL() << "the selection never left the cell";
}

struct MoveCase {
  const char* what;
  const char* fixture;
  uint32_t row;
  int32_t cell;
  int32_t out_of_cell;  // the direction that leaves the cell
  std::vector<std::pair<int32_t, std::vector<BlockRow>>> steps;  // a move, the block after it
};

// Extended moves that leave the caret's cell select rectangles of cells, one range per row.
TEST(TableSelection, ExtendedMovesGiveRectanglesOfCells) {
  using word::kEdgeBottom;
  using word::kEdgeLeft;
  using word::kEdgeRight;
  using word::kEdgeTop;
  const MoveCase cases[] = {
      {"right from a row's last cell continues down", "tables_grid.doc", 0, 1, kEdgeRight,
       {{kViewUnset, {{0, 1, 2}}},
        {kEdgeRight, {{0, 1, 2}, {1, 1, 2}}},
        {kEdgeBottom, {{0, 1, 2}, {1, 1, 2}, {2, 1, 2}}}}},
      {"back to one cell upwards, the move stays in the table", "tables_grid.doc", 0, 2,
       kEdgeRight,
       {{kViewUnset, {{0, 2, 2}, {1, 2, 2}}},
        {kEdgeTop, {{0, 2, 2}}},
        {kEdgeBottom, {{0, 2, 2}, {1, 2, 2}}}}},
      {"back to one cell leftwards, the move stays in the table", "tables_grid.doc", 1, 0,
       kEdgeRight,
       {{kViewUnset, {{1, 0, 1}}},
        {kEdgeLeft, {{1, 0, 0}}},
        {kEdgeRight, {{1, 0, 1}}}}},
      {"a whole row stays whole", "tables_grid.doc", 0, 0, kEdgeRight,
       {{kViewUnset, {{0, 0, 1}}},
        {kEdgeRight, {{0, 0, 2}}},
        {kEdgeRight, {{0, 0, 2}}}}},
      {"an upward move below the anchor's row shrinks the block", "tables_grid.doc", 0, 1,
       kEdgeRight,
       {{kViewUnset, {{0, 1, 2}}},
        {kEdgeBottom, {{0, 1, 2}, {1, 1, 2}}},
        {kEdgeBottom, {{0, 1, 2}, {1, 1, 2}, {2, 1, 2}}},
        {kEdgeTop, {{0, 1, 2}, {1, 1, 2}}},
        {kEdgeTop, {{0, 1, 2}}}}},
      {"a move left narrows, then widens the other way", "tables_grid.doc", 1, 1, kEdgeRight,
       {{kViewUnset, {{1, 1, 2}}},
        {kEdgeBottom, {{1, 1, 2}, {2, 1, 2}}},
        {kEdgeLeft, {{1, 1, 1}, {2, 1, 1}}},
        {kEdgeLeft, {{1, 0, 1}, {2, 0, 1}}}}},
      {"down over hidden rows to the next shown one", "tables_hidden.doc", 1, 0, kEdgeRight,
       {{kViewUnset, {{1, 0, 1}}},
        {kEdgeBottom, {{1, 0, 1}, {3, 0, 1}}},
        {kEdgeTop, {{1, 0, 1}}}}},
      {"down into a row continuing a merge under the column takes the row below too",
       "tables_merged.doc", 0, 1, kEdgeLeft,
       {{kViewUnset, {{0, 0, 1}}},
        {kEdgeBottom, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}}}},
      {"down beside a merge keeps the columns, the row merged across taken whole",
       "tables_merged.doc", 0, 1, kEdgeRight,
       {{kViewUnset, {{0, 1, 2}}},
        {kEdgeBottom, {{0, 1, 2}, {1, 1, 2}}},
        {kEdgeBottom, {{0, 1, 2}, {1, 1, 2}, {2, 1, 1}}},
        {kEdgeTop, {{0, 1, 2}, {1, 1, 2}}}}},
  };
  for (const MoveCase& c : cases) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << c.what << " " << screen.width);
      ShowTable(c.fixture, screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
        ExtendOutOfCell(&story, m, table, c.row, c.cell, c.out_of_cell);
        for (size_t i = 0; i < c.steps.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "step " << i);
          if (c.steps[i].first != kViewUnset) {
            ASSERT_TRUE(Extend(m, c.steps[i].first));
          }
          ExpectBlock(&story, table, c.steps[i].second);
        }
      });
    }
  }
}

// The end an extended move leaves the window to show (1 the selection's start, mode 7; 2 its
// end, mode 6): a block of cells grown across answers 1, grown down or by whole rows 2; steps
// in a cell's text and out of the table through its first or last cell answer 1, as text does.
int32_t ExtendAnswer(DViewBlockManager* m, int32_t direction) {
  bool done = false;
  int32_t end_word = kViewUnset;
  EXPECT_EQ(m->MoveCaret(direction, 1, &done, &end_word), kOk);
  EXPECT_TRUE(done);
  return end_word;
}

TEST(TableSelection, ExtendedMovesAnswerTheEndTheWindowShows) {
  using word::kEdgeBottom;
  using word::kEdgeLeft;
  using word::kEdgeRight;
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_grid.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
      SelectAt(&story, CellRange(table, 1, 0).first);
      EXPECT_EQ(ExtendAnswer(m, kEdgeRight), 1) << "in a cell's text";
      ExtendOutOfCell(&story, m, table, 1, 0, kEdgeRight);
      EXPECT_EQ(ExtendAnswer(m, kEdgeRight), 1) << "cells across";
      EXPECT_EQ(ExtendAnswer(m, kEdgeBottom), 2) << "cells down";
      ExpectBlock(&story, table, {{1, 0, 2}, {2, 0, 2}});

      SelectAt(&story, table->start() - 2);
      EXPECT_EQ(ExtendAnswer(m, kEdgeBottom), 2) << "whole rows from above";

      SelectAt(&story, CellRange(table, 0, 0).first);
      EXPECT_EQ(ExtendAnswer(m, kEdgeLeft), 1) << "out through the first cell";
      EXPECT_LT(Selection(&story)[0].second, table->start());

      uint32_t rows = 0;
      while (RowOf(table, rows) != nullptr) ++rows;
      ASSERT_GT(rows, 0u);
      const auto [last_start, last_end] =
          CellRange(table, rows - 1, RowOf(table, rows - 1)->cell_count() - 1);
      SelectAt(&story, last_start);
      int32_t answer = kViewUnset;
      for (int32_t step = 0; step <= last_end - last_start; ++step) {
        answer = ExtendAnswer(m, kEdgeRight);
        if (Selection(&story).back().second >= table->end()) break;
      }
      EXPECT_GE(Selection(&story).back().second, table->end());
      EXPECT_EQ(answer, 1) << "out through the last cell";
    });
  }
}

// From outside the table an extended move takes whole rows, a run of hidden rows and the
// shown row beyond it in one step, downwards and upwards.
TEST(TableSelection, ExtendedMovesFromOutsideTakeWholeRowsOverHiddenOnes) {
  struct Case {
    const char* fixture;
    bool from_below;
    std::vector<uint32_t> rows;  // the row (place in the visible list) each step ends at
  };
  const Case cases[] = {{"tables_merged.doc", false, {0, 1, 2}},
                        {"tables_merged.doc", true, {2, 1, 0}},
                        {"tables_hidden.doc", false, {1, 3}},
                        {"tables_hidden.doc", true, {3, 1}},
                        // Three hidden rows, then a shown one: all four in one step.
                        {"tables_hidden_run.doc", false, {1, 2}},
                        {"tables_hidden_run.doc", true, {2, 1, 0}}};
  for (const Case& c : cases) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << c.fixture << (c.from_below ? " up " : " down ")
                                      << screen.width);
      ShowTable(c.fixture, screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
        const int32_t anchor = c.from_below ? table->end() : table->start() - 2;
        SelectAt(&story, anchor);
        const int32_t direction = c.from_below ? word::kEdgeTop : word::kEdgeBottom;
        for (size_t i = 0; i < c.rows.size(); ++i) {
          SCOPED_TRACE(i);
          ASSERT_TRUE(Extend(m, direction));
          const std::vector<DRange> ranges = Selection(&story);
          ASSERT_EQ(ranges.size(), 1u);
          EXPECT_EQ(ranges[0].first, anchor);
          DRowBlock* row = RowOf(table, c.rows[i]);
          EXPECT_EQ(ranges[0].second, c.from_below ? row->start() : row->end());
        }
      });
    }
  }
}

// A selection of whole rows inside the table (row-end marks included) is no block of cells:
// an extended move the way the selection runs leaves the table, down into the paragraph
// below from a forward one, up into the paragraph above (entering at its last line) from a
// backward one; the fixed end stays where it was.
TEST(TableSelection, WholeRowsExtendOutOfTheTableTheWayTheyRun) {
  struct Case {
    const char* fixture;
    bool up;
  };
  const Case cases[] = {{"tables_grid.doc", false},
                        {"tables_grid.doc", true},
                        {"tables_merged.doc", false},
                        {"tables_merged.doc", true}};
  for (const Case& c : cases) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << c.fixture << (c.up ? " up " : " down ") << screen.width);
      ShowTable(c.fixture, screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
        DRowBlock* row = RowOf(table, 1);
        ASSERT_NE(row, nullptr);
        const int32_t anchor = c.up ? row->end() : row->start();
        const int32_t active = c.up ? row->start() : row->end();
        SelectAt(&story, anchor);
        story.view.caret_state.anchor_start = story.view.caret_state.anchor_end = anchor;
        word::DSelectionPair pair{static_cast<uint32_t>(anchor), static_cast<uint32_t>(active)};
        ASSERT_EQ(story.view.loaded.model->SetSelection(1, &pair, 0), kOk);
        ASSERT_TRUE(Extend(m, c.up ? word::kEdgeTop : word::kEdgeBottom));
        const std::vector<DRange> ranges = Selection(&story);
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].first, anchor);
        if (c.up) {
          EXPECT_LT(ranges[0].second, table->start());
        } else {
          EXPECT_GE(ranges[0].second, table->end());
        }
      });
    }
  }
}

struct DragCase {
  const char* what;
  const char* fixture;
  uint32_t from_row;
  int32_t from_cell;
  uint32_t to_row;
  int32_t to_cell;
  std::vector<BlockRow> block;  // empty: a text selection inside the first cell
};

// Drags: inside the cell where it began a text selection, into a cell of the same row whole
// cells, into another row a rectangle, onto a cell continuing a merge the cells of the row
// where it begins; while viewing (states 0 and 4) nothing at all.
TEST(TableSelection, DragsSelectTextCellsAndRectanglesAndNothingWhileViewing) {
  const DragCase cases[] = {
      {"inside the cell", "tables_grid.doc", 0, 0, 0, 0, {}},
      {"to the next cell of the row", "tables_grid.doc", 0, 0, 0, 1, {{0, 0, 1}}},
      {"to a row below", "tables_grid.doc", 0, 0, 2, 1, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
      {"up and leftwards", "tables_grid.doc", 2, 1, 1, 0, {{2, 0, 1}, {1, 0, 1}}},
      {"onto a continuing cell", "tables_merged.doc", 0, 1, 2, 0, {{0, 0, 1}}},
      {"down beside a merge", "tables_merged.doc", 0, 1, 2, 1, {{0, 1, 1}, {1, 1, 1}, {2, 1, 1}}},
  };
  for (const DragCase& c : cases) {
    for (const Screen& screen : kScreens) {
      for (uint32_t mode : {2u, 0u, 4u}) {
        SCOPED_TRACE(testing::Message() << c.what << " " << screen.width << " mode " << mode);
        ShowTable(c.fixture, screen, mode, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
          DRowBlock* from_row = RowOf(table, c.from_row);
          DRowBlock* to_row = RowOf(table, c.to_row);
          DViewBlock* from = CellOf(from_row, static_cast<uint32_t>(c.from_cell - from_row->first_shown()));
          DViewBlock* to = CellOf(to_row, static_cast<uint32_t>(c.to_cell - to_row->first_shown()));
          ASSERT_TRUE(from && to);
          const word::DViewRecord& a = from->window_record();
          const word::DViewRecord& b = to->window_record();
          QPoint down{a.x + 1, a.y + 2};
          bool handled = false;
          ASSERT_EQ(m->OnPointerDown(0, 0, 0, &down, &handled), kOk);
          const std::vector<DRange> before = Selection(&story);
          const word::DViewRecord& r = to_row->window_record();
          // Inside the cell: a few characters along its first line.
          const int32_t along = 24 * story.view.screen.canvases().Metrics().unit;
          QPoint drag = c.block.empty() ? QPoint{std::min(a.x + a.width - 2, a.x + along), a.y + 2}
                                        : QPoint{b.x + b.width / 2, r.y + r.height / 2};
          ASSERT_EQ(m->OnPointerDrag(0, 0, 0, &drag, &handled), kOk);
          EXPECT_TRUE(handled);
          const std::vector<DRange> after = Selection(&story);
          if (mode != 2) {
            ASSERT_EQ(after.size(), before.size());
            for (size_t i = 0; i < after.size(); ++i) {
              EXPECT_EQ(after[i].first, before[i].first);
              EXPECT_EQ(after[i].second, before[i].second);
            }
          } else if (c.block.empty()) {
            ASSERT_EQ(after.size(), 1u);
            EXPECT_NE(after[0].first, after[0].second);
            EXPECT_GE(std::min(after[0].first, after[0].second), from->start());
            EXPECT_LE(std::max(after[0].first, after[0].second), from->end() - 1);
          } else {
            ExpectBlock(&story, table, c.block);
          }
        });
      }
    }
  }
}

}  // namespace

namespace {

using word::viewtest::ForEachCorpusTable;

// Whether a range runs from a cell's start to a cell's end inside one row of the table.
void ExpectWholeCellsOfOneRow(word::IModel* model, const DRange& range, int32_t level) {
  const int32_t lo = std::min(range.first, range.second);
  const int32_t hi = std::max(range.first, range.second);
  ASSERT_LT(lo, hi);
  uint32_t s = 0, e = 0, row_lo = 0, row_hi = 0;
  ASSERT_EQ(model->GetTableCellAt(0, static_cast<uint32_t>(lo), static_cast<uint32_t>(level), &s, nullptr), kOk);
  EXPECT_EQ(static_cast<int32_t>(s), lo) << "a range starts inside a cell";
  ASSERT_EQ(model->GetTableCellAt(0, static_cast<uint32_t>(hi - 1), static_cast<uint32_t>(level), nullptr, &e), kOk);
  EXPECT_EQ(static_cast<int32_t>(e), hi) << "a range ends inside a cell";
  ASSERT_EQ(model->GetTableRowAt(0, static_cast<uint32_t>(lo), static_cast<uint32_t>(level), &row_lo, nullptr, nullptr), kOk);
  ASSERT_EQ(model->GetTableRowAt(0, static_cast<uint32_t>(hi - 1), static_cast<uint32_t>(level), &row_hi, nullptr, nullptr), kOk);
  EXPECT_EQ(row_lo, row_hi) << "a range crosses rows";
}

// One drag going down through the rows and back up: the block follows the row under the
// stylus, rows added and taken off again, back in the anchor's row whole cells of that row.
TEST(TableSelection, ADragDownAndBackUpGrowsAndShrinksTheBlock) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_grid.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
      const word::DViewRecord& a = CellOf(RowOf(table, 0), 0)->window_record();
      QPoint down{a.x + 1, a.y + 2};
      bool handled = false;
      ASSERT_EQ(m->OnPointerDown(0, 0, 0, &down, &handled), kOk);
      const std::pair<uint32_t, std::vector<BlockRow>> steps[] = {
          {1, {{0, 0, 1}, {1, 0, 1}}},
          {2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}},
          {1, {{0, 0, 1}, {1, 0, 1}}},
          {0, {{0, 0, 1}}},
          {2, {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}}};
      for (const auto& [row, block] : steps) {
        SCOPED_TRACE(row);
        DRowBlock* under = RowOf(table, row);
        const word::DViewRecord& b = CellOf(under, 1)->window_record();
        QPoint drag{b.x + b.width / 2, under->window_record().y + under->window_record().height / 2};
        ASSERT_EQ(m->OnPointerDrag(0, 0, 0, &drag, &handled), kOk);
        ExpectBlock(&story, table, block);
      }
    });
  }
}

// Corpus tables: a block of cells grown down row by row from the first cell with a neighbour
// and back up is one range per row, in row order, each from a cell's start to a cell's end.
TEST(TableSelection, CorpusBlocksAreOneRangeOfWholeCellsPerRow) {
  ForEachCorpusTable([](const char*, StoryView& story, DViewBlockManager* m, DTableBlock* table,
                        size_t) {
    // The first row with two cells whose first does not continue a merge.
    uint32_t row_place = 0;
    for (; row_place < table->visible().Count(); ++row_place) {
      DRowBlock* row = RowOf(table, row_place);
      if (row != nullptr && row->GetKnownHeight() != 1 && row->cell_count() >= 2 &&
          (row->cell_flags()[0] & word::kCellMergedBelow) == 0) {
        break;
      }
    }
    if (row_place == table->visible().Count()) return;  // no row of two cells
    ExtendOutOfCell(&story, m, table, row_place, 0, word::kEdgeRight);
    auto inside = [&]() {
      for (const DRange& r : Selection(&story)) {
        if (std::min(r.first, r.second) < table->start() || std::max(r.first, r.second) >= table->end()) {
          return false;
        }
      }
      return true;
    };
    std::vector<size_t> sizes{Selection(&story).size()};
    // Down while the block stays in the table (a move from its last row leaves it).
    for (int step = 0; step < 4; ++step) {
      const std::vector<DRange> before = Selection(&story);
      ASSERT_TRUE(Extend(m, word::kEdgeBottom));
      if (!inside()) {
        std::vector<word::DSelectionPair> pairs;
        for (const DRange& r : before) pairs.push_back({static_cast<uint32_t>(r.first), static_cast<uint32_t>(r.second)});
        ASSERT_EQ(story.view.loaded.model->SetSelection(static_cast<uint32_t>(pairs.size()), pairs.data(), 0), kOk);
        break;
      }
      sizes.push_back(Selection(&story).size());
    }
    for (size_t step = 0; step + 1 < sizes.size(); ++step) {
      ASSERT_TRUE(Extend(m, word::kEdgeTop));
      const std::vector<DRange> ranges = Selection(&story);
      for (size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "up " << step << " range " << i);
        ExpectWholeCellsOfOneRow(story.view.loaded.model.get(), ranges[i], table->level());
        if (i > 0) {
          EXPECT_GT(std::min(ranges[i].first, ranges[i].second),
                    std::max(ranges[i - 1].first, ranges[i - 1].second) - 1);
        }
      }
      // Back up, the block loses the rows it gained, in turn.
      EXPECT_EQ(ranges.size(), sizes[sizes.size() - 2 - step]) << "up " << step;
    }
    EXPECT_GE(sizes.back(), sizes.front());
  });
}

// Corpus tables: a drag from a shown cell into the second cell of a shown row below selects
// one range of whole cells per row, in row order, from the first row to that one.
TEST(TableSelection, CorpusDragsDownSelectOneRangeOfWholeCellsPerRow) {
  ForEachCorpusTable([](const char*, StoryView& story, DViewBlockManager* m, DTableBlock* table,
                        size_t) {
    // Shown rows whose first two cells are laid out and do not continue merges.
    std::vector<uint32_t> rows;
    for (uint32_t r = 0; r < table->visible().Count(); ++r) {
      DRowBlock* row = RowOf(table, r);
      if (row == nullptr || row->GetKnownHeight() == 1 || row->first_shown() != 0 ||
          row->visible().Count() < 2 || row->window_record().height < 4 ||
          (row->cell_flags()[0] & word::kCellMergedBelow) != 0 ||
          (row->cell_flags()[1] & word::kCellMergedBelow) != 0) {
        continue;
      }
      if (CellOf(row, 0)->window_record().width >= 2 && CellOf(row, 1)->window_record().width >= 2) {
        rows.push_back(r);
      }
    }
    if (rows.size() < 2) return;  // no two such rows on this screen
    DRowBlock* top = RowOf(table, rows.front());
    DRowBlock* bottom = RowOf(table, rows.back());
    const word::DViewRecord& a = CellOf(top, 0)->window_record();
    QPoint down{a.x + 1, top->window_record().y + top->window_record().height / 2};
    bool handled = false;
    ASSERT_EQ(m->OnPointerDown(0, 0, 0, &down, &handled), kOk);
    const word::DViewRecord& b = CellOf(bottom, 1)->window_record();
    QPoint drag{b.x + b.width / 2, bottom->window_record().y + bottom->window_record().height / 2};
    ASSERT_EQ(m->OnPointerDrag(0, 0, 0, &drag, &handled), kOk);
    const std::vector<DRange> ranges = Selection(&story);
    ASSERT_GE(ranges.size(), 2u);
    EXPECT_EQ(std::min(ranges.front().first, ranges.front().second), CellOf(top, 0)->start());
    EXPECT_EQ(std::max(ranges.back().first, ranges.back().second), CellOf(bottom, 1)->end());
    for (size_t i = 0; i < ranges.size(); ++i) {
      SCOPED_TRACE(i);
      ExpectWholeCellsOfOneRow(story.view.loaded.model.get(), ranges[i], table->level());
      if (i > 0) {
        EXPECT_GE(std::min(ranges[i].first, ranges[i].second),
                  std::max(ranges[i - 1].first, ranges[i - 1].second));
      }
    }
  });
}

}  // namespace

namespace {

// The last shown row of tables_hidden.doc holds hidden text only: Right from the start of
// either of its cells stops at the last cell's end (its cell mark) before the next Right
// leaves the table.
TEST(TableCaret, RightStopsAtTheEndOfALastCellWhoseTextIsHidden) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_hidden.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* table) {
      DRowBlock* last = nullptr;
      for (uint32_t r = 0; r < table->visible().Count(); ++r) {
        DRowBlock* row = RowOf(table, r);
        if (row != nullptr && row->GetKnownHeight() != 1) last = row;
      }
      ASSERT_NE(last, nullptr);
      ASSERT_EQ(last->end(), table->end());
      for (int32_t index = 0; index < last->cell_count(); ++index) {
        SCOPED_TRACE(index);
        int32_t s = 0, e = 0;
        ASSERT_EQ(last->GetCellByIndex(index, &s, &e, nullptr), kOk);
        SelectAt(&story, s);
        bool done = false;
        ASSERT_EQ(m->MoveCaret(word::kEdgeRight, 0, &done, nullptr), kOk);
        ASSERT_TRUE(done);
        // Cell 0's hidden text ends at cell 1's start, a place of its own.
        EXPECT_EQ(Caret(&story), index + 1 < last->cell_count() ? e : last->end() - 2);
      }
      ASSERT_EQ(Caret(&story), last->end() - 2);
      bool done = false;
      ASSERT_EQ(m->MoveCaret(word::kEdgeRight, 0, &done, nullptr), kOk);
      ASSERT_TRUE(done);
      EXPECT_GE(Caret(&story), table->end());
    });
  }
}

}  // namespace

namespace {

// A table nested deeper than the view lays tables out stands as a grid filler in the cell of
// the table three deep: a caret inside it is drawn at the grid's top left, inside the
// filler, and taken away it leaves the grid as it was.
TEST(TableCaret, ACaretInATableStandingAsAGridIsDrawnAtItsTopLeft) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    ShowTable("tables_nested.doc", screen, 2, [&](StoryView& story, DViewBlockManager* m, DTableBlock* top) {
      DViewBlockManager* holder = nullptr;
      for (DTableBlock* table = top; table != nullptr; table = FirstTable(holder)) {
        holder = dynamic_cast<DViewBlockManager*>(CellOf(RowOf(table, 0), 0));
        ASSERT_NE(holder, nullptr);
      }
      word::DTableFillerBlock* filler = nullptr;
      for (uint32_t i = 0; filler == nullptr && i < holder->visible().Count(); ++i) {
        DViewBlock* child = nullptr;
        holder->visible().GetAt(i, &child);
        filler = dynamic_cast<word::DTableFillerBlock*>(child);
      }
      ASSERT_NE(filler, nullptr);
      const std::vector<uint32_t> before = story.WindowPixels(*m);
      for (int32_t at : {filler->start(), filler->start() + 2, filler->end() - 1}) {
        SCOPED_TRACE(at);
        SelectAt(&story, at);
        ASSERT_EQ(m->ShowCaret(at), kOk);
        word::DCursor& caret = story.view.caret;
        ASSERT_TRUE(caret.drawn());
        const QRect& drawn = caret.drawn_rect();
        const word::DViewRecord& w = filler->window_record();
        EXPECT_EQ(drawn.x, w.x);
        EXPECT_EQ(drawn.y, w.y);
        EXPECT_GT(drawn.height, 4);
        EXPECT_LE(drawn.y + drawn.height, w.y + w.height);
        std::vector<uint32_t> shown = story.Pixels(0, drawn);
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](uint32_t p) { return p == 0; }));
        ASSERT_EQ(caret.Hide(), kOk);
        EXPECT_EQ(word::viewtest::FirstDifferentRow(story.WindowPixels(*m), before, story.width), -1);
      }
    });
  }
}

}  // namespace
