// The advance widths of the Latin standard fonts, for simple fonts that name one and carry no
// /Widths of their own.
#pragma once

#include <cstdint>

namespace pdf {

struct StandardGlyphWidth {
  const char* name;  // with its slash, as the glyph-name table has it
  int32_t width;     // thousandths of the text size
};

struct StandardFontWidths {
  const char* font;  // the standard name ("Times-Roman")
  const StandardGlyphWidth* glyphs;
  uint32_t count;
};

extern const StandardFontWidths kStandardFonts[];
extern const uint32_t kStandardFontCount;

}  // namespace pdf
