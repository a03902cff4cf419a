// The workbook and shared-strings parts of a saved package, and the pass that collects the
// strings of the save: the pool's strings in pool order, then the texts only new cells hold.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sheet/formats/xlsx_write.h"
#include "sheet/formats/xlsx_xml.h"
#include "sheet/formula/formula_text.h"

namespace sheet {

namespace {

// Builds the string table of a save, then writes the two parts, following the source package's
// markup where there is one. The table lives in the writer: w->strings holds the entries in output
// order, and w->string_slots finds an entry by its text. xlsx_save_collect_strings has to run
// first, because xlsx_save_string_index answers with positions in that list and
// xlsx_write_shared_strings writes its elements in the same order. With a source, both part
// writers walk its tokens once, forwards, copying what the model does not replace. A code_t
// carries the first failure past the remaining steps.
xlsx_sst_entry* StringAt(xlsx_writer* w, uint32_t i) { return static_cast<xlsx_sst_entry*>(chunk_array_at(&w->strings, i)); }

// Multiplies by 33 and xors in each UTF-16 unit, wrapping at 32 bits. For "A", 5381 * 33 = 177573,
// xor 65 gives 177636, and in a table of 1024 slots the mask 1023 makes that slot 484.
uint32_t TextHash(const wchar* text) {
  uint32_t h = 5381;
  for (; *text != 0; ++text) h = (h * 33) ^ uint32_t(*text);
  return h;
}

// A cell's entry owns its text; a pool entry has none and is looked up in the workbook by
// source_index. A pool string that gives no text reads as empty, so callers need no null check.
const wchar* EntryText(xlsx_writer* w, const xlsx_sst_entry* e) {
  if (e->text != nullptr) return e->text;
  const wchar* text = nullptr;
  wbrec_shared_string(w->workbook, uint32_t(e->source_index), &text);
  return text != nullptr ? text : u"";
}

// The slot of a text in the open-addressed table: its entry, or the empty slot it would take.
uint32_t* Slot(xlsx_writer* w, const wchar* text, uint32_t hash) {
  // Linear probing that wraps at the mask, which works because the table size is a power of two.
  // An empty slot is the only way out for an unknown text, so the table must exist and must not be
  // full; AddString sees to both before it calls.
  for (uint32_t i = hash & w->slot_mask;; i = (i + 1) & w->slot_mask) {
    uint32_t* slot = &w->string_slots[i];
    if (*slot == 0) return slot;
    const xlsx_sst_entry* e = StringAt(w, *slot - 1);
    // Equal hashes are told apart by their texts.
    if (e->hash == hash && wstr_cmp(EntryText(w, e), text) == 0) return slot;
  }
}

// Creates the table with 1024 slots or doubles it. The old table is freed only once the new one is
// allocated, so a memory failure leaves the lookup as it was.
code_t GrowSlots(xlsx_writer* w) {
  uint32_t size = w->string_slots == nullptr ? 1024 : (w->slot_mask + 1) * 2;
  host_allocator& al = w->env.allocator;
  uint32_t* slots = static_cast<uint32_t*>(al.alloc(al.context, size_t(size) * sizeof(uint32_t)));
  if (slots == nullptr) return kErrMemory;
  std::memset(slots, 0, size_t(size) * sizeof(uint32_t));
  if (w->string_slots != nullptr) al.free(al.context, w->string_slots);
  w->string_slots = slots;
  w->slot_mask = size - 1;
  // A position depends on the mask, so each entry is placed again. The stored hash spares hashing
  // the text anew, and i + 1 is stored because 0 marks an empty slot.
  for (uint32_t i = 0; i < w->strings.count; ++i) {
    xlsx_sst_entry* e = StringAt(w, i);
    *Slot(w, EntryText(w, e), e->hash) = i + 1;
  }
  return kOk;
}

// Adds a string: a pool string takes its own place (its si is copied there) even when it equals
// an earlier one; a cell's text is one more use of its entry, or a new entry.
code_t AddString(xlsx_writer* w, const wchar* text, int32_t pool_index) {
  // Keeps the table at most half full: with 1024 slots and 512 entries, (512 + 1) * 2 = 1026 is
  // over 1024, so it grows to 2048. This has to come before Slot, whose pointer into the table
  // would dangle after a growth.
  if (w->string_slots == nullptr || (w->strings.count + 1) * 2 > w->slot_mask + 1) {
    code_t rc = GrowSlots(w);
    if (rc != kOk) return rc;
  }
  uint32_t hash = TextHash(text);
  uint32_t* slot = Slot(w, text, hash);
  if (*slot != 0 && pool_index < 0) {
    ++StringAt(w, *slot - 1)->uses;
    return kOk;
  }
  // A cell's text starts with one use, the cell that brought it. A pool string starts with none,
  // since its uses are counted later, when the cells are walked.
  xlsx_sst_entry e{hash, pool_index < 0 ? 1u : 0u, pool_index, nullptr};
  if (pool_index < 0) {
    // The entry needs its own copy: the collecting pass releases the cell handle right after this
    // call, and the text is read again when the part is written.
    e.text = wstr_dup(text);
    if (e.text == nullptr) return kErrMemory;
  }
  code_t rc = chunk_array_push(&w->strings, &e);
  if (rc != kOk) {
    std::free(e.text);
    return rc;
  }
  // After the push, count is the new entry's position plus one, which is the form slots hold. A
  // pool string whose text already has a slot takes no second one; cells reach it by its pool
  // position instead.
  if (*slot == 0) *slot = w->strings.count;
  return kOk;
}

// Null means the cell holds no constant text: a number, for example, or content of another kind
// than a constant. A text value with a null pointer counts as an empty text, not as none.
const wchar* ConstantText(cell_handle h) {
  if (h->content.kind != kOperandConstant || h->content.u.value.kind != kValueText) return nullptr;
  return h->content.u.value.u.text != nullptr ? h->content.u.value.u.text : u"";
}

}  // namespace

namespace {

// The pool position of a text that lies in the workbook's string pool (-1 for any other): two
// pool strings may read alike (a trailing blank the cell text lost), so a cell keeps its own.
int32_t PoolIndex(void* workbook, const wchar* text) {
  // The subtraction below means something only for a pointer into the pool, so any other text
  // leaves here, even one that reads the same as a pool string.
  if (!wbrec_is_pool_text(workbook, text)) return -1;
  const wchar* pool = nullptr;
  chunk_array* offsets = nullptr;
  wbrec_shared_strings(workbook, &pool, &offsets);
  // Binary search for the text's distance from the pool's start, which needs the offsets in
  // ascending order. With offsets 0, 4 and 9, a text at 4 is found at mid = 1. A pointer to 5,
  // inside a string, narrows the range to nothing and gives -1.
  uint32_t at = uint32_t(text - pool), low = 0, high = offsets->count;
  while (low < high) {
    uint32_t mid = (low + high) / 2;
    uint32_t offset = *static_cast<uint32_t*>(chunk_array_at(offsets, mid));
    if (offset == at) return int32_t(mid);
    if (offset < at) low = mid + 1;
    else high = mid;
  }
  return -1;
}

}  // namespace

// Works in two passes whose order matters. Adding the whole pool first, to a list that starts
// empty, gives each pool string an entry at its own pool index; the cells then only count uses or
// append texts after the pool.
code_t xlsx_save_collect_strings(xlsx_writer* w, void* workbook) {
  const wchar* pool = nullptr;
  chunk_array* offsets = nullptr;
  wbrec_shared_strings(workbook, &pool, &offsets);
  code_t rc = kOk;
  for (uint32_t i = 0; offsets != nullptr && i < offsets->count && rc == kOk; ++i) {
    const wchar* text = nullptr;
    rc = wbrec_shared_string(workbook, i, &text);
    if (rc == kOk) rc = AddString(w, text, int32_t(i));
  }
  for (uint32_t k = 0; k < wbrec_sheet_count(workbook) && rc == kOk; ++k) {
    cell_list* cells = shrec_cells(wbrec_sheet_at(workbook, k));
    uint32_t n = cell_list_count(cells);
    for (uint32_t i = 0; i < n && rc == kOk; ++i) {
      cell_handle h = nullptr;
      rc = cell_list_read(&h, cells, i);
      if (h == nullptr) continue;
      // An empty text is written as no value unless the pool holds one.
      const wchar* text = ConstantText(h);
      int32_t pool_index = text != nullptr ? PoolIndex(workbook, text) : -1;
      // A text lying in the pool is counted by position and not looked up by content, so two pool
      // strings that read alike keep separate counts.
      if (pool_index >= 0 && uint32_t(pool_index) < w->strings.count) ++StringAt(w, uint32_t(pool_index))->uses;
      else if (text != nullptr && text[0] != 0) rc = AddString(w, text, -1);
      cell_handle_release(&h);
    }
  }
  return rc;
}

// Gives the index a cell writes for its text, by the same rule as the collecting pass: pool
// position first, then lookup by content. The result is -1 for a text that was not collected, such
// as an empty one outside the pool.
int32_t xlsx_save_string_index(xlsx_writer* w, const wchar* text) {
  int32_t pool = PoolIndex(w->workbook, text);
  if (pool >= 0 && uint32_t(pool) < w->strings.count) return pool;
  if (w->string_slots == nullptr) return -1;
  uint32_t* slot = Slot(w, text, TextHash(text));
  return *slot != 0 ? int32_t(*slot - 1) : -1;
}

// Writes one element for each entry in list order, since cells refer to strings by position. With
// a source part, pool strings are copied from its elements, which may carry markup the plain text
// lacks; other entries are written from their text.
code_t xlsx_write_shared_strings(xlsx_writer* w, xlsx_package* source, const char* name, void*) {
  uint32_t count = 0;
  // The count attribute is the number of uses and uniqueCount the number of entries. One pool
  // string used by three cells and one new text used by two give 5 and 2. A pool string no cell
  // uses is still written, or later indexes would shift, so uniqueCount can be the larger.
  for (uint32_t i = 0; i < w->strings.count; ++i) count += StringAt(w, i)->uses;
  DXmlToken t{};
  xlsx_part_stream stream;
  bool from_source = false;
  code_t rc = kOk;
  if (source != nullptr) {
    rc = xlsx_start_part(source, &stream, name);
    if (rc == kOk) rc = xml_find_path(nullptr, source->tokenizer, &t, nullptr, "/sst");
    from_source = rc == kOk && t.kind == xmlKindStartTag;
    // A source without the expected root is no failure: from_source stays false and the part is
    // written with a new root.
    if (rc == kErrNotFound) rc = kOk;
  }
  if (rc != kOk) return rc;
  char counts[2][16];
  std::snprintf(counts[0], sizeof counts[0], "%u", count);
  std::snprintf(counts[1], sizeof counts[1], "%u", w->strings.count);
  // The source's root (its namespaces bind the prefixes of the copied strings) or a new one.
  char end_tag[80] = "</sst>";
  rc = xml_write_text(&w->out, kXmlDeclaration);
  if (rc == kOk && from_source) {
    xml_override o[] = {{"count", counts[0]}, {"uniqueCount", counts[1]}, {nullptr, nullptr}};
    rc = xlsx_write_root(&w->out, &t, o);
    // The end tag has to repeat the name of the root just copied. A name under 70 characters fits
    // the 80-byte buffer together with its brackets, slash and terminator.
    if (t.textLength < 70) std::snprintf(end_tag, sizeof end_tag, "</%s>", t.text);
  } else if (rc == kOk) {
    rc = xml_write_start_tag(&w->out, 0, "sst", "%s%d%d", "xmlns", kMainNamespace, "count", int32_t(count), "uniqueCount",
                             int32_t(w->strings.count));
  }
  if (rc != kOk) return rc;
  int32_t read = 0;  // si elements of the source passed so far
  bool source_done = false;
  for (uint32_t i = 0; i < w->strings.count && rc == kOk; ++i) {
    xlsx_sst_entry* e = StringAt(w, i);
    bool copied = false;
    if (from_source && e->source_index >= 0 && !source_done) {
      // The pool was read from this part: its si elements come in pool order.
      while (rc == kOk && !copied) {
        rc = xlsx_next_token(source->tokenizer, &t);
        if (rc == kErrNotFound || (rc == kOk && t.kind == xmlKindEndTag && t.depth == 1)) {
          source_done = true;
          rc = kOk;
          break;
        }
        if (rc != kOk || (t.kind != xmlKindStartTag && t.kind != xmlKindEmptyTag) || !xml_name_is(&t, "si")) continue;
        // The counter lives across entries, so the source is passed through once and never
        // rewound. This relies on pool entries having ascending source_index values; an element
        // that is not the wanted one is skipped whole, so nothing nested in it is taken for an
        // entry.
        if (read++ == e->source_index) {
          rc = xml_copy_element(w, source->tokenizer, &t, nullptr);
          copied = true;
        } else if (t.kind == xmlKindStartTag) {
          rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
        }
      }
    }
    // Reached for texts only cells hold, for a part without a source, and for pool strings left
    // when the source runs out of elements. The space attribute keeps leading and trailing blanks
    // from being dropped by a reader.
    if (rc == kOk && !copied) {
      rc = xml_write_text(&w->out, "<si><t xml:space=\"preserve\">");
      if (rc == kOk) rc = xml_write_wide(&w->out, EntryText(w, e));
      if (rc == kOk) rc = xml_write_text(&w->out, "</t></si>");
    }
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  if (rc == kOk) rc = xml_write_text(&w->out, end_tag);
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

// ---- the workbook part

namespace {

// Expects t on the source's bookViews tag and leaves it on the matching end tag, so the caller
// goes on with the next sibling. Without a source, or with an empty element there, one view is
// written from the model alone.
code_t WriteBookViews(xlsx_writer* w, xlsx_package* source, DXmlToken* t, void* workbook) {
  sheet_rec* active = wbrec_active_sheet(workbook);
  int32_t active_index = active != nullptr ? shrec_index(active) : 0;
  int32_t first = int32_t(wbrec_first_tab(workbook));
  char active_text[16], first_text[16];
  std::snprintf(active_text, sizeof active_text, "%d", active_index);
  std::snprintf(first_text, sizeof first_text, "%d", first);
  xml_override overrides[] = {{"activeTab", active_index != 0 ? active_text : nullptr},
                              {"firstSheet", first != 0 ? first_text : nullptr},
                              {nullptr, nullptr}};
  code_t rc = xml_write_text(&w->out, "<bookViews>");
  if (source == nullptr || t->kind == xmlKindEmptyTag) {
    if (rc == kOk) rc = xml_write_start_tag(&w->out, 1, "workbookView", "%D%D", "activeTab", active_index, 0,
                                            "firstSheet", first, 0);
  } else {
    bool first_view = true;
    int32_t depth = t->depth;
    while (rc == kOk) {
      rc = xlsx_next_inside(source->tokenizer, t);
      if (rc != kOk || (t->kind == xmlKindEndTag && t->depth == depth)) break;
      // The views after the first keep what they had; the first one is the workbook's.
      const xml_override* o = first_view && xml_name_is(t, "workbookView") ? overrides : nullptr;
      // Cleared only after the overrides were chosen above, so the first view still gets them and
      // later views do not.
      if (xml_name_is(t, "workbookView") && (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag)) first_view = false;
      rc = xml_copy_element(w, source->tokenizer, t, o);
    }
  }
  if (rc == kOk) rc = xml_write_text(&w->out, "</bookViews>");
  return rc == kOk ? xlsx_write_flush_big(w) : rc;
}

// Writes the sheets in workbook order. That order carries meaning: activeTab and localSheetId are
// positions in this list, while sheetId is the sheet's own number and need not follow it.
code_t WriteSheets(xlsx_writer* w, void* workbook) {
  code_t rc = xml_write_text(&w->out, "<sheets>");
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook) && rc == kOk; ++i) {
    sheet_rec* s = wbrec_sheet_at(workbook, i);
    xlsx_part_rec* r = static_cast<xlsx_part_rec*>(shrec_part(s));
    xlsx_save_entry* e = xlsx_save_find_sheet(w, r->sheet_number);
    // Without a relationship id the element could not point to its sheet part, so the save fails
    // here.
    if (e == nullptr || e->rel_id == nullptr) return kErrUnknown;
    char* utf8 = xlsx_utf8_dup(shrec_name(s));
    vstr name;
    vstr_init(&name);
    rc = utf8 != nullptr ? xml_escape_text(utf8, &name) : kErrMemory;
    std::free(utf8);
    uint32_t state = shrec_hidden_state(s);
    char id[16];
    std::snprintf(id, sizeof id, "%u", r->sheet_number);
    // The name goes in escaped (the tag writer would escape only its quotes).
    if (rc == kOk) rc = xml_write_text(&w->out, "<sheet name=\"");
    if (rc == kOk) rc = xml_write_text(&w->out, vstr_narrow(&name));
    if (rc == kOk) rc = xml_write_text(&w->out, "\" sheetId=\"");
    if (rc == kOk) rc = xml_write_text(&w->out, id);
    if (rc == kOk && state != 0) rc = xml_write_text(&w->out, state == 1 ? "\" state=\"hidden" : "\" state=\"veryHidden");
    if (rc == kOk) rc = xml_write_text(&w->out, "\" r:id=\"");
    if (rc == kOk) rc = xml_write_text(&w->out, e->rel_id);
    if (rc == kOk) rc = xml_write_text(&w->out, "\"/>");
    vstr_clear(&name);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc == kOk ? xml_write_text(&w->out, "</sheets>") : rc;
}

// Compares record addresses, so a scope whose sheet is no longer in the workbook gives -1.
int32_t SheetIndexOf(void* workbook, uintptr_t sheet) {
  for (uint32_t i = 0; i < wbrec_sheet_count(workbook); ++i)
    if (reinterpret_cast<uintptr_t>(wbrec_sheet_at(workbook, i)) == sheet) return int32_t(i);
  return -1;
}

// A defined name of the source: its decoded name, scope and formula text as it stood.
struct SourceName {
  std::string name;
  int32_t local = -1;
  std::string text;
  bool used = false;
};

// Reads up to the end tag of definedNames, which leaves the tokenizer behind the whole element. A
// null token, or an element without content, yields no names and reads nothing.
code_t ReadSourceNames(DXmlTokenizer* tok, DXmlToken* t, std::vector<SourceName>* out) {
  if (t == nullptr || t->kind != xmlKindStartTag) return kOk;
  int32_t depth = t->depth;
  for (;;) {
    code_t rc = xlsx_next_inside(tok, t);
    if (rc != kOk) return rc;
    if (t->kind == xmlKindEndTag && t->depth == depth) return kOk;
    if ((t->kind != xmlKindStartTag && t->kind != xmlKindEmptyTag) || !xml_name_is(t, "definedName")) continue;
    SourceName n;
    if (const char* name = FindXmlAttribute(t, "name")) {
      vstr decoded;
      vstr_init(&decoded);
      rc = xml_text_to_string(name, uint32_t(std::strlen(name)), &decoded, 0, 1);
      if (rc == kOk) n.name = vstr_narrow(&decoded);
      // The buffer is cleared before the result is checked, so the error return does not leak it.
      vstr_clear(&decoded);
      if (rc != kOk) return rc;
    }
    if (const char* local = FindXmlAttribute(t, "localSheetId")) n.local = std::atoi(local);
    if (t->kind == xmlKindStartTag) {
      int32_t name_depth = t->depth;
      for (;;) {
        rc = xlsx_next_inside(tok, t);
        if (rc != kOk) return rc;
        if (t->kind == xmlKindEndTag && t->depth == name_depth) break;
        // The text may come in several tokens and is joined undecoded. KeptNameText decodes a copy
        // to compare, but a kept text is written back as it is and must still hold its entities.
        if (t->kind == xmlKindText) n.text.append(t->text, t->textLength);
      }
    }
    out->push_back(std::move(n));
  }
}

// The source's text of a name whose formula reads as the model's, else null.
const char* KeptNameText(std::vector<SourceName>& source, const char* name, int32_t local, void* at,
                         const wchar* printed) {
  for (SourceName& n : source) {
    if (n.used || n.local != local || n.name != name) continue;
    // The first unused name of the same text and scope decides, whether or not its formula
    // matches, and is not offered again.
    n.used = true;
    vstr decoded;
    vstr_init(&decoded);
    bool same = false;
    // The two texts may be spelled differently and still mean the same, so the source's is parsed
    // and printed by the same printer, for the same sheet, before the comparison. A text that
    // fails to parse counts as changed. The pointer returned belongs to the source vector and
    // lasts only as long as it does.
    if (xml_text_to_string(n.text.c_str(), uint32_t(n.text.size()), &decoded, 0, 0) == kOk) {
      formula f{};
      parse_report report{};
      if (formula_parse_text(vstr_wide(&decoded), nullptr, at, 0, 0, &report, &f) == kOk && report.kind == 0) {
        wchar* text = nullptr;
        if (formula_to_text(at, 0, 0, &f, &text, nullptr) == kOk && text != nullptr)
          same = wstr_cmp(text[0] == u'=' ? text + 1 : text, printed) == 0;
        std::free(text);
      }
      formula_free(&f, 1);
    }
    vstr_clear(&decoded);
    return same ? n.text.c_str() : nullptr;
  }
  return nullptr;
}

code_t WriteDefinedNames(xlsx_writer* w, void* workbook, DXmlTokenizer* tok = nullptr, DXmlToken* source_names = nullptr) {
  std::vector<SourceName> source;
  // Done before the check for live names: even when nothing will be written, the tokenizer has to
  // get past the source's element.
  code_t read = ReadSourceNames(tok, source_names, &source);
  if (read != kOk) return read;
  chunk_array* names = wbrec_names(workbook);
  uint32_t live = 0;
  for (uint32_t i = 0; i < names->count; ++i) live += static_cast<name_entry*>(chunk_array_at(names, i))->in_use ? 1 : 0;
  if (live == 0) return kOk;
  code_t rc = xml_write_text(&w->out, "<definedNames>");
  for (uint32_t i = 0; i < names->count && rc == kOk; ++i) {
    name_entry* n = static_cast<name_entry*>(chunk_array_at(names, i));
    if (!n->in_use || n->rec.text == nullptr) continue;
    // A name keeps its sheet scope: two names of one text in different scopes are allowed.
    int32_t local = n->rec.sheet != 0 ? SheetIndexOf(workbook, n->rec.sheet) : -1;
    if (n->rec.sheet != 0 && local < 0) continue;  // its sheet was deleted
    wchar* text = nullptr;
    const wchar* formula_text = nullptr;
    const char* kept = nullptr;
    char* utf8 = xlsx_utf8_dup(n->rec.text);
    if (utf8 == nullptr) return kErrMemory;
    if (formula_is_parsed(&n->rec.f)) {
      // A name of the whole workbook has no sheet of its own, so its formula is printed as seen
      // from the first sheet.
      void* at = local >= 0 ? static_cast<void*>(wbrec_sheet_at(workbook, uint32_t(local))) : wbrec_sheet_at(workbook, 0);
      rc = formula_to_text(at, 0, 0, &n->rec.f, &text, nullptr);
      if (rc != kOk) {
        std::free(utf8);
        return rc;
      }
      formula_text = text != nullptr && text[0] == u'=' ? text + 1 : text;
      if (formula_text != nullptr) kept = KeptNameText(source, utf8, local, at, formula_text);
      // Must follow KeptNameText, which compares against the printer's text before its sheet names
      // are unquoted. The call edits the buffer in place, so formula_text is taken from it again
      // afterwards.
      if (text != nullptr) xlsx_unquote_sheet_names(text);
      formula_text = text != nullptr && text[0] == u'=' ? text + 1 : text;
    } else if ((n->rec.f.flags & kFormulaText) != 0) {
      formula_text = n->rec.f.text;
    }
    vstr name;
    vstr_init(&name);
    rc = utf8 != nullptr ? xml_escape_text(utf8, &name) : kErrMemory;
    std::free(utf8);
    char scope[16];
    std::snprintf(scope, sizeof scope, "%d", local);
    if (rc == kOk) rc = xml_write_text(&w->out, "<definedName name=\"");
    if (rc == kOk) rc = xml_write_text(&w->out, vstr_narrow(&name));
    if (rc == kOk && local >= 0) rc = xml_write_text(&w->out, "\" localSheetId=\"");
    if (rc == kOk && local >= 0) rc = xml_write_text(&w->out, scope);
    if (rc == kOk && (n->kept[0] & kNameHidden) != 0) rc = xml_write_text(&w->out, "\" hidden=\"1");
    if (rc == kOk) rc = xml_write_text(&w->out, "\">");
    // A kept source text is already escaped and goes out unchanged; the model's text takes the
    // wide writer instead. A name with neither is written with empty content.
    if (rc == kOk) rc = kept != nullptr ? xml_write_text(&w->out, kept) : xml_write_wide(&w->out, formula_text != nullptr ? formula_text : u"");
    if (rc == kOk) rc = xml_write_text(&w->out, "</definedName>");
    vstr_clear(&name);
    // Freed only now because formula_text may point into it. A text taken from the name's record
    // stays with the record.
    std::free(text);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc == kOk ? xml_write_text(&w->out, "</definedNames>") : rc;
}

}  // namespace

// Without a source the part is built in the order views, sheets, names. With one, the prolog and
// root are passed on first, then each child is either replaced from the model or copied.
code_t xlsx_write_workbook(xlsx_writer* w, xlsx_package* source, const char* name, void* workbook) {
  code_t rc = kOk;
  if (source == nullptr) {
    rc = xml_write_text(&w->out, kXmlDeclaration);
    if (rc == kOk)
      rc = xml_write_start_tag(&w->out, 0, "workbook", "%s%s", "xmlns", kMainNamespace, "xmlns:r", kRelNamespace);
    DXmlToken none{};
    if (rc == kOk) rc = WriteBookViews(w, nullptr, &none, workbook);
    if (rc == kOk) rc = WriteSheets(w, workbook);
    if (rc == kOk) rc = WriteDefinedNames(w, workbook);
    if (rc == kOk) rc = xml_write_text(&w->out, "</workbook>");
    return rc == kOk ? xlsx_write_flush(w) : rc;
  }
  xlsx_part_stream stream;
  rc = xlsx_start_part(source, &stream, name);
  DXmlToken t{};
  bool root = false;
  while (rc == kOk && !root) {
    rc = xlsx_next_inside(source->tokenizer, &t);
    if (rc != kOk) break;
    root = t.kind == xmlKindStartTag && xml_name_is(&t, "workbook");
    // The root's start tag alone; the prolog as it stood.
    rc = root ? xlsx_write_root(&w->out, &t, nullptr) : xml_copy_element(w, source->tokenizer, &t, nullptr);
  }
  // Each child by name; the model's elements take the source's places, and definedNames,
  // when the source has none but the model holds names, goes where the schema puts it.
  static const char* const kAfterNames[] = {"calcPr", "oleSize", "customWorkbookViews", "pivotCaches",
                                            "smartTagPr", "smartTagTypes", "webPublishing", "fileRecoveryPr",
                                            "webPublishObjects", "extLst"};
  bool names_written = false;
  int32_t depth = t.depth;
  while (rc == kOk) {
    rc = xlsx_next_inside(source->tokenizer, &t);
    if (rc != kOk) break;
    if (t.kind == xmlKindEndTag && t.depth == depth) {
      // Reached when the source had neither definedNames nor an element that must follow it; the
      // names then become the last children of the root.
      if (!names_written) rc = WriteDefinedNames(w, workbook);
      if (rc == kOk) rc = xml_write_token(&t, &w->out, nullptr);
      if (rc == kOk) rc = xlsx_copy_rest(w, source->tokenizer, &t);
      break;
    }
    bool element = t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag;
    if (element && !names_written) {
      // With children sheets and calcPr, the names are written when calcPr is met and before it is
      // copied. No tokens are passed here, so there are no source texts to keep.
      for (const char* after : kAfterNames) {
        if (!xml_name_is(&t, after)) continue;
        rc = WriteDefinedNames(w, workbook);
        names_written = true;
        break;
      }
      if (rc != kOk) break;
    }
    if (element && xml_name_is(&t, "bookViews")) {
      rc = WriteBookViews(w, source, &t, workbook);
    } else if (element && xml_name_is(&t, "sheets")) {
      rc = WriteSheets(w, workbook);
      // WriteSheets does not touch the source, so its old list has to be skipped here, or its
      // elements would be copied as children of the root. An empty tag has nothing to skip.
      if (rc == kOk && t.kind == xmlKindStartTag) rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
    } else if (element && xml_name_is(&t, "definedNames")) {
      // The writer reads the source's names to their end tag, keeping the texts of unchanged ones.
      if (!names_written) rc = WriteDefinedNames(w, workbook, source->tokenizer, &t);
      else if (t.kind == xmlKindStartTag) rc = xml_skip_element(source->tokenizer, nullptr, nullptr);
      names_written = true;
    } else {
      rc = xml_copy_element(w, source->tokenizer, &t, nullptr);
    }
    if (rc == kOk) rc = xlsx_write_flush_big(w);
  }
  return rc == kOk ? xlsx_write_flush(w) : rc;
}

}  // namespace sheet
