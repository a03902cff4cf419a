// "BtCeSendTo.dll": the device's Bluetooth file sender, as bluetooth/BtFileSender.h declares
// its interface (CBtFileSender, made by the export CBtFileSender_New).  There is no Bluetooth
// stack here: sending copies each added file into Application Data\Outbox\Bluetooth, under its
// own name ("name (2).ext" and so on when that name is taken), where a test or a desktop tool
// picks it up.
#pragma once

#include <string>
#include <vector>

#include "bluetooth/BtFileSender.h"

class OutboxFileSender : public CBtFileSender {
 public:
  explicit OutboxFileSender(HWND owner) : owner_(owner) {}
  ~OutboxFileSender() override = default;

  // Takes a file to send: non-zero when path names a readable regular file, else 0 (with the
  // thread's last error).  flags, name, type and profile are accepted as given.
  int32_t AddFile(const WCHAR* path, int32_t flags, const WCHAR* name, eFILETYPE type,
                  ePROFILE profile) override;
  // Sends the files added: copies them into the outbox.  Non-zero when every file arrived
  // there (and at least one was added), else 0.  No device is chosen here.
  int32_t Send(tBT_BASIC_DEV_INFO* device, eFUNCTION function, const WCHAR* text,
               int32_t flags) override;

 private:
  [[maybe_unused]] HWND owner_;
  std::vector<std::u16string> files_;
};

// The library's export: a new sender for the owner window (null when it cannot be made).
extern "C" __attribute__((visibility("default"))) CBtFileSender* CBtFileSender_New(HWND owner);
