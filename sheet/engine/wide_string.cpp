/*
 * Works on zero-terminated strings of 16-bit units and on four holders built over them or over
 * bytes. The length, copy and compare functions read a null source as empty, and the dup functions
 * return malloc blocks that the caller frees. wstrbuf and bytebuf make room before they write and
 * track their length, while rcstr keeps a share count in front of its text. vstr picks inline or
 * heap storage from its mode and room, so these two fields must match the storage in use. The
 * number parsers and printers use plain char scratch space or work on the units directly.
 */
#include "sheet/engine/wide_string.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/VString.h"

namespace sheet {

namespace {

// The case mapping of towupper over the letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic (the C library's mapping here covers ASCII only).
wchar WideUpper(wchar c) {
  if (c >= u'a' && c <= u'z') return wchar(c - 32);
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return wchar(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Capitals are odd in these two runs and even in the rest of the block: 0x13A maps to 0x139,
    // but 0x101 maps to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : wchar(c - 1);
    // These do not follow the even and odd pairing, so they are returned unchanged before the
    // general rule can shift them.
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? wchar(c - 1) : c;
  }
  // Final sigma, 0x3C2, is left out because 32 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return wchar(c - 32);
  if (c >= 0x430 && c <= 0x44F) return wchar(c - 32);
  if (c >= 0x450 && c <= 0x45F) return wchar(c - 80);
  return c;
}

const wchar kEmpty[1] = {0};
const wchar* OrEmpty(const wchar* s) { return s != nullptr ? s : kEmpty; }

// Adds the terminator's unit itself, in size_t so that the largest n does not wrap. The contents
// are uninitialised.
wchar* NewUnits(uint32_t n) { return static_cast<wchar*>(std::malloc((size_t(n) + 1) * sizeof(wchar))); }

}  // namespace

uint32_t wstr_len(const wchar* s) {
  if (s == nullptr) return 0;
  uint32_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The destination needs room for the source and its terminator, and the two must not overlap. A
// null source writes an empty string.
wchar* wstr_copy(wchar* dest, const wchar* src) {
  uint32_t n = wstr_len(src);
  if (n) std::memcpy(dest, src, n * sizeof(wchar));
  dest[n] = 0;
  return dest;
}

wchar* wstr_cat(wchar* dest, const wchar* src) {
  wstr_copy(dest + wstr_len(dest), src);
  return dest;
}

// The terminator comes on top of n, so dest needs its present length plus n plus 1 units.
wchar* wstr_ncat(wchar* dest, const wchar* src, uint32_t n) {
  wchar* at = dest + wstr_len(dest);
  uint32_t i = 0;
  for (; src != nullptr && i < n && src[i] != 0; ++i) at[i] = src[i];
  at[i] = 0;
  return dest;
}

wchar* wstr_dup(const wchar* s) { return s == nullptr ? nullptr : wstr_dup_len(s, wstr_len(s)); }

// Copies exactly n units, zeros included, without looking for a terminator; the caller guarantees
// that n units are readable.
wchar* wstr_dup_len(const wchar* s, uint32_t n) {
  if (s == nullptr) return nullptr;
  wchar* d = NewUnits(n);
  if (d == nullptr) return nullptr;
  if (n) std::memcpy(d, s, n * sizeof(wchar));
  d[n] = 0;
  return d;
}

// Stops at a zero or after n units, so a source without a terminator is fine if it has n units.
wchar* wstr_dup_n(const wchar* s, uint32_t n) {
  if (s == nullptr) return nullptr;
  uint32_t len = 0;
  while (len < n && s[len] != 0) ++len;
  return wstr_dup_len(s, len);
}

// Takes the last n units: "abcdef" with 2 gives "ef", and an n beyond the length gives the whole
// text.
wchar* wstr_dup_right(const wchar* s, uint32_t n) {
  if (s == nullptr) return nullptr;
  uint32_t len = wstr_len(s);
  if (n > len) n = len;
  return wstr_dup_len(s + (len - n), n);
}

// Null equals an empty string and sorts before any other text, unless n is 0, which compares
// equal. The result is the difference of the first unequal units, so the order is by code unit and
// not by language.
int wstr_ncmp(const wchar* a, const wchar* b, uint32_t n) {
  if (a == nullptr && b != nullptr && b[0] != 0 && n > 0) return -1;
  if (b == nullptr && a != nullptr && a[0] != 0 && n > 0) return 1;
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (uint32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int wstr_cmp(const wchar* a, const wchar* b) { return wstr_ncmp(a, b, UINT32_MAX); }

// Compares upper-cased units and returns b minus a, so the sign is the reverse of wstr_ncmp: "a"
// against "b" gives 1. A null string follows the same reversed order.
int wstr_nicmp(const wchar* a, const wchar* b, uint32_t n) {
  if (a == nullptr && b != nullptr && b[0] != 0 && n > 0) return 1;
  if (b == nullptr && a != nullptr && a[0] != 0 && n > 0) return -1;
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (uint32_t i = 0; i < n; ++i) {
    wchar ua = WideUpper(a[i]), ub = WideUpper(b[i]);
    if (ua != ub) return int(ub) - int(ua);
    if (a[i] == 0) return 0;
  }
  return 0;
}

int wstr_icmp(const wchar* a, const wchar* b) { return wstr_nicmp(a, b, UINT32_MAX); }

int32_t wstr_find_char(const wchar* s, wchar unit) {
  if (s == nullptr) return unit == 0 ? 0 : -1;
  for (int32_t i = 0;; ++i) {
    // Tested before the end check, so searching for 0 returns the string's length.
    if (s[i] == unit) return i;
    if (s[i] == 0) return -1;
  }
}

// Reads exactly n units and wraps at 32 bits. Units are hashed without case folding; n = 0 gives
// 5381, and "a" gives 177573 ^ 97 = 177604.
uint32_t wstr_hash(const wchar* s, uint32_t n) {
  uint32_t h = 5381;
  for (uint32_t i = 0; i < n; ++i) h = (h * 33) ^ s[i];
  return h;
}

wchar ch_toupper(wchar c) { return (c >= u'a' && c <= u'z') ? wchar(c - 32) : c; }
wchar ch_tolower(wchar c) { return (c >= u'A' && c <= u'Z') ? wchar(c + 32) : c; }
wchar wide_toupper(wchar c) { return WideUpper(c); }

// The first unit, whatever it is, serves as the quote, and a backslash makes the next unit
// literal. For "a\"b"+c the text is a"b and the result points at the plus sign. A missing closing
// quote returns null, yet *dest still holds the text read so far and has to be freed.
const wchar* wstr_scan_quoted(wchar** dest, const wchar* text) {
  if (text == nullptr || text[0] == 0) {
    if (dest != nullptr) *dest = nullptr;
    return nullptr;
  }
  const wchar q = text[0];
  wchar* out = nullptr;
  if (dest != nullptr) {
    // Dropping quotes and backslashes can only shorten the text, so the length after the opening
    // quote is enough.
    out = NewUnits(wstr_len(text + 1));
    *dest = out;
    if (out == nullptr) return nullptr;
  }
  uint32_t k = 0;
  const wchar* p = text + 1;
  const wchar* result = nullptr;
  while (*p != 0) {
    if (*p == u'\\') {
      if (p[1] == 0) break;
      if (out) out[k++] = p[1];
      p += 2;
      continue;
    }
    if (*p == q) {
      result = p + 1;
      break;
    }
    if (out) out[k++] = *p;
    ++p;
  }
  if (out) out[k] = 0;
  return result;
}

char* cstr_dup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  char* d = static_cast<char*>(std::malloc(n + 1));
  if (d != nullptr) std::memcpy(d, s, n + 1);
  return d;
}

uint32_t u32_to_wdec(wchar* dest, uint32_t value) {
  char scratch[12];
  uint32_t n = 0;
  // The loop body runs once even for 0, which gives "0". Digits come out lowest first and are
  // reversed below; dest needs up to 11 units.
  do {
    scratch[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (uint32_t i = 0; i < n; ++i) dest[i] = wchar(scratch[n - 1 - i]);
  dest[n] = 0;
  return n;
}

// Negative values are written with a leading minus sign.
uint32_t i64_to_dec(char* dest, int64_t value) {
  char scratch[24];
  // Negated as unsigned, because the smallest int64_t has no positive counterpart in its own type.
  uint64_t v = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  uint32_t n = 0;
  do {
    scratch[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  uint32_t k = 0;
  if (value < 0) dest[k++] = '-';
  for (uint32_t i = 0; i < n; ++i) dest[k++] = scratch[n - 1 - i];
  dest[k] = 0;
  return k;
}

// Skips spaces, takes one sign and reads digits up to the first other unit. Text without digits
// gives 0 and kOk, so compare *end to tell. On overflow neither output is written.
code_t wstr_to_int(const wchar* s, const wchar** end, int32_t* value) {
  if (s == nullptr) return kErrUnknown;
  const wchar* p = s;
  while (*p == u' ') ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  int32_t v = 0;
  while (*p >= u'0' && *p <= u'9') {
    int d = *p - u'0';
    // Checked before multiplying, so v itself can't overflow: after 214748364 a digit 7 is
    // accepted and 8 refused. Negative numbers are built downwards, which lets -2147483648
    // through.
    if (!negative && (v >= 214748365 || (v == 214748364 && d > 7))) return kErrUnknown;
    if (negative && (v < -214748364 || (v == -214748364 && d > 8))) return kErrUnknown;
    v = negative ? v * 10 - d : v * 10 + d;
    ++p;
  }
  if (end != nullptr) *end = p;
  if (value != nullptr) *value = v;
  return kOk;
}

// The digit test only asks for a digit somewhere, so "x1" returns kOk with value 0 and *end at the
// start. With comma set, a comma is the decimal sign and a point ends the number: "3,5" is 3.5,
// while "1.234,5" stops after 1.
code_t wstr_to_double(const wchar* s, const wchar** end, double* value, int comma) {
  if (s == nullptr) return 1;
  uint32_t len = wstr_len(s);
  bool digit = false;
  for (uint32_t i = 0; i < len; ++i)
    if (s[i] >= u'0' && s[i] <= u'9') digit = true;
  if (!digit) return 1;
  vstr work;
  vstr_init(&work);
  if (vstr_alloc(&work, 4 * len, kVstrNarrow) != kOk) return kErrMemory;
  char* n = vstr_narrow(&work);
  uint32_t k = 0;
  for (uint32_t i = 0; i < len; ++i) {
    char c = char(s[i] & 0xFF);
    if (comma) {
      if (c == '.') break;
      if (c == ',') c = '.';
    }
    n[k++] = c;
  }
  n[k] = 0;
  char* stop = nullptr;
  double v = std::strtod(n, &stop);
  // Each unit became one byte, so the offset in the narrow copy is also the offset in s.
  if (end != nullptr) *end = s + (stop - n);
  if (value != nullptr) *value = v;
  vstr_clear(&work);
  return kOk;
}

// Tests the set of characters, not the grammar, and converts nothing. A number must begin with a
// sign or digit, so ".5" gives 0; a sign after the exponent is outside the set, so "1e+5" gives 0
// too.
int wstr_is_number(const wchar* s, int comma) {
  if (s == nullptr) return 0;
  const wchar sep = comma ? u',' : u'.';
  const wchar* p = s;
  while (*p == u' ') ++p;
  if (!(*p == u'+' || *p == u'-' || (*p >= u'0' && *p <= u'9'))) return 0;
  if (*p == u'+' || *p == u'-') ++p;
  while ((*p >= u'0' && *p <= u'9') || *p == sep || *p == u'e' || *p == u'E') ++p;
  if (*p == 0) return 1;
  while (*p == u' ') ++p;
  return *p == 0 ? 1 : 0;
}

// Formats as narrow text, then widens byte by byte. Output longer than size - 1 is cut and still
// returns 0; -1 means that the scratch block could not be allocated.
int wstr_sprintf(wchar* dest, uint32_t size, const char* format, ...) {
  if (size == 0) return 0;
  char* temp = static_cast<char*>(std::malloc(size));
  if (temp == nullptr) return -1;
  va_list args;
  va_start(args, format);
  std::vsnprintf(temp, size, format, args);
  va_end(args);
  uint32_t i = 0;
  for (; i + 1 < size && temp[i] != 0; ++i) dest[i] = wchar(uint8_t(temp[i]));
  dest[i] = 0;
  std::free(temp);
  return 0;
}

// dest needs at most one unit per input byte plus the terminator. A byte that can't start a
// sequence becomes an underscore, and decoding resumes at the next byte.
wchar* wstr_from_utf8(wchar* dest, const char* utf8) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(utf8);
  uint32_t k = 0;
  while (p != nullptr && *p != 0) {
    int len = Utf8SequenceLength(*p);
    if (len == 0) {
      dest[k++] = u'_';
      ++p;
      continue;
    }
    // A terminator inside a sequence ends the text there, so that p += len can't step over it.
    bool cut = false;
    for (int i = 1; i < len; ++i)
      if (p[i] == 0) cut = true;
    if (cut) break;
    if (len == 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
      // A character beyond the BMP becomes its surrogate pair.
      uint32_t cp = (uint32_t(p[0] & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) |
                    (uint32_t(p[2] & 0x3F) << 6) | uint32_t(p[3] & 0x3F);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        // For U+1F600 the remainder is 0xF600: its upper bits give D83D and its low ten bits give
        // DE00.
        dest[k++] = wchar(0xD800 | (cp >> 10));
        dest[k++] = wchar(0xDC00 | (cp & 0x3FF));
      } else {
        dest[k++] = u'_';
      }
    } else {
      dest[k++] = wchar(Utf8DecodeChar(p));
    }
    p += len;
  }
  dest[k] = 0;
  return dest;
}

wchar* wstr_from_utf8_dup(const char* utf8) {
  if (utf8 == nullptr) return nullptr;
  wchar* d = NewUnits(uint32_t(std::strlen(utf8)));
  if (d == nullptr) return nullptr;
  return wstr_from_utf8(d, utf8);
}

char* wstr_to_utf8_n(char* dest, const wchar* s, uint32_t n) {
  uint32_t k = 0;
  for (uint32_t i = 0; s != nullptr && i < n; ++i) {
    uint8_t bytes[4];
    int len = Utf8EncodeChar(s[i], bytes);
    if (bytes[0] == 0) break;
    std::memcpy(dest + k, bytes, size_t(len));
    k += uint32_t(len);
  }
  dest[k] = 0;
  return dest;
}

char* wstr_to_utf8(char* dest, const wchar* s) { return wstr_to_utf8_n(dest, s, wstr_len(s)); }

char* wstr_to_utf8_dup(const wchar* s) {
  // A 16-bit unit takes at most three bytes in UTF-8. A null source gives an allocated empty
  // string here, unlike the other dup functions.
  char* d = static_cast<char*>(std::malloc(size_t(wstr_len(s)) * 3 + 1));
  if (d == nullptr) return nullptr;
  return wstr_to_utf8(d, s);
}

// ---- wstrbuf

namespace {

// The old block is freed only once its text has been copied, so a failure leaves the builder as it
// was.
code_t BufGrow(wstrbuf* b, uint32_t capacity) {
  if (capacity > 0xFFFF) return kErrMemory;  // the builder's counts are 16-bit
  wchar* grown = static_cast<wchar*>(std::malloc(size_t(capacity) * sizeof(wchar)));
  if (grown == nullptr) return kErrMemory;
  if (b->length) std::memcpy(grown, b->text, b->length * sizeof(wchar));
  std::free(b->text);
  b->text = grown;
  b->capacity = uint16_t(capacity);
  return kOk;
}

// The growth rule of append: by 512 for short texts, by m + 512 for long ones.
code_t BufMakeRoom(wstrbuf* b, uint32_t m) {
  // A long piece grows the buffer even if it would fit: capacity 512 and m = 600 gives 1624. Short
  // pieces add 512, capped at 0xFFFF.
  if (m > 512) return BufGrow(b, uint32_t(b->capacity) + m + 512);
  if (uint32_t(b->length) + m > b->capacity) {
    uint32_t want = uint32_t(b->capacity) + 512;
    if (want > 0xFFFF) want = 0xFFFF;
    if (uint32_t(b->length) + m > want) return kErrMemory;
    return BufGrow(b, want);
  }
  return kOk;
}

}  // namespace

code_t wstrbuf_init(wstrbuf* b) {
  b->length = 0;
  b->capacity = 0;
  b->text = static_cast<wchar*>(std::malloc(512 * sizeof(wchar)));
  if (b->text == nullptr) return kErrMemory;
  b->capacity = 512;
  return kOk;
}

code_t wstrbuf_reserve(wstrbuf* b, uint32_t n) {
  // The strict comparison leaves at least one unit free beyond n, enough for a terminator.
  if (uint32_t(b->length) + n < b->capacity) return kOk;
  return BufGrow(b, uint32_t(b->length) + (n > 512 ? n : 512));
}

// The buffer holds no terminator; length alone marks its end. s must not point into the buffer,
// since growing frees the old block before the copy.
code_t wstrbuf_append_n(wstrbuf* b, const wchar* s, uint32_t n) {
  if (s == nullptr) return kOk;
  uint32_t m = 0;
  while (m < n && s[m] != 0) ++m;
  if (m == 0) return kOk;
  code_t rc = BufMakeRoom(b, m);
  if (rc != kOk) return rc;
  std::memcpy(b->text + b->length, s, m * sizeof(wchar));
  b->length = uint16_t(b->length + m);
  return kOk;
}

code_t wstrbuf_append(wstrbuf* b, const wchar* s) { return wstrbuf_append_n(b, s, UINT32_MAX); }

code_t wstrbuf_append_quoted(wstrbuf* b, const wchar* s, wchar quote) {
  uint32_t len = wstr_len(s);
  uint32_t need = 2;
  // Counts the escapes first so that room is made once: a"b needs 2 + 1 + 2 + 1 = 6 units. Quotes
  // and backslashes get a backslash and apostrophes are doubled, whichever quote surrounds the
  // text.
  for (uint32_t i = 0; i < len; ++i) need += (s[i] == u'"' || s[i] == u'\\' || s[i] == u'\'') ? 2 : 1;
  code_t rc = BufMakeRoom(b, need);
  if (rc != kOk) return rc;
  wchar* out = b->text + b->length;
  uint32_t k = 0;
  out[k++] = quote;
  for (uint32_t i = 0; i < len; ++i) {
    if (s[i] == u'"' || s[i] == u'\\') out[k++] = u'\\';
    else if (s[i] == u'\'') out[k++] = u'\'';
    out[k++] = s[i];
  }
  out[k++] = quote;
  b->length = uint16_t(b->length + k);
  return kOk;
}

code_t wstrbuf_append_int(wstrbuf* b, int32_t value) {
  wchar digits[16];
  if (wstr_sprintf(digits, 16, "%d", value) != 0) return kErrMemory;
  return wstrbuf_append(b, digits);
}

// When the block fits exactly with its terminator it is handed over and the builder is emptied.
// Otherwise the caller gets a copy and the builder keeps its text, so wstrbuf_free is still
// needed; it does nothing after a handover.
wchar* wstrbuf_detach(wstrbuf* b) {
  if (b->text != nullptr && b->capacity == b->length + 1) {
    wchar* t = b->text;
    t[b->length] = 0;
    b->text = nullptr;
    b->length = b->capacity = 0;
    return t;
  }
  wchar* copy = NewUnits(b->length);
  if (copy == nullptr) return nullptr;
  if (b->length) std::memcpy(copy, b->text, b->length * sizeof(wchar));
  copy[b->length] = 0;
  return copy;
}

void wstrbuf_free(wstrbuf* b) {
  if (b == nullptr || b->text == nullptr) return;
  std::free(b->text);
  b->text = nullptr;
  b->length = 0;
  b->capacity = 0;
}

// ---- bytebuf

code_t bytebuf_reserve(bytebuf* b, uint32_t n) {
  if (uint64_t(b->length) + n < b->capacity) return kOk;
  uint64_t grown = uint64_t(b->capacity) + (n > 1024 ? n : 1024);
  if (grown > UINT32_MAX) return kErrMemory;
  // realloc keeps the old block when it fails, so data is replaced only after the check.
  void* data = std::realloc(b->data, size_t(grown));
  if (data == nullptr) return kErrMemory;
  b->data = static_cast<uint8_t*>(data);
  b->capacity = uint32_t(grown);
  return kOk;
}

code_t bytebuf_put_byte(bytebuf* b, uint8_t byte) {
  code_t rc = bytebuf_reserve(b, 1);
  if (rc != kOk) return rc;
  b->data[b->length++] = byte;
  return kOk;
}

code_t bytebuf_put_cstr(bytebuf* b, const char* s) {
  uint32_t n = s != nullptr ? uint32_t(std::strlen(s)) : 0;
  code_t rc = bytebuf_reserve(b, n + 1);
  if (rc != kOk) return rc;
  if (n) std::memcpy(b->data + b->length, s, n);
  // The zero lies past length and is not counted, so the next put overwrites it; the extra byte
  // reserved above is for it.
  b->data[b->length + n] = 0;
  b->length += n;
  return kOk;
}

code_t bytebuf_put(bytebuf* b, const void* bytes, uint32_t n) {
  code_t rc = bytebuf_reserve(b, n + 1);
  if (rc != kOk) return rc;
  if (n) std::memcpy(b->data + b->length, bytes, n);
  b->data[b->length + n] = 0;
  b->length += n;
  return kOk;
}

void bytebuf_free(bytebuf* b) {
  std::free(b->data);
  b->data = nullptr;
  b->capacity = b->length = 0;
}

// ---- rcstr

namespace {
// The caller holds the text pointer, and the count lies one 8-byte header before it.
uint32_t* CountOf(rcstr s) { return reinterpret_cast<uint32_t*>(s - sizeof(uint64_t)); }
}  // namespace

rcstr rcstr_alloc(uint32_t n) {
  // The count sits in an 8-byte header so that the text stays aligned.
  char* block = static_cast<char*>(std::malloc(sizeof(uint64_t) + size_t(n) + 1));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<uint32_t*>(block) = 1;
  rcstr text = block + sizeof(uint64_t);
  text[0] = 0;
  return text;
}

rcstr rcstr_dup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s);
  rcstr r = rcstr_alloc(uint32_t(n));
  if (r != nullptr) std::memcpy(r, s, n + 1);
  return r;
}

rcstr rcstr_share(rcstr s) {
  if (s != nullptr) ++*CountOf(s);
  return s;
}

// The holder is cleared only when the last share goes; while others remain it keeps its pointer.
void rcstr_release(rcstr* holder) {
  if (holder == nullptr || *holder == nullptr) return;
  if (--*CountOf(*holder) == 0) {
    std::free(*holder - sizeof(uint64_t));
    *holder = nullptr;
  }
}

// ---- vstr

namespace {
// room excludes the terminator: 255 narrow characters or 127 wide ones stay inline, and one more
// moves to the heap.
bool VstrOnHeap(const vstr* v) { return v->mode == kVstrNarrow ? v->room >= 256 : v->room >= 128; }
}  // namespace

void vstr_init(vstr* v) {
  v->mode = kVstrNarrow;
  v->room = 0;
  std::memset(&v->area, 0, sizeof v->area);
}

// Overwrites the storage without freeing it, so a vstr that holds heap text needs vstr_clear
// first. Both kinds of storage start zeroed, which makes the text empty and terminated.
code_t vstr_alloc(vstr* v, uint32_t room, uint32_t mode) {
  v->mode = mode;
  v->room = room;
  if (VstrOnHeap(v)) {
    size_t unit = mode == kVstrNarrow ? 1 : sizeof(wchar);
    void* heap = std::calloc(size_t(room) + 1, unit);
    if (heap == nullptr) {
      // Goes back to the inline state, so that a later vstr_clear does not free a pointer that was
      // never set.
      vstr_init(v);
      return kErrMemory;
    }
    v->area.heap = heap;
  } else {
    std::memset(&v->area, 0, sizeof v->area);
  }
  return kOk;
}

char* vstr_narrow(vstr* v) {
  if (v->mode != kVstrNarrow) return nullptr;
  return VstrOnHeap(v) ? static_cast<char*>(v->area.heap) : v->area.narrow;
}

wchar* vstr_wide(vstr* v) {
  if (v->mode != kVstrWide) return nullptr;
  return VstrOnHeap(v) ? static_cast<wchar*>(v->area.heap) : v->area.wide;
}

void vstr_clear(vstr* v) {
  if (VstrOnHeap(v)) std::free(v->area.heap);
  vstr_init(v);
}

code_t vstr_assign_cstr(vstr* v, const char* text, uint32_t mode) {
  uint32_t n = text != nullptr ? uint32_t(std::strlen(text)) : 0;
  // The byte count is enough for wide mode too, as UTF-8 text never decodes to more units than it
  // has bytes.
  code_t rc = vstr_alloc(v, n, mode);
  if (rc != kOk) return rc;
  if (text == nullptr) return kOk;
  if (mode == kVstrNarrow) std::memcpy(vstr_narrow(v), text, size_t(n) + 1);
  else wstr_from_utf8(vstr_wide(v), text);
  return kOk;
}

code_t vstr_assign_wide(vstr* v, const wchar* text, uint32_t mode) {
  uint32_t n = wstr_len(text);
  // The same room is asked for in both modes, so 32 units already go to the heap in wide mode,
  // while 63 still fit inline in narrow mode.
  code_t rc = vstr_alloc(v, 4 * n, mode);
  if (rc != kOk) return rc;
  if (text == nullptr) return kOk;
  if (mode == kVstrNarrow) wstr_to_utf8(vstr_narrow(v), text);
  else wstr_copy(vstr_wide(v), text);
  return kOk;
}

}  // namespace sheet
