/*
 * Turns the colour, fill and line elements of a token stream into 4-byte colours and dash numbers.
 * Control runs downward from a fill or shape-property reader to the colour reader and then to the
 * transform reader, which changes the colour in place, with luminance transforms going through
 * HSL. All of them advance one shared tokenizer and token, so each caller relies on where the
 * previous reader stopped, and a colour reader may stop before its enclosing element ends. Red,
 * green and blue are bytes 1 to 3; the HSL conversions leave byte 0 alone. Any result other than
 * kOk from the tokenizer ends the read.
 */
#include "sheet/chart/drawingml_colors.h"

#include <cstdlib>
#include <cstring>

#include "sheet/chart/chart_colors.h"
#include "sheet/formats/xlsx_xml.h"

namespace sheet {

namespace {

// Truncated toward zero and cut to 0..255.
uint8_t Channel(double v) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0. In-range
  // values lose their fraction: 127.5 becomes 127.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return uint8_t(v);
}

code_t Next(DXmlTokenizer* tokenizer, DXmlToken* token) { return code_t(tokenizer->NextToken(token)); }

bool IsEnd(const DXmlToken* t, const char* name) { return t->kind == xmlKindEndTag && xml_name_is(t, name); }

// Accepts both the open and the self-closing form, so a caller must still check for a start tag
// before it skips the element's contents.
bool IsElement(const DXmlToken* t, const char* name) {
  return (t->kind == xmlKindStartTag || t->kind == xmlKindEmptyTag) && xml_name_is(t, name);
}

// A transform's val as the signed value it is written as ("-25000" darkens).
code_t SignedVal(const DXmlToken* t, int32_t* out) {
  uint32_t v = 0;
  code_t rc = xml_attr_int(t, "val", &v);
  if (rc != kOk) return rc;
  *out = int32_t(v);
  return kOk;
}

}  // namespace

// One of the three channels of an HSL colour, with t the hue as a fraction of a turn, shifted by a
// third for red and blue. A single wrap each way is enough because the shift moves t less than one
// turn outside 0 to 1. For pure red p is 0 and q is 1: the red channel's t of 0.3333 falls in the
// flat part and gives 255, while green's t of 0 gives 0.
uint8_t drawingml_hue_to_channel(double t, double p, double q) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  double v;
  if (t < 0.16667) v = p + (q - p) * t * 6;
  else if (t < 0.5) v = q;
  else if (t < 0.6667) v = p + (q - p) * (0.6667 - t) * 6;
  else v = p;
  return Channel(v * 255);
}

void drawingml_rgb_to_hsl(drawingml_hsl* out, const uint8_t c[4]) {
  const double k = 0.00392156862745098;
  double r = c[1] * k, g = c[2] * k, b = c[3] * k;
  double max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  double min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  double h = 0;
  if (max != min) {
    // The largest channel picks the sector of the colour circle. With red largest and green below
    // blue the quotient is negative, so 360 is added: 255, 0, 128 gives about -30 and then 330
    // degrees.
    if (max == r) h = 60 * (g - b) / (max - min) + (g < b ? 360 : 0);
    else if (max == g) h = 60 * (b - r) / (max - min) + 120;
    else h = 60 * (r - g) / (max - min) + 240;
  }
  double l = (max + min) * 0.5;
  double s = 0;
  // Equal channels keep saturation 0, which also avoids dividing by zero for black and white. The
  // divisor is the widest spread possible at this luminance, so 255, 128, 0 with luminance 0.5
  // gets saturation 1.
  if (l != 0 && max != min) s = l < 0.5 ? (max - min) / (2 * l) : (max - min) / (2 - 2 * l);
  *out = drawingml_hsl{h, s, l};
}

void drawingml_hsl_to_rgb(uint8_t c[4], const drawingml_hsl* hsl) {
  double l = hsl->luminance, s = hsl->saturation;
  // Greys have no usable hue and take luminance directly. Luminance may be outside 0 to 1 after a
  // transform; Channel cuts the result.
  if (s == 0) {
    c[1] = c[2] = c[3] = Channel(l * 255);
    return;
  }
  double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  double p = 2 * l - q;
  double h = hsl->hue * 0.002777777777777778;
  c[1] = drawingml_hue_to_channel(h + 0.3333, p, q);
  c[2] = drawingml_hue_to_channel(h, p, q);
  c[3] = drawingml_hue_to_channel(h - 0.3333, p, q);
}

// Applies the transforms in document order, each to the bytes left by the one before, so rounding
// adds up and the order matters. The length must be exactly that of the element name, since the
// end tag is matched by length and bytes. A self-closing colour has no children and returns at
// once, before the loop could run on into the siblings that follow.
code_t drawingml_apply_color_mods(DXmlTokenizer* tokenizer, DXmlToken* token, const char* element, uint32_t length,
                                  uint8_t colour[4]) {
  if (token->kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (token->kind == xmlKindEndTag && token->textLength == length && std::memcmp(token->text, element, length) == 0)
      return kOk;
    // An element with a start tag is passed over whole, so nothing nested in it can be taken for a
    // transform or for the end of the colour.
    if (token->kind == xmlKindStartTag) {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
      continue;
    }
    if (token->kind != xmlKindEmptyTag) continue;
    bool shade = xml_name_is(token, "a:shade"), tint = xml_name_is(token, "a:tint");
    bool mod = xml_name_is(token, "a:lumMod"), off = xml_name_is(token, "a:lumOff");
    if (!shade && !tint && !mod && !off) continue;
    int32_t val = 0;
    rc = SignedVal(token, &val);
    if (rc != kOk) return rc;
    if (shade) {
      chart_color_shade(colour, (100000.0 - val) * 0.00001);
    } else if (tint) {
      chart_color_tint(colour, val * 0.00001);
    } else {
      // lumMod scales luminance and lumOff shifts it, with 100000 standing for 1. White with a
      // lumMod of 50000 drops to luminance 0.5 and comes back as 127 in each channel; a lumOff of
      // 50000 lifts black to the same grey.
      drawingml_hsl hsl;
      drawingml_rgb_to_hsl(&hsl, colour);
      if (mod) hsl.luminance *= val * 0.00001;
      else hsl.luminance += val * 0.00001;
      drawingml_hsl_to_rgb(colour, &hsl);
    }
  }
}

code_t drawingml_read_scheme_color(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4],
                                   const drawingml_callbacks* callbacks) {
  // Without a resolver the colour becomes all zero bytes and its transforms are left unread, so
  // the token still stands on the scheme colour's own tag.
  if (callbacks == nullptr || callbacks->scheme_color == nullptr) {
    std::memset(colour, 0, 4);
    return kOk;
  }
  const char* val = FindXmlAttribute(token, "val");
  code_t rc = callbacks->scheme_color(callbacks->context, val != nullptr ? val : "", colour);
  if (rc != kOk) return rc;
  return drawingml_apply_color_mods(tokenizer, token, "a:schemeClr", 11, colour);
}

code_t drawingml_read_scrgb(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4]) {
  static const char* const kNames[3] = {"r", "g", "b"};
  for (int i = 0; i < 3; ++i) {
    uint32_t v = 0;
    // Channels are in 100000ths, so 50000 gives 127. The product is taken in 64 bits because a
    // large attribute times 255 would overflow 32. A channel that cannot be read keeps the byte
    // the caller passed in.
    if (xml_attr_int(token, kNames[i], &v) == kOk) colour[i + 1] = uint8_t(int64_t(int32_t(v)) * 255 / 100000);
  }
  return drawingml_apply_color_mods(tokenizer, token, "a:scrgbClr", 10, colour);
}

code_t drawingml_read_hsl(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4]) {
  uint32_t hue = 0, sat = 0, lum = 0;
  xml_attr_int(token, "hue", &hue);
  xml_attr_int(token, "sat", &sat);
  xml_attr_int(token, "lum", &lum);
  // The hue is in 60000ths of a degree and the integer division keeps whole degrees: 5430000 gives
  // 90, not 90.5. Failed attribute reads above are not reported.
  drawingml_hsl hsl{double(hue / 60000), int32_t(sat) * 0.00001, int32_t(lum) * 0.00001};
  drawingml_hsl_to_rgb(colour, &hsl);
  return drawingml_apply_color_mods(tokenizer, token, "a:hslClr", 8, colour);
}

// Stops at the first colour element in most cases, on its end tag or on the tag itself when it is
// self-closing, and otherwise on the end of the enclosing element. Callers therefore test for the
// enclosing end tag and leave the path themselves if it has not been reached. With no colour
// element inside, the colour keeps its earlier value.
code_t drawingml_read_color(DXmlTokenizer* tokenizer, DXmlToken* token, const char* enclosing, uint8_t colour[4],
                            const drawingml_callbacks* callbacks) {
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, enclosing)) return kOk;
    if (token->kind != xmlKindStartTag && token->kind != xmlKindEmptyTag) continue;
    if (xml_name_is(token, "a:srgbClr")) {
      rc = xml_attr_rgb(token, "val", colour);
      return rc != kOk ? rc : drawingml_apply_color_mods(tokenizer, token, "a:srgbClr", 9, colour);
    }
    if (xml_name_is(token, "a:schemeClr")) return drawingml_read_scheme_color(tokenizer, token, colour, callbacks);
    if (xml_name_is(token, "a:scrgbClr")) return drawingml_read_scrgb(tokenizer, token, colour);
    if (xml_name_is(token, "a:prstClr")) {
      std::memset(colour, 0xFF, 4);
      return token->kind == xmlKindStartTag ? xml_skip_element(tokenizer, nullptr, nullptr) : kOk;
    }
    if (xml_name_is(token, "a:hslClr")) return drawingml_read_hsl(tokenizer, token, colour);
    // Takes the colour stored in lastClr. Unlike the other colour elements this one does not
    // return, so reading goes on to the enclosing end tag and a later colour element would replace
    // it.
    if (xml_name_is(token, "a:sysClr")) {
      rc = xml_attr_rgb(token, "lastClr", colour);
      if (rc == kOk) rc = drawingml_apply_color_mods(tokenizer, token, "a:sysClr", 8, colour);
      if (rc != kOk) return rc;
      continue;
    }
    if (token->kind == xmlKindStartTag) {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
}

// Reduces a gradient to one colour: the stop at position 0 blended half and half with the stop at
// the highest position. Red at 0 and blue at 100000 give 127, 0, 127. With no stop past 0, the
// first colour is used unblended.
code_t drawingml_read_gradient(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4],
                               const drawingml_callbacks* callbacks) {
  uint8_t first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};
  uint32_t highest = 0;
  bool later = false;
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, "a:gsLst")) break;
    if (token->kind != xmlKindStartTag) continue;
    if (!xml_name_is(token, "a:gs")) {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
      continue;
    }
    uint32_t pos = 0;
    rc = xml_attr_int(token, "pos", &pos);
    if (rc != kOk) return rc;
    uint8_t c[4] = {0, 0, 0, 0};
    // Stops may come in any order. Going 0, 50000, 100000, the middle stop is held in last until
    // the final one overwrites it; if 100000 comes first, 50000 is read into the scratch colour
    // and dropped. A second stop at the highest position is dropped too, while a second one at 0
    // replaces the first.
    uint8_t* into = pos == 0 ? first : (pos > highest ? last : c);
    if (pos > highest) {
      highest = pos;
      later = true;
    }
    rc = drawingml_read_color(tokenizer, token, "a:gs", into, callbacks);
    if (rc != kOk) return rc;
    // A colour element returns after itself: the rest of the stop is passed over.
    if (!IsEnd(token, "a:gs")) {
      rc = xml_leave_path(nullptr, tokenizer, token, "a:gs");
      if (rc != kOk) return rc;
    }
  }
  std::memcpy(colour, first, 4);
  if (later) chart_color_blend(colour, last, 0.5);
  return kOk;
}

// Looks for solid fills among the direct children only, since other elements are skipped whole,
// and reads on to the enclosing end tag. The last solid fill wins; with none the colour is
// unchanged.
code_t drawingml_read_solid_fill_in(DXmlTokenizer* tokenizer, DXmlToken* token, const char* enclosing,
                                    uint8_t colour[4], const drawingml_callbacks* callbacks) {
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, enclosing)) return kOk;
    if (token->kind != xmlKindStartTag) continue;
    if (xml_name_is(token, "a:solidFill")) {
      rc = drawingml_read_color(tokenizer, token, "a:solidFill", colour, callbacks);
      if (rc == kOk && !IsEnd(token, "a:solidFill")) rc = xml_leave_path(nullptr, tokenizer, token, "a:solidFill");
    } else {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
    }
    if (rc != kOk) return rc;
  }
}

namespace {

// A fill element's colour (solid or gradient), the reader then on its end tag.
code_t ReadFillColour(DXmlTokenizer* tokenizer, DXmlToken* token, uint8_t colour[4],
                      const drawingml_callbacks* callbacks) {
  // A self-closing fill has no end tag to wait for, and the colour keeps the default the caller
  // set.
  if (token->kind == xmlKindEmptyTag) return kOk;
  if (xml_name_is(token, "a:solidFill")) {
    code_t rc = drawingml_read_color(tokenizer, token, "a:solidFill", colour, callbacks);
    if (rc == kOk && !IsEnd(token, "a:solidFill")) rc = xml_leave_path(nullptr, tokenizer, token, "a:solidFill");
    return rc;
  }
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, "a:gradFill")) return kOk;
    if (token->kind != xmlKindStartTag) continue;
    rc = xml_name_is(token, "a:gsLst") ? drawingml_read_gradient(tokenizer, token, colour, callbacks)
                                       : xml_skip_element(tokenizer, nullptr, nullptr);
    if (rc != kOk) return rc;
  }
}

}  // namespace

// Starts from no fill, white fill bytes and a solid black line, then lets each child override its
// part. An empty element keeps these defaults.
code_t drawingml_read_shape_props(DXmlTokenizer* tokenizer, DXmlToken* token, drawingml_shape_props* out,
                                  const drawingml_callbacks* callbacks) {
  *out = drawingml_shape_props{0, {0xFF, 0xFF, 0xFF, 0xFF}, 0, {0, 0, 0, 0}};
  if (token->kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, "c:spPr")) return kOk;
    if (IsElement(token, "a:noFill")) {
      out->has_fill = 0;
      if (token->kind == xmlKindStartTag) rc = xml_skip_element(tokenizer, nullptr, nullptr);
    } else if (token->kind != xmlKindStartTag) {
      continue;
    } else if (xml_name_is(token, "a:solidFill") || xml_name_is(token, "a:gradFill")) {
      out->has_fill = 1;
      rc = ReadFillColour(tokenizer, token, out->fill, callbacks);
    } else if (xml_name_is(token, "a:ln")) {
      // An open line element counts as no line until a fill or a dash inside it says otherwise: a
      // solid fill followed by a "dot" dash goes from 5 to 0 to 2. A self-closing a:ln never gets
      // here and keeps the default 0.
      out->dash = 5;
      for (;;) {
        rc = Next(tokenizer, token);
        if (rc != kOk || IsEnd(token, "a:ln")) break;
        if (IsElement(token, "a:noFill")) {
          out->dash = 5;
        } else if (IsElement(token, "a:prstDash")) {
          const char* val = FindXmlAttribute(token, "val");
          if (val == nullptr) return kOk;
          // Names outside these three, such as "lgDash", are drawn solid.
          out->dash = std::strcmp(val, "dash") == 0 ? 1 : std::strcmp(val, "dashDot") == 0 ? 3
                      : std::strcmp(val, "dot") == 0 ? 2 : 0;
        } else if (IsElement(token, "a:solidFill") || IsElement(token, "a:gradFill")) {
          out->dash = 0;
          rc = ReadFillColour(tokenizer, token, out->line, callbacks);
          if (rc != kOk) break;
          // The fill reader has already consumed the fill, so the shared skip below must not run
          // for it.
          continue;
        }
        if (token->kind == xmlKindStartTag) {
          rc = xml_skip_element(tokenizer, nullptr, nullptr);
          if (rc != kOk) break;
        }
      }
    } else {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
    }
    if (rc != kOk) return rc;
  }
}

// Either target may be null when the chart part has only a line or only a fill. Just bit 0 of the
// flags is cleared and the others survive. The weight is set to 1 whatever the part says, because
// the line width is not read.
void chart_apply_shape_props(chart_line* line, chart_fill* fill, const drawingml_shape_props* props) {
  if (fill != nullptr) {
    fill->kind = props->has_fill == 1 ? 2 : 0;
    std::memcpy(fill->colour, props->fill, 4);
    fill->flags &= uint8_t(~1u);
  }
  if (line != nullptr) {
    line->weight = 1;
    std::memcpy(line->colour, props->line, 4);
    line->dash = int32_t(props->dash);
    line->flags &= uint8_t(~1u);
  }
}

code_t xlsx_read_rgb_list(DXmlTokenizer* tokenizer, DXmlToken* token, const char* list, grow_array* colours,
                          void** data) {
  for (;;) {
    code_t rc = Next(tokenizer, token);
    if (rc != kOk) return rc;
    if (IsEnd(token, list)) return kOk;
    if (token->kind == xmlKindEmptyTag && xml_name_is(token, "rgbColor")) {
      uint8_t c[4];
      // An entry whose colour cannot be read adds nothing to the array and does not fail the list.
      if (xml_attr_rgb(token, "rgb", c) != kOk) continue;
      rc = grow_array_push(colours, data, c);
      if (rc != kOk) return rc;
    } else if (token->kind == xmlKindStartTag) {
      rc = xml_skip_element(tokenizer, nullptr, nullptr);
      if (rc != kOk) return rc;
    }
  }
}

}  // namespace sheet
