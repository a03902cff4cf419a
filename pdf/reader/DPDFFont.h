// DPDFFont: a page's font as the viewer needs it: name and style for picking a device font,
// the decoder from string bytes to Unicode, and glyph widths keyed by Unicode character.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "pdf/reader/PDFWidthRange.h"

class VString;

namespace pdf {

class DDictionary;
class DPDFFontEncoding;
class IPDFCMapFactory;

class DPDFFont {
 public:
  // Pitch classes from the descriptor's /Flags.
  enum Pitch : int32_t { kPitchNone = 0, kPitchFixed = 1, kPitchSerif = 2, kPitchSymbolic = 4 };

  DPDFFont();
  ~DPDFFont();
  DPDFFont(const DPDFFont&) = delete;
  DPDFFont& operator=(const DPDFFont&) = delete;

  // The font is usable, as far as the load came, also when the load fails.
  QRESULT Load(DDictionary* font, IPDFCMapFactory* factory);
  int32_t AddRef();
  int32_t Release();

  // UTF-16LE text of a string's bytes.
  QRESULT DecodeText(VString* text, const uint8_t* bytes, uint32_t count);
  QRESULT GetCharWidth(uint32_t character, float size, int32_t* width);
  QRESULT GetCharacterSet(VString* characters, uint8_t letters_only);
  static QRESULT IsEquivalent(const DPDFFont* other, const DPDFFont* self, uint8_t* equivalent);

  // The name from /BaseFont without its slash and subset tag; "TimesNewRoman" without one.
  static QRESULT ReadFontName(DDictionary* font, VString* name);

  // Fields in this order; the first five words are compared as they stand.
  int32_t kind;
  int32_t script;
  int32_t pitch;
  int32_t italic;
  int32_t bold;
  VString* name;
  DPDFFontEncoding* encoding;
  PDFWidthRange* ranges;
  uint32_t range_count;
  int32_t missing_width;
  int32_t reference_count;

 private:
  void FreeRanges();
  // Without /Widths, a standard font (or a common alias of one) takes the standard widths.
  QRESULT StandardWidths(const char* font_name);
};

}  // namespace pdf
