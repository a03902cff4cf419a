// Charts of the .xls model: chart substreams read into chart records, their types, the names
// the chart list shows, and series links decoded from the file.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/wide_string.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_read.h"
#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

// A negative index stands for the sheet's own substream, as on a chart sheet; 0 and up pick an
// entry of s->charts. On failure *out is not written.
code_t ChartOffset(biff_sheet* s, int32_t index, uint32_t* out) {
  if (index < 0) {
    *out = s->bof_offset;
    return kOk;
  }
  if (uint32_t(index) >= s->charts.count) return kErrUnknown;  // no such chart
  *out = *static_cast<uint32_t*>(chunk_array_at(&s->charts, uint32_t(index)));
  return kOk;
}

}  // namespace

// Decodes one link's formula into the series slot for its kind. A link id above 2 or a formula the
// decoder refuses returns kOk with the series untouched; only a failed extern table or lack of
// memory is reported.
code_t chart_series_link_from_biff(biff_sheet* s, const uint8_t* bytes, uint32_t length, uint32_t kind,
                                   chart_series* series) {
  if (kind > 2) return kOk;
  // AI link ids: 0 the name, 1 the values, 2 the categories.
  kind = kind == 0 ? kChartName : kind == 1 ? kChartValues : kChartCategories;
  biff_book* b = s->book;
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs ex{};
  code_t rc = biff_book_externs(b, &desc, &entries, &ex);
  if (rc != kOk) return rc;
  formula f{};
  uint8_t unevaluable = 0;
  rc = formula_from_biff(b, &ex, s, bytes, length, length, 0, 0, &b->work, &f, &unevaluable);
  // The table serves only the decoding, so it goes before the result is looked at and no later
  // return has to free it.
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  if (rc == kErrMemory) return rc;
  if (rc != kOk) return kOk;  // a link the decoder refuses stays unusable
  // A second link of the same kind replaces the first, whose formula is released before its slot
  // is overwritten.
  if (series->present[kind]) formula_free(&series->formulas[kind], 1);
  series->formulas[kind] = f;
  series->present[kind] = unevaluable ? 0 : 1;
  if (!series->present[kind]) formula_free(&series->formulas[kind], 1);
  return kOk;
}

// A bad index leaves out as the caller had it. biff_book_edit_chart zeroes the chart beforehand
// because it frees the contents whatever this returns.
code_t biff_sheet_load_chart(biff_sheet* s, int32_t index, chart* out) {
  uint32_t offset = 0;
  code_t rc = ChartOffset(s, index, &offset);
  if (rc != kOk) return rc;
  chart_init(out, &s->book->host);
  return biff_read_chart(s, &s->book->host, s->book->stream, offset, out);
}

code_t biff_sheet_chart_type(biff_sheet* s, int32_t index, uint32_t* out) {
  uint32_t offset = 0;
  code_t rc = ChartOffset(s, index, &offset);
  if (rc != kOk) return rc;
  return biff_read_chart_type(s, s->book->stream, offset, out);
}

code_t biff_sheet_chart_names(biff_sheet* s, chunk_array* out) {
  biff_book* b = s->book;
  chunk_array_setup(out, &b->host.allocator, sizeof(wchar*), 10, 1);
  for (uint32_t i = 0; i < s->charts.count; ++i) {
    uint32_t pos = *static_cast<uint32_t*>(chunk_array_at(&s->charts, i));
    wchar* last = nullptr;
    wchar* name = nullptr;
    code_t rc = kOk;
    // A text comes before the link that tells what it belongs to, so the newest one waits in last
    // until a link to object 1, the chart title, claims it. first lets the substream's own BOF
    // pass; a later BOF ends the walk as EOF does.
    for (bool first = true;; first = false) {
      uint16_t id = 0, length = 0;
      if ((rc = biff_read_record_header(b->stream, pos, &id, &length)) != kOk) break;
      uint32_t here = pos;
      pos += 4 + uint32_t(length);
      if (id == 0x000A || (id == 0x0809 && !first)) break;
      if (id != 0x100D && id != 0x1027) continue;
      if ((rc = biff_read_record(b->stream, here, b->record, 0xFFFF)) != kOk) break;
      const uint8_t* body = b->record + 4;
      if (id == 0x100D && length >= 3) {
        uint32_t n = body[2];
        wchar* t = static_cast<wchar*>(std::malloc((n + 1) * sizeof(wchar)));
        if (t == nullptr) {
          rc = kErrMemory;
          break;
        }
        uint32_t size = 0;
        biff_string_read_counted(body + 3, length - 3u, n, t, &size);
        std::free(last);
        last = t;
      } else if (id == 0x1027 && length >= 2 && biff_u16(body) == 1 && name == nullptr) {
        // name takes over the string, and clearing last keeps the free after the loop from
        // releasing it. A title link with no text before it gives an empty name, which is not null
        // and so gets no numbered default.
        name = last != nullptr ? last : wstr_dup(u"");
        last = nullptr;
        if (name == nullptr) rc = kErrMemory;
      }
    }
    std::free(last);
    if (rc == kOk && name == nullptr) {
      wchar buffer[32];
      wstr_sprintf(buffer, 32, "Chart %u", i + 1);
      name = wstr_dup(buffer);
      if (name == nullptr) rc = kErrMemory;
    }
    if (rc == kOk && (rc = chunk_array_push(out, &name)) != kOk) std::free(name);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace sheet
