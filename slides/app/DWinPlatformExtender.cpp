/*
 * Loads the platform library, passes its class factory to the canvas manager, and makes the
 * streams and temporary file paths the program asks for. Init has to succeed before zlib and OLE
 * streams can be created, because both come from the factory; plain file streams do without it.
 * Temporary paths are built on a cached session folder, which is looked up and created again when
 * it has disappeared. Failures come back as result codes.
 */
#include "slides/app/DWinPlatformExtender.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnClassFactory.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "frame/Paths.h"
#include "host/files/Files.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

// Beyond the table, the test looks at the sign and the low half: 0x8007000E is negative with 14 in
// its low 16 bits and gives 1, while 0x0737000E has the same low bits but is positive and gives 0.
uint32_t IsPresentationMemoryError(QRESULT code) {
  static const QRESULT kCodes[] = {0,          14,         0x07370001, 0x07370102, 0x07370208,
                                   0x07370601, 0x07371301, 0x07371401, 0x07371501, 0x07372801,
                                   0x07372901, 0x07372A01, 0x07372CFE};
  for (QRESULT c : kCodes) {
    if (code == c) return 1;
  }
  // A system status of the out-of-memory kind: negative, 14 in its low 16 bits.
  return static_cast<int32_t>(code) < 0 && (code & 0xFFFF) == 14 ? 1 : 0;
}

uint32_t IsPresentationStorageError(QRESULT code) {
  return code == 112 || code == 0x07370107 || code == 0x07370109 || code == 0x07370324 ||
                 code == 0x07370A06
             ? 1
             : 0;
}

QRESULT BindFileInFolder(VFile* file, const WCHAR* folder, const char* name) {
  if (file == nullptr || folder == nullptr || name == nullptr) {
    return lnPlatformExtenderErrInvalidParam;
  }
  size_t folder_length = 0;
  while (folder[folder_length] != 0) folder_length++;
  size_t name_length = 0;
  while (name[name_length] != 0) name_length++;
  WCHAR* path = new (std::nothrow) WCHAR[folder_length + name_length + 1];
  if (path == nullptr) return lnPlatformExtenderErrMemoryError;
  for (size_t i = 0; i < folder_length; i++) path[i] = folder[i];
  for (size_t i = 0; i < name_length; i++) {
    // Going through uint8_t first keeps the sign out: the byte 0xE9 becomes 0x00E9, not 0xFFE9,
    // where char is signed.
    path[folder_length + i] = static_cast<WCHAR>(static_cast<uint8_t>(name[i]));
  }
  path[folder_length + name_length] = 0;
  QRESULT rc = file->SetPath(path);
  // The buffer goes away whether or not SetPath worked, so the file must not hold on to this
  // pointer.
  delete[] path;
  return rc;
}

QRESULT DWinPlatformExtender::Init(IScrollbarManager* scrollbars, IResourceManager* resources,
                                   DCanvasManager* canvases, DListenerRegistry* registry,
                                   ITimerManager* timers, DBackgroundDrawBlockerList* blockers) {
  scrollbars_ = scrollbars;
  resources_ = resources;
  canvases_ = canvases;
  registry_ = registry;
  timers_ = timers;
  blockers_ = blockers;
  QRESULT rc = library_.Load() ? library_.GetClassFactory(&factory_) : 0x0737000C;
  // The canvas manager draws through the factory, or learns that there is none.
  if (auto* windows = dynamic_cast<DWinCanvasManager*>(canvases)) {
    // Runs before the error return, so after a first load that fails the canvas manager is given
    // null.
    windows->SetClassFactory(factory_);
  }
  if (rc != kOk) return rc;
  return factory_ == nullptr ? generalErrUnknownProc : kOk;
}

namespace {

// A folder path ending in a backslash names an existing folder.
bool IsFolder(const std::u16string& folder) {
  std::u16string path = folder;
  // Only one backslash is dropped; the attributes are then asked for the bare folder name.
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

WCHAR* DWinPlatformExtender::GetTempFolder() {
  WCHAR* data = nullptr;
  GetAppDataFolder(u"Lanternset", &data);
  if (data == nullptr) return nullptr;
  size_t length = 0;
  while (data[length] != 0) length++;
  static const char16_t kTemp[] = u"\\Temp\\";
  // The size of kTemp counts its terminator, so there is room even when both backslashes are kept.
  // "C:\D" has length 4 and gets 4 + 7 elements for "C:\D\Temp\" and its zero.
  WCHAR* folder = new (std::nothrow) WCHAR[length + sizeof(kTemp) / sizeof(kTemp[0])];
  if (folder != nullptr) {
    for (size_t i = 0; i < length; i++) folder[i] = data[i];
    size_t n = length;
    // The data folder may or may not end in a backslash.
    size_t start = n > 0 && folder[n - 1] == u'\\' ? 1 : 0;
    for (size_t i = start; kTemp[i] != 0; i++) folder[n++] = kTemp[i];
    folder[n] = 0;
    // The last backslash is blanked for the system call and put back afterwards, so the caller
    // gets the path with it.
    folder[n - 1] = 0;
    // The result is not looked at, since the call also fails when the folder already exists.
    CreateDirectoryW(folder, nullptr);
    folder[n - 1] = u'\\';
  }
  delete[] data;
  return folder;
}

// Returns a reference to the member, whose text a later call may replace. An empty string means
// that no folder could be built.
const std::u16string& DWinPlatformExtender::TempFolder() {
  // Every session file asks for the folder: while it is there, it is the one found before.
  if (temp_folder_.empty() || !IsFolder(temp_folder_)) {
    WCHAR* folder = GetTempFolder();
    temp_folder_ = folder != nullptr ? folder : u"";
    delete[] folder;
  }
  return temp_folder_;
}

QRESULT DWinPlatformExtender::SetTempFilePath(VFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return lnPlatformExtenderErrInvalidParam;
  const std::u16string& folder = TempFolder();
  if (folder.empty()) return lnPlatformExtenderErrMemoryError;
  return BindFileInFolder(file, folder.c_str(), name);
}

// Makes no measurement: the largest 32-bit value is reported each time.
QRESULT DWinPlatformExtender::GetFreeProgramMemory(uint32_t* bytes) {
  if (bytes == nullptr) return lnPlatformExtenderErrInvalidParam;
  *bytes = 0xFFFFFFFF;
  return kOk;
}

QRESULT NewFileStream(IQrnFileStream** stream) {
  if (stream == nullptr) return lnPlatformExtenderErrInvalidParam;
  *stream = new (std::nothrow) VFileStream();
  return *stream == nullptr ? lnPlatformExtenderErrMemoryError : kOk;
}

QRESULT DWinPlatformExtender::CreateFileStream(IQrnFileStream** stream) {
  return NewFileStream(stream);
}

// Clears the caller's pointer before looking at the factory, so a missing factory leaves null
// behind and not an old value.
QRESULT DWinPlatformExtender::CreateFactoryObject(uint32_t code, void** object) {
  if (object == nullptr) return lnPlatformExtenderErrInvalidParam;
  *object = nullptr;
  if (factory_ == nullptr) return generalErrNULLPointer;
  return factory_->CreateInstance(code, object);
}

QRESULT DWinPlatformExtender::CreateZlibStream(IQrnInflateStream** stream) {
  return CreateFactoryObject(kClassZlibStream, reinterpret_cast<void**>(stream));
}

QRESULT DWinPlatformExtender::CreateOleStream(IQrnOleStreamStream** stream) {
  return CreateFactoryObject(kClassOleStreamStream, reinterpret_cast<void**>(stream));
}

uint32_t DWinPlatformExtender::Release() {
  if (--ref_count_ != 0) return ref_count_;
  delete this;
  return 0;
}

DWinPlatformExtender::~DWinPlatformExtender() {
  // The factory came out of the library, so it is deleted while the library is still loaded. The
  // canvas manager holds the same pointer without owning it and must not use it after this.
  delete factory_;
  factory_ = nullptr;
  library_.Unload();
}

}  // namespace slides
