/*
 * Turns a document port, or nothing, into an open workbook. workbook_file_open looks at the first
 * bytes: a ZIP goes to the XLSX loader, a compound file gets its workbook stream opened, and with
 * no document a new BIFF workbook is written into an empty stream. Both BIFF routes end in
 * load_book, which reads the globals, then the cells of each sheet through a set of sink
 * callbacks, then rebuilds row indexes and the calculation chain and recalculates. The book and
 * its record buffers are shared by these steps, so their order matters. The second half writes the
 * records of a new workbook, which load_book reads back like any other.
 */
#include "sheet/formats/workbook_open.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "common/VFile.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/font_metrics.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_rows.h"
#include "sheet/formats/biff_sheet_reader.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formats/xlsx_package.h"
#include "sheet/formula/calc_chain.h"

namespace sheet {

namespace {

// The bytes 50 4B 03 04 ("PK" and two control bytes) that start a ZIP, as one little-endian
// number.
constexpr uint32_t kZipSignature = 0x04034B50u;

// The array holds pointers, so the slot is dereferenced once. An index past the end gives null,
// which biff_load_sheet_cells turns into kErrInvalidParameter.
biff_sheet* sheet_at(biff_book* b, uint32_t i) {
  return i < b->sheets.count ? *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)) : nullptr;
}

// ---- the document file under the compound file

// A new VFile over the document: opened on its path when the port gives one, else a temporary
// copy of the port's bytes.
code_t open_document_file(const engine_env* env, VFile** out) {
  *out = nullptr;
  stream_port doc = env->document;
  VFile* file = new (std::nothrow) VFile;
  if (file == nullptr) return kErrMemory;
  stream_port* named = doc.query != nullptr ? doc.query(&doc, kPortFilePath) : nullptr;
  code_t rc = kOk;
  // A path port without a context counts as no path, and the bytes are copied instead.
  if (named != nullptr && named->context != nullptr) {
    rc = file->SetPath(static_cast<const WCHAR*>(named->context));
    if (rc == kOk) rc = file->Open(1);
  } else {
    rc = file->OpenTemp();
    // A port without a size callback counts as empty: the loop is skipped and the temporary file
    // stays without data.
    uint32_t size = doc.size != nullptr ? doc.size(doc.context) : 0;
    uint8_t chunk[16384];
    // Copies in pieces of up to 16384 bytes: 40000 bytes go as 16384, 16384 and 7232. A short read
    // is fine, since the position advances by what was got, not by what was asked for.
    for (uint32_t at = 0; rc == kOk && at < size;) {
      uint32_t n = size - at < sizeof(chunk) ? size - at : uint32_t(sizeof(chunk));
      // Preset so that a read which returns nothing and reports no reason still ends as an error.
      // Without that, and the kOk test below, a truncated document could pass as complete or loop
      // forever.
      code_t error = kErrEof;
      uint32_t got = doc.read(doc.context, chunk, n, at, &error);
      if (got == 0) {
        rc = error != kOk ? error : kErrEof;
        break;
      }
      rc = file->Write(got, chunk, nullptr);
      at += got;
    }
    // The writes left the position at the end; the file is handed over rewound.
    if (rc == kOk) rc = file->Seek(0, 0);
  }
  if (rc != kOk) {
    // Until this point the function owns the file, so each failure after the allocation comes
    // through here and *out stays null.
    delete file;
    return rc;
  }
  *out = file;
  return kOk;
}

// Each call makes its own VFile, so the container that workbook_file_open opens as a probe and the
// one the book keeps do not share a file position.
code_t open_container(const engine_env* env, cfb** container, cfb_list** listing) {
  VFile* file = nullptr;
  if (code_t rc = open_document_file(env, &file); rc != kOk) return rc;
  cfb_desc desc{file, env->allocator, 0, 1};
  return cfb_open(&desc, container, listing);
}

// Entries named exactly "EncryptionInfo" or "EncryptedPackage" (an encrypted package).
uint32_t package_entries(cfb_list* listing) {
  uint32_t count = 0;
  cfb_entry e;
  // The walk ends at the first index that cfb_get_entry refuses. A listing with one entry of each
  // name gives 2, the count the caller tests for; one of them alone gives 1 and the file is opened
  // as usual.
  for (uint32_t i = 0; cfb_get_entry(listing, i, &e) == kOk; i++) {
    if (wstr_cmp(e.name, u"EncryptionInfo") == 0 || wstr_cmp(e.name, u"EncryptedPackage") == 0) count++;
  }
  return count;
}

// ---- the cell sink over the workbook model

struct load_context {
  // What the sink callbacks get back as their context. It lives on the stack of
  // biff_load_sheet_cells for the reading of one sheet, so nothing may keep a pointer to it.
  biff_book* book;
  biff_sheet* sheet;
  biff_externs externs;
};

// Puts one cell read from the stream into the sheet. An sst of 0xFFFFFFFF means the cell has no
// shared string number. The value is freed here only if the insertion fails; once the cell is in,
// a failure to keep the string number must not free it, as the cell holds the content.
code_t sink_insert(void* context, uint16_t row, uint16_t col, uint16_t xf, uint8_t flags, uint32_t sst,
                   calc_operand* value) {
  load_context* c = static_cast<load_context*>(context);
  cell_rec rec{};
  rec.col = col;
  rec.row = row;
  rec.xf = xf;
  rec.flags = flags;
  rec.content = *value;
  // The cell first: one that replaces a cell read before drops that cell's string number.
  code_t rc = sheet_insert_cell(c->sheet, &rec, nullptr, nullptr);
  if (rc != kOk) {
    operand_free(value);
    return rc;
  }
  return sst != 0xFFFFFFFFu ? biff_sheet_keep_string_index(c->sheet, col, row, sst) : kOk;
}

code_t sink_string(void* context, uint32_t index, char16_t** text, int* rich) {
  load_context* c = static_cast<load_context*>(context);
  // Zeroed first, because text and rich are copied out even when the lookup fails.
  biff_string str{};
  code_t rc = book_shared_string(c->book, index, &str, 0);
  *text = str.text;
  *rich = str.rich;
  return rc;
}

code_t sink_decode(void* context, const uint8_t* tokens, uint32_t size, uint32_t total, uint32_t row, uint32_t col,
                   formula* out, uint8_t* raw) {
  load_context* c = static_cast<load_context*>(context);
  return formula_from_biff(c->book, &c->externs, c->sheet, tokens, size, total, row, col, &c->book->work, out, raw);
}

// Records a shared formula group on the sheet. The struct copy shares the master formula with the
// entry, so after a successful push the array's copy has it, and only a failed push frees it here.
code_t sink_range(void* context, shared_formula* entry, uint32_t) {
  load_context* c = static_cast<load_context*>(context);
  biff_shared_formula e{};
  // Bit 0 is inverted on the way: entry flags of 3 give 0, entry flags of 2 give 1.
  e.flags = (entry->flags & 1) ? 0 : 1;
  e.group = *entry;
  e.anchor_row = uint16_t(entry->first_row);
  e.anchor_col = uint8_t(entry->first_col);
  code_t rc = chunk_array_push(&c->sheet->shared_formulas, &e);
  if (rc != kOk) formula_free(&entry->master, 1);
  return rc;
}

code_t sink_calc_list(void* context, uint16_t row, uint16_t col) {
  load_context* c = static_cast<load_context*>(context);
  calc_list_entry e{reinterpret_cast<sheet_rec*>(c->sheet), row, col};
  return chunk_array_push(&c->book->calc_list, &e);
}

code_t sink_keep_formula(void* context, uint16_t row, uint16_t col, const uint8_t* record, uint32_t size) {
  return biff_sheet_keep_formula_record(static_cast<load_context*>(context)->sheet, col, row, record, size);
}

// Callback for biff_repair_sheet_index: when the rebuilt index changes the length of the stream,
// the offsets the book holds have to follow.
code_t shift_book(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

// The column-width scale: the first font's height times the width of "0" in its face.
void set_char_width(biff_book* b) {
  font_render font{};
  // This height and the face below stand when the book has no font, so a scale can still be worked
  // out.
  font.height = 200;
  uint32_t face = 4;
  const biff_font* first = biff_book_font(b, 0);
  if (first != nullptr) {
    font.height = first->height;
    font.name = first->name;
    fontmet_match_face(&font, &face, 4);
  }
  int32_t metrics[3];
  fontmet_get(face, metrics);
  uint32_t width = fontmet_text_width(face, u"0", 1);
  // With a height of 200, a "0" 1139 units wide and a first metric of 2048, the scale is 200 *
  // 1139 / 2048 = 111, rounded down. A metric of zero or less leaves the scale as it was, which
  // also avoids a division by zero.
  if (metrics[0] > 0) b->col_width_scale = uint32_t(font.height) * width / uint32_t(metrics[0]);
}

// Brings a book whose stream is already open to a usable state. The globals come first because
// they supply the sheet list; the cell pass settles each sheet's BOF type, which the second pass
// tests. The first error ends the load, and the caller frees the book.
code_t load_book(biff_book* b, const calc_locale* locale) {
  if (code_t rc = biff_load_globals(b); rc != kOk) return rc;
  uint32_t count = b->sheets.count;
  for (uint32_t i = 0; i < count; i++) {
    biff_sheet* s = sheet_at(b, i);
    if (s->type != 0 && s->type != 2) continue;
    if (code_t rc = biff_load_sheet_cells(b, i); rc != kOk) return rc;
  }
  for (uint32_t i = 0; i < count; i++) {
    biff_sheet* s = sheet_at(b, i);
    // A sheet listed as type 0 or 2 may turn out to have another BOF; only those with a worksheet
    // BOF (0x10) have rows to index.
    if ((s->type != 0 && s->type != 2) || s->bof.type != 0x10) continue;
    uint32_t index = s->index_offset;
    s->index_offset = 0;  // the shift must not move the index being rebuilt
    code_t rc = biff_repair_sheet_index(&b->host, b->stream, b->record, b->record2, s->bof_offset, &index,
                                        shift_book, b);
    // Put back before rc is tested, so a failed repair does not leave the sheet with the zero set
    // above. The 20 bytes added below are the BOF's 4-byte header and 16-byte body.
    s->index_offset = index;
    // The repair reports its whole change of size at the INDEX's place, the record after the
    // BOF where the merged-range walk starts: the walk starts there still.
    s->merged_offset = s->bof_offset + 20;
    if (rc != kOk) return rc;
    if ((rc = sheet_index_rows(b, s)) != kOk) return rc;
  }
  // Offset 0 belongs to the globals BOF, so a zero here means no WINDOW1 was found, and such a
  // workbook is refused.
  if (b->window1_offset == 0) return kErrUnknown;
  if (b->palette_count == 0) biff_default_palette(b);  // stays empty when out of memory
  set_char_width(b);
  // The chain spans the sheets, so it is rebuilt after all of them are loaded and before the
  // recalculation.
  if (code_t rc = calc_chain_rebuild(b); rc != kOk) return rc;
  return calc_recalc_all(b, locale);
}

}  // namespace

// Reads one sheet's records: cells go straight into the sheet through the sink, while sheet-level
// settings gather in a temporary field block that is handed over only after a successful read.
code_t biff_load_sheet_cells(biff_book* b, uint32_t index) {
  biff_sheet* s = sheet_at(b, index);
  if (s == nullptr) return kErrInvalidParameter;
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  load_context c{b, s, {}};
  code_t rc = biff_book_externs(b, &desc, &entries, &c.externs);
  if (rc != kOk) return rc;
  biff_cell_sink sink{&c, sink_insert, sink_string, sink_decode, sink_range, sink_calc_list, sink_keep_formula};
  host_allocator& a = b->host.allocator;
  // Taken from the host allocator and released to the same one below, whether or not the read
  // succeeds.
  biff_sheet_fields* f = static_cast<biff_sheet_fields*>(a.alloc(a.context, sizeof(biff_sheet_fields)));
  if (f == nullptr) rc = kErrMemory;
  if (rc == kOk) {
    biff_sheet_fields_init(f);
    rc = biff_read_sheet_cells(&b->host, b->stream, s->bof_offset, f, &sink, b->record, b->record2);
    if (rc == kOk && f->bof[1] == 0x10 && f->window2_offset == 0) rc = kErrUnknown;  // a worksheet needs WINDOW2
    // Must come before biff_sheet_fields_free, which releases what the block still holds.
    if (rc == kOk && f->bof[1] == 0x10) rc = biff_sheet_take_fields(s, f);
    if (rc == kOk && f->bof[1] != 0x10) s->bof.type = f->bof[1];  // a chart or macro sheet: no cells
    biff_sheet_fields_free(&a, f);
    a.free(a.context, f);
  }
  // Released only now, since sink_decode uses the externs built along with these entries while
  // cells are being read.
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return rc;
}

// Opens or creates a workbook; *out is set only on success. A document with a read callback takes
// precedence, and new_package counts only without one. The password is used on the BIFF route
// alone, as the package routes return before it is copied.
code_t workbook_file_open(const engine_env* env, void** out, const calc_locale* locale, int new_package,
                          const char16_t* password) {
  *out = nullptr;
  bool source = env->document.read != nullptr;
  if (source) {
    uint8_t head[4];
    code_t error = kErrEof;
    if (env->document.read(env->document.context, head, 4, 0, &error) < 4) return error != kOk ? error : kErrEof;
    if (biff_u32(head) == kZipSignature) {
      if (env->document.size != nullptr && env->document.size(env->document.context) > kPagedStreamLimit)
        return kSheetErrTooLarge;
      return xlsx_book_open(env, locale, out);
    }
    cfb* container = nullptr;
    cfb_list* listing = nullptr;
    // A failure of this probe is not reported here. The BIFF route opens the container again and
    // returns its own error.
    if (open_container(env, &container, &listing) == kOk) {
      uint32_t entries = package_entries(listing);
      cfb_list_free(listing);
      cfb_close(container);
      if (entries == 2) return kSheetErrEncryptedPackage;
    }
  } else if (new_package) {
    return xlsx_book_create(env, locale, out);
  }
  host_allocator a = env->allocator;
  biff_book* b = static_cast<biff_book*>(a.alloc(a.context, sizeof(biff_book)));
  if (b == nullptr) return kErrMemory;
  // biff_book_free may run after any of the steps below, so members not yet set must read as null
  // or zero.
  std::memset(static_cast<void*>(b), 0, sizeof(*b));
  b->saved_allocator = a;
  code_t rc = biff_book_setup(b, env);
  if (rc == kOk && password != nullptr) {
    uint32_t n = wstr_len(password);
    // The copy includes the terminator: "abc" needs 4 units, 8 bytes.
    b->password = static_cast<char16_t*>(a.alloc(a.context, (n + 1) * sizeof(char16_t)));
    if (b->password == nullptr) rc = kErrMemory;
    else std::memcpy(b->password, password, (n + 1) * sizeof(char16_t));
  }
  if (rc == kOk && !source) {
    rc = biff_stream_create_empty(&b->host, &b->stream);
    if (rc == kOk) rc = biff_write_new_workbook(locale, b->record, b->stream);
  } else if (rc == kOk) {
    rc = open_container(env, &b->compound, &b->listing);
    if (rc == kOk) rc = book_find_biff_stream(b->listing, &b->workbook_stream);
    // The limit applies to the workbook stream, not to the whole compound file around it.
    if (rc == kOk && cfb_stream_size(b->workbook_stream) > kPagedStreamLimit) rc = kSheetErrTooLarge;
    if (rc == kOk) {
      stream_port port = cfb_stream_port(b->workbook_stream);
      rc = biff_stream_open(&b->host, &port, cfb_stream_size(b->workbook_stream), nullptr, &b->stream);
    }
  }
  if (rc == kOk) rc = load_book(b, locale);
  if (rc != kOk) {
    biff_book_free(b);
    return rc;
  }
  *out = b;
  return kOk;
}

// ---- a new workbook

namespace {

// Builds one record in a caller's buffer: id at byte 0, body length at byte 2, body from byte 4.
// Call begin, append the fields, then put, which fills in the length. The buffer must be large
// enough for the record, as the appends do not check.
struct record_writer {
  uint8_t* buffer;
  uint32_t length = 0;
  void begin(uint16_t id) {
    biff_put_u16(buffer, id);
    length = 0;
  }
  void u8(uint32_t v) { buffer[4 + length++] = uint8_t(v); }
  void u16(uint32_t v) {
    biff_put_u16(buffer + 4 + length, v);
    length += 2;
  }
  void u32(uint32_t v) {
    biff_put_u32(buffer + 4 + length, v);
    length += 4;
  }
  // Writes an 8-bit string: the count in one byte (short form) or two, a zero flag byte, then the
  // characters without a terminator. "Arial" in short form takes 1 + 1 + 5 = 7 bytes.
  void string8(const char* text, int short_form) {
    uint32_t n = uint32_t(std::strlen(text));
    if (short_form) u8(n); else u16(n);
    u8(0);
    std::memcpy(buffer + 4 + length, text, n);
    length += n;
  }
  void bytes(const uint8_t* b, uint32_t n) {
    std::memcpy(buffer + 4 + length, b, n);
    length += n;
  }
  // Writes the record at *offset through the stream and advances it.
  code_t put(biff_stream* s, uint32_t* offset) {
    biff_put_u16(buffer + 2, length);
    // The offset moves only after a successful write, so it always names the place for the next
    // record.
    if (code_t rc = biff_write_record(s, *offset, buffer); rc != kOk) return rc;
    *offset += 4 + length;
    return kOk;
  }
};

const uint8_t kGlobalsBof[16] = {0x00, 0x06, 0x05, 0x00, 0x75, 0x27, 0xCD, 0x07,
                                 0xC1, 0x80, 0x00, 0x00, 0x06, 0x02, 0x00, 0x00};
const uint8_t kSheetBof[16] = {0x00, 0x06, 0x10, 0x00, 0x75, 0x27, 0xCD, 0x07,
                               0xC1, 0x80, 0x00, 0x00, 0x06, 0x02, 0x00, 0x00};
const uint8_t kChartBof[16] = {0x00, 0x06, 0x20, 0x00, 0xBE, 0x19, 0xCD, 0x07,
                               0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03, 0x00, 0x00};

const struct {
  uint16_t id;
  const char* text;
} kFormats[8] = {
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    {42, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {41, "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {44, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {43, "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
};

// Writes the globals from the BOF through the styles and leaves *at just after them, where
// biff_write_new_workbook goes on with the sheet list.
code_t write_globals(record_writer& w, biff_stream* s, uint32_t* at) {
  w.begin(kRecBof);
  w.bytes(kGlobalsBof, 16);
  if (code_t rc = w.put(s, at); rc != kOk) return rc;
  w.begin(kRecWindow1);
  for (uint32_t v : {480u, 45u, 15180u, 9855u, 0x0038u, 0u, 0u, 1u, 600u}) w.u16(v);
  if (code_t rc = w.put(s, at); rc != kOk) return rc;
  w.begin(kRecDateMode);
  w.u16(0);
  if (code_t rc = w.put(s, at); rc != kOk) return rc;
  for (int i = 0; i < 4; i++) {
    w.begin(0x0031);
    for (uint32_t v : {200u, 0u, 0x7FFFu, 400u, 0u}) w.u16(v);
    for (uint32_t v : {0u, 0u, 0u, 0x5Du}) w.u8(v);
    w.string8("Arial", 1);
    if (code_t rc = w.put(s, at); rc != kOk) return rc;
  }
  for (const auto& f : kFormats) {
    w.begin(0x041E);
    w.u16(f.id);
    w.string8(f.text, 0);
    if (code_t rc = w.put(s, at); rc != kOk) return rc;
  }
  // Number formats for XFs 16 to 20, by id. The first four are defined in kFormats; 9 is built in
  // and needs no FORMAT record.
  static const uint16_t kStyleFormats[5] = {43, 41, 44, 42, 9};
  // The position of an XF is its number, so the order is fixed. For example, 15 gets font 0,
  // format 0, type 0x0001 and attribute 0x00, while 16 gets font 1, format 43, type 0xFFF5 and
  // attribute 0xF8.
  for (uint32_t i = 0; i < 21; i++) {
    uint32_t font = (i == 1 || i == 2) ? 1 : (i == 3 || i == 4) ? 2 : i >= 16 ? 1 : 0;
    uint32_t format = i >= 16 ? kStyleFormats[i - 16] : 0;
    uint32_t type = i == 15 ? 0x0001 : 0xFFF5;
    uint32_t attr = (i == 0 || i == 15) ? 0x00 : i >= 16 ? 0xF8 : 0xF4;
    w.begin(0x00E0);
    w.u16(font);
    w.u16(format);
    w.u16(type);
    w.u8(0x20);
    w.u8(0);
    w.u8(0);
    w.u8(attr);
    w.u32(0);
    w.u32(0);
    w.u16(0x20C0);
    if (code_t rc = w.put(s, at); rc != kOk) return rc;
  }
  // Pairs of XF number and built-in style number. {16, 3} is written as 0x8010, 3, 0xFF, the high
  // bit marking the style as built in.
  static const uint8_t kStyles[6][2] = {{16, 3}, {17, 6}, {18, 4}, {19, 7}, {0, 0}, {20, 5}};
  for (const auto& st : kStyles) {
    w.begin(0x0293);
    w.u16(0x8000u | st[0]);
    w.u8(st[1]);
    w.u8(0xFF);
    if (code_t rc = w.put(s, at); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace

// Writes the globals, then three empty worksheets. The sheet positions are unknown while the
// BOUNDSHEET records go out, so these carry a zero offset that is overwritten once each sheet's
// place is known.
code_t biff_write_new_workbook(const calc_locale* locale, uint8_t* buffer, biff_stream* s) {
  record_writer w{buffer};
  uint32_t at = 0;
  if (code_t rc = write_globals(w, s, &at); rc != kOk) return rc;
  static const char16_t* const kDefault[3] = {u"Sheet1", u"Sheet2", u"Sheet3"};
  uint32_t boundsheets[3];
  for (int i = 0; i < 3; i++) {
    // The fallback is per name, so a locale may supply some of the three and leave the others
    // null.
    const char16_t* name = locale != nullptr && locale->default_sheet_names[i] != nullptr
                               ? locale->default_sheet_names[i]
                               : kDefault[i];
    boundsheets[i] = at;
    w.begin(kRecBoundSheet);
    w.u32(0);
    w.u8(0);
    w.u8(0);
    // The string is written straight into the body behind the writer's back, so the length must be
    // advanced by hand.
    w.length += biff_put_string(buffer + 4 + w.length, 1, name, wstr_len(name));
    if (code_t rc = w.put(s, &at); rc != kOk) return rc;
  }
  w.begin(0x008C);
  w.u16(1);
  w.u16(1);
  if (code_t rc = w.put(s, &at); rc != kOk) return rc;
  w.begin(kRecSst);
  w.u32(0);
  w.u32(0);
  if (code_t rc = w.put(s, &at); rc != kOk) return rc;
  w.begin(kRecExtSst);
  w.u16(8);
  if (code_t rc = w.put(s, &at); rc != kOk) return rc;
  w.begin(kRecEof);
  if (code_t rc = w.put(s, &at); rc != kOk) return rc;
  engine_env env{};
  for (int i = 0; i < 3; i++) {
    // The offset is the first field of the body, so it lies 4 bytes past the record's start.
    // Sheets follow one another, each 117 bytes after the one before.
    if (code_t rc = strm_write_u32_at(s, boundsheets[i] + 4, at); rc != kOk) return rc;
    uint32_t size = 0;
    if (code_t rc = biff_write_new_sheet(&env, s, buffer, at, i == 0 ? 0x06B6 : 0x00B6, &size, nullptr, nullptr, 0);
        rc != kOk)
      return rc;
    at += size;
  }
  return kOk;
}

// Writes a minimal sheet at the offset: a worksheet for kind 0, a chart's BOF and EOF (24 bytes)
// for kind 2. Another kind succeeds with a size of 0 and writes nothing. The two optional offsets
// are set only for a worksheet.
code_t biff_write_new_sheet(const engine_env* env, biff_stream* s, uint8_t* buffer, uint32_t offset,
                            uint16_t window_options, uint32_t* size, uint32_t* index_offset,
                            uint32_t* window2_offset, uint8_t kind) {
  (void)env;
  *size = 0;
  if (kind != 0 && kind != 2) return kOk;
  // Exactly a worksheet's size: 20 + 20 + 8 + 6 + 18 + 22 + 19 + 4 = 117, headers included. Adding
  // or lengthening a record below means enlarging this.
  uint8_t bytes[117];
  uint32_t n = 0;
  auto rec = [&](uint16_t id, std::initializer_list<uint8_t> body) {
    biff_put_u16(bytes + n, id);
    biff_put_u16(bytes + n + 2, uint32_t(body.size()));
    n += 4;
    for (uint8_t b : body) bytes[n++] = b;
  };
  auto bof = [&](const uint8_t* body) {
    biff_put_u16(bytes + n, kRecBof);
    biff_put_u16(bytes + n + 2, 16);
    std::memcpy(bytes + n + 4, body, 16);
    n += 20;
  };
  if (kind == 2) {
    bof(kChartBof);
    rec(kRecEof, {});
  } else {
    bof(kSheetBof);
    uint32_t index_at = n;
    rec(kRecIndex, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    rec(kRecDefaultRowHeight, {0, 0, 0xFF, 0});
    rec(kRecDefColWidth, {8, 0});
    rec(kRecDimensions, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    uint32_t window_at = n;
    // The options go low byte first: 0x06B6 becomes B6 06.
    rec(kRecWindow2, {uint8_t(window_options), uint8_t(window_options >> 8), 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0});
    rec(kRecSelection, {3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    rec(kRecEof, {});
    // Made absolute in the stream: for a sheet at 1000, INDEX is at 1020 and WINDOW2 at 1072.
    if (index_offset != nullptr) *index_offset = offset + index_at;
    if (window2_offset != nullptr) *window2_offset = offset + window_at;
  }
  (void)buffer;
  uint32_t at = offset;
  if (code_t rc = biff_write_bytes(biff_stream_extent(s), bytes, n, &at); rc != kOk) return rc;
  *size = n;
  return kOk;
}

}  // namespace sheet
