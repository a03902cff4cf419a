// Passing a document on: by mail through the system's mail composer, over Bluetooth through the suite's Bluetooth library, and as a zip
// archive that the zip program makes for sending.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

typedef struct HWND__* HWND;

// Opens the mail composer with the recipient (or none) and the attachment (or none; count 1
// with one, else 0); the composer's result.
HRESULT ComposeMail(const WCHAR* recipient, const WCHAR* attachment, DWORD count);

// Loads the program folder's "QrnBluetoothDLL.dll" for the call.  When it exports
// DoBluetoothSend and the system's sender ("BtCeSendTo.dll") is there with its export, *available (optional) becomes 1 (it is never cleared) and, with both window
// and path given, the file is handed to it.  Always 0: a call with neither is the test of
// whether to offer sending by Bluetooth.
QRESULT SendFileByBluetooth(HWND owner, const WCHAR* path, uint8_t* available);

// Has the installed zip program ("-zipS " and the path) pack the file into a new archive,
// waits for it, and copies the archive's path into archive (characters units; empty when the
// program made none).  0x7370007 when the zip program is not registered or cannot be started;
// 0xFFFFFFFF when the wait fails.  UniqueFilePath is empty again afterwards.
QRESULT ZipFileForSending(const WCHAR* path, WCHAR* archive, DWORD characters);

// UniqueFilePath under the zip program's key, which is opened and never created.
LONG SetZipUniqueFilePath(const WCHAR* text);
LONG GetZipUniqueFilePath(WCHAR* buffer, DWORD characters);
