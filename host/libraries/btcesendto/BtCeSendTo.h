// "BtCeSendTo.dll": the device's Bluetooth file sender.  There is no Bluetooth stack here:
// sending copies each added file into Application Data\Outbox\Bluetooth, under its own name
// ("name (2).ext" and so on when that name is taken), where a test or a desktop tool picks it up.
#pragma once

#include <string>
#include <vector>

#include "host/base/Types.h"

typedef struct HWND__* HWND;

enum eFILETYPE : int { eFILETYPE_DEFAULT = 0 };
enum ePROFILE : int { ePROFILE_OBEX_PUSH = 1 };
enum eFUNCTION : int { eFUNCTION_SEND_ALL = 0xFF };
// A receiving device; none is ever named here.
struct tBT_BASIC_DEV_INFO;

class __attribute__((visibility("default"))) CBtFileSender {
 public:
  explicit CBtFileSender(HWND owner);
  virtual ~CBtFileSender();
  CBtFileSender(const CBtFileSender&) = delete;
  CBtFileSender& operator=(const CBtFileSender&) = delete;

  // Takes a file to send: non-zero when path names a readable regular file, else 0 (with the
  // thread's last error).  reserved, display_name, type and profile are accepted as given.
  int AddFile(LPCWSTR path, DWORD reserved, LPCWSTR display_name, eFILETYPE type,
              ePROFILE profile);
  // Sends the files added: copies them into the outbox.  Non-zero when every file arrived
  // there (and at least one was added), else 0.  device, function, text and flags are
  // accepted as given (no device is chosen here).
  int Send(tBT_BASIC_DEV_INFO* device, eFUNCTION function, LPCWSTR text, int flags);

 private:
  [[maybe_unused]] HWND owner_;
  std::vector<std::u16string> files_;
};
