// The device model, told from the OEM information text, and the key rules that depend on it;
// the free-memory check run before a document is opened.
#pragma once

#include <cstdint>

#include "host/base/Types.h"

// Models that need their own key rules; 0 for every other device.
enum : uint32_t {
  kDeviceOther = 0,
  kDeviceMotoQ = 1,
  kDeviceDash = 2,
  kDeviceSghI607 = 3,
  kDeviceMotoQNorman = 4,
  kDeviceMotoQ9 = 5,
};

// Computed once per process; an unrecognised device (0) is looked at again on each call.
uint32_t GetDeviceModel();
// The model for an OEM text and the operating system's minor version (-1 when unknown).
uint32_t DeviceModelFromOemText(const WCHAR* text, int minor_version);
// flags: the key message's second parameter (bits 16 to 23 scan code, bit 24 extended key).
int IsDeviceShiftKey(uint32_t virtual_key, uint32_t flags);
int IsNavigationPadKey(uint32_t virtual_key, uint32_t flags);
int IsDeviceShiftKeyOn(uint32_t model, uint32_t virtual_key);
int IsNavigationPadKeyOn(uint32_t model, uint32_t virtual_key, uint32_t flags);
// 1 when at least megabytes of physical memory are free or could be freed by closing other
// programs (forbidden when the suite key's dbg_AllowForce is 0); else 0.
int EnsureFreeMemory(uint32_t megabytes);
