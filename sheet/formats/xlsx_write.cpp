// The XML output of the package writer: a tag writer driven by a compact attribute format, text
// escaping, a token re-writer and an element copier over the pull tokenizer, and the flush of
// the output buffer into the open zip entry.
#include "sheet/formats/xlsx_write.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/ZipArchive.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

// Builds the XML text of package parts in an output buffer and passes it on to the open zip entry.
// Elements come either from xml_write_start_tag, fed with values, or from source tokens that
// xml_write_token turns back into text with overrides applied. xml_copy_element and xlsx_copy_rest
// pull tokens in a loop and flush once the buffer passes its limit; a smaller remainder stays
// there until xlsx_write_flush runs, which needs an entry open in the zip. A failing step ends the
// chain with its code, and bytes already appended stay in the buffer.
code_t Put(bytebuf* out, const char* text, uint32_t n) { return bytebuf_put(out, text, n); }
code_t Put(bytebuf* out, const char* text) { return bytebuf_put_cstr(out, text); }

// An attribute value: double quotes as "&quot;", everything else as it stands (values taken
// from the source keep their entity references).
code_t PutValue(bytebuf* out, const char* value, uint32_t n) {
  code_t rc = kOk;
  uint32_t from = 0;
  // Unchanged stretches go out in one piece, from the last quote to the next. For a"b the quote at
  // i = 1 writes one byte and the entity, from becomes 2, and the final Put writes the b.
  for (uint32_t i = 0; i < n && rc == kOk; ++i) {
    if (value[i] != '"') continue;
    rc = Put(out, value + from, i - from);
    if (rc == kOk) rc = Put(out, "&quot;");
    from = i + 1;
  }
  return rc == kOk ? Put(out, value + from, n - from) : rc;
}

code_t PutAttribute(bytebuf* out, const char* name, uint32_t name_length, const char* value, uint32_t n) {
  code_t rc = bytebuf_put_byte(out, ' ');
  if (rc == kOk) rc = Put(out, name, name_length);
  if (rc == kOk) rc = Put(out, "=\"");
  if (rc == kOk) rc = PutValue(out, value, n);
  return rc == kOk ? bytebuf_put_byte(out, '"') : rc;
}

// The end of input gets a code of its own because callers disagree on it: xlsx_copy_rest takes it
// as success, xlsx_next_inside as a malformed part.
code_t TokenizerCode(QRESULT r) { return r == xmlResultEndOfInput ? kErrNotFound : r == xmlResultNoMemory ? kErrMemory : code_t(r); }

}  // namespace

// The longest shortest-form double takes 24 characters, so 31 are enough and the last byte of the
// 32 stays free for the terminator.
char* xlsx_number_text(char* buffer, double value) {
  // Shortest round trip: the text reads back as the very same double.
  std::to_chars_result r = std::to_chars(buffer, buffer + 31, value);
  *r.ptr = 0;
  return buffer;
}

code_t xml_write_start_tag(bytebuf* out, int empty, const char* name, const char* format, ...) {
  // The whole format is checked before a byte is written, so a bad one leaves the buffer
  // untouched. Conversions stand back to back, as in "%d%S", since the loop steps two characters
  // at a time.
  for (const char* f = format; *f != 0; f += 2) {
    // strchr also finds the terminating zero of its list, so a lone % at the end needs the
    // separate test; without it the step of two would run past the format.
    if (f[0] != '%' || std::strchr("dDsSfFr", f[1]) == nullptr || f[1] == 0) return kErrUnknown;
  }
  code_t rc = bytebuf_reserve(out, 64);
  if (rc == kOk) rc = bytebuf_put_byte(out, '<');
  if (rc == kOk) rc = Put(out, name);
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f != 0 && rc == kOk; f += 2) {
    const char* attribute = va_arg(args, const char*);
    char text[80];
    const char* value = text;
    bool skip = false;
    switch (f[1]) {
      case 'd':
      case 'D': {
        int32_t v = va_arg(args, int32_t);
        // The default is read from the argument list whether or not it matches, so that the next
        // attribute name is fetched from the right place.
        if (f[1] == 'D') skip = v == va_arg(args, int32_t);
        std::snprintf(text, sizeof text, "%d", v);
        break;
      }
      case 's':
      case 'S': {
        value = va_arg(args, const char*);
        if (f[1] == 'S') {
          const char* def = va_arg(args, const char*);
          // Both texts must be non-null, as strcmp reads them directly.
          skip = std::strcmp(value, def) == 0;
        }
        break;
      }
      case 'f':
      case 'F': {
        double v = va_arg(args, double);
        if (f[1] == 'F') skip = v == va_arg(args, double);
        xlsx_number_text(text, v);
        break;
      }
      default: {
        // Each declarator is evaluated completely before the next, so the four values are read in
        // the order column, row, column, row.
        uint32_t c1 = va_arg(args, uint32_t), r1 = va_arg(args, uint32_t);
        uint32_t c2 = va_arg(args, uint32_t), r2 = va_arg(args, uint32_t);
        xlsx_format_range(text, c1, r1, c2, r2);
        break;
      }
    }
    if (!skip) rc = PutAttribute(out, attribute, uint32_t(std::strlen(attribute)), value, uint32_t(std::strlen(value)));
  }
  va_end(args);
  if (rc == kOk) rc = Put(out, empty ? "/>" : ">");
  return rc;
}

// Expects plain text: an entity already present is escaped again, &amp; becoming &amp;amp;. Quotes
// stay as they are, which suits element content but not attribute values.
code_t xml_write_escaped_n(bytebuf* out, const char* text, uint32_t n) {
  code_t rc = kOk;
  uint32_t from = 0;
  for (uint32_t i = 0; i < n && rc == kOk; ++i) {
    const char* e = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
    if (e == nullptr) continue;
    rc = Put(out, text + from, i - from);
    if (rc == kOk) rc = Put(out, e);
    from = i + 1;
  }
  return rc == kOk ? Put(out, text + from, n - from) : rc;
}

code_t xml_write_escaped(bytebuf* out, const char* text) {
  return xml_write_escaped_n(out, text, uint32_t(std::strlen(text)));
}

// A null text gives an empty string, so a null result can only mean that memory ran out. The
// caller releases the result with free.
char* xlsx_utf8_dup(const wchar* text) {
  uint32_t n = text != nullptr ? wstr_len(text) : 0;
  // At most three bytes a unit, or seven for a control character's "_xHHHH_".
  char* out = static_cast<char*>(std::malloc(size_t(n) * 7 + 1));
  if (out == nullptr) return nullptr;
  char* d = out;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the pair and steps over its second half. For D83D DE00: 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (c < 0x20 && c != 9 && c != 10 && c != 13) {
      // XML has no control characters: the package form escapes them.
      d += std::snprintf(d, 8, "_x%04X_", c);
    } else if (c < 0x80) {
      *d++ = char(c);
    } else if (c < 0x800) {
      *d++ = char(0xC0 | (c >> 6));
      *d++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *d++ = char(0xE0 | (c >> 12));
      *d++ = char(0x80 | ((c >> 6) & 0x3F));
      *d++ = char(0x80 | (c & 0x3F));
    } else {
      *d++ = char(0xF0 | (c >> 18));
      *d++ = char(0x80 | ((c >> 12) & 0x3F));
      *d++ = char(0x80 | ((c >> 6) & 0x3F));
      *d++ = char(0x80 | (c & 0x3F));
    }
  }
  *d = 0;
  return out;
}

namespace {

// Tells whether a sheet name must stay quoted in a formula. Units from 0x80 up count as letters,
// so accented or Asian names can go without quotes, while a leading digit or dot, a space or a
// hyphen keeps them.
bool NeedsQuotes(const wchar* name, uint32_t n) {
  if (n == 0) return true;
  auto letter = [](wchar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0x80; };
  auto digit = [](wchar c) { return c >= u'0' && c <= u'9'; };
  if (!letter(name[0]) && name[0] != u'_') return true;
  for (uint32_t i = 0; i < n; ++i)
    if (!letter(name[i]) && !digit(name[i]) && name[i] != u'_' && name[i] != u'.') return true;
  // A name that reads as a cell (A1, XFD99, R1C1) or a truth value keeps its quotes.
  uint32_t i = 0;
  while (i < n && letter(name[i])) ++i;
  // One to three letters followed only by digits look like a cell. AB12 gives i = 2 and k = 4 = n
  // and stays quoted; Sheet1 has five letters and passes. Column limits are not checked, so XFE1
  // keeps its quotes too.
  if (i > 0 && i <= 3 && i < n) {
    uint32_t k = i;
    while (k < n && digit(name[k])) ++k;
    if (k == n) return true;
  }
  // After the first R or C only digits and further Cs are accepted, so R, C, RC and R1C1 are held
  // back, while Rate stops at the a and passes.
  if ((name[0] == u'R' || name[0] == u'r' || name[0] == u'C' || name[0] == u'c')) {
    uint32_t k = 1;
    while (k < n && (digit(name[k]) || name[k] == u'C' || name[k] == u'c')) ++k;
    if (k == n) return true;
  }
  static const char16_t* const kWords[] = {u"TRUE", u"FALSE"};
  // Comparing the lengths first keeps a longer name that merely begins with one of the words, such
  // as TRUE1, from matching.
  for (const char16_t* w : kWords)
    if (wstr_len(w) == n && wstr_nicmp(name, w, n) == 0) return true;
  return false;
}

}  // namespace

// Works in place: characters are only dropped, so the write position d never overtakes the read
// position p.
void xlsx_unquote_sheet_names(wchar* text) {
  wchar* d = text;
  bool in_string = false;
  for (wchar* p = text; *p != 0;) {
    // Apostrophes inside a string literal are text and must stay. A doubled quote within a literal
    // flips the flag twice and so leaves it unchanged.
    if (*p == u'"') in_string = !in_string;
    if (!in_string && *p == u'\'') {
      wchar* end = p + 1;
      while (*end != 0 && *end != u'\'') ++end;
      uint32_t n = uint32_t(end - p - 1);
      // For 'Sheet1'!A1 the closing quote is at offset 7, so n = 6. The name is copied bare and
      // reading goes on at the exclamation mark. end[1] is read only when end is on a quote, so
      // the scan stays within the terminator.
      if (*end == u'\'' && end[1] == u'!' && !NeedsQuotes(p + 1, n)) {
        for (wchar* q = p + 1; q < end; ++q) *d++ = *q;
        p = end + 1;
        continue;
      }
    }
    *d++ = *p++;
  }
  *d = 0;
}

code_t xlsx_write_root(bytebuf* out, const DXmlToken* root, const xml_override* extra) {
  // Room for five overrides of the caller, the two namespaces and the null entry that ends the
  // list; raising the limit of five in the loop below needs a larger array.
  xml_override o[8];
  uint32_t n = 0;
  for (; extra != nullptr && extra[n].name != nullptr && n < 5; ++n) o[n] = extra[n];
  // A root with a prefix gets the main namespace as its default, so that the model's elements,
  // written without one, are in it; r: is bound where the source did not bind it.
  bool prefixed = std::memchr(root->text, ':', root->textLength) != nullptr;
  // Both namespaces are added only when the root lacks the attribute, so xml_write_token finds
  // nothing to replace and appends them after the source's own.
  if (prefixed && FindXmlAttribute(root, "xmlns") == nullptr) o[n++] = {"xmlns", kMainNamespace};
  if (FindXmlAttribute(root, "xmlns:r") == nullptr) o[n++] = {"xmlns:r", kRelNamespace};
  o[n] = {nullptr, nullptr};
  return xml_write_token(root, out, o);
}

// A null text writes nothing and counts as success.
code_t xml_write_wide(bytebuf* out, const wchar* text) {
  if (text == nullptr) return kOk;
  char* utf8 = xlsx_utf8_dup(text);
  if (utf8 == nullptr) return kErrMemory;
  code_t rc = xml_write_escaped(out, utf8);
  std::free(utf8);
  return rc;
}

// The text goes out unescaped, so it must already be valid markup.
code_t xml_write_text(bytebuf* out, const char* text) { return Put(out, text); }

// Token text and attribute values are put back as the source spelled them, entities included.
// Override values only have their double quotes escaped, so an ampersand or less-than sign in one
// must arrive already escaped. With count="3", r=null and x="1", the tag <row count="2" r="5">
// becomes <row count="3" x="1">.
code_t xml_write_token(const DXmlToken* t, bytebuf* out, const xml_override* overrides) {
  switch (t->kind) {
    case xmlKindProcessing: {
      code_t rc = Put(out, "<?");
      if (rc == kOk) rc = Put(out, t->text, t->textLength);
      return rc == kOk ? Put(out, "?>") : rc;
    }
    case xmlKindMarkup:
      return kErrNotImplemented;
    case xmlKindStartTag:
    case xmlKindEmptyTag: {
      // A set bit marks an override that met its attribute, which keeps the second loop from
      // writing it again. Entries past the 32nd are ignored by both loops.
      uint32_t used = 0;  // bit per override, the first 32
      code_t rc = bytebuf_put_byte(out, '<');
      if (rc == kOk) rc = Put(out, t->text, t->textLength);
      for (uint32_t i = 0; i < t->attributeCount && rc == kOk; ++i) {
        const DXmlAttribute& a = t->attributes[i];
        const xml_override* o = nullptr;
        for (uint32_t k = 0; overrides != nullptr && overrides[k].name != nullptr && k < 32; ++k) {
          if ((used & (1u << k)) != 0) continue;
          if (std::strlen(overrides[k].name) == a.nameLength && std::memcmp(overrides[k].name, a.name, a.nameLength) == 0) {
            o = &overrides[k];
            used |= 1u << k;
            break;
          }
        }
        // An override with a null value matches neither branch, and that is how the attribute is
        // removed.
        if (o == nullptr) rc = PutAttribute(out, a.name, a.nameLength, a.value, a.valueLength);
        else if (o->value != nullptr)
          rc = PutAttribute(out, a.name, a.nameLength, o->value, uint32_t(std::strlen(o->value)));
      }
      // Overrides left unmatched are appended in list order; a null value here asks to remove an
      // attribute the tag does not have, so nothing is written.
      for (uint32_t k = 0; overrides != nullptr && overrides[k].name != nullptr && k < 32 && rc == kOk; ++k) {
        if ((used & (1u << k)) != 0 || overrides[k].value == nullptr) continue;
        rc = PutAttribute(out, overrides[k].name, uint32_t(std::strlen(overrides[k].name)), overrides[k].value,
                          uint32_t(std::strlen(overrides[k].value)));
      }
      if (rc == kOk) rc = Put(out, t->kind == xmlKindEmptyTag ? "/>" : ">");
      return rc;
    }
    case xmlKindText:
      return Put(out, t->text, t->textLength);
    case xmlKindEndTag: {
      code_t rc = Put(out, "</");
      if (rc == kOk) rc = Put(out, t->text, t->textLength);
      return rc == kOk ? bytebuf_put_byte(out, '>') : rc;
    }
    default:
      return kOk;
  }
}

code_t xlsx_next_token(DXmlTokenizer* tokenizer, DXmlToken* token) {
  return TokenizerCode(tokenizer->NextToken(token));
}

// The caller has already read t, and the overrides apply to that first token alone. An empty tag
// is finished after one write; otherwise t is left on the matching end tag, already written, so
// the next read yields what follows the element.
code_t xml_copy_element(xlsx_writer* w, DXmlTokenizer* tokenizer, DXmlToken* t, const xml_override* overrides) {
  code_t rc = xml_write_token(t, &w->out, overrides);
  if (rc != kOk || t->kind != xmlKindStartTag) return rc;
  // The element ends at the end tag of its own depth (same-named children nest inside it).
  int32_t depth = t->depth;
  for (;;) {
    rc = xlsx_next_token(tokenizer, t);
    if (rc == kErrNotFound) return kErrUnknown;  // the part ended inside the element
    if (rc == kOk) rc = xml_write_token(t, &w->out, nullptr);
    // Flushing after each token keeps a large element from piling up in memory. A buffer of
    // exactly 10000 bytes is not yet flushed.
    if (rc == kOk) rc = xlsx_write_flush_big(w);
    if (rc != kOk) return rc;
    if (t->kind == xmlKindEndTag && t->depth == depth) return kOk;
  }
}

code_t xlsx_next_inside(DXmlTokenizer* tokenizer, DXmlToken* token) {
  code_t rc = xlsx_next_token(tokenizer, token);
  return rc == kErrNotFound ? kErrUnknown : rc;
}

// Starts with the token after t, so the caller must have dealt with t itself. The end of the part
// is the normal way out here.
code_t xlsx_copy_rest(xlsx_writer* w, DXmlTokenizer* tokenizer, DXmlToken* t) {
  for (;;) {
    code_t rc = xlsx_next_token(tokenizer, t);
    if (rc == kErrNotFound) return kOk;
    if (rc == kOk) rc = xml_write_token(t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
    if (rc != kOk) return rc;
  }
}

code_t xlsx_write_flush(xlsx_writer* w) {
  if (w->out.length == 0) return kOk;
  int r = qrnzip::zipWriteInFileInZip(w->zip, w->out.data, w->out.length);
  if (r != ZIP_OK) return xlsx_zip_result(r);
  // The length is reset only after the zip took the bytes, so a failed write leaves them in the
  // buffer.
  w->out.length = 0;
  return kOk;
}

}  // namespace sheet
