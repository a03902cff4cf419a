// The one instantiation of the array code for one-word elements.
#include "common/DGrowArray.h"

template class DGrowableArray<uintptr_t>;
