/*
 * Lays out, scrolls, hit-tests and paints a worksheet inside a window rectangle. Layout turns the
 * header sizes, the frozen rows and columns and the scroll position into up to four panes, and
 * painting, hit-testing and resizing start from its result. Scroll positions and cell edges are
 * document pixels, converted from twip sums at the current zoom; a pane subtracts its scroll to
 * reach the window. SetSheet and SetZoom re-read the stored view because pixel positions depend on
 * both, while ScrollTo writes the new first cell back to the sheet. Paint draws into an off-screen
 * 5-6-5 bitmap and copies it out once.
 */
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

// Row indices run from 0 to 65535 and column indices from 0 to 255. Several arrays below are sized
// kCols + 1, to hold the left edge of each column and the end of the last one.
constexpr uint32_t kRows = 65536;
constexpr uint32_t kCols = 256;
// The row-header column is a third of an inch of the sheet wide (at the zoom).
constexpr uint64_t kRowHeaderTwips = 480;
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
  // Owns the memory that bitmap points into, so after a resize of this vector bitmap has to be
  // built again, as Size does.
  std::vector<uint16_t> pixels;
  sheet::raster_bitmap bitmap{};
  // Created by the first call of Glyph. Entries are looked up by face, pixel size and character,
  // so a change of zoom asks for other sizes and needs no flush.
  sheet::render_cache* glyphs = nullptr;
  HDC scratch_dc = nullptr;
  HBITMAP scratch = nullptr;
  // The bitmap the scratch DC was created with, kept so that the destructor can select it back.
  HGDIOBJ scratch_old = nullptr;
  void* scratch_bits = nullptr;
  int scratch_width = 0, scratch_height = 0;

  // GDI does not delete a bitmap that is still selected into a DC, so the first bitmap is selected
  // back and the DC deleted before the scratch bitmap goes.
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
    // A header followed directly by three colour masks is the layout GDI expects for BI_BITFIELDS,
    // which is why callers can pass this struct as a BITMAPINFO.
    BITMAPINFOHEADER header;
    DWORD masks[3];
  };
  static Info InfoOf(int width, int height) {
    Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    // A negative height makes the DIB top-down, so that row 0 of the pixels is the top row, as the
    // raster functions are used here.
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    // Red takes the top 5 bits, green the middle 6 and blue the low 5.
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    return info;
  }

  // Negative sizes count as 0. The old pixel values are not cleared, so the caller has to fill the
  // area it uses, as Paint does first.
  void Size(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Rows of an even number of pixels keep the stride at the DIB's 4-byte padding.
    uint32_t stride = uint32_t((width + 1) / 2 * 4);
    // A width of 5 gives a stride of 12 bytes, hence 6 words a row with the last one as padding.
    // The resize may move the storage, so bitmap takes its pointer afterwards.
    pixels.resize(size_t(stride / 2) * size_t(height));
    bitmap = sheet::raster_bitmap{sheet::kRasterRgb565, pixels.data(), uint32_t(width), uint32_t(height), stride};
  }

  // Left and top are raised to 0 before the casts, because a negative value would turn into a huge
  // unsigned one. An empty or inverted box draws nothing, which lets callers pass the result of
  // Intersect unchecked.
  void Fill(const RECT& box, COLORREF colour) {
    RECT r{std::max<LONG>(box.left, 0), std::max<LONG>(box.top, 0), box.right, box.bottom};
    if (r.right <= r.left || r.bottom <= r.top) return;
    sheet::raster_fill_rect(&bitmap, uint32_t(r.left), uint32_t(r.top), uint32_t(r.right - r.left),
                            uint32_t(r.bottom - r.top), RasterColour(colour));
  }
  // A 1-pixel horizontal or vertical line from (x0, y0) up to, not including, (x1, y1).
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) {
    // Equal y values select the horizontal case, and the ends may come in either order. From (2,
    // 5) to (6, 5) the filled pixels are x 2 to 5 on row 5. Equal ends give an empty box and draw
    // nothing.
    if (y0 == y1) Fill(RECT{std::min(x0, x1), y0, std::max(x0, x1), y0 + 1}, colour);
    else Fill(RECT{x0, std::min(y0, y1), x0 + 1, std::max(y0, y1)}, colour);
  }

  // The glyph of a character of a face at a pixel size, or null when it cannot be made.
  const sheet::glyph_entry* Glyph(uint32_t face, uint32_t size, char16_t c) {
    // The cache keeps this as the context of Render, so the GridRaster must stay at one address
    // while the cache lives; GridView holds it through a unique_ptr.
    if (glyphs == nullptr && sheet::render_cache_create(&glyphs, &GridRaster::Render, this, nullptr) != sheet::kOk)
      return nullptr;
    sheet::glyph_entry* glyph = nullptr;
    // Sizes of 0 or above 0xFFF are refused before the cache is asked. Callers end the text at the
    // first null glyph.
    if (size == 0 || size > 0xFFF || sheet::render_cache_lookup(glyphs, face, size, c, &glyph) != sheet::kOk) return nullptr;
    return glyph;
  }

  // The cache's renderer: the character black on white, its baseline on the middle row of a
  // bitmap twice the size high and four times the size wide.
  static sheet::code_t Render(void* context, sheet::raster_bitmap* request, uint32_t face, uint32_t size,
                              sheet::wchar character, int32_t* advance) {
    auto* self = static_cast<GridRaster*>(context);
    // A size of 16 asks for 72 by 34 pixels with the baseline on row 17, which leaves room above
    // and below it for tall and deep glyphs.
    int width = int(size) * 4 + 8, height = int(size) * 2 + 2;
    if (!self->Scratch(width, height)) return sheet::kErrMemory;
    // Scratch may keep a wider bitmap than was asked for. The fill and the stride below must go by
    // the real width, or the rows would be read at the wrong offsets.
    width = self->scratch_width;
    const char16_t* name = nullptr;
    uint32_t family = 0;
    uint8_t bold = 0, italic = 0;
    sheet::glyph_face_font(face, &name, &family, &bold, &italic);
    LOGFONTW log{};
    // A negative height asks GDI for the character height rather than the cell height that
    // includes internal leading.
    log.lfHeight = -LONG(size);
    log.lfWeight = bold ? 700 : 400;
    log.lfItalic = italic;
    // At most LF_FACESIZE - 1 characters are copied, so the zeroed last element of the struct
    // still ends the name.
    for (int i = 0; i < LF_FACESIZE - 1 && name[i] != 0; ++i) log.lfFaceName[i] = name[i];
    HFONT font = CreateFontIndirectW(&log);
    if (font == nullptr) return sheet::kErrMemory;
    HDC dc = self->scratch_dc;
    HGDIOBJ old = SelectObject(dc, font);
    // The scratch is shared by successive glyphs, so the whole of it is painted white again before
    // the next character is drawn.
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
    // The font has to leave the DC before it is deleted, since GDI cannot free a selected object.
    // The bitmap handed back below points into the shared scratch, which the next call of Render
    // paints over.
    SelectObject(dc, old);
    DeleteObject(font);
    *advance = extent.cx;
    *request = sheet::raster_bitmap{sheet::kRasterRgb565, self->scratch_bits, uint32_t(width), uint32_t(height),
                                    uint32_t((width * 2 + 3) / 4 * 4)};
    return sheet::kOk;
  }

  // Reuses the current bitmap when it is wide enough and of exactly the asked height, and replaces
  // it otherwise. When a new one cannot be made the old bitmap and its recorded size stay in
  // place.
  bool Scratch(int width, int height) {
    if (scratch != nullptr && width <= scratch_width && height == scratch_height) return true;
    if (scratch_dc == nullptr) scratch_dc = CreateCompatibleDC(nullptr);
    if (scratch_dc == nullptr) return false;
    Info info = InfoOf(width, height);
    void* bits = nullptr;
    HBITMAP made = CreateDIBSection(scratch_dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (made == nullptr || bits == nullptr) return false;
    // The new bitmap is selected before the old one is deleted, because the DC holds the old one
    // until then. On the first call the object that comes out is the DC's own bitmap, saved for
    // the destructor.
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

// Boxes that do not meet give an empty rectangle, not one of negative size: spans 0 to 10 and 20
// to 30 give left 20 and right 20. Callers can then test for right <= left.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// A cell's formatted content, what the grid needs of it to paint it.
struct CellLook {
  // A cell can exist with formatting alone, so SpillText also looks at kind before it treats a
  // neighbour as occupied.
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

// Bytes 1 to 3 hold red, green and blue; byte 0 is ignored.
COLORREF Colour(const uint8_t c[4]) { return RGB(c[1], c[2], c[3]); }

// Gathers in one query what painting needs from a cell: format, font, fill, borders and display
// text. When the query fails the defaults come back, black 200-twip text on white with no borders,
// so painting needs no error path.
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
    // Pattern 1 is painted in the pattern colour. Any other non-zero pattern is painted flat in
    // the background colour, without its dots or stripes.
    look.fill_colour = Colour(info.fill_pattern == 1 ? info.pattern_color : info.back_color);
  }
  look.text_colour = Colour(info.font_color);
  if (const auto* font = static_cast<const sheet::font_render*>(info.font)) {
    // A stored height of 0 keeps the default of 200 twips, since a size of 0 would make the text
    // vanish.
    if (font->height != 0) look.font_height = font->height;
    look.font_flags = font->flags;
    look.underline = font->underline;
  }
  sheet::fontmet_match_face(static_cast<const sheet::font_render*>(info.font), &look.face, 4);
  // The format has to be "@" and nothing more; a longer format that merely starts with it does not
  // count.
  look.text_format = info.numfmt_text != nullptr && info.numfmt_text[0] == u'@' && info.numfmt_text[1] == 0;
  if (info.cell != nullptr) {
    const sheet::calc_value* value = sheet::operand_value(&info.cell->content);
    look.kind = value != nullptr ? value->kind : sheet::kValueEmpty;
    if (look.kind != sheet::kValueEmpty) {
      sheet::value_display_req req{};
      req.operand = &info.cell->content;
      req.format = info.numfmt_text;
      // The 1904 flag changes how date serials are turned into text, so it is taken from the
      // workbook. Without a workbook the flag stays off.
      req.flags = book != nullptr && sheet::book_date1904(book) ? uint32_t(sheet::kDisplay1904) : 0u;
      req.locale = locale;
      if (sheet::value_display_text(&req) == sheet::kOk && req.text != nullptr) {
        look.text = req.text;
        look.has_text = !look.text.empty();
        // A colour set by the number format wins over the font's colour assigned earlier.
        if (req.result_flags & sheet::kDisplayColoured) look.text_colour = Colour(req.colour);
      }
      // The display text is a heap string owned by this function. It is freed whether or not the
      // call succeeded, after its characters were copied into look.text.
      std::free(req.text);
    }
    // The query with kInfoHandle hands over a reference to the cell. It is released last because
    // value and req.operand point into the cell's content.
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
    // The em size is a divisor below and in Width, so a zero or negative one is replaced.
    if (metrics[0] <= 0) metrics[0] = 2048;
    int64_t s = twips, r = kGridResolution, z = zoom;
    // For 200 twips, a resolution of 96 and zoom 100 this would give 19200, then 266, then 13
    // pixels.
    size = (((s * r * z) / 100) / 72) / 20;
    // The extra 19 twips push the descent upward. With the same numbers and a face descent of -434
    // in 2048 units the result is 3, where 200 twips alone would give 2.
    descent = ((((s + 19) * r * -int64_t(metrics[2])) / metrics[0] * z) / 100 / 72) / 20;
  }
  // Pixels of W face units.
  int64_t Width(uint64_t units) const {
    // Each division truncates before the next multiplication, so the order is part of the result.
    // With 2048 units, 200 twips, 2048 units per em, a resolution of 96 and zoom 100 the steps are
    // 28, 280, 13 and finally 13 pixels.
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
  // raster_rect takes a width and a height where RECT holds edges.
  sheet::raster_rect box{clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
  uint32_t ink = RasterColour(colour);
  int64_t pen = x;
  // The sum is kept in face units, not pixels, so that rounding does not build up along the text.
  uint64_t before = 0;  // face units of the characters before this one
  char16_t previous = 0;
  for (char16_t c : text) {
    // Both replacements come before the character is measured and drawn, so the glyph and its
    // width belong to the same character. A line feed takes up the room of a space.
    if (c == u'\n') c = u' ';
    if (c == 0x2015) c = 0x2014;
    int64_t exact = x + font.Width(before);
    // With the pen at 20, a space whose exact place is 18 starts at 21, and one whose exact place
    // is 24 starts at 24. The first character is never moved, as previous is still 0.
    if (previous != 0 && (c == u' ' || previous == u' ')) pen = std::max(pen + 1, exact);
    else if (previous != 0 && font.face >= 4 && (Tight(c) || Tight(previous))) pen = std::max(pen - 1, exact);
    else if (previous != 0 && note && font.Width(sheet::fontmet_text_width(font.face, &c, 1)) > 2)
      pen = std::max(pen - 1, exact);
    // Tested after the adjustment, so it is the corrected place that counts. A character that
    // starts before stop may still reach past it; the clip box cuts that part.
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
  // Nothing of the cell shows, so the measuring can be skipped too.
  if (clip.right <= clip.left || clip.bottom <= clip.top) return;
  FontPixels font(look.face, look.font_height, zoom);
  if (font.size <= 0) return;
  // This is the metric width, which places the text. The drawn length can differ by some pixels
  // because the glyphs advance by their own pixel widths.
  int64_t width = font.Width(sheet::fontmet_text_width(look.face, look.text.c_str(), int32_t(look.text.size())));
  // The side padding is an eighth of the font size rounded up, but at least 4 pixels: size 13
  // gives 4 and size 40 gives 5.
  int64_t pad = std::max<int64_t>((font.size + 7) / 8, 4);
  int64_t x = text.left + pad;
  if (look.align == kAlignRight) {
    x = text.right - pad - width;
  } else if (look.align == kAlignCentre) {
    // Centring goes by the cell itself, not the widened rectangle, so that overflow spreads to
    // both sides. A text of 100 pixels in a cell from 100 to 160 starts at 80.
    x = cell.right - (width + cell.right - cell.left) / 2;
  } else if (look.align != kAlignLeft && !look.text_format) {
    // General alignment goes by the value: numbers to the right, booleans and errors in the
    // centre, and texts keep the left start set above. A number too wide for its cell starts one
    // pixel inside the left edge instead of running out there.
    if (look.kind == sheet::kValueInt || look.kind == sheet::kValueNumber)
      x = std::max<int64_t>(text.left + 1, text.right - pad - width + 2);
    else if (look.kind == sheet::kValueBool || look.kind == sheet::kValueError)
      x = cell.right - (width + cell.right - cell.left) / 2;
  }
  // The text sits at the bottom of the rectangle whatever its height, with just the font's descent
  // below the baseline.
  int64_t baseline = text.bottom - font.descent;
  int64_t pen = DrawGlyphs(raster, font, look.text, x, baseline, clip, look.text_colour, text.right);
  if (look.underline != 0) {
    int64_t ux = std::max<int64_t>(x, clip.left);
    // This is about twice the font's pixel size, and a twentieth of it is the line's thickness.
    // For 200 twips, a resolution of 96 and zoom 100 it gives 26, hence the minimum of 1 pixel,
    // drawn one pixel below the baseline.
    int64_t u = (((int64_t(look.font_height) * kGridResolution * zoom) / 100) / 72) / 10;
    if (look.font_flags & 1) u += (u + 9) / 10;
    int64_t thickness = std::max<int64_t>(u / 20, 1);
    // The line ends at the pen DrawGlyphs returned, so a text cut short is not underlined beyond
    // its last drawn character.
    if (pen > ux) {
      RECT line{LONG(ux), LONG(baseline + thickness), LONG(pen), LONG(baseline + 2 * thickness)};
      raster->Fill(Intersect(line, clip), look.text_colour);
    }
  }
}

// A header's label, centred, in face 4 at 10 points or smaller where the header is too small.
void DrawHeaderLabel(GridRaster* raster, const RECT& box, const std::u16string& label, uint32_t zoom) {
  // The part of the box left of or above the bitmap is not counted as room for the label.
  int64_t w = box.right - std::max<LONG>(box.left, 0), h = box.bottom - std::max<LONG>(box.top, 0);
  if (!(box.left + 5 < box.right && box.top + 2 < box.bottom)) return;
  int32_t m[3];
  sheet::fontmet_get(4, m);
  int64_t r = kGridResolution, z = zoom, points = 10;
  int64_t line = (((int64_t(m[1]) - m[2]) * r * 10) / m[0] * z) / 100 / 72;
  // Shrinks the label to the header's height: a line of 16 pixels in a header 12 high gives 10 *
  // 10 / 16, so 6 points.
  if (line > h - 2 && line > 0) points = ((h - 2) * 10) / line;
  int64_t units = sheet::fontmet_text_width(4, label.c_str(), int32_t(label.size()));
  auto width_at = [&](int64_t p) { return ((((units / 72) * p) * r) / m[0] * z) / 100; };
  int64_t width = width_at(points);
  // Room is left for 2 pixels between characters and 4 at the sides, so two characters in 40
  // pixels may take 34.
  int64_t room = w - 2 * (int64_t(label.size()) - 1) - 4;
  if (room >= 0 && width > room) {
    // Scales the points down in proportion to the width. In a very narrow header this can reach 0,
    // and the size test below then leaves the label out.
    points = ((w - 4) * points) / width;
    width = points > 0 ? width_at(points) : 0;
  }
  int64_t size = ((points * r * z) / 100) / 72;
  if (size <= 1) return;
  int64_t x = box.left + (box.right - box.left) / 2 - width / 2;
  size_t n = label.size();
  // A fixed shift by label length after the centring. Labels here have one to five characters, so
  // the last case covers lengths two and three.
  x += n == 1 ? 0 : n == 4 ? -3 : n == 5 ? 4 : -2;
  x = std::max<int64_t>(x, 0);
  // m[2] is negative for a face with a descent, so it lifts the baseline to make room below. In a
  // header lower than the font size the baseline stays at the bottom instead.
  int64_t baseline = box.bottom - 1 + (h >= size ? (size * m[2]) / m[0] : 0);
  // The glyphs are clipped to the whole bitmap, rows padded to an even width included; the test at
  // the top of the loop is what ends the label at the header's right edge.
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
  // The active cell keeps the first corner as stored while the other four are ordered. A selection
  // made from D9 up to B2 has its active cell at D9, the bottom right.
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
  // The second line is given as a coordinate, or -1 for none. When the outer line lies outside the
  // area the inner one is dropped with it. Starting at box.left - 1 closes the corner with a
  // vertical border drawn on the neighbour's gridline.
  auto across = [&](int y, int inner) {
    if (y < area.top || y >= area.bottom) return;
    int left = std::max<int>(box.left - 1, area.left), right = std::min<int>(box.right, area.right);
    raster->Line(left, y, right, y, kBorder);
    // The inner line has to lie within the box, or in a cell one pixel high it would land in the
    // neighbour.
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
  // For a box from 40 to 60 the top border is on row 39, with row 40 added for a heavy style, and
  // the bottom one on row 59, with 58 added.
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
  // Numbers, booleans and errors stay in their own cell however wide they are.
  if (!look.has_text || look.kind != sheet::kValueText) return;
  FontPixels font(look.face, look.font_height, zoom);
  int64_t needed = font.Width(sheet::fontmet_text_width(look.face, look.text.c_str(), int32_t(look.text.size()))) +
                   (font.size + 7) / 8 + 2;
  int64_t width = col_left[i + 1] - col_left[i];
  if (needed <= width) return;
  int64_t overflow = needed - width;
  // The odd pixel of a centred overflow goes to the right: 7 pixels split into 3 and 4.
  int64_t left = look.align == kAlignRight ? overflow : look.align == kAlignCentre ? overflow / 2 : 0;
  int64_t right = overflow - left;
  auto empty = [&](uint32_t j) {
    return !merged(j) && !(looks[j].exists && looks[j].kind != sheet::kValueEmpty) && !looks[j].has_text;
  };
  // The test compares j before it is lowered, so the unsigned index reaches 0 without wrapping
  // inside the body. An overflow of 50 over empty neighbours of 30 and 40 pixels takes both: 20
  // remain after the first and none after the second.
  for (uint32_t j = i; left > 0 && j-- > 0;) {
    int64_t w = col_left[j + 1] - col_left[j];
    if (w <= 0) continue;
    if (!empty(j)) break;
    *first = j;
    left -= w;
  }
  // The search ends with the pane's columns, so a text that needs more is cut at the pane's edge.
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
  // Taken before the swaps below, which would otherwise lose which corner the selection started
  // from.
  s.active_col = s.first_col;
  s.active_row = s.first_row;
  if (s.first_col > s.last_col) std::swap(s.first_col, s.last_col);
  if (s.first_row > s.last_row) std::swap(s.first_row, s.last_row);
  return s;
}

}  // namespace

// Counts from 0: 0 is A, 25 is Z, 26 is AA and 255 is IV. Two letters reach far beyond the sheet's
// 256 columns.
std::u16string ColumnLabel(uint32_t col) {
  std::u16string label;
  if (col >= 26) label += char16_t(u'A' + col / 26 - 1);
  label += char16_t(u'A' + col % 26);
  return label;
}

// The locale is kept as a pointer and used whenever a cell is painted, so it has to outlive the
// view.
GridView::GridView(const sheet::calc_locale* locale) : locale_(locale), raster_(std::make_unique<GridRaster>()) {}

GridView::~GridView() { FreeNotes(); }

// The view owns both the note and its text. Each slot is set to null after the free, so the
// destructor, SetSheet and ShowNote can call this at any time.
void GridView::FreeNotes() {
  for (sheet::note_copy*& note : notes_) {
    if (note == nullptr) continue;
    std::free(note->text);
    std::free(note);
    note = nullptr;
  }
}

// Takes ownership of the note: it is stored in the pane at the point, or freed at once when no
// pane is there. Passing null just closes the note now shown. Pane edges count as inside, so on a
// shared edge the later pane of the loop wins.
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

int32_t GridView::RowHeaderWidth() const { return Pixels(kRowHeaderTwips); }

int32_t GridView::ColumnHeaderHeight() const {
  // The strip is as high as a row of default height, so it follows both the sheet and the zoom.
  return sheet_ != nullptr ? Pixels(sheet::sheet_default_row_height(sheet_)) : 0;
}

namespace {

// WINDOW2's option bit of frozen panes.
constexpr uint8_t kWindowFrozen = 0x08;

// The stored settings hold 16-bit values with the low byte first.
uint32_t WindowWord(const uint8_t window[20], int at) { return uint32_t(window[at] | window[at + 1] << 8); }
void SetWindowWord(uint8_t window[20], int at, uint32_t value) {
  window[at] = uint8_t(value);
  window[at + 1] = uint8_t(value >> 8);
}

}  // namespace

// The whole twip position is converted before the scroll is subtracted, so an edge rounds the same
// way at any scroll position. With the pane at 40 and a scroll of 100, document pixel 130 lands at
// 70.
int GridView::PaneX(const GridPane& pane, uint64_t twips) const {
  return int(pane.cells.left + Pixels(twips) - pane.scroll_x);
}
int GridView::PaneY(const GridPane& pane, uint64_t twips) const {
  return int(pane.cells.top + Pixels(twips) - pane.scroll_y);
}

namespace {

// The twip start of a row or column from the sheet's size function; past the last one, the end
// of the last.
uint64_t LeadingEdge(void* sheet, uint32_t (*size)(void*, uint32_t, uint64_t*), uint32_t index, uint32_t count) {
  uint64_t lead = 0;
  if (index < count) {
    size(sheet, index, &lead);
  } else {
    // size returns the extent and writes the start, so the sum is the far end. Any index at or
    // past count gives that same edge, which lets callers ask for index + 1 on the last row or
    // column.
    uint32_t last = size(sheet, count - 1, &lead);
    lead += last;
  }
  return lead;
}

}  // namespace

int64_t GridView::ColumnLeft(uint32_t col) const {
  return Pixels(LeadingEdge(sheet_, sheet::sheet_col_width, col, kCols));
}

int64_t GridView::RowTop(uint32_t row) const {
  return Pixels(LeadingEdge(sheet_, sheet::sheet_row_height, row, kRows));
}

// The document pixel where the scrolling part begins, and so the lowest scroll position ScrollTo
// accepts. It is 0 when nothing is frozen on that axis.
int64_t GridView::FrozenColumnEdge() const { return frozen_cols_ != 0 ? ColumnLeft(left_col_ + frozen_cols_) : 0; }
int64_t GridView::FrozenRowEdge() const { return frozen_rows_ != 0 ? RowTop(top_row_ + frozen_rows_) : 0; }

// Reads the stored pane record rather than frozen_rows_, and gives -1 when the record holds no
// rows; Scroll brings that back to 0.
int32_t GridView::FrozenRowsLast() const {
  uint16_t pane[5] = {};
  if (sheet_ != nullptr) sheet::sheet_get_pane(sheet_, pane);
  return int32_t(pane[1]) - 1;
}
int32_t GridView::FrozenColumnsLast() const {
  uint16_t pane[5] = {};
  if (sheet_ != nullptr) sheet::sheet_get_pane(sheet_, pane);
  return int32_t(pane[0]) - 1;
}

void GridView::SetSheet(void* book, void* sheet) {
  FreeNotes();  // a note belongs to the sheet it was read from
  // Both pointers have to be set before TakeStoredView, which reads sheet_. The view does not free
  // either of them.
  book_ = book;
  sheet_ = sheet;
  TakeStoredView();
}

void GridView::SetZoom(uint32_t internal_zoom) {
  // Zoom is a divisor in DrawNoteLine, so 0 is raised to 1. The scroll position is in pixels of
  // the old zoom, which is why the stored view is taken again.
  zoom_ = internal_zoom == 0 ? 1 : internal_zoom;
  TakeStoredView();
}

// Rebuilds the view from the sheet's settings and drops whatever was under way: a drag, a resize
// guide and the last hit. Without a sheet everything stays at zero.
void GridView::TakeStoredView() {
  frozen_rows_ = frozen_cols_ = top_row_ = left_col_ = 0;
  scroll_x_ = scroll_y_ = 0;
  tracking_ = capture_ = 0;
  last_hit_ = TableHit{kHitCell, 0, -1, -1};
  guide_anchor_ = guide_current_ = guide_previous_ = -1;
  void* sheet = sheet_;
  if (sheet == nullptr) return;
  uint8_t window[20] = {};
  uint16_t pane[5] = {};
  sheet::sheet_get_window_settings(sheet, window);
  sheet::sheet_get_pane(sheet, pane);
  // WINDOW2: options, top row, left column; PANE: FX, FY, the lower pane's first row, the right
  // pane's first column.
  top_row_ = std::min(WindowWord(window, 2), kRows - 1);
  left_col_ = std::min(WindowWord(window, 4), kCols - 1);
  uint32_t first_row = top_row_, first_col = left_col_;
  if (sheet::sheet_panes_frozen(sheet)) {
    // The count is limited so that at least one column is left to scroll: with the window's first
    // column at 250 at most 5 can be frozen, 250 to 254.
    frozen_cols_ = std::min<uint32_t>(pane[0], kCols - 1 - left_col_);
    frozen_rows_ = std::min<uint32_t>(pane[1], kRows - 1 - top_row_);
    // The scrolling pane may not start inside the frozen rows, so a stored first row that is too
    // small is moved to the row just after them.
    if (frozen_rows_ != 0) first_row = std::max<uint32_t>(pane[2], top_row_ + frozen_rows_);
    if (frozen_cols_ != 0) first_col = std::max<uint32_t>(pane[3], left_col_ + frozen_cols_);
  }
  // The scroll position is the document pixel of the first scrolling cell, so the window's first
  // cell and the frozen counts have to be settled before this.
  scroll_x_ = ColumnLeft(std::min(first_col, kCols - 1));
  scroll_y_ = RowTop(std::min(first_row, kRows - 1));
}

void GridView::ShowTopLeft(uint32_t row, uint32_t col) {
  if (sheet_ == nullptr) return;
  // Going through ScrollTo keeps the position within the sheet and past the frozen part, and
  // stores it in the sheet.
  ScrollTo(ColumnLeft(std::min(col, kCols - 1)), RowTop(std::min(row, kRows - 1)));
}

// The size of pane 0, the part that scrolls, as the measure of a page. It is 0 by 0 when the
// layout has no pane.
void GridView::ActiveArea(int64_t* width, int64_t* height) const {
  GridLayout layout = Layout();
  *width = *height = 0;
  if (layout.pane_count == 0) return;
  const RECT& r = layout.panes[0].cells;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

// Finds the cell at a document pixel. The outputs are written only when both a column and a row
// were found; a point past the sheet's end gives kErrUnknown. Layout calls this, so it must not
// call Layout.
uint32_t GridView::CellAtPoint(int64_t x, int64_t y, uint32_t* col, uint32_t* row) const {
  if (sheet_ == nullptr) return sheet::kErrUnknown;
  uint32_t c = 0;
  uint64_t left = 0;
  for (; c < kCols; ++c) {
    uint32_t width = sheet::sheet_col_width(sheet_, c, &left);
    // The first test also stops at a hidden column that starts exactly at x, so unlike SpanAt this
    // can return a column that is not drawn. A negative x stops at column 0.
    if (Pixels(left) >= x || Pixels(left + width) > x) break;
  }
  if (c >= kCols) return sheet::kErrUnknown;
  // The sheet's own lookup saves a walk over up to 65536 rows. It works in twips, so its answer is
  // then adjusted to the rounded pixel edges in both directions.
  uint32_t r = sheet::sheet_row_at_y(sheet_, PixelsToTwips(y, zoom_));
  uint64_t top = 0;
  uint32_t height = r < kRows ? sheet::sheet_row_height(sheet_, r, &top) : 0;
  // The twip lookup may land a row late where the pixel edges round; step back to be exact.
  while (r > 0 && r < kRows && Pixels(top) > y) height = sheet::sheet_row_height(sheet_, --r, &top);
  for (; r < kRows; ++r) {
    height = sheet::sheet_row_height(sheet_, r, &top);
    if (Pixels(top) >= y || Pixels(top + height) > y) break;
  }
  if (r >= kRows) return sheet::kErrUnknown;
  *col = c;
  *row = r;
  return 0;
}

// The cell in document pixels, with indices past the end taken as the last row or column. The
// right and bottom are the next cell's left and top, so neighbours share an edge and a hidden cell
// has no extent.
RECT GridView::CellRect(uint32_t row, uint32_t col) const {
  if (sheet_ == nullptr) return RECT{};
  row = std::min(row, kRows - 1);
  col = std::min(col, kCols - 1);
  return RECT{LONG(ColumnLeft(col)), LONG(RowTop(row)), LONG(ColumnLeft(col + 1)), LONG(RowTop(row + 1))};
}

uint32_t GridView::ScrollTo(int64_t x, int64_t y) {
  if (sheet_ == nullptr) return sheet::kErrUnknown;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  // The end of the sheet is applied first and the frozen edge last, so the frozen edge wins when
  // they disagree. A sheet 1000 pixels wide in an area of 1200 gives -200 here, which the later
  // step raises to 0 with no frozen columns.
  x = std::min(std::max<int64_t>(x, 0), ColumnLeft(kCols) - aw);
  y = std::min(std::max<int64_t>(y, 0), RowTop(kRows) - ah);
  x = std::max(x, FrozenColumnEdge());
  y = std::max(y, FrozenRowEdge());
  uint32_t col = 0, row = 0;
  // Nothing has been changed yet, so a failure leaves both the view and the sheet as they were.
  if (uint32_t rc = CellAtPoint(x, y, &col, &row); rc != 0) return rc;
  uint8_t window[20] = {};
  uint16_t pane[5] = {};
  sheet::sheet_get_window_settings(sheet_, window);
  sheet::sheet_get_pane(sheet_, pane);
  bool frozen = (window[0] & kWindowFrozen) != 0;
  // On a frozen axis the window's first cell names the start of the frozen part and must stay, so
  // the new position goes into the pane record. Without freezing the window's first cell itself
  // moves.
  if (frozen && frozen_rows_ != 0) pane[2] = uint16_t(row);
  else SetWindowWord(window, 2, row);
  if (frozen && frozen_cols_ != 0) pane[3] = uint16_t(col);
  else SetWindowWord(window, 4, col);
  sheet::sheet_set_window_settings(sheet_, window);
  sheet::sheet_set_pane(sheet_, pane);
  if (!(frozen && frozen_rows_ != 0)) top_row_ = row;
  if (!(frozen && frozen_cols_ != 0)) left_col_ = col;
  // The exact pixel is kept, which may lie inside a cell; the sheet stores just the cell.
  scroll_x_ = x;
  scroll_y_ = y;
  return 0;
}

void GridView::ScrollToCell(uint32_t row, uint32_t col, uint32_t mode) {
  if (sheet_ == nullptr) return;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  RECT c = CellRect(row, col);
  // The offset of the last frozen row or column from the window's first one, -1 when none is
  // frozen.
  const int64_t fr = int64_t(frozen_rows_) - 1, fc = int64_t(frozen_cols_) - 1;
  const int64_t t = top_row_, l = left_col_;
  if (fc == -1) {
    // A cell in the frozen rows is in view vertically at any scroll, so the mode is replaced by
    // horizontal whatever the caller asked for.
    if (fr != -1 && int64_t(row) <= t + fr) mode = kScrollHorizontal;
  } else if (fr == -1) {
    if (int64_t(col) <= l + fc) mode = kScrollVertical;
  } else {
    bool frozen_col = int64_t(col) <= l + fc, frozen_row = int64_t(row) <= t + fr;
    if (frozen_col && frozen_row) return;
    if (frozen_col) {
      // With the column frozen, the vertical scroll is needed only when the cell's bottom edge is
      // not strictly inside the visible rows.
      if (!(c.bottom <= scroll_y_ || c.bottom >= scroll_y_ + ah)) return;
      mode = kScrollVertical;
    } else if (frozen_row) {
      if (scroll_x_ < c.right && c.right < scroll_x_ + aw) return;
      mode = kScrollHorizontal;
    }
  }
  // Scrolls by the least that shows the cell: one cut at the left is aligned left, one cut at the
  // right is aligned right. With scroll 0, an area of 300 and a right edge at 340 the new scroll
  // is 40. A column wider than the area shows its left edge.
  if (mode & kScrollHorizontal) {
    if (c.left < scroll_x_) ScrollTo(c.left, scroll_y_);
    else if (c.right > scroll_x_ + aw)
      ScrollTo(c.right - c.left > aw ? c.left : scroll_x_ + c.right - (scroll_x_ + aw), scroll_y_);
  }
  // Runs after the horizontal part, so scroll_x_ already holds the new value and is passed on
  // unchanged.
  if (mode & kScrollVertical) {
    if (c.top < scroll_y_) ScrollTo(scroll_x_, c.top);
    else if (c.bottom > scroll_y_ + ah) ScrollTo(scroll_x_, scroll_y_ + c.bottom - (scroll_y_ + ah));
  }
}

// Looks one cell beyond the new position in the direction of the move, so that the next cell is in
// view too: moving from column 5 to 6 reveals column 7. Only the axis that moved is scrolled, and
// only the ranges' first corners count.
void GridView::RevealMove(const CellRange& before, const CellRange& after) {
  if (before.first_row == after.first_row && before.first_col == after.first_col) return;
  int32_t row = after.first_row, col = after.first_col;
  if (before.first_col > after.first_col) col = std::max(col - 1, 0);
  else if (before.first_col < after.first_col) col = std::min<int32_t>(col + 1, int32_t(kCols));
  if (before.first_row > after.first_row) row = std::max(row - 1, 0);
  else if (before.first_row < after.first_row) row = std::min<int32_t>(row + 1, int32_t(kRows));
  if (before.first_col != after.first_col) ScrollToCell(uint32_t(row), uint32_t(col), kScrollHorizontal);
  if (before.first_row != after.first_row) ScrollToCell(uint32_t(row), uint32_t(col), kScrollVertical);
}

void GridView::VisibleCellCount(uint32_t* cols, uint32_t* rows) const {
  *cols = *rows = 0;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  // The count is the difference of the indices at two opposite corners, so the last, partly shown
  // cell is left out: columns 2 to 7 give 5. It stays 0 when either corner lies beyond the sheet.
  if (CellAtPoint(scroll_x_, scroll_y_, &c0, &r0) != 0 || CellAtPoint(scroll_x_ + aw, scroll_y_ + ah, &c1, &r1) != 0)
    return;
  *cols = c1 - c0;
  *rows = r1 - r0;
}

// The distance in pixels of one page in a direction, chosen so that the scroll ends on a cell
// edge. Scroll adds or subtracts it.
int64_t GridView::PageDistance(uint32_t direction) const {
  if (sheet_ == nullptr) return 0;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  const int64_t sx = scroll_x_, sy = scroll_y_;
  if (direction == kMoveUp) {
    int64_t t = sy <= ah ? 0 : sy - ah;
    int64_t p = 0;
    // Settles on the first row whose top is at or after the target. With rows of 60 pixels, a
    // scroll of 500 and an area of 300 the target is 200, the row top 240 and the distance 260.
    uint32_t r = sheet::sheet_row_at_y(sheet_, PixelsToTwips(t, zoom_));
    while (r > 0 && r < kRows && RowTop(r) > t) --r;
    while (r < kRows && RowTop(r) < t) ++r;
    if (r < kRows) {
      p = RowTop(r);
      // When rows are taller than the area the row found is not above the current position, so one
      // row further up is taken to make sure that the view moves.
      if (sy <= p && r != 0) p = RowTop(r - 1);
    }
    return sy - p;
  }
  if (direction == kMoveDown) {
    uint32_t col = 0, row = 0;
    if (CellAtPoint(sx, sy + ah, &col, &row) != 0) return 0;
    // The row at the bottom edge becomes the first one, so a row that was cut off is then shown
    // from its top. If that row already fills the area, the next row is taken instead.
    int64_t top = RowTop(row);
    return top > sy ? top - sy : RowTop(row + 1) - sy;
  }
  if (direction == kMoveLeft) {
    int64_t t = sx <= aw ? 0 : sx - aw;
    int64_t p = 0;
    uint32_t c = 0;
    while (c < kCols && ColumnLeft(c) < t) ++c;
    if (c < kCols) {
      p = ColumnLeft(c);
      // As for rows, a column that does not lie left of the current position gives way to the one
      // before it.
      if (sx <= p && c != 0) p = ColumnLeft(c - 1);
    }
    return sx - p;
  }
  if (direction == kMoveRight) {
    int64_t t = sx + aw, p = sx;
    uint32_t c = 0;
    // p ends as the left edge of the last column that starts inside the area. If that is where the
    // view already stands, one column fills the area and the next edge is taken.
    for (; c < kCols && ColumnLeft(c) < t; ++c) p = ColumnLeft(c);
    if (p == sx && c < kCols) p = ColumnLeft(c);
    return p - sx;
  }
  return 0;
}

int64_t GridView::RowStep(uint32_t direction) const {
  uint32_t col = 0, row = 0;
  if (CellAtPoint(scroll_x_, scroll_y_, &col, &row) != 0) return 0;
  int64_t top = RowTop(row);
  if (direction == kMoveDown) {
    CellRange r{int32_t(row), 0, int32_t(row), 0};
    // The row is read back from r because nearest_visible_row may have changed it. The step then
    // leads to the top of the row after it, and is 0 when that would leave the sheet.
    nearest_visible_row(sheet_, &r, kMoveDown);
    if (r.first_row < int32_t(row) || r.first_row >= int32_t(kRows) - 1) return 0;
    return RowTop(uint32_t(r.first_row) + 1) - scroll_y_;
  }
  // At a row's top the step goes to a row above. Inside a row it only returns to that row's own
  // top: with the top at 100 and a scroll of 110 the step is 10.
  if (row > 0 && scroll_y_ <= top) {
    CellRange r{int32_t(row) - 1, 0, int32_t(row) - 1, 0};
    nearest_visible_row(sheet_, &r, kMoveUp);
    return top - RowTop(uint32_t(r.first_row));
  }
  return scroll_y_ - top;
}

// Commands 0 to 3 move by 5 pixels, 4 to 7 by a page, 8 and 9 by a row, 10 and 11 set an absolute
// position, and 12 to 15 jump to the edges of the used cells. The cases may overshoot because
// ScrollTo brings the target back into range.
void GridView::Scroll(uint32_t command, int32_t amount) {
  if (sheet_ == nullptr || command > 15) return;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  const int64_t sx = scroll_x_, sy = scroll_y_;
  uint32_t used[4] = {};  // first row, first column, last row, last column
  if (command >= 12) {
    sheet::sheet_get_dimension(sheet_, used);
    used[0] &= 0xFFFF, used[2] &= 0xFFFF, used[1] &= 0xFF, used[3] &= 0xFF;
  }
  int64_t x = sx, y = sy;
  switch (command) {
    case 0: y = sy - 5; break;
    case 1: y = sy + 5; break;
    case 2: x = sx - 5; break;
    case 3: x = sx + 5; break;
    case 4: y = sy - PageDistance(kMoveUp); break;
    case 5: y = sy + PageDistance(kMoveDown); break;
    case 6: x = sx - PageDistance(kMoveLeft); break;
    case 7: x = sx + PageDistance(kMoveRight); break;
    case 8: y = sy - RowStep(kMoveUp); break;
    case 9: y = sy + RowStep(kMoveDown); break;
    // The amount counts from the frozen edge, the same origin as the position that ScrollBarRange
    // reports.
    case 10: x = FrozenColumnEdge() + amount; break;
    case 11: y = FrozenRowEdge() + amount; break;
    case 12: {
      // The further of the first used row and the last frozen row, with the -1 of an unfrozen
      // sheet brought back to 0.
      int64_t r = std::max<int64_t>(std::max<int64_t>(used[0], FrozenRowsLast()), 0);
      y = RowTop(uint32_t(r));
      break;
    }
    // Puts the end of the last used row near the bottom, with two header heights of extra space
    // below it.
    case 13: y = RowTop(used[2] + 1) - ah + 2 * ColumnHeaderHeight(); break;
    case 14: {
      int64_t k = std::max<int64_t>(std::max<int64_t>(used[1], FrozenColumnsLast()), 0);
      x = ColumnLeft(uint32_t(k));
      break;
    }
    case 15: x = ColumnLeft(used[3] + 1) - aw + RowHeaderWidth(); break;
  }
  ScrollTo(x, y);
}

GridView::BarRange GridView::ScrollBarRange(bool vertical) const {
  BarRange bar{0, 0, 0};
  if (sheet_ == nullptr) return bar;
  int64_t aw = 0, ah = 0;
  ActiveArea(&aw, &ah);
  uint32_t used[4] = {};
  sheet::sheet_get_dimension(sheet_, used);
  int64_t area = vertical ? ah : aw;
  int64_t edge = vertical ? FrozenRowEdge() : FrozenColumnEdge();
  int64_t end = vertical ? RowTop((used[2] & 0xFFFF) + 1) : ColumnLeft((used[3] & 0xFF) + 1);
  int64_t u = std::max<int64_t>(end - edge, 0);
  // When the used cells fit in the area the range is one and a half areas, so the bar still allows
  // scrolling into empty cells: an area of 400 gives 600.
  bar.maximum = int32_t(u > area ? u : area + area / 2);
  bar.page = int32_t(area);
  bar.position = int32_t(std::max<int64_t>((vertical ? scroll_y_ : scroll_x_) - edge, 0));
  return bar;
}

// How far a header's border can be grabbed: a quarter of the width, from 3 to 10 pixels. Narrow
// headers get less, so that part of the header can still be hit: 40 pixels give 10, 8 give 3, 4
// give 1 and 0 gives 0.
int32_t border_grab_width(int32_t width) {
  int32_t t = std::clamp(width / 4, 3, 10);
  if (width < 2 * t) t = (width - 3) / 2 + 1;
  return t;
}

namespace {

// Both edges count as inside, so a point on an edge shared by two panes belongs to both, and the
// order of the caller's loop decides.
bool Contains(const RECT& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// The first index from at whose pixels [edge(i), edge(i + 1)) hold p, as the cell is drawn (a
// hidden row or column has none); -1 when none up to count.
template <typename Edge>
int32_t SpanAt(Edge edge, uint32_t at, uint32_t count, int64_t p) {
  for (uint32_t i = at; i < count; ++i) {
    // Edges do not decrease, so once one lies past p no later span can hold it.
    if (edge(i) > p) break;
    if (p < edge(i + 1)) return int32_t(i);
  }
  return -1;
}

}  // namespace

// Returns false when there is no sheet or pane, or when the point is outside the grid. A true
// result may still hold a cell hit with -1 for the row and column, when the point is past the
// sheet's end, so callers have to check the indices.
bool GridView::HitTest(int x, int y, bool capture, TableHit* hit) const {
  *hit = TableHit{kHitCell, 0, -1, -1};
  GridLayout layout = Layout();
  if (sheet_ == nullptr || layout.pane_count == 0 || !Contains(rect_, x, y)) return false;
  const int cells_left = layout.header_column.right, cells_top = layout.header_row.bottom;
  const bool column_headers = y <= cells_top, row_headers = x <= cells_left;
  // Header hits carry the index plus 1, so that 0 and 0 can stand for the corner where both strips
  // meet.
  if (column_headers && row_headers) {
    *hit = TableHit{kHitHeader, layout.pane_count - 1, 0, 0};
    return true;
  }
  uint32_t calc_count = 0;
  // No border is offered for resizing while the pen is captured or the workbook's calculation list
  // is not empty.
  const bool may_resize = !capture && (book_ == nullptr || sheet::book_calc_list(book_, &calc_count) == nullptr ||
                                       calc_count == 0);
  if (column_headers || row_headers) {
    // The pane under the header strip at the point: its scroll gives the document position.
    int pane = -1;
    for (int i = 0; i < layout.pane_count && pane < 0; ++i) {
      const RECT& r = layout.panes[i].cells;
      if (column_headers ? r.top == cells_top && x >= r.left && x <= r.right
                         : r.left == cells_left && y >= r.top && y <= r.bottom)
        pane = i;
    }
    if (pane < 0) return true;
    hit->pane = pane;
    const GridPane& p = layout.panes[pane];
    if (column_headers) {
      const int64_t dx = p.scroll_x + x - p.cells.left;
      const bool resizable = may_resize && sheet::sheet_protection_allows(sheet_, 8);
      // The edges are worked out once, because the loops below read them many times over.
      int64_t edges[kCols + 1];
      for (uint32_t c = 0; c <= kCols; ++c) edges[c] = ColumnLeft(c);
      for (uint32_t c = 0; c < kCols; ++c) {
        const int64_t left = edges[c], right = edges[c + 1];
        // Hidden columns have equal edges and are passed over, so the grab zone to the right is
        // measured on the next column that shows.
        uint32_t next = c + 1;
        while (next < kCols && edges[next + 1] == edges[next]) ++next;
        const int64_t g = border_grab_width(int32_t(right - left));
        const int64_t g2 = next < kCols ? border_grab_width(int32_t(edges[next + 1] - edges[next])) : 0;
        // The border is tested before the header because its zone lies partly inside the header.
        // For a column from 100 to 140 with an equal neighbour the zone runs from 130 to 150.
        if (resizable && right - g <= dx && dx <= right + g2) {
          *hit = TableHit{kHitBorder, pane, -1, int32_t(c)};
          return true;
        }
        if (left <= dx && dx <= right) {
          *hit = TableHit{kHitHeader, pane, -1, int32_t(c) + 1};
          return true;
        }
      }
      return true;
    }
    const int64_t dy = p.scroll_y + y - p.cells.top;
    const bool resizable = may_resize && sheet::sheet_protection_allows(sheet_, 16);
    // Rows before the visible one above the point end too far above it to be hit.
    uint32_t r = std::min(sheet::sheet_row_at_y(sheet_, PixelsToTwips(dy, zoom_)), kRows - 1);
    while (r > 0 && RowTop(r) > dy) --r;
    // Starts one shown row earlier, because that row's grab zone reaches past its bottom edge into
    // the row at the point. The next loop passes over hidden rows on the way up.
    if (r > 0) --r;
    while (r > 0 && RowTop(r + 1) == RowTop(r)) --r;
    for (; r < kRows; ++r) {
      const int64_t top = RowTop(r), bottom = RowTop(r + 1);
      // The point lies before this row, and later rows start no earlier.
      if (top > dy) break;
      uint32_t next = r + 1;
      while (next < kRows && RowTop(next + 1) == RowTop(next)) ++next;
      const int64_t g = border_grab_width(int32_t(bottom - top));
      const int64_t g2 = next < kRows ? border_grab_width(int32_t(RowTop(next + 1) - RowTop(next))) : 0;
      if (resizable && bottom - g <= dy && dy <= bottom + g2) {
        *hit = TableHit{kHitBorder, pane, int32_t(r), -1};
        return true;
      }
      if (top <= dy && dy <= bottom) {
        *hit = TableHit{kHitHeader, pane, int32_t(r) + 1, -1};
        return true;
      }
    }
    return true;
  }
  for (int i = 0; i < layout.pane_count; ++i) {
    const GridPane& p = layout.panes[i];
    if (!Contains(p.cells, x, y)) continue;
    const int64_t dx = p.scroll_x + x - p.cells.left, dy = p.scroll_y + y - p.cells.top;
    // The row search starts near the point instead of at row 0. The lookup can be a row late
    // through rounding, so it is stepped back before SpanAt goes forward.
    uint32_t r = std::min(sheet::sheet_row_at_y(sheet_, PixelsToTwips(dy, zoom_)), kRows - 1);
    while (r > 0 && RowTop(r) > dy) --r;
    *hit = TableHit{kHitCell, i, SpanAt([this](uint32_t k) { return RowTop(k); }, r, kRows, dy),
                    SpanAt([this](uint32_t k) { return ColumnLeft(k); }, 0, kCols, dx)};
    return true;
  }
  return false;
}

// The selection runs from the cell where the drag began, held in last_hit_, to the current drag
// cell. select_range fills in what to bring into view, used only when it returns true.
void GridView::SelectDrag() {
  RevealCell reveal{0, 0, kScrollNone};
  if (select_range(sheet_, CellRange{last_hit_.row, last_hit_.col, drag_row_, drag_col_}, kScrollBoth, 1, &reveal))
    ScrollToCell(reveal.row, reveal.col, reveal.mode);
}

// Serves both the first press and the moves that follow: while tracking_ is 0 the point is
// hit-tested as a press, afterwards it continues the drag or resize. hit is written only when
// reported is set to 1.
void GridView::PenDown(int x, int y, TableHit* hit, uint8_t* reported) {
  *reported = 0;
  if (sheet_ == nullptr) return;
  if (!tracking_) {
    TableHit h{};
    if (!HitTest(x, y, capture_ != 0, &h)) return;
    last_hit_ = h;
    if (h.kind == kHitHeader) {
      *hit = h;
      *reported = 1;
    } else if (h.kind == kHitBorder) {
      BeginResizeAtHit();
    } else if (!capture_) {
      *hit = h;
      *reported = 1;
      // The press is still reported, but there is no cell to select, so no drag starts.
      if (h.row < 0 || h.col < 0) return;  // beyond the sheet's last row or column
      drag_row_ = h.row;
      drag_col_ = h.col;
      SelectDrag();
      tracking_ = 1;
    }
    return;
  }
  if (last_hit_.kind == kHitHeader) {
    *hit = last_hit_;
    *reported = 1;
    return;
  }
  if (last_hit_.kind == kHitBorder) {
    // A row border has no column and moves with y, a column border with x. The guide counts from
    // the grid's corner, not the window's.
    MoveResizeGuide(last_hit_.col < 0 ? y - rect_.top : x - rect_.left);
    return;
  }
  // A drag selection: at or past the grid's edges it steps a cell per event (so the pane
  // scrolls to follow); over another pane it steps toward the cell there, one per event.
  GridLayout layout = Layout();
  const int cells_left = layout.header_column.right, cells_top = layout.header_row.bottom;
  // One edge is handled per event, in the order left, right, top, bottom. A drag past the top-left
  // corner therefore moves through the columns first, and through the rows once column 0 is
  // reached.
  if (x <= cells_left && drag_col_ > 0) {
    --drag_col_;
  } else if (x >= rect_.right && drag_col_ < int32_t(kCols)) {
    ++drag_col_;
  } else if (y <= cells_top && drag_row_ > 0) {
    --drag_row_;
  } else if (y >= rect_.bottom && drag_row_ < int32_t(kRows)) {
    ++drag_row_;
  } else {
    // Outside every pane (past an edge at the last column or row) the drag cell stays.
    TableHit h{};
    if (HitTest(x, y, false, &h) && h.kind == kHitCell && h.row >= 0 && h.col >= 0) {
      if (h.pane == last_hit_.pane) {
        drag_row_ = h.row;
        drag_col_ = h.col;
      } else {
        // The difference of the two comparisons is -1, 0 or 1, so from row 4 toward row 10 the
        // drag goes to 5.
        drag_row_ += (h.row > drag_row_) - (h.row < drag_row_);
        drag_col_ += (h.col > drag_col_) - (h.col < drag_col_);
      }
    }
  }
  SelectDrag();
}

void GridView::PenUp(int x, int y, TableHit* hit, uint8_t* reported) {
  // Capture ends on every release, even without a sheet.
  capture_ = 0;
  *reported = 0;
  if (sheet_ == nullptr) return;
  if (!tracking_) {
    // Without a drag the release is hit-tested anew; a border is not reported, since no resize was
    // under way.
    TableHit h{};
    if (!HitTest(x, y, false, &h)) return;
    last_hit_ = h;
    if (h.kind != kHitBorder) {
      *hit = h;
      *reported = 1;
    }
    return;
  }
  *hit = last_hit_;
  *reported = 1;
  // The hit was copied out before this, because EndResize changes last_hit_.kind and the caller
  // would no longer see that a border was released.
  if (last_hit_.kind == kHitBorder) EndResize();
  else tracking_ = 0;
}

void GridView::StopTracking() {
  if (resizing()) EndResize();
  tracking_ = 0;
}

// Tells whether the point lies in the marker's corner of the hit cell; it does not look up whether
// the cell has a note. For a right edge at 200 and a top at 40, document pixels 193 to 200 by 40
// to 47 count.
int GridView::HitNoteMarker(const TableHit& hit, int x, int y) const {
  if (sheet_ == nullptr || hit.row < 0 || hit.col < 0) return 0;
  GridLayout layout = Layout();
  for (int i = 0; i < layout.pane_count; ++i) {
    const GridPane& p = layout.panes[i];
    if (!Contains(p.cells, x, y)) continue;
    const int64_t dx = p.scroll_x + x - p.cells.left, dy = p.scroll_y + y - p.cells.top;
    const int64_t right = ColumnLeft(uint32_t(hit.col) + 1), top = RowTop(uint32_t(hit.row));
    return right - 7 <= dx && dx <= right && top <= dy && dy <= top + 7 ? 1 : 0;
  }
  return 0;
}

void GridView::BeginColumnResize(uint32_t col) { BeginResize(false, col); }
void GridView::BeginRowResize(uint32_t row) { BeginResize(true, row); }

// Starts a resize of a given row or column without a press on its border. It sets up the same
// state as a border hit, so later moves and the release work alike.
void GridView::BeginResize(bool rows, uint32_t index) {
  if (sheet_ == nullptr) return;
  index = std::min(index, (rows ? kRows : kCols) - 1);
  GridLayout layout = Layout();
  if (layout.pane_count == 0) return;
  last_hit_ = rows ? TableHit{kHitBorder, 0, int32_t(index), -1} : TableHit{kHitBorder, 0, -1, int32_t(index)};
  guide_current_ = guide_previous_ = guide_anchor_ = -1;
  auto edge = [&](uint32_t i) { return rows ? RowTop(i) : ColumnLeft(i); };
  // A row or column of the frozen part sizes in the frozen pane.
  for (int i = 1; i < layout.pane_count && (rows ? frozen_rows_ : frozen_cols_) != 0; ++i) {
    const GridPane& p = layout.panes[i];
    const bool frozen_side = rows ? p.cells.top == layout.header_row.bottom : p.cells.left == layout.header_column.right;
    const int64_t shown_end = rows ? p.scroll_y + (p.cells.bottom - p.cells.top) : p.scroll_x + (p.cells.right - p.cells.left);
    // The frozen pane is taken when it touches the header strip and shows the row or column to its
    // end. Otherwise pane 0, set above, remains.
    if (frozen_side && edge(index + 1) <= shown_end) {
      last_hit_.pane = i;
      break;
    }
  }
  const GridPane& p = layout.panes[last_hit_.pane];
  // Turns a document pixel into a position relative to the grid's corner, the unit of the guide
  // fields.
  const int64_t base = rows ? p.cells.top - p.scroll_y - rect_.top : p.cells.left - p.scroll_x - rect_.left;
  const int64_t span = rows ? rect_.bottom - rect_.top : rect_.right - rect_.left;
  // The anchor is the leading edge and the guide starts at the trailing edge, so their distance is
  // the size shown. An edge beyond the grid is held at its last pixel.
  guide_anchor_ = int32_t(base + edge(index));
  MoveResizeGuide(int32_t(std::min<int64_t>(span - 1, base + edge(index + 1))));
  tracking_ = 1;
}

// Only the anchor is set here. The guide stays at -1, and so is not drawn, until the pen moves.
// The pane number is checked because the layout is worked out again.
void GridView::BeginResizeAtHit() {
  guide_current_ = guide_previous_ = -1;
  GridLayout layout = Layout();
  if (sheet_ == nullptr || last_hit_.pane < 0 || last_hit_.pane >= layout.pane_count) return;
  const GridPane& p = layout.panes[last_hit_.pane];
  if (last_hit_.col < 0) guide_anchor_ = int32_t(RowTop(uint32_t(last_hit_.row)) - rect_.top + p.cells.top - p.scroll_y);
  else guide_anchor_ = int32_t(ColumnLeft(uint32_t(last_hit_.col)) - rect_.left + p.cells.left - p.scroll_x);
  tracking_ = 1;
}

void GridView::MoveResizeGuide(int32_t position) {
  // A position at or before the anchor is ignored, so the size stays at least 1 pixel. One at or
  // past the grid's far edge is ignored as well, and the guide keeps its last place.
  if (last_hit_.kind != kHitBorder || position <= guide_anchor_) return;
  const bool rows = last_hit_.col < 0;
  if ((rows ? rect_.top : rect_.left) + position >= (rows ? rect_.bottom : rect_.right)) return;
  guide_previous_ = guide_current_;
  guide_current_ = position;
}

void GridView::EndResize() {
  // guide_previous_ is still -1 if the guide was placed no more than once; otherwise it takes the
  // final position. The anchor and the current position keep their values after the resize has
  // ended.
  if (guide_previous_ != -1) guide_previous_ = guide_current_;
  // With the kind no longer a border, MoveResizeGuide ignores further moves.
  last_hit_.kind = kHitCell;
  tracking_ = 0;
}

// Worked out anew on each call from the rectangle, zoom, scroll and frozen counts, so it cannot go
// stale, but a result kept across a scroll can. Without a sheet, or with no room beside the
// headers, it has header boxes and no panes.
GridLayout GridView::Layout() const {
  GridLayout layout;
  RECT cells{rect_.left + RowHeaderWidth(), rect_.top + ColumnHeaderHeight(), rect_.right, rect_.bottom};
  layout.header_row = RECT{cells.left, rect_.top, rect_.right, cells.top};
  layout.header_column = RECT{rect_.left, cells.top, cells.left, rect_.bottom};
  if (sheet_ == nullptr || cells.right <= cells.left || cells.bottom <= cells.top) return layout;
  // The frozen part shows its rows and columns from the window's top-left cell.
  const int64_t frozen_x = ColumnLeft(left_col_), frozen_y = RowTop(top_row_);
  // The frozen part's width runs from the window's first column to the frozen edge: with cells at
  // 40, the edge at 300 and the first column at 100 the split is at 240.
  int split_x = int(cells.left + (frozen_cols_ != 0 ? FrozenColumnEdge() - frozen_x : 0));
  int split_y = int(cells.top + (frozen_rows_ != 0 ? FrozenRowEdge() - frozen_y : 0));
  // A frozen part larger than the window leaves the scrolling panes empty rather than with a
  // negative size.
  split_x = std::min<int>(split_x, cells.right);
  split_y = std::min<int>(split_y, cells.bottom);
  struct Part {
    int left, top, right, bottom;
    int64_t x, y;
  };
  Part parts[4];
  int count = 0;
  // Pane numbers: 0 bottom-right, 1 top-right, 2 bottom-left, 3 top-left (or the only pane).
  parts[count++] = {split_x, split_y, int(cells.right), int(cells.bottom), scroll_x_, scroll_y_};
  // Numbers are given in order of creation: with only columns frozen, the bottom-left pane gets
  // number 1. Code that needs a certain pane should compare its edges, as HitTest and BeginResize
  // do.
  if (frozen_rows_ != 0) parts[count++] = {split_x, int(cells.top), int(cells.right), split_y, scroll_x_, frozen_y};
  if (frozen_cols_ != 0) parts[count++] = {int(cells.left), split_y, split_x, int(cells.bottom), frozen_x, scroll_y_};
  if (frozen_cols_ != 0 && frozen_rows_ != 0)
    parts[count++] = {int(cells.left), int(cells.top), split_x, split_y, frozen_x, frozen_y};
  for (int i = 0; i < count; ++i) {
    GridPane& pane = layout.panes[i];
    const Part& p = parts[i];
    pane.cells = RECT{p.left, p.top, p.right, p.bottom};
    pane.scroll_x = p.x;
    pane.scroll_y = p.y;
    uint32_t col = 0, row = 0;
    // A scroll position past the sheet's end is treated as the last cell, so that the loops below
    // still have a start.
    if (CellAtPoint(p.x, p.y, &col, &row) != 0) col = kCols - 1, row = kRows - 1;
    pane.first_col = col;
    pane.first_row = row;
    // The last column whose left edge lies inside the rectangle.
    while (col + 1 < kCols && p.left + ColumnLeft(col + 1) - p.x < p.right) ++col;
    pane.last_col = col;
    uint64_t top = 0;
    sheet::sheet_row_height(sheet_, row, &top);
    for (;;) {
      // Heights are summed in twips and converted as a whole, so the edges agree with those PaneY
      // gives when painting. The loop stops at the row whose bottom reaches the pane's end, or at
      // the last row.
      uint32_t height = sheet::sheet_row_height(sheet_, row, nullptr);
      if (row + 1 >= kRows || p.top + Pixels(top + height) - p.y >= p.bottom) break;
      top += height;
      ++row;
    }
    pane.last_row = row;
  }
  layout.pane_count = count;
  return layout;
}

// Later steps cover earlier ones, so the order matters: panes, header strips with their labels,
// frozen lines, the note, and the resize guide on top. The sink is passed on to PaintPane and
// receives each drawn text.
void GridView::Paint(HDC dc, DrawnTextSink sink, void* context) const {
  GridRaster* raster = raster_.get();
  // The bitmap reaches from the window's origin to the grid's far corner, so window coordinates
  // can be used in it without an offset.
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
      RECT box{PaneX(pane, left), layout.header_row.top, PaneX(pane, left + width), layout.header_row.bottom};
      // Clipped to the pane, so that a partly scrolled column does not put its header over the
      // frozen ones.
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
      RECT box{layout.header_column.left, PaneY(pane, top), layout.header_column.right, PaneY(pane, top + height)};
      top += height;
      RECT clip = Intersect(box, RECT{box.left, pane.cells.top, box.right, pane.cells.bottom});
      if (row >= selection.first_row && row <= selection.last_row) raster->Fill(clip, kSelectedHeaderFill);
      std::u16string label;
      // Digits come out lowest first and are put in front: row index 41 is number 42, built as "2"
      // and then "42".
      for (uint32_t n = row + 1; n != 0; n /= 10) label.insert(label.begin(), char16_t(u'0' + n % 10));
      DrawHeaderLabel(raster, clip, label, zoom_);
      raster->Line(box.left, clip.bottom - 1, box.right, clip.bottom - 1, kGridline);
    }
  }
  // Frozen-pane lines.
  for (int i = 1; i < layout.pane_count; ++i) {
    const RECT& r = layout.panes[i].cells;
    // True for a pane that ends at or above pane 0, meaning rows are frozen. The line lies on the
    // last pixel row before pane 0.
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
  // The resize guide: a line across the grid.
  if (resizing() && guide_current_ >= 0) {
    if (last_hit_.col < 0) raster->Line(rect_.left, rect_.top + guide_current_, rect_.right, rect_.top + guide_current_, kFrozenLine);
    else raster->Line(rect_.left + guide_current_, rect_.top, rect_.left + guide_current_, rect_.bottom, kFrozenLine);
  }
  // The window gets the grid rectangle of the bitmap.
  int width = rect_.right - rect_.left, height = rect_.bottom - rect_.top;
  if (width <= 0 || height <= 0 || raster->pixels.empty()) return;
  // The width given to GDI is the stride in pixels, padding included, so that its row length
  // matches the buffer's.
  GridRaster::Info info = GridRaster::InfoOf(int(raster->bitmap.stride / 2), int(raster->bitmap.height));
  SetDIBitsToDevice(dc, rect_.left, rect_.top, DWORD(width), DWORD(height), rect_.left, rect_.top, 0,
                    raster->bitmap.height, raster->pixels.data(), reinterpret_cast<const BITMAPINFO*>(&info),
                    DIB_RGB_COLORS);
}

// Paints one pane in three passes: the ordinary cells row by row, then the merged ranges, then the
// selection frame over both. Within a row the backgrounds come before the texts, so a text can run
// over its neighbours.
void GridView::PaintPane(GridRaster* raster, const GridPane& pane, DrawnTextSink sink, void* context) const {
  const RECT& area = pane.cells;
  if (area.right <= area.left || area.bottom <= area.top) return;
  sheet::step_array merges{sizeof(sheet::merged_range), 0, 0, 10, nullptr};
  // If the ranges cannot be read the pane is painted as if there were none.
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
    // Index 256 has no column of its own, so its edge is the last column's start plus its width.
    if (pane.first_col + i < kCols) sheet::sheet_col_width(sheet_, pane.first_col + i, &left);
    else sheet::sheet_col_width(sheet_, kCols - 1, &left), left += sheet::sheet_col_width(sheet_, kCols - 1, nullptr);
    col_left[i] = PaneX(pane, left);
  }
  Selection selection = SelectionOf(sheet_);
  // The selection frame's rectangle, one side at a time as its rows come by; an edge outside the
  // pane is not drawn.
  const sheet::merged_range* active_merge = merge_at(selection.active_col, selection.active_row);
  uint32_t frame_first_row = selection.first_row, frame_last_row = selection.last_row;
  uint32_t frame_first_col = selection.first_col, frame_last_col = selection.last_col;
  // A single selected cell inside a merged range is framed as the whole range, since that is what
  // appears as one cell.
  if (active_merge != nullptr && selection.first_col == selection.last_col && selection.first_row == selection.last_row) {
    frame_first_row = active_merge->first_row;
    frame_last_row = active_merge->last_row;
    frame_first_col = active_merge->first_col;
    frame_last_col = active_merge->last_col;
  }
  // These hold when the first or last selected row is outside the pane; the side strips then run
  // to the pane's edge and the missing side is not drawn.
  int frame_top = area.top, frame_bottom = area.bottom;
  bool frame_has_top = false, frame_has_bottom = false;
  uint64_t top = 0;
  sheet::sheet_row_height(sheet_, pane.first_row, &top);
  for (uint32_t row = pane.first_row; row <= pane.last_row; ++row) {
    uint32_t height = sheet::sheet_row_height(sheet_, row, nullptr);
    int y0 = PaneY(pane, top);
    top += height;
    int y1 = PaneY(pane, top);
    // Done before hidden rows are skipped, so a selection that begins or ends on a hidden row
    // still gets its edge.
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
      // Hidden and merged cells keep an empty look; the merged ones are painted after the rows.
      if (col_left[i + 1] > col_left[i] && merge_at(pane.first_col + i, row) == nullptr)
        looks[i] = Look(book_, sheet_, pane.first_col + i, row, locale_);
    }
    for (uint32_t i = 0; i < cols; ++i) {
      if (col_left[i + 1] <= col_left[i] || merge_at(pane.first_col + i, row) != nullptr) continue;
      SpillText(looks, col_left, i, [&](uint32_t j) { return merge_at(pane.first_col + j, row) != nullptr; }, zoom_,
                &spill_first[i], &spill_last[i]);
      // A text spilling over columns 2 to 4 opens the right sides of 2 and 3, while 4 keeps its
      // gridline.
      for (uint32_t k = spill_first[i]; k < spill_last[i]; ++k) open_right[k] = 1;
    }
    // Backgrounds and gridlines first, texts after, so that an overflowing text is not covered.
    for (uint32_t i = 0; i < cols; ++i) {
      uint32_t col = pane.first_col + i;
      if (col_left[i + 1] <= col_left[i] || merge_at(col, row) != nullptr) continue;
      RECT box{col_left[i], y0, col_left[i + 1], y1};
      const CellLook& look = looks[i];
      // The highlight replaces the fill and is derived from it: white turns into (182, 202, 234).
      // Cells with neither keep the white that Paint laid down.
      if (selection.Highlights(col, row)) raster->Fill(Intersect(box, area), Highlighted(look.fill_colour));
      else if (look.fill) raster->Fill(Intersect(box, area), look.fill_colour);
      if (box.right - 1 < area.right && !open_right[i])
        raster->Line(box.right - 1, std::max(y0, int(area.top)), box.right - 1, std::min(y1, int(area.bottom)), kGridline);
      if (y1 - 1 < area.bottom) raster->Line(std::max(box.left, area.left), y1 - 1, std::min(box.right, area.right), y1 - 1, kGridline);
      // Drawn after the gridlines they cover. The top and left borders fall on the cells above and
      // to the left, which have been painted by then.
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
      // The text pointer belongs to this row's looks, which are gone after the row, so a sink that
      // wants to keep the text has to copy it.
      if (sink != nullptr) sink(context, DrawnText{col, row, look.text.c_str(), int32_t(look.text.size())});
    }
    // Note markers: a red square of up to 7 by 7 pixels in the cell's top-right corner, left of
    // its right gridline.
    for (uint32_t i = 0; i < cols; ++i) {
      uint8_t has = 0;
      if (col_left[i + 1] <= col_left[i]) continue;
      if (sheet::sheet_has_note(sheet_, pane.first_col + i, row, &has) != sheet::kOk || has == 0) continue;
      int right = col_left[i + 1] - 1;
      // A small cell gets a smaller marker: 5 pixels of width leave 4 beside the gridline.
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
    RECT box{PaneX(pane, x0), PaneY(pane, y0), PaneX(pane, x1), PaneY(pane, y1)};
    RECT shown = Intersect(box, area);
    if (shown.right <= shown.left || shown.bottom <= shown.top) continue;
    // The range's first cell alone gives the fill and the text, even when it is scrolled out of
    // the pane.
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
      RECT stretch{PaneX(pane, left), box.top, PaneX(pane, left + width), box.bottom};
      // Each array carries a single style, so PaintBorders draws just that side of the stretch.
      uint8_t top[4] = {Look(book_, sheet_, col, range.first_row, locale_).borders[0], 0, 0, 0};
      uint8_t bottom[4] = {0, 0, Look(book_, sheet_, col, range.last_row, locale_).borders[2], 0};
      PaintBorders(raster, top, stretch, area);
      PaintBorders(raster, bottom, stretch, area);
    }
    for (uint32_t row = std::max(range.first_row, pane.first_row); row <= std::min(range.last_row, pane.last_row); ++row) {
      uint64_t top = 0;
      uint32_t height = sheet::sheet_row_height(sheet_, row, &top);
      if (height == 0) continue;
      RECT stretch{box.left, PaneY(pane, top), box.right, PaneY(pane, top + height)};
      uint8_t left[4] = {0, Look(book_, sheet_, range.first_col, row, locale_).borders[1], 0, 0};
      uint8_t right[4] = {0, 0, 0, Look(book_, sheet_, range.last_col, row, locale_).borders[3]};
      PaintBorders(raster, left, stretch, area);
      PaintBorders(raster, right, stretch, area);
    }
    if (look.has_text) {
      // The range serves as both text and cell rectangle, because merged text does not spill.
      DrawCellText(raster, look, box, box, shown, zoom_);
      if (sink != nullptr)
        sink(context, DrawnText{range.first_col, range.first_row, look.text.c_str(), int32_t(look.text.size())});
    }
  }
  // merged and active_merge point into this array and may not be used from here on; the frame's
  // bounds were copied out earlier.
  sheet::step_array_free(&merges);
  // The selection frame: 2 pixels inside the selection's outer edges, in the inverse of the
  // active cell's colour (black on white), over whatever the cells painted.
  bool rows_meet = frame_last_row >= pane.first_row && frame_first_row <= pane.last_row;
  bool cols_meet = frame_last_col >= pane.first_col && frame_first_col <= pane.last_col;
  if (rows_meet && cols_meet) {
    // Also guards the lookups in col_left, whose entries cover this pane's columns only.
    bool has_left = frame_first_col >= pane.first_col, has_right = frame_last_col <= pane.last_col;
    int left = has_left ? col_left[frame_first_col - pane.first_col] : area.left;
    int right = has_right ? col_left[frame_last_col - pane.first_col + 1] : area.right;
    CellLook active = Look(book_, sheet_, selection.active_col, selection.active_row, locale_);
    // Each component of white is 255, so the subtraction works per component without a borrow: a
    // fill of (200, 255, 0) gives (55, 0, 255).
    COLORREF ink = RGB(255, 255, 255) - active.fill_colour;
    // For a frame from (50, 30) to (120, 50) the strips are rows 30 and 31, rows 47 and 48,
    // columns 50 and 51, and columns 117 and 118. Row 49 and column 119 stay free for the
    // gridlines.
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
  // The reverse of FontPixels::Width: 150 pixels at 200 twips, 2048 units per em, a resolution of
  // 96 and zoom 100 give 23040 face units.
  uint64_t limit = ((uint64_t(width) * 1440 / font.twips) * uint64_t(font.metrics[0]) / kGridResolution * 100) / font.zoom;
  uint64_t sum = 0;
  for (size_t i = start; i < text.size(); ++i) {
    sum += sheet::fontmet_text_width(font.face, &text[i], 1);
    // The line feed belongs to the line it ends, so the next line starts after it.
    if (text[i] == u'\n') {
      end = i + 1;
      break;
    }
    // A space may pass the limit, so the next line does not begin with it. Since i must be past
    // start, at least one character is taken and the caller's loop moves on.
    if (sum >= limit && text[i] != u' ' && i > start) {
      end = i;
      break;
    }
  }
  // Only a line cut by its width is taken back to a word's end. "one two three" cut before the r
  // of "three" goes back to the space before that word, and the next line starts at its t. Without
  // a space the cut stays inside the word.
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
  // Bresenham's line: error weighs the x distance against the y distance and decides which
  // coordinate steps next, so integers are enough in any direction.
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int error = dx - dy;
  for (;;) {
    raster->Fill(RECT{x0, y0, x0 + 2, y0 + 2}, colour);
    // Tested after the fill, so the end point is drawn, and a line of no length still leaves one
    // block.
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
  int cr = PaneX(pane, left + width);
  int ct = PaneY(pane, top);
  // The box starts 10 pixels above the cell but not above the pane. With the pane at 20, a cell
  // top of 40 gives 30 and one of 25 gives 20. A cell top already above the pane is used as it is,
  // so the note scrolls away with it.
  int bt = ct - 10;
  if (ct < pane.cells.top) bt = ct;
  else if (ct - 10 < pane.cells.top) bt = pane.cells.top;
  FontPixels font(4, 200, zoom_);
  int64_t m0 = font.metrics[0], m1 = font.metrics[1], m2 = font.metrics[2], r = kGridResolution, z = zoom_;
  int64_t tw = font.Width(sheet::fontmet_text_width(4, text.c_str(), int32_t(text.size())));
  // As wide as the text on one line with 10 pixels to spare, up to 150; longer texts are wrapped.
  int64_t bw = std::min<int64_t>(tw + 10, 150);
  int64_t lh = (((m1 - m2) * r * 200) / m0 * z / 100 / 72) / 20 + 1;
  int64_t d = ((-m2 * r * 200) / m0 * z / 100 / 72) / 20;
  int64_t bl = cr + 5;
  if (bl + bw < pane.cells.left) return;
  // The connecting line goes first, so that the paper covers its end.
  DrawWideLine(raster, cr - 1, ct + 1, int(bl), bt, RGB(100, 100, 100));
  int64_t margin = (6 * z) / 100;
  int64_t y = bt + margin + 13;
  // Paper for the first line only. The loop adds a strip for each further line before drawing it,
  // because the number of lines is not known in advance.
  raster->Fill(RECT{LONG(bl), bt, LONG(bl + bw + 6), LONG(bt + margin + lh + d + 3)}, kPaper);
  size_t index = 0;
  for (;;) {
    size_t before = index;
    DrawNoteLine(raster, font, text, &index, bl + 5, y, bw);
    // Goes on only if text is left and the last line used some of it, which keeps the loop from
    // running forever when nothing can be drawn.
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
