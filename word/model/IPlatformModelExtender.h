// What the document model asks of the program's platform binding: the listener registry, the
// edit settings, the resource manager, the timer manager, session-file paths, free storage and
// progress display.
#pragma once
#include <cstdint>
#include "common/ResultCode.h"

class DListenerRegistry;
class ITimerManager;
class VFile;

namespace word {

class IResourceManager;

// The edit setting object made by the binding: first byte 1, the mode in the second word.
struct DEditSettings {
  uint8_t enabled = 1;
  uint32_t mode = 0;
  uint32_t reserved[2] = {0, 0};
};

class IPlatformModelExtender {
 public:
  virtual DListenerRegistry* GetListenerRegistry() = 0;
  virtual DEditSettings* GetEditSettings() = 0;
  virtual IResourceManager* GetResourceManager() = 0;
  virtual ITimerManager* GetTimerManager() = 0;
  // Sets the file's path to the session folder followed by the name; kPlatformErrNullArgument
  // for a null file or name.
  virtual QRESULT MakeTempFilePath(VFile* file, const char* name) = 0;
  // Whether session files are emptied rather than deleted when closed with the delete flag.
  virtual bool KeepsTempFiles() = 0;
  virtual QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) = 0;
  // 1 when the code means that the storage is full, else 0.
  virtual uint32_t IsStorageFullError(QRESULT code) = 0;
  virtual void BeginProgress(uint8_t show) = 0;
  virtual void StepProgress(uint32_t percent, uint8_t* stop) = 0;
  virtual void EndProgress() = 0;

 protected:
  ~IPlatformModelExtender() = default;
};

class IPlatformExtender : public IPlatformModelExtender {
 protected:
  ~IPlatformExtender() = default;
};

// The codes that mean a full storage: 0x7370107, 0x7370109, the system's 112, 0x7370324 and
// 0x7370A06.
uint32_t IsStorageFullCode(QRESULT code);

}  // namespace word
