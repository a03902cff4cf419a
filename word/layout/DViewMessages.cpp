/*
 * Builds the requests that windows and blocks send to the view and turns the model's change
 * records into the form the blocks read. A data change goes through StoryChangeOf first and
 * SetChangeLevels second, because the levels are looked up at the new positions. Posting ends in
 * BroadcastViewMessage, which uses up the creator's reference whether or not the broadcast
 * succeeds.
 */
#include "word/layout/DViewMessages.h"

#include <algorithm>

#include "word/model/IModel.h"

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

namespace {

// Deeper than this the view lays tables out as fillers anyway.
constexpr uint32_t kDeepestLevel = 128;

// A position the model places in no block (past the story's end) counts as outside tables.
void NestingLevelAt(IModel* model, uint32_t story, int32_t position, int32_t* level) {
  *level = 0;
  // The walk ends at the first depth with nothing nested: nested set at depths 0 and 1 and clear
  // at 2 gives level 2.
  for (uint32_t n = 0; n < kDeepestLevel; ++n) {
    uint32_t start = 0x7FFE7FFE, end = 0x7FFE7FFE, nested = 0;
    if (model->GetBlockAt(story, static_cast<uint32_t>(std::max(position, 0)), n, &start, &end,
                          &nested) != kOk ||
        nested == 0)
      break;
    *level = static_cast<int32_t>(n + 1);
  }
}

}  // namespace

QRESULT SetChangeLevels(IModel* model, DStoryChange* change) {
  if (model == nullptr || change == nullptr) return viewErrBadArgument;
  NestingLevelAt(model, change->story, change->new_start, &change->start_level);
  // new_end is exclusive, so the last changed position is one before it; an empty new range uses
  // new_start for both levels.
  const int32_t last = change->new_end > change->new_start ? change->new_end - 1 : change->new_start;
  NestingLevelAt(model, change->story, last, &change->end_level);
  return kOk;
}

QRESULT GetShowRequestForMode(int32_t mode, DShowRequest* request) {
  static constexpr DShowRequest kRequests[] = {
      {2, 0, 1}, {0, 0, 2}, {0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {2, 1, 2}, {0, 0, 3},
  };
  // Modes count from 1 and rows from 0: mode 4 takes the fourth row, {0, 0, 2}.
  if (request == nullptr || mode < 1 || mode > 8) return viewErrBadArgument;
  *request = kRequests[mode - 1];
  return kOk;
}

QRESULT BroadcastViewMessage(const DViewContext* context, uint32_t channel, DMessage* message) {
  // Null means that the caller's nothrow new failed.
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
