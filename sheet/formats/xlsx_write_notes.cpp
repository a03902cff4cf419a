// The notes of a saved package: the comments part and the VML drawing of a sheet carried from the
// source, each comment and note shape moved to its note's current cell and those whose note was
// deleted left out. Texts, authors, shape geometry and formatting come through unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

sheet_rec* SheetNaming(void* workbook, const char* name, bool comments) {
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    const char* part = r == nullptr ? nullptr : comments ? r->comments_name : r->vml_name;
    if (part != nullptr && strcasecmp(part, name) == 0) return s;
  }
  return nullptr;
}

// The note whose saved cell is the given one, or null.
note_entry* NoteAt(sheet_rec* s, uint32_t col, uint32_t row) {
  chunk_array* notes = shrec_notes(s);
  for (uint32_t i = 0; i < notes->count; ++i) {
    note_entry* n = static_cast<note_entry*>(chunk_array_at(notes, i));
    if (n->kept[0] == col && n->kept[1] == row) return n;
  }
  return nullptr;
}

}  // namespace

code_t xlsx_write_comments(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  if (source == nullptr) return kOk;
  sheet_rec* sheet = SheetNaming(workbook, name, true);
  if (sheet == nullptr) return kErrUnknown;
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(source, &stream, name);
  DXmlToken t{};
  int32_t list_depth = -1;
  while (rc == kOk) {
    rc = xlsx_next_token(source->tokenizer, &t);
    if (rc == kErrNotFound) return xlsx_write_flush(w);
    if (rc != kOk) break;
    bool element = t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag;
    if (element && list_depth < 0 && xml_name_is(&t, "commentList") && t.kind == xmlKindStartTag) {
      list_depth = t.depth;
      rc = xml_write_token(&t, &w->out, nullptr);
    } else if (t.kind == xmlKindEndTag && t.depth == list_depth) {
      list_depth = -1;
      rc = xml_write_token(&t, &w->out, nullptr);
    } else if (element && list_depth >= 0 && t.depth == list_depth + 1 && xml_name_is(&t, "comment")) {
      uint32_t ref[4] = {~0u, ~0u, ~0u, ~0u};
      if (const char* r = FindXmlAttribute(&t, "ref")) xlsx_cell_ref_parse(r, ref);
      note_entry* note = ref[kRefFirstRow] != ~0u ? NoteAt(sheet, ref[kRefFirstCol], ref[kRefFirstRow]) : nullptr;
      if (note == nullptr) {
        // The note was deleted: its comment goes with it.
        if (t.kind == xmlKindStartTag) rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
        continue;
      }
      char cell[16];
      xlsx_format_range(cell, note->col, note->row, note->col, note->row);
      xml_override moved[] = {{"ref", cell}, {nullptr, nullptr}};
      rc = xml_copy_element(w, source->tokenizer, &t, moved);
    } else if (t.kind == xmlKindStartTag && list_depth < 0 && xml_name_is(&t, "comments")) {
      rc = xml_write_token(&t, &w->out, nullptr);  // the root: its children are walked
    } else {
      rc = xml_copy_element(w, source->tokenizer, &t, nullptr);
    }
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc;
}

code_t xlsx_write_vml_notes(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  if (source == nullptr) return kOk;
  sheet_rec* sheet = SheetNaming(workbook, name, false);
  if (sheet == nullptr) return kErrUnknown;
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(source, &stream, name);
  DXmlToken t{};
  // A shape of a deleted note is cut from the buffer: nothing is flushed before the part ends.
  uint32_t shape_start = 0;
  int32_t shape_nesting = 0;  // v:shape elements open (legacy VML may leave tags unclosed)
  bool in_note = false;
  uint32_t row = ~0u, col = ~0u;
  bool skipping_shape = false;
  while (rc == kOk) {
    rc = xlsx_next_token(source->tokenizer, &t);
    if (rc == kErrNotFound) {
      rc = kOk;
      break;
    }
    if (rc != kOk) break;
    bool start = t.kind == xmlKindStartTag, end = t.kind == xmlKindEndTag;
    if (xml_name_is(&t, "v:shape") && (start || end)) {
      if (start && shape_nesting++ == 0) shape_start = w->out.length;
      if (end && shape_nesting > 0 && --shape_nesting == 0 && skipping_shape) {
        skipping_shape = false;
        continue;
      }
    }
    if (skipping_shape) continue;
    if (start && shape_nesting > 0 && xml_name_is(&t, "x:ClientData")) {
      const char* type = FindXmlAttribute(&t, "ObjectType");
      in_note = type != nullptr && std::strncmp(type, "Note", 4) == 0;
      row = col = ~0u;
    } else if (in_note && start && (xml_name_is(&t, "x:Row") || xml_name_is(&t, "x:Column"))) {
      // The note's cell is written from the model at the end of the client data.
      bool is_row = xml_name_is(&t, "x:Row");
      vstr text;
      vstr_init(&text);
      rc = xml_read_text(source->tokenizer, &text, 0, 0, 1);
      if (rc == kOk) (is_row ? row : col) = cstr_to_long(vstr_narrow(&text), 10);
      vstr_clear(&text);
      if (rc == kErrNotFound) rc = kOk;
      if (rc == kOk) rc = xml_leave_path(nullptr, source->tokenizer, &t, is_row ? "x:Row" : "x:Column");
      continue;
    } else if (in_note && end && xml_name_is(&t, "x:ClientData")) {
      in_note = false;
      note_entry* note = row != ~0u && col != ~0u ? NoteAt(sheet, col, row) : nullptr;
      if (note == nullptr) {
        // The note was deleted: its whole shape is left out.
        w->out.length = shape_start;
        skipping_shape = shape_nesting > 0;
        continue;
      }
      char cell[64];
      std::snprintf(cell, sizeof cell, "<x:Row>%u</x:Row><x:Column>%u</x:Column>", note->row, note->col);
      rc = xml_write_text(&w->out, cell);
    }
    if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
  }
  if (rc == kErrNotImplemented) {
    // A comment or declaration inside the drawing: the part is carried as it was.
    w->out.length = 0;
    return xlsx_copy_part(w, source, name, workbook);
  }
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

}  // namespace sheet
