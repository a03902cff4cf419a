/*
 * Follows relationships from a sheet to its drawing, and from an anchor's graphic frame to a chart
 * part, and appends a chart_entry for each chart found. A worksheet may have several drawings with
 * several charts, so they are walked with a separate tokenizer that keeps its place while the
 * package's tokenizer reads other parts. A chart sheet needs only its first chart, so the
 * package's tokenizer serves for each step in turn. An entry takes the frame's name first, then
 * passes through the title reader, and is owned here until it is pushed. Reading a whole chart
 * into its record is a separate, later call that starts the chart part again.
 */
#include "sheet/formats/xlsx_drawings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet/chart/drawingml_chart.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

// Relationship type that picks the drawing out of a chart sheet's relationships.
constexpr const char* kRelDrawing = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing";

// An empty element is neither a start nor an end here, so loops built on these two tests pass over
// it without waiting for an end tag.
bool IsStart(const DXmlToken* t, const char* name) { return t->kind == xmlKindStartTag && xml_name_is(t, name); }
bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }

// The folder of a part name, with its slash ("xl/drawings/" of "xl/drawings/drawing1.xml").
std::string FolderOf(const char* part) {
  // The slash is kept so that a relative target can be appended directly; a name without a slash
  // gives an empty folder.
  const char* slash = std::strrchr(part, '/');
  return slash != nullptr ? std::string(part, size_t(slash - part + 1)) : std::string();
}

// Callback with which the title reader can begin the same chart part again. The context must be a
// stream already started once, since its package and name are reused.
code_t Restart(void* context) {
  auto* stream = static_cast<xlsx_part_stream*>(context);
  return xlsx_start_part(stream->package, stream, stream->name);
}

// The title reader on the package's tokenizer; a missing attribute in the title is passed over.
code_t ReadTitle(xlsx_package* p, const char* chart_part, chart_entry* entry) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, chart_part);
  if (rc != kOk) return rc;
  chart_text title{};
  rc = xlsx_chart_read_title(p->tokenizer, Restart, &stream, chart_part, p->next_chart, entry, &title);
  // The list shows the frame's name; the title is the chart record's, read with the chart.
  std::free(title.text);
  // The number moves on even if the title was missing or unreadable, so a chart part that could be
  // started uses up one number.
  p->next_chart++;
  return rc == kErrNotFound ? kOk : rc;
}

// Frees the strings the entry owns and resets it, so the entry can be filled or freed again.
void FreeEntry(chart_entry* e) {
  std::free(e->text);
  std::free(e->part_ref);
  *e = chart_entry{};
}

// Takes over the entry's strings in both outcomes: the list holds them after success, and they are
// freed after failure. Callers must not free the entry afterwards.
code_t Push(chunk_array* charts, chart_entry* e) {
  code_t rc = chunk_array_push(charts, e);
  if (rc != kOk) FreeEntry(e);
  return rc;
}

}  // namespace

// Finds the frame inside the current anchor and handles its children one at a time, each consumed
// through its own end tag so that the frame's end is recognised. On success the tokenizer has also
// passed the anchor's end tag. On failure *name is null and nothing is left for the caller to
// free.
code_t xlsx_read_graphic_frame(xlsx_package*, DXmlTokenizer* tokenizer, DXmlToken* token, const char* anchor,
                               char rel_id[kXlsxRelIdRoom], wchar** name) {
  rel_id[0] = 0;
  *name = nullptr;
  code_t rc = xml_find_path(nullptr, tokenizer, token, nullptr, "xdr:graphicFrame");
  auto fail = [&](code_t code) {
    std::free(*name);
    *name = nullptr;
    return code;
  };
  if (rc != kOk) return fail(rc);
  for (;;) {
    if ((rc = code_t(tokenizer->NextToken(token))) != kOk) return fail(rc);
    if (IsEnd(token, "xdr:graphicFrame")) {
      rc = xml_leave_path(nullptr, tokenizer, token, anchor);
      return rc == kOk ? kOk : fail(rc);
    }
    if (token->kind != xmlKindStartTag) continue;
    if (IsStart(token, "xdr:nvGraphicFramePr")) {
      if ((rc = xml_find_path(nullptr, tokenizer, token, nullptr, "xdr:cNvPr")) != kOk) return fail(rc);
      if (const char* n = FindXmlAttribute(token, "name")) {
        // 31 bytes of the name, not splitting a UTF-8 sequence.
        size_t len = std::strlen(n);
        if (len > 31) {
          // If byte 31 continues a character, the cut moves back to that character's first byte.
          // With a three-byte character at bytes 30 to 32, len goes from 31 to 30 and the whole
          // character is dropped.
          len = 31;
          while (len > 0 && (uint8_t(n[len]) & 0xC0) == 0x80) --len;
        }
        std::string cut(n, len);
        // The buffer is as long as the cut name plus a terminator, which relies on decoding never
        // lengthening the text.
        std::string decoded(cut.size() + 1, '\0');
        xml_decode_text(cut.data(), uint32_t(cut.size()), decoded.data(), 1);
        // A repeated properties element replaces the earlier name, which must be freed first.
        std::free(*name);
        *name = wstr_from_utf8_dup(decoded.c_str());
        if (*name == nullptr) return fail(kErrMemory);
      }
      // Only a start tag has content to skip; after an empty tag, skipping would consume what
      // follows the element.
      if (token->kind == xmlKindStartTag && (rc = xml_skip_element(tokenizer, nullptr, nullptr)) != kOk)
        return fail(rc);
      if ((rc = xml_leave_path(nullptr, tokenizer, token, "xdr:nvGraphicFramePr")) != kOk) return fail(rc);
    } else if (IsStart(token, "a:graphic")) {
      rc = xml_find_path(nullptr, tokenizer, token, nullptr, "a:graphicData/c:chart");
      if (rc == kErrNotFound) return fail(kErrNotFound);  // a picture or a shape
      if (rc != kOk) return fail(rc);
      const char* id = FindXmlAttribute(token, "r:id");
      if (id == nullptr) return fail(kErrUnknown);
      if (std::strlen(id) >= kXlsxRelIdRoom) return fail(kErrUnknown);
      std::strcpy(rel_id, id);
      if (token->kind == xmlKindStartTag && (rc = xml_skip_element(tokenizer, nullptr, nullptr)) != kOk)
        return fail(rc);
      // The path names the end tags from the inside out: graphicData closes before graphic.
      if ((rc = xml_leave_path(nullptr, tokenizer, token, "a:graphicData/a:graphic")) != kOk) return fail(rc);
    } else if ((rc = xml_skip_element(tokenizer, nullptr, nullptr)) != kOk) {
      return fail(rc);
    }
  }
}

// Moves the tokenizer past one anchor with a usable frame, so repeated calls walk the drawing. The
// frame name passes to the entry before the relationship is resolved, so the caller has to free
// the entry even when this fails.
code_t xlsx_read_drawing_chart(xlsx_package* p, DXmlTokenizer* tokenizer, const char* drawing, chart_entry* entry,
                               rcstr* chart_part) {
  *chart_part = nullptr;
  DXmlToken token{};
  char rel_id[kXlsxRelIdRoom];
  wchar* name = nullptr;
  for (;;) {
    // A drawing cut off before its end tag has no further chart: its sheet still opens.
    if (code_t rc = code_t(tokenizer->NextToken(&token)); rc != kOk)
      return rc == code_t(xmlResultEndOfInput) ? kErrNotFound : rc;
    if (IsEnd(&token, "xdr:wsDr")) return kErrNotFound;
    const char* anchors[] = {"xdr:twoCellAnchor", "xdr:oneCellAnchor", "xdr:absoluteAnchor"};
    const char* anchor = nullptr;
    for (const char* a : anchors)
      if (IsStart(&token, a)) anchor = a;
    if (anchor == nullptr) continue;
    code_t rc = xlsx_read_graphic_frame(p, tokenizer, &token, anchor, rel_id, &name);
    // An anchor without a chart is given up where the search stopped, and the loop reads on to the
    // next anchor start. Input that ends inside an anchor is settled by the next NextToken call
    // above.
    if (rc == kErrNotFound || rc == code_t(xmlResultEndOfInput)) continue;
    if (rc != kOk) return rc;
    break;
  }
  // The frame had no a:graphic start tag: this counts as success with no chart part, and the
  // caller goes on to the next anchor.
  if (rel_id[0] == 0) {
    std::free(name);
    return kOk;
  }
  std::free(entry->text);
  entry->text = name;
  return xlsx_rels_target(p, drawing, rel_id, FolderOf(drawing).c_str(), chart_part);
}

// Resolves the sheet's drawing ids in order and lists the charts of each drawing. An id that
// resolves to no target is passed over; an error stops the load, with the entries already pushed
// left in the list.
code_t xlsx_load_sheet_drawings(void* part, chunk_array* charts) {
  auto* r = static_cast<xlsx_part_rec*>(part);
  xlsx_package* p = r->package;
  if (r->part_name == nullptr) return kOk;
  // A tokenizer of its own: the package's reads the relationships and the chart titles.
  DXmlTokenizer own;
  std::string sheet_folder = FolderOf(r->part_name);
  for (uint32_t i = 0; i < r->drawing_ids.count; ++i) {
    const char* id = *static_cast<char**>(chunk_array_at(&r->drawing_ids, i));
    rcstr drawing = nullptr;
    code_t rc = xlsx_rels_target(p, r->part_name, id, sheet_folder.c_str(), &drawing);
    if (rc != kOk) return rc;
    if (drawing == nullptr) continue;
    // The stream borrows the drawing's name, so the name is released only after the last anchor
    // has been read.
    xlsx_part_stream stream{p, drawing, 0};
    DXmlToken token{};
    token.depth = -1;
    rc = own.Start(xml_stream_read, &stream) == 0 ? kOk : kErrMemory;
    if (rc == kOk) rc = xml_find_path(nullptr, &own, &token, nullptr, "/xdr:wsDr");
    // An empty drawing (<xdr:wsDr/>) holds no anchor.
    while (rc == kOk && token.kind == xmlKindStartTag) {
      chart_entry entry{};
      rcstr chart_part = nullptr;
      rc = xlsx_read_drawing_chart(p, &own, drawing, &entry, &chart_part);
      if (rc == kErrNotFound) {
        rc = kOk;
        break;
      }
      // Remembered here because the part name is released before the entry is either pushed or
      // freed.
      bool had_chart = rc == kOk && chart_part != nullptr;
      if (had_chart) rc = ReadTitle(p, chart_part, &entry);
      rcstr_release(&chart_part);
      if (rc == kOk && had_chart) rc = Push(charts, &entry);
      else FreeEntry(&entry);
    }
    rcstr_release(&drawing);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Pushes exactly one entry on success, an empty one if the sheet has no part name, no drawing or
// no chart in it, so the sheet still has an entry to show.
code_t xlsx_load_chartsheet(void* part, chunk_array* charts) {
  auto* r = static_cast<xlsx_part_rec*>(part);
  xlsx_package* p = r->package;
  chart_entry entry{};
  if (r->part_name == nullptr) return Push(charts, &entry);
  xlsx_part_stream stream;
  DXmlToken token{};
  code_t rc = xlsx_start_part(p, &stream, r->part_name);
  if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &token, nullptr, "/chartsheet/drawing");
  if (rc == kErrNotFound) return Push(charts, &entry);
  // The id must be present, but the drawing itself is found by relationship type. The check comes
  // before xlsx_read_rels, which moves on to another part.
  if (rc == kOk && FindXmlAttribute(&token, "r:id") == nullptr) rc = kErrUnknown;
  xlsx_rel_filter f{nullptr, kRelDrawing, nullptr, nullptr};
  if (rc == kOk) rc = xlsx_read_rels(p, r->part_name, FolderOf(r->part_name).c_str(), &f, 1);
  rcstr_release(&f.out_type);
  if (rc == kOk && f.out_target != nullptr) {
    xlsx_part_stream drawing;
    rc = xlsx_start_part(p, &drawing, f.out_target);
    token = DXmlToken{};
    token.depth = -1;
    if (rc == kOk) rc = xml_find_path(nullptr, p->tokenizer, &token, nullptr, "/xdr:wsDr");
    rcstr chart_part = nullptr;
    if (rc == kOk && token.kind == xmlKindStartTag) {
      // Only the first chart is wanted, so the drawing's position may be lost when ReadTitle
      // restarts the same tokenizer on the chart part.
      rc = xlsx_read_drawing_chart(p, p->tokenizer, f.out_target, &entry, &chart_part);
      if (rc == kErrNotFound) rc = kOk;
    }
    if (rc == kOk && chart_part != nullptr) rc = ReadTitle(p, chart_part, &entry);
    rcstr_release(&chart_part);
  }
  // Held until now because the drawing's stream and the relationship lookup both use this name.
  rcstr_release(&f.out_target);
  if (rc != kOk) {
    FreeEntry(&entry);
    return rc;
  }
  // A chart sheet always gets its one entry.
  return Push(charts, &entry);
}

// Initialises the record before opening the part, so it is in a defined state even if the part
// cannot be started. The loader may be null; the chart is then read without colour callbacks.
code_t xlsx_load_chart(void* part, void* chart_part, chart_entry* entry, chart* rec, const chart_loader* loader) {
  auto* r = static_cast<xlsx_part_rec*>(part);
  xlsx_package* p = r->package;
  chart_init(rec, &p->env);
  rec->sheet = r->sheet;
  chart_color_callbacks colours{};
  if (loader != nullptr) colours = {loader->document, loader->named_color, loader->palette_color, loader->date1904};
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, static_cast<const char*>(chart_part));
  if (rc != kOk) return rc;
  return xlsx_chart_read(p->tokenizer, rec, entry, loader != nullptr ? &colours : nullptr);
}

code_t xlsx_part_rec_add_drawing_id(xlsx_part_rec* part) {
  char id[16];
  // The id follows from the count: with two ids present the new one is "rId3". The longest, "rId"
  // with ten digits and the terminator, takes 14 of the 16 bytes.
  std::snprintf(id, sizeof id, "rId%u", part->drawing_ids.count + 1);
  char* copy = static_cast<char*>(std::malloc(std::strlen(id) + 1));
  if (copy == nullptr) return kErrMemory;
  std::strcpy(copy, id);
  // The array stores the pointer, not the characters, so the copy belongs to the array once the
  // push succeeds.
  if (chunk_array_push(&part->drawing_ids, &copy) != kOk) {
    std::free(copy);
    return kErrMemory;
  }
  return kOk;
}

code_t xlsx_add_chart_part(void* part, chart_entry*) {
  // A sheet made in this session has no part record yet: its drawing is named when it is saved.
  if (part == nullptr) return kOk;
  return xlsx_part_rec_add_drawing_id(static_cast<xlsx_part_rec*>(part));
}

}  // namespace sheet
