/*
 * Finds elements by path in a forward-only token stream, reads attribute values, decodes and
 * escapes character data, and converts A1 references and part paths. xml_find_path takes its path
 * apart with ParseStep, reads tokens until one fits, tests conditions with xml_path_step_match and
 * stops on the element's tag; xml_leave_path later reads on past the end tags. Both work on the
 * caller's tokenizer and token, so elements have to be asked for in document order. The narrow and
 * wide decoders share the DecodeText walk and differ in how they store a character.
 */
#include "sheet/formats/xlsx_xml.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sheet {

namespace {

// Text of length 0 counts as blank too.
bool IsBlankText(const DXmlToken* t) {
  for (uint32_t i = 0; i < t->textLength; ++i) {
    char c = t->text[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// The end of input becomes kErrNotFound, so a search that runs out reads as a plain miss; other
// results keep their value.
code_t TokenizerResult(QRESULT r) { return r == xmlResultEndOfInput ? kErrNotFound : code_t(r); }

// One step of a path: the element name and up to two comparisons.
struct PathStep {
  // Points into the path and has no terminator of its own, so it is valid with length only.
  const char* name;
  uint32_t length;
  uint32_t count;
  xml_comparison compare[2];
  bool text;  // "text()"
};

// Parses the step at *p; the variadic values are taken in placeholder order.
code_t ParseStep(const char** p, PathStep* step, va_list* args) {
  // The path position moves on only when the whole step was understood. The argument list comes by
  // pointer so that the next step goes on where this one stopped. "row[@r>=%d]" gives the name
  // "row", length 3, and one comparison with op 4 that takes an int.
  const char* s = *p;
  step->name = s;
  while (*s != 0 && *s != '/' && *s != '[') ++s;
  step->length = uint32_t(s - step->name);
  step->count = 0;
  step->text = step->length == 6 && std::memcmp(step->name, "text()", 6) == 0;
  if (*s == '[') {
    ++s;
    for (;;) {
      // A third comparison is refused, which keeps count within the two slots of compare.
      if (step->count == 2) return kErrUnknown;
      xml_comparison& c = step->compare[step->count++];
      c = xml_comparison{};
      if (*s == '@') {
        c.attribute = ++s;
        while (*s != 0 && *s != '=' && *s != '<' && *s != '>') ++s;
        if (*s == 0) return kErrUnknown;
        c.attribute_length = uint32_t(s - c.attribute);
      } else if (std::strncmp(s, "position()", 10) == 0) {
        // The attribute pointer stays null for position(); xml_path_step_match tells the two kinds
        // apart by that.
        s += 10;
      } else {
        return kErrUnknown;
      }
      // The two-character operators must be tried first: "<=" taken as "<" would leave "=" where a
      // placeholder is expected. The codes are 0 for =, 1 for <, 2 for >, 3 for <= and 4 for >=.
      if (s[0] == '<' && s[1] == '=') c.op = 3, s += 2;
      else if (s[0] == '>' && s[1] == '=') c.op = 4, s += 2;
      else if (s[0] == '=') c.op = 0, s += 1;
      else if (s[0] == '<') c.op = 1, s += 1;
      else if (s[0] == '>') c.op = 2, s += 1;
      else return kErrUnknown;
      if (s[0] == '%' && s[1] == 'd') {
        c.integer = 1;
        c.number = uint32_t(va_arg(*args, int));
      } else if (s[0] == '%' && s[1] == 's') {
        // The pointer is kept, not the text, so the string has to stay valid during the search.
        c.text = va_arg(*args, const char*);
      } else {
        return kErrUnknown;
      }
      s += 2;
      if (std::strncmp(s, " and ", 5) == 0) {
        s += 5;
        continue;
      }
      if (*s != ']') return kErrUnknown;
      ++s;
      break;
    }
  }
  if (*s == '/') ++s;
  *p = s;
  return kOk;
}

}  // namespace

bool xml_local_name_is(const char* text, uint32_t length, const char* name, uint32_t n) {
  if (length == n && std::memcmp(text, name, n) == 0) return true;
  // SpreadsheetML written with a prefix ("x:row"): a name asked for without one matches the
  // local part.
  if (std::memchr(name, ':', n) != nullptr) return false;
  const char* colon = static_cast<const char*>(std::memchr(text, ':', length));
  if (colon == nullptr) return false;
  // For "x:row" the colon is at 1 and the local part is 5 - 2 = 3 characters long, which fits
  // "row". The prefix itself is not looked at.
  uint32_t local = uint32_t(length - (colon + 1 - text));
  return local == n && std::memcmp(colon + 1, name, n) == 0;
}

bool xml_name_is(const DXmlToken* token, const char* name) {
  return xml_local_name_is(token->text, token->textLength, name, uint32_t(std::strlen(name)));
}

code_t xml_skip_element(DXmlTokenizer* tokenizer, uint32_t* start, uint32_t* end) {
  return tokenizer->SkipElement(start, end);
}

// Returns 1 when all comparisons hold, so an empty list matches. For =, <= and >= it also reports
// through equal whether the values were the same: with "@r>=%d" and 5, r="5" sets it to 1, while
// r="7" matches with 0 and tells the caller that a later row was met.
int xml_path_step_match(const DXmlToken* token, const xml_comparison* list, uint32_t count, uint32_t position,
                        uint8_t* equal) {
  if (equal != nullptr) *equal = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const xml_comparison& c = list[i];
    const char* value = nullptr;
    uint32_t left = position;
    if (c.attribute != nullptr) {
      for (uint32_t k = 0; k < token->attributeCount && value == nullptr; ++k) {
        const DXmlAttribute& a = token->attributes[k];
        if (a.nameLength == c.attribute_length && std::memcmp(a.name, c.attribute, a.nameLength) == 0)
          value = a.value;
      }
      // An element without the attribute fails the step, whatever the operator.
      if (value == nullptr) return 0;
      if (c.integer) left = uint32_t(std::atoi(value));
    }
    int order;
    if (c.integer || c.attribute == nullptr) {
      // The comparison is unsigned, so a negative number on either side counts as a very large
      // one.
      order = left < c.number ? -1 : left > c.number ? 1 : 0;
    } else {
      // Text is ordered byte by byte, so "10" comes before "9"; numeric order needs the %d form.
      order = std::strcmp(value, c.text != nullptr ? c.text : "");
    }
    bool ok;
    switch (c.op) {
      case 0: ok = order == 0; if (equal != nullptr) *equal = ok; break;
      case 1: ok = order < 0; break;
      case 2: ok = order > 0; break;
      case 3: ok = order <= 0; if (equal != nullptr) *equal = order == 0; break;
      default: ok = order >= 0; if (equal != nullptr) *equal = order == 0; break;
    }
    if (!ok) return 0;
  }
  return 1;
}

code_t xml_find_path(void*, DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t* equal, const char* path, ...) {
  va_list args;
  va_start(args, path);
  const char* p = path;
  // A relative path searches inside the element at the current token, whose depth marks the limit.
  // A leading "/" sets the limit to -1, below the depth of the tokens, so such a search goes on to
  // the end of input.
  int32_t context = token->depth;
  if (*p == '/') {
    context = -1;
    ++p;
  }
  code_t rc = kOk;
  while (rc == kOk && *p != 0) {
    PathStep step;
    rc = ParseStep(&p, &step, &args);
    if (rc != kOk) break;
    // The text() step ends the path. It takes exactly one token, which is used up even when it is
    // not text.
    if (step.text) {
      QRESULT r = tokenizer->NextToken(token);
      rc = r != xmlResultOk ? TokenizerResult(r) : token->kind == xmlKindText ? kOk : kErrNotFound;
      break;
    }
    uint32_t position = 0;
    for (;;) {
      QRESULT r = tokenizer->NextToken(token);
      if (r != xmlResultOk) {
        rc = TokenizerResult(r);
        break;
      }
      bool element = token->kind == xmlKindStartTag || token->kind == xmlKindEmptyTag;
      if (element && xml_local_name_is(token->text, token->textLength, step.name, step.length)) {
        // Positions count the elements of this name from 0, so "position()=%d" with 0 takes the
        // first. The count moves on for failed candidates too. On a match the token stays on the
        // start or empty tag.
        if (step.count == 0 || xml_path_step_match(token, step.compare, step.count, position++, equal)) break;
        // The element is skipped with its content, so that a nested element of the same name is
        // not taken for a sibling.
        if (token->kind == xmlKindStartTag) tokenizer->SkipElement(nullptr, nullptr);
        continue;
      }
      if (token->kind == xmlKindStartTag) {
        tokenizer->SkipElement(nullptr, nullptr);
        continue;
      }
      // Tokens deeper than the limit belong to the searched element. At the limit, blank text,
      // processing instructions and markup are passed over; the element's own end tag falls
      // through and makes the step fail.
      if (token->depth > context) continue;
      if (token->kind == xmlKindText && IsBlankText(token)) continue;
      if (token->kind == xmlKindProcessing || token->kind == xmlKindMarkup) continue;
      rc = kErrNotFound;
      break;
    }
    // The next step searches inside the element just found.
    if (rc == kOk) context = token->depth;
  }
  va_end(args);
  return rc;
}

// The names are waited for from left to right, so the innermost element comes first:
// "row/sheetData" reads past the end of the row, then past the end of sheetData. Elements opened
// on the way are skipped whole, so their end tags cannot be mistaken for the awaited one.
code_t xml_leave_path(void*, DXmlTokenizer* tokenizer, DXmlToken* token, const char* path) {
  const char* p = path;
  if (*p == '/') ++p;
  while (*p != 0) {
    const char* name = p;
    while (*p != 0 && *p != '/') ++p;
    uint32_t length = uint32_t(p - name);
    if (*p == '/') ++p;
    for (;;) {
      QRESULT r = tokenizer->NextToken(token);
      if (r != xmlResultOk) return TokenizerResult(r);
      if (token->kind == xmlKindEndTag && xml_local_name_is(token->text, token->textLength, name, length)) break;
      if (token->kind == xmlKindStartTag) tokenizer->SkipElement(nullptr, nullptr);
    }
  }
  return kOk;
}

// ---- attributes

uint32_t cstr_to_long(const char* text, int base) {
  // Reads leading digits after optional blanks and a sign, and stops at the first other character;
  // text without digits gives 0.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t v = 0;
  bool overflow = false;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    v = v * uint64_t(base) + uint64_t(d);
    // Clamping after each digit keeps the next multiplication within 64 bits. "4294967296" ends as
    // 0xFFFFFFFF.
    if (v > 0xFFFFFFFFu) overflow = true, v = 0xFFFFFFFFu;
  }
  if (overflow) return 0xFFFFFFFFu;
  // A negative number wraps, so "-1" comes back as 0xFFFFFFFF and casts to int32_t as -1.
  return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

// When the attribute is missing the output is not touched, so a caller can set its default
// beforehand. The double and rgb readers keep the same rule.
code_t xml_attr_int(const DXmlToken* token, const char* name, uint32_t* out) {
  const char* v = FindXmlAttribute(token, name);
  if (v == nullptr) return kErrNotFound;
  *out = cstr_to_long(v, 10);
  return kOk;
}

code_t xml_attr_double(const DXmlToken* token, const char* name, double* out) {
  const char* v = FindXmlAttribute(token, name);
  if (v == nullptr) return kErrNotFound;
  *out = std::atof(v);
  return kOk;
}

code_t xml_attr_rgb(const DXmlToken* token, const char* name, uint8_t out[4]) {
  const char* v = FindXmlAttribute(token, name);
  if (v == nullptr) return kErrNotFound;
  // "FF123456" gives the bytes FF, 12, 34, 56 with alpha first; a six-digit "123456" leaves 0 in
  // the alpha byte.
  uint32_t c = cstr_to_long(v, 16);
  out[0] = uint8_t(c >> 24);
  out[1] = uint8_t(c >> 16);
  out[2] = uint8_t(c >> 8);
  out[3] = uint8_t(c);
  return kOk;
}

// ---- character data

namespace {

// The code point of a UTF-8 sequence at s (at most n bytes) and its length; a byte that starts
// no sequence, or a cut one, is one byte of U+FFFD.
uint32_t DecodeUtf8(const uint8_t* s, uint32_t n, uint32_t* length) {
  // At least one byte must be there, since the first is read before n is looked at.
  uint8_t b = s[0];
  uint32_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || len > n) {
    *length = 1;
    return 0xFFFD;
  }
  uint32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  for (uint32_t i = 1; i < len; ++i) {
    // The length stops short of the byte that broke the sequence, so that byte is decoded afresh:
    // E2 82 41 gives U+FFFD for two bytes and then "A".
    if ((s[i] & 0xC0) != 0x80) {
      *length = i;
      return 0xFFFD;
    }
    c = (c << 6) | (s[i] & 0x3F);
  }
  *length = len;
  return c;
}

// The character an entity or character reference names; 0 for none.
uint32_t ReferenceValue(const char* name, uint32_t n) {
  if (n >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    uint32_t v = 0;
    uint32_t i = hex ? 2 : 1;
    // A "#x" without digits names nothing.
    if (i == n) return 0;
    for (; i < n; ++i) {
      char c = name[i];
      uint32_t d;
      if (c >= '0' && c <= '9') d = uint32_t(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
      else return 0;
      v = v * (hex ? 16 : 10) + d;
      // Checked at each digit, so a long run of digits cannot overflow v.
      if (v > 0x10FFFF) return 0;
    }
    // Surrogate values are not characters and are refused.
    return (v >= 0xD800 && v < 0xE000) ? 0 : v;
  }
  static const struct { const char* name; uint32_t length; char c; } kNames[] = {
      {"quot", 4, '"'}, {"amp", 3, '&'}, {"lt", 2, '<'}, {"gt", 2, '>'}, {"apos", 4, '\''}};
  for (const auto& e : kNames)
    if (n >= e.length && std::memcmp(name, e.name, e.length) == 0) return uint8_t(e.c);
  return 0;
}

// Walks character data and hands every resulting code point to put, with its bytes when it
// stands in the text (null for references and folded line feeds).
template <typename Put>
void DecodeText(const char* source, uint32_t length, int fold, Put put) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  uint32_t i = 0;
  while (i < length) {
    uint8_t b = s[i];
    // Carriage returns are dropped, so a CR LF pair arrives as a single line feed.
    if (b == '\r') {
      ++i;
    } else if (b == '&') {
      uint32_t start = ++i;
      while (i < length && s[i] != ';' && s[i] != ' ' && s[i] != '\t' && s[i] != '\n') ++i;
      // A reference still open at the end of the text puts no character, and neither does one that
      // names nothing.
      bool closed = i < length;
      uint32_t c = closed ? ReferenceValue(source + start, i - start) : 0;
      if (closed) ++i;
      if (c != 0) put(c, nullptr, 0);
    } else if (b == '\n') {
      put(fold ? uint32_t(' ') : uint32_t('\n'), nullptr, 0);
      ++i;
    } else {
      uint32_t n = 0;
      uint32_t c = DecodeUtf8(s + i, length - i, &n);
      put(c, s + i, n);
      i += n;
    }
  }
}

}  // namespace

// The destination needs length + 1 bytes. That is enough because a reference is longer than the
// UTF-8 it stands for and other text keeps its size at most.
void xml_decode_text(const char* source, uint32_t length, char* dest, int fold) {
  uint32_t k = 0;
  // Bytes of the text are copied as they stand (a broken sequence too); references become UTF-8.
  DecodeText(source, length, fold, [&](uint32_t c, const uint8_t* raw, uint32_t n) {
    if (raw != nullptr) {
      std::memcpy(dest + k, raw, n);
      k += n;
    } else if (c < 0x80) {
      dest[k++] = char(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
      dest[k++] = char(0xC0 | (c >> 6));
      dest[k++] = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      dest[k++] = char(0xE0 | (c >> 12));
      dest[k++] = char(0x80 | ((c >> 6) & 0x3F));
      dest[k++] = char(0x80 | (c & 0x3F));
    } else {
      dest[k++] = char(0xF0 | (c >> 18));
      dest[k++] = char(0x80 | ((c >> 12) & 0x3F));
      dest[k++] = char(0x80 | ((c >> 6) & 0x3F));
      dest[k++] = char(0x80 | (c & 0x3F));
    }
  });
  dest[k] = 0;
}

// Needs room for length + 1 units. Broken sequences arrive here as U+FFFD, whereas the narrow
// decoder keeps their bytes.
void xml_decode_text_wide(const char* source, uint32_t length, wchar* dest, int fold) {
  uint32_t k = 0;
  DecodeText(source, length, fold, [&](uint32_t c, const uint8_t*, uint32_t) {
    if (c >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
      // splits into D83D and DE00.
      dest[k++] = wchar(0xD800 + ((c - 0x10000) >> 10));
      dest[k++] = wchar(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      dest[k++] = wchar(c);
    }
  });
  dest[k] = 0;
}

code_t xml_text_to_string(const char* source, uint32_t length, vstr* out, int fold, int narrow) {
  code_t rc = vstr_alloc(out, length + 1, narrow ? kVstrNarrow : kVstrWide);
  if (rc != kOk) return rc;
  if (narrow) xml_decode_text(source, length, vstr_narrow(out), fold);
  else xml_decode_text_wide(source, length, vstr_wide(out), fold);
  return kOk;
}

// The next token is used up whatever it is. In an element without text that is its end tag, and
// the result is kErrNotFound.
code_t xml_read_text(DXmlTokenizer* tokenizer, vstr* out, uint32_t, int fold, int narrow) {
  DXmlToken token;
  QRESULT r = tokenizer->NextToken(&token);
  if (r != xmlResultOk) return code_t(r);
  if (token.kind != xmlKindText) return kErrNotFound;
  return xml_text_to_string(token.text, token.textLength, out, fold, narrow);
}

// The first pass measures and the second fills, so the sizes here must match the replacements
// below. "a<b" needs 1 + 4 + 1 characters and the terminator.
code_t xml_escape_text(const char* text, vstr* out) {
  uint32_t n = 0;
  for (const char* p = text; *p != 0; ++p)
    n += *p == '"' || *p == '\'' ? 6 : *p == '&' ? 5 : *p == '<' || *p == '>' ? 4 : 1;
  code_t rc = vstr_alloc(out, n + 1, kVstrNarrow);
  if (rc != kOk) return rc;
  char* d = vstr_narrow(out);
  for (const char* p = text; *p != 0; ++p) {
    const char* e = *p == '"' ? "&quot;" : *p == '\'' ? "&apos;" : *p == '&' ? "&amp;" : *p == '<' ? "&lt;"
                    : *p == '>' ? "&gt;" : nullptr;
    if (e == nullptr) {
      *d++ = *p;
    } else {
      size_t len = std::strlen(e);
      std::memcpy(d, e, len);
      d += len;
    }
  }
  *d = 0;
  return kOk;
}

// ---- A1 references

uint32_t xlsx_column_parse(const char* text, uint32_t length, uint32_t* column) {
  uint32_t value = 0, i = 0;
  for (; i < length; ++i) {
    char c = text[i];
    uint32_t letter;
    if (c >= 'A' && c <= 'Z') letter = uint32_t(c - 'A');
    else if (c >= 'a' && c <= 'z') letter = uint32_t(c - 'a');
    else break;
    // Letters act as digits from 1 to 26, so "AA" is 1 * 26 + 1 = 27 and becomes column 26 once 1
    // is taken off. The limit test also keeps a long run of letters from overflowing.
    value = value * 26 + letter + 1;
    if (value > kXlsxColumns) return 0;
  }
  if (i == 0) return 0;
  *column = value - 1;
  return i;
}

namespace {

// Letters and digits of one reference at p: false when it stops the parse.
bool ParseOne(const char** p, uint32_t* col, uint32_t* row, bool* has_row) {
  const char* s = *p;
  uint32_t n = xlsx_column_parse(s, uint32_t(std::strlen(s)), col);
  if (n == 0) return false;
  s += n;
  uint64_t v = 0;
  const char* digits = s;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + uint64_t(*s - '0');
    // A row beyond the limit still returns true, with has_row as the caller set it, so just the
    // column is used.
    if (v > kXlsxRows) return true;
    ++s;
  }
  *has_row = s != digits && v != 0;
  // Rows count from 1 in the text and from 0 in the model; row 0 was already treated as no row.
  if (*has_row) *row = uint32_t(v - 1);
  *p = s;
  return true;
}

}  // namespace

// Fields that the text does not give keep their old values, so the caller must fill the range
// first. "B3" sets columns 1 to 1 and rows 2 to 2; "B3:D10" sets columns 1 to 3 and rows 2 to 9.
void xlsx_cell_ref_parse(const char* text, uint32_t range[4]) {
  const char* p = text;
  uint32_t col = 0, row = 0;
  bool has_row = false;
  if (!ParseOne(&p, &col, &row, &has_row)) return;
  range[kRefFirstCol] = col;
  if (!has_row) return;
  range[kRefFirstRow] = row;
  if (*p != ':') {
    range[kRefLastRow] = row;
    range[kRefLastCol] = col;
    return;
  }
  ++p;
  has_row = false;
  if (!ParseOne(&p, &col, &row, &has_row)) return;
  range[kRefLastCol] = col;
  if (has_row) range[kRefLastRow] = row;
}

// The buffer must hold 12 characters.
char* xlsx_format_row_number(char* buffer, uint32_t row) {
  std::snprintf(buffer, 12, "%u", row + 1);
  return buffer;
}

namespace {

// Returns the position behind the letters and writes no terminator; the caller has to go on or end
// the text.
char* PutColumn(char* p, uint32_t col) {
  if (col < 26) {
    *p++ = char('A' + col);
  } else {
    uint32_t n = col & 0xFF;
    *p++ = char('A' + n / 26 - 1);
    *p++ = char('A' + n % 26);
  }
  return p;
}

}  // namespace

// A range over all columns is written as rows ("1:5"), one over all rows as columns ("A:C"), and a
// single cell without a colon. The column test comes first, so the whole sheet is written as rows.
// The longest result, two letters and ten digits on both sides, takes 26 characters with the
// terminator.
char* xlsx_format_range(char* buffer, uint32_t first_col, uint32_t first_row, uint32_t last_col, uint32_t last_row) {
  char* p = buffer;
  auto spans = [](uint32_t a, uint32_t b, uint32_t last) { return (a == 0 && b == last) || (b == 0 && a == last); };
  if (spans(first_col, last_col, kXlsxColumns - 1)) {
    std::sprintf(p, "%u:%u", first_row + 1, last_row + 1);
    return buffer;
  }
  if (spans(first_row, last_row, kXlsxRows - 1)) {
    p = PutColumn(p, first_col);
    *p++ = ':';
    p = PutColumn(p, last_col);
    *p = 0;
    return buffer;
  }
  p = PutColumn(p, first_col);
  p += std::sprintf(p, "%u", first_row + 1);
  if (first_col != last_col || first_row != last_row) {
    *p++ = ':';
    p = PutColumn(p, last_col);
    std::sprintf(p, "%u", last_row + 1);
  }
  return buffer;
}

code_t xlsx_part_path_join(rcstr* out, const char* target, const char* base) {
  // A target from the root names its part whole.
  if (target[0] == '/') {
    base = "";
    ++target;
  }
  size_t nb = std::strlen(base), nt = std::strlen(target);
  bool slash = std::strchr(target, '/') == nullptr && nb > 0 && base[nb - 1] != '/';
  // An upper bound: a ".." step takes text back and adds one "/" at most.
  rcstr text = rcstr_alloc(uint32_t(nb + nt + (slash ? 1 : 0)));
  if (text == nullptr) return kErrMemory;
  size_t k = nb;
  std::memcpy(text, base, nb);
  if (slash) text[k++] = '/';
  for (size_t i = 0; i < nt; ++i) {
    // Dots count as a parent step only when they fill a whole segment, so a name such as "a..b" is
    // copied.
    bool segment_start = i == 0 || target[i - 1] == '/';
    if (segment_start && target[i] == '.' && i + 1 < nt && target[i + 1] == '.' &&
        (i + 2 == nt || target[i + 2] == '/')) {
      // ".." takes the built text back to its parent folder.
      size_t at = k;
      while (at > 0 && text[at - 1] == '/') --at;
      while (at > 0 && text[at - 1] != '/') --at;
      while (at > 0 && text[at - 1] == '/') --at;
      // With base "xl/worksheets" and target "../media/image1.png", the text is cut back to "xl",
      // a "/" follows, and the result is "xl/media/image1.png".
      k = at;
      ++i;  // the second dot; the "/" after it is skipped when the text is empty
      if (i + 1 < nt && target[i + 1] == '/') {
        if (k > 0) text[k++] = '/';
        ++i;
      }
      continue;
    }
    text[k++] = target[i];
  }
  text[k] = 0;
  *out = text;
  return kOk;
}

}  // namespace sheet
