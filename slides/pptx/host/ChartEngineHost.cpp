// What the presentation program answers the chart engine's host questions: it has no
// workbook, so no text lies in a shared-string pool and no allocation hook is kept; the clock
// and the local calendar are the system's.
#include <ctime>

#include "sheet/engine/host_services.h"

namespace sheet {

void HostSetAllocHook(const alloc_hook*) {}

int HostIsPooledText(const char16_t*) { return 0; }

void GetUnixTime(uint32_t* seconds) {
  if (seconds == nullptr) return;
  const std::time_t now = std::time(nullptr);
  *seconds = now < 0 || now > std::time_t(UINT32_MAX) ? 0 : uint32_t(now);
}

host_tm* UnixTimeToLocalTm(const uint32_t* seconds) {
  static host_tm record{};
  if (seconds == nullptr) return &record;
  const std::time_t t = std::time_t(*seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return &record;
  record = host_tm{local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday,
                   local.tm_mon, local.tm_year, local.tm_wday};
  return &record;
}

}  // namespace sheet
