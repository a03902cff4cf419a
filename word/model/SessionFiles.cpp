/*
 * Builds the paths of session files and creates, opens, empties, truncates and closes them through
 * VFile. Opening and creating both go through SetSessionPath first, and a failure there skips the
 * later steps. CloseSessionTempFile is the counterpart that decides whether a file is closed,
 * emptied or deleted. Two default stream factories for the platform extender are also here.
 */
#include "word/model/SessionFiles.h"

#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/IQrnInflateStream.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/ModelErrors.h"

namespace word {

QRESULT SetSessionPath(IPlatformModelExtender* platform, VFile* file, const char* name,
                       const char* prefix) {
  if (platform == nullptr) return generalErrNULLPointer;
  if (file == nullptr || name == nullptr) return kPlatformErrNullArgument;
  // The extra byte is for the terminator. The length check below must come before the copies: a
  // prefix of 10 with a name of 53 just fits, while a name of 54 is refused.
  char full[kSessionNameLimit + 1];
  size_t prefix_length = prefix != nullptr ? std::strlen(prefix) : 0;
  size_t name_length = std::strlen(name);
  if (prefix_length + name_length > kSessionNameLimit) return generalErrInvalidParameter;
  if (prefix_length != 0) std::memcpy(full, prefix, prefix_length);
  std::memcpy(full + prefix_length, name, name_length);
  full[prefix_length + name_length] = 0;
  return platform->MakeTempFilePath(file, full);
}

QRESULT OpenSessionTempFile(IPlatformModelExtender* platform, VFile* file, const char* name,
                            const char* prefix, uint8_t create) {
  QRESULT result = SetSessionPath(platform, file, name, prefix);
  if (result == kOk && create) result = file->Create();
  if (result == kOk) result = file->Open(2);
  // The not-found code is forgiven whichever step returned it, so kOk does not prove that the file
  // is open.
  return result == vfileErrFileNotFound ? kOk : result;
}

QRESULT OpenSessionJournal(IPlatformModelExtender* platform, VFile* file, const char* name,
                           const char* prefix, uint8_t new_session) {
  if (new_session) return SetSessionPath(platform, file, name, prefix);
  return OpenSessionTempFile(platform, file, name, prefix, 0);
}

uint8_t IsNewSession(IPlatformModelExtender* platform, uint32_t fresh) {
  return fresh != 0 && platform != nullptr && !platform->KeepsTempFiles() ? 1 : 0;
}

QRESULT CreateSessionTempFile(IPlatformModelExtender* platform, VFile* file, const char* name,
                              const char* prefix) {
  QRESULT result = SetSessionPath(platform, file, name, prefix);
  if (result == kOk) result = file->Create();
  return result;
}

QRESULT CloseSessionTempFile(IPlatformModelExtender* platform, VFile* file, uint8_t delete_file) {
  if (file == nullptr) return kOk;
  uint8_t exists = 0;
  // A file that is absent, or whose existence cannot be found out, ends the call with kOk.
  if (file->Exists(&exists) != kOk || !exists) return kOk;
  if (!delete_file) return file->Close();
  if (platform != nullptr && platform->KeepsTempFiles()) {
    uint8_t open = 0;
    file->IsOpen(&open);
    // The file has to be open for the resize, so it is opened only if it is not already.
    QRESULT result = open ? kOk : file->Open(2);
    if (result == kOk) result = file->SetSize(0);
    // The close runs even after a failed resize, so the file is not left open; the earlier error
    // is the one reported.
    QRESULT closed = file->Close();
    return result != kOk ? result : closed;
  }
  QRESULT result = file->Close();
  // Deletion is tried even if closing failed, and again the first error wins.
  QRESULT deleted = file->Delete();
  return result != kOk ? result : deleted;
}

QRESULT TruncateFileAtPosition(VFile* file) {
  uint32_t position = 0;
  uint32_t size = 0;
  QRESULT result = file->GetPosition(&position);
  if (result == kOk) result = file->GetSize(&size);
  // This only shrinks: position 100 in a file of 250 bytes cuts it to 100, while a position at or
  // past the end changes nothing.
  if (result == kOk && position < size) result = file->SetSize(position);
  return result;
}

uint32_t IsStorageFullCode(QRESULT code) {
  return code == 0x07370107 || code == 0x07370109 || code == 112 || code == 0x07370324 ||
                 code == 0x07370A06
             ? 1
             : 0;
}

QRESULT IPlatformModelExtender::CreateFileStream(IQrnFileStream** stream) {
  if (stream == nullptr) return kPlatformErrNullArgument;
  *stream = new (std::nothrow) VFileStream();
  // The non-throwing allocation lets a lack of memory come back as an error code.
  return *stream != nullptr ? kOk : kPlatformErrNoObject;
}

QRESULT IPlatformModelExtender::CreateInflateStream(IQrnInflateStream** stream) {
  if (stream == nullptr) return kPlatformErrNullArgument;
  *stream = nullptr;
  // No factory, a failed creation and a null object all give the same error, with the caller's
  // pointer left null.
  IQrnClassFactory* factory = GetClassFactory();
  void* object = nullptr;
  if (factory == nullptr || factory->CreateInstance(kClassZlibStream, &object) != kOk ||
      object == nullptr) {
    return kPlatformErrNoObject;
  }
  *stream = static_cast<IQrnInflateStream*>(object);
  return kOk;
}

}  // namespace word
