// QrnBluetoothDLL: sends one file by Bluetooth object push through the system's sender.
#include "bluetooth/BtFileSender.h"

namespace {

constexpr eFILETYPE kFileTypeDefault = 0;
constexpr ePROFILE kProfileObjectPush = 1;
constexpr eFUNCTION kFunctionChooseDevice = 0xFF;
constexpr int32_t kResultNoSender = 8;

}  // namespace

// 0 once a sender was made (whether or not the file went), 8 when none could be made.
extern "C" __attribute__((visibility("default"))) int32_t DoBluetoothSend(HWND owner, const WCHAR* path) {
  HMODULE sender_library = LoadLibraryW(kBtSenderLibrary);
  if (sender_library == nullptr) return kResultNoSender;
  auto make = reinterpret_cast<CBtFileSenderNew>(GetProcAddressW(sender_library, kBtSenderNewExport));
  CBtFileSender* sender = make != nullptr ? make(owner) : nullptr;
  if (sender == nullptr) {
    FreeLibrary(sender_library);
    return kResultNoSender;
  }
  if (sender->AddFile(path, 0, nullptr, kFileTypeDefault, kProfileObjectPush) != 0) {
    sender->Send(nullptr, kFunctionChooseDevice, nullptr, 0);
  }
  delete sender;
  FreeLibrary(sender_library);
  return 0;
}
