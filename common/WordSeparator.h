// The characters that end a word when a word is selected or a link is recognised: shared by the
// word processor's model and the presentation models.
#pragma once

#include <cstdint>

// Letters A-Z and a-z, digits, 128-154 and 161-165, the apostrophes 39 and U+2019, 31 and the
// zero-width joiners U+200C and U+200D belong to a word; every other character separates.
bool IsWordSeparator(uint32_t character);
