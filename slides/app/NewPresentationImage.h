// The fixed image a new binary presentation starts from, and that image filled with the suite's
// own texts.
#pragma once

#include <cstdint>

namespace slides {

constexpr uint32_t kNewBinaryPresentationSize = 14336;
extern const uint8_t kNewBinaryPresentation[kNewBinaryPresentationSize];

// Title 1, subtitle 1, title 2 and body 2 of the filled image.
extern const char16_t* const kFilledPresentationTexts[4];
constexpr uint32_t kFilledBinaryPresentationSize = 17408;
extern const uint8_t kFilledBinaryPresentation[kFilledBinaryPresentationSize];

}  // namespace slides
