// DPairList: the linked list of two-word items with a cached cursor, kept sorted by a
// comparison where its owner wants it so (the listener registry, message queues).
#pragma once

#include "common/DLinkedList.h"
#include "common/DPair.h"

extern template class DLinkedList<DPair>;

class DPairList : public DLinkedList<DPair> {
 public:
  // Frees every node and zeroes the header.
  void Clear() { RemoveAll(); }
};
