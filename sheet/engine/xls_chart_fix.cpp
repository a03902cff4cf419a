// Charts of the .xls model under structural edits: the series links stored in each chart
// substream (AI records holding a formula) are fixed like cell formulas and written back.
#include <cstring>

#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"
#include "sheet/formula/biff_encode.h"

namespace sheet {

namespace {

code_t Shift(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

}  // namespace

code_t biff_chart_adjust_for_edit(sheet_edit* e, biff_sheet* s, uint32_t chart_offset) {
  biff_book* b = s->book;
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(b->stream, chart_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBof) return kErrUnknown;
  // The links are taken as from cell A1 of the chart's sheet (they are absolute as a rule).
  sheet_edit edit = *e;
  edit.cell_sheet = reinterpret_cast<uintptr_t>(s);
  edit.cell_packed = 0;
  uint8_t* encoded = static_cast<uint8_t*>(b->host.allocator.alloc(b->host.allocator.context, kBiffMaxBody));
  if (encoded == nullptr) return kErrMemory;
  code_t rc = kOk;
  uint32_t at = chart_offset + 4 + length;
  uint32_t size = b->stream->size(b->stream->context);
  while (rc == kOk && at < size) {
    if ((rc = biff_read_record_header(b->stream, at, &id, &length)) != kOk) break;
    if (id == kRecEof) break;
    if (id == kRecBof) {  // a nested substream is not this chart's
      rc = kErrUnknown;
      break;
    }
    if (id != kRecAi) {
      at += 4 + length;
      continue;
    }
    biff_ai_info ai{};
    if ((rc = biff_read_ai(b->stream, b->record, at, &ai)) != kOk) break;
    if (ai.reference != 2 || ai.formula_size == 0) {
      at += 4 + length;
      continue;
    }
    grow_array desc{};
    biff_extern_entry* entries = nullptr;
    biff_externs externs{};
    if ((rc = biff_book_externs(b, &desc, &entries, &externs)) != kOk) break;
    formula f{};
    uint8_t unevaluable = 0;
    code_t decoded = formula_from_biff(b, &externs, s, ai.formula, ai.formula_size, ai.formula_size, 0, 0,
                                       &b->work, &f, &unevaluable);
    uint32_t tokens = 0, total = 0;
    bool rewrite = false;
    if (decoded == kOk && f.count != 0 && chart_formula_is_range(&f, &f.nodes[f.count - 1])) {
      rc = biff_formula_adjust_for_edit(&edit, &f, nullptr);
      // A sheet range the table lacks (a lost sheet among them) gets its entry first.
      if (rc == kOk && (rc = biff_formula_register_externs(b, &f)) == kOk) {
        grow_array_free(&desc, reinterpret_cast<void**>(&entries));
        rc = biff_book_externs(b, &desc, &entries, &externs);
      }
      if (rc == kOk)
        rc = formula_to_biff(b, &externs, encoded, kBiffMaxBody - 8, &tokens, &total, 0, 0, 0, &f, kBiffNameFormula, 1);
      rewrite = rc == kOk && (total != ai.formula_size || std::memcmp(encoded, ai.formula, total) != 0);
    } else if (decoded == kErrMemory) {
      rc = decoded;
    }
    if (decoded == kOk) formula_free(&f, 1);
    grow_array_free(&desc, reinterpret_cast<void**>(&entries));
    if (rc != kOk) break;
    if (!rewrite) {
      at += 4 + length;
      continue;
    }
    ai.formula = encoded;
    ai.formula_size = uint16_t(total);
    uint32_t end = at;
    if ((rc = biff_rewrite_ai(&ai, b->record, b->stream, &end, Shift, b)) != kOk) break;
    at = end;
    size = b->stream->size(b->stream->context);
  }
  b->host.allocator.free(b->host.allocator.context, encoded);
  return rc;
}

code_t biff_book_adjust_charts(biff_book* b, sheet_edit* e) {
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
    if (s == e->sheet && e->operation == 0) continue;  // a deleted sheet's charts go with it
    if (s->type == 2) {
      if (code_t rc = biff_chart_adjust_for_edit(e, s, s->bof_offset); rc != kOk) return rc;
      continue;
    }
    // Offsets are read afresh: a rewrite moves the charts after it.
    for (uint32_t k = 0; k < s->charts.count; ++k) {
      uint32_t offset = *static_cast<uint32_t*>(chunk_array_at(&s->charts, k));
      if (code_t rc = biff_chart_adjust_for_edit(e, s, offset); rc != kOk) return rc;
    }
  }
  return kOk;
}

}  // namespace sheet
