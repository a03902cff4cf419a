// Tables on the small screen: a row record's twips become pixel columns (placed by alignment,
// moved left but never past 0 at the top level, shrunk round-robin when nested); a table that
// is not laid out draws its grid; corpus tables lay out their rows and cells (counts as
// python-docx reads LibreOffice's .docx of each file, data/table_shapes.txt), take a tap in
// each cell into that cell, walk the caret through every cell with Right, and scroll down and
// back as a fresh layout there shows; LibreOffice-made fixtures (data/make_table_fixtures.py)
// show merged cells, tables nested five deep, 63 columns and a table three screens wide
// scrolled sideways, extended moves and drags selecting cells, and edits in cells; hostile row
// records give bounded columns.  An edit inside one cell is taken by that cell and its row, the
// other blocks kept; seeded edits in the fixtures' and corpus tables leave fresh layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/TextOracles.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRenderEngine.h"
#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/DTableFillerBlock.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/tests/StoryView.h"
#include "word/layout/tests/TableTestSupport.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DSelection.h"
#include "word/model/IModel.h"
#include "word/model/PropertyConversion.h"

namespace {

using word::DRowBlock;
using word::DTableBlock;
using word::DViewBlock;
using word::DViewBlockManager;
using word::kViewUnset;
using word::TapRecord;
using word::viewtest::FixturePath;
using word::viewtest::kScreens;
using word::viewtest::kWindowY;
using word::viewtest::Screen;
using word::viewtest::StoryView;
using word::viewtest::Caret;
using word::viewtest::CellOf;
using word::viewtest::FirstTable;
using word::viewtest::FirstTableStart;
using word::viewtest::ForEachCorpusTable;
using word::viewtest::kTableDocuments;
using word::viewtest::RowOf;
using word::viewtest::Selection;
using word::viewtest::SelectAt;
using word::viewtest::TablePixels;

TapRecord Row(std::vector<int16_t> twips, int16_t alignment = 0, std::vector<uint16_t> cells = {}) {
  TapRecord record{};
  auto put = [&](uint32_t offset, int16_t value) { std::memcpy(record.bytes + offset, &value, 2); };
  put(word::kTapAlignment, alignment);
  put(word::kTapCellCount, static_cast<int16_t>(twips.size() - 1));
  for (size_t i = 0; i < twips.size(); ++i) put(word::kTapBoundaries + 2 * static_cast<uint32_t>(i), twips[i]);
  for (size_t i = 0; i < cells.size(); ++i) {
    put(word::kTapCells + static_cast<uint32_t>(i) * word::kTc80Size, static_cast<int16_t>(cells[i]));
  }
  return record;
}

struct BoundaryCase {
  const char* what;
  std::vector<int16_t> twips;
  int16_t alignment;
  int32_t level;
  int32_t limit;
  std::vector<int32_t> expected;
};

TEST(RowColumns, TwipsBecomePixelColumnsPlacedAndShrunkAsTheRowSays) {
  word::viewtest::ViewScreen screen(480, 640, 192);
  ASSERT_EQ(screen.status(), kOk);
  word::DDisplayMetrics& m = screen.canvases().MutableMetrics();
  m.twips_per_pixel_second = 15;
  m.view_width = 200;
  m.margin = 1;
  const BoundaryCase cases[] = {
      {"nested row shrunk round-robin", {0, 1500, 3000, 4500}, 0, 2, 200, {0, 66, 133, 200}},
      {"equal edges keep a pixel each", {0, 1500, 1500, 1500}, 0, 2, 200, {0, 100, 101, 102}},
      {"edges out of order keep a pixel each", {0, 1500, 300, 3000}, 0, 1, kViewUnset, {0, 100, 101, 200}},
      {"top level starts at the margin", {0, 1500}, 0, 1, kViewUnset, {1, 101}},
      {"centred in the view", {0, 1500}, 1, 1, kViewUnset, {50, 150}},
      {"right-aligned ends at the view less the margin", {0, 1500}, 2, 1, kViewUnset, {99, 199}},
      {"wider than the view ends at its right edge", {0, 3000, 3750}, 0, 1, kViewUnset, {0, 200, 250}},
      {"wider still never starts left of 0", {0, 4500}, 0, 1, kViewUnset, {0, 300}},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    TapRecord record = Row(c.twips, c.alignment);
    std::vector<int32_t> x(c.twips.size());
    ASSERT_EQ(DRowBlock::ComputeColumnBoundaries(&record, &screen.canvases(), c.level, c.limit,
                                                 x.data(), nullptr, nullptr),
              kOk);
    EXPECT_EQ(x, c.expected);
  }
  // Merge flags: 0x20 without 0x40 continues a merge.
  TapRecord merged = Row({0, 1500, 3000, 4500}, 0, {0x60, 0x20, 0});
  std::vector<int32_t> x(4);
  std::vector<uint32_t> flags(3);
  ASSERT_EQ(DRowBlock::ComputeColumnBoundaries(&merged, &screen.canvases(), 2, 300, x.data(),
                                               nullptr, flags.data()),
            kOk);
  EXPECT_EQ(flags, (std::vector<uint32_t>{0, word::kCellMergedBelow, 0}));
  EXPECT_EQ(DRowBlock::ComputeColumnBoundaries(&merged, nullptr, 2, 300, x.data(), nullptr, nullptr),
            viewErrBadArgument);
}

// A table filler draws rules every 10 units across and 5 down, and one along its right and
// bottom edges.
TEST(TableFiller, DrawsItsGridWithAFrameOnEveryEdge) {
  std::filesystem::path path = FixturePath("layout.doc");
  StoryView story(path, kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  for (int32_t width : {10, 25}) {
    SCOPED_TRACE(width);
    word::DTableFillerBlock filler;
    ASSERT_EQ(filler.Init(0, 0, 2, 3, width, kViewUnset, 0, &story.view.context, nullptr,
                          &story.view.window),
              kOk);
    EXPECT_EQ(filler.GetKnownHeight(), 16);
    word::DViewRecord window{0, kWindowY, width, 16, 0, 0, kViewUnset, kViewUnset};
    ASSERT_EQ(filler.SetViewRects(&window, &window), kOk);
    QRect all{0, kWindowY, width, 16};
    ASSERT_EQ(filler.RepaintRect(&all), kOk);
    std::vector<uint32_t> pixels = story.Pixels(0, QRect{0, kWindowY + 2, width, 1});
    std::vector<int32_t> black;
    // Where each rule begins.
    for (int32_t x = 0; x < width; ++x) {
      if (pixels[static_cast<size_t>(x)] == 0 && (x == 0 || pixels[static_cast<size_t>(x) - 1] != 0)) {
        black.push_back(x);
      }
    }
    const std::vector<int32_t> expected =
        width == 10 ? std::vector<int32_t>{0, 9} : std::vector<int32_t>{0, 10, 20, 24};
    EXPECT_EQ(black, expected);
    std::vector<uint32_t> column = story.Pixels(0, QRect{3, kWindowY, 1, 16});
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < 16; ++y) {
      if (column[static_cast<size_t>(y)] == 0 && (y == 0 || column[static_cast<size_t>(y) - 1] != 0)) {
        rows.push_back(y);
      }
    }
    EXPECT_EQ(rows, (std::vector<int32_t>{0, 5, 10, 15}));
  }
}

// The corpus tables and what python-docx reads of LibreOffice's conversion of each file: its
// tables' row and column counts (data/table_shapes.txt, made by data/make_table_shapes.py).
std::map<std::string, std::vector<std::pair<int, int>>> TableShapes() {
  std::map<std::string, std::vector<std::pair<int, int>>> shapes;
  std::ifstream in(FixturePath("table_shapes.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    int rows = 0, columns = 0;
    while (fields >> rows >> columns) shapes[name].emplace_back(rows, columns);
  }
  return shapes;
}

TEST(TableCorpus, TablesLayOutTheirRowsAndCellsTakeTapsAndWalkTheCaret) {
  auto shapes = TableShapes();
  ASSERT_FALSE(shapes.empty());
  // The first table with a shown row (53379.doc's first is hidden whole).
  ForEachCorpusTable([&](const char* name, StoryView& story, DViewBlockManager* m,
                         DTableBlock* table, size_t ordinal) {
    ASSERT_LT(ordinal, shapes[name].size());
    const auto [rows, columns] = shapes[name][ordinal];
    EXPECT_LE(static_cast<int>(table->visible().Count()), rows);
    std::vector<std::pair<int32_t, int32_t>> cells;
    for (uint32_t r = 0; r < table->visible().Count(); ++r) {
      DViewBlock* child = nullptr;
      ASSERT_EQ(table->visible().GetAt(r, &child), kOk);
      auto* row = dynamic_cast<DRowBlock*>(child);
      ASSERT_NE(row, nullptr);
      if (row->GetKnownHeight() == 1) continue;
      EXPECT_LE(row->cell_count(), std::max(columns, 1) * 2) << "row " << r;
      for (uint32_t c = 0; c < row->visible().Count(); ++c) {
        DViewBlock* cell = nullptr;
        ASSERT_EQ(row->visible().GetAt(c, &cell), kOk);
        const word::DViewRecord& w = cell->window_record();
        const int32_t index = row->first_shown() + static_cast<int32_t>(c);
        if (w.width < 2 || w.height < 2 || (row->cell_flags()[index] & word::kCellMergedBelow) != 0 ||
            w.y + 2 >= m->window_record().y + m->window_record().height) {
          continue;
        }
        cells.emplace_back(cell->start(), cell->end());
        // A tap in the cell puts the caret in its text.
        QPoint point{w.x + w.width / 2, w.y + 1};
        bool handled = false;
        ASSERT_EQ(m->OnPointerDown(0, 0, 0, &point, &handled), kOk);
        int32_t caret = Caret(&story);
        EXPECT_GE(caret, cell->start()) << "row " << r << " cell " << index;
        EXPECT_LT(caret, cell->end()) << "row " << r << " cell " << index;
      }
    }
    ASSERT_FALSE(cells.empty());
    // Right from the first cell's start walks forward through the table's cells: never
    // back, never out, and through every shown cell on the way.
    word::DSelectionPair at{static_cast<uint32_t>(cells.front().first),
                            static_cast<uint32_t>(cells.front().first)};
    ASSERT_EQ(story.view.loaded.model->SetSelection(1, &at, 0), kOk);
    story.view.caret_state = word::DViewCaretState{};
    int32_t previous = cells.front().first;
    size_t visited = 1;
    for (int step = 0; step < 5000 && previous < cells.back().first; ++step) {
      bool done = false;
      ASSERT_EQ(m->MoveCaret(word::kEdgeRight, 0, &done, nullptr), kOk);
      ASSERT_TRUE(done);
      int32_t caret = Caret(&story);
      ASSERT_GT(caret, previous) << "step " << step;
      ASSERT_LT(caret, table->end()) << "step " << step;
      for (; visited < cells.size() && caret >= cells[visited].first; ++visited) {
        ASSERT_LT(previous, cells[visited].second) << "a cell was jumped over";
      }
      previous = caret;
    }
    EXPECT_GE(previous, cells.back().first);
  });
}

// Scrolled down through a table's rows and back, a window shows what a fresh layout at the
// same place shows.
TEST(TableCorpus, ScrollingThroughTablesShowsFreshLayouts) {
  for (const char* name : kTableDocuments) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << name << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      auto m = story.Shown(0);
      int32_t y = 0;
      for (int step = 0; step < 12; ++step) {
        int32_t d = story.height / 3 + 7;
        ASSERT_EQ(m->ScrollBy(word::kAxisVertical, &d), kOk);
        if (d == 0) break;
        y += d;
        ASSERT_EQ(m->window_record().content_y, y);
        std::vector<uint32_t> scrolled = story.WindowPixels(*m);
        auto fresh = story.Shown(y);
        ASSERT_EQ(word::viewtest::FirstDifferentRow(scrolled, story.WindowPixels(*fresh), story.width), -1)
            << "down at " << y;
      }
      while (y > 0) {
        int32_t d = -(story.height / 4 + 5);
        ASSERT_EQ(m->ScrollBy(word::kAxisVertical, &d), kOk);
        ASSERT_LT(d, 0);
        y += d;
        std::vector<uint32_t> scrolled = story.WindowPixels(*m);
        auto fresh = story.Shown(y);
        ASSERT_EQ(word::viewtest::FirstDifferentRow(scrolled, story.WindowPixels(*fresh), story.width), -1)
            << "up at " << y;
      }
    }
  }
}

}  // namespace

namespace {

using word::DRange;

// The tables of a block tree, each with the depth of tables above it (1 for a top-level one).
void CollectTables(DViewBlock* block, int depth, std::vector<std::pair<DViewBlock*, int>>* found) {
  auto* manager = dynamic_cast<DViewBlockManager*>(block);
  if (manager == nullptr) return;
  for (uint32_t i = 0; i < manager->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    manager->visible().GetAt(i, &child);
    bool table = dynamic_cast<DTableBlock*>(child) != nullptr ||
                 dynamic_cast<word::DTableFillerBlock*>(child) != nullptr;
    if (table) found->emplace_back(child, depth + 1);
    CollectTables(child, depth + (table ? 1 : 0), found);
  }
}

bool IsBlack(StoryView* story, int32_t x, int32_t y) {
  return story->Pixels(0, QRect{x, y, 1, 1}).front() == 0;
}

TEST(TableFixtures, MergedCellsStandAsFillersShowNoBorderAndSendTapsToTheirFirstRow) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_merged.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->visible().Count(), 3u);
    DRowBlock* first = RowOf(table, 0);
    DRowBlock* second = RowOf(table, 1);
    DRowBlock* last = RowOf(table, 2);
    ASSERT_TRUE(first && second && last);
    // The first column continues its merge in the rows below: fillers without text.
    EXPECT_EQ(second->cell_flags()[0] & word::kCellMergedBelow, word::kCellMergedBelow);
    EXPECT_EQ(last->cell_flags()[0] & word::kCellMergedBelow, word::kCellMergedBelow);
    EXPECT_EQ(first->cell_flags()[0] & word::kCellMergedBelow, 0u);
    EXPECT_NE(dynamic_cast<word::DFillerBlock*>(CellOf(second, 0)), nullptr);
    EXPECT_EQ(dynamic_cast<word::DFillerBlock*>(CellOf(first, 0)), nullptr);
    // The last row's two right cells merged across: one cell of both widths.
    EXPECT_EQ(last->cell_count(), 2);
    // No border between the rows over the merged column; one over the next column.
    const word::DViewRecord& row = second->window_record();
    const int32_t origin = row.x - row.content_x;
    const int32_t merged_x = origin + (second->boundaries()[0] + second->boundaries()[1]) / 2;
    const int32_t next_x = origin + std::min(second->boundaries()[1] + 6, second->boundaries()[2] - 3);
    EXPECT_FALSE(IsBlack(&story, merged_x, row.y));
    if (next_x < row.x + row.width) {
      EXPECT_TRUE(IsBlack(&story, next_x, row.y));
    }
    // The last row draws the bottom rule; the rows above leave it to the next row's border.
    const word::DViewRecord& bottom = last->window_record();
    EXPECT_TRUE(IsBlack(&story, merged_x, bottom.y + bottom.height - 1));
    EXPECT_FALSE(IsBlack(&story, next_x, row.y + row.height - 1));
    // A tap on a continuing cell puts the caret in the cell where the merge begins.
    for (DRowBlock* tapped : {second, last}) {
      const word::DViewRecord& r = tapped->window_record();
      QPoint point{merged_x, r.y + r.height / 2};
      bool handled = false;
      ASSERT_EQ(m->OnPointerDown(0, 0, 0, &point, &handled), kOk);
      DViewBlock* start_cell = CellOf(first, 0);
      int32_t caret = Caret(&story);
      EXPECT_GE(caret, start_cell->start());
      EXPECT_LT(caret, start_cell->end());
    }
  }
}

TEST(TableFixtures, TablesNestedDeeperThanThreeStandAsGridFillers) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_nested.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    std::vector<std::pair<DViewBlock*, int>> tables;
    CollectTables(m.get(), 0, &tables);
    ASSERT_GE(tables.size(), 4u);
    for (auto [block, depth] : tables) {
      SCOPED_TRACE(depth);
      auto* table = dynamic_cast<DTableBlock*>(block);
      if (depth <= 3) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->level(), depth);
        EXPECT_EQ(table->GetInitialCapacity(), depth == 1 ? 8u : 4u);
      } else {
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(block->GetKnownHeight(), 16 * story.view.screen.canvases().Metrics().unit);
      }
    }
    // A nested table fits its cell: its rows end inside the cell's text column.
    for (auto [block, depth] : tables) {
      auto* table = dynamic_cast<DTableBlock*>(block);
      if (table == nullptr || depth < 2) continue;
      DRowBlock* row = RowOf(table, 0);
      ASSERT_NE(row, nullptr);
      EXPECT_LE(row->boundaries()[row->cell_count()], table->width());
    }
  }
}

TEST(TableFixtures, WideTablesScrollSidewaysAsFreshLayoutsAndCompressUnderTheDoubledDivisor) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_wide.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    DRowBlock* row = RowOf(table, 0);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->cell_count(), 63);
    const int32_t full = row->boundaries()[63];
    int32_t widest = 0;
    ASSERT_EQ(m->GetHorizontalRange(nullptr, nullptr, &widest, 0), kOk);
    ASSERT_GT(widest, 2 * story.width);
    for (int32_t x = 0; x + story.width <= widest; x += story.width / 3 + 11) {
      SCOPED_TRACE(x);
      ASSERT_EQ(m->ScrollHorizontallyTo(x), kOk);
      ASSERT_EQ(m->window_record().content_x, x);
      // The shown columns, and only they, have cell blocks.
      for (uint32_t r = 0; r < table->visible().Count(); ++r) {
        DRowBlock* shown = RowOf(table, r);
        ASSERT_NE(shown, nullptr);
        int32_t first = 0, last = 0;
        ASSERT_EQ(shown->GetShownCellRange(&first, &last, 0), kOk);
        if (first == kViewUnset) {
          EXPECT_EQ(shown->visible().Count(), 0u);
        } else {
          EXPECT_EQ(shown->first_shown(), first);
          EXPECT_EQ(static_cast<int32_t>(shown->visible().Count()), last - first + 1);
        }
      }
      // The tables' pixels (text blocks beside them redraw their strips from the off-screen
      // copy, whose colours round apart from those drawn directly).
      std::vector<uint32_t> scrolled = TablePixels(&story, m.get());
      auto fresh = story.Shown(0, kViewUnset, x);
      ASSERT_EQ(scrolled, TablePixels(&story, fresh.get()));
    }
    // Compressed tables: the divisor doubles and the columns halve.
    word::viewtest::TestCanvasManager& canvases = story.view.screen.canvases();
    canvases.SetCompressTables(true);
    ASSERT_EQ(canvases.SetViewSize(screen.width - 1, screen.height - 2), kOk);
    auto compressed = story.Shown(0);
    DTableBlock* small = FirstTable(compressed.get());
    ASSERT_NE(small, nullptr);
    DRowBlock* halved = RowOf(small, 0);
    ASSERT_NE(halved, nullptr);
    EXPECT_NEAR(halved->boundaries()[63], full / 2, 64);
  }
}

TEST(TableFixtures, ExtendedMovesSelectRectanglesOfCellsAndWholeRowsFromOutside) {
  StoryView story(FixturePath("tables_grid.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  story.view.state.SetMode(2);
  auto m = story.Shown(0);
  DTableBlock* table = FirstTable(m.get());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->visible().Count(), 3u);
  std::vector<std::vector<std::pair<int32_t, int32_t>>> cells(3);
  for (uint32_t r = 0; r < 3; ++r) {
    DRowBlock* row = RowOf(table, r);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->cell_count(), 3);
    for (int32_t c = 0; c < 3; ++c) {
      int32_t s = 0, e = 0;
      ASSERT_EQ(row->GetCellByIndex(c, &s, &e, nullptr), kOk);
      cells[r].emplace_back(s, e);
    }
  }
  auto extend = [&](int32_t direction) {
    bool done = false;
    EXPECT_EQ(m->MoveCaret(direction, 1, &done, nullptr), kOk);
    return done;
  };
  // From inside the first cell rightwards: the text first, then whole cells.
  SelectAt(&story, cells[0][0].first);
  std::vector<DRange> ranges;
  for (int step = 0; step < 40; ++step) {
    ASSERT_TRUE(extend(word::kEdgeRight));
    ranges = Selection(&story);
    if (ranges.size() == 1 && std::max(ranges[0].first, ranges[0].second) > cells[0][0].second) break;
  }
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(std::min(ranges[0].first, ranges[0].second), cells[0][0].first);
  EXPECT_EQ(std::max(ranges[0].first, ranges[0].second), cells[0][1].second);
  // Down: the same columns in two rows, one range each.
  ASSERT_TRUE(extend(word::kEdgeBottom));
  ranges = Selection(&story);
  ASSERT_EQ(ranges.size(), 2u);
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(std::min(ranges[r].first, ranges[r].second), cells[r][0].first) << r;
    EXPECT_EQ(std::max(ranges[r].first, ranges[r].second), cells[r][1].second) << r;
  }
  // Up again: the block shrinks back to its first row.
  ASSERT_TRUE(extend(word::kEdgeTop));
  ranges = Selection(&story);
  ASSERT_EQ(ranges.size(), 1u);
  // From the paragraph above, an extended move down takes the first row whole.
  SelectAt(&story, table->start() - 2);
  ASSERT_TRUE(extend(word::kEdgeBottom));
  ASSERT_TRUE(extend(word::kEdgeBottom));
  ranges = Selection(&story);
  ASSERT_EQ(ranges.size(), 1u);
  const int32_t active = ranges[0].second;
  bool at_row_end = false;
  for (uint32_t r = 0; r < 3; ++r) at_row_end = at_row_end || active == RowOf(table, r)->end();
  EXPECT_TRUE(at_row_end) << active;
}

TEST(TableFixtures, DragsSelectCellsWhileEditingAndNothingWhileViewing) {
  for (uint32_t mode : {0u, 2u}) {
    SCOPED_TRACE(mode);
    StoryView story(FixturePath("tables_grid.doc"), kScreens[0]);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(mode);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    DViewBlock* from = CellOf(RowOf(table, 0), 0);
    DViewBlock* to = CellOf(RowOf(table, 1), 1);
    ASSERT_TRUE(from && to);
    const word::DViewRecord& a = from->window_record();
    const word::DViewRecord& b = to->window_record();
    QPoint down{a.x + 3, a.y + 3};
    bool handled = false;
    ASSERT_EQ(m->OnPointerDown(0, 0, 0, &down, &handled), kOk);
    std::vector<DRange> before = Selection(&story);
    QPoint drag{b.x + b.width / 2, b.y + b.height / 2};
    ASSERT_EQ(m->OnPointerDrag(0, 0, 0, &drag, &handled), kOk);
    std::vector<DRange> after = Selection(&story);
    if (mode == 0) {
      ASSERT_EQ(after.size(), before.size());
      EXPECT_EQ(after[0].first, before[0].first);
      EXPECT_EQ(after[0].second, before[0].second);
    } else {
      // A rectangle of two rows and two columns.
      ASSERT_EQ(after.size(), 2u);
      EXPECT_EQ(std::min(after[0].first, after[0].second), from->start());
      EXPECT_EQ(std::max(after[1].first, after[1].second), to->end());
    }
  }
}

}  // namespace

namespace {

// An edit through the model, each change record of the main story handed to the root as the
// view does.
void EditThroughModel(StoryView* story, DViewBlockManager* m, const std::function<void(word::IModel*)>& edit,
                      bool must_change = true) {
  word::IModel* model = story->view.loaded.model.get();
  word::edittest::ChangeRecorder changes;
  story->view.loaded.binding.GetListenerRegistry()->Add(word::kDataChangeChannel, &changes);
  edit(model);
  story->view.loaded.binding.GetListenerRegistry()->Remove(word::kDataChangeChannel, &changes);
  if (must_change) {
    ASSERT_FALSE(changes.records.empty());
  }
  for (const word::DStoryChangeRecord& r : changes.records) {
    if (r.story != 0) continue;
    word::DStoryChange change = word::StoryChangeOf(r);
    ASSERT_EQ(word::SetChangeLevels(model, &change), kOk);
    ASSERT_EQ(m->OnDataChange(&change), kOk);
  }
  uint32_t start = 0, end = 0;
  ASSERT_EQ(model->GetStoryRange(0, &start, &end), kOk);
  story->story_end = static_cast<int32_t>(end);
}

// Edits in cells through the model: typing until the row grows and deleting until it shrinks
// back are laid out again by the table in that row alone, the rows below moved; a deletion
// across cells and rows too.  The window is then a fresh layout's.
TEST(TableFixtures, EditsInCellsLeaveTheWindowOfAFreshLayout) {
  using word::edittest::Select;
  using word::edittest::Type;
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_grid.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    const uint32_t at = static_cast<uint32_t>(CellOf(RowOf(table, 0), 0)->start() + 2);
    const int32_t row_height = RowOf(table, 0)->GetKnownHeight();
    // The table lays the changed row out again and moves the rows below it with their pixels:
    // it and they stay the same blocks.
    DTableBlock* const kept = table;
    DRowBlock* const second = RowOf(table, 1);
    DRowBlock* const third = RowOf(table, 2);
    ASSERT_NE(third, nullptr);
    const int32_t second_y = second->window_record().y;
    auto rows_moved = [&](const char* what) {
      ASSERT_EQ(FirstTable(m.get()), kept) << what;
      EXPECT_EQ(RowOf(kept, 1), second) << what;
      EXPECT_EQ(RowOf(kept, 2), third) << what;
      EXPECT_EQ(second->window_record().y,
                second_y + RowOf(kept, 0)->GetKnownHeight() - row_height) << what;
    };
    auto same_as_fresh = [&](const char* what) {
      // The caret blinks on the binding's timers: both windows are taken without it.
      ASSERT_EQ(story.view.caret.Hide(), kOk);
      std::vector<uint32_t> edited = story.WindowPixels(*m);
      auto fresh = story.Shown(0);
      ASSERT_EQ(story.view.caret.Hide(), kOk);
      EXPECT_EQ(word::viewtest::FirstDifferentRow(edited, story.WindowPixels(*fresh), story.width), -1)
          << what;
    };
    // Typed one character at a time until the row grows.
    for (int i = 0; i < 60; ++i) {
      ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
        ASSERT_EQ(Select(model, 0, {{at + i, at + i}}), kOk);
        ASSERT_EQ(Type(model, u"w"), kOk);
      }));
      table = FirstTable(m.get());
      ASSERT_NE(table, nullptr);
      if (RowOf(table, 0)->GetKnownHeight() > row_height) break;
    }
    EXPECT_GT(RowOf(table, 0)->GetKnownHeight(), row_height);
    rows_moved("typed until the row grew");
    same_as_fresh("typed until the row grew");
    // Deleted until it shrinks back.
    for (int i = 0; i < 60 && RowOf(FirstTable(m.get()), 0)->GetKnownHeight() > row_height; ++i) {
      ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
        ASSERT_EQ(Select(model, 0, {{at, at + 1}}), kOk);
        ASSERT_EQ(Type(model, u""), kOk);
      }));
    }
    EXPECT_EQ(RowOf(FirstTable(m.get()), 0)->GetKnownHeight(), row_height);
    rows_moved("deleted until the row shrank");
    same_as_fresh("deleted until the row shrank");
    // A deletion across cells and rows.
    table = FirstTable(m.get());
    const uint32_t from = static_cast<uint32_t>(CellOf(RowOf(table, 0), 1)->start() + 1);
    const uint32_t to = static_cast<uint32_t>(CellOf(RowOf(table, 1), 0)->start() + 2);
    ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
      ASSERT_EQ(Select(model, 0, {{from, to}}), kOk);
      Type(model, u"");
    }));
    same_as_fresh("deleted across cells and rows");
  }
}

// Rows of hostile records: edges out of order or equal, zero widths, 64 cells and more, huge
// values; the columns stay ordered, each at least a pixel, and a nested row fits its limit.
TEST(RowColumns, HostileRecordsGiveOrderedBoundedColumns) {
  word::viewtest::ViewScreen screen(240, 320, 96);
  ASSERT_EQ(screen.status(), kOk);
  std::vector<std::vector<int16_t>> rows = {
      std::vector<int16_t>(65, 0),
      std::vector<int16_t>(65, 32767),
      {32767, -32768, 32767, -32768},
      {-32768, -32768, -32768},
      {100, 90, 80, 70, 60},
  };
  std::vector<int16_t> zigzag;
  for (int i = 0; i < 65; ++i) zigzag.push_back(static_cast<int16_t>(i % 2 == 0 ? -20000 : 20000));
  rows.push_back(zigzag);
  for (const auto& twips : rows) {
    for (int32_t limit : {kViewUnset, 100, 1}) {
      TapRecord record = Row(twips);
      const int32_t n = DRowBlock::CellCountOf(&record);
      ASSERT_LE(n, 64);
      std::vector<int32_t> x(static_cast<size_t>(n) + 1);
      ASSERT_EQ(DRowBlock::ComputeColumnBoundaries(&record, &screen.canvases(), 2, limit, x.data(),
                                                   nullptr, nullptr),
                kOk);
      for (int32_t i = 1; i <= n; ++i) EXPECT_GE(x[i] - x[i - 1], 1);
      if (limit != kViewUnset) {
        EXPECT_LE(x[n], std::max(limit, x[0] + n));
      }
    }
  }
  // A record claiming 200 cells is read as 64.
  TapRecord many = Row({0, 100});
  int16_t claimed = 200;
  std::memcpy(many.bytes + word::kTapCellCount, &claimed, 2);
  EXPECT_EQ(DRowBlock::CellCountOf(&many), 64);
}

}  // namespace

namespace {

TEST(TableFixtures, HiddenRowsStandAsOneFillerRowPerRunAndExtendedMovesPassThem) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_hidden.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    std::vector<DTableBlock*> tables;
    for (uint32_t i = 0; i < m->visible().Count(); ++i) {
      DViewBlock* child = nullptr;
      ASSERT_EQ(m->visible().GetAt(i, &child), kOk);
      if (auto* table = dynamic_cast<DTableBlock*>(child)) tables.push_back(table);
    }
    ASSERT_EQ(tables.size(), 2u);
    // Two runs of hidden rows round a shown row, then a shown row: filler, row, filler, row;
    // the first filler covers both rows of its run.
    DTableBlock* table = tables[0];
    ASSERT_EQ(table->visible().Count(), 4u);
    const int32_t heights[] = {1, 0, 1, 0};
    for (uint32_t k = 0; k < 4; ++k) {
      DRowBlock* row = RowOf(table, k);
      ASSERT_NE(row, nullptr);
      if (heights[k] == 1) {
        EXPECT_EQ(row->GetKnownHeight(), 1) << k;
        EXPECT_EQ(row->window_record().height, 1) << k;
      } else {
        EXPECT_GT(row->GetKnownHeight(), 1) << k;
      }
    }
    uint32_t s = 0, e = 0;
    ASSERT_EQ(story.view.loaded.model->GetTableRowAt(0, static_cast<uint32_t>(table->start()), 1, &s, &e, nullptr), kOk);
    EXPECT_GT(RowOf(table, 0)->end(), static_cast<int32_t>(e)) << "the first filler covers two rows";
    // A filler row under a shown row shows the joined border as its line.
    const word::DViewRecord& line = RowOf(table, 2)->window_record();
    EXPECT_TRUE(IsBlack(&story, line.x + line.width / 3, line.y));
    // A table whose every row is hidden is one filler row over the whole table.
    ASSERT_EQ(tables[1]->visible().Count(), 1u);
    DRowBlock* whole = RowOf(tables[1], 0);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->GetKnownHeight(), 1);
    EXPECT_EQ(whole->start(), tables[1]->start());
    EXPECT_EQ(whole->end(), tables[1]->end());
    // From the paragraph above, an extended move down into the table takes the hidden rows
    // and the first shown row in one step.
    SelectAt(&story, table->start() - 2);
    int32_t active = table->start() - 2;
    for (int step = 0; step < 20 && active < table->start(); ++step) {
      bool done = false;
      ASSERT_EQ(m->MoveCaret(word::kEdgeBottom, 1, &done, nullptr), kOk);
      ASSERT_TRUE(done);
      active = Selection(&story).back().second;
    }
    EXPECT_EQ(active, RowOf(table, 1)->end());
  }
}

}  // namespace

namespace {

// Tables nested 100 deep: the first screen lays out three levels of tables and a grid filler
// for the rest, on both screens, and scrolls to the end and back.
TEST(TableFixtures, TablesNestedAHundredDeepGiveABoundedLayout) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_deep.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    auto m = story.Shown(0);
    EXPECT_EQ(m->window_record().height, story.height);
    std::vector<std::pair<DViewBlock*, int>> tables;
    CollectTables(m.get(), 0, &tables);
    int deepest = 0, fillers = 0;
    for (auto [block, depth] : tables) {
      if (dynamic_cast<DTableBlock*>(block) != nullptr) deepest = std::max(deepest, depth);
      if (dynamic_cast<word::DTableFillerBlock*>(block) != nullptr) ++fillers;
    }
    EXPECT_EQ(deepest, 3);
    EXPECT_EQ(fillers, 1);
    for (int pages = 0; pages < 50; ++pages) {
      int32_t moved = 0;
      ASSERT_EQ(m->ScrollPage(word::kAxisVertical, true, &moved), kOk);
      if (moved == 0) break;
    }
    for (int pages = 0; pages < 50; ++pages) {
      int32_t moved = 0;
      ASSERT_EQ(m->ScrollPage(word::kAxisVertical, false, &moved), kOk);
      if (moved == 0) break;
    }
    EXPECT_EQ(m->window_record().content_y, 0);
  }
}

}  // namespace

namespace {

// Paged down, a story with tables reaches its end (the table's last row keeps a line in view
// for one page, and the next page passes it), on both screens.
TEST(TableFixtures, PagingDownPassesTablesToTheStorysEnd) {
  std::vector<std::filesystem::path> paths = {FixturePath("tables_wide.doc"),
                                              FixturePath("tables_hidden.doc"),
                                              FixturePath("tables_merged.doc")};
  for (const std::filesystem::path& path : paths) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << path.filename().string() << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      auto m = story.Shown(0);
      int32_t y = 0;
      for (int pages = 0; pages < 2000; ++pages) {
        int32_t moved = 0;
        ASSERT_EQ(m->ScrollPage(word::kAxisVertical, true, &moved), kOk);
        if (moved == 0) break;
        y += moved;
      }
      int32_t total = 0;
      ASSERT_EQ(m->GetHeight(&total, false), kOk);
      EXPECT_GE(y + story.height, total) << "paging stopped at " << y;
      EXPECT_EQ(m->visible().Last()->end(), m->end());
    }
  }
}

}  // namespace

namespace {

// The last row of a table scrolled down to its last line: a page down keeps that line for one
// step and then passes the row instead of answering no step at all.
TEST(TableFixtures, APageDownInATablesLastRowDownToItsLastLinePassesIt) {
  StoryView story(FixturePath("tables_merged.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  auto m = story.Shown(0);
  DTableBlock* table = FirstTable(m.get());
  ASSERT_NE(table, nullptr);
  DRowBlock* last = RowOf(table, table->visible().Count() - 1);
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(last->IsLastRow());
  const int32_t height = last->GetKnownHeight();
  const int32_t line = story.view.screen.canvases().Metrics().line_height;
  ASSERT_GT(height, line);
  const int32_t page = story.height - line;
  for (int32_t shown : {line, line / 2}) {
    SCOPED_TRACE(shown);
    word::DViewRecord window{0, kWindowY, story.width, shown, 0, height - shown, kViewUnset, kViewUnset};
    ASSERT_EQ(last->SetViewRects(&window, &window), kOk);
    int32_t step = 0;
    bool stop = false;
    ASSERT_EQ(last->GetScrollStep(1, word::kAxisVertical, page, &step, &stop, kViewUnset), kOk);
    EXPECT_EQ(step, shown) << "the rest of the row passes";
  }
  // With more than a line left below the window top, the step keeps one line in view.
  word::DViewRecord window{0, kWindowY, story.width, 10, 0, 0, kViewUnset, kViewUnset};
  ASSERT_EQ(last->SetViewRects(&window, &window), kOk);
  int32_t step = 0;
  bool stop = false;
  ASSERT_EQ(last->GetScrollStep(1, word::kAxisVertical, page, &step, &stop, kViewUnset), kOk);
  EXPECT_EQ(step, height - line);
}

// A row's steps: up to its top, down to its bottom (a line at a time or a page below a row
// other than the last), sideways within its width; the stop flag tells a move cut short.
TEST(TableFixtures, ARowsStepsStopAtItsEdges) {
  StoryView story(FixturePath("tables_merged.doc"), kScreens[0]);
  ASSERT_EQ(story.view.status(), kOk);
  auto m = story.Shown(0);
  DTableBlock* table = FirstTable(m.get());
  ASSERT_NE(table, nullptr);
  DRowBlock* row = RowOf(table, 0);
  ASSERT_NE(row, nullptr);
  const int32_t height = row->GetKnownHeight();
  ASSERT_GT(height, 20);
  word::DViewRecord window{0, kWindowY, story.width, 10, 0, 7, kViewUnset, kViewUnset};
  ASSERT_EQ(row->SetViewRects(&window, &window), kOk);
  struct Case {
    int32_t unit, axis, wanted, step;
    bool stop;
  } const cases[] = {
      {2, word::kAxisVertical, -20, -7, false},
      {2, word::kAxisVertical, -3, -3, true},
      {2, word::kAxisVertical, 1, 1, true},
      {2, word::kAxisVertical, height * 2, height - 7 - 10, true},
      {1, word::kAxisVertical, height * 2, height * 2, true},
      {2, word::kAxisHorizontal, -5, 0, false},
      {2, word::kAxisHorizontal, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.unit << " " << c.axis << " " << c.wanted);
    int32_t step = 99;
    bool stop = !c.stop;
    ASSERT_EQ(row->GetScrollStep(c.unit, c.axis, c.wanted, &step, &stop, kViewUnset), kOk);
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(stop, c.stop);
  }
}

}  // namespace

namespace {

using word::edittest::Select;
using word::edittest::Type;

// The window and a fresh layout from the same place, taken without the blinking caret; the
// first row where they differ (-1 when none does).
int32_t DifferenceFromFresh(StoryView* story, DViewBlockManager* m, int32_t first) {
  EXPECT_EQ(story->view.caret.Hide(), kOk);
  std::vector<uint32_t> edited = story->WindowPixels(*m);
  auto fresh = story->Shown(kViewUnset, first);
  EXPECT_EQ(story->view.caret.Hide(), kOk);
  return word::viewtest::FirstDifferentRow(edited, story->WindowPixels(*fresh), story->width);
}

// An edit wholly inside one laid-out cell is taken by that cell: typing until the row grows
// and deleting until it shrinks keep the row's block and its other cells' blocks, the cell
// itself too; the rows below move with their pixels.
TEST(TableEdits, AnEditInsideOneCellLaysOutThatCellAloneAndTheRowFollowsItsHeight) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_grid.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    DRowBlock* const row = RowOf(table, 0);
    ASSERT_NE(row, nullptr);
    ASSERT_GE(row->visible().Count(), 2u);
    DViewBlock* const edited = CellOf(row, 0);
    DViewBlock* const neighbour = CellOf(row, 1);
    DRowBlock* const below = RowOf(table, 1);
    const int32_t row_height = row->GetKnownHeight();
    const uint32_t at = static_cast<uint32_t>(edited->start() + 1);
    auto kept = [&](const char* what) {
      ASSERT_EQ(FirstTable(m.get()), table) << what;
      ASSERT_EQ(RowOf(table, 0), row) << what;
      EXPECT_EQ(CellOf(row, 0), edited) << what;
      EXPECT_EQ(CellOf(row, 1), neighbour) << what;
      ASSERT_EQ(RowOf(table, 1), below) << what;
      EXPECT_EQ(below->window_record().y, row->window_record().y + row->GetKnownHeight()) << what;
      EXPECT_EQ(row->window_record().height, row->GetKnownHeight()) << what;
    };
    int typed = 0;
    for (; typed < 80 && row->GetKnownHeight() == row_height; ++typed) {
      ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
        ASSERT_EQ(Select(model, 0, {{at + typed, at + typed}}), kOk);
        ASSERT_EQ(Type(model, typed % 5 == 4 ? u" " : u"m"), kOk);
      }));
      ASSERT_NO_FATAL_FAILURE(kept("typing"));
    }
    EXPECT_GT(row->GetKnownHeight(), row_height);
    EXPECT_EQ(DifferenceFromFresh(&story, m.get(), story.story_start), -1) << "grown";
    for (int i = 0; i < 80 && row->GetKnownHeight() > row_height; ++i) {
      ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
        ASSERT_EQ(Select(model, 0, {{at, at + 1}}), kOk);
        ASSERT_EQ(Type(model, u""), kOk);
      }));
      ASSERT_NO_FATAL_FAILURE(kept("deleting"));
    }
    EXPECT_EQ(row->GetKnownHeight(), row_height);
    EXPECT_EQ(DifferenceFromFresh(&story, m.get(), story.story_start), -1) << "shrunk";
  }
}

// Seeded edits through IModel in the tables of the fixtures and of the corpus documents, on
// both screens: characters typed, paragraphs broken, characters deleted inside a cell and
// deletions across cells and rows; after each the window is what a fresh layout shows.
TEST(TableEdits, SeededEditsInCellsLeaveEveryScreenAsAFreshLayout) {
  std::vector<std::filesystem::path> files;
  for (const char* name : {"tables_grid.doc", "tables_merged.doc", "tables_nested.doc",
                           "tables_hidden.doc", "tables_wide.doc"}) {
    files.emplace_back(FixturePath(name));
  }
  bool corpus = true;
  for (const char* name : kTableDocuments) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) {
      corpus = false;
      continue;
    }
    files.push_back(path);
  }
  uint32_t seed = 4049;
  for (const std::filesystem::path& path : files) {
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << path.filename().string() << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      story.view.state.SetMode(2);
      const int32_t table_start = FirstTableStart(&story);
      ASSERT_NE(table_start, kViewUnset);
      auto m = story.Shown(kViewUnset, table_start);
      std::mt19937 random(seed++);
      for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // A shown cell with text room of a laid-out row of the first table with one.
        std::vector<DViewBlock*> cells;
        for (uint32_t i = 0; i < m->visible().Count(); ++i) {
          DViewBlock* child = nullptr;
          ASSERT_EQ(m->visible().GetAt(i, &child), kOk);
          auto* table = dynamic_cast<DTableBlock*>(child);
          for (uint32_t r = 0; table != nullptr && r < table->visible().Count(); ++r) {
            DRowBlock* row = RowOf(table, r);
            if (row == nullptr || row->GetKnownHeight() == 1) continue;
            for (uint32_t c = 0; c < row->visible().Count(); ++c) {
              DViewBlock* cell = CellOf(row, c);
              if (dynamic_cast<DViewBlockManager*>(cell) != nullptr && cell->end() - cell->start() >= 2 &&
                  cell->window_record().height > 0) {
                cells.push_back(cell);
              }
            }
          }
          if (!cells.empty()) break;
        }
        if (cells.empty()) break;
        DViewBlock* cell = cells[random() % cells.size()];
        const uint32_t from = static_cast<uint32_t>(cell->start()) +
                              random() % static_cast<uint32_t>(cell->end() - cell->start() - 1);
        const uint32_t kind = random() % 5;
        const uint32_t to = static_cast<uint32_t>(cells[random() % cells.size()]->start()) + 1;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << from << " in the cell ["
                                        << cell->start() << ", " << cell->end() << ")");
        ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
          if (kind == 0) {
            ASSERT_EQ(Select(model, 0, {{from, from}}), kOk);
            ASSERT_EQ(Type(model, u"quill set "), kOk);
          } else if (kind == 1) {
            ASSERT_EQ(Select(model, 0, {{from, from}}), kOk);
            ASSERT_EQ(Type(model, u"\r"), kOk);
          } else if (kind == 2) {
            ASSERT_EQ(Select(model, 0, {{from, from + 1}}), kOk);
            ASSERT_EQ(Type(model, u""), kOk);
          } else if (kind == 3) {
            std::u16string words;
            for (int k = 0; k < 12; ++k) words += u"lantern ";
            ASSERT_EQ(Select(model, 0, {{from, from}}), kOk);
            ASSERT_EQ(Type(model, words), kOk);
          } else {
            // Across cells and rows: the model answers what it takes of such a deletion.
            ASSERT_EQ(Select(model, 0, {{std::min(from, to), std::max(from, to) + 1}}), kOk);
            Type(model, u"");
          }
        }, kind != 2 && kind != 4));
        // A deletion the model refuses leaves its selection, which only a fresh layout would
        // show: the caret is put back where the edit began.
        const uint32_t began = kind == 4 ? std::min(from, to) : from;
        ASSERT_EQ(Select(story.view.loaded.model.get(), 0, {{began, began}}), kOk);
        ASSERT_EQ(DifferenceFromFresh(&story, m.get(), table_start), -1) << "edit kind " << kind;
      }
    }
  }
  if (!corpus) GTEST_SKIP() << "the corpus is absent: only the fixtures were edited";
}

// A paragraph broken at the start of the first cell of a table that starts its story goes
// before the table: the table has no row there any more and is laid out again by its parent.
TEST(TableEdits, AParagraphBrokenBeforeATableAtTheStorysStartLaysTheTableOutAgain) {
  std::filesystem::path path = word::doctest::CorpusDocument("simple-table2.doc");
  if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(path, screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    auto m = story.Shown(0);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->start(), story.story_start);
    ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
      const uint32_t at = static_cast<uint32_t>(story.story_start);
      ASSERT_EQ(Select(model, 0, {{at, at}}), kOk);
      ASSERT_EQ(Type(model, u"\r"), kOk);
    }));
    EXPECT_EQ(DifferenceFromFresh(&story, m.get(), story.story_start), -1);
  }
}

// The first word of every line of a range laid out in a text column of a width, as a cell's
// text blocks lay it out (no offsets), paragraph by paragraph.
std::vector<std::string> CellFirstWords(StoryView* story, int32_t start, int32_t end, int32_t width) {
  std::vector<std::string> words;
  word::IModel* model = story->view.loaded.model.get();
  for (int32_t at = start; at < end;) {
    uint32_t ps = 0, pe = 0;
    word::PapRecord pap{};
    if (model->GetParagraphAt(0, static_cast<uint32_t>(at), &ps, &pe, &pap) != kOk || static_cast<int32_t>(pe) <= at) break;
    const int32_t limit = std::min(end, static_cast<int32_t>(pe));
    for (int32_t line = at; line < limit;) {
      word::DLineRequest request{0, line, limit, width, 0, 0};
      int32_t next = 0, height = 0;
      if (story->view.engine.RenderLine(&request, &next, &height, nullptr) != kOk || next <= line) break;
      VString text;
      text.Assign(story->view.engine.Text());
      text.ConvertTo(kVStringUtf16LE);
      std::u16string word;
      for (uint32_t i = 0; i < std::min(text.GetLength(), story->view.engine.CharCount()); ++i) {
        const char16_t c = static_cast<char16_t>(text.GetCharAt(i));
        if (c <= u' ' || c == 0xA0) {
          if (!word.empty()) break;
          continue;
        }
        word.push_back(c);
      }
      if (!word.empty()) words.push_back(word::doctest::oracles::ToUtf8(word));
      line = next;
    }
    at = limit;
  }
  return words;
}

// The longest common subsequence of two lists of words, over the longer list's length.
double AgreeingShare(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::vector<size_t>> lcs(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      lcs[i][j] = a[i - 1] == b[j - 1] ? lcs[i - 1][j - 1] + 1 : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    }
  }
  return static_cast<double>(lcs[a.size()][b.size()]) / static_cast<double>(std::max<size_t>(1, std::max(a.size(), b.size())));
}

// Cell text breaks as LibreOffice breaks it in a copy of the table whose columns are the
// pane's text columns at its font scale (data/cell_line_oracle.py; the commands are in
// make_table_fixtures.py): for each column, the first words of its cells' lines, top to bottom.
TEST(TableLineBreaks, CellLinesAgreeWithLibreOfficeAtThePanesColumnWidths) {
  // Measured: the line counts of every column equal or one apart; the first words agree
  // 0.375 to 0.538 a column at 480 and 0.800 to 1 at 240.  The lines part at the same words
  // but where the last word fits by a few pixels: the pane measures its glyphs in whole
  // pixels, LibreOffice in fractions of a point, and at 480 the misses go both ways (the
  // first column agrees wholly when LibreOffice's column is made 2.5 points narrower, the
  // other two then still break a word later than LibreOffice does).
  // Bug47958.doc (the corpus's, all tables: the plain line lists have nothing of it), its
  // second table, an order form of six columns: measured 0.385 to 0.719 a column, our lines
  // two thirds of LibreOffice's (52 of 78 at 480, 59 of 89 at 240).  Its last rows merge
  // cells across columns, whose words the oracle gives to the column their left edges lie in
  // and the pane to the merged cell's own index, and the oracle's PDF carries the page
  // header's and footer's words: the columns' counts are bounded together, not one by one.
  struct Source {
    std::filesystem::path path;
    const char* stem;
    int table;           // which top-level table
    double least[2];     // at 480 and at 240
    int column_lines;    // the largest difference of a column's line counts; -1: the totals'
    double total_least;  // with -1, our lines' least share of theirs
  };
  std::vector<Source> sources = {
      {FixturePath("tables_text.doc"), "tables_text", 0, {0.35, 0.75}, 1, 0}};
  const std::filesystem::path bug = word::doctest::CorpusDocument("Bug47958.doc");
  if (std::filesystem::exists(bug)) sources.push_back({bug, "Bug47958", 1, {0.35, 0.35}, -1, 0.6});
  for (const Source& source : sources)
  for (const Screen& screen : kScreens) {
    const double least = source.least[screen.width == 480 ? 0 : 1];
    SCOPED_TRACE(std::string(source.stem) + " at " + std::to_string(screen.width));
    StoryView story(source.path, screen);
    ASSERT_EQ(story.view.status(), kOk);
    std::ifstream in(FixturePath((std::string("cell_lines_") + source.stem + "_" +
                                  std::to_string(screen.width) + ".txt").c_str()));
    std::string header;
    ASSERT_TRUE(std::getline(in, header));
    const word::DDisplayMetrics& metrics = story.view.screen.canvases().Metrics();
    ASSERT_EQ(header, "# table " + std::to_string(source.table) + " dpi " + std::to_string(screen.dpi) + " tpp " +
                          std::to_string(metrics.twips_per_pixel_second) + " unit " +
                          std::to_string(metrics.unit))
        << "the oracle's geometry is not the pane's";
    std::map<int, std::vector<std::string>> theirs, ours;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int column = 0;
      std::string word;
      if (fields >> column >> word) theirs[column].push_back(word);
    }
    auto m = story.Shown(0);
    // The top-level table's start: tables are counted by their blocks.
    int32_t table_start = kViewUnset;
    int tables = 0;
    for (int32_t p = story.story_start; p < story.story_end && table_start == kViewUnset;) {
      uint32_t bs = word::kNone, be = word::kNone, nested = 0;
      if (story.view.loaded.model->GetBlockAt(0, static_cast<uint32_t>(p), 0, &bs, &be, &nested) != kOk) break;
      if (nested == 1 && tables++ == source.table) table_start = static_cast<int32_t>(bs);
      p = std::max(p + 1, static_cast<int32_t>(be));
    }
    ASSERT_NE(table_start, kViewUnset) << tables << " tables";
    // The table's rows, one after another while the model places the next in a table.
    word::IModel* model = story.view.loaded.model.get();
    const int32_t end = story.story_end;
    for (int32_t at = table_start; at < story.story_end;) {
      uint32_t rs = 0, re = 0;
      TapRecord record{};
      uint32_t first_start = 0, first_end = 0;
      if (model->GetTableCellAt(0, static_cast<uint32_t>(at), 1, &first_start, &first_end) != kOk ||
          model->GetTableRowAt(0, static_cast<uint32_t>(at), 1, &rs, &re, &record) != kOk ||
          static_cast<int32_t>(rs) != at || re <= rs) {
        break;
      }
      DRowBlock row;
      ASSERT_EQ(row.InitRow(0, static_cast<int32_t>(rs), static_cast<int32_t>(re), 1, kViewUnset, 0, &record,
                            &end, &story.view.context, m->GetMidBlockShifter(), &story.view.window),
                kOk);
      int32_t cell = static_cast<int32_t>(rs);
      for (int32_t i = 0; i < row.cell_count() && cell < static_cast<int32_t>(re) - 1; ++i) {
        uint32_t cs = 0, ce = 0;
        ASSERT_EQ(model->GetTableCellAt(0, static_cast<uint32_t>(cell), 1, &cs, &ce), kOk)
            << "row " << rs << "-" << re << " cell " << i << " of " << row.cell_count() << " at " << cell;
        const int32_t inner = row.boundaries()[i + 1] - row.boundaries()[i] - row.GetCellLeftMargin(i) -
                              row.GetCellRightMargin(i);
        for (const std::string& w : CellFirstWords(&story, cell, static_cast<int32_t>(ce), inner)) {
          ours[i].push_back(w);
        }
        cell = static_cast<int32_t>(ce);
      }
      at = static_cast<int32_t>(re);
    }
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_FALSE(theirs.empty()) << "no column to compare";
    size_t our_total = 0, their_total = 0;
    for (const auto& [column, words] : theirs) {
      our_total += ours[column].size();
      their_total += words.size();
    }
    if (source.column_lines < 0) {
      EXPECT_GE(static_cast<double>(our_total), source.total_least * static_cast<double>(their_total))
          << our_total << " lines against " << their_total;
      EXPECT_LE(our_total, their_total);
    }
    for (const auto& [column, words] : theirs) {
      ASSERT_FALSE(words.empty()) << "column " << column << " has no line to compare";
      const double share = AgreeingShare(ours[column], words);
      if (std::getenv("CELL_LINES_DUMP") != nullptr) {
        for (const std::string& w : ours[column]) std::printf("%d %s\n", column, w.c_str());
      }
      std::printf("column %d: %zu lines against %zu, %.3f agree\n", column, ours[column].size(), words.size(), share);
      EXPECT_GE(share, least) << "column " << column;
      if (source.column_lines >= 0) {
        EXPECT_LE(std::abs(static_cast<int>(ours[column].size()) - static_cast<int>(words.size())),
                  source.column_lines)
            << "column " << column;
      }
    }
  }
}

// A row grown taller than the window by typing in a narrow cell, then shrunk by a deletion
// across its cells: the table lays the row out again, the rows below come up into the window
// and the screen is a fresh layout's.
TEST(TableEdits, ARowTallerThanTheWindowShrinksAndTheRowsBelowComeUp) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.width);
    StoryView story(FixturePath("tables_wide.doc"), screen);
    ASSERT_EQ(story.view.status(), kOk);
    story.view.state.SetMode(2);
    const int32_t table_start = FirstTableStart(&story);
    ASSERT_NE(table_start, kViewUnset);
    auto m = story.Shown(kViewUnset, table_start);
    DTableBlock* table = FirstTable(m.get());
    ASSERT_NE(table, nullptr);
    ASSERT_GE(RowOf(table, 0)->visible().Count(), 6u);
    const uint32_t at = static_cast<uint32_t>(CellOf(RowOf(table, 0), 3)->start());
    std::u16string words;
    for (int k = 0; k < 12; ++k) words += u"lantern ";
    for (int i = 0; i < 4 && RowOf(FirstTable(m.get()), 0)->GetKnownHeight() <= story.height; ++i) {
      ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
        ASSERT_EQ(Select(model, 0, {{at, at}}), kOk);
        ASSERT_EQ(Type(model, words), kOk);
      }));
    }
    table = FirstTable(m.get());
    ASSERT_GT(RowOf(table, 0)->GetKnownHeight(), story.height);
    ASSERT_EQ(DifferenceFromFresh(&story, m.get(), table_start), -1) << "grown";
    const uint32_t from = static_cast<uint32_t>(CellOf(RowOf(table, 0), 1)->start());
    const uint32_t to = static_cast<uint32_t>(CellOf(RowOf(table, 0), 5)->start() + 1);
    ASSERT_NO_FATAL_FAILURE(EditThroughModel(&story, m.get(), [&](word::IModel* model) {
      ASSERT_EQ(Select(model, 0, {{from, to}}), kOk);
      ASSERT_EQ(Type(model, u""), kOk);
    }));
    ASSERT_LT(RowOf(FirstTable(m.get()), 0)->GetKnownHeight(), story.height);
    ASSERT_EQ(Select(story.view.loaded.model.get(), 0, {{from, from}}), kOk);
    EXPECT_EQ(DifferenceFromFresh(&story, m.get(), table_start), -1) << "shrunk";
  }
}

}  // namespace

