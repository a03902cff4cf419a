/*
 * Finds the note of a cell and its text by walking the worksheet's records forward, one header at
 * a time. A NOTE record matching row and column gives an object id; the OBJ record with that id
 * then leads through a drawing or CONTINUE record and a TXO to the CONTINUE that holds the
 * characters. Embedded substreams are stepped over whole, so their records are not taken for the
 * sheet's. A search that meets EOF or WINDOW2 ends with kOk and an empty result.
 */
#include "sheet/formats/biff_notes.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/record_port.h"
#include "sheet/formats/biff_string.h"

namespace sheet {

namespace {

// A short read is an error even when the stream reports none: kErrEof then stands for it.
code_t read_at(biff_stream* s, uint32_t offset, void* buffer, uint32_t n) {
  if (n == 0) return kOk;
  code_t error = kErrEof;
  uint32_t got = s->read(s->context, buffer, n, offset, &error);
  if (got == n) return kOk;
  return error != kOk ? error : kErrEof;
}


}  // namespace

// After a nested substream *p is already at the next record while *id and *length still describe
// the BOF, so callers must go on without adding the length.
code_t biff_next_record(biff_stream* s, uint32_t* p, uint16_t* id, uint16_t* length, bool* nested) {
  *nested = false;
  if (code_t rc = biff_read_record_header(s, *p, id, length); rc != kOk) return rc;
  if (*id == kRecBof) {
    uint32_t size = 0;
    if (code_t rc = biff_substream_length(s, *p, &size); rc != kOk) return rc;
    *p += size;
    *nested = true;
  }
  return kOk;
}

void biff_note_free(biff_note* note) {
  if (note == nullptr) return;
  std::free(note->text);
  std::free(note);
}

code_t biff_substream_length(biff_stream* s, uint32_t offset, uint32_t* length) {
  uint32_t depth = 0;
  for (uint32_t p = offset;;) {
    uint16_t id = 0, size = 0;
    if (code_t rc = biff_read_record_header(s, p, &id, &size); rc != kOk) return rc;
    p += 4u + size;
    if (id == kRecBof) depth++;
    // For BOF BOF EOF EOF the depth runs 1, 2, 1, 0 and the last EOF ends the count. An EOF met at
    // depth 0, when offset is not at a BOF, ends it too.
    if (id == kRecEof && (depth == 0 || --depth == 0)) {
      *length = p - offset;
      return kOk;
    }
  }
}

code_t biff_sheet_has_note(biff_stream* s, uint32_t notes_offset, uint16_t col, uint16_t row, int* flag) {
  *flag = 0;
  if (notes_offset == 0) return kOk;
  for (uint32_t p = notes_offset;;) {
    uint16_t id = 0, length = 0;
    bool nested = false;
    if (code_t rc = biff_next_record(s, &p, &id, &length, &nested); rc != kOk) return rc;
    if (nested) continue;
    if (id == kRecEof || id == kRecWindow2) return kOk;
    if (id == kRecNote && length >= 4) {
      uint8_t rc_bytes[4];
      if (code_t rc = read_at(s, p + 4, rc_bytes, 4); rc != kOk) return rc;
      if (biff_u16(rc_bytes) == row && biff_u16(rc_bytes + 2) == col) {
        *flag = 1;
        return kOk;
      }
    }
    p += 4u + length;
  }
}

code_t biff_read_note(biff_stream* s, uint32_t text_offset, uint32_t notes_offset, uint16_t col, uint16_t row,
                      biff_note** out) {
  *out = nullptr;
  if (notes_offset == 0) return kOk;
  uint16_t object_id = 0;
  for (uint32_t p = notes_offset;;) {
    uint16_t id = 0, length = 0;
    bool nested = false;
    if (code_t rc = biff_next_record(s, &p, &id, &length, &nested); rc != kOk) return rc;
    if (nested) continue;
    if (id == kRecEof || id == kRecWindow2) return kOk;
    if (id == kRecNote && length >= 8) {
      uint8_t body[8];
      if (code_t rc = read_at(s, p + 4, body, 8); rc != kOk) return rc;
      if (biff_u16(body) == row && biff_u16(body + 2) == col) {
        object_id = biff_u16(body + 6);
        break;
      }
    }
    p += 4u + length;
  }
  biff_note* note = static_cast<biff_note*>(std::calloc(1, sizeof(biff_note)));
  if (note == nullptr) return kErrMemory;
  note->row = row;
  note->col = col;
  note->object_id = object_id;
  // A cell whose NOTE exists but whose text is not found still gets a note, with text null.
  if (code_t rc = biff_read_note_text(s, text_offset, object_id, &note->text); rc != kOk) {
    biff_note_free(note);
    return rc;
  }
  *out = note;
  return kOk;
}

code_t biff_read_note_text(biff_stream* s, uint32_t offset, uint16_t object_id, char16_t** out) {
  *out = nullptr;
  bool container = false, group = false;
  uint16_t previous = 0, id = 0, length = 0;
  uint32_t p = offset;
  for (;;) {
    bool nested = false;
    if (code_t rc = biff_next_record(s, &p, &id, &length, &nested); rc != kOk) return rc;
    if (nested) {
      // Forgets the record before the substream, so that an OBJ right after it does not pass as
      // following a drawing.
      previous = 0;
      continue;
    }
    if (id == kRecEof || id == kRecWindow2) return kOk;
    if (id == kRecMsoDrawing && length >= 8) {
      uint8_t head[16] = {};
      uint32_t n = length < 16 ? length : 16;
      if (code_t rc = read_at(s, p + 4, head, n); rc != kOk) return rc;
      if (biff_u32(head) == 0xF002000Fu) {
        container = true;
        // The next drawing record inside it: a group container, or the drawing record whose
        // length is stepped over to reach one.
        if (n >= 12) {
          uint32_t inner = biff_u32(head + 8);
          if (inner == 0xF003000Fu) {
            group = true;
          } else if ((inner >> 16) == 0xF008 && n >= 16) {
            uint32_t skip = biff_u32(head + 12);
            // With skip 8 the next header starts at body byte 24, so the body must have at least
            // 28 bytes.
            uint32_t at = 8 + 8 + skip;  // within the body: header of the record after it
            if (uint64_t(at) + 4 <= length) {
              uint8_t after[4];
              if (code_t rc = read_at(s, p + 4 + at, after, 4); rc != kOk) return rc;
              if (biff_u32(after) == 0xF003000Fu) group = true;
            }
          }
        }
      }
    }
    if (id == kRecObj && length >= 8) {
      uint8_t idb[2];
      if (code_t rc = read_at(s, p + 10, idb, 2); rc != kOk) return rc;
      if (biff_u16(idb) == object_id) break;
    }
    previous = id;
    p += 4u + length;
  }
  // OBJ found at p: drawing (or CONTINUE) before and after, then TXO, then CONTINUE.
  if (!container || !group || (previous != kRecMsoDrawing && previous != kRecContinue)) return kOk;
  p += 4u + length;
  if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
  if (id != kRecMsoDrawing && id != kRecContinue) return kOk;
  p += 4u + length;
  if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
  if (id != kRecTxo || length < 12) return kOk;
  uint16_t n = 0;
  if (code_t rc = strm_read_u16_at(s, p + 14, &n); rc != kOk) return rc;
  p += 4u + length;
  if (code_t rc = biff_read_record_header(s, p, &id, &length); rc != kOk) return rc;
  if (id != kRecContinue) return kOk;
  // malloc(0) may return null, which would be taken for lack of memory, so an empty body still
  // asks for one byte.
  uint8_t* body = static_cast<uint8_t*>(std::malloc(length != 0 ? length : 1));
  if (body == nullptr) return kErrMemory;
  if (code_t rc = read_at(s, p + 4, body, length); rc != kOk) {
    std::free(body);
    return rc;
  }
  // n is the character count from the TXO, not the CONTINUE's length. The caller owns the text and
  // releases it with std::free, as biff_note_free does.
  char16_t* text = static_cast<char16_t*>(std::malloc((size_t(n) + 1) * sizeof(char16_t)));
  if (text == nullptr) {
    std::free(body);
    return kErrMemory;
  }
  uint32_t size = 0;
  biff_string_read_counted(body, length, n, text, &size);
  std::free(body);
  *out = text;
  return kOk;
}

}  // namespace sheet
