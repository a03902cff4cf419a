// The grid over corpus workbooks: the texts it draws at the device's 480x640 screen equal
// LibreOffice's CSV of the active sheet (data/make_visible_csv.py), every non-empty cell in view
// is drawn, and a merged range whose first row or column is scrolled out still shows; borders,
// note markers and overflowing text checked pixel by pixel on small LibreOffice-made workbooks.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/graphics/Gdi.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/app/tests/TallysetTestBooks.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace tallyset;

const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/spreadsheet/";
const std::string kData = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";

typedef std::map<std::pair<uint32_t, uint32_t>, std::string> CellTexts;  // (row, col) -> UTF-8

// LibreOffice's CSV: commas, double quotes around fields that need them, quotes doubled.
CellTexts ReadCsv(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream all;
  all << file.rdbuf();
  std::string text = all.str();
  CellTexts cells;
  uint32_t row = 0, col = 0;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    char c = i < text.size() ? text[i] : '\n';
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',' || c == '\n') {
      if (!field.empty()) cells[{row, col}] = field;
      field.clear();
      ++col;
      if (c == '\n') {
        ++row;
        col = 0;
      }
    } else if (c != '\r') {
      field += c;
    }
  }
  return cells;
}

struct Drawn {
  CellTexts texts;
};
void Collect(void* context, const DrawnText& text) {
  static_cast<Drawn*>(context)->texts[{text.row, text.col}] = sheet_test::U8(std::u16string(text.text, size_t(text.length)).c_str());
}

// A corpus workbook opened as the program opens it, and the grid over its active sheet at the
// device's screen: the grid rectangle below the 28-pixel bar, 7 pixels kept for the scroll bars.
class GridOnCorpus : public ::testing::Test {
 protected:
  bool Open(const std::string& name) { return OpenFile(kCorpus + name); }
  // Quiet: a file the engine refuses is no failure.
  bool OpenFile(const std::string& path, bool quiet = false) {
    if (!std::filesystem::exists(path)) return false;
    FreeBook();
    swap_ = std::make_unique<sheet_test::TestFile>(dir_.File("swap"));
    docs_ = std::make_unique<sheet_test::TestDocuments>(sheet_test::MakeEnv(&allocator_, swap_.get()));
    docs_->AddFile(u"\\doc.xls", path);
    const uint32_t rc = docs_->Open(u"\\doc.xls", &book_);
    if (!quiet) {
      EXPECT_EQ(rc, 0u) << path;
    }
    if (book_ == nullptr) return false;
    // The cells of a package book keep its shared strings in the book's pool rather than
    // copies: the host's pooled-text check answers for the book, as the program's controller
    // does for its open workbook, until its cells are freed.
    if (sheet::book_is_package_model(book_)) sheet_test::SetPooledTextBook(book_);
    grid_.SetSheet(book_, sheet::book_active_sheet(book_));
    grid_.SetZoom(InternalZoom(100));
    grid_.SetGridRect(RECT{0, 28, 480 - 7, 588 - 7});
    return true;
  }
  void TearDown() override { FreeBook(); }
  void FreeBook() {
    if (book_ == nullptr) return;
    sheet::book_free(book_);
    sheet_test::DropPooledTextBook(book_);
    book_ = nullptr;
  }
  Drawn Paint() {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 480, 640);
    HGDIOBJ old = SelectObject(dc, bitmap);
    Drawn drawn;
    grid_.Paint(dc, Collect, &drawn);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return drawn;
  }

  sheet_test::TempDir dir_;
  sheet_test::TestAllocator allocator_;
  std::unique_ptr<sheet_test::TestFile> swap_;
  std::unique_ptr<sheet_test::TestDocuments> docs_;
  void* book_ = nullptr;
  GridView grid_{nullptr};
};

TEST_F(GridOnCorpus, DrawnTextsEqualLibreOfficesCsvOfTheVisibleCells) {
  for (const char* name : {"46250.xls", "51461.xls", "SimpleWithComments.xls", "26100.xls", "33082.xls"}) {
    SCOPED_TRACE(name);
    if (!Open(name)) GTEST_SKIP() << "the corpus is absent";
    std::string stem = std::string(name).substr(0, std::string(name).size() - 4);
    CellTexts expected = ReadCsv(kData + stem + ".csv");
    Drawn drawn = Paint();
    EXPECT_FALSE(drawn.texts.empty());
    for (const auto& [where, text] : drawn.texts) {
      // Hidden rows and columns show nothing.
      EXPECT_FALSE(sheet::sheet_row_hidden(grid_.sheet(), where.first)) << "row " << where.first << " is hidden";
      EXPECT_FALSE(sheet::sheet_col_hidden(grid_.sheet(), where.second)) << "column " << where.second << " is hidden";
      auto it = expected.find(where);
      EXPECT_TRUE(it != expected.end() && it->second == text)
          << "row " << where.first << " col " << where.second << " drew \"" << text << "\", LibreOffice has \""
          << (it != expected.end() ? it->second : "") << "\"";
    }
    // Every non-empty cell of the scrolling pane's rows and columns is drawn (merged ranges by
    // their first cell).
    GridLayout layout = grid_.Layout();
    ASSERT_GE(layout.pane_count, 1);
    sheet::step_array merges{};
    ASSERT_EQ(sheet::sheet_get_merged_ranges(grid_.sheet(), &merges), 0u);
    for (const auto& [where, text] : expected) {
      bool covered = false;
      for (uint32_t m = 0; m < merges.count; ++m) {
        const auto& r = static_cast<const sheet::merged_range*>(merges.data)[m];
        if (where.first >= r.first_row && where.first <= r.last_row && where.second >= r.first_col &&
            where.second <= r.last_col && (where.first != r.first_row || where.second != r.first_col))
          covered = true;
      }
      bool shown = false;
      for (int p = 0; p < layout.pane_count; ++p) {
        const GridPane& pane = layout.panes[p];
        shown |= where.first >= pane.first_row && where.first <= pane.last_row && where.second >= pane.first_col &&
                 where.second <= pane.last_col;
      }
      if (!shown || covered || sheet::sheet_row_hidden(grid_.sheet(), where.first) ||
          sheet::sheet_col_hidden(grid_.sheet(), where.second))
        continue;
      EXPECT_TRUE(drawn.texts.count(where)) << "row " << where.first << " col " << where.second << " \"" << text
                                            << "\" not drawn";
    }
    sheet::step_array_free(&merges);
    sheet::book_free(book_);
    book_ = nullptr;
  }
}

TEST_F(GridOnCorpus, MergedRangeScrolledPastItsFirstRowOrColumnShowsItsText) {
  if (!Open("46250.xls")) GTEST_SKIP() << "the corpus is absent";
  sheet::step_array merges{};
  ASSERT_EQ(sheet::sheet_get_merged_ranges(grid_.sheet(), &merges), 0u);
  CellTexts expected = ReadCsv(kData + "46250.csv");
  int checked = 0;
  for (uint32_t m = 0; m < merges.count; ++m) {
    const auto r = static_cast<const sheet::merged_range*>(merges.data)[m];
    auto text = expected.find({r.first_row, r.first_col});
    if (text == expected.end()) continue;
    if (r.last_row > r.first_row) {
      grid_.ShowTopLeft(r.first_row + 1, 0);
      Drawn drawn = Paint();
      EXPECT_EQ(drawn.texts[std::make_pair(r.first_row, r.first_col)], text->second) << "rows from " << r.first_row + 1;
      ++checked;
    }
    if (r.last_col > r.first_col) {
      grid_.ShowTopLeft(r.first_row, r.first_col + 1);
      Drawn drawn = Paint();
      EXPECT_EQ(drawn.texts[std::make_pair(r.first_row, r.first_col)], text->second) << "columns from " << r.first_col + 1;
      ++checked;
    }
  }
  sheet::step_array_free(&merges);
  EXPECT_GT(checked, 0);
}

}  // namespace

namespace {

// The grid is painted off screen and copied into the grid rectangle alone: the bar above it and
// the scroll-bar margins keep their pixels, the cells' texts leave ink inside their cells, and a
// second paint (its glyphs from the cache) gives the same pixels.
TEST_F(GridOnCorpus, PaintCopiesTheGridRectangleAndRepaintsTheSamePixels) {
  if (!Open("46250.xls")) GTEST_SKIP() << "the corpus is absent";
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(480, 640, 1, 16, nullptr);  // the screen's 5-6-5 pixels
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 480, 640};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  grid_.Paint(dc);
  auto pixels = [&] {
    std::vector<COLORREF> out;
    for (int y = 0; y < 640; ++y)
      for (int x = 0; x < 480; ++x) out.push_back(GetPixel(dc, x, y));
    return out;
  };
  std::vector<COLORREF> first = pixels();
  COLORREF kept = first[0];
  for (int x = 0; x < 480; x += 7) EXPECT_EQ(first[size_t(27 * 480 + x)], kept) << "the bar at x " << x;
  for (int y = 28; y < 640; y += 9) EXPECT_EQ(first[size_t(y * 480 + 475)], kept) << "the margin at y " << y;
  EXPECT_EQ(first[size_t(600 * 480 + 100)], kept);
  // "Case Qty" in B6 of the frozen rows: dark ink between the cell's gridlines.
  GridLayout layout = grid_.Layout();
  ASSERT_EQ(layout.pane_count, 2);
  uint64_t left = 0, top = 0, row_top = 0;
  uint32_t width = sheet::sheet_col_width(grid_.sheet(), 1, &left);
  uint32_t height = sheet::sheet_row_height(grid_.sheet(), 5, &top);
  sheet::sheet_row_height(grid_.sheet(), layout.panes[1].first_row, &row_top);
  const RECT& cells = layout.panes[1].cells;
  int x0 = cells.left + grid_.Pixels(left), x1 = cells.left + grid_.Pixels(left + width);
  int y0 = cells.top + grid_.Pixels(top - row_top), y1 = cells.top + grid_.Pixels(top + height - row_top);
  int ink = 0;
  for (int y = y0 + 1; y < y1 - 1; ++y)
    for (int x = x0 + 1; x < x1 - 1; ++x) {
      COLORREF c = first[size_t(y * 480 + x)];
      ink += GetRValue(c) < 96 && GetGValue(c) < 96 && GetBValue(c) < 96;
    }
  EXPECT_GT(ink, 20) << "B6 at " << x0 << "," << y0 << " to " << x1 << "," << y1;
  grid_.Paint(dc);
  EXPECT_TRUE(pixels() == first);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// A note shown in a pane is drawn as a pale yellow popup framed in black beside its cell, to the
// right of the cell's right edge and level with its top; dropping it leaves the grid as before.
TEST_F(GridOnCorpus, AShownNoteIsAFramedPopupBesideItsCellUntilDropped) {
  if (!Open("SimpleWithComments.xls")) GTEST_SKIP() << "the corpus is absent";
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(480, 640, 1, 16, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto paper = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        COLORREF c = GetPixel(dc, x, y);
        n += GetRValue(c) > 240 && GetGValue(c) > 240 && GetBValue(c) > 170 && GetBValue(c) < 210;
      }
    return n;
  };
  grid_.Paint(dc);
  EXPECT_EQ(paper(0, 28, 473, 581), 0);
  sheet::note_copy* note = nullptr;
  ASSERT_EQ(sheet::sheet_get_note(grid_.sheet(), 1, 0, &note), 0u);
  ASSERT_NE(note, nullptr);
  GridLayout layout = grid_.Layout();
  ASSERT_GE(layout.pane_count, 1);
  const RECT& cells = layout.panes[0].cells;
  grid_.ShowNote(note, cells.left + 1, cells.top + 1);
  EXPECT_EQ(grid_.note(0), note);
  grid_.Paint(dc);
  uint64_t left = 0;
  uint32_t width = sheet::sheet_col_width(grid_.sheet(), 1, &left);
  int right = cells.left + grid_.Pixels(left + width);
  EXPECT_EQ(paper(0, 28, right, 581), 0) << "nothing left of the cell's right edge";
  EXPECT_GT(paper(right + 5, cells.top, std::min(right + 162, 473), cells.top + 60), 200);
  // The frame's top-left corner: 5 pixels right of the cell, at the pane's top.
  COLORREF corner = GetPixel(dc, right + 5, cells.top);
  EXPECT_EQ(GetRValue(corner) | GetGValue(corner) | GetBValue(corner), 0) << right + 5 << "," << cells.top;
  grid_.ShowNote(nullptr, 0, 0);
  EXPECT_EQ(grid_.note(0), nullptr);
  grid_.Paint(dc);
  EXPECT_EQ(paper(0, 28, 473, 581), 0);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

TEST_F(GridOnCorpus, FrozenRowsStayWhileTheRestScrolls) {
  if (!Open("46250.xls")) GTEST_SKIP() << "the corpus is absent";
  ASSERT_TRUE(sheet::sheet_panes_frozen(grid_.sheet()));
  tallyset::GridLayout before = grid_.Layout();
  ASSERT_EQ(before.pane_count, 2);  // the scrolling pane below, the frozen rows above
  EXPECT_EQ(before.panes[1].first_row, 0u);
  grid_.ShowTopLeft(before.panes[0].first_row + 10, 0);
  tallyset::GridLayout after = grid_.Layout();
  EXPECT_EQ(after.panes[0].first_row, before.panes[0].first_row + 10);
  EXPECT_EQ(after.panes[1].first_row, 0u);
  EXPECT_EQ(after.panes[1].last_row, before.panes[1].last_row);
  Drawn drawn = Paint();
  EXPECT_EQ(drawn.texts[std::make_pair(5u, 1u)], "Case Qty");  // a frozen row's text
  // Nothing of the rows scrolled out between the frozen rows and the new top row.
  for (const auto& [where, text] : drawn.texts)
    EXPECT_FALSE(where.first > before.panes[1].last_row && where.first < after.panes[0].first_row)
        << "row " << where.first << " \"" << text << "\"";
}

// An .xlsx book opened, painted and freed through the test allocator: its pooled shared strings
// go with the pool, and every block the book held goes back to the allocator it came from.
TEST_F(GridOnCorpus, AnXlsxBookPaintedAndFreedReturnsEveryBlock) {
  ASSERT_TRUE(OpenFile(kData + "sort-keys.xlsx"));
  Drawn drawn = Paint();
  EXPECT_FALSE(drawn.texts.empty());
  FreeBook();
  EXPECT_EQ(allocator_.used, 0u);
}

// Painting checked pixel by pixel on small LibreOffice-made workbooks: the grid painted into a
// 5-6-5 bitmap as the window's.
class GridPixels : public GridOnCorpus {
 protected:
  void PaintFile(const std::string& path) {
    ASSERT_TRUE(OpenFile(path)) << path;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(480, 640, 1, 16, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    grid_.Paint(dc);
    for (int y = 0; y < 640; ++y)
      for (int x = 0; x < 480; ++x) pixels_.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const { return pixels_[size_t(y * 480 + x)]; }
  bool Black(int x, int y) const {
    COLORREF c = At(x, y);
    return GetRValue(c) < 40 && GetGValue(c) < 40 && GetBValue(c) < 40;
  }
  bool Red(int x, int y) const {
    COLORREF c = At(x, y);
    return GetRValue(c) > 200 && GetGValue(c) < 40 && GetBValue(c) < 40;
  }
  // The cell's own pixels in the window: left, top, right, bottom (its gridlines at right - 1
  // and bottom - 1).
  RECT Cell(uint32_t col, uint32_t row) const {
    GridLayout layout = grid_.Layout();
    const GridPane& pane = layout.panes[0];
    uint64_t left = 0, top = 0;
    uint32_t width = sheet::sheet_col_width(grid_.sheet(), col, &left);
    uint32_t height = sheet::sheet_row_height(grid_.sheet(), row, &top);
    return RECT{LONG(pane.cells.left + grid_.Pixels(left) - pane.scroll_x), LONG(pane.cells.top + grid_.Pixels(top) - pane.scroll_y),
                LONG(pane.cells.left + grid_.Pixels(left + width) - pane.scroll_x),
                LONG(pane.cells.top + grid_.Pixels(top + height) - pane.scroll_y)};
  }
  std::vector<COLORREF> pixels_;
};

// data/bordered.xls and its package twin bordered.xlsx (make_bordered_xls.sh): B2 thin on every
// side, B4 thick top and left and a thin right, B6 only a thin top, C10:D10 merged with a thin
// bottom. The cell information gives each side's style; the grid draws a black line over each
// bordered side's gridline (a second one inside for the thick style) and none where the format
// has no border.
class GridBorders : public GridPixels, public ::testing::WithParamInterface<const char*> {};

TEST_P(GridBorders, EverySideOfACellsBorderIsDrawn) {
  PaintFile(kData + GetParam());
  void* sheet = grid_.sheet();
  const struct {
    uint32_t row;
    uint8_t top, left, bottom, right;
  } cells[] = {{1, 1, 1, 1, 1}, {3, 5, 5, 0, 1}, {5, 1, 0, 0, 0}};
  for (const auto& c : cells) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    sheet::cell_info info{};
    info.flags = sheet::kInfoFormat;
    ASSERT_EQ(sheet::sheet_get_cell_info(sheet, 1, c.row, &info, nullptr), sheet::kOk);
    EXPECT_EQ(info.top_border, c.top);
    EXPECT_EQ(info.left_border, c.left);
    EXPECT_EQ(info.bottom_border, c.bottom);
    EXPECT_EQ(info.right_border, c.right);
    RECT r = Cell(1, c.row);
    ASSERT_LT(r.right, 473);
    int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    EXPECT_EQ(Black(mx, r.top - 1), c.top != 0) << "top";
    EXPECT_EQ(Black(r.left - 1, my), c.left != 0) << "left";
    EXPECT_EQ(Black(mx, r.bottom - 1), c.bottom != 0) << "bottom";
    EXPECT_EQ(Black(r.right - 1, my), c.right != 0) << "right";
    // The thick style's second line lies inside the cell.
    EXPECT_EQ(Black(mx, r.top), c.top == 5) << "top, inside";
    EXPECT_EQ(Black(r.left, my), c.left == 5) << "left, inside";
    EXPECT_FALSE(Black(mx, my));
  }
  // An unformatted cell keeps its grey gridlines.
  RECT plain = Cell(2, 4);
  EXPECT_FALSE(Black((plain.left + plain.right) / 2, plain.bottom - 1));
  // A merged range's outline is its edge cells' borders: C10:D10's bottom runs under both
  // columns, the gridline between them is gone.
  RECT c10 = Cell(2, 9), d10 = Cell(3, 9);
  ASSERT_LT(d10.right, 473);
  EXPECT_TRUE(Black((c10.left + c10.right) / 2, c10.bottom - 1));
  EXPECT_TRUE(Black((d10.left + d10.right) / 2, d10.bottom - 1));
  EXPECT_FALSE(Black(c10.right - 1, (c10.top + c10.bottom) / 2 - 2));
}

INSTANTIATE_TEST_SUITE_P(BothFormats, GridBorders, ::testing::Values("bordered.xls", "bordered.xlsx"));

// Over the corpus's small packages, each side of every cell of the active sheet's first 40 rows and 20
// columns has the line style python3-openpyxl reads for it (its names in the .xls codes' order).
// Cells of merged ranges are left out (openpyxl gives them the range's outline, not their own
// borders), and so are cells the sheet does not hold (openpyxl gives them no format, where the
// row's or column's format applies).
TEST_F(GridOnCorpus, PackageCellBordersAreTheStylesOpenpyxlReads) {
  if (!std::filesystem::exists(kCorpus)) GTEST_SKIP() << "the corpus is absent";
  const char* kScript =
      "import openpyxl,sys,warnings\n"
      "warnings.simplefilter('ignore')\n"
      "names=[None,'thin','medium','dashed','dotted','thick','double','hair','mediumDashed','dashDot',"
      "'mediumDashDot','dashDotDot','mediumDashDotDot','slantDashDot']\n"
      "code=lambda s:names.index(s.style) if s is not None and s.style in names else 0\n"
      "s=openpyxl.load_workbook(sys.argv[1]).active\n"
      "merged={(r,c) for m in s.merged_cells.ranges for r in range(m.min_row,min(m.max_row,40)+1)"
      " for c in range(m.min_col,min(m.max_col,20)+1)}\n"
      "have=set(s._cells)\n"
      "for row in s.iter_rows(min_row=1,max_row=40,min_col=1,max_col=20):\n"
      " for c in row:\n"
      "  if (c.row,c.column) in merged or (c.row,c.column) not in have:print(c.row-1,c.column-1,'skip');continue\n"
      "  b=c.border\n"
      "  t=(code(b.top),code(b.left),code(b.bottom),code(b.right))\n"
      "  if any(t):print(c.row-1,c.column-1,*t)\n";
  const std::string script = dir_.File("borders.py");
  std::ofstream(script) << kScript;
  int files = 0, bordered = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    const std::string path = entry.path().string();
    // Small packages only, which keeps the run short.
    if (entry.path().extension() != ".xlsx" || entry.file_size() > 64 * 1024 || !OpenFile(path, true) || !sheet::book_is_package_model(book_)) continue;
    void* sheet = sheet::book_active_sheet(book_);
    if (sheet == nullptr || sheet::sheet_type(sheet) != 0) continue;
    int status = -1;
    const std::string out =
        tallyset_test::CommandOutput("/usr/bin/python3 '" + script + "' '" + path + "' 2>/dev/null", &status);
    if (status != 0) continue;  // openpyxl cannot read it
    std::map<std::pair<uint32_t, uint32_t>, std::string> expected;
    std::istringstream lines(out);
    uint32_t row = 0, col = 0;
    std::string sides;
    while (lines >> row >> col && std::getline(lines, sides)) expected[{row, col}] = sides;
    ++files;
    for (uint32_t r = 0; r < 40; ++r) {
      for (uint32_t c = 0; c < 20; ++c) {
        sheet::cell_info info{};
        info.flags = sheet::kInfoFormat;
        if (sheet::sheet_get_cell_info(sheet, c, r, &info, nullptr) != sheet::kOk) continue;
        const std::string ours = " " + std::to_string(info.top_border) + " " + std::to_string(info.left_border) + " " +
                                 std::to_string(info.bottom_border) + " " + std::to_string(info.right_border);
        auto it = expected.find({r, c});
        if (it != expected.end() && it->second == " skip") continue;
        EXPECT_EQ(ours, it != expected.end() ? it->second : " 0 0 0 0") << path << " row " << r << " column " << c;
        if (it != expected.end()) ++bordered;
      }
    }
  }
  EXPECT_GT(files, 10);
  EXPECT_GT(bordered, 50);
}

// The note marker of C8 is a 7 by 7 red square in the cell's top-right corner, left of its
// right gridline and below its top one; nothing red outside it.
TEST_F(GridPixels, ANotesMarkerIsASevenPixelSquareInTheTopRightCorner) {
  PaintFile(kData + "bordered.xls");
  RECT r = Cell(2, 7);
  ASSERT_LT(r.right, 473);
  int right = r.right - 1;  // the right gridline
  for (int y = r.top - 1; y <= r.top + 8; ++y)
    for (int x = right - 9; x <= right; ++x) {
      bool inside = x >= right - 7 && x < right && y >= r.top && y < r.top + 7;
      EXPECT_EQ(Red(x, y), inside) << x - right << "," << y - r.top;
    }
}

// data/spilled.xls (make_spilled_xls.sh): A1's long text runs over the empty B1 and stops at
// C1's number: the gridline between A1 and B1 is not drawn, the one before C1 is; C3's
// right-aligned long text runs to the left over B3; A5's short text stays in its cell. Checked
// on the gridlines' top pixels, which no text reaches.
TEST_F(GridPixels, ALongTextSpillsIntoEmptyNeighboursOverTheirGridlines) {
  PaintFile(kData + "spilled.xls");
  auto gridline = [&](uint32_t col, uint32_t row) {
    RECT r = Cell(col, row);
    COLORREF c = At(r.right - 1, r.top + 1);
    return GetRValue(c) < 230 && GetRValue(c) > 120;  // the grey of the gridlines, not white
  };
  EXPECT_FALSE(gridline(0, 0)) << "A1 runs into B1";
  EXPECT_TRUE(gridline(1, 0)) << "C1 holds a value";
  EXPECT_FALSE(gridline(1, 2)) << "C3 runs into B3";
  EXPECT_TRUE(gridline(2, 2)) << "nothing runs right of C3";
  EXPECT_TRUE(gridline(0, 4)) << "A5 fits";
  // A1's text shows in B1 and not in C1's column beyond the number.
  RECT b1 = Cell(1, 0);
  int ink = 0;
  for (int y = b1.top + 1; y < b1.bottom - 1; ++y)
    for (int x = b1.left; x < b1.right - 1; ++x) ink += Black(x, y);
  EXPECT_GT(ink, 10);
}

}  // namespace

namespace {

// The header strips follow the zoom: the row headers 480 twips wide, the column headers as high
// as the sheet's default row (twips x 165 / 20 x zoom / 100 / 72, truncated). 46250.xls's
// "Item Info" has a default row of 270 twips, "Template" one of 255; lo-table.xls 256. The panes'
// cells begin where the strips end.
TEST_F(GridOnCorpus, HeaderStripsAreAThirdOfAnInchWideAndADefaultRowHigh) {
  const struct {
    std::string path;
    uint32_t sheet;
    uint32_t percent;
    int width, height;
  } cases[] = {
      {std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", 0, 100, 35, 19},
      {std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", 0, 150, 53, 28},
      {std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls", 0, 50, 17, 9},
      {kCorpus + "46250.xls", 0, 100, 35, 20},
      {kCorpus + "46250.xls", 0, 150, 53, 30},
      {kCorpus + "46250.xls", 2, 100, 35, 18},
  };
  for (const auto& c : cases) {
    if (!std::filesystem::exists(c.path)) {
      std::printf("skipped: %s is absent (the corpus)\n", c.path.c_str());
      continue;
    }
    ASSERT_TRUE(OpenFile(c.path));
    grid_.SetSheet(book_, sheet::book_sheet_at(book_, c.sheet));
    grid_.SetZoom(InternalZoom(c.percent));
    const GridLayout layout = grid_.Layout();
    const std::string what = c.path + " sheet " + std::to_string(c.sheet) + " at " + std::to_string(c.percent) + " %";
    EXPECT_EQ(layout.header_column.right - layout.header_column.left, c.width) << what;
    EXPECT_EQ(layout.header_row.bottom - layout.header_row.top, c.height) << what;
    LONG left = 480, top = 640;
    for (int i = 0; i < layout.pane_count; ++i) {
      left = std::min(left, layout.panes[i].cells.left);
      top = std::min(top, layout.panes[i].cells.top);
    }
    EXPECT_EQ(left, c.width) << what;
    EXPECT_EQ(top, 28 + c.height) << what;
  }
}

}  // namespace

namespace {

// data/array-member.xlsx (make_array_member_xlsx.py): B2, a member of the array formula B1:B2,
// is stored as the shared string "Bob". Opened as the program opens it (the book's pool becomes
// the host's only after the open), the member keeps that text as its formula's result and
// nothing frees the pool's characters.
TEST_F(GridOnCorpus, AnArrayMemberStoredAsASharedStringKeepsItsTextThroughTheOpen) {
  ASSERT_TRUE(OpenFile(kData + "array-member.xlsx"));
  Drawn drawn = Paint();
  EXPECT_EQ(drawn.texts[std::make_pair(1u, 0u)], "Bob");
  EXPECT_EQ(drawn.texts[std::make_pair(1u, 1u)], "Bob");
  EXPECT_EQ(drawn.texts[std::make_pair(0u, 1u)], "Alice");
}

}  // namespace

namespace {

// A package of 6000 cells, 4000 of them shared strings, read at a small memory setting: blocks of
// cells go out to the swap file and come back; each cell keeps its
// text (a shared string's, read from the pool first and from the swap file after), and freeing
// the book frees what it holds and nothing of the pool.
TEST_F(GridOnCorpus, SharedStringCellsSwappedOutAndBackKeepTheirTexts) {
  const std::string made = dir_.File("many.xlsx");
  const std::string code =
      "import openpyxl,sys;b=openpyxl.Workbook();s=b.active;"
      "[s.append(['row %d' % r, 'text %d' % (r % 7), r]) for r in range(2000)];b.save(sys.argv[1])";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + code + "\" '" + made + "'").c_str()), 0);
  ASSERT_TRUE(OpenFile(made));
  const size_t peak = allocator_.peak;
  // The largest cap, in steps of a tenth of the open's peak, under which the book opens with
  // blocks written to the swap file.
  bool swapped = false;
  for (size_t tenths = 9; tenths >= 3 && !swapped; --tenths) {
    FreeBook();
    ASSERT_EQ(allocator_.used, 0u);
    allocator_.Reset();
    allocator_.cap = peak * tenths / 10;
    swapped = OpenFile(made, true) && swap_->writes() > 0;
  }
  ASSERT_TRUE(swapped);
  void* sheet = sheet::book_active_sheet(book_);
  auto text = [&](uint32_t col, uint32_t row) {
    sheet::cell_info info{};
    info.flags = sheet::kInfoHandle;
    std::string out;
    if (sheet::sheet_get_cell_info(sheet, col, row, &info, nullptr) != sheet::kOk || info.cell == nullptr) return out;
    const sheet::calc_value* v = sheet::operand_value(&info.cell->content);
    if (v != nullptr && v->kind == sheet::kValueText) out = sheet_test::U8(v->u.text);
    sheet::cell_handle_release(&info.cell);
    return out;
  };
  // Twice over, from both ends, so that blocks read once go out again and come back.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t i = 0; i < 2000; ++i) {
      const uint32_t row = pass == 0 ? i : 1999 - i;
      ASSERT_EQ(text(0, row), "row " + std::to_string(row)) << "pass " << pass;
      ASSERT_EQ(text(1, row), "text " + std::to_string(row % 7)) << "pass " << pass;
    }
  }
  EXPECT_GT(swap_->writes(), 0u);
  EXPECT_LE(allocator_.peak, allocator_.cap);
  FreeBook();
  EXPECT_EQ(allocator_.used, 0u);
}

}  // namespace
