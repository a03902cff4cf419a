// Sheets inserted into an .xls workbook: the BOUNDSHEET and an empty substream written into
// the stored stream, the sheet record made and placed in the sheet table.
#include <cstdlib>
#include <cstring>

#include "sheet/engine/record_port.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_chart_write.h"
#include "sheet/formats/biff_sheet_records.h"

namespace sheet {

namespace {

code_t Shift(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

uint16_t SubstreamType(uint32_t type) {
  switch (type) {
    case 1: return 0x40;
    case 2: return 0x20;
    case 6: return 0x06;
    default: return 0x10;
  }
}

// Bytes of a name stored with an 8-bit count: count, option byte, characters.
uint32_t StoredNameSize(const wchar* name, uint32_t length) {
  if (length > 255) length = 255;
  bool wide = false;
  for (uint32_t i = 0; i < length; i++) wide = wide || name[i] > 0xFF;
  return 2 + length * (wide ? 2 : 1);
}

// Inserts a sheet named `name` (owned, general heap; freed here).
code_t InsertNamed(biff_book* b, biff_sheet* before, uint32_t type, wchar* name, biff_sheet** out) {
  uint32_t count = b->sheets.count;
  if (count == 0) {
    std::free(name);
    return kErrUnknown;
  }
  // Where the BOUNDSHEET and the substream go.
  uint32_t index = count, boundsheet = 0, substream = 0;
  if (before != nullptr) {
    int32_t at = biff_sheet_index(before);
    if (at < 0) {
      std::free(name);
      return kErrInvalidParameter;
    }
    index = uint32_t(at);
    boundsheet = before->boundsheet_offset;
    substream = before->bof_offset;
  } else {
    biff_sheet* last = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, count - 1));
    uint16_t id = 0, length = 0;
    code_t rc = biff_read_record_header(b->stream, last->boundsheet_offset, &id, &length);
    if (rc == kOk && id != kRecBoundSheet) rc = kErrUnknown;
    if (rc != kOk) {
      std::free(name);
      return rc;
    }
    boundsheet = last->boundsheet_offset + 4 + length;
    substream = b->stream->size(b->stream->context);
  }
  host_allocator& a = b->host.allocator;
  biff_sheet* s = static_cast<biff_sheet*>(a.alloc(a.context, sizeof(biff_sheet)));
  code_t rc = s != nullptr ? biff_sheet_init(b, s) : kErrMemory;
  if (rc != kOk) {
    if (s != nullptr) a.free(a.context, s);
    std::free(name);
    return rc;
  }
  s->type = uint8_t(type);
  s->bof.type = SubstreamType(type);
  // The stored active tab follows the sheet it named.
  uint16_t active = 0;
  bool move_active = before != nullptr && b->window1_offset != 0 &&
                     strm_read_u16_at(b->stream, b->window1_offset + 14, &active) == kOk && active == index;
  uint32_t bof = 0, row_index = 0, window2 = 0;
  uint32_t length = 0;
  while (name[length] != 0) length++;
  rc = biff_build_boundsheet(&b->host, b->stream, b->record, boundsheet, substream, &bof, &row_index, &window2, name,
                             length, Shift, b, uint8_t(type));
  if (rc == kOk && move_active) rc = strm_write_u16_at(b->stream, b->window1_offset + 14, uint32_t(active) + 1);
  if (rc == kOk) {
    s->boundsheet_offset = boundsheet;
    s->name_offset = boundsheet + 10;
    s->bof_offset = bof;
    s->index_offset = row_index;
    s->merged_offset = bof;
    s->notes_offset = 0;
    s->visibility = 0;
    if (type == 0) rc = sheet_index_rows(b, s);
  }
  if (rc == kOk) rc = chunk_array_insert(&b->sheets, index, &s);
  if (rc == kOk) {
    rc = biff_sheet_rename(s, name);
    // The BOUNDSHEET already holds the name as written.
    if (rc == kOk) s->name_size = StoredNameSize(name, length);
  }
  std::free(name);
  if (rc != kOk) {
    // Taken out of the table again; what the stream got stays (offsets shifted).
    int32_t at = biff_sheet_index(s);
    if (at >= 0) chunk_array_remove(&b->sheets, uint32_t(at));
    sheet_free(b, s);
    a.free(a.context, s);
    return rc;
  }
  if (out != nullptr) *out = s;
  return kOk;
}

}  // namespace

code_t biff_book_insert_sheet(biff_book* b, biff_sheet* before, uint32_t type, const calc_locale* locale,
                              biff_sheet** out) {
  if (out != nullptr) *out = nullptr;
  if (b->calc_list.count != 0) return kSheetErrCalcList;
  if (type != 0 && type != 2) return kErrInvalidParameter;  // only worksheets and chart sheets are written
  const wchar* prefix = type == 2 ? u"Chart" : u"Sheet";
  if (locale != nullptr && locale->sheet_prefix != nullptr && locale->chart_prefix != nullptr)
    prefix = type == 2 ? locale->chart_prefix : locale->sheet_prefix;
  wchar* name = nullptr;
  if (code_t rc = book_unique_sheet_name(b, &name, prefix); rc != kOk) return rc;
  return InsertNamed(b, before, type, name, out);
}

code_t biff_book_insert_chart_sheet(biff_book* b, const chart_settings* settings, const calc_locale* locale) {
  if (b->calc_list.count != 0) return kSheetErrCalcList;
  // The title's first 31 characters name the sheet when they make a valid name not yet used.
  wchar* name = nullptr;
  if (settings->title != nullptr && settings->title[0] != 0) {
    uint32_t n = 0;
    while (settings->title[n] != 0 && n < 31) n++;
    bool used = false;
    for (uint32_t i = 0; i < b->sheets.count && !used; ++i) {
      biff_sheet* o = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i));
      used = o->name != nullptr && wstr_len(o->name) == n && wstr_nicmp(o->name, settings->title, n) == 0;
    }
    if (!used && sheet_name_check(settings->title, int32_t(n)) == kOk) {
      name = static_cast<wchar*>(std::malloc((n + 1) * sizeof(wchar)));
      if (name == nullptr) return kErrMemory;
      std::memcpy(name, settings->title, n * sizeof(wchar));
      name[n] = 0;
    }
  }
  if (name == nullptr) {
    const wchar* prefix = locale != nullptr && locale->chart_prefix != nullptr ? locale->chart_prefix : u"Chart";
    if (code_t rc = book_unique_sheet_name(b, &name, prefix); rc != kOk) return rc;
  }
  biff_sheet* s = nullptr;
  code_t rc = InsertNamed(b, nullptr, 2, name, &s);
  if (rc != kOk) return rc;
  rc = biff_write_chart(b, b->stream, settings, b->record, 1, Shift, b, s->bof_offset);
  if (rc == kOk) rc = biff_book_set_active_sheet(b, s);
  return rc;
}

}  // namespace sheet
