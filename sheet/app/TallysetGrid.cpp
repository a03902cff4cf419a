#include "sheet/app/TallysetGrid.h"

#include <algorithm>
#include <cstdlib>

#include <string_view>
#include <vector>

#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/containers.h"
#include "sheet/engine/font_metrics.h"
#include "sheet/engine/raster.h"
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
constexpr COLORREF kFrozenLine = RGB(0x00, 0x00, 0x00);
constexpr COLORREF kNoteMarker = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF kSelectedHeaderFill = RGB(250, 190, 110);
constexpr COLORREF kBorder = RGB(0x00, 0x00, 0x00);

// A selected cell's background: its colour with each component XOR (73, 53, 21).
COLORREF Highlighted(COLORREF colour) { return colour ^ RGB(73, 53, 21); }

// Horizontal alignment of the XF's low three bits.
enum : uint8_t { kAlignGeneral = 0, kAlignLeft = 1, kAlignCentre = 2, kAlignRight = 3, kAlignFill = 4 };

// raster_color of a COLORREF.
uint32_t RasterColour(COLORREF c) { return sheet::raster_color(GetRValue(c), GetGValue(c), GetBValue(c)); }

}  // namespace

// The window's pixels as 5-6-5 words, top row first, and the glyph cache that draws the cell
// texts into them. Glyphs are rendered once, black on white, in a scratch bitmap of the host's
// and kept as coverage maps.
struct GridRaster {
  std::vector<uint16_t> pixels;
  sheet::raster_bitmap bitmap{};
  sheet::render_cache* glyphs = nullptr;
  HDC scratch_dc = nullptr;
  HBITMAP scratch = nullptr;
  HGDIOBJ scratch_old = nullptr;
  void* scratch_bits = nullptr;
  int scratch_width = 0, scratch_height = 0;

  ~GridRaster() {
    sheet::render_cache_free(glyphs);
    if (scratch_dc != nullptr) {
      SelectObject(scratch_dc, scratch_old);
      DeleteDC(scratch_dc);
    }
    if (scratch != nullptr) DeleteObject(scratch);
  }

  // The bitmap as a top-down, 5-6-5 DIB, for the copy to the window and the glyphs' scratch.
  struct Info {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  };
  static Info InfoOf(int width, int height) {
    Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    return info;
  }

  void Size(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Rows of an even number of pixels keep the stride at the DIB's 4-byte padding.
    uint32_t stride = uint32_t((width + 1) / 2 * 4);
    pixels.resize(size_t(stride / 2) * size_t(height));
    bitmap = sheet::raster_bitmap{sheet::kRasterRgb565, pixels.data(), uint32_t(width), uint32_t(height), stride};
  }

  void Fill(const RECT& box, COLORREF colour) {
    RECT r{std::max<LONG>(box.left, 0), std::max<LONG>(box.top, 0), box.right, box.bottom};
    if (r.right <= r.left || r.bottom <= r.top) return;
    sheet::raster_fill_rect(&bitmap, uint32_t(r.left), uint32_t(r.top), uint32_t(r.right - r.left),
                            uint32_t(r.bottom - r.top), RasterColour(colour));
  }
  // A 1-pixel horizontal or vertical line from (x0, y0) up to, not including, (x1, y1).
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    if (y0 == y1) Fill(RECT{std::min(x0, x1), y0, std::max(x0, x1), y0 + 1}, colour);
    else Fill(RECT{x0, std::min(y0, y1), x0 + 1, std::max(y0, y1)}, colour);
  }

  // The glyph of a character of a face at a pixel size, or null when it cannot be made.
  const sheet::glyph_entry* Glyph(uint32_t face, uint32_t size, char16_t c) {
    if (glyphs == nullptr && sheet::render_cache_create(&glyphs, &GridRaster::Render, this, nullptr) != sheet::kOk)
      return nullptr;
    sheet::glyph_entry* glyph = nullptr;
    if (size == 0 || size > 0xFFF || sheet::render_cache_lookup(glyphs, face, size, c, &glyph) != sheet::kOk) return nullptr;
    return glyph;
  }

  // The cache's renderer: the character black on white, its baseline on the middle row of a
  // bitmap twice the size high and four times the size wide.
  static sheet::code_t Render(void* context, sheet::raster_bitmap* request, uint32_t face, uint32_t size,
                              sheet::wchar character, int32_t* advance) {
    auto* self = static_cast<GridRaster*>(context);
    int width = int(size) * 4 + 8, height = int(size) * 2 + 2;
    if (!self->Scratch(width, height)) return sheet::kErrMemory;
    width = self->scratch_width;
    const char16_t* name = nullptr;
    uint32_t family = 0;
    uint8_t bold = 0, italic = 0;
    sheet::glyph_face_font(face, &name, &family, &bold, &italic);
    LOGFONTW log{};
    log.lfHeight = -LONG(size);
    log.lfWeight = bold ? 700 : 400;
    log.lfItalic = italic;
    for (int i = 0; i < LF_FACESIZE - 1 && name[i] != 0; ++i) log.lfFaceName[i] = name[i];
    HFONT font = CreateFontIndirectW(&log);
    if (font == nullptr) return sheet::kErrMemory;
    HDC dc = self->scratch_dc;
    HGDIOBJ old = SelectObject(dc, font);
    RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    WCHAR unit = WCHAR(character);
    SIZE extent{};
    GetTextExtentPoint32W(dc, &unit, 1, &extent);
    ExtTextOutW(dc, 0, height / 2, 0, nullptr, &unit, 1, nullptr);
    SelectObject(dc, old);
    DeleteObject(font);
    *advance = extent.cx;
    *request = sheet::raster_bitmap{sheet::kRasterRgb565, self->scratch_bits, uint32_t(width), uint32_t(height),
                                    uint32_t((width * 2 + 3) / 4 * 4)};
    return sheet::kOk;
  }

  bool Scratch(int width, int height) {
    if (scratch != nullptr && width <= scratch_width && height == scratch_height) return true;
    if (scratch_dc == nullptr) scratch_dc = CreateCompatibleDC(nullptr);
    if (scratch_dc == nullptr) return false;
    Info info = InfoOf(width, height);
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(scratch_dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (made == nullptr || bits == nullptr) return false;
    HGDIOBJ previous = SelectObject(scratch_dc, made);
    if (scratch != nullptr) DeleteObject(scratch);
    else scratch_old = previous;
    scratch = made;
    scratch_bits = bits;
    scratch_width = width;
    scratch_height = height;
    return true;
  }
};

namespace {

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
  uint8_t borders[4] = {};    // line styles of the top, left, bottom and right sides, 0 for none
  uint32_t face = 4;          // the built-in metric face of the cell's font
  bool text_format = false;   // the number format "@": General aligns left
};

COLORREF Colour(const uint8_t c[4]) { return RGB(c[1], c[2], c[3]); }

CellLook Look(void* book, void* sheet, uint32_t col, uint32_t row, const sheet::calc_locale* locale) {
  CellLook look;
  sheet::cell_info info{};
  info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat | sheet::kInfoFont | sheet::kInfoFormat | sheet::kInfoFill;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return look;
  look.exists = (info.flags & sheet::kInfoCellExists) != 0 || info.cell != nullptr;
  look.align = info.align & 7;
  look.borders[0] = info.top_border;
  look.borders[1] = info.left_border;
  look.borders[2] = info.bottom_border;
  look.borders[3] = info.right_border;
  if (info.fill_pattern != 0) {
    look.fill = true;
    look.fill_colour = Colour(info.fill_pattern == 1 ? info.pattern_color : info.back_color);
  }
  look.text_colour = Colour(info.font_color);
  if (const auto* font = static_cast<const sheet::font_render*>(info.font)) {
    if (font->height != 0) look.font_height = font->height;
    look.font_flags = font->flags;
    look.underline = font->underline;
  }
  sheet::fontmet_match_face(static_cast<const sheet::font_render*>(info.font), &look.face, 4);
  look.text_format = info.numfmt_text != nullptr && info.numfmt_text[0] == u'@' && info.numfmt_text[1] == 0;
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

// Pixel measures of a cell font of S twips at the grid's resolution and internal zoom Z.
struct FontPixels {
  uint32_t face = 4;
  int32_t metrics[3] = {2048, 1854, -434};  // units per em, ascent, descent
  int64_t size = 0;                         // FH
  int64_t descent = 0;                      // D
  uint32_t twips = 200;
  uint32_t zoom = 65;

  FontPixels(uint32_t face_number, uint32_t font_twips, uint32_t internal_zoom)
      : face(face_number), twips(font_twips), zoom(internal_zoom) {
    sheet::fontmet_get(face, metrics);
    if (metrics[0] <= 0) metrics[0] = 2048;
    int64_t s = twips, r = kGridResolution, z = zoom;
    size = (((s * r * z) / 100) / 72) / 20;
    descent = ((((s + 19) * r * -int64_t(metrics[2])) / metrics[0] * z) / 100 / 72) / 20;
  }
  // Pixels of W face units.
  int64_t Width(uint64_t units) const {
    int64_t w = int64_t(units);
    return ((((w / 72) * twips) / 20) * int64_t(kGridResolution) / metrics[0] * zoom) / 100;
  }
};

bool Tight(char16_t c) { return c == u'.' || c == u',' || c == u'(' || c == u')' || (c >= u'0' && c <= u'9'); }

// A cell's text from the pen at x on the baseline: each character from the glyph cache at the
// pixel advance of its glyph, pulled toward its exact place by the metrics where a space (one
// pixel further) or, in the sans faces, a digit or punctuation (one pixel closer) meets it.
// Drawing stops before a character that would start at or beyond stop. Returns the final pen.
// In a note any character wider than 2 pixels is pulled one pixel closer too (note).
int64_t DrawGlyphs(GridRaster* raster, const FontPixels& font, std::u16string_view text, int64_t x, int64_t baseline,
                   const RECT& clip, COLORREF colour, int64_t stop, bool note = false) {
  sheet::raster_rect box{clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
  uint32_t ink = RasterColour(colour);
  int64_t pen = x;
  uint64_t before = 0;  // face units of the characters before this one
  char16_t previous = 0;
  for (char16_t c : text) {
    if (c == u'\n') c = u' ';
    if (c == 0x2015) c = 0x2014;
    int64_t exact = x + font.Width(before);
    if (previous != 0 && (c == u' ' || previous == u' ')) pen = std::max(pen + 1, exact);
    else if (previous != 0 && font.face >= 4 && (Tight(c) || Tight(previous))) pen = std::max(pen - 1, exact);
    else if (previous != 0 && note && font.Width(sheet::fontmet_text_width(font.face, &c, 1)) > 2)
      pen = std::max(pen - 1, exact);
    if (pen >= stop) break;
    const sheet::glyph_entry* glyph = raster->Glyph(font.face, uint32_t(font.size), c);
    if (glyph == nullptr) break;
    int32_t advance = 0;
    sheet::raster_draw_glyph(&raster->bitmap, int32_t(pen), int32_t(baseline), &box, glyph, ink, &advance);
    pen += advance;
    before += sheet::fontmet_text_width(font.face, &c, 1);
    previous = c;
  }
  return pen;
}

// Draws a cell's text by its alignment: text is the cell widened by overflow, cell its own
// edges, clip what shows.
void DrawCellText(GridRaster* raster, const CellLook& look, const RECT& text, const RECT& cell, const RECT& clip,
                  uint32_t zoom) {
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  FontPixels font(look.face, look.font_height, zoom);
  if (font.size <= 0) return;
  int64_t width = font.Width(sheet::fontmet_text_width(look.face, look.text.c_str(), int32_t(look.text.size())));
  int64_t pad = std::max<int64_t>((font.size + 7) / 8, 4);
  int64_t x = text.left + pad;
  if (look.align == kAlignRight) {
    x = text.right - pad - width;
  } else if (look.align == kAlignCentre) {
    x = cell.right - (width + cell.right - cell.left) / 2;
  } else if (look.align != kAlignLeft && !look.text_format) {
    if (look.kind == sheet::kValueInt || look.kind == sheet::kValueNumber)
      x = std::max<int64_t>(text.left + 1, text.right - pad - width + 2);
    else if (look.kind == sheet::kValueBool || look.kind == sheet::kValueError)
      x = cell.right - (width + cell.right - cell.left) / 2;
  }
  int64_t baseline = text.bottom - font.descent;
  int64_t pen = DrawGlyphs(raster, font, look.text, x, baseline, clip, look.text_colour, text.right);
  if (look.underline != 0) {
    int64_t ux = std::max<int64_t>(x, clip.left);
    int64_t u = (((int64_t(look.font_height) * kGridResolution * zoom) / 100) / 72) / 10;
    if (look.font_flags & 1) u += (u + 9) / 10;
    int64_t thickness = std::max<int64_t>(u / 20, 1);
    if (pen > ux) {
      RECT line{LONG(ux), LONG(baseline + thickness), LONG(pen), LONG(baseline + 2 * thickness)};
      raster->Fill(Intersect(line, clip), look.text_colour);
    }
  }
}

// A header's label, centred, in face 4 at 10 points or smaller where the header is too small.
void DrawHeaderLabel(GridRaster* raster, const RECT& box, const std::u16string& label, uint32_t zoom) {
  int64_t w = box.right - std::max<LONG>(box.left, 0), h = box.bottom - std::max<LONG>(box.top, 0);
  if (!(box.left + 5 < box.right && box.top + 2 < box.bottom)) return;
  int32_t m[3];
  sheet::fontmet_get(4, m);
  int64_t r = kGridResolution, z = zoom, points = 10;
  int64_t line = (((int64_t(m[1]) - m[2]) * r * 10) / m[0] * z) / 100 / 72;
  if (line > h - 2 && line > 0) points = ((h - 2) * 10) / line;
  int64_t units = sheet::fontmet_text_width(4, label.c_str(), int32_t(label.size()));
  auto width_at = [&](int64_t p) { return ((((units / 72) * p) * r) / m[0] * z) / 100; };
  int64_t width = width_at(points);
  int64_t room = w - 2 * (int64_t(label.size()) - 1) - 4;
  if (room >= 0 && width > room) {
    points = ((w - 4) * points) / width;
    width = points > 0 ? width_at(points) : 0;
  }
  int64_t size = ((points * r * z) / 100) / 72;
  if (size <= 1) return;
  int64_t x = box.left + (box.right - box.left) / 2 - width / 2;
  size_t n = label.size();
  x += n == 1 ? 0 : n == 4 ? -3 : n == 5 ? 4 : -2;
  x = std::max<int64_t>(x, 0);
  int64_t baseline = box.bottom - 1 + (h >= size ? (size * m[2]) / m[0] : 0);
  sheet::raster_rect all{0, 0, int32_t(raster->bitmap.stride / 2), int32_t(raster->bitmap.height)};
  for (char16_t c : label) {
    if (x >= box.right) break;
    const sheet::glyph_entry* glyph = raster->Glyph(4, uint32_t(size), c);
    if (glyph == nullptr) break;
    int32_t advance = 0;
    sheet::raster_draw_glyph(&raster->bitmap, int32_t(x), int32_t(baseline), &all, glyph, 0, &advance);
    x += advance;
  }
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

// A cell's borders (the format's line styles): one pixel over the gridline on each side (the
// top and left ones over the neighbours' gridlines), a second one inside the cell for the
// medium and thick styles.
void PaintBorders(GridRaster* raster, const uint8_t styles[4], const RECT& box, const RECT& area) {
  auto heavy = [](uint8_t style) { return style == 2 || style == 5 || style == 8 || style == 10 || style == 12; };
  auto across = [&](int y, int inner) {
    if (y < area.top || y >= area.bottom) return;
    int left = std::max<int>(box.left - 1, area.left), right = std::min<int>(box.right, area.right);
    raster->Line(left, y, right, y, kBorder);
    if (inner >= 0 && inner >= box.top && inner < box.bottom && inner < area.bottom && inner >= area.top)
      raster->Line(left, inner, right, inner, kBorder);
  };
  auto down = [&](int x, int inner) {
    if (x < area.left || x >= area.right) return;
    int top = std::max<int>(box.top - 1, area.top), bottom = std::min<int>(box.bottom, area.bottom);
    raster->Line(x, top, x, bottom, kBorder);
    if (inner >= 0 && inner >= box.left && inner < box.right && inner < area.right && inner >= area.left)
      raster->Line(inner, top, inner, bottom, kBorder);
  };
  if (styles[0] != 0) across(box.top - 1, heavy(styles[0]) ? int(box.top) : -1);
  if (styles[2] != 0) across(box.bottom - 1, heavy(styles[2]) ? int(box.bottom - 2) : -1);
  if (styles[1] != 0) down(box.left - 1, heavy(styles[1]) ? int(box.left) : -1);
  if (styles[3] != 0) down(box.right - 1, heavy(styles[3]) ? int(box.right - 2) : -1);
}

// The columns a text cell's text takes, first..last of the pane's columns (their left edges in
// col_left): a constant text or a text result wider than the cell (its width, an eighth of
// the font size and 2 pixels) runs into empty neighbours by its alignment: a right-aligned one
// to the left, a centred one half each way, any other to the right. A neighbour holding a
// value or covered by a merged range (merged) stops it; hidden columns are passed over.
template <typename Merged>
void SpillText(const std::vector<CellLook>& looks, const int* col_left, uint32_t i, Merged merged, uint32_t zoom,
               uint32_t* first, uint32_t* last) {
  *first = *last = i;
  const CellLook& look = looks[i];
  if (!look.has_text || look.kind != sheet::kValueText) return;
  FontPixels font(look.face, look.font_height, zoom);
  int64_t needed = font.Width(sheet::fontmet_text_width(look.face, look.text.c_str(), int32_t(look.text.size()))) +
                   (font.size + 7) / 8 + 2;
  int64_t width = col_left[i + 1] - col_left[i];
  if (needed <= width) return;
  int64_t overflow = needed - width;
  int64_t left = look.align == kAlignRight ? overflow : look.align == kAlignCentre ? overflow / 2 : 0;
  int64_t right = overflow - left;
  auto empty = [&](uint32_t j) {
    return !merged(j) && !(looks[j].exists && looks[j].kind != sheet::kValueEmpty) && !looks[j].has_text;
  };
  for (uint32_t j = i; left > 0 && j-- > 0;) {
    int64_t w = col_left[j + 1] - col_left[j];
    if (w <= 0) continue;
    if (!empty(j)) break;
    *first = j;
    left -= w;
  }
  for (uint32_t j = i + 1; right > 0 && j < looks.size(); ++j) {
    int64_t w = col_left[j + 1] - col_left[j];
    if (w <= 0) continue;
    if (!empty(j)) break;
    *last = j;
    right -= w;
  }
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

GridView::GridView(const sheet::calc_locale* locale) : locale_(locale), raster_(std::make_unique<GridRaster>()) {}

GridView::~GridView() { FreeNotes(); }

void GridView::FreeNotes() {
  for (sheet::note_copy*& note : notes_) {
    if (note == nullptr) continue;
    std::free(note->text);
    std::free(note);
    note = nullptr;
  }
}

void GridView::ShowNote(sheet::note_copy* note, int x, int y) {
  FreeNotes();
  if (note == nullptr) return;
  GridLayout layout = Layout();
  int taker = -1;
  for (int i = 0; i < layout.pane_count; ++i) {
    const RECT& r = layout.panes[i].cells;
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) taker = i;  // the highest-numbered
  }
  if (taker < 0) {
    std::free(note->text);
    std::free(note);
    return;
  }
  notes_[taker] = note;
}

int32_t GridView::Pixels(uint64_t twips) const { return static_cast<int32_t>(TwipsToPixels(twips, zoom_)); }

void GridView::SetSheet(void* book, void* sheet) {
  FreeNotes();  // a note belongs to the sheet it was read from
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
  GridRaster* raster = raster_.get();
  raster->Size(rect_.right, rect_.bottom);
  raster->Fill(rect_, RGB(255, 255, 255));
  GridLayout layout = Layout();
  for (int i = 0; i < layout.pane_count; ++i) PaintPane(raster, layout.panes[i], sink, context);
  // Headers of the panes along the strips.
  raster->Fill(layout.header_row, kHeaderFill);
  raster->Fill(layout.header_column, kHeaderFill);
  raster->Fill(RECT{rect_.left, rect_.top, layout.header_column.right, layout.header_row.bottom}, kHeaderFill);
  Selection selection = sheet_ != nullptr ? SelectionOf(sheet_) : Selection{};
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
      if (col >= selection.first_col && col <= selection.last_col) raster->Fill(clip, kSelectedHeaderFill);
      DrawHeaderLabel(raster, clip, ColumnLabel(col), zoom_);
      raster->Line(clip.right - 1, box.top, clip.right - 1, box.bottom, kGridline);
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
      if (row >= selection.first_row && row <= selection.last_row) raster->Fill(clip, kSelectedHeaderFill);
      std::u16string label;
      for (uint32_t n = row + 1; n != 0; n /= 10) label.insert(label.begin(), char16_t(u'0' + n % 10));
      DrawHeaderLabel(raster, clip, label, zoom_);
      raster->Line(box.left, clip.bottom - 1, box.right, clip.bottom - 1, kGridline);
    }
  }
  // Frozen-pane lines.
  for (int i = 1; i < layout.pane_count; ++i) {
    const RECT& r = layout.panes[i].cells;
    if (r.bottom < layout.panes[0].cells.top + 1 && r.bottom > rect_.top)
      raster->Line(rect_.left, layout.panes[0].cells.top - 1, rect_.right, layout.panes[0].cells.top - 1, kFrozenLine);
    if (r.right < layout.panes[0].cells.left + 1 && r.right > rect_.left)
      raster->Line(layout.panes[0].cells.left - 1, rect_.top, layout.panes[0].cells.left - 1, rect_.bottom, kFrozenLine);
  }
  // Last, the popup of the highest-numbered pane that holds a note.
  for (int i = layout.pane_count - 1; i >= 0; --i)
    if (notes_[i] != nullptr) {
      PaintNote(raster, layout.panes[i], *notes_[i]);
      break;
    }
  // The window gets the grid rectangle of the bitmap.
  int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  if (width <= 0 || height <= 0 || raster->pixels.empty()) return;
  GridRaster::Info info = GridRaster::InfoOf(int(raster->bitmap.stride / 2), int(raster->bitmap.height));
  SetDIBitsToDevice(dc, rect_.left, rect_.top, DWORD(width), DWORD(height), rect_.left, rect_.top, 0,
                    raster->bitmap.height, raster->pixels.data(), reinterpret_cast<const BITMAPINFO*>(&info),
                    DIB_RGB_COLORS);
}

void GridView::PaintPane(GridRaster* raster, const GridPane& pane, DrawnTextSink sink, void* context) const {
  const RECT& area = pane.cells;
  if (area.right <= area.left || area.bottom <= area.top) return;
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
    // The row's cells once; a text wider than its cell spills into empty neighbours, whose
    // gridlines between it and them are not drawn.
    std::vector<CellLook> looks(cols);
    std::vector<uint32_t> spill_first(cols), spill_last(cols);
    std::vector<uint8_t> open_right(cols, 0);
    for (uint32_t i = 0; i < cols; ++i) {
      spill_first[i] = spill_last[i] = i;
      if (col_left[i + 1] > col_left[i] && merge_at(pane.first_col + i, row) == nullptr)
        looks[i] = Look(book_, sheet_, pane.first_col + i, row, locale_);
    }
    for (uint32_t i = 0; i < cols; ++i) {
      if (col_left[i + 1] <= col_left[i] || merge_at(pane.first_col + i, row) != nullptr) continue;
      SpillText(looks, col_left, i, [&](uint32_t j) { return merge_at(pane.first_col + j, row) != nullptr; }, zoom_,
                &spill_first[i], &spill_last[i]);
      for (uint32_t k = spill_first[i]; k < spill_last[i]; ++k) open_right[k] = 1;
    }
    // Backgrounds and gridlines first, texts after, so that an overflowing text is not covered.
    for (uint32_t i = 0; i < cols; ++i) {
      uint32_t col = pane.first_col + i;
      if (col_left[i + 1] <= col_left[i] || merge_at(col, row) != nullptr) continue;
      RECT box{col_left[i], y0, col_left[i + 1], y1};
      const CellLook& look = looks[i];
      if (selection.Highlights(col, row)) raster->Fill(Intersect(box, area), Highlighted(look.fill_colour));
      else if (look.fill) raster->Fill(Intersect(box, area), look.fill_colour);
      if (box.right - 1 < area.right && !open_right[i])
        raster->Line(box.right - 1, std::max(y0, int(area.top)), box.right - 1, std::min(y1, int(area.bottom)), kGridline);
      if (y1 - 1 < area.bottom) raster->Line(std::max(box.left, area.left), y1 - 1, std::min(box.right, area.right), y1 - 1, kGridline);
      PaintBorders(raster, look.borders, box, area);
    }
    for (uint32_t i = 0; i < cols; ++i) {
      uint32_t col = pane.first_col + i;
      if (col_left[i + 1] <= col_left[i] || merge_at(col, row) != nullptr) continue;
      const CellLook& look = looks[i];
      if (!look.has_text) continue;
      RECT box{col_left[i], y0, col_left[i + 1], y1};
      RECT text{col_left[spill_first[i]], y0, col_left[spill_last[i] + 1], y1};
      DrawCellText(raster, look, text, box, Intersect(text, area), zoom_);
      if (sink != nullptr) sink(context, DrawnText{col, row, look.text.c_str(), int32_t(look.text.size())});
    }
    // Note markers: a red square of up to 7 by 7 pixels in the cell's top-right corner, left of
    // its right gridline.
    for (uint32_t i = 0; i < cols; ++i) {
      uint8_t has = 0;
      if (col_left[i + 1] <= col_left[i]) continue;
      if (sheet::sheet_has_note(sheet_, pane.first_col + i, row, &has) != sheet::kOk || has == 0) continue;
      int right = col_left[i + 1] - 1;
      int w = std::min(right - col_left[i], 7), h = std::min(y1 - 1 - y0, 7);
      if (w > 0 && h > 0) raster->Fill(Intersect(RECT{right - w, y0, right, y0 + h}, area), kNoteMarker);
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
    raster->Fill(shown, look.fill ? look.fill_colour : RGB(255, 255, 255));
    if (box.right - 1 < area.right) raster->Line(box.right - 1, shown.top, box.right - 1, shown.bottom, kGridline);
    if (box.bottom - 1 < area.bottom) raster->Line(shown.left, box.bottom - 1, shown.right, box.bottom - 1, kGridline);
    // The range's outline is the borders of its edge cells, each along its own stretch (only
    // the stretches in the pane are looked up).
    for (uint32_t col = std::max(range.first_col, pane.first_col); col <= std::min(range.last_col, pane.last_col); ++col) {
      uint64_t left = 0;
      uint32_t width = sheet::sheet_col_width(sheet_, col, &left);
      if (width == 0) continue;
      RECT stretch{at_x(left), box.top, at_x(left + width), box.bottom};
      uint8_t top[4] = {Look(book_, sheet_, col, range.first_row, locale_).borders[0], 0, 0, 0};
      uint8_t bottom[4] = {0, 0, Look(book_, sheet_, col, range.last_row, locale_).borders[2], 0};
      PaintBorders(raster, top, stretch, area);
      PaintBorders(raster, bottom, stretch, area);
    }
    for (uint32_t row = std::max(range.first_row, pane.first_row); row <= std::min(range.last_row, pane.last_row); ++row) {
      uint64_t top = 0;
      uint32_t height = sheet::sheet_row_height(sheet_, row, &top);
      if (height == 0) continue;
      RECT stretch{box.left, at_y(top), box.right, at_y(top + height)};
      uint8_t left[4] = {0, Look(book_, sheet_, range.first_col, row, locale_).borders[1], 0, 0};
      uint8_t right[4] = {0, 0, 0, Look(book_, sheet_, range.last_col, row, locale_).borders[3]};
      PaintBorders(raster, left, stretch, area);
      PaintBorders(raster, right, stretch, area);
    }
    if (look.has_text) {
      DrawCellText(raster, look, box, box, shown, zoom_);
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
    if (frame_has_top) raster->Fill(Intersect(RECT{left, frame_top, right - 1, frame_top + 2}, area), ink);
    if (frame_has_bottom) raster->Fill(Intersect(RECT{left, frame_bottom - 3, right - 1, frame_bottom - 1}, area), ink);
    if (has_left) raster->Fill(Intersect(RECT{left, frame_top, left + 2, frame_bottom - 1}, area), ink);
    if (has_right) raster->Fill(Intersect(RECT{right - 3, frame_top, right - 1, frame_bottom - 1}, area), ink);
  }
}

namespace {

// One line of a note from index on, wrapped to at most width pixels at the last space or line
// feed before the limit (a word longer than a line is cut); spaces never end a line. Draws it
// at x on the baseline and moves index past it.
void DrawNoteLine(GridRaster* raster, const FontPixels& font, const std::u16string& text, size_t* index, int64_t x,
                  int64_t baseline, int64_t width) {
  size_t start = *index, end = text.size();
  if (start >= end || font.size <= 0) return;
  uint64_t limit = ((uint64_t(width) * 1440 / font.twips) * uint64_t(font.metrics[0]) / kGridResolution * 100) / font.zoom;
  uint64_t sum = 0;
  for (size_t i = start; i < text.size(); ++i) {
    sum += sheet::fontmet_text_width(font.face, &text[i], 1);
    if (text[i] == u'\n') {
      end = i + 1;
      break;
    }
    if (sum >= limit && text[i] != u' ' && i > start) {
      end = i;
      break;
    }
  }
  if (end < text.size() && (end == 0 || text[end - 1] != u'\n')) {
    for (size_t i = end; i-- > start + 1;)
      if (text[i] == u' ' || text[i] == u'\n') {
        end = i + 1;
        break;
      }
  }
  RECT all{0, 0, LONG(raster->bitmap.stride / 2), LONG(raster->bitmap.height)};
  DrawGlyphs(raster, font, std::u16string_view(text).substr(start, end - start), x, baseline, all, RGB(0, 0, 0),
             INT64_MAX, true);
  *index = end;
}

// A line two pixels wide from one point to another, a pixel at a time.
void DrawWideLine(GridRaster* raster, int x0, int y0, int x1, int y1, COLORREF colour) {
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx - dy;
  for (;;) {
    raster->Fill(RECT{x0, y0, x0 + 2, y0 + 2}, colour);
    if (x0 == x1 && y0 == y1) break;
    int twice = 2 * error;
    if (twice > -dy) error -= dy, x0 += sx;
    if (twice < dx) error += dx, y0 += sy;
  }
}

}  // namespace

void GridView::PaintNote(GridRaster* raster, const GridPane& pane, const sheet::note_copy& note) const {
  if (note.text == nullptr || note.text[0] == 0 || sheet_ == nullptr) return;
  constexpr COLORREF kPaper = RGB(255, 255, 192);
  std::u16string text(note.text);
  uint64_t left = 0, top = 0;
  uint32_t width = sheet::sheet_col_width(sheet_, note.col, &left);
  sheet::sheet_row_height(sheet_, note.row, &top);
  auto at = [&](uint64_t doc, uint64_t origin) { return doc >= origin ? Pixels(doc - origin) : -Pixels(origin - doc); };
  int cr = pane.cells.left + at(left + width, pane.origin_x);
  int ct = pane.cells.top + at(top, pane.origin_y);
  int bt = ct - 10;
  if (ct < pane.cells.top) bt = ct;
  else if (ct - 10 < pane.cells.top) bt = pane.cells.top;
  FontPixels font(4, 200, zoom_);
  int64_t m0 = font.metrics[0], m1 = font.metrics[1], m2 = font.metrics[2], r = kGridResolution, z = zoom_;
  int64_t tw = font.Width(sheet::fontmet_text_width(4, text.c_str(), int32_t(text.size())));
  int64_t bw = std::min<int64_t>(tw + 10, 150);
  int64_t lh = (((m1 - m2) * r * 200) / m0 * z / 100 / 72) / 20 + 1;
  int64_t d = ((-m2 * r * 200) / m0 * z / 100 / 72) / 20;
  int64_t bl = cr + 5;
  if (bl + bw < pane.cells.left) return;
  DrawWideLine(raster, cr - 1, ct + 1, int(bl), bt, RGB(100, 100, 100));
  int64_t margin = (6 * z) / 100;
  int64_t y = bt + margin + 13;
  raster->Fill(RECT{LONG(bl), bt, LONG(bl + bw + 6), LONG(bt + margin + lh + d + 3)}, kPaper);
  size_t index = 0;
  for (;;) {
    size_t before = index;
    DrawNoteLine(raster, font, text, &index, bl + 5, y, bw);
    if (index < text.size() && index != before) {
      raster->Fill(RECT{LONG(bl), LONG(y + d + 1), LONG(bl + bw + 6), LONG(y + d + 1 + lh)}, kPaper);
      y += lh;
      continue;
    }
    break;  // done, or a line that made no progress
  }
  raster->Fill(RECT{LONG(bl), LONG(y + d + 1), LONG(bl + bw + 6), LONG(y + 2 * d + 2)}, kPaper);
  // The frame: one pixel on the top and left, two on the right and bottom.
  int64_t fw = bw + 6, fh = y - bt + d + 3;
  raster->Fill(RECT{LONG(bl), bt, LONG(bl + fw), bt + 1}, RGB(0, 0, 0));
  raster->Fill(RECT{LONG(bl), bt, LONG(bl + 1), LONG(bt + fh)}, RGB(0, 0, 0));
  raster->Fill(RECT{LONG(bl + fw - 2), bt, LONG(bl + fw), LONG(bt + fh)}, RGB(0, 0, 0));
  raster->Fill(RECT{LONG(bl), LONG(bt + fh - 2), LONG(bl + fw), LONG(bt + fh)}, RGB(0, 0, 0));
}

}  // namespace tallyset
