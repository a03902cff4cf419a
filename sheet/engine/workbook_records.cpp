/*
 * Keeps the in-memory model of an open workbook: one record for the book, one for each sheet, and
 * the lookups, geometry and edits made on them. Public calls take an opaque document, reach its
 * workbook record and, without one, return a neutral result or an error. A book is built by
 * wbrec_setup, filled through wbrec_add_sheet_record and shrec_load, and torn down by wbrec_free.
 * Sheets share the book's cell store, string pool and calc list, so they must go before it does.
 * File access runs through host callbacks in desc and ops; column and row entries stay sorted
 * because binary searches depend on it.
 */
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "sheet/engine/font_metrics.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/workbook_internal.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

using wbinternal::At;
using wbinternal::Rec;

// Points into the record's own copy of the environment, so it can be used once wbrec_setup has
// copied env and until the record itself is freed.
host_allocator* Alloc(workbook_rec* wb) { return &wb->env.allocator; }

// Releases what the entry points to, not the entry, which is storage of the sheet's chart array.
// The chart's contents go before the block that holds them, matching the malloc and chart_init in
// shrec_load_chart.
void FreeChartEntry(chart_entry* e) {
  std::free(e->text);
  std::free(e->part_ref);
  if (e->rec != nullptr) {
    chart_free_contents(e->rec);
    std::free(e->rec);
  }
}

// A cell's text that points into the book's shared-string pool is the pool's: forgotten here, it
// goes with the pool rather than to free(), whether or not a host knows the book yet (a failed
// open frees it before any host does).
void ForgetPoolText(void* doc, calc_value* v) {
  if (v->kind == kValueText && wbrec_is_pool_text(doc, v->u.text)) v->u.text = nullptr;
}

void ForgetPoolTexts(void* doc, cell_store* store) {
  if (store == nullptr) return;
  for (cell_block* b = store->head; b != nullptr; b = b->next) {
    // Blocks that are swapped out or have no buffer offer no cells to walk in memory, so they are
    // passed over.
    if (b->swapped || b->buffer == nullptr) continue;
    for (uint32_t i = 0; i < b->count; ++i) {
      calc_operand& c = b->buffer[i].content;
      if (b->buffer[i].refs == 0) continue;
      // A pool pointer can sit in two places: the value of a constant, or the cached result of a
      // formula.
      if (c.kind == kOperandConstant) ForgetPoolText(doc, &c.u.value);
      else if (c.kind == kOperandFormula) ForgetPoolText(doc, &c.u.formula.cached);
    }
  }
}

}  // namespace

// ---- the package document

workbook_rec* xlsx_doc_book(void* document) {
  return document != nullptr ? static_cast<package_doc*>(document)->rec : nullptr;
}

void xlsx_doc_set_book(void* document, workbook_rec* rec) {
  if (document != nullptr) static_cast<package_doc*>(document)->rec = rec;
}

// Hands the document to the free callback it carries. With no callback set nothing is released,
// and the workbook record is not touched directly here.
void xlsx_book_free(void* document) {
  package_doc* doc = static_cast<package_doc*>(document);
  if (doc == nullptr) return;
  if (doc->free != nullptr) doc->free(doc);
}

// ---- workbook record

code_t wbrec_setup(workbook_rec* wb, const engine_env* env, const wbrec_desc* desc,
                   const shrec_ops* ops) {
  // The environment is copied first because Alloc reads the allocator out of the record. The
  // record is not zeroed here, so fields left unassigned, such as pool, active and next_chain_id,
  // keep what the caller put there. An error return does not undo the steps already taken.
  wb->env = *env;
  if (desc != nullptr) wb->desc = *desc;
  if (ops != nullptr) wb->ops = *ops;
  host_allocator* al = Alloc(wb);
  chunk_array_setup(&wb->sheets, al, sizeof(sheet_rec*), 10, 0);
  chunk_array_setup(&wb->string_offsets, al, sizeof(uint32_t), 50, 0);
  chunk_array_setup(&wb->xfs, al, sizeof(xf_entry), 10, 0);
  chunk_array_setup(&wb->style_xfs, al, sizeof(xf_entry), 10, 0);
  chunk_array_setup(&wb->fonts, al, sizeof(font_entry), 10, 0);
  chunk_array_setup(&wb->numfmts, al, sizeof(numfmt_entry), 10, 0);
  chunk_array_setup(&wb->fills, al, sizeof(fill_entry), 10, 0);
  chunk_array_setup(&wb->borders, al, sizeof(border_entry), 10, 0);
  chunk_array_setup(&wb->names, al, sizeof(name_entry), 10, 0);
  chunk_array_setup(&wb->named_colors, al, sizeof(named_color), 10, 0);
  wb->palette_elem = 4;
  wb->calc_list_desc = {sizeof(calc_list_entry), 0, 0};
  calc_chain* chain = static_cast<calc_chain*>(al->alloc(al->context, sizeof(calc_chain)));
  if (chain == nullptr) return kErrMemory;
  calc_chain_init(wb, chain);
  wb->calc_chain = chain;
  // The order is fixed by dependency: the cell store is created on the swap file, and the
  // allocation hook below names the store. wbrec_free takes them down in reverse.
  code_t rc = swap_create(&wb->env.swap, &wb->swap);
  if (rc != kOk) return rc;
  rc = cell_store_create(wb->swap, al, &wb->store);
  if (rc != kOk) return rc;
  wb->hook = alloc_hook{wb->store, cell_store_alloc, cell_store_realloc};
  HostSetAllocHook(&wb->hook);
  return kOk;
}

uint32_t wbrec_sheet_count(void* doc) {
  workbook_rec* wb = Rec(doc);
  return wb != nullptr ? wb->sheets.count : 0;
}

// An index past the end gives null rather than an error, so callers can probe without asking for
// the count first.
sheet_rec* wbrec_sheet_at(void* doc, uint32_t i) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || i >= wb->sheets.count) return nullptr;
  return *At<sheet_rec*>(&wb->sheets, i);
}

// Sheet names are matched whole and without regard to case, as the file formats treat them.
sheet_rec* wbrec_find_sheet(void* doc, const wchar* name, int32_t length) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || name == nullptr) return nullptr;
  // A negative length means the name is null-terminated; otherwise exactly that many characters
  // count and no terminator is needed.
  uint32_t n = length < 0 ? wstr_len(name) : uint32_t(length);
  for (uint32_t i = 0; i < wb->sheets.count; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    // Comparing lengths first keeps a prefix from matching: looking for "Sheet1" with n = 6 would
    // otherwise accept "Sheet10", whose first six characters are equal.
    if (wstr_len(s->name) == n && wstr_nicmp(s->name, name, n) == 0) return s;
  }
  return nullptr;
}

// Gives -1 when no sheet has the name, which differs from shrec_index, where a sheet missing from
// the list yields the sheet count.
int32_t wbrec_find_sheet_index(void* doc, const wchar* name, int32_t length) {
  sheet_rec* s = wbrec_find_sheet(doc, name, length);
  return s != nullptr ? shrec_index(s) : -1;
}

sheet_rec* wbrec_active_sheet(void* doc) {
  workbook_rec* wb = Rec(doc);
  return wb != nullptr ? wb->active : nullptr;
}

// Keeps wb->active and the 0x200 option bit of the sheets in step. The old sheet loses the bit
// before the new one gains it, so activating the sheet that is already active still ends with the
// bit set. Passing null leaves the book with no active sheet.
code_t wbrec_set_active_sheet(void* doc, sheet_rec* sheet) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kOk;
  // The options are a 16-bit word stored low byte first in window[0] and window[1]. A new sheet
  // holds 0x00B6; activating it gives 0x02B6, so window[1] becomes 0x02 and window[0] stays 0xB6.
  auto options = [](sheet_rec* s) -> uint16_t { return uint16_t(s->window[0] | (s->window[1] << 8)); };
  auto set_options = [](sheet_rec* s, uint16_t v) {
    s->window[0] = uint8_t(v);
    s->window[1] = uint8_t(v >> 8);
  };
  if (wb->active != nullptr) set_options(wb->active, uint16_t(options(wb->active) & ~0x200));
  wb->active = sheet;
  if (sheet != nullptr) set_options(sheet, uint16_t(options(sheet) | 0x200));
  return kOk;
}

uint32_t wbrec_first_tab(void* doc) {
  workbook_rec* wb = Rec(doc);
  return wb != nullptr ? wb->first_tab : 0;
}

int wbrec_date1904(void* doc) {
  workbook_rec* wb = Rec(doc);
  return wb != nullptr ? wb->date1904 : 0;
}

// Writing is the host's job: a book whose descriptor has no save callback reports
// kErrNotImplemented, as does a document without a record.
code_t wbrec_save(void* doc, void* output) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || wb->desc.save == nullptr) return kErrNotImplemented;
  return wb->desc.save(wb->desc.loader_context, doc, output, wb);
}

// A sheet's part is opaque here, so the host's part_match decides whether it goes by the given
// name. The first match in sheet order wins.
sheet_rec* wbrec_find_sheet_by_part(void* doc, const char* part_name) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr || wb->desc.part_match == nullptr) return nullptr;
  for (uint32_t i = 0; i < wb->sheets.count; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    if (wb->desc.part_match(wb->desc.loader_context, s->part, part_name)) return s;
  }
  return nullptr;
}

// Stops at the first chart that fails; those loaded before it stay in their entries. Calling it
// again is cheap for them, since shrec_load_chart returns a record that is already there.
code_t wbrec_load_all_charts(void* doc) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kOk;
  for (uint32_t i = 0; i < wb->sheets.count; ++i) {
    sheet_rec* s = *At<sheet_rec*>(&wb->sheets, i);
    for (uint32_t k = 0; k < s->charts.count; ++k) {
      chart* c = nullptr;
      code_t rc = shrec_load_chart(s, At<chart_entry>(&s->charts, k), &c);
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

calc_list_entry* wbrec_calc_list(void* doc, uint32_t* count) {
  workbook_rec* wb = Rec(doc);
  if (count != nullptr) *count = wb != nullptr ? wb->calc_list_desc.count : 0;
  return wb != nullptr ? wb->calc_list : nullptr;
}

// The storage pointer is passed by address and written back whatever the result, because growing
// may move the array. A pointer taken from wbrec_calc_list should therefore not be held across a
// push.
code_t wbrec_calc_list_push(void* doc, const calc_list_entry* entry) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return kErrUnknown;
  void* data = wb->calc_list;
  code_t rc = grow_array_push(&wb->calc_list_desc, &data, entry);
  wb->calc_list = static_cast<calc_list_entry*>(data);
  return rc;
}

// Returns the address of the slot, not the chain, so a caller can replace the chain. Whatever is
// left there is freed by wbrec_free as a calc_chain block from the book's allocator.
void** wbrec_calc_chain(void* doc) {
  workbook_rec* wb = Rec(doc);
  return wb != nullptr ? &wb->calc_chain : nullptr;
}

// These accessors hand out the record's own arrays rather than copies, so a change made through
// them changes the book. They give null when the document has no record.
chunk_array* wbrec_num_formats(void* doc) { return Rec(doc) ? &Rec(doc)->numfmts : nullptr; }
chunk_array* wbrec_fonts(void* doc) { return Rec(doc) ? &Rec(doc)->fonts : nullptr; }
chunk_array* wbrec_fills(void* doc) { return Rec(doc) ? &Rec(doc)->fills : nullptr; }
chunk_array* wbrec_xfs(void* doc) { return Rec(doc) ? &Rec(doc)->xfs : nullptr; }
chunk_array* wbrec_names(void* doc) { return Rec(doc) ? &Rec(doc)->names : nullptr; }

// Either output may be null if the caller does not want it. Pool and offsets stay the book's
// property and die with it in wbrec_free.
void wbrec_shared_strings(void* doc, const wchar** pool, chunk_array** offsets) {
  workbook_rec* wb = Rec(doc);
  if (pool != nullptr) *pool = wb != nullptr ? wb->pool : nullptr;
  if (offsets != nullptr) *offsets = wb != nullptr ? &wb->string_offsets : nullptr;
}

// Appends a sheet of type 0 with an empty name; name and type are set later through
// shrec_set_props and the content by shrec_load. On success the sheet owns the part and will
// release it in shrec_free.
code_t wbrec_add_sheet_record(void* doc, void* part, sheet_rec** out) {
  workbook_rec* wb = Rec(doc);
  if (out != nullptr) *out = nullptr;
  if (wb == nullptr) return kErrUnknown;
  host_allocator* al = Alloc(wb);
  sheet_rec* s = static_cast<sheet_rec*>(al->alloc(al->context, sizeof(sheet_rec)));
  if (s == nullptr) return kErrMemory;
  code_t rc = shrec_init(wb, doc, s, 0, u"", part, &wb->ops);
  if (rc == kOk) rc = chunk_array_push(&wb->sheets, &s);
  if (rc != kOk) {
    // Clearing the part keeps shrec_free from releasing it, so after a failure it still belongs to
    // the caller, just as when the allocation above fails.
    s->part = nullptr;
    shrec_free(s);
    return rc;
  }
  if (out != nullptr) *out = s;
  return kOk;
}

// Teardown runs from dependents to what they depend on: sheets, cells, string pool, tables, swap
// file, then the record. The record comes last because its embedded allocator serves the steps
// before it.
void wbrec_free(void* doc) {
  workbook_rec* wb = Rec(doc);
  if (wb == nullptr) return;
  for (uint32_t i = 0; i < wb->sheets.count; ++i) shrec_free(*At<sheet_rec*>(&wb->sheets, i));
  chunk_array_free(&wb->sheets);
  // The cells go before the pool: their texts may point into it.
  HostSetAllocHook(nullptr);
  // Cells holding pool pointers have them cleared first, so that freeing the store does not free
  // text from inside the pool block, which is released as a whole just below.
  ForgetPoolTexts(doc, wb->store);
  cell_store_free(&wb->store);
  host_allocator* al = Alloc(wb);
  if (wb->pool != nullptr) al->free(al->context, wb->pool);
  wb->pool = nullptr;
  chunk_array_free(&wb->string_offsets);
  chunk_array_free(&wb->xfs);
  chunk_array_free(&wb->style_xfs);
  for (uint32_t i = 0; i < wb->fonts.count; ++i) std::free(At<font_entry>(&wb->fonts, i)->name);
  chunk_array_free(&wb->fonts);
  for (uint32_t i = 0; i < wb->numfmts.count; ++i) std::free(At<numfmt_entry>(&wb->numfmts, i)->text);
  chunk_array_free(&wb->numfmts);
  chunk_array_free(&wb->fills);
  chunk_array_free(&wb->borders);
  for (uint32_t i = 0; i < wb->names.count; ++i) {
    name_entry* n = At<name_entry>(&wb->names, i);
    std::free(n->rec.text);
    formula_free(&n->rec.f, 1);
  }
  chunk_array_free(&wb->names);
  for (uint32_t i = 0; i < wb->named_colors.count; ++i) std::free(At<named_color>(&wb->named_colors, i)->name);
  chunk_array_free(&wb->named_colors);
  if (wb->calc_chain != nullptr) {
    calc_chain_free(static_cast<calc_chain*>(wb->calc_chain));
    al->free(al->context, wb->calc_chain);
    wb->calc_chain = nullptr;
  }
  // grow_array_free wants the address of a void pointer, so the typed member is passed through a
  // local and then cleared by hand.
  void* data = wb->calc_list;
  grow_array_free(&wb->calc_list_desc, &data);
  wb->calc_list = nullptr;
  if (wb->palette != nullptr) al->free(al->context, wb->palette);
  wb->palette = nullptr;
  swap_close(&wb->swap);
  // Unhooks the record from the document before the memory goes, so later calls on the document
  // find no book instead of a dangling pointer.
  xlsx_doc_set_book(doc, nullptr);
  al->free(al->context, wb);
}

// ---- sheet record

code_t shrec_init(workbook_rec* wb, void* doc, sheet_rec* s, uint32_t type, const wchar* name,
                  void* part, const shrec_ops* ops) {
  if (wb->env.allocator.free_memory != nullptr) wb->env.allocator.free_memory();
  // Zeroing comes before anything that can fail, so after an early error the array counts are zero
  // and the loops in shrec_free have nothing to visit.
  std::memset(s, 0, sizeof *s);
  s->model = 1;
  s->document = doc;
  s->env = wb->env;
  s->part = part;
  s->type = type;
  uint32_t n = 0;
  // Copies at most 31 characters and then terminates, so a longer name is cut without an error; a
  // null name becomes an empty one.
  for (; name != nullptr && name[n] != 0 && n < 31; ++n) s->name[n] = name[n];
  s->name[n] = 0;
  if (ops != nullptr) s->ops = *ops;
  // Set after the ops copy, which would otherwise overwrite it. The callbacks' context is thus
  // this book's descriptor, whatever the caller's ops held.
  s->ops.context = &wb->desc;
  // Incremented before use, so with a counter starting at zero the first sheet gets 1. Freeing a
  // sheet does not give its number back.
  s->chain_id = ++wb->next_chain_id;
  int32_t metrics[3];
  fontmet_get(4, metrics);
  // Multiplying before the integer division keeps precision: a digit 1139 wide with metrics[0] of
  // 2048 gives 227800 / 2048 = 111. Column widths counted in characters are multiplied by this to
  // get twips.
  s->digit_width = fontmet_text_width(4, u"0", 1) * 200 / uint32_t(metrics[0]);
  host_allocator* al = &s->env.allocator;
  chunk_array_setup(&s->rows, al, sizeof(row_info), 10, 0);
  chunk_array_setup(&s->columns, al, sizeof(col_info), 10, 0);
  // The cell list draws on the book's store, shared by its sheets, so the sheet must be freed
  // before the store is.
  code_t rc = cell_list_init(&s->env, wb->store, &s->cells);
  if (rc != kOk) return rc;
  chunk_array_setup(&s->merged, al, sizeof(merged_range), 10, 0);
  chunk_array_setup(&s->edits, al, sizeof(sheet_edit_step), 10, 0);
  chunk_array_setup(&s->notes, al, sizeof(note_entry), 10, 0);
  chunk_array_setup(&s->charts, al, sizeof(chart_entry), 10, 0);
  chunk_array_setup(&s->shared_formulas, al, sizeof(formula_range), 10, 1);
  chunk_array_setup(&s->array_formulas, al, sizeof(formula_range), 10, 1);
  s->window[0] = 0xB6;
  return kOk;
}

// Frees the sheet and what it owns, but does not remove it from wb->sheets or wb->active; the
// caller has to deal with those references. Cells go first because their formulas may refer to the
// range masters freed further down.
void shrec_free(sheet_rec* s) {
  if (s == nullptr) return;
  cell_list_free(&s->cells);
  chunk_array_free(&s->rows);
  chunk_array_free(&s->columns);
  chunk_array_free(&s->merged);
  chunk_array_free(&s->edits);
  for (uint32_t i = 0; i < s->notes.count; ++i) std::free(At<note_entry>(&s->notes, i)->text);
  chunk_array_free(&s->notes);
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i)
    formula_free(&At<formula_range>(&s->shared_formulas, i)->master, 1);
  chunk_array_free(&s->shared_formulas);
  for (uint32_t i = 0; i < s->array_formulas.count; ++i) {
    formula& f = At<formula_range>(&s->array_formulas, i)->master;
    // The range owns its master text even though the member cells carry the array flag.
    if (!formula_is_parsed(&f)) {
      std::free(f.text);
      f.text = nullptr;
    } else {
      formula_free(&f, 1);
    }
  }
  chunk_array_free(&s->array_formulas);
  for (uint32_t i = 0; i < s->charts.count; ++i) FreeChartEntry(At<chart_entry>(&s->charts, i));
  chunk_array_free(&s->charts);
  if (s->part != nullptr && s->ops.free_part != nullptr) s->ops.free_part(&s->part);
  // The allocator lives inside the sheet record, so it is copied out before the block containing
  // it is released.
  host_allocator al = s->env.allocator;
  al.free(al.context, s);
}

// Fills a sheet made by shrec_init, by type. Type 0 attaches and reads its part, converts widths,
// spreads array formulas over their cells and lists the charts; type 2 takes charts alone; other
// types return kOk untouched. An error stops the load and leaves what was read in the sheet for
// shrec_free.
code_t shrec_load(workbook_rec* wb, void* doc, sheet_rec* s) {
  code_t rc = kOk;
  if (s->type == 0) {
    if (s->part != nullptr && s->ops.attach_part != nullptr) {
      rc = s->ops.attach_part(s->part, s);
      if (rc != kOk) return rc;
    }
    if (s->ops.load_part != nullptr) {
      // The loader gets addresses of the sheet's own fields and arrays and writes straight into
      // them, so nothing is copied back afterwards. The calc list is the book's, so entries from
      // different sheets gather in one array.
      shrec_dest dest{};
      dest.default_col_width = &s->default_col_width;
      dest.default_row_height = &s->default_row_height;
      for (int i = 0; i < 4; ++i) dest.dimension[i] = &s->dimension[i];
      dest.pane = s->pane;
      dest.columns = &s->columns;
      dest.rows = &s->rows;
      dest.cells = &s->cells;
      dest.merged = &s->merged;
      dest.shared_formulas = &s->shared_formulas;
      dest.array_formulas = &s->array_formulas;
      dest.notes = &s->notes;
      dest.calc_list = &wb->calc_list_desc;
      dest.calc_list_data = reinterpret_cast<void**>(&wb->calc_list);
      dest.shared_string = wbrec_shared_string;
      dest.sheet = s;
      dest.document = doc;
      rc = s->ops.load_part(s->part, &dest);
      if (rc != kOk) return rc;
    }
    // A sheet with no part has the host create and attach one, and loading ends here. The last
    // argument tells the host which sort is wanted: 0 here, 1 for type 2 below.
    if (s->part == nullptr) {
      if (s->ops.create_part != nullptr) {
        rc = s->ops.create_part(wb->desc.loader_context, &s->part, 0);
        if (rc == kOk && s->ops.attach_part != nullptr) rc = s->ops.attach_part(s->part, s);
      }
      return rc;
    }
    // Turns widths from characters into twips, so it must run once and after load_part; a second
    // pass would scale custom widths again. With a digit width of 111, a custom 12.5 becomes
    // 1387.5 and a default of 8 becomes 888.
    for (uint32_t i = 0; i < s->columns.count; ++i) {
      col_info* c = At<col_info>(&s->columns, i);
      c->width = c->custom ? c->width * s->digit_width : double(s->default_col_width) * s->digit_width;
    }
    for (uint32_t i = 0; i < s->rows.count; ++i) {
      row_info* r = At<row_info>(&s->rows, i);
      // Flag 4 marks a row that has a height of its own; without it the stored height gives way to
      // the sheet's default.
      if ((r->flags & 4) == 0) r->height = s->default_row_height;
    }
    // Gives each existing cell inside an array range its share of the master formula. Both bounds
    // are inclusive and the walk goes column by column; positions without a cell are skipped, not
    // created.
    for (uint32_t i = 0; i < s->array_formulas.count; ++i) {
      formula_range* fr = At<formula_range>(&s->array_formulas, i);
      for (uint32_t col = fr->first_col; col <= fr->last_col; ++col) {
        for (uint32_t row = fr->first_row; row <= fr->last_row; ++row) {
          cell_handle h = nullptr;
          if (cell_list_lookup(&h, &s->cells, col, row) == nullptr) continue;
          formula use{};
          if (formula_is_parsed(&fr->master)) {
            // With a parsed master the member gets a new node tied to the range, not a copy of the
            // formula, so the range must outlive the cell's use of it.
            formula_node* node = formula_node_new_shared(fr);
            if (node == nullptr) rc = kErrMemory;
            use.count = 1;
            use.nodes = node;
          } else {
            // An unparsed master lends its text pointer to the member. The array-member flag marks
            // it as borrowed, and shrec_free releases the text once, through the range.
            use.flags = uint16_t(fr->master.flags | kFormulaText | kFormulaArrayMember);
            use.text = fr->master.text;
          }
          if (rc == kOk) {
            // The cell's present value is copied before its content is replaced, so that it
            // survives as the formula's cached result. The copy must also come before the pool
            // text is dropped below.
            calc_value previous{};
            const calc_value* v = operand_value(&h->content);
            if (v != nullptr) rc = value_copy(&previous, v);
            // A member read as a shared string points into the pool, which it does not own; the
            // book is not the host's yet, so its pool check cannot tell, and the text is let go
            // here rather than freed with the constant.
            if (rc == kOk && h->content.kind == kOperandConstant && h->content.u.value.kind == kValueText &&
                wbrec_is_pool_text(doc, h->content.u.value.u.text))
              h->content.u.value.u.text = nullptr;
            if (rc == kOk) rc = cell_set_result(h, &use, &previous);
            value_free(&previous);
            // After a failure the cell has not taken over the node, so it is freed here; lent text
            // is left alone because it belongs to the range.
            if (rc != kOk && formula_is_parsed(&use)) std::free(use.nodes);
          }
          cell_handle_release(&h);
          if (rc != kOk) return rc;
          // The entry takes row before column, the reverse of the lookup above. It is pushed once
          // the cell holds its formula, so a failed cell is not listed.
          calc_list_entry e{s, row, col};
          rc = wbrec_calc_list_push(doc, &e);
          if (rc != kOk) return rc;
        }
      }
    }
    // Charts come last. An entry that has a part reference but no record yet is read later, on
    // demand, by shrec_load_chart.
    if (s->ops.load_drawing_charts != nullptr) rc = s->ops.load_drawing_charts(s->part, &s->charts);
    return rc;
  }
  if (s->type == 2) {
    if (s->part != nullptr) {
      if (s->ops.attach_part != nullptr) rc = s->ops.attach_part(s->part, s);
      if (rc == kOk && s->ops.load_chart_sheet != nullptr) rc = s->ops.load_chart_sheet(s->part, &s->charts);
    } else if (s->ops.create_part != nullptr) {
      rc = s->ops.create_part(wb->desc.loader_context, &s->part, 1);
      if (rc == kOk && s->ops.attach_part != nullptr) rc = s->ops.attach_part(s->part, s);
    }
  }
  return rc;
}

// Each value is applied if its set flag is nonzero, so one call can change any mix of the three.
// Names are cut at 31 characters as in shrec_init, and a null name empties it. Uniqueness is not
// checked here; wbrec_find_sheet can be asked first.
void shrec_set_props(sheet_rec* s, int set_type, uint32_t type, int set_name, const wchar* name,
                     int set_visibility, uint32_t visibility) {
  if (set_type) s->type = type;
  if (set_name) {
    uint32_t n = 0;
    for (; name != nullptr && name[n] != 0 && n < 31; ++n) s->name[n] = name[n];
    s->name[n] = 0;
  }
  if (set_visibility) s->visibility = visibility;
}

uint32_t shrec_type(const sheet_rec* s) { return s->type; }
uint32_t shrec_hidden_state(const sheet_rec* s) { return s->visibility; }
void* shrec_book(const sheet_rec* s) { return s->document; }
void* shrec_part(const sheet_rec* s) { return s->part; }

// Null gives -1, a sheet whose document has no book gives 0, and a sheet not in the list gives the
// sheet count. Compare the result with wbrec_sheet_count before using it as an index.
int32_t shrec_index(const sheet_rec* s) {
  if (s == nullptr) return -1;
  workbook_rec* wb = Rec(s->document);
  if (wb == nullptr) return 0;
  for (uint32_t i = 0; i < wb->sheets.count; ++i)
    if (*At<sheet_rec*>(&wb->sheets, i) == s) return int32_t(i);
  return int32_t(wb->sheets.count);
}

const wchar* shrec_name(const sheet_rec* s) { return s != nullptr ? s->name : nullptr; }

// Swaps the members of each pair on the way out: stored {0, 1, 5, 9} is returned as {1, 0, 9, 5}.
// Stored index 2 is the last column, which shrec_autofit_row relies on.
void shrec_get_dimension(const sheet_rec* s, uint32_t out[4]) {
  out[0] = s->dimension[1];
  out[1] = s->dimension[0];
  out[2] = s->dimension[3];
  out[3] = s->dimension[2];
}

// The selection is stored as last row, last column, first column, first row, so the indexes here
// are deliberately out of sequence. Outputs may be null.
void shrec_get_selection(const sheet_rec* s, uint32_t* first_col, uint32_t* first_row,
                         uint32_t* last_col, uint32_t* last_row) {
  if (first_col) *first_col = s->selection[2];
  if (first_row) *first_row = s->selection[3];
  if (last_col) *last_col = s->selection[1];
  if (last_row) *last_row = s->selection[0];
}

// The first corner also becomes the active cell. Selecting column 1, row 2 through column 3, row 4
// stores selection {4, 3, 1, 2} and active cell {2, 1}. Corners are stored as given, without being
// put in order.
void shrec_set_selection(sheet_rec* s, uint32_t col, uint32_t row, uint32_t last_col, uint32_t last_row) {
  s->active_cell[0] = row;
  s->active_cell[1] = col;
  s->selection[3] = row;
  s->selection[2] = col;
  s->selection[0] = last_row;
  s->selection[1] = last_col;
}

void shrec_get_pane(const sheet_rec* s, uint16_t pane[5]) { std::memcpy(pane, s->pane, sizeof s->pane); }

void shrec_set_pane(sheet_rec* s, const uint16_t pane[5]) {
  std::memcpy(s->pane, pane, sizeof s->pane);
  bool h = s->pane[0] != 0, v = s->pane[1] != 0;
  // The fifth value is derived, so whatever the caller passed in it is replaced: 0 when both of
  // the first two are nonzero, 1 for the first alone, 2 for the second alone, 3 for neither.
  s->pane[4] = h && v ? 0 : h ? 1 : v ? 2 : 3;
}

void shrec_get_window_settings(const sheet_rec* s, uint8_t out[20]) { std::memcpy(out, s->window, 20); }
// Replaces the whole block, including the 0x200 option bit that wbrec_set_active_sheet maintains,
// while wb->active stays as it was. Start from shrec_get_window_settings to preserve that bit.
void shrec_set_window_settings(sheet_rec* s, const uint8_t in[20]) { std::memcpy(s->window, in, 20); }
uint8_t shrec_is_protected(const sheet_rec* s) { return s->protected_flag; }
void shrec_set_protected(sheet_rec* s, uint8_t on) { s->protected_flag = on; }

// A set option bit forbids the action, and it counts only while the sheet is protected. With
// options 0x10 on a protected sheet, asking for 0x10 gives 0 and for 0x20 gives 1; unprotected,
// both give 1.
int shrec_protection_allows(const sheet_rec* s, uint32_t bit) {
  return (!s->protected_flag || (s->protection_options & bit) == 0) ? 1 : 0;
}

cell_list* shrec_cells(sheet_rec* s) { return &s->cells; }
chunk_array* shrec_merged_ranges(sheet_rec* s) { return &s->merged; }
chunk_array* shrec_notes(sheet_rec* s) { return &s->notes; }
chunk_array* shrec_charts(sheet_rec* s) { return &s->charts; }
// Returns the shared formula ranges alone; array formula ranges are reached through
// shrec_find_formula_range.
chunk_array* shrec_formula_ranges(sheet_rec* s) { return &s->shared_formulas; }

// The two results differ in unit after loading: the default width is still in characters, while
// the widths in the entries are in twips.
chunk_array* shrec_col_info(sheet_rec* s, uint32_t* default_width) {
  if (default_width) *default_width = s->default_col_width;
  return &s->columns;
}

chunk_array* shrec_row_info(sheet_rec* s, uint32_t* default_height) {
  if (default_height) *default_height = s->default_row_height;
  return &s->rows;
}

uint32_t shrec_default_row_height(const sheet_rec* s) { return s->default_row_height; }

// Fills a separate copy that the caller owns and frees with step_array_free. A failed push
// releases the partial copy before returning.
code_t shrec_get_merged_ranges(sheet_rec* s, step_array* out) {
  *out = step_array{sizeof(merged_range), 0, 0, 10, nullptr};
  if (code_t rc = step_array_reserve(out, s->merged.count); rc != kOk) return rc;
  for (uint32_t i = 0; i < s->merged.count; ++i) {
    code_t rc = step_array_push(out, At<merged_range>(&s->merged, i));
    if (rc != kOk) {
      step_array_free(out);
      return rc;
    }
  }
  return kOk;
}

namespace {
// An entry without text counts as no note. If two entries share a cell, the first one with text is
// found.
note_entry* FindNote(sheet_rec* s, uint32_t col, uint32_t row) {
  for (uint32_t i = 0; i < s->notes.count; ++i) {
    note_entry* n = At<note_entry>(&s->notes, i);
    if (n->col == col && n->row == row && n->text != nullptr) return n;
  }
  return nullptr;
}
}  // namespace

code_t shrec_has_note(sheet_rec* s, uint32_t col, uint32_t row, uint8_t* out) {
  *out = FindNote(s, col, row) != nullptr ? 1 : 0;
  return kOk;
}

// A missing note is not an error: the result is kOk with a null output. Otherwise the caller owns
// both the returned struct and the text inside it, which are separate allocations.
code_t shrec_get_note(sheet_rec* s, uint32_t col, uint32_t row, note_copy** out) {
  *out = nullptr;
  note_entry* n = FindNote(s, col, row);
  if (n == nullptr) return kOk;
  note_copy* c = static_cast<note_copy*>(std::calloc(1, sizeof(note_copy)));
  if (c == nullptr) return kErrMemory;
  c->row = uint16_t(row);
  c->col = uint16_t(col);
  c->text = wstr_dup(n->text);
  if (c->text == nullptr) {
    std::free(c);
    return kErrMemory;
  }
  *out = c;
  return kOk;
}

// Moves notes along with sorted rows. The range is first row, first column, last row, last column,
// and order[k] names the old row that lands on first row + k. For rows 2 to 4 and order {4, 2, 3},
// a note on row 4 goes to 2, row 2 to 3 and row 3 to 4.
code_t shrec_reorder_notes(sheet_rec* s, const uint32_t range[4], const uint32_t* order, uint32_t count) {
  if (range[2] < range[0] || range[3] < range[1]) return kErrUnknown;
  // The whole order is checked before any note is changed, so a rejected call leaves the notes as
  // they were.
  for (uint32_t k = 0; k < count; ++k)
    if (order[k] < range[0] || order[k] > range[2]) return kErrUnknown;
  for (uint32_t i = 0; i < s->notes.count; ++i) {
    note_entry* n = At<note_entry>(&s->notes, i);
    if (n->row < range[0] || n->row > range[2] || n->col < range[1] || n->col > range[3]) continue;
    uint32_t k = 0;
    for (; k < count; ++k)
      if (order[k] == n->row) break;
    n->row = range[0] + (k < count ? k : 0);
  }
  return kOk;
}

// Shared ranges are tried before array ranges, and each list is searched from its end, so of two
// overlapping ranges in a list the later one wins.
formula_range* shrec_find_formula_range(sheet_rec* s, uint32_t col, uint32_t row) {
  for (chunk_array* list : {&s->shared_formulas, &s->array_formulas}) {
    for (uint32_t i = list->count; i-- > 0;) {
      formula_range* r = At<formula_range>(list, i);
      if (r->first_row <= row && row <= r->last_row && r->first_col <= col && col <= r->last_col) return r;
    }
  }
  return nullptr;
}

// Finds a shared range by its anchor, not by coverage: the recorded master cell, or the top left
// cell when flag 1 is set. Row comes before column here, unlike in shrec_find_formula_range.
formula_range* shrec_find_anchor_range(sheet_rec* s, uint32_t row, uint32_t col) {
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i) {
    formula_range* r = At<formula_range>(&s->shared_formulas, i);
    if ((r->flags & 1) && r->first_row == row && r->first_col == col) return r;
    if (r->master_row == row && r->master_col == col) return r;
  }
  return nullptr;
}

// Reads the chart on first use and keeps it in the entry, which owns it from then on. An entry
// with neither record nor part reference gives kOk and a null chart, so callers must check both.
code_t shrec_load_chart(sheet_rec* s, chart_entry* entry, chart** out) {
  *out = entry->rec;
  if (entry->rec != nullptr || entry->part_ref == nullptr) return kOk;
  chart* c = static_cast<chart*>(std::malloc(sizeof(chart)));
  if (c == nullptr) return kErrMemory;
  chart_init(c, &s->env);
  code_t rc = kErrNotImplemented;
  if (s->ops.load_chart != nullptr) {
    chart_loader loader{s->document, book_named_color, book_palette_color, book_date1904};
    rc = s->ops.load_chart(s->part, entry->part_ref, entry, c, &loader);
  }
  if (rc != kOk) {
    chart_free_contents(c);
    std::free(c);
    return rc;
  }
  // The entry is filled after a successful read and not before, so a failed one leaves it as it
  // was and the next call tries again.
  entry->rec = c;
  *out = c;
  return kOk;
}

// A negative index means the first chart. Success does not imply a chart: flag is 1 when dest was
// filled and 0 otherwise, as for an entry whose kind is not 0. dest is zeroed without being freed,
// so it must not hold a live chart on entry.
code_t shrec_get_chart(sheet_rec* s, chart* dest, uint8_t* flag, int32_t index) {
  uint32_t i = index < 0 ? 0 : uint32_t(index);
  if (i >= s->charts.count) return kErrUnknown;
  std::memset(dest, 0, sizeof *dest);
  if (flag != nullptr) *flag = 0;
  chart_entry* e = At<chart_entry>(&s->charts, i);
  if (e->kind != 0) return kOk;
  chart* c = nullptr;
  code_t rc = shrec_load_chart(s, e, &c);
  if (rc != kOk) return rc;
  if (c != nullptr) {
    // The caller's own copy: it frees it (a chart view frees the chart it holds), the entry keeps
    // its record.
    if ((rc = chart_copy(dest, c)) != kOk) return rc;
    if (flag != nullptr) *flag = 1;
  }
  return kOk;
}

code_t shrec_chart_kind(sheet_rec* s, int32_t index, uint32_t* out) {
  uint32_t i = index < 0 ? 0 : uint32_t(index);
  if (i >= s->charts.count) return kErrUnknown;
  *out = At<chart_entry>(&s->charts, i)->kind;
  return kOk;
}

code_t shrec_chart_texts(void* doc, sheet_rec* s, chunk_array* dest) {
  (void)doc;
  // The output is set up before the type check, so a sheet of another type still yields a usable
  // empty array.
  chunk_array_setup(dest, &s->env.allocator, sizeof(wchar*), 10, 1);
  if (s->type != 0) return kOk;
  for (uint32_t i = 0; i < s->charts.count; ++i) {
    const wchar* t = At<chart_entry>(&s->charts, i)->text;
    // A chart without text contributes an empty string, which keeps the positions in dest equal to
    // the chart indexes.
    wchar* copy = wstr_dup(t != nullptr ? t : u"");
    if (copy == nullptr || chunk_array_push(dest, &copy) != kOk) {
      std::free(copy);
      return kErrMemory;
    }
  }
  return kOk;
}

// ---- column geometry (twips)

namespace {

double DefaultColTwips(const sheet_rec* s) { return double(s->default_col_width) * s->digit_width; }

// Index of the range holding col, or of the first range after it (the count when none).
uint32_t ColSearch(sheet_rec* s, uint32_t col, bool* found) {
  // Relies on the ranges being sorted and not overlapping. With ranges 0-2 and 5-5, column 3 is
  // not found and gives 1, which is exactly where a new entry has to be inserted.
  uint32_t lo = 0, hi = s->columns.count;
  *found = false;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    col_info* c = At<col_info>(&s->columns, mid);
    if (c->last < col) lo = mid + 1;
    else if (c->first > col) hi = mid;
    else {
      *found = true;
      return mid;
    }
  }
  return lo;
}

col_info DefaultCol(const sheet_rec* s, uint32_t col) {
  return col_info{col, col, DefaultColTwips(s), 0, 0, 0};
}

// Gives the column its own single-column entry (splitting a range that spans it).
code_t OwnColumn(sheet_rec* s, uint32_t col, col_info** out) {
  bool found = false;
  uint32_t i = ColSearch(s, col, &found);
  if (!found) {
    col_info e = DefaultCol(s, col);
    code_t rc = chunk_array_insert(&s->columns, i, &e);
    if (rc != kOk) return rc;
    *out = At<col_info>(&s->columns, i);
    return kOk;
  }
  // Taken by value because the inserts below can shift the array, and because the pieces inherit
  // width and flags from the original range.
  col_info old = *At<col_info>(&s->columns, i);
  if (old.first == col && old.last == col) {
    *out = At<col_info>(&s->columns, i);
    return kOk;
  }
  col_info single = old;
  single.first = single.last = col;
  uint32_t at = i;
  // Splits around the column: for range 2-6 and column 4 the entry shrinks to 2-3, a single 4 goes
  // in after it, and the tail 5-6 follows. When the column is the first of its range, the single
  // entry takes the old slot instead.
  if (old.first < col) {
    At<col_info>(&s->columns, i)->last = col - 1;
    at = i + 1;
    code_t rc = chunk_array_insert(&s->columns, at, &single);
    if (rc != kOk) {
      // Gives the range its old end back, so a failed insert does not strip columns of their
      // settings.
      At<col_info>(&s->columns, i)->last = old.last;
      return rc;
    }
  } else {
    *At<col_info>(&s->columns, i) = single;
  }
  if (old.last > col) {
    col_info after = old;
    after.first = col + 1;
    code_t rc = chunk_array_insert(&s->columns, at + 1, &after);
    if (rc != kOk) return rc;
  }
  *out = At<col_info>(&s->columns, at);
  return kOk;
}

}  // namespace

void shrec_col_info_at(sheet_rec* s, uint32_t col, col_info* out) {
  bool found = false;
  uint32_t i = ColSearch(s, col, &found);
  *out = found ? *At<col_info>(&s->columns, i) : DefaultCol(s, col);
}

// Gives the left edge by adding the columns before col, in entries and outside them. With a
// default of 888 and columns 1-2 at a custom 1000, column 5 starts at 2 * 1000 + 3 * 888 = 4664.
void shrec_col_x(sheet_rec* s, uint32_t col, uint64_t* x, col_info* out) {
  uint64_t left = 0;
  uint64_t remaining = col;
  const double def = DefaultColTwips(s);
  bool held = false;
  for (uint32_t i = 0; i < s->columns.count; ++i) {
    col_info* c = At<col_info>(&s->columns, i);
    if (c->first > col) break;
    bool holds = c->last >= col;
    uint64_t n = holds ? uint64_t(col) - c->first : uint64_t(c->last) - c->first + 1;
    // Hidden columns are taken off the remainder too; otherwise they would be charged at default
    // width after the loop.
    remaining -= n;
    if (!c->hidden) left = uint64_t(double(left) + double(n) * (c->custom ? c->width : def));
    if (holds) {
      held = true;
      if (out) *out = *c;
      break;
    }
  }
  left += uint64_t(double(remaining) * def);
  if (!held && out) *out = DefaultCol(s, col);
  *x = left;
}

uint32_t shrec_col_width(sheet_rec* s, uint32_t col, uint64_t* left) {
  col_info c;
  // The left edge needs a walk over the entries, so without that request the quicker binary search
  // is used. A hidden column has width 0 but still gets its edge.
  if (left != nullptr) shrec_col_x(s, col, left, &c);
  else shrec_col_info_at(s, col, &c);
  if (c.hidden) return 0;
  return uint32_t(c.custom ? c.width : DefaultColTwips(s));
}

void shrec_col_hidden(sheet_rec* s, uint32_t col, uint8_t* out) {
  col_info c;
  shrec_col_info_at(s, col, &c);
  *out = c.hidden;
}

code_t shrec_set_col_width(sheet_rec* s, uint32_t col, double width) {
  col_info* c = nullptr;
  code_t rc = OwnColumn(s, col, &c);
  if (rc != kOk) return rc;
  c->width = width;
  // The width, in twips, has no effect without this flag: shrec_col_x and shrec_col_width use the
  // sheet default for entries that lack it.
  c->custom = 1;
  return kOk;
}

// Width and custom flag are left alone, so showing the column again brings back its former width.
code_t shrec_set_col_hidden(sheet_rec* s, uint32_t col, uint8_t hidden) {
  col_info* c = nullptr;
  code_t rc = OwnColumn(s, col, &c);
  if (rc != kOk) return rc;
  c->hidden = hidden ? 1 : 0;
  return kOk;
}

// ---- row geometry (twips)

namespace {

// Works like ColSearch with one row to an entry: the entries must be sorted by row, and a miss
// returns the insertion point.
uint32_t RowSearch(sheet_rec* s, uint32_t row, bool* found) {
  uint32_t lo = 0, hi = s->rows.count;
  *found = false;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    uint32_t r = At<row_info>(&s->rows, mid)->row;
    if (r < row) lo = mid + 1;
    else if (r > row) hi = mid;
    else {
      *found = true;
      return mid;
    }
  }
  return lo;
}

// Finds the row's entry or inserts one with the default height and no flags. The pointer is good
// until the next insert into the rows.
code_t RowEntry(sheet_rec* s, uint32_t row, row_info** out) {
  bool found = false;
  uint32_t i = RowSearch(s, row, &found);
  if (!found) {
    row_info e{row, s->default_row_height, 0};
    code_t rc = chunk_array_insert(&s->rows, i, &e);
    if (rc != kOk) return rc;
  }
  *out = At<row_info>(&s->rows, i);
  return kOk;
}

}  // namespace

// Computes the row's top by walking the entries before it and charging the rest at default height.
// With a default of 300, row 1 at 500 and row 2 hidden, row 4 starts at 500 + 0 + 2 * 300 = 1100.
// A hidden row reports height 0 and 32 in flags, which is not the stored hidden bit 1.
void shrec_row_metrics(sheet_rec* s, uint32_t row, uint64_t* y, uint32_t* height, uint32_t* flags) {
  uint64_t top = 0;
  uint64_t remaining = row;
  uint32_t h = s->default_row_height, f = 0;
  for (uint32_t i = 0; i < s->rows.count; ++i) {
    row_info* r = At<row_info>(&s->rows, i);
    if (r->row < row) {
      remaining--;
      if ((r->flags & 1) == 0) top += r->height;
    } else {
      if (r->row == row) {
        h = (r->flags & 1) ? 0 : r->height;
        f = (r->flags & 1) ? 32 : 0;
      }
      break;
    }
  }
  top += remaining * s->default_row_height;
  if (y) *y = top;
  if (height) *height = h;
  if (flags) *flags = f;
}

uint32_t shrec_row_height_y(sheet_rec* s, uint32_t row, uint64_t* y) {
  uint32_t h = 0;
  shrec_row_metrics(s, row, y, &h, nullptr);
  return h;
}

code_t shrec_set_row_height(sheet_rec* s, uint32_t row, uint32_t height) {
  row_info* r = nullptr;
  code_t rc = RowEntry(s, row, &r);
  if (rc != kOk) return rc;
  // The height 32768 is a request to go back to the default, not a size. It clears flags 2 and 4,
  // while any other height sets both; the hidden bit is kept either way.
  if (height == 32768) {
    r->height = s->default_row_height;
    r->flags &= uint8_t(~6);
  } else {
    r->height = height;
    r->flags |= 6;
  }
  return kOk;
}

code_t shrec_set_row_hidden(sheet_rec* s, uint32_t row, uint8_t hidden) {
  row_info* r = nullptr;
  code_t rc = RowEntry(s, row, &r);
  if (rc != kOk) return rc;
  if (hidden) r->flags |= 1;
  else r->flags &= uint8_t(~1);
  return kOk;
}

void shrec_row_hidden(sheet_rec* s, uint32_t row, uint8_t* out) {
  bool found = false;
  uint32_t i = RowSearch(s, row, &found);
  *out = found && (At<row_info>(&s->rows, i)->flags & 1) ? 1 : 0;
}

// Tests the height stored in the row's own entry; a row without an entry gives 0 whatever the
// default height is.
void shrec_row_is_auto(sheet_rec* s, uint32_t row, uint8_t* out) {
  bool found = false;
  uint32_t i = RowSearch(s, row, &found);
  *out = found && At<row_info>(&s->rows, i)->height == 32768 ? 1 : 0;
}

void shrec_row_at_y(sheet_rec* s, uint64_t y, uint32_t* row) {
  workbook_rec* wb = Rec(s->document);
  uint32_t limit = wb != nullptr && wb->desc.row_limit != 0 ? wb->desc.row_limit : 1048576;
  uint32_t low = 0, high = limit - 1, mid = limit / 2;
  // Binary search on row tops, each computed from the row entries. With rows of 300 and y = 650 it
  // settles on row 2, which covers 600 to 899; a y below the last row ends on that row.
  for (int guard = 0; low != high && guard < 64; ++guard) {
    uint64_t y0 = 0;
    uint32_t h = shrec_row_height_y(s, mid, &y0);
    if (y0 <= y && y < y0 + h) break;
    // Both updates are clamped so that low and high meet without crossing, and mid - 1 cannot wrap
    // around when mid is 0.
    if (y0 < y) low = mid + 1 < high ? mid + 1 : high;
    else high = mid >= low + 1 ? mid - 1 : low;
    mid = (low + high) / 2;
  }
  *row = mid;
}

code_t shrec_autofit_row(sheet_rec* s, uint32_t row, uint8_t* changed) {
  *changed = 0;
  bool found = false;
  uint32_t i = RowSearch(s, row, &found);
  uint32_t current = found ? At<row_info>(&s->rows, i)->height : s->default_row_height;
  // A stored height of 32768 is left as it is, with changed still 0.
  if (current == 32768) return kOk;
  uint32_t tallest = 0;
  for (uint32_t col = 0; col <= s->dimension[2]; ++col) {
    cell_info info{};
    info.flags = kInfoFont;
    code_t rc = shrec_get_cell_info(s, col, row, &info);
    // The handle is dropped before the result is checked, so the error return does not keep it.
    cell_info_drop_handle(&info);
    if (rc != kOk) return rc;
    const font_render* f = static_cast<const font_render*>(info.font);
    // The row must fit its largest font plus 49: fonts of height 200 and 280 give 329. Columns run
    // from 0 through the last used one, inclusive.
    if (f != nullptr && f->height + 49u > tallest) tallest = f->height + 49u;
  }
  // Checked before RowEntry, so a row that already fits gets no new entry and changed stays 0.
  if (tallest == 0 || tallest == current || tallest == 32768) return kOk;
  row_info* r = nullptr;
  code_t rc = RowEntry(s, row, &r);
  if (rc != kOk) return rc;
  r->height = tallest;
  // Sets flag 4, so the row counts as having its own height, but clears flag 2, which
  // shrec_set_row_height sets for a height given by the caller.
  r->flags = uint8_t((r->flags | 4) & ~2);
  *changed = 1;
  return kOk;
}

// The first corner's outputs are required and the last corner's may be null, so locals stand in
// for the latter.
void sheet_get_selection_rect(void* sheet, uint32_t* col, uint32_t* row, uint32_t* last_col,
                              uint32_t* last_row) {
  uint32_t c = 0, r = 0, lc = 0, lr = 0;
  sheet_get_selection(sheet, &c, &r, &lc, &lr);
  *col = c;
  *row = r;
  if (last_col) *last_col = lc;
  if (last_row) *last_row = lr;
}

// The rectangle is left, top, width, height, with the right and bottom edges outside. For {10, 10,
// 5, 5}, 14 is inside and 15 is not, so adjoining rectangles do not both claim a point.
int rect_contains_point(int32_t px, int32_t py, const int32_t rect[4]) {
  return px >= rect[0] && px < rect[0] + rect[2] && py >= rect[1] && py < rect[1] + rect[3] ? 1 : 0;
}

}  // namespace sheet
