#include "word/layout/DViewMessages.h"

namespace word {

DStoryChange StoryChangeOf(const DStoryChangeRecord& record) {
  return DStoryChange{record.story,
                      static_cast<int32_t>(record.old_start),
                      static_cast<int32_t>(record.old_end),
                      static_cast<int32_t>(record.new_start),
                      static_cast<int32_t>(record.new_end),
                      record.length_change,
                      0,
                      0,
                      0};
}

QRESULT GetShowRequestForMode(int32_t mode, DShowRequest* request) {
  static constexpr DShowRequest kRequests[] = {
      {2, 0, 1}, {0, 0, 2}, {0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {2, 1, 2}, {0, 0, 3},
  };
  if (request == nullptr || mode < 1 || mode > 8) return viewErrBadArgument;
  *request = kRequests[mode - 1];
  return kOk;
}

QRESULT BroadcastViewMessage(const DViewContext* context, uint32_t channel, DMessage* message) {
  if (message == nullptr) return viewErrOutOfMemory;
  QRESULT result = viewErrBadArgument;
  if (context != nullptr && context->listeners != nullptr) {
    result = context->listeners->Broadcast(channel, message);
  }
  message->Release();
  return result;
}

QRESULT PostShowSelection(const DViewContext* context, int32_t mode) {
  auto* message = new (std::nothrow) DShowSelectionMessage();
  if (message != nullptr) message->value = static_cast<uint32_t>(mode);
  return BroadcastViewMessage(context, kViewQueueChannel, message);
}

}  // namespace word
