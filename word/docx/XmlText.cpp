// Entity decoding, character escaping, byte buffers and the stream read callback.
#include "word/docx/XmlText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "common/VString.h"
#include "word/docx/DocxErrors.h"

namespace word {

namespace {

bool SameBytes(const uint8_t* bytes, const char* text, uint32_t length) {
  return std::memcmp(bytes, text, length) == 0;
}

// "&#" digits ";": the digits read as a decimal number, stopping at the first other byte (so
// "&#x41;" gives 0); '_' past one UTF-16 unit.
// "&#" digits ";", decimal or, after an "x", hexadecimal (both are XML's character references).
char16_t NumericReference(const uint8_t* bytes, uint32_t length) {
  // Digits start at byte 2, or at byte 3 when byte 2 is an x. "&#x41;" reads 4, then 4 * 16 + 1 =
  // 65, which is 'A'; "&#65;" reaches the same value in decimal. The loop condition i + 1 < length
  // leaves out the closing ';', and a reference with no digits gives 0.
  uint32_t value = 0;
  bool hexadecimal = length > 3 && (bytes[2] == 'x' || bytes[2] == 'X');
  for (uint32_t i = hexadecimal ? 3 : 2; i + 1 < length; ++i) {
    uint8_t c = bytes[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hexadecimal && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hexadecimal && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    value = value * (hexadecimal ? 16 : 10) + digit;
    // Testing after each digit also keeps value within 32 bits, since it is at most 0xFFFF before
    // the next multiplication. "&#70000;" gets past 7000 and returns '_' when it reaches 70000.
    if (value > 0xFFFF) return u'_';
  }
  return static_cast<char16_t>(value);
}

}  // namespace

// Cuts the input at the first ';' and then compares both length and bytes with the known names, so
// case matters. Without a ';' the length stays at available and no branch but '_' can match,
// because the names and the numeric form all end in ';'. character may be null when just the
// length is wanted.
uint32_t DecodeXmlEntity(const uint8_t* bytes, uint32_t available, char16_t* character) {
  uint32_t length = available;
  for (uint32_t i = 0; i < available; ++i) {
    if (bytes[i] == ';') {
      length = i + 1;
      break;
    }
  }
  char16_t decoded = 0;
  if (length == 4 && SameBytes(bytes, "&lt;", 4)) {
    decoded = u'<';
  } else if (length == 4 && SameBytes(bytes, "&gt;", 4)) {
    decoded = u'>';
  } else if (length == 5 && SameBytes(bytes, "&amp;", 5)) {
    decoded = u'&';
  } else if (length == 6 && SameBytes(bytes, "&quot;", 6)) {
    decoded = u'"';
  } else if (length == 6 && SameBytes(bytes, "&apos;", 6)) {
    decoded = u'\'';
  } else if (length == 6 && SameBytes(bytes, "&nbsp;", 6)) {
    decoded = u' ';
  } else if (length < 4) {
    // The shortest references that can be decoded, such as "&lt;" and "&#9;", take 4 bytes.
    // Turning shorter ones away here lets the next test read bytes 0, 1 and the last one without
    // leaving the input.
    decoded = u'_';
  } else if (bytes[0] == '&' && bytes[1] == '#' && bytes[length - 1] == ';') {
    decoded = NumericReference(bytes, length);
  } else {
    decoded = u'_';
  }
  if (character != nullptr) *character = decoded;
  return length;
}

// Picks one of three outputs: an escape, '_' for a unit below 32 (tab and line breaks included),
// or the unit's UTF-8 bytes. The longest is a 6-byte escape such as "&quot;", which with its zero
// fills the 7 bytes that out must have.
void EncodeXmlChar(char16_t character, uint8_t* out, uint32_t* length, bool attribute) {
  const char* escape = nullptr;
  switch (character) {
    case u'<': escape = "&lt;"; break;
    case u'>': escape = "&gt;"; break;
    case u'&': escape = "&amp;"; break;
    // A quote could end an attribute value, so it is escaped there. In element text escape stays
    // null and the quote is written as its own single byte.
    case u'\'': escape = attribute ? "&apos;" : nullptr; break;
    case u'"': escape = attribute ? "&quot;" : nullptr; break;
    default: break;
  }
  uint32_t count;
  if (escape != nullptr) {
    count = static_cast<uint32_t>(std::strlen(escape));
    std::memcpy(out, escape, count);
  } else if (character < 32) {
    out[0] = '_';
    count = 1;
  } else {
    uint8_t bytes[4];
    count = static_cast<uint32_t>(Utf8EncodeChar(character, bytes));
    std::memcpy(out, bytes, count);
  }
  out[count] = 0;
  if (length != nullptr) *length = count;
}

namespace {

// Reallocates the buffer to new_length; on failure frees it and leaves it empty.
QRESULT ResizeBuffer(uint64_t new_length, uint8_t** buffer, uint32_t* length) {
  // A length beyond 32 bits takes the same path as a failed realloc. new_length is at least 1,
  // because both callers return early when they have nothing to add.
  void* block = new_length <= UINT32_MAX ? std::realloc(*buffer, new_length) : nullptr;
  if (block == nullptr) {
    // A failed realloc leaves the old block allocated, so it is released here. The caller loses
    // the content gathered so far and must not use an earlier copy of the pointer.
    std::free(*buffer);
    *buffer = nullptr;
    *length = 0;
    return docxErrOutOfMemory;
  }
  *buffer = static_cast<uint8_t*>(block);
  // On success *length still has the old value; the caller sets it once the bytes are in place.
  return kOk;
}

}  // namespace

// Grows the block first and then opens a gap at offset. bytes must not point into *buffer, since
// the resize may move or free that block. A count of 0 succeeds without touching anything, even
// when bytes is null.
QRESULT InsertBufferBytes(uint32_t offset, const uint8_t* bytes, uint32_t count, uint8_t** buffer,
                          uint32_t* length) {
  if (buffer == nullptr || length == nullptr || offset > *length) return generalErrInvalidParameter;
  if (count == 0) return kOk;
  if (bytes == nullptr) return generalErrInvalidParameter;
  // Kept before the resize, which zeroes *length on failure. The sum is formed in 64 bits so that
  // a total past UINT32_MAX is refused instead of wrapping round.
  uint32_t old_length = *length;
  QRESULT result = ResizeBuffer(uint64_t{old_length} + count, buffer, length);
  if (result != kOk) return result;
  // The two ranges can overlap, hence memmove. Inserting 2 bytes at offset 3 of a 10-byte buffer
  // moves the 7 bytes from 3 on to 5, then fills 3 and 4.
  std::memmove(*buffer + offset + count, *buffer + offset, old_length - offset);
  std::memcpy(*buffer + offset, bytes, count);
  *length = old_length + count;
  return kOk;
}

QRESULT WrapBuffer(const uint8_t* prefix, uint32_t prefix_length, const uint8_t* suffix,
                   uint32_t suffix_length, uint8_t** buffer, uint32_t* length) {
  if (buffer == nullptr || length == nullptr) return generalErrInvalidParameter;
  if ((prefix == nullptr && prefix_length != 0) || (suffix == nullptr && suffix_length != 0)) {
    return generalErrInvalidParameter;
  }
  if (prefix_length == 0 && suffix_length == 0) return kOk;
  uint32_t old_length = *length;
  QRESULT result =
      ResizeBuffer(uint64_t{old_length} + prefix_length + suffix_length, buffer, length);
  if (result != kOk) return result;
  // The content has to move before the prefix is copied over its old place. With a 7-byte prefix,
  // 20 bytes of content and an 8-byte suffix, the content lands at 7, the suffix at 27, and the
  // length becomes 35.
  std::memmove(*buffer + prefix_length, *buffer, old_length);
  if (prefix_length != 0) std::memcpy(*buffer, prefix, prefix_length);
  if (suffix_length != 0) std::memcpy(*buffer + prefix_length + old_length, suffix, suffix_length);
  *length = old_length + prefix_length + suffix_length;
  return kOk;
}

QRESULT InsertPairAt(DGrowPairArray* array, uint32_t index, uintptr_t first, uintptr_t second) {
  if (array == nullptr || index > array->Count()) return generalErrInvalidParameter;
  uint32_t count = array->Count();
  // Appending grows the block by the array's own rule; the pairs then move up one place.
  QRESULT result = array->Append(DPair{first, second});
  if (result != kOk) return result;
  // Fetched after Append, because growing may have moved the block.
  DPair* data = array->Data();
  // Overwrites the copy that Append put at the end. With 3 pairs and index 1, pairs 1 and 2 move
  // to 2 and 3, and the new pair is then stored at 1.
  std::memmove(data + index + 1, data + index, (count - index) * sizeof(DPair));
  data[index] = DPair{first, second};
  return kOk;
}

// Binary search for the first text greater than the given one. In a, b, b, c the text "b" gives 3,
// so an insertion there keeps the order and places equal texts in order of arrival.
uint32_t TextPairUpperBound(const DGrowPairArray* array, const char* text) {
  uint32_t low = 0;
  uint32_t high = array->Count();
  const DPair* data = array->Data();
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (std::strcmp(reinterpret_cast<const char*>(data[middle].first), text) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Searches for the first text not less than the given one, so among equal texts the earliest is
// found: "b" in a, b, b, c gives 1. It relies on the order InsertTextPair keeps; a null text or an
// empty array gives the count.
uint32_t FindTextPair(const DGrowPairArray* array, const char* text) {
  uint32_t count = array->Count();
  if (text == nullptr || count == 0) return count;
  uint32_t low = 0;
  uint32_t high = count;
  const DPair* data = array->Data();
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (std::strcmp(reinterpret_cast<const char*>(data[middle].first), text) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low may equal count when every text is smaller, so it is checked before the pair is read.
  return low < count && std::strcmp(reinterpret_cast<const char*>(data[low].first), text) == 0
             ? low
             : count;
}

// The array owns the copy once the insertion succeeds, and FreeTextPairs releases it later; on
// failure the copy is freed here. second is stored as it is, so its ownership is for the caller to
// settle.
QRESULT InsertTextPair(DGrowPairArray* array, const char* text, uintptr_t second) {
  if (text == nullptr) return generalErrInvalidParameter;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return docxErrOutOfMemory;
  std::memcpy(copy, text, length + 1);
  QRESULT result = InsertPairAt(array, TextPairUpperBound(array, copy),
                                reinterpret_cast<uintptr_t>(copy), second);
  if (result != kOk) std::free(copy);
  return result;
}

// Pass both only when the second words are heap texts too; with plain numbers there, free would be
// given an invalid pointer.
void FreeTextPairs(DGrowPairArray* array, bool both) {
  DPair* data = array->Data();
  for (uint32_t i = 0; i < array->Count(); ++i) {
    std::free(reinterpret_cast<char*>(data[i].first));
    if (both) std::free(reinterpret_cast<char*>(data[i].second));
  }
  array->RemoveAll();
}

// Compares by length and bytes, so "w:p" does not match "w:pPr" and the token's text needs no
// terminating zero.
bool XmlTokenIs(const DXmlToken* token, int32_t kind, const char* name) {
  if (token->kind != kind || token->text == nullptr) return false;
  size_t length = std::strlen(name);
  return token->textLength == length && std::memcmp(token->text, name, length) == 0;
}

bool XmlTagIs(const DXmlToken* token, const char* name) {
  return XmlTokenIs(token, xmlKindStartTag, name) || XmlTokenIs(token, xmlKindEmptyTag, name);
}

const char kXmlRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/relationships";
const char kXmlContentTypesNamespace[] =
    "http://schemas.openxmlformats.org/package/2006/content-types";

// For "r:Relationships" the tag must carry "xmlns:r" with exactly the given uri; prefix becomes
// "r" and local "Relationships". A name without a colon is accepted with no look at its namespace
// declaration. On false both outputs keep their old values.
bool XmlPackageRoot(const DXmlToken* token, const char* uri, std::string* prefix,
                    std::string* local) {
  if (token->text == nullptr) return false;
  const std::string name(token->text, token->textLength);
  const size_t colon = name.find(':');
  if (colon == std::string::npos) {
    prefix->clear();
    *local = name;
    return true;
  }
  const std::string declaration = "xmlns:" + name.substr(0, colon);
  const DXmlAttribute* bound = FindXmlAttributeEntry(token, declaration.c_str());
  if (bound == nullptr || bound->valueLength != std::strlen(uri) ||
      std::memcmp(bound->value, uri, bound->valueLength) != 0) {
    return false;
  }
  *prefix = name.substr(0, colon);
  *local = name.substr(colon + 1);
  return true;
}

std::string XmlPrefixedName(const std::string& prefix, const char* local) {
  return prefix.empty() ? std::string(local) : prefix + ":" + local;
}

bool XmlTokenIsIn(const DXmlToken* token, int32_t kind, const std::string& prefix,
                  const char* local) {
  return XmlTokenIs(token, kind, XmlPrefixedName(prefix, local).c_str());
}

bool XmlAttributeIs(const DXmlToken* token, const char* name, const char* value) {
  const DXmlAttribute* attribute = FindXmlAttributeEntry(token, name);
  const size_t length = std::strlen(value);
  return attribute != nullptr && attribute->valueLength == length && std::memcmp(attribute->value, value, length) == 0;
}

// The apostrophe is left alone, so an attribute value built from this text has to stand in double
// quotes. A null text gives an empty string.
std::string EscapeXmlText(const char* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    switch (*text) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *text;
    }
  }
  return out;
}

// The end-of-stream code is turned into success, so *read alone tells the tokenizer how much
// arrived; other errors pass through unchanged.
QRESULT ReadXmlFromStream(void* stream, uint32_t count, uint8_t* buffer, uint32_t* read) {
  QRESULT result = static_cast<IQrnStream*>(stream)->Read(count, buffer, read);
  return result == vfileErrEOF ? kOk : result;
}

// Copies bytes as they are up to an '&', then decodes one reference and continues behind it:
// "a&lt;b" appends 'a', skips 4 bytes for '<', then appends 'b'. The length bounds the text, not a
// zero.
void AppendXmlText(const char* text, uint32_t length, std::string* out) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  for (uint32_t i = 0; i < length;) {
    if (bytes[i] != '&') {
      *out += static_cast<char>(bytes[i++]);
      continue;
    }
    char16_t c = 0;
    // The minimum of 1 guarantees progress, so the loop ends whatever length the decoder reports.
    i += std::max<uint32_t>(DecodeXmlEntity(bytes + i, length - i, &c), 1);
    uint8_t encoded[4];
    out->append(reinterpret_cast<const char*>(encoded), Utf8EncodeChar(c, encoded));
  }
}

void FreeMarkerIds(DGrowArray* ids) {
  if (ids == nullptr) return;
  for (uint32_t i = 0; i < ids->Count(); ++i) {
    // Starting from 0 makes the free harmless if GetAt stores nothing.
    uintptr_t value = 0;
    ids->GetAt(i, &value);
    std::free(reinterpret_cast<char*>(value));
  }
  ids->RemoveAll();
}

}  // namespace word
