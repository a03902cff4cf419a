// The paragraph and character formats a slide hands out for one run: the master's defaults for
// the block's text type and level, overridden by the run.  A field counts only when its flag
// is set in the first word.
#pragma once

#include <cstdint>

namespace slides {

enum : uint32_t {
  kParaBulletFlags = 0x1,
  kParaBulletChar = 0x2,
  kParaBulletFont = 0x4,
  kParaBulletSize = 0x8,
  kParaBulletColour = 0x10,
  kParaAlignment = 0x20,
  kParaLineSpacing = 0x200,
  kParaSpaceBefore = 0x400,
  kParaSpaceAfter = 0x800,
  kParaLeftMargin = 0x1000,
  kParaIndent = 0x2000,
  kParaDefaultTab = 0x4000,
};

struct DPresParaFormat {
  uint32_t flags;
  uint16_t bullet_flags;
  uint16_t bullet_char;
  uint16_t bullet_font;
  int16_t bullet_size;
  uint32_t bullet_colour;
  uint32_t alignment;    // 0 left, 1 centre, 2 right
  int32_t line_spacing;  // percent when positive, master units negated when negative
  int32_t space_before;
  int32_t space_after;
  int16_t left_margin;
  int16_t indent;
  uint16_t default_tab;
  uint32_t autonumber;  // the Open XML model's three words; the binary model leaves them 0
  uint32_t raw_left_margin;
  uint32_t raw_indent;
};

enum : uint32_t {
  kRunStyle = 0x1,
  kRunSize = 0x2,
  kRunColour = 0x4,
  kRunFont = 0x8,
  kRunEastAsianFont = 0x10,
  kRunSymbolFont = 0x20,
  kRunExtensionStyleBits = 0x1C00,
};

struct DPresRunFormat {
  uint32_t flags;
  uint16_t style;
  uint16_t size;
  uint32_t colour;
  uint16_t font;
  uint16_t east_asian_font;
  uint16_t symbol_font;
  uint16_t extension_style;  // bits 10-12 of the run's style word, in place
  uint32_t extension_index;  // bits 10-13 of the run's mask, counting on past 15 over a block
};

}  // namespace slides
