// Recognising Open XML documents saved with a password: such a document is a compound file
// holding the streams "EncryptionInfo" and "EncryptedPackage" in place of a zip package.
#pragma once

#include <cstdint>

#include "common/Ole.h"
#include "common/ResultCode.h"

class VFile;

// Sets *flag to 1 when the file is a compound file in which both streams open, else to 0.
// Closes the file first when it is open, and leaves it closed.  The result is 0 (a null flag
// pointer gives generalErrNULLPointer).
QRESULT IsEncryptedPackage(VFile* file, uint8_t* flag);

// A storage with a second word its holder keeps beside it.
struct OleStorageRef {
  OleStorage storage;
  void* data;
};

// Closes the storage when one is held and clears both words; OleCloseStorage's result.
QRESULT CloseOleStorageRef(OleStorageRef* holder);
