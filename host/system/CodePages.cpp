// Code-page conversion of the device: single-byte code pages through compiled tables,
// double-byte code pages through iconv, UTF-8 by hand; and UTF-16 case mapping.
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "host/system/System.h"
#include "host/system/WideChar.h"

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The byte order is spelled out because plain "UTF-16" can make iconv write or expect a byte order
// mark, while the callers' buffers hold bare units in host order.
constexpr const char* kIconvUtf16 = "UTF-16LE";
#else
constexpr const char* kIconvUtf16 = "UTF-16BE";
#endif

// Chooses the converter in both directions, and also which flags and default-character arguments
// the two public functions accept.
enum class PageKind { SingleByte, DoubleByte, Utf8 };

struct CodePage {
  UINT number;
  // Null for pages converted without iconv; IconvCache::Get must not be called for those.
  const char* iconv_name;
  PageKind kind;
  int slot;  // index into the per-page caches
};

// Slots must be unique and below kPageSlots. The single-byte pages must keep slots 0 and 1,
// because their slot also indexes kSingleByteTables.
constexpr CodePage kCodePages[] = {
    {CP_WINDOWS_1252, nullptr, PageKind::SingleByte, 0},
    {CP_MACROMAN, nullptr, PageKind::SingleByte, 1},
    {CP_SHIFT_JIS, "CP932", PageKind::DoubleByte, 2},
    {CP_GBK, "CP936", PageKind::DoubleByte, 3},
    {CP_BIG5, "CP950", PageKind::DoubleByte, 4},
    {CP_UTF8, nullptr, PageKind::Utf8, 5},
};
constexpr int kPageSlots = 6;

// Resolves CP_ACP to Windows-1252 first, so the default page shares that page's row and slot.
// Returns null for a page outside the table, which callers turn into an error.
const CodePage* FindCodePage(UINT number) {
  if (number == CP_ACP) number = CP_WINDOWS_1252;
  for (const CodePage& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Collects converted output: into the caller's buffer while it has room, or only counting
// when the caller asks for the size.  Overflow ends the conversion at once.
template <class Unit>
class Sink {
 public:
  // Borrows the buffer, which must outlive the sink. A capacity of 0 means counting mode, in which
  // the buffer is not touched and may be null.
  Sink(Unit* buffer, int capacity) : buffer_(buffer), capacity_(capacity) {}

  // Writes all the units or none, so a surrogate pair or a multi-byte character is not split at
  // the end of the buffer. False tells the converter to stop.
  bool Put(const Unit* units, size_t count) {
    // The public functions return the count as int, so a total past INT_MAX is an overflow even in
    // counting mode.
    if (count > static_cast<size_t>(INT_MAX - count_)) return Overflow();
    if (capacity_ != 0) {
      // count_ does not exceed capacity_ here, so the subtraction cannot go negative. With
      // capacity 4 and count 3, a pair of units is refused and one unit still fits.
      if (count > static_cast<size_t>(capacity_ - count_)) return Overflow();
      std::memcpy(buffer_ + count_, units, count * sizeof(Unit));
    }
    count_ += static_cast<int>(count);
    return true;
  }
  bool Put(Unit unit) { return Put(&unit, 1); }

  bool overflow() const { return overflow_; }
  int count() const { return count_; }

 private:
  bool Overflow() {
    overflow_ = true;
    return false;
  }

  Unit* buffer_;
  int capacity_;
  int count_ = 0;
  bool overflow_ = false;
};

// ---- Single-byte code pages: compiled tables ----

// The characters of bytes 0x80..0xFF; bytes 0x00..0x7F are ASCII.  A byte the page leaves
// undefined (Windows-1252's 0x81, 0x8D, 0x8F, 0x90, 0x9D) stands for the control character of
// the same value, as the device has it.  Mac Roman is iconv's "MACINTOSH" (0xC6 is U+0394,
// 0xF0 the private U+E01E).
constexpr char16_t kWindows1252High[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,  // C0
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,  // C8
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,  // D0
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,  // D8
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,  // E0
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,  // E8
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,  // F0
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,  // F8
};

constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x0394, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xE01E, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

struct SingleByteTable {
  // Indexed directly by the byte, so going to UTF-16 needs no search and no error path.
  std::array<char16_t, 256> to_wide{};
  // The characters of bytes 0x80..0xFF, sorted, for the way back.
  std::array<std::pair<char16_t, unsigned char>, 128> from_wide{};
};

// Builds both directions at compile time. The high array starts at byte 0x80, so high[0] fills
// to_wide[128] and is paired with byte 128 in from_wide.
constexpr SingleByteTable MakeSingleByteTable(const char16_t (&high)[128]) {
  SingleByteTable table;
  for (int b = 0; b < 128; ++b) {
    table.to_wide[b] = static_cast<char16_t>(b);
    table.to_wide[b + 128] = high[b];
    table.from_wide[b] = {high[b], static_cast<unsigned char>(b + 128)};
  }
  // Pairs sort by character first, which is the order the binary search in SingleByteFor depends
  // on.
  std::sort(table.from_wide.begin(), table.from_wide.end());
  return table;
}

// The order must match the slots in kCodePages: Windows-1252 is slot 0 and Mac Roman slot 1.
constexpr SingleByteTable kSingleByteTables[2] = {MakeSingleByteTable(kWindows1252High),
                                                  MakeSingleByteTable(kMacRomanHigh)};

const SingleByteTable& SingleByteTableFor(const CodePage& page) {
  return kSingleByteTables[page.slot];
}

// The byte of a character in a single-byte page, or -1 when the page lacks it.
int SingleByteFor(const SingleByteTable& table, char16_t c) {
  // ASCII characters are missing from from_wide, so they must be answered before the search.
  if (c < 0x80) return c;
  // Byte 0 sorts before the stored bytes, which start at 0x80, so the search lands on the entry
  // for c itself if there is one. For U+20AC in Windows-1252 it finds the pair with byte 0x80.
  auto it = std::lower_bound(table.from_wide.begin(), table.from_wide.end(),
                             std::pair<char16_t, unsigned char>(c, 0));
  if (it != table.from_wide.end() && it->first == c) return it->second;
  return -1;
}

// ---- Double-byte code pages: iconv descriptors, cached per thread ----

class IconvCache {
 public:
  ~IconvCache() {
    for (auto& pair : descriptors_) {
      for (iconv_t cd : pair) {
        if (cd != kNone) iconv_close(cd);
      }
    }
  }

  // to_wide: code page to UTF-16; else UTF-16 to code page.  kNone when iconv lacks the page.
  iconv_t Get(const CodePage& page, bool to_wide) {
    // A reference into the cache, so a descriptor opened below is kept for later calls. A failed
    // open leaves kNone behind and is tried again next time.
    iconv_t& cd = descriptors_[page.slot][to_wide ? 0 : 1];
    if (cd == kNone) {
      cd = to_wide ? iconv_open(kIconvUtf16, page.iconv_name)
                   : iconv_open(page.iconv_name, kIconvUtf16);
    } else {
      // A reused descriptor may carry shift state from a conversion that stopped early; this call
      // returns it to its initial state.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return cd;
  }

  // The value iconv_open returns on failure doubles as the mark for a descriptor not yet opened,
  // so one comparison covers both cases.
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);

 private:
  // Value-initialised entries would not equal kNone, and both Get and the destructor would take
  // them for open descriptors.
  std::array<std::array<iconv_t, 2>, kPageSlots> descriptors_ = [] {
    std::array<std::array<iconv_t, 2>, kPageSlots> all;
    for (auto& pair : all) pair = {kNone, kNone};
    return all;
  }();
};

// An iconv descriptor holds conversion state and must not be used by two threads at once. One
// cache per thread avoids a lock, and its destructor closes the descriptors when the thread ends.
thread_local IconvCache t_iconv;

// The built-in pages need nothing from the host. A double-byte page depends on the installed
// iconv, so it is probed by opening its descriptor towards UTF-16, which then stays cached.
bool PageAvailable(const CodePage& page) {
  switch (page.kind) {
    case PageKind::Utf8: return true;
    case PageKind::SingleByte: return true;
    case PageKind::DoubleByte: return t_iconv.Get(page, true) != IconvCache::kNone;
  }
  return false;
}

// ---- Code page to UTF-16 ----

enum class Result { Ok, Overflow, Invalid };

// Decodes one sequence per round and rejects overlong forms, surrogates and values above U+10FFFF
// through the allowed ranges of the lead byte and first continuation byte. Strict mode stops at
// the first bad sequence; otherwise U+FFFD takes its place.
Result Utf8ToWide(const unsigned char* s, size_t n, bool strict, Sink<char16_t>& sink) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      if (!sink.Put(b)) return Result::Overflow;
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
    char32_t cp = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms, so they match no branch. They leave
    // need at 0, as do stray continuation bytes and 0xF5 and above.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, cp = b & 0x0F;
      // A smaller second byte would encode a value below U+0800, which belongs in two bytes. The
      // 0xF0 limit below does the same for values under U+10000, and the 0xF4 limit stops at
      // U+10FFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    size_t j = i + 1;
    bool ok = need > 0;
    // The narrowed range applies to the first continuation byte; the loop step widens it to
    // 0x80..0xBF for the rest. E2 82 AC gives cp 0x2, then 0x82, then 0x20AC.
    for (int k = 0; ok && k < need; ++k, ++j, lo = 0x80, hi = 0xBF) {
      if (j >= n || s[j] < lo || s[j] > hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      // One replacement for the longest prefix that could have begun a valid sequence.
      if (strict) return Result::Invalid;
      if (!sink.Put(0xFFFD)) return Result::Overflow;
      // j stops on the byte that broke the sequence, which is then decoded afresh: E2 82 41 gives
      // one U+FFFD and then "A".
      i = std::max(j, i + 1);
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction: U+1F600 becomes 0xF600, giving 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      char16_t pair[2] = {static_cast<char16_t>(0xD800 + (cp >> 10)),
                          static_cast<char16_t>(0xDC00 + (cp & 0x3FF))};
      if (!sink.Put(pair, 2)) return Result::Overflow;
    } else if (!sink.Put(static_cast<char16_t>(cp))) {
      return Result::Overflow;
    }
    i = j;
  }
  return Result::Ok;
}

// Cannot meet invalid input, since each of the 256 bytes has a character; hence no strict
// parameter. Converting in chunks saves a sink call per byte.
Result SingleByteToWide(const SingleByteTable& table, const unsigned char* s, size_t n,
                        Sink<char16_t>& sink) {
  char16_t chunk[256];
  while (n > 0) {
    size_t m = std::min(n, sizeof chunk / sizeof chunk[0]);
    for (size_t k = 0; k < m; ++k) chunk[k] = table.to_wide[s[k]];
    if (!sink.Put(chunk, m)) return Result::Overflow;
    s += m;
    n -= m;
  }
  return Result::Ok;
}

// Runs iconv through a fixed chunk, so counting mode works without an output buffer. iconv
// advances in and in_left past what it converted, and each round resumes from there.
Result DoubleByteToWide(iconv_t cd, const char* s, size_t n, bool strict, Sink<char16_t>& sink) {
  char16_t chunk[512];
  char* in = const_cast<char*>(s);
  size_t in_left = n;
  while (in_left > 0) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t out_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    // Saved at once, before a later library call can change errno.
    int err = errno;
    // Output produced before an error is flushed first, so the default character lands after the
    // text that preceded it.
    if (!sink.Put(chunk, (sizeof chunk - out_left) / sizeof(char16_t))) return Result::Overflow;
    if (r != static_cast<size_t>(-1)) break;
    // The chunk was full, not the caller's buffer; the next round continues with an empty chunk.
    if (err == E2BIG) continue;
    // EILSEQ or EINVAL (a lead byte at the end): the byte becomes the default character.
    if (strict) return Result::Invalid;
    if (!sink.Put(u'?')) return Result::Overflow;
    // Skips a single byte, so the byte after a bad lead byte is still converted on its own.
    ++in;
    --in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// ---- UTF-16 to a code page ----

Result WideToUtf8(const char16_t* w, size_t n, bool strict, Sink<char>& sink) {
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = w[i];
    if (IsHighSurrogate(w[i]) && i + 1 < n && IsLowSurrogate(w[i + 1])) {
      // Joins the pair: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
      // The extra ++i consumes the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(w[i]) || IsLowSurrogate(w[i])) {
      if (strict) return Result::Invalid;
      cp = 0xFFFD;
    }
    char bytes[4];
    size_t len;
    if (cp < 0x80) {
      bytes[0] = static_cast<char>(cp), len = 1;
    } else if (cp < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 2;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 4;
    }
    if (!sink.Put(bytes, len)) return Result::Overflow;
  }
  return Result::Ok;
}

// The bytes written for a character the page lacks, borrowed from the caller. The converters set
// used, which WideCharToMultiByte reports back.
struct DefaultChar {
  const char* bytes;
  size_t length;
  bool used = false;
};

Result WideToSingleByte(const SingleByteTable& table, const char16_t* w, size_t n,
                        DefaultChar& fallback, Sink<char>& sink) {
  for (size_t i = 0; i < n; ++i) {
    int b = SingleByteFor(table, w[i]);
    if (b >= 0) {
      if (!sink.Put(static_cast<char>(b))) return Result::Overflow;
      continue;
    }
    // A surrogate pair is one character and gets one default character.
    if (IsHighSurrogate(w[i]) && i + 1 < n && IsLowSurrogate(w[i + 1])) ++i;
    fallback.used = true;
    if (!sink.Put(fallback.bytes, fallback.length)) return Result::Overflow;
  }
  return Result::Ok;
}

Result WideToDoubleByte(iconv_t cd, const char16_t* w, size_t n, DefaultChar& fallback,
                        Sink<char>& sink) {
  char chunk[1024];
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(w));
  size_t in_left = n * sizeof(char16_t);
  while (in_left > 0) {
    char* out = chunk;
    size_t out_left = sizeof chunk;
    size_t r = iconv(cd, &in, &in_left, &out, &out_left);
    int err = errno;
    if (!sink.Put(chunk, sizeof chunk - out_left)) return Result::Overflow;
    if (r != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ: a character the page lacks, or a lone surrogate; EINVAL: a high surrogate at
    // the end.  Either way one character becomes the default, and the conversion goes on.
    const char16_t* at = reinterpret_cast<const char16_t*>(in);
    size_t left = in_left / sizeof(char16_t);
    // Counts UTF-16 units, not bytes: a whole pair is skipped together so that its low half does
    // not produce a second default character.
    size_t skip = (left >= 2 && IsHighSurrogate(at[0]) && IsLowSurrogate(at[1])) ? 2 : 1;
    fallback.used = true;
    if (!sink.Put(fallback.bytes, fallback.length)) return Result::Overflow;
    in += skip * sizeof(char16_t);
    in_left -= skip * sizeof(char16_t);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// Compares half-open ranges as integers, since ordering pointers into different objects is
// unspecified. Buffers that merely touch do not overlap.
bool Overlap(const void* a, size_t a_bytes, const void* b, size_t b_bytes) {
  auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + b_bytes && pb < pa + a_bytes;
}

// Turns a converter's outcome into the return value of the public functions. Failure is 0 with the
// last error set; success returns the units written or, in counting mode, needed.
int Finish(Result result, int count, bool overflow) {
  if (result == Result::Invalid) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  if (result == Result::Overflow || overflow) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return count;
}

template <WCHAR (*Map)(WCHAR)>
DWORD MapCase(LPWSTR text, DWORD length) {
  if (text == nullptr) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = Map(text[i]);
  return length;
}

}  // namespace

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR wide,
                        int wide_size) {
  const CodePage* page = FindCodePage(code_page);
  // Rejects bad arguments before the length is used. A length of -1 means zero-terminated text,
  // and a null output is allowed only with size 0, the request for the required size.
  if (page == nullptr || text == nullptr || length == 0 || length < -1 || wide_size < 0 ||
      (wide == nullptr && wide_size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed =
      page->kind == PageKind::Utf8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted and counted too, so "ab" yields 3. An explicit length
  // converts just that many bytes and adds no terminator.
  size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  if (wide_size != 0 && Overlap(text, n, wide, static_cast<size_t>(wide_size) * sizeof(WCHAR))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  auto bytes = reinterpret_cast<const unsigned char*>(text);
  Sink<char16_t> sink(wide, wide_size);
  Result result = Result::Ok;
  switch (page->kind) {
    case PageKind::Utf8: result = Utf8ToWide(bytes, n, strict, sink); break;
    case PageKind::SingleByte: {
      result = SingleByteToWide(SingleByteTableFor(*page), bytes, n, sink);
      break;
    }
    case PageKind::DoubleByte: {
      iconv_t cd = t_iconv.Get(*page, true);
      if (cd == IconvCache::kNone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      result = DoubleByteToWide(cd, text, n, strict, sink);
      break;
    }
  }
  return Finish(result, sink.count(), sink.overflow());
}

int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int length, LPSTR text,
                        int text_size, LPCSTR default_char, BOOL* used_default) {
  const CodePage* page = FindCodePage(code_page);
  // UTF-8 can encode any character, so asking for a default character or its report is an error
  // there.
  if (page == nullptr || wide == nullptr || length == 0 || length < -1 || text_size < 0 ||
      (text == nullptr && text_size != 0) ||
      (page->kind == PageKind::Utf8 && (default_char != nullptr || used_default != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD allowed = page->kind == PageKind::Utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if ((flags & ~allowed) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  size_t n = 0;
  if (length == -1) {
    while (wide[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(length);
  }
  if (text_size != 0 && Overlap(wide, n * sizeof(WCHAR), text, static_cast<size_t>(text_size))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The question mark stays in use when the caller passes null or an empty default string.
  DefaultChar fallback{"?", 1};
  if (default_char != nullptr && default_char[0] != 0) {
    // A double-byte page may take a two-byte default character.
    fallback = {default_char, page->kind == PageKind::DoubleByte && default_char[1] != 0 ? 2u : 1u};
  }
  Sink<char> sink(text, text_size);
  Result result = Result::Ok;
  switch (page->kind) {
    case PageKind::Utf8:
      result = WideToUtf8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, sink);
      break;
    case PageKind::SingleByte: {
      result = WideToSingleByte(SingleByteTableFor(*page), wide, n, fallback, sink);
      break;
    }
    case PageKind::DoubleByte: {
      iconv_t cd = t_iconv.Get(*page, false);
      if (cd == IconvCache::kNone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      result = WideToDoubleByte(cd, wide, n, fallback, sink);
      break;
    }
  }
  // Set even if the conversion then fails for lack of room, covering the characters handled so
  // far. The earlier error returns leave it untouched.
  if (used_default != nullptr) *used_default = fallback.used ? TRUE : FALSE;
  return Finish(result, sink.count(), sink.overflow());
}

BOOL IsValidCodePage(UINT code_page) {
  // The converters accept CP_ACP as an alias, but it is not a page number of its own, so it is
  // refused before FindCodePage would resolve it.
  if (code_page == CP_ACP) return FALSE;
  const CodePage* page = FindCodePage(code_page);
  return page != nullptr && PageAvailable(*page) ? TRUE : FALSE;
}

// Maps in place, one UTF-16 unit at a time, so the length cannot change. Returns the units
// processed, or 0 for null text; zeros inside the text do not end it.
DWORD CharUpperBuffW(LPWSTR text, DWORD length) { return MapCase<towupper>(text, length); }

DWORD CharLowerBuffW(LPWSTR text, DWORD length) { return MapCase<towlower>(text, length); }
