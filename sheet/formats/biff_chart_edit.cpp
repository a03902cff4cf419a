/*
 * Edits a stored chart substream where it lies: records are patched, deleted or inserted while a
 * walk steps from header to header. The running position must follow each size change, or the next
 * header read would land inside a record. The settings walk and the cache refresh send size
 * changes to shift, while the two record rewriters add theirs to *change for the caller to pass
 * on. The caller's buffer is scratch space for building records.
 */
#include "sheet/formats/biff_chart_edit.h"

#include "sheet/engine/record_port.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"

namespace sheet {

namespace {

code_t Report(biff_shift_fn shift, void* context, uint32_t offset, int32_t delta) {
  return shift != nullptr && delta != 0 ? shift(context, offset, delta) : kOk;
}

bool IsTypeRecord(uint16_t id) { return id >= kRecBar && id <= kRecScatter; }

}  // namespace

// Offsets count from the record header, so offset + 4 is the first body field. BAR, LINE and AREA
// clear just the bits set here and keep the rest: BAR flags 0x0009 with the stacked and percent
// options become 0x000E.
code_t biff_chart_patch_type_flags(biff_stream* s, uint16_t id, const chart_settings* st, uint32_t offset) {
  uint16_t v = 0;
  switch (id) {
    case kRecBar: {
      if (code_t rc = strm_read_u16_at(s, offset + 8, &v); rc != kOk) return rc;
      v = uint16_t(v & ~0x0007u);
      if (st->options & kChartOptStacked) v |= 0x0002;
      if (st->options & kChartOptHorizontal) v |= 0x0001;
      if (st->options & kChartOptPercent) v |= 0x0004;
      if (code_t rc = strm_write_u16_at(s, offset + 8, v); rc != kOk) return rc;
      // 0xFF9C is -100 as a signed overlap, which puts stacked bars fully on one another;
      // unstacked bars get 0 whatever was stored.
      return strm_write_u16_at(s, offset + 4, (st->options & kChartOptStacked) ? 0xFF9C : 0);
    }
    case kRecLine:
    case kRecArea:  // the same stacking bits as LINE
      if (code_t rc = strm_read_u16_at(s, offset + 4, &v); rc != kOk) return rc;
      v = uint16_t(v & ~0x0003u);
      if (st->options & kChartOptStacked) v |= 0x0001;
      if (st->options & kChartOptPercent) v |= 0x0002;
      return strm_write_u16_at(s, offset + 4, v);
    case kRecPie:
      return (st->options & kChartOpt3d) ? strm_write_u16_at(s, offset + 8, 1) : kOk;
    default:
      return kOk;
  }
}

code_t biff_chart_apply_settings(biff_book* b, biff_stream* s, uint8_t* buffer, const chart_settings* st,
                                 uint32_t bof_offset, int type_changed, biff_shift_fn shift, void* context) {
  xstream* x = biff_stream_extent(s);
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, bof_offset, &id, &length); rc != kOk) return rc;
  if (id != kRecBof) return kErrUnknown;
  bool pie = st->type == kChartPie;
  bool axesused_seen = false, axis_seen = false, chart3d_seen = false, type_seen = false;
  uint32_t axesused = 0, body_start = 0, after_type = 0;
  uint32_t at = bof_offset + 4 + length;
  for (;;) {
    if (code_t rc = biff_read_record_header(s, at, &id, &length); rc != kOk) return rc;
    if (length > kBiffMaxBody) return kErrUnknown;
    if (id == kRecEof) break;
    uint32_t size = 4u + length;
    code_t rc = kOk;
    bool deleted = false;
    // The flags word is body bytes 16 and 17, hence the minimum length of 18. Bit 0, vary colours,
    // is set for a pie and cleared for the other types.
    if (id == kRecChartFormat && length >= 18) {
      uint16_t flags = 0;
      if ((rc = strm_read_u16_at(s, at + 20, &flags)) == kOk)
        rc = strm_write_u16_at(s, at + 20, pie ? (flags | 1u) : (flags & ~1u));
    } else if (IsTypeRecord(id)) {
      type_seen = true;
      if (type_changed) {
        // If 10 bytes give way to 6, shift hears -4 and size becomes 6, so the walk goes on behind
        // the new bytes.
        if ((rc = xstream_delete(x, at, size)) != kOk) return rc;
        uint32_t end = at;
        if ((rc = biff_write_chart_type(x, buffer, st, &end)) != kOk) return rc;
        rc = Report(shift, context, at, int32_t(end - at) - int32_t(size));
        size = end - at;
      } else {
        rc = biff_chart_patch_type_flags(s, id, st, at);
      }
      after_type = at + size;
    } else if ((id == kRecChartLine && st->stock == 0) || (id == kRecAxis && pie) ||
               (id == kRecDropBar && st->stock != 2)) {
      // Hi-low lines go when stock is 0, drop bars unless it is 2, and axes when the chart is a
      // pie. The call is handed shift, so no Report follows.
      rc = biff_delete_record_block(s, at, shift, context);
      deleted = true;
    } else if (id == kRecAxis) {
      axis_seen = true;
    } else if (id == kRecBegin && axesused_seen && body_start == 0) {
      // The first BEGIN after AXESUSED opens the axis parent; 0 means not found yet.
      body_start = at + size;
    } else if (id == kRecChart3d) {
      chart3d_seen = true;
      if (!(st->options & kChartOpt3d)) {
        if ((rc = xstream_delete(x, at, size)) == kOk) rc = Report(shift, context, at, -int32_t(size));
        deleted = true;
      }
    } else if (id == kRecAxesUsed) {
      axesused_seen = true;
      axesused = at;
    }
    if (rc != kOk) return rc;
    if (deleted) {
      // The next record now stands here; positions remembered behind it moved back.
      if (after_type > at) after_type = at;
      continue;
    }
    at += size;
  }
  // The new CHART3D goes behind the last type record, and behind a CHARTFORMATLINK if one comes
  // next.
  if (type_seen && (st->options & kChartOpt3d) && !chart3d_seen) {
    uint32_t place = after_type;
    if (biff_read_record_header(s, place, &id, &length) == kOk && id == kRecChartFormatLink) place += 4 + length;
    uint32_t end = place;
    if (code_t rc = biff_write_chart3d(x, buffer, 0x0004, &end); rc != kOk) return rc;
    if (code_t rc = Report(shift, context, place, int32_t(end - place)); rc != kOk) return rc;
    if (body_start > place) body_start += end - place;
  }
  // Needed, for example, when a pie becomes a bar chart. This comes last because it moves
  // everything behind AXESUSED, after_type included. With AXESUSED at 500 and the body at 532, 32
  // bytes are replaced.
  if (axesused_seen && !axis_seen && !pie && body_start > axesused) {
    // A chart without axes gets the whole axis group in place of its AXESUSED, AXISPARENT and
    // BEGIN; the records of the old axis-parent body stay after it.
    uint32_t removed = body_start - axesused;
    if (code_t rc = xstream_delete(x, axesused, removed); rc != kOk) return rc;
    uint32_t end = axesused;
    if (code_t rc = biff_write_chart_axes(b, x, st, buffer, &end); rc != kOk) return rc;
    // The group closes its plot area but not the axis parent: the old body's END does.
    if (code_t rc = Report(shift, context, axesused, int32_t(end - axesused) - int32_t(removed)); rc != kOk)
      return rc;
  }
  return kOk;
}

// The count is a single byte, so the text stops at 255 characters; a null text gives a 4-byte
// body. Three characters make 4 + 6 = 10 bytes, which adds 6 to *change if the old body had 4.
code_t biff_rewrite_seriestext(biff_stream* s, uint32_t offset, uint8_t* buffer, const wchar* text, int32_t* change) {
  uint16_t id = 0, old_length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &old_length); rc != kOk) return rc;
  uint32_t n = 0;
  while (text != nullptr && text[n] != 0 && n < 255) n++;
  uint8_t* body = buffer + 4;
  biff_put_u16(buffer, kRecSeriesText);
  biff_put_u16(buffer + 2, 4 + 2 * n);
  biff_put_u16(body, 0);
  body[2] = uint8_t(n);
  body[3] = 1;
  for (uint32_t i = 0; i < n; i++) biff_put_u16(body + 4 + 2 * i, text[i]);
  uint32_t end = offset + 4 + old_length;
  if (code_t rc = biff_replace_record(s, offset, buffer, old_length, &end); rc != kOk) return rc;
  *change += int32_t(4 + 2 * n) - int32_t(old_length);
  return kOk;
}

// Keeps the first link byte, sets the type byte to 1 and zeroes the other six, the formula size
// among them. An old body of 19 bytes adds -11 to *change.
code_t biff_rewrite_ai_plain(biff_stream* s, uint8_t* buffer, uint32_t offset, int32_t* change) {
  uint16_t id = 0, old_length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &old_length); rc != kOk) return rc;
  if (id != kRecAi || old_length < 2) return kErrUnknown;
  uint8_t link[2];
  code_t error = kOk;
  if (s->read(s->context, link, 2, offset + 4, &error) != 2) return error != kOk ? error : kErrEof;
  biff_put_u16(buffer, kRecAi);
  biff_put_u16(buffer + 2, 8);
  buffer[4] = link[0];
  buffer[5] = 1;
  for (int i = 6; i < 12; i++) buffer[i] = 0;
  uint32_t end = offset + 4 + old_length;
  if (code_t rc = biff_replace_record(s, offset, buffer, old_length, &end); rc != kOk) return rc;
  *change += 8 - int32_t(old_length);
  return kOk;
}

code_t biff_refresh_chart_cache(biff_stream* s, uint32_t* offset, uint8_t* buffer, const chart_settings* st,
                                biff_shift_fn shift, void* context) {
  if (code_t rc = biff_read_record(s, *offset, buffer, 0xFFFF); rc != kOk) return rc;
  if (biff_u16(buffer) != kRecSiIndex || biff_u16(buffer + 2) < 2) return kErrUnknown;
  // Taken out now because the writer reuses buffer.
  uint16_t index = biff_u16(buffer + 4);
  uint32_t start = *offset + 4 + biff_u16(buffer + 2);
  uint32_t end = start;
  // The whole run is measured before anything is deleted, so a failed header read leaves the
  // stream unchanged.
  for (;;) {
    uint16_t id = 0, length = 0;
    code_t rc = biff_read_record_header(s, end, &id, &length);
    if (rc != kOk) return rc;
    if (id != kRecNumber && id != kRecLabel) break;
    end += 4 + length;
  }
  xstream* x = biff_stream_extent(s);
  if (end > start)
    if (code_t rc = xstream_delete(x, start, end - start); rc != kOk) return rc;
  // Five old NUMBER records of 18 bytes and three new ones give 54 - 90 = -36 for shift.
  uint32_t at = start;
  code_t rc = biff_write_chart_numbers(x, buffer, &at, st, index);
  if (rc != kOk) return rc;
  *offset = at;
  return Report(shift, context, start, int32_t(at - start) - int32_t(end - start));
}

}  // namespace sheet
