/*
 * Encodes and decodes BIFF8 strings, and indexes the shared-string table by walking over them.
 * Strings that lie in a buffer go through a header parser that bounds the optional fields before
 * they are read. Strings on the stream may run across CONTINUE records, so their reader hands a
 * position and the bytes left in the current record from one call to the next. The index builder
 * uses that reader with no output asked for, just to find where strings start.
 */
#include "sheet/formats/biff_string.h"

#include <cstdlib>
#include <cstring>

namespace sheet {

namespace {

// A short read is an error even when the port leaves the code alone or sets it to kOk, so callers
// test only the result. A read of nothing succeeds without touching the port.
code_t read_exact(biff_stream* s, void* buffer, uint32_t n, uint32_t offset) {
  if (n == 0) return kOk;
  code_t error = kErrEof;
  uint32_t got = s->read(s->context, buffer, n, offset, &error);
  if (got == n) return kOk;
  return error != kOk ? error : kErrEof;
}

void widen(const uint8_t* bytes, uint32_t n, bool wide, char16_t* out) {
  if (wide) {
    for (uint32_t i = 0; i < n; i++) out[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  } else {
    for (uint32_t i = 0; i < n; i++) out[i] = char16_t(bytes[i]);
  }
}

}  // namespace

// Needs room for up to 3 + 2 * count bytes. In the short form AB gives 02 00 41 42, while A and
// U+0100 give 02 01 41 00 00 01: one character above 0xFF makes the whole string wide.
uint32_t biff_put_string(uint8_t* dest, int short_form, const char16_t* text, uint32_t count) {
  if (short_form && count > 255) count = 255;
  uint32_t w = 0;
  if (short_form) {
    dest[w++] = uint8_t(count);
  } else {
    biff_put_u16(dest, count);
    w = 2;
  }
  bool wide = false;
  for (uint32_t i = 0; i < count; i++)
    if (text[i] > 0xFF) wide = true;
  dest[w++] = wide ? 1 : 0;
  for (uint32_t i = 0; i < count; i++) {
    if (wide) {
      biff_put_u16(dest + w, text[i]);
      w += 2;
    } else {
      dest[w++] = uint8_t(text[i]);
    }
  }
  return w;
}

// Checks the bytes in two steps, because the option byte decides how much header follows: bit 0x08
// adds a 2-byte run count, bit 0x04 a 4-byte phonetic size. A long-form string with options 0x0D
// needs 2 + 1 + 2 + 4 = 9 bytes. The characters are not checked against avail.
code_t biff_string_header(const uint8_t* bytes, uint32_t avail, int short_form, uint32_t* count, uint8_t* options,
                          uint32_t* run_bytes, uint32_t* phonetic_size, uint32_t* header_size) {
  uint32_t field = short_form ? 1 : 2;
  if (avail < field + 1) return kErrUnknown;
  uint32_t n = short_form ? bytes[0] : biff_u16(bytes);
  uint8_t o = bytes[field];
  uint32_t need = field + 1 + ((o & 0x08) ? 2 : 0) + ((o & 0x04) ? 4 : 0);
  if (avail < need) return kErrUnknown;
  uint32_t header = 0;
  biff_string_header_info(bytes + field, options, run_bytes, phonetic_size, &header);
  if (count != nullptr) *count = n;
  if (header_size != nullptr) *header_size = field + header;
  return kOk;
}

// The parser gets no real limit here, so the caller must hold the whole header.
uint32_t biff_string_byte_size(const uint8_t* bytes, int short_form) {
  uint32_t n = 0, runs = 0, phonetic = 0, header = 0;
  uint8_t o = 0;
  biff_string_header(bytes, 0xFFFFFFFFu, short_form, &n, &o, &runs, &phonetic, &header);
  return header + n * ((o & 0x01) ? 2 : 1) + runs + phonetic;
}

// The caller owns the text and releases it with std::free. Null comes back both on failure and for
// a count of zero, so the code has to be tested and not the pointer.
code_t biff_string_read(const uint8_t* bytes, uint32_t avail, int short_form, char16_t** text) {
  *text = nullptr;
  uint32_t n = 0, header = 0;
  uint8_t o = 0;
  if (code_t rc = biff_string_header(bytes, avail, short_form, &n, &o, nullptr, nullptr, &header); rc != kOk)
    return rc;
  if (n == 0) return kOk;
  uint32_t width = (o & 0x01) ? 2 : 1;
  if (uint64_t(header) + uint64_t(n) * width > avail) return kErrUnknown;
  char16_t* t = static_cast<char16_t*>(std::malloc((size_t(n) + 1) * sizeof(char16_t)));
  if (t == nullptr) return kErrMemory;
  widen(bytes + header, n, width == 2, t);
  t[n] = 0;
  *text = t;
  return kOk;
}

// The byte size comes from the full count even when the text is cut. With avail 5, count 4 and
// options 0x01, (5 - 1) / 2 = 2 characters are stored and the size is 1 + 8 = 9.
void biff_string_read_counted(const uint8_t* bytes, uint32_t avail, uint32_t count, char16_t* text,
                              uint32_t* byte_size) {
  uint32_t runs = 0, phonetic = 0, header = 1;
  uint8_t o = avail != 0 ? bytes[0] : 0;
  if (avail >= 1 + ((o & 0x08) ? 2u : 0u) + ((o & 0x04) ? 4u : 0u)) {
    biff_string_header_info(bytes, &o, &runs, &phonetic, &header);
  } else {
    o = 0;
  }
  uint32_t width = (o & 0x01) ? 2 : 1;
  *byte_size = header + count * width + runs + phonetic;
  uint32_t fit = avail > header ? (avail - header) / width : 0;
  uint32_t n = count < fit ? count : fit;
  widen(bytes + header, n, width == 2, text);
  text[n] = 0;
}

// Characters, runs and phonetic block are taken in that order, each stage starting once the one
// before is complete. On failure *offset and *left keep their values, though *record_offset may
// have moved on.
code_t biff_read_continued_string(const engine_env* env, biff_stream* s, uint32_t* offset, uint16_t* left,
                                  uint32_t* record_offset, uint8_t* scratch, biff_string_desc* out,
                                  uint32_t flags) {
  const host_allocator& a = env->allocator;
  uint32_t pos = *offset;
  uint32_t rest = *left;
  // The string before ended exactly at its record's end, so this one starts behind the header of
  // the next CONTINUE.
  if (rest == 0) {
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, pos, &id, &length); rc != kOk) return rc;
    if (id != kRecContinue) return kErrUnknown;
    if (record_offset != nullptr) *record_offset = pos;
    pos += 4;
    rest = length;
  }
  int short_form = (flags & kStrShort) != 0;
  uint32_t first = rest < 11 ? rest : 11;
  if (code_t rc = read_exact(s, scratch, first, pos); rc != kOk) return rc;
  uint32_t n = 0, run_bytes = 0, phonetic = 0, header = 0;
  uint8_t o = 0;
  if (biff_string_header(scratch, first, short_form, &n, &o, &run_bytes, &phonetic, &header) != kOk)
    return kErrUnknown;
  bool wide = (o & 0x01) != 0;
  // The header must lie in this record; the characters may all begin in the next one.
  if (first < header) return kErrUnknown;
  bool want_text = (flags & kStrText) != 0 && n != 0;
  bool want_runs = (flags & kStrRuns) != 0 && run_bytes != 0;
  bool want_phon = (flags & kStrPhonetic) != 0 && phonetic != 0;
  char16_t* text = nullptr;
  uint8_t* runs = nullptr;
  uint8_t* phon = nullptr;
  // The text comes from malloc and the other two from the host allocator, so they are released
  // differently. Clearing *out also withdraws the counts stored ahead of the data.
  auto fail = [&](code_t rc) {
    std::free(text);
    if (runs != nullptr) a.free(a.context, runs);
    if (phon != nullptr) a.free(a.context, phon);
    if (out != nullptr) std::memset(out, 0, sizeof(*out));
    return rc;
  };
  if (out != nullptr) {
    std::memset(out, 0, sizeof(*out));
    out->run_count = uint16_t(run_bytes / 4);
    out->phonetic_size = phonetic;
  }
  if (want_text && (text = static_cast<char16_t*>(std::malloc((size_t(n) + 1) * sizeof(char16_t)))) == nullptr)
    return fail(kErrMemory);
  if (want_runs && (runs = static_cast<uint8_t*>(a.alloc(a.context, run_bytes))) == nullptr) return fail(kErrMemory);
  if (want_phon && (phon = static_cast<uint8_t*>(a.alloc(a.context, phonetic))) == nullptr) return fail(kErrMemory);
  pos += header;
  rest -= header;
  uint32_t chars = 0, runs_done = 0, phon_done = 0;
  for (;;) {
    if (chars < n) {
      uint32_t width = wide ? 2 : 1;
      // In pieces of at most one record body (the scratch buffer's size).
      for (uint32_t k; chars < n && (k = rest / width) != 0;) {
        if (n - chars < k) k = n - chars;
        if (k > kBiffMaxBody / width) k = kBiffMaxBody / width;
        if (want_text)
          if (code_t rc = read_exact(s, scratch, k * width, pos); rc != kOk) return fail(rc);
        if (want_text) widen(scratch, k, wide, text + chars);
        chars += k;
        pos += k * width;
        rest -= k * width;
      }
      // A wide character may not be split between records: with 5 bytes left, two characters are
      // taken and the odd byte is an error.
      if (rest != 0 && chars < n) return fail(kErrUnknown);
    }
    if (chars == n && runs_done < run_bytes && rest != 0) {
      // Runs are taken as whole 4-byte entries. With 10 bytes left and 12 due, 8 are taken and the
      // 2 over fail the test below.
      uint32_t k = rest & ~3u;
      if (run_bytes - runs_done < k) k = run_bytes - runs_done;
      if (want_runs && k != 0)
        if (code_t rc = read_exact(s, runs + runs_done, k, pos); rc != kOk) return fail(rc);
      runs_done += k;
      pos += k;
      rest -= k;
      if (rest != 0 && runs_done < run_bytes) return fail(kErrUnknown);
    }
    if (chars == n && runs_done == run_bytes && phon_done < phonetic && rest != 0) {
      uint32_t k = phonetic - phon_done < rest ? phonetic - phon_done : rest;
      if (want_phon)
        if (code_t rc = read_exact(s, phon + phon_done, k, pos); rc != kOk) return fail(rc);
      phon_done += k;
      pos += k;
      rest -= k;
    }
    // Tested before another header is read, so a string that fills its record returns with *left
    // at 0 and leaves the next record to the next call.
    if (chars == n && runs_done == run_bytes && phon_done == phonetic) break;
    // The string goes on in the next record, which must be a CONTINUE.
    uint16_t id = 0, length = 0;
    if (code_t rc = biff_read_record_header(s, pos, &id, &length); rc != kOk) return fail(rc);
    if (id != kRecContinue) return fail(kErrUnknown);
    if (record_offset != nullptr) *record_offset = pos;
    pos += 4;
    rest = length;
    // Runs and phonetic bytes go on without an option byte. The width may change here, so a string
    // can start narrow and end wide.
    if (chars < n) {  // a fresh option byte: only its width bit counts
      uint8_t option = 0;
      if (rest == 0) return fail(kErrUnknown);
      if (code_t rc = read_exact(s, &option, 1, pos); rc != kOk) return fail(rc);
      wide = (option & 0x01) != 0;
      pos += 1;
      rest -= 1;
    }
  }
  if (text != nullptr) text[n] = 0;
  if (out != nullptr) {
    out->text = text;
    out->runs = runs;
    out->phonetic = phon;
  } else {
    std::free(text);
    if (runs != nullptr) a.free(a.context, runs);
    if (phon != nullptr) a.free(a.context, phon);
  }
  *offset = pos;
  *left = uint16_t(rest);
  return kOk;
}

// scratch and record must be separate buffers: the index grows in record while the string reader
// fills scratch.
code_t biff_write_extsst(const engine_env* env, uint8_t* scratch, uint8_t* record, uint32_t sst_offset,
                         biff_stream* s, uint32_t* out_offset) {
  if (code_t rc = biff_read_record(s, sst_offset, record, 8); rc != kOk) return rc;
  uint32_t length = biff_u16(record + 2);
  if (length < 8) return kErrUnknown;
  uint32_t n = biff_u32(record + 8);
  // Aims at 8 strings an entry; the cap of 1027 is there because 2 + 8 * 1027 = 8218 still fits a
  // record body. For n = 100 this gives 13 entries, for n = 10000 dsst rises to 10 and 1000
  // entries remain.
  uint32_t buckets = (n + 7) / 8;
  if (buckets > 1027) buckets = 1027;
  uint32_t dsst = buckets == 0 ? 8 : (n + buckets - 1) / buckets;
  if (dsst < 8) dsst = 8;
  if (dsst > 0xFFFF) dsst = 0xFFFF;
  uint32_t entries = (n + dsst - 1) / dsst;
  uint32_t pos = sst_offset + 12;
  uint16_t left = uint16_t(length - 8);
  uint32_t current = sst_offset;
  biff_put_u16(record, kRecExtSst);
  biff_put_u16(record + 2, 2 + 8 * entries);
  biff_put_u16(record + 4, dsst);
  for (uint32_t i = 0; i < n; i++) {
    // An entry holds the string's stream offset and its distance from the start of the record it
    // lies in, which is why current follows the reader's record offset.
    if (i % dsst == 0) {
      uint32_t start = pos, holder = current;
      if (left == 0) {  // the string begins the next CONTINUE record
        start = pos + 4;
        holder = pos;
      }
      uint8_t* e = record + 6 + 8 * (i / dsst);
      biff_put_u32(e, start);
      biff_put_u16(e + 4, start - holder);
      biff_put_u16(e + 6, 0);
    }
    if (code_t rc = biff_read_continued_string(env, s, &pos, &left, &current, scratch, nullptr, 0); rc != kOk)
      return rc;
  }
  if (code_t rc = biff_write_record(s, *out_offset, record); rc != kOk) return rc;
  *out_offset += 6 + 8 * entries;
  return kOk;
}

}  // namespace sheet
