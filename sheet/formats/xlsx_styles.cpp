// Shared strings, theme colours and styles of a package.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "sheet/chart/chart_colors.h"
#include "sheet/chart/drawingml_colors.h"
#include "sheet/formats/xlsx_read.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

// Loads the workbook-wide tables of an xlsx package: shared strings, theme colours, palette,
// number formats, fonts, fills, borders and cell formats. The readers pull tokens from the
// package's one tokenizer, so a helper has to leave it just past the element it was given, or its
// caller loses its place. Entries are appended in file order, because cells and formats refer to
// them by position. Colours are resolved while fonts and fills are being read, through the palette
// and the named colours, so both have to be loaded before those.
code_t Next(xlsx_package* p, DXmlToken* t) { return code_t(p->tokenizer->NextToken(t)); }

bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }

// Matches the empty form of an element as well as the start tag. After a match the caller still
// has to check the kind before looking for an end tag, since an empty element has none.
bool IsElement(const DXmlToken* t, const char* name) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, name);
}

// A start tag's content is passed over; other tokens need nothing.
code_t Pass(DXmlTokenizer* tokenizer, const DXmlToken* t) {
  // An empty tag has no content and no end tag, so skipping after one would swallow whatever
  // follows it.
  return t->kind == xmlKindStartTag ? xml_skip_element(tokenizer, nullptr, nullptr) : kOk;
}

// Boolean attribute values: "1" and "true" set, anything else clears.
bool Truth(const char* v) { return v != nullptr && (std::strcmp(v, "1") == 0 || std::strcmp(v, "true") == 0); }

wchar* WideDup(const char* utf8) { return wstr_from_utf8_dup(utf8); }

// The character data of the next token appended to the package's string buffer.
code_t AppendText(xlsx_package* p, const DXmlToken* t) {
  // The extra byte is for the terminator, which the strlen below relies on.
  code_t rc = bytebuf_reserve(&p->sst_text, t->textLength + 1);
  if (rc != kOk) return rc;
  xml_decode_text(t->text, t->textLength, reinterpret_cast<char*>(p->sst_text.data) + p->sst_text.length, 0);
  // The length grows by what the decoder wrote, not by textLength, since a decoded entity is
  // shorter than its source. The terminator is not counted, so the next piece of text overwrites
  // it.
  p->sst_text.length += uint32_t(std::strlen(reinterpret_cast<char*>(p->sst_text.data) + p->sst_text.length));
  return kOk;
}

// The text of a t element whose start tag was just read, appended; ends on its end tag.
code_t ReadT(xlsx_package* p, DXmlToken* t) {
  // Text can arrive as several tokens, so pieces are appended until the end tag. The buffer is not
  // reset here, which lets the runs of one string join up.
  for (;;) {
    code_t rc = Next(p, t);
    if (rc != kOk) return rc;
    if (IsEnd(t, "t")) return kOk;
    if (t->kind == xmlKindText) {
      rc = AppendText(p, t);
      if (rc != kOk) return rc;
    } else if (t->kind == xmlKindStartTag) {
      // A nested element is skipped whole, so its text does not get into the string and its end
      // tag is not seen by this loop.
      rc = xml_skip_element(p->tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
}

}  // namespace

// Every si gives one string, so that cell indexes keep their strings: the text of its t, or of
// the t of each run; phonetic runs and properties are passed over.
code_t xlsx_read_shared_strings(xlsx_package* p, void* workbook, const wbrec_loader_table* targets) {
  // Cleared first, so that a package without shared strings does not keep an earlier count.
  p->sst_count = 0;
  xlsx_part_stream stream;
  code_t rc = xlsx_start_kind(p, &stream, kPartSharedStrings);
  // The part is optional: a workbook without shared strings is not an error.
  if (rc != kOk) return rc == kErrNotFound ? kOk : rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/sst");
  if (rc != kOk) return kOk;
  xml_attr_int(&t, "count", &p->sst_count);
  if (t.kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    rc = Next(p, &t);
    // Input that ends between two items keeps the strings already added. Inside an item, the inner
    // loop returns the end of input to the caller instead.
    if (rc != kOk) return rc == xmlResultEndOfInput ? kOk : rc;
    if (IsEnd(&t, "sst")) return kOk;
    // "sstItem" is the si of the 2006 beta format.
    if (!IsElement(&t, "si") && !IsElement(&t, "sstItem")) {
      rc = Pass(p->tokenizer, &t);
      if (rc != kOk) return rc;
      continue;
    }
    // One buffer serves all the strings; only its length is reset, so its memory is reused from
    // item to item.
    p->sst_text.length = 0;
    // Room for the terminator has to exist even when the item is empty or has no text, because the
    // zero byte is written after the loop in any case.
    rc = bytebuf_reserve(&p->sst_text, 1);
    if (rc != kOk) return rc;
    if (t.kind == xmlKindStartTag) {
      for (;;) {
        rc = Next(p, &t);
        if (rc != kOk) return rc;
        if (IsEnd(&t, "si") || IsEnd(&t, "sstItem")) break;
        // A run is not skipped: its start tag matches neither branch below, so the loop simply
        // goes on to its children and meets their t elements here. The run's end tag is passed
        // over by this same test.
        if (t.kind != xmlKindStartTag) continue;
        if (xml_name_is(&t, "t")) rc = ReadT(p, &t);
        else if (!xml_name_is(&t, "r")) rc = xml_skip_element(p->tokenizer, nullptr, nullptr);
        if (rc != kOk) return rc;
      }
    }
    p->sst_text.data[p->sst_text.length] = 0;
    rc = targets->add_shared_string(workbook, 0, reinterpret_cast<const char*>(p->sst_text.data));
    if (rc != kOk) return rc;
  }
}

code_t xlsx_read_theme_colours(xlsx_package* p, chunk_array* colours) {
  const char* name = nullptr;
  if (xlsx_content_type_part(p, kPartTheme, &name) != kOk) return kOk;  // then no fixed colours either
  static const struct { const char* name; uint8_t c[4]; } kFixed[4] = {
      {"lt1", {0xFF, 0xFF, 0xFF, 0xFF}}, {"dk1", {0xFF, 0, 0, 0}}, {"lt2", {0xFF, 0xEE, 0xEC, 0xE1}},
      {"dk2", {0xFF, 0x1F, 0x49, 0x7D}}};
  // These four take positions 0 to 3 and the theme's own slots follow from 4. The theme lookup in
  // xlsx_read_colour_attrs counts on this layout, so neither the order nor the number of entries
  // can change alone.
  for (const auto& f : kFixed) {
    named_color e{{f.c[0], f.c[1], f.c[2], f.c[3]}, cstr_dup(f.name)};
    code_t rc = e.name != nullptr ? chunk_array_push(colours, &e) : kErrMemory;
    if (rc != kOk) {
      // The name belongs to the list once the push succeeds. Until then it is freed here, and
      // freeing null after a failed copy does nothing.
      std::free(e.name);
      return rc;
    }
  }
  xlsx_part_stream stream;
  code_t rc = xlsx_start_part(p, &stream, name);
  if (rc != kOk) return rc;
  DXmlToken t{};
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/a:theme/a:themeElements/a:clrScheme");
  if (rc != kOk || t.kind == xmlKindEmptyTag) return rc;
  uint8_t colour[4] = {0, 0, 0, 0};
  for (;;) {
    rc = Next(p, &t);
    // The scheme has to be closed by its end tag; input that stops earlier is reported as not
    // found, though the colours pushed so far stay in the list.
    if (rc == xmlResultEndOfInput) return kErrNotFound;
    if (rc != kOk) return rc;
    if (IsEnd(&t, "a:clrScheme")) return kOk;
    if (t.kind != xmlKindStartTag) continue;
    char slot[64];
    // The slot name is the tag without its two-character prefix: a:accent1 has length 9, so 7
    // characters are copied from offset 2, giving accent1. Longer names are cut to 63 characters
    // to leave room for the terminator.
    uint32_t n = t.textLength > 2 ? t.textLength - 2 : 0;
    if (n >= sizeof slot) n = sizeof slot - 1;
    std::memcpy(slot, t.text + (t.textLength > 2 ? 2 : 0), n);
    slot[n] = 0;
    // The slot's colour element, the reader then past the slot's end tag.
    for (;;) {
      rc = Next(p, &t);
      if (rc != kOk) return rc;
      // This end tag is taken to be the slot's, which holds because each branch below consumes its
      // colour element together with that element's own end tag.
      if (t.kind == xmlKindEndTag) break;
      if (t.kind != xmlKindStartTag && t.kind != xmlKindEmptyTag) continue;
      if (xml_name_is(&t, "a:srgbClr")) {
        rc = xml_attr_rgb(&t, "val", colour);
        // The modifiers are children of the colour element, so they are applied to the base value
        // just read. The number is the length of the tag name and has to change with it.
        if (rc == kOk) rc = drawingml_apply_color_mods(p->tokenizer, &t, "a:srgbClr", 9, colour);
      } else if (xml_name_is(&t, "a:scrgbClr")) {
        rc = drawingml_read_scrgb(p->tokenizer, &t, colour);
      } else if (xml_name_is(&t, "a:sysClr")) {
        // A system colour is taken from lastClr, the value stored when the file was saved, so the
        // result does not depend on the machine that reads it.
        rc = xml_attr_rgb(&t, "lastClr", colour);
        if (rc == kOk) rc = drawingml_apply_color_mods(p->tokenizer, &t, "a:sysClr", 8, colour);
      } else {
        rc = Pass(p->tokenizer, &t);
      }
      if (rc != kOk) return rc;
    }
    // The entry gets its own copy of the name, because slot is a local buffer that is gone on the
    // next turn.
    named_color e{{colour[0], colour[1], colour[2], colour[3]}, cstr_dup(slot)};
    rc = e.name != nullptr ? chunk_array_push(colours, &e) : kErrMemory;
    if (rc != kOk) {
      std::free(e.name);
      return rc;
    }
  }
}

// ---- colours of the styles part

namespace {

// The 56 colours of the BIFF8 default palette (indexes 8 to 63).
const uint8_t kDefaultPalette[56][3] = {
    {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0x00, 0xFF},
    {0xFF, 0xFF, 0x00}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0x99, 0x99, 0xFF}, {0x99, 0x33, 0x66}, {0xFF, 0xFF, 0xCC}, {0xCC, 0xFF, 0xFF},
    {0x66, 0x00, 0x66}, {0xFF, 0x80, 0x80}, {0x00, 0x66, 0xCC}, {0xCC, 0xCC, 0xFF}, {0x00, 0x00, 0x80},
    {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x80, 0x00, 0x80}, {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x80}, {0x00, 0x00, 0xFF}, {0x00, 0xCC, 0xFF}, {0xCC, 0xFF, 0xFF}, {0xCC, 0xFF, 0xCC},
    {0xFF, 0xFF, 0x99}, {0x99, 0xCC, 0xFF}, {0xFF, 0x99, 0xCC}, {0xCC, 0x99, 0xFF}, {0xFF, 0xCC, 0x99},
    {0x33, 0x66, 0xFF}, {0x33, 0xCC, 0xCC}, {0x99, 0xCC, 0x00}, {0xFF, 0xCC, 0x00}, {0xFF, 0x99, 0x00},
    {0xFF, 0x66, 0x00}, {0x66, 0x66, 0x99}, {0x96, 0x96, 0x96}, {0x00, 0x33, 0x66}, {0x33, 0x99, 0x66},
    {0x00, 0x33, 0x00}, {0x33, 0x33, 0x00}, {0x99, 0x33, 0x00}, {0x99, 0x33, 0x66}, {0x33, 0x33, 0x99},
    {0x33, 0x33, 0x33}};

// The workbook record whose palette pointer the targets hold: its count and capacity follow
// the pointer as a grow-array descriptor.
workbook_rec* PaletteOwner(const wbrec_loader_table* t) {
  // Steps back from the address of the palette member to the record around it. This is valid only
  // while t->palette points at that member inside a workbook_rec, not at a separate pointer or at
  // the palette data.
  return reinterpret_cast<workbook_rec*>(reinterpret_cast<char*>(t->palette) - offsetof(workbook_rec, palette));
}

}  // namespace

code_t xlsx_indexed_colour(const wbrec_loader_table* t, uint32_t index, uint8_t colour[4]) {
  // Black for 64 and white for 65 are settled before the palette is looked at, so a workbook's own
  // palette cannot change them, however long it is.
  if (index == 64 || index == 65) {
    uint8_t v = index == 64 ? 0 : 0xFF;
    colour[0] = 0xFF;
    colour[1] = colour[2] = colour[3] = v;
    return kOk;
  }
  workbook_rec* wb = PaletteOwner(t);
  // A workbook palette replaces the default one completely and is indexed from 0 without any
  // offset. An index past its end gives four zero bytes, alpha included, and does not fall back to
  // the default colours.
  if (wb->palette_count != 0) {
    if (index < wb->palette_count) std::memcpy(colour, wb->palette + index * 4, 4);
    else std::memset(colour, 0, 4);
    return kOk;
  }
  if (index < 64) {
    // Indexes 0 to 7 repeat the colours of 8 to 15: both 2 and 10 reach entry 2, red. Index 63
    // reaches entry 55, the last one.
    const uint8_t* c = kDefaultPalette[index < 8 ? index : index - 8];
    colour[0] = 0xFF;
    colour[1] = c[0];
    colour[2] = c[1];
    colour[3] = c[2];
    return kOk;
  }
  std::memset(colour, 0, 4);
  return kOk;
}

code_t xlsx_read_colour_attrs(const wbrec_loader_table* t, const DXmlToken* token, uint8_t colour[4]) {
  // Attributes are handled in the order they stand. Tint and shade alter the colour held at that
  // moment, so they act on what an earlier attribute, or the caller's initial value, has put
  // there.
  for (uint32_t i = 0; i < token->attributeCount; ++i) {
    const DXmlAttribute& a = token->attributes[i];
    auto is = [&a](const char* n) { return a.nameLength == std::strlen(n) && std::memcmp(a.name, n, a.nameLength) == 0; };
    if (is("rgb")) {
      uint32_t c = cstr_to_long(a.value, 16);
      // The value is eight hex digits with alpha first: 801F497D gives 80, 1F, 49 and 7D, the same
      // byte order as the palette and the named colours.
      colour[0] = uint8_t(c >> 24);
      colour[1] = uint8_t(c >> 16);
      colour[2] = uint8_t(c >> 8);
      colour[3] = uint8_t(c);
    } else if (is("indexed")) {
      code_t rc = xlsx_indexed_colour(t, uint32_t(std::atoi(a.value)), colour);
      if (rc != kOk) return rc;
    } else if (is("theme")) {
      int n = std::atoi(a.value);
      // Skips the theme's own first four slots, since 0 to 3 are answered by the fixed entries:
      // theme 1 reads position 1, and theme 4 reads position 8, the first accent in the usual slot
      // order. A negative number becomes the largest index, fails the count test and leaves the
      // colour as it was.
      uint32_t at = n < 0 ? UINT32_MAX : uint32_t(n) < 4 ? uint32_t(n) : uint32_t(n) + 4;
      if (at < t->named_colors->count)
        std::memcpy(colour, static_cast<named_color*>(chunk_array_at(t->named_colors, at))->color, 4);
    } else if (is("tint")) {
      // A tint moves the luminance, keeping hue and saturation, as Excel and LibreOffice show
      // it: toward black by -tint when negative, toward white by tint when positive.
      double tint = std::atof(a.value);
      // The limits keep both factors below between 0 and 1, so the luminance cannot overshoot
      // black or white.
      if (tint < -1) tint = -1;
      if (tint > 1) tint = 1;
      drawingml_hsl hsl;
      drawingml_rgb_to_hsl(&hsl, colour);
      // With luminance 0.4, a tint of -0.25 gives 0.4 * 0.75 = 0.3, and a tint of 0.25 gives 0.4 *
      // 0.75 + 0.25 = 0.55. A tint of 0 leaves it unchanged.
      hsl.luminance = tint < 0 ? hsl.luminance * (1 + tint) : hsl.luminance * (1 - tint) + tint;
      drawingml_hsl_to_rgb(colour, &hsl);
    } else if (is("shade")) {
      chart_color_shade(colour, std::atof(a.value));
    }
  }
  return kOk;
}

// The code is the position of the name in the table, so the order is part of the result: center is
// 2. A missing or unknown name gives 0, general.
uint32_t xlsx_halign_code(const char* text) {
  static const char* const kNames[8] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous",
                                        "distributed"};
  for (uint32_t i = 0; text != nullptr && i < 8; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 0;
}

namespace {

// Missing or unknown text gives 2, bottom, the same value that xlsx_read_xf starts with when there
// is no alignment element.
uint32_t ValignCode(const char* text) {
  static const char* const kNames[5] = {"top", "center", "bottom", "justify", "distributed"};
  for (uint32_t i = 0; text != nullptr && i < 5; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 2;
}

// The position in the table is the pattern code, so solid is 1 and gray125 is 17. Without a
// patternType, or with an unknown one, the fill has no pattern.
uint32_t PatternCode(const char* text) {
  static const char* const kNames[19] = {
      "none",         "solid",           "mediumGray",    "darkGray",    "lightGray",  "darkHorizontal", "darkVertical",
      "darkDown",     "darkUp",          "darkGrid",      "darkTrellis", "lightHorizontal", "lightVertical",
      "lightDown",    "lightUp",         "lightGrid",     "lightTrellis", "gray125",   "gray0625"};
  for (uint32_t i = 0; text != nullptr && i < 19; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 0;
}

// A border side's style attribute as the .xls line style code; none (or unknown) is 0.
uint8_t BorderStyleCode(const char* text) {
  // The order of the names carries the codes: thin is 1, double is 6 and slantDashDot is 13.
  // Moving a name would change the line drawn for it.
  static const char* const kNames[14] = {"none",   "thin",         "medium",       "dashed",          "dotted",
                                         "thick",  "double",       "hair",         "mediumDashed",    "dashDot",
                                         "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};
  for (uint8_t i = 0; text != nullptr && i < 14; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 0;
}

// Clears as well as sets, so that an explicit false can take back a flag that is set by default or
// was implied by another attribute.
void SetBit(uint8_t* flags, uint8_t bit, bool on) { *flags = on ? uint8_t(*flags | bit) : uint8_t(*flags & ~bit); }

}  // namespace

// Expects t on the font's start or empty tag and ends past the element. The entry is reset before
// anything can fail, so after an error the caller can free font->name, whether it is still null or
// already filled.
code_t xlsx_read_font(const wbrec_loader_table* targets, xlsx_package*, DXmlTokenizer* tokenizer, DXmlToken* t,
                      font_entry* font) {
  *font = font_entry{};
  // Set ahead of the empty tag check, so an empty font element gets this size as well.
  font->size = 18;
  if (t->kind == xmlKindEmptyTag) return kOk;
  static const struct { const char* name; uint32_t bit; } kStyles[] = {
      {"b", kFontBold}, {"i", kFontItalic}, {"strike", kFontStrike}, {"outline", kFontOutline},
      {"shadow", kFontShadow}, {"condense", kFontCondense}, {"extend", kFontExtend}};
  for (;;) {
    code_t rc = code_t(tokenizer->NextToken(t));
    if (rc != kOk) return rc;
    if (IsEnd(t, "font")) return kOk;
    if (t->kind != xmlKindEmptyTag && t->kind != xmlKindStartTag) continue;
    const char* val = FindXmlAttribute(t, "val");
    bool handled = false;
    for (const auto& s : kStyles) {
      if (!xml_name_is(t, s.name)) continue;
      // The element sets its flag unless its val says otherwise ("0", "false").
      bool on = val == nullptr || Truth(val);
      font->style = on ? font->style | s.bit : font->style & ~s.bit;
      handled = true;
    }
    if (handled) {
    } else if (xml_name_is(t, "u")) {
      // Here too a missing val means the plain case, single underline; a val outside the four
      // names gives 0, no underline.
      font->underline = val == nullptr || std::strcmp(val, "single") == 0 ? 1
                        : std::strcmp(val, "double") == 0 ? 2
                        : std::strcmp(val, "singleAccounting") == 0 ? 3
                        : std::strcmp(val, "doubleAccounting") == 0 ? 4 : 0;
    } else if (xml_name_is(t, "sz") || xml_name_is(t, "family") || xml_name_is(t, "charset")) {
      uint32_t v = 0;
      // These three elements are useless without a number, so a missing val ends the read of the
      // whole styles part with an error.
      if (xml_attr_int(t, "val", &v) != kOk) return kErrNotFound;
      if (xml_name_is(t, "sz")) font->size = v;
      else if (xml_name_is(t, "family")) font->family = v;
      else font->charset = v;
    } else if (xml_name_is(t, "name")) {
      if (val != nullptr) {
        // A second name element replaces the first, whose string would otherwise leak.
        std::free(font->name);
        vstr text;
        vstr_init(&text);
        rc = xml_text_to_string(val, uint32_t(std::strlen(val)), &text, 0, 1);
        // The name is copied out before the temporary string is cleared. A failed conversion and a
        // failed copy both leave null, and both are reported as a memory error.
        font->name = rc == kOk ? WideDup(vstr_narrow(&text)) : nullptr;
        vstr_clear(&text);
        if (font->name == nullptr) return kErrMemory;
      }
    } else if (xml_name_is(t, "color")) {
      rc = xlsx_read_colour_attrs(targets, t, font->color);
      if (rc != kOk) return rc;
    } else if (xml_name_is(t, "scheme") && val != nullptr) {
      if (std::strcmp(val, "none") == 0) font->scheme = 0;
      else if (std::strcmp(val, "major") == 0) font->scheme = 1;
      else if (std::strcmp(val, "minor") == 0) font->scheme = 2;
    } else if (xml_name_is(t, "vertAlign") && val != nullptr) {
      if (std::strcmp(val, "baseline") == 0) font->vertical = 0;
      else if (std::strcmp(val, "superscript") == 0) font->vertical = 1;
      else if (std::strcmp(val, "subscript") == 0) font->vertical = 2;
    }
    // Reached after each recognised or unknown child, so anything nested in it is skipped and
    // cannot be mistaken for a property of the font.
    rc = Pass(tokenizer, t);
    if (rc != kOk) return rc;
  }
}

// Reads one format from its attributes and then its children. With style set, naming a font, fill,
// border or number format also marks that part as applied; otherwise only the apply attributes set
// those flags here, and xlsx_read_xf_list adds them afterwards.
code_t xlsx_read_xf(DXmlTokenizer* tokenizer, DXmlToken* t, int style, xf_entry* xf) {
  *xf = xf_entry{};
  // Cells are locked unless a protection element says otherwise, so the flag is set before any
  // parsing.
  xf->flags = kXfLocked;
  xf->vertical = 2;
  for (uint32_t i = 0; i < t->attributeCount; ++i) {
    const DXmlAttribute& a = t->attributes[i];
    auto is = [&a](const char* n) { return a.nameLength == std::strlen(n) && std::memcmp(a.name, n, a.nameLength) == 0; };
    uint32_t v = uint32_t(std::atoi(a.value));
    if (is("numFmtId")) {
      xf->numfmt = v;
      if (style) xf->flags2 |= kXf2ApplyNumfmt;
    } else if (is("fontId")) {
      xf->font = v;
      if (style) xf->flags |= kXfApplyFont;
    } else if (is("fillId")) {
      xf->fill = v;
      if (style) xf->flags |= kXfApplyFill;
    } else if (is("borderId")) {
      xf->border = v;
      if (style) xf->flags |= kXfApplyBorder;
    } else if (is("xfId")) {
      xf->parent = v;
    } else if (is("applyNumberFormat")) {
      xf->flags2 = Truth(a.value) ? uint8_t(xf->flags2 | kXf2ApplyNumfmt) : uint8_t(xf->flags2 & ~kXf2ApplyNumfmt);
    } else if (is("pivotButton")) {
      xf->flags2 = Truth(a.value) ? uint8_t(xf->flags2 | kXf2Pivot) : uint8_t(xf->flags2 & ~kXf2Pivot);
    } else if (is("applyFont")) {
      // Written by attribute order: an applyFont that follows fontId overrides the flag that
      // fontId implied for a style.
      SetBit(&xf->flags, kXfApplyFont, Truth(a.value));
    } else if (is("applyFill")) {
      SetBit(&xf->flags, kXfApplyFill, Truth(a.value));
    } else if (is("applyBorder")) {
      SetBit(&xf->flags, kXfApplyBorder, Truth(a.value));
    } else if (is("applyAlignment")) {
      SetBit(&xf->flags, kXfApplyAlign, Truth(a.value));
    } else if (is("applyProtection")) {
      SetBit(&xf->flags, kXfApplyProt, Truth(a.value));
    } else if (is("quotePrefix")) {
      SetBit(&xf->flags, kXfQuote, Truth(a.value));
    }
  }
  // An empty xf has no children and no end tag; reading on would run into the next format.
  if (t->kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    code_t rc = code_t(tokenizer->NextToken(t));
    if (rc != kOk) return rc;
    if (IsEnd(t, "xf")) return kOk;
    if (IsElement(t, "alignment")) {
      if (style) xf->flags |= kXfApplyAlign;
      for (uint32_t i = 0; i < t->attributeCount; ++i) {
        const DXmlAttribute& a = t->attributes[i];
        auto is = [&a](const char* n) { return a.nameLength == std::strlen(n) && std::memcmp(a.name, n, a.nameLength) == 0; };
        uint32_t v = uint32_t(std::atoi(a.value));
        if (is("horizontal")) xf->horizontal = xlsx_halign_code(a.value);
        else if (is("vertical")) xf->vertical = ValignCode(a.value);
        else if (is("indent")) xf->indent = v;
        else if (is("textRotation")) xf->rotation = v;
        else if (is("relativeIndent")) xf->relative_indent = v;
        else if (is("readingOrder")) xf->reading_order = v;
        else if (is("wrapText")) xf->text_options = Truth(a.value) ? xf->text_options | 1 : xf->text_options & ~1u;
        else if (is("justifyLastLine")) xf->text_options = Truth(a.value) ? xf->text_options | 2 : xf->text_options & ~2u;
        else if (is("shrinkToFit")) xf->text_options = Truth(a.value) ? xf->text_options | 4 : xf->text_options & ~4u;
      }
    } else if (IsElement(t, "protection")) {
      if (style) xf->flags |= kXfApplyProt;
      const char* locked = FindXmlAttribute(t, "locked");
      const char* hidden = FindXmlAttribute(t, "hidden");
      // Only an attribute that is present changes its flag, so a protection element with just
      // hidden leaves the cell locked.
      if (locked != nullptr) SetBit(&xf->flags, kXfLocked, Truth(locked));
      if (hidden != nullptr) SetBit(&xf->flags, kXfHidden, Truth(hidden));
    }
    rc = Pass(tokenizer, t);
    if (rc != kOk) return rc;
  }
}

// Starts inside the list element and ends on its end tag, whose name is given by list. Formats are
// pushed in file order, since cells and the parent field refer to them by index; other elements
// are skipped and take no index.
code_t xlsx_read_xf_list(DXmlTokenizer* tokenizer, DXmlToken* t, int style, const char* list, chunk_array* out) {
  for (;;) {
    code_t rc = code_t(tokenizer->NextToken(t));
    if (rc != kOk) return rc;
    if (IsEnd(t, list)) return kOk;
    if (!IsElement(t, "xf")) {
      rc = Pass(tokenizer, t);
      if (rc != kOk) return rc;
      continue;
    }
    xf_entry xf;
    rc = xlsx_read_xf(tokenizer, t, style, &xf);
    if (rc != kOk) return rc;
    // A cell's own format is what it shows (the file's apply flags only say whether later style
    // changes reach it): every part of it applies.
    if (!style) {
      xf.flags |= kXfApplyFont | kXfApplyFill | kXfApplyBorder | kXfApplyAlign | kXfApplyProt;
      xf.flags2 |= kXf2ApplyNumfmt;
    }
    rc = chunk_array_push(out, &xf);
    if (rc != kOk) return rc;
  }
}

// Runs as a pass of its own before the rest of the styles, because the colors element stands after
// fonts and fills in the part while their indexed colours are resolved as they are read. It moves
// the tokenizer, so the caller has to open the part again.
code_t xlsx_read_styles_colors(xlsx_package* p, DXmlToken* t, const wbrec_loader_table* targets) {
  xlsx_part_stream stream;
  code_t rc = xlsx_start_kind(p, &stream, kPartStyles);
  if (rc != kOk) return rc;
  rc = xml_find_path(nullptr, p->tokenizer, t, nullptr, "/styleSheet/colors");
  // A styles part without a colors element is normal; the default palette then stays in use.
  if (rc != kOk || t->kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    rc = Next(p, t);
    if (rc != kOk) return rc;
    if (IsEnd(t, "colors")) return kOk;
    if (t->kind == xmlKindStartTag && xml_name_is(t, "indexedColors")) {
      // Read into a list of its own, then kept on the workbook's allocator.
      grow_array list{4, 0, 0};
      void* data = nullptr;
      rc = xlsx_read_rgb_list(p->tokenizer, t, "indexedColors", &list, &data);
      workbook_rec* wb = PaletteOwner(targets);
      // An empty list is ignored, so the workbook keeps the palette it had.
      if (rc == kOk && list.count > 0) {
        host_allocator* al = &wb->env.allocator;
        // The new block is allocated before the old one is released, so running out of memory
        // leaves the workbook's palette intact.
        void* kept = al->alloc(al->context, size_t(list.count) * 4);
        if (kept == nullptr) {
          rc = kErrMemory;
        } else {
          std::memcpy(kept, data, size_t(list.count) * 4);
          // Released through the same allocator that the new block came from, since the palette
          // belongs to the workbook and not to this reader.
          if (wb->palette != nullptr) al->free(al->context, wb->palette);
          wb->palette = static_cast<uint8_t*>(kept);
          // The block was made to fit exactly, so the capacity equals the count; a larger capacity
          // would let a later append write past the end.
          wb->palette_count = wb->palette_capacity = list.count;
        }
      }
      // Reached after success and failure alike, so the temporary list is freed before the error
      // is returned.
      grow_array_free(&list, &data);
      if (rc != kOk) return rc;
    } else {
      rc = Pass(p->tokenizer, t);
      if (rc != kOk) return rc;
    }
  }
}

code_t xlsx_read_styles(xlsx_package* p, const wbrec_loader_table* targets) {
  DXmlToken t{};
  // The styles part is optional: without it the workbook's default formats serve.
  const char* part = nullptr;
  if (xlsx_content_type_part(p, kPartStyles, &part) == kErrNotFound) return kOk;
  code_t rc = xlsx_read_styles_colors(p, &t, targets);
  if (rc != kOk) return rc;
  xlsx_part_stream stream;
  // Opens the part a second time, because the colour pass has already read through it and the
  // sections wanted now lie before the colors element.
  rc = xlsx_start_kind(p, &stream, kPartStyles);
  if (rc != kOk) return rc;
  rc = xml_find_path(nullptr, p->tokenizer, &t, nullptr, "/styleSheet");
  if (rc == kErrNotFound || (rc == kOk && t.kind == xmlKindEmptyTag)) return kOk;
  if (rc != kOk) return rc;
  DXmlTokenizer* tok = p->tokenizer;
  for (;;) {
    rc = Next(p, &t);
    // A part cut short keeps what was read.
    if (rc == xmlResultEndOfInput) return kOk;
    if (rc != kOk) return rc;
    if (IsEnd(&t, "styleSheet")) return kOk;
    // A section written as an empty tag has no entries, so it is passed over like text and stray
    // end tags.
    if (t.kind != xmlKindStartTag) continue;
    if (xml_name_is(&t, "numFmts")) {
      for (;;) {
        rc = Next(p, &t);
        if (rc != kOk) return rc;
        if (IsEnd(&t, "numFmts")) break;
        if (!IsElement(&t, "numFmt")) continue;
        numfmt_entry e{0, nullptr};
        // A format without an id could not be referred to by any xf, so it ends the read with an
        // error. A missing formatCode is accepted and leaves the text null.
        if (xml_attr_int(&t, "numFmtId", &e.id) != kOk) return kErrNotFound;
        if (const char* code = FindXmlAttribute(&t, "formatCode")) {
          vstr text;
          vstr_init(&text);
          rc = xml_text_to_string(code, uint32_t(std::strlen(code)), &text, 0, 1);
          e.text = rc == kOk ? WideDup(vstr_narrow(&text)) : nullptr;
          vstr_clear(&text);
          if (e.text == nullptr) return kErrMemory;
        }
        rc = chunk_array_push(targets->numfmts, &e);
        if (rc != kOk) {
          // The text passes to the list only when the push succeeds; before that it is still owned
          // here.
          std::free(e.text);
          return rc;
        }
        rc = Pass(tok, &t);
        if (rc != kOk) return rc;
      }
    } else if (xml_name_is(&t, "fonts")) {
      for (;;) {
        rc = Next(p, &t);
        if (rc != kOk) return rc;
        if (IsEnd(&t, "fonts")) break;
        if (!IsElement(&t, "font")) {
          rc = Pass(tok, &t);
          if (rc != kOk) return rc;
          continue;
        }
        font_entry f;
        rc = xlsx_read_font(targets, p, tok, &t, &f);
        if (rc == kOk) rc = chunk_array_push(targets->fonts, &f);
        if (rc != kOk) {
          // Covers a failed read as well as a failed push: xlsx_read_font may already have stored
          // a name when a later child fails.
          std::free(f.name);
          return rc;
        }
      }
    } else if (xml_name_is(&t, "fills")) {
      // Every fill takes its place, so that fill indexes stay right; a gradient fill is read as
      // no pattern.
      for (;;) {
        rc = Next(p, &t);
        if (rc != kOk) return rc;
        if (IsEnd(&t, "fills")) break;
        if (!IsElement(&t, "fill")) {
          rc = Pass(tok, &t);
          if (rc != kOk) return rc;
          continue;
        }
        // Both colours start as opaque white with no pattern, and a fill with nothing readable in
        // it is pushed that way.
        fill_entry f{0, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}};
        if (t.kind == xmlKindStartTag) {
          for (;;) {
            rc = Next(p, &t);
            if (rc != kOk) return rc;
            if (IsEnd(&t, "fill")) break;
            if (IsElement(&t, "patternFill")) {
              f.pattern = PatternCode(FindXmlAttribute(&t, "patternType"));
              // An empty patternFill has no end tag of its own, so entering the loop below would
              // consume the tokens of the fills that follow.
              if (t.kind == xmlKindEmptyTag) continue;
              for (;;) {
                rc = Next(p, &t);
                if (rc != kOk) return rc;
                if (IsEnd(&t, "patternFill")) break;
                if (IsElement(&t, "fgColor")) rc = xlsx_read_colour_attrs(targets, &t, f.color1);
                else if (IsElement(&t, "bgColor")) rc = xlsx_read_colour_attrs(targets, &t, f.color2);
                // The content is passed over only after the colour was read without error, so that
                // the result of the skip does not hide a failure.
                if (rc == kOk) rc = Pass(tok, &t);
                if (rc != kOk) return rc;
              }
            } else {
              // A gradient is skipped together with its stops, so its colours do not reach the
              // entry.
              rc = Pass(tok, &t);
              if (rc != kOk) return rc;
            }
          }
        }
        rc = chunk_array_push(targets->fills, &f);
        if (rc != kOk) return rc;
      }
    } else if (xml_name_is(&t, "borders") && targets->borders != nullptr) {
      // Every border takes its place, so that border indexes stay right; diagonals are not drawn.
      for (;;) {
        rc = Next(p, &t);
        if (rc != kOk) return rc;
        if (IsEnd(&t, "borders")) break;
        if (!IsElement(&t, "border")) {
          rc = Pass(tok, &t);
          if (rc != kOk) return rc;
          continue;
        }
        border_entry b{0, 0, 0, 0};
        if (t.kind == xmlKindStartTag) {
          for (;;) {
            rc = Next(p, &t);
            if (rc != kOk) return rc;
            if (IsEnd(&t, "border")) break;
            if (t.kind == xmlKindStartTag || t.kind == xmlKindEmptyTag) {
              uint8_t code = BorderStyleCode(FindXmlAttribute(&t, "style"));
              if (xml_name_is(&t, "top")) b.top = code;
              else if (xml_name_is(&t, "bottom")) b.bottom = code;
              else if (xml_name_is(&t, "left") || xml_name_is(&t, "start")) b.left = code;
              else if (xml_name_is(&t, "right") || xml_name_is(&t, "end")) b.right = code;
              rc = Pass(tok, &t);
              if (rc != kOk) return rc;
            }
          }
        }
        rc = chunk_array_push(targets->borders, &b);
        if (rc != kOk) return rc;
      }
    } else if (xml_name_is(&t, "cellXfs")) {
      // The 0 marks these as cell formats, so all apply flags are set on them; the style formats
      // below are read with 1 and keep the flags worked out from the file.
      rc = xlsx_read_xf_list(tok, &t, 0, "cellXfs", targets->xfs);
      if (rc != kOk) return rc;
    } else if (xml_name_is(&t, "cellStyleXfs")) {
      rc = xlsx_read_xf_list(tok, &t, 1, "cellStyleXfs", targets->style_xfs);
      if (rc != kOk) return rc;
    } else {
      // Takes any other section, among them colors, which the first pass has already dealt with.
      // Skipping it whole keeps nested elements from being matched as sections.
      rc = xml_skip_element(tok, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
}

}  // namespace sheet
