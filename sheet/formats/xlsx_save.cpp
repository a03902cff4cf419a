// The save driver of a package-model workbook: the part list of the new package (every part of
// the opened package, rewritten from the model, copied byte for byte or dropped, and the parts a
// new workbook needs), the package-structure parts, the byte copy, and the commit of the new
// part names to the model.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "common/ZipArchive.h"
#include "host/files/Files.h"
#include "sheet/chart/drawingml_chart.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formats/xlsx_drawings.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

constexpr const char* kTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kPackageRelNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

xlsx_save_entry* EntryAt(xlsx_writer* w, uint32_t i) { return static_cast<xlsx_save_entry*>(chunk_array_at(&w->parts, i)); }

// Can be null for a sheet inserted since the open, until xlsx_save gives it a part record. The
// steps after that point rely on the record being there.
xlsx_part_rec* PartOf(void* workbook, uint32_t i) {
  return static_cast<xlsx_part_rec*>(shrec_part(wbrec_sheet_at(workbook, i)));
}

// ---- prepare callbacks

code_t PrepareRewrite(xlsx_writer*, xlsx_save_entry*, void*, uint32_t* mode) {
  *mode = kWriteRewrite;
  return kOk;
}

code_t PrepareDrop(xlsx_writer*, xlsx_save_entry*, void*, uint32_t* mode) {
  *mode = kWriteDrop;
  return kOk;
}

code_t PrepareCopy(xlsx_writer*, xlsx_save_entry*, void*, uint32_t* mode) {
  *mode = kWriteCopy;
  return kOk;
}

// Depends on xlsx_save_collect_strings having run. With no strings the part is dropped, and a
// dropped part gets neither an Override nor a relationship.
code_t PrepareSharedStrings(xlsx_writer* w, xlsx_save_entry*, void*, uint32_t* mode) {
  *mode = w->strings.count != 0 ? kWriteRewrite : kWriteDrop;
  return kOk;
}

// The sheet whose part record names the part (-1 when none).
int32_t SheetOfPart(void* workbook, const char* name) {
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    xlsx_part_rec* r = PartOf(workbook, i);
    if (r != nullptr && r->part_name != nullptr && std::strcmp(r->part_name, name) == 0) return int32_t(i);
  }
  return -1;
}

// A sheet part that no sheet record names has lost its sheet, so it is dropped. PruneParts later
// starts from those dropped sheets to find what else goes.
code_t PrepareSheet(xlsx_writer*, xlsx_save_entry* e, void* workbook, uint32_t* mode) {
  int32_t at = SheetOfPart(workbook, e->name);
  // A part of another relationship type (a macro or dialog sheet) is carried as it is.
  *mode = at < 0 ? kWriteDrop : PartOf(workbook, uint32_t(at))->kind == 255 ? kWriteCopy : kWriteRewrite;
  return kOk;
}

// Kept only while some sheet's record still names the part, compared without regard to letter
// case.
code_t PrepareComments(xlsx_writer*, xlsx_save_entry* e, void* workbook, uint32_t* mode) {
  *mode = kWriteDrop;
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    xlsx_part_rec* r = PartOf(workbook, i);
    if (r != nullptr && r->comments_name != nullptr && strcasecmp(r->comments_name, e->name) == 0)
      *mode = kWriteRewrite;
  }
  return kOk;
}

// A chart part that a written sheet's chart list names: rewritten when the chart was changed,
// else carried from its source (its series refreshed when the cells moved on). A chart no list
// names stays for the drawings that name it (the parts of deleted sheets are pruned later).
code_t PrepareChart(xlsx_writer*, xlsx_save_entry* e, void* workbook, uint32_t* mode) {
  *mode = kWriteCopy;
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    // Sheets skipped here have no say: a chart that only they list keeps the copy mode set above.
    // The mode does not pick the writer; xlsx_write_chart runs for copied and rewritten charts
    // alike.
    if (s->visibility == 2 || r == nullptr || r->kind == 255) continue;
    chunk_array* charts = shrec_charts(s);
    for (uint32_t k = 0; k < charts->count; ++k) {
      chart_entry* c = static_cast<chart_entry*>(chunk_array_at(charts, k));
      if (c->part_ref != nullptr && strcasecmp(static_cast<const char*>(c->part_ref), e->name) == 0)
        *mode = c->change_state != 0 ? kWriteRewrite : kWriteCopy;
    }
  }
  return kOk;
}

// ---- byte copy

}  // namespace

code_t xlsx_copy_part(xlsx_writer* w, xlsx_package* source, const char* name, void*) {
  if (source == nullptr) return kOk;
  // The part moves through the output buffer, a piece of its room at a time.
  w->out.length = 0;
  code_t rc = bytebuf_reserve(&w->out, kXlsxFlushAt);
  if (rc != kOk) return rc;
  uint32_t room = w->out.capacity - 1;
  for (uint32_t offset = 0;;) {
    code_t error = kOk;
    uint32_t got = xlsx_package_read_part(source, name, w->out.data, room, offset, &error);
    // End of file comes with the last bytes, so it must not stop the copy before they are written.
    if (error != kOk && error != kErrEof) return error;
    if (got > 0) {
      int r = qrnzip::zipWriteInFileInZip(w->zip, w->out.data, got);
      if (r != ZIP_OK) return xlsx_zip_result(r);
    }
    offset += got;
    // A piece smaller than the room marks the end. A part of exactly two rooms therefore takes a
    // third read, which returns 0 bytes. A part the index does not hold ends on the first read,
    // leaving an empty entry.
    if (got < room) return kOk;
  }
}

namespace {

constexpr xlsx_writer_fn CopyPart = xlsx_copy_part;

struct KindHandler {
  const char* fixed;
  xlsx_prepare_fn prepare;
  xlsx_writer_fn writer;
};

// Indexed by kind, with a last row for kPartOther, so rows must follow the order of
// xlsx_part_kind. The first four have a fixed name because BuildPartList adds those kinds itself
// when the source lists none. The calculation chain is dropped by its prepare step, so its writer
// has nothing to do.
const KindHandler kHandlers[12] = {
    {"xl/styles.xml", PrepareRewrite, xlsx_write_styles},
    {"xl/workbook.xml", PrepareRewrite, xlsx_write_workbook},
    {"xl/sharedStrings.xml", PrepareSharedStrings, xlsx_write_shared_strings},
    {"xl/calcChain.xml", PrepareDrop, xlsx_write_calc_chain},
    {nullptr, PrepareSheet, xlsx_write_sheet},
    {nullptr, PrepareSheet, xlsx_write_sheet},
    {nullptr, PrepareCopy, CopyPart},
    {nullptr, PrepareCopy, CopyPart},
    {nullptr, PrepareComments, xlsx_write_comments},
    {nullptr, PrepareChart, xlsx_write_chart},
    {nullptr, PrepareCopy, CopyPart},
    {nullptr, PrepareCopy, CopyPart},
};

code_t AddEntry(xlsx_writer* w, uint32_t kind, uint32_t mode, const char* name, const char* type,
                xlsx_prepare_fn prepare, xlsx_writer_fn writer, xlsx_save_entry** out) {
  // The entry owns copies of its name and type, as the caller's strings are often token text or
  // local buffers. They are freed here if the push fails and by FreeWriter otherwise. Duplicate
  // names are not looked for; callers that may meet one ask xlsx_save_find first.
  xlsx_save_entry e{};
  e.kind = kind;
  e.mode = mode;
  e.name = cstr_dup(name);
  e.content_type = type != nullptr ? cstr_dup(type) : nullptr;
  e.prepare = prepare;
  e.writer = writer;
  code_t rc = e.name == nullptr || (type != nullptr && e.content_type == nullptr) ? kErrMemory : kOk;
  if (rc == kOk) rc = chunk_array_push(&w->parts, &e);
  if (rc != kOk) {
    std::free(e.name);
    std::free(e.content_type);
    return rc;
  }
  if (out != nullptr) *out = EntryAt(w, w->parts.count - 1);
  return kOk;
}

// Binds an entry to the sheet whose part it is: its number, and worksheet or chart-sheet kind.
void BindSheet(xlsx_writer* w, xlsx_save_entry* e) {
  int32_t at = SheetOfPart(w->workbook, e->name);
  // With no sheet behind it, a dialog sheet turns into an ordinary part and keeps the copy
  // handlers it was added with. A worksheet entry keeps PrepareSheet, which will drop it.
  if (at < 0) {
    if (e->kind == kPartDialogsheet) e->kind = kPartOther;
    return;
  }
  xlsx_part_rec* r = PartOf(w->workbook, uint32_t(at));
  // The number ties the entry to its sheet from here on: xlsx_save_find_sheet and Commit look it
  // up by this, not by name.
  e->sheet_number = r->sheet_number;
  if (e->kind != kPartWorksheet && e->kind != kPartChartsheet) e->kind = r->kind == 2 ? kPartChartsheet : kPartWorksheet;
  e->prepare = PrepareSheet;
  // A record of kind 255 is carried byte for byte, matching the copy mode PrepareSheet gives it,
  // even though the entry now counts as a sheet.
  e->writer = r->kind == 255 ? CopyPart : xlsx_write_sheet;
}

// ---- the package-structure parts

// A child of a package-structure part copied under the root the save writes, which declares
// the part's namespace as the default: its name loses the prefix a source may have given it.
code_t WriteUnprefixed(const DXmlToken* t, bytebuf* out) {
  DXmlToken local = *t;
  // For "ct:Default" the colon is at index 2, so the text moves on by 3 and the length shrinks by
  // 3, leaving "Default". The change is made on a copy of the token; the caller's stays as read.
  const char* colon = static_cast<const char*>(std::memchr(t->text, ':', t->textLength));
  if (colon != nullptr) {
    local.textLength -= uint32_t(colon + 1 - t->text);
    local.text = colon + 1;
  }
  return xml_write_token(&local, out, nullptr);
}

code_t WriteContentTypes(xlsx_writer* w, xlsx_package* source, const char*, void*) {
  code_t rc = xml_write_text(&w->out, kXmlDeclaration);
  if (rc == kOk) rc = xml_write_start_tag(&w->out, 0, "Types", "%s", "xmlns", kTypesNamespace);
  if (rc != kOk) return rc;
  // The source is null when the entry's mode is still kWriteNew, as in a new workbook. With a
  // source, its Default elements are carried over, while its Overrides are left out and written
  // afresh from the part list below.
  if (source != nullptr) {
    xlsx_part_stream stream;
    rc = xlsx_start_part(source, &stream, "[Content_Types].xml");
    DXmlToken t{};
    if (rc == kOk) rc = xml_find_path(nullptr, source->tokenizer, &t, nullptr, "/Types");
    while (rc == kOk) {
      rc = xlsx_next_inside(source->tokenizer, &t);
      if (rc != kOk || (t.kind == xmlKindEndTag && xml_name_is(&t, "Types"))) break;
      if (t.kind == xmlKindEmptyTag && xml_name_is(&t, "Default")) rc = WriteUnprefixed(&t, &w->out);
    }
  } else {
    rc = xml_write_text(&w->out,
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                        "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>");
  }
  // This part comes first in the list, yet it needs the final mode of the others. That works
  // because the walk, the pruning and the new charts are finished before WriteParts starts.
  for (uint32_t i = 0; i < w->parts.count && rc == kOk; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    // The mode the list settled on (a part pruned with its sheet has none).
    if (e->content_type == nullptr || e->mode == kWriteDrop) continue;
    char name[600];
    std::snprintf(name, sizeof name, "/%s", e->name);
    rc = xml_write_start_tag(&w->out, 1, "Override", "%s%s", "PartName", name, "ContentType", e->content_type);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  if (rc == kOk) rc = xml_write_text(&w->out, "</Types>");
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

code_t RelationshipsStart(xlsx_writer* w) {
  code_t rc = xml_write_text(&w->out, kXmlDeclaration);
  return rc == kOk ? xml_write_start_tag(&w->out, 0, "Relationships", "%s", "xmlns", kPackageRelNamespace) : rc;
}

code_t WriteRootRels(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  // An opened package keeps its root relationships byte for byte, so they still lead to its
  // workbook even when that part is not called "xl/workbook.xml".
  if (source != nullptr) return CopyPart(w, source, name, workbook);
  code_t rc = RelationshipsStart(w);
  if (rc == kOk)
    rc = xml_write_start_tag(&w->out, 1, "Relationship", "%s%s%s", "Id", "rId1", "Type", kOfficeDocumentType, "Target",
                             "xl/workbook.xml");
  if (rc == kOk) rc = xml_write_text(&w->out, "</Relationships>");
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

// The folder of a part name, with its slash ("" at the root).
void FolderOf(const char* name, char* folder, size_t size) {
  const char* slash = std::strrchr(name, '/');
  size_t n = slash != nullptr ? size_t(slash - name + 1) : 0;
  // Leaves room for the terminator; a folder that does not fit is given as the root.
  // "xl/worksheets/sheet1.xml" gives the 14 characters "xl/worksheets/".
  if (n >= size) n = 0;
  std::memcpy(folder, name, n);
  folder[n] = 0;
}

const char* WorkbookName(xlsx_writer* w) {
  for (uint32_t i = 0; i < w->parts.count; ++i)
    if (EntryAt(w, i)->kind == kPartWorkbook) return EntryAt(w, i)->name;
  return "xl/workbook.xml";
}

// Works in two passes: relationships of the source whose target is still being written are kept
// with their ids, then new parts get ids above those. The part stands ahead of the workbook part
// in the list, so the sheets' rel_id values are settled before the workbook is written.
code_t WriteWorkbookRels(xlsx_writer* w, xlsx_package* source, const char* name, void*) {
  code_t rc = RelationshipsStart(w);
  if (rc != kOk) return rc;
  char folder[300];
  FolderOf(WorkbookName(w), folder, sizeof folder);
  uint32_t next = 1;
  if (source != nullptr) {
    xlsx_part_stream stream;
    rc = xlsx_start_part(source, &stream, name);
    DXmlToken t{};
    if (rc == kOk) rc = xml_find_path(nullptr, source->tokenizer, &t, nullptr, "/Relationships/Relationship");
    while (rc == kOk) {
      const char* id = FindXmlAttribute(&t, "Id");
      const char* type = FindXmlAttribute(&t, "Type");
      const char* target = FindXmlAttribute(&t, "Target");
      if (id == nullptr || type == nullptr || target == nullptr) return kErrUnknown;
      const char* mode = FindXmlAttribute(&t, "TargetMode");
      rcstr part = nullptr;
      // Targets are relative to the workbook's folder, or (with a leading "/") to the package root.
      if (mode == nullptr || std::strcmp(mode, "External") != 0) {
        vstr decoded;
        vstr_init(&decoded);
        rc = xml_text_to_string(target, uint32_t(std::strlen(target)), &decoded, 0, 1);
        if (rc == kOk) rc = xlsx_part_path_join(&part, vstr_narrow(&decoded), folder);
        vstr_clear(&decoded);
        if (rc != kOk) return rc;
      }
      xlsx_save_entry* e = part != nullptr ? xlsx_save_find(w, part) : nullptr;
      rcstr_release(&part);
      // A relationship is left out when its target is not in the list or is dropped, so that the
      // new package does not point at a part it lacks.
      if (e != nullptr && e->mode != kWriteDrop) {
        rc = WriteUnprefixed(&t, &w->out);
        uint32_t number = std::strncmp(id, "rId", 3) == 0 ? cstr_to_long(id + 3, 10) : 0;
        // Keeps next above the numbers already used: after "rId7" it is 8. An id of another form
        // counts as 0 and changes nothing, and the largest value is skipped because adding 1 would
        // wrap to 0.
        if (number != 0xFFFFFFFF && number + 1 > next) next = number + 1;
        if (rc == kOk && (e->kind == kPartWorksheet || e->kind == kPartChartsheet)) {
          std::free(e->rel_id);
          e->rel_id = cstr_dup(id);
          if (e->rel_id == nullptr) rc = kErrMemory;
        }
        if (rc != kOk) return rc;
      }
      rc = xml_find_path(nullptr, source->tokenizer, &t, nullptr, "Relationship");
    }
    // Running out of Relationship elements is the normal end of the loop; anything else is a real
    // error.
    if (rc != kErrNotFound) return rc;
    rc = kOk;
  }
  size_t folder_length = std::strlen(folder);
  for (uint32_t i = 0; i < w->parts.count && rc == kOk; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    bool related = e->kind == kPartStyles || e->kind == kPartSharedStrings || e->kind == kPartCalcChain ||
                   e->kind == kPartWorksheet || e->kind == kPartChartsheet;
    // A sheet the source's relationships already named keeps that one relationship.
    if (!related || e->mode != kWriteNew || e->rel_id != nullptr) continue;
    const char* type = xlsx_kind_relationship_type(e->kind);
    if (type == nullptr) return kErrNotImplemented;
    char id[16], target[600];
    std::snprintf(id, sizeof id, "rId%u", next++);
    // Inside the workbook's folder the target is relative: with folder "xl/",
    // "xl/worksheets/sheet3.xml" becomes "worksheets/sheet3.xml". A part elsewhere gets a leading
    // slash, which makes it relative to the package root.
    if (std::strncmp(e->name, folder, folder_length) == 0) std::snprintf(target, sizeof target, "%s", e->name + folder_length);
    else std::snprintf(target, sizeof target, "/%s", e->name);
    rc = xml_write_start_tag(&w->out, 1, "Relationship", "%s%s%s", "Id", id, "Type", type, "Target", target);
    // Sheets remember the id given here so that the workbook part can refer to it and Commit can
    // copy it to the model.
    if (rc == kOk && (e->kind == kPartWorksheet || e->kind == kPartChartsheet)) {
      std::free(e->rel_id);
      e->rel_id = cstr_dup(id);
      if (e->rel_id == nullptr) rc = kErrMemory;
    }
  }
  if (rc == kOk) rc = xml_write_text(&w->out, "</Relationships>");
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

// ---- the part list

code_t BuildPartList(xlsx_writer* w, xlsx_package* p, void* workbook) {
  // The order of the list is the order of writing. The structure parts start as kWriteNew; when
  // the source zip holds them, WalkSource changes that to the mode their prepare step picks, and
  // their writers then receive the source.
  code_t rc = AddEntry(w, kPartOther, kWriteNew, "[Content_Types].xml", nullptr, PrepareRewrite, WriteContentTypes, nullptr);
  const char* workbook_name = "xl/workbook.xml";
  if (p->zip != nullptr && rc == kOk) {
    rc = xlsx_content_type_part(p, kPartWorkbook, &workbook_name);
    // A source that names no workbook part is not an error here: the usual name is taken instead.
    if (rc == kErrNotFound) workbook_name = "xl/workbook.xml", rc = kOk;
  }
  char rels[600];
  char folder[300];
  FolderOf(workbook_name, folder, sizeof folder);
  // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels".
  std::snprintf(rels, sizeof rels, "%s_rels/%s.rels", folder, workbook_name + std::strlen(folder));
  if (rc == kOk) rc = AddEntry(w, kPartOther, kWriteNew, rels, nullptr, PrepareRewrite, WriteWorkbookRels, nullptr);
  if (rc == kOk) rc = AddEntry(w, kPartOther, kWriteNew, "_rels/.rels", nullptr, PrepareCopy, WriteRootRels, nullptr);
  // The note shapes of each sheet's VML drawing (dropped unless the zip holds the part).
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook) && rc == kOk; ++i) {
    xlsx_part_rec* r = PartOf(workbook, i);
    if (r == nullptr || r->vml_name == nullptr || xlsx_save_find(w, r->vml_name) != nullptr) continue;
    rc = AddEntry(w, kPartOther, kWriteDrop, r->vml_name, nullptr, PrepareRewrite, xlsx_write_vml_notes, nullptr);
  }
  if (rc != kOk) return rc;
  if (p->zip != nullptr) {
    xlsx_part_stream stream;
    rc = xlsx_start_part(p, &stream, "[Content_Types].xml");
    DXmlToken t{};
    if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/Types");
    while (rc == kOk) {
      rc = xlsx_next_inside(p->tokenizer, &t);
      if (rc != kOk || (t.kind == xmlKindEndTag && xml_name_is(&t, "Types"))) break;
      if (t.kind != xmlKindEmptyTag || !xml_name_is(&t, "Override")) continue;
      const char* part = FindXmlAttribute(&t, "PartName");
      const char* type = FindXmlAttribute(&t, "ContentType");
      // An Override without a name or a type ends the save with an error.
      if (part == nullptr || type == nullptr) return kErrNotFound;
      const char* name = part[0] == '/' ? part + 1 : part;
      // A part named twice keeps its first Override.
      if (xlsx_save_find(w, name) != nullptr) continue;
      uint32_t kind = xlsx_content_type_kind(type);
      if (kind > kPartOther) kind = kPartOther;
      xlsx_save_entry* e = nullptr;
      // Dropped unless the zip holds the part (an Override may name a missing one).
      rc = AddEntry(w, kind, kWriteDrop, name, type, kHandlers[kind].prepare, kHandlers[kind].writer, &e);
      // Any part a sheet names is that sheet's (a macro sheet has a type of its own).
      if (rc == kOk && (kind == kPartWorksheet || kind == kPartChartsheet || kind == kPartDialogsheet ||
                        SheetOfPart(workbook, name) >= 0))
        BindSheet(w, e);
    }
    if (rc != kOk) return rc;
  }
  // Makes sure that styles, workbook, shared strings and calculation chain each have an entry,
  // which a new workbook needs and a source may not list.
  for (uint32_t kind = kPartStyles; kind <= kPartCalcChain; ++kind) {
    bool present = false;
    for (uint32_t i = 0; i < w->parts.count; ++i) present = present || EntryAt(w, i)->kind == kind;
    if (present) continue;
    // A part found through a relationship rather than an Override keeps its name.
    const char* name = kHandlers[kind].fixed;
    if (p->zip != nullptr && xlsx_content_type_part(p, kind, &name) != kOk) name = kHandlers[kind].fixed;
    xlsx_save_entry* e = nullptr;
    rc = AddEntry(w, kind, kWriteNew, name, xlsx_kind_content_type(kind), kHandlers[kind].prepare,
                  kHandlers[kind].writer, &e);
    if (rc != kOk) return rc;
    uint32_t mode = kWriteNew;
    rc = e->prepare(w, e, workbook, &mode);
    if (rc != kOk) return rc;
    // Rewriting assumes a source to read from, which has not been shown to exist yet, so it
    // becomes new. Drop passes through, as for shared strings in a book without any. If the zip
    // does hold the part, WalkSource prepares the entry again.
    e->mode = mode == kWriteRewrite ? kWriteNew : mode;
  }
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    if (r == nullptr) return kErrUnknown;
    // Sheets with a part name came from the source and are handled by the Overrides, the walk or
    // WriteMissingSheets. The rest are named after their sheet number: number 4 gives
    // "xl/worksheets/sheet4.xml", or "xl/chartsheets/sheet4.xml" for a chart sheet.
    if (r->part_name != nullptr) continue;
    char name[64];
    bool chart_sheet = r->kind == 2;
    std::snprintf(name, sizeof name, chart_sheet ? "xl/chartsheets/sheet%u.xml" : "xl/worksheets/sheet%u.xml", r->sheet_number);
    uint32_t kind = chart_sheet ? kPartChartsheet : kPartWorksheet;
    xlsx_save_entry* e = nullptr;
    rc = AddEntry(w, kind, kWriteNew, name, xlsx_kind_content_type(kind), nullptr, xlsx_write_sheet, &e);
    if (rc != kOk) return rc;
    e->sheet_number = r->sheet_number;
  }
  return kOk;
}

// Every zip entry of the source: a listed part is prepared, any other is copied unchanged.
code_t WalkSource(xlsx_writer* w, xlsx_package* p, void* workbook) {
  // The walk moves the same zip cursor that xlsx_package_read_part repositions, so nothing called
  // inside the loop may read a part. The prepare callbacks keep to this by looking at the model
  // alone.
  unzFile z = p->zip->file;
  int r = unzGoToFirstFile(z);
  if (r != UNZ_OK) return code_t(r);
  for (;;) {
    char name[257];
    unz_file_info info;
    r = unzGetCurrentFileInfo(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (r != UNZ_OK) return xlsx_zip_result(r);
    name[sizeof name - 1] = 0;
    // Folder entries hold nothing.
    size_t n = std::strlen(name);
    xlsx_save_entry* e = xlsx_save_find(w, name);
    code_t rc = kOk;
    if (n > 0 && name[n - 1] == '/') {
    } else if (e != nullptr) {
      // An entry without a prepare step stays new even though the zip holds a part of that name:
      // the generated part takes the old one's place.
      uint32_t mode = kWriteNew;
      if (e->prepare != nullptr) rc = e->prepare(w, e, workbook, &mode);
      e->mode = mode;
    } else {
      // Unknown parts travel along unchanged, relationships parts among them. Having these in the
      // list is also what lets DropTree find and drop them.
      rc = AddEntry(w, kPartOther, kWriteCopy, name, nullptr, PrepareCopy, CopyPart, &e);
      // A sheet, styles or strings part that only a Default content type covers.
      if (rc == kOk && SheetOfPart(workbook, name) >= 0) {
        // Binding replaces the copy step with PrepareSheet, so the mode has to be worked out
        // again. Until then the entry would be carried over as it stood in the source.
        BindSheet(w, e);
        uint32_t mode = kWriteCopy;
        rc = e->prepare(w, e, workbook, &mode);
        e->mode = mode;
      }
    }
    if (rc != kOk) return rc;
    r = unzGoToNextFile(z);
    if (r == UNZ_END_OF_LIST_OF_FILE) return kOk;
    if (r != UNZ_OK) return code_t(r);
  }
}

// A worksheet the workbook lists whose part the zip does not hold was read as an empty sheet:
// it is written as a new part under the name its relationship gives, so that the sheet keeps
// its place (the sheet scopes of names and the active tab count sheets by place).
code_t WriteMissingSheets(xlsx_writer* w, void* workbook) {
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    xlsx_part_rec* r = PartOf(workbook, i);
    // Only worksheets that came with a part name matter here; chart sheets and carried sheets are
    // left alone.
    if (r == nullptr || r->kind != 0 || r->part_name == nullptr) continue;
    // Must follow WalkSource. PrepareSheet would have set rewrite for this sheet's part, so an
    // entry still at drop shows that the walk never met it in the zip. It must also come before
    // PruneParts, which would take the dropped entry for a deleted sheet.
    xlsx_save_entry* e = xlsx_save_find(w, r->part_name);
    if (e == nullptr) {
      code_t rc = AddEntry(w, kPartWorksheet, kWriteNew, r->part_name, xlsx_kind_content_type(kPartWorksheet), nullptr,
                           xlsx_write_sheet, &e);
      if (rc != kOk) return rc;
    } else if (e->kind != kPartWorksheet || e->mode != kWriteDrop) {
      continue;
    }
    e->sheet_number = r->sheet_number;
    e->mode = kWriteNew;
    e->writer = xlsx_write_sheet;
  }
  return kOk;
}

// ---- pruning the parts of deleted sheets

// The targets of a part's relationships, each visited with its joined part name.
template <typename Visit>
code_t EachTarget(xlsx_package* p, const char* part, Visit visit) {
  char folder[300], rels[700];
  FolderOf(part, folder, sizeof folder);
  std::snprintf(rels, sizeof rels, "%s_rels/%s.rels", folder, part + std::strlen(folder));
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, rels);
  DXmlToken t{};
  if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/Relationships/Relationship");
  // Targets are gathered first: the visit may read other parts with the same tokenizer.
  chunk_array targets;
  chunk_array_setup(&targets, &p->env.allocator, sizeof(rcstr), 10, 0);
  while (rc == kOk) {
    const char* target = FindXmlAttribute(&t, "Target");
    const char* mode = FindXmlAttribute(&t, "TargetMode");
    // External targets name something outside the package, so there is no part to visit.
    if (target != nullptr && (mode == nullptr || std::strcmp(mode, "External") != 0)) {
      rcstr joined = nullptr;
      rc = xlsx_part_path_join(&joined, target, folder);
      if (rc == kOk) rc = chunk_array_push(&targets, &joined);
      // After a successful push the array holds the reference, so it is released here only on
      // failure. The loop at the end releases the gathered ones, including those a failed visit
      // left unvisited.
      if (rc != kOk) rcstr_release(&joined);
    }
    if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "Relationship");
  }
  // A part without relationships, or the end of the list, is success with whatever was gathered.
  if (rc == kErrNotFound) rc = kOk;
  for (uint32_t i = 0; i < targets.count && rc == kOk; ++i) rc = visit(*static_cast<rcstr*>(chunk_array_at(&targets, i)));
  for (uint32_t i = 0; i < targets.count; ++i) rcstr_release(static_cast<rcstr*>(chunk_array_at(&targets, i)));
  chunk_array_free(&targets);
  return rc;
}

code_t CountKept(xlsx_writer* w, xlsx_package* p, const char* part, uint32_t depth) {
  return EachTarget(p, part, [w, p, depth](const char* target) -> code_t {
    xlsx_save_entry* e = xlsx_save_find(w, target);
    if (e == nullptr) return kOk;
    ++e->kept_refs;
    // A drawing's charts (and their own parts) stay with any sheet that keeps the drawing.
    if (depth < 3 && e->kept_refs == 1) return CountKept(w, p, target, depth + 1);
    return kOk;
  });
}

code_t DropTree(xlsx_writer* w, xlsx_package* p, const char* part, uint32_t depth) {
  char folder[300], rels[700];
  FolderOf(part, folder, sizeof folder);
  std::snprintf(rels, sizeof rels, "%s_rels/%s.rels", folder, part + std::strlen(folder));
  xlsx_save_entry* own = xlsx_save_find(w, rels);
  // No relationships part in the list means nothing hangs below this part. One already dropped
  // means it was handled before, which also ends loops between parts.
  if (own == nullptr || own->mode == kWriteDrop) return kOk;
  own->mode = kWriteDrop;
  return EachTarget(p, part, [w, p, depth](const char* target) -> code_t {
    xlsx_save_entry* e = xlsx_save_find(w, target);
    // A part that a kept sheet or the workbook reaches has a count above 0 and stays, and so does
    // everything below it on this path.
    if (e == nullptr || e->kept_refs != 0 || e->mode == kWriteDrop) return kOk;
    e->mode = kWriteDrop;
    return depth < 3 ? DropTree(w, p, target, depth + 1) : kOk;
  });
}

// Counting must finish for all kept sheets before anything is dropped. If a kept and a deleted
// sheet share a drawing, its count is 1 by the second pass and it stays; dropping while counting
// could remove it, depending on the order of the list.
code_t PruneParts(xlsx_writer* w, xlsx_package* p) {
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    if (e->kind == kPartWorkbook && e->mode != kWriteDrop) {
      // Whatever the workbook names besides its sheets stays.
      code_t rc = EachTarget(p, e->name, [w](const char* target) -> code_t {
        xlsx_save_entry* t = xlsx_save_find(w, target);
        // Sheets are left out because the source workbook's relationships still name the deleted
        // ones, and a reference from there must not keep them alive.
        if (t != nullptr && t->kind != kPartWorksheet && t->kind != kPartChartsheet) ++t->kept_refs;
        return kOk;
      });
      if (rc != kOk) return rc;
    }
    if ((e->kind != kPartWorksheet && e->kind != kPartChartsheet) || e->mode == kWriteDrop) continue;
    code_t rc = CountKept(w, p, e->name, 0);
    if (rc != kOk) return rc;
  }
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    if ((e->kind != kPartWorksheet && e->kind != kPartChartsheet) || e->mode != kWriteDrop) continue;
    code_t rc = DropTree(w, p, e->name, 0);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// ---- the parts of new charts

constexpr const char* kChartRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr const char* kDrawingRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

// Finds a part made in this save, by chart number or by the sheet its drawing belongs to. Carried
// parts are passed over because their mode is not kWriteNew.
xlsx_save_entry* FindKind(xlsx_writer* w, uint32_t kind, bool by_chart, uint32_t number) {
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    if (e->kind == kind && e->mode == kWriteNew && (by_chart ? e->chart_id : e->drawing_sheet) == number) return e;
  }
  return nullptr;
}

// A relationships part of one relationship whose target is relative to the part's own folder.
code_t WriteOneRelationship(xlsx_writer* w, const char* id, const char* type, const xlsx_save_entry* target) {
  if (target == nullptr) return kErrUnknown;
  char relative[600];
  // "xl/charts/chart1.xml" seen from "xl/drawings/" is "../charts/chart1.xml".
  std::snprintf(relative, sizeof relative, "..%s", target->name + 2);
  code_t rc = RelationshipsStart(w);
  if (rc == kOk) rc = xml_write_start_tag(&w->out, 1, "Relationship", "%s%s%s", "Id", id, "Type", type, "Target", relative);
  if (rc == kOk) rc = xml_write_text(&w->out, "</Relationships>");
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

code_t WriteDrawingRels(xlsx_writer* w, xlsx_package*, const char*, void*) {
  // chart_id was copied from this part's own list entry by WriteParts just before the call;
  // AddNewCharts gave the chart part the same number.
  return WriteOneRelationship(w, "rId1", kChartRelType, FindKind(w, kPartChart, true, w->chart_id));
}

code_t WriteChartsheetRels(xlsx_writer* w, xlsx_package*, const char*, void* workbook) {
  sheet_rec* sheet = nullptr;
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i)
    if (PartOf(workbook, i)->sheet_number == w->drawing_sheet) sheet = wbrec_sheet_at(workbook, i);
  xlsx_part_rec* r = sheet != nullptr ? static_cast<xlsx_part_rec*>(shrec_part(sheet)) : nullptr;
  if (r == nullptr || r->kind != 2) return kErrUnknown;
  // Without a drawing id nothing is written and the part stays empty. AddNewCharts makes sure
  // there is one before it lists this part.
  if (r->drawing_ids.count == 0) return kOk;
  const char* id = *static_cast<char**>(chunk_array_at(&r->drawing_ids, 0));
  return WriteOneRelationship(w, id, kDrawingRelType, FindKind(w, kPartDrawing, false, r->sheet_number));
}

// A part name of the pattern not yet in the list, from the number on.
void FreeName(xlsx_writer* w, const char* pattern, uint32_t* number, char* name, size_t size) {
  // The number is moved on in the caller's variable, so a caller that keeps it goes on from there.
  // The test covers carried parts too, hence it has to run after WalkSource.
  for (;; ++*number) {
    std::snprintf(name, size, pattern, *number);
    if (xlsx_save_find(w, name) == nullptr) return;
  }
}

// Each chart made since the open: its chart part, and the drawing, the drawing's relationships
// and the chart sheet's relationships that name it.
code_t AddNewCharts(xlsx_writer* w, xlsx_package* p, void* workbook) {
  // drawing_count is already one past the drawings counted at the open; 0 means they were not
  // counted, and FreeName then finds a gap from 1 upward.
  uint32_t drawing = p->drawing_count != 0 ? p->drawing_count : 1;
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = PartOf(workbook, i);
    if (s->visibility == 2 || r == nullptr || r->kind == 255) continue;
    chunk_array* charts = shrec_charts(s);
    bool any = false;
    for (uint32_t k = 0; k < charts->count; ++k) {
      chart_entry* c = static_cast<chart_entry*>(chunk_array_at(charts, k));
      if (c->change_state != 2) continue;
      // Charts are made on chart sheets of their own, whose drawing is named once.
      if (r->kind != 2) return kErrUnknown;
      // A chart gets its number once and keeps it in the model, so a save tried again after a
      // failure uses the same one.
      if (c->words[kChartEntryNumber] == 0) c->words[kChartEntryNumber] = p->next_chart++;
      uint32_t id = c->words[kChartEntryNumber];
      char name[64];
      // A copy is advanced, so the part name may differ from the chart's number: if
      // "xl/charts/chart1.xml" is taken, chart 1 is written as "chart2.xml" while chart_id stays
      // 1. Lookups go by chart_id for that reason.
      uint32_t number = id;
      FreeName(w, "xl/charts/chart%u.xml", &number, name, sizeof name);
      xlsx_save_entry* e = nullptr;
      code_t rc = AddEntry(w, kPartChart, kWriteNew, name, xlsx_kind_content_type(kPartChart), nullptr, xlsx_write_chart, &e);
      if (rc != kOk) return rc;
      e->chart_id = id;
      FreeName(w, "xl/drawings/drawing%u.xml", &drawing, name, sizeof name);
      rc = AddEntry(w, kPartDrawing, kWriteNew, name, xlsx_kind_content_type(kPartDrawing), nullptr, xlsx_write_drawing, &e);
      if (rc != kOk) return rc;
      e->drawing_sheet = r->sheet_number;
      char rels[80];
      // FreeName has just settled the drawing's number, and the relationships part must carry the
      // same one. It is raised only after this name is made.
      std::snprintf(rels, sizeof rels, "xl/drawings/_rels/drawing%u.xml.rels", drawing);
      rc = AddEntry(w, kPartOther, kWriteNew, rels, nullptr, nullptr, WriteDrawingRels, &e);
      if (rc != kOk) return rc;
      e->chart_id = id;
      e->drawing_sheet = r->sheet_number;
      ++drawing;
      any = true;
    }
    if (!any) continue;
    // The chart sheet refers to its drawing by this id, and WriteChartsheetRels writes the
    // relationship under it, so it must exist before the parts are written.
    if (r->drawing_ids.count == 0)
      if (code_t rc = xlsx_part_rec_add_drawing_id(r); rc != kOk) return rc;
    char rels[80];
    std::snprintf(rels, sizeof rels, "xl/chartsheets/_rels/sheet%u.xml.rels", r->sheet_number);
    xlsx_save_entry* e = nullptr;
    code_t rc = AddEntry(w, kPartOther, kWriteNew, rels, nullptr, nullptr, WriteChartsheetRels, &e);
    if (rc != kOk) return rc;
    e->drawing_sheet = r->sheet_number;
  }
  return kOk;
}

// ---- commit and the writer context

code_t Commit(xlsx_writer* w, void* workbook) {
  // Runs only once the zip has been closed without error, so a save that fails while writing
  // leaves the model's part names and change marks as they were.
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    xlsx_part_rec* r = PartOf(workbook, i);
    xlsx_save_entry* e = xlsx_save_find_sheet(w, r->sheet_number);
    // A sheet whose part was not written has no entry and keeps its record unchanged.
    if (e == nullptr) continue;
    if (e->rel_id != nullptr) std::snprintf(r->rel_id, sizeof r->rel_id, "%s", e->rel_id);
    if (r->part_name == nullptr) {
      r->part_name = rcstr_dup(e->name);
      if (r->part_name == nullptr) return kErrMemory;
    }
    // Charts written now read from the new file: a new one by the part name it was given.
    chunk_array* charts = shrec_charts(wbrec_sheet_at(workbook, i));
    for (uint32_t k = 0; k < charts->count; ++k) {
      chart_entry* c = static_cast<chart_entry*>(chunk_array_at(charts, k));
      // State 2 marks a chart made since the open. It is matched to its part by number, because
      // FreeName may have chosen another name.
      if (c->change_state == 2) {
        xlsx_save_entry* part = FindKind(w, kPartChart, true, c->words[kChartEntryNumber]);
        if (part == nullptr) continue;
        char* copy = cstr_dup(part->name);
        if (copy == nullptr) return kErrMemory;
        std::free(c->part_ref);
        c->part_ref = copy;
      }
      // From now on the chart counts as unchanged, so the next save carries it from the file just
      // written.
      c->change_state = 0;
    }
    // The comments just written name the notes where they stand now.
    if (r->comments_name != nullptr) {
      chunk_array* notes = shrec_notes(wbrec_sheet_at(workbook, i));
      for (uint32_t k = 0; k < notes->count; ++k) {
        note_entry* n = static_cast<note_entry*>(chunk_array_at(notes, k));
        n->kept[0] = n->col;
        n->kept[1] = n->row;
      }
    }
  }
  return kOk;
}

// Names, types, ids and string texts are plain heap strings released with std::free, while
// string_slots came from the engine's allocator and has to go back there.
void FreeWriter(xlsx_writer* w) {
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    std::free(e->name);
    std::free(e->content_type);
    std::free(e->rel_id);
  }
  chunk_array_free(&w->parts);
  for (uint32_t i = 0; i < w->strings.count; ++i) std::free(static_cast<xlsx_sst_entry*>(chunk_array_at(&w->strings, i))->text);
  chunk_array_free(&w->strings);
  if (w->string_slots != nullptr) w->env.allocator.free(w->env.allocator.context, w->string_slots);
  w->string_slots = nullptr;
  bytebuf_free(&w->out);
}

code_t WriteParts(xlsx_writer* w, xlsx_package* p, void* workbook) {
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    if (e->writer == nullptr || e->mode == kWriteDrop) continue;
    // The writers share one signature without the list entry, so the numbers that tell them which
    // sheet or chart they write travel in the writer context.
    w->sheet_number = e->sheet_number;
    w->chart_id = e->chart_id;
    w->drawing_sheet = e->drawing_sheet;
    // Parts are deflated at level 1, the fastest setting of zlib.
    int r = qrnzip::zipOpenNewFileInZip3(w->zip, e->name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0);
    if (r != ZIP_OK) return xlsx_zip_result(r);
    w->out.length = 0;
    // A new part gets no source, which is how a writer knows that there is nothing to carry over.
    code_t rc = e->writer(w, e->mode == kWriteNew ? nullptr : p, e->name, workbook);
    if (rc == kOk) rc = xlsx_write_flush(w);
    // The entry is closed even when its writer failed, so that the archive can still be closed
    // afterwards. The writer's error comes first; the close result counts only if the rest went
    // well.
    r = qrnzip::zipCloseFileInZip(w->zip);
    if (rc == kOk && r != ZIP_OK) rc = xlsx_zip_result(r);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

xlsx_save_entry* xlsx_save_find(xlsx_writer* w, const char* name) {
  // Part names are equal whatever the case of their ASCII letters.
  for (uint32_t i = 0; i < w->parts.count; ++i)
    if (strcasecmp(EntryAt(w, i)->name, name) == 0) return EntryAt(w, i);
  return nullptr;
}

xlsx_save_entry* xlsx_save_find_sheet(xlsx_writer* w, uint32_t sheet_number) {
  for (uint32_t i = 0; i < w->parts.count; ++i) {
    xlsx_save_entry* e = EntryAt(w, i);
    // Dropped entries are passed over, so a result is always a part that goes into the new file.
    if ((e->kind == kPartWorksheet || e->kind == kPartChartsheet) && e->sheet_number == sheet_number &&
        e->mode != kWriteDrop)
      return e;
  }
  return nullptr;
}

code_t xlsx_write_calc_chain(xlsx_writer*, xlsx_package*, const char*, void*) { return kOk; }

code_t xlsx_part_rec_create(void* package, void** out, uint32_t is_chart_sheet) {
  xlsx_package* p = static_cast<xlsx_package*>(package);
  *out = nullptr;
  xlsx_part_rec* r = static_cast<xlsx_part_rec*>(std::calloc(1, sizeof(xlsx_part_rec)));
  if (r == nullptr) return kErrMemory;
  // The record starts without a sheet; xlsx_part_rec_set_sheet links the two. Its arrays use the
  // allocator stored inside the package, so the package must outlive the record.
  r->package = p;
  // Numbers start at 1 and are not handed out twice, so a list entry with number 0 is one that no
  // sheet was bound to.
  r->sheet_number = p->next_sheet++;
  r->kind = is_chart_sheet ? 2 : 0;
  chunk_array_setup(&r->drawing_ids, &p->env.allocator, sizeof(char*), 10, 0);
  chunk_array_setup(&r->source_rows, &p->env.allocator, sizeof(xlsx_source_row), 10, 0);
  *out = r;
  return kOk;
}

int xlsx_part_rec_same_sheet(const void* a, const void* b) {
  return static_cast<const xlsx_part_rec*>(a)->sheet_number == static_cast<const xlsx_part_rec*>(b)->sheet_number;
}

namespace {

// A file of the host layer opened by path for the save, and its port.
HANDLE FileOf(void* context) { return static_cast<HANDLE>(context); }

uint32_t PathRead(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  if (n == 0) return 0;
  DWORD got = 0;
  if (SetFilePointer(FileOf(context), LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(FileOf(context), buffer, n, &got, nullptr)) {
    *error = GetLastError();
    return 0;
  }
  // Success with 0 bytes means the end of the file. A partial read comes back without an error,
  // and the caller sees the end on its next call.
  if (got == 0) *error = kErrEof;
  return got;
}

uint32_t PathWrite(void* context, const void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  DWORD put = 0;
  // Each access sets the file pointer itself, so reads, writes and truncations on one handle may
  // be mixed freely. A write that stores fewer bytes than asked counts as failed, with kErrUnknown
  // when the system gives no code.
  if (SetFilePointer(FileOf(context), LONG(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !WriteFile(FileOf(context), buffer, n, &put, nullptr) || put != n) {
    *error = GetLastError() != 0 ? GetLastError() : kErrUnknown;
    return put;
  }
  return put;
}

uint32_t PathSize(void* context) { return GetFileSize(FileOf(context), nullptr); }

code_t PathTruncate(void* context, uint32_t size) {
  if (SetFilePointer(FileOf(context), LONG(size), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !SetEndOfFile(FileOf(context)))
    return GetLastError() != 0 ? GetLastError() : kErrUnknown;
  return kOk;
}

}  // namespace

void xlsx_save_close_file(xlsx_package* p) {
  if (p->owned_file != nullptr) CloseHandle(static_cast<HANDLE>(p->owned_file));
  p->owned_file = nullptr;
}

void xlsx_save_release_file(xlsx_package* p) {
  // The zip is closed before the handle it reads through. With zip null, part reads return 0 bytes
  // until xlsx_save_adopt_file opens a file and builds the index again.
  if (p->zip != nullptr) qrnzip::unzClose(p->zip);
  p->zip = nullptr;
  p->open_entry = nullptr;
  xlsx_save_close_file(p);
}

code_t xlsx_save_adopt_file(xlsx_package* p, const char16_t* path) {
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Fails before the current file is let go, so the package keeps reading what it had.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() != 0 ? GetLastError() : kErrUnknown;
  xlsx_save_close_file(p);
  p->owned_file = h;
  // No write and no truncate in the port: ZipOpen takes this as read-only, and ZipClose will not
  // try to flush.
  stream_port reading{PathRead, nullptr, PathSize, nullptr, nullptr, h};
  return xlsx_package_reopen(p, &reading);
}

code_t xlsx_save(xlsx_package* p, void* workbook, stream_port* file) {
  if (p == nullptr || workbook == nullptr || file == nullptr) return kErrInvalidParameter;
  // An output that cannot be written directly may still offer a path. The file is then created
  // here and the save calls itself with a port over it, which has write set and so takes the main
  // route.
  stream_port* named = file->write == nullptr && file->query != nullptr ? file->query(file, kPortFilePath) : nullptr;
  if (named != nullptr && named->context != nullptr) {
    const char16_t* path = static_cast<const char16_t*>(named->context);
    HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError() != 0 ? GetLastError() : kErrUnknown;
    stream_port port{PathRead, PathWrite, PathSize, PathTruncate, nullptr, h};
    // The old file must stay open through the inner save, which copies parts from it. It is closed
    // only after the package has moved over to the new one.
    void* previous = p->owned_file;
    code_t rc = xlsx_save(p, workbook, &port);
    if (rc != kOk) {
      CloseHandle(h);
      return rc;
    }
    // The package reads the new file now; the file it read before is let go.
    p->owned_file = h;
    if (previous != nullptr) CloseHandle(static_cast<HANDLE>(previous));
    return kOk;
  }
  if (file->write == nullptr) return kErrInvalidParameter;
  xlsx_writer w{};
  w.env = p->env;
  w.workbook = workbook;
  // Null for a workbook that was never read from a file, so there is nothing to carry over.
  w.source = p->zip != nullptr ? p : nullptr;
  chunk_array_setup(&w.parts, &w.env.allocator, sizeof(xlsx_save_entry), 10, 0);
  chunk_array_setup(&w.strings, &w.env.allocator, sizeof(xlsx_sst_entry), 500, 0);
  code_t rc = bytebuf_reserve(&w.out, kXlsxFlushAt);
  // A sheet inserted since the open gets its part record (and sheet number) now.
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook) && rc == kOk; ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    if (shrec_part(s) != nullptr) continue;
    void* part = nullptr;
    rc = xlsx_part_rec_create(p, &part, shrec_type(s) == 2 ? 1 : 0);
    if (rc == kOk) {
      s->part = part;
      xlsx_part_rec_set_sheet(part, s);
    }
  }
  // The strings are gathered before the part list is built, because PrepareSharedStrings decides
  // from their count whether the part exists at all.
  if (rc == kOk) rc = xlsx_save_collect_strings(&w, workbook);
  if (rc == kOk) rc = BuildPartList(&w, p, workbook);
  if (rc != kOk) {
    FreeWriter(&w);
    return rc;
  }
  // The new file is written through a package object of its own over the given port.
  xlsx_package out;
  // This object only serves the zip callbacks, which use its env, port, position and last_error.
  // It lives on the stack and is never passed to xlsx_package_free; closing the zip releases its
  // stream.
  std::memset(static_cast<void*>(&out), 0, sizeof out);
  out.env = p->env;
  out.port = *file;
  qrnzip::ZipFileFuncs io;
  xlsx_zip_io(&out, &io);
  w.zip = qrnzip::zipOpen2("", APPEND_STATUS_CREATE, nullptr, &io);
  if (w.zip == nullptr) rc = out.last_error != kOk ? out.last_error : kErrUnknown;
  // The order matters: the walk sets the modes, missing sheets are revived, pruning counts what
  // the kept sheets reach, and new charts then take names not yet in use. WriteParts comes last,
  // since content types and relationships are written from the settled list.
  if (rc == kOk && p->zip != nullptr) rc = WalkSource(&w, p, workbook);
  if (rc == kOk && p->zip != nullptr) rc = WriteMissingSheets(&w, workbook);
  if (rc == kOk && p->zip != nullptr) rc = PruneParts(&w, p);
  if (rc == kOk) rc = AddNewCharts(&w, p, workbook);
  if (rc == kOk) rc = WriteParts(&w, p, workbook);
  if (w.zip != nullptr) {
    // Closed on failure too, so that the output's pages are let go; the caller discards the file.
    int r = qrnzip::zipClose(w.zip, nullptr);
    // The port's own error says more than minizip's result, so it is preferred when there is one.
    // Pages are flushed during the close, so a full disk may show up only here.
    if (rc == kOk && r != ZIP_OK) rc = out.last_error != kOk ? out.last_error : xlsx_zip_result(r);
  }
  if (rc == kOk) rc = Commit(&w, workbook);
  FreeWriter(&w);
  if (rc != kOk) return rc;
  // The parts written hold the edits' effects: the next save reads them from there.
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i) {
    chunk_array* edits = &wbrec_sheet_at(workbook, i)->edits;
    while (edits->count != 0) chunk_array_remove(edits, edits->count - 1);
  }
  // From now on the package reads the file just written.
  stream_port reading = *file;
  // Without write and truncate the reopened package is read-only, so closing it later cannot
  // change the file just saved.
  reading.write = nullptr;
  reading.truncate = nullptr;
  // The new file may have other parts under other names, so the cached names go, and types_loaded
  // = 0 makes the next lookup scan its content types again.
  for (char*& name : p->part_names) {
    std::free(name);
    name = nullptr;
  }
  p->types_loaded = 0;
  rc = xlsx_package_reopen(p, &reading);
  p->read_only = 1;
  return rc;
}

}  // namespace sheet
