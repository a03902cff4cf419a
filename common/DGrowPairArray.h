// DGrowPairArray: a growable array of two-word elements.
#pragma once

#include "common/DGrowableArray.h"
#include "common/DPair.h"

extern template class DGrowableArray<DPair>;

class DGrowPairArray : public DGrowableArray<DPair> {
 public:
  using DGrowableArray<DPair>::DGrowableArray;
};
