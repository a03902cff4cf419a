// DPDFFont: loading a font dictionary (name, style, encoding, widths), decoding strings,
// widths at a size, the character set and equivalence of two fonts.
#include "pdf/reader/DPDFFont.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFFontEncoding.h"
#include "pdf/reader/ObjectRef.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/PDFGlyphNames.h"
#include "pdf/reader/StandardFontWidths.h"
#include "pdf/reader/SymbolFontGlyphs.h"

namespace pdf {

namespace {

// Turns a PDF font dictionary into a name, style flags, a string decoder and a list of width
// ranges. Load reads the name first, because the bold and italic flags and the fallback to
// standard widths are drawn from it, then the descriptor, then the encoding, and last the widths,
// which the encoding object reads. DecodeText afterwards relies on the encoding, while
// GetCharWidth and GetCharacterSet work from the ranges and missing_width. The font owns its name
// and ranges and holds a counted reference to the encoding.
bool ContainsNoCase(const char* text, const char* word) {
  return text != nullptr && NarrowFindSubstring(text, word, 0) != kVStringNotSet;
}

// A stream is accepted as well as a dictionary, and both are then cast to DDictionary.
bool IsDictionaryKind(int32_t type) { return type == kTypeDictionary || type == kTypeStream; }

}  // namespace

// The null pointers and zero count let the destructor and FreeRanges run on a font that was never
// loaded.
DPDFFont::DPDFFont()
    : kind(3),
      script(1),
      pitch(0),
      italic(0),
      bold(0),
      name(nullptr),
      encoding(nullptr),
      ranges(nullptr),
      range_count(0),
      missing_width(0),
      reference_count(1) {}

DPDFFont::~DPDFFont() {
  delete name;
  if (encoding != nullptr) encoding->Release();
  FreeRanges();
}

// A range either owns a widths array or has a null one and uses single_width, and deleting null
// does nothing. The fields are reset so that a second call, or the destructor after it, finds
// nothing to free.
void DPDFFont::FreeRanges() {
  for (uint32_t i = 0; i < range_count; ++i) delete[] ranges[i].widths;
  delete[] ranges;
  ranges = nullptr;
  range_count = 0;
}

int32_t DPDFFont::AddRef() { return ++reference_count; }

int32_t DPDFFont::Release() {
  int32_t count = --reference_count;
  if (count == 0) delete this;
  return count;
}

QRESULT DPDFFont::ReadFontName(DDictionary* font, VString* out) {
  if (font == nullptr || out == nullptr) return generalErrInvalidParameter;
  ObjectRef base;
  QRESULT result = font->Lookup("/BaseFont", base.Out(), font->GetDecryptFlag());
  if (result != kOk) return result;
  // A font without a usable name still gets one, so that a device font can be picked for it.
  if (base.Type() != kTypeName) {
    return out->SetNarrow("TimesNewRoman", kVStringNotSet, kVStringWindows1252);
  }
  const char* text = static_cast<DName*>(base.Get())->GetText();
  // The slash goes first because the tag's plus sign is looked for at index 6 of the bare name.
  // "/ABCDEF+Arial" becomes "ABCDEF+Arial" and then "Arial"; a name that is only a tag and plus,
  // seven characters, is kept whole.
  if (*text == '/') ++text;
  // A subset font's name begins with a six-letter tag and a plus sign.
  if (std::strlen(text) > 7 && text[6] == '+') text += 7;
  return out->SetNarrow(text, kVStringNotSet, kVStringWindows1252);
}

// May be called again on the same font: the name and encoding objects are reused and the ranges
// replaced. Each failing step returns at once and leaves the fields set so far.
QRESULT DPDFFont::Load(DDictionary* font, IPDFCMapFactory* factory) {
  if (font == nullptr) return generalErrNULLPointer;
  if (name == nullptr) {
    name = new (std::nothrow) VString();
    if (name == nullptr) return generalErrMemoryError;
    // A default to fall back on if reading the name from the dictionary fails.
    name->SetNarrow("Times", kVStringNotSet, kVStringWindows1252);
  }
  if (encoding == nullptr) {
    encoding = new (std::nothrow) DPDFFontEncoding();
    if (encoding == nullptr) return generalErrMemoryError;
  }
  QRESULT result = ReadFontName(font, name);
  if (result != kOk) return result;
  uint8_t decrypt = font->GetDecryptFlag();
  ObjectRef subtype;
  if ((result = font->Lookup("/Subtype", subtype.Out(), decrypt)) != kOk) return result;
  // Name objects keep their leading slash, so the comparisons include it.
  bool type0 = subtype.Type() == kTypeName &&
               std::strcmp(static_cast<DName*>(subtype.Get())->GetText(), "/Type0") == 0;
  ObjectRef descriptor;
  // A Type0 font has its descriptor in its descendant font, the first item of /DescendantFonts,
  // and not in its own dictionary. A missing, empty or wrongly typed descendant ends the load.
  if (type0) {
    ObjectRef descendants;
    if ((result = font->Lookup("/DescendantFonts", descendants.Out(), decrypt)) != kOk) return result;
    if (descendants.Type() != kTypeArray) return generalErrNULLPointer;
    auto* array = static_cast<DArray*>(descendants.Get());
    if (array->GetCount() < 1) return generalErrNULLPointer;
    ObjectRef descendant;
    if ((result = array->GetItem(0, descendant.Out())) != kOk) return result;
    if (!IsDictionaryKind(descendant.Type())) return generalErrNULLPointer;
    auto* cid_font = static_cast<DDictionary*>(descendant.Get());
    if ((result = cid_font->Lookup("/FontDescriptor", descriptor.Out(), cid_font->GetDecryptFlag())) !=
        kOk) {
      return result;
    }
  } else if ((result = font->Lookup("/FontDescriptor", descriptor.Out(), decrypt)) != kOk) {
    return result;
  }
  // A font may have no descriptor; the pitch then stays kPitchNone and ReadWidths is given null.
  DDictionary* descriptor_dictionary =
      IsDictionaryKind(descriptor.Type()) ? static_cast<DDictionary*>(descriptor.Get()) : nullptr;
  pitch = kPitchNone;
  if (descriptor_dictionary != nullptr) {
    uint32_t flags = 0;
    uint8_t found = 0;
    if ((result = descriptor_dictionary->GetUInt("/Flags", &flags, &found)) != kOk) return result;
    if (found) {
      // The lowest set bit wins: flags of 34 (32 + 2) give kPitchSerif, 6 also gives kPitchSerif,
      // and 32 alone gives kPitchNone.
      pitch = (flags & 1) ? kPitchFixed : (flags & 2) ? kPitchSerif : (flags & 4) ? kPitchSymbolic : kPitchNone;
    }
  }
  const char* narrow = name->GetNarrow();
  // Style is taken from the name alone, so "Arial,BoldItalic" sets both flags.
  italic = ContainsNoCase(narrow, "italic") ? 1 : 0;
  bold = ContainsNoCase(narrow, "bold") ? 1 : 0;
  if ((result = encoding->Load(font, factory)) != kOk) {
    // The script is taken over even when the encoding fails to load, since the font stays in use
    // as far as it came.
    script = encoding->GetScript();
    return result;
  }
  // ReadWidths is handed the ranges pointer to fill, so the old arrays must be freed before it is
  // overwritten.
  FreeRanges();
  result = encoding->ReadWidths(font, descriptor_dictionary, &ranges, &range_count, &missing_width);
  if (result != kOk) return result;
  const bool simple = subtype.Type() == kTypeName &&
                      (std::strcmp(static_cast<DName*>(subtype.Get())->GetText(), "/Type1") == 0 ||
                       std::strcmp(static_cast<DName*>(subtype.Get())->GetText(), "/TrueType") == 0);
  // The dictionary's own widths take precedence; the standard ones are tried only when it yielded
  // no range.
  if (simple && range_count == 0 && (result = StandardWidths(name->GetNarrow())) != kOk) return result;
  script = encoding->GetScript();
  return kOk;
}

// A standard font's name, or a common alias of one ("Arial,Bold"), as the standard name.
static std::string StandardFontName(const char* name) {
  // A null name becomes an empty string, since std::string may not be built from null.
  std::string text = name != nullptr ? name : "";
  const struct {
    const char* alias;
    const char* family;
    const char* styles[4];  // regular, bold, italic, bold italic
  } kAliases[] = {
      {"Arial", "Helvetica", {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"}},
      {"TimesNewRoman", "Times", {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"}},
      {"CourierNew", "Courier", {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}},
  };
  for (const auto& a : kAliases) {
    const std::string alias = a.alias;
    // The alias has to begin the name, and what remains must be exactly one of the four suffixes.
    // "TimesNewRoman,Bold" leaves ",Bold" and gives "Times-Bold"; "ArialMT" leaves "MT", matches
    // none and is returned unchanged.
    if (text.compare(0, alias.size(), alias) != 0) continue;
    const std::string style = text.substr(alias.size());
    const char* suffixes[4] = {"", ",Bold", ",Italic", ",BoldItalic"};
    for (int i = 0; i < 4; ++i) {
      if (style == suffixes[i]) return a.styles[i];
    }
  }
  return text;
}

QRESULT DPDFFont::StandardWidths(const char* font_name) {
  const std::string standard = StandardFontName(font_name);
  const StandardFontWidths* table = nullptr;
  for (uint32_t i = 0; i < kStandardFontCount; ++i) {
    if (standard == kStandardFonts[i].font) table = &kStandardFonts[i];
  }
  // A font that is not a standard one is no error; it simply keeps its empty ranges.
  if (table == nullptr) return kOk;
  // One range a glyph, keyed by its character (the glyph-name table's WinAnsi code, as text).
  auto* built = new (std::nothrow) PDFWidthRange[table->count];
  if (built == nullptr) return generalErrMemoryError;
  uint32_t count = 0;
  // These two fonts have glyph names of their own, so they are looked up in a separate table.
  const bool symbolic = standard == "Symbol" || standard == "ZapfDingbats";
  for (uint32_t i = 0; i < table->count; ++i) {
    const GlyphNameEntry* entry =
        symbolic ? FindSymbolGlyphName(table->glyphs[i].name) : FindGlyphName(table->glyphs[i].name);
    // Glyphs without a code are passed over, so fewer ranges than table->count may be filled;
    // count tracks the real number.
    if (entry == nullptr || entry->win_ansi == 0) continue;
    // Values from 256 up are used as the character directly. Smaller ones are Windows-1252 bytes
    // and must be converted: 0x80 stands for the euro sign, U+20AC.
    const uint32_t character = entry->win_ansi >= 256
                                   ? entry->win_ansi
                                   : AnsiToUnicode(static_cast<uint8_t>(entry->win_ansi), kVStringWindows1252);
    built[count++] = PDFWidthRange{character, 1, nullptr, table->glyphs[i].width};
  }
  // The old ranges are freed only once the new ones are complete, so a failed allocation leaves
  // the font as it was.
  FreeRanges();
  ranges = built;
  range_count = count;
  return kOk;
}

QRESULT DPDFFont::DecodeText(VString* text, const uint8_t* bytes, uint32_t count) {
  if (text == nullptr || bytes == nullptr) return generalErrInvalidParameter;
  if (encoding == nullptr) return generalErrNotInitialized;
  QRESULT result = encoding->Decode(text, bytes, count);
  // Read again after each decode, failed ones included, so that the field follows the encoding's
  // current script.
  script = encoding->GetScript();
  return result;
}

// Looks a Unicode character up in the ranges, where the first one that holds it wins, and scales
// its width to the size. A character in no range gets missing_width, but a font with no ranges at
// all is an error, so callers need a fallback of their own.
QRESULT DPDFFont::GetCharWidth(uint32_t character, float size, int32_t* width) {
  if (width == nullptr) return generalErrInvalidParameter;
  if (ranges == nullptr || range_count == 0) return generalErrInvalidParameter;
  int32_t units = missing_width;
  for (uint32_t i = 0; i < range_count; ++i) {
    const PDFWidthRange& range = ranges[i];
    // Testing the lower bound first keeps the unsigned subtraction from wrapping, and no sum of
    // first and count is formed that could overflow.
    if (character >= range.first && character - range.first < range.count) {
      units = range.widths != nullptr ? range.widths[character - range.first] : range.single_width;
      break;
    }
  }
  // Widths are in thousandths of the font size. A width of 556 at size 12 gives 6.672; the
  // fraction is at least one half, so 1 is added and the cut-off result is 7.
  float w = static_cast<float>(units) * 0.001f * size;
  float whole = std::trunc(w);
  if (w - whole >= 0.5f) w += 1.0f;
  *width = static_cast<int32_t>(std::trunc(w));
  return kOk;
}

// Collects the characters that have a width, in range order and without removing repeats from
// overlapping ranges. When there are no ranges the call succeeds and leaves characters untouched,
// so the caller should pass in a string with a known content.
QRESULT DPDFFont::GetCharacterSet(VString* characters, uint8_t letters_only) {
  if (characters == nullptr) return generalErrInvalidParameter;
  if (ranges == nullptr || range_count == 0) return kOk;
  uint64_t total = 0;
  for (uint32_t i = 0; i < range_count; ++i) total += ranges[i].count;
  if (total == 0) return kOk;
  std::vector<WCHAR> set;
  uint32_t upper_seen = 0;
  for (uint32_t i = 0; i < range_count; ++i) {
    const PDFWidthRange& range = ranges[i];
    for (uint32_t k = 0; k < range.count; ++k) {
      // A single width of 0 falls back to missing_width here, whereas a 0 inside a widths array
      // stands and drops the character.
      int32_t w = range.widths != nullptr ? range.widths[k]
                  : range.single_width != 0 ? range.single_width
                                            : missing_width;
      if (w == 0) continue;
      uint32_t c = range.first + k;
      if (letters_only) {
        if (c >= 'A' && c <= 'Z') {
          // Every third capital is left out, counted over the whole set.
          if (++upper_seen % 3 == 0) continue;
        } else if (!(c >= 'a' && c <= 'z')) {
          continue;
        }
      }
      set.push_back(static_cast<WCHAR>(c));
    }
  }
  return characters->SetWide(set.data(), static_cast<uint32_t>(set.size()), kVStringUtf16LE);
}

// Tells whether two fonts can stand for each other by kind, pitch, style, name and encoding
// differences; script and widths are not compared. A mismatch returns kOk with equivalent at 0, so
// callers must look at the flag and not just the result.
QRESULT DPDFFont::IsEquivalent(const DPDFFont* other, const DPDFFont* self, uint8_t* equivalent) {
  if (other == nullptr || self == nullptr) return generalErrNULLPointer;
  if (equivalent == nullptr) return generalErrInvalidParameter;
  *equivalent = 0;
  if (other->kind != self->kind || other->pitch != self->pitch || other->italic != self->italic ||
      other->bold != self->bold) {
    return kOk;
  }
  if ((other->name == nullptr) != (self->name == nullptr)) return kOk;
  if (other->name != nullptr && !other->name->Equals(*self->name, 1)) return kOk;
  const uint8_t* a = other->encoding != nullptr ? other->encoding->GetDifferences() : nullptr;
  const uint8_t* b = self->encoding != nullptr ? self->encoding->GetDifferences() : nullptr;
  uint32_t a_size = other->encoding != nullptr ? other->encoding->GetDifferencesSize() : 0;
  uint32_t b_size = self->encoding != nullptr ? self->encoding->GetDifferencesSize() : 0;
  // Sizes and presence must agree before the bytes are compared, so that memcmp stays within both
  // arrays.
  if (a_size != b_size || (a == nullptr) != (b == nullptr)) return kOk;
  if (a != nullptr && std::memcmp(a, b, a_size) != 0) return kOk;
  *equivalent = 1;
  return kOk;
}

}  // namespace pdf
