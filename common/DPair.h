// DPair: the two-word item of pair lists and pair arrays.
#pragma once

#include <cstdint>

// Each word holds a 32-bit value or a pointer.
struct DPair {
  uintptr_t first;
  uintptr_t second;
};
