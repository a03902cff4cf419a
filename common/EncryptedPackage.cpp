// The encrypted-package test over the compound-file reader.
#include "common/EncryptedPackage.h"

#include "common/GeneralErrors.h"
#include "common/VFile.h"

QRESULT IsEncryptedPackage(VFile* file, uint8_t* flag) {
  if (flag == nullptr) return generalErrNULLPointer;
  *flag = 0;
  if (file == nullptr) return kOk;
  uint8_t open = 0;
  if (file->IsOpen(&open) == kOk && open != 0) file->Close();

  // A file that is not a compound file (a zip package) fails here and is closed again.
  OleStorage storage = nullptr;
  if (OleOpenStorage(file, 0, &storage) != kOk) return kOk;
  OleStream info = nullptr;
  OleStream package = nullptr;
  if (OleOpenStream(storage, "EncryptionInfo", &info) == kOk &&
      OleOpenStream(storage, "EncryptedPackage", &package) == kOk) {
    *flag = 1;
  }
  if (info != nullptr) OleCloseStreamRef(&info);
  if (package != nullptr) OleCloseStreamRef(&package);
  OleCloseStorage(storage);
  return kOk;
}

QRESULT CloseOleStorageRef(OleStorageRef* holder) {
  if (holder == nullptr) return kOk;
  QRESULT result = holder->storage != nullptr ? OleCloseStorage(holder->storage) : kOk;
  holder->storage = nullptr;
  holder->data = nullptr;
  return result;
}
