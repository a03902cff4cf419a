// The one instantiation of the array code for two-word elements.
#include "common/DGrowPairArray.h"

template class DGrowableArray<DPair>;
