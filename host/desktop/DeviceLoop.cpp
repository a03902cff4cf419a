// The device around the program's message loop: the desktop window and the input script run
// whenever the loop is idle, on the loop's own thread.
#include "host/desktop/DeviceLoop.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/desktop/DesktopWindow.h"
#include "host/input/InputRouting.h"
#include "host/script/InputScript.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

struct Device {
  std::unique_ptr<DesktopWindow> desktop;
  std::unique_ptr<ScriptPlayer> script;
  pid_t thread = 0;  // the thread whose loop runs them
};

Device& TheDevice() {
  static auto* device = new Device();  // lives as long as the process
  return *device;
}

void DesktopReady(void*) {
  Device& device = TheDevice();
  if (device.desktop) device.desktop->Pump();
}

int DeviceIdle(void*) {
  Device& device = TheDevice();
  FlushDueInput();
  if (device.desktop) {
    // The program has drawn what it had to: show it, then take what the desktop sent.
    device.desktop->Present();
    if (device.desktop->Pump()) return 0;
  }
  int limit = -1;
  if (device.script) limit = device.script->Idle();
  uint64_t next = NextScheduledInput();
  if (next != 0) {
    uint64_t now = MonotonicMs();
    int until = next > now ? static_cast<int>(std::min<uint64_t>(next - now, 0x7FFFFFFF)) : 0;
    if (limit < 0 || until < limit) limit = until;
  }
  return limit;
}

std::unique_ptr<ScriptPlayer> LoadScript(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "input script %s: cannot be read\n", path);
    std::fflush(nullptr);
    _exit(2);
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::vector<ScriptStep> steps;
  std::string error;
  if (!ParseInputScript(text.str(), &steps, &error)) {
    std::fprintf(stderr, "input script %s: %s\n", path, error.c_str());
    std::fflush(nullptr);
    _exit(2);
  }
  return std::make_unique<ScriptPlayer>(std::move(steps));
}

}  // namespace

void KeepDeviceCurrent() {
  constexpr uint64_t kInterval = 30;
  static uint64_t last = 0;
  Device& device = TheDevice();
  if (!device.desktop || CurrentThread() != device.thread) return;
  uint64_t now = MonotonicMs();
  if (now - last < kInterval) return;
  last = now;
  device.desktop->Present();
  device.desktop->Pump();
}

void StartDevice() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  Device& device = TheDevice();
  const char* script = std::getenv("PENWICK_INPUT");
  if (script != nullptr && *script != '\0') device.script = LoadScript(script);
  if (DisplayPresent()) device.desktop = DesktopWindow::Open();
  if (!device.script && !device.desktop) return;
  device.thread = CurrentThread();
  SetIdleHook(DeviceIdle, nullptr);
  if (device.desktop && device.desktop->Descriptor() >= 0) {
    AddWaitSource(device.desktop->Descriptor(), DesktopReady, nullptr);
  }
}

}  // namespace host
