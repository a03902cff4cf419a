// Text, number and colour helpers of the Open XML model.
#include "slides/pptx/DXmlHelpers.h"

#include <cstdlib>
#include <cstring>

#include "common/DXmlTokenizer.h"
#include "common/IQrnStream.h"
#include "common/ZipReader.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlPartBuffer.h"

namespace slides {

// The length test comes first, so the index of the ':' is in range. For prefix "a" and local "off"
// the name must have 1 + 1 + 3 = 5 characters, as "a:off" has.
bool XmlElementNamed(const DXmlToken& token, std::string_view prefix, std::string_view local) {
  const std::string_view name(token.text, token.textLength);
  if (prefix.empty()) return name == local;
  return name.size() == prefix.size() + 1 + local.size() &&
         name.substr(0, prefix.size()) == prefix && name[prefix.size()] == ':' &&
         name.substr(prefix.size() + 1) == local;
}

// An unprefixed name is matched on the local name alone, without a look at uri. A prefixed one
// needs its xmlns declaration on this same tag; a binding made on an ancestor is not seen and
// gives false. *prefix is written on success only and is a view into the token's text, so it must
// not outlive that text.
bool XmlElementInNamespace(const DXmlToken& token, std::string_view uri, std::string_view local,
                           std::string_view* prefix) {
  const std::string_view name(token.text, token.textLength);
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    if (name != local) return false;
    if (prefix != nullptr) *prefix = {};
    return true;
  }
  if (name.substr(colon + 1) != local) return false;
  const std::string_view wanted = name.substr(0, colon);
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& a = token.attributes[i];
    const std::string_view attribute(a.name, a.nameLength);
    // 6 is the length of "xmlns:". The size test makes both substr calls valid and rules out
    // longer prefixes that merely begin with the wanted one.
    if (attribute.size() == 6 + wanted.size() && attribute.substr(0, 6) == "xmlns:" &&
        attribute.substr(6) == wanted && std::string_view(a.value, a.valueLength) == uri) {
      if (prefix != nullptr) *prefix = wanted;
      return true;
    }
  }
  return false;
}

namespace {

constexpr char16_t kUnknown = u'_';

struct NamedReference {
  const char* text;
  char16_t unit;
};

// Each text includes its '&' and ';', because DecodeEntity compares the whole reference, byte for
// byte and case-sensitively.
const NamedReference kNamedReferences[] = {
    {"&lt;", u'<'}, {"&gt;", u'>'}, {"&amp;", u'&'}, {"&quot;", u'"'}, {"&apos;", u'\''},
    {"&nbsp;", u' '},
};

int32_t Max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
int32_t Min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

}  // namespace

// Each digit multiplies what came before by the base: "1F" in base 16 gives 1, then 1 * 16 + 15 =
// 31. A letter is first valued up to 35 and then tested against the base, so "12G" in base 16
// stops at the G and gives 0x12.
uint32_t ParseUnsigned(const char* text, uint32_t base) {
  uint32_t value = 0;
  for (const char* p = text; p != nullptr && *p != 0; ++p) {
    uint32_t digit;
    if (*p >= '0' && *p <= '9')
      digit = static_cast<uint32_t>(*p - '0');
    else if (*p >= 'A' && *p <= 'Z')
      digit = static_cast<uint32_t>(*p - 'A') + 10;
    else if (*p >= 'a' && *p <= 'z')
      digit = static_cast<uint32_t>(*p - 'a') + 10;
    else
      break;
    if (digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

uint32_t DecodeEntity(const char* text, uint32_t length, char16_t* unit) {
  if (text == nullptr || length == 0) {
    if (unit != nullptr) *unit = kUnknown;
    return 0;
  }
  // The scan stops on the last available byte at the latest, so text[end] can be read below.
  // Without a ';' the result is length, which lets a converter's loop move on past a stray '&'.
  uint32_t end = 0;
  while (end + 1 < length && text[end] != ';') ++end;
  uint32_t taken = end + 1;
  if (unit == nullptr) return taken;
  *unit = kUnknown;
  // The shortest forms, such as "&lt;" and "&#9;", have their ';' at index 3, so anything shorter
  // stays '_'.
  if (text[end] != ';' || end < 3) return taken;
  if (text[1] == '#') {
    // Decimal only: the digits end at the ';' or at the first other character.
    char digits[12] = {};
    uint32_t n = 0;
    // At most 11 digits are copied, which leaves the zero that ends the string for ParseDecimal.
    // "&#65;" has end 4, copies "65", gives the unit 65 and returns 5.
    for (uint32_t i = 2; i < end && n + 1 < sizeof digits; ++i) digits[n++] = text[i];
    *unit = static_cast<char16_t>(ParseDecimal(digits) & 0xFFFF);
    return taken;
  }
  for (const NamedReference& named : kNamedReferences) {
    if (std::strlen(named.text) == taken && std::memcmp(named.text, text, taken) == 0) {
      *unit = named.unit;
      break;
    }
  }
  return taken;
}

// Decodes one sequence per turn into one unit. *out is set before the loop, so a caller has a
// buffer to free even when the result is an error; it stays null only for a null argument or when
// memory runs out.
QRESULT Utf8ToUtf16(const char* text, char16_t** out, uint32_t* length) {
  if (out != nullptr) *out = nullptr;
  if (length != nullptr) *length = 0;
  if (text == nullptr || out == nullptr) return lndmErrNULLPointer;
  size_t size = std::strlen(text);
  // A unit takes at least one byte of input, so size + 1 units always suffice, and calloc's zeros
  // end the text wherever the loop stops.
  auto* buffer = static_cast<char16_t*>(std::calloc(size + 1, sizeof(char16_t)));
  if (buffer == nullptr) return lndmErrMemoryError;
  *out = buffer;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t at = 0;
  uint32_t units = 0;
  QRESULT result = kOk;
  while (at < size) {
    uint8_t lead = bytes[at];
    size_t n;
    char16_t unit;
    if (lead == '&') {
      unit = 0;
      n = DecodeEntity(text + at, static_cast<uint32_t>(size - at), &unit);
    } else if (lead < 0x80) {
      unit = lead;
      n = 1;
    } else if (lead < 0xC0 || lead >= 0xFC) {
      result = kXmlBadUtf8;
      break;
    } else {
      n = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 5;
      // A sequence cut off by the end of the text is an error; without this test the bytes after
      // the terminator would be read.
      if (size - at < n) {
        result = kXmlBadUtf8;
        break;
      }
      // The lead byte gives the high bits and each following byte six more: C3 A9 becomes (3 << 6)
      // | 0x29 = 0xE9. Sequences of four or five bytes are consumed whole and leave a single '_'.
      if (n == 2)
        unit = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[at + 1] & 0x3F));
      else if (n == 3)
        unit = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[at + 1] & 0x3F) << 6) |
                                     (bytes[at + 2] & 0x3F));
      else
        unit = kUnknown;
    }
    buffer[units++] = unit;
    at += n;
  }
  if (length != nullptr) *length = units;
  return result;
}

// Integer arithmetic with half the divisor added for rounding. Pure red, 0x0000FF, has max 255 and
// min 0, so luminance is (255 * 240 + 255) / 510 = 120, saturation 240 and hue 0. Any output
// pointer may be null.
void RgbToHls(uint32_t color, int32_t* hue, int32_t* luminance, int32_t* saturation) {
  int32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  int32_t max = Max3(r, g, b), min = Min3(r, g, b);
  int32_t l = ((max + min) * 240 + 255) / 510;
  // A grey has no hue: it keeps 160 with saturation 0, and HlsToRgb then ignores the hue. Skipping
  // the block for max == min also avoids dividing by zero.
  int32_t h = 160, s = 0;
  if (max != min) {
    int32_t d = max - min;
    int32_t sum = max + min;
    s = l <= 120 ? (d * 240 + sum / 2) / sum : (d * 240 + (510 - sum) / 2) / (510 - sum);
    int32_t rd = ((max - r) * 40 + d / 2) / d;
    int32_t gd = ((max - g) * 40 + d / 2) / d;
    int32_t bd = ((max - b) * 40 + d / 2) / d;
    // The largest channel picks the base hue, 0 for red, 80 for green and 160 for blue, and the
    // other two move it by up to 40 either way. Magenta has gd 40 and bd 0, so it gives -40, which
    // wraps to 200.
    if (r == max)
      h = bd - gd;
    else if (g == max)
      h = 80 + rd - bd;
    else
      h = 160 + gd - rd;
    if (h < 0) h += 240;
    if (h > 240) h -= 240;
  }
  if (hue != nullptr) *hue = h;
  if (luminance != nullptr) *luminance = l;
  if (saturation != nullptr) *saturation = s;
}

// One channel's level around the hue circle: it rises from m1 to m2 over 40 steps, holds m2 for
// 80, falls back over 40 and stays at m1. A single wrap is enough because HlsToRgb passes hues at
// most 80 outside 0 to 240.
int32_t HueToRgb(int32_t m1, int32_t m2, int32_t hue) {
  if (hue < 0) hue += 240;
  if (hue > 240) hue -= 240;
  if (hue < 40) return m1 + ((m2 - m1) * hue + 20) / 40;
  if (hue < 120) return m2;
  if (hue < 160) return m1 + ((m2 - m1) * (160 - hue) + 20) / 40;
  return m1;
}

uint32_t HlsToRgb(int32_t hue, int32_t luminance, int32_t saturation) {
  // For a grey, multiplying by 0x010101 copies one byte into the three channels: luminance 120
  // gives 127, hence 0x7F7F7F.
  if (saturation == 0) {
    uint32_t v = static_cast<uint32_t>(luminance * 255 / 240) & 0xFF;
    return v * 0x010101;
  }
  // m2 is the highest channel level and m1 the lowest, placed evenly about the luminance. Hue 0,
  // luminance 120 and saturation 240 give m2 = 240 and m1 = 0; red is then read at hue 80 as 255,
  // green at 0 and blue at 160 as 0.
  int32_t m2 = luminance <= 120 ? (luminance * (240 + saturation) + 120) / 240
                                : luminance + saturation - (luminance * saturation + 120) / 240;
  int32_t m1 = 2 * luminance - m2;
  auto channel = [&](int32_t h) {
    return static_cast<uint32_t>((HueToRgb(m1, m2, h) * 255 + 120) / 240) & 0xFF;
  };
  return channel(hue + 80) | channel(hue) << 8 | channel(hue - 80) << 16;
}

// --- font table -----------------------------------------------------------------------------

void FontTable::SetKindIfUnknown(uint32_t index, uint32_t pitch_family) {
  // A pitch_family of 0 marks a kind not yet known; a known one is never replaced, and an index
  // out of range is ignored.
  if (index < count && entries[index].pitch_family == 0) entries[index].pitch_family = pitch_family;
}

// Looks names up by their UTF-16 units, after references have been decoded, so "A&amp;B" is stored
// as A&B. The new name either passes to the new entry or is freed on the way out.
QRESULT FontTable::Add(const char* utf8_name, uint32_t charset, uint32_t pitch_family,
                       uint32_t* index) {
  char16_t* name = nullptr;
  uint32_t length = 0;
  QRESULT result = Utf8ToUtf16(utf8_name, &name, &length);
  if (result != kOk) {
    std::free(name);
    return result;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].length == length &&
        std::memcmp(entries[i].name, name, length * sizeof(char16_t)) == 0) {
      std::free(name);
      // A face first met without its kind takes the kind a later mention gives.
      if (entries[i].pitch_family == 0) entries[i].pitch_family = pitch_family;
      if (index != nullptr) *index = i;
      return kOk;
    }
  }
  // realloc may move the entries, so a pointer to an entry must not be kept across Add. When it
  // fails, the old table is still whole and the count unchanged.
  auto* grown = static_cast<FontEntry*>(std::realloc(entries, (count + 1) * sizeof(FontEntry)));
  if (grown == nullptr) {
    std::free(name);
    return lndmErrMemoryError;
  }
  entries = grown;
  entries[count] = FontEntry{name, length, charset, pitch_family};
  if (index != nullptr) *index = count;
  ++count;
  return kOk;
}

// The name handed out still belongs to the table and lasts until Free. A pitch_family of 0x22
// splits into pitch 2 and family 2.
QRESULT FontTable::Get(uint32_t index, const char16_t** name, uint32_t* length,
                       uint32_t* charset, uint32_t* pitch, uint32_t* family) const {
  if (index >= count) return lndmErrInvalidFontIndex;
  const FontEntry& entry = entries[index];
  if (name != nullptr) *name = entry.name;
  if (length != nullptr) *length = entry.length;
  if (charset != nullptr) *charset = entry.charset;
  if (pitch != nullptr) *pitch = entry.pitch_family & 0x3;
  if (family != nullptr) *family = (entry.pitch_family >> 4) & 0x1F;
  return kOk;
}

// Clearing the pointer and count makes a second Free harmless and lets the table be filled again.
void FontTable::Free() {
  for (uint32_t i = 0; i < count; ++i) std::free(entries[i].name);
  std::free(entries);
  entries = nullptr;
  count = 0;
}

// --- picture list ---------------------------------------------------------------------------

QRESULT PictureList::Add(const char* part_name, uint32_t* index) {
  if (part_name == nullptr) return lndmErrNULLPointer;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(names[i], part_name) == 0) {
      if (index != nullptr) *index = i;
      return kOk;
    }
  }
  size_t size = std::strlen(part_name) + 1;
  // The copy is made before the array grows, so a failure of either allocation leaves the list as
  // it was.
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) return lndmErrMemoryError;
  std::memcpy(copy, part_name, size);
  auto* grown = static_cast<char**>(std::realloc(names, (count + 1) * sizeof(char*)));
  if (grown == nullptr) {
    std::free(copy);
    return lndmErrMemoryError;
  }
  names = grown;
  names[count] = copy;
  if (index != nullptr) *index = count;
  ++count;
  return kOk;
}

QRESULT PictureList::Get(uint32_t index, const char** part_name) const {
  if (index >= count) return lndmErrInvalidPictureIndex;
  if (part_name != nullptr) *part_name = names[index];
  return kOk;
}

void PictureList::Free() {
  for (uint32_t i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
  names = nullptr;
  count = 0;
}

// --- byte sources and the zip binding -------------------------------------------------------

QRESULT ZipEntrySource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* archive = static_cast<qrnzip::UnzHandle*>(context);
  if (archive == nullptr || count == nullptr) return lndmErrNULLPointer;
  int got = ::unzReadCurrentFile(archive->file, buffer, wanted);
  if (got < 0) return static_cast<QRESULT>(got);
  *count = static_cast<uint32_t>(got);
  return kOk;
}

// DXmlPartBuffer::Read uses *count both ways: the wanted size goes in and the size copied comes
// out, less than wanted at the end of the window.
QRESULT PartSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* part = static_cast<DXmlPartBuffer*>(context);
  if (part == nullptr || count == nullptr) return lndmErrNULLPointer;
  *count = wanted;
  return part->Read(buffer, count);
}

QRESULT StreamSource(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* stream = static_cast<IQrnStream*>(context);
  if (stream == nullptr) return lndmErrNULLPointer;
  return stream->Read(wanted, buffer, count);
}

// The record is reset before the file is set, so nothing from an earlier binding stays in it.
void BindZipToFile(VFile* file, qrnzip::ZipVFileContext* record, qrnzip::ZipFileFuncs* table) {
  *record = qrnzip::ZipVFileContext{};
  record->file = file;
  qrnzip::FillZipVFileFuncs(table, record);
}

}  // namespace slides
