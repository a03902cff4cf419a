/*
 * Turns cell blocks into length-prefixed little-endian byte records and rebuilds them from the
 * run's swap stream. A save first adds up the exact record size with the size functions, picks a
 * place in the stream, then pushes every slot through one buffered writer. A load resets the one
 * buffered reader to the record and parses slot by slot, down through operands, formulas, nodes
 * and values. Size, put and get functions describe the same layout three times, so a change to one
 * needs the same change in the other two. Pointers travel as indexes into a table that both
 * directions share.
 */
#include "sheet/engine/swap_file.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/cell_store.h"

namespace sheet {

namespace {

constexpr uint32_t kRefBase = 3;  // 0 null; 1 and 2 are literal sheet words of references
// 10000 units are 20000 bytes, which stays under the kSwapBufferSize limit of 30000 that
// swap_reserve and swap_fill put on a single request. Long texts are therefore moved in several
// pieces, and a chunk of 15000 units or more would be refused.
constexpr uint32_t kUnitChunk = 10000;

// ---- references

code_t RefToIndex(swap_file* f, const void* ptr, uint32_t* out) {
  if (ptr == nullptr) {
    *out = 0;
    return kOk;
  }
  for (uint32_t i = 0; i < f->refs_desc.count; ++i)
    if (f->refs[i] == ptr) {
      *out = i + kRefBase;
      return kOk;
    }
  void* data = f->refs;
  void* p = const_cast<void*>(ptr);
  code_t rc = grow_array_push(&f->refs_desc, &data, &p);
  // The array may have moved while growing, so the pointer is stored back before the result is
  // checked.
  f->refs = static_cast<void**>(data);
  if (rc != kOk) return rc;
  *out = f->refs_desc.count - 1 + kRefBase;
  return kOk;
}

// Reverses RefToIndex. With two entries in the table only 0, 3 and 4 are accepted; 1 and 2 are
// refused here, because swap_get_cell_ref handles those literal words before it calls this.
code_t IndexToRef(swap_file* f, uint32_t index, void** out) {
  if (index == 0) {
    *out = nullptr;
    return kOk;
  }
  if (index < kRefBase || index - kRefBase >= f->refs_desc.count) return kErrUnknown;
  *out = f->refs[index - kRefBase];
  return kOk;
}

// ---- writer

code_t Put(swap_writer* w, const void* bytes, uint32_t n) {
  code_t rc = swap_reserve(w, n);
  if (rc != kOk) return rc;
  std::memcpy(w->buffer + w->buffered, bytes, n);
  w->buffered += n;
  return kOk;
}

// Writes the buffered bytes at w->offset and moves the offset behind them, so successive flushes
// of one record follow each other. On an error the buffer stays as it was; swap_save_block is what
// discards it.
code_t FlushWriter(swap_writer* w) {
  if (w->buffered == 0) return kOk;
  code_t err = kOk;
  uint32_t written = w->port.write(w->port.context, w->buffer, w->buffered, w->offset, &err);
  if (written < w->buffered && err != kOk) return err;
  w->offset += w->buffered;
  w->buffered = 0;
  return kOk;
}

// Stores each unit low byte first, without a terminator or a length; callers write the length
// themselves.
code_t PutUnits(swap_writer* w, const wchar* units, uint32_t n) {
  while (n > 0) {
    uint32_t k = n < kUnitChunk ? n : kUnitChunk;
    uint8_t* at;
    code_t rc = swap_reserve(w, k * 2);
    if (rc != kOk) return rc;
    at = w->buffer + w->buffered;
    for (uint32_t i = 0; i < k; ++i) {
      at[2 * i] = uint8_t(units[i]);
      at[2 * i + 1] = uint8_t(units[i] >> 8);
    }
    w->buffered += k * 2;
    units += k;
    n -= k;
  }
  return kOk;
}

// ---- reader

code_t Take(swap_reader* r, void* out, uint32_t n) {
  if (n > r->left) return kErrUnknown;  // past the end of the block record: damaged
  code_t rc = swap_fill(r, n);
  if (rc != kOk) return rc;
  std::memcpy(out, r->buffer + r->pos, n);
  r->pos += n;
  r->left -= n;
  return kOk;
}

code_t TakeUnits(swap_reader* r, wchar* out, uint32_t n) {
  while (n > 0) {
    uint32_t k = n < kUnitChunk ? n : kUnitChunk;
    if (k * 2 > r->left) return kErrUnknown;
    code_t rc = swap_fill(r, k * 2);
    if (rc != kOk) return rc;
    const uint8_t* at = r->buffer + r->pos;
    for (uint32_t i = 0; i < k; ++i) out[i] = wchar(at[2 * i] | (at[2 * i + 1] << 8));
    r->pos += k * 2;
    r->left -= k * 2;
    out += k;
    n -= k;
  }
  return kOk;
}

// Covers every kind number from 0 up to kNodeConcat plus two more. A new kind numbered inside that
// range would be sized, written and read as two 16-bit operand indexes.
bool IsBinary(uint32_t k) { return k <= kNodeConcat || k == kNodeRange || k == kNodeIntersect; }

code_t GetValueAt(swap_file* f, calc_value* v, int depth);
code_t GetContentsAt(swap_file* f, calc_operand* op, int depth);
code_t GetFormulaAt(swap_file* f, formula* fm, int depth);

}  // namespace

// ---- sizes

uint32_t swap_value_size(const calc_value* v) {
  switch (v->kind) {
    case kValueEmpty: return 2;
    case kValueInt: return 6;
    case kValueNumber: return 10;
    case kValueText: return 6 + 2 * wstr_len(v->u.text);
    case kValueError:
    case kValueBool: return 4;
    case kValueArray: {
      uint32_t total = 10;
      size_t n = size_t(v->u.array.rows) * v->u.array.cols;
      for (size_t i = 0; i < n; ++i) total += swap_value_size(&v->u.array.elems[i]);
      return total;
    }
    default: return 2;
  }
}

// Counts the 2-byte kind plus what swap_put_node writes for it. A cell reference is 2 + 14: three
// 32-bit words and two flag bytes. A function with 3 arguments is 6 + 6 = 12.
uint32_t swap_node_size(const formula_node* n) {
  uint32_t k = n->kind;
  if (IsBinary(k)) return 6;
  switch (k) {
    case kNodeFunction: return 6 + 2 * n->argc;
    case kNodeName: return 8;
    case kNodeConstant: return 2 + swap_cell_content_size(&n->operand);
    case kNodeCellRef: return 16;
    case kNodeNeg:
    case kNodePlus:
    case kNodePercent: return 4;
    case kNodeEmbedded: return 2 + swap_cell_content_size(&n->operand) + swap_formula_size(&n->sub);
    case kNodeRef3dUnresolved: return 8;
    case kNodeArea3dUnresolved: return 12;
    case kNodeExternName: return 10;
    case kNodeShared: return 6;
    case kNodeArea3dError: return 10;
    default: return 2;
  }
}

uint32_t swap_formula_size(const formula* f) {
  // A text formula holds 2 bytes of flags, a 4-byte length and the units with their terminator.
  // For a text of 4 units that is 2 + 4 + 10 = 16, the same as (4 + 4) * 2.
  if (!formula_is_parsed(f)) return (wstr_len(f->text) + 4) * 2;
  uint32_t total = 4;
  for (uint32_t i = 0; f->nodes != nullptr && i < f->count; ++i) total += swap_node_size(&f->nodes[i]);
  return total;
}

uint32_t swap_cell_content_size(const calc_operand* op) {
  switch (op->kind) {
    case kOperandConstant: return 2 + swap_value_size(&op->u.value);
    // The 3 is the 2-byte kind and the one extra byte that follows the cached value.
    case kOperandFormula: return 3 + swap_formula_size(&op->u.formula.f) + swap_value_size(&op->u.formula.cached);
    case kOperandArea: return 30;
    default: return 2;
  }
}

// ---- create and close

code_t swap_create(const stream_port* port, swap_file** out) {
  *out = nullptr;
  if (port == nullptr || port->read == nullptr || port->write == nullptr || port->truncate == nullptr)
    return kErrUnknown;
  swap_file* f = static_cast<swap_file*>(std::calloc(1, sizeof(swap_file)));
  if (f == nullptr) return kErrMemory;
  f->reader.port = *port;
  f->writer.port = *port;
  f->refs_desc = {sizeof(void*), 0, 0};
  port->truncate(port->context, 0);
  f->end_of_file = 0;
  *out = f;
  return kOk;
}

// Frees the table of references but not the objects it points at, which belong to others. Calling
// it on a null file does nothing, and the caller's pointer is cleared.
void swap_close(swap_file** file) {
  swap_file* f = *file;
  if (f == nullptr) return;
  f->writer.port.truncate(f->writer.port.context, 0);
  void* data = f->refs;
  grow_array_free(&f->refs_desc, &data);
  std::free(f);
  *file = nullptr;
}

// ---- writer

code_t swap_reserve(swap_writer* w, uint32_t n) {
  if (n >= kSwapBufferSize) return kErrUnknown;
  if (n >= kSwapBufferSize - w->buffered) return FlushWriter(w);
  return kOk;
}

code_t swap_put_u16(swap_writer* w, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return Put(w, b, 2);
}

code_t swap_put_u32(swap_writer* w, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return Put(w, b, 4);
}

code_t swap_put_u64(swap_writer* w, uint64_t v) {
  code_t rc = swap_put_u32(w, uint32_t(v));
  return rc != kOk ? rc : swap_put_u32(w, uint32_t(v >> 32));
}

code_t swap_put_value(swap_file* f, const calc_value* v) {
  swap_writer* w = &f->writer;
  code_t rc = swap_put_u16(w, uint16_t(v->kind));
  if (rc != kOk) return rc;
  switch (v->kind) {
    case kValueInt: return swap_put_u32(w, uint32_t(v->u.i));
    case kValueNumber: {
      uint64_t bits;
      // The double travels as its bit pattern, so it comes back exactly, with no rounding through
      // text.
      std::memcpy(&bits, &v->u.d, 8);
      return swap_put_u64(w, bits);
    }
    case kValueText: {
      uint32_t n = wstr_len(v->u.text);
      rc = swap_put_u32(w, n);
      return rc != kOk ? rc : PutUnits(w, v->u.text, n);
    }
    case kValueError: return swap_put_u16(w, uint16_t(v->u.error));
    case kValueBool: return swap_put_u16(w, v->u.flag);
    case kValueArray: {
      rc = swap_put_u32(w, v->u.array.rows);
      if (rc == kOk) rc = swap_put_u32(w, v->u.array.cols);
      size_t n = size_t(v->u.array.rows) * v->u.array.cols;
      for (size_t i = 0; rc == kOk && i < n; ++i) rc = swap_put_value(f, &v->u.array.elems[i]);
      return rc;
    }
    default: return kOk;
  }
}

code_t swap_put_cell_ref(swap_file* f, const cell_ref* r) {
  uint32_t sheet = 0;
  code_t rc = kOk;
  // Sheet words below kRefBase are literals and are written as they stand. Anything else is an
  // object's address and is replaced by its table index, which starts at kRefBase, so the reader
  // can tell the two apart by the number alone.
  if (r->sheet < kRefBase) sheet = uint32_t(r->sheet);
  else rc = RefToIndex(f, reinterpret_cast<const void*>(r->sheet), &sheet);
  if (rc == kOk) rc = swap_put_u32(&f->writer, sheet);
  if (rc == kOk) rc = swap_put_u32(&f->writer, uint32_t(r->col));
  if (rc == kOk) rc = swap_put_u32(&f->writer, uint32_t(r->row));
  uint8_t rel[2] = {r->col_rel, r->row_rel};
  if (rc == kOk) rc = Put(&f->writer, rel, 2);
  return rc;
}

code_t swap_put_contents(swap_file* f, const calc_operand* op) {
  code_t rc = swap_put_u16(&f->writer, uint16_t(op->kind));
  if (rc != kOk) return rc;
  switch (op->kind) {
    case kOperandConstant: return swap_put_value(f, &op->u.value);
    case kOperandFormula:
      rc = swap_put_formula(f, &op->u.formula.f);
      if (rc == kOk) rc = swap_put_value(f, &op->u.formula.cached);
      if (rc == kOk) rc = Put(&f->writer, &op->u.formula.extra, 1);
      return rc;
    case kOperandArea:
      rc = swap_put_cell_ref(f, &op->u.area->first);
      return rc != kOk ? rc : swap_put_cell_ref(f, &op->u.area->second);
    default: return kOk;
  }
}

code_t swap_put_formula(swap_file* f, const formula* fm) {
  code_t rc = swap_put_u16(&f->writer, fm->flags);
  if (rc != kOk) return rc;
  // The reader chooses its branch by the kFormulaText bit in the flags written just above, so
  // formula_is_parsed has to agree with that bit.
  if (!formula_is_parsed(fm)) {
    uint32_t n = wstr_len(fm->text) + 1;
    rc = swap_put_u32(&f->writer, n);
    if (rc == kOk) rc = PutUnits(&f->writer, fm->text != nullptr ? fm->text : u"", n - 1);
    if (rc == kOk) rc = swap_put_u16(&f->writer, 0);
    return rc;
  }
  // A formula without a node array is written with count 0, as swap_formula_size assumes, whatever
  // its count field says.
  uint16_t count = fm->nodes != nullptr ? fm->count : 0;
  rc = swap_put_u16(&f->writer, count);
  for (uint32_t i = 0; rc == kOk && i < count; ++i) rc = swap_put_node(f, &fm->nodes[i]);
  return rc;
}

code_t swap_put_node(swap_file* f, const formula_node* n) {
  swap_writer* w = &f->writer;
  code_t rc = swap_put_u16(w, uint16_t(n->kind));
  if (rc != kOk) return rc;
  uint32_t k = n->kind;
  uint32_t ref = 0;
  if (IsBinary(k)) {
    rc = swap_put_u16(w, n->a);
    return rc != kOk ? rc : swap_put_u16(w, n->b);
  }
  switch (k) {
    case kNodeFunction:
      rc = swap_put_u16(w, uint16_t(n->word));
      if (rc == kOk) rc = swap_put_u16(w, uint16_t(n->argc));
      // Indexes are fetched through formula_node_arg_index, so arguments kept inline and those in
      // a separate list have the same form in the stream.
      for (uint32_t i = 0; rc == kOk && i < n->argc; ++i) rc = swap_put_u16(w, formula_node_arg_index(n, i));
      return rc;
    case kNodeName:
    case kNodeShared:
      rc = RefToIndex(f, n->ref, &ref);
      if (rc == kOk && k == kNodeName) rc = swap_put_u16(w, n->a);
      if (rc == kOk) rc = swap_put_u32(w, ref);
      return rc;
    case kNodeConstant: return swap_put_contents(f, &n->operand);
    case kNodeCellRef: return swap_put_cell_ref(f, &n->cref);
    case kNodeNeg:
    case kNodePlus:
    case kNodePercent: return swap_put_u16(w, n->a);
    case kNodeEmbedded:
      rc = swap_put_contents(f, &n->operand);
      return rc != kOk ? rc : swap_put_formula(f, &n->sub);
    case kNodeRef3dUnresolved:
      rc = swap_put_u16(w, n->a);
      if (rc == kOk) rc = swap_put_u16(w, n->b);
      if (rc == kOk) rc = swap_put_u16(w, uint16_t(n->word));
      return rc;
    case kNodeArea3dUnresolved:
      rc = swap_put_u16(w, n->a);
      if (rc == kOk) rc = swap_put_u16(w, n->b);
      if (rc == kOk) rc = swap_put_u32(w, n->word);
      if (rc == kOk) rc = swap_put_u16(w, uint16_t(n->argc));
      return rc;
    case kNodeExternName:
      rc = RefToIndex(f, n->ref, &ref);
      if (rc == kOk) rc = swap_put_u16(w, n->a);
      if (rc == kOk) rc = swap_put_u16(w, n->b);
      if (rc == kOk) rc = swap_put_u32(w, ref);
      return rc;
    case kNodeArea3dError: {
      uint32_t first = 0, last = 0;
      // Both sheet words go through the table as if they were pointers, with no exception for
      // small literals. They still come back unchanged, because the table returns the stored value
      // without following it.
      rc = RefToIndex(f, reinterpret_cast<const void*>(n->sheet1), &first);
      if (rc == kOk) rc = RefToIndex(f, reinterpret_cast<const void*>(n->sheet2), &last);
      if (rc == kOk) rc = swap_put_u32(w, first);
      if (rc == kOk) rc = swap_put_u32(w, last);
      return rc;
    }
    default: return kOk;
  }
}

// Writes all slots as one record: a 4-byte total that includes itself, then the slots. One free
// slot and one cell holding an integer make 4 + 4 + (23 + 8) = 39 bytes. The total goes out before
// any slot, so a size function that disagrees with its put function would give a record with a
// false length.
code_t swap_save_block(swap_file* f, uint32_t* offset, const cell_rec* slots, uint32_t count) {
  uint64_t total = 4;
  for (uint32_t i = 0; i < count; ++i)
    total += slots[i].refs == 0 ? 4 : 23 + uint64_t(swap_cell_content_size(&slots[i].content));
  if (total > UINT32_MAX) return kErrUnknown;
  uint32_t length = uint32_t(total);
  uint32_t at = *offset;
  const uint32_t old_offset = *offset, old_end = f->end_of_file;
  bool append = at == kNoSwapOffset;
  // A block that already has a record is rewritten in place when the new form fits the length
  // stored there; otherwise it moves to the end and *offset changes. The stored length becomes the
  // new one, so a record that shrinks from 5000 to 3000 bytes and then grows to 4000 moves.
  if (!append) {
    uint8_t b[4];
    code_t err = kOk;
    uint32_t got = f->reader.port.read(f->reader.port.context, b, 4, at, &err);
    if (got < 4) return err != kOk ? err : kErrUnknown;
    uint32_t old = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    append = length > old;
  }
  if (append) {
    // Offsets are 32-bit, so the sum is done in 64 bits and a stream that would outgrow them is
    // refused before any state changes.
    if (uint64_t(f->end_of_file) + length > UINT32_MAX - 1) return kErrUnknown;
    at = f->end_of_file;
    *offset = at;
    f->end_of_file += length;
  }
  swap_writer* w = &f->writer;
  w->offset = at;
  w->buffered = 0;
  code_t rc = swap_put_u32(w, length);
  for (uint32_t i = 0; rc == kOk && i < count; ++i) {
    const cell_rec& c = slots[i];
    if (c.refs == 0) {
      // A free slot is just the word 4. A used slot's word is at least 19 + 2 = 21, so the reader
      // can tell them apart.
      rc = swap_put_u32(w, 4);
      continue;
    }
    // This word leaves out its own 4 bytes, which is why it uses 19 where the total above uses 23.
    // A cell with an integer gets 19 + 8 = 27, and swap_get_cell checks that exactly that many
    // bytes were consumed.
    rc = swap_put_u32(w, 19 + swap_cell_content_size(&c.content));
    if (rc == kOk) rc = swap_put_u32(w, c.col);
    if (rc == kOk) rc = swap_put_u32(w, c.row);
    if (rc == kOk) rc = swap_put_u16(w, c.xf);
    if (rc == kOk) rc = Put(w, &c.flags, 1);
    if (rc == kOk) rc = swap_put_u32(w, c.chain_next_sheet);
    if (rc == kOk) rc = swap_put_u32(w, c.chain_next_cell);
    if (rc == kOk) rc = swap_put_contents(f, &c.content);
  }
  if (rc == kOk) rc = FlushWriter(w);
  // After a failure the buffer may still hold part of this record; it must not reach the stream
  // with the next one.
  w->buffered = 0;
  if (rc != kOk && append) {
    // Nothing valid was left at the new place: the block keeps its old record (or none), so
    // that a later save does not read a length that was never written.
    *offset = old_offset;
    f->end_of_file = old_end;
  }
  return rc;
}

// ---- reader

code_t swap_fill(swap_reader* r, uint32_t n) {
  if (n >= kSwapBufferSize) return kErrUnknown;
  if (r->end - r->pos >= n) return kOk;
  uint32_t rest = r->end - r->pos;
  std::memmove(r->buffer, r->buffer + r->pos, rest);
  // The first fill of a block asks for no more than about its length, so a small block does not
  // cost a full buffer. If that is too little for the request, or on later fills once limit is
  // cleared, the whole buffer is used.
  uint32_t cap = r->limit != 0 && r->limit < kSwapBufferSize ? r->limit : kSwapBufferSize;
  if (cap < rest + n) cap = kSwapBufferSize;
  uint32_t want = cap - rest;
  r->limit = 0;
  code_t err = kOk;
  uint32_t got = r->port.read(r->port.context, r->buffer + rest, want, r->offset, &err);
  // Later fills ask for a full buffer and may run past the end of the stream, so a short read is
  // acceptable. What decides is whether the n requested bytes arrived.
  if (got < want && err != kOk && err != kErrEof) return err;
  if (got > want) got = want;
  r->end = rest + got;
  r->offset += got;
  r->pos = 0;
  return r->end >= n ? kOk : kErrUnknown;
}

code_t swap_get_u16(swap_reader* r, uint16_t* v) {
  uint8_t b[2];
  code_t rc = Take(r, b, 2);
  if (rc == kOk) *v = uint16_t(b[0] | (b[1] << 8));
  return rc;
}

code_t swap_get_u32(swap_reader* r, uint32_t* v) {
  uint8_t b[4];
  code_t rc = Take(r, b, 4);
  if (rc == kOk) *v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return rc;
}

code_t swap_get_u64(swap_reader* r, uint64_t* v) {
  uint32_t lo = 0, hi = 0;
  code_t rc = swap_get_u32(r, &lo);
  if (rc == kOk) rc = swap_get_u32(r, &hi);
  if (rc == kOk) *v = uint64_t(lo) | (uint64_t(hi) << 32);
  return rc;
}

namespace {

// Fills v and sets its kind only at the end, so a failed read leaves a value that owns no memory.
// On success the caller owns any text or array elements.
code_t GetValueAt(swap_file* f, calc_value* v, int depth) {
  std::memset(v, 0, sizeof *v);
  swap_reader* r = &f->reader;
  uint16_t kind = 0;
  code_t rc = swap_get_u16(r, &kind);
  if (rc != kOk) return rc;
  switch (kind) {
    case kValueEmpty: break;
    case kValueInt: {
      uint32_t x = 0;
      rc = swap_get_u32(r, &x);
      v->u.i = int32_t(x);
      break;
    }
    case kValueNumber: {
      uint64_t bits = 0;
      rc = swap_get_u64(r, &bits);
      std::memcpy(&v->u.d, &bits, 8);
      break;
    }
    case kValueText: {
      uint32_t n = 0;
      rc = swap_get_u32(r, &n);
      if (rc != kOk) break;
      // Lengths are checked against the bytes left before memory is requested, so a damaged count
      // cannot cause a huge allocation. An empty text comes back as a null pointer.
      if (n > r->left / 2) return kErrUnknown;
      if (n == 0) break;
      wchar* t = static_cast<wchar*>(std::malloc((size_t(n) + 1) * sizeof(wchar)));
      if (t == nullptr) return kErrMemory;
      rc = TakeUnits(r, t, n);
      if (rc != kOk) {
        std::free(t);
        return rc;
      }
      t[n] = 0;
      v->u.text = t;
      break;
    }
    case kValueError: {
      uint16_t e = 0;
      rc = swap_get_u16(r, &e);
      v->u.error = e;
      break;
    }
    case kValueBool: {
      uint16_t b = 0;
      rc = swap_get_u16(r, &b);
      v->u.flag = uint8_t(b);
      break;
    }
    case kValueArray: {
      uint32_t rows = 0, cols = 0;
      rc = swap_get_u32(r, &rows);
      if (rc == kOk) rc = swap_get_u32(r, &cols);
      if (rc != kOk) return rc;
      // Elements may not be arrays themselves, both dimensions must fit the 16-bit fields, and
      // every element needs at least 2 bytes for its kind, which bounds the product by left / 2.
      if (depth > 0 || rows > 0xFFFF || cols > 0xFFFF || uint64_t(rows) * cols > r->left / 2)
        return kErrUnknown;
      size_t n = size_t(rows) * cols;
      // At least one element is requested because calloc may return null for zero, which would
      // look like a lack of memory.
      calc_value* elems = static_cast<calc_value*>(std::calloc(n ? n : 1, sizeof(calc_value)));
      if (elems == nullptr) return kErrMemory;
      for (size_t i = 0; i < n; ++i) {
        rc = GetValueAt(f, &elems[i], depth + 1);
        if (rc != kOk) {
          while (i-- > 0) value_free(&elems[i]);
          std::free(elems);
          return rc;
        }
      }
      v->u.array = {uint16_t(rows), uint16_t(cols), elems};
      break;
    }
    default: break;
  }
  if (rc == kOk) v->kind = kind;
  return rc;
}

// Reads one node of a formula with count nodes. Operand and argument indexes are checked against
// count, since later code uses them to index the node array. A node that fails after its kind was
// read releases what it had gathered, so the caller frees only the nodes before it.
code_t GetNodeAt(swap_file* f, formula_node* n, uint32_t count, int depth) {
  swap_reader* r = &f->reader;
  uint16_t kind = 0;
  code_t rc = swap_get_u16(r, &kind);
  if (rc != kOk) return rc;
  std::memset(n, 0, sizeof *n);
  auto index_ok = [count](uint16_t i) { return i < count; };
  if (IsBinary(kind)) {
    rc = swap_get_u16(r, &n->a);
    if (rc == kOk) rc = swap_get_u16(r, &n->b);
    if (rc == kOk && (!index_ok(n->a) || !index_ok(n->b))) rc = kErrUnknown;
    if (rc == kOk) n->kind = kind;
    return rc;
  }
  uint32_t ref = 0;
  switch (kind) {
    case kNodeFunction: {
      uint16_t number = 0, argc = 0;
      rc = swap_get_u16(r, &number);
      if (rc == kOk) rc = swap_get_u16(r, &argc);
      if (rc != kOk) return rc;
      if (argc > r->left / 2) return kErrUnknown;
      uint16_t* list = nullptr;
      // Up to kInlineArgs indexes go into the node itself; a longer list gets its own allocation,
      // which is attached to the node only once every index has been read and checked.
      if (argc > kInlineArgs) {
        list = static_cast<uint16_t*>(std::malloc(argc * sizeof(uint16_t)));
        if (list == nullptr) return kErrMemory;
      }
      uint16_t* at = list != nullptr ? list : n->args;
      for (uint32_t i = 0; rc == kOk && i < argc; ++i) {
        rc = swap_get_u16(r, &at[i]);
        if (rc == kOk && !index_ok(at[i])) rc = kErrUnknown;
      }
      if (rc != kOk) {
        std::free(list);
        return rc;
      }
      n->word = number;
      n->argc = argc;
      if (list != nullptr) n->arg_list = list;
      break;
    }
    case kNodeName:
    case kNodeShared:
      if (kind == kNodeName) rc = swap_get_u16(r, &n->a);
      if (rc == kOk) rc = swap_get_u32(r, &ref);
      if (rc == kOk) rc = IndexToRef(f, ref, &n->ref);
      break;
    case kNodeConstant: rc = GetContentsAt(f, &n->operand, depth + 1); break;
    case kNodeCellRef: rc = swap_get_cell_ref(f, &n->cref); break;
    case kNodeNeg:
    case kNodePlus:
    case kNodePercent:
      rc = swap_get_u16(r, &n->a);
      if (rc == kOk && !index_ok(n->a)) rc = kErrUnknown;
      break;
    case kNodeEmbedded:
      rc = GetContentsAt(f, &n->operand, depth + 1);
      if (rc == kOk) {
        rc = GetFormulaAt(f, &n->sub, depth + 1);
        // The clearing at the end of the function would lose this operand's memory, so it is
        // released here.
        if (rc != kOk) operand_free(&n->operand);
      }
      break;
    case kNodeRef3dUnresolved: {
      uint16_t low = 0;
      rc = swap_get_u16(r, &n->a);
      if (rc == kOk) rc = swap_get_u16(r, &n->b);
      if (rc == kOk) rc = swap_get_u16(r, &low);
      n->word = low;
      break;
    }
    case kNodeArea3dUnresolved: {
      uint16_t last_col = 0;
      rc = swap_get_u16(r, &n->a);
      if (rc == kOk) rc = swap_get_u16(r, &n->b);
      if (rc == kOk) rc = swap_get_u32(r, &n->word);
      if (rc == kOk) rc = swap_get_u16(r, &last_col);
      n->argc = last_col;
      break;
    }
    case kNodeExternName:
      rc = swap_get_u16(r, &n->a);
      if (rc == kOk) rc = swap_get_u16(r, &n->b);
      if (rc == kOk) rc = swap_get_u32(r, &ref);
      if (rc == kOk) rc = IndexToRef(f, ref, &n->ref);
      break;
    case kNodeArea3dError: {
      uint32_t first = 0, last = 0;
      void* a = nullptr;
      void* b = nullptr;
      rc = swap_get_u32(r, &first);
      if (rc == kOk) rc = swap_get_u32(r, &last);
      if (rc == kOk) rc = IndexToRef(f, first, &a);
      if (rc == kOk) rc = IndexToRef(f, last, &b);
      n->sheet1 = reinterpret_cast<uintptr_t>(a);
      n->sheet2 = reinterpret_cast<uintptr_t>(b);
      break;
    }
    default: break;
  }
  if (rc == kOk) n->kind = kind;
  else std::memset(n, 0, sizeof *n);
  return rc;
}

code_t GetFormulaAt(swap_file* f, formula* fm, int depth) {
  std::memset(fm, 0, sizeof *fm);
  // Formulas and operands can nest inside each other's nodes. The limit keeps damaged data from
  // recursing until the stack runs out.
  if (depth > 16) return kErrUnknown;
  swap_reader* r = &f->reader;
  uint16_t flags = 0;
  code_t rc = swap_get_u16(r, &flags);
  if (rc != kOk) return rc;
  if (flags & kFormulaText) {
    uint32_t n = 0;
    rc = swap_get_u32(r, &n);
    if (rc != kOk) return rc;
    // Unlike a text value, this length counts the stored terminator, so even an empty formula text
    // has length 1 and 0 means damage.
    if (n == 0 || n > r->left / 2) return kErrUnknown;
    wchar* t = static_cast<wchar*>(std::malloc((size_t(n) + 1) * sizeof(wchar)));
    if (t == nullptr) return kErrMemory;
    rc = TakeUnits(r, t, n);
    if (rc != kOk) {
      std::free(t);
      return rc;
    }
    t[n - 1] = 0;
    // A text read back is the cell's own copy, whatever group owned the one written.
    fm->flags = (flags & kFormulaArrayMember) ? uint16_t(flags | kFormulaOwnsText) : flags;
    fm->text = t;
    return kOk;
  }
  uint16_t count = 0;
  rc = swap_get_u16(r, &count);
  if (rc != kOk) return rc;
  // Each node takes at least the 2 bytes of its kind, so a larger count cannot be real.
  if (count > r->left / 2) return kErrUnknown;
  fm->flags = flags;
  if (count == 0) return kOk;
  formula_node* nodes = static_cast<formula_node*>(std::calloc(count, sizeof(formula_node)));
  if (nodes == nullptr) return kErrMemory;
  for (uint32_t i = 0; i < count; ++i) {
    rc = GetNodeAt(f, &nodes[i], count, depth);
    if (rc != kOk) {
      for (uint32_t k = 0; k < i; ++k) formula_node_free_contents(&nodes[k]);
      std::free(nodes);
      fm->flags = 0;
      return rc;
    }
  }
  fm->count = count;
  fm->nodes = nodes;
  return kOk;
}

code_t GetContentsAt(swap_file* f, calc_operand* op, int depth) {
  std::memset(op, 0, sizeof *op);
  if (depth > 16) return kErrUnknown;
  uint16_t kind = 0;
  code_t rc = swap_get_u16(&f->reader, &kind);
  if (rc != kOk) return rc;
  switch (kind) {
    case kOperandConstant: return GetValueAt(f, &op->u.value, 0);
    case kOperandFormula:
      rc = GetFormulaAt(f, &op->u.formula.f, depth);
      if (rc != kOk) return rc;
      // The kind is set before the cached value is read so that operand_free, on a later failure,
      // knows there is a formula to release.
      op->kind = kOperandFormula;
      rc = GetValueAt(f, &op->u.formula.cached, 0);
      if (rc == kOk) rc = Take(&f->reader, &op->u.formula.extra, 1);
      if (rc != kOk) {
        operand_free(op);
        std::memset(op, 0, sizeof *op);
      }
      return rc;
    case kOperandArea: {
      area_ref area{};
      rc = swap_get_cell_ref(f, &area.first);
      if (rc == kOk) rc = swap_get_cell_ref(f, &area.second);
      if (rc != kOk) return rc;
      return operand_init_area(op, &area);
    }
    default:
      op->kind = kind;
      return kOk;
  }
}

}  // namespace

code_t swap_get_value(swap_file* f, calc_value* v) { return GetValueAt(f, v, 0); }
code_t swap_get_contents(swap_file* f, calc_operand* op) { return GetContentsAt(f, op, 0); }
code_t swap_get_formula(swap_file* f, formula* fm) { return GetFormulaAt(f, fm, 0); }
// A lone node comes without the formula that would bound its indexes, so only the index 0xFFFF is
// refused here; the caller has to check the rest.
code_t swap_get_node(swap_file* f, formula_node* n) { return GetNodeAt(f, n, 0xFFFF, 0); }

code_t swap_get_cell_ref(swap_file* f, cell_ref* ref) {
  swap_reader* r = &f->reader;
  uint32_t sheet = 0, col = 0, row = 0;
  uint8_t rel[2] = {0, 0};
  code_t rc = swap_get_u32(r, &sheet);
  if (rc == kOk) rc = swap_get_u32(r, &col);
  if (rc == kOk) rc = swap_get_u32(r, &row);
  if (rc == kOk) rc = Take(r, rel, 2);
  if (rc != kOk) return rc;
  if (sheet < kRefBase) {
    ref->sheet = sheet;
  } else {
    void* p = nullptr;
    rc = IndexToRef(f, sheet, &p);
    if (rc != kOk) return rc;
    ref->sheet = reinterpret_cast<uintptr_t>(p);
  }
  ref->col = int32_t(col);
  ref->row = int32_t(row);
  ref->col_rel = rel[0];
  ref->row_rel = rel[1];
  return kOk;
}

// Reads one slot. A free slot yields an all-zero record. The reference count is not stored: a used
// cell comes back with refs 1, set last, so a slot that failed still counts as free.
code_t swap_get_cell(swap_file* f, cell_rec* cell) {
  swap_reader* r = &f->reader;
  uint32_t n = 0;
  code_t rc = swap_get_u32(r, &n);
  if (rc != kOk) return rc;
  std::memset(cell, 0, sizeof *cell);
  if (n <= 4) return kOk;  // a free slot
  if (n - 4 > r->left) return kErrUnknown;
  uint32_t before = r->left;
  rc = swap_get_u32(r, &cell->col);
  if (rc == kOk) rc = swap_get_u32(r, &cell->row);
  if (rc == kOk) rc = swap_get_u16(r, &cell->xf);
  if (rc == kOk) rc = Take(r, &cell->flags, 1);
  if (rc == kOk) rc = swap_get_u32(r, &cell->chain_next_sheet);
  if (rc == kOk) rc = swap_get_u32(r, &cell->chain_next_cell);
  if (rc == kOk) rc = GetContentsAt(f, &cell->content, 0);
  if (rc != kOk) return rc;
  if (before - r->left != n) {
    // The slot's length word disagrees with what it holds: damaged.
    operand_free(&cell->content);
    std::memset(&cell->content, 0, sizeof cell->content);
    return kErrUnknown;
  }
  cell->refs = 1;
  return kOk;
}

// Loads the record at offset into count slots, which should be the number it was saved with. On an
// error it stops at once; slots read before that keep their contents, and the caller must release
// them.
code_t swap_load_block(swap_file* f, uint32_t offset, cell_rec* slots, uint32_t count) {
  swap_reader* r = &f->reader;
  uint8_t b[4];
  code_t err = kOk;
  uint32_t got = r->port.read(r->port.context, b, 4, offset, &err);
  if (got < 4) return err != kOk ? err : kErrUnknown;
  uint32_t length = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  if (length < 4) return kErrUnknown;
  r->offset = offset + 4;
  // The reader is shared by all blocks, so bytes buffered from an earlier load are dropped here.
  // They belong to another place or may since have been rewritten.
  r->end = r->pos = 0;
  r->limit = length;
  r->left = length - 4;
  for (uint32_t i = 0; i < count; ++i) {
    code_t rc = swap_get_cell(f, &slots[i]);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace sheet
