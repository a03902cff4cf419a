// PDFGlyphNames: the table of Latin character names (with their slash, as PDF names give them)
// and their MacRomanEncoding and WinAnsiEncoding codes, 0 where an encoding has none.
#pragma once

#include <cstdint>

namespace pdf {

struct GlyphNameEntry {
  char name[18];
  uint16_t mac_roman;
  uint16_t win_ansi;
};

const GlyphNameEntry* FindGlyphName(const char* name);
uint32_t GlyphNameCount();

}  // namespace pdf
