/*
 * Walks the document's stored objects in array order with one call, and turns incoming messages
 * into such walks. SetObjects has to come first: until then the count is 0 and a walk does
 * nothing. The array is borrowed, not copied, so it must stay alive as long as it is set here.
 */
#include "word/model/DDataMessenger.h"

#include "common/IMessage.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"
#include "word/model/ModelErrors.h"

namespace word {

// Empty slots are skipped. The first result other than kOk ends the walk and is returned: if the
// third of five objects fails, the first two have done their work and the last two are not called.
template <class Call>
QRESULT DDataMessenger::ForEach(Call call) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (objects_[i] == nullptr) continue;
    QRESULT result = call(objects_[i]);
    if (result != kOk) return result;
  }
  return kOk;
}

// A null array forces the count to 0, which keeps the loops from indexing it.
QRESULT DDataMessenger::SetObjects(DDataObject** objects, uint32_t count) {
  objects_ = objects;
  count_ = objects != nullptr ? count : 0;
  return kOk;
}

QRESULT DDataMessenger::FixUpAllAfterLoad() {
  return ForEach([](DDataObject* o) { return o->FixUpAfterLoad(); });
}
QRESULT DDataMessenger::FlushAll() { return ForEach([](DDataObject* o) { return o->Flush(); }); }
QRESULT DDataMessenger::FlushAllFiles() {
  return ForEach([](DDataObject* o) { return o->FlushFile(); });
}
QRESULT DDataMessenger::ClearAllJournals() {
  return ForEach([](DDataObject* o) { return o->ClearJournal(); });
}
QRESULT DDataMessenger::TruncateAllJournals() {
  return ForEach([](DDataObject* o) { return o->TruncateJournal(); });
}
QRESULT DDataMessenger::StartChangeAll() {
  return ForEach([](DDataObject* o) { return o->OnChangeStart(); });
}
QRESULT DDataMessenger::EndChangeAll() {
  return ForEach([](DDataObject* o) { return o->OnChangeEnd(); });
}
QRESULT DDataMessenger::UndoAll() { return ForEach([](DDataObject* o) { return o->Undo(); }); }
QRESULT DDataMessenger::RedoAll() { return ForEach([](DDataObject* o) { return o->Redo(); }); }
QRESULT DDataMessenger::ShiftAll(uint32_t position, int32_t distance, IQrnShiftStream* stream) {
  return ForEach([&](DDataObject* o) { return o->OnShift(position, distance, stream); });
}
QRESULT DDataMessenger::CloseAllStorage(uint8_t delete_files) {
  return ForEach([&](DDataObject* o) { return o->CloseStorage(delete_files); });
}

// The check returns no result, so nothing stops this walk early.
void DDataMessenger::CheckAllConsistency() {
  for (uint32_t i = 0; i < count_; ++i) {
    if (objects_[i] != nullptr) objects_[i]->CheckConsistency();
  }
}

// Each slot is nulled after its delete, so later walks skip it and a second call deletes nothing.
// The array itself is left to its owner.
void DDataMessenger::DeleteAll() {
  for (uint32_t i = 0; i < count_; ++i) {
    delete objects_[i];
    objects_[i] = nullptr;
  }
}

QRESULT DDataMessenger::Receive(uint32_t channel, IMessage* message) {
  (void)channel;
  if (message == nullptr) return modelErrUnknownMessage;
  switch (message->GetType()) {
    // The cast relies on this kind being carried only by DStoreNotifyMessage.
    case kShiftMessageKind: {
      auto* shift = static_cast<DStoreNotifyMessage*>(message);
      return ShiftAll(shift->position, shift->distance, shift->stream);
    }
    // Accepted without work; in the default branch it would be reported as an unknown message.
    case kSizeMessageKind:
      return kOk;
    case kFlushMessageKind:
      return FlushAll();
    case kChangeStartMessageKind:
      return StartChangeAll();
    case kChangeEndMessageKind:
      return EndChangeAll();
    default:
      return modelErrUnknownMessage;
  }
}

}  // namespace word
