/*
 * Plays the application to a model under test: the model calls in through the resource, timer,
 * binding and listener interfaces, and the test reads back what was recorded. Numbered messages,
 * boxes and password requests are answered from fields the test sets beforehand, so nothing waits
 * for a user. Timers sit in a pending list until the test fires them, which makes timed work
 * happen at a chosen moment. The listeners copy what they need out of each message while it is
 * being delivered, so a test can look at it after the broadcast.
 */
#include "word/model/tests/ModelHarness.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "common/DPasswordMessage.h"
#include "common/ITimerManagerCallback.h"
#include "common/VString.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/ModelMessages.h"

namespace word {
namespace testsupport {

// The answer is filled in even when message_result is set to a failure.
QRESULT RecordingResources::ShowMessage(uint32_t number, uint32_t* answer_out) {
  messages.push_back(number);
  if (answer_out != nullptr) *answer_out = answer;
  return message_result;
}

QRESULT RecordingResources::MessageBox(uint32_t, const VString*, const VString&, uint32_t,
                                       uint32_t* result) {
  ++boxes;
  if (result != nullptr) *result = answer;
  return kOk;
}

QRESULT TestTimers::SetTimer(uint32_t interval, ITimerManagerCallback* callback,
                             uint32_t user_value, uint32_t* timer_id) {
  if (callback == nullptr || timer_id == nullptr) return timerErrInvalidParam;
  // The stored id is the one handed out, and the counter then moves on, so a killed or fired
  // timer's id is not given to the next one.
  pending.push_back(Timer{next_id_, interval, callback, user_value});
  *timer_id = next_id_++;
  ++set_count;
  return kOk;
}

QRESULT TestTimers::SetTimerProc(uint32_t, TimerManagerFunction, uint32_t, uint32_t*) {
  return timerErrInvalidParam;
}

QRESULT TestTimers::KillTimer(uint32_t timer_id) {
  auto at = std::find_if(pending.begin(), pending.end(),
                         [&](const Timer& t) { return t.id == timer_id; });
  // A timer that has fired has left the list, so killing it afterwards fails and is not counted.
  if (at == pending.end()) return timerErrCouldNotStop;
  pending.erase(at);
  ++killed_count;
  return kOk;
}

QRESULT TestTimers::IsTimerSet(uint32_t timer_id, uint8_t* is_set) {
  if (is_set != nullptr) {
    *is_set = std::any_of(pending.begin(), pending.end(),
                          [&](const Timer& t) { return t.id == timer_id; });
  }
  return kOk;
}

bool TestTimers::Fire(uint32_t timer_id) {
  auto at = std::find_if(pending.begin(), pending.end(),
                         [&](const Timer& t) { return t.id == timer_id; });
  if (at == pending.end()) return false;
  // Copied before the erase, which invalidates the iterator; the callback may also set or kill
  // timers and so change the list.
  const Timer timer = *at;
  pending.erase(at);
  timer.callback->OnTimer(timer.id, timer.user_value);
  return true;
}

uint32_t TestTimers::FireAll() {
  // Works from a snapshot: a timer set by a callback waits for the next call, and one killed by an
  // earlier callback is not found by Fire and not counted.
  std::vector<Timer> now = pending;
  uint32_t fired = 0;
  for (const Timer& t : now) fired += Fire(t.id) ? 1 : 0;
  return fired;
}

QRESULT HarnessBinding::GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) {
  if (free_storage == 0xFFFFFFFF || free_bytes == nullptr) {
    return TestBinding::GetFreeStorage(ignored, free_bytes);
  }
  *free_bytes = free_storage;
  return kOk;
}

QRESULT PasswordAnswerer::Receive(uint32_t, IMessage* message) {
  if (message == nullptr || message->GetType() != DPasswordMessage::kKind) return kOk;
  auto* request = static_cast<DPasswordMessage*>(message);
  const size_t asked = retries.size();
  // Noted before the script is consulted, so a request is recorded even when there are no replies.
  retries.push_back(request->retry);
  if (replies.empty()) return kOk;
  // With two replies, the third request has asked = 2 and gets index 1, the last one again.
  const Reply& reply = replies[std::min(asked, replies.size() - 1)];
  switch (reply.kind) {
    case kAnswer:
      request->password->SetWide(reply.password.c_str(),
                                 static_cast<uint32_t>(reply.password.size()), 1);
      *request->answered = 1;
      break;
    case kCancel:
      *request->cancelled = 1;
      break;
    // Neither answered nor cancelled is touched, so the request goes back as it came.
    case kIgnore:
      break;
  }
  return kOk;
}

QRESULT MessageRecorder::Receive(uint32_t channel, IMessage* message) {
  if (message == nullptr) return kOk;
  Entry entry;
  entry.channel = channel;
  entry.kind = message->GetType();
  if (channel == kSelectionChannel && entry.kind == kSelectionChangeMessageKind) {
    auto* change = static_cast<DSelectionChangeMessage*>(message);
    entry.story = change->story;
    // Two numbers per range, so a single range from 2 to 6 is stored as {2, 6}.
    for (uint32_t i = 0; i < change->range_count; ++i) {
      entry.ranges.push_back(change->ranges[i].anchor);
      entry.ranges.push_back(change->ranges[i].active);
    }
  } else if (channel == kSelectionChannel && entry.kind == kCursorChangeMessageKind) {
    auto* cursor = static_cast<DCursorChangeMessage*>(message);
    entry.story = cursor->story;
    entry.position = cursor->position;
    entry.after = cursor->after;
  } else if (channel == kDataChangeChannel && entry.kind == kDataChangeMessageKind) {
    entry.flags = static_cast<DDataChangeMessage*>(message)->flags;
  }
  entries.push_back(std::move(entry));
  return kOk;
}

uint32_t MessageRecorder::Count(uint32_t channel, uint32_t kind) const {
  return static_cast<uint32_t>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) {
    return e.channel == channel && e.kind == kind;
  }));
}

std::vector<uint32_t> MessageRecorder::Kinds(uint32_t channel) const {
  std::vector<uint32_t> kinds;
  for (const Entry& e : entries) {
    if (e.channel == channel) kinds.push_back(e.kind);
  }
  return kinds;
}

bool UnpackRecoveredData(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
#ifdef QRN_SOURCE_DIR
  const std::string root = QRN_SOURCE_DIR;
#else
  const char* from_environment = std::getenv("QRN_SOURCE_DIR");
  const std::string root = from_environment != nullptr ? from_environment : ".";
#endif
  const std::string script = root + "/word/model/tests/unpack_recovered.py";
  const std::string command =
      "python3 '" + script + "' '" + file.string() + "' '" + folder.string() + "' > /dev/null";
  // Only the script's exit status decides; its standard output is discarded, while its error
  // output still shows.
  return std::system(command.c_str()) == 0;
}

}  // namespace testsupport
}  // namespace word
