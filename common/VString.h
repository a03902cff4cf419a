// VString: the system's text value, a heap buffer of text in one of several encoding kinds,
// converted on demand through the system code pages; and the plain-text helpers it uses.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

// Encoding kinds.  1 and 2 are wide; every other kind number, 0 included, is narrow.
enum : int32_t {
  kVStringUtf16LE = 1,
  kVStringUtf16BE = 2,
  kVStringWindows1252 = 3,
  kVStringMacRoman = 4,
  kVStringShiftJis = 5,
  kVStringGbk = 6,
  kVStringBig5 = 7,
  kVStringUtf8 = 11,
  kVStringWindows1252Symbols = 12,  // 1252 with U+2662 at byte 141 and U+2663 at byte 142
};

// A count or index that is not set (a cached count not computed yet; "not found").
constexpr uint32_t kVStringNotSet = 0x7FFF7FFF;

// Characters of the kinds 5 to 10 (the double-byte code pages and the kinds without a code
// page) are counted and indexed as bytes: a count, an index, a substring and a comparison
// there work on bytes, which keeps every byte of such text intact; characters of those kinds
// are reached by converting the text to UTF-16 first.
class VString {
 public:
  VString();
  ~VString();
  VString(const VString&) = delete;
  VString& operator=(const VString&) = delete;

  // Setters free the old text first and reset the cached count and the UTF-8 cursor.
  // length / count kVStringNotSet: up to the zero terminator.  A kind of 1 to 12 becomes the
  // default kind; the string takes the default kind.
  QRESULT SetNarrow(const char* text, uint32_t length, int32_t kind);
  QRESULT SetWide(const WCHAR* text, uint32_t count, int32_t kind);
  QRESULT SetWideZ(const WCHAR* text, int32_t kind);
  void SetDefaultKind(int32_t kind);
  QRESULT Assign(const VString& other);
  QRESULT SetSubstring(const VString& source, uint32_t start, uint32_t count);
  void Clear();

  // The text when it is narrow (respectively wide), the empty text when the string is empty,
  // null when the text is of the other form.
  const char* GetNarrow() const;
  const WCHAR* GetWide() const;
  void GetBuffers(const char** narrow, const WCHAR** wide) const;
  // Copies with the terminator; size in bytes (narrow) or units (wide).
  QRESULT GetNarrowCopy(char* buffer, uint32_t size) const;
  QRESULT GetWideCopy(WCHAR* buffer, uint32_t size) const;
  QRESULT CopyNarrowTo(char* buffer, uint32_t size, int32_t kind) const;

  uint32_t GetLength() const;
  uint32_t GetByteLength() const { return byte_length_; }
  int32_t GetKind() const { return kind_; }
  int32_t GetDefaultKind() const { return default_kind_; }
  // The Unicode value at a character index: 0 past the end, '_' where it cannot be decoded.
  uint32_t GetCharAt(uint32_t index) const;

  QRESULT SetCharAt(uint32_t index, uint32_t value);
  QRESULT ConvertTo(int32_t kind);
  QRESULT ToUpper();
  // upper 1: upper case, 0: lower case; the text becomes UTF-16LE.
  QRESULT ChangeCase(int upper);
  QRESULT MacRomanToAnsi();

  QRESULT Append(const VString& other);
  // Zero-terminated text in a kind; an invalid kind means the default kind.
  QRESULT AppendNarrow(const char* text, int32_t kind);
  QRESULT AppendWide(const WCHAR* text, int32_t kind);
  QRESULT AppendNarrowChar(char character, int32_t kind);
  QRESULT AppendWideChar(WCHAR character, int32_t kind);

  // case_sensitive 0 compares without regard to case.
  bool Equals(const VString& other, int case_sensitive) const;
  // The character index of other's first occurrence, kVStringNotSet when there is none.
  QRESULT Find(const VString& other, int case_sensitive, uint32_t* index) const;

 private:
  friend class VStringTestPeer;  // the tests watch the UTF-8 cursor

  QRESULT Transcode(int32_t kind);
  QRESULT SeekUtf8Char(uint32_t index, uint32_t* byte_offset) const;
  QRESULT SpliceUtf8Char(uint32_t byte_offset, uint32_t value);
  QRESULT SetText(const void* text, uint32_t byte_length, int32_t kind, uint32_t count);
  QRESULT AppendText(const void* text, uint32_t byte_length, int32_t kind, uint32_t count);
  void TakeBuffer(uint8_t* data, uint32_t byte_length);
  void ResetCursor() const;
  uint32_t ByteOffsetOfChar(uint32_t index, QRESULT* result) const;

  uint8_t* data_;
  uint32_t byte_length_;
  int32_t kind_;
  int32_t default_kind_;
  alignas(4) uint8_t empty_text_[4];
  mutable uint32_t char_count_;
  mutable uint32_t cursor_index_;
  mutable uint32_t cursor_offset_;
};

// Plain zero-terminated text.  Index of sub in text, kVStringNotSet when absent.
uint32_t NarrowFindSubstring(const char* text, const char* sub, int case_sensitive);
uint32_t WideFindSubstring(const WCHAR* text, const WCHAR* sub, int case_sensitive);
// Compare n units (both must hold n): 0 when equal, else the sign of the first difference.
// case_sensitive 0: ASCII letters (narrow) or every UTF-16 unit (wide) compare case-blind.
int NarrowCompareN(const char* a, const char* b, uint32_t n, int case_sensitive);
int WideCompareN(const WCHAR* a, const WCHAR* b, uint32_t n, int case_sensitive);
uint32_t WideStrLength(const WCHAR* text);
bool IsNarrowKind(int32_t kind);
bool IsWideKind(int32_t kind);
// The system code page of a kind, 0 when it has none (0, 8, 9, 10, 12).
UINT VStringKindToCodePage(int32_t kind);

// Character-level encoding.
// 1 below 0x80; 2 to 6 for that many leading one bits; 0 for 10xxxxxx, 0xFE and 0xFF.
int Utf8SequenceLength(uint8_t lead);
// Sequences of 1 to 3 bytes (continuation bits not tested); '_' for longer ones.
uint32_t Utf8DecodeChar(const uint8_t* bytes);
// Encodes the low 16 bits of value in 1 to 3 bytes; the rest of out is zero.  Returns the length.
int Utf8EncodeChar(uint32_t value, uint8_t out[4]);
// Windows-1252 (kind 3) or its symbol variant (kind 12); '_' for a byte without a character.
uint32_t AnsiToUnicode(uint8_t byte, int32_t kind);
uint8_t UnicodeToAnsi(uint32_t value, int32_t kind);
// The UTF-8 sequences of text (kind 11; 0 for other kinds), up to the terminator, byte_length
// or a byte that cannot start a sequence.
uint32_t CountUtf8Chars(const uint8_t* text, uint32_t byte_length, int32_t kind);
