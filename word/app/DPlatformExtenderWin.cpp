#include "word/app/DPlatformExtenderWin.h"

#include <cstring>
#include <new>

#include "common/IQrnClassFactory.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "frame/Paths.h"
#include "host/Host.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWinMobResourceManager.h"
#include "word/app/QuillsetErrors.h"

namespace quillset {

namespace {

constexpr uint32_t kPathLength = 260;

// The session folder found or made last (GetTempFolder); empty while none is known.
WCHAR g_temp_folder[kPathLength] = {};

// The Windows-1252 name in UTF-16 (at most kPathLength - 1 characters, else the name does not
// fit): ASCII names (every session file's) are their own UTF-16; any other goes through the code
// page's conversion.
QRESULT WideName(const char* name, WCHAR* wide, uint32_t* count) {
  uint32_t length = 0;
  bool ascii = true;
  for (; name[length] != 0; ++length) ascii = ascii && static_cast<unsigned char>(name[length]) < 0x80;
  VString converted;
  const WCHAR* text = nullptr;
  if (!ascii) {
    QRESULT result = converted.SetNarrow(name, length, kVStringWindows1252);
    if (result == kOk) result = converted.ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
    text = converted.GetWide();
  }
  uint32_t n = 0;
  for (; ascii ? n < length : text != nullptr && text[n] != 0; ++n) {
    if (n >= kPathLength - 1) return kBindingErrMissingArgument;
    wide[n] = ascii ? static_cast<WCHAR>(name[n]) : text[n];
  }
  *count = n;
  return kOk;
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

uint32_t IsOutOfMemoryError(QRESULT code) {
  static const QRESULT kCodes[] = {14,         0x07370001, 0x07370102, 0x07370208, 0x073703FD,
                                   0x07370601, 0x07370901, 0x07370A01, 0x07371301, 0x07371401,
                                   0x07371501, 0x07371901, 0x07371A01};
  if (code == 0) return 0;
  for (QRESULT c : kCodes) {
    if (code == c) return 1;
  }
  // A system status wrapping the out-of-memory error: the top bit set, 14 in the low half.
  return (code & 0x80000000u) != 0 && (code & 0xFFFF) == 14 ? 1 : 0;
}

DPlatformExtenderWin::DPlatformExtenderWin() = default;

DPlatformExtenderWin::~DPlatformExtenderWin() {
  canvases_.reset();
  // The library's factory keeps the font manager the canvases used; it goes with the library.
  delete factory_;
  factory_ = nullptr;
  if (registry_ != nullptr) registry_->Init();
  registry_.reset();
  if (gate_ != nullptr) gate_->RemoveAll();
  gate_.reset();
  library_.Unload();
}

QRESULT DPlatformExtenderWin::Init(word::IScrollbarManager* scrollbars, ITimerManager* timers,
                                   DWinMobResourceManager* resources) {
  scrollbars_ = scrollbars;
  timers_ = timers;
  resources_ = resources;
  if (!library_.Load()) return kErrLibraryMissing;
  QRESULT result = library_.GetClassFactory(&factory_);
  if (factory_ == nullptr) return kErrNoFactory;
  if (result != kOk) return result;
  canvases_.reset(new (std::nothrow) DWinCanvasManager());
  if (canvases_ == nullptr) return kErrOutOfMemory;
  registry_.reset(new (std::nothrow) DListenerRegistry());
  if (registry_ == nullptr) return kErrOutOfMemory;
  gate_.reset(new (std::nothrow) word::DCallbackList());
  if (gate_ == nullptr) return kErrOutOfMemory;
  gate_->SetEnabled(0);
  gate_->SetMode(1);
  return kOk;
}

word::IResourceManager* DPlatformExtenderWin::GetResourceManager() { return resources_; }

word::DCanvasManager* DPlatformExtenderWin::GetCanvasManager() { return canvases_.get(); }

QRESULT DPlatformExtenderWin::GetFreeStorage(uint32_t, uint32_t* free_bytes) {
  if (free_bytes == nullptr) return kBindingErrMissingArgument;
  *free_bytes = 0xFFFFFFFF;
  return kOk;
}

WCHAR* DPlatformExtenderWin::GetTempFolder(bool make) {
  // The path found last is used again while the folder is there (the app-data lookup reads the
  // registry); a missing folder is looked up and made anew.
  WCHAR* known = g_temp_folder;
  WCHAR* folder = new (std::nothrow) WCHAR[kPathLength];
  if (folder == nullptr) return nullptr;
  if (known[0] != 0) {
    DWORD attributes = GetFileAttributesW(known);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      std::memcpy(folder, known, sizeof(g_temp_folder));
      return folder;
    }
    known[0] = 0;
  }
  WCHAR* data = nullptr;
  GetAppDataFolder(u"Quillset\\", &data);
  if (data == nullptr) {
    delete[] folder;
    return nullptr;
  }
  uint32_t n = 0;
  while (data[n] != 0 && n < kPathLength - 7) folder[n] = data[n], ++n;
  if (n > 0 && folder[n - 1] != u'\\') folder[n++] = u'\\';
  for (const char16_t* t = u"Temp"; *t != 0; ++t) folder[n++] = *t;
  folder[n] = 0;
  // Made only when missing.
  DWORD attributes = GetFileAttributesW(folder);
  bool there = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!there && make) there = CreateDirectoryW(folder, nullptr) != 0;
  folder[n++] = u'\\';
  folder[n] = 0;
  if (there) std::memcpy(known, folder, sizeof(g_temp_folder));
  delete[] data;
  return folder;
}

QRESULT DPlatformExtenderWin::SetTempFilePath(VFile* file, const char* name) {
  if (file == nullptr || name == nullptr) return kBindingErrMissingArgument;
  WCHAR path[kPathLength];
  QRESULT result = TempPathOf(name, path);
  return result != kOk ? result : file->SetPath(path);
}

QRESULT DPlatformExtenderWin::TempPathOf(const char* name, WCHAR* path) {
  WCHAR wide[kPathLength];
  uint32_t count = 0;
  QRESULT result = WideName(name, wide, &count);
  if (result != kOk) return result;
  uint32_t n = 0;
  if (temp_folder_[0] == 0) {
    WCHAR* folder = GetTempFolder();
    if (folder == nullptr) return kBindingErrOutOfMemory;
    while (folder[n] != 0 && n < kPathLength - 1) path[n] = folder[n], ++n;
    delete[] folder;
    // Found or made, the folder is this binding's for its life: the program removes it only at
    // its end, after its last session file, so a session file's path needs no look at the folder.
    if (g_temp_folder[0] != 0) std::memcpy(temp_folder_, g_temp_folder, sizeof(temp_folder_));
  } else {
    while (temp_folder_[n] != 0) path[n] = temp_folder_[n], ++n;
  }
  if (n + count > kPathLength - 1) return kBindingErrMissingArgument;  // the name does not fit
  std::memcpy(path + n, wide, count * sizeof(WCHAR));
  path[n + count] = 0;
  return kOk;
}

QRESULT DPlatformExtenderWin::ReplaceTempFile(const char* old_name, const char* new_name) {
  if (old_name == nullptr || new_name == nullptr) return kBindingErrMissingArgument;
  if (SameIgnoringCase(old_name, new_name)) return kOk;
  WCHAR old_path[kPathLength], new_path[kPathLength];
  QRESULT result = TempPathOf(old_name, old_path);
  if (result == kOk) result = TempPathOf(new_name, new_path);
  if (result != kOk) return result;
  // The target is made (empty) first, so that the replacement always has one to delete.
  VFile target;
  result = target.SetPath(new_path);
  if (result == kOk) result = target.Create();
  target.Close();
  if (result != kOk) return result;
  if (!DeleteFileW(new_path) || !MoveFileW(old_path, new_path)) {
    QRESULT error = GetLastError();
    return error != 0 ? error : kBindingErrMissingArgument;
  }
  return kOk;
}

}  // namespace quillset
