// The caret and selections in tables on both screens: a caret in a cell that shows no text (a
// cell continuing a vertical merge) is drawn at its column's top; taps put the caret in each
// cell's text, a tap on a continuing cell in the cell where the merge begins; Right walks
// every cell's text in order; extended moves and drags select rectangles of cells (one range
// per row) over merges down and hidden rows and whole rows from outside the table, and a drag
// while viewing selects nothing.  Fixtures from data/make_table_fixtures.py; corpus tables
// where the corpus is present.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "word/layout/DCanvasManager.h"
#include "word/layout/DCursor.h"
#include "word/layout/DFillerBlock.h"
#include "word/layout/tests/TableTestSupport.h"
#include "word/model/IModel.h"

namespace {

using word::DRowBlock;
using word::DTableBlock;
using word::DViewBlock;
using word::kViewUnset;
using word::viewtest::CellOf;
using word::viewtest::FirstTable;
using word::viewtest::FixturePath;
using word::viewtest::kScreens;
using word::viewtest::RowOf;
using word::viewtest::Screen;
using word::viewtest::SelectAt;
using word::viewtest::StoryView;

// A caret on the cell mark of a cell continuing a vertical merge (the cell holds nothing
// else) is drawn at the top of its column, inside the row, and taken away again as it came.
TEST(TableCaret, ACaretInACellContinuingAMergeIsDrawnAtItsColumnsTop) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_merged.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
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
  }
}

}  // namespace
