#include "sheet/app/TallysetGrid.h"

#include <algorithm>
#include <cstdlib>

#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/typed_input.h"
#include "sheet/formula/values.h"

namespace tallyset {

namespace {

constexpr uint32_t kRows = 65536;
constexpr uint32_t kCols = 256;
// Header strips in screen pixels: the row-header column and the column-header row.
constexpr int kRowHeaderWidth = 40;
constexpr int kColumnHeaderHeight = 22;
constexpr COLORREF kGridline = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kHeaderFill = RGB(0xE0, 0xE0, 0xE0);
constexpr COLORREF kHeaderText = RGB(0x40, 0x40, 0x40);
constexpr COLORREF kFrozenLine = RGB(0x00, 0x00, 0x00);
constexpr COLORREF kNoteMarker = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF kSelectedHeaderFill = RGB(250, 190, 110);
constexpr COLORREF kBorder = RGB(0x00, 0x00, 0x00);

// A selected cell's background: its colour with each component XOR (73, 53, 21).
COLORREF Highlighted(COLORREF colour) { return colour ^ RGB(73, 53, 21); }

// Horizontal alignment of the XF's low three bits.
enum : uint8_t { kAlignGeneral = 0, kAlignLeft = 1, kAlignCentre = 2, kAlignRight = 3, kAlignFill = 4 };

void FillBox(HDC dc, const RECT& box, COLORREF colour) {
  if (box.right <= box.left || box.bottom <= box.top) return;
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
}

void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// A cell's formatted content, what the grid needs of it to paint it.
struct CellLook {
  bool exists = false;
  bool has_text = false;
  std::u16string text;
  uint32_t kind = sheet::kValueEmpty;
  uint8_t align = kAlignGeneral;
  bool fill = false;
  COLORREF fill_colour = RGB(255, 255, 255);
  COLORREF text_colour = RGB(0, 0, 0);
  uint16_t font_height = 200;  // twips
  uint16_t font_flags = 0;
  uint8_t underline = 0;
  uint8_t bottom_border = 0;  // the line style, 0 for none
  std::u16string font_name;
};

COLORREF Colour(const uint8_t c[4]) { return RGB(c[1], c[2], c[3]); }

CellLook Look(void* book, void* sheet, uint32_t col, uint32_t row, const sheet::calc_locale* locale) {
  CellLook look;
  sheet::cell_info info{};
  info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat | sheet::kInfoFont | sheet::kInfoFormat | sheet::kInfoFill;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return look;
  look.exists = (info.flags & sheet::kInfoCellExists) != 0 || info.cell != nullptr;
  look.align = info.align & 7;
  look.bottom_border = info.bottom_border;
  if (info.fill_pattern != 0) {
    look.fill = true;
    look.fill_colour = Colour(info.fill_pattern == 1 ? info.pattern_color : info.back_color);
  }
  look.text_colour = Colour(info.font_color);
  if (const auto* font = static_cast<const sheet::font_render*>(info.font)) {
    if (font->height != 0) look.font_height = font->height;
    look.font_flags = font->flags;
    look.underline = font->underline;
    if (font->name != nullptr) look.font_name = font->name;
  }
  if (info.cell != nullptr) {
    const sheet::calc_value* value = sheet::operand_value(&info.cell->content);
    look.kind = value != nullptr ? value->kind : sheet::kValueEmpty;
    if (look.kind != sheet::kValueEmpty) {
      sheet::value_display_req req{};
      req.operand = &info.cell->content;
      req.format = info.numfmt_text;
      req.flags = book != nullptr && sheet::book_date1904(book) ? uint32_t(sheet::kDisplay1904) : 0u;
      req.locale = locale;
      if (sheet::value_display_text(&req) == sheet::kOk && req.text != nullptr) {
        look.text = req.text;
        look.has_text = !look.text.empty();
        if (req.result_flags & sheet::kDisplayColoured) look.text_colour = Colour(req.colour);
      }
      std::free(req.text);
    }
    sheet::cell_handle_release(&info.cell);
  }
  return look;
}

// Fonts made for cell texts, one kept while consecutive cells share it.
class FontCache {
 public:
  explicit FontCache(HDC dc) : dc_(dc) {}
  ~FontCache() {
    if (font_ != nullptr) {
      SelectObject(dc_, old_);
      DeleteObject(font_);
    }
  }
  void Use(int height, uint16_t flags, const std::u16string& name, uint8_t underline = 0) {
    if (font_ != nullptr && height == height_ && flags == flags_ && name == name_ && underline == underline_) return;
    LOGFONTW log{};
    log.lfHeight = -std::max(height, 1);
    log.lfWeight = (flags & 1) ? 700 : 400;
    log.lfItalic = (flags & 2) ? 1 : 0;
    log.lfUnderline = underline != 0 ? 1 : 0;
    size_t n = std::min<size_t>(name.size(), LF_FACESIZE - 1);
    std::copy(name.begin(), name.begin() + long(n), log.lfFaceName);
    HFONT made = CreateFontIndirectW(&log);
    if (made == nullptr) return;
    HGDIOBJ previous = SelectObject(dc_, made);
    if (font_ != nullptr) DeleteObject(font_);
    else old_ = previous;
    font_ = made;
    height_ = height;
    flags_ = flags;
    name_ = name;
    underline_ = underline;
  }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
  int height_ = 0;
  uint16_t flags_ = 0;
  std::u16string name_;
  uint8_t underline_ = 0;
};

// Draws a text in a box by the cell's alignment, clipped to clip.
void DrawCellText(HDC dc, FontCache* fonts, const CellLook& look, const RECT& box, const RECT& clip, uint32_t zoom) {
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  // Font sizes are points x 20; the grid's 165 pixels an inch make a point 165/72 pixels.
  int height = static_cast<int>(TwipsToPixels(look.font_height, zoom));
  fonts->Use(height, look.font_flags, look.font_name, look.underline);
  SIZE extent{};
  GetTextExtentPoint32W(dc, look.text.c_str(), int(look.text.size()), &extent);
  uint8_t align = look.align;
  if (align == kAlignGeneral) {
    align = look.kind == sheet::kValueInt || look.kind == sheet::kValueNumber ? kAlignRight
            : look.kind == sheet::kValueBool || look.kind == sheet::kValueError ? kAlignCentre
                                                                               : kAlignLeft;
  }
  int x = box.left + 2;
  if (align == kAlignRight) x = box.right - 2 - extent.cx;
  if (align == kAlignCentre) x = box.left + (box.right - box.left - extent.cx) / 2;
  int y = box.bottom - 1 - extent.cy;  // bottom-aligned, as sheets are by default
  if (y < box.top) y = box.top;
  SetTextColor(dc, look.text_colour);
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, look.text.c_str(), UINT(look.text.size()), nullptr);
}

bool Covers(const sheet::merged_range& m, uint32_t col, uint32_t row) {
  return row >= m.first_row && row <= m.last_row && col >= m.first_col && col <= m.last_col;
}

// The sheet's selection, corners ordered, and its active cell (the first corner as stored).
struct Selection {
  uint32_t first_col = 0, first_row = 0, last_col = 0, last_row = 0;
  uint32_t active_col = 0, active_row = 0;
  bool Contains(uint32_t col, uint32_t row) const {
    return col >= first_col && col <= last_col && row >= first_row && row <= last_row;
  }
  // Highlighted: inside a selection of more than one cell, but not the active cell.
  bool Highlights(uint32_t col, uint32_t row) const {
    bool single = first_col == last_col && first_row == last_row;
    return !single && Contains(col, row) && !(col == active_col && row == active_row);
  }
};

// A cell's bottom border (the format's line style): one pixel over the gridline, two for the
// medium and thick styles.
void PaintBottomBorder(HDC dc, uint8_t style, const RECT& box, const RECT& area) {
  if (style == 0 || box.bottom - 1 >= area.bottom) return;
  int left = std::max(box.left, area.left) - 1, right = std::min(box.right, area.right);
  Line(dc, left, box.bottom - 1, right, box.bottom - 1, kBorder);
  bool heavy = style == 2 || style == 5 || style == 8 || style == 10 || style == 12;
  if (heavy && box.bottom - 2 > box.top) Line(dc, left, box.bottom - 2, right, box.bottom - 2, kBorder);
}

Selection SelectionOf(void* sheet) {
  Selection s;
  sheet::sheet_get_selection(sheet, &s.first_col, &s.first_row, &s.last_col, &s.last_row);
  s.active_col = s.first_col;
  s.active_row = s.first_row;
  if (s.first_col > s.last_col) std::swap(s.first_col, s.last_col);
  if (s.first_row > s.last_row) std::swap(s.first_row, s.last_row);
  return s;
}

}  // namespace

std::u16string ColumnLabel(uint32_t col) {
  std::u16string label;
  if (col >= 26) label += char16_t(u'A' + col / 26 - 1);
  label += char16_t(u'A' + col % 26);
  return label;
}

int32_t GridView::Pixels(uint64_t twips) const { return static_cast<int32_t>(TwipsToPixels(twips, zoom_)); }

void GridView::SetSheet(void* book, void* sheet) {
  book_ = book;
  sheet_ = sheet;
  frozen_rows_ = frozen_cols_ = top_row_ = left_col_ = 0;
  if (sheet == nullptr) return;
  uint8_t window[20] = {};
  uint16_t pane[5] = {};
  sheet::sheet_get_window_settings(sheet, window);
  sheet::sheet_get_pane(sheet, pane);
  // WINDOW2: options, top row, left column.
  uint32_t window_top = uint32_t(window[2] | window[3] << 8);
  uint32_t window_left = uint32_t(window[4] | window[5] << 8);
  if (sheet::sheet_panes_frozen(sheet)) {
    frozen_cols_ = pane[0];
    frozen_rows_ = pane[1];
    top_row_ = std::max<uint32_t>(pane[2], frozen_rows_);
    left_col_ = std::max<uint32_t>(pane[3], frozen_cols_);
  } else {
    top_row_ = window_top;
    left_col_ = window_left;
  }
  top_row_ = std::min(top_row_, kRows - 1);
  left_col_ = std::min(left_col_, kCols - 1);
}

void GridView::ScrollTo(uint32_t row, uint32_t col) {
  top_row_ = std::min(std::max(row, frozen_rows_), kRows - 1);
  left_col_ = std::min(std::max(col, frozen_cols_), kCols - 1);
}

GridLayout GridView::Layout() const {
  GridLayout layout;
  RECT cells{rect_.left + kRowHeaderWidth, rect_.top + kColumnHeaderHeight, rect_.right, rect_.bottom};
  layout.header_row = RECT{cells.left, rect_.top, rect_.right, cells.top};
  layout.header_column = RECT{rect_.left, cells.top, cells.left, rect_.bottom};
  if (sheet_ == nullptr || cells.right <= cells.left || cells.bottom <= cells.top) return layout;
  uint64_t frozen_x0 = 0, frozen_x1 = 0, frozen_y0 = 0, frozen_y1 = 0;
  uint32_t frozen_first_col = 0, frozen_first_row = 0;
  // The frozen part shows the columns before the split from the first one shown at the split.
  if (frozen_cols_ != 0) sheet::sheet_col_width(sheet_, frozen_first_col, &frozen_x0);
  if (frozen_cols_ != 0) sheet::sheet_col_width(sheet_, frozen_cols_, &frozen_x1);
  if (frozen_rows_ != 0) sheet::sheet_row_height(sheet_, frozen_first_row, &frozen_y0);
  if (frozen_rows_ != 0) sheet::sheet_row_height(sheet_, frozen_rows_, &frozen_y1);
  int split_x = cells.left + Pixels(frozen_x1 - frozen_x0);
  int split_y = cells.top + Pixels(frozen_y1 - frozen_y0);
  split_x = std::min<int>(split_x, cells.right);
  split_y = std::min<int>(split_y, cells.bottom);
  uint64_t scroll_x = 0, scroll_y = 0;
  sheet::sheet_col_width(sheet_, left_col_, &scroll_x);
  sheet::sheet_row_height(sheet_, top_row_, &scroll_y);
  struct Part {
    int left, top, right, bottom;
    uint32_t col, row;
    uint64_t x, y;
  };
  Part parts[4];
  int count = 0;
  // Pane numbers: 0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left (or the only pane).
  parts[count++] = {split_x, split_y, int(cells.right), int(cells.bottom), left_col_, top_row_, scroll_x, scroll_y};
  if (frozen_rows_ != 0) parts[count++] = {split_x, int(cells.top), int(cells.right), split_y, left_col_, frozen_first_row, scroll_x, frozen_y0};
  if (frozen_cols_ != 0) parts[count++] = {int(cells.left), split_y, split_x, int(cells.bottom), frozen_first_col, top_row_, frozen_x0, scroll_y};
  if (frozen_cols_ != 0 && frozen_rows_ != 0)
    parts[count++] = {int(cells.left), int(cells.top), split_x, split_y, frozen_first_col, frozen_first_row, frozen_x0, frozen_y0};
  for (int i = 0; i < count; ++i) {
    GridPane& pane = layout.panes[i];
    const Part& p = parts[i];
    pane.cells = RECT{p.left, p.top, p.right, p.bottom};
    pane.first_col = p.col;
    pane.first_row = p.row;
    pane.origin_x = p.x;
    pane.origin_y = p.y;
    // The last column whose left edge lies inside the rectangle.
    uint32_t col = p.col;
    while (col + 1 < kCols) {
      uint64_t left = 0;
      sheet::sheet_col_width(sheet_, col + 1, &left);
      if (p.left + Pixels(left - p.x) >= p.right) break;
      ++col;
    }
    pane.last_col = col;
    uint32_t row = p.row;
    uint64_t top = p.y;
    for (;;) {
      uint32_t height = sheet::sheet_row_height(sheet_, row, nullptr);
      if (row + 1 >= kRows || p.top + Pixels(top + height - p.y) >= p.bottom) break;
      top += height;
      ++row;
    }
    pane.last_row = row;
  }
  layout.pane_count = count;
  return layout;
}

void GridView::Paint(HDC dc, DrawnTextSink sink, void* context) const {
  FillBox(dc, rect_, RGB(255, 255, 255));
  GridLayout layout = Layout();
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < layout.pane_count; ++i) PaintPane(dc, layout.panes[i], sink, context);
  // Headers of the panes along the strips.
  FillBox(dc, layout.header_row, kHeaderFill);
  FillBox(dc, layout.header_column, kHeaderFill);
  FillBox(dc, RECT{rect_.left, rect_.top, layout.header_column.right, layout.header_row.bottom}, kHeaderFill);
  FontCache fonts(dc);
  fonts.Use(std::max(1, kColumnHeaderHeight - 8), 0, u"Tahoma");
  Selection selection = sheet_ != nullptr ? SelectionOf(sheet_) : Selection{};
  SetTextColor(dc, kHeaderText);
  for (int i = 0; i < layout.pane_count; ++i) {
    const GridPane& pane = layout.panes[i];
    if (sheet_ == nullptr) break;
    for (uint32_t col = pane.first_col; col <= pane.last_col; ++col) {
      uint64_t left = 0;
      uint32_t width = sheet::sheet_col_width(sheet_, col, &left);
      if (width == 0) continue;
      RECT box{pane.cells.left + Pixels(left - pane.origin_x), layout.header_row.top,
               pane.cells.left + Pixels(left + width - pane.origin_x), layout.header_row.bottom};
      RECT clip = Intersect(box, RECT{pane.cells.left, box.top, pane.cells.right, box.bottom});
      if (col >= selection.first_col && col <= selection.last_col) FillBox(dc, clip, kSelectedHeaderFill);
      std::u16string label = ColumnLabel(col);
      SIZE extent{};
      GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &extent);
      ExtTextOutW(dc, box.left + (box.right - box.left - extent.cx) / 2, box.top + 2, ETO_CLIPPED, &clip,
                  label.c_str(), UINT(label.size()), nullptr);
      Line(dc, clip.right - 1, box.top, clip.right - 1, box.bottom, kGridline);
    }
    uint64_t top = 0;
    sheet::sheet_row_height(sheet_, pane.first_row, &top);
    for (uint32_t row = pane.first_row; row <= pane.last_row; ++row) {
      uint32_t height = sheet::sheet_row_height(sheet_, row, nullptr);
      if (height == 0) continue;
      RECT box{layout.header_column.left, pane.cells.top + Pixels(top - pane.origin_y), layout.header_column.right,
               pane.cells.top + Pixels(top + height - pane.origin_y)};
      top += height;
      RECT clip = Intersect(box, RECT{box.left, pane.cells.top, box.right, pane.cells.bottom});
      if (row >= selection.first_row && row <= selection.last_row) FillBox(dc, clip, kSelectedHeaderFill);
      std::u16string label;
      for (uint32_t n = row + 1; n != 0; n /= 10) label.insert(label.begin(), char16_t(u'0' + n % 10));
      SIZE extent{};
      GetTextExtentPoint32W(dc, label.c_str(), int(label.size()), &extent);
      ExtTextOutW(dc, box.right - 3 - extent.cx, box.top + (box.bottom - box.top - extent.cy) / 2, ETO_CLIPPED, &clip,
                  label.c_str(), UINT(label.size()), nullptr);
      Line(dc, box.left, clip.bottom - 1, box.right, clip.bottom - 1, kGridline);
    }
  }
  // Frozen-pane lines.
  for (int i = 1; i < layout.pane_count; ++i) {
    const RECT& r = layout.panes[i].cells;
    if (r.bottom < layout.panes[0].cells.top + 1 && r.bottom > rect_.top)
      Line(dc, rect_.left, layout.panes[0].cells.top - 1, rect_.right, layout.panes[0].cells.top - 1, kFrozenLine);
    if (r.right < layout.panes[0].cells.left + 1 && r.right > rect_.left)
      Line(dc, layout.panes[0].cells.left - 1, rect_.top, layout.panes[0].cells.left - 1, rect_.bottom, kFrozenLine);
  }
}

void GridView::PaintPane(HDC dc, const GridPane& pane, DrawnTextSink sink, void* context) const {
  const RECT& area = pane.cells;
  if (area.right <= area.left || area.bottom <= area.top) return;
  FontCache fonts(dc);
  sheet::step_array merges{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  if (sheet::sheet_get_merged_ranges(sheet_, &merges) != sheet::kOk) merges = sheet::step_array{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  const auto* merged = static_cast<const sheet::merged_range*>(merges.data);
  auto merge_at = [&](uint32_t col, uint32_t row) -> const sheet::merged_range* {
    for (uint32_t i = 0; i < merges.count; ++i)
      if (Covers(merged[i], col, row)) return &merged[i];
    return nullptr;
  };
  // Column edges of the pane in window pixels, from twip sums.
  uint32_t cols = pane.last_col - pane.first_col + 1;
  int col_left[kCols + 1];
  for (uint32_t i = 0; i <= cols && pane.first_col + i <= kCols; ++i) {
    uint64_t left = 0;
    if (pane.first_col + i < kCols) sheet::sheet_col_width(sheet_, pane.first_col + i, &left);
    else sheet::sheet_col_width(sheet_, kCols - 1, &left), left += sheet::sheet_col_width(sheet_, kCols - 1, nullptr);
    col_left[i] = area.left + Pixels(left - pane.origin_x);
  }
  Selection selection = SelectionOf(sheet_);
  // The selection frame's rectangle, one side at a time as its rows come by; an edge outside the
  // pane is not drawn.
  const sheet::merged_range* active_merge = merge_at(selection.active_col, selection.active_row);
  uint32_t frame_first_row = selection.first_row, frame_last_row = selection.last_row;
  uint32_t frame_first_col = selection.first_col, frame_last_col = selection.last_col;
  if (active_merge != nullptr && selection.first_col == selection.last_col && selection.first_row == selection.last_row) {
    frame_first_row = active_merge->first_row;
    frame_last_row = active_merge->last_row;
    frame_first_col = active_merge->first_col;
    frame_last_col = active_merge->last_col;
  }
  int frame_top = area.top, frame_bottom = area.bottom;
  bool frame_has_top = false, frame_has_bottom = false;
  uint64_t top = pane.origin_y;
  for (uint32_t row = pane.first_row; row <= pane.last_row; ++row) {
    uint32_t height = sheet::sheet_row_height(sheet_, row, nullptr);
    int y0 = area.top + Pixels(top - pane.origin_y);
    top += height;
    int y1 = area.top + Pixels(top - pane.origin_y);
    if (row == frame_first_row) frame_top = y0, frame_has_top = true;
    if (row == frame_last_row) frame_bottom = y1, frame_has_bottom = true;
    if (height == 0 || y1 <= y0) continue;  // a hidden row
    // Backgrounds and gridlines first, texts after, so that an overflowing text is not covered.
    for (uint32_t i = 0; i < cols; ++i) {
      uint32_t col = pane.first_col + i;
      if (col_left[i + 1] <= col_left[i] || merge_at(col, row) != nullptr) continue;
      RECT box{col_left[i], y0, col_left[i + 1], y1};
      CellLook look = Look(book_, sheet_, col, row, locale_);
      if (selection.Highlights(col, row)) FillBox(dc, Intersect(box, area), Highlighted(look.fill_colour));
      else if (look.fill) FillBox(dc, Intersect(box, area), look.fill_colour);
      if (box.right - 1 < area.right) Line(dc, box.right - 1, std::max(y0, int(area.top)), box.right - 1, std::min(y1, int(area.bottom)), kGridline);
      if (y1 - 1 < area.bottom) Line(dc, std::max(box.left, area.left), y1 - 1, std::min(box.right, area.right), y1 - 1, kGridline);
      PaintBottomBorder(dc, look.bottom_border, box, area);
    }
    for (uint32_t i = 0; i < cols; ++i) {
      uint32_t col = pane.first_col + i;
      if (col_left[i + 1] <= col_left[i] || merge_at(col, row) != nullptr) continue;
      CellLook look = Look(book_, sheet_, col, row, locale_);
      if (!look.has_text) continue;
      RECT box{col_left[i], y0, col_left[i + 1], y1};
      RECT clip = box;
      bool is_text = look.kind == sheet::kValueText;
      uint8_t align = look.align != kAlignGeneral ? look.align : is_text ? uint8_t(kAlignLeft) : uint8_t(kAlignRight);
      // A text overflows into empty neighbours on the side it runs to.
      if (is_text && (align == kAlignLeft || align == kAlignCentre)) {
        for (uint32_t j = i + 1; j < cols; ++j) {
          uint32_t next = pane.first_col + j;
          if (merge_at(next, row) != nullptr || Look(book_, sheet_, next, row, locale_).has_text) break;
          clip.right = col_left[j + 1];
        }
      }
      if (is_text && (align == kAlignRight || align == kAlignCentre)) {
        for (uint32_t j = i; j-- > 0;) {
          uint32_t prev = pane.first_col + j;
          if (merge_at(prev, row) != nullptr || Look(book_, sheet_, prev, row, locale_).has_text) break;
          clip.left = col_left[j];
        }
      }
      DrawCellText(dc, &fonts, look, box, Intersect(clip, area), zoom_);
      if (sink != nullptr) sink(context, DrawnText{col, row, look.text.c_str(), int32_t(look.text.size())});
    }
    // Note markers: a small red triangle in the top-right corner.
    for (uint32_t i = 0; i < cols; ++i) {
      uint8_t has = 0;
      if (col_left[i + 1] <= col_left[i]) continue;
      if (sheet::sheet_has_note(sheet_, pane.first_col + i, row, &has) != sheet::kOk || has == 0) continue;
      int x = col_left[i + 1] - 1;
      if (x >= area.right || y0 < area.top) continue;
      POINT corner[3] = {{x - 5, y0}, {x, y0}, {x, y0 + 5}};
      HBRUSH brush = CreateSolidBrush(kNoteMarker);
      HGDIOBJ old_brush = SelectObject(dc, brush);
      HPEN pen = CreatePen(PS_SOLID, 1, kNoteMarker);
      HGDIOBJ old_pen = SelectObject(dc, pen);
      Polygon(dc, corner, 3);
      SelectObject(dc, old_pen);
      SelectObject(dc, old_brush);
      DeleteObject(pen);
      DeleteObject(brush);
    }
  }
  // Merged ranges: each one that reaches into the pane is painted over its visible part, even
  // when its first row or column is scrolled out of the pane; its text is placed on the whole
  // range and clipped to what shows.
  for (uint32_t m = 0; m < merges.count; ++m) {
    const sheet::merged_range& range = merged[m];
    if (range.last_row < pane.first_row || range.first_row > pane.last_row || range.last_col < pane.first_col ||
        range.first_col > pane.last_col)
      continue;
    uint64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    sheet::sheet_col_width(sheet_, range.first_col, &x0);
    x1 = range.last_col + 1 < kCols ? (sheet::sheet_col_width(sheet_, range.last_col + 1, &x1), x1)
                                    : (sheet::sheet_col_width(sheet_, range.last_col, &x1) + x1);
    sheet::sheet_row_height(sheet_, range.first_row, &y0);
    y1 = range.last_row + 1 < kRows ? (sheet::sheet_row_height(sheet_, range.last_row + 1, &y1), y1)
                                    : (sheet::sheet_row_height(sheet_, range.last_row, &y1) + y1);
    auto at_x = [&](uint64_t x) { return x >= pane.origin_x ? area.left + Pixels(x - pane.origin_x) : area.left - Pixels(pane.origin_x - x); };
    auto at_y = [&](uint64_t y) { return y >= pane.origin_y ? area.top + Pixels(y - pane.origin_y) : area.top - Pixels(pane.origin_y - y); };
    RECT box{at_x(x0), at_y(y0), at_x(x1), at_y(y1)};
    RECT shown = Intersect(box, area);
    if (shown.right <= shown.left || shown.bottom <= shown.top) continue;
    CellLook look = Look(book_, sheet_, range.first_col, range.first_row, locale_);
    FillBox(dc, shown, look.fill ? look.fill_colour : RGB(255, 255, 255));
    if (box.right - 1 < area.right) Line(dc, box.right - 1, shown.top, box.right - 1, shown.bottom, kGridline);
    if (box.bottom - 1 < area.bottom) Line(dc, shown.left, box.bottom - 1, shown.right, box.bottom - 1, kGridline);
    if (look.has_text) {
      DrawCellText(dc, &fonts, look, box, shown, zoom_);
      if (sink != nullptr)
        sink(context, DrawnText{range.first_col, range.first_row, look.text.c_str(), int32_t(look.text.size())});
    }
  }
  sheet::step_array_free(&merges);
  // The selection frame: 2 pixels inside the selection's outer edges, in the inverse of the
  // active cell's colour (black on white), over whatever the cells painted.
  bool rows_meet = frame_last_row >= pane.first_row && frame_first_row <= pane.last_row;
  bool cols_meet = frame_last_col >= pane.first_col && frame_first_col <= pane.last_col;
  if (rows_meet && cols_meet) {
    bool has_left = frame_first_col >= pane.first_col, has_right = frame_last_col <= pane.last_col;
    int left = has_left ? col_left[frame_first_col - pane.first_col] : area.left;
    int right = has_right ? col_left[frame_last_col - pane.first_col + 1] : area.right;
    CellLook active = Look(book_, sheet_, selection.active_col, selection.active_row, locale_);
    COLORREF ink = RGB(255, 255, 255) - active.fill_colour;
    if (frame_has_top) FillBox(dc, Intersect(RECT{left, frame_top, right - 1, frame_top + 2}, area), ink);
    if (frame_has_bottom) FillBox(dc, Intersect(RECT{left, frame_bottom - 3, right - 1, frame_bottom - 1}, area), ink);
    if (has_left) FillBox(dc, Intersect(RECT{left, frame_top, left + 2, frame_bottom - 1}, area), ink);
    if (has_right) FillBox(dc, Intersect(RECT{right - 3, frame_top, right - 1, frame_bottom - 1}, area), ink);
  }
}

}  // namespace tallyset
