// What the document model asks of the program's platform binding: the listener registry, the
// edit settings, the resource manager, the timer manager, session-file paths, free storage,
// progress display and the platform library's file and inflating streams (pictures).
#pragma once
#include <cstdint>
#include "common/ResultCode.h"

class DListenerRegistry;
class IQrnClassFactory;
class IQrnFileStream;
class IQrnInflateStream;
class ITimerManager;
class VFile;

namespace word {

class IResourceManager;
class DCanvasManager;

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
  // A new file stream (a VFileStream) over which the model sets a byte range of a session
  // file, with one reference for the caller: 0x7371A01 when none can be had, 0x7371A02 for a
  // null out pointer.
  virtual QRESULT CreateFileStream(IQrnFileStream** stream);
  // An inflating stream made by the platform library's class factory (class 'zlst'), with one
  // reference for the caller: 0x7371A01 without a factory or when it makes none, 0x7371A02 for
  // a null out pointer.
  virtual QRESULT CreateInflateStream(IQrnInflateStream** stream);
  // The platform library's class factory that the binding holds; none by default.
  virtual IQrnClassFactory* GetClassFactory() { return nullptr; }
  // The view's canvas manager that the binding holds; none by default.
  virtual DCanvasManager* GetCanvasManager() { return nullptr; }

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
