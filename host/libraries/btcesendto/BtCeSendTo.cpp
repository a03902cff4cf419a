// The Bluetooth file sender's stand-in: files are pushed into the outbox folder.
#include "host/libraries/btcesendto/BtCeSendTo.h"

#include <sys/stat.h>

#include <string>

#include "host/files/Files.h"
#include "host/files/PathMapping.h"
#include "host/shell/Shell.h"

#include <new>

// Queues files by path and copies them into an outbox folder in place of a Bluetooth transfer.
// AddFile checks a path through its native form, then keeps the device path in files_; Send later
// walks that list and copies each entry under a free name. A failed check sets the thread's last
// error and leaves the list as it was.
CBtFileSender* CBtFileSender_New(HWND owner) { return new (std::nothrow) OutboxFileSender(owner); }

int32_t OutboxFileSender::AddFile(const WCHAR* path, int32_t, const WCHAR*, eFILETYPE, ePROFILE) {
  std::string native;
  if (path == nullptr || !host::ToNativePath(path, &native)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  struct stat info;
  if (::stat(native.c_str(), &info) != 0) {
    SetLastError(host::MissingPathError(native));
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  files_.emplace_back(path);
  return 1;
}

int32_t OutboxFileSender::Send(tBT_BASIC_DEV_INFO*, eFUNCTION, const WCHAR*, int32_t) {
  if (files_.empty()) return 0;
  std::string outbox = host::ApplicationDataSubfolder("Outbox/Bluetooth");
  if (outbox.empty()) return 0;
  std::u16string folder = host::DevicePath(outbox);
  bool all = true;
  for (const std::u16string& file : files_) {
    size_t slash = file.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? file : file.substr(slash + 1);
    size_t dot = name.find_last_of(u'.');
    // A dot in first place belongs to the stem: "a.tar.gz" splits into "a.tar" and ".gz", while
    // ".profile" has no extension and its second copy is ".profile (2)".
    std::u16string stem = dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
    std::u16string extension = stem.size() == name.size() ? u"" : name.substr(stem.size());
    bool copied = false;
    for (int number = 1; number < 1000 && !copied; ++number) {
      std::u16string target = folder + u"\\" + stem;
      if (number > 1) {
        std::string suffix = " (" + std::to_string(number) + ")";
        target += std::u16string(suffix.begin(), suffix.end());
      }
      target += extension;
      // TRUE makes the copy fail on a taken name instead of writing over it; only that failure
      // moves on to the next number.
      if (CopyFileW(file.c_str(), target.c_str(), TRUE)) {
        copied = true;
      } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    all = all && copied;
  }
  return all ? 1 : 0;
}
