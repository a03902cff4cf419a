// The worksheet and chart-sheet parts of a saved package: the used range, views, columns, cells,
// protection and merged ranges from the model, every other element of the source part carried
// through in its place.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sheet/engine/structural_edit.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

namespace {

// The schema order of a worksheet's children.
const char* const kSheetOrder[] = {
    "sheetPr",      "dimension",       "sheetViews",        "sheetFormatPr",   "cols",          "sheetData",
    "sheetCalcPr",  "sheetProtection", "protectedRanges",   "scenarios",       "autoFilter",    "sortState",
    "dataConsolidate", "customSheetViews", "mergeCells",    "phoneticPr",      "conditionalFormatting",
    "dataValidations", "hyperlinks",   "printOptions",      "pageMargins",     "pageSetup",     "headerFooter",
    "rowBreaks",    "colBreaks",       "customProperties",  "cellWatches",     "ignoredErrors", "smartTags",
    "drawing",      "legacyDrawing",   "legacyDrawingHF",   "picture",         "oleObjects",    "controls",
    "webPublishItems", "tableParts",   "extLst"};
// Also serves as the place after the last element: write_before called with it emits whatever
// owned elements are still outstanding.
constexpr int32_t kSheetOrderCount = int32_t(sizeof kSheetOrder / sizeof kSheetOrder[0]);

// Indexes into kSheetOrder, so a name added to or taken from the table above moves every value
// after it. They also serve as bit numbers in the 32-bit mask of xlsx_write_sheet, so an owned
// place has to stay below 32.
enum : int32_t { kDimension = 1, kViews = 2, kCols = 4, kData = 5, kProtection = 7, kMerges = 14, kHyperlinks = 18 };
// The places written from the model, in ascending order. write_before and the new-sheet path emit
// them in the order of this array, so an entry out of order would break the schema order.
// Hyperlinks are left out because they are copied from the source with adjusted references, not
// rebuilt.
const int32_t kOwned[] = {kDimension, kViews, kCols, kData, kProtection, kMerges};

// Turns an element's name into its place in the schema order. The caller compares that number with
// the owned places to decide what must be written before the element.
int32_t OrderOf(const DXmlToken* t) {
  for (int32_t i = 0; i < kSheetOrderCount; ++i)
    if (xml_name_is(t, kSheetOrder[i])) return i;
  return -1;  // an element of no known place: nothing is inserted before it
}

// The source's cells, read in step with the model's while sheetData is written: a formula the
// model holds as it was read keeps the source's text (its spacing and parentheses).
struct SourceCell {
  bool active = false;  // inside a source sheetData with content
  bool done = false;
  // Depth of the sheetData start tag; the end tag at this same depth is what sets done.
  int32_t depth = 0;
  // Both become ~0u when the cell carries no readable reference, and valid is then false.
  uint32_t col = 0, row = 0;
  bool valid = false;  // a cell has been read
  bytebuf formula{};   // the f element's text as it stood, entities and all
  // Set by text inside an f element, so an f without text, as a shared group's member has, leaves
  // it false and the cell counts as having no source formula.
  bool has_formula = false;
  ~SourceCell() { bytebuf_free(&formula); }
};

// What the element writers share for one sheet. A writer tells its two modes apart by t: null
// means build the element from the model alone, otherwise t is the source element whose place it
// takes. The token t points to is overwritten as the tokenizer advances.
struct SheetWriter {
  xlsx_writer* w;
  sheet_rec* sheet;
  void* workbook;
  DXmlTokenizer* tok;  // null without a source
  DXmlToken* t;        // the source element being replaced, or null
  // Points at a local of WriteData while the rows are written and is null at other times.
  SourceCell* source = nullptr;
  bytebuf groups{};    // per shared range: 0 not looked at, 1 written as a group, 2 not
};

// The shared range a member's formula stands for, or null.
formula_range* SharedOf(const formula* f) {
  // A member holds exactly one node, of kind kNodeShared, whose ref is the range. A formula with
  // more nodes, or one kept as unparsed text, is a formula of its own.
  if (!formula_is_parsed(f) || f->count != 1 || f->nodes == nullptr || f->nodes[0].kind != kNodeShared) return nullptr;
  return static_cast<formula_range*>(f->nodes[0].ref);
}

// Finds the range by address, not by content. The index doubles as the group number (si) in the
// file, which is how an anchor and its members come to agree on it. A null range, or one not in
// the sheet's table, gives -1.
int32_t SharedIndex(sheet_rec* s, const formula_range* fr) {
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i)
    if (chunk_array_at(&s->shared_formulas, i) == fr) return int32_t(i);
  return -1;
}

// A shared range is written as a group when its anchor still holds the range's formula.
code_t GroupValid(SheetWriter& s, int32_t k, bool* valid) {
  *valid = false;
  // No range to look at is an ordinary answer, not an error: the cell is then written with its own
  // formula.
  if (k < 0) return kOk;
  // The verdicts are allocated on first use, one zeroed byte per shared range, so a sheet without
  // shared formulas needs no buffer.
  if (s.groups.length < s.sheet->shared_formulas.count) {
    code_t rc = bytebuf_reserve(&s.groups, s.sheet->shared_formulas.count);
    if (rc != kOk) return rc;
    std::memset(s.groups.data, 0, s.sheet->shared_formulas.count);
    s.groups.length = s.sheet->shared_formulas.count;
  }
  // The verdict is worked out once and remembered. The anchor and all members have to get the same
  // answer, or a member would name a group that no cell defines.
  if (s.groups.data[k] == 0) {
    formula_range* fr = static_cast<formula_range*>(chunk_array_at(&s.sheet->shared_formulas, uint32_t(k)));
    // The anchor must lie inside the range's own rectangle, since that rectangle is written as the
    // group's ref. Ranges with flag bit 1 set are not written as groups.
    bool ok = (fr->flags & 1) == 0 && formula_is_parsed(&fr->master) && fr->master_row >= fr->first_row &&
              fr->master_row <= fr->last_row && fr->master_col >= fr->first_col && fr->master_col <= fr->last_col;
    cell_handle h = nullptr;
    if (ok) {
      if (code_t rc = cell_list_fetch(&h, shrec_cells(s.sheet), fr->master_col, fr->master_row); rc != kOk) return rc;
      ok = h != nullptr;
    }
    // The anchor cell needs a formula of its own: if it were itself a reference to a shared range,
    // there would be no text there to define the group.
    if (ok) ok = h->content.kind == kOperandFormula && SharedOf(&h->content.u.formula.f) == nullptr;
    if (ok) {
      wchar* a = nullptr;
      wchar* b = nullptr;
      // Both formulas are rendered at the anchor's position, so relative references come out alike
      // and equal text means equal formulas. If the anchor cell was edited after the range was
      // made, the texts differ and each member is written in full instead.
      code_t rc = formula_to_text(s.sheet, fr->master_row, fr->master_col, &fr->master, &a, nullptr);
      if (rc == kOk) rc = formula_to_text(s.sheet, fr->master_row, fr->master_col, &h->content.u.formula.f, &b, nullptr);
      ok = rc == kOk && a != nullptr && b != nullptr && wstr_cmp(a, b) == 0;
      std::free(a);
      std::free(b);
      // An error is returned without storing a verdict, and the cell handle has to be released on
      // this path too.
      if (rc != kOk) {
        cell_handle_release(&h);
        return rc;
      }
    }
    if (h != nullptr) cell_handle_release(&h);
    s.groups.data[k] = ok ? 1 : 2;
  }
  *valid = s.groups.data[k] == 1;
  return kOk;
}

// Reading order: by row, then by column. Row 2, column 9 comes before row 3, column 0. The
// arguments go row first, while most functions here take the column first.
bool Before(uint32_t row_a, uint32_t col_a, uint32_t row_b, uint32_t col_b) {
  return row_a < row_b || (row_a == row_b && col_a < col_b);
}

// Reads the next source cell (its position and formula text).
code_t NextSourceCell(SheetWriter& s) {
  // Moves forward by one c element and leaves its position and formula text in the shared
  // SourceCell. Row tags and white space are passed over. At the end of sheetData it sets done and
  // leaves valid false, so callers must test both.
  SourceCell& c = *s.source;
  c.valid = false;
  while (!c.done) {
    code_t rc = xlsx_next_inside(s.tok, s.t);
    if (rc != kOk) return rc;
    if (s.t->kind == xmlKindEndTag && s.t->depth == c.depth) {
      c.done = true;
      return kOk;
    }
    if ((s.t->kind != xmlKindStartTag && s.t->kind != xmlKindEmptyTag) || !xml_name_is(s.t, "c")) continue;
    // Preset to an impossible position, so a missing r attribute leaves the cell invalid.
    // SourceFormula then steps past it.
    uint32_t ref[4] = {~0u, ~0u, ~0u, ~0u};
    if (const char* r = FindXmlAttribute(s.t, "r")) xlsx_cell_ref_parse(r, ref);
    c.col = ref[kRefFirstCol];
    c.row = ref[kRefFirstRow];
    c.valid = c.row != ~0u && c.col != ~0u;
    c.has_formula = false;
    c.formula.length = 0;
    // An empty c tag has no end tag to wait for; reading on here would swallow the cells after it.
    if (s.t->kind == xmlKindEmptyTag) return kOk;
    int32_t cell_depth = s.t->depth;
    for (;;) {
      rc = xlsx_next_inside(s.tok, s.t);
      if (rc != kOk) return rc;
      if (s.t->kind == xmlKindEndTag && s.t->depth == cell_depth) return kOk;
      if (s.t->kind != xmlKindStartTag) continue;
      // The cell's other children, such as its value, are skipped whole; the value written comes
      // from the model.
      if (!xml_name_is(s.t, "f")) {
        rc = xml_skip_element(s.tok, nullptr, nullptr);
        if (rc != kOk) return rc;
        continue;
      }
      int32_t f_depth = s.t->depth;
      for (;;) {
        rc = xlsx_next_inside(s.tok, s.t);
        if (rc != kOk) return rc;
        if (s.t->kind == xmlKindEndTag && s.t->depth == f_depth) break;
        if (s.t->kind == xmlKindText) {
          // Text is appended rather than assigned, so a formula delivered as several text tokens
          // is put together again.
          rc = bytebuf_put(&c.formula, s.t->text, s.t->textLength);
          if (rc != kOk) return rc;
          c.has_formula = true;
        }
      }
    }
  }
  return kOk;
}

// The source's text of the formula at the cell when it reads as the model's, else null.
code_t SourceFormula(SheetWriter& s, uint32_t col, uint32_t row, const formula* model, const char** out) {
  *out = nullptr;
  // Without a source sheetData there is nothing to compare with, and the null result makes
  // WriteCell render the model's formula.
  if (s.source == nullptr || !s.source->active) return kOk;
  SourceCell& c = *s.source;
  // The source is read forward only, so cells must be asked for in reading order. A source cell
  // beyond the one asked for stays loaded for a later call: with A1 and C1 in the source, asking
  // for B1 reads up to C1 and finds nothing, and asking for C1 then matches without reading
  // further.
  while (!c.done && (!c.valid || Before(c.row, c.col, row, col))) {
    code_t rc = NextSourceCell(s);
    if (rc != kOk) return rc;
  }
  if (!c.valid || c.row != row || c.col != col || !c.has_formula) return kOk;
  // The zero is stored and then taken off the length again: the buffer can be handed out as a C
  // string while its length still covers the text alone.
  code_t rc = bytebuf_put_byte(&c.formula, 0);
  if (rc != kOk) return rc;
  c.formula.length--;
  vstr decoded;
  vstr_init(&decoded);
  // The comparison works on decoded text, while the pointer handed back is the raw form with its
  // entities, which can go into the output unescaped.
  rc = xml_text_to_string(reinterpret_cast<char*>(c.formula.data), c.formula.length, &decoded, 0, 0);
  const wchar* text = rc == kOk ? vstr_wide(&decoded) : u"";
  while (*text == u' ') ++text;
  bool same = false;
  // The source text is parsed at this cell and both formulas are rendered the same way, so they
  // match when they mean the same even if they were typed differently. A source text that does not
  // parse counts as different, and the model's version is written.
  if (rc == kOk && formula_is_parsed(model)) {
    formula f{};
    parse_report report{};
    rc = formula_parse_text(text, nullptr, s.sheet, col, row, &report, &f);
    if (rc == kOk && report.kind == 0) {
      wchar* a = nullptr;
      wchar* b = nullptr;
      rc = formula_to_text(s.sheet, row, col, &f, &a, nullptr);
      if (rc == kOk) rc = formula_to_text(s.sheet, row, col, model, &b, nullptr);
      same = rc == kOk && a != nullptr && b != nullptr && wstr_cmp(a, b) == 0;
      std::free(a);
      std::free(b);
    }
    // Runs whether or not the parse succeeded, which is why f starts out zeroed.
    formula_free(&f, 1);
  } else if (rc == kOk && model->text != nullptr) {
    // An unparsed formula is held as text with its leading "=", which the file's form lacks, so
    // the comparison starts one character in.
    same = model->text[0] == u'=' && wstr_cmp(model->text + 1, text) == 0;
  }
  vstr_clear(&decoded);
  // The result points into the SourceCell's buffer, so it must be written out before the next
  // source cell is read.
  if (rc == kOk && same) *out = reinterpret_cast<char*>(c.formula.data);
  return rc;
}

// The mask keeps the index within the four names whatever the model holds.
const char* PaneName(uint32_t pane) {
  static const char* const kNames[4] = {"topLeft", "topRight", "bottomLeft", "bottomRight"};
  return kNames[pane & 3];
}

// The range starts at A1 wherever the first used cell is. A last used row index of 9 and column
// index of 2 give A1:C10; a sheet without cells gives A1.
code_t WriteDimension(SheetWriter& s) {
  uint32_t d[4];
  shrec_get_dimension(s.sheet, d);
  bool empty = cell_list_count(shrec_cells(s.sheet)) == 0;
  return xml_write_start_tag(&s.w->out, 1, "dimension", "%r", "ref", 0u, 0u, empty ? 0u : d[3], empty ? 0u : d[2]);
}

// The model's pane and selection inside a sheetView.
code_t WritePaneSelection(SheetWriter& s, bool pane_kept) {
  // Filled as: columns split off, rows split off, top row, left column and active pane of the
  // scrolling part.
  uint16_t pane[5];
  shrec_get_pane(s.sheet, pane);
  // The frozen flag alone is not enough: with both splits at zero no pane is written, and the
  // selection then names no pane.
  bool frozen = sheet_panes_frozen(s.sheet) && (pane[0] != 0 || pane[1] != 0);
  bytebuf* out = &s.w->out;
  code_t rc = kOk;
  if (frozen) {
    rc = xml_write_start_tag(out, 1, "pane", "%D%D%r%s%s", "xSplit", int32_t(pane[0]), 0, "ySplit", int32_t(pane[1]), 0,
                             "topLeftCell", uint32_t(pane[3]), uint32_t(pane[2]), uint32_t(pane[3]), uint32_t(pane[2]),
                             "activePane", PaneName(pane[4]), "state", "frozen");
  }
  // Type 2 is a chart sheet, which has no cells to select, so its view ends here.
  if (rc != kOk || shrec_type(s.sheet) == 2) return rc;
  uint32_t c1, r1, c2, r2;
  shrec_get_selection(s.sheet, &c1, &r1, &c2, &r2);
  uint32_t active_row = s.sheet->active_cell[0], active_col = s.sheet->active_cell[1];
  // An active cell outside the engine's grid would give a reference the sheet does not have, so
  // the selection's first corner stands in for it.
  if (active_row >= kEngineRows || active_col >= kEngineColumns) active_row = r1, active_col = c1;
  if (frozen)
    return xml_write_start_tag(out, 1, "selection", "%s%r%r", "pane", PaneName(pane[4]), "activeCell", active_col,
                               active_row, active_col, active_row, "sqref", c1, r1, c2, r2);
  (void)pane_kept;
  // The active cell is passed as both corners of a range because the same format also serves
  // sqref, which may span several cells.
  return xml_write_start_tag(out, 1, "selection", "%r%r", "activeCell", active_col, active_row, active_col, active_row,
                             "sqref", c1, r1, c2, r2);
}

code_t WriteViews(SheetWriter& s) {
  uint8_t window[20];
  // The settings arrive as packed bytes, low byte first: flags in bytes 0 and 1, top row in 2 and
  // 3, left column in 4 and 5. Bytes of 0x2C and 0x01 for the top row mean 0x012C, row index 300.
  shrec_get_window_settings(s.sheet, window);
  bool selected = ((window[0] | (window[1] << 8)) & 0x200) != 0;
  // The scroll position: the model's top row and left column, not the source's.
  const uint32_t top = window[2] | (window[3] << 8), left = window[4] | (window[5] << 8);
  char top_left[32];
  xlsx_format_range(top_left, left, top, left, top);
  const char* scrolled = top != 0 || left != 0 ? top_left : nullptr;
  bytebuf* out = &s.w->out;
  // With no source views, or an empty sheetViews tag with no view inside to keep, a single view is
  // built from the model.
  if (s.t == nullptr || s.t->kind == xmlKindEmptyTag) {
    code_t rc = xml_write_text(out, "<sheetViews>");
    if (rc == kOk)
      rc = xml_write_start_tag(out, 0, "sheetView", "%S%S%s", "tabSelected", selected ? "1" : "", "", "topLeftCell",
                               top_left, "A1", "workbookViewId", "0");
    if (rc == kOk) rc = WritePaneSelection(s, false);
    return rc == kOk ? xml_write_text(out, "</sheetView></sheetViews>") : rc;
  }
  // The source's views: the first one takes the model's tab selection, pane and selection.
  code_t rc = xml_write_token(s.t, out, nullptr);
  // Saved now because s.t is overwritten by each token read below, and the depth is needed to
  // recognise the closing tag.
  int32_t depth = s.t->depth;
  bool first = true;
  xml_override overrides[] = {{"tabSelected", selected ? "1" : nullptr}, {"topLeftCell", scrolled}, {nullptr, nullptr}};
  while (rc == kOk) {
    rc = xlsx_next_inside(s.tok, s.t);
    if (rc != kOk) break;
    if (s.t->kind == xmlKindEndTag && s.t->depth == depth) return xml_write_token(s.t, out, nullptr);
    bool view = xml_name_is(s.t, "sheetView") && (s.t->kind == xmlKindStartTag || s.t->kind == xmlKindEmptyTag);
    // Further views, and anything in sheetViews that is not a view, are copied untouched; the
    // model describes a single view.
    if (!view || !first) {
      rc = xml_copy_element(s.w, s.tok, s.t, nullptr);
      continue;
    }
    first = false;
    // Written as an opening tag even when the source's view was empty, because the selection has
    // to go inside it. The closing tag is then added by hand, as the source has none to copy.
    DXmlToken start = *s.t;
    start.kind = xmlKindStartTag;
    rc = xml_write_token(&start, out, overrides);
    if (rc != kOk || s.t->kind == xmlKindEmptyTag) {
      if (rc == kOk) rc = WritePaneSelection(s, false);
      if (rc == kOk) rc = xml_write_text(out, "</sheetView>");
      continue;
    }
    int32_t view_depth = s.t->depth;
    bool written = false;
    while (rc == kOk) {
      rc = xlsx_next_inside(s.tok, s.t);
      if (rc != kOk) break;
      // A view that ends before any child element was met still gets the model's pane and
      // selection.
      if (s.t->kind == xmlKindEndTag && s.t->depth == view_depth) {
        if (!written) rc = WritePaneSelection(s, false);
        if (rc == kOk) rc = xml_write_token(s.t, out, nullptr);
        break;
      }
      bool element = s.t->kind == xmlKindStartTag || s.t->kind == xmlKindEmptyTag;
      if (element && (xml_name_is(s.t, "pane") || xml_name_is(s.t, "selection"))) {
        // The model's pane and selection take the place of the source's.
        if (!written) rc = WritePaneSelection(s, false);
        // The model's elements are written once, in place of the first pane or selection met.
        // Later ones are dropped: a source with frozen panes may hold a selection for each pane.
        written = true;
        if (rc == kOk && s.t->kind == xmlKindStartTag) rc = xml_skip_element(s.tok, nullptr, nullptr);
        continue;
      }
      // Pane and selection come first among a view's children, so they are written ahead of
      // whatever other element turns up.
      if (element && !written) {
        rc = WritePaneSelection(s, false);
        written = true;
        if (rc != kOk) break;
      }
      rc = xml_copy_element(s.w, s.tok, s.t, nullptr);
    }
  }
  return rc;
}

// Columns are numbered from 0 in the model and from 1 in the file: 0 to 2 becomes min 1, max 3.
// The model's width is the file's width times the digit width, so 70 with a unit of 7 is written
// as 10.
code_t WriteCol(SheetWriter& s, const col_info* c, double unit) {
  char width[32];
  xlsx_number_text(width, c->width / unit);
  // A column's style is kept: it formats the column's empty cells.
  return xml_write_start_tag(&s.w->out, 1, "col", "%d%d%S%D%D%D", "min", int32_t(c->first + 1), "max",
                             int32_t(c->last + 1), "width", c->custom ? width : "", "", "style", int32_t(c->xf), 0,
                             "hidden", c->hidden ? 1 : 0, 0, "customWidth", c->custom ? 1 : 0, 0);
}

// A source col element as the reader holds it (false when it holds none).
bool ReadCol(SheetWriter& s, const DXmlToken* t, col_info* c) {
  // Must convert attributes just as the model's columns were loaded, since WriteCols compares the
  // two field by field, widths included, to decide whether the source element can stay.
  const char* min = FindXmlAttribute(t, "min");
  const char* max = FindXmlAttribute(t, "max");
  const char* width = FindXmlAttribute(t, "width");
  const char* style = FindXmlAttribute(t, "style");
  const char* hidden = FindXmlAttribute(t, "hidden");
  int first = min != nullptr ? std::atoi(min) - 1 : -1;
  int last = max != nullptr ? std::atoi(max) - 1 : -1;
  // If the engine had 256 columns, min 200 and max 300 would give 199 to 255, and min 300 would
  // fail the test below. A missing max gives -1 and fails it as well.
  if (first < 0) first = 0;
  if (last > int(kEngineColumns) - 1) last = int(kEngineColumns) - 1;
  if (first > last) return false;
  // A width counts as custom by being present, even without customWidth; a column with neither
  // takes the sheet's default width.
  bool custom = FindXmlAttribute(t, "customWidth") != nullptr || width != nullptr;
  double w = width != nullptr ? std::atof(width) : 0;
  *c = col_info{uint32_t(first), uint32_t(last),
                custom ? w * s.sheet->digit_width : double(s.sheet->default_col_width) * s.sheet->digit_width,
                style != nullptr ? uint32_t(std::atoi(style)) : 0u, uint8_t(custom ? 1 : 0),
                uint8_t(hidden != nullptr && (std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0) ? 1 : 0)};
  return true;
}

// Pairs the source's col elements with the model's columns by position in the two lists, copying
// the source element where both agree and writing the model's column where they do not. The
// model's leftover columns follow.
code_t WriteCols(SheetWriter& s) {
  uint32_t default_width = 0;
  chunk_array* cols = shrec_col_info(s.sheet, &default_width);
  // Falls back to 1 so that the division in WriteCol cannot be by zero.
  double unit = s.sheet->digit_width != 0 ? double(s.sheet->digit_width) : 1;
  code_t rc = kOk;
  uint32_t i = 0;
  // The cols element may not stand empty, so its opening tag waits for the first column and the
  // closing tag depends on this flag.
  bool open = false;
  if (s.t != nullptr && s.t->kind == xmlKindStartTag) {
    // A source column the model holds as it was read is written as it stood (its outline
    // level, best fit and a range past the engine's last column stay).
    int32_t depth = s.t->depth;
    while (rc == kOk) {
      rc = xlsx_next_inside(s.tok, s.t);
      if (rc != kOk || (s.t->kind == xmlKindEndTag && s.t->depth == depth)) break;
      if (s.t->kind != xmlKindStartTag && s.t->kind != xmlKindEmptyTag) continue;
      col_info source{};
      bool is_col = xml_name_is(s.t, "col");
      bool held = is_col && ReadCol(s, s.t, &source);
      if (is_col && !held) {
        // Columns wholly past the engine's last are not in the model: they stay as they were.
        if (!open) rc = xml_write_text(&s.w->out, "<cols>");
        open = true;
        if (rc == kOk) rc = xml_copy_element(s.w, s.tok, s.t, nullptr);
        continue;
      }
      // Source columns beyond the end of the model's list are no longer in the model and are
      // dropped, as is any child that is not a col.
      if (!is_col || i >= cols->count) {
        if (s.t->kind == xmlKindStartTag) rc = xml_skip_element(s.tok, nullptr, nullptr);
        continue;
      }
      const col_info* c = static_cast<col_info*>(chunk_array_at(cols, i++));
      if (!open) rc = xml_write_text(&s.w->out, "<cols>");
      open = true;
      // Every field the model holds must agree. One difference and the element is rebuilt from the
      // model, without the extra attributes of the source.
      bool same = c->first == source.first && c->last == source.last && c->width == source.width &&
                  c->xf == source.xf && c->custom == source.custom && c->hidden == source.hidden;
      if (rc == kOk) rc = same ? xml_copy_element(s.w, s.tok, s.t, nullptr) : WriteCol(s, c, unit);
      // Copying an element consumes it, but WriteCol does not touch the tokenizer, so the replaced
      // element's remainder is skipped here.
      if (rc == kOk && !same && s.t->kind == xmlKindStartTag) rc = xml_skip_element(s.tok, nullptr, nullptr);
      if (rc == kOk) rc = xlsx_write_flush_big(s.w);
    }
  }
  for (; i < cols->count && rc == kOk; ++i) {
    if (!open) rc = xml_write_text(&s.w->out, "<cols>");
    open = true;
    if (rc == kOk) rc = WriteCol(s, static_cast<col_info*>(chunk_array_at(cols, i)), unit);
    if (rc == kOk) rc = xlsx_write_flush_big(s.w);
  }
  return rc == kOk && open ? xml_write_text(&s.w->out, "</cols>") : rc;
}

// #N/A has no case of its own: it is the answer for each code not listed.
const char* ErrorText(uint32_t code) {
  switch (code) {
    case kErrorNull: return "#NULL!";
    case kErrorDiv0: return "#DIV/0!";
    case kErrorValue: return "#VALUE!";
    case kErrorRef: return "#REF!";
    case kErrorName: return "#NAME?";
    case kErrorNum: return "#NUM!";
    default: return "#N/A";
  }
}

// The value text and t attribute of a value (t null: a number, the default).
code_t ValueText(const calc_value* v, bool formula, char* number, char** owned, const char** text, const char** type) {
  *owned = nullptr;
  *text = nullptr;
  *type = nullptr;
  // An array is represented by its first element. An empty one leaves text null, so no value is
  // written, and an array within an array is refused.
  if (v->kind == kValueArray) {
    if (v->u.array.rows == 0 || v->u.array.cols == 0 || v->u.array.elems == nullptr) return kOk;
    if (v->u.array.elems[0].kind == kValueArray) return kErrNotImplemented;
    return ValueText(&v->u.array.elems[0], formula, number, owned, text, type);
  }
  switch (v->kind) {
    case kValueInt:
      // The caller's number buffer must hold at least 32 bytes. On return text may point into it
      // or into owned, so both must outlive the use of text, and the caller frees owned.
      std::snprintf(number, 32, "%d", v->u.i);
      *text = number;
      return kOk;
    case kValueNumber:
      *text = xlsx_number_text(number, v->u.d);
      return kOk;
    case kValueText:
      *owned = xlsx_utf8_dup(v->u.text != nullptr ? v->u.text : u"");
      if (*owned == nullptr) return kErrMemory;
      *text = *owned;
      *type = formula ? "str" : "inlineStr";
      // A formula's text result has the type "str" and stands in the value element. Plain text
      // starts out as an inline string, which WriteCell may replace with a shared string index.
      return kOk;
    case kValueError:
      *text = ErrorText(v->u.error);
      *type = "e";
      return kOk;
    case kValueBool:
      *text = v->u.flag ? "1" : "0";
      *type = "b";
      return kOk;
    // Other kinds, such as blank, leave text null, and the cell is written without a value.
    default:
      return kOk;
  }
}

// Returns the first array range whose rectangle covers the cell, the edges included, or null.
formula_range* ArrayRange(sheet_rec* s, uint32_t col, uint32_t row) {
  for (uint32_t i = 0; i < s->array_formulas.count; ++i) {
    formula_range* r = static_cast<formula_range*>(chunk_array_at(&s->array_formulas, i));
    if (r->first_row <= row && row <= r->last_row && r->first_col <= col && col <= r->last_col) return r;
  }
  return nullptr;
}

// A formula's text without its "=" (and an array's "{=" and "}").
code_t FormulaText(sheet_rec* s, uint32_t col, uint32_t row, const formula* f, char** out) {
  *out = nullptr;
  wchar* wide = nullptr;
  const wchar* text = nullptr;
  if (formula_is_parsed(f)) {
    code_t rc = formula_to_text(s, row, col, f, &wide, nullptr);
    if (rc != kOk) return rc;
    // Edits the rendered text in place, which is possible because wide is this function's own
    // copy.
    if (wide != nullptr) xlsx_unquote_sheet_names(wide);
    text = wide;
  } else {
    // This text belongs to the formula; wide stays null, so the free below does nothing to it.
    text = f->text;
  }
  if (text == nullptr) text = u"";
  uint32_t n = wstr_len(text);
  uint32_t from = 0;
  // For "{=A1*2}" n is 7: from becomes 2, n drops to 6, and the four characters "A1*2" are copied.
  if (n >= 2 && text[0] == u'{' && text[1] == u'=') {
    from = 2;
    if (text[n - 1] == u'}') --n;
  } else if (n >= 1 && text[0] == u'=') {
    from = 1;
  }
  // Copied before wide is freed, since text may point into it.
  wchar* cut = wstr_dup_n(text + from, n - from);
  std::free(wide);
  if (cut == nullptr) return kErrMemory;
  *out = xlsx_utf8_dup(cut);
  std::free(cut);
  return *out != nullptr ? kOk : kErrMemory;
}

// Works in two steps: first it settles the value, the type and the form the formula takes, then it
// writes the tag and its children. The strings chosen may point into the local buffers, so those
// must last until the end.
code_t WriteCell(SheetWriter& s, cell_handle h) {
  bytebuf* out = &s.w->out;
  char number[32];
  char* owned = nullptr;
  const char* text = nullptr;
  const char* type = nullptr;
  char* formula_text = nullptr;
  const char* kept_formula = nullptr;  // the source's own text, already in XML form
  const char* array_ref = nullptr;
  const char* shared_ref = nullptr;
  bool shared_member = false;
  char group_si[16] = "";
  char ref[32];
  code_t rc = kOk;
  const calc_operand& op = h->content;
  bool is_formula = op.kind == kOperandFormula;
  // Fails the save rather than writing a cell that has lost its content. Nothing is allocated yet,
  // so returning directly leaks nothing.
  if (op.kind == kOperandArea) return kErrNotImplemented;
  if (is_formula) {
    // The cached result is fetched first because it is written whichever form the formula takes,
    // including in array cells that carry no formula.
    rc = ValueText(&op.u.formula.cached, true, number, &owned, &text, &type);
    formula_range* array = ArrayRange(s.sheet, h->col, h->row);
    if (rc == kOk && array != nullptr) {
      // The array's formula stands at its anchor; its other cells hold only values.
      if (array->first_row == h->row && array->first_col == h->col) {
        rc = FormulaText(s.sheet, array->master_col, array->master_row, &array->master, &formula_text);
        xlsx_format_range(ref, array->first_col, array->first_row, array->last_col, array->last_row);
        array_ref = ref;
      } else {
        // The cell goes on as a plain value but keeps the type found for a formula result, so text
        // stays "str".
        is_formula = false;
      }
    } else if (rc == kOk) {
      // A member of a shared group names the group; the anchor defines it.
      formula_range* member = SharedOf(&op.u.formula.f);
      // A cell that refers to a shared range is a member; only one that does not is looked up as a
      // possible anchor.
      formula_range* anchor = member == nullptr ? shrec_find_anchor_range(s.sheet, h->row, h->col) : nullptr;
      // Lying in the range is not enough: the anchor is the one cell at the master position. Other
      // cells there have formulas of their own and are written separately.
      if (anchor != nullptr && ((anchor->flags & 1) != 0 || anchor->master_row != h->row || anchor->master_col != h->col))
        anchor = nullptr;
      // A member before its anchor or outside its range is written whole.
      if (member != nullptr && (Before(h->row, h->col, member->master_row, member->master_col) ||
                                h->row < member->first_row || h->row > member->last_row ||
                                h->col < member->first_col || h->col > member->last_col))
        member = nullptr;
      // If neither a member nor an anchor is left, the index is -1, GroupValid answers no, and the
      // cell takes the ordinary route below.
      int32_t k = SharedIndex(s.sheet, member != nullptr ? member : anchor);
      bool grouped = false;
      rc = GroupValid(s, k, &grouped);
      if (rc == kOk && grouped) {
        // Group numbers are table indexes, so they may have gaps where a range was not written as
        // a group.
        std::snprintf(group_si, sizeof group_si, "%d", k);
        if (member != nullptr) shared_member = true;
        else xlsx_format_range(ref, anchor->first_col, anchor->first_row, anchor->last_col, anchor->last_row);
        if (anchor != nullptr) shared_ref = ref;
      }
      // A group's anchor comes this way too, because its f element carries the formula's text.
      // Members need no text and leave the source alone.
      if (rc == kOk && !shared_member) rc = SourceFormula(s, h->col, h->row, &op.u.formula.f, &kept_formula);
      if (rc == kOk && !shared_member && kept_formula == nullptr)
        rc = FormulaText(s.sheet, h->col, h->row, &op.u.formula.f, &formula_text);
    }
  } else {
    rc = ValueText(&op.u.value, false, number, &owned, &text, &type);
    // An empty text is a shared string only when the source's strings held one; otherwise it
    // stays an empty inline string.
    bool empty_text = op.u.value.kind == kValueText && (op.u.value.u.text == nullptr || op.u.value.u.text[0] == 0);
    if (rc == kOk && empty_text && xlsx_save_string_index(s.w, u"") < 0) {
      text = "";
      type = "inlineStr";
    } else if (rc == kOk && op.u.value.kind == kValueText) {
      // Text found among the saved shared strings is written as its index with type "s"; otherwise
      // the inline form chosen by ValueText stands.
      int32_t index = xlsx_save_string_index(s.w, op.u.value.u.text != nullptr ? op.u.value.u.text : u"");
      if (index >= 0) {
        std::snprintf(number, sizeof number, "%d", index);
        text = number;
        type = "s";
      }
    }
  }
  if (rc == kOk) {
    // A cell with neither formula nor value is still written, as an empty tag, so that its style
    // survives.
    bool empty = !is_formula && text == nullptr;
    rc = xml_write_start_tag(out, empty, "c", "%r%D%S", "r", h->col, h->row, h->col, h->row, "s", int32_t(h->xf), 0, "t",
                             type != nullptr ? type : "n", "n");
    if (rc == kOk && is_formula && shared_member) {
      rc = xml_write_start_tag(out, 1, "f", "%s%s", "t", "shared", "si", group_si);
    } else if (rc == kOk && is_formula) {
      if (array_ref != nullptr) rc = xml_write_start_tag(out, 0, "f", "%s%s", "t", "array", "ref", array_ref);
      else if (shared_ref != nullptr) rc = xml_write_start_tag(out, 0, "f", "%s%s%s", "t", "shared", "ref", shared_ref, "si", group_si);
      else rc = xml_write_text(out, "<f>");
      // The source's text is already escaped and goes out as it is; escaping it again would turn
      // an "&amp;" into "&amp;amp;". Text rendered from the model has yet to be escaped.
      if (rc == kOk) rc = kept_formula != nullptr ? xml_write_text(out, kept_formula) : xml_write_escaped(out, formula_text);
      if (rc == kOk) rc = xml_write_text(out, "</f>");
    }
    if (rc == kOk && text != nullptr) {
      bool inline_text = type != nullptr && std::strcmp(type, "inlineStr") == 0;
      // The xml:space attribute keeps leading and trailing blanks of inline text from being
      // dropped by a reader.
      rc = xml_write_text(out, inline_text ? "<is><t xml:space=\"preserve\">" : "<v>");
      if (rc == kOk) rc = xml_write_escaped(out, text);
      if (rc == kOk) rc = xml_write_text(out, inline_text ? "</t></is>" : "</v>");
    }
    if (rc == kOk && !empty) rc = xml_write_text(out, "</c>");
  }
  // The single exit for everything allocated above, which is why the steps set rc and fall through
  // instead of returning.
  std::free(owned);
  std::free(formula_text);
  return rc;
}

// The source rows' attributes the model does not hold, kept while every row entry the open
// made still stands at its row: an insertion or deletion of rows moves the entries after it,
// and attributes kept by row number would land on other rows (they are then left out).
struct KeptRows {
  const chunk_array* source = nullptr;  // null: none kept
  uint32_t next = 0;
  // The attributes of the row (rows asked in ascending order), or null.
  const char* Of(uint32_t row) {
    // The cursor moves forward only, so a row that was passed cannot be asked for again.
    if (source == nullptr) return nullptr;
    auto at = [this](uint32_t i) { return static_cast<const xlsx_source_row*>(chunk_array_at(const_cast<chunk_array*>(source), i)); };
    while (next < source->count && at(next)->row < row) ++next;
    return next < source->count && at(next)->row == row ? at(next)->attrs : nullptr;
  }
};

// Walks the source's rows and the model's row entries together and keeps the attributes only if
// each source row still has an entry at its number. It is all or nothing, because one missing
// entry means the others may have moved.
KeptRows KeepRows(sheet_rec* sheet, chunk_array* rows) {
  KeptRows kept;
  const xlsx_part_rec* part = static_cast<const xlsx_part_rec*>(shrec_part(sheet));
  if (part == nullptr || part->source_rows.count == 0) return kept;
  chunk_array* source = const_cast<chunk_array*>(&part->source_rows);
  uint32_t m = 0;
  int64_t last = -1;
  for (uint32_t i = 0; i < source->count; ++i) {
    uint32_t row = static_cast<const xlsx_source_row*>(chunk_array_at(source, i))->row;
    if (int64_t(row) <= last) return kept;  // not in row order
    last = row;
    while (m < rows->count && static_cast<row_info*>(chunk_array_at(rows, m))->row < row) ++m;
    // With source rows 0 and 4, a row inserted between them leaves entries at 0 and 5. Row 4 is
    // not found, so nothing is kept. Extra entries in the model do no harm: the loop above steps
    // over them.
    if (m == rows->count || static_cast<row_info*>(chunk_array_at(rows, m))->row != row) return kept;
  }
  kept.source = source;
  return kept;
}

code_t WriteRowStart(bytebuf* out, uint32_t row, const row_info* info, bool empty, const char* kept) {
  char height[32] = "";
  // Flag bit 4 marks a row with a height to write. The model counts in twentieths of a point, so
  // 300 becomes 15.
  if (info != nullptr && (info->flags & 4) != 0) xlsx_number_text(height, info->height / 20.0);
  uint8_t flags = info != nullptr ? info->flags : 0;
  code_t rc = xml_write_start_tag(out, empty, "row", "%d%S%D%D", "r", int32_t(row + 1), "ht", height, "", "hidden",
                                  (flags & 1) ? 1 : 0, 0, "customHeight", (flags & 2) ? 1 : 0, 0);
  // The tag was written complete with its end. To add the kept attributes, the two characters of
  // "/>" or the one of ">" are cut off and put back afterwards.
  if (rc != kOk || kept == nullptr) return rc;
  // The source's attributes go before the tag's end.
  out->length -= empty ? 2 : 1;
  // Nothing is put between, so the kept text must bring its own leading space, and it must not
  // repeat an attribute written above, which would make the XML ill-formed.
  rc = xml_write_text(out, kept);
  return rc == kOk ? xml_write_text(out, empty ? "/>" : ">") : rc;
}

// Merges two ascending lists, the row entries and the cells, into rows, while WriteCell follows
// the source's cells through s.source.
code_t WriteData(SheetWriter& s) {
  uint32_t default_height = 0;
  chunk_array* rows = shrec_row_info(s.sheet, &default_height);
  cell_list* cells = shrec_cells(s.sheet);
  uint32_t cell_count = cell_list_count(cells);
  bytebuf* out = &s.w->out;
  SourceCell source;
  // An empty source sheetData has no cells and no end tag, so it is not read at all.
  if (s.t != nullptr && s.t->kind == xmlKindStartTag) {
    source.active = true;
    source.depth = s.t->depth;
    s.source = &source;
  }
  // The source element is read to its end whatever the model holds.
  auto drain = [&s, &source]() -> code_t {
    code_t r = kOk;
    while (r == kOk && source.active && !source.done) r = NextSourceCell(s);
    // Cleared because the pointer refers to a local that ends with this function.
    s.source = nullptr;
    return r;
  };
  if (rows->count == 0 && cell_count == 0) {
    // Even with nothing to write, the source's rows must be consumed: the caller does not skip a
    // sheetData element and would otherwise take its rows for children of the worksheet.
    code_t r = drain();
    return r == kOk ? xml_write_text(out, "<sheetData/>") : r;
  }
  code_t rc = xml_write_text(out, "<sheetData>");
  KeptRows kept = KeepRows(s.sheet, rows);
  uint32_t r = 0, c = 0;
  cell_handle h = nullptr;
  // A cell whose block cannot be brought back fails the save: read as no cell it would end the
  // sheet there.
  if (rc == kOk && c < cell_count) rc = cell_list_read(&h, cells, c);
  // Each pass writes the lower of the next entry's row and the next cell's row. Entries at 1 and 4
  // with cells in rows 2 and 4 give row 1 without cells, row 2 without an entry, and row 4 with
  // both.
  while (rc == kOk && (r < rows->count || h != nullptr)) {
    const row_info* info = r < rows->count ? static_cast<row_info*>(chunk_array_at(rows, r)) : nullptr;
    // With no entries left, the highest value lets the next cell's row win.
    uint32_t row = info != nullptr ? info->row : 0xFFFFFFFF;
    if (h != nullptr && h->row < row) row = h->row;
    // An entry for a later row is set aside, and r does not advance, so it is considered again on
    // the next pass.
    if (info != nullptr && info->row != row) info = nullptr;
    if (info != nullptr) ++r;
    bool has_cells = h != nullptr && h->row == row;
    rc = WriteRowStart(out, row, info, !has_cells, info != nullptr ? kept.Of(row) : nullptr);
    while (rc == kOk && h != nullptr && h->row == row) {
      rc = WriteCell(s, h);
      // Both loops rely on the release clearing h: after the last cell no new handle is read, and
      // the null ends them.
      cell_handle_release(&h);
      if (rc == kOk) rc = xlsx_write_flush_big(s.w);
      if (rc == kOk && ++c < cell_count) rc = cell_list_read(&h, cells, c);
    }
    if (rc == kOk && has_cells) rc = xml_write_text(out, "</row>");
    if (rc == kOk) rc = xlsx_write_flush_big(s.w);
  }
  if (h != nullptr) cell_handle_release(&h);
  // Done even after an error, so that s.source is cleared; the first error is the one returned.
  code_t drained = drain();
  if (rc == kOk) rc = drained;
  return rc == kOk ? xml_write_text(out, "</sheetData>") : rc;
}

code_t WriteProtection(SheetWriter& s) {
  // Writing nothing is enough to drop a source's protection, since the caller skips the element
  // this one replaces.
  if (!shrec_is_protected(s.sheet)) return kOk;
  // The source's password hash and per-object options stay with the sheet.
  if (s.t != nullptr) {
    // A copy closed as an empty tag, so no end tag has to follow; the caller skips the rest of the
    // source element if it had any.
    DXmlToken tag = *s.t;
    tag.kind = xmlKindEmptyTag;
    // The source's element may have been there with protection switched off, so the switch is set
    // to match the model.
    xml_override sheet_on[] = {{"sheet", "1"}, {nullptr, nullptr}};
    return xml_write_token(&tag, &s.w->out, sheet_on);
  }
  return xml_write_text(&s.w->out, "<sheetProtection sheet=\"1\" objects=\"1\" scenarios=\"1\"/>");
}

code_t WriteMerges(SheetWriter& s) {
  chunk_array* merged = shrec_merged_ranges(s.sheet);
  // The element is left out altogether when there are no merged ranges, as it may not be empty.
  if (merged->count == 0) return kOk;
  code_t rc = xml_write_start_tag(&s.w->out, 0, "mergeCells", "%d", "count", int32_t(merged->count));
  for (uint32_t i = 0; i < merged->count && rc == kOk; ++i) {
    const merged_range* m = static_cast<merged_range*>(chunk_array_at(merged, i));
    rc = xml_write_start_tag(&s.w->out, 1, "mergeCell", "%r", "ref", m->first_col, m->first_row, m->last_col, m->last_row);
    if (rc == kOk) rc = xlsx_write_flush_big(s.w);
  }
  return rc == kOk ? xml_write_text(&s.w->out, "</mergeCells>") : rc;
}

// Reads s.t through the writers, so the caller must set it first: to the source element being
// replaced, or to null.
code_t WriteOwned(SheetWriter& s, int32_t place) {
  switch (place) {
    case kDimension: return WriteDimension(s);
    case kViews: return WriteViews(s);
    case kCols: return WriteCols(s);
    case kData: return WriteData(s);
    case kProtection: return WriteProtection(s);
    default: return WriteMerges(s);
  }
}

// The source's hyperlinks element, each link's cells moved through the row and column edits
// since the part was read; a link whose cells were all deleted goes, and the element with the
// last of them (it may not stand empty).
code_t CopyHyperlinks(SheetWriter& s, DXmlToken* t) {
  // Without recorded row or column edits the references still hold, and the element is copied as a
  // whole.
  if (t->kind != xmlKindStartTag || s.sheet->edits.count == 0) return xml_copy_element(s.w, s.tok, t, nullptr);
  bytebuf* out = &s.w->out;
  // Remembers where the element starts so that it can be taken back if no link survives. That
  // needs the bytes from here on to be still in the buffer, so this loop does not flush between
  // links.
  const uint32_t mark = out->length;
  code_t rc = xml_write_token(t, out, nullptr);
  const int32_t depth = t->depth;
  uint32_t kept = 0;
  while (rc == kOk) {
    rc = xlsx_next_inside(s.tok, t);
    if (rc != kOk) break;
    if (t->kind == xmlKindEndTag && t->depth == depth) {
      if (kept == 0) out->length = mark;
      else rc = xml_write_token(t, out, nullptr);
      break;
    }
    bool link = (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, "hyperlink");
    const char* ref = link ? FindXmlAttribute(t, "ref") : nullptr;
    // Preset to values just past the sheet, so a missing reference fails the range test below and
    // the element is passed through.
    uint32_t range[4] = {kXlsxRows, kXlsxColumns, kXlsxRows, kXlsxColumns};
    if (ref != nullptr) xlsx_cell_ref_parse(ref, range);
    if (range[kRefFirstRow] >= kXlsxRows || range[kRefFirstCol] >= kXlsxColumns || range[kRefLastRow] >= kXlsxRows ||
        range[kRefLastCol] >= kXlsxColumns) {
      // Anything else (or a link without a reference the model reads) comes through as it was.
      kept += link ? 1 : 0;
      rc = xml_copy_element(s.w, s.tok, t, nullptr);
      continue;
    }
    merged_range m{range[kRefFirstRow], range[kRefFirstCol], range[kRefLastRow], range[kRefLastCol]};
    bool gone = false;
    // The edits are replayed in the order they were made, each on the result of the one before,
    // because a step's position refers to the sheet as it stood then.
    for (uint32_t i = 0; i < s.sheet->edits.count && !gone; ++i) {
      const sheet_edit_step* step = static_cast<const sheet_edit_step*>(chunk_array_at(&s.sheet->edits, i));
      struct_edit e{step->operation, s.sheet, nullptr, s.sheet, step->position, step->count};
      uint8_t changed = 0, remove = 0;
      range_adjust_for_edit(&e, &m, &changed, &remove);
      // A link is gone when its cells were deleted or when insertions pushed its first cell off
      // the sheet. One that is only partly pushed off is trimmed to the last row or column.
      gone = remove != 0 || m.first_row >= kXlsxRows || m.first_col >= kXlsxColumns;
      if (m.last_row >= kXlsxRows) m.last_row = kXlsxRows - 1;
      if (m.last_col >= kXlsxColumns) m.last_col = kXlsxColumns - 1;
    }
    if (gone) {
      // A dropped link is not counted in kept, and its children are skipped with it.
      if (t->kind == xmlKindStartTag) rc = xml_skip_element(s.tok, nullptr, nullptr);
      continue;
    }
    char text[80];
    xlsx_format_range(text, m.first_col, m.first_row, m.last_col, m.last_row);
    const xml_override moved[] = {{"ref", text}, {nullptr, nullptr}};
    ++kept;
    // Only the reference is replaced; the link's other attributes and its content are copied.
    rc = xml_copy_element(s.w, s.tok, t, moved);
  }
  return rc;
}

// Matches the number kept in the sheet's part record, not the sheet's position in the workbook.
// Sheets without a part record are passed over, so a sheet returned from here has one.
sheet_rec* SheetByNumber(void* workbook, uint32_t number) {
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    if (r != nullptr && r->sheet_number == number) return s;
  }
  return nullptr;
}

}  // namespace

// Without a source the part is built from the model. With one, the source is streamed through
// once: owned elements are replaced, missing ones are inserted at their places, and the rest is
// copied.
code_t xlsx_write_sheet(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  sheet_rec* sheet = SheetByNumber(workbook, w->sheet_number);
  if (sheet == nullptr) return kErrUnknown;
  SheetWriter s{w, sheet, workbook, nullptr, nullptr};
  // Frees the shared-group verdicts on every way out of this function, of which there are several.
  struct FreeGroups {
    bytebuf* b;
    ~FreeGroups() { bytebuf_free(b); }
  } free_groups{&s.groups};
  bool chart_sheet = shrec_type(sheet) == 2;
  code_t rc = kOk;
  // A chart sheet of the source holds nothing the model writes: it stays as it was.
  if (source != nullptr && chart_sheet) return xlsx_copy_part(w, source, name, workbook);
  if (source == nullptr) {
    rc = xml_write_text(&w->out, kXmlDeclaration);
    if (rc == kOk)
      rc = xml_write_start_tag(&w->out, 0, chart_sheet ? "chartsheet" : "worksheet", "%s%s", "xmlns", kMainNamespace,
                               "xmlns:r", kRelNamespace);
    for (int32_t place : kOwned) {
      if (rc != kOk) break;
      // A chart sheet has no cells, so the elements that describe them are left out.
      if (chart_sheet && (place == kDimension || place == kData || place == kCols)) continue;
      // s.t is still null here, so each writer builds its element from the model.
      rc = WriteOwned(s, place);
    }
    // A new chart sheet's chart lives in the drawing its relationships name.
    xlsx_part_rec* part = static_cast<xlsx_part_rec*>(shrec_part(sheet));
    if (rc == kOk && chart_sheet && part->drawing_ids.count != 0)
      rc = xml_write_start_tag(&w->out, 1, "drawing", "%s", "r:id", *static_cast<char**>(chunk_array_at(&part->drawing_ids, 0)));
    if (rc == kOk) rc = xml_write_text(&w->out, chart_sheet ? "</chartsheet>" : "</worksheet>");
    return rc == kOk ? xlsx_write_flush(w) : rc;
  }
  xlsx_part_stream stream;
  rc = xlsx_start_part(source, &stream, name);
  DXmlToken t{};
  s.tok = source->tokenizer;
  bool root = false, worksheet = false;
  // Copies what stands before the root, such as the XML declaration, and stops at the first
  // element.
  while (rc == kOk && !root) {
    rc = xlsx_next_inside(source->tokenizer, &t);
    if (rc != kOk) break;
    root = t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag;
    if (t.kind == xmlKindEmptyTag && xml_name_is(&t, "worksheet")) {
      // An empty worksheet holds nothing to keep: the part is written as a new one.
      w->out.length = 0;
      // The inner call writes a declaration of its own, so what was copied so far has to be
      // discarded first or it would stand there twice.
      return xlsx_write_sheet(w, nullptr, name, workbook);
    }
    worksheet = root && t.kind == xmlKindStartTag && xml_name_is(&t, "worksheet");
    if (!worksheet) rc = xml_copy_element(w, source->tokenizer, &t, nullptr);
    else rc = xlsx_write_root(&w->out, &t, nullptr);
  }
  // A chart sheet (or anything else) of the source comes through as it was.
  if (rc == kOk && !worksheet) rc = xlsx_copy_rest(w, source->tokenizer, &t);
  if (rc != kOk || !worksheet) return rc == kOk ? xlsx_write_flush(w) : rc;
  uint32_t done = 0;  // bit per owned place written
  // Writes the owned elements that belong before the given place and have not been written. If a
  // source has just sheetData and pageMargins, dimension, views and columns go before sheetData,
  // and protection and merged ranges before pageMargins.
  auto write_before = [&](int32_t order) -> code_t {
    for (int32_t place : kOwned) {
      if (place >= order || (done & (1u << place)) != 0) continue;
      done |= 1u << place;
      // The source has no element for this place at this point, so the writer must work from the
      // model alone and leave the tokenizer where it is.
      s.t = nullptr;
      code_t r = WriteOwned(s, place);
      if (r == kOk) r = xlsx_write_flush_big(w);
      if (r != kOk) return r;
    }
    return kOk;
  };
  // Kept because t is reused for every token; the end tag at this depth closes the worksheet.
  int32_t depth = t.depth;
  while (rc == kOk) {
    rc = xlsx_next_inside(source->tokenizer, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      // Model elements whose places lie after the source's last child go at the end, in order.
      rc = write_before(kSheetOrderCount);
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      if (rc == kOk) rc = xlsx_copy_rest(w, source->tokenizer, &t);
      break;
    }
    bool element = t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag;
    int32_t order = element ? OrderOf(&t) : -1;
    // Text between elements and elements of unknown name have no place, so they trigger no
    // insertion and are copied where they stand.
    if (order >= 0) rc = write_before(order);
    if (rc != kOk) break;
    bool owned = false;
    for (int32_t place : kOwned) owned = owned || place == order;
    // The bit is set before writing, so each owned element appears once, whether it replaces the
    // source's or was inserted earlier.
    if (owned && (done & (1u << order)) == 0) {
      done |= 1u << order;
      s.t = &t;
      rc = WriteOwned(s, order);
      // The writers of the views and columns consumed the source element; the others replace it.
      if (rc == kOk && order != kViews && order != kCols && order != kData && t.kind == xmlKindStartTag)
        rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
      s.t = nullptr;
    } else if (owned) {
      // A repeated element, or one that comes after its place was already filled, is dropped, as
      // the model's version is in the output.
      if (t.kind == xmlKindStartTag) rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
    } else if (order == kHyperlinks) {
      rc = CopyHyperlinks(s, &t);
    } else {
      rc = xml_copy_element(w, source->tokenizer, &t, nullptr);
    }
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

}  // namespace sheet
