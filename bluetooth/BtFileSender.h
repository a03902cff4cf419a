// The system's Bluetooth file sender as "BtCeSendTo.dll" offers it: the class CBtFileSender
// with its operations in this order, made by the library's C export "CBtFileSender_New"
// (owner window) and destroyed through its virtual destructor.
#pragma once

#include <cstdint>

#include "host/base/Types.h"
#include "host/modules/Modules.h"

typedef int32_t eFILETYPE;
typedef int32_t ePROFILE;
typedef int32_t eFUNCTION;
struct tBT_BASIC_DEV_INFO;

class CBtFileSender {
 public:
  virtual ~CBtFileSender() = default;
  // Non-zero when the file was accepted.
  virtual int32_t AddFile(const WCHAR* path, int32_t flags, const WCHAR* name, eFILETYPE type,
                          ePROFILE profile) = 0;
  virtual int32_t Send(tBT_BASIC_DEV_INFO* device, eFUNCTION function, const WCHAR* text,
                       int32_t flags) = 0;
};

// The export that constructs a sender for an owner window; null when it cannot be made.
typedef CBtFileSender* (*CBtFileSenderNew)(HWND owner);
constexpr const WCHAR* kBtSenderLibrary = u"BtCeSendTo.dll";
constexpr const WCHAR* kBtSenderNewExport = u"CBtFileSender_New";
