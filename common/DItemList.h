// DItemList: the linked list of one-word items with a cached cursor (windows' child lists,
// picture caches, pending deletions, RTF tables).  A word holds a 32-bit value or a pointer.
#pragma once

#include <cstdint>

#include "common/DLinkedList.h"

extern template class DLinkedList<uintptr_t>;

class DItemList : public DLinkedList<uintptr_t> {};
