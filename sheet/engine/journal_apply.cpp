// Applying one journal record to the workbook, and taking one back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/typed_input.h"

namespace sheet {

namespace {

// Replays one journal record against the workbook of an edit session, or takes it back. Each entry
// point switches on the record's kind, finds its sheets by name and calls the workbook directly or
// through a helper for edits, pastes, formats, spans, sorts and charts. Records hold cell contents
// as text, so a cell is written by parsing that text at its target position and handing the
// operand to the sheet. Undo works from the old texts, formats and sizes in the record, and for
// several kinds it alters the record and applies it again. The session's cut and copy marks are
// shared state that both directions set or drop.
void* FindSheet(edit_session* s, const wchar* name) {
  if (name == nullptr || s->workbook == nullptr) return nullptr;
  return book_find_sheet(s->workbook, name, int32_t(wstr_len(name)));
}

// mark_sheet and mark_range keep their old values here, so they mean something only while one of
// the two marks is set.
void ClearMarks(edit_session* s) { s->cut_mark = s->copy_mark = 0; }

// The workbook calls take the column before the row, while a cell_range position is built with the
// row first.
void Select(edit_session* s, void* sheet, const cell_range& r) {
  book_set_active_sheet(s->workbook, sheet);
  sheet_set_selection(sheet, r.first.col, r.first.row, r.last.col, r.last.row);
}

// Both ends of a range are inclusive, so columns 2 to 4 give 3 and an ordered range gives at least
// 1. Width is also the divisor that turns a row-major cell index back into column and row offsets,
// so it must not be 0.
uint32_t Width(const cell_range& r) { return uint32_t(r.last.col) - r.first.col + 1; }
uint32_t Height(const cell_range& r) { return uint32_t(r.last.row) - r.first.row + 1; }

// The cell's number-format text, or null when the cell does not exist.
const wchar* CellFormat(edit_session* s, void* sheet, uint32_t col, uint32_t row, uint16_t* id = nullptr) {
  // The flags go both ways: on input they ask for the number format, on return they also tell
  // whether the cell exists.
  cell_info info{};
  info.flags = kInfoNumberFormat;
  if (sheet_get_cell_info(sheet, col, row, &info, session_locale(s)) != kOk) return nullptr;
  // The id is passed on even when the cell does not exist; it stays untouched only when the lookup
  // itself fails.
  if (id != nullptr) *id = info.numfmt_id;
  return (info.flags & kInfoCellExists) ? info.numfmt_text : nullptr;
}

// Parses a text as typed at the cell under a number format.
code_t Parse(edit_session* s, void* sheet, uint32_t col, uint32_t row, const wchar* text,
             const wchar* format, calc_operand* out, wchar** implied = nullptr) {
  value_input in{};
  // A null text counts as an empty one, which is how a record says that the cell had no content.
  const wchar* t = text != nullptr ? text : u"";
  code_t rc = value_parse_input(sheet, col, row, format, t, wstr_len(t), session_locale(s), &in, nullptr);
  // Parsing can fail through the return code or through the report. Both become an error code
  // here, and what was parsed so far is freed either way, so a caller has nothing to release after
  // a failure. ApplyEdit calls the parser itself because it needs the report.
  if (rc != kOk || in.report.kind != 0) {
    operand_free(&in.content);
    std::free(in.format);
    return rc != kOk ? rc : kErrUnknown;
  }
  *out = in.content;
  // A caller that asks for the implied format takes it over and must free it.
  if (implied != nullptr) *implied = in.format;
  else std::free(in.format);
  return kOk;
}

// Sets a cell's content (taken over) and, when given, its XF or its number format.
code_t Set(edit_session* s, void* sheet, uint32_t col, uint32_t row, calc_operand* op,
           int32_t xf = -1, const wchar* numfmt = nullptr, int32_t numfmt_id = -1) {
  // The operand is given up by the caller in each case: it is freed below whether or not the cell
  // accepted it, so callers must not free or reuse it afterwards.
  cell_change_request req{};
  req.content_flags = kChangeContent;
  req.operand = op;
  // Index 0 is a usable XF, so a negative value is what stands for leaving the format alone.
  if (xf >= 0) {
    req.format_flags |= kChangeXfIndex;
    req.xf_index = uint32_t(xf);
  }
  // A number format can be given by text, by id or by both; with a text alone the id goes out as
  // 0.
  if (numfmt != nullptr || numfmt_id >= 0) {
    req.format_flags |= kChangeNumberFormat;
    req.numfmt_text = numfmt;
    req.numfmt_id = numfmt_id >= 0 ? uint32_t(numfmt_id) : 0;
  }
  code_t rc = sheet_set_cell_value(sheet, col, row, &req, session_locale(s));
  operand_free(op);  // emptied when the cell took it
  return rc;
}

// The number format of an XF, for parsing a saved text where it goes.
const wchar* XfFormat(edit_session* s, uint32_t xf) {
  // On failure the null result reaches Parse as "no format", so the text is still parsed, just
  // without a format to guide it.
  xf_text_summary t{};
  if (book_xf_number_format(s->workbook, xf, &t, session_locale(s)) != kOk) return nullptr;
  return t.numfmt_text;
}

// A reference either carries the marker for its own sheet or holds the sheet's pointer as an
// integer, and both forms have to match.
bool SameSheet(const cell_ref& r, void* own) { return r.sheet == kRefSheetSelf || r.sheet == uintptr_t(own); }

// Moves references of a formula at (row, col) that lie in the source range by (dr, dc).
void MoveReferences(formula* f, uint32_t row, uint32_t col, void* src_sheet, const cell_range& src,
                    int32_t dr, int32_t dc) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return;
  auto inside = [&](const cell_ref& r) {
    uint32_t rr, cc;
    // Stored rows and columns may be offsets from the formula's cell, so they are resolved to real
    // positions before being compared with the source range.
    ref_resolve(&rr, &cc, &r, row, col);
    return SameSheet(r, src_sheet) && rr >= src.first.row && rr <= src.last.row &&
           cc >= src.first.col && cc <= src.last.col;
  };
  // The formula's own cell is the same before and after, so adding the distance to the stored
  // value moves the target equally for absolute and relative references.
  auto move = [&](cell_ref& r) {
    r.row += dr;
    r.col += dc;
  };
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeCellRef) {
      if (inside(n->cref)) move(n->cref);
    } else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
      area_ref* a = n->operand.u.area;
      // An area moves only when both corners lie in the source range; one that reaches outside it
      // keeps its corners.
      if (inside(a->first) && inside(a->second)) {
        move(a->first);
        move(a->second);
      }
    } else if (n->kind == kNodeEmbedded) {
      // An embedded formula has no position of its own, so its references resolve against the cell
      // that holds the outer formula.
      MoveReferences(&n->sub, row, col, src_sheet, src, dr, dc);
    }
  }
}

// References of a formula at (row, col) that name no sheet are bound to the sheet.
void BindSheet(formula* f, void* sheet) {
  if (f == nullptr || !formula_is_parsed(f) || f->nodes == nullptr) return;
  for (uint32_t i = 0; i < f->count; ++i) {
    formula_node* n = &f->nodes[i];
    if (n->kind == kNodeCellRef && n->cref.sheet == kRefSheetSelf) n->cref.sheet = uintptr_t(sheet);
    else if (n->kind == kNodeConstant && n->operand.kind == kOperandArea && n->operand.u.area != nullptr) {
      area_ref* a = n->operand.u.area;
      // The two corners carry separate sheet fields, so each is bound on its own and a corner that
      // already names a sheet keeps it.
      if (a->first.sheet == kRefSheetSelf) a->first.sheet = uintptr_t(sheet);
      if (a->second.sheet == kRefSheetSelf) a->second.sheet = uintptr_t(sheet);
    } else if (n->kind == kNodeEmbedded) {
      BindSheet(&n->sub, sheet);
    }
  }
}

// Null for a plain value or an unparsed formula, so callers can skip the reference work with one
// test. The pointer leads into the operand and is good only as long as the operand is.
formula* FormulaOf(calc_operand* op) {
  return op->kind == kOperandFormula && formula_is_parsed(&op->u.formula.f) ? &op->u.formula.f : nullptr;
}

// Entry needs an idx member and must be the type the list was filled with, since the cast is
// unchecked. The lists are sparse: null is a normal answer and means that the position had no
// cell. Each call scans from the start, and the first entry with the index wins.
template <typename Entry>
const Entry* EntryAt(const journal_list& l, uint32_t index) {
  const Entry* e = static_cast<const Entry*>(l.data);
  for (uint32_t i = 0; i < l.desc.count; ++i)
    if (uint32_t(e[i].idx) == index) return &e[i];
  return nullptr;
}

// The 32-bit counter matters: a 16-bit one would wrap after row 65535 and the loop would not end
// for a range that reaches the last row.
void FitRows(void* sheet, const cell_range& r) {
  for (uint32_t row = r.first.row; row <= r.last.row; ++row) {
    uint8_t changed = 0;
    sheet_autofit_row(sheet, row, &changed);
  }
}

// Reads the text twice when needed: first as freshly typed, then under the format the cell already
// has. The second reading wins if the format can make something of the text, and the cell then
// keeps its format.
code_t ApplyEdit(edit_session* s, journal_record* r, parse_report* report) {
  auto& e = r->u.edit;
  void* sheet = FindSheet(s, e.sheet);
  if (sheet == nullptr || e.col < 0 || e.row < 0) return kErrUnknown;
  uint32_t col = uint32_t(e.col), row = uint32_t(e.row);
  cell_range one{{uint16_t(row), uint8_t(col)}, {uint16_t(row), uint8_t(col)}};
  Select(s, sheet, one);
  const wchar* format = CellFormat(s, sheet, col, row);
  value_input in{};
  code_t rc = value_parse_input(sheet, col, row, format, e.new_text != nullptr ? e.new_text : u"",
                                uint32_t(e.new_length), session_locale(s), &in, nullptr);
  if (rc != kOk) return rc;
  // A text that cannot be parsed is not a failed call: the cell keeps its content, the result is
  // kOk, and the caller learns of the problem from the report alone.
  if (in.report.kind != 0) {
    if (report != nullptr) *report = in.report;
    operand_free(&in.content);
    std::free(in.format);
    return kOk;
  }
  // Cleared so that the caller does not take a kind left from an earlier edit for a problem with
  // this one.
  if (report != nullptr) report->kind = 0;
  // A cell that does not exist has no format text and counts as General, which skips the second
  // reading.
  uint32_t cls = kNumfmtGeneral;
  if (format != nullptr) {
    numfmt_info info;
    numfmt_info_init(&info);
    numfmt_info_from_code(&info, format, session_locale(s));
    cls = info.half[0].kind;
  }
  bool reinterpreted = false;
  // Formulas are left out because their content is an expression, not a value the format could
  // read.
  if (cls != kNumfmtGeneral && format != nullptr && in.content.kind != kOperandFormula) {
    calc_operand again{};
    operand_init_empty(&again);
    code_t read = value_parse_formatted(sheet, session_locale(s), e.new_text, format, &again);
    // A text the format does not read (a fraction or a text typed into a date cell) leaves
    // `again` empty: the value stays as typed.
    bool read_as_format = again.kind != kOperandConstant || again.u.value.kind != kValueEmpty ||
                          e.new_text == nullptr || e.new_text[0] == 0;
    // An empty result counts as read only when the typed text was empty too. Without that
    // exception, emptying a formatted cell would look like a text the format does not understand.
    if (read == kOk && read_as_format) {
      operand_free(&in.content);
      // The operand changes owner by plain assignment, which is why `again` is freed only in the
      // other branch.
      in.content = again;
      reinterpreted = true;
    } else {
      operand_free(&again);
    }
  }
  // A value read through the cell's format keeps that format; otherwise the cell gets the format
  // the typed text implies, if there is one.
  rc = Set(s, sheet, col, row, &in.content, -1, reinterpreted ? nullptr : in.format);
  std::free(in.format);
  if (rc != kOk) return rc;
  ClearMarks(s);
  // The cell is already changed when this code goes back, so a caller must not take it for an edit
  // that did not happen. It tells that the content was stored in a custom-formatted cell without
  // being read through that format.
  if (format != nullptr && cls == kNumfmtCustom && !reinterpreted) return 0x07371738;
  return kOk;
}

// The work goes in three steps: a cut empties the source cells, the target is filled from the
// texts in the record, and for a cut the saved formulas of other cells are rewritten to follow the
// move. Because the texts come from the record and not from the sheet, source and target may
// overlap.
code_t ApplyPaste(edit_session* s, journal_record* r) {
  auto& p = r->u.paste;
  bool cut = r->kind == kJournalPasteCut;
  void* src = FindSheet(s, p.src_sheet);
  void* dst = FindSheet(s, p.dst_sheet);
  if (src == nullptr || dst == nullptr) return kErrUnknown;
  Select(s, dst, p.dst_range);
  if (cut) {
    const auto* e = static_cast<const journal_cell_value*>(p.src_cells.data);
    for (uint32_t i = 0; i < p.src_cells.desc.count; ++i) {
      uint32_t w = Width(p.src_range);
      // Indexes run row by row through the source range: with a width of 3, index 7 is column
      // offset 1 and row offset 2.
      code_t rc = sheet_clear_cell(src, p.src_range.first.col + uint32_t(e[i].idx) % w,
                                   p.src_range.first.row + uint32_t(e[i].idx) / w, session_locale(s), 1, 1);
      if (rc != kOk) return rc;
    }
  }
  cell_range extent;
  code_t rc = paste_target_range(cut, r, &extent);
  if (rc != kOk) return rc;
  uint32_t w = Width(p.src_range), h = Height(p.src_range);
  // The extent is a whole number of copies of the source, so both divisions are exact: a source 2
  // columns wide and an extent of 6 give 3 copies side by side.
  uint32_t nx = (Width(extent)) / w, ny = Height(extent) / h;
  // The distance is that of the first copy, which is enough because only a cut uses it and a cut
  // is not repeated.
  int32_t move_r = int32_t(p.dst_range.first.row) - p.src_range.first.row;
  int32_t move_c = int32_t(p.dst_range.first.col) - p.src_range.first.col;
  for (uint32_t ty = 0; ty < ny; ++ty)
    for (uint32_t tx = 0; tx < nx; ++tx)
      for (uint32_t sy = 0; sy < h; ++sy)
        for (uint32_t sx = 0; sx < w; ++sx) {
          uint32_t col = extent.first.col + sx + tx * w, row = extent.first.row + sy + ty * h;
          const journal_cell_value* e = EntryAt<journal_cell_value>(p.src_cells, sy * w + sx);
          // A gap in the source clears the target cell, so the paste replaces the whole extent and
          // does not merge into it.
          if (e == nullptr) {
            rc = sheet_clear_cell(dst, col, row, session_locale(s), 1, 1);
            if (rc != kOk) return rc;
            continue;
          }
          calc_operand op{};
          // The text is parsed under the format the cell had at the source, since that XF goes to
          // the target along with it.
          rc = Parse(s, dst, col, row, e->fbar, XfFormat(s, e->xf_idx), &op);
          if (rc != kOk) return kErrUnknown;
          cell_change_request req{};
          req.content_flags = kChangeContent;
          req.operand = &op;
          req.format_flags = kChangeXfIndex;
          req.xf_index = e->xf_idx;
          if (!cut) {
            // Parsed at the target the text names the source's cells; relative references
            // then move by the distance from source to target.
            req.offset_flags = kChangeOffsetRefs;
            // The distance is measured to the matching cell of the source, not to its corner or to
            // the previous copy. With a source starting at column 1, width 2 and an extent
            // starting at column 5, the second copy's first cell is column 7 and its offset is 6.
            // Moves up or left wrap around as unsigned values.
            req.col_offset = uint32_t(int32_t(col) - int32_t(p.src_range.first.col + sx));
            req.row_offset = uint32_t(int32_t(row) - int32_t(p.src_range.first.row + sy));
          } else if (formula* f = FormulaOf(&op)) {
            // Cutting keeps a formula's references where they are, except those into the cut
            // range, which travel with the cells.
            MoveReferences(f, row, col, src, p.src_range, move_r, move_c);
            if (dst != src) BindSheet(f, src);
          }
          rc = sheet_set_cell_value(dst, col, row, &req, session_locale(s));
          operand_free(&op);
          if (rc != kOk) return rc;
        }
  FitRows(dst, p.dst_range);
  if (cut) {
    // A cut is used up by one paste, while a copy stays marked so that it can be pasted again.
    s->cut_mark = 0;
    const auto* e = static_cast<const journal_saved_cell*>(p.saved.data);
    for (uint32_t i = 0; i < p.saved.desc.count; ++i) {
      void* sheet = FindSheet(s, e[i].sheet);
      if (sheet == nullptr) return kErrUnknown;
      cell_handle hd = nullptr;
      // The call can succeed and still give no cell, hence the null test below. The content has to
      // be looked at before the handle is released.
      rc = sheet_get_cell(sheet, e[i].col, e[i].row, &hd);
      if (rc != kOk) return rc;
      // A saved cell must still hold a formula; anything else means the sheet is not in the state
      // the record was made for.
      bool is_formula = hd != nullptr && hd->content.kind == kOperandFormula;
      cell_handle_release(&hd);
      if (!is_formula) return kErrUnknown;
      calc_operand op{};
      if (Parse(s, sheet, e[i].col, e[i].row, e[i].fbar, nullptr, &op) != kOk) return kErrUnknown;
      if (formula* f = FormulaOf(&op)) {
        // References into the pasted extent lose their cells; into the source they move.
        for (uint32_t k = 0; k < f->count; ++k) {
          formula_node* n = &f->nodes[k];
          if (n->kind != kNodeCellRef || !SameSheet(n->cref, sheet == src ? src : nullptr)) continue;
          uint32_t rr, cc;
          ref_resolve(&rr, &cc, &n->cref, e[i].row, e[i].col);
          // Cells in both the extent and the source are spared because they move instead of being
          // overwritten. When A1:A2 is cut to A2:A3, a reference to A3 becomes an error, while one
          // to A2 is left for the next step, which turns it into A3.
          if (sheet == dst && rr >= extent.first.row && rr <= extent.last.row && cc >= extent.first.col &&
              cc <= extent.last.col && !(rr >= p.src_range.first.row && rr <= p.src_range.last.row &&
                                         cc >= p.src_range.first.col && cc <= p.src_range.last.col))
            formula_node_set_error(n, kErrorRef);
        }
        // This has to follow the marking above: moved references point into the pasted extent and
        // would otherwise be turned into errors themselves.
        MoveReferences(f, e[i].row, e[i].col, src, p.src_range, move_r, move_c);
      }
      // No format is passed, so these cells keep the one they have.
      rc = Set(s, sheet, e[i].col, e[i].row, &op);
      if (rc != kOk) return rc;
    }
  } else if (src == dst && range_overlap(&extent, &p.src_range)) {
    // Pasting over part of the source ends the copy, because the marked cells no longer hold what
    // was copied.
    s->copy_mark = 0;
  }
  return kOk;
}

// Turns the record's change into the workbook's format change of one cell.
cell_format_change FormatChange(edit_session* s, const journal_format_change& c) {
  // Each property needs a way to say "not given": null texts, size 0, weight 0 or an unset flag.
  // The number format and font name still belong to the record, so the result must not outlive it.
  cell_format_change f{};
  f.numfmt = c.number_format;
  f.font_name = c.font;
  f.font_size = c.font_size > 0 ? uint32_t(c.font_size) : 0;
  // If both flags are set, bold wins; 700 and 400 are the usual font weights for bold and normal.
  f.weight = c.bold ? 700 : c.no_bold ? 400 : 0;
  if (c.italic) f.style |= 1;
  else if (c.no_italic) f.style |= 2;
  // The style bit says that underlining is part of the change and the separate field says which
  // way, so removing an underline differs from not mentioning it.
  if (c.underline || c.no_underline) {
    f.style |= 4;
    f.underline = c.underline ? 1 : 0;
  }
  // General alignment is 0 and a real choice, so -1 stands for no choice. The first flag set in
  // this order wins.
  int h = c.halign_general ? 0 : c.halign_left ? 1 : c.halign_center ? 2 : c.halign_right ? 3 : -1;
  if (h >= 0) {
    f.align = 1;
    f.horizontal = uint8_t(h);
  }
  if (c.text_color_present) {
    f.color_flag = 1;
    // Colours are kept as an index, so the requested colour becomes the nearest one the workbook
    // has and may not come back exactly.
    f.color_index = uint8_t(book_nearest_color(s->workbook, c.text_color));
  }
  if (c.cell_color_present) {
    f.fill = 1;
    f.fill_color = uint8_t(book_nearest_color(s->workbook, c.cell_color));
  }
  f.protection = c.locked ? 1 : c.unlocked ? 2 : 0;
  return f;
}

// The two positions may be any opposite corners: row 5, column 1 and row 2, column 3 give rows 2
// to 5 and columns 1 to 3. Apply and undo both use it, so they walk the cells in the same order.
cell_range Ordered(packed_cell_pos a, packed_cell_pos b) {
  return cell_range{{a.row < b.row ? a.row : b.row, a.col < b.col ? a.col : b.col},
                    {a.row < b.row ? b.row : a.row, a.col < b.col ? b.col : a.col}};
}

code_t ApplyFormat(edit_session* s, journal_record* r) {
  auto& f = r->u.format;
  void* sheet = FindSheet(s, f.sheet);
  if (sheet == nullptr) return kErrUnknown;
  cell_range range = Ordered(f.first, f.last);
  cell_format_change change = FormatChange(s, f.change);
  // Only a change of font or size makes the rows be fitted again.
  bool fit = f.change.font != nullptr || f.change.font_size != 0;
  for (uint32_t row = range.first.row; row <= range.last.row; ++row) {
    for (uint32_t col = range.first.col; col <= range.last.col; ++col) {
      cell_address at{uint32_t(sheet_index(sheet)), row, col};
      code_t rc = sheet_format_cell(s->workbook, &at, &change);
      if (rc != kOk) return rc;
    }
    // The fit comes once per row, after its last cell has the new font.
    uint8_t changed = 0;
    if (fit) sheet_autofit_row(sheet, row, &changed);
  }
  ClearMarks(s);
  return kOk;
}

code_t ApplySpan(edit_session* s, journal_record* r) {
  auto& sp = r->u.span;
  void* sheet = FindSheet(s, sp.sheet);
  if (sheet == nullptr) return kErrUnknown;
  // The two kinds read the flags word differently. For hiding, bit 0 is the hidden state and bit 1
  // chooses rows over columns; for freezing, bit 0 chooses rows over columns.
  if (r->kind == kJournalHideUnhide) {
    if (sp.from < 0 || sp.to < sp.from) return kErrUnknown;
    for (int32_t i = sp.from; i <= sp.to; ++i) {
      code_t rc = (sp.flags & 2) ? sheet_set_row_hidden(sheet, uint32_t(i), sp.flags & 1)
                                 : sheet_set_col_hidden(sheet, uint32_t(i) & 0xFF, sp.flags & 1);
      if (rc != kOk) return rc;
    }
    return kOk;
  }
  // Both settings are read whole, changed in a few places and written back, so the fields not
  // touched here survive.
  uint8_t window[20];
  uint16_t pane[5];
  sheet_get_window_settings(sheet, window);
  sheet_get_pane(sheet, pane);
  // pane: the split across the columns, the split across the rows, top row, left column,
  // active pane; the window's frozen flag is bit 3 of its options word, its top row and left
  // column the words after it.
  bool rows = sp.flags & 1;
  // References into the array let one piece of code serve both directions; writing to them changes
  // the pane itself.
  uint16_t& split = rows ? pane[1] : pane[0];
  uint16_t& first = rows ? pane[2] : pane[3];
  uint16_t& other = rows ? pane[0] : pane[1];
  if (sp.to == -1) {
    split = first = 0;
    // The frozen flag covers both directions, so it goes only when the other one has no split
    // either.
    if (other == 0) window[0] &= uint8_t(~0x08);
  } else {
    // The split and the first scrolled position are the same number: 3 freezes rows 0 to 2 and
    // lets the lower pane start at row 3.
    split = first = uint16_t(sp.to);
    // Both bytes of the window's own top row or left column are zeroed, so the frozen part starts
    // at the edge of the sheet.
    window[rows ? 2 : 4] = window[rows ? 3 : 5] = 0;
    window[0] |= 0x08;
  }
  sheet_set_pane(sheet, pane);
  sheet_set_window_settings(sheet, window);
  return kOk;
}

// ---- sort

struct parsed_cell {
  // Position in the sorted range, counted row by row, as it was before the sort.
  uint32_t index;
  uint16_t xf;
  calc_operand op;
};

// Owns the operands of its cells. Entries go into the vector as plain copies, so the operand is
// freed here and nowhere else, and the struct is handed around by pointer or reference.
struct parsed_cells {
  std::vector<parsed_cell> cells;
  ~parsed_cells() {
    for (parsed_cell& c : cells) operand_free(&c.op);
  }
  const parsed_cell* Find(uint32_t index) const {
    for (const parsed_cell& c : cells)
      if (c.index == index) return &c;
    return nullptr;
  }
};

// Parses each saved cell at its old position without writing to the sheet, so a text that fails to
// parse is found before anything is cleared. Operands parsed up to then stay in the list and are
// freed with it.
code_t LoadParsed(edit_session* s, void* sheet, const cell_range& r, const journal_list& l, parsed_cells* out) {
  const auto* e = static_cast<const journal_cell_value*>(l.data);
  uint32_t w = Width(r);
  for (uint32_t i = 0; i < l.desc.count; ++i) {
    parsed_cell c{uint32_t(e[i].idx), e[i].xf_idx, {}};
    uint32_t col = r.first.col + c.index % w, row = r.first.row + c.index / w;
    if (Parse(s, sheet, col, row, e[i].fbar, XfFormat(s, e[i].xf_idx), &c.op) != kOk) return kErrUnknown;
    out->cells.push_back(c);
  }
  return kOk;
}

code_t ClearVisible(edit_session* s, void* sheet, const cell_range& r, int clear_format) {
  for (uint32_t row = r.first.row; row <= r.last.row; ++row) {
    // Hidden rows take no part in a sort, so their cells are left alone.
    if (sheet_row_hidden(sheet, row)) continue;
    for (uint32_t col = r.first.col; col <= r.last.col; ++col) {
      code_t rc = sheet_clear_cell(sheet, col, row, session_locale(s), clear_format, 0);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

code_t Put(edit_session* s, void* sheet, uint32_t col, uint32_t row, const parsed_cell& c) {
  calc_operand op{};
  // Set uses up its operand, so it gets a copy; the parsed cell stays whole for a later restore.
  code_t rc = operand_copy(&op, &c.op);
  if (rc != kOk) return rc;
  return Set(s, sheet, col, row, &op, c.xf);
}

// The range as the parsed cells had it: positions without a cell lose the formats that moved in.
code_t RestoreSorted(edit_session* s, void* sheet, const cell_range& r, const parsed_cells& cells) {
  // Clearing first removes cells that the sort moved into positions that used to be empty; no
  // saved entry would overwrite those.
  code_t rc = ClearVisible(s, sheet, r, 1);
  uint32_t w = Width(r);
  // The first error stays in rc and turns the remaining rounds into no-ops.
  for (const parsed_cell& c : cells.cells)
    if (rc == kOk) rc = Put(s, sheet, r.first.col + c.index % w, r.first.row + c.index / w, c);
  return rc;
}

// Builds, for each row of the range, the row its notes come from. order[k] is the row offset whose
// cells move into the k-th visible row; it indexes the map for the inverse, so it must be below
// the row count. With rows 10 to 12 and order 2, 0, 1 the map is 12, 10, 11, and the inverse is
// 11, 12, 10.
code_t MoveNotes(void* sheet, const cell_range& r, const uint16_t* order, uint32_t count, bool inverse) {
  uint32_t rows = Height(r);
  std::vector<uint32_t> map(rows);
  // The map starts with each row keeping its own notes, which is what hidden rows need as they are
  // skipped below.
  for (uint32_t i = 0; i < rows; ++i) map[i] = r.first.row + i;
  uint32_t k = 0;
  for (uint32_t i = 0; i < rows && k < count; ++i) {
    if (sheet_row_hidden(sheet, r.first.row + i)) continue;
    if (inverse) map[order[k]] = r.first.row + i;
    else map[i] = r.first.row + order[k];
    ++k;
  }
  uint32_t range[4] = {r.first.row, r.first.col, r.last.row, r.last.col};
  return sheet_sort_notes(sheet, range, map.data(), rows);
}

// Borders stay with the positions a sort moves cells through. The package model's formats name
// their borders by index, 0 being the file's empty border; the .xls model's formats are kept as
// they are.
workbook_rec* PackageBook(edit_session* s) {
  // The null given for the .xls model makes HasBorder answer false and WithBorders return the
  // format unchanged, so callers need no test for the model.
  return s->workbook != nullptr && *static_cast<const uint32_t*>(s->workbook) != 0 ? xlsx_doc_book(s->workbook)
                                                                                   : nullptr;
}

const xf_entry* Xf(workbook_rec* wb, uint32_t index) {
  return wb != nullptr && index < wb->xfs.count ? static_cast<const xf_entry*>(chunk_array_at(&wb->xfs, index))
                                                : nullptr;
}

bool HasBorder(edit_session* s, uint32_t xf) {
  const xf_entry* e = Xf(PackageBook(s), xf);
  return e != nullptr && e->border != 0;
}

// The format `xf` with the borders of format `from` (none when from is -1).
code_t WithBorders(edit_session* s, uint32_t xf, int64_t from, uint16_t* out) {
  workbook_rec* wb = PackageBook(s);
  const xf_entry* base = Xf(wb, xf);
  const xf_entry* lines = from >= 0 ? Xf(wb, uint32_t(from)) : nullptr;
  // When a format cannot be looked up, the cell keeps the one it came with and the sort goes on.
  if (base == nullptr || (from >= 0 && lines == nullptr)) {
    *out = uint16_t(xf);
    return kOk;
  }
  // Other cells may share the format, so a copy is changed and then matched with an existing entry
  // or added as a new one.
  xf_entry e = *base;
  e.border = lines != nullptr ? lines->border : 0;
  e.flags = uint8_t(e.border != 0 ? e.flags | kXfApplyBorder : e.flags & ~kXfApplyBorder);
  uint32_t index = 0;
  code_t rc = wbrec_xf_find_or_add(s->workbook, &e, &index);
  *out = uint16_t(index);
  return rc;
}

// The format a cell moving in keeps: its own, with the borders of the position it moves to.
code_t SortedXf(edit_session* s, const parsed_cell& in, const parsed_cell* was, uint16_t* out) {
  *out = in.xf;
  // No cell was at this position, so it has no borders to keep, and the incoming cell must not
  // bring its own along.
  if (was == nullptr) return HasBorder(s, in.xf) ? WithBorders(s, in.xf, -1, out) : kOk;
  if (was->xf == in.xf) return kOk;
  // For example, a format without borders moving to a position whose format has border 2 becomes
  // the same format with border 2. When neither side has borders, nothing is looked up and no
  // format is added.
  if (HasBorder(s, was->xf)) return WithBorders(s, in.xf, was->xf, out);
  if (HasBorder(s, in.xf)) return WithBorders(s, in.xf, -1, out);
  return kOk;
}

code_t ApplySort(edit_session* s, journal_record* r, bool undo) {
  auto& so = r->u.sort;
  void* sheet = FindSheet(s, so.sheet);
  if (sheet == nullptr) return kErrUnknown;
  parsed_cells cells;
  code_t rc = LoadParsed(s, sheet, so.range, so.cells, &cells);
  if (rc != kOk) return rc;
  // The record holds the cells as they were before the sort, so undo writes them back and does not
  // have to reverse the cell moves; only the notes need the inverse order.
  if (undo) {
    rc = RestoreSorted(s, sheet, so.range, cells);
    if (rc == kOk) rc = MoveNotes(sheet, so.range, so.order, so.order_count, true);
    return rc;
  }
  // Contents can go before the first write because they are already held in `cells`. Formats stay,
  // since the code below sets or clears them position by position.
  rc = ClearVisible(s, sheet, so.range, 0);
  uint32_t w = Width(so.range), rows = Height(so.range), k = 0;
  // i counts all rows of the range and k only the visible ones, which are the rows that have an
  // entry in the order.
  for (uint32_t i = 0; i < rows && rc == kOk; ++i) {
    uint32_t row = so.range.first.row + i;
    if (sheet_row_hidden(sheet, row)) continue;
    // More visible rows than entries means that the rows hidden now are not those of the recorded
    // sort. The check after the loop catches the opposite case.
    if (k >= so.order_count) {
      rc = kErrUnknown;
      break;
    }
    uint32_t from = so.order[k++];
    int32_t d = int32_t(from) - int32_t(i);
    for (uint32_t c = 0; c < w && rc == kOk; ++c) {
      const parsed_cell* in = cells.Find(from * w + c);
      // The cell that was at the target is looked up too, because its borders decide the format of
      // whatever moves in.
      const parsed_cell* was = cells.Find(i * w + c);
      if (in == nullptr) {
        // Nothing moves in: a cell that was there loses its format too, but for its borders,
        // which stay on an empty cell of the default format.
        if (was != nullptr && HasBorder(s, was->xf)) {
          uint16_t xf = 0;
          rc = WithBorders(s, 0, was->xf, &xf);
          calc_operand empty{};
          // The cell is cleared with its format first and then made again as an empty one that
          // carries just the borders.
          if (rc == kOk) rc = sheet_clear_cell(sheet, so.range.first.col + c, row, session_locale(s), 1, 0);
          if (rc == kOk) rc = Set(s, sheet, so.range.first.col + c, row, &empty, xf);
        } else if (was != nullptr) {
          rc = sheet_clear_cell(sheet, so.range.first.col + c, row, session_locale(s), 1, 0);
        }
        continue;
      }
      parsed_cell moved{in->index, in->xf, {}};
      rc = SortedXf(s, *in, was, &moved.xf);
      if (rc != kOk) break;
      // The originals have to stay as they are: a cell moved here may also be the `was` of another
      // position, and a failed sort is put back from them.
      rc = operand_copy(&moved.op, &in->op);
      if (rc != kOk) break;
      if (formula* f = FormulaOf(&moved.op); f != nullptr && d != 0) {
        // References to other sheets keep addressing the same rows.
        for (uint32_t n = 0; n < f->count; ++n) {
          formula_node* node = &f->nodes[n];
          // Relative rows are offsets, so a moved formula would point elsewhere on another sheet.
          // Moving from offset 4 to 1 gives d = 3, and a stored 0 becomes 3, which is row 4 again.
          // On the sorted sheet the offset is kept, so references follow their row.
          if (node->kind == kNodeCellRef && node->cref.row_rel && !SameSheet(node->cref, sheet))
            node->cref.row += d;
        }
      }
      rc = Set(s, sheet, so.range.first.col + c, row, &moved.op, moved.xf);
    }
  }
  if (rc == kOk && k != so.order_count) rc = kErrUnknown;
  // Notes move last, once all cells are in place.
  if (rc == kOk) rc = MoveNotes(sheet, so.range, so.order, so.order_count, false);
  if (rc != kOk) {
    // A failure in the cells or the notes puts the cells back as they were. The restore's own
    // result is dropped so that the caller sees the first error, with a circular reference turned
    // into a code of its own.
    RestoreSorted(s, sheet, so.range, cells);
    return rc == kSheetErrCircular ? 0x07371723 : rc;
  }
  ClearMarks(s);
  return kOk;
}

// The chart request of an insert_chart or edit_chart record: the chart-wizard kind gives the
// type, options and stock variant; empty titles are no titles.
code_t ApplyChart(edit_session* s, journal_record* r, const void* extra) {
  const auto& c = r->u.chart;
  void* source = FindSheet(s, c.sheet);
  if (source == nullptr) return kErrUnknown;
  void* holder = nullptr;
  // The sheet with the data and the sheet with the chart may differ; only an edit needs the
  // second.
  if (r->kind == kJournalEditChart && (holder = FindSheet(s, c.holder)) == nullptr) return kErrUnknown;
  uint32_t k = uint32_t(c.type);
  chart_settings cs{};
  cs.type = chart_kind_class(k);
  cs.options = uint8_t((chart_kind_flag1(k) ? kChartOptStacked : 0) | (chart_kind_flag2(k) ? kChartOptHorizontal : 0) |
                       (chart_kind_flag4(k) ? kChartOptPercent : 0) | (chart_kind_flag8(k) ? kChartOpt3d : 0));
  cs.stock = uint8_t(chart_kind_variant(k));
  uintptr_t on = reinterpret_cast<uintptr_t>(source);
  // The corners may come in any order and are sorted here, with both bound to the data sheet by
  // its pointer.
  cs.range.first = {on, std::min(c.range.first.row, c.range.last.row), std::min(c.range.first.col, c.range.last.col), 0, 0};
  cs.range.second = {on, std::max(c.range.first.row, c.range.last.row), std::max(c.range.first.col, c.range.last.col), 0, 0};
  auto text = [](wchar* t) { return t != nullptr && t[0] != 0 ? t : nullptr; };
  cs.title = text(c.chart_title);
  cs.x_title = text(c.x_title);
  cs.y_title = text(c.y_title);
  cs.by_columns = c.by_row == 0 ? 1 : 0;
  cs.names = c.titles;
  // The count is forced to 0 without a list, so it cannot promise names that are not there.
  cs.name_count = c.titles != nullptr ? c.title_count : 0;
  if (r->kind == kJournalInsertChart)
    return book_insert_chart_sheet(s->workbook, &cs, extra != nullptr ? static_cast<const calc_locale*>(extra)
                                                                       : session_locale(s));
  // The edit call gets an index but no sheet, so the sheet that holds the chart must be active
  // first.
  code_t rc = book_set_active_sheet(s->workbook, holder);
  return rc != kOk ? rc : book_edit_chart(s->workbook, &cs, c.chart_idx);
}

}  // namespace


// Both ranges include their ends, so sharing a single corner cell, as A1:B2 and B2:C3 do, counts
// as overlap. Both must be ordered.
int range_overlap(const cell_range* a, const cell_range* b) {
  return a->first.row <= b->last.row && b->first.row <= a->last.row && a->first.col <= b->last.col &&
                 b->first.col <= a->last.col
             ? 1
             : 0;
}

// Depends on nothing but the record and the cut flag, so apply and undo get the same extent from
// the same record.
code_t paste_target_range(int cut, const journal_record* r, cell_range* out) {
  const auto& p = r->u.paste;
  int32_t w = int32_t(p.src_range.last.col) - p.src_range.first.col + 1;
  int32_t h = int32_t(p.src_range.last.row) - p.src_range.first.row + 1;
  // The arithmetic is signed, so a range with its ends swapped shows up here as a size below 1.
  if (w < 1 || h < 1) return kErrUnknown;
  // The limits are 256 columns and 65536 rows: a source 3 wide pasted at column 254 would need 257
  // columns and is refused.
  if (p.dst_range.first.col + w > 256 || p.dst_range.first.row + h > 65536) return 0x07371713;
  int32_t sw = int32_t(p.dst_range.last.col) - p.dst_range.first.col + 1;
  int32_t sh = int32_t(p.dst_range.last.row) - p.dst_range.first.row + 1;
  int32_t nx = 1, ny = 1;
  // A copy is repeated only when the selection is a whole multiple of the source both ways. A
  // source 2 wide and 1 high fills a selection 4 wide and 3 high with 2 by 3 copies; a selection 5
  // wide gets a single copy.
  if (!cut && sw % w == 0 && sh % h == 0) {
    nx = sw / w;
    ny = sh / h;
  }
  out->first = p.dst_range.first;
  out->last = {uint16_t(p.dst_range.first.row + ny * h - 1), uint8_t(p.dst_range.first.col + nx * w - 1)};
  return kOk;
}

// Saves the existing cells of a range as editable text plus XF index. Positions without a cell get
// no entry, and range_restore reads that gap as a cell to clear.
code_t range_snapshot(edit_session* s, void* sheet, const cell_range* r, journal_list* out) {
  out->desc.elem_size = sizeof(journal_cell_value);
  uint32_t w = Width(*r);
  for (uint32_t row = r->first.row; row <= r->last.row; ++row)
    for (uint32_t col = r->first.col; col <= r->last.col; ++col) {
      cell_info info{};
      info.flags = kInfoHandle | kInfoNumberFormat | kInfoFormat;
      // A cell that cannot be loaded fails the snapshot: left out, undo would not bring it back.
      if (code_t rc = sheet_get_cell_info(sheet, col, row, &info, session_locale(s)); rc != kOk) return rc;
      if (!(info.flags & kInfoCellExists) || info.cell == nullptr) {
        cell_handle_release(&info.cell);
        continue;
      }
      // The request points into the cell, so the handle must stay held until the text has been
      // made and copied into the journal.
      value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, session_locale(s),
                         book_date1904(s->workbook) ? kEdit1904 : 0u, nullptr};
      operand_edit_text(&req);
      journal_cell_value e{int32_t((row - r->first.row) * w + (col - r->first.col)),
                           journal_text_dup(s->j, req.text != nullptr ? req.text : u"", -1), info.xf};
      std::free(req.text);
      cell_handle_release(&info.cell);
      if (e.fbar == nullptr || grow_array_push(&out->desc, &out->data, &e) != kOk) {
        // The entry did not get into the list, so its text is freed here; entries added before it
        // remain with the caller's list.
        journal_text_free(s->j, e.fbar);
        return kErrMemory;
      }
    }
  return kOk;
}

// The counterpart of range_snapshot: r must be the range the entries were taken from, since the
// indexes are counted with its width.
code_t range_restore(edit_session* s, const journal_list* entries, const wchar* sheet_name,
                     const cell_range* r) {
  void* sheet = FindSheet(s, sheet_name);
  if (sheet == nullptr) return kErrUnknown;
  uint32_t w = Width(*r);
  for (uint32_t row = r->first.row; row <= r->last.row; ++row)
    for (uint32_t col = r->first.col; col <= r->last.col; ++col) {
      const journal_cell_value* e =
          EntryAt<journal_cell_value>(*entries, (row - r->first.row) * w + (col - r->first.col));
      code_t rc;
      if (e == nullptr) {
        // Nothing was here when the snapshot was taken, so whatever came in since is removed along
        // with its format.
        rc = sheet_clear_cell(sheet, col, row, session_locale(s), 1, 1);
      } else {
        calc_operand op{};
        rc = Parse(s, sheet, col, row, e->fbar, XfFormat(s, e->xf_idx), &op);
        if (rc == kOk) rc = Set(s, sheet, col, row, &op, e->xf_idx);
      }
      if (rc != kOk) return rc;
    }
  return kOk;
}

// report is filled only for a cell edit, and extra is read only when a sheet or chart is inserted,
// where it must be a calc_locale or null for the session's own.
code_t journal_apply_record(edit_session* s, journal_record* r, parse_report* report, const void* extra) {
  auto& u = r->u;
  switch (r->kind) {
    case kJournalOpenFile: {
      if (s->host.open_document == nullptr) return kErrUnknown;
      code_t rc = s->host.open_document(s->host.instance, u.open_file.name, &s->workbook);
      // The marks refer to a sheet of the workbook that was open before.
      if (rc == kOk) ClearMarks(s);
      return rc;
    }
    case kJournalUndo:
    case kJournalRedo:
      return kErrUnknown;
    case kJournalClearCells: {
      void* sheet = FindSheet(s, u.clear.sheet);
      if (sheet == nullptr) return kErrUnknown;
      Select(s, sheet, u.clear.range);
      const auto* e = static_cast<const journal_cell_text*>(u.clear.cells.data);
      uint32_t w = Width(u.clear.range);
      for (uint32_t i = 0; i < u.clear.cells.desc.count; ++i) {
        // The format is left in place here, and undo relies on that when it parses the old texts.
        code_t rc = sheet_clear_cell(sheet, u.clear.range.first.col + uint32_t(e[i].idx) % w,
                                     u.clear.range.first.row + uint32_t(e[i].idx) / w, session_locale(s), 0, 1);
        if (rc != kOk) return rc;
      }
      ClearMarks(s);
      return kOk;
    }
    case kJournalEditCell:
      return ApplyEdit(s, r, report);
    // A fitted column is replayed from the size in the record, not measured again, so both kinds
    // share this code.
    case kJournalFitCol:
    case kJournalCellSize: {
      void* sheet = FindSheet(s, u.size.sheet);
      if (sheet == nullptr || u.size.index < 0) return kErrUnknown;
      if (u.size.is_col) return sheet_set_col_width(sheet, uint32_t(u.size.index), double(u.size.to));
      return sheet_set_row_height_custom(sheet, uint32_t(u.size.index), uint32_t(u.size.to));
    }
    case kJournalCut:
    case kJournalCopy: {
      void* sheet = FindSheet(s, u.mark.sheet);
      if (sheet == nullptr) return kErrUnknown;
      // Nothing in the cells changes until a paste; setting one mark drops the other.
      s->mark_sheet = sheet;
      s->mark_range = u.mark.range;
      s->cut_mark = r->kind == kJournalCut;
      s->copy_mark = r->kind == kJournalCopy;
      return kOk;
    }
    case kJournalPasteCopy:
    case kJournalPasteCut:
      return ApplyPaste(s, r);
    case kJournalFormatCells:
      return ApplyFormat(s, r);
    case kJournalHideUnhide:
    case kJournalFreeze:
      return ApplySpan(s, r);
    case kJournalProtection: {
      void* sheet = FindSheet(s, u.protection.sheet);
      if (sheet == nullptr) return kErrUnknown;
      sheet_set_protected(sheet, u.protection.protect != 0 ? 1 : 0);
      ClearMarks(s);
      return kOk;
    }
    case kJournalSort:
      return ApplySort(s, r, false);
    case kJournalRenameSheet: {
      void* sheet = FindSheet(s, u.rename.old_name);
      if (sheet == nullptr) return kErrUnknown;
      return shrec_rename(static_cast<sheet_rec*>(sheet), u.rename.new_name);
    }
    case kJournalInsertCells:
    case kJournalDeleteCells: {
      void* sheet = FindSheet(s, u.cells.sheet);
      if (sheet == nullptr || u.cells.count < 0) return kErrUnknown;
      book_set_active_sheet(s->workbook, sheet);
      sheet_rec* sh = static_cast<sheet_rec*>(sheet);
      int16_t col = int16_t(u.cells.col);
      bool insert = r->kind == kJournalInsertCells;
      code_t rc;
      // Exactly one of column and row is -1: no column means whole rows from the given row on, no
      // row means whole columns.
      if (col == -1) {
        if (u.cells.row < 0) return kErrUnknown;
        rc = insert ? shrec_insert_rows(sh, uint32_t(u.cells.row), uint32_t(u.cells.count), session_locale(s))
                    : shrec_delete_rows(sh, uint32_t(u.cells.row), uint32_t(u.cells.count), session_locale(s));
      } else {
        if (u.cells.row != -1 || col < 0) return kErrUnknown;
        rc = insert ? shrec_insert_columns(sh, uint32_t(col), uint32_t(u.cells.count), session_locale(s))
                    : shrec_delete_columns(sh, uint32_t(col), uint32_t(u.cells.count), session_locale(s));
      }
      if (rc == kOk) ClearMarks(s);
      return rc;
    }
    case kJournalInsertSheet: {
      // The two workbook models have separate insert calls, but both take an optional sheet as the
      // place, given by name, and both make the new sheet active.
      if (biff_book* xls = biff_book_of(s->workbook)) {
        biff_sheet* at = nullptr;
        if (u.sheet_name.name != nullptr && u.sheet_name.name[0] != 0) {
          at = biff_sheet_of(FindSheet(s, u.sheet_name.name));
          if (at == nullptr) return kErrUnknown;
        }
        biff_sheet* made = nullptr;
        code_t rc = biff_book_insert_sheet(
            xls, at, 0, extra != nullptr ? static_cast<const calc_locale*>(extra) : session_locale(s), &made);
        if (rc == kOk) rc = book_set_active_sheet(s->workbook, made);
        return rc;
      }
      if (!book_is_package_model(s->workbook)) return kErrNotImplemented;
      const wchar* before = u.sheet_name.name;
      sheet_rec* at = nullptr;
      if (before != nullptr && before[0] != 0) {
        at = static_cast<sheet_rec*>(FindSheet(s, before));
        if (at == nullptr) return kErrUnknown;
      }
      sheet_rec* made = nullptr;
      code_t rc = wbrec_insert_sheet(s->workbook, at, &made, 0,
                                     extra != nullptr ? static_cast<const calc_locale*>(extra) : session_locale(s));
      if (rc == kOk) rc = book_set_active_sheet(s->workbook, made);
      return rc;
    }
    case kJournalDeleteSheet: {
      void* sheet = FindSheet(s, u.sheet_name.name);
      if (sheet == nullptr) return kErrUnknown;
      // Worked out before the sheet is deleted. Marks on another sheet stay valid and are kept.
      bool marked = (s->cut_mark || s->copy_mark) && s->mark_sheet == sheet;
      code_t rc = book_delete_sheet(s->workbook, static_cast<sheet_rec*>(sheet), session_locale(s));
      if (rc == kOk && marked) ClearMarks(s);
      return rc;
    }
    case kJournalInsertChart:
    case kJournalEditChart:
      return ApplyChart(s, r, extra);
    // Kinds without a case count as applied, whereas undo reports them as an error.
    default:
      return kOk;
  }
}

code_t journal_undo_record(edit_session* s, journal_record* r) {
  auto& u = r->u;
  switch (r->kind) {
    case kJournalClearCells: {
      void* sheet = FindSheet(s, u.clear.sheet);
      if (sheet == nullptr) return kErrUnknown;
      Select(s, sheet, u.clear.range);
      const auto* e = static_cast<const journal_cell_text*>(u.clear.cells.data);
      uint32_t w = Width(u.clear.range);
      for (uint32_t i = 0; i < u.clear.cells.desc.count; ++i) {
        uint32_t col = u.clear.range.first.col + uint32_t(e[i].idx) % w;
        uint32_t row = u.clear.range.first.row + uint32_t(e[i].idx) / w;
        calc_operand op{};
        // Clearing kept the format, so the cell's present one is right for reading the old text.
        if (Parse(s, sheet, col, row, e[i].fbar, CellFormat(s, sheet, col, row), &op) != kOk) return kErrUnknown;
        code_t rc = Set(s, sheet, col, row, &op);
        if (rc != kOk) return rc;
      }
      return kOk;
    }
    case kJournalEditCell: {
      void* sheet = FindSheet(s, u.edit.sheet);
      if (sheet == nullptr || u.edit.col < 0 || u.edit.row < 0) return kErrUnknown;
      uint32_t col = uint32_t(u.edit.col), row = uint32_t(u.edit.row);
      cell_range one{{uint16_t(row), uint8_t(col)}, {uint16_t(row), uint8_t(col)}};
      Select(s, sheet, one);
      calc_operand op{};
      // A null old text is parsed as empty content, so this also covers a cell that did not exist
      // before the edit.
      if (Parse(s, sheet, col, row, u.edit.old_text, CellFormat(s, sheet, col, row), &op) != kOk) return kErrUnknown;
      code_t rc = Set(s, sheet, col, row, &op, -1, nullptr, u.edit.old_format);
      // A cell the edit made stays, empty, in the format a new cell takes there: the format the
      // edit gave it (and the number format put back on that) is not what the place showed.
      if (rc == kOk && u.edit.old_text == nullptr)
        rc = shrec_set_cell_xf_index(static_cast<sheet_rec*>(sheet), col, row, sheet_new_cell_xf(sheet, col, row));
      return rc;
    }
    case kJournalFitCol:
    case kJournalCellSize:
    case kJournalFreeze:
      // Overwrites the new value with the old and applies the record again. Unlike the toggles and
      // the swap further down this cannot be reversed, so a caller that needs the new value later
      // must keep its own copy.
      if (r->kind == kJournalFreeze) u.span.to = u.span.from;
      else u.size.to = u.size.from;
      return journal_apply_record(s, r, nullptr, nullptr);
    case kJournalCut:
      s->cut_mark = 0;
      return kOk;
    case kJournalCopy:
      s->copy_mark = 0;
      return kOk;
    case kJournalPasteCopy:
    case kJournalPasteCut: {
      auto& p = u.paste;
      bool cut = r->kind == kJournalPasteCut;
      cell_range extent;
      code_t rc = paste_target_range(cut, r, &extent);
      // The target goes back first, then the source of a cut. Where the two overlap a cell is
      // written twice, so both lists must hold the state from before the paste.
      if (rc == kOk) rc = range_restore(s, &p.dst_cells, p.dst_sheet, &extent);
      if (rc == kOk && cut) rc = range_restore(s, &p.src_cells, p.src_sheet, &p.src_range);
      if (rc != kOk) return rc;
      void* src = FindSheet(s, p.src_sheet);
      void* dst = FindSheet(s, p.dst_sheet);
      if (src == nullptr || dst == nullptr) return kErrUnknown;
      // The mark is set again as it was before the paste, so the same cells can be pasted once
      // more.
      s->cut_mark = cut;
      s->copy_mark = !cut;
      s->mark_sheet = src;
      s->mark_range = p.src_range;
      Select(s, src, p.src_range);
      FitRows(dst, p.dst_range);
      if (cut) {
        const auto* e = static_cast<const journal_saved_cell*>(p.saved.data);
        for (uint32_t i = 0; i < p.saved.desc.count; ++i) {
          void* sheet = FindSheet(s, e[i].sheet);
          if (sheet == nullptr) return kErrUnknown;
          calc_operand op{};
          if (Parse(s, sheet, e[i].col, e[i].row, e[i].fbar, nullptr, &op) != kOk) return kErrUnknown;
          // The saved texts are the formulas from before the move, so they go back as they are,
          // with no references to adjust.
          rc = Set(s, sheet, e[i].col, e[i].row, &op);
          if (rc != kOk) return rc;
        }
      }
      return kOk;
    }
    case kJournalFormatCells: {
      auto& f = u.format;
      void* sheet = FindSheet(s, f.sheet);
      if (sheet == nullptr) return kErrUnknown;
      cell_range range = Ordered(f.first, f.last);
      bool fit = f.change.font != nullptr || f.change.font_size != 0;
      // Counts through old_xf in the same row-by-row order in which the range is walked; too few
      // entries is an error.
      uint32_t k = 0;
      for (uint32_t row = range.first.row; row <= range.last.row; ++row) {
        for (uint32_t col = range.first.col; col <= range.last.col; ++col, ++k) {
          if (k >= f.old_xf.count) return kErrUnknown;
          int32_t xf = *static_cast<int32_t*>(chunk_array_at(&f.old_xf, k));
          // A negative entry stands for a cell that did not exist before the format change, so it
          // is removed again.
          code_t rc = xf < 0 ? sheet_clear_cell(sheet, col, row, session_locale(s), 1, 1)
                             : shrec_set_cell_xf_index(static_cast<sheet_rec*>(sheet), col, row, uint32_t(xf));
          if (rc != kOk) return rc;
        }
        uint8_t changed = 0;
        if (fit) sheet_autofit_row(sheet, row, &changed);
      }
      return kOk;
    }
    case kJournalHideUnhide:
      // Flips just the hidden state; the bit that chooses rows or columns stays, and a second call
      // flips it back.
      u.span.flags ^= 1;
      return journal_apply_record(s, r, nullptr, nullptr);
    case kJournalProtection:
      u.protection.protect = u.protection.protect == 0 ? 1 : 0;
      return journal_apply_record(s, r, nullptr, nullptr);
    case kJournalSort:
      return ApplySort(s, r, true);
    case kJournalRenameSheet:
      // After the rename the sheet is found under its new name, so that one has to take the place
      // of the old name for the lookup.
      std::swap(u.rename.old_name, u.rename.new_name);
      return journal_apply_record(s, r, nullptr, nullptr);
    default:
      // Kinds without a case, such as inserting or deleting cells, sheets or charts, cannot be
      // taken back here.
      return kErrUnknown;
  }
}

}  // namespace sheet
