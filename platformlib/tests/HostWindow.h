// A top-level window of the test process, as the host window the platform library is handed,
// with a runtime folder of its own so that tests can run side by side.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/Host.h"
#include "host/tests/TempFolder.h"

class HostWindow {
 public:
  HostWindow() {
    if (!runtime_.Ok()) return;
    setenv("PENWICK_RUNTIME_DIR", runtime_.Native().c_str(), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"PlatformLibTest";
    RegisterClassW(&wc);
    // Visible: a hidden window's context draws nothing.
    window_ = CreateWindowExW(0, u"PlatformLibTest", u"Penwickia", WS_POPUP | WS_VISIBLE, 0, 0,
                              240, 160, nullptr, nullptr, nullptr, nullptr);
  }
  ~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    UnregisterClassW(u"PlatformLibTest", nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND Get() const { return window_; }

 private:
  TempFolder runtime_;
  HWND window_ = nullptr;
};
