// Inside the input module: where input messages go, and input scheduled for later (a held key's
// auto-repeats and release).
#pragma once

#include <cstdint>

#include "host/input/DeviceInput.h"

namespace host {

// The window that takes key messages: the focus window, else the front window of this process.
HWND KeyTarget();

// Input that happens later: a key press, auto-repeat or release at a time on the tick clock.
// Scheduled input is sent when its time has come, stamped with that time, whenever the program
// next reads its queue or the key state: what the device's keyboard would have queued meanwhile.
void ScheduleKey(const DeviceKey& key, bool down, uint64_t due);
void FlushDueInput();
// The earliest scheduled time, or 0 when nothing is scheduled.
uint64_t NextScheduledInput();

void SetButtonState(UINT vk, bool down);
void ResetPen();
void ResetSchedule();

}  // namespace host
