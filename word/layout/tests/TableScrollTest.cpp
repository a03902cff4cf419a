// A row's part in scrolling and in showing the caret.  A selection that reaches out of the
// caret's cell is shown as whole cells, sideways (the caret's cell brought in with a unit of
// gap after it unless it ends the row) and up and down (the row from the end that is not
// active); the row answers whether more of it is wanted above or below the window; a target
// beyond the room becomes a new first position in the row.  Moving up, a cell's own step makes
// its blocks above ready so that its top grows across them; a window that shows no more than
// a margin holds no cells.  Sideways a row walks its cells: those whose columns stay keep their
// blocks, those that come in are laid out, those that leave are deleted.  Over the
// LibreOffice-made fixtures of data/make_table_fixtures.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "word/doc/tests/EditDriver.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/TableTestSupport.h"
#include "word/model/IModel.h"

namespace {

using word::DHorizontalShowAnswer;
using word::DRowBlock;
using word::DShowAnswer;
using word::DShowRequest;
using word::DTableBlock;
using word::DViewRecord;
using word::kViewUnset;
using word::edittest::Select;
using word::viewtest::FirstRow;
using word::viewtest::FixturePath;
using word::viewtest::kScreens;
using word::viewtest::kWindowY;
using word::viewtest::RowOf;
using word::viewtest::StoryView;
using word::viewtest::TablePixels;

int32_t CellStart(DRowBlock* row, int32_t index) {
  int32_t start = 0, end = 0;
  EXPECT_EQ(row->GetCellByIndex(index, &start, &end, nullptr), kOk);
  return start;
}

// A selection from the start of one cell into the next is shown as whole cells: sideways the
// caret's cell comes in whole, a unit of gap on the right, and the row answers the cell's
// visibility; show mode 2 leaves the sideways answer alone.  The narrow table of
// tables_wide.doc (63 columns) at 480x640, scrolled so that cells straddle both edges.
TEST(TableShowSelection, ASelectionAcrossCellsBringsTheCaretsCellInWhole) {
  StoryView story(FixturePath("tables_wide.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  story.view.state.SetMode(2);
  auto probe = story.Shown(0);
  DRowBlock* row = FirstRow(probe.get());
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->cell_count(), 63);
  const int32_t* b = row->boundaries();
  const int32_t u = story.view.screen.canvases().Metrics().unit;
  // A window content x that puts a cell's middle on the row window's left edge.
  const int32_t x = (b[20] + b[21]) / 2;
  auto m = story.Shown(0, kViewUnset, x);
  row = FirstRow(m.get());
  ASSERT_NE(row, nullptr);
  const DViewRecord& w = row->window_record();
  const int32_t left = w.content_x, right = w.content_x + w.width;
  int32_t straddling = -1;
  for (int32_t i = 0; i < 62; ++i) {
    if (b[i] < right && b[i + 1] > right) straddling = i;
  }
  ASSERT_GT(straddling, 21);
  ASSERT_TRUE(b[20] < left && b[21] > left);
  struct Case {
    const char* what;
    int32_t from_cell, to_cell;  // selection from the first's start into the second
    int32_t show_mode;
    int32_t distance;
    int32_t visibility;  // for show mode 0
  } const cases[] = {
      {"right edge", straddling - 1, straddling, 0, b[straddling + 1] - right + u, 2},
      {"left edge", 19, 20, 0, b[20] - left, 2},
      {"whole in view", 22, 23, 0, 0, 0},
      {"show mode 2", straddling - 1, straddling, 2, 12345, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t from = static_cast<uint32_t>(CellStart(row, c.from_cell));
    const uint32_t to = static_cast<uint32_t>(CellStart(row, c.to_cell) + 1);
    ASSERT_EQ(Select(story.view.loaded.model.get(), 0, {{from, to}}), kOk);
    const DShowRequest request{1, 0, c.show_mode};
    DHorizontalShowAnswer across{0, 12345, story.width, story.height};
    if (c.show_mode == 0) across.distance = 0;
    ASSERT_EQ(row->GetHorizontalScrollToShow(static_cast<int32_t>(from), static_cast<int32_t>(to),
                                             &request, &across),
              kOk);
    EXPECT_EQ(across.distance, c.distance);
    if (c.show_mode != 0) continue;
    int32_t visibility = -1;
    ASSERT_EQ(row->GetSelectionVisibility(static_cast<int32_t>(from), static_cast<int32_t>(to),
                                          &request, story.width, story.height, &visibility),
              kOk);
    EXPECT_EQ(visibility, c.visibility);
  }
}

// A selection across the cells of a row taller than its window is shown from the end that is
// not active: going back, the row's top comes down to the window's top; going forward, its
// bottom (and a unit of the row below) comes up to the window's bottom.  The prose row of
// tables_text.doc, on both screens.
TEST(TableShowSelection, ASelectionAcrossCellsShowsTheRowFromItsOtherEnd) {
  for (const auto& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_text.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DRowBlock* row = FirstRow(m.get());
    ASSERT_NE(row, nullptr);
    ASSERT_GE(row->cell_count(), 2);
    ASSERT_FALSE(row->IsLastRow());
    const int32_t height = row->GetKnownHeight();
    const int32_t shown = story.height / 4;
    ASSERT_GT(height, shown + 60);
    const int32_t u = story.view.screen.canvases().Metrics().unit;
    DViewRecord window{0, kWindowY, story.width, shown, 0, 30, kViewUnset, kViewUnset};
    ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
    const uint32_t from = static_cast<uint32_t>(CellStart(row, 0) + 2);
    const uint32_t to = static_cast<uint32_t>(CellStart(row, 1) + 3);
    ASSERT_EQ(Select(story.view.loaded.model.get(), 0, {{from, to}}), kOk);
    struct Case {
      const char* what;
      int32_t active_mode;
      int32_t distance;
    } const cases[] = {
        {"back", 0, -30},
        {"forward", 1, height - 30 - shown + u},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const DShowRequest request{c.active_mode, 0, 0};
      DShowAnswer answer{0, story.height - 1, 0, story.height, 0, kViewUnset, kViewUnset, 0};
      ASSERT_EQ(row->GetVerticalScrollToShow(static_cast<int32_t>(from), static_cast<int32_t>(to),
                                             &request, &answer),
                kOk);
      EXPECT_EQ(answer.distance, c.distance);
      EXPECT_EQ(answer.kind, 0);
      EXPECT_EQ(answer.room, story.height - 1);
    }
  }
}

// Whether the row wants more of itself shown above or below its window, by where the window
// cuts it: the row of tables_merged.doc's first table at 480x640.
TEST(TableShowSelection, TheRowTellsWhetherMoreOfItIsWantedAboveOrBelow) {
  StoryView story(FixturePath("tables_merged.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  auto m = story.Shown(0);
  DRowBlock* row = FirstRow(m.get());
  ASSERT_NE(row, nullptr);
  ASSERT_FALSE(row->IsLastRow());
  const int32_t height = row->GetKnownHeight();
  ASSERT_GT(height, 20);
  const int32_t u = story.view.screen.canvases().Metrics().unit;
  struct Case {
    const char* what;
    int32_t content_y, window_height;
    bool top_hidden, bottom_hidden;
    bool below_small, below_large;  // CanShowBelow(window height), (window height + 1)
    bool above_unit, above_more;    // CanShowAbove(window height + u), (window height + u + 1)
    bool cell_below;
  } const cases[] = {
      {"top part", 0, 10, false, true, false, true, false, false, true},
      {"middle", 5, 10, true, true, false, false, false, false, true},
      {"bottom part", height - 10, 10, true, false, false, false, false, true, false},
      {"whole", 0, height, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DViewRecord window{0, kWindowY, story.width, c.window_height, 0, c.content_y, kViewUnset,
                       kViewUnset};
    ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
    const int32_t wh = c.window_height;
    EXPECT_EQ(row->IsTopHidden(), c.top_hidden);
    EXPECT_EQ(row->IsBottomHidden(), c.bottom_hidden);
    EXPECT_EQ(row->CanShowBelow(wh), c.below_small);
    EXPECT_EQ(row->CanShowBelow(wh + 1), c.below_large);
    EXPECT_EQ(row->CanShowAbove(wh + u), c.above_unit);
    EXPECT_EQ(row->CanShowAbove(wh + u + 1), c.above_more);
    EXPECT_EQ(row->HasCellBelowView(), c.cell_below);
  }
}

// A distance beyond the answer's room becomes a position in the row and an offset (or the
// row's start and what is left to walk up from it), by where the target lies.
TEST(TableShowSelection, ATargetBeyondTheRoomBecomesAFirstPositionInTheRow) {
  StoryView story(FixturePath("tables_text.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  auto m = story.Shown(0);
  DRowBlock* row = FirstRow(m.get());
  ASSERT_NE(row, nullptr);
  const int32_t height = row->GetKnownHeight();
  ASSERT_GT(height, 150);
  const int32_t cy = 40, wh = 100, h = 150, room = 2;
  DViewRecord window{0, kWindowY, story.width, wh, 0, cy, kViewUnset, kViewUnset};
  ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
  auto at = [&](int32_t y) {
    int32_t position = 0, offset = 0;
    EXPECT_EQ(row->PositionAtOffset(y, &position, &offset), kOk);
    return std::vector<int32_t>{position, offset, 0};
  };
  struct Case {
    const char* what;
    int32_t kind, distance;
    uint8_t may_jump;
    std::vector<int32_t> first;  // position, offset, walk; empty: the distance stands
  } const cases[] = {
      {"within the room", 1, room, 1, {}},
      {"no jumps", 1, 200, 0, {}},
      {"below, near", 1, 100, 1, {row->start(), 0, h - 100}},
      {"below, far", 1, 200, 1, at(200 - h)},
      {"above", 2, -100, 1, at(height - 100)},
      {"either, up", 0, -35, 1, at(cy - 35)},
      {"either, down", 0, 60, 1, at(wh - h + cy + 60)},
      {"either, down a little", 0, 5, 1, {row->start(), 0, h - 5 - wh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DShowAnswer answer{c.kind, room, c.distance, h, c.may_jump, 7, 7, 7};
    ASSERT_EQ(row->LocateOffset(&answer), kOk);
    if (c.first.empty()) {
      EXPECT_EQ(answer.distance, c.distance);
      EXPECT_EQ(answer.first_position, kViewUnset);
      EXPECT_EQ(answer.walk_up, 0);
    } else {
      EXPECT_EQ(answer.distance, kViewUnset);
      EXPECT_EQ((std::vector<int32_t>{answer.first_position, answer.first_offset, answer.walk_up}),
                c.first);
    }
  }
  // A first position a cell chose stands.
  DShowAnswer chosen{1, room, kViewUnset, h, 1, row->start() + 3, 9, 0};
  ASSERT_EQ(row->LocateOffset(&chosen), kOk);
  EXPECT_EQ(chosen.first_position, row->start() + 3);
  EXPECT_EQ(chosen.first_offset, 9);
}

// A row's window that starts inside the second block of a cell (the nested table under the
// paragraph "level 1" in tables_nested.doc) moved up into the paragraph: the cell's top grows
// across the paragraph, made ready by the cell's own step, and the nested table keeps its
// block; the cell's blocks show where a fresh placement shows them.  On both screens.
TEST(TableRowScroll, MovingUpACellGrowsItsTopAcrossItsBlocks) {
  for (const auto& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_nested.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    DRowBlock* row = FirstRow(m.get());
    ASSERT_NE(row, nullptr);
    auto* cell = dynamic_cast<word::DViewBlockManager*>(word::viewtest::CellOf(row, 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_GE(cell->visible().Count(), 2u);
    word::DViewBlock* paragraph = nullptr;
    ASSERT_EQ(cell->visible().GetAt(0, &paragraph), kOk);
    const int32_t line = paragraph->window_record().height;
    ASSERT_GT(line, 10);
    const int32_t m_row = row->GetRowMargin();
    const int32_t cy = m_row + line + 6;
    DViewRecord window{0, kWindowY, story.width, 12, 0, cy, kViewUnset, kViewUnset};
    ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
    cell = dynamic_cast<word::DViewBlockManager*>(word::viewtest::CellOf(row, 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->visible().Count(), 1u);
    word::DViewBlock* nested = cell->visible().First();
    int32_t step = 0;
    bool stop = false;
    ASSERT_EQ(row->GetScrollStep(2, word::kAxisVertical, -12, &step, &stop, kViewUnset), kOk);
    ASSERT_EQ(step, -12);
    ASSERT_EQ(row->MoveEdge(word::kEdgeTop, &step, step), kOk);
    ASSERT_EQ(row->window_record().content_y, cy - 12);
    ASSERT_EQ(word::viewtest::CellOf(row, 0), cell);
    ASSERT_EQ(cell->visible().Count(), 2u);
    EXPECT_EQ(cell->visible().Last(), nested);
    std::vector<DViewRecord> grown;
    for (uint32_t k = 0; k < cell->visible().Count(); ++k) {
      word::DViewBlock* child = nullptr;
      ASSERT_EQ(cell->visible().GetAt(k, &child), kOk);
      grown.push_back(child->window_record());
    }
    const DViewRecord now = row->window_record();
    ASSERT_EQ(row->SetViewRects(&now, &now), kOk);
    cell = dynamic_cast<word::DViewBlockManager*>(word::viewtest::CellOf(row, 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->visible().Count(), grown.size());
    for (uint32_t k = 0; k < cell->visible().Count(); ++k) {
      word::DViewBlock* child = nullptr;
      ASSERT_EQ(cell->visible().GetAt(k, &child), kOk);
      const DViewRecord& r = child->window_record();
      EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.width, r.height}),
                (std::vector<int32_t>{grown[k].x, grown[k].y, grown[k].width, grown[k].height}))
          << k;
    }
  }
}

// A window moved until it shows no more than a margin of the row drops the row's cells; moved
// back into the cells, the row lays them out again and shows what a fresh placement shows.
// The first row of tables_merged.doc at 480x640, from both ends.
TEST(TableRowScroll, AWindowShowingOnlyAMarginHoldsNoCells) {
  StoryView story(FixturePath("tables_merged.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  auto m = story.Shown(0);
  DRowBlock* row = FirstRow(m.get());
  ASSERT_NE(row, nullptr);
  const int32_t height = row->GetKnownHeight();
  const int32_t margin = row->GetRowMargin();
  ASSERT_GT(height, 2 * margin + 10);
  struct Case {
    const char* what;
    int32_t content_y, edge, distance;
  } const cases[] = {
      {"top margin", 0, word::kEdgeBottom, -10},
      {"bottom margin", height - margin - 10, word::kEdgeTop, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DViewRecord window{0, kWindowY, story.width, margin + 10, 0, c.content_y, kViewUnset,
                       kViewUnset};
    ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
    ASSERT_GT(row->visible().Count(), 0u);
    int32_t d = c.distance;
    ASSERT_EQ(row->MoveEdge(c.edge, &d, d), kOk);
    ASSERT_EQ(d, c.distance);
    EXPECT_EQ(row->visible().Count(), 0u);
    d = -c.distance;
    ASSERT_EQ(row->MoveEdge(c.edge, &d, d), kOk);
    int32_t first = 0, last = 0;
    ASSERT_EQ(row->GetShownCellRange(&first, &last, 0), kOk);
    EXPECT_EQ(static_cast<int32_t>(row->visible().Count()), last - first + 1);
    const DViewRecord& r = row->window_record();
    const QRect area{r.x, r.y, r.width, r.height};
    std::vector<uint32_t> moved = story.Pixels(0, area);
    const DViewRecord again = r;
    ASSERT_EQ(row->SetViewRects(&again, &again), kOk);
    EXPECT_EQ(moved, story.Pixels(0, area));
  }
}

// The cell blocks of every row of the window's top-level tables, by table, row and cell index.
std::map<std::vector<int32_t>, word::DViewBlock*> CellBlocks(word::DViewBlockManager* m) {
  std::map<std::vector<int32_t>, word::DViewBlock*> cells;
  int32_t t = 0;
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    word::DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    auto* table = dynamic_cast<DTableBlock*>(child);
    if (table == nullptr) continue;
    for (uint32_t r = 0; r < table->visible().Count(); ++r) {
      DRowBlock* row = RowOf(table, r);
      if (row == nullptr) continue;
      for (uint32_t c = 0; c < row->visible().Count(); ++c) {
        cells[{t, static_cast<int32_t>(r), row->first_shown() + static_cast<int32_t>(c)}] =
            word::viewtest::CellOf(row, c);
      }
    }
    ++t;
  }
  return cells;
}

// Scrolled sideways by less than the window's width, right across both tables of
// tables_wide.doc (63 narrow columns; three columns each wider than the window) and back: a
// cell whose column shows before and after keeps its block, and the tables show what a fresh
// layout there shows, on both screens.
TEST(TableRowScroll, SidewaysCellsComeAndGoAtTheEdgesAndThoseThatStayKeepTheirBlocks) {
  for (const auto& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_wide.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    int32_t widest = 0;
    ASSERT_EQ(m->GetHorizontalRange(nullptr, nullptr, &widest, 0), kOk);
    ASSERT_GT(widest, 2 * story.width);
    std::vector<int32_t> stops;
    for (int32_t x = 0; x + story.width <= widest; x += story.width / 4 + 5) stops.push_back(x);
    for (size_t k = stops.size() - 1; k-- > 0;) stops.push_back(stops[k] + 3);
    size_t kept = 0, made = 0;
    for (int32_t x : stops) {
      SCOPED_TRACE(x);
      const auto before = CellBlocks(m.get());
      ASSERT_EQ(m->ScrollHorizontallyTo(x), kOk);
      ASSERT_EQ(m->window_record().content_x, x);
      for (const auto& [key, block] : CellBlocks(m.get())) {
        auto was = before.find(key);
        if (was == before.end()) {
          ++made;
          continue;
        }
        EXPECT_EQ(block, was->second) << key[0] << " " << key[1] << " " << key[2];
        ++kept;
      }
      std::vector<uint32_t> scrolled = TablePixels(&story, m.get());
      auto fresh = story.Shown(0, kViewUnset, x);
      ASSERT_EQ(scrolled, TablePixels(&story, fresh.get()));
    }
    EXPECT_GT(kept, made);
    EXPECT_GT(made, 0u);
  }
}

}  // namespace
