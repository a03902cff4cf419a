/*
 * Turns a character code into a kind number and a small set of flags. Characters marked special
 * are looked up first, and those without a special kind are classified like plain text.
 */
#include "word/model/IModel.h"

namespace word {

namespace {

// Special characters without a kind of their own, in kind order from 24.
constexpr uint32_t kOtherSpecials[] = {0,  3,  4,  6,  7,  10, 11, 12, 14, 15,
                                       16, 22, 23, 24, 25, 26, 27, 28, 29};

uint32_t SpecialKind(uint32_t code, bool endnote) {
  switch (code) {
    case 1: return 15;   // picture
    case 8: return 16;   // drawn object
    case 2: return endnote ? 19 : 18;
    case 5: return 20;   // annotation reference
    case 19: return 21;  // field begin
    case 20: return 22;  // field separator
    case 21: return 23;  // field end
    default: break;
  }
  for (uint32_t i = 0; i < sizeof(kOtherSpecials) / sizeof(kOtherSpecials[0]); ++i) {
    // The place in the table makes the kind: code 3 at index 1 gives 25, so reordering entries
    // would renumber kinds.
    if (kOtherSpecials[i] == code) return 24 + i;
  }
  return 0;
}

uint32_t PlainKind(uint32_t code) {
  switch (code) {
    case 0x20:
    case 0x2005: return 2;
    case 13: return 3;
    case 11: return 4;
    case 7: return 5;
    case 9: return 6;
    case 12: return 8;
    case 14: return 9;
    case 0x200C:
    case 0x200D:
    case 31: return 10;
    case 30: return 11;
    case 0x2014:
    case 151: return 12;
    case 0x2013:
    case 150: return 13;
    case 160: return 14;
    default: return 1;
  }
}

}  // namespace

void ClassifyCharacter(uint32_t code, bool special, bool endnote, uint32_t* kind,
                       uint32_t* flags) {
  uint32_t k = special ? SpecialKind(code, endnote) : 0;
  // A special 13 has no special kind and becomes 3 here, while a special 12 keeps 31 instead of
  // the plain 8.
  if (k == 0) k = PlainKind(code);
  uint32_t f = 0;
  // Kinds 3 to 5 get both bits, 3 in all; kinds 2 and 6 get just 2.
  if (k >= 3 && k <= 5) f |= 1;
  if (k >= 2 && k <= 6) f |= 2;
  if (k == 8 || k == 9) f = 4;
  if (kind != nullptr) *kind = k;
  if (flags != nullptr) *flags = f;
}

}  // namespace word
