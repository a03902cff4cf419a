// DGrowArray: a growable array of one-word elements (a 32-bit value or a pointer each).
#pragma once

#include <cstdint>

#include "common/DGrowableArray.h"

extern template class DGrowableArray<uintptr_t>;

class DGrowArray : public DGrowableArray<uintptr_t> {
 public:
  using DGrowableArray<uintptr_t>::DGrowableArray;
};
