// The one instantiation of the list code for two-word items.
#include "common/DPairList.h"

template class DLinkedList<DPair>;
