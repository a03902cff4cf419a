// The one instantiation of the array code for seven-word records.
#include "common/DGrowRecordArray.h"

template class DGrowableArray<DRecord7>;
