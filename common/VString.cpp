// VString: text in an encoding kind, its conversions through the system code pages, the
// UTF-8 cursor, and the plain-text and per-character helpers.
#include "common/VString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "common/VStringErrors.h"
#include "host/system/System.h"

namespace {

// Text may grow to this many bytes; counts and indexes then never reach kVStringNotSet.
constexpr uint32_t kMaxTextBytes = 0x7FFF0000;

// Keeps text as one allocated buffer of bytes with an encoding kind, and converts it between kinds
// through the system code pages. Setting text replaces the buffer, appending regrows it, and
// Transcode swaps in a converted one, with UTF-16 as the middle step between two narrow kinds. The
// character count may stay at kVStringNotSet until GetLength works it out, and a cached cursor
// speeds up indexing in UTF-8. Code that changes the bytes must therefore keep length, terminator,
// count and cursor in step. The free helpers compare, search and map characters without a VString.
bool IsValidKind(int32_t kind) { return kind >= 1 && kind <= 12; }

// Kinds whose character count is not known until the text is walked.
bool IsCountedLater(int32_t kind) { return kind >= 5 && kind <= 11; }

// Wide text is read in 16-bit units, so its end has to be marked by two zero bytes.
uint32_t TerminatorSize(int32_t kind) { return IsWideKind(kind) ? 2 : 1; }

// A buffer of byte_length bytes of text and a zeroed terminator; null when out of memory.
uint8_t* AllocText(uint32_t byte_length, int32_t kind) {
  uint32_t terminator = TerminatorSize(kind);
  // Callers keep byte_length within kMaxTextBytes, so adding the terminator cannot wrap. The text
  // bytes themselves are left unset for the caller to fill.
  auto* data = static_cast<uint8_t*>(std::malloc(byte_length + terminator));
  if (data != nullptr) std::memset(data + byte_length, 0, terminator);
  return data;
}

void SwapUnits(uint8_t* data, uint32_t byte_length) {
  // An odd last byte is left alone: for 5 bytes the loop swaps at 0 and 2 and stops at 4.
  for (uint32_t i = 0; i + 1 < byte_length; i += 2) {
    uint8_t b = data[i];
    data[i] = data[i + 1];
    data[i + 1] = b;
  }
}

// Windows-1252 characters of bytes 128 to 159; 0 where the code page has none.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Mac OS Roman to Windows-1252: each Mac byte gives the 1252 byte of the same character,
// '_' where 1252 has none, with '/' for the fraction slash, 'i' for the dotless i and the
// middle dot for the dot above; control characters other than tab, line feed, form feed and
// carriage return become '_'.
constexpr uint8_t kMacRomanToAnsi[256] = {
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x09, 0x0A, 0x5F, 0x0C, 0x0D, 0x5F, 0x5F,
    0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x5F,
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x5F, 0xC6, 0xD8,
    0x5F, 0xB1, 0x5F, 0x5F, 0xA5, 0xB5, 0x5F, 0x5F, 0x5F, 0x5F, 0x5F, 0xAA, 0xBA, 0x5F, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0x5F, 0x83, 0x5F, 0x5F, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x5F, 0xFF, 0x9F, 0x2F, 0x80, 0x8B, 0x9B, 0x5F, 0x5F,
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0x5F, 0xD2, 0xDA, 0xDB, 0xD9, 0x69, 0x88, 0x98, 0xAF, 0x5F, 0xB7, 0x5F, 0xB8, 0x5F, 0x5F, 0x5F,
};

// Bytes from 128 up pass through unchanged, so accented letters in narrow text do not match across
// case.
uint8_t FoldAscii(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// A byte that starts a two-byte character of Shift-JIS, GBK or Big5.
bool IsLeadByte(uint8_t c, int32_t kind) {
  switch (kind) {
    case kVStringShiftJis: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case kVStringGbk:
    case kVStringBig5: return c >= 0x81 && c <= 0xFE;
    default: return false;
  }
}

// Bytes of the character at text[i] of n: 2 for a lead byte with its trail byte, else 1.
uint32_t CharBytes(const uint8_t* text, uint32_t i, uint32_t n, int32_t kind) {
  // The bounds test comes first, so a lead byte at the very end counts as one byte and a walk does
  // not step past n.
  return i + 1 < n && IsLeadByte(text[i], kind) ? 2 : 1;
}

// Compares the n bytes at a and b character by character as a's characters fall: a two-byte
// character matches only itself, single bytes match with ASCII letters folded when asked.
bool SameChars(const uint8_t* a, const uint8_t* b, uint32_t n, int case_sensitive, int32_t kind) {
  for (uint32_t i = 0; i < n;) {
    uint32_t length = CharBytes(a, i, n, kind);
    // A trail byte can have the value of an ASCII letter. In Shift-JIS 0x83 0x41 and 0x83 0x61 are
    // different characters, and folding byte by byte would make them equal.
    if (length == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else if (case_sensitive != 0 ? a[i] != b[i] : FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
    i += length;
  }
  return true;
}

// The byte index of sub's first occurrence that starts and ends on character boundaries of a
// double-byte text.
uint32_t FindDoubleByte(const uint8_t* text, uint32_t text_length, const uint8_t* sub,
                        uint32_t sub_length, int case_sensitive, int32_t kind) {
  // Stepping by whole characters keeps a trail byte from matching as a character of its own.
  // Searching 0x83 0x5C for 0x5C, the check at 0 finds a character end at 2 rather than 1, i moves
  // to 2, and nothing is found.
  for (uint32_t i = 0; i + sub_length <= text_length; i += CharBytes(text, i, text_length, kind)) {
    // The match must not end inside a character of the text.
    uint32_t end = i;
    while (end < i + sub_length) end += CharBytes(text, end, text_length, kind);
    if (end == i + sub_length && SameChars(text + i, sub, sub_length, case_sensitive, kind)) return i;
  }
  return kVStringNotSet;
}

bool IsDoubleByteKind(int32_t kind) { return kind >= kVStringShiftJis && kind <= kVStringBig5; }

WCHAR FoldWide(WCHAR c) {
  // Works on one unit at a time, so the two halves of a surrogate pair are not seen together.
  CharLowerBuffW(&c, 1);
  return c;
}

// System conversions of whole texts (flags 0, the system's default character), each into a
// new buffer with its terminator.  The size query comes first.
QRESULT WideToCodePage(UINT code_page, const WCHAR* wide, uint32_t units, uint8_t** out,
                       uint32_t* out_length) {
  // The length is passed explicitly, so n does not include a terminator; AllocText adds it. A
  // length of 0 makes the system call fail, which is why ConvertTo handles empty text before
  // coming here.
  int n = WideCharToMultiByte(code_page, 0, wide, static_cast<int>(units), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0 || static_cast<uint32_t>(n) > kMaxTextBytes) return vstringErrSizeComputationErr;
  // The kind given here just selects the one-byte terminator that the narrow kinds share.
  uint8_t* data = AllocText(static_cast<uint32_t>(n), kVStringWindows1252);
  if (data == nullptr) return vstringErrMemoryError;
  // The outputs are set only after the second call has produced the promised number of bytes, so
  // on failure the caller has nothing to free.
  if (WideCharToMultiByte(code_page, 0, wide, static_cast<int>(units),
                          reinterpret_cast<char*>(data), n, nullptr, nullptr) != n) {
    std::free(data);
    return vstringErrWideToMBConversionErr;
  }
  *out = data;
  *out_length = static_cast<uint32_t>(n);
  return kOk;
}

QRESULT CodePageToWide(UINT code_page, const uint8_t* text, uint32_t length, uint8_t** out,
                       uint32_t* out_length) {
  auto* narrow = reinterpret_cast<const char*>(text);
  int n = MultiByteToWideChar(code_page, 0, narrow, static_cast<int>(length), nullptr, 0);
  // Each unit takes two bytes, so half the limit keeps n * 2 within kMaxTextBytes.
  if (n <= 0 || static_cast<uint32_t>(n) > kMaxTextBytes / 2) return vstringErrSizeComputationErr;
  uint8_t* data = AllocText(static_cast<uint32_t>(n) * 2, kVStringUtf16LE);
  if (data == nullptr) return vstringErrMemoryError;
  if (MultiByteToWideChar(code_page, 0, narrow, static_cast<int>(length),
                          reinterpret_cast<WCHAR*>(data), n) != n) {
    std::free(data);
    return vstringErrMBToWideConversionErr;
  }
  *out = data;
  *out_length = static_cast<uint32_t>(n) * 2;
  return kOk;
}

}  // namespace

// ---- Plain text and kinds ----

uint32_t NarrowFindSubstring(const char* text, const char* sub, int case_sensitive) {
  if (text == nullptr || sub == nullptr) return kVStringNotSet;
  if (case_sensitive != 0) {
    const char* at = std::strstr(text, sub);
    return at != nullptr ? static_cast<uint32_t>(at - text) : kVStringNotSet;
  }
  size_t n = std::strlen(sub);
  for (size_t i = 0; text[i] != 0; ++i) {
    size_t k = 0;
    // The zero test ends the comparison at the end of text, so a sub longer than what is left is
    // not compared beyond it.
    while (k < n && text[i + k] != 0 &&
           FoldAscii(static_cast<uint8_t>(text[i + k])) ==
               FoldAscii(static_cast<uint8_t>(sub[k]))) {
      ++k;
    }
    if (k == n) return static_cast<uint32_t>(i);
  }
  // An empty sub is found at 0 even in an empty text, where the loop did not run; strstr gives the
  // same answer in the case-sensitive branch.
  return n == 0 ? 0 : kVStringNotSet;
}

uint32_t WideFindSubstring(const WCHAR* text, const WCHAR* sub, int case_sensitive) {
  if (text == nullptr || sub == nullptr) return kVStringNotSet;
  std::u16string_view haystack(text), needle(sub);
  if (case_sensitive != 0) {
    size_t at = haystack.find(needle);
    return at != std::u16string_view::npos ? static_cast<uint32_t>(at) : kVStringNotSet;
  }
  if (needle.size() > haystack.size()) return kVStringNotSet;
  // Tries the starts where the whole needle still fits: for 5 units and a needle of 3, i runs from
  // 0 to 2.
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (WideCompareN(text + i, sub, static_cast<uint32_t>(needle.size()), 0) == 0) {
      return static_cast<uint32_t>(i);
    }
  }
  return kVStringNotSet;
}

int NarrowCompareN(const char* a, const char* b, uint32_t n, int case_sensitive) {
  // A zero byte does not end the comparison, so both a and b must have n readable bytes.
  for (uint32_t i = 0; i < n; ++i) {
    auto x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (case_sensitive == 0) x = FoldAscii(x), y = FoldAscii(y);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int WideCompareN(const WCHAR* a, const WCHAR* b, uint32_t n, int case_sensitive) {
  for (uint32_t i = 0; i < n; ++i) {
    WCHAR x = a[i], y = b[i];
    // Folding calls the system, so it is done just for units that differ. The order returned is
    // then that of the folded units.
    if (case_sensitive == 0 && x != y) x = FoldWide(x), y = FoldWide(y);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

uint32_t WideStrLength(const WCHAR* text) {
  if (text == nullptr) return 0;
  uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool IsWideKind(int32_t kind) { return kind == kVStringUtf16LE || kind == kVStringUtf16BE; }

// Everything that is not UTF-16 counts as narrow, including kind 0 of a new string. SetWide
// therefore fails on a new string unless it is given a wide kind.
bool IsNarrowKind(int32_t kind) { return !IsWideKind(kind); }

UINT VStringKindToCodePage(int32_t kind) {
  switch (kind) {
    case kVStringUtf16LE: return CP_UTF16LE;
    case kVStringUtf16BE: return CP_UTF16BE;
    case kVStringWindows1252: return CP_WINDOWS_1252;
    case kVStringMacRoman: return CP_MACROMAN;
    case kVStringShiftJis: return CP_SHIFT_JIS;
    case kVStringGbk: return CP_GBK;
    case kVStringBig5: return CP_BIG5;
    case kVStringUtf8: return CP_UTF8;
    // Kinds without a case here, such as kVStringWindows1252Symbols, give 0, and Transcode refuses
    // to convert from or to them.
    default: return 0;
  }
}

// ---- Characters ----

int Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xFE) return 0;
  // The leading one bits of the lead byte give the length: 0xE2 is 11100010 in binary, so the
  // sequence has 3 bytes. A single leading one marks a continuation byte, which cannot start a
  // character and gives 0.
  int ones = 0;
  while (lead & (0x80 >> ones)) ++ones;
  return ones == 1 ? 0 : ones;
}

uint32_t Utf8DecodeChar(const uint8_t* bytes) {
  // Reads as many bytes as the lead asks for, up to 3, without knowing where the text ends, so the
  // caller checks that first. The bytes 0xE2 0x82 0xAC give 0x2000, 0x80 and 0x2C, together
  // 0x20AC. Leads of other lengths give '_'.
  switch (Utf8SequenceLength(bytes[0])) {
    case 1: return bytes[0];
    case 2: return (uint32_t{bytes[0] & 0x1Fu} << 6) | (bytes[1] & 0x3Fu);
    case 3:
      return (uint32_t{bytes[0] & 0x0Fu} << 12) | (uint32_t{bytes[1] & 0x3Fu} << 6) |
             (bytes[2] & 0x3Fu);
    default: return '_';
  }
}

int Utf8EncodeChar(uint32_t value, uint8_t out[4]) {
  std::memset(out, 0, 4);
  if (value < 0x80) {
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (value >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (value & 0x3F));
    return 2;
  }
  value &= 0xFFFF;
  // The 16 bits are split 4, 6 and 6: 0x20AC becomes 0xE2, 0x82, 0xAC.
  out[0] = static_cast<uint8_t>(0xE0 | (value >> 12));
  out[1] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | (value & 0x3F));
  return 3;
}

uint32_t AnsiToUnicode(uint8_t byte, int32_t kind) {
  // Outside 128 to 159 the byte value and the Unicode value are the same, so the table covers just
  // those 32 bytes.
  if (byte < 128 || byte >= 160) return byte;
  // This kind uses bytes 141 and 142 for two card suits, so they must be caught before the table,
  // which has no character for 141 and 0x017D for 142.
  if (kind == kVStringWindows1252Symbols) {
    if (byte == 141) return 0x2662;
    if (byte == 142) return 0x2663;
  }
  char16_t c = kAnsiHigh[byte - 128];
  return c != 0 ? c : '_';
}

uint8_t UnicodeToAnsi(uint32_t value, int32_t kind) {
  if (value < 128 || (value >= 160 && value <= 255)) return static_cast<uint8_t>(value);
  if (kind == kVStringWindows1252Symbols) {
    // Two characters share byte 141, so 0x25C7 comes back from AnsiToUnicode as 0x2662.
    if (value == 0x2662 || value == 0x25C7) return 141;
    if (value == 0x2663) return 142;
  }
  // The table would give 142 for 0x017D, but in the Symbols kind that byte is the club suit, so
  // the character is settled before the search.
  if (value == 0x017D) return kind == kVStringWindows1252 ? 142 : '_';
  // What is left below 0x100 is 128 to 159, which has no byte of its own. Returning here also
  // keeps a value of 0 out of the search, where it would match the table's gaps.
  if (value < 0x100) return '_';
  for (int i = 0; i < 32; ++i) {
    // For example, 0x2122 stands at index 25 and gives byte 153.
    if (kAnsiHigh[i] == value) return static_cast<uint8_t>(128 + i);
  }
  return '_';
}

uint32_t CountUtf8Chars(const uint8_t* text, uint32_t byte_length, int32_t kind) {
  if (kind != kVStringUtf8 || text == nullptr) return 0;
  uint32_t count = 0;
  // Stops at a zero byte or at a byte that cannot start a character, and returns the count so far.
  // The bytes 0x61 0xC3 0xA9 move i from 0 to 1 to 3 and give 2. A sequence cut off by the end
  // still counts as one character.
  for (uint32_t i = 0; i < byte_length && text[i] != 0; ++count) {
    int length = Utf8SequenceLength(text[i]);
    if (length == 0) break;
    i += static_cast<uint32_t>(length);
  }
  return count;
}

// ---- VString ----

VString::VString()
    : data_(nullptr),
      byte_length_(0),
      kind_(0),
      default_kind_(0),
      empty_text_{0, 0, 0, 0},
      char_count_(0),
      cursor_index_(0),
      cursor_offset_(0) {}

VString::~VString() { std::free(data_); }

// The kind and the default kind survive, so text set later without a valid kind still has one to
// use.
void VString::Clear() {
  std::free(data_);
  data_ = nullptr;
  byte_length_ = 0;
  char_count_ = 0;
  ResetCursor();
}

void VString::ResetCursor() const {
  // Character 0 at byte 0 is right for every text, so this is the state to return to whenever the
  // bytes are replaced.
  cursor_index_ = 0;
  cursor_offset_ = 0;
}

void VString::TakeBuffer(uint8_t* data, uint32_t byte_length) {
  // Takes over data, which must come from malloc because it is later freed or reallocated. The
  // kind and the count are left to the caller.
  std::free(data_);
  data_ = data;
  byte_length_ = byte_length;
  ResetCursor();
}

void VString::SetDefaultKind(int32_t kind) { default_kind_ = kind; }

// Replaces the text with byte_length bytes of the given kind; count kVStringNotSet leaves the
// count to be computed.
QRESULT VString::SetText(const void* text, uint32_t byte_length, int32_t kind, uint32_t count) {
  // The old text is freed before the new is copied, so text must not point into this string. When
  // the size check or the allocation fails, the string is left empty with the new kind.
  Clear();
  kind_ = kind;
  if (byte_length == 0) return kOk;
  if (byte_length > kMaxTextBytes) return vstringErrMemoryError;
  uint8_t* data = AllocText(byte_length, kind);
  if (data == nullptr) return vstringErrMemoryError;
  std::memcpy(data, text, byte_length);
  data_ = data;
  byte_length_ = byte_length;
  char_count_ = count;
  return kOk;
}

QRESULT VString::SetNarrow(const char* text, uint32_t length, int32_t kind) {
  Clear();
  // A valid kind also becomes the default for later calls; an invalid one means the present
  // default is used.
  if (IsValidKind(kind)) default_kind_ = kind;
  kind_ = default_kind_;
  if (IsWideKind(kind_)) return vstringErrWrongEncodingUsed;
  if (text == nullptr) return kOk;
  size_t n = length == kVStringNotSet ? std::strlen(text) : length;
  // Checked while the length is still a size_t, because the cast below could cut a huge length
  // down to a small one.
  if (n > kMaxTextBytes) return vstringErrMemoryError;
  auto bytes = static_cast<uint32_t>(n);
  return SetText(text, bytes, kind_, IsCountedLater(kind_) ? kVStringNotSet : bytes);
}

QRESULT VString::SetWide(const WCHAR* text, uint32_t count, int32_t kind) {
  Clear();
  if (IsValidKind(kind)) default_kind_ = kind;
  kind_ = default_kind_;
  if (IsNarrowKind(kind_)) return vstringErrWrongEncodingUsed;
  if (text == nullptr) return kOk;
  uint32_t units = count == kVStringNotSet ? WideStrLength(text) : count;
  // With units held to half the limit, units * 2 cannot wrap.
  if (units > kMaxTextBytes / 2) return vstringErrMemoryError;
  return SetText(text, units * 2, kind_, units);
}

QRESULT VString::SetWideZ(const WCHAR* text, int32_t kind) {
  return SetWide(text, kVStringNotSet, kind);
}

QRESULT VString::Assign(const VString& other) {
  // SetText frees this string's buffer before copying, so assigning a string to itself would read
  // freed memory.
  if (&other == this) return kOk;
  // An empty source clears the text but leaves this string's own kind and default kind as they
  // were.
  if (other.byte_length_ == 0) {
    Clear();
    return kOk;
  }
  default_kind_ = other.kind_;
  return SetText(other.data_, other.byte_length_, other.kind_, other.char_count_);
}

// The byte offset of a character index (the index may equal the count: the end).
uint32_t VString::ByteOffsetOfChar(uint32_t index, QRESULT* result) const {
  *result = kOk;
  // Wide indexes count 16-bit units, so the two halves of a surrogate pair have separate indexes.
  // In the other kinds except UTF-8 an index is a byte offset.
  if (IsWideKind(kind_)) return index * 2;
  if (kind_ != kVStringUtf8) return index;
  uint32_t offset = 0;
  *result = SeekUtf8Char(index, &offset);
  return offset;
}

QRESULT VString::SetSubstring(const VString& source, uint32_t start, uint32_t count) {
  if (&source == this) return kOk;
  uint32_t length = source.GetLength();
  // Subtracting avoids a wrapped sum: with length 10, start 4 and count 0xFFFFFFFF, the count is
  // compared with 6 and refused, while start + count would wrap to 3 and pass.
  if (start > length || count > length - start) return generalErrInvalidParameter;
  QRESULT result;
  uint32_t from = source.ByteOffsetOfChar(start, &result);
  if (result != kOk) return result;
  // In UTF-8 the first lookup left the source's cursor at start, so this one walks just the
  // characters of the substring.
  uint32_t to = source.ByteOffsetOfChar(start + count, &result);
  if (result != kOk) return result;
  if (IsValidKind(source.kind_)) default_kind_ = source.kind_;
  return SetText(source.data_ + from, to - from, source.kind_, count);
}

const char* VString::GetNarrow() const {
  if (IsWideKind(kind_)) return nullptr;
  // Empty text gives a pointer to the zeroed empty_text_ rather than null, so null means the kind
  // is wide. The pointer goes stale when the text is changed.
  return reinterpret_cast<const char*>(data_ != nullptr ? data_ : empty_text_);
}

const WCHAR* VString::GetWide() const {
  if (IsNarrowKind(kind_)) return nullptr;
  return reinterpret_cast<const WCHAR*>(data_ != nullptr ? data_ : empty_text_);
}

void VString::GetBuffers(const char** narrow, const WCHAR** wide) const {
  if (narrow != nullptr) *narrow = GetNarrow();
  if (wide != nullptr) *wide = GetWide();
}

QRESULT VString::GetNarrowCopy(char* buffer, uint32_t size) const {
  if (IsWideKind(kind_)) return vstringErrWrongEncodingUsed;
  // One byte more than the text is needed for the terminator. The size is checked before the
  // pointer, so a null buffer of size 0 reports that it is too small.
  if (size < byte_length_ + 1) return vstringErrBufferTooSmall;
  if (buffer == nullptr) return generalErrNULLPointer;
  std::memcpy(buffer, GetNarrow(), byte_length_);
  buffer[byte_length_] = 0;
  return kOk;
}

QRESULT VString::GetWideCopy(WCHAR* buffer, uint32_t size) const {
  if (IsNarrowKind(kind_)) return vstringErrWrongEncodingUsed;
  // The size is in units, and 64 bits keep the doubling from wrapping. Five units are 10 bytes and
  // need 12 with the terminator, so size must be at least 6.
  if (uint64_t{byte_length_} + 2 > uint64_t{size} * 2) return vstringErrBufferTooSmall;
  if (buffer == nullptr) return generalErrNULLPointer;
  std::memcpy(buffer, GetWide(), byte_length_);
  buffer[byte_length_ / 2] = 0;
  return kOk;
}

QRESULT VString::CopyNarrowTo(char* buffer, uint32_t size, int32_t kind) const {
  if (!IsValidKind(kind) || kind == kind_) return GetNarrowCopy(buffer, size);
  // The conversion is done on a copy, so this string keeps its kind and its text.
  VString copy;
  QRESULT result = copy.Assign(*this);
  if (result == kOk) result = copy.ConvertTo(kind);
  if (result == kOk) result = copy.GetNarrowCopy(buffer, size);
  return result;
}

uint32_t VString::GetLength() const {
  // The count is worked out on first need and then kept, so code that changes the number of
  // characters must correct it or set it back to kVStringNotSet.
  if (char_count_ == kVStringNotSet) {
    if (IsWideKind(kind_)) {
      char_count_ = byte_length_ / 2;
    } else if (kind_ == kVStringUtf8) {
      char_count_ = CountUtf8Chars(data_, byte_length_, kind_);
    } else {
      char_count_ = byte_length_;  // kinds 5 to 10 count bytes
    }
  }
  return char_count_;
}

QRESULT VString::SeekUtf8Char(uint32_t index, uint32_t* byte_offset) const {
  uint32_t at = 0, offset = 0;
  // The walk can go forward only, so the cursor helps when index is at or after it: from 100 to
  // 101 is one step, while 99 is walked from the start. A cursor beyond the text is not used.
  bool cursor_valid = cursor_offset_ <= byte_length_ &&
                      (char_count_ == kVStringNotSet || cursor_index_ <= char_count_);
  if (index >= cursor_index_ && cursor_valid) {
    at = cursor_index_;
    offset = cursor_offset_;
  }
  while (at < index) {
    // Running out of text or meeting a byte that cannot start a character gives 0 and ends in an
    // error. Otherwise the offset may pass byte_length_ when the last sequence is cut off, so
    // callers check it before reading.
    int length = offset < byte_length_ ? Utf8SequenceLength(data_[offset]) : 0;
    if (length < 1) {
      ResetCursor();
      return vstringErrInvalidMBSequence;
    }
    offset += static_cast<uint32_t>(length);
    ++at;
  }
  cursor_index_ = at;
  cursor_offset_ = offset;
  *byte_offset = offset;
  return kOk;
}

uint32_t VString::GetCharAt(uint32_t index) const {
  // An index past the end gives 0, whereas '_' means that the character exists but cannot be read
  // in this kind.
  if (index >= GetLength()) return 0;
  switch (kind_) {
    case kVStringUtf16LE: return ReadLE16(data_ + index * 2);
    case kVStringUtf16BE: return static_cast<uint16_t>(ReadBE16(data_ + index * 2));
    case kVStringWindows1252:
    case kVStringWindows1252Symbols: return AnsiToUnicode(data_[index], kind_);
    case kVStringUtf8: {
      uint32_t offset;
      if (SeekUtf8Char(index, &offset) != kOk || offset >= byte_length_) return '_';
      // A sequence cut off by the end of the text cannot be decoded.
      int length = Utf8SequenceLength(data_[offset]);
      if (length < 1 || static_cast<uint32_t>(length) > byte_length_ - offset) return '_';
      return Utf8DecodeChar(data_ + offset);
    }
    default: return '_';
  }
}

QRESULT VString::SpliceUtf8Char(uint32_t byte_offset, uint32_t value) {
  uint8_t encoded[4];
  Utf8EncodeChar(value, encoded);
  int new_length = Utf8SequenceLength(encoded[0]);
  // An offset at or past the end gives 0 and is refused, so a character can be replaced here but
  // not added.
  int old_length = byte_offset < byte_length_ ? Utf8SequenceLength(data_[byte_offset]) : 0;
  if (new_length == 0 || old_length == 0) return vstringErrInvalidMBSequence;
  // A sequence cut off by the end of the text is replaced as far as it goes.
  auto old_bytes =
      std::min<uint32_t>(static_cast<uint32_t>(old_length), byte_length_ - byte_offset);
  auto new_bytes = static_cast<uint32_t>(new_length);
  if (old_bytes != new_bytes) {
    uint32_t length = byte_length_ - old_bytes + new_bytes;
    if (length > kMaxTextBytes) return vstringErrMemoryError;
    uint8_t* data = data_;
    // Shorter text stays in the same block, so just the growing case can run out of memory. If
    // realloc fails, data_ is still valid and the string is unchanged.
    if (new_bytes > old_bytes) {
      data = static_cast<uint8_t*>(std::realloc(data_, length + 1));
      if (data == nullptr) return vstringErrMemoryError;
    }
    // Moves the tail before the new bytes go in. Replacing a 1-byte character by a 2-byte one in a
    // 5-byte text shifts the tail up by one and gives length 6. The old byte_length_ is needed
    // here, so it is updated afterwards.
    std::memmove(data + byte_offset + new_bytes, data + byte_offset + old_bytes,
                 byte_length_ - byte_offset - old_bytes);
    data_ = data;
    byte_length_ = length;
    // The move covers just the text, so the terminator is written again at the new end. The count
    // and a cursor at this character stay right, since one character replaces another and the
    // bytes before it do not move.
    data_[length] = 0;
  }
  std::memcpy(data_ + byte_offset, encoded, new_bytes);
  return kOk;
}

QRESULT VString::SetCharAt(uint32_t index, uint32_t value) {
  if (index >= GetLength()) return generalErrIndexOutOfRange;
  switch (kind_) {
    case kVStringUtf16LE: WriteLE16(value, data_ + index * 2); return kOk;
    case kVStringUtf16BE: WriteBE16(value, data_ + index * 2); return kOk;
    case kVStringWindows1252:
    // A value without a byte in this kind is stored as '_'.
    case kVStringWindows1252Symbols: data_[index] = UnicodeToAnsi(value, kind_); return kOk;
    case kVStringUtf8: {
      uint32_t offset;
      QRESULT result = SeekUtf8Char(index, &offset);
      return result != kOk ? result : SpliceUtf8Char(offset, value);
    }
    default: return kOk;  // no character-level writing for the other kinds
  }
}

QRESULT VString::MacRomanToAnsi() {
  if (kind_ != kVStringMacRoman) return kOk;
  // Each byte maps to one byte, so the conversion is done in place and the length and terminator
  // stay as they are.
  for (uint32_t i = 0; i < byte_length_; ++i) data_[i] = kMacRomanToAnsi[data_[i]];
  kind_ = kVStringWindows1252;
  return kOk;
}

QRESULT VString::ConvertTo(int32_t kind) {
  if (kind == kind_) return kOk;
  if (byte_length_ == 0) {
    // Gives the empty wide text a buffer of its own holding just the two-byte terminator.
    if (IsWideKind(kind) && data_ == nullptr) {
      data_ = AllocText(0, kind);
      if (data_ == nullptr) return vstringErrMemoryError;
    }
    kind_ = kind;
    char_count_ = 0;
    ResetCursor();
    return kOk;
  }
  return Transcode(kind);
}

QRESULT VString::Transcode(int32_t kind) {
  // Mac text goes through the table first, so the system then converts from Windows-1252. If that
  // is also the target, from and to are equal and just the kind is left to set.
  if (kind_ == kVStringMacRoman) MacRomanToAnsi();
  UINT from = VStringKindToCodePage(kind_);
  UINT to = VStringKindToCodePage(kind);
  if (from == 0 || to == 0) return vstringErrNoCodePageForEncoding;
  if (from != to) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    QRESULT result = kOk;
    // Two different wide code pages differ in byte order alone, so swapping the bytes is the whole
    // conversion.
    if (IsWideKind(kind_) && IsWideKind(kind)) {
      data = AllocText(byte_length_, kind);
      if (data == nullptr) return vstringErrMemoryError;
      std::memcpy(data, data_, byte_length_);
      SwapUnits(data, byte_length_);
      length = byte_length_;
    } else if (IsWideKind(kind_)) {
      const WCHAR* wide = reinterpret_cast<const WCHAR*>(data_);
      uint8_t* swapped = nullptr;
      if (kind_ == kVStringUtf16BE) {
        // Swapped in a copy, so that a failed conversion leaves the text as it was.
        swapped = AllocText(byte_length_, kind_);
        if (swapped == nullptr) return vstringErrMemoryError;
        std::memcpy(swapped, data_, byte_length_);
        SwapUnits(swapped, byte_length_);
        wide = reinterpret_cast<const WCHAR*>(swapped);
      }
      result = WideToCodePage(to, wide, byte_length_ / 2, &data, &length);
      // For little-endian text swapped is still null, and free accepts null.
      std::free(swapped);
    } else {
      uint8_t* wide = nullptr;
      uint32_t wide_length = 0;
      // Two narrow kinds have no direct route, so the text becomes UTF-16 here and goes on to the
      // target code page below.
      result = CodePageToWide(from, data_, byte_length_, &wide, &wide_length);
      if (result == kOk && IsWideKind(kind)) {
        if (kind == kVStringUtf16BE) SwapUnits(wide, wide_length);
        // The wide buffer is itself the result here and passes to data; in the other branch it is
        // a middle step and is freed. When the first conversion fails it was not allocated.
        data = wide;
        length = wide_length;
      } else if (result == kOk) {
        result = WideToCodePage(to, reinterpret_cast<const WCHAR*>(wide), wide_length / 2, &data,
                                &length);
        std::free(wide);
      }
    }
    if (result != kOk) return result;
    // Reached only after success, so a failed system conversion does not replace the buffer.
    TakeBuffer(data, length);
  }
  kind_ = kind;
  // The count can change with the encoding (pairs, double-byte characters, defaults).
  char_count_ = kVStringNotSet;
  // Kinds counted by simple arithmetic get their count at once; the others wait until GetLength is
  // asked.
  if (!IsCountedLater(kind)) GetLength();
  ResetCursor();
  return kOk;
}

QRESULT VString::ChangeCase(int upper) {
  // The text stays in little-endian UTF-16 afterwards and is not converted back to its former
  // kind.
  QRESULT result = ConvertTo(kVStringUtf16LE);
  if (result != kOk || byte_length_ == 0) return result;
  auto* wide = reinterpret_cast<WCHAR*>(data_);
  if (upper == 1) {
    CharUpperBuffW(wide, byte_length_ / 2);
  } else {
    CharLowerBuffW(wide, byte_length_ / 2);
  }
  return kOk;
}

QRESULT VString::ToUpper() { return ChangeCase(1); }

// Appends text of this string's own kind; count kVStringNotSet when not known.
QRESULT VString::AppendText(const void* text, uint32_t byte_length, int32_t kind, uint32_t count) {
  if (byte_length == 0) return kOk;
  // Compares with the room left, because adding the two lengths first could wrap.
  if (byte_length > kMaxTextBytes - byte_length_) return vstringErrMemoryError;
  uint32_t length = byte_length_ + byte_length;
  // The block may move, so text must not point into this string; Append makes a copy when a string
  // is appended to itself. On failure the old block is kept and the string is unchanged.
  auto* data = static_cast<uint8_t*>(std::realloc(data_, length + TerminatorSize(kind)));
  if (data == nullptr) return vstringErrMemoryError;
  std::memcpy(data + byte_length_, text, byte_length);
  std::memset(data + length, 0, TerminatorSize(kind));
  data_ = data;
  byte_length_ = length;
  // The sum is right only when both counts are known; otherwise the total is left for GetLength.
  if (char_count_ != kVStringNotSet && count != kVStringNotSet) {
    char_count_ += count;
  } else {
    char_count_ = kVStringNotSet;
  }
  return kOk;
}

QRESULT VString::Append(const VString& other) {
  // An empty string takes over the kind of the other along with its text.
  if (byte_length_ == 0) return Assign(other);
  if (other.byte_length_ == 0) return kOk;
  if (&other == this) {
    VString copy;
    QRESULT result = copy.Assign(other);
    return result != kOk ? result : Append(copy);
  }
  if (other.kind_ == kind_) {
    return AppendText(other.data_, other.byte_length_, kind_, other.char_count_);
  }
  // Texts of different kinds meet in little-endian UTF-16, and this string stays in it:
  // Windows-1252 text with UTF-8 appended ends as UTF-16. The other string is const, so a copy of
  // it is converted further down.
  QRESULT result = ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  if (other.kind_ == kVStringUtf16LE) {
    return AppendText(other.data_, other.byte_length_, kind_, other.char_count_);
  }
  VString wide;
  result = wide.Assign(other);
  if (result == kOk) result = wide.ConvertTo(kVStringUtf16LE);
  if (result == kOk) result = AppendText(wide.data_, wide.byte_length_, kind_, wide.char_count_);
  return result;
}

QRESULT VString::AppendNarrow(const char* text, int32_t kind) {
  if (text == nullptr) return kOk;
  if (!IsValidKind(kind)) kind = default_kind_;
  // Goes through SetNarrow, so an empty string also adopts the kind as its default.
  if (byte_length_ == 0) return SetNarrow(text, kVStringNotSet, kind);
  VString other;
  QRESULT result = other.SetNarrow(text, kVStringNotSet, kind);
  return result != kOk ? result : Append(other);
}

QRESULT VString::AppendWide(const WCHAR* text, int32_t kind) {
  if (text == nullptr) return kOk;
  if (!IsValidKind(kind)) kind = default_kind_;
  if (byte_length_ == 0) return SetWide(text, kVStringNotSet, kind);
  VString other;
  QRESULT result = other.SetWide(text, kVStringNotSet, kind);
  return result != kOk ? result : Append(other);
}

QRESULT VString::AppendNarrowChar(char character, int32_t kind) {
  if (!IsValidKind(kind)) kind = default_kind_;
  if (byte_length_ == 0) return SetNarrow(&character, 1, kind);
  // One byte of this string's kind is appended directly: the common way text is built.
  if (kind == kind_ && IsNarrowKind(kind)) {
    // In the kinds counted later, a single byte may be just part of a character, so the count is
    // left open.
    return AppendText(&character, 1, kind_, IsCountedLater(kind_) ? kVStringNotSet : 1);
  }
  VString other;
  QRESULT result = other.SetNarrow(&character, 1, kind);
  return result != kOk ? result : Append(other);
}

QRESULT VString::AppendWideChar(WCHAR character, int32_t kind) {
  if (!IsValidKind(kind)) kind = default_kind_;
  if (byte_length_ == 0) return SetWide(&character, 1, kind);
  // The two bytes go in as they stand, so character must already be in this string's byte order.
  if (kind == kind_ && IsWideKind(kind)) return AppendText(&character, 2, kind_, 1);
  VString other;
  QRESULT result = other.SetWide(&character, 1, kind);
  return result != kOk ? result : Append(other);
}

bool VString::Equals(const VString& other, int case_sensitive) const {
  // Strings of different kinds are unequal even when they hold the same characters; no conversion
  // is tried.
  if (kind_ != other.kind_ || GetLength() != other.GetLength()) return false;
  // The whole texts are compared: for UTF-8 the count of characters is not a count of bytes.
  if (byte_length_ != other.byte_length_) return false;
  if (byte_length_ == 0) return true;
  if (IsDoubleByteKind(kind_)) {
    return SameChars(data_, other.data_, byte_length_, case_sensitive, kind_);
  }
  if (IsNarrowKind(kind_)) {
    // For UTF-8 too this compares bytes, so without case sensitivity just the ASCII letters are
    // folded.
    return NarrowCompareN(reinterpret_cast<const char*>(data_),
                          reinterpret_cast<const char*>(other.data_), byte_length_,
                          case_sensitive) == 0;
  }
  if (case_sensitive == 0 && kind_ == kVStringUtf16BE) {
    // Case is folded on the units' values, so big-endian text is compared as little-endian.
    VString a, b;
    if (a.Assign(*this) != kOk || b.Assign(other) != kOk || a.ConvertTo(kVStringUtf16LE) != kOk ||
        b.ConvertTo(kVStringUtf16LE) != kOk) {
      return false;
    }
    // Both copies are little-endian now, so this call does not come back to this branch.
    return a.Equals(b, 0);
  }
  return WideCompareN(reinterpret_cast<const WCHAR*>(data_),
                      reinterpret_cast<const WCHAR*>(other.data_), byte_length_ / 2,
                      case_sensitive) == 0;
}

QRESULT VString::Find(const VString& other, int case_sensitive, uint32_t* index) const {
  if (index == nullptr) return generalErrNULLPointer;
  *index = kVStringNotSet;
  // Returns kOk with the index at kVStringNotSet, the same answer as for text that is not found.
  // An empty needle is therefore not found here, unlike in NarrowFindSubstring.
  if (byte_length_ == 0 || other.byte_length_ == 0) return kOk;
  if (case_sensitive == 0 && kind_ == kVStringUtf16BE) {
    VString text;
    QRESULT result = text.Assign(*this);
    if (result == kOk) result = text.ConvertTo(kVStringUtf16LE);
    // The index counts 16-bit units, which the swapped copy has in the same places, so it holds
    // for this string too.
    return result != kOk ? result : text.Find(other, case_sensitive, index);
  }
  const VString* needle = &other;
  VString converted;
  if (other.kind_ != kind_) {
    QRESULT result = converted.Assign(other);
    // The needle is converted to this string's kind rather than the reverse, so that the index
    // refers to this string's own characters.
    if (result == kOk) result = converted.ConvertTo(kind_);
    if (result != kOk) return result;
    needle = &converted;
  }
  if (IsWideKind(kind_)) {
    *index = WideFindSubstring(GetWide(), needle->GetWide(), case_sensitive);
    return kOk;
  }
  // The index is a byte offset, which fits GetLength, since it counts bytes in these kinds.
  if (IsDoubleByteKind(kind_)) {
    *index = FindDoubleByte(data_, byte_length_, needle->data_, needle->byte_length_,
                            case_sensitive, kind_);
    return kOk;
  }
  uint32_t at = NarrowFindSubstring(GetNarrow(), needle->GetNarrow(), case_sensitive);
  // Turns the byte offset into a character index by counting the characters before it: in the
  // bytes 0xC3 0xA9 0x3D the sign 0x3D is found at byte 2, and one character precedes it, so the
  // index is 1.
  if (at != kVStringNotSet && kind_ == kVStringUtf8) at = CountUtf8Chars(data_, at, kind_);
  *index = at;
  return kOk;
}
