// The message queue: (channel, message) pairs, each message with the queue's reference.
#include "common/DMessageQueue.h"

#include "common/GeneralErrors.h"

DMessageQueue::~DMessageQueue() { Clear(); }

QRESULT DMessageQueue::Receive(uint32_t channel, IMessage* message) {
  // A null message could not be handed back as one; refuse it rather than queue a hole.
  if (message == nullptr) return generalErrInvalidParameter;
  QRESULT result = list_.Append(DPair{channel, reinterpret_cast<uintptr_t>(message)});
  if (result == kOk) message->AddRef();
  return result;
}

QRESULT DMessageQueue::Pop(uint32_t* channel, IMessage** message) {
  if (message == nullptr) return generalErrInvalidParameter;
  DPair pair{};
  QRESULT result = list_.GetAt(0, &pair);
  if (result != kOk) return result;
  result = list_.RemoveAt(0);
  if (result != kOk) return result;
  *message = reinterpret_cast<IMessage*>(pair.second);
  if (channel != nullptr) *channel = static_cast<uint32_t>(pair.first);
  return kOk;
}

void DMessageQueue::Clear() {
  // Unlink before releasing: a message's destructor may reach this queue again.
  IMessage* message = nullptr;
  while (Pop(nullptr, &message) == kOk) message->Release();
}
