// Device model, device keys and the free-memory check.
#include "frame/DeviceModel.h"

#include <atomic>

#include "frame/Settings.h"
#include "host/registry/Registry.h"
#include "host/shell/Shell.h"
#include "host/system/System.h"
#include "host/system/SystemInfo.h"
#include "host/system/WideChar.h"
#include "host/windows/Windows.h"

namespace {

// Works out which phone the program runs on and answers key questions that differ by model;
// separately, it checks for free memory. The model comes from the OEM text, with the system
// version consulted for one ambiguous text, and is cached here. Since 0 stands both for an empty
// cache and for an unrecognised device, only recognised models are kept. The key functions without
// a model argument fetch it and pass it to the On variants, which depend on their arguments alone.
std::atomic<uint32_t> g_model{0};

constexpr uint32_t kExtendedKey = 1u << 24;

int MinorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(&info)) return -1;
  return static_cast<int>(info.dwMinorVersion);
}

}  // namespace

uint32_t DeviceModelFromOemText(const WCHAR* text, int minor_version) {
  if (text == nullptr) return kDeviceOther;
  if (_wcsicmp(text, u"MotoQ") == 0) {
    // An unreadable version counts as minor version 0.
    return minor_version < 2 ? kDeviceMotoQ : kDeviceMotoQ9;
  }
  for (const WCHAR* name : {u"MotoQ Nelson", u"MotoQ Darwin", u"MotoQ9m", u"MotoQ9c"}) {
    if (_wcsicmp(text, name) == 0) return kDeviceMotoQ9;
  }
  if (_wcsicmp(text, u"MotoQ Norman") == 0) return kDeviceMotoQNorman;
  if (_wcsicmp(text, u"T-Mobile Dash") == 0) return kDeviceDash;
  if (_wcsicmp(text, u"SGH-i607") == 0) return kDeviceSghI607;
  return kDeviceOther;
}

uint32_t GetDeviceModel() {
  uint32_t model = g_model.load(std::memory_order_relaxed);
  if (model != 0) return model;
  WCHAR text[256] = {};
  if (!SystemParametersInfoW(SPI_GETOEMINFO, sizeof(text), text, 0)) {
    text[0] = 0;
  }
  // Ends the text even if the call filled the whole array, as the comparisons run to the
  // terminator.
  text[255] = 0;
  bool motoq = _wcsicmp(text, u"MotoQ") == 0;
  model = DeviceModelFromOemText(text, motoq ? MinorVersion() : 0);
  // Relaxed order is enough because no other data hangs on this value; threads that get here
  // together merely repeat the work.
  g_model.store(model, std::memory_order_relaxed);
  return model;
}

int IsDeviceShiftKeyOn(uint32_t model, uint32_t virtual_key) {
  switch (model) {
    case kDeviceSghI607:
      return virtual_key == 16 ? 1 : 0;
    case kDeviceDash:
      return 0;
    default:
      return virtual_key == 20 || virtual_key == 0xE1 || virtual_key == 0xE3 ||
                     virtual_key == 0xE4
                 ? 1
                 : 0;
  }
}

int IsNavigationPadKeyOn(uint32_t model, uint32_t virtual_key, uint32_t flags) {
  uint32_t upper = flags >> 16;
  if (virtual_key == 13) {
    switch (model) {
      case kDeviceMotoQ:
        return flags < 0x10000 ? 1 : 0;
      case kDeviceMotoQNorman:
        return (flags & kExtendedKey) != 0 ? 1 : 0;
      case kDeviceSghI607:
        // upper also holds the bits above the scan code, so flags 0x00490001 match with 73, while
        // the same key with the extended bit gives 329 and does not.
        return upper == 73 ? 1 : 0;
      default:
        return 0;
    }
  }
  if (virtual_key == 38 || virtual_key == 40) {
    if (upper == 11 || upper == 10) return 1;
    return (flags & kExtendedKey) != 0 ? 1 : 0;
  }
  return 0;
}

int IsDeviceShiftKey(uint32_t virtual_key, uint32_t) {
  return IsDeviceShiftKeyOn(GetDeviceModel(), virtual_key);
}

int IsNavigationPadKey(uint32_t virtual_key, uint32_t flags) {
  return IsNavigationPadKeyOn(GetDeviceModel(), virtual_key, flags);
}

int EnsureFreeMemory(uint32_t megabytes) {
  DWORD allow_closing = 1;
  DWORD stored = 0;
  if (ReadRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"dbg_AllowForce", &stored) ==
      ERROR_SUCCESS) {
    // Replaces the default only after a successful read, so a missing value allows closing.
    allow_closing = stored;
  }
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  // Widened first: 4096 megabytes are 4294967296 bytes, one more than 32 bits hold. The request
  // below is capped for the same reason.
  uint64_t wanted = static_cast<uint64_t>(megabytes) * 1048576u;
  if (status.dwAvailPhys >= wanted) return 1;
  if (allow_closing == 0) return 0;
  return SHCloseApps(wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(wanted)) ? 1 : 0;
}
