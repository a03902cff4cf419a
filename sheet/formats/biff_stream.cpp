/*
 * Stacks the layers of a BIFF stream and moves records and strings through the topmost one. A page
 * cache lies over the file, a cipher layer over the cache, and an extent layer on top takes
 * insertions and deletions. Record headers are read and written with the cipher switched off,
 * bodies with it on. Strings that outgrow a record are carried on in CONTINUE records. A port from
 * either open function has to be released with biff_stream_close, which finds the lower layers by
 * querying it.
 */
#include "sheet/formats/biff_stream.h"

#include <cstdlib>
#include <cstring>

#include "sheet/engine/paged_stream.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/formula/values.h"

namespace sheet {

namespace {

// Turns a short read into an error, even when the port itself reported kOk. Zero bytes succeed
// without touching the port.
code_t read_exact(stream_port* port, void* buffer, uint32_t n, uint32_t offset) {
  if (n == 0) return kOk;
  code_t error = kErrEof;
  if (port->read == nullptr) return kErrUnknown;
  uint32_t got = port->read(port->context, buffer, n, offset, &error);
  if (got == n) return kOk;
  return error != kOk ? error : kErrEof;
}

code_t write_exact(stream_port* port, const void* buffer, uint32_t n, uint32_t offset) {
  if (n == 0) return kOk;
  code_t error = kErrUnknown;
  if (port->write == nullptr) return kErrUnknown;
  uint32_t put = port->write(port->context, buffer, n, offset, &error);
  if (put == n) return kOk;
  return error != kOk ? error : kErrUnknown;
}

// Null means that no cipher layer answered, which callers take as a stream without encryption.
crypt_stream* crypt_layer(stream_port* port) {
  if (port == nullptr || port->query == nullptr) return nullptr;
  stream_port* layer = port->query(port, kPortRc4);
  return layer != nullptr ? static_cast<crypt_stream*>(layer->context) : nullptr;
}

code_t insert_exact(xstream* x, const void* bytes, uint32_t n, uint32_t offset) {
  if (n == 0) return kOk;
  code_t error = kErrUnknown;
  if (xstream_insert(x, bytes, n, offset, &error) == n) return kOk;
  return error != kOk ? error : kErrUnknown;
}

}  // namespace

// The text comes from the C heap, but runs and phonetic data from the host allocator, so they must
// not be freed alike. Clearing the struct makes a second call harmless.
void biff_string_desc_free(const host_allocator* a, biff_string_desc* s) {
  if (s == nullptr) return;
  std::free(s->text);
  if (s->runs != nullptr) a->free(a->context, s->runs);
  if (s->phonetic != nullptr) a->free(a->context, s->phonetic);
  std::memset(s, 0, sizeof(*s));
}

code_t biff_read_record_header(biff_stream* s, uint32_t offset, uint16_t* id, uint16_t* length) {
  uint8_t header[4];
  biff_stream_set_plain(s, 1);
  code_t rc = read_exact(s, header, 4, offset);
  // Cleared before rc is looked at, so a failed read does not leave the cipher switched off for
  // later bodies.
  biff_stream_set_plain(s, 0);
  if (rc != kOk) return rc;
  if (id != nullptr) *id = biff_u16(header);
  if (length != nullptr) *length = biff_u16(header + 2);
  return kOk;
}

code_t biff_read_record(biff_stream* s, uint32_t offset, uint8_t* buffer, uint16_t count) {
  uint16_t id = 0, length = 0;
  if (code_t rc = biff_read_record_header(s, offset, &id, &length); rc != kOk) return rc;
  // 0xFFFF asks for the whole body. A smaller count reads its beginning, while the length put into
  // buffer stays the stored one. The buffer's size is not known here, so callers must have room
  // for 4 + n bytes.
  uint32_t n = count == 0xFFFF ? length : count;
  if (code_t rc = read_exact(s, buffer + 4, n, offset + 4); rc != kOk) return rc;
  biff_put_u16(buffer, id);
  biff_put_u16(buffer + 2, length);
  return kOk;
}

// Overwrites the bytes at offset and inserts nothing, so the space must already fit the length
// given in the buffer.
code_t biff_write_record(stream_port* port, uint32_t offset, const uint8_t* buffer) {
  crypt_stream* layer = crypt_layer(port);
  if (layer != nullptr) crypt_stream_set_plain_write(layer, 1);
  code_t rc = write_exact(port, buffer, 4, offset);
  if (layer != nullptr) crypt_stream_set_plain_write(layer, 0);
  if (rc != kOk) return rc;
  return write_exact(port, buffer + 4, biff_u16(buffer + 2), offset + 4);
}

void biff_stream_set_plain(biff_stream* s, int flag) {
  if (crypt_stream* layer = crypt_layer(s); layer != nullptr) crypt_stream_set_plain_read(layer, flag);
}

stream_port* biff_stream_crypt_state(biff_stream* s) {
  return s != nullptr && s->query != nullptr ? s->query(s, kPortRc4) : nullptr;
}

stream_port* biff_stream_page_cache(biff_stream* s) {
  return s != nullptr && s->query != nullptr ? s->query(s, kPortPaged) : nullptr;
}

// Relies on the port being the extent layer's own, as both open functions make it: its context is
// then the xstream.
xstream* biff_stream_extent(biff_stream* s) { return s != nullptr ? static_cast<xstream*>(s->context) : nullptr; }

code_t biff_stream_create_empty(const engine_env* env, biff_stream** out) {
  *out = nullptr;
  // Allocated before the extent layer is opened, so nothing can fail once that layer exists.
  biff_stream* port = static_cast<biff_stream*>(std::malloc(sizeof(biff_stream)));
  if (port == nullptr) return kErrMemory;
  // No base is set, so the content comes from insertions alone.
  xstream_desc d{};
  d.spare = env->second;
  d.allocator = env->allocator;
  xstream* x = nullptr;
  if (code_t rc = xstream_open(&d, &x); rc != kOk) {
    std::free(port);
    return rc;
  }
  *static_cast<stream_port*>(port) = xstream_port(x);
  *out = port;
  return kOk;
}

code_t biff_stream_open(const engine_env* env, const stream_port* file_stream, uint32_t size_hint,
                        biff_stream* source, biff_stream** out) {
  *out = nullptr;
  // Stays null without a source or when the source has no cipher layer.
  const crypt_stream* key = nullptr;
  if (stream_port* layer = biff_stream_crypt_state(source); layer != nullptr)
    key = static_cast<const crypt_stream*>(layer->context);
  host_allocator a = env->allocator;
  uint64_t free_bytes = a.free_memory != nullptr ? a.free_memory() : 0;
  pstream* paged = nullptr;
  if (code_t rc = pstream_open(file_stream, &a, pstream_pages_for(size_hint, free_bytes), &paged); rc != kOk)
    return rc;
  stream_port paged_port = pstream_port(paged);
  crypt_stream* crypt = nullptr;
  // The layers are built from the file upwards, each on the port of the one below, and a failure
  // releases them in reverse order.
  if (code_t rc = crypt_stream_create(&paged_port, key, &crypt); rc != kOk) {
    pstream_close(&paged);
    return rc;
  }
  biff_stream* port = static_cast<biff_stream*>(std::malloc(sizeof(biff_stream)));
  if (port == nullptr) {
    crypt_stream_free(&crypt);
    pstream_close(&paged);
    return kErrMemory;
  }
  xstream_desc d{};
  d.base = crypt_stream_port(crypt);
  d.spare = env->second;
  d.allocator = a;
  xstream* x = nullptr;
  if (code_t rc = xstream_open(&d, &x); rc != kOk) {
    std::free(port);
    crypt_stream_free(&crypt);
    pstream_close(&paged);
    return rc;
  }
  *static_cast<stream_port*>(port) = xstream_port(x);
  *out = port;
  return kOk;
}

void biff_stream_close(biff_stream** s) {
  if (s == nullptr || *s == nullptr) return;
  biff_stream* port = *s;
  // Both lower layers are looked up first, because the query goes through the port and the extent
  // layer that is closed next. Closing then runs from the top down.
  crypt_stream* crypt = crypt_layer(port);
  stream_port* paged_port = biff_stream_page_cache(port);
  pstream* paged = paged_port != nullptr ? static_cast<pstream*>(paged_port->context) : nullptr;
  xstream* x = static_cast<xstream*>(port->context);
  xstream_close(&x);
  if (crypt != nullptr) crypt_stream_free(&crypt);
  if (paged != nullptr) pstream_close(&paged);
  std::free(port);
  *s = nullptr;
}

code_t biff_nest_push(biff_nest_stack* stack, uint32_t value) {
  const host_allocator* a = stack->allocator;
  void* grown = a->realloc(a->context, stack->values, size_t(stack->count + 1) * sizeof(uint32_t));
  if (grown == nullptr) return kErrMemory;
  stack->values = static_cast<uint32_t*>(grown);
  stack->values[stack->count++] = value;
  return kOk;
}

void biff_nest_pop(biff_nest_stack* stack) {
  if (stack->count == 0) return;
  const host_allocator* a = stack->allocator;
  // The last value frees the array outright instead of asking the host for a block of size 0.
  if (--stack->count == 0) {
    a->free(a->context, stack->values);
    stack->values = nullptr;
    return;
  }
  void* shrunk = a->realloc(a->context, stack->values, size_t(stack->count) * sizeof(uint32_t));
  // If shrinking fails, the larger block stays in use, which does no harm as the count is already
  // lowered.
  if (shrunk != nullptr) stack->values = static_cast<uint32_t*>(shrunk);
}

// bytes starts at the option byte, behind the character count, and must hold up to 7 bytes.
// Options 0x0C with 3 runs give 12 run bytes and a header of 1 + 2 + 4 = 7.
void biff_string_header_info(const uint8_t* bytes, uint8_t* options, uint32_t* run_bytes, uint32_t* phonetic_size,
                             uint32_t* header_size) {
  uint8_t o = bytes[0];
  uint32_t header = 1, runs = 0, phonetic = 0;
  if (o & 0x08) {
    runs = 4u * biff_u16(bytes + header);
    header += 2;
  }
  if (o & 0x04) {
    phonetic = biff_u32(bytes + header);
    header += 4;
  }
  if (options != nullptr) *options = o;
  if (run_bytes != nullptr) *run_bytes = runs;
  if (phonetic_size != nullptr) *phonetic_size = phonetic;
  if (header_size != nullptr) *header_size = header;
}

// offset is at the option byte, and text needs room for n + 1 units. The characters are read as
// one stretch, so they must not be broken by a CONTINUE header.
code_t biff_read_string_at(biff_stream* s, uint32_t offset, uint32_t n, char16_t* text, uint32_t* byte_size) {
  uint8_t head[7] = {};
  // The header is read in pieces so that bytes are fetched only once the options show that they
  // exist.
  if (code_t rc = read_exact(s, head, 1, offset); rc != kOk) return rc;
  uint32_t header = 1;
  if (head[0] & 0x08) {
    if (code_t rc = read_exact(s, head + 1, 2, offset + 1); rc != kOk) return rc;
    header = 3;
  }
  if (head[0] & 0x04) {
    if (code_t rc = read_exact(s, head + header, 4, offset + header); rc != kOk) return rc;
    header += 4;
  }
  uint32_t runs = 0, phonetic = 0;
  biff_string_header_info(head, nullptr, &runs, &phonetic, nullptr);
  // For 5 characters with options 0x09 and 2 runs, the size is 3 + 10 + 8 = 21.
  uint32_t width = (head[0] & 0x01) ? 2 : 1;
  *byte_size = header + n * width + runs + phonetic;
  // One read for the characters, widened in place from the back.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(text);
  if (code_t rc = read_exact(s, bytes, n * width, offset + header); rc != kOk) return rc;
  if (width == 2) {
    for (uint32_t i = 0; i < n; i++) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  } else {
    // Unit i covers bytes 2i and 2i + 1, so going forward, text[0] would overwrite the second
    // character before it was read.
    for (uint32_t i = n; i-- > 0;) text[i] = char16_t(bytes[i]);
  }
  text[n] = 0;
  return kOk;
}

namespace {

// The record being built in buffer: flushes it at *offset and restarts it as a CONTINUE.
code_t flush_record(uint8_t* buffer, uint32_t length, stream_port* port, xstream* x, uint32_t* offset) {
  // port overwrites at *offset and x inserts there; a null one is skipped. *offset moves on in
  // either case.
  biff_put_u16(buffer + 2, length);
  if (port != nullptr)
    if (code_t rc = biff_write_record(port, *offset, buffer); rc != kOk) return rc;
  if (x != nullptr)
    if (code_t rc = insert_exact(x, buffer, 4 + length, *offset); rc != kOk) return rc;
  *offset += 4 + length;
  biff_put_u16(buffer, kRecContinue);
  biff_put_u16(buffer + 2, 0);
  return kOk;
}

}  // namespace

// Appends to the record being built in buffer, whose length field must be current. Filled records
// are written out, but the last one stays in buffer for the caller to extend or write.
code_t biff_append_string(const engine_env* env, uint8_t* buffer, stream_port* port, xstream* x, uint32_t* offset,
                          uint16_t max_body, int short_form, const biff_string_desc* str) {
  (void)env;
  if (max_body > kBiffMaxBody) max_body = kBiffMaxBody;
  uint32_t count = 0;
  while (str->text != nullptr && str->text[count] != 0) count++;
  // Longer text is cut to what the count field can hold.
  if (short_form && count > 255) count = 255;
  if (!short_form && count > 0xFFFF) count = 0xFFFF;
  // The string's header and first character must share one record, so this adds up their size: the
  // long form with runs and a first character up to 0xFF needs 3 + 2 + 1 = 6.
  uint32_t need = short_form ? 2 : 3;
  if (str->run_count != 0) need += 2;
  if (str->phonetic_size != 0) need += 4;
  if (count != 0) need += str->text[0] > 0xFF ? 2 : 1;
  if (max_body < need) return kErrUnknown;
  uint32_t length = biff_u16(buffer + 2);
  uint32_t limit = 4u + max_body;
  // With max_body 100 the limit is 104; a length of 97 and a need of 6 make 107, so the record is
  // flushed and the string starts in a CONTINUE.
  if (length + 4 + need > limit) {
    if (code_t rc = flush_record(buffer, length, port, x, offset); rc != kOk) return rc;
    length = 0;
  }
  uint32_t w = 4 + length;
  if (short_form) {
    buffer[w++] = uint8_t(count);
  } else {
    biff_put_u16(buffer + w, count);
    w += 2;
  }
  // Remembered because the width bit is set later, once the segment's characters have been looked
  // at.
  uint32_t option_at = w;
  buffer[w++] = 0;
  if (str->run_count != 0) {
    buffer[option_at] |= 0x08;
    biff_put_u16(buffer + w, str->run_count);
    w += 2;
  }
  if (str->phonetic_size != 0) {
    buffer[option_at] |= 0x04;
    biff_put_u32(buffer + w, str->phonetic_size);
    w += 4;
  }
  uint32_t chars = 0, run_bytes = 4u * str->run_count, runs_done = 0, phon_done = 0;
  for (;;) {
    // Characters of this segment: 16-bit when any that fits is above 255.
    if (chars < count) {
      uint32_t room = limit - w;
      bool wide = false;
      // Looks as far as 8-bit characters would reach, so a wide one beyond the first room / 2 also
      // makes this segment 16-bit.
      for (uint32_t i = chars; i < count && i - chars < room; i++)
        if (str->text[i] > 0xFF) wide = true;
      if (wide) buffer[option_at] |= 0x01;
      uint32_t fit = wide ? room / 2 : room;
      uint32_t take = count - chars < fit ? count - chars : fit;
      for (uint32_t i = 0; i < take; i++, chars++) {
        if (wide) {
          biff_put_u16(buffer + w, str->text[chars]);
          w += 2;
        } else {
          buffer[w++] = uint8_t(str->text[chars]);
        }
      }
    }
    if (chars == count) {
      // Rounded down to whole 4-byte runs so that none is split between records: 10 free bytes
      // take 8.
      uint32_t room = (limit - w) & ~3u;
      uint32_t take = run_bytes - runs_done < room ? run_bytes - runs_done : room;
      if (take != 0) std::memcpy(buffer + w, str->runs + runs_done, take);
      w += take;
      runs_done += take;
      if (runs_done == run_bytes) {
        // Phonetic data starts once the runs are complete and, unlike them, may break at any byte.
        uint32_t left = str->phonetic_size - phon_done;
        uint32_t space = limit - w;
        uint32_t put = left < space ? left : space;
        if (put != 0) std::memcpy(buffer + w, str->phonetic + phon_done, put);
        w += put;
        phon_done += put;
      }
    }
    if (chars == count && runs_done == run_bytes && phon_done == str->phonetic_size) break;
    // Something is left: go on in a CONTINUE record.
    if (code_t rc = flush_record(buffer, w - 4, port, x, offset); rc != kOk) return rc;
    w = 4;
    // A CONTINUE that resumes characters begins with its own option byte, so the width may change
    // there; one that resumes runs or phonetic data has none.
    if (chars < count) {
      option_at = w;
      buffer[w++] = 0;
    }
    if (w >= limit) return kErrUnknown;
  }
  biff_put_u16(buffer + 2, w - 4);
  return kOk;
}

code_t biff_write_short_record(xstream* x, uint16_t id, uint16_t value, uint32_t* offset) {
  uint8_t bytes[6];
  biff_put_u16(bytes, id);
  biff_put_u16(bytes + 2, 2);
  biff_put_u16(bytes + 4, value);
  return biff_write_bytes(x, bytes, 6, offset);
}

code_t biff_write_empty_record(xstream* x, uint16_t id, uint32_t* offset) {
  uint8_t bytes[4];
  biff_put_u16(bytes, id);
  biff_put_u16(bytes + 2, 0);
  return biff_write_bytes(x, bytes, 4, offset);
}

// Inserts rather than overwrites, so what lies at *offset moves back. *offset ends behind the new
// bytes, ready for the next record, and is unchanged on failure.
code_t biff_write_bytes(xstream* x, const void* bytes, uint32_t count, uint32_t* offset) {
  if (code_t rc = insert_exact(x, bytes, count, *offset); rc != kOk) return rc;
  *offset += count;
  return kOk;
}

void biff_rk_to_operand(uint32_t rk, calc_operand* out) {
  // The two low bits are flags, and the signed shift keeps the sign of the 30-bit integer above
  // them.
  int32_t v = int32_t(rk) >> 2;
  if (rk & 0x02) {
    // Bit 1 marks an integer and bit 0 a division by 100. 4939 holds 1234 with both set and gives
    // 12.34, while 4803 holds 1200 and gives the integer 12.
    if (!(rk & 0x01)) {
      operand_init_int(out, v);
    } else if (v % 100 == 0) {
      operand_init_int(out, v / 100);
    } else {
      operand_init_number(out, v / 100.0);
    }
    return;
  }
  // Without bit 1, the upper 30 bits are the top of a double whose other bits are zero: 0x3FF00000
  // gives 1.0, and 0x3FF00001 gives 0.01.
  uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
  double d;
  std::memcpy(&d, &bits, sizeof(d));
  operand_init_number(out, (rk & 0x01) ? d / 100.0 : d);
}

}  // namespace sheet
