// Piece modifiers of fast-saved documents: the sprm of a single-property modifier (Prm0).
#pragma once
#include <cstdint>

namespace word {

// The sprm that a Prm0's isprm (bits 1-7 of the prm) names, or 0 for an isprm the model does
// not apply; the operand is the prm's high byte.
uint16_t GetSinglePropertySprm(uint32_t isprm);

}  // namespace word
