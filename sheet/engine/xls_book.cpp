// The .xls model's workbook record: the globals reader, the sheet records, stream shifts, the
// shared-string index, external sheets and names.
#include "sheet/engine/xls_book.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sheet/engine/compound_storage.h"
#include "sheet/engine/extent_stream.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/swap_file.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/engine/xls_records.h"
#include "sheet/formula/calc_chain.h"
#include "sheet/formats/biff_filepass.h"
#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

// The array stores elements of a fixed size, so T has to be the type whose size was given to
// chunk_array_setup. For the sheets the element is itself a pointer, which is why callers write
// *At<biff_sheet*>(...) to reach the record.
template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}

// Built from single bytes, so it works at odd addresses and with any host byte order: the bytes 34
// 12 give 0x1234.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void* Alloc(biff_book* b, size_t n) { return b->host.allocator.alloc(b->host.allocator.context, n); }
// Null is let through, so clean-up code can release fields that were not filled in.
void Free(biff_book* b, void* p) {
  if (p != nullptr) b->host.allocator.free(b->host.allocator.context, p);
}

// The copy belongs to the caller and goes back through Free. An empty text still gives an
// allocated, terminated string, so a null result means one thing only: no memory.
wchar* DupHost(biff_book* b, const wchar* text, uint32_t n) {
  wchar* out = static_cast<wchar*>(Alloc(b, (n + 1) * sizeof(wchar)));
  if (out == nullptr) return nullptr;
  if (n != 0) std::memcpy(out, text, n * sizeof(wchar));
  out[n] = 0;
  return out;
}

}  // namespace

// The first 32-bit word of a book tells the models apart; biff_book_setup stores 0 there. Sheets
// are told apart by the same test on their own first word, so both records need that word to stay
// first and zero.
int book_is_biff(const void* book) { return book != nullptr && *static_cast<const uint32_t*>(book) == 0 ? 1 : 0; }
biff_book* biff_book_of(void* book) { return book_is_biff(book) ? static_cast<biff_book*>(book) : nullptr; }
biff_sheet* biff_sheet_of(void* sheet) {
  return sheet != nullptr && *static_cast<const uint32_t*>(sheet) == 0 ? static_cast<biff_sheet*>(sheet) : nullptr;
}

// ---- record access over the storage chain

code_t biff_read_header(biff_book* b, uint32_t offset, uint16_t* id, uint16_t* length) {
  return biff_read_record_header(b->stream, offset, id, length);
}

// Reads the whole length or fails. A short read gives the stream's own error if it set one,
// otherwise kErrEof, and out may then be partly filled. With length 0, out is not touched.
code_t biff_read_body(biff_book* b, uint32_t offset, uint32_t length, uint8_t* out, int plain) {
  if (length == 0) return kOk;
  code_t err = kOk;
  // Plain mode is a switch on the shared stream, not a property of one read, so it is turned off
  // again before the result is looked at. Left on, later encrypted bodies would come back
  // undecoded.
  if (plain) biff_stream_set_plain(b->stream, 1);
  uint32_t got = b->stream->read(b->stream->context, out, length, offset, &err);
  if (plain) biff_stream_set_plain(b->stream, 0);
  if (got == length) return kOk;
  return err != kOk ? err : kErrEof;
}

// For fields that the format keeps unencrypted inside an otherwise encrypted record. On failure
// *out keeps its old value.
code_t biff_read_u32_plain(biff_book* b, uint32_t offset, uint32_t* out) {
  uint8_t bytes[4];
  code_t rc = biff_read_body(b, offset, 4, bytes, 1);
  if (rc == kOk) *out = U32(bytes);
  return rc;
}

// Counterpart of biff_read_u32_plain. A stream without an encryption layer has no state to switch
// and takes the normal write; with one, the plain flag is cleared again even when the write fails.
code_t biff_write_u32_plain(biff_book* b, uint32_t offset, uint32_t value) {
  stream_port* layer = biff_stream_crypt_state(b->stream);
  crypt_stream* crypt = layer != nullptr ? static_cast<crypt_stream*>(layer->context) : nullptr;
  if (crypt != nullptr) crypt_stream_set_plain_write(crypt, 1);
  code_t rc = strm_write_u32_at(b->stream, offset, value);
  if (crypt != nullptr) crypt_stream_set_plain_write(crypt, 0);
  return rc;
}

// A string inside a record, through the record layer's string routines; characters past the
// record's end are not read (the text ends there: writers leave a string cut short at the end
// of a record now and then).
code_t biff_decode_string(const uint8_t* p, uint32_t avail, uint32_t count_width, wchar** out, uint32_t* used) {
  *out = nullptr;
  uint32_t n = 0, header = 0;
  uint8_t options = 0;
  code_t rc = biff_string_header(p, avail, count_width == 1, &n, &options, nullptr, nullptr, &header);
  if (rc != kOk) return rc;
  // This buffer comes from malloc, not from the host's allocator, so callers release it with
  // std::free. Text that is to stay in the model is first copied with DupHost.
  wchar* text = static_cast<wchar*>(std::malloc((size_t(n) + 1) * sizeof(wchar)));
  if (text == nullptr) return kErrMemory;
  uint32_t size = 0;
  biff_string_read_counted(p + count_width, avail - count_width, n, text, &size);
  *out = text;
  // The size includes the character count field and is capped at the bytes available, so a string
  // cut short by the record's end does not claim bytes of the next record.
  if (used != nullptr) *used = count_width + size < avail ? count_width + size : avail;
  return kOk;
}

// ---- set-up and the default sheet record

code_t biff_book_setup(biff_book* b, const engine_env* env) {
  b->model = 0;
  b->host = *env;
  // biff_book_free returns the book's own memory through this copy.
  b->saved_allocator = env->allocator;
  host_allocator* a = &b->host.allocator;
  chunk_array_setup(&b->fonts, a, sizeof(biff_font), 50, 0);
  chunk_array_setup(&b->numfmts, a, sizeof(biff_numfmt), 50, 0);
  chunk_array_setup(&b->xfs, a, sizeof(biff_xf), 100, 0);
  chunk_array_setup(&b->styles, a, sizeof(biff_style), 50, 0);
  // The array holds pointers, so a biff_sheet stays at its address when sheets are added or
  // removed. External sheets and names rely on this: they store that address as their sheet
  // reference.
  chunk_array_setup(&b->sheets, a, sizeof(biff_sheet*), 10, 0);
  chunk_array_setup(&b->externs, a, sizeof(biff_extern_sheet), 10, 0);
  chunk_array_setup(&b->names, a, sizeof(biff_name), 10, 0);
  chunk_array_setup(&b->calc_list, a, sizeof(calc_list_entry), 10, 0);
  b->bof = biff_bof{0x0600, 5, 10101, 1997, 0x80C1, 0x0206};
  // 0xFFFF means that no SUPBOOK for this workbook is known yet; biff_extern_sheet_add tests for
  // it.
  b->supbook_self = 0xFFFF;
  b->col_width_scale = 256;
  formula_builder_init(&b->work, 1000);
  // There are two buffers because their uses are separate: biff_load_globals parses bodies in
  // record, while book_shared_string hands record2 to the continued-string reader as working
  // space.
  b->record = static_cast<uint8_t*>(Alloc(b, kBiffRecordMax));
  b->record2 = static_cast<uint8_t*>(Alloc(b, kBiffRecordMax));
  if (b->record == nullptr || b->record2 == nullptr) return kErrMemory;
  calc_chain* chain = static_cast<calc_chain*>(Alloc(b, sizeof(calc_chain)));
  if (chain == nullptr) return kErrMemory;
  // Stored before calc_chain_init runs, so the block can be reached from the book if the
  // initialisation fails.
  b->calc_chain = chain;
  code_t rc = calc_chain_init(b, chain);
  if (rc != kOk) return rc;
  // Cells live in the store; its hook is installed for as long as the workbook is open.
  rc = swap_create(&b->host.swap, &b->swap);
  // The cell store is built on the swap file, so biff_book_free has to take them down in the
  // opposite order.
  if (rc == kOk) rc = cell_store_create(b->swap, &b->host.allocator, &b->store);
  if (rc != kOk) return rc;
  // The hook record lies inside the book and is installed by address, so the book must not move
  // while it is open. This is the last step, after everything that can fail.
  b->hook = alloc_hook{b->store, cell_store_alloc, cell_store_realloc};
  HostSetAllocHook(&b->hook);
  return kOk;
}

// Clearing the record first is what lets sheet_free run on a sheet whose set-up stopped halfway:
// pointers not reached yet are null. The caller frees the record itself.
code_t biff_sheet_init(biff_book* b, biff_sheet* s) {
  std::memset(s, 0, sizeof(*s));
  s->book = b;
  // Taken from a running counter and not given back when a sheet is dropped, so ids can have gaps
  // but a later sheet does not repeat an earlier one's.
  s->chain_id = ++b->next_chain_id;
  s->bof = biff_bof{0x0600, 0x0010, 10101, 1997, 0x80C1, 0x0206};
  s->first_row = -1;
  s->first_col = -1;
  s->default_col_width = 2048;
  s->default_col_chars = 0xFFFF;
  s->default_row_height = 255;
  s->window[0] = 0xB6;
  s->window[1] = 0x00;
  s->window[6] = 64;  // grid colour index
  // Pane 3 is the top-left pane, the one that exists when the window is not split. The selection
  // filled in below therefore has to be pane_sel[3].
  s->active_pane = 3;
  s->pane[4] = 3;
  for (uint32_t i = 0; i < 256; ++i) s->row_cache[i] = kRowCacheUnknown;
  biff_pane_selection* sel = &s->pane_sel[3];
  sel->pane = 3;
  // A new sheet has one selected range, the single cell at row 0, column 0. The count is set only
  // after the allocation has worked.
  sel->ranges = static_cast<biff_range6*>(Alloc(b, sizeof(biff_range6)));
  if (sel->ranges == nullptr) return kErrMemory;
  *sel->ranges = biff_range6{0, 0, 0, 0};
  sel->range_count = 1;
  host_allocator* a = &b->host.allocator;
  chunk_array_setup(&s->shared_formulas, a, sizeof(biff_shared_formula), 1000, 1);
  chunk_array_setup(&s->charts, a, sizeof(uint32_t), 10, 0);
  chunk_array_setup(&s->charts_saved, a, sizeof(uint32_t), 10, 0);
  // Without a cell store the list stays zeroed, and sheet_free recognises that by the null store
  // pointer.
  return b->store != nullptr ? cell_list_init(&b->host, b->store, &s->cells) : kOk;
}

code_t book_find_biff_stream(cfb_list* listing, cfb_stream** out) {
  *out = nullptr;
  // There is no entry count to loop to: the listing's own "not found" ends the walk and is turned
  // into kSheetErrNoWorkbookStream. Other errors are passed on as they are.
  for (uint32_t i = 0;; ++i) {
    cfb_entry e{};
    code_t rc = cfb_get_entry(listing, i, &e);
    if (rc != kOk) return rc == kOleErrNotFound ? kSheetErrNoWorkbookStream : rc;
    std::u16string_view n(e.name);
    // The comparison is exact, so just these three spellings are accepted, and the first one in
    // listing order is opened.
    if (n == u"Workbook" || n == u"WORKBOOK" || n == u"workbook") {
      rc = cfb_stream_open(listing, &e, out);
      return rc == kOleErrNotFound ? kSheetErrNoWorkbookStream : rc;
    }
  }
}

// Both ends are included, and the values need not be sorted. The bounds are signed so that an
// empty range such as 0 to -1 simply gives false.
bool u16_range_contains(const uint16_t* values, uint16_t value, int32_t first, int32_t last) {
  for (int32_t i = first; i <= last; ++i)
    if (values[i] == value) return true;
  return false;
}

code_t biff_default_palette(biff_book* b) {
  uint32_t count = 0;
  const uint8_t* builtin = wbrec_palette(nullptr, &count);
  uint8_t* p = static_cast<uint8_t*>(Alloc(b, count * 4));
  // The new table is allocated before the old one is freed, so running out of memory leaves the
  // current palette in place.
  if (p == nullptr) return kErrMemory;
  std::memcpy(p, builtin, count * 4);
  Free(b, b->palette);
  b->palette = p;
  b->palette_count = count;
  return kOk;
}

// ---- the globals

namespace {

// Creates each missing sheet up to n, so SUPBOOK and BOUNDSHEET records can ask in either order
// and reach the same record. A SUPBOOK announcing 3 sheets calls this with n = 2 and makes sheets
// 0, 1 and 2; the first BOUNDSHEET then gets sheet 0 and fills it in.
code_t SheetAt(biff_book* b, uint32_t n, biff_sheet** out) {
  while (b->sheets.count <= n) {
    biff_sheet* s = static_cast<biff_sheet*>(Alloc(b, sizeof(biff_sheet)));
    if (s == nullptr) return kErrMemory;
    code_t rc = biff_sheet_init(b, s);
    if (rc == kOk) rc = chunk_array_push(&b->sheets, &s);
    // At this point the new sheet is not in the array, so nobody else would free it. Sheets added
    // in earlier rounds stay.
    if (rc != kOk) {
      sheet_free(b, s);
      Free(b, s);
      return rc;
    }
  }
  *out = *At<biff_sheet*>(&b->sheets, n);
  return kOk;
}

// A SUPBOOK that announced more sheets than BOUNDSHEET records gave leaves sheet records
// without a name or substream: they go, and external sheets that named them become deleted.
void DropPlaceholders(biff_book* b, uint32_t boundsheets) {
  // Works from the end so that the remaining sheets keep their indexes. With 5 sheets announced
  // and 3 BOUNDSHEET records, sheets 4 and 3 go.
  while (b->sheets.count > boundsheets) {
    uint32_t last = b->sheets.count - 1;
    biff_sheet* s = *At<biff_sheet*>(&b->sheets, last);
    uintptr_t word = reinterpret_cast<uintptr_t>(s);
    for (uint32_t i = 0; i < b->externs.count; ++i) {
      biff_extern_sheet* e = At<biff_extern_sheet>(&b->externs, i);
      // Only entries of this workbook hold sheet addresses. For other books first and last are
      // plain numbers from the record and must not be compared with an address.
      if (e->supbook != b->supbook_self) continue;
      // Losing one end of a sheet range makes the whole range deleted.
      if (e->first == word || e->last == word) e->first = e->last = kSheetDeleted;
    }
    for (uint32_t i = 0; i < b->names.count; ++i) {
      biff_name* n = At<biff_name>(&b->names, i);
      if (n->live && n->rec.sheet == word) n->rec.sheet = kSheetDeleted;
    }
    // The sheet is freed only after the loops above have removed its address from the external
    // sheets and names; otherwise they would keep a dangling reference.
    chunk_array_remove(&b->sheets, last);
    sheet_free(b, s);
    Free(b, s);
  }
}

// A NAME record that is too short, or whose formula cannot be converted, still gets an entry, with
// live left at 0. Formulas refer to names by position, so dropping one would shift all that
// follow. The entry's record_offset still tells where the record lies.
code_t ReadName(biff_book* b, uint32_t offset, const uint8_t* body, uint16_t length) {
  biff_name entry{};
  entry.record_offset = offset;
  // 14 bytes is the fixed part; the name's characters and then the formula follow it.
  if (length >= 14) {
    entry.options = U16(body);
    uint32_t chars = body[3];
    uint32_t formula_length = U16(body + 4);
    uint32_t tab = U16(body + 8);
    uint32_t pos = 14;
    if (chars != 0 && formula_length != 0 && pos + 1 <= length) {
      // The low bit of the option byte selects two bytes per character. A wide name of 5
      // characters takes 10 bytes, a narrow one 5 with each byte widened to a wchar.
      uint8_t wide = body[pos++] & 1;
      uint32_t bytes = chars * (wide ? 2 : 1);
      // Name and formula must both fit in the record before either is read.
      if (pos + bytes + formula_length <= length) {
        wchar* text = static_cast<wchar*>(Alloc(b, (chars + 1) * sizeof(wchar)));
        if (text == nullptr) return kErrMemory;
        for (uint32_t i = 0; i < chars; ++i) text[i] = wide ? wchar(U16(body + pos + 2 * i)) : wchar(body[pos + i]);
        text[chars] = 0;
        pos += bytes;
        grow_array desc{};
        biff_extern_entry* entries = nullptr;
        biff_externs ex{};
        // The formula reader needs the external sheets to resolve sheet references. The table is
        // rebuilt for each name from the EXTERNSHEET entries read so far, so those have to come
        // before the names that use them.
        code_t rc = biff_book_externs(b, &desc, &entries, &ex);
        if (rc != kOk) {
          Free(b, text);
          return rc;
        }
        uint8_t unevaluable = 0;
        formula f{};
        // formula_length covers the formula proper, while length - pos is all that remains of the
        // record, including any data stored after the formula.
        rc = formula_from_biff(b, &ex, nullptr, body + pos, formula_length, length - pos, 0, 0, &b->work, &f,
                               &unevaluable);
        grow_array_free(&desc, reinterpret_cast<void**>(&entries));
        // Only a lack of memory stops the load here. Another conversion error falls through and
        // leaves a name that is not live.
        if (rc == kErrMemory) {
          Free(b, text);
          return rc;
        }
        if (rc == kOk) {
          entry.live = 1;
          // A sheet-level name holds its sheet as the formulas' references do: the sheet
          // record, or the deleted marker for a tab past the sheets.
          if (tab == 0)
            entry.rec.sheet = 0;
          else if (tab <= b->sheets.count)
            entry.rec.sheet = reinterpret_cast<uintptr_t>(*At<biff_sheet*>(&b->sheets, tab - 1));
          else
            entry.rec.sheet = kSheetDeleted;
          entry.rec.text = text;
          entry.rec.f = f;
        } else {
          Free(b, text);
        }
      }
    }
  }
  return chunk_array_push(&b->names, &entry);
}

}  // namespace

// Walks the records from the stream's start to the globals' EOF. The first switch picks the
// records whose bodies are needed and reads them into b->record; the second parses them. File
// order matters, since later records use earlier ones: FILEPASS turns on decryption, SUPBOOK gives
// the index that EXTERNSHEET compares with, and names use the external sheets. On an error, what
// was read so far stays in the book.
code_t biff_load_globals(biff_book* b) {
  uint16_t id = 0, length = 0;
  code_t rc = biff_read_header(b, 0, &id, &length);
  if (rc != kOk) return rc;
  // The exact length is required because the loop below starts at offset 20, which is the 4-byte
  // header plus these 16 bytes.
  if (id != 0x0809 || length != 16) return kErrUnknown;
  uint8_t* r = b->record;
  if ((rc = biff_read_body(b, 4, 16, r, 1)) != kOk) return rc;
  b->bof.version = U16(r);
  b->bof.type = U16(r + 2);
  if (b->bof.version != 0x0600 || b->bof.type != 5) return kErrUnknown;
  uint32_t boundsheets = 0;
  uint32_t size = b->stream->size(b->stream->context);
  // A continue in the first switch still runs this step, so skipped records need only their header
  // read.
  for (uint32_t offset = 20; offset + 4 <= size; offset += 4 + uint32_t(length)) {
    if ((rc = biff_read_header(b, offset, &id, &length)) != kOk) return rc;
    uint32_t body = offset + 4;
    switch (id) {
      case 0x000A:
        // Done only at EOF, because until then more BOUNDSHEET records may still claim the sheets
        // that a SUPBOOK announced.
        DropPlaceholders(b, boundsheets);
        return kOk;
      case 0x0017:
      case 0x0018:
      case 0x0022:
      case 0x002F:
      case 0x0031:
      case 0x0085:
      case 0x0092:
      case 0x00E0:
      case 0x00FC:
      case 0x01AE:
      case 0x0293:
      case 0x041E:
        // FILEPASS is left plain by the format.
        if ((rc = biff_read_body(b, body, length, r, id == 0x002F)) != kOk) return rc;
        break;
      case 0x003D:
        // Only the position is kept. The active sheet's index is read from and written to the
        // stream through it.
        b->window1_offset = offset;
        continue;
      case 0x0086:
        b->write_protected = 1;
        continue;
      default:
        continue;
    }
    switch (id) {
      case 0x0017: {  // EXTERNSHEET
        if (length < 2) return kErrUnknown;
        uint32_t n = U16(r);
        // Each entry takes 6 bytes after the 2-byte count, so 3 entries need 20 bytes. Checked
        // once here, so the loop can read without further tests.
        if (2 + uint64_t(n) * 6 > length) return kErrUnknown;
        for (uint32_t i = 0; i < n; ++i) {
          const uint8_t* e = r + 2 + 6 * i;
          // For other workbooks the sheet numbers stay as the record gives them. For this one they
          // are replaced below by record addresses or by a marker.
          biff_extern_sheet x{U16(e), U16(e + 2), U16(e + 4)};
          if (x.supbook == b->supbook_self) {
            uint16_t first = U16(e + 2), last = U16(e + 4);
            if (first == 0xFFFF) x.first = x.last = kSheetDeleted;
            else if (first == 0xFFFE) x.first = x.last = kSheetBookItself;
            else if (first < b->sheets.count && last < b->sheets.count) {
              // An address still names the right sheet when its index changes. The SUPBOOK record
              // has already made a record for each sheet it announced, so there is something to
              // point at.
              x.first = reinterpret_cast<uintptr_t>(*At<biff_sheet*>(&b->sheets, first));
              x.last = reinterpret_cast<uintptr_t>(*At<biff_sheet*>(&b->sheets, last));
            } else {
              x.first = x.last = kSheetDeleted;
            }
          }
          if ((rc = chunk_array_push(&b->externs, &x)) != kOk) return rc;
        }
        break;
      }
      case 0x0018:
        if ((rc = ReadName(b, offset, r, length)) != kOk) return rc;
        break;
      case 0x0022:
        if (length >= 2) b->date1904 = U16(r) != 0 ? 1 : 0;
        break;
      case 0x002F:
        // Has to happen before the next record's body is read, as the bodies that follow are
        // decoded with what this sets up.
        if ((rc = biff_filepass_start(b->stream, offset, b->password)) != kOk) return rc;
        b->encrypted = 1;
        break;
      case 0x0031: {  // FONT
        // 14 fixed bytes and at least the name's length byte.
        if (length < 15) return kErrUnknown;
        biff_font f{};
        f.height = U16(r);
        f.style = U16(r + 2);
        f.color = U16(r + 4);
        f.weight = U16(r + 6);
        f.script = U16(r + 8);
        f.underline = r[10];
        f.family = r[11];
        f.charset = r[12];
        f.reserved = r[13];
        uint32_t used = 0;
        wchar* name = nullptr;
        if ((rc = biff_decode_string(r + 14, length - 14, 1, &name, &used)) != kOk) return rc;
        f.name_size = used;
        // 4 bytes of header and 14 of fixed fields come before the name. Size and offset are kept
        // so the stored name can later be copied from the stream as it lies.
        f.name_offset = offset + 18;
        f.name = DupHost(b, name, wstr_len(name));
        std::free(name);
        if (f.name == nullptr) return kErrMemory;
        if ((rc = chunk_array_push(&b->fonts, &f)) != kOk) {
          Free(b, f.name);
          return rc;
        }
        break;
      }
      case 0x0085: {  // BOUNDSHEET
        if (length < 8) return kErrUnknown;
        biff_sheet* s = nullptr;
        // The counter, not the array's size, decides which sheet this record describes, since the
        // array may already hold sheets made for a SUPBOOK.
        if ((rc = SheetAt(b, boundsheets++, &s)) != kOk) return rc;
        s->boundsheet_offset = offset;
        // The substream position stays unencrypted even in an encrypted workbook. The body in r
        // went through decryption, so its first four bytes cannot be used and are read again in
        // plain mode.
        if ((rc = biff_read_u32_plain(b, body, &s->bof_offset)) != kOk) return rc;
        s->visibility = r[4];
        s->type = r[5];
        uint32_t used = 0;
        wchar* name = nullptr;
        if ((rc = biff_decode_string(r + 6, length - 6, 1, &name, &used)) != kOk) return rc;
        s->name_size = used;
        // The name follows the 4-byte header, the 4-byte position and the two bytes for visibility
        // and type.
        s->name_offset = offset + 10;
        Free(b, s->name);
        s->name = DupHost(b, name, wstr_len(name));
        std::free(name);
        if (s->name == nullptr) return kErrMemory;
        break;
      }
      case 0x0092: {  // PALETTE
        if (length < 2) return kErrUnknown;
        uint32_t n = U16(r);
        if (2 + uint64_t(n) * 4 > length) return kErrUnknown;
        // A short palette leaves the default colours in the slots it does not give.
        uint32_t builtin_count = 0;
        const uint8_t* builtin = wbrec_palette(nullptr, &builtin_count);
        // The larger of the two counts, so a record with more colours than the default table is
        // kept whole too.
        uint32_t count = n > builtin_count ? n : builtin_count;
        uint8_t* p = static_cast<uint8_t*>(Alloc(b, count * 4 + 1));
        if (p == nullptr) return kErrMemory;
        std::memcpy(p, builtin, builtin_count * 4);
        // A stored colour is 0xFF followed by the record's first three bytes; the record's fourth
        // byte is dropped. 12 34 56 00 becomes FF 12 34 56.
        for (uint32_t i = 0; i < n; ++i) {
          p[4 * i] = 0xFF;
          std::memcpy(p + 4 * i + 1, r + 2 + 4 * i, 3);
        }
        Free(b, b->palette);
        b->palette = p;
        b->palette_count = count;
        break;
      }
      case 0x00E0: {  // XF
        if (length < 20) return kErrUnknown;
        biff_xf x{};
        x.font = U16(r);
        x.numfmt = U16(r + 2);
        x.type = U16(r + 4);
        x.align = r[6];
        x.rotation = r[7];
        x.indent = r[8];
        x.attr = r[9];
        x.border1 = U32(r + 10);
        x.border2 = U32(r + 14);
        x.fill = U16(r + 18);
        if ((rc = chunk_array_push(&b->xfs, &x)) != kOk) return rc;
        break;
      }
      case 0x00FC:  // SST
        if (length < 8) return kErrUnknown;
        // Only the table's place and its count of distinct strings are noted. The strings are read
        // when book_shared_string asks for them.
        b->sst_offset = offset;
        b->sst_count = U32(r + 4);
        break;
      case 0x01AE:  // SUPBOOK
        // These four bytes, a sheet count and the marker 0x0401, stand for the workbook itself.
        // Other SUPBOOK records are only counted.
        if (length == 4 && U16(r + 2) == 0x0401) {
          // EXTERNSHEET entries name a SUPBOOK by its position among the SUPBOOK records, so the
          // index is taken before the count goes up.
          b->supbook_self = b->supbook_count;
          biff_sheet* s = nullptr;
          uint32_t n = U16(r);
          // Asking for the last announced sheet creates all those before it as well.
          if (n != 0 && (rc = SheetAt(b, n - 1, &s)) != kOk) return rc;
        }
        b->supbook_count++;
        break;
      case 0x0293: {  // STYLE
        if (length < 4) return kErrUnknown;
        biff_style st{};
        uint16_t field = U16(r);
        // The low 12 bits are the XF index and the top bit marks a built-in style: 0x8010 is a
        // built-in style using XF 16.
        st.xf = field & 0x0FFF;
        if (field & 0x8000) {
          st.builtin = 1;
          st.id = r[2];
          st.level = r[3];
        } else {
          wchar* name = nullptr;
          // Unlike in the other records, a name that cannot be decoded does not fail the load; the
          // style is kept without one.
          if (biff_decode_string(r + 2, length - 2, 2, &name, nullptr) == kOk && name != nullptr) {
            st.name = DupHost(b, name, wstr_len(name));
            std::free(name);
            if (st.name == nullptr) return kErrMemory;
          }
        }
        if ((rc = chunk_array_push(&b->styles, &st)) != kOk) {
          Free(b, st.name);
          return rc;
        }
        break;
      }
      case 0x041E: {  // FORMAT
        if (length < 5) return kErrUnknown;
        biff_numfmt nf{U16(r), nullptr};
        wchar* text = nullptr;
        if ((rc = biff_decode_string(r + 2, length - 2, 2, &text, nullptr)) != kOk) return rc;
        nf.text = DupHost(b, text, wstr_len(text));
        std::free(text);
        if (nf.text == nullptr) return kErrMemory;
        if ((rc = chunk_array_push(&b->numfmts, &nf)) != kOk) {
          Free(b, nf.text);
          return rc;
        }
        break;
      }
    }
  }
  return kErrUnknown;  // the stream ended before the globals' EOF
}

// ---- commit after a save, freeing

void book_commit_saved_offsets(biff_book* b) {
  // During a save the new positions are gathered in the _saved fields while the old ones still
  // serve for reading. Once the new stream is in use, this copies them over, so it must not run
  // for a save that failed.
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *At<biff_sheet*>(&b->sheets, i);
    s->boundsheet_offset = s->boundsheet_offset_saved;
    s->name_offset = s->name_offset_saved;
    s->bof_offset = s->bof_offset_saved;
    s->notes_offset = s->notes_offset_saved;
    s->index_offset = s->index_offset_saved;
    s->merged_offset = s->merged_offset_saved;
    // The chart list is emptied and refilled, as the number of charts may differ from before.
    chunk_array_free(&s->charts);
    chunk_array_setup(&s->charts, &b->host.allocator, sizeof(uint32_t), 10, 0);
    for (uint32_t k = 0; k < s->charts_saved.count; ++k)
      if (chunk_array_push(&s->charts, chunk_array_at(&s->charts_saved, k)) != kOk) break;
  }
  for (uint32_t i = 0; i < b->fonts.count; ++i) {
    biff_font* f = At<biff_font>(&b->fonts, i);
    f->name_offset = f->name_offset_saved;
  }
  for (uint32_t i = 0; i < b->names.count; ++i) {
    biff_name* n = At<biff_name>(&b->names, i);
    n->record_offset = n->record_offset_saved;
  }
  b->supbook_self = b->supbook_self_saved;
  b->supbook_count = b->supbook_count_saved;
  b->extern_changed = 0;
  b->window1_offset = b->window1_offset_saved;
  b->sst_count = b->sst_count_saved;
  b->sst_offset = b->sst_offset_saved;
  b->sst_index_used = 0;  // the positions of the old stream no longer hold
  // Zero makes book_shared_string work out the spacing again from the new string count. The index
  // memory itself is kept for reuse.
  b->sst_bucket = 0;
}

// Releases what the sheet owns but not the record, which the callers free afterwards. Addresses
// held by external sheets and names are not touched here; DropPlaceholders clears those first.
void sheet_free(biff_book* b, biff_sheet* s) {
  for (biff_pane_selection& sel : s->pane_sel) {
    Free(b, sel.ranges);
    sel.ranges = nullptr;
  }
  Free(b, s->name);
  s->name = nullptr;
  // A null store means cell_list_init was not reached, so there is no list to free.
  if (s->cells.store != nullptr) cell_list_free(&s->cells);
  for (uint32_t i = 0; i < s->shared_formulas.count; ++i)
    formula_free(&At<biff_shared_formula>(&s->shared_formulas, i)->group.master, 1);
  chunk_array_free(&s->shared_formulas);
  chunk_array_free(&s->charts);
  chunk_array_free(&s->charts_saved);
  // This array goes back through std::free, unlike the fields above that use the host's allocator.
  std::free(s->sst_cells);
  s->sst_cells = nullptr;
  s->sst_cell_count = s->sst_cell_room = 0;
  biff_sheet_free_kept_formulas(s);
}

void biff_book_free(biff_book* b) {
  if (b == nullptr) return;
  if (b->password != nullptr) {
    // The password is overwritten before its memory goes back to the host, so it does not linger
    // there.
    std::memset(b->password, 0, wstr_len(b->password) * sizeof(wchar));
    Free(b, b->password);
  }
  Free(b, b->record);
  Free(b, b->record2);
  formula_builder_free(&b->work);
  if (b->calc_chain != nullptr) {
    calc_chain_free(static_cast<calc_chain*>(b->calc_chain));
    Free(b, b->calc_chain);
    b->calc_chain = nullptr;
  }
  for (uint32_t i = 0; i < b->fonts.count; ++i) Free(b, At<biff_font>(&b->fonts, i)->name);
  chunk_array_free(&b->fonts);
  for (uint32_t i = 0; i < b->numfmts.count; ++i) Free(b, At<biff_numfmt>(&b->numfmts, i)->text);
  chunk_array_free(&b->numfmts);
  chunk_array_free(&b->xfs);
  for (uint32_t i = 0; i < b->styles.count; ++i) Free(b, At<biff_style>(&b->styles, i)->name);
  chunk_array_free(&b->styles);
  // Sheets go before the cell store further down, because their cell lists live in it.
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *At<biff_sheet*>(&b->sheets, i);
    sheet_free(b, s);
    Free(b, s);
  }
  chunk_array_free(&b->sheets);
  chunk_array_free(&b->externs);
  for (uint32_t i = 0; i < b->names.count; ++i) {
    biff_name* n = At<biff_name>(&b->names, i);
    // Entries that are not live own neither text nor formula.
    if (n->live) {
      Free(b, n->rec.text);
      formula_free(&n->rec.f, 1);
    }
  }
  chunk_array_free(&b->names);
  chunk_array_free(&b->calc_list);
  Free(b, b->palette);
  Free(b, b->sst_index);
  // Closed from the outermost layer inwards: the record stream, the workbook stream under it, the
  // directory listing, then the compound file.
  biff_stream_close(&b->stream);
  if (b->workbook_stream != nullptr) cfb_stream_close(b->workbook_stream);
  if (b->listing != nullptr) cfb_list_free(b->listing);
  if (b->compound != nullptr) cfb_close(b->compound);
  if (b->store != nullptr) {
    // The hook leads allocations into the store, so it is removed before the store goes; the swap
    // file under the store is closed last.
    HostSetAllocHook(nullptr);
    cell_store_free(&b->store);
  }
  if (b->swap != nullptr) swap_close(&b->swap);
  // Copied to a local because the block freed next is the book that holds it.
  host_allocator a = b->saved_allocator;
  a.free(a.context, b);
}

// ---- stream shifts

code_t book_stream_shift(biff_book* b, uint32_t offset, int32_t delta) {
  // Expects the bytes in the stream to have moved already: below, records are read and written at
  // their new places. A negative delta stands for bytes taken out.
  if (delta == 0) return kOk;
  auto move = [&](uint32_t* v) {
    // A position equal to offset moves too. With offset 1000 and delta -20, 1200 becomes 1180 and
    // 900 stays. The sum is done in 64 bits so that a negative delta works on an unsigned
    // position.
    if (*v >= offset) *v = uint32_t(int64_t(*v) + delta);
  };
  if (b->sst_index != nullptr)
    for (uint32_t i = 0; i < b->sst_index_used; ++i) move(&b->sst_index[i].offset);
  move(&b->sst_offset);
  // Zero means that no WINDOW1 record was seen, and must stay zero even when offset is 0.
  if (b->window1_offset != 0) move(&b->window1_offset);
  // Stored font names and the NAME records kept whole are copied from where they lie now.
  for (uint32_t i = 0; i < b->fonts.count; ++i) {
    biff_font* f = At<biff_font>(&b->fonts, i);
    // Size 0 means the stream holds no usable copy of the name, so there is no position to keep
    // up.
    if (f->name_size != 0) move(&f->name_offset);
  }
  for (uint32_t i = 0; i < b->names.count; ++i) move(&At<biff_name>(&b->names, i)->record_offset);
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = *At<biff_sheet*>(&b->sheets, i);
    move(&s->boundsheet_offset);
    if (s->name_size != 0) move(&s->name_offset);
    // The BOUNDSHEET record in the stream repeats this position and has to be updated with it. Its
    // own offset was moved just above, so the write, 4 bytes past the header, lands in the right
    // place.
    if (s->bof_offset >= offset) {
      move(&s->bof_offset);
      code_t rc = biff_write_u32_plain(b, s->boundsheet_offset + 4, s->bof_offset);
      if (rc != kOk) return rc;
    }
    // The positions that follow are kept for worksheets only; other sheet types are done here.
    if (s->bof.type != 0x10) continue;
    if (s->notes_offset != 0) move(&s->notes_offset);
    for (uint32_t k = 0; k < s->charts.count; ++k) move(At<uint32_t>(&s->charts, k));
    move(&s->merged_offset);
    if (s->index_offset > offset) {
      s->index_offset = uint32_t(int64_t(s->index_offset) + delta);
      uint16_t id = 0, length = 0;
      code_t rc = biff_read_header(b, s->index_offset, &id, &length);
      if (rc != kOk) return rc;
      if (id != 0x020B || length < 16) return kErrUnknown;
      // The position list starts 20 bytes into the record: 4 of header and 16 of fixed fields. A
      // length of 28 gives (28 + 4 - 20) / 4 = 3 positions.
      uint32_t n = (uint32_t(length) + 4 - 20) / 4;
      // The positions in an INDEX record point to rows stored after it, so when the record has
      // moved they have all moved by the same delta and need no comparison with offset.
      for (uint32_t k = 0; k < n; ++k) {
        uint32_t at = s->index_offset + 20 + 4 * k, v = 0;
        if ((rc = strm_read_u32_at(b->stream, at, &v)) != kOk) return rc;
        if ((rc = strm_write_u32_at(b->stream, at, uint32_t(int64_t(v) + delta))) != kOk) return rc;
      }
    }
  }
  return kOk;
}

// ---- shared strings

code_t book_shared_string(biff_book* b, uint32_t index, biff_string* out, uint32_t mode) {
  out->text = nullptr;
  out->length = 0;
  out->rich = 0;
  if (index >= b->sst_count) return kErrUnknown;
  // Strings vary in length and can run over several records, so one can be found only by reading
  // past those before it. To shorten that walk, the place of every sst_bucket-th string is
  // remembered. The spacing is the count divided by kSstBucketStrings, rounded up, so it grows
  // with the table.
  if (b->sst_bucket == 0) {
    b->sst_bucket = (b->sst_count + kSstBucketStrings - 1) / kSstBucketStrings;
    if (b->sst_bucket == 0) b->sst_bucket = 1;
    b->sst_index_used = 0;
  }
  if (b->sst_index == nullptr) {
    b->sst_index = static_cast<biff_sst_entry*>(Alloc(b, kSstIndexSize * sizeof(biff_sst_entry)));
    if (b->sst_index == nullptr) return kErrMemory;
  }
  uint32_t bucket = b->sst_bucket;
  struct {
    uint32_t offset;
    uint16_t left;
  } c{0, 0};
  uint32_t j = 0;
  if (index >= bucket && b->sst_index_used != 0) {
    // Entry k holds the place of string (k + 1) * bucket. With a bucket of 8, string 21 gives k =
    // 1, so reading starts at string 16 and skips five. If only entry 0 is known so far, k is cut
    // to 0 and reading starts at string 8.
    uint32_t k = index / bucket - 1;
    if (k > b->sst_index_used - 1) k = b->sst_index_used - 1;
    c.offset = b->sst_index[k].offset;
    c.left = b->sst_index[k].left;
    j = (k + 1) * bucket;
  } else {
    uint16_t id = 0, length = 0;
    code_t rc = biff_read_header(b, b->sst_offset, &id, &length);
    if (rc != kOk) return rc;
    if (id != 0xFC || length < 8) return kErrUnknown;
    // No entry helps, so start at string 0, past the 4-byte header and the two 4-byte counts. left
    // is what the current record still holds, which tells the string reader when to go on to the
    // next one.
    c.offset = b->sst_offset + 12;
    c.left = uint16_t(length - 8);
  }
  for (;; ++j) {
    if (j >= 1 && j % bucket == 0) {
      uint32_t k = j / bucket - 1;
      // The place is noted before string j is read. Entries are added only in order, so the index
      // has no gaps and sst_index_used is both its size and the next entry to fill.
      if (k < kSstIndexSize && k == b->sst_index_used) {
        b->sst_index[k] = biff_sst_entry{c.offset, c.left};
        b->sst_index_used++;
      }
    }
    if (j == index) break;
    // Without a place for the result this only moves offset and left past one string, including
    // any continuation records it runs through.
    code_t rc = biff_read_continued_string(&b->host, b->stream, &c.offset, &c.left, nullptr, b->record2, nullptr, 0);
    if (rc != kOk) return rc;
  }
  biff_string_desc d{};
  code_t rc = biff_read_continued_string(&b->host, b->stream, &c.offset, &c.left, nullptr, b->record2, &d,
                                         mode | kStrText);
  if (rc != kOk) return rc;
  out->text = d.text;
  out->length = d.text != nullptr ? wstr_len(d.text) : 0;
  out->rich = d.run_count != 0 || d.phonetic_size != 0;
  // The text now belongs to the caller through out. Clearing it here makes the call below free
  // only the rest of the description, such as formatting runs.
  d.text = nullptr;
  biff_string_desc_free(&b->host.allocator, &d);
  return kOk;
}

// ---- external sheets

code_t book_extern_sheet_get(biff_book* b, uint32_t i, uintptr_t* first, uintptr_t* last) {
  if (i >= b->externs.count) return kErrUnknown;
  biff_extern_sheet* e = At<biff_extern_sheet>(&b->externs, i);
  // Entries of other workbooks hold sheet numbers, which a caller expecting sheet addresses must
  // not receive.
  if (e->supbook != b->supbook_self) return kSheetErrOtherBook;
  *first = e->first;
  *last = e->last;
  return kOk;
}

// Finds an entry of this workbook with exactly this pair. A range that merely contains the sheets
// does not count.
code_t book_extern_sheet_index(biff_book* b, uintptr_t first, uintptr_t last, uint32_t* out) {
  for (uint32_t i = 0; i < b->externs.count; ++i) {
    biff_extern_sheet* e = At<biff_extern_sheet>(&b->externs, i);
    if (e->supbook == b->supbook_self && e->first == first && e->last == last) {
      *out = i;
      return kOk;
    }
  }
  return kErrUnknown;
}

// Makes sure the pair has an entry; one that exists is not added twice. Callers then get its
// number from book_extern_sheet_index.
code_t biff_extern_sheet_add(biff_book* b, uintptr_t first, uintptr_t last) {
  uint32_t at = 0;
  if (b->supbook_self != 0xFFFF && book_extern_sheet_index(b, first, last, &at) == kOk) return kOk;
  // Without a SUPBOOK for this workbook, the next free position is used: after records 0 to 2 it
  // is 3.
  uint16_t own = b->supbook_self != 0xFFFF ? b->supbook_self : b->supbook_count;
  biff_extern_sheet e{own, first, last};
  code_t rc = chunk_array_push(&b->externs, &e);
  if (rc != kOk) return rc;
  b->extern_changed |= 1;
  b->supbook_self = own;
  return kOk;
}

// Gives the formula reader a flat copy of the external sheets, each marked 1 for this workbook or
// 0 for another. out only points into that copy, so the caller must keep desc and entries until
// the reader is done and then free them with grow_array_free.
code_t biff_book_externs(biff_book* b, grow_array* desc, biff_extern_entry** entries, biff_externs* out) {
  *desc = grow_array{sizeof(biff_extern_entry), 0, 0};
  *entries = nullptr;
  for (uint32_t i = 0; i < b->externs.count; ++i) {
    biff_extern_sheet* e = At<biff_extern_sheet>(&b->externs, i);
    biff_extern_entry x{e->supbook == b->supbook_self ? 1u : 0u, e->first, e->last};
    code_t rc = grow_array_push(desc, reinterpret_cast<void**>(entries), &x);
    if (rc != kOk) {
      grow_array_free(desc, reinterpret_cast<void**>(entries));
      return rc;
    }
  }
  out->entries = *entries;
  out->count = desc->count;
  return kOk;
}

// ---- sheets

int32_t biff_sheet_index(biff_sheet* s) {
  biff_book* b = s->book;
  for (uint32_t i = 0; i < b->sheets.count; ++i)
    if (*At<biff_sheet*>(&b->sheets, i) == s) return int32_t(i);
  // The sheet is not, or no longer, in its book's list.
  return -1;
}

code_t biff_sheet_rename(biff_sheet* s, const wchar* name) {
  biff_book* b = s->book;
  if (b->calc_list.count != 0) return kSheetErrCalcList;
  if (name == nullptr || name[0] == 0) return kSheetErrEmptyName;
  // Compared with case, so renaming "data" to "Data" goes on. The check for used names below
  // ignores case but skips the sheet itself, which lets such a change through.
  if (s->name != nullptr && wstr_cmp(s->name, name) == 0) return kOk;
  uint32_t n = wstr_len(name);
  code_t rc = sheet_name_check(name, int32_t(n));
  if (rc != kOk) return rc;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* o = *At<biff_sheet*>(&b->sheets, i);
    if (o != s && o->name != nullptr && wstr_icmp(o->name, name) == 0) return kSheetErrNameUsed;
  }
  // The copy is made before the old name is freed, so a failure leaves the sheet named as it was.
  wchar* copy = DupHost(b, name, n);
  if (copy == nullptr) return kErrMemory;
  Free(b, s->name);
  s->name = copy;
  // The name in the stream is now out of date. Size 0 says so, and book_stream_shift then stops
  // tracking its position.
  s->name_size = 0;
  return kOk;
}

// The index is read from the stream's WINDOW1 record, 14 bytes from its start, on each call. If
// the record is missing or unreadable, or the index is past the last sheet, the first sheet is
// used; null comes back only for a book without sheets.
biff_sheet* biff_book_active_sheet(biff_book* b) {
  uint16_t tab = 0;
  if (b->window1_offset == 0 || strm_read_u16_at(b->stream, b->window1_offset + 14, &tab) != kOk) tab = 0;
  if (tab >= b->sheets.count) return b->sheets.count != 0 ? *At<biff_sheet*>(&b->sheets, 0) : nullptr;
  return *At<biff_sheet*>(&b->sheets, tab);
}

code_t biff_book_set_active_sheet(biff_book* b, biff_sheet* s) {
  int32_t index = biff_sheet_index(s);
  if (index < 0) return kErrInvalidParameter;
  // Has to be asked before the new index is written, since the answer comes from the same field.
  biff_sheet* old = biff_book_active_sheet(b);
  if (old != nullptr) old->window[1] &= uint8_t(~0x02);  // option 0x200: selected tab
  // Set after the old sheet's bit is cleared, so choosing the sheet that is already active leaves
  // it selected.
  s->window[1] |= 0x02;
  return strm_write_u16_at(b->stream, b->window1_offset + 14, uint32_t(index));
}

// ---- names

name_record* biff_book_name_at(biff_book* b, uint32_t i) {
  // Names are numbered from 1, as formulas do, so 0 is no name. Null also comes back for an entry
  // kept only to hold its position.
  if (i == 0 || i > b->names.count) return nullptr;
  biff_name* n = At<biff_name>(&b->names, i - 1);
  return n->live ? &n->rec : nullptr;
}

}  // namespace sheet

namespace sheet {

// Takes the first live name that matches without regard to case. The sheet a name belongs to is
// not compared, so a sheet-level name can be the one found. The index given back is one-based,
// ready for biff_book_name_at, and is left untouched when nothing matches.
name_record* biff_book_find_name(biff_book* b, const wchar* text, uint32_t* index) {
  if (text == nullptr) return nullptr;
  for (uint32_t i = 0; i < b->names.count; ++i) {
    biff_name* n = At<biff_name>(&b->names, i);
    if (n->live && n->rec.text != nullptr && wstr_icmp(n->rec.text, text) == 0) {
      if (index != nullptr) *index = i + 1;
      return &n->rec;
    }
  }
  return nullptr;
}

}  // namespace sheet
