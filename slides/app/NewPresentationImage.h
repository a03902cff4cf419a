// The fixed image a new binary presentation starts from.
#pragma once

#include <cstdint>

namespace slides {

constexpr uint32_t kNewBinaryPresentationSize = 14336;
extern const uint8_t kNewBinaryPresentation[kNewBinaryPresentationSize];

}  // namespace slides
