// Module loading over dlopen: one handle per loaded library, counting its loads.
#include "host/modules/Modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "host/base/HostObject.h"
#include "host/files/Files.h"
#include "host/files/PathMapping.h"
#include "host/modules/ModuleText.h"
#include "host/modules/Processes.h"
#include "host/resources/Resources.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// Gives device-style module handles over dlopen. LoadLibraryW turns a device name into a host
// library path, opens it, and either registers a new ModuleObject or counts another load on the
// one found in Loaded(). GetProcAddressW resolves names through the object's dlopen handle, and
// FreeLibrary takes one load back, the last by way of CloseHandle. The count in loads matches the
// dlopen references held, and both it and the table change under ModulesLock. GetModuleFileNameW
// answers from the name stored at load time, or asks the process code when the handle is not a
// module.
class ModuleObject : public HostObject {
 public:
  ModuleObject(void* library, std::u16string device_name)
      : HostObject(ObjectKind::Module), library_(library), device_name_(std::move(device_name)) {}
  bool Close() override;

  void* library() const { return library_; }
  const std::u16string& device_name() const { return device_name_; }
  uint32_t loads = 1;

 private:
  void* library_;
  std::u16string device_name_;
};

// Recursive: FreeLibrary holds it while CloseHandle calls back into ModuleObject::Close.
std::recursive_mutex& ModulesLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Loaded libraries by their dlopen handle, so that a second load finds the first module.
std::unordered_map<void*, ModuleObject*>& Loaded() {
  static auto* loaded = new std::unordered_map<void*, ModuleObject*>();
  return *loaded;
}

bool ModuleObject::Close() {
  std::lock_guard<std::recursive_mutex> guard(ModulesLock());
  // The entry must go with the library: a later dlopen may return the same handle value, and
  // LoadLibraryW would then find an ended object.
  Loaded().erase(library_);
  // CloseHandle on a module loaded three times gives back all three dlopen references here;
  // FreeLibrary arrives with one left.
  for (; loads > 0; --loads) dlclose(library_);
  return true;
}

// A result equal to size means the text was cut: "abcd" with size 5 is copied whole and returns 4,
// with size 4 it becomes "abc" and returns 4. With size 0 the buffer is not touched, so it may be
// null.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (text.size() < size) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
  }
  if (size > 0) {
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // An empty folder becomes the root, and a folder that ends in a slash does not get a second one.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The running program's device path ("\\path\\bin\\Quillset.exe"), kept for its program
// folder (PENWICK_PROGRAM_DIR may name another one meanwhile); empty when it cannot be known.
std::u16string OwnModuleName() {
  struct Own {
    std::mutex lock;
    std::string folder_setting;
    std::u16string name;
  };
  static auto* own = new Own();  // never destroyed: asked for by handlers at exit too
  const char* setting = std::getenv("PENWICK_PROGRAM_DIR");
  std::string folder_setting = setting != nullptr ? setting : "";
  std::lock_guard<std::mutex> guard(own->lock);
  // An empty name does not count as cached, so a failed lookup is tried again on the next call.
  if (own->name.empty() || own->folder_setting != folder_setting) {
    std::string executable = modules::ExecutableOf(0);
    std::u16string device;
    if (!executable.empty()) {
      // Without a slash, npos + 1 wraps to 0 and the whole text is taken as the file name.
      device = DevicePath(Join(ProgramFolder(), executable.substr(executable.rfind('/') + 1)));
    }
    own->name = device.empty() ? device : device + u".exe";
    own->folder_setting = folder_setting;
  }
  return own->name;
}

}  // namespace

std::string ProgramFolder() {
  const char* folder = std::getenv("PENWICK_PROGRAM_DIR");
  // An empty setting counts as unset. Trailing slashes go, but a lone "/" stays.
  if (folder != nullptr && folder[0] != '\0') {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return ParentFolder(modules::ExecutableOf(0));
}

}  // namespace host

using host::DevicePath;
using host::ModuleObject;

HMODULE LoadLibraryW(LPCWSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string native;
  if (!host::ToNativePath(name, &native)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  size_t slash = native.rfind('/');
  std::string folder = host::ProgramFolder();
  if (slash != std::string::npos) {
    // For "/X.dll" the part before the slash is empty and would pass for a relative folder below,
    // so the root is spelled out.
    std::string given = slash == 0 ? "/" : native.substr(0, slash);
    folder = given[0] == '/' ? given : host::Join(folder, given);
  }
  // A language module ("Penwick.exe.0409.mui") is a resource file, opened as it is named.
  if (host::modules::DropSuffix(native, ".mui").size() != native.size()) {
    return host::resources::LoadResourceModule(host::Join(folder, native.substr(slash + 1)));
  }
  // Only the suffix ignores case: "X.DLL" looks for libX.so, but "x.dll" for libx.so.
  std::string stem(host::modules::DropSuffix(
      std::string_view(native).substr(slash == std::string::npos ? 0 : slash + 1), ".dll"));
  std::string file = host::Join(folder, "lib" + stem + ".so");

  struct stat info;
  // Checking the file first keeps a missing library apart from one that dlopen rejects. An empty
  // stem, as from a name ending in a slash, would look for "lib.so".
  if (stem.empty() || stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Held from dlopen until the table is updated; otherwise two threads loading one library could
  // each miss the entry and make two modules for it.
  std::lock_guard<std::recursive_mutex> guard(host::ModulesLock());
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the library's symbols from resolving those of libraries loaded later.
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // A library it needs that cannot be found counts as a missing module, as on the device.
    const char* why = dlerror();
    // dlerror gives text and no code, so the choice rests on the loader's wording; any other text
    // counts as a bad file.
    bool missing = why != nullptr && std::strstr(why, "cannot open shared object") != nullptr;
    SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto found = host::Loaded().find(library);
  if (found != host::Loaded().end()) {
    ++found->second->loads;  // dlopen counted this load too
    return static_cast<HMODULE>(static_cast<host::HostObject*>(found->second));
  }
  // The name is built from the folder and stem, without "lib" and ".so". The first load's name
  // stays even if the same library is later reached by another path.
  auto* module = new ModuleObject(library, DevicePath(file.substr(0, file.rfind('/'))) + u"\\" +
                                               DevicePath(stem) + u".dll");
  host::Loaded()[library] = module;
  return host::RegisterHandle(module);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  auto* object = host::Lookup<ModuleObject>(module, host::ObjectKind::Module);
  if (object == nullptr) return nullptr;
  // Shared libraries here export by name only.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::string symbol = host::modules::Utf8(name);
  dlerror();
  void* address = dlsym(object->library(), symbol.c_str());
  // An export whose address is null is reported as missing too.
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
  // Language modules belong to the resource code and are not in Loaded(), so it gets the handle
  // first.
  if (host::resources::CloseResourceModule(module)) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(host::ModulesLock());
  auto* object = host::Lookup<ModuleObject>(module, host::ObjectKind::Module);
  if (object == nullptr) return FALSE;
  if (object->loads > 1) {
    --object->loads;
    dlclose(object->library());
    return TRUE;
  }
  // loads is still 1 here: ModuleObject::Close makes the final dlclose, and another one here would
  // release a reference too many.
  return CloseHandle(module);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (module == nullptr) {
    std::u16string own = host::OwnModuleName();
    if (own.empty()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return host::CopyOut(own, buffer, size);
  }
  std::string executable;
  {
    // Keeps another thread's FreeLibrary from ending the object while its name is copied.
    std::lock_guard<std::recursive_mutex> guard(host::ModulesLock());
    // A failed lookup is expected while the kinds of handle are tried in turn, so its error must
    // not reach the caller.
    DWORD saved = GetLastError();
    if (auto* object = host::Lookup<ModuleObject>(module, host::ObjectKind::Module)) {
      SetLastError(saved);
      return host::CopyOut(object->device_name(), buffer, size);
    }
    SetLastError(saved);
    // The device also takes a process handle, or a process id, in place of a module.
    auto value = reinterpret_cast<uintptr_t>(module);
    if (!host::ProgramOfProcess(module, &executable) && value <= 0x7FFFFFFF) {
      SetLastError(saved);
      // This process's own id takes the null-module route, so both give the same name under the
      // program folder.
      if (static_cast<pid_t>(value) == host::ThisProcess()) {
        return GetModuleFileNameW(nullptr, buffer, size);
      }
      // A program with windows published the path it gives itself (its program folder's).
      std::u16string published;
      if (value != 0 && host::PublishedModuleOf(static_cast<pid_t>(value), &published)) {
        return host::CopyOut(published, buffer, size);
      }
      executable = host::modules::ExecutableOf(static_cast<int>(value));
    }
  }
  // An unknown process leaves the path empty; stopping on that avoids returning a bare ".exe".
  std::u16string device = executable.empty() ? std::u16string() : DevicePath(executable);
  if (device.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return host::CopyOut(device + u".exe", buffer, size);
}
