// The listener registry: (channel, listener) pairs sorted by channel, registration order
// kept within a channel.
#include "common/DListenerRegistry.h"

#include "common/GeneralErrors.h"

int CompareMessageTypes(const DPair& a, const DPair& b) {
  uint32_t left = static_cast<uint32_t>(a.first);
  uint32_t right = static_cast<uint32_t>(b.first);
  return left < right ? -1 : left > right ? 1 : 0;
}

void DListenerRegistry::Init() { list_.Clear(); }

QRESULT DListenerRegistry::Add(uint32_t channel, IListener* listener) {
  if (listener == nullptr) return generalErrInvalidParameter;
  DPair pair{channel, reinterpret_cast<uintptr_t>(listener)};
  return list_.InsertAt(FindSortedIndex(pair), pair);
}

QRESULT DListenerRegistry::Remove(uint32_t channel, IListener* listener) {
  if (listener == nullptr) return generalErrInvalidParameter;
  DPair key{channel, 0};
  uint32_t index = 0;
  if (!list_.BinarySearch<DPair>(CompareMessageTypes, key, &index)) {
    return generalErrInvalidParameter;
  }
  DPair pair{};
  for (; list_.GetAt(index, &pair) == kOk && pair.first == channel; ++index) {
    if (pair.second == reinterpret_cast<uintptr_t>(listener)) return list_.RemoveAt(index);
  }
  return generalErrInvalidParameter;
}

QRESULT DListenerRegistry::Broadcast(uint32_t channel, IMessage* message) {
  DPair key{channel, 0};
  uint32_t index = 0;
  if (!list_.BinarySearch<DPair>(CompareMessageTypes, key, &index)) return kOk;
  uint32_t start = index;
  DPair pair{};
  for (; list_.GetAt(index, &pair) == kOk && pair.first == channel; ++index) {
    QRESULT result = reinterpret_cast<IListener*>(pair.second)->Receive(channel, message);
    if (result != kOk) return result;
    // Registrations of the channels sorted before this one, added or removed meanwhile, move
    // this channel's pairs: the walk follows them, so that no listener hears the message twice
    // or not at all.  Changes within the channel keep their effect on the walk.
    uint32_t first = 0;
    if (!list_.BinarySearch<DPair>(CompareMessageTypes, key, &first)) break;
    index = uint32_t(int64_t{index} + int64_t{first} - int64_t{start});
    start = first;
  }
  return kOk;
}

QRESULT DListenerRegistry::GetAt(uint32_t index, DPair* pair) { return list_.GetAt(index, pair); }

QRESULT DListenerRegistry::InsertAt(uint32_t index, uintptr_t first, uintptr_t second) {
  return list_.InsertAt(index, DPair{first, second});
}

uint32_t DListenerRegistry::FindSortedIndex(const DPair& pair) {
  return list_.FindSortedIndex<DPair>(pair, CompareMessageTypes);
}
