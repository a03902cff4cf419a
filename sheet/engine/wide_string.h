// Zero-terminated UTF-16 strings on the general heap, number conversions and text builders.
#pragma once

#include <cstdint>

#include "sheet/engine/result_codes.h"

namespace sheet {

typedef char16_t wchar;

uint32_t wstr_len(const wchar* s);
wchar* wstr_copy(wchar* dest, const wchar* src);
wchar* wstr_cat(wchar* dest, const wchar* src);
wchar* wstr_ncat(wchar* dest, const wchar* src, uint32_t n);
wchar* wstr_dup(const wchar* s);
wchar* wstr_dup_len(const wchar* s, uint32_t n);
wchar* wstr_dup_n(const wchar* s, uint32_t n);
wchar* wstr_dup_right(const wchar* s, uint32_t n);
int wstr_cmp(const wchar* a, const wchar* b);
int wstr_ncmp(const wchar* a, const wchar* b, uint32_t n);
int wstr_icmp(const wchar* a, const wchar* b);
int wstr_nicmp(const wchar* a, const wchar* b, uint32_t n);
int32_t wstr_find_char(const wchar* s, wchar unit);
uint32_t wstr_hash(const wchar* s, uint32_t n);
wchar ch_toupper(wchar c);
wchar ch_tolower(wchar c);
// Upper case of Latin, Greek and Cyrillic letters (the case-blind compares use it).
wchar wide_toupper(wchar c);
const wchar* wstr_scan_quoted(wchar** dest, const wchar* text);
char* cstr_dup(const char* s);

uint32_t u32_to_wdec(wchar* dest, uint32_t value);
uint32_t i64_to_dec(char* dest, int64_t value);
code_t wstr_to_int(const wchar* s, const wchar** end, int32_t* value);
code_t wstr_to_double(const wchar* s, const wchar** end, double* value, int comma);
int wstr_is_number(const wchar* s, int comma);
// dest holds size units; the text is cut to size - 1 units and always terminated.
int wstr_sprintf(wchar* dest, uint32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// dest has room for strlen(utf8) + 1 units (a sequence never yields more units than bytes).
wchar* wstr_from_utf8(wchar* dest, const char* utf8);
wchar* wstr_from_utf8_dup(const char* utf8);
char* wstr_to_utf8_n(char* dest, const wchar* s, uint32_t n);
char* wstr_to_utf8(char* dest, const wchar* s);
char* wstr_to_utf8_dup(const wchar* s);

struct wstrbuf {
  wchar* text;
  uint16_t length;
  uint16_t capacity;
};

code_t wstrbuf_init(wstrbuf* b);
code_t wstrbuf_reserve(wstrbuf* b, uint32_t n);
code_t wstrbuf_append(wstrbuf* b, const wchar* s);
code_t wstrbuf_append_n(wstrbuf* b, const wchar* s, uint32_t n);
code_t wstrbuf_append_quoted(wstrbuf* b, const wchar* s, wchar quote);
code_t wstrbuf_append_int(wstrbuf* b, int32_t value);
wchar* wstrbuf_detach(wstrbuf* b);
void wstrbuf_free(wstrbuf* b);

struct bytebuf {
  uint8_t* data;
  uint32_t capacity;
  uint32_t length;
};

code_t bytebuf_reserve(bytebuf* b, uint32_t n);
code_t bytebuf_put_byte(bytebuf* b, uint8_t byte);
code_t bytebuf_put_cstr(bytebuf* b, const char* s);
code_t bytebuf_put(bytebuf* b, const void* bytes, uint32_t n);
void bytebuf_free(bytebuf* b);

// A holder is a pointer to the text; the count lies just before it.
typedef char* rcstr;
rcstr rcstr_alloc(uint32_t n);
rcstr rcstr_dup(const char* s);
rcstr rcstr_share(rcstr s);
void rcstr_release(rcstr* holder);

struct vstr {
  uint32_t mode;  // 1 narrow, 0 wide
  uint32_t room;
  union {
    char narrow[256];
    wchar wide[128];
    void* heap;
  } area;
};

enum : uint32_t { kVstrWide = 0, kVstrNarrow = 1 };

void vstr_init(vstr* v);
code_t vstr_alloc(vstr* v, uint32_t room, uint32_t mode);
char* vstr_narrow(vstr* v);
wchar* vstr_wide(vstr* v);
void vstr_clear(vstr* v);
code_t vstr_assign_cstr(vstr* v, const char* text, uint32_t mode);
code_t vstr_assign_wide(vstr* v, const wchar* text, uint32_t mode);

}  // namespace sheet
