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
// program made none).  The archive is made in a folder of its own in the temporary folder, from
// a copy of the file there (the document's folder is left as it was); RemoveArchiveForSending
// takes it away again.  0x7370007 when the zip program is not registered or cannot be started
// or the temporary copy cannot be made; 0xFFFFFFFF when the wait fails.  UniqueFilePath is
// empty again afterwards.
QRESULT ZipFileForSending(const WCHAR* path, WCHAR* archive, DWORD characters);
// Deletes an archive that ZipFileForSending made and its folder.
void RemoveArchiveForSending(const WCHAR* archive);
// The document zipped for sending, in the mail composer as its one attachment; the archive is
// removed once the composer holds the mail.  The composer's result, or ZipFileForSending's
// failure; 0 without an archive to send.
HRESULT MailFileZipped(const WCHAR* path);

// UniqueFilePath under the zip program's key, which is opened and never created.
LONG SetZipUniqueFilePath(const WCHAR* text);
LONG GetZipUniqueFilePath(WCHAR* buffer, DWORD characters);
