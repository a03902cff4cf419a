// The characters of the two common symbol fonts, Symbol and Wingdings, as Unicode: what a
// canvas draws in their place when the machine lacks the font, instead of missing-glyph boxes.
#pragma once

#include <cstdint>

class VString;

namespace platformlib {

enum : uint8_t {
  kSymbolFontNone = 0,     // an ordinary face: only codes 0xF020-0xF0FF are Symbol's
  kSymbolFontSymbol = 1,   // Symbol asked for and missing
  kSymbolFontWingdings = 2,
  kSymbolFontPresent = 3,  // a symbol font the machine has: every code is its own
};

// The symbol font a face names (names containing "Symbol", or starting with "Wingdings"),
// found or not; kSymbolFontNone for every other face.
uint8_t SymbolFontOf(const VString* face, bool found);
// A code of the font, 0x20-0xFF or its private-use form 0xF020-0xF0FF, as the Unicode
// character it shows; codes without one, and every other character, come back unchanged.
// On an ordinary face the private-use codes, which no text font draws, are Symbol's.
char16_t MapSymbolCharacter(uint8_t font, char16_t c);

}  // namespace platformlib
