// DListenerRegistry: listeners registered by channel number; a broadcast calls the listeners
// of its channel in the order they registered, synchronously.  The registry does not own them.
#pragma once

#include <cstdint>

#include "common/DPairList.h"
#include "common/IListener.h"
#include "common/IMessage.h"
#include "common/ResultCode.h"

// Orders two pairs by their first words, unsigned: -1, 0 or 1.
int CompareMessageTypes(const DPair& a, const DPair& b);

class DListenerRegistry {
 public:
  DListenerRegistry() = default;
  DListenerRegistry(const DListenerRegistry&) = delete;
  DListenerRegistry& operator=(const DListenerRegistry&) = delete;

  // Empties the registry.
  void Init();
  // Registers after every listener of the same or a smaller channel; a listener may be
  // registered more than once.
  QRESULT Add(uint32_t channel, IListener* listener);
  // Removes the first registration of the listener on the channel.
  QRESULT Remove(uint32_t channel, IListener* listener);
  // Calls each listener of the channel in order; the first error ends the broadcast and is
  // returned.  The walk goes by index, so registrations made or removed by a listener change
  // which listeners follow.
  QRESULT Broadcast(uint32_t channel, IMessage* message);
  // Pairs are (channel, IListener*).
  QRESULT GetAt(uint32_t index, DPair* pair);
  QRESULT InsertAt(uint32_t index, uintptr_t first, uintptr_t second);
  // The index behind the last pair whose channel is not above the pair's channel.
  uint32_t FindSortedIndex(const DPair& pair);
  uint32_t Count() const { return list_.Count(); }

 private:
  DPairList list_;
};
