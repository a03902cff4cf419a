// A stored chart of an .xls workbook edited in place from new chart settings: its type records,
// titles, series names or series links and cached values are rewritten; every other record of
// the substream stays as the file had it.
#include <cstring>
#include <vector>

#include "sheet/engine/record_port.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_edit.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"

namespace sheet {

namespace {

code_t Shift(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

// Walks the records of a chart substream from its BOF; visit(offset, id, length, depth)
// returns false to stop. depth counts the BEGIN blocks open at the record.
template <typename F>
code_t Walk(biff_stream* s, uint32_t bof, F&& visit) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, bof, &id, &length); rc != kOk) return rc;
  if (id != kRecBof) return kErrUnknown;
  int depth = 0;
  for (uint32_t at = bof + 4 + length;;) {
    if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
    if (id == kRecEof || length > kBiffMaxBody) return id == kRecEof ? kOk : kErrUnknown;
    if (id == kRecEnd) depth--;
    if (!visit(at, id, length, depth)) return kOk;
    if (id == kRecBegin) depth++;
    at += 4 + length;
  }
}

bool NonEmpty(const wchar* t) { return t != nullptr && t[0] != 0; }

// The title of object 1 (chart), 2 (value axis) or 3 (category axis).
code_t SetTitle(biff_book* b, uint32_t bof, const chart_settings* st, const wchar* text, uint16_t object) {
  biff_stream* s = b->stream;
  uint32_t last_text = 0, last_ai = 0, link = 0;
  code_t rc = Walk(s, bof, [&](uint32_t at, uint16_t id, uint16_t length, int) {
    if (id == kRecSeriesText) last_text = at;
    if (id == kRecAi) last_ai = at;
    if (id == kRecText) last_text = last_ai = 0;  // each title's links follow its own TEXT
    if (id == kRecObjectLink && length >= 2) {
      uint16_t linked = 0;
      if (strm_read_u16_at(s, at + 4, &linked) == kOk && linked == object) {
        link = at;
        return false;
      }
    }
    return true;
  });
  if (rc != kOk) return rc;
  if (link != 0 && last_text != 0) {
    int32_t change = 0;
    if ((rc = biff_rewrite_seriestext(s, last_text, b->record, text, &change)) != kOk) return rc;
    if (last_ai != 0) {
      uint32_t ai = last_ai > last_text ? uint32_t(int64_t(last_ai) + change) : last_ai;
      if ((rc = biff_rewrite_ai_plain(s, b->record, ai, &change)) != kOk) return rc;
    }
    return change != 0 ? Shift(b, last_text, change) : kOk;
  }
  if (!NonEmpty(text)) return kOk;  // nothing stored, nothing to store
  // Where a new text block goes: before the END closing the chart's first-level block for the
  // chart title; after the END closing the axis's block for an axis title.
  uint32_t place = 0;
  int axis_depth = -1;
  uint16_t wanted_axis = object == 2 ? 1 : 0;
  bool in_axis = false;
  rc = Walk(s, bof, [&](uint32_t at, uint16_t id, uint16_t length, int depth) {
    if (object == 1) {
      if (id == kRecEnd && depth == 0) {
        place = at;
        return false;
      }
      return true;
    }
    if (id == kRecAxis && length >= 2) {
      uint16_t type = 0;
      in_axis = strm_read_u16_at(s, at + 4, &type) == kOk && type == wanted_axis;
      axis_depth = depth;
    } else if (in_axis && id == kRecEnd && depth == axis_depth) {
      place = at + 4 + length;
      return false;
    }
    return true;
  });
  if (rc != kOk || place == 0) return rc;  // no such axis: no title
  uint32_t end = place;
  if ((rc = biff_write_chart_text(biff_stream_extent(s), b, b->record, st, text, int16_t(object), object != 1,
                                  &end)) != kOk)
    return rc;
  return Shift(b, place, int32_t(end - place));
}

// The offsets of the chart's SERIES records, in order.
code_t SeriesOffsets(biff_stream* s, uint32_t bof, std::vector<uint32_t>* out) {
  out->clear();
  return Walk(s, bof, [&](uint32_t at, uint16_t id, uint16_t, int) {
    if (id == kRecSeries) out->push_back(at);
    return true;
  });
}

// The AI record of link `link` inside the SERIES block at offset; 0 when none.
code_t FindLink(biff_stream* s, uint32_t series, uint8_t link, uint32_t* out) {
  *out = 0;
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, series, &id, &length); rc != kOk) return rc;
  int depth = 0;
  for (uint32_t at = series + 4 + length;;) {
    if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
    if (id == kRecBegin) depth++;
    if (id == kRecEnd && --depth <= 0) return kOk;
    if (id == kRecEof || (depth == 0 && id != kRecBegin)) return kOk;
    if (id == kRecAi && depth == 1 && length >= 1) {
      uint8_t l = 0;
      code_t error = kOk;
      if (s->read(s->context, &l, 1, at + 4, &error) != 1) return error != kOk ? error : kErrEof;
      if (l == link) {
        *out = at;
        return kOk;
      }
    }
    at += 4 + length;
  }
}

// The names that changed (renamed[i]) become literal names; the others keep their records, a
// link to a cell among them.
code_t SetSeriesNames(biff_book* b, uint32_t bof, const chart_settings* st, const std::vector<uint8_t>& renamed) {
  biff_stream* s = b->stream;
  std::vector<uint32_t> series;
  for (uint32_t i = 0; i < st->name_count; ++i) {
    if (i < renamed.size() && !renamed[i]) continue;
    if (code_t rc = SeriesOffsets(s, bof, &series); rc != kOk) return rc;
    if (i >= series.size()) return kOk;
    uint32_t ai = 0;
    if (code_t rc = FindLink(s, series[i], 0, &ai); rc != kOk) return rc;
    if (ai == 0) continue;
    uint16_t id = 0, length = 0;
    uint8_t head[2] = {0, 0};
    code_t error = kOk;
    if (code_t rc = biff_read_record_header(s, ai, &id, &length); rc != kOk) return rc;
    if (s->read(s->context, head, 2, ai + 4, &error) != 2) return error != kOk ? error : kErrEof;
    int32_t change = 0;
    uint32_t after = ai + 4 + length;
    if (head[1] == 1) {
      // A literal name: its SERIESTEXT goes.
      uint16_t next = 0, next_length = 0;
      if (code_t rc = biff_read_record_header(s, after, &next, &next_length); rc != kOk) return rc;
      if (next == kRecSeriesText) {
        if (code_t rc = xstream_delete(biff_stream_extent(s), after, 4u + next_length); rc != kOk) return rc;
        change -= int32_t(4 + next_length);
      }
    } else {
      if (code_t rc = biff_rewrite_ai_plain(s, b->record, ai, &change); rc != kOk) return rc;
      after = ai + 12;
    }
    uint32_t end = after;
    if (code_t rc = biff_write_seriestext(biff_stream_extent(s), b->record, st->names[i], &end); rc != kOk) return rc;
    change += int32_t(end - after);
    if (change != 0)
      if (code_t rc = Shift(b, ai, change); rc != kOk) return rc;
  }
  return kOk;
}

// An AI record of link `link` referring to area in place of the one at offset.
code_t ReplaceLink(biff_book* b, const chart_settings* st, uint32_t offset, uint8_t link, const area_ref* area) {
  biff_stream* s = b->stream;
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &length); rc != kOk) return rc;
  xstream* x = biff_stream_extent(s);
  if (code_t rc = xstream_delete(x, offset, 4u + length); rc != kOk) return rc;
  uint32_t end = offset;
  if (code_t rc = biff_write_ai(b, x, b->record, st, area, nullptr, 2, link, &end); rc != kOk) return rc;
  return Shift(b, offset, int32_t(end - offset) - int32_t(4 + length));
}

code_t WriteSeries(biff_book* b, uint32_t bof, const chart_settings* st) {
  biff_stream* s = b->stream;
  std::vector<uint32_t> series;
  if (code_t rc = SeriesOffsets(s, bof, &series); rc != kOk) return rc;
  uint32_t lines = st->by_columns == 1 ? uint32_t(st->range.second.row - st->range.first.row + 1)
                                       : uint32_t(st->range.second.col - st->range.first.col + 1);
  uint32_t kept = uint32_t(series.size()) < st->name_count ? uint32_t(series.size()) : st->name_count;
  for (uint32_t i = 0; i < kept; ++i) {
    if (code_t rc = SeriesOffsets(s, bof, &series); rc != kOk) return rc;
    uint32_t at = series[i];
    if (code_t rc = strm_write_u16_at(s, at + 8, lines); rc != kOk) return rc;
    if (code_t rc = strm_write_u16_at(s, at + 10, lines); rc != kOk) return rc;
    uint32_t ai = 0;
    if (code_t rc = FindLink(s, at, 1, &ai); rc != kOk) return rc;
    area_ref area{};
    chart_source_line_area(st, &area, i, kChartValues);
    if (ai != 0)
      if (code_t rc = ReplaceLink(b, st, ai, 1, &area); rc != kOk) return rc;
    if (st->type == kChartScatter) {
      if (code_t rc = FindLink(s, at, 2, &ai); rc != kOk) return rc;
      chart_source_line_area(st, &area, i, kChartCategories);
      if (ai != 0)
        if (code_t rc = ReplaceLink(b, st, ai, 2, &area); rc != kOk) return rc;
    }
  }
  // Stored series past the new count go; missing ones follow the last stored series block.
  for (;;) {
    if (code_t rc = SeriesOffsets(s, bof, &series); rc != kOk) return rc;
    if (series.size() <= st->name_count) break;
    if (code_t rc = biff_delete_record_block(s, series.back(), Shift, b); rc != kOk) return rc;
  }
  for (uint32_t i = uint32_t(series.size()); i < st->name_count; ++i) {
    if (code_t rc = SeriesOffsets(s, bof, &series); rc != kOk) return rc;
    if (series.empty()) return kErrUnknown;  // no series block to follow
    // The end of the last series block.
    uint32_t at = series.back();
    uint16_t id = 0, length = 0;
    int depth = 0;
    for (;;) {
      if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
      at += 4 + length;
      if (id == kRecBegin) depth++;
      if (id == kRecEnd && --depth == 0) break;
      if (id == kRecEof) return kErrUnknown;
    }
    uint32_t end = at;
    if (code_t rc = biff_write_chart_series(biff_stream_extent(s), &end, b, st, b->record, i); rc != kOk) return rc;
    if (code_t rc = Shift(b, at, int32_t(end - at)); rc != kOk) return rc;
  }
  // The cached values follow the new links.
  std::vector<uint32_t> caches;
  if (code_t rc = Walk(s, bof, [&](uint32_t at, uint16_t id, uint16_t, int) {
        if (id == kRecSiIndex) caches.push_back(at);
        return true;
      });
      rc != kOk)
    return rc;
  for (size_t k = caches.size(); k-- > 0;) {  // from the last: earlier offsets stay put
    uint32_t at = caches[k];
    if (code_t rc = biff_refresh_chart_cache(s, &at, b->record, st, Shift, b); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

code_t biff_book_edit_chart(biff_book* b, const chart_settings* st, int32_t index) {
  biff_sheet* sheet = biff_book_active_sheet(b);
  if (sheet == nullptr) return kErrUnknown;
  if (index < 0) {
    if (sheet->type != 2) return kErrUnknown;  // a worksheet has no chart of its own
  } else if (uint32_t(index) >= sheet->charts.count) {
    return kErrUnknown;
  }
  if (st->range.second.row < st->range.first.row || st->range.second.col < st->range.first.col)
    return kErrInvalidParameter;
  // The stored chart and the settings it has.
  chart* old = static_cast<chart*>(b->host.allocator.alloc(b->host.allocator.context, sizeof(chart)));
  if (old == nullptr) return kErrMemory;
  std::memset(old, 0, sizeof *old);
  code_t rc = biff_sheet_load_chart(sheet, index, old);
  area_ref source{};
  uint32_t by_columns = 1;
  uint8_t not_block = 0;
  if (rc == kOk) rc = chart_series_source_range(old, &source, &by_columns, &not_block);
  bool type_changed = old->type != st->type;
  std::vector<uint8_t> renamed;
  for (uint32_t i = 0; rc == kOk && i < st->name_count; ++i) renamed.push_back(uint8_t(chart_series_renamed(old, st, i)));
  bool source_changed = not_block || !chart_range_equal(&source, &st->range) ||
                        source.first.sheet != st->range.first.sheet || by_columns != st->by_columns;
  chart_free_contents(old);
  b->host.allocator.free(b->host.allocator.context, old);
  if (rc != kOk) return rc;
  // Offsets are re-read after each step: every step may move the chart.
  auto offset = [&]() {
    return index < 0 ? sheet->bof_offset : *static_cast<uint32_t*>(chunk_array_at(&sheet->charts, uint32_t(index)));
  };
  if ((rc = biff_chart_apply_settings(b, b->stream, b->record, st, offset(), type_changed, Shift, b)) != kOk)
    return rc;
  if ((rc = SetTitle(b, offset(), st, st->x_title, 3)) != kOk) return rc;
  if ((rc = SetTitle(b, offset(), st, st->y_title, 2)) != kOk) return rc;
  if ((rc = SetTitle(b, offset(), st, st->title, 1)) != kOk) return rc;
  return source_changed ? WriteSeries(b, offset(), st) : SetSeriesNames(b, offset(), st, renamed);
}

}  // namespace sheet
