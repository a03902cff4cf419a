// What the presentation models and views ask of the program's platform binding (the main
// window's machinery), and of its resource manager, in slot order.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class DListenerRegistry;
class IQrnFileStream;
class IQrnInflateStream;
class IQrnOleStreamStream;
class ITimerManager;
class VFile;
class VString;

namespace slides {

class DBackgroundDrawBlockerList;
class DCanvasManager;
class IScrollbarManager;

// Message box kinds and buttons of ShowMessage.
enum : uint32_t {
  kBoxInformation = 0,
  kBoxQuestion = 1,
  kBoxExclamation = 2,
  kBoxStop = 3,
};
enum : uint32_t { kButtonsOk = 0, kButtonsOkCancel = 1 };

// Numbered messages the models show.
enum : uint32_t {
  kMessageLowMemory = 1,
  kMessageSessionLost = 7,   // a notice: the kept session cannot be resumed
  kMessageRecoverEdits = 8,  // 1 recover the edits of an interrupted session, 2 start afresh
  kMessageFileChanged = 9,   // 1 open the changed file afresh
  kMessageNotesNotEditable = 10,  // a notes page whose text is not editable here
  kMessageNotEditable = 11,       // the selected text is not editable
};

class IResourceManager {
 public:
  virtual QRESULT GetString(uint32_t number, VString* text) = 0;
  // Shows message number n of the message table; the user's answer: 1 OK, 2 Cancel.
  virtual QRESULT ShowResourceMessage(uint32_t number, uint32_t* answer) = 0;
  virtual QRESULT ShowMessage(uint32_t kind, const VString* title, const VString& text,
                              uint32_t buttons, uint32_t* answer) = 0;
  virtual ~IResourceManager() = default;
};

class IPlatformExtender {
 public:
  virtual uint32_t AddRef() = 0;                                      // 0
  virtual uint32_t Release() = 0;                                     // 1
  virtual DListenerRegistry* GetListenerRegistry() = 0;               // 2
  virtual IResourceManager* GetResourceManager() = 0;                 // 3
  virtual ITimerManager* GetTimerManager() = 0;                       // 4
  virtual DBackgroundDrawBlockerList* GetDrawBlockerList() = 0;       // 5
  virtual QRESULT CreateFileStream(IQrnFileStream** stream) = 0;      // 6
  virtual QRESULT CreateZlibStream(IQrnInflateStream** stream) = 0;   // 7
  virtual QRESULT CreateOleStream(IQrnOleStreamStream** stream) = 0;  // 8
  // Binds the file to the program's temporary folder plus the 8-bit name.
  virtual QRESULT SetTempFilePath(VFile* file, const char* name) = 0;  // 9
  // Nonzero: the session id is always 1 and discarded session files are emptied, not deleted.
  virtual uint32_t UsesFixedSession() = 0;  // 10
  // Free program memory, which also serves as the free storage of a save.
  virtual QRESULT GetFreeProgramMemory(uint32_t* bytes) = 0;  // 11
  virtual uint32_t IsMemoryError(QRESULT code) = 0;           // 12
  virtual uint32_t IsStorageError(QRESULT code) = 0;          // 13
  virtual DCanvasManager* GetCanvasManager() = 0;             // 14
  virtual IScrollbarManager* GetScrollbarManager() = 0;       // 15
  virtual ~IPlatformExtender() = default;                     // 16
};

// The code tables of slots 12 and 13, shared by every binding.
uint32_t IsPresentationMemoryError(QRESULT code);
uint32_t IsPresentationStorageError(QRESULT code);

}  // namespace slides
