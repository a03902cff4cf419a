// Saving a BIFF8 workbook: the record walk over the stored stream, the model's records written
// at their place, the new file written beside the old one and adopted.
#include "sheet/formats/biff_save.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/paged_stream.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/formats/biff_cell_write.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formats/xlsx_package.h"
#include "sheet/formats/xlsx_write.h"
#include "sheet/formula/biff_encode.h"

namespace sheet {

namespace {

// The canonical record order of the workbook globals and of a worksheet: a record the model
// owns is written in front of the first stored record whose kind stands at its slot or later.
constexpr uint16_t kGlobalsOrder[] = {
    0x0809, 0x0086, 0x002F, 0x005C, 0x005B, 0x0042, 0x0161, 0x013D, 0x009C, 0x0019, 0x0012, 0x0063, 0x0013,
    0x01AF, 0x01BC, 0x003D, 0x0040, 0x008D, 0x0022, 0x000E, 0x01B7, 0x00DA, 0x0031, 0x041E, 0x00E0, 0x0293,
    0x0092, 0x0160, 0x0085, 0x008C, 0x01AE, 0x0023, 0x0059, 0x005A, 0x0017, 0x0018, 0x00FC, 0x00FF, 0x000A};
// A record's slot is its index here, so moving an entry changes where the model's records land.
// WINDOW2 (0x023E) sits at index 57 and EOF at 74; both numbers are used as literals further down
// and have to follow any edit of the table.
constexpr uint16_t kSheetOrder[] = {
    0x0809, 0x005E, 0x020B, 0x000C, 0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0022, 0x005F, 0x002A, 0x002B,
    0x0082, 0x0080, 0x0225, 0x0081, 0x001B, 0x001A, 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x0027, 0x0028,
    0x0029, 0x004D, 0x00A1, 0x00E9, 0x0012, 0x0019, 0x0063, 0x00DD, 0x0013, 0x0055, 0x007D, 0x0090, 0x0200,
    0x0208, 0x0201, 0x0205, 0x0002, 0x0204, 0x00FD, 0x00BE, 0x00BD, 0x0203, 0x027E, 0x00D6, 0x0006, 0x0221,
    0x04BC, 0x0236, 0x0037, 0x0207, 0x00D7, 0x023E, 0x00A0, 0x0041, 0x001D, 0x0099, 0x00E5, 0x015F, 0x00EF,
    0x01B0, 0x01B1, 0x01B8, 0x0800, 0x01B2, 0x01BE, 0x0862, 0x0867, 0x0868, 0x000A};
// The literals 38 and 74, passed as the last slot at the end of SaveGlobals and SaveWorksheet, are
// these counts minus one. A table that grows without them would leave its last kinds unplaced.
static_assert(sizeof(kGlobalsOrder) / sizeof(kGlobalsOrder[0]) == 39, "39 globals slots");
static_assert(sizeof(kSheetOrder) / sizeof(kSheetOrder[0]) == 75, "75 worksheet slots");

// Linear search giving the record's place in the canonical order, or -1 for a kind the table does
// not list. The walks place nothing in front of a record with -1; it is simply copied where it
// stands, so an unknown record never pulls the model's records forward.
template <size_t N>
int SlotOf(const uint16_t (&table)[N], uint16_t id) {
  for (size_t i = 0; i < N; ++i)
    if (table[i] == id) return int(i);
  return -1;
}

// Has to equal the index of 0x023E in kSheetOrder. PlaceSheet holds back every owned kind from
// this slot on until the walk has left the cell area.
constexpr int kWindowSlot = 57;  // WINDOW2: the window records follow the cell area

enum : uint16_t {
  kRecWriteProt = 0x0086,
  kRecFont = 0x0031,
  kRecFormat = 0x041E,
  kRecXf = 0x00E0,
  kRecStyle = 0x0293,
  kRecCountry = 0x008C,
  kRecSupBook = 0x01AE,
  kRecExternSheet = 0x0017,
  kRecName = 0x0018,
  kRecTabId = 0x013D,
  kRecInterfaceHdr = 0x00E1,
};

// Records the RC4 encryption of BIFF8 leaves in plain.
bool PlainRecord(uint16_t id) {
  // BOUNDSHEET is not listed because only its first four bytes stay plain; SaveSheets writes those
  // separately with the plain switch on.
  switch (id) {
    case kRecBof:
    case kRecFilepass:
    case kRecInterfaceHdr:
    case 0x0194:  // USREXCL
    case 0x0195:  // FILELOCK
    case 0x0196:  // RRDINFO
    case 0x0138:  // RRDHEAD
      return true;
    default:
      return false;
  }
}

// The cast is unchecked: T has to be the element type the array was set up with, and callers keep
// i below count.
template <typename T>
T* At(const chunk_array* a, uint32_t i) {
  return static_cast<T*>(chunk_array_at(a, i));
}
// The sheet table holds pointers, hence one more dereference than At. Other structures refer to a
// sheet by this pointer, not by its tab number, and TabOf turns it back into a number at save
// time.
biff_sheet* SheetAt(biff_book* b, uint32_t i) { return *At<biff_sheet*>(&b->sheets, i); }

// The sheet's current tab, or -1 for a sheet no longer in the table (compared as a pointer only).
int32_t TabOf(biff_book* b, uintptr_t sheet) {
  for (uint32_t i = 0; i < b->sheets.count; ++i)
    if (reinterpret_cast<uintptr_t>(SheetAt(b, i)) == sheet) return int32_t(i);
  return -1;
}

// Reads exactly n bytes or fails: a short read gives the port's own error, or kErrEof when the
// port reported none. With plain set, decryption is held off for this one read and switched on
// again before the result is looked at, so a failed read cannot leave it off.
code_t ReadBody(biff_stream* s, uint32_t offset, uint32_t n, uint8_t* out, bool plain) {
  if (n == 0) return kOk;
  if (plain) biff_stream_set_plain(s, 1);
  code_t error = kOk;
  uint32_t got = s->read(s->context, out, n, offset, &error);
  if (plain) biff_stream_set_plain(s, 0);
  if (got == n) return kOk;
  return error != kOk ? error : kErrEof;
}

// The texts a save adds after the stored shared strings.
struct save_strings {
  // Also the index of the first added text: with 40 stored texts the added ones get 40, 41, 42 and
  // so on.
  uint32_t base;  // the stored table's unique count
  std::vector<std::u16string> texts;
};

// State of one save, passed through all writers. Records go out strictly in sequence at `at`;
// earlier places are patched with WriteAt, which leaves `at` alone. There is only one record
// buffer, so whatever a writer has prepared in it is lost at the next Copy or Emit.
struct save_run {
  biff_book* b;
  biff_stream* src;
  stream_port* out;     // the output's RC4 layer
  crypt_stream* crypt;  // its state
  uint8_t* buf;         // one record, header and body
  uint32_t at;          // output offset
  // The source layer's armed value, put into the output's state only when the FILEPASS has been
  // written.
  uint32_t source_armed;
  uint16_t supbooks;     // SUPBOOK records written
  uint16_t own_supbook;  // the internal-reference one among them; 0xFFFF none yet
  // Offsets of the SST record's header in either stream. Their difference moves the EXTSST
  // positions, and the counts lie at +4 and +8 from them.
  uint32_t source_sst, output_sst;
  bool sst_seen;
  bool sst_open;  // the table's CONTINUE records are being copied
};

// Writes at any offset without moving r.at, so it serves both for new records and for fields
// filled in later. The plain switch is turned off again before the result is checked. A run
// without an RC4 layer has a null crypt and writes as it is.
code_t WriteAt(save_run& r, const uint8_t* bytes, uint32_t n, uint32_t offset, bool plain) {
  if (n == 0) return kOk;
  if (plain && r.crypt != nullptr) crypt_stream_set_plain_write(r.crypt, 1);
  code_t error = kOk;
  uint32_t put = r.out->write(r.out->context, bytes, n, offset, &error);
  if (plain && r.crypt != nullptr) crypt_stream_set_plain_write(r.crypt, 0);
  if (put == n) return kOk;
  return error != kOk ? error : kErrUnknown;
}

// Writes the record whose body is in r.buf + 4 at the output offset and advances it; headers
// are never encrypted.
code_t Emit(save_run& r, uint16_t id, uint32_t length, bool plain = false) {
  // The buffer holds one header and one body of at most kBiffMaxBody bytes; nothing here splits a
  // longer record into CONTINUE records.
  if (length > kBiffMaxBody) return kErrUnknown;
  biff_put_u16(r.buf, id);
  biff_put_u16(r.buf + 2, length);
  code_t rc = WriteAt(r, r.buf, 4, r.at, true);
  if (rc == kOk) rc = WriteAt(r, r.buf + 4, length, r.at + 4, plain);
  // Moves on only after header and body are both out, so on failure r.at still names the start of
  // the record.
  if (rc == kOk) r.at += 4 + length;
  return rc;
}

// The body is decrypted into the buffer and encrypted again on its way out. Copying the encrypted
// bytes would not do, since the BIFF8 RC4 key stream depends on the position in the stream and the
// record usually moves.
code_t Copy(save_run& r, uint32_t offset, uint16_t id, uint16_t length, bool plain) {
  if (length > kBiffMaxBody) return kErrUnknown;
  code_t rc = ReadBody(r.src, offset + 4, length, r.buf + 4, plain);
  return rc == kOk ? Emit(r, id, length, plain) : rc;
}

// Copies record by record, the first EOF included, and leaves *offset just behind it. On failure
// *offset keeps its value. A stream that ends before an EOF is an error, not a shorter substream.
code_t CopySubstream(save_run& r, uint32_t* offset) {
  uint32_t size = r.src->size(r.src->context);
  for (uint32_t at = *offset; at + 4 <= size;) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(r.src, at, &id, &length); rc != kOk) return rc;
    if (code_t rc = Copy(r, at, id, length, PlainRecord(id)); rc != kOk) return rc;
    at += 4u + length;
    if (id == kRecEof) {
      *offset = at;
      return kOk;
    }
  }
  return kErrUnknown;  // no EOF
}

// The BOF comes from the model, so the stored one is skipped by the walks. Its record is 20 bytes
// long with the header, which is where the `+ 20` of the merged range offsets comes from.
code_t WriteBof(save_run& r, const biff_bof& f) {
  uint8_t* p = r.buf + 4;
  biff_put_u16(p, f.version);
  biff_put_u16(p + 2, f.type);
  biff_put_u16(p + 4, f.build);
  biff_put_u16(p + 6, f.year);
  biff_put_u32(p + 8, f.history);
  biff_put_u32(p + 12, f.lowest);
  return Emit(r, kRecBof, 16, true);
}

// Null counts as an empty text, and a longer text is cut at limit without an error.
uint32_t TextLength(const wchar* text, uint32_t limit) {
  uint32_t n = text != nullptr ? wstr_len(text) : 0;
  return n < limit ? n : limit;
}

// ---- the globals the model owns

code_t WriteFonts(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->fonts.count; ++i) {
    biff_font* f = At<biff_font>(&b->fonts, i);
    uint8_t* p = r.buf + 4;
    biff_put_u16(p, f->height);
    biff_put_u16(p + 2, f->style);
    biff_put_u16(p + 4, f->color);
    biff_put_u16(p + 6, f->weight);
    biff_put_u16(p + 8, f->script);
    p[10] = f->underline;
    p[11] = f->family;
    p[12] = f->charset;
    p[13] = f->reserved;
    // The fixed part in front of the name.
    uint32_t length = 14;
    // A stored font keeps its name's bytes as they were.
    if (f->name_size != 0 && f->name_size <= kBiffMaxBody - 14u) {
      // Read through the source stream, so the source has to stay open until the globals are
      // written.
      if (code_t rc = ReadBody(r.src, f->name_offset, f->name_size, p + 14, false); rc != kOk) return rc;
      length += f->name_size;
    } else {
      length += biff_put_string(p + 14, 1, f->name, TextLength(f->name, 255));
    }
    // Taken before Emit moves r.at: 4 bytes of header and 14 of fixed fields lie in front of the
    // name. The offset becomes the font's own when the new file is adopted.
    f->name_offset_saved = r.at + 18;
    if (code_t rc = Emit(r, kRecFont, length); rc != kOk) return rc;
  }
  return kOk;
}

code_t WriteFormats(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->numfmts.count; ++i) {
    const biff_numfmt* f = At<biff_numfmt>(&b->numfmts, i);
    uint8_t* p = r.buf + 4;
    biff_put_u16(p, f->id);
    // The limit leaves room for the 2-byte id, the 2-byte character count and the flag byte, with
    // two bytes a character as the worst case, so the result fits one record.
    uint32_t length = 2 + biff_put_string(p + 2, 0, f->text, TextLength(f->text, (kBiffMaxBody - 5) / 2));
    if (code_t rc = Emit(r, kRecFormat, length); rc != kOk) return rc;
  }
  return kOk;
}

// Written in array order with none left out, because cells and styles name an XF by its place.
code_t WriteXfs(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->xfs.count; ++i) {
    const biff_xf* x = At<biff_xf>(&b->xfs, i);
    uint8_t* p = r.buf + 4;
    biff_put_u16(p, x->font);
    biff_put_u16(p + 2, x->numfmt);
    biff_put_u16(p + 4, x->type);
    p[6] = x->align;
    p[7] = x->rotation;
    p[8] = x->indent;
    p[9] = x->attr;
    biff_put_u32(p + 10, x->border1);
    biff_put_u32(p + 14, x->border2);
    biff_put_u16(p + 18, x->fill);
    if (code_t rc = Emit(r, kRecXf, 20); rc != kOk) return rc;
  }
  return kOk;
}

code_t WriteStyles(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->styles.count; ++i) {
    const biff_style* st = At<biff_style>(&b->styles, i);
    uint8_t* p = r.buf + 4;
    uint32_t length = 4;
    // Bit 15 of the XF word tells the two layouts apart: a built-in style has a fixed 4-byte body
    // of id and level, any other has its name from offset 2 on.
    if (st->builtin) {
      biff_put_u16(p, st->xf | 0x8000u);
      p[2] = st->id;
      p[3] = st->level;
    } else {
      biff_put_u16(p, st->xf);
      length = 2 + biff_put_string(p + 2, 0, st->name, TextLength(st->name, 255));
    }
    if (code_t rc = Emit(r, kRecStyle, length); rc != kOk) return rc;
  }
  return kOk;
}

// Without a palette in the model the record is still written, with a count of 0.
code_t WritePalette(save_run& r) {
  biff_book* b = r.b;
  uint32_t n = b->palette != nullptr ? b->palette_count : 0;
  if (n > (kBiffMaxBody - 2) / 4) n = (kBiffMaxBody - 2) / 4;
  uint8_t* p = r.buf + 4;
  biff_put_u16(p, n);
  for (uint32_t i = 0; i < n; ++i) {
    // Each entry's first byte in the model is skipped and the other three become the stored entry,
    // followed by a zero. Entry 1, for example, takes palette bytes 5 to 7 to p + 6 up to p + 8
    // and clears p + 9.
    std::memcpy(p + 2 + 4 * i, b->palette + 4 * i + 1, 3);
    p[2 + 4 * i + 3] = 0;
  }
  return Emit(r, kRecPalette, 2 + 4 * n);
}

// One record a sheet in table order; this order is the tab numbering that EXTERNSHEET and the
// names' scopes refer to.
code_t WriteBoundSheets(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    uint8_t* p = r.buf + 4;
    biff_put_u32(p, 0xFFFFFFFFu);  // the substream's position, known at the end
    p[4] = s->visibility;
    p[5] = s->type;
    uint32_t length = 6;
    // The longest stored form: a length byte, a flag byte and 255 characters of two bytes.
    // Anything longer is written anew from the model's text.
    if (s->name_size != 0 && s->name_size <= 2 + 2 * 255) {
      if (code_t rc = ReadBody(r.src, s->name_offset, s->name_size, p + 6, false); rc != kOk) return rc;
      length += s->name_size;
    } else {
      length += biff_put_string(p + 6, 1, s->name, TextLength(s->name, 255));
    }
    // The header's offset. SaveSheets returns to it and fills in the position at +4 once the
    // substreams have been written.
    s->boundsheet_offset_saved = r.at;
    s->name_offset_saved = r.at + 10;
    if (code_t rc = Emit(r, kRecBoundSheet, length); rc != kOk) return rc;
  }
  return kOk;
}

// Writes the internal-reference SUPBOOK. Its index is the number of SUPBOOK records already out:
// after two stored ones it gets index 2 and the counter becomes 3. EXTERNSHEET entries use that
// index, so it has to be written before them.
code_t WriteOwnSupbook(save_run& r) {
  biff_put_u16(r.buf + 4, r.b->sheets.count);
  biff_put_u16(r.buf + 6, 0x0401);
  r.own_supbook = r.supbooks;
  code_t rc = Emit(r, kRecSupBook, 4);
  if (rc == kOk) r.supbooks++;
  return rc;
}

// Turns a sheet reference of the model into the word of an EXTERNSHEET entry. The two marker
// values are tested first because they are not pointers; a sheet no longer in the table is written
// as deleted.
uint16_t SheetWord(save_run& r, uintptr_t v) {
  if (v == kSheetBookItself) return 0xFFFE;
  if (v == kSheetDeleted) return 0xFFFF;
  int32_t tab = TabOf(r.b, v);
  return tab < 0 ? 0xFFFF : uint16_t(tab);
}

// stored_here says that a stored EXTERNSHEET set off this call. A workbook that had none and needs
// none gets none, while a stored or changed table is written even when it has become empty.
code_t WriteExternSheet(save_run& r, bool stored_here) {
  biff_book* b = r.b;
  if (b->externs.count != 0 && r.own_supbook == 0xFFFF)
    if (code_t rc = WriteOwnSupbook(r); rc != kOk) return rc;
  if (!stored_here && b->externs.count == 0 && !b->extern_changed) return kOk;
  uint32_t n = b->externs.count;
  // A table too long for one record fails the save; it is not continued in further records.
  if (2 + 6 * n > kBiffMaxBody) return kErrUnknown;
  uint8_t* p = r.buf + 4;
  biff_put_u16(p, n);
  for (uint32_t i = 0; i < n; ++i) {
    const biff_extern_sheet* e = At<biff_extern_sheet>(&b->externs, i);
    uint8_t* q = p + 2 + 6 * i;
    // References into this workbook are resolved anew, since the internal SUPBOOK's index and the
    // tabs may differ from the stored ones. For other workbooks first and last already hold plain
    // numbers and pass unchanged.
    if (e->supbook == b->supbook_self) {
      biff_put_u16(q, r.own_supbook);
      biff_put_u16(q + 2, SheetWord(r, e->first));
      biff_put_u16(q + 4, SheetWord(r, e->last));
    } else {
      biff_put_u16(q, e->supbook);
      biff_put_u16(q + 2, uint32_t(e->first));
      biff_put_u16(q + 4, uint32_t(e->last));
    }
  }
  return Emit(r, kRecExternSheet, 2 + 6 * n);
}

// The external sheets of all live names have to be registered before this runs, because
// EXTERNSHEET is already written by then. biff_save_records sees to that. The loop leaves through
// rc and never returns, so the tables made here are freed on failure too.
code_t WriteNames(save_run& r) {
  biff_book* b = r.b;
  grow_array desc{};
  biff_extern_entry* entries = nullptr;
  biff_externs externs{};
  code_t rc = biff_book_externs(b, &desc, &entries, &externs);
  for (uint32_t i = 0; rc == kOk && i < b->names.count; ++i) {
    biff_name* n = At<biff_name>(&b->names, i);
    n->record_offset_saved = r.at;
    if (!n->live) {  // a formula the decoder refused: the record as stored
      uint16_t id = 0, length = 0;
      rc = biff_read_record_header(r.src, n->record_offset, &id, &length);
      if (rc == kOk && id != kRecName) rc = kErrUnknown;
      if (rc == kOk) rc = Copy(r, n->record_offset, id, length, false);
      // A failed copy ends the loop through its own rc test.
      continue;
    }
    uint8_t* p = r.buf + 4;
    uint32_t chars = TextLength(n->rec.text, 255);
    bool wide = false;
    // One character above 0xFF makes the whole name two bytes a character.
    for (uint32_t k = 0; k < chars; ++k) wide = wide || n->rec.text[k] > 0xFF;
    // Fixed part, then a flag byte and the characters if there are any. A five-letter Latin name
    // gives 14 + 1 + 5 = 20, a wide one 14 + 1 + 10 = 25. The formula starts there.
    uint32_t head = 14 + (chars != 0 ? 1 + chars * (wide ? 2 : 1) : 0);
    uint32_t tokens = 0, total = 0;
    // Encodes straight into the record behind the space kept for the name, which is filled in
    // afterwards. tokens is the size stored in the head; total, which sets the record's length,
    // covers all that the encoder placed.
    rc = formula_to_biff(b, &externs, p + head, kBiffMaxBody - head, &tokens, &total, 0, 0, 0, &n->rec.f,
                         kBiffNameFormula, 0);
    if (rc != kOk) break;
    uint16_t options = n->options;
    uint32_t scope = 0;
    // Scope 0 is the whole workbook and a sheet's scope is its tab plus one, so the first sheet's
    // names get 1.
    if (n->rec.sheet != 0) {
      int32_t tab = n->rec.sheet == kSheetDeleted ? -1 : TabOf(b, n->rec.sheet);
      // A name of a deleted sheet keeps its place (formulas count names by place), hidden.
      if (tab < 0) options |= 0x0001;
      else scope = uint32_t(tab) + 1;
    }
    biff_put_u16(p, options);
    p[2] = 0;
    p[3] = uint8_t(chars);
    biff_put_u16(p + 4, tokens);
    biff_put_u16(p + 6, 0);
    biff_put_u16(p + 8, scope);
    std::memset(p + 10, 0, 4);
    if (chars != 0) {
      p[14] = wide ? 1 : 0;
      for (uint32_t k = 0; k < chars; ++k) {
        if (wide) biff_put_u16(p + 15 + 2 * k, n->rec.text[k]);
        else p[15 + k] = uint8_t(n->rec.text[k]);
      }
    }
    rc = Emit(r, kRecName, head + total);
  }
  // Reached on every path, a refused formula or failed write included.
  grow_array_free(&desc, reinterpret_cast<void**>(&entries));
  return rc;
}

// The texts the cells added, after the stored table's records in CONTINUE records of their own,
// and the table's counts grown by them.
code_t AppendStrings(save_run& r) {
  // Cleared first, so the walk calls this once, at the first record that is not a CONTINUE of the
  // table, or after the walk when the table came last.
  r.sst_open = false;
  auto* table = static_cast<save_strings*>(r.b->save_strings);
  if (table == nullptr || table->texts.empty()) return kOk;
  uint8_t* buf = r.buf;
  // An empty CONTINUE is opened in the buffer. biff_append_string adds each text to it and moves
  // `at` past the records it writes out; what is left in the buffer is written after the loop.
  biff_put_u16(buf, kRecContinue);
  biff_put_u16(buf + 2, 0);
  uint32_t at = r.at;
  code_t rc = kOk;
  for (const std::u16string& text : table->texts) {
    biff_string_desc d{};
    d.text = const_cast<char16_t*>(text.c_str());
    if ((rc = biff_append_string(&r.b->host, buf, r.out, nullptr, &at, kBiffMaxBody, 0, &d)) != kOk) return rc;
  }
  // A zero length means that no text is waiting in the buffer.
  if (biff_u16(buf + 2) != 0) {
    if ((rc = biff_write_record(r.out, at, buf)) != kOk) return rc;
    at += 4u + biff_u16(buf + 2);
  }
  r.at = at;
  uint32_t total = 0, unique = 0;
  if ((rc = strm_read_u32_at(r.src, r.source_sst + 4, &total)) != kOk) return rc;
  if ((rc = strm_read_u32_at(r.src, r.source_sst + 8, &unique)) != kOk) return rc;
  const uint32_t added = uint32_t(table->texts.size());
  uint8_t counts[8];
  // Added texts are not compared with each other or with stored ones, so each counts once as a
  // reference and once as a unique text. A table of 100 references and 40 texts with 3 added
  // becomes 103 and 43.
  biff_put_u32(counts, total + added);
  biff_put_u32(counts + 4, unique + added);
  r.b->sst_count_saved = unique + added;
  // Overwrites the counts in the SST header already in the output, through the encryption like the
  // rest of its body.
  return WriteAt(r, counts, 8, r.output_sst + 4, false);
}

code_t WriteDateMode(save_run& r) {
  biff_put_u16(r.buf + 4, r.b->date1904 ? 1 : 0);
  return Emit(r, kRecDateMode, 2);
}

code_t WriteCountry(save_run& r) {
  biff_put_u16(r.buf + 4, 1);
  biff_put_u16(r.buf + 6, 1);
  return Emit(r, kRecCountry, 4);
}

// The order matches kGlobalsOwned entry by entry and rises by slot in kGlobalsOrder, so that
// several kinds placed in one call still come out in canonical order.
enum GlobalsKind { kGDateMode, kGFont, kGFormat, kGXf, kGStyle, kGPalette, kGBoundSheet, kGCountry, kGExtern,
                   kGName, kGCount };
constexpr uint16_t kGlobalsOwned[kGCount] = {kRecDateMode, kRecFont,    kRecFormat,  kRecXf,
                                             kRecStyle,    kRecPalette, kRecBoundSheet, kRecCountry,
                                             kRecExternSheet, kRecName};

// Writes each owned kind not yet out whose slot is at or before the given one. When a stored XF
// (slot 24) is met first, DATEMODE, FONT, FORMAT and XF are written in front of it, and the caller
// then drops the stored XF records. placed makes each kind appear once, however many stored
// records of it follow.
code_t PlaceGlobals(save_run& r, bool placed[kGCount], int slot, uint16_t trigger) {
  for (int k = 0; k < kGCount; ++k) {
    if (placed[k] || SlotOf(kGlobalsOrder, kGlobalsOwned[k]) > slot) continue;
    placed[k] = true;
    code_t rc = kOk;
    switch (k) {
      case kGDateMode: rc = WriteDateMode(r); break;
      case kGFont: rc = WriteFonts(r); break;
      case kGFormat: rc = WriteFormats(r); break;
      case kGXf: rc = WriteXfs(r); break;
      case kGStyle: rc = WriteStyles(r); break;
      case kGPalette: rc = WritePalette(r); break;
      case kGBoundSheet: rc = WriteBoundSheets(r); break;
      case kGCountry: rc = WriteCountry(r); break;
      case kGExtern: rc = WriteExternSheet(r, trigger == kRecExternSheet); break;
      case kGName: rc = WriteNames(r); break;
    }
    if (rc != kOk) return rc;
  }
  return kOk;
}

bool GlobalsOwned(uint16_t id) {
  for (uint16_t owned : kGlobalsOwned)
    if (owned == id) return true;
  return false;
}

// Walks the stored globals once. For each record the pending shared strings are closed first, then
// the model's kinds due at this slot are placed, and only then is the record itself copied,
// adjusted or dropped. That sequence keeps added strings directly behind their table.
code_t SaveGlobals(save_run& r) {
  biff_book* b = r.b;
  biff_stream* src = r.src;
  const uint32_t size = src->size(src->context);
  bool placed[kGCount] = {};
  bool filepass = false;
  int plain_next = 0;  // the record after FILEPASS passes in plain
  uint32_t offset = 0;
  if (code_t rc = WriteBof(r, b->bof); rc != kOk) return rc;
  while (offset + 4 <= size) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(src, offset, &id, &length); rc != kOk) return rc;
    if (length > kBiffMaxBody) return kErrUnknown;
    if (id == kRecEof) break;
    const uint32_t here = offset;
    // Advanced before the branches, so a `continue` in any of them goes on to the next record.
    offset += 4u + length;
    if (r.sst_open && id != kRecContinue)
      if (code_t rc = AppendStrings(r); rc != kOk) return rc;
    int slot = SlotOf(kGlobalsOrder, id);
    if (slot >= 0)
      if (code_t rc = PlaceGlobals(r, placed, slot, id); rc != kOk) return rc;
    // Sampled before the countdown below. FILEPASS sets plain_next later in its own pass, so
    // exactly the next record walked sees 1.
    const bool plain = PlainRecord(id) || plain_next == 1;
    if (plain_next > 0) plain_next--;
    code_t rc = kOk;
    // Not copied: the BOF is out already, owned kinds come from the model, WRITEPROT is left out
    // altogether, and an EXTSST without a table before it has nothing to index.
    if (id == kRecBof || id == kRecWriteProt || GlobalsOwned(id) || id == kRecExtSst) {
      if (id == kRecExtSst && r.sst_seen) {
        // The seek index of the copied table: its positions moved with the table.
        rc = ReadBody(src, here + 4, length, r.buf + 4, false);
        // Signed 64-bit, since the table may have moved either way. A table copied from 5000 to
        // 5600 turns a stored position of 5120 into 5720. This works because the stored records of
        // the table were copied with their lengths unchanged.
        const int64_t delta = int64_t(r.output_sst) - int64_t(r.source_sst);
        // Entries of 8 bytes follow a 2-byte head. Only the absolute position in an entry's first
        // four bytes changes, and a trailing part of less than 8 bytes stays as it is.
        for (uint32_t p = 2; rc == kOk && p + 8 <= length; p += 8)
          biff_put_u32(r.buf + 4 + p, uint32_t(int64_t(biff_u32(r.buf + 4 + p)) + delta));
        if (rc == kOk) rc = Emit(r, id, length);
      }
    } else if (id == kRecFilepass) {
      // A second FILEPASS is dropped; it would restart the encryption at another offset.
      if (filepass) continue;
      filepass = true;
      rc = Copy(r, here, id, length, true);
      // Later bodies are encrypted with the source's key, from where they lie in the output.
      if (rc == kOk && r.crypt != nullptr) {
        // Set after the Copy, so encryption starts at the first byte behind the FILEPASS record.
        r.crypt->start = r.at;
        r.crypt->armed = r.source_armed;
        r.crypt->block = 0xFFFFFFFFu;
      }
      plain_next = 1;
    } else if (id == kRecWindow1) {
      rc = ReadBody(src, here + 4, length, r.buf + 4, false);
      // The active and first shown tabs stay inside the sheet table.
      if (rc == kOk && length >= 14 && b->sheets.count != 0) {
        // Body offset 10 holds the active tab and 12 the first shown one. With three sheets left,
        // 5 and 4 both become 2: the active tab is cut to the last sheet, then the first shown tab
        // to the active one.
        uint32_t last = b->sheets.count - 1;
        if (biff_u16(r.buf + 14) > last) biff_put_u16(r.buf + 14, last);
        if (biff_u16(r.buf + 16) > biff_u16(r.buf + 14)) biff_put_u16(r.buf + 16, biff_u16(r.buf + 14));
      }
      b->window1_offset_saved = r.at;
      if (rc == kOk) rc = Emit(r, id, length);
    } else if (id == kRecSupBook) {
      rc = ReadBody(src, here + 4, length, r.buf + 4, false);
      // This 4-byte form is the internal reference. Its sheet count is refreshed and its index
      // kept for the EXTERNSHEET entries.
      if (rc == kOk && length == 4 && biff_u16(r.buf + 6) == 0x0401) {
        if (r.own_supbook != 0xFFFF) continue;  // one internal reference only
        biff_put_u16(r.buf + 4, b->sheets.count);
        r.own_supbook = r.supbooks;
      }
      if (rc == kOk) rc = Emit(r, id, length);
      if (rc == kOk) r.supbooks++;
    } else if (id == kRecTabId) {
      rc = ReadBody(src, here + 4, length, r.buf + 4, false);
      // One tab number a sheet: a table that no longer fits the sheets is numbered anew.
      uint32_t n = b->sheets.count;
      // A table of the right length keeps its stored numbers; otherwise three sheets, say, get a
      // 6-byte body of 1, 2, 3.
      if (rc == kOk && length != 2 * n && 2 * n <= kBiffMaxBody) {
        for (uint32_t i = 0; i < n; ++i) biff_put_u16(r.buf + 4 + 2 * i, i + 1);
        length = uint16_t(2 * n);
      }
      if (rc == kOk) rc = Emit(r, id, length);
    } else if (id == kRecSst) {
      r.sst_seen = true;
      r.source_sst = here;
      r.output_sst = r.at;
      b->sst_offset_saved = r.at;
      // Holds as long as no texts are added; AppendStrings replaces it with the grown count.
      b->sst_count_saved = b->sst_count;
      rc = Copy(r, here, id, length, false);
      r.sst_open = true;
    } else {
      rc = Copy(r, here, id, length, plain);
    }
    if (rc != kOk) return rc;
  }
  if (r.sst_open)
    if (code_t rc = AppendStrings(r); rc != kOk) return rc;
  // 38 is the slot of EOF, the last one, so every kind that no stored record set off is written
  // now.
  if (code_t rc = PlaceGlobals(r, placed, 38, kRecEof); rc != kOk) return rc;
  if (!r.sst_seen) {
    // Texts that need the table and a workbook without one: the save cannot hold them.
    auto* table = static_cast<save_strings*>(b->save_strings);
    // The cells already hold indexes handed out for these texts, so leaving the texts out would
    // make those cells point at nothing.
    if (table != nullptr && !table->texts.empty()) return kErrUnknown;
    b->sst_offset_saved = 0;
    b->sst_count_saved = 0;
  }
  b->supbook_self_saved = r.own_supbook;
  b->supbook_count_saved = r.supbooks;
  return Emit(r, kRecEof, 0);
}

// ---- a worksheet's records the model owns

code_t WriteSelections(save_run& r, biff_sheet* s) {
  // One record for each pane that has ranges; a pane without any is passed over.
  for (const biff_pane_selection& sel : s->pane_sel) {
    if (sel.range_count == 0 || sel.ranges == nullptr) continue;
    uint32_t n = sel.range_count;
    // Each range takes 6 bytes behind a 9-byte head. Ranges beyond one record are dropped, and an
    // active range that falls among them becomes range 0.
    if (n > (kBiffMaxBody - 9) / 6) n = (kBiffMaxBody - 9) / 6;
    uint8_t* p = r.buf + 4;
    p[0] = sel.pane;
    biff_put_u16(p + 1, sel.active_row);
    biff_put_u16(p + 3, sel.active_col);
    biff_put_u16(p + 5, sel.active_range < n ? sel.active_range : 0);
    biff_put_u16(p + 7, n);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* q = p + 9 + 6 * i;
      biff_put_u16(q, sel.ranges[i].first_row);
      biff_put_u16(q + 2, sel.ranges[i].last_row);
      q[4] = sel.ranges[i].first_col;
      q[5] = sel.ranges[i].last_col;
    }
    if (code_t rc = Emit(r, kRecSelection, 9 + 6 * n); rc != kOk) return rc;
  }
  return kOk;
}

// Neighbouring columns with equal width, format and options share one record: columns 2 to 4 alike
// give a single record 2..4. A column that is not present breaks the run and gets no record.
code_t WriteColumns(save_run& r, biff_sheet* s) {
  for (uint32_t c = 0; c < 256;) {
    const biff_col_info& first = s->col_info[c];
    if (!first.present) {
      ++c;
      continue;
    }
    uint32_t last = c;
    while (last + 1 < 256) {
      const biff_col_info& next = s->col_info[last + 1];
      if (!next.present || next.width != first.width || next.xf != first.xf || next.options != first.options) break;
      ++last;
    }
    uint8_t* p = r.buf + 4;
    biff_put_u16(p, c);
    // A run reaching the last column is written as ending at 256, not 255.
    biff_put_u16(p + 2, last == 255 ? 256 : last);
    biff_put_u16(p + 4, first.width);
    biff_put_u16(p + 6, first.xf);
    biff_put_u16(p + 8, first.options);
    biff_put_u16(p + 10, 2);
    if (code_t rc = Emit(r, kRecColInfo, 12); rc != kOk) return rc;
    c = last + 1;
  }
  return kOk;
}

// The ends are one past the last used row and column: first row 3 with 5 rows gives 3 and 8. A
// sheet without rows or columns gets zeros for that pair.
code_t WriteDimensions(save_run& r, biff_sheet* s) {
  uint8_t* p = r.buf + 4;
  bool rows = s->first_row >= 0 && s->row_count != 0;
  bool cols = s->first_col >= 0 && s->col_count != 0;
  biff_put_u32(p, rows ? uint32_t(s->first_row) : 0);
  biff_put_u32(p + 4, rows ? uint32_t(s->first_row) + s->row_count : 0);
  biff_put_u16(p + 8, cols ? uint32_t(s->first_col) : 0);
  biff_put_u16(p + 10, cols ? uint32_t(s->first_col) + s->col_count : 0);
  biff_put_u16(p + 12, 0);
  return Emit(r, kRecDimensions, 14);
}

enum SheetKind { kSRowHeight, kSProtect, kSScenProtect, kSObjProtect, kSColWidth, kSColInfo, kSDimensions,
                 kSWindow2, kSPane, kSSelection, kSCount };
constexpr uint16_t kSheetOwned[kSCount] = {kRecDefaultRowHeight, kRecProtect,  kRecScenProtect, kRecObjProtect,
                                           kRecDefColWidth,      kRecColInfo,  kRecDimensions,  kRecWindow2,
                                           kRecPane,             kRecSelection};

// Progress of one worksheet's walk, zeroed for each sheet. The INDEX goes out with its stored
// positions, and these fields say where to overwrite them as the DBCELL and DEFCOLWIDTH records
// are written.
struct sheet_walk {
  biff_sheet* s;
  bool placed[kSCount];
  uint32_t index_out;  // 0: no INDEX copied
  uint32_t index_blocks;
  uint32_t dbcells;  // DBCELL records passed
  uint32_t block_row;  // output offset of the current block's first ROW; 0 none yet
  bool notes_seen;
  bool window_reached;
};

// Works like PlaceGlobals, with one more condition: WINDOW2, PANE and SELECTION wait for
// window_reached. A drawing or other late record between two row blocks would otherwise bring them
// out in the middle of the cells.
code_t PlaceSheet(save_run& r, sheet_walk& w, int slot) {
  biff_sheet* s = w.s;
  for (int k = 0; k < kSCount; ++k) {
    int own = SlotOf(kSheetOrder, kSheetOwned[k]);
    // The window records go after the cell area, whatever stands in front of it.
    if (w.placed[k] || own > slot || (own >= kWindowSlot && !w.window_reached)) continue;
    // Set even when the kind then writes nothing, as for a sheet without protection. The stored
    // record is dropped as well, which is how protection removed in the model disappears from the
    // file.
    w.placed[k] = true;
    uint8_t* p = r.buf + 4;
    code_t rc = kOk;
    switch (k) {
      case kSRowHeight:
        biff_put_u16(p, s->default_row_options);
        biff_put_u16(p + 2, s->default_row_height);
        rc = Emit(r, kRecDefaultRowHeight, 4);
        break;
      case kSProtect:
        if (s->protected_flag) {
          biff_put_u16(p, 1);
          rc = Emit(r, kRecProtect, 2);
        }
        break;
      case kSScenProtect:
      case kSObjProtect:
        if (s->protect_words[k == kSScenProtect ? 0 : 1] != 0) {
          biff_put_u16(p, 1);
          rc = Emit(r, kSheetOwned[k], 2);
        }
        break;
      case kSColWidth:
        // The INDEX keeps the position of DEFCOLWIDTH at body offset 12, which is 16 from its
        // header. r.at is still the position of the record about to be written.
        if (w.index_out != 0) {
          uint8_t field[4];
          biff_put_u32(field, r.at);
          rc = WriteAt(r, field, 4, w.index_out + 16, false);
        }
        if (rc == kOk) {
          // 0xFFFF means no character count is set; the width is then divided down at 256 units a
          // character, so 2340 gives 9.
          biff_put_u16(p, s->default_col_chars != 0xFFFF ? s->default_col_chars : s->default_col_width / 256u);
          rc = Emit(r, kRecDefColWidth, 2);
        }
        break;
      case kSColInfo: rc = WriteColumns(r, s); break;
      case kSDimensions: rc = WriteDimensions(r, s); break;
      case kSWindow2:
        std::memcpy(p, s->window, 18);
        rc = Emit(r, kRecWindow2, 18);
        break;
      case kSPane: {
        uint16_t options = uint16_t(s->window[0] | s->window[1] << 8);
        // A PANE is written when bit 3 of the window options (frozen) is set or either split
        // position is not zero.
        if ((options & 0x0008) || s->pane[0] != 0 || s->pane[1] != 0) {
          for (int i = 0; i < 4; ++i) biff_put_u16(p + 2 * i, s->pane[i]);
          p[8] = uint8_t(s->pane[4]);
          p[9] = 0;
          rc = Emit(r, kRecPane, 10);
        }
        break;
      }
      case kSSelection: rc = WriteSelections(r, s); break;
    }
    if (rc != kOk) return rc;
  }
  return kOk;
}

bool SheetOwned(uint16_t id) {
  for (uint16_t owned : kSheetOwned)
    if (owned == id) return true;
  return false;
}

// Copies one worksheet substream in stored order and puts the model's records in at their slots.
// Each output position needed later goes into a _saved field beside the current offset, which
// stays valid for the source until the new file is adopted.
code_t SaveWorksheet(save_run& r, biff_sheet* s) {
  biff_stream* src = r.src;
  const uint32_t size = src->size(src->context);
  uint32_t offset = s->bof_offset;
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(src, offset, &id, &length); rc != kOk) return rc;
  // The sheet's offset has to lead to a BOF; anything else means the stored position is wrong, and
  // the save stops.
  if (id != kRecBof) return kErrUnknown;
  offset += 4u + length;
  s->bof_offset_saved = r.at;
  s->merged_offset_saved = r.at + 20;  // merged ranges are searched from the record after the BOF
  // Zero stands for none; set below when the walk meets the record.
  s->index_offset_saved = 0;
  s->notes_offset_saved = 0;
  if (code_t rc = WriteBof(r, s->bof); rc != kOk) return rc;
  sheet_walk w{};
  w.s = s;
  while (offset + 4 <= size) {
    if (code_t rc = biff_read_record_header(src, offset, &id, &length); rc != kOk) return rc;
    if (length > kBiffMaxBody) return kErrUnknown;
    const uint32_t here = offset;
    if (id == kRecBof) {  // an embedded chart or other substream
      // The BOF's type word is at body offset 2, 6 from the header, and is read plain because a
      // BOF is never encrypted. A BOF too short to hold it counts as type 0.
      uint8_t type[2] = {0, 0};
      if (length >= 4)
        if (code_t rc = ReadBody(src, here + 6, 2, type, true); rc != kOk) return rc;
      if (biff_u16(type) == 0x0020) {
        uint32_t at = r.at;
        if (code_t rc = chunk_array_push(&s->charts_saved, &at); rc != kOk) return rc;
      }
      // Takes the nested substream whole, its EOF included. Its EOF would otherwise end the walk
      // of the sheet, and its records would set off placements.
      if (code_t rc = CopySubstream(r, &offset); rc != kOk) return rc;
      continue;
    }
    offset += 4u + length;
    if (id == kRecEof) break;
    int slot = SlotOf(kSheetOrder, id);
    // Past the last block the INDEX lists, a record of the window's slots or later ends the
    // cell area; inside it (a block may hold other records) nothing of the window is placed.
    if (id == kRecWindow2 || (slot > kWindowSlot && w.dbcells >= w.index_blocks)) w.window_reached = true;
    // Placed before the record itself is handled, so the model's records come in front of it.
    if (slot >= 0)
      if (code_t rc = PlaceSheet(r, w, slot); rc != kOk) return rc;
    code_t rc = kOk;
    if (SheetOwned(id)) {
      continue;  // written from the model
    } else if (id == kRecIndex) {
      // Copied with its stored positions. The number of blocks follows from its length: 16 fixed
      // bytes and 4 for each block, so a body of 28 lists 3.
      w.index_out = r.at;
      w.index_blocks = length >= 16 ? (uint32_t(length) - 16) / 4 : 0;
      s->index_offset_saved = r.at;
      rc = Copy(r, here, id, length, false);
    } else if (id == kRecDbCell) {
      // The INDEX lists the blocks' DBCELL records in order: each where it is written.
      if (w.index_out != 0 && w.dbcells < w.index_blocks) {
        uint8_t field[4];
        // The list starts 20 bytes from the INDEX header, so the third DBCELL (dbcells is 2) goes
        // to +28.
        biff_put_u32(field, r.at);
        rc = WriteAt(r, field, 4, w.index_out + 20 + 4 * w.dbcells, false);
      }
      // Counted even when the INDEX does not list it; the count also decides when the walk is past
      // the last block.
      w.dbcells++;
      // Its first word leads back to the block's first ROW, wherever the records between went.
      if (rc == kOk) rc = ReadBody(src, here + 4, length, r.buf + 4, false);
      // A distance backwards, not a position: a first ROW at 10000 and this DBCELL at 12500 give
      // 2500. Without a row or cell in the block the stored value stays.
      if (rc == kOk && length >= 4 && w.block_row != 0) biff_put_u32(r.buf + 4, r.at - w.block_row);
      // The next row or cell record starts a new block.
      w.block_row = 0;
      if (rc == kOk) rc = Emit(r, id, length);
    } else {
      // A block starts at its first ROW, or its first cell when it has no ROW records.
      if (slot >= SlotOf(kSheetOrder, kRecRow) && slot < SlotOf(kSheetOrder, kRecDbCell) && w.block_row == 0)
        w.block_row = r.at;
      if (id == kRecNote && !w.notes_seen) {
        w.notes_seen = true;
        // Only the first NOTE is recorded; later ones leave the offset as it is.
        s->notes_offset_saved = r.at;
      }
      rc = Copy(r, here, id, length, PlainRecord(id));
    }
    if (rc != kOk) return rc;
  }
  // At the end of the sheet the window records can wait no longer, so a sheet that had no stored
  // WINDOW2 still gets one.
  w.window_reached = true;
  if (code_t rc = PlaceSheet(r, w, 74); rc != kOk) return rc;
  return Emit(r, kRecEof, 0);
}

// Writes the substreams in tab order and then returns to the BOUNDSHEET records for their
// positions, so it has to follow SaveGlobals, which sets boundsheet_offset_saved.
code_t SaveSheets(save_run& r) {
  biff_book* b = r.b;
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    // Emptied for each save, so that positions left by an earlier one, finished or not, do not mix
    // with the new ones.
    chunk_array_free(&s->charts_saved);
    chunk_array_setup(&s->charts_saved, &b->host.allocator, sizeof(uint32_t), 10, 0);
    code_t rc = kOk;
    // Only real worksheets are rebuilt from the model; other kinds of sheet are copied record by
    // record.
    if (s->type == 0 && s->bof.type == 0x10) {
      rc = SaveWorksheet(r, s);
    } else {
      s->bof_offset_saved = r.at;
      s->merged_offset_saved = r.at + 20;
      s->index_offset_saved = s->notes_offset_saved = 0;
      // A local copy, because CopySubstream advances it and the sheet's own offset has to stay on
      // the source.
      uint32_t offset = s->bof_offset;
      rc = CopySubstream(r, &offset);
    }
    if (rc != kOk) return rc;
  }
  // The substreams' positions, which the encryption leaves in plain.
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    uint8_t field[4];
    biff_put_u32(field, s->bof_offset_saved);
    if (code_t rc = WriteAt(r, field, 4, s->boundsheet_offset_saved + 4, true); rc != kOk) return rc;
  }
  return kOk;
}

// Adapts book_stream_shift to the callback type: while cells are written into the stored stream,
// every change of its length moves the offsets the book holds behind that place.
code_t ShiftBook(void* book, uint32_t offset, int32_t delta) {
  return book_stream_shift(static_cast<biff_book*>(book), offset, delta);
}

// ---- the new file and its adoption

// A stand-in stream whose RC4 layer is a saved key state: the adopted stream takes it over.
struct key_holder {
  // A copy of the output's state, taken after the save, because the layer it came from is closed
  // with the target.
  crypt_stream key;
  stream_port layer;
  biff_stream port;
};

// Answers the RC4 query alone; port->context is the key_holder itself, so Adopt has to set it
// before the port is used.
stream_port* KeyQuery(stream_port* port, uint32_t kind) {
  return kind == kPortRc4 ? &static_cast<key_holder*>(port->context)->layer : nullptr;
}

const char16_t* const kStreamNames[3] = {u"Workbook", u"WORKBOOK", u"workbook"};

// Steps 1 to 4: the target file made and closed whole; key gets the output's RC4 state.
code_t WriteTarget(biff_book* b, const char16_t* path, key_holder* key) {
  // Writes through a second file object; the book goes on reading its own source throughout, and a
  // failure here leaves that source open.
  VFile* file = new (std::nothrow) VFile;
  if (file == nullptr) return kErrMemory;
  code_t rc = file->SetPath(path);
  uint32_t create = 1;
  if (rc == kOk && b->compound != nullptr && b->compound->file != nullptr && b->compound->file->GetPath() != nullptr) {
    // Copied through the open file the workbook reads: the document may have lost its name
    // (deleted while open) and still be read.
    rc = b->compound->file->CopyTo(file);
    // Opened only if the copy did not leave it open already.
    uint8_t open = 0;
    if (rc == kOk) file->IsOpen(&open);
    if (rc == kOk && !open) rc = file->Open(2);
    create = 0;
  } else if (rc == kOk) {
    rc = file->Create();  // a workbook made in memory: a new compound file
    if (rc == kOk) rc = file->Open(2);
  }
  if (rc != kOk) {
    delete file;
    return rc;
  }
  cfb_desc desc{file, b->host.allocator, create, 1};
  cfb* container = nullptr;
  cfb_list* root = nullptr;
  if ((rc = cfb_open(&desc, &container, &root)) != kOk) return rc;
  // The workbook stream is replaced under the name it had.
  const char16_t* name = kStreamNames[0];
  // The target is a copy of the whole container, so its other streams survive. Only the workbook
  // stream is deleted and made again under the same name; a container with none of the names fails
  // as not found.
  if (!create) {
    rc = kOleErrNotFound;
    for (const char16_t* candidate : kStreamNames) {
      cfb_entry e{};
      if (cfb_find_entry(root, candidate, &e) == kOk) {
        name = candidate;
        rc = cfb_delete_stream(root, candidate);
        break;
      }
    }
  }
  cfb_stream* stream = nullptr;
  if (rc == kOk) rc = cfb_create_stream(root, name, &stream);
  biff_stream* out = nullptr;
  if (rc == kOk) {
    stream_port port = cfb_stream_port(stream);
    // The size given is a fifth above the source's: 1,000,000 bytes give 1,200,000.
    uint32_t size = b->stream->size(b->stream->context);
    rc = biff_stream_open(&b->host, &port, size + size / 5, b->stream, &out);
  }
  if (rc == kOk) {
    stream_port* layer = biff_stream_crypt_state(out);
    if (layer == nullptr) rc = kErrUnknown;
    else rc = biff_save_records(b, b->stream, layer);
    // Flushed by hand because the close below returns no code: a page that cannot be written has
    // to fail the save here.
    if (rc == kOk) rc = pstream_flush(static_cast<pstream*>(biff_stream_page_cache(out)->context));
    // Copied only now, when the state holds the start offset and arming set at FILEPASS. Adopt
    // needs it to read the new stream.
    if (rc == kOk) key->key = *static_cast<crypt_stream*>(layer->context);
  }
  // Closed from the inside out, on failure too: the BIFF layers, the container's stream, the
  // listing, the container. The first error is the one returned.
  biff_stream_close(&out);
  if (stream != nullptr) {
    code_t closed = cfb_stream_close(stream);
    if (rc == kOk) rc = closed;
  }
  cfb_list_free(root);
  code_t closed = cfb_close(container);
  return rc != kOk ? rc : closed;
}

// Closes in the same inner to outer order and clears the pointers, so the book holds none to a
// closed container while the files are renamed.
void CloseSource(biff_book* b) {
  biff_stream_close(&b->stream);
  if (b->workbook_stream != nullptr) cfb_stream_close(b->workbook_stream);
  b->workbook_stream = nullptr;
  cfb_list_free(b->listing);
  b->listing = nullptr;
  cfb_close(b->compound);
  b->compound = nullptr;
}

// Step 5: the file at path becomes the workbook's source, every offset the save recorded with it.
code_t Adopt(biff_book* b, const char16_t* path, key_holder* key) {
  // Everything is opened into locals first. A failure before CloseSource closes only these and
  // leaves the book as it was.
  VFile* file = new (std::nothrow) VFile;
  if (file == nullptr) return kErrMemory;
  code_t rc = file->SetPath(path);
  if (rc == kOk) rc = file->Open(1);
  if (rc != kOk) {
    delete file;
    return rc;
  }
  cfb_desc desc{file, b->host.allocator, 0, 1};
  cfb* container = nullptr;
  cfb_list* listing = nullptr;
  if ((rc = cfb_open(&desc, &container, &listing)) != kOk) return rc;
  cfb_stream* stream = nullptr;
  biff_stream* opened = nullptr;
  rc = book_find_biff_stream(listing, &stream);
  if (rc == kOk) {
    // Builds a port that answers only for its key, which biff_stream_open takes in place of a
    // source stream. Callers delete key as soon as this function returns, so the opened stream
    // must not go on pointing into it.
    key->layer = crypt_stream_port(&key->key);
    key->port = biff_stream{};
    key->port.query = KeyQuery;
    key->port.context = key;
    stream_port port = cfb_stream_port(stream);
    rc = biff_stream_open(&b->host, &port, cfb_stream_size(stream), &key->port, &opened);
  }
  if (rc != kOk) {
    if (stream != nullptr) cfb_stream_close(stream);
    cfb_list_free(listing);
    cfb_close(container);
    return rc;
  }
  CloseSource(b);
  b->compound = container;
  b->listing = listing;
  b->workbook_stream = stream;
  b->stream = opened;
  // Has to follow the switch of streams: the recorded offsets are positions in the new file and
  // mean nothing in the old one. The row indexes below are then rebuilt against the new stream.
  book_commit_saved_offsets(b);
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    if (s->type != 0 || s->bof.type != 0x10) continue;
    if ((rc = sheet_index_rows(b, s)) != kOk) return rc;
  }
  return kOk;
}

// The path is the context of the port that answers kPortFilePath; a port that cannot be queried or
// does not know the kind gives null.
const char16_t* TargetPath(stream_port* target) {
  stream_port* named = target->query != nullptr ? target->query(target, kPortFilePath) : nullptr;
  return named != nullptr ? static_cast<const char16_t*>(named->context) : nullptr;
}

}  // namespace

// Writes into the workbook's stored stream, not into the output; the record walk then copies the
// result. Sheets without an INDEX are passed over, as biff_write_sheet_cells works from its
// offset.
code_t biff_save_cells(biff_book* b) {
  for (uint32_t i = 0; i < b->sheets.count; ++i) {
    biff_sheet* s = SheetAt(b, i);
    if (s->type != 0 || s->bof.type != 0x10 || s->index_offset == 0) continue;
    code_t rc = biff_write_sheet_cells(b, s, &b->host, b->record, &s->cells, b->stream, s->index_offset, ShiftBook, b);
    // Clears the INDEX's position of DEFCOLWIDTH, which the cell edits may have made stale.
    // PlaceSheet fills it in again in the output.
    if (rc == kOk) rc = strm_write_u32_at(b->stream, s->index_offset + 16, 0);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Runs the substream copy outside a full save. The book is left null, which works because
// CopySubstream does not touch it. Both offsets move only on success, and an output without an RC4
// layer is written as it is.
code_t biff_copy_substream(biff_stream* source, uint32_t* source_offset, stream_port* output,
                           uint32_t* output_offset, uint8_t* buffer) {
  save_run r{};
  r.src = source;
  r.out = output;
  stream_port* layer = output->query != nullptr ? output->query(output, kPortRc4) : nullptr;
  r.crypt = layer != nullptr ? static_cast<crypt_stream*>(layer->context) : nullptr;
  r.buf = buffer;
  r.at = *output_offset;
  code_t rc = CopySubstream(r, source_offset);
  if (rc == kOk) *output_offset = r.at;
  return rc;
}

code_t biff_save_string_add(biff_book* b, const char16_t* text, uint32_t* index) {
  auto* table = static_cast<save_strings*>(b->save_strings);
  // The table exists only while biff_save_records runs; at any other time the call fails.
  if (table == nullptr) return kErrUnknown;
  *index = table->base + uint32_t(table->texts.size());
  // Each call adds an entry, even for a text added before, and null becomes an empty text. *index
  // is taken first, so it is the place this entry gets.
  table->texts.emplace_back(text != nullptr ? text : u"");
  return kOk;
}

code_t biff_save_records(biff_book* b, biff_stream* source, stream_port* output) {
  // The cells go into the stored stream first: their formulas add the external sheets they
  // name before the globals are written, and so do the names' formulas.
  save_strings strings{b->sst_count, {}};
  // strings lives on this function's stack, so the book's pointer to it is cleared on every way
  // out.
  struct Scope {
    biff_book* b;
    ~Scope() { b->save_strings = nullptr; }
  } scope{b};
  b->save_strings = &strings;
  if (code_t rc = biff_save_cells(b); rc != kOk) return rc;
  for (uint32_t i = 0; i < b->names.count; ++i) {
    biff_name* n = At<biff_name>(&b->names, i);
    // Names that are not live are copied as stored and have no formula to register.
    if (n->live)
      if (code_t rc = biff_formula_register_externs(b, &n->rec.f); rc != kOk) return rc;
  }
  save_run r{};
  r.b = b;
  r.src = source;
  r.out = output;
  // The output port's context has to be the RC4 layer's state; nothing here checks its kind.
  r.crypt = static_cast<crypt_stream*>(output->context);
  r.buf = b->record;
  r.own_supbook = 0xFFFF;
  if (stream_port* layer = biff_stream_crypt_state(source); layer != nullptr)
    r.source_armed = static_cast<crypt_stream*>(layer->context)->armed;
  // Nothing is encrypted before the output's FILEPASS.
  if (r.crypt != nullptr) r.crypt->armed = 0;
  // The globals come first: they record where each BOUNDSHEET lies, and SaveSheets fills in the
  // positions.
  code_t rc = SaveGlobals(r);
  if (rc == kOk) rc = SaveSheets(r);
  return rc;
}

// Saves to the target's path and leaves the workbook reading from it. A BIFF book is adopted only
// after the target was written and closed without error; any other workbook goes to wbrec_save.
code_t biff_process_workbook(void* workbook, stream_port* target) {
  if (workbook == nullptr || target == nullptr) return kErrInvalidParameter;
  biff_book* b = biff_book_of(workbook);
  if (b == nullptr) {
    // A package is written through the target's path: the program's port holds no handle.
    const char16_t* named = TargetPath(target);
    // Without a path the caller's port goes on unchanged.
    if (named == nullptr) return wbrec_save(workbook, target);
    stream_port by_path{};
    by_path.query = [](stream_port* port, uint32_t kind) -> stream_port* { return kind == kPortFilePath ? port : nullptr; };
    by_path.context = const_cast<char16_t*>(named);
    return wbrec_save(workbook, &by_path);
  }
  const char16_t* path = TargetPath(target);
  if (path == nullptr) return kErrInvalidParameter;
  key_holder* key = new (std::nothrow) key_holder{};
  if (key == nullptr) return kErrMemory;
  code_t rc = WriteTarget(b, path, key);
  if (rc == kOk) rc = Adopt(b, path, key);
  delete key;
  return rc;
}

namespace {

// The port answers the path query with itself, so its context has to be the path text and has to
// outlive the call.
stream_port* PathQuery(stream_port* port, uint32_t kind) { return kind == kPortFilePath ? port : nullptr; }

// The new file, complete beside the document, takes the document's name: the old one is moved
// aside, the new one takes its name, and only then is the old one deleted. When a move fails
// the document keeps its name and content; *adopt is the file the workbook reads from then on.
code_t PutInPlace(const char16_t* path, const std::u16string& fresh, const std::u16string& kept,
                  const char16_t** adopt) {
  auto device = [](const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); };
  *adopt = fresh.c_str();
  // Nothing has moved yet at this point, so the document still has its name and the caller reads
  // on from the new file under its temporary one.
  if (!MoveFileW(device(path), device(kept.c_str()))) return GetLastError();
  if (!MoveFileW(device(fresh.c_str()), device(path))) {
    // Taken before the move back, which would overwrite the last error.
    code_t rc = GetLastError();
    MoveFileW(device(kept.c_str()), device(path));
    return rc;
  }
  *adopt = path;
  // The result is ignored: the save has succeeded, and a file that cannot be deleted just stays
  // behind under its .old name.
  DeleteFileW(device(kept.c_str()));
  return kOk;
}

}  // namespace

// Writes the complete new file beside the document and swaps the names only after that succeeds.
// An error while writing removes the new file and leaves the document untouched.
code_t biff_save_in_place(void* workbook, const char16_t* path) {
  if (workbook == nullptr || path == nullptr) return kErrInvalidParameter;
  std::u16string fresh = std::u16string(path) + u".new";
  std::u16string kept = std::u16string(path) + u".old";
  auto device = [](const std::u16string& s) { return reinterpret_cast<LPCWSTR>(s.c_str()); };
  DeleteFileW(device(fresh));  // left by an interrupted save
  // Will point either into fresh or at path, so fresh has to live until the adoption is done.
  const char16_t* adopt = nullptr;
  biff_book* b = biff_book_of(workbook);
  if (b == nullptr) {
    stream_port target{};
    target.query = PathQuery;
    target.context = const_cast<char16_t*>(fresh.c_str());
    code_t rc = wbrec_save(workbook, &target);
    if (rc != kOk) {
      DeleteFileW(device(fresh));
      return rc;
    }
    // The package reads the new file through a handle of its own, which would keep the file
    // from being renamed: it is let go for the renames and the package reads the file again
    // wherever it then stands, as a BIFF book does below.
    xlsx_package* p = xlsx_doc_package(workbook);
    if (p != nullptr) xlsx_save_release_file(p);
    // The package adopts a file even when the swap fails, since it let go of its own; adopt then
    // names the new file under its temporary name.
    rc = PutInPlace(path, fresh, kept, &adopt);
    code_t adopted = p != nullptr ? xlsx_save_adopt_file(p, adopt) : kOk;
    return rc != kOk ? rc : adopted;
  }
  key_holder* key = new (std::nothrow) key_holder{};
  if (key == nullptr) return kErrMemory;
  code_t rc = WriteTarget(b, fresh.c_str(), key);
  if (rc != kOk) {
    DeleteFileW(device(fresh));
    delete key;
    return rc;
  }
  // Comes after the new file is complete and before the renames, which the workbook's own handle
  // on the document would block. From here until Adopt succeeds the book has no source.
  CloseSource(b);
  rc = PutInPlace(path, fresh, kept, &adopt);
  // The workbook reads the new content wherever it stands.
  code_t adopted = Adopt(b, adopt, key);
  delete key;
  // A failed rename is reported ahead of an adoption error.
  return rc != kOk ? rc : adopted;
}

}  // namespace sheet
