// The one instantiation of the list code for one-word items.
#include "common/DItemList.h"

template class DLinkedList<uintptr_t>;
