// Tables on the small screen: a row record's twips become pixel columns (placed by alignment,
// moved left but never past 0 at the top level, shrunk round-robin when nested); a table that
// is not laid out draws its grid; corpus tables lay out their rows and cells (counts as
// python-docx reads LibreOffice's .docx of each file, data/table_shapes.txt), take a tap in
// each cell into that cell, walk the caret through every cell with Right, and scroll down and
// back as a fresh layout there shows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DRowBlock.h"
#include "word/layout/DTableBlock.h"
#include "word/layout/DTableFillerBlock.h"
#include "word/layout/tests/StoryView.h"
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

DTableBlock* FirstTable(DViewBlockManager* m) {
  for (uint32_t i = 0; i < m->visible().Count(); ++i) {
    DViewBlock* child = nullptr;
    m->visible().GetAt(i, &child);
    if (auto* table = dynamic_cast<DTableBlock*>(child)) return table;
  }
  return nullptr;
}

int32_t Caret(StoryView* story) {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  EXPECT_EQ(story->view.loaded.model->GetSelection(0, &count, &pairs), kOk);
  return count > 0 && pairs != nullptr ? static_cast<int32_t>(pairs[1]) : -1;
}

TEST(TableCorpus, SimpleTablesLayOutTheirRowsAndCellsTakeTapsAndWalkTheCaret) {
  auto shapes = TableShapes();
  ASSERT_FALSE(shapes.empty());
  for (const char* name : {"simple-table.doc", "simple-table2.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is absent";
    for (const Screen& screen : kScreens) {
      SCOPED_TRACE(testing::Message() << name << " " << screen.width);
      StoryView story(path, screen);
      ASSERT_EQ(story.view.status(), kOk);
      story.view.state.SetMode(2);
      auto m = story.Shown(0);
      DTableBlock* table = FirstTable(m.get());
      ASSERT_NE(table, nullptr);
      const auto [rows, columns] = shapes[name].front();
      ASSERT_EQ(static_cast<int>(table->visible().Count()), rows);
      std::vector<std::pair<int32_t, int32_t>> cells;
      for (uint32_t r = 0; r < table->visible().Count(); ++r) {
        DViewBlock* child = nullptr;
        ASSERT_EQ(table->visible().GetAt(r, &child), kOk);
        auto* row = dynamic_cast<DRowBlock*>(child);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->cell_count(), columns);
        ASSERT_GE(row->visible().Count(), 1u);
        for (uint32_t c = 0; c < row->visible().Count(); ++c) {
          DViewBlock* cell = nullptr;
          ASSERT_EQ(row->visible().GetAt(c, &cell), kOk);
          cells.emplace_back(cell->start(), cell->end());
          // A tap in the cell's middle puts the caret in its text.
          const word::DViewRecord& w = cell->window_record();
          QPoint point{w.x + w.width / 2, w.y + std::min(4, w.height - 1)};
          bool handled = false;
          ASSERT_EQ(m->OnPointerDown(0, 0, 0, &point, &handled), kOk);
          int32_t caret = Caret(&story);
          EXPECT_GE(caret, cell->start());
          EXPECT_LT(caret, cell->end());
        }
      }
      // Right from the first cell's start walks forward through the table to its last cell.
      word::DSelectionPair at{static_cast<uint32_t>(cells.front().first),
                              static_cast<uint32_t>(cells.front().first)};
      ASSERT_EQ(story.view.loaded.model->SetSelection(1, &at, 0), kOk);
      story.view.caret_state = word::DViewCaretState{};
      int32_t previous = cells.front().first;
      for (int step = 0; step < 400 && previous < cells.back().first; ++step) {
        bool done = false;
        ASSERT_EQ(m->MoveCaret(word::kEdgeRight, 0, &done, kViewUnset), kOk);
        ASSERT_TRUE(done);
        int32_t caret = Caret(&story);
        ASSERT_GT(caret, previous) << "step " << step;
        ASSERT_LT(caret, table->end()) << "step " << step;
        previous = caret;
      }
      EXPECT_GE(previous, cells.back().first);
    }
  }
}

// Scrolled down through a table's rows and back, a window shows what a fresh layout at the
// same place shows.
TEST(TableCorpus, ScrollingThroughTablesShowsFreshLayouts) {
  for (const char* name : {"simple-table2.doc", "Bug47958.doc", "ProblemExtracting.doc"}) {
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
