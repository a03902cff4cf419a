/*
 * Measures text from built-in tables in units of which 2048 make one em, leaving any scaling to a
 * font size to the caller. fontmet_match_face turns a font's name, family and style into a face
 * number, which fontmet_get and fontmet_text_width then take for the vertical metrics and the
 * width. Faces 0 to 7 have widths per character, while the others share one fixed width.
 */
#include "sheet/engine/font_metrics.h"

#include "sheet/engine/wide_string.h"
#include "sheet/engine/workbook.h"

namespace sheet {

namespace {

// A run of characters, both ends included, whose widths lie together from offset on. With first
// 0x41 and offset 10, for instance, 0x43 is found at index 12.
struct width_range {
  uint16_t first;
  uint16_t last;
  uint16_t offset;
};

#include "sheet/engine/font_metrics_tables.inc"

constexpr uint32_t kMonoWidth = 1229;

// The binary search needs kRanges in ascending order without overlaps. Control characters below
// 0x20 and characters outside the ranges count as width 0.
uint32_t WidthIn(const uint16_t* widths, char16_t c) {
  if (c < 0x20) return 0;
  uint32_t lo = 0, hi = sizeof kRanges / sizeof kRanges[0];
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (c < kRanges[mid].first) hi = mid;
    else if (c > kRanges[mid].last) lo = mid + 1;
    else return widths[kRanges[mid].offset + (c - kRanges[mid].first)];
  }
  return 0;
}

// The first three are bases to which a style from 0 to 3 is added, while 5, 12 and 13 are complete
// face numbers. kNone lies outside the faces and marks a failed lookup.
enum Base { kSerif = 0, kSans = 4, kMono = 8, kFace5 = 5, kDingbats = 12, kSymbol = 13, kNone = 99 };

struct NamedFace {
  const char16_t* name;
  int base;
};

// Names must begin with A to Z, because the lookup skips the table for other first letters.
const NamedFace kNames[] = {
    {u"Arial", kSans}, {u"Arial Black", kSans}, {u"Arial Narrow", kSans}, {u"Arial Unicode MS", kSans},
    {u"AvantGarde", kSans}, {u"Bodoni MT", kSerif}, {u"Bookman Old Style", kSerif},
    {u"Book Antiqua", kSerif}, {u"Century", kSerif}, {u"Courier New", kMono}, {u"Courier", kMono},
    {u"Century Gothic", kSans}, {u"Comic Sans MS", kSans}, {u"Crayon", kSans},
    {u"Franklin Gothic Medium", kSans}, {u"Geneva", kSans}, {u"Georgia", kSerif},
    {u"Garamond", kSerif}, {u"Helvetica", kSans}, {u"Helvetica-Narrow", kSans},
    {u"Haettenschweiler", kSans}, {u"Impact", kSans}, {u"Lucida Console", kMono},
    {u"Lucida Sans", kSans}, {u"Lucida Grande", kSans}, {u"Lucida Sans Unicode", kSans},
    {u"Monotype Corsiva", kSerif}, {u"Microsoft Sans Serif", kSans},
    {u"MS Reference Sans Serif", kSans}, {u"Monotype Sorts", kSans}, {u"Osaka", kSans},
    {u"Palatino", kSerif}, {u"Palatino Linotype", kSerif}, {u"Symbol", kSymbol},
    {u"Times", kSerif}, {u"Times New Roman", kSerif}, {u"Tahoma", kSans}, {u"Trebuchet MS", kSans},
    {u"Trebuchet", kSans}, {u"Univers 57 Condensed", kSans}, {u"Univers 67 CondensedBold", kFace5},
    {u"Verdana", kSans}, {u"Wingdings", kDingbats}, {u"Zapf Dingbats", kSans},
    {u"ZapfDingbats", kDingbats},
};

}  // namespace

uint32_t fontmet_char_width_face0(char16_t c) { return WidthIn(kFace0Widths, c); }
uint32_t fontmet_char_width_face1(char16_t c) { return WidthIn(kFace1Widths, c); }
uint32_t fontmet_char_width_face2(char16_t c) { return WidthIn(kFace2Widths, c); }
uint32_t fontmet_char_width_face3(char16_t c) { return WidthIn(kFace3Widths, c); }
uint32_t fontmet_char_width_face4(char16_t c) { return WidthIn(kFace4Widths, c); }
uint32_t fontmet_char_width_face5(char16_t c) { return WidthIn(kFace5Widths, c); }
uint32_t fontmet_char_width_face6(char16_t c) { return WidthIn(kFace6Widths, c); }
uint32_t fontmet_char_width_face7(char16_t c) { return WidthIn(kFace7Widths, c); }

// Entries 8 to 13 are null, so check the face before calling through the table.
const fontmet_width_fn fontmet_width_table[14] = {
    fontmet_char_width_face0, fontmet_char_width_face1, fontmet_char_width_face2,
    fontmet_char_width_face3, fontmet_char_width_face4, fontmet_char_width_face5,
    fontmet_char_width_face6, fontmet_char_width_face7, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr};

void fontmet_match_face(const font_render* font, uint32_t* face, uint32_t default_face) {
  if (font == nullptr) {
    *face = default_face;
    return;
  }
  int base = kNone;
  const char16_t* name = font->name;
  // A name found in the table wins over the family, which is consulted only when no name matches.
  if (name != nullptr && name[0] >= u'A' && name[0] <= u'Z') {
    for (const NamedFace& n : kNames)
      if (n.name[0] == name[0] && wstr_cmp(n.name, name) == 0) {
        base = n.base;
        break;
      }
  }
  if (base == kNone) {
    switch (font->family) {
      case 1: base = kSerif; break;
      case 2: base = kSans; break;
      case 3: base = kMono; break;
      default: *face = default_face; return;
    }
  }
  // These faces have no style variants, so weight and italic are ignored.
  if (base == kFace5 || base == kDingbats || base == kSymbol) {
    *face = uint32_t(base);
    return;
  }
  // The style order is regular, bold, bold italic, italic: Arial at weight 700 with the italic
  // flag gives 4 + 2 = 6.
  bool italic = (font->flags & 2) != 0;
  bool bold = font->weight >= 500;
  *face = uint32_t(base + (italic && bold ? 2 : bold ? 1 : italic ? 3 : 0));
}

// Style does not affect these values within a family. Descent is negative, so the height is out[1]
// - out[2], for face 4 1854 + 434 = 2288.
void fontmet_get(uint32_t face, int32_t out[3]) {
  if (face > 13) face = 4;
  out[0] = 2048;
  if (face <= 3) {
    out[1] = 1825;
    out[2] = -443;
  } else if (face <= 7) {
    out[1] = 1854;
    out[2] = -434;
  } else if (face <= 11) {
    out[1] = 1705;
    out[2] = -615;
  } else if (face == 12) {
    out[1] = 1841;
    out[2] = -432;
  } else {
    out[1] = 2059;
    out[2] = -450;
  }
}

uint32_t fontmet_text_width(uint32_t face, const char16_t* text, int32_t length) {
  if (length <= 0 || text == nullptr) return 0;
  if (face > 13) face = 4;
  // This must come before the table lookup, which would yield null here. Three characters give 3 *
  // 1229 = 3687, whatever they are.
  if (face >= 8) return uint32_t(length) * kMonoWidth;
  fontmet_width_fn width = fontmet_width_table[face];
  uint32_t sum = 0;
  // The horizontal bar U+2015 is measured as the em dash U+2014.
  for (int32_t i = 0; i < length; ++i) sum += width(text[i] == 0x2015 ? char16_t(0x2014) : text[i]);
  return sum;
}

}  // namespace sheet
