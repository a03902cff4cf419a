// The workbook part of a package: shared tables, properties, the sheet list with each sheet's
// parts, and the defined names.
#include <cstdlib>
#include <cstring>

#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

namespace {

// Reads a package's workbook part into the workbook record. xlsx_load_workbook drives the load:
// shared strings, theme colours, styles and workbook settings first, then one pass over the sheet
// elements that adds a sheet and its xlsx_part_rec for each, then a second pass that turns
// relationship ids into part names, and last the defined names. The readers share the package's
// tokenizer, so a reader starts the workbook part afresh before it searches. Defined names must
// come after the sheets, because they refer to them by position.
constexpr const char* kRelWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr const char* kRelChartsheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
constexpr const char* kRelComments = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments";
constexpr const char* kRelVml = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing";

// The length is compared first, so an attribute that merely starts with n does not match and
// memcmp stays inside both names.
bool NameIs(const DXmlAttribute& a, const char* n) {
  return a.nameLength == std::strlen(n) && std::memcmp(a.name, n, a.nameLength) == 0;
}

// UTF-8 cut after its first n characters (a sequence is never split).
void CutCharacters(char* text, uint32_t n) {
  uint32_t count = 0;
  for (char* p = text; *p != 0; ++p) {
    // Continuation bytes add nothing: a character is counted once, at its lead byte, and so a cut
    // can fall only there.
    if ((uint8_t(*p) & 0xC0) == 0x80) continue;
    // A character past the BMP takes two of the sheet name's units.
    count += (uint8_t(*p) & 0xF8) == 0xF0 ? 2 : 1;
    // A character that would pass the limit goes as a whole: with n = 31 and 30 units counted, a
    // four-byte character makes 32 and is dropped.
    if (count > n) {
      *p = 0;
      return;
    }
  }
}

}  // namespace

code_t xlsx_read_sheet_entry(uint32_t count, const DXmlAttribute* attributes, xlsx_sheet_entry* out) {
  // Attributes the element lacks keep these zeros: an empty name, id 0, no relationship id and
  // state 0.
  std::memset(out, 0, sizeof *out);
  for (uint32_t i = 0; i < count; ++i) {
    const DXmlAttribute& a = attributes[i];
    if (NameIs(a, "name")) {
      // Decoded, then cut to the 31 characters a sheet name holds.
      vstr text;
      vstr_init(&text);
      code_t rc = xml_text_to_string(a.value, a.valueLength, &text, 1, 1);
      if (rc != kOk) return rc;
      char* name = vstr_narrow(&text);
      CutCharacters(name, 31);
      // The record was zeroed and the copy stops one byte short of the array, so the name is
      // terminated even when it fills it.
      std::strncpy(out->name, name, sizeof out->name - 1);
      CutCharacters(out->name, 31);
      vstr_clear(&text);
    } else if (NameIs(a, "sheetId")) {
      out->sheet_id = uint32_t(std::atoi(a.value));
    } else if (NameIs(a, "r:id")) {
      // The copy takes the value's terminator along. A longer id is refused, not cut, because a
      // cut one could name another relationship.
      if (a.valueLength + 1 >= sizeof out->rel_id) return kErrUnknown;
      std::memcpy(out->rel_id, a.value, a.valueLength + 1);
    } else if (NameIs(a, "state")) {
      // Any other word, "visible" among them, gives 0.
      out->state = std::strcmp(a.value, "hidden") == 0 ? 1 : std::strcmp(a.value, "veryHidden") == 0 ? 2 : 0;
    }
  }
  return kOk;
}

code_t xlsx_read_workbook_props(xlsx_package* p, wbrec_active_pair* props) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_kind(p, &stream, kPartWorkbook);
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/workbook/workbookPr");
  *props->date1904 = 0;
  if (rc == kOk) {
    const char* v = FindXmlAttribute(&t, "date1904");
    // xsd:boolean: "1" or "true".
    if (v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0)) *props->date1904 = 1;
  } else if (rc != kErrNotFound) {
    return rc;
  }
  // The search for workbookPr may have run through the part without a find, so the part is started
  // again for the second search.
  rc = xlsx_start_kind(p, &stream, kPartWorkbook);
  if (rc != kOk) return rc;
  props->active = 0;
  // bookViews is optional: without it the first sheet is active.
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/workbook/bookViews/workbookView");
  if (rc == kErrNotFound) return kOk;
  if (rc != kOk) return rc;
  for (uint32_t i = 0; i < t.attributeCount; ++i)
    if (NameIs(t.attributes[i], "activeTab")) props->active = uint32_t(std::atoi(t.attributes[i].value));
  return kOk;
}

code_t xlsx_read_defined_names(xlsx_package* p, void* workbook, chunk_array* names) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_kind(p, &stream, kPartWorkbook);
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/workbook/definedNames");
  // A workbook without the element, or with an empty one, simply has no names.
  if (rc != kOk || t.kind == xmlKindEmptyTag) return kOk;
  // The parse loop below starts here, so entries that were in the list before this call are left
  // alone.
  uint32_t first = names->count;
  for (;;) {
    rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "definedName");
    if (rc == kErrNotFound) break;
    if (rc != kOk) return rc;
    name_entry e{};
    e.in_use = 1;
    const char* local = FindXmlAttribute(&t, "localSheetId");
    if (local != nullptr) {
      int n = std::atoi(local);
      // localSheetId counts sheets from 0 in workbook order. Without it the sheet stays 0, and the
      // name's text is later parsed against the first sheet.
      sheet_rec* s = n >= 0 ? wbrec_sheet_at(workbook, uint32_t(n)) : nullptr;
      e.rec.sheet = reinterpret_cast<uintptr_t>(s);
    }
    const char* hidden = FindXmlAttribute(&t, "hidden");
    if (hidden != nullptr && (std::strcmp(hidden, "1") == 0 || std::strcmp(hidden, "true") == 0)) e.kept[0] = kNameHidden;
    if (const char* name = FindXmlAttribute(&t, "name")) {
      vstr text;
      vstr_init(&text);
      rc = xml_text_to_string(name, uint32_t(std::strlen(name)), &text, 0, 1);
      e.rec.text = rc == kOk ? wstr_from_utf8_dup(vstr_narrow(&text)) : nullptr;
      vstr_clear(&text);
      if (e.rec.text == nullptr) return kErrMemory;
    }
    if (t.kind == xmlKindEmptyTag) {
      std::free(e.rec.text);
      return kErrNotFound;
    }
    vstr text;
    vstr_init(&text);
    rc = xml_read_text(p->tokenizer, &text, 0, 0, 0);
    if (rc == kOk) {
      e.rec.f.flags = kFormulaText;
      e.rec.f.text = wstr_dup(vstr_wide(&text));
      if (e.rec.f.text == nullptr) rc = kErrMemory;
    }
    vstr_clear(&text);
    if (rc == kOk) rc = chunk_array_push(names, &e);
    // A successful push hands both strings to the list's copy of the entry; after a failure they
    // still belong to this function.
    if (rc != kOk) {
      std::free(e.rec.text);
      std::free(e.rec.f.text);
      return rc;
    }
    rc = xml_leave_path(nullptr, p->tokenizer, &t, "definedName");
    if (rc != kOk) return rc;
  }
  // Parsed once all are there (one may use a later one); a text the parser refuses stays text.
  for (uint32_t i = first; i < names->count; ++i) {
    name_entry* e = static_cast<name_entry*>(chunk_array_at(names, i));
    // The parser needs a place to read relative references from: the first cell of the name's own
    // sheet, or of the first sheet.
    void* at = e->rec.sheet != 0 ? reinterpret_cast<void*>(e->rec.sheet) : wbrec_sheet_at(workbook, 0);
    formula f{};
    parse_report report{};
    rc = formula_parse_text(e->rec.f.text, nullptr, at, 0, 0, &report, &f);
    if (rc != kOk) return rc;
    if (report.kind == 0 && f.count > 0) {
      // The text is freed before the assignment, which overwrites the pointer to it.
      std::free(e->rec.f.text);
      e->rec.f = f;
    }
  }
  return kOk;
}

code_t xlsx_part_rec_set_sheet(void* part, sheet_rec* sheet) {
  // A null part is accepted, and the result is kOk either way.
  if (part != nullptr) static_cast<xlsx_part_rec*>(part)->sheet = sheet;
  return kOk;
}

// The caller's pointer is cleared first, so a second call finds null and does nothing. The package
// the record points to is not owned and stays.
void xlsx_part_rec_free(void** part) {
  xlsx_part_rec* r = static_cast<xlsx_part_rec*>(*part);
  *part = nullptr;
  if (r == nullptr) return;
  rcstr_release(&r->part_name);
  rcstr_release(&r->comments_name);
  rcstr_release(&r->vml_name);
  // The array holds pointers to separately allocated strings, so these go before the array does.
  for (uint32_t i = 0; i < r->drawing_ids.count; ++i) std::free(*static_cast<char**>(chunk_array_at(&r->drawing_ids, i)));
  chunk_array_free(&r->drawing_ids);
  for (uint32_t i = 0; i < r->source_rows.count; ++i) std::free(static_cast<xlsx_source_row*>(chunk_array_at(&r->source_rows, i))->attrs);
  chunk_array_free(&r->source_rows);
  std::free(r);
}

code_t xlsx_load_workbook(xlsx_package* p, void* workbook, const wbrec_loader_table* targets) {
  code_t rc = xlsx_read_shared_strings(p, workbook, targets);
  if (rc != kOk) return rc;
  rc = xlsx_read_theme_colours(p, targets->named_colors);
  // The theme is the one step here whose absence is passed over; the other calls end the load on
  // any error.
  if (rc != kOk && rc != kErrNotFound) return rc;
  rc = xlsx_read_styles(p, targets);
  if (rc != kOk) return rc;
  rc = xlsx_read_workbook_props(p, targets->pair);
  if (rc != kOk) return rc;
  const char* name = nullptr;
  rc = xlsx_content_type_part(p, kPartWorkbook, &name);
  if (rc != kOk) return rc;
  // The relationship lookups below need the name again, so a copy is kept until the end and freed
  // on success and failure alike.
  char* workbook_part = cstr_dup(name);
  if (workbook_part == nullptr) return kErrMemory;
  xlsx_part_stream stream;
  rc = xlsx_start_part(p, &stream, workbook_part);
  DXmlToken t{};
  if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/workbook/sheets/sheet");
  while (rc == kOk) {
    xlsx_sheet_entry entry;
    rc = xlsx_read_sheet_entry(t.attributeCount, t.attributes, &entry);
    if (rc != kOk) break;
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(std::calloc(1, sizeof(xlsx_part_rec)));
    if (r == nullptr) {
      rc = kErrMemory;
      break;
    }
    r->package = p;
    r->sheet_number = entry.sheet_id;
    std::memcpy(r->rel_id, entry.rel_id, sizeof entry.rel_id);
    chunk_array_setup(&r->drawing_ids, &p->env.allocator, sizeof(char*), 10, 0);
    chunk_array_setup(&r->source_rows, &p->env.allocator, sizeof(xlsx_source_row), 10, 0);
    sheet_rec* sheet = nullptr;
    // Once this succeeds the sheet holds r, and the second pass gets it back through shrec_part;
    // after a failure it is freed here.
    rc = targets->add_sheet(workbook, r, &sheet);
    if (rc != kOk) {
      void* part = r;
      xlsx_part_rec_free(&part);
      break;
    }
    // Keeps next_sheet above the ids seen: ids 1, 5 and 3 leave it at 6 if it began lower.
    if (entry.sheet_id + 1 > p->next_sheet) p->next_sheet = entry.sheet_id + 1;
    // A UTF-8 byte never yields more than one UTF-16 unit (four bytes give two), so a buffer of
    // the narrow name's length is enough.
    wchar wide[sizeof entry.name + 1];
    wstr_from_utf8(wide, entry.name);
    targets->set_props(sheet, 0, 0, 1, wide, 1, entry.state);
    rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "sheet");
  }
  // Running out of sheet elements is the normal end of the loop, but a workbook that gave no sheet
  // keeps the error.
  if (rc == kErrNotFound && wbrec_sheet_count(workbook) > 0) rc = kOk;
  for (uint32_t i = 0; rc == kOk && i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    // 255 stays for a sheet without a relationship id, or with a relationship of neither type.
    uint32_t kind = 255;
    if (r->rel_id[0] != 0) {
      xlsx_rel_filter f{r->rel_id, nullptr, nullptr, nullptr};
      rc = xlsx_read_rels(p, workbook_part, "xl/", &f, 1);
      if (rc == kOk && f.out_type != nullptr) {
        if (xlsx_same_relationship_type(f.out_type, kRelChartsheet)) kind = 2;
        else if (xlsx_same_relationship_type(f.out_type, kRelWorksheet)) kind = 0;
      }
      // The record takes the target string before rc is looked at, so it is released with the
      // record even when the read failed.
      r->part_name = f.out_target;
      rcstr_release(&f.out_type);
      if (rc != kOk) break;
    }
    if (r->part_name != nullptr) {
      // The sheet's own relationships sit beside it.
      char folder[512];
      const char* slash = std::strrchr(r->part_name, '/');
      // "xl/worksheets/sheet1.xml" has its last slash at index 13, so n is 14 and the folder
      // "xl/worksheets/". A name without a slash gives an empty folder.
      size_t n = slash != nullptr ? size_t(slash - r->part_name + 1) : 0;
      if (n >= sizeof folder) n = 0;
      std::memcpy(folder, r->part_name, n);
      folder[n] = 0;
      xlsx_rel_filter f[2] = {{nullptr, kRelComments, nullptr, nullptr}, {nullptr, kRelVml, nullptr, nullptr}};
      rc = xlsx_read_rels(p, r->part_name, folder, f, 2);
      r->comments_name = f[0].out_target;
      r->vml_name = f[1].out_target;
      if (rc != kOk) break;
    }
    targets->set_props(s, 1, kind, 0, nullptr, 0, 0);
    r->kind = kind;
  }
  if (rc == kOk) rc = xlsx_read_defined_names(p, workbook, targets->names);
  if (rc == kOk) rc = xlsx_count_drawings(p);
  std::free(workbook_part);
  return rc;
}

}  // namespace sheet
