// The Symbol and ZapfDingbats standard fonts: their glyph names and built-in encodings, as
// Unicode characters (0 where a code has none).  Names the Latin table has are found there
// first when a /Differences array names them; these fonts' widths are keyed by their own.
#pragma once

#include <cstdint>

#include "pdf/reader/PDFGlyphNames.h"

namespace pdf {

extern const GlyphNameEntry kSymbolGlyphNames[];
extern const uint32_t kSymbolGlyphNameCount;
extern const uint16_t kSymbolEncoding[256];
extern const uint16_t kZapfDingbatsEncoding[256];

// The entry of a glyph name of these two fonts; null when neither has it.
const GlyphNameEntry* FindSymbolGlyphName(const char* name);

}  // namespace pdf
