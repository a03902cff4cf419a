// Creating a package-model workbook: a new one with three worksheets, or one a loader fills.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/workbook.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

code_t AddDefaultSheets(workbook_rec* wb, void* doc, const calc_locale* locale) {
  static const wchar* const kNames[3] = {u"Sheet1", u"Sheet2", u"Sheet3"};
  for (uint32_t i = 0; i < 3; ++i) {
    const wchar* name = locale != nullptr && locale->default_sheet_names[i] != nullptr
                            ? locale->default_sheet_names[i]
                            : kNames[i];
    sheet_rec* s = nullptr;
    code_t rc = wbrec_add_sheet_record(doc, nullptr, &s);
    if (rc != kOk) return rc;
    shrec_set_props(s, 1, 0, 1, name, 0, 0);
    rc = shrec_load(wb, doc, s);
    if (rc != kOk) return rc;
  }
  return kOk;
}

code_t AddDefaultFormats(workbook_rec* wb, void* doc) {
  if (wb->xfs.count == 0) {
    xf_entry xf{};
    code_t rc = chunk_array_push(&wb->xfs, &xf);
    if (rc != kOk) return rc;
  }
  if (wb->fonts.count == 0) {
    font_entry font{};
    font.family = 2;
    font.name = const_cast<wchar*>(u"Calibri");
    font.size = 11;
    uint32_t index = 0;
    code_t rc = wbrec_font_find_or_add(doc, &index, &font);
    if (rc != kOk) return rc;
  }
  if (wb->fills.count == 0) {
    fill_entry none{0, {255, 255, 255, 255}, {255, 255, 255, 255}};
    fill_entry gray{17, {255, 255, 255, 255}, {255, 255, 255, 255}};
    uint32_t index = 0;
    code_t rc = wbrec_fill_find_or_add(doc, &index, &none);
    if (rc == kOk) rc = wbrec_fill_find_or_add(doc, &index, &gray);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Whether every cell of the calc list is a cell of an array formula (so the chain can be built).
code_t OnlyArrayCellsListed(workbook_rec* wb, bool* only) {
  *only = true;
  for (uint32_t i = 0; i < wb->calc_list_desc.count; ++i) {
    const calc_list_entry& e = wb->calc_list[i];
    cell_handle h = nullptr;
    code_t rc = cell_list_fetch(&h, &e.sheet->cells, e.col, e.row);
    bool member = h != nullptr && (operand_is_array_member(&h->content) ||
                                   (h->content.kind == kOperandFormula &&
                                    (h->content.u.formula.f.flags & kFormulaArrayMember) != 0));
    cell_handle_release(&h);
    if (rc != kOk) return rc;
    if (!member) {
      *only = false;
      return kOk;
    }
  }
  return kOk;
}

}  // namespace

code_t wbrec_create(const engine_env* env, const calc_locale* locale, void* document, int new_workbook,
                    const wbrec_desc* desc, const shrec_ops* ops) {
  host_allocator al = env->allocator;
  workbook_rec* wb = static_cast<workbook_rec*>(al.alloc(al.context, sizeof(workbook_rec)));
  if (wb == nullptr) return kErrMemory;
  std::memset(wb, 0, sizeof *wb);
  xlsx_doc_set_book(document, wb);
  code_t rc = wbrec_setup(wb, env, desc, ops);
  uint32_t active = 0;
  if (rc == kOk && new_workbook) {
    rc = AddDefaultSheets(wb, document, locale);
  } else if (rc == kOk) {
    wbrec_active_pair pair{0, &wb->date1904};
    wbrec_loader_table table{&wb->xfs,   &wb->style_xfs,     &wb->fonts,      &wb->numfmts,
                             &wb->fills, &wb->names,         nullptr,         &wb->named_colors,
                             &wb->palette, &pair,            wbrec_add_sheet_record, shrec_set_props,
                             wbrec_add_shared_string, &wb->borders};
    rc = wb->desc.loader != nullptr ? wb->desc.loader(wb->desc.loader_context, document, &table) : kErrUnknown;
    // The pool keeps exactly its characters.
    if (rc == kOk && wb->pool_length > 0 && wb->pool_length < wb->pool_capacity) {
      void* exact = wb->env.allocator.realloc(wb->env.allocator.context, wb->pool, wb->pool_length * sizeof(wchar));
      if (exact != nullptr) {
        wb->pool = static_cast<wchar*>(exact);
        wb->pool_capacity = wb->pool_length;
      }
    }
    for (uint32_t i = 0; rc == kOk && i < wb->sheets.count; ++i)
      rc = shrec_load(wb, document, wbrec_sheet_at(document, i));
    active = pair.active;
    if (rc == kOk && active >= wb->sheets.count) rc = kErrUnknown;
  }
  if (rc == kOk) rc = wbrec_set_active_sheet(document, wbrec_sheet_at(document, active));
  if (rc == kOk) rc = AddDefaultFormats(wb, document);
  // The chain is built unless a cell the engine cannot place holds it back: the cells of array
  // formulas are computed at their range's first cell and placed like any formula.
  bool chained = false;
  if (rc == kOk) rc = OnlyArrayCellsListed(wb, &chained);
  if (rc == kOk && chained) rc = calc_chain_rebuild(document);
  // Formulas a generator saved without results are calculated where the engine can.
  if (rc == kOk && chained) rc = calc_recalc_empty(document, locale);
  if (rc != kOk) {
    wbrec_free(document);
    return rc;
  }
  return kOk;
}

}  // namespace sheet
