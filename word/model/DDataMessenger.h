// DDataMessenger: hands one call to every stored object of a document, in the order of the
// model's object array (the saved state last), and relays the store's shift messages and the
// model's flush and change-bracket messages to them.
#pragma once
#include <cstdint>
#include "common/IListener.h"
#include "common/ResultCode.h"

class IQrnShiftStream;

namespace word {

class DDataObject;

constexpr uint32_t kModelChannel = 2003;
constexpr uint32_t kFlushMessageKind = 9;
constexpr uint32_t kChangeStartMessageKind = 10;
constexpr uint32_t kChangeEndMessageKind = 11;

class DDataMessenger : public IListener {
 public:
  DDataMessenger() = default;
  virtual ~DDataMessenger() = default;
  QRESULT Receive(uint32_t channel, IMessage* message) override;

  QRESULT SetObjects(DDataObject** objects, uint32_t count);
  QRESULT FixUpAllAfterLoad();
  QRESULT FlushAll();
  QRESULT FlushAllFiles();
  QRESULT ClearAllJournals();
  QRESULT TruncateAllJournals();
  QRESULT StartChangeAll();
  QRESULT EndChangeAll();
  QRESULT UndoAll();
  QRESULT RedoAll();
  QRESULT ShiftAll(uint32_t position, int32_t distance, IQrnShiftStream* stream);
  QRESULT CloseAllStorage(uint8_t delete_files);
  void CheckAllConsistency();
  void DeleteAll();

 private:
  template <class Call>
  QRESULT ForEach(Call call);

  DDataObject** objects_ = nullptr;
  uint32_t count_ = 0;
};

}  // namespace word
