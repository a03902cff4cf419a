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

code_t Put(bytebuf* out, const char* text, uint32_t n) { return bytebuf_put(out, text, n); }
code_t Put(bytebuf* out, const char* text) { return bytebuf_put_cstr(out, text); }

// An attribute value: double quotes as "&quot;", everything else as it stands (values taken
// from the source keep their entity references).
code_t PutValue(bytebuf* out, const char* value, uint32_t n) {
  code_t rc = kOk;
  uint32_t from = 0;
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

code_t TokenizerCode(QRESULT r) { return r == xmlResultEndOfInput ? kErrNotFound : r == xmlResultNoMemory ? kErrMemory : code_t(r); }

}  // namespace

char* xlsx_number_text(char* buffer, double value) {
  // Shortest round trip: the text reads back as the very same double.
  std::to_chars_result r = std::to_chars(buffer, buffer + 31, value);
  *r.ptr = 0;
  return buffer;
}

code_t xml_write_start_tag(bytebuf* out, int empty, const char* name, const char* format, ...) {
  for (const char* f = format; *f != 0; f += 2) {
    if (f[0] != '%' || std::strchr("dDsSfFr", f[1]) == nullptr || f[1] == 0) return kErrUnknown;
  }
  code_t rc = bytebuf_reserve(out, out->length + 64);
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
        if (f[1] == 'D') skip = v == va_arg(args, int32_t);
        std::snprintf(text, sizeof text, "%d", v);
        break;
      }
      case 's':
      case 'S': {
        value = va_arg(args, const char*);
        if (f[1] == 'S') {
          const char* def = va_arg(args, const char*);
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

code_t xml_write_wide(bytebuf* out, const wchar* text) {
  if (text == nullptr) return kOk;
  char* utf8 = wstr_to_utf8_dup(text);
  if (utf8 == nullptr) return kErrMemory;
  code_t rc = xml_write_escaped(out, utf8);
  std::free(utf8);
  return rc;
}

code_t xml_write_text(bytebuf* out, const char* text) { return Put(out, text); }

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
        if (o == nullptr) rc = PutAttribute(out, a.name, a.nameLength, a.value, a.valueLength);
        else if (o->value != nullptr)
          rc = PutAttribute(out, a.name, a.nameLength, o->value, uint32_t(std::strlen(o->value)));
      }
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

code_t xml_copy_element(xlsx_writer* w, DXmlTokenizer* tokenizer, DXmlToken* t, const xml_override* overrides) {
  code_t rc = xml_write_token(t, &w->out, overrides);
  if (rc != kOk || t->kind != xmlKindStartTag) return rc;
  // The element ends at the end tag of its own depth (same-named children nest inside it).
  int32_t depth = t->depth;
  for (;;) {
    rc = xlsx_next_token(tokenizer, t);
    if (rc == kErrNotFound) return kErrUnknown;  // the part ended inside the element
    if (rc == kOk) rc = xml_write_token(t, &w->out, nullptr);
    if (rc == kOk) rc = xlsx_write_flush_big(w);
    if (rc != kOk) return rc;
    if (t->kind == xmlKindEndTag && t->depth == depth) return kOk;
  }
}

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
  w->out.length = 0;
  return kOk;
}

}  // namespace sheet
